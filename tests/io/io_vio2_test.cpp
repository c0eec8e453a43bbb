// The VIO2 board's row of the I/O library and its start-up wait, against the simulated board.
#include "io/io_vio2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/inputinit.h"
#include "io/inputloop.h"
#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/usbdev.h"
#include "io/vio2.h"
#include "tests/support/fake_clock.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/testenv.h"
#include "tests/support/vio2_sim.h"

namespace {

using iotest::Vio2BoardSim;

Vio2BoardSim* gSim = nullptr;
int gWatchdogCalls = 0, gConnects = 0, gDisconnects = 0;
std::map<std::string, std::string> gInfo;

class IoVio2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    vio2_scan_folder_set(dir.path().c_str());
    sim = std::make_unique<Vio2BoardSim>(dir.path());
    gSim = sim.get();
    sim->SetFirmwareText("VIO2 FW 2.07");
    ASSERT_EQ(0, io_vio2_init());
    gWatchdogCalls = gConnects = gDisconnects = 0;
    io_vio2_watchdog_cb_set([] { return ++gWatchdogCalls, 0; });
    io_vio2_connect_cb_set([] { return ++gConnects, 0; });
    io_vio2_disconnect_cb_set([] { return ++gDisconnects, 0; });
  }
  void TearDown() override {
    io_vio2_shutdown();
    io_vio2_watchdog_cb_set(nullptr);
    io_vio2_connect_cb_set(nullptr);
    io_vio2_disconnect_cb_set(nullptr);
    io_sleep_hook_set(nullptr);
    gSim = nullptr;
    sim.reset();
    vio2_scan_folder_set(nullptr);
  }
  // The board takes the applied configuration and reports its CRC: the row becomes ready.
  void MakeReady() {
    ASSERT_EQ(VIO2_OK, vio2_cfg_apply(io_vio2_handle()));
    sim->Pump();
    sim->SendStatus();
  }
  int DigitalPin() {
    for (int i = 0; i < 32; ++i)
      if (io_state_get()->vio2[i].mode == 1 || io_state_get()->vio2[i].mode == 2) return i;
    return -1;
  }
  testenv::FakeClock clock;  // the library's clock reads its monotonic reading
  testenv::TempDir dir;
  std::unique_ptr<Vio2BoardSim> sim;
};

TEST_F(IoVio2Test, DigitalPinsCountFromTheFirstReportAfterTheBoardIsReady) {
  ASSERT_EQ(0, io_vio2_config_update());
  int pin = DigitalPin();
  ASSERT_GE(pin, 0);
  InputButton* b = &io_state_get()->vio2[pin].button;
  sim->SetPin(pin, 3);
  sim->SendInputs();
  EXPECT_EQ(0, io_vio2_loop(16));
  EXPECT_EQ(0u, b->pressCount);
  EXPECT_EQ(0, io_vio2_ready());
  MakeReady();
  io_vio2_loop(16);
  ASSERT_EQ(1, io_vio2_ready());
  EXPECT_STREQ("VIO2 FW 2.07", io_vio2_firmware_text());
  // 3 to 5: the first step from an odd count is a release, then a press.
  sim->SetPin(pin, 5);
  sim->SendInputs();
  EXPECT_EQ(1, io_vio2_loop(16));
  EXPECT_EQ(1u, b->pressed);
  EXPECT_EQ(1u, b->released);
  EXPECT_EQ(1u, b->pressCount);
  EXPECT_EQ(17u, b->heldMs);  // odd: down, pressed in this update
  // A count that restarted counts from 0.
  sim->SetPin(pin, 2);
  sim->SendInputs();
  io_vio2_loop(16);
  EXPECT_EQ(2u, b->pressCount);
  EXPECT_EQ(0u, b->heldMs);
}

TEST_F(IoVio2Test, FiredWatchdogIsReportedEveryUpdateUntilItsCounterIsCleared) {
  sim->FireWatchdog();
  for (int i = 0; i < 3; ++i) io_vio2_loop(16);
  EXPECT_EQ(3, gWatchdogCalls);
  io_vio2_watchdog_counter_clear();
  io_vio2_loop(16);  // the board has not answered yet: latched, not reported
  sim->Pump();
  for (int i = 0; i < 3; ++i) io_vio2_loop(16);
  EXPECT_EQ(3, gWatchdogCalls);
}

// Pseudo-terminal pairs made meanwhile, as other programs make them: each takes the lowest
// number free, so one takes the number an unplugged board's pair gave back.
struct OtherPairs {
  std::vector<int> masters;
  explicit OtherPairs(int n) {
    for (int i = 0; i < n; i++) {
      int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (m < 0) continue;
      masters.push_back(m);
      grantpt(m);
      unlockpt(m);
    }
  }
  ~OtherPairs() {
    for (int m : masters) close(m);
  }
};

TEST_F(IoVio2Test, MeterPulsesTheBoardDidNotTakeAreSentWithTheNextFlush) {
  ASSERT_EQ(VIO2_OK, vio2_k1_add(io_vio2_handle(), 0, 33));
  sim->Unplug();
  io_vio2_loop(16);
  EXPECT_EQ(-1, io_vio2_coin_meter_add(0, 2));
  EXPECT_EQ(-1, io_vio2_coin_meter_add(0, 1));
  // The host has let go of the board's pair, so its number is free: the unplugged board's node
  // stays gone whoever takes it.
  OtherPairs others(4);
  EXPECT_EQ(3, io_vio2_coin_meter_pending(0));
  clock.AdvanceMs(2000);
  io_vio2_loop(16);
  EXPECT_EQ(1, gDisconnects);
  sim->Replace();
  io_vio2_loop(16);  // the library reopens the port; the row flushes what is owed
  EXPECT_EQ(1, gConnects);
  EXPECT_EQ(0, io_vio2_coin_meter_pending(0));
  sim->Pump();
  EXPECT_EQ(3u, sim->K1Pulses(0));
}

// A meter add of more pulses than one board command carries goes out in pieces, so that it
// neither stops the meter nor holds later pulses back.
TEST_F(IoVio2Test, MeterAddOfMorePulsesThanOneCommandCarriesGoesOutWhole) {
  ASSERT_EQ(VIO2_OK, vio2_k1_add(io_vio2_handle(), 0, 33));
  EXPECT_EQ(0, io_vio2_coin_meter_add(0, 1000));
  EXPECT_EQ(0, io_vio2_coin_meter_pending(0));
  EXPECT_EQ(0, io_vio2_coin_meter_add(0, 3));
  sim->Pump();
  EXPECT_EQ(1003u, sim->K1Pulses(0));
}

// The library's start hands the input layer's watchdog callback to the row before the row
// starts: the board's fired watchdog still reaches the input layer.
TEST_F(IoVio2Test, WatchdogCallbackHandedOverAtLibraryStartIsCalled) {
  io_vio2_shutdown();
  io_vio2_watchdog_cb_set(nullptr);
  usbdev_exit();
  usbdev_backend_select("simulated");
  iotest::InstallFakeHost();
  struct Library {
    ~Library() {
      io_shutdown();
      io_device_mask_clear(0xffffffffu);
      iotest::RemoveFakeHost();
      usbdev_exit();
    }
  } library;
  ASSERT_EQ(0, io_init(IO_DEV_VIO2, 1.0f, 1.0f, [] { return ++gWatchdogCalls, 0; }));
  sim->FireWatchdog();
  io_update();
  EXPECT_EQ(1, gWatchdogCalls);
}

void AnswerWhileWaiting(unsigned long) {
  gSim->Pump();
  gSim->SendStatus();
}

TEST_F(IoVio2Test, StartUpWaitsForTheBoardAndStoresItsFirmwareText) {
  InputContext* c = InputGetContext();
  uint32_t mask = c->mask;
  c->mask = IO_DEV_VIO2;
  gInfo.clear();
  InputGetServices()->systemInfoSet = [](const char* key, const char* text) {
    gInfo[key] = text;
    return 0;
  };
  InputSetVio2ConfigFunc([] { vio2_cfg_apply(io_vio2_handle()); });
  io_sleep_hook_set(AnswerWhileWaiting);
  EXPECT_EQ(0, InputInit_Vio2());
  EXPECT_EQ(1, io_vio2_ready());
  EXPECT_EQ("VIO2 FW 2.07", gInfo["SysInfoVio2Firmware"]);
  InputSetVio2ConfigFunc(nullptr);
  EXPECT_EQ(-1, InputInit_Vio2());
  InputGetServices()->systemInfoSet = nullptr;
  c->mask = mask;
}

}  // namespace
