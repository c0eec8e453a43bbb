// Light-group, shadow and fog uploads of the render-state cache.
#include "render/rstatelights.h"

#include <math.h>
#include <string.h>

#include "core/lookup.h"
#include "objects/objlight.h"
#include "render/camera.h"
#include "render/postprocess.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/uniforms.h"

namespace {

// Scratch shared by Pack and RStateAddLight. Pack clears it before walking a group, so lights
// added outside a Pack call pile onto the slots and ambient sum of the group packed last.
RStateLightPack gPack;
const char* const kBlock = "uLightData";

// "lg_<group>_<eight signed values>" without printf: the bind of a packed group is the hot path.
char* PutInt(char* p, int v) {
  if (v < 0) {
    *p++ = '-';
    v = -v;
  }
  // Digits are stored lowest first and copied out in reverse: 120 is stored as '0', '2', '1' and
  // written as "120". The do loop makes 0 yield one digit.
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) *p++ = digits[--n];
  // The result points just past the last digit and no terminator is written, so calls can be
  // chained; the caller ends the string.
  return p;
}

const char* const kSlotMembers[4] = {"diffuse_color", "specular_color", "pos", "dir"};
// "uLights[i].<member>" for the eight slots, built once.
char gMemberNames[RSTATE_LIGHT_SLOTS][4][32];
void MemberNames() {
  // The first character of the first name doubles as the "already built" mark. The longest name,
  // "uLights[7].specular_color", takes 26 bytes with its terminator and so fits the 32.
  if (gMemberNames[0][0][0]) return;
  for (int i = 0; i < RSTATE_LIGHT_SLOTS; i++) {
    for (int m = 0; m < 4; m++) {
      char* p = gMemberNames[i][m];
      memcpy(p, "uLights[", 8);
      p = PutInt(p + 8, i);
      *p++ = ']';
      *p++ = '.';
      strcpy(p, kSlotMembers[m]);
    }
  }
}

float LightMultiplier() { return RenderPostValues()[POST_GLOBAL_LIGHT_MULT]; }

// Clamps only the upper end; both callers turn negative groups away before indexing with the
// result.
int ClampGroup(int g) { return g > 255 ? 255 : g; }

// xyz of the view matrix of the global transform state applied to a point (w 1) or a direction.
void ViewPoint(const Vec3& p, float out[3]) {
  // The matrix is column-major: elements 12 to 14 hold the translation, which ViewDirection leaves
  // out.
  const float* m = gRState.xform.view.m;
  for (int r = 0; r < 3; r++) out[r] = m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r];
}
Vec3 ViewDirection(const Vec3& d) {
  const float* m = gRState.xform.view.m;
  Vec3 v = {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
            m[2] * d.x + m[6] * d.y + m[10] * d.z};
  VecNormalize(&v);
  return v;
}

void ApplyShadowIntensity(int g) {
  const float groupValue = gRState.lightGroupShadow[g];
  // Both the unset value -1 and a stored 0 select the default intensity; a group's own value
  // counts only above 0.
  RStateApplyShadowIntensity(groupValue > 0.0f ? groupValue : gRState.defaultShadowIntensity);
}

// Packs group g for the pattern of the current program into its variant.
void Pack(int g, const int8_t* pattern, const char* variant) {
  // This pattern and flag are what RStateApplyLightGroup tests before packing again. One pattern
  // is remembered per group, so two programs with different patterns drawing the same group in
  // turn cause a repack at each switch.
  memcpy(gRState.lightGroupPattern[g], pattern, RSTATE_LIGHT_SLOTS);
  gRState.lightGroupUploaded[g] = 1;
  memset(&gPack, 0, sizeof gPack);
  // Stays negative unless a light carries the group-shadow flag; with several such lights, the
  // last in list order decides.
  float shadow = -1.0f;
  RenderList* list = LightGroupGet(g);
  // A missing list counts as an empty group: the variant is still written, with zero ambient and
  // no active lights.
  for (int i = 0; list && i < list->count; i++) {
    const RenderListItem& item = list->items[i];
    Obj* obj = item.object;
    // Killed lights wait in the list for the next cull to drop them: they light nothing.
    if (!obj || obj->lnk.sub != OBJSUB_LIGHTRES ||
        (obj->lnk.flags & (OBJ_FLAG_INACTIVE | OBJ_FLAG_DEAD))) {
      continue;
    }
    const ObjLightRes* light = reinterpret_cast<const ObjLightRes*>(obj);
    RStateAddLight(g, light, 2);
    if (light->flags & LIGHT_FLAG_GROUP_SHADOW) shadow = light->shadowIntensity;
  }
  // The first write doubles as a probe: after -5 the variant goes through UniformBlockUpdate and
  // the ambient is written again. The member writes below have no such retry, so this has to come
  // first.
  if (UniformBlockSetMember(kBlock, variant, "uAmbient", UNIFORM_VEC4, 1, gPack.ambient, 0) == -5) {
    UniformBlockUpdate(kBlock, variant, nullptr, 0);
    UniformBlockSetMember(kBlock, variant, "uAmbient", UNIFORM_VEC4, 1, gPack.ambient, 0);
  }
  MemberNames();
  for (int i = 0; i < RSTATE_LIGHT_SLOTS; i++) {
    RStateLightSlot& s = gPack.slots[i];
    if (!s.inUse) {
      // A free slot keeps the zero colours of the memset but gets a unit direction instead of a
      // zero vector.
      s.dir[0] = 0.0f, s.dir[1] = 1.0f, s.dir[2] = 0.0f;
    }
    // A 0 in the pattern is a slot the program does not use, so its members are not written.
    if (pattern[i] == 0) continue;
    UniformBlockSetMember(kBlock, variant, gMemberNames[i][0], UNIFORM_VEC4, 1, s.diffuse, 0);
    UniformBlockSetMember(kBlock, variant, gMemberNames[i][1], UNIFORM_VEC4, 1, s.specular, 0);
    UniformBlockSetMember(kBlock, variant, gMemberNames[i][2], UNIFORM_VEC4, 1, s.pos, 0);
    UniformBlockSetMember(kBlock, variant, gMemberNames[i][3], UNIFORM_VEC4, 1, s.dir, 0);
    if (!s.inUse) continue;
    // Counts filled slots by kind: one directional and two point lights give (1, 2, 0, 0).
    if (s.kind == LIGHT_DIRECTIONAL) gPack.active[0] += 1.0f;
    if (s.kind == LIGHT_POINT) gPack.active[1] += 1.0f;
    if (s.kind == LIGHT_SPOT) gPack.active[2] += 1.0f;
  }
  UniformBlockSetMember(kBlock, variant, "uActiveLights", UNIFORM_VEC4, 1, gPack.active, 0);
  UniformBlockUpdate(kBlock, variant, nullptr, 0);
  if (shadow >= 0.0f) gRState.lightGroupShadow[g] = Quantize255(shadow);
}

}  // namespace

const RStateLightPack* RStateGetLightPack() { return &gPack; }

// Group 12 with the pattern 2 2 4 4 4 4 8 8 gives "lg_12_22444488". An 11-character group and
// eight 4-character values need 3 + 11 + 1 + 32 + 1 = 48 bytes, exactly the size the callers must
// provide.
void RStateLightVariantName(char* out, int group, const int8_t* pattern) {
  char* p = out;
  *p++ = 'l', *p++ = 'g', *p++ = '_';
  p = PutInt(p, group);
  *p++ = '_';
  for (int i = 0; i < RSTATE_LIGHT_SLOTS; i++) p = PutInt(p, pattern[i]);
  *p = '\0';
}

float RStateLightGroupShadowIntensity(int group) {
  if (group < 0) return -1.0f;
  return gRState.lightGroupShadow[ClampGroup(group)];
}

int RStateApplyLightGroup(int group) {
  const int8_t* pattern = gRState.lightSlots;
  if (group < 0 || group > 256 || !gRState.program || !pattern) return 0;
  // The records hold groups 0 to 255; 256 is the last of them, as the folders have it.
  const int g = ClampGroup(group);
  // A cleared upload flag or a program with another slot pattern forces a repack, even for the
  // group applied last.
  const bool packed = gRState.lightGroupUploaded[g] &&
                      memcmp(gRState.lightGroupPattern[g], pattern, RSTATE_LIGHT_SLOTS) == 0;
  // The same group with the same pattern is still bound, so the name, the bind and the shadow
  // intensity are all skipped.
  if (packed && g == gRState.lastLightGroup) return 0;
  char variant[48];
  RStateLightVariantName(variant, g, pattern);
  if (!packed) Pack(g, pattern, variant);
  const RenderConfig* cfg = RenderGetConfig();
  const bool discrete = cfg->discretizeOn && cfg->discretizeSteps >= 1;
  ShaderSetUniformInt("uCel_steps", discrete ? cfg->discretizeSteps : 0);
  if (gRState.bindingPoints >= RSTATE_LIGHT_BINDING_POINT)
    RStateBindUniformBlockVariant(RSTATE_LIGHT_BINDING_POINT, kBlock, variant);
  gRState.lastLightGroup = g;
  ApplyShadowIntensity(g);
  return 0;
}

void RStateAddLight(int group, const ObjLightRes* l, int inUse) {
  (void)group;
  if (!l || !l->applied || (l->flags & LIGHT_FLAG_OFF)) return;
  const float mult = LightMultiplier();
  if (l->kind == LIGHT_AMBIENT) {
    for (int k = 0; k < 3; k++) gPack.ambient[k] += mult * l->diffuse[k];
    return;
  }
  const int8_t* pattern = gRState.lightSlots;
  int slot = -1;
  for (int i = 0; i < RSTATE_LIGHT_SLOTS && slot < 0; i++) {
    if (gPack.slots[i].inUse) continue;
    // First fit in slot order: a slot takes its own kind, or any kind at -1 or without a pattern.
    // With 2 2 4 4 4 4 8 8 a third directional light finds no slot.
    if (!pattern || pattern[i] == -1 || pattern[i] == l->kind) slot = i;
  }
  if (slot < 0) return;  // no free slot for its kind: dropped
  RStateLightSlot& s = gPack.slots[slot];
  s.kind = l->kind;
  s.inUse = static_cast<uint8_t>(inUse);
  for (int k = 0; k < 3; k++) {
    // A light with a colour switched off still occupies its slot; only that colour becomes zero.
    s.diffuse[k] = (l->flags & LIGHT_FLAG_NO_DIFFUSE) ? 0.0f : mult * l->diffuse[k];
    s.specular[k] = (l->flags & LIGHT_FLAG_NO_SPECULAR) ? 0.0f : mult * l->specular[k];
  }
  // The fourth components carry attenuation values. These are the general ones; the spot and point
  // branches below overwrite some of them.
  s.diffuse[3] = l->attLinear;
  s.specular[3] = l->attQuadratic;
  s.pos[3] = 0.0f;
  s.dir[3] = 0.0f;
  if (l->kind == LIGHT_SPOT) {
    s.pos[3] = l->spotExponent;
    // The angle is the full cone in degrees, so half of it is converted to radians: 60 gives
    // cos(30 degrees), about 0.866.
    s.dir[3] = cosf(l->spotAngle * 0.5f * static_cast<float>(M_PI) / 180.0f);
    s.diffuse[3] = l->spotRadius;
    s.specular[3] = l->spotFalloff;
  } else if (l->kind == LIGHT_POINT) {
    s.diffuse[3] = l->pointRadius;
    s.pos[3] = l->pointFalloff;
  }
  // Uses the view matrix in force now, so the camera must be set before a group is packed.
  ViewPoint(l->position, s.pos);
  const Vec3 toLight = {-l->direction.x, -l->direction.y, -l->direction.z};
  const Vec3 d = ViewDirection(toLight);
  s.dir[0] = d.x, s.dir[1] = d.y, s.dir[2] = d.z;
  // For a directional light the position is replaced by the half vector between the light
  // direction and the view-space z axis: a direction of (0, 0, 1) gives (0, 0, 1).
  if (l->kind == LIGHT_DIRECTIONAL) {
    Vec3 half = {d.x, d.y, d.z + 1.0f};
    VecNormalize(&half);
    s.pos[0] = half.x, s.pos[1] = half.y, s.pos[2] = half.z;
  }
}

void RStateSetShadowLightDir(const Vec3* direction) {
  if (!direction) return;
  gRState.lightDirNeg = Vec3{-direction->x, -direction->y, -direction->z};
}

Vec3 RStateShadowLightDir() { return gRState.lightDirNeg; }

void RStateSetShadowParams(float y, float z) {
  gRState.shadowParams.y = y;
  gRState.shadowParams.z = z;
}

// Only stored here; it reaches the shadow block when a group without a value of its own is next
// applied.
void RStateSetShadowIntensity(float x) { gRState.defaultShadowIntensity = Quantize255(x); }

void RStateSetFogColor(const float* rgba) {
  if (!rgba) return;
  memcpy(gRState.fogColor, rgba, sizeof gRState.fogColor);
  UniformBlockSetMember("uFogData", "FogOn", "uFogColor", UNIFORM_VEC4, 1, rgba, 1);
}

void RStateSetFogRange(float nearDist, float farDist) {
  // The far > near test keeps the division away from zero and negative ranges. Near 10 and far 110
  // give (110, 0.01).
  const float vals[2] = {farDist, farDist > nearDist ? 1.0f / (farDist - nearDist) : 1.0f};
  gRState.fogRange[0] = vals[0];
  gRState.fogRange[1] = vals[1];
  UniformBlockSetMember("uFogData", "FogOn", "uFogVals", UNIFORM_VEC2, 1, vals, 1);
}
