/*
 * Checks date formatting, splitting, normalising and parsing, and the calls that set the system
 * clock, the hardware clock and the time zone. LocalTime and Utc build the inputs, the first as a
 * time_t in the local zone and the second as raw fields. The tests that would change the machine
 * use DateClockTest, which points the code at a recording function and a temporary folder and
 * resets these settings afterwards. The order hook set through DateGetServices is shared state
 * too, and its test sets it back to null.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

time_t LocalTime(int year, int mon, int mday, int hour, int min, int sec) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  return mktime(&t);
}

// Unlike LocalTime, it does not call mktime, so impossible fields such as 30 February reach the
// code under test unchanged.
struct tm Utc(int year, int mon, int mday, int hour, int min, int sec) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

TEST(DateTime, FormatsInEachDateOrder) {
  // Built in local time because the formatters print local time, so the expected texts hold in
  // whatever zone the test runs.
  time_t t = LocalTime(2021, 3, 5, 14, 7, 9);
  struct {
    const char* order;
    const char* full;
    const char* date;
  } cases[] = {
      {"MiddleEndian", "03.05.2021 14:07:09", "03.05.2021"},
      {"LittleEndian", "05.03.2021 14:07:09", "05.03.2021"},
      {"BigEndian", "2021.03.05 14:07:09", "2021.03.05"},
      {nullptr, "2021.03.05 14:07:09", "2021.03.05"},
  };
  for (auto& c : cases) {
    char text[DATE_TEXT_SIZE];
    DateFormatTimeInOrder(t, c.order, text, sizeof text);
    EXPECT_STREQ(text, c.full);
    DateFormatDateInOrder(t, c.order, text, sizeof text);
    EXPECT_STREQ(text, c.date);
  }
  // Six bytes hold five characters and the terminator, so the text is cut to "05.03" and still
  // terminated.
  char small[6];
  DateFormatTimeInOrder(t, "LittleEndian", small, sizeof small);
  EXPECT_STREQ(small, "05.03");

  // Without a locale the year comes first; with one, its order.
  char text[DATE_TEXT_SIZE];
  DateFormatTime(t, text, sizeof text);
  EXPECT_STREQ(text, "2021.03.05 14:07:09");
  DateFormatDate(t, text, sizeof text);
  EXPECT_STREQ(text, "2021.03.05");
  DateGetServices()->dateOrder = [] { return "MiddleEndian"; };
  DateFormatDate(t, text, sizeof text);
  EXPECT_STREQ(text, "03.05.2021");
  // A hook that returns null counts as having no locale, and the year comes first again.
  DateGetServices()->dateOrder = [] { return static_cast<const char*>(nullptr); };
  DateFormatDate(t, text, sizeof text);
  EXPECT_STREQ(text, "2021.03.05");
  DateGetServices()->dateOrder = nullptr;
  DateNowText(text);
  // Ten characters of date, a space and eight of time.
  EXPECT_EQ(strlen(text), 19u);
}

TEST(DateTime, BrokenDownTimes) {
  struct tm out;
  EXPECT_EQ(DateNow(nullptr, 0), -1);
  time_t now = DateNow(&out, DATE_UTC);
  ASSERT_GT(now, 0);
  struct tm ref;
  gmtime_r(&now, &ref);
  EXPECT_EQ(out.tm_yday, ref.tm_yday);
  EXPECT_EQ(DateFromTime(-5, &out, 0), -1);
  // 365 days after the start of 1970 is 1 January 1971, so tm_year is 71.
  ASSERT_EQ(DateFromTime(86400 * 365, &out, DATE_UTC), 0);
  EXPECT_EQ(out.tm_year, 71);
  EXPECT_GT(DateNowSeconds(), 0);
  EXPECT_GT(DateNowSecondsUtc(), 0);

  // strftime gets size - 1 bytes, so a 9-byte buffer holds seven characters.
  char buf[9];
  EXPECT_EQ(DateFormat(&out, buf, 0, "%Y"), -1);
  EXPECT_EQ(DateFormat(nullptr, buf, 9, "%Y"), -1);
  EXPECT_EQ(DateFormat(&out, buf, 9, "%Y-%m"), 7);
  EXPECT_STREQ(buf, "1971-01");
  // One byte less than above: strftime gets 7, but "1971-01" needs 8 with its terminator.
  EXPECT_EQ(DateFormat(&out, buf, 8, "%Y-%m"), 0);  // does not fit: empty, terminated
  EXPECT_STREQ(buf, "");

  struct tm parts, copy;
  // The first, sixth and ninth arguments land in tm_sec, tm_year and tm_isdst. The year is stored
  // as given, with no 1900 taken off.
  DateFromParts(1, 2, 3, 4, 5, 6, 0, 7, 1, &parts);
  DateCopy(&parts, &copy);
  EXPECT_EQ(copy.tm_sec, 1);
  EXPECT_EQ(copy.tm_year, 6);
  EXPECT_EQ(copy.tm_isdst, 1);

  // Splitting seconds by arithmetic agrees with the library, before and after 1970.
  for (long long s : {0LL, 1614643200LL, 951782400LL, 2147483647LL, -1LL, -86401LL}) {
    struct tm mine, lib;
    time_t t = static_cast<time_t>(s);
    // Negative values need division that rounds down: -86401 is two days before 1970 plus 86399
    // seconds, that is 30 December 1969 at 23:59:59. Rounding toward zero would give the wrong day
    // and a negative time.
    DateSplitSeconds(s, &mine);
    gmtime_r(&t, &lib);
    EXPECT_EQ(mine.tm_year, lib.tm_year) << s;
    EXPECT_EQ(mine.tm_yday, lib.tm_yday) << s;
    EXPECT_EQ(mine.tm_wday, lib.tm_wday) << s;
    EXPECT_EQ(mine.tm_mday, lib.tm_mday) << s;
    EXPECT_EQ(mine.tm_hour * 3600 + mine.tm_min * 60 + mine.tm_sec,
              lib.tm_hour * 3600 + lib.tm_min * 60 + lib.tm_sec);
  }
}

TEST(DateTime, UtcNormalisationAndParse) {
  struct tm t = Utc(2021, 2, 30, 0, 0, 0);
  EXPECT_EQ(DateNormalizeUtc(&t), 1614643200);  // 2 March 2021
  EXPECT_EQ(t.tm_mon, 2);
  EXPECT_EQ(t.tm_mday, 2);
  EXPECT_EQ(t.tm_wday, 2);  // a Tuesday
  // Counted from 0: 31 days of January, 28 of February and one of March.
  EXPECT_EQ(t.tm_yday, 60);
  // Negative fields borrow from the next one up: 1 March 2020 00:00:-1 is 29 February 23:59:59.
  t = Utc(2020, 3, 1, 0, 0, -1);
  EXPECT_EQ(DateNormalizeUtc(&t), 1583020799);
  EXPECT_EQ(t.tm_mday, 29);
  EXPECT_EQ(t.tm_sec, 59);
  t = Utc(2000, 14, 0, 25, 0, 0);  // month 14 = February 2001, day 0 = 31 January, +25 h
  EXPECT_EQ(DateNormalizeUtc(&t), 980985600 + 3600);
  // Before 1970 or past the 32-bit range: refused, fields untouched.
  t = Utc(1969, 12, 31, 23, 59, 59);
  EXPECT_EQ(DateNormalizeUtc(&t), -1);
  EXPECT_EQ(t.tm_year, 69);
  // One second past 2147483647, the largest signed 32-bit value, which the next case accepts.
  t = Utc(2038, 1, 19, 3, 14, 8);
  EXPECT_EQ(DateNormalizeUtc(&t), -1);
  t = Utc(2038, 1, 19, 3, 14, 7);
  EXPECT_EQ(DateNormalizeUtc(&t), 2147483647);

  // Text with a missing field gives 0, while a date past the 32-bit range gives -1. Fields outside
  // their own range are clamped one by one: hour 24 becomes 23, minute 61 becomes 59, day 0
  // becomes 1 and second -4 becomes 0. 30 February is within 1 to 31, so it is not clamped and
  // rolls over to 2 March, and seconds 60 and 61 carry into the next minute.
  struct {
    const char* text;
    time_t expected;
  } parses[] = {
      {"2021-02-30 00:00:00", 1614643200},
      {"2021-02-30 00:00", 0},
      {"garbage", 0},
      {"2021-03-05 14:07:60", 1614953280},  // 14:08:00
      {"2021-03-05 14:07:61", 1614953281},
      {"2021-03-05 14:07:75", 1614953281},  // 62 and above: 14:08:01
      {"2021-03-05 14:07:-4", 1614953220},
      {"2021-03-00 24:61:00", 1614643200 - 86400 + 23 * 3600 + 59 * 60},  // 1 March 23:59
      {"1969-13-40 00:00:00", 364 * 86400},                               // clamped to 1970-12-31
      {"2040-01-01 00:00:00", -1},
  };
  for (auto& p : parses) EXPECT_EQ(DateParse(p.text), p.expected) << p.text;
}

// Globals, because the clock setter is a plain function that gets no pointer to the test. SetUp
// resets the count and the result before each test.
int gClockCalls;
time_t gClockValue;
int gClockResult;
int RecordingClock(const struct timeval* tv) {
  gClockCalls++;
  gClockValue = tv->tv_sec;
  return gClockResult;
}

// Redirects every path and the clock setter, so that no test touches the machine's own clock or
// zone link.
class DateClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gClockCalls = 0;
    gClockResult = 0;
    DateSetClockSetter(RecordingClock);
    DateSetRtcPath(dir_.path().c_str());
    DateSetLocaltimePath((dir_ / "etc/localtime").c_str());
    DateSetZoneFolder((dir_ / "zoneinfo/").c_str());
    // Only etc is made here; the zone files are written by the test that needs them.
    mkdir((dir_ / "etc").c_str(), 0755);
  }
  void TearDown() override {
    DateSetClockSetter(nullptr);
    DateSetRtcPath(nullptr);
    DateSetLocaltimePath(nullptr);
    DateSetZoneFolder(nullptr);
  }
  std::string LinkTarget() {
    char target[1024];
    // readlink adds no terminator, so one byte is held back for it. A missing link gives an empty
    // string.
    ssize_t n = readlink((dir_ / "etc/localtime").c_str(), target, sizeof target - 1);
    if (n < 0) return "";
    target[n] = '\0';
    return target;
  }
  testenv::TempDir dir_;
};

TEST_F(DateClockTest, SetTimeRefusesOutOfRange) {
  struct tm t = Utc(1969, 6, 1, 0, 0, 0);
  EXPECT_EQ(SysSetTime(&t), -2);
  t = Utc(2039, 1, 1, 0, 0, 0);
  EXPECT_EQ(SysSetTime(&t), -2);
  // The range is checked before the setter is called, so neither refused date reached it.
  EXPECT_EQ(gClockCalls, 0);
  t = Utc(2021, 3, 5, 14, 7, 9);
  EXPECT_EQ(SysSetTime(&t), 0);
  EXPECT_EQ(gClockCalls, 1);
  EXPECT_EQ(gClockValue, 1614953229);
  // A setter that fails is reported as -1, apart from the -2 for a date out of range.
  gClockResult = -1;
  EXPECT_EQ(SysSetTime(&t), -1);
  EXPECT_EQ(SysSetTime(nullptr), -1);
}

TEST_F(DateClockTest, RealTimeClockFailures) {
  struct tm t = Utc(2021, 3, 5, 14, 7, 9), out;
  DateSetRtcPath((dir_ / "missing").c_str());
  EXPECT_EQ(RtcReadUtc(&out), -1);
  EXPECT_EQ(RtcRead(&out, 0), -1);
  EXPECT_EQ(RtcWrite(&t), -1);
  // A file that is not a clock device refuses the clock requests.
  testenv::WriteFile(dir_ / "rtc", "");
  DateSetRtcPath((dir_ / "rtc").c_str());
  EXPECT_EQ(RtcReadUtc(&out), -1);
  EXPECT_EQ(RtcWrite(&t), -1);
}

TEST_F(DateClockTest, TimeZoneLinkIsReplacedAtomically) {
  testenv::WriteFile(dir_ / "zoneinfo/America/Los_Angeles", "TZif");
  testenv::WriteFile(dir_ / "zoneinfo/Pacific/Pitcairn", "TZif");
  ASSERT_EQ(SysSetTimeZone(-8, 1), 0);
  EXPECT_EQ(LinkTarget(), dir_ / "zoneinfo/America/Los_Angeles");
  ASSERT_EQ(SysSetTimeZone(-8, 0), 0);
  EXPECT_EQ(LinkTarget(), dir_ / "zoneinfo/Pacific/Pitcairn");
  // A zone folder given without its final slash works the same.
  DateSetZoneFolder((dir_ / "zoneinfo").c_str());
  ASSERT_EQ(SysSetTimeZone(-8, 1), 0);
  EXPECT_EQ(LinkTarget(), dir_ / "zoneinfo/America/Los_Angeles");

  // Failures are reported and keep the zone that was there.
  EXPECT_EQ(SysSetTimeZone(13, 0), TIMEZONE_ERR_OFFSET);
  EXPECT_EQ(SysSetTimeZone(9, 0), TIMEZONE_ERR_ZONE);  // no Asia/Tokyo in the stand-in folder
  EXPECT_EQ(LinkTarget(), dir_ / "zoneinfo/America/Los_Angeles");
  DateSetLocaltimePath((dir_ / "no/such/folder/localtime").c_str());
  // The folder for the link does not exist, so this fails at the link although the zone file is
  // there.
  EXPECT_EQ(SysSetTimeZone(-8, 0), TIMEZONE_ERR_LINK);
  // No temporary link is left beside the real one.
  DIR* etc = opendir((dir_ / "etc").c_str());
  ASSERT_NE(etc, nullptr);
  std::vector<std::string> names;
  while (struct dirent* e = readdir(etc)) {
    // Skips "." and ".." along with other names that start with a dot.
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(etc);
  EXPECT_EQ(names, std::vector<std::string>{"localtime"});
}

TEST(DateTime, EveryTimeZoneOfTheTableExists) {
  EXPECT_STREQ(SysTimeZoneName(-1, 0), "Atlantic/Cape_Verde");
  EXPECT_STREQ(SysTimeZoneName(-6, 0), "America/Regina");
  EXPECT_STREQ(SysTimeZoneName(-8, 1), "America/Los_Angeles");
  EXPECT_EQ(SysTimeZoneName(14, 1), nullptr);
  // The names above need no files, so they are checked before the test is skipped on a machine
  // without a zone database.
  if (access("/usr/share/zoneinfo/Europe/London", R_OK) != 0)
    GTEST_SKIP() << "no zone database here";
  // Covers 24 offsets with both daylight flags, 48 lookups, each of which must name a readable
  // file.
  for (int offset = -11; offset <= 12; offset++) {
    for (int daylight : {0, 1}) {
      const char* name = SysTimeZoneName(offset, daylight);
      ASSERT_NE(name, nullptr) << offset;
      std::string path = std::string("/usr/share/zoneinfo/") + name;
      EXPECT_EQ(access(path.c_str(), R_OK), 0) << path;
    }
  }
}

}  // namespace
