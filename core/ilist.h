// Intrusive circular doubly linked lists: the node sits at the start of the record.
// Depends on: no other module.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct IListNode {
  IListNode* next;
  IListNode* prev;
  uint8_t type;    // 0 a list head (or never linked), otherwise a member
  uint8_t sub;     // subkind, owned by the record
  uint16_t flags;  // flag word of the owning record
};

enum {
  ILIST_FLAG_HAS_CHILDREN = 0x1,  // an object whose child-list head lies in front of its node
  ILIST_FLAG_DEAD = 0x8,          // marked for freeing at the end of the frame
  ILIST_TAG_SHIFT = 4,
  ILIST_TAG_MASK = 0x30,
};

// A list member holding one 32-bit value.
struct IListValueItem {
  IListNode node;
  int32_t value;
};

typedef int (*IListCompare)(const void* key, IListNode* node);
typedef int (*IListCallback)(void* user, IListNode* node);
typedef void* (*IListAllocFn)(size_t size);

void IListInit(IListNode* node);
void IListReset(IListNode* node);
// Rings made, joined or left by the calling thread so far (IListInit, the links and unlinks),
// wrapping: a walk that finds it unchanged after a step knows that the step changed no list.
uint32_t IListChanges();
void IListInsertAfter(IListNode* position, IListNode* node);
void IListAppend(IListNode* head, IListNode* node);
void IListUnlink(IListNode* node);
IListNode* IListRemove(IListNode* node);
IListNode* IListRemoveFirst(IListNode* head);
IListNode* IListRemoveLast(IListNode* head);
IListNode* IListFind(IListNode* start, const void* key, IListCompare compare);
void IListForEach(IListNode* node, void* user, IListCallback callback);
void IListForEachMatch(IListNode* node, const void* key, IListCompare compare, void* user,
                       IListCallback callback);
int IListAddValue(IListNode* head, IListAllocFn alloc, int32_t value, int front);
int IListCountValues(IListNode* head);

// The object-tree walks below go depth first from first through its siblings, entering the
// child lists of members with ILIST_FLAG_HAS_CHILDREN at most 8 levels below first's.
// Number of members of the list and of its child lists.
int ObjTreeCount(IListNode* first);
// Moves every member whose flag word has ILIST_FLAG_DEAD from its list to the end of target,
// children and all (their lists are not entered); the number moved.
int ObjTreeReapDead(IListNode* first, IListNode* target);
// Takes a dead member out of its list itself (and may free it): true when it did, false to
// leave it to the walk.
typedef bool (*IListTake)(void* user, IListNode* node);
// ObjTreeReapDead, except that while target is empty each dead member is offered to take first:
// the members it takes stay out of target, and from the first one it declines on every dead
// member goes to target as before. So the members taken are those at the front of what
// ObjTreeReapDead would have moved, in the same order. The number taken or moved.
int ObjTreeReapDeadOffer(IListNode* first, IListNode* target, IListTake take, void* user);
// The node in front of the head of node's list (the owner of a child list), or null when it is
// not an owner's node or node's ring has no head.
IListNode* ObjTreeParent(IListNode* node);
int ObjSetTag(IListNode* obj, int tag);
int ObjGetTag(const IListNode* obj);
int ObjCopyTag(IListNode* dst, const IListNode* src);

// Singly linked chains: any record whose first member is the pointer to the next record.
struct SListLink {
  SListLink* next;
};
void SListAppend(SListLink** chain, SListLink* record);
void SListPushFront(SListLink** chain, SListLink* record);
int SListRemove(SListLink** chain, SListLink* record);
