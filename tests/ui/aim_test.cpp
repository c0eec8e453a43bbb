// Aim tests of GUI items through the game's own cameras: the slot cameras made from the
// compiled-in resources, the aim axes and trigger of the input state, the hit-testable image
// quads of an instantiated layout.
#include <gtest/gtest.h>

#include "app/services.h"
#include "io/input.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/video.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguiinst.h"

namespace {

constexpr int kW = 1280, kH = 720;

class AimTest : public guifix::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    *ResGetServices() = ResServices{};
    ASSERT_EQ(0, ResInit());
    ASSERT_EQ(0, ResReset(0));
    VidSetMode(0, kW, kH, 16.0f / 9.0f, 0, 0);
    VidSetScreenSize(kW, kH);
    ASSERT_EQ(0, CamInit());
    AppBindObjectRendering();
    ASSERT_EQ(0, ResLoadCompiled());
    ASSERT_EQ(0, ObjCreateRoots());
    ImageSet("set.xml", guifix::kImageSet);
    // A 200 x 100 pad centred on the middle of the screen, and a decoration never hit.
    Layout("aim.xml",
           "<body namespace=\"A\">"
           "<item name=\"Pad.pad\" res=\"solo\" width=\"200\" height=\"100\" col=\"1\"/>"
           "<item name=\"Pad.deco\" res=\"solo\" width=\"1200\" height=\"700\" col=\"0\"/>"
           "<layout name=\"Aim\"><item name=\"Pad\" xpos=\"640\" ypos=\"360\"/></layout></body>");
    ASSERT_GE(Start(), 0);
    Camera* cam = CamGet(1);
    ASSERT_NE(nullptr, cam);
    CamObjUpdate(cam);
  }
  void TearDown() override {
    Aim(0, 0, 0);
    GuiTest::TearDown();
    ResShutdown();
    *ResGetServices() = ResServices{};
  }
  // Player 0's aim at a screen point (0..1 on both axes) with the trigger held for ms.
  static void Aim(float x, float y, uint32_t ms) {
    InputGetAxis(331)->value = x;
    InputGetAxis(332)->value = y;
    InputGetButton(334)->heldMs = ms;
  }
};

TEST_F(AimTest, ItemsAreAimedAtThroughTheSlotCamera) {
  Obj* root = nullptr;
  ASSERT_EQ(0, czqgui_InstantiateLayout("Aim", nullptr, nullptr, 0, Folder("gui"), &root));
  Obj* item = czqgui_FindLayoutObject(root, "Pad");
  ASSERT_NE(nullptr, item);
  const struct {
    float x, y;
    uint32_t ms;
    int expected;
  } cases[] = {
      // (The pad's centre lies on the edge its two triangles share: strictly inside neither.)
      {0.52f, 0.51f, 0, 1},    // near the pad's centre (x 665.6, y 367.2), trigger up
      {0.52f, 0.51f, 40, 41},  // held for 40 ms
      {0.57f, 0.56f, 0, 1},    // inside its right upper quarter (x 729.6, y 403.2)
      {0.6f, 0.5f, 0, 0},      // x 768: right of the pad, on the decoration only
      {0.5f, 0.6f, 0, 0},      // y 432: above it
      {0.05f, 0.05f, 0, 0},
  };
  for (const auto& c : cases) {
    Aim(c.x, c.y, c.ms);
    EXPECT_EQ(c.expected, czqgui_IsAimedAt(item, 0, 1)) << c.x << "," << c.y;
    EXPECT_EQ(c.expected, czqgui_IsAimedAtTree(root, 0, &CamGet(1)->obj)) << c.x << "," << c.y;
  }
  // Another player's aim, and a player out of range.
  Aim(0.05f, 0.05f, 0);
  InputGetAxis(342)->value = 0.52f;
  InputGetAxis(343)->value = 0.51f;
  EXPECT_EQ(1, czqgui_IsAimedAt(item, 1, 1));
  EXPECT_EQ(0, czqgui_IsAimedAt(item, 4, 1));
  InputGetAxis(342)->value = InputGetAxis(343)->value = 0.0f;
}

}  // namespace
