// Environment-map, sky and screen-effect actions of the general table (environment maps, sky
// box, SSAO, tone mapping, post effects, comic outline, swipes, glow map, fur, particle glow,
// the TOVK particle mode), the general table's effect-group actions (attach, kill, create,
// emit from an object, projectiles) and the fx-group table (launch, age, kill and retime
// particles, emit meshes, the TWEEK actions on emitter definitions).
// Depends on: core (text, maths, pools, tables), datatypes (the execution engine), objects
// (display, effect-group, emitter and collision objects, attachments, resources), render
// (render views, environment and proxy maps, sky box), effects (presets, particle emitters),
// actions/actshared.
#pragma once
#include <stdint.h>

#include "actions/actfxparams.h"
#include "datatypes/psm.h"
#include "effects/particle.h"

struct ObjDispRes;

// The rows of the general table (ids 133, 182, 184, 188, 189, 192-197, 210-212, 243-252, 301,
// 302) and of the fx-group table (305-315).
const PSM_Action* ActEffectsRows(int* count);
const PSM_Action* ActFxGroupRows(int* count);

// The swipe values of a display object (ObjDispRes draw.swipe): fraction, value, direction and
// second value of channels 0 and 1, then swipe values 3 and 4.
enum {
  ACT_SWIPE_FRACTION = 0,
  ACT_SWIPE_VALUE = 2,
  ACT_SWIPE_DIRECTION = 4,
  ACT_SWIPE_SECOND = 6,
  ACT_SWIPE_VALUE3 = 8,
  ACT_SWIPE_VALUE4 = 9,
};
// Both channels idle: fraction 1, value 0, direction 0 (second: the second values 0 too).
void ActSwipeReset(ObjDispRes* d, int second);

// The cone value of an emit angle (degrees): 1 - angle / 90, -1 for an angle of 0.
float ActEmitCone(float angle);
// A projectile's life: lifeMs, 1000 for 0.
uint32_t ActProjectileLife(int32_t lifeMs);
// The TWEEK actions on one emitter definition.
void ActTweakEmitterRate(ParticleEmitter* d, const SM_TweekEmitterEject_Params* p);
void ActTweakEmitterPosVel(ParticleEmitter* d, const SM_TweekEmitterPosVel_Params* p);
void ActTweakEmitterDynamics(ParticleEmitter* d, const SM_TweekEmitterDynamics_Params* p);
void ActTweakEmitterColor(ParticleEmitter* d, const SM_TweekEmitterColor_Params* p);
void ActTweakEmitterImg(ParticleEmitter* d, const SM_TweekEmitterImg_Params* p);
