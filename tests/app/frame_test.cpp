// The frame step: its clocks on the fake clock, the order of its steps, the frame result and
// the reboot code that ends a frame at once.
#include "app/frame.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "stores/sys.h"
#include "tests/support/fake_clock.h"
#include "tests/support/steps_recorder.h"

namespace {

// Fixture for the frame tests. FrameClock, the scales and the scalers are globals that outlive a
// test, so SetUp brings them back to a known state and runs one frame; a later frame then has a
// previous time to measure from. Time moves when a test moves the fake clock.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&FrameClock, 0, sizeof FrameClock);
    *FrameGetScales() = {1.0f, 1.0f, 1.0f};
    FrameSetSmoothing(0.0f);
    // A part of a millisecond left over from an earlier test would shift the rounding of this one
    // by 1 ms.
    for (int i = 0; i < 4; ++i) FrameGetScaler(i)->fraction = 0.0f;
    // The real loader loop has to run, or NBLoadStep inside it would not be reached and counted.
    steps.PassThrough("NBLoadLoop");
    FrameRestartClocks();
    FrameStep(0);  // first frame: reads the time base
  }
  // One frame ms milliseconds after the previous one.
  void FrameAfterUs(int64_t us) {
    // The argument is in microseconds, so 20000 is a 20 ms frame. The clock moves before the step,
    // which then sees the whole gap.
    clock.AdvanceUs(us);
    FrameStep(0);
  }
  testenv::FakeClock clock;
  testenv::StepRecorder steps;
};

TEST_F(Frame, FirstFrameHasNoDeltasAndNoTotals) {
  EXPECT_EQ(FrameClock.realMs, 0);
  EXPECT_EQ(FrameClock.gameMs, 0);
  EXPECT_EQ(FrameClock.realTotalMs, 0u);
  EXPECT_EQ(FrameClock.gameTotalMs, 0u);
  EXPECT_EQ(FrameClock.nowUs, FrameClock.lastUs);
}

// The real delta is multiplied by each clock's own scale: 20 ms gives 40 at scale 2 and 5 at scale
// 0.25. After a second frame of 16 ms the totals are 20 + 16 = 36 and 40 + 32 = 72, and prevGameMs
// still holds the 20 of the frame before.
TEST_F(Frame, ClocksFollowTheirScalesAndAddUp) {
  FrameGetScales()->alt = 2.0f;
  FrameGetScales()->phys = 0.25f;
  FrameAfterUs(20000);
  EXPECT_EQ(FrameClock.realMs, 20);
  EXPECT_EQ(FrameClock.gameMs, 20);
  EXPECT_EQ(FrameClock.altMs, 40);
  EXPECT_EQ(FrameClock.physMs, 5);
  FrameAfterUs(16000);
  EXPECT_EQ(FrameClock.prevGameMs, 20);
  EXPECT_EQ(FrameClock.realTotalMs, 36u);
  EXPECT_EQ(FrameClock.gameTotalMs, 36u);
  EXPECT_EQ(FrameClock.altTotalMs, 72u);
}

// 33 ms at half speed is 16.5 ms, reported in whole milliseconds. The part held back grows 0.5,
// 1.0, 1.5, and the third frame pays out 17. The six answers add up to 98 of the 99 ms due, so
// exactly one whole millisecond can still be waiting.
TEST_F(Frame, HalfSpeedCarriesTheRemainder) {
  FrameGetScales()->game = 0.5f;
  const int expected[] = {16, 16, 17, 16, 17, 16};
  for (int want : expected) {
    FrameAfterUs(33000);
    EXPECT_EQ(FrameClock.gameMs, want);
    EXPECT_EQ(FrameClock.realMs, 33);
  }
}

// A gap over 1000 ms is replaced by 16 ms before the scales apply: 16 * 0.5 = 8 for the game clock
// and 16 * 3 = 48 for the alt clock. The limit itself still counts as a normal frame.
TEST_F(Frame, LongFrameTakesTheFixedStep) {
  FrameGetScales()->game = 0.5f;
  FrameGetScales()->alt = 3.0f;
  FrameAfterUs(2000000);
  EXPECT_EQ(FrameClock.realMs, 16);
  EXPECT_EQ(FrameClock.gameMs, 8);
  EXPECT_EQ(FrameClock.altMs, 48);
  EXPECT_EQ(FrameClock.physMs, 16);
  FrameAfterUs(1001000);  // just over 1000 ms
  EXPECT_EQ(FrameClock.realMs, 16);
  FrameAfterUs(1000000);  // exactly 1000 ms is a normal frame
  EXPECT_EQ(FrameClock.realMs, 1000);
}

TEST_F(Frame, SettingTheDateIsNoJumpButClockJumpsTakeTheFixedStep) {
  clock.SetWallUs(clock.WallUs() - 86400ll * 1000000);  // the date set back a day
  FrameAfterUs(10000);
  EXPECT_EQ(FrameClock.realMs, 10);
  // FrameStep is called directly here, because FrameAfterUs would move the clock forward again
  // first.
  clock.SetMonoUs(clock.MonoUs() - 5000000);  // a step back
  FrameStep(0);
  EXPECT_EQ(FrameClock.realMs, 16);
  EXPECT_EQ(FrameClock.gameMs, 16);
  FrameAfterUs(10000);  // then runs on from there
  EXPECT_EQ(FrameClock.realMs, 10);
  FrameAfterUs(3600ll * 1000000);  // an hour at once
  EXPECT_EQ(FrameClock.realMs, 16);
  // The total adds up the reported deltas, not the time that passed, so the hour counts as 16 ms.
  EXPECT_EQ(FrameClock.realTotalMs, 10u + 16u + 10u + 16u);
}

// A negative scale acts as 0. That holds for a normal frame, for the 16 ms that replace a long one
// and for a step back, where -16 * 0 leaves both the delta and the unsigned total at 0.
TEST_F(Frame, StoppedClockStaysStoppedEvenInAFixedStep) {
  FrameGetScales()->game = -1.0f;
  FrameAfterUs(16000);
  EXPECT_EQ(FrameClock.gameMs, 0);
  EXPECT_EQ(FrameClock.realMs, 16);
  FrameAfterUs(2000000);
  EXPECT_EQ(FrameClock.gameMs, 0);
  EXPECT_EQ(FrameClock.realMs, 16);
  FrameClock.fixedStepMs = 16;
  FrameClock.mode = FRAME_MODE_STEP_BACK;
  FrameAfterUs(16000);
  EXPECT_EQ(FrameClock.gameMs, 0);
  EXPECT_EQ(FrameClock.gameTotalMs, 0u);
}

// Frozen stops the game clock while the real one runs on. A step bit moves the game clock by
// fixedStepMs times its scale, 16 * 2 = 32, whatever the frame's length, and is then cleared from
// mode. FRAME_MODE_FIXED_A fixes the real delta as well: 50 ms is reported as 16.
TEST_F(Frame, ModeBitsFreezeAndStep) {
  FrameClock.fixedStepMs = 16;
  FrameGetScales()->game = 2.0f;
  FrameClock.mode = FRAME_MODE_FROZEN;
  FrameAfterUs(20000);
  EXPECT_EQ(FrameClock.gameMs, 0);
  EXPECT_EQ(FrameClock.realMs, 20);
  FrameClock.mode = FRAME_MODE_FROZEN | FRAME_MODE_STEP_FORWARD;
  FrameAfterUs(20000);
  EXPECT_EQ(FrameClock.gameMs, 32);
  EXPECT_EQ(FrameClock.mode, FRAME_MODE_FROZEN);  // the step bit is used once
  FrameClock.mode = FRAME_MODE_FROZEN | FRAME_MODE_STEP_BACK;
  FrameAfterUs(20000);
  EXPECT_EQ(FrameClock.gameMs, -32);
  FrameClock.mode = FRAME_MODE_FIXED_A;
  FrameAfterUs(50000);
  EXPECT_EQ(FrameClock.realMs, 16);
  EXPECT_EQ(FrameClock.gameMs, 32);
}

TEST_F(Frame, SmoothingReportsTheAverageForASpike) {
  FrameSetSmoothing(10.0f);
  FrameAfterUs(16000);
  FrameAfterUs(16000);
  FrameAfterUs(40000);
  EXPECT_EQ(FrameClock.realMs, 16);
  // The spike still enters the average with a weight of 1/10: 16 + (40 - 16) / 10 = 18.4. The
  // reported 16 is the average from before it.
  EXPECT_NEAR(FrameGetScaler(0)->filter.value, 18.4f, 1e-4);
  FrameAfterUs(20000);  // within 7 ms of the average: reported as it is
  EXPECT_EQ(FrameClock.realMs, 20);
}

TEST_F(Frame, RestartAndTotals) {
  FrameAfterUs(30000);
  FrameSetTotals(500);
  EXPECT_EQ(FrameClock.gameTotalMs, 500u);
  // The 500 set above lasts until this frame, which ends at 30 and not at 530.
  FrameAfterUs(30000);  // re-reads the time base: totals start again, deltas kept
  EXPECT_EQ(FrameClock.gameTotalMs, 30u);
  EXPECT_EQ(FrameClock.realTotalMs, 30u);
}

// Edge cases of the two helpers under the frame clocks. A null scaler, a time that runs backwards
// and a negative scale each give 0 ms, and a null filter gives NaN.
TEST(FrameFilters, ScalerAndFilterEdges) {
  ClockScaler scaler = {1.0f, 0, 0, 0, {0, 0, 0}};
  EXPECT_EQ(ClockScalerAdvance(2000, 1000, 1.0f, nullptr), 0u);
  EXPECT_EQ(ClockScalerAdvance(1000, 2000, 1.0f, &scaler), 0u);
  EXPECT_EQ(ClockScalerAdvance(2000000, 1000, -0.5f, &scaler), 0u);
  EXPECT_EQ(ClockScalerAdvance(5000, 0, 1.0f, &scaler), 5u);
  EXPECT_TRUE(isnan(SmoothFilterUpdate(nullptr, 1.0f, 3.0f)));
  SmoothFilter f;
  // The start value is 10 and the period 2, so a dt of 1 goes half the way to the sample: 10 + (20
  // - 10) / 2 = 15.
  SmoothFilterInit(&f, 10.0f, 2.0f);
  EXPECT_FLOAT_EQ(SmoothFilterUpdate(&f, 1.0f, 20.0f), 15.0f);
  EXPECT_FLOAT_EQ(SmoothFilterUpdate(&f, 2.0f, 4.0f), 4.0f);  // dt at the period: the sample
  ClockScaler* owned = &scaler;
  ClockScalerFilterSetup(&owned, 16.0f, 5.0f);
  EXPECT_FLOAT_EQ(scaler.filter.period, 5.0f);
  EXPECT_FLOAT_EQ(scaler.filter.invPeriod, 0.2f);
}

TEST(FrameClocks, MillisecondClockFollowsJumpsTheMicrosecondClockIgnores) {
  testenv::FakeClock clock;
  uint64_t us0 = SysClockUs(), ms0 = SysClockMs();
  clock.AdvanceUs(2ll * 3600 * 1000000);
  uint64_t us1 = SysClockUs(), ms1 = SysClockMs();
  EXPECT_EQ(us1, us0);
  EXPECT_EQ(ms1 - ms0, 2ull * 3600 * 1000);
  clock.SetMonoUs(clock.MonoUs() - 1000000);  // a step back adds nothing
  EXPECT_EQ(SysClockMs(), ms1);
  EXPECT_EQ(SysClockUs(), us1);
  clock.SetWallUs(clock.WallUs() - 86400ll * 1000000);  // setting the date moves neither
  EXPECT_EQ(SysClockMs(), ms1);
  EXPECT_EQ(SysClockUs(), us1);
  // After the step back the microsecond clock runs on from the new base; it does not wait for the
  // lost second to be made up.
  clock.AdvanceUs(1500);
  EXPECT_EQ(SysClockUs(), us1 + 1500);
  EXPECT_EQ(JammaHostClockMs(), SysClockMs());
}

// ---- The steps of a frame ----------------------------------------------------------------------

class FrameSteps : public Frame {
 protected:
  // The table's steps that are switched on (no card reader in this game; the frame hook only
  // once installed), with the loader's step inside its loop.
  std::vector<std::string> Expected() {
    // SysTick runs ahead of the table and is not one of its entries, so it is put in by hand.
    std::vector<std::string> names = {"SysTick"};
    int n = 0;
    const FrameStepEntry* table = FrameGetSteps(&n);
    for (int i = 0; i < n; ++i) {
      std::string name = table[i].name;
      // An entry with a null enabled function is switched on.
      if (table[i].enabled && !table[i].enabled()) continue;
      names.push_back(name);
      if (name == "NBLoadLoop") names.push_back("NBLoadStep");
    }
    return names;
  }
};

TEST_F(FrameSteps, RunInTheirFixedOrder) {
  // SetUp has already run a frame, whose calls would otherwise stand in front of this one's.
  steps.calls.clear();
  EXPECT_EQ(FrameStep(0), 0);
  EXPECT_EQ(steps.calls, Expected());
  // Expected() is built from the table and would follow a reordering of it. This list is written
  // by hand, so moving one of these steps past another fails here; other steps may run between
  // them.
  const std::vector<std::string> order = {
      "WndUpdate",          "InputLoop",     "CashBox_CollectMoneyIn", "CamDriftUpdate",
      "TriggerDispatch",    "WindUpdate",    "ObjUpdateAll",           "ObjColActDispatchHits",
      "ToneMappingUpdate",  "SoundUpdate",   "Physics2D_Step",         "Physics3D_Step",
      "WorkerBeeUpdate",    "PostFxUpdate",  "Stereo3dUpdate",         "RenderFrame",
      "ProcRunAll",         "GConUpdate",    "Telemetry_Update",       "NBLoadStep",
      "SceneManagerUpdate", "ObjFreeKilled", "ResFreeDeferred"};
  int last = -1;
  for (const auto& name : order) {
    int at = steps.IndexOf(name);
    EXPECT_GT(at, last) << name;
    last = at;
  }
}

// At file scope because the hook is a lambda without captures, which cannot reach a test's local
// variables.
static int gHookResult;

TEST_F(FrameSteps, FrameHookRunsAfterTheTriggersAndCounts) {
  gHookResult = 8;
  FrameSetHook([]() { return gHookResult; });
  FrameSetHook(nullptr);  // a null hook leaves the installed one
  steps.calls.clear();
  steps.PassThrough("FrameHook");
  EXPECT_EQ(FrameStep(0), 8);
  EXPECT_EQ(steps.calls, Expected());
  EXPECT_EQ(steps.IndexOf("FrameHook"), steps.IndexOf("TriggerDispatch") + 1);
  // A null hook does not remove the installed one, so it stays for later tests; answering 0 keeps
  // it out of their frame results.
  gHookResult = 0;
}

TEST_F(FrameSteps, ResultIsTheOrOfTheCountedSteps) {
  struct Case {
    const char* step;
    int answer;
    int result;
  } const cases[] = {
      {"WndUpdate", 2, 2},
      {"InputLoop", 4, 4},
      {"ObjUpdateAll", 1, 1},
      {"SoundUpdate", 16, 16},
      {"RenderFrame", 32, 32},
      {"ProcRunAll", 64, 64},
      {"GConUpdate", 128, 128},
      {"Telemetry_Update", 256, 256},
      {"ToneMappingUpdate", 4, 0},
      {"WorkerBeeUpdate", 4, 0},
      {"SceneManagerUpdate", 4, 0},
      {"ObjFreeKilled", -1, 0},
      {"SysTick", 1, 1},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, so that one step's answer does not carry over into the next
    // case.
    testenv::StepRecorder local;
    local.PassThrough("NBLoadLoop");
    local.Answer(c.step, c.answer);
    EXPECT_EQ(FrameStep(0), c.result) << c.step;
  }
}

// A code from 222 to 226 from SysTick comes back unchanged, and no other step is called.
TEST_F(FrameSteps, RebootCodeEndsTheFrameAtOnce) {
  for (int code = 222; code <= 226; ++code) {
    testenv::StepRecorder local;
    local.Answer("SysTick", code);
    EXPECT_EQ(FrameStep(0), code);
    EXPECT_EQ(local.calls, std::vector<std::string>{"SysTick"});
  }
}

TEST_F(FrameSteps, LoaderRunsUntilIdleOr102Calls) {
  steps.Answer("NBLoadStep", 1);
  steps.calls.clear();
  FrameStep(0);
  EXPECT_EQ(steps.Count("NBLoadStep"), 102);
  testenv::StepRecorder idle;
  idle.PassThrough("NBLoadLoop");
  int pending = 3;
  // The answer is set from inside the call. pending gives 1 for 3, 2 and 1 and then 0, so the call
  // that reports idle is the fourth and is counted too.
  idle.OnCall("NBLoadStep", [&]() { idle.Answer("NBLoadStep", pending-- > 0 ? 1 : 0); });
  FrameStep(0);
  EXPECT_EQ(idle.Count("NBLoadStep"), 4);
}

// The clock moves here only inside the loader step. After three calls 900 ms have passed and the
// loop goes on; the fourth takes it past a second.
TEST_F(FrameSteps, LoaderStopsAfterASecond) {
  steps.calls.clear();
  steps.OnCall("NBLoadStep", [&]() {
    clock.AdvanceUs(300000);
    steps.Answer("NBLoadStep", 1);
  });
  FrameStep(0);
  EXPECT_EQ(steps.Count("NBLoadStep"), 4);  // 300, 600, 900, 1200 ms
}

// With argument 1 frames repeat while the result is 0. The third answers -4, which ends the loop
// and is returned.
TEST_F(FrameSteps, LoopingRunsUntilANegativeResult) {
  int frames = 0;
  steps.OnCall("WndUpdate", [&]() { steps.Answer("WndUpdate", ++frames == 3 ? -4 : 0); });
  EXPECT_EQ(FrameStep(1), -4);
  EXPECT_EQ(frames, 3);
}

}  // namespace
