// The "GameCommon" class, its configuration actions and the game timer and rack-up counters.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>

#include "datatypes/psm.h"
#include "datatypes/psmexec.h"
#include "game/gamecommon.h"
#include "game/gamerules.h"
#include "game/gametimer.h"
#include "game/runner.h"
#include "datatypes/rtdtcore.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

int gSleepValue = -1;
// Stands in for the general sleep handler and keeps the first int of its params; -1 marks a call
// without params.
int32_t RecordSleep(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  gSleepValue = params ? *static_cast<int32_t*>(params) : -1;
  return PSM_NEXT;
}
// Knows a single key, so a lookup of another key shows up as the caller's fallback.
int ConfWithOneKey(const char* key, int fallback) {
  return strcmp(key, "wait_ms") == 0 ? 1500 : fallback;
}

class GameCommonTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, GameStateMachinesInit()); }
  // The services record is global: a confInt left installed would answer lookups in later tests.
  void TearDown() override {
    GameGetServices()->confInt = nullptr;
    GameStateMachinesShutdown();
  }
};

TEST_F(GameCommonTest, TableHoldsTheGameActionsOnTopOfTheGeneralOnes) {
  int count = 0;
  const PSM_Action* rows = GameCommonActions(&count);
  ASSERT_EQ(85, count);
  std::set<uint32_t> ids;
  std::set<std::string> names;
  for (int i = 0; i < count; i++) {
    ids.insert(rows[i].id);
    names.insert(rows[i].name);
    EXPECT_NE(nullptr, rows[i].handler) << rows[i].name;
    // The range 336 to 421 spans 86 ids; without 382 and 383, which the table must not hold, 84
    // remain, and id 158 makes 85.
    EXPECT_TRUE((rows[i].id >= 336 && rows[i].id <= 421) || rows[i].id == 158) << rows[i].name;
  }
  // Sets drop duplicates, so a size equal to the row count proves that no id or name occurs twice.
  EXPECT_EQ(85u, ids.size());
  EXPECT_EQ(85u, names.size());
  EXPECT_EQ(0u, ids.count(382));
  EXPECT_EQ(0u, ids.count(383));
  PSM_StateMachine* set = PSM_StateMachineFindByName("GameCommon");
  ASSERT_EQ(GameCommonSet(), set);
  // The game's sound action is the one programs of this class get.
  PSM_Action* sound = PSM_StateMachineFindActionById(set, PSM_ACT_SOUND_PLAY);
  ASSERT_NE(nullptr, sound);
  EXPECT_EQ(reinterpret_cast<void*>(SM_GameSoundPlay), reinterpret_cast<void*>(sound->handler));
  EXPECT_NE(nullptr, PSM_StateMachineFindAction(set, "GOTO"));
}

TEST_F(GameCommonTest, ConfigurationActionsBecomeTheGeneralActionWithTheValue) {
  PSM_Action sleep;
  ASSERT_EQ(0, PSM_ActionInit(&sleep, PSM_ACT_SLEEP, "SLEEP", "int", 64, RecordSleep, nullptr));
  // Registers the recorder under the sleep id, so the action that the configuration step looks up
  // in this class runs RecordSleep.
  ASSERT_EQ(0, PSM_StateMachineAddActions(GameCommonSet(), &sleep, 1));
  PSM_ExeContext ctx;
  ASSERT_EQ(0, PSM_ExeContextInit(&ctx, GameCommonSet(), nullptr, nullptr, nullptr, nullptr));
  SM_ConfItem_Params p = {};
  strcpy(p.key, "wait_ms");
  struct Case {
    bool conf;
    // With no confInt installed the value falls back to 0; with the one-key lookup it is 1500.
    int expected;
  } cases[] = {{false, 0}, {true, 1500}};
  for (const Case& c : cases) {
    GameGetServices()->confInt = c.conf ? ConfWithOneKey : nullptr;
    // PSM_AGAIN means the context now holds another action to run: the handler has switched
    // ctx.action to the sleep action and left the value in ctx.instrParams.
    ASSERT_EQ(PSM_AGAIN, SM_GconfSleep(&ctx, nullptr, &p, 0, 0, nullptr));
    ASSERT_NE(nullptr, ctx.action);
    EXPECT_EQ(28u, ctx.action->id);
    // Clears the result of the previous case, so a handler that records nothing cannot pass on an
    // old value.
    gSleepValue = -1;
    int32_t slice = 0;
    // Runs the switched action by hand, as no executor loop is running here.
    ctx.action->handler(&ctx, nullptr, ctx.instrParams, 0, 0, &slice);
    EXPECT_EQ(c.expected, gSleepValue);
  }
  // No key name: the action moves on.
  SM_ConfItem_Params empty = {};
  EXPECT_EQ(PSM_NEXT, SM_GconfSleep(&ctx, nullptr, &empty, 0, 0, nullptr));
  PSM_ExeContextFree(&ctx);
}

// The time is kept in milliseconds and shown in whole tenths with the fraction dropped. 10 s less
// 150 ms is 9850 ms, shown as 98; 5 s added during the pause make 14850 ms, shown as 148, and a
// paused step leaves that alone. After the pause a 1000 ms step gives 13850 ms, shown as 138.
TEST(GameTimerTest, PauseHoldsTheTimeAndAddTimeStillCounts) {
  int32_t seconds = 10;
  SM_TimerSetMaxTime(nullptr, nullptr, &seconds, 0, 0, nullptr);
  GameTimerStep(150.0f);
  EXPECT_EQ(98, GameTimerGet()->tenths);
  SM_TimerPause(nullptr, nullptr, nullptr, 0, 0, nullptr);
  int32_t more = 5;
  SM_TimerAddTime(nullptr, nullptr, &more, 0, 0, nullptr);
  EXPECT_EQ(148, GameTimerGet()->tenths);
  GameTimerStep(1000.0f);
  EXPECT_FLOAT_EQ(14850.0f, GameTimerGet()->ms);
  SM_TimerUnpause(nullptr, nullptr, nullptr, 0, 0, nullptr);
  GameTimerStep(1000.0f);
  EXPECT_EQ(138, GameTimerGet()->tenths);
  // A step longer than the time left stops at zero instead of going negative.
  GameTimerStep(20000.0f);
  EXPECT_EQ(0, GameTimerGet()->tenths);
  EXPECT_EQ(0.0f, GameTimerGet()->ms);
}

TEST(GameRackupTest, CountersRunToTheirTargets) {
  GameRecordReset();
  GameGetRecord()->award = 40;
  RunnerShared()->floorReached = 30;
  EXPECT_EQ(0, GameRackupStep(RACKUP_TICKETS, 0, 0.0f));
  EXPECT_EQ(0, GameRackupStep(RACKUP_TICKETS, 1, 0.5f));
  EXPECT_EQ(20, GameRackupGet(RACKUP_TICKETS)->shown);
  EXPECT_EQ(1, GameRackupStep(RACKUP_TICKETS, 2, 1.7f));
  EXPECT_EQ(40, GameRackupGet(RACKUP_TICKETS)->shown);
  EXPECT_EQ(1, GameRackupStep(RACKUP_FLOORS, 0, 1.0f));
  // With floor 30 reached the target is 70, which is 100 less 30, not the floor number itself.
  EXPECT_EQ(70, GameRackupGet(RACKUP_FLOORS)->shown);
  GameRackupReset();
  EXPECT_EQ(0, GameRackupGet(RACKUP_TICKETS)->shown);
}

}  // namespace

namespace {

// The game's params mirrors against the data set's record types: they agree; a header whose
// SM_GameCommon_Params differs makes the set's start-up log the lockup (and go on).
class GameMirrorTest : public ::testing::Test {
 protected:
  // Copies three headers unchanged from the source data and writes the given text as the fourth,
  // so a test varies just the game's own record types. A second call overwrites the files of the
  // first.
  void Headers(const std::string& gameHeader) {
    const std::string source = testenv::SourceDataDir();
    for (const char* rel :
         {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h",
          "prod/headers/game_rtdt_datatypes.h"}) {
      testenv::WriteFile(roots_.data(rel), testenv::ReadFile(source + "/" + rel));
    }
    testenv::WriteFile(roots_.data("prod/headers/game_statemachine_datatypes.h"), gameHeader);
  }
  void TearDown() override {
    GameStateMachinesShutdown();
    CoreRTDT_Shutdown();
  }
  testenv::DataRoots roots_;
};

TEST_F(GameMirrorTest, AChangedParamsTypeIsALockupAtStartUp) {
  const std::string header =
      testenv::ReadFile(testenv::SourceDataDir() + "/prod/headers/game_statemachine_datatypes.h");
  Headers(header);
  ASSERT_EQ(0, CoreRTDT_Init());
  EXPECT_EQ(0, GameParamsCheckMirrors());
  // Empties the log after the matching pass, so the text searched for below can come only from the
  // changed header.
  testenv::TruncateGameLog();
  std::string changed = header;
  const size_t at = changed.find("int            values[7];");
  // If the header's spelling or spacing changes, the test stops here instead of calling replace
  // with an invalid position.
  ASSERT_NE(std::string::npos, at);
  // One more array element makes the record one int longer, and the log has to report that new
  // size, 4564 bytes.
  changed.replace(at, strlen("int            values[7];"), "int            values[8];");
  Headers(changed);
  // The record types are read again from the rewritten headers before the start-up check compares
  // them.
  ASSERT_EQ(0, CoreRTDT_Init());
  // Start-up still returns 0 on a mismatch, so the log is the only place where this test can see
  // it.
  EXPECT_EQ(0, GameStateMachinesInit());
  const std::string log = testenv::ReadGameLog();
  EXPECT_NE(std::string::npos, log.find("record type SM_GameCommon_Params has 4564 bytes")) << log;
  EXPECT_NE(std::string::npos, log.find("LOCKUP")) << log;
}

}  // namespace
