// Attachments by target id.
#include "objects/objattach.h"

#include "core/strcopy.h"
#include "objects/objiter.h"
#include "objects/objvel.h"

// The target's name by its subtype; empty for a subtype without one or a target that is gone.
static const char* TargetName(uint32_t id) {
  Obj* target = ObjGetById(id);
  if (!target) return "";
  const ObjSubtypeOps* ops = ObjGetSubtypeOps(target->lnk.sub);
  if (!ops || (!ops->name && ops->nameOffset < 0)) return "";
  const char* name = ObjGetName(&target->lnk);
  return name ? name : "";
}

int ObjCreateAttachmentById(Obj** out, const char* name, uint32_t targetId, int32_t a, int32_t b,
                            int withOffset, IListNode* after) {
  if (out) *out = nullptr;
  Obj* obj = nullptr;
  int rc = ObjCreate(&obj, OBJSUB_ATTACHMENT, sizeof(ObjAttachment), OBJ_CREATE_CHILDREN_FIRST);
  if (!obj) return rc;
  ObjAttachment* att = reinterpret_cast<ObjAttachment*>(obj);
  att->target = targetId;
  att->jointSet = a;
  att->jointIndex = b;
  att->upright = 1.0f;
  att->secondUse = att->secondSet = att->secondIndex = 0;
  StrCopyN(att->name, name ? name : TargetName(targetId), OBJ_NAME_SIZE);
  if (withOffset) {
    Obj* vel = nullptr;
    rc = ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    if (!vel) {
      ObjDiscardUnlinked(obj);
      return rc;
    }
    StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "offset", OBJ_NAME_SIZE);
    ObjAppendChild(obj, vel);
  }
  if (after) IListInsertAfter(after, &obj->lnk);
  if (out) *out = obj;
  return 0;
}

uint32_t ObjAttachmentTargetId(Obj* attachment) {
  if (!attachment || attachment->lnk.sub != OBJSUB_ATTACHMENT) return 0;
  return reinterpret_cast<ObjAttachment*>(attachment)->target;
}
