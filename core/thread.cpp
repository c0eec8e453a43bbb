/*
 * Wraps POSIX threads, sleeps and mutexes. ThreadStart packs the request into a heap record,
 * CreateWithPolicy creates the thread with termination signals blocked, and ThreadTrampoline
 * unpacks the record on the new thread and runs the entry. The record changes owner on the way:
 * the new thread frees it once creation succeeds, ThreadStart when it fails. The Mutex functions
 * turn pthread results into MUTEX_ codes, and MutexLockWait builds its wait on MutexTryLock alone.
 */
#include "core/thread.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct ThreadStartRec {
  ThreadEntry entry;
  int priorityClass;
  void* arg;
  char name[16];
};

static pthread_mutex_t gGlobalMutex = PTHREAD_MUTEX_INITIALIZER;

static ThreadStartRec* ThreadRecAlloc() {
  return static_cast<ThreadStartRec*>(malloc(sizeof(ThreadStartRec)));
}

// Copies entry and arg out first so that the record can be freed before the entry runs, however
// long that takes. The name is set here, so it is in place when the entry starts.
static void* ThreadTrampoline(void* p) {
  ThreadStartRec* rec = static_cast<ThreadStartRec*>(p);
  ThreadEntry entry = rec->entry;
  void* arg = rec->arg;
  if (rec->name[0]) pthread_setname_np(pthread_self(), rec->name);
  free(rec);
  if (entry) entry(arg);
  return nullptr;
}

// With the range 1 to 99, classes 1 to 4 give 2, 1, 98 and 99, and any other class gives 99 - 98 /
// 2 = 50.
int ThreadPriorityForClass(int priorityClass, int minPriority, int maxPriority) {
  switch (priorityClass) {
    case 1: return minPriority + 1;
    case 2: return minPriority;
    case 3: return maxPriority - 1;
    case 4: return maxPriority;
    default: return maxPriority - (maxPriority - minPriority) / 2;
  }
}

void ThreadBlockStopRequests(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, old);
}

// Puts the whole saved mask back rather than unblocking three signals, so one the caller had
// already blocked stays blocked.
void ThreadRestoreSignals(const sigset_t* old) { pthread_sigmask(SIG_SETMASK, old, nullptr); }

static int CreateWithPolicy(ThreadHandle* handle, ThreadStartRec* rec, bool joinable, int policy,
                            int priority) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
  // Without this the new thread inherits the creator's scheduling, and the policy and priority set
  // below are ignored.
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, policy);
  sched_param param = {};
  param.sched_priority = priority;
  pthread_attr_setschedparam(&attr, &param);
  *handle = 0;
  // Blocked in the creator, not in the new thread: a request cannot reach it before it blocks.
  sigset_t old;
  ThreadBlockStopRequests(&old);
  int result = pthread_create(handle, &attr, ThreadTrampoline, rec);
  ThreadRestoreSignals(&old);
  pthread_attr_destroy(&attr);
  return result;
}

void ThreadSetName(ThreadHandle handle, const char* name) {
  if (!name || !name[0]) return;
  // Linux takes at most 16 bytes with the terminator and refuses a longer name.
  char kept[16];
  strncpy(kept, name, sizeof kept - 1);
  kept[sizeof kept - 1] = 0;
  pthread_setname_np(handle, kept);
}

int ThreadStart(ThreadHandle* handle, const ThreadDesc* desc) {
  if (!handle) return -1;
  ThreadStartRec* rec = ThreadRecAlloc();
  if (!rec) return -2;
  rec->entry = desc ? desc->entry : nullptr;
  rec->priorityClass = desc ? desc->priorityClass : 0;
  rec->arg = desc ? desc->arg : nullptr;
  rec->name[0] = 0;
  if (desc && desc->name) {
    strncpy(rec->name, desc->name, sizeof rec->name - 1);
    rec->name[sizeof rec->name - 1] = 0;
  }
  bool joinable = desc && (desc->flags & THREAD_JOINABLE);
  bool realtime = desc && (desc->flags & THREAD_REALTIME);

  int result;
  if (realtime && geteuid() == 0) {
    int priority = ThreadPriorityForClass(rec->priorityClass, sched_get_priority_min(SCHED_FIFO),
                                          sched_get_priority_max(SCHED_FIFO));
    result = CreateWithPolicy(handle, rec, joinable, SCHED_FIFO, priority);
    // Root without the right to real-time scheduling (a container): run the thread normally
    // rather than not at all.
    if (result == EPERM) result = CreateWithPolicy(handle, rec, joinable, SCHED_OTHER, 0);
  } else {
    result = CreateWithPolicy(handle, rec, joinable, SCHED_OTHER, 0);
  }
  // After a failure no thread ran to free the record. After a success it may already be gone, so
  // it must not be touched here.
  if (result != 0) free(rec);
  return result;
}

timespec ThreadDeadline(clockid_t clock, int ms) {
  timespec t;
  clock_gettime(clock, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // One carry is enough, as both parts are below a second: 1500 ms from 10.7 s gives 11 s and
  // 1200000000 ns, which becomes 12 s and 200000000 ns.
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// After ETIMEDOUT the thread is still unjoined, so the handle can be joined again.
int ThreadJoinTimed(ThreadHandle handle, int ms) {
  if (ms <= 0) return pthread_join(handle, nullptr);
  // The deadline is on the monotonic clock: setting the date neither cuts the wait short nor
  // stretches it.
  const timespec deadline = ThreadDeadline(CLOCK_MONOTONIC, ms);
#if defined(ZQ_SANITIZE_THREAD)
  // The race detector follows pthread_tryjoin_np but not pthread_clockjoin_np (a join it does not
  // see leaves the thread alive in its books): under it the wait looks every millisecond.
  for (;;) {
    const int rc = pthread_tryjoin_np(handle, nullptr);
    if (rc != EBUSY) return rc;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec ||
        (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
      return ETIMEDOUT;
    }
    usleep(1000);
  }
#else
  return pthread_clockjoin_np(handle, nullptr, CLOCK_MONOTONIC, &deadline);
#endif
}

void SleepMs(unsigned ms) {
  if (ms == 0) return;
  usleep(static_cast<useconds_t>(ms) * 1000u);
}

// The default type is not recursive: a thread that tries again for a lock it holds gets
// MUTEX_BUSY, and would wait forever in MutexLockWait.
int MutexInit(Mutex* m) {
  if (!m) return MUTEX_INVALID;
  pthread_mutex_init(m, nullptr);
  return MUTEX_OK;
}

int MutexTryLock(Mutex* m) {
  if (!m) return MUTEX_INVALID;
  switch (pthread_mutex_trylock(m)) {
    case 0: return MUTEX_OK;
    case EBUSY: return MUTEX_BUSY;
    case EINVAL: return MUTEX_INVALID;
    default: return MUTEX_FAILED;
  }
}

int MutexUnlock(Mutex* m) {
  if (!m) return MUTEX_INVALID;
  return pthread_mutex_unlock(m) == 0 ? MUTEX_OK : MUTEX_FAILED;
}

int MutexDestroy(Mutex* m) {
  if (!m) return MUTEX_INVALID;
  return pthread_mutex_destroy(m) == 0 ? MUTEX_OK : MUTEX_FAILED;
}

int MutexLockWait(Mutex* m) {
  // A short spin first: the engine's locks are held for microseconds.
  int result = MutexTryLock(m);
  for (int i = 0; i < 200 && result == MUTEX_BUSY; i++) {
    __builtin_ia32_pause();
    result = MutexTryLock(m);
  }
  // Invalid and failed answers leave here too, so the caller holds the lock only on MUTEX_OK.
  if (result != MUTEX_BUSY) return result;
  while ((result = MutexTryLock(m)) == MUTEX_BUSY) SleepMs(1);
  return result;
}

// Blocks in pthread instead of polling, and returns its raw result, not a MUTEX_ code.
int GlobalMutexLock() { return pthread_mutex_lock(&gGlobalMutex); }
int GlobalMutexUnlock() { return pthread_mutex_unlock(&gGlobalMutex); }
