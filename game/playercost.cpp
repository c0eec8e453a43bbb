/*
 * Keeps the stored price of a game in line with the currency settings. PlayerCost_Init registers
 * callbacks with the currency code, which then drive the work: a new base increment rounds the
 * price, and a new currency type resets it to that type's default and rescales the cash box. The
 * price's upper limit is worked out again when the type changes. PlayerCost_GetRealCost turns the
 * result into money.
 */
#include "game/playercost.h"

#include "core/gamelog.h"
#include "stores/adjust.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "ui/localization.h"

// Indexed by currency type. The list gives 18 values and the language fills the remaining ones
// with 0.
const int32_t gPlayerCostDefaults[32] = {100, 200, 100, 500, 150,    100,   200, 100, 100,
                                         100, 400, 100, 100, 100000, 10000, 400, 400, 400};

namespace {

const char kGroup[] = "playerCost";
const char kCost[] = "gameCost";
const int kCostLimitLocale = 8;

PlayerCostServices gServices;

int ConfInt(const char* key, int fallback) {
  return gServices.confInt ? gServices.confInt(key, fallback) : fallback;
}

// The real-value adjustment of currency types 15, 16 and 17, else null.
const char* RealValueName(int type) {
  static const char* const kNames[3] = {"coinsRealValue", "tokensRealValue", "swipeRealValue"};
  // The range test guards the index: type 16 reads kNames[1], "tokensRealValue".
  return type >= CURRENCY_TYPE_COINS && type <= CURRENCY_TYPE_SWIPES
             ? kNames[type - CURRENCY_TYPE_COINS]
             : nullptr;
}

int DefaultCost(int type) { return type >= 0 && type < 32 ? gPlayerCostDefaults[type] : 0; }

// The cost's step becomes the unit, and the cost a multiple of it: rounded down, or up when more
// than 4 stored units are left over.
void RoundToUnit(int unit) {
  // A unit of 0 would divide by zero below, so the cost and its increment are left as they are.
  if (unit < 1) {
    GameLog("PlayerCost: a base increment of %d cannot round the game cost\n", unit);
    return;
  }
  Adj_SetIncrement(kGroup, kCost, unit);
  const int cost = Adj_GetInt(kGroup, kCost);
  // The limit of 4 is fixed and not half a unit. With a unit of 25, 129 leaves 4 and becomes 125,
  // while 130 leaves 5 and becomes 150. With a unit of 5 or less the cost is always rounded down.
  const int rounded = unit * (cost / unit) + (cost % unit > 4 ? unit : 0);
  if (rounded != cost) {
    Adj_SetInt(kGroup, kCost, rounded);
    Adj_Save(kGroup, kCost);
  }
}

void Coin0ChangeCB(const char* group, const char* name) {
  // Gives the second coin value the one just set for the first. PlayerCost_Init registers this in
  // the cost-limit locale alone.
  Adj_SetInt(group, "coin1Value", Adj_GetInt(group, name));
  Adj_Save(group, "coin1Value");
}

}  // namespace

PlayerCostServices* PlayerCostGetServices() { return &gServices; }

int PlayerCostBaseIncChange(int unit) {
  RoundToUnit(unit);
  return 0;
}

int PlayerCostCurrencyChange(int newType, int oldType) {
  // This call matters for the increment it sets; the rounded cost is replaced by the new type's
  // default on the next line.
  RoundToUnit(Adj_GetInt("coin", "coinBaseIncUnit"));
  Adj_SetInt(kGroup, kCost, DefaultCost(newType));
  Adj_Save(kGroup, kCost);
  Rdm_SetCurrencyTicketValue(newType);
  // The two defaults give the scale: from type 0 to type 1 the pair is 100 and 200.
  CashBox_RescaleCurrency(static_cast<float>(DefaultCost(oldType)),
                          static_cast<float>(DefaultCost(newType)));
  // A value of 0 makes the limit code read the new type's real value from the adjustments.
  PlayerCostCostLimit(0, newType);
  return 0;
}

int PlayerCostCostLimit(int value, int type) {
  const int limit = CurrencyGetCostLimit();
  if (limit <= 0) return limit;
  if (type == 0) return Adj_SetMax(kGroup, kCost, limit);
  const char* real = RealValueName(type);
  if (!real) return 0;
  // A caller may pass the value of one coin, token or swipe; 0 or less means the stored one.
  if (value <= 0) value = Adj_GetInt("coin", real);
  if (value <= 0) {
    GameLog("PlayerCostCostLimit(): %s is %d; the cost's maximum stays\n", real, value);
    return 0;
  }
  const int divisor = Adj_GetDivisor("coin", real);
  // Divides before multiplying, so the maximum is a whole number of pieces. A limit of 1000 with a
  // piece worth 300 gives 3, and with a divisor of 100 a maximum of 300.
  return Adj_SetMax(kGroup, kCost, limit / value * (divisor > 0 ? divisor : 1));
}

int PlayerCost_Init() {
  // Each failure returns at once, and callbacks set before it stay registered.
  if (SetPlayerCostChangeCurrencyCallback(PlayerCostCurrencyChange) != 0) return -1;
  if (SetPlayerCostChangeBaseCoinIncCallback(PlayerCostBaseIncChange) != 0) return -2;
  if (localizationGetLocaleIndex() == kCostLimitLocale) {
    const int n = ConfInt("NEW_JERSEY_MAX", 10);
    const int divisor = Adj_GetDivisor(kGroup, kCost);
    const int type = Adj_GetInt("coin", "currencyType");
    if (SetPlayerCostChangeCostLimitCallback(PlayerCostCostLimit) != 0) return -3;
    // Brings the configured amount into stored units: 10 with a divisor of 100 becomes 1000. The
    // limit must be set before the two calls below, which apply it.
    CurrencySetCostLimit(n * (divisor > 0 ? divisor : 1));
    CurrencyApplyCostLimit(0, type);
    PlayerCostCostLimit(0, type);
    Adj_SetChangeCallback("coin", "coin0Value", Coin0ChangeCB);
    Rdm_StartLampsSetIds(3, -1, 15);
  }
  RoundToUnit(Adj_GetInt("coin", "coinBaseIncUnit"));
  return 0;
}

float PlayerCost_GetRealCost() {
  const float cost = Adj_GetFloat(kGroup, kCost);
  const char* real = RealValueName(Adj_GetInt("coin", "currencyType"));
  // With such a type the cost counts pieces: a cost of 4 with coins worth 0.25 gives 1.0. For
  // other types the cost is already money.
  return real ? cost * Adj_GetFloat("coin", real) : cost;
}
