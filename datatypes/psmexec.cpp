/*
 * Runs one program against a set of actions. Init builds the lists, the params buffer and, when
 * none is given, a params block; Step then offers a time slice to the current action's handler and
 * follows its result: wait, run again, advance or end. Each change of instruction goes through
 * SetInstruction, which ends the old action and copies the new params into the one shared buffer.
 * Event actions run beside this flow through DoEventAction, on their own copy of params, and touch
 * the program position only when they end the program. Free must come last, as it wipes the whole
 * context.
 */
#include "datatypes/psmexec.h"

#include <stdio.h>
#include <string.h>

#include "core/fileutil.h"
#include "core/strcopy.h"
#include "datatypes/rtdtvalue.h"

enum { TRACE_VALUES_MAX = 64 };  // params in a trace line: at most 63 characters

// The buffers list owns paramsBuffer and a params block made by Init, so both pointers dangle
// after this. Both callers therefore zero the context straight afterwards, and not before, since
// that would lose the list heads and leak the nodes.
static void ClearLists(PSM_ExeContext* c) {
  ListClear(&c->eventActions);
  ListClear(&c->buffers);
  ListClear(&c->callStack);
  ListClear(&c->loopStack);
}

int PSM_ExeContextInit(PSM_ExeContext* context, PSM_StateMachine* set, void* paramsBlock,
                       PSM_Program* program, AllocFn alloc, FreeFn free) {
  if (!context || !set) return PSM_ERR_ARG;
  memset(context, 0, sizeof *context);
  context->allocator = PSM_DefaultAllocator();
  if (alloc) context->allocator.alloc = alloc;
  if (free) context->allocator.free = free;
  List* lists[] = {&context->eventActions, &context->buffers, &context->callStack,
                   &context->loopStack};
  // The lists must have their allocator before the first push below, and must be valid before any
  // jump to nomem, which clears all four.
  for (List* l : lists) {
    ListInit(l);
    ListSetAllocator(l, context->allocator.alloc, context->allocator.free);
  }
  StopwatchReset(&context->stopwatch);
  context->stateMachine = set;
  context->program = program;
  if (program) PSM_ProgramBindActions(program, set);

  // One buffer sized for the largest params of any action in the set serves all instructions in
  // turn. If no action takes params there is no buffer, and SetInstruction then leaves instrParams
  // null.
  const uint32_t largest = PSM_StateMachineMaxParamsSize(set);
  if (largest > 0) {
    ListNode* node = ListPushBack(&context->buffers, nullptr, (int32_t)largest);
    if (!node) goto nomem;
    context->paramsBuffer = node->data;
    context->paramsBufferSize = (int32_t)largest;
  }
  if (program) {
    for (ListNode* n = program->eventActions.head; n; n = n->next) {
      if (PSM_ExeContextAddEventActions(context, (const PSM_EventAction*)n->data, 1) != 0) {
        goto nomem;
      }
    }
  }
  context->paramsBlock = paramsBlock;
  // A block passed in by the caller stays the caller's; only a block made here goes into buffers
  // and is freed with the context.
  if (!paramsBlock && set->paramsSize > 0) {
    ListNode* node = ListPushBack(&context->buffers, nullptr, (int32_t)set->paramsSize);
    if (!node) goto nomem;
    context->paramsBlock = node->data;
  }
  context->registry = PSM_DefaultRegistry();
  if (program && context->paramsBlock) {
    PSM_ProgramApplyParams(program, set->paramsType, context->paramsBlock);
  }
  return PSM_OK;

nomem:
  ClearLists(context);
  memset(context, 0, sizeof *context);
  return PSM_ERR_NOMEM;
}

// Appends "  " and the params rendered on one line when they can be shown.
static void TraceParams(PSM_ExeContext* c, const PSM_Action* action, const void* params,
                        int32_t size, char* line, int capacity) {
  // The params are formatted only if the registry knows their type and that type fits in the bytes
  // at hand. A 12-byte type with 8 bytes of params is left out, because the formatter would read 4
  // bytes past the end.
  if (!params || size <= 0 || !c->registry || !action) return;
  const RTDataType* t = RTDT_FindType(c->registry, action->paramsType);
  if (!t || t->size > (uint32_t)size) return;
  char values[TRACE_VALUES_MAX];
  RTDT_FormatValues(c->registry, action->paramsType, params, values, sizeof values, ",", nullptr);
  StrAppend2(line, "  ", values, capacity);
}

static void Trace(PSM_ExeContext* c, const char* kind, const PSM_Action* action, const void* params,
                  int32_t size) {
  char line[256];
  line[0] = 0;
  if (c->program) StrCopyN(line, c->program->name, sizeof line);
  StrAppend2(line, kind, nullptr, sizeof line);
  if (action && action->name[0]) {
    StrAppend2(line, action->name, nullptr, sizeof line);
    TraceParams(c, action, params, size, line, sizeof line);
  }
  // Every trace line ends with a line feed, also for the unnamed action of blank lines.
  StrAppend2(line, "\n", nullptr, sizeof line);
  FileWriteString(c->traceFile, line, 1);
}

// Makes an instruction current, or none when it is null. It does not change pc, so callers set pc
// themselves before or after.
int PSM_ExeContextSetInstruction(PSM_ExeContext* context, const PSM_Instruction* instruction) {
  if (!context) return PSM_ERR_RECORD;
  PSM_ExeContext* c = context;
  // The leave hook needs the outgoing action's params, so it runs before the shared buffer is
  // overwritten below.
  if (c->action && c->action->leave) c->action->leave(c, c->paramsBlock, c->instrParams);
  c->action = nullptr;
  c->instrParams = nullptr;
  c->instrParamsSize = 0;
  if (instruction) {
    // The id is tried first and the name is the fallback. If neither is in the set, action stays
    // null and Step reports PSM_STEP_NO_ACTION while pc is inside the program.
    PSM_Action* a =
        PSM_StateMachineFindActionById(c->stateMachine, (uint32_t)instruction->actionId);
    if (!a) a = PSM_StateMachineFindAction(c->stateMachine, instruction->actionName);
    c->action = a;
    if (instruction->params && instruction->paramsSize > 0 && c->paramsBuffer) {
      int32_t n = instruction->paramsSize;
      // Params longer than the buffer are cut to its size, and instrParamsSize holds the cut
      // length. The copy is a memmove because the source may overlap the buffer itself.
      if (n > c->paramsBufferSize) n = c->paramsBufferSize;
      memmove(c->paramsBuffer, instruction->params, (size_t)n);
      c->instrParams = c->paramsBuffer;
      c->instrParamsSize = n;
    }
  }
  if (c->traceFile[0]) Trace(c, " - INSTRUCTION - ", c->action, c->instrParams, c->instrParamsSize);
  c->instrMs = 0;
  c->instrCalls = 0;
  // Step compares this counter around a handler call to notice that the handler made another
  // instruction current.
  c->entries++;
  return PSM_OK;
}

int PSM_ExeContextLoadInstruction(PSM_ExeContext* context) {
  if (!context) return PSM_ERR_RECORD;
  return PSM_ExeContextSetInstruction(context,
                                      PSM_ProgramInstructionAt(context->program, context->pc));
}

static int32_t InstructionCount(const PSM_ExeContext* c) {
  return PSM_ProgramInstructionCount(c->program);
}

static void FrameHook(PSM_ExeContext* c, int32_t slice) {
  if (c->stateMachine->frameHook) c->stateMachine->frameHook(c, c->paramsBlock, slice);
}

// Loops until a handler returns PSM_STAY, the program ends, no action is current or the loop limit
// is passed. Several instructions can thus run in one slice, each getting what the previous one
// left. The frame hook runs on the waiting and no-action exits, with the slice as first offered,
// but not on the PSM_END or loop-limit exits.
int PSM_ExeContextStep(PSM_ExeContext* context, int32_t* slicePointer) {
  if (!context) return PSM_ERR_RECORD;
  PSM_ExeContext* c = context;
  // steps stays 0 until a current action has been run, so the clock starts with the first real
  // step and not at Init. An instruction already made current by the caller is kept.
  if (c->steps == 0) {
    StopwatchReset(&c->stopwatch);
    StopwatchStart(&c->stopwatch);
    c->totalMs = 0;
    if (!c->action) PSM_ExeContextLoadInstruction(c);
  }
  // Without a slice from the caller, the time on offer is what the clock shows beyond the time
  // already counted: with 116 ms elapsed and totalMs at 100, the slice is 16.
  int32_t slice =
      slicePointer ? *slicePointer : (int32_t)StopwatchElapsedMs(&c->stopwatch) - c->totalMs;
  const int32_t entrySlice = slice;
  int32_t again = 0;
  for (;;) {
    c->totalMs += slice;
    if (!c->action) {
      FrameHook(c, entrySlice);
      if (slicePointer) *slicePointer = slice;
      // Running off the last instruction also lands here: pc then equals the instruction count,
      // which gives PSM_STEP_ENDED.
      return c->pc < InstructionCount(c) ? PSM_STEP_NO_ACTION : PSM_STEP_ENDED;
    }
    c->instrMs += slice;
    const int32_t entries = c->entries;
    // An action without a handler counts as done at once, and the whole slice passes to the next
    // instruction.
    int32_t result = PSM_NEXT;
    if (c->action->handler) {
      result =
          c->action->handler(c, c->paramsBlock, c->instrParams, c->instrCalls, c->instrMs, &slice);
    }
    c->steps++;
    // If the handler switched instructions, SetInstruction has just reset instrCalls to 0.
    // Counting here would hide the first call from the new instruction's handler.
    if (entries == c->entries) c->instrCalls++;
    if (result < 0) result = PSM_NEXT;
    // Waiting uses up the whole slice, whatever the handler left in it, so the caller gets 0 back.
    if (result == PSM_STAY) {
      slice = 0;
      break;
    }
    // A result above 3 (no handler of this system gives one) runs the handler again, counted
    // like again-now so that it cannot hold the frame for ever.
    if (result == PSM_AGAIN || result > PSM_END) {
      // A limit of 3 lets three such results through and the fourth ends the step. Init leaves the
      // limit at 0, so until PSM_ExeContextSetLoopLimit is called the first one ends it.
      if (++again > c->loopLimit) {
        if (slicePointer) *slicePointer = slice;
        return PSM_STEP_LOOP_LIMIT;
      }
    } else if (result == PSM_NEXT) {
      c->pc++;
      PSM_ExeContextLoadInstruction(c);
    } else if (result == PSM_END) {
      c->pc = InstructionCount(c);
      // Setting no instruction runs the leave hook of the ending action before the step returns.
      PSM_ExeContextSetInstruction(c, nullptr);
      if (slicePointer) *slicePointer = slice;
      return PSM_STEP_ENDED;
    }
    // Time not used is offered again in the next pass and counted then.
    if (slice != 0) {
      c->instrMs -= slice;
      c->totalMs -= slice;
    }
  }
  FrameHook(c, entrySlice);
  if (slicePointer) *slicePointer = slice;
  return PSM_STEP_WAITING;
}

int PSM_ExeContextSetLoopLimit(PSM_ExeContext* context, int32_t limit) {
  if (!context) return PSM_ERR_ARG;
  context->loopLimit = limit;
  return PSM_OK;
}

// Clears the context's own lists only; the program, the set and a params block given by the caller
// are left alone. No leave hook is called for a current action.
int PSM_ExeContextFree(PSM_ExeContext* context) {
  if (!context) return PSM_ERR_ARG;
  ClearLists(context);
  memset(context, 0, sizeof *context);
  return PSM_OK;
}

// ---- Event actions ------------------------------------------------------------------------

int PSM_ExeContextAddEventActions(PSM_ExeContext* context, const PSM_EventAction* records,
                                  int count) {
  if (!context || !records || count <= 0) return PSM_ERR_ARG;
  for (int i = 0; i < count; i++) {
    const PSM_EventAction* r = &records[i];
    const int32_t size =
        (r->instruction.params && r->instruction.paramsSize > 0) ? r->instruction.paramsSize : 0;
    // Record and params share one node, the params directly behind the record, so freeing the node
    // frees both. If a later record fails to allocate, those already added stay in the list.
    ListNode* node =
        ListPushBack(&context->eventActions, nullptr, (int32_t)sizeof(PSM_EventAction) + size);
    if (!node) return PSM_ERR_NOMEM;
    PSM_EventAction* copy = (PSM_EventAction*)node->data;
    memcpy(copy, r, sizeof *copy);
    copy->disabled = 0;
    // The names are compared with strcmp later, so a terminator is forced in case the source
    // filled the whole field.
    copy->event[PSM_NAME_MAX - 1] = 0;
    copy->instruction.actionName[PSM_NAME_MAX - 1] = 0;
    copy->instruction.params = size > 0 ? (uint8_t*)copy + sizeof *copy : nullptr;
    copy->instruction.paramsSize = size;
    if (size > 0) memcpy(copy->instruction.params, r->instruction.params, (size_t)size);
  }
  return PSM_OK;
}

// Records are appended, so among duplicates of an event the oldest is found. Removing it brings
// the next one into effect.
PSM_EventAction* PSM_ExeContextFindEventAction(PSM_ExeContext* context, const char* event) {
  if (!context || !event) return nullptr;
  for (ListNode* n = context->eventActions.head; n; n = n->next) {
    PSM_EventAction* ea = (PSM_EventAction*)n->data;
    if (ea && strcmp(ea->event, event) == 0) return ea;
  }
  return nullptr;
}

int PSM_ExeContextRemoveEventAction(PSM_ExeContext* context, const char* event) {
  if (!context || !event) return PSM_ERR_ARG;
  for (ListNode* n = context->eventActions.head; n; n = n->next) {
    const PSM_EventAction* ea = (const PSM_EventAction*)n->data;
    if (ea && strcmp(ea->event, event) == 0) {
      ListUnlink(&context->eventActions, n);
      ListNodeFree(n);
      break;
    }
  }
  return PSM_OK;
}

int PSM_ExeContextClearEventActions(PSM_ExeContext* context) {
  if (!context) return PSM_ERR_ARG;
  ListClear(&context->eventActions);
  return PSM_OK;
}

int PSM_ExeContextEnableEventAction(PSM_ExeContext* context, const char* event, int enable) {
  if (!context || !event) return PSM_ERR_ARG;
  const bool all = strcmp(event, "*") == 0;
  // 1 means no match so far. Bad node data puts PSM_ERR_NOMEM in its place, which later matches do
  // not overwrite. "*" on an empty list counts as success.
  int result = 1;
  for (ListNode* n = context->eventActions.head; n; n = n->next) {
    PSM_EventAction* ea = (PSM_EventAction*)n->data;
    if (!ea) {
      fprintf(stderr, "WARNING: Invalid list node data in PSM_ExeContext!\n");
      result = PSM_ERR_NOMEM;
      continue;
    }
    if (!all && strcmp(ea->event, event) != 0) continue;
    ea->disabled = enable ? 0 : 1;
    if (result == 1) result = PSM_OK;
    if (!all) break;
  }
  if (all && result == 1) result = PSM_OK;
  return result;
}

int PSM_ExeContextDoEventAction(PSM_ExeContext* context, const char* event, void* argument) {
  if (!context || !event || !context->stateMachine) return PSM_ERR_ARG;
  PSM_ExeContext* c = context;
  PSM_EventAction* ea = PSM_ExeContextFindEventAction(c, event);
  if (!ea) return 1;
  if (ea->disabled) return PSM_EVENT_DISABLED;
  PSM_Action* action = PSM_StateMachineFindAction(c->stateMachine, ea->instruction.actionName);
  if (!action) return PSM_EVENT_NO_ACTION;

  // A private copy, at least as large as the action's params, so the handler may change it.
  void* copy = nullptr;
  int32_t copySize = 0;
  if (ea->instruction.params && ea->instruction.paramsSize > 0) {
    copySize = ea->instruction.paramsSize;
    // With 4 bytes stored for an action that takes 12, the handler gets 12 bytes, the last 8 zero.
    // An event action without params passes null, whatever size the action declares.
    if ((int32_t)action->paramsSize > copySize) copySize = (int32_t)action->paramsSize;
    copy = AllocatorAlloc(&c->allocator, (size_t)copySize);
    if (!copy) return PSM_EVENT_NOMEM;
    memset(copy, 0, (size_t)copySize);
    memcpy(copy, ea->instruction.params, (size_t)ea->instruction.paramsSize);
  }
  c->eventAction = ea;
  c->eventArg = argument;
  int32_t slice = 0;
  int32_t result = PSM_NEXT;
  // The handler sees zero calls, zero time and an empty slice. Of its results only PSM_END has an
  // effect here: it moves pc to the end and drops the current action, so the next Step reports the
  // end.
  if (action->handler) result = action->handler(c, c->paramsBlock, copy, 0, 0, &slice);
  if (result == PSM_END) {
    c->pc = InstructionCount(c);
    c->action = nullptr;
    c->instrParams = nullptr;
    c->instrParamsSize = 0;
  }
  c->eventAction = nullptr;
  c->eventArg = nullptr;
  if (c->traceFile[0]) Trace(c, " - EVENTACTION - ", action, copy, copySize);
  if (copy) AllocatorFree(&c->allocator, copy);
  return PSM_OK;
}

void PSM_ExeContextAddNamedEventAction(PSM_ExeContext* context, const char* event,
                                       const char* actionName) {
  if (!context || !event || !actionName) return;
  // Over-long names are refused instead of cut, since a cut name could match a different event or
  // action.
  if (strlen(event) >= PSM_NAME_MAX || strlen(actionName) >= PSM_NAME_MAX) return;
  PSM_EventAction record;
  memset(&record, 0, sizeof record);
  StrCopyN(record.event, event, sizeof record.event);
  StrCopyN(record.instruction.actionName, actionName, sizeof record.instruction.actionName);
  PSM_ExeContextAddEventActions(context, &record, 1);
}
