/*
 * Exercises string helpers that copy, append, search, compare, match and scan, by checking both
 * the returned value and the text left in a local buffer. Copies and appends return a length,
 * searches return a pointer into the input or null, and comparisons return 0 for a match. The
 * append and capacity tests place their output between guard bytes, so that a stray write shows up
 * even when the resulting text looks right. Many calls take an end pointer, where null means the
 * text runs to its terminator.
 */
#include "core/strcopy.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

// A buffer with guard bytes on both sides, to catch writes past the given capacity.
struct Guarded {
  // Sixteen guard bytes, up to 64 bytes of output and at least sixteen more guard bytes: 16 + 64 +
  // 16 = 96. A test that needs a larger capacity has to enlarge this array too, or the trailing
  // guard shrinks.
  char raw[96];
  char* buf = raw + 16;
  Guarded() { memset(raw, '#', sizeof raw); }
  // A member-wise copy would leave buf pointing into the other object's raw, so copying is
  // disabled.
  Guarded(const Guarded&) = delete;
  // Assigning a fresh Guarded refills this one's guards and keeps buf pointing into raw.
  Guarded& operator=(const Guarded&) {
    memset(raw, '#', sizeof raw);
    return *this;
  }
  // For capacity 8 this checks raw[0..15] and raw[24..95]. Bytes inside the capacity are not
  // examined, because the function under test may use all of them.
  bool GuardsIntact(int capacity) const {
    for (int i = 0; i < 16; i++)
      if (raw[i] != '#') return false;
    for (size_t i = 16 + static_cast<size_t>(capacity); i < sizeof raw; i++)
      if (raw[i] != '#') return false;
    return true;
  }
};

TEST(StrCopy, BoundedCopies) {
  char d[16];
  // The capacity includes the terminator, so 4 leaves room for three characters.
  EXPECT_EQ(3, StrCopyN(d, "abcdef", 4));
  EXPECT_STREQ("abc", d);
  // Capacity 0 means no limit here, so the destination must be large enough for the whole source.
  EXPECT_EQ(6, StrCopyN(d, "abcdef", 0));
  EXPECT_STREQ("abcdef", d);
  EXPECT_EQ(0, StrCopyN(d, "abcdef", 1));
  EXPECT_STREQ("", d);
  // A negative capacity is not treated like 0: it yields an empty string.
  EXPECT_EQ(0, StrCopyN(d, "abcdef", -5));
  EXPECT_STREQ("", d);
  strcpy(d, "keep");
  // A null source leaves the destination as it was instead of emptying it, which the "keep" check
  // below confirms.
  EXPECT_EQ(0, StrCopyN(d, nullptr, 8));
  EXPECT_EQ(0, StrCopyN(nullptr, "x", 8));
  EXPECT_STREQ("keep", d);

  const char* name = "name.ext";
  // The range ends at the dot, so four characters are copied and the limit of 64, larger than d
  // itself, never comes into play.
  EXPECT_EQ(4, StrCopyRange(d, name, strchr(name, '.'), 64));
  EXPECT_STREQ("name", d);
  EXPECT_EQ(2, StrCopyRange(d, name, strchr(name, '.'), 3));
  EXPECT_STREQ("na", d);
  EXPECT_EQ(8, StrCopyRange(d, name, nullptr, 16));
  // A range whose end lies before its start counts as empty, and the destination is still
  // terminated.
  EXPECT_EQ(0, StrCopyRange(d, name + 4, name + 2, 16));
  EXPECT_STREQ("", d);
  strcpy(d, "keep");
  // The two range copies differ at capacity 0: StrCopyRange writes nothing, while StrCopyRangeN
  // copies without a limit.
  EXPECT_EQ(0, StrCopyRange(d, name, nullptr, 0));
  EXPECT_STREQ("keep", d);
  EXPECT_EQ(8, StrCopyRangeN(d, name, nullptr, 0));
  EXPECT_STREQ("name.ext", d);
  EXPECT_EQ(3, StrCopyRangeN(d, name, nullptr, 4));
  EXPECT_STREQ("nam", d);
}

TEST(StrCopy, AppendsStayInsideCapacity) {
  char d[16] = "ab";
  // The last argument is the size of the whole buffer, not the room left, and the result is the
  // total length: 2 + 2 + 2 = 6.
  EXPECT_EQ(6, StrAppend2(d, "cd", "ef", 16));
  EXPECT_STREQ("abcdef", d);
  // A null piece is skipped. Six characters are already present and 8 bytes hold seven, so just
  // the "g" of the second piece fits.
  EXPECT_EQ(7, StrAppend2(d, nullptr, "ghijk", 8));
  EXPECT_STREQ("abcdefg", d);

  const char* a = "one,two";
  const char* b = "three;four";
  strcpy(d, "");
  // Each piece is a start and end pair, giving "one" and "three": 3 + 5 = 8 characters.
  EXPECT_EQ(8, StrAppendRanges(d, a, a + 3, b, strchr(b, ';'), 16));
  EXPECT_STREQ("onethree", d);

  // An unterminated buffer is cut to its capacity and terminated, never read beyond.
  Guarded g;
  // The eight bytes hold no terminator and neither do the guards after them, so a length scan that
  // ignored the capacity would run on through raw.
  memset(g.buf, 'x', 8);
  EXPECT_EQ(7, StrAppend2(g.buf, "more", nullptr, 8));
  EXPECT_EQ(std::string(7, 'x'), g.buf);
  EXPECT_TRUE(g.GuardsIntact(8));
}

TEST(StrCopy, CopiesNeverWritePastCapacity) {
  // Longer than the largest capacity below, so every call has to truncate.
  const std::string longText(200, 'z');
  for (int capacity : {1, 2, 7, 31, 64}) {
    Guarded g;
    StrCopyN(g.buf, longText.c_str(), capacity);
    EXPECT_TRUE(g.GuardsIntact(capacity)) << "StrCopyN " << capacity;
    // Fresh guards before the next call tie a failure to a single function.
    g = Guarded();
    StrCopyRange(g.buf, longText.c_str(), nullptr, capacity);
    EXPECT_TRUE(g.GuardsIntact(capacity)) << "StrCopyRange " << capacity;
    g = Guarded();
    StrCopyRangeN(g.buf, longText.c_str(), nullptr, capacity);
    EXPECT_TRUE(g.GuardsIntact(capacity)) << "StrCopyRangeN " << capacity;
    g = Guarded();
    // Appending starts at the existing terminator, and the '#' fill has none, so an empty string
    // is set up first.
    g.buf[0] = '\0';
    StrAppend2(g.buf, longText.c_str(), longText.c_str(), capacity);
    EXPECT_TRUE(g.GuardsIntact(capacity)) << "StrAppend2 " << capacity;
    EXPECT_EQ(static_cast<size_t>(capacity - 1), strlen(g.buf));
  }
}

TEST(StrCopy, Searching) {
  const char* t = "a.b.c";
  EXPECT_EQ(t + 1, StrFindCharIn(t, nullptr, '.'));
  // The end is exclusive: the dot at t + 1 lies just outside the range.
  EXPECT_EQ(nullptr, StrFindCharIn(t, t + 1, '.'));
  // Unlike strchr, a search for the terminator finds nothing.
  EXPECT_EQ(nullptr, StrFindCharIn(t, nullptr, '\0'));
  EXPECT_EQ(nullptr, StrFindCharIn("", nullptr, 'a'));
  EXPECT_EQ(t + 3, StrFindLastCharIn(t, nullptr, '.'));
  EXPECT_EQ(t + 1, StrFindLastCharIn(t, t + 3, '.'));
  EXPECT_EQ(nullptr, StrFindLastCharIn(t, t + 1, '.'));
  // An end beyond the terminator does not make the search read past it.
  char small[4] = {'x', '\0', '.', '.'};
  EXPECT_EQ(nullptr, StrFindLastCharIn(small, small + 4, '.'));

  EXPECT_EQ(t + 1, StrFindAnyOf(t, ".,"));
  EXPECT_EQ(nullptr, StrFindAnyOf(t, ";"));
  // Skips leading characters that belong to the set: 'a' and '.' are passed and 'b' at t + 2 stops
  // it.
  EXPECT_EQ(t + 2, StrSpanSet(t, "a."));
  EXPECT_EQ(t, StrSpanSet(t, ""));
  EXPECT_EQ(nullptr, StrSpanSet(static_cast<const char*>(nullptr), "a"));

  const char* s = " \t\r\nword rest";
  EXPECT_EQ(s + 4, StrSkipBlanks(s));
  EXPECT_EQ(s + 8, StrFindBlank(s + 4));
  EXPECT_EQ(nullptr, StrFindBlank("none"));
  EXPECT_EQ(StrLength(s), StrEnd(s) - s);
  EXPECT_EQ(0, StrLength(nullptr));

  const char* mesh = "MeshType(3)";
  // The text to look for comes first, the reverse of strstr.
  EXPECT_EQ(mesh + 4, StrCaseFind("type", mesh));
  EXPECT_EQ(mesh, StrCaseFind("", mesh));
  EXPECT_EQ(nullptr, StrCaseFind("types", mesh));
  EXPECT_EQ(nullptr, StrCaseFind("a", ""));

  const char* field = "  key := value";
  // Both ':' and '=' are separators here, so the field begins after them and the blank. With ":"
  // alone, the '=' becomes part of the field.
  EXPECT_STREQ("value", StrNextField(field, ":="));
  EXPECT_STREQ("= value", StrNextField(field, ":"));
  EXPECT_EQ(nullptr, StrNextField("   ", ":"));
  EXPECT_EQ(nullptr, StrNextField("key value", ":"));
}

TEST(StrCopy, Comparing) {
  EXPECT_EQ(1, StrCaseCompare(nullptr, "x"));
  EXPECT_EQ(0, StrCaseCompare("Name", "nAME"));
  EXPECT_LT(StrCaseCompare("abc", "abd"), 0);

  const char* a = "Alpha.beta";
  const char* b = "ALPHA";
  EXPECT_EQ(0, StrCaseCompareRange(a, a + 5, b, b + 5, 99));
  // The first range now includes the '.', so it is one character longer than "ALPHA" and no longer
  // equal.
  EXPECT_EQ(1, StrCaseCompareRange(a, a + 6, b, b + 5, 99));
  EXPECT_EQ(0, StrCaseCompareRange(a, nullptr, b, nullptr, 3));
  // Six characters reach past the end of "ALPHA", where the other text still has a '.'. A limit of
  // 3 stops before any difference.
  EXPECT_EQ(1, StrCaseCompareRange(a, nullptr, b, nullptr, 6));
  EXPECT_EQ(0, StrCaseCompareRange(a, a + 5, b, nullptr, 10));
  EXPECT_EQ(1, StrCaseCompareRange(nullptr, nullptr, b, nullptr, 1));

  // Here 0 means a match: '?' stands for one character, case is ignored, and text left over after
  // the pattern is accepted.
  EXPECT_EQ(0, StrMatchPattern("te?t", "TEXTURE"));
  EXPECT_EQ(1, StrMatchPattern("texture", "tex"));
  EXPECT_EQ(0, StrMatchPattern("", "anything"));
  EXPECT_EQ(1, StrMatchPattern("a", nullptr));

  // The null entry ends the table. Index 0 is also the result for a word that is not found, so the
  // first entry cannot be told apart from a miss.
  const char* const table[] = {"none", "alpha", "beta", nullptr};
  EXPECT_EQ(2, StrTableIndex(table, "BETA", nullptr));
  EXPECT_EQ(0, StrTableIndex(table, "gamma", nullptr));
  const char* word = "alpha,beta";
  EXPECT_EQ(1, StrTableIndex(table, word, word + 5));
  EXPECT_EQ(0, StrTableIndex(table, nullptr, nullptr));
}

TEST(StrCopy, WildcardMatch) {
  // '#' takes a whole run of digits and needs at least one, so "#5" fails on "125": the run
  // swallows the 5. '*' accepts any rest, even an empty one, and '?' needs exactly one character.
  struct Case {
    const char* pattern;
    const char* text;
    int result;
  } cases[] = {
      {"lamp#", "lamp12", 0}, {"lamp#", "lamp", 1},      {"lamp#x", "lamp12x", 0},
      {"lamp*", "lamp", 0},   {"lamp*", "lampshade", 0}, {"#5", "125", 1},
      {"obj#", "OBJ7", 0},    {"ab?d", "abXd", 0},       {"ab?d", "abd", 1},
      {"abc", "abcd", 1},     {"abcd", "abc", 1},        {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, StrMatchWildcard(c.pattern, nullptr, c.text, nullptr))
        << c.pattern << " vs " << c.text;
  }
  // End pointers: a pattern that reaches its end matches when the text has also reached its
  // end, or when the text has no end pointer at all.
  const char* pat = "lamp#-extra";
  const char* text = "lamp12-more";
  EXPECT_EQ(0, StrMatchWildcard(pat, pat + 5, text, text + 6));
  // The range now ends after the '-', which "lamp#" leaves unmatched.
  EXPECT_EQ(1, StrMatchWildcard(pat, pat + 5, text, text + 7));
  EXPECT_EQ(0, StrMatchWildcard(pat, pat + 5, text, nullptr));
  // The text runs out after "lamp12" while the pattern still expects "-extra".
  EXPECT_EQ(1, StrMatchWildcard(pat, nullptr, text, text + 6));
}

TEST(StrCopy, ScanningEscapesAndQuotes) {
  // The backslash protects the space at index 3, so the token runs on to the plain space at index
  // 5.
  const char tok[] = "ab\\ c d";
  EXPECT_EQ(tok + 5, StrSkipToken(tok, 0));
  const char quoted[] = "\"a b\";x";
  EXPECT_EQ(quoted + 5, StrSkipToken(quoted, 0));
  // The escaped comma at index 2 is passed and the bare one at index 4 stops the scan.
  const char stop[] = "a\\,b,c";
  EXPECT_EQ(stop + 4, StrSkipToken(stop, ','));
  // A backslash right before the terminator, or an unclosed quote, stops at the terminator.
  const char trailing[] = "abc\\";
  EXPECT_EQ(trailing + 4, StrSkipToken(trailing, 0));
  EXPECT_EQ(trailing + 4, StrSkipToQuote(trailing));
  EXPECT_EQ(trailing + 4, StrSkipName(trailing, 0, nullptr));
  const char open[] = "x\"never closed\\";
  EXPECT_EQ(open + strlen(open), StrSkipToken(open, 0));
  const char q[] = "ab\\\"c\"d";
  EXPECT_EQ(q + 5, StrSkipToQuote(q));
  EXPECT_EQ(nullptr, StrSkipToQuote(static_cast<const char*>(nullptr)));

  const char name[] = "Obj_1.x?(arg)";
  EXPECT_EQ(name + 8, StrSkipName(name, 0, nullptr));
  // A plain set lists characters that end the name. With a leading '+', as in the next check, it
  // lists the ones allowed, so '_' stops the scan because it is absent.
  EXPECT_EQ(name + 3, StrSkipName(name, 0, "_"));
  EXPECT_EQ(name + 3, StrSkipName(name, 0, "+Objabc"));
  // The space inside the quotes does not end the name; the one at index 7 does.
  const char withQuote[] = "a\"b c\"d e";
  EXPECT_EQ(withQuote + 7, StrSkipName(withQuote, 0, nullptr));
}

}  // namespace
