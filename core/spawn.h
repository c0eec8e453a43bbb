// Child processes: runs an external program from an argument list, never through a shell, and
// waits for it. Every child starts with an empty signal mask whatever its caller's thread blocks:
// the engine's threads block the termination requests (core/thread), and a child that inherited
// that mask (a script and everything it starts) could not be stopped by them. Every child also
// starts with each signal at its default action: one its caller ignores (the game ignores a
// closed pipe) would stay ignored in the child and in whatever the child starts.
// Depends on: no other module.
#pragma once
#include <sys/types.h>

enum {
  SPAWN_SEARCH_PATH = 1,  // a program name without '/' is looked up on the PATH
};

// Starts argv[0] with the arguments argv (null-terminated) and the caller's environment;
// stdoutFd >= 0 becomes the child's standard output (and is not left open under its own number).
// 0 with the child's id in *pid, or the system's error number when the program cannot be started
// (no such file, not executable, no process to be had).
int SpawnProgram(pid_t* pid, const char* const argv[], int stdoutFd, unsigned flags);
// Waits for the child, again after an interrupted wait: 0 with its wait status in *status (may
// be null), or the system's error number (ECHILD: no such child, or children reaped by the
// system).
int SpawnWait(pid_t pid, int* status);
