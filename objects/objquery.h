// Queries over the object tree: the parent and the camera of an object, the first child of a
// subtype, objects found, killed or counted by name pattern over all root lists, program events
// cleared, and the skeleton joint look-up with its small name cache.
// Depends on: core, datatypes/psmexec, objects/obj, objects/objiter, objects/objxform,
// objects/objvel (render views), objects/objprogram.
#pragma once
#include <stdint.h>

#include "core/list.h"
#include "objects/obj.h"

// The parent object (null for a top-level object, an unlinked one, or null).
Obj* ObjGetParent(Obj* obj);
// The camera of an object: itself for a camera, camera 0 for a light, else the first camera
// before it among its siblings, then the same for its parent.
Obj* ObjFindOwnerCam(Obj* obj);
// The slot (0..7) of that camera, -1 when none or in no slot.
int ObjFindOwnerCamIndex(Obj* obj);
// Moves the object next to anchor (null: the first, or with after the last, marker of the slot)
// and from its render view to the slot's; 0, -1.
int ObjMoveToCam(Obj* obj, int slot, Obj* anchor, int after);

Obj* ObjFindChildKan(Obj* obj);
Obj* ObjFindChildTrackAnim(Obj* obj);
Obj* ObjFindChildAttachment(Obj* obj);
Obj* ObjFindChildAniAction(Obj* obj);
Obj* ObjFindChildProgram(Obj* obj);
Obj* ObjFindChildVel(Obj* obj);
Obj* ObjFindChildUvVel(Obj* obj);
Obj* ObjFindChildSkelRes(Obj* obj);
Obj* ObjFindChildColRes(Obj* obj);
Obj* ObjFindChildGroup(Obj* obj);
// The first light child that is not dead named so (exact), or with a null name the first.
Obj* ObjFindChildLight(Obj* obj, const char* name);
// The first data child of that record type and name (case-blind; null matches any), or its
// record pointer.
Obj* ObjFindChildData(Obj* obj, const char* typeName, const char* name);
void* ObjGetChildDataValue(Obj* obj, const char* typeName, const char* name);
// The first body word of the first animation-action child, 0 when none.
uint32_t ObjGetChildAniActionValue(Obj* obj);

// Searches over every root list; patterns are the iterator's (at most 63 characters).
Obj* ObjFindLiveBySubAndName(int sub, const char* pattern);
Obj* ObjFindTopDispByName(const char* pattern);
Obj* ObjFindTopBySubAndName(const char* pattern, int sub);
int ObjKillBySubAndName(const char* pattern, int sub);
int ObjKillDispResByName(const char* pattern);
int ObjKillDispResByResName(const char* pattern);
int ObjCountBySubAndName(const char* pattern, int sub);
// Kills the objects of the 256 light groups and of the global light group: those named so
// (case-blind), or every one with a null name. The count.
int ObjKillLights(const char* name);
int ObjCountBySubAndResName(const char* pattern, int sub);

// Kills the parent when it is a display object, else the object; 0.
int ObjKillOwnerOrSelf(Obj* obj);
// ObjKill of the object with that id; 0 when it is gone.
int ObjKillById(uint32_t id);
// Kills the object the reference names and clears the reference; 0.
int ObjKillRef(uint32_t* ref);
// 0 when the object is a live folder named so (exact), non-zero otherwise (-1 for null).
int ObjIsGroupNamed(const char* name, Obj* obj);
// For every program instance among the children: every event action removed (null keepName),
// or every one whose event differs (case-blind) from keepName.
void ObjClearEventActions(Obj* obj, const char* keepName);
// The distance between the world positions of the object and of its camera; -1 without one.
float ObjCamDistance(Obj* obj);

// A skeleton's joints as the look-ups read them: the joint count and the joint records (layout:
// objects/respack_layout.h). The records' address keys the cache.
struct SkelJointTable {
  uint16_t count;
  const uint8_t* records;
};
enum { OBJ_JOINT_CACHE_SIZE = 20 };
// The index of the joint of that name (case-blind), 0 when absent; found names are cached (20
// entries, oldest replaced first).
int ObjSkelJointIndex(const SkelJointTable* skeleton, const char* name);
void ObjSkelJointCacheClear();
