// The data set's demo scene played on a real GL window (the run's Xvfb) with the game's own
// pipeline (the main view into "MainRT", shadows, the composite to the screen): its pack makes the
// box, the floor and the lights, the pack's camera looks at them from camera slot 0, the lit box
// shows its colour warmed by the lamp, the floor is darker under the box's shadow than beside it,
// and unloading the scene and a world reset leave nothing of it behind; behind the box its walker
// walks to and fro with its travel animations. Its deferred variant
// under the game's "-df" configuration: the G-buffer holds the boxes and the ground, and the
// data set's lights of group 1 light them, with the sun's shadow on the ground.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "core/frameclock.h"
#include "objects/animcoll.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objlight.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/respack.h"
#include "objects/scenemgr.h"
#include "objects/trackanim.h"
#include "objects/objxform.h"
#include "effects/ssao.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/postprocess.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstateparams.h"
#include "render/video.h"
#include "tests/support/gl_window.h"
#include "tests/support/operator_data.h"
#include "tests/support/res_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kW = 320, kH = 180;

class DemoScene : public resfix::ResTest {
 protected:
  void SetUp() override { Start("demo", 0); }
  // The data set's scene (its folder, its programs and its pack) on the game's pipeline, with the
  // game's extraPasses switch.
  void Start(const std::string& scene, int extraPasses) {
    testenv::OpenGLWindow();
    if (HasFatalFailure()) return;
    ResTest::SetUp();
    opdata::CopyDataSet(roots_);
    const std::string source = testenv::SourceDataDir();
    namespace fs = std::filesystem;
    for (const std::string folder : {"scenes/", "programs/"}) {
      if (!fs::exists(source + "/" + folder + scene)) continue;
      fs::create_directories(roots_.data(folder + scene));
      fs::copy(source + "/" + folder + scene, roots_.data(folder + scene),
               fs::copy_options::recursive);
    }
    // The packs its resource list names.
    const std::string xml = testenv::ReadFile(source + "/scenes/" + scene + "/" + scene + ".xml");
    const std::regex pack("<resource[^>]*>\\s*([A-Za-z0-9_]+)\\s*</resource>");
    for (std::sregex_iterator m(xml.begin(), xml.end(), pack), end; m != end; ++m) {
      ASSERT_NO_FATAL_FAILURE(BuildDataPack((*m)[1]));
    }
    testenv::InstallResourceGL();
    testenv::ScreenStandIn::Install(kW, kH);
    DeferredReset();
    ASSERT_NO_FATAL_FAILURE(testenv::StartGameFrameRenderer(kW, kH, 256, extraPasses));
    scenefix::StartScenes(roots_);
  }
  void TearDown() override {
    scenefix::StopScenes();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    RenderPostReset();
    RStateParamsReset();
    DeferredReset();
    testenv::ScreenStandIn::Remove();
    ResTest::TearDown();
  }
  static void Frame() {
    ObjUpdateAll(0);
    gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap: the picture stays
    RenderFrame(0);
    gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  }
  // The demo's picture: the box's top orange lit by the sun and warmed by the magenta lamp, the
  // floor beside the box in the sun and darker in its shadow, the clear colour above the floor.
  static void ExpectLitDemo() {
    unsigned char top[4], shadowed[4], lit[4], sky[4], lamp[4];
    At(0, 60, -2000, top);       // the box's top face
    At(50, 0, -1950, shadowed);  // the floor in the box's shadow (the sun shines towards +x, +z)
    At(50, 0, -1880, lit);       // the floor beside it, as far from the lamp
    At(-100, 0, -1960, lamp);    // the floor under the magenta lamp
    testenv::ScreenStandIn::Pixel(kW / 2, kH - 4, sky);
    EXPECT_GT(top[0], top[1] + 40) << int(top[0]) << " " << int(top[1]) << " " << int(top[2]);
    EXPECT_GT(top[0], 150) << int(top[0]);
    EXPECT_GT(lit[0], 100) << int(lit[0]);  // the sun's share: the ambient light alone gives 35
    EXPECT_GT(lit[0], shadowed[0] + 30) << int(lit[0]) << " " << int(shadowed[0]);
    EXPECT_GT(lamp[2], 230) << int(lamp[0]) << " " << int(lamp[1]) << " " << int(lamp[2]);
    EXPECT_GT(lamp[2], lamp[1] + 25);  // without the lamp: 171 blue under 179 green
    EXPECT_NEAR(0, sky[0], 3);
    EXPECT_NEAR(255, sky[2], 3);
  }
  // The screen pixel where a world point shows through camera slot 0.
  static void At(float x, float y, float z, unsigned char out[4]) {
    const Vec3 world = {x, y, z};
    Vec3 screen;
    ASSERT_EQ(0, CamWorldToScreen(0, &world, &screen));
    testenv::ScreenStandIn::Pixel(static_cast<int>(screen.x * kW), static_cast<int>(screen.y * kH),
                                  out);
  }
};

TEST_F(DemoScene, TheLitBoxCastsItsShadowThroughTheGamePipeline) {
  const int objectsBefore = ObjCountAll();
  ASSERT_EQ(0, SceneManagerPlay("demo")) << testenv::ReadGameLog();
  ASSERT_EQ(0, ObjCamSetFromRes("demo_cam", 0));
  Obj* box = ObjFindNamed("demo_model", OBJSUB_DISPRES, nullptr);
  ASSERT_NE(nullptr, box) << testenv::ReadGameLog();
  EXPECT_EQ(0, ObjFindOwnerCamIndex(box));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(box);
  EXPECT_STREQ("shader3", d->program->name);
  EXPECT_EQ(1, d->lightGroup);
  EXPECT_EQ(DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW,
            d->flags & (DISPRES_CASTS_SHADOW | DISPRES_RECEIVES_SHADOW));
  EXPECT_EQ(1, ObjGroundColListCount());
  // The three lights of group 1 (the group the deferred path draws too), and the sun's shadow
  // light alone in group 31.
  auto lightsIn = [](int group) {
    int lights = 0;
    IListNode* folder = ObjGetLightGroup(group);
    for (IListNode* n = folder->next; n != folder && n->type != 0; n = n->next) lights++;
    return lights;
  };
  EXPECT_EQ(3, lightsIn(1));
  EXPECT_EQ(1, lightsIn(31));

  for (int i = 0; i < 3; i++) Frame();
  ExpectLitDemo();

  // Unload, then the world reset's steps of the object and resource modules.
  ASSERT_EQ(0, SceneManagerUnload("demo"));
  ObjKillByTag(-1);
  ObjFreeKilled();
  ResMarkForDeleteByMask(nullptr, 0, 0);
  ResFreeDeferred();
  ObjGroundColListPrune();
  EXPECT_EQ(objectsBefore, ObjCountAll());
  EXPECT_EQ(0, ObjGroundColListCount());
  for (const char* name :
       {"demo_model", "demo_floor", "demo_sun", "demo_sun_shadow", "demo_tex", "demo"}) {
    EXPECT_EQ(nullptr, ResFindAny(nullptr, name, nullptr, RES_FIND_MAX_DEPTH)) << name;
  }
}

// Behind the box the walker (25 times its size) walks along the back of the floor: its place
// moves at the path's 0.02 a millisecond, its green body shows where it stands and no longer
// where it stood, its travel animations blend on its skeleton with the walk carrying it, and at
// the path's end it turns and walks back.
TEST_F(DemoScene, TheWalkerWalksToAndFroBehindTheBox) {
  ASSERT_EQ(0, AnimInit());  // the travel collections, as at start-up
  ASSERT_EQ(0, SceneManagerPlay("demo")) << testenv::ReadGameLog();
  ASSERT_EQ(0, ObjCamSetFromRes("demo_cam", 0));
  uint32_t id = 0;
  ASSERT_EQ(0, SceneManagerActorFind(nullptr, "demo_walker", &id)) << testenv::ReadGameLog();
  Obj* walker = ObjGetById(id);
  ASSERT_NE(nullptr, walker);
  FrameClock = FrameClockRecord{};
  auto step = [](int frames) {
    for (int i = 0; i < frames; i++) scenefix::StepFrame();
  };
  auto place = [walker] {
    Vec3 at{};
    ObjGetWorldTransform(0, walker, nullptr, &at, nullptr, nullptr);
    return at;
  };
  auto green = [](const unsigned char* p) { return p[1] > p[0] + 60 && p[1] > p[2] + 40; };
  step(3);
  Frame();
  const Vec3 start = place();
  EXPECT_NEAR(-170, start.x, 2);
  EXPECT_NEAR(-2110, start.z, 0.01f);
  unsigned char body[4];
  At(start.x, 40, start.z, body);  // its body, 1.6 of its units up
  EXPECT_TRUE(green(body)) << int(body[0]) << " " << int(body[1]) << " " << int(body[2]);

  step(150);  // 2.4 s: 48 units on
  Frame();
  const Vec3 later = place();
  EXPECT_NEAR(start.x + 48, later.x, 2);
  At(later.x, 40, later.z, body);
  EXPECT_TRUE(green(body));
  At(start.x, 40, start.z, body);
  EXPECT_FALSE(green(body));
  ObjTrackAnim* tracks = ObjTrackAnimOf(walker);
  ASSERT_NE(nullptr, tracks);
  int travel = 0;
  float walk = 0;
  for (int i = 0; i < tracks->count; i++) {
    const ObjTrackEntry& e = tracks->entries[i];
    if (!e.active || strcmp(e.name, "travel") != 0) continue;
    travel++;
    if (e.anim.resource && strcmp(e.anim.resource->name, "walk") == 0) walk += e.weight;
  }
  EXPECT_EQ(8, travel);
  EXPECT_GT(walk, 0.9f);

  step(17000 / 16 - 150);  // the path's end: round, and back to the left
  const Vec3 turned = place();
  step(150);
  EXPECT_NEAR(turned.x - 48, place().x, 3);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("looped too many times"))
      << testenv::ReadGameLog();
  ASSERT_EQ(0, SceneManagerUnload("demo"));
}

// The attract loop's demo page with the game's deferred switch on (as a development run starts):
// the deferred path draws it with the same lights and shadow, so it looks as on the forward path.
class DemoSceneDeferred : public DemoScene {
 protected:
  void SetUp() override { Start("demo", 1); }
};

TEST_F(DemoSceneDeferred, LooksAsOnTheForwardPath) {
  ASSERT_NE(0u, RenderViewDefGet(0)->flags & RV_DEFERRED);
  // The live bloom values as the game's post effects hand them to the frame (the merge's bloom
  // takes them; the forward programs here have none): the lit scene's light stays below them.
  const float* post = RenderPostValues();
  RStateGetPostValues()->bloomThreshold = post[POST_BLOOM_THRESHOLD];
  RStateGetPostValues()->bloomRamp = post[POST_BLOOM_RAMP];
  RStateGetPostValues()->bloomScale = post[POST_BLOOM_SCALE];
  ASSERT_EQ(0, SceneManagerPlay("demo")) << testenv::ReadGameLog();
  ASSERT_EQ(0, ObjCamSetFromRes("demo_cam", 0));
  for (int i = 0; i < 3; i++) Frame();
  ExpectLitDemo();
  ASSERT_EQ(0, SceneManagerUnload("demo"));
}

class DeferredDemoScene : public DemoScene {
 protected:
  void SetUp() override { Start("demo_deferred", 1); }
  // A pixel of one of "MainRT"'s outputs where a world point shows, on a 0..255 scale.
  static void Output(int output, float x, float y, float z, unsigned char out[4]) {
    const Vec3 world = {x, y, z};
    Vec3 screen;
    ASSERT_EQ(0, CamWorldToScreen(0, &world, &screen));
    const RenderTarget* t = RenderTargetGet(RT_MAIN);
    testenv::OutputPixel(t->framebuffer, output, static_cast<int>(screen.x * t->width),
                         static_cast<int>(screen.y * t->height), out);
  }
};

TEST_F(DeferredDemoScene, TheGameStartedDeferredLightsTheDemoThroughTheGBuffer) {
  SSAO_Init();  // the presets of the data set: the scene's program selects "soft"
  ASSERT_NE(0u, RenderViewDefGet(0)->flags & RV_DEFERRED);  // what "-df" switches on
  ASSERT_EQ(0, SceneManagerPlay("demo_deferred")) << testenv::ReadGameLog();
  ASSERT_EQ(0, ObjCamSetFromRes("demo_deferred_cam", 0));
  for (int i = 0; i < 3; i++) Frame();
  EXPECT_STREQ("soft", SSAO_GetActive()->name);
  // The G-buffer: the box's top faces up (the normal attachment is no longer the clear's).
  const DeferredAttachments a = DeferredGetAttachments();
  unsigned char normal[4];
  Output(a.normal, -60, 60, -2000, normal);
  EXPECT_GT(std::abs(int(normal[0]) - 128) + std::abs(int(normal[1]) - 128) +
                std::abs(int(normal[2]) - 255),
            20)
      << int(normal[0]) << " " << int(normal[1]) << " " << int(normal[2]);

  unsigned char top[4], shadowed[4], lit[4];
  At(-60, 60, -2000, top);      // the orange box's top face
  At(-10, 0, -1950, shadowed);  // the ground in its shadow (the sun shines towards +x, +z)
  At(-10, 0, -1880, lit);       // the ground beside it
  EXPECT_GT(top[0], top[2] + 40) << int(top[0]) << " " << int(top[1]) << " " << int(top[2]);
  EXPECT_GT(top[0], 40);
  EXPECT_GT(lit[0], 25) << int(lit[0]);
  EXPECT_GT(lit[0], shadowed[0] + 20) << int(lit[0]) << " " << int(shadowed[0]);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("Failed to load shader"))
      << testenv::ReadGameLog();
  ASSERT_EQ(0, SceneManagerUnload("demo_deferred"));
}

}  // namespace
