// Named presets of one typed-record type kept by name: the records of one data category's files
// (one record a file, named after the file or after the record's own name field), a built-in
// "default", adding, saving as "<name>.txt", and timed blends of float values over ramps.
// Depends on: core/alloc, core/filelookup, core/gamelog, core/hashtable, core/ramp,
// datatypes/recordfile.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/alloc.h"
#include "core/hashtable.h"
#include "core/ramp.h"

enum {
  PRESET_NAME_MAX = 63,  // a name taken from a file name keeps at most this many characters

  // How PresetRegLoadAll names and enters a loaded record.
  PRESETREG_NAME_OWN = 0x1,      // keyed by the record's own name field, not the file's name
  PRESETREG_KEEP_FAILED = 0x2,   // a file that fails to load is entered anyway
  PRESETREG_QUIET_FAILED = 0x4,  // a failed load is not logged
};

struct PresetRegistry;

// Called for each loaded record before it is entered: a negative result skips the record.
typedef int (*PresetFixFn)(PresetRegistry* reg, void* record, const char* path, void* user);

struct PresetRegistry {
  HashTable table;
  const char* category;      // the data category of the files and saves
  const char* typeName;      // the typed-record type
  uint32_t recordSize;       // bytes of one record
  uint32_t nameOffset;       // where the record's name field begins
  uint32_t nameSize;         // the name field's width in bytes (the terminator included)
  const void* builtin;       // the built-in "default" (borrowed; null for none)
  const char* failedFormat;  // the log line of a failed load ("%s" the path), or null
  int nameMax;               // characters a file's name keeps (0: PRESET_NAME_MAX)
};

// The name of a preset file: the file name without its folders, up to its first "." and at most
// maxChars characters, into out (size bytes). Its length; 0 for an empty name (out "").
int PresetNameFromPath(const char* path, char* out, int size, int maxChars);

// Sets up the registry and creates its table (bucketCount buckets; alloc/free default to the
// preset pool entry point and MemFree). 0, -1 a bad argument (nothing created), else the table's
// creation code.
int PresetRegCreate(PresetRegistry* reg, const char* category, const char* typeName,
                    uint32_t recordSize, uint32_t nameOffset, uint32_t nameSize, int bucketCount,
                    AllocFn alloc, FreeFn free);
// Frees every entry and the buckets; the registry can be created again.
void PresetRegDestroy(PresetRegistry* reg);
// Removes every entry; the table stays.
int PresetRegClear(PresetRegistry* reg);
int PresetRegCount(PresetRegistry* reg);

// The built-in "default": kept borrowed, and a copy entered under "default" (so a file of that
// name replaces the entry, never the built-in record). The insert's result.
int PresetRegSetBuiltin(PresetRegistry* reg, const void* builtin);
// The preset of that name, or null.
void* PresetRegFind(PresetRegistry* reg, const char* name);
// The table's "default", else the built-in record (null without either).
const void* PresetRegGetDefault(PresetRegistry* reg);

// Copies the name into the record's name field (cut to the field), then a copy of the record
// is entered under that name (replacing a preset of the same name). The insert's result, or -1
// without a name or record.
int PresetRegAdd(PresetRegistry* reg, const char* name, void* record);
// Enters a copy of the record under its own name field. As HashTableInsert, -1 without one.
int PresetRegPut(PresetRegistry* reg, const void* record);
int PresetRegRemove(PresetRegistry* reg, const char* name);

// Loads one file into the caller's zeroed record (recordSize bytes). The load's result.
int PresetRegLoadRecord(const PresetRegistry* reg, const char* path, void* record);
// One file as PresetRegLoadAll takes it: loaded, named, fixed and entered. 1 entered, 0 skipped
// (empty name, a failed load or a fix's refusal), or a negative insert code.
int PresetRegLoadFile(PresetRegistry* reg, const char* path, int flags, PresetFixFn fix,
                      void* user);
// Walks the category's files (FileAccess_WalkFiles order) through PresetRegLoadFile. The number
// of records entered, or a negative walk code.
int PresetRegLoadAll(PresetRegistry* reg, int flags, PresetFixFn fix, void* user);

// The path a preset named `name` is saved to: "<name>.txt" where such a file exists in the
// category, else in the category's first folder. 0, or -1 (out empty) when none can be made.
int PresetSavePath(const char* category, const char* name, char* out, int size);
// Writes a record as the text file of its name. -1 a null argument, -3 no path, else the save's.
int PresetSaveRecord(const char* category, const char* typeName, const char* name,
                     const void* record);
// Saves a preset of the registry: -1 without a name, -2 a name that is no preset, -3 no path,
// else the save's result.
int PresetRegSave(PresetRegistry* reg, const char* name);

// Timed blends: one ramp a value. Start: every ramp runs from from[i] to to[i] over ms (0 or
// less: the target at the next step). Step: each ramp advances by ms and its value goes to
// out[i]. Nothing without arrays or with a count of 0 or less.
void PresetBlendStart(Ramp* ramps, const float* from, const float* to, int count, float ms);
void PresetBlendStep(Ramp* ramps, float* out, int count, float ms);
