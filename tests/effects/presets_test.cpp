/*
 * Checks the effect preset registries (water, SSAO, tone mapping, fur, stereo, comic outline) and
 * the small pieces of run-time maths beside them. Most tests write text records into a category's
 * folder under a temporary root, call the module's load, then look up, select or blend presets;
 * the stereo tests enter theirs as structs. Loading depends on the record-type registry, so the
 * fixture starts that first. Water scrolling and tone blending read the global FrameClock, so
 * tests set its fields before an update and the fixture puts the clock back.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "core/fileaccess.h"
#include "core/frameclock.h"
#include "datatypes/rtdtcore.h"
#include "effects/comicoutline.h"
#include "effects/effectpresets.h"
#include "effects/ssao.h"
#include "effects/stereo3d.h"
#include "effects/tonemap.h"
#include "effects/water.h"
#include "render/meshdraw.h"
#include "render/renderview.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

// The project's record-type headers in a temporary install folder, and the registry read from
// them; files of a preset category are written in the record text form.
class EffectPresetsTest : public ::testing::Test {
 protected:
  // The headers must be in place before CoreRTDT_Init reads them. The log is emptied after the
  // start, so messages from it do not enter the counts made by the tests.
  void SetUp() override {
    for (const char* name :
         {"core_rtdt_datatypes.h", "core_statemachines_datatypes.h", "game_rtdt_datatypes.h",
          "game_statemachine_datatypes.h", "rdm_rtdt_datatypes.h"}) {
      testenv::WriteFile(roots.data(std::string("prod/headers/") + name),
                         testenv::ReadFile(testenv::SourceDataDir() + "/prod/headers/" + name));
    }
    ASSERT_EQ(0, CoreRTDT_Init());
    testenv::TruncateGameLog();
    // Kept whole, because tests change several of its fields and later tests share the same
    // global.
    clock = FrameClock;
  }
  void TearDown() override {
    FrameClock = clock;
    FurParamsClear();
    CoreRTDT_Shutdown();
  }
  // Creates the category's folder on the way to the file's path. mkdir makes one level at a time,
  // hence the parents first, and a folder that already exists is no problem because the result is
  // ignored.
  std::string Conf(const std::string& folder, const std::string& file) {
    const std::string dir = roots.data("prod/conf/" + folder);
    for (const char* part : {"prod", "prod/conf"}) mkdir(roots.data(part).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    return dir + "/" + file;
  }
  void Put(const std::string& folder, const std::string& file, const std::string& text) {
    testenv::WriteFile(Conf(folder, file), text);
  }
  // Bytes no reader accepts: UTF-16 with a lone surrogate.
  void PutBroken(const std::string& folder, const std::string& file) {
    // The length is given because the bytes contain zeros: a plain C string would end after the
    // two bytes of the byte-order mark. Next come 0xD800, half of a surrogate pair, and an
    // ordinary "A" where the other half belongs.
    testenv::WriteFile(Conf(folder, file), std::string("\xff\xfe\x00\xd8\x41\x00", 6));
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  testenv::DataRoots roots;
  FrameClockRecord clock;
};

TEST_F(EffectPresetsTest, RecordMirrorsMatchTheDeclaredTypes) {
  EXPECT_EQ(0, EffectPresetsCheckMirrors());
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("LOCKUP"));
}

TEST_F(EffectPresetsTest, WaterFilesNamesForcedFieldsAndBrokenDefault) {
  // The preset's name is the file name up to its first dot, so this file gives "lake" and ".txt"
  // gives an empty name, which is not entered.
  Put("water", "lake.night.txt",
      "normalMapAmp = 0.5\ntex0Scale[2] = 0.5\ntex1Scale[2] = 3\ntex0Scroll[0] = 0.7\n"
      "scrollStamp = 99\n");
  Put("water", ".txt", "normalMapAmp = 7\n");
  PutBroken("water", "default.txt");
  WaterReinit();

  const WaterParams* lake = WaterFind("lake");
  ASSERT_NE(nullptr, lake);
  EXPECT_STREQ("lake", lake->name);
  EXPECT_EQ(0.5f, lake->normalMapAmp);
  // The file's values for these fields do not survive the load: the third scale component goes
  // from 0.5 and 3 back to 1, the scroll from 0.7 and the stamp from 99 to 0. The scroll is
  // running state that WaterUpdateScroll advances.
  EXPECT_EQ(1.0f, lake->tex0Scale[2]);
  EXPECT_EQ(1.0f, lake->tex1Scale[2]);
  EXPECT_EQ(0.0f, lake->tex0Scroll[0]);
  EXPECT_EQ(0u, lake->scrollStamp);
  EXPECT_EQ(nullptr, WaterFind(""));
  // The broken "default" file is skipped, so the built-in default stays in force.
  EXPECT_STREQ("default", WaterGetDefault()->name);
  EXPECT_FLOAT_EQ(0.080508f, WaterGetDefault()->distortionAmp);
  EXPECT_EQ(1, Count(testenv::ReadGameLog(), "Error loading water file: "));
}

TEST_F(EffectPresetsTest, WaterScrollAdvancesOnceAFrame) {
  WaterReinit();
  // A copy, so the registry's own default does not scroll.
  WaterParams p = *WaterGetDefault();
  p.tex0ScrollSpeed[0] = 0.5f;
  p.tex1ScrollSpeed[1] = -250.0f;  // wraps, and a negative sum stays negative
  FrameClock.gameMs = 20;
  FrameClock.gameTotalMs = 1000;
  ASSERT_EQ(0, WaterUpdateScroll(&p));
  // The step is speed x gameMs x 0.000005: 0.5 x 20 gives 0.00005, and -250 x 20 gives -0.025.
  EXPECT_FLOAT_EQ(0.00005f, p.tex0Scroll[0]);
  EXPECT_NEAR(-0.025f, p.tex1Scroll[1], 1e-6f);
  // gameTotalMs has not moved, so this call adds nothing; objects that share a record would
  // otherwise scroll it several times a frame.
  ASSERT_EQ(0, WaterUpdateScroll(&p));  // a second water object in the same frame
  EXPECT_FLOAT_EQ(0.00005f, p.tex0Scroll[0]);
  // A new total time marks a new frame, and the same step is added again.
  FrameClock.gameTotalMs = 1020;
  WaterUpdateScroll(&p);
  EXPECT_FLOAT_EQ(0.0001f, p.tex0Scroll[0]);
  EXPECT_EQ(-1, WaterUpdateScroll(nullptr));

  const Vec3 pos{1, 2, 3}, rot{0.1f, 0.2f, 0.3f};
  WaterSetPlaneVectors(&pos, &rot);
  // An unknown path fails and leaves the plane as the vectors set it.
  EXPECT_EQ(-2, WaterSetPlane("no_such_path"));
  EXPECT_EQ(2.0f, WaterGetPlane()->pos.y);
  EXPECT_EQ(-1, WaterSetPlane(nullptr));
  WaterReset();
  EXPECT_EQ(0.0f, WaterGetPlane()->pos.y);
}

TEST_F(EffectPresetsTest, SSAOKernelPresetsAndFallback) {
  float k[3][2];
  SSAO_MakeKernel(3, k);
  // Sample i of n lies at radius (i + 1) / (n + 1) and angle 360 i / n. For three samples that is
  // 1/4, 2/4, 3/4 and 0, 120, 240 degrees, so no sample falls on the centre or the rim.
  const float radius[3] = {0.25f, 0.5f, 0.75f}, degrees[3] = {0, 120, 240};
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(radius[i], hypotf(k[i][0], k[i][1]), 1e-6f) << i;
    EXPECT_NEAR(radius[i] * cosf(degrees[i] * 3.14159265f / 180), k[i][0], 1e-6f) << i;
    EXPECT_NEAR(radius[i] * sinf(degrees[i] * 3.14159265f / 180), k[i][1], 1e-6f) << i;
  }

  Put("ssao", "soft.txt", "intensity = 0.5\nblurStd = 0\n");
  PutBroken("ssao", "bad.txt");
  SSAO_Init();
  EXPECT_EQ(3.0f, SSAO_GetActive()->blurStd);  // the built-in default is active at first
  ASSERT_EQ(0, SSAO_SetPreset("soft"));
  EXPECT_EQ(0.5f, SSAO_GetActive()->intensity);
  EXPECT_STREQ("soft", SSAO_GetActive()->name);
  // Unlike the other registries here, an unknown name succeeds and selects the default.
  ASSERT_EQ(0, SSAO_SetPreset("nothing_of_that_name"));
  EXPECT_STREQ("default", SSAO_GetActive()->name);
  EXPECT_EQ(20.0f, SSAO_GetActive()->pass[0].radius);
  EXPECT_EQ(nullptr, SSAO_Find("bad"));
  EXPECT_EQ(1, Count(testenv::ReadGameLog(), "Error loading SSAO file: "));
  EXPECT_EQ(-2, SSAO_Save("nothing_of_that_name"));
  EXPECT_EQ(-1, SSAO_Save(nullptr));
}

TEST_F(EffectPresetsTest, ToneMappingDefaultAndBlends) {
  // In this category the name comes from the record's name member and not from the file, so two
  // files can both define "default".
  Put("tonemapping", "a.txt", "name = default\ntoneA = 1\ngamma = 1.8\n");
  Put("tonemapping", "b.txt", "name = default\ntoneA = 2\ngamma = 2.2\n");
  Put("tonemapping", "c.txt", "name = night\ntoneA = 6\nexposure = 0.5\ngamma = 3.2\n");
  Put("tonemapping", "d.txt", "toneA = 9\n");  // an empty name is a preset too
  PutBroken("tonemapping", "e.txt");
  ToneMappingReload();
  EXPECT_EQ(2.0f, ToneMappingGetCurrent()->toneA);  // the last "default" loaded
  EXPECT_FLOAT_EQ(2.2f, ToneMappingGetCurrent()->gamma);
  ASSERT_NE(nullptr, ToneMappingFind(""));
  EXPECT_EQ("", testenv::ReadGameLog());  // a broken file is skipped silently

  // A failed request starts no blend, so the update after it leaves the values alone.
  EXPECT_EQ(-1, ToneMappingBlendTo("missing", 0));
  FrameClock.realMs = 250;
  ToneMappingUpdate();
  EXPECT_EQ(2.0f, ToneMappingGetCurrent()->toneA);

  ASSERT_EQ(0, ToneMappingBlendTo("night", 1000));
  ToneMappingUpdate();
  // A quarter of the 1000 ms has passed: 2 + (6 - 2) / 4 = 3, and gamma is 2.2 + 1 / 4 = 2.45.
  EXPECT_FLOAT_EQ(3.0f, ToneMappingGetCurrent()->toneA);
  EXPECT_FLOAT_EQ(2.45f, ToneMappingGetCurrent()->gamma);
  ASSERT_EQ(0, ToneMappingBlendTo("default", 0));  // 0 ms: there at the next update
  EXPECT_FLOAT_EQ(3.0f, ToneMappingGetCurrent()->toneA);
  ToneMappingUpdate();
  EXPECT_EQ(2.0f, ToneMappingGetCurrent()->toneA);
  ToneMappingStop();
}

TEST_F(EffectPresetsTest, FurFilesLoadSaveAndReload) {
  Put("fur", "a.txt", "layerCount = 4\nlength = 1.5\ndensity = 0.25\n");
  Put("fur", "b.fur.txt", "layerCount = 9\n");
  PutBroken("fur", "c.txt");
  // The result counts the presets loaded, so the broken third file is left out.
  EXPECT_EQ(2, FurInit());
  ASSERT_NE(nullptr, FurParamsGet("a"));
  ASSERT_NE(nullptr, FurParamsGet("b"));
  EXPECT_STREQ("b", FurParamsGet("b")->name);
  EXPECT_EQ(9, FurParamsGet("b")->layerCount);
  EXPECT_EQ(nullptr, FurParamsGet("c"));
  EXPECT_EQ(1, Count(testenv::ReadGameLog(), "Error loading fur: " + Conf("fur", "c.txt")));

  // On a cabinet the category is a read-only store; a writable one saves and reads back.
  EXPECT_EQ(-2, FurParamsSave("a"));
  ASSERT_EQ(0, FileAccess_ClearFlags("FUR", FILEACCESS_STORE_MASK));
  FurParams a = *FurParamsGet("a");
  a.dirW = 0.125f;
  a.layerEnd = 3.0f;
  ASSERT_EQ(0, FurParamsSet("a", &a));
  ASSERT_EQ(0, FurParamsSave("a"));
  // Changes only the record in memory; the reload has to bring back 0.125 from the file, which
  // shows that the save reached it.
  FurParamsGet("a")->dirW = 5.0f;
  ASSERT_EQ(0, FurParamsReload("a"));
  // Compares the whole record byte for byte, so a field lost or rounded in the text form fails
  // here.
  EXPECT_EQ(0, memcmp(&a, FurParamsGet("a"), sizeof a));
  EXPECT_EQ(-1, FurParamsSave("missing"));
  EXPECT_EQ(-1, FurParamsReload("missing"));
  // Rebuilds the set from the folder, where "a" now has its saved form and the broken file is
  // passed over again.
  EXPECT_EQ(2, FurReload());
  EXPECT_EQ(0.125f, FurParamsGet("a")->dirW);
}

TEST_F(EffectPresetsTest, StereoBlendsTowardACopyAndSwitchesModeWhenTimeAdvances) {
  ASSERT_EQ(0, Stereo3dInit());
  Stereo3dSettings close = {"close", 0.83f, 1000.0f, 10.0f, 1};
  ASSERT_EQ(0, Stereo3dAddPreset(&close));

  ASSERT_EQ(0, Stereo3dBlendTo("close", 100));
  Stereo3dUpdate(0);  // no time yet: the old mode stays
  EXPECT_EQ(0, Stereo3dGetLive()->mode);
  EXPECT_FLOAT_EQ(0.43f, Stereo3dGetLive()->eyeSeparation);
  // The preset is replaced while the blend runs: the blend keeps the target it started with.
  Stereo3dSettings other = {"close", 5.0f, 1.0f, 1.0f, 0};
  ASSERT_EQ(0, Stereo3dAddPreset(&other));
  Stereo3dUpdate(50);
  EXPECT_EQ(1, Stereo3dGetLive()->mode);
  // Half of 100 ms from 0.43 to 0.83. Had the blend followed the replaced preset, it would be
  // (0.43 + 5) / 2 = 2.715.
  EXPECT_FLOAT_EQ(0.63f, Stereo3dGetLive()->eyeSeparation);
  EXPECT_FLOAT_EQ(1500.0f, Stereo3dGetLive()->convergence);
  EXPECT_STREQ("close", Stereo3dGetLive()->name);

  // An unknown name stops the blend where it is.
  EXPECT_EQ(-1, Stereo3dBlendTo("nowhere", 100));
  Stereo3dUpdate(50);
  EXPECT_FLOAT_EQ(0.63f, Stereo3dGetLive()->eyeSeparation);
  EXPECT_EQ(-1, Stereo3dBlendTo(nullptr, 100));

  // "default" is the live record: blending there keeps the current values.
  ASSERT_EQ(0, Stereo3dBlendTo("default", 0));
  Stereo3dUpdate(16);
  EXPECT_FLOAT_EQ(0.63f, Stereo3dGetLive()->eyeSeparation);
  EXPECT_EQ(1, Stereo3dActive());
  Stereo3dSettings found;
  ASSERT_EQ(0, Stereo3dFindPreset("close", &found));
  // The lookup gives the replacement, although the blend above ran to the older values.
  EXPECT_EQ(5.0f, found.eyeSeparation);
  EXPECT_EQ(-2, Stereo3dSavePreset("nowhere"));
  EXPECT_EQ(-1, Stereo3dSavePreset(""));
}

TEST_F(EffectPresetsTest, StereoEyesStandEitherSideOfTheCamera) {
  ASSERT_EQ(0, Stereo3dInit());  // separation 0.43
  auto view = std::make_unique<RenderView>();
  Camera start{};
  start.fovH = start.fovV = 1.0f;
  start.aspect = 1.0f;
  start.nearZ = 1.0f;
  start.farZ = 1000.0f;
  // The other two axes go to world x and y, so the matrix is a pure rotation. A shift along the
  // camera's own x then shows in world z alone, and pos.x has to stay 5; a shift along the world's
  // x would fail that check.
  start.world.rot.m[2] = 1.0f;  // the camera's x axis is the world's z axis
  start.world.rot.m[3] = 1.0f;
  start.world.rot.m[7] = 1.0f;
  start.world.pos = Vec3{5, 0, 0};
  // Each eye moves by half the separation, 0.43 / 2 = 0.215, the left one to the negative side.
  // With PASS_EYE_APPLIED the shift is 20 units whatever the separation, and a mono pass does not
  // move.
  struct {
    uint32_t flags;
    float z;
  } cases[] = {{PASS_LEFT_EYE, -0.215f},
               {PASS_RIGHT_EYE, 0.215f},
               {PASS_MONO, 0.0f},
               {PASS_LEFT_EYE | PASS_EYE_APPLIED, -20.0f},
               {PASS_RIGHT_EYE | PASS_EYE_APPLIED, 20.0f}};
  for (const auto& c : cases) {
    view->camera = start;  // each eye starts from the unmoved camera
    ASSERT_EQ(0, Stereo3dApplyEye(view.get(), c.flags));
    EXPECT_FLOAT_EQ(c.z, view->camera.world.pos.z) << std::hex << c.flags;
    EXPECT_EQ(5.0f, view->camera.world.pos.x);
    // The start position has z 0, so the offset kept by the module equals the camera's z.
    EXPECT_FLOAT_EQ(c.z, Stereo3dLastEye()[2]);
    // These draw lists hold cameras of their own, which must follow the eye or they would draw
    // from the unmoved position.
    for (int list : {0, 1, 5, 6}) EXPECT_FLOAT_EQ(c.z, view->lists[list].camera.world.pos.z);
  }
}

TEST_F(EffectPresetsTest, ComicOutlineDefaultFileGoesLive) {
  Put("comic_outline", "default.txt", "enabled = 0\nfarDepth = 42\n");
  Put("comic_outline", "inked.txt", "enabled = 1\npixelScale = 2\n");
  PutBroken("comic_outline", "bad.txt");
  EXPECT_EQ(2, ComicOutline_Init());
  // The file named "default" is in force straight after the init, with no preset selected by hand.
  EXPECT_EQ(0, ComicOutlineGetActive()->enabled);
  EXPECT_EQ(42.0f, ComicOutlineGetActive()->farDepth);
  EXPECT_EQ(1, Count(testenv::ReadGameLog(), "Error loading ComicOutlinePreset file: "));

  // An unknown name is refused and the active settings stay as they were.
  EXPECT_EQ(-1, ComicOutlineSetPreset("unknown"));
  EXPECT_EQ(42.0f, ComicOutlineGetActive()->farDepth);
  ASSERT_EQ(0, ComicOutlineSetPreset("inked"));
  EXPECT_EQ(1, ComicOutlineGetActive()->enabled);
  EXPECT_EQ(2.0f, ComicOutlineGetActive()->pixelScale);
  EXPECT_STREQ("inked", ComicOutlineGetActive()->name);
  ComicOutlineStoreCurrent("copy");
  ASSERT_NE(nullptr, ComicOutlineFindPreset("copy"));
  // The stored copy carries its new name, not "inked" from the settings it was taken from.
  EXPECT_STREQ("copy", ComicOutlineFindPreset("copy")->name);
}

// The typed-record registries meet bad files: each gives a preset or a logged skip.
TEST_F(EffectPresetsTest, MalformedPresetFilesGiveAPresetOrALoggedSkip) {
  const std::string good =
      "# RTDT Data Type WaterParams\nnormalMapAmp = 0.75\ntex0Scale[0] = 4\n"
      "tex1ScrollSpeed[1] = 1.5\nreflectionScale = 0.5\n";
  struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"unknown member", "normalMapAmp = 0.75\nnoSuchMember = 3\n"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"index out of range", "tex0Scale[7] = 4\n"},
      {"no value", "normalMapAmp =\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    Put("water", "x.txt", c.text);
    // Emptied after the file is written and before the reload, so a message found below belongs to
    // this load.
    testenv::TruncateGameLog();
    WaterReinit();
    const bool logged =
        testenv::ReadGameLog().find("Error loading water file: ") != std::string::npos;
    // Two bools that must differ: either the preset exists and nothing was logged, or it is absent
    // and the skip was logged. A silent loss and a preset from a file reported as bad both fail.
    EXPECT_NE(WaterFind("x") != nullptr, logged) << c.what;
    // A bad neighbour must not disturb the built-in default.
    EXPECT_FLOAT_EQ(0.080508f, WaterGetDefault()->distortionAmp) << c.what;
  }

  testenv::Mutator mutate(58);
  for (int i = 0; i < 200; i++) {
    Put("water", "x.txt", mutate(good));
    testenv::TruncateGameLog();
    WaterReinit();
    const bool logged =
        testenv::ReadGameLog().find("Error loading water file: ") != std::string::npos;
    // ASSERT stops at the first bad round; the seed is fixed, so the printed i leads back to the
    // same damaged text.
    ASSERT_NE(WaterFind("x") != nullptr, logged) << i;
    if (WaterFind("x")) {
      // Damage can turn the index in "tex0Scale[0]" into a 2, and even then the forced value 1 has
      // to hold.
      ASSERT_EQ(1.0f, WaterFind("x")->tex0Scale[2]) << i;
    }
  }
}

}  // namespace
