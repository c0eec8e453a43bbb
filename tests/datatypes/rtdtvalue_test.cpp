/*
 * Checks access to single values inside records that are described by registered types. A member
 * path is resolved to an address, and the value there is turned into text or set from it; further
 * tests walk a type's members, format and parse delimited value lines, compare records and refuse
 * redefined types. The fixture offers both routes to a value's text: the narrow helper makes one
 * call, the wide one finds the member first and then formats it. Setting a member leaves the rest
 * of the record alone, so tests clear a record once and fill it member by member.
 */
#include "datatypes/rtdtvalue.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "datatypes/rtdttext.h"
#include "tests/support/rtdt_fixture.h"

namespace {

using rtdtfix::AllTypes;

class RtdtValueTest : public rtdtfix::RegistryTest {
 protected:
  std::string Get(const char* type, const char* path, void* record) {
    char buffer[512];
    EXPECT_EQ(0, RTDT_GetMemberAsText(&reg, type, path, record, buffer, sizeof buffer)) << path;
    return buffer;
  }
  // Takes the two steps separately: the lookup yields the address together with the type and
  // member, which the formatter needs to choose the form of the text. The formatter reports
  // success as 1, unlike the calls that return 0, and its capacity counts characters, not bytes.
  std::wstring GetWide(const char* path, void* record) {
    const RTDataType* type;
    const RTDataMember* member;
    void* at = RTDT_FindMember(&reg, "AllTypes", path, record, &type, &member);
    EXPECT_NE(nullptr, at) << path;
    wchar_t buffer[256];
    EXPECT_EQ(1, RTDT_ValueToWideText(type->name, member, at, buffer, 256));
    return buffer;
  }
};

// Every base type: the text it renders as, and that text read back (narrow and wide) gives the
// same bytes.
TEST_F(RtdtValueTest, ValueTextsOfEveryBaseType) {
  // Clearing first makes the padding equal in all records compared below and ends the strings.
  AllTypes r;
  memset(&r, 0, sizeof r);
  r.c = 'x';
  r.uc = 65;
  r.u8 = 200;
  r.i8 = -5;
  r.s = -300;
  r.i16 = 12345;
  r.us = 65535;
  r.u16 = 40000;
  r.i = -7;
  r.i32 = 2147483647;
  r.t = 1700000000;
  r.ui = 4000000000u;
  r.u32 = 1;
  r.sz = 42;
  r.f = 1.5f;
  r.i64 = -9000000000LL;
  // Above the largest signed 64-bit value, about 9.22e18, so formatting it as signed would show a
  // negative number. The value of ui does the same for 32 bits.
  r.u64 = 18000000000000000000ULL;
  r.d = 0.1;
  const wchar_t wide[] = L"h\u00e9llo";
  // The loop stops before the terminator; the zeroed record supplies it.
  for (int i = 0; wide[i]; i++) r.w[i] = wide[i];
  strcpy(r.str, "abc");
  r.p = 0x1234;

  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"c", "x"},
      {"uc", "65c"},
      {"u8", "200c"},
      {"i8", "-5"},
      {"s", "-300"},
      {"i16", "12345"},
      {"us", "65535"},
      {"u16", "40000"},
      {"i", "-7"},
      {"i32", "2147483647"},
      {"t", "1700000000"},
      {"ui", "4000000000"},
      {"u32", "1"},
      {"sz", "42"},
      {"f", "1.500000"},
      {"i64", "-9000000000"},
      {"u64", "18000000000000000000"},
      {"d", "0.10000000000000000555"},
      {"w", "h\xc3\xa9llo"},
      {"str", "abc"},
      {"p", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, Get("AllTypes", c.path, &r)) << c.path;
  }
  // Narrow round trip: every member read back from its text equals the original (the
  // pointer is left 0 by readers).
  AllTypes back;
  memset(&back, 0, sizeof back);
  for (const auto& c : cases) {
    ASSERT_EQ(0, RTDT_SetMemberFromText(&reg, "AllTypes", c.path, &back, c.text)) << c.path;
  }
  AllTypes expect = r;
  expect.p = 0;
  EXPECT_EQ(0, memcmp(&expect, &back, sizeof back));

  // Wide round trip.
  AllTypes wideBack;
  // A separate cleared record, so that members set in the narrow pass cannot hide one that the
  // wide pass fails to store.
  memset(&wideBack, 0, sizeof wideBack);
  for (const auto& c : cases) {
    std::wstring w = GetWide(c.path, &r);
    ASSERT_EQ(0, RTDT_SetMemberFromWideText(&reg, "AllTypes", c.path, &wideBack, w.c_str()))
        << c.path;
  }
  EXPECT_EQ(0, memcmp(&expect, &wideBack, sizeof wideBack));
  EXPECT_EQ(L"200c", GetWide("u8", &r));
  EXPECT_EQ(std::wstring(wide), GetWide("w", &r));
}

TEST_F(RtdtValueTest, ReadingRules) {
  AllTypes r;
  memset(&r, 0, sizeof r);
  // Must outlive the table below, which keeps a pointer to its characters.
  static const std::string longText(100, 'q');
  // Numbers too large for the member wrap: 300 - 256 = 44 and 70000 - 65536 = 4464. A null back
  // skips the comparison in the loop; str is checked after it.
  const struct {
    const char* path;
    const char* text;
    const char* back;
  } cases[] = {
      {"c", "yes", "y"},
      {"u8", "300c", "44c"},  // low 8 bits
      {"us", "70000", "4464"},
      {"i", "  -12abc", "-12"},
      {"i", "abc", "0"},
      {"str", longText.c_str(), nullptr},
      {"d", "1e-30", "1.0000000000000001e-30"},
      {"p", "55", ""},
  };
  // The record is kept from one case to the next, so "abc" has to overwrite the -12 stored before
  // it with 0 rather than leave the member alone.
  for (const auto& c : cases) {
    ASSERT_EQ(0, RTDT_SetMemberFromText(&reg, "AllTypes", c.path, &r, c.text)) << c.path;
    if (c.back) {
      EXPECT_EQ(c.back, Get("AllTypes", c.path, &r)) << c.path;
    }
  }
  // Of the 100 characters, 63 are stored, and the terminator takes the last place.
  EXPECT_EQ(std::string(63, 'q'), r.str);
  EXPECT_EQ(0u, r.p);
}

// Floats and doubles read back exactly; values that "%f" keeps exactly are still written as
// before, and old six-decimal texts still read.
TEST_F(RtdtValueTest, FloatsReadBackExactly) {
  // Six decimals would turn the tiny values into 0.000000 and lose them, while 1.0f survives that
  // form. The list also holds the largest finite float.
  const float floats[] = {0.0000001f, 1e-20f, 3.4028235e38f, -2.5e-7f, 0.1f, 123456.789f, 1.0f};
  for (float f : floats) {
    AllTypes r;
    memset(&r, 0, sizeof r);
    r.f = f;
    std::string text = Get("AllTypes", "f", &r);
    AllTypes back;
    memset(&back, 0, sizeof back);
    RTDT_SetMemberFromText(&reg, "AllTypes", "f", &back, text.c_str());
    // Compared for equality, not nearness, because the text must identify the exact float.
    EXPECT_EQ(f, back.f) << text;
  }
  AllTypes r;
  memset(&r, 0, sizeof r);
  r.f = 0.1f;
  // The six-decimal text of 0.1f already reads back to the same float, so the short form is kept;
  // 0.0000001f needs a longer one.
  EXPECT_EQ("0.100000", Get("AllTypes", "f", &r));
  r.f = 0.0000001f;
  EXPECT_NE("0.000000", Get("AllTypes", "f", &r));
  // Includes the smallest subnormal magnitude, 1e300 near the upper end of the range, and 2/3,
  // which has no finite binary form.
  const double doubles[] = {1e-30, 1e300, -4.9e-324, 0.1, 2.0 / 3.0};
  for (double d : doubles) {
    r.d = d;
    std::string text = Get("AllTypes", "d", &r);
    AllTypes back;
    RTDT_SetMemberFromText(&reg, "AllTypes", "d", &back, text.c_str());
    EXPECT_EQ(d, back.d) << text;
  }
  ASSERT_EQ(0, RTDT_SetMemberFromText(&reg, "AllTypes", "f", &r, "2.500000"));
  EXPECT_EQ(2.5f, r.f);
}

TEST_F(RtdtValueTest, MemberPathsAndIndexBounds) {
  // Byte offsets for the table below: pts starts at 0, v at 16 and s at 32, and the record is 40
  // bytes long.
  struct {
    float pts[2][2];
    int32_t v[4];
    char s[8];
  } r;
  memset(&r, 0, sizeof r);
  // Indices along a path to a plain value add up: v[1].x[2] is element 1 + 2 = 3, at 16 + 3 * 4 =
  // 28, while v[1].x[3] is element 4 and out of range. A missing index means element 0, a mere
  // prefix such as "pt" does not match, and the empty path is the record itself.
  const struct {
    const char* path;
    int offset;  // -1: addresses nothing
  } cases[] = {
      {"pts[1].x", 8},  {"pts[1].y", 12},  {"pts[0].x", 0},   {"pts.x", 0},      {"pts[2].x", -1},
      {"pts[9].y", -1}, {"pts[-1].x", -1}, {"v[3]", 28},      {"v[4]", -1},      {"v", 16},
      {"v.x", 16},      {"v.x[3]", 28},    {"v[1].x[2]", 28}, {"v[1].x[3]", -1}, {"s[7]", 39},
      {"s[8]", -1},     {"nothing", -1},   {"pt", -1},        {"", 0},
  };
  for (const auto& c : cases) {
    const RTDataType* type;
    const RTDataMember* member;
    char* at = (char*)RTDT_FindMember(&reg, "Paths", c.path, &r, &type, &member);
    if (c.offset < 0) {
      EXPECT_EQ(nullptr, at) << c.path;
      // A path that addresses nothing has to fail in the setter too, not just in the lookup.
      EXPECT_EQ(RTDT_ERR_PATH, RTDT_SetMemberFromText(&reg, "Paths", c.path, &r, "1")) << c.path;
    } else {
      EXPECT_EQ((char*)&r + c.offset, at) << c.path;
    }
  }
  // A data file key with an index beyond the member writes nothing.
  char before[sizeof r];
  // Element 100 would lie at 16 + 400 = 416, far outside the 40-byte record; the copy shows that
  // nothing inside it changed either.
  memcpy(before, &r, sizeof r);
  EXPECT_EQ(RTDT_ERR_PATH, RTDT_SetMemberFromText(&reg, "Paths", "v[100]", &r, "7"));
  EXPECT_EQ(0, memcmp(before, &r, sizeof r));
  // An indexed string element stores no further than the member's end.
  ASSERT_EQ(0, RTDT_SetMemberFromText(&reg, "Paths", "s[5]", &r, "abcdef"));
  // From s[5] three bytes remain in the member: "a", "b" and the terminator.
  EXPECT_EQ(std::string("ab"), std::string(r.s + 5));
  const RTDataType* type = nullptr;
  EXPECT_EQ(nullptr, RTDT_FindMember(&reg, "NoSuchType", "v", &r, &type, nullptr));
}

TEST_F(RtdtValueTest, WalkOrderAndDepths) {
  struct Visit {
    std::string type, member;
    int index, depth;
  };
  std::vector<Visit> visits;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the vector
  // travels through the user argument instead. The member may be null, which is recorded as an
  // empty name.
  auto cb = [](const RTDataType* t, const RTDataMember* m, int index, void*, void* user,
               int depth) {
    ((std::vector<Visit>*)user)->push_back({t->name, m ? m->name : "", index, depth});
    return 0;
  };
  const RTDataType* player = RTDT_FindType(&reg, "Player");
  ASSERT_EQ(0, RTDT_WalkMembers(&reg, player, nullptr, 0, nullptr, cb, &visits, 0, 0));
  // One visit for lives, one for the name struct, 64 for its characters, one for Vec2 and two for
  // x and y. A struct is visited before its members, so the characters fill visits 2 to 65.
  ASSERT_EQ(1u + 1 + 64 + 1 + 2, visits.size());
  EXPECT_EQ("int", visits[0].type);
  EXPECT_EQ(2, visits[0].depth);
  EXPECT_EQ("RTDataSmallString", visits[1].type);
  EXPECT_EQ(1, visits[1].depth);
  EXPECT_EQ("string", visits[2].member);
  EXPECT_EQ(3, visits[2].depth);
  EXPECT_EQ(63, visits[65].index);
  EXPECT_EQ("Vec2", visits[66].type);
  EXPECT_EQ("y", visits[68].member);
  int leaves = 0;
  EXPECT_EQ(0, RTDT_CountLeaves(&reg, player, &leaves));
  // The four are lives, the name string, x and y.
  EXPECT_EQ(4, leaves);  // a string counts once
  EXPECT_EQ(4, RTDT_CountLeavesByName(&reg, "Player"));
  EXPECT_EQ(RTDT_ERR_TYPE, RTDT_CountLeavesByName(&reg, "Nope"));
  // A negative callback result ends the walk with it.
  auto stop = [](const RTDataType*, const RTDataMember*, int, void*, void*, int) { return -5; };
  // The callback fails on its first visit, and its -5 comes back unchanged.
  EXPECT_EQ(-5, RTDT_WalkMembers(&reg, player, nullptr, 0, nullptr, stop, nullptr, 1, 0));
}

TEST_F(RtdtValueTest, ValueLines) {
  ASSERT_EQ(0,
            RTDT_ParseHeader(&reg,
                             "typedef struct { int a; float b; } AB;\n"
                             "typedef struct { RTDataSmallString s; RTDataSmallString t; } SS;"));
  struct {
    int32_t a;
    float b;
  } ab = {1, 2.5f};
  char line[64];
  ASSERT_EQ(0, RTDT_FormatValues(&reg, "AB", &ab, line, sizeof line, ",", nullptr));
  // The separator also follows the last value.
  EXPECT_STREQ("1,2.500000,", line);
  ASSERT_EQ(0, RTDT_FormatValues(&reg, "AB", &ab, line, sizeof line, ",", "'"));
  EXPECT_STREQ("'1','2.500000',", line);
  // Six bytes hold five characters and the terminator, so the cut falls inside the second number.
  ASSERT_EQ(0, RTDT_FormatValues(&reg, "AB", &ab, line, 6, ",", nullptr));
  EXPECT_STREQ("1,2.5", line);
  EXPECT_EQ(RTDT_ERR_ARG, RTDT_FormatValues(&reg, "AB", &ab, line, 0, ",", nullptr));
  EXPECT_EQ(RTDT_ERR_TYPE, RTDT_FormatValues(&reg, "XX", &ab, line, 10, ",", nullptr));

  // Too few values is an error, but those present are stored first: "1" fails and still sets a.
  // Surplus values are ignored, and the separator after the last value may be missing.
  const struct {
    const char* text;
    int rc, a;
  } parses[] = {{"1", RTDT_ERR_PARSE, 1}, {"1,2", 0, 1}, {"1,2,3", 0, 1}, {"5, 7", 0, 5}};
  for (const auto& c : parses) {
    ab = {9, 9.0f};
    EXPECT_EQ(c.rc, RTDT_ParseValues(&reg, "AB", &ab, c.text, ",", nullptr)) << c.text;
    EXPECT_EQ(c.a, ab.a) << c.text;
  }
  EXPECT_EQ(7.0f, ab.b);
  ab = {9, 9.0f};
  EXPECT_EQ(RTDT_ERR_PARSE, RTDT_ParseValues(&reg, "AB", &ab, "1", ",", nullptr));
  // The missing value reads as 0 and not as the 9 set before the call.
  EXPECT_EQ(0.0f, ab.b);
  char ss[128];
  ASSERT_EQ(0, RTDT_ParseValues(&reg, "SS", ss, "5, 7,", ",", nullptr));
  EXPECT_STREQ("5", ss);
  // Strings keep the blank after the separator, which number parsing skips. The second string
  // starts at byte 64.
  EXPECT_STREQ(" 7", ss + 64);
  // Inside the quotes a comma belongs to the value and does not split it.
  ASSERT_EQ(0, RTDT_ParseValues(&reg, "SS", ss, "'a,b','c',", ",", "'"));
  EXPECT_STREQ("a,b", ss);
  EXPECT_STREQ("c", ss + 64);

  struct {
    int32_t a;
    float b;
  } other = {1, 3.0f};
  ab = {1, 2.5f};
  // The first members are equal, so 2.5 against 3.0 decides.
  EXPECT_LT(RTDT_CompareRecords(&reg, "AB", &ab, &other), 0);
  EXPECT_EQ(0, RTDT_CompareRecords(&reg, "AB", &ab, &ab));
}

}  // namespace

namespace {

// A type cannot be redefined under its own name (so no walk can recurse without end), and the
// text of the redefinition hazard reads nothing past the record.
TEST_F(RtdtValueTest, RedefinedTypesAreRefusedSoRecordsKeepTheirSize) {
  // If the last definition replaced the first, A would hold B and B would hold A. Refusing it
  // leaves both earlier types in place.
  EXPECT_EQ(RTDT_ERR_DUPLICATE, RTDT_ParseHeader(&reg,
                                                 "typedef struct { int a; } A;\n"
                                                 "typedef struct { A a; } B;\n"
                                                 "typedef struct { B b; } A;\n"));
  EXPECT_EQ(RTDT_ERR_DUPLICATE, RTDT_ParseHeader(&reg, "typedef struct { Vec2 v; } Vec2;"));
  ASSERT_EQ(0, RTDT_FreeHashTable(&reg));
  ASSERT_EQ(0, RTDT_CreateHashTable(&reg, 64, nullptr, nullptr));
  int leaves = 0;
  // After the hash table is freed and created anew, A must still be found with its first
  // definition, a single int.
  EXPECT_EQ(0, RTDT_CountLeaves(&reg, RTDT_FindType(&reg, "A"), &leaves));
  EXPECT_EQ(1, leaves);

  // S embedded in T, then S declared again larger: a value for the larger S read into a T.
  EXPECT_EQ(RTDT_ERR_DUPLICATE, RTDT_ParseHeader(&reg,
                                                 "typedef struct { int a; } S;\n"
                                                 "typedef struct { S s; } T;\n"
                                                 "typedef struct { int a; int b[100]; } S;"));
  ASSERT_EQ(4u, RTDT_GetTypeSize(&reg, "T"));
  // With the larger S, b[99] would lie at 4 + 99 * 4 = 400, within the filler bytes, so a stray
  // write would show up there instead of hitting foreign memory.
  std::vector<uint8_t> memory(4 + 512, 0x5a);  // the record, then bytes that are not its own
  RTDT_ReadText(&reg, "T", memory.data(), "s.b[99] = 7\r\ns.a = 3\r\n", nullptr, nullptr);
  int32_t a;
  memcpy(&a, memory.data(), 4);
  EXPECT_EQ(3, a);
  // Asserted so that the first changed byte ends the test instead of reporting hundreds.
  for (size_t i = 4; i < memory.size(); i++) ASSERT_EQ(0x5a, memory[i]) << i;
}

}  // namespace
