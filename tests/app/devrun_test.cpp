// The development run: the start-up plugs the simulated VIO board in before the input layer
// starts (only in a build on the simulated bus), the board runs on the real clock and keys work
// its switches: a coin key books one coin, "1" makes the runner run left, key repeats press
// nothing more, and what the dispensers pay is logged. And a whole paid game from the keyboard:
// coin, start, a game that ends at once with an award, the board pays, attract again.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/engine.h"
#include "app/frame.h"
#include "app/services.h"
#include "core/fileutil.h"
#include "core/frameclock.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "game/gamecommon.h"
#include "game/gameflow.h"
#include "game/gamerules.h"
#include "game/jackpot.h"
#include "game/runner.h"
#include "io/devboard.h"
#include "io/input.h"
#include "io/inputinit.h"
#include "io/inputloop.h"
#include "io/io_vio.h"
#include "io/iolib.h"
#include "io/usbdev.h"
#include "io/viosim.h"
#include "operator/adjdiag.h"
#include "stores/adjust.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/systests.h"
#include "operator/videotests.h"
#include "ui/czqguistore.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/obj.h"
#include "objects/objiter.h"
#include "objects/objupdate.h"
#include "objects/scenemgr.h"
#include "render/camera.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "tests/support/eventually.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

SDL_Event Key(Uint8 type, SDLKey key) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = type;
  e.key.keysym.sym = key;
  return e;
}

// What the SDL device hands the board once per input update.
void Tick() {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_USEREVENT;
  DevBoardUpdate(&e);
}

// The cabinet of a development run over a data set already in place: the board plugged in
// before the input layer starts, the game's input mappings, the currency, the cash box and the
// dispensers (in step with the board when this returns).
void StartCabinet(uint32_t mask = IO_DEV_VIO) {
  usbdev_exit();
  usbdev_backend_select("simulated");
  usbdev_init();
  ASSERT_EQ(0, DevBoardStart());
  InputSetup(mask);
  InputInit();
  ASSERT_EQ(0, GameSetupInputs());
  ASSERT_EQ(0, Currency_Init());
  ASSERT_EQ(0, CashBox_Init());
  ASSERT_EQ(0, RdmTicketInit(0, 1, 1, 0, 0));
}

void StopCabinet() {
  InputShutdown();
  io_device_mask_clear(0xffffffffu);
  InputReset(1);
  int n = 0;
  const AppInputMapping* maps = AppInputMappings(&n);
  for (int i = 0; i < n; i++) InputMapRemove(maps[i].source, maps[i].target);
  DevBoardStop();
  Currency_Reset();
  CashBox_Reset();
  Rdm_TicketsReset();
  Rdm_LampsReset();
  usbdev_exit();
}

// The input and money work of a game frame (the board runs on its own clock).
void CabinetFrame() {
  InputLoop();
  Tick();
  CashBox_CollectMoneyIn();
  Rdm_ResyncDispensers();
}

// Frames (frame()) until done() holds; false after a generous bound.
template <typename Frame, typename Done>
bool FramesUntil(Frame frame, Done done) {
  return iotest::Eventually([&] {
    frame();
    return done();
  });
}

void Press(SDLKey key) {
  SDL_Event e = Key(SDL_KEYDOWN, key);
  DevBoardUpdate(&e);
}
void Let(SDLKey key) {
  SDL_Event e = Key(SDL_KEYUP, key);
  DevBoardUpdate(&e);
}

// The input layer reads SDL's event queue as the game does (SDL's video without a display).
class DevRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = getenv("SDL_VIDEODRIVER");
    savedDriver = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    ASSERT_NO_FATAL_FAILURE(opdata::OpenDataSet(roots));
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    testenv::TruncateGameLog();
    ASSERT_NO_FATAL_FAILURE(StartCabinet(IO_DEV_VIO | IO_DEV_SDL));
    ASSERT_TRUE(Until([] { return io_vio_is_connected() && Rdm_ResyncDispensers(); }));
  }
  void TearDown() override {
    StopCabinet();
    opdata::CloseDataSet();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (savedDriver.empty())
      unsetenv("SDL_VIDEODRIVER");
    else
      setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
  }
  template <typename F>
  bool Until(F done) {
    return FramesUntil(CabinetFrame, done);
  }
  void Frame() { CabinetFrame(); }
  // A key event through SDL's queue: the input layer hands it to the board.
  static void Queue(Uint8 type, SDLKey key) {
    SDL_Event e = Key(type, key);
    ASSERT_EQ(0, SDL_PushEvent(&e));
  }
  testenv::DataRoots roots;
  std::string savedDriver;
};

TEST_F(DevRunTest, BoardConnectsAndACoinKeyBooksOneCoin) {
  // The board was there before the input layer started: connected from the first frame, so
  // the board loop never logs a disconnection (nor a late connection).
  EXPECT_EQ(1, io_vio_is_connected());
  ASSERT_TRUE(CashBox_IsZero(CashBox_GetCredit()));
  Queue(SDL_KEYDOWN, SDLK_5);
  Queue(SDL_KEYDOWN, SDLK_5);  // a key repeat inserts nothing more
  EXPECT_TRUE(Until([] { return CashBox_GetCredit() > 0.0f; }));
  Queue(SDL_KEYUP, SDLK_5);
  // The coin switch has been let go; a few more frames book nothing more.
  EXPECT_TRUE(Until([] { return DevBoard()->Counter(0) % 2 == 0; }));
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_FLOAT_EQ(0.25f, CashBox_GetCredit());
  // Three taps faster than a frame: each is a coin.
  for (int i = 0; i < 3; i++) {
    Queue(SDL_KEYDOWN, SDLK_5);
    Queue(SDL_KEYUP, SDLK_5);
  }
  EXPECT_TRUE(Until([] { return CashBox_GetCredit() > 0.99f; }));
  for (int i = 0; i < 10; i++) Frame();
  EXPECT_FLOAT_EQ(1.0f, CashBox_GetCredit());
  // What the dispensers pay and the meters count goes to the log.
  ASSERT_EQ(0, Rdm_DispenseTickets(0, 3));
  EXPECT_TRUE(Until([] {
    return testenv::ReadGameLog().find("DevBoard: dispenser A has paid 3 tickets, 0 to pay") !=
           std::string::npos;
  }));
  EXPECT_TRUE(Until(
      [] { return testenv::ReadGameLog().find("DevBoard: meter 2 at 3") != std::string::npos; }));
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("disconnected"));
}

// The runner's left button is switch 7: "1" or the left arrow, held while either key is down.
TEST_F(DevRunTest, OneMakesTheRunnerRunLeft) {
  Press(SDLK_1);
  Press(SDLK_LEFT);
  ASSERT_TRUE(Until([] { return InputButtonHeldMs(375) > 0; }));
  Let(SDLK_1);
  for (int i = 0; i < 5; i++) Frame();
  EXPECT_GT(InputButtonHeldMs(375), 0u);  // the arrow still holds it

  // The thief's button watcher takes the held button, and the runner's next step runs left.
  ASSERT_EQ(0, TriggersInit());
  ASSERT_EQ(0, ProcInit());
  int n = 0;
  const ProcDef* defs = RunnerProcDefs(&n);
  ASSERT_GE(ProcAddDefs(defs, n), 0);
  RunnerInit(RUNNER_THIEF);
  RunnerState* s = RunnerGet(RUNNER_THIEF);
  s->state = RUNNER_PREGAME;
  ASSERT_NE(0u, ProcStart("ButtonWatchProc", nullptr));
  ProcRunAll();
  EXPECT_EQ(1, s->leftHeld);
  EXPECT_EQ(0, s->rightHeld);
  RunnerMotion m = {};
  m.y = 515.0f;
  const RunnerInput in = {0, 0};
  RunnerStep(RUNNER_THIEF, &m, &in);
  EXPECT_LT(m.vx, 0.0f);
  ProcShutdown();
  TriggersShutdown();
  // Both keys up: the switch is let go.
  Let(SDLK_LEFT);
  EXPECT_TRUE(Until([] { return InputButtonHeldMs(375) == 0; }));
}

// Every key of the map works its switch; other keys work none.
TEST(DevBoardKeys, MapOfKeysToSwitches) {
  const struct {
    SDLKey key;
    int channel;
  } cases[] = {{SDLK_5, 0},    {SDLK_6, 1},    {SDLK_7, 2},   {SDLK_9, 4},     {SDLK_F2, 3},
               {SDLK_1, 7},    {SDLK_LEFT, 7}, {SDLK_2, 8},   {SDLK_RIGHT, 8}, {SDLK_UP, 5},
               {SDLK_DOWN, 6}, {SDLK_3, -1},   {SDLK_F1, -1}, {SDLK_SPACE, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.channel, DevBoardSwitchOfKey(c.key)) << c.key;
}

// Only a build on the simulated bus plugs the board in, and before the input layer starts.
TEST(DevBoardStartUp, OnlyADevelopmentBuildPlugsTheBoardIn) {
  EXPECT_EQ(strcmp(ZQ_USB_BACKEND, "simulated") == 0 ? 1 : 0, EngineDevRun());
  int n = 0;
  const StartupStep* steps = EngineStartupSteps(&n);
  int board = -1, input = -1;
  for (int i = 0; i < n; i++) {
    if (strcmp(steps[i].name, "DevBoardStart") == 0) board = i;
    if (strcmp(steps[i].name, "InputInit") == 0) input = i;
  }
  ASSERT_GE(board, 0);
  EXPECT_LT(board, input);
  EXPECT_EQ(EngineDevRun, steps[board].enabled);
}

// ---- A whole paid game from the keyboard ---------------------------------------------------

// The game scene "gameloop" runs a game that ends at once: the award is booked at its end, the
// tickets are handed to the dispensers when the test says so, and "GAME_DONE" ends the game.
const char kGameLoop[] =
    "STATEMACHINE GameCommon\n"
    "EVENTACTION TEST_DISPENSE GOTO dispense\n"
    "START_NEW_GAME\n"
    "GAME_END\n"
    "LABEL wait\n"
    "MSLEEP 100\n"
    "GOTO wait\n"
    "LABEL dispense\n"
    "DISPENSE_TICKETS\n"
    "SETTRIGGER GAME_DONE\n"
    "LABEL idle\n"
    "MSLEEP 1000\n"
    "GOTO idle\n";

class GameRunTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(opdata::OpenDataSet(roots_));
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    Adj_SetInt("playerCost", "freeplay", 0);
    Adj_SetInt("tickets", "ticketMode", 2);
    Adj_SetInt("tickets", "fixedTicketAward", 10);
    Adj_SetInt("tickets", "usePayoutCap", 0);
    DirCreate(roots_.data("scenes/gameloop").c_str(), 1);
    testenv::WriteFile(roots_.data("scenes/gameloop/gameloop.xml"),
                       "<body><dispatchers_list><dispatcher><trigger>SCENE_START</trigger>"
                       "<program>gameloop</program></dispatcher></dispatchers_list></body>");
    DirCreate(roots_.data("programs/gameloop").c_str(), 1);
    testenv::WriteFile(roots_.data("programs/gameloop/gameloop.txt"), kGameLoop);
    // Whole camera records, as the game makes them: leaving the menus sets every slot's up.
    ObjGetRenderServices()->camRecordSize = sizeof(Camera);
    ASSERT_EQ(0, ObjCreateRoots());
    scenefix::StartScenes(roots_);
    ASSERT_EQ(0, GameStateMachinesInit());
    GameServices* game = GameGetServices();
    game->scenePlay = SceneManagerPlay;
    game->sceneEnd = SceneManagerEnd;
    game->sceneUnload = SceneManagerUnload;
    ASSERT_EQ(0, ProcInit());
    ASSERT_EQ(0, GameAddProcs());
    GameRecordReset();
    testenv::TruncateGameLog();
    ASSERT_NO_FATAL_FAILURE(StartCabinet());
    ASSERT_TRUE(Until([] { return io_vio_is_connected() && Rdm_ResyncDispensers(); }));
  }
  void TearDown() override {
    StopCabinet();
    // Processes still running give back their records; an exit may start the next (leaving the
    // operator menus starts attract), so end what follows too.
    for (int pass = 0; pass < 4 && ProcKillByType(0, 0) > 0; pass++) {
    }
    ProcShutdown();
    *GameGetServices() = GameServices{};
    GameStateMachinesShutdown();
    scenefix::StopScenes();
    opdata::CloseDataSet();
    ResTest::TearDown();
  }
  // A game frame: input and money, triggers, programs, processes, scenes.
  void Frame() {
    frames.Frame(16, 16);
    FrameClock.gameMs = 16;
    FrameClock.realMs = 16;
    CabinetFrame();
    // A press the test makes for this one frame, as the input loop reports one.
    const int pressed = pressOnce;
    if (pressed) {
      InputButton* b = InputGetButton(pressed);
      b->pressed = 1;
      b->heldMs = 1;
      pressOnce = 0;
    }
    TriggerDispatch();
    ObjUpdateAll(0);
    ProcRunAll();
    if (pressed) *InputGetButton(pressed) = InputButton{};
    SceneManagerUpdate(1000, 100);
    ObjFreeKilled();
  }
  template <typename F>
  bool Until(F done) {
    return FramesUntil([this] { Frame(); }, done);
  }
  // A key held until what it does is seen (true), then let go.
  bool Hold(SDLKey key, const std::function<bool()>& done) {
    Press(key);
    const bool seen = Until(done);
    Let(key);
    return seen;
  }
  static int Paid() { return DevBoard()->TicketsPaid(0) + DevBoard()->TicketsPaid(1); }
  // The operator menus over the data set's layouts and texts; and the way back.
  static void OpenMenus() {
    MenuShutdown();
    ASSERT_EQ(0, MenuInit());
    AppBindGuiImages();
    ASSERT_GE(czqgui_Init(), 0);
    ASSERT_EQ(0, localizationInit(0));
    DiagReset();
    ASSERT_EQ(0, DiagInit());
  }
  // The menus with the game's exit hook and the adjustment, audit and reset pages.
  static void OpenOperatorMenus() {
    ASSERT_NO_FATAL_FAILURE(OpenMenus());
    ASSERT_EQ(0, DiagAddExitHook(GameDiagExitHook));
    ASSERT_EQ(0, AdjDiagInit());
    ASSERT_EQ(0, AudDiagInit());
    ASSERT_EQ(0, ResetsDiagInit());
  }
  static std::string TopMenu() {
    MenuStackEntry* e = MenuGetCurrent();
    return std::string(e && e->menu ? e->menu->name : "");
  }
  static int SelectedEntry() { return MenuGetCurrent() ? MenuGetCurrent()->selected : -1; }
  static void CloseMenus() {
    MenuShutdown();
    czqgui_Shutdown();
    localizationReset();
    DiagReset();
  }
  testenv::FakeFrameClock frames;
  int pressOnce = 0;
};

TEST_F(GameRunTest, CoinStartAwardPayAndBackToAttract) {
  ASSERT_NE(0u, ProcStart("GameStartupProc", nullptr));
  ASSERT_TRUE(Until([] { return ProcIsRunning("AtProc") > 0; }));
  // Coins until the game is paid for; a start press takes it from attract into the game.
  const float cost = Adj_GetFloat("playerCost", "gameCost");
  while (CashBox_GetCredit() < cost) {
    const float before = CashBox_GetCredit();
    Press(SDLK_5);
    ASSERT_TRUE(Until([before] { return CashBox_GetCredit() > before; }));
    Let(SDLK_5);
  }
  const int awarded = Rdm_GetTicketsAwarded(0);
  Press(SDLK_1);
  ASSERT_TRUE(Until([] { return ProcIsRunning("GameFlowProc") > 0; })) << testenv::ReadGameLog();
  Let(SDLK_1);
  // The game ends at once: the award is owed before any dispenser moves.
  ASSERT_TRUE(Until([] { return Rdm_GetTicketsOwed(0) == 10; })) << testenv::ReadGameLog();
  EXPECT_EQ(awarded + 10, Rdm_GetTicketsAwarded(0));
  EXPECT_EQ(0, Paid());
  EXPECT_TRUE(CashBox_GetCredit() < cost);  // the game was paid for
  // Dispensed: the board pays 10, the game is done and attract plays again.
  TriggerFire(0, "TEST_DISPENSE");
  ASSERT_TRUE(Until([] { return Paid() == 10 && Rdm_GetTicketsOwed(0) == 0; }))
      << testenv::ReadGameLog();
  ASSERT_TRUE(Until([] { return !ProcIsRunning("GameFlowProc") && ProcIsRunning("AtProc") > 0; }));
  const std::string log = testenv::ReadGameLog();
  EXPECT_EQ(std::string::npos, log.find("Timed out waiting for \"GAME_DONE\""));
  EXPECT_NE(std::string::npos, log.find("DevBoard: dispenser A has paid 10 tickets, 0 to pay"));
  EXPECT_EQ(awarded + 10, Rdm_GetTicketsAwarded(0));
  for (int i = 0; i < 20; i++) Frame();
  EXPECT_EQ(10, Paid());
}

// The operator menus from the keyboard: F2 (the test switch) opens the root page over the
// menus' background, the arrows (switches 5 and 6) move the selection, "2" (switch 8) selects,
// and leaving the root through its exit entry starts attract again.
TEST_F(GameRunTest, F2OpensTheOperatorMenusAndLeavingThemReturnsToAttract) {
  ASSERT_NO_FATAL_FAILURE(OpenOperatorMenus());
  ASSERT_NE(0u, ProcStart("GameStartupProc", nullptr));
  ASSERT_TRUE(Until([] { return ProcIsRunning("AtProc") > 0; }));
  auto top = TopMenu;
  auto selected = SelectedEntry;
  // A key held until what it does is seen, then let go until the menu inputs read idle.
  auto key = [this](SDLKey k, const std::function<bool()>& done) {
    const bool seen = Hold(k, done);
    EXPECT_TRUE(Until([] {
      for (int input : {MENU_INPUT_UP, MENU_INPUT_DOWN, MENU_INPUT_SELECT}) {
        if (InputGetButton(input)->heldMs || InputGetButton(input)->pressed) return false;
      }
      return true;
    }));
    return seen;
  };
  ASSERT_TRUE(key(SDLK_F2, [&] { return DiagProcRunning() && top() == DIAG_MENU_MAIN; }))
      << testenv::ReadGameLog();
  EXPECT_EQ(0, ProcIsRunning("AtProc"));
  Obj* background = ObjGetById(MenuGetBackground());
  ASSERT_NE(nullptr, background);
  EXPECT_STREQ("diag_bg", ObjGetName(&background->lnk));
  // Down to the resets page (exit, adjustments, audits, resets), up and down again, select it,
  // and back through its first entry.
  for (int i = 1; i <= 3; i++) ASSERT_TRUE(key(SDLK_DOWN, [&] { return selected() == i; })) << i;
  ASSERT_TRUE(key(SDLK_UP, [&] { return selected() == 2; }));
  ASSERT_TRUE(key(SDLK_DOWN, [&] { return selected() == 3; }));
  ASSERT_TRUE(key(SDLK_2, [&] { return top() == "DiagMenuResets"; })) << top();
  ASSERT_TRUE(key(SDLK_2, [&] { return top() == DIAG_MENU_MAIN; })) << top();
  // The exit entry leaves the root: diagnostic mode ends and attract plays again.
  while (selected() > 0) {
    const int from = selected();
    ASSERT_TRUE(key(SDLK_UP, [&] { return selected() == from - 1; }));
  }
  ASSERT_TRUE(key(SDLK_2, [] { return !DiagProcRunning() && ProcIsRunning("AtProc") > 0; }))
      << testenv::ReadGameLog();
  CloseMenus();
  AdjDiagReset();
}

// The data set's solid-colour test: each start press shows the next colour, after the last
// the scene ends the test, and diagnostics opens again at the video tests only when the test was
// started from there (through the diagnostics exit hook).
TEST_F(GameRunTest, SolidColorTestEndsByItsSceneAndReturnsToDiagnosticsOnlyFromThere) {
  namespace fs = std::filesystem;
  const std::string source = testenv::SourceDataDir();
  for (const char* folder : {"scenes/solid_color_test", "programs/solid_color_test"}) {
    fs::copy(source + "/" + folder, roots_.data(folder), fs::copy_options::recursive);
  }
  ASSERT_NO_FATAL_FAILURE(BuildDataPack("vidtest"));
  ASSERT_NO_FATAL_FAILURE(OpenMenus());
  ASSERT_EQ(0, SystemTestsDiagInit());
  ASSERT_EQ(0, VideoTestsInit());
  *DiagGetServices() = DiagServices{FrameResetWorld, FrameRestartClocks, nullptr};
  auto top = TopMenu;
  for (bool fromDiag : {true, false}) {
    SCOPED_TRACE(fromDiag ? "from diagnostics" : "started alone");
    if (fromDiag) {
      ASSERT_NE(0, GameDiagExitHook(VIDEO_TEST_EXIT_SOLID_COLOR));
    } else {
      ASSERT_NE(0u, ProcStart(SOLID_COLOR_TEST_PROC, nullptr));
    }
    ASSERT_TRUE(Until([] { return SceneManagerActorCount("test_red") > 0; }))
        << testenv::ReadGameLog();
    EXPECT_EQ(1, VideoTestsRunning());
    // One start press a step: the next colour's trigger fires (its actor covers the screen);
    // after white the test ends.
    const char* const kSteps[] = {"COLORTEST_GREEN", "COLORTEST_BLUE", "COLORTEST_WHITE", ""};
    for (int k = 0; k < 4; k++) {
      pressOnce = 375;
      const char* step = kSteps[k];
      ASSERT_TRUE(Until([step] {
        return step[0] ? TriggerGetFireCount(0, step) > 0 : !VideoTestsRunning();
      })) << k
          << " " << TriggerGetFireCount(0, "COLORTEST_GREEN")
          << TriggerGetFireCount(0, "COLORTEST_BLUE") << TriggerGetFireCount(0, "COLORTEST_WHITE");
      for (int i = 0; i < 5; i++) Frame();
      if (k < 3) {
        EXPECT_EQ(1, VideoTestsRunning()) << k;
        EXPECT_EQ(0, TriggerGetFireCount(0, kSteps[k + 1])) << k;  // one press, one step
      }
    }
    if (fromDiag) {
      EXPECT_TRUE(Until([&] { return DiagProcRunning() && top() == VIDEO_TESTS_MENU; })) << top();
      EXPECT_EQ(0, gVideoTestReturnToDiag);
      MenuCloseAll();
      ASSERT_TRUE(Until([] { return !DiagProcRunning(); }));
      ProcKillByName("AtProc");
    } else {
      for (int i = 0; i < 10; i++) Frame();
      EXPECT_EQ(0, DiagProcRunning());
    }
  }
  *DiagGetServices() = DiagServices{};
  CloseMenus();
}

// The jackpot page from the keyboard: F2 opens the root, which shows the jackpot plaque beside
// its entry; "2" on the entry leaves the menus for the page; the up arrow (game input 379) moves
// the highlight down, F2 (382) picks and "1" (375) confirms; the page saves the mode and opens
// the root again.
TEST_F(GameRunTest, JackpotEntryOpensThePageWhosePickIsSavedAndTheMenuReturns) {
  ASSERT_NO_FATAL_FAILURE(OpenOperatorMenus());
  ASSERT_EQ(0, JackpotModeInit());
  Adj_SetInt("gameplay", "jackpotMode", 0);
  ASSERT_NE(0u, ProcStart("GameStartupProc", nullptr));
  ASSERT_TRUE(Until([] { return ProcIsRunning("AtProc") > 0; }));
  auto top = TopMenu;
  auto selected = SelectedEntry;
  ASSERT_TRUE(Hold(SDLK_F2, [&] { return DiagProcRunning() && top() == DIAG_MENU_MAIN; }));
  // The plaque beside the fifth entry (exit, adjustments, audits, resets, jackpot).
  Obj* plaque = ObjGetById(JackpotPageState()->plaque);
  ASSERT_NE(nullptr, plaque) << testenv::ReadGameLog();
  ObjVel* vel = reinterpret_cast<ObjVel*>(ObjFindChildVel(plaque));
  ASSERT_NE(nullptr, vel);
  EXPECT_FLOAT_EQ(700.0f, vel->position.x);
  EXPECT_FLOAT_EQ(-61.0f - 39.0f * 4, vel->position.y);
  for (int i = 1; i <= 4; i++) ASSERT_TRUE(Hold(SDLK_DOWN, [&] { return selected() == i; })) << i;
  ASSERT_TRUE(Hold(SDLK_2, [] { return JackpotModeProcRunning() != 0; })) << testenv::ReadGameLog();
  EXPECT_EQ(0, DiagProcRunning());
  EXPECT_EQ(nullptr, ObjGetById(JackpotPageState()->plaque));
  ASSERT_TRUE(Hold(SDLK_UP, [] { return JackpotPageState()->entry == 1; }));
  ASSERT_TRUE(Hold(SDLK_F2, [] { return TriggerGetFireCount(0, "JM_SEL_2") > 0; }));
  // The question stands for a second before an answer counts.
  ASSERT_TRUE(Until([] { return JackpotPageState()->waiting == JACKPOT_WAIT_CONFIRM; }));
  ASSERT_TRUE(Hold(SDLK_1, [] { return Adj_GetInt("gameplay", "jackpotMode") == 1; }));
  ASSERT_TRUE(Until([&] { return !JackpotModeProcRunning() && top() == DIAG_MENU_MAIN; }))
      << testenv::ReadGameLog();
  EXPECT_EQ(0, gJackpotModeFlag);
  CloseMenus();
  AdjDiagReset();
}

}  // namespace
