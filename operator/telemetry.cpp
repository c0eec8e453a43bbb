/*
 * Polls a list of named health readings at their own intervals and shows the results on diagnostic
 * pages. Telemetry_Init empties the list, so items have to be enabled after it, by copying rows of
 * the fixed table into the active array. Telemetry_Update then counts each item down by the
 * frame's real time and calls its callback when due. Callbacks read devices and audit records, and
 * some write back to those records. Pages and text callbacks do not poll: they look up the item by
 * name and use its last result.
 */
#include "operator/telemetry.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/clock.h"
#include "core/frametimes.h"
#include "core/gamelog.h"
#include "core/strutil.h"
#include "stores/sys.h"
#include "io/cardreader.h"
#include "io/input.h"
#include "io/inputids.h"
#include "io/inputinit.h"
#include "stores/iohealth.h"
#include "io/io_spinner.h"
#include "io/io_vio.h"
#include "io/io_vio2.h"
#include "lightgun/tracking.h"
#include "objects/obj.h"
#include "objects/objiter.h"
#include "stores/adjust.h"
#include "stores/audit.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "ui/czqguiinst.h"
#include "ui/localization.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

enum { ACTIVE_MAX = 128 };

// Optional replacements for the device queries. A null pointer falls back to the library call,
// except for the UMC connection and the gun statistics, which have no fallback and then read as 0.
TelemetryServices gServices;
// Only the first gActiveCount slots are live. Telemetry_FindItem and Telemetry_ItemAt return
// pointers into this array, so a pointer held across Telemetry_Clear may later show a different
// item.
TelemetryItem gActive[ACTIVE_MAX];
int gActiveCount = 0;

IoConnectionsAudit* Connections() {
  return static_cast<IoConnectionsAudit*>(Aud_GetRecord("io_connections"));
}

// ---- Connection polls --------------------------------------------------------------------------

int BoardConnected() {
  // One source answers, in fixed order: the replacement, the VIO board, the VIO2 board, then the
  // auxiliary board. With both mask bits set, only the VIO board is asked.
  if (gServices.vioConnected) return gServices.vioConnected();
  const uint32_t mask = InputGetContext()->mask;
  if (mask & IO_DEV_VIO) return io_vio_is_connected();
  if (mask & IO_DEV_VIO2) return io_vio2_is_connected();
  return InputHasAuxBoard() ? io_aux_is_connected() : 0;
}
int GunConnected(int slot) {
  // Only a positive answer counts as connected, so a negative one from the library reads as
  // disconnected.
  return gServices.gunConnected ? gServices.gunConnected(slot) : irt_gunIsConnected(slot) > 0;
}
int CardConnected() {
  return gServices.cardReaderConnected ? gServices.cardReaderConnected()
                                       : CardReaderIsConnected() > 0;
}
int SpinnerConnected() {
  return gServices.spinnerConnected ? gServices.spinnerConnected() : io_spinner_is_connected() > 0;
}
int UmcConnected() { return gServices.umcConnected ? gServices.umcConnected() : 0; }

// The device's state through the one change test of its block; the record is saved on a change.
int PollBlock(const char* audit, AudConnBlock* block, int connected) {
  // Brought to 0 or 1 because the status pages compare with exactly these values. The state is
  // returned even without an audit record; only the tracking and the save are left out.
  connected = connected ? 1 : 0;
  if (block && Telemetry_TrackConnection(block, connected)) Aud_Save(audit);
  return connected;
}

// The member pointer chooses the device. The result points into the audit record itself, so what
// the tracking writes is what Aud_Save stores.
AudConnBlock* ConnBlock(AudConnBlock IoConnectionsAudit::*member) {
  IoConnectionsAudit* a = Connections();
  return a ? &(a->*member) : nullptr;
}
AudConnBlock* UmcBlock() {
  auto* a = static_cast<IoUmcConnAudit*>(Aud_GetRecord("io_umc_conn"));
  return a ? &a->umc : nullptr;
}

// The record name and the block must belong together: the name decides what is saved after a
// change in the block. The UMC poll differs from the others here because its block has a record of
// its own.
int PollBoard(TelemetryItem*) {
  return PollBlock("io_connections", ConnBlock(&IoConnectionsAudit::board), BoardConnected());
}
int PollGun1(TelemetryItem*) {
  return PollBlock("io_connections", ConnBlock(&IoConnectionsAudit::gun1), GunConnected(0));
}
int PollGun2(TelemetryItem*) {
  return PollBlock("io_connections", ConnBlock(&IoConnectionsAudit::gun2), GunConnected(1));
}
int PollCard(TelemetryItem*) {
  return PollBlock("io_connections", ConnBlock(&IoConnectionsAudit::cardReader), CardConnected());
}
int PollSpinner(TelemetryItem*) {
  return PollBlock("io_connections", ConnBlock(&IoConnectionsAudit::spinner), SpinnerConnected());
}
int PollUmc(TelemetryItem*) { return PollBlock("io_umc_conn", UmcBlock(), UmcConnected()); }

// ---- Counters ----------------------------------------------------------------------------------

// Block fields by the item's name: "<device>Disconnects", "...LastDisconnect" and the board's
// attempt, reconnect and failure items.
int Counter(TelemetryItem* item) {
  // An item that uses this callback needs a row here; a name that is not found reads as 0, just
  // like a missing record.
  static const struct {
    const char* name;
    AudConnBlock IoConnectionsAudit::*block;
    int32_t AudConnBlock::*field;
  } kCounters[] = {
      {"VioDisconnects", &IoConnectionsAudit::board, &AudConnBlock::disconnects},
      {"VioReconnectAttempts", &IoConnectionsAudit::board, &AudConnBlock::reconnectAttempts},
      {"VioReconnectSuccess", &IoConnectionsAudit::board, &AudConnBlock::reconnects},
      {"VioReconnectFails", &IoConnectionsAudit::board, &AudConnBlock::reconnectFails},
      {"VioLastDisconnect", &IoConnectionsAudit::board, &AudConnBlock::lastDisconnect},
      {"VioLastReconnectFail", &IoConnectionsAudit::board, &AudConnBlock::lastReconnectFail},
      {"VioLastReconnectSuccess", &IoConnectionsAudit::board, &AudConnBlock::lastReconnect},
      {"IRT_Gun1Disconnects", &IoConnectionsAudit::gun1, &AudConnBlock::disconnects},
      {"IRT_Gun1LastDisconnect", &IoConnectionsAudit::gun1, &AudConnBlock::lastDisconnect},
      {"IRT_Gun2Disconnects", &IoConnectionsAudit::gun2, &AudConnBlock::disconnects},
      {"IRT_Gun2LastDisconnect", &IoConnectionsAudit::gun2, &AudConnBlock::lastDisconnect},
      {"CardReaderDisconnects", &IoConnectionsAudit::cardReader, &AudConnBlock::disconnects},
      {"CardReaderLastDisconnect", &IoConnectionsAudit::cardReader, &AudConnBlock::lastDisconnect},
      {"SpinnerDisconnects", &IoConnectionsAudit::spinner, &AudConnBlock::disconnects},
      {"SpinnerLastDisconnect", &IoConnectionsAudit::spinner, &AudConnBlock::lastDisconnect},
  };
  IoConnectionsAudit* a = Connections();
  if (!a) return 0;
  for (const auto& c : kCounters) {
    // Two member pointers in a row: for "VioReconnectFails" the first picks the board block and
    // the second its reconnectFails field.
    if (strcmp(item->name, c.name) == 0) return a->*c.block.*c.field;
  }
  return 0;
}

int UmcCounter(TelemetryItem* item) {
  AudConnBlock* b = UmcBlock();
  if (!b) return 0;
  // Every name but "UmcDisconnects" gives the time of the last disconnect, so a further UMC item
  // needs its own branch.
  return strcmp(item->name, "UmcDisconnects") == 0 ? b->disconnects : b->lastDisconnect;
}

int AuditStart(TelemetryItem*) {
  IoConnectionsAudit* a = Connections();
  return a ? a->startTime : 0;
}

// On the monotonic clock: setting the date does not change the uptime.
int Uptime(TelemetryItem*) { return static_cast<int>(SysUptimeSeconds()); }
// Stands in the table for temperature and fan speed, which therefore show 0 and not the -1 of an
// unknown value.
int Zero(TelemetryItem*) { return 0; }

int Space(TelemetryItem* item) {
  const auto* s = static_cast<const SystemAudit*>(Aud_GetRecord("system"));
  if (!s) return 0;
  if (strcmp(item->name, "ZQ_SpaceAvail") == 0) return static_cast<int>(s->ZQ_SpaceAvail);
  if (strcmp(item->name, "Root_SpaceAvail") == 0) return static_cast<int>(s->Root_SpaceAvail);
  if (strcmp(item->name, "ZQ_SpaceTotal") == 0) return static_cast<int>(s->ZQ_SpaceTotal);
  // The last name is not compared: whatever reaches this line gets the total size of the root file
  // system.
  return static_cast<int>(s->Root_SpaceTotal);
}

// ---- Light-gun events --------------------------------------------------------------------------

// The gun library's previous reading: 2 globals, then 15 counters per gun.
int32_t gGunLast[2 + 30];

int GunEvents(TelemetryItem*) {
  auto* rec = static_cast<IoIrtrackAudit*>(Aud_GetRecord("io_irtrack"));
  if (!rec || !InputHasIrGuns() || !gServices.gunStats) return 0;
  int32_t* last = gGunLast;
  int32_t globals[2] = {0, 0};
  char serials[2][32] = {{0}};
  char firmware[2][32] = {{0}};
  int32_t counters[2][15] = {{0}};
  // A failed reading leaves the previous values alone, so the next good one still adds all the
  // growth since the last success.
  if (gServices.gunStats(globals, serials, firmware, counters) != 0) return 0;
  bool changed = false;
  for (int i = 0; i < 2; i++) {
    // Only growth is added to the record. When a reading falls, it becomes the new base without
    // being counted: from 10 down to 3 adds nothing, and 5 after that adds 2.
    if (globals[i] > last[i]) {
      rec->events[i] += globals[i] - last[i];
      changed = true;
    }
    last[i] = globals[i];
  }
  for (int g = 0; g < 2; g++) {
    serials[g][31] = '\0';
    firmware[g][31] = '\0';
    IrGunStats& block = rec->guns[g];
    // Gun g starts at 2 + 15 * g, behind the two globals: counter 3 of gun 1 is at index 2 + 15 +
    // 3 = 20.
    int32_t* lastCounters = last + 2 + 15 * g;
    // Another serial means another gun in this place, so its block starts afresh with the new
    // gun's counters taken whole. An empty serial does not count as a change, and the growth then
    // goes to the block already there.
    if (serials[g][0] && strncmp(block.serial, serials[g], sizeof block.serial) != 0) {
      memset(&block, 0, sizeof block);
      memcpy(block.serial, serials[g], sizeof block.serial);
      memcpy(block.firmware, firmware[g], sizeof block.firmware);
      memcpy(block.events, counters[g], sizeof block.events);
      // Without this the next poll would add counters that the block has just taken over.
      memcpy(lastCounters, counters[g], sizeof counters[g]);
      changed = true;
      continue;
    }
    for (int c = 0; c < 15; c++) {
      if (counters[g][c] > lastCounters[c]) {
        block.events[c] += counters[g][c] - lastCounters[c];
        changed = true;
      }
      lastCounters[c] = counters[g][c];
    }
  }
  // One save for the whole poll, and none when nothing grew, so an idle gun does not cause a write
  // every few seconds.
  if (changed) Aud_Save("io_irtrack");
  // Summed from the record and not from the reading, so the result includes events that the record
  // already held.
  int total = rec->events[0] + rec->events[1];
  for (const IrGunStats& g : rec->guns) {
    for (int32_t v : g.events) total += v;
  }
  return total;
}

// ---- Switch plausibility -----------------------------------------------------------------------

int SwitchProbe(TelemetryItem* item) {
  auto* rec = static_cast<IoSwitchTelemAudit*>(Aud_GetRecord("io_switch_telem"));
  const time_t start = SysGetState()->startTime;
  // -1 is neither pass nor fail and shows as not available; it is given while the record, the
  // input state or the start time is missing.
  if (!rec || !InputGetContext() || start <= 0) return -1;
  const int32_t* changed = InputGetContext()->changedTime;
  // The digit stands six characters before the end: "Trig1_Prob" has ten characters, so index 4 is
  // read, the '1'.
  const int player = item->name[strlen(item->name) - 6] == '1' ? 1 : 0;  // "<kind><p>_Prob"
  const int32_t now = static_cast<int32_t>(TimeNowSec());
  if (strncmp(item->name, "Start", 5) == 0) {
    const int32_t t = changed[INPUT_START0 + player];
    // A zero time means no change seen, and the time remembered in the record stays. It is updated
    // in memory only; this callback asks for no save.
    if (t) rec->startChange[player] = t;
    int32_t coin = 0;
    for (int id = INPUT_COIN0; id <= INPUT_COIN3; id++)
      coin = changed[id] > coin ? changed[id] : coin;
    // A coin later than both remembered starts should be followed by a start within the allowed
    // time. Were the setting 600, a coin at 1000 with starts at 900 and 950 would fail at 1700, as
    // 700 is more than 600. Either start button clears the doubt for both.
    if (coin > rec->startChange[0] && coin > rec->startChange[1] &&
        now - coin > Adj_GetInt("switch_telem", "coinWithoutStartTime")) {
      return 0;
    }
    // Past the coin test the result rests on the stored disparity of this player's start button,
    // which passes up to and including the limit.
    const int32_t disparity = player ? rec->startDisparity1 : rec->startDisparity0;
    return disparity <= Adj_GetInt("switch_telem", "startBttnDisparity") ? 1 : 0;
  }
  if (strncmp(item->name, "Trig", 4) == 0) {
    const int32_t t = changed[INPUT_TRIGGER + player * INPUT_PLAYER_STRIDE];
    if (t) rec->fireChange[player] = t;
    // A trigger change at or after the last start proves the trigger works. Otherwise the player
    // gets the allowed time from that start, and only after it does the item fail.
    if (rec->fireChange[player] >= rec->startChange[player]) return 1;
    return now - rec->startChange[player] <= Adj_GetInt("switch_telem", "startWithoutTrigTime") ? 1
                                                                                                : 0;
  }
  const bool reload = strncmp(item->name, "Reload", 6) == 0;
  // Trigger 1 reloads, trigger 2 throws a grenade.
  const int32_t t = changed[INPUT_TRIGGER + player * INPUT_PLAYER_STRIDE + (reload ? 1 : 2)];
  // The change time is only recorded here. The verdict comes from the number of games counted
  // without a reload or grenade, so a press alone does not turn a failed item into a pass at this
  // poll.
  int32_t* stored = reload ? rec->reloadChange : rec->grenadeChange;
  if (t) stored[player] = t;
  const int32_t games = reload ? rec->gamesNoReload[player] : rec->gamesNoGrenade[player];
  return games <= Adj_GetInt("switch_telem", reload ? "gamesWithoutReload" : "gamesWithoutGrenade")
             ? 1
             : 0;
}

// Templates only: polling works on the copies in gActive. The number behind the kind is the
// interval in seconds. Updates run in the order of enabling, so a connection item enabled ahead of
// its counters, as the rows stand here, lets them show a disconnect in the same pass.
const TelemetryItem kItems[TELEM_ITEMS] = {
    {"SysUptime", TELEM_DURATION, 60, 1, Uptime, 0, 0},
    {"SysTemp", TELEM_NUMBER, 60, 2, Zero, 0, 0},
    {"SysFanSpeed", TELEM_NUMBER, 60, 3, Zero, 0, 0},
    {"VioConnection", TELEM_STATUS, 5, 4, PollBoard, 0, 0},
    {"IRT_Gun1Con", TELEM_STATUS, 5, 5, PollGun1, 0, 0},
    {"IRT_Gun2Con", TELEM_STATUS, 5, 6, PollGun2, 0, 0},
    {"VioDisconnects", TELEM_NUMBER, 5, 7, Counter, 0, 0},
    {"VioReconnectAttempts", TELEM_NUMBER, 5, 8, Counter, 0, 0},
    {"VioReconnectSuccess", TELEM_NUMBER, 5, 9, Counter, 0, 0},
    {"VioReconnectFails", TELEM_NUMBER, 5, 10, Counter, 0, 0},
    {"VioLastDisconnect", TELEM_TIME, 5, 11, Counter, 0, 0},
    {"VioLastReconnectFail", TELEM_TIME, 5, 12, Counter, 0, 0},
    {"VioLastReconnectSuccess", TELEM_TIME, 5, 13, Counter, 0, 0},
    {"IRT_Gun1Disconnects", TELEM_NUMBER, 5, 14, Counter, 0, 0},
    {"IRT_Gun1LastDisconnect", TELEM_TIME, 5, 15, Counter, 0, 0},
    {"IRT_Gun2Disconnects", TELEM_NUMBER, 5, 16, Counter, 0, 0},
    {"IRT_Gun2LastDisconnect", TELEM_TIME, 5, 17, Counter, 0, 0},
    {"CardReaderCon", TELEM_STATUS, 5, 18, PollCard, 0, 0},
    {"CardReaderDisconnects", TELEM_NUMBER, 5, 19, Counter, 0, 0},
    {"CardReaderLastDisconnect", TELEM_TIME, 5, 20, Counter, 0, 0},
    {"AuditStartDate", TELEM_TIME, 5, 21, AuditStart, 0, 0},
    {"IRT_GunAdvEvents", TELEM_NUMBER, 5, 22, GunEvents, 0, 0},
    {"SpinnerConnection", TELEM_STATUS, 5, 23, PollSpinner, 0, 0},
    {"SpinnerDisconnects", TELEM_NUMBER, 5, 24, Counter, 0, 0},
    {"SpinnerLastDisconnect", TELEM_TIME, 5, 25, Counter, 0, 0},
    {"Start0_Prob", TELEM_STATUS, 60, 26, SwitchProbe, 0, 0},
    {"Start1_Prob", TELEM_STATUS, 60, 27, SwitchProbe, 0, 0},
    {"Trig0_Prob", TELEM_STATUS, 60, 28, SwitchProbe, 0, 0},
    {"Trig1_Prob", TELEM_STATUS, 60, 29, SwitchProbe, 0, 0},
    {"Reload0_Prob", TELEM_STATUS, 60, 30, SwitchProbe, 0, 0},
    {"Reload1_Prob", TELEM_STATUS, 60, 31, SwitchProbe, 0, 0},
    {"Grenade0_Prob", TELEM_STATUS, 60, 32, SwitchProbe, 0, 0},
    {"Grenade1_Prob", TELEM_STATUS, 60, 33, SwitchProbe, 0, 0},
    {"ZQ_SpaceAvail", TELEM_NUMBER, 60, 34, Space, 0, 0},
    {"Root_SpaceAvail", TELEM_NUMBER, 60, 35, Space, 0, 0},
    {"ZQ_SpaceTotal", TELEM_NUMBER, 60, 36, Space, 0, 0},
    {"Root_SpaceTotal", TELEM_NUMBER, 60, 37, Space, 0, 0},
    {"UmcConnection", TELEM_STATUS, 5, 0, PollUmc, 0, 0},
    {"UmcDisconnects", TELEM_NUMBER, 5, 0, UmcCounter, 0, 0},
    {"UmcLastDisconnect", TELEM_TIME, 5, 0, UmcCounter, 0, 0},
};

// Matched as parts of object names and text keys, so no entry may be contained in another. With
// "_Prob" added, each gives the name of its item.
const char* const kSwitchItems[] = {"Start0",  "Start1",  "Trig0",    "Trig1",
                                    "Reload0", "Reload1", "Grenade0", "Grenade1"};

// The item name after "_val_" in a text key, or null.
const char* ValueName(const TextParams* record) {
  if (!record) return nullptr;
  const char* p = strstr(record->key, "_val_");
  // Skips the five characters of the marker: a key ending in "_val_SysUptime" gives "SysUptime".
  return p ? p + 5 : nullptr;
}

// ---- Pages -------------------------------------------------------------------------------------

Obj* TopScreen() {
  MenuStackEntry* top = MenuGetCurrent();
  return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
}

int TelemetryPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  static const char* const kLayouts[] = {"DiagTelemetryItems", ""};
  return MenuCreateScreen(menu, entry, metrics, kLayouts);
}
int GunAdvPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  static const char* const kLayouts[] = {"DiagTelemetryGunAdvItems", ""};
  return MenuCreateScreen(menu, entry, metrics, kLayouts);
}
int SwitchPageBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  static const char* const kLayouts[] = {"DiagTelemetrySwitch", ""};
  return MenuCreateScreen(menu, entry, metrics, kLayouts);
}

// Status items: exactly one of "pass", "fail", "na" is shown.
int TelemetryPageUpdate(MenuDef*) {
  Obj* screen = TopScreen();
  for (Obj* o = screen ? ObjFirstChild(screen) : nullptr; o; o = ObjNextSibling(o)) {
    const char* objName = ObjGetName(&o->lnk);
    const char* p = objName ? strstr(objName, "DiagTelemetry_") : nullptr;
    const char* end = p ? strstr(p, "_INST") : nullptr;
    if (!end) continue;
    char name[64];
    // The 14 is the length of "DiagTelemetry_": from "DiagTelemetry_VioConnection_INST" the 13
    // characters "VioConnection" are taken. A name that does not fit the buffer is skipped, not
    // cut, since a cut name could match another item.
    const size_t n = static_cast<size_t>(end - (p + 14));
    if (n >= sizeof name) continue;
    memcpy(name, p + 14, n);
    name[n] = '\0';
    TelemetryItem* item = Telemetry_FindItem(name);
    if (!item || item->kind != TELEM_STATUS) continue;
    // All three alphas are set each time, so the mark of an earlier result disappears when the
    // result changes. Anything other than 0 and 1, such as -1, shows as "na".
    czqgui_SetItemAlpha(o, nullptr, "pass", item->result == 1 ? 1.0f : 0.0f);
    czqgui_SetItemAlpha(o, nullptr, "fail", item->result == 0 ? 1.0f : 0.0f);
    czqgui_SetItemAlpha(o, nullptr, "na", item->result != 0 && item->result != 1 ? 1.0f : 0.0f);
  }
  return 0;
}

int SwitchPageUpdate(MenuDef*) {
  Obj* screen = TopScreen();
  for (Obj* o = screen ? ObjFirstChild(screen) : nullptr; o; o = ObjNextSibling(o)) {
    const char* objName = ObjGetName(&o->lnk);
    if (!objName) continue;
    int result = 0;
    for (const char* s : kSwitchItems) {
      if (!strstr(objName, s)) continue;
      char item[32];
      snprintf(item, sizeof item, "%s_Prob", s);
      const TelemetryItem* t = Telemetry_FindItem(item);
      // An item that was never enabled counts as unknown and is drawn grey, not red.
      result = t ? t->result : -1;
      break;
    }
    float rgb[3] = {1, 0, 0};
    if (result == 1) {
      rgb[0] = 0;
      rgb[1] = 1;
    } else if (result != 0) {
      rgb[0] = rgb[1] = rgb[2] = 0.5f;
    }
    czqgui_SetItemColor(o, nullptr, "value", rgb[0], rgb[1], rgb[2]);
  }
  return 0;
}

// The pages hang under the information page: without it nothing is installed (no menu type, no
// page), which is logged; the items are polled all the same.
int InstallPages() {
  const char* parent = "DiagMenuInformation";
  // Checked before anything is registered, because the first installation below already needs the
  // parent.
  if (!MenuFind(parent)) {
    GameLog("Telemetry_Init(): no page \"%s\": the telemetry pages are not installed\n", parent);
    return -1;
  }
  static const MenuType kTypes[] = {
      {"MenuType_DiagTelemetry",
       TelemetryPageBuild,
       nullptr,
       nullptr,
       TelemetryPageUpdate,
       {nullptr, nullptr, nullptr, MenuNavBack}},
      {"MenuType_DiagTelemetryGunAdv",
       GunAdvPageBuild,
       nullptr,
       nullptr,
       nullptr,
       {nullptr, nullptr, nullptr, MenuNavBack}},
      {"MenuType_DiagTelemetrySwitch",
       SwitchPageBuild,
       nullptr,
       nullptr,
       SwitchPageUpdate,
       {nullptr, nullptr, nullptr, MenuNavBack}},
  };
  for (const MenuType& t : kTypes) {
    if (MenuInstallMenuType(&t) != 0) return -1;
  }
  const bool guns = InputHasIrGuns() != 0;
  int rc = 0;
  if (guns) {
    rc |= DiagInstallListPage("DiagMenuTelemetryMain", "DiagIconInfo", 1, parent);
    // With guns the pages move one level down, under a list page of their own; without guns they
    // hang directly under the information page.
    parent = "DiagMenuTelemetryMain";
  }
  struct Page {
    const char* name;
    const char* type;
    uint32_t sort;
  };
  const Page pages[] = {{"DiagMenuTelemetry", "MenuType_DiagTelemetry", 1},
                        {"DiagMenuSwTelem", "MenuType_DiagTelemetrySwitch", 3},
                        {"DiagMenuTelemetryGunAdv", "MenuType_DiagTelemetryGunAdv", 5}};
  for (const Page& p : pages) {
    if (!guns && strcmp(p.name, "DiagMenuTelemetryGunAdv") == 0) continue;
    // Results are gathered with a bitwise or, so one failed page does not stop the others; the
    // caller only learns that something failed.
    rc |= DiagInstallViewPage(p.name, p.type, "DiagIconInfo", p.sort, parent);
  }
  if (rc != 0) GameLog("Telemetry_Init(): the telemetry pages are not installed\n");
  return rc;
}

}  // namespace

TelemetryServices* TelemetryGetServices() { return &gServices; }

int Telemetry_TrackConnection(AudConnBlock* block, int connected) {
  return IoConnTrack(block, connected);
}

int Telemetry_Init() {
  Telemetry_Clear();
  localizationInstallCallback("Telemetry_TextCallback", Telemetry_TextCallback);
  localizationInstallCallback("Telemetry_TextCallbackGunAdv", Telemetry_TextCallbackGunAdv);
  localizationInstallCallback("textCallback_DiagSwTelem", DiagSwTelemText);
  // The previous gun readings start at zero, so the first reading afterwards is added to the
  // record in full, unless the gun has changed.
  memset(gGunLast, 0, sizeof gGunLast);
  InstallPages();
  IoConnectionsAudit* a = Connections();
  // The start date is written only while it is still zero, so later starts keep the date already
  // in the record.
  if (a && a->startTime == 0) {
    a->startTime = static_cast<int32_t>(TimeNowSec());
    Aud_Save("io_connections");
  }
  return 0;
}

int Telemetry_AddItem(const TelemetryItem* item) {
  // Names are not checked for duplicates. A second item of the same name takes a slot and is
  // polled too, but lookups by name only find the first.
  if (!item || !item->name[0] || gActiveCount >= ACTIVE_MAX) return -1;
  TelemetryItem& slot = gActive[gActiveCount++];
  slot = *item;
  slot.name[sizeof slot.name - 1] = '\0';
  // A countdown of zero makes the item due at the first update with any elapsed time, because the
  // subtraction takes it below zero.
  slot.result = 0;
  slot.countdown = 0;
  return 0;
}

// Returns -2 for a name that is not in the table; -1 stands for a null name, a row without a
// callback or a full list.
int Telemetry_EnableItem(const char* name) {
  if (!name) return -1;
  for (const TelemetryItem& row : kItems) {
    if (strcmp(row.name, name) != 0) continue;
    if (!row.callback) return -1;
    return Telemetry_AddItem(&row);
  }
  return -2;
}

int Telemetry_UpdateItem(TelemetryItem* item, int force) {
  if (!item) return -1;
  if (!force) {
    // An item with interval 0 is polled only when forced. The countdown is held at 1 so that it
    // never looks due.
    if (item->interval == 0) {
      item->countdown = 1;
      return item->result;
    }
    if (item->countdown >= 0) return item->result;
  }
  // The item itself is passed on, because callbacks shared by several rows, such as Counter and
  // SwitchProbe, tell them apart by name.
  item->result = item->callback ? item->callback(item) : -1;
  // Seconds to milliseconds. The overshoot is not carried over: with 16 ms frames an interval of 5
  // falls due after 313 frames, at -8, and starts again from 5000.
  item->countdown = item->interval * 1000;
  return item->result;
}

int Telemetry_UpdateAll(int force) {
  const int32_t elapsed = FrameTimesGet().realMs;
  for (int i = 0; i < gActiveCount; i++) {
    TelemetryItem& item = gActive[i];
    // The subtraction comes before the update call, which only looks at the sign. Forced updates
    // count down too, but then restart the full interval.
    if (item.interval != 0) item.countdown -= elapsed;
    Telemetry_UpdateItem(&item, force);
  }
  return gActiveCount;
}

int Telemetry_Update() {
  Telemetry_UpdateAll(0);
  return 0;
}

TelemetryItem* Telemetry_FindItem(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < gActiveCount; i++) {
    if (strcmp(gActive[i].name, name) == 0) return &gActive[i];
  }
  return nullptr;
}

TelemetryItem* Telemetry_ItemAt(int index) {
  return index >= 0 && index < gActiveCount ? &gActive[index] : nullptr;
}

int Telemetry_GetResult(const char* name) {
  const TelemetryItem* item = Telemetry_FindItem(name);
  return item ? item->result : -1;
}

int Telemetry_Clear() {
  // Only the count is reset. The old entries stay in memory until Telemetry_AddItem overwrites
  // them, but lookups stop at the count and no longer find them.
  gActiveCount = 0;
  return 0;
}

// ---- Text callbacks ----------------------------------------------------------------------------

int Telemetry_TextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  const char* name = ValueName(record);
  const TelemetryItem* item = name ? Telemetry_FindItem(name) : nullptr;
  if (!item || !out || size < 1) return 0;
  const int v = item->result;
  switch (item->kind) {
    case TELEM_DURATION:
      // Splits seconds into days, hours, minutes and seconds: 93784 gives 1, 2, 3 and 4.
      return localizationFormatChecked(out, size, format ? format : L"", "iiii", v / 86400,
                                       v / 3600 % 24, v / 60 % 60, v % 60);
    case TELEM_TIME:
      // Zero is what the counters give when there is no record, so it reads as "never" and not as
      // a date in 1970.
      if (v <= 0) {
        PageText("DiagNever", out, size);
      } else {
        const time_t when = v;
        localizationFormatDateTime(out, size, &when);
      }
      return 0;
    default: return localizationFormatNumber(v, out, size);
  }
}

// Understands three forms behind "_val_": "Gbl_" and a number for a global count, a gun number
// with "_srn" for its serial, and gun and counter numbers as in "1_7". Numbers out of range are
// clamped to the nearest valid index; a missing number writes no text.
int Telemetry_TextCallbackGunAdv(const wchar_t*, wchar_t* out, int size, TextParams* record) {
  const char* p = ValueName(record);
  auto* rec = static_cast<IoIrtrackAudit*>(Aud_GetRecord("io_irtrack"));
  if (!p || !rec || !out || size < 1) return 0;
  auto clamp = [](long v, long lo, long hi) { return v < lo ? lo : (v > hi ? hi : v); };
  if (strncmp(p, "Gbl_", 4) == 0) {
    const long n = strtol(p + 4, nullptr, 10);
    return localizationFormatNumber(rec->events[n <= 0 ? 0 : 1], out, size);
  }
  char* end = nullptr;
  const long g = clamp(strtol(p, &end, 10), 0, 1);
  if (end == p) return 0;
  if (strncmp(end, "_srn", 4) == 0) {
    // One byte more than the 32 copied, so the text is terminated even when the stored serial
    // fills its whole field.
    char serial[33];
    memcpy(serial, rec->guns[g].serial, 32);
    serial[32] = '\0';
    StrToWide(out, serial, static_cast<size_t>(size));
    out[size - 1] = L'\0';
    return 0;
  }
  if (*end != '_') return 0;
  const char* cText = end + 1;
  const long c = clamp(strtol(cText, &end, 10), 0, 14);
  // strtol leaves end at its start when there are no digits; without this test such a key would
  // show counter 0.
  if (end == cText) return 0;
  return localizationFormatNumber(rec->guns[g].events[c], out, size);
}

int DiagSwTelemText(const wchar_t*, wchar_t* out, int size, TextParams* record) {
  if (!out || size < 1 || !record) return 0;
  // The failure text is the starting value, so the loop needs no branch for result 0: a matching
  // item replaces it only when it passes, is unknown or is not enabled.
  const char* key = "DiagMenuSwTelem_FAIL";
  for (const char* s : kSwitchItems) {
    if (!strstr(record->key, s)) continue;
    char name[32];
    snprintf(name, sizeof name, "%s_Prob", s);
    const TelemetryItem* item = Telemetry_FindItem(name);
    if (item && item->result == 1) {
      key = "DiagMenuSwTelem_OK";
    } else if (!item || item->result != 0) {
      key = "DiagMenuTelemetry_status_na";
    }
    break;
  }
  PageText(key, out, size);
  return 0;
}
