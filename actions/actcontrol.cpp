/*
 * Implements the actions that steer programs: starting and switching them, jumping, sleeping, and
 * sending or dropping events. Each handler reads its params block, finds the owner or the head
 * when it needs one, and answers with a code that moves the program on, keeps it on the
 * instruction, runs a newly loaded instruction at once or ends it. Handlers that wait do their
 * work on the call numbered 0 and keep an instance id in the params for the later calls. Jumps set
 * the program counter first and then load the instruction. The table at the end ties the handlers
 * to their ids and names.
 */
#include "actions/actcontrol.h"

#include <stdio.h>
#include <string.h>

#include "actions/actshared.h"
#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/hashtable.h"
#include "core/hashtable2d.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "datatypes/programlist.h"
#include "datatypes/programs.h"
#include "datatypes/rtdtvalue.h"
#include "objects/obj.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objattach.h"
#include "objects/scenemgr.h"

namespace {

typedef int32_t Result;
#define HANDLER(name)                                                                  \
  Result name(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms, \
              int32_t* slice)

// Both the node type and the kind are tested, so any object or null can be passed in and only a
// program instance comes back.
ObjExeContext* Instance(Obj* obj) {
  return obj && obj->lnk.type == OBJ_NODE_OBJECT && obj->lnk.sub == OBJSUB_EXECONTEXT
             ? reinterpret_cast<ObjExeContext*>(obj)
             : nullptr;
}

// ---- Starting programs -------------------------------------------------------------------------

HANDLER(SM_RunProgram) {
  (void)ms, (void)slice;
  SM_RunProgram_Params* p = ActParams<SM_RunProgram_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  // The start happens once, while the wait comes back here on each call. The program name goes
  // through ProgramListNext with the owner's id first, so what is started may be another name than
  // the one in the record.
  if (calls == 0) {
    const ActText name(p->program);
    const char* program = ProgramListNext(owner->oid, name, p->sequential);
    Obj* instance = nullptr;
    if (ObjRunProgram(&instance, owner, program, nullptr) == 0 && instance) {
      p->instanceId = static_cast<int32_t>(instance->oid);
    }
  }
  if (!p->wait) return PSM_NEXT;
  const uint32_t id = static_cast<uint32_t>(p->instanceId);
  // The wait goes by id and not by pointer, because the instance may be destroyed between two
  // calls. It ends when the owner has no child with that id any more.
  return id && ObjFindChildById(owner, id) ? PSM_STAY : PSM_NEXT;
}

HANDLER(SM_RunFreeProgram) {
  (void)ms, (void)slice;
  SM_RunProgram_Params* p = ActParams<SM_RunProgram_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  if (calls == 0) {
    const ActText name(p->program);
    Obj* instance = nullptr;
    if (ObjRunFreeProgram(&instance, name, nullptr) == 0 && instance) {
      p->instanceId = static_cast<int32_t>(instance->oid);
    }
  }
  if (!p->wait) return PSM_NEXT;
  const uint32_t id = static_cast<uint32_t>(p->instanceId);
  // A free program is not looked for among the owner's children but among all objects, so the wait
  // does not depend on where it is linked.
  return id && ObjGetById(id) ? PSM_STAY : PSM_NEXT;
}

// Copies the params block of the instance `from` over the new instance's block: as much as both
// hold (the rest stays as the start made it), then the head is bound afresh.
void CopyParamsFrom(Obj* instance, uint32_t from) {
  ObjExeContext* to = Instance(instance);
  ObjExeContext* source = Instance(ObjGetById(from));
  if (!to || !source || !to->context.paramsBlock || !source->context.paramsBlock) return;
  if (!to->context.stateMachine || !source->context.stateMachine) return;
  // The smaller of the two sizes is used: a source of 400 bytes and a target of 256 copy 256,
  // which neither reads nor writes past a block. memmove allows the two blocks to be the same one.
  uint32_t bytes = to->context.stateMachine->paramsSize;
  if (source->context.stateMachine->paramsSize < bytes) {
    bytes = source->context.stateMachine->paramsSize;
  }
  memmove(to->context.paramsBlock, source->context.paramsBlock, bytes);
  // The copied bytes include the source's head with its object ids. Without this binding the new
  // instance would go on with those of the source.
  ObjExeContextBind(instance);
}

HANDLER(SM_RunProgWithParamsPtr) {
  (void)ms, (void)slice;
  SM_RunProgWithParamsPtr_Params* p = ActParams<SM_RunProgWithParamsPtr_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  if (calls == 0) {
    const ActText name(p->program);
    const char* program = ProgramListNext(owner->oid, name, p->sequential);
    Obj* instance = nullptr;
    const int rc = p->free ? ObjRunFreeProgram(&instance, program, nullptr)
                           : ObjRunProgram(&instance, owner, program, nullptr);
    if (rc == 0 && instance) {
      // The params are copied after the start, since the new instance's block does not exist
      // before it. If the source is gone, the program runs with the values its start gave it.
      CopyParamsFrom(instance, p->params);
      p->instanceId = static_cast<int32_t>(instance->oid);
    }
  }
  if (!p->wait) return PSM_NEXT;
  const uint32_t id = static_cast<uint32_t>(p->instanceId);
  if (!id) return PSM_NEXT;
  return (p->free ? ObjGetById(id) : ObjFindChildById(owner, id)) ? PSM_STAY : PSM_NEXT;
}

HANDLER(SM_SwitchProgram) {
  (void)calls, (void)ms, (void)slice;
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p || !block || !c->stateMachine) return -1;
  const ActText name(p->name);
  if (name.empty()) return -1;
  PSM_Program* program = ProgramFind(name);
  // A program not yet in memory is loaded by name. If that fails the current program simply goes
  // on, since nothing in the context has been changed so far.
  if (!program && ProgramLoad(&program, name, nullptr, nullptr, 0, nullptr) != 0) program = nullptr;
  if (!program) return PSM_NEXT;
  c->program = program;
  // The new program runs in the same context and keeps its params block. Its actions are bound
  // before the first instruction is loaded, and PSM_AGAIN has that instruction run without waiting
  // for another call.
  PSM_ProgramBindActions(program, c->stateMachine);
  c->pc = 0;
  PSM_ExeContextLoadInstruction(c);
  return PSM_AGAIN;
}

HANDLER(SM_ActorWithProgram) {
  (void)block, (void)calls, (void)ms, (void)slice;
  SM_ActorProgram_Params* p = ActParams<SM_ActorProgram_Params>(c, params);
  if (!p) return -1;
  const ActText actor(p->actor);
  if (actor.empty()) return -1;
  Obj* obj = nullptr;
  // The actor is asked for by creation, so a failure here is an error. The start of the program is
  // not checked: the action goes on either way.
  if (SceneManagerActorCreate(nullptr, actor, &obj) < 0 || !obj) return -1;
  const ActText name(p->program);
  ObjRunProgram(nullptr, obj, ProgramListNext(obj->oid, name, 0), nullptr);
  return PSM_NEXT;
}

// ---- Recovery points, sleeps, random branches --------------------------------------------------

HANDLER(SM_SetRecoveryPoint) {
  (void)params, (void)calls, (void)ms, (void)slice;
  SM_ParamsHead* head = ActHead(c, block);
  if (!head) return -1;
  // There is one point for each head, so a later one replaces it and the count starts again at 0.
  // SM_GotoRecoveryPoint adds 1 for each jump back.
  head->recoveryPc = c->pc;
  head->recoveryCount = 0;
  return PSM_NEXT;
}

HANDLER(SM_GotoRecoveryPoint) {
  (void)params, (void)calls, (void)ms, (void)slice;
  SM_ParamsHead* head = ActHead(c, block);
  if (!head) return -1;
  c->pc = head->recoveryPc;
  head->recoveryCount++;
  PSM_ExeContextLoadInstruction(c);
  return PSM_AGAIN;
}

HANDLER(SM_Sleep) {
  (void)block, (void)calls, (void)ms, (void)slice;
  uint32_t* frames = ActParams<uint32_t>(c, params);
  if (!frames) return -1;
  // Frames become ms at 16 each, so 60 waits 960. The product is formed in 64 bits and capped,
  // because a large count would otherwise wrap round to a short wait. The waiting itself is handed
  // to MSLEEP.
  const uint64_t total = static_cast<uint64_t>(*frames) * 16u;
  const uint32_t wait = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
  return ActRedirect(c, PSM_ACT_MSLEEP, "MSLEEP", &wait, sizeof wait);
}

HANDLER(SM_SleepRnd) {
  (void)block, (void)calls, (void)ms, (void)slice;
  SM_SleepRnd_Params* p = ActParams<SM_SleepRnd_Params>(c, params);
  if (!p) return -1;
  // Bounds given in the wrong order are swapped. The work is done in 64 bits because the distance
  // between two 32-bit values can exceed 32 signed bits. Equal bounds need no draw.
  int64_t lo = p->sleepMin, hi = p->sleepMax;
  if (lo > hi) {
    const int64_t t = lo;
    lo = hi;
    hi = t;
  }
  int64_t n = lo;
  if (hi != lo) {
    const uint64_t span = static_cast<uint64_t>(hi - lo);
    n = lo +
        static_cast<int64_t>(RandInt(span > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(span)));
  }
  // A negative count of frames waits nothing (0 is SLEEP 0: for ever, as MSLEEP 0).
  if (n < 0) return PSM_NEXT;
  const uint32_t frames = static_cast<uint32_t>(n);
  return ActRedirect(c, PSM_ACT_SLEEP, "SLEEP", &frames, sizeof frames);
}

Result RandomBranch(PSM_ExeContext* c, void* params, int gosub, bool nullIsEmpty) {
  SM_GosubRnd_Params* p = ActParams<SM_GosubRnd_Params>(c, params);
  if (!p) return -1;
  // GOTO_RND also treats the text "(null)" as an empty label; GOSUB_RND takes it as a real name.
  auto set = [&](int i) {
    const ActText label(p->labels[i].label);
    return !label.empty() && !(nullIsEmpty && strcmp(label, "(null)") == 0);
  };
  int index = 0;
  // The draw covers the unbroken run of labels from the start. With labels 0, 1, 2 and 4 set, n is
  // 3 and label 4 is not drawn. If either of the first two is empty there is no draw and label 0
  // is used.
  if (set(0) && set(1)) {
    int n = 2;
    while (n < SM_LABEL_COUNT && set(n)) n++;
    index = static_cast<int>(RandInt(static_cast<unsigned>(n)));
  }
  const ActText label(p->labels[index].label);
  return SM_Branch(c, label, gosub);
}

HANDLER(SM_GosubRnd) {
  (void)block, (void)calls, (void)ms, (void)slice;
  return RandomBranch(c, params, 1, false);
}

HANDLER(SM_GotoRnd) {
  (void)block, (void)calls, (void)ms, (void)slice;
  return RandomBranch(c, params, 0, true);
}

HANDLER(SM_MSleepTimer) {
  (void)block, (void)calls, (void)ms;
  SM_MSleep_Timer_Params* p = ActParams<SM_MSleep_Timer_Params>(c, params);
  if (!p) return -1;
  // The flags are tried in the order alt, game, phys, real, and the game clock is used when none
  // is set.
  int32_t step = FrameClock.gameMs;
  if (p->useAlt)
    step = FrameClock.altMs;
  else if (p->useGame)
    step = FrameClock.gameMs;
  else if (p->usePhys)
    step = FrameClock.physMs;
  else if (p->useReal)
    step = FrameClock.realMs;
  // The step is added after the test, so the wait ends one call after the sum has reached its
  // goal. With 100 ms and steps of 16, the sum goes 96, 112; the next call finds 112 and passes on
  // 16 + 112 - 100 = 28. A wait of 0 does not end.
  if (p->ms == 0 || p->elapsed < p->ms) {
    const int64_t elapsed = static_cast<int64_t>(p->elapsed) + step;
    p->elapsed = elapsed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(elapsed);
    return PSM_STAY;
  }
  // The time past the wait goes on to the next instruction (a negative wait counts as none).
  int64_t left = static_cast<int64_t>(step) + p->elapsed - (p->ms > 0 ? p->ms : 0);
  if (left < 0) left = 0;
  if (left > INT32_MAX) left = INT32_MAX;
  if (slice) *slice = static_cast<int32_t>(left);
  return PSM_NEXT;
}

// ---- How the program runs ----------------------------------------------------------------------

HANDLER(SM_ProgramFlags) {
  (void)calls, (void)ms, (void)slice;
  SM_ProgramFlags_Params* p = ActParams<SM_ProgramFlags_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  // The running instance is recognised among the owner's children by the address of its context.
  // The flag is only added: a zero realTime leaves an earlier setting as it is.
  for (Obj* child = ObjFirstChild(owner); child; child = ObjNextSibling(child)) {
    ObjExeContext* x = Instance(child);
    if (!x || &x->context != c) continue;
    if (p->realTime) x->programFlags |= OBJPROG_REAL_TIME;
    break;
  }
  return PSM_NEXT;
}

HANDLER(SM_SetLogFile) {
  (void)block, (void)calls, (void)ms, (void)slice;
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (p) StrCopyN(c->traceFile, p->name, sizeof c->traceFile);
  return PSM_NEXT;
}

// ---- Events ------------------------------------------------------------------------------------

HANDLER(SM_SetEventAction) {
  (void)block, (void)calls, (void)ms, (void)slice;
  SM_SetEventAction_Params* p = ActParams<SM_SetEventAction_Params>(c, params);
  if (!p) return -1;
  const ActText event(p->event);
  // A failure is only reported, so a program that names an unknown event keeps running.
  if (PSM_ExeContextEnableEventAction(c, event, p->enable) != 0) {
    printf("WARNING SM_SetEventAction - Failed to set event action %s\n", event.text);
  }
  return PSM_NEXT;
}

HANDLER(SM_DropEventAction) {
  (void)calls, (void)ms, (void)slice;
  SM_Name* p = ActParams<SM_Name>(c, params);
  if (!p) return -1;
  const ActText name(p->name);
  if (name.empty()) return -1;
  SM_ParamsHead* head = ActHead(c, block);
  Obj* self = head ? ObjGetById(head->self) : nullptr;
  // A single name is unbound from the triggers and then removed from the context. The context part
  // is done even when the program's own object cannot be found.
  if (strcmp(name, "*") != 0) {
    if (self) TriggerUnbindProgEvent(name, self);
    PSM_ExeContextRemoveEventAction(c, name);
    return PSM_NEXT;
  }
  if (self) {
    // The triggers are unbound while the list still exists, because the event names are read from
    // it; clearing comes last. Names that start with "local_" are passed over.
    for (ListNode* n = c->eventActions.head; n; n = n->next) {
      const PSM_EventAction* ea = static_cast<const PSM_EventAction*>(n->data);
      if (ea && strncmp(ea->event, "local_", 6) != 0) TriggerUnbindProgEvent(ea->event, self);
    }
  }
  PSM_ExeContextClearEventActions(c);
  return PSM_NEXT;
}

void Deliver(Obj* obj, const char* event) {
  if (obj) ObjDoEventActions(obj, event, nullptr, 0);
}

enum { kAttachedMax = 32 };

HANDLER(SM_SendLocalEvent) {
  (void)calls, (void)ms, (void)slice;
  SM_LocalEvent_Params* p = ActParams<SM_LocalEvent_Params>(c, params);
  Obj* owner = ActOwner(c, block);
  if (!p || !owner) return -1;
  const ActText event(p->event);
  // The id is kept so that the owner can be looked up again for the attachment target, after the
  // events before it have run and may have changed the objects.
  const uint32_t ownerId = owner->oid;
  if (p->toOwner) Deliver(owner, event);
  if (p->toChildren) {
    for (Obj* child = ObjFirstChild(owner); child; child = ObjNextSibling(child)) {
      Deliver(child, event);
    }
  }
  if (p->toSiblings) {
    // The sibling list is a ring, so the walk starts behind the owner and stops on coming back to
    // it. The owner is thus left out, and the list's head is skipped by its node type.
    for (IListNode* n = owner->lnk.next; n && n != &owner->lnk; n = n->next) {
      if (n->type == OBJ_NODE_OBJECT) Deliver(ObjFromNode(n), event);
    }
  }
  if (p->toParent) Deliver(ObjGetParent(owner), event);
  if (p->toAttached) {
    uint32_t ids[kAttachedMax];
    int count = 0;
    // The ids are copied out before anything is sent, because an event may attach or detach
    // objects and change the table during the walk. Each id is looked up again just before its
    // delivery. At most 32 attached objects are reached; the rest get no event.
    if (HashTable* inner = HashTable2DGetInnerById(ObjGetAttachPairs(), ownerId)) {
      uint32_t* all = nullptr;
      const int n = HashTableGetIds(inner, &all, 0);
      for (int i = 0; i < n && count < kAttachedMax; i++) ids[count++] = all[i];
      MemFree(all);
    }
    for (int i = 0; i < count; i++) Deliver(ObjGetById(ids[i]), event);
  }
  if (p->toAttachTarget) {
    Obj* self = ObjGetById(ownerId);
    Obj* attachment = self ? ObjFindChildAttachment(self) : nullptr;
    if (attachment) Deliver(ObjGetById(ObjAttachmentTargetId(attachment)), event);
  }
  return PSM_NEXT;
}

// The texts "NULL" and "(null)" count as no name, just like an empty one.
bool Named(const char* text) {
  return text[0] && strcmp(text, "NULL") != 0 && strcmp(text, "(null)") != 0;
}

HANDLER(SM_SendActorEvent) {
  (void)block, (void)calls, (void)ms, (void)slice;
  SM_SendActorEvent_Params* p = ActParams<SM_SendActorEvent_Params>(c, params);
  if (!p) return -1;
  const ActText actor(p->actor), event(p->event);
  if (!Named(actor) || !Named(event)) return -1;
  // The actor has to exist already: unlike SM_ActorWithProgram, this does not create it, and a
  // missing one gives -1.
  Obj* obj = ObjGetById(SceneManagerActorGetId(actor));
  if (!obj) return -1;
  ObjDoEventActions(obj, event, nullptr, 0);
  return PSM_NEXT;
}

// Answers the query with the member's bytes: at most the member (from the addressed element to
// the member's end) and never past the params block; the rest of the destination is zeroed.
HANDLER(SM_EaGetSmParam) {
  (void)params, (void)calls, (void)ms, (void)slice;
  // Works only while an event is being handled, because the query arrives as the event's argument.
  // Outside an event, or without a destination, it does nothing.
  if (!c || !c->eventAction || !c->eventArg) return PSM_NEXT;
  SMParamQuery* q = static_cast<SMParamQuery*>(c->eventArg);
  if (!q->dest || q->length <= 0) return PSM_NEXT;
  uint8_t* dest = static_cast<uint8_t*>(q->dest);
  const size_t length = static_cast<size_t>(q->length);
  char path[sizeof q->path], type[sizeof q->typeName];
  StrCopyN(path, q->path, sizeof path);
  StrCopyN(type, q->typeName, sizeof type);
  size_t copied = 0;
  if (block && c->stateMachine) {
    const RTDataType* memberType = nullptr;
    const RTDataMember* member = nullptr;
    int elements = 0;
    uint8_t* at = static_cast<uint8_t*>(RTDT_FindMember(c->stateMachine->registry, type, path,
                                                        block, &memberType, &member, &elements));
    uint8_t* start = static_cast<uint8_t*>(block);
    uint8_t* end = start + c->stateMachine->paramsSize;
    // The address must lie inside the params block, and the size is cut at the block's end. Four
    // elements of 4 bytes make 16: a query for 8 bytes gets 8, and one for 32 gets 16 followed by
    // 16 zeros. A count of 0 is taken as one element.
    if (at && memberType && at >= start && at < end) {
      size_t bytes = static_cast<size_t>(memberType->size) * (elements > 0 ? elements : 1);
      if (bytes > static_cast<size_t>(end - at)) bytes = static_cast<size_t>(end - at);
      copied = bytes < length ? bytes : length;
      memcpy(dest, at, copied);
    }
  }
  // This also runs when the member was not found, so the asker then reads zeros and not old
  // memory.
  if (copied < length) memset(dest + copied, 0, length - copied);
  return PSM_NEXT;
}

HANDLER(SM_KillPrime) {
  (void)params, (void)calls, (void)ms, (void)slice;
  Obj* owner = ActOwner(c, block);
  if (!owner) return -1;
  // "die" is sent before the kill so that the owner's handlers still find it. When this action is
  // itself run by a "die" handler, the event is not sent again, which would otherwise call itself
  // without end.
  const bool inDie = c->eventAction && strcmp(c->eventAction->event, "die") == 0;
  if (!inDie) ObjDoEventActions(owner, "die", nullptr, 0);
  ObjKill(owner);
  return PSM_END;
}

HANDLER(SM_Advance) {
  (void)params, (void)calls, (void)ms, (void)slice;
  Obj* owner = ActOwner(c, block);
  if (!owner) return -1;
  // The other programs of the owner are ended, and the one running this action is spared by its
  // context.
  ObjKillProgramsExcept(c, owner);
  return PSM_NEXT;
}

#define ROW(id, name, type, fn) \
  { id, name, type, 0, 0, fn, nullptr }
// GOSUB_RND and GOTO_RND share one params type, as do RUN_PROGRAM and RUN_FREE_PROGRAM. The type
// text has to match the struct its handler casts to.
const PSM_Action kRows[] = {
    ROW(24, "RUN_PROGRAM", "SM_RunProgram_Params", SM_RunProgram),
    ROW(25, "RUN_FREE_PROGRAM", "SM_RunProgram_Params", SM_RunFreeProgram),
    ROW(26, "RUN_PROGRAM_WITH_PARAMS_PTR", "SM_RunProgWithParamsPtr_Params",
        SM_RunProgWithParamsPtr),
    ROW(27, "SWITCH_PROGRAM", "SM_Name", SM_SwitchProgram),
    ROW(28, "SLEEP", "unsigned int", SM_Sleep),
    ROW(29, "SLEEP_RND", "SM_SleepRnd_Params", SM_SleepRnd),
    ROW(30, "GOSUB_RND", "SM_GosubRnd_Params", SM_GosubRnd),
    ROW(31, "GOTO_RND", "SM_GosubRnd_Params", SM_GotoRnd),
    ROW(32, "SET_RECOVERY_POINT", "NULL", SM_SetRecoveryPoint),
    ROW(33, "GOTO_RECOVERY_POINT", "NULL", SM_GotoRecoveryPoint),
    ROW(41, "SEND_LOCAL_EVENT", "SM_LocalEvent_Params", SM_SendLocalEvent),
    ROW(42, "SEND_ACTOR_EVENT", "SM_SendActorEvent_Params", SM_SendActorEvent),
    ROW(43, "DROP_EVENT_ACTION", "SM_Name", SM_DropEventAction),
    ROW(44, "SET_EVENT_ACTION", "SM_SetEventAction_Params", SM_SetEventAction),
    ROW(149, "KILLPRIME", "NULL", SM_KillPrime),
    ROW(154, "ADVANCE", "NULL", SM_Advance),
    ROW(179, "MSLEEP_TIMER", "SM_MSleep_Timer_Params", SM_MSleepTimer),
    ROW(225, "EA_GET_SM_PARAM", "NULL", SM_EaGetSmParam),
    ROW(229, "SET_LOGFILE", "SM_Name", SM_SetLogFile),
    ROW(297, "ACTOR_WITH_PROGRAM", "SM_ActorProgram_Params", SM_ActorWithProgram),
    ROW(300, "PROGRAM_FLAGS", "SM_ProgramFlags_Params", SM_ProgramFlags),
};
#undef ROW

}  // namespace

// The table is static, so the caller gets a pointer it must not free; the count may be left out
// with null.
const PSM_Action* ActControlRows(int* count) {
  if (count) *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}
