// List: doubly linked list with a node count and its own Allocator. A node either borrows the
// caller's pointer (size 0) or owns a private copy of the caller's bytes (size > 0).
// Depends on: core/alloc, core/fileutil, core/random, core/strutil.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "core/alloc.h"

struct ListNode {
  ListNode* next;
  ListNode* prev;
  void* data;
  int32_t size;   // bytes of the owned payload; 0 when the pointer is borrowed
  FreeFn freefn;  // frees the owned payload and the node itself (null: free)
};

struct List {
  ListNode* head;
  ListNode* tail;
  int32_t count;
  Allocator allocator;
};

enum {
  LIST_LINE_MAX = 512,     // a line read by ListLoadLines keeps at most 511 characters
  LIST_FORMAT_MAX = 1024,  // ListPushFormat output keeps at most 1023 characters
};

typedef int (*ListCallback)(ListNode* node, void* user);
typedef int (*ListPredicate)(ListNode* node, void* user);
// Receives two pointers to node pointers (the qsort form).
typedef int (*ListCompare)(const void* a, const void* b);

void ListInit(List* list);
int ListSetAllocator(List* list, AllocFn alloc, FreeFn freefn);

ListNode* ListPushBack(List* list, const void* data, int32_t size);
ListNode* ListPushFront(List* list, const void* data, int32_t size);
void ListLinkBack(List* list, ListNode* node);
void ListLinkFront(List* list, ListNode* node);
ListNode* ListPopFront(List* list);
ListNode* ListPopBack(List* list);
void ListUnlink(List* list, ListNode* node);
ListNode* ListUnlinkData(List* list, const void* data);
void ListMoveBefore(List* list, ListNode* node, ListNode* position);
void ListMoveAfter(List* list, ListNode* node, ListNode* position);
void ListNodeFree(ListNode* node);
void ListClear(List* list);
void ListTruncate(List* list, int n);

int ListForEach(List* list, ListCallback callback, void* user);
ListNode* ListFindNth(List* list, ListPredicate predicate, void* user, int n);
ListNode* ListNodeAt(List* list, int n);
void* ListDataAt(List* list, int n);
char* ListStringAt(List* list, int n);
wchar_t* ListWStringAt(List* list, int n);
int ListAppendCopies(List* source, List* destination);
int ListShuffle(List* list);
struct Lcg;
// As ListShuffle, drawing the indices from the generator.
int ListShuffleLcg(List* list, Lcg* lcg);

// Stable merge sort of the nodes; the comparison may treat non-identical items as equal.
// 0, -1 (no list, no comparison or empty list), -2 no memory.
int ListSort(List* list, ListCompare compare);
int ListSortStrings(List* list);
int ListSortStringsNoCase(List* list);
int ListCompareStrings(const void* a, const void* b);
// Compares up to a line feed after toupper; a string equals any string it is a prefix of.
int ListCompareStringsNoCase(const void* a, const void* b);

int ListPushString(List* list, const char* text);
int ListPushWString(List* list, const wchar_t* text);
int ListPushFormat(List* list, const char* format, ...) __attribute__((format(printf, 2, 3)));
int ListRemoveString(List* list, const char* text, int matchCase);
ListNode* ListFindString(List* list, const char* text, int matchCase);

// Joins the owned strings into *buffer (allocated through the list's Allocator when *buffer is
// null; otherwise *length is its capacity). 0, -1, -2, -3 buffer too small, -4 no memory.
int ListJoin(List* list, char** buffer, int* length);
int ListJoinW(List* list, wchar_t** buffer, int* length);

// Appends a string per line of text that is not blank or a comment; the text ends at its
// terminating zero (a file read for it is loaded with twoZeros 1).
int ListLoadLines(List* list, const char* text, const char* comment, int firstWord);
int ListLoadFile(List* list, const char* path, const char* comment, int firstWord);
int ListLoadLinesW(List* list, const wchar_t* text, const wchar_t* comment, int firstWord);
// A UTF-16 little-endian file that begins with its byte-order mark.
int ListLoadFileW(List* list, const char* path, const wchar_t* comment, int firstWord);
