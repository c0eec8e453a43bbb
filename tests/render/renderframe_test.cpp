// The render frame and target creation against the recording GL table.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/services.h"
#include "objects/dispmesh.h"
#include "objects/dispres.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "core/clock.h"
#include "render/present.h"
#include "tests/support/fake_clock.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/res_fixture.h"
#include "tests/support/vid_mode_scope.h"

namespace {

std::vector<std::pair<int, uint32_t>> gEyes;

struct FrameTest : resfix::ResTest {
  VidModeScope keepMode;  // the display size of the run comes back after the test
  GLRecorder gl;
  void SetUp() override {
    resfix::ResTest::SetUp();
    VidSetMode(0, 1280, 720, 16.0f / 9.0f, 0, 0);
    VidSetScreenSize(1280, 720);
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    *RenderViewGetServices() = RenderViewServices{};
    *RenderTargetGetServices() = RenderTargetServices{};
    // The program's one screen grab starts without a texture (one an earlier test left was
    // another GL table's).
    *RenderGetScreenGrab() = ScreenGrab{"screen_grab", 0, 0, 0, 0, 0, 0, 0, 0, 0};
    gEyes.clear();
    ASSERT_EQ(0, RStateInit());
    ASSERT_EQ(0, CamInit());
    AppBindObjectRendering();
    ASSERT_EQ(0, ResLoadCompiled());
    ASSERT_EQ(0, ObjCreateRoots());
  }
  void TearDown() override {
    *RenderViewGetServices() = RenderViewServices{};
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    resfix::ResTest::TearDown();
  }
};

TEST_F(FrameTest, WithoutSwitchesNoTargetExistsAndTheMainViewDrawsToTheScreen) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  EXPECT_EQ(gl.Count("GenFramebuffers"), 0);
  EXPECT_EQ(RenderViewGet(0)->mode, -1);
  EXPECT_EQ(RenderViewDefGet(0)->mode, -1);
  EXPECT_EQ(gl.Count("GenTextures"), 6);  // only the default textures
  EXPECT_NE(RenderDefaultTexture(5), 0u);
}

TEST_F(FrameTest, TheGamesSwitchesCreateTheirTargets) {
  // The game's own switches with a cabinet's default configuration (a development run also
  // switches the deferred path on).
  AppSetDefaults();
  AppConfig.extraPasses = 0;
  AppConfigureRenderer(&AppConfig);
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  const struct {
    int row, count, width, height;
  } kRows[] = {{RT_MAIN, 5, 1280, 720},      {RT_SHADMAP0, 0, 2048, 2048},
               {RT_SHADMAP1, 0, 2048, 2048}, {RT_REFLECT, 1, 512, 256},
               {RT_BLUR_HIGH, 4, 512, 256},  {RT_BLUR_LOW, 3, 128, 64},
               {RT_OUTLINES, 1, 512, 256},   {RT_PRELIGHT, 2, 1280, 720}};
  for (const auto& r : kRows) {
    const RenderTarget* t = RenderTargetGet(r.row);
    EXPECT_TRUE(t->created) << t->name;
    EXPECT_EQ(t->count, r.count) << t->name;
    EXPECT_EQ(t->width, r.width) << t->name;
    EXPECT_EQ(t->height, r.height) << t->name;
  }
  EXPECT_FALSE(RenderTargetGet(RT_SHADMAP2)->created);
  EXPECT_FALSE(RenderTargetGet(RT_SSAO)->created);
  EXPECT_EQ(gl.Count("GenFramebuffers"), 8);
  EXPECT_EQ(RenderViewGet(0)->mode, RT_MAIN);
  EXPECT_EQ(RenderViewGet(1)->mode, -1);
  // Saturation and levels keep their bit; post-processing is on.
  EXPECT_TRUE(RenderViewGet(0)->flags & RV_LEVELS);
}

TEST_F(FrameTest, StereoDrawsEveryViewTwiceLeftEyeFirst) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  RenderViewServices* svc = RenderViewGetServices();
  svc->stereoActive = [] { return 1; };
  svc->applyEye = [](RenderView* v, uint32_t flags) { gEyes.emplace_back(v->index, flags); };
  RenderFrame(0);
  ASSERT_EQ(gEyes.size(), 16u);
  for (int v = 0; v < 8; v++) {
    EXPECT_EQ(gEyes[2 * v], std::make_pair(v, 0xA000u));
    EXPECT_EQ(gEyes[2 * v + 1], std::make_pair(v, 0xC000u));
  }
}

TEST_F(FrameTest, ScreenGrabTakesTheScreenAndAGrownGrabKeepsItsName) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  static int registrations;
  registrations = 0;
  // The image module registers the name once; here a resource made by hand stands for it.
  ResNode* image = MakeRes(RESSUB_IMG1, "screen_grab", packwrite::Bytes(packfmt::kImgSize, 0));
  RenderViewGetServices()->grabRegister = [](const char*, uint32_t, int, int) {
    return ++registrations, -2;  // the name is taken
  };
  ASSERT_EQ(0, RenderRequestScreenGrab(1, 0, 0, 0, 0));
  RenderFrame(0);
  ScreenGrab* g = RenderGetScreenGrab();
  EXPECT_EQ(g->requested, 0);
  EXPECT_EQ(g->width, 1280);
  EXPECT_EQ(g->height, 720);
  EXPECT_EQ(gl.Count("CopyTexSubImage2D(0,0,1280,720)"), 1);
  const uint32_t first = g->texture;
  // Smaller or equal: the texture is reused.
  RenderRequestScreenGrab(1, 0, 0, 64, 64);
  RenderFrame(0);
  EXPECT_EQ(g->texture, first);
  // Larger than the texture: a new one, and the resource named "screen_grab" follows it.
  g->textureWidth = g->textureHeight = 32;
  RenderRequestScreenGrab(2, 0, 0, 64, 64);
  RenderFrame(0);
  EXPECT_NE(g->texture, first);
  const uint8_t* p = static_cast<const uint8_t*>(image->data);
  EXPECT_EQ(packfmt::GetU32(p + packfmt::kImgTexture), g->texture);
  EXPECT_EQ(packfmt::GetU16(p + packfmt::kImgWidth), 64);
  EXPECT_EQ(registrations, 0);
}

TEST_F(FrameTest, MinimumFrameTimeWaitsFromThePreviousFrame) {
  RenderSetupTargets();
  ASSERT_EQ(0, RenderTargetsCreate());
  testenv::FakeClock clock;
  VidGetServices()->sleepUntilUs = [](int64_t at) {
    testenv::FakeClock::Installed()->SetMonoUs(at);
  };
  VidSetMinFrameTime(33);
  RenderFrame(0);
  const uint64_t previous = ClockMonoMs();
  clock.AdvanceMs(10);  // a 10 ms frame
  RenderFrame(0);
  EXPECT_EQ(ClockMonoMs() - previous, 33u);
  VidSetMinFrameTime(0);
  VidGetServices()->sleepUntilUs = nullptr;
}

}  // namespace

// ---- A page over the whole window -----------------------------------------------------------------

namespace {

// A GUI image in view 1 as the GUI makes it: an embedded mesh of axis-aligned quads (a 3 x 3
// grid of pieces, or one quad), drawn with "shader0". The camera and the model are the identity,
// so the mesh is laid out in the window's clip space.
struct GuiImage {
  GuiImage(const GuiImage&) = delete;
  GuiImage& operator=(const GuiImage&) = delete;
  ObjDispRes disp{};
  ResNode res{};
  DispMesh mesh{};
  float vertices[9 * 4 * 5] = {};
  uint32_t indices[9 * 6] = {};
  GuiImage(float lo, float hi, bool centre = true) {
    disp.obj.lnk.sub = OBJSUB_DISPRES;
    disp.obj.lnk.type = OBJ_NODE_OBJECT;
    disp.kind = DISPRES_KIND_MESH;
    disp.prepared = 1;
    disp.flags = DISPRES_IMAGE;
    for (float& c : disp.colour) c = 1.0f;
    disp.res = &res;
    disp.draw.blend = BLEND_ALPHA;
    disp.draw.renderFlags = DRAW_DOUBLE_SIDED;
    disp.draw.textures[0] = mesh.texture = 7;
    for (int i = 0; i < 4; i++) disp.draw.model.m[i * 5] = 1.0f;
    for (int i = 0; i < 3; i++) disp.draw.world.rot.m[i * 4] = 1.0f;
    res.lnk.type = OBJ_NODE_RESOURCE;
    res.lnk.sub = RESSUB_DISP5;
    res.rflags = RES_RFLAG_MESH;
    res.data = &mesh;
    mesh.opaque = 1;
    mesh.stride = DISPMESH_STRIDE;
    mesh.positionComponents = 3;
    mesh.vertices = vertices;
    mesh.indices = indices;
    const float edges[4] = {lo, lo + (hi - lo) / 3, hi - (hi - lo) / 3, hi};
    uint32_t n = 0;
    for (int row = 0; row < 3; row++) {
      for (int col = 0; col < 3; col++) {
        if (!centre && row == 1 && col == 1) continue;
        const float x0 = edges[col], x1 = edges[col + 1], y0 = edges[row], y1 = edges[row + 1];
        const float corners[4][2] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
        for (int k = 0; k < 4; k++) {
          vertices[(n + k) * 5] = corners[k][0];
          vertices[(n + k) * 5 + 1] = corners[k][1];
        }
        const uint32_t quad[6] = {n, n + 1, n + 2, n + 2, n + 3, n};
        memcpy(indices + n / 4 * 6, quad, sizeof quad);
        n += 4;
      }
    }
    mesh.vertexCount = n;
    mesh.indexCount = n / 4 * 6;
  }
};

struct CoverTest : FrameTest {
  ResNode program{};
  void SetUp() override {
    FrameTest::SetUp();
    RenderSetupTargets();
    ASSERT_EQ(0, RenderTargetsCreate());
    snprintf(program.name, sizeof program.name, "shader0");
    RenderView* v = RenderViewGet(1);
    // View 1 looks through identity matrices (the camera an earlier test's frame left goes).
    Camera& cam = v->lists[RL_MAIN_LIST].camera;
    cam = Camera{};
    for (int i = 0; i < 4; i++) cam.viewProj.m[i * 5] = 1.0f;
    for (int i = 0; i < 3; i++) cam.world.rot.m[i * 4] = cam.view.rot.m[i * 4] = 1.0f;
    for (int i = 0; i < 4; i++) cam.viewMatrix.m[i * 5] = 1.0f;
  }
  void TearDown() override {
    for (int i = 0; i < RENDER_VIEW_COUNT; i++)
      for (RenderList& list : RenderViewGet(i)->lists) RenderListClear(&list);
    RenderGetScreenGrab()->requested = 0;
    FrameTest::TearDown();
  }
  void Show(GuiImage* image) {
    RenderListPush(&RenderViewGet(1)->lists[RL_MAIN_LIST], &image->disp.obj, &program);
  }
};

// Pixel centres of the 1280 x 720 window lie from 1 - 1/1280 (x) and 1 - 1/720 (y) inwards.
TEST_F(CoverTest, AnOpaquePageOverTheWholeWindowHidesTheViewsBeforeIt) {
  const auto same = [](GuiImage&) {};
  const struct {
    const char* what;
    float lo, hi;
    bool centre;
    std::function<void(GuiImage&)> change;
    int first;
  } kCases[] = {
      {"opaque, over the window", -1.0f, 1.0f, true, same, 1},
      {"edges between the corner pixels' centres and the window's edge", -0.9995f, 0.9995f, true,
       same, 1},
      {"a pixel short of the edges", -1.0f + 2.5f / 1280, 1.0f - 2.5f / 1280, true, same, 0},
      {"a hole in the middle", -1.0f, 1.0f, false, same, 0},
      {"faded", -1.0f, 1.0f, true, [](GuiImage& g) { g.disp.colour[3] = 0.99f; }, 0},
      {"a texture with alpha", -1.0f, 1.0f, true, [](GuiImage& g) { g.mesh.opaque = 0; }, 0},
      {"added to what lies below", -1.0f, 1.0f, true,
       [](GuiImage& g) { g.disp.draw.blend = BLEND_ADD; }, 0},
      {"culled by its facing", -1.0f, 1.0f, true, [](GuiImage& g) { g.disp.draw.renderFlags = 0; },
       0},
      {"beyond the far plane", -1.0f, 1.0f, true,
       [](GuiImage& g) { g.disp.draw.model.m[14] = 1.5f; }, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GuiImage page(c.lo, c.hi, c.centre);
    c.change(page);
    Show(&page);
    EXPECT_EQ(c.first, RenderFirstShownView());
    RenderListClear(&RenderViewGet(1)->lists[RL_MAIN_LIST]);
  }
}

// Items drawn before the page are drawn over by it unless they wrote depth; a screen grab of a
// covered view keeps every view; and the frame draws none of the covered views' lists.
TEST_F(CoverTest, WhatIsDrawnBeforeThePageAndGrabsKeepTheViews) {
  GuiImage page(-1.0f, 1.0f), before(-0.5f, 0.5f);
  before.disp.colour[3] = 0.5f;
  before.disp.draw.boundCentre.z = -1.0f;  // behind the page: drawn first
  Show(&page);
  Show(&before);
  EXPECT_EQ(1, RenderFirstShownView());
  before.disp.draw.renderFlags |= DRAW_DEPTH_WRITE;
  EXPECT_EQ(0, RenderFirstShownView());
  before.disp.draw.renderFlags &= ~static_cast<uint32_t>(DRAW_DEPTH_WRITE);
  ASSERT_EQ(0, RenderRequestScreenGrab(0, 0, 0, 0, 0));
  EXPECT_EQ(0, RenderFirstShownView());
  ASSERT_EQ(0, RenderRequestScreenGrab(2, 0, 0, 0, 0));
  EXPECT_EQ(1, RenderFirstShownView());

  static std::vector<uint32_t> drawn;
  drawn.clear();
  ResNode* scene = nullptr;
  ASSERT_EQ(0, ShaderProgramCreate(&scene, "scene", "", 7));
  ShaderProgramOf(scene)->draw = [](ResNode*, Obj* o, uint32_t) {
    return drawn.push_back(o->oid), 0;
  };
  GuiImage below(-1.0f, 1.0f);
  below.disp.obj.oid = 42;
  RenderListPush(&RenderViewGet(0)->lists[RL_MAIN_LIST], &below.disp.obj, scene);
  RenderFrame(0);
  EXPECT_TRUE(drawn.empty());
  page.disp.colour[3] = 0.5f;
  RenderFrame(0);
  EXPECT_EQ(std::vector<uint32_t>{42}, drawn);
  RStateUseProgram(nullptr, 0);
  ShaderFreeResource(scene);
}

}  // namespace
