#include "core/noise.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

struct NoiseHolder {
  ValueNoise n = {};
  ~NoiseHolder() {
    if (n.cells) NoiseFree(&n);
  }
};

TEST(Noise, LifeCycleAndReproducibleFill) {
  NoiseHolder big;
  ASSERT_EQ(NoiseCreate(&big.n, 3, 256, 1), 0);
  EXPECT_EQ(big.n.total, 16777216u);
  EXPECT_EQ(NoiseCreate(&big.n, 3, 256, 1), -1);
  // A seed gives the same cells on every machine and in every version: the first cells of
  // seed 1 (a chain of one-at-a-time hashes of the seed and the cell index) are fixed values.
  const uint8_t first[] = {0xE6, 0xBF, 0x9F, 0x39, 0x9D, 0xF4, 0x95, 0x9C};
  EXPECT_EQ(memcmp(big.n.cells, first, sizeof first), 0);

  NoiseHolder a, b, c;
  ASSERT_EQ(NoiseCreate(&a.n, 2, 64, 7), 0);
  ASSERT_EQ(NoiseCreate(&b.n, 2, 64, 7), 0);
  ASSERT_EQ(NoiseCreate(&c.n, 2, 64, 8), 0);
  EXPECT_EQ(memcmp(a.n.cells, b.n.cells, a.n.total), 0);
  EXPECT_NE(memcmp(a.n.cells, c.n.cells, a.n.total), 0);
  ASSERT_EQ(NoiseFill(&c.n, 7), 0);
  EXPECT_EQ(memcmp(a.n.cells, c.n.cells, a.n.total), 0);

  ValueNoise empty = {};
  EXPECT_EQ(NoiseFree(&empty), -1);
  EXPECT_EQ(NoiseFill(&empty, 1), -1);
  EXPECT_EQ(NoiseCreate(nullptr, 1, 4, 1), -1);
  EXPECT_EQ(NoiseCreate(&empty, 0, 4, 1), -2);
  EXPECT_EQ(NoiseCreate(&empty, 2, 0, 1), -2);
  EXPECT_EQ(NoiseCreate(&empty, 2, 70000, 1), -3);  // more than 2^32 cells
  EXPECT_EQ(NoiseAt1(&empty, 3), 0);
  EXPECT_EQ(NoiseAt3(nullptr, 1, 2, 3), 0);
}

TEST(Noise, CellReadsWrap) {
  NoiseHolder n2, n3;
  ASSERT_EQ(NoiseCreate(&n2.n, 2, 256, 3), 0);
  EXPECT_EQ(NoiseAt2(&n2.n, -1, 0), n2.n.cells[255]);
  EXPECT_EQ(NoiseAt2(&n2.n, 3, 258), n2.n.cells[3 + 2 * 256]);
  EXPECT_EQ(NoiseAt3(&n2.n, 5, 6, 77), NoiseAt3(&n2.n, 5, 6, 0));
  EXPECT_EQ(NoiseAt1(&n2.n, 65536 + 9), n2.n.cells[9]);
  ASSERT_EQ(NoiseCreate(&n3.n, 3, 8, 3), 0);
  EXPECT_EQ(NoiseAt3(&n3.n, 1, 2, 3), n3.n.cells[1 + (2 + 3 * 8) * 8]);
  EXPECT_FLOAT_EQ(Noise3(&n3.n, 5, 1, 2, 3), NoiseAt3(&n3.n, 6, -3, 5) / 255.0f);
}

TEST(Noise, SmoothingAndInterpolation) {
  // On a flat grid every smoothing and interpolation gives the flat value.
  NoiseHolder flat;
  ASSERT_EQ(NoiseCreate(&flat.n, 3, 8, 1), 0);
  memset(flat.n.cells, 100, flat.n.total);
  const float v = 100.0f / 255.0f;
  EXPECT_NEAR(NoiseSmooth3(&flat.n, 0, 1, 2, 3), v, 1e-6f);
  EXPECT_NEAR(NoiseSmoothInterp3(&flat.n, 33, 1.3f, 2.7f, 0.5f), v, 1e-6f);
  EXPECT_NEAR(NoiseSmoothOctaves3Lin(&flat.n, 3, 0.5f, 1.3f, 2.7f, 0.5f), v, 1e-6f);

  NoiseHolder n1, n2;
  ASSERT_EQ(NoiseCreate(&n1.n, 1, 64, 11), 0);
  EXPECT_FLOAT_EQ(NoiseInterp1(&n1.n, 0, 5.0f), Noise1(&n1.n, 0, 5));
  EXPECT_NEAR(NoiseInterp1(&n1.n, 0, 5.5f), (Noise1(&n1.n, 0, 5) + Noise1(&n1.n, 0, 6)) / 2, 1e-6f);
  EXPECT_NEAR(NoiseSmooth1(&n1.n, 0, 5),
              Noise1(&n1.n, 0, 5) / 2 + Noise1(&n1.n, 0, 4) / 4 + Noise1(&n1.n, 0, 6) / 4, 1e-6f);
  ASSERT_EQ(NoiseCreate(&n2.n, 2, 64, 11), 0);
  EXPECT_FLOAT_EQ(NoiseOctaves2(&n2.n, 1, 0.5f, 3.3f, 4.6f), NoiseInterp2(&n2.n, 0, 3.3f, 4.6f));
  // Two octaves: weights 1 and p, the second at double frequency with offset 33.
  float two = NoiseOctaves2(&n2.n, 2, 0.5f, 3.3f, 4.6f);
  float expected =
      (NoiseInterp2(&n2.n, 0, 3.3f, 4.6f) + 0.5f * NoiseInterp2(&n2.n, 33, 6.6f, 9.2f)) / 1.5f;
  EXPECT_NEAR(two, expected, 1e-6f);
  EXPECT_EQ(NoiseOctaves2(&n2.n, 0, 0.5f, 3.3f, 4.6f), 0.0f);
  // Along z the Lin form blends linearly.
  NoiseHolder n3;
  ASSERT_EQ(NoiseCreate(&n3.n, 3, 16, 2), 0);
  float z0 = NoiseInterp3(&n3.n, 0, 2.0f, 3.0f, 4.0f),
        z1 = NoiseInterp3(&n3.n, 0, 2.0f, 3.0f, 5.0f);
  EXPECT_NEAR(NoiseInterp3Lin(&n3.n, 0, 2.0f, 3.0f, 4.25f), 0.75f * z0 + 0.25f * z1, 1e-6f);
}

TEST(Noise, BakeSmooth) {
  NoiseHolder src, dst;
  ASSERT_EQ(NoiseCreate(&src.n, 2, 16, 5), 0);
  ASSERT_EQ(NoiseCreate(&dst.n, 2, 16, 6), 0);
  ASSERT_EQ(NoiseBakeSmooth(&dst.n, &src.n), 0);
  for (int y : {0, 7, 15})
    for (int x : {0, 3, 15})
      EXPECT_EQ(dst.n.cells[x + y * 16],
                static_cast<uint8_t>(NoiseSmooth2(&src.n, 0, x, y) * 255.0f));
  NoiseHolder small;
  ASSERT_EQ(NoiseCreate(&small.n, 2, 4, 6), 0);
  EXPECT_EQ(NoiseBakeSmooth(&small.n, &src.n), -1);
}

// A 3D lattice bakes to exactly the bytes of NoiseSmooth3, wrapping at every face, whether its
// side is a power of two (baked row by row) or not.
TEST(Noise, BakeSmooth3DIsNoiseSmooth3EveryCell) {
  for (uint32_t side : {32u, 12u, 2u}) {
    NoiseHolder src, dst;
    ASSERT_EQ(NoiseCreate(&src.n, 3, side, 1), 0);
    ASSERT_EQ(NoiseCreate(&dst.n, 3, side, 9), 0);
    ASSERT_EQ(NoiseBakeSmooth(&dst.n, &src.n), 0);
    const int n = static_cast<int>(side);
    int differ = 0;
    for (int z = 0; z < n; z++)
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
          differ += dst.n.cells[x + (y + z * n) * n] !=
                    static_cast<uint8_t>(NoiseSmooth3(&src.n, 0, x, y, z) * 255.0f);
    EXPECT_EQ(0, differ) << side;
  }
  std::vector<uint8_t> out(8 * 8 * 8);
  EXPECT_EQ(0, NoiseBakeSmoothInto(out.data(), 3, 8, 1));
  EXPECT_EQ(-1, NoiseBakeSmoothInto(nullptr, 3, 8, 1));
  EXPECT_EQ(-2, NoiseBakeSmoothInto(out.data(), 4, 8, 1));
}

}  // namespace
