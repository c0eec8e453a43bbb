// GL debug messages, texture overrides and screenshots, against the recording GL table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "render/gldebug.h"
#include "render/rstate.h"
#include "render/video.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/testenv.h"
#include "tests/support/vid_mode_scope.h"

namespace {

struct GLDebugTest : ::testing::Test {
  VidModeScope keepMode;  // the display size of the run comes back after the test
  GLRecorder gl;
  testenv::DataRoots roots;
  void SetUp() override {
    // A display of 4 by 2 pixels keeps the pictures small enough to check by size.
    VidSetMode(0, 4, 2, 2.0f, -1, -1);
    RStateInit();
    RenderClearTexOverrides();
    // Unit 0 is selected before the recorder is cleared, so the cache already stands there and a
    // test can expect no call at all for selecting it again. Clearing last also keeps the setup's
    // own calls out of the counts.
    RStateActiveTexture(GL_TEXTURE0);
    gl.Clear();
    testenv::TruncateGameLog();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

TEST_F(GLDebugTest, DebugMessagesAreLoggedByTypeAndSeverity) {
  // The notification severity and the marker type have no word of their own and both come out as
  // OTHER.
  const struct {
    GLenum type, severity;
    const char* line;
  } kCases[] = {
      {GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "GL ERROR - severity HIGH: m\n"},
      {GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_SEVERITY_MEDIUM,
       "GL DEPRECATED - severity MEDIUM: m\n"},
      {GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR, GL_DEBUG_SEVERITY_LOW, "GL UNDEFINED - severity LOW: m\n"},
      {GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_SEVERITY_NOTIFICATION,
       "GL PORTABILITY - severity OTHER: m\n"},
      {GL_DEBUG_TYPE_PERFORMANCE, GL_DEBUG_SEVERITY_LOW, "GL PERFORMANCE - severity LOW: m\n"},
      {GL_DEBUG_TYPE_MARKER, GL_DEBUG_SEVERITY_LOW, "GL OTHER - severity LOW: m\n"},
  };
  for (const auto& c : kCases) {
    testenv::TruncateGameLog();
    RenderGLDebugCallback(GL_DEBUG_SOURCE_API, c.type, 1, c.severity, 1, "m", nullptr);
    EXPECT_NE(testenv::ReadGameLog().find(c.line), std::string::npos) << c.line;
  }
  RenderEnableGLDebugOutput(0x100);  // low byte 0: nothing
  EXPECT_TRUE(gl.calls.empty());
  RenderEnableGLDebugOutput(1);
  EXPECT_EQ(gl.Count("DebugMessageCallback()"), 1);
  EXPECT_EQ(gl.Count("DebugMessageControl(" + std::to_string(GL_DEBUG_TYPE_OTHER) + ",0)"), 1);
}

TEST_F(GLDebugTest, OverridesApplyInTableOrderAndEndOnUnitZero) {
  RenderApplyTextureOverrides(nullptr);  // all off: only unit 0 selected (already)
  EXPECT_TRUE(gl.calls.empty());
  RenderTexOverrides* o = RenderGetTexOverrides();
  o->noVertexColors = 1;
  o->anisotropy = 1;
  o->anisotropyLevel = 4;
  // Bits 0 and 1 switch on attribute arrays 0 and 1. Array 1 has to be on here, since the test
  // expects noVertexColors to turn it off and put constant white in its place.
  RStateEnableAttribArrays(0x3);
  gl.Clear();
  RenderApplyTextureOverrides(nullptr);
  EXPECT_EQ(gl.Count("DisableVertexAttribArray(1)"), 1);
  EXPECT_EQ(gl.Count("VertexAttrib4fv(1,1,1,1,1)"), 1);
  EXPECT_EQ(gl.Count("TexParameterf(3553,34046,4)"), 7);
  EXPECT_EQ(gl.calls.back(), "ActiveTexture(" + std::to_string(GL_TEXTURE0) + ")");
}

TEST_F(GLDebugTest, TgaScreenshotsAreNumberedAndFailuresLeaveNoFile) {
  const std::string prefix = roots.user("shot_");
  // The folder has to be there first: saving into an absent one fails, as the second half of the
  // test shows.
  mkdir(roots.user("").c_str(), 0755);
  int handle = 0;
  RenderSetScreenshotPrefix(&handle, prefix.c_str());
  ASSERT_EQ(RenderSaveScreenshotTGA(), 0);
  // The counter is the program's (never reset): the picture has the number it had.
  int first = -1;
  char name[32];
  // The number is found by looking for the file from 00000.tga up; the loop stops at the first
  // hit, and first stays -1 if there is none.
  for (int n = 0; n < 1000 && first < 0; n++) {
    snprintf(name, sizeof name, "%05d.tga", n);
    if (Exists(prefix + name)) first = n;
  }
  ASSERT_GE(first, 0) << "no picture " << prefix << "NNNNN.tga";
  // A TGA header of 18 bytes and 3 bytes for each of the 4 * 2 pixels: 42 in all.
  EXPECT_EQ(testenv::ReadFile(prefix + name).size(), 18u + 4 * 2 * 3);
  EXPECT_EQ(gl.Count("ReadPixels()"), 1);
  // A folder that does not exist: logged, nothing left behind; the next number.
  const std::string bad = roots.user("absent/shot_");
  RenderSetScreenshotPrefix(&handle, bad.c_str());
  EXPECT_LT(RenderSaveScreenshotTGA(), 0);
  // If the first picture was 00000.tga, the log must name 00001.tga in the absent folder.
  snprintf(name, sizeof name, "%05d.tga", first + 1);
  EXPECT_NE(testenv::ReadGameLog().find("Screenshot: cannot write '" + bad + name + "'"),
            std::string::npos);
  EXPECT_FALSE(Exists(bad + name));
}

// The pictures of an earlier run stay: the numbers go on after them.
TEST_F(GLDebugTest, TgaScreenshotsKeepThePicturesOfEarlierRuns) {
  const std::string prefix = roots.user("run_");
  char name[32];
  for (int n = 0; n < 12; n++) {
    snprintf(name, sizeof name, "%05d.tga", n);
    testenv::WriteFile(prefix + name, "earlier");
  }
  int handle = 0;
  RenderSetScreenshotPrefix(&handle, prefix.c_str());
  ASSERT_EQ(RenderSaveScreenshotTGA(), 0);
  // The seven-byte text cannot be mistaken for a picture of 42 bytes, so an overwritten file shows
  // up here.
  for (int n = 0; n < 12; n++) {
    snprintf(name, sizeof name, "%05d.tga", n);
    EXPECT_EQ("earlier", testenv::ReadFile(prefix + name)) << name;
  }
  // The counter runs on from other tests and may already be past 12, so the new picture is not
  // looked for under a fixed number. All numbers below 1000 are counted instead: 12 earlier files
  // and 1 new one.
  int pictures = 0;
  for (int n = 0; n < 1000; n++) {
    snprintf(name, sizeof name, "%05d.tga", n);
    pictures += Exists(prefix + name) ? 1 : 0;
  }
  EXPECT_EQ(13, pictures);
}

// Holds the path for the test to read, as the writer below captures nothing.
std::string gWritten;
TEST_F(GLDebugTest, PpmScreenshotTakesTheFirstFreeNumber) {
  const std::string folder = roots.install() + "/zquser";
  mkdir(folder.c_str(), 0755);
  testenv::WriteFile(folder + "/screenshot.ppm", "x");
  testenv::WriteFile(folder + "/screenshot1.ppm", "x");
  // The services are shared by the whole program and put back on the last line. Keep to EXPECT in
  // between: a failing ASSERT would return early and leave the fake writer in place for later
  // tests.
  RenderScreenshotServices saved = *RenderGetScreenshotServices();
  // This writer creates no file, so number 2 stays free and the failing call further down gets the
  // same path. A wrong picture size comes back as -1 and fails the check on the result.
  RenderGetScreenshotServices()->savePPM = [](const char* path, const uint8_t*, int w, int h) {
    gWritten = path;
    return w == 4 && h == 2 ? 0 : -1;
  };
  gRenderScreenshotRequest = 1;
  EXPECT_EQ(RenderSaveScreenshotPPM(), 0);
  EXPECT_EQ(gWritten, folder + "/screenshot2.ppm");
  EXPECT_EQ(gRenderScreenshotRequest, 0);
  // A writer that fails: logged, its partial file removed.
  RenderGetScreenshotServices()->savePPM = [](const char* path, const uint8_t*, int, int) {
    // Leaves a file behind before failing, so that there is something to remove; the -3 has to
    // reach the caller unchanged.
    testenv::WriteFile(path, "partial");
    return -3;
  };
  EXPECT_EQ(RenderSaveScreenshotPPM(), -3);
  EXPECT_FALSE(Exists(folder + "/screenshot2.ppm"));
  EXPECT_NE(testenv::ReadGameLog().find("Screenshot: cannot write"), std::string::npos);
  *RenderGetScreenshotServices() = saved;
}

}  // namespace
