#include "objects/objprogram.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "datatypes/psmsets.h"
#include "objects/dispres.h"
#include "objects/obj_lib.h"
#include "objects/objiter.h"
#include "objects/objquery.h"
#include "objects/resinst.h"

static ObjExeContext* AsInstance(Obj* obj) { return reinterpret_cast<ObjExeContext*>(obj); }
static bool IsInstance(const Obj* obj) {
  return obj && obj->lnk.type == OBJ_NODE_OBJECT && obj->lnk.sub == OBJSUB_EXECONTEXT;
}

// ---- Instances whose step or event action is under way -----------------------------------------
//
// A program may unload the scene that holds it (and its own program). Its instance is then
// killed at once, but its context and program are let go only when the running step or event
// action has returned.

enum { kRunningMax = 32 };
constexpr uint32_t kReleaseAfterRun = 0x80000000u;  // a private programFlags bit
static Obj* gRunning[kRunningMax];
static int gRunningCount;

static bool Running(const Obj* obj) {
  const int n = gRunningCount < kRunningMax ? gRunningCount : kRunningMax;
  for (int i = 0; i < n; i++) {
    if (gRunning[i] == obj) return true;
  }
  return false;
}

static void BeginRun(Obj* obj) {
  if (gRunningCount < kRunningMax) gRunning[gRunningCount] = obj;
  gRunningCount++;
  gObj.freeHeld++;
  ProgramsPushRunning(&AsInstance(obj)->context);
}

// True when the instance was let go of (its context is empty now).
static bool EndRun(Obj* obj) {
  if (gRunningCount > 0) gRunningCount--;
  gObj.freeHeld--;
  ObjExeContext* x = AsInstance(obj);
  bool released = false;
  if ((x->programFlags & kReleaseAfterRun) && !Running(obj)) {
    x->programFlags &= ~kReleaseAfterRun;
    ObjExeContextRelease(obj);
    released = true;
  }
  ProgramsPopRunning();
  return released;
}

// Event actions that deliver events run nested; past this depth (an event action sending its
// own event back to its owner) delivery stops.
enum { kEventDepthMax = 16 };
static int gEventDepth;
static bool gEventDepthNoted;  // once for each chain that runs too deep

static int RunEventAction(Obj* obj, const char* event, void* argument) {
  if (gEventDepth >= kEventDepthMax) {
    if (!gEventDepthNoted) {
      gEventDepthNoted = true;
      GameLog("ObjDoEventActions(): events nested %d deep, \"%s\" to \"%s\" not delivered\n",
              gEventDepth, event, ObjExeContextProgramName(obj));
    }
    return 1;
  }
  gEventDepth++;
  BeginRun(obj);
  const int rc = PSM_ExeContextDoEventAction(&AsInstance(obj)->context, event, argument);
  EndRun(obj);
  if (--gEventDepth == 0) gEventDepthNoted = false;
  return rc;
}

const char* ObjExeContextProgramName(const Obj* instance) {
  if (!IsInstance(instance)) return "";
  const PSM_Program* program = reinterpret_cast<const ObjExeContext*>(instance)->context.program;
  return program ? program->name : "";
}

static bool LocalEvent(const char* event) { return strncmp(event, "local_", 6) == 0; }

// Calls fn(event name) for each event action of the instance that triggers may reach.
template <typename Fn>
static void ForEachTriggerEvent(ObjExeContext* x, Fn fn) {
  for (ListNode* n = x->context.eventActions.head; n; n = n->next) {
    const PSM_EventAction* action = static_cast<const PSM_EventAction*>(n->data);
    if (!LocalEvent(action->event)) fn(action->event);
  }
}

// ---- Starting programs -------------------------------------------------------------------------

int ObjRunProgram(Obj** out, Obj* owner, const char* name, const void* params) {
  if (out) *out = nullptr;
  if (!name) return -1;
  PSM_Program* program = ProgramFind(name);
  if (!program) return -1;
  PSM_StateMachine* set = PSM_StateMachineFindByName(program->stateMachineName);
  if (!set) return -2;

  Obj* obj = nullptr;
  int rc = ObjCreate(&obj, OBJSUB_EXECONTEXT, sizeof(ObjExeContext), 0);
  if (rc < 0) return rc;
  if (!obj) return -3;
  ObjExeContext* x = AsInstance(obj);
  const char* traceFile = "";
  if (owner) {
    // After the owner's last program instance, or first among its children; the first
    // instance with a trace file lends it.
    IListNode* after = ObjChildList(owner);
    for (Obj* c = ObjFirstChild(owner); c; c = ObjNextSibling(c)) {
      if (!IsInstance(c)) continue;
      after = &c->lnk;
      const char* trace = AsInstance(c)->context.traceFile;
      if (!traceFile[0] && trace[0]) traceFile = trace;
    }
    IListInsertAfter(after, &obj->lnk);
  } else {
    IListAppend(gObj.dispatchers ? gObj.dispatchers : &gObj.mainRoot, &obj->lnk);
  }
  if (PSM_ExeContextInit(&x->context, set, nullptr, program, nullptr, nullptr) != PSM_OK) {
    ObjKill(obj);
    return -4;
  }
  x->context.loopLimit = OBJPROG_LOOP_LIMIT;
  StrCopyN(x->context.traceFile, traceFile, sizeof x->context.traceFile);
  // A program starts with no sound channel selected (0 is a channel), unless its SMPARAM lines
  // name one.
  if (x->context.paramsBlock && set->paramsSize >= sizeof(SM_ParamsHead) &&
      !PSM_ProgramFindParam(program, "soundChannel")) {
    static_cast<SM_ParamsHead*>(x->context.paramsBlock)->soundChannel = -1;
  }
  if (params && x->context.paramsBlock && set->paramsSize > 0) {
    memcpy(x->context.paramsBlock, params, set->paramsSize);
  }
  ObjExeContextBind(obj);
  if (out) *out = obj;
  ObjExeContextBindEvents(obj);
  return 0;
}

int ObjRunFreeProgram(Obj** out, const char* name, const void* params) {
  return ObjRunProgram(out, nullptr, name, params);
}

// ---- The params-block head ---------------------------------------------------------------------

static uint32_t IdOf(const Obj* obj) { return obj ? obj->oid : 0; }

// The named child of the subtype among the owner's children, else its first of the subtype.
static Obj* NamedOrFirst(Obj* owner, int sub, const char* name, const char* fallback) {
  Obj* first = ObjFirstChild(owner);
  if (!first) return nullptr;
  char wanted[SM_NAME_SIZE];
  StrCopyN(wanted, name[0] ? name : fallback, sizeof wanted);
  Obj* found = ObjFindByName(&first->lnk, sub, wanted, 0);
  return found ? found : ObjFindChildBySub(owner, sub);
}

void ObjExeContextBind(Obj* instance) {
  if (!IsInstance(instance)) return;
  ObjExeContext* x = AsInstance(instance);
  PSM_StateMachine* set = x->context.stateMachine;
  if (!x->context.paramsBlock || !set || set->paramsSize < sizeof(SM_ParamsHead)) return;
  SM_ParamsHead* head = static_cast<SM_ParamsHead*>(x->context.paramsBlock);
  Obj* owner = head->ownerIsCam ? ObjGetCam(head->camIndex) : ObjGetParent(instance);
  head->owner = IdOf(owner);
  head->self = instance->oid;
  if (owner) {
    head->vel = IdOf(NamedOrFirst(owner, OBJSUB_VEL, head->velName, "base"));
    head->kan = IdOf(NamedOrFirst(owner, OBJSUB_KAN, head->kanName, "spline"));
    head->trackAnim = IdOf(ObjFindChildBySub(owner, OBJSUB_TRACKANIM));
  } else {
    head->vel = head->kan = head->trackAnim = 0;
  }
}

// ---- The time slice ----------------------------------------------------------------------------

void ObjExeContextStep(Obj* obj, Obj* parent, int) {
  ObjExeContext* x = AsInstance(obj);
  ObjExeContextBind(obj);
  int32_t slice = (x->programFlags & OBJPROG_REAL_TIME) ? FrameClock.realMs : FrameClock.gameMs;
  BeginRun(obj);
  const int rc = PSM_ExeContextStep(&x->context, &slice);
  if (EndRun(obj)) return;  // its program went while it ran; the instance is killed already
  if (rc == PSM_STEP_WAITING) return;
  if (rc == PSM_STEP_LOOP_LIMIT) {
    GameLog("PSM EXE context \"%s\" looped too many times!\n", ObjExeContextProgramName(obj));
    return;
  }
  if (rc == PSM_STEP_ENDED && (x->programFlags & OBJPROG_KEEP)) return;
  // The folder of owner-less instances is never the owner that goes.
  if ((x->programFlags & OBJPROG_KILL_OWNER) && parent &&
      ObjChildList(parent) != gObj.dispatchers) {
    ObjKill(parent);
  } else {
    ObjKill(obj);
  }
}

void ObjExeContextRelease(Obj* obj) {
  ObjExeContextUnbindEvents(obj);
  PSM_ExeContextFree(&AsInstance(obj)->context);
}

// ---- Events ------------------------------------------------------------------------------------

// The program instances among the object's children, and with recurse those of the children's
// own children: a child is walked as it stands, so that a model's part met on the way does not
// hand the event back to the model.
static int DeliverToChildren(Obj* obj, const char* event, void* argument, int recurse) {
  int count = 0;
  if (!(obj->lnk.flags & OBJ_FLAG_HAS_CHILDREN)) return 0;
  IListNode* head = ObjChildList(obj);
  for (IListNode* node = head->next; node != head; node = node->next) {
    if (node->type != OBJ_NODE_OBJECT) continue;
    Obj* child = ObjFromNode(node);
    if (IsInstance(child) && RunEventAction(child, event, argument) == 0) ++count;
    if (recurse && (node->flags & OBJ_FLAG_HAS_CHILDREN) &&
        ObjChildList(child)->next != ObjChildList(child)) {
      const int more = DeliverToChildren(child, event, argument, recurse);
      if (more > 0) count += more;
    }
    if (!node->next) {
      const char* name = ObjGetName(&obj->lnk);
      GameLog("%sOBJECT WARNING: ObjDoEventActions performed on invalid kidlist %s\n",
              name ? name : "", event);
      return count;
    }
  }
  return count;
}

int ObjDoEventActions(Obj* obj, const char* event, void* argument, int recurse) {
  if (!obj || !event) return -1;
  while (obj->state & 0x8) {
    obj = ObjGetParent(obj);
    if (!obj) return -1;
    recurse = 0;
  }
  // A part of a model hears nothing itself: the model that owns its display group does.
  if (obj->lnk.sub == OBJSUB_DISPRES &&
      (reinterpret_cast<ObjDispRes*>(obj)->flags & DISPRES_GROUP_MEMBER)) {
    obj = ObjFindDispGroupOwner(obj);
    if (!obj) return -1;
  }
  return DeliverToChildren(obj, event, argument, recurse);
}

void ObjKillProgramsExcept(PSM_ExeContext* context, Obj* obj) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (!IsInstance(c) || &AsInstance(c)->context == context) continue;
    RunEventAction(c, "killProg", nullptr);
    ObjKill(c);
  }
}

static int KillGroupPrograms(Obj* first, const char* group) {
  int killed = 0;
  for (Obj* o = first; o; o = ObjNextSibling(o)) {
    if (IsInstance(o)) {
      const char* of = ProgramGroup(AsInstance(o)->context.program);
      if (of && strcmp(of, group) == 0) {
        // The program goes before the instance is freed, also when the instance was killed
        // already and waits for the end of the frame: the instance lets go of it now, or, while
        // its step or an event action of it runs, as soon as that has returned.
        ObjKill(o);
        if (Running(o))
          AsInstance(o)->programFlags |= kReleaseAfterRun;
        else
          ObjExeContextRelease(o);
        killed++;
        continue;
      }
    }
    killed += KillGroupPrograms(ObjFirstChild(o), group);
  }
  return killed;
}

int ObjKillProgramsOfGroup(const char* group) {
  if (!group) return 0;
  int killed = 0;
  for (IListNode* root : {ObjGetMainRoot(), ObjGetDetachedRoot()}) {
    IListNode* first = root ? root->next : nullptr;
    if (first && first != root && first->type != OBJ_NODE_LIST_HEAD) {
      killed += KillGroupPrograms(ObjFromNode(first), group);
    }
  }
  return killed;
}

// ---- Trigger bindings --------------------------------------------------------------------------

// Adds a listener that owns a copy of data; its id, or the error (the copy is freed).
static int32_t AddListener(const char* trigger, const char* listener, TriggerCallback callback,
                           int repeat, const void* data, size_t size) {
  void* copy = MemAllocTrigger(size);
  if (!copy) return TRIGGER_NO_MEMORY;
  memcpy(copy, data, size);
  const uint32_t flags =
      TRIGGER_LISTENER_OWNS_DATA | (repeat ? static_cast<uint32_t>(TRIGGER_LISTENER_ONCE) : 0u);
  const int32_t id =
      TriggerAddListener(0, flags, trigger, listener, callback, repeat ? 0 : 1, copy);
  if (id <= 0) MemFree(copy);
  return id;
}

// "<program>.<instance id>.<event>", cut where the trigger layer cuts listener names: only a long
// event's tail is lost, and every listener of one trigger has that same event, so the program
// and instance before it (at most 44 characters) keep the names apart.
static void ProgEventListenerName(char* out, size_t size, const char* event, Obj* instance) {
  static_assert(int{OBJPROG_LISTENER_NAME_MAX} == int{TRIGGER_LISTENER_NAME_SIZE}, "name sizes");
  static_assert(int{PSM_NAME_MAX} + 13 < int{OBJPROG_LISTENER_NAME_MAX}, "prefix fits");
  const int n = snprintf(out, size, "%s.%d.", ObjExeContextProgramName(instance),
                         static_cast<int>(instance->oid));
  StrCopyN(out + n, event, static_cast<int>(size) - n);
}

static int OnProgEvent(TriggerInfo* trigger, TriggerListenerInfo* listener) {
  Obj* obj = ObjGetById(*static_cast<uint32_t*>(listener->userData));
  if (!IsInstance(obj) || (obj->lnk.flags & OBJ_FLAG_DEAD)) return -1;
  ObjExeContext* x = AsInstance(obj);
  if (x->programFlags & OBJPROG_NO_TRIGGERS) return 0;
  RunEventAction(obj, trigger->name, nullptr);
  return 0;
}

int32_t TriggerBindProgEvent(const char* event, Obj* instance, int repeat) {
  if (!event || !IsInstance(instance)) return -1;
  char name[OBJPROG_LISTENER_NAME_MAX];
  ProgEventListenerName(name, sizeof name, event, instance);
  if (int32_t found = TriggerFindListener(event, name)) return found;
  return AddListener(event, name, OnProgEvent, repeat, &instance->oid, sizeof instance->oid);
}

int TriggerUnbindProgEvent(const char* event, Obj* instance) {
  if (!event || !IsInstance(instance)) return -1;
  char name[OBJPROG_LISTENER_NAME_MAX];
  ProgEventListenerName(name, sizeof name, event, instance);
  return TriggerRemoveListener(0, event, name);
}

int ObjExeContextBindEvents(Obj* instance) {
  if (!IsInstance(instance)) return -1;
  ForEachTriggerEvent(AsInstance(instance),
                      [&](const char* event) { TriggerBindProgEvent(event, instance, 1); });
  return 0;
}

int ObjExeContextUnbindEvents(Obj* instance) {
  if (!IsInstance(instance)) return -1;
  ForEachTriggerEvent(AsInstance(instance),
                      [&](const char* event) { TriggerUnbindProgEvent(event, instance); });
  return 0;
}

// Unbinds the listener of that name; 0, or -1 when there is none.
static int Unbind(const char* trigger, const char* listener) {
  const int32_t id = TriggerFindListener(trigger, listener);
  if (!id) return -1;
  TriggerRemoveListener(id, trigger, listener);
  return 0;
}

static int OnKillObj(TriggerInfo*, TriggerListenerInfo* listener) {
  Obj* obj = ObjGetById(*static_cast<uint32_t*>(listener->userData));
  if (!obj) return -1;
  ObjKill(obj);
  return 0;
}

static void KillObjListenerName(char* out, size_t size, uint32_t objectId) {
  snprintf(out, size, "KillObj.%lu", static_cast<unsigned long>(objectId));
}

int32_t TriggerBindKillObj(const char* trigger, uint32_t objectId) {
  if (!trigger) return -1;
  char name[OBJPROG_LISTENER_NAME_MAX];
  KillObjListenerName(name, sizeof name, objectId);
  return AddListener(trigger, name, OnKillObj, 0, &objectId, sizeof objectId);
}

int TriggerUnbindKillObj(const char* trigger, uint32_t objectId) {
  if (!trigger) return -1;
  char name[OBJPROG_LISTENER_NAME_MAX];
  KillObjListenerName(name, sizeof name, objectId);
  return Unbind(trigger, name);
}

enum { kResNameSize = 64 };

// The names of a resource binding: "group.name" (the group and dot left out without a group)
// and its listener "AddRes.<group.name>". 0, or -1 when the name is empty or too long to keep
// whole (a cut name would name another resource).
namespace {
struct AddResNames {
  char full[kResNameSize];
  char listener[kResNameSize + 8];  // the trigger layer keeps the first 63 characters
};
}  // namespace

static int MakeAddResNames(AddResNames* out, const char* name, const char* group) {
  const bool grouped = group && group[0];
  const int n = snprintf(out->full, sizeof out->full, "%s%s%s", grouped ? group : "",
                         grouped ? "." : "", name ? name : "");
  if (n <= 0) return -1;
  if (n >= kResNameSize) {
    GameLog("TriggerBindAddRes(): resource name \"%s%s%s\" is longer than %d characters\n",
            grouped ? group : "", grouped ? "." : "", name ? name : "", kResNameSize - 1);
    return -1;
  }
  snprintf(out->listener, sizeof out->listener, "AddRes.%s", out->full);
  return 0;
}

static int OnAddRes(TriggerInfo*, TriggerListenerInfo* listener) {
  ObjSetInsertPointCam(0, 1);
  return ResInstantiate(static_cast<const char*>(listener->userData), nullptr, RESINST_IMMEDIATE,
                        nullptr) < 0
             ? -1
             : 0;
}

int32_t TriggerBindAddRes(const char* trigger, const char* name, const char* group) {
  AddResNames names;
  if (!trigger || MakeAddResNames(&names, name, group) != 0) return -1;
  return AddListener(trigger, names.listener, OnAddRes, 0, names.full, sizeof names.full);
}

int TriggerUnbindAddRes(const char* trigger, const char* name, const char* group) {
  AddResNames names;
  if (!trigger || MakeAddResNames(&names, name, group) != 0) return -1;
  return Unbind(trigger, names.listener);
}

static int OnRunProg(TriggerInfo*, TriggerListenerInfo* listener) {
  return ObjRunProgram(nullptr, nullptr, static_cast<const char*>(listener->userData), nullptr) < 0
             ? -1
             : 0;
}

int32_t TriggerBindRunProg(const char* trigger, const char* program, int repeat) {
  if (!trigger || !program) return -1;
  char name[OBJPROG_LISTENER_NAME_MAX];
  snprintf(name, sizeof name, "RunProg.%s", program);
  if (int32_t found = TriggerFindListener(trigger, name)) return found;
  char data[64];
  StrCopyN(data, program, sizeof data);
  return AddListener(trigger, name, OnRunProg, repeat, data, sizeof data);
}

int TriggerUnbindRunProg(const char* trigger, const char* program) {
  if (!trigger || !program) return -1;
  char name[OBJPROG_LISTENER_NAME_MAX];
  snprintf(name, sizeof name, "RunProg.%s", program);
  return Unbind(trigger, name);
}
