/*
 * Creates collision actors, keeps them in the "colas" list, and once per frame hands their hits to
 * a callback. ObjColActBeginFrame must run first: it empties the hit slots and updates the sweeps.
 * Hits stored after that, marked by OBJCOLACT_HIT, are sorted and reported by
 * ObjColActDispatchHits. The step function ends actors whose time is up. The insert mode and its
 * side are shared by all actors and decide where new ones enter the list, and so the order in
 * which they are walked.
 */
#include "objects/objcolact.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/strcopy.h"
#include "objects/obj_lib.h"
#include "objects/objvel.h"
#include "objects/objkan.h"
#include "objects/objhit.h"

static int gInsertMode;
static uint32_t gSide = 3;  // mode 2: 0 front, 1 back, else random
// Used as a flag, not a count: a mode 2 insertion sets it to 1 and a dispatch clears it.
static uint64_t gCreatedSinceDispatch;

static ObjColAct* AsActor(Obj* obj) { return reinterpret_cast<ObjColAct*>(obj); }

void ObjColActSetInsertMode(int mode) { gInsertMode = mode; }

void ObjColActReset() {
  gInsertMode = 0;
  gSide = 3;
  gCreatedSinceDispatch = 0;
}

// Into "colas" (the main root list before the roots exist).
static void Insert(Obj* actor) {
  IListNode* colas = gObj.colas ? gObj.colas : &gObj.mainRoot;
  bool front = false;
  switch (gInsertMode) {
    case 1: front = true; break;
    case 2:
      if (gSide == 0 || gSide == 1) {
        front = gSide == 0;
        // The first insertion after a dispatch leaves the side as it is; later ones flip it.
        // Starting from side 0, that gives front, front, back, front.
        if (gCreatedSinceDispatch) gSide ^= 1;
      } else {
        front = rand() & 1;
        // The random pick also sets the opposite side for the next insertion, so chance decides
        // only the first one.
        gSide = front ? 1 : 0;
      }
      gCreatedSinceDispatch = 1;
      break;
    case 3: front = rand() & 1; break;
    default: break;
  }
  if (front) {
    IListInsertAfter(colas, &actor->lnk);
  } else {
    IListAppend(colas, &actor->lnk);
  }
}

// The result is 0 even on failure and *out is written only at the very end, so callers must set it
// to null beforehand and test it.
int ObjColActCreate(Obj** out, uint32_t createFlags, uint32_t targetKinds, uint32_t flags,
                    uint32_t lifeEnd, ObjColActHitFn hitCallback, uint16_t gun, uint16_t valueB,
                    uint32_t wordC, uint32_t wordD) {
  Obj* obj = nullptr;
  ObjCreate(&obj, OBJSUB_COLACT, sizeof(ObjColAct), 0x20);
  if (!obj) return 0;
  ObjColAct* a = AsActor(obj);
  a->targetKinds = targetKinds;
  a->flags = flags;
  a->lifeEnd = lifeEnd;
  a->hitCallback = hitCallback;
  a->gun = gun;
  a->valueB = valueB;
  a->wordC = wordC;
  a->wordD = wordD;
  a->firstFrame = 1;
  Insert(obj);
  if (createFlags & OBJCOLACT_CREATE_SPLINE) ObjCreateSplineKan(nullptr, ObjChildList(obj));
  if (createFlags & OBJCOLACT_CREATE_VEL) {
    Obj* vel = nullptr;
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) return 0;
    StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "cola_vel", OBJ_NAME_SIZE);
    ObjAppendChild(obj, vel);
  }
  if (out) *out = obj;
  return 0;
}

int ObjColActSetProjectileName(Obj* actor, const char* name) {
  if (!actor || !name) return -1;
  StrCopyN(AsActor(actor)->projectileName, name, sizeof AsActor(actor)->projectileName);
  return 0;
}

int ObjColActSetHitCallback(Obj* actor, ObjColActHitFn callback) {
  // A null callback is refused, so this cannot be used to remove one.
  if (!actor || !callback) return -1;
  AsActor(actor)->hitCallback = callback;
  return 0;
}

int ObjColActSelectHit(Obj* actor, int index) {
  if (!actor || index < 0 || index >= OBJCOLACT_HITS) return -1;
  // A copy, so current stays valid when pending is sorted again. An unused slot is copied as well;
  // the caller checks object.
  AsActor(actor)->current = AsActor(actor)->pending[index];
  return 0;
}

int ObjColActCheckExpiry(Obj* actor) {
  ObjColAct* a = AsActor(actor);
  // Zero means no time limit. The compare is strict: with lifeEnd 5000 the actor still lives at
  // 5000 and ends at 5001. The callback runs before the kill.
  if (a->lifeEnd != 0 && a->lifeEnd < FrameClock.gameTotalMs) {
    if (a->expiryCallback) a->expiryCallback(actor);
    ObjKill(actor);
  }
  return 0;
}

void ObjColActStep(Obj* obj, Obj*, int) {
  AsActor(obj)->firstFrame = 0;
  ObjColActCheckExpiry(obj);
}

void ObjColActRelease(Obj* obj) {
  ObjColAct* a = AsActor(obj);
  // Memory is freed only when the flag says the actor owns it; the pointer is cleared either way.
  if ((a->flags & OBJCOLACT_OWNS_EXTRA) && a->extra) MemFree(a->extra);
  a->extra = nullptr;
}

static bool IsActor(const IListNode* node) {
  return node->type == OBJ_NODE_OBJECT && node->sub == OBJSUB_COLACT;
}

void ObjColActBeginFrame() {
  IListNode* colas = gObj.colas;
  if (!colas) return;
  for (IListNode* node = colas->next; node != colas; node = node->next) {
    if (!IsActor(node)) continue;
    ObjColAct* a = AsActor(ObjFromNode(node));
    // Dead actors are cleared too, but only live ones get a new sweep. Zeroed slots have a null
    // object, which marks them as unused.
    a->flags &= ~static_cast<uint32_t>(OBJCOLACT_HIT);
    a->current.distance = 0.0f;
    a->current.object = nullptr;
    memset(a->pending, 0, sizeof a->pending);
    if (!(node->flags & OBJ_FLAG_DEAD)) ObjColActUpdateSweep(&a->obj);
  }
}

// Hits in use first, nearest first; equal distances keep their places.
static void SortHits(ObjColAct* a) {
  std::stable_sort(a->pending, a->pending + OBJCOLACT_HITS, [](const ObjHit& x, const ObjHit& y) {
    // Two unused slots compare as equal, which the sort needs for a consistent order. Distances 7,
    // unused, 3 become 3, 7, unused.
    if (!x.object || !y.object) return x.object && !y.object;
    return x.distance < y.distance;
  });
}

void ObjColActDispatchHits() {
  gCreatedSinceDispatch = 0;
  IListNode* colas = gObj.colas;
  if (!colas) return;
  for (IListNode* node = colas->next; node != colas; node = node->next) {
    if (!IsActor(node) || (node->flags & OBJ_FLAG_DEAD)) continue;
    ObjColAct* a = AsActor(ObjFromNode(node));
    if (!(a->flags & OBJCOLACT_HIT)) continue;
    // Sorting comes before the callback test, so the slots are in order even for actors that
    // report nothing.
    SortHits(a);
    if (!(a->flags & OBJCOLACT_DISPATCH) || !a->hitCallback) continue;
    // Used slots are now at the front, so the first null object ends the list.
    for (int i = 0; i < OBJCOLACT_HITS && a->pending[i].object; ++i) {
      ObjColActSelectHit(&a->obj, i);
      // The callback finds its hit in current. Returning 0 stops the farther hits, and current
      // then stays on the one last offered.
      if (a->hitCallback(2, &a->obj, nullptr, nullptr) == 0) break;
    }
  }
}
