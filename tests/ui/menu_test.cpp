// The menu framework and scrolling-list menus, run frame by frame inside a process over the data
// set's "Diag" item definitions: the test feeds the input state and the aim points and reads the
// stack, the selection, the screens' objects and the menu sounds played.
#include <dirent.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/proc.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objvel.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "tools/wavsynth.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"

namespace {

MenuDef Def(const char* name, const char* type = MENU_TYPE_SCROLLING_LIST, uint32_t sort = 0,
            uint32_t flags = 0) {
  MenuDef d{};
  strncpy(d.name, name, sizeof d.name - 1);
  strncpy(d.typeName, type, sizeof d.typeName - 1);
  strcpy(d.nameSpace, "Diag");
  d.sortValue = sort;
  d.flags = flags;
  return d;
}

std::vector<std::string> Children(const char* name) {
  std::vector<std::string> out;
  MenuDef* menu = MenuFind(name);
  for (ListNode* n = menu ? menu->children.head : nullptr; n; n = n->next) {
    out.push_back(static_cast<MenuDef*>(n->data)->name);
  }
  return out;
}

// The namespace's metrics with a window of 5 entries.
int gMetricsResult = 0;
int FixedMetrics(const char* ns, int* m) {
  MenuComputeMetrics(ns, m);
  m[MENU_M_LIST_HEIGHT] = 5 * m[MENU_M_ENTRY_HEIGHT];
  m[MENU_M_VISIBLE] = 5;
  return gMetricsResult;
}

int gRunResult = -100;
void RunRoot(void*) {
  gRunResult = MenuRun("Root", "", "Diag", "MenuBackground", "bg", nullptr, 0xffffff, 0xffff00,
                       0x808080, 0x00ff00, 0x404040);
}

class MenuTest : public guifix::GuiTest {
 protected:
  void SetUp() override {
    guifix::GuiTest::SetUp();
    // The data set's image set and layouts, and the list entries' record type.
    const std::string source = testenv::SourceDataDir() + "/";
    for (const char* folder : {"prod/czqgui/imagesets", "prod/czqgui/layouts"}) {
      DIR* dir = opendir((source + folder).c_str());
      ASSERT_NE(nullptr, dir) << folder;
      while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string rel = std::string(folder) + "/" + e->d_name;
        testenv::WriteFile(roots.data(rel), testenv::ReadFile(source + rel));
      }
      closedir(dir);
    }
    ASSERT_EQ(0, RTDT_ParseHeader(&gRTDTParser,
                                  "typedef struct { int helpShown; int level; int index; "
                                  "int callback; int childMenu; } MenuScrollingMenuItemData;\n"));
    ASSERT_GE(Start(), 0);
    MenuShutdown();
    ASSERT_EQ(0, MenuInit());
    gMetricsResult = 0;
    MenuSetMetricsSource(FixedMetrics);
    ProcInit();
    // The menu sounds, long enough to stay busy while the test reads them.
    for (const char* name : {"MenuSelect", "MenuCancel", "MenuScrollUp", "MenuScrollDown"}) {
      wavsynth::Desc d;
      d.lengthMs = 5000;
      d.rate = 8000;
      d.channels = 1;
      const std::string path = roots.data(std::string("snd/perm/sounds/") + name + ".wav");
      testenv::WriteFile(path, "");
      wavsynth::WriteFile(path, wavsynth::WavBytes(wavsynth::Render(d), d.rate, d.channels));
    }
    SoundSetConfig(2, 8, 44100, 1024, 0x8010);
    ASSERT_EQ(1, SoundInit());
    ASSERT_EQ(1, SoundLoadBank("perm", 1));
    memset(&InputGetContext()->state, 0, sizeof(InputState));
  }
  void TearDown() override {
    MenuShutdown();
    MenuSetMetricsSource(nullptr);
    ProcInit();
    SoundShutdown();
    *LocalizationGetServices() = LocalizationServices{};
    guifix::GuiTest::TearDown();
  }
  // A root list "Root" with n children "Item<i>" (Item7 a list with one child of its own).
  void Tree(int n) {
    ASSERT_EQ(0, MenuInstallMenu(&(gRoot = Def("Root")), ""));
    for (int i = 0; i < n; i++) {
      MenuDef child = Def(("Item" + std::to_string(i)).c_str(), MENU_TYPE_SCROLLING_LIST, i);
      ASSERT_EQ(0, MenuInstallMenu(&child, "Root"));
    }
    MenuDef leaf = Def("Leaf", MENU_TYPE_SCROLLING_LIST);
    MenuInstallMenu(&leaf, "Item7");
  }
  void StartRun() {
    ProcDef def{};
    strcpy(def.name, "MenuProc");
    def.run = RunRoot;
    def.priority = 1;
    ASSERT_EQ(0, ProcAddDef(&def));
    gRunResult = -100;
    ASSERT_NE(0u, ProcStart("MenuProc", nullptr));
    Frame();
  }
  void Frame() {
    clock_.Frame(16, 16);
    ProcRunAll();
  }
  // The sound of that name now playing, as its play id; -1 none.
  static int Playing(const char* name) {
    for (int i = 0; i < SoundGetChannelCount(); i++) {
      const SoundChannel* ch = SoundGetChannel(i);
      if (ch->playId != -1 && ch->sound && strcmp(ch->sound->name, name) == 0) return ch->playId;
    }
    return -1;
  }
  // The object update of the top screen: every item object's update function, once.
  static void UpdateScreen() {
    MenuStackEntry* top = MenuGetCurrent();
    Obj* screen = top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
    for (Obj* c = screen ? ObjFirstChild(screen) : nullptr; c; c = ObjNextSibling(c)) {
      if (c->lnk.sub != OBJSUB_CZQGUIRES) continue;
      ObjCzqguiRes* gui = reinterpret_cast<ObjCzqguiRes*>(c);
      if (gui->update) gui->update(c);
    }
  }
  static Obj* TopScreen() {
    MenuStackEntry* top = MenuGetCurrent();
    return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
  }
  static float Y(Obj* obj) {
    ObjVel* v = obj ? reinterpret_cast<ObjVel*>(ObjFindChildBySub(obj, OBJSUB_VEL)) : nullptr;
    return v ? v->position.y : -9999.0f;
  }
  // The alpha of the first display part of an object, -1 without one.
  static float Alpha(Obj* item) {
    for (Obj* c = item ? ObjFirstChild(item) : nullptr; c; c = ObjNextSibling(c)) {
      if (c->lnk.sub == OBJSUB_DISPRES) return reinterpret_cast<ObjDispRes*>(c)->colour[3];
    }
    return -1.0f;
  }
  static const float* PartColor(Obj* item, const char* part) {
    Obj* obj = czqgui_FindItemObject(item, part);
    return obj ? reinterpret_cast<ObjDispRes*>(obj)->colour : nullptr;
  }
  static int ImageState(Obj* item, const char* part) {
    CzqguiImageGeometry* g = ObjDispResGetGuiImage(czqgui_FindItemObject(item, part));
    return g ? g->state : -1;
  }
  MenuDef gRoot;
  testenv::FakeFrameClock clock_;
};

TEST_F(MenuTest, ChildrenKeepSortOrderAndReinstallingKeepsReferencesValid) {
  ASSERT_EQ(0, MenuInstallMenu(&(gRoot = Def("Root")), nullptr));
  const struct {
    const char* name;
    uint32_t sort;
  } kids[] = {{"Three", 3}, {"OneA", 1}, {"Two", 2}, {"OneB", 1}};
  for (const auto& k : kids) {
    MenuDef d = Def(k.name, MENU_TYPE_SCROLLING_LIST, k.sort);
    ASSERT_EQ(0, MenuInstallMenu(&d, "Root"));
  }
  EXPECT_EQ((std::vector<std::string>{"OneA", "OneB", "Two", "Three"}), Children("Root"));

  // Installing errors.
  MenuDef nameless = Def("");
  EXPECT_EQ(-1, MenuInstallMenu(nullptr, ""));
  EXPECT_EQ(-1, MenuInstallMenu(&nameless, "Root"));
  MenuDef orphan = Def("Orphan");
  EXPECT_EQ(-2, MenuInstallMenu(&orphan, "Nowhere"));

  // Installing "Two" again: the same record, its new values, no children, still a child.
  MenuDef grandchild = Def("Grand");
  MenuInstallMenu(&grandchild, "Two");
  MenuDef* two = MenuFind("Two");
  MenuDef again = Def("Two", MENU_TYPE_SCROLLING_LIST, 2, MENU_FLAG_DISABLED);
  ASSERT_EQ(0, MenuInstallMenu(&again, ""));
  EXPECT_EQ(two, MenuFind("Two"));
  EXPECT_EQ(MENU_FLAG_DISABLED, two->flags);
  EXPECT_TRUE(Children("Two").empty());
  EXPECT_EQ(1, MenuIsChildOf("Two", "Root"));
  EXPECT_EQ(0, MenuLinkChild("Grand", "Two"));
  EXPECT_EQ((std::vector<std::string>{"Grand"}), Children("Two"));

  EXPECT_EQ(-1, MenuLinkChild("", "Two"));
  EXPECT_EQ(-2, MenuLinkChild("Grand", "Nope"));
  EXPECT_EQ(0, MenuRemoveFromParent("Two", "Root"));
  EXPECT_TRUE(Children("Two").empty());
  EXPECT_EQ(0, MenuIsChildOf("Two", "Root"));
  EXPECT_EQ(-1, MenuRemoveFromParent("Two", "Root"));
  EXPECT_EQ(-1, MenuRemoveFromParent("Two", ""));
  EXPECT_EQ(-1, MenuRemoveFromParent("Nope", "Root"));
}

TEST_F(MenuTest, StackHoldsTenMenusAndReportsUnknownTypes) {
  EXPECT_EQ(nullptr, MenuGetCurrent());
  EXPECT_EQ(nullptr, MenuGetStackEntry(-1));
  EXPECT_EQ(nullptr, MenuGetStackEntry(10));
  MenuDef plain = Def("Plain", "NoSuchType");
  MenuInstallMenu(&plain, "");
  testenv::TruncateGameLog();
  for (int i = 0; i < 10; i++) ASSERT_EQ(0, MenuPush(MenuFind("Plain"))) << i;
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("ERROR: MenuGetMenuType():  Could not locate menu type "
                                        "'NoSuchType'. Did you forget to install this menu "
                                        "type?\n"));
  EXPECT_EQ(-1, MenuPush(MenuFind("Plain")));
  EXPECT_EQ(1, MenuIsDepth(9));
  EXPECT_EQ(9, MenuGetCurrent()->level);
  MenuCloseAll();
  EXPECT_EQ(0, MenuPush(nullptr));
  EXPECT_EQ(-1, MenuGetDepth());
  EXPECT_EQ(nullptr, MenuGetCurrent());
  EXPECT_EQ(-1, MenuGetDepth());
}

TEST_F(MenuTest, RunSelectsDescendsAndBacksOut) {
  EXPECT_EQ(MENU_RUN_NOT_INSTALLED,
            MenuRun("Nope", "", "Diag", "", "", nullptr, 0, 0, 0, 0, 0));
  Tree(12);
  gMetricsResult = -1;
  EXPECT_EQ(MENU_RUN_NO_METRICS, MenuRun("Root", "", "Diag", "", "", nullptr, 0, 0, 0, 0, 0));
  gMetricsResult = 0;
  StartRun();
  ASSERT_EQ(1, MenuIsOpen());
  MenuStackEntry* root = MenuGetCurrent();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(12, root->itemCount);
  EXPECT_FLOAT_EQ(1.0f, MenuGetColor(1)[1]);
  EXPECT_FLOAT_EQ(0.0f, MenuGetColor(1)[2]);

  // Down to entry 7, into its sub-menu, back: entry 7 is selected again and in the window.
  for (int i = 0; i < 7; i++) {
    MenuSetScrollState(MENU_SCROLL_DOWN);
    Frame();
  }
  EXPECT_EQ(7, root->selected);
  EXPECT_EQ(3, MenuListWindowTop(0));
  EXPECT_EQ(12, MenuSelectCurrent());  // the entry count
  Frame();
  ASSERT_EQ(1, MenuGetDepth());
  EXPECT_STREQ("Item7", MenuGetCurrent()->menu->name);
  EXPECT_NE(-1, Playing("MenuSelect"));
  MenuSignalCancel();
  Frame();
  ASSERT_EQ(0, MenuGetDepth());
  EXPECT_EQ(7, MenuGetCurrent()->selected);
  EXPECT_LE(MenuListWindowTop(0), 7);
  EXPECT_GT(MenuListWindowTop(0) + 5, 7);

  // Cancel at the root closes the menu system; MenuRun returns 0.
  MenuSignalCancel();
  Frame();
  Frame();
  EXPECT_EQ(0, MenuIsOpen());
  EXPECT_EQ(0, gRunResult);
  EXPECT_EQ(nullptr, MenuGetCurrent());
}

TEST_F(MenuTest, DisabledChildrenAndBackButtons) {
  ASSERT_EQ(0, MenuInstallMenu(&(gRoot = Def("Root")), ""));
  MenuDef off = Def("Off", MENU_TYPE_SCROLLING_LIST, 0, MENU_FLAG_DISABLED);
  MenuDef back = Def("Back", MENU_TYPE_BACK_BUTTON, 1);
  MenuInstallMenu(&off, "Root");
  MenuInstallMenu(&back, "Root");
  StartRun();
  MenuSelectCurrent();
  Frame();
  EXPECT_EQ(0, MenuGetDepth());
  EXPECT_EQ(-1, Playing("MenuSelect"));
  MenuSetScrollState(MENU_SCROLL_DOWN);
  Frame();
  MenuSelectCurrent();
  Frame();
  Frame();
  EXPECT_EQ(0, MenuIsOpen());
  EXPECT_EQ(0, gRunResult);
  EXPECT_NE(-1, Playing("MenuCancel"));
}

TEST_F(MenuTest, ScrollingStepsPagesAndSounds) {
  Tree(12);
  StartRun();
  MenuStackEntry* e = MenuGetCurrent();
  // At the top a step up changes nothing, plays nothing and clears the state.
  MenuSetScrollState(MENU_SCROLL_UP);
  Frame();
  EXPECT_EQ(0, e->selected);
  EXPECT_EQ(MENU_SCROLL_NONE, MenuGetScrollState());
  EXPECT_EQ(-1, Playing("MenuScrollUp"));
  // A page down from entry 0 selects entry 5, the bottom row, with one scroll sound.
  SoundSetNextPlayId(500);
  MenuSetScrollState(MENU_SCROLL_PAGE_DOWN);
  Frame();
  EXPECT_EQ(5, e->selected);
  EXPECT_EQ(1, MenuListWindowTop(0));
  EXPECT_EQ(500, Playing("MenuScrollDown"));
  EXPECT_EQ(1, SoundCountByName("MenuScrollDown"));
  // Page down to the end stops at the last entry.
  for (int i = 0; i < 3; i++) {
    MenuSetScrollState(MENU_SCROLL_PAGE_DOWN);
    Frame();
  }
  EXPECT_EQ(11, e->selected);
  EXPECT_EQ(7, MenuListWindowTop(0));
  MenuSetScrollState(MENU_SCROLL_PAGE_UP);
  Frame();
  EXPECT_EQ(6, e->selected);
  EXPECT_EQ(6, MenuListWindowTop(0));
  EXPECT_NE(-1, Playing("MenuScrollUp"));
  MenuClearActive();
  Frame();
}

TEST_F(MenuTest, SliderArithmetic) {
  struct {
    float height;
    int visible, children;
    float slider;
  } const heights[] = {{40, 5, 100, 13}, {40, 5, 10, 20}, {40, 5, 12, 40.0f * 5 / 12}};
  for (const auto& c : heights) {
    EXPECT_FLOAT_EQ(c.slider, MenuListSliderHeight(c.height, c.visible, c.children))
        << c.children;
  }
  // Track top 100, height 200, slider 40; 12 entries, 5 visible: s = 160 / 7.
  const float s = 160.0f / 7;
  EXPECT_FLOAT_EQ(100.0f, MenuListSliderY(100, 200, 40, 12, 5, 0, 0));
  EXPECT_FLOAT_EQ(100.0f - s * 3, MenuListSliderY(100, 200, 40, 12, 5, 3, 0));
  EXPECT_FLOAT_EQ(-60.0f, MenuListSliderY(100, 200, 40, 12, 5, 11, 1));
  EXPECT_FLOAT_EQ(-60.0f + s * 6, MenuListSliderY(100, 200, 40, 12, 5, 5, 1));
  EXPECT_FLOAT_EQ(-60.0f, MenuListSliderY(100, 200, 40, 12, 5, 20, 0));  // not below the track
}

TEST_F(MenuTest, HeldButtonsRepeatAfter500MsThenEvery160Ms) {
  InputButton b{};
  uint32_t mark = 0;
  std::vector<int> scrolls;
  for (int frame = 0; frame < 60; frame++) {
    b.pressed = frame == 0 ? 1 : 0;
    b.heldMs = 1 + frame * 16;
    if (MenuNavRepeat(&b, &mark)) scrolls.push_back(static_cast<int>(b.heldMs));
  }
  // Frames of 16 ms: 673 is exactly 160 ms after 513 and does not repeat yet.
  EXPECT_EQ((std::vector<int>{1, 513, 689, 865}), scrolls);
  b = InputButton{};
  EXPECT_EQ(0, MenuNavRepeat(&b, &mark));
  EXPECT_EQ(0, MenuNavRepeat(nullptr, &mark));
}

TEST_F(MenuTest, NavigationButtonsActOnlyForTheTopScreen) {
  Obj* stray = Folder("stray");
  EXPECT_EQ(-1, MenuNavUp(stray));
  Tree(12);
  StartRun();
  EXPECT_EQ(-2, MenuNavDown(stray));
  Obj* screen = Folder("RootScreen");
  Obj* button = Folder("RootBttn2", 1, screen);
  MenuGetCurrent()->layoutObject = screen->oid;
  InputButton* down = InputGetButton(MENU_INPUT_DOWN);
  down->pressed = 1;
  down->heldMs = 1;
  EXPECT_EQ(0, MenuNavDown(button));
  down->pressed = 0;
  EXPECT_EQ(MENU_SCROLL_DOWN, MenuGetScrollState());
  Frame();
  EXPECT_EQ(1, MenuGetCurrent()->selected);
  InputButton* select = InputGetButton(MENU_INPUT_SELECT);
  select->pressed = 1;
  EXPECT_EQ(0, MenuNavSelect(button));
  select->pressed = 0;
  Frame();
  ASSERT_EQ(1, MenuGetDepth());
  // The root's button no longer belongs to the top screen; back at the root closes the menus.
  EXPECT_EQ(-2, MenuNavBack(button));
  MenuSignalCancel();
  Frame();
  Obj* rebuilt = Folder("RootScreen");
  button = Folder("RootBttn4", 1, rebuilt);
  MenuGetCurrent()->layoutObject = rebuilt->oid;
  InputButton* back = InputGetButton(MENU_INPUT_BACK);
  back->pressed = 1;
  EXPECT_EQ(0, MenuNavBack(button));
  back->pressed = 0;
  EXPECT_EQ(0, MenuIsOpen());
  Frame();
  EXPECT_EQ(0, gRunResult);
}

TEST_F(MenuTest, AimPointsOnlyForPlayersZeroToThreeWhileOpen) {
  MenuSetAimPoint(10, 20, 0);
  EXPECT_FLOAT_EQ(-1.0f, MenuGetAimPoint(0)->x);  // closed: ignored
  EXPECT_EQ(0, MenuAimManual());
  Tree(2);
  StartRun();
  EXPECT_EQ(1, MenuAimManual());
  MenuSetAimPoint(10.7f, 20.2f, 3);
  EXPECT_FLOAT_EQ(10.0f, MenuGetAimPoint(3)->x);
  EXPECT_FLOAT_EQ(20.0f, MenuGetAimPoint(3)->y);
  for (int player : {4, 5, 100, -1}) MenuSetAimPoint(1, 1, player);
  EXPECT_EQ(nullptr, MenuGetAimPoint(4));
  for (int p = 0; p < 3; p++) EXPECT_FLOAT_EQ(-1.0f, MenuGetAimPoint(p)->x) << p;
  EXPECT_EQ(1, MenuAimAuto());
  EXPECT_FLOAT_EQ(-1.0f, MenuGetAimPoint(3)->x);
  MenuClearActive();
  Frame();
}

}  // namespace
