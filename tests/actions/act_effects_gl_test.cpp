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
#include "objects/hitfx.h"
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

class ActEffectsScene : public actfix::SceneScreenTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        StartScene({"scenes/act_effects", "programs/act_effects"}, "act_effects", true));
  }
  // Sends the crate n "shot" events, each a hit on the crate itself.
  void Shoot(int n) {
    uint32_t id = 0;
    ASSERT_EQ(0, SceneManagerActorFind("act_effects", "crate", &id));
    Obj* crate = ObjGetById(id);
    ASSERT_NE(nullptr, crate);
    ObjProjectileHit hit{};
    hit.object = crate;
    for (int i = 0; i < n; i++) ObjDoEventActions(crate, "shot", &hit, 1);
    Step();
    Step();
  }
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
