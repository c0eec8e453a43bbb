// Tests on a real GL window (Mesa's software renderer on the run's X server).
#include <gtest/gtest.h>
#include <SDL/SDL.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>

#include "render/present.h"
#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"

namespace {

std::map<std::string, std::string> gInfo;

// Opens the one small window of this process (kept open for the other GL tests).
void OpenWindow() {
  static int opened = -1;
  if (opened >= 0) {
    ASSERT_EQ(opened, 0);
    return;
  }
  opened = 1;
  if (!getenv("DISPLAY")) {
    std::ifstream in(ZQ_XVFB_DIR "/display");
    std::string display;
    std::getline(in, display);
    ASSERT_FALSE(display.empty()) << "no X display: run under ctest (the Xvfb fixture)";
    setenv("DISPLAY", display.c_str(), 1);
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);  // the dummy driver has no GL
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
  VidServices saved = *VidGetServices();
  VidGetServices()->systemInfoSet = [](const char* key, const char* text) {
    gInfo[key] = text;
    return 0;
  };
  VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);
  WndInit();
  ASSERT_EQ(VidInit(), 0);
  *VidGetServices() = saved;
  opened = 0;
}

TEST(GLWindow, OpensTheConfiguredSizeAndNamesTheDriver) {
  OpenWindow();
  EXPECT_TRUE(WndGetRecord()->open);
  EXPECT_EQ(WndGetRecord()->width, 64);
  EXPECT_EQ(WndGetRecord()->height, 48);
  EXPECT_FALSE(gInfo["SysInfoVideoCard"].empty());
  EXPECT_NE(gInfo["SysInfoVideoDriver"].find('.'), std::string::npos);
}

TEST(GLWindow, CacheDrivesTheContextAndThePictureReadsBack) {
  OpenWindow();
  ASSERT_EQ(RStateInit(), 0);
  EXPECT_GT(RStateGet()->bindingPoints, 8);
  ASSERT_EQ(RStateResetFramebuffer(), 0);
  RStateSetBlend(2);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
  GLint dst = 0;
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  EXPECT_EQ(dst, GL_ONE);
  RStateSetBlend(0);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_LT(pixel[0], 8);
  EXPECT_GT(pixel[1], 247);
  VidShowInitStep("WndInit");  // draws and presents the boot screen
  RenderPresent();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
