/*
 * Covers general text utilities in narrow and wide versions: trimming, tokenizing, key and value
 * lookup, splitting into a list, paths, replacing, number lists and UTF-16 conversion. The token
 * and word readers return the position at which to continue, so a caller feeds each result into
 * the next call, and that position moves past the whole token even when the output was cut.
 * Failures mostly appear as negative codes, though some readers return 0. Lists must be
 * initialized and cleared by the caller, and converted text that the function allocated must be
 * freed.
 */
#include "core/strutil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/list.h"

namespace {

TEST(StrUtil, SpacesAndTrim) {
  EXPECT_EQ(1, StrIsSpace('\t'));
  // Vertical tab does not count as a space here, although the C library's isspace accepts it.
  EXPECT_EQ(0, StrIsSpace('\v'));
  // Only the low byte of the argument matters.
  EXPECT_EQ(1, StrIsSpace(0x100 + ' '));
  EXPECT_EQ(1, WCharIsSpace(L'\r'));
  EXPECT_EQ(3, StrSkipSpace(" \t\nx"));
  EXPECT_EQ(0, StrSkipSpace(nullptr));
  EXPECT_EQ(4, StrSkipNonSpace("word rest"));
  EXPECT_EQ(2, WStrSkipSpace(L"  x"));
  EXPECT_EQ(1, WStrSkipNonSpace(L"x y"));

  char line[] = "value\r\nmore\n";
  // Each CR and LF becomes a terminator in place, not just the first. The text after the break
  // therefore survives as a separate string at offset 7.
  StrStripCrLf(line);
  EXPECT_STREQ("value", line);
  EXPECT_STREQ("more", line + 7);
  EXPECT_EQ('\0', line[11]);

  char t[] = "  inner text \t";
  // The text is moved to the front of the buffer, and the result points at its new terminator, ten
  // characters in.
  char* end = StrTrim(t);
  EXPECT_STREQ("inner text", t);
  EXPECT_EQ(t + 10, end);
  char blanks[] = " \t ";
  StrTrim(blanks);
  EXPECT_STREQ("", blanks);
  EXPECT_EQ(nullptr, StrTrim(nullptr));
}

TEST(StrUtil, ReadTokens) {
  std::string text(1500, 'a');
  text += "\nlast";
  char buf[1024];
  // The token is cut to 1023 characters, but the position still passes all 1500 and the newline,
  // giving 1501. Reading on from there yields the next token and not the cut remainder.
  int next = StrReadToken(text.c_str(), 0, static_cast<int>(text.size()), buf, sizeof buf, '\n');
  EXPECT_EQ(1501, next);
  EXPECT_EQ(1023u, strlen(buf));
  next = StrReadToken(text.c_str(), next, static_cast<int>(text.size()), buf, sizeof buf, '\n');
  // The last token has no delimiter after it, so the position is the end itself.
  EXPECT_EQ(static_cast<int>(text.size()), next);
  EXPECT_STREQ("last", buf);
  EXPECT_EQ(0, StrReadToken(nullptr, 0, 5, buf, 8, ','));
  EXPECT_EQ(0, StrReadToken("a,b", 0, 0, buf, 8, ','));
  EXPECT_EQ(0, StrReadToken("a,b", 0, 3, buf, 0, ','));

  wchar_t wbuf[8];
  EXPECT_EQ(3, WStrReadToken(L"ab;cd", 0, 5, wbuf, 8, L';'));
  EXPECT_STREQ(L"ab", wbuf);

  const char* csv = "\"a,b\",'c,d',e";
  int end = static_cast<int>(strlen(csv));
  // The last two arguments turn on double and single quotes. The comma at index 2 is inside double
  // quotes, so the token ends at index 5 and reading resumes at 6. The quotes stay in the output.
  EXPECT_EQ(6, StrReadTokenQuoted(csv, 0, end, buf, sizeof buf, ',', 1, 0));
  EXPECT_STREQ("\"a,b\"", buf);
  // With single quotes off, the comma inside 'c,d' splits the token.
  EXPECT_EQ(9, StrReadTokenQuoted(csv, 6, end, buf, sizeof buf, ',', 1, 0));
  EXPECT_STREQ("'c", buf);
  EXPECT_EQ(12, StrReadTokenQuoted(csv, 6, end, buf, sizeof buf, ',', 1, 1));
  EXPECT_STREQ("'c,d'", buf);
  EXPECT_EQ(3, StrReadTokenQuoted(csv, 0, end, buf, sizeof buf, ',', 0, 0));
  EXPECT_EQ(end, StrReadTokenQuoted(csv, 12, end, buf, 2, ',', 1, 1));
  EXPECT_STREQ("e", buf);

  const char* words = "alpha  beta\tgamma";
  // The word is cut to three characters, yet the position moves past all of "alpha" and both
  // spaces.
  EXPECT_EQ(7, StrReadWord(words, 0, 17, buf, 4));
  EXPECT_STREQ("alp", buf);
  EXPECT_EQ(12, StrReadWord(words, 7, 17, buf, sizeof buf));
  EXPECT_STREQ("beta", buf);
  EXPECT_EQ(-1, StrReadWord(nullptr, 0, 1, buf, 4));

  int last = 0;
  EXPECT_EQ(0, StrWordEnd("one two", 0, &last));
  EXPECT_EQ(2, last);
  EXPECT_EQ(0, StrWordEnd("one two", 4, &last));
  // For a word followed by a space the stored index is its last character, 2 for "one". For a word
  // that ends the text it is the index of the terminator, 7 here.
  EXPECT_EQ(7, last);
  EXPECT_EQ(-1, StrWordEnd("one", 3, &last));
  EXPECT_EQ(-1, StrWordEnd("one", 0, nullptr));

  // The index counts from the start of the text, not from the starting position.
  EXPECT_EQ(3, StrFindCharFrom("a=b=c", 2, 5, '='));
  EXPECT_EQ(-1, StrFindCharFrom("a=b=c", 4, 5, '='));
  EXPECT_EQ(-1, StrFindCharFrom("a=b", 2, 1, '='));
}

TEST(StrUtil, LineValuesAndKeyValues) {
  const char shader[] = "Name: water\r\nDescr:\t  waves\nVertShader: w.vert\n";
  int len = static_cast<int>(strlen(shader));
  char out[32];
  // The result is the offset of the following line: "Name: water" and its CR LF take 13 bytes. A
  // final argument of 1 skips blanks before the value, while 0 keeps them.
  EXPECT_EQ(13, StrFindLineValue(shader, len, 0, out, sizeof out, "Name:", 1));
  EXPECT_STREQ("water", out);
  EXPECT_EQ(28, StrFindLineValue(shader, len, 0, out, sizeof out, "Descr:", 0));
  EXPECT_STREQ("\t  waves", out);
  EXPECT_EQ(len, StrFindLineValue(shader, len, 0, out, 4, "VertShader:", 1));
  EXPECT_STREQ("w.v", out);
  EXPECT_EQ(-3, StrFindLineValue(shader, len, 0, out, sizeof out, "FragShader:", 1));
  // The search starts after the only "Name:" line, so the key is not found.
  EXPECT_EQ(-3, StrFindLineValue(shader, len, 13, out, sizeof out, "Name:", 1));
  EXPECT_EQ(-1, StrFindLineValue(shader, 0, 0, out, sizeof out, "Name:", 1));

  char key[8];
  char value[8];
  EXPECT_EQ(1, StrSplitKeyValue("speed=12", "=", key, sizeof key, value, sizeof value));
  EXPECT_STREQ("speed", key);
  EXPECT_STREQ("12", value);
  // Without a separator the whole text goes to the value, cut here to seven characters, and the
  // key is emptied.
  EXPECT_EQ(0, StrSplitKeyValue("no separator", "=", key, sizeof key, value, sizeof value));
  EXPECT_STREQ("", key);
  EXPECT_STREQ("no sepa", value);
  // With a null key buffer the value receives the entire text, separator included.
  EXPECT_EQ(1, StrSplitKeyValue("a = b", "=", nullptr, 0, value, sizeof value));
  EXPECT_STREQ("a = b", value);
  EXPECT_EQ(1, StrSplitKeyValue("longkeyname:v", ":", key, sizeof key, nullptr, 0));
  EXPECT_STREQ("longkey", key);
  EXPECT_EQ(-1, StrSplitKeyValue(nullptr, "=", key, sizeof key, value, sizeof value));

  wchar_t wkey[8];
  wchar_t wvalue[8];
  // The sizes of wide buffers are counted in characters here, not bytes.
  EXPECT_EQ(1, WStrSplitKeyValue(L"k,v", L",", wkey, 8, wvalue, 8));
  EXPECT_STREQ(L"k", wkey);
  EXPECT_STREQ(L"v", wvalue);
}

TEST(StrUtil, SplitToList) {
  // Empty pieces at the front or in the middle are kept, but a trailing separator adds none, and a
  // line ending is removed from the last piece.
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"a,b,", {"a", "b"}},
      {"one\r\n", {"one"}},
      {",x", {"", "x"}},
  };
  for (const Case& c : cases) {
    List list;
    ListInit(&list);
    EXPECT_EQ(static_cast<int>(c.pieces.size()), StrSplitToList(c.text, ',', &list)) << c.text;
    // Stops the test on a wrong count, since the loop below would otherwise ask for items that do
    // not exist.
    ASSERT_EQ(static_cast<int>(c.pieces.size()), list.count);
    for (size_t i = 0; i < c.pieces.size(); i++) {
      EXPECT_EQ(c.pieces[i], ListStringAt(&list, static_cast<int>(i)));
    }
    ListClear(&list);
  }
  List list;
  ListInit(&list);
  EXPECT_EQ(-1, StrSplitToList("", ',', &list));
  std::string longPiece(600, 'p');
  EXPECT_EQ(1, StrSplitToList(longPiece.c_str(), ',', &list));
  // A piece is limited to 511 characters; the 600 given here are cut.
  EXPECT_EQ(511u, strlen(ListStringAt(&list, 0)));
  ListClear(&list);
}

TEST(StrUtil, Paths) {
  // Either kind of slash separates. The directory drops its trailing slash except at the root,
  // where "/" remains, and a path that ends in a slash has an empty file name.
  struct Case {
    const char* path;
    const char* file;
    const char* dir;
  } cases[] = {
      {"/zq/data/scene.xml", "scene.xml", "/zq/data"},
      {"data\\prod\\a.txt", "a.txt", "data\\prod"},
      {"/file", "file", "/"},
      {"bare.txt", "bare.txt", ""},
      {"folder/", "", "folder"},
  };
  for (const Case& c : cases) {
    char buf[64];
    // No valid length is -1, so a call that failed to store one would be noticed.
    int len = -1;
    StrPathFileName(c.path, buf, sizeof buf, &len);
    EXPECT_STREQ(c.file, buf) << c.path;
    EXPECT_EQ(static_cast<int>(strlen(c.file)), len);
    StrPathDirName(c.path, buf, sizeof buf, &len);
    EXPECT_STREQ(c.dir, buf) << c.path;
    // The directory length includes the terminator, whereas the file name length above does not.
    EXPECT_EQ(static_cast<int>(strlen(c.dir)) + 1, len);
  }
  char small[4];
  StrPathFileName("/a/longname", small, sizeof small, nullptr);
  EXPECT_STREQ("lon", small);
}

TEST(StrUtil, CaseAndReplace) {
  char buf[32];
  EXPECT_EQ(0, StrToCase("Mixed Case 1", buf, 1));
  EXPECT_STREQ("MIXED CASE 1", buf);
  strcpy(buf, "InPlace");
  // Source and destination may be the same buffer. The last argument selects upper case with 1 and
  // lower case with 0.
  EXPECT_EQ(0, StrToCase(buf, buf, 0));
  EXPECT_STREQ("inplace", buf);
  EXPECT_EQ(-1, StrToCase(nullptr, buf, 0));
  wchar_t wbuf[8];
  EXPECT_EQ(0, WStrToCase(L"abC", wbuf, 1));
  EXPECT_STREQ(L"ABC", wbuf);

  EXPECT_EQ(2, StrReplaceAll("a-b-c", buf, sizeof buf, "-", "::"));
  EXPECT_STREQ("a::b::c", buf);
  strcpy(buf, "%NAME%.txt");
  // Replacing works in place too: source and destination are the same buffer.
  EXPECT_EQ(1, StrReplaceAll(buf, buf, sizeof buf, "%NAME%", "scene"));
  EXPECT_STREQ("scene.txt", buf);
  char small[8];
  // The replacement is counted even though its text is cut to fit the eight bytes.
  EXPECT_EQ(1, StrReplaceAll("ab$", small, sizeof small, "$", "0123456789"));
  EXPECT_STREQ("ab01234", small);
  EXPECT_EQ(-1, StrReplaceAll("abc", buf, sizeof buf, "", "x"));

  wchar_t wout[16];
  // This size is in bytes, unlike the character counts that WStrSplitKeyValue takes.
  EXPECT_EQ(2, WStrReplaceAll(L"x.y.z", wout, sizeof wout, L".", L""));
  EXPECT_STREQ(L"xyz", wout);
  wchar_t wsmall[4];
  // With nothing to replace, the text is still copied and cut to the buffer.
  EXPECT_EQ(0, WStrReplaceAll(L"abcdef", wsmall, sizeof wsmall, L"q", L""));
  EXPECT_STREQ(L"abc", wsmall);

  char fill[8] = {};
  // Writes seven characters from a two-character pattern, so the last repeat is partial. The
  // zeroed array supplies the terminator that the comparison needs.
  EXPECT_EQ(7, StrRepeatFill(fill, "ab", 7, 2));
  EXPECT_STREQ("abababa", fill);
  EXPECT_EQ(-1, StrRepeatFill(fill, "ab", 7, 0));

  char digits[16] = "1234567";
  // Seven digits, two commas and the terminator fill exactly 10 bytes; a size of 9 is refused
  // below.
  EXPECT_EQ(2, StrInsertEvery(digits, 10, ',', 3, 1));
  EXPECT_STREQ("1,234,567", digits);
  strcpy(digits, "1234567");
  EXPECT_EQ(-2, StrInsertEvery(digits, 9, ',', 3, 1));
}

TEST(StrUtil, HexAndIntegerLists) {
  EXPECT_EQ(255u, StrHexToInt("ff"));
  EXPECT_EQ(65535u, StrHexToInt("0x0000FFFF"));
  // After "0x" eight digits are expected; seven give 0.
  EXPECT_EQ(0u, StrHexToInt("0x000FFFF"));
  EXPECT_EQ(0u, StrHexToInt("1x0000FFFF"));
  EXPECT_EQ(0xFFFFFFFFu, StrHexToInt("FFFFFFFF"));
  // A character that is not a hex digit still takes a place, with value 0: 1, 0, 2, 0.
  EXPECT_EQ(0x1020u, StrHexToInt("1g2z"));
  EXPECT_EQ(11, HexDigitValue('b'));
  EXPECT_EQ(0, HexDigitValue('g'));

  // Ranges include both ends and may run downward. The maximum limits how many values are stored,
  // so the huge range stops after four, and it must not exceed the 16 elements of the array below.
  // Unreadable items are skipped, and a range without an end gives its first number.
  struct Case {
    const char* text;
    int maximum;
    std::vector<int> values;
  } cases[] = {
      {"1,3-5, 9", 16, {1, 3, 4, 5, 9}},
      {"5-3", 16, {5, 4, 3}},
      {"2 4\t6", 16, {2, 4, 6}},
      {"1-1000000000", 4, {1, 2, 3, 4}},
      {"7,x,8", 16, {7, 8}},
      {"5-", 16, {5}},
      {"", 16, {}},
  };
  for (const Case& c : cases) {
    int values[16];
    int n = StrParseIntList(c.text, values, c.maximum);
    EXPECT_EQ(c.values, std::vector<int>(values, values + n)) << c.text;
  }

  char buf[32];
  int list[] = {1, 3, 4, 5, 9};
  // A run of three or more consecutive numbers is written as a range, while a pair stays as two
  // items.
  EXPECT_EQ(0, StrFormatIntList(buf, list, 5, sizeof buf));
  EXPECT_STREQ("1,3-5,9", buf);
  int pair[] = {3, 4};
  StrFormatIntList(buf, pair, 2, sizeof buf);
  EXPECT_STREQ("3,4", buf);
  // When space is short, the list stops after a complete item instead of ending in a partial
  // range.
  StrFormatIntList(buf, list, 5, 6);
  EXPECT_STREQ("1", buf);
}

TEST(StrUtil, Thousands) {
  // Groups after the first need leading zeros, as in "1,005". INT64_MIN has no positive
  // counterpart in 64 bits, so code that simply negates the value would fail on it.
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1005, "1,005"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {1000567890, "1,000,567,890"},
      {2147483647, "2,147,483,647"},
      {-1234, "-1,234"},
      {-1000000, "-1,000,000"},
      {-999, "-999"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) {
    char buf[40];
    EXPECT_EQ(0, StrFormatThousands(c.value, buf, sizeof buf));
    EXPECT_STREQ(c.text, buf);
    wchar_t wbuf[40];
    EXPECT_EQ(0, WStrFormatThousands(c.value, wbuf, 40));
    // Narrowing element by element is enough because the text is plain ASCII.
    EXPECT_EQ(std::string(c.text), std::string(wbuf, wbuf + wcslen(wbuf)));
  }
  char small[6];
  // The fill leaves no terminator behind, so the function must write one within the six bytes.
  memset(small, '#', sizeof small);
  StrFormatThousands(1234567, small, 6);
  EXPECT_STREQ("1,234", small);
}

TEST(StrUtil, Utf16AndWide) {
  // UTF-16 units with the low byte first, ending in a two-byte terminator.
  const unsigned char ab[] = {'A', 0, 'B', 0, 0, 0};
  wchar_t* wide = nullptr;
  int size = 0;
  // A null output pointer makes the function allocate the buffer, which the caller later releases
  // with free.
  ASSERT_EQ(0, StrUtf16ToWide(ab, sizeof ab, &wide, &size, nullptr, nullptr));
  EXPECT_STREQ(L"AB", wide);
  // The size is in bytes and includes the terminator: three wide characters of four bytes.
  EXPECT_EQ(12, size);

  // Back to UTF-16 with the terminator inside the byte count.
  uint16_t* units = nullptr;
  int unitBytes = 0;
  ASSERT_EQ(0, StrWideToUtf16(wide, size, &units, &unitBytes, nullptr));
  EXPECT_EQ(6, unitBytes);
  EXPECT_EQ(0, memcmp(units, ab, sizeof ab));
  free(units);
  free(wide);

  // A caller buffer that is too small, or given without its size.
  wchar_t small[2];
  // A pointer that is not null is used as the output buffer. Two characters make 8 bytes, but the
  // text needs 12.
  wchar_t* out = small;
  int outSize = sizeof small;
  EXPECT_EQ(-3, StrUtf16ToWide(ab, sizeof ab, &out, &outSize, nullptr, nullptr));
  EXPECT_EQ(-2, StrUtf16ToWide(ab, sizeof ab, &out, nullptr, nullptr, nullptr));
  wide = nullptr;
  EXPECT_EQ(-1, StrUtf16ToWide(ab, 1, &wide, &size, nullptr, nullptr));
  EXPECT_EQ(-1, StrUtf16ToWide(nullptr, 6, &wide, &size, nullptr, nullptr));
  EXPECT_EQ(-1, StrUtf16ToWide(ab, 6, nullptr, &size, nullptr, nullptr));

  // Malformed input: an odd byte count, or surrogates that do not pair up.
  const unsigned char lone[] = {0x00, 0xD8, 'A', 0, 0, 0};
  const unsigned char lowFirst[] = {0x00, 0xDC, 0, 0};
  const unsigned char cutPair[] = {'A', 0, 0x3D, 0xD8, 0, 0};
  EXPECT_EQ(STR_UTF_MALFORMED, StrUtf16ToWide(ab, 5, &wide, &size, nullptr, nullptr));
  EXPECT_EQ(STR_UTF_MALFORMED, StrUtf16ToWide(lone, sizeof lone, &wide, &size, nullptr, nullptr));
  EXPECT_EQ(STR_UTF_MALFORMED,
            StrUtf16ToWide(lowFirst, sizeof lowFirst, &wide, &size, nullptr, nullptr));
  EXPECT_EQ(STR_UTF_MALFORMED,
            StrUtf16ToWide(cutPair, sizeof cutPair, &wide, &size, nullptr, nullptr));
  // The failed calls must leave the pointer null, so there is nothing to free.
  EXPECT_EQ(nullptr, wide);

  // A character outside the basic plane travels as a surrogate pair both ways.
  const unsigned char smile[] = {0x3D, 0xD8, 0x00, 0xDE, '!', 0, 0, 0};
  ASSERT_EQ(0, StrUtf16ToWide(smile, sizeof smile, &wide, &size, nullptr, nullptr));
  EXPECT_EQ(static_cast<wchar_t>(0x1F600), wide[0]);
  EXPECT_EQ(L'!', wide[1]);
  EXPECT_EQ(L'\0', wide[2]);
  units = nullptr;
  // Three wide characters of four bytes go in. The first becomes two units, so four units, or 8
  // bytes, come out.
  ASSERT_EQ(0, StrWideToUtf16(wide, 3 * 4, &units, &unitBytes, nullptr));
  EXPECT_EQ(8, unitBytes);
  EXPECT_EQ(0, memcmp(units, smile, sizeof smile));
  free(units);
  free(wide);

  const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  units = nullptr;
  EXPECT_EQ(STR_UTF_MALFORMED, StrWideToUtf16(bad, sizeof bad, &units, &unitBytes, nullptr));
  // Three bytes do not make up a whole wide character, which is reported as a bad argument and not
  // as malformed text.
  EXPECT_EQ(-1, StrWideToUtf16(bad, 3, &units, &unitBytes, nullptr));

  wchar_t wbuf[4];
  // The capacity counts the terminator, while the result does not.
  EXPECT_EQ(3u, StrToWide(wbuf, "abcdef", 4));
  EXPECT_STREQ(L"abc", wbuf);
  char cbuf[4];
  EXPECT_EQ(2u, StrFromWide(cbuf, L"xy", 4));
  EXPECT_STREQ("xy", cbuf);
  EXPECT_EQ(3u, StrFromWide(cbuf, L"wxyz", 4));
  EXPECT_STREQ("wxy", cbuf);
}

TEST(StrUtil, DigitsAndDigitGroups) {
  EXPECT_EQ(12, DigitThousands(12345));  // not reduced to one digit
  EXPECT_EQ(3, DigitHundreds(12345));
  EXPECT_EQ(4, DigitTens(12345));
  EXPECT_EQ(5, DigitUnits(12345));
  // The remainder keeps the sign of the number.
  EXPECT_EQ(-5, DigitUnits(-12345));
  // The shift drops that many decimal digits and the last three of the rest are written. The
  // leading group is padded with spaces, but a group with higher digits before it gets zeros:
  // 1002345 shifted by 3 gives "002". When nothing is left, the result is 0 and the text stays
  // empty.
  const struct {
    int n, shift, result;
    const char* text;
  } groups[] = {
      {12345, 3, 1, " 12"}, {12345, 0, 1, "345"}, {1002345, 3, 1, "002"},
      {5, 0, 1, "  5"},     {999, 3, 0, ""},      {1234567, 6, 1, "  1"},
  };
  for (const auto& g : groups) {
    char buf[8] = "";
    EXPECT_EQ(g.result, StrFormatDigitGroup(buf, sizeof buf, g.n, g.shift)) << g.n;
    EXPECT_STREQ(g.text, buf) << g.n << " " << g.shift;
  }
}

TEST(StrUtil, NextWord) {
  const char* text = "go  far\naway";
  char word[4];
  // The position moves just one delimiter past the word, so a second space in a row produces an
  // empty word. StrReadWord skips the whole run instead.
  EXPECT_EQ(3, StrNextWord(text, 0, 12, word, sizeof word));
  EXPECT_STREQ("go", word);
  EXPECT_EQ(4, StrNextWord(text, 3, 12, word, sizeof word));  // a delimiter: an empty word
  EXPECT_STREQ("", word);
  EXPECT_EQ(8, StrNextWord(text, 4, 12, word, sizeof word));
  EXPECT_STREQ("far", word);
  // The word ends at 12 without a delimiter, yet the position is still one further. A loop must
  // therefore treat any position at or beyond the end as finished.
  EXPECT_EQ(13, StrNextWord(text, 8, 12, word, sizeof word));  // cut to the buffer
  EXPECT_STREQ("awa", word);
  EXPECT_EQ(13, StrNextWord(text, 12, 12, word, sizeof word));
  EXPECT_EQ(-1, StrNextWord(nullptr, 0, 12, word, sizeof word));
  EXPECT_EQ(-1, StrNextWord(text, 0, 0, word, sizeof word));
  EXPECT_EQ(-1, StrNextWord(text, 0, 12, word, 0));
}

}  // namespace
