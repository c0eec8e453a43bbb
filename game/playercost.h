// Player cost: the price of one game, the adjustment "playerCost"/"gameCost" in stored money
// units, kept consistent with the currency: rounded to the coin base increment, reset to the
// currency's default when the currency type changes (the cash box's amounts scaled with it), a
// cost limit in locale 8, and the price in real money for the payout maths.
// Depends on: operator (adjustments, currency, cash box, ticket dispensing, lamps), ui (the
// locale), core/gamelog, stores/adjust; the game configuration only through PlayerCostServices.
// Main thread only.
#pragma once
#include <stdint.h>

// The default game cost of each currency type (stored units); 0 from type 18 on.
extern const int32_t gPlayerCostDefaults[32];

// What the player cost asks of the top layer: an integer of the game configuration
// ("gameconf.txt") by key, with a default. Null: the default.
struct PlayerCostServices {
  int (*confInt)(const char* key, int fallback);
};
PlayerCostServices* PlayerCostGetServices();

// GameInit step: registers the currency callbacks (in locale 8 also the cost limit), rounds the
// cost to the base increment. 0, -1 / -2 / -3 when the currency / base increment / cost-limit
// callback cannot be set.
int PlayerCost_Init();
// The game cost in money; for currency types 15 to 17 times the value of one coin, token or
// swipe.
float PlayerCost_GetRealCost();

// The callbacks handed to the currency code.
int PlayerCostCurrencyChange(int newType, int oldType);
int PlayerCostBaseIncChange(int unit);
int PlayerCostCostLimit(int value, int type);
