// Resets menu: the page "DiagMenuResets" with its confirmation pages (factory reset, reset of
// the adjustments, reset of the hardware audits) and the menu types that restart, reboot or
// power-cycle the cabinet through a reboot request. The factory reset stops the audit writers,
// removes the saved adjustments, audits and the game log (the key files stay) and ends the
// program with status 225.
// Depends on: core (files, save queue, game log, reboot requests), ui (menus, texts),
// operator/adjust, operator/audit, operator/currency, operator/diag.
#pragma once
#include <wchar.h>

struct Obj;
struct TextParams;
struct MenuDef;
struct MenuStackEntry;

#define RESETS_MENU "DiagMenuResets"

enum { FACTORY_RESET_EXIT = 225 };

typedef void (*DiagResetCallback)();

// Start-up step: 0, -1 (a menu type failed), -2 (a menu failed).
int ResetsDiagInit();
void DiagSetResetAdjCallback(DiagResetCallback fn);
void DiagSetFactoryResetCallback(DiagResetCallback fn);

// The build handler of a reset confirmation page (the question of "DiagResetLayout").
int ResetPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics);

// The actions of the confirmation pages (select on button 3).
int ResetAdjustmentsAction(Obj* button);
int ResetHWAuditsAction(Obj* button);
int FactoryResetAction(Obj* button);
// The work of each action, without the button.
int ResetAdjustments();
int ResetHWAudits();
// Removes the saved operator data and the game log; the number of removals that failed.
int FactoryResetRemove();
// FactoryResetRemove, the callback, then _exit(225).
void FactoryReset();

int ResetConfirmText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
