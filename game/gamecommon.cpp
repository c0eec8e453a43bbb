// The "GameCommon" class: its table, its start-up, the jump helper and the configuration
// actions.
#include "game/gamecommon.h"

#include <string.h>

#include "core/gamelog.h"
#include "core/proc.h"
#include "core/strcopy.h"
#include "datatypes/psmexec.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdtcore.h"
#include "game/gamerules.h"
#include "game/gametimer.h"
#include "game/runner.h"
#include "objects/obj.h"
#include "objects/objvel.h"
#include "operator/gametests.h"

// Holds the table of services the game code calls through and builds the "GameCommon" state
// machine from the general actions, the scene actions and the game's own table. Action handlers
// use the helpers here to get from a params block to its owner and velocity channel, or to replace
// the instruction that is being run. GameJump and the three GCONF actions share that replacement
// path and differ in the action and params they put in. The machine and its ready flag change
// together: GameStateMachinesInit sets them up, GameStateMachinesShutdown takes them down, and
// GameCommonSet gives null outside that span.
static GameServices gServices;
// Hands out the address of the one table, so an entry set through this pointer is seen by later
// calls. Entries may be null: GameConfInt, and Spawn in the floor maps, test theirs before calling
// it.
GameServices* GameGetServices() { return &gServices; }

// The fallback is the result when there is no confInt service. With a service it is passed on, and
// the service's answer is returned as it is.
int GameConfInt(const char* key, int fallback) {
  return gServices.confInt ? gServices.confInt(key, fallback) : fallback;
}

// The block must begin with SM_ParamsHead, because the cast reads the owner id from there. The id
// is looked up anew on each call, so no object pointer is kept between calls. A null block gives
// null.
Obj* GameOwner(void* paramsBlock) {
  if (!paramsBlock) return nullptr;
  return ObjGetById(static_cast<SM_ParamsHead*>(paramsBlock)->owner);
}

// Works like GameOwner with the head's vel id, but also checks what the id leads to.
ObjVel* GameChannel(void* paramsBlock) {
  if (!paramsBlock) return nullptr;
  Obj* vel = ObjGetById(static_cast<SM_ParamsHead*>(paramsBlock)->vel);
  // The sub-type test has to come before the cast below: an object of another kind read as an
  // ObjVel would give wrong fields. Both a missing object and a wrong kind give null, so callers
  // have one case to test.
  if (!vel || vel->lnk.sub != OBJSUB_VEL) return nullptr;
  return reinterpret_cast<ObjVel*>(vel);
}

// Builds a new instruction on the stack and sets it in the context in place of the current one.
// Success gives PSM_AGAIN, not the PSM_NEXT of a finished action, and a handler passes that on as
// its own result. A null context or a refused instruction gives -1. The params of GameJump and
// ConfReplace are arrays in their own frames, which end when they return.
int32_t GameReplaceInstruction(PSM_ExeContext* context, int32_t actionId, const char* name,
                               const void* params, int32_t size) {
  if (!context) return -1;
  PSM_Instruction instruction;
  // Clears the fields that are not set below, which would otherwise hold stack garbage.
  memset(&instruction, 0, sizeof instruction);
  StrCopyN(instruction.actionName, name, sizeof instruction.actionName);
  instruction.actionId = actionId;
  // The instruction's params field is not const, hence the cast; nothing is written through it
  // here.
  instruction.params = const_cast<void*>(params);
  instruction.paramsSize = size;
  if (PSM_ExeContextSetInstruction(context, &instruction) != PSM_OK) return -1;
  return PSM_AGAIN;
}

// Turns the current instruction into a GOTO to the label. Handlers return this result directly, so
// a jump is PSM_AGAIN and a null context or label is -1. An empty label is not rejected here.
int32_t GameJump(PSM_ExeContext* context, const char* label) {
  if (!context || !label) return -1;
  char text[GAME_LABEL_SIZE];
  // The GOTO gets the full GAME_LABEL_SIZE bytes however short the label is, so the bytes after
  // the text must be cleared first.
  memset(text, 0, sizeof text);
  StrCopyN(text, label, sizeof text);
  return GameReplaceInstruction(context, PSM_ACT_GOTO, "GOTO", text, sizeof text);
}

// The configuration actions turn into the general action with the configured value.
static int32_t ConfReplace(PSM_ExeContext* c, void* params, int32_t id, const char* name) {
  const SM_ConfItem_Params* p = static_cast<const SM_ConfItem_Params*>(params);
  // Without a params block or a key the action does nothing: PSM_NEXT moves on and the instruction
  // stays as it was.
  if (!p || !p->key[0]) return PSM_NEXT;
  char key[GAME_LABEL_SIZE];
  StrCopyN(key, p->key, sizeof key);
  // Params for the general action: 16 words, 64 bytes. The configured value goes into the first
  // and the other 15 stay zero, so a value of 250 gives 250, 0, 0 and so on.
  int32_t words[16];
  memset(words, 0, sizeof words);
  // The fallback of 0 means that without a configuration service the general action runs with a
  // first word of 0.
  words[0] = GameConfInt(key, 0);
  return GameReplaceInstruction(c, id, name, words, sizeof words);
}

// The id and the name passed on must belong to the same general action, since both go into the new
// instruction. The unnamed parameters are there to fit the handler signature of the action table.
int32_t SM_GconfSleep(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  return ConfReplace(c, params, PSM_ACT_SLEEP, "SLEEP");
}
int32_t SM_GconfSwatch(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  return ConfReplace(c, params, PSM_ACT_SPLINEWATCH, "SPLINEWATCH");
}
int32_t SM_GconfAnimwatch(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  return ConfReplace(c, params, PSM_ACT_ANIMWATCH, "ANIMWATCH");
}

// A process that cannot be started is logged and the script still goes on with the next
// instruction.
static int32_t StartJackpotMode(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  if (!ProcStart("JackpotModeProc", nullptr))
    GameLog("JACKPOT_MODE_PROC: \"JackpotModeProc\" could not be started\n");
  return PSM_NEXT;
}

// Fills one PSM_Action: id, name, the params type by name, two zeros, the handler and a null last
// field.
#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// GAME_ACTION_COUNT must match the number of rows. Too many rows do not compile, but too few leave
// zeroed entries at the end, which would be added as actions too. Rows need not be in id order:
// 338 stands before 337 and 416 before 415. SOUND_PLAY takes its id from a shared constant, not
// from the game's own run of numbers.
static const PSM_Action kGameActions[GAME_ACTION_COUNT] = {
    ROW(336, "GCONF_SLEEP", "SM_ConfItem_Params", SM_GconfSleep),
    ROW(338, "GCONF_SWATCH", "SM_ConfItem_Params", SM_GconfSwatch),
    ROW(337, "GCONF_ANIMWATCH", "SM_ConfItem_Params", SM_GconfAnimwatch),
    ROW(PSM_ACT_SOUND_PLAY, "SOUND_PLAY", "SM_GameSnd_Params", SM_GameSoundPlay),
    ROW(339, "SOUND_DUCK_CHANNEL", "SM_GameSndDuckChannel_Params", SM_GameSoundDuck),
    ROW(340, "TIMER_SETMAXTIME", "int", SM_TimerSetMaxTime),
    ROW(341, "TIMER_ADDTIME", "int", SM_TimerAddTime),
    ROW(342, "TIMER_WATCH", "SM_TimerWatch_Params", SM_TimerWatch),
    ROW(343, "TIMER_PAUSE", "NULL", SM_TimerPause),
    ROW(344, "TIMER_UNPAUSE", "NULL", SM_TimerUnpause),
    ROW(345, "START_NEW_GAME", "NULL", SM_StartNewGame),
    ROW(346, "GAME_END", "NULL", SM_GameEnd),
    ROW(347, "BR_ON_CREDITS", "SM_Restart_Params", SM_BrOnCredits),
    ROW(348, "ADD_TAPOUT", "NULL", SM_AddTapout),
    ROW(349, "REMOVE_TAPOUT", "NULL", SM_RemoveTapout),
    ROW(350, "BR_ON_DIFFICULTY", "SM_DiffBr_Params", SM_BrOnDifficulty),
    ROW(351, "CAB_LIGHTS_ON", "NULL", SM_CabLightsOn),
    ROW(352, "CAB_LIGHTS_OFF", "NULL", SM_CabLightsOff),
    ROW(353, "CAB_LIGHTS", "SM_CabLights_Params", SM_CabLights),
    ROW(354, "JACKPOT_MODE_PROC", "NULL", StartJackpotMode),
    ROW(355, "THIEF_INIT", "NULL", SM_ThiefInit),
    ROW(356, "UPDATE_THIEF", "NULL", SM_UpdateThief),
    ROW(357, "BUTTONWATCH_PROC", "NULL", SM_ButtonWatchProc),
    ROW(358, "CAM_FOLLOW_THIEF", "NULL", SM_CamFollowThief),
    ROW(359, "SET_THIEF_MODE", "SM_ThiefMode_Params", SM_SetThiefMode),
    ROW(360, "UPDATE_LASER", "SM_UpdateLaser_Params", SM_UpdateLaser),
    ROW(361, "THIEF_COL_CHK", "SM_Label", SM_ThiefColChk),
    ROW(362, "UPDATE_COIN_SCORE", "SM_Label", SM_UpdateCoinScore),
    ROW(363, "UPDATE_GUARD", "NULL", SM_UpdateGuard),
    ROW(364, "UPDATE_BULLDOG", "SM_Label", SM_UpdateBulldog),
    ROW(365, "UPDATE_BULLDOG_IDLE", "NULL", SM_UpdateBulldogIdle),
    ROW(366, "THIEF_GUARD_COL", "NULL", SM_ThiefGuardCol),
    ROW(367, "THIEF_COL_GUARD_CHK", "SM_Label", SM_ThiefColGuardChk),
    ROW(368, "GEM2X_HIT", "NULL", SM_Gem2xHit),
    ROW(369, "COIN_MAGNET_CHK", "NULL", SM_CoinMagnetChk),
    ROW(370, "MAGNET_HIT", "NULL", SM_MagnetHit),
    ROW(371, "FOLLOW_THIEF", "NULL", SM_FollowThief),
    ROW(372, "UPDATE_FLOOR_DARK", "NULL", SM_UpdateFloorDark),
    ROW(373, "BULLDOG_THIEF_FLOOR_CHK", "SM_Label", SM_BulldogThiefFloorChk),
    ROW(374, "DOG_BITE_ON", "NULL", SM_DogBiteOn),
    ROW(375, "DOG_BITE_OFF", "NULL", SM_DogBiteOff),
    ROW(376, "PLACE_BG_BY_NUM", "int", SM_PlaceBgByNum),
    ROW(377, "BR_ON_DOGBITE", "SM_Label", SM_BrOnDogbite),
    ROW(378, "FOLLOW_DOGBITE", "NULL", SM_FollowDogbite),
    ROW(379, "SHADOW_THIEF", "NULL", SM_ShadowThief),
    ROW(380, "TH_TOOL_INIT", "NULL", SM_Nop),
    ROW(381, "CREATE_GHOST_ARROW", "NULL", SM_CreateGhostArrow),
    ROW(384, "RACKUP_ROLLUP_TIX", "NULL", SM_RackupRollupTix),
    ROW(385, "RACKUP_ROLLUP_FLOORS", "NULL", SM_RackupRollupFloors),
    ROW(386, "RACKUP_ROLLUP_COINS", "NULL", SM_RackupRollupCoins),
    ROW(387, "DISPENSE_TICKETS", "NULL", SM_DispenseTickets),
    ROW(388, "DEMO_MODE_ON", "NULL", SM_DemoModeOn),
    ROW(389, "START_DEMO_GAME", "int", SM_StartDemoGame),
    ROW(390, "DEMO_RESTART_THIEF", "NULL", SM_DemoRestartThief),
    ROW(391, "END_DEMO_GAME", "NULL", SM_EndDemoGame),
    ROW(392, "AWARD_TYPE_TRIGGER", "SM_AwardType_Params", SM_AwardTypeTrigger),
    ROW(393, "QY_BR_ON_DOGBITE", "SM_Label", SM_QyBrOnDogbite),
    ROW(394, "QY_TARVO_INIT", "NULL", SM_QyTarvoInit),
    ROW(395, "QY_TARVO_GUARD_COL", "NULL", SM_QyTarvoGuardCol),
    ROW(396, "QY_BULLDOG_TARVO_FLOOR_CHK", "SM_Label", SM_QyBulldogTarvoFloorChk),
    ROW(397, "QY_UPDATE_BULLDOG", "SM_Label", SM_QyUpdateBulldog),
    ROW(398, "QY_UPDATE_BULLDOG_IDLE", "NULL", SM_QyUpdateBulldogIdle),
    ROW(399, "QY_UPDATE_GUARD", "NULL", SM_QyUpdateGuard),
    ROW(400, "QY_UPDATE_FLOOR_DARK", "NULL", SM_QyUpdateFloorDark),
    ROW(401, "QY_FOLLOW_DOGBITE", "NULL", SM_QyFollowDogbite),
    ROW(402, "QY_FOLLOW_TARVO", "NULL", SM_QyFollowTarvo),
    ROW(403, "QY_SHADOW_TARVO", "NULL", SM_QyShadowTarvo),
    ROW(404, "QY_DEMO_MODE_ON", "NULL", SM_QyDemoModeOn),
    ROW(405, "QY_DEMO_RESTART_TARVO", "NULL", SM_QyDemoRestartTarvo),
    ROW(406, "QY_DOG_BITE_ON", "NULL", SM_QyDogBiteOn),
    ROW(407, "QY_DOG_BITE_OFF", "NULL", SM_QyDogBiteOff),
    ROW(408, "QY_COIN_MAGNET_CHK", "NULL", SM_QyCoinMagnetChk),
    ROW(409, "QY_TARVO_COL_GUARD_CHK", "SM_Label", SM_QyTarvoColGuardChk),
    ROW(410, "QY_TARVO_COL_CHK", "SM_Label", SM_QyTarvoColChk),
    ROW(411, "QY_UPDATE_LASER", "SM_UpdateLaser_Params", SM_QyUpdateLaser),
    ROW(412, "QY_SET_TARVO_MODE", "SM_TarvoMode_Params", SM_QySetTarvoMode),
    ROW(413, "QY_UPDATE_TARVO", "NULL", SM_QyUpdateTarvo),
    ROW(414, "QY_BUTTONWATCH_PROC", "NULL", SM_QyButtonWatchProc),
    ROW(416, "QY_LAUNCH_GEM", "NULL", SM_QyLaunchGem),
    ROW(415, "UPDATE_DIE_GEM", "SM_Label", SM_UpdateDieGem),
    ROW(417, "RACKUP_SPEECH", "NULL", SM_RackupSpeech),
    ROW(418, "RACKUP_MOVETO_ENDFLOOR", "SM_RackupMove_Params", SM_RackupMovetoEndfloor),
    ROW(419, "RACKUP_SWIPETO_ENDFLOOR", "SM_RackupSwipe_Params", SM_RackupSwipetoEndfloor),
    ROW(420, "RACKUP_MOVETO_ENDFLOOR2", "SM_QYMoveTo_Params", SM_RackupMovetoEndfloor2),
    ROW(421, "BR_ON_ARABIC", "SM_Label", SM_BrOnArabic),
};
#undef ROW

// The count is optional. The table is static and constant, so the pointer stays valid for the
// whole run.
const PSM_Action* GameCommonActions(int* count) {
  if (count) *count = GAME_ACTION_COUNT;
  return kGameActions;
}

static PSM_StateMachine gGameCommon;
// True from a successful PSM_StateMachineInit until the shutdown, so it also covers the time in
// which actions are still being added. It tells whether gGameCommon holds something to free.
static bool gGameCommonReady;

// Null before start-up, after a failed one and after the shutdown, so callers must test the
// result.
PSM_StateMachine* GameCommonSet() { return gGameCommonReady ? &gGameCommon : nullptr; }

// Describes the C++ params structs member by member and has the runtime data types checked against
// them. The lists carry no length, so each ends with an empty entry that must stay last.
int GameParamsCheckMirrors() {
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
  // Members of SM_ParamsHead and of SM_GameCommon_Params are checked under one type name. This
  // fits only with the head at the very start of the block, which the casts in GameOwner and
  // GameChannel need as well.
  static const RTDTMirrorMember kCommon[] = {
      M(SM_ParamsHead, owner),         M(SM_ParamsHead, self),
      M(SM_ParamsHead, velName),       M(SM_ParamsHead, kanName),
      M(SM_ParamsHead, recoveryPc),    M(SM_ParamsHead, soundChannel),
      M(SM_ParamsHead, soundLabels),   M(SM_GameCommon_Params, barkState),
      M(SM_GameCommon_Params, values), {}};
  static const RTDTMirrorMember kConf[] = {M(SM_ConfItem_Params, key), {}};
  static const RTDTMirrorMember kRestart[] = {
      M(SM_Restart_Params, label), M(SM_Restart_Params, charge), {}};
  static const RTDTMirrorMember kDiff[] = {M(SM_DiffBr_Params, labels), {}};
  static const RTDTMirrorMember kAward[] = {M(SM_AwardType_Params, tickets),
                                            M(SM_AwardType_Params, coupons),
                                            M(SM_AwardType_Params, points),
                                            {}};
  static const RTDTMirrorMember kThief[] = {M(SM_ThiefMode_Params, modes), {}};
  static const RTDTMirrorMember kTarvo[] = {M(SM_TarvoMode_Params, modes), {}};
  static const RTDTMirrorMember kTimer[] = {
      M(SM_TimerWatch_Params, threshold),   M(SM_TimerWatch_Params, pulseRate),
      M(SM_TimerWatch_Params, triggerName), M(SM_TimerWatch_Params, savedScale),
      M(SM_TimerWatch_Params, lastTenths),  {}};
  static const RTDTMirrorMember kSnd[] = {
      M(SM_GameSnd_Params, name),        M(SM_GameSnd_Params, volume),
      M(SM_GameSnd_Params, lowPriority), M(SM_GameSnd_Params, channels),
      M(SM_GameSnd_Params, attach),      {}};
  static const RTDTMirrorMember kDuck[] = {M(SM_GameSndDuckChannel_Params, channels),
                                           M(SM_GameSndDuckChannel_Params, volume),
                                           M(SM_GameSndDuckChannel_Params, ms),
                                           {}};
  static const RTDTMirrorMember kMove[] = {M(SM_RackupMove_Params, words), {}};
  static const RTDTMirrorMember kSwipe[] = {M(SM_RackupSwipe_Params, words), {}};
  static const RTDTMirrorMember kMoveTo[] = {
      M(SM_QYMoveTo_Params, target), M(SM_QYMoveTo_Params, time), M(SM_QYMoveTo_Params, start), {}};
#undef M
  // Ties a type name to the struct's size and its member list. A new params struct needs both a
  // list above and a row here to be checked.
  static const RTDTMirrorType kTypes[] = {
      {"SM_GameCommon_Params", sizeof(SM_GameCommon_Params), kCommon},
      {"SM_ConfItem_Params", sizeof(SM_ConfItem_Params), kConf},
      {"SM_Restart_Params", sizeof(SM_Restart_Params), kRestart},
      {"SM_DiffBr_Params", sizeof(SM_DiffBr_Params), kDiff},
      {"SM_AwardType_Params", sizeof(SM_AwardType_Params), kAward},
      {"SM_ThiefMode_Params", sizeof(SM_ThiefMode_Params), kThief},
      {"SM_TarvoMode_Params", sizeof(SM_TarvoMode_Params), kTarvo},
      {"SM_TimerWatch_Params", sizeof(SM_TimerWatch_Params), kTimer},
      {"SM_GameSnd_Params", sizeof(SM_GameSnd_Params), kSnd},
      {"SM_GameSndDuckChannel_Params", sizeof(SM_GameSndDuckChannel_Params), kDuck},
      {"SM_RackupMove_Params", sizeof(SM_RackupMove_Params), kMove},
      {"SM_RackupSwipe_Params", sizeof(SM_RackupSwipe_Params), kSwipe},
      {"SM_QYMoveTo_Params", sizeof(SM_QYMoveTo_Params), kMoveTo},
  };
  // The count comes from the array itself, 13 rows at present, so an added row is included without
  // another change.
  return CoreRTDT_CheckMirrors(kTypes, int(sizeof kTypes / sizeof kTypes[0]), 1);
}

// Can be called again: it first takes down a machine left from an earlier call, then builds a new
// one. The result of the mirror check does not decide whether start-up goes on. Gives 0, or -1
// with no machine left ready.
int GameStateMachinesInit() {
  GameStateMachinesShutdown();
  GameParamsCheckMirrors();
  if (PSM_StateMachineInit(&gGameCommon, "GameCommon", "SM_GameCommon_Params", nullptr, nullptr,
                           nullptr) != PSM_OK)
    return -1;
  // Set before the actions are added because the shutdown returns at once while this is false. Set
  // any later, a failure below would leave the initialised machine unfreed.
  gGameCommonReady = true;
  // The steps run in this order and stop at the first failure. Registering comes last, so the
  // machine is registered with its full set of actions. That step fails on a negative result,
  // while the others must give PSM_OK.
  if (PSM_StateMachineAddGeneralActions(&gGameCommon) != PSM_OK ||
      PSM_StateMachineAddSceneActions(&gGameCommon) != PSM_OK ||
      PSM_StateMachineAddActions(&gGameCommon, kGameActions, GAME_ACTION_COUNT) != PSM_OK ||
      PSM_StateMachineRegister(&gGameCommon) < 0) {
    GameStateMachinesShutdown();
    return -1;
  }
  return 0;
}

// Does nothing when no machine is ready, so it may be called twice or before any start-up, as
// GameStateMachinesInit does.
void GameStateMachinesShutdown() {
  if (!gGameCommonReady) return;
  // Unregistering comes before freeing, so the registry does not refer to a machine whose contents
  // are gone.
  PSM_StateMachineUnregister(&gGameCommon);
  PSM_StateMachineFree(&gGameCommon);
  gGameCommonReady = false;
}
