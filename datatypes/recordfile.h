// Typed-record and key/value files by data category. The path is already resolved; the category
// chooses the storage mode (plain or digest-prefixed) and whether loads run the file test. A
// path containing ".xml" anywhere holds an XML record, any other path a text record; either
// may be 8-bit text or UTF-16 with its byte-order mark. Records are typed by the start-up
// registry gRTDTParser.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/fileaccess.h"

struct HashTable;

// The reader's result, or a negative load code (-2 for a storage mode that cannot be read).
int FileAccess_LoadRecord(const char* category, const char* path, const char* typeName,
                          void* record);
// 0; -1 null argument or no output; -2 wide writer failed or storage mode that cannot be
// written; -3 no memory; -4 conversion failed; -5 narrow writer failed; or the write's code.
// Every write replaces the file crash-safe.
int FileAccess_SaveRecord(const char* category, const char* path, const char* typeName,
                          const void* record, int utf16);

struct FileSaveJob;
typedef void (*FileSaveCallback)(FileSaveJob* job);

enum {
  FILESAVE_JOB_RUNNING = 0,
  FILESAVE_JOB_NO_THREAD = 2,
};

// One background save. The record is copied into the job when the save is asked for, so the
// caller may change or free its record at once.
struct FileSaveJob {
  int32_t state;
  char path[FILEACCESS_PATH_MAX];
  char category[32];
  char typeName[32];
  void* record;  // the job's own copy of the record
  FileSaveCallback callback;
  int32_t result;
  int32_t utf16;
  // Bookkeeping of the save queue.
  uint32_t recordSize;
  FileSaveJob* next;
};

// 0 the save was queued; -1 a null argument, an unknown type or a name too long for the job;
// 2 no memory for the job; 3 the thread could not be started. Saves of one path run in the
// order they were asked for, one at a time; a failed save is logged. The callback (if any)
// runs on the save's thread; the job is released after it.
int FileAccess_SaveRecordAsync(const char* category, const char* path, const char* typeName,
                               const void* record, int utf16, FileSaveCallback callback);
// Waits until no background save is queued or running: 0, or -1 after timeoutMs (0 or less:
// no limit). Shutdown calls it before the memory pools go.
int FileAccess_WaitForSaves(int timeoutMs);

// "key = value" tables. Load: -1 null category, path or table; -2 unsupported storage mode; a
// negative load code; else the number of entries read.
int FileAccess_LoadHashTable(const char* category, const char* path, HashTable* table,
                             AllocFn alloc, FreeFn free);
// -1 null argument; the conversion's code when the table yields no text; else the write's code.
int FileAccess_SaveHashTable(const char* category, const char* path, HashTable* table);
