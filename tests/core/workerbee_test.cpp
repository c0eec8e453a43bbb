#include "core/workerbee.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/mempool.h"
#include "tests/support/eventually.h"

namespace {

class WorkerBeeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WorkerBee_Init(), 0); }
  void TearDown() override { WorkerBee_Shutdown(); }
};

struct Counter {
  std::atomic<int> runs{0};
};

void Count(void* object) { static_cast<Counter*>(object)->runs.fetch_add(1); }

TEST_F(WorkerBeeTest, EveryJobRunsExactlyOnceBeforeTheBarrierReturns) {
  for (int help = 1; help >= 0; help--) {
    std::vector<Counter> counters(100);
    std::vector<int> ids;
    for (Counter& counter : counters) ids.push_back(WorkerBeeSubmit(Count, &counter, 7));
    for (size_t i = 1; i < ids.size(); i++) ASSERT_EQ(ids[i], ids[i - 1] + 1);
    int state = WorkerBeeJobState(ids[0]);
    EXPECT_TRUE(state >= WORKERBEE_QUEUED && state <= WORKERBEE_DONE);
    EXPECT_EQ(WorkerBeeUpdate(help), 0);
    for (const Counter& counter : counters) ASSERT_EQ(counter.runs.load(), 1) << "help " << help;
    EXPECT_EQ(WorkerBeeJobState(ids[0]), -1);
    EXPECT_EQ(WorkerBeeJobState(ids[99]), -1);
  }
}

// The worker sleeps while it has nothing to do and a submitted job wakes it: it runs the job
// with no barrier to help, and many round trips in a row never leave a job for a sleeping
// worker (a lost wake-up would hang the barrier).
TEST_F(WorkerBeeTest, AnIdleWorkerWakesForEveryJob) {
  Counter first;
  int id = WorkerBeeSubmit(Count, &first, 0);
  ASSERT_GT(id, 0);
  EXPECT_TRUE(iotest::Eventually([&] { return first.runs.load() == 1; }));
  EXPECT_TRUE(iotest::Eventually([&] { return WorkerBeeJobState(id) == WORKERBEE_DONE; }));
  WorkerBeeUpdate(0);

  Counter counter;
  for (int i = 0; i < 20000; i++) {
    WorkerBeeSubmit(Count, &counter, 0);
    if (i % 500 == 0) std::this_thread::yield();  // now and then the worker goes to sleep
    WorkerBeeUpdate(0);
  }
  EXPECT_EQ(counter.runs.load(), 20000);
}

TEST_F(WorkerBeeTest, EmptyFrameAndNullFunction) {
  EXPECT_EQ(WorkerBeeUpdate(1), 0);
  EXPECT_EQ(WorkerBeeSubmit(nullptr, nullptr, 0), 0);
  EXPECT_EQ(WorkerBeeUpdate(0), 0);
  Counter counter;
  EXPECT_EQ(WorkerBeeSubmit(Count, &counter, 0), 1);  // ids count from 1 after init
  // The job must be done before its counter leaves scope.
  EXPECT_EQ(WorkerBeeUpdate(0), 0);
  EXPECT_EQ(counter.runs.load(), 1);
}

TEST_F(WorkerBeeTest, LoopModeZeroRunsTheQueueAndEndsWhenEmpty) {
  WorkerBee_Shutdown();
  ASSERT_EQ(WorkerBee_Init(), 0);
  Counter counter;
  for (int i = 0; i < 10; i++) WorkerBeeSubmit(Count, &counter, 0);
  // Whatever the worker thread has not taken yet, this call does.
  int result = WorkerBeeLoop(0);
  EXPECT_EQ(result, 8);
  WorkerBeeUpdate(0);
  EXPECT_EQ(counter.runs.load(), 10);
}

#if !defined(ZQ_POOLS_MALLOC)
// With the pools used up nothing can be queued: the job runs at once instead of being lost,
// and the barrier does not wait for it.
TEST_F(WorkerBeeTest, JobThatCannotBeQueuedStillRunsAndTheBarrierReturns) {
  std::vector<void*> taken;
  for (int i = 0; i < 10000000; i++) {
    void* block = MMS_Alloc(sizeof(WorkerBeeJob));
    if (!block) break;
    taken.push_back(block);
  }
  Counter counter;
  int id = WorkerBeeSubmit(Count, &counter, 0);
  EXPECT_GT(id, 0);
  EXPECT_EQ(counter.runs.load(), 1);
  EXPECT_EQ(WorkerBeeUpdate(1), 0);
  for (void* block : taken) MMS_Free(block);
  EXPECT_EQ(counter.runs.load(), 1);
}
#endif

}  // namespace
