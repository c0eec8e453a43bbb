/*
 * Runs the VIO board's row of the I/O library against a simulated board whose time the tests move
 * by hand. A test changes the board (press, coin, unplug), lets a frame pass, and reads the result
 * from the button and axis records, the log, the callback counters or the commands written to the
 * board. Start must come before the first frame, because it enables the device and runs one
 * update. What has to be true at start, such as an unplugged board or a zero reconnect interval,
 * is set before Start.
 */
#include "io/io_vio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/gamelog.h"
#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/vio.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/testenv.h"
#include "tests/support/vio_sim_fixture.h"

namespace {

// Raised by the callbacks below. They are globals because lambdas passed as plain function
// pointers cannot capture the fixture.
int gConnects, gDisconnects, gWatchdogs;

class IoVioTest : public iotest::VioSimTest {
 protected:
  // The base fixture goes first and the counters are zeroed before the callbacks are installed, so
  // nothing carries over from an earlier test.
  void SetUp() override {
    VioSimTest::SetUp();
    iotest::InstallFakeHost();
    gConnects = gDisconnects = gWatchdogs = 0;
    io_vio_connect_cb_set([] { return ++gConnects, 0; });
    io_vio_disconnect_cb_set([] { return ++gDisconnects, 0; });
    io_vio_reconnect_interval_set(2000);
  }
  // The library stops while the simulated board and the fake host still exist. The device mask is
  // cleared afterwards because a shutdown can leave bits set, which would enable devices in the
  // next test.
  void TearDown() override {
    io_shutdown();
    io_device_mask_clear(0xffffffffu);
    io_vio_connect_cb_set(nullptr);
    io_vio_disconnect_cb_set(nullptr);
    iotest::RemoveFakeHost();
    VioSimTest::TearDown();
  }
  // Adds the extra device bits to the VIO bit, then lets 100 ms and one frame pass, so a plugged
  // board is running before the test acts.
  void Start(io_device_mask extra = 0) {
    io_init(IO_DEV_VIO | extra, 1280.0f, 720.0f, [] { return ++gWatchdogs, 0; });
    board->Advance(100);
    Frame();
  }
  // One frame of the game: 16 ms pass, then the I/O update.
  int Frame(uint32_t ms = 16) {
    board->Advance(ms);
    io_update();
    return io_state_changed();
  }
  InputButton* Button(int id) { return io_button_get(id); }
};

// Ids follow the channels except for channel 18, which sits between channels 2 and 3. From channel
// 3 to 17 the id is the channel plus 333, so 7 gives 340 and 17 gives 350.
TEST_F(IoVioTest, SwitchChannelsMapToTheirInputIds) {
  Start();
  static const struct {
    int channel, id;
  } kMap[] = {{0, 332}, {1, 333}, {2, 334}, {18, 335}, {3, 336}, {7, 340}, {8, 341}, {17, 350}};
  for (const auto& m : kMap) {
    board->Press(m.channel);
    Frame();
    EXPECT_EQ(Button(m.id)->pressed, 1u) << "channel " << m.channel;
    // A hold starts at 1 plus the elapsed time: 16 + 1 = 17, and 100 ms later 117.
    EXPECT_EQ(Button(m.id)->heldMs, 17u);
    Frame(100);
    EXPECT_EQ(Button(m.id)->heldMs, 117u);
    board->Release(m.channel);
    Frame();
    EXPECT_EQ(Button(m.id)->released, 1u);
    EXPECT_EQ(Button(m.id)->heldMs, 0u);
    EXPECT_EQ(Button(m.id)->pressCount, 1u);
  }
}

TEST_F(IoVioTest, SeveralTransitionsInOneUpdate) {
  Start();
  // Sets the board's transition counter directly. An odd count means the switch is down, so going
  // from 0 to 4 ends released.
  board->SetCounter(5, 4);
  Frame(200);
  InputButton* b = Button(338);  // channel 5
  EXPECT_EQ(b->transitions, 4u);
  board->SetCounter(5, 7);
  Frame();
  // 4 to 7 is three steps: press, release, press. The count ends odd, so the button is held and
  // heldMs starts again at 17.
  EXPECT_EQ(b->pressed, 2u);
  EXPECT_EQ(b->released, 1u);
  EXPECT_EQ(b->heldMs, 17u);
  EXPECT_EQ(b->transitions, 7u);
  EXPECT_EQ(b->raw, 7u);
}

// The update after a press also counts as a change, because the pressed count drops back to 0
// there. A release is reported in its own update only.
TEST_F(IoVioTest, PressReportsTwoUpdatesReleaseOne) {
  Start();
  board->Press(7);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(Frame(), 1);  // the press being cleared
  EXPECT_EQ(Frame(), 0);
  board->Release(7);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(Frame(), 0);
}

// An analog value is stored without raising the changed flag, so callers that poll only that flag
// miss it. Selector positions are shown as buttons, with position 0 at id 355, so position 3 is id
// 358.
TEST_F(IoVioTest, AnalogAloneIsNoChangeSelectorMovesButtons) {
  Start();
  board->SetAnalog(1, 0x800);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(io_axis_get(352)->raw, 2048.0f);

  board->SetSelector(0, 3);
  EXPECT_EQ(Frame(), 0);  // the press shows in the next update
  EXPECT_EQ(Button(358)->pressed, 1u);
  EXPECT_EQ(Frame(), 1);
  board->SetSelector(0, 4);
  Frame();
  EXPECT_EQ(Button(358)->released, 1u);
  EXPECT_EQ(Button(358)->heldMs, 0u);
  EXPECT_EQ(Button(359)->pressed, 1u);
  // Leaving position 4 for 13 must still release its button, 359.
  board->SetSelector(0, 13);
  Frame();
  EXPECT_EQ(Button(359)->released, 1u);
}

TEST_F(IoVioTest, BoardMissingAtStartIsReportedOnceAndACoinAfterALateConnectArrives) {
  board->Unplug();
  Start();
  // Five seconds pass, longer than two reconnect intervals, yet the loss is logged and passed to
  // the callback once and not per attempt.
  for (int i = 0; i < 10; i++) Frame(500);
  EXPECT_EQ(iotest::LogMatching("io_vio_loop(): VIO board disconnected.").size(), 1u);
  EXPECT_EQ(gDisconnects, 1);
  EXPECT_EQ(gConnects, 0);

  board->Plug();
  Frame(2000);  // the next attempt connects
  Frame();
  EXPECT_EQ(iotest::LogMatching("io_vio_loop(): VIO board connected.").size(), 1u);
  EXPECT_EQ(gConnects, 1);
  Frame(100);
  board->InsertCoin(0);
  Frame();
  // The coin's press and release both fall inside one frame. The counters keep them, although the
  // switch is up again by the time of the update.
  EXPECT_EQ(Button(332)->pressCount, 1u);
  EXPECT_EQ(Button(332)->releaseCount, 1u);
  EXPECT_EQ(Button(332)->transitions, 2u);
}

TEST_F(IoVioTest, UnplugAndReplugWhileRunning) {
  Start();
  board->Unplug();
  // The read thread sees the board go (a thread hand-off, bounded; not a timing check).
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (io_vio_is_connected() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(io_vio_is_connected(), 0);
  // Two further intervals without a board must not report the same loss again.
  Frame(2000);
  Frame(2000);
  EXPECT_EQ(gDisconnects, 1);
  board->Plug();
  Frame(2000);
  Frame();
  EXPECT_EQ(io_vio_is_connected(), 1);
  EXPECT_EQ(gConnects, 1);
  Frame(100);
  board->InsertCoin(1);
  Frame();
  EXPECT_EQ(Button(333)->pressCount, 1u);
}

// With interval 0 the row never tries again: 15 seconds with the board plugged in leave it
// unconnected, and the disconnect callback is not called either.
TEST_F(IoVioTest, NoReconnectionWithIntervalZero) {
  board->Unplug();
  io_vio_reconnect_interval_set(0);
  Start();
  board->Plug();
  for (int i = 0; i < 5; i++) Frame(3000);
  EXPECT_EQ(io_vio_is_connected(), 0);
  EXPECT_EQ(gDisconnects, 0);
}

TEST_F(IoVioTest, SilentBoardWarningGoesToTheGameLog) {
  Start();
  io_log_hook_set(GameLog);
  testenv::TruncateGameLog();
  // One step of just over 20 seconds without a packet. The log is emptied afterwards to show that
  // the next frame does not repeat the warning.
  Frame(20001);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("io_vio thread: "), std::string::npos) << log;
  EXPECT_NE(log.find(" ms since last read!"), std::string::npos);
  testenv::TruncateGameLog();
  Frame();
  EXPECT_EQ(testenv::ReadGameLog().find("since last read"), std::string::npos);
}

// The operator setting the date moves the wall clock only: debounce and the silent-board
// warning run on the monotonic clock.
TEST_F(IoVioTest, SettingTheDateChangesNeitherDebounceNorTheSilenceWarning) {
  Start();
  const int64_t kDayUs = 86400ll * 1000000;
  const struct {
    int channel, id;
    int64_t dateStepUs;
  } kCases[] = {{0, 332, -kDayUs}, {1, 333, kDayUs}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dateStepUs);
    iotest::ClearLog();
    board->Press(c.channel);
    clock.SetWallUs(clock.WallUs() + c.dateStepUs);  // between the press and its bounce
    board->Advance(10);
    board->Release(c.channel);                       // 10 ms after the press: a bounce
    clock.SetWallUs(clock.WallUs() + c.dateStepUs);  // and after the last packet
    Frame();
    EXPECT_EQ(Button(c.id)->pressed, 1u);
    EXPECT_EQ(Button(c.id)->released, 0u);
    EXPECT_NE(Button(c.id)->heldMs, 0u);
    // The last packet came with the release, so the silence is now 16 + 19000 = 19016 ms, still
    // too short for a warning. The next 1000 ms bring it to the 20016 ms in the expected text.
    Frame(19000);
    EXPECT_TRUE(iotest::LogMatching("since last read").empty());
    Frame(1000);
    EXPECT_EQ(iotest::LogMatching("since last read"),
              (std::vector<std::string>{"io_vio thread: 20016 ms since last read!"}));
  }
}

TEST_F(IoVioTest, FiredWatchdogIsCountedOnceAndAcknowledged) {
  Start(IO_DEV_WATCHDOG);
  io_vio_watchdog_set(2);
  Frame();
  EXPECT_EQ(board->WatchdogTimeout(), 2);
  board->ClearWritten();
  // Only the board's time moves here, without io_update, so nothing feeds the 2 second timeout.
  board->Advance(2100);  // not fed: it fires
  EXPECT_EQ(board->CabinetResets(), 1);
  Frame();
  EXPECT_EQ(gWatchdogs, 1);
  auto s = board->WrittenOfType(1);
  ASSERT_FALSE(s.empty());
  bool acked = false;
  // The acknowledgement is the top bit of byte 8 together with the value 63. The written commands
  // were cleared before the firing, so an earlier one cannot satisfy the search.
  for (const auto& p : s) acked = acked || p[8] == (0x80 | 63);
  EXPECT_TRUE(acked);
  EXPECT_EQ(board->WatchdogFired(), 0);
  Frame();
  Frame();
  EXPECT_EQ(gWatchdogs, 1);
}

// The first type 1 command after a connect must set both bytes 3 and 4 to 0xFF. The command that
// carries the meter pulse has 5 in both.
TEST_F(IoVioTest, FirstStatusCommandsAfterConnect) {
  Start();
  io_vio_coin_meter_add(0, 1);
  io_vio_output_flush();
  auto s = board->WrittenOfType(1);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0][3], 0xFF);
  EXPECT_EQ(s[0][4], 0xFF);
  EXPECT_EQ(s[0][14], 0);  // both option flags of every analog input on
  EXPECT_EQ(s[1][3], 5);
  EXPECT_EQ(s[1][4], 5);
  EXPECT_EQ(s[1][12], 0x10);
}

TEST_F(IoVioTest, OutputsMetersAndVersions) {
  Start();
  EXPECT_EQ(io_vio_output_set(2, 1), 0);
  EXPECT_EQ(io_vio_pwm_set(0, 1.0f), 0);
  EXPECT_EQ(io_vio_coin_meter_add(1, 3), 0);
  EXPECT_EQ(io_vio_coin_meter_add(2, 1), -1);
  io_vio_output_flush();
  // Output 2 is bit 2 of the mask, hence 0x04, and a level of 1.0 becomes 4095, the largest 12-bit
  // value. Meter 2 was refused above, as only meters 0 and 1 are accepted.
  EXPECT_EQ(board->Outputs(), 0x04);
  EXPECT_EQ(board->Pwm(0), 4095);
  EXPECT_EQ(board->MeterTotal(1), 3);
  char text[16];
  io_vio_lib_version_get(text, sizeof text);
  EXPECT_STREQ(text, "0.15");
  io_vio_board_version_get(text, sizeof text);
  EXPECT_STREQ(text, "A32");
}

}  // namespace
