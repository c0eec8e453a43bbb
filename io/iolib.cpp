/*
 * Runs the input and output devices of the host behind one shared state record. io_init clears
 * that record, starts the rows chosen by the mask and gives each a connection manager thread;
 * io_update then calls each active row once per frame, and the rows write their buttons and axes
 * into gState, where the host finds them by id. Outputs, coin meters and watchdog kicks go to one
 * of two boards through replaceable function tables. io_shutdown ends the threads before it shuts
 * the rows down, because both use the same connections.
 */
#include "io/iolib.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "core/clock.h"
#include "core/thread.h"
#include "io/inputids.h"
#include "io/io_cmgr.h"
#include "io/iodevices_lib.h"
#include "io/usbdev.h"

static const char kVersion[] = "01.02.02";

// IO_ROWS sizes both kOwnRows and gDevices, which io_device_bind walks with one index.
enum { IO_THREAD_SLOTS = 128, IO_LOG_SIZE = 2048, IO_ROWS = 14 };

// A slot has two claims: active belongs to whoever created the thread, running to the thread
// itself. It is reused only when both are 0, so neither a destroyed owner nor an ended thread
// frees it alone.
struct IoThreadSlot {
  pthread_t handle;
  int active;
  int index;
  std::atomic<int> running;
};

// gDevices holds pointers into this record, so it is cleared in place and never moved.
static io_state gState;
static io_device_mask gMask;
static int gChanged;
static uint32_t gOptions;
static float gWidth, gHeight;
// Times of the current and the previous io_update; their difference is the elapsed time the rows
// get.
static uint64_t gNow, gPrev;
static uint32_t gLastKick;
// Tells that gLastKick holds a real time. Without it a first kick within a second of clock zero
// would be held back.
static int gKicked;

static io_clock_fn gClockHook;
static void* gClockUser;
static io_log_fn gLogHook;
// Read by the library's threads, set by tests while they run.
static std::atomic<io_sleep_fn> gSleepHook;
static io_hook_fn gResetHook, gPendingHook, gRebootHook;

static IoThreadSlot gThreads[IO_THREAD_SLOTS];
static std::atomic<int> gStopping;
static pthread_mutex_t gWaitLock = PTHREAD_MUTEX_INITIALIZER;
// Has no static initializer because it must run on the monotonic clock; InitWaitCond sets it up
// once, before its first use.
static pthread_cond_t gWaitCond;
static pthread_once_t gWaitOnce = PTHREAD_ONCE_INIT;

// ---------------------------------------------------------------------------------------------
// The simulated device: a random input generator for trying the input layer without hardware.

static int SimInit() {
  memset(&gState.sim, 0, sizeof gState.sim);
  // Ids 453..462 are the ten simulated axes. With this range a raw 50 becomes a value of 0.5.
  for (int i = 0; i < 10; i++) io_axis_set_range(453 + i, 0.0f, 100.0f);
  return 0;
}

static int SimShutdown() { return 0; }

static int SimUpdate(uint32_t) {
  for (int i = 0; i < 10; i++) {
    float r = (float)rand() / 2147483648.0f;
    // With a rand() ceiling of 2^31 - 1, r runs from 0 to 1, so axes 1 and 3 move between 15 and
    // 85 and the others between 12.5 and 87.5, inside the 0..100 range.
    float raw = (i == 1 || i == 3) ? r * 70.0f + 15.0f : r * 75.0f + 12.5f;
    io_axis_update(&gState.sim.axes[i], raw);
  }
  // A button is pressed in one update out of this many on average: 5 is about every fifth. 0 means
  // never, and the test for it also keeps the remainder from dividing by zero.
  static const int kOdds[10] = {5, 45, 200, 5, 45, 200, 50, 50, 900, 0};
  for (int i = 0; i < 10; i++) {
    InputButton* b = &gState.sim.buttons[i];
    int press = kOdds[i] > 0 && rand() % kOdds[i] == 0;
    if (press) {
      b->pressed = 1;
      b->released = 0;
      b->pressCount++;
    } else {
      b->released = 1;
      b->pressed = 0;
      b->releaseCount++;
    }
    b->raw++;
    b->transitions++;
  }
  // Reports a change on each update, so io_state_changed stays 1 while this device is in the mask.
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Device table and board routing

struct RowFunctions {
  io_init_fn init;
  io_shutdown_fn shutdown;
  io_update_fn update;
};

// The built-in functions, kept apart so that io_device_bind can bring them back. The order must
// match gDevices row by row: a row added to one table goes at the same place in the other.
static const RowFunctions kOwnRows[IO_ROWS] = {
    {io_joystick_init, io_joystick_shutdown, io_joystick_update},
    {io_xbox360_init, io_xbox360_shutdown, io_xbox360_loop},
    {io_spinner_init, io_spinner_shutdown, io_spinner_loop},
    {io_irgun_init, io_irgun_shutdown, io_irgun_update},
    {io_sdl_init, io_sdl_shutdown, io_sdl_update},
    {io_vio_init, io_vio_shutdown, io_vio_loop},
    {io_vio2_init, io_vio2_shutdown, io_vio2_loop},
    {io_hitpad_init, io_hitpad_shutdown, io_hitpad_loop},
    {SimInit, SimShutdown, SimUpdate},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {io_umc_init, io_umc_shutdown, io_umc_update},
};

// The table order is also the order in which rows are started, updated and shut down. Rows with
// null functions still get a manager thread from io_init, and io_device_bind can give them
// functions.
static io_device gDevices[IO_ROWS] = {
    {IO_DEV_JOYSTICK,
     io_joystick_init,
     io_joystick_shutdown,
     io_joystick_update,
     &gState.joyAxes,
     {}},
    {IO_DEV_XBOX360, io_xbox360_init, io_xbox360_shutdown, io_xbox360_loop, &gState.gamepad, {}},
    {IO_DEV_SPINNER, io_spinner_init, io_spinner_shutdown, io_spinner_loop, &gState.spinner, {}},
    {IO_DEV_IRGUNS, io_irgun_init, io_irgun_shutdown, io_irgun_update, &gState.guns, {}},
    {IO_DEV_SDL, io_sdl_init, io_sdl_shutdown, io_sdl_update, &gState.sdl, {}},
    {IO_DEV_VIO, io_vio_init, io_vio_shutdown, io_vio_loop, &gState.vio, {}},
    {IO_DEV_VIO2, io_vio2_init, io_vio2_shutdown, io_vio2_loop, &gState.vio2, {}},
    {IO_DEV_HITPAD, io_hitpad_init, io_hitpad_shutdown, io_hitpad_loop, nullptr, {}},
    {IO_DEV_SIMULATED, SimInit, SimShutdown, SimUpdate, &gState.sim, {}},
    {IO_DEV_MODEM, nullptr, nullptr, nullptr, nullptr, {}},
    {IO_DEV_WIFIADAPTER, nullptr, nullptr, nullptr, nullptr, {}},
    {IO_DEV_CARDREADER, nullptr, nullptr, nullptr, nullptr, {}},
    {IO_DEV_WEBCAM, nullptr, nullptr, nullptr, nullptr, {}},
    {IO_DEV_UMC, io_umc_init, io_umc_shutdown, io_umc_update, &gState.umc, {}},
};

// The board tables count PWM outputs from 0, while io_vio2_pin_write takes input ids: index 3
// becomes id 382, which it turns back into pin 3.
static int Vio2Pwm(int index, float level) { return io_vio2_pin_write(379 + index, level); }

static const io_board_ops kVioOps = {
    io_vio_output_set,   io_vio_pwm_set,      io_vio_coin_meter_add,  io_vio_output_flush,
    io_vio_watchdog_set, io_vio_watchdog_off, io_vio_watchdog_cb_set,
};
// The entries follow the field order of io_board_ops. The null first one is the digital output,
// which io_output_set sends to the VIO board alone.
static const io_board_ops kVio2Ops = {
    nullptr,
    Vio2Pwm,
    io_vio2_coin_meter_add,
    io_vio2_flush,
    io_vio2_watchdog_set,
    io_vio2_watchdog_disable,
    io_vio2_watchdog_cb_set,
};
// Working copies that the routing functions call; io_board_bind overwrites them and can restore
// them from the constants.
static io_board_ops gVio = kVioOps;
static io_board_ops gVio2 = kVio2Ops;

// Compares the whole value, so it takes exactly one device bit; two bits together match no row and
// give null.
static io_device* Row(uint32_t bit) {
  for (auto& row : gDevices) {
    if (row.bit == bit) return &row;
  }
  return nullptr;
}

// A null function puts the built-in one back, and three nulls undo a binding. Bind before io_init,
// or the new update runs without its own init having been called. Returns -1 when the table has no
// such device.
int io_device_bind(uint32_t device, io_init_fn init, io_shutdown_fn shutdown, io_update_fn update) {
  for (int i = 0; i < IO_ROWS; i++) {
    if (gDevices[i].bit != device) continue;
    gDevices[i].init = init ? init : kOwnRows[i].init;
    gDevices[i].shutdown = shutdown ? shutdown : kOwnRows[i].shutdown;
    gDevices[i].update = update ? update : kOwnRows[i].update;
    return 0;
  }
  return -1;
}

// Replaces the whole table. Unlike io_device_bind, a null member does not bring the built-in
// function back: the routing functions test for it and skip the call.
int io_board_bind(uint32_t device, const io_board_ops* ops) {
  if (device == IO_DEV_VIO)
    gVio = ops ? *ops : kVioOps;
  else if (device == IO_DEV_VIO2)
    gVio2 = ops ? *ops : kVio2Ops;
  else
    return -1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Threads

static void InitWaitCond() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // io_thread_wait_ms computes its deadline on CLOCK_MONOTONIC. On the default realtime clock that
  // deadline would lie far in the past and waits would end at once.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&gWaitCond, &attr);
  pthread_condattr_destroy(&attr);
}

// Carries the arguments to a new thread. The thread frees it, or io_thread_create does when no
// thread was started. Only the pointer to the name is kept, so the text must stay valid until the
// thread has named itself.
struct ThreadStartRecord {
  void (*start)(void*);
  void* argument;
  int slot;
  const char* name;
};

static void* ThreadMain(void* p) {
  ThreadStartRecord rec = *(ThreadStartRecord*)p;
  free(p);
  // Named from inside: the thread is detached and may be gone before its creator looks again.
  ThreadSetName(pthread_self(), rec.name);
  rec.start(rec.argument);
  // Must come last: once running is 0, StopThreads stops waiting and the caller may free what the
  // thread used.
  gThreads[rec.slot].running.store(0);
  return nullptr;
}

// Starts a detached thread and returns its slot, or -1 when no slot, memory or thread can be had.
// The start function has to end once io_threads_stopping or io_thread_wait_ms returns nonzero, or
// StopThreads waits forever.
int io_thread_create(void (*start)(void*), void* argument, const char* name) {
  int slot = -1;
  for (int i = 0; i < IO_THREAD_SLOTS; i++) {
    if (!gThreads[i].active && !gThreads[i].running.load()) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    io_log("io_thread_create(): Error - could not find empty slot for new thread!");
    return -1;
  }
  ThreadStartRecord* rec = (ThreadStartRecord*)malloc(sizeof(ThreadStartRecord));
  if (!rec) return -1;
  rec->start = start;
  rec->argument = argument;
  rec->slot = slot;
  rec->name = name;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Set before the thread exists. A short thread could otherwise store its 0 first, and this 1
  // would then mark the slot as running for good.
  gThreads[slot].running.store(1);
  sigset_t old;
  // A new thread inherits the signal mask in force at pthread_create, so what is blocked here
  // stays blocked in it, while the creator gets its old mask back.
  ThreadBlockStopRequests(&old);
  int rc = pthread_create(&gThreads[slot].handle, &attr, ThreadMain, rec);
  ThreadRestoreSignals(&old);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    gThreads[slot].running.store(0);
    free(rec);
    return -1;
  }
  gThreads[slot].active = 1;
  gThreads[slot].index = slot;
  return slot;
}

// Gives up the owner's claim without stopping the thread. The slot becomes free when the thread
// has ended too.
int io_thread_destroy(int slot) {
  if (slot < 0 || slot >= IO_THREAD_SLOTS || !gThreads[slot].active) {
    io_log("io_thread_destroy(): Error - thread %d not active", slot);
    return -1;
  }
  gThreads[slot].active = 0;
  return 0;
}

int io_threads_stopping() { return gStopping.load(); }

// Waits up to ms, but wakes early when the library stops; a nonzero result tells the thread to
// end. With a sleep hook set, the hook does the waiting and gets microseconds, 250000 for 250 ms.
int io_thread_wait_ms(unsigned ms) {
  if (io_sleep_fn hook = gSleepHook.load()) {
    hook((unsigned long)ms * 1000ul);
    return gStopping.load();
  }
  pthread_once(&gWaitOnce, InitWaitCond);
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (long)(ms % 1000) * 1000000L;
  // tv_nsec must stay below one second or the timed wait is refused. Waiting 1700 ms from 10.6 s
  // gives 11 s and 1300 million ns, carried over to 12.3 s.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&gWaitLock);
  // The loop absorbs wakeups without cause. The flag is tested under the lock that StopThreads
  // holds while setting it, so the broadcast cannot slip in between test and wait.
  while (!gStopping.load()) {
    if (pthread_cond_timedwait(&gWaitCond, &gWaitLock, &until) != 0) break;
  }
  pthread_mutex_unlock(&gWaitLock);
  return gStopping.load();
}

// Asks every library thread to end and waits until they have. Their slots stay taken: the
// connections free their readers' slots when they are destroyed.
static void StopThreads() {
  pthread_once(&gWaitOnce, InitWaitCond);
  pthread_mutex_lock(&gWaitLock);
  gStopping.store(1);
  pthread_cond_broadcast(&gWaitCond);
  pthread_mutex_unlock(&gWaitLock);
  // Detached threads cannot be joined, so their running flags are polled every millisecond. Called
  // from a library thread this would never return, since that thread's own flag stays 1.
  for (;;) {
    int running = 0;
    for (auto& t : gThreads) running += t.running.load();
    if (!running) break;
    struct timespec ms = {0, 1000000L};
    nanosleep(&ms, nullptr);
  }
  // Lowered again only after the last thread has ended, so that threads started by the next
  // io_init do not stop at once.
  gStopping.store(0);
}

// Frees the slots of ended threads that no owner gave back (the connection managers' own).
static void ReleaseThreadSlots() {
  for (auto& t : gThreads) t.active = 0;
}

// ---------------------------------------------------------------------------------------------
// Clock, log, sleep

void io_clock_hook_set(io_clock_fn clock, void* user) {
  gClockHook = clock;
  gClockUser = user;
}

// Cut to 32 bits, so it wraps after about 49.7 days. Compare two times by unsigned subtraction,
// not with less-than: from 4294967290 to 4 is still 10 ms.
uint32_t io_clock_ms() { return (uint32_t)(gClockHook ? gClockHook(gClockUser) : ClockMonoMs()); }

void io_log_hook_set(io_log_fn log) { gLogHook = log; }
void io_sleep_hook_set(io_sleep_fn sleep) { gSleepHook = sleep; }

static void ConsoleWrite(const char* text) {
  size_t n = strlen(text);
  fputs(text, stdout);
  if (n == 0 || text[n - 1] != '\n') fputc('\n', stdout);
  fflush(stdout);
}

// Writes to the log hook, if one is set, and to the console as well. Text beyond 2047 characters
// is cut off.
void io_log(const char* format, ...) {
  char text[IO_LOG_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (gLogHook) {
    size_t n = strlen(text);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    // The newline is added only where the text lacks one.
    gLogHook(n && text[n - 1] == '\n' ? "%s" : "%s\n", text);
  }
  ConsoleWrite(text);
}

// Leaves the log hook out, so a hook can call it without being called again itself.
void io_log_console(const char* format, ...) {
  char text[IO_LOG_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ConsoleWrite(text);
}

void io_sleep_us(unsigned long us) {
  if (io_sleep_fn hook = gSleepHook.load()) {
    hook(us);
    return;
  }
  struct timespec t = {(time_t)(us / 1000000ul), (long)(us % 1000000ul) * 1000L};
  // A signal ends nanosleep early and leaves the remaining time in t, so the loop sleeps just the
  // rest.
  while (nanosleep(&t, &t) != 0) {
  }
}

// ---------------------------------------------------------------------------------------------
// Start, step, stop

int io_init(io_device_mask mask, float width, float height, io_hook_fn watchdogFired) {
  // Threads of an earlier run must be gone before the state and the manager blocks they use are
  // reset.
  StopThreads();
  ReleaseThreadSlots();
  gWidth = width;
  gHeight = height;
  memset(&gState, 0, sizeof gState);
  gMask = mask;
  gChanged = 0;
  gKicked = 0;
  gLastKick = 0;
  // Handed over before the rows start, which is why a board's init has to keep it. With both
  // boards in the mask only the VIO board gets it, as with the other board calls.
  if (mask & IO_DEV_VIO) {
    if (gVio.watchdog_cb_set) gVio.watchdog_cb_set(watchdogFired);
  } else if (mask & IO_DEV_VIO2) {
    if (gVio2.watchdog_cb_set) gVio2.watchdog_cb_set(watchdogFired);
  }
  // Without this the first io_update would pass the whole clock reading as elapsed time.
  gNow = gPrev = io_clock_ms();
  io_usb_start();
  for (auto& row : gDevices) {
    if (!(mask & row.bit)) continue;
    // Reset before the row's init, because an init such as io_xbox360_init stores its connection
    // in this block.
    row.cmgr.tries = 0;
    row.cmgr.state = IO_CMRG_STATE_RETRY;
    row.cmgr.armed = 0;
    row.cmgr.threadSlot = -1;
    // The result is not looked at: a row whose init failed stays in the mask and still gets its
    // manager thread.
    if (row.init) row.init();
    row.cmgr.device = row.bit;
    row.cmgr.resetHook = gResetHook;
    row.cmgr.pendingHook = gPendingHook;
    row.cmgr.rebootHook = gRebootHook;
    // Started last, so the thread finds the block with its device bit and hooks filled in.
    row.cmgr.threadSlot = io_thread_create(conn_thread, &row.cmgr, "io-cmgr");
  }
  return 0;
}

int io_update() {
  gNow = io_clock_ms();
  uint32_t elapsed = (uint32_t)gNow - (uint32_t)gPrev;
  // Two calls within the same millisecond still count as 1, so the rows never see an elapsed time
  // of zero.
  if (elapsed == 0) elapsed = 1;
  gChanged = 0;
  // Zero asks for the board's default timeout. Calling it each frame is cheap, since
  // io_watchdog_kick lets one through per second.
  if (gMask & IO_DEV_WATCHDOG) io_watchdog_kick(0, 0);
  for (auto& row : gDevices) {
    if (!(gMask & row.bit) || !row.update) continue;
    int rc = row.update(elapsed);
    if (rc < 0) {
      // A row that returns a negative value is taken out of the mask and shut down, while the
      // other rows go on. It is not updated again unless its bit is set anew.
      gMask &= ~row.bit;
      if (row.shutdown) row.shutdown();
    } else if (rc == 1) {
      gChanged = 1;
    }
  }
  gPrev = gNow;
  return 0;
}

int io_state_changed() { return gChanged ? 1 : 0; }
io_state* io_state_get() { return &gState; }

int io_shutdown() {
  // The manager and reader threads end first, so no thread still uses a connection that a
  // device's shutdown frees.
  StopThreads();
  for (auto& row : gDevices) {
    if (!(gMask & row.bit) || !row.shutdown) continue;
    // A row whose shutdown fails keeps its bit, so another io_shutdown tries it again. Bits
    // without a row, such as IO_DEV_WATCHDOG, are not cleared here.
    if (row.shutdown() >= 0) gMask &= ~row.bit;
  }
  ReleaseThreadSlots();
  // The host's options hold for one run of the library: it sets them again before io_init.
  gOptions = 0;
  return 0;
}

// Changes the mask and returns the new one, but starts nothing: init functions run only in
// io_init, while io_update will call the row's update from now on.
io_device_mask io_device_mask_set(io_device_mask bits) { return gMask |= bits; }
io_device_mask io_device_mask_clear(io_device_mask bits) { return gMask &= ~bits; }
// True when at least one of the bits is set, not only when all are.
int io_device_mask_test(io_device_mask bits) { return (gMask & bits) ? 1 : 0; }
io_device_mask io_device_mask_get() { return gMask; }
const char* io_version_get() { return kVersion; }

// ---------------------------------------------------------------------------------------------
// Input records

InputButton* io_button_get(int id) {
  if (id < 0) return nullptr;
  if (id <= 322) return &gState.sdl.keys[id];
  switch (id) {
    case 326: return &gState.sdl.mouse[1];
    // The ids do not follow the array here: 327 is mouse[3] and 328 is mouse[2]. Sorting them
    // would swap two buttons for the host.
    case 327: return &gState.sdl.mouse[3];
    case 328: return &gState.sdl.mouse[2];
    case 329: return &gState.sdl.mouse[4];
    case 330: return &gState.sdl.mouse[5];
    case 331: return &gState.sdl.quit;
    default: break;
  }
  if (id >= IO_IN_VIO_SWITCH_FIRST && id <= IO_IN_VIO_SWITCH_LAST)
    return &gState.vio.switches[id - IO_IN_VIO_SWITCH_FIRST];
  if (id >= 355 && id <= 366) return &gState.vio.selector1[id - 355];
  if (id >= 367 && id <= 378) return &gState.vio.selector2[id - 367];
  if (id >= 379 && id <= 410) {
    io_vio2_pin* pin = &gState.vio2[id - 379];
    // A VIO2 pin shares its id between button and axis, and its mode decides: 1 and 2 answer here,
    // 0 answers in io_axis_get. Look the record up again after a configuration update, since the
    // mode may have changed.
    return (pin->mode == 1 || pin->mode == 2) ? &pin->button : nullptr;
  }
  if (id >= 411 && id <= 413) return &gState.guns[0].buttons[id - 411];
  if (id >= 414 && id <= 416) return &gState.guns[1].buttons[id - 414];
  if (id >= 428 && id <= 442) return &gState.joyButtons[id - 428];
  if (id >= 443 && id <= 452) return &gState.sim.buttons[id - 443];
  if (id >= 463 && id <= 470) return &gState.umc.buttons[id - 463];
  return nullptr;
}

InputAxis* io_axis_get(int id) {
  if (id < 0) return nullptr;
  switch (id) {
    case 324: return &gState.sdl.pointerX;
    case 325: return &gState.sdl.pointerY;
    case 417: return &gState.guns[0].x;
    case 418: return &gState.guns[0].y;
    case 419: return &gState.guns[1].x;
    case 420: return &gState.guns[1].y;
    case 421: return &gState.spinner;
    default: break;
  }
  if (id >= 351 && id <= 354) return &gState.vio.analog[id - 351];
  if (id >= 379 && id <= 410) {
    io_vio2_pin* pin = &gState.vio2[id - 379];
    return pin->mode == 0 ? &pin->axis : nullptr;
  }
  if (id >= 422 && id <= 427) return &gState.joyAxes[id - 422];
  if (id >= 453 && id <= 462) return &gState.sim.axes[id - 453];
  if (id >= 471 && id <= 478) return &gState.umc.axes[id - 471];
  return nullptr;
}

// Sets the raw values that map to 0 and 1. A min above max is allowed and reverses the axis, and
// equal ends pass the raw value through unscaled. The current value changes only with the next
// io_axis_update.
int io_axis_set_range(int id, float min, float max) {
  InputAxis* a = io_axis_get(id);
  if (!a) return -1;
  a->min = min;
  a->max = max;
  a->range = max - min;
  // Drops a centre set earlier, which would otherwise still bend the new range.
  a->flags &= ~(uint32_t)INPUT_AXIS_CENTRED;
  return 0;
}

int io_axis_set_centred_range(int id, float min, float centre, float max) {
  InputAxis* a = io_axis_get(id);
  if (!a) return -1;
  // The centre must lie between the ends in either direction: 100, 50, 0 is accepted, 0, 120, 100
  // gives -2. It may equal an end.
  if ((centre > min && centre > max) || (centre < min && centre < max)) return -2;
  a->min = min;
  a->max = max;
  a->range = max - min;
  a->centre = centre;
  a->flags |= INPUT_AXIS_CENTRED;
  return 0;
}

// Scales the 0..1 result to outMin..outMax. Equal limits make outRange 0, which switches this
// scaling off.
int io_axis_set_output(int id, float outMin, float outMax) {
  InputAxis* a = io_axis_get(id);
  if (!a) return -1;
  a->outMin = outMin;
  a->outMax = outMax;
  a->outRange = outMax - outMin;
  return 0;
}

// For a VIO2 pin the flags land on the record its current mode selects, so set them after
// io_vio2_config_update has read the pin kinds.
int io_input_flags_set(int id, uint32_t bits) {
  InputAxis* a = io_axis_get(id);
  InputButton* b = io_button_get(id);
  if (!a && !b) return -1;
  if (a) a->flags |= bits;
  if (b) b->flags |= bits;
  return 0;
}

int io_input_flags_clear(int id, uint32_t bits) {
  InputAxis* a = io_axis_get(id);
  InputButton* b = io_button_get(id);
  if (!a && !b) return -1;
  // Zero bits means clear them all, including INPUT_AXIS_CENTRED, after which the axis scales
  // evenly from min to max.
  if (a) a->flags = bits ? (a->flags & ~bits) : 0;
  if (b) b->flags = bits ? (b->flags & ~bits) : 0;
  return 0;
}

void io_button_update(InputButton* b, uint32_t elapsedMs, uint32_t raw, uint32_t wrap, int mode) {
  if (!b) return;
  // Mode 0 is for inputs that read 0 when closed, mode 1 for counters whose odd values mean
  // closed. With other modes the button is never active.
  int active = (mode == 0 && raw == 0) || (mode == 1 && (raw & 1));
  uint32_t prevRaw = b->raw;
  // The hold time serves as the memory of the last state: zero means it was up. So pressed and
  // released are each 1 for a single update.
  uint32_t pressed = (active && b->pressed == 0 && b->heldMs == 0) ? 1 : 0;
  uint32_t released = (!active && b->released == 0 && b->heldMs != 0) ? 1 : 0;
  b->pressed = pressed;
  b->released = released;
  // The added 1 keeps the hold time above zero after a press even if no time passed. In steps of
  // 16 ms it reads 17, then 33.
  b->heldMs = active ? b->heldMs + elapsedMs + pressed : 0;
  b->raw = raw;
  b->pressCount += pressed;
  b->releaseCount += released;
  uint32_t delta;
  if (raw >= prevRaw)
    delta = raw - prevRaw;
  else if (prevRaw > wrap)
    delta = 0;
  else
    delta = raw + (wrap - prevRaw);
  b->transitions += delta;
}

// Turns a raw reading into the axis value in fixed steps: scale to 0..1, invert, then map to the
// output range. Nothing is clamped, so with a range of 0..100 a raw 125 gives 1.25.
void io_axis_update(InputAxis* a, float raw) {
  if (!a) return;
  a->rawDelta = raw - a->raw;
  a->raw = raw;
  float previous = a->value;
  float v;
  if (a->range == 0.0f) {
    v = raw;
  } else if (a->flags & INPUT_AXIS_CENTRED) {
    // Each side of the centre gets half of the result, however unequal they are. With 0, 200, 1000
    // a raw 100 gives 0.25 and a raw 600 gives 0.75. The paired tests serve reversed ranges and
    // skip a side of zero width, which would divide by zero.
    if ((a->min < a->centre && raw < a->centre) || (a->min > a->centre && raw > a->centre)) {
      v = (raw - a->min) / (a->centre - a->min) * 0.5f;
    } else if ((a->max > a->centre && raw > a->centre) || (a->max < a->centre && raw < a->centre)) {
      v = (raw - a->centre) / (a->max - a->centre) * 0.5f + 0.5f;
    } else {
      v = 0.5f;
    }
  } else {
    v = (raw - a->min) / a->range;
  }
  // Has to come before the output mapping, since 1 - v mirrors only a 0..1 value. With outputs -1
  // to 1, 0.25 becomes 0.75 and then 0.5.
  if (a->flags & INPUT_AXIS_INVERT) v = 1.0f - v;
  if (a->outRange != 0.0f) v = a->outMin + a->outRange * v;
  a->value = v;
  a->delta = v - previous;
}

// Steps from one reading of a counter with the given number of bits to the next, across its wrap:
// with 8 bits, 250 to 3 is -247 + 256 = 9. The 64-bit arithmetic leaves room for 32-bit counters.
// Full turns between two readings cannot be seen.
uint32_t io_counter_delta(uint32_t from, uint32_t to, int bits) {
  int64_t d = (int64_t)to - (int64_t)from;
  int64_t span = (int64_t)1 << bits;
  while (d < 0) d += span;
  return (uint32_t)d;
}

// ---------------------------------------------------------------------------------------------
// Outputs and watchdog

void io_output_set(int index, int on) {
  if ((gMask & IO_DEV_VIO) && gVio.output_set) gVio.output_set(index, on);
}

void io_pwm_set(int index, float level) {
  if (gMask & IO_DEV_VIO) {
    if (gVio.pwm_set) gVio.pwm_set(index, level);
  } else if (gMask & IO_DEV_VIO2) {
    if (gVio2.pwm_set) gVio2.pwm_set(index, level);
  }
}

// Returns -1 when no board is in the mask. The VIO board takes meters 0 and 1 only; for the VIO2
// board the built-in function checks the number itself, and its -1 can also mean that pulses are
// kept for later.
int io_coin_meter_add(int meter, int pulses) {
  if (gMask & IO_DEV_VIO) {
    if (meter != 0 && meter != 1) return -1;
    return gVio.coin_meter_add ? gVio.coin_meter_add(meter, pulses) : -1;
  }
  if (gMask & IO_DEV_VIO2) return gVio2.coin_meter_add ? gVio2.coin_meter_add(meter, pulses) : -1;
  return -1;
}

// Always returns 0; a failed flush is not passed on.
int io_output_update() {
  if (gMask & IO_DEV_VIO) {
    if (gVio.output_flush) gVio.output_flush();
  } else if (gMask & IO_DEV_VIO2) {
    if (gVio2.output_flush) gVio2.output_flush();
  }
  return 0;
}

int io_watchdog_kick(int timeout, int force) {
  if (!(gMask & (IO_DEV_VIO | IO_DEV_VIO2))) return 0;
  // Timed on the library clock: the host's clock never steps back, so setting the date cannot
  // hold the kicks back until the board's watchdog fires.
  uint32_t now = io_clock_ms();
  // At most one kick per second unless forced, so a new timeout that must apply at once needs
  // force.
  if (!force && gKicked && now - gLastKick < 1000u) return 0;
  if (gMask & IO_DEV_VIO) {
    // Zero or less becomes 24 and anything above 63 becomes 63.
    int t = timeout <= 0 ? 24 : (timeout > 63 ? 63 : timeout);
    if (gVio.watchdog_set) gVio.watchdog_set(t);
  } else {
    // Only the low 16 bits count, read as signed: 40000 turns negative and so becomes 120.
    int t = (int16_t)timeout;
    if (t <= 0) t = 120;
    if (gVio2.watchdog_set) gVio2.watchdog_set(t);
  }
  gLastKick = now;
  gKicked = 1;
  return 0;
}

// Leaves the mask alone: while IO_DEV_WATCHDOG is set, io_update goes on calling the board's
// watchdog_set. Clear that bit as well to keep it off.
void io_watchdog_disable() {
  if (gMask & IO_DEV_VIO) {
    if (gVio.watchdog_off) gVio.watchdog_off();
  } else if (gMask & IO_DEV_VIO2) {
    if (gVio2.watchdog_off) gVio2.watchdog_off();
  }
}

// Without the controller in the mask this does nothing and returns 0, the same as success.
int io_umc_output_set(int index, float level) {
  if (!(gMask & IO_DEV_UMC)) return 0;
  return io_umc_level_set(index, level);
}

// ---------------------------------------------------------------------------------------------
// Host hooks and utilities

void io_cmgr_reset_hook_set(io_hook_fn hook) { gResetHook = hook; }
void io_cmgr_pending_hook_set(io_hook_fn hook) { gPendingHook = hook; }
void io_cmgr_reboot_hook_set(io_hook_fn hook) { gRebootHook = hook; }
io_hook_fn io_cmgr_reset_hook_get() { return gResetHook; }
io_hook_fn io_cmgr_pending_hook_get() { return gPendingHook; }
io_hook_fn io_cmgr_reboot_hook_get() { return gRebootHook; }

// Only adds bits; io_shutdown is what clears them.
void io_options_set(uint32_t bits) { gOptions |= bits; }
int io_options_test(uint32_t bits) { return (gOptions & bits) ? 1 : 0; }

// Goes straight to the device modules. Call it after io_init: the game pad, for one, ignores it
// until its connection exists.
void io_reconnect_interval_set(io_device_mask devices, int ms) {
  if (devices & IO_DEV_VIO) io_vio_reconnect_interval_set(ms);
  if (devices & IO_DEV_XBOX360) io_xbox360_reconnect_interval_set(ms);
  if (devices & IO_DEV_SPINNER) io_spinner_reconnect_interval_set(ms);
  if (devices & IO_DEV_HITPAD) io_hitpad_reconnect_interval_set(ms);
}

// Sets how a device's connection is watched and recovered, and starts its count of tries afresh.
// io_init leaves these settings in place, so they can be made before it. Returns -1 for a device
// without a row.
int io_device_cmgr_configure(uint32_t device, int pollInterval, int recoveryLevel, int onFailure,
                             int retryTries, int resetTries, io_cmgr_state_fn failCheck,
                             io_cmgr_state_fn customRecovery) {
  io_device* row = Row(device);
  if (!row) return -1;
  io_cmgr_block* b = &row->cmgr;
  b->pollInterval = pollInterval;
  b->recoveryLevel = recoveryLevel;
  b->onFailure = onFailure;
  b->retryTries = retryTries;
  b->resetTries = resetTries;
  b->failCheck = failCheck;
  b->customRecovery = customRecovery;
  b->tries = 0;
  b->state = IO_CMRG_STATE_RETRY;
  return 0;
}

io_cmgr_block* io_device_cmgr_get(uint32_t device) {
  io_device* row = Row(device);
  return row ? &row->cmgr : nullptr;
}

float io_display_width() { return gWidth; }
float io_display_height() { return gHeight; }

// Reads exactly length digits: "1F" with 2 gives 1 * 16 + 15 = 31. A string that ends sooner gives
// -1, as its terminator is not a digit, while null or a length of zero gives 0.
int io_hex_to_int(const char* text, int length) {
  if (!text || length <= 0) return 0;
  int value = 0;
  for (int i = 0; i < length; i++) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    // Shifted as unsigned because a signed shift into the top bit could overflow. Beyond eight
    // digits the leading ones drop out.
    value = (int)(((unsigned)value << 4) | (unsigned)digit);
  }
  return value;
}

// Expects a single device bit; a mask of several gives "UNKNOWN". The texts are constants, so the
// caller must not free them.
const char* io_device_type_name(uint32_t device) {
  switch (device) {
    case IO_DEV_JAMMA: return "JAMMA";
    case IO_DEV_VIO: return "VIO";
    case IO_DEV_IRGUNS: return "IRGUNS";
    case IO_DEV_IRTRACK2GUNS: return "IRTRACK2GUNS";
    case IO_DEV_TOUCHSCREEN: return "TOUCHSCREEN";
    case IO_DEV_KEYBOARD: return "KEYBOARD";
    case IO_DEV_MOUSE: return "MOUSE";
    case IO_DEV_WATCHDOG: return "WATCHDOG";
    case IO_DEV_XBOX360: return "XBOX360";
    case IO_DEV_SPINNER: return "SPINNER";
    case IO_DEV_SDL: return "SDL";
    case IO_DEV_HITPAD: return "HITPAD";
    case IO_DEV_JOYSTICK: return "JOYSTICK";
    case IO_DEV_MODEM: return "MODEM";
    case IO_DEV_WIFIADAPTER: return "WIFIADAPTER";
    case IO_DEV_CARDREADER: return "CARDREADER";
    case IO_DEV_WEBCAM: return "WEBCAM";
    case IO_DEV_UMC: return "UMC";
    default: return "UNKNOWN";
  }
}

const char* io_cmgr_state_name(int state) {
  switch (state) {
    case IO_CMRG_STATE_RETRY: return "IO_CMRG_STATE_RETRY";
    case IO_CMRG_STATE_RESET: return "IO_CMRG_STATE_RESET";
    case IO_CMRG_STATE_REBOOT: return "IO_CMRG_STATE_REBOOT";
    case IO_CMRG_STATE_FAILED: return "IO_CMRG_STATE_FAILED";
    default: return "UNKNOWN";
  }
}
