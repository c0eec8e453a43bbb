// Currency, cash box, player cost and the payout maths on the project's data set.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/fileutil.h"
#include "game/playercost.h"
#include "io/input.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/gameaudit.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

using opdata::OperatorDataTest;

namespace {

// Each test runs on a freshly opened data set, with no board behind the inputs: it writes button
// presses by hand, calls the modules directly and reads the result from the live audit records and
// the game log.
class MoneyTest : public OperatorDataTest {
 protected:
  void SetUp() override {
    OperatorDataTest::SetUp();
    ASSERT_EQ(0, Adj_Init());
    ASSERT_EQ(0, Aud_Init());
    Forget();
    // Emptied last, after everything the start-up may log, so that LogLines counts just what the
    // test itself causes.
    testenv::TruncateGameLog();
  }
  void TearDown() override {
    Forget();
    InputSetup(0);
    OperatorDataTest::TearDown();
  }
  // The modules keep their state in globals that outlive a test. The service tables go back to
  // their defaults too, or a hook such as the zero realCost of the payout test would reach the
  // next test.
  static void Forget() {
    Currency_Reset();
    CashBox_Reset();
    Rdm_TicketsReset();
    Rdm_LampsReset();
    *GameAuditGetServices() = GameAuditServices{};
    *PlayerCostGetServices() = PlayerCostServices{};
  }
  static int Coin(const char* name) { return Adj_GetInt("coin", name); }
  // Points into the live record, so a test can also damage the books through it. Fetch it again
  // after Aud_Reset, and copy the struct to keep a "before" state.
  static CashBoxAudits* Box() { return static_cast<CashBoxAudits*>(Aud_GetRecord("cashbox")); }
  // Every source holds in = spent + left, and the totals are the sums of the sources.
  static void ExpectBooksExact() {
    const CashBoxAudits* b = Box();
    // A fatal assertion leaves just this helper; the calling test goes on.
    ASSERT_NE(nullptr, b);
    int64_t in = 0, spent = 0, left = 0;
    for (int s = 0; s < CASHBOX_SOURCES; s++) {
      const CashBoxSource& src = b->sources[s];
      EXPECT_EQ(src.in, src.spent + src.left) << "source " << s;
      in += src.in;
      spent += src.spent;
      left += src.left;
    }
    EXPECT_EQ(b->moneyIn, in);
    EXPECT_EQ(b->moneySpent, spent);
    EXPECT_EQ(b->credit, left);
  }
  // Counts occurrences, not lines: the search resumes one character after each hit, so a text
  // standing twice in one line counts as two.
  static size_t LogLines(const std::string& text) {
    const std::string log = testenv::ReadGameLog();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }
};

// ---- Currency ---------------------------------------------------------------------------------

TEST_F(MoneyTest, FirstStartLoadsTheChosenCurrencyCountedAndStepsFollowTheUnit) {
  // Makes sure that type 1 below is a real change from the default; otherwise the loaded values
  // would prove nothing.
  ASSERT_EQ(0, Adj_GetDefault("coin", "currencyType"));
  Adj_SetInt("coin", "currencyType", 1);
  ASSERT_EQ(0, Currency_Init());
  const struct {
    const char* name;
    int value;
  } kExpected[] = {{"coin0Value", 200}, {"coin1Value", 200},   {"coin2Value", 200},
                   {"coin3Value", 500}, {"serviceValue", 200}, {"coinBaseIncUnit", 100}};
  for (const auto& e : kExpected) {
    EXPECT_EQ(e.value, Coin(e.name)) << e.name;
    EXPECT_EQ(1, Adj_GetStamp("coin", e.name)) << e.name;
  }
  for (const char* name :
       {"coin0Value", "coin1Value", "coin2Value", "coin3Value", "serviceValue"}) {
    EXPECT_EQ(100, Adj_GetIncrement("coin", name)) << name;
  }
  // A second start finds the values stored and loads nothing.
  Adj_SetInt("coin", "coin0Value", 300);
  // A second load would put coin0Value back to 200.
  ASSERT_EQ(0, Currency_Init());
  EXPECT_EQ(300, Coin("coin0Value"));
}

TEST_F(MoneyTest, BaseIncrementRoundsCoinValuesAndTheCostLimitCapsTokens) {
  Adj_SetInt("coin", "coin0Value", 110);
  Adj_SetInt("coin", "coin1Value", 20);
  CurrencyChangeCoinBaseIncUnit(25);
  // Coin values go to the nearest multiple of the unit: 110 / 25 = 4.4 gives 4 x 25 = 100, and 20
  // / 25 = 0.8 gives 25, not 0.
  EXPECT_EQ(100, Coin("coin0Value"));
  EXPECT_EQ(25, Coin("coin1Value"));
  EXPECT_EQ(25, Adj_GetIncrement("coin", "serviceValue"));
  // Player cost is not started in this test, so its callback is unset. That is logged, and the
  // coin values are rounded all the same.
  EXPECT_EQ(1u, LogLines("gPlayerCostChangeBaseCoinIncCallback was NULL!"));
  CurrencyChangeCoinBaseIncUnit(0);  // a zero unit is a divisor: refused, logged
  EXPECT_EQ(100, Coin("coin0Value"));
  EXPECT_EQ(1u, LogLines("a base increment of 0 is refused"));

  // Has to run before CurrencySetCostLimit: the missing log line shows that the call returns
  // before it reaches the callback.
  CurrencyChangeCurrencyValue(50, 16);  // no limit: nothing at all
  EXPECT_EQ(0u, LogLines("gPlayerCostChangeCostLimitCallback was NULL!"));
  CurrencySetCostLimit(1000);
  Adj_SetInt("coin", "tokensRealValue", 25);
  CurrencyChangeCurrencyValue(0, 16);
  EXPECT_EQ(1000, Adj_GetMax("coin", "tokensRealValue"));
  for (const char* name :
       {"coin0Value", "coin1Value", "coin2Value", "coin3Value", "serviceValue"}) {
    EXPECT_EQ(4000, Adj_GetMax("coin", name)) << name;
  }
  EXPECT_EQ(1u, LogLines("gPlayerCostChangeCostLimitCallback was NULL!"));
}

TEST_F(MoneyTest, BadCurrencyTypesAndFormatsNeverReachTheTableOrPrintf) {
  // -1 and 30 lie just outside the two ends of the valid range, 0 to 29.
  for (int type : {-1, 30, 1000}) EXPECT_EQ(nullptr, CurrencyGetInfo(type)) << type;
  EXPECT_STREQ("Coins_Singular_VALUE", CurrencyGetInfo(15)->valueKeySingular);
  EXPECT_STREQ("US_Dollar_VALUE", CurrencyGetInfo(0)->valueKeyPlural);
  CurrencyChangeType(30, 0);  // ignored
  EXPECT_EQ(25, Coin("coin0Value"));
  // Without a translation the key itself is the format: no conversion, so it is refused.
  wchar_t text[64];
  CurrencyFormatValue(1.5, text, 64);
  EXPECT_STREQ(L"1.50", text);
  CurrencyFormatValue(2.0, text, 64);
  // Two values were formatted by now but the log holds one line, so a refused format is reported
  // once and not at each drawing of the text.
  EXPECT_EQ(1u, LogLines("the money format of 'US_Dollar_VALUE' is not one floating conversion"));
  char narrow[8];
  CurrencyFormatValueNarrow(1234.5, narrow, sizeof narrow);
  EXPECT_EQ(7u, strlen(narrow));  // cut to the buffer, terminated
  // With a size of 0 there is no room even for the terminator, so null comes back instead of the
  // buffer.
  EXPECT_EQ(nullptr, CurrencyFormatValue(1.0, text, 0));
}

// ---- Cash box ---------------------------------------------------------------------------------

TEST_F(MoneyTest, TwoCoinsInOneFrameAreOneBookingThatReloadsFromTheThreeCopies) {
  InputSetup(IO_DEV_VIO);
  ASSERT_EQ(0, CashBox_Init());
  // Two pulses within one frame: 2 x 25 = 50 units and 2 pulses, but a single entry. 100 units
  // make 1.00 of credit, hence 0.50 below.
  InputGetButton(CASHBOX_INPUT_COIN0)->pressed = 2;
  ASSERT_EQ(0, CashBox_CollectMoneyIn());
  const CashBoxSource s = Box()->sources[0];
  EXPECT_EQ(50, s.in);
  EXPECT_EQ(2, s.pulses);
  EXPECT_EQ(1, s.entries);
  EXPECT_FLOAT_EQ(0.50f, CashBox_GetCredit());
  ASSERT_EQ(0, Aud_Flush("cashbox"));
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(1, FileExists(AudPath("cashbox." + std::to_string(i) + ".xml").c_str())) << i;
  }
  const CashBoxAudits before = *Box();
  Aud_Reset();
  ASSERT_EQ(0, Aud_Init());
  // The record was dropped and read back from disk, so comparing the whole struct also catches a
  // field that is not saved or loaded.
  EXPECT_EQ(0, memcmp(&before, Box(), sizeof before));
}

TEST_F(MoneyTest, CoinsAreBookedWhateverTheCollectionFlagServiceOnlyWhileCollecting) {
  InputSetup(IO_DEV_VIO);
  // A coin seen before the cash box is up waits for its first collection.
  InputGetButton(CASHBOX_INPUT_COIN0 + 3)->pressed = 1;
  CashBox_CollectMoneyIn();
  // Cleared before the cash box starts, so the money booked below can come just from the coin
  // remembered earlier, and it must be booked exactly once.
  InputGetButton(CASHBOX_INPUT_COIN0 + 3)->pressed = 0;
  ASSERT_EQ(0, CashBox_Init());
  CashBox_CollectMoneyIn();
  EXPECT_EQ(Coin("coin3Value"), Box()->sources[3].in);

  CashBox_DisableMoneyIn();
  InputGetButton(CASHBOX_INPUT_COIN0 + 1)->pressed = 1;
  InputGetButton(CASHBOX_INPUT_SERVICE)->pressed = 1;  // "back" on the operator pages
  CashBox_CollectMoneyIn();
  EXPECT_EQ(Coin("coin1Value"), Box()->sources[1].in);
  EXPECT_EQ(0, Box()->sources[CASHBOX_SOURCE_SERVICE].in);
  // The coin button is released so that it is not booked again, while the service button stays
  // pressed. The next collection must book one service pulse; two would mean that the press made
  // while collection was off had been kept.
  InputGetButton(CASHBOX_INPUT_COIN0 + 1)->pressed = 0;
  CashBox_EnableMoneyIn();
  CashBox_CollectMoneyIn();
  EXPECT_EQ(Coin("serviceValue"), Box()->sources[CASHBOX_SOURCE_SERVICE].in);
  EXPECT_EQ(0, Box()->sources[CASHBOX_SOURCE_SERVICE].pulses - 1);
  ExpectBooksExact();
}

TEST_F(MoneyTest, SpendsAreAllOrNothingAcrossTheSources) {
  ASSERT_EQ(0, CashBox_Init());
  ASSERT_EQ(0, CashBox_AddMoney(0, 0.75f, 3, 0));
  ASSERT_EQ(0, CashBox_AddMoney(3, 0.25f, 1, 0));
  // 1.02 is 102 units against 75 + 25 = 100 held, so nothing is drawn, not even the part that
  // could be paid.
  EXPECT_EQ(0.0f, CashBox_SpendCredit(1.02f, 0));
  EXPECT_EQ(100, CashBox_GetCreditUnits());
  EXPECT_EQ(0, Box()->moneySpent);
  EXPECT_EQ(0.0f, CashBox_SpendCredit(0.0f, 0));
  EXPECT_FLOAT_EQ(1.00f, CashBox_SpendCredit(1.00f, 0));
  // Two sources paid, 75 from source 0 and 25 from source 3, so there is no single source to name
  // and the answer is -1.
  EXPECT_EQ(-1, CashBox_GetLastSpendSource());
  EXPECT_EQ(1, Box()->lastSpendLowSource);
  EXPECT_EQ(75, Box()->sources[0].spent);
  EXPECT_EQ(25, Box()->sources[3].spent);
  const auto* out = static_cast<CashBoxOutAudits*>(Aud_GetRecord("cashbox_out"));
  EXPECT_EQ(100, out->categories[0].total);
  ExpectBooksExact();

  // A credit the sources do not hold (a damaged record) is refused whole: nothing is drawn.
  ASSERT_EQ(0, CashBox_AddMoney(0, 0.50f, 2, 0));
  // The credit now claims 150 while the sources hold 50. A spend of 120 passes a check of the
  // credit alone and fails just on the sources.
  Box()->credit += 100;
  EXPECT_EQ(0, CashBox_SpendCreditUnits(120, 0));
  EXPECT_EQ(0, Box()->sources[0].spent - 75);
  EXPECT_EQ(1, Box()->unpaidSpends);
  EXPECT_EQ(50, Box()->credit);  // back in step with the sources
  ExpectBooksExact();
  EXPECT_EQ(50, CashBox_SpendFromSourceUnits(50, 0, 2));
  EXPECT_EQ(0, CashBox_GetLastSpendSource());
}

TEST_F(MoneyTest, RescaleKeepsTheBooksExactAndSkipsAZeroUnit) {
  ASSERT_EQ(0, CashBox_Init());
  // 75 + 35 in and 45 spent leave 65, so money in, spent and left are all non-zero and each has to
  // scale.
  CashBox_AddMoney(0, 0.75f, 3, 0);
  CashBox_AddMoney(4, 0.35f, 1, 0);
  CashBox_SpendCreditUnits(45, 0);
  const CashBoxAudits before = *Box();
  EXPECT_EQ(-1, CashBox_RescaleCurrency(0.0f, 500.0f));  // types 18 to 29 cost 0
  EXPECT_EQ(-1, CashBox_RescaleCurrency(100.0f, 0.0f));
  EXPECT_EQ(0, memcmp(&before, Box(), sizeof before));
  EXPECT_EQ(2u, LogLines("cannot scale the money; nothing changes"));
  ASSERT_EQ(0, CashBox_RescaleCurrency(100.0f, 500.0f));
  EXPECT_EQ(before.moneyIn * 5, Box()->moneyIn);
  EXPECT_EQ(before.credit * 5, Box()->credit);
  // Pulses count coins, not money, so they keep their number.
  EXPECT_EQ(before.sources[0].pulses, Box()->sources[0].pulses);
  // Rounding each figure by itself would break the books: of 550 in, 225 spent and 325 left, 3/7
  // gives 236, 96 and 139, and 96 + 139 is 235. One figure has to follow from the others.
  ASSERT_EQ(0, CashBox_RescaleCurrency(700.0f, 300.0f));  // not whole: rounded, still exact
  ExpectBooksExact();
}

// ---- Player cost ------------------------------------------------------------------------------

TEST_F(MoneyTest, PlayerCostRoundsToTheUnitAndFollowsTheCurrency) {
  ASSERT_EQ(0, Currency_Init());
  ASSERT_EQ(0, CashBox_Init());
  ASSERT_EQ(0, PlayerCost_Init());
  // Unlike the coin values, the cost does not go to the nearest multiple: with a unit of 25, a
  // remainder of 4 goes down (104 to 100, 129 to 125) and one of 5 already goes up (105 to 125,
  // 130 to 150).
  const struct {
    int cost, rounded;
  } kCases[] = {{104, 100}, {105, 125}, {100, 100}, {129, 125}, {130, 150}};
  for (const auto& c : kCases) {
    Adj_SetInt("playerCost", "gameCost", c.cost);
    PlayerCostBaseIncChange(25);
    EXPECT_EQ(c.rounded, Adj_GetInt("playerCost", "gameCost")) << c.cost;
  }
  CashBox_AddMoney(0, 0.75f, 3, 1);
  CashBox_SpendCreditUnits(25, 0);
  const CashBoxAudits before = *Box();
  CurrencyChangeType(3, 0);
  // The last case left the cost at 150. Scaling by 5 would give 750, so 500 shows that the new
  // type's own cost is loaded, while the cash box is scaled.
  EXPECT_EQ(500, Adj_GetInt("playerCost", "gameCost"));
  EXPECT_EQ(500, Coin("coin0Value"));
  EXPECT_EQ(before.moneyIn * 5, Box()->moneyIn);
  EXPECT_EQ(before.sources[0].spent * 5, Box()->sources[0].spent);
  EXPECT_FLOAT_EQ(5.0f, PlayerCost_GetRealCost());
  // Type 18's default cost is 0: the adjustment's minimum stands, the cash box is left alone.
  const CashBoxAudits scaled = *Box();
  CurrencyChangeType(18, 3);
  EXPECT_EQ(Adj_GetMin("playerCost", "gameCost"), Adj_GetInt("playerCost", "gameCost"));
  // Leaving type 18 has no usable ratio either, as the old cost is 0. The cash box must stay byte
  // for byte as it was in both directions.
  CurrencyChangeType(2, 18);
  EXPECT_EQ(0, memcmp(&scaled, Box(), sizeof scaled));
  ExpectBooksExact();
}

// ---- Payout maths -----------------------------------------------------------------------------

TEST_F(MoneyTest, TicketsPerGameAndTheKittyLimitFromTheDifficulty) {
  // The figures below rest on these two defaults: 60 % of a cost of 100 at a ticket value of 1 is
  // 60. Despite its name, GetDollarsPerTicket gives the tickets per game.
  ASSERT_EQ(100, Adj_GetInt("playerCost", "gameCost"));
  ASSERT_EQ(1, Adj_GetInt("tickets", "ticketValue"));
  Adj_SetInt("gameplay", "setDifficulty", 0);
  EXPECT_EQ(60, GetDollarsPerTicket());
  Adj_SetInt("gameplay", "setDifficulty", 4);
  EXPECT_EQ(40, GetDollarsPerTicket());
  EXPECT_FLOAT_EQ(40.0f, GetTargetPayoutPercent());

  Adj_SetInt("gameplay", "setDifficulty", 0);
  Adj_SetInt("debug", "maxKittyGames", 0);
  Adj_SetInt("debug", "maxKittyPctOff", 50);
  EXPECT_EQ(2500, AudPayoutTest());
  EXPECT_EQ(1u, LogLines("AudPayoutTest(): Bad value (kgames = 0)! Forcing to 50!"));

  // A payout of 0 is replaced by 40 %, and the message prints its percent sign.
  EXPECT_EQ(40, GetDollarsPerTicketAtPct(0.0f));
  EXPECT_EQ(1u, LogLines("(tgtPct = 0)! Forcing 40% payout!"));

  // Ticket value 0 (currency types 18 to 29): 1/100 of the cost, logged.
  Adj_SetInt("tickets", "ticketValue", 0);
  // 1/100 of the cost of 100 is 1, the same as the default ticket value, so the result stays 60.
  EXPECT_EQ(60, GetDollarsPerTicket());
  EXPECT_EQ(1u, LogLines("Forcing ticket value to 1/100 of play cost!"));
  // And a cost of 0 too: no tickets, logged, no division by zero.
  GameAuditGetServices()->realCost = [] { return 0.0f; };
  EXPECT_EQ(0, GetDollarsPerTicket());
  EXPECT_EQ(1u, LogLines("No tickets per game!"));
}

TEST_F(MoneyTest, RecentWindowHoldsTheLast500GamesAndTheEscrowUsesTheFallback) {
  Adj_SetInt("gameplay", "setDifficulty", 0);
  ASSERT_EQ(0, Rdm_RecordGame(10, 3, 0, 1, 1.00f));
  const auto* h = static_cast<rdmHistoryAudit_T*>(Aud_GetRecord("history"));
  const auto* r = static_cast<rdmRecentHistAudit_T*>(Aud_GetRecord("recenthistory"));
  EXPECT_NEAR(10.0f, h->percentPaidOut, 1e-4);
  EXPECT_NEAR(10.0f, r->percentPaidOut, 1e-4);
  EXPECT_EQ(0.0f, h->prevPercentPaidOut);
  EXPECT_EQ(0.0f, r->prevPercentPaidOut);
  // The score is the game's number, so the entries show which games the window kept. Games 2 to
  // 100 pay nothing and later ones 20 tickets, so one old game left in the window would pull the
  // percentage below 20.
  for (int game = 2; game <= 600; game++) Rdm_RecordGame(game <= 100 ? 0 : 20, 3, 0, game, 1.00f);
  EXPECT_EQ(500, r->count);
  EXPECT_EQ(101, r->entries[0].score);
  EXPECT_EQ(600, r->entries[499].score);
  EXPECT_NEAR(20.0f, r->percentPaidOut, 1e-3);  // exactly games 101 to 600
  EXPECT_EQ(500, Rdm_RecentCountEndFloor(3));   // the newest game counts too
  // The mean of the scores 101 to 600 is (101 + 600) / 2 = 350.5.
  EXPECT_FLOAT_EQ(350.5f, Rdm_RecentAvgScoreEndFloor(3));

  AudEscrowUpdate(0, 0);
  const auto* e = static_cast<EscrowAudit*>(Aud_GetRecord("escrow"));
  // Built on the recent window, not on all 600 games: 500 games at a target of 60 tickets, less
  // the 20 each paid, leave 20000.
  EXPECT_EQ(500 * 60 - 500 * 20, e->Kitty);

  // The ticket page's escrow with a ticket value of 0 uses the payout maths' fallback.
  Adj_SetInt("tickets", "ticketValue", 0);
  wchar_t text[32] = L"";
  TicketAuditValueText("DiagMenuAud_tickets_ticketsEscrow_VALUE", L"%d", text, 32);
  EXPECT_STREQ(L"20000", text);
  TicketAuditValueText("DiagMenuAud_tickets_nosuch_VALUE", L"%d", text, 32);
  EXPECT_STREQ(L"Unavailable", text);
}

}  // namespace
