/*
 * Builds the menu pages that show and edit adjustments, and runs the editor behind them. Init
 * registers the editor's menu type and text callbacks, then installs a list page for each group
 * with something to show and an item page per visible adjustment, noting in gItems which
 * adjustment a page edits. Opening an item page loads its adjustment into gEdit; the step buttons
 * only leave a request there, the update applies it within the limits, and the save stores the
 * value. Since gEdit is the single editing state, one editor can be open at a time.
 */
#include "operator/adjdiag.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/list.h"
#include "core/strutil.h"
#include "datatypes/recordfile.h"
#include "io/input.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/obj.h"
#include "operator/currency.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "render/video.h"
#include "ui/czqguiinst.h"
#include "ui/localization.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

// An installed item page and the adjustment it edits.
struct AdjItem {
  std::string menu;
  std::string group;
  std::string name;
};

struct SubMenuInfo {
  int32_t sort;
};

std::vector<AdjItem> gItems;
std::vector<std::string> gDefFiles;  // every ADJ_DEF file, full paths, in listing order
AdjEditState gEdit;
AdjDiagServices gServices;
// Play id of the preview sound started when an editor page is shown; -1 while there is none.
int gPreviewPlayId = -1;

// The result points into gItems, so it is invalid once another item is pushed.
const AdjItem* FindItem(const char* menu) {
  if (!menu) return nullptr;
  for (const AdjItem& i : gItems) {
    if (i.menu == menu) return &i;
  }
  return nullptr;
}

void Copy(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

int CollectDefFile(const char* path, void*) {
  gDefFiles.emplace_back(path);
  return 0;
}

void ListDefFiles() {
  gDefFiles.clear();
  FileAccess_WalkFiles("ADJ_DEF", nullptr, FILEACCESS_RESULT_PATH, CollectDefFile, nullptr);
}

Obj* TopScreen() {
  MenuStackEntry* top = MenuGetCurrent();
  return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
}

void PreviewVolume(int value) { SoundSetMasterVolume(static_cast<float>(value)); }

// One request of a button held heldMs: the step kind in that direction.
void Request(bool up, uint32_t heldMs) {
  const int kind = AdjHoldKind(heldMs);
  // Requests 1 to 3 step up and 4 to 6 step down; the update takes the 3 off again. A newer
  // request replaces one still waiting, so one update applies at most one step.
  gEdit.request = up ? kind : kind + 3;
}

// How long b has been held since the press that read press (all of heldMs when that press was
// not seen); a new press restarts the count.
uint32_t HoldTime(const InputButton* b, uint32_t* press) {
  if (b->pressed) *press = b->heldMs;
  // A press first read at 40 ms gives 0 then and 600 once heldMs is 640. A heldMs below *press
  // means a new hold whose press was not seen, and the subtraction would wrap.
  return b->heldMs >= *press ? b->heldMs - *press : b->heldMs;
}

// The increase and decrease buttons: a press, a held button's repeats, or a light-gun select.
int StepButton(Obj* button, bool up) {
  uint32_t& last = up ? gEdit.lastUp : gEdit.lastDown;
  uint32_t& press = up ? gEdit.pressUp : gEdit.pressDown;
  const int input = up ? MENU_INPUT_UP : MENU_INPUT_DOWN;
  const InputButton* b = InputGetButton(input);
  // The look given to the button below: 0 idle, 1 aimed at, 2 pressed, held or stepping.
  int state = 0;
  if (b && b->pressed) {
    last = HoldTime(b, &press);
    Request(up, last);
    state = 2;
  } else if (b && b->heldMs > 0) {
    state = 2;
    const uint32_t held = HoldTime(b, &press);
    if (AdjHoldRepeats(held, last)) {
      Request(up, held);
      last = held;
    }
  } else if (button) {
    // The guns count only while the button itself is up. Each has its own press and repeat times,
    // but they share the one request, so if both ask in the same call the second one's stands.
    for (int p = 0; p < 2; p++) {
      if (!MenuIsAimedAt(button, p)) continue;
      state = 1;
      const InputButton* t = InputGetButton(MENU_INPUT_TRIGGER0 + p);
      if (!t) continue;
      const uint32_t held = HoldTime(t, &gEdit.pressGun[p]);
      if (t->pressed || (t->heldMs && AdjHoldRepeats(held, gEdit.lastGun[p]))) {
        Request(up, held);
        gEdit.lastGun[p] = held;
        state = 2;
      }
    }
  }
  if (button) {
    czqgui_SetItemsState(button, state);
    MenuSetItemColorState(button, "label", state);
  }
  return 0;
}

void SetMinMaxLabel() {
  // The minimum is tested first, so it is the text shown when min equals max. Between the limits a
  // third key is set, otherwise the label of a limit just left would stay.
  const char* key = gEdit.value == gEdit.min   ? "DiagMinValue"
                    : gEdit.value == gEdit.max ? "DiagMaxValue"
                                               : "DiagEmptyString";
  Obj* screen = TopScreen();
  if (screen) czqgui_SetItemText(screen, "MinMaxValue_INST", "label", key);
}

void SaveDateTime() {
  // Only the edited field is replaced; the others come from the current clock.
  const time_t now = TimeNowSec();
  struct tm t;
  localtime_r(&now, &t);
  const char* n = gEdit.name;
  if (strcmp(n, "month") == 0) {
    t.tm_mon = gEdit.value - 1;
  } else if (strcmp(n, "day") == 0) {
    t.tm_mday = gEdit.value;
  } else if (strcmp(n, "year") == 0) {
    t.tm_year = gEdit.value - 1900;
  } else if (strcmp(n, "time") == 0) {
    // The value is in minutes since midnight: 810 gives 13:30.
    t.tm_hour = gEdit.value / 60;
    t.tm_min = gEdit.value % 60;
  }
  // Each step has its own variable so that all three are tried; joined by && in one expression, a
  // failure would skip the rest.
  const bool zone = SysSetTimeZone(0, 0) == 0;
  const bool clock = SysSetTime(&t) == 0;
  const bool rtc = RtcWrite(&t) >= 0;
  GameLog(zone && clock && rtc ? "Successfully set system clock!\n"
                               : "Failed to set system clock!\n");
}

// Runs before the new value is stored: stored is the old value, which the currency type change
// needs, and gEdit.value is the new one.
void SaveSideEffects(int stored) {
  const char* g = gEdit.group;
  const char* n = gEdit.name;
  if (strcmp(g, "coin") == 0) {
    if (strcmp(n, "currencyType") == 0) {
      CurrencyChangeType(gEdit.value, stored);
    } else if (strcmp(n, "coinBaseIncUnit") == 0) {
      CurrencyChangeCoinBaseIncUnit(gEdit.value);
    } else if (strcmp(n, "coinsRealValue") == 0) {
      CurrencyChangeCurrencyValue(gEdit.value, 15);
    } else if (strcmp(n, "tokensRealValue") == 0) {
      CurrencyChangeCurrencyValue(gEdit.value, 16);
    } else if (strcmp(n, "swipeRealValue") == 0) {
      CurrencyChangeCurrencyValue(gEdit.value, 17);
    }
  } else if (strcmp(g, "dateTime") == 0) {
    SaveDateTime();
  }
}

// The value text of an editor or list value: the value is written out first (money, time or
// number) and inserted as text into the caller's format ("%ls"); a look-up entry's own text and
// a percentage stand as they are.
int ValueText(const AdjEditState& s, int value, const wchar_t* format, wchar_t* out, int size) {
  // The first display kind that applies wins, in this order: look-up table, money, time, no value,
  // percentage, number. Where 0 is returned without writing, out keeps what it held.
  if (s.lookupTable[0]) {
    const char* key = Adj_GetLookupText(s.lookupTable, value);
    if (!key) return 0;  // no entry: the text stays as it is
    TextParams text;
    if (localizationGetText(key, &text) != 0 || !text.text[0]) {
      PageText(key, out, size);
      return 0;
    }
    localizationApplyCallback(&text);
    PageCopy(out, size, text.text);
    return 0;
  }
  wchar_t shown[128];
  if (s.showAsMoney || s.showAsMoneyAlt) {
    // The divisor turns stored units into an amount: 250 with divisor 100 is 2.5. Below 1 it means
    // the value is used whole.
    double amount = s.divisor > 0 ? static_cast<double>(value) / s.divisor : value;
    if (s.showAsMoney) {
      if (s.moneyCurrencySource < 1) {
        CurrencyFormatValue(amount, shown, 128);
      } else {
        CurrencyFormatRealValue(amount, shown, 128);
      }
    } else if (s.moneyCurrencySource < 1) {
      CurrencyFormatFracValue(amount, shown, 128);
    } else {
      // Most decimal fractions are inexact in binary; the extra 0.05 of a unit puts a positive
      // quotient just above its true value, 29 with divisor 100 becoming 0.2905.
      if (s.divisor > 0) amount = (value + 0.05) / s.divisor;
      CurrencyFormatRealFracValue(amount, shown, 128);
    }
  } else if (s.showAsTime) {
    swprintf(shown, 128, L"%02d:%02d", value / 60, value % 60);
  } else if (s.showNoValue) {
    return 0;
  } else if (s.showAsPercent) {
    return localizationFormatChecked(out, size, L"%d%%", "i", value);
  } else if (s.divisor < 1) {
    swprintf(shown, 128, L"%d", value);
  } else {
    swprintf(shown, 128, L"%.2f", static_cast<double>(value) / s.divisor);
  }
  return localizationFormatChecked(out, size, format, "S", shown);
}

// The display words of (group, name) into a state.
bool LoadState(const char* group, const char* name, AdjEditState* s) {
  // An unknown pair leaves *s as it was. Past this check everything is cleared, including a
  // pending request and the hold times.
  if (!Adj_Exists(group, name)) return false;
  memset(s, 0, sizeof *s);
  Copy(s->group, sizeof s->group, group);
  Copy(s->name, sizeof s->name, name);
  s->value = s->startValue = Adj_GetInt(group, name);
  s->min = Adj_GetMin(group, name);
  s->max = Adj_GetMax(group, name);
  s->divisor = Adj_GetDivisor(group, name);
  s->increment = Adj_GetIncrement(group, name);
  Copy(s->lookupTable, sizeof s->lookupTable, Adj_GetLookupTableName(group, name));
  Copy(s->previewSound, sizeof s->previewSound, Adj_GetPreviewSound(group, name));
  s->showAsTime = Adj_GetShowAsTime(group, name);
  s->showNoValue = Adj_GetShowNoValue(group, name);
  s->showAsMoney = Adj_GetShowAsMoney(group, name);
  s->showAsMoneyAlt = Adj_GetShowAsMoneyAlt(group, name);
  s->moneyCurrencySource = Adj_GetMoneyCurrencySource(group, name);
  s->showAsPercent = Adj_GetShowAsPercent(group, name);
  return true;
}

}  // namespace

// The caller fills this table in. The contrast entry may stay null; the edited value then still
// changes but nothing is called.
AdjDiagServices* AdjDiagGetServices() { return &gServices; }

// Kinds 1, 2 and 3 ask for steps of 1, 10 and 100 increments, so a longer hold moves the value
// faster.
int AdjHoldKind(uint32_t heldMs) {
  if (heldMs <= 4500) return 1;
  return heldMs <= 7000 ? 2 : 3;
}

// Nothing repeats in the first 500 ms; after that the gap shrinks from 160 to 80 to 32 ms. With
// the last request at 600, a hold of 760 does not repeat and 761 does. heldMs below lastMs is
// refused because the unsigned difference would wrap.
int AdjHoldRepeats(uint32_t heldMs, uint32_t lastMs) {
  if (heldMs <= 500 || heldMs < lastMs) return 0;
  const uint32_t gap = heldMs > 3000 ? 32 : (heldMs > 1500 ? 80 : 160);
  return heldMs - lastMs > gap ? 1 : 0;
}

int AdjDiagGroupSort(const char* group, int fallback) {
  if (!group || !group[0]) return fallback;
  // Covers a call made before init or after a reset, when the list is empty.
  if (gDefFiles.empty()) ListDefFiles();
  for (const std::string& path : gDefFiles) {
    // The group name may stand anywhere in the full path, directories included. A match without a
    // loadable record is passed over, and the first that loads decides.
    if (path.find(group) == std::string::npos) continue;
    // Read over the fallback: a file without the member leaves it (the plain record load
    // clears the record first, which would make the sort 0).
    SubMenuInfo info{fallback};
    if (FileAccess_LoadRecordOver("ADJ_DEF", path.c_str(), "AdjSubMenuInfo", &info, sizeof info) ==
        0) {
      return info.sort;
    }
  }
  return fallback;
}

int AdjDiagItemOf(const char* menuName, char* group, int groupSize, char* name, int nameSize) {
  const AdjItem* item = FindItem(menuName);
  if (!item || !group || !name || groupSize < 1 || nameSize < 1) return -1;
  Copy(group, static_cast<size_t>(groupSize), item->group.c_str());
  Copy(name, static_cast<size_t>(nameSize), item->name.c_str());
  return 0;
}

int AdjDiagBuildGroupPage(const char* group, int sort) {
  if (!group) return -1;
  List names;
  ListInit(&names);
  Adj_ListNames(group, &names);
  // The names are copied so that the list can be cleared before any of the returns below.
  std::vector<std::string> shown;
  for (ListNode* n = names.head; n; n = n->next) {
    const char* name = static_cast<const char*>(n->data);
    if (!Adj_GetHidden(group, name) && Adj_GetLevel(group, name) == 0) shown.emplace_back(name);
  }
  ListClear(&names);
  // A group with nothing to show counts as success and gets no page.
  if (shown.empty()) return 0;
  char page[MENU_NAME_SIZE];
  snprintf(page, sizeof page, "%s_%s", ADJ_DIAG_MENU, group);
  if (DiagInstallListPage(page, "DiagIconAdjustments", static_cast<uint32_t>(sort),
                          ADJ_DIAG_MENU) != 0) {
    return -3;
  }
  for (const std::string& name : shown) {
    char item[MENU_NAME_SIZE];
    const int n = snprintf(item, sizeof item, "%s_%s", page, name.c_str());
    // The item name is the key by which the editor finds its adjustment, so a name that does not
    // fit is skipped; cut short, it could equal another item's.
    if (n < 0 || n >= static_cast<int>(sizeof item)) {
      GameLog("AdjDiagBuildGroupPage(): item name of '%s'/'%s' too long\n", group, name.c_str());
      continue;
    }
    MenuDef m = DiagMenuDef(item, ADJ_DIAG_ITEM_TYPE, "DiagIconAdjustments",
                            static_cast<uint32_t>(Adj_GetMenuOrder(group, name.c_str())));
    // The button slots must keep the order of type.buttons in AdjDiagInit: increase, decrease,
    // save, back.
    DiagMenuButton(&m, 0, "ival_dbtn", nullptr);
    DiagMenuButton(&m, 1, "dval_dbtn", nullptr);
    DiagMenuButton(&m, 2, "tst_dbtn", "DiagMenuBttnSave");
    DiagMenuButton(&m, 3, "svc_dbtn", "DiagMenuBttnCancel");
    // Six characters of suffix and the terminator must fit after the item name, which is why 7
    // bytes are copied below.
    if (strlen(item) + 6 >= sizeof m.valueKey) {
      GameLog("AdjDiagBuildGroupPage(): value key of '%s' too long\n", item);
      continue;
    }
    memcpy(m.valueKey, item, strlen(item));
    memcpy(m.valueKey + strlen(item), "_VALUE", 7);
    if (Adj_GetReadOnly(group, name.c_str())) m.flags |= MENU_FLAG_DISABLED;
    // A refresh builds the same item names again, so only new ones are recorded.
    const AdjItem* known = FindItem(item);
    if (!known) gItems.push_back({item, group, name});
    MenuInstallMenu(&m, page);
  }
  return 0;
}

// Rebuilds a group's page so that changed hidden, level or read-only settings show. The menu stack
// is saved before the page is taken out and restored even when the rebuild fails. If nothing in
// the group is visible any more, the page stays out.
int AdjDiagRefreshGroup(const char* group) {
  if (!group) return -1;
  MenuSaveStack();
  const int sort = AdjDiagGroupSort(group, ADJ_DIAG_REFRESH_SORT);
  char page[MENU_NAME_SIZE];
  snprintf(page, sizeof page, "%s_%s", ADJ_DIAG_MENU, group);
  MenuRemoveFromParent(page, ADJ_DIAG_MENU);
  const int rc = AdjDiagBuildGroupPage(group, sort);
  MenuRestoreStack();
  return rc;
}

// The order matters: the item pages name the menu type registered here, and the group pages hang
// under the adjustment page, so both come before the group loop. A group that fails is logged and
// the others are still installed.
int AdjDiagInit() {
  localizationSetCallback("DiagAdjCurrentValue", AdjEditValueText);
  localizationSetCallback("DiagAdjPreviousValue", AdjEditValueText);
  MenuType type{};
  Copy(type.name, sizeof type.name, ADJ_DIAG_ITEM_TYPE);
  type.build = AdjEditBuild;
  type.shown = AdjEditEnter;
  type.hidden = AdjEditLeave;
  type.update = AdjEditUpdate;
  type.buttons[0] = AdjEditIncrease;
  type.buttons[1] = AdjEditDecrease;
  type.buttons[2] = AdjEditSave;
  type.buttons[3] = MenuNavBack;
  if (MenuInstallMenuType(&type) != 0) return -1;
  if (DiagInstallListPage(ADJ_DIAG_MENU, "DiagIconAdjustments", 11, DIAG_MENU_MAIN) != 0) {
    return -2;
  }
  ListDefFiles();
  localizationInstallCallback("textCallback_DiagAdj_menuItem_VALUE", AdjEditValueText);
  List groups;
  ListInit(&groups);
  Adj_ListGroups(&groups);
  ListSortStrings(&groups);
  for (ListNode* n = groups.head; n; n = n->next) {
    const char* group = static_cast<const char*>(n->data);
    if (AdjDiagBuildGroupPage(group, AdjDiagGroupSort(group, ADJ_DIAG_DEFAULT_SORT)) < 0) {
      GameLog("AdjDiagInit(): Failed to install Diag Menu for adj group '%s'\n", group);
    }
  }
  ListClear(&groups);
  return 0;
}

// ---- Editor ------------------------------------------------------------------------------------

int AdjEditOpen(const char* group, const char* name) {
  return LoadState(group, name, &gEdit) ? 0 : -1;
}

AdjEditState* AdjEditGetState() { return &gEdit; }
int AdjEditGetValue() { return gEdit.value; }

int AdjEditBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  // Cleared before anything can fail, so that a page whose adjustment cannot be loaded does not
  // keep the previous one's; the save does nothing while the group is empty.
  memset(&gEdit, 0, sizeof gEdit);
  const AdjItem* item = menu ? FindItem(menu->name) : nullptr;
  if (!item) return -1;
  AdjEditOpen(item->group.c_str(), item->name.c_str());
  static const char* const kLayouts[] = {ADJ_DIAG_LAYOUT, ""};
  return MenuCreateScreen(menu, entry, metrics, kLayouts);
}

int AdjEditEnter(MenuDef*) {
  if (!gEdit.previewSound[0]) return 0;
  // The master volume is set to the edited value before the sound starts, so the preview is heard
  // at that level from the beginning.
  PreviewVolume(gEdit.value);
  gPreviewPlayId = SoundPlay(gEdit.previewSound, -1, 100.0f, -1, 256, 0);
  return 0;
}

int AdjEditLeave(MenuDef*) {
  if (!gEdit.previewSound[0]) return 0;
  if (gPreviewPlayId >= 0) SoundStopById(gPreviewPlayId);
  gPreviewPlayId = -1;
  // The level is read back from the stored setting, so it is the new one after gameVolume was
  // saved and the old one after a cancel.
  PreviewVolume(Adj_GetInt("sound", "gameVolume"));
  return 0;
}

int AdjEditIncrease(Obj* button) { return StepButton(button, true); }
int AdjEditDecrease(Obj* button) { return StepButton(button, false); }

// Applies the waiting request, if there is one, and then clears it. The step buttons never change
// the value themselves.
int AdjEditUpdate(MenuDef*) {
  if (gEdit.request == ADJ_REQ_NONE) return 0;
  const bool up = gEdit.request <= ADJ_REQ_UP100;
  const int kind = up ? gEdit.request : gEdit.request - 3;
  const int before = gEdit.value;
  static const int kSizes[] = {100, 10, 1};
  bool taken = false;
  // Starts at the requested size and falls back to smaller ones until one fits. At 950 with a
  // maximum of 1000 and an increment of 1, a step of 100 would give 1050, so 10 is taken and the
  // value is 960. If none fits the value stays.
  for (int i = 3 - kind; i < 3 && !taken; i++) {
    // Computed in 64 bits, as a large increment times 100 could overflow 32.
    const int64_t candidate =
        static_cast<int64_t>(gEdit.value) + (up ? 1 : -1) * int64_t{kSizes[i]} * gEdit.increment;
    if (up ? candidate <= gEdit.max : candidate >= gEdit.min) {
      gEdit.value = static_cast<int32_t>(candidate);
      taken = true;
    }
  }
  // With a preview sound running, the change of volume is the feedback, so no scroll sound is
  // played.
  if (gEdit.previewSound[0]) {
    PreviewVolume(gEdit.value);
  } else if (taken) {
    MenuPlaySound(up ? "MenuScrollUp" : "MenuScrollDown", 0);
  }
  // Brightness and contrast are applied at each request, ahead of any save, so the effect can be
  // judged on screen.
  if (strcmp(gEdit.group, "video") == 0) {
    if (strcmp(gEdit.name, "brightness") == 0) {
      VidSetBrightness(gEdit.divisor > 0 ? static_cast<float>(gEdit.value) / gEdit.divisor
                                         : static_cast<float>(gEdit.value));
    } else if (strcmp(gEdit.name, "contrast") == 0 && gServices.contrast) {
      gServices.contrast(gEdit.value);
    }
  }
  if (strcmp(gEdit.group, "languages") == 0 && strcmp(gEdit.name, "language") == 0) {
    // Languages that are not allowed are stepped over in the same direction: from 1, with 2 not
    // allowed, an increase lands on 3. If the range ends first, the value from before the request
    // returns.
    while (!localizationIsLanguageAllowed(gEdit.value)) {
      gEdit.value += up ? 1 : -1;
      if (up ? gEdit.value > gEdit.max : gEdit.value < gEdit.min) {
        gEdit.value = before;
        break;
      }
    }
  }
  SetMinMaxLabel();
  gEdit.request = ADJ_REQ_NONE;
  return 0;
}

int AdjEditSave(Obj* button) {
  if (!DiagButtonActivated(button, MENU_INPUT_SELECT)) return 0;
  if (!gEdit.group[0]) return 0;
  // The argument reads the stored value, so this call has to come before Adj_SetInt overwrites it.
  SaveSideEffects(Adj_GetInt(gEdit.group, gEdit.name));
  Adj_SetInt(gEdit.group, gEdit.name, gEdit.value);
  Adj_Save(gEdit.group, gEdit.name);
  MenuSignalCancel();
  return 0;
}

int AdjEditValueText(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!record || !out || size < 1) return 0;
  if (!format) format = L"";
  if (strcmp(record->key, "DiagAdjCurrentValue") == 0) {
    return ValueText(gEdit, gEdit.value, format, out, size);
  }
  if (strcmp(record->key, "DiagAdjPreviousValue") == 0) {
    return ValueText(gEdit, gEdit.startValue, format, out, size);
  }
  // A list item's value: "<item menu>_VALUE".
  static const char kSuffix[] = "_VALUE";
  const size_t length = strnlen(record->key, sizeof record->key);
  // kSuffix takes 7 bytes with its terminator, 6 of them text. The key must leave at least one
  // character for the menu name, and at most MENU_NAME_SIZE, which fits the buffer below with its
  // terminator.
  if (length <= sizeof kSuffix - 1 || length >= MENU_NAME_SIZE + sizeof kSuffix) return 0;
  if (strcmp(record->key + length - (sizeof kSuffix - 1), kSuffix) != 0) return 0;
  char menu[MENU_NAME_SIZE + sizeof kSuffix];
  memcpy(menu, record->key, length - (sizeof kSuffix - 1));
  menu[length - (sizeof kSuffix - 1)] = '\0';
  const AdjItem* item = FindItem(menu);
  // A list line is loaded into a local state, so drawing the list does not disturb the editor's
  // gEdit.
  AdjEditState s;
  if (!item || !LoadState(item->group.c_str(), item->name.c_str(), &s)) return 0;
  return ValueText(s, s.value, format, out, size);
}

// Only the state held here is cleared: installed menus, callbacks and gServices stay. The
// definition files are listed again at the next init or group sort.
void AdjDiagReset() {
  gItems.clear();
  gDefFiles.clear();
  memset(&gEdit, 0, sizeof gEdit);
  gPreviewPlayId = -1;
}
