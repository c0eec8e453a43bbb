// Material uniform setters of the render-state cache: fog on or off, shadow receiving, glow,
// bloom and specular. Each compares with the value in force and touches GL (a block-variant bind
// or one uniform) only on a change, and only for programs that take the feature and views that
// enable it.
// Depends on: render/rstate (the current program's features, the current view, the cached
// values, block-variant binds), render/uniforms (uniform setters), render/renderview (view
// flags), core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

// Live post-effect values the glow, bloom and specular uploads scale by; the post-effect module
// writes them each frame. All 1.0 until set.
struct RStatePostValues {
  float glowThreshold, glowRamp, glowScale;
  float bloomThreshold, bloomRamp, bloomScale;
};
RStatePostValues* RStateGetPostValues();

// Binds "FogOn" or "FogOff" of "uFogData" at point 5 when the choice changes (fog programs only;
// off in views without the fog flag).
void RStateSetFog(int on);
// Binds "FogOff" whatever the program, and records fog as off (the full-screen passes).
void RStateResetFog();
// Binds "ShadOn" or "ShadOff" of "uShadMapData" at point 6 (shadow programs only); 0.
int RStateSetShadowReceive(int on);
// "uGlowParams" from (threshold, ramp, scale) or null for (1, 1, 1); negative components are
// taken as their absolute value, unscaled.
void RStateSetGlow(const Vec3* params);
// "uBloomParams" likewise (null: the live values alone).
void RStateSetBloom(const Vec3* params);
// "uUseSpecExp" 0 and "uSpecExponent" from an exponent on a 0..255 scale.
void RStateSetSpecular(float value, uint32_t passFlags);
// Forgets every cached value (a new context, tests).
void RStateParamsReset();
