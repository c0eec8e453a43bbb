// Triggers: the system's named events. A fired trigger calls its listeners at once and again
// in every frame's TriggerDispatch until it is marked; the dispatch after the mark calls them a
// last time and clears it. Listeners may be registered before their trigger exists.
// Depends on: core/alloc, core/clock, core/frametimes, core/gamelog, core/hashtable, core/ilist,
// core/mempool, core/proc, core/strcopy.
#pragma once
#include <stdint.h>
#include <time.h>

#include "core/ilist.h"

enum {
  TRIGGER_NAME_SIZE = 128,          // trigger names, also as listeners store them (127 kept)
  TRIGGER_LISTENER_NAME_SIZE = 64,  // listener names (63 kept)
  TRIGGER_BUCKETS = 256,
  TRIGGER_NO_MEMORY = -9398,
  TRIGGER_NODE_KIND = 7,  // kind byte of triggers and listeners
};

// Trigger flags.
enum {
  TRIGGER_FIRED = 0x1,
  TRIGGER_MARKED = 0x2,
  TRIGGER_REMOVE_AFTER_DISPATCH = 0x4,
};

// Listener flags.
enum {
  TRIGGER_LISTENER_OWNS_DATA = 0x1,  // user data freed with MMS_Free along with the listener
  TRIGGER_LISTENER_ONCE = 0x2,       // called at most once per firing
};

// What a callback sees of a trigger: the record after its list node.
struct TriggerInfo {
  int32_t id;
  uint32_t owner;
  uint32_t flags;
  char name[TRIGGER_NAME_SIZE];
  time_t timeFired;        // wall-clock seconds of the last firing (or of creation)
  uint32_t gameTimeFired;  // the game clock's total then
  int32_t fireCount;
  int32_t fireLimit;  // when positive: removed once fired more often than this
};

struct Trigger {
  IListNode node;  // kind 7, sub 0
  TriggerInfo info;
};

struct TriggerListenerInfo;
// A negative result removes the listener.
typedef int (*TriggerCallback)(TriggerInfo* trigger, TriggerListenerInfo* listener);

struct TriggerListenerInfo {
  int32_t id;
  uintptr_t owner;
  uint32_t flags;
  char triggerName[TRIGGER_NAME_SIZE];
  char name[TRIGGER_LISTENER_NAME_SIZE];
  TriggerCallback callback;
  int32_t callCount;
  int32_t callLimit;  // when positive: removed once called this often
  void* userData;
  time_t lastCallTime;
  uint32_t lastCallGameTotal;
  int32_t lastFiringSeen;  // the trigger's fire count at the last call
};

struct TriggerListener {
  IListNode node;  // kind 7, sub 1
  TriggerListenerInfo info;
};

// Called whenever a trigger's state changes (name, new flags).
typedef void (*TriggerHook)(const char* name, uint32_t flags);

// Lookups take a name, or (name null) an id.
int TriggersInit();
// Removes every trigger and listener and gives all their memory back to the pools; nothing works
// until TriggersInit again (before the pools themselves are set up anew).
int TriggersShutdown();
int TriggerFire(int32_t id, const char* name);
int TriggerMark(int32_t id, const char* name);
int TriggerIsFired(int32_t id, const char* name);
int TriggerRemove(int32_t id, const char* name);
int32_t TriggerCreate(const char* name, uint32_t owner, uint32_t flags, int32_t fireLimit);
int32_t TriggerGetFireCount(int32_t id, const char* name);
uint32_t TriggerGetFireGameTime(int32_t id, const char* name);
int32_t TriggerAddListener(uintptr_t owner, uint32_t flags, const char* triggerName,
                           const char* listenerName, TriggerCallback callback, int32_t callLimit,
                           void* userData);
int32_t TriggerFindListener(const char* triggerName, const char* listenerName);
int TriggerRemoveListener(int32_t id, const char* triggerName, const char* listenerName);
int TriggerDispatch();
int TriggerClearAll();
void TriggerSetHook(TriggerHook hook);
