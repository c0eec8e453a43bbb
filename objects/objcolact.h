// Collision actors (OBJSUB_COLACT): moving probes (projectiles, rays, pointer probes) that sweep
// from their previous to their current position every frame. The hit tests record up to 10 hits
// per actor and frame; after the object update ObjColActDispatchHits hands them to the actor's
// hit callback, nearest first. Actors live in the "colas" folder and may expire.
// Depends on: core, objects/obj, objects/objvel, objects/objkan, objects/objhit (the sweep and
// the hit tests).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"

enum { OBJCOLACT_HITS = 10 };

// Flags of a collision actor.
enum {
  OBJCOLACT_HIT = 0x8,         // hit this frame
  OBJCOLACT_DISPATCH = 0x100,  // hand hits to the hit callback
  OBJCOLACT_OWNS_EXTRA = 0x4000,
};

// One hit; in use while its object is not null.
struct ObjHit {
  int32_t kind;
  Vec3 point;
  Vec3 normal;
  float distance;
  uint32_t id;
  Obj* object;
  void* hitBox;
  int32_t joint;
  Vec3 jointPoint;
  Vec3 jointNormal;
  Vec3 bindPoint;
  Vec3 bindNormal;
};

// Called with event 2 for each hit; 0 stops this frame's dispatch of the actor.
typedef int (*ObjColActHitFn)(int event, Obj* actor, void* a, void* b);
typedef void (*ObjColActExpiryFn)(Obj* actor);

struct ObjColAct {
  Obj obj;
  uint32_t wordD;
  uint32_t flags;
  uint32_t targetKinds;  // 0 all, 0x2 hit boxes, 0x4 collision meshes
  uint16_t gun;
  uint16_t valueB;
  Vec3 position;
  Vec3 direction;
  float length;
  Vec3 meshOffset;  // added to the sweep's start for mesh tests
  float radius;
  uint32_t wordC;
  uint32_t ownerId;
  ObjColActHitFn hitCallback;
  ObjColActExpiryFn expiryCallback;
  ObjHit current;
  ObjHit pending[OBJCOLACT_HITS];
  uint32_t lifeEnd;  // game total ms after which it expires; 0 never
  Vec3 prevPosition;
  uint32_t firstFrame;  // 1 until its first update
  char projectileName[64];
  char hitEventName[64];
  void* extra;  // freed with the actor under OBJCOLACT_OWNS_EXTRA
};

// Creation flags of ObjColActCreate besides ObjCreate's.
enum {
  OBJCOLACT_CREATE_SPLINE = 0x4,  // a key-animation child "spline"
  OBJCOLACT_CREATE_VEL = 0x8,     // a velocity child "cola_vel"
};

// Creates an actor in "colas" by the insertion mode: 0 with *out set, or 0 without an actor
// when it cannot be made.
int ObjColActCreate(Obj** out, uint32_t createFlags, uint32_t targetKinds, uint32_t flags,
                    uint32_t lifeEnd, ObjColActHitFn hitCallback, uint16_t gun, uint16_t valueB,
                    uint32_t wordC, uint32_t wordD);
int ObjColActSetProjectileName(Obj* actor, const char* name);
int ObjColActSetHitCallback(Obj* actor, ObjColActHitFn callback);
// 0 append to "colas", 1 front, 2 alternate, 3 random.
void ObjColActSetInsertMode(int mode);
// Insertion mode 0 and the alternating side undecided, as at start-up (ObjInit).
void ObjColActReset();
// Makes pending hit index the current hit; -1 for a null actor or an index outside 0..9.
int ObjColActSelectHit(Obj* actor, int index);
// The expiry step of the update alone: an actor whose life time passed calls its expiry
// callback and is killed. 0.
int ObjColActCheckExpiry(Obj* actor);
// Before the update passes: every actor's hits of the last frame are cleared and the live ones
// sweep.
void ObjColActBeginFrame();
// After the update: each actor's hits sorted nearest first and handed to its callback.
void ObjColActDispatchHits();
void ObjColActStep(Obj* obj, Obj* parent, int camSlot);
void ObjColActRelease(Obj* obj);
