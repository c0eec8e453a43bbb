// Trigger, wait and branch actions: the trigger actions, branches (on triggers, on members of
// the params block by their type), the scene timer, and the waits with their time-outs that
// send "forcekill" and then kill.
#include <gtest/gtest.h>

#include <string>

#include "actions/actshared.h"
#include "core/trigger.h"
#include "objects/obj.h"
#include "objects/objprogram.h"
#include "objects/scene.h"
#include "objects/scenemgr.h"
#include "tests/actions/act_fixture.h"

namespace {

class TriggerTest : public actfix::ActionsTest {};

TEST_F(TriggerTest, TriggerActionsFireOnlyWhatTheySay) {
  Program("t",
          "SETTRIGGER ONE\nCLRTRIGGER NEVER\nSETTRIG_IF_NOT_TRIG NEVER,TWO\n"
          "SETTRIG_IF_TRIG NEVER,NO\nSETTRIG_IF_TRIG ONE,THREE\nSETTRIGGER\nEXIT\n");
  Run("t", Owner());
  Frame();
  EXPECT_TRUE(Fired("ONE"));
  EXPECT_TRUE(Fired("TWO"));  // the test trigger was never made
  EXPECT_TRUE(Fired("THREE"));
  EXPECT_FALSE(Fired("NO"));
  EXPECT_EQ(0, TriggerGetFireCount(0, "NEVER"));  // CLRTRIGGER made no trigger
  Program("c", "CLRTRIGGER ONE\nEXIT\n");
  Run("c", Owner("c"));
  Frame();
  EXPECT_TRUE(Fired("ONE"));  // marked: fired through the next dispatch ...
  Frame();
  EXPECT_FALSE(Fired("ONE"));  // ... and cleared at its end
}

TEST_F(TriggerTest, BranchesFollowTriggersAndMembersFirstBytes) {
  static const struct {
    const char* line;
    bool branches;
  } kCases[] = {
      {"BR_ON_NOT_TRIGGER ,yes", true},  // an empty trigger is never fired
      {"BR_ON_TRIGGER ,yes", false},
      {"BR_ON_TRIGGER SET,yes", true},
      {"BR_ON_NOT_TRIGGER SET,yes", false},
      {"BR_ON_TRIGGER SET,yes,1", true},   // as a GOSUB
      {"BR_ONFLAG state,200,yes", true},   // the member's first byte: 456 is 0x1C8
      {"BR_ONFLAG state,456,yes", false},  // never the whole int
      {"BR_ONFLAG state,-56,yes", false},  // the byte is unsigned
      {"BR_ONFLAG text[0],65,yes", true},
      {"BR_ONFLAG state,200,", false},   // no label
      {"BR_ONFLAG [100],0,yes", false},  // no member
      {"BR_ONFLAG absent,0,yes", false},
      {"BR_ON_TRIGGER SET,unknown", false},  // an unknown label: the program goes on
  };
  TriggerFire(0, "SET");
  int i = 0;
  for (const auto& k : kCases) {
    const std::string name = "b" + std::to_string(i++);
    Program(name, std::string("SET_PARAM state,456\nSET_PARAM text,A\n") + k.line +
                      "\nSETTRIGGER NO_" + name + "\nEXIT\nLABEL yes\nSETTRIGGER YES_" + name +
                      "\nEXIT\n");
    Run(name, Owner());
    Frame();
    EXPECT_EQ(k.branches, Fired(("YES_" + name).c_str())) << k.line;
    EXPECT_EQ(!k.branches, Fired(("NO_" + name).c_str())) << k.line;
  }
}

TEST_F(TriggerTest, WaitForTriggerTimesOutAndFires) {
  Program("w", "WAITFOR_TRIGGER LATE,0.1,1\nSETTRIGGER ON\nEXIT\n");
  Program("forever", "WAITFOR_TRIGGER ,0\nSETTRIGGER NEVER\nEXIT\n");
  Run("w", Owner());
  Run("forever", Owner("f"));
  Frames(6);  // 96 ms
  EXPECT_FALSE(Fired("ON"));
  Frame();  // 112 ms: past the time-out, which fires the trigger
  EXPECT_TRUE(Fired("ON"));
  EXPECT_TRUE(Fired("LATE"));
  Frames(50);
  EXPECT_FALSE(Fired("NEVER"));
}

TEST_F(TriggerTest, TimerWatchCountsGameTimeFromZeroTimer) {
  Program("timer", "ZEROTIMER\nTIMERWATCH 10\nSETTRIGGER TIMED\nEXIT\n", "CoreSceneDispatch");
  Program("zero", "TIMERWATCH 0\nSETTRIGGER NEVER\nEXIT\n", "CoreSceneDispatch");
  Run("timer", Owner());
  Run("zero", Owner("z"));
  Frames(5);
  for (int i = 0; i < 20; i++) Frame(0);  // paused: no game time passes
  EXPECT_FALSE(Fired("TIMED"));
  Frames(5);
  EXPECT_FALSE(Fired("TIMED"));  // 144 ms since ZEROTIMER
  Frame();
  EXPECT_TRUE(Fired("TIMED"));  // 160 ms
  EXPECT_FALSE(Fired("NEVER"));
}

class ActorWaitTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    BoxResource("box");
    SceneFile("s",
              "<actors_list><actor><name>crate</name><obj_name>grp.box</obj_name>"
              "<obj_type>DISP3</obj_type><colmode>1</colmode></actor></actors_list>");
    ASSERT_EQ(0, SceneManagerPlay("s"));
    ASSERT_EQ(0, SceneManagerActorCreate("s", "crate", &crate_));
    Program("crate", "EVENTACTION forcekill SETTRIGGER FORCEKILL\nLABEL w\nMSLEEP 1000\nGOTO w\n");
    Run("crate", crate_);
  }
  Obj* crate_ = nullptr;
};

TEST_F(ActorWaitTest, ATimeOutWithKillSendsForceKillThenKills) {
  Program("wait", "WAITFOR_ACTOR crate,,,,,,,,,,2,1\nSETTRIGGER DONE\nEXIT\n");
  Run("wait", Owner());
  const uint32_t id = crate_->oid;
  Frames(20, 100);  // 2000 ms
  EXPECT_FALSE(Fired("FORCEKILL"));
  Frame(100);
  EXPECT_TRUE(Fired("FORCEKILL"));
  EXPECT_NE(nullptr, ObjGetById(id));
  Frames(149, 100);  // 17000 ms
  EXPECT_FALSE(Fired("DONE"));
  EXPECT_NE(nullptr, ObjGetById(id));
  Frame(100);
  EXPECT_TRUE(Fired("DONE"));
  EXPECT_EQ(nullptr, ObjGetById(id));
}

TEST_F(ActorWaitTest, BranchingWaitsTakeTheirLabels) {
  // WAITFOR_ACTOR_BRANCH: timeout, names, done label, trigger, trigger label, kill, fire.
  const std::string tail =
      "\nSETTRIGGER STAYED\nEXIT\nLABEL done\nSETTRIGGER DONE\nEXIT\n"
      "LABEL trig\nSETTRIGGER TRIG\nEXIT\n";
  Program("b", "WAITFOR_ACTOR_BRANCH 0,crate,,,,,,,,,,done,GO,trig" + tail);
  Run("b", Owner());
  Frames(3);
  EXPECT_FALSE(Fired("DONE"));
  TriggerFire(0, "GO");
  Frame();
  EXPECT_TRUE(Fired("TRIG"));
  // Nothing left: the done label, even while the trigger is fired.
  SceneManagerActorKill(nullptr, "crate");
  ObjFreeKilled();
  Program("gone", "WAITFOR_ACTOR_BRANCH 0,crate,,,,,,,,,,done,GO,trig" + tail);
  Run("gone", Owner("g"));
  Frame();
  EXPECT_TRUE(Fired("DONE"));
  // WAITFOR without a current scene finds nothing and goes on.
  Program("scene", "WAITFOR 0,box\nSETTRIGGER SCENE_WAIT\nEXIT\n", "CoreSceneDispatch");
  Run("scene", Owner("s"));
  Frame();
  EXPECT_TRUE(Fired("SCENE_WAIT"));
}

}  // namespace

namespace {

// The bound of the waits' forced kill, as its own test.
TEST(Over15000, IsAboveOnly) {
  EXPECT_EQ(0, SM_Over15000(0));
  EXPECT_EQ(0, SM_Over15000(15000));
  EXPECT_EQ(1, SM_Over15000(15001));
  EXPECT_EQ(1, SM_Over15000(0xFFFFFFFFu));
}

}  // namespace
