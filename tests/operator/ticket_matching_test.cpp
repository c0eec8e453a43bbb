// The matching of the board's counts against the commands the dispensers were given, on orders
// where it has to hold across more than the reports read in time: a restart that leaves the
// board's reports unread, a read stall longer than the board keeps its packets, and more
// commands than the dispensers keep. Each order checks the tickets the board paid, those its
// counts showed paid, the ticket meter, what is owed and the log: the meter counts what the counts
// showed paid, and at most one report's worth more for each command that reached a paying
// dispenser.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "io/vio.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/tickets.h"
#include "tests/operator/money_road.h"

namespace {

class TicketMatchingTest;

struct MatchingCase {
  const char* name;
  int mode;      // the dispensers' mode
  int ticketMs;  // the board's pace
  bool cleared;  // what is owed was cleared (else every ticket awarded is metered)
  int after;     // an award once the order is over (paid out with the rest)
  void (*play)(TicketMatchingTest& t);
};

class TicketMatchingTest : public moneyroad::MoneyRoadTest,
                           public testing::WithParamInterface<MatchingCase> {
 public:
  void SetUp() override {
    ticketMs = GetParam().ticketMs;
    MoneyRoadTest::SetUp();
    Adj_SetInt("tickets", "singleDispenserLimit", 100);
  }
  // An award split over both dispensers; the operator clears what is owed while the host's
  // reads are held: the stops go out, the board's answers stay unread. The game restarts 30 ms
  // later.
  void ClearUnreadThenRestart(uint32_t heldMs) {
    Rdm_DispenseTickets(0, 200);
    Frame();
    board->HoldReads(0);
    board->Advance(heldMs);
    Rdm_ClearTicketsOwed(0);
    InputLoop();
    ASSERT_NO_FATAL_FAILURE(RestartWithReportsUnread(30, GetParam().mode));
  }
  // Both dispensers pay an award while the host's reads stall for 8 s; later an award of 40 to
  // dispenser 0 jams with 20 left, and the jam clears before the retry of 3 reaches the board
  // (it takes it with 19 left).
  void StallThenARetryAfterTheJamCleared() {
    Rdm_DispenseTickets(0, 200);
    Frame();
    board->HoldReads(0);
    board->Advance(8000);
    board->ReleaseReads();
    ASSERT_TRUE(PayOut());
    gRdmAwardToggle = 0;
    ASSERT_NO_FATAL_FAILURE(AwardThenJam(40, 0, 20));
    board->HoldReads(0);
    board->Unjam(0);
    board->Advance(100);
    ASSERT_EQ(19, board->TicketsToPay(0));
    InputLoop();  // the jam's report is read: the retry goes out
    ASSERT_EQ(3, board->TicketsToPay(0));
    board->ReleaseReads();
  }
  // Reads held: an award of 20 and a clear a frame apart, n times over, then an award.
  void AwardsAndClearsUnread(int n) {
    Frame();
    board->HoldReads(0);
    for (int i = 0; i < n; i++) {
      Rdm_DispenseTickets(0, 20);
      Frame();
      Rdm_ClearTicketsOwed(0);
      Frame();
    }
    Rdm_DispenseTickets(0, 20);
    Frame();
    board->ReleaseReads();
  }
};

const MatchingCase kMatchingCases[] = {
    {"SplitAwardReadsHeld40msClearRestart", 0, 2, true, 0,
     [](TicketMatchingTest& t) { t.ClearUnreadThenRestart(40); }},
    {"SplitAwardReadsHeld4msClearRestart", 0, 2, true, 0,
     [](TicketMatchingTest& t) { t.ClearUnreadThenRestart(4); }},
    {"SplitAwardReadsHeld4msClearRestartThenAnAward", 0, 2, true, 50,
     [](TicketMatchingTest& t) { t.ClearUnreadThenRestart(4); }},
    // At the cabinet's pace the board keeps the packets of about 6 s of both dispensers paying:
    // the first count read after a longer stall covers the tickets of the reports it dropped.
    // Later the retry of a jam that has cleared reaches the board with a ticket paid since: its
    // answer drops the count by more than one report covers, and is no payment.
    {"ReadStallLongerThanTheBoardKeepsThenARetryAfterTheJamCleared", 0, 100, false, 0,
     [](TicketMatchingTest& t) { t.StallThenARetryAfterTheJamCleared(); }},
    {"OneDispenserReadsHeldFourAwardsAndClearsThenAnAward", 1, 2, true, 0,
     [](TicketMatchingTest& t) { t.AwardsAndClearsUnread(4); }},
    {"OneDispenserReadsHeldSixAwardsAndClearsThenAnAward", 1, 2, true, 0,
     [](TicketMatchingTest& t) { t.AwardsAndClearsUnread(6); }},
};

TEST_P(TicketMatchingTest, TheMeterCountsWhatTheBoardsCountsShowedPaid) {
  const MatchingCase& c = GetParam();
  StartGame(c.mode);
  testenv::TruncateGameLog();
  ASSERT_NO_FATAL_FAILURE(c.play(*this));
  const int awarded = Rdm_GetTicketsAwarded(0);
  if (c.after) Rdm_DispenseTickets(0, c.after);
  ASSERT_TRUE(PayOut());
  for (int i = 0; i < 60; i++) Frame();  // the meter takes 15 pulses every sixth update
  const int paid = Paid();
  const int counted = CountedTickets();
  const int metered = Metered();
  SCOPED_TRACE(testing::Message() << "board paid " << paid << ", counted " << counted
                                  << ", metered " << metered << ", room " << MeterRoom());
  EXPECT_LE(counted, metered);
  EXPECT_LE(metered, counted + MeterRoom());
  // What is owed falls by the tickets metered (never below 0) and the clears: all is paid out.
  EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
  if (!c.cleared) {
    EXPECT_LE(awarded, metered);
  }
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("out-of-sync"));
}

INSTANTIATE_TEST_SUITE_P(Orders, TicketMatchingTest, testing::ValuesIn(kMatchingCases),
                         [](const testing::TestParamInfo<MatchingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
