// GUI-layout objects and clip regions.
#include "objects/objgui.h"

#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "objects/objdispgui.h"
#include "objects/objkan.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"

// Places an object made unlinked: relative to a node (a child-list head or an object), first
// (after it) or last (before it).
static void Place(Obj* obj, IListNode* node, bool first) {
  if (first) {
    IListInsertAfter(node, &obj->lnk);
  } else {
    IListAppend(node, &obj->lnk);
  }
}

int ObjCreateGuiRes(const char* name, uint32_t isLayout, ObjGuiUpdateFn update, uint32_t flags,
                    IListNode* node, const char* program, Obj** out) {
  if (out) *out = nullptr;
  const bool first = (flags & OBJGUI_CREATE_FIRST) != 0;
  Obj* obj = nullptr;
  int rc;
  if (node) {
    rc = ObjCreateUnlinked(&obj, OBJSUB_CZQGUIRES, sizeof(ObjCzqguiRes));
    if (obj) {
      // ObjCreateUnlinked takes no creation flags, so this one is set by hand, before the object
      // is linked into a list.
      obj->lnk.flags |= OBJ_FLAG_CHILDREN_FIRST;
      Place(obj, node, first);
    }
  } else {
    rc = ObjCreate(&obj, OBJSUB_CZQGUIRES, sizeof(ObjCzqguiRes), first ? 0x62 : 0x63);
  }
  // Two separate outcomes: a negative code is passed on, while a missing object without an error
  // code gives 0 with *out null.
  if (rc < 0) return rc;
  if (!obj) return 0;
  ObjCzqguiRes* gui = reinterpret_cast<ObjCzqguiRes*>(obj);
  if (name) StrCopyN(gui->name, name, OBJ_NAME_SIZE);
  gui->isLayout = isLayout;
  gui->update = update;
  if (flags & OBJGUI_CREATE_SPLINE) ObjCreateSplineKan(nullptr, ObjChildList(obj));
  // A killed object is never handed back: callers test the pointer.
  if (flags & OBJGUI_CREATE_VEL) {
    Obj* vel = nullptr;
    rc = ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) {
      ObjKill(obj);
      return rc < 0 ? rc : OBJGUI_NO_CHILD;
    }
    StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "base", OBJ_NAME_SIZE);
    ObjAppendChild(obj, vel);
  }
  if (program && program[0]) {
    // Started last, so that the program already finds the name, the update function and the
    // "spline" and "base" children in place.
    rc = ObjRunProgram(nullptr, obj, program, nullptr);
    if (rc < 0) {
      GameLog("COULD NOT FIND PROGRAM %s\n", program);
      GameLogLockup(0);
      ObjKill(obj);
      return rc;
    }
  }
  if (out) *out = obj;
  return 0;
}

int ObjCreateClipRegion(Obj* target, float x0, float y0, float x1, float y1, int asChild) {
  if (!target) return -1;
  Obj* obj = nullptr;
  ObjCreateUnlinked(&obj, OBJSUB_CLIP_REGION, sizeof(ObjClipRegion));
  if (!obj) return 0;
  ObjClipRegion* clip = reinterpret_cast<ObjClipRegion*>(obj);
  // Kept as an id and looked up again at each step, so a target that has been killed gives null
  // there instead of a stale pointer.
  clip->target = target->oid;
  clip->cornerA = Vec3{x0, y0, 0.0f};
  clip->cornerB = Vec3{x1, y1, 0.0f};
  // Only the low byte decides: 1 makes a child, 0x100 does not.
  if (asChild & 0xFF) {
    obj->state |= OBJ_STATE_RELATIVE;
    ObjAppendChild(target, obj);
  } else {
    // As a sibling the region leaves OBJ_STATE_RELATIVE unset, so its corners are not taken
    // relative to the target.
    IListInsertAfter(&target->lnk, &obj->lnk);
  }
  return 0;
}

// Turns the object's first velocity child (made when missing) to look along the slot camera's
// viewing direction.
static void FaceCamera(Obj* obj, int camSlot) {
  if (camSlot < 0) return;
  Obj* cam = ObjGetCam(camSlot);
  if (!cam) return;
  Obj* vel = ObjFindChildBySub(obj, OBJSUB_VEL);
  if (!vel) {
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) return;
    ObjAppendChild(obj, vel);
  }
  Mat34 m;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, cam, &m, nullptr, nullptr, nullptr);
  // Elements 6 to 8 are the matrix's third column, the camera's z axis, and the camera looks along
  // its negative side. An identity rotation gives (0, 0, -1).
  const Vec3 forward = {-m.rot.m[6], -m.rot.m[7], -m.rot.m[8]};
  VecToEuler(&forward, &reinterpret_cast<ObjVel*>(vel)->rotation);
}

void ObjCzqguiStep(Obj* obj, Obj*, int camSlot) {
  ObjCzqguiRes* gui = reinterpret_cast<ObjCzqguiRes*>(obj);
  // Called before the counters move, so the function sees the totals of the earlier steps: counted
  // from zero with steps of 16 ms, the third call reads a callCount of 2 and a runningTime of 32.
  if (gui->update) gui->update(obj);
  gui->runningTime += static_cast<uint32_t>(FrameClock.gameMs);
  gui->callCount++;
  if (gui->flags & OBJGUI_FACE_CAMERA) FaceCamera(obj, camSlot);
}

void ObjClipRegionStep(Obj* obj, Obj*, int) {
  ObjClipRegion* clip = reinterpret_cast<ObjClipRegion*>(obj);
  Obj* target = ObjGetById(clip->target);
  if (!target) return;
  ObjDispGuiServices* s = ObjDispGuiGetServices();
  if (target->lnk.sub == OBJSUB_DISPRES) {
    // A display object that carries no text has nothing to clip, and without the service there is
    // nobody to do it; both are quietly passed over.
    if (!ObjDispResGetTextRes(target) || !s->clipText) return;
    Mat34 world;
    ObjGetWorldTransform(OBJ_MOTION_WORLD, target, &world, nullptr, nullptr, nullptr);
    s->clipText(target, obj, &world);
  } else if (s->clipTree) {
    // Starts at the children, as the target itself is no display object. The next sibling is read
    // after clipTree returns, so clipTree must leave the child linked where it is.
    for (Obj* c = ObjFirstChild(target); c; c = ObjNextSibling(c)) s->clipTree(c, obj);
  }
}
