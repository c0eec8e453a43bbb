/*
 * The tests run the connection manager against a simulated USB bus. io_init starts a manager
 * thread that, once a configured device has been seen alive and is then lost, climbs from retries
 * over bus resets to the reboot hook or to failure. A managed connection has a reader thread that
 * stores packets in a page table, and the device module takes pages from it and marks them
 * consumed. Since these threads run beside the test, it waits on counters and log lines, and
 * mostly ends them with io_shutdown before it checks final values. The page table tests need no
 * threads.
 */
#include "io/io_cmgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "io/usbsim.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/io_simdevice.h"
#include "tests/support/simbus_fixture.h"

namespace {

const io_usb_desc kSpinner = {0x1241, 0x1111, 0x81, 0x02, 0, 1, 4, 0};

class CmgrTest : public iotest::SimBusTest {
 protected:
  // The threads are stopped first, so nothing runs while the rows and hooks are cleared; a test
  // that has already shut down gets here with a second io_shutdown. The rows are cleared by hand
  // because configuration and bindings outlast a single test.
  void TearDown() override {
    io_shutdown();
    io_device_mask_clear(0xffffffffu);
    for (uint32_t bit : {IO_DEV_MODEM, IO_DEV_SPINNER, IO_DEV_SIMULATED}) {
      io_device_cmgr_configure(bit, 0, 0, 0, 0, 0, nullptr, nullptr);
      io_device_bind(bit, nullptr, nullptr, nullptr);
    }
    io_cmgr_reset_hook_set(nullptr);
    io_cmgr_pending_hook_set(nullptr);
    io_cmgr_reboot_hook_set(nullptr);
    SimBusTest::TearDown();
  }
};

// Waits (yielding) until `done` holds; false when it never does within a generous bound.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 2000000; i++) {
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST_F(CmgrTest, UnconfiguredManagerEndsAfterElevenSleeps) {
  testing::internal::CaptureStdout();
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  ASSERT_TRUE(iotest::WaitForSleeps(1000, 11));
  io_shutdown();
  std::string out = testing::internal::GetCapturedStdout();
  // Checked after the shutdown, the exact count shows that there was no twelfth sleep.
  EXPECT_EQ(iotest::SleepCount(1000), 11);
  EXPECT_NE(out.find("zqkv_io:conn_thread(): ended."), std::string::npos) << out;
  EXPECT_TRUE(iotest::LogMatching("CMGR").empty());
}

// The recovery hooks and a lost test the test drives: the modem row is lost when its fail check
// says so for -1; the first look finds it alive, which arms the manager.
std::atomic<int> gLooks, gResets, gReboots, gPendingCalls;
// The first look returns 0 and each later one 1, so the device is alive once and lost from then
// on; for states other than -1 it reports no failure.
int ModemFailCheck(int state) {
  if (state == -1) return gLooks++ > 0;
  return 0;
}
int ResetHook() { return ++gResets, 0; }
int RebootHook() { return ++gReboots, 0; }
int PendingHook() { return (gPendingCalls++ % 3) != 2; }  // pending for two looks, then done

TEST_F(CmgrTest, LostDeviceWalksTheLadderToTheRebootHook) {
  gLooks = gResets = gReboots = gPendingCalls = 0;
  io_cmgr_reset_hook_set(ResetHook);
  io_cmgr_pending_hook_set(PendingHook);
  io_cmgr_reboot_hook_set(RebootHook);
  // The 2 after the interval lets the ladder reach the reboot; 3 and 2 are the tries for the retry
  // and reset steps, which gives Tries 0 to 2 and then 0 to 1 below.
  io_device_cmgr_configure(IO_DEV_MODEM, 500, 2, 0, 3, 2, ModemFailCheck, nullptr);
  testing::internal::CaptureStdout();
  io_init(IO_DEV_MODEM, 1.0f, 1.0f, nullptr);
  ASSERT_TRUE(Eventually([] { return gReboots.load() > 0; }));
  io_shutdown();
  std::string out = testing::internal::GetCapturedStdout();

  std::vector<std::string> expected = {
      "CMGR-Device:MODEM State:IO_CMRG_STATE_RETRY Tries:0",
      "CMGR-Device:MODEM State:IO_CMRG_STATE_RETRY Tries:1",
      "CMGR-Device:MODEM State:IO_CMRG_STATE_RETRY Tries:2",
      "Error CMGR - Could not reset device, trying to reset bus!",
      "CMGR-Device:MODEM State:IO_CMRG_STATE_RESET Tries:0",
      "CMGR-Device:MODEM State:IO_CMRG_STATE_RESET Tries:1",
      "Error CMGR - Could not reconnect to device, attempting to reboot!",
      "CMGR-Device:MODEM State:IO_CMRG_STATE_REBOOT Tries:0",
  };
  EXPECT_EQ(iotest::LogMatching("CMGR"), expected);
  EXPECT_EQ(gReboots.load(), 1);
  EXPECT_EQ(gResets.load(), 2);
  // The bus-reset waits pause between looks instead of spinning.
  EXPECT_EQ(iotest::SleepCount(IO_CMGR_PENDING_POLL_MS), 4 * 2);
  EXPECT_NE(out.find("zqkv_io:conn_thread(): ended."), std::string::npos);
  // Once the ladder has been climbed, the row stands at its start again, with retries at 0.
  io_cmgr_block* b = io_device_cmgr_get(IO_DEV_MODEM);
  EXPECT_EQ(b->state, IO_CMRG_STATE_RETRY);
  EXPECT_EQ(b->tries, 0);
}

TEST_F(CmgrTest, WithoutThePowerCycleLevelTheLadderFailsAndEnds) {
  gLooks = gResets = gReboots = gPendingCalls = 0;
  io_cmgr_reboot_hook_set(RebootHook);
  // With 1 as the highest level, the ladder stops after one retry and one reset, and the reboot
  // hook set above must stay uncalled.
  io_device_cmgr_configure(IO_DEV_MODEM, 500, 1, 0, 1, 1, ModemFailCheck, nullptr);
  testing::internal::CaptureStdout();
  io_init(IO_DEV_MODEM, 1.0f, 1.0f, nullptr);
  ASSERT_TRUE(
      Eventually([] { return !iotest::LogMatching("State:IO_CMRG_STATE_FAILED").empty(); }));
  io_shutdown();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gReboots.load(), 0);
  EXPECT_EQ(iotest::LogMatching("State:IO_CMRG_STATE_FAILED").size(), 1u);
  EXPECT_NE(out.find("zqkv_io:conn_thread(): ended."), std::string::npos);
}

// Lost from the very first look, so the manager never arms, unlike with ModemFailCheck.
int AlwaysLost(int state) { return state == -1; }

TEST_F(CmgrTest, DeviceNeverSeenAliveStartsNoRecovery) {
  gReboots = 0;
  io_cmgr_reboot_hook_set(RebootHook);
  io_device_cmgr_configure(IO_DEV_MODEM, 250, 2, 1, 1, 1, AlwaysLost, nullptr);
  io_init(IO_DEV_MODEM, 1.0f, 1.0f, nullptr);
  // Twenty sleeps of the configured 250 ms mean many looks at the lost device, so an empty log is
  // no accident of timing.
  ASSERT_TRUE(iotest::WaitForSleeps(250, 20));
  io_shutdown();
  EXPECT_TRUE(iotest::LogMatching("CMGR").empty());
  EXPECT_EQ(gReboots.load(), 0);
  EXPECT_EQ(io_device_cmgr_get(IO_DEV_MODEM)->armed, 0);
}

// A page table without its reader, driven step by step.
struct PageTable {
  io_cmgr_connection conn = {};
  explicit PageTable(int pages) { dptable_create(&conn, pages, 4); }
  ~PageTable() { dptable_destroy(&conn); }
  // What the reader does with one packet (first byte `mark`, else the stamp) that came at `stamp`.
  int Fill(uint32_t stamp, uint8_t mark = 0) {
    // A mark of 0 means the stamp itself, cut to 8 bits, so stamps up to 255 can be told apart by
    // the first byte.
    const uint8_t packet[4] = {mark ? mark : static_cast<uint8_t>(stamp), 0, 0, 0};
    return dptable_store_packet(&conn, packet, 4, stamp);
  }
};

TEST_F(CmgrTest, FullPageTableOverwritesTheOldestPage) {
  PageTable t(2);
  EXPECT_EQ(t.Fill(10), 0);
  EXPECT_EQ(t.Fill(11), 1);
  EXPECT_EQ(t.conn.status & 1u, 0u);
  EXPECT_EQ(t.Fill(12), 0);
  // Both pages were unread, so packet 12 replaced packet 10 on page 0; status bit 0 reports such
  // an overwrite, and it goes back to 0 when a later packet finds a free page.
  EXPECT_EQ(t.conn.status & 1u, 1u);
  EXPECT_EQ(t.Fill(13), 1);
  EXPECT_EQ(t.Fill(14), 0);
  // Consumed pages are free again, first in page order.
  io_cmgr_page_consumed(&t.conn, 1);
  EXPECT_EQ(t.Fill(15), 1);
  EXPECT_EQ(t.conn.status & 1u, 0u);
}

// The device module parses the oldest page while the reader, every page full, stores a new
// packet: the page being parsed does not give way (its new packet would be marked consumed
// unread), the other one does, and the new packet is the next one read. Packets in one clock
// millisecond keep their order.
TEST_F(CmgrTest, APacketComingWhileTheOldestIsParsedIsReadNext) {
  PageTable t(2);
  EXPECT_EQ(t.Fill(10), 0);
  EXPECT_EQ(t.Fill(11), 1);
  // Taking a page to read also protects it from being overwritten until it is consumed.
  const int parsing = io_cmgr_page_to_read(&t.conn);
  ASSERT_EQ(parsing, 0);
  // Page 0 is older but being parsed, so 12 replaces 11 on page 1; packet 11 is lost.
  EXPECT_EQ(t.Fill(12), 1);
  io_cmgr_page_consumed(&t.conn, parsing);
  int page = io_cmgr_page_to_read(&t.conn);
  ASSERT_EQ(page, 1);
  EXPECT_EQ(t.conn.table.pages[page].buffer[0], 12);
  io_cmgr_page_consumed(&t.conn, page);
  EXPECT_EQ(io_cmgr_page_to_read(&t.conn), -1);

  // Two packets in the same millisecond, then a third while neither was read: the first gives
  // way, and the other two are read in the order they came.
  EXPECT_EQ(t.Fill(20, 'a'), 0);
  EXPECT_EQ(t.Fill(20, 'b'), 1);
  EXPECT_EQ(t.Fill(20, 'c'), 0);
  for (const uint8_t expected : {'b', 'c'}) {
    page = io_cmgr_page_to_read(&t.conn);
    ASSERT_GE(page, 0);
    EXPECT_EQ(t.conn.table.pages[page].buffer[0], expected);
    io_cmgr_page_consumed(&t.conn, page);
  }
  // Both came at 20, yet their stored stamps differ by one: that step is what keeps packets of one
  // millisecond in order.
  EXPECT_EQ(t.conn.table.pages[0].stamp - t.conn.table.pages[1].stamp, 1u);
  EXPECT_EQ(io_cmgr_page_to_read(&t.conn), -1);
}

TEST_F(CmgrTest, ReadablePagesSkipWrittenAndConsumedOnes) {
  PageTable t(3);
  EXPECT_EQ(dptable_find_page_to_read(&t.conn), -1);
  t.Fill(1);
  t.Fill(2);
  // Page 0 is older, but a page being written is passed over until its flag is cleared.
  t.conn.table.pages[0].flags |= DPTABLE_WRITING;
  EXPECT_EQ(io_cmgr_page_to_read(&t.conn), 1);
  io_cmgr_page_consumed(&t.conn, 1);
  EXPECT_EQ(io_cmgr_page_to_read(&t.conn), -1);
  t.conn.table.pages[0].flags &= ~DPTABLE_WRITING;
  EXPECT_EQ(io_cmgr_page_to_read(&t.conn), 0);
}

TEST_F(CmgrTest, PageTableBadParameters) {
  io_cmgr_connection conn = {};
  EXPECT_EQ(dptable_create(&conn, 0, 4), -1);
  EXPECT_EQ(dptable_destroy(&conn), -2);
  EXPECT_EQ(dptable_destroy(nullptr), -1);
  EXPECT_EQ(dptable_find_page_to_write(nullptr), -1);
  EXPECT_EQ(dptable_find_page_to_read(nullptr), -1);
  // Each message appears once over the five refusals, so at least three of them log neither.
  EXPECT_EQ(iotest::LogMatching("Bad parameters").size(), 1u);
  EXPECT_EQ(iotest::LogMatching("Zero table size!").size(), 1u);
}

TEST_F(CmgrTest, UsbConnectionCreateRefusals) {
  io_usbdev_connection* conn = nullptr;
  EXPECT_EQ(io_usbdev_connection_create(&conn, &kSpinner), -1);  // not on the bus
  iotest::SimPacketDevice spinner(0x1241, 0x1111);
  usbsim_fail(spinner.slot(), USBSIM_FAIL_CLAIM);
  EXPECT_EQ(io_usbdev_connection_create(&conn, &kSpinner), -4);
  usbsim_fail(spinner.slot(), 0);
  // An address already in the list counts as taken, so the device is passed over although it is on
  // the bus and can be claimed.
  io_usb_addr_add(1, usbsim_address(spinner.slot()));
  EXPECT_EQ(io_usbdev_connection_create(&conn, &kSpinner), -3);
  EXPECT_EQ(usbdev_open_count(), 0);  // closed again
  EXPECT_EQ(conn, nullptr);
  io_usb_addr_clear();

  ASSERT_EQ(io_usbdev_connection_create(&conn, &kSpinner), 0);
  EXPECT_EQ(conn->address, usbsim_address(spinner.slot()));
  uint8_t small[2];
  // Two bytes can't hold the 4-byte packet; the read is refused before the bus is touched, as the
  // read count shows.
  EXPECT_EQ(io_usbdev_connection_read(conn, small, 2), -2);
  EXPECT_EQ(spinner.Reads(), 0);
  uint8_t buf[4];
  EXPECT_EQ(io_usbdev_connection_read(conn, buf, 4), 0);  // time-out
  EXPECT_EQ(io_usbdev_connection_read(nullptr, buf, 4), -1);
  EXPECT_EQ(io_usbdev_connection_destroy(&conn), 0);
  EXPECT_EQ(conn, nullptr);
  EXPECT_EQ(io_usbdev_connection_destroy(nullptr), -1);
  EXPECT_EQ(usbdev_open_count(), 0);
}

TEST_F(CmgrTest, AddressList) {
  io_usb_addr_clear();
  EXPECT_EQ(io_usb_addr_remove(1, 2), -1);
  EXPECT_EQ(io_usb_addr_add(1, 2), 0);
  EXPECT_EQ(io_usb_addr_add(1, 2), -2);
  EXPECT_EQ(io_usb_addr_contains(1, 2), 1);
  EXPECT_EQ(io_usb_addr_contains(2, 2), 0);
  EXPECT_EQ(io_usb_addr_remove(1, 3), -2);
  EXPECT_EQ(io_usb_addr_remove(1, 2), 0);
  // 128 entries fill the list, so a new address gives -1 for no room, distinct from the -2 of a
  // duplicate.
  for (int i = 0; i < 128; i++) io_usb_addr_add(2, i);
  EXPECT_EQ(io_usb_addr_add(3, 1), -1);
  io_usb_addr_clear();
}

// A spinner row that only keeps a managed connection, opened by its manager thread.
io_cmgr_connection* gSpinnerConn;
int SpinnerInit() {
  int rc = io_cmgr_connection_create(&gSpinnerConn, IO_CMGR_KIND_USB, &kSpinner, 2);
  io_device_cmgr_get(IO_DEV_SPINNER)->connection = gSpinnerConn;
  return rc;
}
int SpinnerShutdown() {
  // Taken out of the row before it is destroyed, so the row never points at a freed connection.
  io_device_cmgr_get(IO_DEV_SPINNER)->connection = nullptr;
  return io_cmgr_connection_destroy(&gSpinnerConn);
}
int SpinnerUpdate(uint32_t) { return 0; }

TEST_F(CmgrTest, ManagerOpensTheConnectionAndTheReaderFillsPages) {
  iotest::SimPacketDevice spinner(0x1241, 0x1111, 4);
  spinner.Queue({1, 2, 3, 4});
  io_device_bind(IO_DEV_SPINNER, SpinnerInit, SpinnerShutdown, SpinnerUpdate);
  testing::internal::CaptureStdout();
  io_init(IO_DEV_SPINNER, 1.0f, 1.0f, nullptr);
  ASSERT_NE(gSpinnerConn, nullptr);
  ASSERT_TRUE(Eventually([] { return io_cmgr_page_to_read(gSpinnerConn) >= 0; }));
  EXPECT_EQ(io_cmgr_connection_active(gSpinnerConn), 1);
  int page = io_cmgr_page_to_read(gSpinnerConn);
  EXPECT_EQ(gSpinnerConn->table.pages[page].buffer[3], 4);
  io_cmgr_page_consumed(gSpinnerConn, page);

  // Unplugged in the middle of a read: the connection goes inactive and nothing is filled.
  spinner.HoldReads();
  // The reader must be inside a read before the detach; the read then returns with the device
  // gone, which is the case under test.
  ASSERT_TRUE(spinner.WaitForHeldRead());
  usbsim_detach(spinner.slot());
  spinner.ReleaseReads();
  ASSERT_TRUE(iotest::WaitForLog(
      "io_cmgr_connection_read_data(): Error - Device disconnected! Setting state to inactive..."));
  ASSERT_TRUE(Eventually([] { return io_cmgr_connection_active(gSpinnerConn) == 0; }));
  EXPECT_EQ(io_cmgr_page_to_read(gSpinnerConn), -1);

  io_shutdown();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gSpinnerConn, nullptr);
  EXPECT_NE(out.find("zqkv_io:read_thread(): begun."), std::string::npos);
  EXPECT_NE(out.find("zqkv_io:read_thread(): ended."), std::string::npos);
  EXPECT_EQ(usbdev_open_count(), 0);
}

TEST_F(CmgrTest, ConfiguredSpinnerIsReconnectedAfterReplugging) {
  iotest::SimPacketDevice spinner(0x1241, 0x1111, 4);
  io_device_bind(IO_DEV_SPINNER, SpinnerInit, SpinnerShutdown, SpinnerUpdate);
  // A million retries keep the ladder on the retry step until the test plugs the device in again.
  io_device_cmgr_configure(IO_DEV_SPINNER, 100, 2, 1, 1000000, 1, nullptr, nullptr);
  io_init(IO_DEV_SPINNER, 1.0f, 1.0f, nullptr);
  // Open it as the unconfigured open step would; the manager then sees it alive and arms.
  ASSERT_EQ(io_cmgr_connection_create_usb(gSpinnerConn, &kSpinner), 0);
  // The release store makes the connection's fields set up just before visible to a thread that
  // reads active with acquire.
  __atomic_store_n(&gSpinnerConn->active, 1, __ATOMIC_RELEASE);
  // A device not yet armed would start no recovery, so the unplugging has to wait for this.
  ASSERT_TRUE(Eventually([] {
    return __atomic_load_n(&io_device_cmgr_get(IO_DEV_SPINNER)->armed, __ATOMIC_ACQUIRE);
  }));

  usbsim_detach(spinner.slot());
  ASSERT_TRUE(Eventually([] { return io_cmgr_connection_active(gSpinnerConn) == 0; }));
  ASSERT_TRUE(iotest::WaitForLog("CMGR-Device:SPINNER State:IO_CMRG_STATE_RETRY"));
  usbsim_reattach(spinner.slot());
  ASSERT_TRUE(Eventually([] { return io_cmgr_connection_active(gSpinnerConn) == 1; }));
  spinner.Queue({9, 9, 9, 9});
  ASSERT_TRUE(Eventually([] { return io_cmgr_page_to_read(gSpinnerConn) >= 0; }));
  io_shutdown();
  EXPECT_EQ(usbdev_open_count(), 0);
}

TEST_F(CmgrTest, ConnectionCreateAndDestroyRefusals) {
  io_cmgr_connection* conn = nullptr;
  EXPECT_EQ(io_cmgr_connection_create(nullptr, 1, &kSpinner, 2), -1);
  EXPECT_EQ(io_cmgr_connection_create(&conn, 1, nullptr, 2), -1);
  EXPECT_EQ(io_cmgr_connection_create(&conn, 1, &kSpinner, 0), -1);
  EXPECT_EQ(io_cmgr_connection_destroy(nullptr), -1);
  // The address is valid but the pointer behind it is null, which gives -2 rather than -1.
  EXPECT_EQ(io_cmgr_connection_destroy(&conn), -2);
  EXPECT_EQ(io_cmgr_connection_create_usb(nullptr, &kSpinner), -1);
  EXPECT_EQ(io_cmgr_connection_cb_data_set(nullptr, nullptr), -1);

  ASSERT_EQ(io_cmgr_connection_create(&conn, 1, &kSpinner, 2), 0);
  uint8_t buf[4];
  EXPECT_EQ(io_cmgr_connection_read_data(conn, buf, 4), -2);  // inactive
  // Parameters are checked before the state: the connection is inactive, yet the null buffer gives
  // -1.
  EXPECT_EQ(io_cmgr_connection_read_data(conn, nullptr, 4), -1);
  EXPECT_EQ(io_cmgr_connection_create_usb(conn, &kSpinner), -2);  // nothing on the bus
  EXPECT_EQ(conn->reconnectInterval, 2000);
  EXPECT_EQ(io_cmgr_connection_destroy(&conn), 0);
  EXPECT_EQ(conn, nullptr);
}

}  // namespace
