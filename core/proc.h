// Cooperative processes: long-running scripts written in code that run on the main thread, one
// after another inside ProcRunAll, each on its own stack. A process sleeps by passes, by
// game-clock or by real-time milliseconds and carries on after its sleep call.
// Depends on: core/alloc, core/frametimes, core/gamelog, core/list, core/mempool, core/strcopy; the
// type registry and the input state only through ProcServices.
#pragma once
#include <stdint.h>

enum {
  PROC_MAX = 64,
  PROC_NAME_SIZE = 32,
  PROC_TYPE_NAME_SIZE = 64,
  PROC_STEP_MS = 16,  // one step of ProcSleepSteps
};

// Definition flags (ProcDef.flags, copied into the slot's type flags).
enum {
  PROC_MULTI = 0x01,            // several instances may run at once
  PROC_RESTART = 0x02,          // a second start ends the running instance first
  PROC_REPORT_REFUSED = 0x04,   // a refused second start is reported (LOCKUP -11987)
  PROC_PARAMS_OPTIONAL = 0x08,  // the parameter block may be left out
  PROC_PERSISTENT = 0x10,       // survives ProcKillAll
  PROC_OPERATOR = 0x20,         // survives the operator menu's kill on entry
};

// State flags of a slot.
enum {
  PROC_ACTIVE = 0x01,
  PROC_STARTED = 0x02,  // the run function has been entered
  PROC_ENDED = 0x04,    // freed by the scheduler when it next reaches the slot
  PROC_IN_SLICE = 0x08,
  PROC_SLEEP_PASSES = 0x10,
  PROC_SLEEP_GAME = 0x20,
  PROC_SLEEP_REAL = 0x40,
  PROC_EXIT_PENDING = 0x80,  // ended from inside its own slice: exit runs once it leaves it
};

enum {
  PROC_LOCKUP_NO_PARAMS = -11986,
  PROC_LOCKUP_REFUSED = -11987,
  PROC_LOCKUP_STACK_GROW = -11988,
  PROC_LOCKUP_STACK = -11989,  // the process's stack cannot be mapped
  PROC_LOCKUP_PARAMS_ALLOC = -11990,
  PROC_LOCKUP_NO_SLOT = -11991,
  PROC_LOCKUP_NO_DEF = -11992,
  PROC_LOCKUP_OUTSIDE = -11993,
};

typedef int (*ProcInitFn)(void* params);
typedef void (*ProcRunFn)(void* params);
typedef void (*ProcExitFn)(void* params);

// A definition; registered by copy.
struct ProcDef {
  char name[PROC_NAME_SIZE];
  ProcInitFn init;                      // optional; a negative result cancels the start
  ProcRunFn run;                        // required
  ProcExitFn exit;                      // optional; runs however the process ends
  char paramType[PROC_TYPE_NAME_SIZE];  // record type of the parameter block; "" for none
  uint32_t priority;                    // higher runs earlier in a pass; 1 or more
  uint32_t flags;
};

// One of the PROC_MAX slots; a free slot is all zero.
struct Proc {
  char name[PROC_NAME_SIZE];
  uint32_t id;
  uint32_t priority;
  uint32_t state;
  uint32_t typeFlags;
  uint32_t livedPasses;
  uint32_t livedMs;
  uint32_t sleepPasses;
  uint32_t sleepMs;
  int32_t sleepRemaining;  // passes or milliseconds, by the sleep flag
  ProcInitFn init;
  ProcRunFn run;
  ProcExitFn exit;
  void* params;   // the process's own copy, owned by the slot
  int32_t stack;  // 1 + index of the stack the process runs on; 0 none
};

// What the scheduler asks of the layers above it: the type registry's record sizes and the
// game's input state. The top layer fills both at start-up (AppBindServices); tests install
// their own.
// A null member is not installed:
//   typeSize     byte size of a parameter record type by name; without it blocks are 0 bytes
//   inputEvents  the PROC_INPUT_* bits that hold for a game input id this frame (0 for an
//                unknown id); without it no input wait is ever satisfied
struct ProcServices {
  uint32_t (*typeSize)(const char* typeName);
  uint32_t (*inputEvents)(int32_t inputId);
};
ProcServices* ProcGetServices();

int ProcInit();
int ProcReset();
void ProcShutdown();

int ProcAddDefs(const ProcDef* defs, int count);
int ProcAddDef(const ProcDef* def);

// The new process's id, or 0 when it was not started.
uint32_t ProcStart(const char* name, const void* params);
int ProcKill(uint32_t id);
int ProcKillByName(const char* name);
int ProcKillByType(uint32_t required, uint32_t excluded);
int ProcKillAll();
int ProcIsRunning(const char* name);
int ProcIsRunningId(uint32_t id);

// Operations of the running process (LOCKUP -11993 outside a process).
void ProcSleepFrames(int passes);
void ProcSleepSteps(int steps);
void ProcSleepMs(int ms);
void ProcSleepRealMs(int ms);
void ProcYield();
typedef int (*ProcTestFn)(const void* arg);
int ProcWaitUntil(int timeoutMs, ProcTestFn test, const void* arg);
int ProcWaitUntilReal(int timeoutMs, ProcTestFn test, const void* arg);
void* ProcGetParams();
uint32_t ProcGetId();
int ProcInside();
uint32_t ProcGetGameMs();
uint32_t ProcGetPasses();
uint32_t ProcGetSleepMs();
uint32_t ProcGetSleepPasses();

// Wait test: whether the trigger named by arg is fired; -1 for null.
int ProcTestTriggerFired(const void* triggerName);

// Event bits of ProcInputTest: presses or releases since the last frame, or held time.
enum {
  PROC_INPUT_PRESSED = 0x1,
  PROC_INPUT_RELEASED = 0x2,
  PROC_INPUT_HELD = 0x4,
};

struct ProcInputWait {
  uint32_t mask;       // PROC_INPUT_* bits
  int32_t count;       // number of ids
  const int32_t* ids;  // game input ids
};

// Wait test: the first listed input id whose button shows a selected event; 0 when none, -1
// for a null record.
int ProcInputTest(const void* wait);

int ProcWakeFrameSleepers();
// The scheduler pass: every runnable process gets one slice, by priority and then id.
int ProcRunAll();
