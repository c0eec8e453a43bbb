// The game's operator pages driven through the menu framework on the simulated board: the lamp
// test and the cabinet light actions (the levels the board receives), the meter and ticket
// dispenser tests, the four reset pages and the selection of a video test. The test writes the
// menu inputs as the input loop would and runs the menu process and the page items each frame.
#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "app/services.h"
#include "core/frameclock.h"
#include "core/proc.h"
#include "datatypes/psm.h"
#include "io/input.h"
#include "io/iolib.h"
#include "objects/obj.h"
#include "objects/objupdate.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "operator/gameaudit.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/redemption.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/systests.h"
#include "operator/tickets.h"
#include "operator/videotests.h"
#include "tests/operator/diag_pages.h"
#include "tests/operator/money_road.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/testenv.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "ui/translation.h"

namespace {

int gExitCode = -1;
int ExitHook(int code) { return gExitCode = code, 0; }

constexpr uint16_t kHalf = 2047;  // level 0.5 of 4095

class GameTestPages : public moneyroad::DiagPagesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetUpDiag());
    DiagAddExitHook(ExitHook);
    gExitCode = -1;
    ASSERT_EQ(0, SystemTestsDiagInit());
    ASSERT_EQ(0, ResetsDiagInit());
    ASSERT_EQ(0, GameResetsDiagInit());
    ASSERT_EQ(0, GameTest_Init());
    ASSERT_EQ(0, VideoTestsInit());
    int n = 0;
    const ProcDef* defs = GameTestProcDefs(&n);
    ASSERT_EQ(n, ProcAddDefs(defs, n));
    ASSERT_NO_FATAL_FAILURE(StartGame());
  }
  void TearDown() override {
    gLampTestState = -1;
    TearDownDiag();
  }
  // One game frame with these game inputs pressed: the menu process, the page items, then the
  // outputs go to the board.
  void Step(std::initializer_list<int> presses = {}) {
    board->Advance(16);
    InputLoop();
    for (int input : presses) {
      InputButton* b = InputGetButton(input);
      b->pressed = 1;
      b->heldMs = 1;
    }
    frames_.Frame(16, 16);
    ProcRunAll();
    ObjUpdateAll(0);
    ObjFreeKilled();
    for (int input : presses) *InputGetButton(input) = InputButton{};
    io_output_update();
    CashBox_CollectMoneyIn();
    Rdm_ResyncDispensers();
  }
  // Opens a page straight over the root (the test program's memory pools hold two screens) and
  // lets it build.
  void Open(const char* page) {
    if (!DiagProcRunning()) {
      ASSERT_NE(0, DiagStart(""));
      Step();
    }
    ASSERT_EQ(DIAG_MENU_MAIN, Top());
    ASSERT_EQ(0, MenuPush(MenuFind(page)));
    Step();
    ASSERT_EQ(page, Top());
    ASSERT_NE(0u, MenuGetCurrent()->layoutObject);
  }
  static std::string Top() {
    MenuStackEntry* e = MenuGetCurrent();
    return e && e->menu ? e->menu->name : "";
  }
  // The two light levels the board holds once the outputs have reached it.
  std::pair<uint16_t, uint16_t> Lights() {
    io_output_update();
    board->Advance(16);
    board->Advance(16);
    return {board->Pwm(0), board->Pwm(1)};
  }
  testenv::FakeFrameClock frames_;
};

using Levels = std::pair<uint16_t, uint16_t>;

// ---- Lamp test and light actions ---------------------------------------------------------------

TEST_F(GameTestPages, LampTestStepsThroughItsStatesAndLeavesTheLightsOff) {
  CabLightsOn();
  ASSERT_NO_FATAL_FAILURE(Open(LAMP_TEST_MENU));
  EXPECT_EQ(0, gLampTestState);
  EXPECT_EQ(Levels(kHalf, 0), Lights());
  // Next (379) three times, previous (380) from 0, start (375, 376) advances too.
  const struct {
    int input, state;
    Levels levels;
  } kSteps[] = {
      {GAME_TEST_INPUT_NEXT, 1, {0, kHalf}},     {GAME_TEST_INPUT_NEXT, 2, {kHalf, kHalf}},
      {GAME_TEST_INPUT_NEXT, 0, {kHalf, 0}},     {GAME_TEST_INPUT_PREVIOUS, 2, {kHalf, kHalf}},
      {GAME_TEST_INPUT_PREVIOUS, 1, {0, kHalf}}, {GAME_TEST_INPUT_START0, 2, {kHalf, kHalf}},
      {GAME_TEST_INPUT_START1, 0, {kHalf, 0}},
  };
  for (const auto& s : kSteps) {
    Step({s.input});
    EXPECT_EQ(s.state, gLampTestState) << s.input;
    EXPECT_EQ(s.levels, Lights()) << s.input << " to " << s.state;
  }
  // The page shows the state's text.
  Obj* screen = ObjGetById(MenuGetCurrent()->layoutObject);
  ASSERT_NE(nullptr, screen);
  EXPECT_NE(nullptr, czqgui_FindSubItemObject(screen, "LampTestMessage_INST", "text"));
  // Back (390) leaves the page with both lights off.
  Step({MENU_INPUT_BACK});
  Step();
  EXPECT_EQ(DIAG_MENU_MAIN, Top());
  EXPECT_EQ(Levels(0, 0), Lights());
}

TEST_F(GameTestPages, LightActionsAndTheirFlags) {
  EXPECT_EQ(PSM_NEXT, SM_CabLightsOn(nullptr, nullptr, nullptr, 0, 0, nullptr));
  EXPECT_EQ(Levels(kHalf, kHalf), Lights());
  EXPECT_EQ(PSM_NEXT, SM_CabLightsOff(nullptr, nullptr, nullptr, 0, 0, nullptr));
  EXPECT_EQ(Levels(0, 0), Lights());
  // "CAB_LIGHTS" from a known start; an off flag wins over the on flag of its light.
  const struct {
    bool startOn;
    SM_CabLights_Params flags;
    Levels levels;
  } kCases[] = {
      {false, {1, 0, 0, 0}, {kHalf, 0}},     {false, {0, 0, 1, 0}, {0, kHalf}},
      {false, {1, 0, 1, 0}, {kHalf, kHalf}}, {true, {0, 1, 0, 0}, {0, kHalf}},
      {true, {0, 0, 0, 1}, {kHalf, 0}},      {true, {1, 1, 1, 1}, {0, 0}},
      {false, {1, 1, 1, 1}, {0, 0}},         {true, {0, 0, 0, 0}, {kHalf, kHalf}},
  };
  for (const auto& c : kCases) {
    c.startOn ? CabLightsOn() : CabLightsOff();
    SM_CabLights_Params p = c.flags;
    EXPECT_EQ(PSM_NEXT, SM_CabLights(nullptr, nullptr, &p, 0, 0, nullptr));
    EXPECT_EQ(c.levels, Lights()) << c.startOn << " " << p.light0On << p.light0Off << p.light1On
                                  << p.light1Off;
  }
  // Without parameters nothing changes.
  CabLightsOn();
  EXPECT_EQ(-1, SM_CabLights(nullptr, nullptr, nullptr, 0, 0, nullptr));
  EXPECT_EQ(Levels(kHalf, kHalf), Lights());
}

// ---- Meter and dispenser tests -----------------------------------------------------------------

TEST_F(GameTestPages, MeterTestPulsesEachMeterAndServiceEndsItsProcess) {
  ASSERT_NO_FATAL_FAILURE(Open(METER_TEST_MENU));
  EXPECT_EQ(1, ProcIsRunning(METER_TEST_PROC));
  const int coin = board->MeterTotal(0), ticket = board->MeterTotal(1);
  Step({GAME_TEST_INPUT_NEXT});
  Step({GAME_TEST_INPUT_NEXT});
  Step({GAME_TEST_INPUT_PREVIOUS});
  for (int i = 0; i < 20 && board->MeterTotal(0) < coin + 2; i++) Step();
  for (int i = 0; i < 20 && board->MeterTotal(1) < ticket + 1; i++) Step();
  EXPECT_EQ(coin + 2, board->MeterTotal(0));
  EXPECT_EQ(ticket + 1, board->MeterTotal(1));
  Step({MENU_INPUT_BACK});
  Step();
  EXPECT_EQ(0, ProcIsRunning(METER_TEST_PROC));
  EXPECT_EQ(DIAG_MENU_MAIN, Top());
  // Opened again, it starts again; leaving by another way ends it too.
  ASSERT_NO_FATAL_FAILURE(Open(METER_TEST_MENU));
  EXPECT_EQ(1, ProcIsRunning(METER_TEST_PROC));
  MenuSignalCancel();
  Step();
  Step();
  EXPECT_EQ(0, ProcIsRunning(METER_TEST_PROC));
}

TEST_F(GameTestPages, DispenserTestPaysOneTicketFromEachSide) {
  ASSERT_NO_FATAL_FAILURE(Open(DISPENSER_TEST_MENU));
  Step({GAME_TEST_INPUT_LEFT_DISPENSER});
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(1, board->TicketsPaid(0));
  EXPECT_EQ(0, board->TicketsPaid(1));
  Step({GAME_TEST_INPUT_RIGHT_DISPENSER});
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(1, board->TicketsPaid(1));
  EXPECT_EQ(DISPENSER_TEST_MENU, Top());  // the page stays open
}

// ---- Resets ------------------------------------------------------------------------------------

TEST_F(GameTestPages, EachResetPageResetsOnSelectAndNothingOnCancel) {
  auto* out = static_cast<CashBoxOutAudits*>(Aud_GetRecord("cashbox_out"));
  ASSERT_NE(nullptr, out);
  auto* playTime = static_cast<GamePlayTimeAudit*>(Aud_GetRecord("GamePlayTime"));
  ASSERT_NE(nullptr, playTime);
  // Books for every reset to clear: 1.25 of credit, a played game with its tickets owed.
  auto Fill = [&] {
    ASSERT_EQ(0, CashBox_AddMoney(0, 1.25f, 1, 0));
    ASSERT_EQ(0, Rdm_RecordGame(12, 3, 50, 400, 1.0f));
    ASSERT_EQ(0, Rdm_AddTicketsAwarded(0, 12));
    ASSERT_EQ(0, Rdm_AddTicketsOwed(0, 12));
    memset(playTime, 0x11, sizeof *playTime);
  };
  const struct {
    const char* page;
    bool credit, coins, gameplay, owed;  // what the page clears
  } kPages[] = {
      {"DiagMenuResetsResetCredits", true, false, false, false},
      {"DiagMenuResetsResetCoinAudits", true, true, false, false},
      {"DiagMenuResetsResetGameplayAudits", false, false, true, true},
      {"DiagMenuResetsResetTicketsOwed", false, false, false, true},
  };
  for (const auto& p : kPages) {
    for (bool confirm : {false, true}) {
      SCOPED_TRACE(std::string(p.page) + (confirm ? " select" : " cancel"));
      ASSERT_NO_FATAL_FAILURE(Fill());
      const int64_t credit = CashBox_GetCreditUnits();
      const int64_t clearedBefore = out->categories[CASHBOX_SPEND_OPERATOR_CLEAR].total;
      const float moneyIn = CashBox_GetTotalIn();
      const int games = Rdm_HistoryGames();
      const int owed = Rdm_GetTicketsOwed(0);
      ASSERT_GT(credit, 0);
      ASSERT_NO_FATAL_FAILURE(Open(p.page));
      Step({confirm ? MENU_INPUT_SELECT : MENU_INPUT_BACK});
      Step();
      EXPECT_EQ(DIAG_MENU_MAIN, Top());
      const bool c = confirm && p.credit, k = confirm && p.coins;
      const bool g = confirm && p.gameplay, o = confirm && p.owed;
      EXPECT_EQ(c ? 0 : credit, CashBox_GetCreditUnits());
      // The coin-audit reset empties both books, the spending as well as the money in.
      EXPECT_EQ(k ? 0 : clearedBefore + (c ? credit : 0),
                out->categories[CASHBOX_SPEND_OPERATOR_CLEAR].total);
      EXPECT_EQ(k ? 0.0f : moneyIn, CashBox_GetTotalIn());
      EXPECT_EQ(g ? 0 : games, Rdm_HistoryGames());
      EXPECT_EQ(g ? 0 : 0x11111111, playTime->categories[0].numPlays);
      EXPECT_EQ(o ? 0 : owed, Rdm_GetTicketsOwed(0));
      DiagSetExitCode(0);
      MenuCloseAll();
      for (int i = 0; i < 3 && DiagProcRunning(); i++) Step();
      // Leave the books empty for the next page.
      CashBox_SpendCredit(CashBox_GetCredit(), CASHBOX_SPEND_OPERATOR_CLEAR);
      Rdm_ResetAudits();
    }
  }
  // Nothing is owed after the gameplay reset: the dispensers stand still.
  EXPECT_TRUE(PayOut(10));
}

// The label words read as their keys here (no translations are loaded).
TEST_F(GameTestPages, ResetTextsCarryTheAwardLabel) {
  const struct {
    int label;
    const char* key;
    const wchar_t* text;
  } kCases[] = {
      {0, "DiagMenuResetsResetGameplayAudits_NAME", L"[AwardLabelTickets_singular]"},
      {0, "DiagMenuResetsResetTicketAudits_CONFIRM", L"[AwardLabelTickets_singular]"},
      {0, "DiagMenuResetsResetTicketsOwed_CONFIRM", L"[AwardLabelTickets_plural]"},
      {1, "DiagMenuResetsResetTicketsOwed_NAME", L"[AwardLabelCoupons_plural]"},
      {1, "DiagMenuResetsResetGameplayAudits_HELP", L"[AwardLabelCoupons_singular]"},
      {2, "DiagMenuResetsResetTicketsOwed_NAME", L"[]"},  // points: no label on these pages
      {0, "SomethingElse_NAME", L"[Unavailable]"},
  };
  for (const auto& c : kCases) {
    Adj_SetInt("tickets", "awardLabel", c.label);
    TextParams record{};
    snprintf(record.key, sizeof record.key, "%s", c.key);
    wchar_t out[64];
    EXPECT_EQ(0, GameResetText(L"[%ls]", out, 64, &record));
    EXPECT_STREQ(c.text, out) << c.key << " " << c.label;
  }
}

// ---- Video tests -------------------------------------------------------------------------------

TEST_F(GameTestPages, SelectingAVideoTestLeavesDiagnosticsWithItsCode) {
  const struct {
    const char* page;
    int code;
  } kTests[] = {{"DiagMenuSolidColorTest", VIDEO_TEST_EXIT_SOLID_COLOR},
                {"DiagMenuDisplayCalScreen", VIDEO_TEST_EXIT_DISPLAY_CAL}};
  for (const auto& t : kTests) {
    gExitCode = -1;
    ASSERT_NE(0, DiagStart(""));
    Step();
    ASSERT_EQ(0, MenuPush(MenuFind(t.page)));
    for (int i = 0; i < 6 && (DiagProcRunning() || gExitCode < 0); i++) Step();
    EXPECT_EQ(0, DiagProcRunning()) << t.page;
    EXPECT_EQ(t.code, gExitCode) << t.page;
  }
  // Both hang under the video tests page.
  EXPECT_EQ(1, MenuIsChildOf("DiagMenuSolidColorTest", VIDEO_TESTS_MENU));
  EXPECT_EQ(1, MenuIsChildOf("DiagMenuDisplayCalScreen", VIDEO_TESTS_MENU));
}

}  // namespace
