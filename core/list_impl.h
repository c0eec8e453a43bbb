// The list logic shared by List and FlagList (the same header layout, nodes that differ only by
// FlagList's flag byte). Private to core/list.cpp and core/flaglist.cpp.
#pragma once
#include <string.h>

#include "core/container_impl.h"

namespace containers {

// Sets the empty state the other templates build on. The old fields are not looked at, so a list
// that still holds nodes must be cleared first.
template <class L>
inline void TwinInit(L* list) {
  if (!list) return;
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
  list->allocator.alloc = malloc;
  list->allocator.free = free;
}

// A null argument keeps the present function. The resulting pair must fit together, as blocks from
// alloc are released with free.
template <class L>
inline int TwinSetAllocator(L* list, AllocFn alloc, FreeFn freefn) {
  if (!list) return -1;
  if (alloc) list->allocator.alloc = alloc;
  if (freefn) list->allocator.free = freefn;
  return 0;
}

// The node must be in no list, because its links are overwritten without repairing its old
// neighbours. In an empty list it becomes head as well as tail.
template <class L, class N>
inline void TwinLinkBack(L* list, N* node) {
  if (!list || !node) return;
  node->next = nullptr;
  node->prev = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  list->count++;
}

template <class L, class N>
inline void TwinLinkFront(L* list, N* node) {
  if (!list || !node) return;
  node->prev = nullptr;
  node->next = list->head;
  if (list->head)
    list->head->prev = node;
  else
    list->tail = node;
  list->head = node;
  list->count++;
}

// A new unlinked node of the list; size > 0 gives it an owned copy (zero-filled for null data).
template <class L, class N>
inline N* TwinNewNode(L* list, const void* data, int32_t size) {
  if (!list || size < 0) return nullptr;
  return NewPayloadNode<N>(list->allocator, data, size);
}

// The payload goes first, since its pointer lies in the node; a borrowed pointer is left to its
// owner. The node's neighbours are not updated, so callers unlink it before or, like TwinClear,
// drop the whole list.
template <class N>
inline void TwinNodeFree(N* node) {
  if (!node) return;
  if (node->size != 0) FreeWith(node->freefn, node->data);
  FreeWith(node->freefn, node);
}

// Takes the node out of its place without touching count.
template <class L, class N>
inline void TwinDetach(L* list, N* node) {
  if (node->prev)
    node->prev->next = node->next;
  else if (list->head == node)
    list->head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else if (list->tail == node)
    list->tail = node->prev;
  // Null links are how TwinUnlink and TwinMove recognise an unlinked node.
  node->next = nullptr;
  node->prev = nullptr;
}

// A node that is not linked (no neighbours and not the head) is left alone, so count stays the
// number of nodes reachable from head.
template <class L, class N>
inline void TwinUnlink(L* list, N* node) {
  if (!list || !node) return;
  // The head test is for a list of one, whose member has no neighbours either. A node with
  // neighbours is not checked for belonging to this list; the caller must see to that.
  if (!node->next && !node->prev && list->head != node) return;
  TwinDetach(list, node);
  if (list->count != 0) list->count--;
}

template <class L, class N>
inline N* TwinPopFront(L* list) {
  if (!list || !list->head) return nullptr;
  N* node = list->head;
  TwinUnlink(list, node);
  return node;
}

template <class L, class N>
inline N* TwinPopBack(L* list) {
  if (!list || !list->tail) return nullptr;
  N* node = list->tail;
  TwinUnlink(list, node);
  return node;
}

// Compares addresses, not contents: an owned copy is found by its node's data pointer, not by the
// pointer it was copied from.
template <class L, class N>
inline N* TwinUnlinkData(L* list, const void* data) {
  if (!list) return nullptr;
  for (N* node = list->head; node; node = node->next) {
    if (node->data == data) {
      TwinUnlink(list, node);
      return node;
    }
  }
  return nullptr;
}

// position must be in the list; a node in no list is taken in and counted. With A B C, moving C
// before A detaches C, which makes B the tail, then finds nothing in front of A and makes C the
// head: C A B.
template <class L, class N>
inline void TwinMove(L* list, N* node, N* position, bool before) {
  if (!list || !node || !position || node == position) return;
  if (before ? node->next == position : node->prev == position) return;
  if (!node->next && !node->prev && list->head != node)
    list->count++;  // not linked yet
  else
    TwinDetach(list, node);
  if (before) {
    node->prev = position->prev;
    node->next = position;
    if (position->prev)
      position->prev->next = node;
    else
      list->head = node;
    position->prev = node;
  } else {
    node->next = position->next;
    node->prev = position;
    if (position->next)
      position->next->prev = node;
    else
      list->tail = node;
    position->next = node;
  }
}

template <class L, class N>
inline void TwinClear(L* list) {
  if (!list) return;
  N* node = list->head;
  while (node) {
    N* next = node->next;
    TwinNodeFree(node);
    node = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

// Frees from the tail: with 5 nodes and n 3 the last two go. An n of 0 or less changes nothing, so
// it does not empty the list.
template <class L, class N>
inline void TwinTruncate(L* list, int n) {
  if (!list || n <= 0) return;
  while (list->count > n && list->tail) TwinNodeFree(TwinPopBack<L, N>(list));
}

template <class L, class N, class F>
inline int TwinForEach(L* list, F callback, void* user) {
  if (!list || !callback) return -1;
  int calls = 0;
  N* node = list->head;
  while (node) {
    // Taken before the call, so the callback may free its own node, but the following one has to
    // stay.
    N* next = node->next;
    if (callback(node, user) < 0) break;
    calls++;
    node = next;
  }
  return calls;
}

template <class L, class N, class F>
inline N* TwinFindNth(L* list, F predicate, void* user, int n) {
  if (!list || !predicate || n < 0) return nullptr;
  for (N* node = list->head; node; node = node->next) {
    // n drops on matches alone, so 0 gives the first match and 2 the third.
    if (predicate(node, user) && n-- == 0) return node;
  }
  return nullptr;
}

template <class L, class N>
inline N* TwinNodeAt(L* list, int n) {
  if (!list || n < 0 || n >= list->count) return nullptr;
  N* node = list->head;
  while (node && n-- > 0) node = node->next;
  return node;
}

typedef int (*TwinCompare)(const void* a, const void* b);

// Bottom-up merge sort of pointers. Stable, and it never reads outside the array whatever the
// comparison answers (the case-insensitive string order treats prefixes as equal, which is not
// a strict weak ordering).
inline void MergeSortPointers(void** items, void** scratch, int count, TwinCompare compare) {
  void** from = items;
  void** to = scratch;
  for (int width = 1; width < count; width *= 2) {
    for (int lo = 0; lo < count; lo += 2 * width) {
      // Runs at the end may be short or missing: with count 5, width 2 and lo 4, mid and hi are
      // both 5 and the single pointer is just copied.
      int mid = lo + width < count ? lo + width : count;
      int hi = lo + 2 * width < count ? lo + 2 * width : count;
      // The right run goes first only when strictly less, which keeps equal items in order.
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = compare(&from[j], &from[i]) < 0 ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    void** swap = from;
    from = to;
    to = swap;
  }
  // Five pointers take passes of width 1, 2 and 4; after an odd number of passes the result lies
  // in scratch.
  if (from != items) memcpy(items, from, sizeof(void*) * (size_t)count);
}

// Sorts an array of node pointers, then rewrites the links, so nodes and payloads keep their
// addresses. Links are untouched until the order is known, so -2 leaves the list as it was.
template <class L, class N>
inline int TwinSort(L* list, TwinCompare compare) {
  if (!list || !compare || list->count <= 0 || !list->head) return -1;
  int count = 0;
  for (N* node = list->head; node; node = node->next) count++;
  void** items = (void**)AllocFrom(list->allocator, sizeof(void*) * 2 * (size_t)count);
  if (!items) return -2;
  int i = 0;
  for (N* node = list->head; node; node = node->next) items[i++] = node;
  MergeSortPointers(items, items + count, count, compare);
  for (i = 0; i < count; i++) {
    N* node = (N*)items[i];
    node->prev = i > 0 ? (N*)items[i - 1] : nullptr;
    node->next = i + 1 < count ? (N*)items[i + 1] : nullptr;
  }
  list->head = (N*)items[0];
  list->tail = (N*)items[count - 1];
  FreeWith(list->allocator.free, items);
  return 0;
}

}  // namespace containers
