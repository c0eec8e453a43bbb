// Services of the game's input layer and the card reader that other folders call before they
// are built. Each is a placeholder in pending.cpp; the modules that land replace their part of
// this header and that file.
#pragma once
#include <stdint.h>

#include "io/iolib.h"

// Start-up steps: 0 or -1.
int InputInit();
int InputInit_Vio2();
// Per-frame input step (device update, mappings, handlers by priority); 0.
int InputLoop();
// Clears the game's input state and removes the handlers (all with 1, else those without the
// keep flag).
int InputReset(int flag);
// Shuts the I/O library down (its threads stopped and joined).
int InputShutdown();
// Appends one mapping from a cabinet input id to a game input id; 0 or -1.
int InputMapAdd(int sourceId, int targetId);

// An input handler: (input id, event bit, axis record or null, button record or null, user
// value) -> 0 handled or ignored, -1 refused.
typedef int (*InputHandlerFn)(int inputId, uint32_t event, InputAxis* axis, InputButton* button,
                              intptr_t user);
enum {
  INPUT_EVENT_PRESSED = 1,
  INPUT_EVENT_RELEASED = 2,
  INPUT_EVENT_HELD = 4,
};
// Registers a handler; its id, or a negative code.
int InputAddHandler(int inputId, int priority, uint32_t eventMask, int keep, intptr_t user,
                    InputHandlerFn callback);

// Card reader.
int CardReaderIsEnabled();
int CardReaderInit();
int CardReaderPoll();
int CardReaderConnect();
int CardReaderGetVersion(char* buffer, int size);
int CardReaderCancel();
int CardReaderDisconnect();
