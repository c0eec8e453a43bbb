// A malloc and free that count, for the tests that check that a module takes its memory from
// the allocator it is handed and gives every block back, or asks for no more than it should.
// One set of counts for the program; CountingAllocReset zeroes them before each check.
#pragma once
#include <stddef.h>

namespace testenv {

struct AllocCounts {
  int allocs;      // calls of CountingAlloc, refused ones included
  int frees;       // blocks given to CountingFree (a null pointer is no block)
  int live;        // blocks handed out and not yet given back
  size_t largest;  // the largest size asked for
};

// Zeroes the counts. With failAt above 0 the failAt-th allocation from now on answers null
// (and is counted in allocs only).
void CountingAllocReset(int failAt = 0);
const AllocCounts& CountingAllocCounts();

void* CountingAlloc(size_t size);
void CountingFree(void* block);

}  // namespace testenv
