// Translated texts: the CSV form (fields, escapes, encodings, malformed and mutated files), the
// files of "TRANSLATIONS", look-ups and the text callbacks.
#include "ui/translation.h"

#include <gtest/gtest.h>
#include <string.h>
#include <wchar.h>

#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"
#include "tests/ui/localization_fixture.h"
#include "ui/localization.h"

namespace {

using locfix::LocalizationTest;
using locfix::Utf16;

// Starts each test with an initialised localization module and gives it short ways to parse a byte
// string, fetch a record and check that a record's texts are terminated. Get cannot tell a stored
// key from a missing one, so tests ask localizationHasText where that matters.
class TranslationTest : public LocalizationTest {
 protected:
  void SetUp() override {
    LocalizationTest::SetUp();
    // The base set-up has to run first. A failed ASSERT here also keeps the test body from
    // running, so no test works on an uninitialised module.
    ASSERT_EQ(0, localizationInit(0));
  }
  // The length is passed along with the pointer, so zero bytes, as in UTF-16 data, reach the
  // parser instead of ending the input. The result is the number of records stored.
  int Parse(const std::string& bytes) {
    return localizationParseCsv(bytes.data(), static_cast<int>(bytes.size()));
  }
  TextParams Get(const char* key) {
    TextParams r;
    // A missing key also gives 0, with a record that holds just the key. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(0, localizationGetText(key, &r));
    return r;
  }
  // Every text of a stored record ends inside its field.
  static void ExpectTerminated(const TextParams& r) {
    // strnlen gives the bound itself when it finds no terminator, so "less than" proves there is
    // one without reading past the field.
    EXPECT_LT(strnlen(r.key, sizeof r.key), sizeof r.key);
    // The bound is in characters, not bytes: sizeof r.text would let wcsnlen run beyond the array.
    EXPECT_LT(wcsnlen(r.text, TEXT_CHARS), static_cast<size_t>(TEXT_CHARS));
    EXPECT_LT(strnlen(r.fontName, sizeof r.fontName), sizeof r.fontName);
    EXPECT_LT(strnlen(r.extra, sizeof r.extra), sizeof r.extra);
    EXPECT_LT(strnlen(r.callbackName, sizeof r.callbackName), sizeof r.callbackName);
  }
};

// The columns are key, text, font, two alignments, two scales, extra and callback; a tenth is
// ignored. An alignment keeps its first character, so "Right" gives 'R', and an empty one that a
// comma ends gives ','. What follows a closing quote falls into the next field: "q"Font is text q
// and font Font. Escapes are undone in key, text and extra, while the font keeps its backslash.
TEST_F(TranslationTest, CsvFieldsEscapesAndQuotes) {
  const struct {
    const char* line;
    const char* key;
    const wchar_t* text;
    const char* font;
    char h, v;
    float sx, sy;
    const char* extra;
    const char* callback;
  } kCases[] = {
      {"Hello,\"Hi, there\",Arial,C,B,1.5,2,,", "Hello", L"Hi, there", "Arial", 'C', 'B', 1.5f,
       2.0f, "", ""},
      {"A\\,B,x\\ny", "A,B", L"x\ny", "", 0, 0, 0, 0, "", ""},
      {"Empty4,t,F,,B", "Empty4", L"t", "F", ',', 'B', 0, 0, "", ""},
      {"OnlyKey", "OnlyKey", L"", "", 0, 0, 0, 0, "", ""},
      {"Glued,\"q\"Font,Right,R", "Glued", L"q", "Font", 'R', 'R', 0, 0, "", ""},
      {"Esc,a\\\\b\\\"c\\,d", "Esc", L"a\\b\"c,d", "", 0, 0, 0, 0, "", ""},
      {"Cb,fmt,F\\x,Cx,Bx,-3e1,.5,ex\\,tra,myCallback,ignored", "Cb", L"fmt", "F\\x", 'C', 'B',
       -30.0f, 0.5f, "ex,tra", "myCallback"},
      {"Quoted,\"ends here\"", "Quoted", L"ends here", "", 0, 0, 0, 0, "", ""},
  };
  // The records pile up across the cases, so each case needs a key of its own.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(1, Parse(std::string(c.line) + "\r\n"));
    const TextParams r = Get(c.key);
    EXPECT_STREQ(c.key, r.key);
    EXPECT_STREQ(c.text, r.text);
    EXPECT_STREQ(c.font, r.fontName);
    EXPECT_EQ(c.h, r.hAlign);
    EXPECT_EQ(c.v, r.vAlign);
    EXPECT_FLOAT_EQ(c.sx, r.scaleX);
    EXPECT_FLOAT_EQ(c.sy, r.scaleY);
    EXPECT_STREQ(c.extra, r.extra);
    EXPECT_STREQ(c.callback, r.callbackName);
  }
  // Comments and empty lines store nothing; runs of line ends are one.
  EXPECT_EQ(2, Parse("#Hidden,no\n\n\r\r\nOne,1\n\n\nTwo,2"));
  EXPECT_EQ(0, localizationHasText("#Hidden"));
}

TEST_F(TranslationTest, EightBitAndUtf16FilesGiveTheSameRecords) {
  const std::string lines =
      "Hello,\"Hi, there\",Arial,C,B,1.5,2,,\r\nA\\,B,x\\ny\r\n# comment\r\nCb,t,,,,,,e,cb\r\n";
  const char* const keys[] = {"Hello", "A,B", "Cb"};
  std::string swapped = "\xfe\xff";  // the big-endian mark: units are swapped
  // Valid for ASCII only: each character becomes a zero high byte and then itself, so 'H' turns
  // into 00 48.
  for (char c : lines) {
    swapped.push_back('\0');
    swapped.push_back(c);
  }
  std::map<std::string, std::vector<TextParams>> records;
  for (const std::string& bytes : {lines, Utf16(lines), swapped}) {
    // Without the reload, a record left from the previous encoding could satisfy the look-ups of
    // this one.
    ASSERT_GE(localizationReloadTexts(), 0);
    ASSERT_EQ(3, Parse(bytes));
    for (const char* key : keys) records[key].push_back(Get(key));
  }
  for (const char* key : keys) {
    const auto& r = records[key];
    // Compares whole structures, so the bytes behind each terminator must agree as well, not just
    // the visible texts.
    EXPECT_EQ(0, memcmp(&r[0], &r[1], sizeof(TextParams))) << key;
    EXPECT_EQ(0, memcmp(&r[0], &r[2], sizeof(TextParams))) << key;
  }
}

TEST_F(TranslationTest, MalformedCsvStaysInsideItsRecords) {
  // "Long," takes 5 characters and 506 of the 600 survive, so a line is kept up to 511 characters.
  // The font behind the long text is lost with the rest, and the next line still becomes a record
  // of its own.
  const std::string longText(600, 'w');
  const std::string longKey(300, 'k');
  const struct {
    const char* name;
    // Cases with a zero byte give the string's length, as the constructor would stop at the zero
    // otherwise. In "zero byte inside" the 17 bytes include a second line, yet one record is
    // stored: the zero ends the parse, not just the field.
    std::string bytes;
    int stored;
    // Null where nothing is stored, and for the 300-byte key, which is looked up after the loop
    // under its shortened form.
    const char* key;  // a record to look at, or null
    std::wstring text;
  } kCases[] = {
      {"unclosed quote", "Open,\"never closed, still text,F,C\r\nNext,n", 2, "Open",
       L"never closed, still text,F,C"},
      {"600-character line", "Long," + longText + ",Font,C\nAfter,a", 2, "Long",
       std::wstring(506, L'w')},
      {"300-byte key", longKey + ",t", 1, nullptr, L"t"},
      {"trailing backslash", "Tail,abc\\", 1, "Tail", L"abc"},
      {"backslash at a line end", "Cut,abc\\\r\nNext,n", 2, "Cut", L"abc"},
      {"3-byte file", "A,b", 0, nullptr, L""},
      {"odd byte count", Utf16("Odd,xy") + "Z", 1, "Odd", L"xy"},
      {"lone surrogate", Utf16("Sur,a") + std::string("\x00\xd8", 2) + Utf16("b").substr(2), 1,
       "Sur", std::wstring(L"a") + wchar_t(0xD800) + L"b"},
      {"zero byte inside", std::string("Zero,ab\0cd\nLost,x", 17), 1, "Zero", L"ab"},
      {"mark only", "\xff\xfe\x41", 0, nullptr, L""},
      {"commas only", ",,,,,,,,,,,,,,", 1, "", L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(localizationReloadTexts(), 0);
    EXPECT_EQ(c.stored, Parse(c.bytes));
    if (c.key) {
      const TextParams r = Get(c.key);
      EXPECT_EQ(c.text, std::wstring(r.text));
      ExpectTerminated(r);
    }
  }
  // The 300-byte key is kept as its first 255 bytes.
  ASSERT_GE(localizationReloadTexts(), 0);
  ASSERT_EQ(1, Parse(longKey + ",t"));
  EXPECT_EQ(1, localizationHasText(std::string(255, 'k').c_str()));
}

TEST_F(TranslationTest, MutatedCsvFilesNeverLeaveTheirBuffers) {
  const std::string lines =
      "Hello,\"Hi, there\",Arial,C,B,1.5,2,,\r\nA\\,B,x\\ny\r\nQ,\"q\"F,L,T,3,4,e,cb\r\n"
      "# comment\r\nLong," +
      std::string(200, 'z') + "\r\n";
  // The same mutator runs on through both seeds, so the UTF-16 rounds continue its sequence and do
  // not repeat the one used for the 8-bit text.
  testenv::Mutator mutate(24);
  for (const std::string& seed : {lines, Utf16(lines)}) {
    for (int i = 0; i < 400; i++) {
      ASSERT_GE(localizationReloadTexts(), 0);
      const std::string bytes = mutate(seed);
      const int stored = Parse(bytes);
      // A mutation may add or destroy records, so no exact count can be expected, just that the
      // parse does not report an error.
      ASSERT_GE(stored, 0);
      const char** keys = nullptr;
      const int n = localizationListKeys(&keys, 0);
      ASSERT_GE(n, 0);
      for (int k = 0; k < n; k++) ExpectTerminated(Get(keys[k]));
      // The caller owns the key array. It stays in use until every record is checked, and a null
      // left by an empty list is fine for free.
      free(keys);
    }
  }
}

// ---- Files -----------------------------------------------------------------------------------

TEST_F(TranslationTest, TheFilesOfTheLanguageAndTheLastReadWins) {
  // "Same" stands in two files, one 8-bit and one UTF-16, to show which wins; "OnlyA" stands in
  // one and must survive the second file.
  WriteTranslation("english", "a.csv", "Same,from a\nOnlyA,a\n");
  WriteTranslation("english", "b.csv", Utf16("Same,from b\n"));
  WriteTranslation("english", ".hidden.csv", "Hidden,h\n");
  WriteTranslation("english", "notes.txt", "Notes,n\n");
  WriteTranslation("english", "broken.xml", "this is no record");
  WriteTranslation("english", "en_US/local.csv", "Local,l\n");
  WriteTranslation("spanish", "other.csv", "Other,o\n");
  // SetUp initialised the module before these files existed, so it is reset and initialised again
  // with them in place.
  localizationReset();
  ASSERT_EQ(0, localizationInit(0));
  // texts.csv, keyboard.csv, game.csv, BootTitle.xml, a.csv, b.csv, .hidden.csv, notes.txt and
  // local.csv load; broken.xml does not count.
  EXPECT_EQ(9, localizationLoadTexts());
  EXPECT_STREQ(L"from b", Get("Same").text);
  EXPECT_STREQ(L"l", Get("Local").text);
  // .hidden.csv and notes.txt are among the nine files counted, but none of their keys arrive. The
  // count therefore says nothing about whether a file gave records.
  EXPECT_EQ(0, localizationHasText("Hidden"));
  EXPECT_EQ(0, localizationHasText("Notes"));
  EXPECT_EQ(0, localizationHasText("Other"));
  EXPECT_EQ(1, localizationHasText("BootTitle"));

  // Texts added by hand go with a refresh; a reload starts from nothing.
  TextParams mine = Get("OnlyA");
  strcpy(mine.key, "Mine");
  ASSERT_EQ(0, localizationAddText(&mine));
  // 1 means removed, 0 that there was no such key, -1 a null key.
  EXPECT_EQ(1, localizationRemoveText("OnlyA"));
  EXPECT_EQ(0, localizationRemoveText("OnlyA"));
  EXPECT_EQ(-1, localizationRemoveText(nullptr));
  // The nine files are read again, which drops "Mine" and brings back "OnlyA", removed just above.
  EXPECT_EQ(9, localizationRefreshTexts());
  EXPECT_EQ(0, localizationHasText("Mine"));
  EXPECT_EQ(1, localizationHasText("OnlyA"));
}

TEST_F(TranslationTest, LoadingALanguageReadsItsOwnFiles) {
  ASSERT_EQ(0, localizationInitLanguages());
  // The English text is there straight after localizationInitLanguages, before any language is
  // loaded by name.
  EXPECT_STREQ(L"Never", Get("DiagNever").text);
  EXPECT_EQ(0, localizationLoadLanguage("spanish"));
  EXPECT_STREQ("spanish", localizationGetLanguageName());
  EXPECT_STREQ(L"Nunca", Get("DiagNever").text);
  // Without the category the walk fails and the language stays.
  FileAccess_Reset();
  EXPECT_EQ(-1, localizationLoadLanguage("english"));
  EXPECT_STREQ("spanish", localizationGetLanguageName());
}

TEST_F(TranslationTest, TheSmallMenuTreeIsNamedAndExplainedInBothLanguages) {
  ASSERT_EQ(0, localizationInitLanguages());
  for (const char* language : {"english", "spanish"}) {
    ASSERT_EQ(0, localizationLoadLanguage(language));
    for (const char* menu : {"DemoMenu", "DemoMenuSound", "DemoMenuDisplay", "DemoMenuBack"}) {
      for (const char* suffix : {"_NAME", "_HELP"}) {
        const std::string key = std::string(menu) + suffix;
        // Asks for presence, since fetching a missing key succeeds too.
        EXPECT_EQ(1, localizationHasText(key.c_str())) << language << " " << key;
      }
    }
  }
  // Relies on the loop's order: Spanish was loaded last and is still the current language.
  EXPECT_STREQ(L"Volver", Get("DemoMenuBack_NAME").text);
}

// A text without a font draws nothing with the bitmap fonts of these languages, and a scale of 0
// draws it at no size: every text of the operator pages names one of the bitmap fonts the
// permanent pack bakes (its "font" lines) and a scale.
TEST_F(TranslationTest, OperatorPageTextsHaveAFontAndAScaleInBothLanguages) {
  std::set<std::string> fonts;
  std::istringstream perm(testenv::ReadFile(testenv::SourceDataDir() + "/src/packs/perm.txt"));
  for (std::string line; std::getline(perm, line);) {
    std::istringstream words(line);
    std::string what, name;
    // Lines with fewer than two words fail the extraction and are skipped.
    if (words >> what >> name && what == "font") fonts.insert(name);
  }
  EXPECT_EQ(1u, fonts.count("dejavu24"));
  ASSERT_EQ(0, localizationInitLanguages());
  for (const char* language : {"english", "spanish"}) {
    ASSERT_EQ(0, localizationLoadLanguage(language));
    // The source file supplies just the list of keys; the values checked come from the loaded
    // language.
    std::istringstream source(testenv::ReadFile(testenv::SourceDataDir() + "/src/translation/" +
                                                language + "/texts.csv"));
    int checked = 0;
    for (std::string line; std::getline(source, line);) {
      const std::string key = line.substr(0, line.find(','));
      if (key.compare(0, 4, "Diag") != 0 && key.compare(0, 4, "DIAG") != 0) continue;
      const TextParams r = Get(key.c_str());
      EXPECT_EQ(1u, fonts.count(r.fontName)) << language << " " << key << " " << r.fontName;
      // A key that did not load comes back with scale 0 and so fails here as well.
      EXPECT_GT(r.scaleX, 0.0f) << language << " " << key;
      EXPECT_GT(r.scaleY, 0.0f) << language << " " << key;
      checked++;
    }
    // Keeps the test from passing on an unreadable file or renamed keys, where the loop would
    // check nothing.
    EXPECT_GT(checked, 100) << language;
  }
}

TEST_F(TranslationTest, LookUpsCopiesAndKeys) {
  TextParams r;
  EXPECT_EQ(-1, localizationGetText(nullptr, &r));
  EXPECT_EQ(0, localizationGetText("NoSuchKey", &r));
  EXPECT_STREQ("NoSuchKey", r.key);
  EXPECT_STREQ(L"", r.text);
  EXPECT_FLOAT_EQ(0.0f, r.scaleX);
  ASSERT_EQ(2, Parse("Src,source text,Arial\nFill,filled\n"));
  EXPECT_EQ(0, localizationCopyText("Src", "Copy"));
  // A copy does not overwrite: "Copy" exists since the line before.
  EXPECT_EQ(-1, localizationCopyText("Src", "Copy"));
  EXPECT_EQ(-1, localizationCopyText("Missing", "Other"));
  // The new record takes its text from "Fill" and the rest, such as the font Arial, from "Src".
  EXPECT_EQ(0, localizationCopyTextFilled("Src", "Fill", "Filled"));
  EXPECT_STREQ(L"filled", Get("Filled").text);
  EXPECT_STREQ("Arial", Get("Filled").fontName);
  // A long text is cut to the buffer and terminated.
  wchar_t small[4] = {L'x', L'x', L'x', L'x'};
  localizationGetString("Src", small, 4);
  // Four places hold three characters and the terminator. The x filling would show if the last
  // place were left unwritten.
  EXPECT_STREQ(L"sou", small);
  const char** keys = nullptr;
  EXPECT_EQ(-1, localizationListKeys(nullptr, 0));
  // At least four keys are stored by now, so the 2 is the limit given, not the number of keys.
  EXPECT_EQ(2, localizationListKeys(&keys, 2));
  free(keys);
}

// Texts are stored at their own lengths: a record with every field full comes back whole, and so
// does its copy under another key.
TEST_F(TranslationTest, AFullRecordComesBackWhole) {
  TextParams in;
  // Fills the texts to their last byte, leaving them without terminators, so adding the record
  // must cut each one at its field's size.
  memset(&in, 'j', sizeof in);
  // Each position gets a different, non-zero character, so a shifted or dropped one shows in the
  // comparison.
  for (int i = 0; i < TEXT_CHARS; i++) in.text[i] = static_cast<wchar_t>(0x4E00 + i);
  in.hAlign = 'R';
  in.vAlign = 'B';
  in.scaleX = 1.5f;
  in.scaleY = 0.25f;
  ASSERT_EQ(0, localizationAddText(&in));
  const std::string key(TEXT_KEY - 1, 'j');
  for (const char* name : {key.c_str(), "Copy"}) {
    SCOPED_TRACE(name);
    // The copy is made in the second round, after the original was checked.
    if (strcmp(name, "Copy") == 0) {
      ASSERT_EQ(0, localizationCopyText(key.c_str(), "Copy"));
    }
    const TextParams out = Get(name);
    EXPECT_STREQ(name, out.key);
    // The last character gives way to the terminator, so one fewer than TEXT_CHARS is compared.
    EXPECT_EQ(0, wmemcmp(in.text, out.text, TEXT_CHARS - 1));
    EXPECT_EQ(0, out.text[TEXT_CHARS - 1]);
    EXPECT_EQ(std::string(TEXT_FONT - 1, 'j'), out.fontName);
    EXPECT_EQ(std::string(TEXT_EXTRA - 1, 'j'), out.extra);
    EXPECT_EQ(std::string(TEXT_CALLBACK_NAME - 1, 'j'), out.callbackName);
    EXPECT_EQ('R', out.hAlign);
    EXPECT_EQ('B', out.vAlign);
    EXPECT_FLOAT_EQ(1.5f, out.scaleX);
    EXPECT_FLOAT_EQ(0.25f, out.scaleY);
  }
}

// ---- Callbacks ---------------------------------------------------------------------------------

static int KeyEcho(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  // The text is passed as an argument, not as the format, so percent signs in it are not
  // interpreted.
  swprintf(out, static_cast<size_t>(size), L"%ls|%s", format, record->key);
  return 0;
}

// Fills the whole output without a terminator.
static int Flood(const wchar_t*, wchar_t* out, int size, TextParams*) {
  wmemset(out, L'f', static_cast<size_t>(size));
  return 0;
}

TEST_F(TranslationTest, CallbacksByNameAndByKey) {
  // Records may name callbacks that are not installed yet; the name is resolved when the text is
  // produced, not at the parse.
  ASSERT_EQ(3, Parse("Named,fmt,,,,,,,Echo\nUnknown,text,,,,,,,NotInstalled\nBig,x,,,,,,,Flood\n"));
  EXPECT_EQ(-1, localizationInstallCallback(nullptr, KeyEcho));
  EXPECT_EQ(-1, localizationInstallCallback("Echo", nullptr));
  ASSERT_EQ(0, localizationInstallCallback("Echo", KeyEcho));
  ASSERT_EQ(0, localizationInstallCallback("Flood", Flood));
  wchar_t text[TEXT_CHARS];
  localizationGetString("Named", text, TEXT_CHARS);
  EXPECT_STREQ(L"fmt|Named", text);
  // A key bound directly needs no translation entry.
  ASSERT_EQ(0, localizationSetCallback("Direct", KeyEcho));
  // "Direct" has no stored text, so the callback receives an empty format and nothing stands
  // before the bar.
  localizationGetString("Direct", text, TEXT_CHARS);
  EXPECT_STREQ(L"|Direct", text);
  // An output that fills the buffer is cut and terminated.
  TextParams big = Get("Big");
  localizationApplyCallback(&big);
  EXPECT_EQ(static_cast<size_t>(TEXT_CHARS - 1), wcslen(big.text));
  // A name that is not installed: one message however often, and no text.
  const std::string message =
      "ERROR: localizationSetCallbackByString():  Could not locate text callback "
      "'NotInstalled'. Did you forget to install this callback?\n";
  for (int i = 0; i < 100; i++) {
    // Applying the callback empties the text of the record it is given, so each round starts from
    // a fresh copy. The stored text stays whole, as the last check shows.
    TextParams r = Get("Unknown");
    EXPECT_EQ(0, localizationApplyCallback(&r));
    EXPECT_STREQ(L"", r.text);
  }
  EXPECT_EQ(1, LogCount(message));
  // Another key with the same unknown name fails too, but adds no second message.
  EXPECT_EQ(-1, localizationSetCallbackByString("Other", "NotInstalled"));
  EXPECT_EQ(1, LogCount(message));
  // Installed later, the name resolves.
  ASSERT_EQ(0, localizationInstallCallback("NotInstalled", KeyEcho));
  localizationGetString("Unknown", text, TEXT_CHARS);
  EXPECT_STREQ(L"text|Unknown", text);
}

}  // namespace
