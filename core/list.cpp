/*
 * Turns the shared list templates into functions on List and builds text handling on them: string
 * orders and searches, joining into one buffer, and reading lines from memory or a file. Strings
 * enter through ListPushString or ListPushWString, which store a private copy and count its
 * terminator in the node's size; JoinTexts later relies on that size. The loaders lead from file
 * to buffer to LoadLines to those two functions, so the buffer can be freed once the lines are in.
 * ListInit has to come first, since pushing, joining and loading use the list's allocator.
 */
#include "core/list.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <wchar.h>

#include "core/list_impl.h"
#include "core/random.h"
#include "core/strutil.h"

using namespace containers;

void ListInit(List* list) { TwinInit(list); }

int ListSetAllocator(List* list, AllocFn alloc, FreeFn freefn) {
  return TwinSetAllocator(list, alloc, freefn);
}

// A failed allocation needs no test: TwinLinkBack ignores a null node, and the caller gets the
// null with the list unchanged.
ListNode* ListPushBack(List* list, const void* data, int32_t size) {
  ListNode* node = TwinNewNode<List, ListNode>(list, data, size);
  TwinLinkBack(list, node);
  return node;
}

ListNode* ListPushFront(List* list, const void* data, int32_t size) {
  ListNode* node = TwinNewNode<List, ListNode>(list, data, size);
  TwinLinkFront(list, node);
  return node;
}

void ListLinkBack(List* list, ListNode* node) { TwinLinkBack(list, node); }
void ListLinkFront(List* list, ListNode* node) { TwinLinkFront(list, node); }
ListNode* ListPopFront(List* list) { return TwinPopFront<List, ListNode>(list); }
ListNode* ListPopBack(List* list) { return TwinPopBack<List, ListNode>(list); }
void ListUnlink(List* list, ListNode* node) { TwinUnlink(list, node); }
ListNode* ListUnlinkData(List* list, const void* data) {
  return TwinUnlinkData<List, ListNode>(list, data);
}
void ListMoveBefore(List* list, ListNode* node, ListNode* position) {
  TwinMove(list, node, position, true);
}
void ListMoveAfter(List* list, ListNode* node, ListNode* position) {
  TwinMove(list, node, position, false);
}
void ListNodeFree(ListNode* node) { TwinNodeFree(node); }
void ListClear(List* list) { TwinClear<List, ListNode>(list); }
void ListTruncate(List* list, int n) { TwinTruncate<List, ListNode>(list, n); }

int ListForEach(List* list, ListCallback callback, void* user) {
  return TwinForEach<List, ListNode>(list, callback, user);
}

ListNode* ListFindNth(List* list, ListPredicate predicate, void* user, int n) {
  return TwinFindNth<List, ListNode>(list, predicate, user, n);
}

ListNode* ListNodeAt(List* list, int n) { return TwinNodeAt<List, ListNode>(list, n); }

void* ListDataAt(List* list, int n) {
  ListNode* node = ListNodeAt(list, n);
  return node ? node->data : nullptr;
}

char* ListStringAt(List* list, int n) { return (char*)ListDataAt(list, n); }
wchar_t* ListWStringAt(List* list, int n) { return (wchar_t*)ListDataAt(list, n); }

// An owned payload is copied again, while a borrowed pointer (size 0) ends up in both lists. The
// first failed push ends the loop; the nodes appended before it stay in destination and are the
// ones counted.
int ListAppendCopies(List* source, List* destination) {
  if (!source || !destination) return -1;
  int appended = 0;
  for (ListNode* node = source->head; node; node = node->next) {
    if (!ListPushBack(destination, node->data, node->size)) break;
    appended++;
  }
  return appended;
}

// count times: the node at a drawn index moves to the head.
template <class Draw>
static int Shuffle(List* list, Draw draw) {
  if (!list) return -1;
  if (list->count < 2) return 0;
  // Unlinking and relinking leave count as it was, so the bound holds still. With A B C and the
  // draws 2, 0, 1 the order becomes C A B, stays so, then becomes A C B.
  for (int i = 0; i < list->count; i++) {
    unsigned index = draw((unsigned)list->count);
    ListNode* node = ListNodeAt(list, (int)index);
    if (node && node != list->head) {
      ListUnlink(list, node);
      ListLinkFront(list, node);
    }
  }
  return 0;
}

int ListShuffle(List* list) {
  return Shuffle(list, [](unsigned count) { return (unsigned)rand() % count; });
}

int ListShuffleLcg(List* list, Lcg* lcg) {
  if (!lcg) return -1;
  return Shuffle(list, [lcg](unsigned count) { return (unsigned)LcgInt(lcg, count); });
}

int ListSort(List* list, ListCompare compare) { return TwinSort<List, ListNode>(list, compare); }
int ListSortStrings(List* list) { return ListSort(list, ListCompareStrings); }
int ListSortStringsNoCase(List* list) { return ListSort(list, ListCompareStringsNoCase); }

// The null rules of both string orders: null nodes first, then null data; 2 means "compare".
static int CompareNulls(const ListNode* a, const ListNode* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  if (!a->data || !b->data) return a->data == b->data ? 0 : (a->data ? 1 : -1);
  return 2;
}

// The sort passes addresses of array slots, so each argument is dereferenced once to reach its
// node. strcmp needs two real strings, which the answer 2 from CompareNulls guarantees.
int ListCompareStrings(const void* a, const void* b) {
  const ListNode* na = a ? *(ListNode* const*)a : nullptr;
  const ListNode* nb = b ? *(ListNode* const*)b : nullptr;
  int nulls = CompareNulls(na, nb);
  if (nulls != 2) return nulls;
  return strcmp((const char*)na->data, (const char*)nb->data);
}

int ListCompareStringsNoCase(const void* a, const void* b) {
  const ListNode* na = a ? *(ListNode* const*)a : nullptr;
  const ListNode* nb = b ? *(ListNode* const*)b : nullptr;
  int nulls = CompareNulls(na, nb);
  if (nulls != 2) return nulls;
  // Read as unsigned because toupper is defined for EOF and unsigned char values; a plain char
  // above 127 could be negative.
  const unsigned char* s = (const unsigned char*)na->data;
  const unsigned char* t = (const unsigned char*)nb->data;
  for (; *s && *t && *s != '\n' && *t != '\n'; s++, t++) {
    int cs = toupper(*s), ct = toupper(*t);
    if (cs != ct) return cs < ct ? -1 : 1;
  }
  return 0;
}

int ListPushString(List* list, const char* text) {
  if (!list || !text) return -1;
  // The terminator is part of the copy, so even an empty string has size 1 and cannot pass for a
  // borrowed pointer, whose size is 0.
  return ListPushBack(list, text, (int32_t)strlen(text) + 1) ? 0 : -2;
}

int ListPushWString(List* list, const wchar_t* text) {
  if (!list || !text) return -1;
  return ListPushBack(list, text, (int32_t)((wcslen(text) + 1) * sizeof(wchar_t))) ? 0 : -2;
}

int ListPushFormat(List* list, const char* format, ...) {
  if (!list || !format) return -1;
  char buffer[LIST_FORMAT_MAX];
  va_list args;
  va_start(args, format);
  // Longer output is cut to fit and still terminated. The push then copies it, so no node points
  // into this stack buffer.
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return ListPushString(list, buffer);
}

// A node without data matches nothing, which keeps null out of strcmp and strcasecmp.
static bool StringMatches(const ListNode* node, const char* text, int matchCase) {
  if (!node->data) return false;
  const char* s = (const char*)node->data;
  return (matchCase ? strcmp(s, text) : strcasecmp(s, text)) == 0;
}

int ListRemoveString(List* list, const char* text, int matchCase) {
  if (!list || !text) return -1;
  int removed = 0;
  ListNode* node = list->head;
  while (node) {
    // Read now, because the node may be freed below.
    ListNode* next = node->next;
    if (StringMatches(node, text, matchCase)) {
      ListUnlink(list, node);
      ListNodeFree(node);
      removed++;
    }
    node = next;
  }
  return removed;
}

ListNode* ListFindString(List* list, const char* text, int matchCase) {
  if (!list || !text) return nullptr;
  for (ListNode* node = list->head; node; node = node->next) {
    if (StringMatches(node, text, matchCase)) return node;
  }
  return nullptr;
}

// Joining, for byte strings and wide strings alike; sizes are in bytes.
static void AppendText(char* out, const char* text) { strcat(out, text); }
static void AppendText(wchar_t* out, const wchar_t* text) { wcscat(out, text); }

// The first pass adds up the space, the second appends the strings. An owned size includes a
// terminator, so a node adds its size less one unit, on top of one unit for the final terminator:
// "ab" and "cde" (sizes 3 and 4) need 1 + 2 + 3 = 6 bytes. Borrowed nodes are left out of both
// passes. *buffer and *length change only on success.
template <class C>
static int JoinTexts(List* list, C** buffer, int* length) {
  if (!list || !buffer) return -1;
  if (*buffer && !length) return -2;
  const int unit = (int)sizeof(C);
  int joined = unit;
  for (ListNode* node = list->head; node; node = node->next) {
    if (node->size != 0) joined += node->size - unit;
  }
  C* out = *buffer;
  if (out) {
    // The capacity must exceed the need: for 6 bytes, a *length of 6 gives -3 and 7 is enough.
    if (*length <= joined) return -3;
  } else {
    out = (C*)AllocFrom(list->allocator, (size_t)joined);
    if (!out) return -4;
  }
  // strcat and wcscat look for a terminator to append at, so the buffer must start as an empty
  // string.
  memset(out, 0, (size_t)joined);
  for (ListNode* node = list->head; node; node = node->next) {
    if (node->size != 0 && node->data) AppendText(out, (const C*)node->data);
  }
  *buffer = out;
  if (length) *length = joined;
  return 0;
}

int ListJoin(List* list, char** buffer, int* length) { return JoinTexts(list, buffer, length); }
int ListJoinW(List* list, wchar_t** buffer, int* length) { return JoinTexts(list, buffer, length); }

// Reading lines, for byte and wide text.
static size_t TextLength(const char* s) { return strlen(s); }
static size_t TextLength(const wchar_t* s) { return wcslen(s); }
static int PushText(List* list, const char* s) { return ListPushString(list, s); }
static int PushText(List* list, const wchar_t* s) { return ListPushWString(list, s); }

template <class C>
static bool BeginsWith(const C* line, const C* prefix) {
  // A line shorter than the prefix also fails here, since its terminator differs from the prefix
  // character; nothing behind it is read.
  for (; *prefix; prefix++, line++) {
    if (*line != *prefix) return false;
  }
  return true;
}

// The comment prefix is compared before leading white space is skipped, so it has to stand at the
// start of the stored line. With firstWord set, "  alpha beta" is stored as "alpha". A failed push
// is not counted, and reading goes on with the next line.
template <class C>
static int LoadLines(List* list, const C* text, const C* comment, int firstWord) {
  if (!list || !text) return -1;
  if (comment && !*comment) comment = nullptr;  // an empty prefix would make every line a comment
  const int length = (int)TextLength(text);
  C line[LIST_LINE_MAX];
  int added = 0;
  int pos = 0;
  while (pos < length && text[pos] != 0) {
    pos = ReadToken(text, pos, length, line, LIST_LINE_MAX, (C)'\n');
    if (comment && BeginsWith(line, comment)) continue;
    StripCrLf(line);
    C* start = line;
    while (IsSpace(*start)) start++;
    if (!*start) continue;
    if (firstWord) {
      C* end = start;
      while (*end && !IsSpace(*end)) end++;
      *end = 0;
    }
    if (PushText(list, start) == 0) added++;
  }
  return added;
}

int ListLoadLines(List* list, const char* text, const char* comment, int firstWord) {
  return LoadLines(list, text, comment, firstWord);
}

int ListLoadLinesW(List* list, const wchar_t* text, const wchar_t* comment, int firstWord) {
  // The byte-order mark is not text: left in, it would join the first line and keep a comment
  // prefix there from matching.
  if (text && *text == (wchar_t)0xFEFF) text++;
  return LoadLines(list, text, comment, firstWord);
}

int ListLoadFile(List* list, const char* path, const char* comment, int firstWord) {
  if (!list || !path) return -1;
  char* buffer = nullptr;
  if (LoadFile(path, list->allocator.alloc, list->allocator.free, &buffer, nullptr) != 0) {
    return -2;
  }
  int count = ListLoadLines(list, buffer, comment, firstWord);
  // The nodes hold copies by now. The buffer came from the list's alloc, so it goes back through
  // the matching free.
  FreeWith(list->allocator.free, buffer);
  return count;
}

int ListLoadFileW(List* list, const char* path, const wchar_t* comment, int firstWord) {
  if (!list || !path) return -1;
  char* buffer = nullptr;
  size_t size = 0;
  if (LoadFile(path, list->allocator.alloc, list->allocator.free, &buffer, &size) != 0) {
    return -2;
  }
  const unsigned char* bytes = (const unsigned char*)buffer;
  // The mark FF FE and at least one UTF-16 unit are required, so a file with nothing but the mark
  // gives -3.
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
    FreeWith(list->allocator.free, buffer);
    return -3;
  }
  wchar_t* wide = nullptr;
  // The units after the mark and the two zero bytes behind them, which end the text.
  int rc = StrUtf16ToWide(bytes + 2, (int)size, &wide, nullptr, list->allocator.alloc,
                          list->allocator.free);
  if (rc != 0) {
    FreeWith(list->allocator.free, buffer);
    return rc;
  }
  int count = ListLoadLinesW(list, wide, comment, firstWord);
  FreeWith(list->allocator.free, wide);
  FreeWith(list->allocator.free, buffer);
  return count;
}
