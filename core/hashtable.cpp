/*
 * Computes the string and byte hashes and binds the table templates of core/hashtable_impl.h to
 * the plain HashTable and HashEntry types. Apart from HashTableSetFlags, the table functions
 * forward their arguments, so their behaviour is found and changed in the templates. A table must
 * be created before anything can be inserted; the hash functions keep no state.
 */
#include "core/hashtable.h"

#include "core/hashtable_impl.h"

using namespace containers;

typedef HashTable T;
typedef HashEntry E;

// Built byte by byte, lowest first, so the value is the same on any host and p needs no alignment:
// 01 02 03 04 gives 0x04030201.
static inline uint32_t Word(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static inline uint32_t Half(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }

// Two FNV-1a lanes over 16-byte strides, then the tail, folded into one 32-bit value.
uint32_t HashBytes(const void* data, size_t n) {
  const uint8_t* p = (const uint8_t*)data;
  uint32_t h1 = kHashOffset, h2 = kHashOffset;
  // After this loop n is below 16, so its low bits alone say which tail pieces follow: for n = 23
  // one stride runs and leaves 7, read as 4 + 2 + 1 bytes.
  for (; n >= 16; n -= 16, p += 16) {
    h1 = (h1 ^ (HashRotl(Word(p), 5) ^ Word(p + 4))) * kHashPrime;
    h2 = (h2 ^ (HashRotl(Word(p + 8), 5) ^ Word(p + 12))) * kHashPrime;
  }
  if (n & 8) {
    h1 = (h1 ^ Word(p)) * kHashPrime;
    h2 = (h2 ^ Word(p + 4)) * kHashPrime;
    p += 8;
  }
  if (n & 4) {
    h1 = (h1 ^ Half(p)) * kHashPrime;
    h2 = (h2 ^ Half(p + 2)) * kHashPrime;
    p += 4;
  }
  if (n & 2) {
    h1 = (h1 ^ Half(p)) * kHashPrime;
    p += 2;
  }
  // The last odd byte is sign-extended: 0x80 enters as 0xFFFFFF80. Treating it as unsigned would
  // change the hash of odd-length data that ends in a byte above 0x7F.
  if (n & 1) h1 = (h1 ^ (uint32_t)(int32_t)(int8_t)*p) * kHashPrime;
  // Joins the second lane; without this step bytes 8 to 15 of each stride would not count in the
  // result.
  h1 = (h1 ^ HashRotl(h2, 5)) * kHashPrime;
  return h1 ^ (h1 >> 16);
}

uint32_t StrHash(const char* text) { return text ? HashBytes(text, strlen(text)) : 0; }
uint32_t StrHashN(const void* data, size_t n) { return data ? HashBytes(data, n) : 0; }

// Bytes enter unsigned here, unlike the last odd byte of HashBytes. Null data or n = 0 gives 0,
// since the closing steps leave a zero h at zero.
uint32_t HashOneAtATime(const void* data, size_t n) {
  const uint8_t* p = (const uint8_t*)data;
  uint32_t h = 0;
  for (size_t i = 0; p && i < n; i++) {
    h += p[i];
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

uint32_t HashBucketIndex(uint32_t key, uint32_t bucketCount) {
  return BucketIndex(key, bucketCount);
}

int HashTableCreate(T* table, int bucketCount, AllocFn alloc, FreeFn freefn) {
  return TableCreate<T, E>(table, bucketCount, alloc, freefn);
}
int HashTableCreateIn(T* table, E** buckets, int bucketCount, AllocFn alloc, FreeFn freefn) {
  return TableCreateIn<T, E>(table, buckets, bucketCount, alloc, freefn);
}
int HashTableSetAllocator(T* table, AllocFn alloc, FreeFn freefn) {
  return TableSetAllocator(table, alloc, freefn);
}
// Replaces the whole flag word, so a caller that wants to add a bit must pass the old bits along.
int HashTableSetFlags(T* table, int32_t flags) {
  if (!table) return -1;
  table->flags = flags;
  return 0;
}
int HashTableInsert(T* table, const char* name, const void* value, int32_t size) {
  return TableInsert<T, E>(table, name, value, size, 0);
}
int HashTableInsertHeld(T* table, E* entry, const char* name, const void* value) {
  return TableInsertHeld<T, E>(table, entry, name, value);
}
int HashTableInsertById(T* table, uint32_t key, const void* value, int32_t size) {
  return TableInsertById<T, E>(table, key, value, size, 0);
}
E* HashTableFindEntry(T* table, const char* name) { return TableFindEntry<T, E>(table, name); }
E* HashTableFindEntryById(T* table, uint32_t key) { return TableFindEntryById<T, E>(table, key); }
void* HashTableGet(T* table, const char* name, int32_t* size) {
  return EntryValue(TableFindEntry<T, E>(table, name), size);
}
void* HashTableGetById(T* table, uint32_t key, int32_t* size) {
  return EntryValue(TableFindEntryById<T, E>(table, key), size);
}
// Nothing checks that the value is text: the caller must know it was stored as a null-terminated
// string.
const char* HashTableGetString(T* table, const char* name) {
  return (const char*)HashTableGet(table, name, nullptr);
}
int HashTableSetString(T* table, const char* name, const char* text) {
  return TableSetString<T, E>(table, name, text, 0);
}
int HashTableRemove(T* table, const char* name) { return TableRemove<T, E>(table, name); }
int HashTableRemoveById(T* table, uint32_t key) { return TableRemoveById<T, E>(table, key); }
int HashTableCount(T* table) { return TableCount<T, E>(table); }
int HashTableGetIds(T* table, uint32_t** array, int n) {
  return TableGetSlots<T, E>(table, array, n, [](E* e) { return e->key; });
}
// The slots take the entries' own name pointers, not copies, so they are good only while the
// entries live. An id entry has a null name.
int HashTableGetNames(T* table, const char*** array, int n) {
  return TableGetSlots<T, E>(table, array, n, [](E* e) { return (const char*)e->name; });
}
int HashTableListEntries(T* table, List* list, int copy) {
  return TableListEntries<T, E>(table, list, copy);
}
int HashTableListNames(T* table, List* list, int copy) {
  return TableListNames<T, E>(table, list, copy);
}
int HashTableForEach(T* table, HashTableCallback callback, void* user) {
  return TableForEach<T, E>(table, callback, user);
}
int HashTableClear(T* table) { return TableClear<T, E>(table); }
int HashTablePrintStats(T* table, const char* path) { return TablePrintStats<T, E>(table, path); }
int HashTableSaveFile(T* table, const char* path, const char* separator) {
  return TableSaveFile<T, E>(table, path, separator);
}
int HashTableToText(T* table, char** buffer, int* length, const char* separator) {
  return TableToText<T, E>(table, buffer, length, separator);
}
int HashTableLoadFile(T* table, const char* path, const char* separator, const char* comment,
                      AllocFn alloc, FreeFn freefn) {
  return TableLoadFile<T, E>(table, path, separator, comment, alloc, freefn, 0);
}
int HashTableParseText(T* table, const char* text, const char* separator, const char* comment,
                       AllocFn alloc, FreeFn freefn) {
  return TableParseText<T, E>(table, text, separator, comment, alloc, freefn, 0);
}
int HashTableParseWideText(T* table, const wchar_t* text, const char* separator,
                           const char* comment, AllocFn alloc, FreeFn freefn) {
  return TableParseWideText<T, E>(table, text, separator, comment, alloc, freefn, 0);
}
