/*
 * Holds the one input context and turns game input ids into pointers to the button and axis
 * records inside it. InputSetup has to come first, since InputInit refuses to start until the
 * context is marked as set up. The value readers go through the two lookups and give 0 for an id
 * without a record. The device queries test only the mask given to InputSetup, not whether a board
 * is connected.
 */
#include "io/input.h"

#include <string.h>

#include "io/inputids.h"

static InputContext gInput;

int InputSetup(io_device_mask mask) {
  // Wipes the mappings, handlers and host callbacks too, so anything installed before this call is
  // lost.
  memset(&gInput, 0, sizeof gInput);
  gInput.mask = mask;
  gInput.nextHandlerId = 1;
  // The VIO2 board's default sources: pins 0 and 7, and none.
  gInput.vio2Defaults[0] = IO_IN_VIO2_PIN_FIRST;
  gInput.vio2Defaults[1] = IO_IN_VIO2_PIN_FIRST + 7;
  gInput.vio2Defaults[2] = -1;
  gInput.setUp = 1;
  return 0;
}

InputState* InputGetState() { return &gInput.state; }
InputContext* InputGetContext() { return &gInput; }

// The slot of game ids 375..386 and 412..417 in the cabinet buttons.
static int CabinetSlot(InputId id) {
  static const int kOrder[18] = {
      INPUT_COIN0,       INPUT_COIN1,       INPUT_COIN2,       INPUT_COIN3,       INPUT_TEST,
      INPUT_SERVICE,     INPUT_VOLUME_UP,   INPUT_VOLUME_DOWN, INPUT_START0,      INPUT_START1,
      INPUT_START2,      INPUT_START3,      INPUT_EXT_SWITCH0, INPUT_EXT_SWITCH1, INPUT_EXT_SWITCH2,
      INPUT_EXT_SWITCH3, INPUT_EXT_SWITCH4, INPUT_EXT_SWITCH5};
  // The position in the list is the index in InputState's cabinet array, so the order must not
  // change: INPUT_TEST (382) is at position 4 and gives cabinet[4].
  for (int i = 0; i < 18; i++) {
    if (kOrder[i] == id) return i;
  }
  return -1;
}

InputButton* InputGetButton(InputId id) {
  InputState* s = &gInput.state;
  // A negative id would pass the next test and index before the key array.
  if (id < 0) return nullptr;
  if (id < INPUT_KEY_COUNT) return &s->keys[id];
  switch (id) {
    case 326: return &s->mouse[0];
    case 327: return &s->mouse[1];
    case 328: return &s->mouse[2];
    case 329: return &s->mouse[8];
    case 330: return &s->mouse[9];
    case 395: return &s->extra[0];
    case 396: return &s->extra[1];
    case 418: return &s->extraButtons[1];
    case 421: return &s->extraButtons[0];
    default: break;
  }
  // Each group spans 11 ids, 3 axes and then 8 buttons: id 347 is 345 + 2 and gives
  // groups[1].buttons[2].
  if (id >= 334 && id <= 341) return &s->groups[0].buttons[id - 334];
  if (id >= 345 && id <= 352) return &s->groups[1].buttons[id - 345];
  if (id >= 356 && id <= 363) return &s->groups[2].buttons[id - 356];
  if (id >= 367 && id <= 374) return &s->groups[3].buttons[id - 367];
  if (id >= 387 && id <= 390) return &s->navigation[id - 387];
  if (id >= 397 && id <= 409) return &s->extra[4 + id - 397];
  int slot = CabinetSlot(id);
  return slot >= 0 ? &s->cabinet[slot] : nullptr;
}

InputAxis* InputGetAxis(InputId id) {
  InputState* s = &gInput.state;
  switch (id) {
    case 324: return &s->pointerX;
    case 325: return &s->pointerY;
    case 391: return &s->analog[0];
    case 393: return &s->analog[1];
    case 392: return &s->analog[4];
    case 394: return &s->analog[5];
    case 410: return &s->extraAxes[0];
    case 411: return &s->extraAxes[1];
    case 419: return &s->extraAxes[2];
    case 420: return &s->extraAxes[3];
    // Id 421 has a button record as well, so both lookups answer for it.
    case 421: return &s->extraAxes[4];
    default: break;
  }
  if (id >= 331 && id <= 333) return &s->groups[0].axes[id - 331];
  if (id >= 342 && id <= 344) return &s->groups[1].axes[id - 342];
  if (id >= 353 && id <= 355) return &s->groups[2].axes[id - 353];
  if (id >= 364 && id <= 366) return &s->groups[3].axes[id - 364];
  return nullptr;
}

uint32_t InputButtonPressed(InputId id) {
  InputButton* b = InputGetButton(id);
  return b ? b->pressed : 0;
}

uint32_t InputButtonReleased(InputId id) {
  InputButton* b = InputGetButton(id);
  return b ? b->released : 0;
}

uint32_t InputButtonHeldMs(InputId id) {
  InputButton* b = InputGetButton(id);
  return b ? b->heldMs : 0;
}

float InputAxisValue(InputId id) {
  InputAxis* a = InputGetAxis(id);
  return a ? a->value : 0.0f;
}

int InputHasIrGuns() { return (gInput.mask & IO_DEV_IRGUNS) != 0; }
int InputHasAuxBoard() { return (gInput.mask & IO_DEV_AUXBOARD) != 0; }
int InputHasIoBoard() { return (gInput.mask & (IO_DEV_VIO | IO_DEV_VIO2)) != 0; }
int InputHasSpinner() { return (gInput.mask & IO_DEV_SPINNER) != 0; }
