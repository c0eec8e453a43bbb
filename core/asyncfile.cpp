/*
 * Moves file data without stalling the caller, in two ways, and computes CRC-32 checksums. An
 * AsyncFile job runs blocking stdio or whole-file calls on a thread started for each operation;
 * the caller polls AsyncFileState and reads the other fields once it has left ASYNCFILE_RUNNING.
 * AsyncFileStart handles a whole file in one go, while open, read, write and close work step by
 * step on one stream, each step waiting for the one before. An FdStream uses no thread: the caller
 * sets a buffer and calls FdStreamStep repeatedly until it is used up.
 */
#include "core/asyncfile.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "core/digest.h"
#include "core/thread.h"

// ---- File jobs -------------------------------------------------------------------------------

static void SetState(AsyncFile* job, int state) {
  // The release store pairs with the acquire load in AsyncFileState: a caller that sees the final
  // state also sees the error, count and buffer written before it. Results must therefore be
  // stored first and the state last.
  __atomic_store_n(&job->state, state, __ATOMIC_RELEASE);
}

static int StartThread(AsyncFile* job, ThreadEntry entry) {
  ThreadDesc desc = {entry, 0, job, 0, "async-file"};
  ThreadHandle handle;
  // No worker exists to report this failure, so it is recorded here as well as returned; a caller
  // that only polls the state still sees the job end.
  if (ThreadStart(&handle, &desc) != 0) {
    job->error = ASYNCFILE_NO_THREAD;
    SetState(job, ASYNCFILE_FAILED);
    return ASYNCFILE_NO_THREAD;
  }
  return 0;
}

// Turns the return codes of the whole-file load and save calls into job errors; a code outside 0
// to -5 becomes ASYNCFILE_OTHER.
static int WholeFileError(int rc) {
  switch (rc) {
    case 0: return ASYNCFILE_OK;
    case -1: return ASYNCFILE_BAD_ARGUMENT;
    case -2: return ASYNCFILE_MISSING;
    case -3: return ASYNCFILE_NO_MEMORY;
    case -4: return ASYNCFILE_WRITE_FAILED;
    case -5: return ASYNCFILE_READ_FAILED;
    default: return ASYNCFILE_OTHER;
  }
}

static void WholeFileThread(void* arg) {
  AsyncFile* job = static_cast<AsyncFile*>(arg);
  job->error = ASYNCFILE_OK;
  // Length 0 asks the load to allocate the buffer, which needs both alloc and free; a positive
  // length needs a buffer from the caller.
  if (job->length < 0 || (job->length > 0 && !job->buffer) ||
      (job->length == 0 && (!job->alloc || !job->free))) {
    job->error = ASYNCFILE_BAD_ARGUMENT;
    SetState(job, ASYNCFILE_FAILED);
    return;
  }
  // Only a leading 'w' selects writing; another mode, "a" included, loads the file. A write also
  // needs a positive length, since there is nothing to size a buffer for.
  job->direction = job->mode[0] == 'w' ? 1 : 0;
  if (job->direction == 1 && job->length == 0) {
    job->error = ASYNCFILE_BAD_ARGUMENT;
    SetState(job, ASYNCFILE_FAILED);
    return;
  }
  int rc;
  if (job->direction == 1) {
    rc = job->writeForm == ASYNCFILE_WRITE_DIGEST
             ? CryptoSaveDigestFile(DIGEST_SHA1, job->path, job->buffer, job->length)
             : FileSave(job->path, job->buffer, job->length);
  } else {
    void* buffer = job->length > 0 ? job->buffer : nullptr;
    int length = job->length;
    rc = FileLoad(job->path, &buffer, &length, job->alloc, job->free, 0);
    // The load may have replaced both the buffer and the length, so they are copied back for the
    // caller; on failure the job keeps its earlier values.
    if (rc == 0) {
      job->buffer = buffer;
      job->length = length;
      job->count = length;
    }
  }
  job->error = WholeFileError(rc);
  // errno belongs to the thread, so the worker has to save it for the caller to read.
  if (rc != 0) job->sysErrno = errno;
  SetState(job, rc == 0 ? ASYNCFILE_DONE : ASYNCFILE_FAILED);
  // Runs on the worker thread, after the final state is already visible to pollers.
  if (job->callback) job->callback(job);
  // This releases the job itself, not the loaded buffer, so a job started with a free function
  // must come from the matching allocator.
  FreeFn release = job->free;
  if (release) release(job);
}

// Returns 2 for a null job and 1 for bad arguments, both before the job is touched, then the
// result of starting the thread. The path and mode are copied, but the buffer is used in place and
// must outlive the work.
int AsyncFileStart(AsyncFile* job, const char* path, const char* mode, void* buffer, int length,
                   AllocFn alloc, FreeFn freeFn, AsyncFileCallback callback) {
  if (!job) return 2;
  if (!path || !mode || length < 0 || (length > 0 && !buffer) ||
      (length == 0 && (!alloc || !freeFn))) {
    return 1;
  }
  snprintf(job->path, sizeof job->path, "%s", path);
  snprintf(job->mode, sizeof job->mode, "%s", mode);
  job->buffer = buffer;
  job->length = length;
  job->alloc = alloc;
  job->free = freeFn;
  job->callback = callback;
  job->error = 0;
  job->stream = nullptr;
  job->count = 0;
  job->sysErrno = 0;
  // Set before the thread starts; set afterwards, it could overwrite the final state of a worker
  // that finished quickly.
  SetState(job, ASYNCFILE_RUNNING);
  return StartThread(job, WholeFileThread);
}

static void OpenThread(void* arg) {
  AsyncFile* job = static_cast<AsyncFile*>(arg);
  job->error = ASYNCFILE_OK;
  job->stream = fopen(job->path, job->mode);
  if (!job->stream) {
    job->sysErrno = errno;
    job->error = ASYNCFILE_OPEN_FAILED;
    SetState(job, ASYNCFILE_FAILED);
    return;
  }
  SetState(job, ASYNCFILE_DONE);
}

static void ReadThread(void* arg) {
  AsyncFile* job = static_cast<AsyncFile*>(arg);
  job->error = ASYNCFILE_OK;
  size_t n = fread(job->buffer, 1, static_cast<size_t>(job->length), job->stream);
  job->count = static_cast<int32_t>(n);
  if (n != static_cast<size_t>(job->length)) {
    // A short read fails even at the end of the file: asking for 100 bytes with 60 left gives
    // count 60 and ASYNCFILE_READ_FAILED, with sysErrno 0 because the stream has no error.
    job->sysErrno = ferror(job->stream) ? errno : 0;
    job->error = ASYNCFILE_READ_FAILED;
    SetState(job, ASYNCFILE_FAILED);
    return;
  }
  SetState(job, ASYNCFILE_DONE);
}

static void WriteThread(void* arg) {
  AsyncFile* job = static_cast<AsyncFile*>(arg);
  job->error = ASYNCFILE_OK;
  size_t n = fwrite(job->buffer, 1, static_cast<size_t>(job->length), job->stream);
  job->count = static_cast<int32_t>(n);
  if (n != static_cast<size_t>(job->length)) {
    job->sysErrno = errno;
    job->error = ASYNCFILE_WRITE_FAILED;
    SetState(job, ASYNCFILE_FAILED);
    return;
  }
  SetState(job, ASYNCFILE_DONE);
}

int AsyncFileOpen(AsyncFile* job, const char* path, const char* mode) {
  if (!job) return 2;
  if (!path || !mode) return 1;
  memset(job, 0, sizeof *job);
  snprintf(job->path, sizeof job->path, "%s", path);
  snprintf(job->mode, sizeof job->mode, "%s", mode);
  return StartThread(job, OpenThread);
}

// Shared start of a read or write step. It needs the stream from a finished AsyncFileOpen, and
// resets count and error, so the previous step's results must be read first.
static int StartStep(AsyncFile* job, void* buffer, int length, ThreadEntry entry) {
  if (!job || !job->stream) return 2;
  if (!buffer || length <= 0) return 1;
  job->buffer = buffer;
  job->length = length;
  job->count = 0;
  job->error = 0;
  SetState(job, ASYNCFILE_RUNNING);
  return StartThread(job, entry);
}

int AsyncFileRead(AsyncFile* job, void* buffer, int length) {
  return StartStep(job, buffer, length, ReadThread);
}

int AsyncFileWrite(AsyncFile* job, const void* buffer, int length) {
  return StartStep(job, const_cast<void*>(buffer), length, WriteThread);
}

int AsyncFileState(const AsyncFile* job) {
  return job ? __atomic_load_n(&job->state, __ATOMIC_ACQUIRE) : 2;
}
int AsyncFileError(const AsyncFile* job) { return job ? job->error : 2; }
int AsyncFileCount(const AsyncFile* job) { return job ? job->count : 2; }
int AsyncFileErrno(const AsyncFile* job) { return job ? job->sysErrno : 2; }
int AsyncFileLength(const AsyncFile* job) { return job ? job->length : 2; }
void* AsyncFileBuffer(const AsyncFile* job) { return job ? job->buffer : nullptr; }

// Closes on the calling thread, so no step may still be running on the stream. Clearing the
// pointer makes a second close harmless and later steps return 2.
int AsyncFileClose(AsyncFile* job) {
  if (!job) return 2;
  if (job->stream) fclose(job->stream);
  job->stream = nullptr;
  return 0;
}

// ---- Non-blocking descriptor streams ---------------------------------------------------------

int FdStreamOpen(FdStream* s, const char* path, const char* mode) {
  if (!s || !path || !mode) return 1;
  memset(s, 0, sizeof *s);
  snprintf(s->path, sizeof s->path, "%s", path);
  snprintf(s->mode, sizeof s->mode, "%s", mode);
  // Neither O_CREAT nor O_TRUNC is passed, so the path must already exist and writing with "w"
  // leaves the old length in place.
  int flags = O_NONBLOCK | O_CLOEXEC;
  if (mode[0] == 'w' || mode[0] == 'a') {
    s->direction = 1;
    flags |= O_WRONLY;
    if (mode[0] == 'a') flags |= O_APPEND;
  } else {
    flags |= O_RDONLY;
  }
  s->fd = open(path, flags);
  if (s->fd < 0) {
    s->sysErrno = errno;
    s->error = FDSTREAM_OPEN_FAILED;
    return FDSTREAM_OPEN_FAILED;
  }
  return 0;
}

int FdStreamSetBuffer(FdStream* s, void* buffer, int length) {
  if (!s) return 2;
  if (!buffer || length <= 0) return 1;
  s->buffer = buffer;
  s->length = length;
  s->position = 0;
  return 0;
}

int FdStreamGetBuffer(const FdStream* s, void** buffer, int* length, int* position) {
  if (!s) return 2;
  if (!buffer || !length) return 1;
  *buffer = s->buffer;
  *length = s->length;
  if (position) *position = s->position;
  return 0;
}

// Does at most one transfer and never waits for readiness. Returns 0 when there is more to do, 1
// when the buffer is used up or none is set, and 2 on an error, which sticks and blocks later
// steps. With length 100, a step that moves 60 bytes returns 0 and the next asks for the remaining
// 40.
int FdStreamStep(FdStream* s) {
  if (!s || s->fd < 0 || s->error != 0) return 2;
  if (!s->buffer || s->position >= s->length) return 1;
  struct pollfd p = {s->fd, static_cast<short>(s->direction ? POLLOUT : POLLIN), 0};
  int ready = poll(&p, 1, 0);
  if (ready < 0) {
    s->sysErrno = errno;
    s->error = FDSTREAM_POLL_FAILED;
    return 2;
  }
  if (ready == 0) return 0;
  char* at = static_cast<char*>(s->buffer) + s->position;
  size_t room = static_cast<size_t>(s->length - s->position);
  ssize_t n = s->direction ? write(s->fd, at, room) : read(s->fd, at, room);
  if (n < 0) {
    // The descriptor can stop being ready between poll and the transfer, or a signal can interrupt
    // it; neither is an error, and the next step tries again.
    if (errno == EAGAIN || errno == EINTR) return 0;
    s->sysErrno = errno;
    s->error = s->direction ? FDSTREAM_WRITE_FAILED : FDSTREAM_READ_FAILED;
    return 2;
  }
  // A read of 0 bytes is the end of the input, kept apart from a failure by FDSTREAM_END; data
  // already read stays counted in position.
  if (n == 0 && !s->direction) {
    s->error = FDSTREAM_END;
    return 2;
  }
  s->position += static_cast<int>(n);
  return s->position >= s->length ? 1 : 0;
}

int FdStreamClose(FdStream* s) {
  if (!s) return 2;
  if (s->fd < 0) return 0;
  int rc = close(s->fd);
  // Cleared even when close fails, so the descriptor number is not closed twice.
  s->fd = -1;
  if (rc != 0) {
    s->sysErrno = errno;
    s->error = FDSTREAM_CLOSE_FAILED;
    return FDSTREAM_CLOSE_FAILED;
  }
  return 0;
}

// ---- CRC-32 ----------------------------------------------------------------------------------

struct Crc32Table {
  uint32_t entry[256];
  Crc32Table() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      // Bits are taken lowest first. For i = 128 seven shifts bring the set bit down to 1, and the
      // eighth applies the polynomial, so entry[128] is 0xEDB88320.
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};

static const Crc32Table gCrc32Table;

// Takes and returns the raw, uninverted register, so folding a block in pieces gives the same
// value as folding it whole. Callers supply the 0xFFFFFFFF start and the final inversion.
static uint32_t Crc32Fold(uint32_t crc, const void* data, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < count; i++) crc = gCrc32Table.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32(const void* data, size_t count) {
  if (!data || count == 0) return 0;
  return ~Crc32Fold(0xFFFFFFFFu, data, count);
}

int Crc32Init(Crc32State* state) {
  if (!state) return -1;
  state->count = 0;
  state->crc = 0xFFFFFFFFu;
  return 0;
}

int Crc32Update(Crc32State* state, const void* data, size_t count) {
  if (!state || !data) return -1;
  state->crc = Crc32Fold(state->crc, data, count);
  state->count += static_cast<uint32_t>(count);
  return 0;
}

// Leaves the state unchanged, so updates may continue afterwards. With no data the inverted start
// value is 0, the same as Crc32 gives for empty input.
uint32_t Crc32Final(const Crc32State* state) { return state ? ~state->crc : 0; }

// A result of 0 also stands for a null path, a file that cannot be opened or an empty file.
uint32_t FileCrc32(const char* path) {
  if (!path) return 0;
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  Crc32State state;
  Crc32Init(&state);
  unsigned char block[256];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) Crc32Update(&state, block, n);
  fclose(file);
  return Crc32Final(&state);
}
