// Skeleton pose: once a frame a skeleton object (OBJSUB_SKELRES) rebuilds its joints from the
// bind pose and the active entries of its model's track animation, chains them parent to child
// into model-space matrices and derives the skinning matrices and their 4x4 upload copy (the
// data of "uSkelMats").
// Depends on: core (maths, pools, the game log), objects/obj, objects/objmodel (the skeleton
// record), objects/trackanim (the entries blended), objects/respack_layout (joint records).
#pragma once
#include <stdint.h>

#include "objects/objmodel.h"

// An unlinked skeleton object for the skeleton resource, its arrays in one owned block and the
// joints at the bind pose. 0 with *out set (left null on an allocation failure), -1 without a
// resource with joint records.
int ObjSkelResCreate(Obj** out, ResNode* skel);
// Rebuilds the pose (nothing for a frozen skeleton, one without parent or without joints).
void ObjSkelUpdatePose(Obj* skel);
// Copies from src's first skeleton child into dst's the resource, flags, joint count and the
// four pose arrays: 0, -1 (a missing skeleton or arrays too small).
int ObjSkelCopyPose(Obj* src, Obj* dst);

// Subtype table entries (objects/objsubtype.cpp).
void ObjSkelStep(Obj* obj, Obj* parent, int camSlot);
void ObjSkelRelease(Obj* obj);
