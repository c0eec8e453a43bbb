/*
 * Checks the usbdev helper's result codes, device opening and closing, transfers and unplug
 * handling, almost entirely against a simulated USB bus. The fixture stops the helper, picks the
 * simulated backend and empties the bus before each of its tests, because the helper and the bus
 * are process-wide state. A test attaches devices, opens one by its ids and then compares the
 * handle's fields with the counters the simulated bus keeps per slot. Two tests use threads to pin
 * down what happens when a device goes away in the middle of a read, and another opens and closes
 * one device from many threads.
 */
#include "io/usbdev.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "io/usbsim.h"
#include "tests/support/io_simdevice.h"

namespace {

class UsbdevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A running helper refuses a change of backend, so whatever an earlier test left running has
    // to stop before the select.
    usbdev_exit();
    ASSERT_EQ(usbdev_backend_select("simulated"), 0);
    usbsim_clear();
  }
  void TearDown() override {
    // Devices declared in the test body are already destroyed here, since their scope ends before
    // TearDown runs.
    usbdev_exit();
    usbsim_clear();
  }
  // Selects configuration 1 and interface 0, reads on endpoint 0x81 and writes on 0x02, with 100
  // for both timeouts. The result is null on failure; otherwise the caller has to close it.
  usbdev* Open(int vid, int pid) { return usbdev_open(vid, pid, 1, 0, 0x81, 0x02, 100, 100); }
};

TEST(UsbdevResult, LibusbCodesMapToHelperCodes) {
  const struct {
    int libusb;
    int helper;
  } cases[] = {
      {LIBUSB_SUCCESS, USBDEV_OK},
      {LIBUSB_ERROR_PIPE, USBDEV_ERR_PIPE},
      {LIBUSB_ERROR_OVERFLOW, USBDEV_ERR_OVERFLOW},
      {LIBUSB_ERROR_TIMEOUT, USBDEV_ERR_TIMEOUT},
      {LIBUSB_ERROR_NO_DEVICE, USBDEV_ERR_GONE},
      {LIBUSB_ERROR_IO, USBDEV_ERR_OTHER},
      {LIBUSB_ERROR_NOT_FOUND, USBDEV_ERR_OTHER},
      {LIBUSB_ERROR_BUSY, USBDEV_ERR_OTHER},
      {LIBUSB_ERROR_OTHER, USBDEV_ERR_OTHER},
  };
  // The streamed libusb code tells which row failed, as several rows share USBDEV_ERR_OTHER.
  for (const auto& c : cases) EXPECT_EQ(usbdev_result_from_libusb(c.libusb), c.helper) << c.libusb;
}

TEST_F(UsbdevTest, LibusbBackendStartsOnABusWithoutTheDevice) {
  // Uses the real library, so the ids below must belong to no device on the machine running the
  // test.
  ASSERT_EQ(usbdev_backend_select("libusb"), 0);
  ASSERT_EQ(usbdev_init(), 0);
  EXPECT_EQ(usbdev_is_attached(0xFFFF, 0xFFFE), 0);
  EXPECT_EQ(Open(0xFFFF, 0xFFFE), nullptr);
  EXPECT_EQ(usbdev_can_open(0xFFFF, 0xFFFE), 0);
  // The exit has to come first: with the helper still running, the select that follows would
  // answer -2.
  EXPECT_EQ(usbdev_exit(), 0);
  EXPECT_EQ(usbdev_backend_select("simulated"), 0);
}

TEST_F(UsbdevTest, BackendIsChosenOnlyWhileStopped) {
  // An unknown name gives -1 and leaves the earlier choice in place.
  EXPECT_EQ(usbdev_backend_select("firewire"), -1);
  EXPECT_STREQ(usbdev_backend_name(), "simulated");
  ASSERT_EQ(usbdev_init(), 0);
  EXPECT_EQ(usbdev_backend_select("libusb"), -2);
  // Naming the backend already in use is accepted even while running; only a change is refused.
  EXPECT_EQ(usbdev_backend_select("simulated"), 0);
}

TEST_F(UsbdevTest, IsAttachedStartsTheHelperItself) {
  iotest::SimPacketDevice board(0x0C70, 0x0780);
  EXPECT_FALSE(usbdev_started());
  EXPECT_EQ(usbdev_is_attached(0x0C70, 0x0780), 1);
  EXPECT_TRUE(usbdev_started());
  EXPECT_EQ(usbdev_is_attached(0x0C70, 0x0781), 0);
  // Ids compare as 16-bit values.
  EXPECT_EQ(usbdev_find(0x10C70, 0x0780), 1);
}

TEST_F(UsbdevTest, OpenClaimsTheDeviceAndCloseGivesItBack) {
  // Attached ahead of the board, so an open that took the first device without comparing ids would
  // show up in its counters.
  iotest::SimPacketDevice other(0x1241, 0x1111);
  iotest::SimPacketDevice board(0x0C70, 0x0780, 32);
  usbsim_kernel_driver(board.slot(), 1);

  EXPECT_EQ(Open(0x0C70, 0x0783), nullptr);
  usbsim_stats st;
  usbsim_stats_get(other.slot(), &st);
  EXPECT_EQ(st.opens, 0);  // a missing device touches no other

  // The two timeouts differ so that swapping them would be noticed in outTimeout.
  usbdev* dev = usbdev_open(0x0C70, 0x0780, 1, 0, 0x81, 0x02, 100, 250);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->inMaxPacket, 32);
  EXPECT_EQ(dev->outMaxPacket, 32);
  EXPECT_EQ(dev->inEndpoint, 0x81);
  EXPECT_EQ(dev->outTimeout, 250);
  EXPECT_EQ(usbdev_open_count(), 1);
  EXPECT_EQ(usbdev_device_address(dev), usbsim_address(board.slot()));
  usbsim_stats_get(board.slot(), &st);
  EXPECT_EQ(st.kernelDetaches, 1);
  EXPECT_EQ(st.configuration, 1);
  EXPECT_EQ(st.claimed, 1);

  EXPECT_EQ(usbdev_close(dev), 0);
  usbsim_stats_get(board.slot(), &st);
  EXPECT_EQ(st.claimed, 0);
  EXPECT_EQ(st.clearHalts, 2);
  EXPECT_EQ(st.resets, 1);
  EXPECT_EQ(st.closes, 1);
  EXPECT_EQ(usbdev_open_count(), 0);
  EXPECT_EQ(usbdev_close(nullptr), 0);
}

TEST_F(UsbdevTest, FailedConfigurationOrClaimClosesTheHandle) {
  iotest::SimPacketDevice board(0x0C70, 0x0780);
  for (uint32_t step : {USBSIM_FAIL_CONFIG, USBSIM_FAIL_CLAIM, USBSIM_FAIL_OPEN}) {
    // The counters run on across the rounds, so each round compares differences instead of totals.
    usbsim_stats before, after;
    usbsim_stats_get(board.slot(), &before);
    usbsim_fail(board.slot(), step);
    EXPECT_EQ(Open(0x0C70, 0x0780), nullptr) << step;
    usbsim_stats_get(board.slot(), &after);
    // When the open step itself fails there is no handle to close; after the later steps fail, the
    // handle exists and must be closed exactly once.
    EXPECT_EQ(after.closes - before.closes, step == USBSIM_FAIL_OPEN ? 0 : 1) << step;
    EXPECT_EQ(after.claimed, 0);
  }
  EXPECT_EQ(usbdev_open_count(), 0);
}

TEST_F(UsbdevTest, CloseOfAnUnpluggedDeviceStillClosesItsHandle) {
  iotest::SimPacketDevice board(0x0C70, 0x0780);
  usbdev* dev = Open(0x0C70, 0x0780);
  ASSERT_NE(dev, nullptr);
  usbsim_fail(board.slot(), USBSIM_FAIL_RELEASE);
  EXPECT_EQ(usbdev_close(dev), 0);
  usbsim_stats st;
  usbsim_stats_get(board.slot(), &st);
  EXPECT_EQ(st.closes, 1);
  // Once the release has failed the reset is skipped, yet the handle is closed and leaves the open
  // count.
  EXPECT_EQ(st.resets, 0);
  EXPECT_EQ(usbdev_open_count(), 0);
}

TEST_F(UsbdevTest, TwoDevicesWithTheSameIdsOpenTheFirst) {
  iotest::SimPacketDevice first(0x0C70, 0x0780);
  iotest::SimPacketDevice second(0x0C70, 0x0780);
  usbdev* dev = Open(0x0C70, 0x0780);
  ASSERT_NE(dev, nullptr);
  // The ids are equal, so only the bus address can tell which of the two was opened.
  EXPECT_EQ(usbdev_device_address(dev), usbsim_address(first.slot()));
  usbdev_close(dev);
}

TEST_F(UsbdevTest, TransfersAnswerHelperCodes) {
  iotest::SimPacketDevice board(0x0C70, 0x0780);
  usbdev* dev = Open(0x0C70, 0x0780);
  ASSERT_NE(dev, nullptr);
  uint8_t buf[64];

  EXPECT_EQ(usbdev_interrupt_read(dev, buf, 64), USBDEV_ERR_TIMEOUT);
  EXPECT_EQ(dev->lastTransfer, 0);
  board.Queue({1, 2, 3});
  // Bulk and interrupt reads take from the same queue here, and a packet shorter than the buffer
  // is a success with its length in lastTransfer.
  EXPECT_EQ(usbdev_bulk_read(dev, buf, 64), USBDEV_OK);
  EXPECT_EQ(dev->lastTransfer, 3);
  EXPECT_EQ(buf[2], 3);

  const uint8_t out[4] = {9, 8, 7, 6};
  EXPECT_EQ(usbdev_interrupt_write(dev, out, 4), USBDEV_OK);
  EXPECT_EQ(dev->lastWritten, 4);
  EXPECT_EQ(dev->lastTransfer, 3) << "a write changed the read's count (another thread's)";
  ASSERT_EQ(board.Written().size(), 1u);
  EXPECT_EQ(board.Written()[0][3], 6);

  for (int code : {USBDEV_ERR_PIPE, USBDEV_ERR_OVERFLOW, USBDEV_ERR_OTHER}) {
    usbsim_refuse(board.slot(), code);
    EXPECT_EQ(usbdev_bulk_write(dev, out, 4), code);
  }
  usbsim_refuse(board.slot(), 0);
  EXPECT_EQ(usbdev_bulk_read(nullptr, buf, 64), USBDEV_ERR_NO_DEVICE);

  usbdev_setup setup = {};
  setup.requestType = 0x40;
  setup.length = 8;
  // The bulk read left 3 in lastTransfer, so the 0 below comes from a later update.
  EXPECT_EQ(usbdev_control(dev, &setup), 0);
  EXPECT_EQ(dev->lastTransfer, 0);
  usbdev_close(dev);
}

TEST_F(UsbdevTest, UnplugDuringAReadAnswersGoneUntilReopened) {
  iotest::SimPacketDevice board(0x0C70, 0x0780);
  usbdev* dev = Open(0x0C70, 0x0780);
  ASSERT_NE(dev, nullptr);
  int oldAddress = usbdev_device_address(dev);

  board.Queue({1});
  board.HoldReads();
  int result = 0;
  std::thread reader([&] {
    uint8_t buf[64];
    result = usbdev_interrupt_read(dev, buf, 64);
  });
  // Without this wait the detach could come before the read had begun, and the test would no
  // longer cover an unplug during a transfer.
  ASSERT_TRUE(board.WaitForHeldRead());
  usbsim_detach(board.slot());
  board.ReleaseReads();
  // The join makes the reader's write to result visible before it is compared.
  reader.join();
  EXPECT_EQ(result, USBDEV_ERR_GONE);
  EXPECT_EQ(dev->lastTransfer, 0);
  EXPECT_EQ(usbdev_is_attached(0x0C70, 0x0780), 0);
  EXPECT_EQ(usbdev_reset(dev), USBDEV_ERR_GONE);

  // Plugged in again: the old handle stays dead, a new open gets the new address.
  usbsim_reattach(board.slot());
  uint8_t buf[64];
  EXPECT_EQ(usbdev_interrupt_read(dev, buf, 64), USBDEV_ERR_GONE);
  usbdev* again = Open(0x0C70, 0x0780);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(usbdev_device_address(again), oldAddress);
  board.Queue({2});
  EXPECT_EQ(usbdev_interrupt_read(again, buf, 64), USBDEV_OK);
  // A dead handle still has to be closed by its owner, separately from the new one.
  usbdev_close(dev);
  usbdev_close(again);
}

// A device whose read stays in its side until a remove of it has begun, then as long as a remove
// that did not wait would take to come back.
struct SlowSide {
  int slot = -1;
  // Guards the three flags; slot is set before the reader thread starts.
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, removed = false, left = false;

  static int Read(void* user, int, int, uint8_t*, int, int*, unsigned) {
    SlowSide* s = static_cast<SlowSide*>(user);
    std::unique_lock<std::mutex> hold(s->lock);
    s->entered = true;
    s->changed.notify_all();
    while (usbsim_is_attached(s->slot)) s->changed.wait_for(hold, std::chrono::milliseconds(1));
    // The wait gives up the lock, so a remove that returned too early could set removed while left
    // is still false. A remove that waits for this call cannot, and the wait runs out after 200
    // ms.
    s->changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return s->removed; });
    s->left = true;
    // The caller still sees USBDEV_ERR_GONE, because the device was detached while the read ran.
    return USBDEV_ERR_TIMEOUT;
  }
};

// A device's owner frees it once usbsim_remove has returned: a transfer that another thread runs
// in the device's side has left it by then.
TEST_F(UsbdevTest, RemoveReturnsOnceNoTransferRunsInTheDevicesSide) {
  SlowSide side;
  static const usbsim_device_ops ops = {SlowSide::Read, nullptr, nullptr, nullptr};
  usbsim_device_desc desc = {0x0C70, 0x0780, 64, &ops, &side};
  side.slot = usbsim_attach(&desc);
  ASSERT_GE(side.slot, 0);
  usbdev* dev = Open(0x0C70, 0x0780);
  ASSERT_NE(dev, nullptr);
  std::thread reader([&] {
    uint8_t buf[64];
    EXPECT_EQ(usbdev_interrupt_read(dev, buf, 64), USBDEV_ERR_GONE);
  });
  {
    std::unique_lock<std::mutex> hold(side.lock);
    // The remover starts only when the read is known to be inside the device's side.
    side.changed.wait(hold, [&] { return side.entered; });
  }
  bool leftBeforeReturn = false;
  std::thread remover([&] {
    EXPECT_EQ(usbsim_remove(side.slot), 0);
    std::lock_guard<std::mutex> hold(side.lock);
    leftBeforeReturn = side.left;
    side.removed = true;
    side.changed.notify_all();
  });
  remover.join();
  reader.join();
  EXPECT_TRUE(leftBeforeReturn);
  usbdev_close(dev);
}

TEST_F(UsbdevTest, CanOpenNeedsADeviceThatAcceptsAReset) {
  iotest::SimPacketDevice board(0x0C70, 0x0780);
  EXPECT_EQ(usbdev_can_open(0x0C70, 0x0780), 1);
  usbsim_fail(board.slot(), USBSIM_FAIL_RESET);
  EXPECT_EQ(usbdev_can_open(0x0C70, 0x0780), 0);
  EXPECT_EQ(usbdev_can_open(0x0C70, 0x0999), 0);
  usbsim_stats st;
  usbsim_stats_get(board.slot(), &st);
  // The probe closes each handle it opened, also when the reset was refused.
  EXPECT_EQ(st.opens, st.closes);
  EXPECT_EQ(usbdev_open_count(), 0);
}

TEST_F(UsbdevTest, OpenDeviceListSurvivesOpensAndClosesFromManyThreads) {
  iotest::SimPacketDevice board(0x0C70, 0x0780);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; i++) usbdev_close(Open(0x0C70, 0x0780));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(usbdev_open_count(), 0);
  usbsim_stats st;
  usbsim_stats_get(board.slot(), &st);
  // 8 threads times 200 rounds make 1600, so a single failed open or lost close would show.
  EXPECT_EQ(st.opens, 1600);
  EXPECT_EQ(st.closes, 1600);
}

}  // namespace
