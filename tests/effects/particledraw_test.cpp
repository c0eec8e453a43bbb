#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/frameclock.h"
#include "core/workerbee.h"
#include "effects/emitterstep.h"
#include "effects/particle.h"
#include "objects/objupdate.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/postprocess.h"
#include "render/renderlist.h"
#include "render/renderstats.h"
#include "render/renderview.h"
#include "render/video.h"
#include "tools/packwrite.h"
#include "render/glapi.h"
#include "render/rendertarget.h"
#include "render/rendertex.h"
#include "render/rstate.h"
#include "render/rstateparams.h"
#include "render/shader.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/gl_window.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// A quad from (x0, y0) to (x1, y1), of one colour.
ParticleQuad Quad(float x0, float y0, float x1, float y1, const float rgba[4]) {
  ParticleQuad q;
  memset(&q, 0, sizeof q);
  const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; i++) {
    q.v[i].pos[0] = xy[i][0];
    q.v[i].pos[1] = xy[i][1];
    memcpy(q.v[i].color, rgba, sizeof q.v[i].color);
  }
  return q;
}

struct Batch {
  std::vector<ParticleQuad> quads;
  ParticleBatch b;
  Batch() { memset(&b, 0, sizeof b); }
  ParticleBatch* Get() {
    b.buffer = quads.data();
    b.count = static_cast<int32_t>(quads.size());
    b.capacity = b.count;
    return &b;
  }
};

TEST(ParticleDraw, OneDrawFromTheBatchBuffer) {
  GLRecorder gl;
  RStateInit();
  const float red[4] = {0.25f, 0, 0, 1};
  Batch batch;
  batch.quads = {Quad(-1, -1, 0, 0, red), Quad(0, 0, 1, 1, red)};
  batch.b.blendmode = 1;
  gl.Clear();
  RenderStatsFrameStart();
  ASSERT_EQ(ParticleDraw(batch.Get(), 0), 0);
  EXPECT_EQ(gl.Count("DrawArrays"), 1);
  // The renderer's statistics of the frame: one draw call, two quads.
  EXPECT_EQ(1u, RenderStatsGet()->drawCalls);
  EXPECT_EQ(2u, RenderStatsGet()->quads);
  int drawn = 0;
  for (const std::string& c : gl.calls) {
    if (c.rfind("DrawArrays", 0) == 0) {
      EXPECT_NE(c.find(",0,8)"), std::string::npos) << c;
      drawn++;
    }
    if (c.rfind("VertexAttribPointer", 0) == 0) {
      EXPECT_NE(c.find("36"), std::string::npos) << c;
      EXPECT_NE(c.rfind("VertexAttribPointer(4", 0), 0u) << "no texture: no coordinates";
    }
  }
  EXPECT_EQ(drawn, 1);
  // An empty batch draws nothing; no batch is an error.
  batch.quads.clear();
  gl.Clear();
  EXPECT_EQ(ParticleDraw(batch.Get(), 0), 0);
  EXPECT_EQ(gl.Count("DrawArrays"), 0);
  EXPECT_EQ(ParticleDraw(nullptr, 0), -1);
  EXPECT_EQ(1u, RenderStatsGet()->drawCalls);
  // The next frame starts from nothing and keeps this one's counts.
  RenderStatsFrameStart();
  EXPECT_EQ(0u, RenderStatsGet()->drawCalls);
  EXPECT_EQ(0u, RenderStatsGet()->quads);
  EXPECT_EQ(1u, RenderStatsLastFrame()->drawCalls);
  EXPECT_EQ(2u, RenderStatsLastFrame()->quads);
}

// Lit particles take "shader5p" in the forward passes and "shaderD5p" in the G-buffer pass
// (0x200), where they write depth.
struct ParticleDrawPrograms : resfix::ResTest {};

TEST_F(ParticleDrawPrograms, LitParticlesTakeTheGBufferProgramInTheGBufferPass) {
  GLRecorder gl;
  RStateInit();
  BuiltinProgram* forward = ShaderFindBuiltin("shader5p");
  BuiltinProgram* gbuffer = ShaderFindBuiltin("shaderD5p");
  ASSERT_TRUE(forward && gbuffer);
  ResNode* kept[2] = {forward->program, gbuffer->program};
  ASSERT_EQ(0, ShaderProgramCreate(&forward->program, "shader5p", "", 7));
  ASSERT_EQ(0, ShaderProgramCreate(&gbuffer->program, "shaderD5p", "", 9));
  const float white[4] = {1, 1, 1, 1};
  Batch batch;
  batch.quads = {Quad(0, 0, 1, 1, white)};
  batch.b.shaderFX = 4;
  batch.b.texId = 3;
  batch.b.normalsTexId = 5;
  static const struct {
    int pass;
    const char* program;
    const char* depthMask;
  } kCases[] = {
      {0x200, "UseProgram(9)", nullptr},
      {0, "UseProgram(7)", "DepthMask(0)"},
      {0x1200, "UseProgram(9)", "DepthMask(1)"},
      {0x1000, "UseProgram(7)", "DepthMask(0)"},
  };
  for (const auto& c : kCases) {
    gl.Clear();
    ASSERT_EQ(ParticleDraw(batch.Get(), c.pass), 0) << c.pass;
    EXPECT_EQ(gl.Count(c.program), 1) << c.pass;
    if (c.depthMask) {
      EXPECT_EQ(gl.Count(c.depthMask), 1) << c.pass;
    }
    EXPECT_EQ(gl.Count("DrawArrays"), 1) << c.pass;
  }
  RStateUseProgram(nullptr, 0);
  // The programs' tables go with them (this fixture installs no resource release step).
  ShaderFreeResource(forward->program);
  ShaderFreeResource(gbuffer->program);
  forward->program = kept[0];
  gbuffer->program = kept[1];
}

struct ParticleDrawPixels : resfix::GLDataSetTest {
  void SetUp() override {
    resfix::GLDataSetTest::SetUp();
    if (HasFatalFailure()) return;
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(64, 64);
  }
  void TearDown() override {
    testenv::ScreenStandIn::Remove();
    resfix::GLDataSetTest::TearDown();
  }
  // The screen cleared to black, drawn in pixels (64 x 64), no depth test.
  static void BlackScreen() {
    const float black[4] = {0, 0, 0, 1};
    RStateSetClearColor(black);
    RStateBindRenderTarget(nullptr);
    RenderClear(RENDER_CLEAR_ALL);
    RStateSetOrtho2D(0, 0, 64, 64);
    RStateSetDepthTest(0, GL_LEQUAL);
  }
  // One white quad over the 64 x 64 view (or from (x0, y0) to (x1, y1)), the whole texture
  // across it.
  static Batch ScreenQuad(GLuint tex, float x0 = 0, float y0 = 0, float x1 = 64, float y1 = 64) {
    const float white[4] = {1, 1, 1, 1};
    Batch batch;
    batch.quads = {Quad(x0, y0, x1, y1, white)};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; i++) memcpy(batch.quads[0].v[i].uv, uv[i], sizeof uv[i]);
    batch.b.texId = tex;
    return batch;
  }
  // The screen red on its left, green on its right.
  static void ExpectRedLeftGreenRight() {
    glFinish();
    uint8_t left[4], right[4];
    testenv::ScreenStandIn::Pixel(8, 32, left);
    testenv::ScreenStandIn::Pixel(56, 32, right);
    EXPECT_NEAR(left[0], 255, 3);
    EXPECT_NEAR(left[1], 0, 3);
    EXPECT_NEAR(right[0], 0, 3);
    EXPECT_NEAR(right[1], 255, 3);
  }
  // A 2 x 1 texture of two RGBA texels, read with the nearest texel.
  static GLuint Image(const uint8_t texels[8]) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return tex;
  }
};

TEST_F(ParticleDrawPixels, AdditiveQuadsAddUp) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(64, 64));
  BlackScreen();
  const float red[4] = {0.25f, 0, 0, 1};
  Batch batch;
  batch.quads = {Quad(0, 0, 48, 64, red), Quad(16, 0, 64, 64, red)};
  batch.b.blendmode = 1;
  batch.b.noFaceCull = 1;
  ASSERT_EQ(ParticleDraw(batch.Get(), 0), 0);
  glFinish();
  uint8_t overlap[4], beside[4];
  testenv::ScreenStandIn::Pixel(32, 32, overlap);
  testenv::ScreenStandIn::Pixel(4, 32, beside);
  EXPECT_NEAR(overlap[0], 128, 3);
  EXPECT_NEAR(overlap[1], 0, 3);
  EXPECT_NEAR(beside[0], 64, 3);
}

// The particle programs of the data set load, and an image reaches a particle through its
// texture coordinates: a two-texel image (red, green) over the whole view, left and right.
TEST_F(ParticleDrawPixels, ParticleProgramsLoadAndAnImageIsSampledAcrossTheQuad) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(64, 64));
  for (const char* name : {"shader108", "shader108b", "shader109", "shader5p", "shader118",
                           "shader203", "shader205", "shader10p"}) {
    BuiltinProgram* row = ShaderFindBuiltin(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_NE(row->program, nullptr) << name << " did not load";
  }
  BlackScreen();
  const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
  const GLuint tex = Image(texels);
  Batch batch = ScreenQuad(tex);
  batch.b.shaderFX = 2;
  batch.b.noFaceCull = 1;
  batch.b.blendmode = 0;
  ASSERT_EQ(ParticleDraw(batch.Get(), 0), 0);
  ExpectRedLeftGreenRight();
  RStateBindTexture(0, GL_TEXTURE0, 0);
  glDeleteTextures(1, &tex);
}

// The glowing kind (2, with an image) draws its bright part into the glow output with the
// particles' own glow values, and the glow chain spreads it into a halo on the screen past the
// particle's edge; the plain kind (0) has none. A white square in the middle of the game's main
// view (forward), drawn as its blended list draws particles, then the view's post passes.
TEST_F(ParticleDrawPixels, TheGlowingKindHasAHaloAndThePlainKindNone) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(64, 64));
  RenderView* view = RenderViewGet(0);
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  ASSERT_TRUE(main->created && (view->flags & RV_GLOW));
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;  // no focus blur over the picture
  const uint8_t texels[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  const GLuint tex = Image(texels);
  const struct {
    int kind;
    bool halo;
  } kCases[] = {{2, true}, {0, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    RStateSetRenderView(view);
    RStateBindRenderTarget(main);
    const float black[4] = {0, 0, 0, 0};
    RStateSetClearColor(black);
    RStateDrawToAttachments(main->count);
    RenderClear(RENDER_CLEAR_ALL);
    RStateSetOrtho2D(0, 0, 64, 64);
    RStateSetDepthTest(0, GL_LEQUAL);
    Batch batch = ScreenQuad(tex, 24, 24, 40, 40);
    batch.b.shaderFX = c.kind;
    batch.b.noFaceCull = 1;
    batch.b.blendmode = 0;
    const uint32_t pass = PASS_MONO | PASS_BLOOM | PASS_GLOW | PASS_BLENDED;
    ASSERT_EQ(ParticleDraw(batch.Get(), static_cast<int>(pass)), 0);
    RStateUseProgram(nullptr, 0);
    RenderPostProcess(view, main, pass);
    RStateSetRenderView(nullptr);
    glFinish();
    uint8_t centre[4], beside[4];
    testenv::ScreenStandIn::Pixel(32, 32, centre);
    testenv::ScreenStandIn::Pixel(44, 32, beside);  // 4 pixels past the square's edge
    EXPECT_GT(centre[0], 200);
    if (c.halo) {
      EXPECT_GT(beside[0], 20);
    } else {
      EXPECT_LT(beside[0], 4);
    }
  }
  RStateBindTexture(0, GL_TEXTURE0, 0);
  glDeleteTextures(1, &tex);
  RenderTargetsDefaults();
  RenderViewDefsDefault();
  RenderPostReset();
}

// The glowing kind takes the particles' own live glow values as they are: the materials' live
// glow values, here other than 1, scale none of them. Threshold 0.5 and ramp 0.5 pass the whole
// of a white particle, scale 0.5 halves it: the glow output under it holds half white whatever the
// materials' values.
TEST_F(ParticleDrawPixels, TheGlowingKindTakesTheParticlesOwnGlowValues) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(64, 64));
  RenderView* view = RenderViewGet(0);
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  const int glowOut = RenderGetConfig()->glowOut;
  ASSERT_TRUE(main->created && (view->flags & RV_GLOW) && glowOut > 0);
  float* post = RenderPostValues();
  post[POST_GLOW_PARTICLE_THRESHOLD] = post[POST_GLOW_PARTICLE_RAMP] = 0.5f;
  post[POST_GLOW_PARTICLE_SCALE] = 0.5f;
  const uint8_t texels[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  const GLuint tex = Image(texels);
  for (float materials : {2.0f, 0.25f}) {
    SCOPED_TRACE(materials);
    RStatePostValues* live = RStateGetPostValues();
    live->glowThreshold = live->glowRamp = live->glowScale = materials;
    RStateSetRenderView(view);
    RStateBindRenderTarget(main);
    RStateDrawToAttachments(main->count);
    const float black[4] = {0, 0, 0, 0};
    RStateSetClearColor(black);
    RenderClear(RENDER_CLEAR_ALL);
    RStateSetOrtho2D(0, 0, 64, 64);
    RStateSetDepthTest(0, GL_LEQUAL);
    Batch batch = ScreenQuad(tex, 16, 16, 48, 48);
    batch.b.shaderFX = 2;
    batch.b.noFaceCull = 1;
    const uint32_t pass = PASS_MONO | PASS_BLOOM | PASS_GLOW | PASS_BLENDED;
    ASSERT_EQ(ParticleDraw(batch.Get(), static_cast<int>(pass)), 0);
    RStateUseProgram(nullptr, 0);
    RStateSetRenderView(nullptr);
    uint8_t glow[4];
    testenv::OutputPixel(main->framebuffer, glowOut, 32, 32, glow);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(128, static_cast<int>(glow[k]), 3) << k;
  }
  RStateBindTexture(0, GL_TEXTURE0, 0);
  RStateBindRenderTarget(nullptr);
  glDeleteTextures(1, &tex);
  RStateParamsReset();
  RenderTargetsDefaults();
  RenderViewDefsDefault();
  RenderPostReset();
}

// The backdrop kind (3) shows the blurred picture (the focus blur's output, which its program's
// bind operation hands it) behind the particle, at the particle's place on the screen: a blurred
// picture red on the left and green on the right, a white particle over the whole view.
TEST_F(ParticleDrawPixels, TheBackdropKindShowsTheBlurredPictureBehindIt) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(64, 64));
  const RenderConfig* cfg = RenderGetConfig();
  RenderTarget* high = RenderTargetGet(RT_BLUR_HIGH);
  ASSERT_TRUE(cfg->focus && high->created);
  RenderTargetStore(high);
  std::vector<uint8_t> picture(static_cast<size_t>(high->width) * high->height * 4);
  for (size_t i = 0; i < picture.size() / 4; i++) {
    const bool left = static_cast<int>(i % high->width) < high->width / 2;
    picture[4 * i] = left ? 255 : 0;
    picture[4 * i + 1] = left ? 0 : 255;
    picture[4 * i + 3] = 255;
  }
  glBindTexture(GL_TEXTURE_2D, high->textures[cfg->blurFocusOut]);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, high->width, high->height, GL_RGBA, GL_UNSIGNED_BYTE,
                  picture.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  BlackScreen();
  const uint8_t texels[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  const GLuint tex = Image(texels);
  Batch batch = ScreenQuad(tex);
  batch.b.shaderFX = 3;
  batch.b.noFaceCull = 1;
  ASSERT_EQ(ParticleDraw(batch.Get(), 0), 0);
  ExpectRedLeftGreenRight();
  RStateBindTexture(0, GL_TEXTURE0, 0);
  glDeleteTextures(1, &tex);
  RenderTargetsDefaults();
  RenderViewDefsDefault();
}

// The G-buffer pass of a deferred view's target: a lit particle ("shaderD5p") fills the G-buffer
// as a surface does.
struct ParticleGBufferPixels : ParticleDrawPixels {
  void TearDown() override {
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    *RenderViewGetServices() = RenderViewServices{};
    RenderPostReset();
    DeferredReset();
    ParticleDrawPixels::TearDown();
  }
  static void Deferred() {
    RenderEnableDeferred(0, 1, 31);
    RenderEnableSSAO(0);
  }
};

// A quad over the whole view: its left texel (orange, opaque) with the normal map's (1, 0, 0)
// writes albedo, normal, material and a black light accumulation; its right texel (alpha 0)
// leaves every output as it was cleared.
TEST_F(ParticleGBufferPixels, ALitParticleFillsTheGBuffer) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(64, 64, Deferred));
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  ASSERT_TRUE(main && main->created);
  BuiltinProgram* row = ShaderFindBuiltin("shaderD5p");
  ASSERT_TRUE(row && row->program) << "shaderD5p did not load";
  const DeferredAttachments a = DeferredGetAttachments();
  RStateBindRenderTarget(main);
  const int outs[4] = {a.normal, a.albedo, a.material, a.light};
  RStateDrawToOutputs(4, outs);
  const float cleared[4][4] = {
      {0.5f, 0.5f, 1, 1}, {0.25f, 0.25f, 0.25f, 0}, {0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 1}};
  for (int i = 0; i < 4; i++) glClearBufferfv(GL_COLOR, i, cleared[i]);
  RStateSetOrtho2D(0, 0, 64, 64);
  RStateSetDepthTest(0, GL_LEQUAL);
  const uint8_t colour[8] = {255, 128, 0, 255, 0, 0, 255, 0};
  const uint8_t normals[8] = {255, 128, 128, 255, 255, 128, 128, 255};
  const GLuint tex = Image(colour), nrm = Image(normals);
  Batch batch = ScreenQuad(tex);
  batch.b.normalsTexId = nrm;
  batch.b.shaderFX = 4;
  batch.b.noFaceCull = 1;
  ASSERT_EQ(ParticleDraw(batch.Get(), 0x200), 0);
  glFinish();
  static const struct {
    const char* what;
    int output, x;
    int rgba[4];
  } kPixels[] = {
      {"normal", a.normal, 8, {255, 128, 128, -1}},
      {"albedo", a.albedo, 8, {255, 128, 0, 255}},
      {"material", a.material, 8, {128, -1, 0, 255}},
      {"light", a.light, 8, {0, 0, 0, -1}},
      {"normal beside", a.normal, 56, {128, 128, 255, -1}},
      {"albedo beside", a.albedo, 56, {64, 64, 64, -1}},
      {"light beside", a.light, 56, {64, 64, 64, -1}},
  };
  for (const auto& p : kPixels) {
    uint8_t got[4];
    testenv::OutputPixel(RenderTargetGet(RT_MAIN)->framebuffer, p.output, p.x, 32, got);
    for (int k = 0; k < 4; k++) {
      if (p.rgba[k] >= 0) {
        EXPECT_NEAR(got[k], p.rgba[k], 4) << p.what << " " << k;
      }
    }
  }
  RStateBindTexture(1, GL_TEXTURE1, 0);
  RStateBindTexture(0, GL_TEXTURE0, 0);
  RStateBindRenderTarget(nullptr);
  glDeleteTextures(1, &tex);
  glDeleteTextures(1, &nrm);
}

}  // namespace

namespace {

int Middle() { return RAND_MAX / 2; }

// Emitters of the install folder's particle files before the camera of the pack "cam" (at z 5,
// looking along -z; with a white image "white"), drawn through the object update, the worker and
// the render frame.
struct ParticleEmitterPixels : ParticleDrawPixels {
  void TearDown() override {
    ParticleSetRand(nullptr);
    ParticleSysShutdown();
    if (worker_) WorkerBee_Shutdown();
    *RenderListGetServices() = RenderListServices{};
    RenderPostReset();
    DeferredReset();
    ParticleDrawPixels::TearDown();
  }
  // After the frame renderer's start.
  void StartEmitters() {
    ASSERT_EQ(WorkerBee_Init(), 0);
    worker_ = true;
    *RenderListGetServices() =
        RenderListServices{ParticleGetBatch, ParticleDraw, particle_build_renderdata};
    ObjParticleEmitterRegister();
    ParticleSetRand(Middle);  // every spread at its middle: the particles stand at the emitter
    ASSERT_EQ(ParticleSysInit(), 0);
    std::ofstream(roots_.data("cam.txt")) << "image white solid 4 4 255 255 255\n"
                                             "camera cam persp 0 0 5 0.6 1 1000\n";
    std::string error;
    ASSERT_EQ(
        0, packwrite::BuildFromManifest(roots_.data("cam.txt"), roots_.data("t6/cam.t6"), &error))
        << error;
    ASSERT_EQ(0, ResLoad(nullptr, "cam", 1));
    ASSERT_EQ(0, ObjCamSetFromRes("cam", 0));
  }
  // A frame of 16 ms.
  static void Frame() {
    FrameClock.gameMs = FrameClock.realMs = 16;
    ObjUpdateAll(0);
    WorkerBeeUpdate(1);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;
    RenderFrame(0);
    gVidFlags &= ~uint32_t(VID_FLAG_HOLD_PICTURE);
  }
  bool worker_ = false;
};

// A data-set emitter lights its place: at the first frame (no particle alive yet) the place shows
// the clear colour, blue; ten frames on, the flames' orange covers it.
TEST_F(ParticleEmitterPixels, ADataSetEmitterLightsItsPlace) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(64, 64));
  std::filesystem::copy(testenv::SourceDataDir() + "/pemitters", roots_.data("pemitters"),
                        std::filesystem::copy_options::recursive);
  ASSERT_NO_FATAL_FAILURE(StartEmitters());
  Obj* emitter = nullptr;
  ASSERT_EQ(ParticleEmitterCreateAt("ticket_flames", nullptr, &emitter), 0);
  const Vec3 at = {0, 0.1f, 0};
  Vec3 screen;
  uint8_t before[4], after[4] = {0, 0, 0, 0};
  for (int frame = 0; frame < 10; frame++) {
    Frame();
    ASSERT_EQ(0, CamWorldToScreen(0, &at, &screen));
    const int x = static_cast<int>(screen.x * 64), y = static_cast<int>(screen.y * 64);
    testenv::ScreenStandIn::Pixel(x, y, frame == 0 ? before : after);
  }
  EXPECT_GT(reinterpret_cast<ObjParticleEmitter*>(emitter)->emitter.pool.liveCount, 0);
  const int red0 = before[0], blue0 = before[2], red = after[0], green = after[1], blue = after[2];
  EXPECT_LT(red0, 8);
  EXPECT_GT(blue0, 247);
  EXPECT_GT(red, 200);
  EXPECT_LT(green, red / 2);  // orange
  EXPECT_LT(blue, 96);
}

// A glowing particle (kind 2, with an image) in the game's deferred view: its blended list draws
// it with the view's glow bit, so its bright part reaches the glow output and the glow chain
// spreads a halo past its edge on the screen; a plain one (kind 0) has none. One still white
// particle of each kind at the middle of the view, the plain one first (it meets no after-glow).
TEST_F(ParticleEmitterPixels, InTheDeferredViewTheGlowingKindHasAHaloAndThePlainKindNone) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(64, 64, 256, 1));
  ASSERT_TRUE(RenderViewGet(0)->flags & RV_DEFERRED);
  // Emitters of one white particle (a new one every 10 ms, at most one alive) of each kind.
  std::string emitters;
  for (const auto& kind : {std::make_pair("plain", 0), std::make_pair("glowing", 2)}) {
    emitters += std::string("<partemitter>\n<name>") + kind.first +
                "</name>\n<res_name>white</res_name>\n<size>0.5</size>\n"
                "<lifetime>100000</lifetime>\n<ejectionRate>10</ejectionRate>\n"
                "<maxParticles>1</maxParticles>\n<looping>1</looping>\n"
                "<color>1 1 1 1</color>\n<noFaceCull>1</noFaceCull>\n<shaderFX>" +
                std::to_string(kind.second) + "</shaderFX>\n</partemitter>\n";
  }
  std::filesystem::create_directories(roots_.data("pemitters"));
  std::ofstream(roots_.data("pemitters/sparks.xml"))
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<body>\n<partemitters_list>\n"
      << emitters << "</partemitters_list>\n</body>\n";
  ASSERT_NO_FATAL_FAILURE(StartEmitters());
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;  // no focus blur over the picture
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  for (const char* name : {"plain", "glowing"}) {
    SCOPED_TRACE(name);
    Obj* emitter = nullptr;
    ASSERT_EQ(ParticleEmitterCreateAt(name, nullptr, &emitter), 0);
    for (int frame = 0; frame < 4; frame++) Frame();
    ASSERT_EQ(1, reinterpret_cast<ObjParticleEmitter*>(emitter)->emitter.pool.liveCount);
    uint8_t centre[4], beside[4];
    testenv::ScreenStandIn::Pixel(32, 32, centre);
    testenv::ScreenStandIn::Pixel(38, 32, beside);  // 4 pixels past the particle's edge
    EXPECT_GT(centre[0], 200);
    if (strcmp(name, "glowing") == 0) {
      EXPECT_GT(beside[0], 20);
    } else {
      EXPECT_LT(beside[0], 4);
    }
    ObjKill(emitter);
  }
}

}  // namespace
