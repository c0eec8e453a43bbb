// Diagnostic mode: the operator's menu system. DiagStart starts the cooperative process
// "DiagProc", which stops the game (kills every process not flagged 0x20, resets the world,
// stops the sounds and the money-in), runs the enter hooks and then the menu loop on the tree
// rooted at "DiagMenuMain" over the background layout "diag_bg_layout"; when the operator
// leaves the root, the exit hooks get the exit code (DiagSetExitCode), which then reads 0 again.
// Every operator page is installed under its parent with DiagInstallMenu, which adds the back
// entry "DiagMenuBack" to it. Also the seven text callbacks of the page headers.
// Depends on: core (processes, lists, frame clocks, game log), objects (world reset,
// resources), media (sound), ui (menus, texts), operator/sysinfo, operator/cashbox, io/input,
// render/camera, render/rstate, stores/adjust.
#pragma once
#include <stdint.h>

#include "ui/menu.h"

#define DIAG_PROC_NAME "DiagProc"
#define DIAG_MENU_MAIN "DiagMenuMain"
#define DIAG_MENU_BACK "DiagMenuBack"
#define DIAG_MENU_EXIT "DiagMenuExit"
#define DIAG_MENU_UTILITIES "DiagMenuUtilities"
#define DIAG_BACKGROUND "diag_bg_layout"

enum {
  DIAG_PROC_FLAGS = 0x38,
  DIAG_PROC_SPARED = 0x20,  // processes with this flag survive the entry into diagnostic mode
  DIAG_COLOR_NORMAL = 0xFFFFFF,
  DIAG_COLOR_HIGHLIGHT = 0xFFAA00,
  DIAG_COLOR_SELECTED = 0xFFDC42,
  DIAG_COLOR_FOURTH = 0xFF6400,
  DIAG_COLOR_FIFTH = 0xA1A1A1,
  DIAG_HOOKS_MAX = 16,
};

typedef int (*DiagEnterHook)();
typedef int (*DiagExitHook)(int selection);

// The top layer's frame operations (resetWorld, restartClocks) and the release of the scenes'
// resources (releaseResources). Null members are skipped.
struct DiagServices {
  int (*resetWorld)(int holdDisplay);
  int (*restartClocks)();
  void (*releaseResources)();
};
DiagServices* DiagGetServices();

// Start-up step: registers "DiagProc", installs the root, exit and back menus and the text
// callbacks. 0 or the first failing step's code.
int DiagInit();
// Starts "DiagProc" with the menu to open over the root ("" or null: the root only). The
// process id, or 0.
int DiagStart(const char* menuName);
int DiagProcRunning();
void DiagSetExitCode(int code);
int DiagGetExitCode();

void DiagHooksInit();
int DiagAddEnterHook(DiagEnterHook hook);  // 0, -1 null or list full
int DiagAddExitHook(DiagExitHook hook);
void DiagRunEnterHooks();
void DiagRunExitHooks();  // with the exit code, then the code is 0

// Installs menu under parent (MenuInstallMenu), then links "DiagMenuBack" as its first child.
// 0 or the menu framework's error.
int DiagInstallMenu(const MenuDef* menu, const char* parent);
// The short form for a page built from one layout: installs the menu type (a build handler
// that creates the screen from the layout, the common back handler on button 4) and the page
// under its parent with its sort number (namespace "Diag", icon "DiagIconAudits", buttons 1 to
// 3 empty). 0, -1 when the menu type cannot be installed, -2 when the page cannot.
int DiagInstallMenu(const char* menuType, const char* menuName, const char* parent, int sort,
                    const char* layout);
// Unlinking a page from its parent and linking it back: 0, or -1.
int DiagUnlinkMenu(const char* menuName, const char* parent);
int DiagLinkMenu(const char* menuName, const char* parent);

// A MenuDef of the "Diag" namespace with its name, type, icon and sort filled.
MenuDef DiagMenuDef(const char* name, const char* type, const char* icon, uint32_t sort);
// Sets navigation button k (0..3) of a record; a null label shows "DiagEmptyString".
void DiagMenuButton(MenuDef* menu, int k, const char* image, const char* label);
// The buttons of a scrolling list page: up, down, select and (back or null for none).
void DiagMenuListButtons(MenuDef* menu, const char* backLabel);

// A scrolling list page under parent with the back entry (buttons up, down, select, back): 0 or
// the menu framework's error.
int DiagInstallListPage(const char* name, const char* icon, uint32_t sort, const char* parent);
// A page that only shows (buttons 1 to 3 empty, button 4 back) under parent, without the back
// entry: 0 or the menu framework's error.
int DiagInstallViewPage(const char* name, const char* type, const char* icon, uint32_t sort,
                        const char* parent);

// Start-up step: installs "DiagMenuUtilities" under the root. 0, -1.
int UtilitiesDiagInit();

// The process handlers (tests drive them).
int DiagProcInit(void* params);
void DiagProcRun(void* params);
void DiagProcExit(void* params);

// The common handler of a navigation button: 1 when the game input was pressed this frame or
// a light-gun player selects the button; its image state and label colour are set (2 active,
// 1 aimed at, 0 otherwise).
int DiagButtonActivated(Obj* button, int input);

// The text callback "textCallbackDiagCabinetType": for n = "SysInfoGameCabinetType" as a number
// (0 when it is none) in 0..11, the text of the record's own key followed by n; otherwise the
// output stays as it is.
struct TextParams;
int DiagCabinetTypeText(const wchar_t* format, wchar_t* out, int size, TextParams* record);

// Forgets the hooks, the exit code and the start menu (tests).
void DiagReset();
