#include "objects/objupdate.h"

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
  obj->lnk.flags |= OBJ_FLAG_UPDATED;
}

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
    if ((node->flags & OBJ_FLAG_CHILDREN_FIRST) && HasChildren(obj)) {
      count += ObjUpdateList(ObjChildList(obj), obj, cameraCount);
    }
    if (obj->stamp != gObj.frameStamp && !Skipped(node)) {
      ObjUpdateOne(obj, parent);
      obj->stamp = gObj.frameStamp;
      ++count;
    }
    if (!(node->flags & OBJ_FLAG_CHILDREN_FIRST) && !Skipped(node) && HasChildren(obj)) {
      count += ObjUpdateList(ObjChildList(obj), obj, cameraCount);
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
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (ObjUpdateList(&gObj.mainRoot, nullptr, 0) == 0) break;
  }
  gObj.freeHeld--;
  return 0;
}
