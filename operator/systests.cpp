/*
 * Installs the hardware test pages of the diagnostic menu and runs them through menu callbacks.
 * SystemTestsDiagInit registers the page types, then the pages, then the text callbacks. After
 * that the menu framework builds a page, calls its enter, update and leave handlers, and passes
 * buttons to it. The handlers keep their progress in gState, and the text callbacks read it back
 * when a text is formatted, so counters and countdowns on screen follow the state without being
 * pushed there.
 */
#include "operator/systests.h"

#include <stdio.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/frametimes.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "io/cardreader.h"
#include "io/input.h"
#include "io/inputids.h"
#include "io/iolib.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/obj.h"
#include "operator/diag.h"
#include "operator/pagetext.h"
#include "operator/videotests.h"
#include "ui/czqguiinst.h"
#include "ui/czqguistore.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

// The key serves twice: it is the row's text key, and with "_INST" added it is the name of the
// page's item that SwitchTestUpdate looks up.
struct SwitchRow {
  int input;
  const char* key;
};

// Input 398 stands in two rows with the same key. Lookups return the first of them, both rows
// drive the same page item, and SwitchTestUpdate counts its press once.
const SwitchRow kSwitches[SWITCH_TEST_ROWS] = {
    {334, "SwitchTestGun0Trigger0"}, {335, "SwitchTestGun0Trigger1"},
    {336, "SwitchTestGun0Trigger2"}, {337, "SwitchTestGun0Trigger3"},
    {338, "SwitchTestGun0Trigger4"}, {339, "SwitchTestGun0Trigger5"},
    {340, "SwitchTestGun0Trigger6"}, {341, "SwitchTestGun0Trigger7"},
    {345, "SwitchTestGun1Trigger0"}, {346, "SwitchTestGun1Trigger1"},
    {347, "SwitchTestGun1Trigger2"}, {348, "SwitchTestGun1Trigger3"},
    {349, "SwitchTestGun1Trigger4"}, {350, "SwitchTestGun1Trigger5"},
    {351, "SwitchTestGun1Trigger6"}, {352, "SwitchTestGun1Trigger7"},
    {356, "SwitchTestGun2Trigger0"}, {357, "SwitchTestGun2Trigger1"},
    {358, "SwitchTestGun2Trigger2"}, {359, "SwitchTestGun2Trigger3"},
    {360, "SwitchTestGun2Trigger4"}, {361, "SwitchTestGun2Trigger5"},
    {362, "SwitchTestGun2Trigger6"}, {363, "SwitchTestGun2Trigger7"},
    {367, "SwitchTestGun3Trigger0"}, {368, "SwitchTestGun3Trigger1"},
    {369, "SwitchTestGun3Trigger2"}, {370, "SwitchTestGun3Trigger3"},
    {371, "SwitchTestGun3Trigger4"}, {372, "SwitchTestGun3Trigger5"},
    {373, "SwitchTestGun3Trigger6"}, {374, "SwitchTestGun3Trigger7"},
    {375, "SwitchTestCabStart0"},    {376, "SwitchTestCabStart1"},
    {379, "SwitchTestCabVolUp"},     {380, "SwitchTestCabVolDown"},
    {381, "SwitchTestCabService"},   {382, "SwitchTestCabDiag"},
    {383, "SwitchTestCabCoin0"},     {384, "SwitchTestCabCoin1"},
    {385, "SwitchTestCabCoin2"},     {386, "SwitchTestCabCoin3"},
    {398, "SwitchTestNumpad0"},      {399, "SwitchTestNumpad1"},
    {400, "SwitchTestNumpad2"},      {401, "SwitchTestNumpad3"},
    {402, "SwitchTestNumpad4"},      {403, "SwitchTestNumpad5"},
    {404, "SwitchTestNumpad6"},      {405, "SwitchTestNumpad7"},
    {406, "SwitchTestNumpad8"},      {407, "SwitchTestNumpad9"},
    {398, "SwitchTestNumpad0"},      {408, "SwitchTestNumpadStar"},
    {409, "SwitchTestNumpadHash"},   {412, "SwitchTestExtSwitch0"},
    {413, "SwitchTestExtSwitch1"},   {414, "SwitchTestExtSwitch2"},
    {415, "SwitchTestExtSwitch3"},   {416, "SwitchTestExtSwitch4"},
    {417, "SwitchTestExtSwitch5"},
};

SystemTestState gState;
// The switch test was built and has not had its first update: the presses of that frame opened
// the page (the test button selects), they are none of the page's own.
bool gSwitchTestFresh;

// What each switch row's value shows, so that a frame changes only the rows whose switch changed
// (the page's layout object they belong to, 0 before the first update).
enum RowLook : uint8_t { kLookUnset, kLookActive, kLookInactive };
// kLookUnset is zero, so an emptied RowLooks matches neither the active nor the inactive look and
// the next update paints each row whose item it finds.
struct RowLooks {
  uint32_t screen;
  uint8_t value[SWITCH_TEST_ROWS];
};
RowLooks gLooks;

Obj* Screen() {
  MenuStackEntry* top = MenuGetCurrent();
  return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
}

bool IsTop(const char* menu) {
  MenuStackEntry* top = MenuGetCurrent();
  return top && top->menu && strcmp(top->menu->name, menu) == 0;
}

int BuildWithLayout(MenuDef* menu, MenuStackEntry* entry, const int* metrics, const char* layout) {
  const char* const layouts[] = {layout, ""};
  return MenuCreateScreen(menu, entry, metrics, layouts);
}

// ---- Switch test --------------------------------------------------------------------------------

int SwitchTestBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  if (!menu || !entry) return -1;
  if (!metrics) metrics = MenuGetMetrics();
  gState.exitPresses = 0;
  gState.startHoldMs = 0;
  gSwitchTestFresh = true;
  gLooks = RowLooks{};
  // A layout left from an earlier visit is dropped first; the page's items are added under the
  // same name below and would otherwise join the old ones.
  if (czqgui_LayoutExists(menu->name)) czqgui_DeleteLayout(menu->name);
  MenuBuildFrame(menu);
  float x = static_cast<float>(metrics[MENU_M_LIST_X]);
  float y = static_cast<float>(metrics[MENU_M_LIST_TOP]);
  // x and y go in by address, and whatever they hold after the call is the origin that the loop
  // adds to each item's position.
  MenuAddLayout(menu, "DiagSwitchTestInstructionsLayout", &x, &y);
  // Every switch item as its own instance, so each row's colours are its own; the items' places
  // count from the list's left edge below the instructions.
  const char* ns = menu->nameSpace;
  CzqguiLayout* layout = czqgui_GetLayout("DiagSwitchTestItems", 0);
  for (ListNode* n = layout ? layout->items.head : nullptr; n; n = n->next) {
    const CzqguiItem* source = static_cast<const CzqguiItem*>(n->data);
    char name[CZQG_NAME_SIZE];
    MenuJoinName(name, source->name, "_INST");
    // The definition is looked up in the item's own name space, or in the page's when the item
    // names none. The copy always lands in the page's name space.
    czqgui_CopyItemDef(source->nameSpace[0] ? source->nameSpace : ns, source->name, ns, name);
    // The changes go into a local copy, so the source layout keeps its positions and each rebuild
    // starts from the same ones: an item at 20 with x at 100 lands on 120 each time.
    CzqguiItem item = *source;
    item.data = nullptr;  // the data block stays the layout's own
    item.dataLength = 0;
    item.position.x += x;
    item.position.y += y;
    StrCopyN(item.name, name, CZQG_NAME_SIZE);
    StrCopyN(item.nameSpace, ns, CZQG_NAME_SIZE);
    czqgui_LayoutAddItem(menu->name, &item);
  }
  MenuBuildButtonBar(menu);
  MenuBuildHelpBox(menu);
  // This comes last because it makes the objects from the layout, which has to hold its frame,
  // rows, button bar and help box by then.
  MenuInstantiateScreen(menu, entry);
  return 0;
}

// Only test presses in a row count towards leaving: four of them and then a trigger start the
// count again at zero. The fifth in a row clears the count and cancels the page.
void SwitchTestPress(int input) {
  if (input == INPUT_TEST) {
    if (++gState.exitPresses >= SWITCH_TEST_EXIT_PRESSES) {
      gState.exitPresses = 0;
      MenuSignalCancel();
    }
  } else {
    gState.exitPresses = 0;
  }
  // Either start button sets the countdown to its full length, even when the other one has already
  // run part of it down.
  if (input == INPUT_START0 || input == INPUT_START1)
    gState.startHoldMs = SWITCH_TEST_START_HOLD_MS;
}

}  // namespace

int SwitchTestUpdate(MenuDef*) {
  Obj* screen = Screen();
  if (!screen) return 0;
  // Presses first (an input listed twice counts once), then the rows' looks.
  const bool fresh = gSwitchTestFresh;
  // The flag falls only once the page has a screen object, so an update that returned early above
  // does not use up the frame whose presses are to be ignored.
  gSwitchTestFresh = false;
  int seen[SWITCH_TEST_ROWS];
  int nSeen = 0;
  bool startHeld = false;
  for (const SwitchRow& row : kSwitches) {
    const InputButton* b = InputGetButton(row.input);
    if (!b) continue;
    // Looked at before the fresh test, but a start button already down when the page opens has no
    // effect: its press was ignored, so startHoldMs is still 0 and nothing counts down.
    if ((row.input == INPUT_START0 || row.input == INPUT_START1) && b->heldMs) startHeld = true;
    if (!b->pressed || fresh) continue;
    bool dup = false;
    for (int i = 0; i < nSeen; i++) dup = dup || seen[i] == row.input;
    if (dup) continue;
    seen[nSeen++] = row.input;
    SwitchTestPress(row.input);
  }
  // The countdown moves only while a start button is down. Letting go leaves the remainder
  // standing, and the next press sets it to 5000 again.
  if (startHeld && gState.startHoldMs > 0) {
    gState.startHoldMs -= FrameTimesGet().gameMs;
    if (gState.startHoldMs < 0) {
      gState.startHoldMs = 0;
      MenuSignalCancel();
    }
  }
  const uint32_t screenId = MenuGetCurrent()->layoutObject;
  // Another screen id means newly made items in their default look, so what is remembered about
  // the old ones must not suppress the first painting.
  if (gLooks.screen != screenId) gLooks = RowLooks{screenId, {}};
  for (int i = 0; i < SWITCH_TEST_ROWS; i++) {
    const SwitchRow& row = kSwitches[i];
    const InputButton* b = InputGetButton(row.input);
    // A press and release within one frame may leave heldMs at zero; pressed makes such a short
    // tap show as active for that frame.
    const bool active = b && (b->heldMs || b->pressed);
    const bool released = b && !active && b->released;
    const uint8_t look = active ? kLookActive : kLookInactive;
    // A release passes even when the look is unchanged, because the name still has to be coloured
    // below.
    if (look == gLooks.value[i] && !released) continue;
    char inst[CZQG_NAME_SIZE];
    MenuJoinName(inst, row.key, "_INST");
    Obj* item = czqgui_FindLayoutObject(screen, inst);
    // Leaving before the look is stored means that a row whose item is not there yet is tried
    // again on the next frame.
    if (!item || !czqgui_FindItemObject(item, "value")) continue;
    if (active) {
      czqgui_SetItemText(screen, inst, "value", "DiagSwitchTestValueActive");
      czqgui_SetItemColor(screen, inst, "value", 0, 1, 0);
    } else {
      // The name turns green at the first release and nothing in this update turns it back, so it
      // marks the switches that have been worked since the page was built.
      if (released) czqgui_SetItemColor(screen, inst, "name", 0, 1, 0);
      czqgui_SetItemText(screen, inst, "value", "DiagSwitchTestValueInactive");
      czqgui_SetItemColor(screen, inst, "value", 1, 1, 1);
    }
    gLooks.value[i] = look;
  }
  return 0;
}

namespace {

int SwitchTestExitText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  if (!out || size < 1) return 0;
  // Presses left until the page closes. The count goes back to zero on the fifth press, so n stays
  // within 1 to 5; after four presses it is 1 and the singular text is used.
  const int n = SWITCH_TEST_EXIT_PRESSES - gState.exitPresses;
  wchar_t format[TEXT_CHARS];
  PageText(
      n == 1 ? "DiagSwitchTestExitInstructionsSingular" : "DiagSwitchTestExitInstructionsPlural",
      format, TEXT_CHARS);
  return localizationFormatChecked(out, size, format, "i", n);
}

// ---- Card test ------------------------------------------------------------------------------

int CardTestBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  return BuildWithLayout(menu, entry, metrics, "DiagCardTestLayout");
}

int MenuTestCardProc(MenuDef*) {
  // The old test results are cleared before the callback can bring new ones. When the callback
  // cannot be set, the page still opens and only the log tells of it.
  CardTestReset();
  if (CardSetCallback(1, CardTestCallback) != 0) {
    GameLog("MenuTestCardProc: CardSetCallback failed\n");
  }
  return 0;
}

int CardTestLeave(MenuDef*) {
  CardReaderCancel();
  return 0;
}

int CardTestInstructionsText(const wchar_t*, wchar_t* out, int size, TextParams*) {
  if (out && size > 0) PageText("DiagCardTestInstructions", out, size);
  return 0;
}

// The card layer's callback takes (context, buffer, size, key).
int CardTestInfoText(const wchar_t*, wchar_t* out, int size, TextParams* record) {
  if (!out || size < 1 || !record) return 0;
  textCallback_DiagCardTestInfo(nullptr, out, size, record->key);
  return 0;
}

// ---- Sound test -------------------------------------------------------------------------------

void SoundTestPlay() {
  // Whatever still sounds is stopped first, so two tones never overlap while the operator steps
  // through the states.
  SoundStopByMask(-1);
  const char* sound = gState.soundState < 3 ? "sine1k" : "sine100";
  const int id = SoundPlay(sound, -1, 100.0f, -1, 256, 0);
  // The state holds two choices: its half picks the tone and its remainder by 3 the pan. State 4
  // gives sine100 with remainder 1, so pan 100; remainder 0 leaves the pan as SoundPlay set it. A
  // negative id means there is no sound to pan.
  const int pan = gState.soundState % 3;
  if (id >= 0 && pan == 1) SoundSetPanById(id, 100.0f);
  if (id >= 0 && pan == 2) SoundSetPanById(id, 0.0f);
}

void SoundTestShow() {
  Obj* screen = Screen();
  // SoundTestNext and SoundTestPrevious are public and may be called while another page is on top;
  // the state and the tone then still change, but no text is touched.
  if (!screen || !IsTop(SOUND_TEST_MENU)) return;
  char key[48];
  snprintf(key, sizeof key, "DiagMenuSoundTest_State%d", gState.soundState);
  czqgui_SetItemText(screen, "DiagSoundTestMessage_INST", "text", key);
}

int SoundTestBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  return BuildWithLayout(menu, entry, metrics, "DiagSoundTestMessageLayout");
}

int SoundTestEnter(MenuDef*) {
  SoundStopByMask(-1);
  gState.soundState = 0;
  SoundTestPlay();
  return 0;
}

int SoundTestLeave(MenuDef*) {
  SoundStopByMask(-1);
  return 0;
}

// Shared by both step buttons. A negative answer from the navigation check goes back unchanged and
// no step is taken; otherwise the step runs once when the button is activated by touch or by the
// given input.
int SoundTestButton(Obj* button, int input, void (*step)()) {
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  if (DiagButtonActivated(button, input)) step();
  return 0;
}
int SoundTestNextButton(Obj* button) {
  return SoundTestButton(button, INPUT_VOLUME_UP, SoundTestNext);
}
int SoundTestPrevButton(Obj* button) {
  return SoundTestButton(button, INPUT_VOLUME_DOWN, SoundTestPrevious);
}

int SoundTestMessageText(const wchar_t* format, wchar_t* out, int size, TextParams*) {
  MenuStackEntry* top = MenuGetCurrent();
  if (!top || !top->menu || !out || size < 1) return 0;
  char key[MENU_NAME_SIZE + 8];
  // The message is found by the page's own name, here "DiagMenuSoundTests_MSG"; the eight extra
  // characters of the buffer leave room for the suffix.
  snprintf(key, sizeof key, "%s_MSG", top->menu->name);
  wchar_t text[TEXT_CHARS];
  PageText(key, text, TEXT_CHARS);
  return localizationFormatChecked(out, size, format ? format : L"%ls", "S", text);
}

// ---- Watchdog test ------------------------------------------------------------------------------

int64_t NowSeconds() { return static_cast<int64_t>(SysClockMs() / 1000); }

int WatchdogTestBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  return BuildWithLayout(menu, entry, metrics, "WatchdogTestMessageLayout");
}

int WatchdogTestEnter(MenuDef*) {
  // The earlier setting has to be read before the bit is cleared, since WatchdogTestLeave decides
  // by it whether to restore the watchdog or switch it off.
  gState.watchdogWasOn = io_device_mask_test(IO_DEV_WATCHDOG) ? 1 : 0;
  io_device_mask_clear(IO_DEV_WATCHDOG);
  io_output_update();
  io_watchdog_kick(io_device_mask_test(IO_DEV_VIO2) ? 15 : 3, 1);
  io_output_update();
  // The deadline only feeds the countdown text; no code on this page acts when it passes.
  gState.watchdogDeadline = NowSeconds() + WATCHDOG_TEST_SECONDS;
  return 0;
}

int WatchdogTestLeave(MenuDef*) {
  gState.watchdogDeadline = 0;
  // Undoes the enter step: a watchdog that was in use gets its device bit back and a new kick, one
  // that was not is disabled. The output update after it covers both branches.
  if (gState.watchdogWasOn) {
    io_device_mask_set(IO_DEV_WATCHDOG);
    io_watchdog_kick(0, 1);
  } else {
    io_watchdog_disable();
  }
  io_output_update();
  return 0;
}

int WatchdogTestText(const wchar_t* format, wchar_t* out, int size, TextParams*) {
  if (!out || size < 1) return 0;
  // Clamped at zero, so the text stays at 0 and 0 once the deadline has passed or the page has
  // been left. With 12 seconds to go it gets 0 minutes and 12 seconds.
  int64_t remaining = gState.watchdogDeadline - NowSeconds();
  if (remaining < 0) remaining = 0;
  return localizationFormatChecked(out, size, format ? format : L"", "ii",
                                   static_cast<int>(remaining / 60),
                                   static_cast<int>(remaining % 60));
}

// ---- Start-up -----------------------------------------------------------------------------------

int InstallType(const char* name, MenuBuildFn build, MenuHandlerFn enter, MenuHandlerFn leave,
                MenuHandlerFn update, MenuButtonFn b1, MenuButtonFn b2, MenuButtonFn b4) {
  // Starts zeroed, so handlers that are not given stay null. The third button slot cannot be set
  // through this helper: b4 goes to index 3.
  MenuType t{};
  StrCopyN(t.name, name, sizeof t.name);
  t.build = build;
  t.shown = enter;
  t.hidden = leave;
  t.update = update;
  t.buttons[0] = b1;
  t.buttons[1] = b2;
  t.buttons[3] = b4;
  return MenuInstallMenuType(&t);
}

int InstallPage(const char* name, const char* type, uint32_t sort, const char* parent,
                const char* b1, const char* l1, const char* b2, const char* l2) {
  MenuDef d = DiagMenuDef(name, type, "DiagIconTest", sort);
  DiagMenuListButtons(&d, "DiagMenuBttnBack");
  // b1 decides for both buttons; with a null b1 the second one is ignored too and the page keeps
  // the list buttons.
  if (b1) {
    DiagMenuButton(&d, 0, b1, l1);
    DiagMenuButton(&d, 1, b2, l2);
  }
  return MenuInstallMenu(&d, parent);
}

}  // namespace

const char* SwitchTestKeyOfInput(int input) {
  for (const SwitchRow& row : kSwitches) {
    if (row.input == input) return row.key;
  }
  return nullptr;
}

int SwitchTestInputOfKey(const char* key) {
  if (!key) return -1;
  for (const SwitchRow& row : kSwitches) {
    if (strcmp(row.key, key) == 0) return row.input;
  }
  return -1;
}

bool SwitchTestRow(int i, int* input, const char** key) {
  if (i < 0 || i >= SWITCH_TEST_ROWS) return false;
  if (input) *input = kSwitches[i].input;
  if (key) *key = kSwitches[i].key;
  return true;
}

SystemTestState SystemTestsGetState() { return gState; }

void SoundTestNext() {
  gState.soundState = (gState.soundState + 1) % SOUND_TEST_STATES;
  SoundTestShow();
  SoundTestPlay();
}

void SoundTestPrevious() {
  // The number of states is added first because the remainder of a negative number is negative in
  // C++: from state 0 this gives (0 + 6 - 1) % 6 = 5.
  gState.soundState = (gState.soundState + SOUND_TEST_STATES - 1) % SOUND_TEST_STATES;
  SoundTestShow();
  SoundTestPlay();
}

// Order matters: a page names its type and its parent, so types come before pages and TESTS_MENU
// and INPUT_TESTS_MENU before their children. The first failure returns at once; what was
// installed up to then stays, and the text callbacks at the end are not reached.
int SystemTestsDiagInit() {
  gState = SystemTestState{};
  if (InstallType("MenuType_DiagSwitchTests", SwitchTestBuild, nullptr, nullptr, SwitchTestUpdate,
                  nullptr, nullptr, nullptr) != 0 ||
      InstallType("MenuType_DiagCardTest", CardTestBuild, MenuTestCardProc, CardTestLeave, nullptr,
                  nullptr, nullptr, MenuNavBack) != 0) {
    return -1;
  }
  if (InstallType("MenuType_DiagSoundTest", SoundTestBuild, SoundTestEnter, SoundTestLeave, nullptr,
                  SoundTestNextButton, SoundTestPrevButton, MenuNavBack) != 0 ||
      InstallType("MenuType_DiagWatchdogTest", WatchdogTestBuild, WatchdogTestEnter,
                  WatchdogTestLeave, nullptr, nullptr, nullptr, MenuNavBack) != 0) {
    return -2;
  }
  if (DiagInstallListPage(TESTS_MENU, "DiagIconTest", 17, DIAG_MENU_MAIN) != 0) return -3;
  {
    MenuDef d = DiagMenuDef(WATCHDOG_TEST_MENU, "MenuType_DiagWatchdogTest", "DiagIconTest", 9);
    for (int k = 0; k < 3; k++) DiagMenuButton(&d, k, "DiagIconNULL", nullptr);
    DiagMenuButton(&d, 3, "svc_dbtn", "DiagMenuBttnBack");
    if (MenuInstallMenu(&d, TESTS_MENU) != 0) return -7;
  }
  if (DiagInstallListPage(INPUT_TESTS_MENU, "DiagIconTest", 1, TESTS_MENU) != 0) return -4;
  if (DiagInstallListPage(VIDEO_TESTS_MENU, "DiagIconTest", 1, TESTS_MENU) != 0) return -4;
  // A disabled card reader skips the page without an error, while a failed installation with the
  // reader enabled ends the start-up step.
  if (CardReaderIsEnabled() &&
      InstallPage(CARD_TEST_MENU, "MenuType_DiagCardTest", 4, INPUT_TESTS_MENU, nullptr, nullptr,
                  nullptr, nullptr) != 0) {
    GameLog("Failed to install Card Menu Test in Diag Input Tests!\n");
    return -6;
  }
  if (InstallPage(SWITCH_TEST_MENU, "MenuType_DiagSwitchTests", 3, INPUT_TESTS_MENU, nullptr,
                  nullptr, nullptr, nullptr) != 0) {
    return -6;
  }
  if (InstallPage(SOUND_TEST_MENU, "MenuType_DiagSoundTest", 8, TESTS_MENU, "vup_dbtn",
                  "DiagMenuBttnNext", "vdwn_dbtn", "DiagMenuBttnPrevious") != 0) {
    return -7;
  }
  // InstallPage takes only the first two buttons, so the third is changed afterwards in the
  // definition that the menu system holds.
  if (MenuDef* sound = MenuFind(SOUND_TEST_MENU)) DiagMenuButton(sound, 2, "", nullptr);
  localizationInstallCallback("textCallback_DiagSwitchTestExitInstructions", SwitchTestExitText);
  localizationInstallCallback("textCallback_DiagCardTestInstructions", CardTestInstructionsText);
  localizationInstallCallback("textCallback_DiagCardTestInfo", CardTestInfoText);
  localizationInstallCallback("textCallback_DiagSoundTestMessage", SoundTestMessageText);
  localizationInstallCallback("textCallback_DiagWatchdogTestMessage", WatchdogTestText);
  return 0;
}
