// Ticket dispensing end to end on the simulated board: awards split and chunked into board
// commands, reports counted by what the board has left, errors moved to the other dispenser,
// and what is owed paid after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/frameclock.h"
#include "core/proc.h"
#include "io/vio.h"
#include "stores/adjust.h"
#include "operator/tickets.h"
#include "tests/operator/money_road.h"

namespace {

class TicketsTest : public moneyroad::MoneyRoadTest {
 protected:
  std::vector<uint8_t> LastStatus() {
    auto s = board->WrittenOfType(1);
    return s.empty() ? std::vector<uint8_t>() : s.back();
  }
  // The books: every ticket awarded is paid by a dispenser or still owed.
  void ExpectBooks() {
    EXPECT_EQ(Rdm_GetTicketsAwarded(0),
              Paid() * Adj_GetInt("tickets", "ticketMultiplier") + Rdm_GetTicketsOwed(0));
    // The board takes at most 15 meter pulses per command: the meter catches up over frames.
    for (int i = 0; i < 2000 && board->MeterTotal(1) < Paid(); i++) Frame();
    EXPECT_EQ(Paid(), board->MeterTotal(1));
  }
};

TEST_F(TicketsTest, SharedPoolSplitsALargeAwardAndBothDispensersPayIt) {
  Adj_SetInt("tickets", "singleDispenserLimit", 100);
  StartGame();
  board->ClearWritten();
  ASSERT_EQ(0, Rdm_DispenseTickets(0, 250));
  EXPECT_EQ(250, Rdm_GetTicketsOwed(0));
  Frame();
  const auto p = LastStatus();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(0x7D, p[10]);
  EXPECT_EQ(0x7D, p[11]);
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(125, board->TicketsPaid(0));
  EXPECT_EQ(125, board->TicketsPaid(1));
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  ExpectBooks();
  // Awards within the limit alternate.
  Rdm_DispenseTickets(0, 50);
  Rdm_DispenseTickets(0, 50);
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(175, board->TicketsPaid(0));
  EXPECT_EQ(175, board->TicketsPaid(1));
  ExpectBooks();
}

TEST_F(TicketsTest, OneDispenserTakesAtMost1023UnitsPerCommand) {
  StartGame(1);
  Rdm_DispenseTickets(0, 1500);
  Frame();
  EXPECT_EQ(1023, gRdmDispensers[0].inFlight);
  EXPECT_EQ(477, gRdmDispensers[0].queued);
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(1500, board->TicketsPaid(0));
  EXPECT_EQ(0, board->TicketsPaid(1));
  ExpectBooks();
}

TEST_F(TicketsTest, MultiplierLeavesTheRemainderOwed) {
  Adj_SetInt("tickets", "ticketMultiplier", 10);
  StartGame();
  Rdm_DispenseTickets(0, 95);
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(9, Paid());
  EXPECT_EQ(5, Rdm_GetTicketsOwed(0));
  EXPECT_EQ(95, Rdm_GetTicketsAwarded(0));
  ExpectBooks();
}

class ThreePerReportTest : public TicketsTest {
 protected:
  void SetUp() override {
    ticketsPerReport = 3;
    TicketsTest::SetUp();
  }
};

TEST_F(ThreePerReportTest, ExactlyTheAwardLeavesTheBoard) {
  StartGame();
  for (int award : {10, 7, 1, 100, 31}) {
    Rdm_DispenseTickets(0, award);
    ASSERT_TRUE(PayOut());
    ExpectBooks();
  }
  EXPECT_EQ(149, Paid());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
}

// A stop (the retry mode's change) reaches a dispenser that has paid tickets since its last
// report: its command runs out instead, so those tickets are booked and not paid again.
TEST_F(ThreePerReportTest, APayingDispenserIsNotStoppedMidCommand) {
  StartGame(1);
  Rdm_DispenseTickets(0, 30);
  Frame();
  Frame();
  ASSERT_GT(board->TicketsPaid(0) - board->TicketsReported(0), 0);
  ASSERT_GT(board->TicketsToPay(0), 0);
  Rdm_StopDispensers();
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(30, Paid());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  ExpectBooks();
  // Cleared owed stops it at once: nothing more is paid.
  Rdm_DispenseTickets(0, 30);
  Frame();
  Frame();
  Rdm_ClearTicketsOwed(0);
  InputLoop();  // the stop goes out before the board's time moves on
  const int paid = Paid();
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(paid, Paid());
  EXPECT_EQ(0, board->TicketsToPay(0));
}

// A test press while a dispenser pays an award: the test ticket waits behind the command in
// flight, so the award and the test ticket leave it and nothing is owed afterwards.
TEST_F(ThreePerReportTest, ATestPressWhilePayingAddsOneTicketBehindTheAward) {
  StartGame(1);
  Rdm_DispenseTickets(0, 10);
  Frame();
  Frame();
  ASSERT_GT(gRdmDispensers[0].inFlight, 0);
  ASSERT_LT(board->TicketsPaid(0), 10);
  ASSERT_EQ(0, Rdm_TestDispense(0));
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(11, board->TicketsPaid(0));
  EXPECT_EQ(0, board->TicketsPaid(1));
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  EXPECT_EQ(10, Rdm_GetTicketsAwarded(0));
  EXPECT_EQ(-1, Rdm_TestDispense(RDM_DISPENSERS));
}

// The board's reports carry no command number, and the host may read some only after its next
// command went out (the link was down, a frame was slow). The board holds the host's reads back
// where a case says so, so each case decides which reports are read after the command. Every
// ticket the board paid is metered once and taken off what is owed; only a count that fits no
// command is logged as out of sync, and then the board is sent the game's count again.
TEST_F(TicketsTest, EveryReportCountsForTheCommandItWasAbout) {
  const int kChannel = VIO_CH_DISPENSER_A;
  struct Case {
    const char* name;
    int award;
    bool cleared;    // the operator clears what is owed: a stop
    bool cutShort;   // the stop reaches the board while it still pays
    bool outOfSync;  // a count the game never gave
    std::function<void()> play;
  };
  // The board pays while the host reads none of its counts.
  auto payUnread = [&](uint32_t ms) {
    Frame();
    Frame();
    board->HoldReads(0);
    board->Advance(ms);
  };
  // The board pays, its counts read as they come, until it has n tickets left.
  auto payDownTo = [&](int n) {
    while (board->TicketsToPay(0) > n) {
      board->Advance(2);
      InputLoop();
    }
    ASSERT_EQ(n, board->TicketsToPay(0));
  };
  // The operator clears what is owed: the stop goes out before the board's time moves on.
  auto clear = [&] {
    Rdm_ClearTicketsOwed(0);
    InputLoop();
    ASSERT_EQ(0, VIO_TicketCommandWaiting(kChannel));
  };
  const Case kCases[] = {
      {"a stop waits for the link; the board pays out its command meanwhile", 40, true, false,
       false,
       [&] {
         Frame();
         ASSERT_NO_FATAL_FAILURE(Unplug());
         board->Advance(21);
         Rdm_ClearTicketsOwed(0);
         // The link's first status comes in; the counts of the 30 tickets paid while the host
         // waited to connect again are read after the stop.
         board->HoldReads(2);
         ASSERT_NO_FATAL_FAILURE(Replug());
         Frame();
         ASSERT_EQ(0, VIO_TicketCommandWaiting(kChannel));
         ASSERT_EQ(40, board->TicketsReported(0));
       }},
      {"a clear while the dispenser pays; the stop cuts its command short", 40, true, true, false,
       [&] {
         payUnread(10);
         clear();
       }},
      {"a clear after the board paid its command out, its last counts unread", 10, true, false,
       false,
       [&] {
         payUnread(10);
         ASSERT_EQ(0, board->TicketsToPay(0));
         clear();
       }},
      // The link's first count covers the tickets paid while it was down: it says nothing of how
      // many tickets one report covers, and a later stop with a few tickets left cuts them short.
      {"a stop with a few tickets left after the link was down", 40, true, true, false,
       [&] {
         Frame();
         ASSERT_NO_FATAL_FAILURE(Unplug());
         board->Advance(21);
         board->Jam(0);
         ASSERT_NO_FATAL_FAILURE(Replug());
         board->Unjam(0);
         payDownTo(5);
         clear();
       }},
      // A jammed dispenser pays nothing: the 0 after the stop cannot be its last ticket.
      {"a clear while the dispenser is jammed with a ticket left", 10, true, true, false,
       [&] {
         Frame();
         payDownTo(1);
         board->Jam(0);
         InputLoop();
         clear();
       }},
      {"the board pays a count the game never gave", 10, false, false, true,
       [&] {
         Frame();
         Frame();
         ASSERT_EQ(0, VIO_SetTicketMeter(kChannel, 30));
         ASSERT_EQ(0, VIO_UpdateOutput());
         board->WaitConsumed();
         InputLoop();
         EXPECT_EQ(gRdmDispensers[0].inFlight, board->TicketsToPay(0));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartGame(1);
    testenv::TruncateGameLog();
    const int paidBefore = Paid();
    const int meterBefore = board->MeterTotal(1);
    const int owedBefore = Rdm_GetTicketsOwed(0);
    Rdm_DispenseTickets(0, c.award);
    c.play();
    board->ReleaseReads();
    ASSERT_TRUE(PayOut());
    // Every count read is booked and the ticket meter has taken every pulse (15 every sixth
    // update): the books have settled.
    for (int i = 0; i < 60; i++) Frame();
    const int paid = Paid() - paidBefore;
    EXPECT_EQ(0, board->TicketsToPay(0));
    if (c.cutShort) {
      EXPECT_LT(paid, c.award);
    } else {
      EXPECT_EQ(c.award, paid);
    }
    EXPECT_EQ(c.cleared ? 0 : owedBefore + c.award - paid, Rdm_GetTicketsOwed(0));
    EXPECT_EQ(paid, board->MeterTotal(1) - meterBefore);
    EXPECT_EQ(c.outOfSync, testenv::ReadGameLog().find("out-of-sync") != std::string::npos);
    board->Unjam(0);
    StopGame();
  }
}

// Both dispensers of the shared pool hold commands when the operator clears, resends or changes
// the retry mode, a dispenser jams or the host reads the board's counts late. The board reports
// every ticket and the host reads each count before the board's time moves on unless a case holds
// the reads, so each dispenser's meter (dispenser 0 on coin meter 1, dispenser 1 on coin meter 0)
// counts exactly the tickets it paid; what is owed falls only by tickets paid or by a clear.
TEST_F(TicketsTest, SharedPoolBooksWhatEachDispenserPaidWhateverTheOperatorDoes) {
  struct Case {
    const char* name;
    int award;
    bool cleared;  // what is owed is 0 after the case
    std::function<void()> play;
  };
  // A dispenser pays, its counts read as they come, until it has n tickets left.
  auto payDownTo = [&](int d, int n) {
    while (board->TicketsToPay(d) > n) {
      board->Advance(2);
      InputLoop();
    }
    ASSERT_EQ(n, board->TicketsToPay(d));
  };
  // A dispenser runs empty: the jam's report is read and dealt with over a few frames.
  auto empty = [&](int d) {
    board->Jam(d);
    for (int i = 0; i < 3; i++) Frame();
    ASSERT_TRUE(Rdm_DispenserInError(d));
  };
  // The operator's clear goes out before the board's time moves on.
  auto clear = [&] {
    Rdm_ClearTicketsOwed(0);
    InputLoop();
  };
  const Case kCases[] = {
      {"both pay a split award; the operator clears what is owed", 200, true,
       [&] {
         Frame();
         Frame();
         clear();
       }},
      {"both pay a split award; the gameplay audits are reset", 200, true,
       [&] {
         Frame();
         Frame();
         Rdm_ResetAudits();
         InputLoop();
       }},
      {"dispenser 0 jammed holding its retry units, dispenser 1 paying; clear", 200, true,
       [&] {
         Frame();
         ASSERT_NO_FATAL_FAILURE(empty(0));
         ASSERT_GT(gRdmDispensers[1].inFlight, 0);
         clear();
       }},
      {"both empty with tickets owed; the operator pays by hand and clears", 200, true,
       [&] {
         Frame();
         ASSERT_NO_FATAL_FAILURE(empty(0));
         ASSERT_NO_FATAL_FAILURE(empty(1));
         clear();
       }},
      {"after a clear of both, dispenser 1 alone is cleared with 6 left", 200, true,
       [&] {
         Frame();
         Frame();
         clear();
         for (int i = 0; i < 5; i++) Frame();
         gRdmAwardToggle = 1;
         Rdm_DispenseTickets(0, 10);
         InputLoop();
         ASSERT_NO_FATAL_FAILURE(payDownTo(1, 6));
         clear();
       }},
      {"both empty; the owed count resent with the marks cleared, then retry mode 1", 200, false,
       [&] {
         Frame();
         ASSERT_NO_FATAL_FAILURE(empty(0));
         ASSERT_NO_FATAL_FAILURE(empty(1));
         const int owed = Rdm_GetTicketsOwed(0);
         Rdm_ResendOwed(0, 1);
         for (int i = 0; i < 3; i++) Frame();
         Adj_SetInt("tickets", "dispenserRetryMode", 1);
         for (int i = 0; i < 3; i++) Frame();
         EXPECT_EQ(owed, Rdm_GetTicketsOwed(0));
       }},
      // A slow host: the jam's report is dealt with after the jam has passed and the dispenser
      // has paid on below the retry's count; the retry takes it back up to 3.
      {"a jam that clears before its retry arrives", 10, false,
       [&] {
         InputLoop();
         ASSERT_NO_FATAL_FAILURE(payDownTo(0, 7));
         board->Jam(0);
         board->HoldReads(0);
         board->Unjam(0);
         board->Advance(11);
         ASSERT_EQ(2, board->TicketsToPay(0));
         InputLoop();
         ASSERT_EQ(3, board->TicketsToPay(0));
         board->ReleaseReads();
       }},
      // The retry asks the jammed dispenser for the count it already had: taking it shows in no
      // count. The jam clears and the dispenser pays out; the link's first count after a drop
      // goes on from there, not from the retry's count.
      {"a retry of the count left, the jam clears, the link drops and comes back", 0, false,
       [&] {
         // 10 tickets on dispenser 0, 100 on dispenser 1, which still pays at the end.
         Adj_SetInt("tickets", "singleDispenserLimit", 100);
         Rdm_DispenseTickets(0, 10);
         Rdm_DispenseTickets(0, 100);
         InputLoop();
         ASSERT_NO_FATAL_FAILURE(payDownTo(0, 3));
         ASSERT_NO_FATAL_FAILURE(empty(0));
         ASSERT_EQ(3, board->TicketsToPay(0));
         board->Unjam(0);
         ASSERT_NO_FATAL_FAILURE(payDownTo(0, 0));
         InputLoop();
         ASSERT_GT(board->TicketsToPay(1), 0);
         ASSERT_NO_FATAL_FAILURE(Unplug());
         ASSERT_NO_FATAL_FAILURE(Replug());
       }},
      // The board takes a command and the link drops before its answer arrives; the operator
      // clears while the link is down and the board pays the command out meanwhile. The link's
      // first count, the same as the last one read, tells what it paid.
      {"a command paid out while the link is down, cleared meanwhile", 10, true,
       [&] {
         board->LosePackets(1);
         Frame();
         ASSERT_EQ(10, board->TicketsToPay(0));
         ASSERT_NO_FATAL_FAILURE(Unplug());
         board->LosePackets(0);
         board->Advance(30);
         ASSERT_EQ(0, board->TicketsToPay(0));
         Rdm_ClearTicketsOwed(0);
         ASSERT_NO_FATAL_FAILURE(Replug());
       }},
      // The jam's report is read after the frame's snapshot of the board was taken, before its
      // events are dealt with: the jam is not taken for one that has passed.
      {"a jam read between the frame's snapshot and its events", 200, false,
       [&] {
         Frame();
         VIO_SampleInput();
         board->Jam(0);
         VIO_DispatchEvents();
         VIO_UpdateOutput();
         EXPECT_TRUE(Rdm_DispenserInError(0));
         ASSERT_TRUE(PayOut());
         EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Adj_SetInt("tickets", "singleDispenserLimit", 10);
    Adj_SetInt("tickets", "dispenserRetryMode", 0);
    StartGame(0);
    Rdm_SetDispenserMeter(1, 0);  // each dispenser on a meter of its own
    testenv::TruncateGameLog();
    const int paidBefore[2] = {board->TicketsPaid(0), board->TicketsPaid(1)};
    const int meterBefore[2] = {board->MeterTotal(1), board->MeterTotal(0)};
    const int awardedBefore = Rdm_GetTicketsAwarded(0) - Rdm_GetTicketsOwed(0);
    Rdm_DispenseTickets(0, c.award);
    c.play();
    board->Unjam(0);
    board->Unjam(1);
    ASSERT_TRUE(PayOut());
    for (int i = 0; i < 60; i++) Frame();
    int paid = 0;
    for (int d = 0; d < 2; d++) {
      const int dPaid = board->TicketsPaid(d) - paidBefore[d];
      EXPECT_EQ(dPaid, board->MeterTotal(1 - d) - meterBefore[d]) << "dispenser " << d;
      paid += dPaid;
    }
    const int unpaid = Rdm_GetTicketsAwarded(0) - awardedBefore - paid;
    EXPECT_EQ(c.cleared ? 0 : std::max(0, unpaid), Rdm_GetTicketsOwed(0));
    EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("out-of-sync"));
    StopGame();
  }
}

TEST_F(TicketsTest, AJammedDispenserHandsItsShareOverWithoutPayingTwice) {
  Adj_SetInt("tickets", "singleDispenserLimit", 10);
  StartGame();
  Rdm_DispenseTickets(0, 200);
  for (int i = 0; i < 3; i++) Frame();
  board->Jam(0);
  for (int i = 0; i < 30; i++) Frame();
  EXPECT_TRUE(Rdm_DispenserInError(0));
  ASSERT_TRUE(PayOut());
  ExpectBooks();
  EXPECT_GT(board->TicketsPaid(1), 100);
  // Cleared and resent by the operator: the rest is paid, nothing twice.
  board->Unjam(0);
  Frame();
  Rdm_ResendOwed(0, 1);
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(200, Paid());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  ExpectBooks();
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("out-of-sync"));
}

// The game books its award at its end and hands it to the dispensers a few seconds later. A
// resend in between (a reconnection, a jam on the other dispenser) already pays what is owed:
// the hand-over then adds only what the dispensers do not have yet.
TEST_F(TicketsTest, AnAwardAlreadyResentIsNotQueuedAgain) {
  struct Case {
    bool resent;     // the owed count went out before the hand-over
    int framesPaid;  // frames the board pays between the two
  };
  for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 3}, Case{true, 400}}) {
    SCOPED_TRACE(testing::Message() << "resent " << c.resent << ", frames " << c.framesPaid);
    StartGame();
    const int paidBefore = Paid();
    ASSERT_EQ(0, Rdm_BookTickets(0, 10));
    if (c.resent) {
      ASSERT_EQ(0, Rdm_ResendOwed(0, 0));
    }
    for (int i = 0; i < c.framesPaid; i++) Frame();
    ASSERT_EQ(0, Rdm_QueueTickets(0, 10));
    ASSERT_TRUE(PayOut());
    EXPECT_EQ(10, Paid() - paidBefore);
    EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
    ExpectBooks();
    StopGame();
  }
}

TEST_F(TicketsTest, WhatIsOwedBeforeARestartIsPaidOnceTheBoardIsBack) {
  StartGame();
  Rdm_DispenseTickets(0, 40);
  for (int i = 0; i < 2; i++) Frame();
  ASSERT_EQ(0, Aud_Flush(nullptr));
  StopGame();
  board->Advance(30);  // the board goes on paying meanwhile
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  StartGame();
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(40, Paid());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  EXPECT_EQ(40, Rdm_GetTicketsAwarded(0));
}

// The power fails after an award is booked but before its command went out: the board never
// had it, so after the restart it is owed and paid, not booked as paid.
TEST_F(TicketsTest, ACommandNotYetSentAtARestartIsPaidAfterIt) {
  StartGame();
  Rdm_DispenseTickets(0, 40);
  ASSERT_EQ(0, Aud_Flush(nullptr));
  StopGame();
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  StartGame();
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(40, Paid());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  ExpectBooks();
}

// Both dispensers pay faster than the board takes meter pulses (15 every sixth update); the
// power fails with pulses not yet sent: after the restart the ticket meter still counts every
// ticket paid.
TEST_F(TicketsTest, TicketMeterPulsesNotYetSentAtARestartAreSentAfterIt) {
  Adj_SetInt("tickets", "singleDispenserLimit", 10);
  StartGame();
  Rdm_DispenseTickets(0, 200);
  ASSERT_TRUE(PayOut());
  ASSERT_EQ(200, Paid());
  ASSERT_LT(board->MeterTotal(1), Paid());
  ASSERT_EQ(0, Aud_Flush(nullptr));
  StopGame();
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  StartGame();
  ExpectBooks();
}

// A ticket meter on a digital output pulses from a process, one pulse at a time; the pulses it
// had yet to give at a restart are given after it, and no more.
TEST_F(TicketsTest, DigitalOutputMeterPulsesNotGivenAtARestartAreGivenAfterIt) {
  const int kOutput = 2;
  ASSERT_EQ(0, ProcInit());
  ASSERT_EQ(0, RdmProc_Init());
  int pulses = 0;
  bool on = false;
  auto frames = [&](int n) {
    for (int i = 0; i < n; i++) {
      FrameClock.realTotalMs += 16;
      ProcRunAll();
      Frame();
      const bool now = (board->Outputs() >> kOutput) & 1;
      pulses += now && !on;
      on = now;
    }
  };
  StartGame(1, -1, kOutput);
  Rdm_DispenseTickets(0, 12);
  ASSERT_TRUE(PayOut());
  frames(40);
  for (int i = 0; i < 20 && on; i++) frames(1);  // stop between two pulses
  ASSERT_FALSE(on);
  ASSERT_GT(pulses, 0);
  ASSERT_LT(pulses, 12);
  ASSERT_EQ(0, Aud_Flush(nullptr));
  StopGame();
  ProcKillAll();
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  StartGame(1, -1, kOutput);
  frames(12 * 20);
  EXPECT_EQ(12, pulses);
  EXPECT_EQ(0, gRdmDispensers[0].meterPulses);
  ProcShutdown();
}

// The board takes a command and the link drops before its echo arrives; unplugged, the board
// pays the command out and is back with the count it had before: what it paid is booked.
TEST_F(TicketsTest, ACommandPaidOutWhileTheLinkWasDownIsBooked) {
  StartGame(1);
  board->LosePackets(1);
  Rdm_DispenseTickets(0, 30);
  Frame();
  ASSERT_EQ(30, board->TicketsToPay(0));
  ASSERT_NO_FATAL_FAILURE(Unplug());
  board->LosePackets(0);
  board->Advance(30 * 2 + 10);
  ASSERT_EQ(30, Paid());
  ASSERT_NO_FATAL_FAILURE(Replug());
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  EXPECT_EQ(30, Rdm_GetTicketsAwarded(0));
  ExpectBooks();
  // The dispenser is free again: the next award is paid.
  Rdm_DispenseTickets(0, 5);
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(35, Paid());
  ExpectBooks();
}

TEST_F(TicketsTest, MalformedReportsPayNothingAndAreLogged) {
  StartGame(1);
  Rdm_DispenseTickets(0, 20);
  Frame();
  const int inFlight = gRdmDispensers[0].inFlight;
  ASSERT_GT(inFlight, 0);
  const int owed = Rdm_GetTicketsOwed(0);
  const struct {
    int channel, kind, value, rc;
  } kReports[] = {
      {35, VIO_EVENT_TICKET_COUNT, 0, -1},     // not a dispenser
      {32, VIO_EVENT_TICKET_STATUS, 1, -1},    // not a dispenser
      {33, 7, 0, 0},                           // unknown kind
      {33, VIO_EVENT_TICKET_COUNT, -5, 0},     // a negative count
      {33, VIO_EVENT_TICKET_COUNT, 5000, 0},   // more than in flight
      {33, VIO_EVENT_TICKET_STATUS, 0x7E, 0},  // status bits without the error bit
  };
  for (const auto& r : kReports) {
    EXPECT_EQ(r.rc, Rdm_TicketCallback(r.channel, r.kind, r.value, 0))
        << r.channel << " " << r.value;
    EXPECT_EQ(inFlight, gRdmDispensers[0].inFlight);
    EXPECT_EQ(owed, Rdm_GetTicketsOwed(0));
    EXPECT_FALSE(Rdm_DispenserInError(0));
  }
  const std::string log = testenv::ReadGameLog();
  size_t lines = 0;
  for (size_t at = log.find("out-of-sync (dispenser 0)"); at != std::string::npos;
       at = log.find("out-of-sync (dispenser 0)", at + 1)) {
    lines++;
  }
  EXPECT_EQ(2u, lines);
  // The board's own reports go on to pay the award exactly.
  ASSERT_TRUE(PayOut());
  EXPECT_EQ(20, Paid());
  ExpectBooks();
}

}  // namespace
