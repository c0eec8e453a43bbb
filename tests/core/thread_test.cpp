#include "core/thread.h"

#include <errno.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>

TEST(Thread, PriorityClassesOverTheFifoRange) {
  struct Case {
    int cls;
    int expected;
  } cases[] = {{1, 2}, {2, 1}, {3, 98}, {4, 99}, {0, 50}, {7, 50}, {-1, 50}};
  for (const Case& c : cases) EXPECT_EQ(ThreadPriorityForClass(c.cls, 1, 99), c.expected) << c.cls;
}

struct Seen {
  std::atomic<int> ran{0};
  int policy = -1;
  int priority = -1;
};

static void Record(void* arg) {
  Seen* seen = static_cast<Seen*>(arg);
  sched_param param;
  pthread_getschedparam(pthread_self(), &seen->policy, &param);
  seen->priority = param.sched_priority;
  seen->ran = 1;
}

// Only a thread that asks for real-time scheduling gets it (as root); every other one runs under
// the normal policy whatever its class, so that a looping thread cannot starve the frame thread.
TEST(Thread, OnlyRealTimeThreadsGetTheFifoPolicy) {
  for (uint32_t flags : {uint32_t{THREAD_JOINABLE}, uint32_t{THREAD_JOINABLE | THREAD_REALTIME}}) {
    Seen seen;
    ThreadDesc desc = {Record, 4, &seen, flags};
    ThreadHandle handle;
    ASSERT_EQ(ThreadStart(&handle, &desc), 0);
    EXPECT_EQ(ThreadJoinTimed(handle, 0), 0);
    EXPECT_EQ(seen.ran.load(), 1);
    if (geteuid() != 0 || !(flags & THREAD_REALTIME)) {
      EXPECT_EQ(seen.policy, SCHED_OTHER) << flags;
      EXPECT_EQ(seen.priority, 0);
    } else if (seen.policy == SCHED_FIFO) {
      EXPECT_EQ(seen.priority, sched_get_priority_max(SCHED_FIFO));
    } else {
      // Root without real-time rights (a container) falls back to normal scheduling.
      EXPECT_EQ(seen.policy, SCHED_OTHER);
    }
  }
}

TEST(Thread, DetachedThreadCannotBeJoined) {
  Seen seen;
  ThreadDesc desc = {Record, 0, &seen, 0};
  ThreadHandle handle;
  ASSERT_EQ(ThreadStart(&handle, &desc), 0);
  while (!seen.ran) SleepMs(1);
  EXPECT_NE(pthread_join(handle, nullptr), 0);
}

static void WaitForRelease(void* arg) {
  std::atomic<int>* release = static_cast<std::atomic<int>*>(arg);
  while (!release->load()) SleepMs(1);
}

// A thread still running past the limit gives a time-out, one that ends within it is joined.
TEST(Thread, TimedJoinEndsAtItsLimit) {
  std::atomic<int> release{0};
  ThreadDesc desc = {WaitForRelease, 0, &release, THREAD_JOINABLE};
  ThreadHandle handle;
  ASSERT_EQ(ThreadStart(&handle, &desc), 0);
  EXPECT_EQ(ThreadJoinTimed(handle, 5), ETIMEDOUT);
  release = 1;
  EXPECT_EQ(ThreadJoinTimed(handle, 60000), 0);
}

static void RecordName(void* arg) {
  char* name = static_cast<char*>(arg);
  pthread_getname_np(pthread_self(), name, 16);
}

// A thread carries the name it was started with (the first 15 characters, all the system
// keeps), so that a report of the process's threads can tell them apart; without one it keeps
// the process's name.
TEST(Thread, StartsUnderTheNameItIsGiven) {
  char process[16] = "";
  pthread_getname_np(pthread_self(), process, sizeof process);
  const struct {
    const char* given;
    const char* seen;
  } cases[] = {{"save-writer", "save-writer"},
               {"a-name-longer-than-fifteen", "a-name-longer-t"},
               {nullptr, process},
               {"", process}};
  for (const auto& c : cases) {
    char seen[16] = "?";
    ThreadDesc desc = {RecordName, 0, seen, THREAD_JOINABLE, c.given};
    ThreadHandle handle;
    ASSERT_EQ(ThreadStart(&handle, &desc), 0);
    EXPECT_EQ(ThreadJoinTimed(handle, 0), 0);
    EXPECT_STREQ(seen, c.seen) << (c.given ? c.given : "(null)");
  }
  // Named from outside, as threads made by the standard library are.
  std::atomic<int> release{0};
  ThreadDesc desc = {WaitForRelease, 0, &release, THREAD_JOINABLE};
  ThreadHandle handle;
  ASSERT_EQ(ThreadStart(&handle, &desc), 0);
  ThreadSetName(handle, "video-decode-worker");
  char seen[16] = "";
  pthread_getname_np(handle, seen, sizeof seen);
  EXPECT_STREQ(seen, "video-decode-wo");
  release = 1;
  EXPECT_EQ(ThreadJoinTimed(handle, 0), 0);
}

static void RecordMask(void* arg) {
  pthread_sigmask(SIG_SETMASK, nullptr, static_cast<sigset_t*>(arg));
}

// A termination request's handler may wait for the save writer, so no thread the engine starts
// may take one: they go to the main thread. Other signals are left as they were, and so is the
// starting thread's own mask.
TEST(Thread, TerminationRequestsAreLeftToTheMainThread) {
  sigset_t before, after, seen;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sigemptyset(&seen);
  ThreadDesc desc = {RecordMask, 0, &seen, THREAD_JOINABLE};
  ThreadHandle handle;
  ASSERT_EQ(ThreadStart(&handle, &desc), 0);
  ASSERT_EQ(ThreadJoinTimed(handle, 0), 0);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EQ(sigismember(&seen, sig), 1) << sig;
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
  }
  for (int sig : {SIGUSR1, SIGALRM, SIGSEGV}) {
    EXPECT_EQ(sigismember(&seen, sig), sigismember(&before, sig)) << sig;
  }
}

TEST(Thread, NullHandleIsRefused) {
  ThreadDesc desc = {Record, 0, nullptr, 0};
  EXPECT_EQ(ThreadStart(nullptr, &desc), -1);
}

static void HoldFor(void* arg) {
  Mutex* m = static_cast<Mutex*>(arg);
  EXPECT_EQ(MutexTryLock(m), MUTEX_BUSY);
}

TEST(Mutex, WrappersReturnTheirOwnCodes) {
  Mutex m;
  EXPECT_EQ(MutexInit(&m), MUTEX_OK);
  EXPECT_EQ(MutexTryLock(&m), MUTEX_OK);
  ThreadDesc desc = {HoldFor, 0, &m, THREAD_JOINABLE};
  ThreadHandle handle;
  ASSERT_EQ(ThreadStart(&handle, &desc), 0);
  ThreadJoinTimed(handle, 0);
  EXPECT_EQ(MutexUnlock(&m), MUTEX_OK);
  EXPECT_EQ(MutexLockWait(&m), MUTEX_OK);
  EXPECT_EQ(MutexUnlock(&m), MUTEX_OK);
  EXPECT_EQ(MutexDestroy(&m), MUTEX_OK);

  EXPECT_EQ(MutexInit(nullptr), MUTEX_INVALID);
  EXPECT_EQ(MutexTryLock(nullptr), MUTEX_INVALID);
  EXPECT_EQ(MutexUnlock(nullptr), MUTEX_INVALID);
  EXPECT_EQ(MutexDestroy(nullptr), MUTEX_INVALID);
}
