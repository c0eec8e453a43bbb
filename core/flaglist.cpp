/*
 * Gives the flag list its operations by instantiating the shared Twin templates for FlagList and
 * FlagListNode, so linking, moving, sorting and freeing happen in core/list_impl.h. The flag byte
 * is handled here: the two push calls store it in a new node, and FlagListRemoveFlagged later
 * picks nodes by it.
 */
#include "core/flaglist.h"

#include "core/list_impl.h"

using namespace containers;

typedef FlagList L;
typedef FlagListNode N;

void FlagListInit(L* list) { TwinInit(list); }
int FlagListSetAllocator(L* list, AllocFn alloc, FreeFn freefn) {
  return TwinSetAllocator(list, alloc, freefn);
}

N* FlagListPushBack(L* list, const void* data, int32_t size, uint8_t flags) {
  N* node = TwinNewNode<L, N>(list, data, size);
  if (!node) return nullptr;
  // The flags are stored before linking, so the node is already marked when it enters the list.
  node->flags = flags;
  TwinLinkBack(list, node);
  return node;
}

N* FlagListPushFront(L* list, const void* data, int32_t size, uint8_t flags) {
  N* node = TwinNewNode<L, N>(list, data, size);
  if (!node) return nullptr;
  node->flags = flags;
  TwinLinkFront(list, node);
  return node;
}

void FlagListLinkBack(L* list, N* node) { TwinLinkBack(list, node); }
void FlagListLinkFront(L* list, N* node) { TwinLinkFront(list, node); }
N* FlagListPopFront(L* list) { return TwinPopFront<L, N>(list); }
N* FlagListPopBack(L* list) { return TwinPopBack<L, N>(list); }
void FlagListUnlink(L* list, N* node) { TwinUnlink(list, node); }
N* FlagListUnlinkData(L* list, const void* data) { return TwinUnlinkData<L, N>(list, data); }
void FlagListMoveBefore(L* list, N* node, N* position) { TwinMove(list, node, position, true); }
void FlagListMoveAfter(L* list, N* node, N* position) { TwinMove(list, node, position, false); }
void FlagListNodeFree(N* node) { TwinNodeFree(node); }
void FlagListClear(L* list) { TwinClear<L, N>(list); }
void FlagListTruncate(L* list, int n) { TwinTruncate<L, N>(list, n); }
int FlagListForEach(L* list, FlagListCallback callback, void* user) {
  return TwinForEach<L, N>(list, callback, user);
}
N* FlagListFindNth(L* list, FlagListPredicate predicate, void* user, int n) {
  return TwinFindNth<L, N>(list, predicate, user, n);
}
N* FlagListNodeAt(L* list, int n) { return TwinNodeAt<L, N>(list, n); }
void* FlagListDataAt(L* list, int n) {
  N* node = TwinNodeAt<L, N>(list, n);
  // Null means either that there is no such node or that the node's data pointer is null.
  return node ? node->data : nullptr;
}
int FlagListSort(L* list, FlagListCompare compare) { return TwinSort<L, N>(list, compare); }

int FlagListRemoveFlagged(L* list, unsigned removeMask, unsigned keepMask) {
  if (!list) return -1;
  const unsigned remove = removeMask & 0xFF, keep = keepMask & 0xFF;
  int removed = 0;
  N* node = list->head;
  while (node) {
    // The successor is read first because the node may be freed below.
    N* next = node->next;
    // A zero keep mask has to be excluded, since no flags share a bit with it and the whole list
    // would go. With remove 0x02 and keep 0x04, a node flagged 0x05 stays and one flagged 0x01 is
    // freed.
    if ((node->flags & remove) || (keep && !(node->flags & keep))) {
      TwinUnlink(list, node);
      TwinNodeFree(node);
      removed++;
    }
    node = next;
  }
  return removed;
}
