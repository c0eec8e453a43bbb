/*
 * Checks the stopwatch, the clock readings and the calendar arithmetic. Most tests use the
 * ClockTest fixture, whose fake clock replaces both the wall and the monotonic time, so that time
 * moves only when a test moves it and results can be compared exactly. One test lets a fake go out
 * of scope to see the real clocks return.
 */
#include "core/clock.h"

#include <gtest/gtest.h>
#include <string.h>

#include "tests/support/fake_clock.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  testenv::FakeClock clock{1700000000ll * 1000000, 1000000000};
};

TEST_F(ClockTest, StopwatchAccumulatesRunningPeriods) {
  Stopwatch watch;
  StopwatchReset(&watch);
  EXPECT_EQ(StopwatchElapsedMs(&watch), 0u);
  StopwatchStart(&watch);
  clock.AdvanceUs(2000);
  StopwatchStop(&watch);
  clock.AdvanceUs(50000);  // stopped: not counted
  StopwatchStart(&watch);
  clock.AdvanceUs(1000);
  // A second start keeps the period that is running: 2000 + 1000 + 2000 gives the 5000 below, and
  // the start count stays at 2.
  StopwatchStart(&watch);  // already running: neither restarts nor counts
  clock.SetWallUs(clock.WallUs() - 86400ll * 1000000);  // the date set back: no effect
  clock.AdvanceUs(2000);
  EXPECT_EQ(StopwatchElapsedUs(&watch), 5000);
  StopwatchStop(&watch);
  EXPECT_EQ(StopwatchElapsedMs(&watch), 5u);
  EXPECT_EQ(watch.starts, 2);
  EXPECT_EQ(watch.running, 0);
  EXPECT_EQ(StopwatchElapsedUs(nullptr), 0);
  EXPECT_EQ(StopwatchElapsedMs(nullptr), 0u);
}

TEST_F(ClockTest, NowInMilliseconds) {
  clock.SetWallUs(1234567);
  clock.SetMonoUs(7654321);
  EXPECT_EQ(TimeNowUs(), 1234567);
  // Milliseconds are cut off, not rounded: 1234567 us gives 1234.
  EXPECT_EQ(TimeNowMs(), 1234u);
  EXPECT_EQ(ClockMonoUs(), 7654321);
  EXPECT_EQ(ClockMonoMs(), 7654u);
}

TEST(Clock, RealClocksAfterTheFake) {
  {
    // The inner scope matters, as the real clocks come back when the fake is destroyed.
    testenv::FakeClock fake(5, 7);
    EXPECT_EQ(TimeNowUs(), 5);
    EXPECT_EQ(ClockMonoUs(), 7);
  }
  EXPECT_GT(TimeNowUs(), 1600000000ll * 1000000);  // a date, not the fake's
  const int64_t mono = ClockMonoUs();
  EXPECT_GT(mono, 7);
  EXPECT_GE(ClockMonoUs(), mono);
}

// Noon keeps an hour's daylight-saving shift from moving the date, and tm_isdst = -1 lets mktime
// work out whether it applies.
time_t LocalNoon(int year, int month, int day) {
  struct tm fields;
  memset(&fields, 0, sizeof fields);
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = 12;
  fields.tm_isdst = -1;
  return mktime(&fields);
}

TEST_F(ClockTest, DaysBetweenCalendarDays) {
  // The result is positive when time1 is the later day, unless `absolute` drops the sign. The last
  // case is an hour apart on one day and gives 0.
  struct Case {
    time_t time1, time2;
    int absolute;
    int days;
  } cases[] = {
      {LocalNoon(2024, 1, 1), LocalNoon(2023, 12, 31), 0, 1},
      {LocalNoon(2023, 12, 31), LocalNoon(2024, 1, 1), 0, -1},
      {LocalNoon(2000, 3, 1), LocalNoon(1999, 3, 1), 0, 366},  // 2000 was a leap year
      {LocalNoon(1999, 3, 1), LocalNoon(2000, 3, 1), 0, -366},
      {LocalNoon(1999, 3, 1), LocalNoon(2000, 3, 1), 1, 366},
      {LocalNoon(1900 + 125, 6, 1), LocalNoon(2021, 6, 1), 0, 365 * 3 + 366},  // across 2024
      {LocalNoon(2024, 5, 5), LocalNoon(2024, 5, 5) + 3600, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateDaysBetween(c.time1, c.time2, c.absolute), c.days) << c.time1 << " " << c.time2;
  }
}

TEST_F(ClockTest, NowFieldsInUtc) {
  clock.SetWallUs(static_cast<int64_t>(951782400 + 3661) * 1000000);  // 2000-02-29 01:01:01 UTC
  CalendarTime fields;
  EXPECT_EQ(DateNowFields(&fields, DATE_NOW_UTC), 951782400 + 3661);
  // Years count from 1900, and months and days of the year from 0, so 29 February is 31 + 28 = 59.
  EXPECT_EQ(fields.year, 100);
  EXPECT_EQ(fields.mon, 1);
  EXPECT_EQ(fields.mday, 29);
  EXPECT_EQ(fields.hour, 1);
  EXPECT_EQ(fields.min, 1);
  EXPECT_EQ(fields.sec, 1);
  EXPECT_EQ(fields.yday, 59);
  EXPECT_EQ(fields.wday, 2);
  EXPECT_EQ(DateNowFields(nullptr, DATE_NOW_UTC), -1);
  clock.SetWallUs(-5000000);
  EXPECT_EQ(DateNowFields(&fields, 0), -1);
}

TEST(Clock, CpuMHzIsNeverNegative) { EXPECT_GE(CpuMHz(), 0.0f); }

}  // namespace
