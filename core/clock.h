// The program's two clocks, the Stopwatch, the CPU clock rate and two calendar operations.
//
// The monotonic clock times everything that measures an interval (frames, debounce, watchdogs,
// time-outs, uptime): setting the date does not move it. The wall clock is for dates, stored
// time stamps and log lines only, since the operator can set it back. Tests replace both
// readings at once with one fake (tests/support/fake_clock.h).
// Depends on: nothing but the C library.
#pragma once
#include <stdint.h>
#include <time.h>

// Microseconds since an arbitrary start (CLOCK_MONOTONIC, or the installed source).
int64_t ClockMonoUs();
uint64_t ClockMonoMs();

// Microseconds since the epoch (gettimeofday, or the installed source).
int64_t TimeNowUs();
uint64_t TimeNowMs();
// The wall clock in whole seconds since the epoch: every date and time stamp the program takes
// reads this, never the C library's time().
time_t TimeNowSec();

// Sleeps until the monotonic clock reads monoUs (an absolute deadline on CLOCK_MONOTONIC, so
// that the time spent before the call and a signal's interruption do not move it); returns at once
// when the time has come or a source is installed (a test's fake time moves only when it says).
void ClockSleepUntilUs(int64_t monoUs);

typedef int64_t (*TimeSourceUs)();
// Replaces the readings of both clocks (tests install their fake); a null source restores the
// real clock. Safe to read from any thread while installed.
void ClockSetSources(TimeSourceUs mono, TimeSourceUs wall);

// The first "MHz" figure of "/proc/cpuinfo" (its first 255 bytes); 0 when none is found.
float CpuMHz();

// Running time on the monotonic clock.
struct Stopwatch {
  int64_t start;        // monotonic microseconds of the current start, 0 when stopped
  int64_t accumulated;  // microseconds of the finished running periods
  int32_t running;
  int32_t starts;  // starts since the last reset
};

void StopwatchReset(Stopwatch* watch);
void StopwatchStart(Stopwatch* watch);
void StopwatchStop(Stopwatch* watch);
int64_t StopwatchElapsedUs(const Stopwatch* watch);
uint32_t StopwatchElapsedMs(const Stopwatch* watch);

// The nine fields of the standard calendar record, in their usual order.
struct CalendarTime {
  int32_t sec;
  int32_t min;
  int32_t hour;
  int32_t mday;
  int32_t mon;   // from 0
  int32_t year;  // years since 1900
  int32_t wday;
  int32_t yday;  // from 0
  int32_t isdst;
};

enum { DATE_NOW_UTC = 0x1 };

// The current time in seconds since the epoch, its calendar fields (UTC with DATE_NOW_UTC, else
// local time) in out; -1 for a null record, a negative time or a failed conversion.
int64_t DateNowFields(CalendarTime* out, uint32_t flags);
// Calendar days from time2 to time1 in local time: positive when time1 lies on a later day.
// With absolute non-zero the result is never negative.
int DateDaysBetween(time_t time1, time_t time2, int absolute);
