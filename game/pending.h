// Services of the game title that the start-up and the frame loop call before the game title is
// built. Each is a placeholder in pending.cpp; the game title replaces this header and that file
// with its own modules.
#pragma once
#include <stdint.h>

#include "io/iolib.h"

// Start-up steps: 0 or a negative code.
int GameStateMachinesInit();
int GameAtInit();
int GameAddProcs();
int AdjGame_Init();
int JackpotModeInit();
int PlayerCost_Init();
void GameFlowClearLastEndTime();

// Per frame, after the frame step.
void GameTimerTick();
void FloorSpawnFlush();

int JackpotModeProcRunning();

// The game's text callbacks, installed under their own names.
int textCallback_GamePlayText(const char* key, char* out, int size);
int timerTextCallback(const char* key, char* out, int size);
int AtTextCallback(const char* key, char* out, int size);

// The service-credit handlers: 381, 383 and 384 share the first, 386 has the second.
int GameServiceCreditHandler(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                             intptr_t user);
int GameServiceCreditHandler2(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                              intptr_t user);

// Set by the operator menu's exit hook before it starts those processes.
extern int32_t gVideoTestFlag;
extern int32_t gJackpotModeFlag;
