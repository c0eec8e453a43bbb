// One small real GL window per test program (Mesa's software renderer on the run's X server),
// opened on first use and kept for the other GL tests, and an off-screen colour target of a chosen
// size to draw into and read pixels back from.
#pragma once
#include <stdint.h>

#include "render/glapi.h"

namespace testenv {

// Opens the window when none is open (needs the Xvfb fixture's display): true when one is open.
bool GLWindowOpen();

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

}  // namespace testenv
