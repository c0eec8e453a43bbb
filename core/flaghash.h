// FlagHashTable: the HashTable with one flag byte in every entry, so that entries carrying (or
// lacking) chosen bits can be walked or dropped together. Everything else is as HashTable.
// Depends on: core/alloc, core/fileutil, core/hashtable, core/strutil.
#pragma once
#include <stdint.h>
#include <wchar.h>

#include "core/hashtable.h"

struct FlagHashEntry {
  uint32_t key;
  char* name;
  void* value;
  int32_t size;
  uint8_t flags;  // set at every insert
  uint8_t held;   // always 0 here: a flag table's records are its own
  FlagHashEntry* next;
};

struct FlagHashTable {
  int32_t flags;
  FlagHashEntry** buckets;
  int32_t bucketCount;
  int32_t bucketsHeld;  // always 0 here
  Allocator allocator;
};

typedef int (*FlagHashTableCallback)(FlagHashEntry* entry, void* user);

int FlagHashTableCreate(FlagHashTable* table, int bucketCount, AllocFn alloc, FreeFn freefn);
int FlagHashTableSetAllocator(FlagHashTable* table, AllocFn alloc, FreeFn freefn);
int FlagHashTableSetFlags(FlagHashTable* table, int32_t flags);
int FlagHashTableInsert(FlagHashTable* table, const char* name, const void* value, int32_t size,
                        uint8_t flags);
int FlagHashTableInsertById(FlagHashTable* table, uint32_t key, const void* value, int32_t size,
                            uint8_t flags);
FlagHashEntry* FlagHashTableFindEntry(FlagHashTable* table, const char* name);
FlagHashEntry* FlagHashTableFindEntryById(FlagHashTable* table, uint32_t key);
void* FlagHashTableGet(FlagHashTable* table, const char* name, int32_t* size);
void* FlagHashTableGetById(FlagHashTable* table, uint32_t key, int32_t* size);
const char* FlagHashTableGetString(FlagHashTable* table, const char* name);
int FlagHashTableSetString(FlagHashTable* table, const char* name, const char* text, uint8_t flags);
int FlagHashTableRemove(FlagHashTable* table, const char* name);
int FlagHashTableRemoveById(FlagHashTable* table, uint32_t key);
int FlagHashTableCount(FlagHashTable* table);
int FlagHashTableGetIds(FlagHashTable* table, uint32_t** array, int n);
int FlagHashTableGetNames(FlagHashTable* table, const char*** array, int n);
int FlagHashTableListEntries(FlagHashTable* table, List* list, int copy);
int FlagHashTableListNames(FlagHashTable* table, List* list, int copy);
int FlagHashTableForEach(FlagHashTable* table, FlagHashTableCallback callback, void* user);
int FlagHashTableClear(FlagHashTable* table);
int FlagHashTablePrintStats(FlagHashTable* table, const char* path);
int FlagHashTableSaveFile(FlagHashTable* table, const char* path, const char* separator);
int FlagHashTableToText(FlagHashTable* table, char** buffer, int* length, const char* separator);
int FlagHashTableLoadFile(FlagHashTable* table, const char* path, const char* separator,
                          const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags);
int FlagHashTableParseText(FlagHashTable* table, const char* text, const char* separator,
                           const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags);
int FlagHashTableParseWideText(FlagHashTable* table, const wchar_t* text, const char* separator,
                               const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags);

// An entry is selected when its flags share a bit with selectMask, or when keepMask is non-zero
// and they share none with it (low 8 bits of each mask).
int FlagHashTableRemoveFlagged(FlagHashTable* table, unsigned selectMask, unsigned keepMask);
// Calls back the selected entries in walk order; stops after a negative callback result. The
// number of entries passed before the stop, selected or not.
int FlagHashTableForEachFlagged(FlagHashTable* table, FlagHashTableCallback callback, void* user,
                                unsigned selectMask, unsigned keepMask);
