// State machines and programs: a state machine is a named set of actions sharing one params
// type; a program is read from text (one instruction per line, plus STATEMACHINE, SMPARAM and
// EVENTACTION keyword lines) and runs against a state machine in an execution context
// (datatypes/psmexec.h).
//
// Result codes of this module: 0 ok, 3 missing record, 4 bad argument, 6 no memory, 7 file not
// opened or not loaded, 8 private registry not made.
// Depends on: core/alloc, core/fileutil, core/gamelog, core/list, core/strcopy, datatypes/psmcore,
// datatypes/rtdt, datatypes/rtdtvalue.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/list.h"
#include "datatypes/rtdt.h"

enum {
  PSM_OK = 0,
  PSM_ERR_RECORD = 3,
  PSM_ERR_ARG = 4,
  PSM_ERR_NOMEM = 6,
  PSM_ERR_FILE = 7,
  PSM_ERR_REGISTRY = 8,
};

enum {
  PSM_NAME_MAX = 32,         // set, program, action and event names: 31 characters
  PSM_TYPE_NAME_MAX = 64,    // params type names: 63 characters
  PSM_PARAM_PATH_MAX = 256,  // SMPARAM member path: 255 characters
  PSM_PARAM_VALUE_MAX = 32,  // SMPARAM value text: 31 characters
  PSM_LINE_MAX = 1024,       // program lines keep at most 1023 characters
  PSM_PARAMS_MAX = 1024,     // an instruction's params record is at most this many bytes
  PSM_ID_TABLE_MAX = 4096,   // action ids below this are found through the set's id table
};

// Ids of the core actions (rows of gPSM_CoreActions, datatypes/psmcore.h).
enum {
  PSM_ACT_MSLEEP = 0,
  PSM_ACT_SLOOP = 1,
  PSM_ACT_LABEL = 2,
  PSM_ACT_GOTO = 3,
  PSM_ACT_GOSUB = 4,
  PSM_ACT_RETURN = 5,
  PSM_ACT_INTERRUPT = 6,
  PSM_ACT_DO = 7,
  PSM_ACT_LOOP = 8,
  PSM_ACT_EXIT = 9,
  PSM_ACT_SET_PARAM = 10,
  PSM_ACT_PRINT = 11,
  PSM_ACT_COMMENT = 12,      // "//"
  PSM_ACT_BLOCK_BEGIN = 13,  // "/*"
  PSM_ACT_UNNAMED = 14,      // blank lines, text inside comment blocks
  PSM_ACT_BLOCK_END = 15,    // "*/"
  PSM_CORE_ACTION_COUNT = 16,
};

// Results of an action handler.
enum {
  PSM_STAY = 0,   // the instruction stays current; the slice is used up
  PSM_AGAIN = 1,  // run the current instruction again now (counted against the loop limit)
  PSM_NEXT = 2,   // go on with the next instruction
  PSM_END = 3,    // end the program
};

struct PSM_ExeContext;

// (context, params block, instruction params, calls, instrMs, slice in/out) -> handler result.
typedef int32_t (*PSM_ActionHandler)(PSM_ExeContext* context, void* paramsBlock, void* instrParams,
                                     int32_t calls, int32_t instrMs, int32_t* slice);
typedef void (*PSM_ActionLeave)(PSM_ExeContext* context, void* paramsBlock, void* instrParams);
typedef void (*PSM_FrameHook)(PSM_ExeContext* context, void* paramsBlock, int32_t slice);

struct PSM_Action {
  uint32_t id;
  char name[PSM_NAME_MAX];
  char paramsType[PSM_TYPE_NAME_MAX];  // "NULL": no params
  uint32_t paramsSize;                 // 0 in tables: filled from the registry when added
  uint32_t flag;                       // not read by the engine
  PSM_ActionHandler handler;           // none: the engine moves on
  PSM_ActionLeave leave;               // called when the engine leaves an instruction of it
};

struct PSM_StateMachine {
  char name[PSM_NAME_MAX];
  char paramsType[PSM_TYPE_NAME_MAX];
  uint32_t paramsSize;      // 0 when the params type is not registered
  PSM_FrameHook frameHook;  // called after steps; none in this system
  List actions;             // copies of PSM_Action rows, in the order added
  RTDTParser* registry;
  Allocator allocator;
  // Lookup by id: byId[id] is the action with that id (ids below byIdCount), rebuilt whenever
  // actions are added.
  PSM_Action** byId;
  uint32_t byIdCount;
};

struct PSM_Instruction {
  char actionName[PSM_NAME_MAX];  // "//", "/*", "*/" for comments; empty for the unnamed action
  int32_t actionId;               // id in the set it was last bound to (0 until bound)
  void* params;                   // the params bytes that follow the record in its node, or none
  int32_t paramsSize;
};

struct PSM_EventAction {
  uint8_t disabled;  // 0 = enabled
  char event[PSM_NAME_MAX];
  PSM_Instruction instruction;
};

struct PSM_Param {
  char path[PSM_PARAM_PATH_MAX];
  char value[PSM_PARAM_VALUE_MAX];
};

struct PSM_Program {
  char name[PSM_NAME_MAX];
  char stateMachineName[PSM_NAME_MAX];
  List instructions;  // PSM_Instruction + params; the index is the program counter
  List eventActions;  // PSM_EventAction + params
  List params;        // PSM_Param
  RTDTParser* registry;
  Allocator allocator;
  // Instruction index for constant-time lookups by program counter; rebuilt when the
  // instructions change (at the end of a parse, and when actions are bound).
  PSM_Instruction** index;
  int32_t indexCount;
  int32_t indexStale;
};

// ---- Engine defaults ----------------------------------------------------------------------

// Registry and allocation pair that state machines, programs and contexts take by default.
// Without a registry a private one is made (26 built-in types, ptrSize 4, malloc and free).
int PSM_Init(RTDTParser* registry, AllocFn alloc, FreeFn free);
RTDTParser* PSM_DefaultRegistry();
Allocator PSM_DefaultAllocator();
// Releases the private registry and forgets the defaults (tests, shutdown).
void PSM_Shutdown();

// ---- State machines -----------------------------------------------------------------------

int PSM_StateMachineInit(PSM_StateMachine* set, const char* name, const char* paramsType,
                         RTDTParser* registry, AllocFn alloc, FreeFn free);
int PSM_StateMachineAddActions(PSM_StateMachine* set, const PSM_Action* rows, int count);
int PSM_StateMachineAddCoreActions(PSM_StateMachine* set);
PSM_Action* PSM_StateMachineFindAction(PSM_StateMachine* set, const char* name);
PSM_Action* PSM_StateMachineFindActionById(PSM_StateMachine* set, uint32_t id);
uint32_t PSM_StateMachineMaxParamsSize(PSM_StateMachine* set);
int PSM_StateMachineFree(PSM_StateMachine* set);
int PSM_ActionInit(PSM_Action* action, uint32_t id, const char* name, const char* paramsType,
                   uint32_t paramsSize, PSM_ActionHandler handler, PSM_ActionLeave leave);
int PSM_ActionSetParamsSize(PSM_Action* action, uint32_t size);
int PSM_StateMachineDump(PSM_StateMachine* set, const char* path, int withTypes);

// ---- Programs -----------------------------------------------------------------------------

int PSM_ProgramInit(PSM_Program* program, const char* name, const char* stateMachineName,
                    AllocFn alloc, FreeFn free);
int PSM_ProgramParse(PSM_Program* program, PSM_StateMachine* set, const char* text);
int PSM_ProgramLoadFile(PSM_Program* program, PSM_StateMachine* set, const char* path);
int PSM_ProgramWrite(PSM_Program* program, PSM_StateMachine* set, const char* path);
int PSM_ProgramBindActions(PSM_Program* program, PSM_StateMachine* set);
int PSM_ProgramInsertInstructions(PSM_Program* program, const PSM_Instruction* records, int count,
                                  int index);
int PSM_ProgramRemoveInstructions(PSM_Program* program, int count, int index);
PSM_Instruction* PSM_ProgramInstructionAt(PSM_Program* program, int index);
int PSM_ProgramInstructionCount(const PSM_Program* program);
int PSM_ProgramFindLabel(PSM_Program* program, const char* label);
int PSM_ProgramAddEventActions(PSM_Program* program, const PSM_EventAction* records, int count);
PSM_EventAction* PSM_ProgramFindEventAction(PSM_Program* program, const char* event);
int PSM_ProgramRemoveEventAction(PSM_Program* program, const char* event);
int PSM_ProgramAddParams(PSM_Program* program, const PSM_Param* records, int count);
PSM_Param* PSM_ProgramFindParam(PSM_Program* program, const char* path);
int PSM_ProgramRemoveParam(PSM_Program* program, const char* path);
int PSM_ProgramSetParam(PSM_Program* program, const char* path, const char* value);
int PSM_ProgramApplyParams(PSM_Program* program, const char* paramsType, void* paramsBlock);
int PSM_ProgramFree(PSM_Program* program);
