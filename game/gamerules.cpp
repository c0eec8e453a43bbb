// The rules of one game: planning at the start, the award at the end, and the small rule
// actions of the game's programs.
#include "game/gamerules.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/frametimes.h"
#include "core/gamelog.h"
#include "core/proc.h"
#include "core/trigger.h"
#include "datatypes/psmexec.h"
#include "game/floormap.h"
#include "game/gamecommon.h"
#include "game/gametimer.h"
#include "game/playercost.h"
#include "game/runner.h"
#include "io/inputids.h"
#include "io/inputloop.h"
#include "media/sound.h"
#include "objects/obj.h"
#include "objects/objkan.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/gameaudit.h"
#include "operator/redemption.h"
#include "operator/tickets.h"
#include "render/camera.h"
#include "ui/localization.h"

// Plans a game at its start, books its award at its end and supplies the small actions that
// programs run in between. The single record below carries the state: GameStartNew clears it and
// stores the kitty level and target end floor, coin and gem actions raise the score and coin value
// during play, and GameEnd turns end floor and score into an award. GameEnd must come before
// GameDispense, which queues the amount GameEnd left in the record. The main calculations take
// their inputs as arguments, and thin wrappers feed them from settings and stores.
static GameRecord gGame = {0, 0, 0, 0, 0, 0, 1, 100, 0, 0, 0, 0};

GameRecord* GameGetRecord() { return &gGame; }

void GameRecordReset() {
  memset(&gGame, 0, sizeof gGame);
  // These two fields must not stay at zero: an end floor of 100 means no descent in
  // GamePayoutAwardOf, and a coin value of 0 would make collected coins add nothing to the score.
  gGame.endFloor = 100;
  gGame.coinValue = 1;
}

int GameGetTargetEndFloor() { return gGame.targetEndFloor; }
int GameGetFloorMapType() { return gGame.floorMapType; }

// ---- Jackpot -----------------------------------------------------------------------------------

static const int kNiceValues[] = {15000, 10000, 5000, 2000, 1500, 1250, 1000, 750, 500, 250,
                                  150,   100,   50,   25,   20,   15,   10,   5,   1};

// Finds the largest table entry not above a, then decides between it and the next higher one by
// their ratios to a. For 700 the neighbours are 500 and 750; 750/700 is 1.07, below 1.2, so 750
// wins. For 600 the ratios are 0.83 and 1.25, so 500 stays. For 3400 they are 0.59 and 1.47, so
// the wide gap below sends it up to 5000.
int JackpotNiceValue(int a) {
  if (a <= 0) return 1;
  const int n = static_cast<int>(sizeof kNiceValues / sizeof kNiceValues[0]);
  // The table must stay in descending order and end in 1. As a is at least 1 here, the search then
  // stops on a valid entry.
  int i = 0;
  while (i < n && kNiceValues[i] > a) i++;
  if (i == 0) return kNiceValues[0];
  const float lower = static_cast<float>(kNiceValues[i]) / static_cast<float>(a);
  const float upper = static_cast<float>(kNiceValues[i - 1]) / static_cast<float>(a);
  if ((lower < 0.67f && upper < 1.49f) || upper < 1.2f) return kNiceValues[i - 1];
  return kNiceValues[i];
}

int JackpotPreset(int ticketsPerGame, int mode) {
  static const int kPresets[4][4] = {
      {100, 50, 25, 10}, {500, 300, 200, 100}, {1000, 750, 500, 250}, {2000, 1500, 1000, 500}};
  if (mode < 0 || mode > 3) return 0;
  // This is 25 times the tickets per game, so the rows change at 10, 30 and 80 tickets: 9 gives
  // 225 and row 0, 10 gives 250 and row 1. Within a row, mode 0 is the highest jackpot and mode 3
  // the lowest.
  const int b = static_cast<int>(static_cast<double>(ticketsPerGame) * 1000.0 / 40.0);
  if (b <= 0) return 0;
  const int row = b < 250 ? 0 : b < 750 ? 1 : b < 2000 ? 2 : 3;
  return kPresets[row][mode];
}

int JackpotValue() {
  int mode = Adj_GetInt("gameplay", "jackpotMode");
  if (mode < 0 || mode > 4) {
    // Read as the first entry, as the jackpot page shows it; logged once per bad value.
    static int logged = INT_MIN;
    if (mode != logged) {
      GameLog("JackpotValue(): jackpotMode %d is outside 0..4, entry 0 is used\n", mode);
      logged = mode;
    }
    mode = 0;
  }
  const int t = GetDollarsPerTicket();
  if (mode != 4) return JackpotPreset(t, mode);
  // Mode 4 takes the operator's own value. When that is zero or negative, a value is derived from
  // 2.5 times the tickets per game: 40 tickets give 100, which is itself a table entry.
  const int custom = Adj_GetInt("gameplay", "customJPVal");
  if (custom > 0) return custom;
  return JackpotNiceValue(static_cast<int>(static_cast<double>(t) * 100.0 / 40.0));
}

int JackpotFrequency() {
  const int mode = Adj_GetInt("gameplay", "jackpotMode");
  // Modes 0 to 3 double as the frequency, and mode 4 reads its own setting. A result outside 0..4
  // becomes 3, which GamePayoutAwardOf maps to the factor 0.9.
  const int f = mode == 4 ? Adj_GetInt("gameplay", "customJPFreq") : mode;
  return f >= 0 && f <= 4 ? f : 3;
}

// ---- Pure rules --------------------------------------------------------------------------------

int GameKittyLevelOf(float kitty, float limit) {
  // A limit of 0 or less is no scale to measure the kitty against.
  if (!(limit > 0.0f)) return 0;
  // Both signs share the same scale and truncate toward zero: a kitty of 50 against a limit of 200
  // gives 25, and -300 against 200 is held at -100.
  const double x = static_cast<double>(kitty) / static_cast<double>(limit);
  if (kitty > 0.0f) return x > 1.0 ? 100 : static_cast<int>(100.0 * x);
  return x < -1.0 ? -100 : static_cast<int>(100.0 * x);
}

int GameKittyLevelLocale8(int difficulty) {
  return difficulty >= 0 && difficulty <= 10 ? 100 - 20 * difficulty : 0;
}

int GameKittyBand(int kittyLevel) {
  // Bands are about 40 levels wide, with band 2 around zero: -20 to 19 gives 2, 20 to 59 gives 3,
  // and 60 upward gives 4. Level 100 computes to 5, which is why the upper clamp is needed.
  int band = static_cast<int>(static_cast<double>(kittyLevel) / 40.0 + 2.5);
  if (band < 0) band = 0;
  if (band > 4) band = 4;
  return band;
}

int GameKittyBandNow() { return GameKittyBand(gGame.kittyLevel); }

int GameTargetFloorOf(int jackpot, int ticketsPerGame, float targetPct, float recentPct,
                      int kittyLevel) {
  const double t5 = 5.0 * ticketsPerGame;
  const double ratio = targetPct > 0.0f ? static_cast<double>(recentPct) / targetPct : 1.0;
  // This reduces to T x (2 - R/P), so a payout on target leaves x at T, and a recent payout above
  // target lowers it. Reaching the jackpot, or a full kitty level of 100, plans a win on floor 1.
  const double x = (t5 + (t5 - t5 * ratio)) / 5.0;
  if (x >= jackpot || kittyLevel == 100) return 1;
  const float a = static_cast<float>(0.7 * x);
  const float b = static_cast<float>(0.7 * ticketsPerGame * 0.01);
  if (!(b > 0.0f)) return 75;
  // T cancels out of the quotient, leaving roughly 100 x (2 - R/P). With T 40, P 50 and R 75, x is
  // 20, a is 14 and b is 0.28, so the target is about floor 50. Overpaying thus plans a higher end
  // floor and a smaller award.
  const double q = static_cast<double>(a) / static_cast<double>(b);
  // The quotient is bounded before the cast because converting a double beyond the int range is
  // undefined. The floor is then held to 6..75, so a floor of 1 can come only from the jackpot
  // test above.
  int f = q > 1e6 ? -1000000 : q < -1e6 ? 1000000 : 100 - static_cast<int>(q);
  if (f <= 5) f = 6;
  if (f > 75) f = 75;
  return f;
}

int GameTargetFloorLocale8(int difficulty) {
  return difficulty >= 0 && difficulty <= 10 ? 5 + 7 * difficulty : 40;
}

int GamePayoutAwardOf(int ticketsPerGame, int endFloor, int coinScore, int jackpot, int frequency) {
  if (endFloor == 1) return jackpot;
  const double factor = frequency == 1 ? 0.8 : frequency == 2 ? 0.85 : frequency == 3 ? 0.9 : 0.75;
  // The base is split into 10 percent for playing, 70 percent for the share of the building
  // descended, and 20 percent for a coin score of 70. With T 40, frequency 1, end floor 50 and
  // score 35, the base is 32 and the parts are 3.2, 11.2 and 3.2; 17.6 rounds to 18. Scores above
  // 70 go on adding. Frequencies 0 and 4 use the lowest factor, 0.75.
  const int e = static_cast<int>(ticketsPerGame * factor);
  const float s1 = static_cast<float>(e * 0.2 / 70.0);
  const float s2 = static_cast<float>(e * 0.1 + (100 - endFloor) / 100.0 * e * 0.7);
  const int award = static_cast<int>(coinScore * static_cast<double>(s1) + s2 + 0.5);
  return award <= 0 ? 1 : award;
}

int GameAwardOf(int mode, int coinScore, int payoutAward, int fixedAward, int multiplier,
                int useCap, int cap) {
  int award;
  if (mode == 0) {
    award = coinScore;
  } else if (mode == 2) {
    award = fixedAward;
  } else {
    award = payoutAward;
    // A multiplier below 1 leaves the award as it is.
    if (multiplier >= 1 && award % multiplier != 0) award += multiplier - award % multiplier;
  }
  // The cap comes after the rounding, so a capped award need not be a multiple of the multiplier.
  if (useCap && mode != 0 && cap < award) award = cap;
  return award;
}

int GameTopAward() {
  const int mode = Adj_GetInt("tickets", "ticketMode");
  // In mode 0 this still gives the jackpot, without a cap, although GameEnd then awards the coin
  // score.
  int award = mode == 2 ? Adj_GetInt("tickets", "fixedTicketAward") : JackpotValue();
  if (Adj_GetInt("tickets", "usePayoutCap") && mode != 0) {
    const int cap = Adj_GetInt("tickets", "payoutCap");
    if (cap < award) award = cap;
  }
  return award;
}

// ---- Game start and end ------------------------------------------------------------------------

static bool Locale8() { return localizationGetLocaleIndex() == 8; }

static int KittyLevelNow() {
  if (Locale8()) return GameKittyLevelLocale8(Adj_GetInt("gameplay", "setDifficulty"));
  // Without an escrow record the level is a neutral 0.
  if (!Aud_GetRecord("escrow")) return 0;
  return GameKittyLevelOf(GetKittyBalance(), static_cast<float>(AudPayoutTest()));
}

static int TargetFloorNow(int kittyLevel) {
  if (Locale8()) return GameTargetFloorLocale8(Adj_GetInt("gameplay", "setDifficulty"));
  return GameTargetFloorOf(JackpotValue(), GetDollarsPerTicket(), GetTargetPayoutPercent(),
                           GetRecentPercentPaidOut(), kittyLevel);
}

static void ResetForGame() {
  GameRecordReset();
  GameRackupReset();
  RunnerGet(RUNNER_THIEF)->demo = 0;
  RunnerGet(RUNNER_TARVO)->demo = 0;
}

static void KillOldItems() {
  static const char* const kNames[] = {"coin", "Guard_Walk", "Dog_Surprised", "gem2x", "magnet"};
  // Clears what the previous game or demo may have left on the floors, so this runs before the new
  // floor map is loaded.
  for (const char* name : kNames) ObjKillDispResByResName(name);
  TriggerFire(0, "KILL_OLD_COINS");
  TriggerRemove(0, "KILL_OLD_COINS");
}

const GameFloorMap* GameFloorMaps() {
  // Types 1, 2 and 3 appear twice each, so a uniform pick among the six maps gives each type about
  // one chance in three. The number of rows must match GAME_FLOOR_MAPS, because the pick uses that
  // constant as its range.
  static const GameFloorMap kMaps[GAME_FLOOR_MAPS] = {{"floormap1.tga", 1}, {"floormap2.tga", 2},
                                                      {"floormap3.tga", 1}, {"floormap4.tga", 2},
                                                      {"floormap5.tga", 3}, {"floormap6.tga", 3}};
  return kMaps;
}

static void PickFloorMap() {
  const GameFloorMap& map = GameFloorMaps()[rand() % GAME_FLOOR_MAPS];
  // The type is stored before the load, so GameGetFloorMapType already answers for the new map
  // while it is loading.
  gGame.floorMapType = map.type;
  FloorMapLoad(map.name);
}

int GameStartNew() {
  // The reset comes first because it wipes the whole record. The kitty level follows, since the
  // target floor depends on it, and the placed coins are counted after the map has been picked and
  // loaded.
  ResetForGame();
  gGame.kittyLevel = KittyLevelNow();
  gGame.targetEndFloor = TargetFloorNow(gGame.kittyLevel);
  KillOldItems();
  PickFloorMap();
  GameAudCountStart();
  GameAudSetCoinsPlaced(FloorCoinCount());
  if (Adj_GetInt("debug", "showKittyInfo")) {
    gGame.kittyShown = static_cast<int>(GetKittyBalance());
    TriggerFire(0, "SHOW_KITTY_INFO");
    TriggerMark(0, "SHOW_KITTY_INFO");
  }
  // Removes the end-of-game triggers so that those of the last game do not carry over into this
  // one.
  TriggerRemove(0, "RACKUP_DONE");
  TriggerRemove(0, "TRYAGAIN_DONE");
  return 0;
}

// Runs once per game: a second call would book the tickets and write the history again. The end
// floor and coin score must be final in the record by then; an end floor still at 100 earns no
// share for descent.
int GameEnd() {
  const int mode = Adj_GetInt("tickets", "ticketMode");
  const int multiplier = Adj_GetInt("tickets", "ticketMultiplier");
  ProcKillByName("ButtonWatchProc");
  GameAudRecordFloor(RunnerShared()->floorReached);
  GameAudAddCoins(gGame.coinScore, gGame.coinsShown);
  // The payout formula is needed only outside modes 0 and 2, whose awards are the coin score and
  // the fixed setting.
  const int payout = (mode != 0 && mode != 2)
                         ? GamePayoutAwardOf(GetDollarsPerTicket(), gGame.endFloor, gGame.coinScore,
                                             JackpotValue(), JackpotFrequency())
                         : 0;
  gGame.award = GameAwardOf(
      mode, gGame.coinScore, payout, Adj_GetInt("tickets", "fixedTicketAward"), multiplier,
      Adj_GetInt("tickets", "usePayoutCap"), Adj_GetInt("tickets", "payoutCap"));
  gGame.toDispense = gGame.award;
  // The award is booked as awarded and owed now, with the history, so that a power cut or the
  // operator menu before the dispensers start loses nothing.
  Rdm_BookTickets(0, gGame.award);
  Rdm_RecordGame(gGame.award, gGame.endFloor, gGame.kittyLevel, gGame.coinScore,
                 PlayerCost_GetRealCost());
  AudEscrowUpdate(gGame.award, 0);
  GameLog("GameEnd(): end floor %d, coin score %d, award %d; %d tickets owed\n", gGame.endFloor,
          gGame.coinScore, gGame.award, Rdm_GetTicketsOwed(0));
  return gGame.award;
}

int GameDispense() {
  if (gGame.toDispense <= 0) return 0;
  const int n = gGame.toDispense;
  // Cleared before the tickets are queued, so a repeated call for the same game queues nothing
  // more.
  gGame.toDispense = 0;
  if (Adj_GetInt("tickets", "ticketMode") == 0) return 0;  // points only
  return Rdm_QueueTickets(0, n);
}

// ---- Actions -----------------------------------------------------------------------------------

int32_t SM_StartNewGame(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  GameStartNew();
  return PSM_NEXT;
}

int32_t SM_GameEnd(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  GameEnd();
  return PSM_NEXT;
}

int32_t SM_DispenseTickets(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  GameDispense();
  return PSM_NEXT;
}

int32_t SM_StartDemoGame(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  const int h = params ? *static_cast<const int32_t*>(params) : 0;
  // The reset clears the runners' demo flags and the record, so it must come before the demo's own
  // height, floor and flag are set. Unlike GameStartNew, this path counts no start and plans no
  // end floor.
  ResetForGame();
  RunnerState* shared = RunnerShared();
  RunnerGet(RUNNER_THIEF)->height = static_cast<float>(h);
  shared->height = static_cast<float>(h);
  // Floors are 50 units high, and the 0.2 lifts a height within 10 units below a floor onto it:
  // 495 gives 10.1 and floor 10, while 480 gives 9.8 and floor 9.
  shared->floor = static_cast<int>(h / 50.0 + 0.2);
  shared->floorReached = shared->floor;
  gGame.kittyLevel = 0;
  gGame.targetEndFloor = 0;
  shared->demo = 1;
  KillOldItems();
  PickFloorMap();
  return PSM_NEXT;
}

int32_t SM_EndDemoGame(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  FloorQueuesClear();
  return PSM_NEXT;
}

int32_t SM_BrOnCredits(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  const SM_Restart_Params* p = static_cast<const SM_Restart_Params*>(params);
  if (!p) return -1;
  // Freeplay goes straight to the jump without touching the cash box. Otherwise the credit must
  // cover the cost, and it is spent only when the program asks for a charge; without that this is
  // a plain credit test. A cost of 0 also passes, although nothing can be spent for it.
  if (!Adj_GetInt("playerCost", "freeplay")) {
    const float cost = Adj_GetFloat("playerCost", "gameCost");
    if (CashBox_GetCredit() < cost) return PSM_NEXT;
    if (p->charge && CashBox_SpendCredit(cost, 0) <= 0.0f && cost > 0.0f) {
      // A refused spend is no paid game.
      GameLog("BR_ON_CREDITS: the game cost %.2f could not be spent\n", cost);
      return PSM_NEXT;
    }
  }
  return GameJump(c, p->label);
}

// Input handler ids of the two start buttons; 0 marks an empty slot.
static uint32_t gTapoutHandlers[2];

static int TapoutHandler(int, uint32_t, InputAxis*, InputButton*, intptr_t) {
  TriggerFire(0, "TAPOUT");
  return 0;
}

static void RemoveTapout() {
  for (uint32_t& id : gTapoutHandlers) {
    if (id) InputRemoveHandler(id);
    id = 0;
  }
}

int32_t SM_AddTapout(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  // Drops any earlier pair first, so that running this twice does not overwrite ids that are still
  // needed to remove their handlers.
  RemoveTapout();
  gTapoutHandlers[0] = InputAddHandler(INPUT_START0, 1, INPUT_EVENT_PRESSED, 0, 0, TapoutHandler);
  gTapoutHandlers[1] = InputAddHandler(INPUT_START1, 1, INPUT_EVENT_PRESSED, 0, 0, TapoutHandler);
  return PSM_NEXT;
}

int32_t SM_RemoveTapout(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  RemoveTapout();
  return PSM_NEXT;
}

int32_t SM_BrOnDifficulty(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  const SM_DiffBr_Params* p = static_cast<const SM_DiffBr_Params*>(params);
  if (!p) return -1;
  return GameJump(c, p->labels[4]);
}

int32_t SM_UpdateCoinScore(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t,
                           int32_t*) {
  const SM_Label* p = static_cast<const SM_Label*>(params);
  Obj* owner = GameOwner(block);
  if (!p || !owner) return -1;
  Vec3 world, screen;
  if (ObjGetWorldTransform(0, owner, nullptr, &world, nullptr, nullptr) < 0) return PSM_NEXT;
  if (CamWorldToScreen(0, &world, &screen) < 0) return PSM_NEXT;
  // The coin counts only once its projected y has reached 0.9; until then the program simply goes
  // on to its next step. The jump after scoring has to lead away from this test, or the same coin
  // would be added again.
  if (screen.y < 0.9f) return PSM_NEXT;
  gGame.coinScore += gGame.coinValue;
  return GameJump(c, p->label);
}

int32_t SM_Gem2xHit(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  // Adds one rather than doubling: two gems take the value from 1 to 3. It applies to coins scored
  // from now on, including those already under way, until the next record reset.
  gGame.coinValue++;
  return PSM_NEXT;
}

int32_t SM_MagnetHit(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  // The effect ends 5 seconds from now on the game clock. Another hit during that time restarts
  // the period instead of adding to it.
  const uint32_t end = FrameTimesGet().gameTotalMs + 5000;
  for (int which = RUNNER_THIEF; which <= RUNNER_TARVO; which++) {
    RunnerGet(which)->magnet = 1;
    RunnerGet(which)->magnetEnd = end;
  }
  return PSM_NEXT;
}

int32_t SM_AwardTypeTrigger(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  const SM_AwardType_Params* p = static_cast<const SM_AwardType_Params*>(params);
  if (!p) return -1;
  const char* name = Adj_GetInt("tickets", "ticketMode") == 0   ? p->points
                     : Adj_GetInt("tickets", "awardLabel") == 1 ? p->coupons
                                                                : p->tickets;
  char trigger[GAME_LABEL_SIZE];
  // Copies a full label's width, so each name field must be at least GAME_LABEL_SIZE bytes long.
  // The forced zero ends a name that fills the whole field.
  memcpy(trigger, name, sizeof trigger);
  trigger[sizeof trigger - 1] = 0;
  TriggerFire(0, trigger);
  TriggerMark(0, trigger);
  return PSM_NEXT;
}

static const char* RackupSpeechOf(int floor) {
  // The upper bounds are inclusive: floor 10 is still "terrific", and floor 11 is "stupendous".
  return floor <= 0    ? "incredible"
         : floor <= 10 ? "terrific"
         : floor <= 30 ? "stupendous"
         : floor <= 40 ? "amazing"
                       : "fantastic";
}

int32_t SM_RackupSpeech(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  SoundPlay(RackupSpeechOf(RunnerShared()->floor), 0x1ffe00, 100.0f, 0, 256, 0);
  return PSM_NEXT;
}

int32_t SM_CamFollowThief(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  Obj* cam = ObjGetCam(0);
  Obj* kan = cam ? ObjFindChildKan(cam) : nullptr;
  // Staying on this step makes the follow run again and again; a won game or a missing camera
  // animation ends it.
  if (!kan || TriggerIsFired(0, "GAME_WON") > 0) return PSM_NEXT;
  Vec3 pos;
  if (ObjGetWorldTransform(0, cam, nullptr, &pos, nullptr, nullptr) < 0) return PSM_NEXT;
  const float d = pos.y - RunnerSharedHeight();
  // The camera follows while it is at or above the runner and still above the stop height. The
  // speed grows with the distance, so a gap of 100 gives 0.5 and the camera eases off as it closes
  // in. Otherwise flag 2 is set until the condition holds again.
  if (d >= 0.0f && pos.y > static_cast<float>(GameConfInt("cam_stop_y", 120))) {
    ObjKanSetSpeed(kan, d / 50.0f * 0.25f, 0.0f);
    ObjKanClearFlags(kan, 2);
  } else {
    ObjKanAddFlags(kan, 2);
  }
  return PSM_STAY;
}

int32_t SM_CreateGhostArrow(PSM_ExeContext*, void* block, void*, int32_t, int32_t, int32_t*) {
  ObjVel* from = GameChannel(block);
  const GameServices* s = GameGetServices();
  Obj* arrow = nullptr;
  if (!s->actorCreate || s->actorCreate(nullptr, "ghostArrow", &arrow) < 0 || !arrow)
    return PSM_NEXT;
  Obj* velObj = ObjFindChildVel(arrow);
  if (from && velObj) {
    ObjVel* to = reinterpret_cast<ObjVel*>(velObj);
    // Only x and y are taken over, so the arrow keeps the depth it was created with. Without a
    // source channel or a velocity child it stays where its creation put it.
    to->position.x = from->position.x;
    to->position.y = from->position.y;
  }
  return PSM_NEXT;
}

int32_t SM_BrOnArabic(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  const SM_Label* p = static_cast<const SM_Label*>(params);
  if (!p) return -1;
  if (localizationGetLocaleIndex() == 11) return GameJump(c, p->label);
  return PSM_NEXT;
}
