// Ticket dispensing end to end on the simulated board: awards split and chunked into board
// commands, reports counted by what the board has left, errors moved to the other dispenser,
// and what is owed paid after a restart.
#include <gtest/gtest.h>

#include "io/vio.h"
#include "operator/adjust.h"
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
  EXPECT_EQ(0u, iotest::LogMatching("out-of-sync").size());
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

}  // namespace
