// The information and system test pages driven through the menu framework on the simulated
// board: the game-log viewer (pages, cut lines, the slider, bad and changing logs), every page
// under the information and tests menus opening and backing out, the switch, sound and watchdog
// tests, and the file test at start-up and on its page. The test writes the menu inputs as the
// input loop would and runs the menu process and the page items each frame.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <fstream>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/services.h"
#include "core/fileaccess.h"
#include "core/filetest.h"
#include "core/frameclock.h"
#include "core/hashtable.h"
#include "core/proc.h"
#include "io/cardreader.h"
#include "io/hidcard.h"
#include "io/input.h"
#include "io/inputids.h"
#include "io/iolib.h"
#include "objects/obj.h"
#include "objects/dispres.h"
#include "objects/objupdate.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "operator/filetest.h"
#include "operator/infopages.h"
#include "operator/pagetext.h"
#include "operator/systests.h"
#include "operator/telemetry.h"
#include "operator/tickets.h"
#include "operator/videotests.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "tests/operator/diag_pages.h"
#include "tests/operator/money_road.h"
#include "tests/support/card_sim.h"
#include "tests/support/card_tracks.h"
#include "tests/support/eventually.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "ui/translation.h"

namespace {

std::string LogPath() {
  char path[FILEACCESS_PATH_MAX];
  EXPECT_EQ(0, FileAccess_GetFolder("GAMELOG_FILE", path, sizeof path));
  return path;
}

void WriteLog(const std::string& text) { testenv::WriteFile(LogPath(), text); }

// n numbered lines "line 1" .. "line n".
std::string Lines(int n) {
  std::string s;
  for (int i = 1; i <= n; i++) s += "line " + std::to_string(i) + "\n";
  return s;
}

class SystemPages : public moneyroad::DiagPagesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetUpDiag());
    ASSERT_EQ(0, SystemInfoDiagInit());
    ASSERT_EQ(0, SystemTestsDiagInit());
    ASSERT_EQ(0, FileTestInit());
    ASSERT_EQ(0, Telemetry_Init());
    ASSERT_EQ(0, VideoTestsInit());
    GameLogViewerConfig(128, 16);
    ASSERT_NO_FATAL_FAILURE(StartGame());
  }
  void TearDown() override {
    GameLogViewerClose();
    TearDownDiag();
  }
  // One game frame: inputs pressed this frame, inputs held (heldMs advancing) and the menu
  // process with the page items.
  void Step(std::initializer_list<int> presses = {}, std::initializer_list<int> held = {}) {
    board->Advance(16);
    InputLoop();
    for (int input : held) {
      InputButton* b = InputGetButton(input);
      held_[input] += 16;
      b->heldMs = held_[input];
      b->pressed = held_[input] == 16;
    }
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
    for (int input : held) InputGetButton(input)->pressed = 0;
    io_output_update();
  }
  void Release(int input) {
    held_[input] = 0;
    InputButton* b = InputGetButton(input);
    *b = InputButton{};
    b->released = 1;
    Step();
  }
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
  static Obj* Screen() { return ObjGetById(MenuGetCurrent()->layoutObject); }
  // The text of key through the callback installed under name, format being its text.
  static std::wstring Text(const char* name, const char* key, const wchar_t* format) {
    TextParams p{};
    snprintf(p.key, sizeof p.key, "%s", key);
    snprintf(p.callbackName, sizeof p.callbackName, "%s", name);
    wcsncpy(p.text, format, TEXT_CHARS - 1);
    localizationApplyCallback(&p);
    return p.text;
  }
  testenv::FakeFrameClock frames_;
  std::map<int, uint32_t> held_;
};

// ---- Game-log viewer ----------------------------------------------------------------------------

TEST_F(SystemPages, ViewerOpensAtTheLastPageWithItsLinesInFileOrder) {
  const struct {
    int lines, lastPage;
    int firstShown;  // number of the first line shown
    int filled;      // buffers holding a line
  } kCases[] = {{40, 2, 33, 8}, {32, 1, 17, 16}, {16, 0, 1, 16}, {1, 0, 1, 1}, {0, 0, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lines);
    WriteLog(Lines(c.lines));
    ASSERT_EQ(0, GameLogViewerOpen());
    const GameLogViewerView v = GameLogViewerGetView();
    EXPECT_EQ(c.lastPage, v.lastPage);
    EXPECT_EQ(c.lastPage, v.page);
    for (int i = 0; i < 16; i++) {
      const std::string want =
          i < c.filled ? "line " + std::to_string(c.firstShown + i) + "\n" : std::string();
      EXPECT_EQ(want, GameLogViewerLine(i)) << i;
    }
    GameLogViewerClose();
  }
}

TEST_F(SystemPages, ViewerPagesStopAtTheEndsAndLongLinesAreCut) {
  WriteLog(Lines(20) + std::string(200, 'x') + "\n" + Lines(3));
  ASSERT_EQ(0, GameLogViewerOpen());
  EXPECT_EQ(1, GameLogViewerGetView().page);
  EXPECT_EQ(std::string(127, 'x'), GameLogViewerLine(4));  // line 21
  EXPECT_EQ("line 1\n", std::string(GameLogViewerLine(5)));
  EXPECT_EQ(0, GameLogViewerPageDown());
  EXPECT_EQ(1, GameLogViewerPageUp());
  EXPECT_EQ("line 1\n", std::string(GameLogViewerLine(0)));
  EXPECT_EQ(0, GameLogViewerPageUp());
  EXPECT_EQ(0, GameLogViewerGetView().page);
  char line[16];
  GameLogViewerReadLine(22, line, sizeof line);
  EXPECT_STREQ("line 2\n", line);
  GameLogViewerReadLine(99, line, sizeof line);
  EXPECT_STREQ("", line);
  // A missing log: -3 and nothing kept open.
  GameLogViewerClose();
  ASSERT_EQ(0, remove(LogPath().c_str()));
  EXPECT_EQ(-3, GameLogViewerOpen());
  EXPECT_EQ(0, GameLogViewerGetView().open);
}

TEST_F(SystemPages, ViewerConfigOfZeroOrLessSelectsTheDefaults) {
  const struct {
    int lineLen, pageLines, wantLen, wantLines;
  } kCases[] = {{0, 0, 128, 16}, {1, -3, 128, 16}, {2, 1, 2, 1}, {64, 8, 64, 8}};
  WriteLog(Lines(3));
  for (const auto& c : kCases) {
    ASSERT_EQ(0, GameLogViewerConfig(c.lineLen, c.pageLines));
    ASSERT_EQ(0, GameLogViewerOpen());  // no division by zero, no copy of -1 bytes
    EXPECT_EQ(c.wantLen, GameLogViewerGetView().lineLen);
    EXPECT_EQ(c.wantLines, GameLogViewerGetView().pageLines);
    EXPECT_LE(strlen(GameLogViewerLine(0)), static_cast<size_t>(c.wantLen - 1));
  }
}

TEST_F(SystemPages, ViewerLineTextTakesOnlyABufferIndexBelowThePageLines) {
  WriteLog(Lines(20));
  ASSERT_EQ(0, GameLogViewerOpen());
  const char* fn = "textCallback_DiagViewGameLogLine";
  EXPECT_EQ(L"line 17", Text(fn, "DiagViewGameLogLine00", L"%ls"));
  EXPECT_EQ(L"", Text(fn, "DiagViewGameLogLine15", L"%ls"));  // beyond the log: empty line
  for (const char* key : {"DiagViewGameLogLine16", "DiagViewGameLogLine99", "DiagViewGameLogLineX1",
                          "DiagViewGameLogLine-1", "7"}) {
    EXPECT_EQ(L"", Text(fn, key, L"%ls")) << key;
  }
  const char* header = "textCallback_DiagViewGameLogHeader";
  EXPECT_EQ(L"2/2", Text(header, "DiagViewGameLogHeader", L"%d/%d"));
}

TEST_F(SystemPages, ViewerSurvivesMalformedCutAndReplacedLogs) {
  // Lines the log may hold: every one reads as at most 127 bytes, none past the end.
  const std::string kMalformed[] = {std::string("nul\0inside\n", 11), "\xff\xfe\x80 invalid\n",
                                    std::string(1 << 20, 'y') + "\n", "cr\ronly\rline\r",
                                    "no newline at the end",          "\n\n\n"};
  for (const std::string& text : kMalformed) {
    WriteLog(Lines(17) + text);
    ASSERT_EQ(0, GameLogViewerOpen());
    for (int i = 0; i < 16; i++) EXPECT_LE(strlen(GameLogViewerLine(i)), 127u);
    GameLogViewerClose();
  }
  // Cut to nothing while open: the pages read empty.
  WriteLog(Lines(40));
  ASSERT_EQ(0, GameLogViewerOpen());
  WriteLog("");
  EXPECT_EQ(1, GameLogViewerPageUp());
  for (int i = 0; i < 16; i++) EXPECT_STREQ("", GameLogViewerLine(i));
  // Replaced by a shorter file: lines past its end read empty.
  ASSERT_EQ(0, remove(LogPath().c_str()));
  WriteLog("short\n");
  EXPECT_EQ(1, GameLogViewerPageUp());
  for (int i = 0; i < 16; i++) EXPECT_STREQ("", GameLogViewerLine(i));
  GameLogViewerClose();
  // A seeded run of mutated logs.
  testenv::Mutator m(61);
  const std::string base = Lines(50);
  for (int round = 0; round < 200; round++) {
    WriteLog(m(base));
    ASSERT_EQ(0, GameLogViewerOpen());
    GameLogViewerPageUp();
    for (int i = 0; i < 16; i++) EXPECT_LE(strlen(GameLogViewerLine(i)), 127u);
    GameLogViewerClose();
  }
}

TEST_F(SystemPages, ViewerPageShowsTheSliderForThePageAndMovesItWithThePage) {
  WriteLog(Lines(40));
  ASSERT_NO_FATAL_FAILURE(Open(VIEW_GAME_LOG_MENU));
  GameLogViewerView v = GameLogViewerGetView();
  ASSERT_TRUE(v.open);
  ASSERT_GT(v.trackLength, 0);
  const float bottom = v.trackTop - (v.trackLength - v.sliderLength);
  EXPECT_FLOAT_EQ(bottom, v.sliderY);  // opened at the last page: slider at the bottom
  GameLogViewerRequest(4);             // down on the last page: nothing moves
  EXPECT_EQ(2, GameLogViewerGetView().page);
  EXPECT_FLOAT_EQ(bottom, GameLogViewerGetView().sliderY);
  GameLogViewerRequest(1);
  v = GameLogViewerGetView();
  EXPECT_EQ(1, v.page);
  EXPECT_FLOAT_EQ(v.trackTop - (v.trackLength - v.sliderLength) / 2, v.sliderY);
  GameLogViewerRequest(3);  // up by 100 pages stops at the first
  EXPECT_EQ(0, GameLogViewerGetView().page);
  EXPECT_FLOAT_EQ(v.trackTop, GameLogViewerGetView().sliderY);
  Step({MENU_INPUT_BACK});
  Step();
  EXPECT_EQ(DIAG_MENU_MAIN, Top());
  EXPECT_EQ(0, GameLogViewerGetView().open);  // leaving closes the log
}

// ---- Every page opens and backs out -----------------------------------------------------------------

TEST_F(SystemPages, EveryInformationAndTestPageOpensAndBacksOut) {
  EXPECT_TRUE(MenuIsChildOf("DiagMenuTelemetry", INFORMATION_MENU));
  EXPECT_TRUE(MenuIsChildOf("DiagMenuSwTelem", INFORMATION_MENU));
  std::vector<std::string> pages;
  for (const char* parent : {INFORMATION_MENU, TESTS_MENU, INPUT_TESTS_MENU}) {
    MenuDef* menu = MenuFind(parent);
    ASSERT_NE(nullptr, menu) << parent;
    pages.push_back(parent);
    for (ListNode* n = menu->children.head; n; n = n->next) {
      const MenuDef* child = static_cast<const MenuDef*>(n->data);
      if (strcmp(child->name, DIAG_MENU_BACK) != 0) pages.push_back(child->name);
    }
  }
  for (const char* want : {"DiagMenuSysInfo", VIEW_GAME_LOG_MENU, SWITCH_TEST_MENU, SOUND_TEST_MENU,
                           WATCHDOG_TEST_MENU, FILETEST_MENU, INPUT_TESTS_MENU}) {
    EXPECT_NE(pages.end(), std::find(pages.begin(), pages.end(), want)) << want;
  }
  // No card reader in this game: no card test page.
  EXPECT_EQ(nullptr, MenuFind(CARD_TEST_MENU));
  WriteLog(Lines(5));
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    ASSERT_NO_FATAL_FAILURE(Open(page.c_str()));
    // The switch test has no back button: five test presses close it.
    if (page == SWITCH_TEST_MENU) {
      for (int i = 0; i < 5; i++) Step({INPUT_TEST});
    } else {
      Step({MENU_INPUT_BACK});
    }
    Step();
    EXPECT_EQ(DIAG_MENU_MAIN, Top());
  }
}

// ---- Switch, sound and watchdog tests -------------------------------------------------------------

TEST_F(SystemPages, SwitchTableLookups) {
  EXPECT_STREQ("SwitchTestGun0Trigger7", SwitchTestKeyOfInput(341));
  EXPECT_STREQ("SwitchTestNumpad0", SwitchTestKeyOfInput(398));
  EXPECT_EQ(nullptr, SwitchTestKeyOfInput(342));
  EXPECT_EQ(417, SwitchTestInputOfKey("SwitchTestExtSwitch5"));
  EXPECT_EQ(-1, SwitchTestInputOfKey("SwitchTestNope"));
  int input = 0;
  ASSERT_TRUE(SwitchTestRow(60, &input, nullptr));
  EXPECT_EQ(417, input);
  EXPECT_FALSE(SwitchTestRow(61, nullptr, nullptr));
}

TEST_F(SystemPages, SwitchTestClosesAfterFiveTestPressesInARow) {
  ASSERT_NO_FATAL_FAILURE(Open(SWITCH_TEST_MENU));
  for (int i = 0; i < 4; i++) Step({INPUT_TEST});
  EXPECT_EQ(4, SystemTestsGetState().exitPresses);
  Step({383});  // a coin press starts the count again
  EXPECT_EQ(0, SystemTestsGetState().exitPresses);
  for (int i = 0; i < 4; i++) Step({INPUT_TEST});
  EXPECT_EQ(SWITCH_TEST_MENU, Top());
  Step({INPUT_TEST});
  Step();
  EXPECT_EQ(DIAG_MENU_MAIN, Top());
}

// The test button selects: the press that opens the page is not the first of the five.
TEST_F(SystemPages, SwitchTestOpenedWithTheTestButtonStillAsksForFivePresses) {
  ASSERT_NO_FATAL_FAILURE(Open(INPUT_TESTS_MENU));
  MenuDef* inputs = MenuFind(INPUT_TESTS_MENU);
  int index = 0;
  for (ListNode* n = inputs->children.head; n; n = n->next, index++) {
    if (strcmp(static_cast<MenuDef*>(n->data)->name, SWITCH_TEST_MENU) == 0) break;
  }
  MenuGetCurrent()->selected = index;
  // The frame as the game runs it: the select button's item sees the press, then the menu
  // process opens the page and runs its update, the press still on.
  board->Advance(16);
  InputLoop();
  for (int input : {+INPUT_TEST, +MENU_INPUT_SELECT}) InputGetButton(input)->pressed = 1;
  frames_.Frame(16, 16);
  ObjUpdateAll(0);
  ProcRunAll();
  ASSERT_EQ(SWITCH_TEST_MENU, Top());
  EXPECT_EQ(0, SystemTestsGetState().exitPresses);
  for (int i = 0; i < 4; i++) Step({INPUT_TEST});
  EXPECT_EQ(SWITCH_TEST_MENU, Top());
  Step({INPUT_TEST});
  Step();
  EXPECT_EQ(INPUT_TESTS_MENU, Top());
}

TEST_F(SystemPages, SwitchTestClosesWhenStartIsHeldFiveSeconds) {
  ASSERT_NO_FATAL_FAILURE(Open(SWITCH_TEST_MENU));
  // Held for 4900 ms, released: the page stays and the next hold starts from 5 s again.
  for (int ms = 0; ms < 4900; ms += 16) Step({}, {INPUT_START0});
  Release(INPUT_START0);
  EXPECT_EQ(SWITCH_TEST_MENU, Top());
  for (int ms = 0; ms < 4900; ms += 16) Step({}, {INPUT_START0});
  EXPECT_EQ(SWITCH_TEST_MENU, Top());
  for (int ms = 0; ms < 200 && Top() == SWITCH_TEST_MENU; ms += 16) Step({}, {INPUT_START0});
  EXPECT_EQ(DIAG_MENU_MAIN, Top());
}

TEST_F(SystemPages, SwitchRowNameTurnsGreenOnceReleased) {
  ASSERT_NO_FATAL_FAILURE(Open(SWITCH_TEST_MENU));
  Obj* name = czqgui_FindSubItemObject(Screen(), "SwitchTestGun0Trigger7_INST", "name");
  Obj* value = czqgui_FindSubItemObject(Screen(), "SwitchTestGun0Trigger7_INST", "value");
  ASSERT_NE(nullptr, name);
  ASSERT_NE(nullptr, value);
  auto colour = [](Obj* o) {
    const float* c = reinterpret_cast<ObjDispRes*>(o)->colour;
    return std::vector<float>{c[0], c[1], c[2]};
  };
  const std::vector<float> green{0, 1, 0}, white{1, 1, 1};
  Step();
  EXPECT_NE(green, colour(name));
  Step({}, {341});
  EXPECT_EQ(green, colour(value));  // held: the value shows active in green
  EXPECT_NE(green, colour(name));
  Release(341);
  EXPECT_EQ(green, colour(name));  // seen: stays green
  EXPECT_EQ(white, colour(value));
  Step();
  EXPECT_EQ(green, colour(name));
}

TEST_F(SystemPages, SoundTestStepsBothWaysAndWraps) {
  ASSERT_NO_FATAL_FAILURE(Open(SOUND_TEST_MENU));
  EXPECT_EQ(0, SystemTestsGetState().soundState);
  SoundTestPrevious();
  EXPECT_EQ(5, SystemTestsGetState().soundState);
  SoundTestNext();
  EXPECT_EQ(0, SystemTestsGetState().soundState);
  // The buttons read the menu's up and down (387, 388), not the volume switches' own inputs.
  Step({INPUT_VOLUME_UP, INPUT_VOLUME_DOWN});
  EXPECT_EQ(0, SystemTestsGetState().soundState);
  Step({INPUT_NAV_UP});
  EXPECT_EQ(1, SystemTestsGetState().soundState);
  Step({INPUT_NAV_DOWN});
  Step({INPUT_NAV_DOWN});
  EXPECT_EQ(5, SystemTestsGetState().soundState);
}

class WatchdogPages : public SystemPages {
 protected:
  void SetUp() override {
    extraDevices = IO_DEV_WATCHDOG;
    SystemPages::SetUp();
  }
};

TEST_F(WatchdogPages, WatchdogTestStopsFeedingAndLeavingRestoresIt) {
  ASSERT_TRUE(io_device_mask_test(IO_DEV_WATCHDOG));
  ASSERT_NO_FATAL_FAILURE(Open(WATCHDOG_TEST_MENU));
  for (int i = 0; i < 5; i++) Step();
  EXPECT_EQ(3, board->WatchdogTimeout());
  EXPECT_FALSE(io_device_mask_test(IO_DEV_WATCHDOG));
  EXPECT_GT(SystemTestsGetState().watchdogDeadline, 0);
  const char* text = "textCallback_DiagWatchdogTestMessage";
  const std::wstring left = Text(text, "DiagWatchdogTestMessage", L"%d:%02d");
  EXPECT_TRUE(left == L"0:15" || left == L"0:14") << left.c_str();
  // Back within the 3 s: feeding again, no reset.
  Step({MENU_INPUT_BACK});
  for (int i = 0; i < 5; i++) Step();
  EXPECT_EQ(DIAG_MENU_MAIN, Top());
  EXPECT_TRUE(io_device_mask_test(IO_DEV_WATCHDOG));
  EXPECT_EQ(0, SystemTestsGetState().watchdogDeadline);
  for (int i = 0; i < 300; i++) Step();  // about 5 s of board time
  EXPECT_FALSE(board->WatchdogFired());
}

// ---- Card test -------------------------------------------------------------------------------------

// A game with a card reader: the front end enabled (no terminal port, so the swipe readers) and
// the "Xico 7104USB" on the simulated bus.
class CardPages : public SystemPages {
 protected:
  void SetUp() override {
    CardReaderResetState();
    CardReaderEnable(
        this, [](const char*, int, int) { return 0; }, nullptr, nullptr);
    SystemPages::SetUp();
    CardSetOwnMarker(nullptr);
    xico_ = std::make_unique<iotest::XicoReaderSim>();
    ASSERT_EQ(0, HidCardInit());
    ASSERT_EQ(0, HidCardConnect());
  }
  void TearDown() override {
    HidCardExit();
    xico_.reset();
    CardReaderResetState();
    SystemPages::TearDown();
  }
  // A good swipe on the reader, polled as the game's frame does (bounded).
  void Swipe() {
    const std::string number = iotest::WithLuhn("411111111111111");
    xico_->Swipe("B" + number + "^DOE/JOHN^4912101", number + "=4912101");
    ASSERT_TRUE(iotest::Eventually([&] { return xico_->Waiting() == 0; }));
    const int before = CardTestGet()->totalSwipes;
    iotest::Eventually([&] {
      HidCardPoll();
      return CardTestGet()->totalSwipes != before || HidCardGetCallback() == nullptr;
    });
    HidCardPoll();
  }
  std::unique_ptr<iotest::XicoReaderSim> xico_;
};

TEST_F(CardPages, EnteringResetsTheTestAndArmsItLeavingCancelsIt) {
  ASSERT_TRUE(MenuIsChildOf(CARD_TEST_MENU, INPUT_TESTS_MENU));
  CardTestCallback(HID_CARD_BAD_READ, nullptr);  // a swipe counted before the page
  ASSERT_EQ(1, CardTestGet()->totalSwipes);
  ASSERT_NO_FATAL_FAILURE(Open(CARD_TEST_MENU));
  EXPECT_EQ(0, CardTestGet()->totalSwipes);
  EXPECT_EQ(CardTestCallback, HidCardGetCallback());

  ASSERT_NO_FATAL_FAILURE(Swipe());
  EXPECT_EQ(1, CardTestGet()->successSwipes);
  // The page's texts come through the card layer's callback.
  const char* info = "textCallback_DiagCardTestInfo";
  EXPECT_EQ(L"1", Text(info, "CardTest_TotalSwipes_VALUE", L"?"));
  EXPECT_EQ(L"0", Text(info, "CardTest_FailSwipes_VALUE", L"?"));

  Step({MENU_INPUT_BACK});
  Step();
  EXPECT_EQ(DIAG_MENU_MAIN, Top());
  EXPECT_EQ(nullptr, HidCardGetCallback());
  ASSERT_NO_FATAL_FAILURE(Swipe());  // no longer counted
  EXPECT_EQ(1, CardTestGet()->totalSwipes);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("CardSetCallback failed"));
}

// ---- The service button on the pages ---------------------------------------------------------------

// The service button is also "back" (the game's own mappings): backing out of pages with it books
// no service credit, while a coin dropped meanwhile is booked.
TEST_F(SystemPages, ServiceButtonBacksOutBookingNothingWhileCoinsAreBooked) {
  int count = 0;
  const AppInputMapping* mappings = AppInputMappings(&count);
  for (int i = 0; i < count; i++) {
    if (mappings[i].source == IO_IN_SERVICE) InputMapAdd(mappings[i].source, mappings[i].target);
  }
  auto box = [] { return static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox")); };
  ASSERT_NE(nullptr, box());
  // A frame of the game: the pages, then the money collection.
  auto frame = [&] {
    Step();
    CashBox_CollectMoneyIn();
  };
  ASSERT_NO_FATAL_FAILURE(Open(INFORMATION_MENU));
  Step({MENU_INPUT_BACK});
  Step();
  const CashBoxAudits before = *box();
  const char* const pages[] = {INFORMATION_MENU, TESTS_MENU, SOUND_TEST_MENU, WATCHDOG_TEST_MENU,
                               FILETEST_MENU};
  for (int i = 0; i < 10; i++) {
    const char* page = pages[i % 5];
    SCOPED_TRACE(page);
    ASSERT_NO_FATAL_FAILURE(Open(page));
    board->Press(4);  // the service button's channel
    for (int f = 0; f < 10 && Top() != DIAG_MENU_MAIN; f++) frame();
    board->Release(4);
    frame();
    frame();
    ASSERT_EQ(DIAG_MENU_MAIN, Top());
  }
  EXPECT_EQ(0, memcmp(&before, box(), sizeof before));
  EXPECT_EQ(before.sources[CASHBOX_SOURCE_SERVICE].in, box()->sources[CASHBOX_SOURCE_SERVICE].in);

  ASSERT_NO_FATAL_FAILURE(Open(SOUND_TEST_MENU));
  board->InsertCoin(0);
  for (int f = 0; f < 10 && box()->sources[0].in == before.sources[0].in; f++) frame();
  EXPECT_EQ(before.sources[0].in + Adj_GetInt("coin", "coin0Value"), box()->sources[0].in);
  EXPECT_EQ(SOUND_TEST_MENU, Top());
}

// ---- File test ------------------------------------------------------------------------------------

std::vector<std::string> gShown;  // the boot screen's texts

class FileTestPages : public SystemPages {
 protected:
  void SetUp() override {
    SystemPages::SetUp();
    static const uint8_t kKey[32] = {1}, kIv[16] = {2}, kA[512] = {3}, kB[256] = {4};
    FileAccess_SetFileTestKeys(kKey, kIv, kA, kB);
    HashTableClear(FileAccess_GetManifestTable());
    FileTestGetServices()->showStep = [](const char* text) { gShown.push_back(text); };
    FileTestGetServices()->waitForOperator = [] { gShown.push_back("(waited)"); };
    gShown.clear();
  }
  void TearDown() override {
    *FileTestGetServices() = FileTestServices{};
    HashTableClear(FileAccess_GetManifestTable());
    FileAccess_SetFileTestKeys(nullptr, nullptr, nullptr, nullptr);
    SystemPages::TearDown();
  }
  // A file under the install folder, listed with its digest (or a wrong one when bad).
  std::string AddFile(const std::string& name, bool good) {
    const std::string path = roots.install() + "/" + name;
    testenv::WriteFile(path, "content of " + name);
    uint8_t digest[FILETEST_DIGEST_SIZE];
    const std::string content = "content of " + name;
    EXPECT_EQ(0, FileAccess_FileTestDigest(path.c_str(), content.data(),
                                           static_cast<int>(content.size()), digest));
    if (!good) digest[0] ^= 0xFF;
    FileTestEntry e{};
    e.size = static_cast<int32_t>(content.size());
    memcpy(e.digest, digest, sizeof digest);
    EXPECT_EQ(0, HashTableInsert(FileAccess_GetManifestTable(), path.c_str(), &e, sizeof e));
    return path;
  }
  std::string Marker() {
    char path[FILEACCESS_PATH_MAX];
    EXPECT_EQ(0, FileAccess_GetFolder("FILETEST_AUD", path, sizeof path));
    return path;
  }
};

TEST_F(FileTestPages, StartupWritesTheMarkerAfterAFullPassAndThenSkipsTheLargeFiles) {
  HashTableCreate(FileAccess_GetManifestTable(), 64, nullptr, nullptr);
  const std::string scene = AddFile("data/a.t5", true);
  AddFile("data/b.t6", true);
  AddFile("data/c.glcgz", true);
  AddFile("data/d.txt", true);
  char text[128];
  EXPECT_EQ(0, FileTestStartup(text, sizeof text));
  EXPECT_EQ("1", testenv::ReadFile(Marker()));
  // Quick mode: the large files are not opened (a broken one still counts as passed).
  testenv::WriteFile(scene, "broken");
  EXPECT_EQ(0, FileTestStartup(text, sizeof text));
  // Full mode again without the marker: the broken file fails and no marker is written.
  ASSERT_EQ(0, remove(Marker().c_str()));
  EXPECT_EQ(1, FileTestStartup(text, sizeof text));
  EXPECT_STREQ(("FileTest Failure: '" + scene + "'\n").c_str(), text);
  EXPECT_NE(0, access(Marker().c_str(), F_OK));
}

TEST_F(FileTestPages, StartupWithoutManifestEntriesWritesNoMarker) {
  char text[128];
  EXPECT_EQ(0, FileTestStartup(text, sizeof text));
  EXPECT_NE(0, access(Marker().c_str(), F_OK));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("nothing was tested"));
}

TEST_F(FileTestPages, StartupStopsAfterFiftyOneFailures) {
  HashTableCreate(FileAccess_GetManifestTable(), 128, nullptr, nullptr);
  for (int i = 0; i < 60; i++) AddFile("data/f" + std::to_string(100 + i) + ".txt", false);
  char text[128];
  EXPECT_EQ(51, FileTestStartup(text, sizeof text));
  const std::string log = testenv::ReadGameLog();
  size_t count = 0;
  for (size_t at = log.find("FileTest Failure: '"); at != std::string::npos;
       at = log.find("FileTest Failure: '", at + 1)) {
    count++;
  }
  EXPECT_EQ(51u, count);
  EXPECT_NE(std::string::npos, log.find("FileTest Too Many Errors, Aborting!\n"));
  ASSERT_FALSE(gShown.empty());
  EXPECT_EQ("(waited)", gShown.back());  // the failure screen waits for the operator
}

// A termination request while the failure screen waits for the operator (or while files are
// tested) ends the start-up test, so the program stops in order instead of waiting for a press.
TEST_F(FileTestPages, ATerminationRequestEndsTheWaitForTheOperator) {
  HashTableCreate(FileAccess_GetManifestTable(), 64, nullptr, nullptr);
  AddFile("data/a.txt", false);
  AddFile("data/b.txt", true);
  FileTestGetServices()->waitForOperator = nullptr;  // the real wait
  // The request comes once the failure screen is up.
  FileTestGetServices()->stopRequested = [] {
    return !gShown.empty() && gShown.back().find("Test Failed!") != std::string::npos ? 15 : 0;
  };
  char text[128];
  EXPECT_EQ(1, FileTestStartup(text, sizeof text));
  // A request during the test ends it at the next file.
  FileTestGetServices()->stopRequested = [] { return 15; };
  gShown.clear();
  EXPECT_EQ(1, FileTestStartup(text, sizeof text));
  ASSERT_EQ(1u, gShown.size());
  EXPECT_NE(std::string::npos, gShown[0].find("Testing: "));
}

TEST_F(FileTestPages, PageCountsFailuresAndStoresTheLastOne) {
  // The failure record's time is the program's wall clock (a date far from the real one).
  const int32_t wall = 1234567890;
  clock.SetWallUs(int64_t{wall} * 1000000);
  HashTableCreate(FileAccess_GetManifestTable(), 64, nullptr, nullptr);
  std::vector<std::string> bad;
  for (int i = 0; i < 5; i++) {
    const std::string p = AddFile("data/g" + std::to_string(i) + ".txt", i >= 2);
    if (i < 2) bad.push_back(p);
  }
  bad.push_back(AddFile("data/h.txt", false));
  ASSERT_NO_FATAL_FAILURE(Open(FILETEST_MENU));
  for (int i = 0; i < 10; i++) Step();
  const FileTestCounts c = FileTestGetCounts();
  EXPECT_EQ(6, c.total);
  EXPECT_EQ(6, c.tested);
  EXPECT_EQ(3, c.failed);
  EXPECT_EQ(3, c.passed);
  const char* text = "FileTest_TextCallback";
  EXPECT_EQ(L"", Text(text, "FileTest_Failed4", L"%s"));
  EXPECT_EQ(L"3", Text(text, "FileTest_Failures", L"%ls"));
  EXPECT_NE(L"", Text(text, "FileTest_Failed3", L"%s"));
  const char* finalText = "FileTest_FinalStatus_TextCallback";
  wchar_t failure[128];
  PageText("DiagMenuFileTest_FinishFailure", failure, 128);
  EXPECT_EQ(failure, Text(finalText, "FileTest_FinalStatus", L""));
  const FileTestFailAudit* r = static_cast<const FileTestFailAudit*>(Aud_GetRecord("stat_f"));
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(8, r->code);
  EXPECT_GE(r->time, wall);
  EXPECT_LE(r->time, wall + 1);  // ten frames of 16 ms
  const std::string last = FileTestFailedName(2);
  EXPECT_EQ("File error: " + last, std::string(r->text).substr(0, 12 + last.size()));
  Step({MENU_INPUT_BACK});
  Step();
  EXPECT_EQ(0, ProcIsRunning(FILETEST_PROC));
}

}  // namespace
