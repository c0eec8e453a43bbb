// The simulated VIO board (io/viosim.h) on the test's fake clock: when a FakeClock is installed,
// the board's Advance moves it, so that the board and the board library see the same time and
// time moves only when the test lets it.
#pragma once
#include "io/viosim.h"

namespace iotest {

class VioBoardSim : public ::VioBoardSim {
 public:
  VioBoardSim() : VioBoardSim(Config()) {}
  explicit VioBoardSim(const Config& config) : ::VioBoardSim(OnFakeClock(config)) {}

 private:
  static Config OnFakeClock(Config config);
};

}  // namespace iotest
