// Threads, millisecond sleep and mutex wrappers with the engine's own result codes.
// Depends on: no other module.
#pragma once
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>

typedef void (*ThreadEntry)(void* arg);

// What ThreadStart needs to start a thread; may live on the caller's stack.
struct ThreadDesc {
  ThreadEntry entry;
  int priorityClass;  // 0 to 4, see ThreadPriorityForClass (real-time threads only)
  void* arg;
  uint32_t flags;  // THREAD_JOINABLE, THREAD_REALTIME
  // The thread's name in /proc/<pid>/task/<tid>/comm and in debuggers (the first 15 characters);
  // null: the process's name.
  const char* name = nullptr;
};

// THREAD_REALTIME: the thread needs real-time scheduling for its timing; run as root it gets the
// FIFO policy at its class's priority. Every other thread runs under the normal policy, so that
// a thread that loops cannot starve the frame thread.
enum { THREAD_JOINABLE = 1, THREAD_REALTIME = 2 };

typedef pthread_t ThreadHandle;

// Blocks the termination requests (SIGTERM, SIGINT, SIGHUP) in the calling thread and keeps the
// mask it had in *old; a thread created before ThreadRestoreSignals inherits the block. Every
// thread the engine starts is started so: the requests go to the main thread, never to a worker
// such as the save writer, which a request's handler may wait for.
void ThreadBlockStopRequests(sigset_t* old);
void ThreadRestoreSignals(const sigset_t* old);

// 0, the system's error number, -1 null handle, -2 no memory for the start record. The thread
// runs with the termination requests blocked (see ThreadBlockStopRequests).
int ThreadStart(ThreadHandle* handle, const ThreadDesc* desc);
// Names a thread (the first 15 characters of name; null or empty leaves it as it is).
void ThreadSetName(ThreadHandle handle, const char* name);
// Waits at most ms milliseconds (0 or less: without limit); the system's join result.
int ThreadJoinTimed(ThreadHandle handle, int ms);
// FIFO priority of a class within [min, max]: 1 min+1, 2 min, 3 max-1, 4 max, else the middle.
int ThreadPriorityForClass(int priorityClass, int minPriority, int maxPriority);
void SleepMs(unsigned ms);
// The time ms milliseconds from now on the clock (for timed waits and joins).
timespec ThreadDeadline(clockid_t clock, int ms);

typedef pthread_mutex_t Mutex;

enum {
  MUTEX_OK = 0,
  MUTEX_FAILED = 1,
  MUTEX_INVALID = 4,
  MUTEX_BUSY = 6,
};

int MutexInit(Mutex* m);
int MutexTryLock(Mutex* m);
int MutexUnlock(Mutex* m);
int MutexDestroy(Mutex* m);
// The engine's lock convention: try-lock, sleeping 1 ms while busy; returns the last answer.
int MutexLockWait(Mutex* m);

int GlobalMutexLock();
int GlobalMutexUnlock();
