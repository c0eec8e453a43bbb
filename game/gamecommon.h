// The game's state-machine class "GameCommon": the general and scene actions of the engine plus
// the 85 game actions (one table of id, name, params type and handler), the jump helper the game
// actions share, the three actions that read the game configuration, and the services the game
// asks of the layers around it (the game configuration table of the top layer, the scenes and
// actors of the world).
// Depends on: datatypes/psm, datatypes/psmsets, datatypes/psmexec, datatypes/rtdtcore,
// core/gamelog, objects/obj, objects/objvel, operator/gametests, actions/actparams (the shared
// params types).
#pragma once
#include <stdint.h>

#include "actions/actparams.h"
#include "datatypes/psm.h"
#include "datatypes/psmsets.h"

struct Obj;
struct PSM_ExeContext;

// What the game asks of the top layer and of the world. Null members: the documented default.
struct GameServices {
  // An integer of the game configuration ("gameconf.txt"); null: the fallback.
  int (*confInt)(const char* key, int fallback);
  // Starts a scene (loaded if needed); null: -1.
  int (*scenePlay)(const char* scene);
  // Ends a running scene (fire its end trigger when flagged); null: nothing.
  int (*sceneEnd)(const char* scene, int fireEndTrigger);
  // Ends, clears and removes a scene; null: nothing.
  int (*sceneUnload)(const char* scene);
  // Creates an actor by name in the first scene that has it; 0 with *out set, else negative
  // (*out null); null: -1.
  int (*actorCreate)(const char* scene, const char* actor, Obj** out);
  // The id of an existing actor, 0 when none; null: 0.
  uint32_t (*actorFind)(const char* scene, const char* actor);
  // The top layer's world reset between modes and its clock restart; null: nothing.
  int (*frameResetWorld)(int holdDisplay);
  int (*frameRestartClocks)();
};
GameServices* GameGetServices();
int GameConfInt(const char* key, int fallback);

enum { GAME_ACTION_COUNT = 85, GAME_LABEL_SIZE = 64 };

// The params types of the game's actions (mirrors of the data's record types).
struct SM_GameCommon_Params {
  SM_ParamsHead head;
  int32_t barkState;
  int32_t values[7];
};
struct SM_ConfItem_Params {
  char key[GAME_LABEL_SIZE];
};
struct SM_Restart_Params {
  char label[GAME_LABEL_SIZE];
  int32_t charge;
};
struct SM_DiffBr_Params {
  char labels[11][GAME_LABEL_SIZE];
};
struct SM_AwardType_Params {
  char tickets[GAME_LABEL_SIZE];
  char coupons[GAME_LABEL_SIZE];
  char points[GAME_LABEL_SIZE];
};
struct SM_ThiefMode_Params {
  int32_t modes[6];
};
struct SM_TarvoMode_Params {
  int32_t modes[7];
};
struct SM_TimerWatch_Params {
  int32_t threshold;
  int32_t tint;
  float red, green, blue;
  int32_t pulse;
  float pulseScale;
  float pulseRate;
  int32_t trigger;
  char triggerName[GAME_LABEL_SIZE];
  float savedColor[3];
  float savedScale[3];
  int32_t lastTenths;
};
struct SM_GameSnd_Params {
  char name[GAME_LABEL_SIZE];
  float volume;
  int32_t loop;
  int32_t normalPriority;
  int32_t reserved1;
  int32_t lowPriority;
  int32_t reserved2;
  int32_t channels[5];
  int32_t attach;
};
struct SM_GameSndDuckChannel_Params {
  int32_t reserved;
  int32_t channels[5];
  float volume;
  int32_t ms;
};
struct SM_RackupMove_Params {
  int32_t words[4];
};
struct SM_RackupSwipe_Params {
  int32_t words[5];
};
struct SM_QYMoveTo_Params {
  float target[3];
  int32_t time;
  float start[3];
};
static_assert(sizeof(SM_GameCommon_Params) == 4560, "SM_GameCommon_Params layout");
static_assert(sizeof(SM_TimerWatch_Params) == 128, "SM_TimerWatch_Params layout");
static_assert(sizeof(SM_GameSnd_Params) == 112, "SM_GameSnd_Params layout");

// The owner object of a params block, or null.
Obj* GameOwner(void* paramsBlock);
// The owner's velocity channel of a params block, or null.
struct ObjVel;
ObjVel* GameChannel(void* paramsBlock);

// The rows of the game's table, in order (id, name, params type, handler).
const PSM_Action* GameCommonActions(int* count);
// The registered set (after GameStateMachinesInit), or null.
PSM_StateMachine* GameCommonSet();

// Compares the params mirrors above with the record types of the type registry: 0, or -1 after
// the first difference was logged with a lockup.
int GameParamsCheckMirrors();
// Start-up step: checks the params mirrors (a difference is a logged lockup, the step goes on),
// then builds and registers "GameCommon"; 0, or -1 when a step fails.
int GameStateMachinesInit();
// Frees the set (tests, shutdown).
void GameStateMachinesShutdown();

// Makes "GOTO" with the label (64 characters) the current instruction; PSM_AGAIN, or -1 without
// context or label.
int32_t GameJump(PSM_ExeContext* context, const char* label);
// Makes the action of that id current with the given parameter bytes (copied); PSM_AGAIN or -1.
int32_t GameReplaceInstruction(PSM_ExeContext* context, int32_t actionId, const char* name,
                               const void* params, int32_t size);

// The configuration actions.
int32_t SM_GconfSleep(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_GconfSwatch(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_GconfAnimwatch(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
