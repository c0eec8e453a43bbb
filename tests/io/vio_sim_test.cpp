// The simulated VIO board itself: what later tests rely on.
#include "tests/support/vio_sim.h"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <thread>
#include <vector>

#include "io/usbdev.h"
#include "io/vio.h"
#include "io/vio_packet.h"
#include "tests/support/eventually.h"
#include "tests/support/thread_sleeps.h"
#include "tests/support/vio_sim_fixture.h"

namespace {

using iotest::VioBoardSim;

std::vector<int> gCounts;
int RecordCount(int, int kind, int value, int32_t) {
  if (kind == VIO_EVENT_TICKET_COUNT) gCounts.push_back(value);
  return 0;
}

class VioSimBoardTest : public iotest::VioSimTest {
 protected:
  VioBoardSim::Config BoardConfig() override {
    VioBoardSim::Config c;
    c.streamMs = 1000;
    c.ticketMs = 50;
    c.ticketsPerReport = 3;
    return c;
  }
  void SetUp() override {
    VioSimTest::SetUp();
    gCounts.clear();
    ASSERT_EQ(VIO_Init(), 0);
  }
};

TEST_F(VioSimBoardTest, OneReportMayCoverSeveralTickets) {
  VIO_RegisterInput(VIO_CH_DISPENSER_B, RecordCount);
  ASSERT_EQ(VIO_Connect(), 0);
  VIO_SetTicketMeter(VIO_CH_DISPENSER_B, 10);
  VIO_UpdateOutput();
  board->Advance(50 * 10 + 10);
  EXPECT_EQ(board->TicketsPaid(1), 10);
  VIO_DispatchEvents();
  EXPECT_EQ(gCounts, (std::vector<int>{10, 7, 4, 1, 0}));
}

// Reports covering 1 to 3 tickets, drawn from the seed.
class VioSimVaryingReportsTest : public VioSimBoardTest {
 protected:
  VioBoardSim::Config BoardConfig() override {
    VioBoardSim::Config c = VioSimBoardTest::BoardConfig();
    c.ticketsPerReport = 1;
    c.ticketsPerReportMax = 3;
    c.seed = 7;
    return c;
  }
};

TEST_F(VioSimVaryingReportsTest, ReportsCoverOneToThreeTickets) {
  VIO_RegisterInput(VIO_CH_DISPENSER_A, RecordCount);
  ASSERT_EQ(VIO_Connect(), 0);
  VIO_SetTicketMeter(VIO_CH_DISPENSER_A, 40);
  VIO_UpdateOutput();
  board->Advance(50 * 40 + 10);
  EXPECT_EQ(board->TicketsPaid(0), 40);
  VIO_DispatchEvents();
  ASSERT_GE(gCounts.size(), 2u);
  EXPECT_EQ(gCounts.front(), 40);
  EXPECT_EQ(gCounts.back(), 0);
  bool sizes[4] = {};
  for (size_t i = 1; i < gCounts.size(); i++) {
    const int step = gCounts[i - 1] - gCounts[i];
    ASSERT_TRUE(step >= 1 && step <= 3) << "report " << i << " covers " << step;
    sizes[step] = true;
  }
  // The last report may be cut short by the end of the command; the others vary.
  EXPECT_TRUE(sizes[1] && sizes[2] && sizes[3]);
}

TEST_F(VioSimBoardTest, PressesCountOnlyWhilePluggedIn) {
  ASSERT_EQ(VIO_Connect(), 0);
  board->InsertCoin(2);
  board->Unplug();
  const int counter = board->Counter(2);
  board->InsertCoin(2);
  EXPECT_EQ(board->Counter(2), counter);  // the coin came back: nothing for the game to count
  board->Plug();
  board->InsertCoin(2);
  EXPECT_EQ(board->Presses(2), 2);
  EXPECT_EQ(board->Presses(0), 0);
}

TEST_F(VioSimBoardTest, StreamKeepsTheReadWatchQuiet) {
  ASSERT_EQ(VIO_Connect(), 0);
  board->Advance(25000);
  EXPECT_EQ(VIO_MsSinceLastRead(), 0);
  EXPECT_GE(VIO_GetReadCount(), 50);
}

TEST_F(VioSimBoardTest, BadSumIsAFault) {
  usbdev* dev = usbdev_open(VIO_VENDOR_ID, VIO_PRODUCT_ID, 1, 0, 0x81, 0x02, 100, 100);
  ASSERT_NE(dev, nullptr);
  uint8_t p[VIO_PACKET_SIZE];
  memset(p, 0, sizeof p);
  p[0] = VIO_OUT_STATUS;
  p[63] = 2;
  usbdev_interrupt_write(dev, p, sizeof p);
  usbdev_interrupt_write(dev, p, 10);
  usbdev_close(dev);
  auto faults = board->Faults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("sum"), std::string::npos);
  board->ClearFaults();
}

TEST_F(VioSimBoardTest, RealTimeClockForDevelopmentRuns) {
  const uint32_t start = board->Now();
  board->StartRealTime();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (board->Now() - start < 5 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  board->StopRealTime();
  EXPECT_GE(board->Now() - start, 5u);
  EXPECT_EQ(board->Now(), (uint32_t)clock.MonoMs());  // the time the library reads
}

// A development run's board on the real clock: its thread sleeps to the next step due. Commands
// that only feed the watchdog (the host sends one with nearly every update) leave it asleep; a
// ticket command brings a step forward and wakes it to pay.
TEST(VioSimRealTimeTest, BoardThreadSleepsUntilAStepIsDue) {
  usbdev_exit();
  usbdev_backend_select("simulated");
  usbdev_init();
  ::VioBoardSim::Config config;
  config.streamMs = 0;
  config.ticketMs = 20;
  auto board = std::make_unique<::VioBoardSim>(config);
  usbdev* dev = usbdev_open(VIO_VENDOR_ID, VIO_PRODUCT_ID, 1, 0, 0x81, 0x02, 100, 100);
  ASSERT_NE(dev, nullptr);
  uint8_t p[VIO_PACKET_SIZE];
  for (int i = 0; i < 2; i++) ASSERT_EQ(usbdev_interrupt_read(dev, p, sizeof p), USBDEV_OK);
  auto command = [&](uint8_t watchdog, int tickets) {
    vio_status_command c = {};
    c.watchdog = watchdog;
    c.ticketCommand[0] = tickets > 0;
    c.ticketCount[0] = tickets;
    vio_status_command_encode(&c, p);
    ASSERT_EQ(usbdev_interrupt_write(dev, p, sizeof p), USBDEV_OK);
  };
  board->StartRealTime();
  auto thread = [] { return iotest::NamedThreadsNow("viosim-time"); };
  command(30, 0);  // arms the watchdog: its time-out is the next step
  ASSERT_TRUE(iotest::Eventually([&] { return thread().count == 1 && thread().allAsleep; }));
  const long asleep = thread().sleeps;
  for (int i = 0; i < 20; i++) command(30, 0);
  // A thread woken is runnable until it sleeps again, when its count has moved.
  ASSERT_TRUE(iotest::Eventually([&] { return thread().allAsleep; }));
  EXPECT_EQ(asleep, thread().sleeps) << "the board's thread woke without a step due";
  EXPECT_EQ(1, board->WatchdogArmed());

  command(30, 2);
  usbdev_close(dev);  // nobody reads the reports: the board pays all the same
  EXPECT_TRUE(iotest::Eventually([&] { return board->TicketsPaid(0) == 2; }));
  board->StopRealTime();
  EXPECT_EQ(0, thread().count);
  board.reset();
  usbdev_exit();
}

}  // namespace
