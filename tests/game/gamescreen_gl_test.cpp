// The game title's screens drawn from the data set on a real GL window (the run's Xvfb): during
// a game the runner shows its colour where its camera projects its velocity channel, and the
// coin page shows its layout's panel.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/services.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "game/floormap.h"
#include "game/gamecommon.h"
#include "objects/objquery.h"
#include "objects/respack.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/scene.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"

namespace {

constexpr int kW = 640, kH = 480;

int LayoutActor(Obj** out, const char* name, uint32_t flags, Obj* parent) {
  return czqgui_InstantiateLayout(name, nullptr, nullptr, flags, parent, out);
}

class GameScreen : public resfix::ResTest {
 protected:
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    namespace fs = std::filesystem;
    const std::string source = testenv::SourceDataDir();
    for (const char* folder : {"scenes", "programs"}) {
      fs::copy(source + "/" + folder, roots_.data(folder), fs::copy_options::recursive);
    }
    for (const char* pack : {"perm", "attract", "game"}) {
      ASSERT_NO_FATAL_FAILURE(BuildDataPack(pack));
    }
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    ASSERT_NO_FATAL_FAILURE(scenefix::StartScenes(roots_));
    ASSERT_EQ(0, GameStateMachinesInit());
    ProgramLoadAll("perm", 1, nullptr);
    ASSERT_EQ(0, ResLoad(nullptr, "perm", 1));
    AppBindGuiImages();
    ASSERT_GE(czqgui_Init(), 0);
    SceneGetServices()->layoutCreate = LayoutActor;
    GameGetServices()->actorCreate = SceneManagerActorCreate;
  }
  void TearDown() override {
    // As a world reset: the scenes, the processes the game started (its button watch), every
    // object, then every resource (the permanent ones too) freed while the tree stays whole.
    SceneManagerReset();
    ProcKillAll();
    ObjKillByTag(-1);
    ObjFreeKilled();
    ResMarkForDeleteByMask(nullptr, 0xFFFFFFFFu, 0);
    ResFreeDeferred();
    *GameGetServices() = GameServices{};
    *SceneGetServices() = SceneServices{};
    czqgui_Shutdown();
    GameStateMachinesShutdown();
    scenefix::StopScenes();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    testenv::ScreenStandIn::Remove();
    ResTest::TearDown();
  }
  // The cameras as the world reset before a game or an attract page leaves them.
  static void ResetCameras() {
    for (int slot = 0; slot < 8; slot++) {
      if (Obj* camera = ObjGetCam(slot)) CamSetup(camera, nullptr, 0, 0.0f, 0);
    }
  }
  // One frame of the game: objects and programs, the spawn queues, then the drawing, kept on
  // the back buffer for reading.
  static void Frame() {
    ObjUpdateAll(0);
    FloorSpawnFlush();
    gVidFlags |= VID_FLAG_HOLD_PICTURE;
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  // The pixel where camera slot projects a world point; false when it lies off the screen.
  static bool PixelAt(int slot, const Vec3& world, unsigned char out[4], int* px, int* py) {
    Vec3 screen{};
    if (CamWorldToScreen(slot, &world, &screen) != 0) return false;
    *px = static_cast<int>(screen.x * kW);
    *py = static_cast<int>(screen.y * kH);
    if (*px < 0 || *px >= kW || *py < 0 || *py >= kH) return false;
    testenv::ScreenStandIn::Pixel(*px, *py, out);
    return true;
  }
  static void ExpectColour(const unsigned char got[4], int r, int g, int b, int x, int y) {
    EXPECT_NEAR(got[0], r, 8) << "at " << x << "," << y;
    EXPECT_NEAR(got[1], g, 8) << "at " << x << "," << y;
    EXPECT_NEAR(got[2], b, 8) << "at " << x << "," << y;
  }
};

TEST_F(GameScreen, RunnerShowsItsColourWhereItsCameraProjectsIt) {
  ResetCameras();
  ASSERT_EQ(0, SceneManagerPlay("gameloop")) << testenv::ReadGameLog();
  Obj* runner = nullptr;
  for (int frame = 0; frame < 5; frame++) {
    Frame();
    uint32_t id = 0;
    if (SceneManagerActorFind("gameloop", "velmora", &id) == 0) runner = ObjGetById(id);
  }
  ASSERT_NE(nullptr, runner) << testenv::ReadGameLog();
  ObjVel* vel = reinterpret_cast<ObjVel*>(ObjFindChildVel(runner));
  ASSERT_NE(nullptr, vel);
  // On the top floor of the building, where the game puts it.
  EXPECT_NEAR(5020.0f, vel->position.y, 50.0f);
  const int slot = ObjFindOwnerCamIndex(runner);
  unsigned char got[4];
  int x = 0, y = 0;
  ASSERT_TRUE(PixelAt(slot, vel->position, got, &x, &y))
      << "the camera of slot " << slot << " does not see the runner";
  ExpectColour(got, 255, 64, 160, x, y);
}

TEST_F(GameScreen, CoinPageShowsItsLayout) {
  ResetCameras();
  ASSERT_EQ(0, SceneManagerPlay("coinpage")) << testenv::ReadGameLog();
  TriggerFire(0, "COINPAGE_START");
  Frame();
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind("coinpage", "coinpage_lyt", &id)) << testenv::ReadGameLog();
  Obj* layout = ObjGetById(id);
  ASSERT_NE(nullptr, layout);
  Obj* panel = czqgui_FindSubItemObject(layout, "CoinPanel", "panel");
  ASSERT_NE(nullptr, panel);
  Frame();
  Vec3 centre{};
  ASSERT_GE(ObjGetWorldTransform(0, panel, nullptr, &centre, nullptr, nullptr), 0);
  const int slot = ObjFindOwnerCamIndex(panel);
  unsigned char got[4];
  int x = 0, y = 0;
  ASSERT_TRUE(PixelAt(slot, centre, got, &x, &y)) << "the panel lies off the screen";
  // The middle of the atlas's panel (tools/guiatlas: navy inside a gold border).
  ExpectColour(got, 30, 50, 110, x, y);
}

}  // namespace
