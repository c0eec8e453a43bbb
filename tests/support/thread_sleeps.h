// The threads of this process that carry one name, as the kernel sees them: whether all of them
// sleep, and how often they have gone to sleep so far (their voluntary context switches). A
// thread that sleeps until it has work shows the same count across steps that give it none.
// Depends on: nothing but /proc.
#pragma once

namespace iotest {

struct NamedThreads {
  int count = 0;
  bool allAsleep = true;
  long sleeps = 0;
};
NamedThreads NamedThreadsNow(const char* name);

}  // namespace iotest
