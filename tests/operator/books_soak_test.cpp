// The books soak: games on the simulated board, in the dispensers' mode the seed picks, with
// coins, service credits, awards and random faults between the steps (jams, an unplugged board,
// collection off, restarts that drop all module memory), the operator's actions on the dispensers
// (clears of what is owed, often while both dispensers hold commands, resends, changes of the retry
// mode) and a slow host (the board holding the host's reads for a few frames while commands go
// out, read stalls longer than the board keeps packets, runs of commands under a held host,
// restarts with the reads held right after a clear or an award). After every restart, at every
// clear and at the end the books reconcile: the money exactly, the ticket meter with what the
// board's counts showed paid (a command that reached a paying dispenser may count at most one
// report's worth more), what is owed with what was awarded, booked paid and cleared, and no count
// is out of sync.
// Seeded, and a seed replays its run: the board sends its answers to the host's commands with the
// test's next call to it, and the host reads what the board sent before each frame and before the
// board holds its reads or is unplugged, so nothing depends on how far the read thread had come. CI
// plays the fixed seeds of kSeeds; ZQ_SOAK_SEED=S plays seed S instead, ZQ_SOAK_SEED=random a fresh
// one (printed); ZQ_SOAK_GAMES sets the games a seed plays (2,000).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "io/vio.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/tickets.h"
#include "tests/operator/money_road.h"

namespace {

// Seeds that once failed (restarts with reports unread, more commands than kept, a restart with a
// command kept that shows in no count), and one of each dispensers' mode.
const uint32_t kSeeds[] = {3397939186u, 3794247829u, 3759400684u, 9109u,      656907761u,
                           2687214054u, 202u,        9107u,       3347362892u};

// The seeds this run plays: kSeeds, or the one ZQ_SOAK_SEED names ("random": a fresh one).
std::vector<uint32_t> SoakSeeds() {
  const char* s = getenv("ZQ_SOAK_SEED");
  if (!s || !*s) return std::vector<uint32_t>(std::begin(kSeeds), std::end(kSeeds));
  if (strcmp(s, "random") == 0) return {std::random_device{}()};
  return {static_cast<uint32_t>(strtoul(s, nullptr, 10))};
}

int SoakGames() {
  const char* s = getenv("ZQ_SOAK_GAMES");
  return s && atoi(s) > 0 ? atoi(s) : 2000;
}

class BooksSoakTest : public moneyroad::MoneyRoadTest,
                      public testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    seed = GetParam();
    rng.seed(seed);
    ticketsPerReport = Pick(1, 3);
    // The board reports every 10 ms for part of the seeds; the dispensers' meter is the coins' for
    // part of them.
    reportMs = Chance(50) ? 10 : 50;
    ticketMeter = Chance(30) ? 0 : 1;
    // Two tickets a frame from each dispenser: faster than the board takes meter pulses (15 every
    // sixth update), so the ticket meter falls behind while paying, and a restart finds pulses
    // not yet sent.
    ticketMs = 8;
    MoneyRoadTest::SetUp();
    multiplier = Pick(1, 2);
    // Mostly the game's shared pool; now and then one dispenser, or one for each player.
    mode = Chance(60) ? 0 : Pick(1, 2);
    // Coins and service credits worth 0.10 and 0.25, counted in 0.05.
    Adj_SetInt("coin", "coinBaseIncUnit", 5);
    Adj_SetInt("coin", "coin0Value", 10);
    Adj_SetInt("coin", "coin1Value", 25);
    Adj_SetInt("coin", "coin2Value", 10);
    Adj_SetInt("coin", "serviceValue", 25);
    Adj_SetInt("tickets", "ticketMultiplier", multiplier);
    Adj_SetInt("tickets", "singleDispenserLimit", 100);
    for (const char* name :
         {"coinBaseIncUnit", "coin0Value", "coin1Value", "coin2Value", "serviceValue"}) {
      Adj_Save("coin", name);
    }
    Adj_Save("tickets", "ticketMultiplier");
    Adj_Save("tickets", "singleDispenserLimit");
    printf("books soak: seed %u (ZQ_SOAK_SEED replays it), %d per report, multiplier %d, mode %d\n",
           seed, ticketsPerReport, multiplier, mode);
    printf("books soak: reports every %d ms, ticket meter on coin meter %d\n", reportMs,
           ticketMeter);
  }
  iotest::VioBoardSim::Config BoardConfig() override {
    iotest::VioBoardSim::Config c = MoneyRoadTest::BoardConfig();
    c.streamMs = reportMs;
    return c;
  }
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(int percent) { return Pick(1, 100) <= percent; }

  bool Connected() { return io_vio_is_connected() && board->Plugged(); }
  // A coin or service press the board takes: the press, its release, and frames to book it.
  void Press(int channel) {
    if (!Connected()) return;
    board->InsertCoin(channel);
    for (int i = 0; i < 5; i++) Frame();
    static const int kValue[5] = {10, 25, 10, 0, 25};
    if (channel == moneyroad::kServiceChannel) {
      if (CashBox_MoneyInEnabled()) takenMoney += kValue[4];
    } else {
      takenMoney += kValue[channel];
      coinMoney += kValue[channel];
    }
  }

  // Frames until the board has taken every command and meter pulse of the step (bounded).
  void Settle() {
    for (int i = 0; i < 20000 && !MetersSent(); i++) Frame();
  }
  // The board has every coin meter pulse of the money taken and every ticket meter pulse booked.
  bool MetersSent() {
    if (ticketMeter == 0) {
      return VIO_GetCoinMeterPending(VIO_CH_COIN_METER1) == 0 && MeterUnsent() == 0 &&
             CoinPulsesUnsent() == 0;
    }
    return board->MeterTotal(0) == coinMoney / 5 &&
           VIO_GetCoinMeterPending(VIO_CH_COIN_METER2) == 0 && MeterUnsent() == 0;
  }
  // Coin meter pulses of the cash box not yet sent to the board, as its books hold them.
  int CoinPulsesUnsent() {
    const auto* box = static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox"));
    return box ? box->meterPulses[0] : 0;
  }
  // Tickets the board's counts showed paid: all the host can know of.
  int Counted() { return board->TicketsCounted(0) + board->TicketsCounted(1); }
  // The most the ticket meter may count beyond them: a report's worth for each command that
  // reached a paying dispenser.
  int Allowance() {
    return (board->CommandsWhilePaying(0) + board->CommandsWhilePaying(1)) * ticketsPerReport;
  }
  // Ticket meter pulses not yet sent to the board, as the books hold them.
  int MeterUnsent() {
    const auto* t = static_cast<rdmTicketAudit_T*>(Aud_GetRecord("tickets"));
    return t ? t->meterPulses[ticketMeter] : 0;
  }
  // Coin meter pulses the cash box booked: one for each 0.05 of the coin slots' money in.
  int CoinPulsesBooked() {
    const auto* box = static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox"));
    int64_t in = 0;
    for (int s = 0; box && s < 4; s++) in += box->sources[s].in;
    return static_cast<int>(in / 5);
  }
  // Units the host booked as paid: the ticket meter's pulses, sent or not. On the coins' meter,
  // those beyond the ones the cash box booked (each sent once: the checks of the money's meter
  // are in these), so that a coin the board took and the frames have booked before the soak
  // counts it is never taken for a ticket.
  int Booked() {
    if (ticketMeter == 0) {
      return board->MeterTotal(0) + CoinPulsesUnsent() + MeterUnsent() - CoinPulsesBooked();
    }
    return board->MeterTotal(1) + MeterUnsent();
  }
  // The step's reports are read and booked, its commands and coin meter pulses sent, while the
  // board's time stands still (coin meter pulses go out at most 15 per sixth update; bounded).
  void SendCommands() {
    for (int i = 0; i < 2000; i++) {
      board->WaitConsumed();
      InputLoop();
      CashBox_CollectMoneyIn();
      if (MetersSent()) return;
    }
  }
  // What is owed follows the units booked since the last award or clear (it never goes below 0),
  // each at the multiplier in effect when it was booked: a new one takes effect only once the
  // dispensers hold no unit, so the units booked since the last look were booked at the one seen
  // then, as long as the board's time has not moved on since it changed (followed every frame).
  void FollowBooked() {
    const int booked = Booked();
    const int unit = unitSeen > 0 ? unitSeen : UnitInEffect();
    owed = std::max<int64_t>(0, owed - static_cast<int64_t>(booked - bookedSeen) * unit);
    bookedSeen = booked;
    unitSeen = UnitInEffect();
  }
  void Award(int tickets) {
    SendCommands();
    FollowBooked();
    Rdm_DispenseTickets(0, tickets);
    owed += tickets;
  }
  // The operator clears what is owed, or resets the gameplay audits (awarded and owed).
  void Clear() {
    SendCommands();
    FollowBooked();
    Chance(25) ? Rdm_ResetAudits() : Rdm_ClearTicketsOwed(0);
    owed = 0;
    clears++;
  }
  // Every count the board sent is read and booked: the ticket meter against what the board's
  // counts showed paid, what is owed, and no count out of sync.
  void ExpectTickets(const char* when) {
    board->ReleaseReads();
    SendCommands();
    FollowBooked();
    ExpectTicketBooks(when, Counted(), Allowance());
    EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("out-of-sync")) << when;
  }
  void ExpectTicketBooks(const char* when, int counted, int allowance) {
    EXPECT_EQ(owed, Rdm_GetTicketsOwed(0)) << when;
    EXPECT_LE(counted, Booked()) << when;
    EXPECT_LE(Booked(), counted + allowance) << when;
  }
  // The operator's actions on the dispensers, while they pay.
  void Operate() {
    if (Chance(10)) {
      ExpectTickets("before a clear");
      Clear();
    }
    if (Chance(4)) Rdm_ResendOwed(0, 1);
    if (Chance(3)) {
      retryMode = 1 - retryMode;
      Adj_SetInt("tickets", "dispenserRetryMode", retryMode);
    }
    if (Chance(3)) ChangeMultiplier();
  }
  // A slow host: the board holds the host's reads for a few frames while it pays and commands
  // go out (an award, a clear).
  void SlowHost() {
    board->HoldReads(Pick(0, 3));
    for (int i = 0, n = Pick(1, 4); i < n; i++) {
      Frame(Pick(8, 40));
      if (Chance(20)) Award(multiplier * Pick(1, 100 / multiplier));
      if (Chance(15)) Clear();
    }
    board->ReleaseReads();
  }
  // A restart at any moment: mid-payout, with a dispenser jammed or asked for its retry units.
  void Restart() {
    SendCommands();
    FollowBooked();
    const int counted = Counted();
    const int allowance = Allowance();
    ASSERT_EQ(0, Aud_Flush(nullptr));
    StopGame();
    board->Advance(static_cast<uint32_t>(Pick(0, 60)));  // the board goes on paying
    Aud_Reset();
    ASSERT_EQ(0, Aud_Init());
    ExpectBooksOnDisk("after a restart");
    ExpectTicketBooks("after a restart", counted, allowance);
    StartGame(mode);
    ExpectTickets("after the restart's resync");
    ExpectBooksOnDisk("after the restart's resync");
  }
  // The money as the files hold it.
  void ExpectBooksOnDisk(const char* when) {
    ASSERT_EQ(0, Aud_Flush(nullptr));
    const auto* box = static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(takenMoney, box->moneyIn) << when;
    EXPECT_EQ(box->moneyIn, box->moneySpent + box->credit) << when;
    for (const CashBoxSource& s : box->sources) EXPECT_EQ(s.in, s.spent + s.left) << when;
    if (ticketMeter == 1) {
      EXPECT_EQ(coinMoney / 5, board->MeterTotal(0)) << when;
    }
  }
  // The host's reads stall for longer than the board keeps packets (256) while the dispensers
  // pay an award: the first count read after it covers the reports the board dropped.
  void LongReadStall() {
    Award(multiplier * Pick(100, 300));
    Frame();
    board->HoldReads(0);
    board->Advance(static_cast<uint32_t>(Pick(2500, 6000)));
    board->ReleaseReads();
    for (int i = 0; i < 3; i++) Frame();
  }
  // A run of commands under a held host: the same award (split over both dispensers in the
  // shared pool) and a clear a frame apart, 5 to 8 times over, then the award once more: more
  // commands than a dispenser keeps, and their answers, the same counts again and again, wait.
  void CommandsUnderAHeldHost() {
    board->HoldReads(0);
    const int units = Pick(101, 160);
    for (int i = 0, n = Pick(5, 8); i < n; i++) {
      Award(multiplier * units);
      Frame(Pick(8, 24));
      Clear();
      Frame(Pick(8, 24));
    }
    Award(multiplier * units);
    Frame();
    board->ReleaseReads();
  }
  // A restart with the host's reads held since just before a clear or an award: the commands go
  // out, the board's answers and counts wait for the next start.
  void RestartWithReadsHeld() {
    board->HoldReads(Pick(0, 2));
    for (int i = 0, n = Pick(0, 2); i < n; i++) Frame(Pick(8, 24));
    if (Chance(50)) {
      Award(multiplier * Pick(1, 200 / multiplier));
    } else {
      Clear();
    }
    InputLoop();  // the commands go out
    for (int i = 0, n = Pick(0, 2); i < n; i++) Frame(Pick(8, 24));
    ASSERT_EQ(0, Aud_Flush(nullptr));
    StopGame();
    board->Advance(static_cast<uint32_t>(Pick(0, 60)));
    board->ReleaseReads();
    Aud_Reset();
    ASSERT_EQ(0, Aud_Init());
    ExpectBooksOnDisk("after a restart with reads held");
    StartGame(mode);
    ExpectTickets("after a restart with reads held");
    ExpectBooksOnDisk("after the resync of a restart with reads held");
  }
  void HeldHosts() {
    if (!Connected()) return;
    if (Chance(2)) LongReadStall();
    if (Chance(2)) CommandsUnderAHeldHost();
    if (Chance(3)) {
      ASSERT_NO_FATAL_FAILURE(RestartWithReadsHeld());
    }
  }
  // One step of faults, each by chance.
  void Faults() {
    for (int d = 0; d < 2; d++) {
      if (!Chance(3)) continue;
      jammed[d] ? board->Unjam(d) : board->Jam(d);
      jammed[d] = !jammed[d];
    }
    if (Chance(2)) {
      ASSERT_NO_FATAL_FAILURE(Unplug());
      for (int i = 0, n = Pick(1, 10); i < n; i++) Frame(Pick(16, 300));
      ASSERT_NO_FATAL_FAILURE(Replug());
    }
    if (Chance(3)) CashBox_MoneyInEnabled() ? CashBox_DisableMoneyIn() : CashBox_EnableMoneyIn();
    if (Chance(5)) {
      ASSERT_NO_FATAL_FAILURE(Restart());
    }
    if (Chance(5)) SlowHost();
    if (Chance(2)) ClearDuringAJam();
  }
  void Game() {
    const int64_t cost = 50;
    while (CashBox_GetCreditUnits() < cost) {
      static const int kChannels[4] = {0, 1, 2, moneyroad::kServiceChannel};
      Press(kChannels[Pick(0, 3)]);
      if (!Connected()) Frame(100);
    }
    ASSERT_EQ(cost, CashBox_SpendCreditUnits(cost, 0));
    for (int i = 0, n = Pick(1, 5); i < n; i++) Frame();  // the game
    Award(multiplier * Pick(0, 300 / multiplier));
    // Paying, maybe unfinished, and the operator's actions meanwhile.
    for (int i = 0, n = Pick(0, 20); i < n; i++) Frame(Pick(8, 40));
    Operate();
    for (int i = 0, n = Pick(0, 20); i < n; i++) Frame(Pick(8, 40));
  }

  // ---- Windows of the coin road: each leaves the books exact, checked by the next restart and
  // at the end.

  // The game's start, then frames until the board's switch report has come (it reports every
  // 50 ms): a switch closed in the first report after a start is taken as held across it, so a
  // coin pressed before that report is not booked (nothing tells it from a held one). Then frames
  // until what the board's counts showed paid while the game was down is booked (bounded): the
  // counts of commands the last run left unanswered come again only with the first status the
  // board sends once they have reached it, read in time.
  void StartGame(int dispenserMode) {
    MoneyRoadTest::StartGame(dispenserMode, ticketMeter);
    FollowBooked();  // what the board paid meanwhile, at the multiplier saved
    for (int i = 0; i < 4; i++) Frame();
    for (int i = 0; i < 1000 && Counted() > Booked(); i++) Frame();
  }
  static constexpr int kCoinValue[3] = {10, 25, 10};  // coin slots 0 to 2
  void TookCoin(int channel) {
    takenMoney += kCoinValue[channel];
    coinMoney += kCoinValue[channel];
  }
  // A coin slot's press and release at the board's current time, read and booked by one pass of
  // the frame's input steps (its meter pulses are then still with the board library). The board's
  // time first moves on by the switch filter's 20 ms, so that the press is never one the filter
  // holds back as coming too soon after the switch's last change (it would wait for the board's
  // next switch packet, which the restart that follows does not let come).
  void CoinAtStandingTime(int channel) {
    board->Advance(20);
    board->Press(channel);
    board->Release(channel);
    InputLoop();
    CashBox_CollectMoneyIn();
    TookCoin(channel);
  }
  // The game stops with a coin's meter pulses not yet sent; the books saved hold them, and the
  // board gets them once after the start.
  void RestartWithCoinPulsesOut() {
    SendCommands();
    FollowBooked();
    CoinAtStandingTime(Pick(0, 2));
    ASSERT_EQ(0, Aud_Flush(nullptr));
    const auto* box = static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox"));
    ASSERT_NE(nullptr, box);
    if (ticketMeter == 1) {
      EXPECT_EQ(coinMoney / 5, board->MeterTotal(0) + box->meterPulses[0]) << "saved pulses";
    }
    StopGame();
    board->Advance(static_cast<uint32_t>(Pick(0, 60)));
    Aud_Reset();
    ASSERT_EQ(0, Aud_Init());
    StartGame(mode);
    ExpectTickets("after a restart with coin meter pulses out");
    ExpectBooksOnDisk("after a restart with coin meter pulses out");
  }
  // The board's lead pulled in the frame after a coin was booked.
  void UnplugRightAfterACoin() {
    const int channel = Pick(0, 2);
    board->InsertCoin(channel);
    Frame();  // books it
    TookCoin(channel);
    ASSERT_NO_FATAL_FAILURE(Unplug());
    for (int i = 0, n = Pick(1, 10); i < n; i++) Frame(Pick(16, 300));
    ASSERT_NO_FATAL_FAILURE(Replug());
  }
  // A coin stuck on its switch, or the service button held, across a restart.
  void RestartWithASwitchHeld() {
    static const int kChannels[4] = {0, 1, 2, moneyroad::kServiceChannel};
    const int channel = kChannels[Pick(0, 3)];
    const bool service = channel == moneyroad::kServiceChannel;
    const bool collecting = CashBox_MoneyInEnabled();
    board->Press(channel);
    for (int i = 0; i < 3; i++) Frame();
    if (!service) {
      TookCoin(channel);
    } else if (collecting) {
      takenMoney += 25;
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    for (int i = 0, n = Pick(0, 5); i < n; i++) Frame();
    board->Release(channel);
    for (int i = 0; i < 3; i++) Frame();
  }
  // Coins at the board, 30 to 100 ms apart, each taken.
  void CoinsAtTheBoard() {
    lateWindows++;
    for (int i = 0, n = Pick(1, 3); i < n; i++) {
      coinsReadLate++;
      const int channel = Pick(0, 2);
      board->InsertCoin(channel);
      TookCoin(channel);
      board->Advance(static_cast<uint32_t>(Pick(30, 100)));
    }
  }
  // A slow host: the board's reports wait while coins come, then the host reads them all at once.
  void CoinsWhileTheHostIsSlow() {
    for (int i = 0; i < 15; i++) Frame();  // the host has read the board's reports for a while
    board->HoldReads(0);
    CoinsAtTheBoard();
    board->ReleaseReads();
    for (int i = 0; i < 5; i++) Frame();
  }
  // Coins the board takes once it is back on the bus, before the host's next reconnection
  // attempt: the host reads them from the reports the board kept. Only while the dispensers are
  // idle, so that the board keeps every report of the wait (up to 2 s).
  void CoinsBeforeTheHostReconnects() {
    if (board->TicketsToPay(0) > 0 || board->TicketsToPay(1) > 0) return;
    for (int i = 0; i < 15; i++) Frame();
    ASSERT_NO_FATAL_FAILURE(Unplug());
    for (int i = 0, n = Pick(1, 5); i < n; i++) Frame(Pick(16, 100));
    board->Plug();
    CoinsAtTheBoard();
    for (int i = 0; i < 400 && !io_vio_is_connected(); i++) Frame();  // up to 2 s of frames
    ASSERT_EQ(1, io_vio_is_connected());
    for (int i = 0; i < 5; i++) Frame();
  }
  void CoinWindows() {
    if (!Connected()) return;
    if (Chance(3)) CoinsWhileTheHostIsSlow();
    if (Chance(2)) {
      ASSERT_NO_FATAL_FAILURE(CoinsBeforeTheHostReconnects());
    }
    if (Chance(3)) {
      ASSERT_NO_FATAL_FAILURE(RestartWithCoinPulsesOut());
    }
    if (Chance(2)) {
      ASSERT_NO_FATAL_FAILURE(UnplugRightAfterACoin());
    }
    if (Chance(2)) {
      ASSERT_NO_FATAL_FAILURE(RestartWithASwitchHeld());
    }
    if (Chance(3)) {
      ASSERT_NO_FATAL_FAILURE(RestartWithMeterPulsesOut());
    }
    if (Chance(3)) CoinsWhilePacketsAreLost();
    if (Chance(2)) {
      ASSERT_NO_FATAL_FAILURE(CoinsBeforeALateReconnection());
    }
  }
  // The game stops while coin and ticket meter pulses both wait to go out (on one meter for part
  // of the seeds): the books save each pulse the board library has still to send once, and the
  // board gets each once after the start.
  void RestartWithMeterPulsesOut() {
    SendCommands();
    FollowBooked();
    Award(multiplier * Pick(10, 100 / multiplier));
    Frame();  // the commands go out
    // The coin's pulses are handed first, then the payments are booked and the first of the
    // pulses (15 a meter) go out.
    CoinAtStandingTime(Pick(0, 2));
    board->Advance(static_cast<uint32_t>(Pick(100, 400)));  // the board pays, the host reads
    const int sent = board->MeterTotal(0);
    for (int i = 0; i < 7 && board->MeterTotal(0) == sent; i++) {
      InputLoop();
      CashBox_CollectMoneyIn();
    }
    FollowBooked();
    ASSERT_EQ(0, Aud_Flush(nullptr));
    const auto* box = static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox"));
    const auto* t = static_cast<rdmTicketAudit_T*>(Aud_GetRecord("tickets"));
    ASSERT_TRUE(box && t);
    for (int m = 0; m < 2; m++) {
      EXPECT_EQ(VIO_GetCoinMeterPending(VIO_CH_COIN_METER1 + m),
                box->meterPulses[m] + t->meterPulses[m])
          << "pulses of coin meter " << m << " saved as unsent";
    }
    const int counted = Counted();
    const int allowance = Allowance();
    StopGame();
    board->Advance(static_cast<uint32_t>(Pick(0, 60)));
    Aud_Reset();
    ASSERT_EQ(0, Aud_Init());
    ExpectTicketBooks("after a restart with meter pulses out", counted, allowance);
    StartGame(mode);
    ExpectTickets("after a restart with meter pulses out");
    ExpectBooksOnDisk("after a restart with meter pulses out");
  }
  // The bus loses every packet the board sends for 50 ms to 1 s: from right after a coin's press
  // was booked (its release lost too), or while the dispensers pay; coins come meanwhile.
  void CoinsWhilePacketsAreLost() {
    const uint32_t lossMs = static_cast<uint32_t>(Pick(50, 1000));
    uint32_t lost = 0;
    lossWindows++;
    if (Chance(50)) {
      const int channel = Pick(0, 2);
      board->Press(channel);
      Frame();  // books it
      TookCoin(channel);
      board->LosePackets(1);
      Frame(34);
      board->Release(channel);
      lost = 34;
    } else {
      if (Chance(50)) Award(multiplier * Pick(1, 100 / multiplier));
      Frame();
      board->LosePackets(1);
    }
    // A switch's 4-bit counter tells at most 15 steps the host did not see: no more than 7 coins
    // a slot in one loss (with the release of a booked press lost too).
    int coins[3] = {0, 0, 0};
    while (lost < lossMs) {
      const int channel = Chance(30) ? Pick(0, 2) : -1;
      if (channel >= 0 && coins[channel] < 7) {
        coins[channel]++;
        board->InsertCoin(channel);  // 50 ms
        TookCoin(channel);
        coinsInLosses++;
        lost += 50;
      }
      const uint32_t ms = static_cast<uint32_t>(Pick(16, 60));
      Frame(ms);
      lost += ms;
    }
    board->LosePackets(0);
    for (int i = 0; i < 5; i++) Frame();
  }
  // The board back on the bus for 1.3 to 7 s before the host's reconnection, coins taken at once,
  // maybe while the dispensers pay: its queue keeps only its newest packets (1.3 s of reports
  // every 10 ms, 6.4 s of reports every 50 ms, less while the dispensers report), and the coins'
  // own packets may be gone from it.
  void CoinsBeforeALateReconnection() {
    for (int i = 0; i < 15; i++) Frame();
    ASSERT_NO_FATAL_FAILURE(Unplug());
    for (int i = 0, n = Pick(1, 5); i < n; i++) Frame(Pick(16, 100));
    board->Plug();
    CoinsAtTheBoard();
    board->Advance(static_cast<uint32_t>(Pick(1300, 7000)));  // the host's frames stand still
    for (int i = 0; i < 400 && !io_vio_is_connected(); i++) Frame();  // up to 2 s of frames
    ASSERT_EQ(1, io_vio_is_connected());
    for (int i = 0; i < 5; i++) Frame();
  }

  // ---- The operator on a jammed dispenser, multiplier changes, and nothing owed left waiting.

  // Every frame is followed: units booked and what is owed, and whether anything owed waits.
  void Frame(uint32_t ms = 16) {
    MoneyRoadTest::Frame(ms);
    FollowBooked();
    CheckNothingWaits();
  }
  bool PayOut(int maxFrames) {
    for (int i = 0; i < maxFrames && Busy(); i++) Frame();
    return !Busy();
  }
  // The tickets one unit given to the dispensers is worth, as the books hold it.
  int UnitInEffect() {
    const auto* t = static_cast<rdmTicketAudit_T*>(Aud_GetRecord("tickets"));
    return t && t->unitTickets > 0 ? t->unitTickets : multiplier;
  }
  // The operator changes the ticket multiplier while the dispensers pay: units the board has yet
  // to pay keep the multiplier they were given at.
  void ChangeMultiplier() {
    SendCommands();
    FollowBooked();
    const int unit = UnitInEffect();
    multiplier = 3 - multiplier;
    Adj_SetInt("tickets", "ticketMultiplier", multiplier);
    multiplierChanges++;
    if (board->TicketsToPay(0) + board->TicketsToPay(1) > 0) {
      EXPECT_EQ(unit, UnitInEffect()) << "a multiplier changed while the board has units to pay";
    }
  }
  // A dispenser jams, at times with a few tickets left to pay; mostly the operator then resets the
  // gameplay audits or clears what is owed, and awards follow. The board's time goes on for 10 s.
  void ClearDuringAJam() {
    if (!Connected()) return;
    const bool fewLeft = Chance(50);
    if (fewLeft) {
      Award(multiplier * Pick(4, 20));
      Frame();
    }
    int d = mode == 0 ? Pick(0, 1) : 0;
    if (fewLeft && mode == 0 && board->TicketsToPay(1 - d) > board->TicketsToPay(d)) d = 1 - d;
    for (int i = 0; fewLeft && !jammed[d] && i < 1000 && board->TicketsToPay(d) > 3; i++) Frame(8);
    if (!jammed[d]) board->Jam(d);
    jammed[d] = true;
    for (int i = 0, n = Pick(1, 10); i < n; i++) Frame(Pick(8, 40));
    if (!fewLeft || Chance(50)) {
      ExpectTickets("before a clear during a jam");
      Clear();
      for (int i = 0, n = Pick(1, 3); i < n; i++) {
        Award(multiplier * Pick(1, 50 / multiplier));
        Frame(Pick(8, 40));
      }
      jamClears++;
    }
    for (int i = 0; i < 250; i++) Frame(40);
  }
  // Something owed waits on a jammed dispenser while no dispenser that serves the player pays:
  // none that can pay has anything to pay, and the operator's notice does not show.
  bool OwedWaitsOnAJam() {
    if (!Connected() || Rdm_GetTicketsOwed(0) < UnitInEffect() || Rdm_TicketErrorPending(0)) {
      return false;
    }
    bool jam = false;
    for (int d = 0; d < (mode == 0 ? 2 : 1); d++) {
      if (jammed[d]) {
        jam = true;
      } else if (board->TicketsToPay(d) > 0) {
        return false;
      }
    }
    return jam;
  }
  void CheckNothingWaits() {
    const uint32_t now = board->Now();
    if (!OwedWaitsOnAJam()) {
      waiting = false;
      return;
    }
    if (!waiting) waitingSince = now;
    waiting = true;
    const int waited = static_cast<int>(now - waitingSince);
    longestWait = std::max(longestWait, waited);
    if (waited > kMaxWaitMs && !waitReported) {
      waitReported = true;
      ADD_FAILURE() << Rdm_GetTicketsOwed(0) << " tickets owed wait on a jammed dispenser for "
                    << waited << " ms while no other pays, and no notice shows";
    }
  }
  // Faults stop: a multiplier changed is set back to 1, so that what it left owed is paid.
  void EndMultiplierChanges() {
    if (multiplierChanges == 0 || multiplier == 1) return;
    SendCommands();
    FollowBooked();
    multiplier = 1;
    Adj_SetInt("tickets", "ticketMultiplier", multiplier);
  }

  static constexpr int kMaxWaitMs = 5000;
  int unitSeen = 0;  // the multiplier in effect when the units booked were last followed
  int multiplierChanges = 0;
  int jamClears = 0;  // resets and clears during a jam
  bool waiting = false;
  uint32_t waitingSince = 0;
  int longestWait = 0;  // ms something owed waited on a jammed dispenser
  bool waitReported = false;

  std::mt19937 rng;
  uint32_t seed = 0;  // of this run
  int multiplier = 1;
  int mode = 0;            // the dispensers' mode
  int64_t takenMoney = 0;  // stored units of every press the board took (and the cash box counts)
  int64_t coinMoney = 0;   // of the coin slots alone
  bool jammed[2] = {};
  int64_t owed = 0;    // tickets owed: awarded, less booked paid, 0 at a clear
  int bookedSeen = 0;  // units booked when owed last followed them
  int retryMode = 0;
  int clears = 0;
  int lateWindows = 0;  // slow hosts and reconnections with coins at the board meanwhile
  int coinsReadLate = 0;
  int reportMs = 50;      // the board's report period
  int ticketMeter = 1;    // the dispensers' coin meter: 0 is the coins'
  int lossWindows = 0;    // times the bus lost the board's packets
  int coinsInLosses = 0;  // coins taken while it did
};

TEST_P(BooksSoakTest, BooksReconcileAfterThousandsOfGamesWithFaults) {
  StartGame(mode);
  const int kGames = SoakGames();
  for (int game = 0; game < kGames; game++) {
    ASSERT_NO_FATAL_FAILURE(Game());
    ASSERT_NO_FATAL_FAILURE(Faults());
    ASSERT_NO_FATAL_FAILURE(CoinWindows());
    ASSERT_NO_FATAL_FAILURE(HeldHosts());
    if (HasFailure()) break;
  }
  // Faults stop; the operator clears the errors and resends what is owed.
  board->ReleaseReads();
  board->Unjam(0);
  board->Unjam(1);
  jammed[0] = jammed[1] = false;
  if (!board->Plugged()) {
    ASSERT_NO_FATAL_FAILURE(Replug());
  }
  CashBox_EnableMoneyIn();
  for (int i = 0; i < 5; i++) Frame();
  if (retryMode) Adj_SetInt("tickets", "dispenserRetryMode", 0);  // resends, marks cleared
  EndMultiplierChanges();
  Rdm_ResendOwed(0, 1);
  ASSERT_TRUE(PayOut(200000));
  Settle();
  ExpectTickets("at the end");
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  const int counted = Counted();
  const int allowance = Allowance();
  ASSERT_EQ(0, Aud_Flush(nullptr));
  StopGame();
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  ExpectBooksOnDisk("at the end");
  ExpectTicketBooks("at the end", counted, allowance);
  printf(
      "books soak: %d clears; %d commands reached a paying dispenser (allowance %d); meter %d, "
      "counted %d, board paid %d\n",
      clears, allowance / ticketsPerReport, allowance, Booked(), counted, Paid());
  printf("books soak: money taken %lld (coins %lld); coins read late %d, in %d windows\n",
         static_cast<long long>(takenMoney), static_cast<long long>(coinMoney), coinsReadLate,
         lateWindows);
  printf("books soak: %d coins taken while the bus lost the board's packets, in %d windows\n",
         coinsInLosses, lossWindows);
  printf(
      "books soak: %d multiplier changes, %d clears during a jam; longest wait of owed tickets on "
      "a jam %d ms\n",
      multiplierChanges, jamClears, longestWait);
  if (!HasFailure()) printf("books reconcile after %d games (seed %u)\n", kGames, seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BooksSoakTest, testing::ValuesIn(SoakSeeds()),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
