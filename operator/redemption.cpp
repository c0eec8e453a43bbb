/*
 * Keeps the award books of the redemption game, drives its credit lamps and writes the texts of
 * its ticket pages. A finished game goes into a lifetime record and into a window of recent games,
 * each with its payout percentage, and the changed records are saved. The query functions add up
 * the window, and the ticket page derives its escrow value from those sums. Functions ending in
 * Indexed work on a numbered set of audits, while the plain forms pass -1 for the unnumbered set.
 * RedemptionInit must come first, since it checks the record layouts that the casts in this code
 * rely on.
 */
#include "operator/redemption.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "datatypes/rtdtcore.h"
#include "io/io_vio.h"
#include "io/vio.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/gameaudit.h"
#include "operator/pagetext.h"
#include "ui/textformat.h"
#include "ui/translation.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/systests.h"
#include "operator/videotests.h"
#include "operator/tickets.h"

namespace {

const wchar_t kUnavailable[] = L"Unavailable";

// The audit "<base>", or "<base>_<index>" for an index of 0 or more.
void Name(const char* base, int index, char* out, size_t size) {
  if (index < 0) {
    snprintf(out, size, "%s", base);
  } else {
    snprintf(out, size, "%s_%d", base, index);
  }
}

// Returns the live record, or null if there is none, and leaves the audit's name in the caller's
// buffer for the later Aud_Save.
rdmHistoryAudit_T* History(int index, char* name, size_t size) {
  Name("history", index, name, size);
  return static_cast<rdmHistoryAudit_T*>(Aud_GetRecord(name));
}

rdmRecentHistAudit_T* Recent(int index, char* name, size_t size) {
  Name("recenthistory", index, name, size);
  return static_cast<rdmRecentHistAudit_T*>(Aud_GetRecord(name));
}

// For readers, which save nothing and so do not need the name.
rdmRecentHistAudit_T* Recent(int index) {
  char name[AUD_NAME_MAX];
  return Recent(index, name, sizeof name);
}

float TicketValue() { return Adj_GetFloat("tickets", "ticketValue"); }

// Nothing played gives 0 and not a division by zero. Paying 30 on 120 played gives 25.
float Percent(long double paid, long double played) {
  return played == 0 ? 0.0f : static_cast<float>(100.0L * paid / played);
}

// Calls fn for the filled entries of the window and does nothing for a null record, so the sums
// built on it come out as 0 for an unknown index.
template <class Fn>
void ForUsed(const rdmRecentHistAudit_T* r, Fn fn) {
  if (!r) return;
  for (const rdmRecentHistEntry_T& e : r->entries) {
    if (e.used) fn(e);
  }
}

void Clear(const char* base, int index) {
  char name[AUD_NAME_MAX];
  Name(base, index, name, sizeof name);
  void* record = Aud_GetRecord(name);
  const AudDef* def = Aud_GetDef(name);
  if (!record || !def) return;
  // The base name chooses the size to clear, so base must be "history" or "recenthistory"; any
  // other name would be cleared with the size of the recent record.
  if (strcmp(base, "history") == 0) {
    memset(record, 0, sizeof(rdmHistoryAudit_T));
  } else {
    memset(record, 0, sizeof(rdmRecentHistAudit_T));
  }
  Aud_Save(name);
}

int HistoryUpdate(int tickets, int score, float money, int index) {
  char name[AUD_NAME_MAX];
  rdmHistoryAudit_T* h = History(index, name, sizeof name);
  if (!h) return 0;
  h->games += 1;
  h->ticketsAwarded += tickets;
  h->scoreTotal += score;
  // The tickets are valued at the price set now, and the amount is added up as money. A later
  // change of ticketValue therefore leaves earlier games as they were booked.
  h->ticketValuePaid += static_cast<float>(tickets) * TicketValue();
  h->moneyPlayed += money;
  // The old percentage is kept before the new one replaces it, so these two lines must stay in
  // this order.
  h->prevPercentPaidOut = h->percentPaidOut;
  h->percentPaidOut = Percent(h->ticketValuePaid, h->moneyPlayed);
  return Aud_Save(name);
}

// ---- Lamps ------------------------------------------------------------------------------------

int gRdmStartLamp1 = -1;
// Lamp ids are -1 while the cabinet has no such lamp; Output and Level ignore negative ids.
int gRdmStartLamp2 = -1;
int gRdmLevelLamp = -1;
// Holds 0 to 4, as Rdm_LampModeSet enforces, and decides through LampsJudged how many lamps follow
// a credit.
int gRdmLampMode;
int gRdmLampOutputs[3] = {-1, -1, -1};  // the three-output set
int gRdmLampPwmOutputs[2] = {-1, -1};   // the PWM set: two outputs and two PWM lamps
int gRdmLampPwms[2] = {-1, -1};

// Lamps are written inverted: output 0 lights one.
void Output(int output, bool lit) {
  if (output >= 0) io_vio_output_set(output, lit ? 0 : 1);
}

// Unlike the outputs, a PWM lamp is not inverted: 1.0 lights it.
void Level(int pwm, bool lit) {
  if (pwm >= 0) io_vio_pwm_set(pwm, lit ? 1.0f : 0.0f);
}

// Which lamps of a multi-lamp mode are judged from a credit, and whether each would be lit: a
// credit lights its lamp when it and one coin more would exceed the cost.
void JudgeLamps(float cost, float credit2, float credit3, float credit4, int judged, bool lit[4]) {
  const int64_t price = CurrencyToUnits(cost);
  const int64_t coin = Adj_GetInt("coin", "coin0Value");
  const int64_t credits[4] = {CashBox_GetCreditUnits(), CurrencyToUnits(credit2),
                              CurrencyToUnits(credit3), CurrencyToUnits(credit4)};
  // The comparison is strict: with a price of 100 and a coin of 25, a credit of 75 leaves the lamp
  // dark and 76 lights it. Lamps from judged on are set dark, so all four places of lit are
  // filled.
  for (int i = 0; i < 4; i++) lit[i] = i < judged && credits[i] + coin > price;
}

// Mode 4 judges all lamps of the set, modes 2 and 3 judge two, and modes 0 and 1 only the first.
int LampsJudged(int lamps) {
  if (gRdmLampMode >= 4) return lamps;
  return gRdmLampMode >= 2 ? 2 : 1;
}

}  // namespace

// ---- Start-up ---------------------------------------------------------------------------------

// The ticket and history records as the data set must declare them: the members read and
// written here and by the ticket dispensers.
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
// The empty entry ends the list. A member that this code or the ticket dispensers start to use
// belongs in here too, so that a data set declaring it differently is refused at start-up.
static const RTDTMirrorMember kTicketMembers[] = {
    M(rdmTicketAudit_T, ticketsAwardedPlayer1), M(rdmTicketAudit_T, ticketsOwedPlayer1),
    M(rdmTicketAudit_T, ticketsAwardedPlayer2), M(rdmTicketAudit_T, ticketsOwedPlayer2),
    M(rdmTicketAudit_T, dispenserUnits),        M(rdmTicketAudit_T, dispenserLeft),
    M(rdmTicketAudit_T, dispenserStep),         M(rdmTicketAudit_T, dispenserKept),
    M(rdmTicketAudit_T, dispenserSent),         M(rdmTicketAudit_T, dispenserSilent),
    M(rdmTicketAudit_T, unitTickets),           {}};
static const RTDTMirrorMember kRecentMembers[] = {M(rdmRecentHistAudit_T, count),
                                                  M(rdmRecentHistAudit_T, percentPaidOut),
                                                  M(rdmRecentHistAudit_T, prevPercentPaidOut),
                                                  M(rdmRecentHistAudit_T, entries),
                                                  {}};
#undef M
// The entries with a null member list give only the type's name and size.
static const RTDTMirrorType kLayouts[] = {
    {"rdmTicketAudit_T", sizeof(rdmTicketAudit_T), kTicketMembers},
    {"rdmHistoryAudit_T", sizeof(rdmHistoryAudit_T), nullptr},
    {"rdmRecentHistEntry_T", sizeof(rdmRecentHistEntry_T), nullptr},
    {"rdmRecentHistAudit_T", sizeof(rdmRecentHistAudit_T), kRecentMembers},
};

int RedemptionInit(int mode, int meter0, int meter1, int output0, int output1) {
  // A layout mismatch stops the start-up before any other step, because the records are reached
  // through plain casts to these structs.
  if (Aud_CheckOwnerLayouts("RedemptionInit()", kLayouts,
                            int(sizeof kLayouts / sizeof kLayouts[0])) != 0) {
    return -1;
  }
  // From here each step runs even if an earlier one failed, and the result is the code of the last
  // failure: if the adjustment and the ticket steps both fail, -4 is returned and both are in the
  // log.
  int result = 0;
  if (RdmProc_Init() < 0) {
    GameLog("RdmProc_Init() FAILED!\n");
    result = -1;
  }
  if (RdmAdjDiagInit() < 0) {
    GameLog("RdmAdjDiagInit() FAILED!\n");
    result = -2;
  }
  if (RdmAudDiagInit(mode) < 0) {
    GameLog("RdmAudDiagInit() FAILED!\n");
    result = -3;
  }
  if (RdmTicketInit(mode, meter0, meter1, output0, output1) < 0) {
    GameLog("RdmTicketInit() FAILED!\n");
    result = -4;
  }
  return result;
}

// ---- Games ------------------------------------------------------------------------------------

int Rdm_RecordGameIndexed(int tickets, int endFloor, int kittyLevel, int score, float money,
                          int index) {
  HistoryUpdate(tickets, score, money, index);
  return Rdm_RecordRecentGameIndexed(tickets, endFloor, kittyLevel, score, money, index);
}

int Rdm_RecordGame(int tickets, int endFloor, int kittyLevel, int score, float money) {
  return Rdm_RecordGameIndexed(tickets, endFloor, kittyLevel, score, money, -1);
}

int Rdm_RecordRecentGameIndexed(int tickets, int endFloor, int kittyLevel, int score, float money,
                                int index) {
  char name[AUD_NAME_MAX];
  rdmRecentHistAudit_T* r = Recent(index, name, sizeof name);
  if (!r) return 0;
  // A count outside the window cannot be used as an index, so the window starts again from its
  // first entry.
  if (r->count < 0 || r->count > RDM_RECENT_GAMES) r->count = 0;
  if (r->count == RDM_RECENT_GAMES) {
    // A full window drops its oldest game by moving the others down one place. The entries
    // therefore stay in order, oldest at 0 and newest at count - 1. memmove is needed because the
    // two ranges overlap.
    memmove(&r->entries[0], &r->entries[1], sizeof r->entries[0] * (RDM_RECENT_GAMES - 1));
  } else {
    r->count += 1;
  }
  // Adds up the games before the new one, whose own amounts join in the Percent call below. With
  // 1.00 paid on 1.00 played and a new game of 0.50 on 2.00, the result is 1.50 of 3.00, or 50.
  long double ticketMoney = 0, gameMoney = 0;
  for (int i = 0; i < r->count - 1; i++) {
    ticketMoney += r->entries[i].ticketMoney;
    gameMoney += r->entries[i].gameMoney;
  }
  rdmRecentHistEntry_T& e = r->entries[r->count - 1];
  // Every field of the entry is written, since after a shift this place still holds a copy of the
  // previous game.
  e.used = 1;
  e.ticketsWon = tickets;
  e.kittyLevel = kittyLevel;
  e.endFloor = endFloor;
  e.score = score;
  e.ticketMoney = static_cast<float>(tickets) * TicketValue();
  e.gameMoney = money;
  r->prevPercentPaidOut = r->percentPaidOut;
  r->percentPaidOut = Percent(ticketMoney + e.ticketMoney, gameMoney + money);
  return Aud_Save(name);
}

// Clears the two histories and the ticket audit of one set. Rdm_ClearHistoryIndexed leaves the
// ticket audit alone.
void Rdm_ResetAuditsIndexed(int index) {
  Clear("history", index);
  Clear("recenthistory", index);
  Rdm_ClearTicketAuditIndexed(index);
}

void Rdm_ResetAudits() {
  Rdm_ResetAuditsIndexed(-1);
  // These calls follow the clearing, so they work with the ticket audit already reset. The indexed
  // reset does not make them.
  Rdm_ResendOwed(0, 1);
  Rdm_ResendOwed(1, 1);
}

void Rdm_ClearHistoryIndexed(int index) {
  Clear("history", index);
  Clear("recenthistory", index);
}

void Rdm_ClearHistory() { Rdm_ClearHistoryIndexed(-1); }
void Rdm_ClearRecentHistoryIndexed(int index) { Clear("recenthistory", index); }
void Rdm_ClearRecentHistory() { Rdm_ClearRecentHistoryIndexed(-1); }

// ---- The recent window ------------------------------------------------------------------------

int Rdm_RecentTicketsIndexed(int index) {
  int64_t sum = 0;
  ForUsed(Recent(index), [&](const rdmRecentHistEntry_T& e) { sum += e.ticketsWon; });
  return static_cast<int>(sum);
}

// Adds the amounts stored with each game, so it reflects the ticket price at the time of each game
// and not the present one.
float Rdm_RecentTicketValueIndexed(int index) {
  long double sum = 0;
  ForUsed(Recent(index), [&](const rdmRecentHistEntry_T& e) { sum += e.ticketMoney; });
  return static_cast<float>(sum);
}

float Rdm_RecentMoneyIndexed(int index) {
  long double sum = 0;
  ForUsed(Recent(index), [&](const rdmRecentHistEntry_T& e) { sum += e.gameMoney; });
  return static_cast<float>(sum);
}

int Rdm_RecentScoreIndexed(int index) {
  const rdmRecentHistAudit_T* r = Recent(index);
  if (!r) return 0;
  int64_t sum = 0;
  for (const rdmRecentHistEntry_T& e : r->entries) sum += e.score;
  return static_cast<int>(sum);
}

// Gives the stored count and does not look at the entries' used marks.
int Rdm_RecentCountIndexed(int index) {
  const rdmRecentHistAudit_T* r = Recent(index);
  return r ? r->count : 0;
}

int Rdm_HistoryGamesIndexed(int index) {
  char name[AUD_NAME_MAX];
  const rdmHistoryAudit_T* h = History(index, name, sizeof name);
  return h ? h->games : 0;
}

// The tickets that the recent money should have bought at this payout fraction, less those won.
// With 10.00 played, a fraction of 0.3 and tickets worth 0.02, 150 are due; if 120 were won, 30
// are left. The result is negative when more were won than were due.
int Rdm_RecentKittyIndexed(float fraction, int index) {
  const double value = PayoutTicketValue("Rdm_RecentKitty");
  // Neither the fraction (a float) nor the ticket value (a money amount) is exact in binary: the
  // fraction is taken to a millionth, and a count within a billionth of a whole one is that
  // whole one, so that a payout that comes out whole stays whole.
  const long double exact = roundl(static_cast<long double>(fraction) * 1e6L) / 1e6L;
  // A ticket value of 0 or less cannot be divided by and counts as no tickets due, so the result
  // is then the won tickets with a minus sign.
  const long double count =
      value > 0 ? static_cast<long double>(Rdm_RecentMoneyIndexed(index)) * exact / value : 0;
  // Truncating alone would turn 149.9999999 into 149. The added billionth, about 0.00000015 here,
  // lifts it just over 150, while a true fraction such as 149.5 still drops to 149.
  const long double bought = truncl(count + fabsl(count) * 1e-9L);
  return static_cast<int>(bought) - Rdm_RecentTicketsIndexed(index);
}

int Rdm_RecentCountEndFloorIndexed(int endFloor, int index) {
  int count = 0;
  // The comparison yields 1 or 0, which is added to the count.
  ForUsed(Recent(index), [&](const rdmRecentHistEntry_T& e) { count += e.endFloor == endFloor; });
  return count;
}

// The average is taken over the games that ended on this floor only, and is 0 if there was none.
// Dividing in double keeps the fraction that an integer division would lose.
float Rdm_RecentAvgScoreEndFloorIndexed(int endFloor, int index) {
  int64_t sum = 0;
  int count = 0;
  ForUsed(Recent(index), [&](const rdmRecentHistEntry_T& e) {
    if (e.endFloor != endFloor) return;
    sum += e.score;
    count++;
  });
  return count ? static_cast<float>(static_cast<double>(sum) / count) : 0.0f;
}

float Rdm_RecentAvgScoreIndexed(int index) {
  int64_t sum = 0;
  int count = 0;
  ForUsed(Recent(index), [&](const rdmRecentHistEntry_T& e) {
    sum += e.score;
    count++;
  });
  return count ? static_cast<float>(static_cast<double>(sum) / count) : 0.0f;
}

void Rdm_UpdateHistoryPercentIndexed(int index) {
  char name[AUD_NAME_MAX];
  Rdm_UpdateHistoryPercent(History(index, name, sizeof name));
}

// The plain forms read the unnumbered audits by passing -1.
int Rdm_RecentTickets() { return Rdm_RecentTicketsIndexed(-1); }
float Rdm_RecentTicketValue() { return Rdm_RecentTicketValueIndexed(-1); }
float Rdm_RecentMoney() { return Rdm_RecentMoneyIndexed(-1); }
int Rdm_RecentScore() { return Rdm_RecentScoreIndexed(-1); }
int Rdm_RecentCount() { return Rdm_RecentCountIndexed(-1); }
int Rdm_HistoryGames() { return Rdm_HistoryGamesIndexed(-1); }
int Rdm_RecentKitty(float fraction) { return Rdm_RecentKittyIndexed(fraction, -1); }
int Rdm_RecentCountEndFloor(int endFloor) { return Rdm_RecentCountEndFloorIndexed(endFloor, -1); }
float Rdm_RecentAvgScoreEndFloor(int endFloor) {
  return Rdm_RecentAvgScoreEndFloorIndexed(endFloor, -1);
}
float Rdm_RecentAvgScore() { return Rdm_RecentAvgScoreIndexed(-1); }

// Works out the percentage again from the totals, for use after they were changed directly. Null
// selects the "history" record. Each call moves the present percentage into prevPercentPaidOut, so
// a second call without new amounts makes the two equal. Saving is left to the caller.
void Rdm_UpdateHistoryPercent(rdmHistoryAudit_T* record) {
  if (!record) record = static_cast<rdmHistoryAudit_T*>(Aud_GetRecord("history"));
  if (!record) return;
  record->prevPercentPaidOut = record->percentPaidOut;
  record->percentPaidOut = Percent(record->ticketValuePaid, record->moneyPlayed);
}

// As Rdm_UpdateHistoryPercent, but summed from the used entries of the window, with null for the
// unnumbered one. Saving is left to the caller.
void Rdm_UpdateRecentPercent(rdmRecentHistAudit_T* record) {
  if (!record) record = Recent(-1);
  if (!record) return;
  long double ticketMoney = 0, gameMoney = 0;
  ForUsed(record, [&](const rdmRecentHistEntry_T& e) {
    ticketMoney += e.ticketMoney;
    gameMoney += e.gameMoney;
  });
  record->prevPercentPaidOut = record->percentPaidOut;
  record->percentPaidOut = Percent(ticketMoney, gameMoney);
}

// ---- Lamps ------------------------------------------------------------------------------------

void Rdm_StartLampsSetIds(int lamp1, int lamp2, int levelLamp) {
  gRdmStartLamp1 = lamp1;
  gRdmStartLamp2 = lamp2;
  gRdmLevelLamp = levelLamp;
}

void Rdm_StartLampsUpdate(float cost) {
  const int64_t credit = CashBox_GetCreditUnits();
  const int64_t price = CurrencyToUnits(cost);
  // A credit above the price lights everything without asking for the coin values. A credit equal
  // to the price goes on to the coin tests below.
  if (price < credit) {
    Output(gRdmStartLamp1, true);
    Output(gRdmStartLamp2, true);
    Level(gRdmLevelLamp, true);
    return;
  }
  // Each start lamp asks whether one more coin of its own kind would lift the credit above the
  // price. At a price of 100 and a credit of 50, a coin0Value of 25 leaves the first dark (75) and
  // a coin1Value of 100 lights the second (150).
  Output(gRdmStartLamp1, credit + Adj_GetInt("coin", "coin0Value") > price);
  Output(gRdmStartLamp2, credit + Adj_GetInt("coin", "coin1Value") > price);
  // The level lamp allows for four coins of the third kind: at a price of 100 and a credit of 50,
  // a coin2Value of 25 reaches 150 and lights it. The value is widened before the multiplication
  // so that the product cannot overflow an int.
  Level(gRdmLevelLamp, price < credit + 4 * static_cast<int64_t>(Adj_GetInt("coin", "coin2Value")));
}

void Rdm_StartLampsSet(uint8_t lamp1On, uint8_t lamp2On, uint8_t levelOn) {
  Output(gRdmStartLamp1, lamp1On != 0);
  Output(gRdmStartLamp2, lamp2On != 0);
  // Written straight to the board channel, whose number is the lamp id counted from
  // VIO_CH_PWM_FIRST. The id is checked here because this path does not go through Level.
  if (gRdmLevelLamp >= 0) VIO_SetPwm(VIO_CH_PWM_FIRST + gRdmLevelLamp, levelOn ? 4095 : 0);
}

// A mode outside 1 to 4 becomes 0, which LampsJudged treats like mode 1.
void Rdm_LampModeSet(int mode) { gRdmLampMode = mode >= 1 && mode <= 4 ? mode : 0; }

void Rdm_LampIdsSetPwm(int output1, int output2, int pwm1, int pwm2) {
  gRdmLampPwmOutputs[0] = output1;
  gRdmLampPwmOutputs[1] = output2;
  gRdmLampPwms[0] = pwm1;
  gRdmLampPwms[1] = pwm2;
}

void Rdm_LampIdsSetOutputs(int output1, int output2, int output3) {
  gRdmLampOutputs[0] = output1;
  gRdmLampOutputs[1] = output2;
  gRdmLampOutputs[2] = output3;
}

void Rdm_LampsSetOutputs(uint8_t on1, uint8_t on2, uint8_t on3) {
  Output(gRdmLampOutputs[0], on1 != 0);
  Output(gRdmLampOutputs[1], on2 != 0);
  // The third lamp goes straight to the board channel, so both the check for a missing id and the
  // inversion (0 lights it) are repeated here.
  if (gRdmLampOutputs[2] >= 0) VIO_SetOutput(VIO_CH_OUTPUT_FIRST + gRdmLampOutputs[2], on3 ? 0 : 1);
}

void Rdm_LampsSetPwm(uint8_t on1, uint8_t on2, uint8_t on3, uint8_t on4) {
  Output(gRdmLampPwmOutputs[0], on1 != 0);
  Output(gRdmLampPwmOutputs[1], on2 != 0);
  Level(gRdmLampPwms[0], on3 != 0);
  Level(gRdmLampPwms[1], on4 != 0);
}

// Judges up to three lamps in mode 4. The fourth place of lit is filled but not used, as this set
// has three outputs. The first lamp follows the cash box credit, the others credit2 and credit3.
void Rdm_LampsUpdateByModeOutputs(float cost, float credit2, float credit3, float credit4) {
  bool lit[4];
  JudgeLamps(cost, credit2, credit3, credit4, LampsJudged(3), lit);
  Rdm_LampsSetOutputs(lit[0], lit[1], lit[2]);
}

// The same judgement for the PWM set, where mode 4 covers all four lamps: lamps 1 and 2 are
// outputs, 3 and 4 are PWM channels.
void Rdm_LampsUpdateByMode(float cost, float credit2, float credit3, float credit4) {
  bool lit[4];
  JudgeLamps(cost, credit2, credit3, credit4, LampsJudged(4), lit);
  Rdm_LampsSetPwm(lit[0], lit[1], lit[2], lit[3]);
}

// Forgets the ids and the mode without writing to any lamp. Lamps that should go dark must be
// switched off before this call, because afterwards their ids are gone.
void Rdm_LampsReset() {
  Rdm_StartLampsSetIds(-1, -1, -1);
  Rdm_LampModeSet(0);
  Rdm_LampIdsSetOutputs(-1, -1, -1);
  Rdm_LampIdsSetPwm(-1, -1, -1, -1);
}

// ---- Page texts -------------------------------------------------------------------------------

void Rdm_AwardLabels(int allowPoints, wchar_t* singular, wchar_t* plural, int size) {
  static const char* const kKeys[3][2] = {
      {"AwardLabelTickets_singular", "AwardLabelTickets_plural"},
      {"AwardLabelCoupons_singular", "AwardLabelCoupons_plural"},
      {"AwardLabelPoints_singular", "AwardLabelPoints_plural"},
  };
  const int label = Adj_GetInt("tickets", "awardLabel");
  const bool known = label == 0 || label == 1 || (label == 2 && allowPoints);
  // Both texts are emptied first, so an unknown label leaves them empty and terminated and callers
  // can insert them unchecked.
  PageCopy(singular, size, L"");
  PageCopy(plural, size, L"");
  if (!known) return;
  PageText(kKeys[label][0], singular, size);
  PageText(kKeys[label][1], plural, size);
}

// Finds the first table entry whose name occurs anywhere in the key and fills the format with the
// award words that entry calls for. The argument kinds must agree with the translated formats:
// kThree supplies plural, singular, plural in that order. A null or unlisted key gives
// "Unavailable".
int RdmAdjDiagItemNameHelpText(const char* key, const wchar_t* format, wchar_t* out, int size) {
  enum Args { kSingular, kPlural, kThree };
  static const struct {
    const char* key;
    Args args;
  } kItems[] = {
      {"ticketMode_NAME", kSingular},       {"ticketMode_HELP", kPlural},
      {"fixedTicketAward_HELP", kPlural},   {"ticketMultiplier_NAME", kSingular},
      {"ticketMultiplier_HELP", kThree},    {"ticketValue_NAME", kSingular},
      {"ticketValue_HELP", kSingular},      {"singleDispenserLimit_HELP", kPlural},
      {"dispenserRetryMode_HELP", kPlural},
  };
  wchar_t singular[128], plural[128];
  Rdm_AwardLabels(1, singular, plural, 128);
  for (const auto& item : kItems) {
    if (!key || !strstr(key, item.key)) continue;
    switch (item.args) {
      case kSingular: return localizationFormatChecked(out, size, format, "S", singular);
      case kPlural: return localizationFormatChecked(out, size, format, "S", plural);
      case kThree:
        return localizationFormatChecked(out, size, format, "SSS", plural, singular, plural);
    }
  }
  PageCopy(out, size, kUnavailable);
  return 0;
}

// All names listed here take the plural award word. The label is looked up only after a match, and
// other keys give "Unavailable".
int RdmAudDiagItemNameText(const char* key, const wchar_t* format, wchar_t* out, int size) {
  static const char* const kKeys[] = {
      "ticketsAwardedPlayer1_NAME",
      "ticketsDispensedPlayer1_NAME",
      "ticketsOwedPlayer1_NAME",
      "ticketsAwardedPlayer2_NAME",
      "ticketsDispensedPlayer2_NAME",
      "ticketsOwedPlayer2_NAME",
      "ticketsAwardedTotal_NAME",
      "ticketsDispensedTotal_NAME",
      "ticketsOwedTotal_NAME",
      "totTixPaidOut_NAME",
      "avgTixGame_NAME",
      "totTicketValue_NAME",
  };
  for (const char* k : kKeys) {
    if (!key || !strstr(key, k)) continue;
    wchar_t singular[128], plural[128];
    Rdm_AwardLabels(0, singular, plural, 128);
    return localizationFormatChecked(out, size, format, "S", plural);
  }
  PageCopy(out, size, kUnavailable);
  return 0;
}

int TicketAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size) {
  char audit[AUD_NAME_MAX], field[64];
  // A key of another form, or of an audit with another record type, returns 0 with the output
  // untouched. The type check must come before the cast of the record below.
  if (!PageValueAudit(key, "rdmTicketAudit_T", audit, sizeof audit, field, sizeof field)) {
    return 0;
  }
  const rdmTicketAudit_T* t = static_cast<rdmTicketAudit_T*>(Aud_GetRecord(audit));
  if (!t) {
    PageCopy(out, size, kUnavailable);
    return 0;
  }
  const int64_t a1 = t->ticketsAwardedPlayer1, o1 = t->ticketsOwedPlayer1;
  const int64_t a2 = t->ticketsAwardedPlayer2, o2 = t->ticketsOwedPlayer2;
  const int pct = static_cast<int>(GetTargetPayoutPercent());
  // Dispensed tickets are not stored but derived as awarded less owed: 120 awarded and 20 owed
  // show 100. The sums are made in 64 bits and narrowed when written.
  const struct {
    const char* field;
    int64_t value;
  } kFields[] = {
      {"ticketsAwardedPlayer1", a1},        {"ticketsDispensedPlayer1", a1 - o1},
      {"ticketsOwedPlayer1", o1},           {"ticketsAwardedPlayer2", a2},
      {"ticketsDispensedPlayer2", a2 - o2}, {"ticketsOwedPlayer2", o2},
      {"ticketsAwardedTotal", a1 + a2},     {"ticketsDispensedTotal", a1 - o1 + a2 - o2},
      {"ticketsOwedTotal", o1 + o2},        {"expectedPercent", pct},
  };
  for (const auto& f : kFields) {
    if (strcmp(field, f.field) == 0) {
      return localizationFormatChecked(out, size, format, "i", static_cast<int>(f.value));
    }
  }
  if (strcmp(field, "ticketsEscrow") == 0) {
    // With ticketMode 0 the escrow shows 0. Otherwise the whole percentage becomes a fraction, 30
    // giving about 0.3, and Rdm_RecentKitty rounds off the float error.
    const int escrow = Adj_GetInt("tickets", "ticketMode") != 0 ? Rdm_RecentKitty(pct * 0.01f) : 0;
    return localizationFormatChecked(out, size, format, "i", escrow);
  }
  PageCopy(out, size, kUnavailable);
  return 0;
}

int HistoryAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size) {
  char audit[AUD_NAME_MAX], field[64];
  if (!PageValueAudit(key, "rdmRecentHistAudit_T", audit, sizeof audit, field, sizeof field)) {
    return 0;
  }
  const rdmRecentHistAudit_T* r = static_cast<rdmRecentHistAudit_T*>(Aud_GetRecord(audit));
  if (!r) {
    PageCopy(out, size, kUnavailable);
    return 0;
  }
  if (strcmp(field, "percentPaidOut") == 0) {
    return localizationFormatChecked(out, size, format, "f",
                                     static_cast<double>(r->percentPaidOut));
  }
  static const char* const kWaves[] = {"wave1Tix", "wave2Tix", "wave3Tix", "wave4Tix"};
  for (int i = 0; i < 4; i++) {
    if (strcmp(field, kWaves[i]) == 0) {
      // The names count from 1 and the floors from 0, so "wave1Tix" shows the number of recent
      // games whose endFloor is 0.
      return localizationFormatChecked(out, size, format, "i", Rdm_RecentCountEndFloor(i));
    }
  }
  PageCopy(out, size, kUnavailable);
  return 0;
}

// ---- Pages ------------------------------------------------------------------------------------

namespace {

// Passes a missing record on as a null key, which the text functions accept.
const char* RecordKey(const TextParams* record) { return record ? record->key : nullptr; }

// The callbacks from here on only adapt the translation system's signature to the text functions
// above, which take a plain key.
int AdjItemNameHelpCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return RdmAdjDiagItemNameHelpText(RecordKey(record), format, out, size);
}
int AudItemNameCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return RdmAudDiagItemNameText(RecordKey(record), format, out, size);
}
int TicketAuditCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return TicketAuditValueText(RecordKey(record), format, out, size);
}
int HistoryAuditCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  return HistoryAuditValueText(RecordKey(record), format, out, size);
}

// Installing, hiding and showing all take the page name from here, so they must be given the same
// mode to mean the same page. Any mode other than 2 is the single-player page.
const char* TicketPage(int mode) {
  return mode == 2 ? "DiagMenuAuditsTickets2P" : "DiagMenuAuditsTickets";
}

}  // namespace

int RdmAdjDiagInit() {
  localizationInstallCallback("textCallback_RdmAdjDiagMenuItemNameHelp", AdjItemNameHelpCallback);
  return 0;
}

int RdmAudDiagInit(int mode) {
  // The texts serve the page and the history layout alike, so they are bound even while the
  // page cannot be installed.
  localizationInstallCallback("textCallback_TicketAuditValue", TicketAuditCallback);
  localizationInstallCallback("textCallback_HistoryAuditValue", HistoryAuditCallback);
  localizationInstallCallback("textCallback_RdmAudDiagMenuItemName", AudItemNameCallback);
  const int rc = mode == 2 ? DiagInstallMenu("MenuType_DiagAuditTickets2P", TicketPage(mode),
                                             "DiagMenuAudits", 103, "DiagAudTickets2PLayout")
                           : DiagInstallMenu("MenuType_DiagAuditTickets", TicketPage(mode),
                                             "DiagMenuAudits", 103, "DiagAudTicketsLayout");
  // Reduces the result to three codes: -1 stays -1, anything lower becomes -2, and 0 or more
  // becomes 0.
  return rc < 0 ? (rc < -1 ? -2 : -1) : 0;
}

// Takes the page out of the audits menu; RdmAudDiagShowTickets links it in again under the same
// parent.
void RdmAudDiagHideTickets(int mode) { DiagUnlinkMenu(TicketPage(mode), "DiagMenuAudits"); }

void RdmAudDiagShowTickets(int mode) { DiagLinkMenu(TicketPage(mode), "DiagMenuAudits"); }
