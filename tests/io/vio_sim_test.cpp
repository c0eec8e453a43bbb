// The simulated VIO board itself: what later tests rely on.
#include "tests/support/vio_sim.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/thread.h"
#include "io/usbdev.h"
#include "io/vio.h"
#include "io/vio_packet.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_clock.h"
#include "tests/support/proc_threads.h"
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

// Held reads: the board goes on paying and reporting, the host reads only what it is let read,
// and the rest in order once released.
TEST_F(VioSimBoardTest, HeldReadsWaitInOrderUntilReleased) {
  VIO_RegisterInput(VIO_CH_DISPENSER_B, RecordCount);
  ASSERT_EQ(VIO_Connect(), 0);
  ASSERT_TRUE(board->WaitConsumed());
  board->HoldReads(1);
  VIO_SetTicketMeter(VIO_CH_DISPENSER_B, 10);
  VIO_UpdateOutput();
  board->Advance(50 * 10 + 10);
  EXPECT_EQ(board->TicketsReported(1), 10);
  VIO_DispatchEvents();
  EXPECT_EQ(gCounts, (std::vector<int>{10}));
  board->ReleaseReads();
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

// A development run's board keeps none of the host's packets (they would pile up for hours) and
// still acts on each: a bad sum is a fault, a ticket command is paid.
class VioSimKeepsNoPacketsTest : public VioSimBoardTest {
 protected:
  VioBoardSim::Config BoardConfig() override {
    VioBoardSim::Config c = VioSimBoardTest::BoardConfig();
    c.keepWritten = false;
    return c;
  }
};

TEST_F(VioSimKeepsNoPacketsTest, ItStillActsOnEveryPacket) {
  usbdev* dev = usbdev_open(VIO_VENDOR_ID, VIO_PRODUCT_ID, 1, 0, 0x81, 0x02, 100, 100);
  ASSERT_NE(dev, nullptr);
  vio_status_command c = {};
  c.ticketCommand[0] = 1;
  c.ticketCount[0] = 2;
  uint8_t p[VIO_PACKET_SIZE];
  vio_status_command_encode(&c, p);
  ASSERT_EQ(usbdev_interrupt_write(dev, p, sizeof p), USBDEV_OK);
  p[VIO_SUM_BYTE] ^= 1;
  ASSERT_EQ(usbdev_interrupt_write(dev, p, sizeof p), USBDEV_OK);
  usbdev_close(dev);
  board->Advance(200);
  EXPECT_EQ(2, board->TicketsPaid(0));
  EXPECT_EQ(1u, board->Faults().size());
  EXPECT_TRUE(board->Written().empty());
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

struct SimBus {
  SimBus() {
    usbdev_exit();
    usbdev_backend_select("simulated");
    usbdev_init();
  }
  ~SimBus() { usbdev_exit(); }
};

usbdev* OpenBoard() {
  return usbdev_open(VIO_VENDOR_ID, VIO_PRODUCT_ID, 1, 0, 0x81, 0x02, 100, 100);
}

void SendCommand(usbdev* dev, uint8_t watchdog, int tickets) {
  vio_status_command c = {};
  c.watchdog = watchdog;
  c.ticketCommand[0] = tickets > 0;
  c.ticketCount[0] = tickets;
  uint8_t p[VIO_PACKET_SIZE];
  vio_status_command_encode(&c, p);
  ASSERT_EQ(usbdev_interrupt_write(dev, p, sizeof p), USBDEV_OK);
}

// A development run's board on the real clock has no thread of its own: the host's read sleeps
// until the next report is due and makes it then, once per report. Commands that only feed the
// watchdog (the host sends one with nearly every update) wake no one; a ticket command is paid
// whether anybody reads the reports or not.
TEST(VioSimRealTimeTest, TheHostsReadMakesEachReportWhenItIsDue) {
  SimBus bus;
  ::VioBoardSim::Config config;
  config.streamMs = 10;
  config.ticketMs = 20;
  auto board = std::make_unique<::VioBoardSim>(config);
  usbdev* dev = OpenBoard();
  ASSERT_NE(dev, nullptr);
  uint8_t p[VIO_PACKET_SIZE];
  for (int i = 0; i < 2; i++) ASSERT_EQ(usbdev_interrupt_read(dev, p, sizeof p), USBDEV_OK);
  const int threads = testenv::ProcessThreads();
  // The first report is due at the start at the earliest (time stood still before it), each
  // further one a stream period after the one before: the reader's own start may come later.
  const uint64_t start = ClockMonoMs();
  board->StartRealTime();
  // (A thread of an earlier test may still be leaving the list, never joining it.)
  EXPECT_GE(threads, testenv::ProcessThreads()) << "the board started a thread";

  // Twenty reports, each a status and a switch packet, read on a thread of the test's own.
  const int kReports = 20;
  int types[2 * kReports] = {};
  long sleeps = -1;
  uint64_t tookMs = 0;
  std::thread reader([&] {
    ThreadSetName(pthread_self(), "vio-test-read");
    const long before = iotest::NamedThreadsNow("vio-test-read").sleeps;
    for (int& type : types) {
      uint8_t q[VIO_PACKET_SIZE];
      if (usbdev_interrupt_read(dev, q, sizeof q) != USBDEV_OK) return;
      type = q[0];
    }
    tookMs = ClockMonoMs() - start;
    sleeps = iotest::NamedThreadsNow("vio-test-read").sleeps - before;
  });
  reader.join();
  for (int i = 0; i < 2 * kReports; i++) ASSERT_EQ(types[i], i % 2 ? 2 : 1) << "packet " << i;
  EXPECT_GE(tookMs, (uint64_t)(kReports - 1) * 10) << "reports came before their time";
  EXPECT_GE(sleeps, 0);
  EXPECT_LE(sleeps, kReports + 3) << "the read woke more than once a report";
  board->StopRealTime();

  // Streaming off: the watchdog's time-out is the only step due.
  config.streamMs = 0;
  usbdev_close(dev);
  board = std::make_unique<::VioBoardSim>(config);
  dev = OpenBoard();
  ASSERT_NE(dev, nullptr);
  for (int i = 0; i < 2; i++) ASSERT_EQ(usbdev_interrupt_read(dev, p, sizeof p), USBDEV_OK);
  board->StartRealTime();
  SendCommand(dev, 30, 0);  // arms the watchdog
  std::atomic<int> read{-1};
  reader = std::thread([&] {
    ThreadSetName(pthread_self(), "vio-test-read");
    uint8_t q[VIO_PACKET_SIZE];
    read = usbdev_interrupt_read(dev, q, sizeof q);
  });
  auto waiting = [] { return iotest::NamedThreadsNow("vio-test-read"); };
  ASSERT_TRUE(iotest::Eventually([&] { return waiting().count == 1 && waiting().allAsleep; }));
  const long asleep = waiting().sleeps;
  for (int i = 0; i < 20; i++) SendCommand(dev, 30, 0);
  // A thread woken is runnable until it sleeps again, when its count has moved.
  ASSERT_TRUE(iotest::Eventually([&] { return waiting().allAsleep; }));
  EXPECT_EQ(asleep, waiting().sleeps) << "a watchdog feed woke the read";
  EXPECT_EQ(1, board->WatchdogArmed());
  SendCommand(dev, 30, 2);  // its echo ends the read
  reader.join();
  EXPECT_EQ(USBDEV_OK, read.load());
  usbdev_close(dev);  // nobody reads the reports: the board pays all the same
  EXPECT_TRUE(iotest::Eventually([&] { return board->TicketsPaid(0) == 2; }));
  board->StopRealTime();
  board.reset();
}

// Time that passed while nobody looked is caught up step by step, each step at the time it was
// due, in the order a board that was watched all along would have sent its packets; a host away
// for long finds the newest packets.
TEST(VioSimRealTimeTest, TimeNobodyWatchedIsCaughtUpStepByStep) {
  testenv::FakeClock clock;
  SimBus bus;
  ::VioBoardSim::Config config;  // no clock mover: the board follows the clock
  config.streamMs = 10;
  config.ticketMs = 100;
  auto board = std::make_unique<::VioBoardSim>(config);
  usbdev* dev = OpenBoard();
  ASSERT_NE(dev, nullptr);
  board->StartRealTime();
  SendCommand(dev, 0, 5);
  clock.AdvanceMs(1000);
  EXPECT_EQ(5, board->TicketsPaid(0));
  EXPECT_EQ(5, board->TicketsReported(0));

  // The ticket count of every status packet, in the order read, and the packets read.
  int packets = 0;
  auto readCounts = [&] {
    std::vector<int> counts;
    uint8_t q[VIO_PACKET_SIZE];
    for (packets = 0; usbdev_interrupt_read(dev, q, sizeof q) == USBDEV_OK; packets++) {
      if (q[0] != 1) continue;
      vio_status_packet s;
      vio_status_packet_decode(q, &s);
      counts.push_back(s.ticketCount[0]);
    }
    return counts;
  };
  // Plugged in, the command's echo, then every 10 ms a report; every 100 ms a ticket leaves
  // after that time's report.
  std::vector<int> want = {0, 5};
  for (int left = 5; left >= 0; left--) {
    if (left < 5) want.push_back(left);
    for (int i = 0; i < (left ? 10 : 50); i++) want.push_back(left);
  }
  EXPECT_EQ(want, readCounts());

  clock.AdvanceMs(100000);  // 10,000 reports nobody read: the queue keeps the newest 256 packets
  EXPECT_EQ(128u, readCounts().size());
  EXPECT_EQ(256, packets);
  usbdev_close(dev);
  board.reset();
}

}  // namespace
