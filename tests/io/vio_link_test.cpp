#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stores/audit.h"
#include "stores/sys.h"
#include "io/inputloop.h"
#include "io/usbdev.h"
#include "io/usbsim.h"
#include "io/vio.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"
#include "tests/support/vio_sim_fixture.h"

namespace {

using iotest::VioBoardSim;

struct Event {
  int channel, kind, value;
  bool operator==(const Event& o) const {
    return channel == o.channel && kind == o.kind && value == o.value;
  }
};
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.channel << "," << e.kind << "," << e.value << "}";
}

std::mutex gEventsLock;
std::vector<Event> gEvents;
std::thread::id gCallbackThread;
std::vector<std::pair<int, int>> gSpam;

int Record(int channel, int kind, int value, int32_t) {
  std::lock_guard<std::mutex> hold(gEventsLock);
  gEvents.push_back({channel, kind, value});
  gCallbackThread = std::this_thread::get_id();
  return 0;
}

std::vector<Event> Events() {
  std::lock_guard<std::mutex> hold(gEventsLock);
  return gEvents;
}

// Waits for the read thread to notice something (a thread hand-off, not a timing check).
template <typename F>
bool Eventually(F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class VioLinkTest : public iotest::VioSimTest {
 protected:
  void SetUp() override {
    VioSimTest::SetUp();
    {
      std::lock_guard<std::mutex> hold(gEventsLock);
      gEvents.clear();
    }
    gSpam.clear();
    ASSERT_EQ(VIO_Init(), 0);
  }
  // Connects and lets the board's first packets arrive.
  void Connect() {
    ASSERT_EQ(VIO_Connect(), 0);
    ASSERT_TRUE(board->WaitConsumed());
    board->Advance(100);
  }
  std::vector<uint8_t> LastStatus() {
    auto s = board->WrittenOfType(1);
    return s.empty() ? std::vector<uint8_t>() : s.back();
  }
};

TEST_F(VioLinkTest, FirstStatusCommandsCarryTheConnectControlBytes) {
  Connect();
  EXPECT_TRUE(board->Written().empty());  // control bytes alone send nothing
  ASSERT_EQ(VIO_RegisterInput(VIO_CH_WATCHDOG, nullptr), 0);
  ASSERT_EQ(VIO_SetControlBytes(7, 8), 0);
  EXPECT_EQ(VIO_UpdateOutput(), 0);
  EXPECT_TRUE(board->Written().empty());

  ASSERT_EQ(VIO_SetWatchdogTimeout(63), 0);
  ASSERT_EQ(VIO_UpdateOutput(), 0);
  auto p = LastStatus();
  ASSERT_EQ(p.size(), 64u);
  EXPECT_EQ(p[3], 0xFF);
  EXPECT_EQ(p[4], 0xFF);
  EXPECT_EQ(p[5], 1);  // mode after connect
  EXPECT_EQ(p[8], 63);
  EXPECT_EQ(board->WatchdogArmed(), 1);
  EXPECT_EQ(board->WatchdogTimeout(), 63);

  ASSERT_EQ(VIO_SetWatchdogTimeout(10), 0);
  ASSERT_EQ(VIO_UpdateOutput(), 0);
  p = LastStatus();
  EXPECT_EQ(p[3], 7);
  EXPECT_EQ(p[4], 8);
  EXPECT_EQ(p[8], 10);
  EXPECT_EQ(board->WrittenOfType(1).size(), 2u);
}

TEST_F(VioLinkTest, ConnectControlBytesAreFiveAfterTheRequest) {
  Connect();
  VIO_RegisterInput(VIO_CH_WATCHDOG, nullptr);
  for (int i = 0; i < 2; i++) {
    VIO_SetWatchdogTimeout(20);
    VIO_UpdateOutput();
  }
  auto s = board->WrittenOfType(1);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0][3], 0xFF);
  EXPECT_EQ(s[0][4], 0xFF);
  EXPECT_EQ(s[1][3], 5);
  EXPECT_EQ(s[1][4], 5);
}

TEST_F(VioLinkTest, CoinMeterPulsesGoOutInBatches) {
  Connect();
  VIO_RegisterInput(VIO_CH_COIN_METER1, nullptr);
  ASSERT_EQ(VIO_AddCoinMeter(VIO_CH_COIN_METER1, 20), 0);
  std::vector<int> pulses;
  for (int i = 0; i < 8; i++) {
    size_t before = board->WrittenOfType(1).size();
    VIO_UpdateOutput();
    auto s = board->WrittenOfType(1);
    pulses.push_back(s.size() > before ? s.back()[12] >> 4 : -1);
  }
  EXPECT_EQ(pulses, (std::vector<int>{15, 0, 0, 0, 0, 0, 5, -1}));
  EXPECT_EQ(board->MeterTotal(0), 20);
  EXPECT_EQ(VIO_AddCoinMeter(VIO_CH_COIN_METER2 + 1, 1), VIO_INVALID_OBJECT);
  EXPECT_EQ(VIO_AddCoinMeter(VIO_CH_COIN_METER2, 1), VIO_NOT_USED);
}

TEST_F(VioLinkTest, TicketCommandsByteForByteAndPaidOut) {
  VIO_RegisterInput(VIO_CH_DISPENSER_A, Record);
  VIO_RegisterInput(VIO_CH_DISPENSER_B, Record);
  Connect();
  ASSERT_EQ(VIO_SetTicketMeter(VIO_CH_DISPENSER_A, 2000), 0);
  ASSERT_EQ(VIO_UpdateOutput(), 0);
  auto p = LastStatus();
  EXPECT_EQ(p[9], 0x8C);
  EXPECT_EQ(p[10], 0xFF);
  EXPECT_EQ(p[63], vio_packet_sum(p.data()));
  EXPECT_EQ(board->TicketsToPay(0), 1023);

  ASSERT_EQ(VIO_SetTicketMeter(VIO_CH_DISPENSER_B, 0), 0);  // a stop goes out even while pacing
  ASSERT_EQ(VIO_UpdateOutput(), 0);
  p = LastStatus();
  EXPECT_EQ(p[9], 0x40);
  EXPECT_EQ(p[11], 0);

  // The board pays and reports; every change of the count is an event.
  ASSERT_EQ(VIO_SetTicketMeter(VIO_CH_DISPENSER_A, 3), 0);
  for (int i = 0; i < 6; i++) VIO_UpdateOutput();  // past the pacing of the first command
  EXPECT_EQ(board->TicketsToPay(0), 3);
  board->Advance(300);
  EXPECT_EQ(board->TicketsPaid(0), 3);
  VIO_SampleInput();
  VIO_DispatchEvents();
  auto e = Events();
  std::vector<Event> counts;
  for (const auto& ev : e) {
    if (ev.channel == VIO_CH_DISPENSER_A && ev.kind == VIO_EVENT_TICKET_COUNT) counts.push_back(ev);
  }
  ASSERT_GE(counts.size(), 4u);
  EXPECT_EQ(counts.back().value, 0);
  EXPECT_EQ(counts[counts.size() - 2].value, 1);
}

TEST_F(VioLinkTest, JammedDispenserReportsAndTheCommandCanBeRepeated) {
  VIO_RegisterInput(VIO_CH_DISPENSER_A, Record);
  Connect();
  VIO_SetTicketMeter(VIO_CH_DISPENSER_A, 10);
  VIO_UpdateOutput();
  board->Advance(250);  // two tickets out
  board->Jam(0);
  board->Advance(500);
  EXPECT_EQ(board->TicketsPaid(0), 2);
  VIO_SampleInput();
  VIO_DispatchEvents();
  EXPECT_EQ(VIO_GetTicketStatus(VIO_CH_DISPENSER_A), 1);
  auto e = Events();
  EXPECT_NE(std::find(e.begin(), e.end(), Event{VIO_CH_DISPENSER_A, VIO_EVENT_TICKET_STATUS, 1}),
            e.end());
  board->Unjam(0);
  VIO_SampleInput();
  // After an error the board's remaining count goes out again as a new command.
  board->Jam(0);
  VIO_SampleInput();
  board->ClearWritten();
  for (int i = 0; i < 6; i++) VIO_UpdateOutput();
  ASSERT_EQ(VIO_AddTicketMeter(VIO_CH_DISPENSER_A, 0), 0);
  VIO_UpdateOutput();
  auto p = LastStatus();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[9] & 0x80, 0x80);
  EXPECT_EQ(p[10], 8);
}

TEST_F(VioLinkTest, FailedWritesKeepTicketsAndMeterPulses) {
  Connect();
  VIO_RegisterInput(VIO_CH_COIN_METER1, nullptr);
  VIO_RegisterInput(VIO_CH_DISPENSER_A, nullptr);
  VIO_RegisterInput(VIO_CH_WATCHDOG, nullptr);
  usbsim_refuse(board->slot(), USBDEV_ERR_PIPE);
  VIO_AddCoinMeter(VIO_CH_COIN_METER1, 3);
  VIO_SetTicketMeter(VIO_CH_DISPENSER_A, 5);
  VIO_SetWatchdogTimeout(40);
  EXPECT_EQ(VIO_UpdateOutput(), VIO_ERROR);
  EXPECT_EQ(VIO_GetLastError(), VIO_ERROR);
  EXPECT_EQ(VIO_UpdateOutput(), VIO_ERROR);
  usbsim_refuse(board->slot(), 0);
  EXPECT_EQ(VIO_UpdateOutput(), 0);
  auto s = board->WrittenOfType(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0][12] >> 4, 3);
  EXPECT_EQ(s[0][9], 0x80);
  EXPECT_EQ(s[0][10], 5);
  EXPECT_EQ(s[0][8], 40);
  EXPECT_EQ(board->MeterTotal(0), 3);
  EXPECT_EQ(board->TicketsToPay(0), 5);
}

TEST_F(VioLinkTest, FirstSwitchPacketIsTheStartingState) {
  board->Unplug();
  board->SetCounter(3, 5);  // a switch closed at power-up
  board->Plug();
  for (int ch = 0; ch <= 18; ch++) VIO_RegisterInput(ch, Record);
  VIO_RegisterInput(VIO_CH_SELECTOR1, Record);
  VIO_SampleInput();
  EXPECT_EQ(VIO_GetSwitchCount(3), 0);
  EXPECT_EQ(VIO_GetSelector(VIO_CH_SELECTOR1), 15);  // before any packet
  Connect();
  VIO_SampleInput();
  EXPECT_EQ(VIO_DispatchEvents(), 0);
  // The count starts at the level: closed, so its release is one step.
  EXPECT_EQ(VIO_GetSwitchCount(3), 1);
  EXPECT_EQ(VIO_GetSwitchStartCount(3), 1);
  EXPECT_EQ(VIO_GetSwitchStartCount(4), 0);
  EXPECT_EQ(VIO_GetSwitchState(3), 1);
  EXPECT_EQ(VIO_GetValue(3), 5);
  EXPECT_EQ(VIO_GetSelector(VIO_CH_SELECTOR1), 15);
  board->Advance(100);
  board->Release(3);
  VIO_SampleInput();
  EXPECT_EQ(VIO_DispatchEvents(), 1);
  EXPECT_EQ(Events(), (std::vector<Event>{{3, 3, 2}}));
  EXPECT_EQ(VIO_GetSwitchState(3), 2);
}

TEST_F(VioLinkTest, CoinBecomesTwoTransitionsAndBouncesAreRefused) {
  testenv::TempDir dir;
  std::string log = dir / "violog.txt";
  VIO_SetLogPath(log.c_str());
  VIO_SetSpamCallback([](int channel, int ms) { gSpam.push_back({channel, ms}); });
  VIO_RegisterInput(0, Record);
  Connect();
  board->InsertCoin(0);
  VIO_SampleInput();
  EXPECT_EQ(VIO_DispatchEvents(), 2);
  EXPECT_EQ(Events(), (std::vector<Event>{{0, 3, 1}, {0, 3, 2}}));
  int count = 0, interval = 0;
  EXPECT_EQ(VIO_GetSwitch(0, &count, &interval), 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(interval, 50);

  board->Advance(10);
  board->Press(0);  // 10 ms after the last accepted change
  VIO_SampleInput();
  EXPECT_EQ(VIO_DispatchEvents(), 0);
  EXPECT_EQ(VIO_GetSwitchState(0), 2);
  EXPECT_EQ(gSpam, (std::vector<std::pair<int, int>>{{0, 10}}));
  EXPECT_NE(testenv::ReadFile(log).find("VIO got switch 0 spammed with interval of 10 ms!\n"),
            std::string::npos);
  board->Advance(20);
  board->SetAnalog(0, 100);  // any later packet weighs the same change again
  VIO_SampleInput();
  EXPECT_EQ(VIO_DispatchEvents(), 1);
  EXPECT_EQ(VIO_GetSwitchState(0), 1);
  EXPECT_EQ(VIO_GetSwitchCount(0), 3);
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A full ring drops events: each one is counted, the burst is logged once, and the input loop
// books the count into the "system" audit.
TEST_F(VioLinkTest, EventRingHoldsAtMost4095AndCountsWhatItDrops) {
  testenv::TempDir dir;
  VIO_SetLogPath((dir / "vio.log").c_str());
  VIO_RegisterInput(VIO_CH_ANALOG_FIRST, Record);
  Connect();
  for (int i = 1; i <= VIO_EVENT_RING_SIZE + 5; i++) board->SetAnalog(0, i);
  EXPECT_EQ(VIO_DispatchEvents(), VIO_EVENT_RING_SIZE - 1);
  EXPECT_EQ(Events().back().value, VIO_EVENT_RING_SIZE - 1);
  EXPECT_EQ(6u, VIO_GetEventDrops());
  board->SetAnalog(0, 1);
  EXPECT_EQ(VIO_DispatchEvents(), 1);
  const std::string log = testenv::ReadFile(dir / "vio.log");
  EXPECT_EQ(1u, CountOf(log, "VIO event ring full: dropping events")) << log;
  EXPECT_EQ(1u, CountOf(log, "6 events dropped")) << log;

  opdata::AuditsOnDisk audits;
  testenv::TruncateGameLog();
  InputLoop();
  InputLoop();
  EXPECT_EQ(6u, static_cast<SystemAudit*>(Aud_GetRecord("system"))->vioEventDrops);
  // Booked once, not again by the next frame.
  EXPECT_EQ(1u, CountOf(testenv::ReadGameLog(), "6 board events were lost"));
}

// An endpoint that fails every read (not a disconnect): the read thread waits between reads
// after a few failures, logs the burst once, and says when reads work again.
TEST_F(VioLinkTest, FailingReadsBackOffAndAreLoggedOncePerBurst) {
  testenv::TempDir dir;
  VIO_SetLogPath((dir / "vio.log").c_str());
  Connect();
  ASSERT_EQ(0, usbsim_refuse(board->slot(), USBDEV_ERR_OTHER));
  ASSERT_TRUE(Eventually([] { return VIO_GetReadErrors() >= 10; }));
  const int before = VIO_GetReadCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // At 5 ms a read, some 40; a thread that does not wait makes hundreds of thousands.
  EXPECT_LT(VIO_GetReadCount() - before, 200);
  ASSERT_EQ(0, usbsim_refuse(board->slot(), 0));
  ASSERT_TRUE(Eventually([&] {
    return testenv::ReadFile(dir / "vio.log").find("VIO reads work again") != std::string::npos;
  }));
  const std::string log = testenv::ReadFile(dir / "vio.log");
  EXPECT_EQ(1u, CountOf(log, "VIO reads keep failing (VIO_READ_ERROR)")) << log;
  EXPECT_EQ(1, VIO_CheckConnected() == VIO_OK);
}

TEST_F(VioLinkTest, CallbacksInTheReadThreadWithTheOption) {
  VIO_RegisterInput(VIO_CH_ANALOG_FIRST, Record);
  ASSERT_EQ(VIO_ConnectEx(VIO_OPT_CALLBACKS_IN_READ_THREAD), 0);
  board->Advance(10);
  board->SetAnalog(0, 77);
  EXPECT_EQ(VIO_DispatchEvents(), 0);
  EXPECT_EQ(Events(), (std::vector<Event>{{VIO_CH_ANALOG_FIRST, 3, 77}}));
  EXPECT_NE(gCallbackThread, std::this_thread::get_id());
}

// A dispenser's reports read before its owner registers (the reports a board kept from before a
// start) wait for its callback; the link's first count, which comes as no event, is offered
// until the dispenser's first event has been dispatched.
TEST_F(VioLinkTest, DispenserReportsReadBeforeTheirCallbackWaitForIt) {
  Connect();
  VIO_SampleInput();
  EXPECT_EQ(VIO_DispatchEvents(), 0);
  int status = -1;
  EXPECT_EQ(VIO_GetTicketCountFirst(VIO_CH_DISPENSER_A, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VIO_GetTicketCountFirst(VIO_CH_DISPENSER_A - 1, &status), -1);
  VIO_RegisterInput(VIO_CH_DISPENSER_A, nullptr);  // in use, nobody listening yet
  ASSERT_EQ(VIO_SetTicketMeter(VIO_CH_DISPENSER_A, 3), 0);
  ASSERT_EQ(VIO_UpdateOutput(), 0);
  board->Advance(350);  // the board pays 3, a ticket every 100 ms
  ASSERT_EQ(board->TicketsPaid(0), 3);
  VIO_RegisterInput(VIO_CH_DISPENSER_A, Record);
  VIO_SampleInput();
  EXPECT_EQ(VIO_GetTicketCountFirst(VIO_CH_DISPENSER_A, nullptr), 0);
  EXPECT_EQ(VIO_DispatchEvents(), 4);
  const int k = VIO_EVENT_TICKET_COUNT;
  EXPECT_EQ(Events(), (std::vector<Event>{{VIO_CH_DISPENSER_A, k, 3},
                                          {VIO_CH_DISPENSER_A, k, 2},
                                          {VIO_CH_DISPENSER_A, k, 1},
                                          {VIO_CH_DISPENSER_A, k, 0}}));
  EXPECT_EQ(VIO_GetTicketCountFirst(VIO_CH_DISPENSER_A, nullptr), -1);
}

TEST_F(VioLinkTest, UnplugEndsTheReadThreadAndReconnectWorks) {
  VIO_RegisterInput(0, Record);
  Connect();
  EXPECT_EQ(VIO_CheckConnected(), 0);
  board->Unplug();
  ASSERT_TRUE(Eventually([] { return VIO_CheckConnected() == VIO_DISCONNECTED; }));
  int reads = VIO_GetReadCount();
  EXPECT_EQ(VIO_Disconnect(), VIO_ERROR);
  EXPECT_EQ(VIO_GetReadCount(), reads);  // the thread has ended
  EXPECT_EQ(VIO_Connect(), VIO_ERROR);   // still unplugged
  board->Plug();
  ASSERT_EQ(VIO_Connect(), 0);
  ASSERT_TRUE(board->WaitConsumed());
  board->Advance(100);
  board->InsertCoin(0);
  VIO_SampleInput();
  EXPECT_EQ(VIO_DispatchEvents(), 2);
  EXPECT_EQ(VIO_Disconnect(), 0);
  EXPECT_EQ(VIO_Disconnect(), VIO_ERROR);
  EXPECT_EQ(VIO_CheckConnected(), VIO_DISCONNECTED);
}

TEST_F(VioLinkTest, ReadersCheckRangeAndRegistration) {
  EXPECT_EQ(VIO_GetSwitchState(19), VIO_INVALID_OBJECT);
  EXPECT_EQ(VIO_GetLastError(), VIO_INVALID_OBJECT);
  EXPECT_EQ(VIO_GetSwitchCount(0), VIO_NOT_USED);
  EXPECT_EQ(VIO_GetAnalog(23, nullptr), VIO_INVALID_OBJECT);
  EXPECT_EQ(VIO_GetBoardValue(29), VIO_INVALID_OBJECT);
  VIO_RegisterInput(VIO_CH_BOARD_VALUE1, nullptr);
  VIO_RegisterInput(VIO_CH_VERSION, nullptr);
  VIO_SampleInput();
  EXPECT_EQ(VIO_GetBoardValue(VIO_CH_BOARD_VALUE1), 0);
  Connect();
  board->SetBoardValues(0x01020304, 0x0A0B0C, 9);
  board->SendStatus();
  VIO_SampleInput();
  EXPECT_EQ(VIO_GetBoardValue(VIO_CH_VERSION), 0x010A32);
  EXPECT_EQ(VIO_GetBoardValue(VIO_CH_BOARD_VALUE1), 0x01020304);
  EXPECT_STREQ(VIO_ErrorName(VIO_NOT_USED), "VIO_NOT_USED");
  EXPECT_STREQ(VIO_ErrorName(-6), "");
  EXPECT_EQ(VIO_IsFailure(-6), 0);
  EXPECT_EQ(VIO_IsFailure(-7), -1);
  EXPECT_STREQ(VIO_GetVersion(), "0.15");
}

TEST_F(VioLinkTest, SilentBoardIsReportedAfterTwentySeconds) {
  Connect();
  VIO_ResetReadWatch();
  board->Advance(20000);
  EXPECT_EQ(VIO_MsSinceLastRead(), 0);
  board->Advance(1);
  EXPECT_EQ(VIO_MsSinceLastRead(), 20001);
  VIO_ResetReadWatch();
  EXPECT_EQ(VIO_MsSinceLastRead(), 0);
}

TEST_F(VioLinkTest, SetterFailures) {
  Connect();
  EXPECT_EQ(VIO_SetWatchdogTimeout(64), VIO_ERROR);
  EXPECT_EQ(VIO_SetWatchdogTimeout(63), VIO_NOT_USED);
  EXPECT_EQ(VIO_SetPwm(44, 4096), VIO_ERROR);
  EXPECT_EQ(VIO_SetPwm(60, 1), VIO_INVALID_OBJECT);
  EXPECT_EQ(VIO_SetControlBytes(256, 0), VIO_ERROR);
  EXPECT_EQ(VIO_SetMode(7), VIO_BAD_MODE);
  char text[33];
  memset(text, 'x', sizeof text);
  EXPECT_EQ(VIO_SetText(VIO_CH_TEXT1, 0, 31, text), 0);
  EXPECT_EQ(VIO_SetText(VIO_CH_TEXT1, 0, 32, text), VIO_BAD_VALUE);
  EXPECT_EQ(VIO_SetText(VIO_CH_TEXT1, 4, 1, text), VIO_BAD_INDEX);
  EXPECT_EQ(VIO_SetText(VIO_CH_LED1, 0, 1, text), VIO_NOT_USED);
  EXPECT_EQ(VIO_SetLedEntry(VIO_CH_LED1, 0, 4, 0, 0), VIO_BAD_VALUE);
  ASSERT_EQ(VIO_SetMode(0), 0);
  EXPECT_EQ(VIO_SetText(VIO_CH_TEXT1, 0, 1, text), VIO_BAD_MODE);
  EXPECT_EQ(VIO_SetLedEntry(VIO_CH_LED1, 0, 1, 0, 0), VIO_BAD_MODE);
}

TEST_F(VioLinkTest, LedAndTextPackets) {
  Connect();
  VIO_RegisterInput(VIO_CH_LED1, nullptr);
  ASSERT_EQ(VIO_SetLedEntry(VIO_CH_LED1, 2, 3, 0x11, 0x22), 0);
  ASSERT_EQ(VIO_SetText(VIO_CH_TEXT2, 1, 3, "abc"), 0);
  ASSERT_EQ(VIO_UpdateOutput(), 0);
  auto led = board->WrittenOfType(9);
  ASSERT_EQ(led.size(), 1u);
  EXPECT_EQ(led[0][3], 0xFF);  // entry 0's first byte
  EXPECT_EQ(led[0][9], 3);
  EXPECT_EQ(led[0][10], 0x11);
  EXPECT_EQ(led[0][15], 0xFF);  // group 2 unchanged
  auto text = board->WrittenOfType(10);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0][3], 2);
  EXPECT_EQ(text[0][4], 1);
  EXPECT_EQ(0, memcmp(&text[0][5],
                      "\x03"
                      "abc",
                      4));
}

// The switch filter weighs the board's time: what the board did to a switch is counted the same
// whether the host read the reports in time or late in one burst (a slow host), with the board
// reporting every 10 or every 50 ms. Coins are all counted; a bounce and a chatter faster than
// the filter lets through are weighed alike (the counts are those of the reports read in time).
struct Burst {
  const char* name;
  int streamMs;
  int count;  // transitions counted
  void (*drive)(VioBoardSim& board, int channel);
};
void PrintTo(const Burst& b, std::ostream* os) { *os << b.name; }

void ThreeCoins(VioBoardSim& board, int channel) {
  for (int i = 0; i < 3; i++) {
    board.InsertCoin(channel);
    board.Advance(50);
  }
}
void CoinBounceCoin(VioBoardSim& board, int channel) {
  board.InsertCoin(channel);
  board.Advance(10);
  board.Press(channel);  // 10 ms after the release, 5 ms long
  board.Advance(5);
  board.Release(channel);
  board.Advance(100);
  board.InsertCoin(channel);
  board.Advance(50);
}
void Chatter(VioBoardSim& board, int channel) {
  for (int i = 0; i < 6; i++) {  // a transition every 4 ms
    board.Press(channel);
    board.Advance(4);
    board.Release(channel);
    board.Advance(4);
  }
  board.Advance(100);
}

class VioLinkBurstTest : public VioLinkTest, public ::testing::WithParamInterface<Burst> {
 protected:
  VioBoardSim::Config BoardConfig() override {
    VioBoardSim::Config c;
    c.streamMs = GetParam().streamMs;
    return c;
  }
};

TEST_P(VioLinkBurstTest, SwitchCountsDoNotDependOnWhenTheHostReads) {
  VIO_RegisterInput(0, Record);
  VIO_RegisterInput(1, Record);
  Connect();
  board->Advance(300);  // the host learns the board's report period
  GetParam().drive(*board, 0);
  board->HoldReads(0);
  GetParam().drive(*board, 1);
  board->ReleaseReads();
  board->Advance(100);
  VIO_SampleInput();
  EXPECT_EQ(GetParam().count, VIO_GetSwitchCount(0)) << "read in time";
  EXPECT_EQ(GetParam().count, VIO_GetSwitchCount(1)) << "read in a burst";
}

const Burst kBursts[] = {
    {"ThreeCoins10ms", 10, 6, ThreeCoins},
    {"ThreeCoins50ms", 50, 6, ThreeCoins},
    {"CoinBounceCoin10ms", 10, 6, CoinBounceCoin},
    {"CoinBounceCoin50ms", 50, 6, CoinBounceCoin},
    {"Chatter10ms", 10, 6, Chatter},
    {"Chatter50ms", 50, 4, Chatter},
};
INSTANTIATE_TEST_SUITE_P(Bursts, VioLinkBurstTest, ::testing::ValuesIn(kBursts),
                         [](const ::testing::TestParamInfo<Burst>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
