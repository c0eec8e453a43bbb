// Text quads as objects: their step renders, fits and scrolls them, clip regions cut their glyph
// quads, and their geometry reaches the display objects' material set-up. A bitmap font made in
// memory; the object system, resources and the localisation are real.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "app/services.h"
#include "core/frameclock.h"
#include "core/mempool.h"
#include "objects/dispres.h"
#include "objects/objdispgui.h"
#include "objects/objgui.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "tests/support/objects_fixture.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/font.h"
#include "ui/localization.h"
#include "ui/translation.h"

namespace {

class TextObjectTest : public objfix::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ResInit());
    ASSERT_EQ(0, ResReset(0));
    localizationReset();
    localizationReloadTexts();
    gFreeTypeText = 0;
    AppBindTextObjects();
    Font();
  }
  void TearDown() override {
    *ObjDispGuiGetServices() = ObjDispGuiServices{};
    localizationReset();
    ObjectsTest::TearDown();
    ResShutdown();
  }
  static void Font() { guifix::MakeBitmapFont("bmp"); }
  static void Text(const char* key, const wchar_t* text, char hAlign = 0) {
    guifix::AddFontText(key, text, "bmp", hAlign);
  }
  static DispMesh* Mesh(Obj* text) {
    return static_cast<DispMesh*>(ObjDispResGetTextRes(text)->data);
  }
  static void Extent(Obj* text, float lo[3], float hi[3]) {
    ASSERT_EQ(0, FontTextBounds(ObjDispResGetTextRes(text), lo, hi));
  }
};

TEST_F(TextObjectTest, FreeingATextGivesItsQuadsBack) {
  Text("K", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const size_t freeBefore = MMS_TotalFree();
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "K", 0, 0, nullptr, nullptr, nullptr, &obj, 0));
  ObjUpdateOne(obj, nullptr);
  ASSERT_NE(nullptr, Mesh(obj)->vertices);
  ObjKill(obj);
  ObjFreeKilled();
  EXPECT_EQ(freeBefore, MMS_TotalFree());
}

TEST_F(TextObjectTest, TextGeometryReachesTheMaterialSetUp) {
  Text("K", L"AB");
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "K", 0, 0, nullptr, nullptr, nullptr, &obj, 0));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  const DispMesh* m = Mesh(obj);
  EXPECT_EQ(0, d->prepared);  // prepared by its first step
  ObjUpdateOne(obj, nullptr);
  ASSERT_EQ(1, d->prepared);
  EXPECT_EQ(6u * 2, d->draw.indexCount);
  EXPECT_EQ(8u, d->draw.vertexCount);
  EXPECT_EQ(4u, d->indexSize);
  EXPECT_EQ(static_cast<const void*>(m->indices), d->draw.indexData);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m->vertices), d->draw.streams[0].address);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m->vertices) + 12, d->draw.streams[2].address);
  EXPECT_EQ(20u, d->draw.streams[0].stride);
  EXPECT_EQ(9u, d->draw.textures[0]);
  EXPECT_EQ(1, d->draw.blend);
  // No transform above it: the world stays the identity and nothing is written into the mesh.
  const DispMesh before = *m;
  ObjDispResUpdateWorld(obj);
  EXPECT_EQ(0, memcmp(&before, m, sizeof before));
  EXPECT_FLOAT_EQ(1.0f, d->draw.world.rot.m[0]);
  EXPECT_FLOAT_EQ(0.0f, d->draw.world.pos.x);
  EXPECT_FLOAT_EQ(10.0f, d->draw.boundCentre.x);

  // A longer text grows the arrays: after its step the draw state points at the new ones.
  Text("K", L"ABCDEFGHIJKLMNOP");
  ASSERT_EQ(0, ObjDispResTextChanged(obj));
  ObjUpdateOne(obj, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Mesh(obj)->vertices), d->draw.streams[0].address);
  EXPECT_EQ(6u * 16, d->draw.indexCount);
  EXPECT_EQ(-1, ObjDispResTextChanged(Folder("f")));
}

TEST_F(TextObjectTest, SwappingTheKeyRendersTheNewTextAtOnce) {
  Text("K", L"AB");
  Text("L", L"ABCD");
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "K", 0, 0, nullptr, nullptr, nullptr, &obj, 0));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  ObjUpdateOne(obj, nullptr);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 0.5f};
  memcpy(d->colour, colour, sizeof colour);
  ASSERT_EQ(0, ObjDispResSwapRes("L", obj));
  EXPECT_STREQ("L", ObjDispResGetTextRes(obj)->name);
  EXPECT_EQ(16u, Mesh(obj)->vertexCount);  // no step needed
  EXPECT_EQ(6u * 4, d->draw.indexCount);
  EXPECT_EQ(0, memcmp(colour, d->colour, sizeof colour));
  EXPECT_EQ(-1, ObjDispResSwapRes(nullptr, obj));
  EXPECT_EQ(-1, ObjDispResSwapRes("L", Folder("f")));
  EXPECT_EQ(-1, ObjDispResSwapRes("L", nullptr));
}

// A text written by a callback (an entry being typed) changes without anyone asking for it to be
// rendered again: every step lays the current text out.
TEST_F(TextObjectTest, EveryStepPicksUpAChangedText) {
  Text("K", L"AB");
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "K", 0, 0, nullptr, nullptr, nullptr, &obj, 0));
  ObjUpdateOne(obj, nullptr);
  EXPECT_EQ(8u, Mesh(obj)->vertexCount);
  Text("K", L"ABC");
  ObjUpdateOne(obj, nullptr);
  EXPECT_EQ(12u, Mesh(obj)->vertexCount);
  Text("K", L"A");
  ObjDispResTextStep(obj);
  EXPECT_EQ(4u, Mesh(obj)->vertexCount);
  ObjSetTextForceRender(1);
  Text("K", L"ABCD");
  ObjDispResTextStep(obj);
  ObjSetTextForceRender(0);
  EXPECT_EQ(16u, Mesh(obj)->vertexCount);
}

TEST_F(TextObjectTest, TheStepFitsTheTextToItsBox) {
  Text("W", L"ABCDEFGHIJKLMNOPQRST");  // 200 wide, 12 high
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "W", 0, 0, nullptr, nullptr, nullptr, &obj, 0));
  reinterpret_cast<ObjDispRes*>(obj)->maxTextSize[0] = 100;
  ObjDispResTextChanged(obj);
  ObjUpdateOne(obj, nullptr);
  float lo[3], hi[3];
  Extent(obj, lo, hi);
  EXPECT_FLOAT_EQ(0, lo[0]);
  EXPECT_FLOAT_EQ(100, hi[0]);
  EXPECT_FLOAT_EQ(-12, lo[1]);
  EXPECT_FLOAT_EQ(0, hi[1]);
  EXPECT_EQ(-1, FontFitText(Folder("f"), 100, 0));
}

// A text's width is that of its glyph quads as laid out: the same left-aligned and centred, and
// the fitted width once its box shrinks it. None for a display object that is no text.
TEST_F(TextObjectTest, TheTextWidthIsThatOfItsQuadsAsLaidOut) {
  Text("L", L"ABCDEFGHIJ");  // 100 wide
  Text("C", L"ABCDEFGHIJ", 'C');
  float widths[2] = {0, 0};
  const char* keys[2] = {"L", "C"};
  for (int i = 0; i < 2; i++) {
    Obj* obj = nullptr;
    ASSERT_EQ(0, ObjDispResCreateText("t", keys[i], 0, 0, nullptr, nullptr, nullptr, &obj, 0));
    ObjUpdateOne(obj, nullptr);
    ASSERT_EQ(0, ObjDispResTextWidth(obj, &widths[i]));
    float lo[3], hi[3];
    Extent(obj, lo, hi);
    EXPECT_FLOAT_EQ(hi[0] - lo[0], widths[i]);
    if (i == 1) {
      EXPECT_FLOAT_EQ(-50, lo[0]);  // centred on its origin
      reinterpret_cast<ObjDispRes*>(obj)->maxTextSize[0] = 40;
      ObjDispResTextChanged(obj);
      ObjUpdateOne(obj, nullptr);
      float fitted = 0;
      ASSERT_EQ(0, ObjDispResTextWidth(obj, &fitted));
      EXPECT_FLOAT_EQ(40, fitted);
    }
  }
  EXPECT_FLOAT_EQ(100, widths[0]);
  EXPECT_FLOAT_EQ(widths[0], widths[1]);
  float none = 5;
  EXPECT_EQ(-1, ObjDispResTextWidth(Folder("f"), &none));
  EXPECT_FLOAT_EQ(0, none);
  EXPECT_EQ(-1, ObjDispResTextWidth(nullptr, nullptr));
}

// Each case: one glyph quad from x 0..10, y -12..0, u 0..1/32, v 1 (bottom)..0 (top), cut to a
// box; what remains and the texture rectangle that goes with it.
TEST_F(TextObjectTest, ClippingCutsGlyphQuadsAndTheirTextureInProportion) {
  Text("A", L"A");
  const struct {
    float lo[2], hi[2];
    float x0, x1, y0, y1, u0, u1, vb, vt;
  } cases[] = {
      {{-50, -50}, {50, 50}, 0, 10, -12, 0, 0, 1 / 32.0f, 1, 0},          // inside
      {{5, -50}, {50, 50}, 5, 10, -12, 0, 0.5f / 32, 1 / 32.0f, 1, 0},    // left half cut
      {{-50, -50}, {2.5f, 50}, 0, 2.5f, -12, 0, 0, 0.25f / 32, 1, 0},     // right cut
      {{-50, -6}, {50, -3}, 0, 10, -6, -3, 0, 1 / 32.0f, 0.5f, 0.25f},    // a band of rows
      {{20, -50}, {30, 50}, 20, 20, -12, 0, 1 / 32.0f, 1 / 32.0f, 1, 0},  // wholly right
  };
  for (const auto& c : cases) {
    Obj* obj = nullptr;
    ASSERT_EQ(0, ObjDispResCreateText("t", "A", 0, 0, nullptr, nullptr, nullptr, &obj, 0));
    const float lo[3] = {c.lo[0], c.lo[1], -1}, hi[3] = {c.hi[0], c.hi[1], 1};
    ASSERT_EQ(0, FontClipMesh(ObjDispResGetTextRes(obj), lo, hi));
    const float* v = Mesh(obj)->vertices;  // bottom-left, bottom-right, top-right, top-left
    const float want[4][4] = {{c.x0, c.y0, c.u0, c.vb},
                              {c.x1, c.y0, c.u1, c.vb},
                              {c.x1, c.y1, c.u1, c.vt},
                              {c.x0, c.y1, c.u0, c.vt}};
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(want[i][0], v[5 * i], 1e-5) << c.lo[0] << " vertex " << i;
      EXPECT_NEAR(want[i][1], v[5 * i + 1], 1e-5) << c.lo[0] << " vertex " << i;
      EXPECT_NEAR(want[i][2], v[5 * i + 3], 1e-6) << c.lo[0] << " vertex " << i;
      EXPECT_NEAR(want[i][3], v[5 * i + 4], 1e-6) << c.lo[0] << " vertex " << i;
    }
    ObjKill(obj);
  }
}

TEST_F(TextObjectTest, ClipRegionsClipTheirTargetsTextsUnderACamera) {
  Text("AB", L"AB");  // x 0..20
  Obj* lone = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("u", "AB", 0, 0, nullptr, nullptr, nullptr, &lone, 0));
  Obj* cam = Make(OBJSUB_CAM, nullptr, sizeof(ObjCamera));
  Obj* item = Folder("item", 1, nullptr);
  // The camera comes before the item: the item lies in its range.
  IListUnlink(&cam->lnk);
  IListAppend(&item->lnk, &cam->lnk);
  Obj* text = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "AB", 0, 0, item, nullptr, nullptr, &text, 0));
  // A region over x -100..15 as the item's child: the item is no display object, so every text
  // under it is clipped.
  ASSERT_EQ(0, ObjCreateClipRegion(item, -100, 100, 15, -100, 1));
  Obj* region = ObjFindChildBySub(item, OBJSUB_CLIP_REGION);
  ASSERT_NE(nullptr, region);
  ObjUpdateOne(region, item);
  float lo[3], hi[3];
  Extent(text, lo, hi);
  EXPECT_FLOAT_EQ(0, lo[0]);
  EXPECT_FLOAT_EQ(15, hi[0]);
  // The same region aimed at the text itself; a text under no camera is not clipped (-1).
  reinterpret_cast<ObjClipRegion*>(region)->cornerB.x = 5;
  reinterpret_cast<ObjClipRegion*>(region)->target = text->oid;
  ObjUpdateOne(region, item);
  Extent(text, lo, hi);
  EXPECT_FLOAT_EQ(5, hi[0]);
  EXPECT_EQ(-1, FontClipText(lone, region, nullptr));
  // A region whose target is gone does nothing.
  reinterpret_cast<ObjClipRegion*>(region)->target = 0xFFFFFF;
  ObjUpdateOne(region, item);
}

TEST_F(TextObjectTest, AScrollingTextMovesToAndFroInsideItsWindow) {
  Text("S", L"ABCDEFGH");  // 80 wide in a 40 wide window
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "S", 0, 0, nullptr, nullptr, nullptr, &obj, 0));
  DispTextScroll* sc = ObjDispResGetTextScroll(obj);
  ASSERT_NE(nullptr, sc);
  *sc = DispTextScroll{};
  sc->enabled = 1;
  sc->window = 40;
  sc->margin = 0;
  sc->speed = -0.1f;  // units per millisecond, backwards first
  sc->pause = sc->pauseLeft = 100;
  FrameClock.gameMs = 50;
  std::vector<float> starts;
  float lo[3], hi[3];
  for (int frame = 0; frame < 40; frame++) {
    ObjUpdateOne(obj, nullptr);
    // The window always shows at most its width of the text, and no vertex leaves it.
    Extent(obj, lo, hi);
    EXPECT_GE(lo[0], -1e-4f) << frame;
    EXPECT_LE(hi[0], 40 + 1e-4f) << frame;
    starts.push_back(sc->offset);
  }
  // Pauses at the start, moves back until the end shows (offset -40), pauses, returns to 0.
  EXPECT_FLOAT_EQ(0, starts[1]);
  EXPECT_FLOAT_EQ(-5, starts[2]);
  float least = 0;
  for (float s : starts) least = s < least ? s : least;
  EXPECT_FLOAT_EQ(-40, least);
  bool returned = false;
  for (size_t i = 12; i < starts.size(); i++) returned = returned || starts[i] == 0;
  EXPECT_TRUE(returned);
}

TEST_F(TextObjectTest, FacingTheCameraTurnsTheVelocityChild) {
  Obj* cam = Make(OBJSUB_CAM, nullptr, sizeof(ObjCamera));
  ASSERT_EQ(0, ObjSetCamSlot(0, cam, cam, cam));
  Obj* gui = nullptr;
  ASSERT_EQ(0, ObjCreateGuiRes("g", 0, nullptr, 0, nullptr, nullptr, &gui));
  reinterpret_cast<ObjCzqguiRes*>(gui)->flags = OBJGUI_FACE_CAMERA;
  ObjCzqguiStep(gui, nullptr, -1);  // in no camera's range: nothing made or turned
  EXPECT_EQ(nullptr, ObjFindChildBySub(gui, OBJSUB_VEL));
  ObjCzqguiStep(gui, nullptr, 0);
  ObjVel* vel = reinterpret_cast<ObjVel*>(ObjFindChildBySub(gui, OBJSUB_VEL));
  ASSERT_NE(nullptr, vel);
  Vec3 expected;
  const Vec3 forward = {0, 0, -1};  // an unturned camera looks down -z
  VecToEuler(&forward, &expected);
  EXPECT_FLOAT_EQ(expected.x, vel->rotation.x);
  EXPECT_FLOAT_EQ(expected.y, vel->rotation.y);
  // A camera turned a quarter about y: the rotation follows it.
  Obj* turn = Make(OBJSUB_VEL, cam, sizeof(ObjVel));
  reinterpret_cast<ObjVel*>(turn)->rotation = Vec3{0, 1.5707963f, 0};
  ObjVelBuildMatrix(reinterpret_cast<ObjVel*>(turn));
  ObjCzqguiStep(gui, nullptr, 0);
  EXPECT_GT(fabsf(vel->rotation.y - expected.y), 1.0f);
}

}  // namespace
