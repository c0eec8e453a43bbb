/*
 * Wraps malloc and free around one shared set of counts, which CountingAllocReset clears while it
 * sets the call number to refuse.
 */
#include "tests/support/counting_alloc.h"

#include <stdlib.h>

namespace testenv {

static AllocCounts gCounts;
static int gFailAt;

void CountingAllocReset(int failAt) {
  gCounts = AllocCounts{};
  gFailAt = failAt;
}

const AllocCounts& CountingAllocCounts() { return gCounts; }

void* CountingAlloc(size_t size) {
  if (size > gCounts.largest) gCounts.largest = size;
  // The first call counts as 1, so a gFailAt of 0 refuses nothing.
  if (++gCounts.allocs == gFailAt) return nullptr;
  void* block = malloc(size);
  if (block) gCounts.live++;
  return block;
}

void CountingFree(void* block) {
  if (block) {
    gCounts.frees++;
    gCounts.live--;
  }
  free(block);
}

}  // namespace testenv
