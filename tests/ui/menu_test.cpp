// The menu framework and scrolling-list menus, run frame by frame inside a process over the data
// set's "Diag" item definitions: the test feeds the input state and the aim points and reads the
// stack, the selection, the screens' objects and the menu sounds played.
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
#include "objects/res.h"
#include "stores/adjust.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"

namespace {

// The value-initialised record starts as zeros, so copying at most size minus one characters
// leaves each string terminated. The definition is self-contained: a caller may pass the text of a
// temporary string.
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

// Names come in the order of the child list, which is what the sort tests compare. An unknown menu
// and a menu without children both give an empty vector.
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
// The result of MenuComputeMetrics is dropped; the caller gets gMetricsResult instead, so a test
// can make MenuRun see a failing source. With the data set's rows of 36 the list height becomes 5
// * 36 = 180, while the other values stay as computed.
int FixedMetrics(const char* ns, int* m) {
  MenuComputeMetrics(ns, m);
  m[MENU_M_LIST_HEIGHT] = 5 * m[MENU_M_ENTRY_HEIGHT];
  m[MENU_M_VISIBLE] = 5;
  return gMetricsResult;
}

// -100 stands for a run that has not returned yet. StartRun sets it again, so a 0 read later comes
// from the run just started.
int gRunResult = -100;
void RunRoot(void*) {
  gRunResult = MenuRun("Root", "", "Diag", "MenuBackground", "bg", nullptr, 0xffffff, 0xffff00,
                       0x808080, 0x00ff00, 0x404040);
}

// Drives the menus through a process: a test posts a scroll, select or cancel, then calls Frame,
// in which the process inside MenuRun acts on it. Object updates are not part of Frame;
// UpdateScreen runs them separately. Tests that open menus close them with MenuClearActive and one
// more Frame, so that MenuRun can return before teardown.
class MenuTest : public guifix::GuiTest {
 protected:
  void SetUp() override {
    guifix::GuiTest::SetUp();
    // The data set's image set and layouts, and the list entries' record type.
    UseDataSetGui();
    // The order of these ints matters to ListScreenEntriesWindowAndScrollBar, which reads a record
    // as plain int32_t values: 0 is helpShown, 1 level, 2 index and 4 the handle in childMenu.
    ASSERT_EQ(0, RTDT_ParseHeader(&gRTDTParser,
                                  "typedef struct { int helpShown; int level; int index; "
                                  "int callback; int childMenu; } MenuScrollingMenuItemData;\n"));
    ASSERT_GE(Start(), 0);
    MenuShutdown();
    ASSERT_EQ(0, MenuInit());
    // A global outlives the fixture, so a -1 left by a test that stopped early would make later
    // runs fail for want of metrics.
    gMetricsResult = 0;
    MenuSetMetricsSource(FixedMetrics);
    ProcInit();
    // The menu sounds, long enough to stay busy while the test reads them.
    for (const char* name : {"MenuSelect", "MenuCancel", "MenuScrollUp", "MenuScrollDown"}) {
      // The files have to be in place before SoundLoadBank loads the "perm" bank below.
      const std::string path = roots.data(std::string("snd/perm/sounds/") + name + ".wav");
      ASSERT_TRUE(testenv::WriteToneWav(path, 5000, 8000, 1));
    }
    SoundSetConfig(2, 8, 44100, 1024, 0x8010);
    ASSERT_EQ(1, SoundInit());
    ASSERT_EQ(1, SoundLoadBank("perm", 1));
    // The tests write button states straight into this shared context. Clearing it keeps a press
    // from one test out of the next.
    memset(&InputGetContext()->state, 0, sizeof(InputState));
  }
  // This also runs when an ASSERT has ended the test body early, possibly with a process still
  // inside MenuRun. The menus go down before the sound they play through, and the base fixture
  // goes last.
  void TearDown() override {
    MenuShutdown();
    MenuSetMetricsSource(nullptr);
    ProcInit();
    SoundShutdown();
    Adj_Reset();
    guifix::GuiTest::TearDown();
  }
  // A root list "Root" with n children "Item<i>" (Item7 a list with one child of its own).
  void Tree(int n) {
    // The assignment yields gRoot itself, so its address can be passed in the same expression.
    ASSERT_EQ(0, MenuInstallMenu(&(gRoot = Def("Root")), ""));
    for (int i = 0; i < n; i++) {
      // The loop index is also the sort value, so entry i of the list is "Item<i>". The local
      // record ends with the iteration, yet the menu is found by name later: the framework holds
      // its own record.
      MenuDef child = Def(("Item" + std::to_string(i)).c_str(), MENU_TYPE_SCROLLING_LIST, i);
      ASSERT_EQ(0, MenuInstallMenu(&child, "Root"));
    }
    MenuDef leaf = Def("Leaf", MENU_TYPE_SCROLLING_LIST);
    // With seven children or fewer there is no "Item7" and the install returns -2 for the unknown
    // parent, so the result is not checked here.
    MenuInstallMenu(&leaf, "Item7");
  }
  // On return the first frame has run, so the root menu is on the stack and its screen can be
  // looked up. The camera test calls this twice, which relies on ProcAddDef accepting the same
  // name again.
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
    // The clock moves before the processes run, so they see the new frame's time.
    clock_.Frame(16, 16);
    ProcRunAll();
  }
  // The sound of that name now playing, as its play id; -1 none.
  static int Playing(const char* name) {
    for (int i = 0; i < SoundGetChannelCount(); i++) {
      const SoundChannel* ch = SoundGetChannel(i);
      // A playId of -1 marks a channel without a playing sound. The sound pointer is tested before
      // its name is read, and the first matching channel wins.
      if (ch->playId != -1 && ch->sound && strcmp(ch->sound->name, name) == 0) return ch->playId;
    }
    return -1;
  }
  // The object update of the top screen: every item object's update function, once.
  static void UpdateScreen() {
    // Hover, help text and gun selection come from the entries' own update functions, which
    // ProcRunAll does not reach. A test that checks any of these has to call this after Frame.
    MenuStackEntry* top = MenuGetCurrent();
    Obj* screen = top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
    for (Obj* c = screen ? ObjFirstChild(screen) : nullptr; c; c = ObjNextSibling(c)) {
      // The check comes before the cast: a child of another kind is not an ObjCzqguiRes and has no
      // update member to read.
      if (c->lnk.sub != OBJSUB_CZQGUIRES) continue;
      ObjCzqguiRes* gui = reinterpret_cast<ObjCzqguiRes*>(c);
      if (gui->update) gui->update(c);
    }
  }
  // Looked up again through the stack entry at each call. Going into a sub-menu and back builds a
  // new screen, so a pointer kept across that no longer refers to the top one.
  static Obj* TopScreen() {
    MenuStackEntry* top = MenuGetCurrent();
    return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
  }
  // Positions are held in a velocity child rather than in the object. -9999 lies far off any list
  // row, so a missing object or child fails the comparison instead of passing for a position at 0.
  static float Y(Obj* obj) {
    ObjVel* v = obj ? reinterpret_cast<ObjVel*>(ObjFindChildBySub(obj, OBJSUB_VEL)) : nullptr;
    return v ? v->position.y : -9999.0f;
  }
  // The alpha of the first display part of an object, -1 without one.
  static float Alpha(Obj* item) {
    // -1 keeps an object without a display part apart from a hidden one, whose alpha is 0.
    for (Obj* c = item ? ObjFirstChild(item) : nullptr; c; c = ObjNextSibling(c)) {
      if (c->lnk.sub == OBJSUB_DISPRES) return reinterpret_cast<ObjDispRes*>(c)->colour[3];
    }
    return -1.0f;
  }
  // Gives null for a part the item does not have. The callers index the result directly, so they
  // must name a part that exists.
  static const float* PartColor(Obj* item, const char* part) {
    Obj* obj = czqgui_FindItemObject(item, part);
    return obj ? reinterpret_cast<ObjDispRes*>(obj)->colour : nullptr;
  }
  // -1 means the part has no image; otherwise the state is one of the looks, which the button
  // tests compare with the MENU_LOOK values.
  static int ImageState(Obj* item, const char* part) {
    CzqguiImageGeometry* g = ObjDispResGetGuiImage(czqgui_FindItemObject(item, part));
    return g ? g->state : -1;
  }
  MenuDef gRoot;
  testenv::FakeFrameClock clock_;
};

TEST_F(MenuTest, ChildrenKeepSortOrderAndReinstallingKeepsReferencesValid) {
  // A null parent installs a root menu just as the empty string does in the other tests.
  ASSERT_EQ(0, MenuInstallMenu(&(gRoot = Def("Root")), nullptr));
  const struct {
    const char* name;
    uint32_t sort;
  } kids[] = {{"Three", 3}, {"OneA", 1}, {"Two", 2}, {"OneB", 1}};
  for (const auto& k : kids) {
    MenuDef d = Def(k.name, MENU_TYPE_SCROLLING_LIST, k.sort);
    ASSERT_EQ(0, MenuInstallMenu(&d, "Root"));
  }
  // The two entries with sort value 1 keep their order of installation: a new child goes behind
  // those with an equal value.
  EXPECT_EQ((std::vector<std::string>{"OneA", "OneB", "Two", "Three"}), Children("Root"));

  // Installing errors.
  MenuDef nameless = Def("");
  // A missing record or an empty name gives -1, while a parent that is not installed gives -2.
  EXPECT_EQ(-1, MenuInstallMenu(nullptr, ""));
  EXPECT_EQ(-1, MenuInstallMenu(&nameless, "Root"));
  MenuDef orphan = Def("Orphan");
  EXPECT_EQ(-2, MenuInstallMenu(&orphan, "Nowhere"));

  // Installing "Two" again: the same record, its new values, no children, still a child.
  MenuDef grandchild = Def("Grand");
  MenuInstallMenu(&grandchild, "Two");
  MenuDef* two = MenuFind("Two");
  MenuDef again = Def("Two", MENU_TYPE_SCROLLING_LIST, 2, MENU_FLAG_DISABLED);
  // The empty parent leaves the menu where it was, under "Root". Because the record is reused in
  // place, pointers to it, such as those in the parent's child list, still hold after a reinstall.
  ASSERT_EQ(0, MenuInstallMenu(&again, ""));
  EXPECT_EQ(two, MenuFind("Two"));
  EXPECT_EQ(MENU_FLAG_DISABLED, two->flags);
  EXPECT_TRUE(Children("Two").empty());
  EXPECT_EQ(1, MenuIsChildOf("Two", "Root"));
  // "Grand" lost its place under "Two" in the reinstall but is still installed itself, so it can
  // be linked again by name.
  EXPECT_EQ(0, MenuLinkChild("Grand", "Two"));
  EXPECT_EQ((std::vector<std::string>{"Grand"}), Children("Two"));

  EXPECT_EQ(-1, MenuLinkChild("", "Two"));
  EXPECT_EQ(-2, MenuLinkChild("Grand", "Nope"));
  EXPECT_EQ(0, MenuRemoveFromParent("Two", "Root"));
  // Taking a menu from its parent also empties the menu's own child list.
  EXPECT_TRUE(Children("Two").empty());
  EXPECT_EQ(0, MenuIsChildOf("Two", "Root"));
  // Removal has one error code: a menu that is no longer a child, an empty parent name and an
  // unknown menu all give -1. MenuLinkChild differs, with -2 for an unknown parent.
  EXPECT_EQ(-1, MenuRemoveFromParent("Two", "Root"));
  EXPECT_EQ(-1, MenuRemoveFromParent("Two", ""));
  EXPECT_EQ(-1, MenuRemoveFromParent("Nope", "Root"));
}

TEST_F(MenuTest, StackHoldsTenMenusAndReportsUnknownTypes) {
  EXPECT_EQ(nullptr, MenuGetCurrent());
  // Valid stack indices run from 0 to 9, so these two calls probe just outside either end.
  EXPECT_EQ(nullptr, MenuGetStackEntry(-1));
  EXPECT_EQ(nullptr, MenuGetStackEntry(10));
  MenuDef plain = Def("Plain", "NoSuchType");
  MenuInstallMenu(&plain, "");
  // Emptied here so that the message found below was logged by the pushes that follow.
  testenv::TruncateGameLog();
  // A menu of an unknown type is still pushed with result 0; the log is where the missing type
  // shows.
  for (int i = 0; i < 10; i++) ASSERT_EQ(0, MenuPush(MenuFind("Plain"))) << i;
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("ERROR: MenuGetMenuType():  Could not locate menu type "
                                        "'NoSuchType'. Did you forget to install this menu "
                                        "type?\n"));
  // The eleventh push is refused and leaves the stack alone, with level 9 still on top.
  EXPECT_EQ(-1, MenuPush(MenuFind("Plain")));
  EXPECT_EQ(1, MenuIsDepth(9));
  EXPECT_EQ(9, MenuGetCurrent()->level);
  MenuCloseAll();
  // Pushing null counts as success but adds nothing. An empty stack has depth -1, and asking it
  // for the current menu does not change that.
  EXPECT_EQ(0, MenuPush(nullptr));
  EXPECT_EQ(-1, MenuGetDepth());
  EXPECT_EQ(nullptr, MenuGetCurrent());
  EXPECT_EQ(-1, MenuGetDepth());
}

TEST_F(MenuTest, RunSelectsDescendsAndBacksOut) {
  // This call and the one with failing metrics are made straight from the test, outside a process.
  // That works because both return their error instead of going on to run frames.
  EXPECT_EQ(MENU_RUN_NOT_INSTALLED, MenuRun("Nope", "", "Diag", "", "", nullptr, 0, 0, 0, 0, 0));
  Tree(12);
  gMetricsResult = -1;
  EXPECT_EQ(MENU_RUN_NO_METRICS, MenuRun("Root", "", "Diag", "", "", nullptr, 0, 0, 0, 0, 0));
  gMetricsResult = 0;
  StartRun();
  ASSERT_EQ(1, MenuIsOpen());
  MenuStackEntry* root = MenuGetCurrent();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(12, root->itemCount);
  // Colour 1 is the second colour argument of RunRoot, 0xffff00: green is 1 and blue is 0.
  EXPECT_FLOAT_EQ(1.0f, MenuGetColor(1)[1]);
  EXPECT_FLOAT_EQ(0.0f, MenuGetColor(1)[2]);

  // Down to entry 7, into its sub-menu, back: entry 7 is selected again and in the window.
  for (int i = 0; i < 7; i++) {
    // One scroll state moves the selection one entry in one frame, so seven rounds lead from entry
    // 0 to entry 7.
    MenuSetScrollState(MENU_SCROLL_DOWN);
    Frame();
  }
  EXPECT_EQ(7, root->selected);
  // Entry 7 sits in the bottom one of 5 rows, so the window starts at 7 - 4 = 3.
  EXPECT_EQ(3, MenuListWindowTop(0));
  // The call only posts the selection; the sub-menu is pushed in the next frame. The return value
  // is the number of entries, not a status.
  EXPECT_EQ(12, MenuSelectCurrent());  // the entry count
  Frame();
  ASSERT_EQ(1, MenuGetDepth());
  EXPECT_STREQ("Item7", MenuGetCurrent()->menu->name);
  EXPECT_NE(-1, Playing("MenuSelect"));
  MenuSignalCancel();
  Frame();
  ASSERT_EQ(0, MenuGetDepth());
  EXPECT_EQ(7, MenuGetCurrent()->selected);
  // The window covers entries top to top + 4, so top <= 7 < top + 5 says that entry 7 is visible
  // without fixing its row.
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
  // Entry 0, the disabled one, is selected at the start. Choosing it neither pushes a menu nor
  // plays the select sound.
  MenuSelectCurrent();
  Frame();
  EXPECT_EQ(0, MenuGetDepth());
  EXPECT_EQ(-1, Playing("MenuSelect"));
  MenuSetScrollState(MENU_SCROLL_DOWN);
  Frame();
  // A back button entry acts as a cancel. Chosen at the root it closes the menus, MenuRun returns
  // 0, and the cancel sound is played.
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
  // The state is cleared even though nothing moved; otherwise the same request would be handled
  // again in the next frame.
  EXPECT_EQ(MENU_SCROLL_NONE, MenuGetScrollState());
  EXPECT_EQ(-1, Playing("MenuScrollUp"));
  // A page down from entry 0 selects entry 5, the bottom row, with one scroll sound.
  SoundSetNextPlayId(500);
  MenuSetScrollState(MENU_SCROLL_PAGE_DOWN);
  Frame();
  EXPECT_EQ(5, e->selected);
  // Entry 5 in the bottom row puts the window top at 5 - 4 = 1.
  EXPECT_EQ(1, MenuListWindowTop(0));
  EXPECT_EQ(500, Playing("MenuScrollDown"));
  EXPECT_EQ(1, SoundCountByName("MenuScrollDown"));
  // Page down to the end stops at the last entry.
  for (int i = 0; i < 3; i++) {
    // The selection goes 5, 10, 11 and stays at 11, since the second page is cut short at the last
    // entry. The window top ends at 12 - 5 = 7.
    MenuSetScrollState(MENU_SCROLL_PAGE_DOWN);
    Frame();
  }
  EXPECT_EQ(11, e->selected);
  EXPECT_EQ(7, MenuListWindowTop(0));
  MenuSetScrollState(MENU_SCROLL_PAGE_UP);
  Frame();
  // A page up takes 11 to 6. That is above the window top of 7, so the window moves up just far
  // enough to make entry 6 its first row.
  EXPECT_EQ(6, e->selected);
  EXPECT_EQ(6, MenuListWindowTop(0));
  EXPECT_NE(-1, Playing("MenuScrollUp"));
  MenuClearActive();
  Frame();
}

TEST_F(MenuTest, HelpBoxShowsTheSelectedEntrysHelp) {
  Tree(3);
  StartRun();
  // The lambda looks the text up afresh at each call and gives "-" when it has no resource, so a
  // missing text fails a comparison instead of crashing the test.
  auto helpKey = [] {
    Obj* text = czqgui_FindSubItemObject(TopScreen(), "RootHelpText", "text");
    ResNode* res = ObjDispResGetTextRes(text);
    return std::string(res ? res->name : "-");
  };
  EXPECT_EQ("Root_HELP", helpKey());  // the menu's own help until an entry shows its own
  UpdateScreen();
  EXPECT_EQ("Item0_HELP", helpKey());
  MenuSetScrollState(MENU_SCROLL_DOWN);
  Frame();
  UpdateScreen();
  EXPECT_EQ("Item1_HELP", helpKey());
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
    // In proportion, 40 * 5 / 100 would be 2, but the slider does not shrink that far and stays at
    // 13. With 10 children the plain share applies: 40 * 5 / 10 = 20.
    EXPECT_FLOAT_EQ(c.slider, MenuListSliderHeight(c.height, c.visible, c.children)) << c.children;
  }
  // Track top 100, height 200, slider 40; 12 entries, 5 visible: s = 160 / 7.
  const float s = 160.0f / 7;
  EXPECT_FLOAT_EQ(100.0f, MenuListSliderY(100, 200, 40, 12, 5, 0, 0));
  // The free travel of 200 - 40 is divided over the 12 - 5 = 7 steps the window can make. With a
  // last argument of 0 the index is the window's top row, and y falls as the slider goes down.
  EXPECT_FLOAT_EQ(100.0f - s * 3, MenuListSliderY(100, 200, 40, 12, 5, 3, 0));
  // With a last argument of 1 the index is the bottom row: 11 means a window top of 11 - 4 = 7,
  // the end of the track at 100 - 160 = -60. In the next check, 5 means a top of 1, one step below
  // the start.
  EXPECT_FLOAT_EQ(-60.0f, MenuListSliderY(100, 200, 40, 12, 5, 11, 1));
  EXPECT_FLOAT_EQ(-60.0f + s * 6, MenuListSliderY(100, 200, 40, 12, 5, 5, 1));
  EXPECT_FLOAT_EQ(-60.0f, MenuListSliderY(100, 200, 40, 12, 5, 20, 0));  // not below the track
}

TEST_F(MenuTest, HeldButtonsRepeatAfter500MsThenEvery160Ms) {
  InputButton b{};
  MenuHoldMark mark;
  std::vector<int> scrolls;
  for (int frame = 0; frame < 60; frame++) {
    // The press lasts one frame, while the held time starts at 1 and grows by 16. Frame 31 has 497
    // ms, still short of the delay, and frame 32 has 513, which gives the first repeat.
    b.pressed = frame == 0 ? 1 : 0;
    b.heldMs = 1 + frame * 16;
    // The mark carries the time of the last step from call to call, so it has to be the same
    // object for the whole hold. After 689 the same rule applies again: 849 is exactly 160 later
    // and is skipped, and 865 repeats.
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
  // The handlers give -1 when no menu is open, -2 when the object is not part of the top screen,
  // and 0 when they ran.
  EXPECT_EQ(-1, MenuNavUp(stray));
  Tree(12);
  StartRun();
  EXPECT_EQ(-2, MenuNavDown(stray));
  Obj* screen = Folder("RootScreen");
  Obj* button = Folder("RootBttn2", 1, screen);
  // The hand-made folder takes the place of the built screen, which makes its child a button of
  // the top screen as far as the handlers can tell.
  MenuGetCurrent()->layoutObject = screen->oid;
  InputButton* down = InputGetButton(MENU_INPUT_DOWN);
  down->pressed = 1;
  down->heldMs = 1;
  EXPECT_EQ(0, MenuNavDown(button));
  // No input update runs in this test, so a press stays set until it is cleared by hand.
  down->pressed = 0;
  EXPECT_EQ(MENU_SCROLL_DOWN, MenuGetScrollState());
  Frame();
  EXPECT_EQ(1, MenuGetCurrent()->selected);
  InputButton* select = InputGetButton(MENU_INPUT_SELECT);
  select->pressed = 1;
  // Like the down handler, this records the request; the sub-menu of entry 1 is on the stack after
  // the next frame.
  EXPECT_EQ(0, MenuNavSelect(button));
  select->pressed = 0;
  Frame();
  ASSERT_EQ(1, MenuGetDepth());
  // The root's button no longer belongs to the top screen; back at the root closes the menus.
  EXPECT_EQ(-2, MenuNavBack(button));
  MenuSignalCancel();
  Frame();
  // Backing out gave the root entry a screen of its own again, so the folder and button have to be
  // set up once more.
  Obj* rebuilt = Folder("RootScreen");
  button = Folder("RootBttn4", 1, rebuilt);
  MenuGetCurrent()->layoutObject = rebuilt->oid;
  InputButton* back = InputGetButton(MENU_INPUT_BACK);
  back->pressed = 1;
  EXPECT_EQ(0, MenuNavBack(button));
  back->pressed = 0;
  // Going back at the root closes the menus within the handler itself. The frame after it lets
  // MenuRun return.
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
  // The fraction is dropped on storing: 10.7 becomes 10 and 20.2 becomes 20.
  EXPECT_FLOAT_EQ(10.0f, MenuGetAimPoint(3)->x);
  EXPECT_FLOAT_EQ(20.0f, MenuGetAimPoint(3)->y);
  // None of these indices may reach the four stored points. The loop below checks that no other
  // player's point took the value 1.
  for (int player : {4, 5, 100, -1}) MenuSetAimPoint(1, 1, player);
  EXPECT_EQ(nullptr, MenuGetAimPoint(4));
  for (int p = 0; p < 3; p++) EXPECT_FLOAT_EQ(-1.0f, MenuGetAimPoint(p)->x) << p;
  // Leaving manual aim resets the stored points to -1, the value that means no aim.
  EXPECT_EQ(1, MenuAimAuto());
  EXPECT_FLOAT_EQ(-1.0f, MenuGetAimPoint(3)->x);
  MenuClearActive();
  Frame();
}

TEST_F(MenuTest, MetricsFromTheNamespace) {
  // The data set: frame 430 high at y -84, title line at -144 (4 high, from x 203, 960 wide),
  // rows 36 high, the track from -149 down 355, the slider 60 high.
  int m[MENU_METRICS];
  ASSERT_EQ(0, MenuComputeMetrics("Diag", m));
  // The list starts one unit under the title line, at -144 - 4 - 1 = -149. The frame ends at -84 -
  // 430 = -514, and with 10 left free the list is 514 - 149 - 10 = 355 high. That holds 355 / 36 =
  // 9 whole rows.
  EXPECT_EQ((std::vector<int>{203, -149, 960, 355, 36, 9, -149, 355, 60, 0}),
            std::vector<int>(m, m + MENU_METRICS));
  EXPECT_EQ(-1, MenuComputeMetrics(nullptr, m));

  // Missing pieces: logged each with its message; the list top falls to -1 (the list then
  // reaches (514 - 1 - 10) / 36 = 13 rows), no entry height gives no visible entries.
  const struct {
    const char* def;
    const char* message;
    int listTop, visible;
  } missing[] = {
      {"MenuTitleLine", "ERROR: Menu item 'MenuTitleLine' does not exist in namespace 'Diag'!\n",
       -1, 13},
      {"MenuScrollListItemNameIcon",
       "ERROR: Menu item 'MenuScrollListItemNameIcon' does not exist in namespace 'Diag'!\n", -1,
       0},  // the title line stays deleted
  };
  for (const auto& c : missing) {
    testenv::TruncateGameLog();
    // The deletions add up from case to case, so the order of the table matters.
    ASSERT_EQ(1, czqgui_DeleteItemDef("Diag", c.def));
    // Missing definitions are logged but do not fail the call; the metrics get fallback values
    // instead.
    ASSERT_EQ(0, MenuComputeMetrics("Diag", m));
    EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(c.message)) << c.def;
    EXPECT_EQ(c.listTop, m[MENU_M_LIST_TOP]) << c.def;
    EXPECT_EQ(c.visible, m[MENU_M_VISIBLE]) << c.def;
  }
  // Run through MenuRun without a metrics source.
  MenuSetMetricsSource(nullptr);
  Tree(3);
  StartRun();
  // The title line is still deleted, so a list top of -1 shows that the run computed its metrics
  // from the namespace itself.
  EXPECT_EQ(-1, MenuGetMetrics()[MENU_M_LIST_TOP]);
  MenuClearActive();
  Frame();
}

TEST_F(MenuTest, ListScreenEntriesWindowAndScrollBar) {
  Tree(12);
  StartRun();
  Obj* screen = TopScreen();
  ASSERT_NE(nullptr, screen);
  const int* m = MenuGetMetrics();
  // Twelve entries at the list x, one row apart; the first five visible, the rest hidden.
  std::vector<Obj*> entries;
  for (int i = 0; i < 12; i++) {
    // An entry object is named after its menu, then its index, then "Item": entry 0 is
    // "Item00Item" and entry 11 is "Item1111Item".
    const std::string name = "Item" + std::to_string(i) + std::to_string(i) + "Item";
    entries.push_back(czqgui_FindLayoutObject(screen, name.c_str()));
    ASSERT_NE(nullptr, entries.back()) << name;
    EXPECT_FLOAT_EQ(static_cast<float>(m[MENU_M_LIST_TOP] - i * m[MENU_M_ENTRY_HEIGHT]),
                    Y(entries[i]));
    // Entries outside the window stay in the layout at their row positions and are hidden through
    // alpha alone.
    EXPECT_FLOAT_EQ(i < 5 ? 1.0f : 0.0f, Alpha(entries[i])) << i;
  }
  // The scroll bar's slider: 60 x 5 / 12 = 25 high.
  Obj* bar = czqgui_FindLayoutObject(screen, "RootScrollBar");
  ASSERT_NE(nullptr, bar);
  // The run overwrites the 60 computed from the namespace with the height for this list, so the
  // value has to be read after StartRun.
  EXPECT_EQ(25, m[MENU_M_SLIDER_HEIGHT]);
  ASSERT_NE(nullptr, czqgui_FindItemObject(bar, "slider"));
  // Page down: entry 5 is the bottom row, entry 0 leaves the window, the slider moves down.
  MenuSetScrollState(MENU_SCROLL_PAGE_DOWN);
  Frame();
  EXPECT_EQ(5, MenuGetCurrent()->selected);
  // The rows move with the window: entry 5 now stands in row 4, at -149 - 4 * 36 = -293.
  EXPECT_FLOAT_EQ(static_cast<float>(m[MENU_M_LIST_TOP] - 4 * m[MENU_M_ENTRY_HEIGHT]),
                  Y(entries[5]));
  EXPECT_FLOAT_EQ(0.0f, Alpha(entries[0]));
  EXPECT_FLOAT_EQ(1.0f, Alpha(entries[5]));
  // The travel is 355 - 25 = 330 over 7 steps. Entry 5 in the bottom row means one step, so the
  // slider lies about 47 below the track top.
  EXPECT_FLOAT_EQ(MenuListSliderY(m[MENU_M_TRACK_TOP], m[MENU_M_TRACK_HEIGHT], 25, 12, 5, 5, 1),
                  Y(czqgui_FindItemObject(bar, "slider")));
  // The entries' update: the selected one hovers and shows its help, the others not.
  UpdateScreen();
  for (int i : {4, 5}) {
    EXPECT_EQ(i == 5 ? 1 : 0, ImageState(entries[i], "frame")) << i;
    const int32_t* record = static_cast<const int32_t*>(czqgui_GetItemData(entries[i]));
    ASSERT_NE(nullptr, record);
    EXPECT_EQ((std::vector<int32_t>{i == 5, 0, i}), std::vector<int32_t>(record, record + 3));
    EXPECT_STREQ(("Item" + std::to_string(i)).c_str(),
                 MenuFromHandle(static_cast<uint32_t>(record[4]))->name);
    // The blue channel tells the two colours apart: it is 1 in 0xffffff for the normal entry and 0
    // in 0xffff00 for the selected one.
    EXPECT_FLOAT_EQ(MenuGetColor(i == 5 ? 1 : 0)[2], PartColor(entries[i], "name")[2]) << i;
  }
  // Into entry 5's menu and back: the list is built again with entry 5 selected and shown.
  MenuSelectCurrent();
  Frame();
  ASSERT_EQ(1, MenuGetDepth());
  // "Item5" has no children, so its list needs no scroll bar.
  EXPECT_EQ(nullptr, czqgui_FindLayoutObject(TopScreen(), "RootScrollBar"));
  MenuSignalCancel();
  Frame();
  screen = TopScreen();
  EXPECT_EQ(5, MenuGetCurrent()->selected);
  // The list was built anew, so the entries are looked up again; the pointers collected above
  // belong to the former screen.
  EXPECT_FLOAT_EQ(1.0f, Alpha(czqgui_FindLayoutObject(screen, "Item55Item")));
  EXPECT_FLOAT_EQ(0.0f, Alpha(czqgui_FindLayoutObject(screen, "Item00Item")));
  MenuClearActive();
  Frame();
  // Closing the menus deletes the layout along with the screen.
  EXPECT_EQ(0, czqgui_LayoutExists("Root"));
}

TEST_F(MenuTest, ShortListsHaveNoScrollBarAndHideNothing) {
  Tree(5);
  StartRun();
  Obj* screen = TopScreen();
  ASSERT_NE(nullptr, screen);
  // Five entries exactly fill the window of five, the largest list that does without a scroll bar.
  EXPECT_EQ(nullptr, czqgui_FindLayoutObject(screen, "RootScrollBar"));
  for (int i = 0; i < 5; i++) {
    const std::string name = "Item" + std::to_string(i) + std::to_string(i) + "Item";
    EXPECT_NE(0.0f, Alpha(czqgui_FindLayoutObject(screen, name.c_str()))) << i;
  }
  MenuClearActive();
  Frame();
}

TEST_F(MenuTest, EntryKindsFollowValueKeyAndIcon) {
  // The second coin slot's pay-apart adjustment, in an adjustments store of its own.
  AdjDef apart = {};
  snprintf(apart.name, sizeof apart.name, "coinSlot2CC");
  apart.maxValue = 1;
  apart.increment = 1;
  ASSERT_EQ(0, Adj_AddDefs("altPay", &apart, 1));
  ASSERT_EQ(0, Adj_SetInt("altPay", "coinSlot2CC", 0));
  MenuInstallMenu(&(gRoot = Def("Root")), "");
  const struct {
    const char* name;
    const char* value;
    const char* icon;
    const char* definition;  // the copied definition's parts: name, value, icon res
    std::vector<std::string> res;
  } kinds[] = {
      {"Plain", "", "", "MenuScrollListItemNameOnly", {"Plain_NAME", "", ""}},
      {"Pic", "", "icon_info", "MenuScrollListItemNameIcon", {"Pic_NAME", "", "icon_info"}},
      {"Val", "key", "", "MenuScrollListItemNameValue", {"Val_NAME", "Val_VALUE", ""}},
      {"Both",
       "key",
       "icon_info",
       "MenuScrollListItemNameValueIcon",
       {"Both_NAME", "Both_VALUE", "icon_info"}},
      {"DiagMenuAdj_coin_coin1ValueX",
       "key",
       "icon_info",
       "MenuScrollListItemNameValueIcon",
       {"DiagMenuAdj_coin_coin1ValueXCC_NAME", "DiagMenuAdj_coin_coin1ValueX_VALUE", "icon_info"}},
  };
  uint32_t sort = 0;
  for (const auto& k : kinds) {
    // The rising sort value keeps the list in table order, so a position in the table is also the
    // index in the entry's name.
    MenuDef d = Def(k.name, MENU_TYPE_SCROLLING_LIST, sort++);
    strcpy(d.valueKey, k.value);
    strcpy(d.titleIcon, k.icon);
    ASSERT_EQ(0, MenuInstallMenu(&d, "Root"));
  }
  // The setting is 0 while the menus are installed and 1 when the list is built, so the "CC" name
  // expected in the last case follows the value at build time. The value text of that entry has no
  // "CC".
  ASSERT_EQ(0, Adj_SetInt("altPay", "coinSlot2CC", 1));
  MenuStackEntry entry{};
  entry.menu = MenuFind("Root");
  entry.level = 0;
  // The list is built without a process or a stack, from an entry filled in by hand. Nothing else
  // cleans up afterwards, so the test kills the screen and deletes the layout itself.
  ASSERT_EQ(0, MenuScrollingListBuild(entry.menu, &entry, MenuGetMetrics()));
  EXPECT_EQ(5, entry.itemCount);
  int index = 0;
  for (const auto& k : kinds) {
    const std::string name = std::string(k.name) + std::to_string(index++) + "Item";
    List* parts = czqgui_GetItemDef("Diag", name.c_str());
    ASSERT_NE(nullptr, parts) << name;
    // A part the definition lacks leaves its place empty, which is how the table writes it.
    std::vector<std::string> res = {"", "", ""};
    for (ListNode* n = parts->head; n; n = n->next) {
      const CzqguiItemPart* p = static_cast<const CzqguiItemPart*>(n->data);
      const char* names[] = {"name", "value", "icon"};
      for (int i = 0; i < 3; i++) {
        if (strcmp(p->name, names[i]) == 0) res[i] = p->res;
      }
    }
    EXPECT_EQ(k.res, res) << name;
    // The copy must have as many parts as the definition it was chosen from.
    EXPECT_EQ(static_cast<int>(czqgui_GetItemDef("Diag", k.definition)->count),
              static_cast<int>(parts->count))
        << name;
  }
  EXPECT_EQ(-1, MenuScrollingListBuild(nullptr, &entry, MenuGetMetrics()));
  Obj* screen = ObjGetById(entry.layoutObject);
  ASSERT_NE(nullptr, screen);
  ObjKill(screen);
  czqgui_DeleteLayout("Root");
  EXPECT_EQ(nullptr, czqgui_GetItemDef("Diag", "Plain0Item"));  // the copies go with the layout
}

TEST_F(MenuTest, ButtonBarOnlyForTypesWithButtons) {
  MenuType bare{};
  strcpy(bare.name, "Bare");
  bare.build = [](MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
    const char* none[] = {""};
    return MenuCreateScreen(menu, entry, metrics, none);
  };
  MenuInstallMenuType(&bare);
  MenuDef page = Def("Page", "Bare");
  MenuInstallMenu(&page, "");
  Tree(3);
  MenuDef* root = MenuFind("Root");
  // MenuFind gives the live record, so the button texts can be changed in place, but before
  // StartRun, because the screen takes them while it is built. Index 1 counts from zero and is the
  // button named "RootBttn2".
  strcpy(root->buttons[1].image, "button");
  strcpy(root->buttons[1].label, "RootDown");
  StartRun();
  Obj* screen = TopScreen();
  // The list's four buttons carry their handlers; the down button's parts took the menu's keys.
  const MenuButtonFn fns[] = {MenuNavUp, MenuNavDown, MenuNavSelect, MenuNavBack};
  for (int k = 1; k <= 4; k++) {
    Obj* b = czqgui_FindLayoutObject(screen, ("RootBttn" + std::to_string(k)).c_str());
    ASSERT_NE(nullptr, b) << k;
    EXPECT_EQ(fns[k - 1], reinterpret_cast<ObjCzqguiRes*>(b)->update) << k;
  }
  EXPECT_NE(nullptr, czqgui_FindLayoutObject(screen, "RootBttnBarFrame"));
  for (ListNode* n = czqgui_GetItemDef("Diag", "RootBttn2")->head; n; n = n->next) {
    const CzqguiItemPart* p = static_cast<const CzqguiItemPart*>(n->data);
    // Each part of the button is either the label or takes the image name, so the loop also fails
    // on a part that kept its original resource.
    EXPECT_STREQ(strcmp(p->name, "label") == 0 ? "RootDown" : "button", p->res);
  }
  // The down button pressed: scroll state set, the selected look.
  InputButton* down = InputGetButton(MENU_INPUT_DOWN);
  down->pressed = 1;
  down->heldMs = 1;
  Obj* bttn2 = czqgui_FindLayoutObject(screen, "RootBttn2");
  // One call does two jobs: it posts the scroll request and gives the button its pressed look. The
  // call after the release restores the normal look.
  EXPECT_EQ(0, MenuNavDown(bttn2));
  EXPECT_EQ(MENU_SCROLL_DOWN, MenuGetScrollState());
  EXPECT_EQ(MENU_LOOK_SELECTED, ImageState(bttn2, "button"));
  EXPECT_FLOAT_EQ(MenuGetColor(3)[1], PartColor(bttn2, "label")[1]);
  *down = InputButton{};
  EXPECT_EQ(0, MenuNavDown(bttn2));
  EXPECT_EQ(MENU_LOOK_NORMAL, ImageState(bttn2, "button"));

  // A page type without button handlers: frame, title and help box, no button bar.
  ASSERT_EQ(0, MenuPush(MenuFind("Page")));
  // The push builds the screen at once, without a frame in between.
  screen = TopScreen();
  ASSERT_NE(nullptr, screen);
  EXPECT_NE(nullptr, czqgui_FindLayoutObject(screen, "PageFrame"));
  EXPECT_NE(nullptr, czqgui_FindLayoutObject(screen, "PageHelpText"));
  EXPECT_EQ(nullptr, czqgui_FindLayoutObject(screen, "PageBttnBarFrame"));
  EXPECT_EQ(nullptr, czqgui_FindLayoutObject(screen, "PageBttn1"));
  MenuClearActive();
  Frame();
}

TEST_F(MenuTest, FixedLayoutPagesCarryTheirPosition) {
  // Two layouts of the namespace's pieces: A's items at (10, -20) and (30, -60), B's at (0, 0).
  const struct {
    const char* layout;
    const char* def;
    float x, y;
  } items[] = {{"PageA", "MenuHelpBoxIcon", 10, -20},
               {"PageA", "MenuTitleLine", 30, -60},
               {"PageB", "MenuHelpBoxIcon", 0, 0}};
  for (const auto& it : items) {
    CzqguiItem item;
    // The record is a local without initial values, so it has to be cleared before single fields
    // are set.
    MenuClearItemRecord(&item);
    strcpy(item.name, it.def);
    strcpy(item.nameSpace, "Diag");
    item.position = Vec3{it.x, it.y, 0};
    czqgui_LayoutAddItem(it.layout, &item);
  }
  MenuDef page = Def("Page", "Bare");
  MenuInstallMenu(&page, "");
  MenuStackEntry entry{};
  int m[MENU_METRICS] = {0};
  m[MENU_M_LIST_X] = 100;
  m[MENU_M_LIST_TOP] = 200;
  const char* layouts[] = {"PageA", "PageB", nullptr};
  EXPECT_EQ(-1, MenuCreateScreen(nullptr, &entry, m, layouts));
  EXPECT_EQ(-1, MenuCreateScreen(MenuFind("Page"), nullptr, m, layouts));
  EXPECT_EQ(-1, MenuCreateScreen(MenuFind("Page"), &entry, m, nullptr));
  // A stale selection of 4 shows that building a screen starts again at entry 0.
  entry.selected = 4;
  ASSERT_EQ(0, MenuCreateScreen(MenuFind("Page"), &entry, m, layouts));
  EXPECT_EQ(0, entry.selected);
  EXPECT_NE(0u, entry.layoutObject);
  // Placed items: the copies at their offsets; B starts where A's last item went (130, 140).
  std::vector<std::string> placed;
  for (ListNode* n = czqgui_GetLayout("Page", 0)->items.head; n; n = n->next) {
    const CzqguiItem* it = static_cast<const CzqguiItem*>(n->data);
    // The layout also holds the page's own frame, title and help box; the copies of placed items
    // are picked out by their suffix.
    if (strstr(it->name, "_INST")) {
      placed.push_back(std::string(it->name) + "@" + std::to_string(int(it->position.x)) + "," +
                       std::to_string(int(it->position.y)));
    }
  }
  // From the list origin (100, 200) the first layout gives (100 + 10, 200 - 20) and (100 + 30, 200
  // - 60). The second layout takes over y = 140 from there, while its x starts again at 100.
  EXPECT_EQ((std::vector<std::string>{"MenuHelpBoxIcon_INST@110,180", "MenuTitleLine_INST@130,140",
                                      "MenuHelpBoxIcon_INST@100,140"}),
            placed);
  float x = 5, y = 5;
  testenv::TruncateGameLog();
  EXPECT_EQ(-1, MenuAddLayout(MenuFind("Page"), "Nope", &x, &y));
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("ERROR: Cannot find czqgui layout: Nope\n"));
  ObjKill(ObjGetById(entry.layoutObject));
  czqgui_DeleteLayout("Page");
}

TEST_F(MenuTest, AimSelectsEntriesAndButtons) {
  Tree(12);
  StartRun();
  ASSERT_EQ(1, MenuAimManual());
  Obj* screen = TopScreen();
  const int* m = MenuGetMetrics();
  // Player 1 aims into the middle of entry 2's row and pulls the trigger: entry 2 is selected
  // and the list enters it.
  Obj* entry2 = czqgui_FindLayoutObject(screen, "Item22Item");
  ASSERT_NE(nullptr, entry2);
  // Row 2 begins 2 * 36 below the list top, and another 18 reaches the middle of its 36 units.
  // With the top at -149 that is y = -239.
  MenuSetAimPoint(static_cast<float>(m[MENU_M_LIST_X] + 100),
                  static_cast<float>(m[MENU_M_LIST_TOP] - 2 * m[MENU_M_ENTRY_HEIGHT] - 18), 1);
  EXPECT_EQ(1, MenuIsAimedAt(entry2, 1));
  // Player 0 has no aim point, and 7 is not a valid player; both count as not aiming at the entry.
  EXPECT_EQ(0, MenuIsAimedAt(entry2, 0));
  EXPECT_EQ(0, MenuIsAimedAt(entry2, 7));
  int out = 0;
  // The outcome has two levels: aimed at gives 1 in out with a return of 0, and a pulled trigger
  // gives 2 with a return of 1.
  EXPECT_EQ(0, MenuCheckGunSelect(entry2, &out));
  EXPECT_EQ(1, out);
  InputButton* trigger = InputGetButton(MENU_INPUT_TRIGGER1);
  trigger->pressed = 1;
  trigger->heldMs = 1;
  EXPECT_EQ(1, MenuCheckGunSelect(entry2, &out));
  EXPECT_EQ(2, out);
  // The entry's own update does the selecting: it jumps from entry 0 to 2 without scrolling and
  // leaves a select result, which the next frame turns into a push.
  UpdateScreen();
  EXPECT_EQ(2, MenuGetCurrent()->selected);
  EXPECT_EQ(MENU_RESULT_SELECT, MenuGetResult());
  *trigger = InputButton{};
  Frame();
  ASSERT_EQ(1, MenuGetDepth());
  EXPECT_STREQ("Item2", MenuGetCurrent()->menu->name);
  MenuSignalCancel();
  Frame();

  // The select button through MenuButtonUpdate: the action's result decides the completion.
  Obj* select = czqgui_FindLayoutObject(TopScreen(), "RootBttn3");
  ASSERT_NE(nullptr, select);
  // Static because the lambdas below are passed without captures and still have to reach the list;
  // it is cleared for each case.
  static std::vector<std::string> calls;
  const struct {
    int actionResult;
    std::vector<std::string> calls;
  } actions[] = {{0, {"action", "done"}}, {-1, {"action"}}};
  InputButton* button = InputGetButton(MENU_INPUT_SELECT);
  for (const auto& a : actions) {
    calls.clear();
    button->pressed = 1;
    int result = a.actionResult;
    // The completion runs when the action returns 0 and is skipped for -1. The button takes its
    // selected look in both cases, since the look follows the press.
    EXPECT_EQ(MENU_LOOK_SELECTED, MenuButtonUpdate(
                                      select,
                                      [](void* user) {
                                        calls.push_back("action");
                                        return *static_cast<int*>(user);
                                      },
                                      [](void*) {
                                        calls.push_back("done");
                                        return 0;
                                      },
                                      &result));
    EXPECT_EQ(a.calls, calls);
  }
  *button = InputButton{};
  EXPECT_EQ(MENU_LOOK_NORMAL, MenuButtonUpdate(select, nullptr, nullptr, nullptr));
  // This object belongs to the root screen that was replaced on the way back from "Item2".
  EXPECT_EQ(-2, MenuButtonUpdate(entry2, nullptr, nullptr, nullptr));  // not on the top screen
  MenuClearActive();
  Frame();
  // The button is known from the closed screen, but with no menu open the result is -1, not -2.
  EXPECT_EQ(-1, MenuButtonUpdate(select, nullptr, nullptr, nullptr));
}

TEST_F(MenuTest, DisabledEntriesTakeTheDisabledColour) {
  ASSERT_EQ(0, MenuInstallMenu(&(gRoot = Def("Root")), ""));
  MenuDef off = Def("Off", MENU_TYPE_SCROLLING_LIST, 0, MENU_FLAG_DISABLED);
  MenuInstallMenu(&off, "Root");
  StartRun();
  Obj* entry = czqgui_FindLayoutObject(TopScreen(), "Off0Item");
  ASSERT_NE(nullptr, entry);
  UpdateScreen();
  // "Off" is the sole entry and therefore also the selected one, so the disabled colour takes
  // precedence over the selection colour.
  const float* disabled = MenuGetColor(4);
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(disabled[i], PartColor(entry, "name")[i]) << i;
  MenuClearActive();
  Frame();
}

TEST_F(MenuTest, BackgroundLivesWhileTheMenusRun) {
  Tree(2);
  ProcDef def{};
  strcpy(def.name, "MenuBg");
  def.run = [](void*) {
    gRunResult = MenuRun("Root", "", "Diag", "DiagBackground", "bg", "nocam", 0xffffff, 0, 0, 0, 0);
  };
  def.priority = 1;
  ASSERT_EQ(0, ProcAddDef(&def));
  testenv::TruncateGameLog();
  ASSERT_NE(0u, ProcStart("MenuBg", nullptr));
  Frame();
  // The id is kept because MenuGetBackground gives 0 once the run has ended, and the object still
  // has to be looked up then.
  const uint32_t background = MenuGetBackground();
  ASSERT_NE(0u, background);
  EXPECT_NE(nullptr, czqgui_FindSubItemObject(ObjGetById(background), "MenuFrame", "frame"));
  // A camera that cannot be found is logged, and the menus run without it.
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("camera 'nocam'"));
  MenuClearActive();
  Frame();
  EXPECT_EQ(0, gRunResult);
  EXPECT_EQ(0u, MenuGetBackground());
  Obj* bg = ObjGetById(background);
  // The object may be gone already or still wait, marked dead, for its removal; either counts as
  // the end of the background.
  EXPECT_TRUE(!bg || (bg->lnk.flags & OBJ_FLAG_DEAD));
}

}  // namespace

namespace {

// Camera 1 is the game's GUI camera as well: the menus take it for their own lens and hand it
// back as they found it, the screen's "cam2d" when a world reset had left it without one.
TEST_F(MenuTest, TheMenusHandCameraOneBackAsTheyFoundIt) {
  // Static so that the lambda, which has no captures, can write to it.
  static std::vector<std::string> setups;
  ObjGetRenderServices()->camSetup = [](Obj* camera, ResNode* res, int, float, int) {
    if (camera && camera == ObjGetCam(1)) {
      setups.push_back(res ? res->name : "-");
      reinterpret_cast<ObjCamera*>(camera)->resource = res;
    }
    return 0;
  };
  ASSERT_EQ(0, ObjCreateRoots());
  // Camera resources found by name, as the built-in ones and a pack's are.
  ASSERT_EQ(0, ResInit());
  ASSERT_EQ(0, ResReset(0));
  struct ResDown {
    // The destructor runs on each way out of the test, an ASSERT included, and before the
    // fixture's TearDown.
    ~ResDown() { ResShutdown(); }
  } resDown;
  for (const char* name : {"cam2d", "menucam", "attract_cam"}) {
    ResNode* res = nullptr;
    ASSERT_EQ(0, ResCreate(&res, RESSUB_CAM, sizeof(ResNode), 0, name, 1));
  }
  Tree(2);
  const struct {
    const char* before;  // null: none, as a world reset leaves it
    const char* after;
  } kCases[] = {{"attract_cam", "attract_cam"}, {nullptr, "cam2d"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.before ? c.before : "(none)");
    reinterpret_cast<ObjCamera*>(ObjGetCam(1))->resource =
        c.before ? ResFind(nullptr, c.before, RESSUB_CAM, nullptr) : nullptr;
    // Cleared before the start, so the list holds just this case's setups: one when the menus open
    // and a second when they close.
    setups.clear();
    StartRun();
    EXPECT_EQ(std::vector<std::string>{"menucam"}, setups);
    MenuClearActive();
    Frame();
    EXPECT_EQ(0, gRunResult);
    // With "attract_cam" before the run the same camera comes back; with none the second setup is
    // "cam2d".
    EXPECT_EQ((std::vector<std::string>{"menucam", c.after}), setups);
  }
}

}  // namespace
