// Object groups.
#include "objects/objgroup.h"

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <initializer_list>

#include "core/gamelog.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/obj_lib.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"

namespace {

// Compares at most OBJ_NAME_SIZE characters without case, so a name that fills its array without a
// terminator is not read past its end.
bool Same(const char* a, const char* b) { return strncasecmp(a, b, OBJ_NAME_SIZE) == 0; }

// Tests kind and group in one step. The kind has to be checked before the cast, since the walks
// hand over objects of every kind.
ObjDispRes* GroupDisp(Obj* obj, const char* name) {
  if (obj->lnk.sub != OBJSUB_DISPRES) return nullptr;
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
  return Same(d->groupName, name) ? d : nullptr;
}

// The folder of the detached root that holds what was hidden from the object of that id, made
// when missing. The last folder found answers again while it still holds that name.
Obj* FolderFor(uint32_t parentId) {
  // The cache keeps the folder's id rather than a pointer, so a folder that was killed in the
  // meantime is looked up again instead of being followed through a stale address.
  static uint32_t lastId;
  static uint32_t lastFolder;
  char name[OBJ_NAME_SIZE];
  snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(parentId));
  IListNode* root = ObjGetDetachedRoot();
  // An id match alone is not enough: the folder must still be a live group, still carry the
  // decimal name and still have no parent object. If one of these fails, the search below runs as
  // if nothing had been cached.
  if (lastId == parentId) {
    Obj* f = ObjGetById(lastFolder);
    if (f && f->lnk.sub == OBJSUB_GROUP && !(f->lnk.flags & OBJ_FLAG_DEAD) &&
        Same(reinterpret_cast<ObjGroup*>(f)->name, name) && ObjGetParent(f) == nullptr) {
      return f;
    }
  }
  Obj* folder = nullptr;
  // Dead folders are passed over even when the name fits, because objects moved into one would go
  // away with it. A new folder of the same name is then made beside it.
  for (IListNode* n = root->next; n != root; n = n->next) {
    if (n->type != OBJ_NODE_OBJECT || n->sub != OBJSUB_GROUP || (n->flags & OBJ_FLAG_DEAD)) {
      continue;
    }
    if (Same(reinterpret_cast<ObjGroup*>(n)->name, name)) {
      folder = ObjFromNode(n);
      break;
    }
  }
  if (!folder) {
    ObjCreateUnlinked(&folder, OBJSUB_GROUP, sizeof(ObjGroup));
    if (!folder) return nullptr;
    StrCopyN(reinterpret_cast<ObjGroup*>(folder)->name, name, OBJ_NAME_SIZE);
    IListAppend(root, &folder->lnk);
  }
  // Remembered for a found folder as well as a new one, so hiding many children of one parent
  // searches the root list once.
  lastId = parentId;
  lastFolder = folder->oid;
  return folder;
}

// The argument of the flag walks, handed through the void pointer of ObjWalkFn. It lives on the
// caller's stack, which is enough because the walk is over before the caller returns.
struct Flags {
  const char* name;
  uint32_t bits;
  int clear;
};

// With word 0x5 and bits 0x4, clearing gives 0x1 and setting leaves 0x5.
uint32_t Apply(uint32_t word, const Flags* f) {
  return f->clear ? word & ~f->bits : word | f->bits;
}

// An object that does not match returns 0 like one that does; the negative result is kept for a
// null object or name, which WalkEveryRoot counts as a failed walk.
int DispFlagsCb(Obj* obj, void* user) {
  const Flags* f = static_cast<const Flags*>(user);
  if (!obj || !f->name) return -1;
  if (ObjDispRes* d = GroupDisp(obj, f->name)) d->flags = Apply(d->flags, f);
  return 0;
}

int KillDispCb(Obj* obj, void* name) {
  if (!obj || !name) return -1;
  if (GroupDisp(obj, static_cast<const char*>(name))) ObjKill(obj);
  return 0;
}

// Every root list through ObjWalkList; false when a walk failed.
bool WalkEveryRoot(ObjWalkFn fn, void* user) {
  // A failure in one root is remembered but does not stop the other root from being walked, so a
  // -1 from the callers can still mean that part of the flags were changed or objects killed.
  bool ok = true;
  for (IListNode* root : {ObjGetMainRoot(), ObjGetDetachedRoot()}) {
    if (root && ObjWalkList(fn, user, root) < 0) ok = false;
  }
  return ok;
}

int DispFlagsWalk(const char* name, uint32_t bits, int clear, const char* what) {
  Flags f{name, bits, clear};
  if (WalkEveryRoot(DispFlagsCb, &f)) return 0;
  GameLog("ERROR: %s failed on list walk!\n", what);
  return -1;
}

int ColFlagsCb(Obj* obj, void* user) {
  const Flags* f = static_cast<const Flags*>(user);
  if (!obj || !f->name) return -1;
  if (obj->lnk.sub == OBJSUB_COLRES) {
    ObjColRes* c = reinterpret_cast<ObjColRes*>(obj);
    // The collision flag word has 16 bits while Apply works on 32. The cast loses nothing, as the
    // setters take 16-bit masks and clearing only removes bits: 0x0013 with 0x0003 cleared gives
    // 0x0010.
    if (Same(c->name, f->name)) c->flags = static_cast<uint16_t>(Apply(c->flags, f));
  }
  return 0;
}

int GroundFlagsCb(Obj* obj, void* user) {
  const Flags* f = static_cast<const Flags*>(user);
  if (!obj || !f->name) return -1;
  if (obj->lnk.sub == OBJSUB_GROUNDCOL) {
    ObjGround* g = reinterpret_cast<ObjGround*>(obj);
    if (Same(g->groupName, f->name)) {
      // The lock covers the whole read and write of the word, so a change made by another holder
      // of gObjGroundLock cannot be lost between the two. It is taken only for a ground object
      // that matches.
      std::lock_guard<std::mutex> hold(gObjGroundLock);
      g->flags = Apply(g->flags, f);
    }
  }
  return 0;
}

int KillColCb(Obj* obj, void* name) {
  if (!obj || !name) return -1;
  if (obj->lnk.sub == OBJSUB_COLRES &&
      Same(reinterpret_cast<ObjColRes*>(obj)->name, static_cast<const char*>(name))) {
    ObjKill(obj);
  }
  return 0;
}

int KillFxByGroupCb(Obj* obj, void* name) {
  if (!obj || !name) return -1;
  if (obj->lnk.sub == OBJSUB_FXGROUP &&
      Same(reinterpret_cast<ObjFxGroup*>(obj)->groupName, static_cast<const char*>(name))) {
    ObjKill(obj);
  }
  return 0;
}

int KillFxByNameCb(Obj* obj, void* name) {
  if (!obj || !name) return -1;
  // Compares the effect that was picked, not the name that was requested: an object created
  // through a list name is found by the member it plays, not by the name of the list.
  if (obj->lnk.sub == OBJSUB_FXGROUP &&
      Same(reinterpret_cast<ObjFxGroup*>(obj)->picked, static_cast<const char*>(name))) {
    ObjKill(obj);
  }
  return 0;
}

// The main tree with inactive objects, dead ones passed over with their subtrees.
int MainWalk(ObjWalkFn fn, void* user, const char* name) {
  // A null name is refused here because the result of ObjWalkTree is not looked at, so the -1 of
  // the callbacks would never reach the caller.
  if (!name) return -1;
  ObjWalkTree(ObjGetMainRoot(), fn, user, 0, OBJ_WALK_SKIP_DEAD);
  return 0;
}

}  // namespace

int ObjDispResGroupHideCb(Obj* obj, void* user) {
  const char* name = static_cast<const char*>(user);
  if (!obj || !name) return -1;
  ObjDispRes* d = GroupDisp(obj, name);
  if (!d || (d->flags & DISPRES_HIDDEN)) return 0;
  // The slot is read while the object still sits in its old place, before the move into the
  // folder.
  const int slot = ObjCamSlotOf(obj);
  d->flags |= DISPRES_HIDDEN;
  // The view number is the slot plus one, so slot 0 passes 1; a negative slot has no view to
  // leave.
  if ((obj->state & OBJ_STATE_IN_VIEW) && slot >= 0) ObjRenderRemove(obj, slot + 1);
  Obj* parent = ObjGetParent(obj);
  // Without a real parent there is no id to name a folder after, so the object keeps its place and
  // only the flag hides it. The same holds when the folder cannot be made.
  if (!parent || parent->lnk.sub == OBJSUB_NONE) return 0;
  Obj* folder = FolderFor(parent->oid);
  if (!folder) return 0;
  IListUnlink(&obj->lnk);
  ObjAppendChild(folder, obj);
  return 0;
}

int ObjDispResGroupShowCb(Obj* obj, void* user) {
  const char* name = static_cast<const char*>(user);
  if (!obj || !name) return -1;
  ObjDispRes* d = GroupDisp(obj, name);
  if (!d || !(d->flags & DISPRES_HIDDEN)) return 0;
  d->flags &= ~static_cast<uint32_t>(DISPRES_HIDDEN);
  Obj* folder = ObjGetParent(obj);
  if (!folder || folder->lnk.sub != OBJSUB_GROUP) return 0;
  // Reverses the naming in FolderFor: the children of parent 42 lie in folder "42", which is read
  // back here as id 42. A parent killed since then is either not found or marked dead.
  Obj* parent = ObjGetById(
      static_cast<uint32_t>(strtoul(reinterpret_cast<ObjGroup*>(folder)->name, nullptr, 10)));
  if (!parent || (parent->lnk.flags & OBJ_FLAG_DEAD)) return 0;  // stays in the folder
  IListUnlink(&obj->lnk);
  ObjAppendChild(parent, obj);
  // Back in a camera's range: its view is known (and kept) from here on.
  ObjCamSlotOf(obj);
  return 0;
}

int ObjDispResGroupHide(const char* name) {
  if (!name) return -1;
  return ObjWalkList(ObjDispResGroupHideCb, const_cast<char*>(name), ObjGetMainRoot()) < 0 ? -1 : 0;
}

int ObjDispResGroupShow(const char* name) {
  if (!name) return -1;
  return ObjWalkList(ObjDispResGroupShowCb, const_cast<char*>(name), ObjGetDetachedRoot()) < 0 ? -1
                                                                                               : 0;
}

int ObjDispResSetFlagsByGroup(const char* name, uint32_t bits) {
  return DispFlagsWalk(name, bits, 0, "ObjDispResSetFlagsByGroup");
}

int ObjDispResClearFlagsByGroup(const char* name, uint32_t bits) {
  return DispFlagsWalk(name, bits, 1, "ObjDispResClearFlagsByGroup");
}

int ObjDispResGroupNameKill(const char* name) {
  // A null name is not tested here; it comes back as -1 from the callback and is logged as a
  // failed walk.
  if (WalkEveryRoot(KillDispCb, const_cast<char*>(name))) return 0;
  GameLog("ERROR: ObjDispResGroupNameKill failed on list walk!\n");
  return -1;
}

int ObjColResSetFlagsByName(const char* name, uint16_t bits) {
  Flags f{name, bits, 0};
  return MainWalk(ColFlagsCb, &f, name);
}

int ObjColResClearFlagsByName(const char* name, uint16_t bits) {
  Flags f{name, bits, 1};
  return MainWalk(ColFlagsCb, &f, name);
}

int ObjGroundColSetFlagsByGroup(const char* name, uint32_t bits) {
  Flags f{name, bits, 0};
  return MainWalk(GroundFlagsCb, &f, name);
}

int ObjGroundColClearFlagsByGroup(const char* name, uint32_t bits) {
  Flags f{name, bits, 1};
  return MainWalk(GroundFlagsCb, &f, name);
}

int ObjKillColResByName(const char* name) {
  return MainWalk(KillColCb, const_cast<char*>(name), name);
}

int ObjKillFxGroupByGroup(const char* name) {
  return MainWalk(KillFxByGroupCb, const_cast<char*>(name), name);
}

int ObjKillFxGroupByName(const char* name) {
  return MainWalk(KillFxByNameCb, const_cast<char*>(name), name);
}
