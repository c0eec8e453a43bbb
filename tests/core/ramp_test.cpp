/*
 * Checks a timed ramp between two values, then the stateless blending helpers around it. A ramp is
 * initialised with start, end and duration, after which each advance updates time, fraction and
 * value together, so the tests read the fields after every call. One ramp is reused throughout the
 * first test, and each expectation there builds on the time left by the previous advance. Null
 * arguments and degenerate ranges have fixed answers of their own.
 */
#include "core/ramp.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

TEST(Ramp, AdvancesAndCompletes) {
  Ramp r;
  ASSERT_EQ(RampInit(&r, 0, 10, 100), 0);
  // The rate is the change per time unit: (10 - 0) / 100 = 0.1.
  EXPECT_FLOAT_EQ(r.rate, 0.1f);
  RampAdvance(&r, 25, 1);
  EXPECT_FLOAT_EQ(r.value, 2.5f);
  EXPECT_FLOAT_EQ(r.fraction, 0.25f);
  RampAdvance(&r, 100, 1);
  // 25 + 100 would be 125, but time stops at the duration and the rate drops to 0.
  EXPECT_FLOAT_EQ(r.time, 100.0f);
  EXPECT_EQ(r.rate, 0.0f);
  EXPECT_FLOAT_EQ(r.value, 10.0f);
  // add = 0 sets the time.
  RampAdvance(&r, 50, 0);
  EXPECT_FLOAT_EQ(r.time, 50.0f);
  EXPECT_FLOAT_EQ(r.value, 5.0f);
  // Running back below the start holds the start value.
  RampAdvance(&r, -80, 1);
  EXPECT_FLOAT_EQ(r.value, 0.0f);
  // Time is now 50 - 80 = -30, so the fraction goes negative although the value is clamped.
  EXPECT_LT(r.fraction, 0.0f);

  // With no positive duration the ramp is complete at once: it holds the end value, and time keeps
  // the duration as given, even -5.
  for (float duration : {0.0f, -5.0f}) {
    ASSERT_EQ(RampInit(&r, 3, 7, duration), 0);
    EXPECT_FLOAT_EQ(r.value, 7.0f);
    EXPECT_FLOAT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.rate, 0.0f);
    EXPECT_FLOAT_EQ(r.time, duration);
  }
  RampInit(&r, 3, 7, 0);
  RampAdvance(&r, 5, 1);
  EXPECT_FLOAT_EQ(r.value, 7.0f);
  EXPECT_EQ(RampValue(nullptr), -1.0f);
  EXPECT_EQ(RampInit(nullptr, 0, 1, 1), -1);
  EXPECT_EQ(RampAdvance(nullptr, 1, 1), -1);
}

TEST(Ramp, Interpolation) {
  EXPECT_EQ(LerpClamped(2, 4, 1.5f), 4.0f);
  EXPECT_EQ(LerpClamped(2, 4, -1), 2.0f);
  EXPECT_FLOAT_EQ(LerpClamped(2, 4, 0.25f), 2.5f);
  // An empty range gives 0 instead of dividing by zero, even for an input above it.
  EXPECT_EQ(InvLerpClamped(5, 2, 2), 0.0f);
  EXPECT_FLOAT_EQ(InvLerpClamped(3, 2, 4), 0.5f);
  EXPECT_EQ(InvLerpClamped(9, 2, 4), 1.0f);
  EXPECT_EQ(InvLerpClamped(-9, 2, 4), 0.0f);
  EXPECT_FLOAT_EQ(CosineLerp(0, 10, 0.5f), 5.0f);
  EXPECT_FLOAT_EQ(CosineLerp(0, 10, 1.0f), 10.0f);
  const float a[4] = {0, 1, 2, 3}, b[4] = {4, 5, 6, 7};
  float out[4] = {-1, -1, -1, -1};
  Lerp4Clamped(a, b, out, 0.5f);
  EXPECT_FLOAT_EQ(out[3], 5.0f);
  Vec3LerpClamped(a, b, out, 2.0f);
  EXPECT_FLOAT_EQ(out[2], 6.0f);
  EXPECT_FLOAT_EQ(out[3], 5.0f);  // the fourth component is not touched
  Vec3LerpClamped(a, nullptr, out, 0.0f);
  // Still 4 from the previous call: a null input writes nothing, whereas a blend at 0 would have
  // stored a[0], which is 0.
  EXPECT_FLOAT_EQ(out[0], 4.0f);
}

TEST(Ramp, EnvelopeCurves) {
  struct {
    float t;
    int in, out;
    float expected;
  } cases[] = {
      {0.5f, 1, 3, 1.0f},  {0.975f, 0, 3, 0.275f}, {1.0f, 0, 0, 0.0f},
      {0.2f, 4, 0, 0.0f},  {0.0f, 1, 1, 0.05f},    {0.025f, 2, 0, 0.375f},
      {-0.2f, 0, 0, 0.0f}, {0.6f, 3, 0, 1.0f},     {0.3f, 0, 9, 0.0f},
  };
  // Each row has a different t, so printing it identifies the failing row.
  for (auto& c : cases) EXPECT_NEAR(EaseCurve(c.t, c.in, c.out), c.expected, 1e-6f) << c.t;
}

TEST(Ramp, ConditionalFactorsAndApproach) {
  float p[4] = {0.1f, 0.2f, 0.3f, 0.4f}, f[4];
  ProbToConditional(4, p, f);
  // Each factor is the weight divided by the running sum up to it: 0.1/0.1, 0.2/0.3, 0.3/0.6,
  // 0.4/1.0.
  const float expected[4] = {1.0f, 2.0f / 3.0f, 0.5f, 0.4f};
  for (int i = 0; i < 4; i++) EXPECT_NEAR(f[i], expected[i], 1e-6f) << i;
  // Blending the values in order with these factors gives the weighted mean.
  const float values[4] = {10, 20, 30, 40};
  float v = values[0];
  // The running value goes 10, 16.67, 23.33, 30; the first factor is not needed.
  for (int i = 1; i < 4; i++) v = v * (1 - f[i]) + values[i] * f[i];
  EXPECT_NEAR(v, 0.1f * 10 + 0.2f * 20 + 0.3f * 30 + 0.4f * 40, 1e-4f);
  float two[2] = {0.3f, 0.7f}, f2[2];
  ProbToConditional(2, two, f2);
  EXPECT_FLOAT_EQ(f2[1], 0.7f);
  const float w3[3] = {0, 0, 1};
  float f3[3];
  ProbToConditional3(w3, f3);
  // The running sum is still 0 here, so the factor is 0 rather than 0/0.
  EXPECT_EQ(f3[1], 0.0f);
  EXPECT_EQ(f3[0], 1.0f);

  EaseApproach e = {0, 10};
  EXPECT_FLOAT_EQ(EaseApproachStep(&e, 20), 20.0f);
  e.value = 0;
  EXPECT_NEAR(EaseApproachStep(&e, 5), 5 * sinf(0.785f), 1e-5f);
  EXPECT_NEAR(EaseApproachValue(&e), 3.534f, 1e-3f);
  EXPECT_EQ(EaseApproachStep(nullptr, 5), 0.0f);
  EXPECT_EQ(EaseApproachValue(nullptr), 0.0f);
}

}  // namespace
