// The ticket books on orders of events beyond those the matching and fault tests play: restarts in
// a row with reports unread, a game down or a read stall longer than the board keeps its packets
// (its counts that showed a command paid out are gone), an unplug while reports are unread, a
// multiplier change that a restart and a clear meet before it takes effect, both players of mode 2
// with one dispenser jammed, the dispenser test while the other pays, a retry mode change while a
// count waits for room, awards of more units than one command carries, a read stall through a
// clear, and the ticket mode set to 0 with tickets owed. Each order checks the tickets the board
// paid, those its counts showed paid, the ticket meter, what is owed and awarded, and the log: the
// meter counts what the counts showed paid and at most one report's worth more for each command
// that reached a paying dispenser; what is owed falls by the units paid at their multiplier and by
// the clears; no count is out of sync; without a clear the player gets exactly the tickets awarded.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "io/vio.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "tests/operator/money_road.h"

namespace {

class TicketBreaksTest;

struct BreakCase {
  const char* name;
  int mode;        // the dispensers' mode
  int multiplier;  // at the start
  int ticketMs;    // the board's pace
  void (*play)(TicketBreaksTest& t);
};

class TicketBreaksTest : public moneyroad::MoneyRoadTest,
                         public testing::WithParamInterface<BreakCase> {
 public:
  using iotest::VioSimTest::board;
  using moneyroad::MoneyRoadTest::AwardThenJam;
  using moneyroad::MoneyRoadTest::Frame;
  using moneyroad::MoneyRoadTest::Paid;
  using moneyroad::MoneyRoadTest::PayDownTo;
  using moneyroad::MoneyRoadTest::PayOut;
  using moneyroad::MoneyRoadTest::Replug;
  using moneyroad::MoneyRoadTest::StartGame;
  using moneyroad::MoneyRoadTest::StopGame;
  using moneyroad::MoneyRoadTest::Unplug;
  // Tickets the order expects the board to pay from the start on (-1: not checked, a clear
  // decides), and what the order itself found wrong.
  int expectPaid = -1;
  std::string found;
  int cleared = 0;  // tickets the clears took off what was owed

  void SetUp() override {
    ticketMs = GetParam().ticketMs;
    MoneyRoadTest::SetUp();
    Adj_SetInt("tickets", "singleDispenserLimit", 100);
    Adj_SetInt("tickets", "ticketMultiplier", GetParam().multiplier);
    Adj_SetInt("tickets", "dispenserRetryMode", 0);
  }
  void Start() { StartGame(GetParam().mode); }
  int Owed() { return Rdm_GetTicketsOwed(0) + Rdm_GetTicketsOwed(1); }
  int Awarded() { return Rdm_GetTicketsAwarded(0) + Rdm_GetTicketsAwarded(1); }
  // The operator clears what the player is owed (what was owed is noted).
  void ClearOwed(int player = 0) {
    cleared += Rdm_GetTicketsOwed(player);
    Rdm_ClearTicketsOwed(player);
  }
  void ResetAudits() {
    cleared += Owed();
    Rdm_ResetAudits();
  }
  void Wait(int ms) {
    for (int t = 0; t < ms; t += 100) Frame(100);
  }
  void Restart(uint32_t ms) { RestartWithReportsUnread(ms, GetParam().mode); }
  // Mode 1, reads held: an award of 20 and a clear a frame apart, four times over (eight commands
  // awaited), then an award of 20 (its count waits for room).
  void AwardsAndClearsReadsHeld() {
    Frame();
    board->HoldReads(0);
    for (int i = 0; i < 4; i++) {
      Rdm_DispenseTickets(0, 20);
      Frame();
      ClearOwed();
      Frame();
    }
    Rdm_DispenseTickets(0, 20);
    Frame();
  }
  void Expect(bool ok, const std::string& what) {
    if (!ok) found += what + "; ";
  }
};

// ---- The orders ------------------------------------------------------------------------------

// An award of 200 split over both dispensers; reads held 20 ms, a restart; right after the start
// the reads are held again for 20 ms, and the game restarts once more.
void TwoRestartsInARow(TicketBreaksTest& t, bool clear) {
  Rdm_DispenseTickets(0, 200);
  t.Frame();
  for (int i = 0; i < 2; i++) {
    t.board->HoldReads(0);
    t.board->Advance(20);
    if (clear) {
      t.ClearOwed();
      InputLoop();
    }
    ASSERT_NO_FATAL_FAILURE(t.Restart(10));
  }
  if (!clear) t.expectPaid = 200;
}

// Dispenser 1 jams on its half of an award of 200; the operator clears what is owed with the reads
// held; the game restarts 30 ms later, the jam is cleared and an award of 50 follows.
void RestartDuringAHeldClearTheOtherJammed(TicketBreaksTest& t) {
  ASSERT_NO_FATAL_FAILURE(t.AwardThenJam(200, 1, 60));
  t.Wait(200);
  t.board->HoldReads(0);
  t.board->Advance(4);
  t.ClearOwed();
  InputLoop();
  ASSERT_NO_FATAL_FAILURE(t.Restart(30));
  t.board->Unjam(1);
  t.Frame();
  Rdm_ResendOwed(0, 1);
  t.Wait(300);
  Rdm_DispenseTickets(0, 50);
}

// Multiplier 1, an award of 100; the multiplier is set to 2 while it pays; the game restarts before
// it took effect; the operator clears what is owed; once all is paid an award of 20 is 10 units.
void MultiplierRestartClear(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 100);
  t.Frame();
  Adj_SetInt("tickets", "ticketMultiplier", 2);
  t.Frame();
  ASSERT_NO_FATAL_FAILURE(t.Restart(10));
  t.ClearOwed();
  ASSERT_TRUE(t.PayOut());
  for (int i = 0; i < 10; i++) t.Frame();
  const int before = t.Paid();
  Rdm_DispenseTickets(0, 20);
  ASSERT_TRUE(t.PayOut());
  t.Expect(t.Paid() - before == 10,
           "an award of 20 at multiplier 2 paid " + std::to_string(t.Paid() - before) + " units");
  Adj_SetInt("tickets", "ticketMultiplier", 1);
}

// The same without a clear: the award of 100 given at 1 is paid whole, the restart between.
void MultiplierRestart(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 100);
  t.Frame();
  Adj_SetInt("tickets", "ticketMultiplier", 2);
  t.Frame();
  ASSERT_NO_FATAL_FAILURE(t.Restart(10));
  ASSERT_TRUE(t.PayOut());
  t.Expect(t.Paid() == 100, "the award of 100 paid " + std::to_string(t.Paid()) + " units");
  t.Expect(Rdm_GetTicketsOwed(0) == 0, "owed " + std::to_string(Rdm_GetTicketsOwed(0)));
  Adj_SetInt("tickets", "ticketMultiplier", 1);
}

// Mode 2: 30 to each player; dispenser 0 jams with 10 left; the operator resets the gameplay
// audits; 8 to each player. Player 1 is paid everything meanwhile, player 0's notice shows; then
// the jam goes, the operator resends and player 0 is paid his 8.
void BothPlayersOneJammed(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 30);
  Rdm_DispenseTickets(1, 30);
  InputLoop();
  t.PayDownTo(0, 10);
  t.board->Jam(0);
  t.Wait(300);
  t.ResetAudits();
  InputLoop();
  Rdm_DispenseTickets(0, 8);
  Rdm_DispenseTickets(1, 8);
  t.Wait(3000);
  t.Expect(t.board->TicketsPaid(1) == 38,
           "player 1's dispenser paid " + std::to_string(t.board->TicketsPaid(1)) + " of 38");
  t.Expect(Rdm_TicketErrorPending(0), "no notice for player 0");
  t.Expect(!Rdm_TicketErrorPending(1), "a notice for player 1");
  t.Expect(Rdm_GetTicketsOwed(0) == 8, "player 0 owed " + std::to_string(Rdm_GetTicketsOwed(0)));
  t.board->Unjam(0);
  t.Frame();
  Rdm_ResendOwed(0, 1);
  ASSERT_TRUE(t.PayOut());
  t.Expect(t.board->TicketsPaid(0) == 28,
           "player 0's dispenser paid " + std::to_string(t.board->TicketsPaid(0)) + " of 28");
}

// The dispenser test on the idle dispenser while the other pays an award of 50 (and on the
// paying one): the test ticket is paid besides the 50.
void TestWhileTheOtherPays(TicketBreaksTest& t, int tested) {
  gRdmAwardToggle = 1;
  Rdm_DispenseTickets(0, 50);
  for (int i = 0; i < 3; i++) t.Frame();
  Rdm_TestDispense(tested);
  ASSERT_TRUE(t.PayOut());
  t.Expect(t.board->TicketsPaid(1) - (tested == 1) == 50,
           "dispenser 1 paid " + std::to_string(t.board->TicketsPaid(1)));
  t.Expect(t.board->TicketsPaid(0) == (tested == 0),
           "dispenser 0 paid " + std::to_string(t.board->TicketsPaid(0)));
}

// Mode 1, reads held: award and clear four times (eight commands awaited), then the retry mode
// is changed (to 1: the dispensers stop; to 0: what is owed resent with the errors cleared), an
// award of 20, the reads released.
void RetryModeWhileACountWaits(TicketBreaksTest& t, int retryMode) {
  t.AwardsAndClearsReadsHeld();
  Adj_SetInt("tickets", "dispenserRetryMode", retryMode);
  t.Frame();
  Rdm_DispenseTickets(0, 20);
  t.Frame();
  t.board->ReleaseReads();
  if (retryMode == 1) {
    Adj_SetInt("tickets", "dispenserRetryMode", 0);
    Rdm_ResendOwed(0, 0);
  }
}

// The same without the clear: an award of 200, reads held, unplugged, plugged back.
void UnplugWithReportsUnread(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 200);
  t.Frame();
  t.board->HoldReads(0);
  t.board->Advance(20);
  Rdm_DispenseTickets(0, 30);
  InputLoop();
  t.board->Advance(4);
  t.board->Unplug();
  for (int i = 0; i < 5000 && io_vio_is_connected(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.board->ReleaseReads();
  t.Frame(200);
  ASSERT_NO_FATAL_FAILURE(t.Replug());
  t.expectPaid = 230;
}

// An award of more units than one command carries; the game restarts with reports unread near
// the end of the first command (and, for the shared pool, of both).
void LargeAwardAroundARestart(TicketBreaksTest& t, int tickets) {
  Rdm_DispenseTickets(0, tickets);
  InputLoop();
  const int d = t.board->TicketsToPay(0) > 0 ? 0 : 1;
  t.PayDownTo(d, 3);
  t.board->HoldReads(0);
  t.board->Advance(20);
  ASSERT_NO_FATAL_FAILURE(t.Restart(10));
  t.board->HoldReads(0);
  t.board->Advance(20);
  ASSERT_NO_FATAL_FAILURE(t.Restart(0));
  t.expectPaid = tickets;
}

// Mode 1: an award of 1000; the reads stall 1.2 s (longer than the board keeps packets) and the
// operator clears what is owed in it; an award of 20 after.
void StallThroughAClear(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 1000);
  t.Frame();
  t.board->HoldReads(0);
  t.board->Advance(1200);
  t.ClearOwed();
  InputLoop();
  t.board->Advance(20);
  t.board->ReleaseReads();
  t.Frame();
  Rdm_DispenseTickets(0, 20);
}

// The ticket mode set to 0 while an award of 1500 is paid (more than one command carries), then
// set back to 1 and what is owed resent.
void TicketModeZeroWhileOwed(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 1500);
  t.Frame();
  Adj_SetInt("tickets", "ticketMode", 0);
  ASSERT_TRUE(t.PayOut());
  for (int i = 0; i < 10; i++) t.Frame();
  Adj_SetInt("tickets", "ticketMode", 1);
  Rdm_ResendOwed(0, 0);
  t.expectPaid = 1500;
}

// An award while the board is unplugged (the commands cannot go out), then the board is plugged
// back.
void AwardWhileUnplugged(TicketBreaksTest& t) {
  ASSERT_NO_FATAL_FAILURE(t.Unplug());
  Rdm_DispenseTickets(0, 50);
  t.Frame(100);
  Rdm_DispenseTickets(0, 150);
  t.Frame(100);
  ASSERT_NO_FATAL_FAILURE(t.Replug());
  t.expectPaid = 200;
}

// Mode 0: dispenser 0 jams with 20 of 40 left; the game restarts (the jam lasts, the board sends
// no new status); two awards of 8: dispenser 1 pays what is owed within seconds, no notice.
void JammedThroughARestart(TicketBreaksTest& t) {
  ASSERT_NO_FATAL_FAILURE(t.AwardThenJam(40, 0, 20));
  t.Wait(200);
  ASSERT_NO_FATAL_FAILURE(t.Restart(100));
  Rdm_DispenseTickets(0, 8);
  t.Frame();
  Rdm_DispenseTickets(0, 8);
  t.Wait(3000);
  t.Expect(Rdm_GetTicketsOwed(0) == 0, std::to_string(Rdm_GetTicketsOwed(0)) +
                                           " owed after 3 s, notice " +
                                           (Rdm_TicketErrorPending(0) ? "shows" : "does not show"));
  t.board->Unjam(0);
  t.Frame();
  Rdm_ResendOwed(0, 1);
  t.expectPaid = 56;
}

// Mode 2: the multiplier set to 2 while dispenser 0 is jammed on player 0's award; player 1 is
// awarded 20 meanwhile (given at 1, the old one); the jam goes, the operator resends; then each
// player gets an award of 20 at 2.
void MultiplierWhileOneJammedBothPlayers(TicketBreaksTest& t) {
  ASSERT_NO_FATAL_FAILURE(t.AwardThenJam(30, 0, 10));
  t.Wait(200);
  Adj_SetInt("tickets", "ticketMultiplier", 2);
  Rdm_DispenseTickets(1, 20);
  t.Wait(1000);
  t.board->Unjam(0);
  t.Frame();
  Rdm_ResendOwed(0, 1);
  ASSERT_TRUE(t.PayOut());
  for (int i = 0; i < 10; i++) t.Frame();
  const int before = t.Paid();
  Rdm_DispenseTickets(0, 20);
  Rdm_DispenseTickets(1, 20);
  ASSERT_TRUE(t.PayOut());
  t.Expect(t.Paid() - before == 20,
           "the awards of 20 at 2 paid " + std::to_string(t.Paid() - before) + " units");
  t.Expect(before == 50, "the awards at 1 paid " + std::to_string(before) + " units");
  Adj_SetInt("tickets", "ticketMultiplier", 1);
}

// Mode 1, reads held: award and clear four times, then an award (a count waits for room); the
// game restarts with all of it unread.
void ACountWaitingForRoomThroughARestart(TicketBreaksTest& t) {
  t.AwardsAndClearsReadsHeld();
  ASSERT_NO_FATAL_FAILURE(t.Restart(10));
}

// An award of 200 split; the reads are held; the game restarts and its start reads only a few of
// the reports kept before it stops again; then a start that reads them all.
void RestartReadingAFewThenRestart(TicketBreaksTest& t, bool clear) {
  Rdm_DispenseTickets(0, 200);
  t.Frame();
  t.board->HoldReads(0);
  t.board->Advance(20);
  if (clear) {
    t.ClearOwed();
    InputLoop();
  }
  t.board->Advance(10);
  ASSERT_EQ(0, Aud_Flush(nullptr));
  t.StopGame();
  t.board->Advance(10);
  t.board->HoldReads(3);
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  ASSERT_EQ(0, io_init(IO_DEV_VIO, 1280.0f, 720.0f, nullptr));
  ASSERT_EQ(0, RdmTicketInit(t.GetParam().mode, 1, 1, 0, 0));
  for (int i = 0; i < 20; i++) t.Frame();
  ASSERT_NO_FATAL_FAILURE(t.Restart(10));
  if (!clear) t.expectPaid = 200;
}

// A read stall longer than the board keeps packets (1.2 s) while both dispensers pay an award of
// 2000, then a restart with it all unread (with a clear in the stall, or without).
void LongStallThenRestart(TicketBreaksTest& t, bool clear) {
  Rdm_DispenseTickets(0, 2000);
  t.Frame();
  t.board->HoldReads(0);
  t.board->Advance(1200);
  if (clear) {
    t.ClearOwed();
    InputLoop();
    t.board->Advance(10);
  }
  ASSERT_NO_FATAL_FAILURE(t.Restart(10));
  Rdm_DispenseTickets(0, 30);
  if (!clear) t.expectPaid = 2030;
}

// Mode 0: dispenser 0 jams with 20 of 40 left; its report read, the retry of 3 goes out and the
// rest goes over to dispenser 1; the reads are held, the jam goes, the board pays the retry, and
// the game restarts with it unread.
void RetryAfterAJamThenRestart(TicketBreaksTest& t) {
  ASSERT_NO_FATAL_FAILURE(t.AwardThenJam(40, 0, 20));
  InputLoop();
  t.board->HoldReads(0);
  t.board->Unjam(0);
  t.board->Advance(50);
  ASSERT_NO_FATAL_FAILURE(t.Restart(10));
  t.expectPaid = 40;
}

// An award of 200 split; the board is unplugged while it pays and the game restarts without it
// (the board pays on); an award of 30 before the board is heard; the board is plugged back.
void RestartWithTheBoardUnplugged(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 200);
  t.Frame();
  t.board->Advance(20);
  ASSERT_NO_FATAL_FAILURE(t.Unplug());
  t.board->Advance(50);
  ASSERT_EQ(0, Aud_Flush(nullptr));
  t.StopGame();
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  ASSERT_NO_FATAL_FAILURE(t.StartGame(t.GetParam().mode, 1, 0, false));
  t.Frame(100);
  Rdm_DispenseTickets(0, 30);
  t.Frame(100);
  ASSERT_NO_FATAL_FAILURE(t.Replug());
  for (int i = 0; i < 20 && !Rdm_ResyncDispensers(); i++) t.Frame();
  t.expectPaid = 230;
}

// An award; the game stops before it has dealt with the board's answer, and is down longer than
// the board keeps packets (15 s: its status every 50 ms): the board pays the award meanwhile, and
// the reports the start reads all show the count it had before. An award of 30 after.
void RestartDownLongerThanTheBoardKeeps(TicketBreaksTest& t, int tickets) {
  Rdm_DispenseTickets(0, tickets);
  t.Frame();
  t.board->HoldReads(0);
  ASSERT_NO_FATAL_FAILURE(t.Restart(15000));
  Rdm_DispenseTickets(0, 30);
  t.expectPaid = tickets + 30;
}

// The same; then the operator clears what is owed and an award of 30 follows: the dispenser the
// books still take for paying must pay it.
void RestartDownLongerThanTheBoardKeepsThenAClear(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 100);
  t.Frame();
  t.board->HoldReads(0);
  ASSERT_NO_FATAL_FAILURE(t.Restart(15000));
  t.Wait(500);
  t.ClearOwed();
  t.Wait(500);
  const int before = t.Paid();
  Rdm_DispenseTickets(0, 30);
  t.Wait(2000);
  t.Expect(t.Paid() - before == 30,
           "the award of 30 after the clear paid " + std::to_string(t.Paid() - before));
}

// The host's reads stall from the moment an award's command goes out, for 8 s at the cabinet's
// pace (a ticket every 100 ms): the board pays the award within the stall and keeps only its
// latest packets, which all show the count of before the command (and a stall the board's
// packets cover). An award of 10 after.
void StallFromTheCommandOn(TicketBreaksTest& t, int tickets, uint32_t ms = 8000) {
  t.Frame();
  t.board->HoldReads(0);
  Rdm_DispenseTickets(0, tickets);
  InputLoop();
  t.board->Advance(ms);
  t.board->ReleaseReads();
  t.Frame();
  Rdm_DispenseTickets(0, 10);
  t.expectPaid = tickets + 10;
}

// Mode 0 at the cabinet's pace: the board's packets are lost on the bus for a second, twice over
// with one read between, while the dispensers pay an award of 200 (two counts in a row cover the
// same ten tickets or so); once that is paid, an award of 40 to dispenser 0 jams with 10 left and
// the jam clears before the retry of 3 reaches the board.
void TwoEqualLossesThenARetryAfterTheJamCleared(TicketBreaksTest& t) {
  Rdm_DispenseTickets(0, 200);
  t.Frame();
  t.board->Advance(300);
  InputLoop();
  for (int i = 0; i < 2; i++) {
    t.board->LosePackets(1);
    t.board->Advance(1000);
    t.board->LosePackets(0);
    t.board->Advance(60);
    InputLoop();
  }
  ASSERT_TRUE(t.PayOut());
  gRdmAwardToggle = 0;
  ASSERT_NO_FATAL_FAILURE(t.AwardThenJam(40, 0, 10));
  t.board->HoldReads(0);
  t.board->Unjam(0);
  t.board->Advance(100);
  ASSERT_EQ(9, t.board->TicketsToPay(0));
  InputLoop();  // the jam's report is read: the retry goes out
  ASSERT_EQ(3, t.board->TicketsToPay(0));
  t.board->ReleaseReads();
  // The retry sets the board's count over the one ticket paid since the jam cleared, and what is
  // owed went out to both dispensers before that ticket was read: the player gets one more.
  t.expectPaid = -1;
}

const BreakCase kBreakCases[] = {
    {"TwoRestartsInARowReportsUnread", 0, 1, 2,
     [](TicketBreaksTest& t) { TwoRestartsInARow(t, false); }},
    {"TwoRestartsInARowEachAfterAClearUnread", 0, 1, 2,
     [](TicketBreaksTest& t) { TwoRestartsInARow(t, true); }},
    {"TwoRestartsInARowOneDispenser", 1, 1, 2,
     [](TicketBreaksTest& t) { TwoRestartsInARow(t, false); }},
    {"RestartDuringAHeldClearTheOtherJammed", 0, 1, 2, RestartDuringAHeldClearTheOtherJammed},
    {"MultiplierSetRestartBeforeItTakesEffectThenClear", 0, 1, 2, MultiplierRestartClear},
    {"MultiplierSetRestartBeforeItTakesEffect", 0, 1, 2, MultiplierRestart},
    {"BothPlayersOneDispenserJammedAuditsReset", 2, 1, 2, BothPlayersOneJammed},
    {"DispenserTestOnTheIdleOneWhileTheOtherPays", 0, 1, 2,
     [](TicketBreaksTest& t) { TestWhileTheOtherPays(t, 0); }},
    {"DispenserTestOnThePayingOne", 0, 1, 2,
     [](TicketBreaksTest& t) { TestWhileTheOtherPays(t, 1); }},
    {"RetryModeToStopWhileACountWaitsForRoom", 1, 1, 2,
     [](TicketBreaksTest& t) { RetryModeWhileACountWaits(t, 1); }},
    {"RetryModeToRetryWhileACountWaitsForRoom", 1, 1, 2,
     [](TicketBreaksTest& t) { RetryModeWhileACountWaits(t, 0); }},
    {"UnplugWithReportsUnread", 0, 1, 2, UnplugWithReportsUnread},
    {"AwardOf1500AroundTwoRestartsOneDispenser", 1, 1, 2,
     [](TicketBreaksTest& t) { LargeAwardAroundARestart(t, 1500); }},
    {"AwardOf3000AroundTwoRestartsSharedPool", 0, 1, 1,
     [](TicketBreaksTest& t) { LargeAwardAroundARestart(t, 3000); }},
    {"ReadStallThroughAClearOneDispenser", 1, 1, 2, StallThroughAClear},
    {"TicketModeZeroWhileOwed", 0, 1, 2, TicketModeZeroWhileOwed},
    {"AwardWhileUnplugged", 0, 1, 2, AwardWhileUnplugged},
    {"JammedThroughARestart", 0, 1, 2, JammedThroughARestart},
    {"MultiplierSetWhileOneJammedBothPlayers", 2, 1, 2, MultiplierWhileOneJammedBothPlayers},
    {"ACountWaitingForRoomThroughARestart", 1, 1, 2, ACountWaitingForRoomThroughARestart},
    {"RestartReadingAFewThenRestart", 0, 1, 2,
     [](TicketBreaksTest& t) { RestartReadingAFewThenRestart(t, false); }},
    {"RestartReadingAFewThenRestartAfterAClear", 0, 1, 2,
     [](TicketBreaksTest& t) { RestartReadingAFewThenRestart(t, true); }},
    {"LongStallThenRestart", 0, 1, 2, [](TicketBreaksTest& t) { LongStallThenRestart(t, false); }},
    {"LongStallAndAClearThenRestart", 0, 1, 2,
     [](TicketBreaksTest& t) { LongStallThenRestart(t, true); }},
    {"RetryAfterAJamThenARestartWithItUnread", 0, 1, 2, RetryAfterAJamThenRestart},
    {"RestartWithTheBoardUnplugged", 0, 1, 2, RestartWithTheBoardUnplugged},
    {"RestartDownLongerThanTheBoardKeeps", 0, 1, 2,
     [](TicketBreaksTest& t) { RestartDownLongerThanTheBoardKeeps(t, 100); }},
    {"RestartDownLongerThanTheBoardKeepsSplitAward", 0, 1, 2,
     [](TicketBreaksTest& t) { RestartDownLongerThanTheBoardKeeps(t, 200); }},
    {"RestartDownLongerThanTheBoardKeepsOneDispenser", 1, 1, 2,
     [](TicketBreaksTest& t) { RestartDownLongerThanTheBoardKeeps(t, 100); }},
    {"RestartDownLongerThanTheBoardKeepsThenAClear", 0, 1, 2,
     RestartDownLongerThanTheBoardKeepsThenAClear},
    {"ReadStallFromTheCommandOnLongerThanTheBoardKeeps", 0, 1, 100,
     [](TicketBreaksTest& t) { StallFromTheCommandOn(t, 20); }},
    {"ReadStallFromTheCommandOnLongerThanTheBoardKeepsOneDispenser", 1, 1, 100,
     [](TicketBreaksTest& t) { StallFromTheCommandOn(t, 20); }},
    {"ReadStallFromTheCommandOnLongerThanTheBoardKeepsFastBoard", 0, 1, 2,
     [](TicketBreaksTest& t) { StallFromTheCommandOn(t, 20); }},
    {"TwoEqualLossesThenARetryAfterTheJamCleared", 0, 1, 100,
     TwoEqualLossesThenARetryAfterTheJamCleared},
    {"ReadStallFromTheCommandOnShorterThanTheBoardKeeps", 0, 1, 2,
     [](TicketBreaksTest& t) { StallFromTheCommandOn(t, 20, 300); }},
};

TEST_P(TicketBreaksTest, TheBooksHold) {
  const BreakCase& c = GetParam();
  Start();
  testenv::TruncateGameLog();
  ASSERT_NO_FATAL_FAILURE(c.play(*this));
  ASSERT_TRUE(PayOut()) << "still paying: board " << board->TicketsToPay(0) << "/"
                        << board->TicketsToPay(1) << ", in flight " << gRdmDispensers[0].inFlight
                        << "/" << gRdmDispensers[1].inFlight << ", queued "
                        << gRdmDispensers[0].queued << "/" << gRdmDispensers[1].queued
                        << ", errors " << gRdmDispensers[0].error << "/" << gRdmDispensers[1].error
                        << ", owed " << Owed() << ", paid " << Paid() << " ("
                        << board->TicketsPaid(0) << "+" << board->TicketsPaid(1) << "), metered "
                        << Metered() << ", synced " << Rdm_ResyncDispensers() << "\nlog:\n"
                        << testenv::ReadGameLog();
  for (int i = 0; i < 60; i++) Frame();  // the meter takes 15 pulses every sixth update
  const int paid = Paid(), counted = CountedTickets(), metered = Metered(), room = MeterRoom();
  const int owed = Owed(), awarded = Awarded();
  const bool outOfSync = testenv::ReadGameLog().find("out-of-sync") != std::string::npos;
  printf(
      "[figures] %s: paid %d (%d+%d), counted %d, metered %d, room %d, owed %d, awarded %d, "
      "cleared %d%s%s%s\n",
      c.name, paid, board->TicketsPaid(0), board->TicketsPaid(1), counted, metered, room, owed,
      awarded, cleared, outOfSync ? ", out-of-sync logged" : "", found.empty() ? "" : ": ",
      found.c_str());
  EXPECT_TRUE(found.empty()) << found;
  EXPECT_LE(counted, metered) << "metered below what the counts showed paid";
  EXPECT_LE(metered, counted + room) << "metered past the allowance";
  if (expectPaid >= 0) {
    EXPECT_EQ(expectPaid, paid) << "the board paid";
    EXPECT_EQ(expectPaid, metered) << "metered";
  }
  EXPECT_EQ(0, owed) << "owed at the end";
  EXPECT_FALSE(outOfSync) << "out-of-sync logged";
}

INSTANTIATE_TEST_SUITE_P(Orders, TicketBreaksTest, testing::ValuesIn(kBreakCases),
                         [](const testing::TestParamInfo<BreakCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
