// Locales and languages on the project's data set and on locale files of the tests' own, with
// the real adjustments store.
#include "ui/localization.h"

#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <string>

#include "core/datetime.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "operator/resets.h"
#include "stores/adjust.h"
#include "tests/support/testenv.h"
#include "tests/ui/localization_fixture.h"
#include "ui/translation.h"

namespace {

using locfix::LocalizationTest;

TEST_F(LocalizationTest, DataSetLocalesAndTheDatesTheyOrder) {
  ASSERT_EQ(0, localizationInit(0));
  EXPECT_STREQ("usa", localizationGetLocaleName());
  EXPECT_STREQ("en_US", localizationGetLocaleCode());
  EXPECT_STREQ("english", localizationGetLanguageName());  // until the language is chosen
  EXPECT_STREQ("334", localizationGetEntryFormats()->phoneGroups);
  ASSERT_NE(nullptr, localizationGetLocaleBySlot(1));
  EXPECT_STREQ("english", localizationGetLocaleBySlot(1)->languages[0].string);
  // Slot 1 offers one language; the entry after it is empty.
  EXPECT_EQ('\0', localizationGetLocaleBySlot(1)->languages[1].string[0]);
  EXPECT_EQ(254, localizationGetLocaleTag(254));
  char ssl[FILEACCESS_PATH_MAX];
  ASSERT_EQ(0, FileAccess_GetFolder("SSL", ssl, sizeof ssl));
  EXPECT_EQ(std::string(ssl) + "/", localizationGetServiceBlockFile(2));

  // The core's date texts follow the current locale's order.
  struct tm day = {};
  // 4 March 2021: the year counts from 1900 and the month from 0. Noon, with daylight saving left
  // to mktime, keeps the day the same in the local time zone.
  day.tm_year = 121, day.tm_mon = 2, day.tm_mday = 4, day.tm_hour = 12, day.tm_isdst = -1;
  const time_t t = mktime(&day);
  // One slot for each order: month first, day first and year first. Day 4 and month 3 differ, so a
  // swapped order shows.
  const struct {
    int slot;
    const char* date;
  } kCases[] = {{0, "03.04.2021"}, {1, "04.03.2021"}, {254, "2021.03.04"}};
  for (const auto& c : kCases) {
    ASSERT_EQ(0, localizationSelectLocale(c.slot));
    char text[DATE_TEXT_SIZE];
    DateFormatDate(t, text, sizeof text);
    EXPECT_STREQ(c.date, text) << c.slot;
  }
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("LOCKUP"));
}

// WriteLocale names each record after its file, so the name found in a slot tells which file
// filled it. Slot 5 must hold "a.txt", because the second file asking for the same id is dropped.
TEST_F(LocalizationTest, TheFirstFileReadKeepsItsSlotAndBadFilesAreSkipped) {
  RemoveLocales();
  WriteLocale("a.txt", 5, {"english"});
  WriteLocale("b.txt", 5, {"spanish"});  // the slot is taken
  WriteLocale(".hidden.txt", 6, {"english"});
  WriteLocale("c.dat", 7, {"english"});    // not ".txt"
  WriteLocale("d.txt", 255, {"english"});  // outside the table
  WriteLocale("e.txt", -1, {"english"});
  WriteLocale("f.txt", 8, {"english"}, "name = CAPITALS\n");
  ASSERT_EQ(0, localizationInit(5));
  EXPECT_STREQ("a.txt", localizationGetLocaleName());
  EXPECT_EQ(nullptr, localizationGetLocaleBySlot(6));
  EXPECT_EQ(nullptr, localizationGetLocaleBySlot(7));
  EXPECT_STREQ("capitals", localizationGetLocaleBySlot(8)->name);
  // A record added later takes a free slot only.
  Locale extra = *localizationGetLocaleBySlot(8);
  // The copy still carries id 8, the slot it was read from, so it is refused; with id 9 it goes
  // in.
  EXPECT_EQ(-1, localizationAddLocale(&extra));
  extra.id = 9;
  memset(extra.name, 'X', sizeof extra.name);  // unterminated: the copy ends it inside
  EXPECT_EQ(0, localizationAddLocale(&extra));
  // One place of the array goes to the terminator, and the name is lowered as it is for records
  // read from files.
  EXPECT_EQ(std::string(LOCALE_TEXT - 1, 'x'), localizationGetLocaleBySlot(9)->name);
}

// A slot number must be checked at its full width. Cut to 8 bits, 256 and the lowest int would
// both turn into slot 0, which is loaded here, and the lookups would wrongly succeed. The lowest
// int is written as a subtraction because 2147483648 does not fit an int.
TEST_F(LocalizationTest, SlotsOutsideTheTableAreEmptySlots) {
  ASSERT_EQ(0, localizationInit(0));
  for (int slot : {-1, 255, 256, 100000, -2147483647 - 1}) {
    EXPECT_EQ(-1, localizationSelectLocale(slot)) << slot;
    EXPECT_EQ(nullptr, localizationGetLocaleBySlot(slot)) << slot;
    EXPECT_EQ(-1, localizationGetLocaleTag(slot)) << slot;
    EXPECT_EQ(0, localizationGetLocaleNumberBySlot(slot)) << slot;
  }
  // The refused selections above have left slot 0 current.
  EXPECT_EQ(0, localizationGetLocaleIndex());
  EXPECT_EQ(0, localizationGetServiceBlockValue(3, 0));
  EXPECT_EQ(0, localizationGetServiceBlockValue(1, 5));
  EXPECT_EQ(1, localizationGetLocaleNumber());
}

// Two failing starts: first a slot that no file fills while other locales are loaded, then a data
// set without any locale. Both return -1, yet the getters must stay callable afterwards.
TEST_F(LocalizationTest, AnEmptyStartUpSlotFailsAndTheCheckedFieldsReportLockups) {
  EXPECT_EQ(-1, localizationInit(42));
  EXPECT_EQ(1, LogCount("Set Locale failed!\n"));
  EXPECT_EQ(0, localizationGetLocaleIndex());  // slot 0 stays current

  RemoveLocales();
  testenv::TruncateGameLog();
  EXPECT_EQ(-1, localizationInit(0));
  // The current slot, filled by the start before, now reads as an empty record.
  EXPECT_EQ(-1, localizationGetLocale()->id);
  EXPECT_STREQ("", localizationGetLocale()->name);
  EXPECT_EQ(nullptr, localizationGetLocaleCode());
  EXPECT_EQ(nullptr, localizationGetDateOrder());
  EXPECT_EQ(0, localizationGetLocaleExtraValueA());
  // The log was emptied before the second start, so these three reports match the three getters
  // above that gave null or 0. Reading the id, the name or the language name adds none.
  EXPECT_EQ(3, LogCount("LOCKUP: -1"));
  EXPECT_STREQ("english", localizationGetLanguageName());
  // The texts still work: the tables were made before the slot was chosen.
  wchar_t text[16];
  // No language has been loaded at this point, so the key gives an empty string instead of its
  // text.
  localizationGetString("DiagNever", text, 16);
  EXPECT_STREQ(L"", text);
}

// The default has to be forced before localizationInit. From then on both the start and a later
// selection report success but keep slot 254, so a return value of 0 does not prove that the
// requested slot is current.
TEST_F(LocalizationTest, TheForcedDefaultWinsOverEverySlot) {
  localizationForceDefaultLocale();
  ASSERT_EQ(0, localizationInit(1));
  EXPECT_EQ(254, localizationGetLocaleIndex());
  EXPECT_EQ(0, localizationSelectLocale(0));
  EXPECT_EQ(254, localizationGetLocaleIndex());
}

TEST_F(LocalizationTest, RecordLayoutsAreCheckedAgainstTheRegistry) {
  // A data set whose TextParams has another layout than the program's.
  const std::string header = roots.data("prod/headers/core_rtdt_datatypes.h");
  std::string text = testenv::ReadFile(header);
  const size_t at = text.find("char    hAlign;");
  ASSERT_NE(std::string::npos, at);
  // The field keeps its name but grows from one byte to an int, which changes the size of the
  // whole record.
  text.replace(at, strlen("char    hAlign;"), "int     hAlign;");
  testenv::WriteFile(header, text);
  // The registry still holds the layouts read during setup; it has to forget them and read the
  // edited header before the check can see the difference.
  RTDT_ResetAliases();
  ASSERT_EQ(0, CoreRTDT_Init());
  // The layouts are checked before any locale file is read, which is why slot 0 is still empty
  // below.
  EXPECT_EQ(-4, localizationInit(0));
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("record type TextParams has 4688 bytes"));
  EXPECT_NE(std::string::npos, log.find("LOCKUP: 1"));
  EXPECT_EQ(nullptr, localizationGetLocaleBySlot(0));
}

// ---- Languages --------------------------------------------------------------------------------

TEST_F(LocalizationTest, TheLanguageIsChosenFromTheLocaleAndTheAdjustment) {
  // The indexes used here are english 0, spanish 1, french 9 and korean 10. With two known
  // languages on offer the setting is visible and its maximum follows them: 1 for spanish and
  // english, 9 for french and english. With only one known it is hidden and ranges from 0 to 10. A
  // value set by hand stands if the locale offers it; otherwise the locale's first language is
  // written. If that first language is unknown, english runs and the stored value, 7 in the last
  // case, is left alone.
  struct Case {
    const char* name;
    std::vector<std::string> languages;
    int before, stamp;  // the adjustment's value and change stamp (0 or 1: never set by hand)
    int language;       // chosen
    int value;          // the adjustment afterwards
    int min, max, hidden;
    bool freeType;
  } const kCases[] = {
      {"spanish first", {"spanish", "english"}, 0, 0, 1, 1, 0, 1, 0, false},
      {"english alone", {"english"}, 0, 0, 0, 0, 0, 10, 1, false},
      {"operator's korean", {"english", "korean", "japanese"}, 10, 1000, 10, 10, 0, 10, 0, true},
      {"operator's choice not offered", {"french", "english"}, 1, 1000, 9, 9, 0, 9, 0, false},
      {"unknown first language", {"klingon", "spanish"}, 7, 1, 0, 7, 0, 10, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    localizationReset();
    ReloadAdjustments();
    // This has to come after the reload, which would discard it, and before
    // localizationInitLanguages, which reads both the value and the stamp.
    ASSERT_EQ(0, Adj_SetIntStamped("languages", "language", c.before, c.stamp, -1));
    RemoveLocales();
    WriteLocale("here.txt", 0, c.languages);
    ASSERT_EQ(0, localizationInit(0));
    ASSERT_EQ(0, localizationInitLanguages());
    EXPECT_STREQ(localizationGetLanguageNameByIndex(c.language), localizationGetLanguageName());
    EXPECT_EQ(c.value, Adj_GetInt("languages", "language"));
    EXPECT_EQ(c.min, Adj_GetMin("languages", "language"));
    EXPECT_EQ(c.max, Adj_GetMax("languages", "language"));
    EXPECT_EQ(c.hidden, Adj_GetHidden("languages", "language"));
    EXPECT_EQ(c.freeType ? 1 : 0, gFreeTypeText);
    // The file layer hears every language the locale lists, chosen or not, and no other.
    for (const std::string& l : c.languages) EXPECT_EQ(1, FileAccess_LocaleHasLanguage(l.c_str()));
    EXPECT_EQ(0, FileAccess_LocaleHasLanguage("german"));
    // The index just past the last language gives null, which marks the end of the list.
    EXPECT_EQ(nullptr, localizationGetLocaleLanguage(static_cast<int>(c.languages.size())));
    // A choice made from the locale is saved: it is what the next start reads.
    if (c.value != c.before) {
      ReloadAdjustments();
      EXPECT_EQ(c.value, Adj_GetInt("languages", "language"));
    }
  }
}

// Being stamped as set by hand does not protect a value that names no language. The maximum is
// raised to 11 first, so that the setting's own range admits the index and the language table is
// what refuses it.
TEST_F(LocalizationTest, AnIndexBeyondTheLanguageTableIsNotAllowed) {
  // A saved index past the table, set by hand (stamped).
  ASSERT_EQ(0, Adj_SetMax("languages", "language", 11));
  ASSERT_EQ(0, Adj_SetIntStamped("languages", "language", 11, 5, -1));
  ASSERT_EQ(0, localizationInit(0));
  EXPECT_EQ(0, localizationIsLanguageAllowed(11));
  EXPECT_EQ(0, localizationIsLanguageAllowed(-1));
  EXPECT_EQ(1, localizationIsLanguageAllowed(1));
  ASSERT_EQ(0, localizationInitLanguages());
  EXPECT_STREQ("english", localizationGetLanguageName());
  EXPECT_EQ(0, Adj_GetInt("languages", "language"));
}

// Restoring the defaults writes the first language of the current locale, spanish with index 1,
// over the 0 set just before. This works without localizationInitLanguages, since only the locale
// is needed.
TEST_F(LocalizationTest, ResettingTheAdjustmentsPutsBackTheLocalesLanguage) {
  RemoveLocales();
  WriteLocale("here.txt", 0, {"spanish", "english"});
  ASSERT_EQ(0, localizationInit(0));
  ASSERT_EQ(0, Adj_SetInt("languages", "language", 0));
  EXPECT_EQ(0, Adj_RestoreOperatorDefaults());
  EXPECT_EQ(1, Adj_GetInt("languages", "language"));
  ReloadAdjustments();
  EXPECT_EQ(1, Adj_GetInt("languages", "language"));  // and saved

  // This overwrites the same file. The localisation must be reset before the next start, or slot 0
  // would still be taken by the old record.
  WriteLocale("here.txt", 0, {"klingon"});
  localizationReset();
  ASSERT_EQ(0, localizationInit(0));
  // An unknown first language is no error: the call returns 0 and leaves the setting as it was.
  EXPECT_EQ(0, localizationResetLanguage());
  EXPECT_EQ(1, Adj_GetInt("languages", "language"));  // unchanged
}

TEST_F(LocalizationTest, AnOperatorWhoSavesSpanishGetsSpanishAtTheNextStart) {
  Restart(0);
  wchar_t text[64];
  localizationGetString("DiagNever", text, 64);
  EXPECT_STREQ(L"Never", text);
  // Setting the value changes the store and saving queues it for disk; Restart flushes that queue
  // before it reloads. The running language does not follow the setting.
  ASSERT_EQ(0, Adj_SetInt("languages", "language", 1));
  ASSERT_EQ(0, Adj_Save("languages", "language"));
  EXPECT_STREQ("english", localizationGetLanguageName());  // at the next start only

  Restart(0);
  // The first start chose english for this same locale, so a value counted as never set by hand
  // would have been put back to 0. Spanish here shows that the choice was saved together with its
  // stamp.
  EXPECT_STREQ("spanish", localizationGetLanguageName());
  // The escapes are an ellipsis and an n with a tilde, so a translation file decoded wrongly fails
  // here even if its plain letters are right.
  const struct {
    const char* key;
    const wchar_t* text;
  } kTexts[] = {{"DiagNever", L"Nunca"},
                {"BootLoading", L"Cargando\u2026"},
                {"BootLanguage", L"Idioma: Espa\u00f1ol"},
                {"BootStarting", L"Iniciando, espere por favor"},
                {"BootTitle", L"Velmora"}};
  for (const auto& t : kTexts) {
    localizationGetString(t.key, text, 64);
    EXPECT_STREQ(t.text, text) << t.key;
  }
  TextParams title;
  ASSERT_EQ(0, localizationGetText("BootTitle", &title));
  EXPECT_EQ('C', title.hAlign);
  EXPECT_FLOAT_EQ(1.5f, title.scaleY);
  // Nothing has emptied the log since SetUp, so this covers both starts.
  const std::string log = testenv::ReadGameLog();
  EXPECT_EQ(std::string::npos, log.find("not available"));
  EXPECT_EQ(std::string::npos, log.find("LOCKUP"));
}

TEST_F(LocalizationTest, TheProcessLocaleFallsBackWhenTheSystemLacksIt) {
  // The name must be set before localizationInit, which tries it. A missing system locale is
  // logged once and does not fail the start.
  localizationSetProcessLocale("xx_NOWHERE.utf8");
  ASSERT_EQ(0, localizationInit(0));
  EXPECT_EQ(1, LogCount("the system has no locale 'xx_NOWHERE.utf8'; using C.UTF-8"));
  // Clears the name again, so that tests run later in the same process do not ask for it.
  localizationSetProcessLocale(nullptr);
}

}  // namespace
