// A test fixture with the simulated USB bus, a simulated VIO board whose clock is the board
// library's clock, and a fresh board library. Faults the board saw in the host's packets (bad
// sums) fail the test.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "io/usbdev.h"
#include "io/vio.h"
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
    VIO_SetClockSource(VioBoardSim::Clock, board.get());
  }
  void TearDown() override {
    VIO_Exit();
    for (const auto& f : board->Faults()) ADD_FAILURE() << "board saw: " << f;
    board.reset();
    VIO_SetClockSource(nullptr, nullptr);
    usbdev_exit();
  }
  std::unique_ptr<VioBoardSim> board;
};

}  // namespace iotest
