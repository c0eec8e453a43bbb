// World transforms: an object has no place of its own; it follows from its parent chain (state
// bit 0x2) and its motion children (velocity channels, attachments, fixed transforms, UV and key
// animations, wind leans, physics bodies), composed here. Also the velocity sum of the motion
// children, the owner of a part, and the fixed-transform object OBJSUB_TRANSFORM.
// Depends on: core (maths, frame clocks), objects/obj (the subtype table's motion members).
#pragma once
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
// Sums the velocities (per ms) of the motion children; the number of contributors, -1 for null.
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
int ObjMotionVelocityOfVel(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
int ObjMotionVelocityOfTransform(Obj* child, Mat34* r, Vec3* linear, Vec3* angular);
