/*
 * Checks a printf-like formatter and the number helpers around it: integer and hex text, left
 * padding, number parsing and digit grouping. Formatting goes either straight through StrFormat or
 * through a variadic helper that calls StrFormatV and returns the text, so conversions can be
 * listed in tables. The formatter differs from the C library in several ways, and the expected
 * strings pin those differences down. One parser case also reads the game log, which has to be
 * emptied beforehand.
 */
#include "core/strformat.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "tests/support/testenv.h"

namespace {

// Returns the text as a std::string so that results can sit in a table. The capacity must not
// exceed the 256 bytes of buf, and the '#' fill means the terminator has to come from StrFormatV.
std::string Fmt(int capacity, const char* format, ...) {
  char buf[256];
  memset(buf, '#', sizeof buf);
  va_list args;
  va_start(args, format);
  StrFormatV(buf, capacity, format, args);
  va_end(args);
  return buf;
}

TEST(StrFormat, NamesAndCapacity) {
  char buf[64];
  EXPECT_EQ(12, StrFormat(buf, 64, "%s.%d.%s", "Obj", 12, "touch"));
  EXPECT_STREQ("Obj.12.touch", buf);
  // The result is the number of characters written after cutting, not the full length that
  // snprintf would report.
  EXPECT_EQ(4, StrFormat(buf, 5, "abcdefgh"));
  EXPECT_STREQ("abcd", buf);
  EXPECT_EQ(0, StrFormat(buf, 1, "abcdefgh"));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(15, StrFormat(buf, 64, "RunProg.%s", "attract"));
  // A null string argument prints as nothing.
  EXPECT_EQ(3, StrFormat(buf, 64, "%s%s", "abc", nullptr));

  strcpy(buf, "abc");
  // The "<-cat>" prefix appends to the text already in the buffer. Capacity 8 leaves four
  // characters after "abc", and the result counts just those added, so 12345 is cut to 1234.
  EXPECT_EQ(4, StrFormat(buf, 8, "<-cat>%d", 12345));
  EXPECT_STREQ("abc1234", buf);
  strcpy(buf, "abc");
  EXPECT_EQ(2, StrFormat(buf, 8, "<-scr>%s", "de"));
  EXPECT_STREQ("abcde", buf);
  strcpy(buf, "abc");
  // In contrast to the two prefixes above, "<-new>" starts again at the front of the buffer.
  EXPECT_EQ(2, StrFormat(buf, 8, "<-new>%s", "de"));
  EXPECT_STREQ("de", buf);
}

TEST(StrFormat, Conversions) {
  // Zero padding goes after the sign, which counts toward the width: -42 at width 5 is "-0042".
  // Hex digits are upper case, and %c keeps the low byte of its argument. An unsupported
  // conversion such as "%-" or "%z" is dropped without consuming an argument, so "%z%d" still
  // prints 3 and "a%-5d" leaves "5d" as plain text.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {Fmt(64, "%05d", 42), "00042"},
      {Fmt(64, "%5d", -42), "  -42"},
      {Fmt(64, "%05d", -42), "-0042"},
      {Fmt(64, "%d|%d|%d", 0, 1, -2147483647 - 1), "0|1|-2147483648"},
      {Fmt(64, "%x", 255), "FF"},
      {Fmt(64, "%x", 0), "0"},
      {Fmt(64, "%x", -1), "FFFFFFFF"},
      {Fmt(64, "%04x", 10), "000A"},
      {Fmt(64, "%u", 4000000000u), "4000000000"},
      {Fmt(64, "%lu", 18446744073709551615ul), "18446744073709551615"},
      {Fmt(64, "%ld", -9000000000l), "-9000000000"},
      {Fmt(64, "%lld|%llu", -5ll, 7ull), "-5|7"},
      {Fmt(64, "%lx", 0x1234567890ul), "1234567890"},
      {Fmt(64, "%c%c", 'o', 0x100 + 'k'), "ok"},
      {Fmt(64, "100%%"), "100%"},
      {Fmt(64, "%d,%d%d%d", 1, 2, 3, 4), "1,234"},
      {Fmt(64, "a%-5d", 3), "a5d"},
      {Fmt(64, "end%"), "end"},
      {Fmt(64, "%z%d", 3), "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(StrFormat, Reals) {
  // Without a precision, a whole value prints no decimals and other values print two, cut rather
  // than rounded: 2.999 gives "2.99". A value that cuts to zero loses its sign unless a precision
  // is given. The width covers the integer part alone, so "%4f" turns 7.5 into three spaces, "7"
  // and ".50". Values too large for the integer part are held at 9000000000000000000.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {Fmt(64, "%.3f", 2.5), "2.500"},
      {Fmt(64, "%f", 2.0), "2"},
      {Fmt(64, "%f", 2.999), "2.99"},
      {Fmt(64, "%f", 3.456), "3.45"},
      {Fmt(64, "%.2f", 3.0), "3.00"},
      {Fmt(64, "%f", 3.5), "3.50"},
      {Fmt(64, "%g", -2.25), "-2.25"},
      {Fmt(64, "%f", -0.5), "-0.50"},
      {Fmt(64, "%.1f", -0.25), "-0.2"},
      {Fmt(64, "%f", -0.001), "0"},
      {Fmt(64, "%.2f", -0.001), "-0.00"},
      {Fmt(64, "%.4f", 1.05), "1.0500"},
      {Fmt(64, "%4f", 7.5), "   7.50"},
      {Fmt(64, "%f", 1e300), "9000000000000000000"},
      {Fmt(64, "%f|%f", NAN, -INFINITY), "nan|-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(StrFormat, RangeText) {
  const char* text = "abcdef";
  char buf[64];
  // %S takes two arguments, the start and the exclusive end of the text.
  EXPECT_EQ(3, StrFormat(buf, 64, "%S", text + 1, text + 4));
  EXPECT_STREQ("bcd", buf);
  // A null start consumes both pointers: the next conversion takes the argument after them.
  StrFormat(buf, 64, "[%S]%d", static_cast<const char*>(nullptr), text, 7);
  EXPECT_STREQ("[]7", buf);
  // A reversed range prints nothing but still uses up both pointers, so %d receives the 8.
  StrFormat(buf, 64, "[%S]%d", text + 4, text + 1, 8);
  EXPECT_STREQ("[]8", buf);
  // The end pointer lies beyond an embedded terminator, and the text stops at the terminator.
  const char shortText[] = "ab\0cdefghij";
  StrFormat(buf, 64, "%S", shortText, shortText + 10);
  EXPECT_STREQ("ab", buf);
}

TEST(StrFormat, NeverWritesPastCapacity) {
  // Longer than the largest capacity tried, so the output is cut every time and its length must be
  // exactly capacity - 1.
  const std::string longText(100, 'q');
  const char* formats[] = {"%s", "%d%s", "%05d|%s", "%.3f%s", "%S%s", "%x%s", "%lu%s"};
  for (int capacity = 1; capacity < 20; capacity++) {
    for (const char* format : formats) {
      char raw[64];
      memset(raw, '#', sizeof raw);
      // Eight guard bytes stay in front of the buffer. The largest capacity, 19, ends at raw[27],
      // leaving the rest of raw as the guard behind it.
      char* buf = raw + 8;
      int n;
      // Variadic arguments are not converted to suit the format, so each group of formats needs
      // its own call with matching types. A new format with other argument types needs another
      // branch.
      if (strcmp(format, "%s") == 0) {
        n = StrFormat(buf, capacity, format, longText.c_str());
      } else if (strcmp(format, "%S%s") == 0) {
        n = StrFormat(buf, capacity, format, longText.c_str(), longText.c_str() + 50,
                      longText.c_str());
      } else if (strcmp(format, "%.3f%s") == 0) {
        n = StrFormat(buf, capacity, format, -123456.789, longText.c_str());
      } else if (strcmp(format, "%lu%s") == 0) {
        n = StrFormat(buf, capacity, format, 123456789012ul, longText.c_str());
      } else {
        // The remaining formats, "%d%s", "%05d|%s" and "%x%s", all take a 32-bit integer followed
        // by a string.
        n = StrFormat(buf, capacity, format, -123456, longText.c_str());
      }
      EXPECT_EQ(capacity - 1, n) << format << " " << capacity;
      EXPECT_EQ(static_cast<size_t>(capacity - 1), strlen(buf));
      for (int i = 0; i < 8; i++) ASSERT_EQ('#', raw[i]);
      for (int i = 8 + capacity; i < 64; i++) ASSERT_EQ('#', raw[i]) << format << " " << capacity;
    }
  }
  // Appending to a buffer that holds no terminator writes nothing beyond it.
  char full[8];
  memset(full, 'x', sizeof full);
  // Nothing is added, yet the last 'x' gives way to a terminator, which leaves seven.
  EXPECT_EQ(0, StrFormat(full, 8, "<-cat>%s", "more"));
  EXPECT_EQ(std::string(7, 'x'), full);
}

TEST(NumberText, IntToTextAndHex) {
  char out[32];
  // Clearing the buffer keeps the string comparisons independent of whether IntToText writes a
  // terminator.
  memset(out, 0, sizeof out);
  EXPECT_EQ(4, IntToText(out, 0, -305, 10));
  EXPECT_STREQ("-305", out);
  memset(out, 0, sizeof out);
  // A nonzero limit counts the sign and keeps the leading characters: "-305" becomes "-3".
  EXPECT_EQ(2, IntToText(out, 2, -305, 10));
  EXPECT_STREQ("-3", out);
  memset(out, 0, sizeof out);
  EXPECT_EQ(1, IntToText(out, 1, -305, 10));
  EXPECT_STREQ("-", out);
  // Zero produces no characters at all here, while IntToTextN below writes "0" for it.
  EXPECT_EQ(0, IntToText(out, 0, 0, 10));
  memset(out, 0, sizeof out);
  // Base 16 shows the 32-bit pattern of a negative number, whereas base 10 writes a minus sign.
  EXPECT_EQ(8, IntToText(out, 0, -1, 16));
  EXPECT_STREQ("FFFFFFFF", out);
  memset(out, 0, sizeof out);
  // The value is 35 * 36^5 + 1 = 2116316161, which still fits an int. In base 36 that is Z, four
  // zeros and 1.
  EXPECT_EQ(6, IntToText(out, 0, 35 * 36 * 36 * 36 * 36 * 36 + 1, 36));
  EXPECT_STREQ("Z00001", out);
  EXPECT_EQ(0, IntToText(out, 0, 5, 1));
  memset(out, 0, sizeof out);
  EXPECT_EQ(1, IntToTextN(out, 0, 0, 10));
  EXPECT_STREQ("0", out);
  EXPECT_EQ(1, IntToTextN(out, 0, 1, 10));
  EXPECT_EQ('1', out[0]);

  // IntToHex drops the sign and writes the magnitude, unlike IntToText in base 16.
  EXPECT_EQ(2, IntToHex(-255, out, 8, 0, nullptr));
  EXPECT_STREQ("FF", out);
  signed char byte = -16;
  // With a type letter the number is read through the pointer and the first argument is ignored:
  // 'c' reads a signed char, and -16 gives "10".
  EXPECT_EQ(2, IntToHex(0, out, 8, 'c', &byte));
  EXPECT_STREQ("10", out);
  short word = -4096;
  EXPECT_EQ(4, IntToHex(0, out, 8, 'i', &word));
  EXPECT_STREQ("1000", out);
  // Four bytes hold three digits, and the leading ones are kept.
  EXPECT_EQ(3, IntToHex(0x12345, out, 4, 0, nullptr));
  EXPECT_STREQ("123", out);
  EXPECT_EQ(0, IntToHex(5, out, 1, 0, nullptr));
  EXPECT_STREQ("", out);

  char pad[16] = "42";
  // The arguments after the capacity are the current length, 2, and the wanted width, 5.
  EXPECT_EQ(5, StrPadLeft(pad, 16, 2, 5, '0'));
  EXPECT_EQ("00042", std::string(pad, 5));
  // Width 8 does not fit a capacity of 3, so the length comes back unchanged.
  EXPECT_EQ(5, StrPadLeft(pad, 3, 5, 8, ' '));
}

TEST(NumberText, ParseNumber) {
  int32_t i = 0;
  // The result points at the first character not consumed, here the terminator. The "0x" prefix
  // overrides the base of 10 that was passed in.
  EXPECT_EQ(std::string(""), StrParseNumber("0x1F", nullptr, 'i', 10, &i));
  EXPECT_EQ(31, i);
  float f = 0;
  const char* kg = "-12.5kg";
  EXPECT_EQ(kg + 5, StrParseNumber(kg, nullptr, 'f', 0, &f));
  EXPECT_FLOAT_EQ(-12.5f, f);
  uint32_t u = 0;
  // The unsigned type discards the minus sign instead of wrapping around.
  StrParseNumber("-7", nullptr, 'u', 0, &u);
  EXPECT_EQ(7u, u);
  double d = 0;
  // The fraction follows the base as well: 8/16 = 0.5, so "ff.8" is 255.5.
  StrParseNumber("ff.8", nullptr, 'd', 16, &d);
  EXPECT_DOUBLE_EQ(255.5, d);
  const char* digits = "12345";
  StrParseNumber(digits, digits + 3, 'i', 0, &i);
  EXPECT_EQ(123, i);
  int8_t c = 0;
  // The value is reduced to eight bits: 300 - 256 = 44.
  StrParseNumber("300", nullptr, 'c', 0, &c);
  EXPECT_EQ(44, c);
  // A nonzero start value proves that empty input stores 0 rather than leaving the variable alone.
  i = 99;
  StrParseNumber("", nullptr, 'i', 0, &i);
  EXPECT_EQ(0, i);
  const char* nothing = "abc";
  // Without any digits the start pointer comes back, and a null output pointer is accepted.
  EXPECT_EQ(nothing, StrParseNumber(nothing, nullptr, 'i', 0, nullptr));

  // Emptying the log first ensures that the message found below comes from this call.
  testenv::TruncateGameLog();
  i = 0;
  // An unknown type letter is logged, but the value is still stored as an int.
  StrParseNumber("12", nullptr, 'q', 0, &i);
  EXPECT_EQ(12, i);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("LOCKUP: 1122"));
}

TEST(NumberText, InsertGrouping) {
  char buf[16] = "1234567";
  // The last argument chooses the side from which groups are counted: 1 from the right, 0 from the
  // left. The result is the number of separators inserted.
  EXPECT_EQ(2, StrInsertGrouping(buf, 16, ',', 3, 1));
  EXPECT_STREQ("1,234,567", buf);
  strcpy(buf, "1234567");
  EXPECT_EQ(2, StrInsertGrouping(buf, 16, ',', 3, 0));
  EXPECT_STREQ("123,456,7", buf);
  strcpy(buf, "123");
  EXPECT_EQ(0, StrInsertGrouping(buf, 16, ',', 3, 1));
  strcpy(buf, "1234567");
  // Seven digits, two separators and the terminator need 10 bytes, so 9 is refused. The next call
  // relies on the refusal leaving the digits untouched.
  EXPECT_EQ(-2, StrInsertGrouping(buf, 9, ',', 3, 1));
  EXPECT_EQ(2, StrInsertGrouping(buf, 10, ',', 3, 1));
  EXPECT_EQ(-1, StrInsertGrouping(buf, 10, ',', 0, 1));
  EXPECT_EQ(-1, StrInsertGrouping(nullptr, 10, ',', 3, 1));
}

}  // namespace
