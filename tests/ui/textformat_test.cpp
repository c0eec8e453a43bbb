// The shared formatting operations: translated texts used as formats, the time of day,
// ordinals, numbers, dates, phone numbers and player names.
#include "ui/textformat.h"

#include <gtest/gtest.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include <string>

#include "tests/support/testenv.h"
#include "tests/ui/localization_fixture.h"
#include "ui/localization.h"
#include "ui/translation.h"

namespace {

using locfix::LocalizationTest;

// The base for the tests that need loaded texts and a selected locale. The suites named TextFormat
// use no such state and run as plain tests without it.
class TextFormatTest : public LocalizationTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since both initialisation calls build on it. A failed
    // assertion here keeps the test body from running on half-loaded texts.
    LocalizationTest::SetUp();
    ASSERT_EQ(0, localizationInit(0));
    ASSERT_EQ(0, localizationInitLanguages());
  }
  // Builds a text record without registering it; a test passes it to localizationAddText when
  // lookups should find it. The copies are unbounded, so key and text must fit the record's arrays
  // with their terminators.
  static TextParams Text(const char* key, const wchar_t* text) {
    TextParams r;
    memset(&r, 0, sizeof r);
    strcpy(r.key, key);
    wcscpy(r.text, text);
    return r;
  }
};

// The kinds string has one letter per argument: i for an integer, f for a floating value, s for
// the string of %s and S for that of %ls. A star uses up an i of its own, so "%-*d|%.*f" takes i,
// i, i, f. %hhx and %c accept an i because such arguments are promoted to int, while %ld or %zu
// would read another size. %% takes nothing.
TEST(TextFormat, FormatsAreCheckedAgainstTheirArguments) {
  const struct {
    const wchar_t* format;
    const char* kinds;
    int fits;
  } kCases[] = {
      {L"%02d:%02d:%02d", "iii", 1},
      {L"%02d:%02d", "iii", 1},  // fewer are fine
      {L"%d %d %d %d", "iii", 0},
      {L"%s", "iii", 0},
      {L"%n", "", 0},
      {L"%d%n", "ii", 0},
      {L"100%% sure", "", 1},
      {L"Never", "", 1},
      {L"%", "", 0},
      {L"%-*d|%.*f", "iiif", 1},
      {L"%1$d", "i", 0},
      {L"%ld", "i", 0},
      {L"%lld", "i", 0},
      {L"%zu", "i", 0},
      {L"%p", "i", 0},
      {L"%hhx %c", "ii", 1},
      {L"%5.2f %g", "ff", 1},
      {L"%f", "i", 0},
      {L"%ls and %s", "Ss", 1},
      {L"%ls", "s", 0},
      {L"%hf", "f", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.fits, localizationFormatFits(c.format, c.kinds)) << c.format << " " << c.kinds;
  }
  EXPECT_EQ(0, localizationFormatFits(nullptr, ""));
  EXPECT_EQ(0, localizationFormatFits(L"", nullptr));
}

TEST_F(TextFormatTest, TextsThatDoNotFitAreShownAsTheyStandAndLoggedOnce) {
  wchar_t out[64];
  // The record goes straight to the callback and is never added, so the stored TIME_OF_DAY text
  // stays intact for the lookup further down.
  TextParams bad = Text("TIME_OF_DAY", L"%s:%n");
  for (int i = 0; i < 3; i++) {
    TimeOfDayTextCallback(bad.text, out, 64, &bad);
    EXPECT_STREQ(L"%s:%n", out);
  }
  EXPECT_EQ(1, LogCount("The text '%s:%n' does not fit the values it is given"));
  // The data set's format gives the time.
  localizationGetString("TIME_OF_DAY", out, 64);
  // The length is asserted first because the next check indexes up to out[5]. The clock is
  // running, so only the shape of the time is compared.
  ASSERT_EQ(8u, wcslen(out));
  EXPECT_TRUE(iswdigit(out[0]) && iswdigit(out[1]) && out[2] == L':' && out[5] == L':');
  // A "DiagNever" text with a conversion is shown as it stands too.
  TextParams never = Text("DiagNever", L"Never %d%%");
  // Time zero counts as never and yields -1 with the DiagNever text. That text is given no values,
  // so %d does not fit and even its %% stays doubled; in "Never 100%%" everything fits and the
  // pair becomes one sign.
  ASSERT_EQ(0, localizationAddText(&never));
  const time_t zero = 0;
  EXPECT_EQ(-1, localizationFormatDateTime(out, 64, &zero));
  EXPECT_STREQ(L"Never %d%%", out);
  never = Text("DiagNever", L"Never 100%%");
  ASSERT_EQ(0, localizationAddText(&never));
  EXPECT_EQ(-1, localizationFormatDate(out, 64, nullptr));
  EXPECT_STREQ(L"Never 100%", out);
  // Cut outputs end inside the buffer.
  wchar_t small[4];
  wmemset(small, L'x', 4);
  // Six digits cannot fit four units: three are kept, the terminator takes the fourth, and -1
  // reports the cut.
  EXPECT_EQ(-1, localizationFormatChecked(small, 4, L"%d", "i", 123456));
  EXPECT_EQ(3u, wcslen(small));
}

TEST_F(TextFormatTest, DatesFollowTheLocaleAndMissingTextsAreEmpty) {
  struct tm day = {};
  // Years count from 1900 and months from 0, so 121 and 11 mean December 2021. With tm_isdst at
  // -1, mktime works out daylight saving itself.
  day.tm_year = 121, day.tm_mon = 11, day.tm_mday = 24, day.tm_hour = 9, day.tm_min = 5;
  day.tm_isdst = -1;
  const time_t t = mktime(&day);
  wchar_t out[64];
  EXPECT_EQ(0, localizationFormatDateTime(out, 64, &t));
  EXPECT_STREQ(L"12.24.2021 09:05:00", out);
  ASSERT_EQ(0, localizationSelectLocale(1));
  EXPECT_EQ(0, localizationFormatDate(out, 64, &t));
  EXPECT_STREQ(L"24.12.2021", out);
  // Six units hold "24.12" and the terminator. Unlike localizationFormatChecked, a cut date still
  // returns 0.
  EXPECT_EQ(0, localizationFormatDate(out, 6, &t));
  EXPECT_STREQ(L"24.12", out);
  const time_t never = -5;
  EXPECT_EQ(-1, localizationFormatDateTime(out, 64, &never));
  EXPECT_STREQ(L"Never", out);
  EXPECT_EQ(1, localizationRemoveText("DiagNever"));
  // The buffer still holds "Never" from the call before, so the empty result shows that it is
  // really overwritten.
  EXPECT_EQ(-1, localizationFormatDateTime(out, 64, &never));
  EXPECT_STREQ(L"", out);
}

// The last two digits decide before the last one: 101 gives "st" but 111 gives "th". Negative
// values take "th" whatever their digits, as -22 shows.
TEST(TextFormat, OrdinalsAndNumbers) {
  const struct {
    int value;
    const wchar_t* lower;
    const wchar_t* upper;
  } kCases[] = {{1, L"1st", L"1ST"},       {2, L"2nd", L"2ND"},    {3, L"3rd", L"3RD"},
                {4, L"4th", L"4TH"},       {11, L"11th", L"11TH"}, {12, L"12th", L"12TH"},
                {13, L"13th", L"13TH"},    {21, L"21st", L"21ST"}, {101, L"101st", L"101ST"},
                {111, L"111th", L"111TH"}, {0, L"0th", L"0TH"},    {-1, L"-1th", L"-1TH"},
                {-22, L"-22th", L"-22TH"}};
  wchar_t out[16];
  for (const auto& c : kCases) {
    EXPECT_EQ(0, localizationFormatOrdinal(c.value, out, 16));
    EXPECT_STREQ(c.lower, out);
    EXPECT_EQ(0, localizationFormatOrdinalUpper(c.value, out, 16));
    EXPECT_STREQ(c.upper, out);
  }
  wmemset(out, L'x', 16);
  localizationFormatOrdinal(1234, out, 4);
  EXPECT_STREQ(L"123", out);
  EXPECT_EQ(0, localizationFormatNumber(-1234567, out, 16));
  EXPECT_STREQ(L"-1,234,567", out);
}

TEST_F(TextFormatTest, PhoneNumbersTakeTheLocalesGroups) {
  // "(555)123-4567" has 13 characters, so an output size of 13 fails and 14 is the smallest that
  // works. Missing digits leave the punctuation in place, down to "()-" for none.
  const struct {
    const wchar_t* digits;
    int size, digitsSize, result;
    const wchar_t* out;
  } kCases[] = {
      {L"5551234567", 32, 32, 0, L"(555)123-4567"},
      {L"555123456789", 32, 32, 0, L"(555)123-4567"},  // further digits are not read
      {L"55512", 32, 32, 0, L"(555)12-"},
      {L"", 32, 32, 0, L"()-"},
      {L"5551234567", 13, 32, -1, L""},  // the terminator does not fit
      {L"5551234567", 14, 32, 0, L"(555)123-4567"},
      {L"5551234567", 32, 11, -1, L""},  // longer than the digit buffer
  };
  for (const auto& c : kCases) {
    // Starting empty lets the refused cases compare against an empty string, whether or not the
    // call writes to the buffer.
    wchar_t out[32] = L"";
    EXPECT_EQ(c.result, localizationFormatPhone(out, c.size, c.digits, c.digitsSize)) << c.digits;
    EXPECT_STREQ(c.out, out) << c.digits;
  }
  wchar_t out[32];
  EXPECT_EQ(-1, localizationFormatPhone(nullptr, 32, L"1", 2));
  EXPECT_EQ(-1, localizationFormatPhone(out, 32, nullptr, 2));
  // The digit buffer is read no further than its size says.
  const wchar_t unterminated[3] = {L'1', L'2', L'3'};
  ASSERT_EQ(0, localizationSelectLocale(1));  // groups 4, 3, 4
  EXPECT_EQ(-1, localizationFormatPhone(out, 32, unterminated, 3));
}

TEST(TextFormat, NamesTakeTheLongestFormThatFits) {
  // Sizes include the terminator: "Ann Lee" needs 8, so 7 falls back to "Ann L". A set full asks
  // for the whole last name regardless of flags; otherwise flag 4 asks for its initial and 2 for
  // all of it. Flag 1 rules out shortening the first name to its initial, so size 3 gives "An"
  // instead of "A".
  const struct {
    const wchar_t* first;
    const wchar_t* last;
    int flags, full, size;
    const wchar_t* out;
  } kCases[] = {
      {L"Ann", L"Lee", 0, 1, 8, L"Ann Lee"},     {L"Ann", L"Lee", 0, 1, 7, L"Ann L"},
      {L"Ann", L"Lee", 0, 1, 6, L"Ann L"},       {L"Ann", L"Lee", 4, 0, 6, L"Ann L"},
      {L"Ann", L"Lee", 4 | 2, 0, 8, L"Ann Lee"}, {L"Ann", L"Lee", 0, 0, 8, L"Ann"},
      {L"A", L"Lee", 4, 0, 8, L"A Lee"},         {L"Annabel", L"Lee", 0, 1, 6, L"A Lee"},
      {L"Ann", L"Lee", 1, 1, 5, L"Ann"},  // the first initial is ambiguous
      {L"Ann", L"Lee", 1, 1, 3, L"An"},   // cut
      {L"Ann", L"Lee", 0, 1, 4, L"Ann"},         {L"Annabel", L"Lee", 0, 0, 5, L"A L"},
      {L"Annabel", L"", 4, 1, 5, L"A "},         {L"Annabel", nullptr, 0, 1, 3, L"A "},
      {L"Annabel", L"Lee", 0, 0, 2, L"A"},       {L"", L"Lee", 4, 0, 8, L" Lee"},
  };
  for (const auto& c : kCases) {
    wchar_t out[16];
    // The filler makes a missing terminator show up as trailing x characters in the comparison.
    wmemset(out, L'x', 16);
    EXPECT_EQ(0, localizationJoinName(c.first, c.last, c.flags, c.full, out, c.size));
    EXPECT_STREQ(c.out, out) << c.first << "/" << (c.last ? c.last : L"-") << " " << c.flags << " "
                             << c.full << " " << c.size;
  }
  wchar_t out[4];
  EXPECT_EQ(-1, localizationJoinName(nullptr, L"Lee", 0, 1, out, 4));
  EXPECT_EQ(-1, localizationJoinName(L"Ann", L"Lee", 0, 1, out, 0));
}

TEST(TextFormat, ComparedNamesSetTheFlagsTheyNeed) {
  NameDisplayFlags a = 0, b = 0;
  // Both initials are shared, A and L, so each player needs all three flags.
  localizationCompareNames(L"Ann", L"Lee", &a, L"Amy", L"Lin", &b);
  EXPECT_EQ(1 | 2 | 4, a);
  EXPECT_EQ(1 | 2 | 4, b);
  a = b = 0;
  // Identical names get no flags, as no longer form could tell them apart.
  localizationCompareNames(L"Ann", L"Lee", &a, L"Ann", L"Lee", &b);
  EXPECT_EQ(0, a | b);
  // Only the last initial is shared, which sets flag 2 alone.
  localizationCompareNames(L"Ann", L"Lee", &a, L"Bob", L"Lin", &b);
  EXPECT_EQ(2, a);
  // Ann and Amy would raise all three flags, so b staying at 2 shows that a null flag pointer
  // stops the whole comparison.
  localizationCompareNames(L"Ann", L"Lee", nullptr, L"Amy", L"Lin", &b);  // nothing
  EXPECT_EQ(2, b);
  // Four players, letters compared without case; a missing player is left out.
  NameDisplayFlags f[3] = {9, 9, 9};
  // The first two names are equal once case is ignored and ask nothing of each other; their flags
  // come from the comparison with Amy Lin.
  localizationCompareNames4(L"ann", L"lee", &f[0], L"ANN", L"LEE", &f[1], L"Amy", L"Lin", &f[2],
                            L"Zed", L"Zee", nullptr);
  EXPECT_EQ(1 | 2 | 4, f[0]);
  EXPECT_EQ(1 | 2 | 4, f[1]);
  EXPECT_EQ(1 | 2 | 4, f[2]);
}

}  // namespace
