// Game rules: the record of the current game (coin score, award, planned and reached end floor,
// kitty level, floor-map type), the kitty level and band, the planned target end floor, the
// ticket award of each ticket mode with its cap, the jackpot value and frequency the award reads,
// and the rule actions of the "GameCommon" programs (game start and end, dispensing, the demo
// game, credit and locale branches, coin score, gems, magnets, award labels, rack-up speech, the
// camera follow, the ghost arrow).
// Depends on: operator (adjustments, cash box, tickets, redemption audits, game audits),
// ui/localization (locale index), game/playercost, game/floormap, game/runner, game/gametimer,
// game/gamecommon, core, datatypes/psmexec, io/inputloop, media/sound, objects, render/camera,
// stores/adjust, stores/audit; the world (camera, actors) through GameWorldServices
// (game/gamecommon.h).
// Main thread only.
#pragma once
#include <stdint.h>

// The rules record of the current game, reset at each game start.
struct GameRecord {
  int32_t coinScore;       // sum of the values of the coins collected
  int32_t coinsShown;      // coins created on the floors in this game
  int32_t award;           // tickets (or points) awarded, after the cap
  int32_t toDispense;      // tickets still to hand to the dispensers
  int32_t kittyLevel;      // -100..100
  int32_t kittyShown;      // the kitty in tickets (debug display)
  int32_t coinValue;       // value of the next coin collected; 1 at start, +1 per gem
  int32_t endFloor;        // floor on which the runner ended; 100 at start, 1 for a win
  int32_t targetEndFloor;  // planned end floor: 1, or 6..75 (locale 8: 5..75)
  int32_t floorMapType;    // 1, 2 or 3
  int32_t fastLaser;       // debug display flag of the second runner's laser
  int32_t extraDogs;       // debug display flag of the floor-map loader
};

GameRecord* GameGetRecord();
// Clears the record for a new game: end floor 100, coin value 1, everything else 0.
void GameRecordReset();

int GameGetTargetEndFloor();
int GameGetFloorMapType();

// The floor maps a game start picks from (entry rand() mod 6) and the band-swap type of each.
enum { GAME_FLOOR_MAPS = 6 };
struct GameFloorMap {
  const char* name;  // in the data category "FLOORMAP"
  int type;          // 1..3
};
const GameFloorMap* GameFloorMaps();

// ---- Jackpot (read by the award, the target floor and the text callbacks) ---------------------

// The nice value at or near a: 1 for a <= 0, 15000 above the table.
int JackpotNiceValue(int a);
// The preset of a tickets-per-game T (bucket trunc(T x 1000 / 40)) and mode 0..3; 0 for another
// mode.
int JackpotPreset(int ticketsPerGame, int mode);
// The jackpot value and frequency of the current "gameplay"/"jackpotMode" settings.
int JackpotValue();
int JackpotFrequency();

// ---- Pure rules (inputs passed in; tested without the stores) --------------------------------

// The kitty level of a kitty k against its limit: -100..100; a limit of 0 or less gives 0.
int GameKittyLevelOf(float kitty, float limit);
// The kitty level in locale 8 from "setDifficulty": 100 - 20 d for 0..10, else 0.
int GameKittyLevelLocale8(int difficulty);
// The kitty band 0..4 of a level.
int GameKittyBand(int kittyLevel);
int GameKittyBandNow();  // of the current record
// The target end floor from the jackpot J, tickets per game T, target payout P and recent
// payout R percent, and the kitty level.
int GameTargetFloorOf(int jackpot, int ticketsPerGame, float targetPct, float recentPct,
                      int kittyLevel);
// Locale 8: 5 + 7 d for 0..10, else 40.
int GameTargetFloorLocale8(int difficulty);
// The payout award of mode 1 before rounding: the jackpot for end floor 1, else by the share of
// the building descended and the coin score; at least 1.
int GamePayoutAwardOf(int ticketsPerGame, int endFloor, int coinScore, int jackpot, int frequency);
// The award of a mode: 0 the coin score, 2 the fixed award, else the payout award rounded up to a
// multiple of the multiplier (no rounding for a multiplier below 1); capped by the cap when
// useCap is set and the mode is not 0.
int GameAwardOf(int mode, int coinScore, int payoutAward, int fixedAward, int multiplier,
                int useCap, int cap);
// The top award shown on the pages: the fixed award in mode 2, else the jackpot; capped as above.
int GameTopAward();

// ---- Game start and end ----------------------------------------------------------------------

// Plans a new game (kitty level, target end floor, floor map, audits); the action's work.
int GameStartNew();
// Ends the game: books the floor and coins, computes the award and books it as awarded and owed
// with the history and escrow; returns the award.
int GameEnd();
// Hands what is still to dispense to the dispensers (the award is already booked).
int GameDispense();

// The rule actions of the "GameCommon" table (handler form of datatypes/psm.h).
struct PSM_ExeContext;
int32_t SM_StartNewGame(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_GameEnd(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_DispenseTickets(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_StartDemoGame(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_EndDemoGame(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_BrOnCredits(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_AddTapout(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RemoveTapout(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_BrOnDifficulty(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_UpdateCoinScore(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_Gem2xHit(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_MagnetHit(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_AwardTypeTrigger(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RackupSpeech(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_CamFollowThief(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_CreateGhostArrow(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_BrOnArabic(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
