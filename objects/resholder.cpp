// Resource-holder objects.
#include "objects/resholder.h"

#include "objects/respack_layout.h"

// ResChildList steps back exactly one IListNode from a record to reach its child list, so padding
// between head and node would make it miss.
static_assert(offsetof(ResSlot, node) == sizeof(IListNode), "the child-list head lies in front");

// Rounds the record size up to a multiple of 16: a 200-byte record would put its payload at offset
// 208.
size_t ObjResHolderPayloadOffset() { return (sizeof(ObjResHolder) + 15) & ~size_t{15}; }

static uint8_t* Payload(Obj* obj) {
  return reinterpret_cast<uint8_t*>(obj) + ObjResHolderPayloadOffset();
}

int ObjCreateResHolder(Obj** out, int resSub, size_t payloadSize, IListNode* list) {
  if (out) *out = nullptr;
  Obj* obj = nullptr;
  const int rc = ObjCreate(&obj, OBJSUB_RES, ObjResHolderPayloadOffset() + payloadSize,
                           list ? 0 : OBJ_PLACE_AFTER_INSERT);
  if (!obj) return rc;
  ObjResHolder* h = reinterpret_cast<ObjResHolder*>(obj);
  IListInit(&h->slot.head);
  ResNode* res = &h->slot.node;
  res->lnk.type = OBJ_NODE_RESOURCE;
  res->lnk.sub = static_cast<uint8_t>(resSub);
  res->lnk.flags = RES_FLAG_CHILDREN;
  res->lnk.next = res->lnk.prev = nullptr;  // in no resource list
  // The record is part of the object's own memory, so freeing the resource must leave the record
  // itself alone.
  res->rflags = RES_RFLAG_IN_BLOCK;
  res->data = Payload(obj);
  res->dataSize = payloadSize;
  h->res = res;
  if (list) IListAppend(list, &obj->lnk);
  if (out) *out = obj;
  return 0;
}

ResNode* ObjResHolderGetRes(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_RES) return nullptr;
  ObjResHolder* h = reinterpret_cast<ObjResHolder*>(obj);
  // A released holder has a null res and yields null here, which turns a second
  // ObjResHolderRelease into a no-op.
  return h->res == &h->slot.node ? h->res : nullptr;
}

int ObjCreateKanGroupHolder(Obj** out, int n, int m, IListNode* list) {
  if (out) *out = nullptr;
  if (n < 0 || m < 0) return -1;
  Obj* obj = nullptr;
  int rc = ObjCreateResHolder(&obj, RESSUB_GROUP, 0, list);
  if (!obj) return rc;
  ResNode* group = ObjResHolderGetRes(obj);
  // The keys start kKanKeys bytes into the payload, so n = 0 leaves just the part before them.
  const size_t payload = packfmt::kKanKeys + static_cast<size_t>(n) * packfmt::kKanKeySize;
  for (int i = 0; i < m; i++) {
    ResNode* kan = nullptr;
    rc = ResCreate(&kan, RESSUB_KAN, sizeof(ResNode) + payload,
                   RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED, nullptr, 0);
    // Key paths made so far already hang under the embedded group, so the half-filled holder is
    // killed as a whole and *out stays null.
    if (!kan) {
      ObjKill(obj);
      return rc;
    }
    kan->data = reinterpret_cast<uint8_t*>(kan) + sizeof(ResNode);
    kan->dataSize = payload;
    packfmt::PutU16(static_cast<uint8_t*>(kan->data) + packfmt::kKanCount,
                    static_cast<uint16_t>(n));
    IListAppend(ResChildList(group), &kan->lnk);
  }
  if (out) *out = obj;
  return 0;
}

Obj* ObjFindChildResOfType(Obj* obj, int resSub) {
  for (Obj* c = obj ? ObjFirstChild(obj) : nullptr; c; c = ObjNextSibling(c)) {
    ResNode* res = ObjResHolderGetRes(c);
    if (res && res->lnk.sub == resSub) return c;
  }
  return nullptr;
}

void ObjResHolderRelease(Obj* obj) {
  ResNode* res = ObjResHolderGetRes(obj);
  if (!res) return;
  ResFreeNow(res);
  reinterpret_cast<ObjResHolder*>(obj)->res = nullptr;
}
