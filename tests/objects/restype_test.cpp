// Resource type operations: key-path sampling by distance, display-resource buffers, the lookup
// textures and TGA files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "objects/respack_layout.h"
#include "objects/restype.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

using resfix::ResTest;

TEST_F(ResTest, KeyPathSamplesInterpolateBetweenKeys) {
  ResNode* path = MakeRes(RESSUB_KAN, "p", resfix::LinePath(3, 10, false, 20));
  Vec3 pos{9, 9, 9}, vel{};
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 0, &vel));
  EXPECT_FLOAT_EQ(0.0f, pos.x);
  EXPECT_FLOAT_EQ(0.1f, vel.x);
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 15, nullptr));
  EXPECT_FLOAT_EQ(1.5f, pos.x);
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 20, nullptr));
  EXPECT_FLOAT_EQ(2.0f, pos.x);
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 500, nullptr));  // clamped to the length
  EXPECT_FLOAT_EQ(2.0f, pos.x);
  float offset = -1;
  int key = -1, next = -1, after = -1;
  ResKanFindSegment(path, 15, &offset, &key, &next, &after);
  EXPECT_EQ(1, key);
  EXPECT_EQ(2, next);
  EXPECT_EQ(0, after);
  EXPECT_FLOAT_EQ(5.0f, offset);
  EXPECT_EQ(-1, ResKanSampleAt(nullptr, &pos, nullptr, 0, nullptr));
  EXPECT_EQ(-3, ResKanSampleAt(MakeRes(RESSUB_KAN, "empty"), &pos, nullptr, 0, nullptr));
}

TEST_F(ResTest, TravelQueriesOnAStraightPath) {
  ResNode* path = MakeRes(RESSUB_KAN, "p", resfix::LinePath(5, 10, false, 40));
  float straight = 0, curve = 1, speed = 0, accel = 1, turn = 1;
  ASSERT_EQ(0, ResKanSamplePath(path, 20, 5, 5, 5, 5, &straight, &curve));
  EXPECT_FLOAT_EQ(0.1f, straight);  // 1 unit over 10 of distance
  EXPECT_FLOAT_EQ(0.0f, curve);
  ASSERT_EQ(0, ResKanSpeedAt(path, 20, 4, 1, &speed, &accel, &turn));
  EXPECT_FLOAT_EQ(0.1f, speed);
  EXPECT_FLOAT_EQ(0.0f, accel);
  EXPECT_FLOAT_EQ(0.0f, turn);
  EXPECT_EQ(-2, ResKanSamplePath(nullptr, 0, 1, 1, 1, 1, &straight, &curve));
  testenv::TruncateGameLog();
  ResKanDebugPrint("p");
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("p - Frame  1.0 - dRot"));
}

TEST_F(ResTest, ZeroLengthSegmentsHaveWeightAndVelocityZero) {
  std::vector<packwrite::PathKey> keys(2);
  keys[0].position[0] = 4;
  keys[1].position[0] = 8;
  ResNode* path = MakeRes(RESSUB_KAN, "z", packwrite::KeyPathPayload(keys, false, 0));
  Vec3 pos{}, vel{1, 1, 1};
  ASSERT_EQ(0, ResKanSampleAt(path, &pos, nullptr, 0, &vel));
  EXPECT_FLOAT_EQ(4.0f, pos.x);  // not 0/0
  EXPECT_FLOAT_EQ(0.0f, vel.x);
  // A distance beyond the keys (the length field says more than the keys hold) is a lockup.
  ResNode* longer = MakeRes(RESSUB_KAN, "l", packwrite::KeyPathPayload(keys, false, 50));
  EXPECT_EQ(-5, ResKanSampleAt(longer, &pos, nullptr, 30, nullptr));
}

int gBuffersMade;

TEST_F(ResTest, SmallOrSwitchedOffMeshesKeepNoBuffers) {
  gBuffersMade = 0;
  ResGetServices()->genBuffers = [](const void* v, uint32_t vb, const void* i, uint32_t ib,
                                    uint32_t* ov, uint32_t* oi) {
    gBuffersMade++;
    EXPECT_NE(nullptr, v);
    EXPECT_NE(nullptr, i);
    EXPECT_EQ(vb, 24u * 32u);
    EXPECT_EQ(ib, 36u * 2u);
    *ov = 11;
    *oi = 12;
    return 0;
  };
  packwrite::Mesh seven = packwrite::BoxMesh(1, 1, 1);
  seven.vertices.resize(7 * 8);
  ResNode* small = MakeRes(RESSUB_DISP5, "small", packwrite::DisplayPayload(seven, "small"));
  EXPECT_EQ(0, ResBuildVbo(small));
  EXPECT_EQ(0u, packfmt::GetU32(static_cast<uint8_t*>(small->data) + packfmt::kDispVertexBuffer));

  ResNode* off = MakeRes(RESSUB_DISP5, "off", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "off"));
  ResParseDcParams("off.dc(buildvbo=0)", &off->params);
  EXPECT_EQ(0, ResBuildVbo(off));
  EXPECT_EQ(0, gBuffersMade);

  ResNode* box = MakeRes(RESSUB_DISP5, "box", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "box"));
  EXPECT_EQ(0, ResBuildVbo(box));
  EXPECT_EQ(1, gBuffersMade);
  EXPECT_EQ(11u, packfmt::GetU32(static_cast<uint8_t*>(box->data) + packfmt::kDispVertexBuffer));
  EXPECT_EQ(12u, packfmt::GetU32(static_cast<uint8_t*>(box->data) + packfmt::kDispIndexBuffer));

  ResGetServices()->genBuffers = nullptr;  // no GL: the build fails and says so
  testenv::TruncateGameLog();
  EXPECT_EQ(-5, ResBuildVbo(box));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("VBO Build Error: -5 (box)"));
  EXPECT_EQ(-1, ResBuildVbo(MakeRes(RESSUB_DISP5, "none")));
}

TEST(ResLookupTextureTest, SpecularTablesFollowTheirFormulas) {
  std::vector<uint8_t> specular(RES_SPECTEX_W * RES_SPECTEX_H);
  std::vector<uint8_t> aniso(RES_ANISOTEX_W * RES_ANISOTEX_H);
  ResSpecTexPixels(specular.data());
  ResAnisoSpecTexPixels(aniso.data());
  for (int j = 0; j < RES_SPECTEX_W; j++) EXPECT_EQ(255, specular[j]);
  for (int i = 1; i < RES_SPECTEX_H; i++) EXPECT_EQ(0, specular[i * RES_SPECTEX_W]);
  EXPECT_EQ(static_cast<int>(255 * 0.71875 * 0.71875), specular[1 * RES_SPECTEX_W + 23]);
  EXPECT_EQ(255, aniso[0]);
  EXPECT_EQ(255, aniso[5 * RES_ANISOTEX_W]);  // column 0: sqrt(1)^n
}

TEST(SaveTgaTest, WritesTheHeaderAndPixelsAndRemovesAFailedFile) {
  testenv::TempDir dir;
  const std::string path = dir.path() + "/out.tga";
  const uint8_t px[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(0, save_tga(path.c_str(), px, 2, 2, 3));
  const std::string bytes = testenv::ReadFile(path);
  ASSERT_EQ(18u + 12u, bytes.size());
  EXPECT_EQ(2, bytes[2]);
  EXPECT_EQ(2, bytes[12]);
  EXPECT_EQ(24, bytes[16]);
  EXPECT_EQ(8, bytes[17]);
  EXPECT_EQ(12, bytes[29]);

  // A file-size limit makes the pixel write fail.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 20;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string failed = dir.path() + "/fail.tga";
  const int rc = save_tga(failed.c_str(), px, 2, 2, 3);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_LT(rc, 0);
  EXPECT_NE(0, access(failed.c_str(), F_OK));
  EXPECT_EQ(-1, save_tga(path.c_str(), nullptr, 2, 2, 3));
}

TEST(ResCompareFloatDescTest, OrdersLargestFirst) {
  const float a = 1, b = 2;
  EXPECT_EQ(1, ResCompareFloatDesc(&a, &b));
  EXPECT_EQ(-1, ResCompareFloatDesc(&b, &a));
  EXPECT_EQ(0, ResCompareFloatDesc(&a, &a));
  EXPECT_EQ(0, ResCompareFloatDesc(nullptr, nullptr));
  EXPECT_EQ(-1, ResCompareFloatDesc(nullptr, &a));
  EXPECT_EQ(1, ResCompareFloatDesc(&a, nullptr));
}

}  // namespace
