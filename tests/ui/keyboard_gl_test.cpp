// The on-screen keyboard drawn from the data set on a real GL window (the run's Xvfb): started
// with KeyboardStart on the layout "Keyboard", through a GUI camera that shows the layout's
// 1280 x 720 units, its keys show their labels in the data set's font over the buttons, and what
// the switches type shows in the entry.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "app/services.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "core/filelookup.h"
#include "io/input.h"
#include "io/inputloop.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "objects/objdispgui.h"
#include "render/video.h"
#include "tests/support/frametimes_fake.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tests/ui/keyboard_fixture.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/font.h"
#include "ui/keyboard.h"
#include "ui/localization.h"
#include "ui/translation.h"

namespace {

constexpr int kW = 1280, kH = 720;

// An orthographic camera over the layout's units: 1280 wide, the origin in the middle.
ResCam gGuiCam = {1,    {0, 0, 0},        {0, 0, 100}, {1, 1, 1},        0.56683302f, 1280,   1,
                  1000, 1280.0f / 720.0f, 35,          1280.0f / 720.0f, 1,           nullptr};
ResNode gGuiCamRes;

class KeyboardScreen : public resfix::ResTest {
 protected:
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ResTest::SetUp();
    // The keys under test and the function keys: the test's memory pools hold no more.
    kbfix::PrepareDataSet(roots_, {"KB_Data", "KB_Cursor", "Key1", "Key2", "KeyQ", "KeyM", "Key0"});
    ASSERT_NO_FATAL_FAILURE(BuildDataPack("perm"));
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
    standIn_ = true;
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    ASSERT_NO_FATAL_FAILURE(kbfix::StartTexts());
    gFreeTypeText = 0;
    AppBindTextObjects();
    ASSERT_EQ(0, ResLoad(nullptr, "perm", 1));
    AppBindGuiImages();
    ASSERT_GE(czqgui_Init(), 0);
    ASSERT_NO_FATAL_FAILURE(kbfix::StartKeyboard());
    memset(&gGuiCamRes, 0, sizeof gGuiCamRes);
    gGuiCamRes.lnk.sub = RESSUB_CAM;
    strcpy(gGuiCamRes.name, "kbcam");
    gGuiCamRes.rflags = RES_RFLAG_POINTER;  // a native record, as the built-in cameras
    gGuiCamRes.data = &gGuiCam;
    ASSERT_EQ(0, CamSetup(ObjGetCam(1), &gGuiCamRes, 0, 0.0f, 0));
  }
  void TearDown() override {
    if (HasFailure()) printf("%s", testenv::ReadGameLog().c_str());
    kbfix::StopKeyboard();
    ObjKillByTag(-1);
    ObjFreeKilled();
    ResMarkForDeleteByMask(nullptr, 0xFFFFFFFFu, 0);
    ResFreeDeferred();
    czqgui_Shutdown();
    // GL as the next test's fresh state cache takes it: no program, no face culling (the frame
    // leaves back faces culled).
    *ObjDispGuiGetServices() = ObjDispGuiServices{};
    RStateUseProgram(nullptr, 0);
    RStateSetCullMode(0);
    kbfix::StopTexts();
    CoreRTDT_Shutdown();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    if (standIn_) testenv::ScreenStandIn::Remove();
    ResTest::TearDown();
  }

  // One frame of the game: the inputs, the keyboard's pass, the objects, then the drawing, kept
  // on the back buffer for reading.
  void Frame(const std::set<int>& pressed = {}) {
    kbfix::FeedInputs(pressed, {});
    clock_.Frame(16, 16);
    ProcRunAll();
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  void Press(int id) {
    Frame({id});
    Frame();
  }

  // The screen pixel where camera 1 shows the world point of a part of a keyboard item.
  static bool PartCentre(const char* item, const char* part, int* px, int* py) {
    Obj* root = ObjGetById(KeyboardGetLayoutObject());
    Obj* obj = root ? czqgui_FindSubItemObject(root, item, part) : nullptr;
    if (!obj) return false;
    Vec3 world{}, screen{};
    if (ObjGetWorldTransform(0, obj, nullptr, &world, nullptr, nullptr) < 0) return false;
    if (CamWorldToScreen(1, &world, &screen) != 0) return false;
    *px = static_cast<int>(screen.x * kW);
    *py = static_cast<int>(screen.y * kH);
    return *px >= 0 && *px < kW && *py >= 0 && *py < kH;
  }
  // Pixels near white (the font's strokes) in the box [x0, x1) x [y0, y1) of the screen; the
  // buttons are blue and the entry's frame dark grey inside their borders.
  static int StrokePixels(int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        uint8_t px[4];
        testenv::ScreenStandIn::Pixel(x, y, px);
        if (px[0] > 180 && px[1] > 180 && px[2] > 180) n++;
      }
    }
    return n;
  }

  bool standIn_ = false;
  // Starts the data set's "Keyboard" layout on the entry; two frames place it.
  void StartOnEntry() {
    keyboard_setup_data_t s;
    memset(&s, 0, sizeof s);
    strcpy(s.layoutName, "Keyboard");
    s.text = KeyboardRefText(entry_);
    s.maxLength = 32;
    ASSERT_EQ(1, KeyboardStart(&s));
    Frame();
    Frame();
  }

  testenv::FakeFrameClock clock_;
  wchar_t entry_[32] = {};
};

TEST_F(KeyboardScreen, KeysShowTheirLabelsAndTheEntryWhatIsTyped) {
  ASSERT_NO_FATAL_FAILURE(StartOnEntry());
  ASSERT_EQ(1, KeyboardIsRunning());

  // Keys away from the focused one (the first, "1", grows): the label's strokes over the
  // button's middle, the button's blue below them.
  const struct {
    const char* item;
    const char* label;
    int halfWidth;
  } keys[] = {{"KeyQ_KB", "lower", 14},
              {"KeyM_KB", "lower", 14},
              {"Key0_KB", "lower", 14},
              {"Key_next_KB", "next", 60},
              {"Key_cancel_KB", "cancel", 60}};
  for (const auto& k : keys) {
    int x = 0, y = 0;
    ASSERT_TRUE(PartCentre(k.item, k.label, &x, &y)) << k.item;
    EXPECT_GE(StrokePixels(x - k.halfWidth, x + k.halfWidth, y - 12, y + 12), 12)
        << k.item << " at " << x << "," << y;
    uint8_t below[4];
    testenv::ScreenStandIn::Pixel(x, y - 20, below);
    EXPECT_NEAR(40, below[0], 12) << k.item;
    EXPECT_NEAR(110, below[1], 12) << k.item;
    EXPECT_NEAR(200, below[2], 12) << k.item;
  }

  // The entry shows the typed text and a bar after it (under the cursor box), centred: nothing
  // left of the middle before typing; "1" and "2" typed with the select switch (the focus moved
  // by the first switch) show there.
  int ex = 0, ey = 0;
  ASSERT_TRUE(PartCentre("KB_Data_KB", "text", &ex, &ey));
  EXPECT_EQ(0, StrokePixels(ex - 80, ex - 6, ey - 12, ey + 12));
  Press(381);
  Press(379);
  Press(381);
  ASSERT_EQ(std::wstring(L"12"), entry_);
  Frame();
  EXPECT_GE(StrokePixels(ex - 80, ex - 6, ey - 12, ey + 12), 20);
}

// The game shows the keyboard through its own GUI cameras, whose origins lie at a corner of the
// screen ("cam2d" bottom left, the menus' "menucam" top left), or through a camera a world reset
// left at the origin (over attract): the keyboard stands in the middle of each, in front of the
// camera, and its keys show their labels.
TEST_F(KeyboardScreen, StandsInTheMiddleOfTheGameCameras) {
  const struct {
    const char* camera;
    bool reset;
  } kCases[] = {{"cam2d", false}, {"menucam", false}, {"cam2d", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.camera) + (c.reset ? " after a world reset" : ""));
    ResNode res;
    memset(&res, 0, sizeof res);
    res.lnk.sub = RESSUB_CAM;
    strcpy(res.name, c.camera);
    res.rflags = RES_RFLAG_POINTER;
    res.data = ResCompiledCam(c.camera);
    ASSERT_NE(nullptr, res.data);
    ASSERT_EQ(0, CamSetup(ObjGetCam(1), &res, 0, 0.0f, 0));
    if (c.reset) CamSetup(ObjGetCam(1), nullptr, 0, 0.0f, 0);  // as FrameResetWorld leaves it
    Frame();  // the camera steps: a keyboard started later sees it placed
    ASSERT_NO_FATAL_FAILURE(StartOnEntry());
    Obj* root = ObjGetById(KeyboardGetLayoutObject());
    ASSERT_NE(nullptr, root);
    Vec3 world{}, screen{};
    ASSERT_GE(ObjGetWorldTransform(0, root, nullptr, &world, nullptr, nullptr), 0);
    ASSERT_EQ(0, CamWorldToScreen(1, &world, &screen));
    EXPECT_NEAR(0.5f, screen.x, 0.01f);
    EXPECT_NEAR(0.5f, screen.y, 0.01f);
    for (const char* item : {"KeyQ_KB", "KeyM_KB", "Key0_KB"}) {
      int x = 0, y = 0;
      ASSERT_TRUE(PartCentre(item, "lower", &x, &y)) << item;
      EXPECT_GE(StrokePixels(x - 14, x + 14, y - 12, y + 12), 12)
          << item << " at " << x << "," << y;
    }
    KeyboardStopAndRemove();
    Frame();
  }
}

}  // namespace
