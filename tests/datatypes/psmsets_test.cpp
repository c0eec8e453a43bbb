// The core action sets, the params-block head, loading programs.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/alloc.h"
#include "datatypes/programs.h"
#include "datatypes/psmexec.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

// Builds the four core action sets from small tables of stub actions, then checks their contents,
// the params-block head and the loading of program files. This handler stands behind the named
// rows and just moves on, so programs can run without game code. The fixture registers types, then
// tables, then builds the sets, since the sets take their rows and sizes from the first two.
// Programs loaded later are kept in a shared list with a name, a group and a scene mask, which the
// tests query and empty.
int32_t Mark(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) { return PSM_NEXT; }

// A general table: an empty slot, a row that replaces the core PRINT (id 11), a row whose
// params size comes from the registry; and one row for each set's own table.
const PSM_Action kGeneral[] = {
    {0, "", "NULL", 0, 0, nullptr, nullptr},
    {11, "SAY", "NULL", 0, 0, Mark, nullptr},
    {20, "AIM", "SM_SoundLabel", 0, 1, Mark, nullptr},
};
// The id 305 recurs in the scene, effects and destructible tables without a clash, because each
// table feeds a different set.
const PSM_Action kScene[] = {{305, "INIT", "NULL", 0, 1, Mark, nullptr},
                             {306, "ZEROTIMER", "NULL", 0, 1, Mark, nullptr}};
const PSM_Action kFx[] = {{305, "FX_START", "NULL", 0, 1, Mark, nullptr}};
const PSM_Action kDestruct[] = {{305, "PROJ_HIT", "Thing*", 0, 1, Mark, nullptr}};

class SetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string source = testenv::SourceDataDir();
    ASSERT_FALSE(source.empty());
    for (const char* rel :
         {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h"}) {
      testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + "/" + rel));
    }
    ASSERT_EQ(0, CoreRTDT_Init());
    // The tables outlive a single test, so they are emptied before this test's rows go in.
    PSM_ClearActionTables();
    ASSERT_EQ(0, PSM_AddActionTable(PSM_TABLE_GENERAL, kGeneral, 3));
    ASSERT_EQ(0, PSM_AddActionTable(PSM_TABLE_SCENE, kScene, 2));
    ASSERT_EQ(0, PSM_AddActionTable(PSM_TABLE_FXGROUPS, kFx, 1));
    ASSERT_EQ(0, PSM_AddActionTable(PSM_TABLE_DESTRUCT, kDestruct, 1));
    // Must come after the tables are added, as the sets are built from the rows present at this
    // point.
    ASSERT_EQ(0, CoreStateMachinesInit());
  }
  // Programs go first, while the sets they were parsed with still exist; the type registry goes
  // last.
  void TearDown() override {
    ProgramsFreeAll();
    CoreStateMachinesShutdown();
    PSM_ClearActionTables();
    PSM_Shutdown();
    CoreRTDT_Shutdown();
  }
  testenv::DataRoots roots;
};

// The empty slot adds nothing and SAY takes over an existing id, so the general table raises 16 to
// 17. The scene set adds two rows for 19, the effects and destructible sets one each for 18.
TEST_F(SetsTest, FourSetsFromTheCoreTableAndEveryAddedRow) {
  const struct {
    const char* name;
    int actions;
    uint32_t paramsSize;
  } sets[] = {
      // 16 core rows, PRINT replaced by SAY, AIM added; then the set's own rows.
      {"GeneralPurpose", 17, RTDT_GetTypeSize(&gRTDTParser, "SM_GP_Params")},
      {"coresceneDISPATCH", 19, static_cast<uint32_t>(sizeof(SM_Scene_Params))},
      {"FXGroups", 18, static_cast<uint32_t>(sizeof(SM_ParamsHead))},
      {"Destructable", 18, RTDT_GetTypeSize(&gRTDTParser, "SM_DestructSM_Params")},
  };
  for (const auto& s : sets) {
    PSM_StateMachine* set = PSM_StateMachineFindByName(s.name);
    ASSERT_NE(nullptr, set) << s.name;
    EXPECT_EQ(s.actions, set->actions.count) << s.name;
    EXPECT_EQ(s.paramsSize, set->paramsSize) << s.name;
  }
  PSM_StateMachine* gp = PSM_StateMachineFindByName("GeneralPurpose");
  // Replacement goes by id: the old name is gone and id 11 now answers to SAY.
  EXPECT_EQ(nullptr, PSM_StateMachineFindAction(gp, "PRINT"));
  EXPECT_STREQ("SAY", PSM_StateMachineFindActionById(gp, 11)->name);
  // The row gives size 0, so the 68 bytes come from looking up SM_SoundLabel in the registry.
  EXPECT_EQ(68u, PSM_StateMachineFindAction(gp, "AIM")->paramsSize);
  EXPECT_EQ(4u, PSM_StateMachineFindAction(PSM_StateMachineFindByName("Destructable"), "PROJ_HIT")
                    ->paramsSize);
  // Rows of the scene table must not leak into the other sets.
  EXPECT_EQ(nullptr, PSM_StateMachineFindAction(gp, "INIT"));
  EXPECT_EQ(nullptr, PSM_StateMachineFindByName("GameCommon"));
  EXPECT_EQ(-1, PSM_AddActionTable(PSM_TABLE_COUNT, kGeneral, 1));
}

TEST_F(SetsTest, ParamsHeadAgreesWithTheRecordTypes) {
  // Emptied first so that the message searched for below can only come from this test.
  testenv::TruncateGameLog();
  EXPECT_EQ(0, PSM_CheckParamsHead(&gRTDTParser));
  // A separate parser leaves the shared registry intact. Its record has one int before timerStart,
  // which puts that member at byte 4 instead of 4528.
  RTDTParser shifted;
  ASSERT_EQ(0, RTDT_Init(&shifted, 4, nullptr, nullptr));
  ASSERT_EQ(0, RTDT_ParseHeader(&shifted,
                                "typedef struct SM_Scene_Params\n{\n    int owner;\n"
                                "    int timerStart;\n} SM_Scene_Params;\n"));
  EXPECT_EQ(-1, PSM_CheckParamsHead(&shifted));
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("SM_Scene_Params.timerStart is not at byte 4528"));
  RTDT_Free(&shifted);
}

TEST_F(SetsTest, LoadingPrograms) {
  testenv::WriteFile(roots.data("programs/hello.txt"),
                     "STATEMACHINE GeneralPurpose\nSAY hi\nEXIT\n");
  testenv::WriteFile(roots.data("programs/orphan.txt"), "SAY hi\n");
  testenv::WriteFile(roots.data("programs/elsewhere.txt"), "STATEMACHINE NoSuchSet\nEXIT\n");
  testenv::WriteFile(roots.data("programs/levels/one/hello.txt"),
                     "STATEMACHINE GeneralPurpose\nEXIT\n");
  PSM_Program* program = nullptr;
  // Failing loads: an empty name, a missing file, a file that names no set when the caller gives
  // none either, and a file that names an unknown set, which has its own code -2. None of them may
  // set the pointer or leave an entry in the list.
  EXPECT_EQ(-1, ProgramLoad(&program, "", nullptr, nullptr, 1, nullptr));
  EXPECT_LT(ProgramLoad(&program, "missing", nullptr, nullptr, 1, nullptr), 0);
  EXPECT_LT(ProgramLoad(&program, "orphan", nullptr, nullptr, 1, nullptr), 0);
  EXPECT_EQ(-2, ProgramLoad(&program, "elsewhere", nullptr, nullptr, 1, nullptr));
  EXPECT_EQ(nullptr, program);
  EXPECT_EQ(0, ProgramCount());

  // A set named by the caller only chooses the set to parse with.
  ASSERT_EQ(0, ProgramLoad(&program, "orphan", nullptr, "GeneralPurpose", 4, "lobby_progs"));
  // The caller's set is not written into the program, so its own set name stays empty.
  EXPECT_STREQ("", program->stateMachineName);
  EXPECT_STREQ("lobby_progs", ProgramGroup(program));
  EXPECT_EQ(4u, ProgramSceneMask(program));

  ASSERT_EQ(0, ProgramLoad(&program, "hello", nullptr, nullptr, 1, nullptr));
  EXPECT_STREQ("GeneralPurpose", program->stateMachineName);
  // With no group given, the program lands in the group Programs.
  EXPECT_STREQ("Programs", ProgramGroup(program));
  // Names are matched without regard to case.
  EXPECT_EQ(program, ProgramFind("HELLO"));
  EXPECT_EQ(program, ProgramFindOrLoad("hello", nullptr, 1));
  // A second program of the name loads, but the earlier keeps the name while it is loaded.
  EXPECT_EQ(1, ProgramLoadAll("levels/one", 2, "level_one"));
  // The three are orphan, the first hello and the one from levels/one; the find-or-load call added
  // none.
  EXPECT_EQ(3, ProgramCount());
  EXPECT_EQ(program, ProgramFind("hello"));
  EXPECT_EQ(program, ProgramFindOrLoad("hello", nullptr, 1));
  // Once it is freed, the next of the name is found.
  EXPECT_EQ(1, ProgramsFreeGroup("Programs"));
  PSM_Program* newer = ProgramFind("hello");
  ASSERT_NE(nullptr, newer);
  EXPECT_EQ(2u, ProgramSceneMask(newer));
  EXPECT_STREQ("level_one", ProgramGroup(newer));
  EXPECT_EQ(nullptr, ProgramFindOrLoad("missing", nullptr, 1));
}

// Program files damaged on disk: each one loads (its malformed lines dropped or kept as
// instructions, as the parser does) or is refused with a negative code; a loaded one is found by
// its name and runs a few slices without harm, a refused one leaves nothing behind.
TEST_F(SetsTest, MutatedProgramFilesLoadOrAreRefused) {
  const std::string seeds[] = {
      "# blinks until told to stop\nSTATEMACHINE GeneralPurpose\nSMPARAM text idle\n"
      "EVENTACTION killProg EXIT\n// blink\nLABEL loop\nSET_PARAM state,3\nMSLEEP 10\n"
      "SAY hi there\nAIM shot,4\nDO 3\nSAY again\nLOOP\nGOSUB sub\n"
      "GOTO loop\nLABEL sub\nSLOOP 2\nRETURN\n",
      "STATEMACHINE coresceneDISPATCH\n/* a block\nof comment */\nINIT\nLABEL top\n"
      "ZEROTIMER\nINTERRUPT top\nMSLEEP 5\nGOTO top\nEXIT\n",
      testenv::ReadFile(testenv::SourceDataDir() + "/programs/idle_blink.txt"),
  };
  testenv::Mutator mutate(5);
  int loaded = 0;
  // The three seed texts take turns, so each is damaged 200 times.
  for (int round = 0; round < 600; round++) {
    testenv::WriteFile(roots.data("programs/m.txt"), mutate(seeds[round % 3]));
    PSM_Program* program = nullptr;
    const int rc = ProgramLoad(&program, "m", nullptr, nullptr, 1, nullptr);
    if (rc != 0) {
      EXPECT_LT(rc, 0) << round;
      EXPECT_EQ(nullptr, ProgramFind("m")) << round;
      EXPECT_EQ(0, ProgramCount()) << round;
      continue;
    }
    loaded++;
    ASSERT_NE(nullptr, program) << round;
    EXPECT_EQ(program, ProgramFind("m")) << round;
    // If the set the program names cannot be found, the run is skipped and the load checks above
    // still count.
    PSM_StateMachine* set = PSM_StateMachineFindByName(program->stateMachineName);
    if (set) {
      PSM_ExeContext ctx;
      ASSERT_EQ(0, PSM_ExeContextInit(&ctx, set, nullptr, program, nullptr, nullptr)) << round;
      // Damage can leave a loop with no wait in it; the limit makes every step return. The step
      // results are not checked, since waiting, ending and hitting the limit are all acceptable
      // here.
      ctx.loopLimit = 50;
      for (int step = 0; step < 5; step++) {
        int32_t slice = 20;
        PSM_ExeContextStep(&ctx, &slice);
      }
      PSM_ExeContextFree(&ctx);
    }
    // Emptied every round, so the count of 0 and the lookup of m in the next round speak of that
    // round alone.
    ProgramsFreeAll();
  }
  // Guards against damage so heavy that nearly every file is refused and the running part is
  // hardly tested.
  EXPECT_GT(loaded, 100);
}

// The search is case-sensitive, returns the first of equal rows (1, not 2) and gives -1 for an
// empty table or a null name.
TEST(PsmHelpers, TableSearchAndNamedEventActions) {
  const char table[3][64] = {"alpha", "beta", "beta"};
  EXPECT_EQ(1, StrTableFind64("beta", table, 3));
  EXPECT_EQ(-1, StrTableFind64("Beta", table, 3));
  EXPECT_EQ(-1, StrTableFind64("alpha", table, 0));
  EXPECT_EQ(-1, StrTableFind64(nullptr, table, 3));
  EXPECT_EQ(PSM_NEXT, SM_Nop(nullptr, nullptr, nullptr, 0, 0, nullptr));

  // No type parser is needed here, because the set's params type is NULL.
  ASSERT_EQ(0, PSM_Init(nullptr, nullptr, nullptr));
  PSM_StateMachine set;
  ASSERT_EQ(0, PSM_StateMachineInit(&set, "s", "NULL", nullptr, nullptr, nullptr));
  ASSERT_EQ(0, PSM_StateMachineAddCoreActions(&set));
  PSM_ExeContext ctx;
  ASSERT_EQ(0, PSM_ExeContextInit(&ctx, &set, nullptr, nullptr, nullptr, nullptr));
  PSM_ExeContextAddNamedEventAction(&ctx, "stop", "EXIT");
  // A name of 40 characters is not accepted, so the count stays at 1 from the stop entry.
  PSM_ExeContextAddNamedEventAction(&ctx, std::string(40, 'x').c_str(), "EXIT");
  EXPECT_EQ(1, ctx.eventActions.count);
  // The event is handled even though the context has no program.
  EXPECT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "stop", nullptr));
  PSM_ExeContextFree(&ctx);
  PSM_StateMachineFree(&set);
  PSM_Shutdown();
}

}  // namespace
