// The jackpot page: the custom editor's bounds, the walk of "JackpotModeProc" driven by the
// presses the input loop writes (one frame each, on a fake frame clock), what it saves and the
// triggers it fires, and its entry in the operator main menu.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/proc.h"
#include "core/trigger.h"
#include "game/gamecommon.h"
#include "game/gameflow.h"
#include "game/gamerules.h"
#include "game/jackpot.h"
#include "io/input.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "operator/gameaudit.h"
#include "operator/sysinfo.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

TEST(JackpotEditor, BoundsAndStepFollowTheTicketsPerGame) {
  const struct {
    int t, value, minimum, maximum, step;
  } kCases[] = {
      {0, 1, 1, 2, 5},       // nothing to scale: the smallest nice value
      {1, 25, 1, 50, 5},     // 25 tickets
      {2, 50, 5, 100, 10},   // the step grows with the value
      {3, 100, 5, 200, 25},  // 75 rounds up to 100
      {10, 250, 25, 500, 25}, {100, 2000, 250, 4000, 50},
      {-4, 1, 1, 2, 5},  // a negative scale counts as none
  };
  for (const auto& c : kCases) {
    JackpotPage page{};
    JackpotCustomEditor(c.t, &page);
    EXPECT_EQ(c.value, page.value) << c.t;
    EXPECT_EQ(c.minimum, page.minimum) << c.t;
    EXPECT_EQ(c.maximum, page.maximum) << c.t;
    EXPECT_EQ(c.step, page.step) << c.t;
    EXPECT_EQ(3, page.frequency);
  }
  const int kModes[][2] = {{-1, 0}, {0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 0}};
  for (const auto& m : kModes) EXPECT_EQ(m[1], JackpotEntryOfMode(m[0])) << m[0];
}

std::vector<std::string> gScenes;
std::vector<int> gResets;
int gExitCode = -1;

class JackpotPageTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    opdata::OpenDataSet(roots_);
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    ProcInit();
    ProcGetServices()->typeSize = testenv::TestTypeSize;
    ASSERT_EQ(0, TriggersInit());
    memset(&InputGetContext()->state, 0, sizeof(InputState));
    gScenes.clear();
    gResets.clear();
    gExitCode = -1;
    *GameGetServices() = GameServices{};
    GameGetServices()->scenePlay = [](const char* scene) {
      gScenes.push_back(scene);
      return 0;
    };
    GameGetServices()->frameResetWorld = [](int hold) {
      gResets.push_back(hold);
      return 0;
    };
    int n = 0;
    const ProcDef* defs = JackpotProcDefs(&n);
    ASSERT_EQ(0, ProcAddDefs(defs, n) < 0 ? -1 : 0);
    gJackpotModeFlag = 0;
    Adj_SetInt("gameplay", "jackpotMode", 2);
    t_ = GetDollarsPerTicket();
  }
  void TearDown() override {
    ProcKillAll();
    ProcInit();
    *ProcGetServices() = ProcServices{};
    *GameGetServices() = GameServices{};
    TriggersShutdown();
    gJackpotModeFlag = 0;
    opdata::CloseDataSet();
    objfix::ObjectsTest::TearDown();
  }
  // One frame: the presses the input loop wrote for it, then the processes' pass.
  void Frame(std::initializer_list<int> presses = {}, int ms = 16) {
    for (int input : presses) {
      InputButton* b = InputGetButton(input);
      b->pressed = 1;
      b->heldMs = 1;
    }
    clock_.Frame(ms, ms);
    ProcRunAll();
    for (int input : presses) *InputGetButton(input) = InputButton{};
  }
  // Frames of 100 ms until the page waits for that (at most a minute of game time).
  static bool WaitsFor(int what) { return JackpotPageState()->waiting == what; }
  bool FramesUntilWaiting(int what) {
    for (int i = 0; i < 600 && !WaitsFor(what); i++) Frame({}, 100);
    return WaitsFor(what);
  }
  static int Fired(const char* name) { return TriggerGetFireCount(0, name); }
  static bool Running() { return JackpotModeProcRunning() != 0; }

  testenv::DataRoots roots_;
  testenv::FakeFrameClock clock_;
  int t_ = 0;
};

TEST_F(JackpotPageTest, WalkWrapsPicksCustomRefusesAndConfirms) {
  ASSERT_NE(0u, ProcStart(JACKPOT_PROC_NAME, nullptr));
  Frame();
  ASSERT_TRUE(Running());
  EXPECT_EQ(std::vector<std::string>{JACKPOT_SCENE}, gScenes);
  // The current mode is highlighted, the four others are not.
  EXPECT_EQ(2, JackpotPageState()->entry);
  EXPECT_EQ(1, Fired("HILITE_3"));
  for (const char* other : {"UNHILITE_1", "UNHILITE_2", "UNHILITE_4", "UNHILITE_5"}) {
    EXPECT_EQ(1, Fired(other)) << other;
  }
  // Up from entry 0 wraps to the custom entry, down from it wraps back to 0.
  const struct {
    int input, entry;
  } kMoves[] = {{JACKPOT_INPUT_UP, 1},
                {JACKPOT_INPUT_UP, 0},
                {JACKPOT_INPUT_UP, 4},
                {JACKPOT_INPUT_DOWN, 0},
                {JACKPOT_INPUT_UP, 4}};
  for (const auto& m : kMoves) {
    Frame({m.input});
    EXPECT_EQ(m.entry, JackpotPageState()->entry) << m.input;
  }
  EXPECT_EQ(2, Fired("HILITE_5"));
  EXPECT_EQ(2, Fired("UNHILITE_5"));

  // The custom editor: starts at s, never above 2 s nor below the minimum.
  Frame({JACKPOT_INPUT_SELECT});
  Frame();
  EXPECT_EQ(1, Fired("KILL_STEP1"));
  EXPECT_EQ(1, Fired("CUSTOM"));
  JackpotPage expected{};
  JackpotCustomEditor(t_, &expected);
  EXPECT_EQ(expected.value, JackpotPageState()->value);
  for (int i = 0; i < 100; i++) Frame({JACKPOT_INPUT_START1});
  EXPECT_LE(JackpotPageState()->value, expected.maximum);
  EXPECT_GT(JackpotPageState()->value + expected.step, expected.maximum);
  for (int i = 0; i < 200; i++) Frame({JACKPOT_INPUT_START2});
  EXPECT_GE(JackpotPageState()->value, expected.minimum);
  EXPECT_LT(JackpotPageState()->value - expected.step, expected.minimum);
  Frame({JACKPOT_INPUT_START1});
  const int kept = JackpotPageState()->value;
  Frame({JACKPOT_INPUT_SELECT});
  // Kept with select: saved at once, even though the pick is refused below.
  EXPECT_EQ(kept, Adj_GetInt("gameplay", "customJPVal"));
  EXPECT_EQ(3, Adj_GetInt("gameplay", "customJPFreq"));
  EXPECT_EQ(1, Fired("KILL_CUSTOM"));
  EXPECT_EQ(1, Fired("STEP2"));
  EXPECT_EQ(1, Fired("JM_SEL_5"));

  // Service alone refuses: back to the choice, the mode unchanged.
  ASSERT_TRUE(FramesUntilWaiting(JACKPOT_WAIT_CONFIRM));
  Frame({JACKPOT_INPUT_CANCEL});
  Frame();
  EXPECT_EQ(2, Adj_GetInt("gameplay", "jackpotMode"));
  EXPECT_EQ(1, Fired("KILL_STEP2"));
  EXPECT_EQ(2, Fired("HILITE_3"));
  EXPECT_EQ(2, JackpotPageState()->entry);

  // Entry 1, then service and start in the same frame: that confirms.
  Frame({JACKPOT_INPUT_UP});
  Frame({JACKPOT_INPUT_START2});
  EXPECT_EQ(1, Fired("JM_SEL_2"));
  ASSERT_TRUE(FramesUntilWaiting(JACKPOT_WAIT_CONFIRM));
  Frame({JACKPOT_INPUT_CANCEL, JACKPOT_INPUT_START1});
  EXPECT_EQ(1, Adj_GetInt("gameplay", "jackpotMode"));
  EXPECT_EQ(3, Fired("KILL_STEP2"));  // once for the pick, once more for the service press
  EXPECT_EQ(1, Fired("JACKPOTMODE_PICKED"));
  EXPECT_TRUE(Running());
  EXPECT_TRUE(WaitsFor(JACKPOT_WAIT_NOTICE));
  ASSERT_TRUE(FramesUntilWaiting(JACKPOT_WAIT_NONE));
  Frame();
  EXPECT_FALSE(Running());
  EXPECT_EQ((std::vector<int>{0, 1}), gResets);
  EXPECT_EQ(0, DiagProcRunning());  // not entered from the operator menu
}

TEST_F(JackpotPageTest, CancelInTheCustomEditorEndsThePageWithoutSaving) {
  Adj_SetInt("gameplay", "jackpotMode", 4);
  Adj_SetInt("gameplay", "customJPVal", 0);
  ASSERT_NE(0u, ProcStart(JACKPOT_PROC_NAME, nullptr));
  Frame();
  EXPECT_EQ(4, JackpotPageState()->entry);
  Frame({JACKPOT_INPUT_START1});  // a start press picks as select does
  Frame();
  Frame({JACKPOT_INPUT_START1});
  JackpotPage e{};
  JackpotCustomEditor(t_, &e);
  EXPECT_EQ(e.value + e.step <= e.maximum ? e.value + e.step : e.value, JackpotPageState()->value);
  Frame({JACKPOT_INPUT_CANCEL});
  Frame();
  EXPECT_FALSE(Running());
  EXPECT_EQ(1, Fired("KILL_CUSTOM"));
  EXPECT_EQ(0, Fired("STEP2"));
  EXPECT_EQ(0, Adj_GetInt("gameplay", "customJPVal"));
  EXPECT_EQ(4, Adj_GetInt("gameplay", "jackpotMode"));
}

TEST_F(JackpotPageTest, TextsShowPresetsTheCustomValueAndItsFrequency) {
  JackpotPageState()->value = 375;
  JackpotPageState()->frequency = 1;
  const struct {
    const char* key;
    const wchar_t* format;
    std::wstring text;
  } kCases[] = {
      {"jm_1", L"%d", std::to_wstring(JackpotPreset(t_, 0))},
      {"jm_4", L"%d", std::to_wstring(JackpotPreset(t_, 3))},
      {"jmc_jp_val", L"V %d", L"V 375"},
      {"jm_sel_5", L"%d", L"375"},
      {"jmc_freq_val", L"F %ls", L"F LOW"},
      {"jm_5", L"%ls", L"UNAVAILABLE"},
      {"other", L"(%ls)", L"(UNAVAILABLE)"},
  };
  for (const auto& c : kCases) {
    TextParams record{};
    snprintf(record.key, sizeof record.key, "%s", c.key);
    wchar_t out[64];
    JackpotModeTextCallback(c.format, out, 64, &record);
    EXPECT_EQ(c.text, std::wstring(out)) << c.key;
  }
  JackpotPageState()->frequency = 4;
  TextParams record{};
  snprintf(record.key, sizeof record.key, "jmc_freq_val");
  wchar_t out[16];
  JackpotModeTextCallback(L"%ls", out, 16, &record);
  EXPECT_EQ(std::wstring(), std::wstring(out));
}

// A mode outside the page's five entries (its range widened, as a changed definition would)
// reads as the first preset at frequency 3, with one log line however often it is read.
TEST_F(JackpotPageTest, ModeOutsideTheEntriesReadsAsTheFirstPresetAndIsLoggedOnce) {
  ASSERT_EQ(0, Adj_SetMin("gameplay", "jackpotMode", -5));
  ASSERT_EQ(0, Adj_SetMax("gameplay", "jackpotMode", 20));
  for (int mode : {9, -2}) {
    Adj_SetInt("gameplay", "jackpotMode", mode);
    ASSERT_EQ(mode, Adj_GetInt("gameplay", "jackpotMode"));
    testenv::TruncateGameLog();
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(JackpotPreset(t_, 0), JackpotValue()) << mode;
      EXPECT_EQ(3, JackpotFrequency()) << mode;
    }
    const std::string log = testenv::ReadGameLog();
    const std::string line = "jackpotMode " + std::to_string(mode) + " is outside";
    const size_t at = log.find(line);
    EXPECT_NE(std::string::npos, at) << mode;
    EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << mode;
  }
}

// The page stops the money collection: a coin dropped on it is booked all the same, the service
// button (also "back" on the operator pages) books no service credit.
TEST_F(JackpotPageTest, ACoinDroppedOnThePageIsBookedTheServiceButtonIsNot) {
  ASSERT_EQ(0, CashBox_Init());
  ASSERT_NE(0u, ProcStart(JACKPOT_PROC_NAME, nullptr));
  Frame();
  ASSERT_TRUE(Running());
  auto box = [] { return static_cast<const CashBoxAudits*>(Aud_GetRecord("cashbox")); };
  ASSERT_NE(nullptr, box());
  const CashBoxAudits before = *box();
  for (int input : {CASHBOX_INPUT_COIN0, CASHBOX_INPUT_SERVICE}) {
    InputGetButton(input)->pressed = 1;
  }
  CashBox_CollectMoneyIn();
  for (int input : {CASHBOX_INPUT_COIN0, CASHBOX_INPUT_SERVICE}) {
    *InputGetButton(input) = InputButton{};
  }
  EXPECT_EQ(before.sources[0].in + Adj_GetInt("coin", "coin0Value"), box()->sources[0].in);
  EXPECT_EQ(before.sources[CASHBOX_SOURCE_SERVICE].in, box()->sources[CASHBOX_SOURCE_SERVICE].in);
  CashBox_Reset();
}

TEST_F(JackpotPageTest, MenuEntryLeavesTheOperatorMenuWithCodeFour) {
  MenuShutdown();
  ASSERT_EQ(0, MenuInit());
  DiagReset();
  ASSERT_EQ(0, localizationInit(0));
  ASSERT_EQ(0, SystemInfoCreate());
  ASSERT_EQ(0, DiagInit());
  DiagAddExitHook([](int code) { return gExitCode = code, 0; });
  ASSERT_EQ(0, JackpotModeInit());
  EXPECT_STREQ(MENU_TYPE_MAIN_SCROLLING_LIST, MenuFind(DIAG_MENU_MAIN)->typeName);
  EXPECT_EQ(1, MenuIsChildOf(JACKPOT_MENU, DIAG_MENU_MAIN));

  // Choosing the entry in the main list, as its select button does.
  ASSERT_NE(0, DiagStart(""));
  Frame();
  MenuStackEntry* top = MenuGetCurrent();
  ASSERT_NE(nullptr, top);
  int index = 0;
  for (ListNode* n = top->menu->children.head; n; n = n->next, index++) {
    if (strcmp(static_cast<MenuDef*>(n->data)->name, JACKPOT_MENU) == 0) break;
  }
  top->selected = index;
  MenuSetResult(MENU_RESULT_SELECT);
  Frame();
  Frame();
  EXPECT_EQ(0, DiagProcRunning());
  EXPECT_EQ(JACKPOT_DIAG_EXIT_CODE, gExitCode);

  MenuShutdown();
  SystemInfoShutdown();
  localizationReset();
  DiagReset();
}

}  // namespace
