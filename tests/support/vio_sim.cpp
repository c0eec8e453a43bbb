/*
 * Gives a board configuration without a moveClock hook one that advances the installed FakeClock,
 * if there is one.
 */
#include "tests/support/vio_sim.h"

#include "tests/support/fake_clock.h"

namespace iotest {

static void MoveFakeClock(uint32_t ms) {
  if (testenv::FakeClock* clock = testenv::FakeClock::Installed()) clock->AdvanceMs(ms);
}

VioBoardSim::Config VioBoardSim::OnFakeClock(Config config) {
  if (!config.moveClock) config.moveClock = MoveFakeClock;
  return config;
}

}  // namespace iotest
