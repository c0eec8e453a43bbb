// The operator menus drawn from the data set on a real GL window (the run's Xvfb): the root page
// over the menus' background shows the background, its title and the highlighted entry where the
// menu camera projects them, and moving the selection moves the highlight; on the switch test a
// switch's name turns green on the screen once the switch was pressed and released.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "app/services.h"
#include "core/filelookup.h"
#include "core/proc.h"
#include "core/savequeue.h"
#include "io/input.h"
#include "media/sound.h"
#include "objects/objdispgui.h"
#include "objects/objupdate.h"
#include "objects/respack.h"
#include "objects/objxform.h"
#include "operator/adjdiag.h"
#include "stores/adjust.h"
#include "operator/auddiag.h"
#include "stores/audit.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/systests.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/video.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/font.h"
#include "ui/localization.h"
#include "ui/menu.h"

namespace {

constexpr int kW = 1280, kH = 720;

struct Rgb {
  int r, g, b;
};
// The atlas's colours (tools/guiatlas): the panel's navy inside, a list row's frame inside in
// its plain and its hovered look, a button's plain fill.
constexpr Rgb kPanel{30, 50, 110}, kRow{50, 50, 70}, kRowHover{70, 70, 100}, kButton{40, 110, 200};

class OperatorScreen : public resfix::ResTest {
 protected:
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ResTest::SetUp();
    opdata::OpenDataSet(roots_);
    ASSERT_NO_FATAL_FAILURE(BuildDataPack("perm"));
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    ASSERT_EQ(0, ResLoad(nullptr, "perm", 1));
    AppBindTextObjects();
    AppBindGuiImages();
    ASSERT_GE(czqgui_Init(), 0);
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    Adj_LoadLookupTables();
    *FileAccess_GetServices() = FileAccessServices{
        localizationGetLanguageName, localizationGetLocaleCode, localizationGetLocaleLanguage};
    ASSERT_EQ(0, localizationInit(0));
    ASSERT_EQ(0, localizationInitLanguages());
    ProcInit();
    ProcGetServices()->typeSize = testenv::TestTypeSize;
    MenuShutdown();
    ASSERT_EQ(0, MenuInit());
    memset(&InputGetContext()->state, 0, sizeof(InputState));
    ASSERT_EQ(0, SystemInfoCreate());
    DiagReset();
    ASSERT_EQ(0, DiagInit());
  }
  void TearDown() override {
    SaveQueue_Flush(nullptr, 0);
    MenuShutdown();
    ProcKillAll();
    ProcInit();
    *ProcGetServices() = ProcServices{};
    SystemInfoShutdown();
    DiagReset();
    AdjDiagReset();
    localizationReset();
    *FileAccess_GetServices() = FileAccessServices{};
    *ObjDispGuiGetServices() = ObjDispGuiServices{};
    czqgui_Shutdown();
    ObjKillByTag(-1);
    ObjFreeKilled();
    ResMarkForDeleteByMask(nullptr, 0xFFFFFFFFu, 0);
    ResFreeDeferred();
    opdata::CloseDataSet();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    testenv::ScreenStandIn::Remove();
    ResTest::TearDown();
  }
  // A frame of diagnostic mode: the processes (the menu loop), the objects, then the drawing,
  // kept on the back buffer for reading.
  void Frame() {
    clock_.Frame(16, 16);
    ProcRunAll();
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  // The slot cameras as the world reset that diagnostic mode starts with leaves them.
  static void ResetCameras() {
    for (int slot = 0; slot < 8; slot++) {
      if (Obj* camera = ObjGetCam(slot)) CamSetup(camera, nullptr, 0, 0.0f, 0);
    }
  }
  // The picture's pixel (y from the bottom row) where camera 1 projects the world point of a
  // part's origin moved by (dx, dy); false when that lies off the picture.
  static bool Project(Obj* part, float dx, float dy, int* px, int* py) {
    Vec3 at{};
    if (!part || ObjGetWorldTransform(0, part, nullptr, &at, nullptr, nullptr) < 0) return false;
    at.x += dx;
    at.y += dy;
    Vec3 screen{};
    if (CamWorldToScreen(1, &at, &screen) != 0) return false;
    *px = static_cast<int>(screen.x * kW);
    *py = static_cast<int>(screen.y * kH);
    return *px >= 0 && *px < kW && *py >= 0 && *py < kH;
  }
  static bool Near(const uint8_t got[4], Rgb want) {
    return abs(got[0] - want.r) <= 10 && abs(got[1] - want.g) <= 10 && abs(got[2] - want.b) <= 10;
  }
  static std::string Text(const uint8_t got[4]) {
    char s[48];
    snprintf(s, sizeof s, "(%d, %d, %d)", got[0], got[1], got[2]);
    return s;
  }
  // The colour at the part's origin moved by (dx, dy) in world units.
  static testing::AssertionResult ColourAt(Obj* part, float dx, float dy, Rgb want) {
    int x = 0, y = 0;
    if (!Project(part, dx, dy, &x, &y)) return testing::AssertionFailure() << "off the picture";
    uint8_t got[4];
    testenv::ScreenStandIn::Pixel(x, y, got);
    if (Near(got, want)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << Text(got) << " at pixel " << x << "," << y;
  }
  // The part of the top page's list entry i (named after the child menu and its index).
  static Obj* EntryPart(int i, const char* part) {
    MenuStackEntry* top = MenuGetCurrent();
    Obj* screen = top ? ObjGetById(top->layoutObject) : nullptr;
    int n = 0;
    for (ListNode* node = top ? top->menu->children.head : nullptr; node; node = node->next) {
      if (n++ != i) continue;
      const std::string name = static_cast<MenuDef*>(node->data)->name + std::to_string(i) + "Item";
      return czqgui_FindSubItemObject(screen, name.c_str(), part);
    }
    return nullptr;
  }
  // How many pixels of a horizontal strip are bright (a text's white glyphs): from the part's
  // origin moved by (dx, dy), half a width either side, three pixel rows.
  static int BrightPixels(Obj* part, float dx, float dy, float halfWidth) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!Project(part, dx - halfWidth, dy, &x0, &y0) ||
        !Project(part, dx + halfWidth, dy, &x1, &y1)) {
      return -1;
    }
    int bright = 0;
    for (int y = y0 - 1; y <= y0 + 1; y++) {
      for (int x = x0; x <= x1; x++) {
        uint8_t got[4];
        testenv::ScreenStandIn::Pixel(x, y, got);
        if (got[0] > 180 && got[1] > 180 && got[2] > 180) bright++;
      }
    }
    return bright;
  }
  // How many pixels of a text part's box (width by height world units, the text starting at the
  // part's origin and centred on it vertically) are within 8 per channel of pure green.
  static int GreenPixels(Obj* part, float width, float height) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!Project(part, 0, -height / 2, &x0, &y0) || !Project(part, width, height / 2, &x1, &y1)) {
      return -1;
    }
    int green = 0;
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); y++) {
      for (int x = std::min(x0, x1); x <= std::max(x0, x1); x++) {
        uint8_t got[4];
        testenv::ScreenStandIn::Pixel(x, y, got);
        if (got[0] <= 8 && got[1] >= 247 && got[2] <= 8) green++;
      }
    }
    return green;
  }
  testenv::FakeFrameClock clock_;
};

TEST_F(OperatorScreen, RootPageShowsBackgroundTitleAndHighlightedEntry) {
  ASSERT_EQ(0, AdjDiagInit());
  ASSERT_EQ(0, AudDiagInit());
  ASSERT_EQ(0, ResetsDiagInit());
  ResetCameras();
  ASSERT_NE(0, DiagStart(""));
  for (int i = 0; i < 3; i++) Frame();
  MenuStackEntry* top = MenuGetCurrent();
  ASSERT_NE(nullptr, top);
  ASSERT_STREQ(DIAG_MENU_MAIN, top->menu->name);
  ASSERT_EQ(4, top->itemCount);

  // The background fills the screen around the page's frame.
  Obj* background = ObjGetById(MenuGetBackground());
  ASSERT_NE(nullptr, background);
  Obj* panel = czqgui_FindSubItemObject(background, "DiagBg", "panel");
  ASSERT_NE(nullptr, panel);
  for (float dx : {-600.0f, 600.0f}) EXPECT_TRUE(ColourAt(panel, dx, 0, kPanel)) << dx;

  // The title's glyphs stand on its line, and the panel below them is bare.
  Obj* screen = ObjGetById(top->layoutObject);
  Obj* title = czqgui_FindSubItemObject(screen, "DiagMenuMainTitle", "text");
  ASSERT_NE(nullptr, title);
  EXPECT_GT(BrightPixels(title, 0, 0, 120), 10);
  EXPECT_EQ(0, BrightPixels(title, 0, -90, 120));
  // The select button shows the button's look beside its label.
  Obj* select = czqgui_FindSubItemObject(screen, "DiagMenuMainBttn3", "button");
  ASSERT_NE(nullptr, select) << testenv::ReadGameLog();
  EXPECT_TRUE(ColourAt(select, 80, 0, kButton));

  // The selected entry's row shows the hovered look, the others the plain one; a step down
  // moves the look with the selection.
  auto rows = [&](int hovered) {
    for (int i = 0; i < 2; i++) {
      Obj* frame = EntryPart(i, "frame");
      ASSERT_NE(nullptr, frame) << i;
      EXPECT_TRUE(ColourAt(frame, 720, -18, i == hovered ? kRowHover : kRow))
          << "row " << i << " with row " << hovered << " selected";
    }
  };
  rows(0);
  InputButton* down = InputGetButton(MENU_INPUT_DOWN);
  down->pressed = 1;
  down->heldMs = 1;
  Frame();
  *down = InputButton{};
  for (int i = 0; i < 2; i++) Frame();
  ASSERT_EQ(1, MenuGetCurrent()->selected);
  rows(1);
}

TEST_F(OperatorScreen, SwitchTestShowsASeenSwitchsNameInGreen) {
  ASSERT_EQ(0, SystemTestsDiagInit());
  ResetCameras();
  ASSERT_NE(0, DiagStart(""));
  for (int i = 0; i < 3; i++) Frame();
  ASSERT_EQ(0, MenuPush(MenuFind(SWITCH_TEST_MENU)));
  for (int i = 0; i < 3; i++) Frame();
  ASSERT_STREQ(SWITCH_TEST_MENU, MenuGetCurrent()->menu->name);
  Obj* screen = ObjGetById(MenuGetCurrent()->layoutObject);
  Obj* name = czqgui_FindSubItemObject(screen, "SwitchTestGun0Trigger7_INST", "name");
  ASSERT_NE(nullptr, name);
  // The name box of the layout (170 by 18).
  const float kWidth = 170, kHeight = 18;
  EXPECT_EQ(0, GreenPixels(name, kWidth, kHeight));

  // Switch 7 of the first gun pressed, held a frame and released, as the input loop leaves it.
  InputButton* button = InputGetButton(341);
  button->pressed = 1;
  button->heldMs = 1;
  Frame();
  button->pressed = 0;
  button->heldMs = 17;
  Frame();
  EXPECT_EQ(0, GreenPixels(name, kWidth, kHeight));  // held: only its value shows it
  *button = InputButton{};
  button->released = 1;
  Frame();
  *button = InputButton{};
  Frame();
  EXPECT_GT(GreenPixels(name, kWidth, kHeight), 0);
}

}  // namespace
