// Object and game-clock actions: hiding, showing, renaming and killing by name, the ghost of an
// actor in the owner's pose, the clock scales, the timed blend and the pause.
#include <gtest/gtest.h>

#include <string>

#include "actions/actobject.h"
#include "core/frameclock.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "objects/dispres.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/scenemgr.h"
#include "tests/actions/act_fixture.h"

namespace {

class ObjectTest : public actfix::ActionsTest {};

TEST_F(ObjectTest, HideShowAndRenameTouchDisplayObjectsAndFoldersOnly) {
  const std::string idle = "LABEL w\nMSLEEP 1000\nGOTO w\n";
  Program("hide", "HIDE\nSET_NAME renamed\n" + idle);
  Program("show", "HIDE\nSHOW\n" + idle);
  Obj* hidden = Display("a");
  Obj* shown = Display("b");
  Obj* folder = Owner("folder");
  Run("hide", hidden);
  Run("show", shown);
  Run("hide", folder);
  Frame();
  const ObjDispRes* h = reinterpret_cast<ObjDispRes*>(hidden);
  EXPECT_TRUE(h->flags & DISPRES_HIDDEN);
  EXPECT_STREQ("renamed", h->name);
  EXPECT_FALSE(reinterpret_cast<ObjDispRes*>(shown)->flags & DISPRES_HIDDEN);
  EXPECT_STREQ("renamed", reinterpret_cast<ObjGroup*>(folder)->name);
}

TEST_F(ObjectTest, KillsByNameReachTheirObjects) {
  Program("kill", "KILL_BY_NAME top*\nKILL_ANY_ODR_BY_NAME deep\nKILL_BY_NAME\nEXIT\n");
  Obj* top = Display("top1");
  Obj* kept = Display("keep");
  Obj* deep = Display("deep", Owner("holder"));
  Run("kill", Owner());
  TriggerDispatch();
  ObjUpdateAll(0);
  EXPECT_TRUE(Dead(top));
  EXPECT_TRUE(Dead(deep));
  EXPECT_FALSE(Dead(kept));
}

TEST_F(ObjectTest, AGhostTakesTheOwnersPlace) {
  BoxResource("box");
  SceneFile("s",
            "<actors_list><actor><name>ghost</name><obj_name>grp.box</obj_name>"
            "<obj_type>DISP3</obj_type><colmode>1</colmode></actor></actors_list>");
  ASSERT_EQ(0, SceneManagerPlay("s"));
  Obj* owner = Owner();
  ObjVel* vel = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, owner, sizeof(ObjVel)));
  StrCopyN(vel->name, "base", sizeof vel->name);
  vel->position = Vec3{1.0f, 2.0f, 3.0f};
  ObjVelBuildMatrix(vel);
  Program("g", "CREATE_GHOST_ACTOR ghost\nCREATE_GHOST_ACTOR nobody\nEXIT\n");
  Run("g", owner);
  Frame();
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind("s", "ghost", &id));
  Obj* ghost = ObjGetById(id);
  ASSERT_NE(nullptr, ghost);
  const ObjVel* gv = reinterpret_cast<ObjVel*>(ObjFindChildVel(ghost));
  ASSERT_NE(nullptr, gv);
  EXPECT_FLOAT_EQ(1.0f, gv->position.x);
  EXPECT_FLOAT_EQ(2.0f, gv->position.y);
  EXPECT_FLOAT_EQ(3.0f, gv->position.z);
}

TEST_F(ObjectTest, SpeedBlendsFollowRealTimeAndAZeroDurationSetsAtOnce) {
  Program("blend", "GAME_SPEED_BLEND 1,0,0,0.5,1000\nSETTRIGGER BLENDED\nEXIT\n");
  Program("now", "GUN_SPEED 2\nGAME_SPEED_BLEND 0,1,0,0.25,0\nSETTRIGGER NOW\nEXIT\n");
  Run("blend", Owner());
  Run("now", Owner("n"));
  Frame(16, 50);  // the blend's first call: it starts from 1.0
  EXPECT_TRUE(Fired("NOW"));
  EXPECT_FLOAT_EQ(0.25f, FrameGetScales()->alt);
  for (int i = 0; i < 10; i++) Frame(16, 50);  // 500 ms of real time
  EXPECT_FLOAT_EQ(0.75f, FrameGetScales()->game);
  for (int i = 0; i < 10; i++) Frame(16, 50);
  EXPECT_FALSE(Fired("BLENDED"));
  Frame(16, 50);  // past 1000 ms
  EXPECT_TRUE(Fired("BLENDED"));
  EXPECT_FLOAT_EQ(0.5f, FrameGetScales()->game);
}

TEST_F(ObjectTest, PauseKeepsTheFirstScaleAndTheWorldResetClearsIt) {
  FrameGetScales()->game = 0.7f;
  Program("pause", "PAUSE 1\nPAUSE 1\nEXIT\n");
  Program("resume", "PAUSE 0,1\nEXIT\n");
  Program("blend", "GAME_SPEED_BLEND 1,0,0,0.5,100\nSETTRIGGER BLENDED\nEXIT\n");
  Run("pause", Owner());
  Frame();
  EXPECT_FLOAT_EQ(0.0f, FrameGetScales()->game);
  Run("blend", Owner("b"));
  for (int i = 0; i < 20; i++) Frame(0, 16);  // the blend waits while paused
  EXPECT_FALSE(Fired("BLENDED"));
  Run("resume", Owner("r"));
  Frame(0, 16);
  EXPECT_FLOAT_EQ(0.7f, FrameGetScales()->game);  // the scale before the first PAUSE on
  for (int i = 0; i < 10; i++) Frame(16, 16);
  EXPECT_TRUE(Fired("BLENDED"));  // and it blends from there once resumed

  // A world reset in the middle of a pause: scales back to 1.0 and no pause left in force, so
  // PAUSE on works again.
  Run("pause", Owner("again"));
  Frame();
  ASSERT_EQ(1, ActGetPauseState()->paused);
  FrameGetScales()->game = 1.0f;
  ActPauseReset();
  Run("pause", Owner("third"));
  Frame();
  EXPECT_EQ(1, ActGetPauseState()->paused);
  EXPECT_FLOAT_EQ(0.0f, FrameGetScales()->game);
  EXPECT_FLOAT_EQ(1.0f, ActGetPauseState()->savedScale);
}

}  // namespace
