// The JAMMA board's link: port and probe, rings, line reading, command frames, the USB side
// channel, start-up and shutdown.
#include <stdio.h>
#include <string.h>

#include "core/alloc.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "io/iolib.h"
#include "io/jamma_lib.h"
#include "io/usbdev.h"

namespace {

// Finds the board on a serial port, queues command frames and turns received characters into
// decoded lines. JammaInit clears the single static record, allocates both rings and probes the
// ports; gBoard is set only after a probe succeeds. Outgoing frames pass from jamma_msg through
// QueueFrame into the send ring, which JammaTxSend drains. Incoming bytes pass from JammaRxRead
// into the receive ring, where lineCount tells JammaReadLine that something complete is waiting.
// An optional USB channel carries small packets through its own ring and parser. JammaExit tries
// to send what is queued, then frees the rings.
JammaBoard gRecord;
JammaBoard* gBoard;
int gActive;
int gUsbEnabled;
uint64_t gStart;

enum { kMaxDevices = 4, kPathSize = 256 };
char gDevices[kMaxDevices][kPathSize] = {"/dev/ttyS0", "/dev/ttyF0"};
int gDeviceCount = 2;

// USB side channel: received bytes and the packet parser.
uint8_t gUsbRing[256];
// The indices are uint8_t, so they wrap from 255 to 0 in step with the 256-byte ring. Equal
// indices mean that it is empty.
uint8_t gUsbRead, gUsbWrite;
// Inside a packet, gUsbState is the tag that the next byte has to carry.
int gUsbState, gUsbCommand, gUsbValue;

// The host's jump-filtered millisecond clock, which reads the program's monotonic clock.
uint64_t ClockMs() { return JammaHostClockMs(); }

// The signed difference keeps the test right when the 32-bit clock wraps: with at = 0xFFFFFFFB and
// now = 5 the difference is 10, so the time is due. It holds while the two times are less than
// 2^31 ms apart.
int Due(uint32_t now, uint32_t at) { return (int32_t)(now - at) >= 0; }

// Does not test for room; JammaRxRead checks the space for a whole read before it stores anything.
void RxPut(JammaBoard* b, uint8_t c) {
  b->rx[b->rxWrite] = c;
  b->rxWrite = (b->rxWrite + 1) % b->rxCapacity;
  b->rxCount++;
}

// Every byte that leaves the ring passes through here, so the capture buffer sees the raw
// characters, CR included. The capture stops one byte short of its size to leave room for the
// terminator that JammaHandleLine writes.
int RxTake(JammaBoard* b) {
  if (b->rxCount <= 0) return -1;
  const uint8_t c = b->rx[b->rxRead];
  b->rxRead = (b->rxRead + 1) % b->rxCapacity;
  b->rxCount--;
  if ((b->flags & JF_CAPTURE) && b->capture && b->captureLength + 1 < b->captureSize) {
    b->capture[b->captureLength++] = (char)c;
  }
  return c;
}

void RxClear(JammaBoard* b) {
  b->rxCount = b->rxRead = b->rxWrite = 0;
  b->lineCount = 0;
  b->inLine = 0;
  b->lineStart = b->lineLength = 0;
}

// Takes the rest of a line up to its CR.
void SkipLine(JammaBoard* b) {
  for (int c; (c = RxTake(b)) >= 0;) {
    if (c == '\r') break;
  }
  if (b->lineCount > 0) b->lineCount--;
}

// A frame is LF, the letter, two hex digits per data byte and CR; fullEnd adds another LF and CR.
// The longest, 'F' with six bytes, takes 17 of the 32 bytes. It is queued whole or not at all.
int QueueFrame(JammaBoard* b, char letter, const uint8_t* bytes, int n, int fullEnd) {
  uint8_t frame[32];
  int o = 0;
  frame[o++] = '\n';
  frame[o++] = (uint8_t)letter;
  for (int i = 0; i < n; i++) {
    JammaByteHex(bytes[i], (char*)frame + o);
    o += 2;
  }
  frame[o++] = '\r';
  if (fullEnd) {
    frame[o++] = '\n';
    frame[o++] = '\r';
  }
  return JammaTxQueue(b, frame, o);
}

// The bit of an 'H' output code.
uint32_t OutputBit(const JammaBoard* b, int code) {
  switch (code) {
    case 3: return 0x10;
    // Code 4 is the one output whose bit depends on the board mode.
    case 4: return b->boardMode == 1 ? 0x04 : 0x40;
    case 5: return 0x80;
    case 10: return 0x20;
    case 11: return 0x80;
    case 13: return 0x04;
    case 14: return 0x08;
    default: return 0;
  }
}

// Spreads command and value over four bytes, each with its position (1 to 4) in the high nibble
// and four data bits in the low one. Command 0xC0 with value 0x80 goes out as 1C 20 38 40;
// JammaUsbFeed does the reverse.
int UsbSend(JammaBoard* b, int command, int value) {
  if (!b->usb) return -1;
  uint8_t p[4] = {(uint8_t)(0x10 | ((command >> 4) & 0xF)), (uint8_t)(0x20 | (command & 0xF)),
                  (uint8_t)(0x30 | ((value >> 4) & 0xF)), (uint8_t)(0x40 | (value & 0xF))};
  return usbdev_interrupt_write(b->usb, p, 4) == 0 ? 0 : -1;
}

}  // namespace

// ---- Board, clock, settings --------------------------------------------------------------------

JammaBoard* JammaGetBoard() { return gBoard; }
JammaBoard* JammaBoardRecord() { return &gRecord; }
int JammaUsbEnabled() { return gUsbEnabled; }
// Counts from the start time that JammaInit takes. The 32-bit result wraps after about 49.7 days,
// so deadlines have to be compared through Due and not with a plain less-than.
uint32_t JammaNowMs() { return (uint32_t)(ClockMs() - gStart); }

// The paths are copied and are read when JammaOpenSerial runs, so a change has no effect on a port
// that is already open. Null or an empty list brings back the two defaults; entries after the
// fourth are ignored.
void JammaSetDevices(const char* const* paths, int count) {
  if (!paths || count <= 0) {
    snprintf(gDevices[0], kPathSize, "%s", "/dev/ttyS0");
    snprintf(gDevices[1], kPathSize, "%s", "/dev/ttyF0");
    gDeviceCount = 2;
    return;
  }
  gDeviceCount = count > kMaxDevices ? kMaxDevices : count;
  for (int i = 0; i < gDeviceCount; i++) snprintf(gDevices[i], kPathSize, "%s", paths[i]);
}

// ---- Hexadecimal text --------------------------------------------------------------------------

void JammaByteHex(uint8_t value, char out[2]) {
  static const char kDigits[] = "0123456789abcdef";
  out[0] = kDigits[value >> 4];
  out[1] = kDigits[value & 0xF];
}

int JammaHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return 10 + c - 'a';
  if (c >= 'A' && c <= 'Z') return 10 + c - 'A';
  return -1;
}

int JammaHexByte(const char* text) {
  int v = 0;
  for (int i = 0; i < 2; i++) {
    const char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = 10 + c - 'A';
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// ---- Send ring ---------------------------------------------------------------------------------

int JammaTxQueue(JammaBoard* b, const uint8_t* bytes, int length) {
  // All or nothing: without room for the whole piece no byte is stored, so half a frame can never
  // reach the board.
  if (!b || !b->tx || length < 0 || b->txCount + length > b->txCapacity) return -1;
  for (int i = 0; i < length; i++) {
    b->tx[b->txWrite] = bytes[i];
    b->txWrite = (b->txWrite + 1) % b->txCapacity;
  }
  b->txCount += length;
  return 0;
}

// Returns 1 when nothing is queued, 2 when the send interval has not passed, -99 on a write error
// and 0 after a write, even a partial one.
int JammaTxSend(JammaBoard* b) {
  if (b->txCount == 0) return 1;
  const uint32_t now = JammaNowMs();
  if (!Due(now, b->nextSend)) return 2;
  // Only the stretch up to the end of the ring goes out in one write. With 20 bytes queued from
  // index 250 of 256, this call offers 6 and a later one the other 14.
  int n = b->txCapacity - b->txRead;
  if (n > b->txCount) n = b->txCount;
  const int written = serialport_write(&b->port, b->tx + b->txRead, n, 0);
  b->nextSend = now + b->sendInterval;
  if (written < 0) {
    b->errors |= JE_WRITE;
    return -99;
  }
  // Advances by what the port accepted, so bytes it did not take stay queued for the next call.
  b->txRead = (b->txRead + written) % b->txCapacity;
  b->txCount -= written;
  return 0;
}

int JammaTxSendNow(JammaBoard* b) {
  // Moves the deadline to now, which makes the interval test in JammaTxSend pass.
  b->nextSend = JammaNowMs();
  return JammaTxSend(b);
}

// ---- Receive ring ------------------------------------------------------------------------------

int JammaRxRead(JammaBoard* b) {
  uint8_t bytes[255];
  const int n = serialport_read(&b->port, bytes, sizeof bytes);
  if (n <= 0) return 0;
  // The test covers the whole read before anything is stored. A read that does not fit is dropped
  // and leaves JE_RX_OVERFLOW set.
  if (b->rxCount + n > b->rxCapacity) {
    b->errors |= JE_RX_OVERFLOW;
    return 0;
  }
  for (int i = 0; i < n; i++) {
    const uint8_t c = bytes[i];
    if (b->flags & JF_RAWBYTES) {
      RxPut(b, c);
      // In raw mode lineCount counts bytes, not lines; JammaReadLine hands them out one at a time
      // to match.
      b->lineCount++;
      continue;
    }
    if (c == '\n') {
      if (b->inLine) {
        const char f = b->firstChar;
        if (b->lineLength > 0 && (f == 'd' || f == 'D' || f == 'g' || f == 'G')) {
          // The LF itself is not stored and this CR takes its place, so the room checked above is
          // still enough.
          RxPut(b, '\r');  // a gun report ends at the next line's start
          b->lineCount++;
        } else if (b->rxCount < b->lineLength) {
          // The reader has already taken part of the unfinished line, so its start is no use as a
          // point to go back to and the whole ring is emptied.
          RxClear(b);
        } else {
          // A line cut off by a new LF is removed by moving the write position back to its start;
          // complete lines before it stay.
          b->rxWrite = b->lineStart;
          b->rxCount -= b->lineLength;
        }
      }
      b->inLine = 1;
      b->lineStart = b->rxWrite;
      b->lineLength = 0;
      b->firstChar = 0;
      continue;
    }
    // Bytes between a CR and the next LF belong to no line and are dropped.
    if (!b->inLine) continue;
    RxPut(b, c);
    if (b->lineLength == 0) b->firstChar = (char)c;
    b->lineLength++;
    if (c == '\r') {
      b->lineCount++;
      b->inLine = 0;
    }
  }
  return 0;
}

// Takes one line and decodes it: the letter stays a character and each following digit pair
// becomes a byte, so "s00FF" gives 's', 0x00, 0xFF and the result 3. Lines that start with '*'
// stay text and get a terminator that the length does not count. The result is 0 for no line, an
// empty one or one that starts with a control character, and -1 for one that is too long.
int JammaReadLine(JammaBoard* b, uint8_t* out, int size) {
  if (b->lineCount <= 0 || b->rxCount <= 0 || !out || size <= 0) return 0;
  if (b->flags & JF_RAWBYTES) {
    out[0] = (uint8_t)RxTake(b);
    b->lineCount--;
    return 1;
  }
  const int first = RxTake(b);
  if (first == '\r') {
    b->lineCount--;
    return 0;
  }
  if (first < 0x20) {
    SkipLine(b);
    return 0;
  }
  out[0] = (uint8_t)first;
  // high holds the first digit of a pair until the second arrives, with -1 for none. Characters
  // that are not digits are skipped without breaking the pair.
  int o = 1, high = -1;
  for (int c; (c = RxTake(b)) >= 0;) {
    if (c == '\r') {
      b->lineCount--;
      if (first == '*') out[o < size ? o : size - 1] = '\0';
      return o;
    }
    int d = 0;
    if (first != '*') {
      d = JammaHexDigit((char)c);
      if (d < 0) continue;
      if (high < 0) {
        high = d;
        continue;
      }
    }
    // A line that does not fit is taken out whole, so the lines after it still come through.
    // A text line keeps room for its terminator.
    if (o + (first == '*' ? 1 : 0) >= size) {
      SkipLine(b);
      JammaLog("line of more than %d bytes dropped", size);
      return -1;
    }
    out[o++] = first == '*' ? (uint8_t)c : (uint8_t)((high << 4) + d);
    high = -1;
  }
  return o;
}

// Mode 0 also empties the receive ring and the line state. Mode 1 flushes only the port, while
// modes 2 and 3 clear the errors as well. The send ring is left alone in each case.
int JammaFlush(JammaBoard* b, int mode) {
  if (mode == 0) {
    b->errors = 0;
    RxClear(b);
    serialport_flush(&b->port);
  }
  if (mode & 2) {
    b->errors = 0;
    serialport_flush(&b->port);
  }
  if (mode == 0 || (mode & 1)) serialport_flush(&b->port);
  return 0;
}

// ---- Command frames ----------------------------------------------------------------------------

uint8_t JammaConfigByte1(const JammaBoard* b) {
  uint8_t v = 0;
  if (b->flags & JF_CFG_01) v |= 0x01;
  if (b->flags & JF_CFG_40) v |= 0x40;
  if (b->flags & JF_CFG_80) v |= 0x80;
  if (b->flags & JF_GUN1) v |= 0x10;
  if (b->flags & JF_GUN2) v |= 0x20;
  return v;
}

// Builds and queues the frame for the low byte of code; bit 0x100 switches an output on for the
// 'H' codes. Nothing is sent here, the bytes wait for JammaTxSend. Returns -1 for a null board, an
// unknown code or a full send ring.
int jamma_msg(JammaBoard* b, int code) {
  if (!b) return -1;
  const int c = code & 0xFF;
  uint8_t bytes[6];
  int n = 0;
  char letter = 0;
  // State that the frame carries is committed only once the frame is queued.
  uint32_t outputs = b->outputs;
  int channel = -1;
  int32_t outstanding = 0;
  switch (c) {
    case 1:
      letter = 'C';
      bytes[n++] = JammaConfigByte1(b);
      bytes[n++] = (uint8_t)(0x80 | ((b->flags & JF_CFG_NO01) ? 0 : 0x01) |
                             ((b->flags & JF_CFG2_40) ? 0x40 : 0));
      break;
    case 2:
      letter = 'W';
      if (gUsbEnabled && b->usb && JammaUsbSendB0(b, (int)(b->watchdogValue + 1) * 4) != 0) {
        b->errors |= JE_USB_WRITE;
      }
      bytes[n++] = (uint8_t)b->watchdogValue;
      break;
    case 3:
    case 4:
    case 5:
    case 10:
    case 11:
    case 13:
    case 14: {
      letter = 'H';
      const uint32_t bit = OutputBit(b, c);
      // The 'H' frame carries all outputs at once, so one bit is changed in a copy of the
      // remembered state. The invert mask is applied only to the byte sent, never to the stored
      // state.
      outputs = (code & 0x100) ? (outputs | bit) : (outputs & ~bit);
      bytes[n++] = (uint8_t)(outputs ^ b->invertMask);
      break;
    }
    case 6: letter = 'c'; break;
    case 7: letter = 'S'; break;
    case 8: letter = 's'; break;
    case 9: letter = 'v'; break;
    case 12: {
      letter = 'F';
      const uint32_t a = b->fParams[0], p = b->fParams[1], q = b->fParams[2], d = b->fParams[3];
      // The low bytes of each pair of parameters are followed by a byte with their upper bits: a =
      // 0x123 and p = 0x245 give 23 45 21. The first two keep 10 bits, the last two 11.
      bytes[n++] = (uint8_t)(a & 0xFF);
      bytes[n++] = (uint8_t)(p & 0xFF);
      bytes[n++] = (uint8_t)((((p >> 8) & 3) << 4) | ((a >> 8) & 3));
      bytes[n++] = (uint8_t)(q & 0xFF);
      bytes[n++] = (uint8_t)(d & 0xFF);
      bytes[n++] = (uint8_t)((((d >> 8) & 7) << 4) | ((q >> 8) & 7));
      break;
    }
    case 15:
    case 16: {
      letter = 'T';
      channel = c - 15;
      const uint32_t active = channel ? JF_TICKET2_ACTIVE : JF_TICKET1_ACTIVE;
      outstanding = b->ticketOutstanding[channel] + b->ticketIncrement[channel];
      if (!(b->flags & active)) {
        // An inactive channel gets the absolute count, marked by 0x80; an active one gets only the
        // increment. A total of 300 (0x12C) goes out as 81 2C on the first channel and, with 0x08
        // added, as 89 2C on the second.
        bytes[n++] =
            (uint8_t)(0x80 | ((outstanding >> 8) & 3) | ((b->flags & JF_TICKET_METER) ? 0x10 : 0));
        bytes[n++] = (uint8_t)(outstanding & 0xFF);
      } else {
        const int32_t inc = b->ticketIncrement[channel] < 0 ? 0 : b->ticketIncrement[channel];
        bytes[n++] = (uint8_t)((inc >> 8) & 3);
        bytes[n++] = (uint8_t)(inc & 0xFF);
      }
      if (channel) bytes[0] += 0x08;
      break;
    }
    case 17:
    case 18:
      letter = 'T';
      // The absolute form with a count of zero, which clears the channel on the board.
      bytes[n++] =
          (uint8_t)(0x80 | ((b->flags & JF_TICKET_METER) ? 0x10 : 0) | (c == 18 ? 0x08 : 0));
      bytes[n++] = 0;
      break;
    case 19: {
      letter = 'P';
      // pIndex is the entry number plus one. Entry 3 with the value 0x123 makes 0x3123, sent as 31
      // 23.
      const int index = b->pIndex > 0 ? (b->pIndex - 1) & 15 : 0;
      const uint32_t value = ((uint32_t)index << 12) | b->pTable[index];
      bytes[n++] = (uint8_t)((value >> 8) & 0xFF);
      bytes[n++] = (uint8_t)(value & 0xFF);
      break;
    }
    default: return -1;
  }
  if (QueueFrame(b, letter, bytes, n, 1) != 0) {
    JammaLog("jamma_msg() %d\n", code);
    return -1;
  }
  b->outputs = outputs;
  if (channel >= 0) {
    b->ticketOutstanding[channel] = outstanding;
    b->ticketIncrement[channel] = 0;
    b->flags |= channel ? JF_TICKET2_ACTIVE : JF_TICKET1_ACTIVE;
  }
  if (c == 1 && (b->flags & JF_H_AFTER_C)) {
    const uint8_t c1 = bytes[0];
    // Bits 0x20 and 0x80 of this extra 'H' follow bits 0x40 and 0x80 of the configuration byte
    // just queued. The remembered outputs are not changed. If this frame does not fit, the result
    // is -1 although the 'C' frame is already queued.
    uint8_t h = (uint8_t)((b->outputs & ~0xA0u) | ((c1 & 0x40) ? 0x20 : 0) | (c1 & 0x80));
    h = (uint8_t)(h ^ b->invertMask);
    if (QueueFrame(b, 'H', &h, 1, 0) != 0) {
      JammaLog("jamma_msg() %d\n", code);
      return -1;
    }
  }
  return 0;
}

// ---- Serial port and probe ---------------------------------------------------------------------

// The readings of a probe: a value counts as found once it has repeated the previous reading
// 11 times in a row.
struct ProbeReading {
  int value, repeats, found;
  void Take(int v) {
    if (v == value) {
      // The first reading of a new value only stores it and sets the count to 0, so it takes
      // twelve equal readings in a row to be found.
      if (++repeats >= 11) found = 1;
    } else {
      value = v;
      repeats = 0;
    }
  }
};

int JammaProbe(JammaBoard* b) {
  static const uint8_t kQueries[] = {'\n', 's', '\r', '\n', '\r', '\n', 'v', '\r', '\n', '\r'};
  ProbeReading version = {0, 0, 0}, dip = {0, 0, 0};
  int rounds = 0;
  for (long pass = 0;; pass++) {
    // The queries are repeated every 1000 passes. The 102nd round gives up, after 101000 pauses of
    // 100 microseconds, which is a little over ten seconds per port.
    if (pass % 1000 == 0) {
      JammaTxQueue(b, kQueries, (int)sizeof kQueries);
      if (++rounds == 102) return -1;
    }
    JammaTxSendNow(b);
    JammaRxRead(b);
    while (b->lineCount > 0) {
      char line[32];
      int n = 0;
      for (int c; (c = RxTake(b)) >= 0 && c != '\r';) {
        if (n < (int)sizeof line - 1) line[n++] = (char)c;
      }
      line[n] = '\0';
      b->lineCount--;
      if (line[0] == 'v' && n >= 5) {
        const int hi = JammaHexByte(line + 1), lo = JammaHexByte(line + 3);
        if (hi >= 0 && lo >= 0) version.Take(hi << 8 | lo);
      } else if (line[0] == 's' && n >= 11) {
        // The line is still text here: characters 9 and 10 are the fifth data byte, the same one
        // that StatusReply reads as r[5] after decoding.
        const int v = JammaHexByte(line + 9);
        if (v >= 0) dip.Take(v);
      }
    }
    if (version.found && dip.found) {
      printf("Found JAMMA (ver = 0x%04X, dip = 0x%02X)\n", version.value, dip.value);
      fflush(stdout);
      return 0;
    }
    io_sleep_us(100);  // the pause makes the give-up time the same on every processor
  }
}

int JammaOpenSerial(JammaBoard* b) {
  for (int i = 0; i < gDeviceCount; i++) {
    RxClear(b);
    // Queries left over from a port that did not answer must not go out on the next one.
    b->txCount = b->txRead = b->txWrite = 0;
    if (serialport_open(&b->port, gDevices[i], JAMMA_BAUD) != 0) continue;
    serialport_flush(&b->port);
    if (JammaProbe(b) == 0) return 0;
    serialport_close(&b->port);
  }
  return JAMMA_ERR_NO_BOARD;
}

void JammaCloseSerial(JammaBoard* b) {
  // One call sends at most the stretch up to the ring's end, hence the loop; ten tries keep a dead
  // port from holding up the shutdown.
  for (int i = 0; i < 10 && b->txCount > 0; i++) JammaTxSendNow(b);
  serialport_close(&b->port);
}

// ---- USB side channel --------------------------------------------------------------------------

void JammaUsbParserReset() {
  gUsbRead = gUsbWrite = 0;
  gUsbState = gUsbCommand = gUsbValue = 0;
}

int JammaUsbOpen(JammaBoard* b) {
  JammaUsbClose(b);
  b->usbRequests = 0;
  JammaUsbParserReset();
  // Reads wait 1 ms at most (a time-out of 0 would let a read wait for ever on libusb).
  b->usb = usbdev_open(JAMMA_USB_VID, JAMMA_USB_PID, 1, 0, 0x81, 0x02, 1, 5000);
  return b->usb ? 0 : -1;
}

void JammaUsbClose(JammaBoard* b) {
  if (!b->usb) return;
  usbdev_close(b->usb);
  b->usb = nullptr;
}

int JammaUsbSendC0(JammaBoard* b, int value) {
  const int rc = UsbSend(b, 0xC0, value);
  if (rc == 0) {
    // Remembers which answers are awaited: bit 0x1 until a C0 packet arrives, bit 0x2 until an F0
    // packet does. JammaUsbPoll does not read while both are clear.
    if (value & 0x80) b->usbRequests |= 0x1;
    if (value & 0x40) b->usbRequests |= 0x2;
  }
  return rc;
}

int JammaUsbSendB0(JammaBoard* b, int value) { return UsbSend(b, 0xB0, value); }

// Tag 1 starts a packet in any state, so the parser finds its place again after lost bytes;
// another tag out of turn drops the packet. The bytes 1D 20 30 4D give command 0xD0 and value
// 0x0D.
int JammaUsbFeed(uint8_t byte, int* command, int* value) {
  const int tag = byte >> 4, nibble = byte & 0xF;
  if (tag == 1) {
    gUsbCommand = nibble << 4;
    gUsbState = 2;
    return 0;
  }
  if (tag != gUsbState) {
    gUsbState = 0;
    return 0;
  }
  switch (tag) {
    case 2: gUsbCommand |= nibble; break;
    case 3: gUsbValue = nibble << 4; break;
    case 4:
      gUsbValue |= nibble;
      gUsbState = 0;
      *command = gUsbCommand;
      *value = gUsbValue;
      return 1;
    default: break;
  }
  gUsbState = tag + 1;
  return 0;
}

int JammaUsbPoll(JammaBoard* b) {
  if (!b->usb || !b->usbRequests) return 0;
  const uint32_t now = JammaNowMs();
  if (!Due(now, b->usbNextPoll)) return 0;
  for (;;) {
    uint8_t packet[4];
    if (usbdev_interrupt_read(b->usb, packet, 4) != 0) break;
    const int n = b->usb->lastTransfer;
    if (n <= 0) break;
    // A full 256 bytes would look the same as an empty ring, so at most 255 may wait.
    if ((uint8_t)(gUsbWrite - gUsbRead) + n > 255) return -1;
    for (int i = 0; i < n && i < 4; i++) gUsbRing[gUsbWrite++] = packet[i];
  }
  while (gUsbRead != gUsbWrite) {
    int command = 0, value = 0;
    if (!JammaUsbFeed(gUsbRing[gUsbRead++], &command, &value)) continue;
    if (command == 0xD0 && value == 0x0D) {
      JammaEvent(b, JAMMA_EV_WATCHDOG);
      if (!(b->flags & JF_USB_KNOWN) && JammaUsbSendC0(b, 0x80) != 0) b->errors |= JE_USB_WRITE;
    } else if (command == 0xF0) {
      b->usbRequests &= ~0x2u;
      b->usbVersion = (uint32_t)value;
    } else if (command == 0xC0) {
      b->usbRequests &= ~0x1u;
      // Only the first C0 answer decides the capability flag; later ones leave it as it is.
      if (!(b->flags & JF_USB_KNOWN)) {
        b->flags |= JF_USB_KNOWN;
        b->flags = (value & 0x01) ? (b->flags | JF_USB_CAP) : (b->flags & ~(uint32_t)JF_USB_CAP);
      }
      // Bit 0x40 asks for the version again as long as none has arrived.
      const int again = (value & 0x01) | (b->usbVersion ? 0 : 0x40);
      if (JammaUsbSendC0(b, again) != 0) b->errors |= JE_USB_WRITE;
    }
    // Polling pauses for 250 ms only after a complete packet; without one the next update reads
    // again.
    b->usbNextPoll = now + 250;
  }
  return 0;
}

// ---- Version text ------------------------------------------------------------------------------

int JammaVersionText(char* out, int size) {
  if (!out || size <= 0) return 0;
  int o = 0;
  auto put = [&](const char* piece) {
    const int n = (int)strlen(piece);
    // A piece that does not fit with its terminator is left out whole. Version bytes 0x51 and 0x05
    // without USB give "28q.H51.F05 R".
    if (o + n < size) {
      memcpy(out + o, piece, (size_t)n);
      o += n;
    }
  };
  auto putByte = [&](char letter, uint32_t value) {
    if (size - o <= 3) return;
    char piece[4] = {letter, 0, 0, 0};
    JammaByteHex((uint8_t)value, piece + 1);
    put(piece);
  };
  put("28");
  put("q");
  put(".");
  if (gBoard) putByte('H', gBoard->version[0]);
  put(".");
  if (gBoard) putByte('F', gBoard->version[1]);
  if (gUsbEnabled) {
    put(".");
    putByte('U', gRecord.usbVersion);
  }
  put(" ");
  put("R");
  out[o] = '\0';
  return 0;
}

// ---- Start-up and shutdown ---------------------------------------------------------------------

int JammaInit(int usbSideChannel) {
  // An earlier start has to be shut down before the memset, which would otherwise lose the ring
  // pointers and the open handles. The callback and the settings in the record are cleared too and
  // must be set again.
  if (gBoard || gRecord.rx || gRecord.tx) JammaExit();
  gBoard = nullptr;
  gActive = 0;
  memset(&gRecord, 0, sizeof gRecord);
  serialport_init(&gRecord.port);
  // Taken before anything reads JammaNowMs, since the deadlines count from here.
  gStart = ClockMs();
  JammaBoard* b = &gRecord;
  b->rx = (uint8_t*)MemAllocJamma(JAMMA_RX_SIZE);
  b->tx = (uint8_t*)MemAllocJamma(JAMMA_TX_SIZE);
  if (!b->rx || !b->tx) {
    MemFree(b->rx);
    MemFree(b->tx);
    b->rx = b->tx = nullptr;
    return JAMMA_ERR_NO_MEMORY;
  }
  b->rxCapacity = JAMMA_RX_SIZE;
  b->txCapacity = JAMMA_TX_SIZE;
  gUsbEnabled = usbSideChannel;
  if (gUsbEnabled) {
    if (JammaUsbOpen(b) != 0) {
      // Without the USB device the capability question counts as answered, and JammaUpdate tries
      // to open it again after 30 seconds. The serial link goes on without it.
      b->flags |= JF_USB_KNOWN;
      b->usbRetry = JammaNowMs() + 30000;
    } else {
      JammaUsbSendC0(b, 0x80);
    }
  }
  const int rc = JammaOpenSerial(b);
  if (rc != 0) {
    JammaUsbClose(b);
    MemFree(b->rx);
    MemFree(b->tx);
    b->rx = b->tx = nullptr;
    return rc;
  }
  gBoard = b;
  b->sendInterval = 0;
  b->watchdogInterval = 5000;
  b->watchdogValue = 75;
  b->boardMode = 0;
  b->invertMask = 0;
  // These four frames are only queued here: configuration query, configuration, version query and
  // switch query. They go out with the next updates.
  jamma_msg(b, 6);
  jamma_msg(b, 1);
  jamma_msg(b, 9);
  jamma_msg(b, 7);
  gActive = 1;
  return 0;
}

void JammaExit() {
  gActive = 0;
  JammaBoard* b = &gRecord;
  // The queued bytes go out before the rings are freed.
  if (gBoard) {
    // The port is closed here while gBoard is still set and the send ring still exists, because
    // JammaCloseSerial reads from that ring.
    if (gUsbEnabled) JammaUsbClose(b);
    JammaCloseSerial(b);
  }
  JammaUsbClose(b);
  serialport_close(&b->port);
  MemFree(b->rx);
  MemFree(b->tx);
  b->rx = b->tx = nullptr;
  b->rxCapacity = b->txCapacity = 0;
  gBoard = nullptr;
}
