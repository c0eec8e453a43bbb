// Fog, shadow-receive, glow, bloom and specular setters of the render-state cache.
#include "render/rstateparams.h"

#include <math.h>

#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"

namespace {

enum { VIEW_SHADOWS = 0x8, VIEW_FOG = 0x1000, VIEW_BLOOM = 0x100000 };

RStatePostValues gPost = {1, 1, 1, 1, 1, 1};

// Tests the program that is current now, so a setter called before the program is made current
// checks the wrong features.
inline bool Takes(int feature) { return (gRState.programFeatures & feature) != 0; }
inline uint32_t ViewFlags() { return gRState.renderView ? gRState.renderView->flags : 0; }

// A component below 0 is its absolute value, unscaled; else it is scaled by the live value.
inline float Scaled(float v, float live) { return v < 0.0f ? -v : v * live; }

Vec3 RampParams(float t, float r, float s) {
  // The 0.001 floor on the ramp keeps the reciprocal finite; the callers floor t for the same
  // reason. t 0.8, r 0.5 and s 1 give (0.4, 2.5, 1).
  float ramp = r <= 0.001f ? 0.001f : r;
  return {t * (r <= 0.001f ? 0.999f : 1.0f - r), 1.0f / (ramp * t), s};
}

bool Differs(const Vec3& a, const Vec3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

}  // namespace

RStatePostValues* RStateGetPostValues() { return &gPost; }

void RStateParamsReset() { gPost = {1, 1, 1, 1, 1, 1}; }

void RStateSetFog(int on) {
  if (!Takes(SHADER_FEAT_FOG)) return;
  // Without a render view the caller's choice stands; a view lacking the fog flag overrides it.
  if (gRState.renderView && !(ViewFlags() & VIEW_FOG)) on = 0;
  on = on ? 1 : 0;
  if (on == gRState.fogVariant) return;
  gRState.fogVariant = on;
  RStateBindFogVariant(on ? "FogOn" : "FogOff");
}

void RStateResetFog() {
  // The record and the binding change together, so the comparison in RStateSetFog stays valid
  // afterwards.
  gRState.fogVariant = 0;
  RStateBindFogVariant("FogOff");
}

int RStateSetShadowReceive(int on) {
  if (!Takes(SHADER_FEAT_SHADOWS)) return 0;
  if (gRState.renderView && !(ViewFlags() & VIEW_SHADOWS)) on = 0;
  on = on ? 1 : 0;
  if (gRState.shadowMapsRendered) {
    if (on == gRState.shadowReceive) return 0;
    gRState.shadowReceive = on;
    RStateBindShadowVariant(on ? "ShadOn" : "ShadOff");
    return 0;
  }
  // With no shadow maps rendered the request is ignored, and "ShadOff" is bound only if receiving
  // was on.
  if (gRState.shadowReceive == 0) return 0;
  gRState.shadowReceive = 0;
  RStateBindShadowVariant("ShadOff");
  return 0;
}

void RStateSetGlow(const Vec3* p) {
  if (!Takes(SHADER_FEAT_GLOW) || !gRState.renderView) return;
  Vec3 in = p ? *p : Vec3{1, 1, 1};
  float t = Scaled(in.x, gPost.glowThreshold);
  float r = Scaled(in.y, gPost.glowRamp);
  float s = Scaled(in.z, gPost.glowScale);
  Vec3 v = RampParams(t < 0.0001f ? 0.0001f : t, r, s);
  // Recomputed from the unfloored threshold: a threshold of 0 gives x = 0, while the reciprocal in
  // y still uses 0.0001.
  v.x = t * (r <= 0.001f ? 0.999f : 1.0f - r);
  if (!Differs(v, gRState.glowParams)) return;
  gRState.glowParams = v;
  ShaderSetUniform("uGlowParams", UNIFORM_VEC3, 1, &v);
}

void RStateSetBloom(const Vec3* p) {
  // ViewFlags gives 0 without a render view, so this test also covers a missing view.
  if (!Takes(SHADER_FEAT_BLOOM) || !(ViewFlags() & VIEW_BLOOM)) return;
  Vec3 in = p ? *p : Vec3{1, 1, 1};
  float t = Scaled(in.x, gPost.bloomThreshold);
  float r = Scaled(in.y, gPost.bloomRamp);
  float s = Scaled(in.z, gPost.bloomScale);
  Vec3 v = RampParams(t < 0.0001f ? 0.0001f : t, r, s);
  if (!Differs(v, gRState.bloomParams)) return;
  gRState.bloomParams = v;
  ShaderSetUniform("uBloomParams", UNIFORM_VEC3, 1, &v);
}

void RStateSetSpecular(float value, uint32_t passFlags) {
  if (!Takes(SHADER_FEAT_SPECULAR)) return;
  ShaderSetUniformInt("uUseSpecExp", 0);
  float e;
  if (passFlags & PASS_GBUFFER) {
    e = value / 255.0f;
  } else if (RenderGetConfig()->linearSpecular) {
    e = value;
  } else {
    // Maps 0..255 exponentially: 0 gives 1 and 255 gives 2^10.5, about 1448. The G-buffer pass
    // stores 0..1 instead, and the linear setting passes the value through.
    e = powf(2.0f, 10.5f * value / 255.0f);
  }
  if (e == gRState.specExponent) return;
  gRState.specExponent = e;
  ShaderSetUniformFloat("uSpecExponent", e);
}
