/*
 * Books money per source in the audit "cashbox" and draws it out again for spends, which are also
 * entered by category in "cashbox_out". CashBox_CollectMoneyIn turns presses into amounts, and
 * money-in ends in CashBox_AddMoneyUnits, which updates the books, runs the callbacks, queues coin
 * meter pulses and saves. Spends go through Draw, which moves units from left to spent. Float
 * amounts are turned into whole units before they are booked or spent. CashBox_Init has to succeed
 * before presses are booked; until then coin presses wait in gUnbookedPresses. Unsent meter pulses
 * are mirrored in the record, so a restart can hand them over again.
 */
#include "operator/cashbox.h"

#include <math.h>
#include <stdlib.h>

#include "core/gamelog.h"
#include "datatypes/rtdtcore.h"
#include "io/input.h"
#include "io/iolib.h"
#include "io/vio.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/currency.h"
#include "operator/meterbacklog.h"

namespace {

const char kAudit[] = "cashbox";
const char kOutAudit[] = "cashbox_out";
const char* const kCoinValues[4] = {"coin0Value", "coin1Value", "coin2Value", "coin3Value"};

CashBoxCallback gCashBoxMoneyInCallbacks[CASHBOX_SOURCES];
CashBoxCallback gCashBoxDrawCallbacks[CASHBOX_SOURCES];
CashBoxMoneyInHook gCashBoxMoneyInHook;
// Gates the service credits alone; coin presses are booked whatever it holds.
int gCashBoxMoneyInEnabled;
int gCashBoxUp;                // CashBox_Init found the record
uint32_t gUnbookedPresses[4];  // coin presses seen before the cash box was up
// Saved coin meter pulses of meters 0 and 1 that could not be handed to the board library at the
// start (no board library to take them); those handed are in the meters' backlog.
int32_t gMeterUnhanded[2];

// The records as the data set must declare them: the members the cash box reads and writes.
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
// The member lists end with an empty entry. A member the code starts to use has to be listed here
// too, or CashBox_Init checks the record without it.
const RTDTMirrorMember kSourceMembers[] = {M(CashBoxSource, in),      M(CashBoxSource, spent),
                                           M(CashBoxSource, left),    M(CashBoxSource, pulses),
                                           M(CashBoxSource, entries), {}};
const RTDTMirrorMember kBoxMembers[] = {M(CashBoxAudits, moneyIn),
                                        M(CashBoxAudits, moneySpent),
                                        M(CashBoxAudits, credit),
                                        M(CashBoxAudits, sources),
                                        M(CashBoxAudits, lastSpendLowSource),
                                        M(CashBoxAudits, lastSpendSource),
                                        M(CashBoxAudits, lastReference),
                                        M(CashBoxAudits, lastSource),
                                        M(CashBoxAudits, unpaidSpends),
                                        M(CashBoxAudits, meterPulses),
                                        {}};
const RTDTMirrorMember kOutMembers[] = {
    M(CashBoxOutCategory, total), M(CashBoxOutCategory, sources), {}};
#undef M
const RTDTMirrorType kLayouts[] = {
    {"CashBoxSource", sizeof(CashBoxSource), kSourceMembers},
    {"CashBoxAudits", sizeof(CashBoxAudits), kBoxMembers},
    {"CashBoxOutCategory", sizeof(CashBoxOutCategory), kOutMembers},
    {"CashBoxOutAudits", sizeof(CashBoxOutAudits), nullptr},
};

// Looked up afresh by each operation and null when there is no such record, so callers test it
// before use.
CashBoxAudits* Box() { return static_cast<CashBoxAudits*>(Aud_GetRecord(kAudit)); }
CashBoxOutAudits* Out() { return static_cast<CashBoxOutAudits*>(Aud_GetRecord(kOutAudit)); }

// For callbacks and float results only: a float keeps 24 significant bits, so large amounts lose
// their lowest units. The books themselves stay in int64_t.
float Money(int64_t units) { return static_cast<float>(CurrencyFromUnits(units)); }

bool ValidSource(int source) { return source >= 0 && source < CASHBOX_SOURCES; }

void SaveBoth() {
  Aud_Save(kAudit);
  Aud_Save(kOutAudit);
}

// Brings the totals back in step with the sources.
void Resum(CashBoxAudits* box) {
  // Sums into locals and then overwrites the three totals; the sources are taken as the truth and
  // are not changed.
  int64_t in = 0, spent = 0, left = 0;
  for (const CashBoxSource& s : box->sources) {
    in += s.in;
    spent += s.spent;
    left += s.left;
  }
  box->moneyIn = in;
  box->moneySpent = spent;
  box->credit = left;
}

// Draws take units from source s of the box, booking them in the category row when there is one.
void Draw(CashBoxAudits* box, CashBoxOutCategory* row, int s, int64_t take) {
  // The callback runs first and still sees the money in the source. Below it, each unit leaves
  // left and enters spent, in the source and in the totals alike, so in and moneyIn need no
  // change. The caller has already checked that the source holds the units.
  if (gCashBoxDrawCallbacks[s]) gCashBoxDrawCallbacks[s](s, Money(take));
  box->credit -= take;
  box->moneySpent += take;
  box->sources[s].left -= take;
  box->sources[s].spent += take;
  if (row) {
    row->total += take;
    row->sources[s].spent += take;
  }
}

CashBoxOutCategory* Row(CashBoxOutAudits* out, int category) {
  // A category outside 0..15 gives null: the spend still goes through, with no category entry.
  return category >= 0 && category < CASHBOX_OUT_CATEGORIES ? &out->categories[category] : nullptr;
}

// The cash box's pulses the board has not been sent.
int32_t MeterUnsent(int m) {
  return MeterBacklogUnsent(METER_OWNER_CASHBOX, m) + gMeterUnhanded[m];
}

// Brings the record's unsent pulses up to date; true when they changed.
bool NoteMeterPulses(CashBoxAudits* box) {
  bool changed = false;
  for (int m = 0; m < 2; m++) {
    // An absolute count replaces the stored one, so calling this twice does no harm. The result
    // spares MeterPulsesSent a save when nothing moved.
    const int32_t unsent = MeterUnsent(m);
    changed |= box->meterPulses[m] != unsent;
    box->meterPulses[m] = unsent;
  }
  return changed;
}

// A status command took coin meter pulses to the board: they are no longer sent after a restart.
void MeterPulsesSent() {
  CashBoxAudits* box = Box();
  if (gCashBoxUp && box && NoteMeterPulses(box)) Aud_Save(kAudit);
}

// Pulses booked before a restart that the board was not sent go to it now, once.
void ResendMeterPulses(CashBoxAudits* box) {
  // The record already counts whatever the backlog holds from an earlier start, so the backlog is
  // emptied first; otherwise a second CashBox_Init would send those pulses twice.
  MeterBacklogForget(METER_OWNER_CASHBOX);
  for (int m = 0; m < 2; m++) {
    gMeterUnhanded[m] = 0;
    const int32_t pulses = box->meterPulses[m];
    if (pulses <= 0) continue;
    if (MeterBacklogAdd(METER_OWNER_CASHBOX, m, pulses) != 0) {
      // Kept here so that MeterUnsent still includes them. Without this the next NoteMeterPulses
      // would write a smaller count and the pulses would be lost from the record.
      gMeterUnhanded[m] = pulses;
      GameLog("CashBox_Init(): %d pulses of coin meter %d cannot be sent; they stay booked\n",
              pulses, m);
    }
  }
}

void ClearCallbacks() {
  for (int s = 0; s < CASHBOX_SOURCES; s++) {
    gCashBoxMoneyInCallbacks[s] = nullptr;
    gCashBoxDrawCallbacks[s] = nullptr;
  }
  gCashBoxMoneyInHook = nullptr;
}

}  // namespace

int CashBox_Init() {
  // Callbacks and the hook set before this call are dropped, even when the start then fails, so
  // they have to be registered afterwards.
  ClearCallbacks();
  // Comes before the record is used through the structs, whose offsets hold only if the data set
  // declares the same layout.
  if (Aud_CheckOwnerLayouts("CashBox_Init()", kLayouts,
                            int(sizeof kLayouts / sizeof kLayouts[0]))) {
    return -1;
  }
  if (!Box()) {
    GameLog("CashBox_Init(): the audit '%s' has no definition\n", kAudit);
    return -1;
  }
  gCashBoxUp = 1;
  gCashBoxMoneyInEnabled = 1;
  ResendMeterPulses(Box());
  // Installed after the saved pulses are back in the backlog; a report arriving before that would
  // overwrite the record's count with too small a number.
  VIO_SetCoinMeterSentHook(MeterPulsesSent);
  return 0;
}

void CashBox_Reset() {
  ClearCallbacks();
  gCashBoxMoneyInEnabled = 0;
  // With this at 0 MeterPulsesSent leaves the record alone, so emptying the backlog below does not
  // erase the saved pulses and the next CashBox_Init can hand them over.
  gCashBoxUp = 0;
  for (uint32_t& n : gUnbookedPresses) n = 0;
  MeterBacklogForget(METER_OWNER_CASHBOX);
  for (int32_t& n : gMeterUnhanded) n = 0;
  VIO_SetCoinMeterSentHook(nullptr);
}

int CashBox_CollectMoneyIn() {
  uint32_t coins[4];
  for (int i = 0; i < 4; i++) coins[i] = InputButtonPressed(CASHBOX_INPUT_COIN0 + i);
  const uint32_t service = InputButtonPressed(CASHBOX_INPUT_SERVICE);
  if (!gCashBoxUp || !Box()) {
    // Only coin presses are carried over; service presses from this time are not booked later.
    for (int i = 0; i < 4; i++) gUnbookedPresses[i] += coins[i];
    return 0;
  }
  for (int i = 0; i < 4; i++) {
    // Two presses kept from before the start and one new one make n = 3; at a coin value of 25
    // units that is one booking of 75 units with a pulse count of 3.
    const uint32_t n = coins[i] + gUnbookedPresses[i];
    gUnbookedPresses[i] = 0;
    if (n == 0) continue;
    const int64_t units = static_cast<int64_t>(n) * Adj_GetInt("coin", kCoinValues[i]);
    // The hook is asked once per slot and frame, with the amount of all its presses together.
    // Without a hook the pulses go to meter 0.
    const int meterMode = gCashBoxMoneyInHook ? gCashBoxMoneyInHook(i, Money(units)) : 1;
    CashBox_AddMoneyUnits(i, units, static_cast<int>(n), meterMode);
  }
  if (service != 0 && gCashBoxMoneyInEnabled) {
    const int64_t units = static_cast<int64_t>(service) * Adj_GetInt("coin", "serviceValue");
    CashBox_AddMoneyUnits(CASHBOX_SOURCE_SERVICE, units, static_cast<int>(service), 0);
  }
  return 0;
}

int CashBox_AddMoneyUnits(int source, int64_t units, int count, int meterMode) {
  CashBoxAudits* box = Box();
  if (!box || !ValidSource(source)) return -1;
  // Zero units pass: the entry and its pulse count are recorded and the credit stays as it is.
  if (units < 0) {
    GameLog("CashBox_AddMoney(): a booking of %lld units to source %d is refused\n",
            static_cast<long long>(units), source);
    return -1;
  }
  // With this adjustment on, money of coin slot 1 is booked as card money and moves no coin meter.
  // The switch comes before the comparison with the last source, so that one sees the card source.
  if (source == 1 && Adj_GetInt("altPay", "coinSlot2CC") != 0) {
    source = CASHBOX_SOURCE_CARD;
    meterMode = 0;
  }
  const int last = box->lastSource;
  // The last source comes from the saved record, so it is range-checked before it indexes the
  // arrays.
  if (ValidSource(last) && last != source && gCashBoxDrawCallbacks[last]) {
    gCashBoxDrawCallbacks[last](last, Money(box->sources[last].left));
  }
  CashBoxSource& s = box->sources[source];
  box->lastSource = source;
  box->moneyIn += units;
  box->credit += units;
  s.pulses += count;
  s.in += units;
  s.entries += 1;
  s.left += units;
  // Runs after the books are updated but before they are saved, so the callback already sees the
  // new credit.
  if (gCashBoxMoneyInCallbacks[source]) gCashBoxMoneyInCallbacks[source](source, Money(units));
  if (meterMode != 0) {
    const int unit = Adj_GetInt("coin", "coinBaseIncUnit");
    // Whole units only: 250 units at an increment of 100 give 2 pulses, and 75 units give none. An
    // increment of 0 or less gives one pulse per booking, which also avoids a division by zero.
    const int64_t pulses = unit > 0 ? units / unit : 1;
    const int meter = meterMode == 2 ? 1 : 0;
    if (pulses > 0) MeterBacklogAdd(METER_OWNER_CASHBOX, meter, static_cast<int>(pulses));
  }
  // Has to follow the queueing above, so that a single save stores the money together with the
  // pulses it still owes the meter.
  NoteMeterPulses(box);
  Aud_Save(kAudit);
  return 0;
}

int CashBox_AddMoney(int source, float amount, int count, int meterMode) {
  return CashBox_AddMoneyUnits(source, CurrencyToUnits(amount), count, meterMode);
}

int CashBox_AddMoneyWithReference(int source, float amount, int reference, int meterMode) {
  CashBoxAudits* box = Box();
  if (!box) return -1;
  box->lastReference = reference;
  return CashBox_AddMoney(source, amount, 1, meterMode);
}

float CashBox_GetCredit() { return Money(CashBox_GetCreditUnits()); }

int64_t CashBox_GetCreditUnits() {
  const CashBoxAudits* box = Box();
  return box ? box->credit : 0;
}

int64_t CashBox_SpendCreditUnits(int64_t amount, int category) {
  CashBoxAudits* box = Box();
  CashBoxOutAudits* out = Out();
  if (!box || !out) return 0;
  if (amount <= 0 || amount > box->credit) return 0;
  // All or nothing: the sources must cover the whole amount before anything is drawn.
  int64_t covered = 0;
  // A source with a negative left counts as empty here, matching the draw loop below, which skips
  // it.
  for (const CashBoxSource& s : box->sources) covered += s.left > 0 ? s.left : 0;
  if (covered < amount) {
    GameLog(
        "CashBox_SpendCredit(): the sources hold %lld units, %lld were asked for; the "
        "credit is set back to what they hold\n",
        static_cast<long long>(covered), static_cast<long long>(amount));
    box->unpaidSpends += 1;
    // With a credit of 100 and sources holding 80, a spend of 100 is refused and the credit
    // becomes 80, so the next request that size already stops at the credit check.
    Resum(box);
    SaveBoth();
    return 0;
  }
  CashBoxOutCategory* row = Row(out, category);
  int64_t remaining = amount;
  int64_t lastTake = 0;
  int finish = CASHBOX_SOURCES - 1;
  for (int s = 0; s < CASHBOX_SOURCES && remaining > 0; s++) {
    const int64_t left = box->sources[s].left;
    // Lower sources pay first. For 100 units with 75 in source 0 and 50 in source 4, the loop
    // takes 75 and then 25, leaving 25 in source 4.
    const int64_t take = left < remaining ? left : remaining;
    if (take <= 0) continue;
    Draw(box, row, s, take);
    remaining -= take;
    lastTake = take;
    finish = s;
  }
  box->lastSpendLowSource = finish < 6 ? 1 : 0;
  // The last take equals the amount only if one source paid it all. In the split above it is 25 of
  // 100, so -1 is stored.
  box->lastSpendSource = lastTake == amount ? finish : -1;
  SaveBoth();
  return amount;
}

float CashBox_SpendCredit(float amount, int category) {
  return Money(CashBox_SpendCreditUnits(CurrencyToUnits(amount), category));
}

int64_t CashBox_SpendFromSourceUnits(int64_t amount, int source, int category) {
  CashBoxAudits* box = Box();
  CashBoxOutAudits* out = Out();
  if (!box || !out || !ValidSource(source)) return 0;
  // Tests the source as well as the total credit, so other sources never make up a shortfall.
  if (amount <= 0 || amount > box->credit || amount > box->sources[source].left) return 0;
  Draw(box, Row(out, category), source, amount);
  box->lastSpendLowSource = source < 6 ? 1 : 0;
  box->lastSpendSource = source;
  SaveBoth();
  return amount;
}

float CashBox_SpendFromSource(float amount, int source, int category) {
  return Money(CashBox_SpendFromSourceUnits(CurrencyToUnits(amount), source, category));
}

int CashBox_RescaleCurrency(float oldUnit, float newUnit) {
  CashBoxAudits* box = Box();
  if (!box) return -1;
  // Written as a negated comparison so that NaN is refused too.
  if (!(oldUnit > 0.0f) || !(newUnit > 0.0f)) {
    GameLog(
        "CashBox_RescaleCurrency(): the units %g and %g cannot scale the money; nothing "
        "changes\n",
        static_cast<double>(oldUnit), static_cast<double>(newUnit));
    return -1;
  }
  const long double factor = static_cast<long double>(newUnit) / oldUnit;
  // Below half the int64_t maximum of about 9.2e18, so spent + left of one source still fits in
  // its in. All sources are checked before the first is changed, so a refusal leaves no
  // half-scaled books.
  const long double limit = 4.0e18L;
  for (const CashBoxSource& s : box->sources) {
    if (fabsl(s.spent * factor) > limit || fabsl(s.left * factor) > limit) {
      GameLog("CashBox_RescaleCurrency(): scaling by %Lg would overflow; nothing changes\n",
              factor);
      return -1;
    }
  }
  // Each source's spent and left are rounded to whole units and its in is their sum, so the
  // books stay exact.
  for (CashBoxSource& s : box->sources) {
    // At a factor of 0.5, spent 25 and left 25 each round to 13 and in becomes 26; scaling the old
    // in of 50 directly would give 25 and break the sum.
    s.spent = llroundl(s.spent * factor);
    s.left = llroundl(s.left * factor);
    s.in = s.spent + s.left;
  }
  Resum(box);
  Aud_Save(kAudit);
  return 0;
}

void CashBox_DisableMoneyIn() { gCashBoxMoneyInEnabled = 0; }
void CashBox_EnableMoneyIn() { gCashBoxMoneyInEnabled = 1; }
int CashBox_MoneyInEnabled() { return gCashBoxMoneyInEnabled; }

float CashBox_GetTotalIn() {
  const CashBoxAudits* box = Box();
  return box ? Money(box->moneyIn) : 0.0f;
}

float CashBox_GetSourceIn(int source) {
  const CashBoxAudits* box = Box();
  return box && ValidSource(source) ? Money(box->sources[source].in) : 0.0f;
}

float CashBox_GetSourceCredit(int source) {
  const CashBoxAudits* box = Box();
  return box && ValidSource(source) ? Money(box->sources[source].left) : 0.0f;
}

int CashBox_GetLastSpendSource() {
  const CashBoxAudits* box = Box();
  // -1 stands both for a spend split over several sources and for a missing record.
  return box ? box->lastSpendSource : -1;
}

int CashBox_SetLastReference(int reference) {
  CashBoxAudits* box = Box();
  if (!box) return -1;
  box->lastReference = reference;
  return 0;
}

int CashBox_GetLastReference() {
  const CashBoxAudits* box = Box();
  return box ? box->lastReference : 0;
}

int CashBox_SetCallback(int kind, int source, CashBoxCallback fn) {
  // A null fn is accepted and removes the callback, since each call site tests the pointer first.
  if (kind < 0 || kind > 1 || !ValidSource(source)) return -1;
  (kind == 0 ? gCashBoxMoneyInCallbacks : gCashBoxDrawCallbacks)[source] = fn;
  return 0;
}

CashBoxCallback CashBox_GetCallback(int kind, int source) {
  if (kind < 0 || kind > 1 || !ValidSource(source)) return nullptr;
  return (kind == 0 ? gCashBoxMoneyInCallbacks : gCashBoxDrawCallbacks)[source];
}

void CashBox_SetMoneyInHook(CashBoxMoneyInHook hook) { gCashBoxMoneyInHook = hook; }

bool CashBox_IsZero(float amount) {
  // With a divisor of 100, 0.014 rounds to 1 unit and counts as zero, while 0.02 gives 2 and does
  // not.
  return llround(fabs(static_cast<double>(amount)) * CurrencyMoneyDivisor()) <= 1;
}

float CashBox_SnapZero(float amount) { return CashBox_IsZero(amount) ? 0.0f : amount; }

int CashBox_Compare(float a, float b) {
  // The tolerance makes equality non-transitive: at a divisor of 100, 0.00 equals 0.01 and 0.01
  // equals 0.02, yet 0.00 is less than 0.02. That rules it out as a sorting order.
  if (CashBox_IsZero(a - b)) return 0;
  return a < b ? -1 : 1;
}
