// Coins, service credits and the coin meter on the money road, in the orders of events where a
// press was booked again, lost, or left off the meter: a link lost right after a booked coin, a
// restart before the meter pulses went out, a switch held across a restart, coins the host read
// late in one burst (a slow host, a link made again), coins whose packets the bus lost or the
// board's queue no longer held, a coin meter shared with the ticket dispensers. Each order checks
// the presses booked against the presses the board took, the credit, the per-source books and the
// coin meter against the money booked (and the tickets paid, when they share it).
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "operator/cashbox.h"
#include "operator/meterbacklog.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "tests/operator/money_road.h"

namespace {

using moneyroad::kServiceChannel;

const int kUnit = 25;  // one coin meter pulse
const int kChannels[] = {0, 1, 2, kServiceChannel};

class CoinRoadTest;

struct Order {
  std::string name;
  int streamMs;         // the board reports its state this often
  bool cabinetDevices;  // the keyboard (a change every frame) and the watchdog beside the board
  std::function<void(CoinRoadTest&)> run;
  int ticketMeter = 1;  // the dispensers' coin meter
};

void PrintTo(const Order& order, std::ostream* os) { *os << order.name; }

class CoinRoadTest : public moneyroad::MoneyRoadTest, public ::testing::WithParamInterface<Order> {
 public:
  // The orders below drive the road.
  using MoneyRoadTest::Frame;
  using MoneyRoadTest::Paid;
  using MoneyRoadTest::PayOut;
  using MoneyRoadTest::Replug;
  using MoneyRoadTest::Unplug;
  using VioSimTest::board;

  void SetUp() override {
    if (GetParam().cabinetDevices) {
      // As the game runs: the keyboard reports a change every frame, the board's watchdog is on.
      if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        ownsSdl = true;
        ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_SWSURFACE), nullptr) << SDL_GetError();
      }
      io_options_set(IO_OPT_HOST_OWNS_SDL | IO_OPT_SDL_ALWAYS_CHANGED);
      extraDevices = IO_DEV_SDL | IO_DEV_WATCHDOG;
    }
    MoneyRoadTest::SetUp();
    for (const char* name : {"coin0Value", "coin1Value", "coin2Value", "serviceValue"}) {
      Adj_SetInt("coin", name, kUnit);
    }
    Adj_SetInt("coin", "coinBaseIncUnit", kUnit);
  }
  void TearDown() override {
    MoneyRoadTest::TearDown();
    if (ownsSdl) SDL_Quit();
  }
  iotest::VioBoardSim::Config BoardConfig() override {
    iotest::VioBoardSim::Config c = MoneyRoadTest::BoardConfig();
    c.streamMs = GetParam().streamMs;
    return c;
  }

  // The game stops with everything it holds in memory and starts again on the saved books; the
  // board goes on (heard by the new start, or not: unplugged, its packets lost).
  void Restart(bool boardHeard = true) {
    ASSERT_EQ(0, Aud_Flush(nullptr));
    StopGame();
    Aud_Reset();
    ASSERT_EQ(0, Aud_Init());
    ASSERT_NO_FATAL_FAILURE(StartGame(0, GetParam().ticketMeter, 0, boardHeard));
  }
  // Frames until the host has been away for ms (its reconnection attempts are that far apart).
  void Frames(int n, uint32_t ms = 16) {
    for (int i = 0; i < n; i++) Frame(ms);
  }
  // A coin whose press was booked by the frame that read it.
  void BookedCoin(int channel) {
    board->InsertCoin(channel);
    Frame();
  }

  // Every press the board took is booked once; the credit is the money booked; the meter has one
  // pulse per unit of coin money (service credits pulse nothing) and, when the dispensers share it,
  // one per ticket paid.
  void ExpectBooks() {
    Frames(200);  // the meter's pulses go out, 15 every sixth update
    const auto* box = static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox"));
    ASSERT_NE(nullptr, box);
    int64_t money = 0, coinMoney = 0;
    int taken = 0;
    for (int channel : kChannels) {
      const int presses = board->Presses(channel);
      const CashBoxSource& s = box->sources[channel];
      taken += presses;
      EXPECT_EQ(presses, s.pulses) << "presses booked on board switch " << channel;
      EXPECT_EQ(int64_t{presses} * GetValue(channel), s.in) << "money of switch " << channel;
      money += s.in;
      if (channel != kServiceChannel) coinMoney += s.in;
    }
    EXPECT_GT(taken, 0);
    EXPECT_EQ(money, box->moneyIn);
    EXPECT_EQ(money, box->credit);
    const int tickets = GetParam().ticketMeter == 0 ? Paid() : 0;
    EXPECT_EQ(coinMoney / kUnit + tickets, board->MeterTotal(0));
    if (GetParam().ticketMeter == 1) {
      EXPECT_EQ(Paid(), board->MeterTotal(1)) << "ticket meter";
      if (!Busy()) {
        EXPECT_EQ(0, Rdm_GetTicketsOwed(0)) << "owed once all is paid";
      }
    }
    EXPECT_EQ(0, box->meterPulses[0]);
    const auto* t = static_cast<rdmTicketAudit_T*>(Aud_GetRecord("tickets"));
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, t->meterPulses[0]);
  }
  int GetValue(int channel) {
    static const char* const kNames[] = {"coin0Value", "coin1Value", "coin2Value", "",
                                         "serviceValue"};
    return Adj_GetInt("coin", kNames[channel]);
  }

  bool ownsSdl = false;
};

// A coin booked in a frame, the link gone before the next; it comes back 10 frames later (every
// coin slot and the service button).
void LinkLostAfterABookedCoin(CoinRoadTest& t) {
  for (int channel : kChannels) {
    SCOPED_TRACE(channel);
    t.BookedCoin(channel);
    ASSERT_NO_FATAL_FAILURE(t.Unplug());
    t.Frames(10);
    ASSERT_NO_FATAL_FAILURE(t.Replug());
    t.Frames(5);
  }
}

// The same, the host coming back only with its next reconnection attempt 2 s later.
void LinkLostForTheReconnectionInterval(CoinRoadTest& t) {
  t.BookedCoin(0);
  ASSERT_NO_FATAL_FAILURE(t.Unplug());
  t.Frames(1);
  t.board->Plug();
  for (int i = 0; i < 400 && !io_vio_is_connected(); i++) t.Frame();  // up to 2 s of frames
  ASSERT_EQ(1, io_vio_is_connected());
  t.Frames(5);
}

// A coin booked, the game restarting before the next frame: its meter pulse had not gone out.
void RestartBeforeThePulseWentOut(CoinRoadTest& t) {
  t.BookedCoin(0);
  ASSERT_EQ(1, VIO_GetCoinMeterPending(VIO_CH_COIN_METER1));
  ASSERT_NO_FATAL_FAILURE(t.Restart());
}

// A bill worth 80 pulses, a restart 12 frames later with part of them sent (15 every sixth
// update); another restart as soon as the rest is pending again.
void RestartWhileABillsPulsesGoOut(CoinRoadTest& t) {
  Adj_SetInt("coin", "coin1Value", 80 * kUnit);
  t.BookedCoin(1);
  t.Frames(12);
  ASSERT_GT(t.board->MeterTotal(0), 0);
  ASSERT_LT(t.board->MeterTotal(0), 80);
  ASSERT_NO_FATAL_FAILURE(t.Restart());
  ASSERT_NO_FATAL_FAILURE(t.Restart());
  t.Frames(8);
  ASSERT_NO_FATAL_FAILURE(t.Restart());
}

// A switch closed across a restart (a coin stuck on it, the service button held), released after
// the start.
void SwitchHeldAcrossARestart(CoinRoadTest& t) {
  for (int channel : {0, int{kServiceChannel}}) {
    SCOPED_TRACE(channel);
    t.board->Press(channel);
    t.Frames(3);
    ASSERT_NO_FATAL_FAILURE(t.Restart());
    t.Frames(5);
    t.board->Release(channel);
    t.Frames(5);
  }
}

// Coins 100 ms apart while the host's reads wait; then it reads them all at once.
void CoinsReadInOneBurst(CoinRoadTest& t, int coins) {
  t.Frames(20);  // the board's reports read in time for a while
  t.board->HoldReads(0);
  for (int i = 0; i < coins; i++) {
    t.board->InsertCoin(0);  // press, release 50 ms later
    t.board->Advance(50);
  }
  t.board->ReleaseReads();
  t.Frames(5);
}

// Soon after a start, before the board's report period is known: the board away for a while, then
// the host's reads stall for 2 s; later coins are read late in one burst.
void SlowHostSoonAfterAStart(CoinRoadTest& t) {
  ASSERT_NO_FATAL_FAILURE(t.Restart());
  ASSERT_NO_FATAL_FAILURE(t.Unplug());
  t.Frames(20, 100);
  ASSERT_NO_FATAL_FAILURE(t.Replug());
  t.Frames(2);
  t.board->HoldReads(0);
  t.board->Advance(2000);
  t.board->ReleaseReads();
  CoinsReadInOneBurst(t, 3);
}

// Coins taken after the board is back on the bus and before the host's next reconnection attempt:
// the host reads them from the reports the board kept (at 10 ms reports its queue no longer
// reaches back to the first of them).
void CoinsBeforeTheHostReconnects(CoinRoadTest& t, bool coinBefore, uint32_t apartMs) {
  t.Frames(20);
  if (coinBefore) t.BookedCoin(0);
  ASSERT_NO_FATAL_FAILURE(t.Unplug());
  t.Frames(1);
  t.board->Plug();
  for (int i = 0; i < 3; i++) {
    t.board->InsertCoin(0);
    t.board->Advance(apartMs);
  }
  for (int i = 0; i < 400 && !io_vio_is_connected(); i++) t.Frame();  // up to 2 s of frames
  ASSERT_EQ(1, io_vio_is_connected());
  t.Frames(5);
}

// A coin's press read and booked in time, then the bus loses every packet the board sends from
// afterMs after the press (its release, 50 ms after the press, is lost too), while more coins come
// 100 ms apart; then the packets get through again. The press comes 15 ms after a report (the
// board reports at whole multiples of its period since it started): the first report after the
// loss, taken for one a period after the last read, is then less than 40 ms after the press.
void CoinsWhilePacketsAreLost(CoinRoadTest& t, int coins, uint32_t afterMs) {
  t.Frames(20);
  const uint32_t phase = t.board->Now() % 50;
  if (phase != 15) t.Frame((15 + 50 - phase) % 50);
  t.board->Press(0);
  t.Frame(afterMs);
  t.board->LosePackets(1);
  t.Frame(50 - afterMs);
  t.board->Release(0);
  t.Frame(50);
  for (int i = 0; i < coins; i++) {
    t.board->InsertCoin(0);  // press, release 50 ms later
    t.Frame(50);
  }
  t.board->LosePackets(0);
  t.Frames(10);
}

// The dispensers on the coins' meter: a bill of 80 pulses and 40 tickets paid, the game restarting
// while most of their pulses are still to go out.
void SharedMeterAcrossARestart(CoinRoadTest& t) {
  Adj_SetInt("coin", "coin1Value", 80 * kUnit);
  ASSERT_EQ(0, Rdm_DispenseTickets(0, 40));
  t.BookedCoin(1);
  ASSERT_TRUE(t.PayOut());
  ASSERT_EQ(40, t.Paid());
  ASSERT_GT(VIO_GetCoinMeterPending(VIO_CH_COIN_METER1), 40);
  ASSERT_NO_FATAL_FAILURE(t.Restart());
  t.Frames(8);
  ASSERT_NO_FATAL_FAILURE(t.Restart());
}

// Two coin slots and the service button pressed and released while the bus loses the board's
// packets: their steps arrive in one switch packet.
void SlotsAndServiceInOneLoss(CoinRoadTest& t) {
  t.Frames(20);
  t.board->LosePackets(1);
  for (int channel : {0, 1, int{kServiceChannel}}) t.board->Press(channel);
  t.Frame(50);
  for (int channel : {0, 1, int{kServiceChannel}}) t.board->Release(channel);
  t.Frame(50);
  t.board->LosePackets(0);
  t.Frames(10);
}

// A coin read late in a burst (a slow host), then the bus loses the next coins' packets, then the
// host reads the reports after the loss in the same burst: neither the board's time the host
// tells (the lost reports leave no gap in a burst) nor the host's reading time (the whole burst is
// read at once) shows how long the lost steps took.
void LossWhileTheHostReadsLate(CoinRoadTest& t, int coins, uint32_t afterMs) {
  t.Frames(20);
  t.board->HoldReads(0);
  t.board->InsertCoin(0);
  t.board->Advance(afterMs);
  t.board->LosePackets(1);
  for (int i = 0; i < coins; i++) {
    t.board->Advance(20);
    t.board->InsertCoin(0);
    t.board->Advance(30);
  }
  t.board->LosePackets(0);
  t.board->Advance(300);
  t.board->ReleaseReads();
  t.Frames(10);
}

// The dispensers on the coins' meter: the meter test's pulses (in nobody's books) go to it while a
// bill's pulses and the tickets' wait; the game restarts twice while all of them are still
// pending, so the test's pulses never go out and the books' pulses each go out once.
void MeterTestWhileThePaymentsPulse(CoinRoadTest& t) {
  Adj_SetInt("coin", "coin1Value", 40 * kUnit);
  ASSERT_EQ(0, Rdm_DispenseTickets(0, 30));
  t.BookedCoin(1);
  for (int i = 0; i < 8; i++) {
    if (i % 2 == 0) MeterBacklogAdd(METER_OWNER_NONE, 0, 1);
    if (i == 4) t.BookedCoin(0);
    t.Frame();
  }
  ASSERT_EQ(30, t.board->MeterTotal(0));  // the bill's first 30: the test's wait behind them
  ASSERT_NO_FATAL_FAILURE(t.Restart());
  MeterBacklogAdd(METER_OWNER_NONE, 0, 2);
  t.Frames(3);
  ASSERT_NO_FATAL_FAILURE(t.Restart());
  ASSERT_TRUE(t.PayOut());
}

// The dispensers on the coins' meter: the board unplugged while a bill's and the tickets' pulses
// are pending; the game restarts while it is away and hears it only when it comes back.
void RestartWhileTheBoardIsAwayWithPulsesOut(CoinRoadTest& t) {
  Adj_SetInt("coin", "coin1Value", 60 * kUnit);
  ASSERT_EQ(0, Rdm_DispenseTickets(0, 20));
  t.BookedCoin(1);
  ASSERT_TRUE(t.PayOut());
  ASSERT_GT(VIO_GetCoinMeterPending(VIO_CH_COIN_METER1), 20);
  ASSERT_NO_FATAL_FAILURE(t.Unplug());
  t.Frames(10);
  ASSERT_NO_FATAL_FAILURE(t.Restart(false));
  t.Frames(10);
  ASSERT_NO_FATAL_FAILURE(t.Replug());
  t.Frames(20);
}

// A payout of 40 tickets; the bus loses every packet the board sends from the next frame on, for
// 200 ms, while 10 more tickets are awarded: the shared pool gives them to the idle dispenser,
// which takes the command and pays them all while its reports are lost, ending on the count it
// had before. Awarded a frame before the packets get through again (lostAfter 1), the dispenser
// is still paying then: its answer was lost, and its first count read fits no command.
void AwardWhilePacketsAreLost(CoinRoadTest& t, int lostBefore = 2, int lostAfter = 11) {
  t.BookedCoin(0);
  ASSERT_EQ(0, Rdm_DispenseTickets(0, 40));
  t.Frame();
  t.board->LosePackets(1);
  t.Frames(lostBefore);
  ASSERT_EQ(0, Rdm_DispenseTickets(0, 10));
  t.Frames(lostAfter);
  t.board->LosePackets(0);
  t.PayOut();
  ASSERT_EQ(50, t.Paid());
}

TEST_P(CoinRoadTest, EveryPressTheBoardTookIsBookedOnceAndMetered) {
  ASSERT_NO_FATAL_FAILURE(StartGame(0, GetParam().ticketMeter));
  ASSERT_NO_FATAL_FAILURE(GetParam().run(*this));
  ASSERT_NO_FATAL_FAILURE(ExpectBooks());
  ASSERT_NO_FATAL_FAILURE(Restart());  // and the books as saved
  ASSERT_NO_FATAL_FAILURE(ExpectBooks());
}

const Order kOrders[] = {
    {"LinkLostAfterABookedCoin", 50, false, LinkLostAfterABookedCoin},
    {"LinkLostWithTheCabinetDevices", 50, true, LinkLostForTheReconnectionInterval},
    {"RestartBeforeThePulseWentOut", 50, false, RestartBeforeThePulseWentOut},
    {"RestartWhileABillsPulsesGoOut", 50, false, RestartWhileABillsPulsesGoOut},
    {"SwitchHeldAcrossARestart", 50, false, SwitchHeldAcrossARestart},
    {"SlowHostThreeCoinsReports50ms", 50, false,
     [](CoinRoadTest& t) { CoinsReadInOneBurst(t, 3); }},
    {"SlowHostFiveCoinsReports10ms", 10, false, [](CoinRoadTest& t) { CoinsReadInOneBurst(t, 5); }},
    {"SlowHostSoonAfterAStart", 50, false, SlowHostSoonAfterAStart},
    {"SlowHostSoonAfterAStartReports10ms", 10, false, SlowHostSoonAfterAStart},
    {"CoinsBeforeTheHostReconnects", 50, false,
     [](CoinRoadTest& t) { CoinsBeforeTheHostReconnects(t, true, 50); }},
    {"CoinsBeforeTheHostReconnectsReports10ms", 10, false,
     [](CoinRoadTest& t) { CoinsBeforeTheHostReconnects(t, true, 100); }},
    {"NoCoinBeforeTheUnplugReports10ms", 10, false,
     [](CoinRoadTest& t) { CoinsBeforeTheHostReconnects(t, false, 100); }},
    {"SharedMeterAcrossARestart", 50, false, SharedMeterAcrossARestart, 0},
    {"SlotsAndServiceInOneLoss", 50, false, SlotsAndServiceInOneLoss},
    {"SlotsAndServiceInOneLossReports10ms", 10, false, SlotsAndServiceInOneLoss},
    {"MeterTestWhileThePaymentsPulse", 50, false, MeterTestWhileThePaymentsPulse, 0},
    {"RestartWhileTheBoardIsAwayWithPulsesOut", 50, false, RestartWhileTheBoardIsAwayWithPulsesOut,
     0},
    {"AwardWhilePacketsAreLost", 50, false, [](CoinRoadTest& t) { AwardWhilePacketsAreLost(t); }},
    {"AwardWhilePacketsAreLostReports10ms", 10, false,
     [](CoinRoadTest& t) { AwardWhilePacketsAreLost(t); }},
    {"AwardPaidInPartWhilePacketsAreLost", 50, false,
     [](CoinRoadTest& t) { AwardWhilePacketsAreLost(t, 12, 1); }},
    {"AwardPaidInPartWhilePacketsAreLostReports10ms", 10, false,
     [](CoinRoadTest& t) { AwardWhilePacketsAreLost(t, 12, 1); }},
};

// The bus loses the board's packets while coins come: reports every 50 and 10 ms, 1 to 5 coins,
// the loss from the frame after the one that booked a coin's press, or from 30 ms after it.
std::vector<Order> LossOrders() {
  std::vector<Order> orders;
  for (int streamMs : {50, 10}) {
    for (int coins : {1, 2, 3, 5}) {
      for (uint32_t afterMs : {16u, 30u}) {
        const std::string name = "Lost" + std::to_string(coins) + "CoinsReports" +
                                 std::to_string(streamMs) +
                                 (afterMs == 30 ? "ms30msAfterACoin" : "msFrameAfterACoin");
        orders.push_back({name, streamMs, false, [coins, afterMs](CoinRoadTest& t) {
                            CoinsWhilePacketsAreLost(t, coins, afterMs);
                          }});
      }
    }
    // The same while the host reads late: the loss right after a coin read in the burst, or 30 ms
    // after it.
    for (int coins : {2, 3}) {
      for (uint32_t afterMs : {0u, 30u}) {
        const std::string name = "Lost" + std::to_string(coins) + "CoinsWhileReadLateReports" +
                                 std::to_string(streamMs) + "ms" + std::to_string(afterMs) +
                                 "msAfterACoin";
        orders.push_back({name, streamMs, false, [coins, afterMs](CoinRoadTest& t) {
                            LossWhileTheHostReadsLate(t, coins, afterMs);
                          }});
      }
    }
  }
  return orders;
}

INSTANTIATE_TEST_SUITE_P(Orders, CoinRoadTest, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<Order>& info) {
                           return info.param.name;
                         });
INSTANTIATE_TEST_SUITE_P(Losses, CoinRoadTest, ::testing::ValuesIn(LossOrders()),
                         [](const ::testing::TestParamInfo<Order>& info) {
                           return info.param.name;
                         });

}  // namespace
