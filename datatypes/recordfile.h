// Typed-record and key/value files by data category. The path is already resolved; the category
// chooses the storage mode (plain or digest-prefixed) and whether loads run the file test. A
// path containing ".xml" anywhere holds an XML record, any other path a text record; either
// may be 8-bit text or UTF-16 with its byte-order mark. Records are typed by the start-up
// registry gRTDTParser. Background saves go through the one writer of operator data
// (core/savequeue.h).
// Depends on: core/alloc, core/savequeue, core/fileaccess, core/filelookup, core/fileutil,
// core/gamelog, core/hashtable, core/strcopy, core/strutil, core/thread, datatypes/rtdtcore,
// datatypes/rtdttext, datatypes/rtdtxml.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/fileaccess.h"

struct HashTable;

enum {
  FILEACCESS_RECORD_TOO_SMALL = -6,  // the caller's record is smaller than the type's
};

// Reads a loaded file's bytes (8-bit or UTF-16 with its mark; XML when xml is set, else text
// lines) into a record of recordSize bytes. The reader's result; -1 a null argument;
// FILEACCESS_RECORD_TOO_SMALL when the type is unknown or larger than recordSize (nothing is
// written then); -4 malformed UTF-16.
int FileAccess_ReadRecord(const char* typeName, void* record, uint32_t recordSize, const void* data,
                          int length, int xml);
// Loads the file and reads it as above. The reader's result, or a negative load code (-2 for a
// storage mode that cannot be read).
int FileAccess_LoadRecord(const char* category, const char* path, const char* typeName,
                          void* record, uint32_t recordSize);
// The same over the record as it is: the members the file gives no value keep the caller's
// values (defaults set before the load).
int FileAccess_LoadRecordOver(const char* category, const char* path, const char* typeName,
                              void* record, uint32_t recordSize);
// The bytes a record save writes: the text or XML form (by xml), 8-bit or UTF-16 with its
// byte-order mark, the text's terminator included. *out comes from MemAllocFileSave. 0; -1 null
// argument; -2 wide writer failed; -3 no memory; -4 conversion failed; -5 narrow writer failed.
int FileAccess_RenderRecord(const char* typeName, const void* record, int utf16, int xml,
                            void** out, int* length);
// Renders (as above, by the path's form) and writes the file, crash-safe, on the caller's
// thread. 0; the render's code; -2 a storage mode that cannot be written; or the write's code.
int FileAccess_SaveRecord(const char* category, const char* path, const char* typeName,
                          const void* record, int utf16);

struct FileSaveJob;
typedef void (*FileSaveCallback)(FileSaveJob* job);

enum {
  FILESAVE_JOB_DONE = 1,
};

// What a background save's callback is shown once the save is written.
struct FileSaveJob {
  int32_t state;
  const char* path;  // the first copy
  const char* typeName;
  const void* record;  // the save's own copy of the record
  int32_t result;      // 0, or the code of the last copy that failed
  int32_t utf16;
};

// Background saves: the record (recordSize bytes at least the type's) is copied on the caller's
// thread and queued; the writer renders and writes it. 0 queued; -1 a null argument, an unknown
// type, a record smaller than its type or a name too long. A failed save is logged. The callback
// (if any) runs on the writer thread; a save replaced by a newer one of the same files is not
// written and not called back.
int FileAccess_SaveRecordAsync(const char* category, const char* path, const char* typeName,
                               const void* record, uint32_t recordSize, int utf16,
                               FileSaveCallback callback);
// The same record to up to three copies, written one after another (the stores' three-copy
// layout); the folders of the paths are created when missing.
int FileAccess_SaveRecordCopies(const char* category, const char* const* paths, int count,
                                const char* typeName, const void* record, uint32_t recordSize,
                                int utf16, FileSaveCallback callback);
// Waits until no background save is queued or running: 0, or -1 after timeoutMs (0 or less: no
// limit).
int FileAccess_WaitForSaves(int timeoutMs);

// "key = value" tables. Load: -1 null category, path or table; -2 unsupported storage mode; a
// negative load code; else the number of entries read.
int FileAccess_LoadHashTable(const char* category, const char* path, HashTable* table,
                             AllocFn alloc, FreeFn free);
// -1 null argument; the conversion's code when the table yields no text; else the write's code.
int FileAccess_SaveHashTable(const char* category, const char* path, HashTable* table);
