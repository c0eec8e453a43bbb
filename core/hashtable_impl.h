// The hash table logic shared by HashTable and FlagHashTable (the same header layout; entries
// differ only by FlagHashTable's flag byte). Private to core/hashtable.cpp and core/flaghash.cpp.
#pragma once
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "core/container_impl.h"
#include "core/flaghash.h"
#include "core/hashtable.h"

namespace containers {

// The two overloads let TableStore set flags for both entry types; for HashEntry the call does
// nothing, because that type has no flag byte.
inline void SetEntryFlags(HashEntry*, uint8_t) {}
inline void SetEntryFlags(FlagHashEntry* entry, uint8_t flags) { entry->flags = flags; }

// False for a null header, for one that TableCreate could not give buckets, and for one emptied by
// TableClear. The lookups and inserts test this before they touch a bucket.
template <class T>
inline bool IsCreated(const T* table) {
  return table && table->buckets && table->bucketCount > 0;
}

// The constants of HashBytes (two FNV-1a lanes).
constexpr uint32_t kHashPrime = 709607;
constexpr uint32_t kHashOffset = 0x811C9DC5;

// Bits shifted out at the top come back at the bottom: rotating 0x80000001 by 5 gives 0x20 | 0x10
// = 0x30. r has to stay within 1 to 31, since a shift by 32 is undefined.
inline uint32_t HashRotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// HashBytes of the key's four little-endian bytes, modulo the bucket count; a power-of-two
// count takes the low bits, which is the same number without a division.
inline uint32_t BucketIndex(uint32_t key, uint32_t bucketCount) {
  // The key's low and high halves each go through their own lane, and the rotation keeps the two
  // from simply overlaying each other when they are merged.
  uint32_t h1 = (kHashOffset ^ (key & 0xFFFFu)) * kHashPrime;
  const uint32_t h2 = (kHashOffset ^ (key >> 16)) * kHashPrime;
  h1 = (h1 ^ HashRotl(h2, 5)) * kHashPrime;
  // Folds the high half into the low half, because a power-of-two table looks at the low bits
  // alone.
  const uint32_t h = h1 ^ (h1 >> 16);
  // With 16 buckets, 16 & 15 is 0 and the index is h & 15; with 12 buckets, 12 & 11 is 8 and the
  // remainder h % 12 is taken. bucketCount must not be 0.
  return (bucketCount & (bucketCount - 1)) == 0 ? h & (bucketCount - 1) : h % bucketCount;
}

// Requires a created table: with a bucketCount of 0, BucketIndex would compute h & 0xFFFFFFFF and
// return an index into no array.
template <class T>
inline uint32_t BucketOf(const T* table, uint32_t key) {
  return BucketIndex(key, (uint32_t)table->bucketCount);
}

// An empty table over a bucket array of count buckets, the table's own or the caller's (held).
template <class T, class E>
inline void TableStart(T* table, E** buckets, int count, bool held) {
  memset(buckets, 0, sizeof(E*) * (size_t)count);
  table->buckets = buckets;
  table->bucketCount = count;
  table->bucketsHeld = held ? 1 : 0;
}

// Overwrites the whole header without reading it, so the memory may be uninitialised. For the same
// reason entries of a table still in use would be lost, and table->flags has to be set after
// creation, not before.
template <class T>
inline void TableReset(T* table, AllocFn alloc, FreeFn freefn) {
  memset(table, 0, sizeof *table);
  table->allocator.alloc = alloc ? alloc : malloc;
  table->allocator.free = freefn ? freefn : free;
}

// A bucketCount of 0 selects the default size. Returns -1 for bad arguments and -2 when the bucket
// array can't be allocated; in the second case the header is already reset, so IsCreated is false
// and later calls see a table without buckets.
template <class T, class E>
inline int TableCreate(T* table, int bucketCount, AllocFn alloc, FreeFn freefn) {
  if (!table || bucketCount < 0) return -1;
  TableReset(table, alloc, freefn);
  int count = bucketCount ? bucketCount : HASHTABLE_DEFAULT_BUCKETS;
  E** buckets = (E**)AllocFrom(table->allocator, sizeof(E*) * (size_t)count);
  if (!buckets) return -2;
  TableStart(table, buckets, count, false);
  return 0;
}

// The caller's array must hold bucketCount pointers and stay in place until TableClear, which
// leaves it to the caller. Zero is refused here instead of meaning the default, since the array's
// real size is known only to the caller.
template <class T, class E>
inline int TableCreateIn(T* table, E** buckets, int bucketCount, AllocFn alloc, FreeFn freefn) {
  if (!table || !buckets || bucketCount <= 0) return -1;
  TableReset(table, alloc, freefn);
  TableStart(table, buckets, bucketCount, true);
  return 0;
}

// A null argument keeps the function already set. Entries and owned values are released with
// whatever free function is set at that time, so a change on a filled table must suit the memory
// it already holds.
template <class T>
inline int TableSetAllocator(T* table, AllocFn alloc, FreeFn freefn) {
  if (!table) return -1;
  if (alloc) table->allocator.alloc = alloc;
  if (freefn) table->allocator.free = freefn;
  return 0;
}

// The entry of a name whose StrHash the caller has (the table is created).
template <class T, class E>
inline E* TableFindHashed(T* table, const char* name, uint32_t hash) {
  // Chains are in insertion order, so with repeated names the oldest entry is found.
  for (E* e = table->buckets[BucketOf(table, hash)]; e; e = e->next) {
    // The hash comparison rejects most entries cheaply; strcmp is still needed because different
    // names can share a hash. Entries made by id have no name and are passed over.
    if (e->key == hash && e->name && strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

// The entry an insert by name replaces: none when the table keeps repeated names.
template <class T, class E>
inline E* EntryToReplace(T* table, const char* name, uint32_t hash) {
  if (table->flags & HASHTABLE_REPEAT_NAMES) return nullptr;
  return TableFindHashed<T, E>(table, name, hash);
}

template <class T, class E>
inline E* TableFindEntry(T* table, const char* name) {
  if (!name || !IsCreated(table)) return nullptr;
  return TableFindHashed<T, E>(table, name, StrHash(name));
}

// Compares the key alone. A named entry carries its name's hash as key, so an id equal to that
// hash finds the named entry too.
template <class T, class E>
inline E* TableFindEntryById(T* table, uint32_t key) {
  if (!IsCreated(table)) return nullptr;
  for (E* e = table->buckets[BucketOf(table, key)]; e; e = e->next) {
    if (e->key == key) return e;
  }
  return nullptr;
}

// Appends an entry to its key's bucket.
template <class T, class E>
inline void LinkLast(T* table, E* entry) {
  // Follows the link fields rather than the entries, so an empty bucket and the end of a chain are
  // handled alike. The entry's next must already be null; both callers clear the entry first.
  E** link = &table->buckets[BucketOf(table, entry->key)];
  while (*link) link = &(*link)->next;
  *link = entry;
}

// Stores the value into an existing or a new entry. The owned copy is made before anything
// changes, so a failed allocation leaves the table as it was.
template <class T, class E>
inline int TableStore(T* table, E* entry, bool byName, const char* name, uint32_t key,
                      const void* value, int32_t size, uint8_t flags) {
  void* copy = nullptr;
  // A positive size asks for an owned copy; size 0 stores the caller's pointer as it is, and that
  // memory must outlive the entry.
  if (size > 0) {
    copy = CopyPayload(table->allocator, value, (size_t)size);
    if (!copy) return -3;
  }
  if (!entry) {
    size_t nameBytes = byName ? strlen(name) + 1 : 0;
    // Entry and name share one block, the name directly behind the struct, so freeing the entry
    // frees the name. For the name "abc" the block is sizeof(E) + 4 bytes.
    entry = (E*)AllocFrom(table->allocator, sizeof(E) + nameBytes);
    if (!entry) {
      // The value copy is not yet reachable from the table, so it has to be released here.
      // FreeWith also gets a null copy when size is 0.
      FreeWith(table->allocator.free, copy);
      return -2;
    }
    memset(entry, 0, sizeof(E));
    entry->key = key;
    if (byName) {
      entry->name = (char*)(entry + 1);
      memcpy(entry->name, name, nameBytes);
    }
    // A replaced entry keeps its place in the chain and its name; a new one goes to the end.
    LinkLast(table, entry);
  } else if (entry->size != 0) {
    // A nonzero size marks a value the table owns. Since the new copy was made above, the new
    // value may even point into the old one that is freed here.
    FreeWith(table->allocator.free, entry->value);
  }
  entry->value = size > 0 ? copy : const_cast<void*>(value);
  entry->size = size > 0 ? size : 0;
  SetEntryFlags(entry, flags);
  return 0;
}

// Returns -1 for bad arguments or a table without buckets, otherwise the result of TableStore: 0,
// -2 for a failed entry allocation or -3 for a failed value copy.
template <class T, class E>
inline int TableInsert(T* table, const char* name, const void* value, int32_t size, uint8_t flags) {
  // A table that was never created (or was cleared) has no buckets to put the entry in.
  if (!table || !name || size < 0 || !IsCreated(table)) return -1;
  const uint32_t hash = StrHash(name);
  E* entry = EntryToReplace<T, E>(table, name, hash);
  return TableStore(table, entry, true, name, hash, value, size, flags);
}

// A borrowed value by name in the caller's record (see HashTableInsertHeld).
template <class T, class E>
inline int TableInsertHeld(T* table, E* record, const char* name, const void* value) {
  if (!table || !record || !name || !IsCreated(table)) return -1;
  const uint32_t hash = StrHash(name);
  E* entry = EntryToReplace<T, E>(table, name, hash);
  // When the name is already present, the existing entry takes the value and the caller's record
  // stays unused and unlinked. Its flags become 0.
  if (entry) return TableStore(table, entry, true, name, hash, value, 0, 0);
  memset(record, 0, sizeof *record);
  record->key = hash;
  // Only the pointer is kept, so the name must live as long as the record stays linked.
  record->name = const_cast<char*>(name);
  record->value = const_cast<void*>(value);
  // Tells FreeEntry to leave the record's memory alone. A later TableInsert under this name may
  // still give the record an owned value, which FreeEntry does release.
  record->held = 1;
  LinkLast(table, record);
  return 0;
}

// Finds its entry by key alone and replaces it; HASHTABLE_REPEAT_NAMES plays no part here. A new
// entry gets a null name.
template <class T, class E>
inline int TableInsertById(T* table, uint32_t key, const void* value, int32_t size, uint8_t flags) {
  if (!table || size < 0 || !IsCreated(table)) return -1;
  E* entry = TableFindEntryById<T, E>(table, key);
  return TableStore(table, entry, false, nullptr, key, value, size, flags);
}

template <class T, class E>
inline int TableSetString(T* table, const char* name, const char* text, uint8_t flags) {
  if (!text) return -1;
  // The terminator is counted, so "abc" is stored with size 4 and an empty text with size 1. The
  // size is therefore never 0 and the table owns a copy.
  return TableInsert<T, E>(table, name, text, (int32_t)strlen(text) + 1, flags);
}

// Size 0 is reported both for a missing entry and for a borrowed value; the returned pointer or
// the entry itself has to tell them apart.
template <class E>
inline void* EntryValue(E* entry, int32_t* size) {
  if (size) *size = entry ? entry->size : 0;
  return entry ? entry->value : nullptr;
}

template <class T, class E>
inline void FreeEntry(T* table, E* entry) {
  // Owned value first, while the entry can still be read. size decides about the value and held
  // about the entry, independently of each other.
  if (entry->size != 0) FreeWith(table->allocator.free, entry->value);
  if (!entry->held) FreeWith(table->allocator.free, entry);
}

// Unlinks and frees the first entry of the key's bucket that matches; 1 removed, 0 absent.
template <class T, class E, class M>
inline int TableRemoveMatch(T* table, uint32_t key, M matches) {
  if (!table) return -1;
  if (!IsCreated(table)) return 0;
  // link is the address of the pointer that leads to the entry, either the bucket slot or the
  // previous entry's next, so removing the first entry of a chain needs no special case.
  for (E** link = &table->buckets[BucketOf(table, key)]; *link; link = &(*link)->next) {
    E* entry = *link;
    if (matches(entry)) {
      *link = entry->next;
      FreeEntry(table, entry);
      return 1;
    }
  }
  return 0;
}

// Removes one entry per call. Where names repeat, that is the oldest, so the name may still be
// found afterwards.
template <class T, class E>
inline int TableRemove(T* table, const char* name) {
  if (!table || !name) return -1;
  const uint32_t hash = StrHash(name);
  return TableRemoveMatch<T, E>(
      table, hash, [&](E* e) { return e->key == hash && e->name && strcmp(e->name, name) == 0; });
}

template <class T, class E>
inline int TableRemoveById(T* table, uint32_t key) {
  return TableRemoveMatch<T, E>(table, key, [&](E* e) { return e->key == key; });
}

// Calls visit(entry) in walk order (bucket by bucket, then along each chain) until it returns
// false. The next entry is read first, so the visitor may free the entry it is given.
template <class T, class E, class V>
inline void TableWalk(T* table, V visit) {
  if (!IsCreated(table)) return;
  for (int b = 0; b < table->bucketCount; b++) {
    E* entry = table->buckets[b];
    while (entry) {
      // The visitor may free its own entry but not the one after it, which is already held in
      // next.
      E* next = entry->next;
      if (!visit(entry)) return;
      entry = next;
    }
  }
}

template <class T, class E>
inline int TableCount(T* table) {
  if (!table) return -1;
  int count = 0;
  // The comma expression counts the entry and then yields true, which keeps the walk going.
  TableWalk<T, E>(table, [&](E*) { return ++count, true; });
  return count;
}

// Fills *array with get(entry) for at most n entries in walk order; n of 0 means as many as there
// are. When *array is null it is allocated with the table's allocator and the caller has to free
// it. Returns the number stored, which may be less than n.
template <class T, class E, class S, class G>
inline int TableGetSlots(T* table, S** array, int n, G get) {
  if (!table || !array || n < 0) return -1;
  if (n == 0) n = TableCount<T, E>(table);
  // Leaves before anything is allocated for an empty table.
  if (n == 0 || TableCount<T, E>(table) == 0) return 0;
  if (!*array) {
    *array = (S*)AllocFrom(table->allocator, sizeof(S) * (size_t)n);
    if (!*array) return -1;
  }
  int stored = 0;
  TableWalk<T, E>(table, [&](E* e) {
    (*array)[stored++] = get(e);
    // Checked after the store, so n must be at least 1 by now. With five entries and n = 3, the
    // third visit returns false and the result is 3.
    return stored < n;
  });
  return stored;
}

// With copy set the list is given each entry's key and its size; otherwise it is given the entry's
// address with size 0, which is valid only while the entry stays in the table.
template <class T, class E>
inline int TableListEntries(T* table, List* list, int copy) {
  if (!table || !list) return -1;
  int count = 0;
  TableWalk<T, E>(table, [&](E* e) {
    if (copy)
      ListPushBack(list, &e->key, (int32_t)sizeof e->key);
    else
      ListPushBack(list, e, 0);
    return ++count, true;
  });
  return count;
}

// The result counts entries visited, including those made by id, which have no name and add
// nothing to the list.
template <class T, class E>
inline int TableListNames(T* table, List* list, int copy) {
  if (!table || !list) return -1;
  int count = 0;
  TableWalk<T, E>(table, [&](E* e) {
    if (e->name) {
      if (copy)
        ListPushString(list, e->name);
      else
        ListPushBack(list, e->name, 0);
    }
    return ++count, true;
  });
  return count;
}

// A negative result from the callback stops the walk, and that entry is not counted: if the third
// call returns -1, the result is 2. The callback may remove the entry it was given, but no other.
template <class T, class E, class F>
inline int TableForEach(T* table, F callback, void* user) {
  if (!table || !callback) return -1;
  int count = 0;
  TableWalk<T, E>(table, [&](E* e) {
    if (callback(e, user) < 0) return false;
    return ++count, true;
  });
  return count;
}

// Frees entries, then buckets, and drops the allocator last because the frees before it use it.
// table->flags is left as it was. Inserts then return -1 until the table is created again, which
// the text readers do through EnsureCreated.
template <class T, class E>
inline int TableClear(T* table) {
  if (!table) return -1;
  TableWalk<T, E>(table, [&](E* e) { return FreeEntry(table, e), true; });
  // An array passed to TableCreateIn belongs to the caller and is not freed.
  if (table->buckets && !table->bucketsHeld) FreeWith(table->allocator.free, table->buckets);
  table->buckets = nullptr;
  table->bucketCount = 0;
  table->bucketsHeld = 0;
  table->allocator.alloc = nullptr;
  table->allocator.free = nullptr;
  return 0;
}

template <class T, class E>
inline int TablePrintStats(T* table, const char* path) {
  if (!table) return -1;
  FILE* out = path ? fopen(path, "w") : stdout;
  if (!out) return -1;
  const int buckets = IsCreated(table) ? table->bucketCount : 0;
  unsigned nodes = 0, collisions = 0;
  unsigned topIndex[10] = {}, topCount[10] = {};
  for (int b = 0; b < buckets; b++) {
    unsigned n = 0;
    for (E* e = table->buckets[b]; e; e = e->next) n++;
    nodes += n;
    // A chain of four entries counts as three collisions.
    if (n > 1) collisions += n - 1;
    // Keep the ten fullest buckets, most first; an earlier bucket stays ahead of an equal one.
    for (int place = 0; place < 10; place++) {
      // Being strictly greater keeps empty buckets out, so unused places print as 0 -- 0. For
      // chain lengths 2, 3, 3 in buckets 0, 1, 2 the order ends as 1, 2, 0.
      if (n > topCount[place]) {
        // Shifts the lower places down by one and drops the last; at place 9 nothing is moved, so
        // the arrays are not overrun.
        memmove(&topCount[place + 1], &topCount[place], sizeof(unsigned) * (size_t)(9 - place));
        memmove(&topIndex[place + 1], &topIndex[place], sizeof(unsigned) * (size_t)(9 - place));
        topCount[place] = n;
        topIndex[place] = (unsigned)b;
        break;
      }
    }
  }
  fprintf(out, "\n%u buckets in table.\n", (unsigned)buckets);
  fprintf(out, "%u nodes found.\n", nodes);
  fprintf(out, "%u collisions found.\n", collisions);
  fprintf(out, "%i most-hit buckets:\n", 10);
  fprintf(out, "Index -- # of entries\n");
  for (int place = 0; place < 10; place++)
    fprintf(out, "%u -- %u\n", topIndex[place], topCount[place]);
  // stdout is not this function's to close, so it is only flushed.
  if (path)
    fclose(out);
  else
    fflush(out);
  return 0;
}

// Key/value text.

template <class T, class E>
inline int TableSaveFile(T* table, const char* path, const char* separator) {
  if (!table || !path) return -1;
  FILE* out = fopen(path, "wb");
  if (!out) return -1;
  if (!separator) separator = " = ";
  int lines = 0;
  TableWalk<T, E>(table, [&](E* e) {
    if (e->name && e->value) {
      fprintf(out, "%s%s%s\r\n", e->name, separator, (const char*)e->value);
      lines++;
    }
    return true;
  });
  fclose(out);
  return lines;
}

// Gathers the lines in a temporary list on the table's allocator and lets ListJoin build the
// result, so the total length need not be known beforehand. The same rule about values applies as
// for TableSaveFile.
template <class T, class E>
inline int TableToText(T* table, char** buffer, int* length, const char* separator) {
  if (!table) return -1;
  if (!separator) separator = " = ";
  List lines;
  ListInit(&lines);
  ListSetAllocator(&lines, table->allocator.alloc, table->allocator.free);
  char line[HASHTABLE_LINE_MAX];
  TableWalk<T, E>(table, [&](E* e) {
    if (e->name && e->value) {
      // A line holds at most HASHTABLE_LINE_MAX - 1 characters, its line end included.
      snprintf(line, sizeof line, "%s%s%s%s", e->name, separator, (const char*)e->value, "\r\n");
      ListPushString(&lines, line);
    }
    return true;
  });
  int result = ListJoin(&lines, buffer, length);
  ListClear(&lines);
  return result;
}

// Copies at most max - 1 characters of [begin, end) into out, without trailing white space.
template <class C, class D>
inline void CopyTrimmed(D* out, int max, const C* begin, const C* end) {
  int n = 0;
  // Room for the terminator is kept: with max 4, "abcde" becomes "abc". The cut comes before the
  // trimming. The cast narrows wide characters when D is char.
  for (const C* p = begin; p < end && n < max - 1; p++) out[n++] = (D)*p;
  out[n] = 0;
  TrimTrailingSpace(out);
}

template <class T, class E>
inline int EnsureCreated(T* table, AllocFn alloc, FreeFn freefn) {
  // An existing table keeps its entries and its own allocator; alloc and freefn matter only when a
  // new one is made.
  if (table->bucketCount != 0) return 0;
  return TableCreate<T, E>(table, HASHTABLE_DEFAULT_BUCKETS, alloc, freefn) == 0 ? 0 : -3;
}

// Stores one entry per "key separator value" line and returns how many were stored, or -1 or -3 on
// failure. The line "  name = some text " gives the key "name" and the value "some text". A
// repeated key replaces the earlier value unless the table keeps repeated names, and counts again
// either way.
template <class T, class E>
inline int TableParseText(T* table, const char* text, const char* separator, const char* comment,
                          AllocFn alloc, FreeFn freefn, uint8_t flags) {
  if (!table || !text) return -1;
  if (EnsureCreated<T, E>(table, alloc, freefn) != 0) return -3;
  // strstr finds an empty separator at the start of any text, which would make every line look as
  // if it had no key.
  if (!separator || !*separator) separator = "=";
  // strncmp over zero characters reports a match, so an empty comment mark would skip every line.
  if (comment && !*comment) comment = nullptr;
  const size_t sepLength = strlen(separator);
  const size_t commentLength = comment ? strlen(comment) : 0;
  const int length = (int)strlen(text);
  char line[HASHTABLE_LINE_MAX], key[HASHTABLE_KEY_MAX], value[HASHTABLE_VALUE_MAX];
  int stored = 0;
  int pos = 0;
  while (pos < length && text[pos] != 0) {
    pos = ReadToken(text, pos, length, line, HASHTABLE_LINE_MAX, '\n');
    // Tested at the very start of the line, before the indent is skipped, so a comment mark behind
    // white space does not count.
    if (comment && strncmp(line, comment, commentLength) == 0) continue;
    StripCrLf(line);
    const char* start = line;
    while (IsSpace(*start)) start++;
    // Searched from the key's start, so a white-space separator is not found in the indent.
    const char* sep = strstr(start, separator);
    // Lines without a separator or without a key are skipped. The first separator splits, so
    // "a=b=c" gives the key "a" and the value "b=c".
    if (!sep || sep == start) continue;
    CopyTrimmed(key, HASHTABLE_KEY_MAX, start, sep);
    const char* v = sep + sepLength;
    while (IsSpace(*v)) v++;
    if (!*v) continue;
    CopyTrimmed(value, HASHTABLE_VALUE_MAX, v, v + strlen(v));
    if (TableSetString<T, E>(table, key, value, flags) == 0) stored++;
  }
  return stored;
}

// The wide counterpart of TableParseText: keys are narrowed and looked up like other names, while
// values stay wchar_t strings, so readers must treat the stored bytes as wide text.
template <class T, class E>
inline int TableParseWideText(T* table, const wchar_t* text, const char* separator,
                              const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags) {
  if (!table || !text) return -1;
  if (EnsureCreated<T, E>(table, alloc, freefn) != 0) return -3;
  if (*text == (wchar_t)0xFEFF) text++;
  if (!separator || !*separator) separator = "=";
  wchar_t wideSep[HASHTABLE_KEY_MAX] = {}, wideComment[HASHTABLE_KEY_MAX] = {};
  for (int i = 0; separator[i] && i < HASHTABLE_KEY_MAX - 1; i++) {
    // Going through unsigned char keeps bytes above 127 from being sign-extended into other wide
    // characters.
    wideSep[i] = (wchar_t)(unsigned char)separator[i];
  }
  for (int i = 0; comment && comment[i] && i < HASHTABLE_KEY_MAX - 1; i++) {
    wideComment[i] = (wchar_t)(unsigned char)comment[i];
  }
  const size_t sepLength = wcslen(wideSep), commentLength = wcslen(wideComment);
  const size_t length = wcslen(text);
  wchar_t* copy =
      (wchar_t*)AllocWith(alloc ? alloc : table->allocator.alloc, (length + 1) * sizeof(wchar_t));
  if (!copy) return -2;
  // wcstok writes terminators into the text it splits, so it works on a copy and the caller's text
  // stays unchanged.
  wmemcpy(copy, text, length + 1);
  char key[HASHTABLE_KEY_MAX];
  wchar_t value[HASHTABLE_VALUE_MAX];
  int stored = 0;
  wchar_t* save = nullptr;
  for (wchar_t* line = wcstok(copy, L"\n", &save); line; line = wcstok(nullptr, L"\n", &save)) {
    if (commentLength && wcsncmp(line, wideComment, commentLength) == 0) continue;
    const wchar_t* start = line;
    while (IsSpace(*start)) start++;
    const wchar_t* sep = wcsstr(start, wideSep);
    if (!sep || sep == start) continue;
    CopyTrimmed(key, HASHTABLE_KEY_MAX, start, sep);  // each character narrowed to its low byte
    const wchar_t* v = sep + sepLength;
    while (IsSpace(*v)) v++;
    if (!*v) continue;
    CopyTrimmed(value, HASHTABLE_VALUE_MAX, v, v + wcslen(v));
    // The size is in bytes with the terminator: for "ab" and a four-byte wchar_t it is (2 + 1) * 4
    // = 12.
    int32_t bytes = (int32_t)((wcslen(value) + 1) * sizeof(wchar_t));
    if (TableInsert<T, E>(table, key, value, bytes, flags) == 0) stored++;
  }
  // Pairs with the choice made at the allocation: the caller's functions if alloc was given, the
  // table's own otherwise.
  FreeWith(alloc ? freefn : table->allocator.free, copy);
  return stored;
}

// Reads a key/value file. A byte-order mark chooses the wide reader: a UTF-32LE file is read as
// it is, a UTF-16 file (either byte order) is widened first.
template <class T, class E>
inline int TableLoadFile(T* table, const char* path, const char* separator, const char* comment,
                         AllocFn alloc, FreeFn freefn, uint8_t flags) {
  if (!table || !path) return -1;
  char* buffer = nullptr;
  size_t size = 0;
  if (LoadFile(path, alloc, freefn, &buffer, &size) != 0) return -1;
  unsigned char* b = (unsigned char*)buffer;
  int result;
  // Must be tested before UTF-16, because the little-endian UTF-16 mark FF FE is also the
  // beginning of this one.
  if (size >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
    // Whole characters and a terminator: the two zero bytes behind the file are not enough.
    size_t chars = size / sizeof(wchar_t);
    wchar_t* wide = (wchar_t*)AllocWith(alloc, (chars + 1) * sizeof(wchar_t));
    if (!wide) {
      result = -1;
    } else {
      memcpy(wide, buffer, chars * sizeof(wchar_t));
      wide[chars] = 0;
      result = TableParseWideText<T, E>(table, wide, separator, comment, alloc, freefn, flags);
      FreeWith(freefn, wide);
    }
  } else if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool bigEndian = b[0] == 0xFE;
    size_t bytes = (size + 2) & ~(size_t)1;  // whole units, the last one zero
    if (bigEndian) {
      // Swaps each pair in place, the mark included: FE FF 00 41 becomes FF FE 41 00, so the
      // converter below sees little-endian input.
      for (size_t i = 0; i + 1 < bytes; i += 2) {
        unsigned char t = b[i];
        b[i] = b[i + 1];
        b[i + 1] = t;
      }
    }
    wchar_t* wide = nullptr;
    result = StrUtf16ToWide(b, (int)bytes, &wide, nullptr, alloc, freefn);
    if (result == 0) {
      result = TableParseWideText<T, E>(table, wide, separator, comment, alloc, freefn, flags);
      FreeWith(freefn, wide);
    }
  } else {
    result = TableParseText<T, E>(table, buffer, separator, comment, alloc, freefn, flags);
  }
  // The table holds its own copies of keys and values, so the file buffer can go whichever reader
  // ran.
  FreeWith(freefn, buffer);
  return result;
}

}  // namespace containers
