// The profanity filter: the entry forms and both tests over small lists, the list file as the
// file layer finds it (with and without its byte-order mark), malformed lists, and the data
// set's own list.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fileaccess_roots.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"
#include "ui/profanity.h"

namespace {

// UTF-16 units of 8-bit text, little-endian unless swapped, after the given mark bytes.
std::string Units(const std::string& text, const std::string& mark = "\xFF\xFE",
                  bool bigEndian = false) {
  std::string out = mark;
  for (unsigned char c : text) {
    out += bigEndian ? '\0' : static_cast<char>(c);
    out += bigEndian ? static_cast<char>(c) : '\0';
  }
  return out;
}

void Load(const std::string& lines) {
  const std::string bytes = Units(lines);
  ASSERT_GE(ProfanityLoadText(bytes.data(), static_cast<int>(bytes.size())), 0);
}

class ProfanityTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::TruncateGameLog(); }
  void TearDown() override { ProfanityClear(); }
};

TEST_F(ProfanityTest, EntryFormsAgainstBothTests) {
  struct Case {
    const char* entry;
    const wchar_t* text;
    int letters, lookalike, check;
  };
  const Case cases[] = {
      {"*BAD*", L"xbadx", 1, 1, 1},
      {"*BAD*", L"b a d", 1, 1, 1},
      {"*BAD*", L"8AD", 0, 0, 0},  // 8 looks like no letter
      {"*BAD*", L"B4D", 0, 0, 0},
      {"*BAD*", L"B-A-D", 1, 0, 1},  // only the letters test drops the dashes
      {"B4D*", L"B4D", 0, 1, 1},     // the letters test never sees the digit
      {"B4D*", L"B4DGUY", 0, 1, 1},
      {"B4D*", L"BAD", 0, 0, 0},
      {"*ASS", L"CLASS", 1, 1, 1},
      {"*ASS", L"ASSET", 0, 0, 0},
      {"ASS*", L"ASSET", 1, 1, 1},
      {"ASS*", L"CLASS", 0, 0, 0},
      {"Ass", L"aSs", 1, 1, 1},
      {"Ass", L"ASSET", 0, 0, 0},
      {"Ass", L"A55", 0, 1, 1},      // 5 reads as S
      {"*ABC", L"ABCABC", 1, 1, 1},  // the end counts although the word came earlier
      {"*SHIT*", L"5H1T", 0, 1, 1},
      {"*SHIT*", L"sh it head", 1, 1, 1},
      {"*FOOT*", L"f007", 0, 1, 1},
      {"*BAD*", L"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Load(std::string(c.entry) + "\n");
    SCOPED_TRACE(std::string(c.entry));
    EXPECT_EQ(c.letters, ProfanityMatchLetters(c.text));
    EXPECT_EQ(c.lookalike, ProfanityMatchLookalike(c.text));
    EXPECT_EQ(c.check, ProfanityCheck(c.text));
  }
  EXPECT_EQ(0, ProfanityCheck(nullptr));
  EXPECT_EQ(0, ProfanityMatch(nullptr));
}

TEST_F(ProfanityTest, LinesCommentsAndLimits) {
  // A comment adds nothing; leading blanks are dropped, trailing ones kept; CR LF line ends.
  Load("#BAD\r\n  \tGOOD*\r\n\r\n*TRAIL \n");
  EXPECT_EQ(2, ProfanityCount());
  EXPECT_EQ(0, ProfanityCheck(L"BAD"));
  EXPECT_EQ(1, ProfanityMatch(L"GOODNESS"));
  EXPECT_EQ(1, ProfanityMatch(L"A TRAIL "));
  EXPECT_EQ(0, ProfanityMatch(L"A TRAIL"));
  // Stars alone hold no word; an entry is cut at 66 characters, a line at 511.
  const std::string word70(70, 'W');
  Load("*\n**\n***\n" + word70 + "\n" + std::string(600, ' ') + "LATE\n");
  EXPECT_EQ(1, ProfanityCount());
  EXPECT_EQ(1, ProfanityMatch(std::wstring(66, L'W').c_str()));
  EXPECT_EQ(0, ProfanityMatch(std::wstring(70, L'W').c_str()));
  EXPECT_EQ(0, ProfanityMatch(L"LATE"));
  // A text longer than a line is read up to its limit.
  Load("*BAD*\n");
  EXPECT_EQ(1, ProfanityCheck((std::wstring(400, L'x') + L"bad").c_str()));
  EXPECT_EQ(0, ProfanityCheck((std::wstring(600, L'x') + L"bad").c_str()));
}

TEST_F(ProfanityTest, MalformedListsKeepEveryUnit) {
  struct Case {
    const char* name;
    std::string bytes;
    int count;
    const wchar_t* refused;  // null: nothing refused
  };
  const Case cases[] = {
      {"no mark", Units("BAD\n", ""), 1, L"BAD"},
      {"no mark, no final line feed", Units("BAD", ""), 1, L"BAD"},
      {"marked, no final line feed", Units("BAD"), 1, L"BAD"},
      {"byte-swapped mark", Units("BAD\nEVIL*", "\xFE\xFF", true), 2, L"EVILDOER"},
      {"odd length", Units("BAD\n") + "X", 1, L"BAD"},
      {"empty file", "", 0, nullptr},
      {"mark only", "\xFF\xFE", 0, nullptr},
      {"stars only", Units("*\n**\n*"), 0, nullptr},
      {"unpaired surrogate", Units("BAD\n") + std::string("\x00\xD8", 2), -2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count, ProfanityLoadText(c.bytes.data(), static_cast<int>(c.bytes.size())));
    if (c.refused) {
      EXPECT_EQ(1, ProfanityCheck(c.refused));
    }
    EXPECT_EQ(0, ProfanityCheck(L"BA"));
  }
  EXPECT_EQ(0, ProfanityCount());  // a failed conversion leaves the list empty
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("ERROR: Couldn't convert profanity file!\n"));
  // Seeded damage: no crash, and whatever loads stays within the entry limit.
  testenv::Mutator mutate(35);
  const std::string good = Units("#list\n*BAD*\nB4D*\n*ASS\nASS*\nAss\n");
  for (int i = 0; i < 300; i++) {
    const std::string bad = mutate(good);
    const int n = ProfanityLoadText(bad.data(), static_cast<int>(bad.size()));
    EXPECT_GE(n, -2);
    ProfanityCheck(L"xbadx b4dguy");
  }
}

TEST_F(ProfanityTest, ListFileOfTheDataCategory) {
  testenv::DataRoots roots;
  const std::string path = roots.data("prod/conf/profanity.txt");
  // Without its mark and its final line feed the list still holds the whole word.
  testenv::WriteFile(path, Units("BAD", ""));
  EXPECT_EQ(0, Profanity_Init());
  EXPECT_EQ(1, ProfanityCheck(L"BAD"));
  EXPECT_EQ(0, ProfanityCheck(L"BA"));
  // A missing file empties the list, logs and lets every name pass.
  testenv::RemoveTree(path);
  EXPECT_EQ(-1, ProfanityLoad());
  EXPECT_EQ(0, Profanity_Init());
  EXPECT_EQ(0, ProfanityCheck(L"BAD"));
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("ERROR: Couldn't open profanity file!\n"));
  // The data set's list, written in the file's own form.
  testenv::WriteFile(path,
                     testenv::ReadFile(testenv::SourceDataDir() + "/prod/conf/profanity.txt"));
  ASSERT_GT(ProfanityLoad(), 10);
  for (const wchar_t* name : {L"5H1THEAD", L"b i t c h", L"CLASS", L"ASSET", L"ass", L"B4STARDS"}) {
    EXPECT_EQ(1, ProfanityCheck(name)) << static_cast<const void*>(name);
  }
  for (const wchar_t* name : {L"ANNA", L"MOLLY", L"CASSIE", L"PASSAGE", L"JO"}) {
    EXPECT_EQ(0, ProfanityCheck(name));
  }
}

}  // namespace
