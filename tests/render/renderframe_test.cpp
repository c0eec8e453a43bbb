// The render frame and target creation against the recording GL table.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/app.h"
#include "app/services.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/video.h"
#include "core/clock.h"
#include "render/present.h"
#include "tests/support/fake_clock.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/vid_mode_scope.h"

namespace {

std::vector<std::pair<int, uint32_t>> gEyes;

struct FrameTest : resfix::ResTest {
  VidModeScope keepMode;  // the display size of the run comes back after the test
  GLRecorder gl;
  void SetUp() override {
    resfix::ResTest::SetUp();
    VidSetMode(0, 1280, 720, 16.0f / 9.0f, 0, 0);
    VidSetScreenSize(1280, 720);
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    *RenderViewGetServices() = RenderViewServices{};
    *RenderTargetGetServices() = RenderTargetServices{};
    gEyes.clear();
    ASSERT_EQ(0, RStateInit());
    ASSERT_EQ(0, CamInit());
    AppBindObjectRendering();
    ASSERT_EQ(0, ResLoadCompiled());
    ASSERT_EQ(0, ObjCreateRoots());
  }
  void TearDown() override {
    *RenderViewGetServices() = RenderViewServices{};
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    resfix::ResTest::TearDown();
  }
};

TEST_F(FrameTest, WithoutSwitchesNoTargetExistsAndTheMainViewDrawsToTheScreen) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  EXPECT_EQ(gl.Count("GenFramebuffers"), 0);
  EXPECT_EQ(RenderViewGet(0)->mode, -1);
  EXPECT_EQ(RenderViewDefGet(0)->mode, -1);
  EXPECT_EQ(gl.Count("GenTextures"), 6);  // only the default textures
  EXPECT_NE(RenderDefaultTexture(5), 0u);
}

TEST_F(FrameTest, TheGamesSwitchesCreateTheirTargets) {
  // The game's own switches with a cabinet's default configuration (a development run also
  // switches the deferred path on).
  AppSetDefaults();
  AppConfig.extraPasses = 0;
  AppConfigureRenderer(&AppConfig);
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  const struct {
    int row, count, width, height;
  } kRows[] = {{RT_MAIN, 5, 1280, 720},      {RT_SHADMAP0, 0, 2048, 2048},
               {RT_SHADMAP1, 0, 2048, 2048}, {RT_REFLECT, 1, 512, 256},
               {RT_BLUR_HIGH, 4, 512, 256},  {RT_BLUR_LOW, 3, 128, 64},
               {RT_OUTLINES, 1, 512, 256},   {RT_PRELIGHT, 2, 1280, 720}};
  for (const auto& r : kRows) {
    const RenderTarget* t = RenderTargetGet(r.row);
    EXPECT_TRUE(t->created) << t->name;
    EXPECT_EQ(t->count, r.count) << t->name;
    EXPECT_EQ(t->width, r.width) << t->name;
    EXPECT_EQ(t->height, r.height) << t->name;
  }
  EXPECT_FALSE(RenderTargetGet(RT_SHADMAP2)->created);
  EXPECT_FALSE(RenderTargetGet(RT_SSAO)->created);
  EXPECT_EQ(gl.Count("GenFramebuffers"), 8);
  EXPECT_EQ(RenderViewGet(0)->mode, RT_MAIN);
  EXPECT_EQ(RenderViewGet(1)->mode, -1);
  // Saturation and levels keep their bit; post-processing is on.
  EXPECT_TRUE(RenderViewGet(0)->flags & RV_LEVELS);
}

TEST_F(FrameTest, StereoDrawsEveryViewTwiceLeftEyeFirst) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  RenderViewServices* svc = RenderViewGetServices();
  svc->stereoActive = [] { return 1; };
  svc->applyEye = [](RenderView* v, uint32_t flags) { gEyes.emplace_back(v->index, flags); };
  RenderFrame(0);
  ASSERT_EQ(gEyes.size(), 16u);
  for (int v = 0; v < 8; v++) {
    EXPECT_EQ(gEyes[2 * v], std::make_pair(v, 0xA000u));
    EXPECT_EQ(gEyes[2 * v + 1], std::make_pair(v, 0xC000u));
  }
}

TEST_F(FrameTest, ScreenGrabTakesTheScreenAndAGrownGrabKeepsItsName) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  static int registrations;
  registrations = 0;
  // The image module registers the name once; here a resource made by hand stands for it.
  ResNode* image = MakeRes(RESSUB_IMG1, "screen_grab", packwrite::Bytes(packfmt::kImgSize, 0));
  RenderViewGetServices()->grabRegister = [](const char*, uint32_t, int, int) {
    return ++registrations, -2;  // the name is taken
  };
  ASSERT_EQ(0, RenderRequestScreenGrab(1, 0, 0, 0, 0));
  RenderFrame(0);
  ScreenGrab* g = RenderGetScreenGrab();
  EXPECT_EQ(g->requested, 0);
  EXPECT_EQ(g->width, 1280);
  EXPECT_EQ(g->height, 720);
  EXPECT_EQ(gl.Count("CopyTexSubImage2D(0,0,1280,720)"), 1);
  const uint32_t first = g->texture;
  // Smaller or equal: the texture is reused.
  RenderRequestScreenGrab(1, 0, 0, 64, 64);
  RenderFrame(0);
  EXPECT_EQ(g->texture, first);
  // Larger than the texture: a new one, and the resource named "screen_grab" follows it.
  g->textureWidth = g->textureHeight = 32;
  RenderRequestScreenGrab(2, 0, 0, 64, 64);
  RenderFrame(0);
  EXPECT_NE(g->texture, first);
  const uint8_t* p = static_cast<const uint8_t*>(image->data);
  EXPECT_EQ(packfmt::GetU32(p + packfmt::kImgTexture), g->texture);
  EXPECT_EQ(packfmt::GetU16(p + packfmt::kImgWidth), 64);
  EXPECT_EQ(registrations, 0);
}

TEST_F(FrameTest, MinimumFrameTimeWaitsFromThePreviousFrame) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  testenv::FakeClock clock;
  VidGetServices()->sleepUntilUs = [](int64_t at) {
    testenv::FakeClock::Installed()->SetMonoUs(at);
  };
  VidSetMinFrameTime(33);
  RenderFrame(0);
  const uint64_t previous = ClockMonoMs();
  clock.AdvanceMs(10);  // a 10 ms frame
  RenderFrame(0);
  EXPECT_EQ(ClockMonoMs() - previous, 33u);
  VidSetMinFrameTime(0);
  VidGetServices()->sleepUntilUs = nullptr;
}

}  // namespace
