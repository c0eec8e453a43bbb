/*
 * Checks how an Allocator picks the functions behind it: empty members or a null Allocator still
 * give a usable block, and AllocatorSet replaces just the members it is handed. The second test
 * takes blocks from the pool entry points and checks that the zero-filling ones return cleared
 * memory and refuse an oversized request.
 */
#include "core/alloc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/mempool.h"
#include "tests/support/counting_alloc.h"

using testenv::CountingAlloc;
using testenv::CountingAllocCounts;
using testenv::CountingFree;

TEST(Allocator, EmptyMembersMeanMallocAndFree) {
  Allocator zero = {};
  void* p = AllocatorAlloc(&zero, 32);
  ASSERT_NE(p, nullptr);
  AllocatorFree(&zero, p);
  AllocatorFree(nullptr, AllocatorAlloc(nullptr, 8));

  testenv::CountingAllocReset();
  Allocator a = {};
  EXPECT_EQ(AllocatorSet(nullptr, CountingAlloc, CountingFree), -1);
  EXPECT_EQ(AllocatorSet(&a, CountingAlloc, CountingFree), 0);
  EXPECT_EQ(AllocatorSet(&a, malloc, nullptr), 0);  // a null free leaves the member as it was
  EXPECT_EQ(a.free, CountingFree);
  // Here the block comes from malloc, set by the second successful call, and goes back through the
  // CountingFree kept from the first: hence 0 counted allocations against 1 counted free.
  AllocatorFree(&a, AllocatorAlloc(&a, 8));
  EXPECT_EQ(CountingAllocCounts().allocs, 0);
  EXPECT_EQ(CountingAllocCounts().frees, 1);
}

TEST(Allocator, EntryPointsServeFromThePools) {
  Allocator pool = AllocatorPool(MemAllocSound);
  unsigned char* p = static_cast<unsigned char*>(AllocatorAlloc(&pool, 100));
  ASSERT_NE(p, nullptr);
  AllocatorFree(&pool, p);

  unsigned char* z = static_cast<unsigned char*>(MemCallocTrigger(64));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(z[i], 0);
  MMS_Free(z);
  unsigned char* arr = static_cast<unsigned char*>(MemCallocVideo(8, 8));
  for (int i = 0; i < 64; i++) EXPECT_EQ(arr[i], 0);
  MMS_Free(arr);
#if !defined(ZQ_POOLS_MALLOC)
  // A failed zero-filled request writes nothing and returns null.
  EXPECT_EQ(MemCallocObj(size_t(1) << 40), nullptr);
#endif
}
