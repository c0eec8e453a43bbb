/*
 * Runs a first-in, first-out pointer queue through its result codes, filling, emptying and
 * blocking it on purpose. The fixture holds one queue, but each test creates it with its own limit
 * and allocator, so creation comes first. After the test, teardown empties the queue and then
 * destroys it. The payloads are the fixture's own integers, compared by address.
 */
#include "core/queue.h"

#include <gtest/gtest.h>

#include "core/alloc.h"

namespace {

class QueueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    void* data;
    while (QueuePop(&queue_, &data) == QUEUE_OK) {
    }
    QueueDestroy(&queue_);
  }
  Queue queue_;
  int a_ = 1, b_ = 2, c_ = 3;
};

TEST_F(QueueTest, LimitAnswersFullUntilAPop) {
  ASSERT_EQ(QueueCreate(&queue_, 2, MemAllocSys, MemFree), QUEUE_OK);
  EXPECT_EQ(QueuePush(&queue_, &a_), QUEUE_OK);
  EXPECT_EQ(QueuePush(&queue_, &b_), QUEUE_OK);
  EXPECT_EQ(QueuePush(&queue_, &c_), QUEUE_FULL);
  EXPECT_EQ(QueueCount(&queue_), 2);
  void* data = nullptr;
  EXPECT_EQ(QueuePop(&queue_, &data), QUEUE_OK);
  EXPECT_EQ(data, &a_);  // oldest first
  EXPECT_EQ(QueuePush(&queue_, &c_), QUEUE_OK);
  EXPECT_EQ(QueuePop(&queue_, &data), QUEUE_OK);
  EXPECT_EQ(data, &b_);
  EXPECT_EQ(QueuePop(&queue_, &data), QUEUE_OK);
  EXPECT_EQ(data, &c_);
  // An empty pop overwrites the output with null, unlike a busy one, which leaves it alone.
  EXPECT_EQ(QueuePop(&queue_, &data), QUEUE_EMPTY);
  EXPECT_EQ(data, nullptr);
}

TEST_F(QueueTest, NoLimitNeverFull) {
  // A limit of 0 means unbounded.
  ASSERT_EQ(QueueCreate(&queue_, 0, MemAllocSys, MemFree), QUEUE_OK);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(QueuePush(&queue_, &a_), QUEUE_OK);
  EXPECT_EQ(QueueCount(&queue_), 1000);
}

TEST_F(QueueTest, HeldMutexAnswersBusyAndChangesNothing) {
  ASSERT_EQ(QueueCreate(&queue_, 0, MemAllocSys, MemFree), QUEUE_OK);
  ASSERT_EQ(QueuePush(&queue_, &a_), QUEUE_OK);
  ASSERT_EQ(MutexTryLock(&queue_.lock), MUTEX_OK);  // someone else holds it
  // Preset to a non-null address, so an untouched output differs from one cleared to null.
  void* data = &b_;
  EXPECT_EQ(QueuePush(&queue_, &b_), QUEUE_BUSY);
  EXPECT_EQ(QueuePop(&queue_, &data), QUEUE_BUSY);
  EXPECT_EQ(data, &b_);
  // Counting still answers while the mutex is held.
  EXPECT_EQ(QueueCount(&queue_), 1);
  MutexUnlock(&queue_.lock);
  EXPECT_EQ(QueuePop(&queue_, &data), QUEUE_OK);
  EXPECT_EQ(data, &a_);
}

TEST_F(QueueTest, MissingArgumentCodes) {
  void* data;
  EXPECT_EQ(QueueCreate(nullptr, 0, MemAllocSys, MemFree), QUEUE_NO_QUEUE);
  EXPECT_EQ(QueueCreate(&queue_, 0, nullptr, MemFree), QUEUE_NO_ALLOC);
  EXPECT_EQ(QueueCreate(&queue_, 0, MemAllocSys, nullptr), QUEUE_NO_FREE);
  ASSERT_EQ(QueueCreate(&queue_, 0, MemAllocSys, MemFree), QUEUE_OK);
  EXPECT_EQ(QueuePush(nullptr, &a_), QUEUE_NO_QUEUE);
  EXPECT_EQ(QueuePop(nullptr, &data), QUEUE_NO_QUEUE);
  EXPECT_EQ(QueuePop(&queue_, nullptr), QUEUE_NO_OUTPUT);
  EXPECT_EQ(QueueCount(nullptr), 1);
  EXPECT_EQ(QueueDestroy(nullptr), 1);
}

TEST_F(QueueTest, OutOfMemoryOnPushLeavesTheQueueAsItWas) {
  struct Failing {
    static void* Alloc(size_t) { return nullptr; }
  };
  // Creation succeeds with an allocator that yields nothing, so the shortage first shows at the
  // push.
  ASSERT_EQ(QueueCreate(&queue_, 0, Failing::Alloc, MemFree), QUEUE_OK);
  EXPECT_EQ(QueuePush(&queue_, &a_), QUEUE_NO_MEMORY);
  EXPECT_EQ(QueueCount(&queue_), 0);
  EXPECT_EQ(MutexTryLock(&queue_.lock), MUTEX_OK);  // released again
  MutexUnlock(&queue_.lock);
}

}  // namespace
