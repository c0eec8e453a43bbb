// Services of the game title that the start-up and the frame loop call before the game title is
// built. Each is a placeholder in pending.cpp; the game title replaces this header and that file
// with its own modules.
// Depends on: core/gamelog, io/pending.
#pragma once
#include <stdint.h>

#include "io/iolib.h"
#include "ui/translation.h"

// Start-up steps: 0 or a negative code.
int GameStateMachinesInit();
int GameAtInit();
int GameAddProcs();
int AdjGame_Init();
int JackpotModeInit();
void GameFlowClearLastEndTime();

// Per frame, after the frame step.
void GameTimerTick();
void FloorSpawnFlush();

int JackpotModeProcRunning();

// The rules record of the current game: its target end floor and floor-map type (1 to 5).
int GameGetTargetEndFloor();
int GameGetFloorMapType();

// The game's text callbacks (TextCallback), installed under their own names.
int textCallback_GamePlayText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
int timerTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);
int AtTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);

// The service-credit handlers: 381, 383 and 384 share the first, 386 has the second.
int GameServiceCreditHandler(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                             intptr_t user);
int GameServiceCreditHandler2(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                              intptr_t user);

// Set by the operator menu's exit hook before it starts those processes.
extern int32_t gVideoTestFlag;
extern int32_t gJackpotModeFlag;
