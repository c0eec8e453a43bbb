// The spinner, game pad, hit pad and joystick rows over simulated packet devices.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/io_hitpad.h"
#include "io/io_spinner.h"
#include "io/io_xbox360.h"
#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/usbdev.h"
#include "io/usbsim.h"
#include "tests/support/eventually.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/io_simdevice.h"
#include "tests/support/simbus_fixture.h"

namespace {

using iotest::Eventually;
using iotest::SimPacketDevice;

// The callbacks that count here are lambdas without captures, so the counters have to be globals;
// SetUp zeroes them for each test.
int gConnects, gDisconnects;

class UsbPadsTest : public iotest::SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    gConnects = gDisconnects = 0;
  }
  void TearDown() override {
    // The shutdown comes before the callbacks are removed and the simulated bus is taken down, so
    // the device threads have ended by then. The settings after it are process-wide and would
    // otherwise carry over into the next test.
    io_shutdown();
    io_device_mask_clear(0xffffffffu);
    io_spinner_connect_cb_set(nullptr);
    io_spinner_disconnect_cb_set(nullptr);
    io_hitpad_zone_mode_set(0);
    io_hitpad_zone_table_set(0);
    SimBusTest::TearDown();
  }
  // Frames until the condition holds after one of them.
  template <typename F>
  bool UpdateUntil(F done) {
    // The condition is tested only after a frame, so at least one io_update runs even if it
    // already held.
    return Eventually([&] {
      io_update();
      return done();
    });
  }
};

// ---------------------------------------------------------------------------------------------
// Spinner

TEST_F(UsbPadsTest, SpinnerMovesAxis421AndReportsItsConnection) {
  SimPacketDevice spinner(0x1241, 0x1122, 4);  // the second model
  // The comma expression counts the call and then returns 0 as the callback's result.
  io_spinner_connect_cb_set([] { return ++gConnects, 0; });
  io_spinner_disconnect_cb_set([] { return ++gDisconnects, 0; });
  io_init(IO_DEV_SPINNER, 1.0f, 1.0f, nullptr);
  ASSERT_TRUE(UpdateUntil([] { return io_spinner_is_connected() == 1; }));
  EXPECT_EQ(io_spinner_vendor_id(), 0x1241);
  EXPECT_EQ(io_spinner_product_id(), 0x1122);
  EXPECT_EQ(io_spinner_state(), 1);
  // Waited for separately, since the callback need not have run by the frame in which the
  // connected flag is first seen.
  ASSERT_TRUE(UpdateUntil([] { return gConnects == 1; }));

  struct Case {
    std::vector<uint8_t> packet;
    float raw;
  };
  // The bytes are signed 8-bit values: 0xFD is 253 - 256 = -3 and 0x80 is -128. In the third row
  // byte 1 wins although byte 2 holds 1.
  const Case cases[] = {{{0, 5, 9, 0}, 5.0f},      // byte 1 when it is not 0
                        {{0, 0, 0xFD, 0}, -3.0f},  // else byte 2, signed
                        {{0, 0x80, 1, 0}, -128.0f},
                        {{0, 7, 0, 0}, 7.0f},
                        {{0, 0, 0, 0}, 0.0f}};  // both 0: the axis goes to 0
  for (const auto& c : cases) {
    spinner.Queue(c.packet);
    ASSERT_TRUE(UpdateUntil([&] { return io_state_get()->spinner.raw == c.raw; })) << c.raw;
  }
  // Packets stop: the axis falls back to 0 once.
  spinner.Queue({0, 9, 0, 0});
  ASSERT_TRUE(UpdateUntil([] { return io_state_get()->spinner.raw == 9.0f; }));
  ASSERT_TRUE(UpdateUntil([] { return io_state_get()->spinner.raw == 0.0f; }));
  // The axis is already at 0, so one more idle frame must not count as a change.
  io_update();
  EXPECT_EQ(io_state_changed(), 0);

  EXPECT_EQ(io_spinner_scale_set(-10.0f, 10.0f, 0.0f, 100.0f), 0);
  spinner.Queue({0, 5, 0, 0});
  ASSERT_TRUE(UpdateUntil([] { return io_state_get()->spinner.raw == 5.0f; }));
  InputAxis axis;
  ASSERT_EQ(io_spinner_state_populate(&axis), 0);
  // The raw range -10 to 10 maps linearly onto 0 to 100, so 5 gives (5 + 10) / 20 * 100 = 75.
  EXPECT_FLOAT_EQ(axis.value, 75.0f);
  EXPECT_EQ(io_spinner_state_populate(nullptr), -1);
  EXPECT_EQ(iotest::LogMatching("io_spinner_state_populate(): Error - null parameter!").size(), 1u);

  usbsim_detach(spinner.slot());
  ASSERT_TRUE(UpdateUntil([] { return gDisconnects == 1; }));
  // Extra frames give a repeated disconnect message the chance to appear before the log lines are
  // counted.
  for (int i = 0; i < 10; i++) io_update();
  EXPECT_EQ(iotest::LogMatching("io_spinner_loop(): Spinner disconnected.").size(), 1u);
  EXPECT_EQ(iotest::LogMatching("io_spinner_loop(): Spinner connected.").size(), 1u);
  EXPECT_EQ(io_spinner_is_connected(), 0);
}

// A normal shutdown ends the manager and the reader, logs no error and gives every thread slot
// back.
TEST_F(UsbPadsTest, ShutdownEndsTheThreadsQuietlyAndFreesTheirSlots) {
  SimPacketDevice spinner(0x1241, 0x1122, 4);
  io_init(IO_DEV_SPINNER, 1.0f, 1.0f, nullptr);
  ASSERT_TRUE(UpdateUntil([] { return io_spinner_is_connected() == 1; }));
  io_shutdown();
  // The element in the message is read only when the check fails, and then the list has at least
  // one entry.
  EXPECT_TRUE(iotest::LogMatching("Error").empty()) << iotest::LogMatching("Error")[0];
  std::vector<int> slots;
  // Takes slots until the pool refuses with a negative number. Getting all 128 proves that the
  // spinner's threads hold none; they are handed back below for later tests.
  for (int slot; (slot = io_thread_create([](void*) {}, nullptr)) >= 0;) slots.push_back(slot);
  EXPECT_EQ(slots.size(), 128u);
  for (int slot : slots) io_thread_destroy(slot);
}

TEST_F(UsbPadsTest, SpinnerWithoutADeviceFailsItsInit) {
  EXPECT_EQ(io_spinner_init(), -1);
  EXPECT_EQ(iotest::LogMatching("io_spinner_init(): Error - could not open device!").size(), 1u);
  EXPECT_EQ(io_spinner_is_connected(), 0);
  EXPECT_EQ(io_spinner_vendor_id(), 0);
  EXPECT_EQ(io_spinner_state(), -1);
  // With no device open, the loop function has nothing to do and still reports success.
  EXPECT_EQ(io_spinner_loop(16), 0);
}

// ---------------------------------------------------------------------------------------------
// Game pad

TEST_F(UsbPadsTest, GamePadReportFillsTheStateRecord) {
  SimPacketDevice pad(0x0738, 0x4716, 32);
  io_init(IO_DEV_XBOX360, 1.0f, 1.0f, nullptr);
  // Bytes 2 and 3 hold the buttons, 4 and 5 the triggers, and 6 to 13 four signed 16-bit stick
  // values, low byte first: 0x34 0x12 is 0x1234 and 0x00 0x80 is -32768.
  std::vector<uint8_t> report = {0x00, 0x14, 0xC0, 0xF7, 0x80, 0xFF, 0x34,
                                 0x12, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x00};
  // Pads the 14 bytes to 20, the length that byte 1 (0x14) announces.
  report.resize(20, 0);
  pad.Queue({0x01, 0x03, 0x0F});              // another report: ignored
  pad.Queue({0x00, 0x14, 0xFF, 0xFF, 0xFF});  // too short: ignored
  pad.Queue(report);
  ASSERT_TRUE(UpdateUntil([] { return io_state_get()->gamepad.a == 1; }));
  io_xbox360_state s;
  ASSERT_EQ(io_xbox360_state_populate(&s), 0);
  EXPECT_EQ(s.leftTrigger, 0x80);
  EXPECT_EQ(s.rightTrigger, 0xFF);
  // 0xF7 has seven bits set, one for each of these fields, so the sum is 7 when each reads 1.
  EXPECT_EQ(s.lb + s.rb + s.guide + s.a + s.b + s.x + s.y, 7);
  EXPECT_EQ(s.leftX, 0x1234);
  EXPECT_EQ(s.leftY, -32768);
  EXPECT_EQ(s.rightX, -1);
  EXPECT_EQ(s.rightY, 1);
  EXPECT_EQ(s.leftStickPress, 1);
  EXPECT_EQ(s.rightStickPress, 1);
  EXPECT_EQ(iotest::LogMatching("io_xbox360_loop(): Controller connected.").size(), 1u);
  EXPECT_EQ(io_xbox360_state_populate(nullptr), -1);
}

// ---------------------------------------------------------------------------------------------
// Hit pads

std::vector<uint8_t> HitReport(int32_t time, int playerNibble, uint32_t hitTime, int strength,
                               uint8_t extra) {
  // Builds a 64-byte hit page with its numbers high byte first: a time of 1000 (0x3E8) becomes 00
  // 00 03 E8 in bytes 1 to 4.
  std::vector<uint8_t> r(64, 0);
  r[0] = 1;
  for (int i = 0; i < 4; i++) r[1 + i] = (uint8_t)((uint32_t)time >> (24 - 8 * i));
  // The player sits in the low four bits; the 0xA0 above it checks that the reader masks the high
  // bits off.
  r[5] = (uint8_t)(0xA0 | playerNibble);
  for (int i = 0; i < 4; i++) r[10 + i] = (uint8_t)(hitTime >> (24 - 8 * i));
  // The cast to 16 bits comes before the shift, so a strength of -1 is sent as FF FF.
  r[14] = (uint8_t)((uint16_t)strength >> 8);
  r[15] = (uint8_t)strength;
  r[16] = extra;
  return r;
}

class HitPadsTest : public UsbPadsTest {
 protected:
  void SetUp() override {
    UsbPadsTest::SetUp();
    pads[0] = std::make_unique<SimPacketDevice>(0x0C70, 0x0781, 64);
    pads[1] = std::make_unique<SimPacketDevice>(0x0C70, 0x0781, 64);
    io_init(IO_DEV_HITPAD, 1.0f, 1.0f, nullptr);
    // Both pads have the same ids, so two connect messages are the sign that each got its own
    // connection.
    ASSERT_TRUE(UpdateUntil(
        [] { return iotest::LogMatching("io_hitpad_loop(): Hitpad connected.").size() == 2; }));
    EXPECT_EQ(usbdev_open_count(), 2);
  }
  void TearDown() override {
    // The devices must outlive the threads that read from them, so the shutdown precedes the
    // resets. The base TearDown shuts down again, which therefore has to be harmless.
    io_shutdown();
    pads[0].reset();
    pads[1].reset();
    UsbPadsTest::TearDown();
  }
  // A hit through pad `pad`; the value the game gets for the player, or -1 for none.
  int Hit(int pad, int player, int32_t time, uint32_t hitTime, int strength) {
    // Reports number the players from 1, while the game's calls number them from 0.
    pads[pad]->Queue(HitReport(time, player + 1, hitTime, strength, 0x5A));
    pads[pad]->Queue({0xEE});  // a page of another kind after it, to know the report was seen
    size_t reads = (size_t)pads[pad]->Reads();
    // Both packets may still be waiting when the count is taken, so at least three more reads are
    // needed to show that the second was dealt with.
    UpdateUntil([&] { return (size_t)pads[pad]->Reads() > reads + 2; });
    // A few more frames let the parsed hit reach the game's side before it is asked for.
    for (int i = 0; i < 4; i++) io_update();
    int value = -1, extra = -1;
    if (!io_hitpad_get_hit(player, &value, &extra)) return -1;
    EXPECT_EQ(extra, 0x5A);
    return value;
  }
  std::unique_ptr<SimPacketDevice> pads[2];
};

TEST_F(HitPadsTest, EachPadOnItsOwnConnectionAndEachHitTakenOnce) {
  EXPECT_EQ(Hit(0, 0, 1000, 1010, 300), 300);
  // The hit time may also lie before the report time, here by 50.
  EXPECT_EQ(Hit(1, 1, 5000, 4950, 12), 12);
  EXPECT_EQ(io_hitpad_player_connected(0), 1);
  EXPECT_EQ(io_hitpad_player_connected(1), 1);
  int value;
  EXPECT_EQ(io_hitpad_get_hit(0, &value, nullptr), 0);  // taken already
  EXPECT_EQ(io_hitpad_get_hit(2, &value, nullptr), 0);

  EXPECT_EQ(Hit(0, 0, 2000, 1010, 301), -1);   // the same hit time: not a new hit
  EXPECT_EQ(Hit(0, 0, 2000, 2100, 302), -1);   // 100 from the report time
  EXPECT_EQ(Hit(0, 0, 2000, 1901, 303), 303);  // 99 from it
  // Strengths from 0 to 512 are accepted; -1 and 513 lie just outside on either side.
  EXPECT_EQ(Hit(0, 0, 3000, 3001, -1), -1);
  EXPECT_EQ(Hit(0, 0, 3000, 3002, 513), -1);

  // Reports for players other than 1 and 2 change nothing the players have.
  EXPECT_EQ(Hit(1, 2, 7000, 7000, 100), -1);
  // Player -1 is sent as 0 and player 2 above as 3, the neighbours of the valid numbers 1 and 2.
  EXPECT_EQ(Hit(1, -1, 7000, 7001, 100), -1);
  // The strength comes back unchanged; with zone mode on, 300 would be reported as 350.
  EXPECT_EQ(Hit(0, 0, 8000, 8000, 300), 300);  // zone mode still off
  EXPECT_EQ(Hit(1, 1, 8000, 8001, 200), 200);

  // Player 1's hits came through this pad, so only that player loses the connection.
  usbsim_detach(pads[1]->slot());
  ASSERT_TRUE(UpdateUntil([] { return io_hitpad_player_connected(1) == 0; }));
  EXPECT_EQ(io_hitpad_player_connected(0), 1);
  EXPECT_EQ(iotest::LogMatching("io_hitpad_loop(): Hitpad disconnected.").size(), 1u);
}

TEST_F(HitPadsTest, ZoneValuesOfStrengths) {
  io_hitpad_zone_mode_set(1);
  struct Case {
    int strength, plain, alternate;
  };
  // Each pair of rows gives the two ends of a zone: 0 to 39, 40 to 130, 131 to 279, 280 to 369 and
  // 370 to 512. The alternate table is the plain one in reverse order, so the middle zone is 255
  // in both.
  const Case cases[] = {{0, 51, 445},    {39, 51, 445},   {40, 153, 350},  {130, 153, 350},
                        {131, 255, 255}, {279, 255, 255}, {280, 350, 153}, {369, 350, 153},
                        {370, 445, 51},  {512, 445, 51}};
  uint32_t t = 10000;
  for (const auto& c : cases) {
    io_hitpad_zone_table_set(0);
    // A repeated hit time is not taken as a new hit, so it moves on before every report. Using it
    // as the report time too keeps the distance at 0.
    t += 10;
    EXPECT_EQ(Hit(0, 0, (int32_t)t, t, c.strength), c.plain) << c.strength;
    io_hitpad_zone_table_set(1);
    t += 10;
    EXPECT_EQ(Hit(0, 0, (int32_t)t, t, c.strength), c.alternate) << c.strength;
  }
  EXPECT_EQ(Hit(0, 0, (int32_t)t + 10, t + 10, 513), -1);
  // A direct call with -1 yields 255, the middle zone's value, whereas a report with strength -1
  // is dropped.
  EXPECT_EQ(io_hitpad_zone(-1, 0), 255);
}

// ---------------------------------------------------------------------------------------------
// Joystick

TEST_F(UsbPadsTest, JoystickRowIsSwitchedOffByItsFirstUpdate) {
  io_init(IO_DEV_JOYSTICK, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(io_device_mask_test(IO_DEV_JOYSTICK), 1);
  // The row's bit survives io_init and is cleared by the first frame, without a "not available"
  // message in the log.
  io_update();
  EXPECT_EQ(io_device_mask_test(IO_DEV_JOYSTICK), 0);
  EXPECT_TRUE(iotest::LogMatching("not available").empty());
}

}  // namespace
