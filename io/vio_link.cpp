// The VIO board's link: connect and disconnect, the read thread that turns the board's input
// packets into samples and events, the readers of the latched sample, and the library's log.
//
// Two threads share this state. The read thread is the only writer of the sample buffers, the
// event ring's write index and the time of the last packet; the owner's thread is the only
// writer of the latched index and the ring's read index, and the only one that opens and closes
// the USB device. One lock is held for a few instructions: the writer's pick of a buffer, the
// owner's latch and the owner's copies of the newest sample take turns.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>

#include "core/clock.h"
#include "io/vio_lib.h"

VioLibrary gVioLib;

static const char kVersion[] = "0.15";
static const int kRevision = 6;
static const int kReadTimeoutMs = 100;
// The most a ticket command takes to reach the board's dispenser once its write has returned.
static const uint32_t kCommandReachedMs = 10;
// A read that returned this long after it began waited for its packet (the queue was empty): the
// board sent the packet meanwhile.
static const uint32_t kReadWaitedMs = 5;
// A read that returned sooner than this found its packet queued: queued packets come one a bus
// frame (a millisecond).
static const uint32_t kReadQueuedMs = 2;
static const uint32_t kSilentReadMs = 20000;
static const long kLogMaxBytes = 1000000;
// Consecutive failed reads (not a disconnect) before the read thread waits between reads, and the
// wait: a board that keeps failing must not keep a processor busy.
static const int kReadErrorsBeforeBackOff = 3;
static const unsigned kReadBackOffMs = 5;

// ---------------------------------------------------------------------------------------------
// Clocks, errors, log

// Every time the library takes is on the monotonic clock (low 32 bits of its ms).
static uint32_t ClockRaw() { return (uint32_t)ClockMonoMs(); }

uint32_t VIO_Clock() { return ClockRaw() - gVioLib.clockBase; }

int VioFail(int code) {
  gVioLib.lastError = code;
  return code;
}

int VioUsbResult(int usbResult, int writing) {
  switch (usbResult) {
    case USBDEV_OK: return VIO_OK;
    case USBDEV_ERR_GONE: return VIO_DISCONNECTED;
    case USBDEV_ERR_TIMEOUT: return VIO_TIMEOUT;
    case USBDEV_ERR_OVERFLOW: return VIO_OVERFLOW;
    case USBDEV_ERR_NO_DEVICE: return VIO_DEV_HANDLE_NULL;
    default: return writing ? VIO_WRITE_FAILED : VIO_READ_ERROR;
  }
}

static void VioLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void VioLog(const char* format, ...) {
  if (!gVioLib.logPath[0]) return;
  static char text[32768];  // only the read thread logs
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  struct stat st;
  int fresh = stat(gVioLib.logPath, &st) != 0 || st.st_size < 1 || st.st_size > kLogMaxBytes;
  FILE* f = fopen(gVioLib.logPath, fresh ? "wb" : "ab");
  if (!f) return;
  time_t now = TimeNowSec();
  struct tm local;
  char stamp[64];
  localtime_r(&now, &local);
  asctime_r(&local, stamp);
  char* nl = strchr(stamp, '\n');
  if (nl) *nl = '\0';
  fprintf(f, "%s: %s", stamp, text);
  fflush(f);
  fclose(f);
}

// ---------------------------------------------------------------------------------------------
// Samples and events

VioSample* VioLatched() {
  return &gVioLib.samples[gVioLib.latched.load(std::memory_order_acquire) % 3];
}

// The writer's pick of its buffer and the owner's latch of the newest one take turns: a latch
// between the writer's look at the latched index and its pick could otherwise take (from a newest
// index read before the writer's last publish) the very buffer the writer then fills.
static std::mutex gPickLock;

// The owner reads the newest sample through a copy: read in place, the buffer would be filled
// again under the reader by the writer's second publish after it. While the pick lock is held
// no writer picks the newest buffer, and one that picked before fills another.
void VioNewestCopy(VioSample* out) {
  std::lock_guard<std::mutex> hold(gPickLock);
  *out = gVioLib.samples[gVioLib.newest.load(std::memory_order_acquire) % 3];
}

// The read thread's working buffer: a copy of the newest, in a buffer that is neither the newest
// nor the latched one. The owner latches only the newest, which this buffer is not until it is
// published.
static VioSample* SampleBegin(uint8_t* index) {
  uint8_t newest, w;
  {
    std::lock_guard<std::mutex> hold(gPickLock);
    newest = gVioLib.newest.load(std::memory_order_relaxed);
    const uint8_t latched = gVioLib.latched.load(std::memory_order_acquire);
    w = (uint8_t)((newest + 1) % 3);
    if (w == latched) w = (uint8_t)((w + 1) % 3);
  }
  gVioLib.samples[w] = gVioLib.samples[newest];
  *index = w;
  return &gVioLib.samples[w];
}

static void SamplePublish(uint8_t index) { gVioLib.newest.store(index, std::memory_order_release); }

VioSample* VioSampleBegin(uint8_t* index) { return SampleBegin(index); }
void VioSamplePublish(uint8_t index) { SamplePublish(index); }

static bool DispenserChannel(int channel) {
  return channel == VIO_CH_DISPENSER_A || channel == VIO_CH_DISPENSER_B;
}

// The dispenser's ticket commands written so far: what a report read now may tell of.
static uint32_t TicketStamp(int channel) {
  return DispenserChannel(channel)
             ? gVioLib.ticketsWritten[channel - VIO_CH_DISPENSER_A].load(std::memory_order_acquire)
             : 0;
}

// stamp: the dispenser's ticket commands written when the packet was read (TicketStamp).
static void QueueEvent(int channel, int kind, int32_t value, uint8_t recount, uint8_t linkFirst,
                       uint32_t stamp, int16_t ticketStatus) {
  VIO_InputCallback cb = gVioLib.channels[channel].callback.load(std::memory_order_acquire);
  // A dispenser's events wait for a callback registered before they are dispatched: the board's
  // reports kept from before a start are read as soon as the link is up.
  if (!cb && !DispenserChannel(channel)) return;
  if (gVioLib.options & VIO_OPT_CALLBACKS_IN_READ_THREAD) {
    if (!cb || recount) return;  // its order against the owner's commands is unknown
    cb(channel, kind, value, (int32_t)ClockRaw());
    return;
  }
  uint32_t w = gVioLib.ringWrite.load(std::memory_order_relaxed);
  uint32_t next = (w + 1) % VIO_EVENT_RING_SIZE;
  if (next == gVioLib.ringRead.load(std::memory_order_acquire)) {
    // Full: the event is dropped, counted, and the burst logged once when it starts.
    const uint32_t drops = gVioLib.eventDrops.fetch_add(1, std::memory_order_relaxed) + 1;
    if (drops - gVioLib.dropsLogged == 1) {
      VioLog("VIO event ring full: dropping events (channel %d first)\n", channel);
    }
    return;
  }
  const uint32_t drops = gVioLib.eventDrops.load(std::memory_order_relaxed);
  if (drops != gVioLib.dropsLogged) {
    VioLog("VIO event ring: %u events dropped (%u since start)\n", drops - gVioLib.dropsLogged,
           drops);
    gVioLib.dropsLogged = drops;
  }
  VioEvent* e = &gVioLib.ring[w];
  e->callback = cb;
  e->channel = channel;
  e->kind = (uint8_t)kind;
  e->value = value;
  e->timeMs = (int32_t)ClockRaw();
  e->linkFirst = linkFirst;
  e->ticketsWritten = stamp;
  e->ticketStatus = ticketStatus;
  gVioLib.ringWrite.store(next, std::memory_order_release);
}

static void QueueEvent(int channel, int kind, int32_t value) {
  QueueEvent(channel, kind, value, 0, 0, TicketStamp(channel), -1);
}

int VIO_DispatchEvents() {
  if (gVioLib.options & VIO_OPT_CALLBACKS_IN_READ_THREAD) return 0;
  int count = 0;
  uint32_t r = gVioLib.ringRead.load(std::memory_order_relaxed);
  while (r != gVioLib.ringWrite.load(std::memory_order_acquire)) {
    VioEvent e = gVioLib.ring[r];
    r = (r + 1) % VIO_EVENT_RING_SIZE;
    gVioLib.ringRead.store(r, std::memory_order_release);
    gVioLib.dispatching = 1;
    gVioLib.dispatchingStamp = e.ticketsWritten;
    gVioLib.dispatchingFirstOfLink = e.linkFirst;
    gVioLib.dispatchingStatus = e.ticketStatus;
    VIO_InputCallback cb =
        e.callback ? e.callback
                   : gVioLib.channels[e.channel].callback.load(std::memory_order_acquire);
    if (cb) {
      cb(e.channel, e.kind, e.value, e.timeMs);
      count++;
    }
    if (DispenserChannel(e.channel)) {
      gVioLib.firstReady[e.channel - VIO_CH_DISPENSER_A].store(0, std::memory_order_relaxed);
    }
    gVioLib.dispatching = 0;
    gVioLib.dispatchingFirstOfLink = 0;
    gVioLib.dispatchingStatus = -1;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Input packet handlers

static void TimedChange(VioTimedValue* v, int32_t value, uint32_t now) {
  v->value = value;
  v->previousMs = v->changedMs;
  v->changedMs = now;
}

static void SwitchFirst(const uint8_t* packet, uint32_t now) {
  vio_switch_packet p;
  vio_switch_packet_decode(packet, &p);
  uint8_t index;
  VioSample* s = SampleBegin(&index);
  s->receivedMs = now;
  const uint32_t boardMs = vio_board_clock_packet(&gVioLib.boardClock, now);
  for (int i = 0; i < VIO_SWITCHES; i++) {
    s->switches[i].nibble = p.counters[i];
    s->switches[i].changedMs = boardMs;
    s->switches[i].seen = p.counters[i];
    s->switches[i].stepsLost = 0;
    // The count starts at the switch's level: a switch closed now (held across a restart) has its
    // release counted as one step, not as a press and a release.
    s->switches[i].count = p.counters[i] & 1;
    gVioLib.switchStart[i] = (uint8_t)(p.counters[i] & 1);
  }
  for (int i = 0; i < VIO_ANALOGS; i++) s->analog[i].value = p.analog[i];
  for (int i = 0; i < 2; i++) s->selector[i].value = p.selector[i];
  s->firmware.connected = 0;
  s->firmware.stage = 0;
  s->firmware.progress = 0.0f;
  s->firmware.error = -1;
  SamplePublish(index);
}

static void SwitchNext(const uint8_t* packet, uint32_t now) {
  vio_switch_packet p;
  vio_switch_packet_decode(packet, &p);
  uint8_t index;
  VioSample* s = SampleBegin(&index);
  s->receivedMs = now;
  // The filter weighs the board's time: reports read late in a burst are as far apart as the
  // board sent them. Steps whose own packets the host never read are weighed on its reading time
  // too (vio_debounce_packet).
  const uint32_t boardMs = vio_board_clock_packet(&gVioLib.boardClock, now);
  for (int i = 0; i < VIO_SWITCHES; i++) {
    uint32_t interval = 0;
    int rc = vio_debounce_packet(&s->switches[i], p.counters[i], boardMs, now, &interval);
    if (rc == VIO_DEBOUNCE_ACCEPTED) {
      QueueEvent(VIO_CH_SWITCH_FIRST + i, VIO_EVENT_INPUT, s->switches[i].count);
    } else if (rc == VIO_DEBOUNCE_SPAM) {
      VioLog("VIO got switch %d spammed with interval of %d ms!\n", i, (int)interval);
      if (gVioLib.spam) gVioLib.spam(i, (int)interval);
    }
  }
  for (int i = 0; i < VIO_ANALOGS; i++) {
    if (p.analog[i] == s->analog[i].value) continue;
    TimedChange(&s->analog[i], p.analog[i], now);
    QueueEvent(VIO_CH_ANALOG_FIRST + i, VIO_EVENT_INPUT, p.analog[i]);
  }
  for (int i = 0; i < 2; i++) {
    if (p.selector[i] == s->selector[i].value) continue;
    TimedChange(&s->selector[i], p.selector[i], now);
    QueueEvent(VIO_CH_SELECTOR1 + i, VIO_EVENT_INPUT, p.selector[i]);
  }
  SamplePublish(index);
}

static void StoreStatus(VioSample* s, const vio_status_packet* p) {
  for (int i = 0; i < 2; i++) {
    s->ticketCount[i] = p->ticketCount[i];
    s->ticketStatus[i] = p->ticketStatus[i];
  }
  s->watchdog = p->watchdog;
  s->value1 = p->value1;
  s->value2 = p->value2;
  s->value3 = p->value3;
  s->version = p->version;
  s->statusFlags = p->statusFlags;
  s->aux[0] = p->aux & 1;
  s->aux[1] = (p->aux >> 1) & 1;
  s->statusSeen = 1;
}

// How a periodic report read now came (VIO_REPORT_*).
static int ReportRead(uint32_t now, bool linkAgain) {
  return (now - gVioLib.readWaitMs < kReadQueuedMs ? VIO_REPORT_QUEUED : 0) |
         (linkAgain ? VIO_REPORT_LINK_AGAIN : 0);
}

static void StatusFirst(const uint8_t* packet, uint32_t now) {
  vio_status_packet p;
  vio_status_packet_decode(packet, &p);
  gVioLib.countUnknown[0] = gVioLib.countUnknown[1] = 0;
  // The first status since the start may be one the board kept from long before (while nobody
  // read, it keeps only its newest packets): the reports after it may not tell of every command
  // the last run gave. The counts come again with the first status the board sends now.
  gVioLib.countLost[0] = gVioLib.countLost[1] = 1;
  gVioLib.statusReadMs = now;
  for (int d = 0; d < 2; d++) {
    gVioLib.firstCount[d] = p.ticketCount[d];
    gVioLib.firstStatus[d] = p.ticketStatus[d];
    gVioLib.firstReady[d].store(1, std::memory_order_release);
  }
  uint8_t index;
  VioSample* s = SampleBegin(&index);
  s->receivedMs = now;
  StoreStatus(s, &p);
  vio_board_clock_report(&gVioLib.boardClock, now, ReportRead(now, false));
  SamplePublish(index);
  gVioLib.statusSinceConnect.store(1, std::memory_order_release);
}

namespace {
// An event of a status packet, queued once the packet's sample is published.
struct StatusEvent {
  int channel;
  int kind;
  int32_t value;
  uint8_t recount;
  uint8_t linkFirst;
  int16_t ticketStatus;
};
}  // namespace

// Whether the board sent a status read now after every ticket command of dispenser d that the
// packet's stamp (taken before) holds had reached it: the read waited for the packet, so the board
// sent it after the read began, and the dispenser's last ticket write had returned a margin before
// that, whole. Loaded after the stamp, the write's mark is that of the stamp's last command or of
// a later one.
static bool ReadWaited(uint32_t now) { return now - gVioLib.readWaitMs >= kReadWaitedMs; }

static bool SentAfterStampedCommands(int d, uint32_t now) {
  const uint32_t waitedFrom = gVioLib.readWaitMs;
  if (!ReadWaited(now)) return false;  // it may have waited in the queue
  const uint64_t write = gVioLib.ticketWrite[d].load(std::memory_order_acquire);
  if (write & (VIO_TICKET_WRITING | VIO_TICKET_LEFT)) return false;
  return (int32_t)(waitedFrom - (uint32_t)write) >= (int32_t)kCommandReachedMs;
}

// A status read by a read that waited for it, more than one and a half report periods after the
// status before: the board's reports between were lost on the bus (a host that read late finds
// them queued and its read does not wait). Its dispensers' counts come again.
static void NoteLostReports(uint32_t now) {
  // The period as learned from a full window of intervals (none while they do not agree: no loss
  // is noted); before, twice the longest interval the clock has learned (an answer to a command
  // that left the counts as they were looks like a periodic report, and splits the first
  // intervals).
  const vio_board_clock& clock = gVioLib.boardClock;
  uint32_t period = clock.intervalCount == VIO_BOARD_CLOCK_WINDOW ? clock.periodMs : 0;
  for (int i = 0; i < clock.intervalCount && clock.intervalCount < VIO_BOARD_CLOCK_WINDOW; i++) {
    if (clock.intervals[i] * 2 > period) period = clock.intervals[i] * 2;
  }
  const uint32_t gap = now - gVioLib.statusReadMs;
  gVioLib.statusReadMs = now;
  if (period == 0 || !ReadWaited(now) || gap <= period + period / 2) return;
  // The first status of a link made again tells of the counts already.
  if (gVioLib.countUnknown[0] || gVioLib.countUnknown[1]) return;
  if (!gVioLib.countLost[0] && !gVioLib.countLost[1]) {
    VioLog("VIO no status for %u ms (reports every %u ms): the board's reports were lost\n",
           (unsigned)gap, (unsigned)period);
  }
  gVioLib.countLost[0] = gVioLib.countLost[1] = 1;
}

static void StatusNext(const uint8_t* packet, uint32_t now) {
  // What the packet may tell of: the commands written before it was read.
  const uint32_t stamps[2] = {TicketStamp(VIO_CH_DISPENSER_A), TicketStamp(VIO_CH_DISPENSER_B)};
  NoteLostReports(now);
  vio_status_packet p;
  vio_status_packet_decode(packet, &p);
  uint8_t index;
  VioSample* s = SampleBegin(&index);
  s->receivedMs = now;
  StatusEvent events[8];  // two dispensers' counts and states, the watchdog, three values
  int count = 0;
  int recounts = 0;  // counts that come again unchanged
  bool linkFirst = false;
  for (int i = 0; i < 2; i++) {
    // After a reconnection the count last read may be stale: the board may have taken a command
    // and paid it out while its reports were lost with the link, ending on the same count.
    // So may one read after reports lost on the bus: it comes again once the board sent a status
    // after every command the stamp holds had reached it (a command written meanwhile may or may
    // not be in the count).
    // A count read before that is flagged as read after lost reports.
    bool unknown = gVioLib.countUnknown[i] != 0;
    gVioLib.countUnknown[i] = 0;
    if (unknown) linkFirst = true;
    uint8_t flag = unknown ? VIO_COUNT_FIRST_OF_LINK : 0;
    if (gVioLib.countLost[i]) {
      flag = VIO_COUNT_AFTER_LOST_REPORTS;
      if (SentAfterStampedCommands(i, now)) {
        gVioLib.countLost[i] = 0;
        unknown = true;
        flag = VIO_COUNT_AGAIN;
      }
    }
    if (p.ticketCount[i] != s->ticketCount[i] || unknown) {
      const uint8_t recount = p.ticketCount[i] == s->ticketCount[i] ? 1 : 0;
      recounts += recount;
      s->ticketCount[i] = p.ticketCount[i];
      events[count++] = {
          VIO_CH_DISPENSER_A + i, VIO_EVENT_TICKET_COUNT, p.ticketCount[i], recount, flag,
          p.ticketStatus[i]};
    }
    if (p.ticketStatus[i] != s->ticketStatus[i]) {
      s->ticketStatus[i] = p.ticketStatus[i];
      events[count++] = {
          VIO_CH_DISPENSER_A + i, VIO_EVENT_TICKET_STATUS, p.ticketStatus[i], 0, 0, -1};
    }
  }
  if (p.watchdog != s->watchdog) {
    s->watchdog = p.watchdog;
    events[count++] = {VIO_CH_WATCHDOG, VIO_EVENT_INPUT, p.watchdog, 0, 0, -1};
  }
  const int32_t values[3] = {p.value1, p.value2, p.value3};
  int32_t* stored[3] = {&s->value1, &s->value2, &s->value3};
  for (int i = 0; i < 3; i++) {
    if (values[i] == *stored[i]) continue;
    *stored[i] = values[i];
    events[count++] = {VIO_CH_BOARD_VALUE1 + i, VIO_EVENT_INPUT, values[i], 0, 0, -1};
  }
  s->version = p.version;
  s->statusFlags = p.statusFlags;
  s->aux[0] = p.aux & 1;
  s->aux[1] = (p.aux >> 1) & 1;
  s->statusSeen = 1;
  // A report that tells of no change is the board's periodic one; so is the first of a link.
  if (count == recounts || linkFirst) {
    vio_board_clock_report(&gVioLib.boardClock, now, ReportRead(now, linkFirst));
  }
  // The packet's events follow its sample: a dispatch that meets one finds the newest sample at
  // least as new as the packet it came with (VIO_GetTicketStatusNewest).
  SamplePublish(index);
  for (int i = 0; i < count; i++) {
    const StatusEvent& e = events[i];
    const uint32_t stamp = DispenserChannel(e.channel) ? stamps[e.channel - VIO_CH_DISPENSER_A] : 0;
    QueueEvent(e.channel, e.kind, e.value, e.recount, e.linkFirst, stamp, e.ticketStatus);
  }
  gVioLib.statusSinceConnect.store(1, std::memory_order_release);
}

typedef void (*VioPacketHandler)(const uint8_t* packet, uint32_t now);

struct VioHandlerRow {
  VioPacketHandler first;
  VioPacketHandler next;
};

// By input packet type; type 3 is accepted and ignored, type 0 ignored.
static const VioHandlerRow kHandlers[4] = {
    {nullptr, nullptr},
    {StatusFirst, StatusNext},
    {SwitchFirst, SwitchNext},
    {nullptr, nullptr},
};

static void Dispatch(const uint8_t* packet, uint32_t now) {
  uint8_t type = packet[0];
  if (type < 1 || type > 3) return;
  const VioHandlerRow& row = kHandlers[type];
  VioPacketHandler h = gVioLib.packetsSeen[type] == 0 ? row.first : row.next;
  if (h) h(packet, now);
  gVioLib.packetsSeen[type]++;
  gVioLib.lastPacketMs.store(now, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Read thread

static void ReadThread(void*) {
  gVioLib.lastPacketMs.store(VIO_Clock(), std::memory_order_release);
  uint8_t packet[VIO_PACKET_SIZE];
  int failedInARow = 0;
  bool waiting = false;  // the last read timed out: the wait for the next packet goes on
  for (;;) {
    usbdev* dev = gVioLib.device;
    if (!dev || gVioLib.stop.load(std::memory_order_acquire)) break;
    memset(packet, 0, sizeof packet);
    if (!waiting) gVioLib.readWaitMs = VIO_Clock();
    int rc = usbdev_interrupt_read(dev, packet, VIO_PACKET_SIZE);
    gVioLib.readCount.fetch_add(1, std::memory_order_relaxed);
    waiting = rc == USBDEV_ERR_TIMEOUT;
    if (rc == USBDEV_OK || rc == USBDEV_ERR_TIMEOUT) {
      if (failedInARow >= kReadErrorsBeforeBackOff) {
        VioLog("VIO reads work again after %d failed reads\n", failedInARow);
      }
      failedInARow = 0;
      if (rc == USBDEV_OK) Dispatch(packet, VIO_Clock());
      continue;
    }
    if (VioUsbResult(rc, 0) == VIO_DISCONNECTED) {
      // The board is gone. The owner closes the device when it reconnects or shuts down.
      gVioLib.connected.store(0, std::memory_order_release);
      break;
    }
    // Any other failure answers at once: after a few in a row the thread waits between reads.
    gVioLib.readErrors.fetch_add(1, std::memory_order_relaxed);
    if (++failedInARow >= kReadErrorsBeforeBackOff) {
      if (failedInARow == kReadErrorsBeforeBackOff) {
        VioLog("VIO reads keep failing (%s): waiting %u ms between reads\n",
               VIO_ErrorName(VioUsbResult(rc, 0)), kReadBackOffMs);
      }
      SleepMs(kReadBackOffMs);
    }
  }
}

// Ends a read thread that is still running or has ended by itself, then closes the device.
static void ReleaseLink() {
  if (gVioLib.readThreadStarted) {
    gVioLib.stop.store(1, std::memory_order_release);
    ThreadJoinTimed(gVioLib.readThread, 0);
    gVioLib.readThreadStarted = 0;
  }
  gVioLib.stop.store(0, std::memory_order_release);
  if (gVioLib.device) {
    usbdev_close(gVioLib.device);
    gVioLib.device = nullptr;
  }
  gVioLib.connected.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Start, connect, stop

int VIO_Init() {
  // A link left open by an earlier start would keep writing into the state cleared here.
  ReleaseLink();
  for (auto& c : gVioLib.channels) {
    c.used = 0;
    c.callback.store(nullptr, std::memory_order_relaxed);
  }
  memset(gVioLib.samples, 0, sizeof gVioLib.samples);
  for (auto& s : gVioLib.samples) {
    s.selector[0].value = 15;
    s.selector[1].value = 15;
  }
  gVioLib.newest.store(0);
  gVioLib.latched.store(0);
  gVioLib.ringWrite.store(0);
  gVioLib.ringRead.store(0);
  VioOutputReset();
  gVioLib.options = 0;
  for (auto& n : gVioLib.packetsSeen) n = 0;
  memset(gVioLib.switchStart, 0, sizeof gVioLib.switchStart);
  memset(&gVioLib.boardClock, 0, sizeof gVioLib.boardClock);
  gVioLib.readCount.store(0);
  gVioLib.readErrors.store(0);
  gVioLib.eventDrops.store(0);
  gVioLib.dropsLogged = 0;
  gVioLib.lastError = 0;
  for (int d = 0; d < 2; d++) {
    gVioLib.ticketsGiven[d] = 0;
    gVioLib.ticketsWritten[d].store(0);
    gVioLib.ticketWrite[d].store(0);
    gVioLib.countLost[d] = 0;
    gVioLib.firstReady[d].store(0);
  }
  gVioLib.dispatching = 0;
  gVioLib.dispatchingStamp = 0;
  gVioLib.dispatchingFirstOfLink = 0;
  gVioLib.dispatchingStatus = -1;
  gVioLib.statusSinceConnect.store(0);
  gVioLib.statusLatched = 0;
  gVioLib.connectedBefore = 0;
  struct timespec res;
  if (clock_getres(CLOCK_MONOTONIC, &res) == 0) {
    printf("clock_getres: %u seconds, %u nanoseconds\r\n", (unsigned)res.tv_sec,
           (unsigned)res.tv_nsec);
  } else {
    printf("clock_getres returned %i\r\n", errno);
  }
  gVioLib.clockBase = ClockRaw();
  gVioLib.lastPacketMs.store(0);
  return VIO_OK;
}

int VIO_Exit() {
  VioFlashRelease();
  ReleaseLink();
  return VIO_OK;
}

static int Connect(const char* name, int extended, int options) {
  if (gVioLib.connected.load(std::memory_order_acquire)) {
    fprintf(stderr, "%s: VIO_ERROR\n", name);
    return VioFail(VIO_ERROR);
  }
  if (extended) gVioLib.options = options;
  // A board that was unplugged left its read thread ended and its device open.
  ReleaseLink();
  usbdev* dev =
      usbdev_open(VIO_VENDOR_ID, VIO_PRODUCT_ID, 1, 0, 0x81, 0x02, kReadTimeoutMs, kReadTimeoutMs);
  if (!dev) {
    fprintf(stderr, "%s: 2 VIO_ERROR\n", name);
    return VioFail(VIO_ERROR);
  }
  gVioLib.device = dev;
  gVioLib.out.mode = 1;
  // Each dispenser's count comes again with the link's first status: its reports were lost with
  // the link. Commands still to be written wait for that status, so it tells of those written
  // before (its stamp says which).
  for (int d = 0; d < 2; d++) {
    gVioLib.countUnknown[d] = 1;
    gVioLib.countLost[d] = 0;
  }
  gVioLib.statusSinceConnect.store(gVioLib.connectedBefore ? 0 : 1, std::memory_order_relaxed);
  gVioLib.statusLatched = gVioLib.connectedBefore ? 0 : 1;
  gVioLib.connectedBefore = 1;
  gVioLib.connected.store(1, std::memory_order_release);
  ThreadDesc desc = {ReadThread, 0, nullptr, THREAD_JOINABLE, "vio-read"};
  gVioLib.readThreadStarted = ThreadStart(&gVioLib.readThread, &desc) == 0;
  if (!extended) {
    VIO_SetControlBytes(5, 5);
    VIO_UpdateOutput();
  }
  VIO_SetControlBytes(255, 255);
  if (!extended) VIO_UpdateOutput();
  return VIO_OK;
}

int VIO_Connect() { return Connect("VIO_Connect", 0, 0); }
int VIO_ConnectEx(int options) { return Connect("VIO_ConnectEx", 1, options); }

int VIO_Disconnect() {
  if (gVioLib.connected.load(std::memory_order_acquire) != 1) {
    fprintf(stderr, "VIO_Disconnect: VIO_ERROR\n");
    return VioFail(VIO_ERROR);
  }
  ReleaseLink();
  return VIO_OK;
}

int VIO_CheckConnected() {
  return gVioLib.connected.load(std::memory_order_acquire) ? VIO_OK : VIO_DISCONNECTED;
}

int VIO_SampleInput() {
  std::lock_guard<std::mutex> hold(gPickLock);
  // Looked at before the newest sample is taken: the status it tells of is in that sample.
  const bool status = gVioLib.statusSinceConnect.load(std::memory_order_acquire) != 0;
  uint8_t n = gVioLib.newest.load(std::memory_order_acquire);
  if (n > 2) {
    fprintf(stderr, "VIO_SampleInput: VIO_ERROR\n");
    return VioFail(VIO_ERROR);
  }
  gVioLib.latched.store(n, std::memory_order_release);
  if (status) gVioLib.statusLatched = 1;
  return VIO_OK;
}

int VIO_RegisterInput(int channel, VIO_InputCallback callback) {
  if (channel < 0 || channel >= VIO_CHANNELS) return VioFail(VIO_INVALID_OBJECT);
  gVioLib.channels[channel].used = 1;
  gVioLib.channels[channel].callback.store(callback, std::memory_order_release);
  return VIO_OK;
}

// ---------------------------------------------------------------------------------------------
// Readers

static int Check(int channel, int first, int last) {
  if (channel < first || channel > last) return VioFail(VIO_INVALID_OBJECT);
  if (!gVioLib.channels[channel].used) return VioFail(VIO_NOT_USED);
  return VIO_OK;
}

int VIO_GetSwitchState(int channel) {
  int rc = Check(channel, VIO_CH_SWITCH_FIRST, VIO_CH_SWITCH_LAST);
  if (rc) return rc;
  return (VioLatched()->switches[channel].count & 1) ? 1 : 2;
}

int VIO_GetSwitchCount(int channel) {
  int rc = Check(channel, VIO_CH_SWITCH_FIRST, VIO_CH_SWITCH_LAST);
  if (rc) return rc;
  return VioLatched()->switches[channel].count;
}

int VIO_GetSwitch(int channel, int* count, int* intervalMs) {
  int rc = Check(channel, VIO_CH_SWITCH_FIRST, VIO_CH_SWITCH_LAST);
  if (rc) return rc;
  const vio_switch_record& r = VioLatched()->switches[channel];
  if (count) *count = r.count;
  if (intervalMs) *intervalMs = (int)(r.changedMs - r.previousMs);
  return (r.count & 1) ? 1 : 2;
}

int VIO_GetSwitchStartCount(int channel) {
  int rc = Check(channel, VIO_CH_SWITCH_FIRST, VIO_CH_SWITCH_LAST);
  if (rc) return rc;
  return gVioLib.switchStart[channel];
}

int VIO_GetAnalog(int channel, int* intervalMs) {
  int rc = Check(channel, VIO_CH_ANALOG_FIRST, VIO_CH_ANALOG_LAST);
  if (rc) return rc;
  const VioTimedValue& v = VioLatched()->analog[channel - VIO_CH_ANALOG_FIRST];
  if (intervalMs) *intervalMs = (int)(v.changedMs - v.previousMs);
  return v.value;
}

int VIO_GetSelector(int channel) {
  int rc = Check(channel, VIO_CH_SELECTOR1, VIO_CH_SELECTOR2);
  if (rc) return rc;
  return VioLatched()->selector[channel - VIO_CH_SELECTOR1].value;
}

int VIO_GetBoardValue(int channel) {
  if (!((channel >= VIO_CH_BOARD_VALUE1 && channel <= VIO_CH_STATUS_FLAGS) ||
        channel == VIO_CH_DISPENSER_A || channel == VIO_CH_DISPENSER_B)) {
    return VioFail(VIO_INVALID_OBJECT);
  }
  if (!gVioLib.channels[channel].used) return VioFail(VIO_NOT_USED);
  const VioSample* s = VioLatched();
  switch (channel) {
    case VIO_CH_BOARD_VALUE1: return s->value1;
    case VIO_CH_BOARD_VALUE2: return s->value2;
    case VIO_CH_BOARD_VALUE3: return s->value3;
    case VIO_CH_VERSION: return s->version;
    case VIO_CH_STATUS_FLAGS: return s->statusFlags;
    default: return s->ticketCount[channel - VIO_CH_DISPENSER_A];
  }
}

int VIO_GetValue(int channel) {
  if (channel < 0 || channel >= VIO_CHANNELS) return VioFail(VIO_INVALID_OBJECT);
  if (!gVioLib.channels[channel].used) return VioFail(VIO_NOT_USED);
  const VioSample* s = VioLatched();
  if (channel <= VIO_CH_SWITCH_LAST) return s->switches[channel].nibble;
  if (channel <= VIO_CH_ANALOG_LAST) return s->analog[channel - VIO_CH_ANALOG_FIRST].value;
  switch (channel) {
    case VIO_CH_WATCHDOG: return s->watchdog;
    case VIO_CH_BOARD_VALUE1: return s->value1;
    case VIO_CH_BOARD_VALUE2: return s->value2;
    case VIO_CH_BOARD_VALUE3: return s->value3;
    case VIO_CH_VERSION: return s->version;
    case VIO_CH_STATUS_FLAGS: return s->statusFlags;
    case VIO_CH_SELECTOR1: return s->selector[0].value;
    case VIO_CH_SELECTOR2: return s->selector[1].value;
    case VIO_CH_DISPENSER_A: return s->ticketCount[0];
    case VIO_CH_DISPENSER_B: return s->ticketCount[1];
    case VIO_CH_FIRMWARE: return s->firmware.connected;
    case VIO_CH_AUX1: return s->aux[0];
    case VIO_CH_AUX2: return s->aux[1];
    default: return 0;  // outputs have no input record
  }
}

int VIO_GetRawValue(int channel) { return VIO_GetValue(channel); }

int VIO_StatusLatched() { return VioLatched()->statusSeen ? 1 : 0; }

int VIO_GetLastError() { return gVioLib.lastError; }

int VIO_ClearLastError() {
  gVioLib.lastError = 0;
  return 0;
}

const char* VIO_ErrorName(int code) {
  switch (code) {
    case VIO_ERROR: return "VIO_ERROR";
    case VIO_INVALID_OBJECT: return "VIO_INVALID_OBJECT";
    case VIO_DISCONNECTED: return "VIO_DISCONNECTED";
    case VIO_NOT_USED: return "VIO_NOT_USED";
    case VIO_READ_ERROR: return "VIO_READ_ERROR";
    case VIO_TIMEOUT: return "VIO_TIMEOUT";
    case VIO_OVERFLOW: return "VIO_OVERFLOW";
    case VIO_DEV_HANDLE_NULL: return "VIO_DEV_HANDLE_NULL";
    default: return "";
  }
}

int VIO_IsFailure(int code) {
  switch (code) {
    case VIO_ERROR:
    case VIO_INVALID_OBJECT:
    case VIO_DISCONNECTED:
    case VIO_NOT_USED:
    case VIO_READ_ERROR:
    case VIO_TIMEOUT:
    case VIO_OVERFLOW:
    case VIO_DEV_HANDLE_NULL: return -1;
    default: return 0;
  }
}

int VIO_MsSinceLastRead() {
  uint32_t d = VIO_Clock() - gVioLib.lastPacketMs.load(std::memory_order_acquire);
  return d > kSilentReadMs ? (int)d : 0;
}

int VIO_ResetReadWatch() {
  gVioLib.lastPacketMs.store(VIO_Clock(), std::memory_order_release);
  return 0;
}

int VIO_GetReadCount() { return gVioLib.readCount.load(std::memory_order_relaxed); }

uint32_t VIO_GetEventDrops() { return gVioLib.eventDrops.load(std::memory_order_relaxed); }

uint32_t VIO_GetReadErrors() { return gVioLib.readErrors.load(std::memory_order_relaxed); }

int VIO_SetLogPath(const char* path) {
  if (path && path[0]) snprintf(gVioLib.logPath, sizeof gVioLib.logPath, "%s", path);
  return 0;
}

int VIO_SetSpamCallback(VIO_SpamCallback callback) {
  if (callback) gVioLib.spam = callback;
  return 0;
}

const char* VIO_GetVersion() { return kVersion; }
int VIO_GetRevision() { return kRevision; }
