/*
 * Moves objects by constant acceleration: each update advances a channel's position, rotation and
 * scale by one clock step, applies texture wrapping, bounds and ground snap, then rebuilds the
 * local matrix from the result. The order matters, because the matrix is the output and has to see
 * the corrected values. The projectile code builds on this by giving an object a collision actor
 * to follow and handing the object's motion children to that actor. The render view functions keep
 * a state bit in step with the renderer's lists, and the relisting relies on that bit.
 */
#include "objects/objvel.h"

#include <math.h>

#include "core/frameclock.h"
#include "objects/obj_lib.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objxform.h"

// Unchecked cast: it works because obj is the first member of ObjVel, so the caller must already
// know the object is a velocity channel.
static ObjVel* AsVel(Obj* obj) { return reinterpret_cast<ObjVel*>(obj); }

static void Translation(Mat34* m, const Vec3& at) { Mat34Compose(m, nullptr, &at, nullptr); }

// With a pivot the result is T(pivot) * composed * T(-pivot), in the argument order of Mat34Mul.
// Without OBJVEL_PIVOT_KEEP the first factor stays the identity, so the pivot offset is taken out
// but not put back.
int ObjVelBuildMatrix(ObjVel* vel) {
  if (!vel) return -1;
  // No rotation is the identity (no sines to take); without a pivot the composed matrix is
  // the whole answer and goes straight into the channel.
  const Vec3& r = vel->rotation;
  const bool turned = r.x != 0.0f || r.y != 0.0f || r.z != 0.0f;
  const bool pivot = (vel->flags & OBJVEL_PIVOT) != 0;
  Mat34& m = vel->motion.matrix;
  Mat34 composed;
  Mat34Compose(pivot ? &composed : &m, turned ? &vel->rotation : nullptr, &vel->position,
               (vel->flags & OBJVEL_SCALE) ? &vel->scale : nullptr);
  if (pivot) {
    Mat34 around;
    Mat34Compose(&around, nullptr, nullptr, nullptr);
    if (vel->flags & OBJVEL_PIVOT_KEEP) Translation(&around, vel->pivot);
    Mat34Mul(&around, &around, &composed);
    Mat34 back;
    Translation(&back, Vec3{-vel->pivot.x, -vel->pivot.y, -vel->pivot.z});
    Mat34Mul(&m, &around, &back);
  }
  // Only the matrix is truncated; vel->position keeps its fraction, so slow motion still adds up.
  // A position of 2.75 gives 2 in the matrix, and -2.75 gives -2.
  if (vel->flags & OBJVEL_SNAP) {
    m.pos.x = truncf(m.pos.x);
    m.pos.y = truncf(m.pos.y);
    m.pos.z = truncf(m.pos.z);
  }
  return 0;
}

// The step of the channel's clock in whole ms.
static int ClockStep(uint32_t flags) {
  // The alternative clock wins when both clock flags are set; with neither, the game clock is
  // used.
  if (flags & OBJVEL_ALT_CLOCK) return FrameClock.altMs;
  if (flags & OBJVEL_REAL_CLOCK) return FrameClock.realMs;
  return FrameClock.gameMs;
}

// The value must be advanced before the rate, since the formula needs the rate from the start of
// the step. With rate 2, acceleration 0.5 and t 4 the value grows by 8 + 4 = 12 and the rate
// becomes 4.
static void Integrate(float* value, float* rate, float accel, float t) {
  *value += *rate * t + 0.5f * accel * t * t;
  *rate += accel * t;
}

static void IntegrateVec(Vec3* value, Vec3* rate, const Vec3& accel, float t) {
  Integrate(&value->x, &rate->x, accel.x, t);
  Integrate(&value->y, &rate->y, accel.y, t);
  Integrate(&value->z, &rate->z, accel.z, t);
}

// A texture position outside [-1, 1] taken back by whole units in one step, as the repeated
// "minus one until at most 1" would (it never ends for values where x - 1 == x): the exact
// fraction, and a whole number lands on 1 (-1 below zero); a position that is not finite
// becomes 0.
static float WrapUnit(float x) {
  if (!isfinite(x)) return 0.0f;
  if (x > 1.0f) {
    const float r = fmodf(x, 1.0f);
    // 2.25 gives 0.25, while 3.0 leaves no remainder and gives 1.
    return r > 0.0f ? r : 1.0f;
  }
  if (x < -1.0f) {
    const float r = fmodf(x, 1.0f);
    // fmodf keeps the sign of its first argument, so -2.5 gives -0.5 and -2.0 falls through to -1.
    return r < 0.0f ? r : -1.0f;
  }
  return x;
}

// Relies on x, y and z lying one after another in Vec3; k must be 0, 1 or 2.
static const float* Axis(const Vec3& v, int k) { return &v.x + k; }
static float* Axis(Vec3& v, int k) { return &v.x + k; }

// The upper bound is applied last, so it wins if the bounds cross: 0 with bounds 5 and 3 becomes
// 5, then 3.
static void ClampValue(float* v, const Vec3& lo, const Vec3& hi, int k, bool useLo, bool useHi) {
  if (useLo && *v < *Axis(lo, k)) *v = *Axis(lo, k);
  if (useHi && *v > *Axis(hi, k)) *v = *Axis(hi, k);
}

// Clamps a rate and stops an acceleration that pushes it further past a bound it sits on.
static void ClampRate(float* rate, float* accel, const Vec3& lo, const Vec3& hi, int k, bool useLo,
                      bool useHi) {
  // The clamp stores the bound itself, which is why the exact comparisons below recognise a rate
  // that was just clamped. An acceleration pointing back into the range is kept.
  ClampValue(rate, lo, hi, k, useLo, useHi);
  if (useLo && *rate == *Axis(lo, k) && *accel < 0.0f) *accel = 0.0f;
  if (useHi && *rate == *Axis(hi, k) && *accel > 0.0f) *accel = 0.0f;
}

static void ApplyBounds(ObjVel* v) {
  const uint32_t f = v->flags;
  for (int k = 0; k < 3; ++k) {
    ClampValue(Axis(v->position, k), v->positionMin, v->positionMax, k, f & OBJVEL_POS_MIN,
               f & OBJVEL_POS_MAX);
    ClampValue(Axis(v->rotation, k), v->rotationMin, v->rotationMax, k, f & OBJVEL_ROT_MIN,
               f & OBJVEL_ROT_MAX);
    ClampValue(Axis(v->scale, k), v->scaleMin, v->scaleMax, k, f & OBJVEL_SCALE_MIN,
               f & OBJVEL_SCALE_MAX);
    ClampRate(Axis(v->velocity, k), Axis(v->acceleration, k), v->velocityMin, v->velocityMax, k,
              f & OBJVEL_VEL_MIN, f & OBJVEL_VEL_MAX);
    ClampRate(Axis(v->angularVelocity, k), Axis(v->angularAcceleration, k), v->angularVelocityMin,
              v->angularVelocityMax, k, f & OBJVEL_ANGVEL_MIN, f & OBJVEL_ANGVEL_MAX);
    ClampRate(Axis(v->scaleVelocity, k), Axis(v->scaleAcceleration, k), v->scaleVelocityMin,
              v->scaleVelocityMax, k, f & OBJVEL_SCALEVEL_MIN, f & OBJVEL_SCALEVEL_MAX);
    if (*Axis(v->angularVelocity, k) == *Axis(v->angularVelocityMin, k) &&
        *Axis(v->angularAcceleration, k) < 0.0f) {
      *Axis(v->angularAcceleration, k) = 0.0f;
    }
  }
}

int ObjVelUpdate(ObjVel* v) {
  if (!v) return -1;
  // A frozen channel gets a step of 0 and does not integrate, but wrapping, bounds, ground snap
  // and the matrix rebuild still run, so values set from outside take effect.
  const int step = (v->flags & OBJVEL_FROZEN) ? 0 : ClockStep(v->flags);
  if (step != 0) {
    float t = static_cast<float>(step);
    bool integrate = true;
    // The last step is cut to end exactly at endTime: with endTime 100, totalTime 90 and a 16 ms
    // step, t is 10. The next update gets t = 0 and moves nothing; a totalTime already past the
    // end gives a negative t, which is refused.
    if (v->endTime > 0.0f && v->totalTime + t > v->endTime) {
      t = v->endTime - v->totalTime;
      integrate = t >= 0.0f;
    }
    if (integrate && v->skipFrames > 0) {
      --v->skipFrames;
    } else if (integrate && t != 0.0f) {
      v->lastStep = t;
      v->totalTime += t;
      IntegrateVec(&v->position, &v->velocity, v->acceleration, t);
      IntegrateVec(&v->rotation, &v->angularVelocity, v->angularAcceleration, t);
      IntegrateVec(&v->scale, &v->scaleVelocity, v->scaleAcceleration, t);
    }
  }
  if (v->motion.key == OBJ_MOTION_TEXTURE) {
    for (int k = 0; k < 3; ++k) *Axis(v->position, k) = WrapUnit(*Axis(v->position, k));
  }
  if (v->flags & OBJVEL_BOUNDS) ApplyBounds(v);
  // Runs after the bounds, so the pitch found here is not clamped in this update. Roll is always
  // cleared.
  if (v->flags & OBJVEL_GROUND_SNAP) {
    ObjKanGroundPitch(&v->position, &v->rotation, v->groundAhead, v->groundBehind);
    v->rotation.z = 0.0f;
  }
  return ObjVelBuildMatrix(v);
}

void ObjVelStep(Obj* obj, Obj*, int) { ObjVelUpdate(AsVel(obj)); }

// ---- Projectiles -------------------------------------------------------------------------------

int ObjProjectileCreate(Obj** out, Obj* obj, uint32_t attachFlags, uint32_t colActFlags,
                        uint32_t colActKind, uint32_t lifeTime, uint16_t a, uint16_t b, uint32_t c,
                        uint32_t d, ObjColActHitFn hitCallback) {
  if (!obj) return -1;
  Obj* actor = nullptr;
  // The expiry is an absolute time on the game clock, so lifeTime counts from now.
  ObjColActCreate(&actor, 0, colActKind, colActFlags | OBJCOLACT_DISPATCH,
                  FrameClock.gameTotalMs + lifeTime, hitCallback, a, b, c, d);
  if (!actor) return 0;
  Obj* attachment = nullptr;
  ObjCreateAttachmentById(&attachment, nullptr, actor->oid, 0, 0, 0, ObjChildList(obj)->prev);
  // Only the low byte of attachFlags is tested; any bit in it selects the flag.
  if (attachment && (attachFlags & 0xFF)) {
    reinterpret_cast<ObjAttachment*>(attachment)->flags = OBJATTACH_LOST_KILL_FOLLOWER;
  }
  // An existing velocity channel is reused; a new one is appended only when obj has none.
  Obj* velObj = ObjFindChildVel(obj);
  if (!velObj) {
    ObjCreateUnlinked(&velObj, OBJSUB_VEL, sizeof(ObjVel));
    if (!velObj) {
      ObjKill(actor);
      return 2;
    }
    ObjAppendChild(obj, velObj);
  }
  // Brings the channel's matrix up to date before the actor's world transform is read at the end.
  ObjVelBuildMatrix(AsVel(velObj));
  IListNode* head = ObjChildList(obj);
  for (IListNode* node = head->next; node != head;) {
    // The successor is read first, because unlinking and appending to the actor rewrites the
    // node's links. The attachment is left behind, since it has to stay on obj to make it follow
    // the actor.
    IListNode* next = node->next;
    // The motion subtypes are those with a local transform.
    if (node->type == OBJ_NODE_OBJECT && ObjHasLocalMatrix(ObjFromNode(node)) &&
        ObjFromNode(node) != attachment) {
      IListUnlink(node);
      ObjAppendChild(actor, ObjFromNode(node));
    }
    node = next;
  }
  Vec3 position;
  // Read after the motion children have moved over, since their local matrices now place the
  // actor.
  ObjGetWorldTransform(OBJ_MOTION_WORLD, actor, nullptr, &position, nullptr, nullptr);
  reinterpret_cast<ObjColAct*>(actor)->prevPosition = position;
  if (out) *out = actor;
  return 0;
}

// ---- Render views ------------------------------------------------------------------------------

int ObjRenderAdd(Obj* obj, int n) {
  ObjRenderServices* render = ObjGetRenderServices();
  if (!obj || n < 1 || n > OBJ_CAM_SLOTS || !render->viewAdd) return -1;
  // The bit is set before the renderer answers and stays set even if viewAdd reports failure.
  obj->state |= OBJ_STATE_IN_VIEW;
  return render->viewAdd(n - 1, obj);
}

int ObjRenderRemove(Obj* obj, int n) {
  ObjRenderServices* render = ObjGetRenderServices();
  if (!obj || n < 1 || n > OBJ_CAM_SLOTS) return -1;
  // The bit is cleared even when there is no renderer to take the object out of its list.
  obj->state &= ~static_cast<uint32_t>(OBJ_STATE_IN_VIEW);
  return render->viewRemove ? render->viewRemove(n - 1, obj) : -1;
}

void ObjRenderRelist(Obj* obj) {
  if (!obj || !(obj->state & OBJ_STATE_IN_VIEW)) return;
  // Slots count from 0 here while the add and remove calls take slot + 1, hence the shift below.
  const int slot = ObjCamSlotOf(obj);
  if (slot < 0) return;
  ObjRenderRemove(obj, slot + 1);
  ObjRenderAdd(obj, slot + 1);
}

int ObjVelAxisReset(ObjVelAxisController* controller) {
  if (!controller) return -1;
  Obj* obj = ObjGetById(controller->objectId);
  if (!obj) return -2;
  Obj* velObj = ObjFindChildVel(obj);
  if (!velObj) return -3;
  ObjVel* vel = AsVel(velObj);
  // Brings negative axes into 0..2 as well: -1 becomes 2 and 4 becomes 1. The matrix is not
  // rebuilt here; the channel's next update does that.
  const int k = ((controller->axis % 3) + 3) % 3;
  *Axis(vel->position, k) = 0.0f;
  *Axis(vel->velocity, k) = fabsf(*Axis(vel->velocity, k));
  controller->state[k] = 0.0f;
  return 0;
}

int ObjVelSetFromKan(Obj* kanObj, Obj* velObj) {
  // Both casts below depend on this subtype check.
  if (!kanObj || !velObj || kanObj->lnk.sub != OBJSUB_KAN || velObj->lnk.sub != OBJSUB_VEL)
    return -1;
  ObjKeyAnim* kan = reinterpret_cast<ObjKeyAnim*>(kanObj);
  ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
  const ObjKanChannel& c = kan->channels[0];
  vel->position = c.position;
  vel->rotation = c.rotation;
  vel->scale = c.scale;
  // The matrix build ignores vel->scale without the flag, so the flag must follow the copied
  // scale; a unit scale clears it.
  if (c.scale.x != 1.0f || c.scale.y != 1.0f || c.scale.z != 1.0f)
    vel->flags |= OBJVEL_SCALE;
  else
    vel->flags &= ~static_cast<uint32_t>(OBJVEL_SCALE);
  ObjKanGetVelocity(kanObj, &vel->velocity, &vel->angularVelocity);
  return ObjVelBuildMatrix(vel);
}
