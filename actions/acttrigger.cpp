/*
 * Implements state machine actions that fire, mark and remove triggers, branch on a condition, or
 * hold a program in place until a trigger or a group of objects lets it go on. Handlers read their
 * params as a typed record and answer PSM_NEXT, PSM_STAY, a branch result or a negative error. The
 * object waits share one path: a handler builds a Wait over its params, Evaluate counts what is
 * left and runs the time-out steps, and its outcome becomes a result or a branch. The one thing
 * kept between calls is the killed mark in the params. Two row tables, one general and one for
 * scenes, expose the handlers.
 */
#include "actions/acttrigger.h"

#include <string.h>

#include "actions/actshared.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/rtdtvalue.h"
#include "objects/obj.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/scene.h"
#include "objects/scenemgr.h"
#include "stores/adjust.h"
#include "ui/localization.h"

namespace {

typedef int32_t Result;
// One signature for all handlers, so that their addresses fit the row tables. The waits compare ms
// with their time-outs, so it has to be elapsed time in milliseconds.
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)
#define UNUSED_ARGS (void)block, (void)calls, (void)ms, (void)slice

// An empty name counts as not fired. BR_ON_NOT_TRIGGER and SETTRIG_IF_NOT_TRIG therefore act when
// their trigger name is left empty.
bool Fired(const char* name) { return name[0] && TriggerIsFired(0, name) > 0; }
// An empty name is skipped, which makes the trigger to fire optional in the params.
void Fire(const char* name) {
  if (name[0]) TriggerFire(0, name);
}

// ---- Triggers ----------------------------------------------------------------------------------

// The trigger actions: -1 without params, -2 for an empty name.
template <int (*Op)(int32_t, const char*)>
Result TriggerOp(PSM_ExeContext* c, void* params) {
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  if (name.empty()) return -2;
  // The result of Op is dropped, so the program moves on whatever the trigger call answered.
  Op(0, name);
  return PSM_NEXT;
}

HANDLER(SM_SetTrigger) {
  UNUSED_ARGS;
  return TriggerOp<TriggerFire>(c, params);
}
// Clearing goes through TriggerMark; only DELTRIGGER uses TriggerRemove.
HANDLER(SM_ClrTrigger) {
  UNUSED_ARGS;
  return TriggerOp<TriggerMark>(c, params);
}
HANDLER(SM_DelTrigger) {
  UNUSED_ARGS;
  return TriggerOp<TriggerRemove>(c, params);
}

HANDLER(SM_SetTrigIfTrig) {
  UNUSED_ARGS;
  SM_TwoTrig_Params* p = ActParams<SM_TwoTrig_Params>(c, params);
  if (!p) return -1;
  const ActText trigger(p->trigger), fire(p->fire);
  if (Fired(trigger)) Fire(fire);
  return PSM_NEXT;
}

HANDLER(SM_SetTrigIfNotTrig) {
  UNUSED_ARGS;
  SM_TwoTrig_Params* p = ActParams<SM_TwoTrig_Params>(c, params);
  if (!p) return -1;
  const ActText trigger(p->trigger), fire(p->fire);
  if (!Fired(trigger)) Fire(fire);
  return PSM_NEXT;
}

// The limit is in seconds, and zero or a negative value means no limit. The comparison is strict:
// with 2.5 a wait still holds at 2500 ms and ends at 2501.
bool TimedOut(float timeout, int32_t ms) {
  return timeout > 0.0f && static_cast<double>(ms) > static_cast<double>(timeout) * 1000.0;
}

HANDLER(SM_WaitForTrigger) {
  (void)block, (void)calls, (void)slice;
  SM_WaitForTrigger_Params* p = ActParams<SM_WaitForTrigger_Params>(c, params);
  if (!p) return -1;
  const ActText trigger(p->trigger);
  // The time-out is tested before the trigger. With fireOnTimeout the awaited trigger itself is
  // fired, as if it had come in time.
  if (TimedOut(p->timeout, ms)) {
    if (p->fireOnTimeout) Fire(trigger);
    return PSM_NEXT;
  }
  return Fired(trigger) ? PSM_NEXT : PSM_STAY;
}

// ---- Branches ----------------------------------------------------------------------------------

HANDLER(SM_BrOnTrigger) {
  UNUSED_ARGS;
  SM_BrOnTrig_Params* p = ActParams<SM_BrOnTrig_Params>(c, params);
  if (!p) return -1;
  const ActText trigger(p->trigger), label(p->label);
  return Fired(trigger) ? SM_Branch(c, label, p->gosub) : PSM_NEXT;
}

HANDLER(SM_BrOnNotTrigger) {
  UNUSED_ARGS;
  SM_BrOnTrig_Params* p = ActParams<SM_BrOnTrig_Params>(c, params);
  if (!p) return -1;
  const ActText trigger(p->trigger), label(p->label);
  return Fired(trigger) ? PSM_NEXT : SM_Branch(c, label, p->gosub);
}

// The trigger field holds a language text here, not a trigger name. It matches anywhere in the
// first language of the locale and is case-sensitive, so a short text can match too much: "en" is
// also found in "french".
HANDLER(SM_BrOnLanguage) {
  UNUSED_ARGS;
  SM_BrOnTrig_Params* p = ActParams<SM_BrOnTrig_Params>(c, params);
  if (!p) return -1;
  const ActText text(p->trigger), label(p->label);
  const Locale* locale = localizationGetLocale();
  if (text.empty() || !locale) return PSM_NEXT;
  char language[sizeof locale->languages[0].string];
  StrCopyN(language, locale->languages[0].string, sizeof language);
  return strstr(language, text) ? SM_Branch(c, label, p->gosub) : PSM_NEXT;
}

HANDLER(SM_BrOnAdjustment) {
  UNUSED_ARGS;
  SM_BrOnAdj_Params* p = ActParams<SM_BrOnAdj_Params>(c, params);
  if (!p) return -1;
  const ActText group(p->group), name(p->adjName), label(p->label);
  // Any value but zero takes the branch, negative ones included. Missing names fall through to the
  // next action.
  if (group.empty() || name.empty() || Adj_GetInt(group, name) == 0) return PSM_NEXT;
  return SM_Branch(c, label, p->gosub);
}

HANDLER(SM_BrOnFlag) {
  UNUSED_ARGS;
  SM_BrOnFlag_Params* p = ActParams<SM_BrOnFlag_Params>(c, params);
  if (!p || !block || !c->stateMachine) return -1;
  char path[SM_MEMBER_PATH_SIZE];
  StrCopyN(path, p->member, sizeof path);
  const ActText label(p->label);
  const RTDataType* type = nullptr;
  const RTDataMember* member = nullptr;
  // The path is resolved against the machine's params type, starting from block. The type and
  // member outputs are required by the call but not read afterwards.
  const uint8_t* at = static_cast<const uint8_t*>(RTDT_FindMember(
      c->stateMachine->registry, c->stateMachine->paramsType, path, block, &type, &member));
  // Only a byte inside the params block is read. A path that leads elsewhere, or finds nothing,
  // falls through instead of branching. As one byte is compared, a value outside 0 to 255 never
  // matches.
  const uint8_t* end = static_cast<const uint8_t*>(block) + c->stateMachine->paramsSize;
  if (!at || label.empty() || at < block || at >= end) return PSM_NEXT;
  // The flag is the member's first byte, whatever the member's type.
  return static_cast<int32_t>(at[0]) == p->value ? SM_Branch(c, label, 0) : PSM_NEXT;
}

// ---- Waits -------------------------------------------------------------------------------------

enum WaitKind { kWaitObjects, kWaitActors, kWaitResources };
// Plain waits treat done and timed out alike; BranchingWait needs the difference to know whether
// to fire its trigger.
enum WaitEnd { kWaitStay, kWaitDone, kWaitTimedOut };

// A short-lived view over a handler's params that lets the different param records share Evaluate.
// It owns nothing: names and killed point into the params.
struct Wait {
  WaitKind kind;
  const SM_Name* names;
  float timeout;
  bool anyTimeout;  // a time-out exists when it is not 0 (else when it is above 0)
  int32_t killOnTimeout;
  // Written through to the params, so that a later call knows that the force kill was already
  // sent.
  int32_t* killed;
};

Obj* ActorObject(const char* name) { return ObjGetById(SceneManagerActorGetId(name)); }

int CountOne(WaitKind kind, const char* name) {
  switch (kind) {
    case kWaitObjects: return ObjCountBySubAndName(name, OBJSUB_DISPRES);
    case kWaitActors: return SceneManagerActorCount(name);
    case kWaitResources: return ObjCountByResName(name);
  }
  return 0;
}

// Empty slots are skipped, so the names may have gaps. A name entered twice is visited twice,
// which is harmless because the sum in Count is only compared with zero.
template <typename Fn>
void ForEachName(const Wait& w, Fn fn) {
  for (int i = 0; i < SM_LABEL_COUNT; i++) {
    const ActText name(w.names[i].name);
    if (!name.empty()) fn(name.text);
  }
}

int Count(const Wait& w) {
  int sum = 0;
  ForEachName(w, [&](const char* name) { sum += CountOne(w.kind, name); });
  return sum;
}

// The first time-out step: "forcekill" to every waited-on thing (display objects are killed at
// once).
void ForceKill(const Wait& w) {
  // The count output n is needed by the call and ignored here. Actors and resource instances get
  // the event and may take time to go, which is why Evaluate allows a further period before
  // KillAll.
  ForEachName(w, [&](const char* name) {
    int n = 0;
    switch (w.kind) {
      case kWaitObjects: ObjKillBySubAndName(name, OBJSUB_DISPRES); break;
      case kWaitActors:
        if (Obj* obj = ActorObject(name)) ObjDoEventActions(obj, "forcekill", nullptr, 0);
        break;
      case kWaitResources:
        SceneCountResInstances(SceneGetCurrent(), name, &n, 0, "forcekill");
        break;
    }
  });
}

// The last: whatever is still there is killed.
void KillAll(const Wait& w) {
  ForEachName(w, [&](const char* name) {
    int n = 0;
    switch (w.kind) {
      case kWaitObjects: ObjKillBySubAndName(name, OBJSUB_DISPRES); break;
      case kWaitActors: ObjKill(ActorObject(name)); break;
      case kWaitResources: SceneCountResInstances(SceneGetCurrent(), name, &n, 1, nullptr); break;
    }
  });
}

// With a time-out of 10 and killOnTimeout, the first call after 10000 ms sends the force kill,
// later calls keep counting, and the first call after 25000 ms kills the rest and reports a
// time-out. Should the count reach zero in between, the wait is done. Without killOnTimeout it
// ends at the first call after 10000 ms.
WaitEnd Evaluate(const Wait& w, int32_t ms) {
  // The resource waits count before the time-out steps.
  const int before = w.kind == kWaitResources ? Count(w) : 0;
  // With anyTimeout a negative time-out exists too, and its limit lies below zero, so it has
  // passed at the first call.
  const bool hasTimeout = w.anyTimeout ? w.timeout != 0.0f : w.timeout > 0.0f;
  const double limit = static_cast<double>(w.timeout) * 1000.0;
  if (hasTimeout && static_cast<double>(ms) > limit) {
    if (!w.killOnTimeout) return kWaitTimedOut;
    if (*w.killed == 0) {
      ForceKill(w);
      *w.killed = 1;
    } else if (static_cast<double>(ms) > limit + 15000.0) {
      KillAll(w);
      return kWaitTimedOut;
    }
  }
  // Objects and actors are counted after the force kill, so the wait can end in the same call.
  // Resources use the earlier count and need one more call.
  const int left = w.kind == kWaitResources ? before : Count(w);
  return left == 0 ? kWaitDone : kWaitStay;
}

Result WaitResult(WaitEnd end) { return end == kWaitStay ? PSM_STAY : PSM_NEXT; }

HANDLER(SM_WaitForObj) {
  (void)block, (void)calls, (void)slice;
  SM_WaitForActor_Params* p = ActParams<SM_WaitForActor_Params>(c, params);
  if (!p) return -1;
  const Wait w{kWaitObjects, p->names, p->timeout, true, p->killOnTimeout, &p->killed};
  return WaitResult(Evaluate(w, ms));
}

HANDLER(SM_WaitForActor) {
  (void)block, (void)calls, (void)slice;
  SM_WaitForActor_Params* p = ActParams<SM_WaitForActor_Params>(c, params);
  if (!p) return -1;
  const Wait w{kWaitActors, p->names, p->timeout, true, p->killOnTimeout, &p->killed};
  return WaitResult(Evaluate(w, ms));
}

HANDLER(SM_WaitFor) {
  (void)block, (void)calls, (void)slice;
  SM_WaitFor_Params* p = ActParams<SM_WaitFor_Params>(c, params);
  if (!p) return -1;
  const Wait w{kWaitResources, p->names, p->timeout, false, p->killOnTimeout, &p->killed};
  return WaitResult(Evaluate(w, ms));
}

// Completion and time-out both go to doneLabel. The separate trigger is looked at only while the
// wait would stay, so completion wins when both happen in one call.
Result BranchingWait(PSM_ExeContext* c, void* params, WaitKind kind, int32_t ms) {
  SM_WaitForBr_Params* p = ActParams<SM_WaitForBr_Params>(c, params);
  if (!p) return -1;
  const ActText done(p->doneLabel), trigger(p->trigger), triggerLabel(p->triggerLabel);
  const Wait w{kind, p->names, p->timeout, false, p->killOnTimeout, &p->killed};
  switch (Evaluate(w, ms)) {
    case kWaitDone: return SM_Branch(c, done, 0);
    case kWaitTimedOut:
      if (p->fireOnTimeout) Fire(trigger);
      return SM_Branch(c, done, 0);
    case kWaitStay: break;
  }
  return Fired(trigger) ? SM_Branch(c, triggerLabel, 0) : PSM_STAY;
}

HANDLER(SM_WaitForActorBranch) {
  (void)block, (void)calls, (void)slice;
  return BranchingWait(c, params, kWaitActors, ms);
}

HANDLER(SM_WaitForWithBranch) {
  (void)block, (void)calls, (void)slice;
  return BranchingWait(c, params, kWaitResources, ms);
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// The type name in a row has to be the record its handler reads through ActParams. For example,
// WAITFOR_OBJ names SM_WaitForActor_Params because SM_WaitForObj shares that record.
const PSM_Action kRows[] = {
    ROW(34, "BR_ONFLAG", "SM_BrOnFlag_Params", SM_BrOnFlag),
    ROW(35, "BR_ON_TRIGGER", "SM_BrOnTrig_Params", SM_BrOnTrigger),
    ROW(36, "BR_ON_NOT_TRIGGER", "SM_BrOnTrig_Params", SM_BrOnNotTrigger),
    ROW(37, "BR_ON_ADJUSTMENT", "SM_BrOnAdj_Params", SM_BrOnAdjustment),
    ROW(39, "BR_ON_LANGUAGE", "SM_BrOnTrig_Params", SM_BrOnLanguage),
    ROW(45, "SETTRIGGER", "SM_Name", SM_SetTrigger),
    ROW(46, "CLRTRIGGER", "SM_Name", SM_ClrTrigger),
    ROW(48, "DELTRIGGER", "SM_Name", SM_DelTrigger),
    ROW(49, "SETTRIG_IF_TRIG", "SM_TwoTrig_Params", SM_SetTrigIfTrig),
    ROW(50, "SETTRIG_IF_NOT_TRIG", "SM_TwoTrig_Params", SM_SetTrigIfNotTrig),
    ROW(51, "WAITFOR_TRIGGER", "SM_WaitForTrigger_Params", SM_WaitForTrigger),
    ROW(52, "WAITFOR_ACTOR", "SM_WaitForActor_Params", SM_WaitForActor),
    ROW(53, "WAITFOR_WITH_BRANCH", "SM_WaitForBr_Params", SM_WaitForWithBranch),
    ROW(54, "WAITFOR_ACTOR_BRANCH", "SM_WaitForBr_Params", SM_WaitForActorBranch),
    ROW(55, "WAITFOR_OBJ", "SM_WaitForActor_Params", SM_WaitForObj),
};
// Written out without ROW because its fifth field is 1, where ROW puts 0.
const PSM_Action kSceneRows[] = {
    {312, "WAITFOR", "SM_WaitFor_Params", 0, 1, SM_WaitFor, nullptr},
};
#undef ROW

}  // namespace

// The table is static and stays owned here; count may be null.
const PSM_Action* ActTriggerRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

const PSM_Action* ActTriggerSceneRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kSceneRows / sizeof kSceneRows[0]);
  return kSceneRows;
}
