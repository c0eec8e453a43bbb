// The game's own audits and the payout maths: play time, starts, replays and wins, coins shown
// and collected, the floor each game reached against the floor it aimed for, and the kitty
// (escrow) that steers the payout; the target payout from the operator's difficulty and the
// tickets a game is worth at it; and the values the operator's pages of these audits show.
//
// The payout maths counts money exactly: the game's cost in stored money units and the ticket
// value in the stored units of "tickets"/"ticketValue", so a payout that comes out whole is
// whole. Depends on: core (log), stores/adjust.h, stores/audit.h, operator/redemption.h,
// operator/currency.h, datatypes/rtdtcore, ui/textformat, ui/translation; the game title only
// through GameAuditServices. Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

enum {
  GAME_PLAY_TIME_CATEGORIES = 16,
  GAME_FLOOR_SLOTS = 100,
  GAME_MAP_TYPES = 5,  // floor-map types 1 to 5
};

// The audit "GamePlayTime".
struct GamePlayTimeAudit {
  struct {
    int32_t totalPlayTime;  // seconds
    int32_t numPlays;
  } categories[GAME_PLAY_TIME_CATEGORIES];
};

// The audits "GameplayGeneral" to "GameplayGeneral5".
struct GameplayGeneralAudit {
  int32_t Starts;
  int32_t Replays;
  int32_t Wins;
  int32_t coinsShown;
  int32_t coinScore;
  int32_t coinsPlaced;
  int32_t bar1, bar2, bar3, bar4, bar5, bar6;
  int32_t HardWins;
};
static_assert(sizeof(GameplayGeneralAudit) == 52, "GameplayGeneralAudit layout");

// The audits "Floors" to "Floors5".
struct FloorsAudit {
  int32_t floorCount[GAME_FLOOR_SLOTS];
};

// The audit "escrow".
struct EscrowAudit {
  int32_t Kitty;
  int32_t reserved1;
  int32_t reserved2;
  int32_t gamesSinceSignChange;
};

// What the game audits ask of the game title (a layer above): the game's cost in money, the
// current game's target end floor and its floor-map type. The top layer fills the table; tests
// fill their own. Null members: the cost is "playerCost"/"gameCost" as money, the target end
// floor 0, the map type 0 (nothing is booked by map type).
struct GameAuditServices {
  float (*realCost)();
  int (*targetEndFloor)();
  int (*floorMapType)();
};
GameAuditServices* GameAuditGetServices();

// Per-game updates of the current map type's audits (nothing for a type outside 1 to 5).
void GameAudCountStart();
void GameAudSetCoinsPlaced(int coins);
void GameAudCountReplay();
void GameAudCountWin();
void GameAudCountHardWin();
int GameAudRecordFloor(int floor);
int GameAudAddCoins(int score, int shown);
int GameAudAddPlayTime(char category, int plays, int seconds);

// 60 - 5 x "gameplay"/"setDifficulty".
float GetTargetPayoutPercent();
// Tickets one game is worth at the target payout (at a given percent). A payout not above 0 is
// logged and 40 % used; a ticket value not above 0 is logged and 1/100 of the game's cost used;
// a cost of 0 then gives 0, logged.
int GetDollarsPerTicket();
int GetDollarsPerTicketAtPct(float percent);
// The ticket value the payout maths works with, in money: "ticketValue", or 1/100 of the cost
// when it is not above 0 (logged by the caller's name); 0 when the cost is 0 too.
double PayoutTicketValue(const char* caller);
// The kitty limit in tickets.
int AudPayoutTest();
// Books the kitty after a game: what the recent window should have paid at the target payout
// minus what it was awarded. The save's result (0 without the record).
int AudEscrowUpdate(int award, int unused);
float GetKittyBalance();
float GetRecentPercentPaidOut();
int GameAudFloorPoints(int mapType);
int AudRecentKittyByMoney();
int AudPercent(int a, int b);
int AudKeyIndex(const char* key, const char* prefix);

// GameInit step: the text callbacks and the operator's pages of these audits. 0; -1 to -6 when a
// menu type cannot be installed, -11 to -16 when a page cannot.
int GameAudDiagInit();

// The values of the audit pages, as the pages' text callbacks write them: key the text key,
// format its translated text. The value keys are "DiagMenuAud_<audit>_<field>_VALUE"; a key of
// an audit without definition or of another record type leaves out untouched; a missing record
// or an unknown field writes "Unavailable". mapType: 1 to 5 one map type's audits, 0 all five.
int GameplayGeneralAuditValueText(int mapType, const char* key, const wchar_t* format, wchar_t* out,
                                  int size);
int FloorsAuditText(int mapType, const char* key, const wchar_t* format, wchar_t* out, int size);
int EscrowAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size);
int GamePlayTimeAuditValueText(const char* key, const wchar_t* format, wchar_t* out, int size);
