/*
 * Tests a cooperative process scheduler: a definition is registered, started by name, and its body
 * then runs in slices, one per ProcRunAll, until it sleeps or returns. The bodies are plain
 * functions, so they report through globals, mainly gEvents, whose order shows who ran when. The
 * fixture empties the process table around each test and moves a fake frame clock before each
 * pass, which makes sleeps and timeouts countable in passes. The last test, outside the fixture,
 * runs a process off its stack in a child program.
 */
#include "core/proc.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/frametimes_fake.h"
#include "tests/support/testenv.h"

namespace {

std::vector<std::string> gEvents;
// Raised before the processes run, so a body reads the number of the pass it is in.
int gPass;

ProcDef Def(const char* name, ProcRunFn run, uint32_t flags = 0, const char* type = "",
            ProcInitFn init = nullptr, ProcExitFn exit = nullptr, uint32_t priority = 1) {
  ProcDef def;
  // Zeroing first means that copying at most size - 1 characters below leaves both strings
  // terminated.
  memset(&def, 0, sizeof def);
  strncpy(def.name, name, sizeof def.name - 1);
  def.run = run;
  def.flags = flags;
  strncpy(def.paramType, type, sizeof def.paramType - 1);
  def.init = init;
  def.exit = exit;
  def.priority = priority;
  return def;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void Add(const ProcDef& def) { ASSERT_EQ(ProcAddDef(&def), 0); }

class ProcTest : public ::testing::Test {
 protected:
  // Many tests leave endless loopers behind. Starting from an empty table matters most to
  // StartFailures, which needs all PROC_MAX slots free.
  void SetUp() override {
    ProcInit();
    ProcGetServices()->typeSize = testenv::TestTypeSize;
    gEvents.clear();
    gPass = 0;
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    ProcInit();
    ProcGetServices()->typeSize = nullptr;
  }
  // The clock moves before the processes run, so a sleep begun in this pass is first charged with
  // the next pass's frame, not with this one.
  void Pass(int gameMs = 16, int realMs = 16) {
    gPass++;
    clock_.Frame(gameMs, realMs);
    ProcRunAll();
  }
  // The log is cut only in SetUp. Once a text has been logged it stays found for the rest of the
  // test, so a check that it is absent must come before the step that logs it.
  bool Logged(const char* text) { return testenv::ReadGameLog().find(text) != std::string::npos; }

  testenv::FakeFrameClock clock_;
};

// Records its name and sleeps one pass, for ever.
void Looper(void*) {
  for (;;) {
    gEvents.push_back(ProcGetParams() ? "p" : "loop");
    ProcSleepFrames(0);
  }
}

// The name is formatted once into a local that lives across the sleeps, so processes sharing this
// body still record different ids.
void NamedLooper(void*) {
  char name[PROC_NAME_SIZE];
  snprintf(name, sizeof name, "%u", ProcGetId());
  for (;;) {
    gEvents.push_back(name);
    ProcSleepFrames(0);
  }
}

void Returns(void*) { gEvents.push_back("ran"); }
void RecordExit(void*) { gEvents.push_back("exit"); }

enum SleepKind { FRAMES, STEPS, GAME_MS, REAL_MS };
struct SleepCase {
  const char* what;
  SleepKind kind;
  int amount;
  int gameMs;
  int realMs;
  int passesAfter;  // the pass after the sleeping one in which it resumes; -1 never (20 passes)
};
SleepCase gSleep;
// Set to -1 before each case and written only once the sleep returns, so -1 means the sleeper
// never resumed.
int gResumedAfter;

void Sleeper(void*) {
  int start = gPass;
  switch (gSleep.kind) {
    case FRAMES: ProcSleepFrames(gSleep.amount); break;
    case STEPS: ProcSleepSteps(gSleep.amount); break;
    case GAME_MS: ProcSleepMs(gSleep.amount); break;
    case REAL_MS: ProcSleepRealMs(gSleep.amount); break;
  }
  gResumedAfter = gPass - start;
}

TEST_F(ProcTest, SleepsResumeInThePassTheClockGives) {
  // A sleep of 0 frames still gives up the rest of the pass, which is why 0 and 1 both resume one
  // pass later. In the last two rows the game clock gets 0 ms per frame, so only the real-time
  // sleep runs down.
  const SleepCase cases[] = {
      {"frames 0", FRAMES, 0, 16, 16, 1},
      {"frames 1", FRAMES, 1, 16, 16, 1},
      {"frames 2", FRAMES, 2, 16, 16, 2},
      {"100 ms at 16 ms frames", GAME_MS, 100, 16, 16, 7},  // 84 68 52 36 20 4, then 16 >= 4
      {"16 ms at 16 ms frames", GAME_MS, 16, 16, 16, 1},
      {"2 steps", STEPS, 2, 16, 16, 2},
      {"real 100 ms", REAL_MS, 100, 16, 16, 7},
      {"game ms while the game clock stands", GAME_MS, 100, 0, 16, -1},
      {"real ms while the game clock stands", REAL_MS, 100, 0, 16, 7},
  };
  Add(Def("Sleeper", Sleeper));
  for (const SleepCase& c : cases) {
    gSleep = c;
    gResumedAfter = -1;
    ASSERT_NE(ProcStart("Sleeper", nullptr), 0u) << c.what;
    Pass(c.gameMs, c.realMs);  // first slice: goes to sleep
    for (int i = 0; i < 20 && gResumedAfter < 0; i++) Pass(c.gameMs, c.realMs);
    EXPECT_EQ(gResumedAfter, c.passesAfter) << c.what;
    // The case that never resumes is still asleep here. Without PROC_MULTI it would make the next
    // ProcStart of this name return 0.
    ProcKillByName("Sleeper");
    Pass();
  }
}

TEST_F(ProcTest, LocalStateSurvivesSleepsAndProcessesInterleave) {
  struct Body {
    static void Run(void*) {
      char big[64 * 1024];  // well within the process's own stack
      unsigned id = ProcGetId();
      memset(big, static_cast<int>(id), sizeof big);
      for (int round = 0; round < 5; round++) {
        gEvents.push_back(std::to_string(id) + ":" + std::to_string(round));
        ProcSleepFrames(1);
        // One byte in each 4096 is checked, 16 in all. If the two processes shared stack memory,
        // one would find the other's id, and the extra event would break the comparison below.
        for (size_t i = 0; i < sizeof big; i += 4096) {
          if (big[i] != static_cast<char>(id)) gEvents.push_back("corrupt");
        }
      }
    }
  };
  Add(Def("Body", Body::Run, PROC_MULTI));
  uint32_t a = ProcStart("Body", nullptr);
  uint32_t b = ProcStart("Body", nullptr);
  ASSERT_NE(a, b);
  // Passes 1 to 5 record the five rounds; the sixth resumes both from their last sleep so that
  // they can return and leave the table.
  for (int i = 0; i < 6; i++) Pass();
  std::vector<std::string> expected;
  for (int round = 0; round < 5; round++) {
    expected.push_back(std::to_string(a) + ":" + std::to_string(round));
    expected.push_back(std::to_string(b) + ":" + std::to_string(round));
  }
  EXPECT_EQ(gEvents, expected);
  EXPECT_FALSE(ProcIsRunningId(a));
  EXPECT_FALSE(ProcIsRunningId(b));
}

TEST_F(ProcTest, SecondStartFollowsTheDefinitionFlags) {
  Add(Def("AtProc", Looper, PROC_PERSISTENT | PROC_PARAMS_OPTIONAL, "int"));
  Add(Def("Reported", Looper, PROC_REPORT_REFUSED));
  Add(Def("Restarting", Looper, PROC_RESTART, "", nullptr, RecordExit));
  Add(Def("Multi", Looper, PROC_MULTI));

  // The definition names a parameter type, yet null is accepted because of PROC_PARAMS_OPTIONAL.
  // ParameterBlocks shows the refusal without that flag.
  EXPECT_NE(ProcStart("AtProc", nullptr), 0u);
  EXPECT_EQ(ProcStart("AtProc", nullptr), 0u);
  EXPECT_FALSE(Logged("LOCKUP"));

  EXPECT_NE(ProcStart("Reported", nullptr), 0u);
  EXPECT_EQ(ProcStart("Reported", nullptr), 0u);
  EXPECT_TRUE(Logged("LOCKUP: -11987"));

  uint32_t first = ProcStart("Restarting", nullptr);
  uint32_t second = ProcStart("Restarting", nullptr);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  // No pass has run yet, so the exit function of the first process was called inside the second
  // ProcStart.
  EXPECT_EQ(gEvents, std::vector<std::string>{"exit"});
  EXPECT_FALSE(ProcIsRunningId(first));
  EXPECT_TRUE(ProcIsRunningId(second));

  uint32_t m1 = ProcStart("Multi", nullptr);
  uint32_t m2 = ProcStart("Multi", nullptr);
  EXPECT_TRUE(m1 && m2 && m1 != m2);
}

TEST_F(ProcTest, ParameterBlocks) {
  struct Body {
    static void Run(void* params) { gEvents.push_back(std::to_string(*static_cast<int*>(params))); }
  };
  Add(Def("KeyboardProc", Body::Run, 0, "int"));
  EXPECT_EQ(ProcStart("KeyboardProc", nullptr), 0u);
  EXPECT_TRUE(Logged("LOCKUP: -11986"));
  EXPECT_FALSE(ProcIsRunning("KeyboardProc"));

  int value = 42;
  ASSERT_NE(ProcStart("KeyboardProc", &value), 0u);
  value = 7;  // the process keeps its own copy
  Pass();
  EXPECT_EQ(gEvents, std::vector<std::string>{"42"});
}

TEST_F(ProcTest, FailedInitStillRunsExitAndFreesTheSlot) {
  struct Body {
    static int Init(void*) { return -1; }
  };
  Add(Def("Failing", Returns, 0, "", Body::Init, RecordExit));
  EXPECT_EQ(ProcStart("Failing", nullptr), 0u);
  // The exit function has already run when ProcStart returns 0, before any pass.
  EXPECT_EQ(gEvents, std::vector<std::string>{"exit"});
  EXPECT_FALSE(ProcIsRunning("Failing"));
  Pass();
  EXPECT_EQ(gEvents, std::vector<std::string>{"exit"});  // never ran
}

TEST_F(ProcTest, RegisteringAgainReplacesTheDefinition) {
  Add(Def("Game", Looper));
  const ProcDef defs[] = {Def("Game", Returns), Def("Other", Returns)};
  EXPECT_EQ(ProcAddDefs(defs, 2), 2);
  EXPECT_EQ(ProcAddDefs(defs, 0), 0);
  ProcStart("Game", nullptr);
  Pass();
  EXPECT_EQ(gEvents, std::vector<std::string>{"ran"});
}

TEST_F(ProcTest, StartFailures) {
  EXPECT_EQ(ProcStart("Nobody", nullptr), 0u);
  EXPECT_TRUE(Logged("LOCKUP: -11992"));
  ProcDef bodiless = Def("Bodiless", nullptr);
  EXPECT_EQ(ProcAddDef(&bodiless), -1);
  EXPECT_EQ(ProcStart("Bodiless", nullptr), 0u);

  Add(Def("Many", Looper, PROC_MULTI));
  // With no pass in between, each started process keeps its slot although it has not run yet, so
  // exactly PROC_MAX starts fit.
  for (int i = 0; i < PROC_MAX; i++) ASSERT_NE(ProcStart("Many", nullptr), 0u) << i;
  EXPECT_FALSE(Logged("LOCKUP: -11991"));
  EXPECT_EQ(ProcStart("Many", nullptr), 0u);
  EXPECT_TRUE(Logged("LOCKUP: -11991"));
  Pass();
  EXPECT_EQ(gEvents.size(), static_cast<size_t>(PROC_MAX));
}

TEST_F(ProcTest, HigherPriorityRunsFirstOnceSorted) {
  Add(Def("Low", NamedLooper, PROC_MULTI));
  Add(Def("High", NamedLooper, 0, "", nullptr, nullptr, 2));
  Add(Def("Brief", Returns));
  uint32_t l1 = ProcStart("Low", nullptr), l2 = ProcStart("Low", nullptr),
           l3 = ProcStart("Low", nullptr);
  uint32_t h = ProcStart("High", nullptr);
  auto s = [](uint32_t id) { return std::to_string(id); };
  Pass();
  EXPECT_EQ(gEvents, (std::vector<std::string>{s(l1), s(l2), s(l3), s(h)}));  // not sorted yet
  ASSERT_NE(ProcStart("Brief", nullptr), 0u);
  // The pass that ends Brief still runs in starting order, so its events are dropped too. Equal
  // priorities keep their order after the sort: High with 2 comes first, then the three Low ones
  // as started.
  gEvents.clear();
  Pass();  // Brief ends: the slots are sorted after this pass
  gEvents.clear();
  Pass();
  EXPECT_EQ(gEvents, (std::vector<std::string>{s(h), s(l1), s(l2), s(l3)}));
}

int gTests;
// Returning 0 means the condition is not met, so a wait on it can end only by timing out.
int Never(const void*) {
  gTests++;
  return 0;
}

TEST_F(ProcTest, WaitUntilTimesOutOnTheGameClock) {
  struct Body {
    static void Run(void*) {
      uint32_t start = ProcGetGameMs();
      int result = ProcWaitUntil(500, Never, nullptr);
      gEvents.push_back(std::to_string(result) + " after " +
                        std::to_string(ProcGetGameMs() - start));
    }
  };
  gTests = 0;
  Add(Def("Waiter", Body::Run));
  ProcStart("Waiter", nullptr);
  for (int i = 0; i < 40; i++) Pass();
  // 31 frames make 496 ms and leave 4 ms; the 32nd brings 512 ms, the time the body reports. It
  // began in pass 1 and so returns in pass 33, within the 40 given.
  EXPECT_EQ(gTests, 32);  // once per pass: 500 ms are used up by the 32nd 16 ms frame
  EXPECT_EQ(gEvents, std::vector<std::string>{"0 after 512"});
}

// This frame's input events by game input id, as the input layer would answer them.
static std::map<int32_t, uint32_t> gInputEvents;
// An id without an entry answers 0, no events. The map outlives a test, so its user clears it
// first.
static uint32_t FakeInputEvents(int32_t id) {
  auto it = gInputEvents.find(id);
  return it == gInputEvents.end() ? 0 : it->second;
}

TEST_F(ProcTest, InputTestFindsTheFirstInputWithASelectedEvent) {
  const int32_t ids[] = {383, 384, 386};
  ProcInputWait wait = {PROC_INPUT_PRESSED, 3, ids};
  gInputEvents.clear();
  EXPECT_EQ(ProcInputTest(&wait), 0);  // no input layer: nothing is ever pressed
  ProcGetServices()->inputEvents = FakeInputEvents;
  EXPECT_EQ(ProcInputTest(&wait), 0);
  gInputEvents[386] = PROC_INPUT_HELD;
  EXPECT_EQ(ProcInputTest(&wait), 0);  // held time is not asked for
  wait.mask |= PROC_INPUT_HELD;
  EXPECT_EQ(ProcInputTest(&wait), 386);
  gInputEvents[384] = PROC_INPUT_PRESSED;
  // Both 384 and 386 now match; the order of the ids array decides, not which event came first.
  EXPECT_EQ(ProcInputTest(&wait), 384);
  // TearDown resets only typeSize, so this hook is taken back here.
  ProcGetServices()->inputEvents = nullptr;
  EXPECT_EQ(ProcInputTest(nullptr), -1);
}

TEST_F(ProcTest, OutsideAProcessNothingSleepsOrSpins) {
  gTests = 0;
  ProcSleepMs(100);
  EXPECT_TRUE(Logged("LOCKUP: -11993"));
  EXPECT_EQ(ProcWaitUntil(100, Never, nullptr), 0);
  // With no process to suspend, the wait tests its condition once and returns 0 instead of
  // looping.
  EXPECT_EQ(gTests, 1);
  EXPECT_EQ(ProcGetParams(), nullptr);
  EXPECT_EQ(ProcInside(), 0);
}

TEST_F(ProcTest, KillAllSparesPersistentProcesses) {
  Add(Def("GameStartupProc", Looper, PROC_PERSISTENT));
  Add(Def("KeyboardProc", Looper, 0, "", nullptr, RecordExit));
  ProcStart("GameStartupProc", nullptr);
  ProcStart("KeyboardProc", nullptr);
  Pass();
  EXPECT_EQ(ProcKillAll(), 1);
  // Both loopers ran in the one pass; the exit event comes from inside ProcKillAll.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"loop", "loop", "exit"}));
  EXPECT_TRUE(ProcIsRunning("GameStartupProc"));
  EXPECT_FALSE(ProcIsRunning("KeyboardProc"));
  gEvents.clear();
  Pass();
  EXPECT_EQ(gEvents, std::vector<std::string>{"loop"});
}

// A process that ends itself keeps its parameters until it next sleeps or returns; its exit
// function then runs once.
int gExitValue;
void ExitSeesParams(void* params) {
  gEvents.push_back("exit");
  // -1 marks a call without parameters, so the 5 expected later shows that the block was still
  // there at exit.
  gExitValue = params ? *static_cast<int*>(params) : -1;
}

TEST_F(ProcTest, SelfKillEndsAtTheNextSleepAndExitsOnce) {
  struct Body {
    static void Run(void* params) {
      // ProcKill returns 1 and the slice goes on with its parameters readable. The sleep below is
      // where the process ends, so the line after it is never reached.
      gEvents.push_back("killed " + std::to_string(ProcKill(ProcGetId())));
      gEvents.push_back("param " + std::to_string(*static_cast<int*>(params)));
      ProcSleepFrames(0);
      gEvents.push_back("resumed");
    }
  };
  Add(Def("SelfKiller", Body::Run, 0, "int", nullptr, ExitSeesParams));
  int value = 5;
  ASSERT_NE(ProcStart("SelfKiller", &value), 0u);
  Pass();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"killed 1", "param 5", "exit"}));
  EXPECT_EQ(gExitValue, 5);
  EXPECT_FALSE(ProcIsRunning("SelfKiller"));
  Pass();
  Pass();
  // Still three events after two more passes: the exit function was not called again.
  EXPECT_EQ(gEvents.size(), 3u);
}

TEST_F(ProcTest, SelfKillThenReturnExitsOnce) {
  struct Body {
    static void Run(void*) {
      ProcKillByName("Quitter");
      gEvents.push_back("after kill");
    }
  };
  Add(Def("Quitter", Body::Run, 0, "", nullptr, RecordExit));
  ProcStart("Quitter", nullptr);
  Pass();
  Pass();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"after kill", "exit"}));
}

TEST_F(ProcTest, KilledSleeperNeverResumesAndFrameSleepersWake) {
  struct Body {
    static void Run(void*) {
      gEvents.push_back("start");
      ProcSleepFrames(100);
      gEvents.push_back("woke");
      ProcSleepFrames(100);
      gEvents.push_back("again");
    }
  };
  Add(Def("Napper", Body::Run, 0, "", nullptr, RecordExit));
  ProcStart("Napper", nullptr);
  Pass();
  // Waking only makes the sleeper due; it records "woke" in the next pass, 99 frames early. It
  // then sleeps again, and the kill ends that second sleep for good, so the later wake call brings
  // nothing back.
  EXPECT_EQ(ProcWakeFrameSleepers(), 1);
  Pass();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"start", "woke"}));
  EXPECT_EQ(ProcKillByName("Napper"), 1);
  Pass();
  ProcWakeFrameSleepers();
  Pass();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"start", "woke", "exit"}));
}

}  // namespace

namespace {

// Each level takes at least 1 KB of stack. The volatile array and the addition after the call keep
// the recursion from being turned into a loop, and the limit of a million levels, about 1 GB, lies
// far beyond where the stack is expected to end.
int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth > 1000000 ? frame[0] : Recurse(depth + 1) + frame[0];
}

void Overflows(void*) { gEvents.push_back(std::to_string(Recurse(0))); }

// A process that runs off its stack stops at the guard page instead of writing over memory.
TEST(ProcDeathTest, StackOverflowHitsTheGuardPage) {
  // The threadsafe style starts the test program anew for the child, so the scheduler has to be
  // set up inside the statement itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ProcInit();
        ProcDef def = Def("Overflows", Overflows);
        ProcAddDef(&def);
        ProcStart("Overflows", nullptr);
        ProcRunAll();
      },
      "");
}

}  // namespace
