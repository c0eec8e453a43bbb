// Velocity objects (motion channels) and projectiles. A velocity object (OBJSUB_VEL) is a child
// that moves its parent: a rotation, a position and a scale with their velocities,
// accelerations and optional bounds, integrated once a frame with one clock of FrameClock into
// the local transform that the world transform (objects/objxform.h) composes. Key 2 channels
// move texture coordinates instead. A projectile is an object made to fly as a collision actor.
// Also the two operations that put an object into and take it out of its render view.
// Depends on: core (maths, frame clocks), objects/obj, objects/objcolact, objects/objxform,
// objects/objattach (a projectile follows its actor); the ground probe of key animations.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"
#include "objects/objcolact.h"

// Flags of a velocity object.
enum {
  OBJVEL_SCALE = 0x2,
  OBJVEL_SNAP = 0x8,
  OBJVEL_NO_WORLD = 0x80,
  OBJVEL_FROZEN = 0x100,
  OBJVEL_PIVOT = 0x200,
  OBJVEL_PIVOT_KEEP = 0x400,
  OBJVEL_GROUND_SNAP = 0x800,
  OBJVEL_POS_MIN = 0x1000,
  OBJVEL_VEL_MIN = 0x2000,
  OBJVEL_ROT_MIN = 0x4000,
  OBJVEL_ANGVEL_MIN = 0x8000,
  OBJVEL_SCALE_MIN = 0x10000,
  OBJVEL_SCALEVEL_MIN = 0x20000,
  OBJVEL_POS_MAX = 0x40000,
  OBJVEL_VEL_MAX = 0x80000,
  OBJVEL_ROT_MAX = 0x100000,
  OBJVEL_ANGVEL_MAX = 0x200000,
  OBJVEL_SCALE_MAX = 0x400000,
  OBJVEL_SCALEVEL_MAX = 0x800000,
  OBJVEL_BOUNDS = 0xFFF000,
  OBJVEL_ALT_CLOCK = 0x1000000,
  OBJVEL_REAL_CLOCK = 0x2000000,
};

// Times in ms, angles in radians, rates per ms (per ms squared).
// What every frame's update reads and writes comes first (up to the name), so that a frame
// touches as few of the record's lines as it can; the name, the pivot and the bounds follow.
struct ObjVel {
  Obj obj;
  ObjMotionHead motion;  // key 0 world, 2 texture (position kept within [-1, 1])
  int32_t skipFrames;    // while positive, an update with a non-zero step only counts it down
  Vec3 rotation;
  Vec3 position;
  Vec3 scale;  // used with OBJVEL_SCALE
  uint32_t flags;
  float totalTime;
  float endTime;  // when positive, integration stops once totalTime reaches it
  float lastStep;
  Vec3 angularVelocity;
  Vec3 velocity;
  Vec3 scaleVelocity;
  Vec3 angularAcceleration;
  Vec3 acceleration;
  Vec3 scaleAcceleration;
  char name[OBJ_NAME_SIZE];
  Vec3 pivot;
  Vec3 rotationMin, positionMin, scaleMin;
  Vec3 rotationMax, positionMax, scaleMax;
  Vec3 angularVelocityMin, velocityMin, scaleVelocityMin;
  Vec3 angularVelocityMax, velocityMax, scaleVelocityMax;
  float groundAhead;
  float groundBehind;
};

// Rebuilds the channel's matrix from its pivot, rotation, position and (OBJVEL_SCALE) scale;
// OBJVEL_SNAP truncates the position to whole units. -1 for null, else 0.
int ObjVelBuildMatrix(ObjVel* vel);
// The per-frame update: integrate, keep key-2 positions within [-1, 1], apply the bounds and the
// ground snap, rebuild the matrix; the result of ObjVelBuildMatrix.
int ObjVelUpdate(ObjVel* vel);
// Copies the key animation's channel 0 place (position, rotation, scale; OBJVEL_SCALE set when a
// scale component differs from 1) and its rates (ObjKanGetVelocity) into the velocity object,
// zeroes the other rates it sets and rebuilds the matrix. 0, -1 for a null argument.
int ObjVelSetFromKan(Obj* kan, Obj* vel);
// The update step of the subtype table.
void ObjVelStep(Obj* obj, Obj* parent, int camSlot);

// Turns obj into a projectile: a collision actor (kind colActKind, flags colActFlags | 0x100,
// expiring lifeTime ms from now, hitCallback, a..d passed on) that obj follows through an
// attachment and that takes obj's motion children. -1 for a null object, 2 when the velocity
// channel cannot be made (the actor is killed), else 0 with the actor in *out (null when it
// could not be made).
int ObjProjectileCreate(Obj** out, Obj* obj, uint32_t attachFlags, uint32_t colActFlags,
                        uint32_t colActKind, uint32_t lifeTime, uint16_t a, uint16_t b, uint32_t c,
                        uint32_t d, ObjColActHitFn hitCallback);

// Puts a display object into the render lists of render view n - 1 (n: camera slot + 1, 1..8)
// and sets its state bit 0x1; the renderer's answer, -1 without a renderer or for a bad n.
int ObjRenderAdd(Obj* obj, int n);
int ObjRenderRemove(Obj* obj, int n);
// An object in its view's render lists leaves them and joins them again: its list items are made
// anew from what the object is now (its lists, program and keys, and a first triangle sort).
// Nothing for an object in no view.
void ObjRenderRelist(Obj* obj);

// An axis controller: an object by id and an axis (mod 3), with its own state per axis.
struct ObjVelAxisController {
  uint32_t objectId;
  int32_t axis;
  float state[3];
};
// Zeroes the channel's position on the axis and makes its velocity there positive, and resets
// the controller's state for it: 0, -1 null, -2 object gone, -3 no velocity channel.
int ObjVelAxisReset(ObjVelAxisController* controller);
