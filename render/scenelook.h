// The scene-wide look that scene programs set and the passes read: the reflection's size factor
// and clear colour, the shadow-split blend (lambda) and the scene-lights switch. The renderer's
// world reset (VidReset) puts them back to their defaults.
// Depends on: nothing.
#pragma once

struct RenderSceneLook {
  float reflectScale;     // reflection viewport size factor, 0 < f <= 1 (default 1)
  float reflectClear[3];  // reflection clear colour (default black)
  float shadowLambda;     // blend of the logarithmic and linear split schemes (default 0.5)
  int sceneLightsOff;     // non-zero: the scene's lights are switched off
};
RenderSceneLook* RenderGetSceneLook();
// The defaults above.
void RenderSceneLookReset();
