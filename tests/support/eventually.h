// Waiting for another thread to reach a state that can only be read, not waited on (the board
// library's read thread noticing a lost board, a manager thread taking a step). The wait yields
// while it polls and gives up only after a generous bound that stands for a hung thread, not
// for a timing check: on a loaded machine a thread hand-off may take a long while.
#pragma once
#include <chrono>
#include <thread>

namespace iotest {

template <typename F>
bool Eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace iotest
