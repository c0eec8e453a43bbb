// The whole game program in a benchmark: its install folder staged as tools/run-game.sh stages
// it (tools/stage-data.sh: data/ with the packs, sounds, floor maps, movies and wind noise the
// build made, version.txt beside it and a development install's key files in zquser/), from a
// temporary folder that links the build's generated pieces, removed when the program ends; and
// work run in a fresh process (a fork), so that each run starts as the program does, with nothing
// set up by a run before it. The benchmark target names the build folder in ZQ_BUILD_DIR and the
// staging script in ZQ_STAGE_SCRIPT.
// Depends on: nothing of the program (the build's output and tools/stage-data.sh).
#pragma once
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench {

// A clock's reading in milliseconds (CLOCK_MONOTONIC for the wall, CLOCK_THREAD_CPUTIME_ID or
// CLOCK_PROCESS_CPUTIME_ID for CPU time).
inline double ClockMs(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct GameStage {
  std::string base, root;
  GameStage() {
    char tmpl[] = "/tmp/zqstage.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    base = tmpl;
    root = base + "/stage";
    namespace fs = std::filesystem;
    for (const char* piece : {"t6", "snd", "floormaps", "glcgz", "wind", "tools"}) {
      std::error_code ec;
      fs::create_directory_symlink(std::string(ZQ_BUILD_DIR) + "/" + piece, base + "/" + piece, ec);
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
      execl("/bin/bash", "bash", ZQ_STAGE_SCRIPT, base.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "staging the data set into %s failed\n", base.c_str());
      abort();
    }
  }
  ~GameStage() { std::filesystem::remove_all(base); }
};

// The staged install folder of this benchmark program (staged by the first call).
inline const GameStage& TheGameStage() {
  static GameStage stage;
  return stage;
}

// Runs work (returning a plain record R) in a child process with its standard output thrown
// away (the program's placeholders' notes would only clutter the table); the record comes back
// through a pipe. False when the child failed.
template <typename R, typename Work>
bool RunInChild(Work work, R* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const R measured = work();
    const bool sent = write(fds[1], &measured, sizeof measured) == sizeof measured;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  const bool got = read(fds[0], out, sizeof *out) == sizeof *out;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench
