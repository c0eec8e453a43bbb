// The data set's scene "act_effects" played on a real GL window (the run's Xvfb) with the frame
// clocks stepped from the fake clock: the crate (green, yellow, red damage models) breaks in two
// steps under "shot" events, three hits a level, then vanishes; the lamp's and the box's effect
// programs run through and the dispatcher fires "ACT_EFFECTS_DONE".
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "objects/obj.h"
#include "objects/objmodel.h"
#include "objects/res.h"
#include "objects/objprogram.h"
#include "objects/pending.h"
#include "core/frameclock.h"
#include "core/trigger.h"
#include "objects/objupdate.h"
#include "objects/scenemgr.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/video.h"
#include "tests/support/fake_clock.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kW = 640, kH = 480;

class ActEffectsScene : public resfix::ResTest {
 protected:
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    const std::string source = testenv::SourceDataDir();
    namespace fs = std::filesystem;
    for (const char* folder : {"scenes/act_effects", "programs/act_effects"}) {
      fs::create_directories(roots_.data(folder));
      fs::copy(source + "/" + folder, roots_.data(folder),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::string error;
    ASSERT_EQ(0, packwrite::BuildFromManifest(source + "/src/packs/act_effects.txt",
                                              roots_.data("t6/act_effects.t6"), &error))
        << error;
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    ASSERT_NO_FATAL_FAILURE(scenefix::StartScenes(roots_));
    VidFogInit();
    testenv::TruncateGameLog();
    FrameClockRestart();
  }
  void TearDown() override {
    scenefix::StopScenes();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    testenv::ScreenStandIn::Remove();
    ResTest::TearDown();
    *FrameGetScales() = FrameScales{1.0f, 1.0f, 1.0f};
  }
  // One frame of 16 ms through the frame clocks, the triggers, the objects and the renderer.
  void Step() {
    clock_.AdvanceMs(16);
    FrameClockAdvance();
    TriggerDispatch();
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
    ObjFreeKilled();
  }
  // Frames until the trigger fires; false after limit frames.
  bool StepUntil(const char* trigger, int limit) {
    for (int i = 0; i < limit; i++) {
      Step();
      if (TriggerIsFired(0, trigger) > 0) return true;
    }
    return false;
  }
  // Sends the crate n "shot" events, each a hit on the crate itself.
  void Shoot(int n) {
    uint32_t id = 0;
    ASSERT_EQ(0, SceneManagerActorFind("act_effects", "crate", &id));
    Obj* crate = ObjGetById(id);
    ASSERT_NE(nullptr, crate);
    ObjProjectileHit hit;
    memset(&hit, 0, sizeof hit);
    hit.object = crate;
    for (int i = 0; i < n; i++) ObjDoEventActions(crate, "shot", &hit, 1);
    Step();
    Step();
  }
  static void ExpectPixel(int x, int y, int r, int g, int b, const char* what) {
    unsigned char p[4];
    testenv::ScreenStandIn::Pixel(x, y, p);
    EXPECT_NEAR(p[0], r, 3) << what;
    EXPECT_NEAR(p[1], g, 3) << what;
    EXPECT_NEAR(p[2], b, 3) << what;
  }
  testenv::FakeClock clock_;
};

TEST_F(ActEffectsScene, TheCrateBreaksInTwoStepsThenVanishes) {
  ASSERT_EQ(0, SceneManagerPlay("act_effects")) << testenv::ReadGameLog();
  ASSERT_TRUE(StepUntil("ACT_EFFECTS_DONE", 600)) << testenv::ReadGameLog();
  unsigned char bg[4];
  testenv::ScreenStandIn::Pixel(20, 240, bg);
  ExpectPixel(320, 240, 0, 255, 0, "crate_s1");
  ASSERT_NO_FATAL_FAILURE(Shoot(2));
  ExpectPixel(320, 240, 0, 255, 0, "two hits");
  ASSERT_NO_FATAL_FAILURE(Shoot(1));
  ExpectPixel(320, 240, 255, 255, 0, "crate_s2");
  // Its collision mesh came with it.
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind("act_effects", "crate", &id));
  Obj* col = ObjFindChildBySub(ObjGetById(id), OBJSUB_COLRES);
  ASSERT_NE(nullptr, col);
  ASSERT_NE(nullptr, reinterpret_cast<ObjColRes*>(col)->res);
  EXPECT_STREQ("crate_s2_col", reinterpret_cast<ObjColRes*>(col)->res->name);
  ASSERT_NO_FATAL_FAILURE(Shoot(3));
  ExpectPixel(320, 240, 255, 0, 0, "crate_s3");
  ASSERT_NO_FATAL_FAILURE(Shoot(3));
  ExpectPixel(320, 240, bg[0], bg[1], bg[2], "the background where the crate was");
}

}  // namespace
