// The execution engine and the core actions.
#include "datatypes/psmexec.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "datatypes/psmcore.h"
#include "tests/support/fake_clock.h"
#include "tests/support/psm_fixture.h"
#include "tests/support/testenv.h"

namespace {

using psmfix::gMarks;
using psmfix::PsmTest;
using V = std::vector<int32_t>;

// ---- Time slices ---------------------------------------------------------------------------

TEST_F(PsmTest, MSleepUnderSixteenMsSlicesHandsOnTheRemainder) {
  Parse("MSLEEP 100\nMARK 1\nMSLEEP 0\n");
  Start();
  for (int i = 1; i <= 6; i++) {
    ASSERT_EQ(PSM_STEP_WAITING, Step(16)) << i;
    EXPECT_EQ(16 * i, ctx.instrMs);
    EXPECT_TRUE(gMarks.empty());
  }
  ASSERT_EQ(PSM_STEP_WAITING, Step(16));
  ASSERT_EQ(1u, gMarks.size());
  EXPECT_EQ(0, gMarks[0].instrMs);
  EXPECT_EQ(12, gMarks[0].slice);
  EXPECT_EQ(0, gMarks[0].calls);
  EXPECT_EQ(2, ctx.pc);  // now on MSLEEP 0, which never ends
  for (int i = 0; i < 50; i++) EXPECT_EQ(PSM_STEP_WAITING, Step(1000));
  EXPECT_EQ(2, ctx.pc);
}

TEST_F(PsmTest, LeftOverTimeFlowsOnWithinOneStep) {
  Parse("TAKE 5\nTAKE 3\nMSLEEP 4\nMARK 9\nMSLEEP 0\n");
  Start();
  ASSERT_EQ(PSM_STEP_WAITING, Step(16));
  // TAKE 5 sees the whole slice, TAKE 3 what is left. MSLEEP 4, made current mid-step, is
  // called with instrMs 0: the 8 ms left are not counted to it, so it waits.
  ASSERT_EQ(2u, gMarks.size());
  EXPECT_EQ(16, gMarks[0].slice);
  EXPECT_EQ(16, gMarks[0].instrMs);
  EXPECT_EQ(11, gMarks[1].slice);
  EXPECT_EQ(0, gMarks[1].instrMs);
  EXPECT_EQ(2, ctx.pc);
  EXPECT_EQ(0, ctx.instrMs);
  EXPECT_EQ(16, ctx.totalMs);
  ASSERT_EQ(PSM_STEP_WAITING, Step(16));
  ASSERT_EQ(3u, gMarks.size());
  EXPECT_EQ(9, gMarks[2].value);
  EXPECT_EQ(12, gMarks[2].slice);
  EXPECT_EQ(32, ctx.totalMs);
}

TEST_F(PsmTest, WithoutSlicePointerTheContextRunsOnItsOwnClock) {
  testenv::FakeClock clock;
  Parse("MSLEEP 0\n");
  Start();
  ASSERT_EQ(PSM_STEP_WAITING, PSM_ExeContextStep(&ctx, nullptr));
  clock.AdvanceUs(50000);
  ASSERT_EQ(PSM_STEP_WAITING, PSM_ExeContextStep(&ctx, nullptr));
  EXPECT_EQ(50, ctx.instrMs);
  EXPECT_EQ(50, ctx.totalMs);
}

TEST_F(PsmTest, LoopLimitEndsTheStepAndResumes) {
  Parse("SPIN\n");
  Start(100);
  EXPECT_EQ(PSM_STEP_LOOP_LIMIT, Step(16));
  EXPECT_EQ(101, psmfix::gSpinCalls);
  EXPECT_EQ(PSM_STEP_LOOP_LIMIT, Step(16));
  EXPECT_EQ(202, psmfix::gSpinCalls);
  PSM_ExeContextFree(&ctx);
  // A context nobody set up has the limit 0: the first again-now ends the step.
  Start(0);
  psmfix::gSpinCalls = 0;
  EXPECT_EQ(PSM_STEP_LOOP_LIMIT, Step(16));
  EXPECT_EQ(1, psmfix::gSpinCalls);
}

TEST_F(PsmTest, UnknownHandlerResultsCannotHoldTheFrame) {
  Parse("ODD\n");
  Start(100);
  EXPECT_EQ(PSM_STEP_LOOP_LIMIT, Step(16));
  EXPECT_EQ(101, psmfix::gSpinCalls);
}

TEST_F(PsmTest, ProgramThatNeverWaitsEndsInOneStep) {
  Parse("MARK 1\nMARK 2\n// done\n");
  Start();
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  EXPECT_EQ((V{1, 2}), MarkValues());
  EXPECT_EQ(PSM_ERR_RECORD, PSM_ExeContextStep(nullptr, nullptr));
}

TEST_F(PsmTest, UnknownActionsAreSkipped) {
  Parse("NOSUCH 5\nMARK 1\n");
  Start();
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  EXPECT_EQ((V{1}), MarkValues());
}

// ---- Core actions ----------------------------------------------------------------------------

TEST_F(PsmTest, SLoopLetsStepsGoBy) {
  Parse("SLOOP 3\nMARK 1\nMSLEEP 0\n");
  Start();
  for (int i = 0; i < 3; i++) EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_TRUE(gMarks.empty());
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ((V{1}), MarkValues());
}

TEST_F(PsmTest, JumpsByLabelAndByLine) {
  struct Case {
    const char* text;
    int result;
    V marks;
  } cases[] = {
      // A label no LABEL has: the program goes on after the GOTO.
      {"GOTO nowhere\nMARK 1\n", PSM_STEP_ENDED, {1}},
      {"GOTO skip\nMARK 1\nLABEL skip  more\nMARK 2\n", PSM_STEP_ENDED, {2}},
      {"GOTO 3x\nMARK 1\nMARK 2\n", PSM_STEP_ENDED, {2}},
      // Outside the program: 0 gives "no action", a number past the end gives "ended".
      {"GOTO 0\nMARK 1\n", PSM_STEP_NO_ACTION, {}},
      {"GOTO 99\nMARK 1\n", PSM_STEP_ENDED, {}},
      // GOTO 1 restarts the program: the loop limit cuts it off.
      {"MARK 1\nGOTO 1\n", PSM_STEP_LOOP_LIMIT, V(101, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    gMarks.clear();
    PSM_ProgramFree(&program);
    PSM_ProgramInit(&program, "prog", nullptr, nullptr, nullptr);
    Parse(c.text);
    Start();
    EXPECT_EQ(c.result, Step(16));
    EXPECT_EQ(c.marks, MarkValues());
    PSM_ExeContextFree(&ctx);
    started = false;
  }
}

TEST_F(PsmTest, TightLabelLoopHitsTheLimitEveryStep) {
  Parse("LABEL loop\nGOTO loop\n");
  Start();
  for (int i = 0; i < 3; i++) EXPECT_EQ(PSM_STEP_LOOP_LIMIT, Step(16));
}

TEST_F(PsmTest, GosubAndReturn) {
  Parse("GOSUB sub\nMARK 2\nRETURN\nLABEL sub\nMARK 1\nRETURN\n");
  Start();
  // The sub runs, returns after the GOSUB; the second RETURN finds nothing and ends.
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  EXPECT_EQ((V{1, 2}), MarkValues());
  EXPECT_EQ(0, ctx.callStack.count);
}

TEST_F(PsmTest, CountedLoops) {
  Parse("DO 3\nMARK 1\nMARK 2\nLOOP\nDO 0\nMARK 3\nLOOP\nLOOP\nMARK 4\n");
  Start();
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  // DO 0 runs its body once; a LOOP without DO moves on.
  EXPECT_EQ((V{1, 2, 1, 2, 1, 2, 3, 4}), MarkValues());
  EXPECT_EQ(0, ctx.loopStack.count);
}

TEST_F(PsmTest, NestedLoopsWithWaits) {
  Parse("DO 2\nDO 2\nMSLEEP 10\nMARK 1\nLOOP\nMARK 2\nLOOP\nEXIT\nMARK 9\n");
  Start();
  int steps = 0;
  while (Step(10) == PSM_STEP_WAITING && steps < 100) steps++;
  EXPECT_EQ((V{1, 1, 2, 1, 1, 2}), MarkValues());
  EXPECT_EQ(4, steps);
}

TEST_F(PsmTest, SetParamAndPrint) {
  Parse("SET_PARAM count,7\nSET_PARAM nosuch,3\nSET_PARAM name,hello world\nPRINT hi\nMSLEEP 0\n");
  Start();
  testing::internal::CaptureStdout();
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ("hi\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(7, params()->count);
  EXPECT_STREQ("hello world", params()->name);
}

TEST_F(PsmTest, CommentBlockIsSkipped) {
  Parse("MARK 1\n/*\nMARK 2\nwords\n*/\nMARK 3\n");
  Start();
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  EXPECT_EQ((V{1, 3}), MarkValues());
  // Without its end the block ends the program.
  PSM_ExeContextFree(&ctx);
  PSM_ProgramFree(&program);
  PSM_ProgramInit(&program, "prog", nullptr, nullptr, nullptr);
  gMarks.clear();
  Parse("/* open\nMARK 2\n");
  Start();
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  EXPECT_TRUE(gMarks.empty());
}

// ---- Events ----------------------------------------------------------------------------------

TEST_F(PsmTest, InterruptDuringASleepRestartsTheWait) {
  Parse(
      "EVENTACTION poke INTERRUPT handler\n"
      "MSLEEP 40\nMARK 1\nMSLEEP 0\nLABEL handler\nMARK 5\nRETURN\n");
  Start();
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));  // 32 ms into the wait
  EXPECT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "poke", nullptr));
  // The handler is current; the next step runs it, returns, and the wait begins afresh.
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ((V{5}), MarkValues());
  EXPECT_EQ(0, ctx.pc);
  EXPECT_EQ(0, ctx.instrMs);
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ((V{5}), MarkValues());
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));  // 48 ms: done
  EXPECT_EQ((V{5, 1}), MarkValues());
}

TEST_F(PsmTest, EventActionResults) {
  Parse(
      "EVENTACTION stop EXIT\n"
      "EVENTACTION twice MARK 1\n"
      "EVENTACTION twice MARK 2\n"
      "EVENTACTION odd NOSUCH 3\n"
      "MSLEEP 0\nMARK 9\n");
  Start();
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "twice", nullptr));
  EXPECT_EQ((V{1}), MarkValues());  // only the first of two with one name
  EXPECT_EQ(1, PSM_ExeContextDoEventAction(&ctx, "none", nullptr));
  EXPECT_EQ(PSM_EVENT_NO_ACTION, PSM_ExeContextDoEventAction(&ctx, "odd", nullptr));
  EXPECT_EQ(0, PSM_ExeContextEnableEventAction(&ctx, "*", 0));
  EXPECT_EQ(PSM_EVENT_DISABLED, PSM_ExeContextDoEventAction(&ctx, "stop", nullptr));
  EXPECT_EQ(PSM_EVENT_DISABLED, PSM_ExeContextDoEventAction(&ctx, "twice", nullptr));
  EXPECT_EQ(1, PSM_ExeContextEnableEventAction(&ctx, "none", 1));
  EXPECT_EQ(0, PSM_ExeContextEnableEventAction(&ctx, "stop", 1));
  EXPECT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "stop", nullptr));
  gMarks.clear();
  EXPECT_EQ(PSM_STEP_ENDED, Step(16));
  EXPECT_TRUE(gMarks.empty());
  EXPECT_EQ(0, PSM_ExeContextRemoveEventAction(&ctx, "twice"));
  EXPECT_EQ(0, PSM_ExeContextEnableEventAction(&ctx, "twice", 1));
  EXPECT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "twice", nullptr));
  EXPECT_EQ((V{2}), MarkValues());
  EXPECT_EQ(PSM_ERR_ARG, PSM_ExeContextDoEventAction(&ctx, nullptr, nullptr));
}

TEST_F(PsmTest, TraceLines) {
  char path[PSM_TRACE_PATH_MAX];
  snprintf(path, sizeof path, "/tmp/psmtrace%d.txt", (int)getpid());
  unlink(path);
  Parse("MSLEEP 1000\n\nEVENTACTION hit GOTO 1\n");
  Start();
  strcpy(ctx.traceFile, path);
  EXPECT_EQ(PSM_STEP_WAITING, Step(16));
  EXPECT_EQ(0, PSM_ExeContextDoEventAction(&ctx, "hit", nullptr));
  EXPECT_EQ(
      "prog - INSTRUCTION - MSLEEP  1000,\n"
      "prog - INSTRUCTION - MSLEEP  1000,\n"
      "prog - EVENTACTION - GOTO  1,\n",
      testenv::ReadFile(path));
  // The unnamed action of a blank line gets a line of its own.
  unlink(path);
  ctx.pc = 1;
  PSM_ExeContextLoadInstruction(&ctx);
  EXPECT_EQ("prog - INSTRUCTION - \n", testenv::ReadFile(path));
  unlink(path);
}

TEST_F(PsmTest, RedirectedInstructionParamsAreBoundedByTheBuffer) {
  Parse("MSLEEP 0\n");
  Start();
  // An instruction of a handler's making whose params are larger than any action's.
  std::vector<uint8_t> big(8192, 0x5a);
  PSM_Instruction ins = {};
  strcpy(ins.actionName, "MARK");
  ins.actionId = psmfix::ACT_MARK;
  ins.params = big.data();
  ins.paramsSize = (int32_t)big.size();
  ASSERT_EQ(0, PSM_ExeContextSetInstruction(&ctx, &ins));
  EXPECT_EQ(ctx.paramsBufferSize, ctx.instrParamsSize);
  EXPECT_EQ(2000, ctx.paramsBufferSize);
}

}  // namespace
