// The input loop: once per frame it runs the I/O library's update, turns the device records
// into the game's InputState through the mapping table, calls the registered handlers for the
// events of the frame and books board watchdog events in the "system" audit.
// Depends on: the foundation, the I/O library; the audits only through InputServices.
#pragma once
#include <stdint.h>

#include "io/input.h"

// What the input layer asks of the audits above it: the live record of an audit by name and
// its save, and the store of the system-information texts. The top layer fills the table at
// start-up; tests install their own. Not installed: no record, nothing booked (watchdog events
// wait for a frame that finds the record); system-information texts dropped.
struct InputServices {
  void* (*audGetRecord)(const char* name);
  int (*audSave)(const char* name);
  int (*systemInfoSet)(const char* key, const char* text);
};
InputServices* InputGetServices();
// The audit record and save through the services (null / nothing when not installed).
void* InputAuditRecord(const char* name);
void InputAuditSave(const char* name);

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
