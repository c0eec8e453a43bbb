// Light-group, shadow and fog uploads of the render-state cache: the lights of a light group
// packed for the current program's light-slot pattern into a variant of "uLightData" (one per
// group and pattern, packed once per camera), bound at point 7; the default and per-group shadow
// intensities and the shadow light direction and split values of "uShadMapData"; the fog
// colour and range of "FogOn".
// Depends on: render/rstate (the current program, the transform state, binding points),
// render/uniforms (block variants, uniforms), render/camera (the light-group lists),
// render/renderlist, render/rendertarget (light discretisation), render/postprocess (the global
// light multiplier), objects/objlight (the light record), core (maths, quantisation).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

struct ObjLightRes;

enum { RSTATE_LIGHT_SLOTS = 8, RSTATE_LIGHT_BINDING_POINT = 7 };

// One light slot as packed for the upload.
struct RStateLightSlot {
  int kind;       // 2 directional, 4 point, 8 spot, 16 hemisphere
  uint8_t inUse;  // non-zero: taken
  float diffuse[4], specular[4], pos[4], dir[4];
};
// The slots, the ambient sum and the active-light counts of the group packed last.
struct RStateLightPack {
  RStateLightSlot slots[RSTATE_LIGHT_SLOTS];
  float ambient[4];
  float active[4];  // directional, point, spot slots, 0
};
const RStateLightPack* RStateGetLightPack();

// Packs (when not packed for this camera and pattern) and binds light group g (0 to 256; 256
// counts as 255, the last group) for the current program; 0. Nothing for other groups, without a
// current program or for a program without a light-slot pattern.
int RStateApplyLightGroup(int group);
// Puts one applied light into the slots (by the current pattern) or the ambient sum.
void RStateAddLight(int group, const ObjLightRes* light, int inUse);
// The variant name of a group and pattern: "lg_%d_%d%d%d%d%d%d%d%d" (out holds 48 bytes).
void RStateLightVariantName(char* out, int group, const int8_t* pattern);
// The shadow intensity of a group (-1: unset; a group above 255 counts as 255).
float RStateLightGroupShadowIntensity(int group);

// The negated direction of the shadow light (null: unchanged).
void RStateSetShadowLightDir(const Vec3* direction);
// The stored negated direction.
Vec3 RStateShadowLightDir();
// The second and third values of uShadParams (uploaded with the next "ShadOn" upload).
void RStateSetShadowParams(float y, float z);
// The default shadow intensity (quantised).
void RStateSetShadowIntensity(float x);
// "uFogColor" of "FogOn" (null: nothing) and "uFogVals" = (far, 1 / (far - near), or 1.0 when
// far is not above near), each uploaded at once.
void RStateSetFogColor(const float* rgba);
void RStateSetFogRange(float nearDist, float farDist);
