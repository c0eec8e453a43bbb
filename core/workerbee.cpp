#include "core/workerbee.h"

#include <linux/futex.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/list.h"
#include "core/queue.h"
#include "core/thread.h"

static List gWorkerJobs;  // main thread only; nodes own the job records
static Queue gWorkerRequests;
static Queue gWorkerDone;
static int32_t gWorkerCounter;  // main thread only
static int gWorkerReady;
static int gWorkerThreadRunning;
static ThreadHandle gWorkerThread;
static int gWorkerStop;           // atomic
static int32_t gWorkerUncounted;  // atomic: done but not on the completion queue
static int32_t gWorkerRunHere;    // main thread only: run at submit, never queued
// Both threads sleep on futexes instead of polling. The idle worker announces that it is about
// to sleep (gWorkerIdle), looks at the queue once more and sleeps while gWorkerWakes is
// unchanged; a submit that finds it idle bumps gWorkerWakes and wakes it. The barrier does the
// same with gBarrierWaiting and gWorkerFinished, which every finished job bumps. Each side writes
// its own word and then reads the other's, with a full fence between, so neither a job nor the
// end of one is ever missed by a sleeper.
static uint32_t gWorkerWakes;     // atomic
static int32_t gWorkerIdle;       // atomic
static uint32_t gWorkerFinished;  // atomic: jobs finished (and counted) so far
static int32_t gBarrierWaiting;   // atomic

static void FutexWait(uint32_t* word, uint32_t seen) {
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, NULL, NULL, 0);
}

static void FutexWake(uint32_t* word) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, NULL, NULL, 0);
}

static void WakeWorker(int always) {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (!always && !__atomic_load_n(&gWorkerIdle, __ATOMIC_RELAXED)) return;
  __atomic_add_fetch(&gWorkerWakes, 1, __ATOMIC_RELEASE);
  FutexWake(&gWorkerWakes);
}

// The worker has found the queue empty: it sleeps until a submit (or the shutdown) wakes it.
static void WorkerIdle() {
  uint32_t wakes = __atomic_load_n(&gWorkerWakes, __ATOMIC_ACQUIRE);
  __atomic_store_n(&gWorkerIdle, 1, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (QueueCount(&gWorkerRequests) == 0 && !__atomic_load_n(&gWorkerStop, __ATOMIC_ACQUIRE))
    FutexWait(&gWorkerWakes, wakes);
  __atomic_store_n(&gWorkerIdle, 0, __ATOMIC_RELAXED);
}

// A job has been counted as done: wakes the barrier if it sleeps.
static void JobFinished() {
  __atomic_add_fetch(&gWorkerFinished, 1, __ATOMIC_RELEASE);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  if (__atomic_load_n(&gBarrierWaiting, __ATOMIC_RELAXED)) FutexWake(&gWorkerFinished);
}

static void StateStore(WorkerBeeJob* job, int32_t state) {
  __atomic_store_n(&job->state, state, __ATOMIC_RELEASE);
}

static int32_t StateLoad(const WorkerBeeJob* job) {
  return __atomic_load_n(&job->state, __ATOMIC_ACQUIRE);
}

static void RunJob(WorkerBeeJob* job) {
  StateStore(job, WORKERBEE_RUNNING);
  if (job->function) job->function(job->object);
  StateStore(job, WORKERBEE_DONE);
  int result;
  do {
    result = QueuePush(&gWorkerDone, job);
  } while (result == QUEUE_BUSY);
  if (result != QUEUE_OK) __atomic_add_fetch(&gWorkerUncounted, 1, __ATOMIC_RELEASE);
  JobFinished();
}

int WorkerBeeLoop(int mode) {
  for (;;) {
    if (mode > 0 && __atomic_load_n(&gWorkerStop, __ATOMIC_ACQUIRE)) return 0;
    void* data = NULL;
    int result = QueuePop(&gWorkerRequests, &data);
    if (result == QUEUE_OK && data) {
      RunJob(static_cast<WorkerBeeJob*>(data));
      continue;
    }
    if (mode > 0) {
      if (result == QUEUE_EMPTY) WorkerIdle();
    } else if (result == QUEUE_EMPTY) {
      return result;
    }
  }
}

static void WorkerThreadEntry(void* arg) {
  WorkerBeeLoop(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
}

static void DrainQueue(Queue* queue) {
  void* data;
  int result;
  do {
    result = QueuePop(queue, &data);
  } while (result != QUEUE_EMPTY && result != QUEUE_NO_QUEUE && result != QUEUE_NO_FREE);
}

int WorkerBee_Shutdown() {
  if (gWorkerThreadRunning) {
    __atomic_store_n(&gWorkerStop, 1, __ATOMIC_RELEASE);
    WakeWorker(1);
    ThreadJoinTimed(gWorkerThread, 0);
    gWorkerThreadRunning = 0;
  }
  if (gWorkerReady) {
    DrainQueue(&gWorkerRequests);
    DrainQueue(&gWorkerDone);
    QueueDestroy(&gWorkerRequests);
    QueueDestroy(&gWorkerDone);
    ListClear(&gWorkerJobs);
    gWorkerReady = 0;
  }
  return 0;
}

int WorkerBee_Init() {
  WorkerBee_Shutdown();
  ListInit(&gWorkerJobs);
  ListSetAllocator(&gWorkerJobs, MemAllocWorkerBee, MemFree);
  gWorkerCounter = 0;
  gWorkerRunHere = 0;
  __atomic_store_n(&gWorkerUncounted, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&gWorkerStop, 0, __ATOMIC_RELAXED);
  int result = QueueCreate(&gWorkerRequests, 0, MemAllocWorkerBee, MemFree);
  if (result != QUEUE_OK) {
    GameLog("WorkerBee_Init(): request queue not created (%d)\n", result);
    return -1;
  }
  result = QueueCreate(&gWorkerDone, 0, MemAllocWorkerBee, MemFree);
  if (result != QUEUE_OK) {
    QueueDestroy(&gWorkerRequests);
    GameLog("WorkerBee_Init(): completion queue not created (%d)\n", result);
    return -1;
  }
  gWorkerReady = 1;
  ThreadDesc desc = {};
  desc.entry = WorkerThreadEntry;
  desc.priorityClass = 0;
  desc.arg = reinterpret_cast<void*>(static_cast<intptr_t>(1));
  desc.flags = THREAD_JOINABLE;
  desc.name = "workerbee";
  int started = ThreadStart(&gWorkerThread, &desc);
  if (started != 0) {
    // The main thread then runs every job itself at the barrier.
    GameLog("WorkerBee_Init(): worker thread not started (%d)\n", started);
  } else {
    gWorkerThreadRunning = 1;
  }
  return 0;
}

int WorkerBeeSubmit(WorkerBeeFn function, void* object, int32_t value) {
  if (!function) return 0;
  int32_t id = ++gWorkerCounter;
  WorkerBeeJob job = {WORKERBEE_QUEUED, id, value, 0, function, object};
  ListNode* node = gWorkerReady ? ListPushBack(&gWorkerJobs, &job, sizeof job) : NULL;
  if (!node) {
    // Nothing to queue it with: do the work now rather than lose it.
    GameLog("WorkerBeeSubmit(): job %d not queued, running it now\n", id);
    function(object);
    return id;
  }
  WorkerBeeJob* queued = static_cast<WorkerBeeJob*>(node->data);
  int result;
  do {
    result = QueuePush(&gWorkerRequests, queued);
  } while (result == QUEUE_BUSY);
  if (result == QUEUE_OK) WakeWorker(0);
  if (result != QUEUE_OK) {
    // Not on the request queue: run it on this thread, and the barrier counts it as done.
    GameLog("WorkerBeeSubmit(): job %d not queued (%d), running it now\n", id, result);
    StateStore(queued, WORKERBEE_RUNNING);
    function(object);
    StateStore(queued, WORKERBEE_DONE);
    gWorkerRunHere++;
  }
  return id;
}

int WorkerBeeUpdate(int help) {
  if (!gWorkerReady) return 0;
  if (help || !gWorkerThreadRunning) {
    for (;;) {
      void* data = NULL;
      int result = QueuePop(&gWorkerRequests, &data);
      if (result == QUEUE_EMPTY) break;
      if (result == QUEUE_OK && data) RunJob(static_cast<WorkerBeeJob*>(data));
    }
  }
  // The last jobs may still run on the worker: sleep until it has finished them.
  auto outstanding = [] {
    return QueueCount(&gWorkerDone) + __atomic_load_n(&gWorkerUncounted, __ATOMIC_ACQUIRE) +
               gWorkerRunHere <
           gWorkerJobs.count;
  };
  while (outstanding()) {
    uint32_t seen = __atomic_load_n(&gWorkerFinished, __ATOMIC_ACQUIRE);
    __atomic_store_n(&gBarrierWaiting, 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (outstanding()) FutexWait(&gWorkerFinished, seen);
    __atomic_store_n(&gBarrierWaiting, 0, __ATOMIC_RELAXED);
  }
  DrainQueue(&gWorkerDone);
  ListClear(&gWorkerJobs);
  gWorkerRunHere = 0;
  __atomic_store_n(&gWorkerUncounted, 0, __ATOMIC_RELAXED);
  return 0;
}

int WorkerBeeJobState(int id) {
  for (ListNode* node = gWorkerJobs.head; node; node = node->next) {
    const WorkerBeeJob* job = static_cast<const WorkerBeeJob*>(node->data);
    if (job && job->id == id) return StateLoad(job);
  }
  return -1;
}
