// Joint look-ups and transforms of skeleton objects, model parts below a joint, and picking:
// objects near a point, a ray through the screen against hit-box meshes, the nearest display
// group on screen and the gun's aim against a display mesh. The camera is reached through the
// renderer's services of the object tree (screenToWorld, worldToScreen, screenSize).
// Depends on: core (maths, lists), io/input (the guns' aim), objects/obj, objects/objquery
// (the joint-name cache), objects/objmodel (skeleton and collision payloads), objects/dispres,
// objects/objdispgui (the display mesh test), objects/objxform.
#pragma once
#include <stdint.h>

#include "core/list.h"
#include "core/vecmath.h"
#include "objects/obj.h"

// The joint of that name in the skeleton object's resource, 0 when absent or missing.
int ObjSkelJointIndexOfSkel(Obj* skelObj, const char* name);
// The same through the object's first skeleton child.
int ObjSkelJointIndexByName(Obj* obj, const char* name);
// The joint's name (inside the resource), null when the index is not below the joint count.
const char* ObjSkelJointName(Obj* skelObj, int index);
// A joint's matrix (set 0), skinning matrix (set 1) or the identity (another set); an index not
// below the count means joint 0. Each output is optional. 0, -1 for a null object.
int ObjSkelJointTransform(Obj* skelObj, int index, int set, Mat34* mat, Vec3* pos, Vec3* euler,
                          Vec3* scale);
// The same by joint name through the object's first skeleton child; -1 for a null object or a
// missing skeleton child, resource or payload.
int ObjSkelJointTransformByName(Obj* obj, const char* name, int set, Mat34* mat, Vec3* pos,
                                Vec3* euler, Vec3* scale);
// The model's world matrix (identity without contributors) x the skinning matrix of the joint
// that the part's collision names. 0; -1 without group, skeleton, joints or such a part.
int ObjPartJointTransform(Obj* model, const char* partName, Mat34* mat, Vec3* pos, Vec3* euler,
                          Vec3* scale);
// Appends (uint32_t) the ids of the model's parts whose collision joint lies in the subtree of
// the named part's joint. The number appended, -1 for a missing argument or group.
int ObjCollectPartsBelowJoint(Obj* model, const char* partName, List* outList);

// What ObjCollectIdsNear lists.
struct ObjIdDistance {
  uint32_t id;
  float distance;
};
// Every display object of the main root's tree whose bound centre lies within radius adds its
// id (its display group owner's) once. 0, -1 for a missing argument.
int ObjCollectIdsNear(const Vec3* point, float radius, List* outList);
// The first hit-box triangle of the collision object (posed by the skeleton's skinning
// matrices, placed by world) that the line origin + t x dir meets (any t): 1 with *hit, else 0.
int ObjColResRayHit(Obj* skelObj, Obj* colObj, const Vec3* dir, const Vec3* origin, Vec3* hit,
                    const Mat34* world);
// The object hit by the ray through screen pixel (x, y) of camera 0, nearest first: 0 with *id,
// -1 when nothing is hit (or no camera).
int ObjPickByRay(float x, float y, uint32_t* id);
// The display group whose centre appears nearest to pixel (x, y) on camera 0: 0 with *id, -1.
int ObjPickByScreen(float x, float y, uint32_t* id);
// The gun's aim (gun 0: axes 331, 332; gun 1: 342, 343) at depth 0 of camera camSlot against the
// display object's mesh (display flag 0x4): 1 + the third value of the gun (axis 333 / 344)
// when inside, else 0.
int ObjHitTestGunAim(Obj* obj, int gun, int camSlot);

// The display mesh's default texture of slot 0: of the first top-level display object matching
// the pattern, or of the given one; -1 when there is none.
int ObjDispResTexByName(const char* pattern);
int ObjDispResDefaultTex(Obj* obj);
// The first single-path key-animation child named so (with case); null for a null or empty name.
Obj* ObjFindChildKanByName(Obj* obj, const char* name);
