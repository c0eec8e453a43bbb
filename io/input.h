// The game's input layer: every input is named by one InputId. Ids 0..330 mean the same input
// on the device side (the records in io_state) and on the game side (InputState); from 331 on
// the game side has its own logical inputs, fed from device inputs by the input mappings.
// Depends on: io/iolib.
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
  InputAxis pointerX;     // 324
  InputAxis pointerY;     // 325
  InputButton mouse[10];  // 326, 327, 328, -, -, -, -, -, 329, 330
  InputAxis joyAxes[6];
  InputButton joyButtons[132];
  char text[IO_TEXT_SIZE];            // typed since the previous update
  InputButton keys[INPUT_KEY_COUNT];  // 0..323
  InputGroup groups[4];       // axes 331..333 / 342..344 / 353..355 / 364..366, buttons 334..341 /
                              // 345..352 / 356..363 / 367..374
  InputButton cabinet[20];    // 383, 384, 385, 386, 382, 381, 379, 380, 375, 376, 377, 378,
                              // 412..417, -, -
  InputButton navigation[4];  // 387..390
  InputAxis analog[8];        // 391, 393, -, -, 392, 394, -, -
  InputButton extra[17];      // 395, 396, -, -, 397..409
  InputAxis extraAxes[5];     // 410, 411, 419, 420, 421
  InputButton extraButtons[2];  // 421, 418
};

enum {
  INPUT_MAX_MAPPINGS = 1024,
  INPUT_MAX_HANDLERS = 1024,
};

// Events a handler asks for (its event mask) and is called with.
enum InputEvent {
  INPUT_EVENT_PRESSED = 1,     // once per press of the frame
  INPUT_EVENT_RELEASED = 2,    // once per release
  INPUT_EVENT_HELD = 4,        // the button's heldMs is not 0
  INPUT_EVENT_NOT_HELD = 8,    // heldMs is 0
  INPUT_EVENT_AXIS_UP = 16,    // the axis delta is above 0
  INPUT_EVENT_AXIS_DOWN = 32,  // the axis delta is below 0
};

// A device input folded into a game input each frame.
struct InputMapping {
  int32_t source;  // device side
  int32_t target;  // game side
};

// (input id, event bit, axis or null, button or null, user value); the result is not used.
typedef int (*InputHandlerFn)(InputId id, uint32_t event, InputAxis* axis, InputButton* button,
                              intptr_t user);

struct InputHandler {
  uint32_t id;       // unique while the layer runs
  uint32_t keep;     // bit 0: survives InputReset(0)
  int32_t input;     // the game input watched
  int32_t priority;  // ascending order of calls
  uint32_t mask;     // InputEvent bits
  intptr_t user;
  InputHandlerFn callback;
};

// Host callbacks of the input layer (null: none).
typedef void (*InputDefaultMappingsFn)(void);
typedef int (*InputGameCallback)(void);
typedef void (*InputVio2ConfigFn)(void);

// The input layer's context: the mapping and handler tables, the host callbacks of the input
// loop and start-up, and the game's input state.
struct InputContext {
  io_device_mask mask;  // given to InputSetup
  int setUp;
  int handlerCount;
  int watchdogEvents;
  uint32_t eventDropsBooked;  // board event drops already added to the "system" audit
  int nextHandlerId;          // used as 32 unsigned bits
  int mappingCount;
  InputMapping mappings[INPUT_MAX_MAPPINGS];
  InputHandler handlers[INPUT_MAX_HANDLERS];
  InputDefaultMappingsFn defaultMappings;
  int vio2Defaults[3];
  InputGameCallback vioDisconnect, vioConnect, spinnerDisconnect, spinnerConnect;
  InputVio2ConfigFn vio2Config;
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
