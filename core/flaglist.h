// FlagList: the List with one flag byte in every node, so that marked nodes can be removed in
// one call. Every other operation behaves as its List twin.
// Depends on: core/alloc, core/fileutil, core/strutil.
#pragma once
#include <stdint.h>

#include "core/alloc.h"

struct FlagListNode {
  FlagListNode* next;
  FlagListNode* prev;
  void* data;
  int32_t size;   // bytes of the owned payload; 0 when the pointer is borrowed
  FreeFn freefn;  // frees the owned payload and the node itself (null: free)
  uint8_t flags;  // set when the node is added; its bits belong to the user of the list
};

struct FlagList {
  FlagListNode* head;
  FlagListNode* tail;
  int32_t count;
  Allocator allocator;
};

typedef int (*FlagListCallback)(FlagListNode* node, void* user);
typedef int (*FlagListPredicate)(FlagListNode* node, void* user);
// Receives two pointers to node pointers (the qsort form).
typedef int (*FlagListCompare)(const void* a, const void* b);

void FlagListInit(FlagList* list);
int FlagListSetAllocator(FlagList* list, AllocFn alloc, FreeFn freefn);
FlagListNode* FlagListPushBack(FlagList* list, const void* data, int32_t size, uint8_t flags);
FlagListNode* FlagListPushFront(FlagList* list, const void* data, int32_t size, uint8_t flags);
void FlagListLinkBack(FlagList* list, FlagListNode* node);
void FlagListLinkFront(FlagList* list, FlagListNode* node);
FlagListNode* FlagListPopFront(FlagList* list);
FlagListNode* FlagListPopBack(FlagList* list);
void FlagListUnlink(FlagList* list, FlagListNode* node);
FlagListNode* FlagListUnlinkData(FlagList* list, const void* data);
void FlagListMoveBefore(FlagList* list, FlagListNode* node, FlagListNode* position);
void FlagListMoveAfter(FlagList* list, FlagListNode* node, FlagListNode* position);
void FlagListNodeFree(FlagListNode* node);
void FlagListClear(FlagList* list);
void FlagListTruncate(FlagList* list, int n);
int FlagListForEach(FlagList* list, FlagListCallback callback, void* user);
FlagListNode* FlagListFindNth(FlagList* list, FlagListPredicate predicate, void* user, int n);
FlagListNode* FlagListNodeAt(FlagList* list, int n);
void* FlagListDataAt(FlagList* list, int n);
int FlagListSort(FlagList* list, FlagListCompare compare);

// Frees every node whose flags share a bit with removeMask, or, when keepMask is non-zero,
// share none with keepMask. Only the low 8 bits of each mask count. Number removed (-1).
int FlagListRemoveFlagged(FlagList* list, unsigned removeMask, unsigned keepMask);
