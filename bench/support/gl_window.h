// The GL window of a benchmark program, on the X server in DISPLAY (Mesa's software renderer
// under Xvfb): SDL's X11 video, the video mode of w x h, the window and the renderer's start.
// Opened once; the benchmarks that need it are skipped when it cannot be opened.
// Depends on: render (video, window, render-state cache), SDL.
#pragma once
#include <stdlib.h>

#include <SDL/SDL.h>

#include "render/rstate.h"
#include "render/video.h"
#include "render/window.h"

namespace bench {

// True once the window is open and the render-state cache started; false without a display or
// when SDL, the window or the GL start fails.
inline bool OpenGLWindow(int w, int h, float aspect) {
  if (!getenv("DISPLAY")) return false;
  setenv("SDL_VIDEODRIVER", "x11", 1);  // the dummy driver has no GL
  VidSetMode(0, w, h, aspect, -1, -1);
  return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) == 0 && WndInit() == 0 && VidInit() == 0 &&
         WndGetRecord()->open;
}

}  // namespace bench
