// The game's state-machine class "GameCommon": the general and scene actions of the engine plus
// the 85 game actions (one table of id, name, params type and handler), the jump helper the game
// actions share, the three actions that read the game configuration, and the services the game
// asks of the layers around it (the game configuration table of the top layer, the scenes and
// actors of the world).
// Depends on: datatypes/psm, datatypes/psmsets, datatypes/psmexec, core/gamelog.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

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
  // Normalised screen coordinates of a world point in a camera; 0, or negative; null: -1.
  int (*worldToScreen)(int camera, const float world[3], float out[2]);
};
GameServices* GameGetServices();
int GameConfInt(const char* key, int fallback);

enum { GAME_ACTION_COUNT = 85, GAME_LABEL_SIZE = 64 };

// The rows of the game's table, in order (id, name, params type, handler).
const PSM_Action* GameCommonActions(int* count);
// The registered set (after GameStateMachinesInit), or null.
PSM_StateMachine* GameCommonSet();

// Start-up step: builds and registers "GameCommon"; 0, or -1 when a step fails.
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
