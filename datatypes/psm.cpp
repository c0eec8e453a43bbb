/*
 * Builds action sets and the programs written against them, and converts programs from and to
 * text. A set is a list of PSM_Action rows with an id table beside it; a program is three lists
 * (instructions, event actions, parameters) with an index over the instructions. PSM_ProgramParse
 * turns lines into records by looking up the action by name and letting the type registry read the
 * arguments into that action's params type. PSM_ProgramBindActions then puts the set's ids into
 * the instructions. PSM_Init comes first, since sets and programs copy the default registry and
 * allocator when they are initialised.
 */
#include "datatypes/psm.h"

#include <ctype.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "datatypes/psmcore.h"
#include "datatypes/rtdtvalue.h"

// ---- Engine defaults ----------------------------------------------------------------------

static RTDTParser* gPSMRegistry;
// Used only when PSM_Init gets no registry; PSM_Shutdown frees it.
static RTDTParser gPSMPrivateRegistry;
static bool gPSMPrivateMade;
static Allocator gPSMAllocator;

// May be called again: the private registry is created once and reused. Sets and programs already
// initialised keep the registry and allocator they took then.
int PSM_Init(RTDTParser* registry, AllocFn alloc, FreeFn free) {
  AllocatorSet(&gPSMAllocator, alloc, free);
  if (registry) {
    gPSMRegistry = registry;
    return PSM_OK;
  }
  if (!gPSMPrivateMade) {
    memset(&gPSMPrivateRegistry, 0, sizeof gPSMPrivateRegistry);
    if (RTDT_Init(&gPSMPrivateRegistry, 4, nullptr, nullptr) != 0) return PSM_ERR_REGISTRY;
    gPSMPrivateMade = true;
  }
  gPSMRegistry = &gPSMPrivateRegistry;
  return PSM_OK;
}

RTDTParser* PSM_DefaultRegistry() { return gPSMRegistry; }
Allocator PSM_DefaultAllocator() { return gPSMAllocator; }

// Frees the private registry only; one passed in by the caller is just forgotten. Sets and
// programs that still point at the private one must not be used afterwards.
void PSM_Shutdown() {
  if (gPSMPrivateMade) RTDT_Free(&gPSMPrivateRegistry);
  gPSMPrivateMade = false;
  gPSMRegistry = nullptr;
  memset(&gPSMAllocator, 0, sizeof gPSMAllocator);
}

// The default pair, with each given entry taking the place of its default.
static void TakeAllocator(Allocator* out, AllocFn alloc, FreeFn free) {
  *out = gPSMAllocator;
  // Each half is replaced on its own, so a caller that gives only one of the two must make sure it
  // fits the other default.
  if (alloc) out->alloc = alloc;
  if (free) out->free = free;
}

// ---- Text helpers -------------------------------------------------------------------------

static bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

static const char* SkipBlanks(const char* s) {
  while (*s && IsBlank(*s)) s++;
  return s;
}

static const char* SkipWord(const char* s) {
  while (*s && !IsBlank(*s)) s++;
  return s;
}

// Copies the word at s (up to a blank) into out, cut to capacity - 1; returns the word's end.
static const char* ReadWord(const char* s, char* out, int capacity) {
  // The end returned is that of the whole word even when the copy was cut, so parsing goes on
  // behind it and not in its middle.
  const char* end = SkipWord(s);
  StrCopyRange(out, s, end, capacity);
  return end;
}

// A plain prefix test: the text may go on right behind the prefix without a blank.
static bool StartsWith(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

static bool IsCommentName(const char* s) {
  return StartsWith(s, "//") || StartsWith(s, "/*") || StartsWith(s, "*/");
}

// ---- State machines -----------------------------------------------------------------------

int PSM_StateMachineInit(PSM_StateMachine* set, const char* name, const char* paramsType,
                         RTDTParser* registry, AllocFn alloc, FreeFn free) {
  if (!set) return PSM_ERR_RECORD;
  // Old contents are not freed, so a set in use goes through PSM_StateMachineFree first.
  memset(set, 0, sizeof *set);
  TakeAllocator(&set->allocator, alloc, free);
  set->registry = registry ? registry : gPSMRegistry;
  if (name) StrCopyN(set->name, name, sizeof set->name);
  if (paramsType) StrCopyN(set->paramsType, paramsType, sizeof set->paramsType);
  // Worked out once, here, so the params type must be registered before the set is initialised.
  set->paramsSize = set->registry ? RTDT_GetTypeSize(set->registry, set->paramsType) : 0;
  ListInit(&set->actions);
  ListSetAllocator(&set->actions, set->allocator.alloc, set->allocator.free);
  return PSM_OK;
}

static uint32_t TypeSize(RTDTParser* registry, const char* typeName) {
  // A pointer type counts as 4 bytes without asking the registry.
  if (strchr(typeName, '*')) return 4;
  return registry ? RTDT_GetTypeSize(registry, typeName) : 0;
}

// Rebuilds the id table of the set (ids below PSM_ID_TABLE_MAX; the first action of an id).
static int RebuildIdTable(PSM_StateMachine* set) {
  uint32_t count = 0;
  for (ListNode* n = set->actions.head; n; n = n->next) {
    const PSM_Action* a = (const PSM_Action*)n->data;
    // The table reaches up to the highest id that fits: ids 1, 5 and 9 give 10 slots, and the
    // unused ones stay null.
    if (a->id < PSM_ID_TABLE_MAX && a->id + 1 > count) count = a->id + 1;
  }
  // The old table goes first. If the new one cannot be allocated, the set has none and
  // PSM_StateMachineFindActionById walks the list.
  if (set->byId) AllocatorFree(&set->allocator, set->byId);
  set->byId = nullptr;
  set->byIdCount = 0;
  if (count == 0) return PSM_OK;
  set->byId = (PSM_Action**)AllocatorAlloc(&set->allocator, count * sizeof(PSM_Action*));
  if (!set->byId) return PSM_ERR_NOMEM;
  memset(set->byId, 0, count * sizeof(PSM_Action*));
  set->byIdCount = count;
  for (ListNode* n = set->actions.head; n; n = n->next) {
    PSM_Action* a = (PSM_Action*)n->data;
    // The slots point into the list's nodes, so the table must be rebuilt whenever a node is added
    // or removed.
    if (a->id < count && !set->byId[a->id]) set->byId[a->id] = a;
  }
  return PSM_OK;
}

// Copies the rows into the set. A row whose id is already present replaces that action, so later
// rows override earlier ones; the replacement goes to the back of the list, and pointers to the
// old action become invalid.
int PSM_StateMachineAddActions(PSM_StateMachine* set, const PSM_Action* rows, int count) {
  if (!set || !rows || count <= 0) return PSM_ERR_ARG;
  int rc = PSM_OK;
  for (int i = 0; i < count; i++) {
    const PSM_Action* row = &rows[i];
    // A row with id 0 and no name is a filler; id 0 with a name is a real action.
    if (row->id == 0 && row->name[0] == 0) continue;
    for (ListNode* n = set->actions.head; n; n = n->next) {
      if (((PSM_Action*)n->data)->id == row->id) {
        ListUnlink(&set->actions, n);
        ListNodeFree(n);
        break;
      }
    }
    ListNode* node = ListPushBack(&set->actions, row, sizeof *row);
    if (!node) {
      rc = PSM_ERR_NOMEM;
      break;
    }
    PSM_Action* copy = (PSM_Action*)node->data;
    // Rows are copied as raw bytes, so the terminators are forced before the names are used as
    // strings.
    copy->name[PSM_NAME_MAX - 1] = 0;
    copy->paramsType[PSM_TYPE_NAME_MAX - 1] = 0;
    // A size of 0 means "take it from the type"; a size given by the row is kept.
    if (copy->paramsSize == 0) copy->paramsSize = TypeSize(set->registry, copy->paramsType);
  }
  // The id table always matches the list, also after a failure part way.
  if (RebuildIdTable(set) != PSM_OK && rc == PSM_OK) rc = PSM_ERR_NOMEM;
  return rc;
}

int PSM_StateMachineAddCoreActions(PSM_StateMachine* set) {
  return PSM_StateMachineAddActions(set, gPSM_CoreActions, PSM_CORE_ACTION_COUNT);
}

// Case matters here, and the first action in list order has the name.
PSM_Action* PSM_StateMachineFindAction(PSM_StateMachine* set, const char* name) {
  if (!set || !name) return nullptr;
  for (ListNode* n = set->actions.head; n; n = n->next) {
    PSM_Action* a = (PSM_Action*)n->data;
    if (strcmp(a->name, name) == 0) return a;
  }
  return nullptr;
}

PSM_Action* PSM_StateMachineFindActionById(PSM_StateMachine* set, uint32_t id) {
  if (!set) return nullptr;
  // Within the table a null slot is the final answer: no action has that id.
  if (id < set->byIdCount) return set->byId[id];
  // The table covers the set's ids below PSM_ID_TABLE_MAX, so a small id beyond its end is in no
  // action. With ids up to 9, id 12 gives null without a walk; larger ids, or a set without a
  // table, fall through to the list.
  if (id < PSM_ID_TABLE_MAX && set->byId) return nullptr;
  for (ListNode* n = set->actions.head; n; n = n->next) {
    PSM_Action* a = (PSM_Action*)n->data;
    if (a->id == id) return a;
  }
  return nullptr;
}

uint32_t PSM_StateMachineMaxParamsSize(PSM_StateMachine* set) {
  if (!set) return 0;
  uint32_t largest = 0;
  for (ListNode* n = set->actions.head; n; n = n->next) {
    const PSM_Action* a = (const PSM_Action*)n->data;
    if (a->paramsSize > largest) largest = a->paramsSize;
  }
  return largest;
}

// Frees the actions and the table but not the set itself, which belongs to the caller. Action
// pointers handed out earlier become invalid.
int PSM_StateMachineFree(PSM_StateMachine* set) {
  if (!set) return PSM_ERR_RECORD;
  set->name[0] = 0;
  set->paramsType[0] = 0;
  ListClear(&set->actions);
  if (set->byId) AllocatorFree(&set->allocator, set->byId);
  set->byId = nullptr;
  set->byIdCount = 0;
  return PSM_OK;
}

// Fills a row for PSM_StateMachineAddActions; leave paramsSize at 0 to have it taken from the
// params type there.
int PSM_ActionInit(PSM_Action* action, uint32_t id, const char* name, const char* paramsType,
                   uint32_t paramsSize, PSM_ActionHandler handler, PSM_ActionLeave leave) {
  if (!action) return PSM_ERR_RECORD;
  memset(action, 0, sizeof *action);
  action->id = id;
  if (name) StrCopyN(action->name, name, sizeof action->name);
  if (paramsType) StrCopyN(action->paramsType, paramsType, sizeof action->paramsType);
  action->paramsSize = paramsSize;
  action->handler = handler;
  action->leave = leave;
  return PSM_OK;
}

int PSM_ActionSetParamsSize(PSM_Action* action, uint32_t size) {
  if (!action) return PSM_ERR_ARG;
  action->paramsSize = size;
  return PSM_OK;
}

// Writes a readable summary of the set: its params type with members, then each action with the
// members of its own params type. The file is opened as binary, so the CRLF line ends are written
// out by hand.
int PSM_StateMachineDump(PSM_StateMachine* set, const char* path, int withTypes) {
  if (!set || !path) return PSM_ERR_ARG;
  FILE* f = fopen(path, "wb");
  if (!f) return PSM_ERR_FILE;
  fprintf(f, "STATE MACHINE: %s\r\n\r\nPARAMS:\r\n", set->name);
  const RTDataType* params =
      set->registry ? RTDT_FindType(set->registry, set->paramsType) : nullptr;
  if (params) {
    fprintf(f, " Type: %s\r\n", params->name);
    fprintf(f, " Members: %d\r\n", params->memberCount);
    for (int i = 0; i < params->memberCount; i++) {
      fprintf(f, "    %-16s %s\r\n", params->members[i].typeName, params->members[i].name);
    }
  }
  fprintf(f, "\r\nSTATES:\r\n");
  for (ListNode* n = set->actions.head; n; n = n->next) {
    const PSM_Action* a = (const PSM_Action*)n->data;
    fprintf(f, "%-16s", a->name);
    const RTDataType* t = set->registry ? RTDT_FindType(set->registry, a->paramsType) : nullptr;
    if (!t) continue;
    // A type without members is shown by its name, except the one called "NULL", which stands for
    // no arguments.
    if (t->memberCount == 0 && strcmp(t->name, "NULL") != 0) fprintf(f, " %s", t->name);
    for (int i = 0; i < t->memberCount; i++) {
      const RTDataMember* m = &t->members[i];
      // Char arrays are text and shown without a count: a float member pos of count 3 prints as
      // "pos[3]", a char member name of count 32 as "name".
      const bool array = m->count >= 2 && strcmp(m->typeName, "char") != 0;
      if (withTypes) {
        if (array)
          fprintf(f, " %s %s[%d],", m->typeName, m->name, m->count);
        else
          fprintf(f, " %s %s,", m->typeName, m->name);
      } else {
        if (array)
          fprintf(f, " %s[%d],", m->name, m->count);
        else
          fprintf(f, " %s,", m->name);
      }
    }
    fprintf(f, "\r\n\r\n");
  }
  fclose(f);
  return PSM_OK;
}

// ---- Programs: lists and index -----------------------------------------------------------

int PSM_ProgramInit(PSM_Program* program, const char* name, const char* stateMachineName,
                    AllocFn alloc, FreeFn free) {
  if (!program || !name) return PSM_ERR_ARG;
  // Anything the program held before is dropped without being freed, so a used program needs
  // PSM_ProgramFree first.
  memset(program, 0, sizeof *program);
  TakeAllocator(&program->allocator, alloc, free);
  StrCopyN(program->name, name, sizeof program->name);
  if (stateMachineName) {
    StrCopyN(program->stateMachineName, stateMachineName, sizeof program->stateMachineName);
  }
  List* lists[] = {&program->instructions, &program->eventActions, &program->params};
  for (List* l : lists) {
    ListInit(l);
    ListSetAllocator(l, program->allocator.alloc, program->allocator.free);
  }
  // Used by PSM_ProgramApplyParams; parsing goes by the set's registry instead.
  program->registry = gPSMRegistry;
  return PSM_OK;
}

// Rebuilds the program-counter index; on failure lookups walk the list.
static void RebuildIndex(PSM_Program* program) {
  if (program->index) AllocatorFree(&program->allocator, program->index);
  program->index = nullptr;
  program->indexCount = 0;
  // Marked stale before the allocation, so the early return below leaves the program on the slower
  // list walk and not on a missing index.
  program->indexStale = 1;
  const int count = program->instructions.count;
  if (count > 0) {
    program->index = (PSM_Instruction**)AllocatorAlloc(&program->allocator,
                                                       (size_t)count * sizeof(PSM_Instruction*));
    if (!program->index) return;
    int i = 0;
    for (ListNode* n = program->instructions.head; n && i < count; n = n->next) {
      program->index[i++] = (PSM_Instruction*)n->data;
    }
  }
  program->indexCount = count;
  program->indexStale = 0;
}

int PSM_ProgramInstructionCount(const PSM_Program* program) {
  return program ? program->instructions.count : 0;
}

PSM_Instruction* PSM_ProgramInstructionAt(PSM_Program* program, int index) {
  if (!program || index < 0 || index >= program->instructions.count) return nullptr;
  // The index is trusted only when it is marked current and its length matches the list; otherwise
  // the list is walked, with the same result.
  if (!program->indexStale && program->index &&
      program->indexCount == program->instructions.count) {
    return program->index[index];
  }
  return (PSM_Instruction*)ListDataAt(&program->instructions, index);
}

// Appends a copy of a record (recordSize bytes, its PSM_Instruction at instrOffset) with the
// instruction's params bytes behind it in one node; the copy's params pointer points at its own
// bytes (none, size 0, when the record has none).
static ListNode* PushRecord(List* list, const void* record, size_t recordSize, size_t instrOffset) {
  // The offset is 0 for a plain instruction and that of the embedded instruction for an event
  // action, so both record kinds share this code.
  const PSM_Instruction* ins = (const PSM_Instruction*)((const uint8_t*)record + instrOffset);
  const int32_t paramsSize = (ins->params && ins->paramsSize > 0) ? ins->paramsSize : 0;
  // One block for both parts: a record of 200 bytes with 24 bytes of params makes a node of 224,
  // the params starting at 200. Freeing the node frees both.
  ListNode* node = ListPushBack(list, nullptr, (int32_t)(recordSize + (size_t)paramsSize));
  if (!node) return nullptr;
  uint8_t* copy = (uint8_t*)node->data;
  memcpy(copy, record, recordSize);
  PSM_Instruction* c = (PSM_Instruction*)(copy + instrOffset);
  // The copied pointer still refers to the caller's buffer, which the parser reuses for the next
  // line, so it is turned to the node's own bytes.
  c->params = paramsSize > 0 ? copy + recordSize : nullptr;
  c->paramsSize = paramsSize;
  if (paramsSize > 0) memcpy(c->params, ins->params, (size_t)paramsSize);
  c->actionName[PSM_NAME_MAX - 1] = 0;
  return node;
}

// A negative index appends. On a failed allocation the records already inserted stay in the
// program.
int PSM_ProgramInsertInstructions(PSM_Program* program, const PSM_Instruction* records, int count,
                                  int index) {
  if (!program || !records || count <= 0) return PSM_ERR_ARG;
  ListNode* before = index >= 0 ? ListNodeAt(&program->instructions, index) : nullptr;
  int rc = PSM_OK;
  for (int i = 0; i < count; i++) {
    ListNode* node = PushRecord(&program->instructions, &records[i], sizeof(PSM_Instruction), 0);
    if (!node) {
      rc = PSM_ERR_NOMEM;
      break;
    }
    // Each new node moves in front of the same old node, which keeps the order of the records: X,
    // Y inserted at 1 into A, B, C gives A, X, Y, B, C.
    if (before) ListMoveBefore(&program->instructions, node, before);
  }
  // Only marked, not rebuilt: the parser adds one instruction at a time, and rebuilding for each
  // would cost time that grows with the square of the length.
  program->indexStale = 1;
  return rc;
}

int PSM_ProgramRemoveInstructions(PSM_Program* program, int count, int index) {
  if (!program || index < 0 || count < 0) return PSM_ERR_ARG;
  if (index + count > program->instructions.count) return PSM_ERR_ARG;
  for (int i = 0; i < count; i++) {
    // The same index each time, as the rest moves up: taking 2 at index 1 from A, B, C, D removes
    // B, then C.
    ListNode* node = ListNodeAt(&program->instructions, index);
    if (!node) return PSM_ERR_ARG;
    ListUnlink(&program->instructions, node);
    ListNodeFree(node);
  }
  program->indexStale = 1;
  // The old index holds pointers to the nodes just freed.
  RebuildIndex(program);
  return PSM_OK;
}

// The text of a LABEL-like instruction's params cut at its first blank (in place).
static void CutAtBlank(char* text, int capacity) {
  // "loop 3" becomes "loop". The capacity must be at least 1, because without a blank the last
  // byte is set to 0 to end the text.
  for (int i = 0; i < capacity && text[i]; i++) {
    if (IsBlank(text[i])) {
      text[i] = 0;
      return;
    }
  }
  text[capacity - 1] = 0;
}

// Gives the instruction index of the first LABEL with that text, or -1. The comparison is exact,
// and the label texts passed on the way are cut in place.
int PSM_ProgramFindLabel(PSM_Program* program, const char* label) {
  if (!program || !label) return -1;
  int i = 0;
  for (ListNode* n = program->instructions.head; n; n = n->next, i++) {
    PSM_Instruction* ins = (PSM_Instruction*)n->data;
    // Most instructions are no LABEL: their first letter tells at once.
    if (ins->actionName[0] != 'L' || strcmp(ins->actionName, "LABEL") != 0 || !ins->params ||
        ins->paramsSize <= 0) {
      continue;
    }
    char* text = (char*)ins->params;
    CutAtBlank(text, ins->paramsSize);
    if (strcmp(text, label) == 0) return i;
  }
  return -1;
}

// Does not look for an event already present; of several with one name, PSM_ProgramFindEventAction
// returns the first. Records added before a failed allocation stay.
int PSM_ProgramAddEventActions(PSM_Program* program, const PSM_EventAction* records, int count) {
  if (!program || !records || count <= 0) return PSM_ERR_ARG;
  for (int i = 0; i < count; i++) {
    ListNode* node = PushRecord(&program->eventActions, &records[i], sizeof(PSM_EventAction),
                                offsetof(PSM_EventAction, instruction));
    if (!node) return PSM_ERR_NOMEM;
    ((PSM_EventAction*)node->data)->event[PSM_NAME_MAX - 1] = 0;
  }
  return PSM_OK;
}

PSM_EventAction* PSM_ProgramFindEventAction(PSM_Program* program, const char* event) {
  if (!program || !event) return nullptr;
  for (ListNode* n = program->eventActions.head; n; n = n->next) {
    PSM_EventAction* ea = (PSM_EventAction*)n->data;
    if (strcmp(ea->event, event) == 0) return ea;
  }
  return nullptr;
}

// Removes the first match only, so a second action for the same event then takes its place. An
// unknown event is no error.
int PSM_ProgramRemoveEventAction(PSM_Program* program, const char* event) {
  if (!program || !event) return PSM_ERR_ARG;
  for (ListNode* n = program->eventActions.head; n; n = n->next) {
    if (strcmp(((PSM_EventAction*)n->data)->event, event) == 0) {
      ListUnlink(&program->eventActions, n);
      ListNodeFree(n);
      return PSM_OK;
    }
  }
  return PSM_OK;
}

// Appends without checking for a path already present; PSM_ProgramSetParam is the call that
// replaces a value.
int PSM_ProgramAddParams(PSM_Program* program, const PSM_Param* records, int count) {
  if (!program || !records || count < 1) return PSM_ERR_ARG;
  for (int i = 0; i < count; i++) {
    ListNode* node = ListPushBack(&program->params, &records[i], sizeof(PSM_Param));
    if (!node) return PSM_ERR_NOMEM;
    PSM_Param* p = (PSM_Param*)node->data;
    p->path[PSM_PARAM_PATH_MAX - 1] = 0;
    p->value[PSM_PARAM_VALUE_MAX - 1] = 0;
  }
  return PSM_OK;
}

PSM_Param* PSM_ProgramFindParam(PSM_Program* program, const char* path) {
  if (!program || !path) return nullptr;
  for (ListNode* n = program->params.head; n; n = n->next) {
    PSM_Param* p = (PSM_Param*)n->data;
    if (strcmp(p->path, path) == 0) return p;
  }
  return nullptr;
}

int PSM_ProgramRemoveParam(PSM_Program* program, const char* path) {
  if (!program || !path) return PSM_ERR_ARG;
  for (ListNode* n = program->params.head; n; n = n->next) {
    if (strcmp(((PSM_Param*)n->data)->path, path) == 0) {
      ListUnlink(&program->params, n);
      ListNodeFree(n);
      return PSM_OK;
    }
  }
  return PSM_OK;
}

// A null value removes the parameter, while an empty string is stored as a value. An existing
// entry is changed in place and keeps its position in the list.
int PSM_ProgramSetParam(PSM_Program* program, const char* path, const char* value) {
  if (!program || !path) return PSM_ERR_ARG;
  if (!value) return PSM_ProgramRemoveParam(program, path);
  PSM_Param* p = PSM_ProgramFindParam(program, path);
  if (p) {
    StrCopyN(p->value, value, sizeof p->value);
    return PSM_OK;
  }
  PSM_Param record;
  memset(&record, 0, sizeof record);
  StrCopyN(record.path, path, sizeof record.path);
  StrCopyN(record.value, value, sizeof record.value);
  return PSM_ProgramAddParams(program, &record, 1);
}

// Writes the values in list order, so of two entries with one path the later stands. The block
// must really be of paramsType. A value that cannot be set does not keep the others from being
// tried.
int PSM_ProgramApplyParams(PSM_Program* program, const char* paramsType, void* paramsBlock) {
  if (!program || !paramsType || !paramsBlock) return PSM_ERR_ARG;
  for (ListNode* n = program->params.head; n; n = n->next) {
    const PSM_Param* p = (const PSM_Param*)n->data;
    RTDT_SetMemberFromText(program->registry, paramsType, p->path, paramsBlock, p->value);
  }
  return PSM_OK;
}

// Resolves names to ids after parsing, which fills in the names only. An instruction whose name is
// not in the set keeps the id it had. Event actions are not touched here.
int PSM_ProgramBindActions(PSM_Program* program, PSM_StateMachine* set) {
  if (!program || !set) return PSM_ERR_ARG;
  for (ListNode* n = program->instructions.head; n; n = n->next) {
    PSM_Instruction* ins = (PSM_Instruction*)n->data;
    const PSM_Action* a = PSM_StateMachineFindAction(set, ins->actionName);
    if (a) ins->actionId = (int32_t)a->id;
  }
  if (program->indexStale || program->indexCount != program->instructions.count) {
    RebuildIndex(program);
  }
  return PSM_OK;
}

// Empties the program but leaves the structure, its name and its allocator to the caller. The
// index is freed too, since it points into the nodes just cleared.
int PSM_ProgramFree(PSM_Program* program) {
  if (!program) return PSM_ERR_RECORD;
  ListClear(&program->instructions);
  ListClear(&program->eventActions);
  ListClear(&program->params);
  if (program->index) AllocatorFree(&program->allocator, program->index);
  program->index = nullptr;
  program->indexCount = 0;
  program->indexStale = 1;
  return PSM_OK;
}

// ---- Parsing ------------------------------------------------------------------------------

int PSM_ProgramParse(PSM_Program* program, PSM_StateMachine* set, const char* text) {
  if (!program || !set) return PSM_ERR_ARG;
  if (!text) return PSM_OK;
  const size_t length = strlen(text);
  size_t pos = 0;
  bool inBlock = false;
  int lineNo = 0;
  char line[PSM_LINE_MAX];
  // Shared by all lines and copied by PushRecord on append; aligned because typed values are
  // written into it.
  alignas(16) uint8_t params[PSM_PARAMS_MAX];
  while (pos < length) {
    // 1. One line, at most 1023 characters kept; carriage returns removed.
    const char* start = text + pos;
    const char* lf = (const char*)memchr(start, '\n', length - pos);
    const size_t n = lf ? (size_t)(lf - start) : length - pos;
    // Moves past the whole line even if it was cut, so the surplus is dropped and not read as
    // another line.
    pos += n + (lf ? 1 : 0);
    lineNo++;
    int kept = 0;
    for (size_t i = 0; i < n && kept < PSM_LINE_MAX - 1; i++) {
      if (start[i] != '\r') line[kept++] = start[i];
    }
    line[kept] = 0;
    const char* s = SkipBlanks(line);

    // 2. to 4. Comments and keywords.
    if (*s == '#') continue;
    if (StartsWith(s, "STATEMACHINE")) {
      s = SkipBlanks(SkipWord(s));
      ReadWord(s, program->stateMachineName, sizeof program->stateMachineName);
      continue;
    }
    if (StartsWith(s, "SMPARAM")) {
      PSM_Param p;
      memset(&p, 0, sizeof p);
      s = SkipBlanks(SkipWord(s));
      s = SkipBlanks(ReadWord(s, p.path, sizeof p.path));
      // The value is a single word: "SMPARAM speed 2.5 fast" stores "2.5".
      ReadWord(s, p.value, sizeof p.value);
      PSM_ProgramAddParams(program, &p, 1);
      continue;
    }

    // 5. The record to fill.
    PSM_EventAction ea;
    memset(&ea, 0, sizeof ea);
    // A plain line fills only the instruction inside the event record, so both kinds of line share
    // the steps below.
    PSM_Instruction* ins = &ea.instruction;
    const bool isEvent = StartsWith(s, "EVENTACTION");
    if (isEvent) {
      s = SkipBlanks(SkipWord(s));
      // "EVENTACTION hit LABEL a" sets the event to "hit" and goes on with "LABEL a" like an
      // ordinary line.
      s = SkipBlanks(ReadWord(s, ea.event, sizeof ea.event));
    }
    const char* wholeLine = s;

    // 6. The action word and where its arguments begin.
    const char* args;
    if (IsCommentName(s)) {
      // The marker needs no blank behind it: "//note" gives the name "//" and the arguments
      // "note". Read as a word it would be an action named "//note".
      StrCopyRange(ins->actionName, s, s + 2, sizeof ins->actionName);
      args = s + 2;
    } else {
      args = SkipBlanks(ReadWord(s, ins->actionName, sizeof ins->actionName));
    }

    // 7. Inside a comment block, a line that names no action is text of the unnamed action.
    const PSM_Action* action = PSM_StateMachineFindAction(set, ins->actionName);
    // A line in a block whose first word does name an action is still taken as that action.
    if (!action && inBlock) {
      ins->actionName[0] = 0;
      action = PSM_StateMachineFindAction(set, "");
      // The first word belongs to the text too, so the arguments start again at the beginning.
      args = wholeLine;
    }

    // 8. The arguments, read with the action's params type into a record of at most 1024 bytes.
    const RTDataType* type =
        (action && set->registry) ? RTDT_FindType(set->registry, action->paramsType) : nullptr;
    if (type) {
      // Tested before any value is read, as the parse below writes into the fixed buffer.
      if (type->size > PSM_PARAMS_MAX) {
        GameLog("PSM_ProgramParse(): %s line %d dropped: params of %s are %u bytes (at most %d)\n",
                program->name, lineNo, action->name, type->size, (int)PSM_PARAMS_MAX);
        continue;
      }
      // Values missing from the line stay zero and do not carry over from the line before.
      memset(params, 0, sizeof params);
      const bool comment = action->id == PSM_ACT_COMMENT || action->id == PSM_ACT_BLOCK_BEGIN ||
                           action->id == PSM_ACT_BLOCK_END;
      // Comment text is split at "\n", which a single line cannot contain, so its commas stay part
      // of the text.
      RTDT_ParseValues(set->registry, action->paramsType, params, args, comment ? "\n" : ",",
                       nullptr);
      // A type of size 0 leaves the instruction without params.
      if (type->size > 0) {
        ins->params = params;
        ins->paramsSize = (int32_t)type->size;
      }
      if (action->id == PSM_ACT_BLOCK_BEGIN) inBlock = true;
      if (action->id == PSM_ACT_BLOCK_END) inBlock = false;
    }

    // 9. Append.
    if (isEvent)
      PSM_ProgramAddEventActions(program, &ea, 1);
    else
      PSM_ProgramInsertInstructions(program, ins, 1, -1);
  }
  // Built once after all lines; until then lookups by position walk the list.
  RebuildIndex(program);
  return PSM_OK;
}

int PSM_ProgramLoadFile(PSM_Program* program, PSM_StateMachine* set, const char* path) {
  void* text = nullptr;
  int length = 0;
  // The text is released by the same pair that allocated it. Without a program the default pair
  // serves, and the parse then returns PSM_ERR_ARG.
  const Allocator a = program ? program->allocator : gPSMAllocator;
  if (FileLoad(path, &text, &length, a.alloc, a.free, 1) != 0 || !text) return PSM_ERR_FILE;
  const int rc = PSM_ProgramParse(program, set, (const char*)text);
  AllocatorFree(&a, text);
  return rc;
}

// ---- Writing ------------------------------------------------------------------------------

// "  "-less rendering of an instruction's params as the writer shows them, or "".
static void FormatParams(PSM_StateMachine* set, const PSM_Instruction* ins, char* out, int size) {
  out[0] = 0;
  if (!ins->params || ins->paramsSize <= 0) return;
  const PSM_Action* a = PSM_StateMachineFindAction(set, ins->actionName);
  if (!a || !set->registry) return;
  const RTDataType* t = RTDT_FindType(set->registry, a->paramsType);
  // The set may define a larger type than the one the bytes were made with; nothing is shown then,
  // as formatting would read past their end.
  if (!t || t->size > (uint32_t)ins->paramsSize) return;
  RTDT_FormatValues(set->registry, a->paramsType, ins->params, out, size, ",", nullptr);
}

// Writes the program in the form PSM_ProgramParse reads: instructions, event actions, parameters,
// then the set's name. The "#" lines between the sections are skipped when it is read back.
int PSM_ProgramWrite(PSM_Program* program, PSM_StateMachine* set, const char* path) {
  if (!program || !set || !path) return PSM_ERR_ARG;
  FILE* f = fopen(path, "wb");
  if (!f) return PSM_ERR_FILE;
  char values[4096];
  for (ListNode* n = program->instructions.head; n; n = n->next) {
    const PSM_Instruction* ins = (const PSM_Instruction*)n->data;
    if (ins->actionName[0] == 0 || IsCommentName(ins->actionName)) {
      // No padding behind comment markers and unnamed lines, where added blanks would become part
      // of the text.
      fprintf(f, "%s", ins->actionName);
    } else {
      fprintf(f, "%-16s ", ins->actionName);
    }
    FormatParams(set, ins, values, sizeof values);
    fprintf(f, "%s\r\n", values);
  }
  fprintf(f, "#\r\n");
  for (ListNode* n = program->eventActions.head; n; n = n->next) {
    const PSM_EventAction* ea = (const PSM_EventAction*)n->data;
    FormatParams(set, &ea->instruction, values, sizeof values);
    fprintf(f, "EVENTACTION %s %s %s\r\n", ea->event, ea->instruction.actionName, values);
  }
  fprintf(f, "#\r\n");
  for (ListNode* n = program->params.head; n; n = n->next) {
    const PSM_Param* p = (const PSM_Param*)n->data;
    fprintf(f, "SMPARAM %s %s\r\n", p->path, p->value);
  }
  fprintf(f, "#\r\n");
  fprintf(f, "STATEMACHINE %s\r\n", program->stateMachineName);
  // Buffered output may reach the disk only now, so a failed close is reported as a file error.
  const int closed = fclose(f);
  return closed == 0 ? PSM_OK : PSM_ERR_FILE;
}
