#include "tests/support/gl_window.h"

#include <SDL/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"

namespace testenv {

bool GLWindowOpen() {
  if (WndGetRecord()->open) return true;
  if (!getenv("DISPLAY")) {
#ifdef ZQ_XVFB_DIR
    std::ifstream in(ZQ_XVFB_DIR "/display");
    std::string display;
    std::getline(in, display);
    if (display.empty()) return false;
    setenv("DISPLAY", display.c_str(), 1);
#else
    return false;
#endif
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
    fprintf(stderr, "GLWindowOpen: SDL_Init: %s (DISPLAY %s)\n", SDL_GetError(), getenv("DISPLAY"));
    return false;
  }
  VidSetMode(0, 64, 48, 4.0f / 3.0f, -1, -1);
  const int window = WndInit();
  const int video = VidInit();
  if (video < 0 || !WndGetRecord()->open) {
    fprintf(stderr, "GLWindowOpen: WndInit %d, VidInit %d: %s\n", window, video, SDL_GetError());
    return false;
  }
  RStateInit();
  return true;
}

GLTarget::GLTarget(int w, int h) : w_(w), h_(h) {
  glGenTextures(1, &color_);
  glBindTexture(GL_TEXTURE_2D, color_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  RStateForgetTexture(color_);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, w, h);
}

GLTarget::~GLTarget() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &color_);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
}

void GLTarget::Clear(float r, float g, float b, float a) {
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GLTarget::Read(int x, int y, uint8_t rgba[4]) const {
  glFinish();
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

}  // namespace testenv
