/*
 * Writes records as XML and reads them back, narrow and wide, in memory and through files, and
 * formats records as CSV lines. The fixture registers two small types on top of the shared ones,
 * and its helpers take the text the writer allocated and free it. Reading is tested both on the
 * writers' own output and on malformed text, where the return code and the contents of the record
 * are checked together. Targets are often filled with garbage first, because a read has to zero
 * members that the text does not mention.
 */
#include "datatypes/rtdtxml.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/support/rtdt_fixture.h"
#include "tests/support/testenv.h"

namespace {

class RtdtXmlTest : public rtdtfix::RegistryTest {
 protected:
  void SetUp() override {
    // The base class has to set up first, since the header below is parsed into its registry.
    RegistryTest::SetUp();
    ASSERT_EQ(0, RTDT_ParseHeader(&reg,
                                  "typedef struct { int a; RTDataSmallString s; } AS;\n"
                                  "typedef struct { int v[3]; } V3;"));
  }
  // Same layout as the registered AS: the small string takes 64 characters, and there is no
  // padding to upset memcmp.
  struct AS {
    int32_t a;
    char s[64];
  };
  std::string Write(const char* type, const void* record) {
    char* out = nullptr;
    int length = 0;
    EXPECT_EQ(0, RTDT_WriteXML(&reg, type, record, &out, &length));
    std::string text = out ? out : "";
    free(out);
    return text;
  }
  std::wstring WriteWide(const char* type, const void* record) {
    wchar_t* out = nullptr;
    int length = 0;
    EXPECT_EQ(0, RTDT_WriteWideXML(&reg, type, record, &out, &length));
    std::wstring text = out ? out : L"";
    // The length is in bytes and includes the terminator, at 4 bytes per wide character.
    EXPECT_EQ((int)(text.size() + 1) * 4, length);
    free(out);
    return text;
  }
};

TEST_F(RtdtXmlTest, NarrowAndWideLayout) {
  AS r;
  memset(&r, 0, sizeof r);
  r.a = 5;
  strcpy(r.s, "hi");
  // Narrow output is indented one tab deeper than wide output. A member of a nested struct does
  // not get nested elements: it is written flat under its dotted path, one tab further in and
  // after a blank line.
  const std::string narrow =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!-- RTDT Data Type AS-->\r\n"
      "<AS>\r\n"
      "\t\t<a>5</a>\r\n"
      "\r\n"
      "\t\t\t<s.string>hi</s.string>\r\n"
      "</AS>\r\n";
  EXPECT_EQ(narrow, Write("AS", &r));
  const std::wstring wide =
      L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      L"<!-- RTDT Data Type AS-->\r\n"
      L"<AS>\r\n"
      L"\t<a>5</a>\r\n"
      L"\r\n"
      L"\t\t<s.string>hi</s.string>\r\n"
      L"</AS>\r\n";
  EXPECT_EQ(wide, WriteWide("AS", &r));
  AS back;
  memset(&back, 0x33, sizeof back);
  ASSERT_EQ(0, RTDT_ReadXML(&reg, "AS", &back, narrow.c_str()));
  EXPECT_EQ(0, memcmp(&r, &back, sizeof back));
  memset(&back, 0x33, sizeof back);
  ASSERT_EQ(0, RTDT_ReadWideXML(&reg, "AS", &back, wide.c_str()));
  EXPECT_EQ(0, memcmp(&r, &back, sizeof back));

  int32_t v[3] = {7, 8, 9};
  const std::string text = Write("V3", v);
  EXPECT_NE(std::string::npos,
            text.find("\t\t<v[0]>7</v[0]>\r\n\t\t<v[1]>8</v[1]>\r\n\t\t<v[2]>9</v[2]>\r\n"));
}

TEST_F(RtdtXmlTest, EveryTypeRoundTripsThroughFiles) {
  rtdtfix::AllTypes r;
  memset(&r, 0, sizeof r);
  r.c = 'q';
  r.u8 = 255;
  r.i64 = -1;
  // Six decimals would write this value, and the double below it, as zero.
  r.f = 1e-7f;
  r.d = 1e-300;
  r.w[0] = L'\u00fc';
  strcpy(r.str, "a<b & c>d");
  testenv::TempDir dir;
  // The narrow pass runs first and leaves n.xml in the directory, which the last check of the test
  // uses.
  for (int wide = 0; wide < 2; wide++) {
    const std::string path = dir / (wide ? "w.xml" : "n.xml");
    rtdtfix::AllTypes back;
    if (wide) {
      ASSERT_EQ(0, RTDT_WriteWideXMLFile(&reg, "AllTypes", &r, path.c_str()));
      const std::string bytes = testenv::ReadFile(path);
      EXPECT_EQ(std::string("\xff\xfe<\0?\0", 6), bytes.substr(0, 6));
      // The file declares UTF-16, although wide text in memory says UTF-8. The literal is split
      // before the digits because \0 followed by 1 or 6 would be read as one octal escape.
      EXPECT_NE(std::string::npos, bytes.find(std::string("U\0T\0F\0-\0"
                                                          "1\0"
                                                          "6\0",
                                                          12)));
      ASSERT_EQ(0, RTDT_ReadWideXMLFile(&reg, "AllTypes", &back, path.c_str()));
    } else {
      ASSERT_EQ(0, RTDT_WriteXMLFile(&reg, "AllTypes", &r, path.c_str()));
      EXPECT_NE(std::string::npos, testenv::ReadFile(path).find("<str>a&lt;b &amp; c&gt;d</str>"));
      ASSERT_EQ(0, RTDT_ReadXMLFile(&reg, "AllTypes", &back, path.c_str()));
    }
    EXPECT_EQ(0, memcmp(&r, &back, sizeof back)) << wide;
  }
  rtdtfix::AllTypes back;
  EXPECT_EQ(RTDT_ERR_LOAD, RTDT_ReadXMLFile(&reg, "AllTypes", &back, (dir / "none").c_str()));
  // The file exists, but it is narrow text, so the wide reader refuses it with the same code as a
  // missing file.
  EXPECT_EQ(RTDT_ERR_LOAD, RTDT_ReadWideXMLFile(&reg, "AllTypes", &back, (dir / "n.xml").c_str()));
}

TEST_F(RtdtXmlTest, ReadingRules) {
  AS r;
  // An error does not undo what was read: the second case fails and still leaves a at 2. Neither
  // the XML header nor the closing root tag is required, and unknown entities stay as they are.
  const struct {
    const char* text;
    int rc;
    int a;
    const char* s;
  } cases[] = {
      {"<AS>\r\n<a>1</a>\r\n<s.string>x<y</s.string>\r\n</AS>\r\n", 0, 1, "x"},  // raw "<" ends it
      {"<AS>\r\n<a>2</a>\r\n</AS>\r\n\r\n", RTDT_ERR_PARSE, 2, ""},  // empty line at the end
      {"<AS>\n<a>3</a>\n</AS>", 0, 3, ""},                           // no line feed at the end
      {"<AS>\n<b>3</b>\n<a>4</a>", 0, 4, ""},                        // misspelt tag
      {"<AS>\n<s.string> pad </s.string>\n", 0, 0, " pad "},
      {"<AS>\n<s.string>&lt;&amp;&gt;&quot;&unknown;</s.string>\n", 0, 0, "<&>\"&unknown;"},
      {"<AS>\n<a\n>6</a>\n", 0, 0, ""},  // a line feed in the name
      {"<AS>\n<a>7", 0, 0, ""},          // the text ends before the next "<"
  };
  for (const auto& c : cases) {
    // Without zeroing by the reader, the expected 0 and empty string would come back as the fill
    // pattern.
    memset(&r, 0x44, sizeof r);
    EXPECT_EQ(c.rc, RTDT_ReadXML(&reg, "AS", &r, c.text)) << c.text;
    EXPECT_EQ(c.a, r.a) << c.text;
    EXPECT_STREQ(c.s, r.s) << c.text;
  }
  // An over-long element name is refused with a message.
  testenv::TruncateGameLog();
  std::string longName = "<AS>\n<" + std::string(200, 'n') + ">1</x>\n<a>8</a>\n";
  // The element is skipped and reading goes on, so the call succeeds and a still receives 8.
  EXPECT_EQ(0, RTDT_ReadXML(&reg, "AS", &r, longName.c_str()));
  EXPECT_EQ(8, r.a);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("element name of 200 characters"));
  // Long values are read back whole, up to the member's size.
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, "typedef struct { char big[3000]; } Big;"));
  static char big[3000], back[3000];
  // 2999 letters and the terminator, the longest string the member can hold.
  memset(big, 'b', sizeof big - 1);
  big[sizeof big - 1] = 0;
  const std::string text = Write("Big", big);
  ASSERT_EQ(0, RTDT_ReadXML(&reg, "Big", back, text.c_str()));
  EXPECT_EQ(0, memcmp(big, back, sizeof big));
  const std::wstring wide = WriteWide("Big", big);
  memset(back, 0, sizeof back);
  ASSERT_EQ(0, RTDT_ReadWideXML(&reg, "Big", back, wide.c_str()));
  EXPECT_EQ(0, memcmp(big, back, sizeof big));
}

TEST_F(RtdtXmlTest, CsvLines) {
  AS r;
  memset(&r, 0, sizeof r);
  r.a = 1;
  strcpy(r.s, "a\"b");
  char line[64];
  ASSERT_EQ(0, RTDT_FormatCSV(&reg, "AS", &r, line, sizeof line, ',', '"'));
  // A quote inside a value is doubled, and the separator follows the last field as well.
  EXPECT_STREQ("\"1\",\"a\"\"b\",", line);
  // A line longer than the buffer ends before the field that does not fit, and nothing is
  // written past the buffer.
  const struct {
    // Lengths include the terminator. The first field takes 3 characters and so needs 4 bytes, or
    // 5 with its separator. The second adds 6 characters: 4 + 6 + 1 = 11. A separator that does
    // not fit is dropped while its field stays.
    int length;
    const char* text;
  } cuts[] = {{1, ""},       {3, ""},        {4, "\"1\""},
              {5, "\"1\","}, {10, "\"1\","}, {11, "\"1\",\"a\"\"b\""}};
  for (const auto& c : cuts) {
    char buffer[32];
    memset(buffer, 'Z', sizeof buffer);
    ASSERT_EQ(0, RTDT_FormatCSV(&reg, "AS", &r, buffer, c.length, ',', '"'));
    EXPECT_STREQ(c.text, buffer) << c.length;
    // Bytes from the given length onward must keep the fill.
    for (int i = c.length; i < (int)sizeof buffer; i++) ASSERT_EQ('Z', buffer[i]) << c.length;
  }
  EXPECT_EQ(RTDT_ERR_ARG, RTDT_FormatCSV(&reg, "AS", &r, line, 0, ',', '"'));
  // A zero separator is refused like a zero length.
  EXPECT_EQ(RTDT_ERR_ARG, RTDT_FormatCSV(&reg, "AS", &r, line, 8, 0, '"'));
  EXPECT_EQ(RTDT_ERR_TYPE, RTDT_FormatCSV(&reg, "XX", &r, line, 8, ',', '"'));
}

}  // namespace
