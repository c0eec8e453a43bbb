// The gun link: clock and message hooks, the connection slots, the manager thread, the reader
// threads with their watchdogs, the resets, and the per-gun getters.
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "core/clock.h"
#include "core/thread.h"
#include "lightgun/gunlink_lib.h"
#include "lightgun/tracking.h"

// Keeps up to CMGR_MAX_CONNECTIONS guns connected over FTDI chips. One manager thread scans for
// devices and opens them; each open slot gets a reader thread that feeds bytes to the framing and
// runs watchdogs, which reset the gun or end the reader. A reader never frees its own slot: it
// raises stopRequest and readerEnded, and the manager joins it and clears the slot. Callers reach
// a gun by player slot, which can change while it is connected. In each connection, deviceMutex
// guards chip traffic, spotMutex the spot buffers and stateMutex the button and status reads.
// cmgr_init must come before use and cmgr_quit ends the threads.
const char kCmgrManufacturer[] = "Kolvane, Inc.";
const char kCmgrDescription[] = "IRTrack - Rev. 2";
// Indexed by a connection's baudType, which must stay 0 or 1: Inactive flips it with 1 - old, and
// the prints index the table with it unchecked.
const int cmgr_baud_table[2] = {1500000, 230400};

namespace {

// Watchdog windows, ms.
constexpr int32_t kGraceMs = 30000;
// The silence windows are compared with time stamps, and only once the grace countdown has run
// out, so a gun silent from the start is first acted on after 30 s, not after 5 s.
constexpr int32_t kSwitchSilenceMs = 5000;
constexpr int32_t kSpotSilenceMs = 5000;
constexpr int32_t kStatusSilenceMs = 15000;
constexpr int32_t kInactivityMs = 15000;
constexpr int32_t kStuckBitsMs = 5000;
// Two 'X' results more than this far apart count as one gap; a spacing of exactly 100 ms does not.
constexpr int32_t kGapMs = 100;
constexpr int32_t kPeakWatchMs = 600000;
// 24 hours: FPGA resets closer together than this extend the run that finally ends the reader.
constexpr int32_t kFpgaRunWindowMs = 86400000;

// ---- Hooks --------------------------------------------------------------------------------------

std::atomic<cmgr_sleep_fn> gSleep{nullptr};
// With no hook set, cmgr_print writes to stdout.
std::atomic<cmgr_print_fn> gPrint{nullptr};
std::mutex gPathLock;
char gGunInfoPath[512] = "/t3/irgun/guninfo.txt";

// The program's monotonic clock in ms, wrapping in 32 bits (intervals are differences).
// ---- Slots and manager state --------------------------------------------------------------------

cmgr_connection gSlots[CMGR_MAX_CONNECTIONS];

// Its running flag is what cmgr_init and cmgr_quit test to tell whether the manager exists.
cmgr_thread gManager;
std::atomic<int> gManagerStop{0};
std::atomic<uint32_t> gManagerPasses{0};
// The number of scans still allowed. Scan takes one off, down to zero, and Reap adds one for each
// gun it removes, so a lost gun is looked for again without scanning forever.
std::atomic<int32_t> gScanBudget{2};
std::atomic<int32_t> gAlwaysScan{0};
std::atomic<int32_t> gSingleGun{0};
std::atomic<int32_t> gUseTable{0};
// While set, ManagerPass returns at once, so a pass does not start in the middle of a swap of
// player slots.
std::atomic<int32_t> gSwapping{0};
// Raised and withdrawn by the reader watchdogs, and only reported through cmgr_reset_request_get;
// nothing here acts on it.
std::atomic<int32_t> gBulkRequested{0};
std::atomic<int32_t> gSystemRequested{0};
// State of the thread id generator, seeded again in cmgr_init.
uint32_t gRandom = 1;

// Guards the copy of the last scan's result, which the manager writes and cmgr_scan_table_get
// reads from other threads.
std::mutex gScanLock;
cmgr_device_desc gScanTable[CMGR_MAX_CONNECTIONS];
int gScanCount;

// One record of a gun that was reaped. It holds copies, because the connection is cleared straight
// after the record is queued.
struct Disconnect {
  int32_t used;
  int32_t time;
  char serial[CMGR_SERIAL];
  int32_t slot;
};
std::mutex gQueueLock;
Disconnect gQueue[CMGR_DISCONNECT_QUEUE];

// Finds a connection by player number, not by its index in gSlots. Only slots in use match, so a
// connection still being opened is invisible here and to everything built on this lookup.
cmgr_connection* FindBySlot(int slot) {
  for (cmgr_connection& c : gSlots) {
    if (c.inUse.load(std::memory_order_acquire) &&
        c.playerSlot.load(std::memory_order_relaxed) == slot)
      return &c;
  }
  return nullptr;
}

// Also serves as the uniqueness test for new ids, which is why it looks only at slots in use: a
// freed slot's id may come up again.
cmgr_connection* FindByThreadId(int32_t id) {
  for (cmgr_connection& c : gSlots) {
    if (c.inUse.load(std::memory_order_acquire) && c.threadId == id) return &c;
  }
  return nullptr;
}

int UsedCount() {
  int n = 0;
  for (cmgr_connection& c : gSlots) n += c.inUse.load(std::memory_order_acquire) != 0;
  return n;
}

bool SlotHeld(int slot) { return FindBySlot(slot) != nullptr; }

// Always ends, since at most CMGR_MAX_CONNECTIONS player slots can be held at once. With players 0
// and 2 held it gives 1.
int LowestFreePlayerSlot() {
  for (int s = 0;; ++s) {
    if (!SlotHeld(s)) return s;
  }
}

// A linear congruential step in wrapping 32-bit arithmetic; the low 8 bits are dropped and the
// rest reduced to 0..99999. From state 1 the new state is 1103527590, shifted to 4310654, which
// gives 10654.
int32_t NextRandom() {
  gRandom = gRandom * 1103515245u + 12345u;
  return static_cast<int32_t>((gRandom >> 8) % 100000u);
}

void Count(const cmgr_connection* c, int index) { cmgr_stats_count(c->serial, index); }

// Gives the starting index into cmgr_baud_table: cabinet types 0, 4 and 5 start at 230400, the
// others at 1500000. Those same three types are the ones where Inactive may change the rate later.
int ReaderBaudType() {
  int type = irt_systemGetCabinetType();
  return type == 0 || type == 4 || type == 5 ? 1 : 0;
}

void PrintConnection(const cmgr_connection* c, const char* title) {
  cmgr_print(
      "-----------------------------------\n%s\n\tVID: 0x%04x\n\tPID: 0x%04x\n\tMFGR: %s\n\tDESC: "
      "%s\n\tSerial: %s\n\tBaud: %d\n\tThreadID: %d\n\tPlayer: %d\n"
      "-----------------------------------\n",
      title, c->vendor, c->product, c->manufacturer, c->description, c->serial,
      cmgr_baud_table[c->baudType.load()], c->threadId, c->playerSlot.load());
  fflush(stdout);
}

// ---- Reader thread ------------------------------------------------------------------------------

void* ReaderMain(void* arg) {
  // The argument is the thread id itself carried in the pointer, not an address, so the reader has
  // to look up its connection. That works only because ConnectionAdd sets inUse before it starts
  // the thread.
  int32_t id = static_cast<int32_t>(reinterpret_cast<intptr_t>(arg));
  cmgr_connection* c = FindByThreadId(id);
  if (!c) {
    cmgr_print("cmgr_thread_conn_read: could not locate thread_id %d\n", id);
    return nullptr;
  }
  cmgr_reader_state r;
  cmgr_reader_begin(c, &r);
  // stopRequest can be raised by the manager, by cmgr_connection_stop or by the reader itself; it
  // is seen only between passes, so a pass sleeping through a reset delays the end by several
  // seconds.
  while (!c->stopRequest.load(std::memory_order_acquire)) {
    if (cmgr_reader_pass(c, &r)) break;
  }
  // Runs on both ways out of the loop, since the manager waits for the readerEnded flag set there.
  cmgr_reader_finish(c, &r);
  return nullptr;
}

// ---- Connections --------------------------------------------------------------------------------

// Frees a slot whose reader has ended: joins the reader, closes the chip, clears the slot.
void Destroy(cmgr_connection* c) {
  // The join comes first so that no reader can still be using the chip or the spot buffers when
  // they are freed. After Reap has joined already, this second call returns at once.
  cmgr_thread_join(&c->reader);
  {
    std::lock_guard<std::mutex> device(c->deviceMutex);
    ftdibus_free(c->ftdi);
    // Nulled under the mutex because cmgr_command_send, ChipReset and cmgr_connection_call test
    // this pointer after taking the same lock.
    c->ftdi = nullptr;
  }
  cmgr_spot_buffers_free(c);
  cmgr_connection_clear(c);
}

// Takes the first free entry. Used entries stay packed at the front because cmgr_disconnect_pop
// closes the hole it makes, so the first free one is also the end of the queue. When the queue is
// full the new record is dropped.
void PushDisconnect(const cmgr_connection* c) {
  std::lock_guard<std::mutex> lock(gQueueLock);
  for (Disconnect& d : gQueue) {
    if (d.used) continue;
    d.used = 1;
    d.time = cmgr_clock_ms();
    snprintf(d.serial, sizeof d.serial, "%s", c->serial);
    d.slot = c->playerSlot.load();
    return;
  }
}

// A failed open: the slot goes back to free.
int AbandonSlot(cmgr_connection* c, int code) {
  ftdibus_free(c->ftdi);
  c->ftdi = nullptr;
  cmgr_connection_clear(c);
  return code;
}

// Up to three tries of a chip setting; after each failure the FTDI chip is reset, after the
// third the USB node. 0, or the last failure's code.
template <typename Step>
int ThreeTries(cmgr_connection* c, Step step, const char* failLine, const char* giveUpLine) {
  int rc = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    rc = step();
    // Zero and positive results both count as success and are returned as 0.
    if (rc >= 0) return 0;
    cmgr_print(failLine, rc, ftdibus_error_string(c->ftdi));
    // Each reset that works rests 1 s, so three failed tries hold the manager for about 3 s before
    // the node reset.
    cmgr_ftdi_reset(c);
  }
  cmgr_print("%s\n", giveUpLine);
  cmgr_usb_node_reset(c);
  return rc;
}

// Opens a device in a free slot and starts its reader. The slot stays marked unused until the chip
// is open, set to its rate and purged, so a failure up to that point only needs AbandonSlot.
// Returns 0, or a negative code with the slot free again. Only the manager thread calls it, so the
// free slot it picks cannot be taken by another caller.
int ConnectionAdd(const cmgr_device_desc* desc, cmgr_connection** out) {
  cmgr_connection* c = nullptr;
  for (cmgr_connection& s : gSlots) {
    if (!s.inUse.load()) {
      c = &s;
      break;
    }
  }
  if (!c) {
    cmgr_print("cmgr_connection_add: too many open connections\n");
    return -1;
  }
  // Ids are drawn again until no connection in use has the same one, because ReaderMain finds its
  // slot by id alone.
  int32_t id;
  do {
    id = NextRandom();
  } while (FindByThreadId(id));
  cmgr_connection_clear(c);
  c->threadId = id;
  c->baudType = ReaderBaudType();
  // Without the gun table the stored slot is -1, which fails the test below and leads to the
  // lowest free slot.
  int stored = gUseTable.load() ? guninfo_slot_get(desc->serial) : -1;
  // A remembered slot is taken only while no other gun holds it.
  c->playerSlot =
      (stored == 0 || stored == 1) && !SlotHeld(stored) ? stored : LowestFreePlayerSlot();
  c->vendor = static_cast<uint32_t>(desc->vendor);
  c->product = static_cast<uint32_t>(desc->product);
  memcpy(c->manufacturer, desc->manufacturer, CMGR_STRING);
  memcpy(c->description, desc->description, CMGR_STRING);
  memcpy(c->serial, desc->serial, CMGR_STRING);

  c->ftdi = ftdibus_new();
  if (!c->ftdi) {
    cmgr_print("cmgr_connection_add(): ftdi_new(): (%s)\n", "out of memory");
    return AbandonSlot(c, -1);
  }
  int rc = ftdibus_open_desc(c->ftdi, desc->vendor, desc->product, desc->description, desc->serial);
  if (rc < 0) {
    cmgr_print("cmgr_connection_add(): ftdi_usb_open_desc(): %d (%s)\n", rc,
               ftdibus_error_string(c->ftdi));
    // FTDIBUS_ERR_NOT_CLAIMED is let through and the setup goes on with this context; any other
    // open error resets the node and gives the slot back.
    if (rc != FTDIBUS_ERR_NOT_CLAIMED) {
      cmgr_print("cmgr_connection_add(): ftdi_usb_open_desc(): %d (%s). Resetting USB node...\n",
                 rc, ftdibus_error_string(c->ftdi));
      cmgr_usb_node_reset(c);
      return AbandonSlot(c, rc);
    }
  }
  rc = ThreeTries(
      c, [c] { return ftdibus_set_baudrate(c->ftdi, cmgr_baud_table[c->baudType.load()]); },
      "cmgr_connection_add(): Unable to set baud rate: %d (%s). Resetting FTDI chip...\n",
      "cmgr_connection_add(): Failed all three attempts to set baud rate. Resetting "
      "USB node...");
  if (rc < 0) return AbandonSlot(c, rc);
  // Purged after the rate is set, so that bytes received at another rate do not reach the framing
  // as the reader's first input.
  rc = ThreeTries(
      c, [c] { return ftdibus_purge(c->ftdi); },
      "cmgr_connection_add(): Unable to purge ftdi buffers: %d (%s)\n",
      "cmgr_connection_add(): Failed all three attempts to purge USB buffers. "
      "Resetting USB node...");
  if (rc < 0) return AbandonSlot(c, rc);

  // Must precede the thread start, since the new reader searches only slots in use. The release
  // store pairs with the acquire loads in the lookups, so whoever sees the flag also sees the
  // fields filled above.
  c->inUse.store(1, std::memory_order_release);
  rc = cmgr_thread_start(&c->reader, ReaderMain, reinterpret_cast<void*>(static_cast<intptr_t>(id)),
                         nullptr, "gun-read");
  if (rc != 0) {
    cmgr_print("cmgr_connection_add(): could not start the read thread: %d\n", rc);
    // Taken back before AbandonSlot so that lookups stop finding the connection while its chip is
    // freed.
    c->inUse.store(0);
    return AbandonSlot(c, -1);
  }
  if (out) *out = c;
  PrintConnection(c, "cmgr_connection_add: SPAWNING CONNECTION");
  return 0;
}

// Asks every reader to stop before waiting for any, so they wind down side by side. It then polls
// each millisecond and destroys slots as their readers report the end; a slot whose reader is
// still in a reset sleep keeps it waiting.
void ConnectionDestroyAll() {
  cmgr_print("cmgr_connection_destroy_all\n");
  for (cmgr_connection& c : gSlots) {
    if (c.inUse.load()) c.stopRequest.store(1);
  }
  for (;;) {
    bool running = false;
    for (cmgr_connection& c : gSlots) {
      if (!c.inUse.load()) continue;
      if (c.readerEnded.load(std::memory_order_acquire)) {
        Destroy(&c);
      } else {
        running = true;
      }
    }
    if (!running) break;
    cmgr_sleep_ms(1);
  }
  cmgr_print("cmgr_connection_destroy_all: destroyed all connections\n");
}

// ---- Manager ------------------------------------------------------------------------------------

bool IdentityInUse(const cmgr_device_desc* d) {
  for (cmgr_connection& c : gSlots) {
    if (!c.inUse.load()) continue;
    if (strcmp(c.manufacturer, d->manufacturer) == 0 &&
        strcmp(c.description, d->description) == 0 && strcmp(c.serial, d->serial) == 0 &&
        c.vendor == static_cast<uint32_t>(d->vendor) &&
        c.product == static_cast<uint32_t>(d->product))
      return true;
  }
  return false;
}

// Lists the devices, keeps those whose manufacturer and description match, and opens each one not
// yet connected. It runs on the manager thread and blocks it for the opens, their retries and a 1
// s rest after each success. The result is gathered locally first, so gScanLock is held only for
// the final copy.
void Scan() {
  cmgr_device_desc found[CMGR_MAX_CONNECTIONS];
  int count = 0;
  ftdibus_ctx* ctx = ftdibus_new();
  ftdibus_list* list = nullptr;
  // A context that could not be made counts as a failed listing; n is then negative and the loop
  // below does not run.
  int n = ctx ? ftdibus_find_all(ctx, CMGR_VID, CMGR_PID, &list) : -1;
  if (n < 0) {
    cmgr_print("cmgr_thread_main():  ftdi_usb_find_all() failed, error %d (%s)\n", n,
               ftdibus_error_string(ctx));
  }
  for (int i = 0; i < n; ++i) {
    cmgr_device_desc d = {};
    d.vendor = CMGR_VID;
    d.product = CMGR_PID;
    int rc = ftdibus_get_strings(ctx, list, i, d.manufacturer, CMGR_STRING, d.description,
                                 CMGR_STRING, d.serial, CMGR_STRING);
    if (rc < 0) {
      cmgr_print("cmgr_thread_main(): ftdi_usb_get_strings error failed, error %d (%s)\n", rc,
                 ftdibus_error_string(ctx));
      continue;
    }
    if (strcmp(d.manufacturer, kCmgrManufacturer) != 0 ||
        strcmp(d.description, kCmgrDescription) != 0)
      continue;
    // The scan table lists every matching device, including those already connected, so it is
    // filled before the skip on the next line.
    if (count < CMGR_MAX_CONNECTIONS) found[count++] = d;
    // In single-gun mode nothing more is opened once player slot 0 is held.
    if (IdentityInUse(&d) || (gSingleGun.load() && SlotHeld(0))) continue;
    cmgr_connection* added = nullptr;
    if (ConnectionAdd(&d, &added) == 0) {
      cmgr_sleep_ms(1000);
      if (gUseTable.load()) guninfo_update(1, added->serial, added->playerSlot.load());
    }
  }
  ftdibus_list_free(list);
  ftdibus_free(ctx);
  {
    std::lock_guard<std::mutex> lock(gScanLock);
    memset(gScanTable, 0, sizeof gScanTable);
    memcpy(gScanTable, found, sizeof(cmgr_device_desc) * static_cast<size_t>(count));
    gScanCount = count;
  }
  // A scan that failed or found nothing uses up budget as well. The test keeps the count from
  // going below zero.
  if (gScanBudget.load() > 0) gScanBudget.fetch_sub(1);
}

// Frees the slots whose readers are done and leaves the last serial in lastReaped, which
// ManagerPass uses to name the gun in its statistics. The print, the table update and the queue
// record must come before Destroy, which wipes the strings and the player slot.
void Reap(char* lastReaped) {
  for (cmgr_connection& c : gSlots) {
    // Both flags are needed: stopRequest alone may mean that the reader is still on its way out.
    if (!c.inUse.load() || !c.stopRequest.load() || !c.readerEnded.load(std::memory_order_acquire))
      continue;
    cmgr_thread_join(&c.reader);
    PrintConnection(&c, "cmgr_thread_main: KILLED CONNECTION");
    if (gUseTable.load()) guninfo_update(0, c.serial, c.playerSlot.load());
    PushDisconnect(&c);
    snprintf(lastReaped, CMGR_STRING, "%s", c.serial);
    Destroy(&c);
    // Allows one more scan, so that the gun is found again if it comes back.
    gScanBudget.fetch_add(1);
  }
}

// Enters every connected gun in the table and, when guninfo_prune reports a change, takes the
// player slots back from the table, which then overrides the ones chosen at connection.
void TableUpkeep() {
  if (!gUseTable.load()) return;
  for (cmgr_connection& c : gSlots) {
    if (c.inUse.load()) guninfo_update(1, c.serial, c.playerSlot.load());
  }
  if (guninfo_prune()) {
    for (cmgr_connection& c : gSlots) {
      if (c.inUse.load()) c.playerSlot.store(guninfo_slot_get(c.serial));
    }
  }
}

// One round of the manager: report missing players, scan, reap, maintain the table, then compare
// the number of guns with the highest number seen. Falling short of that peak for more than 10
// minutes requests a system reset; being back at the peak withdraws it.
void ManagerPass(int32_t* peak, int32_t* peakTime, char* lastReaped) {
  if (gSwapping.load()) return;
  for (int slot = 0; slot < 2; ++slot) {
    int32_t w[4];
    uint8_t bits, version;
    // Used only as a probe: it fails when no connection holds the slot, and the words it fetches
    // are ignored.
    if (cmgr_status_words_get(slot, &w[0], &w[1], &w[2], &w[3], &bits, &version) < 0) {
      irt_errorMark(slot == 0 ? IRT_ERR_P1_NOT_CONNECTED : IRT_ERR_P2_NOT_CONNECTED);
    } else {
      irt_errorClear(slot == 0 ? IRT_ERR_P1_NOT_CONNECTED : IRT_ERR_P2_NOT_CONNECTED);
    }
  }
  // Scans only while at most one gun is connected, and not during a bus reset.
  if (UsedCount() <= 1 && (gScanBudget.load() > 0 || gAlwaysScan.load()) &&
      !irt_systemBusResetBusy()) {
    Scan();
  }
  Reap(lastReaped);
  TableUpkeep();
  int used = UsedCount();
  int32_t now = cmgr_clock_ms();
  // peakTime is refreshed on every pass that is at or above the peak, so the difference below
  // measures how long guns have been missing. With a peak of 2, losing one gun starts the 600000
  // ms wait, and the stamp is renewed after each request, so it is counted again every 10 minutes.
  if (used > *peak) {
    *peak = used;
    *peakTime = now;
  } else if (used < *peak) {
    if (now - *peakTime > kPeakWatchMs) {
      cmgr_stats_count(lastReaped, 14);
      gSystemRequested.store(1);
      *peakTime = now;
    }
  } else {
    gSystemRequested.store(0);
    *peakTime = now;
  }
}

void* ManagerMain(void*) {
  cmgr_print("cmgr_thread_main: thread begun\n");
  {
    std::lock_guard<std::mutex> lock(gScanLock);
    memset(gScanTable, 0, sizeof gScanTable);
    gScanCount = 0;
  }
  int32_t peak = 0;
  int32_t peakTime = cmgr_clock_ms();
  char lastReaped[CMGR_STRING] = "";
  while (!gManagerStop.load()) {
    ManagerPass(&peak, &peakTime, lastReaped);
    gManagerPasses.fetch_add(1, std::memory_order_release);
    // Waits up to 40 times 50 ms, about 2 s, in short steps so that a stop is noticed quickly.
    // With always-scan or budget left the wait ends after the first 50 ms.
    for (int i = 0; i < 40 && !gManagerStop.load(); ++i) {
      cmgr_sleep_ms(50);
      if (gAlwaysScan.load() || gScanBudget.load() >= 1) break;
    }
  }
  // Done by the manager itself, so when cmgr_quit returns from its join all the readers are gone
  // too.
  ConnectionDestroyAll();
  cmgr_print("cmgr_thread_main: thread ended\n");
  return nullptr;
}

}  // namespace

// ---- Hooks and threads --------------------------------------------------------------------------

int cmgr_thread_start(cmgr_thread* t, void* (*entry)(void*), void* arg, const pthread_attr_t* attr,
                      const char* name) {
  sigset_t old;
  ThreadBlockStopRequests(&old);
  int rc = pthread_create(&t->handle, attr, entry, arg);
  ThreadRestoreSignals(&old);
  t->running = rc == 0;
  if (rc == 0) ThreadSetName(t->handle, name);
  return rc;
}

// Safe to repeat: the running flag makes a second call, or a call after a failed start, return
// without touching the handle.
void cmgr_thread_join(cmgr_thread* t) {
  if (!t->running) return;
  pthread_join(t->handle, nullptr);
  t->running = false;
}

void cmgr_sleep_hook_set(cmgr_sleep_fn sleep) { gSleep.store(sleep); }

int32_t cmgr_clock_ms() { return static_cast<int32_t>(static_cast<uint32_t>(ClockMonoMs())); }

void cmgr_sleep_ms(unsigned ms) {
  cmgr_sleep_fn sleep = gSleep.load();
  if (sleep) {
    sleep(ms);
    return;
  }
  // Split into seconds and nanoseconds: 2500 ms becomes 2 s and 500000000 ns.
  struct timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left back into t when a signal interrupts it, so the loop sleeps
  // only the remainder.
  while (nanosleep(&t, &t) != 0) {
  }
}

void cmgr_print_hook_set(cmgr_print_fn print) { gPrint.store(print); }

// Formats into a fixed buffer, so text beyond 2047 characters is cut. The hook receives the
// finished text, valid only during the call.
void cmgr_print(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  cmgr_print_fn print = gPrint.load();
  if (print) {
    print(text);
  } else {
    fputs(text, stdout);
  }
}

void cmgr_guninfo_path_set(const char* path) {
  std::lock_guard<std::mutex> lock(gPathLock);
  snprintf(gGunInfoPath, sizeof gGunInfoPath, "%s", path ? path : "/t3/irgun/guninfo.txt");
}

const char* cmgr_guninfo_path() {
  std::lock_guard<std::mutex> lock(gPathLock);
  return gGunInfoPath;
}

// ---- Slots --------------------------------------------------------------------------------------

cmgr_connection* cmgr_slot(int i) {
  return i >= 0 && i < CMGR_MAX_CONNECTIONS ? &gSlots[i] : nullptr;
}

namespace {

// The gun's reported state, its time stamps up to the last FTDI reset, the watchdog timers and
// the firmware update flag.
void ClearStatus(cmgr_connection* c) {
  memset(c->status, 0, sizeof c->status);
  c->cameraBits = 0;
  c->version = 0;
  c->sValue = 0;
  c->gunCode = 0;
  // Zero stamps are read as very old by the watchdogs once the grace time is over;
  // cmgr_reader_begin sets them to the present for a new reader.
  c->lastG = c->lastX = c->lastX8 = c->lastY = c->lastQ = 0;
  c->lastCameraReset = c->lastFpgaReset = c->lastFtdiReset = 0;
  memset(c->holdTime, 0, sizeof c->holdTime);
  c->manySpotsTime = 0;
  c->stuckBitsTime = 0;
  c->firmwareUpdate = 0;
  c->usbSpeed = -1.0f;
}

}  // namespace

// Resets the bookkeeping but leaves ftdi, the reader handle and the spot buffers alone; their
// owners must release them first, as Destroy and AbandonSlot do. spotMutex and stateMutex are
// taken one after the other, never nested.
void cmgr_connection_clear(cmgr_connection* c) {
  c->inUse = 0;
  c->baudType = 0;
  c->playerSlot = -1;
  c->threadId = 0;
  c->stopRequest = 0;
  c->readerEnded = 0;
  c->monitor = 0;
  c->passes = 0;
  c->goodPackets = 0;
  {
    std::lock_guard<std::mutex> spots(c->spotMutex);
    c->spotCount = 0;
    c->sampleNumber = 0;
  }
  {
    std::lock_guard<std::mutex> state(c->stateMutex);
    c->checksumErrors = 0;
    c->fpgaAlive = 0;
    c->fpgaResets = 0;
    memset(c->buttonCount, 0, sizeof c->buttonCount);
    memset(c->buttonRaw, 0, sizeof c->buttonRaw);
    memset(c->buttonState, 0, sizeof c->buttonState);
  }
  ClearStatus(c);
  // Kept out of ClearStatus, so cmgr_status_clear, which shares that helper, leaves the last node
  // reset on record.
  c->lastNodeReset = 0;
  c->lastGood = 0;
  memset(c->gaps, 0, sizeof c->gaps);
  c->vendor = c->product = 0;
  memset(c->manufacturer, 0, sizeof c->manufacturer);
  memset(c->description, 0, sizeof c->description);
  memset(c->serial, 0, sizeof c->serial);
  cmgr_framer_reset(&c->framer);
}

// Gives the connection two zeroed buffers or none: if either allocation fails, both new blocks are
// freed and the old ones stay in place. The allocation is done before the lock so that readers of
// the spots wait only for the pointer change.
int cmgr_spot_buffers_alloc(cmgr_connection* c) {
  cmgr_spot* spots = static_cast<cmgr_spot*>(calloc(CMGR_MAX_SPOTS, sizeof(cmgr_spot)));
  cmgr_spot* raw = static_cast<cmgr_spot*>(calloc(CMGR_MAX_SPOTS, sizeof(cmgr_spot)));
  std::lock_guard<std::mutex> lock(c->spotMutex);
  if (!spots || !raw) {
    free(spots);
    free(raw);
    return -1;
  }
  free(c->spots);
  free(c->rawSpots);
  c->spots = spots;
  c->rawSpots = raw;
  c->spotCount = 0;
  return 0;
}

void cmgr_spot_buffers_free(cmgr_connection* c) {
  std::lock_guard<std::mutex> lock(c->spotMutex);
  free(c->spots);
  free(c->rawSpots);
  c->spots = nullptr;
  c->rawSpots = nullptr;
  // With the pointers null and the count 0, cmgr_spots_get returns 0 and copies nothing.
  c->spotCount = 0;
}

// ---- Reader ---------------------------------------------------------------------------------------

void cmgr_reader_begin(cmgr_connection* c, cmgr_reader_state* r) {
  memset(r, 0, sizeof *r);
  int32_t now = cmgr_clock_ms();
  c->lastG = c->lastX = c->lastX8 = c->lastY = c->lastQ = c->lastGood = now;
  cmgr_command_send(c->playerSlot.load(), GUNCMD_CAMERA_RESET, nullptr);
  if (cmgr_spot_buffers_alloc(c) != 0) {
    cmgr_print("cmgr_thread_conn_read: could not malloc led_data space\n");
    // The reader ends at once; the manager reaps the slot.
    c->stopRequest.store(1);
  }
  c->readerEnded.store(0);
  memset(c->gaps, 0, sizeof c->gaps);
  r->started = now;
  r->lastPass = now;
  r->countdown = kGraceMs;
  r->previousX = now;
  r->previousFpgaReset = 0;
}

void cmgr_gap_note(cmgr_connection* c, cmgr_reader_state* r, int32_t now) {
  // The gaps are kept newest first: each new one shifts the array by one and the oldest falls off
  // the end. If the previous 'X' came at 1000, one at 1101 is recorded and one at 1100 is not.
  if (r->previousX != 0 && now - r->previousX > kGapMs) {
    memmove(c->gaps + 1, c->gaps, sizeof(c->gaps) - sizeof(c->gaps[0]));
    c->gaps[0] = now;
  }
  r->previousX = now;
}

namespace {

// One byte from the chip into the framing: 0 to go on, 1 when the reader must end.
int ReadOne(cmgr_connection* c, cmgr_reader_state* r) {
  uint8_t byte;
  int n;
  {
    std::lock_guard<std::mutex> device(c->deviceMutex);
    n = ftdibus_read(c->ftdi, &byte, 1);
  }
  if (n == FTDIBUS_ERR_BUSY) {
    cmgr_sleep_ms(10);
    return 0;
  }
  // The device is gone, so no reset is tried; the reader just ends and the manager reaps the slot.
  if (n == FTDIBUS_ERR_NO_DEVICE || n == FTDIBUS_ERR_UNAVAILABLE) {
    Count(c, 10);
    cmgr_print(
        "cmgr_thread_conn_read(): ftdi_read_data() error: %d (%s). Device missing. Shutting down "
        "read thread...\n",
        n, ftdibus_error_string(c->ftdi));
    c->stopRequest.store(1);
    return 1;
  }
  // For other errors the device may still answer, so the chip and then its USB node are reset
  // before the reader ends, leaving a later scan to open it afresh.
  if (n < 0) {
    cmgr_print(
        "cmgr_thread_conn_read(): ftdi_read_data() error: %d (%s). Resetting FTDI chip and "
        "shutting down read thread...\n",
        n, ftdibus_error_string(c->ftdi));
    c->stopRequest.store(1);
    cmgr_ftdi_reset(c);
    cmgr_print(
        "cmgr_thread_conn_read(): ftdi_read_data() error: %d (%s). Resetting USB Node before "
        "shutting down read thread...\n",
        n, ftdibus_error_string(c->ftdi));
    cmgr_usb_node_reset(c);
    return 1;
  }
  if (n == 1) {
    int32_t now = cmgr_clock_ms();
    // Only an 'X' result marks the rhythm that cmgr_gap_note measures; a read of 0 bytes falls
    // through as a normal pass.
    if (cmgr_feed_byte(c, byte, now) == 'X') cmgr_gap_note(c, r, now);
  }
  return 0;
}

// Accepts 141 to 159 and 291 to 309, both ends included. The zero left by ClearStatus therefore
// fails.
bool FrameRateFine(int32_t w0) {
  return (w0 >= 150 - 9 && w0 <= 150 + 9) || (w0 >= 300 - 9 && w0 <= 300 + 9);
}

// The inactivity line and, on the cabinets that may run either rate, the switch to the other
// rate: 1 when the reader must end.
int Inactive(cmgr_connection* c, int32_t now) {
  cmgr_print("[0x%04x, 0x%04x, %s, %s, %s, %d, %d] recorded %2.2f seconds of inactivity.\n",
             c->vendor, c->product, c->manufacturer, c->description, c->serial,
             cmgr_baud_table[c->baudType.load()], c->threadId, (now - c->lastGood) / 1000.0);
  int type = irt_systemGetCabinetType();
  // On other cabinet types the rate stays as it is, and the caller still goes on to the FPGA
  // reset.
  if (type != 0 && type != 4 && type != 5) return 0;
  int old = c->baudType.load();
  int next = 1 - old;
  cmgr_print("Changing baud type: Old baud_type = %d (%d baud)\n", old, cmgr_baud_table[old]);
  cmgr_print("New baud_type = %d (%d baud)\n", next, cmgr_baud_table[next]);
  c->baudType.store(next);
  int rc;
  {
    std::lock_guard<std::mutex> device(c->deviceMutex);
    // A failure here ends the reader, as the chip's rate would no longer be known to match
    // baudType.
    rc = ftdibus_set_baudrate(c->ftdi, cmgr_baud_table[next]);
  }
  if (rc < 0) {
    cmgr_print("cmgr_thread_conn_read(): Unable to set baud rate: %d (%s)\n", rc,
               ftdibus_error_string(c->ftdi));
    c->stopRequest.store(1);
    return 1;
  }
  return 0;
}

// The watchdogs of one pass: 0 to go on, 1 when the reader must end.
int Watchdogs(cmgr_connection* c, cmgr_reader_state* r) {
  int32_t now = cmgr_clock_ms();
  int32_t e = now - r->lastPass;
  r->lastPass = now;
  // Counts down by the time since the last pass. At zero it is held there and the checks run on
  // every pass, until a reset starts a new 30 s grace.
  r->countdown -= e;
  if (c->firmwareUpdate.load() || r->countdown > 0) return 0;
  r->countdown = 0;
  bool camera = false, fpga = false, bulk = false;
  bool monitor = c->monitor.load() != 0;
  if (monitor) {
    std::lock_guard<std::mutex> state(c->stateMutex);
    for (int b = 0; b < CMGR_BUTTONS; ++b) {
      // Adds up how long each button's count has stood still; any change puts its time back to 0.
      c->holdTime[b] = c->buttonCount[b] == r->buttonCountsBefore[b] ? c->holdTime[b] + e : 0;
      r->buttonCountsBefore[b] = c->buttonCount[b];
    }
  }
  if (monitor) c->manySpotsTime = c->spotCount > 4 ? c->manySpotsTime + e : 0;
  if (!FrameRateFine(c->status[0])) {
    Count(c, 5);
    camera = true;
  }
  if (c->cameraBits & 0x70) {
    Count(c, 6);
    camera = true;
  }
  if (monitor) {
    // Must hold without a break for more than 5 s: a single pass with one of the four low bits
    // clear starts the time again.
    c->stuckBitsTime = (c->cameraBits & 0x0F) == 0x0F ? c->stuckBitsTime + e : 0;
    if (c->stuckBitsTime > kStuckBitsMs) {
      Count(c, 6);
      fpga = true;
    }
  }
  if (c->version == 0) fpga = true;
  if (now - c->lastG > kSwitchSilenceMs) {
    Count(c, 0);
    fpga = true;
  }
  if (now - c->lastX > kSpotSilenceMs) {
    Count(c, 1);
    camera = true;
  }
  if (now - c->lastY > kStatusSilenceMs) {
    Count(c, 2);
    fpga = true;
  }
  if (now - c->lastGood > kInactivityMs) {
    // Set before the rate switch, so the FPGA reset further down follows it and renews lastGood;
    // otherwise the next pass would find the same silence and switch the rate straight back.
    fpga = true;
    if (Inactive(c, now)) return 1;
  }
  // As gaps are stored newest first, a recent entry 50 means 51 gaps within the last minute, and
  // entry 100 means 101 gaps within five minutes. Zero entries are unused.
  if ((c->gaps[50] != 0 && now - c->gaps[50] <= 59999) ||
      (c->gaps[100] != 0 && now - c->gaps[100] <= 299999)) {
    Count(c, 11);
    bulk = true;
  }
  int slot = c->playerSlot.load();
  if (!camera && !fpga) {
    r->cameraResets = 0;
  } else {
    // Repeated camera resets escalate: the first three stand alone, the fourth in a row brings an
    // FPGA reset with it. Only a full check that finds neither fault clears the count; passes
    // inside the grace time return earlier and leave it.
    if (++r->cameraResets > 3) fpga = true;
    cmgr_print("cmgr_thread_conn_read(): Resetting camera in gun with serial #%s\n", c->serial);
    cmgr_command_send(slot, GUNCMD_CAMERA_RESET, nullptr);
    Count(c, 7);
    cmgr_sleep_ms(1000);
    r->countdown = kGraceMs;
    // Stamped again after the sleep so that the reset's own second is not taken off the new grace
    // time.
    r->lastPass = cmgr_clock_ms();
  }
  if (fpga) {
    r->cameraResets = 0;
    {
      std::lock_guard<std::mutex> state(c->stateMutex);
      c->fpgaAlive = 0;
      c->fpgaResets++;
    }
    cmgr_print("cmgr_thread_conn_read(): Resetting the fpga chip in gun with serial #%s\n",
               c->serial);
    cmgr_fpga_reset(c);
    cmgr_sleep_ms(5000);
    cmgr_print("cmgr_thread_conn_read(): Purging usb buffers for gun with serial #%s\n", c->serial);
    {
      std::lock_guard<std::mutex> device(c->deviceMutex);
      // Throws away what arrived around the reset, before the reader goes back to framing.
      ftdibus_purge(c->ftdi);
    }
    int32_t after = cmgr_clock_ms();
    c->lastGood = after;
    r->countdown = kGraceMs;
    r->lastPass = after;
    // Counts FPGA resets that each follow the last within 24 hours. With resets an hour apart the
    // run goes 0, 1, 2, 3, 4, so the fifth one resets the USB node and ends the reader.
    if (r->previousFpgaReset != 0 && now - r->previousFpgaReset < kFpgaRunWindowMs) {
      r->fpgaResetRun++;
    } else {
      r->fpgaResetRun = 0;
    }
    r->previousFpgaReset = now;
    if (r->fpgaResetRun > 3) {
      cmgr_print(
          "cmgr_thread_conn_read(): consecutive fpga resets: %d. Resetting USB node and shutting "
          "down read thread...\n",
          r->fpgaResetRun);
      r->fpgaResetRun = 0;
      cmgr_usb_node_reset(c);
      c->stopRequest.store(1);
      return 1;
    }
  }
  if (bulk) {
    Count(c, 13);
    // Cleared so that the same gaps cannot raise a second request.
    memset(c->gaps, 0, sizeof c->gaps);
    gBulkRequested.store(1);
    c->stopRequest.store(1);
    return 1;
  }
  gBulkRequested.store(0);
  return 0;
}

}  // namespace

int cmgr_reader_pass(cmgr_connection* c, cmgr_reader_state* r) {
  c->passes.fetch_add(1, std::memory_order_release);
  // Checked before the chip is touched: during a bus reset the reader ends, and the manager also
  // holds off scanning until it is over.
  if (irt_systemBusResetBusy()) {
    c->stopRequest.store(1);
    return 1;
  }
  if (ReadOne(c, r)) return 1;
  return Watchdogs(c, r);
}

// The last thing a reader does with its connection. readerEnded is stored last with release order,
// because once the manager sees it, it may join the thread and clear the slot.
void cmgr_reader_finish(cmgr_connection* c, cmgr_reader_state* r) {
  cmgr_spot_buffers_free(c);
  double seconds = (cmgr_clock_ms() - r->started) / 1000.0;
  cmgr_print("READ %ld PACKETS IN %2.2f SECONDS\n", static_cast<long>(c->goodPackets), seconds);
  cmgr_print("SAMPLE NUMBER = %d\n", c->sampleNumber.load());
  if (c->checksumErrors)
    cmgr_print("RECORDED %ld CRC ERRORS\n", static_cast<long>(c->checksumErrors));
  c->stopRequest.store(1);
  c->readerEnded.store(1, std::memory_order_release);
}

// ---- Resets ---------------------------------------------------------------------------------------

namespace {

// A reset of the chip or of its USB node: counted, stamped and done under the device mutex;
// after one that worked the caller rests 1 s.
int ChipReset(cmgr_connection* c, int counter, int32_t cmgr_connection::*stamp,
              int (*reset)(ftdibus_ctx*)) {
  if (!c) return -1;
  Count(c, counter);
  c->*stamp = cmgr_clock_ms();
  int rc;
  {
    std::lock_guard<std::mutex> device(c->deviceMutex);
    rc = c->ftdi ? reset(c->ftdi) : -1;
  }
  if (rc == 0) cmgr_sleep_ms(1000);
  return rc;
}

}  // namespace

int cmgr_usb_node_reset(cmgr_connection* c) {
  return ChipReset(c, 12, &cmgr_connection::lastNodeReset, ftdibus_node_reset);
}

int cmgr_ftdi_reset(cmgr_connection* c) {
  return ChipReset(c, 9, &cmgr_connection::lastFtdiReset, ftdibus_chip_reset);
}

// Switches the chip's pins to bit-bang output, writes 256 zero bytes and returns to normal mode,
// all under one lock so that no command or read falls in between. The mode is restored even when
// the first switch fails. Returns 0 only if all 256 bytes were written.
int cmgr_fpga_reset(cmgr_connection* c) {
  if (!c) return -1;
  Count(c, 8);
  c->lastFpgaReset = cmgr_clock_ms();
  std::lock_guard<std::mutex> device(c->deviceMutex);
  int written = -1;
  if (ftdibus_set_bitmode(c->ftdi, 0xFF, FTDIBUS_BITMODE_BITBANG) >= 0) {
    static const uint8_t kZeros[256] = {};
    ftdibus_purge(c->ftdi);
    written = ftdibus_write(c->ftdi, kZeros, sizeof kZeros);
    ftdibus_purge(c->ftdi);
  }
  ftdibus_set_bitmode(c->ftdi, 0xFF, FTDIBUS_BITMODE_RESET);
  return written == 256 ? 0 : -1;
}

int cmgr_usb_bulk_reset_request(const char* serial) {
  cmgr_stats_count(serial, 13);
  int rc = irt_systemBulkReset();
  int count = cmgr_stats_value_get(serial, 13);
  // On every third counted request for a gun (counts 3, 6, 9) the bulk reset is made twice. The
  // return value reflects the first one only.
  if (count > 0 && count % 3 == 0) irt_systemBulkReset();
  return rc != 0 ? -1 : 0;
}

int cmgr_system_reset_request(const char* serial) {
  cmgr_stats_count(serial, 14);
  return irt_systemSystemReset() != 0 ? -1 : 0;
}

// ---- Manager interface ------------------------------------------------------------------------------

int cmgr_init(int flags) {
  if (gManager.running) return -1;
  for (cmgr_connection& c : gSlots) cmgr_connection_clear(&c);
  gRandom = static_cast<uint32_t>(TimeNowSec()) ^ static_cast<uint32_t>(cmgr_clock_ms());
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    memset(gQueue, 0, sizeof gQueue);
  }
  gScanBudget.store(2);
  gUseTable.store((flags & CMGR_USE_GUN_TABLE) != 0);
  gAlwaysScan.store((flags & CMGR_ALWAYS_SCAN) != 0);
  gSingleGun.store((flags & CMGR_SINGLE_GUN) != 0);
  gBulkRequested.store(0);
  gSystemRequested.store(0);
  gSwapping.store(0);
  gManagerPasses.store(0);
  guninfo_clear();
  if (gUseTable.load()) guninfo_load();
  gManagerStop.store(0);
  if (cmgr_thread_start(&gManager, ManagerMain, nullptr, nullptr, "gun-manager") != 0) {
    cmgr_print("cmgr_init: could not start the manager thread\n");
    return -1;
  }
  return 0;
}

int cmgr_quit() {
  if (!gManager.running) return 0;
  gManagerStop.store(1);
  cmgr_thread_join(&gManager);
  return 0;
}

// fetch_add gives the value before the addition, so n is added again to return the new budget.
int cmgr_scan_budget_add(int n) { return gScanBudget.fetch_add(n) + n; }
int cmgr_scan_budget_set(int n) {
  gScanBudget.store(n);
  return n;
}
int cmgr_scan_always_set(int on) {
  gAlwaysScan.store(on);
  return on;
}

int cmgr_reset_request_get(int type) {
  switch (type) {
    case 0: return gBulkRequested.load() || gSystemRequested.load() ? 1 : 0;
    case 1: return gBulkRequested.load();
    case 2: return gSystemRequested.load();
    default: return -1;
  }
}

int cmgr_players_swap() {
  gSwapping.store(1);
  // Both guns are looked up before either is changed; after the first store, a search for player 1
  // could find the gun just moved there. One gun alone simply changes sides.
  cmgr_connection* p0 = FindBySlot(0);
  cmgr_connection* p1 = FindBySlot(1);
  if (p0) p0->playerSlot.store(1);
  if (p1) p1->playerSlot.store(0);
  if (gUseTable.load()) {
    if (p0) guninfo_update(1, p0->serial, 1);
    if (p1) guninfo_update(1, p1->serial, 0);
  }
  guninfo_prune();
  gSwapping.store(0);
  return 0;
}

// Makes its own fresh listing, separate from the scan table, and opens no connection. The array
// must have room for CMGR_MAX_CONNECTIONS entries. Returns the number filled in, 0 also when the
// listing fails.
int cmgr_devices_list(cmgr_device_desc* out) {
  if (!out) return 0;
  ftdibus_ctx* ctx = ftdibus_new();
  ftdibus_list* list = nullptr;
  int n = ctx ? ftdibus_find_all(ctx, CMGR_VID, CMGR_PID, &list) : -1;
  int count = 0;
  for (int i = 0; i < n && count < CMGR_MAX_CONNECTIONS; ++i) {
    cmgr_device_desc d = {};
    d.vendor = CMGR_VID;
    d.product = CMGR_PID;
    if (ftdibus_get_strings(ctx, list, i, d.manufacturer, CMGR_STRING, d.description, CMGR_STRING,
                            d.serial, CMGR_STRING) < 0)
      continue;
    if (strcmp(d.manufacturer, kCmgrManufacturer) == 0 &&
        strcmp(d.description, kCmgrDescription) == 0)
      out[count++] = d;
  }
  ftdibus_list_free(list);
  ftdibus_free(ctx);
  return count;
}

// Copies the whole table, so the array needs CMGR_MAX_CONNECTIONS entries whatever the count; a
// null pointer asks for the count alone.
int cmgr_scan_table_get(cmgr_device_desc* out) {
  std::lock_guard<std::mutex> lock(gScanLock);
  if (out) memcpy(out, gScanTable, sizeof gScanTable);
  return gScanCount;
}

// Calls fn on each listed device through a temporary context of its own, with a null connection,
// so fn must cope with that. It does not filter by manufacturer. Returns the number of devices
// listed, including any that could not be opened.
int cmgr_devices_apply(int (*fn)(ftdibus_ctx* ctx, cmgr_connection* connection)) {
  ftdibus_ctx* lister = ftdibus_new();
  ftdibus_list* list = nullptr;
  int n = lister ? ftdibus_find_all(lister, CMGR_VID, CMGR_PID, &list) : -1;
  for (int i = 0; i < n; ++i) {
    ftdibus_ctx* ctx = ftdibus_new();
    if (!ctx) continue;
    int rc = ftdibus_open_dev(ctx, list, i);
    if ((rc == 0 || rc == FTDIBUS_ERR_NOT_CLAIMED) && fn) fn(ctx, nullptr);
    ftdibus_free(ctx);
  }
  ftdibus_list_free(list);
  ftdibus_free(lister);
  return n < 0 ? 0 : n;
}

// Hands out the oldest record, or returns -1 when there is none. The serial buffer needs
// CMGR_SERIAL bytes; any output may be null.
int cmgr_disconnect_pop(int32_t* time, char* serial, int32_t* slot) {
  std::lock_guard<std::mutex> lock(gQueueLock);
  for (int i = 0; i < CMGR_DISCONNECT_QUEUE; ++i) {
    if (!gQueue[i].used) continue;
    if (time) *time = gQueue[i].time;
    if (serial) snprintf(serial, CMGR_SERIAL, "%s", gQueue[i].serial);
    if (slot) *slot = gQueue[i].slot;
    // Keep the queue in arrival order.
    memmove(&gQueue[i], &gQueue[i + 1],
            sizeof(Disconnect) * static_cast<size_t>(CMGR_DISCONNECT_QUEUE - 1 - i));
    memset(&gQueue[CMGR_DISCONNECT_QUEUE - 1], 0, sizeof(Disconnect));
    return 0;
  }
  return -1;
}

uint32_t cmgr_manager_passes() { return gManagerPasses.load(std::memory_order_acquire); }

// ---- Per gun ------------------------------------------------------------------------------------------

int cmgr_connected_get(int slot) {
  cmgr_connection* c = FindBySlot(slot);
  return c ? c->inUse.load() : 0;
}

cmgr_connection* cmgr_connection_find(int slot) { return FindBySlot(slot); }

int cmgr_sample_number_get(int slot) {
  cmgr_connection* c = FindBySlot(slot);
  return c ? c->sampleNumber.load(std::memory_order_acquire) : -1;
}

// Copies all CMGR_MAX_SPOTS entries whatever the count, so the destination must have room for
// them; only the returned number are current. A return of 0 can mean no spots, no gun or no
// buffers.
static int SpotsCopy(int slot, cmgr_spot* dst, bool raw) {
  if (!dst) return 0;
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->spotMutex);
  const cmgr_spot* src = raw ? c->rawSpots : c->spots;
  if (!src) return 0;
  memcpy(dst, src, sizeof(cmgr_spot) * CMGR_MAX_SPOTS);
  return c->spotCount;
}

int cmgr_spots_get(int slot, cmgr_spot* dst) { return SpotsCopy(slot, dst, false); }
int cmgr_spots_raw_get(int slot, cmgr_spot* dst) { return SpotsCopy(slot, dst, true); }

// The member pointer picks which of the three button arrays to read, so the range check and the
// lock are written once. A missing gun or a bad button number gives -1.
static int ButtonGet(int slot, int button, int32_t (cmgr_connection::*field)[CMGR_BUTTONS]) {
  cmgr_connection* c = FindBySlot(slot);
  if (!c || button < 0 || button >= CMGR_BUTTONS) return -1;
  std::lock_guard<std::mutex> lock(c->stateMutex);
  return (c->*field)[button];
}

int cmgr_button_count_get(int slot, int b) {
  return ButtonGet(slot, b, &cmgr_connection::buttonCount);
}
int cmgr_button_raw_get(int slot, int b) { return ButtonGet(slot, b, &cmgr_connection::buttonRaw); }
int cmgr_button_state_get(int slot, int b) {
  return ButtonGet(slot, b, &cmgr_connection::buttonState);
}

int cmgr_gun_code_get(int slot, int32_t* out) {
  if (out) *out = 0;
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->stateMutex);
  if (out) *out = c->gunCode;
  return 0;
}

// The outputs are zeroed before the lookup, so a caller that ignores the -1 still reads defined
// values. Any of them may be null.
int cmgr_link_health_get(int slot, int32_t* alive, uint32_t* fpgaResets, uint32_t* crcErrors,
                         int32_t* version) {
  if (alive) *alive = 0;
  if (fpgaResets) *fpgaResets = 0;
  if (crcErrors) *crcErrors = 0;
  if (version) *version = 0;
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->stateMutex);
  if (alive) *alive = c->fpgaAlive;
  if (fpgaResets) *fpgaResets = c->fpgaResets;
  if (crcErrors) *crcErrors = c->checksumErrors;
  if (version) *version = c->version;
  return 0;
}

// Unlike the other getters it needs every output pointer, and on failure it leaves them untouched.
int cmgr_status_words_get(int slot, int32_t* w0, int32_t* w1, int32_t* w2, int32_t* w3,
                          uint8_t* cameraBits, uint8_t* version) {
  if (!w0 || !w1 || !w2 || !w3 || !cameraBits || !version) return -1;
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->stateMutex);
  *w0 = c->status[0];
  *w1 = c->status[1];
  *w2 = c->status[2];
  *w3 = c->status[3];
  *cameraBits = c->cameraBits;
  *version = c->version;
  return 0;
}

int cmgr_serial_get(int slot, char* out, int size) {
  cmgr_connection* c = FindBySlot(slot);
  if (!c || !out || size <= 0) return -1;
  snprintf(out, static_cast<size_t>(size), "%s", c->serial);
  return 0;
}

int cmgr_status_clear(int slot) {
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return -1;
  ClearStatus(c);
  return 0;
}

int cmgr_monitor_set(int slot, int on) {
  cmgr_connection* c = FindBySlot(slot);
  if (c) c->monitor.store(on == 1);
  return on == 1;
}

int cmgr_firmware_update_set(int slot, int on) {
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return -1;
  c->firmwareUpdate.store(on);
  return 0;
}

int cmgr_firmware_update_get(int slot) {
  cmgr_connection* c = FindBySlot(slot);
  return c ? c->firmwareUpdate.load() : 0;
}

// Only asks: the reader ends after its current pass and the manager frees the slot on a later one.
int cmgr_connection_stop(int slot) {
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return -1;
  c->stopRequest.store(1);
  return 0;
}

// Runs fn with the device mutex held, so fn must not call cmgr_command_send or the reset
// functions, which would lock the same mutex again and hang. A result of -1 may also come from fn
// itself.
int cmgr_connection_call(int slot, int (*fn)(ftdibus_ctx* ctx, cmgr_connection* connection)) {
  cmgr_connection* c = FindBySlot(slot);
  if (!c || !fn) return -1;
  std::lock_guard<std::mutex> device(c->deviceMutex);
  if (!c->ftdi) return -1;
  return fn(c->ftdi, c);
}

// Made to be passed to cmgr_connection_call or cmgr_devices_apply; with the latter the connection
// is null and nothing is stored. Speed code 3 is kept as 480 Mbit/s, and codes outside 1 to 4 as
// 0.
int cmgr_usb_speed_cb(ftdibus_ctx* ctx, cmgr_connection* c) {
  int speed = ftdibus_usb_speed(ctx);
  if (speed < 0) return speed;
  static const float kMbits[] = {0.0f, 1.5f, 12.0f, 480.0f, 5000.0f};
  if (c) c->usbSpeed = speed >= 1 && speed <= 4 ? kMbits[speed] : 0.0f;
  return 0;
}

// Gives -1 until cmgr_usb_speed_cb has stored a speed for the connection, and again after its
// status is cleared.
float cmgr_usb_speed(const cmgr_connection* c) { return c ? c->usbSpeed : -1.0f; }

// Returns 0 in every case, so success shows only in the player's write error entry, marked when
// fewer bytes than the packet went out and cleared by the next full write. Slots other than 0
// share player 2's entry.
int cmgr_command_send(int slot, int type, const char* payload) {
  cmgr_connection* c = FindBySlot(slot);
  if (!c) return 0;
  uint8_t packet[16];
  int n = cmgr_command_build(packet, sizeof packet, type, payload);
  if (n == 0) return 0;
  int rc;
  {
    std::lock_guard<std::mutex> device(c->deviceMutex);
    rc = c->ftdi ? ftdibus_write(c->ftdi, packet, n) : FTDIBUS_ERR_UNAVAILABLE;
  }
  int entry = slot == 0 ? IRT_ERR_P1_WRITE : IRT_ERR_P2_WRITE;
  if (rc == n) {
    irt_errorClear(entry);
  } else {
    irt_errorMark(entry);
  }
  // Stamped even when the write failed, so it records the attempt.
  if (type == GUNCMD_CAMERA_RESET) c->lastCameraReset = cmgr_clock_ms();
  return 0;
}
