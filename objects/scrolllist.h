// Scrolling lists (OBJSUB_SCROLLINGLIST): a container object moved along one axis in eased
// steps of fixed spacing by its velocity channel, resting between steps, its items wrapped
// around, and a clip box kept on every display object of the container so that the shaders cut
// away what lies outside it. Also the clip-box set-up of display objects and the "PxCo" function
// object.
// Depends on: core (frame clocks, easing curves), objects/obj, objects/dispres (clip-box fields),
// objects/objquery (velocity channels), objects/objvel, objects/objxform (world transforms),
// objects/objupdate (function objects).
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"
#include "objects/obj.h"

struct ObjScrollList;
typedef void (*ObjScrollListFn)(ObjScrollList* list);

enum {
  SCROLL_SPEED_BASE = 0,
  SCROLL_SPEED_STOPPED = 1,
  SCROLL_SPEED_DOUBLE = 2,
  SCROLL_SPEED_TRIPLE = 3,
  SCROLL_SPEED_HALF = 4,
};
enum {
  SCROLL_END_REVERSE = 0,
  SCROLL_END_RESET = 1,
  SCROLL_END_STOP = 2,
  SCROLL_END_WRAP = 3,
};
enum { SCROLL_ITEM_LIMIT = 999999 };  // item positions lie within +-999999 units

struct ObjScrollList {
  Obj obj;
  uint32_t target;  // id of the container that scrolls
  Vec3 clipOrigin;  // the clip box in the list's own space
  Vec3 clipSize;
  Vec3 clipBorder;
  int32_t speedMode;
  int32_t easeA, easeB;  // EaseCurve numbers of each step's two halves
  Vec3 baseVelocity;     // per ms at full speed; its sign on the axis is the direction
  int32_t axis;          // 0 x, 1 y, 2 z (modulo 3)
  int32_t spacing;       // whole units a step; below 1 the list does not scroll
  int32_t pauseTime;     // ms of rest after each step
  int32_t stepStart;     // whole-unit position where the current step began
  int32_t keepMoving;    // 1: not stopped and snapped at the end of a step
  int32_t pauseLeft;
  ObjScrollListFn callback;  // after every completed step, may be null
  int32_t stepLimit;         // steps before the end action runs; 0 never
  int32_t endAction;         // SCROLL_END_*; other values none
  int32_t stepCount;
};

// A scrolling list of the container whose id is the fourth word of params; group1..group4 (three
// floats each, any may be null) give the clip origin, size and border and the base velocity. It
// goes right after parentList (the first child of a child-list head) or stays unlinked. 0 with
// *out set, -1 without params, or the creation's code.
int ObjScrollListCreate(const uint32_t* params, const float* group1, const float* group2,
                        const float* group3, const float* group4, IListNode* parentList, Obj** out);
// The per-frame update: 0, -1 for a null list, -2 when the container is gone.
int ObjScrollListUpdate(Obj* list);
void ObjScrollListStep(Obj* obj, Obj* parent, int camSlot);

// Writes the clip box (world flag, origin, size, border) into a display object and, with
// subtree, into every display object below it (parents first, in child order). Nothing for a
// null argument.
void ObjDispResSetClipBox(Obj* obj, const Vec3* origin, const Vec3* size, const Vec3* border,
                          uint32_t world, int subtree);

// A function object named "PxCo" with call kind 8 (never called by the update) holding value,
// appended to parent's children; the creation's result (-1 without a parent).
int ObjCreatePxCoFunc(Obj* parent, void* value);
