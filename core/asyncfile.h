// File jobs that run one blocking step on a short-lived thread while the owner polls, non-
// blocking descriptor streams, and CRC-32.
// Depends on: core/alloc, core/digest, core/fileutil, core/thread.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "core/alloc.h"
#include "core/fileutil.h"

enum { ASYNCFILE_RUNNING = 0, ASYNCFILE_DONE = 1, ASYNCFILE_FAILED = 2 };

// Error codes of a job.
enum {
  ASYNCFILE_OK = 0,
  ASYNCFILE_BAD_ARGUMENT = 1,
  ASYNCFILE_NO_THREAD = 3,
  ASYNCFILE_MISSING = 4,
  ASYNCFILE_NO_MEMORY = 5,
  ASYNCFILE_OPEN_FAILED = 6,
  ASYNCFILE_READ_FAILED = 7,
  ASYNCFILE_WRITE_FAILED = 8,
  ASYNCFILE_OTHER = 9,
};

enum { ASYNCFILE_WRITE_PLAIN = -1, ASYNCFILE_WRITE_DIGEST = 1 };

struct AsyncFile;
typedef void (*AsyncFileCallback)(AsyncFile* job);

// Owned by the caller, who keeps it alive until the step has ended and the file is closed.
struct AsyncFile {
  int32_t state;  // written last by the job's thread (release), read with AsyncFileState
  char path[FILEUTIL_PATH_MAX];
  char mode[8];
  void* buffer;
  int32_t length;
  AllocFn alloc;
  FreeFn free;
  AsyncFileCallback callback;
  int32_t direction;  // whole-file jobs: 1 write, 0 read
  int32_t error;
  FILE* stream;
  int32_t count;
  int32_t sysErrno;
  int32_t writeForm;  // ASYNCFILE_WRITE_PLAIN or ASYNCFILE_WRITE_DIGEST, set before starting
};

// Whole-file load or save ("w..." mode writes). A job that got past its argument checks calls
// the callback and then releases itself with its own free function: the owner must not touch
// it after starting except from the callback. 0 started; 2 null job; 1 bad argument; 3 no thread.
int AsyncFileStart(AsyncFile* job, const char* path, const char* mode, void* buffer, int length,
                   AllocFn alloc, FreeFn free, AsyncFileCallback callback);
// 0 started; 2 null job; 1 null path or mode; 3 no thread.
int AsyncFileOpen(AsyncFile* job, const char* path, const char* mode);
// 0 started; 2 null job or no open stream; 1 null buffer or length not positive; 3 no thread.
int AsyncFileRead(AsyncFile* job, void* buffer, int length);
int AsyncFileWrite(AsyncFile* job, const void* buffer, int length);
int AsyncFileState(const AsyncFile* job);
int AsyncFileError(const AsyncFile* job);
int AsyncFileCount(const AsyncFile* job);
int AsyncFileErrno(const AsyncFile* job);
int AsyncFileLength(const AsyncFile* job);
void* AsyncFileBuffer(const AsyncFile* job);
int AsyncFileClose(AsyncFile* job);

// ---- Non-blocking descriptor streams ---------------------------------------------------------

enum {
  FDSTREAM_OPEN_FAILED = 4,
  FDSTREAM_POLL_FAILED = 5,
  FDSTREAM_READ_FAILED = 6,
  FDSTREAM_WRITE_FAILED = 7,
  FDSTREAM_CLOSE_FAILED = 8,
  FDSTREAM_END = 9,
};

struct FdStream {
  char path[FILEUTIL_PATH_MAX];
  char mode[8];
  int fd;
  void* buffer;
  int length;
  int position;
  int direction;  // 1 write or append
  int error;
  int sysErrno;
};

int FdStreamOpen(FdStream* s, const char* path, const char* mode);
int FdStreamSetBuffer(FdStream* s, void* buffer, int length);
int FdStreamGetBuffer(const FdStream* s, void** buffer, int* length, int* position);
// 0 in progress, 1 complete, 2 error.
int FdStreamStep(FdStream* s);
int FdStreamClose(FdStream* s);

// ---- CRC-32 (reflected, polynomial 0xEDB88320, as zlib's) -------------------------------------

struct Crc32State {
  uint32_t count;
  uint32_t crc;
};

uint32_t Crc32(const void* data, size_t count);
int Crc32Init(Crc32State* state);
int Crc32Update(Crc32State* state, const void* data, size_t count);
uint32_t Crc32Final(const Crc32State* state);
// 0 when the file cannot be opened.
uint32_t FileCrc32(const char* path);
