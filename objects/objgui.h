// GUI-layout objects and clip regions: the object kinds the GUI layout system builds its screens
// from. A GUI-layout object (OBJSUB_CZQGUIRES) stands for a laid-out screen or one of its items
// and calls its per-frame function once a frame; a clip region (OBJSUB_CLIP_REGION) is a
// rectangle that clips the texts of its target.
// Depends on: core (the game log), objects/obj, objects/objprogram (programs started on the
// object), objects/objkan ("spline" channel), objects/objvel ("base" channel).
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"
#include "objects/obj.h"

// The per-frame function of a GUI-layout object; its result is not used.
typedef int (*ObjGuiUpdateFn)(Obj* obj);

enum {
  OBJGUI_FACE_CAMERA = 0x1,    // flag word: turn towards the camera of the object's slot
  OBJGUI_CREATE_SPLINE = 0x4,  // creation flags: a key-animation child "spline"
  OBJGUI_CREATE_VEL = 0x8,     // creation flags: a velocity child "base"
  OBJGUI_CREATE_FIRST = 0x80,  // creation flags: first (after the node) rather than last
  OBJGUI_NO_CHILD = -2,        // a child channel could not be made
};

struct ObjCzqguiRes {
  Obj obj;
  // Non-zero for the object of a whole layout, 0 for an item's. The object keeps no pointer into
  // the layout store: layouts may be deleted while their objects live.
  uint32_t isLayout;
  uint32_t flags;
  char name[OBJ_NAME_SIZE];
  uint32_t dataId;  // id of the "gui_data" typed-data object, 0 none
  uint32_t callCount;
  uint32_t runningTime;  // ms of game time summed over the calls
  uint32_t reserved;
  ObjGuiUpdateFn update;
};

// Corners are relative to the parent (the target) when state bit OBJ_STATE_RELATIVE is set.
struct ObjClipRegion {
  Obj obj;
  uint32_t target;
  Vec3 cornerA;
  Vec3 cornerB;
};

// Creates a GUI-layout object named name (when given) with the is-layout value, the per-frame
// function and the creation flags. With a node: a child-list head makes the object its last
// child (first with OBJGUI_CREATE_FIRST), an object places it before that object (after it
// with OBJGUI_CREATE_FIRST); without one it goes before the insertion point (after it with
// OBJGUI_CREATE_FIRST). A non-empty program is started on it. 0 with *out set (null when no
// object could be made); a failed program start logs "COULD NOT FIND PROGRAM %s", kills the
// object and returns the negative code; a velocity child that cannot be made kills the object
// and returns OBJGUI_NO_CHILD. *out is null whenever the object was killed.
int ObjCreateGuiRes(const char* name, uint32_t isLayout, ObjGuiUpdateFn update, uint32_t flags,
                    IListNode* node, const char* program, Obj** out);

// A clip region over the target from (x0, y0) to (x1, y1) (z 0). asChild (low byte non-zero):
// the last child of the target with relative corners; otherwise right after the target.
// 0 (also when no object could be made), -1 for a null target.
int ObjCreateClipRegion(Obj* target, float x0, float y0, float x1, float y1, int asChild);

// The per-frame step of GUI-layout objects: calls the function, then adds the game step to the
// running time and counts the call; with OBJGUI_FACE_CAMERA the object's velocity child "base"
// (made when missing) turns to face the camera of the object's slot.
void ObjCzqguiStep(Obj* obj, Obj* parent, int camSlot);
// The per-frame step of clip regions: clips the texts of the target (a text quad, or every text
// quad under a target that is no display object) through ObjDispGuiServices; a missing target
// is passed over.
void ObjClipRegionStep(Obj* obj, Obj* parent, int camSlot);
