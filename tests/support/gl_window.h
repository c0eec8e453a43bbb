// The one small GL window of a test process, on the run's X server (the Xvfb fixture when there
// is no display; a program run by hand outside CTest starts its own through the fixture's
// script). Kept open for the process's other GL tests. Also an off-screen colour target of
// a chosen size to draw into and read pixels back from.
#pragma once
#include <stdint.h>

#include <map>
#include <string>

#include "render/glapi.h"

namespace testenv {

// Sets DISPLAY to the run's X server when there is none (starting one when run by hand); false
// when no server can be had.
bool UseRunDisplay();
// Opens the window (64 x 48) once; fails the calling test when it cannot. The system-information
// values VidInit reported are kept in info.
void OpenGLWindow();
const std::map<std::string, std::string>& GLWindowInfo();
// The same for callers that go on without a window (benchmarks): true when it is open; the
// render-state cache is started afresh.
bool GLWindowOpen();

// The renderer's start as the frame step makes it, on a screen of w x h: the mode, targets and
// views, the state cache, cameras, compiled resources, draw paths, programs, object roots and the
// frame buffers, cleared to blue. Fails the calling test when a step fails.
// features (when given) switches pipeline features on before the targets are laid out.
void StartFrameRenderer(int w, int h, void (*features)() = nullptr);
// The same with the game's own pipeline features (AppConfigureRenderer: the main view draws into
// "MainRT" and the composite puts it on the screen), shadow maps of mapSize; extraPasses as the
// game's "-df" sets it (the main view drawn deferred, with SSAO).
void StartGameFrameRenderer(int w, int h, int mapSize = 256, int extraPasses = 0);

// The resource module's GL side: vertex buffers from the renderer, images bound as textures by
// the image module (a test that draws loaded packs installs these before loading them).
void InstallResourceGL();

// A frame buffer with an RGBA colour texture of w x h, bound for drawing while it lives (the
// viewport covers it; the default frame buffer is bound again at the end).
class GLTarget {
 public:
  GLTarget(int w, int h);
  ~GLTarget();
  void Clear(float r, float g, float b, float a);
  // The pixel at (x, y), y counted from the bottom row.
  void Read(int x, int y, uint8_t rgba[4]) const;

 private:
  GLuint fbo_ = 0, color_ = 0;
  int w_, h_;
};

// A w x h RGBA texture of the texels (rows from the bottom), read with the nearest texel; the
// caller deletes it.
GLuint NearestTexture(int w, int h, const uint8_t* rgba);

// Draws the 64 x 48 window (in a 64 x 48 orthographic projection) covered by the lower 48 rows of
// a 64 x 64 texture on unit 0, one texel a pixel, white, with the current program; buffers made
// and freed here.
void DrawWindowQuadFromTexture(GLuint texture);

// A pixel of colour output `output` of a frame buffer, read as floats (so any format of the
// output) and put on a 0..255 scale, clamped; y counted from the bottom row.
void OutputPixel(GLuint framebuffer, int output, int x, int y, uint8_t rgba[4]);

// The screen of a w x h picture, larger than the shared window: while installed, binding the
// default frame buffer binds a frame buffer of that size instead, whose colour attachment stands
// for the back buffer. One at a time; Pixel reads from it.
class ScreenStandIn {
 public:
  static void Install(int w, int h);
  static void Remove();
  // The pixel at (x, y), y counted from the bottom row; 7s where nothing could be read.
  static void Pixel(int x, int y, uint8_t rgba[4]);
};

}  // namespace testenv
