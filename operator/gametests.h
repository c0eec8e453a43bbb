// The game's hardware tests on the tests page of diagnostic mode (the cabinet lights, the coin
// meters, the ticket dispensers) and the two cabinet light channels with the state-machine
// actions that switch them. The lights are PWM outputs 0 and 1 of the I/O library; "on" is level
// 0.5, "off" 0.
// Depends on: core (processes, game log), datatypes (state-machine actions), io (PWM outputs,
// coin meters, game inputs), ui (menus, GUI items, texts), operator/diag, operator/tickets,
// objects/obj.
// Main thread only.
#pragma once
#include <stdint.h>

#include "core/proc.h"
#include "io/inputids.h"

struct Obj;
struct MenuDef;
struct PSM_ExeContext;

#define LAMP_TEST_MENU "DiagMenuLampTest"
#define METER_TEST_MENU "DiagMenuMeterTest"
#define DISPENSER_TEST_MENU "DiagMenuTicketDispenserTest"
#define METER_TEST_PROC "MeterTestProc"

enum {
  GAME_TEST_INPUT_START0 = INPUT_START0,
  GAME_TEST_INPUT_START1 = INPUT_START1,
  GAME_TEST_INPUT_NEXT = INPUT_VOLUME_UP,
  GAME_TEST_INPUT_PREVIOUS = INPUT_VOLUME_DOWN,
  GAME_TEST_INPUT_LEFT_DISPENSER = INPUT_NAV_UP,
  GAME_TEST_INPUT_RIGHT_DISPENSER = INPUT_NAV_DOWN,
  LAMP_TEST_STATES = 3,
};

// The parameter record of the action "CAB_LIGHTS".
struct SM_CabLights_Params {
  int32_t light0On;
  int32_t light0Off;
  int32_t light1On;
  int32_t light1Off;
};
static_assert(sizeof(SM_CabLights_Params) == 16, "SM_CabLights_Params layout");

// Both lights to 0.5, or both to 0 (light 0 first).
void CabLightsOn();
void CabLightsOff();
// One light to level x 0.5.
void CabLight0Set(float level);
void CabLight1Set(float level);

// The actions "CAB_LIGHTS_ON", "CAB_LIGHTS_OFF" and "CAB_LIGHTS" of the game's action table:
// PSM_NEXT; "CAB_LIGHTS" -1 without parameters. "CAB_LIGHTS" applies light 0 on, light 0 off,
// light 1 on, light 1 off in this order, so an off flag wins over the on flag of its light.
int32_t SM_CabLightsOn(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_CabLightsOff(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_CabLights(PSM_ExeContext*, void*, void* params, int32_t, int32_t, int32_t*);

// GameInit step: the lamp, meter and ticket dispenser test pages under "DiagMenuTests". 0, or -1
// at the first failing install.
int GameTest_Init();

// The lamp test: -1 until its page opens, then 0 (light 0), 1 (light 1) or 2 (both).
extern int32_t gLampTestState;
// The lights of one lamp test state, without touching the page.
void LampTestApplyState(int state);
// One step forwards or backwards (wrapping), with the page's text and the lights.
void LampTestNextState();
void LampTestPrevState();

// The process table rows of the game tests ("MeterTestProc").
const ProcDef* GameTestProcDefs(int* count);
