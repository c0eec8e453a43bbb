/*
 * Hands pointers between threads through a linked list whose item records are allocated on push
 * and freed on pop. QueueCreate has to succeed first, since it sets up the mutex and stores the
 * two memory functions that QueuePush and QueuePop call. List and count change together under that
 * mutex, so a caller that got it sees them agree.
 */
#include "core/queue.h"

#include <stddef.h>

// count is written under the mutex but read without it (QueueCount, the full test), so every
// access is atomic; the release store also publishes whatever the pusher wrote before.
static int32_t CountLoad(const Queue* queue) {
  return __atomic_load_n(&queue->count, __ATOMIC_ACQUIRE);
}
static void CountStore(Queue* queue, int32_t value) {
  __atomic_store_n(&queue->count, value, __ATOMIC_RELEASE);
}

static int QueueTryLock(Queue* queue) {
  int result = MutexTryLock(&queue->lock);
  if (result == MUTEX_OK) return QUEUE_OK;
  return result == MUTEX_BUSY ? QUEUE_BUSY : QUEUE_MUTEX_FAILED;
}

int QueueCreate(Queue* queue, int32_t limit, AllocFn alloc, FreeFn free) {
  if (!queue) return QUEUE_NO_QUEUE;
  if (!alloc) return QUEUE_NO_ALLOC;
  if (!free) return QUEUE_NO_FREE;
  if (MutexInit(&queue->lock) != MUTEX_OK) return QUEUE_MUTEX_INIT;
  int result = QueueTryLock(queue);
  if (result != QUEUE_OK) return result;
  IListInit(&queue->list);
  queue->alloc = alloc;
  queue->free = free;
  queue->limit = limit;
  CountStore(queue, 0);
  MutexUnlock(&queue->lock);
  return QUEUE_OK;
}

int QueuePush(Queue* queue, void* data) {
  if (!queue) return QUEUE_NO_QUEUE;
  if (!queue->alloc) return QUEUE_NO_ALLOC;
  // Tested before the mutex is tried, so a full queue answers QUEUE_FULL even while another thread
  // holds it. With limit 2 and two items queued, nothing is allocated.
  if (queue->limit != 0 && CountLoad(queue) >= queue->limit) return QUEUE_FULL;
  int result = QueueTryLock(queue);
  if (result != QUEUE_OK) return result;
  // Allocated under the mutex, as QueuePop frees under it, so the two functions never overlap for
  // one queue. On failure the list and count are still unchanged.
  QueueItem* item = static_cast<QueueItem*>(queue->alloc(sizeof(QueueItem)));
  if (!item) {
    MutexUnlock(&queue->lock);
    return QUEUE_NO_MEMORY;
  }
  IListInit(&item->node);
  item->node.type = 1;
  item->data = data;
  IListAppend(&queue->list, &item->node);
  CountStore(queue, queue->count + 1);
  MutexUnlock(&queue->lock);
  return QUEUE_OK;
}

int QueuePop(Queue* queue, void** data) {
  if (!queue) return QUEUE_NO_QUEUE;
  if (!queue->free) return QUEUE_NO_FREE;
  if (!data) return QUEUE_NO_OUTPUT;
  int result = QueueTryLock(queue);
  // Here *data is left as it was; only an empty queue stores null.
  if (result != QUEUE_OK) return result;
  IListNode* node = IListRemoveFirst(&queue->list);
  if (!node) {
    MutexUnlock(&queue->lock);
    *data = NULL;
    return QUEUE_EMPTY;
  }
  // Valid only while node stays the first member of QueueItem.
  QueueItem* item = reinterpret_cast<QueueItem*>(node);
  *data = item->data;
  queue->free(item);
  CountStore(queue, queue->count - 1);
  MutexUnlock(&queue->lock);
  return QUEUE_OK;
}

int32_t QueueCount(const Queue* queue) {
  if (!queue) return 1;
  return CountLoad(queue);
}

int QueueDestroy(Queue* queue) {
  if (!queue) return 1;
  MutexDestroy(&queue->lock);
  return 0;
}
