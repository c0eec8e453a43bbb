// The input loop: once per frame it runs the I/O library's update, turns the device records
// into the game's InputState through the mapping table, calls the registered handlers for the
// events of the frame and books board watchdog events in the "system" audit.
// Depends on: the foundation (core), the I/O library, stores/audit ("system").
#pragma once
#include <stdint.h>

#include "io/input.h"

// What the input layer asks of the layers above it: the store of the system-information texts
// (operator/sysinfo.h). The top layer fills the table at start-up; tests install their own. Not
// installed: system-information texts are dropped.
struct InputServices {
  int (*systemInfoSet)(const char* key, const char* text);
};
InputServices* InputGetServices();

int InputLoop();

// Mappings (at most INPUT_MAX_MAPPINGS, insertion order, duplicates allowed and each applied).
int InputMapAdd(InputId source, InputId target);
int InputMapRemove(InputId source, InputId target);
int InputMapRemoveSource(InputId source);
InputId InputMapFindSource(InputId target);
void InputAddDefaultMappings();
void InputSetDefaultMappingsFunc(InputDefaultMappingsFn fn);
void InputSetVio2DefaultMappingIds(int first, int second, int third);

// Handlers: the new id, or 0 (null callback, full table, negative id or a button id without
// record).
uint32_t InputAddHandler(InputId input, int priority, uint32_t mask, uint32_t keep, intptr_t user,
                         InputHandlerFn callback);
InputHandler* InputFindHandler(uint32_t id);
int InputRemoveHandler(uint32_t id);
// Removes the handlers watching the input (every handler for a negative id); the count.
int InputRemoveHandlersForInput(InputId input);

// Zeroes InputState (keeping each game button's last-change time) and removes the handlers
// (with all 0 only those whose keep bit 0 is clear). Mappings stay.
int InputReset(int all);
