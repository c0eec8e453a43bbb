// The tool that writes the UTF-16 copies of the translation sources: what it writes, the
// sources it refuses, its check mode, and seeded mutations of a valid source.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

// Runs the tool with these arguments (no shell); its exit status.
int RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), UTF16TEXT);
  return testenv::RunProgram(args);
}

std::string Units(std::initializer_list<unsigned> units) {
  std::string s;
  for (unsigned u : units) {
    s.push_back(static_cast<char>(u & 0xFF));
    s.push_back(static_cast<char>(u >> 8));
  }
  return s;
}

class Utf16Text : public ::testing::Test {
 protected:
  std::string Source(const std::string& bytes) {
    testenv::WriteFile(dir_ / "src.csv", bytes);
    return dir_ / "src.csv";
  }
  std::string Target() const { return dir_ / "out.csv"; }
  testenv::TempDir dir_;
};

TEST_F(Utf16Text, WritesUtf16WithItsMark) {
  const struct {
    std::string utf8;
    std::string utf16;
  } kCases[] = {
      {"A,b\r\n", Units({0xFEFF, 'A', ',', 'b', '\r', '\n'})},
      {"\xc3\xb1", Units({0xFEFF, 0xF1})},
      {"\xe2\x80\xa6", Units({0xFEFF, 0x2026})},
      {"\xf0\x9f\x98\x80", Units({0xFEFF, 0xD83D, 0xDE00})},
      {"", Units({0xFEFF})},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(0, RunTool({Source(c.utf8), Target()})) << c.utf8;
    EXPECT_EQ(c.utf16, testenv::ReadFile(Target())) << c.utf8;
    EXPECT_EQ(0, RunTool({"--check", Source(c.utf8), Target()}));
  }
  EXPECT_EQ(1, RunTool({"--check", Source("changed"), Target()}));
}

TEST_F(Utf16Text, RefusesWhatIsNotUtf8) {
  const char* const kCases[] = {
      "a\x80",             // a continuation byte alone
      "a\xc3",             // cut short
      "\xe2\x80",          // cut short
      "\xc0\xaf",          // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xff",              // no such lead byte
      "\xef\xbb\xbf"
      "A",         // a mark of its own
      "\xc3\x28",  // a lead byte without its continuation
  };
  for (const char* bytes : kCases) {
    testenv::WriteFile(Target(), "untouched");
    EXPECT_EQ(2, RunTool({Source(bytes), Target()})) << bytes;
    EXPECT_EQ("untouched", testenv::ReadFile(Target()));
  }
  EXPECT_EQ(2, RunTool({dir_ / "missing.csv", Target()}));
  EXPECT_EQ(2, RunTool({Source("odd")}));
  EXPECT_EQ(2, RunTool({}));
}

TEST_F(Utf16Text, MutatedSourcesAreWrittenWholeOrRefused) {
  const std::string valid =
      "# comentario\r\nBootLoading,Cargando\xe2\x80\xa6\r\nIdioma,Espa\xc3\xb1ol\r\n";
  testenv::Mutator mutate(716);
  for (int i = 0; i < 60; i++) {
    const std::string source = Source(mutate(valid));
    const int rc = RunTool({source, Target()});
    ASSERT_TRUE(rc == 0 || rc == 2) << rc;
    if (rc == 0) {
      const std::string out = testenv::ReadFile(Target());
      ASSERT_EQ(0u, out.size() % 2);
      ASSERT_EQ(Units({0xFEFF}), out.substr(0, 2));
      EXPECT_EQ(0, RunTool({"--check", source, Target()}));
    }
  }
}

}  // namespace
