// A frame drawn on a real GL window (Mesa's software renderer on the run's X server): a display
// object in camera slot 1 appears where it stands, read back pixel by pixel.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "objects/dispres.h"
#include "objects/objupdate.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/meshdraw.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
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
  for (const auto& v : c) m.vertices.insert(m.vertices.end(), {v[0], v[1], 0, 0, 0, 1, 0, 0});
  packwrite::Bytes payload = packwrite::DisplayPayload(m, "quad");
  packfmt::PutU32(&payload[packfmt::kDispIndices], 0);
  packfmt::PutU32(&payload[packfmt::kDispIndexCount], 0);
  return payload;
}

struct FramePixels : resfix::ResTest {
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    resfix::ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
  }
  void TearDown() override {
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    resfix::ResTest::TearDown();
  }
  static void Pixel(int x, int y, unsigned char out[4]) {
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  }
};

TEST_F(FramePixels, QuadInCameraSlotOneShowsItsColourAtItsPlace) {
  ResNode* program = ResFind(nullptr, "shader0", RESSUB_SHADERPROGRAM, nullptr);
  ASSERT_NE(program, nullptr);
  packwrite::Bytes payload = ScreenQuad(16, 12, 48, 36);
  packfmt::PutU32(&payload[packfmt::kDispTextures], RenderDefaultTexture(0));  // white
  ResNode* quad = MakeRes(RESSUB_DISP5, "quad", payload);
  ASSERT_EQ(0, ObjSetInsertPointByName("cam1_last"));
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjDispResCreate(&obj, quad, program, "quad", OBJ_PLACE_BEFORE_INSERT));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  const float red[4] = {1, 0.5f, 0, 1};
  memcpy(d->colour, red, sizeof red);

  ObjUpdateAll(0);
  ASSERT_EQ(RenderViewGet(1)->lists[0].count, 1);
  gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays readable
  RenderFrame(0);
  gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);

  unsigned char centre[4], outside[4];
  Pixel(kW / 2, kH / 2, centre);
  Pixel(2, 2, outside);
  EXPECT_NEAR(centre[0], 255, 3);
  EXPECT_NEAR(centre[1], 128, 3);
  EXPECT_NEAR(centre[2], 0, 3);
  EXPECT_NEAR(outside[0], 0, 3);
  EXPECT_NEAR(outside[2], 255, 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
