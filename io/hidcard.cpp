#include "io/hidcard.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "core/thread.h"
#include "io/cardrecord.h"
#include "io/iolib.h"
#include "io/usbdev.h"

namespace {

const char kModelNames[2][64] = {"Xico 7104USB", "MSR-100"};

// The reader state. The two bit words and the flags shared with the reader thread are changed
// with atomic operations; the work texts, track status words and the ring belong to the thread;
// the hand-off texts and the status that tells which are good change together under the
// hand-off lock, and the poll takes both under it at once.
struct HidState {
  int32_t open;
  int32_t host;
  CardCallback callback;
  int model;
  char modelName[64];
  int32_t status;
  int32_t trackStatus[2];  // bit 0 received, bit 1 error
  char work[2][CARD_TRACK_SIZE];
  int workLength[2];
  char handoff[2][CARD_TRACK_SIZE];
  int handoffLength[2];
  usbdev* dev;
  ThreadHandle thread;
  int threadStarted;
  uint8_t* ring;
  int count, write, read;
  int32_t stop, running;
};

HidState g;
std::mutex gHandoffLock;

int32_t Load(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
void Store(int32_t* word, int32_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }
void SetBits(int32_t* word, int32_t bits) { __atomic_fetch_or(word, bits, __ATOMIC_ACQ_REL); }
void ClearBits(int32_t* word, int32_t bits) { __atomic_fetch_and(word, ~bits, __ATOMIC_ACQ_REL); }

void SleepMsLib(unsigned ms) { io_sleep_us((unsigned long)ms * 1000ul); }

// ---- Ring (reader thread) ------------------------------------------------------------------

void RingClear() { g.count = g.write = g.read = 0; }

void RingPut(uint8_t c) {
  g.ring[g.write] = c;
  g.write = (g.write + 1) % HID_RING_SIZE;
  if (g.count < HID_RING_SIZE) {
    g.count++;
  } else {
    g.read = (g.read + 1) % HID_RING_SIZE;  // the oldest byte is overwritten
  }
}

int RingGet() {
  if (g.count == 0) return -1;
  const uint8_t c = g.ring[g.read];
  g.read = (g.read + 1) % HID_RING_SIZE;
  g.count--;
  return c;
}

// A CR followed later by an LF among the unread bytes.
int RingHasLine() {
  int cr = 0;
  for (int i = 0; i < g.count; i++) {
    const uint8_t c = g.ring[(g.read + i) % HID_RING_SIZE];
    if (c == '\r') cr = 1;
    if (c == '\n' && cr) return 1;
  }
  return 0;
}

int ReadFailure(int rc) { return rc == USBDEV_ERR_NO_DEVICE || rc == USBDEV_ERR_GONE ? -2 : -3; }

// ---- Tracks (reader thread) ----------------------------------------------------------------

void TrackStart(int t) {
  g.work[t][0] = t == 0 ? '%' : ';';
  g.work[t][1] = '\0';
  g.workLength[t] = 1;
  g.trackStatus[t] = 0;
}

void TrackAppend(int t, char c) {
  if (g.workLength[t] >= CARD_TRACK_SIZE - 1) return;  // the rest of an over-long track is lost
  g.work[t][g.workLength[t]++] = c;
  g.work[t][g.workLength[t]] = '\0';
}

// Ends a track with its end sentinel (over the last character of a full text) and marks it
// received.
void TrackEnd(int t) {
  if (g.workLength[t] >= CARD_TRACK_SIZE - 1) g.workLength[t] = CARD_TRACK_SIZE - 2;
  TrackAppend(t, '?');
  g.trackStatus[t] |= 1;
}

// Publishes a swipe: the received tracks go to their hand-off texts, then the status tells the
// poll which are good. clearMissing: a track not received loses its hand-off text.
void HandOff(int clearMissing) {
  std::lock_guard<std::mutex> hold(gHandoffLock);
  int32_t st = Load(&g.status);
  st &= ~(HID_ST_TRACKS_WAITING | HID_ST_CARD_PRESENT | HID_ST_T1_GOOD | HID_ST_T2_GOOD);
  st |= HID_ST_NO_GOOD_TRACK;
  for (int t = 0; t < 2; t++) {
    if (g.trackStatus[t] & 1) {
      memcpy(g.handoff[t], g.work[t], CARD_TRACK_SIZE);
      g.handoffLength[t] = g.workLength[t];
      g.trackStatus[t] &= ~1;
      if (!(g.trackStatus[t] & 2)) {
        st |= t == 0 ? HID_ST_T1_GOOD : HID_ST_T2_GOOD;
        st &= ~HID_ST_NO_GOOD_TRACK;
      }
    } else if (clearMissing) {
      memset(g.handoff[t], 0, CARD_TRACK_SIZE);
      g.handoffLength[t] = 0;
    }
  }
  Store(&g.status, st);
}

// ---- Xico 7104USB --------------------------------------------------------------------------

int XicoSendCommand(const char* text) {
  usbdev_setup s;
  memset(&s, 0, sizeof s);
  s.requestType = 0x21;
  s.request = 9;     // SET_REPORT
  s.value = 0x0300;  // feature report 0
  s.index = 0;
  const size_t n = strlen(text);
  s.data[0] = 0x02;
  s.data[1] = (uint8_t)n;
  memcpy(s.data + 2, text, n);
  s.length = (uint16_t)(n + 2);
  return usbdev_control(g.dev, &s);
}

int XicoReadLine() {
  while (!RingHasLine()) {
    uint8_t packet[8] = {0};
    const int rc = usbdev_interrupt_read(g.dev, packet, sizeof packet);
    if (rc != 0) return ReadFailure(rc);
    int n = packet[1] > 6 ? 6 : packet[1];
    if (n > g.dev->lastTransfer - 2) n = g.dev->lastTransfer > 2 ? g.dev->lastTransfer - 2 : 0;
    if (g.count + n > HID_RING_SIZE) {
      // Full without a complete line: the reader sent garbage; start over with this packet.
      CardLibLog("%s: %d bytes without a line end dropped\n", g.modelName, g.count);
      RingClear();
    }
    for (int i = 0; i < n; i++) RingPut(packet[2 + i]);
  }
  return 1;
}

int XicoParseLine() {
  const int rc = XicoReadLine();
  if (rc != 1) return rc;
  int cr = 0, first = 1, t = -1, phase = 0;
  for (int c; (c = RingGet()) >= 0;) {
    if (c == '\n' && cr) break;
    if (c == '\r') {
      cr = 1;
      continue;
    }
    if (first) {
      first = 0;
      if (c == '!') t = 0;
      if (c == '&') t = 1;
      if (t >= 0) TrackStart(t);
      continue;
    }
    if (t < 0 || c < 0x20 || c > 0x7E) continue;
    // The line's head up to its first 'T' and the word after it are the reader's, not track data.
    if (phase == 0) {
      if (c == 'T') phase = 1;
      continue;
    }
    if (phase == 1) {
      if (c == ' ') phase = 2;
      continue;
    }
    TrackAppend(t, (char)c);
  }
  if (t >= 0) {
    TrackEnd(t);
    // The reader reports a bad track as '?' and a letter at its end.
    const int n = g.workLength[t];
    if (n >= 3 && g.work[t][n - 3] == '?') g.trackStatus[t] |= 2;
  }
  return 1;
}

void XicoFlushHold() {
  const int32_t host = Load(&g.host);
  int32_t st = Load(&g.status);
  if ((host & HID_REQ_FLUSH) && !(st & HID_ST_FLUSH_DONE)) {
    RingClear();
    st |= HID_ST_FLUSH_DONE;
  } else if (!(host & HID_REQ_FLUSH)) {
    st &= ~HID_ST_FLUSH_DONE;
  }
  st = (host & HID_REQ_HOLD) ? (st | HID_ST_HOLD_ON) : (st & ~HID_ST_HOLD_ON);
  Store(&g.status, st);
}

void XicoThread(void*) {
  g.trackStatus[0] = g.trackStatus[1] = 0;
  struct Step {
    const char* command;
    unsigned ms;
  };
  static const Step kStart[] = {{"L0\r", 50}, {"L1\r", 50}, {"L0\r", 50},  {"L1\r", 50},
                                {"L0\r", 50}, {"L1\r", 50}, {"L0\r", 100}, {"L2\r", 1},
                                {"ID\r", 1},  {"WD\r", 1}};
  for (const Step& s : kStart) {
    if (Load(&g.stop)) break;
    XicoSendCommand(s.command);
    if (XicoParseLine() == -2) Store(&g.stop, 1);
    SleepMsLib(s.ms);
  }
  while (!Load(&g.stop)) {
    const int rc = XicoParseLine();
    if (rc == -2) {
      Store(&g.stop, 1);
      break;
    }
    XicoFlushHold();
    const int received = (g.trackStatus[0] | g.trackStatus[1]) & 1;
    if (received && !(Load(&g.status) & HID_ST_TRACKS_WAITING)) {
      SetBits(&g.status, HID_ST_TRACKS_WAITING | HID_ST_CARD_PRESENT);
    }
    // A swipe's lines come back to back, track 1 first: it is complete with its track-2 line,
    // or once the reader has gone quiet (a read timed out). Handed over before, a slow second
    // line would arrive as a swipe of its own.
    const int complete = (g.trackStatus[1] & 1) || rc == -3;
    if (complete && (Load(&g.status) & HID_ST_TRACKS_WAITING) &&
        (Load(&g.host) & HID_REQ_SWIPE_ACK)) {
      HandOff(0);
    }
  }
  Store(&g.running, 0);
  Store(&g.open, 0);
}

// ---- MSR-100 -------------------------------------------------------------------------------

int Msr100SendReport() {
  usbdev_setup s;
  memset(&s, 0, sizeof s);
  s.requestType = 0x21;
  s.request = 9;
  s.value = 0x0200;  // output report 0
  s.index = 0;
  s.data[0] = 0x02;
  s.data[1] = 0x00;
  s.length = 2;
  return usbdev_control(g.dev, &s);
}

int Msr100ReadLine() {
  for (;;) {
    uint8_t report[8] = {0};
    const int rc = usbdev_interrupt_read(g.dev, report, sizeof report);
    if (rc != 0) return ReadFailure(rc);
    if (g.dev->lastTransfer < 3 || report[2] == 0) continue;
    const char c = Msr100KeyToChar(report[2], report[0]);
    RingPut((uint8_t)c);
    if (c == '\n') return 1;
  }
}

void Msr100TrackReceived(int t) {
  g.trackStatus[t] |= 1;
  if (strcmp(g.work[t], t == 0 ? "%E?" : ";E?") == 0) g.trackStatus[t] |= 2;
}

int Msr100ParseLine() {
  const int rc = Msr100ReadLine();
  if (rc != 1) return rc;
  int t = -1, ignore = 0;
  for (int c; (c = RingGet()) >= 0;) {
    if (c == '\n') break;
    if (ignore) continue;
    if (t < 0) {
      if (c == '%') {
        t = 0;
      } else if (c == ';') {
        t = 1;
      } else {
        ignore = 1;  // not a track: the rest of the line is not read
        continue;
      }
      TrackStart(t);
      continue;
    }
    if (c == '?') {
      TrackEnd(t);
      Msr100TrackReceived(t);
      t = -1;
    } else if (c >= 0x20 && c <= 0x7E) {
      TrackAppend(t, (char)c);
    }
  }
  if (t >= 0) {
    TrackEnd(t);
    Msr100TrackReceived(t);
  }
  return 1;
}

void Msr100Thread(void*) {
  g.trackStatus[0] = g.trackStatus[1] = 0;
  Msr100SendReport();
  if (Msr100ParseLine() == -2) Store(&g.stop, 1);
  while (!Load(&g.stop)) {
    if (Msr100ParseLine() == -2) {
      Store(&g.stop, 1);
      break;
    }
    if (!((g.trackStatus[0] | g.trackStatus[1]) & 1)) continue;
    HandOff(1);
    // This reader has no swipe start: the swipe counts as acknowledged at once.
    SetBits(&g.host, HID_REQ_SWIPE_ACK);
  }
  Store(&g.running, 0);
  Store(&g.open, 0);
}

// ---- Open and close ------------------------------------------------------------------------

usbdev* OpenUsb(int vid, int pid) { return usbdev_open(vid, pid, 1, 0, 0x81, 0x02, 100, 100); }

// Joins a reader thread (running or ended by itself) and closes its device.
void CloseModel() {
  if (g.threadStarted) {
    Store(&g.stop, 1);
    ThreadJoinTimed(g.thread, 0);
    g.threadStarted = 0;
  }
  if (g.dev) {
    usbdev_close(g.dev);
    g.dev = nullptr;
  }
  Store(&g.running, 0);
  Store(&g.open, 0);
}

void Callback(int kind, void* data) {
  if (g.callback) g.callback(kind, data);
}

void CopyText(char* buffer, int size, const char* text) {
  if (buffer && size > 0) snprintf(buffer, (size_t)size, "%s", text);
}

}  // namespace

char Msr100KeyToChar(int usage, int modifiers) {
  static const char kPlain[] = "1234567890";
  static const char kShifted[] = "!!#$%^&*()";
  static const char kPlainPunct[] = "=[]\\>;'`,./";  // 0x2E..0x38
  static const char kShiftPunct[] = "+{}|>:\"~<>?";
  const int shift = (modifiers & 0x22) != 0;
  if (usage == 0x58) return '\n';
  if (usage < 0 || usage > 0x39) return 0;
  if (usage <= 0x03) return ' ';
  if (usage <= 0x1D) return (char)('A' + usage - 0x04);
  if (usage <= 0x27) return (shift ? kShifted : kPlain)[usage - 0x1E];
  switch (usage) {
    case 0x28: return '\n';
    case 0x29: return 0x1B;
    case 0x2A: return 0x08;
    case 0x2B: return '\t';
    case 0x2C: return ' ';
    case 0x2D: return '-';
    case 0x39: return 0;
    default: return (shift ? kShiftPunct : kPlainPunct)[usage - 0x2E];
  }
}

int HidCardInit() {
  if (g.threadStarted || g.dev) CloseModel();
  if (g.ring) CardMemFree(g.ring);
  memset(&g, 0, sizeof g);
  CardRecordClear(CardRecordGet());
  g.ring = (uint8_t*)CardMemAlloc(HID_RING_SIZE);
  if (!g.ring) {
    CardLibLog("HidCardInit(): no memory for the ring buffer\n");
    return CARD_ERR_NO_MEMORY;
  }
  return 0;
}

int HidCardOpenModel(int model) {
  if (model != HID_MODEL_XICO && model != HID_MODEL_MSR100) return -1;
  if (!g.ring) {
    CardLibLog("HidCardOpenModel(): the reader is not initialised\n");
    return CARD_ERR_NO_MEMORY;
  }
  CloseModel();
  Store(&g.status, 0);
  if (model == HID_MODEL_XICO) {
    g.dev = OpenUsb(XICO_VID, XICO_PID);
    if (!g.dev) fputs("xicoOpenPort(): Error\n", stderr);
  } else {
    g.dev = OpenUsb(MSR100_VID, MSR100_PID);
    if (!g.dev) g.dev = OpenUsb(MSR100_ALT_VID, MSR100_ALT_PID);
    if (!g.dev) fputs("msr100OpenPort(): Error\n", stderr);
  }
  if (!g.dev) return -3;
  RingClear();
  Store(&g.stop, 0);
  Store(&g.running, 1);
  Store(&g.open, 1);
  ThreadDesc desc = {model == HID_MODEL_XICO ? XicoThread : Msr100Thread, 0, nullptr,
                     THREAD_JOINABLE, "card-read"};
  if (ThreadStart(&g.thread, &desc) != 0) {
    usbdev_close(g.dev);
    g.dev = nullptr;
    Store(&g.running, 0);
    Store(&g.open, 0);
    return -2;
  }
  g.threadStarted = 1;
  return 0;
}

int HidCardConnect() {
  int rc = -3;
  for (int model = 0; model < 2; model++) {
    Store(&g.host, 0);
    g.model = model;
    memcpy(g.modelName, kModelNames[model], sizeof g.modelName);
    rc = HidCardOpenModel(model);
    if (rc == 0) return 0;
  }
  return rc;
}

int HidCardIsOpen() { return Load(&g.open) ? 1 : 0; }

void HidCardCloseModel() { CloseModel(); }

void HidCardExit() {
  CloseModel();
  if (g.ring) CardMemFree(g.ring);
  g.ring = nullptr;
  RingClear();
}

int HidCardGetVersion(char* buffer, int size) {
  CopyText(buffer, size, "1.6.3");
  return 0;
}

int HidCardGetModelName(char* buffer, int size) {
  CopyText(buffer, size, g.modelName);
  return 0;
}

int HidCardSetCallback(CardCallback callback) {
  g.callback = callback;
  return 0;
}

CardCallback HidCardGetCallback() { return g.callback; }

int HidCardRequestFlush() {
  SetBits(&g.host, HID_REQ_FLUSH);
  return 0;
}

int HidCardRequestHold() {
  SetBits(&g.host, HID_REQ_HOLD);
  return 0;
}

int HidCardPoll() {
  // The requests before the status: a reader without a swipe start acknowledges its swipe after
  // publishing its status, so an acknowledge seen here comes with that swipe's status.
  const int32_t requests = Load(&g.host);
  // One snapshot of the reader's status and the hand-off texts it covers.
  int32_t st;
  char handoff[2][CARD_TRACK_SIZE];
  int handoffLength[2];
  {
    std::lock_guard<std::mutex> hold(gHandoffLock);
    st = Load(&g.status);
    memcpy(handoff, g.handoff, sizeof handoff);
    memcpy(handoffLength, g.handoffLength, sizeof handoffLength);
  }
  CardRecord* record = CardRecordGet();
  if ((st & HID_ST_CARD_PRESENT) && !(requests & HID_REQ_SWIPE_ACK)) {
    ClearBits(&g.host, HID_REQ_T1_DONE | HID_REQ_T2_DONE | HID_REQ_BAD_SENT | HID_REQ_SWIPE_READY);
    SetBits(&g.host, HID_REQ_SWIPE_ACK);
    Callback(HID_CARD_SWIPE_START, nullptr);
  }
  if (!(st & HID_ST_CARD_PRESENT) && (requests & HID_REQ_SWIPE_ACK)) {
    ClearBits(&g.host, HID_REQ_SWIPE_ACK);
    SetBits(&g.host, HID_REQ_SWIPE_READY);
    CardRecordClear(record);
    Callback(HID_CARD_SWIPE_END, nullptr);
  }
  for (int t = 0; t < 2; t++) {
    const int32_t good = t == 0 ? HID_ST_T1_GOOD : HID_ST_T2_GOOD;
    const int32_t done = t == 0 ? HID_REQ_T1_DONE : HID_REQ_T2_DONE;
    const int32_t host = Load(&g.host);
    if (!(st & good)) {
      ClearBits(&g.host, done);
    } else if (!(host & done) && (host & HID_REQ_SWIPE_READY)) {
      char text[CARD_TRACK_SIZE];
      const int n = handoffLength[t] < CARD_TRACK_SIZE ? handoffLength[t] : CARD_TRACK_SIZE - 1;
      memcpy(text, handoff[t], (size_t)n);
      text[n] = '\0';
      if (t == 0) {
        CardDecodeTrack1(text);
      } else {
        CardDecodeTrack2(text);
      }
      SetBits(&g.host, done);
    }
  }
  const int32_t host = Load(&g.host);
  if (!(st & HID_ST_NO_GOOD_TRACK)) {
    ClearBits(&g.host, HID_REQ_BAD_SENT);
  } else if (!(host & HID_REQ_BAD_SENT) && (host & HID_REQ_SWIPE_READY)) {
    Callback(HID_CARD_BAD_READ, record);
    SetBits(&g.host, HID_REQ_BAD_SENT);
  }
  ClearBits(&g.host, HID_REQ_SWIPE_READY);
  if (Load(&g.host) & (HID_REQ_T1_DONE | HID_REQ_T2_DONE)) {
    if (record->track1Valid || record->track2Valid) {
      Callback(HID_CARD_READ, record);
    } else {
      Callback(HID_CARD_NOT_ACCEPTED, nullptr);
    }
    ClearBits(&g.host, HID_REQ_T1_DONE | HID_REQ_T2_DONE);
  }
  const int32_t after = Load(&g.host);
  if ((after & HID_REQ_FLUSH) && (st & HID_ST_FLUSH_DONE)) ClearBits(&g.host, HID_REQ_FLUSH);
  if ((after & HID_REQ_HOLD) && (st & HID_ST_HOLD_ON)) ClearBits(&g.host, HID_REQ_HOLD);
  return 0;
}

int HidCardCheck(int argument) {
  if (argument == -1) return g.dev && HidCardIsOpen() ? 0 : 1;
  if (!HidCardIsOpen()) HidCardConnect();
  return g.dev && usbdev_reset(g.dev) == 0 ? 1 : 0;
}

int32_t HidCardHostRequests() { return Load(&g.host); }
int32_t HidCardReaderStatus() { return Load(&g.status); }
