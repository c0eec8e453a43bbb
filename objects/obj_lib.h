// Private to the object modules: the object system's global state and the helpers they share.
#pragma once
#include <stdint.h>

#include <mutex>

#include "core/hashtable.h"
#include "core/ilist.h"
#include "core/list.h"
#include "core/thread.h"
#include "objects/obj.h"

// The id table: open addressing (linear probing) over a power-of-two array, keyed by id (0: an
// empty slot).
struct ObjIdSlot {
  uint32_t id;
  Obj* obj;
};
struct ObjIdMap {
  ObjIdSlot* slots;
  uint32_t bits;
  uint32_t live;
};

struct ObjCamSlot {
  uint32_t camera;
  uint32_t first;
  uint32_t last;
};

struct ObjState {
  int initialised;
  int killPending;
  // While positive (the object update, a program's step or event action runs), ObjFreeKilled
  // frees nothing: what it would free may still be in use up the call stack, and the frame's
  // own call at its end frees it.
  int freeHeld;
  int mutexesMade;
  IListNode mainRoot;
  IListNode detachedRoot;
  IListNode* rootLists[2];  // main, detached
  IListNode killed;
  Obj* insertPoint;
  IListNode* dispatchers;
  IListNode* colas;
  uint32_t phys2dJoints;
  uint32_t phys3dJoints;
  IListNode* lightGroups[OBJ_LIGHT_GROUPS + 1];  // [0] "light_groupG", [1 + g] "light_group<g>"
  // The id of the "light_groupG" folder when the light-group folders' ids follow on from it
  // (their slot is then the id's distance from it); 0 when they do not.
  uint32_t lightGroupFirstId;
  int lightGroupsHeld;  // handles set since the last reset, less those their folders took along
  ObjCamSlot camSlots[OBJ_CAM_SLOTS];
  ObjIdMap ids;     // id -> object and camera slot; changed and read under the object lock
  List groundCols;  // ids of ground-collision objects
  HashTable attachPairs;
  uint32_t idCounter;
  uint32_t frameStamp;
  Mutex freeMutex;
};

extern ObjState gObj;

// Worker jobs probe the ground while the main thread sets grounds up, changes their probe flags
// and probes too: the ground list, and what a probe reads of a ground once it is on the list
// (its tree and flags), are read and changed under this lock.
extern std::mutex gObjGroundLock;

// Lets go of the update's record of where its last walk went (objects/objupdate.cpp).
void ObjUpdateTrailFree();

enum { OBJ_ROOT_LISTS = 2 };

// The subtype table (objects/obj.h ObjGetSubtypeOps), for the hot paths of this folder.
extern ObjSubtypeOps gObjSubtypeOps[OBJSUB_COUNT];
inline const ObjSubtypeOps* ObjOps(uint8_t sub) {
  return &gObjSubtypeOps[sub < OBJSUB_COUNT ? sub : 0];
}

// The camera slot of an object, found once (ObjFindOwnerCamIndex) and kept; -1 none.
int ObjCamSlotOf(Obj* obj);
// Records a camera slot for the object (-1 none).
void ObjSetCamSlotOf(Obj* obj, int slot);
// The name at a fixed place of the object, or null.
const char* ObjInlineName(const Obj* obj);
