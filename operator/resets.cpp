/*
 * Builds the reset menu and carries out its resets. ResetsDiagInit registers one menu type per
 * action, then the list page, then the confirmation pages that refer to those types by name. On a
 * confirmation page the select button calls an action, which checks the button and hands over to a
 * plain function that does the work. The two optional callbacks are the only state kept here; they
 * let other code join in the adjustment reset and the factory reset.
 */
#include "operator/resets.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "core/clock.h"
#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/savequeue.h"
#include "stores/sys.h"
#include "stores/iohealth.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/currency.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "ui/localization.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/translation.h"

namespace {

// Both stay null until their setter is called, and the callers test for that. Each is a single
// slot, so a second registration replaces the first.
DiagResetCallback gResetAdjCallback;
DiagResetCallback gFactoryResetCallback;

// Restart, Reboot and PowerCycle differ only in the first number of the request: 222, 223 and 226.
// The factory reset makes no request and ends the process itself with 225.
int Restart(Obj* button) {
  if (DiagButtonActivated(button, MENU_INPUT_SELECT)) SysRebootRequest(222, 2, "DiagHwResets");
  return 0;
}
int Reboot(Obj* button) {
  if (DiagButtonActivated(button, MENU_INPUT_SELECT)) SysRebootRequest(223, 2, "DiagHwResets");
  return 0;
}
int PowerCycle(Obj* button) {
  if (DiagButtonActivated(button, MENU_INPUT_SELECT)) SysRebootRequest(226, 2, "DiagHwResets");
  return 0;
}

// Zeroes a connection block's counters and times; its connected flag describes the device now
// and stays, or the next poll would count a change that never happened.
void ClearBlock(AudConnBlock* b) {
  const int32_t connected = b->connected;
  memset(b, 0, sizeof *b);
  b->connected = connected;
}

// Removes one saved category's folder (or file); 0, or -1 after a log line.
int RemoveSaved(const char* category, bool folder) {
  char path[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder(category, path, sizeof path) != 0) {
    GameLog("FactoryReset(): no path for '%s'\n", category);
    return -1;
  }
  if (folder) {
    // A folder that does not exist counts as removed, so a cabinet with nothing saved reports no
    // failure.
    if (!DirExists(path)) return 0;
    if (DirRemove(path) == 0) return 0;
  } else {
    // When unlink fails, access tells a file that was not there, which is a success, from one that
    // is still in place.
    if (unlink(path) == 0 || access(path, F_OK) != 0) return 0;
  }
  GameLog("FactoryReset(): could not remove '%s'\n", path);
  return -1;
}

}  // namespace

int ResetPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  static const char* const kLayouts[] = {"DiagResetLayout", ""};
  return MenuCreateScreen(menu, entry, metrics, kLayouts);
}

int ResetPageInstallType(const char* typeName, MenuButtonFn action) {
  MenuType type{};
  snprintf(type.name, sizeof type.name, "%s", typeName);
  type.build = ResetPageBuild;
  // Indices count from 0: slot 2 is the third button. Slots 0 and 1 keep the empty value from the
  // initializer, so they have no action.
  type.buttons[2] = action;
  type.buttons[3] = MenuNavBack;
  return MenuInstallMenuType(&type) == 0 ? 0 : -1;
}

int ResetPageInstall(const char* name, const char* type, uint32_t sort, bool iconButtons) {
  MenuDef d = DiagMenuDef(name, type, "DiagIconReset", sort);
  if (iconButtons) {
    DiagMenuButton(&d, 0, "DiagIconNULL", nullptr);
    DiagMenuButton(&d, 1, "DiagIconNULL", nullptr);
  }
  DiagMenuButton(&d, 2, "tst_dbtn", "DiagMenuBttnReset");
  DiagMenuButton(&d, 3, "svc_dbtn", "DiagMenuBttnCancel");
  return MenuInstallMenu(&d, RESETS_MENU);
}

void DiagSetResetAdjCallback(DiagResetCallback fn) { gResetAdjCallback = fn; }
void DiagSetFactoryResetCallback(DiagResetCallback fn) { gFactoryResetCallback = fn; }

int Adj_RestoreOperatorDefaults() {
  Adj_ResetAll(1, 0, 0);
  localizationResetLanguage();
  // Saving comes last so that it covers what the two steps above changed.
  Adj_SaveAll();
  return 0;
}

int ResetAdjustments() {
  if (gResetAdjCallback) gResetAdjCallback();
  Adj_RestoreOperatorDefaults();
  // The currency type is read after the defaults are back, so the coin values follow the restored
  // setting and not the operator's old one.
  CurrencyReloadCoinValues(Adj_GetInt("coin", "currencyType"), 0, 0);
  return 0;
}

int ResetHWAudits() {
  auto* conn = static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
  if (conn) {
    // Only these five blocks are cleared, one by one, because each has its own connected flag to
    // keep.
    for (AudConnBlock* b :
         {&conn->board, &conn->gun1, &conn->gun2, &conn->cardReader, &conn->spinner}) {
      ClearBlock(b);
    }
    // The counters start again from zero, so the start time moves to now to match them.
    conn->startTime = static_cast<int32_t>(TimeNowSec());
    Aud_Save("io_connections");
  }
  auto* irt = static_cast<IoIrtrackAudit*>(Aud_GetRecord("io_irtrack"));
  if (irt) {
    memset(irt, 0, sizeof *irt);
    Aud_Save("io_irtrack");
  }
  auto* umc = static_cast<IoUmcConnAudit*>(Aud_GetRecord("io_umc_conn"));
  if (umc) {
    // The whole record is wiped here, so the flag is carried across the memset by hand.
    const int32_t connected = umc->umc.connected;
    memset(umc, 0, sizeof *umc);
    umc->umc.connected = connected;
    Aud_Save("io_umc_conn");
  }
  return 0;
}

int FactoryResetRemove() {
  // No save may recreate a file once it is gone: the queue is written out, then closed.
  SaveQueue_Shutdown(5000);
  SaveQueue_Close(1);
  // Each comparison adds 1 for a failure, and a failed removal does not stop the later ones: if
  // two of the four fail, the result is 2.
  int failed = 0;
  // The log goes first, so that a failure below is still on record afterwards.
  failed += RemoveSaved("GAMELOG_FILE", false) != 0;
  failed += RemoveSaved("ADJ_SAVE", true) != 0;
  failed += RemoveSaved("AUD_SAVE", true) != 0;
  // Without its marker the next start runs the full file-system test.
  failed += RemoveSaved("FILETEST_AUD", false) != 0;
  if (failed) GameLog("FactoryReset(): %d removals failed\n", failed);
  return failed;
}

void FactoryReset() {
  GameLog("FactoryReset(): removing the saved adjustments, audits and the game log\n");
  FactoryResetRemove();
  if (gFactoryResetCallback) gFactoryResetCallback();
  // _exit skips atexit handlers and static destructors, so none of them can run after the removal.
  _exit(FACTORY_RESET_EXIT);
}

int ResetAdjustmentsAction(Obj* button) {
  if (!DiagButtonActivated(button, MENU_INPUT_SELECT)) return 0;
  ResetAdjustments();
  MenuSignalCancel();
  return 0;
}

int ResetHWAuditsAction(Obj* button) {
  if (!DiagButtonActivated(button, MENU_INPUT_SELECT)) return 0;
  ResetHWAudits();
  MenuSignalCancel();
  return 0;
}

// No cancel is signalled as in the other two actions, since FactoryReset does not return.
int FactoryResetAction(Obj* button) {
  if (DiagButtonActivated(button, MENU_INPUT_SELECT)) FactoryReset();
  return 0;
}

// One callback serves all confirmation pages by building the text key from the menu on top:
// "DiagMenuResetsFactoryReset" gives "DiagMenuResetsFactoryReset_CONFIRM". Without a current menu
// or a usable buffer, out is left untouched.
int ResetConfirmText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  MenuStackEntry* top = MenuGetCurrent();
  if (!top || !top->menu || !out || size < 1) return 0;
  char key[MENU_NAME_SIZE + 16];
  snprintf(key, sizeof key, "%s_CONFIRM", top->menu->name);
  // The question may name the award ("Forget the %ls still owed?"): its own callback fills it.
  TextParams text;
  if (localizationGetText(key, &text) == 0 && text.text[0]) {
    localizationApplyCallback(&text);
    PageCopy(out, size, text.text);
  } else {
    PageText(key, out, size);
  }
  return 0;
}

int ResetsDiagInit() {
  const struct {
    const char* name;
    MenuButtonFn action;
  } kTypes[] = {
      {"MenuType_DiagFactoryReset", FactoryResetAction},
      {"MenuType_DiagResetAdjustments", ResetAdjustmentsAction},
      {"MenuType_DiagResetHWAudits", ResetHWAuditsAction},
      {"MenuType_DiagSystemRestart", Restart},
      {"MenuType_DiagSystemReboot", Reboot},
      {"MenuType_DiagSystemPwrCycle", PowerCycle},
  };
  // Stops at the first failure; types installed before it are not taken back.
  for (const auto& t : kTypes) {
    if (ResetPageInstallType(t.name, t.action) != 0) return -1;
  }
  if (DiagInstallListPage(RESETS_MENU, "DiagIconReset", 15, DIAG_MENU_MAIN) != 0) return -2;
  const struct {
    const char* name;
    const char* type;
    uint32_t sort;
  } kPages[] = {
      {"DiagMenuResetsFactoryReset", "MenuType_DiagFactoryReset", 106},
      {"DiagMenuResetsResetAdjustments", "MenuType_DiagResetAdjustments", 3},
      {"DiagMenuResetsResetHWAudits", "MenuType_DiagResetHWAudits", 104},
  };
  for (const auto& p : kPages) {
    if (ResetPageInstall(p.name, p.type, p.sort, true) != 0) return -2;
  }
  localizationInstallCallback("textCallback_DiagReset_Confirm", ResetConfirmText);
  return 0;
}
