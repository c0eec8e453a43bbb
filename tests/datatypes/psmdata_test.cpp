// The data set's programs, run through the start-up type registry and the data categories.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "datatypes/programlist.h"
#include "datatypes/psm.h"
#include "datatypes/psmexec.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdtvalue.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

// Runs the shipped idle programs through the state machine engine and reads the results back out
// of the params block by member name. SetUp copies the headers, programs and list into the test's
// data roots, builds the type registry, then the action set that needs it. Load parses one program
// against that set and opens a context; Step advances it and Member reads what the program wrote.
// TearDown undoes this in reverse, with the context freed before its program and set.
class DataProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string source = testenv::SourceDataDir();
    for (const char* rel :
         {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h",
          "prod/headers/game_rtdt_datatypes.h", "prod/headers/game_statemachine_datatypes.h",
          "prod/headers/rdm_rtdt_datatypes.h", "programs/idle_pulse.txt", "programs/idle_blink.txt",
          "prod/programlists/idle.lst"}) {
      testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + "/" + rel));
    }
    ASSERT_EQ(0, CoreRTDT_Init());
    ASSERT_EQ(0, PSM_Init(&gRTDTParser, MemAllocProgram, MemFree));
    ASSERT_EQ(
        0, PSM_StateMachineInit(&set, "GeneralPurpose", "SM_GP_Params", nullptr, nullptr, nullptr));
    ASSERT_EQ(0, PSM_StateMachineAddCoreActions(&set));
    ASSERT_EQ(0, ProgramsInit());
  }
  void TearDown() override {
    if (running) PSM_ExeContextFree(&ctx);
    PSM_ProgramFree(&program);
    PSM_StateMachineFree(&set);
    ProgramsShutdown();
    PSM_Shutdown();
    CoreRTDT_Shutdown();
  }
  // The text buffer is freed before the context is made, so the program must hold no pointers into
  // it. The running flag is set only after the context exists, because TearDown uses it to decide
  // whether there is one to free.
  void Load(const char* name) {
    char file[64];
    snprintf(file, sizeof file, "%s.txt", name);
    void* text = nullptr;
    int length = 0;
    ASSERT_EQ(0, FileAccess_LoadFile("PROGRAM", nullptr, file, &text, &length, MemAllocProgram,
                                     MemFree, 1));
    ASSERT_EQ(0, PSM_ProgramInit(&program, name, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, PSM_ProgramParse(&program, &set, (const char*)text));
    MemFree(text);
    ASSERT_EQ(0, PSM_ExeContextInit(&ctx, &set, nullptr, &program, nullptr, nullptr));
    running = true;
    // A fresh context has the limit 0, which would end a step at the first action that asks to run
    // again at once.
    ctx.loopLimit = 100;
  }
  int Member(const char* path) {
    char text[64];
    EXPECT_EQ(0, RTDT_GetMemberAsText(&gRTDTParser, "SM_GP_Params", path, ctx.paramsBlock, text,
                                      sizeof text));
    return atoi(text);
  }
  // The slice is a new local on each call, so time left over in one step is not carried into the
  // next.
  int Step() {
    int32_t slice = 16;
    return PSM_ExeContextStep(&ctx, &slice);
  }

  testenv::DataRoots roots;
  PSM_StateMachine set;
  // Zeroed because TearDown frees it even in a test that never calls Load.
  PSM_Program program = {};
  PSM_ExeContext ctx;
  bool running = false;
};

TEST_F(DataProgramTest, ParamsBlockHeadHasItsFixedLayout) {
  const RTDataType* t = RTDT_FindType(&gRTDTParser, "SM_GP_Params");
  ASSERT_NE(nullptr, t);
  const struct {
    const char* member;
    uint32_t offset;
  } kHead[] = {
      {"owner", 0},         {"self", 4},           {"vel", 8},           {"kan", 12},
      {"trackAnim", 16},    {"animChannel", 20},   {"ownerIsCam", 24},   {"camIndex", 28},
      {"velName", 32},      {"kanName", 96},       {"recoveryPc", 160},  {"recoveryCount", 164},
      {"travelPhase", 168}, {"soundChannel", 172}, {"soundLabels", 176}, {"state", 4528}};
  for (const auto& h : kHead) {
    uint32_t offset = 0;
    ASSERT_NE(nullptr, RTDT_FindMemberByName(t, h.member, &offset)) << h.member;
    EXPECT_EQ(h.offset, offset) << h.member;
  }
  // The common head ends at 4528, exactly where state begins, so a set's own members follow it
  // without a gap.
  EXPECT_EQ(4528u, RTDT_GetTypeSize(&gRTDTParser, "SM_Common_Params"));
  EXPECT_EQ(set.paramsSize, t->size);
}

TEST_F(DataProgramTest, IdleListPicksTheProgramsInTurnAndTheyRun) {
  EXPECT_STREQ("idle_pulse", ProgramListNextInGroup("perm", 1, "idle", 1));
  EXPECT_STREQ("idle_blink", ProgramListNextInGroup("perm", 1, "idle", 1));

  Load("idle_pulse");
  EXPECT_STREQ("GeneralPurpose", program.stateMachineName);
  EXPECT_EQ(500, Member("timeout"));  // from SMPARAM
  ASSERT_EQ(PSM_STEP_WAITING, Step());
  EXPECT_EQ(1, Member("state"));
  EXPECT_EQ(0, Member("values[0]"));
  // MSLEEP 500 became current mid-step, so its time counts from the second step: 32 steps of
  // 16 ms later, in the 33rd, the first beat.
  for (int i = 2; i <= 32; i++) ASSERT_EQ(PSM_STEP_WAITING, Step());
  EXPECT_EQ(0, Member("values[0]"));
  ASSERT_EQ(PSM_STEP_WAITING, Step());
  EXPECT_EQ(1, Member("values[0]"));
  int steps = 33;
  // The bound of 200 keeps a program that never reaches state 2 from hanging the test.
  while (Member("state") != 2 && steps < 200) {
    ASSERT_EQ(PSM_STEP_WAITING, Step());
    steps++;
  }
  EXPECT_EQ(2, Member("state"));
  // A 500 ms wait takes 32 steps, and 33 + 2 * 32 = 97.
  EXPECT_EQ(97, steps);
  // SLOOP 2 rests two more steps, then the next round begins; then the program is told to stop.
  ASSERT_EQ(PSM_STEP_WAITING, Step());
  EXPECT_EQ(2, Member("state"));
  ASSERT_EQ(PSM_STEP_WAITING, Step());
  EXPECT_EQ(1, Member("state"));
  ASSERT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "killProg", nullptr));
  EXPECT_EQ(PSM_STEP_ENDED, Step());
  EXPECT_EQ(9, Member("state"));
}

TEST_F(DataProgramTest, BlinkProgramAlternatesAndStopsOnKill) {
  Load("idle_blink");
  char text[64];
  // Read before the first step, so the text is already in the block when Load returns. Member
  // would not do here, as it converts to a number.
  ASSERT_EQ(0, RTDT_GetMemberAsText(&gRTDTParser, "SM_GP_Params", "text", ctx.paramsBlock, text,
                                    sizeof text));
  EXPECT_STREQ("idle", text);
  int32_t slice = 1000;
  // A slice of 1000 ms still changes the state only once per step: a wait made current mid-step
  // starts at 0 and ignores the rest of that slice.
  ASSERT_EQ(PSM_STEP_WAITING, PSM_ExeContextStep(&ctx, &slice));
  EXPECT_EQ(3, Member("state"));
  slice = 1000;
  ASSERT_EQ(PSM_STEP_WAITING, PSM_ExeContextStep(&ctx, &slice));
  EXPECT_EQ(4, Member("state"));
  slice = 1000;
  ASSERT_EQ(PSM_STEP_WAITING, PSM_ExeContextStep(&ctx, &slice));
  EXPECT_EQ(3, Member("state"));
  ASSERT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "killProg", nullptr));
  EXPECT_EQ(PSM_STEP_ENDED, Step());
}

}  // namespace
