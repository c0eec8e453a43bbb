// The game's input layer: every input is named by one InputId. Ids 0..330 mean the same input
// on the device side (the records in io_state) and on the game side (InputState); from 331 on
// the game side has its own logical inputs, fed from device inputs by the input mappings.
#pragma once
#include <stdint.h>

#include "io/iolib.h"

typedef int InputId;

enum {
  INPUT_GAME_ID_COUNT = 422,  // game ids 0..421
  INPUT_KEY_COUNT = 324,      // key records 0..323
};

// A group of the game's logical inputs: 3 axes and 8 buttons.
struct InputGroup {
  InputAxis axes[3];
  InputButton buttons[8];
};

// The game's input state. Game pages read members directly, so the order is fixed.
struct InputState {
  InputAxis pointerX;           // 324
  InputAxis pointerY;           // 325
  InputButton mouse[10];        // 326, 327, 328, -, -, -, -, -, 329, 330
  InputAxis joyAxes[6];
  InputButton joyButtons[132];
  char text[IO_TEXT_SIZE];      // typed since the previous update
  InputButton keys[INPUT_KEY_COUNT];  // 0..323
  InputGroup groups[4];  // axes 331..333 / 342..344 / 353..355 / 364..366, buttons 334..341 /
                         // 345..352 / 356..363 / 367..374
  InputButton cabinet[20];  // 383, 384, 385, 386, 382, 381, 379, 380, 375, 376, 377, 378,
                            // 412..417, -, -
  InputButton navigation[4];  // 387..390
  InputAxis analog[8];        // 391, 393, -, -, 392, 394, -, -
  InputButton extra[17];      // 395, 396, -, -, 397..409
  InputAxis extraAxes[5];     // 410, 411, 419, 420, 421
  InputButton extraButtons[2];  // 421, 418
};

// The input layer's context. The mapping and handler tables and the host callbacks of the input
// loop and start-up live beside these members.
struct InputContext {
  io_device_mask mask;  // given to InputSetup
  int setUp;
  int handlerCount;
  int watchdogEvents;
  int nextHandlerId;
  uint64_t changedMs[INPUT_GAME_ID_COUNT];   // last change per game id, ms
  int32_t changedTime[INPUT_GAME_ID_COUNT];  // last change per game id, wall-clock seconds
  InputState state;
};

int InputSetup(io_device_mask mask);
InputState* InputGetState();
InputContext* InputGetContext();
InputButton* InputGetButton(InputId id);
InputAxis* InputGetAxis(InputId id);
uint32_t InputButtonPressed(InputId id);
uint32_t InputButtonReleased(InputId id);
uint32_t InputButtonHeldMs(InputId id);
float InputAxisValue(InputId id);
int InputHasIrGuns();
int InputHasAuxBoard();
int InputHasIoBoard();
int InputHasSpinner();
