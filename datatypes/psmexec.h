// The state-machine execution engine: one running program (PSM_ExeContext) with its program
// counter, time bookkeeping, call and loop stacks, event actions and params block.
// PSM_ExeContextStep gives the program one time slice, calling action handlers until one waits
// or the program ends.
// Depends on: core/alloc, core/clock, core/fileutil, core/list, core/strcopy, datatypes/psm,
// datatypes/rtdtvalue.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/clock.h"
#include "core/list.h"
#include "datatypes/psm.h"

// Results of PSM_ExeContextStep (3 without context).
enum {
  PSM_STEP_WAITING = 0,     // the slice is used up; the program waits
  PSM_STEP_LOOP_LIMIT = 2,  // too many again-now results; carries on at the next step
  PSM_STEP_NO_ACTION = 9,   // no action is current while pc lies inside the program
  PSM_STEP_ENDED = 10,      // the program has ended
};

// Results of PSM_ExeContextDoEventAction besides 0, 1 (none of that name) and 4.
enum {
  PSM_EVENT_NOMEM = 5,
  PSM_EVENT_NO_ACTION = 11,
  PSM_EVENT_DISABLED = 12,
};

enum { PSM_TRACE_PATH_MAX = 32 };

// A loop record of the loop stack.
struct PSM_LoopRecord {
  int32_t body;       // index of the instruction after the DO
  int32_t remaining;  // count left
};

struct PSM_ExeContext {
  PSM_StateMachine* stateMachine;
  void* paramsBlock;
  PSM_Program* program;  // shared, not owned
  int32_t pc;
  int32_t entries;     // how many times an instruction has been made current
  void* paramsBuffer;  // the current instruction's params live here
  int32_t totalMs;
  int32_t steps;                 // handler calls so far
  PSM_EventAction* eventAction;  // set while an event action runs
  void* eventArg;
  RTDTParser* registry;  // for trace lines
  List eventActions;     // own copies of the program's event actions
  List buffers;          // owns paramsBuffer and a params block the context made
  List callStack;        // int32 return indices, most recent first
  List loopStack;        // PSM_LoopRecord, most recent first
  int32_t loopLimit;     // again-now results one step may take
  int32_t instrMs;
  int32_t instrCalls;
  PSM_Action* action;  // of the current instruction, or none
  void* instrParams;
  int32_t instrParamsSize;
  Stopwatch stopwatch;
  Allocator allocator;
  char traceFile[PSM_TRACE_PATH_MAX];
  int32_t paramsBufferSize;  // bytes of paramsBuffer; copies into it never go beyond
};

int PSM_ExeContextInit(PSM_ExeContext* context, PSM_StateMachine* set, void* paramsBlock,
                       PSM_Program* program, AllocFn alloc, FreeFn free);
int PSM_ExeContextSetInstruction(PSM_ExeContext* context, const PSM_Instruction* instruction);
int PSM_ExeContextLoadInstruction(PSM_ExeContext* context);
// slice: milliseconds on offer (none: the context's own real-time clock); on return it holds
// what was left.
int PSM_ExeContextStep(PSM_ExeContext* context, int32_t* slice);
int PSM_ExeContextSetLoopLimit(PSM_ExeContext* context, int32_t limit);
int PSM_ExeContextFree(PSM_ExeContext* context);

int PSM_ExeContextAddEventActions(PSM_ExeContext* context, const PSM_EventAction* records,
                                  int count);
PSM_EventAction* PSM_ExeContextFindEventAction(PSM_ExeContext* context, const char* event);
int PSM_ExeContextRemoveEventAction(PSM_ExeContext* context, const char* event);
int PSM_ExeContextClearEventActions(PSM_ExeContext* context);
int PSM_ExeContextEnableEventAction(PSM_ExeContext* context, const char* event, int enable);
int PSM_ExeContextDoEventAction(PSM_ExeContext* context, const char* event, void* argument);
// Appends an enabled event action for the event that runs the named action without params (found
// by name when the event arrives). Nothing when a name does not fit 31 characters.
void PSM_ExeContextAddNamedEventAction(PSM_ExeContext* context, const char* event,
                                       const char* actionName);
