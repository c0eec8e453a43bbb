// Currency: the table of the 30 currencies the cabinet can be set to, the coin adjustments of
// the group "coin" kept consistent whenever the currency type, the coin base increment or a
// real value changes (with an optional cost limit on them), the smallest stored unit of money,
// and the money texts in the current currency.
//
// Money is counted in whole units of the smallest stored unit: 1/divisor of the currency, the
// divisor being that of the "coin" adjustments (100: cents). The coin adjustments and the game
// cost are stored in those units. The float amounts of the interfaces are currency amounts.
//
// The player-cost module registers three callbacks here so that the game's price follows the
// currency. Depends on: core (log, text), stores/adjust.h, the translations (ui). Main thread
// only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

enum {
  CURRENCY_TYPES = 30,  // table rows 0 to 29
  CURRENCY_KEY_MAX = 256,
  CURRENCY_COINS = 4,
  CURRENCY_TYPE_COINS = 15,   // the machine counts coins, tokens or card swipes:
  CURRENCY_TYPE_TOKENS = 16,  // their money value is a real-value adjustment
  CURRENCY_TYPE_SWIPES = 17,
};

// One row of the currency table.
struct CurrencyInfo {
  char nameKey[CURRENCY_KEY_MAX];
  char valueKeySingular[CURRENCY_KEY_MAX];  // the value format for exactly 1
  char valueKeyPlural[CURRENCY_KEY_MAX];
  char fracKeySingular[CURRENCY_KEY_MAX];  // the fraction format for exactly 1
  char fracKeyPlural[CURRENCY_KEY_MAX];
  int32_t baseIncUnit;                       // default coin base increment (stored units)
  int32_t baseIncUnitCopy;                   // equal to baseIncUnit; nothing reads it
  int32_t defaultCoinValue[CURRENCY_COINS];  // coin slots 0 to 3 (service credit: coin 0's)
};

// The row of a currency type, or null outside 0 to 29 (never indexed out of range).
const CurrencyInfo* CurrencyGetInfo(int type);

// The player-cost module's callbacks (Part of the game title): the currency type changed (new,
// old); the coin base increment changed (new unit); the cost limit is to be applied (real value
// or 0, currency type).
typedef int (*CurrencyTypeChangeFn)(int newType, int oldType);
typedef int (*CurrencyBaseIncChangeFn)(int unit);
typedef int (*CurrencyCostLimitFn)(int value, int type);
// 0, or -1 when the function is null (the null pointer is stored all the same).
int SetPlayerCostChangeCurrencyCallback(CurrencyTypeChangeFn fn);
int SetPlayerCostChangeBaseCoinIncCallback(CurrencyBaseIncChangeFn fn);
int SetPlayerCostChangeCostLimitCallback(CurrencyCostLimitFn fn);

// Start-up step after Adj_Init: loads the coin values of the chosen currency on a first start,
// sets the steps of the coin adjustments to the base increment and runs the currency type's
// change callback once. 0, or -1 to -5 when "coin0Value" .. "serviceValue" has no definition.
int Currency_Init();

// The operator changed "currencyType" (called with the new value and the stored one, before the
// new one is stored): the coin values of the new currency, the cost limit, the player cost.
void CurrencyChangeType(int newType, int oldType);
// The operator changed "coinBaseIncUnit" (called before it is stored): the coin values are
// rounded down to the unit (a value at or below it is raised to it). A unit below 1 is logged
// and changes nothing.
void CurrencyChangeCoinBaseIncUnit(int unit);
// The operator changed "coinsRealValue" (kind 15), "tokensRealValue" (16) or "swipeRealValue"
// (17).
void CurrencyChangeCurrencyValue(int value, int kind);
void CurrencySetCostLimit(int limit);  // stored units; 0 or less: no limit
int CurrencyGetCostLimit();
// Applies the cost limit to the maxima of the coin adjustments (nothing without a limit).
void CurrencyApplyCostLimit(int value, int type);
// Nothing when type is outside 0 to 29 or equals oldType; else loads the coin values of type
// (counted: the stored stamps count up instead of taking the time).
void CurrencyReloadCoinValues(int type, int oldType, int counted);

// Money texts: the amount (in currency, not units) in the current currency's value format, a
// translated wide printf format taking one double. A format that is not exactly one floating
// conversion is refused (logged once per key) and "%.2f" is used; so is a currency type outside
// 0 to 29. Each returns out, always terminated (null for a null out or a capacity below 1).
wchar_t* CurrencyFormatValue(double amount, wchar_t* out, int capacity);
// The same text as a multibyte string (capacity in bytes).
char* CurrencyFormatValueNarrow(double amount, char* out, int capacity);
// In the currency of "realValueCurrType".
wchar_t* CurrencyFormatRealValue(double amount, wchar_t* out, int capacity);
// With the fraction formats of the current currency, or of "realValueCurrType".
wchar_t* CurrencyFormatFracValue(double amount, wchar_t* out, int capacity);
wchar_t* CurrencyFormatRealFracValue(double amount, wchar_t* out, int capacity);
// As CurrencyFormatValue, cut at the first '.' when the amount is within one unit of a whole
// number.
wchar_t* CurrencyFormatValueWhole(double amount, wchar_t* out, int capacity);
// The translated name of the current currency, or of the default currency type.
void CurrencyGetName(wchar_t* out, int capacity);
void CurrencyGetDefaultName(wchar_t* out, int capacity);

// The divisor of the stored money units: that of "coin"/"coin0Value". One that is not positive
// is logged once and 1 is used (the units are then whole currency).
int CurrencyMoneyDivisor();
// A currency amount in stored units, rounded to the nearest unit (halves away from zero).
int64_t CurrencyToUnits(double amount);
double CurrencyFromUnits(int64_t units);

// Forgets the callbacks and the cost limit (tests, and a second start-up).
void Currency_Reset();
