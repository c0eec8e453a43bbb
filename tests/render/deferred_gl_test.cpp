// The deferred path on a real GL window (Mesa's software renderer on the run's X server), views
// of 128 x 72 read back 4 levels a channel to spare: the clears of the G-buffer and the clear
// colour where nothing is drawn, a white plane under a directional light without specular with
// and without the light multiplier, a small point light and its negative, and the shadow of a box.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objupdate.h"
#include "objects/objxform.h"
#include "objects/resinst.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/glapi.h"
#include "render/meshdraw.h"
#include "render/postprocess.h"
#include "render/renderstats.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstateparams.h"
#include "render/shader.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kW = 128, kH = 72;

// The screen's pixel at a world point in an eye's half of a stereo picture (camera 0's view of
// the point, squeezed into the eye's half).
void EyePixel(int eye, const Vec3& at, uint8_t rgba[4]) {
  Vec3 s;
  EXPECT_EQ(0, CamWorldToScreen(0, &at, &s));
  testenv::ScreenStandIn::Pixel(static_cast<int>((eye + s.x) * 0.5f * kW),
                                static_cast<int>(s.y * kH), rgba);
}

// The main view drawn deferred into "MainRT" with the lights of group 31, shadows on.
void DeferredFeatures() {
  RenderEnableShadows(1, 0, 256, 3.0f);
  RenderEnableDeferred(0, 1, 31);
  RenderEnableSSAO(0);
}

struct DeferredPixels : resfix::ResTest {
  void SetUp() override {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    resfix::ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
    DeferredReset();
  }
  void TearDown() override {
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    *RenderViewGetServices() = RenderViewServices{};
    RenderPostReset();
    RStateParamsReset();
    DeferredReset();
    testenv::ScreenStandIn::Remove();
    resfix::ResTest::TearDown();
  }
  void Scene(const std::string& manifest) {
    const std::string src = roots_.data("deferred.txt");
    std::ofstream(src) << manifest;
    std::string error;
    ASSERT_EQ(0, packwrite::BuildFromManifest(src, roots_.data("t6/deferred.t6"), &error)) << error;
    ASSERT_EQ(0, ResLoad(nullptr, "deferred", 1));
    ASSERT_EQ(0, ObjCamSetFromRes("cam", 0));
    ASSERT_EQ(0, ObjSetInsertPointCam(0, 0));
    ASSERT_EQ(0, ResInstantiate("deferred", nullptr, 0, nullptr));
  }
  static void Frame() {
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  // A pixel of an output on a 0..255 scale (read as floats: any format of the outputs).
  static void Read(int output, int x, int y, unsigned char out[4]) {
    testenv::OutputPixel(RenderTargetGet(RT_MAIN)->framebuffer, output, x, y, out);
  }
  // The scene colour at a world point.
  static int RedAt(const Vec3& p) {
    Vec3 s;
    EXPECT_EQ(0, CamWorldToScreen(0, &p, &s));
    unsigned char c[4];
    Read(0, static_cast<int>(s.x * kW), static_cast<int>(s.y * kH), c);
    return c[0];
  }
};

const char* const kPlane =
    "image white solid 4 4 255 255 255\n"
    "camera cam persp 0 0 20 0.6 1 1000\n"
    "mesh plane box 100 100 1 texture white params .dc(shader=shader3).dc(lgroup=31)\n";

TEST_F(DeferredPixels, ClearsThenADirectionalLightTimesTheMultiplier) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
  ASSERT_TRUE(RenderTargetGet(RT_MAIN)->created);
  // A plane narrower than the view: its corners show the clears.
  Scene(
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 0 20 0.6 1 1000\n"
      "mesh plane box 6 6 1 texture white params .dc(shader=shader3).dc(lgroup=31)\n"
      "light sun directional flags 8 dir 0 0 -1 colour 0.5 0.5 0.5 params .dc(lgroup=31)\n");
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  RStateSetClearColor(clear);
  for (int i = 0; i < 2; i++) Frame();
  const DeferredAttachments a = DeferredGetAttachments();
  unsigned char normal[4], light[4], colour[4];
  // Beyond the plane's edge nothing was drawn: the cleared normal (+z), no light, and in the
  // scene colour the view's clear colour, frame after frame.
  Read(a.normal, 0, 0, normal);
  Read(a.light, 0, 0, light);
  Read(0, 0, 0, colour);
  const int expectNormal[4] = {128, 128, 255, 255}, expectClear[3] = {51, 102, 153};
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(expectNormal[k], normal[k], 4) << k;
    EXPECT_NEAR(0, light[k], 4) << k;
    if (k < 3) {
      EXPECT_NEAR(expectClear[k], colour[k], 4) << k;
    }
  }
  Read(0, kW / 2, kH / 2, colour);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(128, colour[k], 4) << k;
  RenderPostValues()[POST_GLOBAL_LIGHT_MULT] = 2.0f;
  Frame();
  Read(0, kW / 2, kH / 2, colour);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(255, colour[k], 4) << k;
}

// The alpha-tested fill ("shaderD5", for "shader5") leaves out the texels below the alpha-test
// threshold (the game's 2 / 255): a texture of coverage 3 / 255 is filled and lit; one of
// coverage 0 shows the background.
TEST_F(DeferredPixels, TheAlphaTestedFillKeepsTexelsAboveTheThreshold) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, [] {
    RenderSetAlphaTestThreshold(2.0f / 255.0f);  // the game's
    DeferredFeatures();
  }));
  Scene(
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 0 20 0.6 1 1000\n"
      "mesh plane box 100 100 1 texture white tangents params .dc(shader=shader5).dc(lgroup=31)\n"
      "light sun directional flags 8 dir 0 0 -1 colour 0.5 0.5 0.5 params .dc(lgroup=31)\n");
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  RStateSetClearColor(clear);
  Frame();  // the plane prepared: its slots filled from its resource
  ObjDispRes* plane = reinterpret_cast<ObjDispRes*>(ObjFindNamed("plane", OBJSUB_DISPRES, nullptr));
  ASSERT_NE(plane, nullptr);
  const uint32_t kept = plane->draw.textures[0];
  const struct {
    uint8_t alpha;
    int red;  // of the picture's middle
  } kCases[] = {{3, 128}, {0, 51}};
  for (const auto& c : kCases) {
    const uint8_t texel[4] = {255, 255, 255, c.alpha};
    const GLuint covered = testenv::NearestTexture(1, 1, texel);
    plane->draw.textures[0] = covered;
    for (int i = 0; i < 2; i++) Frame();
    unsigned char colour[4];
    Read(0, kW / 2, kH / 2, colour);
    EXPECT_NEAR(c.red, colour[0], 4) << int(c.alpha);
    plane->draw.textures[0] = kept;
    RStateForgetTexture(covered);
    glDeleteTextures(1, &covered);
  }
}

TEST_F(DeferredPixels, APointLightLightsItsCentreOnlyAndItsNegativeDarkensIt) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
  Scene(std::string(kPlane) +
        "light sky ambient colour 0.5 0.5 0.5 params .dc(lgroup=31)\n"
        "light lamp point pos 0 0 1.5 colour 1 0 0 params "
        ".dc(radius=2).dc(falloff=1).dc(lgroup=31)\n");
  Frame();
  const Vec3 centre = {0.0f, 0.0f, 0.5f}, away = {3.0f, 0.0f, 0.5f};
  const int lit = RedAt(centre), unlit = RedAt(away);
  EXPECT_NEAR(128, unlit, 4);  // the ambient light alone
  EXPECT_GE(lit, unlit + 40) << lit << " " << unlit;
  // The same light made negative takes light away at its centre only.
  RenderList* group = LightGroupGet(31);
  ObjLightRes* lamp = nullptr;
  for (int i = 0; i < group->count; i++) {
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(group->items[i].object);
    if (l && l->kind == LIGHT_POINT) lamp = l;
  }
  ASSERT_NE(lamp, nullptr);
  lamp->intensity = -1.0f;
  Frame();
  const int darkened = RedAt(centre);
  EXPECT_LE(darkened, unlit - 40) << darkened;
  EXPECT_NEAR(128, RedAt(away), 4);
}

TEST_F(DeferredPixels, ABoxShadowsThePlaneUnderItByTheShadowIntensity) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
  // Seen from straight above; the sun (without specular) shines down towards +x: the box's
  // shadow lies from x = 20 to 100 on the floor.
  Scene(
      "image grey solid 4 4 200 200 200\n"
      "camera cam persp 0 300 0 0.8 1 1000 rot -1.5707963 0 0\n"
      "mesh floor plane 300 300 texture grey params .dc(shader=shader3).dc(lgroup=31)\n"
      "mesh box box 40 40 40 offset 0 60 0 texture grey params .dc(shader=shader3).dc(lgroup=31)\n"
      "light sun directional flags 9 dir 1 -1 0 colour 1 1 1 shadow 0.5 400 "
      "params .dc(lgroup=31)\n");
  for (int i = 0; i < 2; i++) Frame();
  const int shadowed = RedAt(Vec3{70.0f, 0.0f, 0.0f}), beside = RedAt(Vec3{-70.0f, 0.0f, 0.0f});
  const int farSide = RedAt(Vec3{130.0f, 0.0f, 0.0f});
  EXPECT_GT(beside, 60);
  EXPECT_NEAR(beside / 2, shadowed, 6) << beside << " " << shadowed;
  EXPECT_NEAR(beside, farSide, 4);
}

// A forward floor that receives shadows ("shader1") and a forward box over it, nothing in the
// G-buffer once the deferred item is gone: the frames still render the shadow maps, and the shadow
// follows the box when it moves (an earlier frame's maps would keep it where it was).
TEST_F(DeferredPixels, AForwardReceiversShadowFollowsItsCasterWithNothingInTheGBuffer) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
  // Seen from straight above; the sun shines down towards +x: the box's shadow lies 20 to 100
  // units to the right of it on the floor.
  Scene(
      "image grey solid 4 4 200 200 200\n"
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 300 0 0.8 1 1000 rot -1.5707963 0 0\n"
      "mesh floor plane 300 300 texture grey params .dc(shader=shader1).dc(shadow_cast=0)\n"
      "mesh box box 40 40 40 offset 0 60 0 texture grey params .dc(shader=shader1)\n"
      "mesh unseen box 2 2 2 offset 0 400 0 texture white params "
      ".dc(shader=shader3).dc(lgroup=31)\n"
      "light sun directional flags 1 dir 1 -1 0 colour 1 1 1 shadow 0.5 400 "
      "params .dc(lgroup=31)\n");
  Obj* box = ObjFindNamed("box", OBJSUB_DISPRES, nullptr);
  ASSERT_NE(box, nullptr);
  Obj* place = nullptr;
  ASSERT_EQ(0, ObjCreateUnlinked(&place, OBJSUB_TRANSFORM, sizeof(ObjTransform)));
  ObjAppendChild(box, place);
  auto MoveBox = [place](float x) {
    Mat34 m;
    const Vec3 at = {x, 0.0f, 0.0f};
    Mat34Compose(&m, nullptr, &at, nullptr);
    ObjTransformSet(place, &m);
  };
  MoveBox(-60.0f);
  // The floor's grey, halved in the shadow (the light's shadow intensity 0.5).
  auto Expect = [](const char* when, int lit, int left, int right) {
    const int at[2] = {RedAt(Vec3{10.0f, 0.0f, 0.0f}), RedAt(Vec3{130.0f, 0.0f, 0.0f})};
    const int shadowed[2] = {left, right};
    for (int k = 0; k < 2; k++) {
      EXPECT_NEAR(shadowed[k] ? lit / 2 : lit, at[k], 6) << when << (k ? ", right" : ", left");
    }
  };
  for (int i = 0; i < 2; i++) Frame();
  ASSERT_GT(RenderViewGet(0)->lists[RL_MAIN_LIST].count, 0);
  const int lit = RedAt(Vec3{-130.0f, 0.0f, 0.0f});
  EXPECT_NEAR(200, lit, 4);
  Expect("with the G-buffer filled", lit, 1, 0);
  Obj* unseen = ObjFindNamed("unseen", OBJSUB_DISPRES, nullptr);
  ASSERT_NE(unseen, nullptr);
  ObjKill(unseen);
  const struct {
    float boxX;
    int left, right;  // the floor there shadowed (1) or not (0)
  } kSteps[] = {{-60.0f, 1, 0}, {60.0f, 0, 1}};
  for (const auto& step : kSteps) {
    MoveBox(step.boxX);
    for (int i = 0; i < 2; i++) Frame();
    ASSERT_EQ(0, RenderViewGet(0)->lists[RL_MAIN_LIST].count);
    Expect(step.boxX < 0 ? "box on the left" : "box on the right", lit, step.left, step.right);
  }
}

// With glow on and bloom off the G-buffer's material has an output of its own: the glow output
// holds no material (the glow chain would spread it over every mesh), only what glows.
TEST_F(DeferredPixels, WithGlowOnAndBloomOffTheGlowOutputHoldsNoMaterial) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, [] {
    DeferredFeatures();
    RenderEnableGlow();
  }));
  const RenderConfig* cfg = RenderGetConfig();
  ASSERT_TRUE(cfg->glow && !cfg->bloom);
  ASSERT_GT(cfg->glowOut, 0);
  Scene(std::string(kPlane) + "light sky ambient colour 0.5 0.5 0.5 params .dc(lgroup=31)\n");
  for (int i = 0; i < 2; i++) Frame();
  unsigned char glow[4], material[4], colour[4];
  Read(cfg->glowOut, kW / 2, kH / 2, glow);
  Read(cfg->materialOut, kW / 2, kH / 2, material);
  Read(0, kW / 2, kH / 2, colour);
  EXPECT_EQ(0, glow[0] + glow[1] + glow[2]);
  EXPECT_NEAR(255, material[3], 4);  // the fill wrote its material there
  EXPECT_NEAR(128, colour[0], 4);    // the plane in the ambient light, without a halo
}

// The sky box is drawn in the deferred view too, after the merge where the G-buffer holds
// nothing: here a stand-in that paints blue wherever the depth is still cleared.
TEST_F(DeferredPixels, TheSkyBoxShowsWhereTheGBufferHoldsNothing) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
  RenderViewGetServices()->skybox = [](RenderView*, int) {
    RStateUseProgram(ShaderFindBuiltin("shaderC")->program, 0);
    RStateBindTexture(0, GL_TEXTURE0, RenderDefaultTexture(0));
    RStateSetColor(0, 0, 1, 1);
    RStateSetBlend(BLEND_OFF);
    RStateSetOrtho2D(0, 0, 1, 1);
    RStateSetDepthMask(0);
    glDepthRange(1, 1);
    RenderDrawScreenQuad(0, 0, 0, 1, 1, 0, 0, 1, 1);
    glDepthRange(0, 1);
  };
  RenderViewGet(0)->flags |= RV_SKYBOX;
  Scene(
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 0 20 0.6 1 1000\n"
      "mesh plane box 6 6 1 texture white params .dc(shader=shader3).dc(lgroup=31)\n"
      "light sky ambient colour 0.5 0.5 0.5 params .dc(lgroup=31)\n");
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  RStateSetClearColor(clear);
  Frame();
  unsigned char corner[4], centre[4];
  Read(0, 0, 0, corner);
  Read(0, kW / 2, kH / 2, centre);
  EXPECT_NEAR(0, corner[0], 4);
  EXPECT_NEAR(255, corner[2], 4);
  EXPECT_NEAR(128, centre[0], 4);
  EXPECT_NEAR(128, centre[2], 4);
}

// A picture of 2D items only, as the attract pages show: nothing in the G-buffer. The frame drawn
// with an item in the main list that the camera cannot see (lights, occlusion and merge run) and
// without it (clears stand for them) leaves the same values in every output read afterwards: all
// but the G-buffer's normal and light accumulation.
TEST_F(DeferredPixels, WithNothingInTheGBufferTheBackgroundIsTheMergesPicture) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH, 256, 1));
  ASSERT_GT(RenderGetConfig()->bloomOut, 0);
  Scene(
      "image red solid 4 4 255 0 0\n"
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 0 20 0.6 1 1000\n"
      "mesh flat box 6 6 1 texture red params .dc(shader=shader0)\n"
      "mesh unseen box 2 2 2 offset 0 0 200 texture white params "
      ".dc(shader=shader3).dc(lgroup=1)\n"
      "light sun directional flags 8 dir 0 0 -1 colour 0.5 0.5 0.5 params .dc(lgroup=1)\n");
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  RStateSetClearColor(clear);
  auto Outputs = [] {
    const RenderTarget* t = RenderTargetGet(RT_MAIN);
    const DeferredAttachments a = DeferredGetAttachments();
    std::vector<std::vector<float>> all;
    for (int output = 0; output < t->count; output++) {
      if (output == a.normal || output == a.light) continue;
      std::vector<float> px(kW * kH * 4);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, t->framebuffer);
      glReadBuffer(GL_COLOR_ATTACHMENT0 + output);
      glReadPixels(0, 0, kW, kH, GL_RGBA, GL_FLOAT, px.data());
      all.push_back(px);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return all;
  };
  // A focus band over the whole view: no focus source either.
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;
  // The live bloom threshold and ramp as the post effects start them: no light of the
  // fixed-point light accumulation passes them.
  RStateGetPostValues()->bloomThreshold = 2.0f;
  RStateGetPostValues()->bloomRamp = 0.1f;
  for (int i = 0; i < 2; i++) Frame();
  ASSERT_GT(RenderViewGet(0)->lists[RL_MAIN_LIST].count, 0);
  // The merge's bloom is black everywhere: the bloom chain does not run.
  EXPECT_EQ(0u, RenderStatsGet()->blurChains);
  const std::vector<std::vector<float>> merged = Outputs();
  unsigned char corner[4], centre[4], bloom[4];
  Read(0, 0, 0, corner);
  Read(0, kW / 2, kH / 2, centre);
  Read(RenderGetConfig()->bloomOut, 0, 0, bloom);
  EXPECT_NEAR(51, corner[0], 2);
  EXPECT_NEAR(153, corner[2], 2);
  EXPECT_EQ(0, bloom[0] + bloom[1] + bloom[2]);
  EXPECT_GT(centre[0], 200);  // the 2D item over the background
  EXPECT_LT(centre[2], 50);

  Obj* unseen = ObjFindNamed("unseen", OBJSUB_DISPRES, nullptr);
  ASSERT_NE(unseen, nullptr);
  ObjKill(unseen);
  for (int i = 0; i < 2; i++) Frame();
  ASSERT_EQ(RenderViewGet(0)->lists[RL_MAIN_LIST].count, 0);
  EXPECT_EQ(0u, RenderStatsGet()->blurChains);  // nor after an empty G-buffer fill
  const std::vector<std::vector<float>> cleared = Outputs();
  ASSERT_EQ(merged.size(), cleared.size());
  for (size_t i = 0; i < merged.size(); i++) EXPECT_TRUE(merged[i] == cleared[i]) << i;
}

// A brightly lit box in the game's deferred view blooms: the merge writes its light into the
// bloom output with the view's bloom parameters, the bloom chain spreads it, and the screen shows
// a halo past the box's edge where the view without bloom shows the black background.
TEST_F(DeferredPixels, ABrightBoxBloomsPastItsEdge) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH, 256, 1));
  const int bloomOut = RenderGetConfig()->bloomOut;
  ASSERT_GT(bloomOut, 0);
  Scene(
      "image white solid 4 4 255 255 255\n"
      "camera cam persp 0 0 20 0.6 1 1000\n"
      "mesh box box 4 4 1 texture white params .dc(shader=shader3).dc(lgroup=1)\n"
      "light sun directional flags 8 dir 0 0 -1 colour 1 1 1 params .dc(lgroup=1)\n");
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;  // no focus blur over the picture
  Vec3 centre, edge;
  const Vec3 inside = {0.0f, 0.0f, 0.5f}, past = {2.6f, 0.0f, 0.5f};
  ASSERT_EQ(0, CamWorldToScreen(0, &inside, &centre));
  ASSERT_EQ(0, CamWorldToScreen(0, &past, &edge));
  const int cx = static_cast<int>(centre.x * kW), cy = static_cast<int>(centre.y * kH);
  const int ex = static_cast<int>(edge.x * kW), ey = static_cast<int>(edge.y * kH);
  for (int i = 0; i < 2; i++) Frame();
  unsigned char bloom[4], beside[4];
  Read(bloomOut, cx, cy, bloom);
  EXPECT_GT(bloom[0], 150);
  EXPECT_EQ(1u, RenderStatsGet()->blurChains);
  testenv::ScreenStandIn::Pixel(ex, ey, beside);
  EXPECT_GT(beside[0], 12) << "no halo " << ex << "," << ey;
  // Without bloom in the view: black there.
  RenderViewGet(0)->flags &= ~static_cast<uint32_t>(RV_BLOOM);
  for (int i = 0; i < 2; i++) Frame();
  testenv::ScreenStandIn::Pixel(ex, ey, beside);
  EXPECT_LT(beside[0], 4);
}

// The glowing fill's programs draw to five outputs, no attachment named twice (the GL refuses
// such a list): without bloom and glow the material has an output of its own and the glow place
// draws nowhere. The fills drawn after one in the same pass get back the four outputs the fill
// draws to, the light accumulation with them.
TEST_F(DeferredPixels, TheGlowingFillNamesEachOutputOnceAndGivesTheFillsTheirFourBack) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  ASSERT_TRUE(main->created);
  const DeferredAttachments a = DeferredGetAttachments();
  const int fill[4] = {a.normal, a.albedo, a.material, a.light};
  for (int i = 0; i < 10 && glGetError() != GL_NO_ERROR; i++) {
  }
  RStateBindRenderTarget(main);
  RStateDrawToOutputs(4, fill);
  RStateUseProgram(ShaderFindBuiltin("shaderD12")->program, 0);
  const RState* rs = RStateGet();
  auto Attachment = [](int output) { return static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + output); };
  const GLenum glowing[5] = {Attachment(a.normal), Attachment(a.albedo), Attachment(a.material),
                             GL_NONE, Attachment(a.light)};
  ASSERT_EQ(5, rs->drawBufferCount);
  for (int i = 0; i < 5; i++) EXPECT_EQ(glowing[i], rs->drawBuffers[i]) << i;
  EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
  RStateUseProgram(ShaderFindBuiltin("shaderD4")->program, 0);
  ASSERT_EQ(4, rs->drawBufferCount);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Attachment(fill[i]), rs->drawBuffers[i]) << i;
  RStateUseProgram(nullptr, 0);
}

// Fur in a deferred view that clears its colour: its base is filled into the G-buffer and lit,
// its shells ("shaderD7_sk") are laid over the picture and take the lit colour of their strands'
// roots (the light accumulation, never the picture they draw into): a white box's shells under a
// red light are red where they stand over the blue background, with none of its blue and none of
// the white they would have unlit. In a view without the pre-light pass, and in the game's own
// view (deferred with the pre-light pass, whose image the deferred drawing never fills).
struct DeferredFur : DeferredPixels, ::testing::WithParamInterface<bool> {};

TEST_P(DeferredFur, ShellsOverThePictureTakeTheLightOfTheirRoots) {
  const bool game = GetParam();
  if (game) {
    ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH, 256, 1));
    ASSERT_EQ(RV_PRELIGHT | RV_DEFERRED, RenderViewGet(0)->flags & (RV_PRELIGHT | RV_DEFERRED));
    RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;  // no focus blur over the picture
  } else {
    ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
    ASSERT_EQ(0u, RenderViewGet(0)->flags & RV_PRELIGHT);
  }
  const std::string group = game ? "1" : "31";
  FurParams fur = {};
  fur.layerCount = 10;
  fur.length = 6.0f;
  fur.layerStart = 0.1f;
  fur.layerEnd = 1.0f;
  fur.density = 0.7f;
  ASSERT_EQ(0, FurParamsSet("deep", &fur));
  Scene(
      "image white solid 16 16 255 255 255\n"
      "camera cam persp 0 120 200 0.6 1 1000 rot -0.5 0 0\n"
      "mesh furry box 40 40 40 texture white slot 3 white params "
      ".dc(shader=shader7).dc(furparams=deep).dc(lgroup=" +
      group +
      ")\n"
      "light sun directional flags 8 dir 0 -1 -1 colour 1 0 0 params .dc(lgroup=" +
      group +
      ")\n"
      "light sky ambient colour 0.2 0 0 params .dc(lgroup=" +
      group + ")\n");
  const float blue[4] = {0, 0, 1, 1};
  RStateSetClearColor(blue);
  auto Picture = [] {
    Frame();
    std::vector<uint8_t> px(kW * kH * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, RenderTargetGet(RT_MAIN)->framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
  };
  Frame();
  EXPECT_STREQ("shaderD7_sk", RenderViewProgramName(ObjFindNamed("furry", OBJSUB_DISPRES, nullptr),
                                                    RenderViewGet(0)->flags, RL_BLEND));
  const std::vector<uint8_t> shells = Picture();
  FurParamsGet("deep")->layerCount = 0;
  const std::vector<uint8_t> bare = Picture();
  // The shells' pixels over the background: blue without them (the game's view blooms: a red
  // halo around the box).
  int n = 0;
  double red = 0, green = 0, bluish = 0;
  for (size_t i = 0; i < bare.size(); i += 4) {
    if (bare[i + 2] < 240 || shells[i + 2] > 240) continue;
    n++;
    red += shells[i];
    green += shells[i + 1];
    bluish += shells[i + 2];
  }
  ASSERT_GT(n, 30) << "no shells over the background";
  EXPECT_GT(red / n, 40.0);
  EXPECT_GT(red / n, 1.5 * bluish / n) << red / n << " " << bluish / n;
  EXPECT_LT(green / n, 0.2 * red / n) << red / n << " " << green / n;
  FurParamsClear();
}

INSTANTIATE_TEST_SUITE_P(Views, DeferredFur, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "TheGamesOwn" : "WithoutPreLight";
                         });

// In stereo each eye draws the view into half of "MainRT" and the composite shows that half in
// the eye's half of the screen: the whole scene, a red box on the left and a green one on the
// right, in each half, squeezed to half its width; the lamp over the red box lights it there
// (its proxy pass finds the lit points in the eye's half).
TEST_F(DeferredPixels, InStereoEachEyeShowsTheWholeSceneInItsHalf) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, DeferredFeatures));
  RenderViewGetServices()->stereoActive = [] { return 1; };
  Scene(
      "image red solid 4 4 255 0 0\n"
      "image green solid 4 4 0 255 0\n"
      "camera cam persp 0 0 20 0.6 1 1000\n"
      "mesh left box 4 6 1 offset -5 0 0 texture red params .dc(shader=shader3).dc(lgroup=31)\n"
      "mesh right box 4 6 1 offset 5 0 0 texture green params "
      ".dc(shader=shader3).dc(lgroup=31)\n"
      "light sky ambient colour 1 1 1 params .dc(lgroup=31)\n"
      "light lamp point pos -5 0 1.5 colour 0 0 1 params "
      ".dc(radius=2).dc(falloff=1).dc(lgroup=31)\n");
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  for (int i = 0; i < 2; i++) Frame();
  EXPECT_EQ(RenderViewGet(0)->widthScale, 1.0f);  // the view's own scale after its passes
  for (int eye = 0; eye < 2; eye++) {
    for (float x : {-5.0f, 0.0f, 5.0f}) {
      Vec3 at = {x, 0, 0.5f}, s;
      ASSERT_EQ(0, CamWorldToScreen(0, &at, &s));
      uint8_t rgba[4];
      testenv::ScreenStandIn::Pixel(static_cast<int>((eye + s.x) * 0.5f * kW), kH / 2, rgba);
      const int red = x < 0 ? 255 : 0, green = x > 0 ? 255 : 0;
      EXPECT_NEAR(red, rgba[0], 8) << "eye " << eye << " x " << x;
      EXPECT_NEAR(green, rgba[1], 8) << "eye " << eye << " x " << x;
      if (x < 0) {
        EXPECT_GT(rgba[2], 40) << "eye " << eye << ": the lamp over the red box";
      }
    }
  }
}

// Screen-space reflections in stereo: each eye traces the whole view into its half of the
// reflection target, so the wall behind the white floor, red on the left and green on the right,
// shows in the floor across each eye's half of the screen: red on its left, green on its right
// (grey with a trace of no steps).
TEST_F(DeferredPixels, InStereoEachEyesReflectionsCoverItsHalf) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartFrameRenderer(kW, kH, [] {
    DeferredFeatures();
    RenderEnableSSR();
  }));
  ASSERT_TRUE(RenderTargetGet(RT_SSR)->created);
  RenderViewGetServices()->stereoActive = [] { return 1; };
  Scene(
      "image white solid 4 4 255 255 255\n"
      "image red solid 4 4 255 0 0\n"
      "image green solid 4 4 0 255 0\n"
      "camera cam persp 0 4 20 0.6 1 1000 rot -0.15 0 0\n"
      "mesh floor box 100 1 100 offset 0 -0.5 0 texture white params "
      ".dc(shader=shader3).dc(lgroup=31)\n"
      "mesh left box 50 40 1 offset -25 0 -10 texture red params "
      ".dc(shader=shader3).dc(lgroup=31)\n"
      "mesh right box 50 40 1 offset 25 0 -10 texture green params "
      ".dc(shader=shader3).dc(lgroup=31)\n"
      "light sky ambient colour 0.5 0.5 0.5 params .dc(lgroup=31)\n");
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  float* post = RenderPostValues();
  const float steps = post[POST_SSR_STEPS];
  ASSERT_GT(steps, 0.0f);
  const float kFloorX[] = {-6.0f, -3.0f, 3.0f, 6.0f};
  // Per eye and floor point: red minus green on the screen.
  auto RedOverGreen = [&](float traceSteps) {
    post[POST_SSR_STEPS] = traceSteps;
    for (int i = 0; i < 2; i++) Frame();
    std::vector<int> d;
    for (int eye = 0; eye < 2; eye++) {
      for (float x : kFloorX) {
        uint8_t rgba[4];
        EyePixel(eye, {x, 0, 2}, rgba);
        d.push_back(rgba[0] - rgba[1]);
      }
    }
    return d;
  };
  const std::vector<int> plain = RedOverGreen(0), reflected = RedOverGreen(steps);
  for (size_t i = 0; i < plain.size(); i++) {
    const float x = kFloorX[i % 4];
    SCOPED_TRACE("eye " + std::to_string(i / 4) + ", floor x " + std::to_string(x));
    EXPECT_NEAR(0, plain[i], 8);
    EXPECT_GT(x < 0 ? reflected[i] : -reflected[i], 40) << reflected[i];
  }
}

// Bloom in stereo: each eye blurs its share of "MainRT" (the deferred view draws an eye into half
// of it, the forward view into all of it) into the same share of the blur targets and takes that
// share back, so the halo of a bright box in the middle of the view is as bright left of the box
// as right of it in each eye's half of the screen, fading away from it. Deferred: a lit white box
// blooms through the merge; forward: a blooming material.
struct StereoBloom : DeferredPixels, ::testing::WithParamInterface<bool> {};

TEST_P(StereoBloom, EachEyesHaloIsSymmetricAboutItsBox) {
  const bool deferred = GetParam();
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH, 256, deferred ? 1 : 0));
  const uint32_t V = RenderViewGet(0)->flags;
  ASSERT_NE(0u, V & RV_BLOOM);
  ASSERT_EQ(deferred, (V & RV_DEFERRED) != 0);
  RenderViewGetServices()->stereoActive = [] { return 1; };
  Scene(std::string("image white solid 4 4 255 255 255\n"
                    "camera cam persp 0 0 20 0.6 1 1000\n"
                    "light sun directional flags 8 dir 0 0 -1 colour 1 1 1 params .dc(lgroup=1)\n"
                    "mesh box box 4 4 1 texture white params ") +
        (deferred ? ".dc(shader=shader3).dc(lgroup=1)\n" : ".dc(shader=shader100a)\n"));
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;  // no focus blur over the picture
  for (int i = 0; i < 2; i++) Frame();
  // The red on the screen at a world point of the box's plane, in an eye's half.
  auto RedAt = [](int eye, float x) {
    uint8_t rgba[4];
    EyePixel(eye, {x, 0.0f, 0.5f}, rgba);
    return static_cast<int>(rgba[0]);
  };
  for (int eye = 0; eye < 2; eye++) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    EXPECT_GT(RedAt(eye, 0.0f), 200);  // the box, 4 wide
    // The halo fades out from the box's edges, the same on both sides.
    const int nearLeft = RedAt(eye, -2.5f), nearRight = RedAt(eye, 2.5f);
    EXPECT_GT(nearLeft, 30) << "no halo left of the box";
    EXPECT_GT(nearRight, 30) << "no halo right of the box";
    for (float d : {2.5f, 3.5f, 5.0f, 8.0f}) {
      const int left = RedAt(eye, -d), right = RedAt(eye, d);
      EXPECT_NEAR(left, right, 4) << d << " from the middle";
      if (d > 4.0f) {
        EXPECT_LT(left, nearLeft - 15) << d << " from the middle";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, StereoBloom, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Deferred" : "Forward";
                         });

// In the game's deferred view the projected-shadow and blended lists draw with the view's bloom
// and glow bits, as on the forward path: each program there writes the outputs it has, whatever
// the forward object drawn last (a blooming square or floor: colour and bloom) selected. The
// halo-only square writes the glow output and nothing of the bloom; the luminous quad writes the
// colour alone, the bloom and glow outputs keeping the black of the background under it. The
// projected shadow darkens the blooming floor's colour and draws to the colour output alone (what
// its program leaves undefined in another output selected would reach the bloom), the floor's
// bloom kept under it.
TEST_F(DeferredPixels, BlendedObjectsWriteTheOutputsOfTheirOwnPrograms) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH, 256, 1));
  const RenderConfig* cfg = RenderGetConfig();
  const uint32_t V = RenderViewGet(0)->flags;
  ASSERT_TRUE((V & RV_DEFERRED) && (V & RV_BLENDED) && (V & RV_BLOOM) && (V & RV_GLOW) &&
              (V & RV_SHADOWS));
  ASSERT_TRUE(cfg->bloomOut > 0 && cfg->glowOut > 0 && cfg->bloomOut != cfg->glowOut);
  // Seen from above and in front: the squares stand at z = 0, the floor lies before them, and
  // the caster (drawn only as a shadow) floats over it; the sun shines down and towards the
  // camera.
  Scene(
      "image hot solid 4 4 255 255 255\n"
      "camera cam persp 0 12 20 0.6 1 1000 rot -0.54 0 0\n"
      "mesh bloom box 3 3 1 offset -5 0 0 texture hot params "
      ".dc(shader=shader100a).dc(forward=1)\n"
      "mesh halo box 3 3 1 texture hot params .dc(shader=shader100b).dc(blend=1)\n"
      "mesh beam box 3 3 1 offset 5 0 0 texture hot params "
      ".dc(shader=shader119).dc(blend=1)\n"
      "mesh floor plane 20 6 offset 0 0 6 texture hot params "
      ".dc(shader=shader100a).dc(forward=1).dc(shadow_cast=0)\n"
      "mesh caster box 2 2 2 offset 0 3 6 texture hot params "
      ".dc(shader=shader0).dc(shadow_only=1).dc(proj_shadow=1)\n"
      "light sun directional flags 1 dir 0 -1 0.5 colour 1 1 1 params .dc(lgroup=31)\n");
  const float black[4] = {0, 0, 0, 1};
  RStateSetClearColor(black);
  RenderPostValues()[POST_FOCUS_MIDRANGE] = 1e5f;  // no focus blur over the picture
  // The outputs selected in the GL when the projected shadow draws.
  static ShaderObjectFn projDraw;
  static std::vector<GLint> shadowOutputs;
  shadowOutputs.clear();
  ShaderProgram* proj = ShaderProgramOf(ShaderFindBuiltin("shaderProjShad")->program);
  ASSERT_NE(proj, nullptr);
  projDraw = proj->draw;
  proj->draw = [](ResNode* program, Obj* obj, uint32_t flags) {
    shadowOutputs.clear();
    for (int i = 0; i < 4; i++) {
      GLint b = GL_NONE;
      glGetIntegerv(GL_DRAW_BUFFER0 + i, &b);
      shadowOutputs.push_back(b);
    }
    return projDraw(program, obj, flags);
  };
  for (int i = 0; i < 2; i++) Frame();
  proj->draw = projDraw;
  ASSERT_EQ(1, RenderViewGet(0)->lists[RL_PROJ_SHADOW].count);
  EXPECT_EQ((std::vector<GLint>{GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE, GL_NONE}), shadowOutputs);
  static const struct {
    const char* name;
    Vec3 at;
    int colour, bloom, glow;  // -1: not checked; else at least 150 (1) or below 4 (0)
  } kPlaces[] = {
      {"bloom", {-5, 0, 0.5f}, 1, 1, 0},  {"halo", {0, 0, 0.5f}, -1, 0, 1},
      {"beam", {5, 0, 0.5f}, 1, 0, 0},    {"floor", {-6, 0, 6.8f}, 1, 1, 0},
      {"shadow", {0, 0, 6.8f}, -1, 1, 0},
  };
  for (const auto& q : kPlaces) {
    Vec3 s;
    ASSERT_EQ(0, CamWorldToScreen(0, &q.at, &s));
    const int x = static_cast<int>(s.x * kW), y = static_cast<int>(s.y * kH);
    const int outputs[3] = {0, cfg->bloomOut, cfg->glowOut},
              wanted[3] = {q.colour, q.bloom, q.glow};
    for (int k = 0; k < 3; k++) {
      unsigned char c[4];
      Read(outputs[k], x, y, c);
      const int most = std::max(c[0], std::max(c[1], c[2]));
      if (wanted[k] < 0) continue;
      if (wanted[k]) {
        EXPECT_GE(most, 150) << q.name << " output " << outputs[k];
      } else {
        EXPECT_LT(most, 4) << q.name << " output " << outputs[k];
      }
    }
  }
  // The shadow's black (with the floor's bloom halo the composite adds back over it).
  const int floor = RedAt(kPlaces[3].at), shadow = RedAt(kPlaces[4].at);
  EXPECT_LT(shadow, floor - 60) << shadow << " " << floor;
}

// The composite puts "MainRT"'s picture on the screen texel for pixel when both have one size (a
// pattern of one-pixel columns arrives whole), and filtered when a half pass squeezes it into half
// the width (each pixel between a black and a white column).
TEST_F(DeferredPixels, TheCompositeCopiesTexelForPixelAndFiltersAHalf) {
  ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH, 256, 1));
  Scene("camera cam persp 0 0 20 0.6 1 1000\n");
  Frame();
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  std::vector<unsigned char> columns(kW * kH * 3);
  for (int i = 0; i < kW * kH; i++) {
    const unsigned char v = (i % kW) % 2 ? 255 : 0;
    for (int k = 0; k < 3; k++) columns[i * 3 + k] = v;
  }
  auto Composite = [&](uint32_t pass, int x, int y) {
    glBindTexture(GL_TEXTURE_2D, main->textures[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, columns.data());
    RenderPostProcess(RenderViewGet(0), main, pass);
    glFinish();
    uint8_t rgba[4];
    testenv::ScreenStandIn::Pixel(x, y, rgba);
    return static_cast<int>(rgba[0]);
  };
  const int black = Composite(PASS_MONO, 40, 30), white = Composite(PASS_MONO, 41, 30);
  ASSERT_GT(white, black + 100);
  for (int x = 0; x < kW; x += 7) {
    EXPECT_EQ(x % 2 ? white : black, Composite(PASS_MONO, x, 30)) << x;
  }
  const int a = Composite(PASS_LEFT_HALF, 20, 30), b = Composite(PASS_LEFT_HALF, 21, 30);
  EXPECT_NEAR(a, b, 4);
  EXPECT_GT(a, black + 40);
  EXPECT_LT(a, white - 40);
}

}  // namespace
