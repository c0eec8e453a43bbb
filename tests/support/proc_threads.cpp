/*
 * Counts this process's threads by listing their kernel directory, once or repeatedly until an
 * expected number shows.
 */
#include "tests/support/proc_threads.h"

#include <dirent.h>

#include "tests/support/eventually.h"

namespace testenv {

int ProcessThreads() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

int ProcessThreadsSettledAt(int n) {
  iotest::Eventually([n] { return ProcessThreads() == n; });
  // Counted afresh, so a timeout returns the real number.
  return ProcessThreads();
}

}  // namespace testenv
