// The data set's scene "act_control" played on a real GL window (the run's Xvfb) with the frame
// clocks stepped from the fake clock: its dispatcher sets the clear colour, the fog, the
// letterbox bars and the ambient light and waits on the scene timer and a helper program; the
// model's program plays sounds, sleeps, answers its own event, turns red and hides, and says
// so with triggers, the last one "ACT_CONTROL_DONE".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "actions/actshared.h"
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
#include "tests/actions/act_screen_fixture.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

class ActControlScene : public actfix::SceneScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        StartScene({"scenes/act_control", "programs/act_control", "prod/conf/fog"}, "demo", true));
  }
};

TEST_F(ActControlScene, PlaysEndToEnd) {
  ASSERT_EQ(0, SceneManagerPlay("act_control")) << testenv::ReadGameLog();
  ASSERT_TRUE(StepUntil("ACT_CONTROL_RED", 600)) << testenv::ReadGameLog();
  EXPECT_GT(TriggerIsFired(0, "ACT_CONTROL_PINGED"), 0);      // its own local event
  EXPECT_GT(TriggerIsFired(0, "ACT_CONTROL_DISPATCHED"), 0);  // the dispatcher is through
  ExpectPixel(20, 240, 51, 102, 153, "background");
  ExpectPixel(320, 240, 255, 0, 0, "the model's centre");
  ExpectPixel(320, 20, 0, 0, 0, "a bar");
  ExpectPixel(320, 460, 0, 0, 0, "the other bar");
  ASSERT_TRUE(StepUntil("ACT_CONTROL_HIDDEN", 60));
  ExpectPixel(320, 240, 51, 102, 153, "the hidden model's centre");
  ASSERT_TRUE(StepUntil("ACT_CONTROL_DONE", 60));
}

// One 1 x 1 glow texture a colour: made once, found again; colours whose bytes once ran together
// in the name get textures of their own.
TEST_F(ActControlScene, GlowTexturesAreMadeOncePerColour) {
  const float a[4] = {1 / 255.0f, 0x23 / 255.0f, 0, 1};
  const float b[4] = {0x12 / 255.0f, 3 / 255.0f, 0, 1};
  const uint32_t first = ActGlowTexture(a);
  ASSERT_NE(0u, first);
  EXPECT_EQ(first, ActGlowTexture(a));
  const uint32_t second = ActGlowTexture(b);
  EXPECT_NE(0u, second);
  EXPECT_NE(first, second);
}

}  // namespace
