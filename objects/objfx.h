// Effect-group objects (OBJSUB_FXGROUP): a launched particle and sound effect of the effect-group
// registry, placed in the tree where it plays. This module owns the body record and the two
// constructors; the registry itself (effect groups and lists by name, launching, emitters) lives
// in the visual effects above this layer and is reached only through ObjFxServices.
// Depends on: core (the game log), objects/obj, objects/objprogram (programs started on the
// object), objects/objkan ("spline" channel), objects/objvel ("base" channel).
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"
#include "objects/obj.h"

// What objects need of the effect-group registry and the particle emitters, filled by the top
// layer (AppBindServices) once the particles are built (tests fill it too). Null members:
//   listPick          (name) -> a random member when the name is an effect-group list, else the
//                     name itself; null: the name itself
//   find              (name, out group or null) -> 0, or negative when no effect group has that
//                     name; null: no effect group (-1)
//   emittersRestart   (object) restarts the object's particle emitters; null: nothing
//   spawnAtBone       (effect, joint name, offset, owner id) -> 0, -1; null: -1
struct ObjFxServices {
  const char* (*listPick)(const char* name);
  int (*find)(const char* name, void** out);
  void (*emittersRestart)(Obj* obj);
  int (*spawnAtBone)(const char* effect, const char* joint, const Vec3* offset, uint32_t ownerId);
};
ObjFxServices* ObjFxGetServices();

enum {
  OBJFX_LAUNCH = 0x1,    // flag word: launch requested
  OBJFX_LAUNCHED = 0x2,  // flag word: launched
  OBJFX_REAL_TIME = 0x4,
  OBJFX_CREATE_SPLINE = 0x4,  // creation flags: a key-animation child "spline"
  OBJFX_CREATE_VEL = 0x8,     // creation flags: a velocity child "base"
  OBJFX_CREATE_FIRST = 0x80,  // creation flags, without a node: after the insertion point
};

struct ObjFxGroup {
  Obj obj;
  uint32_t flags;
  char requested[OBJ_NAME_SIZE];  // the effect group or list name asked for
  char picked[OBJ_NAME_SIZE];     // the effect group the list gave
  char groupName[OBJ_NAME_SIZE];  // the object group that kills it by name
  int32_t camSlot;                // written by its update
  uint32_t emitMeshId;            // the object whose mesh it emits from (0: none)
};

// An effect group of that name (a list name picks one of its groups). With a node it goes right
// after that node (the first child when the node is a child-list head); without one the
// insertion point moves to camera slot 0's last marker (when it exists) and stays there, and the
// object goes before it (after it with OBJFX_CREATE_FIRST). The flag word is stored and a
// non-empty program started on it; launch non-zero requests the launch. 0 with *out set; -1 when
// no effect group has the name, -2 when no object could be made; 0 with *out null when the
// program or the "base" channel failed (the object killed).
int ObjCreateFxGroup(const char* effect, IListNode* node, Obj** out, uint32_t flagWord,
                     uint32_t createFlags, const char* program, int launch);
// The same with flag word 0, no program, a "base" channel, before the insertion point without a
// node, and the launch requested.
int ObjCreateFxGroupBase(const char* effect, IListNode* node, Obj** out);
