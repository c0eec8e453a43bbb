#include "lightgun/gunlink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lightgun/gunlink_lib.h"
#include "lightgun/tracking.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_clock.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/testenv.h"

namespace {

using iotest::Eventually;
using irtest::IrGunSim;

class GunLinkTest : public ::testing::Test {
 protected:
  irtest::LinkTest link;

  int32_t Stat(const char* serial, int index) { return cmgr_stats_value_get(serial, index); }
  // Moves the clock in one jump (a silent gun has nothing to send in between) and waits until
  // the reader has seen the new time.
  void Jump(int32_t ms, int slot = 0) {
    link.Advance(ms, ms);
    irtest::WaitReaderPasses(slot);
  }
};

TEST_F(GunLinkTest, GunsAreFoundReadAndAssignedToPlayers) {
  IrGunSim* a = link.AddGun("GUN-A");
  a->SetSpots({{100, 120, 10}, {300, 200, 12}});
  a->SetButtons(3, 0, 1);
  IrGunSim::Config other;
  other.serial = "OTHER";
  other.description = "FT232R USB UART";
  link.AddGun(other);
  link.AddGun("GUN-B");
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  ASSERT_TRUE(link.WaitConnected(1));
  link.Advance(50);
  ASSERT_TRUE(Eventually([] { return cmgr_sample_number_get(0) >= 5; }));

  char serial[CMGR_STRING];
  ASSERT_EQ(0, cmgr_serial_get(0, serial, sizeof serial));
  EXPECT_STREQ("GUN-A", serial);
  ASSERT_EQ(0, cmgr_serial_get(1, serial, sizeof serial));
  EXPECT_STREQ("GUN-B", serial);
  EXPECT_EQ(0, cmgr_connected_get(2));

  cmgr_spot spots[CMGR_MAX_SPOTS];
  ASSERT_EQ(2, cmgr_spots_get(0, spots));
  EXPECT_FLOAT_EQ(100.0f, spots[0].x);
  EXPECT_FLOAT_EQ(200.0f, spots[1].y);
  EXPECT_EQ(3, cmgr_button_raw_get(0, 0));
  EXPECT_EQ(1, cmgr_button_count_get(0, 0));
  EXPECT_EQ(1, cmgr_button_state_get(0, 3));
  int32_t w[4];
  uint8_t bits, version;
  ASSERT_EQ(0, cmgr_status_words_get(0, &w[0], &w[1], &w[2], &w[3], &bits, &version));
  EXPECT_EQ(300, w[0]);
  EXPECT_EQ(0x34, version);
  int32_t alive;
  uint32_t resets, crc;
  ASSERT_EQ(0, cmgr_link_health_get(0, &alive, &resets, &crc, nullptr));
  EXPECT_EQ(1, alive);
  EXPECT_EQ(0u, crc);
  EXPECT_EQ(1, a->CameraResets());  // each reader starts with one
  EXPECT_TRUE(Eventually([] { return irt_errorGet(IRT_ERR_P1_NOT_CONNECTED).ok == 1; }));

  static int applied;
  applied = 0;
  EXPECT_EQ(3, cmgr_devices_apply([](ftdibus_ctx*, cmgr_connection*) { return ++applied; }));
  EXPECT_EQ(3, applied);  // every FTDI chip of the ids, whatever its strings
  cmgr_device_desc found[CMGR_MAX_CONNECTIONS];
  EXPECT_EQ(2, cmgr_devices_list(found));
  EXPECT_EQ(2, cmgr_scan_table_get(found));
  EXPECT_EQ(0, cmgr_spots_get(2, spots));
  EXPECT_EQ(-1, cmgr_sample_number_get(2));
  EXPECT_EQ(-1, cmgr_button_raw_get(0, 5));
}

TEST_F(GunLinkTest, ALostGunIsCountedReapedQueuedAndFoundAgain) {
  IrGunSim* a = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(CMGR_ALWAYS_SCAN));
  ASSERT_TRUE(link.WaitConnected(0));
  a->Unplug();
  ASSERT_TRUE(link.WaitDisconnected(0));
  EXPECT_EQ(1, Stat("GUN-A", 10));  // "FTDI read fail NODEV"
  EXPECT_TRUE(irtest::WaitForMessage("cmgr_thread_main: KILLED CONNECTION"));
  EXPECT_TRUE(irtest::HasMessage("Device missing. Shutting down read thread"));
  int32_t slot = -1;
  char serial[CMGR_SERIAL];
  ASSERT_EQ(0, cmgr_disconnect_pop(nullptr, serial, &slot));
  EXPECT_STREQ("GUN-A", serial);
  EXPECT_EQ(0, slot);
  EXPECT_EQ(-1, cmgr_disconnect_pop(nullptr, nullptr, nullptr));
  ASSERT_TRUE(Eventually([] { return irt_errorGet(IRT_ERR_P1_NOT_CONNECTED).ok == 0; }));

  a->Plug();
  ASSERT_TRUE(link.WaitConnected(0));
  EXPECT_EQ(2, a->CameraResets());
}

// A silent gun: nothing acts in the grace of a reader; then a camera and an FPGA reset (the
// firmware version is unknown), then a new grace.
TEST_F(GunLinkTest, WatchdogsWaitOutTheirGraceAfterStartAndAfterEveryReset) {
  IrGunSim* a = link.AddGun("GUN-A");
  a->SetSilent('G', true);
  a->SetSilent('X', true);
  a->SetSilent('Y', true);
  ASSERT_EQ(0, cmgr_init(CMGR_ALWAYS_SCAN));
  ASSERT_TRUE(link.WaitConnected(0));
  for (int round = 1; round <= 2; ++round) {
    Jump(29999);
    EXPECT_EQ(round, a->CameraResets()) << round;
    EXPECT_EQ(round - 1, a->FpgaResets()) << round;
    Jump(2);
    ASSERT_TRUE(Eventually([&] { return a->FpgaResets() == round; })) << round;
    EXPECT_EQ(round + 1, a->CameraResets());
  }
  EXPECT_EQ(2, Stat("GUN-A", 7));  // "Camera force reset"
  EXPECT_EQ(2, Stat("GUN-A", 8));  // "FPGA force reset"
  EXPECT_EQ(2, Stat("GUN-A", 0));  // no 'G'
  EXPECT_EQ(2, Stat("GUN-A", 1));  // no 'X'
  EXPECT_EQ(2, Stat("GUN-A", 2));  // no 'Y'
  EXPECT_EQ(2, Stat("GUN-A", 5));  // frame count 0
  EXPECT_TRUE(irtest::HasMessage("Resetting the fpga chip in gun with serial #GUN-A"));
  EXPECT_TRUE(irtest::HasMessage("recorded 30.00 seconds of inactivity"));
  int32_t alive;
  uint32_t resets;
  cmgr_link_health_get(0, &alive, &resets, nullptr, nullptr);
  EXPECT_EQ(0, alive);
  EXPECT_EQ(2u, resets);
}

// The game reads the link's health on its own thread while the reader counts what the gun
// streams, good packets and broken ones: each read is the reader's counts at one moment.
TEST_F(GunLinkTest, HealthReadsWhileTheGunStreamsSeeTheReadersCounts) {
  IrGunSim* a = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  link.Advance(50);
  std::atomic<bool> streaming{true};
  int reads = 0, wrong = 0;
  std::thread game([&] {
    uint32_t before = 0;
    do {
      int32_t alive = -1;
      uint32_t resets = 9, crc = 0;
      if (cmgr_link_health_get(0, &alive, &resets, &crc, nullptr) != 0 || alive != 1 ||
          resets != 0 || crc < before)
        wrong++;
      before = crc;
      reads++;
    } while (streaming.load(std::memory_order_relaxed));
  });
  link.Advance(100);
  a->SetBadChecksums(true);
  link.Advance(100);
  a->SetBadChecksums(false);
  link.Advance(100);
  streaming = false;
  game.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(0, wrong);
  int32_t alive;
  uint32_t resets, crc;
  ASSERT_EQ(0, cmgr_link_health_get(0, &alive, &resets, &crc, nullptr));
  EXPECT_EQ(1, alive);
  EXPECT_EQ(30u, crc);  // ten frames of 'G', 'X' and 'Y'
}

// Five FPGA resets, each within a day of the one before: the USB node is reset and the reader
// restarts.
TEST_F(GunLinkTest, RepeatedFpgaResetsEndInAUsbNodeResetAndANewReader) {
  IrGunSim* a = link.AddGun("GUN-A");
  a->SetSilent('Y', true);
  ASSERT_EQ(0, cmgr_init(CMGR_ALWAYS_SCAN));
  ASSERT_TRUE(link.WaitConnected(0));
  for (int k = 1; k <= 4; ++k) {
    Jump(30001);
    ASSERT_TRUE(Eventually([&] { return a->FpgaResets() == k; })) << k;
  }
  EXPECT_EQ(0, a->Stats().nodeResets);
  link.Advance(30001, 30001);
  ASSERT_TRUE(Eventually([&] { return a->Stats().nodeResets == 1; }));
  EXPECT_TRUE(irtest::WaitForMessage("consecutive fpga resets: 4. Resetting USB node"));
  EXPECT_EQ(1, Stat("GUN-A", 12));
  ASSERT_TRUE(Eventually([&] { return a->CameraResets() == 7 && cmgr_connected_get(0); }));
}

// A healthy gun is left alone; 'X' packets that come more than 100 ms apart are gaps, and the
// 51st gap within 60 s ends the reader with a USB bulk reset request.
std::atomic<int> gBusy{0}, gBusyCalls{0}, gBulkCalls{0};

TEST_F(GunLinkTest, FiftyOneSpotGapsInAMinuteRequestABulkReset) {
  IrGunSim::Config config;
  config.serial = "GUN-A";
  config.frameMs = 50;
  IrGunSim* a = link.AddGun(config);
  gBusy = 0;
  gBulkCalls = 0;
  irt_systemSetBusyCallback([] { return gBusyCalls++, gBusy.load(); });
  irt_systemSetBulkResetCallback([] { return gBulkCalls++, 0; });
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  link.Advance(40000);
  EXPECT_EQ(1, a->CameraResets());
  EXPECT_EQ(0, a->FpgaResets());

  a->SetXEveryMs(150);
  link.Advance(50);  // the first 'X' of the slower stream: 50 ms after the one before
  link.Advance(150 * 50);
  irtest::WaitReaderPasses(0);
  EXPECT_LE(Stat("GUN-A", 11), 0) << "50 gaps";
  EXPECT_EQ(0, cmgr_reset_request_get(1));
  EXPECT_EQ(1, a->CameraResets());
  link.Advance(150);
  ASSERT_TRUE(Eventually([] { return cmgr_reset_request_get(1) == 1; }));
  EXPECT_EQ(1, cmgr_reset_request_get(0));
  EXPECT_EQ(1, irt_systemResetRequested());
  EXPECT_EQ(1, Stat("GUN-A", 11));  // "Boggy gun detected"
  EXPECT_EQ(1, Stat("GUN-A", 13));  // "USB bulk reset request"

  // A request of either kind: the guns' USB nodes are reset and their readers restarted.
  ASSERT_TRUE(link.WaitConnected(0));
  int nodeResets = a->Stats().nodeResets, cameraResets = a->CameraResets();
  EXPECT_EQ(0, irt_systemHandleResetRequest(0));
  EXPECT_EQ(nodeResets + 1, a->Stats().nodeResets);
  ASSERT_TRUE(
      Eventually([&] { return a->CameraResets() > cameraResets && cmgr_connected_get(0); }));

  // The host carries the bulk reset out once its bus is free.
  cmgr_quit();
  gBusy = 1;
  std::thread handler([] { irt_systemHandleResetRequest(1); });
  int calls = gBusyCalls.load();
  ASSERT_TRUE(Eventually([&] { return gBusyCalls.load() > calls + 2; }));
  EXPECT_EQ(0, gBulkCalls.load());
  gBusy = 0;
  handler.join();
  EXPECT_EQ(1, gBulkCalls.load());
}

TEST_F(GunLinkTest, ASystemResetIsRequestedAfterTenMinutesBelowThePeakAndEveryTenAfter) {
  IrGunSim* a = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(CMGR_ALWAYS_SCAN));
  ASSERT_TRUE(link.WaitConnected(0));
  irtest::WaitManagerPasses();
  a->Unplug();
  ASSERT_TRUE(link.WaitDisconnected(0));
  for (int k = 1; k <= 2; ++k) {
    irtest::SetNow(irtest::Now() + 600000);
    irtest::WaitManagerPasses();
    EXPECT_EQ(k - 1, Stat("GUN-A", 14) < 0 ? 0 : Stat("GUN-A", 14)) << k;
    irtest::SetNow(irtest::Now() + 1);
    ASSERT_TRUE(Eventually([&] {
      return Stat("GUN-A", 14) == k && cmgr_reset_request_get(2) == 1;
    })) << k;
  }
  // Back at the peak, the request is withdrawn.
  a->Plug();
  ASSERT_TRUE(link.WaitConnected(0));
  ASSERT_TRUE(Eventually([] { return cmgr_reset_request_get(2) == 0; }));
}

TEST_F(GunLinkTest, TheGunTableKeepsPlayerSlotsAndPrunesGunsNotConnected) {
  testenv::WriteFile(link.guninfoPath(), "OLD-1 0 1\nOLD-2 5 0\nGUN-B 1 0\n");
  link.AddGun("GUN-B");
  ASSERT_EQ(0, cmgr_init(CMGR_USE_GUN_TABLE));
  ASSERT_TRUE(link.WaitConnected(1));  // its remembered slot, though 0 is free
  EXPECT_EQ(0, cmgr_connected_get(0));
  ASSERT_TRUE(Eventually([&] { return testenv::ReadFile(link.guninfoPath()) == "GUN-B 1 1\n"; }));

  cmgr_scan_always_set(1);
  link.AddGun("GUN-C");  // not in the table: the lowest free slot
  ASSERT_TRUE(link.WaitConnected(0));
  char serial[CMGR_STRING];
  cmgr_serial_get(0, serial, sizeof serial);
  EXPECT_STREQ("GUN-C", serial);
  // C takes the first free row of the table.
  ASSERT_TRUE(Eventually(
      [&] { return testenv::ReadFile(link.guninfoPath()) == "GUN-C 0 1\nGUN-B 1 1\n"; }));

  irt_systemSwapGuns();
  cmgr_serial_get(1, serial, sizeof serial);
  EXPECT_STREQ("GUN-C", serial);
  ASSERT_TRUE(Eventually(
      [&] { return testenv::ReadFile(link.guninfoPath()) == "GUN-C 1 1\nGUN-B 0 1\n"; }));
}

TEST_F(GunLinkTest, AStoredSlotHeldByAnotherGunIsNotShared) {
  testenv::WriteFile(link.guninfoPath(), "GUN-B 0 0\n");
  link.AddGun("GUN-A");
  link.AddGun("GUN-B");
  ASSERT_EQ(0, cmgr_init(CMGR_USE_GUN_TABLE));
  ASSERT_TRUE(link.WaitConnected(0));
  ASSERT_TRUE(link.WaitConnected(1));
  irtest::WaitManagerPasses();
  char first[CMGR_STRING] = "", second[CMGR_STRING] = "";
  cmgr_serial_get(0, first, sizeof first);
  cmgr_serial_get(1, second, sizeof second);
  EXPECT_STREQ("GUN-A", first);
  EXPECT_STREQ("GUN-B", second);
}

TEST_F(GunLinkTest, OpenAndSetUpFailuresResetTheNodeAndLeaveTheSlotFree) {
  IrGunSim* a = link.AddGun("GUN-A");
  ftdisim_fail(a->slot(), FTDISIM_FAIL_BAUD);
  ASSERT_EQ(0, cmgr_init(CMGR_ALWAYS_SCAN));
  ASSERT_TRUE(irtest::WaitForMessage("Failed all three attempts to set baud rate"));
  EXPECT_EQ(0, cmgr_connected_get(0));
  EXPECT_GE(Stat("GUN-A", 9), 3);  // "FTDI force reset" after every attempt
  // then the USB node, which the manager resets after it says so
  EXPECT_TRUE(Eventually([&] { return Stat("GUN-A", 12) >= 1; }));

  // The baud rate still fails, so that an attempt under way cannot get through.
  ftdisim_fail(a->slot(), FTDISIM_FAIL_OPEN | FTDISIM_FAIL_BAUD);
  irtest::ClearMessages();
  ASSERT_TRUE(irtest::WaitForMessage("ftdi_usb_open_desc(): -4"));
  EXPECT_TRUE(irtest::WaitForMessage("Resetting USB node"));

  ftdisim_fail(a->slot(), FTDISIM_FAIL_PURGE);
  ASSERT_TRUE(irtest::WaitForMessage("Failed all three attempts to purge USB buffers"));

  ftdisim_fail(a->slot(), FTDISIM_FAIL_NOT_CLAIMED);  // libftdi's -5: the chip works
  ASSERT_TRUE(link.WaitConnected(0));
}

TEST_F(GunLinkTest, ABrokenReadResetsChipAndNodeAndRestartsTheReader) {
  IrGunSim* a = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(CMGR_ALWAYS_SCAN));
  ASSERT_TRUE(link.WaitConnected(0));
  ftdisim_fail(a->slot(), FTDISIM_FAIL_READ);
  ASSERT_TRUE(irtest::WaitForMessage("Resetting USB Node before shutting down read thread"));
  // The node reset is counted after that line is printed.
  EXPECT_TRUE(Eventually([&] { return Stat("GUN-A", 9) >= 1 && Stat("GUN-A", 12) >= 1; }));
  ftdisim_fail(a->slot(), 0);
  ASSERT_TRUE(Eventually([&] { return a->CameraResets() >= 2 && cmgr_connected_get(0); }));
}

// Cabinet types 0, 4 and 5 may run either rate: a gun silent for 15 s at one rate is tried at
// the other.
TEST_F(GunLinkTest, ASilentGunIsTriedAtTheOtherRateOnTheCabinetsThatHaveBoth) {
  irt_systemSetCabinetType(0);
  IrGunSim* a = link.AddGun("GUN-A");  // talks at 1,500,000 baud; the link opens at 230,400
  a->SetSpots({{100, 100, 10}});
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  link.Advance(1000);
  EXPECT_EQ(0, cmgr_sample_number_get(0));
  Jump(29500);
  ASSERT_TRUE(irtest::WaitForMessage("Changing baud type: Old baud_type = 1 (230400 baud)"));
  link.Advance(100);
  ASSERT_TRUE(Eventually([] { return cmgr_sample_number_get(0) > 0; }));
  EXPECT_EQ(1500000, a->Stats().baud);
}

TEST_F(GunLinkTest, CommandsGoToTheGunOfTheSlotAndFailedWritesAreMarked) {
  IrGunSim* a = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  EXPECT_EQ(0, cmgr_command_send(0, GUNCMD_OUTPUT, "010C32"));
  ASSERT_TRUE(Eventually([&] { return a->Outputs().size() == 1; }));
  EXPECT_EQ("010C32", a->Outputs()[0]);
  EXPECT_TRUE(a->Faults().empty());
  EXPECT_EQ(0, cmgr_command_send(1, GUNCMD_OUTPUT, "010C32"));  // no gun: nothing sent
  ftdisim_fail(a->slot(), FTDISIM_FAIL_WRITE);
  cmgr_command_send(0, GUNCMD_OUTPUT, "010C32");
  EXPECT_EQ(0, irt_errorGet(IRT_ERR_P1_WRITE).ok);
  ftdisim_fail(a->slot(), 0);
  cmgr_command_send(0, GUNCMD_OUTPUT, "010C32");
  EXPECT_EQ(1, irt_errorGet(IRT_ERR_P1_WRITE).ok);

  EXPECT_EQ(0, cmgr_connection_call(0, cmgr_usb_speed_cb));
  EXPECT_FLOAT_EQ(12.0f, cmgr_usb_speed(cmgr_connection_find(0)));
  ftdisim_set_speed(a->slot(), 3);
  EXPECT_FLOAT_EQ(480.0f, irt_gunGetUsbSpeed(0));
  EXPECT_FLOAT_EQ(-1.0f, irt_gunGetUsbSpeed(1));
}

// Camera status bits: 0x70 is a camera fault at once; with the monitor on, the four low bits
// stuck for over 5 s are an FPGA fault.
TEST_F(GunLinkTest, CameraStatusBitsAreWatched) {
  IrGunSim::Config config;
  config.serial = "GUN-A";
  config.frameMs = 50;
  config.cameraBits = 0x0F;
  IrGunSim* a = link.AddGun(config);
  config.serial = "GUN-B";
  config.cameraBits = 0x70;
  IrGunSim* b = link.AddGun(config);
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(0));
  ASSERT_TRUE(link.WaitConnected(1));
  EXPECT_EQ(1, cmgr_monitor_set(0, 1));
  link.Advance(30100);
  ASSERT_TRUE(Eventually([&] { return b->CameraResets() == 2; }));
  EXPECT_EQ(1, Stat("GUN-B", 6));  // "Camera stuck bits err"
  EXPECT_EQ(0, b->FpgaResets());
  link.Advance(4800);
  irtest::WaitReaderPasses(0);
  EXPECT_EQ(0, a->FpgaResets());
  EXPECT_EQ(1, a->CameraResets());
  link.Advance(300);
  ASSERT_TRUE(Eventually([&] { return a->FpgaResets() == 1; }));
  EXPECT_EQ(1, Stat("GUN-A", 6));
}

// While the host resets the USB bus the readers stop and the manager does not scan.
TEST_F(GunLinkTest, ABusResetStopsTheReadersAndPausesTheScan) {
  static std::atomic<int> busy{0};
  busy = 0;
  irt_systemSetBusyCallback([] { return busy.load(); });
  IrGunSim* a = link.AddGun("GUN-A");
  ASSERT_EQ(0, cmgr_init(CMGR_ALWAYS_SCAN));
  ASSERT_TRUE(link.WaitConnected(0));
  busy = 1;
  ASSERT_TRUE(link.WaitDisconnected(0));
  irtest::WaitManagerPasses();
  EXPECT_EQ(0, cmgr_connected_get(0));
  EXPECT_EQ(1, a->CameraResets());
  busy = 0;
  ASSERT_TRUE(link.WaitConnected(0));
  EXPECT_EQ(2, a->CameraResets());
  EXPECT_EQ(0, irt_systemResetCameras());
  EXPECT_EQ(3, a->CameraResets());
}

// The link's own clock never steps: it is the program's monotonic clock, whatever the date is
// set to: setting the date moves nothing, time passing moves it.
TEST(GunLinkClock, TheClockIgnoresTheDate) {
  testenv::FakeClock clock;
  int32_t start = cmgr_clock_ms();
  clock.SetWallUs(testenv::FakeClock::kWallStartUs - 3600ll * 1000000);
  EXPECT_EQ(start, cmgr_clock_ms());
  clock.SetWallUs(testenv::FakeClock::kWallStartUs + 86400ll * 1000000);
  EXPECT_EQ(start, cmgr_clock_ms());
  clock.AdvanceMs(30001);
  EXPECT_EQ(30001, cmgr_clock_ms() - start);
}

TEST_F(GunLinkTest, StatisticsKeepSixteenSerials) {
  for (int i = 0; i < CMGR_STAT_ENTRIES; ++i) {
    EXPECT_EQ(0, cmgr_stats_count(("S" + std::to_string(i)).c_str(), i % CMGR_STAT_COUNTERS));
  }
  EXPECT_EQ(1, cmgr_stats_count("ONE-TOO-MANY", 0));
  EXPECT_EQ(-1, cmgr_stats_value_get("ONE-TOO-MANY", 0));
  EXPECT_EQ(1, cmgr_stats_count("S1", 15));
  EXPECT_EQ(1, cmgr_stats_value_get("S1", 1));
  // Serials are kept to 31 characters.
  std::string longSerial(40, 'L');
  cmgr_stats_init();
  EXPECT_EQ(0, cmgr_stats_count(longSerial.c_str(), 3));
  EXPECT_EQ(1, cmgr_stats_value_get(std::string(31, 'L').c_str(), 3));
  int32_t count, globals[2];
  cmgr_gun_stats_entry table[CMGR_STAT_ENTRIES];
  EXPECT_EQ(0, cmgr_stats_get_all(&count, globals, table));
  EXPECT_EQ(1, count);
  EXPECT_EQ(1, cmgr_stats_get_all(nullptr, globals, table));
  EXPECT_STREQ("System reset request", cmgr_stats_name(14, 0));
  EXPECT_STREQ("FTDI set baud rate err", cmgr_stats_name(1, 1));
  EXPECT_EQ(nullptr, cmgr_stats_name(15, 0));
  EXPECT_EQ(0, cmgr_stats_global_count(1));
  EXPECT_EQ(1, cmgr_stats_global_get(1));
  EXPECT_EQ(1, cmgr_stats_global_count(2));
}

TEST_F(GunLinkTest, ShutdownJoinsManagerAndReaders) {
  link.AddGun("GUN-A");
  link.AddGun("GUN-B");
  ASSERT_EQ(0, cmgr_init(0));
  ASSERT_TRUE(link.WaitConnected(1));
  EXPECT_EQ(-1, cmgr_init(0));  // one manager at a time
  EXPECT_EQ(0, cmgr_quit());
  EXPECT_EQ(0, cmgr_connected_get(0));
  EXPECT_EQ(0, cmgr_connected_get(1));
  EXPECT_TRUE(irtest::HasMessage("cmgr_connection_destroy_all: destroyed all connections"));
  EXPECT_TRUE(irtest::HasMessage("cmgr_thread_main: thread ended"));
  for (auto& g : link.guns) EXPECT_EQ(0, ftdisim_is_open(g->slot()));
}

}  // namespace
