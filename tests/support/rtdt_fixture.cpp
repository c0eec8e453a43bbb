/*
 * Parses a header text into a fresh registry and checks the computed layouts against the compiled
 * C structs. Tests can then fill a struct and hand it over as a typed record, so a change to a
 * type here needs the same change in its mirror.
 */
#include "tests/support/rtdt_fixture.h"

#include <stddef.h>

namespace rtdtfix {

const char* const kHeader =
    "typedef struct { float x; float y; } Vec2;\n"
    "typedef struct {\n"
    "  int lives;\n"
    "  RTDataSmallString name;\n"
    "  Vec2 pos;\n"
    "} Player;\n"
    "typedef struct { char c; int a[2]; } CA;\n"
    "typedef struct { Vec2 pts[2]; int v[4]; char s[8]; } Paths;\n"
    "typedef struct { int id; int n; } Item;\n"
    "typedef struct {\n"
    "  char c; unsigned char uc; uns8 u8; int8 i8; short s; int16 i16; unsigned short us;\n"
    "  uns16 u16; int i; int32 i32; time_t t; unsigned int ui; uns32 u32; size_t sz;\n"
    "  float f; int64 i64; uns64 u64; double d; wchar_t w[16]; char str[64]; void* p; int pad;\n"
    "} AllTypes;\n";

void RegistryTest::SetUp() {
  RTDT_ResetAliases();
  ASSERT_EQ(0, RTDT_Init(&reg, 4, nullptr, nullptr));
  ASSERT_EQ(0, RTDT_ParseHeader(&reg, kHeader));
  ASSERT_EQ(0, RTDT_CreateHashTable(&reg, 64, nullptr, nullptr));
  const RTDataType* all = RTDT_FindType(&reg, "AllTypes");
  ASSERT_NE(nullptr, all);
  ASSERT_EQ(sizeof(AllTypes), all->size);
  // Members count from 0, so 17 is d and 19 is str. Their offsets are 56 and 128, which holds only
  // if the 64-bit members align to 8 and each wchar_t takes 4 bytes.
  ASSERT_EQ(offsetof(AllTypes, d), RTDT_MemberOffset(all, 17));
  ASSERT_EQ(offsetof(AllTypes, str), RTDT_MemberOffset(all, 19));
  // 4 + 64 + 8 = 76 bytes: the mirror spells out the small string as char[64] and the nested Vec2
  // as two floats.
  ASSERT_EQ(sizeof(Player), RTDT_FindType(&reg, "Player")->size);
}

void RegistryTest::TearDown() { RTDT_Free(&reg); }

}  // namespace rtdtfix
