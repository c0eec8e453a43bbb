/*
 * Stores values under two keys, an outer and an inner one, and adds number and fallback accessors
 * to one-level tables. The value of an outer entry is a copy of the header of a whole inner table,
 * so a lookup finds the outer entry first and then searches the table in its value. Templates hold
 * this logic once for both table kinds and both key kinds, and the public functions call them. An
 * inner table must be cleared before its outer entry goes, because that entry owns the header copy
 * and not the buckets behind it.
 */
#include "core/hashtable2d.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/container_impl.h"

using namespace containers;

// Typed accessors.

int HashTableGetInt(HashTable* table, const char* name, int fallback) {
  // The fallback stands in only for a missing value; text that is no number gives 0, and "12px"
  // gives 12.
  const char* text = table && name ? HashTableGetString(table, name) : nullptr;
  return text ? atoi(text) : fallback;
}

float HashTableGetFloat(HashTable* table, const char* name, float fallback) {
  const char* text = table && name ? HashTableGetString(table, name) : nullptr;
  return text ? (float)atof(text) : fallback;
}

const char* HashTableGetStringOr(HashTable* table, const char* name, const char* fallback) {
  const char* text = table && name ? HashTableGetString(table, name) : nullptr;
  if (text) return text;
  // A null fallback becomes an empty string, so callers can use the result without a null test.
  return fallback ? fallback : "";
}

int HashTableSetInt(HashTable* table, const char* name, int value) {
  if (!table || !name) return 0;
  char text[HASHTABLE_NUMBER_TEXT_MAX];
  snprintf(text, sizeof text, "%d", value);
  return HashTableSetString(table, name, text);
}

int HashTableSetFloat(HashTable* table, const char* name, float value) {
  if (!table || !name) return 0;
  char text[HASHTABLE_NUMBER_TEXT_MAX];
  // Six decimals are kept, so 0.0000001 is stored as 0.000000 and reads back as 0.
  snprintf(text, sizeof text, "%f", (double)value);
  return HashTableSetString(table, name, text);
}

// The two-level logic, written once over both table kinds and both key kinds through these
// overloads.

static int Create(HashTable* t, int n, AllocFn a, FreeFn f) { return HashTableCreate(t, n, a, f); }
static int Create(FlagHashTable* t, int n, AllocFn a, FreeFn f) {
  return FlagHashTableCreate(t, n, a, f);
}
// Plain entries have no flags field, so these two overloads drop the last argument; Insert2D can
// then pass flags to either table kind.
static int Insert(HashTable* t, const char* k, const void* v, int32_t s, uint8_t) {
  return HashTableInsert(t, k, v, s);
}
static int Insert(HashTable* t, uint32_t k, const void* v, int32_t s, uint8_t) {
  return HashTableInsertById(t, k, v, s);
}
static int Insert(FlagHashTable* t, const char* k, const void* v, int32_t s, uint8_t f) {
  return FlagHashTableInsert(t, k, v, s, f);
}
static int Insert(FlagHashTable* t, uint32_t k, const void* v, int32_t s, uint8_t f) {
  return FlagHashTableInsertById(t, k, v, s, f);
}
static HashEntry* Find(HashTable* t, const char* k) { return HashTableFindEntry(t, k); }
static HashEntry* Find(HashTable* t, uint32_t k) { return HashTableFindEntryById(t, k); }
static FlagHashEntry* Find(FlagHashTable* t, const char* k) { return FlagHashTableFindEntry(t, k); }
static FlagHashEntry* Find(FlagHashTable* t, uint32_t k) {
  return FlagHashTableFindEntryById(t, k);
}
static int Remove(HashTable* t, const char* k) { return HashTableRemove(t, k); }
static int Remove(HashTable* t, uint32_t k) { return HashTableRemoveById(t, k); }
static int Remove(FlagHashTable* t, const char* k) { return FlagHashTableRemove(t, k); }
static int Remove(FlagHashTable* t, uint32_t k) { return FlagHashTableRemoveById(t, k); }
static int Count(HashTable* t) { return HashTableCount(t); }
static int Count(FlagHashTable* t) { return FlagHashTableCount(t); }
static int Clear(HashTable* t) { return HashTableClear(t); }
static int Clear(FlagHashTable* t) { return FlagHashTableClear(t); }

static bool IsNullKey(const char* key) { return !key; }
// An id key is never null, so 0 is a valid id.
static bool IsNullKey(uint32_t) { return false; }

// Calls visit(entry) for every entry of the table in walk order.
template <class T, class V>
static void Walk(T* table, V visit) {
  if (!table || !table->buckets) return;
  for (int b = 0; b < table->bucketCount; b++) {
    // e->next is read after visit returns, so visit may empty what the entry holds but must not
    // remove the entry itself.
    for (auto* e = table->buckets[b]; e; e = e->next) visit(e);
  }
}

// Finds the inner table held in the outer entry's value, or null. The cast is unchecked, so a
// table used with two keys must hold nothing but inner tables at its first level. The pointer
// leads into the outer entry's value and dies with it.
template <class T, class K>
static T* InnerOf(T* table, K outer) {
  if (!table || IsNullKey(outer)) return nullptr;
  auto* entry = Find(table, outer);
  return entry ? (T*)entry->value : nullptr;
}

// Creates the inner table on first use of an outer key, with the outer table's bucket count and
// allocator but not its table flags. An outer entry keeps the entry flags of the insert that made
// it: inserting with flags 1, then with flags 2 under the same outer key, leaves the outer entry
// at 1.
template <class T, class K>
static int Insert2D(T* table, K outer, K inner, const void* value, int32_t size, uint8_t flags) {
  if (!table || IsNullKey(outer) || IsNullKey(inner)) return -1;
  T* in = InnerOf(table, outer);
  if (!in) {
    T fresh;
    int rc = Create(&fresh, table->bucketCount, table->allocator.alloc, table->allocator.free);
    if (rc != 0) return rc;
    // The non-zero size makes the entry own a byte copy of the header. That copy shares its bucket
    // array with fresh, so fresh must not be cleared after success, and later inserts must go
    // through the stored copy.
    rc = Insert(table, outer, &fresh, (int32_t)sizeof fresh, flags);
    if (rc != 0) {
      Clear(&fresh);
      return rc;
    }
    in = InnerOf(table, outer);
    if (!in) return -1;
  }
  return Insert(in, inner, value, size, flags);
}

template <class T, class K>
static auto* Find2D(T* table, K outer, K inner) {
  T* in = InnerOf(table, outer);
  return in && !IsNullKey(inner) ? Find(in, inner) : nullptr;
}

template <class T, class K>
static void* Get2D(T* table, K outer, K inner, int32_t* size) {
  auto* entry = Find2D(table, outer, inner);
  // Size 0 is reported both for a missing pair and for a borrowed value.
  if (size) *size = entry ? entry->size : 0;
  return entry ? entry->value : nullptr;
}

// Returns -2 when the outer key is unknown, but 0 even if the inner key was not there.
template <class T, class K>
static int Remove2D(T* table, K outer, K inner) {
  if (!table || IsNullKey(outer) || IsNullKey(inner)) return -1;
  T* in = InnerOf(table, outer);
  if (!in) return -2;
  Remove(in, inner);
  // An emptied inner table goes together with its outer entry, which ends any pointer got from
  // InnerOf. Clear must come first: Remove drops the header copy, and with it the way to the
  // bucket array.
  if (Count(in) == 0) {
    Clear(in);
    Remove(table, outer);
  }
  return 0;
}

template <class T, class K>
static int RemoveOuter2D(T* table, K outer) {
  if (!table || IsNullKey(outer)) return -1;
  T* in = InnerOf(table, outer);
  if (!in) return -2;
  Clear(in);
  Remove(table, outer);
  return 0;
}

// Inner tables are cleared before the outer one; a one-level clear alone would drop the header
// copies and lose the inner buckets.
template <class T>
static int Clear2D(T* table) {
  if (!table) return -1;
  Walk(table, [](auto* e) {
    if (e->value) Clear((T*)e->value);
  });
  return Clear(table);
}

// Counts inner entries, not outer keys: two outer keys with 2 and 3 entries give 5.
template <class T>
static int Count2D(T* table) {
  if (!table) return -1;
  int count = 0;
  Walk(table, [&](auto* e) {
    if (e->value) count += Count((T*)e->value);
  });
  return count;
}

template <class T>
static int Save2D(T* table, const char* path, const char* separator1, const char* separator2) {
  if (!table || !path) return -1;
  FILE* out = fopen(path, "wb");
  if (!out) return -1;
  // Only null selects the comma here; an empty separator is written as it is.
  if (!separator1) separator1 = ",";
  if (!separator2) separator2 = ",";
  int lines = 0;
  Walk(table, [&](auto* outer) {
    if (!outer->name || !outer->value) return;
    Walk((T*)outer->value, [&](auto* inner) {
      // Entries stored by id have no name and are left out. Values are printed as strings, so they
      // must be null-terminated text: outer a, inner b and value 1 give a,b,1.
      if (!inner->name || !inner->value) return;
      fprintf(out, "%s%s%s%s%s\r\n", outer->name, separator1, inner->name, separator2,
              (const char*)inner->value);
      lines++;
    });
  });
  fclose(out);
  return lines;
}

template <class T>
static int Parse2D(T* table, const char* text, const char* separator1, const char* separator2,
                   const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags) {
  if (!table || !text) return -1;
  // An empty separator also becomes a comma: strstr would find an empty separator2 at the very
  // start and leave each inner key empty.
  if (!separator1 || !*separator1) separator1 = ",";
  if (!separator2 || !*separator2) separator2 = ",";
  // Like the key/value reader, a table that has no buckets yet is created here, so that the
  // values read are not dropped one by one.
  if (table->bucketCount == 0 && Create(table, HASHTABLE_DEFAULT_BUCKETS, alloc, freefn) != 0) {
    return -3;
  }
  // Every line becomes its own entry of a temporary table (names may repeat): outer key, then
  // the rest of the line.
  HashTable lines;
  int rc = HashTableCreate(&lines, HASHTABLE_DEFAULT_BUCKETS, alloc, freefn);
  if (rc != 0) return rc;
  // Must be set before parsing: without it a,x,1 and a,y,2 would compete for one entry named a.
  HashTableSetFlags(&lines, HASHTABLE_REPEAT_NAMES);
  rc = HashTableParseText(&lines, text, separator1, comment, alloc, freefn);
  if (rc < 0) {
    HashTableClear(&lines);
    return rc;
  }
  const size_t sepLength = strlen(separator2);
  char inner[HASHTABLE2D_INNER_KEY_MAX], value[HASHTABLE_VALUE_MAX];
  // Visits the lines in bucket order, not in text order. With commas, video,width,640 arrives as
  // name video and value width,640, and splits into inner key width and value 640.
  Walk(&lines, [&](HashEntry* e) {
    const char* rest = (const char*)e->value;
    const char* sep = strstr(rest, separator2);
    // Without a second separator the inner key stays empty and the whole rest is the value.
    inner[0] = 0;
    if (sep) {
      size_t n = (size_t)(sep - rest);
      // Longer inner keys are cut to fit, so two that differ only past the cut become the same
      // key.
      if (n > sizeof inner - 1) n = sizeof inner - 1;
      memcpy(inner, rest, n);
      inner[n] = 0;
      rest = sep + sepLength;
    }
    snprintf(value, sizeof value, "%s", rest);
    // The + 1 stores the terminator and keeps the size above 0 even for empty text; size 0 would
    // borrow this buffer, which the next line overwrites.
    Insert2D(table, (const char*)e->name, (const char*)inner, value, (int32_t)strlen(value) + 1,
             flags);
  });
  HashTableClear(&lines);
  return 0;
}

template <class T>
static int Load2D(T* table, const char* path, const char* separator1, const char* separator2,
                  const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags) {
  char* buffer = nullptr;
  if (!path || LoadFile(path, alloc, freefn, &buffer, nullptr) != 0) return -1;
  int rc = Parse2D(table, buffer, separator1, separator2, comment, alloc, freefn, flags);
  // The buffer can go now because Parse2D inserted owned copies of the values.
  FreeWith(freefn, buffer);
  return rc;
}

// HashTable2D.

int HashTable2DInsert(HashTable* t, const char* o, const char* i, const void* v, int32_t s) {
  return Insert2D(t, o, i, v, s, 0);
}
int HashTable2DInsertById(HashTable* t, uint32_t o, uint32_t i, const void* v, int32_t s) {
  return Insert2D(t, o, i, v, s, 0);
}
int HashTable2DSetString(HashTable* t, const char* o, const char* i, const char* text) {
  if (!text) return -1;
  return Insert2D(t, o, i, text, (int32_t)strlen(text) + 1, 0);
}
HashEntry* HashTable2DFindEntry(HashTable* t, const char* o, const char* i) {
  return Find2D(t, o, i);
}
HashEntry* HashTable2DFindEntryById(HashTable* t, uint32_t o, uint32_t i) {
  return Find2D(t, o, i);
}
void* HashTable2DGet(HashTable* t, const char* o, const char* i, int32_t* size) {
  return Get2D(t, o, i, size);
}
void* HashTable2DGetById(HashTable* t, uint32_t o, uint32_t i, int32_t* size) {
  return Get2D(t, o, i, size);
}
const char* HashTable2DGetString(HashTable* t, const char* o, const char* i) {
  return (const char*)Get2D(t, o, i, nullptr);
}
HashTable* HashTable2DGetInner(HashTable* t, const char* o) { return InnerOf(t, o); }
HashTable* HashTable2DGetInnerById(HashTable* t, uint32_t o) { return InnerOf(t, o); }
int HashTable2DRemove(HashTable* t, const char* o, const char* i) { return Remove2D(t, o, i); }
int HashTable2DRemoveById(HashTable* t, uint32_t o, uint32_t i) { return Remove2D(t, o, i); }
int HashTable2DRemoveOuter(HashTable* t, const char* o) { return RemoveOuter2D(t, o); }
int HashTable2DRemoveOuterById(HashTable* t, uint32_t o) { return RemoveOuter2D(t, o); }
int HashTable2DClear(HashTable* t) { return Clear2D(t); }
int HashTable2DCount(HashTable* t) { return Count2D(t); }

int HashTable2DGetInt(HashTable* t, const char* o, const char* i, int fallback) {
  HashTable* in = InnerOf(t, o);
  return in ? HashTableGetInt(in, i, fallback) : fallback;
}
float HashTable2DGetFloat(HashTable* t, const char* o, const char* i, float fallback) {
  HashTable* in = InnerOf(t, o);
  return in ? HashTableGetFloat(in, i, fallback) : fallback;
}
const char* HashTable2DGetStringOr(HashTable* t, const char* o, const char* i,
                                   const char* fallback) {
  HashTable* in = InnerOf(t, o);
  return HashTableGetStringOr(in, i, fallback);
}
int HashTable2DSetInt(HashTable* t, const char* o, const char* i, int value) {
  if (!t || !o || !i) return -1;
  // An existing inner table takes the number directly; otherwise HashTable2DSetString has Insert2D
  // create one.
  if (HashTable* in = InnerOf(t, o)) return HashTableSetInt(in, i, value);
  char text[HASHTABLE_NUMBER_TEXT_MAX];
  snprintf(text, sizeof text, "%d", value);
  return HashTable2DSetString(t, o, i, text);
}
int HashTable2DSetFloat(HashTable* t, const char* o, const char* i, float value) {
  if (!t || !o || !i) return -1;
  if (HashTable* in = InnerOf(t, o)) return HashTableSetFloat(in, i, value);
  char text[HASHTABLE_NUMBER_TEXT_MAX];
  snprintf(text, sizeof text, "%f", (double)value);
  return HashTable2DSetString(t, o, i, text);
}
int HashTable2DSaveFile(HashTable* t, const char* path, const char* s1, const char* s2) {
  return Save2D(t, path, s1, s2);
}
int HashTable2DLoadFile(HashTable* t, const char* path, const char* s1, const char* s2,
                        const char* comment, AllocFn alloc, FreeFn freefn) {
  return Load2D(t, path, s1, s2, comment, alloc, freefn, 0);
}
int HashTable2DParseText(HashTable* t, const char* text, const char* s1, const char* s2,
                         const char* comment, AllocFn alloc, FreeFn freefn) {
  return Parse2D(t, text, s1, s2, comment, alloc, freefn, 0);
}

// FlagHashTable2D.

typedef FlagHashTable F;

// The flags go on the inner entry, and also on the outer entry if this call creates it.
int FlagHashTable2DInsert(F* t, const char* o, const char* i, const void* v, int32_t s,
                          uint8_t flags) {
  return Insert2D(t, o, i, v, s, flags);
}
int FlagHashTable2DInsertById(F* t, uint32_t o, uint32_t i, const void* v, int32_t s,
                              uint8_t flags) {
  return Insert2D(t, o, i, v, s, flags);
}
int FlagHashTable2DSetString(F* t, const char* o, const char* i, const char* text, uint8_t flags) {
  if (!text) return -1;
  return Insert2D(t, o, i, text, (int32_t)strlen(text) + 1, flags);
}
FlagHashEntry* FlagHashTable2DFindEntry(F* t, const char* o, const char* i) {
  return Find2D(t, o, i);
}
FlagHashEntry* FlagHashTable2DFindEntryById(F* t, uint32_t o, uint32_t i) {
  return Find2D(t, o, i);
}
void* FlagHashTable2DGet(F* t, const char* o, const char* i, int32_t* size) {
  return Get2D(t, o, i, size);
}
void* FlagHashTable2DGetById(F* t, uint32_t o, uint32_t i, int32_t* size) {
  return Get2D(t, o, i, size);
}
const char* FlagHashTable2DGetString(F* t, const char* o, const char* i) {
  return (const char*)Get2D(t, o, i, nullptr);
}
F* FlagHashTable2DGetInner(F* t, const char* o) { return InnerOf(t, o); }
F* FlagHashTable2DGetInnerById(F* t, uint32_t o) { return InnerOf(t, o); }
int FlagHashTable2DRemove(F* t, const char* o, const char* i) { return Remove2D(t, o, i); }
int FlagHashTable2DRemoveById(F* t, uint32_t o, uint32_t i) { return Remove2D(t, o, i); }
int FlagHashTable2DRemoveOuter(F* t, const char* o) { return RemoveOuter2D(t, o); }
int FlagHashTable2DRemoveOuterById(F* t, uint32_t o) { return RemoveOuter2D(t, o); }
int FlagHashTable2DClear(F* t) { return Clear2D(t); }
int FlagHashTable2DCount(F* t) { return Count2D(t); }
int FlagHashTable2DSaveFile(F* t, const char* path, const char* s1, const char* s2) {
  return Save2D(t, path, s1, s2);
}
int FlagHashTable2DLoadFile(F* t, const char* path, const char* s1, const char* s2,
                            const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags) {
  return Load2D(t, path, s1, s2, comment, alloc, freefn, flags);
}
int FlagHashTable2DParseText(F* t, const char* text, const char* s1, const char* s2,
                             const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags) {
  return Parse2D(t, text, s1, s2, comment, alloc, freefn, flags);
}

// An outer entry is selected if it has a select bit, or if keep is non-zero and it has no keep
// bit. With select 1 and keep 0, an outer entry with flags 1 loses its whole inner table, while
// one with flags 2 stays and the masks are applied to its inner entries. An inner table emptied
// that way keeps its outer entry, unlike in Remove2D.
int FlagHashTable2DRemoveFlagged(F* t, unsigned selectMask, unsigned keepMask) {
  if (!t) return -1;
  // Entry flags are 8 bits wide, so higher mask bits are cut off: a keepMask of 0x100 becomes 0
  // and turns the keep test off.
  const unsigned select = selectMask & 0xFF, keep = keepMask & 0xFF;
  Walk(t, [&](FlagHashEntry* e) {
    if (!e->value) return;
    if ((e->flags & select) || (keep && !(e->flags & keep)))
      Clear((F*)e->value);
    else
      FlagHashTableRemoveFlagged((F*)e->value, select, keep);
  });
  // The outer entries selected above go now, with their (already emptied) header copies.
  return FlagHashTableRemoveFlagged(t, select, keep);
}
