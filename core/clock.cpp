/*
 * Reads the monotonic and wall clocks in microseconds and builds everything else on those two
 * readings: milliseconds, whole seconds, stopwatch times and calendar fields. Each reading goes
 * first to an installed source held in an atomic pointer, and to the system clock when that
 * pointer is null. Stopwatches take their time from the monotonic side, while the current date
 * comes from the wall side. A Stopwatch has no lock of its own.
 */
#include "core/clock.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <atomic>

// Device threads read the clocks while a test installs or removes its fake.
static std::atomic<TimeSourceUs> gMonoSource{nullptr};
static std::atomic<TimeSourceUs> gWallSource{nullptr};

static int64_t MonotonicUs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

static int64_t WallClockUs() {
  struct timeval now;
  gettimeofday(&now, NULL);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

int64_t ClockMonoUs() {
  // The pointer is loaded once into a local, so the null test and the call see the same value even
  // if ClockSetSources stores null in between.
  TimeSourceUs source = gMonoSource.load(std::memory_order_acquire);
  return source ? source() : MonotonicUs();
}

uint64_t ClockMonoMs() { return static_cast<uint64_t>(ClockMonoUs()) / 1000u; }

int64_t TimeNowUs() {
  TimeSourceUs source = gWallSource.load(std::memory_order_acquire);
  return source ? source() : WallClockUs();
}

uint64_t TimeNowMs() { return static_cast<uint64_t>(TimeNowUs()) / 1000u; }

void ClockSleepUntilUs(int64_t monoUs) {
  if (gMonoSource.load(std::memory_order_acquire) || monoUs <= 0) return;
  struct timespec at;
  at.tv_sec = static_cast<time_t>(monoUs / 1000000);
  at.tv_nsec = static_cast<long>(monoUs % 1000000) * 1000L;
  // clock_nanosleep returns its error code instead of setting errno. As the deadline is absolute,
  // a wait cut short by a signal can resume with the same value; any other result ends the loop.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

time_t TimeNowSec() {
  const int64_t us = TimeNowUs();
  // Whole seconds toward minus infinity, as time() counts them.
  return static_cast<time_t>(us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000));
}

void ClockSetSources(TimeSourceUs mono, TimeSourceUs wall) {
  gMonoSource.store(mono, std::memory_order_release);
  gWallSource.store(wall, std::memory_order_release);
}

float CpuMHz() {
  FILE* file = fopen("/proc/cpuinfo", "r");
  if (!file) return 0.0f;
  char text[256];
  size_t length = fread(text, 1, 255, file);
  fclose(file);
  text[length] = '\0';
  const char* mhz = strstr(text, "MHz");
  if (!mhz) return 0.0f;
  const char* colon = strchr(mhz, ':');
  // A character must follow the colon, so that colon + 2, which skips the usual space, lies no
  // further than the terminator.
  if (!colon || colon[1] == '\0') return 0.0f;
  float value = 0.0f;
  if (sscanf(colon + 2, "%f", &value) != 1) return 0.0f;
  return value;
}

void StopwatchReset(Stopwatch* watch) {
  if (!watch) return;
  memset(watch, 0, sizeof *watch);
}

void StopwatchStart(Stopwatch* watch) {
  // Starting a running watch changes nothing; resetting its start would lose the time already run.
  if (!watch || watch->running) return;
  watch->start = ClockMonoUs();
  watch->running = 1;
  watch->starts++;
}

void StopwatchStop(Stopwatch* watch) {
  if (!watch) return;
  // The elapsed time must be taken before start and running are cleared, since it is computed from
  // both. On a stopped watch it is just the accumulated time, so a second stop adds nothing.
  watch->accumulated = StopwatchElapsedUs(watch);
  watch->start = 0;
  watch->running = 0;
}

int64_t StopwatchElapsedUs(const Stopwatch* watch) {
  if (!watch) return 0;
  if (!watch->running) return watch->accumulated;
  return watch->accumulated + (ClockMonoUs() - watch->start);
}

uint32_t StopwatchElapsedMs(const Stopwatch* watch) {
  if (!watch) return 0;
  // The cast keeps the low 32 bits, so the result wraps after about 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(StopwatchElapsedUs(watch)) / 1000u);
}

int64_t DateNowFields(CalendarTime* out, uint32_t flags) {
  if (!out) return -1;
  time_t now = TimeNowSec();
  if (now < 0) return -1;
  struct tm fields;
  struct tm* done = (flags & DATE_NOW_UTC) ? gmtime_r(&now, &fields) : localtime_r(&now, &fields);
  if (!done) return -1;
  out->sec = fields.tm_sec;
  out->min = fields.tm_min;
  out->hour = fields.tm_hour;
  out->mday = fields.tm_mday;
  out->mon = fields.tm_mon;
  out->year = fields.tm_year;
  out->wday = fields.tm_wday;
  out->yday = fields.tm_yday;
  out->isdst = fields.tm_isdst;
  return static_cast<int64_t>(now);
}

static int DaysInYear(int year) {
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 366 : 365;
}

int DateDaysBetween(time_t time1, time_t time2, int absolute) {
  struct tm fields1, fields2;
  if (!localtime_r(&time1, &fields1) || !localtime_r(&time2, &fields2)) return 0;
  int y1 = fields1.tm_year + 1900, d1 = fields1.tm_yday;
  int y2 = fields2.tm_year + 1900, d2 = fields2.tm_yday;
  int days;
  if (y1 > y2) {
    // Days left in the earlier year plus those into the later one: from 31 December 2024 (yday
    // 365) to 2 January 2025 (yday 1) gives 366 - 365 + 1 = 2. The loop adds the full years
    // between.
    days = DaysInYear(y2) - d2 + d1;
    for (int y = y2 + 1; y < y1; y++) days += DaysInYear(y);
  } else if (y1 < y2) {
    days = d1 - DaysInYear(y1) - d2;
    for (int y = y1 + 1; y < y2; y++) days -= DaysInYear(y);
  } else {
    days = d1 - d2;
  }
  if (absolute && days < 0) days = -days;
  return days;
}
