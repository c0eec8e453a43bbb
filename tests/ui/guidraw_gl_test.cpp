// Text and GUI image quads drawn the way the game draws display objects: made by their
// constructors, prepared by the display objects' material set-up, pushed to a render list and
// drawn with "shader0" into an off-screen target, read back at chosen pixels.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/services.h"
#include "core/mempool.h"
#include "media/imgres.h"
#include "objects/dispres.h"
#include "objects/objdispgui.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/renderlist.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "tests/support/gl_window.h"
#include "tests/support/testenv.h"
#include "tests/ui/czqgui_fixture.h"
#include "ui/czqguiinst.h"
#include "ui/font.h"
#include "ui/localization.h"
#include "ui/translation.h"

using packfmt::PutF32;
using packfmt::PutU16;
using packfmt::PutU32;

namespace {

class GuiDrawGL : public guifix::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testenv::OpenGLWindow());
    *ResGetServices() = ResServices{};
    ResGetServices()->freeData = ShaderFreeResource;
    ASSERT_EQ(0, ResInit());
    ASSERT_EQ(0, ResReset(0));
    RStateInit();
    ASSERT_NO_FATAL_FAILURE(CopyDataFolders({"prod/shaders", "prod/czqgui/imagesets"}));
    // The menus' layouts only: the frame under test and the templates it imports.
    for (const char* file :
         {"prod/czqgui/layouts/diag.xml", "prod/czqgui/layouts/diag_shared.xml"}) {
      testenv::WriteFile(roots.data(file),
                         testenv::ReadFile(testenv::SourceDataDir() + "/" + file));
    }
    ASSERT_EQ(0, ShaderSysInit());
    ASSERT_EQ(0, RStateResetFramebuffer());
    AppBindTextObjects();
    localizationReset();
    localizationReloadTexts();
    gFreeTypeText = 0;
    memset(static_cast<void*>(&list_), 0, sizeof list_);
    RenderListInit(&list_, 0);
    memset(static_cast<void*>(&cam_), 0, sizeof cam_);
    for (int i = 0; i < 3; i++) cam_.view.rot.m[4 * i] = cam_.world.rot.m[4 * i] = 1.0f;
    cam_.forward = {0, 0, -1};
    RenderListSetCamera(&list_, &cam_);
  }
  void TearDown() override {
    RenderListFree(&list_);
    RStateUseProgram(nullptr, 0);
    for (GLuint t : textures_) {
      RStateForgetTexture(t);
      glDeleteTextures(1, &t);
    }
    localizationReset();
    *ObjDispGuiGetServices() = ObjDispGuiServices{};
    GuiTest::TearDown();
    ResShutdown();
    *ResGetServices() = ResServices{};
  }

  // An RGBA texture of w x h pixels, sampled without filtering.
  GLuint Texture(int w, int h, const std::vector<uint8_t>& rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    RStateForgetTexture(t);
    textures_.push_back(t);
    return t;
  }

  // Every display object under root through the material set-up and its step, into the list.
  void Push(Obj* root) {
    if (root->lnk.sub == OBJSUB_DISPRES) {
      ObjDispResStep(root, nullptr, 0);
      ObjDispRes* d = reinterpret_cast<ObjDispRes*>(root);
      // No render view here: fog stays off, as in the views of 2D cameras.
      d->draw.renderFlags &= ~static_cast<uint32_t>(DRAW_FOG);
      if (d->prepared) RenderListPush(&list_, root, nullptr);
    }
    for (Obj* c = ObjFirstChild(root); c; c = ObjNextSibling(c)) Push(c);
  }
  void Draw() {
    RenderListCull(&list_);
    RenderListSort(&list_);
    RenderListDraw(&list_, 0x40);
    glFinish();
  }
  static void ExpectPixel(const testenv::GLTarget& target, int x, int y, const int rgb[3],
                          int tolerance) {
    uint8_t px[4] = {};
    target.Read(x, y, px);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(px[i], rgb[i], tolerance) << x << "," << y << " " << i;
  }

  RenderList list_;
  Camera cam_;
  std::vector<GLuint> textures_;
};

// A bitmap font "hifont" of two glyphs from a 16 x 8 texture: 'H' (texels 0..7: strokes in
// columns 0-1 and 6-7, a bar in rows 3-4) and 'I' (texels 8..15: a stroke in columns 11-12),
// each 16 units wide and 32 high, 8 units apart.
TEST_F(GuiDrawGL, BitmapTextHIShowsItsStrokesAndTheGapBetween) {
  std::vector<uint8_t> px(16 * 8 * 4, 0);
  auto lit = [&](int x, int y) { memset(&px[(y * 16 + x) * 4], 255, 4); };
  for (int y = 0; y < 8; y++) {
    for (int x : {0, 1, 6, 7, 11, 12}) lit(x, y);
  }
  for (int x = 2; x < 6; x++) lit(x, 3), lit(x, 4);
  const GLuint tex = Texture(16, 8, px);

  std::vector<uint8_t> font(BITMAPFONT_SIZE + 2 * BITMAPFONT_GLYPH_SIZE, 0);
  PutU16(&font[BITMAPFONT_GLYPH_COUNT], 2);
  PutU32(&font[BITMAPFONT_TEXTURE], tex);
  PutF32(&font[BITMAPFONT_SPACE], 8);
  PutF32(&font[BITMAPFONT_LINE_HEIGHT], 32);
  PutF32(&font[BITMAPFONT_SPACING], 8);
  PutU32(&font[BITMAPFONT_GLYPHS], 4);
  const float u[3] = {0.0f, 0.5f, 1.0f};
  for (int i = 0; i < 2; i++) {
    uint8_t* g = &font[BITMAPFONT_SIZE + BITMAPFONT_GLYPH_SIZE * i];
    PutU16(g, i == 0 ? 'H' : 'I');
    PutF32(g + 4, u[i]);
    PutF32(g + 8, 0);
    PutF32(g + 12, u[i + 1]);
    PutF32(g + 16, 1);
    PutF32(g + 20, 16);
  }
  ResNode* fontRes = nullptr;
  ASSERT_EQ(0, ResCreate(&fontRes, RESSUB_FONT, sizeof(ResNode) + font.size(), 0, "hifont", 1));
  memcpy(fontRes + 1, font.data(), font.size());
  fontRes->data = fontRes + 1;

  TextParams t;
  memset(&t, 0, sizeof t);
  snprintf(t.key, sizeof t.key, "HI_TEXT");
  wcscpy(t.text, L"HI");
  snprintf(t.fontName, sizeof t.fontName, "hifont");
  t.scaleX = t.scaleY = 1.0f;
  ASSERT_GE(localizationAddText(&t), 0);

  Obj* text = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("hi", "HI_TEXT", 0, 0, nullptr, nullptr, nullptr, &text, 0));
  ASSERT_NE(nullptr, text);
  // H spans x 0..16, I 24..40; both y -32..0.
  testenv::GLTarget target(256, 64);
  target.Clear(0.0f, 0.0f, 0.25f, 1.0f);
  RStateSetOrtho2D(-8.0f, -48.0f, 256.0f, 64.0f);
  RStateSetDepthTest(0, 0);
  Push(text);
  ASSERT_EQ(1, list_.count);
  Draw();
  const int white[3] = {255, 255, 255}, clear[3] = {0, 0, 64};
  ExpectPixel(target, 8 + 1, 32, white, 8);       // the H's left stroke
  ExpectPixel(target, 8 + 14, 32, white, 8);      // its right stroke
  ExpectPixel(target, 8 + 20, 32, clear, 8);      // the gap between the letters
  ExpectPixel(target, 8 + 24 + 8, 32, white, 8);  // the I's stroke (texels 11 and 12)
  ExpectPixel(target, 8 + 24 + 3, 32, clear, 8);  // beside it
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

// The data set's atlas, from its source picture, as the image "guiatlas" its image set names.
TEST_F(GuiDrawGL, DataSetMenuFrameDrawsItsPanel) {
  std::istringstream ppm(
      testenv::ReadFile(testenv::SourceDataDir() + "/src/packs/perm/guiatlas.ppm"));
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  ppm >> magic >> w >> h >> maxv;
  ASSERT_EQ("P3", magic);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int i = 0; i < w * h; i++) {
    int r, g, b;
    ppm >> r >> g >> b;
    rgba[4 * i] = static_cast<uint8_t>(r);
    rgba[4 * i + 1] = static_cast<uint8_t>(g);
    rgba[4 * i + 2] = static_cast<uint8_t>(b);
    rgba[4 * i + 3] = 255;
  }
  const GLuint tex = Texture(w, h, rgba);
  ResNode* atlas = nullptr;
  ASSERT_EQ(0, imgCreateFromTexture(&atlas, "guiatlas", 1, w, h, 1, 4, tex));
  ASSERT_GE(Start(), 0);

  Obj* root = nullptr;
  ASSERT_EQ(0,
            czqgui_InstantiateLayout("DiagBackground", nullptr, nullptr, 0, Folder("gui"), &root));
  Obj* panel = czqgui_FindSubItemObject(root, "MenuFrame", "frame");
  ASSERT_NE(nullptr, panel);
  // A 2D camera over the menu camera's view (1366 x 768 units, its top left corner at the
  // origin), drawn into 256 x 256 pixels.
  testenv::GLTarget target(256, 256);
  target.Clear(0.0f, 0.0f, 0.0f, 1.0f);
  RStateSetOrtho2D(0.0f, -768.0f, 1366.0f, 768.0f);
  RStateSetDepthTest(0, 0);
  Push(root);
  ASSERT_GE(list_.count, 1);
  Draw();
  // The panel's centre texel in the atlas ("panel.normal.c" at 4, 4, 16 x 16).
  const uint8_t* c = &rgba[(12 * w + 12) * 4];
  const int centre[3] = {c[0], c[1], c[2]}, clear[3] = {0, 0, 0};
  ExpectPixel(target, 128, 128, centre, 8);
  // The frame spans 1040 x 430 units down from (163, -84): pixels 30 to 225 across and 85 to
  // 228 up; a pixel beyond it is clear.
  ExpectPixel(target, 4, 4, clear, 8);
  ExpectPixel(target, 250, 128, clear, 8);
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
}

}  // namespace
