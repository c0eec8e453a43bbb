/*
 * Feeds C declarations to the header parser and checks the layouts, counts, error codes and log
 * lines that come out. Each test has its own registry, but aliases and defines are kept outside
 * it: aliases last until RTDT_ResetAliases, which is why SetUp calls it, while defines count for
 * one header only. Tests that look for a message empty the game log before the parse, so what they
 * find belongs to that parse.
 */
#include "datatypes/rtdt.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

class RtdtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RTDT_ResetAliases();
    ASSERT_EQ(0, RTDT_Init(&reg, 4, nullptr, nullptr));
  }
  void TearDown() override { RTDT_Free(&reg); }
  // Uses EXPECT because ASSERT needs a function that returns void. After a failed parse the lookup
  // still runs and may give null, so callers check the pointer before using it.
  const RTDataType* Parse(const std::string& text, const char* name) {
    EXPECT_EQ(0, RTDT_ParseHeader(&reg, text.c_str())) << text;
    return RTDT_FindType(&reg, name);
  }
  RTDTParser reg;
};

struct LayoutCase {
  const char* body;
  std::vector<uint32_t> offsets;
  uint32_t size;
};

// All the cases fit one rule. A member whose total size is a multiple of 4 starts on a multiple of
// 4, any other follows directly, and the size of the whole is rounded up to 4. So short b (2
// bytes) after a char sits at 1, but short b[2] (4 bytes) sits at 4. A double needs only 4-byte
// alignment, which differs from many C compilers, so these offsets can't be checked with offsetof.
TEST_F(RtdtTest, LayoutRule) {
  const LayoutCase cases[] = {
      {"char a; int b;", {0, 4}, 8},
      {"char a; short b;", {0, 1}, 4},
      {"char a; short b[2];", {0, 4}, 8},
      {"char c[3]; int x;", {0, 4}, 8},
      {"char a; double d;", {0, 4}, 12},
      {"char a; short b[3]; char c;", {0, 1, 7}, 8},  // 6 bytes: packed
      {"short s; char c; int i; double d; char e;", {0, 2, 4, 8, 16}, 20},
      {"int v[9];", {0}, 36},
      {"RTDataSmallString s; char c; RTDataLongString l;", {0, 64, 68}, 324},
      {"uns8 a; uns16 b; uns32 c; int64 d;", {0, 1, 4, 8}, 16},
      {"char* p; char q; void *r;", {0, 4, 8}, 12},  // pointers count 4 bytes
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own type name, since they share one registry and a repeated name would be
    // refused.
    std::string name = "L" + std::to_string(i++);
    const RTDataType* t =
        Parse("typedef struct {" + std::string(c.body) + "} " + name + ";", name.c_str());
    ASSERT_NE(nullptr, t) << c.body;
    ASSERT_EQ((int)c.offsets.size(), t->memberCount) << c.body;
    for (int m = 0; m < t->memberCount; m++) {
      EXPECT_EQ(c.offsets[m], RTDT_MemberOffset(t, m)) << c.body << " member " << m;
    }
    EXPECT_EQ(c.size, t->size) << c.body;
  }
}

TEST_F(RtdtTest, MemberBytesCarryTheGap) {
  const RTDataType* t = Parse("typedef struct { char a; int b; } T;", "T");
  ASSERT_NE(nullptr, t);
  // A char is 1 byte, but b starts at 4, so the 3 bytes between them are added to a. The count
  // stays 1, so bytes can't be used to work out the number of elements.
  EXPECT_EQ(4, t->members[0].bytes);
  EXPECT_EQ(4, t->members[1].bytes);
  EXPECT_STREQ("char", t->members[0].typeName);
  EXPECT_EQ(1, t->members[0].count);
}

TEST_F(RtdtTest, DefinesAndExpressions) {
  // N is 4 and M is 0. Division drops the fraction toward zero: (0-7)/2 is -3, and adding 5 gives
  // 2. Minus binds to its operand, so -N+10 is 6, and --N is a double negation, not a decrement.
  // Subtraction runs from the left: 4-1-1 is 2, where the other order would give 4. An unknown
  // name counts as 0.
  const struct {
    const char* count;
    int expect;
  } cases[] = {{"N*2+1", 9},     {"-N+10", 6},   {"(1+2)*3", 9},  {"7/2", 3},
               {"(0-7)/2+5", 2}, {"N % 3", 1},   {"--N", 4},      {"2*-N", -8},
               {"M", 0},         {"UNKNOWN", 0}, {"N - 1 - 1", 2}};
  for (const auto& c : cases) {
    RTDT_ResetAliases();
    std::string text = "#define N 4\n#define M N-4 // comment\ntypedef struct { int v[" +
                       std::string(c.count) + "]; } E;";
    // A registry for each case, because all of them declare the type E.
    RTDTParser r;
    ASSERT_EQ(0, RTDT_Init(&r, 4, nullptr, nullptr));
    if (c.expect < 0) {
      // A negative count is refused with the declaration.
      EXPECT_EQ(RTDT_ERR_PARSE, RTDT_ParseHeader(&r, text.c_str())) << c.count;
    } else {
      ASSERT_EQ(0, RTDT_ParseHeader(&r, text.c_str())) << c.count;
      const RTDataType* t = RTDT_FindType(&r, "E");
      ASSERT_NE(nullptr, t);
      EXPECT_EQ(c.expect, t->members[0].count) << c.count;
      EXPECT_EQ((uint32_t)(4 * c.expect), t->size) << c.count;
    }
    RTDT_Free(&r);
  }
}

TEST_F(RtdtTest, EvalExprCodes) {
  int32_t v = -1;
  // The result is the position of the stop character: "1+2*3" is 5 characters long, and the x
  // after the bracket is not looked at. Multiplication goes first, so the value is 7.
  EXPECT_EQ(5, RTDT_EvalExpr("1+2*3]x", ']', &v));
  EXPECT_EQ(7, v);
  // Unbalanced parentheses give -1. A missing operand, a stray character or a division by zero
  // gives -2.
  EXPECT_EQ(-1, RTDT_EvalExpr("(1+2", 0, &v));
  EXPECT_EQ(-1, RTDT_EvalExpr("1+2)", 0, &v));
  EXPECT_EQ(-2, RTDT_EvalExpr("1+", 0, &v));
  EXPECT_EQ(-2, RTDT_EvalExpr("1$2", 0, &v));
  testenv::TruncateGameLog();
  EXPECT_EQ(-2, RTDT_EvalExpr("4/(2-2)", 0, &v));
  EXPECT_EQ(-2, RTDT_EvalExpr("4%0", 0, &v));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("division by zero"));
  std::string many;
  // 41 operands joined by 40 operators are more than one expression may hold. This and the
  // 80-character name below give -1, like the parentheses above.
  for (int i = 0; i < 40; i++) many += "1+";
  many += "1";
  EXPECT_EQ(-1, RTDT_EvalExpr(many.c_str(), 0, &v));
  EXPECT_EQ(-1, RTDT_EvalExpr(std::string(80, 'x').c_str(), 0, &v));
}

TEST_F(RtdtTest, DefinesBelongToOneHeader) {
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, "#define N 4\ntypedef struct { int a[N]; } A;"));
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, "typedef struct { int a[N]; int b; } B;"));
  const RTDataType* b = RTDT_FindType(&reg, "B");
  ASSERT_NE(nullptr, b);
  // N was defined in the header before, so here it is unknown and the count is 0. The member stays
  // but takes no bytes, which leaves 4 for b.
  EXPECT_EQ(0, b->members[0].count);
  EXPECT_EQ(0, b->members[0].bytes);
  EXPECT_EQ(4u, b->size);
}

TEST_F(RtdtTest, DefineLimits) {
  std::string text;
  // One more than the table holds: 64 are kept and the last is dropped. The parse still returns 0,
  // and this message goes to stdout rather than to the game log, hence the capture.
  for (int i = 0; i < 65; i++)
    text += "#define D" + std::to_string(i) + " " + std::to_string(i) + "\n";
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, text.c_str()));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(64, RTDT_DefineCount());
  EXPECT_NE(std::string::npos, out.find("gNumCDefines exceeded RTDT_MAX_NUM_DEFINES!"));

  testenv::TruncateGameLog();
  // None of the four defines is kept: the value of L is 100 + 1 + 100 = 201 characters, Z divides
  // by zero, one name has 70 characters and EMPTY has no value. The count of 0 below also shows
  // that the 64 from the previous header are gone.
  std::string longValue = "#define L " + std::string(100, '1') + "+" + std::string(100, '1') +
                          "\n#define Z 4/0\n#define " + std::string(70, 'N') + " 3\n" +
                          "#define EMPTY\ntypedef struct { int a[L]; int b[Z]; } T;";
  // A refused define counts as unknown, so the counts become 0.
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, longValue.c_str()));
  EXPECT_EQ(0, RTDT_DefineCount());
  const RTDataType* t = RTDT_FindType(&reg, "T");
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(0, t->members[0].count);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("value of define 'L' longer than 127"));
  EXPECT_NE(std::string::npos, log.find("define 'Z' cannot be evaluated"));
  EXPECT_NE(std::string::npos, log.find("define name longer than 63"));
}

TEST_F(RtdtTest, AliasesSubstituteTypeAndCount) {
  const char* text =
      "typedef float Vec3f[3];\n"
      "typedef unsigned int UINT;\n"
      "typedef char * PSTR;\n"
      "typedef struct { Vec3f pos; Vec3f pts[4]; UINT u; PSTR s; UINT *pu; } A;";
  RTDT_ResetAliases();
  // "UINT *" becomes "unsigned int*", which no registry knows: the declaration fails.
  ASSERT_EQ(RTDT_ERR_PARSE, RTDT_ParseHeader(&reg, text));
  // Declares no aliases of its own: it uses those read from the text above, which stay known
  // although that parse failed further on.
  ASSERT_EQ(
      0, RTDT_ParseHeader(&reg, "typedef struct { Vec3f pos; Vec3f pts[4]; UINT u; PSTR s; } B;"));
  const RTDataType* b = RTDT_FindType(&reg, "B");
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(4, b->memberCount);
  EXPECT_STREQ("float", b->members[0].typeName);
  EXPECT_EQ(3, b->members[0].count);
  EXPECT_EQ(3, b->members[1].count);  // the alias's count wins over the member's own
  EXPECT_STREQ("unsigned int", b->members[2].typeName);
  EXPECT_STREQ("char*", b->members[3].typeName);
  // 3 floats for pos, 3 for pts, then u and s: 12 + 12 + 4 + 4.
  EXPECT_EQ(32u, b->size);
}

TEST_F(RtdtTest, UnknownMemberTypeFailsTheDeclaration) {
  testenv::TruncateGameLog();
  const char* text =
      "typedef struct { int a; } First;\n"
      "typedef struct { int a; Missing* m; int b; } Second;\n"
      "typedef struct { int c; } Third;\n";
  // An unknown type ends the parse: First was registered before it and stays, while Third is not
  // reached. A duplicate name is handled differently, and the text after it is still read.
  EXPECT_EQ(RTDT_ERR_PARSE, RTDT_ParseHeader(&reg, text));
  EXPECT_NE(nullptr, RTDT_FindType(&reg, "First"));
  EXPECT_EQ(nullptr, RTDT_FindType(&reg, "Second"));
  EXPECT_EQ(nullptr, RTDT_FindType(&reg, "Third"));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("unknown type 'Missing*'"));
}

TEST_F(RtdtTest, MalformedBodies) {
  const char* bad[] = {
      "typedef struct { int a; ",
      "typedef struct { int a; /* open ",
      "typedef struct { int a; // no line end",
      "typedef struct T { int a; ",
  };
  for (const char* text : bad) {
    EXPECT_EQ(
        RTDT_ERR_PARSE,
        RTDT_ParseHeader(&reg, (std::string("typedef struct { int x; } Ok;\n") + text).c_str()))
        << text;
    EXPECT_NE(nullptr, RTDT_FindType(&reg, "Ok"));
  }
  // Over-long heads, names and declarations are refused.
  std::string longName = "typedef struct { int a; } " + std::string(70, 'n') + ";";
  EXPECT_EQ(RTDT_ERR_PARSE, RTDT_ParseHeader(&reg, longName.c_str()));
  std::string longMember = "typedef struct { int " + std::string(70, 'm') + "; } LM;";
  EXPECT_EQ(RTDT_ERR_PARSE, RTDT_ParseHeader(&reg, longMember.c_str()));
  std::string longDecl = "typedef struct { int m[" + std::string(300, '1') + "]; } LD;";
  EXPECT_EQ(RTDT_ERR_PARSE, RTDT_ParseHeader(&reg, longDecl.c_str()));
  std::string longHead = "typedef struct " + std::string(200, 't') + " { int a; } LH;";
  EXPECT_EQ(RTDT_ERR_PARSE, RTDT_ParseHeader(&reg, longHead.c_str()));
}

TEST_F(RtdtTest, GrammarDetails) {
  // A struct without typedef is skipped. Tagged has no name after its brace and is registered
  // under its tag, while Inner_t is found by the name after the brace. The semicolons inside
  // comments must not end a member, so Tagged has two.
  const char* text =
      "/* header comment */\n"
      "// line comment typedef struct { int no; } No;\n"
      "struct Plain { int x; };\n"
      "typedef struct Tagged { int a; /* c; */ char b; // d;\n } ;\n"
      "typedef struct Inner { short s; } Inner_t;\n"
      "typedef struct { Inner_t in[2]; unsigned char u; unsigned short us; } Outer;\n";
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, text));
  EXPECT_EQ(nullptr, RTDT_FindType(&reg, "No"));
  EXPECT_EQ(nullptr, RTDT_FindType(&reg, "Plain"));
  const RTDataType* tagged = RTDT_FindType(&reg, "Tagged");
  ASSERT_NE(nullptr, tagged);
  EXPECT_EQ(2, tagged->memberCount);
  EXPECT_EQ(8u, tagged->size);
  const RTDataType* inner = RTDT_FindType(&reg, "Inner_t");
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(4u, inner->size);
  const RTDataType* outer = RTDT_FindType(&reg, "Outer");
  ASSERT_NE(nullptr, outer);
  ASSERT_EQ(3, outer->memberCount);
  EXPECT_STREQ("Inner_t", outer->members[0].typeName);
  EXPECT_EQ(2, outer->members[0].count);
  EXPECT_STREQ("unsigned char", outer->members[1].typeName);
  // in takes 2 * 4 = 8 bytes and u sits at 8. The 2-byte us follows directly at 9 and ends at 11,
  // which is rounded up to 12.
  EXPECT_EQ(9u, RTDT_MemberOffset(outer, 2));
  EXPECT_EQ(12u, outer->size);
}

TEST_F(RtdtTest, RegistryLookupsAndDuplicates) {
  EXPECT_EQ(RTDT_BUILTIN_COUNT, reg.count);
  EXPECT_EQ(128u, RTDT_GetTypeSize(&reg, "RTDataTwoSmallStrings"));
  // A name ending in * has the size of a pointer even when it isn't registered. A struct member of
  // such a type is still refused.
  EXPECT_EQ(4u, RTDT_GetTypeSize(&reg, "Unknown*"));
  EXPECT_EQ(0u, RTDT_GetTypeSize(&reg, "Unknown"));
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, "typedef struct { int a; } D;"));
  EXPECT_EQ(RTDT_ERR_DUPLICATE, RTDT_ParseHeader(&reg, "typedef struct { int a; int b; } D;"));
  EXPECT_EQ(4u, RTDT_FindType(&reg, "D")->size);  // the first declaration stays
  // Made when the registry already holds types, so those must be entered too. A second table is
  // refused.
  ASSERT_EQ(0, RTDT_CreateHashTable(&reg, 1024, nullptr, nullptr));
  EXPECT_EQ(RTDT_ERR_ARG, RTDT_CreateHashTable(&reg, 1024, nullptr, nullptr));
  EXPECT_EQ(4u, RTDT_FindType(&reg, "D")->size);  // with the name table too
  // The slot array grows and keeps one empty slot.
  for (int i = 0; i < 40; i++) {
    std::string text = "typedef struct { int a; } G" + std::to_string(i) + ";";
    ASSERT_EQ(0, RTDT_ParseHeader(&reg, text.c_str()));
  }
  EXPECT_GT(reg.capacity, reg.count);
  // The slot after the last type is null, so the capacity has to stay above the count.
  EXPECT_EQ(nullptr, reg.types[reg.count]);
  EXPECT_NE(nullptr, RTDT_FindType(&reg, "G39"));
  EXPECT_EQ(0, RTDT_FreeHashTable(&reg));
  // Lookups go on working without the name table.
  EXPECT_NE(nullptr, RTDT_FindType(&reg, "G39"));
}

// A name means one layout for the whole run: a second declaration, of whatever category, is
// refused with its source and line, the rest of the text is still read, and records that embed
// the first declaration keep a consistent size.
TEST_F(RtdtTest, SecondDeclarationOfANameIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* name;
    int line;
  } cases[] = {
      {"typedef struct { int a; } S1;\ntypedef struct {\n int a; int b[100]; } S1;", "S1", 2},
      {"\n\ntypedef struct { char c; } int;", "int", 3},  // a built-in
      {"typedef struct { char c; } RTDataSmallString;", "RTDataSmallString", 1},
      {"typedef float S1;", "S1", 1},                                       // an alias over a type
      {"typedef float Al;\ntypedef int Al;", "Al", 2},                      // another alias
      {"typedef float Al2[3];\ntypedef struct { int x; } Al2;", "Al2", 2},  // a type over one
  };
  for (const Case& c : cases) {
    testenv::TruncateGameLog();
    EXPECT_EQ(RTDT_ERR_DUPLICATE, RTDT_ParseHeaderFrom(&reg, c.text, "prod/headers/x.h")) << c.text;
    const std::string where = "prod/headers/x.h:" + std::to_string(c.line) + ": ";
    const std::string log = testenv::ReadGameLog();
    EXPECT_NE(std::string::npos, log.find(where)) << c.text << log;
    EXPECT_NE(std::string::npos, log.find(std::string("'") + c.name + "'")) << log;
  }
  EXPECT_EQ(4u, RTDT_FindType(&reg, "int")->size);
  // The refused S1 would have been 4 + 400 = 404 bytes.
  EXPECT_EQ(4u, RTDT_FindType(&reg, "S1")->size);
  EXPECT_EQ(64u, RTDT_FindType(&reg, "RTDataSmallString")->size);
  // The same alias read again (a header parsed twice) is no second declaration.
  EXPECT_EQ(0, RTDT_ParseHeader(&reg, "typedef float Al;"));
  // Declarations after a refused one are still registered.
  EXPECT_EQ(RTDT_ERR_DUPLICATE,
            RTDT_ParseHeader(&reg, "typedef struct { int a; } S1; typedef struct { int z; } S9;"));
  EXPECT_NE(nullptr, RTDT_FindType(&reg, "S9"));
  // Types added directly, without a header, go through the same check, and the size of 400 is not
  // taken over.
  RTDataType again;
  memset(&again, 0, sizeof again);
  strcpy(again.name, "S9");
  again.size = 400;
  EXPECT_EQ(RTDT_ERR_DUPLICATE, RTDT_AddType(&reg, &again));
  EXPECT_EQ(4u, RTDT_GetTypeSize(&reg, "S9"));
}

}  // namespace
