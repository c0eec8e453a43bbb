// Ticket dispensing through the operator's actions on a jammed dispenser and through a change of
// the ticket multiplier with tickets owed, on the simulated board: what each dispenser paid, what
// the board's counts showed, the ticket meter, what is owed and the operator's notice.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "tests/operator/money_road.h"

namespace ticketfaults {

class TicketFaultsTest : public moneyroad::MoneyRoadTest {
 protected:
  // Frames of 100 ms for ms of the board's time.
  void Wait(int ms) {
    for (int t = 0; t < ms; t += 100) Frame(100);
  }
  // The ticket meters have taken every pulse booked (15 every sixth update; bounded).
  void SettleMeters(int meter0Pulses, int meter1Pulses) {
    for (int i = 0; i < 2000; i++) {
      if (board->MeterTotal(0) >= meter0Pulses && board->MeterTotal(1) >= meter1Pulses) return;
      Frame();
    }
  }
  bool LogSays(const char* text) { return testenv::ReadGameLog().find(text) != std::string::npos; }
};

// A dispenser jams while it pays an award; the operator resets, clears or tests while the jam
// lasts, and two awards of 8 follow. The board sends no new status while the jam lasts: the
// dispenser stays in error for the books, so in the shared pool dispenser 1 pays everything
// within seconds, and with one dispenser (or one per player) the tickets wait with the operator's
// notice showing. Once the jam is gone and the operator resends, every ticket awarded and not
// cleared is paid, once, and metered.
TEST_F(TicketFaultsTest, AJammedDispenserStaysInErrorWhateverTheOperatorDoes) {
  struct Action {
    const char* name;
    bool clears;  // what is owed becomes 0
    std::function<void()> run;
    int awards = 2;  // of 8 after the action
  };
  const Action kActions[] = {
      {"nothing, and no award after", false, [] {}, 0},
      {"nothing", false, [] {}},
      {"the gameplay audits reset", true, [] { Rdm_ResetAudits(); }},
      {"what is owed cleared", true, [] { Rdm_ClearTicketsOwed(0); }},
      {"the ticket audit cleared", true, [] { Rdm_ClearTicketAudit(); }},
      {"the retry mode set to 0", false, [] { Adj_SetInt("tickets", "dispenserRetryMode", 0); }},
      {"what is owed resent, errors cleared", false, [] { Rdm_ResendOwed(0, 1); }},
      {"the dispenser test on it", false, [] { Rdm_TestDispense(0); }},
  };
  struct Jam {
    int mode;
    bool both;  // dispenser 1 of the shared pool jams too, as it starts on what it was handed
  };
  for (const Jam j : {Jam{0, false}, Jam{0, true}, Jam{1, false}, Jam{2, false}}) {
    const int mode = j.mode;
    for (int retryMode = 0; retryMode < 2; retryMode++) {
      for (int jamLeft : {17, 2}) {
        for (const Action& a : kActions) {
          SCOPED_TRACE(testing::Message()
                       << "mode " << mode << ", retry mode " << retryMode << ", jammed with "
                       << jamLeft << " left" << (j.both ? ", both jammed, " : ", ") << a.name);
          Adj_SetInt("tickets", "singleDispenserLimit", 100);
          Adj_SetInt("tickets", "dispenserRetryMode", retryMode);
          StartGame(mode);
          Rdm_SetDispenserMeter(1, 0);  // dispenser 0 on coin meter 1, dispenser 1 on meter 0
          testenv::TruncateGameLog();
          const int paid0 = board->TicketsPaid(0), paid1 = board->TicketsPaid(1);
          const int meter1 = board->MeterTotal(1), meter0 = board->MeterTotal(0);
          ASSERT_EQ(0, Rdm_GetTicketsOwed(0));
          // An award of 20 on dispenser 0; it jams with jamLeft tickets left.
          Rdm_DispenseTickets(0, 20);
          InputLoop();
          ASSERT_EQ(20, board->TicketsToPay(0));
          while (board->TicketsToPay(0) > jamLeft) {
            board->Advance(1);
            InputLoop();
          }
          board->Jam(0);
          if (j.both) {
            Frame();
            board->Jam(1);
          }
          Wait(500);  // dispenser 1 of the shared pool pays what it was handed
          ASSERT_TRUE(Rdm_DispenserInError(0));
          ASSERT_EQ(j.both, Rdm_DispenserInError(1) != 0);
          const int owedBefore = Rdm_GetTicketsOwed(0);
          const int cleared = a.clears ? owedBefore : 0;
          a.run();
          InputLoop();
          for (int i = 0; i < a.awards; i++) {
            Rdm_DispenseTickets(0, 8);
            Frame();
          }
          const int awarded = 20 + 8 * a.awards;
          Wait(5000);
          const int jammedPaid = board->TicketsPaid(0) - paid0;
          EXPECT_EQ(20 - jamLeft, jammedPaid) << "paid by the jammed dispenser";
          if (mode == 0 && !j.both) {
            EXPECT_EQ(0, Rdm_GetTicketsOwed(0));
            EXPECT_EQ(0, board->TicketsToPay(1));
            EXPECT_FALSE(Rdm_TicketErrorPending(0));
          } else {
            EXPECT_EQ(owedBefore - cleared + 8 * a.awards, Rdm_GetTicketsOwed(0));
            EXPECT_TRUE(Rdm_TicketErrorPending(0));
          }
          // The jams are gone; the operator resends what is owed.
          board->Unjam(0);
          board->Unjam(1);
          Frame();
          Rdm_ResendOwed(0, 1);
          ASSERT_TRUE(PayOut());
          const int d0 = board->TicketsPaid(0) - paid0, d1 = board->TicketsPaid(1) - paid1;
          SettleMeters(meter0 + d1, meter1 + d0);
          EXPECT_EQ(0, Rdm_GetTicketsOwed(0)) << "owed at the end";
          EXPECT_EQ(awarded - cleared, d0 + d1) << "paid";
          EXPECT_EQ(d0, board->MeterTotal(1) - meter1) << "dispenser 0 metered";
          EXPECT_EQ(d1, board->MeterTotal(0) - meter0) << "dispenser 1 metered";
          EXPECT_EQ(board->TicketsCounted(0) + board->TicketsCounted(1),
                    board->TicketsPaid(0) + board->TicketsPaid(1))
              << "counted";
          EXPECT_FALSE(LogSays("out-of-sync"));
          board->Unjam(0);
          StopGame();
        }
      }
    }
  }
}

// The operator changes the ticket multiplier in the frame after an award of 101 (to each player
// of mode 2), while the dispensers pay it; in some cases the game restarts before they are done
// (the board pays on meanwhile). Every unit given for an award is paid and booked at the
// multiplier it was given at, and the ticket a multiplier of 2 left over is paid once 1 takes
// effect, so each player gets the 101 tickets, no more and no fewer, and the ticket meter counts
// one pulse a unit; the next award is paid in the new units.
TEST_F(TicketFaultsTest, AMultiplierChangedWithTicketsOwedPaysTheAwardExactly) {
  const int kAward = 101;
  for (int mode = 0; mode < 3; mode++) {
    for (const int from : {1, 2}) {
      for (const bool restart : {false, true}) {
        const int to = 3 - from;
        const int players = mode == 2 ? 2 : 1;
        SCOPED_TRACE(testing::Message() << "mode " << mode << ", multiplier " << from << " to "
                                        << to << (restart ? ", a restart" : ""));
        Adj_SetInt("tickets", "singleDispenserLimit", 10);
        Adj_SetInt("tickets", "ticketMultiplier", from);
        StartGame(mode);
        testenv::TruncateGameLog();
        const int paidBefore[2] = {board->TicketsPaid(0), board->TicketsPaid(1)};
        const int meterBefore = board->MeterTotal(1);
        // Units paid for a player: by its own dispenser in mode 2, by both otherwise.
        auto paidFor = [&](int player) {
          if (mode == 2) return board->TicketsPaid(player) - paidBefore[player];
          return Paid() - paidBefore[0] - paidBefore[1];
        };
        int awardedBefore[2];
        for (int p = 0; p < players; p++) {
          ASSERT_EQ(0, Rdm_GetTicketsOwed(p));
          awardedBefore[p] = Rdm_GetTicketsAwarded(p);
          Rdm_DispenseTickets(p, kAward);
        }
        Frame();
        Adj_SetInt("tickets", "ticketMultiplier", to);
        Frame();
        ASSERT_GT(board->TicketsToPay(0), 0);
        if (restart) {
          ASSERT_EQ(0, Aud_Flush(nullptr));
          StopGame();
          board->Advance(30);  // the board goes on paying
          Aud_Reset();
          ASSERT_EQ(0, Aud_Init());
          StartGame(mode);
        }
        // Each unit paid of an award takes what it was given for off what is owed.
        int wrong = -1;
        for (int i = 0; i < 20000 && Busy(); i++) {
          Frame();
          for (int p = 0; p < players; p++) {
            const int paid = paidFor(p);
            if (wrong < 0 && paid <= kAward / from &&
                Rdm_GetTicketsOwed(p) != kAward - paid * from) {
              wrong = paid;
            }
          }
        }
        ASSERT_FALSE(Busy());
        EXPECT_EQ(-1, wrong) << "owed out of step with the units paid after " << wrong;
        const int units = Paid() - paidBefore[0] - paidBefore[1];
        SettleMeters(0, meterBefore + units);
        // The units given at the old multiplier, and the ticket it left over.
        const int unitsEach = kAward / from + kAward % from;
        EXPECT_EQ(players * unitsEach, units) << "units paid";
        EXPECT_EQ(units, board->MeterTotal(1) - meterBefore) << "metered";
        for (int p = 0; p < players; p++) {
          EXPECT_EQ(unitsEach, paidFor(p)) << "units paid for player " << p;
          EXPECT_EQ(0, Rdm_GetTicketsOwed(p)) << "player " << p;
          EXPECT_EQ(kAward, Rdm_GetTicketsAwarded(p) - awardedBefore[p]) << "player " << p;
        }
        EXPECT_TRUE(LogSays("multiplier 2 takes effect") || LogSays("multiplier 1 takes effect"));
        // The next award is paid in the new units.
        for (int p = 0; p < players; p++) Rdm_DispenseTickets(p, 10);
        ASSERT_TRUE(PayOut());
        EXPECT_EQ(players * 10 / to, Paid() - paidBefore[0] - paidBefore[1] - units)
            << "units of the next award";
        for (int p = 0; p < players; p++) EXPECT_EQ(0, Rdm_GetTicketsOwed(p)) << "player " << p;
        EXPECT_FALSE(LogSays("out-of-sync"));
        StopGame();
        Adj_SetInt("tickets", "ticketMultiplier", 1);
      }
    }
  }
}

}  // namespace ticketfaults
