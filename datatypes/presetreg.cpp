// Named presets of one typed-record type (see presetreg.h).
#include "datatypes/presetreg.h"

#include <stdio.h>
#include <string.h>

#include "core/filelookup.h"
#include "core/gamelog.h"
#include "datatypes/recordfile.h"

namespace {

char* NameField(const PresetRegistry* reg, void* record) { return (char*)record + reg->nameOffset; }

// The record's own name, cut to its field even when the field holds no terminator.
void OwnName(const PresetRegistry* reg, const void* record, char* out, int size) {
  const char* field = (const char*)record + reg->nameOffset;
  size_t n = strnlen(field, reg->nameSize);
  if (n >= (size_t)size) n = (size_t)size - 1;
  memcpy(out, field, n);
  out[n] = '\0';
}

// Fills the name field to its full width: at most nameSize - 1 characters, then zeros, so the
// field stays terminated and keeps no bytes of an earlier name. With nameSize 8, "abcdefghij" is
// stored as "abcdefg" and one zero.
void WriteName(const PresetRegistry* reg, void* record, const char* name) {
  if (!reg->nameSize) return;
  char* field = NameField(reg, record);
  size_t n = strnlen(name, reg->nameSize - 1);
  memcpy(field, name, n);
  memset(field + n, 0, reg->nameSize - n);
}

bool Usable(const PresetRegistry* reg) { return reg && reg->table.buckets && reg->recordSize; }

struct WalkState {
  PresetRegistry* reg;
  int flags;
  PresetFixFn fix;
  void* user;
};

// Folds the loader's results for the file walk: only a stored preset (1) answers 0, while a
// skipped file (0) and an error code both become -1.
int WalkOne(const char* path, void* user) {
  WalkState* s = (WalkState*)user;
  return PresetRegLoadFile(s->reg, path, s->flags, s->fix, s->user) > 0 ? 0 : -1;
}

}  // namespace

// Takes the text after the last separator up to the first '.', so "fx/fire.big.txt" gives "fire"
// and returns 4. A negative maxChars sets no limit, and size always does. A file named ".txt"
// yields 0 and an empty name.
int PresetNameFromPath(const char* path, char* out, int size, int maxChars) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (!path) return 0;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  // Searching only what follows the last '/' lets paths with mixed separators work: "a/b\c.txt"
  // gives "c".
  const char* back = strrchr(base, '\\');
  if (back) base = back + 1;
  int n = 0;
  while (base[n] && base[n] != '.') n++;
  if (maxChars >= 0 && n > maxChars) n = maxChars;
  if (n > size - 1) n = size - 1;
  memcpy(out, base, (size_t)n);
  out[n] = '\0';
  return n;
}

int PresetRegCreate(PresetRegistry* reg, const char* category, const char* typeName,
                    uint32_t recordSize, uint32_t nameOffset, uint32_t nameSize, int bucketCount,
                    AllocFn alloc, FreeFn free) {
  if (!reg || !typeName || !recordSize || nameOffset + nameSize > recordSize) return -1;
  // Zeroing also resets builtin, failedFormat and nameMax, so set those after creation. The
  // category and type name are kept as pointers and must outlive the registry.
  memset(reg, 0, sizeof *reg);
  reg->category = category;
  reg->typeName = typeName;
  reg->recordSize = recordSize;
  reg->nameOffset = nameOffset;
  reg->nameSize = nameSize;
  return HashTableCreate(&reg->table, bucketCount, alloc ? alloc : MemAllocPresets,
                         free ? free : MemFree);
}

void PresetRegDestroy(PresetRegistry* reg) {
  if (!reg) return;
  HashTableClear(&reg->table);
  reg->builtin = nullptr;
}

int PresetRegClear(PresetRegistry* reg) {
  if (!Usable(reg)) return -1;
  // Bucket count and allocator are copied out first, so that rebuilding does not depend on what
  // HashTableClear leaves in the table. The built-in record is not inserted again, but
  // reg->builtin stays set and PresetRegGetDefault falls back to it.
  const int buckets = reg->table.bucketCount;
  const Allocator a = reg->table.allocator;
  HashTableClear(&reg->table);
  return HashTableCreate(&reg->table, buckets, a.alloc, a.free);
}

int PresetRegCount(PresetRegistry* reg) { return reg ? HashTableCount(&reg->table) : 0; }

int PresetRegSetBuiltin(PresetRegistry* reg, const void* builtin) {
  if (!Usable(reg) || !builtin) return -1;
  // The pointer itself is kept, so the built-in record must outlive its use here. It is set before
  // the insert and so serves as the fallback even if that fails.
  reg->builtin = builtin;
  return HashTableInsert(&reg->table, "default", builtin, (int32_t)reg->recordSize);
}

void* PresetRegFind(PresetRegistry* reg, const char* name) {
  if (!Usable(reg) || !name) return nullptr;
  return HashTableGet(&reg->table, name, nullptr);
}

const void* PresetRegGetDefault(PresetRegistry* reg) {
  const void* found = PresetRegFind(reg, "default");
  if (found) return found;
  return reg ? reg->builtin : nullptr;
}

// Writes the name into the caller's record before inserting it. The key is the uncut name, so it
// differs from the field when the name is too long for it.
int PresetRegAdd(PresetRegistry* reg, const char* name, void* record) {
  if (!Usable(reg) || !name || !record) return -1;
  WriteName(reg, record, name);
  return HashTableInsert(&reg->table, name, record, (int32_t)reg->recordSize);
}

int PresetRegPut(PresetRegistry* reg, const void* record) {
  if (!Usable(reg) || !record || !reg->nameSize) return -1;
  char name[256];
  OwnName(reg, record, name, sizeof name);
  return HashTableInsert(&reg->table, name, record, (int32_t)reg->recordSize);
}

int PresetRegRemove(PresetRegistry* reg, const char* name) {
  if (!Usable(reg) || !name) return -1;
  return HashTableRemove(&reg->table, name);
}

int PresetRegLoadRecord(const PresetRegistry* reg, const char* path, void* record) {
  if (!reg || !path || !record) return -1;
  return FileAccess_LoadRecord(reg->category, path, reg->typeName, record, reg->recordSize);
}

// Returns 1 when stored, 0 when skipped, -3 when out of memory, or the insert's negative code.
// Unless the record names itself, the name comes from the path before anything is allocated.
int PresetRegLoadFile(PresetRegistry* reg, const char* path, int flags, PresetFixFn fix,
                      void* user) {
  if (!Usable(reg) || !path) return 0;
  char name[PRESET_NAME_MAX + 1];
  if (!(flags & PRESETREG_NAME_OWN) &&
      PresetNameFromPath(path, name, sizeof name,
                         reg->nameMax > 0 ? reg->nameMax : PRESET_NAME_MAX) == 0)
    return 0;
  void* record = AllocatorAlloc(&reg->table.allocator, reg->recordSize);
  if (!record) return -3;
  memset(record, 0, reg->recordSize);
  // C++ rejects a goto past an initialised local, so declare new ones above the first jump to
  // done.
  int result = 0;
  const int rc = PresetRegLoadRecord(reg, path, record);
  if (rc < 0) {
    if (reg->failedFormat && !(flags & PRESETREG_QUIET_FAILED)) GameLog(reg->failedFormat, path);
    // With PRESETREG_KEEP_FAILED a record that failed to load is still named, fixed and stored,
    // starting from the zeros set above.
    if (!(flags & PRESETREG_KEEP_FAILED)) goto done;
  }
  if (flags & PRESETREG_NAME_OWN) {
    OwnName(reg, record, name, sizeof name);
  } else {
    WriteName(reg, record, name);
  }
  // The fix sees the record already named and can drop it with a negative result. The key is
  // already chosen, so changing the name field here does not change it.
  if (fix && fix(reg, record, path, user) < 0) goto done;
  result = HashTableInsert(&reg->table, name, record, (int32_t)reg->recordSize);
  if (result >= 0) result = 1;
done:
  AllocatorFree(&reg->table.allocator, record);
  return result;
}

int PresetRegLoadAll(PresetRegistry* reg, int flags, PresetFixFn fix, void* user) {
  if (!Usable(reg) || !reg->category) return -1;
  // Lives on this stack frame, so it is valid only while the walk runs.
  WalkState s = {reg, flags, fix, user};
  return FileAccess_WalkFiles(reg->category, nullptr, FILEACCESS_RESULT_PATH, WalkOne, &s);
}

int PresetSavePath(const char* category, const char* name, char* out, int size) {
  if (!out || size <= 0) return -1;
  out[0] = '\0';
  if (!category || !name) return -1;
  char file[PRESET_NAME_MAX + 8];
  const int n = snprintf(file, sizeof file, "%s.txt", name);
  // snprintf returns the length it wanted, so an overlong name is refused rather than saved under
  // a cut one.
  if (n < 0 || n >= (int)sizeof file) return -1;
  if (FileAccess_GetPath(category, nullptr, file, out, size) != 0 || !out[0]) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}

int PresetSaveRecord(const char* category, const char* typeName, const char* name,
                     const void* record) {
  if (!category || !typeName || !name || !record) return -1;
  char path[FILEACCESS_PATH_MAX];
  if (PresetSavePath(category, name, path, sizeof path) != 0) return -3;
  return FileAccess_SaveRecord(category, path, typeName, record, 0);
}

int PresetRegSave(PresetRegistry* reg, const char* name) {
  if (!reg || !name) return -1;
  const void* record = PresetRegFind(reg, name);
  if (!record) return -2;
  return PresetSaveRecord(reg->category, reg->typeName, name, record);
}

void PresetBlendStart(Ramp* ramps, const float* from, const float* to, int count, float ms) {
  if (!ramps || !from || !to) return;
  // A negative or NaN time fails the comparison and becomes 0.
  for (int i = 0; i < count; i++) RampInit(&ramps[i], from[i], to[i], ms > 0.0f ? ms : 0.0f);
}

void PresetBlendStep(Ramp* ramps, float* out, int count, float ms) {
  if (!ramps || !out) return;
  for (int i = 0; i < count; i++) {
    // Advances before reading, so the first step's output already includes its ms. Use the count
    // given to PresetBlendStart, since ramps beyond it were not set up.
    RampAdvance(&ramps[i], ms, 1);
    out[i] = RampValue(&ramps[i]);
  }
}
