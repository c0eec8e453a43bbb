// The game's reset pages on the resets menu of diagnostic mode: credits, coin audits, gameplay
// audits and tickets owed. Each opens the reset confirmation; the select button (game input 389)
// performs the reset and closes the page, the service button cancels. Also the text callback
// that puts the award label into the pages' names, help and confirmation texts.
// Depends on: ui (menus, GUI items, texts), operator/resets (the confirmation page),
// operator/cashbox, stores/audit, operator/redemption, operator/tickets. Main thread only.
#pragma once
#include <wchar.h>

struct Obj;
struct TextParams;

enum { CASHBOX_SPEND_OPERATOR_CLEAR = 2 };  // "cashbox_out" category of credit the operator clears

// GameInit step: the four menu types (-1 on a failure), the four pages under "DiagMenuResets"
// (-2), then the text callback "textCallback_DiagResetMenuItemNameHelpConfirm". 0.
int GameResetsDiagInit();

// The resets themselves.
void GameResetCredits();
void GameResetCoinAudits();
void GameResetGameplayAudits();
void GameResetTicketsOwed();

// "textCallback_DiagResetMenuItemNameHelpConfirm".
int GameResetText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
