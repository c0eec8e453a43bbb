// Resets menu: the page "DiagMenuResets" with its confirmation pages (factory reset, reset of
// the adjustments, reset of the hardware audits) and the menu types that restart, reboot or
// power-cycle the cabinet through a reboot request. The factory reset stops the audit writers,
// removes the saved adjustments, audits and the game log (the key files stay) and ends the
// program with status 225.
// Depends on: core (files, save queue, game log, reboot requests), ui (menus, texts),
// stores/adjust, stores/audit, operator/currency, operator/diag.
#pragma once
#include <stdint.h>
#include <wchar.h>

#include "ui/menu.h"

struct Obj;
struct TextParams;

#define RESETS_MENU "DiagMenuResets"

enum { FACTORY_RESET_EXIT = 225 };

typedef void (*DiagResetCallback)();

// Start-up step: 0, -1 (a menu type failed), -2 (a menu failed).
int ResetsDiagInit();
void DiagSetResetAdjCallback(DiagResetCallback fn);
void DiagSetFactoryResetCallback(DiagResetCallback fn);

// The build handler of a reset confirmation page (the question of "DiagResetLayout").
int ResetPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics);
// A confirmation page's menu type: the question, the action on button 3, the common back handler
// on button 4. 0, or -1.
int ResetPageInstallType(const char* typeName, MenuButtonFn action);
// A confirmation page under "DiagMenuResets" (icon "DiagIconReset"): buttons 1 and 2 show the
// empty icon when iconButtons is set, else nothing; button 3 resets, button 4 cancels. 0 or the
// menu framework's error.
int ResetPageInstall(const char* name, const char* type, uint32_t sort, bool iconButtons);

// The actions of the confirmation pages (select on button 3).
int ResetAdjustmentsAction(Obj* button);
int ResetHWAuditsAction(Obj* button);
int FactoryResetAction(Obj* button);
// The work of each action, without the button.
int ResetAdjustments();
// The operator's "reset adjustments": every visible adjustment of level 0 back to its default
// (stamped), the language back to the locale's (ui/localization.h), every adjustment saved. 0.
int Adj_RestoreOperatorDefaults();
int ResetHWAudits();
// Removes the saved operator data, the file-test marker and the game log (the key files stay);
// the number of removals that failed.
int FactoryResetRemove();
// FactoryResetRemove, the callback, then _exit(225).
void FactoryReset();

int ResetConfirmText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
