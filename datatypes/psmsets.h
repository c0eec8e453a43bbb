// The action sets of the engine: the tables of action rows that the action families add, the
// four core sets built from them at start-up ("GeneralPurpose", "CoreSceneDispatch", "FXGroups",
// "Destructable"), the catalogue that finds a registered set by name, and the params-block head
// that every set's params type begins with.
// Depends on: core (pools, log), datatypes/psm (sets), datatypes/rtdtcore (the type registry).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "datatypes/psm.h"

// The tables of action rows besides the core table. A family adds its rows to one of them in its
// start-up (before CoreStateMachinesInit); each set takes the core rows, the general rows and
// the rows of its own table, in that order.
enum PSM_ActionTableId {
  PSM_TABLE_GENERAL = 0,   // ids 16-304
  PSM_TABLE_SCENE = 1,     // ids 305-335 ("CoreSceneDispatch")
  PSM_TABLE_FXGROUPS = 2,  // ids 305-315 ("FXGroups")
  PSM_TABLE_DESTRUCT = 3,  // ids 305-307 ("Destructable")
  PSM_TABLE_COUNT = 4,
};
enum { PSM_TABLE_PARTS_MAX = 32 };  // row arrays one table takes

// Ids of general actions that other actions turn into (GameReplaceInstruction, the actions'
// redirects).
enum {
  PSM_ACT_RUN_PROGRAM = 24,                  // "RUN_PROGRAM"
  PSM_ACT_RUN_PROGRAM_WITH_PARAMS_PTR = 26,  // "RUN_PROGRAM_WITH_PARAMS_PTR"
  PSM_ACT_SLEEP = 28,                        // "SLEEP" (ms)
  PSM_ACT_SPLINEWATCH = 81,                  // "SPLINEWATCH": wait for a path frame
  PSM_ACT_ANIMWATCH = 90,                    // "ANIMWATCH": wait for an animation frame
  PSM_ACT_SOUND_PLAY = 158,  // "SOUND_PLAY", which the game's set replaces with its own
};

// Adds an array of rows (kept by pointer: a static table) to a table; 0 (also for an array the
// table holds already), -1 bad arguments or too many arrays.
int PSM_AddActionTable(int table, const PSM_Action* rows, int count);
// Forgets every array added (tests).
void PSM_ClearActionTables();
// Adds the core rows, then the general rows; 0 or the error of PSM_StateMachineAddActions.
int PSM_StateMachineAddGeneralActions(PSM_StateMachine* set);
// Adds the scene rows; 0 or the error of PSM_StateMachineAddActions.
int PSM_StateMachineAddSceneActions(PSM_StateMachine* set);

// Start-up of the sets: engine defaults (the type registry gRTDTParser, the program pools), then
// the four sets in order, each registered; -1 at the first failure (later sets stay missing).
int CoreStateMachinesInit();
// Frees the four sets and empties the catalogue.
void CoreStateMachinesShutdown();
// Enters a set in the catalogue under its name (the newest of a name is found); 0, -1.
int PSM_StateMachineRegister(PSM_StateMachine* set);
// The registered set of that name (case-blind), or null.
PSM_StateMachine* PSM_StateMachineFindByName(const char* name);
void PSM_StateMachineUnregister(PSM_StateMachine* set);

// The head of every params block (bytes 0 to 4527 of the record types in
// core_statemachines_datatypes.h). Object references are 32-bit object ids.
enum { SM_NAME_SIZE = 64, SM_SOUND_LABELS = 64 };
struct SM_SoundLabel {
  char label[SM_NAME_SIZE];
  int32_t playId;
};
struct SM_ParamsHead {
  uint32_t owner;
  uint32_t self;
  uint32_t vel;
  uint32_t kan;
  uint32_t trackAnim;
  int32_t animChannel;
  int32_t ownerIsCam;
  int32_t camIndex;
  char velName[SM_NAME_SIZE];
  char kanName[SM_NAME_SIZE];
  int32_t recoveryPc;
  int32_t recoveryCount;
  float travelPhase;
  int32_t soundChannel;
  SM_SoundLabel soundLabels[SM_SOUND_LABELS];
};
static_assert(offsetof(SM_ParamsHead, velName) == 32, "params head");
static_assert(offsetof(SM_ParamsHead, kanName) == 96, "params head");
static_assert(offsetof(SM_ParamsHead, recoveryPc) == 160, "params head");
static_assert(offsetof(SM_ParamsHead, soundLabels) == 176, "params head");
static_assert(sizeof(SM_ParamsHead) == 4528, "params head");

struct SM_Scene_Params {
  SM_ParamsHead head;
  uint32_t timerStart;
};
static_assert(offsetof(SM_Scene_Params, timerStart) == 4528, "scene params");

// Compares the head above and SM_Scene_Params with the registry's record types
// "SM_Common_Params" and "SM_Scene_Params": 0 when they agree (or the registry lacks the types),
// else the first member that differs is logged with a lockup and -1 returned.
int PSM_CheckParamsHead(const RTDTParser* registry);

// Index of the first of count 64-character entries equal to name (exact), -1 when none (or count
// <= 0, or a missing name or table).
int StrTableFind64(const char* name, const char (*table)[64], int count);
// An action handler that does nothing: PSM_NEXT.
int32_t SM_Nop(PSM_ExeContext* context, void* paramsBlock, void* instrParams, int32_t calls,
               int32_t instrMs, int32_t* slice);
