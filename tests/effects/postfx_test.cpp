/*
 * Exercises the post-effect presets: text or files become presets, one of them is chosen, and the
 * live values move to it as time is fed in. A test enters presets through text, a file or a filled
 * struct, picks a target with PostFxSetPreset or PostFxBlendParam, then passes milliseconds to
 * PostFxUpdate and reads the live record. The presets and the live record belong to the module,
 * not to a test, so the fixture clears and resets them around every test.
 */
#include "effects/postfx.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/fileaccess_roots.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

// Positions in PostFxPreset::values, which have to match the module's own parameter order; a
// shifted index would check another parameter without any error.
enum { BRIGHTNESS = 0, RED = 2, GREEN = 3, BLUE = 4, LEVELS_IN_WHITE = 17, PAINT_BLEND = 41 };
enum { PAINT_GRIDSIZE = 42, CANVAS_SCALE = 45, SSR_STEPS = 48 };

std::string Preset(const std::string& body) { return "<postfx>\n" + body + "</postfx>\n"; }

class PostFxTest : public ::testing::Test {
 protected:
  // The folder comes first because tests write and save preset files in it. The clear drops
  // whatever presets the init left, and the log is emptied last so log checks see only the test's
  // own messages.
  void SetUp() override {
    mkdir(roots.data("postfx").c_str(), 0755);
    ASSERT_EQ(0, PostFxInit());
    PostFxClear();
    testenv::TruncateGameLog();
  }
  // Clearing the presets is not enough: live values and ramps would carry over into the next test,
  // so they are reset as well.
  void TearDown() override {
    PostFxClear();
    PostFxReset();
  }
  std::string File(const std::string& name) { return roots.data("postfx/" + name); }
  static float Live(int i) { return PostFxGetLive()->values[i]; }
  // The record is zeroed so that a failed lookup still returns defined values. EXPECT is used
  // because ASSERT cannot return from a function that has a result.
  static PostFxPreset Find(const char* name) {
    PostFxPreset p;
    memset(&p, 0, sizeof p);
    EXPECT_EQ(0, PostFxFindPreset(name, &p)) << name;
    return p;
  }
  testenv::DataRoots roots;
};

TEST_F(PostFxTest, ReadsPresetsFromDefaultsWithTheLevelsRule) {
  const std::string text = "<body>" +
                           Preset(
                               "<name>warm</name><brightness>1.5</brightness><rgb>0.1 0.2 0.3</rgb>"
                               "<SSRNumberofSteps>12</SSRNumberofSteps>") +
                           Preset(
                               "<brightness>0.5</brightness><levelsInBlack>0</levelsInBlack>"
                               "<levelsInWhite>0</levelsInWhite>") +
                           "</body>";
  EXPECT_EQ(2, PostFxParseText(text.c_str()));
  const PostFxPreset warm = Find("warm");
  EXPECT_EQ(1.5f, warm.values[BRIGHTNESS]);
  EXPECT_FLOAT_EQ(0.2f, warm.values[GREEN]);
  EXPECT_EQ(12.0f, warm.values[SSR_STEPS]);
  EXPECT_EQ(1.0f, warm.values[1]);  // contrast: the default
  // An element without a name is entered as "default".
  const PostFxPreset unnamed = Find("default");
  EXPECT_EQ(0.5f, unnamed.values[BRIGHTNESS]);
  // The text sets both levels to 0, yet the white level reads 1, so the range between them is not
  // empty.
  EXPECT_EQ(1.0f, unnamed.values[LEVELS_IN_WHITE]);
  EXPECT_STREQ("bloom_thresholdramp", PostFxParamName(7));
  EXPECT_EQ(nullptr, PostFxParamName(51));
}

TEST_F(PostFxTest, MalformedTextGivesAPresetOrNothing) {
  const std::string longName(300, 'n');
  // An element that lacks its own closing tag gives no preset, while damage inside a closed
  // element still gives one.
  struct {
    const char* what;
    std::string text;
    int presets;
  } cases[] = {
      {"no postfx element", "<body><name>x</name></body>", 0},
      {"never closed", "<postfx><name>open</name><brightness>2</brightness>", 0},
      {"only line breaks", "<postfx>\r\n\n</postfx>" + Preset("<name>after</name>"), 1},
      {"rgb with one number", Preset("<name>one</name><rgb>0.5</rgb>"), 1},
      {"300-character name", Preset("<name>" + longName + "</name>"), 1},
      {"empty", "", 0},
      {"tag never closed", Preset("<name>t</name><brightness>3"), 1},
  };
  for (const auto& c : cases) {
    PostFxClear();
    EXPECT_EQ(c.presets, PostFxParseText(c.text.c_str())) << c.what;
  }
  PostFxClear();
  PostFxParseText(Preset("<name>one</name><rgb>0.5</rgb>").c_str());
  EXPECT_EQ(0.5f, Find("one").values[RED]);
  // The single number fills red; the channels without a number read 0.
  EXPECT_EQ(0.0f, Find("one").values[GREEN]);
  PostFxParseText(Preset("<name>" + longName + "</name>").c_str());
  PostFxPreset cut;
  // The name is cut to 63 characters, and the cut form is what finds it.
  EXPECT_EQ(0, PostFxFindPreset(std::string(63, 'n').c_str(), &cut));
  EXPECT_EQ(63u, strlen(cut.name));

  // Seeded damage to a whole file: a preset or a logged skip, never a crash.
  const std::string good = "<body>" + Preset("<name>a</name><rgb>1 2 3</rgb>") +
                           Preset("<name>b</name><FocusFar>9</FocusFar>") + "</body>";
  testenv::Mutator mutate(56);
  // Emptied here so that the count below covers just the files of this loop.
  testenv::TruncateGameLog();
  int failed = 0;
  for (int i = 0; i < 300; i++) {
    testenv::WriteFile(File("m.xml"), mutate(good));
    if (PostFxLoadFile(File("m.xml").c_str()) < 0) failed++;
  }
  size_t logged = 0;
  const std::string log = testenv::ReadGameLog();
  for (size_t at = log.find("Error loading PostFX"); at != std::string::npos;
       at = log.find("Error loading PostFX", at + 1))
    logged++;
  // Equality catches both a failure that logs nothing and an error logged for a file that loaded.
  EXPECT_EQ((size_t)failed, logged);
}

TEST_F(PostFxTest, FilesLoadSaveAndReportUnreadable) {
  testenv::WriteFile(File("looks.xml"),
                     "<body>" + Preset("<name>calm</name><FocusFar>123.5</FocusFar>") + "</body>");
  EXPECT_EQ(1, PostFxLoadAll());
  EXPECT_EQ(123.5f, Find("calm").values[24]);
  EXPECT_LT(PostFxLoadFile(File("missing.xml").c_str()), 0);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(
                                   "Error loading PostFX file: " + File("missing.xml") + "\n"));

  PostFxPreset odd;
  PostFxGetDefaults("odd", &odd);
  // Every parameter gets a value of its own, so a swapped pair shows. Steps of 1/8 are exact in a
  // float, which allows the exact comparison after the save: index 0 is -2, index 17 is 0.125.
  for (int i = 0; i < POSTFX_PARAM_COUNT; i++) odd.values[i] = 0.125f * i - 2.0f;
  ASSERT_EQ(0, PostFxAddPreset(&odd));
  ASSERT_EQ(0, PostFxSavePreset("odd"));
  EXPECT_EQ(0u, testenv::ReadFile(File("odd.xml")).find("<?xml version=\"1.0\""));
  // Without this the lookup could find the preset entered above instead of the one read from the
  // file.
  PostFxClear();
  ASSERT_EQ(0, PostFxLoadFile(File("odd.xml").c_str()));
  const PostFxPreset back = Find("odd");
  for (int i = 0; i < POSTFX_PARAM_COUNT; i++) EXPECT_EQ(odd.values[i], back.values[i]) << i;
}

TEST_F(PostFxTest, PresetBlendsFlashAndRestore) {
  PostFxParseText(("<body>" + Preset("<name>base</name><brightness>2</brightness>") +
                   Preset("<name>hit_flash</name><brightness>4</brightness>") + "</body>")
                      .c_str());
  ASSERT_EQ(0, PostFxSetPreset("base", 1000));
  PostFxUpdate(250);
  // Linear from the default 1 to 2: 1 + 1 x 250 / 1000 = 1.25.
  EXPECT_FLOAT_EQ(1.25f, Live(BRIGHTNESS));
  PostFxUpdate(750);
  EXPECT_FLOAT_EQ(2.0f, Live(BRIGHTNESS));

  ASSERT_EQ(0, PostFxSetPreset("hit_flash", 0));
  EXPECT_STREQ("base", PostFxGetLive()->name);  // a flash keeps the remembered base
  PostFxUpdate(16);
  EXPECT_EQ(4.0f, Live(BRIGHTNESS));
  // The argument points into the live record itself, so the name must still be intact when the
  // lookup uses it.
  ASSERT_EQ(0, PostFxSetPreset(PostFxGetLive()->name, 100));  // what "RESTORE" selects
  EXPECT_STREQ("base", PostFxGetLive()->name);                // and the base stays remembered
  PostFxUpdate(100);
  EXPECT_EQ(2.0f, Live(BRIGHTNESS));

  // The target is a copy: removing or replacing the preset mid-blend changes nothing.
  ASSERT_EQ(0, PostFxSetPreset("hit_flash", 100));
  PostFxRemovePreset("hit_flash");
  PostFxLoadAll();
  PostFxUpdate(100);
  EXPECT_EQ(4.0f, Live(BRIGHTNESS));

  EXPECT_EQ(-1, PostFxSetPreset("unknown", 10));
  EXPECT_EQ(-1, PostFxSetPreset(nullptr, 10));
}

// Grid size and canvas scale cross-fade only when both ends have paint. Coming from no paint they
// take the target's values at once, and going to no paint they keep the old ones, while
// paint_blend itself ramps in all three cases.
TEST_F(PostFxTest, CanvasValuesJumpFromAPresetWithoutPaint) {
  PostFxPreset paint;
  PostFxGetDefaults("paint", &paint);
  paint.values[PAINT_BLEND] = 1.0f;
  paint.values[PAINT_GRIDSIZE] = 9.0f;
  paint.values[CANVAS_SCALE] = 2.0f;
  PostFxAddPreset(&paint);
  PostFxPreset other = paint;
  strcpy(other.name, "other");
  other.values[PAINT_GRIDSIZE] = 5.0f;
  PostFxAddPreset(&other);

  ASSERT_EQ(0, PostFxSetPreset("paint", 1000));  // from the defaults, paint_blend 0
  PostFxUpdate(100);
  EXPECT_EQ(9.0f, Live(PAINT_GRIDSIZE));
  EXPECT_EQ(2.0f, Live(CANVAS_SCALE));
  EXPECT_FLOAT_EQ(0.1f, Live(PAINT_BLEND));
  PostFxUpdate(900);
  ASSERT_EQ(0, PostFxSetPreset("other", 1000));  // both paint: a cross-fade
  PostFxUpdate(500);
  // Half way from 9 to 5.
  EXPECT_FLOAT_EQ(7.0f, Live(PAINT_GRIDSIZE));
  // Finishes the blend, so the next one starts from a grid size of 5.
  PostFxUpdate(500);
  PostFxPreset plain = paint;
  strcpy(plain.name, "plain");
  plain.values[PAINT_BLEND] = 0.0f;
  plain.values[PAINT_GRIDSIZE] = 1.0f;
  PostFxAddPreset(&plain);
  ASSERT_EQ(0, PostFxSetPreset("plain", 1000));  // toward no paint: the canvas values stay
  PostFxUpdate(500);
  EXPECT_EQ(5.0f, Live(PAINT_GRIDSIZE));
  EXPECT_FLOAT_EQ(0.5f, Live(PAINT_BLEND));
}

TEST_F(PostFxTest, SingleValueRampsApplyAtOnceAndReturnOnlyFromARamp) {
  EXPECT_EQ(-2, PostFxBlendParam("no_such_value", 100, 1, 0));
  EXPECT_EQ(-1, PostFxBlendParam(nullptr, 100, 1, 0));
  // Time 0: the value at once.
  ASSERT_EQ(0, PostFxBlendParam("brightness", 0, 0.5f, 0));
  EXPECT_EQ(0.5f, Live(BRIGHTNESS));
  // After a reset there is no ramp to return from: the value stays (never a black screen).
  PostFxReset();
  // With the last argument 1 the given value 0 is not the target; the value returns to where the
  // last ramp began.
  ASSERT_EQ(0, PostFxBlendParam("brightness", 100, 0, 1));
  PostFxUpdate(100);
  EXPECT_EQ(1.0f, Live(BRIGHTNESS));

  ASSERT_EQ(0, PostFxBlendParam("brightness", 200, 3.0f, 0));
  PostFxUpdate(100);
  // Half of 200 ms from 1 to 3.
  EXPECT_FLOAT_EQ(2.0f, Live(BRIGHTNESS));
  PostFxUpdate(100);
  ASSERT_EQ(0, PostFxBlendParam("brightness", 100, 0, 1));  // back to where it started
  PostFxUpdate(100);
  EXPECT_FLOAT_EQ(1.0f, Live(BRIGHTNESS));
}

}  // namespace
