/*
 * Implements the handlers of the core actions: waits, jumps, calls, counted loops, param
 * assignment, printing and comments. A handler steers the run through its result and through what
 * it changes in the context. Jumps resolve their text with PSM_JumpTarget, then move pc and reload
 * the instruction. GOSUB and INTERRUPT push return indexes that RETURN pops, while DO pushes the
 * records that LOOP counts down; both stacks work at the front, so the innermost entry is served
 * first. The handlers keep no state of their own: elapsed time and call counts arrive as
 * arguments.
 */
#include "datatypes/psmcore.h"

#include <stdio.h>
#include <string.h>

#include "datatypes/psmexec.h"
#include "datatypes/rtdtvalue.h"

enum {
  SMALL_STRING = 64,  // RTDataSmallString
};

// Rows stand in id order, each at the index equal to its PSM_ACT_ value. LABEL has no handler
// because it only marks a place for jumps to find.
const PSM_Action gPSM_CoreActions[PSM_CORE_ACTION_COUNT] = {
    {PSM_ACT_MSLEEP, "MSLEEP", "unsigned int", 0, 0, SM_MSleep, nullptr},
    {PSM_ACT_SLOOP, "SLOOP", "unsigned int", 0, 0, SM_SLoop, nullptr},
    {PSM_ACT_LABEL, "LABEL", "RTDataSmallString", 0, 0, nullptr, nullptr},
    {PSM_ACT_GOTO, "GOTO", "RTDataSmallString", 0, 0, SM_Goto, nullptr},
    {PSM_ACT_GOSUB, "GOSUB", "RTDataSmallString", 0, 0, SM_Gosub, nullptr},
    {PSM_ACT_RETURN, "RETURN", "NULL", 0, 0, SM_Return, nullptr},
    {PSM_ACT_INTERRUPT, "INTERRUPT", "RTDataSmallString", 0, 0, SM_Interrupt, nullptr},
    {PSM_ACT_DO, "DO", "int", 0, 0, SM_Do, nullptr},
    {PSM_ACT_LOOP, "LOOP", "NULL", 0, 0, SM_Loop, nullptr},
    {PSM_ACT_EXIT, "EXIT", "NULL", 0, 0, SM_Exit, nullptr},
    {PSM_ACT_SET_PARAM, "SET_PARAM", "RTDataTwoSmallStrings", 0, 0, SM_SetParam, nullptr},
    {PSM_ACT_PRINT, "PRINT", "RTDataSmallString", 0, 0, SM_Print, nullptr},
    {PSM_ACT_COMMENT, "//", "RTDataLongString", 0, 0, SM_Comment, nullptr},
    {PSM_ACT_BLOCK_BEGIN, "/*", "RTDataLongString", 0, 0, SM_CommentBlock, nullptr},
    {PSM_ACT_UNNAMED, "", "RTDataLongString", 0, 0, SM_Comment, nullptr},
    {PSM_ACT_BLOCK_END, "*/", "RTDataLongString", 0, 0, SM_Comment, nullptr},
};

// Numbers in program text count from 1 and the result from 0, so "3" gives 2 and "0" gives -1;
// isNumber lets callers tell that -1 from an unknown label. The text is edited in place.
int32_t PSM_JumpTarget(PSM_Program* program, char* text, int capacity, int* isNumber) {
  if (isNumber) *isNumber = 0;
  if (!text || capacity <= 0) return -1;
  text[capacity - 1] = 0;
  if (text[0] >= '0' && text[0] <= '9') {
    if (isNumber) *isNumber = 1;
    int64_t n = 0;
    for (const char* s = text; *s >= '0' && *s <= '9'; s++) {
      n = n * 10 + (*s - '0');
      // Clamping at every digit keeps the next multiplication by 10 within int64_t, however long
      // the number is.
      if (n > INT32_MAX) n = INT32_MAX;
    }
    return (int32_t)(n - 1);
  }
  // A label ends at its first whitespace, so "start here" is looked up as "start".
  for (int i = 0; i < capacity && text[i]; i++) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
        text[i] == '\v' || text[i] == '\f') {
      text[i] = 0;
      break;
    }
  }
  return PSM_ProgramFindLabel(program, text);
}

// The params of a string action, or none when they are missing or too short to hold one.
// Inside an event action the params are a private copy at least the action's size; otherwise
// they live in the context's buffer with instrParamsSize bytes.
static bool HasParams(const PSM_ExeContext* c, const void* params, int32_t size) {
  if (!params) return false;
  return c->eventAction || c->instrParamsSize >= size;
}

static char* StringParams(PSM_ExeContext* c, void* params) {
  return HasParams(c, params, SMALL_STRING) ? (char*)params : nullptr;
}

// Stays until the instruction has lasted t milliseconds, then hands the surplus back through
// slice: with t = 100 and ms = 130, 30 remain for what follows. A time of 0 waits without end.
int32_t SM_MSleep(PSM_ExeContext* c, void*, void* params, int32_t, int32_t ms, int32_t* slice) {
  if (!HasParams(c, params, 4)) return -1;
  const uint32_t t = *(const uint32_t*)params;
  if (t == 0) return PSM_STAY;
  // The sign test comes first because a negative ms cast to unsigned would pass as a huge elapsed
  // time.
  if (ms < 0 || (uint32_t)ms < t) return PSM_STAY;
  if (slice) *slice = (int32_t)((uint32_t)ms - t);
  return PSM_NEXT;
}

// With n = 3, calls of 0 to 2 stay and 3 moves on; 0 stays for good.
int32_t SM_SLoop(PSM_ExeContext* c, void*, void* params, int32_t calls, int32_t, int32_t*) {
  if (!HasParams(c, params, 4)) return -1;
  const uint32_t n = *(const uint32_t*)params;
  if (n == 0) return PSM_STAY;
  if (calls < 0 || (uint32_t)calls < n) return PSM_STAY;
  return PSM_NEXT;
}

// PSM_AGAIN makes the freshly loaded target run at once; PSM_NEXT would step past it.
static int32_t JumpTo(PSM_ExeContext* c, int32_t target) {
  c->pc = target;
  PSM_ExeContextLoadInstruction(c);
  return PSM_AGAIN;
}

// The target of a jump instruction; -2 when the params are missing, -1 for an unknown label.
// A number always gives its jump, even outside the program.
static int32_t Target(PSM_ExeContext* c, void* params, int* isNumber) {
  char* text = StringParams(c, params);
  if (!text) return -2;
  return PSM_JumpTarget(c->program, text, SMALL_STRING, isNumber);
}

int32_t SM_Goto(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  int isNumber = 0;
  const int32_t target = Target(c, params, &isNumber);
  if (!isNumber && target < 0) return -1;
  return JumpTo(c, target);
}

// The target is resolved before the push, so an unknown label leaves the call stack unchanged.
static int32_t Call(PSM_ExeContext* c, void* params, int32_t returnIndex) {
  int isNumber = 0;
  const int32_t target = Target(c, params, &isNumber);
  if (!isNumber && target < 0) return -1;
  if (!ListPushFront(&c->callStack, &returnIndex, sizeof returnIndex)) return -1;
  return JumpTo(c, target);
}

int32_t SM_Gosub(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  return Call(c, params, c->pc + 1);
}

// Saves pc itself, so RETURN resumes the instruction that was current: from pc 7 it comes back to
// 7, where GOSUB would continue at 8.
int32_t SM_Interrupt(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  return Call(c, params, c->pc);
}

int32_t SM_Return(PSM_ExeContext* c, void*, void*, int32_t, int32_t, int32_t*) {
  ListNode* top = ListPopFront(&c->callStack);
  // With no call pending, RETURN ends the program just as EXIT does.
  if (!top) return PSM_END;
  // The index is copied out because the node that holds it is freed before the jump.
  const int32_t index = *(const int32_t*)top->data;
  ListNodeFree(top);
  return JumpTo(c, index);
}

int32_t SM_Do(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  if (!HasParams(c, params, 4)) return -1;
  PSM_LoopRecord record = {c->pc + 1, *(const int32_t*)params};
  if (!ListPushFront(&c->loopStack, &record, sizeof record)) return -1;
  return PSM_NEXT;
}

// The count is tested only here, after the body: DO 3 goes 3, 2, 1, 0 and runs it three times, and
// DO 0 still runs it once. A LOOP without an open DO is passed over.
int32_t SM_Loop(PSM_ExeContext* c, void*, void*, int32_t, int32_t, int32_t*) {
  ListNode* top = c->loopStack.head;
  if (!top) return PSM_NEXT;
  PSM_LoopRecord* record = (PSM_LoopRecord*)top->data;
  record->remaining--;
  if (record->remaining > 0) return JumpTo(c, record->body);
  ListNodeFree(ListPopFront(&c->loopStack));
  return PSM_NEXT;
}

int32_t SM_Exit(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) { return PSM_END; }

int32_t SM_SetParam(PSM_ExeContext* c, void* block, void* params, int32_t, int32_t, int32_t*) {
  if (!HasParams(c, params, 2 * SMALL_STRING)) return -1;
  char* path = (char*)params;
  char* value = path + SMALL_STRING;
  path[SMALL_STRING - 1] = 0;
  value[SMALL_STRING - 1] = 0;
  // Without a params block or state machine the assignment is skipped and the program goes on.
  if (block && c->stateMachine) {
    RTDT_SetMemberFromText(c->stateMachine->registry, c->stateMachine->paramsType, path, block,
                           value);
  }
  return PSM_NEXT;
}

int32_t SM_Print(PSM_ExeContext* c, void*, void* params, int32_t, int32_t, int32_t*) {
  char* text = StringParams(c, params);
  if (!text) return -1;
  text[SMALL_STRING - 1] = 0;
  fprintf(stdout, "%s\n", text);
  return PSM_NEXT;
}

int32_t SM_Comment(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) { return PSM_NEXT; }

int32_t SM_CommentBlock(PSM_ExeContext* c, void*, void*, int32_t, int32_t, int32_t*) {
  const int32_t count = PSM_ProgramInstructionCount(c->program);
  for (;;) {
    c->pc++;
    if (c->pc >= count) return PSM_END;
    PSM_ExeContextLoadInstruction(c);
    if (!c->action) return PSM_END;
    if (c->action->id == PSM_ACT_BLOCK_END) return PSM_NEXT;
  }
}
