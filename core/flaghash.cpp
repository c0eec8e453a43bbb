/*
 * Gives the shared hash table templates a concrete form for entries that carry a byte of flags,
 * and adds removal and iteration chosen by those flags. The plain operations pass their arguments
 * straight to the templates, with T and E naming the table and entry types, so their rules come
 * from there. Flags enter through the insert, set-string, load and parse calls. The two
 * flag-driven functions at the end test them against a select mask and a keep mask.
 */
#include "core/flaghash.h"

#include "core/hashtable_impl.h"

using namespace containers;

typedef FlagHashTable T;
typedef FlagHashEntry E;

int FlagHashTableCreate(T* table, int bucketCount, AllocFn alloc, FreeFn freefn) {
  return TableCreate<T, E>(table, bucketCount, alloc, freefn);
}
int FlagHashTableSetAllocator(T* table, AllocFn alloc, FreeFn freefn) {
  return TableSetAllocator(table, alloc, freefn);
}
// Replaces the table's own flags as a whole; bits to be kept must be passed again. The masks of
// the flag-driven functions test the entries' flags, not these.
int FlagHashTableSetFlags(T* table, int32_t flags) {
  if (!table) return -1;
  table->flags = flags;
  return 0;
}
int FlagHashTableInsert(T* table, const char* name, const void* value, int32_t size,
                        uint8_t flags) {
  return TableInsert<T, E>(table, name, value, size, flags);
}
int FlagHashTableInsertById(T* table, uint32_t key, const void* value, int32_t size,
                            uint8_t flags) {
  return TableInsertById<T, E>(table, key, value, size, flags);
}
E* FlagHashTableFindEntry(T* table, const char* name) { return TableFindEntry<T, E>(table, name); }
E* FlagHashTableFindEntryById(T* table, uint32_t key) {
  return TableFindEntryById<T, E>(table, key);
}
void* FlagHashTableGet(T* table, const char* name, int32_t* size) {
  return EntryValue(TableFindEntry<T, E>(table, name), size);
}
void* FlagHashTableGetById(T* table, uint32_t key, int32_t* size) {
  return EntryValue(TableFindEntryById<T, E>(table, key), size);
}
// Returns the stored bytes as they are, with no check of how they were put in, so the entry must
// hold zero-terminated text.
const char* FlagHashTableGetString(T* table, const char* name) {
  return (const char*)FlagHashTableGet(table, name, nullptr);
}
int FlagHashTableSetString(T* table, const char* name, const char* text, uint8_t flags) {
  return TableSetString<T, E>(table, name, text, flags);
}
int FlagHashTableRemove(T* table, const char* name) { return TableRemove<T, E>(table, name); }
int FlagHashTableRemoveById(T* table, uint32_t key) { return TableRemoveById<T, E>(table, key); }
int FlagHashTableCount(T* table) { return TableCount<T, E>(table); }
int FlagHashTableGetIds(T* table, uint32_t** array, int n) {
  return TableGetSlots<T, E>(table, array, n, [](E* e) { return e->key; });
}
// The lambda yields the entry's own name pointer, not a copy of the text.
int FlagHashTableGetNames(T* table, const char*** array, int n) {
  return TableGetSlots<T, E>(table, array, n, [](E* e) { return (const char*)e->name; });
}
int FlagHashTableListEntries(T* table, List* list, int copy) {
  return TableListEntries<T, E>(table, list, copy);
}
int FlagHashTableListNames(T* table, List* list, int copy) {
  return TableListNames<T, E>(table, list, copy);
}
int FlagHashTableForEach(T* table, FlagHashTableCallback callback, void* user) {
  return TableForEach<T, E>(table, callback, user);
}
int FlagHashTableClear(T* table) { return TableClear<T, E>(table); }
int FlagHashTablePrintStats(T* table, const char* path) {
  return TablePrintStats<T, E>(table, path);
}
int FlagHashTableSaveFile(T* table, const char* path, const char* separator) {
  return TableSaveFile<T, E>(table, path, separator);
}
int FlagHashTableToText(T* table, char** buffer, int* length, const char* separator) {
  return TableToText<T, E>(table, buffer, length, separator);
}
// There is one flags argument for the whole file, not one per entry.
int FlagHashTableLoadFile(T* table, const char* path, const char* separator, const char* comment,
                          AllocFn alloc, FreeFn freefn, uint8_t flags) {
  return TableLoadFile<T, E>(table, path, separator, comment, alloc, freefn, flags);
}
int FlagHashTableParseText(T* table, const char* text, const char* separator, const char* comment,
                           AllocFn alloc, FreeFn freefn, uint8_t flags) {
  return TableParseText<T, E>(table, text, separator, comment, alloc, freefn, flags);
}
int FlagHashTableParseWideText(T* table, const wchar_t* text, const char* separator,
                               const char* comment, AllocFn alloc, FreeFn freefn, uint8_t flags) {
  return TableParseWideText<T, E>(table, text, separator, comment, alloc, freefn, flags);
}

// True when the entry has a select bit, or has none of the keep bits. The test for a nonzero keep
// matters: without it a keep mask of 0 would select every entry. With both masks 0 nothing is
// selected.
static bool Selected(const E* entry, unsigned select, unsigned keep) {
  return (entry->flags & select) || (keep && !(entry->flags & keep));
}

// Unlinks and frees every entry for which drop(entry) holds.
template <class D>
static void RemoveWhere(T* table, D drop) {
  for (int b = 0; b < table->bucketCount; b++) {
    // link is the address of the pointer that leads to the current entry, so the bucket's head and
    // a later entry are unlinked by the same assignment.
    E** link = &table->buckets[b];
    while (*link) {
      E* entry = *link;
      if (drop(entry)) {
        *link = entry->next;
        // The entry is freed only after its next pointer has been read. link stays where it is, as
        // it now leads to the following entry, which still has to be tested.
        FreeEntry(table, entry);
      } else {
        link = &entry->next;
      }
    }
  }
}

int FlagHashTableRemoveFlagged(T* table, unsigned selectMask, unsigned keepMask) {
  if (!table) return -1;
  // RemoveWhere reads the bucket array without a check, so a table that was not created ends here
  // as a success with nothing to remove.
  if (!IsCreated(table)) return 0;
  // Entry flags are passed in as 8 bits, so higher mask bits are cut off. A keep mask of 0x100
  // becomes 0 and turns that pass off; uncut, it would match no entry's flags and remove them all.
  const unsigned select = selectMask & 0xFF, keep = keepMask & 0xFF;
  // Together the two passes drop what Selected would pick. With select 0x01 and keep 0x02, flags
  // 0x03 go in the first pass, 0x04 in the second, and 0x02 stay.
  if (select) RemoveWhere(table, [&](E* e) { return (e->flags & select) != 0; });
  if (keep) RemoveWhere(table, [&](E* e) { return (e->flags & keep) == 0; });
  return 0;
}

int FlagHashTableForEachFlagged(T* table, FlagHashTableCallback callback, void* user,
                                unsigned selectMask, unsigned keepMask) {
  if (!table || !callback) return -1;
  const unsigned select = selectMask & 0xFF, keep = keepMask & 0xFF;
  int passed = 0;
  TableWalk<T, E>(table, [&](E* e) {
    // A negative callback result makes the lambda return false before the entry is counted.
    // Entries that are not selected skip the callback but still add to the result.
    if (Selected(e, select, keep) && callback(e, user) < 0) return false;
    return ++passed, true;
  });
  return passed;
}
