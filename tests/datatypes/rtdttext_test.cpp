/*
 * Writes records of registered types as "key = value" text and reads them back, through memory and
 * files, narrow and wide. The fixture's two helpers let the writer allocate the text, check the
 * length it reports and free it; the tests then compare the text or hand it to the matching
 * reader. Round trips are judged by memcmp, so padding and the bytes behind a string's terminator
 * count too. That is why the source records are cleared before they are filled, and why targets
 * often hold garbage before a read: the reader has to zero them itself.
 */
#include "datatypes/rtdttext.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "datatypes/rtdtvalue.h"
#include "tests/support/rtdt_fixture.h"
#include "tests/support/testenv.h"

namespace {

using rtdtfix::Player;

class RtdtTextTest : public rtdtfix::RegistryTest {
 protected:
  Player Ann() {
    Player p;
    // Clears the tail of name as well, since the round trips compare whole records byte for byte.
    memset(&p, 0, sizeof p);
    p.lives = 3;
    strcpy(p.name, "Ann");
    p.x = 1.0f;
    p.y = 2.0f;
    return p;
  }
  // Passing a null out makes the writer allocate the text, which the caller releases with free.
  // The reported length counts the terminator, so a text of 10 characters gives 11. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  std::string WriteNarrow(const char* type, const void* record, const char* sep = nullptr) {
    char* out = nullptr;
    int length = 0;
    EXPECT_EQ(0, RTDT_WriteText(&reg, type, record, &out, &length, sep, nullptr));
    std::string text = out ? out : "";
    EXPECT_EQ((int)text.size() + 1, length);
    free(out);
    return text;
  }
  std::wstring WriteWide(const char* type, const void* record) {
    wchar_t* out = nullptr;
    int length = 0;
    EXPECT_EQ(0, RTDT_WriteWideText(&reg, type, record, &out, &length, nullptr, nullptr));
    std::wstring text = out ? out : L"";
    // The wide length is in bytes, not characters: 2 characters and the terminator give 3 * 4 =
    // 12, with wchar_t taken as 4 bytes wide.
    EXPECT_EQ((int)(text.size() + 1) * 4, length);
    free(out);
    return text;
  }
};

TEST_F(RtdtTextTest, ExampleRecordLineForLine) {
  const Player p = Ann();
  // The text in memory has no blank lines; the file version below puts one before each nested
  // member's group. The reader has to accept both forms.
  const std::string memory =
      "# RTDT Data Type Player\r\n"
      "lives = 3\r\n"
      "name.string = Ann\r\n"
      "pos.x = 1.000000\r\n"
      "pos.y = 2.000000\r\n";
  EXPECT_EQ(memory, WriteNarrow("Player", &p));

  testenv::TempDir dir;
  const std::string path = dir / "player.txt";
  ASSERT_EQ(0, RTDT_WriteTextFile(&reg, "Player", &p, path.c_str(), nullptr, nullptr));
  const std::string file =
      "# RTDT Data Type Player\r\n"
      "lives = 3\r\n"
      "\r\n"
      "name.string = Ann\r\n"
      "\r\n"
      "pos.x = 1.000000\r\n"
      "pos.y = 2.000000\r\n";
  EXPECT_EQ(file, testenv::ReadFile(path));

  for (const std::string& text : {memory, file}) {
    Player back;
    // The garbage fill shows that the reader zeroes the record: the bytes of name after "Ann" have
    // no line in the text, yet must come back as 0.
    memset(&back, 0x55, sizeof back);
    ASSERT_EQ(0, RTDT_ReadText(&reg, "Player", &back, text.c_str(), nullptr, nullptr));
    Player expect = p;
    EXPECT_EQ(0, memcmp(&expect, &back, sizeof back));
  }
  Player back;
  ASSERT_EQ(0, RTDT_ReadTextFile(&reg, "Player", &back, path.c_str(), nullptr, nullptr));
  EXPECT_EQ(0, memcmp(&p, &back, sizeof back));
}

TEST_F(RtdtTextTest, ArraysAndSingleChars) {
  // The records here are handed over as untyped memory, so a local struct must have the layout of
  // the registered type it stands in for.
  struct {
    char c;
    int32_t a[2];
  } r = {'x', {1, 2}};
  EXPECT_EQ("# RTDT Data Type CA\r\nc = x\r\na[0] = 1\r\na[1] = 2\r\n", WriteNarrow("CA", &r));
  // A compound array member puts its index in the path.
  struct {
    float pts[2][2];
    int32_t v[4];
    char s[8];
  } paths = {{{1, 2}, {3, 4}}, {5, 6, 7, 8}, "str"};
  const std::string text = WriteNarrow("Paths", &paths, ":");
  // The separator ":" replaces the default " = " completely, blanks included, and the same one has
  // to be given to the reader.
  EXPECT_NE(std::string::npos, text.find("pts[1].y:4.000000\r\nv[0]:5\r\n"));
  EXPECT_NE(std::string::npos, text.find("s:str\r\n"));
  // No clearing is needed before the read, which zeroes the target, and the struct has no padding:
  // 16 + 16 + 8 = 40 bytes.
  decltype(paths) back;
  ASSERT_EQ(0, RTDT_ReadText(&reg, "Paths", &back, text.c_str(), ":", nullptr));
  EXPECT_EQ(0, memcmp(&paths, &back, sizeof back));
}

TEST_F(RtdtTextTest, ReadingRules) {
  Player p;
  const struct {
    const char* text;
    int lives;
  } cases[] = {
      {"lives = 3\n", 3},
      {"  lives = 3\r\n", 0},                      // empty key after the cut at white space
      {"lives=3\n", 0},                            // no separator
      {"# RTDT Data Type Other\r\nlives = 4", 4},  // another type's header is a comment
      {"lives extra = 5\n", 5},                    // the key is cut at white space
      {"nothing = 5\nlives = 6\n", 6},             // keys that address nothing are ignored
      {"lives = 7\r\r\n", 7},
  };
  for (const auto& c : cases) {
    // A lives of 0 in the table means that no line matched, which can be told apart because the
    // fill would otherwise leave 0x11111111.
    memset(&p, 0x11, sizeof p);
    ASSERT_EQ(0, RTDT_ReadText(&reg, "Player", &p, c.text, nullptr, nullptr)) << c.text;
    EXPECT_EQ(c.lives, p.lives) << c.text;
    EXPECT_EQ(0.0f, p.x) << "record zeroed first";
  }
  // Values keep blanks after the separator.
  ASSERT_EQ(0, RTDT_ReadText(&reg, "Player", &p, "name.string =  Bo b", nullptr, nullptr));
  // The separator " = " takes one of the two blanks; the other belongs to the value.
  EXPECT_STREQ(" Bo b", p.name);
  // A record of a base type is a bare value.
  int32_t n = 0;
  ASSERT_EQ(0, RTDT_ReadText(&reg, "int", &n, "# RTDT Data Type int\r\n42\r\n", nullptr, nullptr));
  EXPECT_EQ(42, n);
  EXPECT_EQ("# RTDT Data Type int\r\n42\r\n", WriteNarrow("int", &n));
  EXPECT_EQ(RTDT_ERR_TYPE, RTDT_ReadText(&reg, "Nope", &p, "", nullptr, nullptr));
  EXPECT_EQ(RTDT_ERR_ARG, RTDT_ReadText(&reg, "Player", &p, nullptr, nullptr, nullptr));
}

// Strings are read back as written, up to the member's size.
TEST_F(RtdtTextTest, LongStringsReadBackWhole) {
  ASSERT_EQ(0,
            RTDT_ParseHeader(
                &reg, "typedef struct { int id; RTDataLongString text; char big[1200]; } Note;"));
  // Mirrors the type registered above, with RTDataLongString as 256 characters.
  struct {
    int32_t id;
    char text[256];
    char big[1200];
  } note, back;
  memset(&note, 0, sizeof note);
  note.id = 1;
  // Fills all but the last element, so the zero left by memset ends the string. The varying
  // letters would reveal a lost or shifted piece, which a single repeated letter could hide.
  for (int i = 0; i < 255; i++) note.text[i] = (char)('a' + i % 26);
  for (int i = 0; i < 1199; i++) note.big[i] = (char)('A' + i % 26);
  const std::string text = WriteNarrow("Note", &note);
  ASSERT_EQ(0, RTDT_ReadText(&reg, "Note", &back, text.c_str(), nullptr, nullptr));
  EXPECT_EQ(0, memcmp(&note, &back, sizeof back));
  const std::wstring wide = WriteWide("Note", &note);
  // Without this the result of the narrow read would still be there, and a wide read that stored
  // nothing would pass.
  memset(&back, 0, sizeof back);
  ASSERT_EQ(0, RTDT_ReadWideText(&reg, "Note", &back, wide.c_str(), nullptr, nullptr));
  EXPECT_EQ(0, memcmp(&note, &back, sizeof back));
}

TEST_F(RtdtTextTest, WideTextRoundTrip) {
  rtdtfix::AllTypes r;
  memset(&r, 0, sizeof r);
  r.u8 = 200;
  r.c = 'z';
  r.f = 0.25f;
  r.d = -1.5;
  strcpy(r.str, "caf\xe9");  // a byte above 127
  // A character that does not fit in one byte; the elements after it stay 0 and end the string.
  r.w[0] = 0x263A;
  const std::wstring wide = WriteWide("AllTypes", &r);
  EXPECT_EQ(0u, wide.find(L"# RTDT Data Type AllTypes\r\n"));
  // An unsigned byte is written as its number followed by c, whereas the char member is written as
  // the character itself.
  EXPECT_NE(std::wstring::npos, wide.find(L"u8 = 200c\r\n"));
  rtdtfix::AllTypes back;
  ASSERT_EQ(0, RTDT_ReadWideText(&reg, "AllTypes", &back, wide.c_str(), nullptr, nullptr));
  EXPECT_EQ(0, memcmp(&r, &back, sizeof back));

  // The UTF-16 file: FF FE, two bytes per character, read back equal.
  testenv::TempDir dir;
  const std::string path = dir / "w.txt";
  ASSERT_EQ(0, RTDT_WriteWideTextFile(&reg, "AllTypes", &r, path.c_str(), nullptr, nullptr));
  const std::string bytes = testenv::ReadFile(path);
  ASSERT_GE(bytes.size(), 4u);
  // The length is given because the literal holds a zero byte, at which a plain C string would
  // end. The low byte of "#" comes first.
  EXPECT_EQ(std::string("\xff\xfe#\0", 4), bytes.substr(0, 4));
  memset(&back, 0, sizeof back);
  ASSERT_EQ(0, RTDT_ReadWideTextFile(&reg, "AllTypes", &back, path.c_str(), nullptr, nullptr));
  EXPECT_EQ(0, memcmp(&r, &back, sizeof back));
  // Not UTF-16, missing: -993.
  const std::string narrow = dir / "n.txt";
  testenv::WriteFile(narrow, "u8 = 1c\r\n");
  EXPECT_EQ(RTDT_ERR_LOAD,
            RTDT_ReadWideTextFile(&reg, "AllTypes", &back, narrow.c_str(), nullptr, nullptr));
  EXPECT_EQ(RTDT_ERR_LOAD, RTDT_ReadTextFile(&reg, "AllTypes", &back, (dir / "missing").c_str(),
                                             nullptr, nullptr));
  // The writer does not create missing parent directories, and it reports a different code from
  // the one the readers give for a missing file.
  EXPECT_EQ(RTDT_ERR_OPEN, RTDT_WriteTextFile(&reg, "AllTypes", &r, (dir / "no/such/dir").c_str(),
                                              nullptr, nullptr));
}

TEST_F(RtdtTextTest, MemoryWriterArguments) {
  const Player p = Ann();
  char small[16];
  // A non-null out makes the writer use the caller's buffer, with length as its capacity on entry.
  // Here the header line alone needs 25 characters, so 16 bytes cannot hold the text.
  char* out = small;
  int length = sizeof small;
  EXPECT_EQ(RTDT_ERR_NOMEM, RTDT_WriteText(&reg, "Player", &p, &out, &length, nullptr, nullptr));
  char big[256];
  out = big;
  length = sizeof big;
  // The last argument replaces "#" as the comment mark in front of the header; the 26 characters
  // compared are that whole first line.
  ASSERT_EQ(0, RTDT_WriteText(&reg, "Player", &p, &out, &length, nullptr, "//"));
  EXPECT_EQ(0, strncmp(big, "// RTDT Data Type Player\r\n", 26));
  out = big;
  EXPECT_EQ(RTDT_ERR_ARG, RTDT_WriteText(&reg, "Player", &p, &out, nullptr, nullptr, nullptr));
  EXPECT_EQ(RTDT_ERR_ARG, RTDT_WriteText(&reg, "Player", nullptr, &out, &length, nullptr, nullptr));
  out = nullptr;
  EXPECT_EQ(RTDT_ERR_TYPE, RTDT_WriteText(&reg, "Nope", &p, &out, &length, nullptr, nullptr));
}

TEST_F(RtdtTextTest, ListOfRecords) {
  // A line for the first member, id, opens a new record, and the lines after it fill that record
  // until the next id.
  const char* text =
      "n = 99\n"  // before the first record: ignored
      "id = 1\n"
      "n = 10\n"
      "id = 2\n"
      "n = 20\n";
  List list;
  ListInit(&list);
  ASSERT_EQ(0, RTDT_ReadTextList(&reg, "Item", &list, text, nullptr, nullptr));
  // Asserted rather than expected, because the lines below read through the pointers of both
  // entries.
  ASSERT_EQ(2, list.count);
  const int32_t* first = (const int32_t*)ListDataAt(&list, 0);
  const int32_t* second = (const int32_t*)ListDataAt(&list, 1);
  EXPECT_EQ(1, first[0]);
  EXPECT_EQ(10, first[1]);
  EXPECT_EQ(2, second[0]);
  EXPECT_EQ(20, second[1]);
  ListClear(&list);
}

}  // namespace
