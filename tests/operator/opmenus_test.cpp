// The operator menus driven through the menu framework inside a process: diagnostic mode, the
// adjustment editor, the resets, the audit pages and telemetry, on the project's data set. The
// test writes the menu inputs (387 up, 388 down, 389 select) as the input loop would and steps
// a fake frame clock.
#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/proc.h"
#include "core/savequeue.h"
#include "stores/sys.h"
#include "io/input.h"
#include "stores/iohealth.h"
#include "io/inputinit.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "operator/adjdiag.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/auddiag.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/diag.h"
#include "operator/gameaudit.h"
#include "operator/infopages.h"
#include "operator/redemption.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "ui/localization.h"
#include "ui/czqguistore.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/translation.h"

namespace {

int gEnterHooks = 0;
int gExitCode = -1;
int EnterHook() { return ++gEnterHooks, 0; }
int ExitHook(int code) { return gExitCode = code, 0; }
void Idle(void*) {
  for (;;) ProcSleepFrames(1);
}

class OperatorMenusTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    opdata::OpenDataSet(roots_);
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    Adj_LoadLookupTables();
    ProcInit();
    ProcGetServices()->typeSize = testenv::TestTypeSize;
    MenuShutdown();
    ASSERT_EQ(0, MenuInit());
    for (const char* name : {"MenuSelect", "MenuCancel", "MenuScrollUp", "MenuScrollDown",
                             "Ambience", "SFX_CoinDrop_01"}) {
      const std::string path = roots_.data(std::string("snd/perm/sounds/") + name + ".wav");
      ASSERT_TRUE(testenv::WriteToneWav(path, 5000, 8000, 1));
    }
    SoundSetConfig(2, 8, 44100, 1024, 0x8010);
    ASSERT_EQ(1, SoundInit());
    ASSERT_EQ(1, SoundLoadBank("perm", 1));
    memset(&InputGetContext()->state, 0, sizeof(InputState));
    DiagReset();
    AdjDiagReset();
    ASSERT_EQ(0, localizationInit(0));
    ASSERT_EQ(0, SystemInfoCreate());
    ASSERT_EQ(0, DiagInit());
    DiagAddEnterHook(EnterHook);
    DiagAddExitHook(ExitHook);
    gEnterHooks = 0;
    gExitCode = -1;
  }
  void TearDown() override {
    Telemetry_Clear();
    *TelemetryGetServices() = TelemetryServices{};
    *FileAccess_GetServices() = FileAccessServices{};
    ProcKillByType(0, 0);  // processes a test left running give back their records
    MenuShutdown();
    ProcInit();
    *ProcGetServices() = ProcServices{};
    SoundShutdown();
    SystemInfoShutdown();
    localizationReset();
    DiagReset();
    AdjDiagReset();
    opdata::CloseDataSet();
    objfix::ObjectsTest::TearDown();
  }
  void Frame(int ms = 16) {
    clock_.Frame(ms, ms);
    ProcRunAll();
  }
  static void Press(int input) {
    InputButton* b = InputGetButton(input);
    b->pressed = 1;
    b->heldMs = 1;
  }
  static void Release(int input) { *InputGetButton(input) = InputButton{}; }
  static const char* Top() {
    MenuStackEntry* e = MenuGetCurrent();
    return e && e->menu ? e->menu->name : "";
  }
  static int Playing(const char* name) { return SoundCountByName(name); }
  // The data set's texts of a language, read from the folder the file services name.
  static void LoadTexts(const char* language) {
    *FileAccess_GetServices() = FileAccessServices{
        localizationGetLanguageName, localizationGetLocaleCode, localizationGetLocaleLanguage};
    ASSERT_EQ(0, localizationInitLanguages());
    ASSERT_EQ(0, localizationLoadLanguage(language));
  }
  static void AddProc(const char* name, uint32_t flags) {
    ProcDef def{};
    snprintf(def.name, sizeof def.name, "%s", name);
    def.run = Idle;
    def.priority = 1;
    def.flags = flags;
    ASSERT_EQ(0, ProcAddDef(&def));
  }
  testenv::DataRoots roots_;
  testenv::FakeFrameClock clock_;
};

// ---- Diagnostic mode ---------------------------------------------------------------------------

TEST_F(OperatorMenusTest, EnteringStopsTheGameAndLeavingHandsTheExitCodeOnce) {
  AddProc("GameProc", 0);
  AddProc("KeeperProc", DIAG_PROC_SPARED);
  ASSERT_NE(0u, ProcStart("GameProc", nullptr));
  ASSERT_NE(0u, ProcStart("KeeperProc", nullptr));
  ASSERT_GE(SoundPlay("Ambience", -1, 100.0f, -1, 256, 0), 0);
  Frame();
  ASSERT_EQ(1, Playing("Ambience"));

  ASSERT_NE(0, DiagStart(""));
  Frame();
  EXPECT_EQ(1, DiagProcRunning());
  EXPECT_EQ(0, ProcIsRunning("GameProc"));
  EXPECT_EQ(1, ProcIsRunning("KeeperProc"));
  EXPECT_EQ(0, Playing("Ambience"));
  EXPECT_EQ(1, gEnterHooks);
  EXPECT_STREQ(DIAG_MENU_MAIN, Top());

  // Leaving the root with a code hands it to the exit hooks; the code reads 0 afterwards.
  DiagSetExitCode(2);
  MenuSignalCancel();
  Frame();
  Frame();
  EXPECT_EQ(0, DiagProcRunning());
  EXPECT_EQ(2, gExitCode);
  EXPECT_EQ(0, DiagGetExitCode());
  // And without a code: 0.
  ASSERT_NE(0, DiagStart(""));
  Frame();
  MenuSignalCancel();
  Frame();
  Frame();
  EXPECT_EQ(0, gExitCode);
}

TEST_F(OperatorMenusTest, StartWithAPageOpensItOverTheRootAndBackingOutReturnsThere) {
  ASSERT_EQ(0, AudDiagInit());
  ASSERT_EQ(0, ResetsDiagInit());
  ASSERT_EQ(0, AdjDiagInit());
  ASSERT_NE(0, DiagStart("DiagMenuResets"));
  Frame();
  ASSERT_EQ(1, MenuGetDepth());  // the page over the root
  EXPECT_STREQ("DiagMenuResets", Top());
  MenuSignalCancel();
  Frame();
  EXPECT_STREQ(DIAG_MENU_MAIN, Top());
  // The root lists exit, adjustments, audits, resets in sort order; "down" walks it.
  MenuDef* root = MenuFind(DIAG_MENU_MAIN);
  std::vector<std::string> names;
  for (ListNode* n = root->children.head; n; n = n->next) {
    names.push_back(static_cast<MenuDef*>(n->data)->name);
  }
  EXPECT_EQ(
      (std::vector<std::string>{DIAG_MENU_EXIT, "DiagMenuAdj", "DiagMenuAudits", "DiagMenuResets"}),
      names);
  // Every page has the back entry first.
  EXPECT_STREQ(DIAG_MENU_BACK,
               static_cast<MenuDef*>(MenuFind("DiagMenuAudits")->children.head->data)->name);
}

// Every page the operator lists reach, in both languages: each row has its label, each page
// opens onto layouts the data set holds, and every operator text renders through its callback
// without a conversion left over.
TEST_F(OperatorMenusTest, EveryPageOfTheDataSetOpensWithLabelledRowsAndFilledTexts) {
  ASSERT_EQ(0, AdjDiagInit());
  ASSERT_EQ(0, AudDiagInit());
  ASSERT_EQ(0, ResetsDiagInit());
  ASSERT_EQ(0, GameAudDiagInit());
  ASSERT_EQ(0, RdmAudDiagInit(1));
  ASSERT_EQ(0, RdmAudDiagInit(2));  // the page of two dispensers beside the one of one
  std::vector<std::string> pages;
  std::vector<MenuDef*> todo{MenuFind(DIAG_MENU_MAIN)};
  while (!todo.empty()) {
    MenuDef* menu = todo.back();
    todo.pop_back();
    for (ListNode* n = menu->children.head; n; n = n->next) {
      MenuDef* child = static_cast<MenuDef*>(n->data);
      const std::string name = child->name;
      if (name == DIAG_MENU_BACK || name == DIAG_MENU_EXIT) continue;
      pages.push_back(name);
      todo.push_back(child);
    }
  }
  ASSERT_GT(pages.size(), 20u);
  // The texts are read from the language folder the file services name.
  *FileAccess_GetServices() = FileAccessServices{
      localizationGetLanguageName, localizationGetLocaleCode, localizationGetLocaleLanguage};
  struct Restore {
    ~Restore() { *FileAccess_GetServices() = FileAccessServices{}; }
  } restore;
  ASSERT_EQ(0, localizationInitLanguages());
  // A conversion the callback did not fill ("%d", "%ls", "%.1f"); "%" alone is a percent sign.
  const std::wregex leftOver(L"%[-+ #0-9.]*[hlL]*[diouxXeEfFgGaAcsSn]");
  for (const char* language : {"english", "spanish"}) {
    SCOPED_TRACE(language);
    ASSERT_EQ(0, localizationLoadLanguage(language));
    for (const std::string& page : pages) {
      wchar_t label[128];
      localizationGetString((page + "_NAME").c_str(), label, 128);
      EXPECT_TRUE(localizationHasText((page + "_NAME").c_str()) && label[0]) << page;
    }
    const char** keys = nullptr;
    const int count = localizationListKeys(&keys, 0);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; i++) {
      TextParams record{};
      localizationGetText(keys[i], &record);
      // Page names and help lines stand centred like the menu's other rows.
      const size_t length = strlen(keys[i]);
      if (strncmp(keys[i], "DiagMenu", 8) == 0 && length > 5 &&
          (strcmp(keys[i] + length - 5, "_NAME") == 0 ||
           strcmp(keys[i] + length - 5, "_HELP") == 0)) {
        EXPECT_EQ('C', toupper(record.hAlign)) << keys[i];
      }
      if (strncmp(keys[i], "DiagMenu", 8) != 0 || !wcschr(record.text, L'%')) continue;
      wchar_t out[256];
      localizationGetString(keys[i], out, 256);
      EXPECT_FALSE(std::regex_search(std::wstring(out), leftOver)) << keys[i];
    }
    free(keys);
  }
  ASSERT_EQ(0, localizationLoadLanguage("english"));
  ASSERT_GE(czqgui_Init(), 0);  // the data set's layouts
  struct Gui {
    ~Gui() { czqgui_Shutdown(); }
  } gui;
  ASSERT_NE(0, DiagStart(""));
  for (int i = 0; i < 2; i++) Frame();
  for (const std::string& page : pages) {
    ASSERT_EQ(0, MenuPush(MenuFind(page.c_str()))) << page;
    for (int i = 0; i < 2; i++) Frame();
    MenuStackEntry* top = MenuGetCurrent();
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(page, top->menu->name);
    // The list pages' up and down buttons name what they do.
    MenuType* type = MenuGetMenuType(top->menu);
    ASSERT_NE(nullptr, type) << page;
    // An editor shows its value and the value it started from, whatever their kind.
    if (type->build == AdjEditBuild) {
      for (const char* key : {"DiagAdjCurrentValue", "DiagAdjPreviousValue"}) {
        wchar_t out[256];
        localizationGetString(key, out, 256);
        EXPECT_FALSE(std::regex_search(std::wstring(out), leftOver)) << page << " " << key;
      }
    }
    if (type->buttons[0] == MenuNavUp) {
      EXPECT_STREQ("DiagMenuBttnUp", top->menu->buttons[0].label) << page;
    }
    if (type->buttons[1] == MenuNavDown) {
      EXPECT_STREQ("DiagMenuBttnDown", top->menu->buttons[1].label) << page;
    }
    MenuPop();
    Frame();
  }
  const std::string log = testenv::ReadGameLog();
  EXPECT_EQ(std::string::npos, log.find("Cannot find czqgui layout")) << log;
  EXPECT_EQ(std::string::npos, log.find("does not fit the values")) << log;
}

// ---- Adjustment pages and the editor -----------------------------------------------------------

TEST_F(OperatorMenusTest, HeldButtonAcceleration) {
  const struct {
    uint32_t held, last;
    int kind, repeats;
  } kCases[] = {
      {1, 0, 1, 0},       {500, 0, 1, 0},     {501, 0, 1, 1},     {660, 501, 1, 0},
      {662, 501, 1, 1},   {1600, 1520, 1, 0}, {1601, 1520, 1, 1}, {3100, 3068, 1, 0},
      {3101, 3068, 1, 1}, {4500, 4400, 1, 1}, {4501, 0, 2, 1},    {7000, 0, 2, 1},
      {7001, 0, 3, 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.kind, AdjHoldKind(c.held)) << c.held;
    EXPECT_EQ(c.repeats, AdjHoldRepeats(c.held, c.last)) << c.held << " after " << c.last;
  }
}

TEST_F(OperatorMenusTest, EditorHoldIsTimedFromThePressNotItsSlowFrame) {
  ASSERT_EQ(0, AdjEditOpen("coin", "coin0Value"));
  AdjEditState* s = AdjEditGetState();
  InputButton* up = InputGetButton(MENU_INPUT_UP);
  // The press arrives at the end of a 300 ms frame (its heldMs 301), then frames of 250 ms: held
  // 0, 250, 500 and 750 ms since the press. Only the press and the hold past 500 ms step.
  std::vector<uint32_t> steps;
  for (uint32_t heldMs : {301u, 551u, 801u, 1051u}) {
    up->pressed = heldMs == 301u ? 1 : 0;
    up->heldMs = heldMs;
    s->request = ADJ_REQ_NONE;
    AdjEditIncrease(nullptr);
    if (s->request != ADJ_REQ_NONE) steps.push_back(heldMs);
  }
  Release(MENU_INPUT_UP);
  EXPECT_EQ((std::vector<uint32_t>{301, 1051}), steps);
}

TEST_F(OperatorMenusTest, EditorStepsStopAtTheLimitsWithoutASound) {
  ASSERT_EQ(0, AdjEditOpen("coin", "coin0Value"));
  AdjEditState* s = AdjEditGetState();
  const int inc = s->increment;
  // Held for 5 s: one request of 10 steps.
  InputButton* up = InputGetButton(MENU_INPUT_UP);
  up->heldMs = 5000;
  s->lastUp = 4900;
  const int before = s->value;
  AdjEditIncrease(nullptr);
  ASSERT_EQ(ADJ_REQ_UP10, s->request);
  AdjEditUpdate(nullptr);
  EXPECT_EQ(before + 10 * inc, s->value);
  EXPECT_EQ(1, Playing("MenuScrollUp"));
  Release(MENU_INPUT_UP);
  SoundStopByMask(-1);
  // Five steps below the maximum a 10-step request moves one step; at the maximum nothing moves
  // and nothing sounds.
  s->value = s->max - 5 * inc;
  s->request = ADJ_REQ_UP10;
  AdjEditUpdate(nullptr);
  EXPECT_EQ(s->max - 4 * inc, s->value);
  SoundStopByMask(-1);
  s->value = s->max;
  s->request = ADJ_REQ_UP1;
  AdjEditUpdate(nullptr);
  EXPECT_EQ(s->max, s->value);
  EXPECT_EQ(0, Playing("MenuScrollUp"));
  // Decrease alike at the minimum; cancel leaves the stored value alone.
  s->value = s->min;
  s->request = ADJ_REQ_DOWN100;
  AdjEditUpdate(nullptr);
  EXPECT_EQ(s->min, s->value);
  EXPECT_EQ(25, Adj_GetInt("coin", "coin0Value"));
}

// A group page whose file gives no sort (no file, or one without the member) sorts by 10 at
// start-up and by 100 when it is rebuilt; a sort the file gives, 0 and negative ones too, holds
// in both.
TEST_F(OperatorMenusTest, AGroupPageWithoutASortOfItsOwnSortsBy10AndWhenRebuiltBy100) {
  const std::string header = "# RTDT Data Type AdjSubMenuInfo\n";
  const struct {
    const char* folder;
    const char* group;
    const char* file;  // null: the group's file removed
    uint32_t atStart, rebuilt;
  } cases[] = {
      {"redemption", "coin", nullptr, 10, 100},
      {"redemption", "altPay", "", 10, 100},
      {"redemption", "tickets", "sort = 0\n", 0, 0},
      {"core", "sound", "sort = -2\n", 0xFFFFFFFEu, 0xFFFFFFFEu},
      {"core", "dateTime", "sort = 12\n", 12, 12},
  };
  for (const auto& c : cases) {
    const std::string path =
        roots_.data(std::string("prod/adj/") + c.folder + "/defs/" + c.group + ".txt");
    if (c.file) {
      testenv::WriteFile(path, header + c.file);
    } else {
      ASSERT_EQ(0, remove(path.c_str())) << path;
    }
  }
  ASSERT_EQ(0, AdjDiagInit());
  for (const auto& c : cases) {
    const std::string page = std::string("DiagMenuAdj_") + c.group;
    ASSERT_NE(nullptr, MenuFind(page.c_str())) << page;
    EXPECT_EQ(c.atStart, MenuFind(page.c_str())->sortValue) << page;
    ASSERT_EQ(0, AdjDiagRefreshGroup(c.group));
    EXPECT_EQ(c.rebuilt, MenuFind(page.c_str())->sortValue) << page << " rebuilt";
  }
}

// Paging the game log down sounds at every step of a request once a step has moved the page, as
// far as the four scroll channels allow; paging up sounds once; a request that moves nothing is
// silent.
TEST_F(OperatorMenusTest, GameLogPagingSoundsEveryStepOnceThePageMoved) {
  SoundShutdown();  // a table in which the scroll channels 5 to 8 all exist
  SoundSetConfig(2, 16, 44100, 1024, 0x8010);
  ASSERT_EQ(1, SoundInit());
  ASSERT_EQ(1, SoundLoadBank("perm", 1));
  char path[FILEACCESS_PATH_MAX];
  ASSERT_EQ(0, FileAccess_GetFolder("GAMELOG_FILE", path, sizeof path));
  std::string log;
  for (int i = 1; i <= 50; i++) log += "line " + std::to_string(i) + "\n";
  testenv::WriteFile(path, log);
  ASSERT_EQ(0, GameLogViewerOpen());  // at the last of pages 0 to 3
  ASSERT_EQ(1, GameLogViewerPageUp());
  ASSERT_EQ(1, GameLogViewerPageUp());
  GameLogViewerRequest(5);  // ten pages down: two steps move, eight find the last page
  EXPECT_EQ(3, GameLogViewerGetView().page);
  EXPECT_EQ(4, Playing("MenuScrollDown"));
  SoundStopByMask(-1);
  GameLogViewerRequest(6);
  EXPECT_EQ(0, Playing("MenuScrollDown"));
  GameLogViewerRequest(2);
  EXPECT_EQ(0, GameLogViewerGetView().page);
  EXPECT_EQ(1, Playing("MenuScrollUp"));
  GameLogViewerClose();
}

TEST_F(OperatorMenusTest, PagesSkipHiddenGroupsKeepTheirOwnNamesAndSaveThroughTheMenus) {
  Adj_SetHidden("debug", "maxKittyPctOff", 1);
  Adj_SetLevel("debug", "maxKittyGames", 1);
  const int debugValue = Adj_GetInt("debug", "maxKittyGames");
  ASSERT_EQ(0, AdjDiagInit());
  EXPECT_EQ(nullptr, MenuFind("DiagMenuAdj_debug"));
  ASSERT_NE(nullptr, MenuFind("DiagMenuAdj_coin"));
  EXPECT_EQ(1u, MenuFind("DiagMenuAdj_coin")->sortValue);
  // A group named with "_" resolves to itself.
  char group[64], name[64];
  ASSERT_EQ(0, AdjDiagItemOf("DiagMenuAdj_switch_telem_gamesWithoutReload", group, 64, name, 64));
  EXPECT_STREQ("switch_telem", group);
  EXPECT_STREQ("gamesWithoutReload", name);
  // A read-only item is listed but cannot be opened.
  Adj_SetReadOnly("coin", "coin1Value", 1);
  ASSERT_EQ(0, AdjDiagRefreshGroup("coin"));
  EXPECT_NE(0u, MenuFind("DiagMenuAdj_coin_coin1Value")->flags & MENU_FLAG_DISABLED);

  // Open switch_telem / gamesWithoutReload through the menus, step it up and save.
  ASSERT_NE(0, DiagStart("DiagMenuAdj_switch_telem"));
  Frame();
  ASSERT_STREQ("DiagMenuAdj_switch_telem", Top());
  MenuStackEntry* list = MenuGetCurrent();
  int index = 0;
  for (ListNode* n = list->menu->children.head; n; n = n->next, index++) {
    if (strcmp(static_cast<MenuDef*>(n->data)->name,
               "DiagMenuAdj_switch_telem_gamesWithoutReload") == 0) {
      break;
    }
  }
  list->selected = index;
  MenuSelectCurrent();
  Frame();
  ASSERT_STREQ("DiagMenuAdj_switch_telem_gamesWithoutReload", Top());
  EXPECT_STREQ("switch_telem", AdjEditGetState()->group);
  Press(MENU_INPUT_UP);
  AdjEditIncrease(nullptr);
  Release(MENU_INPUT_UP);
  Frame();
  EXPECT_EQ(11, AdjEditGetValue());
  Press(MENU_INPUT_SELECT);
  AdjEditSave(nullptr);
  Release(MENU_INPUT_SELECT);
  Frame();
  EXPECT_STREQ("DiagMenuAdj_switch_telem", Top());
  EXPECT_EQ(11, Adj_GetInt("switch_telem", "gamesWithoutReload"));
  EXPECT_EQ(debugValue, Adj_GetInt("debug", "maxKittyGames"));
  SaveQueue_Flush(nullptr, 0);
  EXPECT_TRUE(FileExists(roots_.user("adj/save/switch_telem/gamesWithoutReload.0.txt").c_str()));
}

struct timeval gClockSet;
int RecordClock(const struct timeval* tv) { return gClockSet = *tv, 0; }

TEST_F(OperatorMenusTest, SavingTheTimeSetsTheStandInClock) {
  testenv::TempDir dir;
  DateSetClockSetter(RecordClock);
  DateSetRtcPath((dir.path() + "/rtc").c_str());
  DateSetLocaltimePath((dir.path() + "/localtime").c_str());
  DateSetZoneFolder((dir.path() + "/zoneinfo/").c_str());
  testenv::WriteFile(dir.path() + "/zoneinfo/" + SysTimeZoneName(0, 0), "TZif");
  gClockSet = timeval{};
  ASSERT_EQ(0, AdjEditOpen("dateTime", "time"));
  AdjEditGetState()->value = 615;
  Press(MENU_INPUT_SELECT);
  AdjEditSave(nullptr);
  Release(MENU_INPUT_SELECT);
  struct tm t;
  const time_t set = gClockSet.tv_sec;
  gmtime_r(&set, &t);
  EXPECT_EQ(10, t.tm_hour);
  EXPECT_EQ(15, t.tm_min);
  EXPECT_EQ(615, Adj_GetInt("dateTime", "time"));
  DateSetClockSetter(nullptr);
  DateSetRtcPath(nullptr);
  DateSetLocaltimePath(nullptr);
  DateSetZoneFolder(nullptr);
}

TEST_F(OperatorMenusTest, VolumePreviewPlaysAtTheEditedVolumeAndLeavingRestoresTheSavedOne) {
  ASSERT_EQ(0, AdjEditOpen("sound", "gameVolume"));
  AdjEditState* s = AdjEditGetState();
  ASSERT_STREQ("SFX_CoinDrop_01", s->previewSound);
  const int saved = Adj_GetInt("sound", "gameVolume");
  ASSERT_GT(saved, s->min);
  SoundSetMasterVolume(30.0f);
  AdjEditEnter(nullptr);
  EXPECT_FLOAT_EQ(static_cast<float>(saved), SoundGetMasterVolume());
  EXPECT_EQ(1, Playing("SFX_CoinDrop_01"));
  // A step sets the master volume to the new value instead of sounding a scroll.
  s->request = ADJ_REQ_DOWN1;
  AdjEditUpdate(nullptr);
  EXPECT_EQ(saved - s->increment, s->value);
  EXPECT_FLOAT_EQ(static_cast<float>(saved - s->increment), SoundGetMasterVolume());
  EXPECT_EQ(0, Playing("MenuScrollDown"));
  // At the minimum nothing moves and the volume stays the value's.
  s->value = s->min;
  s->request = ADJ_REQ_DOWN1;
  AdjEditUpdate(nullptr);
  EXPECT_FLOAT_EQ(static_cast<float>(s->min), SoundGetMasterVolume());
  // Leaving without saving: the preview stops and the saved volume is back.
  AdjEditLeave(nullptr);
  EXPECT_EQ(0, Playing("SFX_CoinDrop_01"));
  EXPECT_FLOAT_EQ(static_cast<float>(saved), SoundGetMasterVolume());
  EXPECT_EQ(saved, Adj_GetInt("sound", "gameVolume"));
}

TEST_F(OperatorMenusTest, LanguageStepsSkipWhatTheLocaleDoesNotAllow) {
  // The current locale allows english (0) and, here, french (9).
  Locale* locale = localizationGetLocaleBySlot(0);
  ASSERT_NE(nullptr, locale);
  ASSERT_EQ(1, localizationIsLanguageAllowed(0));
  snprintf(locale->languages[1].string, sizeof locale->languages[1].string, "french");
  ASSERT_EQ(0, localizationIsLanguageAllowed(1));
  ASSERT_EQ(0, AdjEditOpen("languages", "language"));
  AdjEditState* s = AdjEditGetState();
  const struct {
    int from, request, to;
  } kCases[] = {
      {0, ADJ_REQ_UP1, 9},    // past the languages not allowed
      {9, ADJ_REQ_DOWN1, 0},  // and back
      {9, ADJ_REQ_UP1, 9},    // none allowed above: no move
      {0, ADJ_REQ_DOWN1, 0},  // at the minimum
  };
  for (const auto& c : kCases) {
    s->value = c.from;
    s->request = c.request;
    AdjEditUpdate(nullptr);
    EXPECT_EQ(c.to, s->value) << c.from << " request " << c.request;
  }
}

TEST_F(OperatorMenusTest, ValueTexts) {
  ASSERT_EQ(0, AdjDiagInit());
  TextParams r{};
  wchar_t out[64];
  auto text = [&](const char* key, const wchar_t* format) {
    snprintf(r.key, sizeof r.key, "%s", key);
    wcscpy(out, L"untouched");
    AdjEditValueText(format, out, 64, &r);
    return std::wstring(out);
  };
  // Look-up table of three entries: value 5 leaves the text as it is; 2 shows entry 2's key.
  ASSERT_EQ(0, AdjEditOpen("tickets", "ticketMode"));
  AdjEditGetState()->value = 5;
  EXPECT_EQ(L"untouched", text("DiagAdjCurrentValue", L"%ls"));
  AdjEditGetState()->value = 2;
  EXPECT_EQ(L"DiagTicketMode2", text("DiagAdjCurrentValue", L"%ls"));
  // Every other value is written out first and inserted as text into the caller's format.
  ASSERT_EQ(0, AdjEditOpen("dateTime", "time"));
  AdjEditGetState()->value = 615;
  EXPECT_EQ(L"at 10:15", text("DiagAdjCurrentValue", L"at %ls"));
  ASSERT_EQ(0, AdjEditOpen("sound", "gameVolume"));
  AdjEditGetState()->value = 7;
  EXPECT_EQ(L"7%", text("DiagAdjCurrentValue", L"%ls"));  // a percentage: the format is not used
  ASSERT_EQ(0, AdjEditOpen("tickets", "fixedTicketAward"));
  AdjEditGetState()->value = 7;
  EXPECT_EQ(L"7", text("DiagAdjCurrentValue", L"%ls"));
  ASSERT_EQ(0, AdjEditOpen("coin", "coin0Value"));
  AdjEditGetState()->value = 125;
  wchar_t money[64];
  CurrencyFormatValue(1.25, money, 64);
  EXPECT_EQ(std::wstring(money), text("DiagAdjCurrentValue", L"%ls"));
  AdjEditGetState()->showAsMoney = 0;  // a divisor without money
  AdjEditGetState()->value = 150;
  EXPECT_EQ(L"1.50", text("DiagAdjCurrentValue", L"%ls"));
  // A format that does not fit the value is refused and shown as it stands.
  EXPECT_EQ(L"%d", text("DiagAdjCurrentValue", L"%d"));
  // List values by the item's own key; keys that do not split leave the text alone.
  EXPECT_EQ(L"10", text("DiagMenuAdj_switch_telem_gamesWithoutReload_VALUE", L"%ls"));
  EXPECT_EQ(L"untouched", text("DiagMenuAdj_nosuch_VALUE", L"%d"));
  EXPECT_EQ(L"untouched", text("_VALUE", L"%d"));
  EXPECT_EQ(L"untouched", text("", L"%d"));
}

// ---- Resets ------------------------------------------------------------------------------------

TEST_F(OperatorMenusTest, ResetOfTheAdjustmentsKeepsHigherLevelsAndRewritesEveryValue) {
  Adj_SetLevel("debug", "maxKittyGames", 1);
  Adj_SetInt("debug", "maxKittyGames", 3);
  Adj_SetInt("coin", "coin0Value", 50);
  ASSERT_EQ(0, ResetAdjustments());
  EXPECT_EQ(25, Adj_GetInt("coin", "coin0Value"));
  EXPECT_EQ(3, Adj_GetInt("debug", "maxKittyGames"));
  SaveQueue_Flush(nullptr, 0);
  List groups;
  ListInit(&groups);
  Adj_ListGroups(&groups);
  for (ListNode* g = groups.head; g; g = g->next) {
    const char* group = static_cast<const char*>(g->data);
    List names;
    ListInit(&names);
    Adj_ListNames(group, &names);
    for (ListNode* n = names.head; n; n = n->next) {
      const std::string path = roots_.user(std::string("adj/save/") + group + "/" +
                                           static_cast<const char*>(n->data) + ".0.txt");
      EXPECT_TRUE(FileExists(path.c_str())) << path;
    }
    ListClear(&names);
  }
  ListClear(&groups);
}

TEST_F(OperatorMenusTest, ResetOfTheHardwareAuditsZeroesTheCountsAndKeepsTheStates) {
  auto* c = static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
  ASSERT_NE(nullptr, c);
  c->startTime = 5;
  c->board = AudConnBlock{1, 4, 0, 3, 0, 0, 9, 9};
  c->spinner = AudConnBlock{0, 2, 0, 1, 0, 0, 9, 9};
  const int32_t before = static_cast<int32_t>(TimeNowSec());
  ASSERT_EQ(0, ResetHWAudits());
  EXPECT_GE(c->startTime, before);
  EXPECT_EQ(1, c->board.connected);
  EXPECT_EQ(0, c->board.disconnects);
  EXPECT_EQ(0, c->board.lastDisconnect);
  EXPECT_EQ(0, c->spinner.connected);
  EXPECT_EQ(0, c->spinner.reconnects);
  // The next poll of a board still there counts no reconnect.
  EXPECT_EQ(0, Telemetry_TrackConnection(&c->board, 1));
  // One save: the stamp is on disk.
  ASSERT_EQ(0, Aud_Flush("io_connections"));
  const int32_t stamped = c->startTime;
  c->startTime = 0;
  ASSERT_EQ(0, Aud_Load("io_connections"));
  EXPECT_EQ(stamped, c->startTime);
}

TEST_F(OperatorMenusTest, FactoryResetInAChildKeepsTheKeyFilesDropsTheMarkerAndEndsWith225) {
  Adj_SetInt("coin", "coin0Value", 50);
  Adj_Save("coin", "coin0Value");
  Aud_Save("cashbox");
  SaveQueue_Flush(nullptr, 0);
  testenv::WriteFile(roots_.user("keytable.bin"), "keys");
  testenv::WriteFile(roots_.user("filetestkeys.bin"), "keys");
  char marker[FILEACCESS_PATH_MAX];
  ASSERT_EQ(0, FileAccess_GetFolder("FILETEST_AUD", marker, sizeof marker));
  testenv::WriteFile(marker, "1");
  ASSERT_TRUE(DirExists(roots_.user("adj/save").c_str()));
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) FactoryReset();
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(FACTORY_RESET_EXIT, WEXITSTATUS(status));
  EXPECT_FALSE(DirExists(roots_.user("adj/save").c_str()));
  EXPECT_FALSE(DirExists(roots_.user("aud/save").c_str()));
  EXPECT_TRUE(FileExists(roots_.user("keytable.bin").c_str()));
  EXPECT_TRUE(FileExists(roots_.user("filetestkeys.bin").c_str()));
  EXPECT_FALSE(FileExists(marker));  // the next start tests every file
}

TEST_F(OperatorMenusTest, FactoryResetRefusesLaterSavesAndReportsAFailedRemoval) {
  // The saved adjustments behind a link, which the removal refuses to follow: it fails and says
  // so, and the other folders still go.
  Adj_Save("coin", "coin0Value");
  Aud_Save("cashbox");
  SaveQueue_Flush(nullptr, 0);
  const std::string adj = roots_.user("adj/save"), moved = roots_.user("adj/elsewhere");
  ASSERT_EQ(0, rename(adj.c_str(), moved.c_str()));
  ASSERT_EQ(0, symlink(moved.c_str(), adj.c_str()));
  EXPECT_EQ(1, FactoryResetRemove());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("FactoryReset(): could not remove"));
  EXPECT_FALSE(DirExists(roots_.user("aud/save").c_str()));
  unlink(adj.c_str());
  // No save recreates what was removed.
  Aud_Save("cashbox");
  Adj_Save("coin", "coin0Value");
  SaveQueue_Flush(nullptr, 0);
  EXPECT_FALSE(DirExists(roots_.user("aud/save").c_str()));
  EXPECT_FALSE(DirExists(adj.c_str()));
  SaveQueue_Close(0);
}

// ---- Audit pages -------------------------------------------------------------------------------

TEST_F(OperatorMenusTest, AuditValueTexts) {
  ASSERT_EQ(0, AudDiagInit());
  auto* box = static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox"));
  ASSERT_NE(nullptr, box);
  box->sources[1].pulses = 3;
  box->sources[1].in = 75;
  box->sources[CASHBOX_SOURCE_CARD].pulses = 2;
  box->sources[CASHBOX_SOURCE_CARD].in = 125;
  auto* sys = static_cast<SystemAudit*>(Aud_GetRecord("system"));
  ASSERT_NE(nullptr, sys);
  sys->traps = 4;
  TextParams r{};
  wchar_t out[64];
  auto text = [&](TextCallback fn, const char* key, const wchar_t* format) {
    snprintf(r.key, sizeof r.key, "%s", key);
    wcscpy(out, L"untouched");
    fn(format, out, 64, &r);
    return std::wstring(out);
  };
  EXPECT_EQ(L"3", text(CashBoxAuditValueText, "DiagMenuAud_cashbox_coin1clicks_VALUE", L"%d"));
  Adj_SetInt("altPay", "coinSlot2CC", 1);
  EXPECT_EQ(L"Unavailable",
            text(CashBoxAuditValueText, "DiagMenuAud_cashbox_coin1clicks_VALUE", L"%d"));
  EXPECT_EQ(L"Unavailable",
            text(CashBoxAuditValueText, "DiagMenuAud_cashbox_coin1money_VALUE", L"%s"));
  EXPECT_EQ(L"2", text(CashBoxAuditValueText, "DiagMenuAud_cashbox_creditCardSwipes_VALUE", L"%d"));
  EXPECT_NE(std::wstring::npos,
            text(CashBoxAuditValueText, "DiagMenuAud_cashbox_creditCardMoney_VALUE", L"%s")
                .find(L"1.25"));
  EXPECT_EQ(L"Unavailable", text(CashBoxAuditValueText, "DiagMenuAud_cashbox_nosuch_VALUE", L"%d"));
  EXPECT_EQ(L"", text(CashBoxAuditValueText, "DiagMenuAud_system_traps_VALUE", L"%d"));
  EXPECT_EQ(L"4", text(SystemAuditValueText, "DiagMenuAud_system_traps_VALUE", L"%d"));
  EXPECT_EQ(L"Unavailable", text(SystemAuditValueText, "DiagMenuAud_system_runTime_VALUE", L"%d"));
  // Keys that do not split: the text stays.
  for (const char* key : {"DiagMenuAud_cashbox_VALUE", "DiagMenuAud__VALUE", "cashbox_total",
                          "DiagMenuAud_", "_VALUE", ""}) {
    EXPECT_EQ(L"untouched", text(CashBoxAuditValueText, key, L"%d")) << key;
    EXPECT_EQ(L"untouched", text(SystemAuditValueText, key, L"%d")) << key;
  }
}

// The pages of all maps name the keys of map 5 (a key must name an audit of the page's record
// type, and map 5 has no page of its own); their callbacks add up the five maps.
TEST_F(OperatorMenusTest, PagesOfAllMapsShowTheTotalsOfTheFiveMaps) {
  ASSERT_EQ(0, AudDiagInit());
  ASSERT_EQ(0, GameAudDiagInit());
  ASSERT_NO_FATAL_FAILURE(LoadTexts("english"));
  for (int t = 1; t <= 5; t++) {
    const std::string suffix = t == 1 ? "" : std::to_string(t);
    auto* general =
        static_cast<GameplayGeneralAudit*>(Aud_GetRecord(("GameplayGeneral" + suffix).c_str()));
    auto* floors = static_cast<FloorsAudit*>(Aud_GetRecord(("Floors" + suffix).c_str()));
    ASSERT_NE(nullptr, general) << t;
    ASSERT_NE(nullptr, floors) << t;
    general->Starts = t;
    general->bar6 = 100 * t;
    floors->floorCount[0] = 10 * t;
    floors->floorCount[99] = t;
  }
  const struct {
    const char* key;
    const wchar_t* shown;
  } kCases[] = {
      {"DiagMenuAud_GameplayGeneral5_Starts_VALUE", L"15"},
      {"DiagMenuAud_GameplayGeneral5_bar6_VALUE", L"1500"},
      // (100 x 150 + 1 x 15) / 15 starts
      {"DiagMenuAud_GameplayGeneral5_AvgFloor_VALUE", L"1001.0"},
      {"DiagMenuAud_Floors5_1_VALUE", L"1: 150"},
      {"DiagMenuAud_Floors5_100_VALUE", L"100: 15"},
      // The pages of one map beside them.
      {"DiagMenuAud_GameplayGeneral_Starts_VALUE", L"1"},
      {"DiagMenuAud_GameplayGeneral3_bar6_VALUE", L"300"},
      {"DiagMenuAud_Floors_1_VALUE", L"1: 10"},
      {"DiagMenuAud_Floors2_100_VALUE", L"100: 2"},
      {"DiagMenuAud_Floors3_1_VALUE", L"1: 30"},
  };
  for (const auto& c : kCases) {
    wchar_t out[64];
    localizationGetString(c.key, out, 64);
    EXPECT_EQ(std::wstring(c.shown), out) << c.key;
  }
}

// ---- Telemetry and the page texts --------------------------------------------------------------

int gBoard = 1;

TEST_F(OperatorMenusTest, TelemetryPollsCountOneUnplugOnceWithTheInputHook) {
  TelemetryGetServices()->vioConnected = [] { return gBoard; };
  auto* c = static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
  c->board.connected = 1;
  ASSERT_EQ(0, Telemetry_Init());
  EXPECT_NE(0, c->startTime);
  EXPECT_EQ(-2, Telemetry_EnableItem("NoSuchItem"));
  EXPECT_EQ(-1, Telemetry_EnableItem(nullptr));
  for (const char* name : {"VioConnection", "VioDisconnects", "VioLastDisconnect"}) {
    ASSERT_EQ(0, Telemetry_EnableItem(name));
  }
  TelemetryItem never{};
  snprintf(never.name, sizeof never.name, "Never");
  never.callback = [](TelemetryItem*) { return 7; };
  ASSERT_EQ(0, Telemetry_AddItem(&never));
  // Unplugged: the poll sees it first, then the input layer's hook reports the same loss.
  gBoard = 0;
  clock_.Frame(16, 16);
  Telemetry_Update();
  InputVioDisconnected();
  clock_.Frame(6000, 6000);
  Telemetry_Update();
  EXPECT_EQ(1, c->board.disconnects);
  EXPECT_EQ(1, Telemetry_GetResult("VioDisconnects"));
  EXPECT_GT(Telemetry_GetResult("VioLastDisconnect"), 0);
  EXPECT_EQ(0, Telemetry_GetResult("VioConnection"));
  // Replugged: the hook first, then the poll: one reconnect.
  gBoard = 1;
  InputVioConnected();
  clock_.Frame(6000, 6000);
  Telemetry_Update();
  EXPECT_EQ(1, c->board.reconnects);
  // The interval-0 item is polled only when forced.
  EXPECT_EQ(0, Telemetry_GetResult("Never"));
  EXPECT_EQ(4, Telemetry_UpdateAll(1));
  EXPECT_EQ(7, Telemetry_GetResult("Never"));
}

// Switch plausibility from the inputs' last-change seconds, the stored times of the switch record
// and the "switch_telem" limits (600 s, 10 presses or games): each row sets the record and the
// inputs and reads all eight items through a forced poll (1 plausible, 0 suspect).
TEST_F(OperatorMenusTest, SwitchPlausibility) {
  auto* rec = static_cast<IoSwitchTelemAudit*>(Aud_GetRecord("io_switch_telem"));
  ASSERT_NE(nullptr, rec);
  ASSERT_EQ(0, Telemetry_Init());
  const char* const kItems[] = {"Start0_Prob",  "Start1_Prob",  "Trig0_Prob",    "Trig1_Prob",
                                "Reload0_Prob", "Reload1_Prob", "Grenade0_Prob", "Grenade1_Prob"};
  for (const char* name : kItems) ASSERT_EQ(0, Telemetry_EnableItem(name));
  int32_t* changed = InputGetContext()->changedTime;
  if (SysGetState()->startTime <= 0) SysInit();  // the program's start time
  const int32_t now = static_cast<int32_t>(TimeNowSec());
  struct Row {
    const char* what;
    int32_t startChange, startChange1, fireChange0;  // stored in the record
    int32_t disparity0, gamesNoReload1, gamesNoGrenade0;
    int32_t start0, coin, fire0;  // inputs' last changes (0: none this time)
    int expected[8];
  };
  const Row kRows[] = {
      {"quiet cabinet", 0, 0, 0, 0, 0, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
      {"a coin long after the last start",
       now - 900,
       now - 900,
       now,
       0,
       0,
       0,
       0,
       now - 700,
       0,
       {0, 0, 1, 0, 1, 1, 1, 1}},
      {"a coin recently",
       now - 900,
       now - 900,
       now,
       0,
       0,
       0,
       0,
       now - 60,
       0,
       {1, 1, 1, 0, 1, 1, 1, 1}},
      {"start pressed after the coin",
       now - 900,
       now - 900,
       now,
       0,
       0,
       0,
       now - 10,
       now - 700,
       0,
       {1, 1, 1, 0, 1, 1, 1, 1}},
      {"start pressed, no trigger since, long ago",
       now - 700,
       0,
       now - 800,
       0,
       0,
       0,
       0,
       0,
       0,
       {1, 1, 0, 1, 1, 1, 1, 1}},
      {"start pressed, no trigger since, recently",
       now - 100,
       0,
       now - 800,
       0,
       0,
       0,
       0,
       0,
       0,
       {1, 1, 1, 1, 1, 1, 1, 1}},
      {"the trigger moved after the start",
       now - 700,
       0,
       now - 800,
       0,
       0,
       0,
       0,
       0,
       now - 5,
       {1, 1, 1, 1, 1, 1, 1, 1}},
      {"start button disparity above the limit",
       0,
       0,
       0,
       11,
       0,
       0,
       0,
       0,
       0,
       {0, 1, 1, 1, 1, 1, 1, 1}},
      {"games without reload and grenade above the limit",
       0,
       0,
       0,
       0,
       11,
       11,
       0,
       0,
       0,
       {1, 1, 1, 1, 1, 0, 0, 1}},
  };
  for (const Row& row : kRows) {
    *rec = IoSwitchTelemAudit{};
    rec->startChange[0] = row.startChange;
    rec->startChange[1] = row.startChange1;
    rec->fireChange[0] = row.fireChange0;
    rec->startDisparity0 = row.disparity0;
    rec->gamesNoReload[1] = row.gamesNoReload1;
    rec->gamesNoGrenade[0] = row.gamesNoGrenade0;
    memset(changed, 0, sizeof InputGetContext()->changedTime);
    changed[375] = row.start0;
    changed[384] = row.coin;
    changed[334] = row.fire0;
    Telemetry_UpdateAll(1);
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(row.expected[i], Telemetry_GetResult(kItems[i])) << row.what << ": " << kItems[i];
    }
  }
  // A change seen is stored in the record.
  EXPECT_EQ(0, rec->reloadChange[1]);
  changed[346] = now - 3;
  Telemetry_UpdateAll(1);
  EXPECT_EQ(now - 3, rec->reloadChange[1]);
  memset(changed, 0, sizeof InputGetContext()->changedTime);
}

// The light guns' event counters: positive differences to the previous reading are added, a
// gun that goes back counts nothing, and a new serial restarts that gun's counters from the
// gun's current values.
struct GunReading {
  int32_t globals[2];
  const char* serials[2];
  int32_t counters[2][15];
};
GunReading gGuns;

TEST_F(OperatorMenusTest, LightGunEventCounters) {
  auto* rec = static_cast<IoIrtrackAudit*>(Aud_GetRecord("io_irtrack"));
  ASSERT_NE(nullptr, rec);
  memset(rec, 0, sizeof *rec);
  const uint32_t mask = InputGetContext()->mask;
  InputGetContext()->mask |= IO_DEV_IRGUNS;
  TelemetryGetServices()->gunStats = [](int32_t globals[2], char serials[2][32],
                                        char firmware[2][32], int32_t counters[2][15]) {
    memcpy(globals, gGuns.globals, sizeof gGuns.globals);
    memcpy(counters, gGuns.counters, sizeof gGuns.counters);
    for (int g = 0; g < 2; g++) {
      snprintf(serials[g], 32, "%s", gGuns.serials[g]);
      snprintf(firmware[g], 32, "0x%02X", 0x10 + g);
    }
    return 0;
  };
  ASSERT_EQ(0, Telemetry_Init());
  ASSERT_EQ(0, Telemetry_EnableItem("IRT_GunAdvEvents"));
  gGuns = GunReading{{3, 1}, {"GUN-A", ""}, {{5}, {}}};
  gGuns.counters[1][14] = 2;
  Telemetry_UpdateAll(1);
  EXPECT_STREQ("GUN-A", rec->guns[0].serial);
  EXPECT_STREQ("0x10", rec->guns[0].firmware);
  EXPECT_EQ(5, rec->guns[0].events[0]);
  EXPECT_EQ(2, rec->guns[1].events[14]);  // a gun without a serial keeps counting
  EXPECT_EQ(3 + 1 + 5 + 2, Telemetry_GetResult("IRT_GunAdvEvents"));
  // The next reading adds what grew; a counter that went back adds nothing.
  gGuns.globals[0] = 4;
  gGuns.counters[0][0] = 7;
  gGuns.counters[1][14] = 1;
  Telemetry_UpdateAll(1);
  EXPECT_EQ(4, rec->events[0]);
  EXPECT_EQ(7, rec->guns[0].events[0]);
  EXPECT_EQ(2, rec->guns[1].events[14]);
  // Another gun in slot 0: its block starts again from that gun's counters.
  gGuns.serials[0] = "GUN-B";
  gGuns.counters[0][0] = 2;
  gGuns.counters[0][3] = 1;
  Telemetry_UpdateAll(1);
  EXPECT_STREQ("GUN-B", rec->guns[0].serial);
  EXPECT_EQ(2, rec->guns[0].events[0]);
  EXPECT_EQ(1, rec->guns[0].events[3]);
  EXPECT_EQ(4 + 1 + 2 + 1 + 2, Telemetry_GetResult("IRT_GunAdvEvents"));
  // The page's texts read the record; numbers out of range are clamped.
  TextParams r{};
  wchar_t out[64];
  auto text = [&](const char* key) {
    snprintf(r.key, sizeof r.key, "%s", key);
    wcscpy(out, L"untouched");
    Telemetry_TextCallbackGunAdv(L"", out, 64, &r);
    return std::wstring(out);
  };
  EXPECT_EQ(L"4", text("X_val_Gbl_0"));
  EXPECT_EQ(L"1", text("X_val_Gbl_7"));
  EXPECT_EQ(L"GUN-B", text("X_val_0_srn"));
  EXPECT_EQ(L"1", text("X_val_0_3"));
  EXPECT_EQ(L"2", text("X_val_9_99"));  // gun 1, counter 14
  EXPECT_EQ(L"untouched", text("X_val_0"));
  InputGetContext()->mask = mask;
}

// Without the information page the telemetry pages have no parent: nothing of them is
// installed, the start says so in the log, and the items still work. Under the page they hang
// as the system shows them (no light guns: the two pages directly).
TEST_F(OperatorMenusTest, TelemetryPagesNeedTheInformationPage) {
  ASSERT_EQ(nullptr, MenuFind("DiagMenuInformation"));
  ASSERT_EQ(0, Telemetry_Init());
  for (const char* page : {"DiagMenuTelemetry", "DiagMenuSwTelem", "DiagMenuTelemetryMain",
                           "DiagMenuTelemetryGunAdv"}) {
    EXPECT_EQ(nullptr, MenuFind(page)) << page;
  }
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("Telemetry_Init(): no page \"DiagMenuInformation\": "
                                        "the telemetry pages are not installed"));
  ASSERT_EQ(0, Telemetry_EnableItem("SysTemp"));
  EXPECT_EQ(1, Telemetry_UpdateAll(1));

  ASSERT_EQ(0, DiagInstallListPage("DiagMenuInformation", "DiagIconInfo", 5, DIAG_MENU_MAIN));
  ASSERT_EQ(0, Telemetry_Init());
  EXPECT_TRUE(MenuIsChildOf("DiagMenuTelemetry", "DiagMenuInformation"));
  EXPECT_TRUE(MenuIsChildOf("DiagMenuSwTelem", "DiagMenuInformation"));
  EXPECT_EQ(nullptr, MenuFind("DiagMenuTelemetryGunAdv"));
}

TEST_F(OperatorMenusTest, TelemetryAndHeaderTexts) {
  ASSERT_EQ(0, Telemetry_Init());
  ASSERT_EQ(0, Telemetry_EnableItem("VioLastDisconnect"));
  ASSERT_EQ(0, Telemetry_EnableItem("SysUptime"));
  TextParams r{};
  wchar_t out[128];
  auto text = [&](TextCallback fn, const char* key, const wchar_t* format) {
    snprintf(r.key, sizeof r.key, "%s", key);
    wcscpy(out, L"untouched");
    fn(format, out, 128, &r);
    return std::wstring(out);
  };
  EXPECT_EQ(L"DiagNever", text(Telemetry_TextCallback, "X_val_VioLastDisconnect", L""));
  Telemetry_FindItem("SysUptime")->result = 90061;
  EXPECT_EQ(L"1d 1h 1m 1s", text(Telemetry_TextCallback, "X_val_SysUptime", L"%dd %dh %dm %ds"));
  EXPECT_EQ(L"untouched", text(Telemetry_TextCallback, "X_val_", L""));
  EXPECT_EQ(L"untouched", text(Telemetry_TextCallback, "X_val", L""));
  EXPECT_EQ(L"untouched", text(Telemetry_TextCallbackGunAdv, "X_val_", L""));
  EXPECT_EQ(L"DiagMenuTelemetry_status_na", text(DiagSwTelemText, "Start0", L""));
  EXPECT_EQ(L"DiagMenuSwTelem_FAIL", text(DiagSwTelemText, "Other", L""));

  // The cabinet type: "Unavailable" reads as type 0; 12 leaves the text; 3 its own key + 3.
  const TextCallback cabinet = DiagCabinetTypeText;
  EXPECT_STREQ("Unavailable", SystemInfoGet("SysInfoGameCabinetType"));
  EXPECT_EQ(L"DiagCabinet0", text(cabinet, "DiagCabinet", L""));
  SystemInfoSet("SysInfoGameCabinetType", "12");
  EXPECT_EQ(L"untouched", text(cabinet, "DiagCabinet", L""));
  SystemInfoSet("SysInfoGameCabinetType", "3");
  EXPECT_EQ(L"DiagCabinet3", text(cabinet, "DiagCabinet", L""));
}

}  // namespace
