/*
 * Connects four reset pages to the functions that clear the stores behind them. A page's select
 * button goes through ResetButton, which runs one reset function and then closes the page.
 * GameResetsDiagInit installs the menu types, then the pages that refer to them, then
 * GameResetText, which puts the award label into the pages' texts.
 */
#include "operator/gameresets.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "stores/audit.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "operator/redemption.h"
#include "operator/resets.h"
#include "operator/tickets.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

// A reset page's button 3: -1 without an open page, -2 for a covered page's button. On a select
// press the reset runs and the page closes.
int ResetButton(Obj* button, void (*reset)()) {
  // The negative codes go back unchanged before any input is read, so a press meant for the page
  // on top cannot run the reset of a page below it.
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  if (DiagButtonActivated(button, MENU_INPUT_SELECT)) {
    reset();
    MenuSignalCancel();
  }
  return 0;
}

// A menu button callback receives only the button object, so each reset needs its own small
// function to name it.
int ResetCreditsButton(Obj* b) { return ResetButton(b, GameResetCredits); }
int ResetCoinAuditsButton(Obj* b) { return ResetButton(b, GameResetCoinAudits); }
int ResetGameplayAuditsButton(Obj* b) { return ResetButton(b, GameResetGameplayAudits); }
int ResetTicketsOwedButton(Obj* b) { return ResetButton(b, GameResetTicketsOwed); }

}  // namespace

void GameResetCredits() { CashBox_SpendCredit(CashBox_GetCredit(), CASHBOX_SPEND_OPERATOR_CLEAR); }

void GameResetCoinAudits() {
  // Must come first: clearing the credit books a spend in "cashbox_out". Done after the two resets
  // below, it would leave that spend behind in the freshly cleared book.
  GameResetCredits();
  // Both books of the cash box, so that the money spent still equals the spend totals.
  Aud_ResetToDefaults("cashbox");
  Aud_ResetToDefaults("cashbox_out");
}

void GameResetGameplayAudits() {
  for (const char* audit : {"GamePlayTime", "GameplayGeneral", "escrow", "GameplayGeneral2",
                            "GameplayGeneral3", "Floors", "Floors2", "Floors3"}) {
    Aud_ResetToDefaults(audit);
  }
  Rdm_ResetAudits();
}

void GameResetTicketsOwed() { Rdm_ClearTicketsOwed(0); }

int GameResetText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!out || size < 1) return 0;
  // Without a record the key is empty, matches neither list, and the text shows "Unavailable".
  const char* key = record ? record->key : "";
  wchar_t singular[128], plural[128];
  Rdm_AwardLabels(0, singular, plural, 128);
  static const char* const kSingular[] = {
      "DiagMenuResetsResetGameplayAudits_NAME",    "DiagMenuResetsResetGameplayAudits_HELP",
      "DiagMenuResetsResetGameplayAudits_CONFIRM", "DiagMenuResetsResetTicketAudits_NAME",
      "DiagMenuResetsResetTicketAudits_HELP",      "DiagMenuResetsResetTicketAudits_CONFIRM",
  };
  static const char* const kPlural[] = {
      "DiagMenuResetsResetTicketsOwed_NAME",
      "DiagMenuResetsResetTicketsOwed_HELP",
      "DiagMenuResetsResetTicketsOwed_CONFIRM",
  };
  const wchar_t* arg = L"Unavailable";
  // The key only has to contain a list entry. "DiagMenuResetsResetTicketsOwed_HELP" matches
  // nothing here and gets the plural label from the second loop.
  for (const char* k : kSingular) {
    if (strstr(key, k)) arg = singular;
  }
  for (const char* k : kPlural) {
    if (strstr(key, k)) arg = plural;
  }
  localizationFormatChecked(out, size, format ? format : L"", "S", arg);
  return 0;
}

int GameResetsDiagInit() {
  const struct {
    const char* type;
    const char* page;
    MenuButtonFn action;
    uint32_t sort;
    bool iconButtons;  // buttons 1 and 2 show the empty icon
  } kPages[] = {
      {"MenuType_DiagResetGameplayAudits", "DiagMenuResetsResetGameplayAudits",
       ResetGameplayAuditsButton, 4, false},
      {"MenuType_DiagResetCredits", "DiagMenuResetsResetCredits", ResetCreditsButton, 1, true},
      {"MenuType_DiagResetCoinAudits", "DiagMenuResetsResetCoinAudits", ResetCoinAuditsButton, 2,
       true},
      {"MenuType_DiagResetTicketsOwed", "DiagMenuResetsResetTicketsOwed", ResetTicketsOwedButton, 4,
       false},
  };
  // All types go in before the first page, because a page names its type. A failure returns at
  // once and leaves the earlier installs in place.
  for (const auto& p : kPages) {
    if (ResetPageInstallType(p.type, p.action) != 0) return -1;
  }
  for (const auto& p : kPages) {
    if (ResetPageInstall(p.page, p.type, p.sort, p.iconButtons) != 0) return -2;
  }
  localizationInstallCallback("textCallback_DiagResetMenuItemNameHelpConfirm", GameResetText);
  return 0;
}
