// A test fixture with the simulated USB bus, empty when each test starts and ends, the test's
// fake clock, and the I/O library's fake host (a kept log, sleeps that return at once).
#pragma once
#include <gtest/gtest.h>

#include "io/usbdev.h"
#include "io/usbsim.h"
#include "tests/support/fake_clock.h"
#include "tests/support/io_fakehost.h"

namespace iotest {

class SimBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    usbdev_exit();
    usbdev_backend_select("simulated");
    usbsim_clear();
    usbdev_init();
    InstallFakeHost();
  }
  void TearDown() override {
    RemoveFakeHost();
    usbdev_exit();
    usbsim_clear();
  }
  testenv::FakeClock clock;
};

}  // namespace iotest
