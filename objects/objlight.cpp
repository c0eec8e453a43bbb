// Light objects: ranges, light-group placement, set-up from resources and actions, the per-frame
// update and the wipe of the light folders.
#include "objects/objlight.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/hashtable.h"
#include "core/strcopy.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

namespace {

const float kPi = 3.14159265358979f;
// Half the corner spacing of a regular octagon. A radius divided by this is the distance to the
// corners of the octagon drawn round that circle, about 8% more, which is how a point light's
// culling bound is obtained from its range.
const float kCos22_5 = 0.9238795325112867f;

// Checked downcast: null for a null object or another subtype, so callers can pass whatever a tree
// walk or id lookup gave them. The cast relies on obj being the first member of ObjLightRes.
ObjLightRes* AsLight(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_LIGHTRES ? reinterpret_cast<ObjLightRes*>(obj) : nullptr;
}

// A dataSize of 0 is accepted without a length check; otherwise the payload must hold at least 108
// bytes, since the set-up reads fixed offsets from it.
const uint8_t* Payload(const ObjLightRes* l) {
  return l->resource && l->resource->data &&
                 (l->resource->dataSize == 0 || l->resource->dataSize >= LIGHT_RES_SIZE)
             ? static_cast<const uint8_t*>(l->resource->data)
             : nullptr;
}

Vec3 GetVec3(const uint8_t* p) {
  return Vec3{packfmt::GetF32(p), packfmt::GetF32(p + 4), packfmt::GetF32(p + 8)};
}

// The fallback covers only a missing key. Text that is present but not a number gives 0, because
// atof does.
float ParamFloat(ResNode* res, const char* key, float fallback) {
  const char* v = res && res->params.buckets ? HashTableGetString(&res->params, key) : nullptr;
  return v ? static_cast<float>(atof(v)) : fallback;
}

// R x (1 - (0.01 / m)^(1 / falloff)): where a light of brightest component m falls to 0.01.
float Reach(float radius, float falloff, float m) {
  // Written as negated tests so that NaN also takes this exit. A falloff of 0 means no fade, and
  // the radius comes back unchanged; with radius 10, falloff 2 and m 1 the result further down is
  // 10 x (1 - 0.1) = 9.
  if (!(falloff > 0.0f) || !(m > 0.0f)) return radius;
  const float R = radius > 0.0f ? radius : 1.0f;
  if (m < 0.01f) return 0.0f;  // never bright enough: it reaches nothing
  return R * (1.0f - powf(0.01f / m, 1.0f / falloff));
}

// Nominal radius and falloff from the attenuation (100 x intensity over the factors).
void DeriveRadius(float intensity, float linear, float quadratic, float* radius, float* falloff) {
  // The quadratic factor wins when both are set. Intensity 1 and quadratic 1 give radius 10 and
  // falloff ln(7.25) x 35.677, about 70.7. With neither factor the falloff of 0 makes Reach return
  // the 32768 as it is.
  if (quadratic > 0.0f) {
    *radius = sqrtf(100.0f * intensity / quadratic);
    *falloff = logf(*radius * *radius * quadratic * 0.0625f + 1.0f) * 35.677f;
  } else if (linear > 0.0f) {
    *radius = 100.0f * intensity / linear;
    *falloff = logf(1.0f + *radius * linear * 0.125f) * 17.24f;
  } else {
    *radius = 32768.0f;
    *falloff = 0.0f;
  }
}

const char* ResName(const ObjLightRes* l) { return l->resource ? l->resource->name : nullptr; }

// The light's resource or own name followed by "_sh" names its partner.
bool IsPartnerOf(const ObjLightRes* candidate, const char* wanted) {
  if (strcasecmp(candidate->name, wanted) == 0) return true;
  return candidate->resource && strcasecmp(candidate->resource->name, wanted) == 0;
}

// Searches only the light's siblings, so both lights must sit in the same parent's child list:
// "lamp" pairs with the first light there called "lamp_sh", ignoring case. The pair is kept as an
// object id and resolved again at each refresh.
void FindPartner(ObjLightRes* l) {
  l->partnerId = 0;
  if (!l->name[0]) return;
  // Four extra bytes hold "_sh" and the terminator, so a name of full length is not cut.
  char wanted[OBJ_NAME_SIZE + 4];
  snprintf(wanted, sizeof wanted, "%s_sh", l->name);
  IListNode* head =
      ObjTreeParent(&l->obj.lnk) ? ObjChildList(ObjFromNode(ObjTreeParent(&l->obj.lnk))) : nullptr;
  if (!head) return;
  for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
    ObjLightRes* other = ObjIsObject(n) ? AsLight(ObjFromNode(n)) : nullptr;
    if (!other || other == l || !IsPartnerOf(other, wanted)) continue;
    l->partnerId = other->obj.oid;
    // The partner supplies this light's specular colour, so specular is switched back on here
    // while the partner stops being lit itself.
    l->flags &= ~static_cast<uint32_t>(LIGHT_FLAG_NO_SPECULAR);
    other->flags |= LIGHT_FLAG_OFF;
    return;
  }
}

// Clamps the group again before handing it to the renderer, as the field can be written directly.
// The placing service is optional; the in-view state is set with or without it.
void Place(ObjLightRes* l) {
  ObjRenderServices* svc = ObjGetRenderServices();
  if (svc->lightGroupPlace) svc->lightGroupPlace(&l->obj, ObjLightClampGroup(l->group));
  l->obj.state |= OBJ_STATE_IN_VIEW;
}

void SetDefaultShadowIntensity(float value) {
  ObjRenderServices* svc = ObjGetRenderServices();
  if (svc->shadowIntensity) svc->shadowIntensity(value);
}

float Unit(int v) { return static_cast<float>(v) / 255.0f; }

// The colour and specular pair of an action: colours / 255; without the separate-specular
// switch the colour is the specular colour, without the intensity switch the intensity.
void ActionColours(ObjLightRes* l, const ObjLightActionParams* p) {
  for (int k = 0; k < 3; k++) {
    l->color[k] = Unit(p->color[k]);
    l->specularColor[k] = p->separateSpecular ? Unit(p->specularColor[k]) : l->color[k];
  }
  l->intensity = p->intensity;
  l->specularIntensity = p->specularIntensitySwitch ? p->specularIntensity : p->intensity;
  l->colorAlpha = l->specularAlpha = l->ambientAlpha = 1.0f;
}

void ActionAmbient(ObjLightRes* l, const ObjLightActionParams* p) {
  for (int k = 0; k < 3; k++) l->ambientColor[k] = Unit(p->ambientColor[k]);
  l->ambientIntensity = p->ambientIntensity;
}

// Drops the resource binding so that the action's values stand alone, and the partner so that the
// refresh uses the light's own specular colour.
void ActionStart(ObjLightRes* l) {
  l->resource = nullptr;
  l->partnerId = 0;
}

// Into the group's list the first time, then applied and updated.
void ActionFinish(ObjLightRes* l) {
  if (!l->applied) Place(l);
  // Must be set before the update, which would otherwise try the resource set-up first.
  l->applied = 1;
  ObjLightUpdate(l);
}

// A null position or null angles leaves that part of the channel as it was: point lights pass no
// angles, directional lights no position. Angles are stored in radians, so 90 degrees becomes
// about 1.571.
void MoveChannel(ObjLightRes* l, Obj* velocity, const Vec3* position, const Vec3* degrees) {
  if (!velocity || velocity->lnk.sub != OBJSUB_VEL || (l->flags & LIGHT_FLAG_KEEP_CHANNEL)) return;
  ObjVel* v = reinterpret_cast<ObjVel*>(velocity);
  if (position) v->position = *position;
  if (degrees) {
    v->rotation =
        Vec3{degrees->x * kPi / 180.0f, degrees->y * kPi / 180.0f, degrees->z * kPi / 180.0f};
  }
}

void Step(Obj* obj, Obj*, int) {
  if (ObjLightRes* l = AsLight(obj)) ObjLightUpdate(l);
}

const char* LightResName(const Obj* obj) {
  const ObjLightRes* l = reinterpret_cast<const ObjLightRes*>(obj);
  return l->resource ? l->resource->name : nullptr;
}

}  // namespace

void ObjLightRegister() {
  ObjSubtypeOps* ops = ObjGetSubtypeOps(OBJSUB_LIGHTRES);
  ops->step = Step;
  ops->resName = LightResName;
}

int ObjLightCreate(Obj** out, ResNode* res, const char* name, const char* groupName, int group) {
  if (!out) return -1;
  Obj* obj = nullptr;
  const int rc = ObjCreate(&obj, OBJSUB_LIGHTRES, sizeof(ObjLightRes), 0x60);
  // Both tests are needed: a failed allocation can return a non-negative code with no object, and
  // then *out stays untouched.
  if (rc < 0 || !obj) return rc;
  ObjLightRes* l = reinterpret_cast<ObjLightRes*>(obj);
  l->resource = res;
  l->group = ObjLightClampGroup(group);
  // A negative range means none was given; the resource set-up replaces it only with a value above
  // 0.
  l->shadowRange = -1.0f;
  l->spotShadowParam = 1.0f;
  StrCopyN(l->name, name ? name : (res ? res->name : ""), sizeof l->name);
  StrCopyN(l->groupName, groupName ? groupName : "", sizeof l->groupName);
  // Has to follow the resource and group assignments, because the folder is chosen by group and
  // the place in it by resource name.
  ObjLightJoinGroup(l);
  *out = obj;
  return 0;
}

void ObjLightComputeRanges(ObjLightRes* l) {
  if (!l) return;
  ObjRenderServices* svc = ObjGetRenderServices();
  // A renderer without this query counts as discretisation off.
  if (svc->lightDiscretize && svc->lightDiscretize()) {
    l->pointRange = l->pointRadius;
    l->spotConeAngle = l->spotAngle;
    l->spotRange = l->spotRadius;
    return;
  }
  float m = 0.0f;
  // Starting from 0 makes negative components count as black, and fmaxf passes over a NaN.
  // Intensity is not part of m; it affects the reach only where DeriveRadius used it for the
  // radius.
  for (int k = 0; k < 3; k++) m = fmaxf(m, fmaxf(l->color[k], l->specularColor[k]));
  l->pointRange = Reach(l->pointRadius, l->pointFalloff, m);
  l->spotRange = Reach(l->spotRadius, l->spotFalloff, m);
  l->spotConeAngle = l->spotAngle;
  if (l->spotExponent > 0.0f && m > 0.0f) {
    if (m < 0.01f) {
      l->spotConeAngle = 0.0f;  // the cone closes: nothing is lit
    } else {
      const float c = cosf(l->spotAngle * 0.5f * kPi / 180.0f);
      const float q = powf(0.01f / m, 1.0f / l->spotExponent);
      // Solves m x ((a - c) / (1 - c))^exponent = 0.01 for the cosine a at which the light fades
      // out. A 60 degree cone with exponent 4 and m 1 has c = 0.866 and q = 0.316, so a = 0.908
      // and the cone narrows to about 49.4 degrees.
      float a = c + q * (1.0f - c);
      // Rounding could push the cosine just past 1, where acosf returns NaN.
      if (a > 1.0f) a = 1.0f;
      if (a < -1.0f) a = -1.0f;
      l->spotConeAngle = 2.0f * acosf(a) * 180.0f / kPi;
    }
  }
  // A nominal radius below 0 stands for none: the reach is never negative (nor NaN, whatever a
  // description holds).
  if (!(l->pointRange >= 0.0f)) l->pointRange = 0.0f;
  if (!(l->spotRange >= 0.0f)) l->spotRange = 0.0f;
  if (!(l->spotConeAngle >= 0.0f)) l->spotConeAngle = 0.0f;
}

void ObjLightJoinGroup(ObjLightRes* l) {
  if (!l) return;
  l->group = ObjLightClampGroup(l->group);
  IListNode* head = ObjGetLightGroup(l->group);
  // Without a folder the light stays linked where it was, and an applied light is not moved in the
  // renderer either.
  if (!head) return;
  // Unlinked before the search so that the light is not compared with itself.
  IListUnlink(&l->obj.lnk);
  IListNode* before = head;
  const char* mine = ResName(l);
  if (mine) {
    for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
      ObjLightRes* other = ObjIsObject(n) ? AsLight(ObjFromNode(n)) : nullptr;
      const char* theirs = other ? ResName(other) : nullptr;
      // Stops at the first strictly greater name, so equal names keep their order of arrival: "b"
      // joining "a", "b", "c" lands just before "c". If nothing is greater, or this light has no
      // resource name, before stays the head and the light goes to the end.
      if (theirs && strcasecmp(theirs, mine) > 0) {
        before = n;
        break;
      }
    }
  }
  IListInsertAfter(before->prev, &l->obj.lnk);
  // A light already in a list follows its new group there too.
  if (l->applied) ObjLightMoveGroup(l);
}

void ObjLightMoveGroup(ObjLightRes* l) {
  if (l) Place(l);
}

// Runs once per light: the last step sets applied, and later calls return at once. Values set by
// an action also count as applied, so a resource never overwrites them.
void ObjLightApplyRes(ObjLightRes* l) {
  if (!l || l->applied || !l->resource) return;
  const uint8_t* p = Payload(l);
  // Leaves applied at 0, so an update tries again once usable data is there.
  if (!p) return;
  ResNode* res = l->resource;
  Obj* vel = ObjFindChildVel(&l->obj);
  for (int k = 0; k < 3; k++) l->color[k] = packfmt::GetF32(p + LIGHT_RES_COLOUR + 4 * k);
  l->intensity = packfmt::GetF32(p + LIGHT_RES_INTENSITY);
  l->shadowIntensity = packfmt::GetF32(p + LIGHT_RES_SHADOW_INTENSITY);
  l->kind = p[LIGHT_RES_KIND];
  l->colorAlpha = l->specularAlpha = l->ambientAlpha = 1.0f;
  // The payload has one colour and no ambient part, so specular starts as a copy of the main
  // colour and ambient as black.
  memcpy(l->specularColor, l->color, sizeof l->color);
  l->specularIntensity = l->intensity;
  memset(l->ambientColor, 0, sizeof l->ambientColor);
  l->ambientIntensity = 0.0f;
  // Needed before FindPartner, which builds the partner's name from this field and gives up when
  // it is empty.
  if (!l->name[0]) StrCopyN(l->name, res->name, sizeof l->name);
  const float* q = nullptr;
  float params[4];
  for (int k = 0; k < 4; k++) params[k] = packfmt::GetF32(p + LIGHT_RES_PARAMS + 4 * k);
  q = params;
  const float falloff = ParamFloat(res, "falloff", 1.0f);
  if (l->kind == LIGHT_SPOT) {
    l->spotAngle = q[0];
    l->spotExponent = q[1];
    l->attConstant = 0.0f;
    l->attLinear = q[2];
    l->attQuadratic = q[3];
    l->spotFalloff = falloff;
    // Here -1 marks a missing radius, so a spot may state 0 and keep it. A derived radius also
    // replaces the falloff parameter just stored.
    const float radius = ParamFloat(res, "radius", -1.0f);
    if (radius != -1.0f) {
      l->spotRadius = radius;
    } else {
      DeriveRadius(l->intensity, l->attLinear, l->attQuadratic, &l->spotRadius, &l->spotFalloff);
    }
  } else if (l->kind == LIGHT_POINT) {
    l->attConstant = 0.0f;
    l->attLinear = q[0];
    l->attQuadratic = q[1];
    l->pointFalloff = falloff;
    // For a point light 0 is the missing value, so an explicit "radius" of 0 is derived from the
    // attenuation as well.
    const float radius = ParamFloat(res, "radius", 0.0f);
    if (radius != 0.0f) {
      l->pointRadius = radius;
    } else {
      DeriveRadius(l->intensity, l->attLinear, l->attQuadratic, &l->pointRadius, &l->pointFalloff);
    }
  }
  // Avoids three zero factors: a light without attenuation gets a constant factor of 1. The radius
  // is already derived by now and does not depend on this.
  if (l->attConstant == 0.0f && l->attLinear == 0.0f && l->attQuadratic == 0.0f)
    l->attConstant = 1.0f;

  const Vec3 position = GetVec3(p + LIGHT_RES_POSITION);
  Vec3 direction = GetVec3(p + LIGHT_RES_DIRECTION);
  VecNormalize(&direction);
  ResNode* path = nullptr;
  // The animated flag must be set before this call, since the payload bits copied below cannot set
  // it. The path shares the light resource's name, and when it is found the payload's position and
  // direction are not used.
  if ((l->flags & LIGHT_FLAG_ANIMATED) && ResGetByName(res->name, RESSUB_KAN, &path) == 0 && path) {
    Obj* kan = ObjFindChildKan(&l->obj);
    if (!kan) ObjCreateSplineKan(&kan, ObjChildList(&l->obj));
    if (kan) {
      ObjKanSetRes(kan, path);
      ObjKanSetSpeed(kan, 1.0f, 0.0f);
      // Puts the path at its absolute start, so a reused animation child does not continue from
      // its old position.
      ObjKanAdvance(kan, 0.0, 0);
    }
  } else if (vel && vel->lnk.sub == OBJSUB_VEL) {
    ObjVel* v = reinterpret_cast<ObjVel*>(vel);
    v->position = position;
    VecToEuler(&direction, &v->rotation);
  } else {
    // With neither a path nor a velocity child, the light holds its own transform, and the refresh
    // composes the matrix from these fields instead of asking the object tree.
    l->ownTransform = 1;
    l->position = position;
    l->direction = direction;
    VecToEuler(&direction, &l->rotation);
    const Vec3 one = {1.0f, 1.0f, 1.0f};
    Mat34Compose(&l->matrix, &l->rotation, &l->position, &one);
  }

  const uint8_t resFlags = p[LIGHT_RES_FLAGS];
  // The low five bits have the same meaning in both sets. Payload bit 0x20 must not be copied
  // directly because it is the animated flag on the object; it maps to 0x40, so a payload byte of
  // 0x21 adds 0x41.
  l->flags |= resFlags & 0x1Fu;
  if (resFlags & LIGHT_RES_FLAG_GROUP_SHADOW) l->flags |= LIGHT_FLAG_GROUP_SHADOW;
  if (l->flags & LIGHT_FLAG_GLOBAL) {
    SetDefaultShadowIntensity(packfmt::GetF32(p + LIGHT_RES_SHADOW_INTENSITY));
    const float range = packfmt::GetF32(p + LIGHT_RES_SHADOW_RANGE);
    if (range > 0.0f) l->shadowRange = range;
  }
  // Comes after the payload flags are merged, otherwise a no-specular bit from the resource would
  // undo what the pairing clears.
  FindPartner(l);
  Place(l);
  l->applied = 1;
}

void ObjLightUpdate(ObjLightRes* l) {
  if (!l) return;
  if (!l->applied) ObjLightApplyRes(l);
  ObjLightRefresh(l);
}

void ObjLightRefresh(ObjLightRes* l) {
  if (!l) return;
  if (l->ownTransform) {
    const Vec3 one = {1.0f, 1.0f, 1.0f};
    Mat34Compose(&l->matrix, &l->rotation, &l->position, &one);
  } else {
    Mat34 m;
    Vec3 pos, euler;
    // If the lookup fails, the previous matrix and position stay in use.
    if (ObjGetWorldTransform(0, &l->obj, &m, &pos, &euler, nullptr) >= 0) {
      l->matrix = m;
      l->position = pos;
      // Ambient and point lights have no heading, so their stored rotation is left alone.
      if (l->kind != LIGHT_AMBIENT && l->kind != LIGHT_POINT) l->rotation = euler;
    }
  }
  const float* r = l->matrix.rot.m;
  // The light points against the third axis of its matrix, so this replaces the direction stored
  // at set-up.
  l->direction = Vec3{-r[6], -r[7], -r[8]};
  for (int k = 0; k < 3; k++) l->diffuse[k] = l->intensity * l->color[k];
  l->diffuse[3] = 1.0f;
  Obj* partner = l->partnerId ? ObjGetById(l->partnerId) : nullptr;
  if (ObjLightRes* p = AsLight(partner)) {
    // Takes the partner's diffuse product as its latest refresh left it, which can be one update
    // behind. If the id no longer leads to a light, the light's own specular colour is used.
    memcpy(l->specular, p->diffuse, sizeof l->specular);
  } else {
    for (int k = 0; k < 3; k++) l->specular[k] = l->specularIntensity * l->specularColor[k];
    l->specular[3] = 1.0f;
  }
  for (int k = 0; k < 3; k++) l->ambient[k] = l->ambientIntensity * l->ambientColor[k];
  l->ambient[3] = 1.0f;
  // The bounds below are computed from these ranges, so this has to come first.
  ObjLightComputeRanges(l);
  if (l->kind == LIGHT_POINT) l->pointBound = l->pointRange / kCos22_5;
  if (l->kind == LIGHT_SPOT) {
    // The stored cone angle is the full one, so this is the cosine of half the half-angle: a 60
    // degree cone of range 10 gives 10 / cos 15, about 10.35. A cosine of 0 or less, from a cone
    // of 360 degrees or more, keeps the plain range.
    const float c = cosf(l->spotConeAngle * 0.25f * kPi / 180.0f);
    l->spotBound = c > 0.0f ? l->spotRange / c : l->spotRange;
  }
}

// ---- Action set-ups ------------------------------------------------------------------------------

int ObjLightSetPoint(ObjLightRes* l, Obj* velocity, const ObjLightActionParams* p) {
  if (!l || !p) return -1;
  ActionStart(l);
  MoveChannel(l, velocity, &p->position, nullptr);
  l->kind = LIGHT_POINT;
  ActionColours(l, p);
  l->pointRadius = p->radius;
  l->pointFalloff = p->falloff;
  ActionAmbient(l, p);
  ActionFinish(l);
  return 0;
}

int ObjLightSetSpot(ObjLightRes* l, Obj* velocity, const ObjLightActionParams* p) {
  if (!l || !p) return -1;
  ActionStart(l);
  MoveChannel(l, velocity, &p->position, &p->angles);
  l->kind = LIGHT_SPOT;
  ActionColours(l, p);
  l->spotAngle = p->spotAngle;
  l->spotExponent = p->spotExponent;
  l->spotRadius = p->radius;
  l->spotFalloff = p->falloff;
  // 0 and 1 both select the neutral 1; a value such as 0.5 is kept.
  l->spotShadowParam =
      (p->spotShadowParam == 0.0f || p->spotShadowParam == 1.0f) ? 1.0f : p->spotShadowParam;
  if (p->shadow) l->flags |= LIGHT_FLAG_SHADOWED;
  if (p->projTexture && p->projTexture[0]) {
    uint32_t texture = 0;
    // A texture that is not found leaves the current one in place.
    if (ResImgFindByName(p->projTexture, nullptr, &texture) == 0) l->projTexture = texture;
  }
  ActionAmbient(l, p);
  ActionFinish(l);
  return 0;
}

// Takes only the main colour and intensity, and no velocity channel, as an ambient light has
// neither place nor heading.
int ObjLightSetAmbient(ObjLightRes* l, const ObjLightActionParams* p) {
  if (!l || !p) return -1;
  ActionStart(l);
  l->kind = LIGHT_AMBIENT;
  for (int k = 0; k < 3; k++) l->color[k] = Unit(p->color[k]);
  l->intensity = p->intensity;
  l->colorAlpha = 1.0f;
  ActionFinish(l);
  return 0;
}

int ObjLightSetHemi(ObjLightRes* l, const ObjLightActionParams* p) {
  if (!l || !p) return -1;
  ActionStart(l);
  l->kind = LIGHT_HEMI;
  for (int k = 0; k < 3; k++) {
    l->color[k] = Unit(p->color[k]);
    // The second colour and its intensity are read whatever the separate-specular and
    // specular-intensity switches say.
    l->specularColor[k] = Unit(p->specularColor[k]);
  }
  l->intensity = p->intensity;
  l->hemiParamA = p->hemiParamA;
  l->specularIntensity = p->specularIntensity;
  l->hemiParamB = p->hemiParamB;
  ActionFinish(l);
  return 0;
}

int ObjLightSetDirectional(ObjLightRes* l, Obj* velocity, const ObjLightActionParams* p) {
  if (!l || !p) return -1;
  ActionStart(l);
  MoveChannel(l, velocity, nullptr, &p->angles);
  l->kind = LIGHT_DIRECTIONAL;
  ActionColours(l, p);
  if (p->shadow) l->flags |= LIGHT_FLAG_SHADOWED;
  if (p->sun) l->flags |= LIGHT_FLAG_SHADOW_PASS | LIGHT_FLAG_GLOBAL;
  // Reset on each call, so a range from an earlier action does not survive when the range switch
  // is off.
  l->shadowRange = -1.0f;
  if (p->shadow || p->sun) {
    l->shadowIntensity = p->shadowIntensity;
    if (p->shadowRangeSwitch) l->shadowRange = p->shadowRange;
    l->shadowSplit = p->shadowSplit;
    // Only a light in group 31 passes its shadow intensity on as the renderer's default; the
    // resource set-up decides this by the global flag instead.
    if (l->group == 31) SetDefaultShadowIntensity(l->shadowIntensity);
  }
  ActionFinish(l);
  return 0;
}

// ---- Wipe ----------------------------------------------------------------------------------------

int ObjLightWipe(const char* groupName) {
  // Starts at -1 to include the one folder outside the numbered groups.
  for (int g = -1; g < OBJ_LIGHT_GROUPS; g++) {
    IListNode* head = ObjGetLightGroup(g);
    if (!head) continue;
    for (IListNode* n = head->next; n && n != head && n->type != 0; n = n->next) {
      if (!ObjIsObject(n)) continue;
      Obj* obj = ObjFromNode(n);
      ObjLightRes* l = AsLight(obj);
      // The group name must match in case, unlike the resource and partner names, which are
      // compared without it.
      if (!groupName || !l || strcmp(l->groupName, groupName) == 0) ObjKill(obj);
    }
  }
  return 0;
}
