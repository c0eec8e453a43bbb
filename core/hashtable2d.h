// Typed accessors over HashTable string values, and two-level tables (outer key -> inner key ->
// value) with their text format of one "outer,inner,value" line per value. The FlagHashTable
// twins carry a flag byte on the entries they create.
// Depends on: core/alloc, core/fileutil, core/flaghash, core/hashtable, core/strutil.
#pragma once
#include <stdint.h>

#include "core/flaghash.h"
#include "core/hashtable.h"

enum {
  HASHTABLE2D_INNER_KEY_MAX = 128,  // an inner key read from text keeps at most 127 characters
  HASHTABLE_NUMBER_TEXT_MAX = 64,
};

int HashTableGetInt(HashTable* table, const char* name, int fallback);
float HashTableGetFloat(HashTable* table, const char* name, float fallback);
const char* HashTableGetStringOr(HashTable* table, const char* name, const char* fallback);
int HashTableSetInt(HashTable* table, const char* name, int value);
int HashTableSetFloat(HashTable* table, const char* name, float value);

// The outer table is a HashTable whose entries own copies of the inner HashTable headers. An
// outer key whose inner table is emptied by HashTable2DRemove disappears.
int HashTable2DInsert(HashTable* table, const char* outer, const char* inner, const void* value,
                      int32_t size);
int HashTable2DInsertById(HashTable* table, uint32_t outer, uint32_t inner, const void* value,
                          int32_t size);
int HashTable2DSetString(HashTable* table, const char* outer, const char* inner, const char* text);
HashEntry* HashTable2DFindEntry(HashTable* table, const char* outer, const char* inner);
HashEntry* HashTable2DFindEntryById(HashTable* table, uint32_t outer, uint32_t inner);
void* HashTable2DGet(HashTable* table, const char* outer, const char* inner, int32_t* size);
void* HashTable2DGetById(HashTable* table, uint32_t outer, uint32_t inner, int32_t* size);
const char* HashTable2DGetString(HashTable* table, const char* outer, const char* inner);
HashTable* HashTable2DGetInner(HashTable* table, const char* outer);
HashTable* HashTable2DGetInnerById(HashTable* table, uint32_t outer);
int HashTable2DRemove(HashTable* table, const char* outer, const char* inner);
int HashTable2DRemoveById(HashTable* table, uint32_t outer, uint32_t inner);
int HashTable2DRemoveOuter(HashTable* table, const char* outer);
int HashTable2DRemoveOuterById(HashTable* table, uint32_t outer);
int HashTable2DClear(HashTable* table);
int HashTable2DCount(HashTable* table);
int HashTable2DGetInt(HashTable* table, const char* outer, const char* inner, int fallback);
float HashTable2DGetFloat(HashTable* table, const char* outer, const char* inner, float fallback);
const char* HashTable2DGetStringOr(HashTable* table, const char* outer, const char* inner,
                                   const char* fallback);
int HashTable2DSetInt(HashTable* table, const char* outer, const char* inner, int value);
int HashTable2DSetFloat(HashTable* table, const char* outer, const char* inner, float value);
// Separators default to ",".
int HashTable2DSaveFile(HashTable* table, const char* path, const char* separator1,
                        const char* separator2);
int HashTable2DLoadFile(HashTable* table, const char* path, const char* separator1,
                        const char* separator2, const char* comment, AllocFn alloc, FreeFn freefn);
int HashTable2DParseText(HashTable* table, const char* text, const char* separator1,
                         const char* separator2, const char* comment, AllocFn alloc, FreeFn freefn);

int FlagHashTable2DInsert(FlagHashTable* table, const char* outer, const char* inner,
                          const void* value, int32_t size, uint8_t flags);
int FlagHashTable2DInsertById(FlagHashTable* table, uint32_t outer, uint32_t inner,
                              const void* value, int32_t size, uint8_t flags);
int FlagHashTable2DSetString(FlagHashTable* table, const char* outer, const char* inner,
                             const char* text, uint8_t flags);
FlagHashEntry* FlagHashTable2DFindEntry(FlagHashTable* table, const char* outer, const char* inner);
FlagHashEntry* FlagHashTable2DFindEntryById(FlagHashTable* table, uint32_t outer, uint32_t inner);
void* FlagHashTable2DGet(FlagHashTable* table, const char* outer, const char* inner, int32_t* size);
void* FlagHashTable2DGetById(FlagHashTable* table, uint32_t outer, uint32_t inner, int32_t* size);
const char* FlagHashTable2DGetString(FlagHashTable* table, const char* outer, const char* inner);
FlagHashTable* FlagHashTable2DGetInner(FlagHashTable* table, const char* outer);
FlagHashTable* FlagHashTable2DGetInnerById(FlagHashTable* table, uint32_t outer);
int FlagHashTable2DRemove(FlagHashTable* table, const char* outer, const char* inner);
int FlagHashTable2DRemoveById(FlagHashTable* table, uint32_t outer, uint32_t inner);
int FlagHashTable2DRemoveOuter(FlagHashTable* table, const char* outer);
int FlagHashTable2DRemoveOuterById(FlagHashTable* table, uint32_t outer);
int FlagHashTable2DClear(FlagHashTable* table);
int FlagHashTable2DCount(FlagHashTable* table);
int FlagHashTable2DSaveFile(FlagHashTable* table, const char* path, const char* separator1,
                            const char* separator2);
int FlagHashTable2DLoadFile(FlagHashTable* table, const char* path, const char* separator1,
                            const char* separator2, const char* comment, AllocFn alloc,
                            FreeFn freefn, uint8_t flags);
int FlagHashTable2DParseText(FlagHashTable* table, const char* text, const char* separator1,
                             const char* separator2, const char* comment, AllocFn alloc,
                             FreeFn freefn, uint8_t flags);
// An outer entry selected by its own flags (the FlagHashTableRemoveFlagged rule) goes with its
// inner table; every other outer entry has the same masks applied to its inner table.
int FlagHashTable2DRemoveFlagged(FlagHashTable* table, unsigned selectMask, unsigned keepMask);
