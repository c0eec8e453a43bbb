// The steps of the path and animation actions that the camera actions and the tests share: the
// watch of a key animation, the duration and the two-key private path of a blend into another
// path, and the random start of a texture animation.
// Depends on: core (text, formatting), objects (key animations, resource holders, velocity
// children, scenes, placeholders), actions/actmotionparams.
#pragma once
#include <stdint.h>

#include "actions/actmotionparams.h"
#include "objects/objkan.h"
#include "objects/restype.h"

// Steps 4 to 6 of the watches: PSM_NEXT at the path's end or once the position reaches
// frame x 16 (frame above 0); on the first call with stop and the frame ahead, the stop mark is
// set and PSM_STAY; else PSM_STAY.
int32_t SM_WatchKan(ObjKeyAnim* kan, const SM_SplineWatch_Params* params, int32_t calls);
// The blend path's duration: value ms with useTime (negative: 0); with useSpeed the distance
// over value when value is above 0, else own; else own.
float SM_SplineBlendDuration(const SM_SplineBlend_Params* params, float distance, float own);
// The owner's private blend path "blend_to_<name>" (the previous one killed): two keys, from the
// given place to the first key of the target path, of that duration (0: the path's own); null
// when it cannot be made.
ResNode* SM_SplineBlendPath(Obj* owner, const char* name, const Vec3& pos, const Vec3& rot,
                            const Vec3& scale, const ResKanKey& to, float duration);
// The random start of a texture animation: time rand() modulo the whole part of
// frameCount / rate, then frame rand() modulo frameCount (in that order); a divisor below 1 makes
// its field 0.
void SM_UvAnimRandomStart(int32_t frameCount, float rate, float* time, int32_t* frame);
