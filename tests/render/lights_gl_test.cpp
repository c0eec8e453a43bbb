// Lights, shadows and the composite on a real GL window (Mesa's software renderer on the run's X
// server), pictures of 128 x 128 read back with 3 levels a channel to spare: a red point light
// lights a "shader3" quad's centre more than its corner; a floor is darker under the shadow of a
// box made by ResInstantiate than beside it; a view without effects reaches the screen as its
// "MainRT" pixel; in stereo the left eye fills the left half only; the after-glow fades the
// previous bloom; a glowing material's light spreads around it, and without one no blur chain
// runs; the canvas paint keeps the focus blur and paints this frame's picture in cells.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/frameclock.h"
#include "media/imgres.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objupdate.h"
#include "objects/resinst.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/postprocess.h"
#include "render/renderlist.h"
#include "render/renderstats.h"
#include "render/rendertarget.h"
#include "render/rendertex.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/shaderops.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"
#include "tools/swizzle.h"

namespace {

constexpr int kW = 128, kH = 128;

// A blur program of the bloom chain for these tests (the effect presets bring the game's own).
const char* const kBlurShader =
    "Name: shader103b\nDescr: test blur\nVertShader: std_vert.glsl\nVertShader: plain.vert\n"
    "FragShader: std_frag.glsl\nFragShader: test_blur.frag\nVertData: in_Position 0\n"
    "VertData: in_Color 1\nVertData: in_TexCoord0 4\nUniformData: int uTexture0 0\n";
const char* const kBlurFrag =
    "uniform sampler2D uTexture0;\nuniform vec2 uOffsets[64];\nuniform float uKernel[64];\n"
    "uniform int uCount;\nvoid main() {\n  vec4 s = vec4(0.0);\n"
    "  for (int i = 0; i < 64; i++) {\n    if (i >= uCount) break;\n"
    "    s += texture(uTexture0, vTexCoord0 + uOffsets[i]) * uKernel[i];\n  }\n"
    "  out_Color = s;\n}\n";

// The main view into "MainRT" without an effect (the reflections switch alone turns the targets
// on).
void TargetOnly() { RenderEnableReflections(-2); }

// The game's forward pipeline.
void GameForward() {
  AppSetDefaults();
  AppConfigRecord c = AppConfig;
  c.shadowMapSize = 256;
  c.extraPasses = 0;
  AppConfigureRenderer(&c);
}

// The same with the final pixel swizzle of the main view.
void GameAndSwizzle() {
  GameForward();
  RenderEnablePixelSwizzle(0);
}

// The same with the canvas paint composite of the main view.
void GameAndCanvas() {
  GameForward();
  RenderEnableCanvas();
}

struct LitPixels : resfix::ResTest {
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    resfix::ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    std::ofstream(roots_.data("prod/shaders/shader103b.shader")) << kBlurShader;
    std::ofstream(roots_.data("prod/shaders/test_blur.frag")) << kBlurFrag;
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
  }
  void TearDown() override {
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    *RenderViewGetServices() = RenderViewServices{};
    RenderPostReset();
    testenv::ScreenStandIn::Remove();
    resfix::ResTest::TearDown();
  }
  // Writes and loads a pack from manifest lines, instantiates it in camera slot 0 and looks
  // through its camera "cam".
  void Scene(const std::string& manifest) {
    const std::string src = roots_.data("lit.txt");
    std::ofstream(src) << manifest;
    std::string error;
    ASSERT_EQ(0, packwrite::BuildFromManifest(src, roots_.data("t6/lit.t6"), &error)) << error;
    ASSERT_EQ(0, ResLoad(nullptr, "lit", 1));
    ASSERT_EQ(0, ObjCamSetFromRes("cam", 0));
    ASSERT_EQ(0, ObjSetInsertPointCam(0, 0));
    ASSERT_EQ(0, ResInstantiate("lit", nullptr, 0, nullptr));
  }
  // A white square 800 units before the camera ("far"), on black.
  void FarWhiteSquare() {
    Scene(
        "image white solid 4 4 255 255 255\n"
        "camera cam persp 0 0 200 0.6 1 1000\n"
        "mesh far box 80 80 1 offset 0 0 -600 texture white params .dc(shader=shader0)\n");
    const float black[4] = {0, 0, 0, 1};
    RStateSetClearColor(black);
  }
  static void Frame() {
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  static void Pixel(int x, int y, unsigned char out[4]) {
    testenv::ScreenStandIn::Pixel(x, y, out);
  }
  // A pixel of a target's colour output.
  static void TargetPixel(const RenderTarget* t, int output, int x, int y, unsigned char out[4]) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t->framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + output);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
};

TEST_F(LitPixels, ARedPointLightLightsTheQuadsCentreMoreThanItsCorner) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH));
  Scene(
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh quad box 100 100 1 texture white params .dc(shader=shader3)\n"
      "light red point pos 0 0 30 colour 1 0 0 params .dc(radius=80).dc(falloff=1)\n");
  Frame();
  unsigned char centre[4], corner[4];
  Pixel(kW / 2, kH / 2, centre);
  Pixel(kW / 2 + 31, kH / 2 + 31, corner);  // near the quad's corner (it spans about 64 pixels)
  EXPECT_GE(centre[0], centre[1] + 60) << int(centre[0]) << " " << int(centre[1]);
  EXPECT_GT(centre[0], corner[0] + 30) << int(centre[0]) << " " << int(corner[0]);
}

TEST_F(LitPixels, TheFloorIsDarkerUnderTheShadowOfABoxThanBesideIt) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH));
  // Seen from straight above; the sun shines down towards +x: the shadow of the box (40 wide, 40
  // to 80 above the floor) lies from x = 20 to 100 on the floor.
  Scene(
      "image grey solid 4 4 200 200 200\n"
      "camera cam persp 0 300 0 0.8 1 1000 rot -1.5707963 0 0\n"
      "mesh floor plane 300 300 texture grey params .dc(shader=shader3).dc(lgroup=31)\n"
      "mesh box box 40 40 40 offset 0 60 0 texture grey params .dc(shader=shader3).dc(lgroup=31)\n"
      "light sun directional flags 1 dir 1 -1 0 colour 1 1 1 shadow 0.6 400\n"
      "light sky ambient colour 0.2 0.2 0.2 params .dc(lgroup=31)\n");
  for (int i = 0; i < 2; i++) Frame();
  unsigned char shadowed[4], beside[4];
  const Vec3 under = {70.0f, 0.0f, 0.0f}, lit = {-70.0f, 0.0f, 0.0f};
  Vec3 a, b;
  ASSERT_EQ(0, CamWorldToScreen(0, &under, &a));
  ASSERT_EQ(0, CamWorldToScreen(0, &lit, &b));
  Pixel(static_cast<int>(a.x * kW), static_cast<int>(a.y * kH), shadowed);
  Pixel(static_cast<int>(b.x * kW), static_cast<int>(b.y * kH), beside);
  EXPECT_GE(beside[0], shadowed[0] + 40) << int(beside[0]) << " " << int(shadowed[0]);
}

// A plate that casts its shadow through its texture's alpha ("shaderSA" in the shadow map): the
// floor under it is dark while the texture is opaque and lit where it has holes (here: all of it).
TEST_F(LitPixels, TheHolesOfACastersTextureLetTheLightThrough) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH));
  // Seen from straight above; the sun shines down towards +x: the plate's shadow (40 wide, 60
  // above the floor) lies from x = 40 to 80 on the floor.
  Scene(
      "image grey solid 4 4 200 200 200\n"
      "camera cam persp 0 300 0 0.8 1 1000 rot -1.5707963 0 0\n"
      "mesh floor plane 300 300 texture grey params .dc(shader=shader3).dc(lgroup=31)\n"
      "mesh plate box 40 2 40 offset 0 60 0 texture grey params "
      ".dc(shader=shader3).dc(lgroup=31).dc(shad_alpha=1)\n"
      "light sun directional flags 1 dir 1 -1 0 colour 1 1 1 shadow 0.6 400\n"
      "light sky ambient colour 0.2 0.2 0.2 params .dc(lgroup=31)\n");
  Frame();  // the plate prepared: its slots filled from its resource
  ObjDispRes* plate = reinterpret_cast<ObjDispRes*>(ObjFindNamed("plate", OBJSUB_DISPRES, nullptr));
  ASSERT_NE(plate, nullptr);
  const Vec3 under = {60.0f, 0.0f, 0.0f}, lit = {-70.0f, 0.0f, 0.0f};
  Vec3 a, b;
  ASSERT_EQ(0, CamWorldToScreen(0, &under, &a));
  ASSERT_EQ(0, CamWorldToScreen(0, &lit, &b));
  const uint32_t kept = plate->draw.textures[0];
  const uint8_t clear[4] = {200, 200, 200, 0};
  const GLuint holes = testenv::NearestTexture(1, 1, clear);
  const struct {
    uint32_t texture;
    bool shadowed;
  } kCases[] = {{kept, true}, {holes, false}};
  for (const auto& c : kCases) {
    plate->draw.textures[0] = c.texture;
    for (int i = 0; i < 2; i++) Frame();
    unsigned char shadow[4], beside[4];
    Pixel(static_cast<int>(a.x * kW), static_cast<int>(a.y * kH), shadow);
    Pixel(static_cast<int>(b.x * kW), static_cast<int>(b.y * kH), beside);
    if (c.shadowed) {
      EXPECT_GE(beside[0], shadow[0] + 40) << int(beside[0]) << " " << int(shadow[0]);
    } else {
      EXPECT_NEAR(beside[0], shadow[0], 6) << int(beside[0]) << " " << int(shadow[0]);
    }
  }
  plate->draw.textures[0] = kept;
  RStateForgetTexture(holes);
  glDeleteTextures(1, &holes);
}

TEST_F(LitPixels, AViewWithoutEffectsReachesTheScreenAsItsMainRTPixel) {
  // Only a target, no effects: the composite is the plain copy.
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, TargetOnly));
  ASSERT_TRUE(RenderTargetGet(RT_MAIN)->created);
  Scene(
      "image teal solid 4 4 30 160 150\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh quad box 100 100 1 texture teal params .dc(shader=shader0)\n");
  Frame();
  unsigned char screen[4], main[4];
  Pixel(kW / 2, kH / 2, screen);
  TargetPixel(RenderTargetGet(RT_MAIN), 0, kW / 2, kH / 2, main);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(main[k], screen[k], 3) << k;
  EXPECT_NEAR(160, screen[1], 3);
}

// A blend-mode material grabs the screen in its set-up; the view it draws in still draws into
// "MainRT" after it, so the material itself reaches the screen through the composite.
TEST_F(LitPixels, ABlendModeMaterialInATargetViewIsDrawnIntoTheTarget) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, TargetOnly));
  ASSERT_TRUE(RenderTargetGet(RT_MAIN)->created);
  Scene(
      "image teal solid 4 4 30 160 150\n"
      "image warm solid 4 4 230 180 128\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh back box 300 300 1 offset 0 0 -20 texture teal params .dc(shader=shader0)\n"
      "mesh quad box 60 60 1 texture warm params .dc(shader=shader120).dc(blend=blend)\n");
  Frame();
  unsigned char screen[4], main[4];
  Pixel(kW / 2, kH / 2, screen);
  TargetPixel(RenderTargetGet(RT_MAIN), 0, kW / 2, kH / 2, main);
  const unsigned char warm[3] = {230, 180, 128};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(warm[k], main[k], 4) << k;
    EXPECT_NEAR(warm[k], screen[k], 4) << k;
  }
  EXPECT_EQ(RStateGet()->renderTarget, nullptr);  // the frame ends on the window
}

TEST_F(LitPixels, InStereoTheLeftEyeFillsTheLeftHalfOnly) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, TargetOnly));
  RenderViewGetServices()->stereoActive = [] { return 1; };
  Scene(
      "image teal solid 4 4 30 160 150\n"
      "camera cam persp 0 0 100 1.2 1 1000\n"
      "mesh wall box 400 400 1 texture teal params .dc(shader=shader0)\n");
  ObjUpdateAll(0);
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  RStateBindRenderTarget(nullptr);
  RenderClear(3);
  RenderViewDraw(RenderViewGet(0), PASS_LEFT_EYE);
  glFinish();
  unsigned char left[4], right[4];
  Pixel(kW / 4, kH / 2, left);
  Pixel(3 * kW / 4, kH / 2, right);
  EXPECT_NEAR(160, left[1], 3);
  EXPECT_NEAR(0, right[1], 3);
}

// A material whose program does not compile draws with "shader0": its texture, unlit.
TEST_F(LitPixels, AMaterialWhoseProgramFailsToBuildDrawsWithTheDefaultProgram) {
  std::ofstream(roots_.data("prod/shaders/shader1.shader"))
      << "Name: shader1\nVertShader: std_vert.glsl\nVertShader: plain.vert\n"
         "FragShader: std_frag.glsl\nFragShader: broken.frag\n";
  std::ofstream(roots_.data("prod/shaders/broken.frag")) << "void main() { not glsl }\n";
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, TargetOnly));
  Scene(
      "image teal solid 4 4 30 160 150\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh quad box 100 100 1 texture teal params .dc(shader=shader1)\n");
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  Frame();
  EXPECT_EQ(ResFind(nullptr, "shader1", RESSUB_SHADERPROGRAM, nullptr), nullptr);
  unsigned char centre[4];
  Pixel(kW / 2, kH / 2, centre);
  EXPECT_NEAR(30, centre[0], 3);
  EXPECT_NEAR(160, centre[1], 3);
  EXPECT_NEAR(150, centre[2], 3);
}

TEST_F(LitPixels, AnIdentitySwizzleShowsThePictureUnmoved) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, GameAndSwizzle));
  RenderTargetGetServices()->loadImage = ImgLoadTgaResource;  // the top layer binds the same
  EXPECT_EQ(-1, SwizzlerLoad("ident.tga"));                   // not there yet
  const std::vector<uint8_t> tga = swizzle::IdentityTga(kW, kH);
  testenv::WriteFile(roots_.data("prod/conf/swizzler/ident.tga"),
                     std::string(tga.begin(), tga.end()));
  ASSERT_EQ(0, SwizzlerLoad("ident.tga"));
  EXPECT_NE(0u, SwizzlerTexture());
  Scene(
      "image teal solid 4 4 30 160 150\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh quad box 100 100 1 texture teal params .dc(shader=shader0)\n");
  Frame();
  unsigned char centre[4], corner[4];
  Pixel(kW / 2, kH / 2, centre);
  Pixel(3, 3, corner);
  // The picture through the composite and the lookup; its blue unchanged, as the bloom output
  // starts the pass black (the blue clear colour does not bloom over the picture).
  EXPECT_NEAR(30, centre[0], 3);
  EXPECT_NEAR(160, centre[1], 3);
  EXPECT_NEAR(150, centre[2], 3);
  EXPECT_NEAR(255, corner[2], 3);  // the clear colour around it
  *RenderTargetGetServices() = RenderTargetServices{};
}

// The glow chain runs while a material draws into the glow output: the light spreads past the
// square's edge. With the square gone (a black one still drawn) no chain runs and nothing is left
// around where it was.
TEST_F(LitPixels, AGlowingSquaresLightSpreadsAndWithoutItNoBlurChainRuns) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH));
  ASSERT_NE(0u, RenderViewGet(0)->flags & RV_GLOW);
  Scene(
      "image white solid 4 4 255 255 255\n"
      "image black solid 4 4 0 0 0\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh glow box 20 20 1 texture white params .dc(shader=shader100b)\n"
      "mesh plain box 10 10 1 offset -45 -45 0 texture black params .dc(shader=shader0)\n");
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  Frame();
  // The glow's chain and the focus source: the default focus band ends at the near plane, and
  // the composite blurs what lies beyond it by its depth.
  EXPECT_EQ(2u, RenderStatsGet()->blurChains);
  // A focus band over the whole view: the composite shows no focus blur (nor draws its source).
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;
  Frame();
  EXPECT_EQ(1u, RenderStatsGet()->blurChains);  // the glow's; the bloom output holds nothing
  unsigned char centre[4], beside[4];
  Pixel(kW / 2, kH / 2, centre);
  Pixel(kW / 2 + 16, kH / 2, beside);  // 6 pixels past the square's edge
  EXPECT_GT(centre[0], 200);
  EXPECT_GT(beside[0], 20);
  Obj* glow = ObjFindNamed("glow", OBJSUB_DISPRES, nullptr);
  ASSERT_NE(glow, nullptr);
  ObjKill(glow);
  Frame();
  Frame();
  ASSERT_GT(RenderViewGet(0)->lists[RL_MAIN_LIST].count, 0);  // the view is still drawn
  EXPECT_EQ(0u, RenderStatsGet()->blurChains);
  Pixel(kW / 2, kH / 2, centre);
  Pixel(kW / 2 + 16, kH / 2, beside);
  EXPECT_EQ(0, centre[0] + centre[1] + centre[2]);
  EXPECT_EQ(0, beside[0] + beside[1] + beside[2]);
}

// A lit glowing panel ("shader12", glow texture in slot 3) in the game's forward main view: its
// light group lights it, its glow reaches the glow output, whose chain makes a halo past the
// panel's edge, and the sign of its fresnel exponent weighs the glow towards the middle of the
// panel, which faces the eye (negative), or towards the rim (positive: none in the middle).
TEST_F(LitPixels, ALitGlowingPanelHasItsHaloAndItsFresnelsSign) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH));
  Scene(
      "image dark solid 4 4 100 100 100\n"
      "image orange solid 4 4 255 160 40\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh panel box 40 40 1 texture dark slot 3 orange params "
      ".dc(shader=shader12).dc(lgroup=31)\n"
      "light sun directional dir 0 0 -1 colour 1 1 1 params .dc(lgroup=31)\n");
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;  // no focus blur over the picture
  Frame();
  ObjDispRes* panel = reinterpret_cast<ObjDispRes*>(ObjFindNamed("panel", OBJSUB_DISPRES, nullptr));
  ASSERT_NE(panel, nullptr);
  panel->draw.glowParams[0] = 100.0f;  // the glow percentage
  const int glowOut = RenderGetConfig()->glowOut;
  ASSERT_GT(glowOut, 0);
  auto Draw = [&](float fresnel, unsigned char centre[4], unsigned char glow[4],
                  unsigned char beside[4]) {
    panel->draw.fresnel = fresnel;
    Frame();
    Pixel(kW / 2, kH / 2, centre);
    TargetPixel(RenderTargetGet(RT_MAIN), glowOut, kW / 2, kH / 2, glow);
    Pixel(kW / 2 + 27, kH / 2, beside);  // 6 pixels past the panel's edge
  };
  unsigned char centre[4], glow[4], beside[4];
  Draw(-4.0f, centre, glow, beside);
  EXPECT_GT(glow[0], 150);
  EXPECT_GT(beside[0], 20) << "no halo";
  Draw(4.0f, centre, glow, beside);
  EXPECT_LT(glow[0], 10);
  EXPECT_GT(centre[0], 90);  // the sun's light on the panel alone (and its highlight)
  ObjLightRes* sun = reinterpret_cast<ObjLightRes*>(ObjFindNamed("sun", OBJSUB_LIGHTRES, nullptr));
  ASSERT_NE(sun, nullptr);
  sun->flags |= LIGHT_FLAG_OFF;
  Frame();
  Pixel(kW / 2, kH / 2, centre);
  EXPECT_LT(centre[0], 10);
}

TEST_F(LitPixels, AfterGlowFadesThePreviousBloomPerFrame) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH));
  const RenderConfig* cfg = RenderGetConfig();
  RenderTarget* high = RenderTargetGet(RT_BLUR_HIGH);
  ASSERT_TRUE(high->created && cfg->afterGlow);
  // The test writes into the target itself below: its memory is made first, as a frame's first
  // use of it would.
  RenderTargetStore(high);
  float* post = RenderPostValues();
  post[POST_BLOOM_AFTERGLOW] = 0.5f;
  struct Case {
    int ms, want;
  } cases[] = {{16, 150}, {80, 0}};
  for (const Case& c : cases) {
    // Last frame's bloom: 200 in the high blur target's bloom output; "MainRT"'s bloom is black.
    glBindFramebuffer(GL_FRAMEBUFFER, high->framebuffer);
    glDrawBuffer(GL_COLOR_ATTACHMENT0 + cfg->blurBloomOut);
    glClearColor(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    RStateBindRenderTarget(nullptr);
    RStateBindRenderTarget(RenderTargetGet(RT_MAIN));
    const int out[1] = {cfg->bloomOut};
    RStateDrawToOutputs(1, out);
    const float black[4] = {0, 0, 0, 1};
    RStateSetClearColor(black);
    RenderClear(1);
    FrameClock.gameMs = c.ms;
    RenderBloomBlur(RenderViewGet(0), 0);
    glFinish();
    unsigned char px[4];
    TargetPixel(high, cfg->blurBloomOut, 4, 4, px);
    EXPECT_NEAR(c.want, px[0], 3) << c.ms << " ms";
  }
  FrameClock.gameMs = 0;
}

// A program that reads the focus picture ("shader105") bound in a frame before that frame's focus
// source is drawn (here in the sky box's place of the main view) finds the sharp picture standing
// in for it, never an earlier frame's focus picture, even when the game clock stands still
// between the frames: a far white square is in the first frame's focus picture; the second frame,
// without it, shows black there.
TEST_F(LitPixels, BeforeTheFocusSourceAProgramReadsNoEarlierFramesFocusPicture) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH));
  ASSERT_TRUE(RenderGetConfig()->focus);
  FarWhiteSquare();
  RenderViewGet(0)->flags |= RV_SKYBOX;
  // What the focus unit (4) shows in the middle once "shader105" is bound; -1 before a bind.
  static int focusRed;
  focusRed = -1;
  RenderViewGetServices()->skybox = [](RenderView*, int) {
    RStateUseProgram(ShaderFindBuiltin("shader105")->program, 0);
    const GLuint focus = RStateGet()->textures[4];
    GLint read = 0, w = 0, h = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, focus, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, focus);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glDeleteFramebuffers(1, &fbo);
    focusRed = px[0];
    RStateUseProgram(nullptr, 0);
  };
  FrameClock.gameMs = 0;
  const uint32_t stopped = FrameClock.gameTotalMs;
  Frame();
  ASSERT_EQ(1, RenderFocusSourceReady());  // drawn: the default band ends at the near plane
  unsigned char shown[4];
  Pixel(kW / 2, kH / 2, shown);
  ASSERT_GT(shown[0], 200);  // the square, in this frame's focus picture
  Obj* far = ObjFindNamed("far", OBJSUB_DISPRES, nullptr);
  ASSERT_NE(far, nullptr);
  ObjKill(far);
  Frame();
  ASSERT_EQ(stopped, FrameClock.gameTotalMs);
  EXPECT_LT(focusRed, 4) << "the square of the frame before";
  EXPECT_GE(focusRed, 0);
  Pixel(kW / 2, kH / 2, shown);
  EXPECT_LT(shown[0], 4);
}

// The canvas paint composite shows the depth of field as the post composite does, and paints
// that: with a paint of one-pixel cells on a plain canvas (the paint is then the picture itself) a
// far square is blurred past its edge as much as by the post composite, and as much again when
// the whole paint is the picture's own.
TEST_F(LitPixels, UnderTheCanvasPaintAFarSquareIsBlurredAsWithoutIt) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, GameAndCanvas));
  FarWhiteSquare();
  float* post = RenderPostValues();
  post[POST_FOCUS_FAR] = 100.0f;     // 800 units away: wholly the blurred picture
  post[POST_PAINT_GRIDSIZE] = 0.0f;  // cells of a pixel, read from the picture's own level
  post[POST_CANVAS_BASE] = 1.0f;
  post[POST_CANVAS_SCALE] = 0.0f;
  // The square's sharp edge lies 6 pixels right of the centre; blurred, it fades out by 11.
  constexpr int kSteps[] = {0, 7, 9};
  auto Row = [&](float paint, std::vector<int>* reds) {
    post[POST_PAINT_BLEND] = paint;  // 0: the post composite
    Frame();
    for (int dx : kSteps) {
      unsigned char px[4];
      Pixel(kW / 2 + dx, kH / 2, px);
      reds->push_back(px[0]);
    }
  };
  std::vector<int> plain, painted, halfPainted;
  // The paint first: the test's game clock stands still, and the first frame has no earlier
  // focus source that could pass for its own.
  Row(1.0f, &painted);
  Row(0.5f, &halfPainted);
  Row(0.0f, &plain);
  EXPECT_GT(plain[0], 200);
  EXPECT_GT(plain[1], 40) << "no focus blur past the edge";
  for (size_t i = 0; i < plain.size(); i++) {
    SCOPED_TRACE(kSteps[i]);
    EXPECT_NEAR(plain[i], painted[i], 4);
    EXPECT_NEAR(plain[i], halfPainted[i], 4);
  }
}

// The paint of cells of 8 pixels reads the picture's level of 8 x 8 pixels: a cell a quarter
// of whose columns a white panel covers takes a quarter of its white. With canvas and focus and a
// focus band over the whole view no focus source is drawn, and the paint makes those levels
// itself: they hold this frame's picture, not the one the focus source last made them from.
TEST_F(LitPixels, TheCanvasPaintReadsThisFramesPictureAtItsCellsLevel) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, GameAndCanvas));
  // The panel's right edge lies 2 pixels right of the centre, which is a cell's left border.
  Scene(
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 0 200 0.6 1 1000\n"
      "mesh panel box 200 200 1 offset -96.36 0 0 texture white params .dc(shader=shader0)\n");
  float* post = RenderPostValues();
  post[POST_PAINT_BLEND] = 1.0f;  // the paint alone
  post[POST_PAINT_GRIDSIZE] = 3.0f;
  post[POST_CANVAS_BASE] = 1.0f;
  post[POST_CANVAS_SCALE] = 0.0f;
  struct Case {
    float midRange;  // 0: the default band, which ends at the near plane (a focus source)
    float clear[4];
    int red, green;  // the cell's colour: a quarter white over the clear colour
  } cases[] = {{0.0f, {1, 0, 0, 1}, 255, 64}, {1e5f, {0, 1, 0, 1}, 64, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.midRange);
    post[POST_FOCUS_MIDRANGE] = c.midRange;
    RStateSetClearColor(c.clear);
    Frame();
    unsigned char px[4];
    Pixel(kW / 2 + 5, kH / 2, px);
    EXPECT_NEAR(c.red, px[0], 24);
    EXPECT_NEAR(c.green, px[1], 24);
  }
}

}  // namespace
