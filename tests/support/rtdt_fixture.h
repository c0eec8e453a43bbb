// A type registry with the record types the typed-record tests use.
#pragma once
#include <gtest/gtest.h>

#include <stdint.h>

#include "datatypes/rtdt.h"

namespace rtdtfix {

// Types: Vec2 {x, y}; Player {lives, name (RTDataSmallString), pos (Vec2)}; CA {c, a[2]};
// Paths {pts[2] (Vec2), v[4], s[8]}; AllTypes (one member of every base type); Item {id, n}.
extern const char* const kHeader;

// The C mirror of AllTypes, to fill records in tests.
struct AllTypes {
  char c;
  uint8_t uc;
  uint8_t u8;
  int8_t i8;
  int16_t s;
  int16_t i16;
  uint16_t us;
  uint16_t u16;
  int32_t i;
  int32_t i32;
  int32_t t;
  uint32_t ui;
  uint32_t u32;
  uint32_t sz;
  float f;
  int64_t i64;
  uint64_t u64;
  double d;
  int32_t w[16];
  char str[64];
  uint32_t p;
  int32_t pad;
};
struct Player {
  int32_t lives;
  char name[64];
  float x, y;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  RTDTParser reg;
};

}  // namespace rtdtfix
