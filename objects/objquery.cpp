/*
 * Answers questions about the object tree and kills objects picked by name, subtype or id. Camera
 * look-ups climb through earlier siblings and parents, since an object's place in the lists
 * decides which camera it belongs to. The name searches share the Search template, which hands
 * each match to a small visitor that keeps, counts or kills it and says whether to go on. ObjKill
 * only flags objects, so links stay usable during a walk and ObjFreeKilled releases the memory
 * later. The joint look-up stands apart, with a static cache that lasts until
 * ObjSkelJointCacheClear.
 */
#include "objects/objquery.h"

#include <string.h>

#include "core/strcopy.h"
#include "datatypes/psmexec.h"
#include "objects/obj_lib.h"
#include "objects/objdata.h"
#include "objects/objiter.h"
#include "objects/objprogram.h"
#include "objects/respack_layout.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/respack_layout.h"

// ---- Parent and camera -------------------------------------------------------------------------

Obj* ObjGetParent(Obj* obj) { return obj ? ObjNodeParent(&obj->lnk) : nullptr; }

Obj* ObjFindOwnerCam(Obj* obj) {
  for (Obj* o = obj; o; o = ObjGetParent(o)) {
    if (o->lnk.sub == OBJSUB_CAM) return o;
    // Tested at each level of the climb, so anything below a light also gets camera 0 unless a
    // camera precedes it in its own child list.
    if (o->lnk.sub == OBJSUB_LIGHTRES) return ObjGetCam(0);
    // Walks backwards to the list head. The test against the object's own node ends the loop for
    // an unlinked object, whose links point to itself.
    for (IListNode* p = o->lnk.prev; p && p != &o->lnk && p->type != OBJ_NODE_LIST_HEAD;
         p = p->prev) {
      if (p->type == OBJ_NODE_OBJECT && p->sub == OBJSUB_CAM) return ObjFromNode(p);
    }
  }
  return nullptr;
}

int ObjFindOwnerCamIndex(Obj* obj) {
  Obj* camera = ObjFindOwnerCam(obj);
  if (!camera) return -1;
  for (int slot = 0; slot < OBJ_CAM_SLOTS; ++slot) {
    // Slots hold ids, not pointers, so a slot whose camera was freed matches nothing. A camera
    // outside the slots gives -1, just like no camera.
    if (gObj.camSlots[slot].camera == camera->oid) return slot;
  }
  return -1;
}

// A given anchor must lie under the camera of slot: the render view and the remembered slot are
// taken from slot, not from where the anchor stands.
int ObjMoveToCam(Obj* obj, int slot, Obj* anchor, int after) {
  if (!obj || slot < 0 || slot >= OBJ_CAM_SLOTS) return -1;
  // Has to be read before the unlink, because the camera is found through the object's neighbours
  // and parent. An object under no slotted camera is refused with nothing changed.
  const int current = ObjFindOwnerCamIndex(obj);
  if (current < 0) return -1;
  if (!anchor) anchor = ObjGetCamMarker(slot, !after);
  if (!anchor) return -1;
  IListUnlink(&obj->lnk);
  if (after) {
    IListInsertAfter(&anchor->lnk, &obj->lnk);
  } else {
    // IListAppend takes the anchor as if it were the list head, which puts the object directly
    // before it.
    IListAppend(&anchor->lnk, &obj->lnk);
  }
  // Render views are numbered one above the slots: a move from slot 2 to slot 0 leaves view 3 and
  // enters view 1.
  ObjRenderRemove(obj, current + 1);
  ObjRenderAdd(obj, slot + 1);
  // ObjCamSlotOf answers from this remembered value when it is known, so without the update it
  // would go on reporting the old slot.
  ObjSetCamSlotOf(obj, slot);
  return 0;
}

// ---- First children ----------------------------------------------------------------------------

Obj* ObjFindChildKan(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_KAN); }
Obj* ObjFindChildTrackAnim(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_TRACKANIM); }
Obj* ObjFindChildAttachment(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_ATTACHMENT); }
Obj* ObjFindChildAniAction(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_ANIACTION); }
Obj* ObjFindChildProgram(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_EXECONTEXT); }
Obj* ObjFindChildVel(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_VEL); }
Obj* ObjFindChildSkelRes(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_SKELRES); }
Obj* ObjFindChildColRes(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_COLRES); }
Obj* ObjFindChildGroup(Obj* obj) { return ObjFindChildBySub(obj, OBJSUB_GROUP); }

// ObjFindChildVel stops at the first velocity child whatever it drives; this one also checks the
// motion key, so a channel that moves the object is passed over.
Obj* ObjFindChildUvVel(Obj* obj) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_VEL &&
        reinterpret_cast<ObjMotion*>(c)->motion.key == OBJ_MOTION_TEXTURE) {
      return c;
    }
  }
  return nullptr;
}

Obj* ObjFindChildLight(Obj* obj, const char* name) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_LIGHTRES || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
    // The bound keeps the compare inside the name field when a name fills it without a terminator.
    if (!name || strncmp(ObjInlineName(c), name, OBJ_NAME_SIZE) == 0) return c;
  }
  return nullptr;
}

Obj* ObjFindChildData(Obj* obj, const char* typeName, const char* name) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    // Dead children are not filtered out here, unlike in ObjFindChildLight.
    if (c->lnk.sub != OBJSUB_RTDTDATA) continue;
    const ObjRtdtData* data = reinterpret_cast<const ObjRtdtData*>(c);
    if (typeName && StrCaseCompare(data->typeName, typeName) != 0) continue;
    if (name && StrCaseCompare(data->name, name) != 0) continue;
    return c;
  }
  return nullptr;
}

// Null means either no matching child or a child whose record pointer is null.
void* ObjGetChildDataValue(Obj* obj, const char* typeName, const char* name) {
  Obj* c = ObjFindChildData(obj, typeName, name);
  return c ? reinterpret_cast<ObjRtdtData*>(c)->data : nullptr;
}

uint32_t ObjGetChildAniActionValue(Obj* obj) {
  Obj* c = ObjFindChildAniAction(obj);
  return c ? *static_cast<uint32_t*>(ObjBody(c)) : 0;
}

// ---- Searches over the root lists --------------------------------------------------------------

namespace {
enum Reach { kTopLevel, kWholeTree };

// Walks every root list with a subtype and a name (or resource-name) pattern, calling visit for
// each match until it returns false.
template <typename Visit>
void Search(Reach reach, int sub, const char* pattern, bool byResName, Visit visit) {
  // The iterator holds a pointer to the pattern for the whole search, so it is given this local
  // copy, cut to fit 63 characters and the terminator.
  char copy[64];
  StrCopyN(copy, pattern ? pattern : "", sizeof copy);
  uint32_t flags = byResName ? OBJITER_RESNAME : OBJITER_NAME;
  // Subtype 0 leaves the filter off and matches any subtype. Otherwise the number shares the flag
  // word with the option bits.
  if (sub) flags |= OBJITER_SUBTYPE | static_cast<uint32_t>(sub);
  if (reach == kTopLevel) flags |= OBJITER_NO_DESCENT;
  for (IListNode* root : gObj.rootLists) {
    if (!root || root->next == root) continue;
    ObjIter it = {};
    it.pattern = copy;
    for (IListNode* n = ObjIterNext(&it, flags | OBJITER_START, root->next); n;) {
      // The next match is found before the visit, which may kill the object.
      IListNode* next = ObjIterNext(&it, flags, n);
      // Ends the whole search, including root lists not yet walked, not just the current list.
      if (!visit(ObjFromNode(n))) return;
      n = next;
    }
  }
}
}  // namespace

// Inactive counts as well as dead, so an object that is merely switched off is not live for
// ObjFindLiveBySubAndName.
static bool Dying(const Obj* obj) { return obj->lnk.flags & (OBJ_FLAG_INACTIVE | OBJ_FLAG_DEAD); }

Obj* ObjFindLiveBySubAndName(int sub, const char* pattern) {
  Obj* found = nullptr;
  Search(kWholeTree, sub, pattern, false, [&](Obj* o) {
    // Returning true passes over this match: if the first of two matches is dead, the second is
    // found.
    if (Dying(o)) return true;
    found = o;
    return false;
  });
  return found;
}

// Takes the first match without the Dying test. The arguments stand in the opposite order to
// ObjFindLiveBySubAndName.
Obj* ObjFindTopBySubAndName(const char* pattern, int sub) {
  Obj* found = nullptr;
  Search(kTopLevel, sub, pattern, false, [&](Obj* o) {
    found = o;
    return false;
  });
  return found;
}

Obj* ObjFindTopDispByName(const char* pattern) {
  return ObjFindTopBySubAndName(pattern, OBJSUB_DISPRES);
}

// A negative result from ObjKill stops the search at once and is returned, leaving later matches
// untouched; any other result carries on and ends as 0.
int ObjKillBySubAndName(const char* pattern, int sub) {
  int result = 0;
  Search(kWholeTree, sub, pattern, false, [&](Obj* o) {
    const int r = ObjKill(o);
    if (r < 0) result = r;
    return r >= 0;
  });
  return result < 0 ? result : 0;
}

int ObjKillLights(const char* name) {
  int count = 0;
  // Group -1 is the global one, kept in element 0 of the array behind ObjGetLightGroup. A group
  // whose folder was freed gives null and is skipped.
  for (int group = -1; group < OBJ_LIGHT_GROUPS; group++) {
    IListNode* head = ObjGetLightGroup(group);
    if (!head || !head->next) continue;
    for (IListNode* n = head->next; n && n != head; n = n->next) {
      if (n->type != OBJ_NODE_OBJECT || (n->flags & OBJ_FLAG_DEAD)) continue;
      if (name) {
        const char* own = ObjGetName(n);
        if (!own || StrCaseCompare(own, name) != 0) continue;
      }
      // The node stays linked after the kill, so the loop can still step through n->next.
      ObjKill(ObjFromNode(n));
      ++count;
    }
  }
  return count;
}

static int KillDisplayObjects(const char* pattern, bool byResName) {
  int count = 0;
  Search(kTopLevel, OBJSUB_DISPRES, pattern, byResName, [&](Obj* o) {
    ObjKillProgramsExcept(nullptr, o);
    ObjKill(o);
    // Counts matches rather than successful kills, as the result of ObjKill is not looked at.
    ++count;
    return true;
  });
  return count;
}

int ObjKillDispResByName(const char* pattern) { return KillDisplayObjects(pattern, false); }
int ObjKillDispResByResName(const char* pattern) { return KillDisplayObjects(pattern, true); }

static int Count(const char* pattern, int sub, bool byResName) {
  int count = 0;
  Search(kWholeTree, sub, pattern, byResName, [&](Obj*) {
    ++count;
    return true;
  });
  return count;
}

int ObjCountBySubAndName(const char* pattern, int sub) { return Count(pattern, sub, false); }
int ObjCountBySubAndResName(const char* pattern, int sub) { return Count(pattern, sub, true); }

// ---- Kills and small tests -----------------------------------------------------------------------

int ObjKillOwnerOrSelf(Obj* obj) {
  Obj* parent = ObjGetParent(obj);
  // Killing the parent flags its whole subtree, obj included. A null obj has no parent and reaches
  // ObjKill, which accepts null.
  ObjKill(parent && parent->lnk.sub == OBJSUB_DISPRES ? parent : obj);
  return 0;
}

int ObjKillById(uint32_t id) {
  // An id leaves the table when its object is freed, so a stale id finds nothing and the call is
  // harmless.
  Obj* obj = ObjGetById(id);
  return obj ? ObjKill(obj) : 0;
}

// The reference is cleared even if the object had already gone. Id 0 never finds an object, so a
// second call on the same reference does nothing.
int ObjKillRef(uint32_t* ref) {
  if (!ref) return 0;
  ObjKillById(*ref);
  *ref = 0;
  return 0;
}

int ObjIsGroupNamed(const char* name, Obj* obj) {
  if (!name || !obj) return -1;
  if (obj->lnk.sub != OBJSUB_GROUP || (obj->lnk.flags & OBJ_FLAG_DEAD)) return 1;
  return strncmp(reinterpret_cast<ObjGroup*>(obj)->name, name, OBJ_NAME_SIZE) == 0 ? 0 : 1;
}

void ObjClearEventActions(Obj* obj, const char* keepName) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_EXECONTEXT) continue;
    PSM_ExeContext* context = &reinterpret_cast<ObjExeContext*>(c)->context;
    if (!keepName) {
      PSM_ExeContextClearEventActions(context);
      continue;
    }
    for (ListNode* n = context->eventActions.head; n;) {
      // Taken before the removal, which may take n out of the list.
      ListNode* next = n->next;
      const PSM_EventAction* action = static_cast<const PSM_EventAction*>(n->data);
      if (StrCaseCompare(action->event, keepName) != 0) {
        PSM_ExeContextRemoveEventAction(context, action->event);
      }
      n = next;
    }
  }
}

// A camera is its own owner and gives 0; a light is measured from camera 0. As no distance is
// negative, -1 cannot be mistaken for one.
float ObjCamDistance(Obj* obj) {
  Obj* camera = ObjFindOwnerCam(obj);
  if (!obj || !camera) return -1.0f;
  Vec3 a, b;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, nullptr, &a, nullptr, nullptr);
  ObjGetWorldTransform(OBJ_MOTION_WORLD, camera, nullptr, &b, nullptr, nullptr);
  return VecDistance(&a, &b);
}

// ---- Joint names -------------------------------------------------------------------------------

namespace {
struct JointCacheEntry {
  // With the name, the key of an entry; null in a slot not yet used.
  const uint8_t* records;
  char name[64];
  int32_t index;
};
}  // namespace

static JointCacheEntry gJointCache[OBJ_JOINT_CACHE_SIZE];
static int gJointCacheNext;

// Entries are keyed by the address of the joint records. Once those records are freed or replaced,
// another skeleton at the same address would get the old indices, so the cache must be cleared
// then.
void ObjSkelJointCacheClear() {
  memset(gJointCache, 0, sizeof gJointCache);
  gJointCacheNext = 0;
}

int ObjSkelJointIndex(const SkelJointTable* skeleton, const char* name) {
  // Refusing an empty name also keeps unused cache slots, whose names are empty, from matching
  // below.
  if (!skeleton || !name || !name[0]) return 0;
  for (const JointCacheEntry& e : gJointCache) {
    if (e.records == skeleton->records && StrCaseCompare(e.name, name) == 0) return e.index;
  }
  if (!skeleton->records) return 0;
  for (int j = 0; j < skeleton->count; ++j) {
    const char* joint = reinterpret_cast<const char*>(skeleton->records) +
                        static_cast<size_t>(j) * packfmt::kSkelJointSize + packfmt::kSkelJointName;
    char jointName[64];
    StrCopyN(jointName, joint, sizeof jointName);
    if (StrCaseCompare(jointName, name) != 0) continue;
    JointCacheEntry& slot = gJointCache[gJointCacheNext];
    slot.records = skeleton->records;
    StrCopyN(slot.name, name, sizeof slot.name);
    slot.index = j;
    // Moves round the ring: after slot 19 comes slot 0, whose entry is the oldest.
    gJointCacheNext = (gJointCacheNext + 1) % OBJ_JOINT_CACHE_SIZE;
    return j;
  }
  // Misses are not cached, so an absent name scans every joint on each call. The 0 returned is
  // also the index of the first joint, and callers cannot tell the two apart.
  return 0;
}
