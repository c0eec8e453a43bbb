#include "core/ilist.h"

// Per thread: each thread's walks ask about their own changes, and no thread pays for another's.
static thread_local uint32_t tChanges;

uint32_t IListChanges() { return tChanges; }

void IListInit(IListNode* node) {
  ++tChanges;
  node->next = node;
  node->prev = node;
  node->type = 0;
}

void IListReset(IListNode* node) { IListInit(node); }

static void LinkBetween(IListNode* prev, IListNode* next, IListNode* node) {
  ++tChanges;
  node->prev = prev;
  node->next = next;
  prev->next = node;
  next->prev = node;
  if (node->type == 0) node->type = 1;
}

void IListInsertAfter(IListNode* position, IListNode* node) {
  LinkBetween(position, position->next, node);
}

void IListAppend(IListNode* head, IListNode* node) { LinkBetween(head->prev, head, node); }

void IListUnlink(IListNode* node) {
  ++tChanges;
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = node;
  node->prev = node;
}

IListNode* IListRemove(IListNode* node) {
  if (!node || node->type == 0) return nullptr;
  IListUnlink(node);
  return node;
}

IListNode* IListRemoveFirst(IListNode* head) { return IListRemove(head->next); }
IListNode* IListRemoveLast(IListNode* head) { return IListRemove(head->prev); }

IListNode* IListFind(IListNode* start, const void* key, IListCompare compare) {
  if (!start || !compare) return nullptr;
  IListNode* node = start;
  do {
    if (node->type == 0) return nullptr;
    if (compare(key, node) == 0) return node;
    node = node->next;
  } while (node != start);
  return nullptr;
}

// Visits the members from start (a head's first member when given a head); reads each node's
// successor before the visit, so the visit may unlink the node it is given.
template <typename Visit>
static void Walk(IListNode* node, Visit visit) {
  IListNode* start = node->type == 0 ? node->next : node;
  IListNode* cur = start;
  do {
    if (cur->type == 0) return;
    IListNode* next = cur->next;
    if (!visit(cur)) return;
    cur = next;
  } while (cur != start);
}

void IListForEach(IListNode* node, void* user, IListCallback callback) {
  if (!node || !callback) return;
  Walk(node, [&](IListNode* n) { return callback(user, n) >= 0; });
}

void IListForEachMatch(IListNode* node, const void* key, IListCompare compare, void* user,
                       IListCallback callback) {
  if (!node || !compare || !callback) return;
  Walk(node, [&](IListNode* n) { return compare(key, n) != 0 || callback(user, n) >= 0; });
}

int IListAddValue(IListNode* head, IListAllocFn alloc, int32_t value, int front) {
  if (!head) return -1;
  if (!alloc) return -2;
  IListValueItem* item = static_cast<IListValueItem*>(alloc(sizeof(IListValueItem)));
  if (!item) return -3;
  item->node.type = 3;
  item->node.sub = 1;
  item->node.flags = 0;
  item->value = value;
  if (front == 1) {
    IListInsertAfter(head, &item->node);
  } else {
    IListAppend(head, &item->node);
  }
  return 0;
}

int IListCountValues(IListNode* head) {
  int count = 0;
  if (!head) return 0;
  Walk(head, [&](IListNode* n) {
    if (n->type == 3 && n->sub == 1) count++;
    return true;
  });
  return count;
}

// An object's child-list head lies directly in front of its own node.
static IListNode* ChildHead(IListNode* node) { return node - 1; }

enum { kTreeDepth = 8 };

// Members made one after another often lie at one distance from each other (blocks of one
// pool handed out in address order): a walk fetches the member that many steps on at that
// distance, so that a long list that no longer fits the processor's caches is not walked one
// wait for memory per member. A wrong guess costs a transfer, nothing else.
constexpr intptr_t kStrideAhead = 8;
constexpr intptr_t kStrideLimit = 4096;
static inline void FetchByStride(const IListNode* node, const IListNode* next) {
  const intptr_t stride =
      static_cast<intptr_t>(reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(node));
  if (stride > -kStrideLimit && stride < kStrideLimit)
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(next) + stride * kStrideAhead), 1,
        3);
}

// Depth-first walk over first's siblings and their child lists, at most kTreeDepth levels
// below the first. visit
// returns true to enter the node's children; it may unlink the node (its successor is read
// before the visit).
template <typename Visit>
static void WalkTree(IListNode* first, Visit visit) {
  IListNode* resume[kTreeDepth];
  int pushed = 0;
  IListNode* node = first;
  for (;;) {
    while (node && node->type != 0) {
      IListNode* next = node->next;
      FetchByStride(node, next);
      if (visit(node) && pushed < kTreeDepth && (node->flags & ILIST_FLAG_HAS_CHILDREN) &&
          ChildHead(node)->next->type != 0) {
        resume[pushed++] = next;
        node = ChildHead(node)->next;
        continue;
      }
      node = next;
    }
    if (pushed == 0) return;
    node = resume[--pushed];
  }
}

int ObjTreeCount(IListNode* first) {
  int count = 0;
  WalkTree(first, [&](IListNode*) {
    count++;
    return true;
  });
  return count;
}

int ObjTreeReapDead(IListNode* first, IListNode* target) {
  return ObjTreeReapDeadOffer(first, target, nullptr, nullptr);
}

int ObjTreeReapDeadOffer(IListNode* first, IListNode* target, IListTake take, void* user) {
  if (!target) return 0;
  int count = 0;
  WalkTree(first, [&](IListNode* node) {
    if (!(node->flags & ILIST_FLAG_DEAD)) return true;
    count++;
    if (take && target->next == target && take(user, node)) return false;
    IListUnlink(node);
    IListAppend(target, node);
    return false;
  });
  return count;
}

IListNode* ObjTreeParent(IListNode* node) {
  if (!node) return nullptr;
  // A ring without a head (a node on its own, as an embedded resource is) lies in no tree.
  for (IListNode* start = node; node->type != 0;) {
    node = node->next;
    if (node == start) return nullptr;
  }
  IListNode* parent = node + 1;
  if (!parent->next || parent->next->prev != parent || parent->prev->next != parent) return nullptr;
  return parent;
}

int ObjGetTag(const IListNode* obj) { return (obj->flags & ILIST_TAG_MASK) >> ILIST_TAG_SHIFT; }

int ObjSetTag(IListNode* obj, int tag) {
  int old = ObjGetTag(obj);
  obj->flags =
      static_cast<uint16_t>((obj->flags & ~ILIST_TAG_MASK) | ((tag & 3) << ILIST_TAG_SHIFT));
  return old;
}

int ObjCopyTag(IListNode* dst, const IListNode* src) { return ObjSetTag(dst, ObjGetTag(src)); }

void SListAppend(SListLink** chain, SListLink* record) {
  record->next = nullptr;
  while (*chain) chain = &(*chain)->next;
  *chain = record;
}

void SListPushFront(SListLink** chain, SListLink* record) {
  record->next = *chain;
  *chain = record;
}

int SListRemove(SListLink** chain, SListLink* record) {
  for (; *chain; chain = &(*chain)->next) {
    if (*chain == record) {
      *chain = record->next;
      return 0;
    }
  }
  return -1;
}
