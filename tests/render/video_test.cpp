#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>

#include <SDL/SDL.h>

#include "objects/respack.h"
#include "render/camera.h"
#include "render/present.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/video.h"
#include "tests/support/fake_clock.h"
#include "tests/support/gl_recorder.h"
#include "tests/support/testenv.h"
#include "tests/support/vid_mode_scope.h"

namespace {

std::map<std::string, std::string> gInfo;

struct VideoTest : ::testing::Test {
  GLRecorder gl;
  VidServices saved = *VidGetServices();
  void SetUp() override {
    gInfo.clear();
    VidGetServices()->systemInfoSet = [](const char* key, const char* text) {
      gInfo[key] = text;
      return 0;
    };
    gl.strings[GL_VENDOR] = "Mesa";
    gl.strings[GL_RENDERER] = "llvmpipe (LLVM 15.0.6, 256 bits)";
    gl.strings[GL_VERSION] = "4.5 (Compatibility Profile) Mesa 22.3.6";
    gl.strings[GL_EXTENSIONS] = "GL_ARB_multitexture GL_EXT_texture_array GL_ARB_texture";
    testenv::TruncateGameLog();
  }
  void TearDown() override { *VidGetServices() = saved; }
};

TEST_F(VideoTest, StartHandsTheDriverStringsToSystemInfo) {
  EXPECT_EQ(VidStart(), 0);
  EXPECT_EQ(gInfo["SysInfoVideoCard"], "llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(gInfo["SysInfoVideoDriver"], "4.5 (Compatibility Profile) Mesa 22.3.6");
  EXPECT_EQ(gl.Count("FrontFace(2305)"), 1);
}

TEST_F(VideoTest, SmallTextureLimitIsALockupButStartGoesOn) {
  gl.integers[GL_MAX_TEXTURE_SIZE] = 1024;
  EXPECT_EQ(VidStart(), 0);
  EXPECT_NE(testenv::ReadGameLog().find("1173"), std::string::npos);
  // The largest texture side is the GL's, whatever it is.
  EXPECT_EQ(VidMaxTextureSize(), 1024);
  gl.integers[GL_MAX_TEXTURE_SIZE] = 8192;
  EXPECT_EQ(VidStart(), 0);
  EXPECT_EQ(VidMaxTextureSize(), 8192);
}

TEST_F(VideoTest, ExtensionsMatchWholeWordsOnly) {
  VidStart();
  EXPECT_EQ(VidHasGLExtension("GL_ARB_multitexture"), 1);
  EXPECT_EQ(VidHasGLExtension("GL_ARB_texture"), 1);
  EXPECT_EQ(VidHasGLExtension("GL_EXT_texture"), 0);
  EXPECT_EQ(VidHasGLExtension("multitexture"), 0);
  EXPECT_EQ(VidHasGLExtension(""), 0);
  EXPECT_EQ(VidHasGLExtension("GL_ARB_multitexture GL_EXT_texture_array"), 0);
}

// "cam2d" is fitted to the screen by the video start, before the window opens (and whether or
// not it opens); the camera start leaves it as it is.
TEST(VideoScreen, VideoStartFitsTheScreenCameraAndTheCameraStartLeavesIt) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "a window is open: VidInit would replace it";
  ResCam* cam = ResCompiledCam("cam2d");
  ASSERT_NE(nullptr, cam);
  const ResCam saved = *cam;
  VidModeScope scope;
  VidSetMode(0, 800, 600, 4.0f / 3.0f, -1, -1);
  testenv::TruncateGameLog();
  EXPECT_LT(VidInit(), 0);  // no SDL video here: no window
  EXPECT_EQ(400.0f, cam->position.x);
  EXPECT_EQ(300.0f, cam->position.y);
  EXPECT_EQ(100.0f, cam->position.z);
  EXPECT_EQ(800.0f, cam->width);
  VidSetMode(0, 1024, 768, 4.0f / 3.0f, -1, -1);
  ASSERT_EQ(0, CamInit());
  EXPECT_EQ(800.0f, cam->width);
  VidSetScreenSize(1024, 768);
  EXPECT_EQ(512.0f, cam->position.x);
  EXPECT_EQ(384.0f, cam->position.y);
  EXPECT_EQ(1024.0f, cam->width);
  *cam = saved;
}

TEST(VideoVendor, AtiIsAWordOfItsOwnAndNvidiaWins) {
  const struct {
    const char* vendor;
    uint32_t flags;
  } cases[] = {{"NVIDIA Corporation", VID_VENDOR_NVIDIA},
               {"ATI Technologies Inc.", VID_VENDOR_ATI},
               {"Intel Corporation", 0},
               {"Mesa", 0},
               {"nVidia ati", VID_VENDOR_NVIDIA},
               {"Advanced Micro Devices (ati)", VID_VENDOR_ATI},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(VidVendorFlagsOf(c.vendor), c.flags) << c.vendor;
}

TEST_F(VideoTest, SwapIntervalIsSetOnlyWhenItChanges) {
  gl.glxExtensions = "GLX_ARB_create_context GLX_SGI_swap_control";
  VidStart();
  gl.Clear();
  VidSetVSync(1);
  VidSetVSync(1);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"SwapInterval(1)"}));
  gl.Clear();
  VidSetVSync(2);  // no tearing control: off
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"SwapInterval(0)"}));
  gl.glxExtensions += " GLX_EXT_swap_control_tear";
  VidStart();
  gl.Clear();
  VidSetVSyncDefault(2);
  VidReset(0);
  EXPECT_EQ(gl.calls.back(), "SwapInterval(-1)");
}

TEST_F(VideoTest, GLErrorsAreLoggedAtMostAHundredAtATime) {
  gl.pendingErrors = 150;
  EXPECT_EQ(VidCheckGLErrors(nullptr), 0);
  EXPECT_EQ(gl.pendingErrors, 50);
  std::string log = testenv::ReadGameLog();
  size_t lines = 0;
  for (size_t at = 0; (at = log.find(": glError(1280)", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 100u);
  VidCheckGLErrors("after load");
  EXPECT_NE(testenv::ReadGameLog().find("after load - glError(1280): "), std::string::npos);
}

TEST_F(VideoTest, BrightnessRunsTheToolWithAnArgumentList) {
  testenv::TempDir dir;
  std::string tool = dir / "brightness", out = dir / "args";
  testenv::WriteFile(
      tool, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + "'\n[ \"$2\" != Brightness=0.00 ]\n");
  chmod(tool.c_str(), 0700);
  VidSetBrightnessTool(tool.c_str());
  EXPECT_EQ(VidSetBrightness(0.5f), 0);
  EXPECT_EQ(testenv::ReadFile(out), "-a|Brightness=0.50|");
  EXPECT_EQ(VidSetBrightness(7.0f), 0);
  EXPECT_EQ(testenv::ReadFile(out), "-a|Brightness=1.00|");
  EXPECT_EQ(VidSetBrightness(-1.0f), -1);  // the stand-in fails for 0: the status is checked
  EXPECT_NE(testenv::ReadGameLog().find("failed"), std::string::npos);
  // Children reaped by the system: the tool's status is not known, which is no success.
  void (*handler)(int) = signal(SIGCHLD, SIG_IGN);
  EXPECT_EQ(VidSetBrightness(0.5f), -1);
  signal(SIGCHLD, handler);
  VidSetBrightnessTool((dir / "absent").c_str());
  EXPECT_EQ(VidSetBrightness(0.5f), -1);
  EXPECT_NE(testenv::ReadGameLog().find("no brightness tool"), std::string::npos);
  VidSetBrightnessTool("/usr/bin/nvidia-settings");
}

TEST_F(VideoTest, BootScreenDrawsInScreenPixelsAndRestoresTheMatrices) {
  VidModeScope keep;
  VidSetMode(0, 320, 200, 1.6f, -1, -1);
  RStateInit();
  RStateSetCullMode(1);
  gl.Clear();
  VidShowInitStep("InputInit");
  auto at = [&](const std::string& call) {
    return std::find(gl.calls.begin(), gl.calls.end(), call) - gl.calls.begin();
  };
  EXPECT_EQ(gl.calls.front(), "Viewport(0,0,320,200)");
  EXPECT_LT(at("Clear(16384)"), at("Ortho(0,320,200,0,1,1000)"));
  EXPECT_LT(at("Ortho(0,320,200,0,1,1000)"), at("Translatef(0,0,-100)"));
  EXPECT_EQ(gl.Count("Disable(2884)"), 1);  // culling off while drawing, back on after
  EXPECT_EQ(gl.calls.back(), "LoadIdentity()");
  EXPECT_EQ(RStateGet()->cullMode, 1);
  EXPECT_EQ(RStateGet()->matrixMode, static_cast<GLenum>(GL_PROJECTION));
}

TEST_F(VideoTest, ASplashPictureCoversTheBootScreenWhenAPathIsSet) {
  VidModeScope keep;
  VidSetMode(0, 320, 200, 1.6f, -1, -1);
  RStateInit();
  RenderTargetServices saved = *RenderTargetGetServices();
  // This program sets no path: no splash, the text lines only.
  VidSetSplashPath(nullptr);
  EXPECT_EQ(-1, VidLoadSplash());
  EXPECT_EQ(0u, VidSplashTexture());
  static std::string loaded;
  RenderTargetGetServices()->loadImage = [](const char* name, const char* path, uint32_t* tex) {
    loaded = std::string(name) + " " + path;
    if (std::string(path) == "/missing.tga") return -3;
    *tex = 42;
    return 0;
  };
  VidSetSplashPath("/missing.tga");
  EXPECT_EQ(-1, VidLoadSplash());
  VidSetSplashPath("/boot/splash.tga");
  ASSERT_EQ(0, VidLoadSplash());
  EXPECT_EQ("boot_splash /boot/splash.tga", loaded);
  EXPECT_EQ(42u, VidSplashTexture());
  // The splash over the whole screen; the text only for the file-system step.
  // A pack mesh's draw left its buffer bound and a generic array enabled: the splash's arrays
  // are still read from client memory, by the fixed-function arrays alone.
  gGL->BindBuffer(GL_ARRAY_BUFFER, 7);
  RStateSetAttribArrays(1u);
  gl.Clear();
  VidShowInitStep("InputInit");
  EXPECT_EQ(1, gl.Count("DrawArrays(7,0,4)"));
  EXPECT_EQ(1, gl.Count("BindTexture(3553,42)"));
  auto last = [&](const std::string& call) {
    const auto it = std::find(gl.calls.rbegin(), gl.calls.rend(), call);
    return it == gl.calls.rend() ? -1 : static_cast<int>(gl.calls.rend() - it) - 1;
  };
  const int draw = last("DrawArrays(7,0,4)");
  EXPECT_LT(last("BindBuffer(34962,0)"), draw);
  EXPECT_GE(last("BindBuffer(34962,0)"), 0);
  EXPECT_LT(last("DisableVertexAttribArray(0)"), draw);
  EXPECT_GE(last("DisableVertexAttribArray(0)"), 0);
  EXPECT_EQ(0u, RStateGet()->attribArrays);
  const int withoutText = static_cast<int>(gl.calls.size());
  gl.Clear();
  VidShowInitStep("FileSystem");
  EXPECT_EQ(1, gl.Count("DrawArrays(7,0,4)"));
  EXPECT_GT(static_cast<int>(gl.calls.size()), withoutText);
  VidSetSplashPath(nullptr);
  *RenderTargetGetServices() = saved;
}

std::vector<int64_t> gSleeps;

// The limiter sleeps once, to the previous frame's time plus the minimum frame time, whatever
// the frame took before.
TEST_F(VideoTest, LimiterSleepsToTheFrameDeadline) {
  testenv::FakeClock clock;
  gSleeps.clear();
  VidGetServices()->sleepUntilUs = [](int64_t at) {
    gSleeps.push_back(at);
    testenv::FakeClock::Installed()->SetMonoUs(at + 300);  // a wake-up a little late
  };
  // A frame let go a whole frame time ago, whatever frames earlier tests let go.
  VidSetMinFrameTime(0);
  RenderPresent();
  clock.AdvanceMs(16);
  VidSetMinFrameTime(16);
  RenderPresent();
  const int64_t first = clock.MonoUs();
  gSleeps.clear();
  clock.AdvanceUs(4200);
  RenderPresent();
  EXPECT_EQ(gSleeps, (std::vector<int64_t>{first + 16000}));
  clock.AdvanceUs(5000);  // the next frame is timed from the deadline, not the late wake-up
  RenderPresent();
  EXPECT_EQ(gSleeps, (std::vector<int64_t>{first + 16000, first + 32000}));
  gSleeps.clear();
  clock.AdvanceMs(40);  // a frame longer than the minimum: no sleep
  RenderPresent();
  EXPECT_TRUE(gSleeps.empty());
  gVidFlags |= VID_FLAG_HOLD_PICTURE;
  clock.AdvanceMs(20);
  RenderPresent();
  EXPECT_EQ(gl.Count("Finish()"), 1);
  gVidFlags = 0;
  VidSetMinFrameTime(0);
  VidGetServices()->sleepUntilUs = nullptr;
}

}  // namespace
