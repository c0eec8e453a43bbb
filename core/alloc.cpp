/*
 * Routes allocation through the function pair that a container carries, falling back to malloc and
 * free for a null member, and expands the entry-point list into one small pool-forwarding function
 * per name.
 */
#include "core/alloc.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/mempool.h"

int AllocatorSet(Allocator* a, AllocFn alloc, FreeFn free) {
  if (!a) return -1;
  // A null argument keeps the current function, so this call cannot return a member to the malloc
  // default.
  if (alloc) a->alloc = alloc;
  if (free) a->free = free;
  return 0;
}

void* AllocatorAlloc(const Allocator* a, size_t size) {
  if (a && a->alloc) return a->alloc(size);
  return malloc(size);
}

void AllocatorFree(const Allocator* a, void* ptr) {
  if (a && a->free) {
    a->free(ptr);
  } else {
    free(ptr);
  }
}

void MemFree(void* ptr) { MMS_Free(ptr); }

Allocator AllocatorPool(AllocFn entry) {
  Allocator a;
  a.alloc = entry;
  a.free = MemFree;
  return a;
}

// Every entry point forwards to the pools, so a pool failure report names the module in its
// call-stack trace.
#define ZQ_DEFINE_PLAIN(name) \
  void* name(size_t size) { return MMS_Alloc(size); }
#define ZQ_DEFINE_ZERO(name) \
  void* name(size_t size) { return MMS_AllocZero(size); }
#define ZQ_DEFINE_ARRAY(name) \
  void* name(size_t count, size_t size) { return MMS_Calloc(count, size); }
ZQ_ALLOC_ENTRY_POINTS(ZQ_DEFINE_PLAIN, ZQ_DEFINE_ZERO, ZQ_DEFINE_ARRAY)
