// The jackpot page: the operator chooses one of the four jackpot presets or a custom jackpot
// ("gameplay"/"jackpotMode", "customJPVal", "customJPFreq") in the process "JackpotModeProc",
// reached from the operator main menu (its entry "DiagMenuJackpotMode" ends the menu with exit
// code 4) or started by the game's programs ("JACKPOT_MODE_PROC"). Also the main menu's list
// type with the jackpot plaque beside the entry, and the page's text callback. The jackpot value
// and frequency themselves are the rules' (game/gamerules.h).
// Depends on: core (processes, triggers, log), io/input (the presses of the frame), media/sound,
// objects (the plaque's object), ui (menus, layouts, texts), operator (adjustments, diagnostic
// mode, cash box, game audits), game/gamerules, game/gameflow, game/gamecommon (the world's
// services), stores/adjust.
// Main thread only (a cooperative process).
#pragma once
#include <stdint.h>
#include <wchar.h>

#include "io/inputids.h"

#define JACKPOT_PROC_NAME "JackpotModeProc"
#define JACKPOT_MENU "DiagMenuJackpotMode"
#define JACKPOT_MENU_TYPE "MenuType_JackpotMode"
#define JACKPOT_SCENE "set_jackpot_mode"
#define JACKPOT_PLAQUE_LAYOUT "jm_diag_plaq"

enum {
  JACKPOT_ENTRIES = 5,
  JACKPOT_ENTRY_CUSTOM = 4,
  JACKPOT_CUSTOM_FREQUENCY = 3,
  JACKPOT_DIAG_EXIT_CODE = 4,
  // The game inputs the page reads.
  JACKPOT_INPUT_START1 = INPUT_START0,
  JACKPOT_INPUT_START2 = INPUT_START1,
  JACKPOT_INPUT_DOWN = INPUT_VOLUME_UP,
  JACKPOT_INPUT_UP = INPUT_VOLUME_DOWN,
  JACKPOT_INPUT_CANCEL = INPUT_SERVICE,
  JACKPOT_INPUT_SELECT = INPUT_TEST,
};

// What the page waits for: nothing (not running), a pick, the custom value, a confirmation, the
// end of its notice.
enum {
  JACKPOT_WAIT_NONE = 0,
  JACKPOT_WAIT_PICK = 1,
  JACKPOT_WAIT_CUSTOM = 2,
  JACKPOT_WAIT_CONFIRM = 3,
  JACKPOT_WAIT_NOTICE = 4,
};

// The page's state: what it waits for, the highlighted entry (4 = custom), the custom editor's
// value, bounds and step, the custom frequency, and the main-menu plaque's object id (0 none).
struct JackpotPage {
  int32_t waiting;
  int32_t entry;
  int32_t value;
  int32_t minimum;
  int32_t maximum;
  int32_t step;
  int32_t frequency;
  uint32_t plaque;
};
JackpotPage* JackpotPageState();

// The custom editor of a tickets-per-game T: start s = NiceValue(max(0, T x 1000 / 40)), maximum
// 2 s, minimum NiceValue(T x 100 / 40), step 5/10/25/50 by s.
void JackpotCustomEditor(int ticketsPerGame, JackpotPage* page);
// The entry highlighted first for a "jackpotMode": 1..4 the same, anything else 0.
int JackpotEntryOfMode(int mode);

// Start-up step: the main menu's list type (with the plaque hooks) for "DiagMenuMain", the
// page's menu type and menu under it, the text callback. 0; -1 or -11 when the
// first or second menu type cannot be installed, -12 when the menu cannot.
int JackpotModeInit();
// The definition of "JackpotModeProc" (registered with the game's processes).
struct ProcDef;
const ProcDef* JackpotProcDefs(int* count);
// Non-zero while "JackpotModeProc" runs.
int JackpotModeProcRunning();

// "JackpotModeTextCallback": "jm_1".."jm_4" the presets of the current bucket, "jmc_jp_val" and
// "jm_sel_5" the custom value, "jmc_freq_val" the custom frequency's name; others "UNAVAILABLE".
struct TextParams;
int JackpotModeTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);

// The main menu's hooks: the plaque beside the jackpot entry, and its removal.
struct MenuDef;
int JackpotPlaqueShow(MenuDef* menu);
int JackpotPlaqueKill(MenuDef* menu);
