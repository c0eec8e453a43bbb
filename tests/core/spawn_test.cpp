// Child processes: started from an argument list with an empty signal mask whatever the starting
// thread blocks, their standard output where asked; what cannot be started or waited for is
// reported by its error number.
#include "core/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/thread.h"
#include "tests/support/testenv.h"

namespace {

struct MaskRun {
  std::string out;
  int blockedHere = -1;
  int spawned = -1, waited = -1, status = -1;
};

// On a thread the engine starts: grep writes the blocked signals of its own process to the file.
void SpawnMaskReader(void* arg) {
  MaskRun* r = static_cast<MaskRun*>(arg);
  sigset_t mine;
  pthread_sigmask(SIG_SETMASK, nullptr, &mine);
  r->blockedHere =
      sigismember(&mine, SIGTERM) + sigismember(&mine, SIGINT) + sigismember(&mine, SIGHUP);
  const int fd = open(r->out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* argv[] = {"grep", "^SigBlk", "/proc/self/status", nullptr};
  pid_t pid;
  r->spawned = SpawnProgram(&pid, argv, fd, SPAWN_SEARCH_PATH);
  close(fd);
  if (r->spawned == 0) r->waited = SpawnWait(pid, &r->status);
}

// The thread blocks the termination requests; its child blocks nothing, so a request stops the
// child and whatever it starts.
TEST(Spawn, AThreadsChildBlocksNoSignal) {
  testenv::TempDir dir;
  MaskRun r;
  r.out = dir / "mask";
  ThreadDesc desc = {SpawnMaskReader, 0, &r, THREAD_JOINABLE};
  ThreadHandle handle;
  ASSERT_EQ(ThreadStart(&handle, &desc), 0);
  ASSERT_EQ(ThreadJoinTimed(handle, 0), 0);
  EXPECT_EQ(r.blockedHere, 3);
  ASSERT_EQ(r.spawned, 0);
  ASSERT_EQ(r.waited, 0);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  EXPECT_EQ(testenv::ReadFile(r.out), "SigBlk:\t0000000000000000\n");
}

TEST(Spawn, WhatCannotBeStartedOrWaitedForIsReported) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "text", "not a program\n");
  struct {
    std::string program;
    unsigned flags;
    int error;
  } cases[] = {
      {dir / "absent", 0, ENOENT},
      {dir / "text", 0, EACCES},  // not executable
      {"true", 0, ENOENT},        // a bare name is looked up on the PATH only when asked
      {"true", SPAWN_SEARCH_PATH, 0},
  };
  for (const auto& c : cases) {
    const char* argv[] = {c.program.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(SpawnProgram(&pid, argv, -1, c.flags), c.error) << c.program << " " << c.flags;
    if (c.error != 0) continue;
    int status = -1;
    EXPECT_EQ(SpawnWait(pid, &status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(SpawnWait(pid, &status), ECHILD);  // waited for already
  }
}

}  // namespace
