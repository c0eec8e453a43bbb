#include "datatypes/recordfile.h"

#include <string.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "core/thread.h"
#include "datatypes/rtdtcore.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtxml.h"

static bool IsXmlPath(const char* path) { return strstr(path, ".xml") != nullptr; }

// ---------------------------------------------------------------------------------------------
// Loading

int FileAccess_LoadRecord(const char* category, const char* path, const char* typeName,
                          void* record) {
  if (!category || !path || !typeName || !record) return -1;
  void* data = nullptr;
  int length = 0;
  int rc = FileAccess_LoadPath(category, path, &data, &length, MemAllocFileAccess, MemFree, 1);
  if (rc != 0) return rc;
  const unsigned char* bytes = (const unsigned char*)data;
  const int size = length - 2;  // without the two zero bytes
  const bool xml = IsXmlPath(path);
  if (size >= 2 && IsUtf16Bom((uint16_t)(bytes[0] | (bytes[1] << 8)))) {
    wchar_t* wide = nullptr;
    int wideSize = 0;
    // Everything after the mark, the appended zeros giving the terminator.
    rc = StrUtf16ToWide(bytes + 2, length - 2, &wide, &wideSize, MemAllocFileAccess, MemFree);
    if (rc == 0) {
      rc = xml ? RTDT_ReadWideXML(&gRTDTParser, typeName, record, wide)
               : RTDT_ReadWideText(&gRTDTParser, typeName, record, wide, nullptr, nullptr);
    }
    MemFree(wide);
  } else {
    rc = xml ? RTDT_ReadXML(&gRTDTParser, typeName, record, (const char*)data)
             : RTDT_ReadText(&gRTDTParser, typeName, record, (const char*)data, nullptr, nullptr);
  }
  MemFree(data);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Saving

static int SaveRecord(const char* category, const char* path, const char* typeName,
                      const void* record, int utf16) {
  if (!category || !path || !typeName || !record) return -1;
  const bool xml = IsXmlPath(path);
  if (!utf16) {
    char* out = nullptr;
    int length = 0;
    const int rc = xml ? RTDT_WriteXML(&gRTDTParser, typeName, record, &out, &length)
                       : RTDT_WriteText(&gRTDTParser, typeName, record, &out, &length, nullptr,
                                        nullptr);
    if (rc != 0) {
      CoreRTDT_FreeBlock(out);
      return -5;
    }
    if (!out) return -1;
    const int written = FileAccess_SaveFile(category, path, out, length);
    CoreRTDT_FreeBlock(out);
    return written;
  }
  wchar_t* out = nullptr;
  int length = 0;
  const int rc = xml ? RTDT_WriteWideXML(&gRTDTParser, typeName, record, &out, &length)
                     : RTDT_WriteWideText(&gRTDTParser, typeName, record, &out, &length, nullptr,
                                          nullptr);
  if (rc != 0 || !out) {
    CoreRTDT_FreeBlock(out);
    return -2;
  }
  // UTF-16: the mark, then the low 16 bits of each character (terminator included).
  const int n = length / 4;
  unsigned char* utf = (unsigned char*)MemAllocFileSave((size_t)(2 * n + 2));
  if (!utf) {
    CoreRTDT_FreeBlock(out);
    return -3;
  }
  utf[0] = 0xFF;
  utf[1] = 0xFE;
  for (int i = 0; i < n; i++) {
    const uint32_t c = (uint32_t)out[i];
    utf[2 + 2 * i] = (unsigned char)(c & 0xFF);
    utf[3 + 2 * i] = (unsigned char)((c >> 8) & 0xFF);
  }
  const int written = FileAccess_SaveFile(category, path, utf, 2 * n + 2);
  MemFree(utf);
  CoreRTDT_FreeBlock(out);
  return written;
}

int FileAccess_SaveRecord(const char* category, const char* path, const char* typeName,
                          const void* record, int utf16) {
  return SaveRecord(category, path, typeName, record, utf16);
}

// ---------------------------------------------------------------------------------------------
// Background saves. Jobs of one path wait in order behind the one that runs; the thread that
// ran a job takes the next job of its path, so two writes of one file never overlap.

static Mutex gSaveLock = PTHREAD_MUTEX_INITIALIZER;
static FileSaveJob* gRunning;  // jobs being written (one per path)
static FileSaveJob* gWaiting;  // jobs queued behind a running job of their path, in order
static volatile int gActiveSaves;

static bool PathBusy(const char* path) {
  for (FileSaveJob* j = gRunning; j; j = j->next) {
    if (strcmp(j->path, path) == 0) return true;
  }
  return false;
}

static void Unlink(FileSaveJob** list, FileSaveJob* job) {
  for (FileSaveJob** p = list; *p; p = &(*p)->next) {
    if (*p == job) {
      *p = job->next;
      job->next = nullptr;
      return;
    }
  }
}

static void Append(FileSaveJob** list, FileSaveJob* job) {
  FileSaveJob** p = list;
  while (*p) p = &(*p)->next;
  job->next = nullptr;
  *p = job;
}

static void RunSaves(void* arg) {
  FileSaveJob* job = (FileSaveJob*)arg;
  while (job) {
    job->result = SaveRecord(job->category, job->path, job->typeName, job->record, job->utf16);
    if (job->result != 0) {
      GameLog("FileAccess_SaveRecordAsync(): saving '%s' failed (error code: %d)\n", job->path,
              job->result);
    }
    if (job->callback) job->callback(job);
    // Hand on to the next job of the same path, if one waits.
    MutexLockWait(&gSaveLock);
    Unlink(&gRunning, job);
    FileSaveJob* next = nullptr;
    for (FileSaveJob* j = gWaiting; j; j = j->next) {
      if (strcmp(j->path, job->path) == 0) {
        next = j;
        break;
      }
    }
    if (next) {
      Unlink(&gWaiting, next);
      Append(&gRunning, next);
    }
    gActiveSaves--;
    MutexUnlock(&gSaveLock);
    MemFree(job);
    job = next;
  }
}

int FileAccess_SaveRecordAsync(const char* category, const char* path, const char* typeName,
                               const void* record, int utf16, FileSaveCallback callback) {
  if (!category || !path || !typeName || !record) return -1;
  FileSaveJob probe;
  if (strlen(path) >= sizeof probe.path || strlen(category) >= sizeof probe.category ||
      strlen(typeName) >= sizeof probe.typeName) {
    GameLog("FileAccess_SaveRecordAsync(): names too long to save '%s'\n", path);
    return -1;
  }
  const RTDataType* type = RTDT_FindType(&gRTDTParser, typeName);
  if (!type) {
    GameLog("FileAccess_SaveRecordAsync(): type '%s' not registered, '%s' not saved\n",
            typeName, path);
    return -1;
  }
  // The job carries its own copy of the record, taken before anything is written.
  FileSaveJob* job = (FileSaveJob*)MemCallocFileSave(sizeof(FileSaveJob) + type->size);
  if (!job) return 2;
  job->state = FILESAVE_JOB_RUNNING;
  StrCopyN(job->path, path, sizeof job->path);
  StrCopyN(job->category, category, sizeof job->category);
  StrCopyN(job->typeName, typeName, sizeof job->typeName);
  job->recordSize = type->size;
  job->record = (char*)job + sizeof(FileSaveJob);
  memcpy(job->record, record, type->size);
  job->callback = callback;
  job->utf16 = utf16;

  MutexLockWait(&gSaveLock);
  if (PathBusy(path)) {
    Append(&gWaiting, job);
    gActiveSaves++;
    MutexUnlock(&gSaveLock);
    return 0;
  }
  Append(&gRunning, job);
  ThreadDesc desc = {RunSaves, 0, job, 0};
  ThreadHandle handle;
  if (ThreadStart(&handle, &desc) != 0) {
    Unlink(&gRunning, job);
    MutexUnlock(&gSaveLock);
    job->state = FILESAVE_JOB_NO_THREAD;
    job->result = 3;
    GameLog("FileAccess_SaveRecordAsync(): no thread to save '%s'\n", path);
    MemFree(job);
    return 3;
  }
  gActiveSaves++;
  MutexUnlock(&gSaveLock);
  return 0;
}

int FileAccess_WaitForSaves(int timeoutMs) {
  for (int waited = 0;; waited++) {
    MutexLockWait(&gSaveLock);
    const int active = gActiveSaves;
    MutexUnlock(&gSaveLock);
    if (active == 0) return 0;
    if (timeoutMs > 0 && waited >= timeoutMs) return -1;
    SleepMs(1);
  }
}

// ---------------------------------------------------------------------------------------------
// Key/value tables

int FileAccess_LoadHashTable(const char* category, const char* path, HashTable* table,
                             AllocFn alloc, FreeFn free) {
  if (!category || !path || !table) return -1;
  FreeFn release = free ? free : MemFree;
  void* data = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath(category, path, &data, &length,
                                     alloc ? alloc : MemAllocFileAccess, release, 1);
  if (rc != 0) return rc;
  const int n = HashTableParseText(table, (const char*)data, nullptr, "#", alloc, free);
  release(data);
  return n;
}

int FileAccess_SaveHashTable(const char* category, const char* path, HashTable* table) {
  if (!category || !path || !table) return -1;
  char* text = nullptr;
  int length = 0;
  const int rc = HashTableToText(table, &text, &length, nullptr);
  if (rc != 0 || !text) return rc != 0 ? rc : -1;
  const int written = FileAccess_SaveFile(category, path, text, (int)strlen(text));
  AllocatorFree(&table->allocator, text);
  return written;
}
