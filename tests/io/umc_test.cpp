// The UMC controller driver against simulated controllers of both variants.
#include "io/umc.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/usbdev.h"
#include "io/usbsim.h"
#include "tests/support/eventually.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/simbus_fixture.h"
#include "tests/support/testenv.h"
#include "tests/support/umc_sim.h"

namespace {

using iotest::Eventually;
using iotest::UmcSerialSim;
using iotest::UmcUsbSim;

// The fake host's sleeps stand for the adapter's settle time and the read thread's pauses.
class UmcTest : public iotest::SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    umc_node_set((dir / "umc").c_str());
    ASSERT_EQ(umc_init(), UMC_OK);
  }
  void TearDown() override {
    umc_exit();
    umc_node_set(nullptr);
    SimBusTest::TearDown();
  }
  umc_inputs Inputs() {
    umc_inputs in;
    umc_get_inputs(&in);
    return in;
  }
  // The USB variant connects on an update that finds the read thread away from the device (a
  // busy thread makes it wait for the next frame's update): updates until one connects.
  static bool UsbUpdateConnects() {
    return Eventually([] { return umc_update() == UMC_OK; });
  }
  void Feed(const std::string& bytes) {
    umc_serial_feed((const uint8_t*)bytes.data(), (int)bytes.size());
  }
  testenv::TempDir dir;
};

TEST(UmcCrc, CheckValues) {
  EXPECT_EQ(umc_crc8((const uint8_t*)"abc", 3), 0x54);
  EXPECT_EQ(umc_crc8(nullptr, 0), 0x23);
}

// A message '2' frame: first byte, digital bytes 0..3, analog inputs 0..3 (word 8 is the
// sensor's raw value).
std::string Message2(const std::string& first, const std::string& digital,
                     const std::string& analog) {
  return UmcSerialSim::Frame('2', first + digital + analog);
}

TEST_F(UmcTest, SensorScaleByMode) {
  struct Case {
    int mode;
    const char* raw;
    float value;
  };
  const Case cases[] = {{1, "199", 0.0f},   {0, "199", 0.0f},   {1, "E66", 250.0f},
                        {0, "E66", 200.0f}, {1, "FFF", 250.0f}, {0, "800", 100.0f}};
  for (const auto& c : cases) {
    umc_set_sensor_mode(c.mode);
    Feed(Message2("00", "00000000", std::string(c.raw) + "000000000"));
    umc_inputs in = Inputs();
    EXPECT_NEAR(umc_sensor(&in), c.value, 0.05f) << c.mode << " " << c.raw;
  }
  EXPECT_EQ(umc_set_sensor_mode(2), UMC_BAD_ARGUMENT);
}

TEST_F(UmcTest, SerialControllerThroughItsAdapterAndNode) {
  UmcSerialSim sim(dir / "umc");
  usbsim_stats before;
  usbsim_stats_get(sim.adapterSlot(), &before);
  EXPECT_EQ(umc_is_connected(), UMC_NOT_CONNECTED);
  ASSERT_EQ(umc_update(), UMC_OK);
  EXPECT_EQ(umc_is_connected(), UMC_OK);
  // The adapter took a reset through its node, then its second; it was never opened, so the
  // kernel's serial driver keeps it (and its node). No shell ran.
  usbsim_stats after;
  usbsim_stats_get(sim.adapterSlot(), &after);
  EXPECT_EQ(after.opens - before.opens, 0);
  EXPECT_EQ(after.kernelDetaches - before.kernelDetaches, 0);
  EXPECT_EQ(after.resets - before.resets, 1);
  EXPECT_EQ(iotest::SleepCount(1000), 1);
  EXPECT_EQ(usbdev_open_count(), 0);

  sim.Pump();
  ASSERT_EQ(sim.Frames().size(), 1u);
  EXPECT_EQ(sim.Frames()[0], "W03307z");  // command '0': fields 3 and 3, CRC digits 0 and 7

  sim.Send(Message2("AB", "01020304", "123456789ABC"));
  sim.Send(UmcSerialSim::Frame('3',
                               "05060708"
                               "DEFFED00C111"));
  sim.Send(UmcSerialSim::Frame('4', std::string(48, '7')));
  sim.Send(UmcSerialSim::Frame('1', std::string(54, '2')));
  EXPECT_EQ(umc_poll(), 0);
  umc_inputs in = Inputs();
  for (int i = 0; i < 8; i++) EXPECT_EQ(in.words[i], i + 1) << i;
  const int analog[8] = {0x123, 0x456, 0x789, 0xABC, 0xDEF, 0xFED, 0x00C, 0x111};
  for (int i = 0; i < 8; i++) EXPECT_EQ(in.words[8 + i], analog[i]) << i;
  EXPECT_EQ(in.words[21], 0x123);
  EXPECT_EQ(in.words[22], 0xAB | 0x01 << 16);
  EXPECT_EQ(in.words[48], 0x777);
  EXPECT_EQ(in.words[63], 0x777);
  EXPECT_EQ(in.words[23], 0x222);
  EXPECT_EQ(in.words[43], 0x222);
}

TEST_F(UmcTest, SerialOutputsGoOutInOrderAndFlagsDropOnlyWhenWritten) {
  UmcSerialSim sim(dir / "umc");
  ASSERT_EQ(umc_update(), UMC_OK);
  umc_record2 r2 = {{1, 2, 3, 4, 5, 0x1234}, 0};
  umc_record3 r3 = {{0xA, 0xB, 0xC, 0xD}, 0};
  umc_record5 r5 = {};
  r5.values[15] = 0xFFF;
  ASSERT_EQ(umc_set_record2(&r2), UMC_OK);
  ASSERT_EQ(umc_set_record3(&r3), UMC_OK);
  ASSERT_EQ(umc_set_record5(&r5), UMC_OK);
  ASSERT_EQ(umc_set_indicator(1, 2, 2), UMC_OK);
  ASSERT_EQ(umc_set_text(0, 1, 2, "Hi"), UMC_OK);
  ASSERT_EQ(umc_set_level(3, 0xFFFF), UMC_OK);
  sim.Pump();
  sim.ClearFrames();
  EXPECT_EQ(umc_poll(), 0);
  sim.Pump();
  std::vector<std::string> frames = sim.Frames();
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames[0].substr(0, 20), "W2002001003004005123");  // second, first, ...; 0x1234 cut
  EXPECT_EQ(frames[1].substr(0, 14), "W300A00B00C00D");
  EXPECT_EQ(frames[2].substr(47, 3), "FFF");
  EXPECT_EQ(frames[3].substr(0, 8), "W5000002");
  EXPECT_EQ(frames[4].substr(0, 10), "W601024869");  // group 0, slot 1, length 2, "Hi"
  EXPECT_EQ(frames[5].substr(0, 18), "W8000000000000FFFF");
  EXPECT_EQ(frames[6], "W03307z");
  // Nothing changed since: only command '0'; the indicators went to 255 after their send.
  sim.ClearFrames();
  umc_set_indicator(0, 0, 1);
  umc_poll();
  sim.Pump();
  ASSERT_EQ(sim.Frames().size(), 2u);
  EXPECT_EQ(sim.Frames()[0].substr(0, 8), "W51FFFFF");
  ASSERT_EQ(umc_send_value(0xABC), UMC_OK);
  sim.Pump();
  EXPECT_EQ(sim.FramesOf('7').back().substr(0, 5), "W7ABC");

  // A write that fails closes the port and keeps the record changed until it goes out.
  sim.Unplug();
  umc_set_record3(&r3);
  umc_poll();
  EXPECT_EQ(umc_is_connected(), UMC_NOT_CONNECTED);
  sim.Replace();
  ASSERT_EQ(umc_update(), UMC_OK);
  sim.ClearFrames();
  umc_poll();
  sim.Pump();
  EXPECT_EQ(sim.FramesOf('3').size(), 1u);
  for (const auto& f : sim.Faults()) ADD_FAILURE() << f;
}

TEST_F(UmcTest, MalformedFramesAreDroppedAndShortOnesTakeNoStaleBytes) {
  std::string good = Message2("00", "11111111", "111111111111");
  Feed(good);
  ASSERT_EQ(Inputs().words[0], 0x11);
  std::string wrongCrc = Message2("00", "22222222", "222222222222");
  wrongCrc[wrongCrc.size() - 2] ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
    int32_t word0;  // digital byte 0 after the bytes
  };
  const std::vector<Case> cases = {
      {"wrong CRC", wrongCrc, 0x11},
      {"a 'W' inside starts again", "W1234" + Message2("00", "33333333", "333333333333"), 0x33},
      {"no end", Message2("00", "44444444", "444444444444").substr(0, 20), 0x33},
      {"end of the unfinished frame", "z", 0x33},
      {"127 bytes and more abandoned", "W2" + std::string(130, '5') + "z", 0x33},
      {"short message 2 with a right CRC", UmcSerialSim::Frame('2', "0066"), 0x33},
      {"unknown message", UmcSerialSim::Frame('9', std::string(30, '6')), 0x33},
      {"too short for a frame", "Wz", 0x33},
      {"lower-case fields", Message2("00", "aaaaaaaa", "aaaaaaaaaaaa"), 0xAA},
  };
  for (const auto& c : cases) {
    Feed(c.bytes);
    EXPECT_EQ(Inputs().words[0], c.word0) << c.what;
  }
  // Short messages of the other kinds leave their words alone too.
  Feed(UmcSerialSim::Frame('3', "0707"));
  Feed(UmcSerialSim::Frame('4', "777"));
  Feed(UmcSerialSim::Frame('1', "777"));
  umc_inputs in = Inputs();
  EXPECT_EQ(in.words[4], 0);
  EXPECT_EQ(in.words[48], 0);
  EXPECT_EQ(in.words[23], 0);
}

TEST_F(UmcTest, SeededMutationsOfFramesAndReports) {
  std::vector<std::string> frames = {
      Message2("01", "02030405", "123456789ABC"),
      UmcSerialSim::Frame('3',
                          "05060708"
                          "DEFFED00C111"),
      UmcSerialSim::Frame('4', std::string(48, '7')),
      UmcSerialSim::Frame('1', std::string(54, '2')),
  };
  std::mt19937 rng(116);
  for (int round = 0; round < 20000; round++) {
    std::string f = frames[rng() % frames.size()];
    for (int e = 0; e < 1 + (int)(rng() % 3); e++) {
      size_t at = rng() % f.size();
      switch (rng() % 3) {
        case 0: f[at] = (char)(rng() & 0xFF); break;
        case 1: f.erase(at, 1 + rng() % 5); break;
        default: f.insert(at, 1, "Wz0F"[rng() % 4]); break;
      }
      if (f.empty()) f = "W";
    }
    Feed(f);
    std::vector<uint8_t> report = UmcUsbSim::Report(1 + (int)(rng() % 4), {});
    for (auto& b : report) b = (uint8_t)rng();
    int length = rng() % 4 ? 64 : (int)(rng() % 64);
    uint8_t sum = 0;
    for (int i = 0; i < 63; i++) sum = (uint8_t)(sum + report[(size_t)i]);
    int taken = length == 64 && sum == report[63];
    EXPECT_EQ(umc_usb_report(report.data(), length), taken ? 0 : 1);
  }
  std::vector<uint8_t> good = UmcUsbSim::Report(3, {0x34, 0x12});
  EXPECT_EQ(umc_usb_report(good.data(), 64), 0);
  EXPECT_EQ(Inputs().words[8], 0x234);
  good[63]++;
  EXPECT_EQ(umc_usb_report(good.data(), 64), 1);  // a sum off by one
}

TEST_F(UmcTest, UsbControllerReportsAndOutputRecords) {
  UmcUsbSim sim;
  ASSERT_TRUE(UsbUpdateConnects());
  EXPECT_EQ(umc_is_connected(), UMC_OK);
  // Inputs: a report with a wrong sum is ignored, the next one is taken.
  std::vector<uint8_t> wrong = UmcUsbSim::Report(3, {0x11, 0x01});
  wrong[63] += 1;
  std::vector<uint8_t> payload(60, 0);
  for (int i = 0; i < 8; i++) {
    payload[2 * i] = (uint8_t)(0x10 + i);
    payload[2 * i + 1] = 0xF0;          // above 12 bits: masked
    payload[8 + i] = (uint8_t)(i + 1);  // bytes 11..18: the digital inputs
  }
  sim.Queue(wrong);
  sim.Queue(UmcUsbSim::Report(3, payload));
  ASSERT_TRUE(Eventually([&] { return Inputs().words[7] == 8; }));
  umc_inputs in = Inputs();
  EXPECT_NE(in.words[8], 0x111);
  std::vector<uint8_t> sensor(60, 0);
  sensor[39] = 0x66;  // byte 42: the raw sensor value 0xE66
  sensor[40] = 0x0E;
  sim.Queue(UmcUsbSim::Report(1, sensor));
  ASSERT_TRUE(Eventually([&] { return Inputs().words[21] == 0xE66; }));
  in = Inputs();
  EXPECT_NEAR(umc_sensor(&in), 200.0f, 0.05f);

  // Outputs: changed records go out as types 1, 2, 3 and 4, each once.
  ASSERT_EQ(umc_set_analog_out(2, 2.0f), UMC_OK);
  umc_record2 r2 = {{1, 2, 3, 4, 5, 6}, 0};
  umc_set_record2(&r2);
  umc_record5 r5 = {};
  r5.values[0] = 0x321;
  umc_set_record5(&r5);
  EXPECT_EQ(umc_poll(), 0);
  EXPECT_EQ(umc_poll(), 0);
  ASSERT_EQ(umc_send_mode(3), UMC_OK);
  std::vector<std::vector<uint8_t>> out = sim.Written();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0][0], 1);
  EXPECT_EQ(out[0][3] | out[0][4] << 8, 80);    // the fifth value
  EXPECT_EQ(out[0][7] | out[0][8] << 8, 4095);  // analog output 2, limited to 1
  EXPECT_EQ(out[1][0], 2);
  EXPECT_EQ(out[1][3], 2);  // the second value first
  EXPECT_EQ(out[2][0], 4);
  EXPECT_EQ(out[2][3] | out[2][4] << 8, 0x321);
  EXPECT_EQ(out[3][0], 0);
  EXPECT_EQ(out[3][3], 3);
  EXPECT_EQ(umc_send_value(1), UMC_OK);  // nothing on this variant
  EXPECT_EQ(sim.Written().size(), 4u);

  // Unplugged: the read thread drops the connection, a poll's send fails; plugged back, the
  // update reconnects.
  sim.Unplug();
  ASSERT_TRUE(Eventually([] { return umc_is_connected() == UMC_NOT_CONNECTED; }));
  umc_set_analog_out(0, 0.5f);
  EXPECT_EQ(umc_poll(), 1);
  sim.Plug();
  ASSERT_TRUE(UsbUpdateConnects());
  EXPECT_EQ(umc_poll(), 0);
  EXPECT_EQ(sim.Written().size(), 5u);
  for (const auto& f : sim.Faults()) ADD_FAILURE() << f;
}

TEST_F(UmcTest, ExitStopsTheReadThreadBeforeClosing) {
  UmcUsbSim sim;
  ASSERT_TRUE(UsbUpdateConnects());
  sim.device().HoldReads();
  ASSERT_TRUE(sim.device().WaitForHeldRead());
  std::atomic<bool> exited{false};
  std::thread exiting([&] {
    umc_exit();
    exited = true;
  });
  // Give an exit that does not wait for the thread every chance to close the device first.
  for (int i = 0; i < 1000 && !exited; i++) std::this_thread::yield();
  sim.device().ReleaseReads();
  exiting.join();
  EXPECT_EQ(sim.device().ReadsAfterClose(), 0);
  EXPECT_EQ(usbdev_open_count(), 0);
  EXPECT_EQ(umc_is_connected(), UMC_FAILED);  // no context
  EXPECT_EQ(umc_init(), UMC_OK);              // TearDown's exit
}

TEST_F(UmcTest, ArgumentsAndContext) {
  EXPECT_EQ(umc_init(), UMC_BAD_ARGUMENT);
  EXPECT_EQ(umc_set_text(0, 0, 33, std::string(33, 'x').c_str()), UMC_BAD_ARGUMENT);
  EXPECT_EQ(umc_set_text(2, 0, 1, "x"), UMC_BAD_ARGUMENT);
  EXPECT_EQ(umc_set_indicator(0, 0, 3), UMC_BAD_ARGUMENT);
  EXPECT_EQ(umc_set_analog_out(4, 0.5f), UMC_BAD_ARGUMENT);
  EXPECT_EQ(umc_set_record2(nullptr), UMC_BAD_ARGUMENT);
  EXPECT_EQ(umc_get_inputs(nullptr), UMC_BAD_ARGUMENT);
  umc_record1 r1;
  ASSERT_EQ(umc_get_record1(&r1), UMC_OK);
  EXPECT_EQ(r1.fifth, 80);
  EXPECT_EQ(umc_update(), UMC_FAILED);  // no controller on the bus
  EXPECT_EQ(umc_is_connected(), UMC_NOT_CONNECTED);
  umc_exit();
  EXPECT_EQ(umc_poll(), UMC_NO_CONTEXT);
  EXPECT_EQ(umc_is_connected(), UMC_FAILED);
  EXPECT_EQ(umc_init(), UMC_OK);
}

}  // namespace

namespace {

// The controller's row of the I/O library: digital words are down while bit 0 is set, analog
// words become the axes; a failed poll leaves the records alone.
TEST_F(UmcTest, DeviceRowCopiesWordsIntoButtonsAndAxes) {
  umc_exit();
  UmcUsbSim sim;
  // A connect that finds the read thread at the device gives up at once, and the next frame's
  // reconnection tries again: the start, then reconnections until one connects.
  ASSERT_TRUE(io_umc_init() == 1 || Eventually([] { return io_umc_reconnect() == 1; }));
  EXPECT_EQ(1, io_umc_is_connected());
  std::vector<uint8_t> payload(60, 0);
  payload[0] = 0x34;  // analog word 8
  payload[1] = 0x02;
  payload[8] = 3;  // digital word 0: down
  payload[9] = 2;  // digital word 1: up
  sim.Queue(UmcUsbSim::Report(3, payload));
  ASSERT_TRUE(Eventually([&] { return Inputs().words[0] == 3; }));
  EXPECT_EQ(1, io_umc_update(16));
  EXPECT_EQ(1u, io_button_get(463)->pressed);
  EXPECT_NE(0u, io_button_get(463)->heldMs);
  EXPECT_EQ(0u, io_button_get(464)->pressed);
  EXPECT_EQ(0u, io_button_get(464)->heldMs);
  EXPECT_EQ(0x234, io_axis_get(471)->raw);
  sim.Unplug();
  ASSERT_TRUE(Eventually([] { return io_umc_is_connected() == 0; }));
  umc_set_analog_out(0, 0.5f);  // a changed record whose send fails
  EXPECT_EQ(0, io_umc_update(16));
  EXPECT_EQ(0x234, io_axis_get(471)->raw);
  sim.Plug();
  EXPECT_TRUE(Eventually([] { return io_umc_reconnect() == 1; }));
  EXPECT_EQ(0, io_umc_shutdown());
  ASSERT_EQ(umc_init(), UMC_OK);  // for TearDown's exit
}

}  // namespace
