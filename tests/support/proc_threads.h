// The threads of this process as the kernel lists them (/proc/self/task), for tests that check a
// module leaves no thread behind.
#pragma once

namespace testenv {

int ProcessThreads();
// The count once it is n, or what it is after a generous bound (a hung thread). A thread that was
// joined is still listed for a moment: the join returns when the thread has let go of its stack,
// the kernel drops it from the list a little later as it finishes exiting.
int ProcessThreadsSettledAt(int n);

}  // namespace testenv
