#include "core/spawn.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int SpawnProgram(pid_t* pid, const char* const argv[], int stdoutFd, unsigned flags) {
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  if (rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Every signal at its default action in the child. A handler is reset by the exec anyway, but
  // an ignored signal stays ignored across it (the game ignores a closed pipe), and a
  // non-interactive shell cannot undo an ignore it inherited.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) {
    posix_spawnattr_destroy(&attr);
    return rc;
  }
  if (stdoutFd >= 0 && stdoutFd != STDOUT_FILENO) {
    rc = posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_addclose(&actions, stdoutFd);
  }
  if (rc == 0) {
    char* const* args = const_cast<char* const*>(argv);
    rc = (flags & SPAWN_SEARCH_PATH) ? posix_spawnp(pid, argv[0], &actions, &attr, args, environ)
                                     : posix_spawn(pid, argv[0], &actions, &attr, args, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int SpawnWait(pid_t pid, int* status) {
  int s = 0;
  while (waitpid(pid, &s, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  if (status) *status = s;
  return 0;
}
