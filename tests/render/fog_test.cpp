/*
 * Checks fog presets read from small "key = value" text files: the name a file registers under,
 * what stands in for absent or unreadable values, switching and blending to a preset, and saving
 * and reloading a folder. A test writes its files, loads them with VidFogLoadFile, and reads the
 * outcome from the live fog (VidGetFog) or from a copy of one preset (VidFogGetPreset). Presets,
 * live fog, gVidFlags and FrameClock.gameMs outlive a single test, so SetUp starts with the two
 * resets and zero flags, and the blend test puts gameMs back to 0 itself.
 */
#include <gtest/gtest.h>
#include <dirent.h>

#include "core/frameclock.h"
#include "render/fog.h"
#include "render/video.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

struct FogTest : ::testing::Test {
  GLRecorder gl;
  testenv::TempDir dir;
  void SetUp() override {
    VidFogClear();
    VidReset(0);  // start values: near 10000, far 10001, white, clamp 1
    gVidFlags = 0;
  }
};

TEST_F(FogTest, PresetNameStopsAtTheFirstDotAndMissingKeysKeepCurrentValues) {
  testenv::WriteFile(dir / "a.b.txt", "far = 500\n");
  ASSERT_EQ(VidFogLoadFile((dir / "a.b.txt").c_str()), 0);
  ASSERT_EQ(VidFogSetPreset("a"), 0);
  EXPECT_NE(gVidFlags & VID_FLAG_FOG_PENDING, 0u);
  VidFog* fog = VidGetFog();
  EXPECT_EQ(fog->farDist, 500.0f);
  EXPECT_EQ(fog->nearDist, 10000.0f);
  float color[4], vals[2];
  VidFogUploadValues(fog, color, vals);
  // Near is still 10000 while far is now 500, and the first uploaded value has to be the 500.
  EXPECT_EQ(vals[0], 500.0f);
  EXPECT_EQ(vals[1], 1.0f);
  EXPECT_EQ(color[3], 1.0f);
  VidFogSetPreset("absent");  // nothing changes
  EXPECT_EQ(fog->farDist, 500.0f);
}

TEST_F(FogTest, LaterFileOfTheSameNameReplacesAndBadFilesAreLogged) {
  testenv::WriteFile(dir / "p.one.txt", "near = 1\nfar = 2\n");
  testenv::WriteFile(dir / "p.two.txt", "near = 3\n");
  VidFogLoadFile((dir / "p.one.txt").c_str());
  VidFogLoadFile((dir / "p.two.txt").c_str());
  VidFog out;
  // Both files register as "p". The later one replaces the preset as a whole, not key by key, so
  // the far of 2 from the first file is gone.
  VidFogGetPreset("p", &out);
  EXPECT_EQ(out.nearDist, 3.0f);
  EXPECT_EQ(out.farDist, 10001.0f);  // the second file has no far: the current value
  testenv::TruncateGameLog();
  EXPECT_LT(VidFogLoadFile((dir / "missing.txt").c_str()), 0);
  EXPECT_NE(testenv::ReadGameLog().find("Error loading fog file: "), std::string::npos);
  EXPECT_EQ(VidFogLoadFile((dir / ".hidden").c_str()), 0);  // no name: skipped
}

TEST_F(FogTest, BlendMovesOverGameTimeAndZeroDurationAppliesAtOnce) {
  testenv::WriteFile(dir / "b.txt", "near = 0\nfar = 1000\nred = 0\n");
  VidFogLoadFile((dir / "b.txt").c_str());
  VidFogBlend("b", 100);
  FrameClock.gameMs = 50;
  VidFogBlendStep();
  // Half of the 100 ms has passed: near is midway from 10000 to 0, red midway from 1 to 0.
  EXPECT_NEAR(VidGetFog()->nearDist, 5000.0f, 0.5f);
  EXPECT_NEAR(VidGetFog()->color[0], 0.5f, 1e-5f);
  // The steps add up, 50 + 80 = 130, which is past the 100 asked for, so the fog stands exactly on
  // the preset. Read as a running clock, 80 would still be short of the end.
  FrameClock.gameMs = 80;
  VidFogBlendStep();
  EXPECT_EQ(VidGetFog()->farDist, 1000.0f);
  // Back to the start values, or the far of 1000 left by the first blend would hide a second one
  // that did nothing.
  VidReset(0);
  VidFogBlend("b", 0);
  EXPECT_EQ(VidGetFog()->farDist, 1000.0f);
  gVidFlags = 0;
  VidFogBlendStep();  // finished: nothing more
  EXPECT_EQ(gVidFlags & VID_FLAG_FOG_PENDING, 0u);
  FrameClock.gameMs = 0;
}

TEST_F(FogTest, MalformedPresetFilesNeverCrashAndKeepTheirGoodValues) {
  // The explicit length of 16 keeps the zero bytes in the last text: 7 characters, 2 zeros, 6
  // characters and the literal's own terminator. 1e40 is beyond the range of a float.
  const std::string cases[] = {"",
                               "far\n",
                               "far = \n",
                               "far = abc\nnear = 5\n",
                               "= 3\n",
                               "near = 1e40\n",
                               std::string("far = 9\0\0near=1", 16)};
  int i = 0;
  for (const std::string& text : cases) {
    std::string path = dir / ("m" + std::to_string(i++) + ".txt");
    testenv::WriteFile(path, text);
    // An empty file is a failed load (logged); the others load what they can.
    EXPECT_EQ(VidFogLoadFile(path.c_str()), text.empty() ? -1 : 0) << text;
  }
  VidFog out;
  // Files are numbered from 0, so m3 is the fourth text: its far is no number and keeps the
  // current value, while the near after it is still read.
  VidFogGetPreset("m3", &out);
  EXPECT_EQ(out.nearDist, 5.0f);
  EXPECT_EQ(out.farDist, 10001.0f);
  testenv::Mutator mutate(20);
  std::string good = "near = 800\nfar = 6000\nred = 0.5\nclamp = 0\n";
  for (int run = 0; run < 200; ++run) {
    testenv::WriteFile(dir / "x.txt", mutate(good));
    // Neither result nor values are checked for the altered texts; loading and reading them just
    // has to return.
    VidFogLoadFile((dir / "x.txt").c_str());
    VidFogGetPreset("x", &out);
  }
}

TEST_F(FogTest, DataSetPresetsLoad) {
  std::string folder = testenv::SourceDataDir() + "/prod/conf/fog";
  DIR* d = opendir(folder.c_str());
  ASSERT_NE(d, nullptr);
  int loaded = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    EXPECT_EQ(VidFogLoadFile((folder + "/" + e->d_name).c_str()), 0) << e->d_name;
    ++loaded;
  }
  closedir(d);
  EXPECT_GE(loaded, 2);
  VidFog haze;
  VidFogGetPreset("haze", &haze);
  EXPECT_LT(haze.nearDist, haze.farDist);
}

TEST_F(FogTest, SavedPresetReloadsFromTheCategoryFolder) {
  testenv::DataRoots roots;  // the category "FOG" in a temporary install folder
  const std::string folder = roots.data("prod/conf/fog");
  testenv::WriteFile(folder + "/old.txt", "near = 7\n");
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  EXPECT_EQ(VidFogSetPresetValues(nullptr, 0, 0, 0, color), -1);
  ASSERT_EQ(VidFogSetPresetValues("dusk", 0.1f, 20.0f, 900.0f, color), 0);
  ASSERT_EQ(VidFogSave("dusk"), 0);
  EXPECT_EQ(VidFogSave("absent"), -1);
  ASSERT_EQ(VidFogReload(), 0);  // forgets what was set, reads the folder again
  VidFog out;
  VidFogGetPreset("dusk", &out);
  EXPECT_EQ(out.farDist, 900.0f);
  EXPECT_EQ(out.color[1], 0.5f);
  EXPECT_EQ(out.clamp, 1.0f);
  // This preset was on disk but not loaded before the reload, so finding it shows that the folder
  // is read, not just the saved file.
  VidFogGetPreset("old", &out);
  EXPECT_EQ(out.nearDist, 7.0f);
  // A folder that cannot be written: logged with the path.
  testenv::RemoveTree(folder);
  testenv::TruncateGameLog();
  // The preset is still known in memory, so this failure comes from the write, unlike that of the
  // unknown name above.
  EXPECT_LT(VidFogSave("dusk"), 0);
  EXPECT_NE(testenv::ReadGameLog().find("Error saving fog file '"), std::string::npos);
}

}  // namespace
