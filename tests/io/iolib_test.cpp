/*
 * Tests the core of the I/O library without hardware: the device rows, the output routing, the
 * watchdog timing, the axis and button arithmetic, the id look-ups, the thread slots and the log.
 * A recording board stands behind both VIO bits and a scripted row behind the simulated-device
 * bit; both write to globals that SetUp resets. Time comes from a fake clock, so a test decides
 * how many milliseconds lie between two updates. Most tests call io_init with a device mask, act,
 * and compare the recorded calls or the shared state records.
 */
#include "io/iolib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/usbdev.h"
#include "tests/support/fake_clock.h"
#include "tests/support/io_fakehost.h"

namespace {

// A recording I/O board bound into the library's output routing.
struct BoardCalls {
  // Timeout values in the order they reached the board, after the library has applied its limits
  // and defaults.
  std::vector<int> watchdog;
  std::vector<std::pair<int, int>> meters;
  std::vector<std::pair<int, float>> pwm;
  std::vector<std::pair<int, int>> outputs;
  int flushes = 0;
  int offs = 0;
  // The callback that io_init passes on to the board.
  io_hook_fn watchdogCb = nullptr;
};
// Global because the captureless lambdas in the table below can reach nothing else.
BoardCalls gBoard;

// The initialisers are positional, so their order must match the members of io_board_ops. Each
// call that returns a value reports success, so an error seen by a test comes from the library's
// own checks.
const io_board_ops kRecordingBoard = {
    [](int i, int on) {
      gBoard.outputs.push_back({i, on});
      return 0;
    },
    [](int i, float l) {
      gBoard.pwm.push_back({i, l});
      return 0;
    },
    [](int m, int p) {
      gBoard.meters.push_back({m, p});
      return 0;
    },
    [] {
      gBoard.flushes++;
      return 0;
    },
    [](int t) {
      gBoard.watchdog.push_back(t);
      return 0;
    },
    [] {
      gBoard.offs++;
      return 0;
    },
    [](io_hook_fn cb) { gBoard.watchdogCb = cb; },
};

// A device row driven by the test.
struct RowCalls {
  // One entry per update call, so its size also tells how often the row was run.
  std::vector<uint32_t> elapsed;
  // What RowUpdate returns: 0 for no change, 1 for a change, -1 for a failure that switches the
  // row off.
  int result = 0;
  int inits = 0;
  int shutdowns = 0;
  // With -1 the row refuses to stop, and its bit then stays set in the device mask.
  int shutdownResult = 0;
};
RowCalls gRow;

// The comma operator counts the call and then yields 0 for success.
int RowInit() { return ++gRow.inits, 0; }
int RowShutdown() { return ++gRow.shutdowns, gRow.shutdownResult; }
int RowUpdate(uint32_t elapsed) {
  gRow.elapsed.push_back(elapsed);
  return gRow.result;
}
int StubInit() { return 0; }
int StubShutdown() { return 0; }
int StubUpdate(uint32_t) { return 0; }

class IoLibTest : public ::testing::Test {
 protected:
  // The globals outlive a test, so they are reset here, before any binding can lead to a call. The
  // two VIO bits get rows that do nothing, which leaves the recording board as the only thing that
  // reacts to them.
  void SetUp() override {
    usbdev_exit();
    usbdev_backend_select("simulated");
    iotest::InstallFakeHost();
    gBoard = BoardCalls();
    gRow = RowCalls();
    io_board_bind(IO_DEV_VIO, &kRecordingBoard);
    io_board_bind(IO_DEV_VIO2, &kRecordingBoard);
    for (uint32_t bit : {IO_DEV_VIO, IO_DEV_VIO2})
      io_device_bind(bit, StubInit, StubShutdown, StubUpdate);
    io_device_bind(IO_DEV_SIMULATED, RowInit, RowShutdown, RowUpdate);
  }
  // io_shutdown runs while the test's rows are still bound, so that they are the ones stopped. The
  // mask is cleared next, since a row that refused to stop keeps its bit. Binding null last gives
  // the library's own rows back.
  void TearDown() override {
    io_shutdown();
    io_device_mask_clear(0xffffffffu);
    for (uint32_t bit : {IO_DEV_VIO, IO_DEV_VIO2, IO_DEV_SIMULATED})
      io_device_bind(bit, nullptr, nullptr, nullptr);
    io_board_bind(IO_DEV_VIO, nullptr);
    io_board_bind(IO_DEV_VIO2, nullptr);
    iotest::RemoveFakeHost();
    usbdev_exit();
  }
  testenv::FakeClock clock;
};

TEST_F(IoLibTest, VersionText) { EXPECT_STREQ(io_version_get(), "01.02.02"); }

// A step of 0 ms is passed on as 1, so a row never sees zero elapsed time. The three updates come
// 0, 16 and 0 ms after the call before them, which gives 1, 16, 1.
TEST_F(IoLibTest, UpdatesPassElapsedTimeNeverZero) {
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(gRow.inits, 1);
  io_update();  // same millisecond as the start
  clock.AdvanceMs(16);
  io_update();
  io_update();  // again within the same millisecond
  EXPECT_EQ(gRow.elapsed, (std::vector<uint32_t>{1, 16, 1}));
  EXPECT_EQ(io_state_changed(), 0);
  gRow.result = 1;
  io_update();
  EXPECT_EQ(io_state_changed(), 1);
}

// The millisecond clock is used as a 32-bit value. From 0xFFFFFFF8, 16 ms later it reads 8, and
// the unsigned difference 8 - 0xFFFFFFF8 is still 16.
TEST_F(IoLibTest, ClockWrapStillGivesTheStep) {
  clock.SetMonoUs(0xFFFFFFF8ll * 1000);
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  clock.AdvanceMs(16);
  io_update();
  EXPECT_EQ(gRow.elapsed, (std::vector<uint32_t>{16}));
}

// A negative result shuts down that row alone and clears its bit; the watchdog bit stays. The
// second update must not call the row again, so elapsed keeps its single entry.
TEST_F(IoLibTest, FailingUpdateSwitchesTheRowOff) {
  io_init(IO_DEV_SIMULATED | IO_DEV_WATCHDOG, 1.0f, 1.0f, nullptr);
  gRow.result = -1;
  io_update();
  EXPECT_EQ(io_device_mask_test(IO_DEV_SIMULATED), 0);
  EXPECT_EQ(io_device_mask_test(IO_DEV_WATCHDOG), 1);
  EXPECT_EQ(gRow.shutdowns, 1);
  io_update();
  EXPECT_EQ(gRow.elapsed.size(), 1u);
}

// A bit is cleared only when the row's shutdown function reports success. A row without functions
// therefore keeps its bit too, and a refused shutdown can simply be tried again.
TEST_F(IoLibTest, ShutdownClearsTheBitsOfRowsThatStopped) {
  io_init(IO_DEV_SIMULATED | IO_DEV_MODEM, 1.0f, 1.0f, nullptr);
  gRow.shutdownResult = -1;
  io_shutdown();
  EXPECT_EQ(io_device_mask_test(IO_DEV_SIMULATED), 1);  // refused to stop
  EXPECT_EQ(io_device_mask_test(IO_DEV_MODEM), 1);      // a row without functions
  gRow.shutdownResult = 0;
  io_shutdown();
  EXPECT_EQ(io_device_mask_test(IO_DEV_SIMULATED), 0);
}

// Both calls return the resulting mask. Clearing a bit ends the row's updates but does not shut
// the row down, so a caller that wants it stopped must do that separately.
TEST_F(IoLibTest, MaskChangesStartAndStopNothing) {
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(io_device_mask_set(IO_DEV_WATCHDOG),
            (io_device_mask)(IO_DEV_SIMULATED | IO_DEV_WATCHDOG));
  EXPECT_EQ(io_device_mask_clear(IO_DEV_SIMULATED), (io_device_mask)IO_DEV_WATCHDOG);
  EXPECT_EQ(gRow.shutdowns, 0);
  io_update();
  EXPECT_TRUE(gRow.elapsed.empty());
}

TEST_F(IoLibTest, WatchdogIsKickedOncePerSecondWith16msUpdates) {
  clock.SetMonoUs(100000ll * 1000);
  // Does nothing when called; only its address matters, to show that io_init handed this very
  // callback to the board.
  io_hook_fn counter = [] { return 0; };
  io_init(IO_DEV_VIO | IO_DEV_WATCHDOG, 1.0f, 1.0f, counter);
  EXPECT_EQ(gBoard.watchdogCb, counter);
  std::vector<uint64_t> kickTimes;
  for (int frame = 0; frame < 188; frame++) {  // 3008 ms
    clock.AdvanceMs(16);
    size_t before = gBoard.watchdog.size();
    io_update();
    // A kick is noticed by the list growing during the update, and is stamped with the time of
    // that frame.
    if (gBoard.watchdog.size() > before) kickTimes.push_back(100000 + 16 * (frame + 1));
  }
  // The first update kicks at once, at 100016. After that 62 frames make only 992 ms, so the next
  // kick waits for the 63rd, 1008 ms later: 101024, then 102032. A fourth would come at 103040,
  // after the last frame.
  EXPECT_EQ(kickTimes, (std::vector<uint64_t>{100016, 101024, 102032}));
  EXPECT_EQ(gBoard.watchdog, (std::vector<int>{24, 24, 24}));
}

// The board type decides the limits. On the VIO board 100 is cut to 63 and a negative value
// becomes 24; on the VIO2 board a negative value becomes 120 and 100 passes unchanged.
TEST_F(IoLibTest, WatchdogKickValuesAndForce) {
  io_init(IO_DEV_VIO, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(io_watchdog_kick(100, 0), 0);
  // A kick that is held back still returns 0, so the return value does not tell whether the board
  // was reached.
  EXPECT_EQ(io_watchdog_kick(-5, 0), 0);  // less than a second later: nothing
  EXPECT_EQ(io_watchdog_kick(-5, 1), 0);  // forced: at once
  clock.AdvanceMs(999);
  // 999 ms after the forced kick is still too early; one more millisecond completes the second and
  // lets 30 through.
  io_watchdog_kick(30, 0);  // the forced kick restarted the wait
  clock.AdvanceMs(1);
  io_watchdog_kick(30, 0);
  EXPECT_EQ(gBoard.watchdog, (std::vector<int>{63, 24, 30}));

  io_shutdown();
  gBoard.watchdog.clear();
  io_init(IO_DEV_VIO2, 1.0f, 1.0f, nullptr);
  io_watchdog_kick(-5, 1);
  io_watchdog_kick(100, 1);
  // The value is narrowed to 16 bits first, which leaves 0, and 0 is replaced by the default of
  // 120.
  io_watchdog_kick(0x10000, 1);  // 0 as a 16-bit value
  EXPECT_EQ(gBoard.watchdog, (std::vector<int>{120, 100, 120}));

  io_shutdown();
  io_device_mask_clear(0xffffffffu);
  gBoard.watchdog.clear();
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  // Even a forced kick goes nowhere when no board is enabled.
  io_watchdog_kick(10, 1);
  EXPECT_TRUE(gBoard.watchdog.empty());
}

// Outputs follow the mask at the time of the call. Setting a board's bit after io_init is enough
// to route to it, and with no board bit the calls have no effect.
TEST_F(IoLibTest, OutputsGoToTheEnabledBoard) {
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(io_coin_meter_add(0, 1), -1);  // no board
  io_output_set(1, 1);
  io_pwm_set(0, 0.5f);
  io_output_update();
  io_watchdog_disable();
  EXPECT_TRUE(gBoard.outputs.empty() && gBoard.pwm.empty() && gBoard.flushes == 0 &&
              gBoard.offs == 0);

  io_device_mask_set(IO_DEV_VIO);
  EXPECT_EQ(io_coin_meter_add(1, 3), 0);
  // Refused before the board is called, as the recorded list below holds only the call for meter
  // 1.
  EXPECT_EQ(io_coin_meter_add(2, 1), -1);
  io_output_set(7, 1);
  io_pwm_set(15, 0.25f);
  io_output_update();
  io_watchdog_disable();
  EXPECT_EQ(gBoard.meters, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(gBoard.outputs, (std::vector<std::pair<int, int>>{{7, 1}}));
  EXPECT_EQ(gBoard.pwm, (std::vector<std::pair<int, float>>{{15, 0.25f}}));
  EXPECT_EQ(gBoard.flushes, 1);
  EXPECT_EQ(gBoard.offs, 1);

  io_device_mask_clear(IO_DEV_VIO);
  io_device_mask_set(IO_DEV_VIO2);
  EXPECT_EQ(io_coin_meter_add(2, 1), 0);  // the VIO2 board takes any meter
  io_output_set(0, 1);                    // digital outputs are the VIO board's only
  EXPECT_EQ(gBoard.outputs.size(), 1u);
  // Returns 0 although the device is off, unlike the coin meter call, which reports -1 without a
  // board.
  EXPECT_EQ(io_umc_output_set(0, 1.0f), 0);  // UMC not enabled
}

// A centred axis maps each side of the centre to half of the output. With 0, 100, 1000 a raw 50
// gives 0.5 * 50 / 100 = 0.25, and 550 gives 0.5 + 0.5 * 450 / 900 = 0.75. Inversion takes 1 minus
// the result. An uncentred axis is linear and not limited, so 1500 of 1000 gives 1.5.
TEST_F(IoLibTest, AxisUpdateTable) {
  io_init(0, 1.0f, 1.0f, nullptr);
  const int id = 453;  // a simulated axis
  struct Case {
    bool centred, invert;
    float raw, value;
  } cases[] = {
      {true, false, 50, 0.25f},   {true, false, 100, 0.5f},   {true, false, 550, 0.75f},
      {true, true, 50, 0.75f},    {true, true, 100, 0.5f},    {true, true, 550, 0.25f},
      {false, false, 250, 0.25f}, {false, false, 1500, 1.5f},  // no clamping
      {false, true, 250, 0.75f},
  };
  for (const auto& c : cases) {
    // The record is reset for each case, so flags from the previous one are gone and the deltas
    // are measured from 0.
    InputAxis* a = io_axis_get(id);
    *a = InputAxis();
    if (c.centred)
      ASSERT_EQ(io_axis_set_centred_range(id, 0, 100, 1000), 0);
    else
      ASSERT_EQ(io_axis_set_range(id, 0, 1000), 0);
    if (c.invert) io_input_flags_set(id, INPUT_AXIS_INVERT);
    io_axis_update(a, c.raw);
    EXPECT_FLOAT_EQ(a->value, c.value) << c.centred << c.invert << c.raw;
    EXPECT_FLOAT_EQ(a->delta, c.value);
    EXPECT_FLOAT_EQ(a->rawDelta, c.raw);
  }

  // Range 0 passes the raw value through, then inversion and output scaling.
  InputAxis a = {};
  io_axis_update(&a, 0.25f);
  EXPECT_FLOAT_EQ(a.value, 0.25f);
  a.flags = INPUT_AXIS_INVERT;
  a.outMin = 10;
  a.outMax = 20;
  a.outRange = 10;
  io_axis_update(&a, 0.25f);
  // Inversion turns 0.25 into 0.75, and the output range gives 10 + 0.75 * 10 = 17.5. The delta is
  // taken on the scaled value, 17.5 - 0.25 = 17.25, while the raw input did not move.
  EXPECT_FLOAT_EQ(a.value, 17.5f);
  EXPECT_FLOAT_EQ(a.delta, 17.25f);
  EXPECT_FLOAT_EQ(a.rawDelta, 0.0f);
}

// Two kinds of failure are kept apart: -2 for a centre outside the range and -1 for an id that is
// not an axis. A refused call leaves the earlier settings in place, and a plain range removes the
// centred flag.
TEST_F(IoLibTest, AxisRangeSetters) {
  io_init(0, 1.0f, 1.0f, nullptr);
  InputAxis* a = io_axis_get(351);
  ASSERT_EQ(io_axis_set_centred_range(351, 0, 50, 100), 0);
  EXPECT_TRUE(a->flags & INPUT_AXIS_CENTRED);
  EXPECT_EQ(io_axis_set_centred_range(351, 0, 150, 100), -2);  // centre above both ends
  EXPECT_EQ(io_axis_set_centred_range(351, 10, -1, 20), -2);
  EXPECT_FLOAT_EQ(a->centre, 50);
  EXPECT_FLOAT_EQ(a->max, 100);
  ASSERT_EQ(io_axis_set_range(351, 2, 10), 0);
  EXPECT_FALSE(a->flags & INPUT_AXIS_CENTRED);
  EXPECT_FLOAT_EQ(a->range, 8);
  ASSERT_EQ(io_axis_set_output(351, -1, 1), 0);
  EXPECT_FLOAT_EQ(a->outRange, 2);
  EXPECT_EQ(io_axis_set_range(332, 0, 1), -1);  // a button
  EXPECT_EQ(io_axis_set_output(-1, 0, 1), -1);
  EXPECT_EQ(io_axis_set_centred_range(479, 0, 1, 2), -1);
}

// The last argument picks how the raw value is read: 1 is active-high, 0 is active-low, 3 is a
// transition counter that wraps at the fourth argument. The hold time starts at elapsed + 1 and
// then grows by elapsed, so 17 is followed by 33.
TEST_F(IoLibTest, ButtonUpdateTable) {
  InputButton b = {};
  io_button_update(&b, 16, 1, 256, 1);  // active, first frame
  EXPECT_EQ(b.pressed, 1u);
  EXPECT_EQ(b.heldMs, 17u);
  io_button_update(&b, 16, 1, 256, 1);
  EXPECT_EQ(b.pressed, 0u);
  EXPECT_EQ(b.heldMs, 33u);
  io_button_update(&b, 16, 0, 256, 1);
  EXPECT_EQ(b.released, 1u);
  EXPECT_EQ(b.heldMs, 0u);
  io_button_update(&b, 16, 0, 256, 1);
  EXPECT_EQ(b.released, 0u);
  EXPECT_EQ(b.pressCount, 1u);
  EXPECT_EQ(b.releaseCount, 1u);

  InputButton low = {};
  // For an active-low input 1 is the idle level; starting from it makes the 0 below a press.
  low.raw = 1;
  io_button_update(&low, 10, 0, 1, 0);  // active-low
  EXPECT_EQ(low.pressed, 1u);
  InputButton other = {};
  io_button_update(&other, 10, 1, 1, 2);  // no other mode is ever active
  EXPECT_EQ(other.pressed, 0u);

  struct Case {
    uint32_t from, to, wrap, added;
  } counters[] = {{250, 5, 256, 11}, {3, 9, 256, 6}, {300, 5, 256, 0}, {7, 7, 16, 0}};
  // 250 to 5 with a wrap of 256 is 256 - 250 + 5 = 11 steps. A previous count of 300 lies outside
  // the wrap, so no steps are added.
  for (const auto& c : counters) {
    InputButton t = {};
    t.raw = c.from;
    io_button_update(&t, 1, c.to, c.wrap, 3);
    EXPECT_EQ(t.transitions, c.added) << c.from << "->" << c.to;
  }
  // The third argument is a width in bits, not a wrap value: with 4 bits, 14 to 2 is 16 - 14 + 2 =
  // 4 steps.
  EXPECT_EQ(io_counter_delta(14, 2, 4), 4u);
  EXPECT_EQ(io_counter_delta(2, 14, 4), 12u);
}

// Ids form one number space shared by all devices, and an id belongs to a button or to an axis,
// never both at once. Asking for the wrong kind gives null: 351 is an axis and 443 a button. Mouse
// ids run 1, 3, 2 because SDL numbers the middle button 2 and the right one 3.
TEST_F(IoLibTest, RecordLookUpsById) {
  io_init(0, 1.0f, 1.0f, nullptr);
  io_state* s = io_state_get();
  struct {
    int id;
    InputButton* record;
  } buttons[] = {
      {0, &s->sdl.keys[0]},
      {322, &s->sdl.keys[322]},
      {326, &s->sdl.mouse[1]},
      {327, &s->sdl.mouse[3]},
      {328, &s->sdl.mouse[2]},
      {330, &s->sdl.mouse[5]},
      {331, &s->sdl.quit},
      {332, &s->vio.switches[0]},
      {350, &s->vio.switches[18]},
      {355, &s->vio.selector1[0]},
      {378, &s->vio.selector2[11]},
      {413, &s->guns[0].buttons[2]},
      {414, &s->guns[1].buttons[0]},
      {442, &s->joyButtons[14]},
      {452, &s->sim.buttons[9]},
      {463, &s->umc.buttons[0]},
      {323, nullptr},
      {324, nullptr},
      {-1, nullptr},
      {351, nullptr},
      {443 + 10, nullptr},
      {479, nullptr},
      {421, nullptr},
  };
  for (const auto& c : buttons) EXPECT_EQ(io_button_get(c.id), c.record) << c.id;
  struct {
    int id;
    InputAxis* record;
  } axes[] = {
      {324, &s->sdl.pointerX}, {325, &s->sdl.pointerY}, {351, &s->vio.analog[0]},
      {417, &s->guns[0].x},    {420, &s->guns[1].y},    {421, &s->spinner},
      {427, &s->joyAxes[5]},   {462, &s->sim.axes[9]},  {478, &s->umc.axes[7]},
      {-1, nullptr},           {443, nullptr},          {0, nullptr},
      {428, nullptr},
  };
  for (const auto& c : axes) EXPECT_EQ(io_axis_get(c.id), c.record) << c.id;

  // A VIO2 pin is a button in the digital modes and an axis in the analog one.
  s->vio2[2].mode = 1;
  // VIO2 pins start at id 379, so 381 is pin 2. Its mode is looked at on each call, so a record
  // fetched before a mode change may be of the wrong kind afterwards.
  EXPECT_EQ(io_button_get(381), &s->vio2[2].button);
  EXPECT_EQ(io_axis_get(381), nullptr);
  s->vio2[2].mode = 0;
  EXPECT_EQ(io_button_get(381), nullptr);
  EXPECT_EQ(io_axis_get(381), &s->vio2[2].axis);
}

// Setting adds bits and clearing removes them: 6 without 2 leaves 4. Clearing with 0 is a special
// case that removes all flags instead of none.
TEST_F(IoLibTest, InputFlags) {
  io_init(0, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(io_input_flags_set(325, 1), 0);
  EXPECT_EQ(io_axis_get(325)->flags, 1u);
  EXPECT_EQ(io_input_flags_set(332, 6), 0);
  EXPECT_EQ(io_input_flags_clear(332, 2), 0);
  EXPECT_EQ(io_button_get(332)->flags, 4u);
  EXPECT_EQ(io_input_flags_clear(332, 0), 0);
  EXPECT_EQ(io_button_get(332)->flags, 0u);
  EXPECT_EQ(io_input_flags_set(323, 1), -1);
  EXPECT_EQ(io_input_flags_clear(-4, 1), -1);
}

TEST_F(IoLibTest, SimulatedDeviceGeneratesInputs) {
  // Unbinds the scripted row, so that the library's own generator runs.
  io_device_bind(IO_DEV_SIMULATED, nullptr, nullptr, nullptr);
  io_init(IO_DEV_SIMULATED, 1.0f, 1.0f, nullptr);
  io_state* s = io_state_get();
  EXPECT_FLOAT_EQ(s->sim.axes[4].max, 100.0f);
  // A fixed seed, so that values drawn from rand() are the same in each run.
  srand(7);
  for (int frame = 0; frame < 200; frame++) {
    io_update();
    EXPECT_EQ(io_state_changed(), 1);
  }
  for (int i = 0; i < 10; i++) {
    // Axes 1 and 3 must stay within 15 to 85 and the others within 12.5 to 87.5, all inside the
    // maximum of 100.
    float lo = (i == 1 || i == 3) ? 15.0f : 12.5f;
    EXPECT_GE(s->sim.axes[i].raw, lo);
    EXPECT_LE(s->sim.axes[i].raw, lo + ((i == 1 || i == 3) ? 70.0f : 75.0f));
    // Each button counts one press or one release in every frame, so the two add up to the 200
    // frames. The last button never gets a press.
    EXPECT_EQ(s->sim.buttons[i].pressCount + s->sim.buttons[i].releaseCount, 200u);
    EXPECT_EQ(s->sim.buttons[i].transitions, 200u);
  }
  EXPECT_GT(s->sim.buttons[0].pressCount, 10u);
  EXPECT_EQ(s->sim.buttons[9].pressCount, 0u);
}

// There are 128 slots. The thread function returns at once, yet its slot stays taken until
// io_thread_destroy is called, so finished threads that are not destroyed use up the table.
// Destroying a slot twice is refused and logged.
TEST_F(IoLibTest, ThreadSlotsRunOut) {
  std::vector<int> slots;
  for (int i = 0; i < 128; i++) {
    int slot = io_thread_create([](void*) {}, nullptr);
    if (slot < 0) break;
    slots.push_back(slot);
  }
  ASSERT_EQ(slots.size(), 128u);
  EXPECT_EQ(io_thread_create([](void*) {}, nullptr), -1);
  EXPECT_EQ(
      iotest::LogMatching("io_thread_create(): Error - could not find empty slot for new thread!")
          .size(),
      1u);
  for (int slot : slots) EXPECT_EQ(io_thread_destroy(slot), 0);
  EXPECT_EQ(io_thread_destroy(slots[0]), -1);
  EXPECT_EQ(iotest::LogMatching("io_thread_destroy(): Error - thread 0 not active").size(), 1u);
}

// Names exist for single known bits only; a combination such as 0x3 gives UNKNOWN. The hex reader
// takes just the given number of digits, so 0C70 with a length of 2 is 0x0c, and it returns -1 on
// a character that is not a hex digit.
TEST_F(IoLibTest, NamesAndHex) {
  EXPECT_STREQ(io_device_type_name(IO_DEV_SDL), "SDL");
  EXPECT_STREQ(io_device_type_name(IO_DEV_VIO2), "UNKNOWN");
  EXPECT_STREQ(io_device_type_name(IO_DEV_SIMULATED), "UNKNOWN");
  EXPECT_STREQ(io_device_type_name(0x3), "UNKNOWN");
  EXPECT_STREQ(io_cmgr_state_name(IO_CMRG_STATE_RESET), "IO_CMRG_STATE_RESET");
  EXPECT_EQ(io_hex_to_int("1aF", 3), 0x1af);
  EXPECT_EQ(io_hex_to_int("0C70", 2), 0x0c);
  EXPECT_EQ(io_hex_to_int("zz", 2), -1);
}

TEST_F(IoLibTest, LogGoesToTheHostAndIsCut) {
  std::string longText(3000, 'x');
  io_log("io_test(): %s", longText.c_str());
  io_log_console("io_test(): console only");
  auto lines = iotest::LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The line is cut to 2047 characters, counting the prefix and not only the inserted text. The
  // console-only message never reaches the host, hence the single line.
  EXPECT_EQ(lines[0].size(), 2047u);
}

}  // namespace
