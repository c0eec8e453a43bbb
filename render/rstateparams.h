// Material uniform setters of the render-state cache: fog on or off, shadow receiving, glow,
// bloom and specular. Each compares with the value in force and touches GL (a block-variant bind
// or one uniform) only on a change, and only for programs that take the feature and views that
// enable it.
// Depends on: render/shader (current program and its feature flags, uniform setters,
// block-variant binds), render/renderview (the current view's flags), core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

// Program feature flags these setters honour.
enum {
  PROG_FEATURE_SHADOW = 0x1,
  PROG_FEATURE_BLOOM = 0x2,
  PROG_FEATURE_GLOW = 0x4,
  PROG_FEATURE_SPECULAR = 0x8,
  PROG_FEATURE_FOG = 0x10,
};

// View flags these setters read.
enum {
  VIEW_FLAG_SHADOWS = 0x8,
  VIEW_FLAG_FOG = 0x1000,
  VIEW_FLAG_BLOOM = 0x100000,
};

// Live post-effect values the glow, bloom and specular uploads scale by; the post-effect module
// writes them each frame. All 1.0 (linearSpecular 0) until set.
struct RStatePostValues {
  float glowThreshold, glowRamp, glowScale;
  float bloomThreshold, bloomRamp, bloomScale;
  int32_t linearSpecular;
};
RStatePostValues* RStateGetPostValues();

// What the setters know of the frame: whether shadow maps were drawn in this frame (the shadow
// pass sets it and clears it when the frame ends).
void RStateSetShadowMapsDrawn(int drawn);

// Binds "FogOn" or "FogOff" of "uFogData" at point 5 when the choice changes (fog programs only;
// off in views without the fog flag).
void RStateSetFog(int on);
// Binds "ShadOn" or "ShadOff" of "uShadMapData" at point 6 (shadow programs only); 0.
int RStateSetShadowReceive(int on);
// "uGlowParams" from (threshold, ramp, scale) or null for (1, 1, 1); negative components are
// taken as their absolute value, unscaled.
void RStateSetGlow(const Vec3* params);
// "uBloomParams" likewise (null: the live values alone).
void RStateSetBloom(const Vec3* params);
// "uUseSpecExp" 0 and "uSpecExponent" from an exponent on a 0..255 scale.
void RStateSetSpecular(float value, int passFlags);
// Forgets every cached value (a new context, tests).
void RStateParamsReset();
