// Date and time: texts of the current date in the locale's date order, broken-down times, UTC
// conversion, and setting the system clock, the real-time clock and the time zone.
//
// The device, link and zone-folder paths and the clock setter are settings, so that a test (or
// a development machine) can point them at stand-ins.
// Depends on: core/strcopy, core/gamelog; the locale's date order only through DateServices.
#pragma once
#include <sys/time.h>
#include <time.h>

enum { DATE_TEXT_SIZE = 256 };

// What the date texts ask of the layers above: the current locale's date order
// ("LittleEndian", "MiddleEndian", ...). The top layer fills it at start-up with the
// localisation module's; a null member (or a null answer) means year first.
struct DateServices {
  const char* (*dateOrder)();
};
DateServices* DateGetServices();

void DateNowText(char* out);
void DateFormatTime(time_t t, char* out, int size);
void DateFormatDate(time_t t, char* out, int size);
// The same in a given date order ("LittleEndian", "MiddleEndian", anything else or null: year
// first); the two above use the current locale's order.
void DateFormatTimeInOrder(time_t t, const char* order, char* out, int size);
void DateFormatDateInOrder(time_t t, const char* order, char* out, int size);

enum { DATE_UTC = 1 };

time_t DateNow(struct tm* out, int flags);
int DateFromTime(time_t t, struct tm* out, int flags);
int DateFormat(const struct tm* tm, char* buffer, int size, const char* format);
time_t DateNowSeconds();
time_t DateNowSecondsUtc();
void DateFromParts(int sec, int min, int hour, int mday, int mon, int year, int wday, int yday,
                   int isdst, struct tm* out);
void DateCopy(const struct tm* source, struct tm* destination);
time_t DateUtcToLocalSeconds(time_t t);
// Normalises the fields in place (from 1970 up to 2038-01-19 03:14:07) and returns the UTC
// seconds; -1 and the fields unchanged outside that range.
time_t DateNormalizeUtc(struct tm* tm);
// Splits seconds since 1970 into UTC fields by arithmetic alone (no locks, no allocation: safe
// inside a signal handler).
void DateSplitSeconds(long long seconds, struct tm* out);
// "%d-%d-%d %d:%d:%d" (year, month, day, hour, minute, second): UTC seconds; 0 when the text does
// not hold six numbers, -1 on overflow.
time_t DateParse(const char* text);

// 0, -1 when the clock cannot be set, -2 for a time before 1970 or beyond the 32-bit range.
int SysSetTime(const struct tm* tm);
time_t RtcRead(struct tm* out, int flags);
time_t RtcReadUtc(struct tm* out);
// -1 when the device cannot be opened, else the result of the set request.
int RtcWrite(const struct tm* tm);

enum {
  TIMEZONE_ERR_OFFSET = -1,  // no zone for this offset
  TIMEZONE_ERR_ZONE = -2,    // the zone file is missing or unreadable
  TIMEZONE_ERR_LINK = -3,    // the link could not be made; the old one is kept
};
// Points the time-zone link at the zone of this UTC offset (with or without daylight saving).
int SysSetTimeZone(int offset, int daylight);
// The zone name of the table for an offset, or null.
const char* SysTimeZoneName(int offset, int daylight);

// Settings; a null argument restores the default ("/dev/rtc", "/etc/localtime",
// "/usr/share/zoneinfo/", settimeofday).
typedef int (*ClockSetFn)(const struct timeval* tv);
void DateSetRtcPath(const char* path);
void DateSetLocaltimePath(const char* path);
void DateSetZoneFolder(const char* path);
void DateSetClockSetter(ClockSetFn setter);
