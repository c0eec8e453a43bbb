// Wall-clock time in microseconds and milliseconds, the Stopwatch, the CPU clock rate and two
// calendar operations.
// Depends on: no other module.
#pragma once
#include <stdint.h>
#include <time.h>

typedef int64_t (*TimeSourceUs)();

// Microseconds since the epoch (gettimeofday, or the installed source).
int64_t TimeNowUs();
uint64_t TimeNowMs();
// Replaces the wall clock that TimeNowUs reads (tests install a fake clock); null restores it.
void TimeSetSourceUs(TimeSourceUs source);

// The first "MHz" figure of "/proc/cpuinfo" (its first 255 bytes); 0 when none is found.
float CpuMHz();

struct Stopwatch {
  int64_t start;        // microsecond time of the current start, 0 when stopped
  int64_t accumulated;  // microseconds of the finished running periods
  int32_t running;
  int32_t starts;       // starts since the last reset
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
  int32_t mon;    // from 0
  int32_t year;   // years since 1900
  int32_t wday;
  int32_t yday;   // from 0
  int32_t isdst;
};

enum { DATE_NOW_UTC = 0x1 };

// The current time in seconds since the epoch, its calendar fields (UTC with DATE_NOW_UTC, else
// local time) in out; -1 for a null record, a negative time or a failed conversion.
int64_t DateNowFields(CalendarTime* out, uint32_t flags);
// Calendar days from time2 to time1 in local time: positive when time1 lies on a later day.
// With absolute non-zero the result is never negative.
int DateDaysBetween(time_t time1, time_t time2, int absolute);
