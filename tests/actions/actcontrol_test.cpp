// Program-control actions: sleeps and clock waits, random branches, starting programs and
// waiting for them, the redirects, switching programs, events (sent, dropped, nested too deep,
// answered) and the program flags.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "actions/actparams.h"
#include "actions/actshared.h"
#include "actions/actions.h"
#include "core/frameclock.h"
#include "core/hashtable2d.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "objects/objattach.h"
#include "objects/objprogram.h"
#include "objects/objupdate.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Test rows that make the shared redirects current.
int32_t RedirectRun(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  SM_RedirectRunProgram(c, name);
  return PSM_AGAIN;
}
int32_t RedirectWith(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  SM_RedirectRunProgWithParamsPtr(c, name, 0, 1);
  return PSM_AGAIN;
}
// Records the slice it is offered (the time an instruction before it handed on).
int32_t gSlice = -1;
int32_t Slice(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t* slice) {
  gSlice = slice ? *slice : -1;
  return PSM_NEXT;
}
const PSM_Action kTestRows[] = {
    {250, "REDIRECT_RUN", "SM_Name", 0, 0, RedirectRun, nullptr},
    {251, "REDIRECT_WITH", "SM_Name", 0, 0, RedirectWith, nullptr},
    {252, "SLICE", "NULL", 0, 0, Slice, nullptr},
};

class ControlTest : public actfix::ActionsTest {
 protected:
  void TearDown() override {
    ActionsTest::TearDown();
    PSM_ClearActionTables();
    ActionsRegister();
  }
  // The number of frames until the trigger fires (at most limit; limit + 1 when it does not).
  int FramesUntil(const char* trigger, int limit) {
    for (int frame = 1; frame <= limit; frame++) {
      Frame();
      if (Fired(trigger)) return frame;
    }
    return limit + 1;
  }
};

// An instruction made current by another (SLEEP's MSLEEP) counts from the frame after: SLEEP 3
// in frame 1 lets the next instruction run in frame 4, 48 ms later.
TEST_F(ControlTest, SleepsAndClockWaitsTakeTheirFrames) {
  PSM_AddActionTable(PSM_TABLE_GENERAL, kTestRows, 3);
  ASSERT_EQ(0, CoreStateMachinesInit());
  static const struct {
    const char* body;
    int frames;  // the frame of 16 ms in which the next instruction runs
    int slice;   // the slice it is offered (-1: not looked at)
  } kCases[] = {
      {"SLEEP 3", 4, -1},
      {"SLEEP_RND 4,4", 5, -1},         // equal bounds: exactly 4 frames
      {"SLEEP_RND -3,-3", 1, -1},       // a negative count waits nothing
      {"MSLEEP_TIMER 100", 8, 28},      // stays 7 frames, then hands on 16 + 112 - 100
      {"MSLEEP_TIMER 100,0,1", 8, 28},  // on the real-time clock alike
      {"MSLEEP_TIMER -5", 1, 16},
  };
  int i = 0;
  for (const auto& k : kCases) {
    const std::string name = "p" + std::to_string(i), trigger = "T" + std::to_string(i);
    Program(name, std::string(k.body) + "\nSLICE\nSETTRIGGER " + trigger + "\nEXIT\n");
    Run(name, Owner());
    gSlice = -1;
    EXPECT_EQ(k.frames, FramesUntil(trigger.c_str(), 12)) << k.body;
    if (k.slice >= 0) {
      EXPECT_EQ(k.slice, gSlice) << k.body;
    }
    i++;
  }
}

TEST_F(ControlTest, RandomBranchesChooseAmongTheLeadingLabels) {
  const std::string subs =
      "\nSETTRIGGER BACK\nEXIT\nLABEL a\nSETTRIGGER A\nRETURN\nLABEL b\nSETTRIGGER B\nRETURN\n"
      "LABEL c\nSETTRIGGER C\nRETURN\nLABEL d\nSETTRIGGER D\nRETURN\n";
  static const struct {
    const char* line;
    std::set<std::string> may;  // the triggers the branch may reach
  } kCases[] = {
      {"GOSUB_RND a,b,,d", {"A", "B"}},  // labels 0, 1 and 3 set: 0 or 1
      {"GOSUB_RND a,,c", {"A"}},         // label 1 empty: always label 0
      {"GOTO_RND a,(null),c", {"A"}},    // "(null)" counts as empty
      {"GOSUB_RND a,b,c,d", {"A", "B", "C", "D"}},
  };
  for (const auto& k : kCases) {
    Program("rnd", std::string(k.line) + subs);
    std::set<std::string> seen;
    for (unsigned seed = 1; seed <= 40; seed++) {
      RandSeed(seed);
      Run("rnd", Owner());
      Frame();
      for (const char* t : {"A", "B", "C", "D"}) {
        if (Fired(t)) seen.insert(t);
        TriggerRemove(0, t);
      }
      // A GOSUB comes back after the branching instruction.
      if (strncmp(k.line, "GOSUB", 5) == 0) {
        EXPECT_TRUE(Fired("BACK")) << k.line;
      }
      TriggerRemove(0, "BACK");
    }
    EXPECT_EQ(k.may, seen) << k.line;
  }
}

TEST_F(ControlTest, StartedProgramsAreWaitedForUntilTheyAreGone) {
  Program("child", "MSLEEP 32\nEXIT\n");
  Program("parent", "RUN_PROGRAM child,1\nSETTRIGGER AFTER\nEXIT\n");
  Program("free_parent", "RUN_FREE_PROGRAM child,1\nSETTRIGGER FREE_AFTER\nEXIT\n");
  Program("nowait", "RUN_PROGRAM child\nSETTRIGGER NOWAIT\nEXIT\n");
  Program("missing", "RUN_PROGRAM absent,1\nSETTRIGGER MISSING\nEXIT\n");
  Obj* owner = Owner();
  Run("parent", owner);
  Run("free_parent", Owner("other"));
  Run("nowait", Owner("third"));
  Run("missing", Owner("fourth"));
  Frame();
  EXPECT_TRUE(Fired("NOWAIT"));
  EXPECT_TRUE(Fired("MISSING"));  // a program that does not start is not waited for
  Frame();
  EXPECT_FALSE(Fired("AFTER"));  // the child ends in the second frame ...
  EXPECT_FALSE(Fired("FREE_AFTER"));
  Frame();
  EXPECT_TRUE(Fired("AFTER"));  // ... and is gone in the third
  EXPECT_TRUE(Fired("FREE_AFTER"));
}

TEST_F(ControlTest, RedirectsStartAndWaitWithTheCallersParams) {
  PSM_AddActionTable(PSM_TABLE_GENERAL, kTestRows, 3);
  ASSERT_EQ(0, CoreStateMachinesInit());
  Program("child", "MSLEEP 32\nEXIT\n");
  Program("copy", "BR_ONFLAG state,7,seven\nEXIT\nLABEL seven\nSETTRIGGER COPIED\nEXIT\n");
  Program("a", "REDIRECT_RUN child\nSETTRIGGER A_AFTER\nEXIT\n");
  Program("b", "SET_PARAM state,7\nREDIRECT_WITH copy\nSETTRIGGER B_AFTER\nEXIT\n");
  Run("a", Owner("a"));
  Run("b", Owner("b"));
  Frames(2);
  EXPECT_FALSE(Fired("A_AFTER"));
  EXPECT_TRUE(Fired("COPIED"));  // the started program runs on a copy of the caller's block
  Frame();
  EXPECT_TRUE(Fired("A_AFTER"));
  EXPECT_TRUE(Fired("B_AFTER"));
}

TEST_F(ControlTest, SwitchProgramLoadsAndRunsTheNewOneInTheSameSlice) {
  testenv::WriteFile(roots_.data("programs/later.txt"),
                     "STATEMACHINE GeneralPurpose\nSETTRIGGER SWITCHED\nMSLEEP 1000\n");
  Program("first", "SWITCH_PROGRAM later\nSETTRIGGER NOT_HERE\n");
  Program("nowhere", "SWITCH_PROGRAM absent\nSETTRIGGER STAYED\n");
  Obj* instance = Run("first", Owner());
  Run("nowhere", Owner("b"));
  Frame();
  EXPECT_TRUE(Fired("SWITCHED"));
  EXPECT_FALSE(Fired("NOT_HERE"));
  EXPECT_TRUE(Fired("STAYED"));  // a program that cannot be loaded: next
  EXPECT_STREQ("later", reinterpret_cast<ObjExeContext*>(instance)->context.program->name);
}

TEST_F(ControlTest, LocalEventsReachTheirTargetsAndDroppedOnesAreGone) {
  const std::string listener = "LABEL w\nMSLEEP 1000\nGOTO w\n";
  Program("self", "EVENTACTION local_go SETTRIGGER SELF\n" + listener);
  Program("child", "EVENTACTION local_go SETTRIGGER CHILD\n" + listener);
  Program("parent", "EVENTACTION local_go SETTRIGGER PARENT\n" + listener);
  Program("send", "SEND_LOCAL_EVENT local_go,1,1,0,1\n" + listener);
  Obj* parent = Owner("parent");
  Obj* owner = Folder("owner", 1, parent);
  Obj* child = Folder("child", 1, owner);
  Run("parent", parent);
  Run("child", child);
  Run("self", owner);
  Run("send", owner);
  Frame();
  EXPECT_TRUE(Fired("SELF"));  // the owner's own instances hear it
  EXPECT_TRUE(Fired("CHILD"));
  EXPECT_TRUE(Fired("PARENT"));

  Program("drop",
          "EVENTACTION GAME_DONE SETTRIGGER NO\nEVENTACTION other SETTRIGGER NO\n"
          "DROP_EVENT_ACTION *\n" +
              listener);
  Obj* dropper = Run("drop", Owner("d"));
  const std::string listenerName = "drop." + std::to_string(dropper->oid) + ".GAME_DONE";
  EXPECT_NE(0, TriggerFindListener("GAME_DONE", listenerName.c_str()));
  Frame();
  EXPECT_EQ(0, TriggerFindListener("GAME_DONE", listenerName.c_str()));
  TriggerFire(0, "GAME_DONE");
  EXPECT_FALSE(Fired("NO"));
}

// A follower is attached only while its attachment lives: once the attachment is freed (killed
// on its own or with its follower) the target's events to the attached no longer reach it.
TEST_F(ControlTest, EventsToTheAttachedReachOnlyFollowersStillAttached) {
  const std::string listener = "LABEL w\nMSLEEP 1000\nGOTO w\n";
  Program("target", "EVENTACTION ping SEND_LOCAL_EVENT local_hit,0,0,0,0,1\n" + listener);
  Program("heard", "EVENTACTION local_hit SETTRIGGER HEARD\n" + listener);
  Obj* target = Owner("target");
  Run("target", target);
  Obj* attachments[2] = {};
  Obj* followers[2] = {Owner("stays"), Owner("goes")};
  for (int i = 0; i < 2; i++) {
    Run("heard", followers[i]);
    ASSERT_EQ(0, ObjCreateAttachment(&attachments[i], nullptr, target->oid, 0, 0, nullptr, 0, 0, 0,
                                     nullptr, 0, 0, ObjChildList(followers[i])));
  }
  Frame();  // the attachments' update records the pairs
  EXPECT_EQ(1, ObjDoEventActions(target, "ping", nullptr, 0));
  EXPECT_TRUE(Fired("HEARD"));
  TriggerRemove(0, "HEARD");
  ObjKill(attachments[0]);
  ObjKill(followers[1]);
  Frame();
  EXPECT_EQ(nullptr, HashTable2DGetInnerById(ObjGetAttachPairs(), target->oid));
  EXPECT_EQ(1, ObjDoEventActions(target, "ping", nullptr, 0));
  EXPECT_FALSE(Fired("HEARD"));
}

TEST_F(ControlTest, AnEventSentBackToItsOwnerStopsSixteenLevelsDeep) {
  Program("echo", "EVENTACTION ping SEND_LOCAL_EVENT ping,1\nLABEL w\nMSLEEP 1000\nGOTO w\n");
  Obj* owner = Owner();
  Run("echo", owner);
  EXPECT_EQ(1, ObjDoEventActions(owner, "ping", nullptr, 0));
  EXPECT_EQ(1, ObjDoEventActions(owner, "ping", nullptr, 0));
  const std::string log = testenv::ReadGameLog();
  const std::string line = "events nested 16 deep";
  const size_t at = log.find(line);
  ASSERT_NE(std::string::npos, at) << log;
  // Once for each chain that went too deep.
  const size_t second = log.find(line, at + 1);
  ASSERT_NE(std::string::npos, second);
  EXPECT_EQ(std::string::npos, log.find(line, second + 1));
}

// EA_GET_SM_PARAM copies at most the member's bytes and zeroes the rest of the destination.
TEST_F(ControlTest, ParamQueriesCopyNoMoreThanTheMember) {
  Program("answer",
          "EVENTACTION ask EA_GET_SM_PARAM\nSET_PARAM state,7\nSET_PARAM text,hello\n"
          "LABEL w\nMSLEEP 1000\nGOTO w\n");
  Obj* owner = Owner();
  Run("answer", owner);
  Frame();
  static const struct {
    const char* path;
    int length;
    int copied;  // bytes from the member
  } kCases[] = {
      {"state", 32, 4}, {"values[7]", 32, 4}, {"text", 100, 64}, {"absent", 16, 0}, {"[100]", 8, 0},
  };
  for (const auto& k : kCases) {
    uint8_t dest[128];
    memset(dest, 0xAB, sizeof dest);
    SMParamQuery q;
    memset(&q, 0, sizeof q);
    StrCopyN(q.path, k.path, sizeof q.path);
    StrCopyN(q.typeName, "SM_GP_Params", sizeof q.typeName);
    q.dest = dest;
    q.length = k.length;
    EXPECT_EQ(1, ObjDoEventActions(owner, "ask", &q, 0)) << k.path;
    for (int i = k.copied; i < k.length; i++) ASSERT_EQ(0, dest[i]) << k.path << " byte " << i;
    EXPECT_EQ(0xAB, dest[k.length]) << k.path;  // nothing past the length
    if (strcmp(k.path, "state") == 0) {
      EXPECT_EQ(7, dest[0]);
    }
    if (strcmp(k.path, "text") == 0) {
      EXPECT_STREQ("hello", reinterpret_cast<char*>(dest));
    }
  }
}

TEST_F(ControlTest, KillPrimeSendsDieOnceAndProgramFlagsTakeRealTime) {
  const std::string idle = "LABEL w\nMSLEEP 1000\nGOTO w\n";
  Program("victim", "EVENTACTION die KILLPRIME\nKILLPRIME\n");
  Program("watcher", "EVENTACTION die SETTRIGGER DIE_SEEN\n" + idle);
  Obj* owner = Owner();
  Run("watcher", owner);
  Run("victim", owner);
  TriggerDispatch();
  FrameClock.gameMs = 16;
  ObjUpdateAll(0);
  EXPECT_TRUE(Dead(owner));
  EXPECT_EQ(1, TriggerGetFireCount(0, "DIE_SEEN"));

  Program("real", "PROGRAM_FLAGS 1\n" + idle);
  Program("game", "PROGRAM_FLAGS 0\n" + idle);
  Obj* real = Run("real", Owner("r"));
  Obj* game = Run("game", Owner("g"));
  Frame();
  EXPECT_EQ(+OBJPROG_REAL_TIME, reinterpret_cast<ObjExeContext*>(real)->programFlags & 0xF);
  EXPECT_EQ(0u, reinterpret_cast<ObjExeContext*>(game)->programFlags & 0xF);
}

}  // namespace
