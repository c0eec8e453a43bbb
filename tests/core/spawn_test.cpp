// Child processes: started from an argument list with an empty signal mask whatever the starting
// thread blocks and no signal ignored whatever the caller ignores, their standard output where
// asked; what cannot be started or waited for is reported by its error number.
#include "core/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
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

// The game ignores a closed pipe; its children ignore nothing, so a script and what it starts
// can be ended by one. The caller keeps its own ignores.
TEST(Spawn, AChildIgnoresNoSignalItsCallerIgnores) {
  testenv::TempDir dir;
  const std::string out = dir / "ignored";
  struct sigaction ignore, oldPipe, oldFileSize;
  memset(&ignore, 0, sizeof ignore);
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &oldPipe), 0);
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &oldFileSize), 0);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const char* argv[] = {"grep", "^SigIgn", "/proc/self/status", nullptr};
  pid_t pid;
  const int spawned = SpawnProgram(&pid, argv, fd, SPAWN_SEARCH_PATH);
  close(fd);
  int waited = -1, status = -1;
  if (spawned == 0) waited = SpawnWait(pid, &status);
  struct sigaction pipeHere;
  sigaction(SIGPIPE, &oldPipe, &pipeHere);
  sigaction(SIGXFSZ, &oldFileSize, nullptr);
  EXPECT_EQ(pipeHere.sa_handler, SIG_IGN);
  ASSERT_EQ(spawned, 0);
  ASSERT_EQ(waited, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string line = testenv::ReadFile(out);
  unsigned long long ignored = ~0ull;
  ASSERT_EQ(sscanf(line.c_str(), "SigIgn: %llx", &ignored), 1) << line;
  // The C library keeps the signals below SIGRTMIN that follow the standard ones for itself, and
  // its spawn leaves them ignored; a program sees none of them.
  for (int sig = 1; sig <= 64; ++sig) {
    if (sig > 31 && sig < SIGRTMIN) continue;
    EXPECT_EQ((ignored >> (sig - 1)) & 1, 0u) << "signal " << sig << " ignored: " << line;
  }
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
