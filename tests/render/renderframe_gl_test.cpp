// A frame drawn on a real GL window (Mesa's software renderer on the run's X server): a display
// object in camera slot 1 appears where it stands, read back pixel by pixel; a blended mesh that
// sorts its triangles is drawn back to front, sorted again once the camera turned far enough.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "objects/dispres.h"
#include "objects/objupdate.h"
#include "objects/resinst.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/rendertarget.h"
#include "render/meshdraw.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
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

// A pixel of the window's back buffer (y counted from the bottom row).
void Pixel(int x, int y, unsigned char out[4]) {
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

struct FramePixels : resfix::GLDataSetTest {
  void SetUp() override {
    resfix::GLDataSetTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH));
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

// Two layers of one blended mesh that sorts its triangles, seen by cameras at the origin: the
// red layer at depth 20 (x -3 to 1) written first, the blue one half a unit behind it (x -1 to 3);
// they overlap at the middle of the screen. The cameras look straight ahead, turned 10 degrees
// and turned 30 degrees to the left (the sort's threshold is 25 degrees): each turn changes
// which triangles lie farther.
const char* const kLayersObj =
    "v -3 -2 -20\nv 1 -2 -20\nv 1 2 -20\nv -3 2 -20\n"
    "v -1 -2 -20.5\nv 3 -2 -20.5\nv 3 2 -20.5\nv -1 2 -20.5\n"
    "vt 0.25 0.5\nvt 0.75 0.5\n"
    "f 1/1 2/1 3/1\nf 1/1 3/1 4/1\nf 5/2 6/2 7/2\nf 5/2 7/2 8/2\n";
const char* const kLayers =
    "image layers ramp 2 1 255 0 0 0 0 255\n"
    "camera ahead persp 0 0 0 0.8 1 100\n"
    "camera turned10 persp 0 0 0 0.8 1 100 rot 0 0.17453 0\n"
    "camera turned30 persp 0 0 0 0.8 1 100 rot 0 0.5236 0\n"
    "mesh layers obj layers.obj texture layers facesort params .dc(blend=1)\n";

// The main view drawn forward with its blended list, or deferred without it (the blended mesh then
// draws on the forward list).
void DeferredWithoutBlendedList() {
  RenderEnableDeferred(0, 1, 31);
  RenderViewDefClearFlags(0, RV_BLENDED);
}

struct SortedLayers : resfix::GLDataSetTest {
  void SetUp() override {
    resfix::GLDataSetTest::SetUp();
    if (HasFatalFailure()) return;
    testenv::InstallResourceGL();
    DeferredReset();
  }
  void TearDown() override {
    DeferredReset();
    resfix::GLDataSetTest::TearDown();
  }
  // Starts the renderer, loads the layers in camera slot 0 and draws a frame; the mesh's list.
  void Start(void (*features)(), int list) {
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, features));
    std::ofstream(roots_.data("layers.obj")) << kLayersObj;
    std::ofstream(roots_.data("layers.txt")) << kLayers;
    std::string error;
    ASSERT_EQ(0, packwrite::BuildFromManifest(roots_.data("layers.txt"),
                                              roots_.data("t6/layers.t6"), &error))
        << error;
    ASSERT_EQ(0, ResLoad(nullptr, "layers", 1));
    ASSERT_EQ(0, ObjCamSetFromRes("ahead", 0));
    ASSERT_EQ(0, ObjSetInsertPointCam(0, 0));
    ASSERT_EQ(0, ResInstantiate("layers", nullptr, 0, nullptr));
    Frame();
    list_ = &RenderViewGet(0)->lists[list];
    ASSERT_EQ(1, list_->count);
    mesh_ = reinterpret_cast<ObjDispRes*>(list_->items[0].object);
    ASSERT_EQ(2u, mesh_->indexSize);
  }
  static void Frame() {
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  // The indices the mesh draws.
  std::vector<uint16_t> Drawn() const {
    const uint16_t* ix = static_cast<const uint16_t*>(mesh_->draw.privateIndices);
    return std::vector<uint16_t>(ix, ix + mesh_->draw.indexCount);
  }
  // The depths of the drawn triangles' centres before the list's camera, in drawing order.
  std::vector<float> Depths() const {
    const Camera& cam = list_->camera;
    const float corners[8][3] = {{-3, -2, -20},   {1, -2, -20},   {1, 2, -20},   {-3, 2, -20},
                                 {-1, -2, -20.5}, {3, -2, -20.5}, {3, 2, -20.5}, {-1, 2, -20.5}};
    const std::vector<uint16_t> ix = Drawn();
    std::vector<float> depths;
    for (size_t t = 0; t + 2 < ix.size(); t += 3) {
      float c[3] = {0, 0, 0};
      for (int k = 0; k < 3; k++) {
        // The packed mesh writes every corner of a triangle as its own vertex, in file order.
        static const int kCorner[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        for (int a = 0; a < 3; a++) c[a] += corners[kCorner[ix[t + k]]][a] / 3;
      }
      depths.push_back(-(cam.view.rot.m[2] * c[0] + cam.view.rot.m[5] * c[1] +
                         cam.view.rot.m[8] * c[2] + cam.view.pos.z));
    }
    return depths;
  }
  bool BackToFront() const {
    const std::vector<float> d = Depths();
    return std::is_sorted(d.rbegin(), d.rend());
  }
  void Turn(const char* camera) {
    ASSERT_EQ(0, ObjCamSetFromRes(camera, 0));
    Frame();
    ASSERT_LT(list_->camera.forward.x, 0.0f) << camera << " turns left";
  }
  // The body: drawn back to front at once, left alone by a small turn, sorted again after a
  // large one.
  void TurnsPastTheThresholdSortAgain() {
    EXPECT_EQ(12u, mesh_->draw.indexCount);
    EXPECT_TRUE(BackToFront());
    // File order draws the red layer first; back to front draws the blue one first.
    const std::vector<uint16_t> ahead = Drawn();
    ASSERT_EQ(12u, ahead.size());
    EXPECT_EQ(std::vector<uint16_t>({0, 1, 2, 3, 4, 5}), [&] {
      std::vector<uint16_t> last(ahead.begin() + 6, ahead.end());
      std::sort(last.begin(), last.end());
      return last;
    }()) << "the red layer is drawn last";
    ASSERT_NO_FATAL_FAILURE(Turn("turned10"));
    EXPECT_EQ(ahead, Drawn());
    EXPECT_FALSE(BackToFront()) << "a sort after the small turn would have changed the order";
    ASSERT_NO_FATAL_FAILURE(Turn("turned30"));
    EXPECT_EQ(12u, mesh_->draw.indexCount);
    EXPECT_NE(ahead, Drawn());
    EXPECT_TRUE(BackToFront());
  }
  RenderList* list_ = nullptr;
  ObjDispRes* mesh_ = nullptr;
};

TEST_F(SortedLayers, ForwardBlendedListDrawsBackToFrontAndSortsAgainPastTheThreshold) {
  ASSERT_NO_FATAL_FAILURE(Start(nullptr, RL_BLEND));
  // The nearer red layer covers the blue one where they overlap (the middle of the screen).
  unsigned char middle[4], right[4];
  Pixel(kW / 2, kH / 2, middle);
  Pixel(kW / 2 + 8, kH / 2, right);
  EXPECT_GT(middle[0], 200);
  EXPECT_LT(middle[2], 50);
  EXPECT_LT(right[0], 50);
  EXPECT_GT(right[2], 200);
  TurnsPastTheThresholdSortAgain();
}

TEST_F(SortedLayers, DeferredViewSortsItsForwardList) {
  ASSERT_NO_FATAL_FAILURE(Start(DeferredWithoutBlendedList, RL_FORWARD));
  TurnsPastTheThresholdSortAgain();
}

}  // namespace
