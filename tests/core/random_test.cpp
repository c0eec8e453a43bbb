/*
 * Pins the exact output of two seeded generators, then checks ranges and proportions for the draws
 * based on the C library generator and for a weighted sampling table. The global generator and the
 * library one keep state between calls, so tests set a seed before relying on a sequence, and the
 * order of draws matters. The sampling table must be built before it is drawn from and freed
 * afterwards; allocation counters confirm that failed and successful builds return their memory.
 */
#include "core/random.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <time.h>

#include "core/clock.h"
#include "tests/support/counting_alloc.h"

namespace {

TEST(Random, LcgRecordSequences) {
  Lcg g;
  ASSERT_EQ(LcgInit(&g), 0);
  const uint32_t first[] = {774, 238, 542, 86};
  for (uint32_t v : first) EXPECT_EQ(LcgNext(&g), v);
  LcgInit(&g);
  EXPECT_EQ(LcgInt(&g, 10), 7u);  // 774 / 100
  // k = 1000 / 3 = 333, so the top state 999 gives (999 / 333) mod 3 = 0.
  LcgSetParams(&g, 0, 999, 1000);
  EXPECT_EQ(LcgInt(&g, 3), 0u);
  EXPECT_EQ(LcgInt(&g, 0), 0u);
  // The product and sum wrap at 2^32 before the modulus.
  LcgSetParams(&g, 0x10000, 5, 0);
  // A modulus of 0 is stored as 1, which keeps the remainder defined.
  EXPECT_EQ(LcgGetModulus(&g), 1u);
  LcgSetParams(&g, 0x10000, 5, 1000000007u);
  LcgPutSeed(&g, 0x10001);
  // 0x10001 * 0x10000 wraps to 65536, so the result is 65541; without the wrap it would be
  // 295032809.
  EXPECT_EQ(LcgNext(&g), (0x10001u * 0x10000u + 5u) % 1000000007u);
  LcgInit(&g);
  EXPECT_FLOAT_EQ(LcgFloat(&g, 1.0f, 3.0f), 1.0f + 2.0f * 0.774f);

  EXPECT_EQ(LcgInit(nullptr), -1);
  EXPECT_EQ(LcgSeed(nullptr, 1), -1);
  EXPECT_EQ(LcgNext(nullptr), 0u);
  EXPECT_EQ(LcgInt(nullptr, 4), 0u);
  EXPECT_EQ(LcgGetSeed(nullptr), 0u);
  LcgPutSeed(nullptr, 3);
  LcgSetMultiplier(nullptr, 3);
}

TEST(Random, GlobalGenerator) {
  RandLcgSetState(0);
  EXPECT_EQ(RandLcgNext(), 38);
  EXPECT_EQ(RandLcgNext(), 7719);
  EXPECT_EQ(RandLcgNext(), 21238);
  RandLcgSetState(0);
  // The three draws repeat the sequence above: 38 mod 10 = 8, then 7719, then 21238.
  EXPECT_EQ(RandLcgInt(10), 8);
  EXPECT_EQ(RandLcgRange(100, 110), 109);  // 7719 mod 10
  // The divisor is twice the bound: 5 - 8 = -3. Remainders 0 to 9 give 5 down to -4, so the upper
  // bound is included and the lower one is not.
  EXPECT_EQ(RandLcgSigned(5), 5 - 21238 % 10);
  RandLcgSetState(0);
  EXPECT_FLOAT_EQ(RandLcgFloat(2.0f), 38 * 2.0f * 0.0001f);
  EXPECT_FLOAT_EQ(RandLcgFloatSigned(1.0f), 7719 * 0.0002f - 1.0f);
  // The draw 21238 contributes only its last four digits, 1238, giving 11.238.
  EXPECT_FLOAT_EQ(RandLcgFloatRange(10.0f, 20.0f), 10.0f + 1238 * 0.001f);
  for (int i = 0; i < 2000; i++) {
    int v = RandLcgSigned(5);
    EXPECT_GT(v, -5);
    EXPECT_LE(v, 5);
  }
  // Zero divisors answer 0 (or the start) instead of dividing by zero.
  EXPECT_EQ(RandLcgInt(0), 0);
  EXPECT_EQ(RandLcgRange(4, 4), 4);

  time_t now = TimeNowSec();
  struct tm utc;
  gmtime_r(&now, &utc);
  // Years count from 1900 and have 365 days here, so the last day of a leap year and the following
  // New Year's Day share a seed.
  EXPECT_EQ(RandDaySeed(), static_cast<uint32_t>(utc.tm_year * 365 + utc.tm_yday));
  // Computing the day seed also puts it into the global generator.
  EXPECT_EQ(RandLcgGetState(), static_cast<uint32_t>(utc.tm_year * 365 + utc.tm_yday));
}

TEST(Random, PlatformGenerator) {
  srand(17);
  int expected = rand();
  RandSeed(17);
  // Had this consumed a number, the next line would see the second value after the seed, not the
  // first.
  EXPECT_EQ(RandInt(0), 0u);  // draws nothing
  EXPECT_EQ(RandInt(1000), static_cast<unsigned>(expected) % 1000);
  for (int i = 0; i < 1000; i++) {
    float u = RandUnit();
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
    float r = RandRange(-2.0f, 3.0f);
    EXPECT_GE(r, -2.0f);
    EXPECT_LT(r, 3.0f);
  }
}

TEST(Random, AliasTableBuildsVoseTable) {
  const float w[3] = {1, 1, 2};
  AliasTable t;
  ASSERT_EQ(AliasTableBuild(&t, w, 3, nullptr, nullptr), 0);
  EXPECT_EQ(t.count, 3u);
  const float probabilities[3] = {0.25f, 0.25f, 0.5f};
  // Scaled by the count, the probabilities are 0.75, 0.75 and 1.5. Entries 0 and 1 each borrow
  // 0.25 from entry 2, leaving it exactly 1, so its own alias is never needed and is not checked.
  const float thresholds[3] = {0.75f, 0.75f, 1.0f};
  for (int i = 0; i < 3; i++) {
    EXPECT_FLOAT_EQ(t.probabilities[i], probabilities[i]);
    EXPECT_FLOAT_EQ(t.thresholds[i], thresholds[i]);
  }
  EXPECT_EQ(t.aliases[0], 2);
  EXPECT_EQ(t.aliases[1], 2);
  // Draws follow the weights.
  srand(5);
  int hits[3] = {0, 0, 0};
  for (int i = 0; i < 40000; i++) hits[AliasTableSample(&t)]++;
  // Entry 2 is drawn with probability (1 + 0.25 + 0.25) / 3 = 0.5. The standard deviation over
  // 40000 draws is about 0.0025, so 0.02 leaves ample room.
  EXPECT_NEAR(hits[2] / 40000.0, 0.5, 0.02);
  EXPECT_NEAR(hits[0] / 40000.0, 0.25, 0.02);
  AliasTableFree(&t);
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(t.thresholds, nullptr);
  EXPECT_EQ(AliasTableSample(nullptr), 0u);
  EXPECT_EQ(AliasTableSample(&t), 0u);
}

using testenv::CountingAlloc;
using testenv::CountingAllocCounts;
using testenv::CountingFree;

TEST(Random, AliasTableRefusesBadWeightsAndFailedAllocations) {
  AliasTable t;
  const float w[3] = {1, 1, 2};
  const float zero[2] = {0, 0};
  // Nonzero weights that sum to 0 cannot be normalised either.
  const float cancel[2] = {1, -1};
  EXPECT_EQ(AliasTableBuild(nullptr, w, 3, nullptr, nullptr), ALIAS_ERR_ARGUMENT);
  EXPECT_EQ(AliasTableBuild(&t, nullptr, 3, nullptr, nullptr), ALIAS_ERR_ARGUMENT);
  EXPECT_EQ(AliasTableBuild(&t, w, 0, nullptr, nullptr), ALIAS_ERR_ARGUMENT);
  EXPECT_EQ(AliasTableBuild(&t, zero, 2, nullptr, nullptr), ALIAS_ERR_WEIGHTS);
  EXPECT_EQ(AliasTableBuild(&t, cancel, 2, nullptr, nullptr), ALIAS_ERR_WEIGHTS);
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(AliasTableSample(&t), 0u);
  // Whichever allocation fails, the build reports it and gives back what it took.
  for (int failAt = 1; failAt <= 4; failAt++) {
    testenv::CountingAllocReset(failAt);
    EXPECT_EQ(AliasTableBuild(&t, w, 3, CountingAlloc, CountingFree), ALIAS_ERR_MEMORY) << failAt;
    // The refused request is counted in allocs but has nothing to free, hence one less.
    EXPECT_EQ(CountingAllocCounts().frees, CountingAllocCounts().allocs - 1) << failAt;
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.probabilities, nullptr);
  }
  testenv::CountingAllocReset();
  ASSERT_EQ(AliasTableBuild(&t, w, 3, CountingAlloc, CountingFree), 0);
  AliasTableFree(&t);
  // Equal counts cover the build's temporary memory as well as the table's own arrays.
  EXPECT_EQ(CountingAllocCounts().frees, CountingAllocCounts().allocs);
}

TEST(Random, StdDevInt) {
  const int32_t v[] = {2, 4, 4, 4, 5, 5, 7, 9};
  // The mean is 5 and the squared deviations sum to 32; 32 / 8 = 4, whose root is 2.
  EXPECT_EQ(StdDevInt(v, 8), 2);
  EXPECT_EQ(StdDevInt(v, 0), 0);
}

TEST(Random, FloatRangeInThousandths) {
  RandSeed(7);
  for (int i = 0; i < 200; ++i) {
    // The range is narrower than one thousandth, so only its start can come out.
    EXPECT_EQ(2.0f, RandFloatRange(2.0f, 2.0005f));
    const float r = RandFloatRange(1.0f, 1.01f);
    EXPECT_GE(r, 1.0f);
    EXPECT_LT(r, 1.01f);
    const float steps = (r - 1.0f) * 1000.0f;
    // Adjacent floats just above 1 differ by about 1.2e-7, or 1.2e-4 after scaling, which the
    // tolerance absorbs.
    EXPECT_NEAR(steps, roundf(steps), 1e-3f);
  }
}

}  // namespace
