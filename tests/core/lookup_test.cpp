/*
 * Checks sine, cosine and tangent lookup tables, number helpers for powers of two, rounding and
 * clamping, and colour conversion. A table with samples answers from the nearest sample at or
 * below x, while one without samples calls its function. Much of this is driven by small case
 * tables that concentrate on range ends and on rounding direction.
 */
#include "core/lookup.h"

#include <gtest/gtest.h>
#include <math.h>

#include "core/mempool.h"

namespace {

TEST(Lookup, GlobalTablesHoldTheirKnownSamples) {
  ASSERT_EQ(VecInit(), 0);
  EXPECT_EQ(gSinTable.count, 8192);
  // 8192 samples over a full turn: 8192 / (2 * pi) is about 1303.797 samples per radian. Sample
  // 4096 is therefore half a turn and 2048 a quarter.
  EXPECT_FLOAT_EQ(gSinTable.inverseStep, 1303.7972f);
  EXPECT_EQ(gCosTable.samples[0], 1.0f);
  EXPECT_EQ(gSinTable.samples[0], 0.0f);
  EXPECT_EQ(gTanTable.samples[0], 0.0f);
  EXPECT_NEAR(gCosTable.samples[4096], -1.0f, 1e-6f);
  EXPECT_NEAR(gSinTable.samples[2048], 1.0f, 1e-6f);
  // The lookup truncates and wraps at the end of the table.
  float x = 100.7f / gSinTable.inverseStep;
  EXPECT_EQ(LookupTableSample(&gSinTable, x), gSinTable.samples[100]);
  // Position 8193.2 truncates to 8193 and wraps to sample 1.
  EXPECT_EQ(LookupTableSample(&gSinTable, 8193.2f / gSinTable.inverseStep), gSinTable.samples[1]);
}

TEST(Lookup, TableWithoutSamplesCallsItsFunction) {
  LookupTable t = {MathCosf, 0, 1, 1, 1, nullptr};
  EXPECT_EQ(LookupTableSample(&t, 0.5f), cosf(0.5f));
  // Refused in turn: no function, an empty range, and no samples.
  EXPECT_EQ(LookupTableInit(&t, nullptr, 0, 1, 4), -1);
  EXPECT_EQ(LookupTableInit(&t, MathSinf, 1, 1, 4), -1);
  EXPECT_EQ(LookupTableInit(&t, MathSinf, 0, 1, 0), -1);
  ASSERT_EQ(LookupTableInit(&t, MathSinf, 0, 2, 4), 0);
  // Four samples over 0 to 2 are 0.5 apart, so the last one is at 1.5 and the end of the range is
  // not sampled.
  EXPECT_FLOAT_EQ(t.inverseStep, 2.0f);
  EXPECT_FLOAT_EQ(t.samples[3], sinf(1.5f));
  MMS_Free(t.samples);
}

TEST(Lookup, IntegerAndFloatHelpers) {
  struct {
    int n, next, pow2;
  } pow2[] = {{0, 1, 0},    {1, 1, 1},       {5, 8, 0}, {64, 64, 1},
              {96, 128, 0}, {1024, 1024, 1}, {-3, 1, 0}};
  for (auto& c : pow2) {
    EXPECT_EQ(NextPow2(c.n), c.next) << c.n;
    EXPECT_EQ(IsPow2(c.n), c.pow2) << c.n;
  }
  // Truncates to a step of 1/255: 0.5 * 255 is 127.5, which becomes 127.
  EXPECT_FLOAT_EQ(Quantize255(0.5f), 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(Quantize255(0.999f), 254.0f / 255.0f);
  EXPECT_FLOAT_EQ(Quantize255(1.0f), 1.0f);
  EXPECT_EQ(FloatUlp(1.0f), ldexpf(1.0f, -23));
  // The argument is the bit pattern of a float: its exponent field is 129, less the bias of 127.
  EXPECT_EQ(FloatExponent(0x40800000u), 2);  // 4.0
  struct {
    double x;
    int floor16;
  } floors[] = {{3.7, 3}, {-3.7, -4}, {0.0, 0}, {32767.5, 32767}, {-0.99999999, -1}};
  for (auto& c : floors) EXPECT_EQ(FloatFastFloor16(c.x), c.floor16) << c.x;
  EXPECT_EQ(FloatFastFloor16f(-2.5f), -3);
  EXPECT_EQ(FloatFastByte(0.0f), 0);
  EXPECT_EQ(FloatFastByte(200.9f), 200);
  EXPECT_EQ(FloatFastByte(255.5f), 255);
  struct {
    double x;
    // NaN counts as 0 and is then clamped, so it gives 5 in the range 5 to 9 but 0 in -1 to 1.
    int64_t lo, hi, held;
  } held[] = {{-2.9, -10, 10, -2},
              {1e300, INT32_MIN, INT32_MAX, INT32_MAX},
              {-1e300, 0, 100, 0},
              {NAN, 5, 9, 5},
              {NAN, -1, 1, 0},
              {-INFINITY, INT64_MIN, INT64_MAX, INT64_MIN},
              {9.3e18, INT64_MIN, INT64_MAX, INT64_MAX}};
  for (auto& c : held) EXPECT_EQ(TruncClamped(c.x, c.lo, c.hi), c.held) << c.x;
}

TEST(Lookup, ColourPackingAndHsv) {
  const float c[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  // With 1 the bytes from the top are alpha, red, green, blue; with 0 they are red, green, blue,
  // alpha. Green 0.5 becomes 127, or 0x7F.
  EXPECT_EQ(ColorPack(c, 1), 0xFFFF7F00u);
  EXPECT_EQ(ColorPack(c, 0), 0xFF7F00FFu);
  float back[4];
  ColorUnpack(0xFF7F00FFu, back, 0);
  EXPECT_FLOAT_EQ(back[1], 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(back[3], 1.0f);
  ColorUnpack(0x80FF0000u, back, 1);
  EXPECT_FLOAT_EQ(back[0], 1.0f);
  EXPECT_FLOAT_EQ(back[3], 128.0f / 255.0f);

  struct {
    float hsv[3];
    float rgb[3];
  } cases[] = {
      {{120, 1, 1}, {0, 1, 0}},
      {{0, 1, 1}, {1, 0, 0}},
      {{300, 1, 0.5f}, {0.5f, 0, 0.5f}},
      {{77, 0, 0.3f}, {0.3f, 0.3f, 0.3f}},
      {{200, 1, 0}, {0, 0, 0}},
      // Hues outside [0, 360) turn the wheel.
      {{480, 1, 1}, {0, 1, 0}},
      {{-240, 1, 1}, {0, 1, 0}},
      {{360, 1, 1}, {1, 0, 0}},
      {{-1e-7f, 1, 1}, {1, 0, 0}},
  };
  for (auto& t : cases) {
    // Starting values outside the colour range, so a channel that is not written shows up.
    float rgb[3] = {-9, -9, -9};
    HsvToRgb(t.hsv, rgb);
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(rgb[i], t.rgb[i], 1e-5f) << "hue " << t.hsv[0] << " channel " << i;
  }
  float rgb[3] = {7, 7, 7};
  HsvToRgb(nullptr, rgb);
  EXPECT_EQ(rgb[0], 7.0f);
}

}  // namespace
