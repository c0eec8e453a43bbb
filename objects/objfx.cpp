// Effect-group objects.
#include "objects/objfx.h"

#include "core/gamelog.h"
#include "core/strcopy.h"
#include "objects/objkan.h"
#include "objects/objprogram.h"
#include "objects/objvel.h"

// Zero-initialised, so until the table is filled find is null and each creation ends with -1.
static ObjFxServices gFx;

ObjFxServices* ObjFxGetServices() { return &gFx; }

int ObjCreateFxGroup(const char* effect, IListNode* node, Obj** out, uint32_t flagWord,
                     uint32_t createFlags, const char* program, int launch) {
  if (out) *out = nullptr;
  if (!effect) return -1;
  // The choice is made once and kept for the whole call. A list may give another member on the
  // next call, so the name that find accepted must be the one stored in fx->picked below.
  const char* picked = gFx.listPick ? gFx.listPick(effect) : effect;
  if (!picked || !gFx.find || gFx.find(picked, nullptr) < 0) return -1;
  Obj* obj = nullptr;
  if (node) {
    ObjCreate(&obj, OBJSUB_FXGROUP, sizeof(ObjFxGroup), OBJ_CREATE_CHILDREN_FIRST);
    if (obj) IListInsertAfter(node, &obj->lnk);
  } else {
    // The insertion point stays at the marker for the placements that follow.
    if (Obj* last = ObjGetCamMarker(0, 0)) ObjSetInsertPoint(last);
    ObjCreate(
        &obj, OBJSUB_FXGROUP, sizeof(ObjFxGroup),
        OBJ_CREATE_CHILDREN_FIRST | ((createFlags & OBJFX_CREATE_FIRST) ? OBJ_PLACE_AFTER_INSERT
                                                                        : OBJ_PLACE_BEFORE_INSERT));
  }
  if (!obj) return -2;
  ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(obj);
  fx->flags = flagWord;
  // The program starts with the flag word already stored, but before the "spline" and "base"
  // children exist and before the launch bit is set. A failed start returns 0 with *out still
  // null, so callers have to test the pointer as well as the code.
  if (program && program[0] && ObjRunProgram(nullptr, obj, program, nullptr) < 0) {
    GameLog("COULD NOT FIND PROGRAM %s\n", program);
    GameLogLockup(0);
    ObjKill(obj);
    return 0;
  }
  if (createFlags & OBJFX_CREATE_SPLINE) ObjCreateSplineKan(nullptr, ObjChildList(obj));
  if (createFlags & OBJFX_CREATE_VEL) {
    Obj* vel = nullptr;
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) {
      ObjKill(obj);
      return 0;
    }
    StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "base", OBJ_NAME_SIZE);
    ObjAppendChild(obj, vel);
  }
  StrCopyN(fx->requested, effect, OBJ_NAME_SIZE);
  StrCopyN(fx->picked, picked, OBJ_NAME_SIZE);
  // The bit is only ever added: a flagWord that already holds OBJFX_LAUNCH requests the launch
  // even with launch 0.
  if (launch) fx->flags |= OBJFX_LAUNCH;
  if (out) *out = obj;
  return 0;
}

int ObjCreateFxGroupBase(const char* effect, IListNode* node, Obj** out) {
  return ObjCreateFxGroup(effect, node, out, 0, OBJFX_CREATE_VEL, nullptr, 1);
}
