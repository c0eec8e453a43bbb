/*
 * Drives the cabinet lights, the coin meters and the ticket dispensers from three operator test
 * pages, and offers the lights to state machines as actions. GameTest_Init ties each page to its
 * build, enter, leave, update and button handlers. The lamp page steps through gLampTestState,
 * which selects both the page's text and the lights. The meter page has no such state: a process
 * started with the page polls the buttons and queues pulses until the page goes. The dispenser
 * page acts directly from its button handlers.
 */
#include "operator/gametests.h"

#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "datatypes/psm.h"
#include "io/input.h"
#include "io/iolib.h"
#include "objects/obj.h"
#include "operator/diag.h"
#include "operator/meterbacklog.h"
#include "operator/systests.h"
#include "operator/tickets.h"
#include "ui/czqguiinst.h"
#include "ui/menu.h"
#include "ui/menulist.h"
#include "ui/menuscreen.h"

// Leaving the page does not reset this, so it keeps the last state shown until the next visit sets
// it to 0.
int32_t gLampTestState = -1;

namespace {

// Scale applied to each requested level: 1.0 drives the PWM output at 0.5, and 0.0 stays 0.
constexpr float kLightOn = 0.5f;

bool Pressed(int input) {
  const InputButton* b = InputGetButton(input);
  return b && b->pressed;
}

bool StartPressed() { return Pressed(GAME_TEST_INPUT_START0) || Pressed(GAME_TEST_INPUT_START1); }

// The open page's screen object, or null.
Obj* Screen() {
  // The object is looked up by id on each call instead of being kept, and the result can be null,
  // so callers check it.
  MenuStackEntry* top = MenuGetCurrent();
  return top && top->layoutObject ? ObjGetById(top->layoutObject) : nullptr;
}

int BuildWithLayout(MenuDef* menu, MenuStackEntry* entry, const int* metrics, const char* layout) {
  // The empty string ends the list, since no count is passed with it.
  const char* const layouts[] = {layout, ""};
  return MenuCreateScreen(menu, entry, metrics, layouts);
}

// ---- Lamp test ---------------------------------------------------------------------------------

void LampTestShowState() {
  Obj* screen = Screen();
  // Without an open page only the text is skipped; LampTestStep still changes the state and the
  // lights.
  if (!screen) return;
  char key[48];
  snprintf(key, sizeof key, "DiagMenuLampTest_State%d", static_cast<int>(gLampTestState));
  czqgui_SetItemText(screen, "LampTestMessage_INST", "text", key);
}

void LampTestStep(int delta) {
  // Adding LAMP_TEST_STATES keeps the left side of % from going negative. Back from 0 gives (0 - 1
  // + 3) % 3 = 2; forward from the initial -1 gives (-1 + 1 + 3) % 3 = 0.
  gLampTestState = (gLampTestState + delta + LAMP_TEST_STATES) % LAMP_TEST_STATES;
  LampTestShowState();
  LampTestApplyState(gLampTestState);
}

int LampTestBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  return BuildWithLayout(menu, entry, metrics, "LampTestMessageLayout");
}

int LampTestEnter(MenuDef*) {
  // Each visit starts with light 0 alone, wherever the last one stopped.
  gLampTestState = 0;
  LampTestApplyState(0);
  return 0;
}

int LampTestLeave(MenuDef*) {
  // Without this the lamp under test would stay lit after the page closes.
  CabLightsOff();
  return 0;
}

int LampTestUpdate(MenuDef*) {
  if (!StartPressed()) return 0;
  LampTestNextState();
  Obj* screen = Screen();
  // The two literals join to "DiagMenuLampTestBttn1", the page's Next button, which shows the
  // start press as its own.
  Obj* button = screen ? czqgui_FindItemObject(screen, LAMP_TEST_MENU "Bttn1") : nullptr;
  if (button) czqgui_SetItemsState(button, 2);
  return 0;
}

// A navigation button of a test page: -1 without an open page, -2 when the button belongs to a
// covered one; else whether its input was pressed this frame (its look follows).
int TestButton(Obj* button, int input) {
  const int owner = MenuCheckNavButton(button);
  if (owner < 0) return owner;
  return DiagButtonActivated(button, input);
}

int LampTestButtonNext(Obj* button) {
  // Negative means the button is not on the open page, 0 means no press, positive means pressed;
  // only the negative codes are passed on.
  const int active = TestButton(button, GAME_TEST_INPUT_NEXT);
  if (active < 0) return active;
  if (active) LampTestNextState();
  // A start press advances too (the per-frame handler); the button shows it.
  if (StartPressed()) czqgui_SetItemsState(button, 2);
  return 0;
}

int LampTestButtonPrev(Obj* button) {
  const int active = TestButton(button, GAME_TEST_INPUT_PREVIOUS);
  if (active < 0) return active;
  if (active) LampTestPrevState();
  return 0;
}

// ---- Meter test --------------------------------------------------------------------------------

void MeterTestRun(void*) {
  // Has no exit of its own: it runs until the process is killed, by MeterTestBack or with the
  // page's stack entry.
  for (;;) {
    // The test's pulses are in nobody's books, but they take their place in the meter's order.
    if (Pressed(GAME_TEST_INPUT_NEXT)) MeterBacklogAdd(METER_OWNER_NONE, 0, 1);
    if (Pressed(GAME_TEST_INPUT_PREVIOUS)) MeterBacklogAdd(METER_OWNER_NONE, 1, 1);
    // Gives up control until the next frame. Without it the loop would never yield and would queue
    // the same press again and again.
    ProcSleepFrames(1);
  }
}

int MeterTestBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  // Building the page again while the process runs must not start a second one, or each press
  // would be queued twice.
  if (!ProcIsRunning(METER_TEST_PROC)) {
    const uint32_t id = ProcStart(METER_TEST_PROC, nullptr);
    if (!id) GameLog("MeterTestBuild(): \"%s\" could not be started\n", METER_TEST_PROC);
    // The page's process ends with the page however it is left.
    if (entry) entry->process = id;
  }
  return BuildWithLayout(menu, entry, metrics, "MeterTestMessageLayout");
}

int MeterTestBack(Obj* button) {
  const InputButton* b = InputGetButton(MENU_INPUT_BACK);
  // Kills the process before the page goes back, but only if this button belongs to the open page
  // and the back input is pressed.
  if (MenuCheckNavButton(button) == 0 && b && b->pressed) ProcKillByName(METER_TEST_PROC);
  return MenuNavBack(button);
}

// ---- Ticket dispenser test ---------------------------------------------------------------------

int DispenserTestBuild(MenuDef* menu, MenuStackEntry* entry, const int* metrics) {
  return BuildWithLayout(menu, entry, metrics, "TicketDispenserTestMessageLayout");
}

int DispenserTestButton(Obj* button, int input, int dispenser) {
  // Only a positive result dispenses. The negative codes are dropped here, so this handler returns
  // 0 even for a covered page.
  if (TestButton(button, input) > 0) Rdm_TestDispense(dispenser);
  return 0;
}
int DispenserTestLeft(Obj* button) {
  return DispenserTestButton(button, GAME_TEST_INPUT_LEFT_DISPENSER, 0);
}
int DispenserTestRight(Obj* button) {
  return DispenserTestButton(button, GAME_TEST_INPUT_RIGHT_DISPENSER, 1);
}

}  // namespace

// ---- Cabinet lights ----------------------------------------------------------------------------

void CabLight0Set(float level) { io_pwm_set(0, level * kLightOn); }
void CabLight1Set(float level) { io_pwm_set(1, level * kLightOn); }

void CabLightsOn() {
  CabLight0Set(1.0f);
  CabLight1Set(1.0f);
}

void CabLightsOff() {
  CabLight0Set(0.0f);
  CabLight1Set(0.0f);
}

int32_t SM_CabLightsOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  CabLightsOn();
  return PSM_NEXT;
}

int32_t SM_CabLightsOff(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) {
  CabLightsOff();
  return PSM_NEXT;
}

int32_t SM_CabLights(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*) {
  const SM_CabLights_Params* p = static_cast<const SM_CabLights_Params*>(params);
  // Checked before any output is written, so a call without parameters leaves both lights as they
  // were.
  if (!p) return -1;
  // A light with neither flag set keeps its level: light0On = 1 with the rest 0 raises light 0 to
  // 0.5 and does not touch light 1.
  if (p->light0On) CabLight0Set(1.0f);
  if (p->light0Off) CabLight0Set(0.0f);
  if (p->light1On) CabLight1Set(1.0f);
  if (p->light1Off) CabLight1Set(0.0f);
  return PSM_NEXT;
}

// ---- Lamp test ---------------------------------------------------------------------------------

void LampTestApplyState(int state) {
  // Both lights go dark first, so a state need only name what it lights. Going from 2 to 0 would
  // otherwise leave light 1 on; a state outside 0 to 2 leaves both dark.
  CabLightsOff();
  switch (state) {
    case 0: CabLight0Set(1.0f); break;
    case 1: CabLight1Set(1.0f); break;
    case 2: CabLightsOn(); break;
    default: break;
  }
}

void LampTestNextState() { LampTestStep(1); }
void LampTestPrevState() { LampTestStep(-1); }

// ---- Start-up ----------------------------------------------------------------------------------

const ProcDef* GameTestProcDefs(int* count) {
  // Static because the caller receives a pointer to the table, which must outlive this call.
  static const ProcDef kDefs[] = {
      {METER_TEST_PROC, nullptr, MeterTestRun, nullptr, "", 1, PROC_PERSISTENT},
  };
  if (count) *count = static_cast<int>(sizeof kDefs / sizeof kDefs[0]);
  return kDefs;
}

int GameTest_Init() {
  struct Button {
    const char* image;
    const char* label;  // null: "DiagEmptyString"
  };
  // One row per page. Entry k of buttons and entry k of looks describe the same button, so they
  // must be changed together.
  const struct {
    const char* type;
    const char* page;
    uint32_t sort;
    MenuBuildFn build;
    MenuHandlerFn enter, leave, update;
    MenuButtonFn buttons[4];
    Button looks[4];
  } kTests[] = {
      {"MenuType_DiagLampTest",
       LAMP_TEST_MENU,
       3,
       LampTestBuild,
       LampTestEnter,
       LampTestLeave,
       LampTestUpdate,
       {LampTestButtonNext, LampTestButtonPrev, nullptr, MenuNavBack},
       {{"vup_dbtn", "DiagMenuBttnNext"},
        {"vdwn_dbtn", "DiagMenuBttnPrevious"},
        {"", nullptr},
        {"svc_dbtn", "DiagMenuBttnBack"}}},
      {"MenuType_DiagMeterTest",
       METER_TEST_MENU,
       2,
       MeterTestBuild,
       nullptr,
       nullptr,
       nullptr,
       {nullptr, nullptr, nullptr, MeterTestBack},
       {{"", nullptr}, {"", nullptr}, {"", nullptr}, {"svc_dbtn", "DiagMenuBttnBack"}}},
      {"MenuType_DiagTicketDispenserTest",
       DISPENSER_TEST_MENU,
       5,
       DispenserTestBuild,
       nullptr,
       nullptr,
       nullptr,
       {DispenserTestLeft, DispenserTestRight, nullptr, MenuNavBack},
       {{"vup_dbtn", "DiagMenuBttnLTktDispenserTest"},
        {"vdwn_dbtn", "DiagMenuBttnRTktDispenserTest"},
        {"", nullptr},
        {"svc_dbtn", "DiagMenuBttnBack"}}},
  };
  for (const auto& t : kTests) {
    // Cleared for each row, so fields not set below are zero and nothing carries over from the row
    // before.
    MenuType type{};
    // A name too long for the field would be cut, and the page below, which uses the full name,
    // would no longer match it.
    snprintf(type.name, sizeof type.name, "%s", t.type);
    type.build = t.build;
    type.shown = t.enter;
    type.hidden = t.leave;
    type.update = t.update;
    for (int k = 0; k < 4; k++) type.buttons[k] = t.buttons[k];
    // The type goes in before its page, row by row, so a failure leaves the pages of earlier rows
    // installed.
    if (MenuInstallMenuType(&type) != 0) return -1;
    MenuDef page = DiagMenuDef(t.page, t.type, "DiagIconTest", t.sort);
    for (int k = 0; k < 4; k++) DiagMenuButton(&page, k, t.looks[k].image, t.looks[k].label);
    if (MenuInstallMenu(&page, TESTS_MENU) != 0) return -1;
  }
  return 0;
}
