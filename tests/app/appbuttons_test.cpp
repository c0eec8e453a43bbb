// The operator buttons: volume up and down with auto-repeat, limits and the attract volume, the
// test button, and the conditions that make them ignore the input.
#include <gtest/gtest.h>
#include <string.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/fileutil.h"
#include "core/savequeue.h"
#include "datatypes/recordfile.h"
#include "stores/adjust.h"
#include "tests/support/operator_data.h"

namespace {

// The state behind the replaced services: a test sets the inputs and reads back what the handlers
// did. "saved" gets one entry per save, so its size counts the volume steps taken. The volume
// starts at -1 to show that none was set yet.
struct ButtonFakes {
  int blocked = 0;  // which of the five conditions holds (1..5), 0 none
  bool attract = false;
  int value = 50, step = 5, max = 60, min = 0;
  std::vector<int> saved;
  std::vector<std::string> triggers;
  std::vector<std::string> menus;
  float volume = -1.0f;
};
// The services are function pointers without a context argument, so their lambdas reach the
// running test's state through this. It is valid only while that fixture lives.
ButtonFakes* gB;

class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    gB = &fakes;
    AppButtonServices* s = AppGetButtonServices();
    s->diagProcRunning = []() { return gB->blocked == 1 ? 1 : 0; };
    s->videoTestsRunning = []() { return gB->blocked == 2 ? 1 : 0; };
    s->jackpotModeProcRunning = []() { return gB->blocked == 3 ? 1 : 0; };
    s->keyboardHasFocus = []() { return gB->blocked == 4 ? 1 : 0; };
    s->consoleHasInput = []() { return gB->blocked == 5 ? 1 : 0; };
    // Only "AtProc" counts as running, and only when the test asks for attract mode; this is what
    // makes the handlers choose the attract volume.
    s->procIsRunning = [](const char* name) {
      return gB->attract && strcmp(name, "AtProc") == 0 ? 1 : 0;
    };
    s->adjGetInt = [](const char*, const char*) { return gB->value; };
    s->adjGetIncrement = [](const char*, const char*) { return gB->step; };
    s->adjGetMax = [](const char*, const char*) { return gB->max; };
    s->adjGetMin = [](const char*, const char*) { return gB->min; };
    // The group and name are logged but do not select a value: both volumes share one number here,
    // so only the log tells which was changed.
    s->adjSetInt = [](const char* group, const char* name, int v) {
      gB->triggers.push_back(std::string("set ") + group + "/" + name);
      gB->value = v;
      return 0;
    };
    // Records the value at the moment of the save, so a save made before the set would show the
    // old number.
    s->adjSave = [](const char*, const char*) {
      gB->saved.push_back(gB->value);
      return 0;
    };
    s->setMasterVolume = [](float v) { gB->volume = v; };
    s->triggerFire = [](int32_t, const char* name) {
      gB->triggers.push_back(std::string("fire ") + name);
      return 0;
    };
    s->triggerRemove = [](int32_t, const char* name) {
      gB->triggers.push_back(std::string("remove ") + name);
      return 0;
    };
    s->diagStart = [](const char* menu) {
      gB->menus.push_back(menu);
      return 0;
    };
  }
  void TearDown() override { AppButtonServicesDefault(); }
  // Sends one event to the volume-up handler. Event 1 is a press, 2 a release and 4 a button still
  // held, for which heldMs gives the time so far.
  int Up(uint32_t event, uint32_t heldMs = 0) {
    InputButton b = {};
    b.heldMs = heldMs;
    return GameVolumeUpHandler(379, event, nullptr, &b, 0);
  }
  ButtonFakes fakes;
};

// The press itself is one step, then a held button repeats at 250 ms and every 500 ms after that.
// The rows belong to one press, so the counts add up: 749 ms is still 2 steps, 750 ms makes 3. The
// maximum is raised so that the limit does not interfere.
TEST_F(Buttons, HeldButtonRepeatsAt250750And1250Ms) {
  fakes.max = 1000;
  Up(1);
  EXPECT_EQ(fakes.saved.size(), 1u);
  const struct {
    uint32_t heldMs;
    size_t steps;
  } holds[] = {{100, 1}, {249, 1},  {250, 2},  {400, 2}, {749, 2},
               {750, 3}, {1000, 3}, {1250, 4}, {1300, 4}};
  for (const auto& h : holds) {
    Up(4, h.heldMs);
    EXPECT_EQ(fakes.saved.size(), h.steps) << h.heldMs;
  }
  Up(2, 2000);  // a release does nothing
  EXPECT_EQ(fakes.saved.size(), 4u);
  Up(1);  // a new press starts the count again
  Up(4, 250);
  EXPECT_EQ(fakes.saved.size(), 6u);
  // Six steps of 5 from 50: four in the first press and two in the second.
  EXPECT_EQ(fakes.value, 80);
  EXPECT_FLOAT_EQ(fakes.volume, 80.0f);
}

// A step that would pass a limit is refused with -1 and not shortened: 58 + 5 = 63 is above 60, so
// 58 stays and nothing is saved. Landing exactly on a limit is allowed, as with 55 + 5 = 60 and 5
// - 5 = 0.
TEST_F(Buttons, VolumeStopsAtItsLimits) {
  fakes.value = 58;
  EXPECT_EQ(Up(1), -1);
  EXPECT_EQ(fakes.value, 58);
  EXPECT_TRUE(fakes.saved.empty());
  fakes.value = 55;
  EXPECT_EQ(Up(1), 0);
  EXPECT_EQ(fakes.value, 60);
  fakes.value = 3;
  EXPECT_EQ(GameVolumeDownHandler(380, 1, nullptr, nullptr, 0), -1);
  fakes.value = 5;
  EXPECT_EQ(GameVolumeDownHandler(380, 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(fakes.value, 0);
}

// The order is part of the check: the kill trigger comes before the adjust trigger, each is
// removed right after it fires, and the setting changes last.
TEST_F(Buttons, GameAndAttractVolumesUseTheirOwnTriggers) {
  Up(1);
  EXPECT_EQ(fakes.triggers,
            (std::vector<std::string>{"fire KILL_GAMEVOLADJ", "remove KILL_GAMEVOLADJ",
                                      "fire ADJUST_GAME_VOLUME", "remove ADJUST_GAME_VOLUME",
                                      "set sound/gameVolume"}));
  fakes.triggers.clear();
  fakes.attract = true;
  Up(1);
  EXPECT_EQ(fakes.triggers,
            (std::vector<std::string>{"fire KILL_ATTVOLADJ", "remove KILL_ATTVOLADJ",
                                      "fire ADJUST_ATTRACT_VOLUME", "remove ADJUST_ATTRACT_VOLUME",
                                      "set sound/attractVolume"}));
}

// The handlers return 0 when they ignore a button, as they do on success, so the proof is that
// nothing was saved and no menu opened.
TEST_F(Buttons, IgnoredWhileSomethingElseHasTheInput) {
  for (int blocked = 1; blocked <= 5; ++blocked) {
    fakes.blocked = blocked;
    EXPECT_EQ(Up(1), 0);
    EXPECT_EQ(GameVolumeDownHandler(380, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GameTestButtonHandler(382, 1, nullptr, nullptr, 0), 0);
  }
  EXPECT_TRUE(fakes.saved.empty());
  EXPECT_TRUE(fakes.menus.empty());
}

TEST_F(Buttons, TestButtonOpensTheOperatorMenuOnAPress) {
  GameTestButtonHandler(382, 4, nullptr, nullptr, 0);
  GameTestButtonHandler(382, 2, nullptr, nullptr, 0);
  EXPECT_TRUE(fakes.menus.empty());
  EXPECT_EQ(GameTestButtonHandler(382, 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(fakes.menus, std::vector<std::string>{"DiagMenuMain"});
}

// The volume button with the real adjustments store: the change is saved, and no file is
// flushed on the thread that pressed it (the one writer of operator data does that).
pthread_t gCaller;
// Atomic because the hook can run on the writer's thread while the test reads the counts.
std::atomic<int> gSyncs{0}, gSyncsOnCaller{0};
// Counts file flushes and, separately, those made on the thread that pressed the button; other
// steps of a save are ignored.
void CountSyncs(int step, const char*) {
  if (step != FILESAVE_STEP_SYNCED) return;
  gSyncs++;
  if (pthread_equal(pthread_self(), gCaller)) gSyncsOnCaller++;
}

class ButtonsOnTheStore : public opdata::OperatorDataTest {
 protected:
  void SetUp() override {
    OperatorDataTest::SetUp();
    ASSERT_EQ(0, Adj_Init());
    // The defaults come first, so the adjustment calls stay bound to the real store. Only the
    // conditions, the sound and the triggers are replaced after that.
    AppButtonServicesDefault();
    AppButtonServices* s = AppGetButtonServices();
    s->diagProcRunning = []() { return 0; };
    s->videoTestsRunning = []() { return 0; };
    s->jackpotModeProcRunning = []() { return 0; };
    s->keyboardHasFocus = []() { return 0; };
    s->consoleHasInput = []() { return 0; };
    s->procIsRunning = [](const char*) { return 0; };
    s->setMasterVolume = [](float) {};
    s->triggerFire = [](int32_t, const char*) { return 0; };
    s->triggerRemove = [](int32_t, const char*) { return 0; };
  }
  void TearDown() override {
    // The hook is removed before the store is torn down, so later saves are not counted.
    FileSetSaveStepHook(nullptr);
    AppButtonServicesDefault();
    OperatorDataTest::TearDown();
  }
};

TEST_F(ButtonsOnTheStore, VolumeChangeFlushesNothingOnTheCallersThread) {
  const int before = Adj_GetInt("sound", "gameVolume");
  // Set before the hook is installed, because the hook compares each flushing thread with it.
  gCaller = pthread_self();
  gSyncs = gSyncsOnCaller = 0;
  FileSetSaveStepHook(CountSyncs);
  InputButton b = {};
  ASSERT_EQ(0, GameVolumeDownHandler(380, INPUT_EVENT_PRESSED, nullptr, &b, 0));
  const int after = Adj_GetInt("sound", "gameVolume");
  ASSERT_LT(after, before);
  EXPECT_EQ(0, gSyncsOnCaller.load());
  // Waits for the queued save, so the total below is final; the flushes must still not have run on
  // this thread. The one change takes three of them.
  ASSERT_EQ(0, SaveQueue_Flush(nullptr, 0));
  EXPECT_EQ(0, gSyncsOnCaller.load());
  EXPECT_EQ(3, gSyncs.load());
  // Reads the setting back from its file, so the check does not rest on the value the store holds
  // in memory.
  AdjValStore copy;
  ASSERT_EQ(0, FileAccess_LoadRecord("ADJ_SAVE", AdjPath("sound/gameVolume.0.txt").c_str(),
                                     "AdjValStore", &copy, sizeof copy));
  EXPECT_EQ(after, copy.value);
}

}  // namespace
