// The game's text callbacks and its adjustment hooks.
#include <string.h>
#include <wchar.h>

#include "core/gamelog.h"
#include "game/gameflow.h"
#include "game/gamerules.h"
#include "game/gametimer.h"
#include "game/runner.h"
#include "stores/adjust.h"
#include "operator/cashbox.h"
#include "operator/currency.h"
#include "stores/audit.h"
#include "stores/health.h"
#include "operator/adjdiag.h"
#include "operator/auddiag.h"
#include "operator/diag.h"
#include "operator/resets.h"
#include "operator/sysinfo.h"
#include "operator/telemetry.h"
#include "operator/gameresets.h"
#include "operator/gametests.h"
#include "operator/systests.h"
#include "operator/videotests.h"
#include "operator/gameaudit.h"
#include "operator/tickets.h"
#include "ui/menu.h"
#include "ui/textformat.h"
#include "ui/translation.h"

// Supplies the changing texts of the game, attract and difficulty screens, and keeps the ticket
// settings' visibility in step with the ticket mode. A callback receives a record whose key
// selects a value from the game record, the runner, the rack-up counters or the settings, and
// writes it through the caller's format into the caller's buffer. The game and attract callbacks
// match keys by substring and the first match wins, so a new key that contains an existing one
// must be tested before it. AdjGame_Init connects the difficulty text and the ticket-mode hook at
// start-up.
static bool Is(const TextParams* record, const char* key) { return strstr(record->key, key); }

// In this and the next two helpers the letter string describes the arguments that follow: "i" an
// int, "f" a double, "S" a wide string. It must agree with the value passed, since variable
// arguments carry no type of their own.
static int Int(wchar_t* out, int size, const wchar_t* format, int value) {
  return localizationFormatChecked(out, size, format, "i", value);
}
static int Float(wchar_t* out, int size, const wchar_t* format, double value) {
  return localizationFormatChecked(out, size, format, "f", value);
}
static int Text(wchar_t* out, int size, const wchar_t* format, const wchar_t* text) {
  return localizationFormatChecked(out, size, format, "S", text);
}
static void KeyText(const char* key, wchar_t* out, int size) {
  localizationGetString(key, out, size);
}

// The plural award label (upper case when asked); empty for an unknown label setting.
static void AwardLabel(bool upper, wchar_t* out, int size) {
  // Gives a label setting other than 0 or 1 a terminated, empty result, as neither branch below
  // then writes anything.
  out[0] = 0;
  const int label = Adj_GetInt("tickets", "awardLabel");
  if (label == 0)
    KeyText(upper ? "AwardLabelTickets_plural_UC" : "AwardLabelTickets_plural", out, size);
  else if (label == 1)
    KeyText(upper ? "AwardLabelCoupons_plural_UC" : "AwardLabelCoupons_plural", out, size);
}

// The award word of the intro pages: "name_points" in ticket mode 0, else the label.
static void AwardWord(wchar_t* out, int size) {
  if (Adj_GetInt("tickets", "ticketMode") == 0)
    KeyText("name_points", out, size);
  else
    AwardLabel(true, out, size);
}

// An unusable buffer returns -1. A missing format or record, or an unknown key, returns 0 and
// leaves the text empty, because the buffer is cleared before anything else.
int textCallback_GamePlayText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (!format || !record) return 0;
  const GameRecord* g = GameGetRecord();
  const RunnerState* r = RunnerShared();
  wchar_t word[128];
  if (Is(record, "tally_val")) return Int(out, size, format, g->coinScore);
  if (Is(record, "floor_val")) return Int(out, size, format, r->floor);
  if (Is(record, "total_hits_val")) return Int(out, size, format, 0);
  // Despite its key, this shows what the next coin is worth, not the score; the score is under
  // "tally_val" and "rackup_coins_val".
  if (Is(record, "coinscore")) return Int(out, size, format, g->coinValue);
  // The rack-up texts read the counter's displayed value rather than the final award, so they
  // follow the counter as it changes.
  if (Is(record, "tix_val")) return Int(out, size, format, GameRackupGet(RACKUP_TICKETS)->shown);
  if (Is(record, "rackup_floors_val"))
    return Int(out, size, format, 100 - GameRackupGet(RACKUP_FLOORS)->shown);
  if (Is(record, "rackup_floors_sm"))
    return Int(out, size, format, GameRackupGet(RACKUP_FLOORS)->shown);
  if (Is(record, "rackup_coins_val")) return Int(out, size, format, g->coinScore);
  if (Is(record, "intro_bonus_val")) return Int(out, size, format, GameTopAward());
  if (Is(record, "intro_bonus_award")) {
    AwardWord(word, 128);
    return Text(out, size, format, word);
  }
  if (Is(record, "dbgtgtend_val")) return Int(out, size, format, g->targetEndFloor);
  if (Is(record, "dbglaser_val")) return Float(out, size, format, r->laserSpeed * 100.0);
  if (Is(record, "dbgfloormap_val")) return Int(out, size, format, g->floorMapType);
  if (Is(record, "dbgstate_val")) {
    static const wchar_t* const kStates[6] = {L"PREGAME",  L"ONFLOOR", L"FALLING",
                                              L"GUARDCOL", L"DEAD",    L"WON"};
    // The state indexes the name table, so a value outside 0..5 is caught and shown as empty text.
    return Text(out, size, format, r->state >= 0 && r->state < 6 ? kStates[r->state] : L"");
  }
  if (Is(record, "dbgFastLaser")) return Text(out, size, format, g->fastLaser ? L"ON" : L"OFF");
  if (Is(record, "dbgExDogs")) return Text(out, size, format, g->extraDogs ? L"ON" : L"OFF");
  return 0;
}

int AtTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (!format || !record) return 0;
  wchar_t word[128];
  if (Is(record, "MoneyInVal")) {
    // Freeplay replaces the amount with a fixed phrase; otherwise the current credit is shown in
    // the operator's currency format.
    if (Adj_GetInt("playerCost", "freeplay"))
      KeyText("att_MoneyIn_Freeplay", word, 128);
    else
      CurrencyFormatValue(CashBox_GetCredit(), word, 128);
    return Text(out, size, format, word);
  }
  if (Is(record, "tktErrTxt")) {
    AwardLabel(false, word, 128);
    // The format receives three arguments in this order: a string, the number of tickets owed and
    // the award label. A translation has to keep placeholders of those types in that order.
    return localizationFormatChecked(out, size, format, "SiS", L"", Rdm_GetTicketsOwed(0), word);
  }
  if (Is(record, "attVolTxt") || Is(record, "gameVolTxt")) {
    // Both volume keys share this branch, which passes the current setting and then its maximum,
    // as in "7 of 10".
    const char* name = Is(record, "attVolTxt") ? "attractVolume" : "gameVolume";
    return localizationFormatChecked(out, size, format, "ii", Adj_GetInt("sound", name),
                                     Adj_GetMax("sound", name));
  }
  if (Is(record, "InsCoins")) {
    CurrencyFormatValue(Adj_GetFloat("playerCost", "gameCost"), word, 128);
    return Text(out, size, format, word);
  }
  if (Is(record, "BonusVal") || Is(record, "ycw_tixval"))
    return Int(out, size, format, GameTopAward());
  if (Is(record, "ycw_award")) {
    AwardWord(word, 128);
    return Text(out, size, format, word);
  }
  wcsncpy(out, L"Unavailable", static_cast<size_t>(size));
  // wcsncpy adds no terminator when the text fills the buffer. With a size of 5 it writes five
  // letters, and this line turns the last into the end, leaving four.
  out[size - 1] = 0;
  return 0;
}

// ---- Adjustments -------------------------------------------------------------------------------

static void SetHidden(const char* name, int hidden) {
  Adj_SetHidden("tickets", name, static_cast<uint8_t>(hidden));
}

void AdjChangeTicketModeCB(const char* group, const char*) {
  // The mode is read from the settings rather than taken from the arguments. An unsupported value
  // is logged and leaves the visibility as it was.
  const int mode = Adj_GetInt("tickets", "ticketMode");
  static const char* const kFour[4] = {"ticketMultiplier", "ticketValue", "singleDispenserLimit",
                                       "dispenserRetryMode"};
  if (mode < 0 || mode > 2) {
    GameLog("AdjChangeTicketModeCB(): Unsupported ticket mode (%d)!\n", mode);
    return;
  }
  // Mode 0 hides the fixed award and the four settings below, mode 1 shows the four, and mode 2
  // shows all five.
  SetHidden("fixedTicketAward", mode != 2);
  for (const char* name : kFour) SetHidden(name, mode == 0);
  // The refresh comes last, after the hidden flags have changed.
  AdjDiagRefreshGroup(group ? group : "tickets");
}

// The estimate line of the difficulty page: tickets per game at the payout the edited difficulty
// gives, in ticket mode 1; elsewhere the blank text.
int DiagAdjExtraTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!out || size < 1 || !record) return 0;
  if (strcmp(record->key, "DiagAdjExtraText") != 0) {
    wcsncpy(out, L"Unavailable", static_cast<size_t>(size));
    out[size - 1] = 0;
    return 0;
  }
  MenuStackEntry* top = MenuGetCurrent();
  // The estimate applies only while the difficulty page is the current menu, so the menu's name is
  // checked as well as the ticket mode.
  const bool page =
      top && top->menu && strcmp(top->menu->name, "DiagMenuAdj_gameplay_setDifficulty") == 0;
  wchar_t text[256];
  if (page && Adj_GetInt("tickets", "ticketMode") == 1) {
    wchar_t label[128];
    AwardLabel(false, label, 128);
    KeyText("DiagAdjEstTix", text, 256);
    // Uses the value being edited, not the stored one, so the estimate follows the operator's
    // changes before they are saved. Each difficulty step costs 5 points of payout: 0 gives 60
    // percent, 3 gives 45.
    const float percent = 60.0f - 5.0f * static_cast<float>(AdjEditGetValue());
    // Here the translated string itself is the format, and the caller's is not used. It must take
    // an integer first and a wide string second.
    return localizationFormatChecked(out, size, text, "iS", GetDollarsPerTicketAtPct(percent),
                                     label);
  }
  KeyText("DiagAdjExtraText_blank", text, 256);
  return Text(out, size, format ? format : L"%ls", text);
}

int AdjGame_Init() {
  // Registers the hook that reacts to later mode changes. The two settings are hidden before the
  // refresh, so the group is refreshed with their new state.
  Adj_SetChangeCallback("tickets", "ticketMode", AdjChangeTicketModeCB);
  SetHidden("targetPayoutPercent", 1);
  SetHidden("singleDispenserLimit", 1);
  AdjDiagRefreshGroup("tickets");
  localizationInstallCallback("DiagAdjExtraTextCallback", DiagAdjExtraTextCallback);
  return 0;
}
