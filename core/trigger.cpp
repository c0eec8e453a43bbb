/*
 * Keeps named triggers in one list in creation order, with hash tables by name and by id as a
 * quick way in, and keeps listeners in lists of their own, keyed by trigger name, so they exist
 * apart from any trigger record. TriggerFire updates a record and calls its listeners;
 * TriggerDispatch goes over the list, repeats those calls for fired triggers, then clears marks
 * and drops expired records. Callbacks and the hook may re-enter these functions, so walks that
 * run callbacks are registered in a shared stack, which removals consult before unlinking.
 * TriggersInit has to succeed first; until then lookups find nothing and the calls do no work.
 */
#include "core/trigger.h"

#include <stddef.h>
#include <string.h>

#include "core/alloc.h"
#include "core/clock.h"
#include "core/frametimes.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/mempool.h"
#include "core/proc.h"
#include "core/strcopy.h"

// Sentinel of a circular list: the list is empty when next points back here. The node is the first
// member of Trigger, which is what makes the casts from IListNode valid.
static IListNode gTriggerList;  // every trigger, in creation order
static HashTable gTriggersByName;
static HashTable gTriggersById;
static HashTable gTriggerListeners;  // trigger name -> IListNode head of its listeners
// Last id handed out. Ids start at 1, so 0 can stand for "no listener" in TriggerFindListener.
static int32_t gTriggerCounter;
static int32_t gListenerCounter;
static TriggerHook gTriggerHook;
static int gTriggerReady;

// Callbacks may fire, mark and remove triggers and add or remove listeners while a list is
// being walked. Every walk in progress registers here; removing a record moves the walks that
// were about to visit it on, and tells a walk whose current record or trigger has gone.
struct TriggerWalk {
  // Chosen before the current record is handled, so that record may be freed without breaking the
  // walk.
  IListNode* next;
  IListNode* current;
  int currentGone;
  // Set by listener walks only; a dispatch walk leaves it null and watches its trigger through
  // current.
  Trigger* trigger;
  int triggerGone;
};

// Each dispatch and each listener walk takes one slot. A trigger fired by a listener that a
// dispatch is calling is already at depth three.
enum { TRIGGER_WALK_MAX = 32 };
static TriggerWalk* gTriggerWalks[TRIGGER_WALK_MAX];
static int gTriggerWalkDepth;

// Stores a pointer to the caller's stack variable, so a successful push must be matched by WalkPop
// before the caller returns, in last-in first-out order.
static int WalkPush(TriggerWalk* walk) {
  if (gTriggerWalkDepth >= TRIGGER_WALK_MAX) {
    GameLog("Triggers: listener calls nested more than %d deep, call skipped\n", TRIGGER_WALK_MAX);
    return -1;
  }
  gTriggerWalks[gTriggerWalkDepth++] = walk;
  return 0;
}

static void WalkPop() { gTriggerWalkDepth--; }

// Call before unlinking node.
static void WalksForget(IListNode* node) {
  // With nodes A, B, C and a walk about to visit B, removing B moves the walk to C; removing C as
  // well moves it to the list head, which ends it. This reads node->next, hence the call before
  // unlinking.
  for (int i = 0; i < gTriggerWalkDepth; i++) {
    TriggerWalk* walk = gTriggerWalks[i];
    if (walk->next == node) walk->next = node->next;
    if (walk->current == node) walk->currentGone = 1;
    if (walk->trigger && &walk->trigger->node == node) walk->triggerGone = 1;
  }
}

static time_t NowSeconds() { return static_cast<time_t>(TimeNowUs() / 1000000); }

static void CallHook(const char* name, uint32_t flags) {
  if (gTriggerHook) gTriggerHook(name, flags);
}

// The head lives in the table entry and stays there when its last listener goes, so a result may
// be an empty list; null means no listener was registered under this name since the tables were
// made.
static IListNode* ListenerHead(const char* triggerName) {
  return static_cast<IListNode*>(HashTableGet(&gTriggerListeners, triggerName, NULL));
}

// A name takes precedence, and the id is then ignored. The name is cut to the length that records
// store, so an overlong name still finds its record.
static Trigger* FindTrigger(int32_t id, const char* name) {
  if (!gTriggerReady) return NULL;
  if (name) {
    char key[TRIGGER_NAME_SIZE];
    StrCopyN(key, name, sizeof key);
    Trigger* trigger = static_cast<Trigger*>(HashTableGet(&gTriggersByName, key, NULL));
    if (trigger) return trigger;
    // The list is the full record of what exists: this scan finds a trigger even when the name
    // table has no entry for it, the oldest match first.
    for (IListNode* node = gTriggerList.next; node != &gTriggerList; node = node->next) {
      trigger = reinterpret_cast<Trigger*>(node);
      if (strcmp(trigger->info.name, key) == 0) return trigger;
    }
    return NULL;
  }
  Trigger* trigger =
      static_cast<Trigger*>(HashTableGetById(&gTriggersById, static_cast<uint32_t>(id), NULL));
  if (trigger) return trigger;
  for (IListNode* node = gTriggerList.next; node != &gTriggerList; node = node->next) {
    trigger = reinterpret_cast<Trigger*>(node);
    if (trigger->info.id == id) return trigger;
  }
  return NULL;
}

// The fire count is not set here, so the allocation has to come back zeroed. The new trigger gets
// the current times although it has not fired.
static Trigger* CreateRecord(const char* name, uint32_t owner, uint32_t flags, int32_t fireLimit) {
  Trigger* trigger = static_cast<Trigger*>(MemCallocTrigger(sizeof(Trigger)));
  if (!trigger) return NULL;
  IListInit(&trigger->node);
  trigger->node.type = TRIGGER_NODE_KIND;
  trigger->node.sub = 0;
  trigger->info.id = gTriggerCounter + 1;
  trigger->info.owner = owner;
  trigger->info.flags = flags;
  trigger->info.fireLimit = fireLimit;
  StrCopyN(trigger->info.name, name, sizeof trigger->info.name);
  trigger->info.timeFired = NowSeconds();
  trigger->info.gameTimeFired = FrameTimesGet().gameTotalMs;
  if (HashTableInsert(&gTriggersByName, trigger->info.name, trigger, 0) != 0) {
    MMS_Free(trigger);
    return NULL;
  }
  // A failure here must undo the name entry, or that table would keep a pointer to freed memory.
  if (HashTableInsertById(&gTriggersById, static_cast<uint32_t>(trigger->info.id), trigger, 0) !=
      0) {
    HashTableRemove(&gTriggersByName, trigger->info.name);
    MMS_Free(trigger);
    return NULL;
  }
  // Advanced only when both inserts have succeeded, so a failed creation uses up no id.
  gTriggerCounter++;
  IListAppend(&gTriggerList, &trigger->node);
  return trigger;
}

// Frees the listener and, if flagged, its user data. Walks are told first, because this may run
// inside the listener's own callback.
static void ListenerFree(TriggerListener* listener) {
  WalksForget(&listener->node);
  IListUnlink(&listener->node);
  if ((listener->info.flags & TRIGGER_LISTENER_OWNS_DATA) && listener->info.userData) {
    MMS_Free(listener->info.userData);
  }
  MMS_Free(listener);
}

static void RemoveRecord(Trigger* trigger) {
  // Listeners outlive the trigger, and a later record of the same name counts from 0 again.
  // Without this reset, a once-per-firing listener that last saw count 1 would miss the new
  // record's first firing, which is also number 1.
  IListNode* head = ListenerHead(trigger->info.name);
  if (head) {
    for (IListNode* node = head->next; node != head; node = node->next) {
      reinterpret_cast<TriggerListener*>(node)->info.lastFiringSeen = 0;
    }
  }
  // An entry is dropped only if it points to this record; one that leads to another trigger has to
  // stay.
  if (HashTableGet(&gTriggersByName, trigger->info.name, NULL) == trigger) {
    HashTableRemove(&gTriggersByName, trigger->info.name);
  }
  if (HashTableGetById(&gTriggersById, static_cast<uint32_t>(trigger->info.id), NULL) == trigger) {
    HashTableRemoveById(&gTriggersById, static_cast<uint32_t>(trigger->info.id));
  }
  WalksForget(&trigger->node);
  IListUnlink(&trigger->node);
  // The hook runs last, with the record unlinked and freed, so it needs its own copy of the name
  // and may itself create that trigger anew.
  char name[TRIGGER_NAME_SIZE];
  memcpy(name, trigger->info.name, sizeof name);
  MMS_Free(trigger);
  CallHook(name, 0);
}

// The clock readings stamped on the listeners of one trigger's calls.
struct CallTimes {
  time_t now;
  uint32_t gameTotal;
};

// One listener call; walk->current is the listener while its callback runs.
static void ListenerCall(Trigger* trigger, TriggerListener* listener, TriggerWalk* walk,
                         const CallTimes* times) {
  TriggerListenerInfo* info = &listener->info;
  if (!info->callback || strcmp(info->triggerName, trigger->info.name) != 0) return;
  // If firing 3 has already reached this listener, later dispatches skip it until the count
  // becomes 4.
  if ((info->flags & TRIGGER_LISTENER_ONCE) && info->lastFiringSeen == trigger->info.fireCount)
    return;
  // Counted before the call, so the callback sees its own call included, and a limit of 1 removes
  // the listener after its first call.
  info->callCount++;
  // Copied because the callback may remove the trigger. After it returns, the walk's flags must be
  // read before the listener or the trigger is touched.
  int32_t fireCount = trigger->info.fireCount;
  walk->current = &listener->node;
  walk->currentGone = 0;
  int result = info->callback(&trigger->info, info);
  walk->current = NULL;
  if (walk->currentGone) return;  // freed inside its own callback
  if (result < 0 || (info->callLimit > 0 && info->callCount >= info->callLimit)) {
    ListenerFree(listener);
    return;
  }
  info->lastCallTime = times->now;
  info->lastCallGameTotal = times->gameTotal;
  info->lastFiringSeen = walk->triggerGone ? fireCount : trigger->info.fireCount;
}

// Calls every listener of the trigger's name; 1 when the trigger was removed meanwhile.
static int CallListeners(Trigger* trigger) {
  // Returns 0 also when there are no listeners or the nesting limit is reached; after a 1 the
  // caller must not use the trigger pointer.
  IListNode* head = ListenerHead(trigger->info.name);
  if (!head) return 0;
  TriggerWalk walk = {head->next, NULL, 0, trigger, 0};
  if (WalkPush(&walk) != 0) return 0;
  CallTimes times = {NowSeconds(), FrameTimesGet().gameTotalMs};
  // Stops once the trigger is gone, since ListenerCall reads its name. A listener appended during
  // the walk is still reached, unless the last one added it: next is then already the head.
  while (walk.next != head && !walk.triggerGone) {
    IListNode* node = walk.next;
    walk.next = node->next;
    ListenerCall(trigger, reinterpret_cast<TriggerListener*>(node), &walk, &times);
  }
  WalkPop();
  return walk.triggerGone;
}

// Frees the listeners only; the head belongs to the table entry and goes with HashTableClear.
static int FreeListenerList(HashEntry* entry, void*) {
  IListNode* head = static_cast<IListNode*>(entry->value);
  if (!head) return 0;
  while (head->next != head) ListenerFree(reinterpret_cast<TriggerListener*>(head->next));
  return 0;
}

static int CreateTables() {
  Allocator pool = {MemAllocTrigger, MemFree};
  if (HashTableCreate(&gTriggerListeners, TRIGGER_BUCKETS, pool.alloc, pool.free) != 0) return -1;
  if (HashTableCreate(&gTriggersByName, TRIGGER_BUCKETS, pool.alloc, pool.free) != 0) return -2;
  if (HashTableCreate(&gTriggersById, TRIGGER_BUCKETS, pool.alloc, pool.free) != 0) return -3;
  return 0;
}

// Removes every trigger and listener and drops the tables.
static void FreeAll() {
  // Triggers go first because RemoveRecord still uses all three tables, then the listeners whose
  // list heads lie in a table, then the tables. The loop takes the first record anew each time,
  // since the hook called for each removal may change the list.
  while (gTriggerList.next != &gTriggerList)
    RemoveRecord(reinterpret_cast<Trigger*>(gTriggerList.next));
  HashTableForEach(&gTriggerListeners, FreeListenerList, NULL);
  HashTableClear(&gTriggerListeners);
  HashTableClear(&gTriggersByName);
  HashTableClear(&gTriggersById);
}

// A repeated call drops everything and starts empty with ids from 1, but the hook stays set.
int TriggersInit() {
  if (gTriggerReady) FreeAll();
  gTriggerReady = 0;
  gTriggerCounter = 0;
  gListenerCounter = 0;
  IListInit(&gTriggerList);
  int result = CreateTables();
  if (result != 0) return result;
  gTriggerReady = 1;
  return 0;
}

int TriggersShutdown() {
  if (gTriggerReady) FreeAll();
  gTriggerReady = 0;
  return 0;
}

// Like a new start, but with the hook kept. If the tables cannot be made again, the triggers stay
// off until TriggersInit succeeds.
int TriggerClearAll() {
  if (!gTriggerReady) return 0;
  FreeAll();
  gTriggerCounter = 0;
  gListenerCounter = 0;
  if (CreateTables() != 0) {
    GameLog("TriggerClearAll(): trigger tables not created again\n");
    gTriggerReady = 0;
  }
  return 0;
}

// Firing an unknown name creates the trigger; an unknown id without a name fails, as there is
// nothing to name the record.
int TriggerFire(int32_t id, const char* name) {
  if (!gTriggerReady) return -1;
  Trigger* trigger = FindTrigger(id, name);
  if (!trigger) {
    if (!name) return -1;
    trigger = CreateRecord(name, 0, 0, 0);
    if (!trigger) return -1;
  }
  trigger->info.fireCount++;
  // Assigned rather than added, so an earlier mark is dropped and the new firing lasts until it is
  // marked itself.
  trigger->info.flags = TRIGGER_FIRED;
  trigger->info.timeFired = NowSeconds();
  trigger->info.gameTimeFired = FrameTimesGet().gameTotalMs;
  // The record is freed in this case and RemoveRecord has already told the hook.
  if (CallListeners(trigger)) return 1;
  CallHook(trigger->info.name, trigger->info.flags);
  return 1;
}

// Only sets the flag; TriggerDispatch acts on it, and only while the trigger is fired.
int TriggerMark(int32_t id, const char* name) {
  Trigger* trigger = FindTrigger(id, name);
  if (!trigger) return -1;
  trigger->info.flags |= TRIGGER_MARKED;
  return 0;
}

int TriggerIsFired(int32_t id, const char* name) {
  Trigger* trigger = FindTrigger(id, name);
  return trigger && (trigger->info.flags & TRIGGER_FIRED) ? 1 : 0;
}

int TriggerRemove(int32_t id, const char* name) {
  Trigger* trigger = FindTrigger(id, name);
  if (!trigger) return -1;
  RemoveRecord(trigger);
  return 0;
}

// Makes a new record without looking for one of the same name. The no-memory code also covers a
// failed table insert.
int32_t TriggerCreate(const char* name, uint32_t owner, uint32_t flags, int32_t fireLimit) {
  if (!gTriggerReady || !name) return -1;
  Trigger* trigger = CreateRecord(name, owner, flags, fireLimit);
  return trigger ? trigger->info.id : TRIGGER_NO_MEMORY;
}

int32_t TriggerGetFireCount(int32_t id, const char* name) {
  Trigger* trigger = FindTrigger(id, name);
  return trigger ? trigger->info.fireCount : 0;
}

uint32_t TriggerGetFireGameTime(int32_t id, const char* name) {
  Trigger* trigger = FindTrigger(id, name);
  return trigger ? trigger->info.gameTimeFired : 0;
}

int32_t TriggerAddListener(uintptr_t owner, uint32_t flags, const char* triggerName,
                           const char* listenerName, TriggerCallback callback, int32_t callLimit,
                           void* userData) {
  if (!gTriggerReady || !triggerName) return -1;
  TriggerListener* listener =
      static_cast<TriggerListener*>(MemCallocTrigger(sizeof(TriggerListener)));
  if (!listener) return TRIGGER_NO_MEMORY;
  IListInit(&listener->node);
  listener->node.type = TRIGGER_NODE_KIND;
  listener->node.sub = 1;
  TriggerListenerInfo* info = &listener->info;
  info->owner = owner;
  info->flags = flags;
  StrCopyN(info->triggerName, triggerName, sizeof info->triggerName);
  StrCopyN(info->name, listenerName ? listenerName : "", sizeof info->name);
  info->callback = callback;
  info->callLimit = callLimit;
  info->userData = userData;
  IListNode* head = ListenerHead(info->triggerName);
  if (!head) {
    // The first listener for a name makes the table hold room for a list head, which must be
    // linked to itself before anything is appended.
    if (HashTableInsert(&gTriggerListeners, info->triggerName, NULL, sizeof(IListNode)) != 0 ||
        !(head = ListenerHead(info->triggerName))) {
      // The user data is left alone here, so after a failure it still belongs to the caller, even
      // with the owns-data flag.
      MMS_Free(listener);
      return -1;
    }
    IListInit(head);
  }
  info->id = ++gListenerCounter;
  IListAppend(head, &listener->node);
  return info->id;
}

// Cuts both names to their stored lengths and returns the earliest registered match. A listener
// added without a name is stored under the empty string.
static TriggerListener* FindByNames(const char* triggerName, const char* listenerName) {
  if (!gTriggerReady || !triggerName || !listenerName) return NULL;
  char key[TRIGGER_NAME_SIZE];
  StrCopyN(key, triggerName, sizeof key);
  char name[TRIGGER_LISTENER_NAME_SIZE];
  StrCopyN(name, listenerName, sizeof name);
  IListNode* head = ListenerHead(key);
  if (!head) return NULL;
  for (IListNode* node = head->next; node != head; node = node->next) {
    TriggerListener* listener = reinterpret_cast<TriggerListener*>(node);
    if (strcmp(listener->info.name, name) == 0) return listener;
  }
  return NULL;
}

int32_t TriggerFindListener(const char* triggerName, const char* listenerName) {
  TriggerListener* listener = FindByNames(triggerName, listenerName);
  return listener ? listener->info.id : 0;
}

struct ListenerSearch {
  int32_t id;
  TriggerListener* found;
};

static int FindById(HashEntry* entry, void* user) {
  ListenerSearch* search = static_cast<ListenerSearch*>(user);
  IListNode* head = static_cast<IListNode*>(entry->value);
  if (!head) return 0;
  for (IListNode* node = head->next; node != head; node = node->next) {
    TriggerListener* listener = reinterpret_cast<TriggerListener*>(node);
    if (listener->info.id == search->id) {
      search->found = listener;
      return -1;  // stop the walk
    }
  }
  return 0;
}

// With a trigger name the id is ignored and the listener name is required; without one, the lists
// of all names are searched for the id.
int TriggerRemoveListener(int32_t id, const char* triggerName, const char* listenerName) {
  if (!gTriggerReady) return -1;
  TriggerListener* listener = NULL;
  if (triggerName) {
    listener = FindByNames(triggerName, listenerName);
  } else {
    ListenerSearch search = {id, NULL};
    HashTableForEach(&gTriggerListeners, FindById, &search);
    listener = search.found;
  }
  if (!listener) return -1;
  ListenerFree(listener);
  return 0;
}

int TriggerDispatch() {
  if (!gTriggerReady) return 0;
  TriggerWalk walk = {gTriggerList.next, NULL, 0, NULL, 0};
  if (WalkPush(&walk) != 0) return 0;
  while (walk.next != &gTriggerList) {
    Trigger* trigger = reinterpret_cast<Trigger*>(walk.next);
    walk.next = trigger->node.next;
    walk.current = &trigger->node;
    walk.currentGone = 0;
    if (trigger->info.flags & TRIGGER_FIRED) {
      // Both flags are tested before the trigger is read again, as a listener may have removed it.
      if (CallListeners(trigger) || walk.currentGone) continue;
      // Tested after the calls, so a mark set by a listener in this pass is honoured at once.
      // Flags 0x7 become 0x4.
      if (trigger->info.flags & TRIGGER_MARKED) {
        trigger->info.flags &= ~(TRIGGER_FIRED | TRIGGER_MARKED);
        CallHook(trigger->info.name, trigger->info.flags);
        if (walk.currentGone) continue;
      }
    }
    // Applies to unfired triggers too. With a fire limit of 2, a count of 2 stays and a count of 3
    // is removed, after its listeners were called.
    if ((trigger->info.flags & TRIGGER_REMOVE_AFTER_DISPATCH) ||
        (trigger->info.fireLimit > 0 && trigger->info.fireLimit < trigger->info.fireCount)) {
      RemoveRecord(trigger);
    }
  }
  WalkPop();
  return 0;
}

void TriggerSetHook(TriggerHook hook) { gTriggerHook = hook; }

// The processes' wait test for a trigger (ProcWaitUntil with the trigger's name).
int ProcTestTriggerFired(const void* triggerName) {
  if (!triggerName) return -1;
  return TriggerIsFired(0, static_cast<const char*>(triggerName));
}
