/*
 * Carries out the light actions: it creates, recolours, blends, groups and attaches lights, and
 * switches projected shadows. A handler finds its record through ActParams and its object through
 * ActOwner, and checks the object's kind before casting. The blends store the light's state in
 * their own record on the first call and return PSM_STAY until the time is up, then PSM_NEXT. A
 * handler returns -1 when something it requires is absent, while several cases that merely do not
 * apply pass on with PSM_NEXT. The table near the end binds each action id to its record type and
 * handler.
 */
#include "actions/actlight.h"

#include <math.h>
#include <string.h>

#include "actions/actfxparams.h"
#include "actions/actshared.h"
#include "core/vecmath.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objattach.h"
#include "objects/objlight.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/res.h"
#include "objects/objvel.h"
#include "render/camera.h"
#include "render/rendertarget.h"
#include "render/rstatelights.h"
#include "render/shaderops.h"

namespace {

typedef int32_t Result;
// Gives the handlers the one signature that the action rows store. calls is 0 on the first call of
// an instruction, and ms is the time it has been running.
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
// Ends without a semicolon, so it can also follow another void cast and a comma where block is
// unused too.
#define UNUSED_ARGS (void)calls, (void)ms, (void)slice

// Blend targets come in degrees, while the velocity object's rotation is in radians: 90 becomes
// about 1.571.
const float kDegToRad = 3.14159265358979f / 180.0f;

// The cast is valid only for an object whose sub type says it is a light, so another object, or
// null, gives null.
ObjLightRes* Light(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_LIGHTRES ? reinterpret_cast<ObjLightRes*>(obj) : nullptr;
}
// Looks the velocity object up by its id on each call instead of keeping a pointer. An id of 0, a
// stale id that now belongs to another sub type, and an object marked dead all give null.
ObjVel* Vel(PSM_ExeContext* c, void* block) {
  SM_ParamsHead* head = ActHead(c, block);
  Obj* v = head && head->vel ? ObjGetById(head->vel) : nullptr;
  return v && v->lnk.sub == OBJSUB_VEL && !(v->lnk.flags & OBJ_FLAG_DEAD)
             ? reinterpret_cast<ObjVel*>(v)
             : nullptr;
}

// ---- Creation ----------------------------------------------------------------------------------

// The create records brought into the light set-ups' parameters.
void Rgb(int out[3], int32_t r, int32_t g, int32_t b) { out[0] = r, out[1] = g, out[2] = b; }
// The empty initialiser zeroes the parameters that a point light has no field for, such as its
// angles and shadow settings. The other overloads rely on the same.
ObjLightActionParams From(const SM_CreatePointLight_Params& p) {
  ObjLightActionParams a = {};
  a.position = Vec3{p.x, p.y, p.z};
  Rgb(a.color, p.r, p.g, p.b);
  a.intensity = p.diffuseIntensity;
  a.separateSpecular = p.useSpecular;
  Rgb(a.specularColor, p.sr, p.sg, p.sb);
  a.specularIntensitySwitch = p.useSpecularIntensity;
  a.specularIntensity = p.specularIntensity;
  a.radius = p.valueA;
  a.falloff = p.valueB;
  Rgb(a.ambientColor, p.tr, p.tg, p.tb);
  a.ambientIntensity = p.thirdIntensity;
  return a;
}
// The image text is passed in because the result only points to it. The caller has to keep that
// text alive until the light is set up.
ObjLightActionParams From(const SM_CreateSpotLight_Params& p, const char* image) {
  ObjLightActionParams a = {};
  a.position = Vec3{p.x, p.y, p.z};
  a.angles = Vec3{p.rx, p.ry, p.rz};
  Rgb(a.color, p.r, p.g, p.b);
  a.intensity = p.diffuseIntensity;
  a.separateSpecular = p.useSpecular;
  Rgb(a.specularColor, p.sr, p.sg, p.sb);
  a.specularIntensitySwitch = p.useSpecularIntensity;
  a.specularIntensity = p.specularIntensity;
  a.spotAngle = p.spot[0];
  a.spotExponent = p.spot[1];
  a.radius = p.spot[2];
  a.falloff = p.spot[3];
  a.shadow = p.shadow;
  a.projTexture = image;
  Rgb(a.ambientColor, p.tr, p.tg, p.tb);
  a.ambientIntensity = p.thirdIntensity;
  a.spotShadowParam = p.spotValue5;
  return a;
}
ObjLightActionParams From(const SM_CreateAmbientLight_Params& p) {
  ObjLightActionParams a = {};
  Rgb(a.color, p.r, p.g, p.b);
  a.intensity = p.intensity;
  return a;
}
// The second colour travels in the specular fields, which is also where the hemi blend looks for
// it.
ObjLightActionParams From(const SM_CreateHemiAmbientLight_Params& p) {
  ObjLightActionParams a = {};
  Rgb(a.color, p.r1, p.g1, p.b1);
  a.intensity = p.intensity1;
  a.hemiParamA = p.valueA;
  Rgb(a.specularColor, p.r2, p.g2, p.b2);
  a.specularIntensity = p.intensity2;
  a.hemiParamB = p.valueB;
  return a;
}
// No position is filled in. shadowRange goes along with its switch, so the set-up can tell an
// unset range from a range of 0.
ObjLightActionParams From(const SM_CreateDirectionalLight_Params& p) {
  ObjLightActionParams a = {};
  a.angles = Vec3{p.rx, p.ry, p.rz};
  Rgb(a.color, p.r, p.g, p.b);
  a.intensity = p.diffuseIntensity;
  a.separateSpecular = p.useSpecular;
  Rgb(a.specularColor, p.sr, p.sg, p.sb);
  a.specularIntensitySwitch = p.useSpecularIntensity;
  a.specularIntensity = p.specularIntensity;
  a.shadow = p.shadow;
  a.sun = p.sun;
  a.shadowIntensity = p.shadowValue;
  a.shadowRangeSwitch = p.useShadowRange;
  a.shadowRange = p.shadowRange;
  a.shadowSplit = p.directionalValue;
  return a;
}

HANDLER(SM_LightCreatePoint) {
  UNUSED_ARGS;
  SM_CreatePointLight_Params* p = ActParams<SM_CreatePointLight_Params>(c, params);
  ObjLightRes* l = Light(ActOwner(c, block));
  if (!p || !l) return -1;
  ObjVel* vel = Vel(c, block);
  const ObjLightActionParams a = From(*p);
  // The velocity object is optional here, so null is passed on instead of the address of a member
  // of a null pointer.
  ObjLightSetPoint(l, vel ? &vel->obj : nullptr, &a);
  return PSM_NEXT;
}
HANDLER(SM_LightCreateSpot) {
  UNUSED_ARGS;
  SM_CreateSpotLight_Params* p = ActParams<SM_CreateSpotLight_Params>(c, params);
  ObjLightRes* l = Light(ActOwner(c, block));
  if (!p || !l) return -1;
  ObjVel* vel = Vel(c, block);
  // A named local and not a temporary inside From: the parameters hold a pointer to this text,
  // which must last through ObjLightSetSpot.
  const ActText image(p->image);
  const ObjLightActionParams a = From(*p, image);
  ObjLightSetSpot(l, vel ? &vel->obj : nullptr, &a);
  return PSM_NEXT;
}
HANDLER(SM_LightCreateAmbient) {
  UNUSED_ARGS;
  SM_CreateAmbientLight_Params* p = ActParams<SM_CreateAmbientLight_Params>(c, params);
  ObjLightRes* l = Light(ActOwner(c, block));
  if (!p || !l) return -1;
  const ObjLightActionParams a = From(*p);
  ObjLightSetAmbient(l, &a);
  return PSM_NEXT;
}
HANDLER(SM_LightCreateHemi) {
  UNUSED_ARGS;
  SM_CreateHemiAmbientLight_Params* p = ActParams<SM_CreateHemiAmbientLight_Params>(c, params);
  ObjLightRes* l = Light(ActOwner(c, block));
  if (!p || !l) return -1;
  const ObjLightActionParams a = From(*p);
  ObjLightSetHemi(l, &a);
  return PSM_NEXT;
}
// A directional light needs its velocity channel.
HANDLER(SM_LightCreateDirect) {
  UNUSED_ARGS;
  SM_CreateDirectionalLight_Params* p = ActParams<SM_CreateDirectionalLight_Params>(c, params);
  ObjLightRes* l = Light(ActOwner(c, block));
  ObjVel* vel = Vel(c, block);
  if (!p || !l || !vel) return -1;
  const ObjLightActionParams a = From(*p);
  ObjLightSetDirectional(l, &vel->obj, &a);
  return PSM_NEXT;
}

// ---- Timed blends ------------------------------------------------------------------------------

// The blends' steps: the light and vel (both required), the fraction of instrMs over ms.
float Fraction(int32_t instrMs, int32_t ms) {
  // Avoids a division by zero and lets a blend without a length land on its target at once.
  // Otherwise 250 of 1000 ms gives 0.25, and 1200 of 1000 is held at 1.
  if (ms <= 0) return 1.0f;
  const float f = static_cast<float>(instrMs) / static_cast<float>(ms);
  return f > 1.0f ? 1.0f : f;
}
// Cuts off and does not round: 0.5 * 255 = 127.5 becomes 127.
int32_t Byte(float v) { return static_cast<int32_t>(v * 255.0f); }
void TakeColor(int32_t start[3], const float from[3]) {
  for (int i = 0; i < 3; i++) start[i] = Byte(from[i]);
}
// Works in steps of 1/255. From 100 to 200 at f = 0.5 the channel is 150 / 255, about 0.588. At
// the end the start is left out of the sum, so no rounding remains in the result.
void BlendColor(float to[3], const int32_t start[3], int32_t r, int32_t g, int32_t b, float f) {
  const int32_t target[3] = {r, g, b};
  for (int i = 0; i < 3; i++) {
    to[i] = f >= 1.0f
                ? static_cast<float>(target[i]) / 255.0f
                : (static_cast<float>(start[i]) + f * static_cast<float>(target[i] - start[i])) /
                      255.0f;
  }
}
// A finished blend holds the target exactly.
float Lerp(float a, float b, float f) { return f >= 1.0f ? b : a + f * (b - a); }
// Turns the target into radians before adding the start, which already is in radians. A relative
// 90 from a start of 0.5 therefore aims at about 2.071.
void BlendRotation(Vec3* rot, const float start[3], float rx, float ry, float rz, int relative,
                   float f) {
  float target[3] = {rx * kDegToRad, ry * kDegToRad, rz * kDegToRad};
  if (relative) {
    for (int i = 0; i < 3; i++) target[i] += start[i];
  }
  rot->x = AngleLerp(start[0], target[0], f);
  rot->y = AngleLerp(start[1], target[1], f);
  rot->z = AngleLerp(start[2], target[2], f);
}
// The relative target is built from the stored start, not from the current position, so it stays
// the same on each call. Starting at 10 with x = 5 and f = 0.5 gives 12.5.
void BlendPosition(Vec3* pos, const float start[3], float x, float y, float z, int relative,
                   float f) {
  const float target[3] = {relative ? start[0] + x : x, relative ? start[1] + y : y,
                           relative ? start[2] + z : z};
  pos->x = Lerp(start[0], target[0], f);
  pos->y = Lerp(start[1], target[1], f);
  pos->z = Lerp(start[2], target[2], f);
}
// Below 1 the instruction stays and is called again. At 1 the target has been written and the next
// instruction may run.
Result Done(float f) { return f < 1.0f ? PSM_STAY : PSM_NEXT; }

// The light (of kind) and vel, or the result to give at once.
template <typename T>
bool BlendStart(PSM_ExeContext* c, void* block, void* params, int kind, T** p, ObjLightRes** l,
                ObjVel** v, Result* early) {
  *p = ActParams<T>(c, params);
  *l = Light(ActOwner(c, block));
  *v = Vel(c, block);
  // All three are required, even for an ambient light, which has nothing to move. The pointers may
  // be null on return, so a caller must look at them only after a true result.
  if (!*p || !*l || !*v) {
    *early = -1;
    return false;
  }
  // A light of another kind is passed over without an error and without being changed.
  if ((*l)->kind != kind) {
    *early = PSM_NEXT;
    return false;
  }
  return true;
}

HANDLER(SM_LightBlendAmbient) {
  (void)slice;
  SM_BlendAmbientLight_Params* p;
  ObjLightRes* l;
  ObjVel* v;
  Result early;
  if (!BlendStart(c, block, params, LIGHT_AMBIENT, &p, &l, &v, &early)) return early;
  // The start is taken once. Interpolating from the light's current value would start each call
  // from the previous result and bend the blend.
  if (calls == 0) {
    int32_t s[3];
    TakeColor(s, l->color);
    p->startR = s[0], p->startG = s[1], p->startB = s[2];
    p->startIntensity = l->intensity;
  }
  const float f = Fraction(ms, p->ms);
  // Only the switched properties are written, so another action can change the rest while this
  // blend runs.
  if (p->useColor) {
    const int32_t s[3] = {p->startR, p->startG, p->startB};
    BlendColor(l->color, s, p->r, p->g, p->b, f);
  }
  if (p->useIntensity) l->intensity = Lerp(p->startIntensity, p->intensity, f);
  return Done(f);
}

HANDLER(SM_LightBlendHemi) {
  (void)slice;
  SM_BlendHemiAmbientLight_Params* p;
  ObjLightRes* l;
  ObjVel* v;
  Result early;
  if (!BlendStart(c, block, params, LIGHT_HEMI, &p, &l, &v, &early)) return early;
  // Every start value is taken, switched on or not, which keeps this step independent of the
  // switches read below.
  if (calls == 0) {
    TakeColor(p->startColor1, l->color);
    p->startIntensity1 = l->intensity;
    p->startValueA = l->hemiParamA;
    TakeColor(p->startColor2, l->specularColor);
    p->startIntensity2 = l->specularIntensity;
    p->startValueB = l->hemiParamB;
  }
  const float f = Fraction(ms, p->ms);
  if (p->useColor1) BlendColor(l->color, p->startColor1, p->r1, p->g1, p->b1, f);
  if (p->useIntensity1) l->intensity = Lerp(p->startIntensity1, p->intensity1, f);
  if (p->useValueA) l->hemiParamA = Lerp(p->startValueA, p->valueA, f);
  if (p->useColor2) BlendColor(l->specularColor, p->startColor2, p->r2, p->g2, p->b2, f);
  if (p->useIntensity2) l->specularIntensity = Lerp(p->startIntensity2, p->intensity2, f);
  if (p->useValueB) l->hemiParamB = Lerp(p->startValueB, p->valueB, f);
  return Done(f);
}

HANDLER(SM_LightBlendPoint) {
  (void)slice;
  SM_BlendPointLight_Params* p;
  ObjLightRes* l;
  ObjVel* v;
  Result early;
  if (!BlendStart(c, block, params, LIGHT_POINT, &p, &l, &v, &early)) return early;
  // The start position comes from the velocity object, since BlendPosition writes its result
  // there.
  if (calls == 0) {
    p->startPos[0] = v->position.x, p->startPos[1] = v->position.y;
    p->startPos[2] = v->position.z;
    TakeColor(p->startDiffuse, l->color);
    p->startDiffuseIntensity = l->intensity;
    TakeColor(p->startSpecular, l->specularColor);
    p->startSpecularIntensity = l->specularIntensity;
    p->startValueA = l->pointRadius;
    p->startValueB = l->pointFalloff;
  }
  const float f = Fraction(ms, p->ms);
  if (p->usePos) BlendPosition(&v->position, p->startPos, p->x, p->y, p->z, p->relative, f);
  if (p->useDiffuse) BlendColor(l->color, p->startDiffuse, p->dr, p->dg, p->db, f);
  if (p->useDiffuseIntensity) l->intensity = Lerp(p->startDiffuseIntensity, p->diffuseIntensity, f);
  if (p->useSpecular) BlendColor(l->specularColor, p->startSpecular, p->sr, p->sg, p->sb, f);
  if (p->useSpecularIntensity) {
    l->specularIntensity = Lerp(p->startSpecularIntensity, p->specularIntensity, f);
  }
  if (p->useValueA) l->pointRadius = Lerp(p->startValueA, p->valueA, f);
  if (p->useValueB) l->pointFalloff = Lerp(p->startValueB, p->valueB, f);
  if (p->useThird) BlendColor(l->ambientColor, p->startThird, p->tr, p->tg, p->tb, f);
  if (p->useThirdIntensity) {
    l->ambientIntensity = Lerp(static_cast<float>(p->startThirdIntensity), p->thirdIntensity, f);
  }
  return Done(f);
}

HANDLER(SM_LightBlendSpot) {
  (void)slice;
  SM_BlendSpotLight_Params* p;
  ObjLightRes* l;
  ObjVel* v;
  Result early;
  if (!BlendStart(c, block, params, LIGHT_SPOT, &p, &l, &v, &early)) return early;
  // Pointers to the light's four cone fields, in the order of startSpot and of the use and target
  // arrays below. A change to one order must be made in all of them.
  float* spots[4] = {&l->spotAngle, &l->spotExponent, &l->spotRadius, &l->spotFalloff};
  if (calls == 0) {
    p->startPos[0] = v->position.x, p->startPos[1] = v->position.y;
    p->startPos[2] = v->position.z;
    p->startRot[0] = v->rotation.x, p->startRot[1] = v->rotation.y;
    p->startRot[2] = v->rotation.z;
    TakeColor(p->startDiffuse, l->color);
    p->startDiffuseIntensity = l->intensity;
    TakeColor(p->startSpecular, l->specularColor);
    p->startSpecularIntensity = l->specularIntensity;
    for (int i = 0; i < 4; i++) p->startSpot[i] = *spots[i];
  }
  const float f = Fraction(ms, p->ms);
  if (p->usePos) BlendPosition(&v->position, p->startPos, p->x, p->y, p->z, p->relative, f);
  if (p->useRot) BlendRotation(&v->rotation, p->startRot, p->rx, p->ry, p->rz, p->rotRelative, f);
  if (p->useDiffuse) BlendColor(l->color, p->startDiffuse, p->dr, p->dg, p->db, f);
  if (p->useDiffuseIntensity) l->intensity = Lerp(p->startDiffuseIntensity, p->diffuseIntensity, f);
  if (p->useSpecular) BlendColor(l->specularColor, p->startSpecular, p->sr, p->sg, p->sb, f);
  if (p->useSpecularIntensity) {
    l->specularIntensity = Lerp(p->startSpecularIntensity, p->specularIntensity, f);
  }
  const int32_t use[4] = {p->useSpot1, p->useSpot2, p->useSpot3, p->useSpot4};
  const float target[4] = {p->spot1, p->spot2, p->spot3, p->spot4};
  // A cone value without its switch is not written and keeps whatever the light has.
  for (int i = 0; i < 4; i++) {
    if (use[i]) *spots[i] = Lerp(p->startSpot[i], target[i], f);
  }
  if (p->useThird) BlendColor(l->ambientColor, p->startThird, p->tr, p->tg, p->tb, f);
  if (p->useThirdIntensity) {
    l->ambientIntensity = Lerp(static_cast<float>(p->startThirdIntensity), p->thirdIntensity, f);
  }
  return Done(f);
}

HANDLER(SM_LightBlendDirect) {
  (void)slice;
  SM_BlendDirectionalLight_Params* p;
  ObjLightRes* l;
  ObjVel* v;
  Result early;
  // The kind check matters for shadowSplit too, which is read and written here as a directional
  // light's value.
  if (!BlendStart(c, block, params, LIGHT_DIRECTIONAL, &p, &l, &v, &early)) return early;
  if (calls == 0) {
    p->startRot[0] = v->rotation.x, p->startRot[1] = v->rotation.y;
    p->startRot[2] = v->rotation.z;
    TakeColor(p->startDiffuse, l->color);
    p->startDiffuseIntensity = l->intensity;
    TakeColor(p->startSpecular, l->specularColor);
    p->startSpecularIntensity = l->specularIntensity;
    p->startValue = l->shadowSplit;
  }
  const float f = Fraction(ms, p->ms);
  if (p->useRot) BlendRotation(&v->rotation, p->startRot, p->rx, p->ry, p->rz, p->rotRelative, f);
  if (p->useDiffuse) BlendColor(l->color, p->startDiffuse, p->dr, p->dg, p->db, f);
  if (p->useDiffuseIntensity) l->intensity = Lerp(p->startDiffuseIntensity, p->diffuseIntensity, f);
  if (p->useSpecular) BlendColor(l->specularColor, p->startSpecular, p->sr, p->sg, p->sb, f);
  if (p->useSpecularIntensity) {
    l->specularIntensity = Lerp(p->startSpecularIntensity, p->specularIntensity, f);
  }
  // 0 means no change. Any other whole number is the split to reach: from 1 to 3 at f = 0.5 gives
  // 2.
  if (p->value != 0) l->shadowSplit = Lerp(p->startValue, static_cast<float>(p->value), f);
  return Done(f);
}

// Sets or fades eight colour channels of a light of any kind, and needs no velocity object. The
// values are in the light's own units, so nothing is divided by 255.
HANDLER(SM_LightColorSet) {
  (void)slice;
  SM_SetLightColor_Params* p = ActParams<SM_SetLightColor_Params>(c, params);
  ObjLightRes* l = Light(ActOwner(c, block));
  if (!p || !l) return -1;
  // values, parts and the record's start share one index, so the three must list the channels in
  // the same order.
  float* values[8] = {&l->color[0],         &l->color[1],         &l->color[2],
                      &l->intensity,        &l->specularColor[0], &l->specularColor[1],
                      &l->specularColor[2], &l->specularIntensity};
  SM_LightColorPart* parts[8] = {&p->diffuseR,         &p->diffuseG,         &p->diffuseB,
                                 &p->diffuseIntensity, &p->specularR,        &p->specularG,
                                 &p->specularB,        &p->specularIntensity};
  // The first call stores the start and turns relative values into absolute targets inside the
  // record. Later calls can then treat set, add and mul alike: an intensity of 0.5 with an add of
  // 0.25 reads 0.75 from here on.
  if (calls == 0) {
    for (int i = 0; i < 8; i++) {
      p->start[i] = *values[i];
      if (p->add)
        parts[i]->value += *values[i];
      else if (p->mul)
        parts[i]->value *= *values[i];
    }
  }
  // Stays at 1 when no time is given, so the first call both resolves the targets and writes them.
  float f = 1.0f;
  if (p->ms != 0) {
    // A negative elapsed time counts as 0, because the cast to unsigned would otherwise turn it
    // into a huge value and end the fade at once.
    f = static_cast<float>(static_cast<uint32_t>(ms < 0 ? 0 : ms)) / static_cast<float>(p->ms);
  }
  // The last step writes the targets themselves and does not touch the channels that are switched
  // off.
  if (f >= 1.0f) {
    for (int i = 0; i < 8; i++) {
      if (parts[i]->use) *values[i] = parts[i]->value;
    }
    ObjLightRefresh(l);
    return PSM_NEXT;
  }
  // While the fade runs, a channel that is switched off is put back to its start value on each
  // call, so a change made to it by something else does not last.
  for (int i = 0; i < 8; i++) {
    *values[i] = parts[i]->use ? Lerp(p->start[i], parts[i]->value, f) : p->start[i];
  }
  ObjLightRefresh(l);
  return PSM_STAY;
}

// ---- Groups, shadows, discretization -----------------------------------------------------------

HANDLER(SM_ReflectLightGroup) {
  UNUSED_ARGS;
  SM_LightGroup_Params* p = ActParams<SM_LightGroup_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  // The group is handed to the shader operations, not stored in the owner, so the setting is not
  // tied to this object.
  ShaderOpsSetReflectionLightGroup(p->group);
  return PSM_NEXT;
}

HANDLER(SM_LightsDiscretize) {
  (void)block, UNUSED_ARGS;
  SM_LightsDiscretize_Params* p = ActParams<SM_LightsDiscretize_Params>(c, params);
  if (!p) return -1;
  // A negative step count changes nothing, but the instruction still counts as done.
  if (p->steps >= 0) RenderSetLightsDiscretize(p->on, p->steps);
  return PSM_NEXT;
}

HANDLER(SM_SetLightGroup) {
  UNUSED_ARGS;
  // The row gives the plain type int, so the parameter is read as one integer without a record.
  int32_t* p = ActParams<int32_t>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  const int32_t g = *p;
  // A negative group would index in front of the light lists.
  if (g < 0 || g > 255) return -1;
  if (owner->lnk.sub == OBJSUB_DISPRES) {
    // The field is a byte, which is why groups above 255 were refused: 256 would wrap to 0.
    reinterpret_cast<ObjDispRes*>(owner)->lightGroup = static_cast<uint8_t>(g);
    ObjDispResApplyMaterial(owner, 0);
  } else if (ObjLightRes* l = Light(owner)) {
    // The group is stored before the light joins, because ObjLightJoinGroup is given only the
    // light and no group number.
    l->group = g;
    ObjLightJoinGroup(l);
  }
  return PSM_NEXT;
}

HANDLER(SM_SetShadIntensity) {
  (void)block, UNUSED_ARGS;
  SM_LightGroupSetShadIntensity_Params* p =
      ActParams<SM_LightGroupSetShadIntensity_Params>(c, params);
  // Values out of range are dropped without an error. A NaN intensity fails both comparisons and
  // is dropped too.
  if (p && p->group <= 256 && p->intensity >= 0.0f && p->intensity <= 1.0f) {
    // Group 256 is the default of the groups without their own.
    if (p->group == LIGHT_GROUP_COUNT)
      RStateSetShadowIntensity(p->intensity);
    else
      LightGroupShadowIntensities()[p->group] = p->intensity;
  }
  return PSM_NEXT;
}

// Creates a light from a named resource as a child of the owner and ties it to one of the owner's
// joints. A missing resource or a failed creation passes on to the next instruction instead of
// reporting an error.
HANDLER(SM_AttachLight) {
  UNUSED_ARGS;
  SM_AttachLight_Params* p = ActParams<SM_AttachLight_Params>(c, params);
  if (!ActHead(c, block) || !p) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  const ActText name(p->light);
  ResNode* res = ResFind(nullptr, name, RESSUB_LIGHT, nullptr);
  if (!res) return PSM_NEXT;
  Obj* light = nullptr;
  ObjCreate(&light, OBJSUB_LIGHTRES, sizeof(ObjLightRes), 0x60);
  if (!light) return PSM_NEXT;
  ObjAppendChild(owner, light);
  ObjLightRes* l = reinterpret_cast<ObjLightRes*>(light);
  l->flags |= LIGHT_FLAG_ANIMATED;
  // The resource has to be set before ObjLightApplyRes, which receives only the light.
  l->resource = res;
  ObjLightApplyRes(l);
  // The attachment goes in front of the light's key animation, else after its last child; it
  // follows the owner's joint of that name (its skinning matrix).
  IListNode* after = ObjChildList(light)->prev;
  if (Obj* kan = ObjFindChildKan(light)) {
    if (p->speed > 0.0f) ObjKanSetSpeed(kan, p->speed, 0);
    ObjKanAddFlags(kan, 4);
    // Taking the node before the animation as the insertion point puts the attachment directly in
    // front of it. Without an animation the point stays at the last child found above.
    after = kan->lnk.prev;
  }
  const ActText joint(p->joint);
  Obj* attachment = nullptr;
  // The owner is given by its id, not by a pointer.
  ObjCreateAttachment(&attachment, nullptr, owner->oid, 2, 0, joint, 0, 0, 0, nullptr, 0, 0, after);
  if (owner->lnk.sub == OBJSUB_DISPRES) {
    reinterpret_cast<ObjDispRes*>(owner)->flags |= 0x4000;
  }
  return PSM_NEXT;
}

HANDLER(SM_SetProjShad) {
  UNUSED_ARGS;
  SM_SetProjShad_Params* p = ActParams<SM_SetProjShad_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner || owner->lnk.sub != OBJSUB_DISPRES) return PSM_NEXT;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(owner);
  const uint32_t kProjShadow = 0x40000000u;
  int cam = 0;
  if (p->on) {
    // Already on means nothing is updated. To change the height or colour, the shadow must first
    // be switched off and then on again.
    if (d->flags & kProjShadow) return PSM_NEXT;
    cam = ObjFindOwnerCamIndex(owner) + 1;
    d->flags |= kProjShadow;
    // The shadow's plane height and colour.
    d->projShadowY = p->values[0];
    d->projShadowColour = Vec3{p->values[1], p->values[2], p->values[3]};
  } else {
    if (!(d->flags & kProjShadow)) return PSM_NEXT;
    // The stored height and colour stay behind. They are overwritten the next time the shadow is
    // switched on.
    d->flags &= ~kProjShadow;
    cam = 1;
  }
  // The object is taken out and added again only after its flag has changed, so it is added with
  // the new state. Both calls use the same camera number.
  ObjRenderRemove(owner, cam);
  ObjRenderAdd(owner, cam);
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// The type name in a row must match the type its handler passes to ActParams, since the handler
// reads the parameters by that layout. Change both together.
const PSM_Action kRows[] = {
    ROW(142, "SET_LIGHTGROUP", "int", SM_SetLightGroup),
    ROW(143, "SET_SHADINTENSITY", "SM_LightGroupSetShadIntensity_Params", SM_SetShadIntensity),
    ROW(180, "ATTACH_LIGHT", "SM_AttachLight_Params", SM_AttachLight),
    ROW(228, "SET_PROJSHAD", "SM_SetProjShad_Params", SM_SetProjShad),
    ROW(230, "LIGHT_CREATE_POINT", "SM_CreatePointLight_Params", SM_LightCreatePoint),
    ROW(231, "LIGHT_CREATE_SPOT", "SM_CreateSpotLight_Params", SM_LightCreateSpot),
    ROW(232, "LIGHT_CREATE_AMBIENT", "SM_CreateAmbientLight_Params", SM_LightCreateAmbient),
    ROW(233, "LIGHT_CREATE_HEMI", "SM_CreateHemiAmbientLight_Params", SM_LightCreateHemi),
    ROW(234, "LIGHT_CREATE_DIRECT", "SM_CreateDirectionalLight_Params", SM_LightCreateDirect),
    ROW(235, "LIGHT_COLOR_SET", "SM_SetLightColor_Params", SM_LightColorSet),
    ROW(236, "LIGHT_BLEND_POINT", "SM_BlendPointLight_Params", SM_LightBlendPoint),
    ROW(237, "LIGHT_BLEND_SPOT", "SM_BlendSpotLight_Params", SM_LightBlendSpot),
    ROW(238, "LIGHT_BLEND_AMBIENT", "SM_BlendAmbientLight_Params", SM_LightBlendAmbient),
    ROW(239, "LIGHT_BLEND_HEMI", "SM_BlendHemiAmbientLight_Params", SM_LightBlendHemi),
    ROW(240, "LIGHT_BLEND_DIRECT", "SM_BlendDirectionalLight_Params", SM_LightBlendDirect),
    ROW(241, "REFLECT_LIGHTGROUP", "SM_LightGroup_Params", SM_ReflectLightGroup),
    ROW(242, "LIGHTS_DISCRETIZE", "SM_LightsDiscretize_Params", SM_LightsDiscretize),
};
#undef ROW

}  // namespace

// Kills the lights that are direct children of the owner, such as those SM_AttachLight adds.
// Lights deeper in the tree are not visited. params is only tested for null and not read.
int32_t SM_KillChildLights(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t,
                           int32_t*) {
  if (!ActHead(c, block) || !params) return -1;
  Obj* owner = ActOwner(c, block);
  if (!owner) return PSM_NEXT;
  // The next sibling is read from a child after ObjKill was called on it, so the loop depends on a
  // killed object keeping its link until then.
  for (Obj* child = ObjFirstChild(owner); child; child = ObjNextSibling(child)) {
    if (child->lnk.sub == OBJSUB_LIGHTRES) ObjKill(child);
  }
  return PSM_NEXT;
}

// count may be null for a caller that wants only the rows. The number comes from the array itself,
// so a new row needs no other change here.
const PSM_Action* ActLightRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}
