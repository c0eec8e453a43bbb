// A bounded item queue that hands data pointers from one thread to another. Its mutex is only
// ever tried: a caller that finds it held gets QUEUE_BUSY and tries again later.
// Depends on: core/alloc, core/ilist, core/thread.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/ilist.h"
#include "core/thread.h"

enum {
  QUEUE_OK = 0,
  QUEUE_NO_QUEUE = 1,
  QUEUE_NO_ALLOC = 2,      // no allocation function (create, push)
  QUEUE_NO_FREE = 3,       // no free function (create, pop)
  QUEUE_NO_OUTPUT = 4,     // no output pointer (pop)
  QUEUE_MUTEX_INIT = 5,    // initialising the mutex failed (create)
  QUEUE_MUTEX_FAILED = 6,  // taking the mutex failed for another reason than busy
  QUEUE_BUSY = 7,          // the mutex is held by someone else; nothing was done
  QUEUE_EMPTY = 8,
  QUEUE_FULL = 9,
  QUEUE_NO_MEMORY = 10,
};

// Caller storage; the queue owns its item records, never the data.
struct Queue {
  IListNode list;  // queued items, oldest first
  Mutex lock;
  AllocFn alloc;
  FreeFn free;
  int32_t count;  // read without the mutex (may be one item out of date)
  int32_t limit;  // 0: no limit
};

// A queued item: kind 1, the caller's data pointer as the last word.
struct QueueItem {
  IListNode node;
  void* data;
};

int QueueCreate(Queue* queue, int32_t limit, AllocFn alloc, FreeFn free);
int QueuePush(Queue* queue, void* data);
// Takes the oldest item's data; an empty queue stores null and answers QUEUE_EMPTY.
int QueuePop(Queue* queue, void** data);
// The number of queued items (1 for a null queue).
int32_t QueueCount(const Queue* queue);
// Destroys the mutex; items still queued are not freed (the owner drains the queue first).
int QueueDestroy(Queue* queue);
