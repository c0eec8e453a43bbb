/*
 * Walks this process's task folder in /proc once and folds each thread whose name matches into one
 * result. With no match the count is 0 and allAsleep stays true, so a caller has to look at the
 * count as well.
 */
#include "tests/support/thread_sleeps.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace iotest {

NamedThreads NamedThreadsNow(const char* name) {
  NamedThreads d;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    char comm[32] = "";
    if (FILE* f = fopen((task + "/comm").c_str(), "r")) {
      if (!fgets(comm, sizeof comm, f)) comm[0] = 0;
      fclose(f);
    }
    comm[strcspn(comm, "\n")] = 0;
    // The kernel keeps at most 15 characters of a thread's name, so a longer name given here
    // matches nothing.
    if (strcmp(comm, name) != 0) continue;
    d.count++;
    if (FILE* f = fopen((task + "/status").c_str(), "r")) {
      char line[128];
      while (fgets(line, sizeof line, f)) {
        char state = 0;
        long n = 0;
        if (sscanf(line, "State: %c", &state) == 1 && state != 'S') d.allAsleep = false;
        if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) d.sleeps += n;
      }
      fclose(f);
    }
  }
  if (dir) closedir(dir);
  return d;
}

}  // namespace iotest
