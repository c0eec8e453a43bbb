#include "core/proc.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>

#include "core/alloc.h"
#include "core/frametimes.h"
#include "core/gamelog.h"
#include "core/list.h"
#include "core/mempool.h"
#include "core/strcopy.h"

#if defined(ZQ_SANITIZE)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(ZQ_SANITIZE_THREAD)
#include <sanitizer/tsan_interface.h>
#endif

// Each slot runs on a stack of its own with an inaccessible guard page below it. The stacks
// and their saved contexts stay in place while the slot records move (the sort), and a
// stack is kept mapped for the next process once its process has ended. A switch between the
// scheduler and a process saves and restores the callee-saved registers and the stack pointer
// (Boost.Context's fcontext): no system call, no signal mask.
namespace fctx = boost::context::detail;
#if defined(ZQ_SANITIZE) || defined(ZQ_SANITIZE_THREAD)
static const size_t kProcStackSize = 2 * 1024 * 1024;
#else
static const size_t kProcStackSize = 1024 * 1024;
#endif

struct ProcStack {
  fctx::fcontext_t context;  // where the process resumes
  char* mapping;             // guard page followed by the stack; null until first needed
  size_t mappingSize;
  int inUse;
#if defined(ZQ_SANITIZE)
  void* fakeStack;
#endif
#if defined(ZQ_SANITIZE_THREAD)
  void* fiber;  // the race detector's record of the stack's call chain; null until first used
#endif
};

static Proc gProcSlots[PROC_MAX];
static ProcStack gProcStacks[PROC_MAX];
static List gProcDefs;
static int gProcDefsReady;
static Proc* gProcRunning;  // null between slices
static uint32_t gProcNextId;
static int gProcEnded;
static int gProcFinished;                       // the running process's run function has returned
static fctx::fcontext_t gProcSchedulerContext;  // where the running process's yield goes
static ProcServices gProcServices;

#if defined(ZQ_SANITIZE)
static void* gProcSchedulerFakeStack;
static const void* gProcSchedulerBottom;
static size_t gProcSchedulerSize;
#endif
#if defined(ZQ_SANITIZE_THREAD)
static void* gProcSchedulerFiber;  // the thread running the scheduler, while a process runs
#endif

ProcServices* ProcGetServices() { return &gProcServices; }

static size_t PageSize() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

// A free stack record with its mapping, or -1.
static int StackAcquire() {
  for (int i = 0; i < PROC_MAX; i++) {
    ProcStack* stack = &gProcStacks[i];
    if (stack->inUse) continue;
    if (!stack->mapping) {
      size_t guard = PageSize();
      size_t size = guard + kProcStackSize;
      void* map = mmap(NULL, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
      if (map == MAP_FAILED) return -1;
      if (mprotect(map, guard, PROT_NONE) != 0) {
        munmap(map, size);
        return -1;
      }
      stack->mapping = static_cast<char*>(map);
      stack->mappingSize = size;
    }
    stack->inUse = 1;
    return i;
  }
  return -1;
}

static void StackRelease(Proc* proc) {
  if (proc->stack > 0) gProcStacks[proc->stack - 1].inUse = 0;
  proc->stack = 0;
}

// The sanitizers are told of every switch between the scheduler and a process: the address
// sanitizer of the stack in use, the thread sanitizer of the call chain (a switch is ordered
// like a hand-over between threads: what one side wrote before it is seen by the other).
static void SanitizerEnterProcess(ProcStack* stack) {
#if defined(ZQ_SANITIZE)
  __sanitizer_start_switch_fiber(&gProcSchedulerFakeStack, stack->mapping + PageSize(),
                                 kProcStackSize);
#endif
#if defined(ZQ_SANITIZE_THREAD)
  gProcSchedulerFiber = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(stack->fiber, 0);
#endif
  (void)stack;
}

// A stack taken over from an ended process may still carry the poison of frames that process
// never returned from (it left for good from inside them): a new process starts on a clean one.
// Likewise its call chain may hold those frames: a new process starts with a new one.
static void SanitizerFreshStack(ProcStack* stack) {
#if defined(ZQ_SANITIZE)
  __asan_unpoison_memory_region(stack->mapping + PageSize(), kProcStackSize);
#endif
#if defined(ZQ_SANITIZE_THREAD)
  if (stack->fiber) __tsan_destroy_fiber(stack->fiber);
  stack->fiber = __tsan_create_fiber(0);
#endif
  (void)stack;
}

static void SanitizerBackInScheduler() {
#if defined(ZQ_SANITIZE)
  __sanitizer_finish_switch_fiber(gProcSchedulerFakeStack, NULL, NULL);
#endif
}

// leaving: 1 when the process will never be resumed.
static void SanitizerLeaveProcess(ProcStack* stack, int leaving) {
#if defined(ZQ_SANITIZE)
  __sanitizer_start_switch_fiber(leaving ? NULL : &stack->fakeStack, gProcSchedulerBottom,
                                 gProcSchedulerSize);
#endif
#if defined(ZQ_SANITIZE_THREAD)
  __tsan_switch_to_fiber(gProcSchedulerFiber, 0);
#endif
  (void)stack;
  (void)leaving;
}

static void SanitizerInProcess(ProcStack* stack) {
#if defined(ZQ_SANITIZE)
  __sanitizer_finish_switch_fiber(stack ? stack->fakeStack : NULL, &gProcSchedulerBottom,
                                  &gProcSchedulerSize);
#else
  (void)stack;
#endif
}

// Goes back to the scheduler for good: the process's context is dropped there.
[[noreturn]] static void LeaveForGood(ProcStack* stack) {
  SanitizerLeaveProcess(stack, 1);
  fctx::jump_fcontext(gProcSchedulerContext, NULL);
  abort();  // the scheduler never comes back here
}

// The first frame of every process's stack: runs the body, then goes back to the scheduler
// for good.
static void ProcEntry(fctx::transfer_t from) {
  gProcSchedulerContext = from.fctx;
  SanitizerInProcess(NULL);
  Proc* proc = gProcRunning;
  proc->run(proc->params);
  proc = gProcRunning;
  gProcFinished = 1;
  LeaveForGood(&gProcStacks[proc->stack - 1]);
}

// The exit function, then the parameter block and the stack go.
static void ProcFinish(Proc* proc) {
  if (proc->exit) proc->exit(proc->params);
  if (proc->params) MMS_Free(proc->params);
  proc->params = NULL;
  StackRelease(proc);
}

// Ends a process. A process ending itself keeps its parameters and its stack until it leaves
// its slice (returns or next sleeps); its exit function then runs once.
static void ProcEnd(Proc* proc) {
  if (proc == gProcRunning) {
    proc->state = PROC_ENDED | PROC_IN_SLICE | PROC_EXIT_PENDING;
  } else {
    ProcFinish(proc);
    proc->state = PROC_ENDED;
  }
  gProcEnded = 1;
}

static void DefsReady() {
  if (gProcDefsReady) return;
  ListInit(&gProcDefs);
  Allocator pool = AllocatorPool(MMS_Alloc);
  ListSetAllocator(&gProcDefs, pool.alloc, pool.free);
  gProcDefsReady = 1;
}

static ListNode* DefNodeFind(const char* name) {
  for (ListNode* node = gProcDefs.head; node; node = node->next) {
    const ProcDef* def = static_cast<const ProcDef*>(node->data);
    if (def && strcmp(def->name, name) == 0) return node;
  }
  return NULL;
}

int ProcInit() {
  memset(gProcSlots, 0, sizeof gProcSlots);
  for (int i = 0; i < PROC_MAX; i++) gProcStacks[i].inUse = 0;
  gProcRunning = NULL;
  gProcNextId = 0;
  gProcEnded = 0;
  DefsReady();
  ListClear(&gProcDefs);
  return 0;
}

int ProcReset() { return 0; }

void ProcShutdown() {}

int ProcAddDef(const ProcDef* def) {
  if (!def) return 0;
  if (!def->run) {
    GameLog("ProcAddDef(): process '%.31s' has no run function\n", def->name);
    return -1;
  }
  DefsReady();
  char name[PROC_NAME_SIZE];
  StrCopyN(name, def->name, sizeof name);
  ListNode* old = DefNodeFind(name);
  if (old) {
    ListUnlink(&gProcDefs, old);
    ListNodeFree(old);
  }
  ListNode* node = ListPushBack(&gProcDefs, def, sizeof *def);
  if (!node) return -1;
  ProcDef* copy = static_cast<ProcDef*>(node->data);
  StrCopyN(copy->name, name, sizeof copy->name);
  copy->paramType[sizeof copy->paramType - 1] = '\0';
  return 0;
}

int ProcAddDefs(const ProcDef* defs, int count) {
  if (!defs || count <= 0) return 0;
  int added = 0;
  for (int i = 0; i < count; i++) {
    if (ProcAddDef(&defs[i]) == 0) added++;
  }
  return added;
}

static Proc* ActiveByName(const char* name) {
  for (int i = 0; i < PROC_MAX; i++) {
    Proc* proc = &gProcSlots[i];
    if (proc->id != 0 && (proc->state & PROC_ACTIVE) && strcmp(proc->name, name) == 0) return proc;
  }
  return NULL;
}

uint32_t ProcStart(const char* name, const void* params) {
  if (!name) return 0;
  DefsReady();
  ListNode* defNode = DefNodeFind(name);
  if (!defNode) {
    GameLog("ProcStart(): no process named '%s'\n", name);
    GameLogLockup(PROC_LOCKUP_NO_DEF);
    return 0;
  }
  const ProcDef* def = static_cast<const ProcDef*>(defNode->data);
  Proc* proc = NULL;
  for (int i = 0; i < PROC_MAX; i++) {
    if (gProcSlots[i].id == 0) {
      proc = &gProcSlots[i];
      break;
    }
  }
  if (!proc) {
    GameLogLockup(PROC_LOCKUP_NO_SLOT);
    return 0;
  }
  memset(proc, 0, sizeof *proc);

  Proc* running = ActiveByName(name);
  if (running) {
    if (def->flags & PROC_RESTART) {
      ProcEnd(running);
    } else if (!(def->flags & PROC_MULTI)) {
      if (def->flags & PROC_REPORT_REFUSED) GameLogLockup(PROC_LOCKUP_REFUSED);
      return 0;
    }
  }

  StrCopyN(proc->name, name, sizeof proc->name);
  proc->id = ++gProcNextId;
  if (proc->id == 0) proc->id = ++gProcNextId;  // 0 marks a free slot
  proc->state = PROC_ACTIVE;
  proc->priority = def->priority;
  proc->typeFlags = def->flags;
  proc->init = def->init;
  proc->run = def->run;
  proc->exit = def->exit;

  int failed = 0;
  if (params) {
    uint32_t size =
        (def->paramType[0] && gProcServices.typeSize) ? gProcServices.typeSize(def->paramType) : 0;
    if (size > 0) {
      proc->params = MMS_AllocZero(size);
      if (!proc->params) {
        GameLogLockup(PROC_LOCKUP_PARAMS_ALLOC);
        failed = 1;
      } else {
        memcpy(proc->params, params, size);
      }
    } else if (def->paramType[0] && strcmp(def->paramType, "NULL") != 0) {
      GameLog("ProcStart(): parameter type '%s' of '%s' has no size; started without parameters\n",
              def->paramType, name);
    }
  } else if (def->paramType[0] && !(def->flags & PROC_PARAMS_OPTIONAL)) {
    GameLogLockup(PROC_LOCKUP_NO_PARAMS);
    failed = 1;
  }
  if (!failed) {
    int stack = StackAcquire();
    if (stack < 0) {
      GameLog("ProcStart(): no stack for '%s'\n", name);
      GameLogLockup(PROC_LOCKUP_STACK);
      failed = 1;
    } else {
      proc->stack = stack + 1;
    }
  }
  if (!failed && proc->init && proc->init(proc->params) < 0) failed = 1;
  if (failed) {
    ProcEnd(proc);
    return 0;
  }
  return proc->id;
}

static int KillMatching(int (*match)(const Proc*, const void*), const void* key) {
  int ended = 0;
  for (int i = 0; i < PROC_MAX; i++) {
    Proc* proc = &gProcSlots[i];
    if (proc->id == 0 || !(proc->state & PROC_ACTIVE)) continue;
    if (!match(proc, key)) continue;
    ProcEnd(proc);
    ended++;
  }
  return ended;
}

static int MatchId(const Proc* proc, const void* key) {
  return proc->id == *static_cast<const uint32_t*>(key);
}

static int MatchName(const Proc* proc, const void* key) {
  return strcmp(proc->name, static_cast<const char*>(key)) == 0;
}

struct TypeMask {
  uint32_t required;
  uint32_t excluded;
};

static int MatchType(const Proc* proc, const void* key) {
  const TypeMask* mask = static_cast<const TypeMask*>(key);
  return (proc->typeFlags & mask->required) == mask->required &&
         (proc->typeFlags & mask->excluded) == 0;
}

int ProcKill(uint32_t id) { return KillMatching(MatchId, &id); }

int ProcKillByName(const char* name) { return name ? KillMatching(MatchName, name) : 0; }

int ProcKillByType(uint32_t required, uint32_t excluded) {
  TypeMask mask = {required, excluded};
  return KillMatching(MatchType, &mask);
}

int ProcKillAll() { return ProcKillByType(0, PROC_PERSISTENT); }

int ProcIsRunning(const char* name) { return name && ActiveByName(name) ? 1 : 0; }

int ProcIsRunningId(uint32_t id) {
  for (int i = 0; i < PROC_MAX; i++) {
    if (gProcSlots[i].id == id && id != 0 && (gProcSlots[i].state & PROC_ACTIVE)) return 1;
  }
  return 0;
}

static Proc* RunningOrLockup() {
  if (!gProcRunning) GameLogLockup(PROC_LOCKUP_OUTSIDE);
  return gProcRunning;
}

void ProcYield() {
  Proc* proc = RunningOrLockup();
  if (!proc) return;
  proc->sleepPasses = 0;
  proc->sleepMs = 0;
  ProcStack* stack = &gProcStacks[proc->stack - 1];
  // Ended from inside its own slice: it leaves now and never comes back.
  if (proc->state & PROC_ENDED) LeaveForGood(stack);
  SanitizerLeaveProcess(stack, 0);
  fctx::transfer_t back = fctx::jump_fcontext(gProcSchedulerContext, NULL);
  gProcSchedulerContext = back.fctx;
  SanitizerInProcess(stack);
}

static void Sleep(uint32_t flag, int amount) {
  Proc* proc = RunningOrLockup();
  if (!proc) return;
  proc->state = (proc->state & ~(PROC_SLEEP_PASSES | PROC_SLEEP_GAME | PROC_SLEEP_REAL)) | flag;
  proc->sleepRemaining = amount;
  ProcYield();
}

void ProcSleepFrames(int passes) { Sleep(PROC_SLEEP_PASSES, passes); }
void ProcSleepSteps(int steps) { Sleep(PROC_SLEEP_GAME, steps * PROC_STEP_MS); }
void ProcSleepMs(int ms) { Sleep(PROC_SLEEP_GAME, ms); }
void ProcSleepRealMs(int ms) { Sleep(PROC_SLEEP_REAL, ms); }

static int WaitUntil(int timeoutMs, ProcTestFn test, const void* arg, int real) {
  if (!gProcRunning) {
    // Cannot sleep here: one look, then give up rather than spin.
    int result = test ? test(arg) : 0;
    if (result) return result;
    GameLogLockup(PROC_LOCKUP_OUTSIDE);
    return 0;
  }
  if (!test) {
    if (real) {
      ProcSleepRealMs(timeoutMs);
    } else {
      ProcSleepMs(timeoutMs);
    }
    return 0;
  }
  int remaining = timeoutMs;
  for (;;) {
    int result = test(arg);
    if (result) return result;
    if (timeoutMs == 0) {
      ProcSleepFrames(1);
      continue;
    }
    FrameTimes times = FrameTimesGet();
    remaining -= real ? times.realMs : times.gameMs;
    if (remaining < 0) remaining = 0;
    ProcSleepFrames(1);
    if (remaining == 0) return 0;
  }
}

int ProcWaitUntil(int timeoutMs, ProcTestFn test, const void* arg) {
  return WaitUntil(timeoutMs, test, arg, 0);
}

int ProcWaitUntilReal(int timeoutMs, ProcTestFn test, const void* arg) {
  return WaitUntil(timeoutMs, test, arg, 1);
}

int ProcInputTest(const void* arg) {
  const ProcInputWait* wait = static_cast<const ProcInputWait*>(arg);
  if (!wait) return -1;
  if (!wait->ids || !gProcServices.inputEvents) return 0;
  for (int i = 0; i < wait->count; i++) {
    if (gProcServices.inputEvents(wait->ids[i]) & wait->mask) return wait->ids[i];
  }
  return 0;
}

void* ProcGetParams() {
  Proc* proc = RunningOrLockup();
  return proc ? proc->params : NULL;
}

uint32_t ProcGetId() {
  Proc* proc = RunningOrLockup();
  return proc ? proc->id : 0;
}

int ProcInside() { return gProcRunning ? 1 : 0; }

uint32_t ProcGetGameMs() {
  Proc* proc = RunningOrLockup();
  return proc ? proc->livedMs : 0;
}

uint32_t ProcGetPasses() {
  Proc* proc = RunningOrLockup();
  return proc ? proc->livedPasses : 0;
}

uint32_t ProcGetSleepMs() {
  Proc* proc = RunningOrLockup();
  return proc ? proc->sleepMs : 0;
}

uint32_t ProcGetSleepPasses() {
  Proc* proc = RunningOrLockup();
  return proc ? proc->sleepPasses : 0;
}

int ProcWakeFrameSleepers() {
  int woken = 0;
  for (int i = 0; i < PROC_MAX; i++) {
    Proc* proc = &gProcSlots[i];
    if (proc->id != 0 && (proc->state & PROC_ACTIVE) && (proc->state & PROC_SLEEP_PASSES)) {
      proc->sleepRemaining = 0;
      woken++;
    }
  }
  return woken;
}

static int ProcCompare(const void* a, const void* b) {
  const Proc* pa = static_cast<const Proc*>(a);
  const Proc* pb = static_cast<const Proc*>(b);
  if (pa->priority != pb->priority) return pa->priority > pb->priority ? -1 : 1;
  if (pa->id != pb->id) return pa->id < pb->id ? -1 : 1;
  return 0;
}

// Whether a sleeping process wakes in this pass; counts the pass into its statistics.
static int SleepPass(Proc* proc, const FrameTimes* times) {
  proc->sleepPasses++;
  proc->sleepMs += static_cast<uint32_t>(times->gameMs);
  int wakes = 0;
  if (proc->state & PROC_SLEEP_PASSES) {
    if (proc->sleepRemaining <= 0) {
      wakes = 1;
    } else if (--proc->sleepRemaining == 0) {
      wakes = 1;
    }
  } else {
    int32_t elapsed = (proc->state & PROC_SLEEP_GAME) ? times->gameMs : times->realMs;
    if (elapsed >= proc->sleepRemaining) {
      proc->sleepRemaining = 0;
      wakes = 1;
    } else {
      proc->sleepRemaining -= elapsed;
    }
  }
  if (!wakes) {
    proc->livedPasses++;
    proc->livedMs += static_cast<uint32_t>(times->gameMs);
  }
  return wakes;
}

// Gives the process in this slot its slice; returns when it sleeps or ends.
static void RunSlice(Proc* proc, const FrameTimes* times) {
  proc->state &= ~(PROC_SLEEP_PASSES | PROC_SLEEP_GAME | PROC_SLEEP_REAL);
  ProcStack* stack = &gProcStacks[proc->stack - 1];
  gProcRunning = proc;
  gProcFinished = 0;
  proc->state |= PROC_IN_SLICE;
  if (!(proc->state & PROC_STARTED)) {
    proc->state |= PROC_STARTED;
    SanitizerFreshStack(stack);
    stack->context =
        fctx::make_fcontext(stack->mapping + stack->mappingSize, kProcStackSize, ProcEntry);
  } else {
    proc->livedPasses++;
    proc->livedMs += static_cast<uint32_t>(times->gameMs);
  }
  SanitizerEnterProcess(stack);
  // Comes back when the process sleeps (its context is where it resumes) or leaves.
  stack->context = fctx::jump_fcontext(stack->context, NULL).fctx;
  SanitizerBackInScheduler();

  gProcRunning = NULL;
  proc->state &= ~PROC_IN_SLICE;
  if (gProcFinished || (proc->state & PROC_ENDED)) {
    if (!(proc->state & PROC_ENDED) || (proc->state & PROC_EXIT_PENDING)) ProcFinish(proc);
    StackRelease(proc);
    memset(proc, 0, sizeof *proc);
    gProcEnded = 1;
  }
}

int ProcRunAll() {
  if (gProcRunning) {
    GameLog("ProcRunAll(): called from inside process '%s'\n", gProcRunning->name);
    return 0;
  }
  FrameTimes times = FrameTimesGet();
  for (int i = 0; i < PROC_MAX; i++) {
    Proc* proc = &gProcSlots[i];
    if (proc->id == 0) break;
    if (!(proc->state & PROC_ACTIVE)) {
      if (proc->state & PROC_ENDED) {
        StackRelease(proc);
        memset(proc, 0, sizeof *proc);
        gProcEnded = 1;
      }
      continue;
    }
    if ((proc->state & (PROC_SLEEP_PASSES | PROC_SLEEP_GAME | PROC_SLEEP_REAL)) &&
        !SleepPass(proc, &times)) {
      continue;
    }
    RunSlice(proc, &times);
  }
  if (gProcEnded) {
    gProcEnded = 0;
    qsort(gProcSlots, PROC_MAX, sizeof gProcSlots[0], ProcCompare);
  }
  return 0;
}
