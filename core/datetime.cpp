/*
 * Turns seconds since 1970 into date texts and broken-down fields and back, and sets the system
 * clock, the real-time clock device and the time-zone link. Local times go through the C library,
 * while UTC fields become seconds by this code's own day arithmetic, with UtcNormalize as the
 * shared gate for parsing, clock setting and device reads. That gate accepts 0 to 2147483647
 * seconds, so -1 is free to mean failure. The paths, the clock setter and the date-order service
 * are unguarded static state that later calls read, so settings belong before the calls that use
 * them.
 */
#include "core/datetime.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/strcopy.h"

// ---- Settings ----

enum { DATE_PATH_MAX = 512 };

static const char kDefaultRtcPath[] = "/dev/rtc";
static const char kDefaultLocaltimePath[] = "/etc/localtime";
static const char kDefaultZoneFolder[] = "/usr/share/zoneinfo/";

// The buffers start with the defaults, so the clock and zone functions work even when no setter
// has been called.
static char gRtcPath[DATE_PATH_MAX] = "/dev/rtc";
static char gLocaltimePath[DATE_PATH_MAX] = "/etc/localtime";
static char gZoneFolder[DATE_PATH_MAX] = "/usr/share/zoneinfo/";

static int SystemClockSet(const struct timeval* tv) { return settimeofday(tv, nullptr); }
static ClockSetFn gClockSet = SystemClockSet;

// A value longer than 511 characters is cut to fit and still ends with a zero; the caller is not
// told.
static void SetPath(char* dst, const char* value, const char* fallback) {
  snprintf(dst, DATE_PATH_MAX, "%s", value ? value : fallback);
}

void DateSetRtcPath(const char* path) { SetPath(gRtcPath, path, kDefaultRtcPath); }
void DateSetLocaltimePath(const char* path) {
  SetPath(gLocaltimePath, path, kDefaultLocaltimePath);
}
void DateSetZoneFolder(const char* path) { SetPath(gZoneFolder, path, kDefaultZoneFolder); }
// The pointer is never null after this, which is why SysSetTime calls it without a check.
void DateSetClockSetter(ClockSetFn setter) { gClockSet = setter ? setter : SystemClockSet; }

// ---- Formatting ----

enum DateOrder { ORDER_YMD, ORDER_DMY, ORDER_MDY };

// The match is exact and case-sensitive; a null or unknown word falls through to year first.
static DateOrder OrderOf(const char* word) {
  if (word && strcmp(word, "LittleEndian") == 0) return ORDER_DMY;
  if (word && strcmp(word, "MiddleEndian") == 0) return ORDER_MDY;
  return ORDER_YMD;
}

// Returns the length of the text so that the caller can append the time behind it. For 5 March
// 2024, ORDER_DMY gives "05.03.2024" and a length of 10.
static int FormatDatePart(const struct tm* t, DateOrder order, char* buf, size_t size) {
  int y = t->tm_year + 1900, m = t->tm_mon + 1, d = t->tm_mday;
  switch (order) {
    case ORDER_DMY: return snprintf(buf, size, "%02d.%02d.%04d", d, m, y);
    case ORDER_MDY: return snprintf(buf, size, "%02d.%02d.%04d", m, d, y);
    default: return snprintf(buf, size, "%04d.%02d.%02d", y, m, d);
  }
}

void DateFormatTimeInOrder(time_t t, const char* order, char* out, int size) {
  struct tm lt;
  char text[DATE_TEXT_SIZE];
  // A time that cannot be converted is shown from zeroed fields, as "1900.01.00 00:00:00" in
  // year-first order, instead of leaving the output unset.
  if (!localtime_r(&t, &lt)) memset(&lt, 0, sizeof lt);
  int n = FormatDatePart(&lt, OrderOf(order), text, sizeof text);
  // A negative length would turn into a huge offset in the append below.
  if (n < 0) n = 0;
  snprintf(text + n, sizeof text - static_cast<size_t>(n), " %02d:%02d:%02d", lt.tm_hour, lt.tm_min,
           lt.tm_sec);
  if (out && size > 0) StrCopyN(out, text, size);
}

void DateFormatDateInOrder(time_t t, const char* order, char* out, int size) {
  struct tm lt;
  char text[DATE_TEXT_SIZE];
  if (!localtime_r(&t, &lt)) memset(&lt, 0, sizeof lt);
  FormatDatePart(&lt, OrderOf(order), text, sizeof text);
  if (out && size > 0) StrCopyN(out, text, size);
}

// Static storage starts zeroed, so dateOrder is null and texts are year first until the service is
// filled in.
static DateServices gServices;

DateServices* DateGetServices() { return &gServices; }

static const char* CurrentOrder() { return gServices.dateOrder ? gServices.dateOrder() : nullptr; }

void DateFormatTime(time_t t, char* out, int size) {
  DateFormatTimeInOrder(t, CurrentOrder(), out, size);
}

void DateFormatDate(time_t t, char* out, int size) {
  DateFormatDateInOrder(t, CurrentOrder(), out, size);
}

// The buffer must hold DATE_TEXT_SIZE characters, because its size is not passed in.
void DateNowText(char* out) { DateFormatTime(TimeNowSec(), out, DATE_TEXT_SIZE); }

// ---- Broken-down times ----

static bool Breakdown(time_t t, struct tm* out, int flags) {
  // Times before 1970 are refused, which keeps -1 free as the error value of DateNow.
  if (!out || t < 0) return false;
  // The conversion goes into a temporary so that the caller's fields stay unchanged when it fails.
  struct tm tmp;
  if (!((flags & DATE_UTC) ? gmtime_r(&t, &tmp) : localtime_r(&t, &tmp))) return false;
  *out = tmp;
  return true;
}

// A null out also gives -1, although the current time is known; DateNowSeconds needs no buffer.
time_t DateNow(struct tm* out, int flags) {
  time_t now = TimeNowSec();
  return Breakdown(now, out, flags) ? now : -1;
}

int DateFromTime(time_t t, struct tm* out, int flags) { return Breakdown(t, out, flags) ? 0 : -1; }

int DateFormat(const struct tm* tm, char* buffer, int size, const char* format) {
  if (!tm || !buffer || !format || size <= 0) return -1;
  // strftime counts its closing zero in the limit, so the text may have at most size - 2
  // characters: a 19-character date and time needs a size of 21. If it does not fit, n is 0 and
  // the next line leaves an empty string.
  size_t n = strftime(buffer, static_cast<size_t>(size) - 1, format, tm);
  buffer[n] = '\0';
  buffer[size - 1] = '\0';
  return static_cast<int>(n);
}

time_t DateNowSeconds() {
  struct tm tmp;
  time_t now = TimeNowSec();
  // The fields are thrown away; the conversion only decides between the time and -1. The seconds
  // are the same as in the UTC variant, with no zone offset added.
  return localtime_r(&now, &tmp) ? now : -1;
}

time_t DateNowSecondsUtc() {
  struct tm tmp;
  time_t now = TimeNowSec();
  return gmtime_r(&now, &tmp) ? now : -1;
}

// Values are stored unchecked in the conventions of struct tm: mon counts from 0 and year from
// 1900. Members outside the nine, such as the zone data some C libraries add, stay zero.
void DateFromParts(int sec, int min, int hour, int mday, int mon, int year, int wday, int yday,
                   int isdst, struct tm* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  out->tm_sec = sec;
  out->tm_min = min;
  out->tm_hour = hour;
  out->tm_mday = mday;
  out->tm_mon = mon;
  out->tm_year = year;
  out->tm_wday = wday;
  out->tm_yday = yday;
  out->tm_isdst = isdst;
}

void DateCopy(const struct tm* source, struct tm* destination) {
  if (!source || !destination) return;
  // The nine values are read before the destination is cleared, so source and destination may be
  // the same object.
  DateFromParts(source->tm_sec, source->tm_min, source->tm_hour, source->tm_mday, source->tm_mon,
                source->tm_year, source->tm_wday, source->tm_yday, source->tm_isdst, destination);
}

// Reads the UTC fields of t again as local wall time, so the result is t minus the zone's offset.
// In a zone one hour ahead of UTC, 7200 becomes 02:00 and then 3600.
time_t DateUtcToLocalSeconds(time_t t) {
  struct tm u;
  if (!gmtime_r(&t, &u)) return -1;
  // gmtime_r sets this to 0, which would force standard time; -1 lets mktime decide whether
  // daylight saving applies on that date.
  u.tm_isdst = -1;
  return mktime(&u);
}

// ---- UTC conversion ----

static int64_t FloorDiv(int64_t a, int64_t b) {
  // C++ division rounds toward zero, so an inexact quotient with differing signs is lowered by
  // one. FloorDiv(-1, 60) is -1, which leaves a remainder of 59 instead of -1.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a Gregorian date (month 1 to 12).
static int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March so that a leap day comes last; January and February belong to the
  // year before.
  y -= m <= 2;
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  // The 153/5 term gives the days before each month counted from March: 0 for March, 31 for April,
  // 306 for January.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 shifts day 0 to 1970-01-01. That date gives
  // era 4 and doe 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years; the two must change together.
static void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. For day 0, doe is 135080 and this gives
  // (135080 - 92 + 3 - 0) / 365 = 369, counted from year 1600.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

// Works for negative seconds too: -1 splits into day -1 and 86399 seconds, which is 1969-12-31
// 23:59:59. out must not be null.
void DateSplitSeconds(long long seconds, struct tm* out) {
  int64_t days = FloorDiv(seconds, 86400);
  int64_t rest = seconds - days * 86400;
  int64_t y, m, d;
  CivilFromDays(days, &y, &m, &d);
  memset(out, 0, sizeof *out);
  out->tm_sec = static_cast<int>(rest % 60);
  out->tm_min = static_cast<int>((rest / 60) % 60);
  out->tm_hour = static_cast<int>(rest / 3600);
  out->tm_mday = static_cast<int>(d);
  out->tm_mon = static_cast<int>(m - 1);
  out->tm_year = static_cast<int>(y - 1900);
  // Day 0 was a Thursday, hence the 4. The remainder is negative for days before -4, so 7 is added
  // below: day -5 gives -1, then 6 for Saturday.
  int64_t wday = (days + 4) % 7;
  out->tm_wday = static_cast<int>(wday < 0 ? wday + 7 : wday);
  out->tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
}

// Normalises a broken-down time read as UTC into out; false for a time before 1970 or beyond
// 2147483647 seconds.
static bool UtcNormalize(const struct tm* in, struct tm* out, int64_t* seconds) {
  // The sums are done in 64 bits so that extreme int fields cannot overflow while they are
  // carried.
  int64_t sec = in->tm_sec, min = in->tm_min, hour = in->tm_hour;
  int64_t mon = in->tm_mon, year = static_cast<int64_t>(in->tm_year) + 1900;
  // Carries must run from seconds up to hours, since each one can push the next field over:
  // 23:59:60 becomes 23:60:00, then 24:00:00, then 00:00:00 with one day carried.
  min += FloorDiv(sec, 60);
  sec -= FloorDiv(sec, 60) * 60;
  hour += FloorDiv(min, 60);
  min -= FloorDiv(min, 60) * 60;
  int64_t dayCarry = FloorDiv(hour, 24);
  hour -= dayCarry * 24;
  // The month must be brought into 0 to 11 first because DaysFromCivil takes only real months;
  // tm_mon 12 becomes January of the next year.
  year += FloorDiv(mon, 12);
  mon -= FloorDiv(mon, 12) * 12;
  // Day 1 of the month, then the days of the month (and the carried ones) on top.
  int64_t days = DaysFromCivil(year, mon + 1, 1) + (in->tm_mday - 1) + dayCarry;
  // The time of day is already between 0 and 86399 seconds, so the sign of the day count alone
  // shows a time before 1970.
  if (days < 0) return false;
  int64_t total = days * 86400 + hour * 3600 + min * 60 + sec;
  if (total > 2147483647) return false;
  int64_t y, m, d;
  // The date is rebuilt from the day count, which is how 31 April comes out as 1 May.
  CivilFromDays(days, &y, &m, &d);
  memset(out, 0, sizeof *out);
  out->tm_sec = static_cast<int>(sec);
  out->tm_min = static_cast<int>(min);
  out->tm_hour = static_cast<int>(hour);
  out->tm_mday = static_cast<int>(d);
  out->tm_mon = static_cast<int>(m - 1);
  out->tm_year = static_cast<int>(y - 1900);
  out->tm_wday = static_cast<int>((days + 4) % 7);
  out->tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
  out->tm_isdst = 0;
  *seconds = total;
  return true;
}

// The incoming weekday, day of year and daylight flag are ignored; on success the first two are
// recomputed and the flag becomes 0.
time_t DateNormalizeUtc(struct tm* tm) {
  if (!tm) return -1;
  struct tm n;
  int64_t s;
  if (!UtcNormalize(tm, &n, &s)) return -1;
  *tm = n;
  return static_cast<time_t>(s);
}

static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

time_t DateParse(const char* text) {
  if (!text) return 0;
  int year, month, day, hour, minute, second;
  // Text after the sixth number is ignored. The 0 returned for fewer numbers is also the value of
  // 1970-01-01 00:00:00.
  if (sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
    return 0;
  // The day is limited without regard to the month, and UtcNormalize carries the excess: 31
  // February 2023 becomes 3 March.
  day = Clamp(day, 1, 31);
  minute = Clamp(minute, 0, 59);
  // Seconds 60 and 61 become 0 and 1 of the next minute, and anything higher becomes 1. This
  // follows the minute's clamp so that minute 60 survives and is carried into the hour later.
  if (second < 0) {
    second = 0;
  } else if (second == 60 || second == 61) {
    second -= 60;
    minute++;
  } else if (second >= 62) {
    second = 1;
    minute++;
  }
  hour = Clamp(hour, 0, 23);
  month = Clamp(month, 1, 12);
  if (year < 1970) year = 1970;
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_sec = second;
  t.tm_min = minute;
  t.tm_hour = hour;
  t.tm_mday = day;
  t.tm_mon = month - 1;
  if (static_cast<int64_t>(year) - 1900 > INT32_MAX) return -1;
  t.tm_year = year - 1900;
  struct tm n;
  int64_t s;
  if (!UtcNormalize(&t, &n, &s)) return -1;
  return static_cast<time_t>(s);
}

// ---- Setting the clocks ----

int SysSetTime(const struct tm* tm) {
  if (!tm) return -1;
  // Normalising into a copy leaves the caller's fields as they were.
  struct tm n;
  int64_t s;
  if (!UtcNormalize(tm, &n, &s)) return -2;
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(s);
  tv.tv_usec = 0;
  return gClockSet(&tv) == 0 ? 0 : -1;
}

// Takes the device's fields as UTC; out is written only on success.
time_t RtcReadUtc(struct tm* out) {
  if (!out) return -1;
  int fd = open(gRtcPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct rtc_time rt;
  memset(&rt, 0, sizeof rt);
  int rc = ioctl(fd, RTC_RD_TIME, &rt);
  close(fd);
  if (rc < 0) return -1;
  // Only the date and time are taken over; UtcNormalize works out the weekday and day of year
  // itself.
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_sec = rt.tm_sec;
  t.tm_min = rt.tm_min;
  t.tm_hour = rt.tm_hour;
  t.tm_mday = rt.tm_mday;
  t.tm_mon = rt.tm_mon;
  t.tm_year = rt.tm_year;
  struct tm n;
  int64_t s;
  if (!UtcNormalize(&t, &n, &s)) return -1;
  *out = n;
  return static_cast<time_t>(s);
}

// DATE_UTC changes only the fields in out; the returned seconds are the same either way.
time_t RtcRead(struct tm* out, int flags) {
  struct tm u;
  time_t s = RtcReadUtc(&u);
  if (s == -1 || !out) return -1;
  if (flags & DATE_UTC) {
    *out = u;
    return s;
  }
  struct tm lt;
  if (!localtime_r(&s, &lt)) return -1;
  *out = lt;
  return s;
}

// The fields go to the device unnormalised and unconverted, so they must be valid and in UTC to
// agree with RtcReadUtc.
int RtcWrite(const struct tm* tm) {
  if (!tm) return -1;
  int fd = open(gRtcPath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct rtc_time rt;
  memset(&rt, 0, sizeof rt);
  rt.tm_sec = tm->tm_sec;
  rt.tm_min = tm->tm_min;
  rt.tm_hour = tm->tm_hour;
  rt.tm_mday = tm->tm_mday;
  rt.tm_mon = tm->tm_mon;
  rt.tm_year = tm->tm_year;
  rt.tm_wday = tm->tm_wday;
  rt.tm_yday = tm->tm_yday;
  rt.tm_isdst = tm->tm_isdst;
  int rc = ioctl(fd, RTC_SET_TIME, &rt);
  close(fd);
  return rc;
}

// ---- Time zone ----

struct TimeZoneRow {
  // Whole hours, positive east of UTC.
  int32_t offset;
  char withDst[64];
  char withoutDst[128];
};

// Holds each offset from -11 to 12 once, so row order does not affect the lookup. Where both names
// are equal, the daylight argument makes no difference.
static const TimeZoneRow gTimeZones[24] = {
    {-8, "America/Los_Angeles", "Pacific/Pitcairn"},
    {-7, "America/Denver", "America/Phoenix"},
    {-6, "America/Chicago", "America/Regina"},
    {-5, "America/New_York", "America/Atikokan"},
    {-4, "America/Halifax", "America/Blanc-Sablon"},
    {-3, "America/Godthab", "America/Fortaleza"},
    {-2, "Atlantic/South_Georgia", "Atlantic/South_Georgia"},
    {-1, "Atlantic/Azores", "Atlantic/Cape_Verde"},
    {0, "Europe/London", "Atlantic/Reykjavik"},
    {1, "Europe/Rome", "Africa/Algiers"},
    {2, "Europe/Athens", "Africa/Cairo"},
    {3, "Asia/Baghdad", "Asia/Baghdad"},
    {4, "Asia/Baku", "Asia/Tbilisi"},
    {5, "Asia/Karachi", "Asia/Karachi"},
    {6, "Asia/Dhaka", "Asia/Dhaka"},
    {7, "Asia/Jakarta", "Asia/Jakarta"},
    {8, "Asia/Shanghai", "Asia/Shanghai"},
    {9, "Asia/Tokyo", "Asia/Tokyo"},
    {10, "Australia/Melbourne", "Australia/Brisbane"},
    {11, "Pacific/Ponape", "Pacific/Ponape"},
    {12, "Pacific/Auckland", "Pacific/Majuro"},
    {-11, "Pacific/Midway", "Pacific/Midway"},
    {-10, "America/Adak", "Pacific/Honolulu"},
    {-9, "America/Anchorage", "Pacific/Gambier"},
};

// The result points into the static table and must not be freed.
const char* SysTimeZoneName(int offset, int daylight) {
  for (const TimeZoneRow& row : gTimeZones) {
    if (row.offset == offset) return daylight ? row.withDst : row.withoutDst;
  }
  return nullptr;
}

int SysSetTimeZone(int offset, int daylight) {
  const char* name = SysTimeZoneName(offset, daylight);
  if (!name) return TIMEZONE_ERR_OFFSET;
  char zone[DATE_PATH_MAX];
  size_t folderLen = strlen(gZoneFolder);
  const char* sep = (folderLen > 0 && gZoneFolder[folderLen - 1] == '/') ? "" : "/";
  int n = snprintf(zone, sizeof zone, "%s%s%s", gZoneFolder, sep, name);
  // A cut path could name a different file, so one that does not fit is an error.
  if (n < 0 || static_cast<size_t>(n) >= sizeof zone) return TIMEZONE_ERR_ZONE;
  struct stat st;
  // The zone file is checked before the link is touched, so a missing zone leaves the current
  // setting alone.
  if (stat(zone, &st) != 0 || !S_ISREG(st.st_mode) || access(zone, R_OK) != 0)
    return TIMEZONE_ERR_ZONE;

  // The new link is made beside the old one and renamed over it, so there is always a zone.
  char fresh[DATE_PATH_MAX + 32];
  // The process id keeps two processes from using the same temporary name.
  n = snprintf(fresh, sizeof fresh, "%s.new%ld", gLocaltimePath, static_cast<long>(getpid()));
  if (n < 0 || static_cast<size_t>(n) >= sizeof fresh) return TIMEZONE_ERR_LINK;
  // symlink fails if the name exists, so a leftover from an earlier run has to go first.
  unlink(fresh);
  if (symlink(zone, fresh) != 0) return TIMEZONE_ERR_LINK;
  if (rename(fresh, gLocaltimePath) != 0) {
    unlink(fresh);
    return TIMEZONE_ERR_LINK;
  }
  // localtime_r need not notice a changed zone by itself, so this process reloads it here.
  tzset();
  return 0;
}
