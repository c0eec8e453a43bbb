#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "io/jamma.h"
#include "io/jamma_lib.h"
#include "tests/support/eventually.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/jamma_sim.h"
#include "tests/support/simbus_fixture.h"
#include "tests/support/testenv.h"

namespace {

using iotest::Eventually;

struct Event {
  int kind;
  intptr_t a, b, c;
};
std::vector<Event> gEvents;
void OnEvent(int kind, intptr_t a, intptr_t b, intptr_t c, intptr_t, intptr_t, intptr_t) {
  gEvents.push_back({kind, a, b, c});
}

std::vector<Event> EventsOf(int kind) {
  std::vector<Event> out;
  for (const Event& e : gEvents) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

class JammaTest : public iotest::SimBusTest {
 protected:
  void SetUp() override {
    SimBusTest::SetUp();
    gEvents.clear();
    const std::string path = sim.path();
    const char* paths[] = {path.c_str()};
    JammaSetDevices(paths, 1);
  }
  void TearDown() override {
    JammaExit();
    JammaSetDevices(nullptr, 0);
    SimBusTest::TearDown();
  }
  // The probe gives up after a count of paused passes: with the pauses taken, the board's
  // thread has the probe's whole time to answer however busy the machine is.
  int ProbeBoard(int side) {
    iotest::SetRealSleeps(true);
    const int rc = JammaInit(side);
    iotest::SetRealSleeps(false);
    return rc;
  }
  // Opens the board and lets it send its first queries.
  void Open(int side = 0) {
    testing::internal::CaptureStdout();
    const int rc = ProbeBoard(side);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, rc);
    EXPECT_NE(std::string::npos, out.find("Found JAMMA (ver = 0x1259, dip = 0x5A)"));
    b = JammaGetBoard();
    ASSERT_NE(nullptr, b);
    JammaControl(JAMMA_CMD_CALLBACK, OnEvent);
    ASSERT_TRUE(UpdateUntil([&] { return (b->flags & JF_BOARD_READY) != 0; }));
    // From here on the board sends only what the test gives it; a text line after the answers
    // still under way marks where they end.
    sim.SetAnswering(false);
    JammaTxSendNow(b);
    sim.SendLine("*SYNC");
    ASSERT_TRUE(UpdateUntil([] { return !EventsOf(6).empty(); }));
    sim.ClearFrames();
    gEvents.clear();
  }
  // Runs updates (the board's lines arrive through the pty) until done() holds.
  template <typename F>
  bool UpdateUntil(F done) {
    return Eventually([&] {
      JammaUpdate();
      return done();
    });
  }
  // Sends a line and updates until the board has taken it.
  void Line(char letter, const std::vector<uint8_t>& bytes) {
    const size_t before = EventsOf(2).size();
    sim.SendHex(letter, bytes);
    JammaControl(JAMMA_CMD_RAW_LINES, 1);  // every line also as kind 2: the count of lines handled
    ASSERT_TRUE(UpdateUntil([&] { return EventsOf(2).size() > before; }));
    JammaControl(JAMMA_CMD_RAW_LINES, 0);
  }
  testenv::TempDir dir;
  iotest::JammaBoardSim sim{dir.path()};
  JammaBoard* b = nullptr;
};

TEST_F(JammaTest, ProbeFindsTheBoardAndTheFirstQueriesGoOut) {
  testing::internal::CaptureStdout();
  const int rc = ProbeBoard(0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(0, rc);
  sim.ClearFrames();
  JammaTxSendNow(JammaGetBoard());
  ASSERT_TRUE(Eventually([&] { return sim.Written().size() >= 24; }));
  EXPECT_EQ("\nc\r\n\r\nC0081\r\n\r\nv\r\n\r\nS\r\n\r", sim.Written());
  JammaBoard* board = JammaGetBoard();
  for (int mode : {0, 1}) {
    JammaControl(JAMMA_CMD_BOARD_MODE, mode);
    EXPECT_EQ(0, jamma_msg(board, 4 | 0x100));
    JammaTxSendNow(board);
    ASSERT_TRUE(sim.WaitForFrames('H', (size_t)mode + 1));
    EXPECT_EQ(mode == 1 ? 0x04 : 0x40, sim.FramesOf('H').back().bytes.at(0)) << mode;
    jamma_msg(board, 4);
  }
  ASSERT_TRUE(Eventually([&] {
    JammaUpdate();
    return board->version[1] != 0;
  }));
  char text[64];
  JammaControl(JAMMA_CMD_VERSION_TEXT, text, (int)sizeof text);
  EXPECT_STREQ("28q.H12.F59 R", text);
  JammaExit();
  JammaControl(JAMMA_CMD_VERSION_TEXT, text, (int)sizeof text);
  EXPECT_STREQ("28q.. R", text);
  EXPECT_EQ(JAMMA_ERR_CLOSED, JammaUpdate());
}

TEST_F(JammaTest, ProbeGivesUpAfterItsRoundsPausingEachPass) {
  sim.SetAnswering(false);
  iotest::ClearSleeps();
  EXPECT_EQ(JAMMA_ERR_NO_BOARD, JammaInit(0));
  EXPECT_EQ(nullptr, JammaGetBoard());
  EXPECT_GE(iotest::SleepCount(0), 100000);  // 100 us per pass
  // The board's thread reads the last queries a while after the probe sent them.
  EXPECT_TRUE(sim.WaitForFrames('v', 100));
}

TEST_F(JammaTest, LinesAreCutTakenAndDroppedAsTheirKindSays) {
  Open();
  const struct {
    std::string bytes;
    std::vector<std::string> lines;  // what JammaReadLine gives, in order
  } cases[] = {
      {"\ns0102\r", {"s\x01\x02"}},
      {"\ns0A0b\r", {"s\x0a\x0b"}},
      {"\ns012\r", {"s\x01"}},          // an odd digit is left over
      {"\ns0-1 0.2\r", {"s\x01\x02"}},  // non-digits skipped
      {"\n*Rtext 1\r", {"*Rtext 1"}},
      {"\nd01\nS00\r", {"d\x01", std::string("S\0", 2)}},  // an LF closes a gun report
      {"\ns01\nS02\r", {"S\x02"}},                         // and drops any other line
      {"\nS03", {}},                                       // no CR: dropped by the next LF
      {"junk\r\n\x01zz\r\n\r", {}},
  };
  for (const auto& c : cases) {
    sim.SendRaw(c.bytes + "\n*END\r");
    std::vector<std::string> got;
    ASSERT_TRUE(Eventually([&] {
      JammaRxRead(b);
      uint8_t line[JAMMA_LINE_BUFFER];
      while (b->lineCount > 0) {
        const int n = JammaReadLine(b, line, sizeof line);
        if (n > 0) got.emplace_back((const char*)line, (size_t)n);
      }
      return !got.empty() && got.back() == "*END";
    })) << c.bytes;
    got.pop_back();
    EXPECT_EQ(c.lines, got) << c.bytes;
  }
}

// A line longer than the update's buffer is taken out and dropped; the lines after it pass.
TEST_F(JammaTest, OverLongLineIsDroppedAndTheRingKeepsMoving) {
  Open();
  testenv::TruncateGameLog();
  JammaControl(JAMMA_CMD_STATUS_EVENTS, 1);
  sim.SendLine("*" + std::string(700, 'x'));
  sim.SendHex('s', {0x00, 0xFE, 0xFF, 0xFF, 0x00});
  ASSERT_TRUE(UpdateUntil([] { return !EventsOf(10).empty(); }));
  EXPECT_EQ(1u, EventsOf(10).size());
  EXPECT_EQ(0x100FFu, (uint32_t)EventsOf(10)[0].b);  // DIP word
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("dropped"));
  // Replies shorter than their kind are passed over.
  const uint32_t flags = b->flags, inputs = b->inputWord, version = b->version[1];
  gEvents.clear();
  const std::pair<char, std::vector<uint8_t>> shortReplies[] = {
      {'S', {0x80, 1, 2}}, {'s', {0}},          {'c', {0x81}}, {'v', {1}},
      {'t', {3}},          {'d', {0xF3, 0, 0}}, {'g', {}}};
  for (const auto& r : shortReplies) Line(r.first, r.second);
  EXPECT_EQ(flags, b->flags);
  EXPECT_EQ(inputs, b->inputWord);
  EXPECT_EQ(version, b->version[1]);
  for (const Event& e : gEvents) EXPECT_EQ(2, e.kind);
  // Malformed lines of every kind in a seeded mix leave the board working.
  std::mt19937 random(117);
  const std::string alphabet = "\n\r*SsctvdDgG0123456789abcdefXR";
  for (int i = 0; i < 300; i++) {
    std::string junk;
    for (int k = 0, n = (int)(random() % 60); k < n; k++)
      junk += alphabet[random() % alphabet.size()];
    sim.SendRaw(junk);
    JammaUpdate();
  }
  sim.SendRaw("\r");
  gEvents.clear();
  sim.SendHex('s', {0x00, 0xFE, 0xFF, 0xFF, 0x00});
  EXPECT_TRUE(UpdateUntil([] { return !EventsOf(10).empty(); }));
}

TEST_F(JammaTest, SwitchCountersFollowTheBoard) {
  Open();
  int32_t* counters = nullptr;
  uint32_t changed = 0;
  EXPECT_EQ(JAMMA_ERR_NO_CHANGE, JammaControl(JAMMA_CMD_COUNTERS, &changed, &counters));
  EXPECT_EQ(JAMMA_ERR_COMMAND, JammaControl(37));
  // c1 (byte 5, high nibble) from 14 to 2 on a 4-bit counter: 4 more.
  Line('S', {0x80, 0, 0, 0, 0xE0, 0, 0, 0});
  const int32_t before = b->counters[7];
  Line('S', {0x80, 0, 0, 0, 0x20, 0, 0, 0});
  EXPECT_EQ(before + 4, b->counters[7]);
  EXPECT_EQ(0, JammaControl(JAMMA_CMD_COUNTERS | JAMMA_COUNTERS_CLEAR, &changed, &counters));
  EXPECT_EQ(0x40u, changed);
  EXPECT_EQ(b->counters, counters);

  // A report without bit 0x80: the board was reset.
  sim.ClearFrames();
  Line('S', {0x00, 0, 0, 0, 0x20, 0, 0, 0});
  ASSERT_EQ(1u, EventsOf(7).size());
  EXPECT_EQ(0, EventsOf(7)[0].a);
  ASSERT_TRUE(Eventually([&] {
    JammaTxSendNow(b);
    return b->txCount == 0;
  }));
  EXPECT_TRUE(sim.WaitForFrames('C', 1));
  EXPECT_TRUE(sim.WaitForFrames('S', 1));
  EXPECT_EQ(before + 4, b->counters[7]);  // counts kept

  // Trackball X in board mode 1: 250 to 5 is 11 up, and back 11 down.
  JammaControl(JAMMA_CMD_BOARD_MODE, 1);
  Line('S', {0x80, 250, 0, 0, 0, 0, 0, 0});
  Line('S', {0x80, 250, 0, 0, 0, 0, 0, 0});
  const int32_t x = b->counters[15];
  Line('S', {0x80, 5, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(x + 11, b->counters[15]);
  Line('S', {0x80, 250, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(x, b->counters[15]);
}

TEST_F(JammaTest, TicketsGoOutInChunksTheBoardCanHold) {
  Open();
  EXPECT_EQ(0, JammaControl(JAMMA_CMD_TICKETS_ADD, 0, 1500));
  EXPECT_EQ(-2, JammaControl(JAMMA_CMD_TICKETS_ADD, 2, 1));
  JammaUpdate();
  JammaTxSendNow(b);
  ASSERT_TRUE(sim.WaitForFrames('T', 1));
  EXPECT_EQ((std::vector<uint8_t>{0x83, 0xFF}), sim.FramesOf('T')[0].bytes);
  EXPECT_EQ(477, b->ticketPending[0]);
  EXPECT_EQ(1023, b->ticketOutstanding[0]);

  // Progress: 23 dispensed.
  Line('t', {0x03, 0xE8});
  ASSERT_EQ(1u, EventsOf(8).size());
  EXPECT_EQ(1, EventsOf(8)[0].a);
  EXPECT_EQ(23, EventsOf(8)[0].b);
  // The board lost count (bit 6): the next 'T' is absolute again.
  sim.ClearFrames();
  Line('t', {0x40, 0x00});
  EXPECT_TRUE(Eventually([&] {
    JammaTxSendNow(b);
    for (const iotest::JammaFrame& f : sim.FramesOf('T')) {
      if (f.bytes.size() == 2 && (f.bytes[0] & 0x80)) return true;
    }
    return false;
  }));
}

TEST_F(JammaTest, GunReportsAndBoardTextLines) {
  Open();
  // One pair on screen: reported as it stands (no calibration).
  Line('d', {0xF3, 0x00, 0x00, 0x40, 0x01, 0x10});
  ASSERT_EQ(1u, EventsOf(1).size());
  EXPECT_EQ(0x110, EventsOf(1)[0].a);
  EXPECT_EQ(0x40, EventsOf(1)[0].b);
  // Two to five pairs: too few for a column, nothing reported.
  for (int extra = 1; extra <= 4; extra++) {
    std::vector<uint8_t> r = {0xF3, 0x00, 0x00, 0x40, 0x01, 0x10};
    for (int k = 0; k < extra; k++) {
      r.push_back(0x31);
      r.push_back((uint8_t)(0x10 + k));
    }
    Line('D', r);
  }
  EXPECT_TRUE(EventsOf(0x101).empty());
  EXPECT_EQ(1u, EventsOf(1).size());

  sim.ClearFrames();
  sim.SendLine("*W");
  ASSERT_TRUE(UpdateUntil([] { return !EventsOf(11).empty(); }));
  sim.SendLine("*R");
  ASSERT_TRUE(UpdateUntil([] { return !EventsOf(7).empty(); }));
  JammaTxSendNow(b);
  EXPECT_TRUE(sim.WaitForFrames('W', 1));
  EXPECT_TRUE(sim.WaitForFrames('C', 1));
  EXPECT_EQ(2u, EventsOf(6).size());
}

TEST_F(JammaTest, SideControllerPacketsAndParser) {
  int command = 0, value = 0;
  JammaUsbParserReset();
  const uint8_t bytes[] = {0x1C, 0x20, 0x31, 0x42};
  int complete = 0;
  for (uint8_t v : bytes) complete += JammaUsbFeed(v, &command, &value);
  EXPECT_EQ(1, complete);
  EXPECT_EQ(0xC0, command);
  EXPECT_EQ(0x12, value);
  // A byte tagged 1 in the middle of a packet starts a new one; a stray tag resets.
  const uint8_t restart[] = {0x1C, 0x20, 0x1F, 0x20, 0x30, 0x4D, 0x31, 0x42};
  complete = 0;
  for (uint8_t v : restart) complete += JammaUsbFeed(v, &command, &value);
  EXPECT_EQ(1, complete);
  EXPECT_EQ(0xF0, command);
  EXPECT_EQ(0x0D, value);

  // The side controller asked for its status at start-up answers it; its watchdog notice is an
  // event.
  sim.AddSideController();
  Open(1);
  ASSERT_NE(nullptr, b->usb);
  ASSERT_FALSE(sim.side()->Written().empty());
  EXPECT_EQ(iotest::JammaBoardSim::SidePacket(0xC0, 0x80), sim.side()->Written()[0]);
  sim.side()->Queue(iotest::JammaBoardSim::SidePacket(0xC0, 0x01));
  sim.side()->Queue(iotest::JammaBoardSim::SidePacket(0xD0, 0x0D));
  ASSERT_TRUE(UpdateUntil([this] {
    clock.AdvanceMs(250);  // the side controller is polled every 250 ms
    return !EventsOf(11).empty();
  }));
  EXPECT_NE(0u, b->flags & JF_USB_KNOWN);
  EXPECT_NE(0u, b->flags & JF_USB_CAP);
  EXPECT_EQ(1, JammaControl(JAMMA_CMD_USB_OPEN));
}

}  // namespace
