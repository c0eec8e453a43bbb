/*
 * Builds record arrays that share one allocation with their tree object, and kills objects by
 * subtype with a recursive walk along sibling lists.
 */
#include "objects/objdata.h"

#include "core/strcopy.h"
#include "datatypes/rtdtcore.h"
#include "objects/obj_lib.h"

int ObjCreateRtdtData(Obj** out, const char* name, const char* typeName, int count,
                      IListNode* after) {
  if (out) *out = nullptr;
  if (!typeName || count <= 0) return -1;
  const uint32_t recordSize = RTDT_GetTypeSize(&gRTDTParser, typeName);
  if (recordSize == 0) return -1;
  Obj* obj = nullptr;
  // Body and records form one block: 3 records of 16 bytes add 48 bytes. The count check above
  // keeps a negative count from becoming a huge size here.
  int rc = ObjCreateUnlinked(&obj, OBJSUB_RTDTDATA,
                             sizeof(ObjRtdtData) + static_cast<size_t>(count) * recordSize);
  if (rc < 0) return rc;
  if (!obj) return -2;
  ObjRtdtData* data = reinterpret_cast<ObjRtdtData*>(obj);
  StrCopyN(data->typeName, typeName, sizeof data->typeName);
  StrCopyN(data->name, name ? name : "", sizeof data->name);
  data->count = count;
  data->data = data + 1;
  if (after) IListInsertAfter(after, &obj->lnk);
  if (out) *out = obj;
  return 0;
}

static void KillIn(IListNode* node, int sub, int descend) {
  while (node->type != OBJ_NODE_LIST_HEAD) {
    if (node->type == OBJ_NODE_OBJECT) {
      Obj* obj = ObjFromNode(node);
      if (node->sub == sub) {
        // A match's own children are not searched. The walk still reads node->next afterwards, so
        // ObjKill must leave that link usable.
        ObjKill(obj);
      } else if (descend && (node->flags & OBJ_FLAG_HAS_CHILDREN)) {
        KillIn(ObjChildList(obj)->next, sub, descend);
      }
    }
    if (node->next == node) break;  // an unlinked start: itself alone
    node = node->next;
  }
}

int ObjKillBySubtype(IListNode* start, int sub, int descend) {
  // Siblings before start are not visited.
  if (start) {
    KillIn(start, sub, descend);
    return 0;
  }
  for (IListNode* root : gObj.rootLists) {
    // Starts past the root because a list head ends the walk at once.
    if (root) KillIn(root->next, sub, descend);
  }
  return 0;
}
