// Adjustment pages: one operator page per adjustment group under "DiagMenuAdj", one item per
// visible operator-level adjustment, and the editor page of an item (increase, decrease, save,
// cancel) with held-button acceleration, volume preview, the locale's languages and the side
// effects of saving (currency changes, the clock, the display brightness). Each installed item
// keeps its group and adjustment name, so names holding "_" resolve to themselves.
// Depends on: core (clock, dates, game log), media (sound), render (brightness), ui (menus,
// texts), stores/adjust, operator/currency, operator/diag, datatypes/recordfile, io/input,
// objects/obj.
#pragma once
#include <stdint.h>

#include "stores/adjust.h"
#include "ui/menu.h"

struct TextParams;

#define ADJ_DIAG_MENU "DiagMenuAdj"
#define ADJ_DIAG_ITEM_TYPE "MenuType_DiagAdjustment"
#define ADJ_DIAG_LAYOUT "DiagAdjLayout"

enum {
  ADJ_REQ_NONE = 0,
  ADJ_REQ_UP1 = 1,
  ADJ_REQ_UP10 = 2,
  ADJ_REQ_UP100 = 3,
  ADJ_REQ_DOWN1 = 4,
  ADJ_REQ_DOWN10 = 5,
  ADJ_REQ_DOWN100 = 6,
  ADJ_DIAG_DEFAULT_SORT = 10,   // a group page without a sort of its own, at start-up
  ADJ_DIAG_REFRESH_SORT = 100,  // the same when the page is rebuilt
};

// The editor's state: the item being edited and its definition's display words.
struct AdjEditState {
  char group[ADJ_NAME_MAX];
  char name[ADJ_NAME_MAX];
  int32_t value;
  int32_t startValue;
  int32_t min, max, divisor, increment;
  char lookupTable[64];
  char previewSound[64];
  int32_t showAsTime, showNoValue, showAsMoney, showAsMoneyAlt, moneyCurrencySource, showAsPercent;
  int32_t request;            // ADJ_REQ_*
  uint32_t lastUp, lastDown;  // hold time (ms) of the last request of each direction
  uint32_t lastGun[2];
  // heldMs in the frame of each press: holds are timed from it, so a slow frame that delivers a
  // press does not make it look old.
  uint32_t pressUp, pressDown;
  uint32_t pressGun[2];
};

// Held-button acceleration (shared by the editors and the log viewer): the step kind of a hold
// of heldMs, timed from the press (1: up to 4500 ms, 2: up to 7000 ms, 3 beyond), and whether a
// button held that long repeats after the last request made at lastMs (after 500 ms every 160 ms,
// 80 ms after 1500 ms, 32 ms after 3000 ms).
int AdjHoldKind(uint32_t heldMs);
int AdjHoldRepeats(uint32_t heldMs, uint32_t lastMs);

// Services of higher layers and of the machine. Null members: no contrast hook; the clock
// operations of core/datetime.
struct AdjDiagServices {
  void (*contrast)(int value);
};
AdjDiagServices* AdjDiagGetServices();

// Start-up step. 0, -1 (menu type not installed), -2 (list not installed).
int AdjDiagInit();
// 0, -1 (no definitions), -3 (page not installed).
int AdjDiagBuildGroupPage(const char* group, int sort);
int AdjDiagRefreshGroup(const char* group);
// The sort of a group's page from its first definition file naming the group, as the file
// gives it (a negative one too); fallback when that file has no sort or no file names the group.
int AdjDiagGroupSort(const char* group, int fallback);
// The group and adjustment of an installed item page; 0, -1 when menuName is no item.
int AdjDiagItemOf(const char* menuName, char* group, int groupSize, char* name, int nameSize);

// Editor handlers (the menu type "MenuType_DiagAdjustment").
int AdjEditBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics);
int AdjEditEnter(MenuDef* menu);
int AdjEditLeave(MenuDef* menu);
int AdjEditUpdate(MenuDef* menu);
int AdjEditIncrease(Obj* button);
int AdjEditDecrease(Obj* button);
int AdjEditSave(Obj* button);
int AdjEditValueText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
int AdjEditGetValue();
// Opens the editor on (group, name) as AdjEditBuild does, without a screen (tests, tools).
int AdjEditOpen(const char* group, const char* name);
AdjEditState* AdjEditGetState();

// Forgets the items and the editor (tests).
void AdjDiagReset();
