// The JAMMA board's services: the frame step (watchdog, lamps, status polling, the board's
// replies, tickets) and the command dispatcher.
#include <math.h>
#include <stdarg.h>
#include <string.h>

#include "core/gamelog.h"
#include "io/jamma_lib.h"

namespace {

// A switch counter of a switch report.
struct CounterRow {
  // Index into the decoded line, where 0 is the letter 'S' and the data starts at 1.
  int byte;
  int shift;
  int mask;
  // Non-zero for a position that can move both ways; zero for a count that only rises.
  int upDown;
  const char* name;
  // Index into the board's counters. In both tables changeBit is 1 shifted left by this index
  // minus one, so counter 12 has 0x800.
  int counter;
  uint32_t changeBit;
};

// Each of the bytes 2 to 8 holds two independent 4-bit counters.
const CounterRow kMode0[] = {
    {2, 4, 0xF, 0, "g1a", 1, 0x1},    {2, 0, 0xF, 0, "g2a", 2, 0x2},
    {3, 4, 0xF, 0, "g1b", 3, 0x4},    {3, 0, 0xF, 0, "g2b", 4, 0x8},
    {4, 4, 0xF, 0, "p1s", 5, 0x10},   {4, 0, 0xF, 0, "p2s", 6, 0x20},
    {5, 4, 0xF, 0, "c1 ", 7, 0x40},   {5, 0, 0xF, 0, "c2 ", 8, 0x80},
    {6, 4, 0xF, 0, "vlu", 12, 0x800}, {6, 0, 0xF, 0, "vld", 13, 0x1000},
    {7, 4, 0xF, 0, "tst", 11, 0x400}, {7, 0, 0xF, 0, "srv", 10, 0x200},
    {8, 0, 0xF, 0, "bil", 9, 0x100},  {8, 4, 0xF, 0, "tlt", 17, 0x10000},
};
// In this mode bytes 2 and 3 are whole 8-bit positions and the upper half of byte 4 is not read,
// so counters 1 to 5 stand still.
const CounterRow kMode1[] = {
    {2, 0, 0xFF, 1, "tbX", 15, 0x4000}, {3, 0, 0xFF, 1, "tbY", 16, 0x8000},
    {4, 0, 0xF, 0, "p2s", 6, 0x20},     {5, 4, 0xF, 0, "c1 ", 7, 0x40},
    {5, 0, 0xF, 0, "c2 ", 8, 0x80},     {6, 4, 0xF, 0, "vlu", 12, 0x800},
    {6, 0, 0xF, 0, "vld", 13, 0x1000},  {7, 4, 0xF, 0, "tst", 11, 0x400},
    {7, 0, 0xF, 0, "srv", 10, 0x200},   {8, 0, 0xF, 0, "bil", 9, 0x100},
    {8, 4, 0xF, 0, "tlt", 17, 0x10000},
};

// Gun events pass pointers to these two lists and both guns share them, so a callback has to copy
// what it wants to keep past the next report.
JammaSampleList gListA, gListB;

int Due(uint32_t now, uint32_t at) { return (int32_t)(now - at) >= 0; }

void Send(JammaBoard* b, int code) { jamma_msg(b, code); }

// With the ready flag cleared, the next switch report sets new baselines instead of counting the
// jump in the raw values as presses. The configuration is sent again and that report is asked for.
void BoardReset(JammaBoard* b) {
  b->flags &= ~(uint32_t)JF_BOARD_READY;
  JammaEvent(b, JAMMA_EV_READY, 0);
  Send(b, 1);
  Send(b, 7);
}

void SwitchReport(JammaBoard* b, const uint8_t* r) {
  // Without this bit the report is not counted at all and the board is set up again.
  if (!(r[1] & 0x80)) {
    BoardReset(b);
    return;
  }
  const CounterRow* rows = b->boardMode == 1 ? kMode1 : kMode0;
  const int count = b->boardMode == 1 ? (int)(sizeof kMode1 / sizeof kMode1[0])
                                      : (int)(sizeof kMode0 / sizeof kMode0[0]);
  const int first = !(b->flags & JF_BOARD_READY);
  if (first) {
    b->flags |= JF_BOARD_READY;
    JammaEvent(b, JAMMA_EV_READY, 1);
  }
  for (int i = 0; i < count; i++) {
    const CounterRow& row = rows[i];
    const int raw = (r[row.byte] >> row.shift) & row.mask;
    int32_t& counter = b->counters[row.counter];
    if (first) {
      // Counters go on from their values: the baseline absorbs the board's raw count.
      b->baselines[row.counter] = (uint8_t)((counter - raw) & row.mask);
      b->lastRaw[row.counter] = (uint8_t)raw;
      continue;
    }
    const int32_t before = counter;
    if (!row.upDown) {
      // The counter only climbs until its low bits match, which also carries it over the raw wrap
      // from 15 to 0. A rise of 16 or more between two reports shows up only as its remainder.
      const int target = (raw + b->baselines[row.counter]) & row.mask;
      while ((counter & row.mask) != target) counter++;
    } else {
      // The shorter way round decides the direction: from 250 to 3 is 9 up and 247 down, so 9 is
      // added; from 3 to 250 takes 9 away.
      const int last = b->lastRaw[row.counter];
      const int up = (raw - last) & row.mask, down = (last - raw) & row.mask;
      if (raw < last) {
        counter += down < up ? -down : up;
      } else if (raw > last) {
        counter += up < down ? up : -down;
      }
    }
    b->lastRaw[row.counter] = (uint8_t)raw;
    if (counter != before) {
      b->flags |= JF_COUNTERS_CHANGED;
      b->changedCounters |= row.changeBit;
    }
  }
}

void ConfigReply(JammaBoard* b, const uint8_t* r) {
  // Only the first reply records what the board reports. Its bit 0x40 also turns on JF_CFG2_40,
  // which jamma_msg sends back in the second configuration byte; a later reply that still has the
  // bit turns the flag off again.
  if (!(b->flags & JF_CFG_KNOWN)) {
    b->flags |= JF_CFG_KNOWN;
    b->flags &= ~(uint32_t)(JF_REPORTED_40 | JF_REPORTED_80);
    if (r[2] & 0x80) b->flags |= JF_REPORTED_80;
    if (r[2] & 0x40) b->flags |= JF_REPORTED_40 | JF_CFG2_40;
  } else if (r[2] & 0x40) {
    b->flags &= ~(uint32_t)JF_CFG2_40;
  }
  // 0xF1 covers exactly the bits that JammaConfigByte1 can set. A difference means that the board
  // does not hold the wanted configuration, so it is sent again.
  if ((r[1] & 0xF1) != JammaConfigByte1(b)) Send(b, 1);
  // The pointer leads into the update's line buffer and is good only during the callback.
  JammaEvent(b, JAMMA_EV_CONFIG, (intptr_t)(r + 1), 2);
}

void StatusReply(JammaBoard* b, const uint8_t* r) {
  // The raw bits are inverted, so 0xFE becomes 0x01, and bit 16 shows that a reply has arrived.
  // This also wipes capability bits that JAMMA_CMD_DIP_WORD put into the word.
  b->dipWord = ((uint32_t)~r[5] & 0xFF) | 0x10000;
  // All bits are inverted except 0x40 and 0x80 of the first byte; bit 28 marks the word as filled
  // by a reply.
  b->inputWord = ((((uint32_t)r[4] << 16) | ((uint32_t)r[3] << 8) | r[2]) ^ 0xFFFF3Fu) | (1u << 28);
  if (b->flags & JF_STATUS_EVENTS) {
    JammaEvent(b, JAMMA_EV_STATUS, (intptr_t)b->inputWord, (intptr_t)b->dipWord);
  }
}

void VersionReply(JammaBoard* b, const uint8_t* r) {
  b->version[0] = r[1];
  b->version[1] = r[2];
  const int high = r[2] >> 4, low = r[2] & 0xF;
  // Flags 0x50 to 0x58 and 0x00 to 0x06. The error bit stays until a flush clears the errors, and
  // until then JammaUpdate returns -3 unless its ring test answers first.
  if ((high == 5 && low < 9) || (high == 0 && low < 7)) b->errors |= JE_FIRMWARE_OLD;
}

void TicketReply(JammaBoard* b, const uint8_t* r) {
  const int ch = (r[1] >> 3) & 1;
  const int32_t count = ((r[1] & 3) << 8) | r[2];
  const uint32_t active = ch ? JF_TICKET2_ACTIVE : JF_TICKET1_ACTIVE;
  // Must run before the outstanding count is overwritten below: busy is cleared only when the new
  // count is lower than the old one.
  if (r[1] & 0x80) {
    b->ticketBusy |= 1u << ch;
  } else if (count < b->ticketOutstanding[ch]) {
    b->ticketBusy &= ~(1u << ch);
  }
  if (r[1] & 0x40) {
    // The board lost its count: the next 'T' carries the absolute count again.
    if (b->ticketOutstanding[ch] > 1023) b->ticketOutstanding[ch] = 1023;
    // jamma_msg adds the increment to the outstanding count and picks the absolute form for an
    // inactive channel, so both have to be reset before the send.
    b->ticketIncrement[ch] = 0;
    b->flags &= ~active;
    Send(b, 15 + ch);
    return;
  }
  // The board reports what is left: with 5 outstanding and a count of 3, the event says 2 were
  // dispensed.
  const int32_t dispensed = b->ticketOutstanding[ch] - count;
  b->ticketOutstanding[ch] = count;
  int state = 1;
  if (r[1] & 0x80) {
    state = 2;
    b->flags &= ~active;
  } else if (count == 0) {
    state = 0;
    b->flags &= ~active;
  } else {
    b->flags |= active;
  }
  // The state is 0 when done, 1 while running and 2 when the board set bit 0x80. A running channel
  // whose count has not moved raises no event.
  if (dispensed != 0 || state != 1) JammaEvent(b, JAMMA_EV_TICKET, state, dispensed);
}

// Keeps the divisions in GunReport away from zero.
float Scale(float s) { return s == 0.0f ? 0.001f : s; }

int32_t Held(float v, float limit) {
  // The upper limit comes first, so a screen size of 0 ends at 0 and not at -1. With a limit of
  // 640 the result lies between 0 and 639.
  if (v > limit - 1) v = limit - 1;
  if (v < 0) v = 0;
  return (int32_t)lroundf(v);
}

void GunReport(JammaBoard* b, const uint8_t* r, int n, int gun) {
  const int onScreen = (r[1] & 3) == 3;
  // Off-screen reports pass only for a gun whose output flag is set.
  if (!onScreen && !(b->flags & (gun ? JF_GUN2 : JF_GUN1))) return;
  JammaSampleList list;
  list.count = 0;
  int32_t y = ((r[3] & 3) << 8) | r[4];
  list.pairs[list.count++] = {((r[5] & 7) << 8) | r[6], y};
  // After the first sample each byte pair stands for the next row: nibble 3 carries an x, 0xB is a
  // row without a sample and is kept as x = -1, and 0xC or 0xE ends the list. Other pairs are
  // skipped and do not advance y.
  for (int i = 7; i + 1 < n && list.count < JAMMA_MAX_PAIRS; i += 2) {
    const int nibble = r[i] >> 4;
    if (nibble == 0xC || nibble == 0xE) break;
    if (nibble == 0xB) {
      list.pairs[list.count++] = {-1, ++y};
    } else if (nibble == 0x3) {
      list.pairs[list.count++] = {((r[i] & 7) << 8) | r[i + 1], ++y};
    }
  }
  int32_t x = -1, quality = 0;
  if (list.count == 1) {
    x = list.pairs[0].x;
    y = list.pairs[0].y;
    quality = 1;
    gListA = list;
    gListB = list;
  } else {
    // y comes out as the middle of the rows in the full list, while x is searched only in the
    // trimmed one.
    JammaGunTrim(&list, &y, &gListA);
    JammaGunMode(&gListA, &x, &quality, &gListB);
  }
  // No column was found, for instance with fewer than 6 pairs left after trimming, so the report
  // raises no event.
  if (x < 0) return;
  const int mode = b->gunCalibrationMode[gun];
  int set = -1;
  if (mode == 1) set = 0;
  // Mode 2 uses the gun's own set once it is calibrated and otherwise falls back to set 0, which
  // mode 1 uses for both guns. In other modes the raw position is passed on.
  if (mode == 2) set = b->calibrated[gun] ? gun : 0;
  if (set >= 0) {
    const JammaCalibration& c = b->calibration[set];
    x = Held(((float)x - c.xOffset) / Scale(c.xScale), b->screenWidth);
    y = Held(((float)y - c.yOffset) / Scale(c.yScale), b->screenHeight);
  }
  const int kind = (onScreen ? JAMMA_EV_GUN1 : JAMMA_EV_GUN1_OFF) | (gun ? 0x100 : 0);
  JammaEvent(b, kind, x, y, list.count, quality, (intptr_t)&gListA, (intptr_t)&gListB);
}

// The capability bits of commands 1 and 2.
uint32_t Capabilities(const JammaBoard* b) {
  // Bit 0x20000 says that the other two bits are known. With the USB channel enabled, 0x40000
  // comes from its answer and not from the serial configuration reply.
  uint32_t bits = 0;
  if (!JammaUsbEnabled()) {
    if (b->flags & JF_CFG_KNOWN) {
      bits |= 0x20000;
      if (b->flags & JF_REPORTED_40) bits |= 0x40000;
      if (b->flags & JF_REPORTED_80) bits |= 0x80000;
    }
  } else if (b->flags & (JF_CFG_KNOWN | JF_USB_KNOWN)) {
    bits |= 0x20000;
    if (b->flags & JF_USB_CAP) bits |= 0x40000;
    if (b->flags & JF_REPORTED_80) bits |= 0x80000;
  }
  return bits;
}

void SetFlag(JammaBoard* b, uint32_t flag, int mode) {
  // Values other than 0 and 1 toggle the flag, so callers with a plain on/off argument go through
  // OnOff.
  if (mode == 0) {
    b->flags &= ~flag;
  } else if (mode == 1) {
    b->flags |= flag;
  } else {
    b->flags ^= flag;
  }
}

void OnOff(JammaBoard* b, uint32_t flag, int on) { SetFlag(b, flag, on ? 1 : 0); }

// Scales of a calibration set from two corners.
void CornerCalibration(JammaBoard* b, int set, int x0, int y0, int x1, int y1) {
  JammaCalibration& c = b->calibration[set];
  c.xOffset = (float)x0;
  c.yOffset = (float)y0;
  c.xScale = x1 != x0 ? b->screenWidth / (float)(x1 - x0) : 0.0f;
  c.yScale = y1 != y0 ? b->screenHeight / (float)(y1 - y0) : 0.0f;
}

// Gives raw units per screen unit, the form that GunReport divides by. Raw 100 and 740 for screen
// 0 and 320 give 640 / 320 = 2.
float TwoPointScale(int raw0, int raw1, int screen0, int screen1) {
  float s = (float)(raw1 - raw0);
  if (screen1 != screen0) s /= (float)(screen1 - screen0);
  return s == 0.0f ? 0.001f : s;
}

// An open board is not closed: it is only flushed and sent its configuration. A closed one goes
// through a full start with the same USB setting, and -100 means that this failed.
int Reopen(int flushMode) {
  if (!JammaGetBoard()) {
    JammaExit();
    JammaInit(JammaUsbEnabled());
    if (!JammaGetBoard()) return -100;
  }
  JammaBoard* b = JammaGetBoard();
  JammaFlush(b, flushMode);
  return jamma_msg(b, 1);
}

}  // namespace

void JammaEvent(JammaBoard* b, int kind, intptr_t a, intptr_t b2, intptr_t c, intptr_t d,
                intptr_t e, intptr_t f) {
  if (b && b->callback) b->callback(kind, a, b2, c, d, e, f);
}

// Copies the samples up to the point where x, having passed its lowest value, clearly rises again.
// The list and the output must be two different objects.
int JammaGunTrim(const JammaSampleList* list, int32_t* y, JammaSampleList* out) {
  int32_t highest = -1, lowest = -1, lowY = -1, highY = -1;
  int last = -1, fails = 0;
  for (int i = 0; i < list->count; i++) {
    const JammaPair& p = list->pairs[i];
    if (p.y >= 0) {
      if (lowY < 0 || p.y < lowY) lowY = p.y;
      if (p.y > highY) highY = p.y;
    }
    if (p.x < 0) continue;
    last = i;
    if (p.x > highest) highest = p.x;
    if (lowest < 0) {
      // The search for the lowest x stops once four samples in a row have failed to go below it,
      // so a dip further down the list is ignored.
      lowest = p.x;
    } else if (p.x < lowest && fails < 4) {
      lowest = p.x;
      fails = 0;
    } else {
      fails++;
    }
  }
  *y = lowY >= 0 ? (lowY + highY) / 2 : -1;
  // Without a clear rise the list ends at the last real sample, which drops the empty rows after
  // it.
  int end = last + 1;
  int start = -1;
  for (int i = 0; i < list->count && start < 0; i++) {
    if (list->pairs[i].x >= 0 && list->pairs[i].x == lowest) start = i;
  }
  if (start >= 0) {
    int rising = 0;
    for (int i = start + 1; i < list->count; i++) {
      const int32_t prev = list->pairs[i - 1].x, x = list->pairs[i].x;
      // Equal values keep a rise going but cannot start one. For 50 48 47 48 49 50 51 the lowest
      // is 47 and the third rise is the 50, so six samples stay and the 51 is cut.
      if (x > prev || (x == prev && rising > 0)) {
        rising++;
      } else {
        rising = 0;
      }
      if (rising == 3) {
        end = i + 1;
        break;
      }
    }
  }
  out->count = end < 0 ? 0 : end;
  memcpy(out->pairs, list->pairs, sizeof(JammaPair) * (size_t)out->count);
  return out->count;
}

int JammaGunMode(const JammaSampleList* list, int32_t* x, int32_t* quality,
                 JammaSampleList* column) {
  *x = -1;
  *quality = 0;
  // The output is emptied before the list is read, so the two must not be the same object.
  column->count = 0;
  // Rows without a sample count towards these six.
  if (list->count < 6) return -1;
  for (int i = 0; i < list->count; i++) {
    const int32_t v = list->pairs[i].x;
    if (v < 0) continue;
    int n = 0;
    for (int k = 0; k < list->count; k++) n += list->pairs[k].x == v;
    // The most frequent x wins and a tie goes to the smaller one: 40 41 41 42 42 43 gives 41 with
    // a quality of 2.
    if (n > *quality || (n == *quality && v < *x)) {
      *quality = n;
      *x = v;
    }
  }
  if (*x < 0) return -1;
  for (int i = 0; i < list->count; i++) {
    if (list->pairs[i].x == *x) column->pairs[column->count++] = list->pairs[i];
  }
  return 0;
}

void JammaHandleLine(JammaBoard* b, const uint8_t* r, int n) {
  if ((b->flags & JF_CAPTURE) && b->callback && b->capture) {
    // Terminates the raw characters gathered by RxTake since the last delivery. The event must
    // come before the length is reset, as it hands out that same buffer.
    const uint32_t length =
        b->captureLength < b->captureSize ? b->captureLength : b->captureSize - 1;
    b->capture[length] = '\0';
    JammaEvent(b, JAMMA_EV_CAPTURE, (intptr_t)b->capture, (intptr_t)length);
    b->captureLength = 0;
  }
  if (b->flags & JF_RAWLINES) JammaEvent(b, JAMMA_EV_RAWLINE, (intptr_t)r, n);
  // In raw mode r is a single undecoded byte, so it must not reach the switch below.
  if (b->flags & JF_RAWBYTES) {
    JammaEvent(b, JAMMA_EV_RAWBYTES, (intptr_t)r, n);
    return;
  }
  switch (r[0]) {
    case '*':
      JammaEvent(b, JAMMA_EV_TEXT, (intptr_t)r, n - 1);
      if (n >= 2 && r[1] == 'R') {
        BoardReset(b);
      } else if (n >= 2 && r[1] == 'W') {
        // The board asked for its watchdog, so it is answered at once instead of at the next
        // interval, unless the program has taken this over.
        if (!(b->flags & JF_MANUAL_WD)) Send(b, 2);
        JammaEvent(b, JAMMA_EV_WATCHDOG);
      }
      break;
    case 'S':
      // The exact lengths guard the fixed indices in the handlers: 9 is the letter and eight
      // decoded bytes, and a damaged line of another length is ignored.
      if (n == 9) SwitchReport(b, r);
      break;
    case 'c':
      if (n == 3) ConfigReply(b, r);
      break;
    case 's':
      if (n == 6) StatusReply(b, r);
      break;
    case 'v':
      if (n == 3) VersionReply(b, r);
      break;
    case 't':
      if (n >= 3) TicketReply(b, r);
      break;
    case 'd':
    case 'g':
    case 'D':
    case 'G':
      // Lower-case letters belong to the first gun, upper-case ones to the second. GunReport reads
      // up to r[6], hence the minimum of 7.
      if (n >= 7 && (r[1] & 0xF0) == 0xF0) GunReport(b, r, n, r[0] == 'D' || r[0] == 'G');
      break;
    default: break;
  }
}

void JammaTickets(JammaBoard* b) {
  for (int ch = 0; ch < 2; ch++) {
    if (b->ticketPending[ch] <= 0) continue;
    const int32_t pending = b->ticketPending[ch], outstanding = b->ticketOutstanding[ch];
    // The board never holds more than 1023 outstanding tickets per channel.
    int32_t give = pending;
    if (pending + outstanding >= 1024) {
      // With 1000 outstanding and 50 pending only 23 go out now; the other 27 wait until the board
      // has dispensed some.
      give = 1023 - outstanding;
      if (give < 1) continue;
    }
    // Has to be set before jamma_msg, which reads the increment and clears it once the frame is
    // queued.
    b->ticketIncrement[ch] = give;
    b->ticketPending[ch] -= give;
    if (jamma_msg(b, 15 + ch) != 0) {
      // The frame did not fit in the send ring, so the tickets return to pending and the next
      // update tries again.
      b->ticketPending[ch] += b->ticketIncrement[ch];
      b->ticketIncrement[ch] = 0;
    }
  }
}

int JammaUpdate() {
  JammaBoard* b = JammaGetBoard();
  if (!b) return JAMMA_ERR_CLOSED;
  const uint32_t now = JammaNowMs();
  if (JammaUsbEnabled()) {
    if (!b->usb && Due(now, b->usbRetry)) {
      if (JammaUsbOpen(b) != 0) {
        b->usbRetry = now + 30000;
      } else {
        JammaUsbSendC0(b, 0x80);
      }
    } else if (b->usb && !(b->errors & JE_USB_WRITE)) {
      JammaUsbPoll(b);
    } else if (b->usb) {
      // After a failed USB write the device is closed and opened again from the next update.
      // Clearing the error bit keeps this from being reported for good.
      JammaUsbClose(b);
      b->usbRetry = now;
      b->errors &= ~(uint32_t)JE_USB_WRITE;
    }
  }
  // Taken before the port is read, so the result counts what an earlier update left behind, not
  // what arrives in this one.
  const int waiting = b->lineCount;
  // Sends what earlier steps queued. Frames queued further down leave with a later update.
  JammaTxSend(b);
  JammaRxRead(b);
  if (Due(now, b->nextWatchdog)) {
    b->nextWatchdog = now + b->watchdogInterval;
    if (!(b->flags & JF_MANUAL_WD)) Send(b, 2);
  }
  if (Due(now, b->nextBlink)) {
    b->nextBlink = now + 96;
    for (int lamp = 0; lamp < 3; lamp++) {
      if (!b->blink[lamp]) continue;
      b->blink[lamp]--;
      // The lamp is on while the remaining count is odd and ends dark at 0: a count of 6 gives on,
      // off three times, one change every 96 ms.
      Send(b, (3 + lamp) | ((b->blink[lamp] & 1) ? 0x100 : 0));
    }
  }
  if (Due(now, b->nextStatus)) {
    b->nextStatus = now + 5000;
    Send(b, 8);
  }
  uint8_t line[JAMMA_LINE_BUFFER];
  while (b->lineCount > 0) {
    const int n = JammaReadLine(b, line, sizeof line);
    if (n < 0) continue;  // an over-long line was taken out: the next one follows
    // An empty line also ends the loop; lines behind it wait for the next update.
    if (n == 0) break;
    JammaHandleLine(b, line, n);
  }
  JammaTickets(b);
  // The ring is nearly full although no complete line was waiting at the start of this step.
  if (waiting == 0 && b->rxCount > b->rxCapacity - 8) return -2;
  if (b->errors) return -3;
  return waiting;
}

int32_t JammaControl(int command, ...) {
  va_list ap;
  va_start(ap, command);
  // The low byte selects the command; the bits above it are options, used by JAMMA_CMD_COUNTERS.
  // Arguments must be passed in exactly the type and order each case reads, since the compiler
  // cannot check them. Cases leave by break so that va_end is reached.
  const int cmd = command & 0xFF;
  JammaBoard* b = JammaGetBoard();
  int32_t rc = 0;
  auto arg = [&]() { return va_arg(ap, int); };
  switch (cmd) {
    case JAMMA_CMD_REOPEN: rc = Reopen(0); break;
    case JAMMA_CMD_REOPEN_FLUSHED: rc = Reopen(3); break;
    case JAMMA_CMD_VERSION_TEXT: {
      char* buffer = va_arg(ap, char*);
      const int size = arg();
      JammaVersionText(buffer, size);
      break;
    }
    case JAMMA_CMD_NOW_MS: {
      uint32_t* out = va_arg(ap, uint32_t*);
      if (out) *out = JammaNowMs();
      break;
    }
    case JAMMA_CMD_NOTHING: break;
    case JAMMA_CMD_VERSION_BYTE1:
    case JAMMA_CMD_VERSION_BYTE2:
      // The two command numbers have to stay consecutive, because their difference is the index.
      rc = b ? (int32_t)b->version[cmd - JAMMA_CMD_VERSION_BYTE1] : 0;
      break;
    case JAMMA_CMD_ERRORS: rc = b ? (int32_t)b->errors : 0; break;
    case JAMMA_CMD_TICKET_BUSY: rc = b ? (int32_t)b->ticketBusy : 0; break;
    case JAMMA_CMD_USB_VERSION: rc = b ? (int32_t)b->usbVersion : 0; break;
    case JAMMA_CMD_USB_OPEN: rc = b && b->usb ? 1 : 0; break;
    default:
      // The commands above also work with the board closed. An unknown number is reported as such
      // before the closed board is.
      if (cmd == 0 || cmd == 37 || cmd > JAMMA_CMD_LAST) {
        rc = JAMMA_ERR_COMMAND;
        break;
      }
      if (!b) {
        rc = JAMMA_ERR_CLOSED;
        break;
      }
      switch (cmd) {
        case JAMMA_CMD_CAPABILITIES: rc = (int32_t)(b->dipWord | Capabilities(b)); break;
        case JAMMA_CMD_DIP_WORD: {
          uint32_t** out = va_arg(ap, uint32_t**);
          b->dipWord |= Capabilities(b);
          // Hands out the address of the live word, so the caller sees later status replies
          // through it.
          if (out) *out = &b->dipWord;
          break;
        }
        case JAMMA_CMD_RAW_LINES: SetFlag(b, JF_RAWLINES, arg()); break;
        case JAMMA_CMD_CAPTURE: {
          const int mode = arg();
          char* buffer = va_arg(ap, char*);
          const int size = arg();
          // The buffer stays the caller's and has to last as long as the capture runs. With
          // another mode the three arguments are still read, but the earlier buffer stays in use.
          if (mode == 1 && buffer && size > 0) {
            b->capture = buffer;
            b->captureSize = (uint32_t)size;
            b->captureLength = 0;
          }
          SetFlag(b, JF_CAPTURE, mode);
          break;
        }
        case JAMMA_CMD_CALLBACK: b->callback = va_arg(ap, JammaEventFn); break;
        case JAMMA_CMD_SEND_BYTES: {
          const uint8_t* bytes = va_arg(ap, const uint8_t*);
          rc = JammaTxQueue(b, bytes, arg());
          break;
        }
        case JAMMA_CMD_CORNERS: {
          const int x0 = arg(), y0 = arg(), x1 = arg(), y1 = arg();
          CornerCalibration(b, 0, x0, y0, x1, y1);
          break;
        }
        case JAMMA_CMD_CALIBRATION_MODE:
          b->gunCalibrationMode[0] = b->gunCalibrationMode[1] = arg();
          break;
        case JAMMA_CMD_SCREEN_SIZE: {
          const int w = arg(), h = arg();
          b->screenWidth = (float)w;
          b->screenHeight = (float)h;
          break;
        }
        case JAMMA_CMD_RAW_BYTES: OnOff(b, JF_RAWBYTES, arg()); break;
        case JAMMA_CMD_SEND_WATCHDOG: rc = jamma_msg(b, 2); break;
        case JAMMA_CMD_CONFIG_OUTPUT:
        case JAMMA_CMD_GUN_OUTPUT: {
          const int output = arg(), on = arg();
          // An output number out of range is ignored: nothing is sent and the result is still 0.
          if (output != 0 && output != 1) break;
          const uint32_t flag = cmd == JAMMA_CMD_CONFIG_OUTPUT ? (output ? JF_CFG_80 : JF_CFG_40)
                                                               : (output ? JF_GUN2 : JF_GUN1);
          OnOff(b, flag, on);
          rc = jamma_msg(b, 1);
          break;
        }
        case JAMMA_CMD_OUTPUT_AB:
        case JAMMA_CMD_OUTPUT_CD: {
          const int output = arg(), on = arg();
          if (output != 0 && output != 1) break;
          static const uint32_t kFlags[2][2] = {{JF_OUT_A, JF_OUT_B}, {JF_OUT_C, JF_OUT_D}};
          static const int kCodes[2][2] = {{10, 11}, {13, 14}};
          const int group = cmd == JAMMA_CMD_OUTPUT_CD;
          OnOff(b, kFlags[group][output], on);
          rc = jamma_msg(b, kCodes[group][output] | (on ? 0x100 : 0));
          break;
        }
        case JAMMA_CMD_COUNTERS: {
          uint32_t* changes = va_arg(ap, uint32_t*);
          int32_t** counters = va_arg(ap, int32_t**);
          // Without the ready option the call succeeds only after a change; with it, only the
          // board's readiness matters.
          if (!(command & JAMMA_COUNTERS_WHEN_READY) && !(b->flags & JF_COUNTERS_CHANGED)) {
            rc = JAMMA_ERR_NO_CHANGE;
            break;
          }
          if ((command & JAMMA_COUNTERS_WHEN_READY) && !(b->flags & JF_BOARD_READY)) {
            rc = JAMMA_ERR_NOT_READY;
            break;
          }
          if (changes) *changes = b->changedCounters;
          // This is the live array, which later updates go on changing; the change bits are
          // copied, so clearing them below does not affect the caller.
          if (counters) *counters = b->counters;
          if (command & JAMMA_COUNTERS_CLEAR) {
            b->changedCounters = 0;
            b->flags &= ~(uint32_t)JF_COUNTERS_CHANGED;
          }
          break;
        }
        case JAMMA_CMD_QUERY_STATUS: rc = jamma_msg(b, 8); break;
        case JAMMA_CMD_MANUAL_WATCHDOG: OnOff(b, JF_MANUAL_WD, arg()); break;
        case JAMMA_CMD_BLINK: {
          const int lamp = arg(), count = arg();
          if (lamp < 0 || lamp > 2) break;
          // Two steps per flash, one on and one off, added to what is still running.
          b->blink[lamp] += 2 * count;
          b->nextBlink = JammaNowMs() + 96;
          break;
        }
        case JAMMA_CMD_TWO_POINT: {
          int gun = arg();
          if (gun != 0 && gun != 1) gun = 0;
          int v[8];
          for (int& x : v) x = arg();
          JammaCalibration& c = b->calibration[gun];
          b->calibrated[gun] = 1;
          c.xScale = TwoPointScale(v[0], v[2], v[4], v[6]);
          c.yScale = TwoPointScale(v[1], v[3], v[5], v[7]);
          // Solves raw = offset + scale * screen for the first point. With a scale of 2 and raw
          // 100 at screen 0 the offset is 100, so GunReport turns raw 420 into 160.
          c.xOffset = (float)v[0] - c.xScale * (float)v[4];
          c.yOffset = (float)v[1] - c.yScale * (float)v[5];
          break;
        }
        case JAMMA_CMD_GUN_CORNERS: {
          int gun = arg();
          if (gun != 0 && gun != 1) gun = 0;
          const int x0 = arg(), y0 = arg(), x1 = arg(), y1 = arg();
          b->calibrated[gun] = 1;
          CornerCalibration(b, gun, x0, y0, x1, y1);
          break;
        }
        case JAMMA_CMD_GUN_CALIBRATION_MODE: {
          const int gun = arg(), mode = arg();
          if (gun == 0 || gun == 1) b->gunCalibrationMode[gun] = mode;
          break;
        }
        case JAMMA_CMD_QUERY_SWITCHES: rc = jamma_msg(b, 7); break;
        case JAMMA_CMD_QUERY_CONFIG:
          if (b->usb) JammaUsbSendC0(b, 0x80);
          rc = jamma_msg(b, 6);
          break;
        case JAMMA_CMD_QUERY_VERSION:
          if (b->usb) JammaUsbSendC0(b, 0x40);
          rc = jamma_msg(b, 9);
          break;
        case JAMMA_CMD_H_AFTER_C: OnOff(b, JF_H_AFTER_C, arg()); break;
        case JAMMA_CMD_F_PARAMS:
          for (uint32_t& p : b->fParams) p = (uint32_t)arg();
          rc = jamma_msg(b, 12);
          break;
        case JAMMA_CMD_WATCHDOG_VALUE: b->watchdogValue = (uint32_t)arg(); break;
        // The deadline already set still stands; the new interval counts from the next time the
        // watchdog falls due.
        case JAMMA_CMD_WATCHDOG_INTERVAL: b->watchdogInterval = (uint32_t)arg(); break;
        case JAMMA_CMD_OUTPUTS: {
          uint32_t* out = va_arg(ap, uint32_t*);
          if (out) *out = ((b->flags & JF_OUT_A) ? 1u : 0u) | ((b->flags & JF_OUT_B) ? 2u : 0u);
          break;
        }
        case JAMMA_CMD_BOARD_MODE: {
          const int mode = arg();
          if (mode == 0 || mode == 1) {
            b->boardMode = mode;
            b->invertMask = 0;
          }
          break;
        }
        case JAMMA_CMD_TICKETS_ADD:
        case JAMMA_CMD_TICKETS_SET: {
          const int ch = arg(), n = arg();
          if (ch < 0 || ch > 1) {
            rc = -2;
            break;
          }
          // Changes only what is still waiting; JammaTickets hands it to the board during updates.
          // Tickets already outstanding are not touched.
          b->ticketPending[ch] = cmd == JAMMA_CMD_TICKETS_ADD ? b->ticketPending[ch] + n : n;
          break;
        }
        case JAMMA_CMD_TICKET_METER: OnOff(b, JF_TICKET_METER, arg()); break;
        case JAMMA_CMD_TICKETS_RESET: {
          const int ch = arg();
          if (ch < 0 || ch > 1) {
            rc = -2;
            break;
          }
          b->ticketPending[ch] = b->ticketOutstanding[ch] = b->ticketIncrement[ch] = 0;
          rc = jamma_msg(b, 17 + ch);
          break;
        }
        case JAMMA_CMD_CONFIG_01:
          OnOff(b, JF_CFG_01, arg());
          rc = jamma_msg(b, 1);
          break;
        case JAMMA_CMD_STATUS_EVENTS: OnOff(b, JF_STATUS_EVENTS, arg()); break;
        case JAMMA_CMD_TICKET_BUSY_CLEAR: b->ticketBusy = 0; break;
        // Answers 1 until a version reply has marked the firmware as old, so also before the first
        // reply.
        case JAMMA_CMD_FIRMWARE_CURRENT: rc = (b->errors & JE_FIRMWARE_OLD) ? 0 : 1; break;
        case JAMMA_CMD_P_ENTRY: {
          const int index = arg(), value = arg();
          if (index < 0 || index > 15) break;
          b->pTable[index] = (uint32_t)value;
          // Stored one higher because jamma_msg takes the entry below pIndex.
          b->pIndex = index + 1;
          rc = jamma_msg(b, 19);
          break;
        }
        default: rc = JAMMA_ERR_COMMAND; break;
      }
  }
  va_end(ap);
  return rc;
}
