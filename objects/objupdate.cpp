#include "objects/objupdate.h"

#include <stdlib.h>

#include "core/ilist.h"
#include "core/prefetch.h"
#include "objects/obj_lib.h"
#include "objects/objcolact.h"
#include "objects/objvel.h"

enum { kMaxPasses = 5 };

static int gTextForceRender;
static ObjCreateHook gCreateHook;

void ObjSetTextForceRender(int on) { gTextForceRender = on; }
int ObjGetTextForceRender() { return gTextForceRender; }
void ObjSetCreateHook(ObjCreateHook hook) {
  if (hook) gCreateHook = hook;
}
ObjCreateHook ObjGetCreateHook() { return gCreateHook; }

void ObjMakeDrawable(Obj* obj, int camSlot) {
  if ((obj->state & OBJ_STATE_IN_VIEW) || camSlot < 0) return;
  ObjRenderAdd(obj, camSlot + 1);
}

void ObjMakeHidden(Obj* obj, int camSlot) {
  if (!(obj->state & OBJ_STATE_IN_VIEW) || camSlot < 0) return;
  ObjRenderRemove(obj, camSlot + 1);
}

void ObjTextStep(Obj* obj, Obj*, int camSlot) { ObjMakeDrawable(obj, camSlot); }

void ObjFuncStep(Obj* obj, Obj*, int camSlot) {
  ObjFunc* f = reinterpret_cast<ObjFunc*>(obj);
  if (f->flags & OBJFUNC_DRAWABLE) {
    ObjMakeDrawable(obj, camSlot);
    return;
  }
  ObjFuncCall(f);
}

void ObjFuncCall(ObjFunc* f) {
  if (!f || !f->function) return;
  Obj* obj = &f->obj;
  switch (f->callKind) {
    case 1: reinterpret_cast<void (*)()>(f->function)(); break;
    case 2: reinterpret_cast<void (*)(Obj*)>(f->function)(obj); break;
    case 3: reinterpret_cast<void (*)(Obj*, void*)>(f->function)(obj, nullptr); break;
    default: break;
  }
}

void ObjUpdateOne(Obj* obj, Obj* parent) {
  const int slot = ObjCamSlotOf(obj);
  const ObjSubtypeOps* ops = ObjOps(obj->lnk.sub);
  if (ops->step) ops->step(obj, parent, slot);
  obj->state &= ~static_cast<uint32_t>(OBJ_STATE_DRAWN);
  // Set once: the node's line is then only read by later frames, never written back.
  if (!(obj->lnk.flags & OBJ_FLAG_UPDATED)) obj->lnk.flags |= OBJ_FLAG_UPDATED;
}

// ---- Fetching ahead ----------------------------------------------------------------------------

// The update visits the objects in tree order, wherever they were made: once they outgrow the
// caches, each visit would wait for memory line by line (a list gives the next object only once
// this one has arrived). A frame's tree is mostly the last frame's, so each pass keeps where its
// visits went (the object's block and the bytes its step uses) and, at each visit, fetches the
// object that the last pass met kAheadVisits visits later. The entries are only fetched, never
// read through: an object freed since costs a wasted fetch, nothing more.
enum { kAheadVisits = 16 };

struct ObjVisit {
  uintptr_t at;  // the child-list head in front of the object
  size_t bytes;  // from there to the end of what the update uses
};

static struct {
  ObjVisit* visits;
  size_t capacity;
  size_t count;    // visits of the walk under way
  bool walking;    // inside ObjUpdateAll
  bool laterPass;  // a pass after the first
} gTrail;

// The child-list head and the header: what every visit reads.
constexpr size_t kHeaderBytes = sizeof(IListNode) + sizeof(Obj);

// What a first pass's visit reads and writes, from the child-list head: a velocity channel keeps
// all that its step uses at the front of its record, before its name; of another object the walk
// reads the header.
static size_t VisitBytes(uint8_t sub) {
  return sub == OBJSUB_VEL ? sizeof(IListNode) + offsetof(ObjVel, name) : kHeaderBytes;
}

static void TrailVisit(IListNode* node) {
  if (!gTrail.walking) return;
  const size_t i = gTrail.count++;
  if (i + kAheadVisits < gTrail.capacity) {
    const ObjVisit& ahead = gTrail.visits[i + kAheadVisits];
    // A later pass reads the headers, to find what the passes before it left out.
    if (ahead.at) PrefetchSpan(ahead.at, gTrail.laterPass ? kHeaderBytes : ahead.bytes);
  }
  if (i >= gTrail.capacity) {
    // The trail grows with the tree, beyond the largest block the pools hold: from the heap.
    // Without room the walk goes on without it.
    const size_t capacity = gTrail.capacity ? gTrail.capacity * 2 : 4096;
    ObjVisit* grown = static_cast<ObjVisit*>(realloc(gTrail.visits, capacity * sizeof(ObjVisit)));
    if (!grown) return;
    for (size_t k = gTrail.capacity; k < capacity; ++k) grown[k] = ObjVisit{0, 0};
    gTrail.visits = grown;
    gTrail.capacity = capacity;
  }
  gTrail.visits[i] =
      ObjVisit{reinterpret_cast<uintptr_t>(ObjChildList(ObjFromNode(node))), VisitBytes(node->sub)};
}

void ObjUpdateTrailFree() {
  free(gTrail.visits);
  gTrail.visits = nullptr;
  gTrail.capacity = 0;
  gTrail.count = 0;
}

// Set when a step gave its own object children-first order after the walk had passed its
// children's turn: the pass left them out, without any list having changed.
static bool gChildrenPassedOver;

static bool Skipped(const IListNode* node) {
  return node->flags & (OBJ_FLAG_INACTIVE | OBJ_FLAG_DEAD);
}

static bool HasChildren(Obj* obj) {
  if (!(obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN)) return false;
  IListNode* head = ObjChildList(obj);
  return head->next != head;
}

int ObjUpdateList(IListNode* head, Obj* parent, int cameraCount) {
  int count = 0;
  IListNode* node = head->next;
  while (node->type != OBJ_NODE_LIST_HEAD) {
    if (node->type != OBJ_NODE_OBJECT || Skipped(node)) {
      node = node->next;
      continue;
    }
    Obj* obj = ObjFromNode(node);
    IListNode* prev = node->prev;
    TrailVisit(node);
    const bool childrenFirst = node->flags & OBJ_FLAG_CHILDREN_FIRST;
    if (childrenFirst && HasChildren(obj)) {
      count += ObjUpdateList(ObjChildList(obj), obj, cameraCount);
    }
    if (obj->stamp != gObj.frameStamp && !Skipped(node)) {
      ObjUpdateOne(obj, parent);
      obj->stamp = gObj.frameStamp;
      ++count;
    }
    if (!(node->flags & OBJ_FLAG_CHILDREN_FIRST)) {
      if (!Skipped(node) && HasChildren(obj))
        count += ObjUpdateList(ObjChildList(obj), obj, cameraCount);
    } else if (!childrenFirst) {
      gChildrenPassedOver = true;  // its step put its children first: they wait for a pass
    }
    // Read after the steps, so that objects placed right after this one are reached in this
    // pass; a step that took the object out of this list leaves the walk at its neighbour.
    node = node->next != node && node->prev == prev ? node->next : prev->next;
  }
  return count;
}

int ObjUpdateAll(int) {
  if (!gObj.initialised) return 0;
  // A stamp of 0 is what new objects carry: the counter passes over it.
  if (++gObj.frameStamp == 0) gObj.frameStamp = 1;
  ObjColActBeginFrame();
  gObj.freeHeld++;
  gTrail.walking = true;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    gTrail.count = 0;  // every pass walks the tree as the last one did
    gTrail.laterPass = pass > 0;
    gChildrenPassedOver = false;
    const uint32_t changes = IListChanges();
    if (ObjUpdateList(&gObj.mainRoot, nullptr, 0) == 0) break;
    // A pass during which no list changed (no object made, moved or taken out) and no step
    // reordered its children has updated every object it can reach (objects are only ever
    // marked inactive or dead, never back): a further pass would update nothing.
    if (IListChanges() == changes && !gChildrenPassedOver) break;
  }
  gTrail.walking = false;
  gObj.freeHeld--;
  return 0;
}
