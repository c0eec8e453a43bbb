// A test fixture with the simulated USB bus, a simulated VIO board, a fresh board library and
// the fake clock that both of them read (board->Advance moves it). Faults the board saw in the
// host's packets (bad sums) fail the test.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "io/usbdev.h"
#include "io/vio.h"
#include "tests/support/fake_clock.h"
#include "tests/support/vio_sim.h"

namespace iotest {

class VioSimTest : public ::testing::Test {
 protected:
  // Streaming is off unless a test asks for it, so each packet is one the test caused.
  virtual VioBoardSim::Config BoardConfig() {
    VioBoardSim::Config c;
    c.streamMs = 0;
    return c;
  }
  void SetUp() override {
    usbdev_exit();
    usbdev_backend_select("simulated");
    usbdev_init();
    board = std::make_unique<VioBoardSim>(BoardConfig());
  }
  void TearDown() override {
    VIO_Exit();
    for (const auto& f : board->Faults()) ADD_FAILURE() << "board saw: " << f;
    board.reset();
    usbdev_exit();
  }
  testenv::FakeClock clock;  // outlives the board
  std::unique_ptr<VioBoardSim> board;
};

}  // namespace iotest
