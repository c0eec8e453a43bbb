// The data set's scene "act_motion" played on a real GL window (the run's Xvfb) with the frame
// clocks stepped from the fake clock: camera 0 takes its camera resource and zooms, the model
// moves by TRANS (its colour shows where CamWorldToScreen puts its new place, the background
// where it was), comes back, runs its straight path to (2, 0, 0), and "ACT_MOTION_DONE" fires.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/frameclock.h"
#include "core/trigger.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/video.h"
#include "tests/support/fake_clock.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/actions/act_screen_fixture.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

class ActMotionScene : public actfix::SceneScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        StartScene({"scenes/act_motion", "programs/act_motion"}, "act_motion", false));
  }
  // The model's world position and where camera 0 puts it on the screen (pixels, y up).
  bool ModelOnScreen(Vec3* world, int* x, int* y) {
    uint32_t id = 0;
    if (SceneManagerActorFind(nullptr, "am_model", &id) < 0 || !id) return false;
    Obj* model = ObjGetById(id);
    if (!model) return false;
    ObjGetWorldTransform(0, model, nullptr, world, nullptr, nullptr);
    return Project(*world, x, y);
  }
  static bool Project(const Vec3& world, int* x, int* y) {
    Vec3 s{0, 0, 0};
    if (CamWorldToScreen(0, &world, &s) != 0) return false;
    *x = static_cast<int>(s.x * kW + 0.5f);
    *y = static_cast<int>(s.y * kH + 0.5f);
    return true;
  }
  static void Colour(int x, int y, unsigned char out[4]) {
    testenv::ScreenStandIn::Pixel(x, y, out);
  }
};

TEST_F(ActMotionScene, MovesTheModelAlongAPathAsTheCameraZooms) {
  ASSERT_EQ(0, SceneManagerPlay("act_motion")) << testenv::ReadGameLog();
  ASSERT_TRUE(StepUntil("ACT_MOTION_CAMERA", 120)) << testenv::ReadGameLog();
  Step();
  Step();
  Vec3 before{};
  int bx = 0, by = 0;
  ASSERT_TRUE(ModelOnScreen(&before, &bx, &by));
  unsigned char colour[4], background[4];
  Colour(bx, by, colour);
  Colour(4, 4, background);
  ASSERT_GT(abs(colour[0] - background[0]) + abs(colour[2] - background[2]), 60)
      << "the model is on the screen";
  ASSERT_TRUE(StepUntil("ACT_MOTION_TRANS", 60));
  Step();
  Step();
  Vec3 after{};
  int ax = 0, ay = 0;
  ASSERT_TRUE(ModelOnScreen(&after, &ax, &ay));
  EXPECT_NEAR(before.x + 1, after.x, 1e-3f);
  EXPECT_NEAR(before.y + 0.5f, after.y, 1e-3f);
  unsigned char p[4];
  Colour(ax, ay, p);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(colour[i], p[i], 3) << "the model's new place " << i;
  int ox = 0, oy = 0;
  ASSERT_TRUE(Project(before, &ox, &oy));
  Colour(ox, oy, p);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(background[i], p[i], 3) << "its old place " << i;

  ASSERT_TRUE(StepUntil("ACT_MOTION_PATHED", 200)) << testenv::ReadGameLog();
  EXPECT_GT(TriggerIsFired(0, "ACT_MOTION_HALF"), 0);
  Step();
  Vec3 end{};
  int ex = 0, ey = 0, tx = 0, ty = 0;
  ASSERT_TRUE(ModelOnScreen(&end, &ex, &ey));
  ASSERT_TRUE(Project(Vec3{2, 0, 0}, &tx, &ty));
  EXPECT_LE(abs(ex - tx), 2);
  EXPECT_LE(abs(ey - ty), 2);
  Colour(tx, ty, p);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(colour[i], p[i], 3) << "at the path's end " << i;
  ASSERT_TRUE(StepUntil("ACT_MOTION_DONE", 120)) << testenv::ReadGameLog();
}

}  // namespace
