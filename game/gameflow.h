// Game flow: the game's processes (start-up, the attract loop with its pages and coin page, one
// paid game, the tickets-owed notice, the start-lamp flasher), the screen transitions, the
// coin-drop sound and the game's text callbacks.
// Depends on: core (processes, triggers, clocks, files, hash tables, log), operator (cash box,
// tickets, adjustments, game audits, currency), media/sound, ui (localisation, GUI layouts),
// game/gamerules, game/floormap, game/gamecommon (scenes through GameServices),
// datatypes/recordfile, io/cardreader, io/input, io/io_vio, objects, render/camdrift,
// stores/adjust.
// Main thread only (cooperative processes).
#pragma once
#include <stdint.h>
#include <wchar.h>

#include "io/input.h"

struct TextParams;

enum { AT_SCENES = 32, AT_NAME = 64 };

// One attract page (the typed record "AttractPageInfo", 2352 bytes).
struct AttractPageInfo {
  int32_t kind;      // 0 one scene, 1 camera resource, 2 scene list
  int32_t duration;  // s
  int32_t transitionOut;
  int32_t reserved1;
  int32_t isCoinPage;
  int32_t coinPageInPlace;
  int32_t moneyIn;
  int32_t reserved2;
  char scene[64];
  char resource[32];
  char camera[32];
  int32_t cameraSlot;
  char scenes[AT_SCENES][64];  // AtSceneName records in the data
  int32_t order[AT_SCENES];
  int32_t next;
  int32_t count;
  int32_t shuffle;
};
static_assert(sizeof(AttractPageInfo) == 2352, "AttractPageInfo layout");

// The attract loop's state.
struct AtState {
  AttractPageInfo page;
  int32_t elapsedMs;
  int32_t endMs;
  int32_t coinPageShown;
  int32_t jumpToCoinPage;
  int32_t startInput;  // -1 while none
  float previousCredit;
  uint8_t transitionPending;
};
AtState* AtGetState();

int GameAddProcs();
int GameAtInit();
int AtInit();
int AtLoadPage(const char* path);
// The page of that name, or null; the number of order lines.
AttractPageInfo* AtFindPage(const char* name);
int AtOrderCount();
// The page name of order line i (cyclic), or null without lines.
const char* AtOrderName(int i);
void AtShufflePage(AttractPageInfo* page);
// One frame of a page: non-zero when the page is over (time, trigger, credit change, start).
int AtPageStep(float frameMs);
void AtShowCoinPage();
void TransitionIn();
int TransitionOut(int camera);

void GameFlowClearLastEndTime();
// Whether a game starting at nowMs counts as a replay of a game that ended at lastEndMs (less
// than 60 s before, both on the monotonic clock; lastEndMs 0: no game yet).
enum { GAME_REPLAY_WINDOW_MS = 60000 };
int GameFlowIsReplay(uint64_t nowMs, uint64_t lastEndMs);
// The game run's charge: 0 when the game may go on (freeplay, or the cost was spent), -1 when the
// spend was refused (logged).
int GameFlowCharge();

int CoinDropHandler(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                    intptr_t user);

int textCallback_GamePlayText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
int AtTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);

// Start-up step: the ticket-mode callback, the hidden ticket settings; 0.
int AdjGame_Init();
// The text callback "DiagAdjExtraTextCallback" (the difficulty page's estimate line).
struct TextParams;
int DiagAdjExtraTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);
// The change callback of "tickets"/"ticketMode": shows and hides the ticket settings.
void AdjChangeTicketModeCB(const char* group, const char* name);

// Set by the operator menu's exit hook before it starts the jackpot page.
extern int32_t gJackpotModeFlag;
void GameSetJackpotModeFlag(int32_t on);
