// 2D physics on a real GL window (Mesa's software renderer on the run's X server): a box falls
// onto a segment and its display object in camera slot 1 shows where the body comes to rest; the
// debug drawing draws a body's circle in white through the debug camera.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "objects/dispres.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "objects/phys2d.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/debugdraw.h"
#include "render/physdebug.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"

namespace {

constexpr int kW = 64, kH = 48;

// A square of side 8 centred on the origin, facing the camera, white-textured.
packwrite::Bytes Square() {
  packwrite::Mesh m;
  const float c[6][2] = {{-4, -4}, {4, -4}, {4, 4}, {-4, -4}, {4, 4}, {-4, 4}};
  for (const auto& v : c) m.vertices.insert(m.vertices.end(), {v[0], v[1], 0, 0, 0, 1, 0, 0});
  packwrite::Bytes payload = packwrite::DisplayPayload(m, "square");
  packfmt::PutU32(&payload[packfmt::kDispIndices], 0);
  packfmt::PutU32(&payload[packfmt::kDispIndexCount], 0);
  packfmt::PutU32(&payload[packfmt::kDispTextures], RenderDefaultTexture(0));
  return payload;
}

struct Phys2DPixels : resfix::ResTest {
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    resfix::ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
    ASSERT_EQ(0, ObjSetInsertPointByName("cam1_last"));
    Physics2D_Enable();
    const float gravity[2] = {0.0f, -90.0f};
    ASSERT_EQ(0, Physics2D_SetParams(1, gravity));
    ASSERT_EQ(0, Physics2D_Init());
  }
  void TearDown() override {
    RenderGetDebugSettings()->physics = 0;
    Physics2D_SetDebugCamera(0);
    Physics2D_Shutdown();
    Physics2D_Disable();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    resfix::ResTest::TearDown();
  }
  // A folder in camera slot 1 at (x, y) with a physics child of that kind.
  static Obj* Holder(float x, float y, bool dynamic, Obj** phys) {
    Obj* folder = nullptr;
    EXPECT_EQ(0, ObjCreate(&folder, OBJSUB_GROUP, sizeof(ObjGroup), OBJ_PLACE_BEFORE_INSERT));
    Obj* t = nullptr;
    ObjCreateUnlinked(&t, OBJSUB_TRANSFORM, sizeof(ObjTransform));
    ObjAppendChild(folder, t);
    Mat34 m;
    const Vec3 at = {x, y, 0};
    Mat34Compose(&m, nullptr, &at, nullptr);
    ObjTransformSet(t, &m);
    EXPECT_EQ(0, Physics2D_CreateObj(phys, ObjChildList(folder), dynamic ? 1 : 0));
    return folder;
  }
  // A red square display object of camera slot 1 (at (x, y) with a fixed transform).
  Obj* RedSquare(const Vec3* at = nullptr) {
    ResNode* program = ResFind(nullptr, "shader0", RESSUB_SHADERPROGRAM, nullptr);
    EXPECT_NE(program, nullptr);
    ResNode* square = MakeRes(RESSUB_DISP5, "square", Square());
    Obj* obj = nullptr;
    EXPECT_EQ(0, ObjDispResCreate(&obj, square, program, "box", OBJ_PLACE_BEFORE_INSERT));
    const float red[4] = {1, 0, 0, 1};
    if (obj) memcpy(reinterpret_cast<ObjDispRes*>(obj)->colour, red, sizeof red);
    if (obj && at) {
      Obj* t = nullptr;
      ObjCreateUnlinked(&t, OBJSUB_TRANSFORM, sizeof(ObjTransform));
      ObjAppendChild(obj, t);
      Mat34 m;
      Mat34Compose(&m, nullptr, at, nullptr);
      ObjTransformSet(t, &m);
    }
    return obj;
  }
  static void Frame() {
    Physics2D_Step(16);
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  static void Pixel(int x, int y, unsigned char out[4]) {
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  }
  // Where a world point of camera slot 1 lands on the screen.
  static void ScreenOf(float x, float y, int* px, int* py) {
    const Vec3 world = {x, y, 0};
    Vec3 s = {0, 0, 0};
    EXPECT_EQ(0, CamWorldToScreen(1, &world, &s));
    *px = static_cast<int>(s.x * kW);
    *py = static_cast<int>(s.y * kH);
  }
  static void ExpectPixel(float x, float y, int r, int g, int b) {
    int sx, sy;
    ScreenOf(x, y, &sx, &sy);
    ASSERT_TRUE(sx >= 0 && sx < kW && sy >= 0 && sy < kH) << x << "," << y;
    unsigned char p[4];
    Pixel(sx, sy, p);
    EXPECT_NEAR(p[0], r, 3) << x << "," << y << " at " << sx << "," << sy;
    EXPECT_NEAR(p[1], g, 3) << x << "," << y << " at " << sx << "," << sy;
    EXPECT_NEAR(p[2], b, 3) << x << "," << y << " at " << sx << "," << sy;
  }
};

TEST_F(Phys2DPixels, BoxFallsOntoTheSegmentAndShowsWhereItRests) {
  // The ground: a kinematic segment along y = 20 across the screen.
  Obj* ground = nullptr;
  Holder(0, 0, false, &ground);
  const float a[2] = {0, 20}, b[2] = {64, 20};
  ASSERT_EQ(0, Physics2D_AddSegment(ground, 0, a, b, 0));
  // The box: a red square display object whose dynamic body starts at (32, 38).
  Obj* box = RedSquare();
  ASSERT_NE(box, nullptr);
  Obj* body = nullptr;
  ASSERT_EQ(0, Physics2D_CreateObj(&body, ObjChildList(box), 1));
  Physics2D_Body(body)->initPos[0] = 32, Physics2D_Body(body)->initPos[1] = 38;
  ASSERT_EQ(0, Physics2D_AddBox(body, 1, 8, 8));

  Frame();
  ExpectPixel(32, 37, 255, 0, 0);  // still high up
  for (int i = 0; i < 120; ++i) Frame();
  float pos[2];
  ASSERT_EQ(0, Physics2D_GetPosition(body, pos));
  EXPECT_NEAR(32.0f, pos[0], 0.01f);
  EXPECT_NEAR(24.0f, pos[1], 0.5f);  // resting on the segment
  ExpectPixel(pos[0], pos[1], 255, 0, 0);
  ExpectPixel(32, 37, 0, 0, 255);  // the clear colour where it started
  ExpectPixel(32, 15, 0, 0, 255);  // below the segment
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Phys2DPixels, DebugDrawingShowsTheCircleInWhite) {
  Obj* circle = nullptr;
  Holder(20, 24, false, &circle);
  ASSERT_EQ(0, Physics2D_AddCircle(circle, 0, 10, nullptr));
  const Vec3 corner = {56, 40, 0};
  ASSERT_NE(RedSquare(&corner), nullptr);  // the view has something to draw
  EXPECT_EQ(-1, Physics2D_SetDebugCamera(8));
  ASSERT_EQ(0, Physics2D_SetDebugCamera(1));
  RenderGetDebugSettings()->physics = 1;
  Frame();
  // The circle's point at angle 0 is (30, 24): one of the pixels around it is white.
  int cx, cy;
  ScreenOf(30, 24, &cx, &cy);
  int best = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      unsigned char p[4];
      Pixel(cx + dx, cy + dy, p);
      best = std::max(best, std::min({int{p[0]}, int{p[1]}, int{p[2]}}));
    }
  }
  EXPECT_NEAR(best, 255, 3);
  ExpectPixel(20, 24, 0, 0, 255);  // the inside stays clear
  ExpectPixel(56, 40, 255, 0, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
