#include "tests/support/gl_window.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "render/video.h"
#include "render/window.h"

namespace testenv {

static std::map<std::string, std::string> gInfo;

const std::map<std::string, std::string>& GLWindowInfo() { return gInfo; }

void OpenGLWindow() {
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

}  // namespace testenv
