// The data set's demo scene played on a real GL window (the run's Xvfb): its pack loads, its
// actor's model shows its texture where it stands in camera slot 1, its program runs on it, and
// unloading the scene and a world reset leave nothing of it behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/imgres.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/respack.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/glbuffer.h"
#include "render/meshdraw.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kW = 640, kH = 480;

class DemoScene : public resfix::ResTest {
 protected:
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    const std::string source = testenv::SourceDataDir();
    namespace fs = std::filesystem;
    for (const char* folder : {"scenes/demo", "programs/demo"}) {
      fs::create_directories(roots_.data(folder));
      fs::copy(source + "/" + folder, roots_.data(folder), fs::copy_options::recursive);
    }
    ASSERT_NO_FATAL_FAILURE(BuildDataPack("demo"));
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    scenefix::StartScenes(roots_);
  }
  void TearDown() override {
    scenefix::StopScenes();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    testenv::ScreenStandIn::Remove();
    ResTest::TearDown();
  }
  static void Pixel(int x, int y, unsigned char out[4]) {
    testenv::ScreenStandIn::Pixel(x, y, out);
  }
};

TEST_F(DemoScene, PlaysAndLeavesNothingWhenUnloaded) {
  const int objectsBefore = ObjCountAll();
  ASSERT_EQ(0, SceneManagerPlay("demo")) << testenv::ReadGameLog();
  EXPECT_EQ(1, SceneManagerIsRunning("demo"));
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind("demo", "demo_model", &id));
  Obj* model = ObjGetById(id);
  ASSERT_NE(nullptr, model) << testenv::ReadGameLog();
  EXPECT_EQ(1, ObjFindOwnerCamIndex(model));
  EXPECT_NE(nullptr, ObjFindChildProgram(model));  // the demo's program runs on it
  EXPECT_EQ(1, ObjGroundColListCount());           // the pack's ground, made by the scene

  ObjUpdateAll(0);
  gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays readable
  RenderFrame(0);
  gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  unsigned char centre[4], outside[4];
  Pixel(320, 240, centre);
  Pixel(20, 20, outside);
  // The model shows its texture's colour at its centre.
  EXPECT_NEAR(centre[0], 230, 8);
  EXPECT_NEAR(centre[1], 120, 8);
  EXPECT_NEAR(centre[2], 40, 8);
  EXPECT_NEAR(outside[0], 0, 3);
  EXPECT_NEAR(outside[2], 255, 3);

  // Unload, then the world reset's steps of the object and resource modules.
  ASSERT_EQ(0, SceneManagerUnload("demo"));
  ObjKillByTag(-1);
  ObjFreeKilled();
  ResMarkForDeleteByMask(nullptr, 0, 0);
  ResFreeDeferred();
  ObjGroundColListPrune();
  EXPECT_EQ(nullptr, ObjGetById(id));
  EXPECT_EQ(objectsBefore, ObjCountAll());
  EXPECT_EQ(0, ObjGroundColListCount());
  for (const char* name : {"demo_model", "demo_ground", "demo_tex", "demo"}) {
    EXPECT_EQ(nullptr, ResFindAny(nullptr, name, nullptr, RES_FIND_MAX_DEPTH)) << name;
  }
}

}  // namespace
