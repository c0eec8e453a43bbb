// Object kinds drawn on a real GL window (Mesa's software renderer on the run's X server): a
// scrolling list whose items are cut at its clip box by "shader116", and a movie frame played
// into a display object's texture slot; read back pixel by pixel.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "objects/dispres.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/objvidtex.h"
#include "objects/respack_layout.h"
#include "objects/scrolllist.h"
#include "render/camera.h"
#include "render/renderview.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"

namespace {

constexpr int kW = 64, kH = 48;

// A quad in the screen plane from (x0, y0) to (x1, y1), facing the camera: two triangles drawn
// without an index list.
packwrite::Bytes ScreenQuad(float x0, float y0, float x1, float y1) {
  packwrite::Mesh m;
  const float c[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
  const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 6; i++) {
    m.vertices.insert(m.vertices.end(), {c[i][0], c[i][1], 0, 0, 0, 1, uv[i][0], uv[i][1]});
  }
  packwrite::Bytes payload = packwrite::DisplayPayload(m, "quad");
  packfmt::PutU32(&payload[packfmt::kDispIndices], 0);
  packfmt::PutU32(&payload[packfmt::kDispIndexCount], 0);
  packfmt::PutU32(&payload[packfmt::kDispTextures], RenderDefaultTexture(0));  // white
  return payload;
}

struct ObjKindsPixels : resfix::ResTest {
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    resfix::ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    ASSERT_EQ(0, ObjSetInsertPointByName("cam1_last"));
  }
  void TearDown() override {
    ObjShutdown();  // the objects close their movies through the test's services
    *ObjVidTexGetServices() = ObjVidTexServices{};
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    resfix::ResTest::TearDown();
  }
  // A display object of a screen quad, with the program of that name.
  Obj* Quad(const char* name, float x0, float y0, float x1, float y1, const char* program,
            const float colour[4]) {
    ResNode* prog = ResFind(nullptr, program, RESSUB_SHADERPROGRAM, nullptr);
    EXPECT_NE(prog, nullptr) << program;
    ResNode* res = MakeRes(RESSUB_DISP5, name, ScreenQuad(x0, y0, x1, y1));
    Obj* obj = nullptr;
    EXPECT_EQ(0, ObjDispResCreate(&obj, res, prog, name, 0));
    if (obj) memcpy(reinterpret_cast<ObjDispRes*>(obj)->colour, colour, 4 * sizeof(float));
    return obj;
  }
  static void Draw() {
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  static void ExpectPixel(int x, int y, int r, int g, int b, int tolerance) {
    unsigned char out[4];
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    EXPECT_NEAR(out[0], r, tolerance) << x << "," << y;
    EXPECT_NEAR(out[1], g, tolerance) << x << "," << y;
    EXPECT_NEAR(out[2], b, tolerance) << x << "," << y;
  }
};

TEST_F(ObjKindsPixels, ScrollListItemsAreCutAtTheClipBox) {
  // The container in camera slot 1 with its channel; three items, each with a channel, across
  // the middle of the screen; the list's clip box covers the upper half.
  Obj* container = nullptr;
  ASSERT_EQ(0, ObjCreate(&container, OBJSUB_GROUP, sizeof(ObjGroup), OBJ_PLACE_BEFORE_INSERT));
  Obj* channel = nullptr;
  ObjCreateUnlinked(&channel, OBJSUB_VEL, sizeof(ObjVel));
  ObjAppendChild(container, channel);
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
  for (int i = 0; i < 3; i++) {
    const float x0 = 4.0f + 20.0f * i;
    Obj* item =
        Quad(("item" + std::to_string(i)).c_str(), x0, 8, x0 + 16, 40, "shader116", colours[i]);
    ASSERT_NE(item, nullptr);
    ObjAppendChild(container, item);
    item->state |= OBJ_STATE_RELATIVE;
    Obj* vel = nullptr;
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    ObjAppendChild(item, vel);
  }
  const uint32_t params[4] = {0, 0, 0, container->oid};
  const float origin[3] = {0, 24, -1}, size[3] = {kW, 24, 2}, border[3] = {0.01f, 0.01f, 0.01f};
  const float still[3] = {0, 0, 0};
  Obj* list = nullptr;
  ASSERT_EQ(0, ObjScrollListCreate(params, origin, size, border, still, &container->lnk, &list));
  reinterpret_cast<ObjScrollList*>(list)->spacing = 10;
  reinterpret_cast<ObjScrollList*>(list)->axis = 1;

  Draw();
  for (int i = 0; i < 3; i++) {
    const int x = 12 + 20 * i;
    const int r = static_cast<int>(colours[i][0] * 255), g = static_cast<int>(colours[i][1] * 255);
    ExpectPixel(x, 32, r, g, 0, 3);    // inside the box: the item's colour
    ExpectPixel(x, 16, 0, 0, 255, 3);  // the same item past the box: the clear colour
  }
  ExpectPixel(2, 32, 0, 0, 255, 3);  // beside the items
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A GLCGZ movie of one 64 x 64 DXT1 frame of one colour (565: red 31, green 16, blue 0).
uint8_t gFrame[64 * 64 / 2];
struct Movie {
  int decoded = 0;
};

TEST_F(ObjKindsPixels, MovieFrameShowsInTextureSlotZero) {
  for (size_t b = 0; b < sizeof gFrame; b += 8) {
    const uint16_t c = (31 << 11) | (16 << 5);
    const uint8_t block[8] = {static_cast<uint8_t>(c),
                              static_cast<uint8_t>(c >> 8),
                              static_cast<uint8_t>(c),
                              static_cast<uint8_t>(c >> 8),
                              0,
                              0,
                              0,
                              0};
    memcpy(gFrame + b, block, sizeof block);
  }
  ObjVidTexServices* s = ObjVidTexGetServices();
  s->glcgzOpenMemory = [](const void*, uint32_t, void** out) {
    *out = new Movie;
    return 0;
  };
  s->glcgzClose = [](void* m) { delete static_cast<Movie*>(m); };
  s->glcgzSetTime = [](void*, double, int) { return 0; };
  s->glcgzUpdate = [](void* m) { return static_cast<Movie*>(m)->decoded++ == 0 ? 0 : 1; };
  s->glcgzInfo = [](void*, GlcgzMovieInfo* out) {
    *out = GlcgzMovieInfo{
        30.0f, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 64, 64, gFrame, sizeof gFrame, sizeof gFrame};
    return 0;
  };
  packwrite::Bytes movie(packfmt::kVidSize + 8, 0);
  packfmt::PutU32(&movie[packfmt::kVidLength], 8);
  packfmt::PutU32(&movie[packfmt::kVidData], packfmt::kVidSize - packfmt::kVidData);
  packfmt::PutU32(&movie[packfmt::kVidKind], packfmt::kVidKindGlcgz);
  MakeRes(RESSUB_VID, "movie", movie);

  const float white[4] = {1, 1, 1, 1};
  Obj* screen = nullptr;
  ASSERT_EQ(0, ObjCreate(&screen, OBJSUB_GROUP, sizeof(ObjGroup), OBJ_PLACE_BEFORE_INSERT));
  Obj* quad = Quad("screen", 16, 12, 48, 36, "shader0", white);
  ASSERT_NE(quad, nullptr);
  ObjAppendChild(screen, quad);
  ASSERT_EQ(0, ObjGlcgzVidTexPlay(quad, "movie", 1.0f, 1, 0, 0, 0));

  Draw();
  ExpectPixel(kW / 2, kH / 2, 255, 65, 0, 8);  // the frame's colour (DXT1)
  ExpectPixel(2, 2, 0, 0, 255, 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
