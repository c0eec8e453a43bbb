// The worker ("WorkerBee"): one thread that runs independent per-object jobs beside the main
// thread during a frame. WorkerBeeUpdate is the frame's barrier: it returns once every job
// submitted since the last barrier has run. The worker thread sleeps while there is nothing to
// do and is woken as soon as a job is submitted.
// Depends on: core/alloc, core/gamelog, core/list, core/queue, core/thread.
#pragma once
#include <stdint.h>

typedef void (*WorkerBeeFn)(void* object);

enum {
  WORKERBEE_QUEUED = 0,
  WORKERBEE_RUNNING = 1,
  WORKERBEE_DONE = 2,
};

struct WorkerBeeJob {
  int32_t state;  // WORKERBEE_QUEUED, _RUNNING, _DONE
  int32_t id;     // counting from 1 since WorkerBee_Init
  int32_t value;  // the caller's value, kept with the job
  int32_t reserved;
  WorkerBeeFn function;
  void* object;  // the function's argument
};

// Empties the job list, creates the queues and starts the worker thread; 0, or -1 when a
// queue cannot be made. A second call stops the running worker first.
int WorkerBee_Init();
// Stops and joins the worker thread and releases the queues (shutdown, tests).
int WorkerBee_Shutdown();
// The job's id; 0 when function is null.
int WorkerBeeSubmit(WorkerBeeFn function, void* object, int32_t value);
// The barrier; with help non-zero the calling thread runs queued jobs too. Returns 0.
int WorkerBeeUpdate(int help);
// The state of a job of the current frame, -1 when the list has no such job.
int WorkerBeeJobState(int id);
// The worker thread's body: mode above 0 loops until WorkerBee_Shutdown, sleeping while the
// queue is empty; mode 0 runs the queued jobs and returns the queue's answer once it is empty.
int WorkerBeeLoop(int mode);
