// HashTable: chained hash table whose entries are found by a name or by a 32-bit integer key and
// whose values are borrowed pointers or owned copies; the string hash; key/value text files.
// Depends on: core/alloc, core/fileutil, core/list, core/strutil.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "core/alloc.h"
#include "core/list.h"

enum {
  HASHTABLE_DEFAULT_BUCKETS = 256,
  HASHTABLE_REPEAT_NAMES = 0x1,  // flags bit 0: an insert by name always adds a new entry
  HASHTABLE_LINE_MAX = 1024,     // a key/value line keeps at most 1023 characters
  HASHTABLE_KEY_MAX = 256,       // keys keep at most 255 characters
  HASHTABLE_VALUE_MAX = 512,     // values keep at most 511 characters
};

struct HashEntry {
  uint32_t key;  // the integer key, or StrHash of the name
  char* name;    // the entry's own copy, stored behind the record; null for an id entry
  void* value;
  int32_t size;     // 0 when the value is borrowed, else the bytes of the owned copy
  uint8_t held;     // 1: the record and its name belong to the caller (HashTableInsertHeld)
  HashEntry* next;  // next entry of the same bucket
};

struct HashTable {
  int32_t flags;
  HashEntry** buckets;  // null until created
  int32_t bucketCount;
  int32_t bucketsHeld;  // 1: the bucket array belongs to the caller (HashTableCreateIn)
  Allocator allocator;
};

typedef int (*HashTableCallback)(HashEntry* entry, void* user);

uint32_t HashBytes(const void* data, size_t n);
uint32_t StrHash(const char* text);
uint32_t StrHashN(const void* data, size_t n);
uint32_t HashOneAtATime(const void* data, size_t n);
// The bucket of a key in a table of bucketCount buckets (bucketCount > 0).
uint32_t HashBucketIndex(uint32_t key, uint32_t bucketCount);

int HashTableCreate(HashTable* table, int bucketCount, AllocFn alloc, FreeFn freefn);
// A table over the caller's array of bucketCount (> 0) buckets, which it clears; clearing the
// table leaves the array to the caller. Small tables made and dropped often (a display object's
// parameters) then cost no allocation of their own.
int HashTableCreateIn(HashTable* table, HashEntry** buckets, int bucketCount, AllocFn alloc,
                      FreeFn freefn);
int HashTableSetAllocator(HashTable* table, AllocFn alloc, FreeFn freefn);
int HashTableSetFlags(HashTable* table, int32_t flags);
// 0, -1 (no table or name, or the table was never created), -2 no memory for the entry,
// -3 no memory for the value (the table is left as it was).
int HashTableInsert(HashTable* table, const char* name, const void* value, int32_t size);
int HashTableInsertById(HashTable* table, uint32_t key, const void* value, int32_t size);
// Inserts a borrowed value by name in the caller's entry record; the record and the name must
// outlive their place in the table (a removal or a clear unlinks the record and frees neither).
// A name the table holds already takes the value in its own entry and the record stays unused.
// Returns as HashTableInsert.
int HashTableInsertHeld(HashTable* table, HashEntry* entry, const char* name, const void* value);
HashEntry* HashTableFindEntry(HashTable* table, const char* name);
HashEntry* HashTableFindEntryById(HashTable* table, uint32_t key);
void* HashTableGet(HashTable* table, const char* name, int32_t* size);
void* HashTableGetById(HashTable* table, uint32_t key, int32_t* size);
const char* HashTableGetString(HashTable* table, const char* name);
int HashTableSetString(HashTable* table, const char* name, const char* text);
int HashTableRemove(HashTable* table, const char* name);
int HashTableRemoveById(HashTable* table, uint32_t key);
int HashTableCount(HashTable* table);
// *array null: an array of n slots (all entries for n = 0) is allocated through the table's
// allocation function and belongs to the caller. Number stored.
int HashTableGetIds(HashTable* table, uint32_t** array, int n);
int HashTableGetNames(HashTable* table, const char*** array, int n);
int HashTableListEntries(HashTable* table, List* list, int copy);
int HashTableListNames(HashTable* table, List* list, int copy);
int HashTableForEach(HashTable* table, HashTableCallback callback, void* user);
int HashTableClear(HashTable* table);
int HashTablePrintStats(HashTable* table, const char* path);

// Key/value text: one "name<separator>value" line per entry, CR LF line ends.
int HashTableSaveFile(HashTable* table, const char* path, const char* separator);
int HashTableToText(HashTable* table, char** buffer, int* length, const char* separator);
int HashTableLoadFile(HashTable* table, const char* path, const char* separator,
                      const char* comment, AllocFn alloc, FreeFn freefn);
int HashTableParseText(HashTable* table, const char* text, const char* separator,
                       const char* comment, AllocFn alloc, FreeFn freefn);
// A buffer of wide characters that begins with its byte-order mark; values are stored as owned
// wide strings.
int HashTableParseWideText(HashTable* table, const wchar_t* text, const char* separator,
                           const char* comment, AllocFn alloc, FreeFn freefn);
