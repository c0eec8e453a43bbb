/*
 * Keeps the coin adjustments in step with the chosen currency and turns amounts of money into
 * text. A constant table is expanded once into the rows that CurrencyGetInfo hands out, and both
 * the loading of coin values and the text functions take their data from those rows. A change made
 * by the operator runs through one of the CurrencyChange functions, which rewrites adjustments or
 * their maxima first and then calls a registered callback so that the price can follow.
 * Currency_Init has to come after the adjustment definitions exist, since it reads stamps, values
 * and defaults from them. The cost limit, the callbacks and the list of refused format keys are
 * module state that Currency_Reset clears.
 */
#include "operator/currency.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/strutil.h"
#include "stores/adjust.h"
#include "operator/pagetext.h"
#include "ui/textformat.h"
#include "stores/audit.h"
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

namespace {

// The adjustment group used for the names in this module, including the divisor that defines the
// money unit.
const char kGroup[] = "coin";
// The five adjustments whose step is the base increment, in this order.
const char* const kStepped[] = {"coin0Value", "coin1Value", "coin2Value", "coin3Value",
                                "serviceValue"};
// The real-value adjustments of types 15, 16 and 17.
const char* const kRealValueNames[3] = {"coinsRealValue", "tokensRealValue", "swipeRealValue"};

// A row holds amounts in stored units, so with a divisor of 100 the US_Dollar row means a step of
// 0.25 and coins of 0.25, 0.25, 0.25 and 1.00.
struct CurrencyRow {
  const char* stem;
  int32_t baseIncUnit;
  int32_t coins[CURRENCY_COINS];
};

// The row position is the currency type, so rows must not be reordered: 15, 16 and 17 have to stay
// Coins, Tokens and Swipes to match the CURRENCY_TYPE constants. Each coin value is a multiple of
// its row's base increment, which keeps the defaults reachable in steps of that increment.
const CurrencyRow kRows[CURRENCY_TYPES] = {
    {"US_Dollar", 25, {25, 25, 25, 100}},
    {"AU_Dollar", 100, {200, 200, 200, 500}},
    {"Pound", 50, {100, 100, 100, 500}},
    {"Rand", 500, {500, 500, 500, 1000}},
    {"NZ_Dollar", 100, {200, 200, 200, 500}},
    {"Euro", 50, {100, 100, 100, 500}},
    {"CA_Dollar", 100, {200, 200, 200, 500}},
    {"Franc", 50, {100, 100, 100, 1000}},
    {"Guilder", 25, {25, 25, 25, 25}},
    {"Krona", 500, {1000, 1000, 1000, 2000}},
    {"Peso", 1000, {1000, 1000, 1000, 2000}},
    {"Real", 100, {100, 100, 100, 200}},
    {"Ruble", 1000, {1000, 1000, 1000, 10000}},
    {"Won", 50000, {50000, 50000, 50000, 100000}},
    {"Yen", 10000, {10000, 10000, 10000, 10000}},
    {"Coins", 100, {100, 100, 100, 100}},
    {"Tokens", 100, {100, 100, 100, 100}},
    {"Swipes", 100, {100, 100, 100, 100}},
    {"Yuan", 100, {100, 100, 100, 1000}},
    {"Lira", 100, {100, 100, 100, 500}},
    {"Lev", 100, {100, 100, 100, 200}},
    {"Kuna", 500, {500, 500, 500, 1000}},
    {"Koruna", 1000, {1000, 1000, 1000, 10000}},
    {"Forint", 10000, {10000, 10000, 10000, 50000}},
    {"Zloty", 100, {200, 200, 200, 1000}},
    {"Leu", 50, {50, 50, 50, 500}},
    {"Riyal", 100, {100, 100, 100, 100}},
    {"Dirham", 100, {100, 100, 100, 500}},
    {"Krone", 500, {1000, 1000, 1000, 5000}},
    {"NorKrone", 500, {1000, 1000, 1000, 5000}},
};

// Filled on the first valid CurrencyGetInfo call and unchanged afterwards, so the pointers handed
// out stay valid for the whole run.
CurrencyInfo gCurrencyInfo[CURRENCY_TYPES];
bool gCurrencyInfoBuilt;

CurrencyTypeChangeFn gPlayerCostChangeCurrencyCallback;
CurrencyBaseIncChangeFn gPlayerCostChangeBaseCoinIncCallback;
CurrencyCostLimitFn gPlayerCostChangeCostLimitCallback;
// In stored units; 0 or less means that no maximum is touched and the limit callback is not
// called.
int gCurrencyCostLimit;

// Types 15, 16 and 17 spell their singular and plural keys apart; the others share one key.
void BuildInfo() {
  // The rows come from constants alone, so one build is enough and Currency_Reset has no need to
  // undo it.
  if (gCurrencyInfoBuilt) return;
  for (int t = 0; t < CURRENCY_TYPES; t++) {
    const CurrencyRow& r = kRows[t];
    CurrencyInfo& c = gCurrencyInfo[t];
    memset(&c, 0, sizeof c);
    snprintf(c.nameKey, sizeof c.nameKey, "%s_NAME", r.stem);
    if (t >= CURRENCY_TYPE_COINS && t <= CURRENCY_TYPE_SWIPES) {
      snprintf(c.valueKeySingular, sizeof c.valueKeySingular, "%s_Singular_VALUE", r.stem);
      snprintf(c.valueKeyPlural, sizeof c.valueKeyPlural, "%s_Plural_VALUE", r.stem);
      snprintf(c.fracKeySingular, sizeof c.fracKeySingular, "%s_Frac_Singular_VALUE", r.stem);
      snprintf(c.fracKeyPlural, sizeof c.fracKeyPlural, "%s_Frac_Plural_VALUE", r.stem);
    } else {
      snprintf(c.valueKeySingular, sizeof c.valueKeySingular, "%s_VALUE", r.stem);
      snprintf(c.valueKeyPlural, sizeof c.valueKeyPlural, "%s_VALUE", r.stem);
      snprintf(c.fracKeySingular, sizeof c.fracKeySingular, "%s_Frac_VALUE", r.stem);
      snprintf(c.fracKeyPlural, sizeof c.fracKeyPlural, "%s_Frac_VALUE", r.stem);
    }
    c.baseIncUnit = r.baseIncUnit;
    c.baseIncUnitCopy = r.baseIncUnit;
    for (int i = 0; i < CURRENCY_COINS; i++) c.defaultCoinValue[i] = r.coins[i];
  }
  gCurrencyInfoBuilt = true;
}

// A nonzero counted selects the setter that counts the stamp up, as Currency_Init does when it
// loads values without an operator's change.
int SetValue(const char* name, int value, int counted) {
  return counted ? Adj_SetIntCounted(kGroup, name, value) : Adj_SetInt(kGroup, name, value);
}

void SetSteps(int unit) {
  for (const char* name : kStepped) Adj_SetIncrement(kGroup, name, unit);
}

// Loads the coin values of a currency: the table's row, or the definitions' own defaults when
// the type is the default of "currencyType" (the data files hold the default currency's values).
void LoadCoinValues(int type, int counted) {
  const CurrencyInfo* info = CurrencyGetInfo(type);
  if (!info) {
    GameLog("CurrencyLoadCoinValues(): currency type %d is not one of 0 to %d\n", type,
            CURRENCY_TYPES - 1);
    return;
  }
  const int defaultType = Adj_GetDefault(kGroup, "currencyType");
  // False also when "currencyType" has no definition, in which case the definitions' defaults are
  // used. Example: with default type 0 and type 5 (Euro), the table gives 100, 100, 100 and 500
  // for the coins, 100 for the service credit and 50 for the base increment.
  const bool fromTable = defaultType != ADJ_ERR_NODEF && defaultType != type;
  struct {
    const char* name;
    int value;
  } values[] = {
      {"coin0Value", info->defaultCoinValue[0]},   {"coin1Value", info->defaultCoinValue[1]},
      {"coin2Value", info->defaultCoinValue[2]},   {"coin3Value", info->defaultCoinValue[3]},
      {"serviceValue", info->defaultCoinValue[0]}, {"coinBaseIncUnit", info->baseIncUnit},
  };
  for (auto& v : values) {
    const int value = fromTable ? v.value : Adj_GetDefault(kGroup, v.name);
    SetValue(v.name, value, counted);
    Adj_Save(kGroup, v.name);
  }
  // Read back after the loop has set it, so the steps follow the value the adjustment now holds,
  // whether it came from the table or from the default.
  SetSteps(Adj_GetInt(kGroup, "coinBaseIncUnit"));
}

// Shows the one setting that gives money its scale for the chosen type and hides the others. Type
// 16 gives shown = 1: "tokensRealValue" is visible, while the other two real values and
// "coinBaseIncUnit" are hidden. An ordinary currency gives 3, which matches no real value and
// leaves the base increment visible. The group is refreshed last, once the hidden flags are final.
void CurrencyTypeChangeCB(const char* group, const char* name) {
  const int type = Adj_GetInt(group, name);
  const int shown = type == CURRENCY_TYPE_COINS    ? 0
                    : type == CURRENCY_TYPE_TOKENS ? 1
                    : type == CURRENCY_TYPE_SWIPES ? 2
                                                   : 3;
  for (int i = 0; i < 3; i++) Adj_SetHidden(kGroup, kRealValueNames[i], shown == i ? 0 : 1);
  Adj_SetHidden(kGroup, "coinBaseIncUnit", shown == 3 ? 0 : 1);
  AdjDiagRefreshGroup(kGroup);
}

// The limit rule shared by CurrencyApplyCostLimit and CurrencyChangeCurrencyValue: false when
// there is no limit (nothing is done at all).
bool ApplyLimit(int value, int type) {
  const int limit = gCurrencyCostLimit;
  if (limit <= 0) return false;
  // Type 0 takes the limit directly as the maximum. Types other than 0 and 15 to 17 keep their
  // maxima but still return true, so CurrencyChangeCurrencyValue goes on to its callback.
  if (type == 0) {
    for (const char* name : kStepped) Adj_SetMax(kGroup, name, limit);
    Adj_SetMax(kGroup, "coinBaseIncUnit", limit);
  } else if (type >= CURRENCY_TYPE_COINS && type <= CURRENCY_TYPE_SWIPES) {
    const char* realName = kRealValueNames[type - CURRENCY_TYPE_COINS];
    // A positive value is the one being entered, which the adjustment may not hold yet;
    // CurrencyChangeType passes 0 to have the stored real value used instead.
    const int real = value > 0 ? value : Adj_GetInt(kGroup, realName);
    Adj_SetMax(kGroup, realName, limit);
    // This test must come before the division below, which would otherwise divide by zero.
    if (real <= 0) {
      GameLog("CurrencyApplyCostLimit(): %s is %d; the coin maxima are left as they are\n",
              realName, real);
      return true;
    }
    const int divisor = Adj_GetDivisor(kGroup, realName);
    // The integer division counts the whole coins, tokens or swipes that fit under the limit, and
    // the divisor turns that count into stored units. With a limit of 1000, a real value of 300
    // and a divisor of 100, 1000 / 300 gives 3 and the maximum is 300. The product is formed in 64
    // bits and clamped so that it cannot overflow an int.
    const int64_t maximum = static_cast<int64_t>(limit / real) * (divisor > 0 ? divisor : 1);
    const int capped = maximum > INT32_MAX ? INT32_MAX : static_cast<int>(maximum);
    for (const char* name : kStepped) Adj_SetMax(kGroup, name, capped);
  }
  return true;
}

// ---- Money texts ------------------------------------------------------------------------------

enum { kFormatMax = 1024 };

// The keys whose refusal was logged already (each is logged once until the module is reset).
char gRefusedKeys[64][CURRENCY_KEY_MAX];
int gRefusedCount;

// Returns true when the key should be logged, and remembers it if there is room. Once 64 keys are
// held, a new one still returns true, so its message is written rather than lost.
bool NoteRefused(const char* key) {
  for (int i = 0; i < gRefusedCount; i++) {
    if (strcmp(gRefusedKeys[i], key) == 0) return false;
  }
  if (gRefusedCount < 64) snprintf(gRefusedKeys[gRefusedCount++], CURRENCY_KEY_MAX, "%s", key);
  return true;
}

// Starts from "%.2f" and replaces it only with a translated format that passes the checks, so each
// failure path still produces a readable amount.
wchar_t* Format(bool real, bool fraction, double amount, wchar_t* out, int capacity) {
  if (!out || capacity < 1) return nullptr;
  const char* typeName = real ? "realValueCurrType" : "currencyType";
  const int type = Adj_GetInt(kGroup, typeName);
  const CurrencyInfo* info = CurrencyGetInfo(type);
  wchar_t format[kFormatMax] = L"%.2f";
  if (!info) {
    char key[64];
    // An unknown type has no row and so no key; a made-up key such as "currencyType=42" lets it
    // share the log-once list with the real ones.
    snprintf(key, sizeof key, "%s=%d", typeName, type);
    if (NoteRefused(key)) {
      GameLog("CurrencyFormatValue(): %s %d is not one of 0 to %d; \"%%.2f\" is used\n", typeName,
              type, CURRENCY_TYPES - 1);
    }
  } else {
    // An exact comparison: 1.0 takes the singular format, while 1.01 and 0.0 take the plural one.
    const bool one = amount == 1.0;
    const char* key = fraction ? (one ? info->fracKeySingular : info->fracKeyPlural)
                               : (one ? info->valueKeySingular : info->valueKeyPlural);
    wchar_t text[kFormatMax];
    PageText(key, text, kFormatMax);
    // The translated text is used as a printf format, so it must be checked first: a conversion
    // that expects another argument would make swprintf read something that was not passed. The
    // second test turns down a text that takes no argument at all, which would print no amount.
    if (localizationFormatFits(text, "f") && !localizationFormatFits(text, "")) {
      wcscpy(format, text);
    } else if (NoteRefused(key)) {
      GameLog(
          "CurrencyFormatValue(): the money format of '%s' is not one floating conversion; "
          "\"%%.2f\" is used\n",
          key);
    }
  }
  // swprintf reports a text that does not fit with a negative result instead of the length needed,
  // so the end is set by hand to keep the result terminated.
  if (swprintf(out, static_cast<size_t>(capacity), format, amount) < 0) {
    out[capacity - 1] = L'\0';
  }
  return out;
}

void CopyName(int type, wchar_t* out, int capacity) {
  if (!out || capacity < 1) return;
  // Emptied first so that a type without a row yields an empty name instead of leaving the
  // caller's old text.
  out[0] = L'\0';
  const CurrencyInfo* info = CurrencyGetInfo(type);
  if (!info) return;
  wchar_t text[kFormatMax];
  PageText(info->nameKey, text, kFormatMax);
  wcsncpy(out, text, static_cast<size_t>(capacity));
  // wcsncpy writes no terminator when the name fills the buffer.
  out[capacity - 1] = L'\0';
}

}  // namespace

const CurrencyInfo* CurrencyGetInfo(int type) {
  if (type < 0 || type >= CURRENCY_TYPES) return nullptr;
  BuildInfo();
  return &gCurrencyInfo[type];
}

// A null function is accepted as a way to unregister, and the -1 only reports it.
// CurrencyChangeType then writes a log line in place of the call.
int SetPlayerCostChangeCurrencyCallback(CurrencyTypeChangeFn fn) {
  gPlayerCostChangeCurrencyCallback = fn;
  return fn ? 0 : -1;
}

int SetPlayerCostChangeBaseCoinIncCallback(CurrencyBaseIncChangeFn fn) {
  gPlayerCostChangeBaseCoinIncCallback = fn;
  return fn ? 0 : -1;
}

int SetPlayerCostChangeCostLimitCallback(CurrencyCostLimitFn fn) {
  gPlayerCostChangeCostLimitCallback = fn;
  return fn ? 0 : -1;
}

int Currency_Init() {
  bool stored = false;
  // A nonzero stamp on any of the five values or on the base increment means that settings were
  // stored before. The currency's values are then not loaded, since that would overwrite what the
  // operator chose.
  for (const char* name : kStepped) stored = stored || Adj_GetStamp(kGroup, name) != 0;
  stored = stored || Adj_GetStamp(kGroup, "coinBaseIncUnit") != 0;
  const int type = Adj_GetInt(kGroup, "currencyType");
  if (!stored && CurrencyGetInfo(type)) LoadCoinValues(type, 1);
  const int unit = Adj_GetInt(kGroup, "coinBaseIncUnit");
  for (int i = 0; i < 5; i++) {
    // The result names the first adjustment that failed by its place in kStepped: -1 for
    // "coin0Value", -5 for "serviceValue". The currency type's callback is not installed in that
    // case.
    if (Adj_SetIncrement(kGroup, kStepped[i], unit) != 0) return -(i + 1);
  }
  Adj_SetChangeCallback(kGroup, "currencyType", CurrencyTypeChangeCB);
  // Writes back the value just read, after the callback is in place, so that the hidden flags are
  // set for the current type at start-up.
  Adj_SetIntCounted(kGroup, "currencyType", type);
  return 0;
}

// The adjustment may still hold the old type here, so the new one is passed along instead of being
// read. Values are loaded before the limit is applied, and the callback comes last so that it
// finds both done.
void CurrencyChangeType(int newType, int oldType) {
  if (!CurrencyGetInfo(newType) || newType == oldType) return;
  LoadCoinValues(newType, 0);
  CurrencyApplyCostLimit(0, newType);
  if (gPlayerCostChangeCurrencyCallback) {
    gPlayerCostChangeCurrencyCallback(newType, oldType);
  } else {
    GameLog("CurrencyChangeType: gPlayerCostChangeCurrencyCallback was NULL!\n");
  }
}

void CurrencyChangeCoinBaseIncUnit(int unit) {
  // Besides being meaningless as a step, a unit of 0 would divide by zero in the remainder below.
  if (unit < 1) {
    GameLog("CurrencyChangeCoinBaseIncUnit(): a base increment of %d is refused\n", unit);
    return;
  }
  for (const char* name : kStepped) {
    const int v = Adj_GetInt(kGroup, name);
    // With a unit of 50, a value of 130 becomes 130 - 30 = 100, and values of 50 or 25 become 50.
    // No coin value can therefore drop to 0.
    Adj_SetInt(kGroup, name, unit < v ? v - v % unit : unit);
    Adj_Save(kGroup, name);
  }
  SetSteps(unit);
  if (gPlayerCostChangeBaseCoinIncCallback) {
    gPlayerCostChangeBaseCoinIncCallback(unit);
  } else {
    GameLog("CurrencyChangeCoinBaseIncUnit: gPlayerCostChangeBaseCoinIncCallback was NULL!\n");
  }
}

void CurrencyChangeCurrencyValue(int value, int kind) {
  // Without a limit there is nothing to pass on, so neither the callback nor the log line is
  // reached.
  if (!ApplyLimit(value, kind)) return;
  if (gPlayerCostChangeCostLimitCallback) {
    gPlayerCostChangeCostLimitCallback(value, kind);
  } else {
    GameLog("CurrencyChangeCurrencyValue: gPlayerCostChangeCostLimitCallback was NULL!\n");
  }
}

void CurrencySetCostLimit(int limit) { gCurrencyCostLimit = limit; }
int CurrencyGetCostLimit() { return gCurrencyCostLimit; }
void CurrencyApplyCostLimit(int value, int type) { ApplyLimit(value, type); }

// Changes the values and steps without applying the cost limit or calling the price callback,
// which CurrencyChangeType does in addition.
void CurrencyReloadCoinValues(int type, int oldType, int counted) {
  if (!CurrencyGetInfo(type) || type == oldType) return;
  LoadCoinValues(type, counted);
}

wchar_t* CurrencyFormatValue(double amount, wchar_t* out, int capacity) {
  return Format(false, false, amount, out, capacity);
}

char* CurrencyFormatValueNarrow(double amount, char* out, int capacity) {
  if (!out || capacity < 1) return nullptr;
  wchar_t wide[256];
  Format(false, false, amount, wide, 256);
  // A failed conversion gives (size_t)-1, and the last byte is then set so that the caller still
  // gets a terminated string.
  if (StrFromWide(out, wide, static_cast<size_t>(capacity)) == static_cast<size_t>(-1)) {
    out[capacity - 1] = '\0';
  }
  return out;
}

wchar_t* CurrencyFormatRealValue(double amount, wchar_t* out, int capacity) {
  return Format(true, false, amount, out, capacity);
}

wchar_t* CurrencyFormatFracValue(double amount, wchar_t* out, int capacity) {
  return Format(false, true, amount, out, capacity);
}

wchar_t* CurrencyFormatRealFracValue(double amount, wchar_t* out, int capacity) {
  return Format(true, true, amount, out, capacity);
}

wchar_t* CurrencyFormatValueWhole(double amount, wchar_t* out, int capacity) {
  if (!Format(false, false, amount, out, capacity)) return nullptr;
  const double whole = trunc(amount + 0.5);
  // Compares in stored units, which absorbs floating-point noise. With a divisor of 100, 3.0
  // differs by 0 units and "3.00" becomes "3", while 5.25 differs by 25 units and stays as it is.
  // A text without a '.' is also left alone.
  if (llround(fabs(amount - whole) * CurrencyMoneyDivisor()) <= 1) {
    wchar_t* dot = wcschr(out, L'.');
    if (dot) *dot = L'\0';
  }
  return out;
}

void CurrencyGetName(wchar_t* out, int capacity) {
  CopyName(Adj_GetInt(kGroup, "currencyType"), out, capacity);
}

void CurrencyGetDefaultName(wchar_t* out, int capacity) {
  CopyName(Adj_GetDefault(kGroup, "currencyType"), out, capacity);
}

int CurrencyMoneyDivisor() {
  // The result is at least 1, which lets CurrencyFromUnits divide by it without a check of its
  // own.
  const int divisor = Adj_GetDivisor(kGroup, "coin0Value");
  if (divisor > 0) return divisor;
  static int logged;
  if (!logged) {
    logged = 1;
    GameLog(
        "CurrencyMoneyDivisor(): the divisor of coin/coin0Value is %d; money is counted in "
        "whole units\n",
        divisor);
  }
  return 1;
}

int64_t CurrencyToUnits(double amount) {
  const double units = amount * CurrencyMoneyDivisor();
  // The bound lies just below the largest int64_t, about 9.22e18. Written as a negated test it
  // also catches NaN, for which both comparisons are false; such amounts give 0.
  if (!(units < 9.2e18 && units > -9.2e18)) return 0;
  // Rounding matters because 0.29 * 100 comes out slightly below 29 in binary floating point, and
  // truncation would lose a unit.
  return llround(units);
}

double CurrencyFromUnits(int64_t units) {
  // The cast comes before the division to keep the fraction: 75 units at a divisor of 100 are
  // 0.75.
  return static_cast<double>(units) / CurrencyMoneyDivisor();
}

void Currency_Reset() {
  gPlayerCostChangeCurrencyCallback = nullptr;
  gPlayerCostChangeBaseCoinIncCallback = nullptr;
  gPlayerCostChangeCostLimitCallback = nullptr;
  gCurrencyCostLimit = 0;
  // Dropping the count is enough to forget the refused keys, so each can be logged again.
  gRefusedCount = 0;
}
