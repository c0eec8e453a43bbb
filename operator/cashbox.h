// The cash box: coins and service credits become credit, every amount is booked by money source,
// and credit is spent when a game is bought. Its whole state is the audit "cashbox" (the spends
// by category in "cashbox_out"), so credit survives a restart.
//
// Money is exact: whole units of the smallest stored unit (operator/currency.h), in 64-bit words.
// For every source in = spent + left, and moneyIn, moneySpent and credit are the sums of the
// sources' in, spent and left. The float operations take and give currency amounts, rounded to
// the nearest unit; the *Units operations are the exact ones.
//
// The road of a coin: the board's coin switch becomes a press of a game input (io), the frame
// step calls CashBox_CollectMoneyIn once per frame, the attract process compares the credit with
// the game's cost and the game flow spends it. Depends on: core, io (input state, coin meters),
// stores/adjust.h, stores/audit.h, operator/currency.h, datatypes/rtdtcore. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "io/inputids.h"

enum {
  CASHBOX_SOURCES = 12,  // 0..3 coin slots, 4 service credits, 9 card
  CASHBOX_SOURCE_SERVICE = 4,
  CASHBOX_SOURCE_CARD = 9,
  CASHBOX_OUT_CATEGORIES = 16,            // 0 a game bought, 2 credit cleared by the operator
  CASHBOX_INPUT_COIN0 = INPUT_COIN0,      // game inputs of coin slots 0..3
  CASHBOX_INPUT_SERVICE = INPUT_SERVICE,  // the service-credit button
};

#pragma pack(push, 4)
// One money source (record type "CashBoxSource", 32 bytes).
struct CashBoxSource {
  int64_t in;
  int64_t spent;
  int64_t left;
  int32_t pulses;
  int32_t entries;
};

// The audit "cashbox" (record type "CashBoxAudits", 436 bytes: 64-bit words on the 32-bit layout).
struct CashBoxAudits {
  int64_t moneyIn;
  int64_t moneySpent;
  int64_t credit;
  CashBoxSource sources[CASHBOX_SOURCES];
  int32_t lastSpendLowSource;  // 1 when the last spend finished at a source below 6
  int32_t lastSpendSource;     // the source that paid the whole last spend, or -1
  int32_t lastReference;
  int32_t lastSource;      // source of the last money-in
  int32_t unpaidSpends;    // spends refused because the sources did not cover them
  int32_t meterPulses[2];  // coin meter pulses of meters 0 and 1 not yet sent to the board
};

// A spend category of "cashbox_out": its total and what each source paid (the spent words).
struct CashBoxOutCategory {
  int64_t total;
  CashBoxSource sources[CASHBOX_SOURCES];
};

// The audit "cashbox_out" (record type "CashBoxOutAudits").
struct CashBoxOutAudits {
  CashBoxOutCategory categories[CASHBOX_OUT_CATEGORIES];
};
#pragma pack(pop)

static_assert(sizeof(CashBoxSource) == 32, "CashBoxSource layout");
static_assert(offsetof(CashBoxAudits, sources) == 24, "CashBoxAudits layout");
static_assert(offsetof(CashBoxAudits, lastSpendLowSource) == 408, "CashBoxAudits layout");
static_assert(offsetof(CashBoxAudits, unpaidSpends) == 424, "CashBoxAudits layout");
static_assert(offsetof(CashBoxAudits, meterPulses) == 428, "CashBoxAudits layout");
static_assert(sizeof(CashBoxAudits) == 436, "CashBoxAudits layout");
static_assert(sizeof(CashBoxOutCategory) == 392, "CashBoxOutCategory layout");
static_assert(sizeof(CashBoxOutAudits) == 16 * 392, "CashBoxOutAudits layout");

// Callbacks per source: money in (source, amount) after money is booked from it; draw (source,
// amount) before money is drawn from it in a spend, and with (previous source, its left credit)
// when money arrives from another source than the last one.
typedef void (*CashBoxCallback)(int source, float amount);
// Asked for each coin-slot booking: (coin slot, amount) -> meter mode (0 none, 1 meter 0,
// 2 meter 1).
typedef int (*CashBoxMoneyInHook)(int slot, float amount);

// Start-up step after Currency_Init: checks the record, clears the callbacks and the hook and
// enables collection. 0, or -1 when the audit "cashbox" has no definition.
int CashBox_Init();
// Per frame after the input loop: books the presses of the coin-slot inputs 383..386 (always,
// whatever the collection flag; presses seen before the cash box is up are booked by its first
// collection) and of the service input 381 (only while collection is on: otherwise the button
// is the operator pages' "back"). 0.
int CashBox_CollectMoneyIn();

// Books money in from a source (0..11): count pulses, meter mode 0 none, 1 coin meter 0,
// 2 coin meter 1 (one pulse per "coinBaseIncUnit" of money). 0, or -1 for a bad source or
// without record.
int CashBox_AddMoney(int source, float amount, int count, int meterMode);
int CashBox_AddMoneyUnits(int source, int64_t units, int count, int meterMode);
// Stores the reference, then books with a pulse count of 1. 0 (-1 as above).
int CashBox_AddMoneyWithReference(int source, float amount, int reference, int meterMode);

float CashBox_GetCredit();
int64_t CashBox_GetCreditUnits();
// Spends across the sources in order, all or nothing: the amount spent, or 0 when the amount is
// not above 0, exceeds the credit, the sources do not cover it (counted in unpaidSpends and the
// totals brought back in step with the sources) or a record is missing. Category: the
// "cashbox_out" row (16 or more: none).
float CashBox_SpendCredit(float amount, int category);
int64_t CashBox_SpendCreditUnits(int64_t units, int category);
// Spends from one source only, all or nothing.
float CashBox_SpendFromSource(float amount, int source, int category);
int64_t CashBox_SpendFromSourceUnits(int64_t units, int source, int category);
// Scales every money amount by newUnit / oldUnit (the currency's default game costs), rounded to
// whole units with the sums kept exact; pulses, entries and "cashbox_out" stay. Either unit not
// above 0: logged, nothing changes. 0, or -1 when nothing was scaled.
int CashBox_RescaleCurrency(float oldUnit, float newUnit);

void CashBox_DisableMoneyIn();
void CashBox_EnableMoneyIn();
int CashBox_MoneyInEnabled();

float CashBox_GetTotalIn();
float CashBox_GetSourceIn(int source);
float CashBox_GetSourceCredit(int source);
int CashBox_GetLastSpendSource();
int CashBox_SetLastReference(int reference);
int CashBox_GetLastReference();
// Kind 0 money-in, 1 draw. -1 / null for a kind above 1 or a source outside 0..11.
int CashBox_SetCallback(int kind, int source, CashBoxCallback fn);
CashBoxCallback CashBox_GetCallback(int kind, int source);
void CashBox_SetMoneyInHook(CashBoxMoneyInHook hook);

// The tolerance of amounts given as floats: an amount within one unit of 0 counts as zero, two
// amounts within one unit of each other are equal.
bool CashBox_IsZero(float amount);
float CashBox_SnapZero(float amount);
int CashBox_Compare(float a, float b);

// Forgets the callbacks, the hook, the collection flag and presses not yet booked (tests, and a
// second start-up).
void CashBox_Reset();
