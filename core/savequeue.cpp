#include "core/savequeue.h"

#include <atomic>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "core/thread.h"

namespace {

struct SaveJob {
  SaveJob* next;
  char category[32];
  char paths[SAVEQUEUE_COPIES_MAX][FILEACCESS_PATH_MAX];
  int pathCount;
  SaveRenderFn render;
  SaveDoneFn done;
  void* user;
  uint32_t flags;
  int length;  // of the payload that follows the job
};

// The result of the last written save of each first path, for SaveQueue_Flush.
struct SaveResult {
  SaveResult* next;
  int result;
  char path[FILEACCESS_PATH_MAX];
};

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gWake;  // the writer waits for work
pthread_cond_t gIdle;  // waiters wait for a save to end
pthread_once_t gOnce = PTHREAD_ONCE_INIT;
SaveJob* gHead;
SaveJob* gRunning;                  // the save being written, owned by the writer
std::atomic<int> gPendingCount{0};  // saves queued or being written, read without the lock
int gThreadRunning;
int gStop;
ThreadHandle gThread;
int gLastFailure;  // the last failure since the previous wait for every save
SaveResult* gResults;

void* PayloadOf(SaveJob* job) { return reinterpret_cast<char*>(job) + sizeof(SaveJob); }

void InitConds() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&gWake, &attr);
  pthread_cond_init(&gIdle, &attr);
  pthread_condattr_destroy(&attr);
}

// A child process has no writer thread: it starts its own on its first save.
void ForkPrepare() { pthread_mutex_lock(&gLock); }
void ForkParent() { pthread_mutex_unlock(&gLock); }
void ForkChild() {
  pthread_mutex_init(&gLock, nullptr);
  InitConds();
  gThreadRunning = 0;
  gStop = 0;
  gRunning = nullptr;
}

void Once() {
  InitConds();
  pthread_atfork(ForkPrepare, ForkParent, ForkChild);
}

void Lock() {
  pthread_once(&gOnce, Once);
  pthread_mutex_lock(&gLock);
}
void Unlock() { pthread_mutex_unlock(&gLock); }

bool SamePaths(const SaveJob* a, const SaveJob* b) {
  if (a->pathCount != b->pathCount || strcmp(a->category, b->category) != 0) return false;
  for (int i = 0; i < a->pathCount; i++) {
    if (strcmp(a->paths[i], b->paths[i]) != 0) return false;
  }
  return true;
}

// The folder of a path, created with its parents; each folder made is durable before anything is
// saved into it (a power cut after the save is acknowledged cannot lose the folder).
void MakeFolder(const char* path) {
  char folder[FILEACCESS_PATH_MAX];
  StrCopyN(folder, path, sizeof folder);
  char* slash = strrchr(folder, '/');
  if (!slash || slash == folder) return;
  *slash = 0;
  DirCreateDurable(folder);
}

// Saves that fail are said on standard error when they begin to fail and when they work again:
// the game log may lie in the folder that cannot be written. Until then what was saved (credit,
// books, settings) lives in memory only. Writer thread only.
bool gFailing;

void ReportOutcome(const char* path, int result, int error) {
  if (result != 0 && !gFailing) {
    fprintf(stderr,
            "SaveQueue: saving '%s' failed (error code: %d, %s): operator data (credit, books, "
            "settings) is kept in memory only and is lost at the next start unless saves work "
            "again\n",
            path, result, error ? strerror(error) : "no system error");
  } else if (result == 0 && gFailing) {
    fprintf(stderr, "SaveQueue: saves work again ('%s' saved)\n", path);
    GameLog("SaveQueue_Submit(): saves work again ('%s' saved)\n", path);
  }
  gFailing = result != 0;
}

// Writes every copy of a save; the result of the last copy that failed, else 0.
int WriteJob(SaveJob* job) {
  const void* bytes = PayloadOf(job);
  int length = job->length;
  void* rendered = nullptr;
  if (job->render) {
    const int rc = job->render(PayloadOf(job), job->length, &rendered, &length);
    if (rc != 0 || !rendered) {
      GameLog("SaveQueue_Submit(): saving '%s' failed (error code: %d)\n", job->paths[0],
              rc != 0 ? rc : -1);
      MemFree(rendered);
      return rc != 0 ? rc : -1;
    }
    bytes = rendered;
  }
  int result = 0;
  int error = 0;
  for (int i = 0; i < job->pathCount; i++) {
    if (job->flags & SAVEQUEUE_MAKE_FOLDER) MakeFolder(job->paths[i]);
    errno = 0;
    const int rc = FileAccess_SaveFile(job->category, job->paths[i], bytes, length);
    if (rc != 0) {
      error = errno;
      GameLog("SaveQueue_Submit(): saving '%s' failed (error code: %d)\n", job->paths[i], rc);
      result = rc;
    }
  }
  MemFree(rendered);
  ReportOutcome(job->paths[0], result, error);
  return result;
}

// Under the lock: notes the result of a written save.
void NoteResult(const char* path, int result) {
  if (result != 0) gLastFailure = result;
  for (SaveResult* r = gResults; r; r = r->next) {
    if (strcmp(r->path, path) == 0) {
      r->result = result;
      return;
    }
  }
  if (result == 0) return;  // no entry means 0
  SaveResult* r = static_cast<SaveResult*>(MemCallocFileSave(sizeof(SaveResult)));
  if (!r) return;
  StrCopyN(r->path, path, sizeof r->path);
  r->result = result;
  r->next = gResults;
  gResults = r;
}

void FreeResults() {
  while (gResults) {
    SaveResult* r = gResults;
    gResults = r->next;
    MemFree(r);
  }
}

void Finish(SaveJob* job, int result) {
  if (job->done) job->done(result, job->paths[0], PayloadOf(job), job->length, job->user);
}

void WriterMain(void*) {
  Lock();
  for (;;) {
    while (!gHead && !gStop) pthread_cond_wait(&gWake, &gLock);
    if (!gHead) break;
    SaveJob* job = gHead;
    gHead = job->next;
    gRunning = job;
    Unlock();
    const int result = WriteJob(job);
    Finish(job, result);
    // Released before anybody waiting may see the save done (a waiter may release the pools).
    Lock();
    NoteResult(job->paths[0], result);
    gRunning = nullptr;
    MemFree(job);
    gPendingCount.fetch_sub(1);
    pthread_cond_broadcast(&gIdle);
  }
  Unlock();
}

// Under the lock: whether a save of that first path (any for null) is queued or written.
bool Busy(const char* path) {
  if (gRunning && (!path || strcmp(gRunning->paths[0], path) == 0)) return true;
  for (SaveJob* j = gHead; j; j = j->next) {
    if (!path || strcmp(j->paths[0], path) == 0) return true;
  }
  return false;
}

// Under the lock: waits while saves of the path are pending; false when time ran out.
bool WaitIdle(const char* path, int timeoutMs) {
  const timespec deadline = ThreadDeadline(CLOCK_MONOTONIC, timeoutMs > 0 ? timeoutMs : 0);
  while (Busy(path)) {
    if (timeoutMs > 0) {
      if (pthread_cond_timedwait(&gIdle, &gLock, &deadline) != 0 && Busy(path)) return false;
    } else {
      pthread_cond_wait(&gIdle, &gLock);
    }
  }
  return true;
}

}  // namespace

static std::atomic<int> gClosed{0};

void SaveQueue_Close(int closed) { gClosed.store(closed ? 1 : 0); }

int SaveQueue_Submit(const SaveRequest* request) {
  if (gClosed.load()) return SAVEQUEUE_CLOSED;
  if (!request || !request->category || !request->category[0] || request->pathCount < 1 ||
      request->pathCount > SAVEQUEUE_COPIES_MAX || !request->payload ||
      request->payloadLength <= 0) {
    return -1;
  }
  if (strlen(request->category) >= sizeof(SaveJob::category)) return -1;
  for (int i = 0; i < request->pathCount; i++) {
    if (!request->paths[i] || !request->paths[i][0] ||
        strlen(request->paths[i]) >= FILEACCESS_PATH_MAX) {
      return -1;
    }
  }
  SaveJob* job = static_cast<SaveJob*>(
      MemAllocFileSave(sizeof(SaveJob) + static_cast<size_t>(request->payloadLength)));
  if (!job) {
    GameLog("SaveQueue_Submit(): no memory to save '%s'\n", request->paths[0]);
    return -1;
  }
  memset(job, 0, sizeof *job);
  StrCopyN(job->category, request->category, sizeof job->category);
  for (int i = 0; i < request->pathCount; i++) {
    StrCopyN(job->paths[i], request->paths[i], sizeof job->paths[i]);
  }
  job->pathCount = request->pathCount;
  job->render = request->render;
  job->done = request->done;
  job->user = request->user;
  job->flags = request->flags;
  job->length = request->payloadLength;
  memcpy(PayloadOf(job), request->payload, static_cast<size_t>(request->payloadLength));

  Lock();
  if (!gThreadRunning) {
    gStop = 0;
    ThreadDesc desc = {WriterMain, 0, nullptr, THREAD_JOINABLE, "save-writer"};
    if (ThreadStart(&gThread, &desc) != 0) {
      Unlock();
      GameLog("SaveQueue_Submit(): no writer thread, '%s' is saved at once\n", job->paths[0]);
      const int result = WriteJob(job);
      Finish(job, result);
      MemFree(job);
      return result;
    }
    gThreadRunning = 1;
  }
  // A save of the same files still waiting is replaced in its place.
  SaveJob** at = &gHead;
  while (*at && !SamePaths(*at, job)) at = &(*at)->next;
  SaveJob* replaced = *at;
  job->next = replaced ? replaced->next : nullptr;
  *at = job;
  if (!replaced) gPendingCount.fetch_add(1);
  pthread_cond_signal(&gWake);
  Unlock();
  MemFree(replaced);
  return 0;
}

int SaveQueue_Flush(const char* path, int timeoutMs) {
  Lock();
  if (!WaitIdle(path, timeoutMs)) {
    Unlock();
    return SAVEQUEUE_TIMED_OUT;
  }
  int result = 0;
  if (path) {
    for (SaveResult* r = gResults; r; r = r->next) {
      if (strcmp(r->path, path) == 0) result = r->result;
    }
  } else {
    result = gLastFailure;
    gLastFailure = 0;
  }
  Unlock();
  return result;
}

int SaveQueue_Pending() {
  Lock();
  int n = gRunning ? 1 : 0;
  for (SaveJob* j = gHead; j; j = j->next) n++;
  Unlock();
  return n;
}

int SaveQueue_PendingUnlocked() { return gPendingCount.load(); }

int SaveQueue_Shutdown(int timeoutMs) {
  Lock();
  if (!WaitIdle(nullptr, timeoutMs)) {
    if (gRunning) GameLog("SaveQueue_Shutdown(): '%s' not saved in time\n", gRunning->paths[0]);
    for (SaveJob* j = gHead; j; j = j->next) {
      GameLog("SaveQueue_Shutdown(): '%s' not saved in time\n", j->paths[0]);
    }
    Unlock();
    return SAVEQUEUE_TIMED_OUT;
  }
  const int running = gThreadRunning;
  gStop = 1;
  pthread_cond_signal(&gWake);
  Unlock();
  if (running) ThreadJoinTimed(gThread, 0);
  Lock();
  gThreadRunning = 0;
  gStop = 0;
  FreeResults();
  gLastFailure = 0;
  Unlock();
  return 0;
}
