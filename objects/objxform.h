// World transforms: an object has no place of its own; it follows from its parent chain (state
// bit 0x2) and its motion children (velocity channels, attachments, fixed transforms, UV and key
// animations, wind leans, physics bodies), composed here. Also the velocity sum of the motion
// children, the owner of a part, and the fixed-transform object OBJSUB_TRANSFORM.
// Depends on: core (maths, frame clocks), objects/obj (the subtype table's motion members),
// objects/objattach, objects/objkan, objects/phys2d, objects/physics3d (the velocities of their
// motion children).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"

struct ObjTransform {
  Obj obj;
  ObjMotionHead motion;  // the current transform
  Mat34 previous;        // the one before the last ObjTransformSet
};

// The transform of key (0 world, 2 texture) of the object: the parent's when the object is
// relative, then each counting motion child in list order (M = M x child). Each output is
// optional. The number of contributors, -1 for a null object.
int ObjGetWorldTransform(int key, Obj* obj, Mat34* outMat, Vec3* outPos, Vec3* outEuler,
                         Vec3* outScale);
// The object, or its first ancestor that is not a part (state bit 0x10 clear); null when none.
Obj* ObjFindPartOwner(Obj* obj);
// Sums the velocities (per ms) of the motion children that count (neither inactive nor dead) in
// list order, each turned by the transform of the children before it; the number of
// contributors, -1 for null.
int ObjGetMotionVelocity(Obj* obj, Vec3* outLinear, Vec3* outAngular);
// The current matrix becomes the previous one and mat the current one; -1 for a null argument.
int ObjTransformSet(Obj* transform, const Mat34* mat);
// True for the subtypes that carry a local transform (velocity channels, attachments, fixed
// transforms, UV and key animations) and for wind.
bool ObjHasLocalMatrix(const Obj* obj);

// The motion members of the subtype table for the channels built here.
int ObjMotionKeyed(Obj* child, int key, Mat34* m);
int ObjMotionVel(Obj* child, int key, Mat34* m);
int ObjMotionAlways(Obj* child, int key, Mat34* m);
// The velocity members: a velocity channel adds its velocities as they are; a fixed transform
// its move over the previous game step, a key animation on a single path its path's rates (none
// in skeleton-channel mode), a 2D or 3D physics body its body's velocities, each turned by the
// running transform; an attachment updates itself and adds its target's and its own children's
// sums unturned.
int ObjMotionVelocityOfVel(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
int ObjMotionVelocityOfTransform(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
int ObjMotionVelocityOfKan(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
int ObjMotionVelocityOfPhys2D(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
int ObjMotionVelocityOfPhys3D(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
int ObjMotionVelocityOfAttachment(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
// A motion child's velocities turned by the running transform r and added to the sums; r then
// takes the child's matrix (r = r x child). 1, the child's count.
int ObjMotionAddVelocity(Obj* child, Mat34* r, const Vec3& childLinear, const Vec3& childAngular,
                         Vec3* linear, Vec3* angular);

// ---- Vectors given in a frame ----------------------------------------------------------------

// A vector for one of a velocity object's vectors (mirrors the record type "SM_OV_Params"): the
// components to apply, how (set, add, or with mul multiply), and the frame it is given in:
// camRelative (the line of sight from the camera above the owner to the owner: x right, y up,
// z along the sight) before camSpace (that camera's world frame) before objSpace (the owner's
// world frame); none of them: as given.
struct SM_OV_Params {
  uint32_t useX;
  float x;
  uint32_t useY;
  float y;
  uint32_t useZ;
  float z;
  uint32_t add;
  uint32_t mul;
  uint32_t camSpace;
  uint32_t camRelative;
  uint32_t objSpace;
};
static_assert(sizeof(SM_OV_Params) == 44, "vector params");

enum { SM_OV_POINT = 0, SM_OV_DIRECTION = 1, SM_OV_ROTATION = 2 };

// Turns the record's vector into world terms in place (form: a point takes the frame's
// translation, a direction does not, Euler angles compose with the frame's rotation) and applies
// it to dest per component. A frame that cannot be had (no camera, the owner at the camera, the
// sight along the camera's up, a result that is not finite) leaves the vector as given; a
// component that is not finite is not applied. Nothing without params or dest.
void SM_OV_Transform(SM_OV_Params* params, Obj* owner, int form, Vec3* dest);
// The frame of the camera above the owner (its world transform) or of the owner itself: 0, -1
// when there is no such camera or owner.
int SM_OV_CamFrame(Obj* owner, Mat34* out);
// Step 4 of the transform alone: applies (x, y, z) to dest per use flag (add, else mul, else
// set), skipping components that are not finite.
void SM_OV_Apply(Vec3* dest, const Vec3* v, uint32_t useX, uint32_t useY, uint32_t useZ,
                 uint32_t add, uint32_t mul);
