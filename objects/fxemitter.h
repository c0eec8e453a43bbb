// Effect-group emitters (OBJSUB_FXGROUPEMITTER): spawn an effect group at intervals at random
// points of a model's collision mesh, optionally put on the ground and attached to the joint
// under the point; and the emission mesh that an effect group can be given.
// Depends on: core (lists, random, maths, frame clocks), objects (the object tree, effect groups,
// collision objects and their area tables, skeletons, the ground probe, velocity channels,
// attachments).
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/list.h"
#include "core/vecmath.h"
#include "objects/obj.h"

enum {
  FXEMIT_CONTINUOUS = 0x1,  // no total limit; at most burst effects per update
  FXEMIT_ON_GROUND = 0x2,   // each spawned effect put on the ground
};

struct ObjFxGroupEmitter {
  Obj obj;
  char effectName[OBJ_NAME_SIZE];
  uint32_t flags;
  uint32_t attach;  // non-zero: each effect gets an attachment to the mesh object
  uint32_t mode;    // 0 time-based
  float interval;   // ms between emissions; 0 none
  uint32_t burst;
  uint32_t maxCount;  // 0 no limit
  uint32_t meshObjectId;
  Vec3 direction;
  float minDot;    // not above 0: every triangle
  uint32_t count;  // emissions so far, skipped ones included
  List spawned;    // ids of the live effect groups it started
  int32_t startDelay;
  uint32_t total;
  uint32_t lastEmission;
};

// Creates an emitter appended to list with a velocity channel "base"; 0 with *out set, -1
// without name or out, -2 when it cannot be made.
int ObjFxGroupEmitterCreate(Obj** out, const char* effect, int attach, int mode, float interval,
                            IListNode* list, uint32_t flags);
// What FXGROUP_EMIT_FROM_ME sets afterwards: the mesh object, burst, maximum count, facing
// direction, smallest accepted facing (cone) and start delay. 0, -1.
int ObjFxGroupEmitterSetup(Obj* emitter, uint32_t meshObjectId, int burst, int maxCount,
                           const Vec3* direction, float minDot, int startDelay);
// The per-frame update with the game step (ms); 0, -1 without its velocity channel.
int ObjFxGroupEmitterUpdate(Obj* emitter, float elapsed);
// A random point of the emitter's mesh object: 0, -1.
int ObjFxEmitterPoint(Obj* emitter, Vec3* outPoint, Vec3* outNormal, int32_t* outJoint);
// An area-weighted random point of a collision object's triangles: 0; -1 bad argument, payload
// or kind, -2 a triangle facing away (minDot above 0), -3 no triangles. The joint is the hit
// box's joint, or for a triangle mesh the index of the triangle's group.
int ObjColResRandomPoint(Obj* colObj, Obj* skeleton, const Mat34* world, Vec3* outPoint,
                         Vec3* outNormal, int32_t* outJoint, const Vec3* direction, float minDot);
// Makes an effect group emit from an object's mesh; 0, -1.
int ObjFxGroupSetEmitMesh(Obj* fxGroup, uint32_t objectId);
// The subtype table's entries of OBJSUB_FXGROUPEMITTER (step, release).
void ObjFxGroupEmitterRegister();
