// Keeps the display configuration of the run: a test that calls VidSetMode holds one of these,
// and the size and aspect in force before it come back when the test ends (a configuration
// without a size stays without one).
#pragma once
#include "render/video.h"

struct VidModeScope {
  int width = 0, height = 0;
  float aspect = VidGetAspect();
  VidModeScope() { VidGetScreenSize(&width, &height); }
  ~VidModeScope() { VidSetMode(0, width, height, aspect, -1, -1); }
  VidModeScope(const VidModeScope&) = delete;
  VidModeScope& operator=(const VidModeScope&) = delete;
};
