/*
 * Plays one scene in a real window so that tests can compare pixels. StartScene does the work of
 * SetUp with arguments, so a derived fixture calls it from its own SetUp. Step then moves the fake
 * clock and draws one frame, and ExpectPixel reads the picture that frame left.
 */
#include "tests/actions/act_screen_fixture.h"

#include <filesystem>
#include <string>

#include "core/frameclock.h"
#include "core/trigger.h"
#include "objects/objupdate.h"
#include "objects/scenemgr.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"
#include "tools/packwrite.h"

namespace actfix {

void SceneScreenTest::StartScene(std::initializer_list<const char*> folders, const char* pack,
                                 bool fog) {
  testenv::OpenGLWindow();
  if (HasFatalFailure()) return;
  ResTest::SetUp();
  opdata::CopyDataSet(roots_);
  const std::string source = testenv::SourceDataDir();
  namespace fs = std::filesystem;
  for (const char* folder : folders) {
    fs::create_directories(roots_.data(folder));
    // Without overwrite_existing the copy would throw on a file that is already there.
    fs::copy(source + "/" + folder, roots_.data(folder),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  std::string error;
  const std::string name = pack;
  ASSERT_EQ(0, packwrite::BuildFromManifest(source + "/src/packs/" + name + ".txt",
                                            roots_.data("t6/" + name + ".t6"), &error))
      << error;
  testenv::InstallResourceGL();
  testenv::ScreenStandIn::Install(kW, kH);
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
  ASSERT_NO_FATAL_FAILURE(scenefix::StartScenes(roots_));
  if (fog) VidFogInit();
  testenv::TruncateGameLog();
  // Restarting last makes the first Step count from here.
  FrameClockRestart();
}

void SceneScreenTest::TearDown() {
  scenefix::StopScenes();
  RenderTargetsDefaults();
  RenderViewDefsDefault();
  testenv::ScreenStandIn::Remove();
  ResTest::TearDown();
  *FrameGetScales() = FrameScales{1.0f, 1.0f, 1.0f};
}

void SceneScreenTest::Step() {
  // The fake clock moves first because FrameClockAdvance takes the frame's length from it.
  clock_.AdvanceMs(16);
  FrameClockAdvance();
  TriggerDispatch();
  ObjUpdateAll(0);
  gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays
  RenderFrame(0);
  // The flag is cleared again so that it covers this one RenderFrame.
  gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  ObjFreeKilled();
}

bool SceneScreenTest::StepUntil(const char* trigger, int limit) {
  for (int i = 0; i < limit; i++) {
    Step();
    // The check follows the step, so a trigger that fired earlier still costs one frame; a limit
    // of 120 spans at most 1920 ms.
    if (TriggerIsFired(0, trigger) > 0) return true;
  }
  return false;
}

void SceneScreenTest::ExpectPixel(int x, int y, int r, int g, int b, const char* what) {
  unsigned char p[4];
  testenv::ScreenStandIn::Pixel(x, y, p);
  // Each colour channel may differ by 3, so an expected 200 accepts 197 to 203; alpha is not
  // compared.
  EXPECT_NEAR(p[0], r, 3) << what;
  EXPECT_NEAR(p[1], g, 3) << what;
  EXPECT_NEAR(p[2], b, 3) << what;
}

}  // namespace actfix
