// The UMC controller driver. The USB variant has a read thread that takes the controller's
// reports; the owner's thread connects, sends the changed output records and copies the input
// record. The serial variant has no thread: the owner's poll reads and handles the frames.
//
// Locks: the read lock keeps reconnection and reading apart, the write lock reconnection and
// sending; both are only tried, never waited for, so a busy lock makes a send or a connect
// attempt return at once. The input lock guards the input record between the read thread that
// fills it and the owner that copies it.
#include "io/umc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/thread.h"
#include "io/hexfield.h"
#include "io/iolib.h"
#include "io/serialport.h"
#include "io/usbdev.h"

namespace {

// The mode stays kModeUnknown until umc_update finds a device and then holds for the life of the
// context. The owner moves the thread state from running to stop asked, and the thread itself sets
// stopped on its way out.
enum {
  kModeUnknown = -1,
  kModeUsb = 0,
  kModeSerial = 1,
  kThreadRunning = 0,
  kThreadStopAsked = 1,
  kThreadStopped = 2,
  kFrameWaiting = 0,
  kFrameIn = 1,
  kUsbTimeoutMs = 100,
  kWriteTimeoutMs = 100,
  kAdapterSettleUs = 1000000,
};

struct TextSlot {
  int group, slot, length;
  char text[32];
  int changed;
};

struct Umc {
  int mode;
  // USB
  usbdev* dev;
  std::atomic<int> connected;
  std::atomic<int> threadState;
  ThreadHandle thread;
  int threadStarted;
  uint16_t sequence;
  // Serial
  serialport port;
  int frameState;
  char frame[UMC_FRAME_SIZE];
  int frameLength;
  uint8_t rx[512];
  int rxPos, rxLength;
  // Records
  umc_inputs inputs;
  umc_inputs handedOut;
  umc_record1 r1;
  umc_record2 r2;
  umc_record3 r3;
  umc_record4 r4;
  umc_record5 r5;
  uint8_t indicators[2][3];
  int indicatorsChanged;
  TextSlot texts[2][3];
  int sensorMode;
  Mutex readLock, writeLock, inputLock;
};

Umc* gUmc;
char gNode[256] = "/dev/umc";

// ---------------------------------------------------------------------------------------------
// Input record

enum {
  kWordSensor = 20,
  kWordSensorRaw = 21,
  kWordBytes = 22,
  kWordSmoothed = 31,
};

// Scales the raw 12-bit reading, cuts it to 0..200, or 0..250 in mode 1, and stores the result as
// float bits in an integer word, which umc_sensor copies back out. In mode 0, raw 2048 gives
// 1638.5 * 0.061050065, about 100; raw 400 lies below the offset and gives 0; raw 4095 comes to
// about 225 and is cut to 200.
void UpdateSensor(umc_inputs* in, int mode) {
  double r = (double)(in->words[kWordSensorRaw] & 0xFFF) - 409.5;
  double v = mode == 1 ? r * 0.07631258 : r * 0.061050065;
  double top = mode == 1 ? 250.0 : 200.0;
  float f = (float)(v < 0.0 ? 0.0 : (v > top ? top : v));
  memcpy(&in->words[kWordSensor], &f, sizeof f);
}

int U16(const uint8_t* r, int at) { return r[at] | r[at + 1] << 8; }

// Replaces one byte of the word, counted from the lowest, and keeps the rest: byte 1 of 0x00112233
// set to 0xAB gives 0x0011AB33.
void SetByte(int32_t* word, int index, uint32_t value) {
  uint32_t w = (uint32_t)*word & ~(0xFFu << (8 * index));
  *word = (int32_t)(w | (value & 0xFFu) << (8 * index));
}

// A USB report's payload into the input record (the caller holds the input lock).
void TakeReport(Umc* u, const uint8_t* r) {
  int32_t* w = u->inputs.words;
  switch (r[0]) {
    case 1:
      w[kWordSensorRaw] = U16(r, 42) & 0xFFF;
      w[kWordBytes] = r[4] | r[5] << 8 | r[41] << 16;
      for (int i = 0; i < 4; i++) {
        w[23 + i] = U16(r, 7 + 2 * i);
        w[27 + i] = U16(r, 15 + 2 * i);
        // A running average in whole numbers whose only memory is the record itself: from 0, a
        // steady input of 100 gives 10, 19, 27, with the fraction dropped at each step. Serial
        // frames leave these words alone.
        w[kWordSmoothed + i] = (int32_t)(0.1 * w[27 + i] + 0.9 * w[kWordSmoothed + i]);
        w[40 + i] = U16(r, 33 + 2 * i);
        w[44 + i] = U16(r, 23 + 2 * i);
      }
      w[35] = U16(r, 31);
      UpdateSensor(&u->inputs, u->sensorMode);
      break;
    case 2:
      for (int i = 0; i < 4; i++) w[16 + i] = U16(r, 7 + 2 * i);
      w[36] = w[37] = U16(r, 3);
      w[38] = w[39] = U16(r, 5);
      break;
    case 3:
      for (int i = 0; i < 8; i++) {
        w[i] = r[11 + i];
        w[8 + i] = U16(r, 3 + 2 * i) & 0xFFF;
      }
      break;
    case 4:
      for (int k = 0; k < 16; k++) w[48 + k] = U16(r, 3 + 2 * k) & 0xFFF;
      break;
    default: break;
  }
}

uint8_t Sum(const uint8_t* r) {
  unsigned s = 0;
  for (int i = 0; i < UMC_REPORT_SIZE - 1; i++) s += r[i];
  return (uint8_t)s;
}

// Serves both the read thread and umc_usb_report. Length and checksum are tested before the lock
// is taken, so a short or damaged report answers 1 and leaves the record as it was. An intact
// report of an unknown type answers 0 but changes nothing.
int HandleReport(Umc* u, const uint8_t* r, int length) {
  if (length != UMC_REPORT_SIZE || Sum(r) != r[UMC_REPORT_SIZE - 1]) return 1;
  MutexLockWait(&u->inputLock);
  TakeReport(u, r);
  MutexUnlock(&u->inputLock);
  return 0;
}

// A serial frame's fields; `f` is the frame from its 'W', `end` where its CRC digits start.
// Each message is dropped unless the fields it reads lie before the CRC.
void HandleFrame(Umc* u, const char* f, int end) {
  int32_t* w = u->inputs.words;
  auto get = [f](int at, int digits) { return (int32_t)hexfield_get(f + at, digits); };
  switch (f[1]) {
    case '1':
      // The last field read starts at 44 + 3 * 3 = 53 and has 3 digits, so the CRC may start no
      // earlier than 56. The other limits follow in the same way, such as 12 + 9 + 3 = 24 for '2'.
      // A field added at the end of a message needs a higher limit.
      if (end < 56) return;
      for (int i = 0; i < 4; i++) {
        w[23 + i] = get(3 + 3 * i, 3);
        w[27 + i] = get(15 + 3 * i, 3);
        w[44 + i] = get(27 + 3 * i, 3);
        w[40 + i] = get(44 + 3 * i, 3);
      }
      break;
    case '2':
      if (end < 24) return;
      for (int i = 0; i < 4; i++) {
        w[i] = get(4 + 2 * i, 2);
        w[8 + i] = get(12 + 3 * i, 3);
      }
      w[kWordSensorRaw] = w[8];
      SetByte(&w[kWordBytes], 0, (uint32_t)get(2, 2));
      SetByte(&w[kWordBytes], 2, (uint32_t)w[0]);
      UpdateSensor(&u->inputs, u->sensorMode);
      break;
    case '3':
      if (end < 22) return;
      for (int i = 0; i < 4; i++) {
        w[4 + i] = get(2 + 2 * i, 2);
        w[12 + i] = get(10 + 3 * i, 3);
      }
      break;
    case '4':
      if (end < 50) return;
      for (int k = 0; k < 16; k++) w[48 + k] = get(2 + 3 * k, 3);
      break;
    default: break;
  }
}

// The shortest frame has 5 characters: 'W', the message character, two CRC digits and 'z'. The CRC
// covers the n - 3 characters before its digits, and the same number tells HandleFrame where the
// fields end. A frame that fails is dropped without an answer.
void CheckFrame(Umc* u) {
  const char* f = u->frame;
  int n = u->frameLength;
  if (n < 5 || n > UMC_FRAME_SIZE - 1 || f[0] != 'W' || f[n - 1] != 'z') return;
  if (umc_crc8((const uint8_t*)f, n - 3) != hexfield_get(f + n - 3, 2)) return;
  HandleFrame(u, f, n - 3);
}

// Collects a frame one character at a time across calls, since a read may end in the middle of
// one. A 'W' inside a frame drops what was collected and starts over, so a lost 'z' does not cost
// the following frame as well.
void FeedByte(Umc* u, char c) {
  if (c == 'W') {  // always starts a frame
    u->frame[0] = 'W';
    u->frameLength = 1;
    u->frameState = kFrameIn;
    return;
  }
  if (u->frameState != kFrameIn) return;
  if (u->frameLength >= UMC_FRAME_SIZE - 1) {  // would reach 128 bytes: abandoned
    u->frameState = kFrameWaiting;
    return;
  }
  u->frame[u->frameLength++] = c;
  if (c == 'z') {
    CheckFrame(u);
    u->frameState = kFrameWaiting;
  }
}

// ---------------------------------------------------------------------------------------------
// USB variant

int UsbGone(int rc) {
  return rc == USBDEV_ERR_GONE || rc == USBDEV_ERR_PIPE || rc == USBDEV_ERR_OTHER ||
         rc == USBDEV_ERR_NO_DEVICE;
}

void Put16(uint8_t* r, int at, int32_t v) {
  r[at] = (uint8_t)v;
  r[at + 1] = (uint8_t)(v >> 8);
}

// One report to the controller: 0, 1 the write lock was busy or the write failed, 2 not
// connected.
int UsbSend(Umc* u, int type, const int32_t* values, int count) {
  uint8_t r[UMC_REPORT_SIZE];
  memset(r, 0, sizeof r);
  r[0] = (uint8_t)type;
  Put16(r, 1, u->sequence);
  if (type == 0)
    r[3] = (uint8_t)values[0];
  else
    for (int i = 0; i < count; i++) Put16(r, 3 + 2 * i, values[i]);
  r[UMC_REPORT_SIZE - 1] = Sum(r);
  if (MutexTryLock(&u->writeLock) != MUTEX_OK) return UMC_FAILED;
  int result = UMC_OK;
  // Tested under the lock, since the read thread can clear the flag at any moment and UsbConnect
  // replaces dev while it holds this lock.
  if (!u->connected.load() || !u->dev) {
    result = UMC_NOT_CONNECTED;
  } else {
    int rc = usbdev_interrupt_write(u->dev, r, UMC_REPORT_SIZE);
    // Only the flag changes here. The device is closed later in UsbConnect, which holds both locks
    // and so cannot pull it from under a transfer.
    if (UsbGone(rc)) u->connected.store(0);
    if (rc != USBDEV_OK) result = UMC_FAILED;
  }
  MutexUnlock(&u->writeLock);
  // Only a report that went out uses up a number, so a retry carries the same one. The counter
  // wraps from 65535 to 0.
  if (result == UMC_OK) u->sequence++;
  return result;
}

// Sends the changed records in a fixed order and stops at the first that fails. A flag is cleared
// only after its send succeeded, so the rest goes out at a later poll, with the values held by
// then. Levels, indicators and texts have no report here; they leave through the serial variant.
int UsbPoll(Umc* u) {
  if (u->r1.changed) {
    const int32_t v[3] = {u->r1.fifth, u->r1.analog[0], u->r1.analog[2]};
    if (UsbSend(u, 1, v, 3) != UMC_OK) return 1;
    u->r1.changed = 0;
  }
  if (u->r2.changed) {
    const int32_t* s = u->r2.values;
    const int32_t v[6] = {s[1], s[0], s[2], s[3], s[4], s[5]};
    if (UsbSend(u, 2, v, 6) != UMC_OK) return 1;
    u->r2.changed = 0;
  }
  if (u->r3.changed) {
    if (UsbSend(u, 3, u->r3.values, 4) != UMC_OK) return 1;
    u->r3.changed = 0;
  }
  if (u->r5.changed) {
    if (UsbSend(u, 4, u->r5.values, 16) != UMC_OK) return 1;
    u->r5.changed = 0;
  }
  return 0;
}

void ReadThread(void* arg) {
  Umc* u = (Umc*)arg;
  uint8_t r[UMC_REPORT_SIZE];
  while (u->threadState.load() == kThreadRunning) {
    if (MutexTryLock(&u->readLock) == MUTEX_OK) {
      if (u->connected.load() && u->dev) {
        int rc = usbdev_interrupt_read(u->dev, r, UMC_REPORT_SIZE);
        if (rc == USBDEV_OK)
          HandleReport(u, r, u->dev->lastTransfer);
        else if (UsbGone(rc))
          u->connected.store(0);
      }
      MutexUnlock(&u->readLock);
    }
    // The pause comes after the unlock: UsbConnect tries the lock just once and would hardly find
    // it free if the loop went straight into the next read. It also keeps the loop from spinning
    // while nothing is connected.
    io_sleep_us(1000);
  }
  u->threadState.store(kThreadStopped);
}

int UsbConnect(Umc* u) {
  if (u->connected.load()) return UMC_OK;
  // Both locks are needed because the device is about to be closed and reopened under reader and
  // sender alike. If the read lock is busy, the write lock is given back and the lock's own code
  // is returned; a later umc_update tries again.
  int rc = MutexTryLock(&u->writeLock);
  if (rc != MUTEX_OK) return rc;
  rc = MutexTryLock(&u->readLock);
  if (rc != MUTEX_OK) {
    MutexUnlock(&u->writeLock);
    return rc;
  }
  if (u->dev) usbdev_close(u->dev);
  u->dev = usbdev_open(UMC_VENDOR_ID, UMC_USB_PRODUCT_ID, 1, 0, 0x81, 0x02, kUsbTimeoutMs,
                       kUsbTimeoutMs);
  if (u->dev) u->connected.store(1);
  MutexUnlock(&u->readLock);
  MutexUnlock(&u->writeLock);
  return u->dev ? UMC_OK : UMC_NOT_CONNECTED;
}

// ---------------------------------------------------------------------------------------------
// Serial variant

// Writes one frame: 'W', the character, the fields, the CRC-8 digits, 'z'. A failed or short
// write closes the port: 0 or 2.
int SerialSend(Umc* u, char command, const char* fields, int length) {
  char f[UMC_FRAME_SIZE];
  // The 5 are 'W', the command, two CRC digits and 'z'. The longest frame built here, a text of 32
  // characters, has 4 + 64 field digits and so 73 characters.
  if (length + 5 > (int)sizeof f) return UMC_FAILED;
  f[0] = 'W';
  f[1] = command;
  memcpy(f + 2, fields, (size_t)length);
  int n = umc_frame_seal(f, 2 + length);
  if (!serialport_is_open(&u->port)) return UMC_NOT_CONNECTED;
  if (serialport_write(&u->port, f, n, kWriteTimeoutMs) != n) {
    serialport_close(&u->port);
    return UMC_NOT_CONNECTED;
  }
  return UMC_OK;
}

// Fields of `digits` digits each (a value's first digits when it needs more).
int Fields(char* out, const int32_t* values, int count, int digits) {
  for (int i = 0; i < count; i++)
    hexfield_put_leading(out + i * digits, (uint32_t)values[i], digits);
  return count * digits;
}

int SendCommand0(Umc* u) {
  char f[2];
  const int32_t zero[2] = {'0', '0'};
  Fields(f, zero, 2, 1);
  return SerialSend(u, '0', f, 2);
}

// As in UsbPoll, a flag is cleared only after its frame went out. A failed send has closed the
// port, so the function returns at once and the remaining records keep their flags until the port
// is open again. Record 1 has no frame here.
void SerialSendChanged(Umc* u) {
  char f[UMC_FRAME_SIZE];
  if (u->r2.changed) {
    const int32_t* s = u->r2.values;
    const int32_t v[6] = {s[1], s[0], s[2], s[3], s[4], s[5]};
    if (SerialSend(u, '2', f, Fields(f, v, 6, 3)) != UMC_OK) return;
    u->r2.changed = 0;
  }
  if (u->r3.changed) {
    if (SerialSend(u, '3', f, Fields(f, u->r3.values, 4, 3)) != UMC_OK) return;
    u->r3.changed = 0;
  }
  if (u->r5.changed) {
    if (SerialSend(u, '4', f, Fields(f, u->r5.values, 16, 3)) != UMC_OK) return;
    u->r5.changed = 0;
  }
  if (u->indicatorsChanged) {
    int32_t v[6];
    for (int i = 0; i < 6; i++) v[i] = u->indicators[i / 3][i % 3];
    if (SerialSend(u, '5', f, Fields(f, v, 6, 1)) != UMC_OK) return;
    // Marks all six as used up: entries not set again go out as F, the first digit of 255 (FF).
    // Setting only group 0, entry 1 to 2 after a send gives the fields F2FFFF.
    memset(u->indicators, 255, sizeof u->indicators);
    u->indicatorsChanged = 0;
  }
  for (int g = 0; g < 2; g++) {
    for (int s = 0; s < 3; s++) {
      TextSlot* t = &u->texts[g][s];
      if (!t->changed) continue;
      // Group and slot take one digit each, the length two, and each character two: "AB" in group
      // 1, slot 0 gives 10024142.
      const int32_t head[3] = {t->group, t->slot, t->length};
      int n = Fields(f, head, 2, 1);
      n += Fields(f + n, head + 2, 1, 2);
      for (int i = 0; i < t->length; i++) {
        const int32_t c = (uint8_t)t->text[i];
        n += Fields(f + n, &c, 1, 2);
      }
      if (SerialSend(u, '6', f, n) != UMC_OK) return;
      t->changed = 0;
    }
  }
  if (u->r4.changed) {
    if (SerialSend(u, '8', f, Fields(f, u->r4.levels, 4, 4)) != UMC_OK) return;
    u->r4.changed = 0;
  }
}

void Feed(Umc* u, const uint8_t* bytes, int length) {
  for (int i = 0; i < length; i++) FeedByte(u, (char)bytes[i]);
}

int SerialPoll(Umc* u) {
  // Bytes until none is waiting or a 0 byte; a read error closes the port.
  for (;;) {
    if (u->rxPos >= u->rxLength) {
      if (!serialport_is_open(&u->port)) break;
      int n = serialport_read(&u->port, u->rx, (int)sizeof u->rx);
      if (n < 0) serialport_close(&u->port);
      if (n <= 0) break;
      u->rxPos = 0;
      u->rxLength = n;
    }
    uint8_t c = u->rx[u->rxPos++];
    // What follows the 0 byte in rx stays there, and the next poll parses it before it reads the
    // port again.
    if (c == 0) break;
    FeedByte(u, (char)c);
  }
  if (serialport_is_open(&u->port)) {
    SerialSendChanged(u);
    if (serialport_is_open(&u->port)) SendCommand0(u);
  }
  return 0;
}

// Resets the USB-serial adapter through its device node with the reset request alone, so that
// the kernel's serial driver keeps it and its node comes back, and gives it a second to do so.
// The adapter's place comes from the USB helper, not from a shell pipeline over lsusb; a reset
// the adapter did not take has nothing to wait for.
void ResetAdapter() {
  if (usbdev_reset_node(UMC_VENDOR_ID, UMC_SERIAL_PRODUCT_ID) == 0) io_sleep_us(kAdapterSettleUs);
}

// Unlike UsbConnect it has no early return for a live connection: each call resets the adapter,
// waits a second if the reset was taken, and reopens the node. A caller that repeats umc_update
// while connected pays for that each time.
int SerialConnect(Umc* u) {
  ResetAdapter();
  serialport_close(&u->port);
  u->rxPos = u->rxLength = 0;
  int rc = serialport_open(&u->port, gNode, UMC_SERIAL_BAUD);
  if (rc != 0) {
    if (rc == -2) io_log("umc: the settings of %s were refused", gNode);
    return UMC_NOT_CONNECTED;
  }
  SendCommand0(u);
  return UMC_OK;
}

// The handle is valid only after a successful start, which threadStarted records. The thread sees
// the request at the top of its loop, so a read in progress ends first.
void StopThread(Umc* u) {
  if (!u->threadStarted) return;
  u->threadState.store(kThreadStopAsked);
  ThreadJoinTimed(u->thread, 0);
  u->threadStarted = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Operations

uint8_t umc_crc8(const uint8_t* data, int length) {
  static uint8_t table[256];
  static std::atomic<int> ready;
  if (!ready.load(std::memory_order_acquire)) {
    for (int i = 0; i < 256; i++) {
      uint8_t c = (uint8_t)i;
      // The register shifts right, lowest bit first, with the polynomial written in that bit
      // order; entry 1 works out to 0x3E.
      for (int b = 0; b < 8; b++) c = (c & 1) ? (uint8_t)((c >> 1) ^ 0xB2) : (uint8_t)(c >> 1);
      table[i] = c;
    }
    ready.store(1, std::memory_order_release);
  }
  uint8_t reg = 0xDC;
  for (int i = 0; i < length; i++) reg = table[reg ^ data[i]];
  // The start value and the complement both enter the result: a length of 0 gives the complement
  // of 0xDC, which is 0x23.
  return (uint8_t)~reg;
}

// The buffer needs room for three more characters after length: content of 4 characters gives a
// frame of 7. The CRC covers the 'W' and the command too, as CheckFrame expects.
int umc_frame_seal(char* frame, int length) {
  hexfield_put(frame + length, umc_crc8((const uint8_t*)frame, length), 2);
  frame[length + 2] = 'z';
  return length + 3;
}

// Creates the one context that the operations share. A second call without umc_exit in between
// answers UMC_BAD_ARGUMENT and leaves the first context alone. No device is touched until
// umc_update.
int umc_init() {
  if (gUmc) return UMC_BAD_ARGUMENT;
  Umc* u = (Umc*)calloc(1, sizeof(Umc));
  if (!u) return UMC_FAILED;
  u->mode = kModeUnknown;
  u->connected.store(0);
  u->threadState.store(kThreadStopped);
  serialport_init(&u->port);
  u->r1.fifth = 80;
  MutexInit(&u->readLock);
  MutexInit(&u->writeLock);
  MutexInit(&u->inputLock);
  gUmc = u;
  return UMC_OK;
}

int umc_exit() {
  Umc* u = gUmc;
  if (!u) return UMC_NO_CONTEXT;
  // The read thread ends before the device it reads and the context it writes go away.
  StopThread(u);
  if (u->dev) usbdev_close(u->dev);
  serialport_close(&u->port);
  MutexDestroy(&u->readLock);
  MutexDestroy(&u->writeLock);
  MutexDestroy(&u->inputLock);
  gUmc = nullptr;
  free(u);
  return UMC_OK;
}

// Chooses the variant once, then connects. The serial adapter is looked for first, so it wins when
// both are attached. With neither attached the mode stays unknown and the next call looks again.
int umc_update() {
  Umc* u = gUmc;
  if (!u) return UMC_NO_CONTEXT;
  if (u->mode == kModeUnknown) {
    if (usbdev_is_attached(UMC_VENDOR_ID, UMC_SERIAL_PRODUCT_ID)) {
      u->mode = kModeSerial;
      u->frameState = kFrameWaiting;
      u->frameLength = 0;
    } else if (usbdev_is_attached(UMC_VENDOR_ID, UMC_USB_PRODUCT_ID)) {
      u->mode = kModeUsb;
      // Must be set before the thread starts, because ReadThread ends as soon as it reads any
      // other state.
      u->threadState.store(kThreadRunning);
      ThreadDesc desc = {ReadThread, 0, u, THREAD_JOINABLE, "umc-read"};
      u->threadStarted = ThreadStart(&u->thread, &desc) == 0;
      if (!u->threadStarted) u->threadState.store(kThreadStopped);
    } else {
      return UMC_FAILED;
    }
  }
  return u->mode == kModeUsb ? UsbConnect(u) : SerialConnect(u);
}

int umc_poll() {
  Umc* u = gUmc;
  if (!u) return UMC_NO_CONTEXT;
  if (u->mode == kModeUsb) return UsbPoll(u);
  if (u->mode == kModeSerial) return SerialPoll(u);
  return 0;
}

int umc_is_connected() {
  Umc* u = gUmc;
  if (!u) return UMC_FAILED;
  if (u->mode == kModeUsb) return u->connected.load() && u->dev ? UMC_OK : UMC_NOT_CONNECTED;
  if (u->mode == kModeSerial) return serialport_is_open(&u->port) ? UMC_OK : UMC_NOT_CONNECTED;
  return UMC_NOT_CONNECTED;
}

int umc_get_inputs(umc_inputs* out) {
  Umc* u = gUmc;
  if (!u) return UMC_NO_CONTEXT;
  if (!out) return UMC_BAD_ARGUMENT;
  MutexLockWait(&u->inputLock);
  *out = u->inputs;
  MutexUnlock(&u->inputLock);
  if (u->mode == kModeUsb) u->handedOut = *out;
  return UMC_OK;
}

float umc_sensor(const umc_inputs* in) {
  float f = 0.0f;
  if (in) memcpy(&f, &in->words[kWordSensor], sizeof f);
  return f;
}

#define UMC_OR_FAIL(u) \
  Umc* u = gUmc;       \
  if (!u) return UMC_NO_CONTEXT

int umc_set_analog_out(int index, float x) {
  UMC_OR_FAIL(u);
  if (index < 0 || index > 3) return UMC_BAD_ARGUMENT;
  float v = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  // The fraction is dropped: 0.5 gives 2047, and 1.0 or more gives 4095.
  u->r1.analog[index] = (int32_t)(v * 4095.0f);
  u->r1.changed = 1;
  return UMC_OK;
}

int umc_get_record1(umc_record1* out) {
  UMC_OR_FAIL(u);
  if (!out) return UMC_BAD_ARGUMENT;
  *out = u->r1;
  return UMC_OK;
}

template <typename R>
static int Replace(R* dst, const R* src) {
  if (!src) return UMC_BAD_ARGUMENT;
  *dst = *src;
  // Overwrites the flag that came with the caller's copy, so a record read out and set again
  // unchanged is still sent.
  dst->changed = 1;
  return UMC_OK;
}

int umc_set_record1(const umc_record1* in) {
  UMC_OR_FAIL(u);
  return Replace(&u->r1, in);
}
int umc_set_record2(const umc_record2* in) {
  UMC_OR_FAIL(u);
  return Replace(&u->r2, in);
}
int umc_set_record3(const umc_record3* in) {
  UMC_OR_FAIL(u);
  return Replace(&u->r3, in);
}
int umc_set_record5(const umc_record5* in) {
  UMC_OR_FAIL(u);
  return Replace(&u->r5, in);
}
int umc_set_levels(const umc_record4* in) {
  UMC_OR_FAIL(u);
  return Replace(&u->r4, in);
}

int umc_set_level(int index, int level) {
  UMC_OR_FAIL(u);
  if (index < 0 || index > 3) return UMC_BAD_ARGUMENT;
  u->r4.levels[index] = level;
  u->r4.changed = 1;
  return UMC_OK;
}

int umc_set_indicator(int group, int entry, int value) {
  UMC_OR_FAIL(u);
  if (group < 0 || group > 1 || entry < 0 || entry > 2 || value < 0 || value > 2) {
    return UMC_BAD_ARGUMENT;
  }
  u->indicators[group][entry] = (uint8_t)value;
  u->indicatorsChanged = 1;
  return UMC_OK;
}

int umc_set_text(int group, int slot, int length, const char* text) {
  UMC_OR_FAIL(u);
  if (group < 0 || group > 1 || slot < 0 || slot > 2 || length < 0 || length > 32 ||
      (!text && length > 0)) {
    return UMC_BAD_ARGUMENT;
  }
  TextSlot* t = &u->texts[group][slot];
  t->group = group;
  t->slot = slot;
  t->length = length;
  memset(t->text, 0, sizeof t->text);
  // A length of 0 may come with a null text; it empties the slot, and the change is still marked
  // for sending.
  if (length) memcpy(t->text, text, (size_t)length);
  t->changed = 1;
  return UMC_OK;
}

int umc_set_sensor_mode(int mode) {
  UMC_OR_FAIL(u);
  if (mode != 0 && mode != 1) return UMC_BAD_ARGUMENT;
  u->sensorMode = mode;
  return UMC_OK;
}

// Sent at once rather than marked as changed, so a failed send is not repeated by umc_poll. In any
// mode but USB a valid value answers UMC_OK and nothing is sent; umc_send_value is the counterpart
// for the serial variant.
int umc_send_mode(int value) {
  UMC_OR_FAIL(u);
  if (value < 0 || value > 4) return UMC_BAD_ARGUMENT;
  if (u->mode != kModeUsb) return UMC_OK;
  const int32_t v[1] = {value};
  return UsbSend(u, 0, v, 1);
}

int umc_send_value(int value) {
  UMC_OR_FAIL(u);
  if (u->mode != kModeSerial) return UMC_OK;
  char f[3];
  // Keeps the low 12 bits, which fit the three digits: 0x1234 goes out as 234, where Fields alone
  // would keep the leading 123.
  const int32_t v[1] = {value & 0xFFF};
  return SerialSend(u, '7', f, Fields(f, v, 1, 3));
}

// A null or empty path restores the default node. An open port is not affected; the new path is
// used at the next SerialConnect.
void umc_node_set(const char* path) {
  snprintf(gNode, sizeof gNode, "%s", path && path[0] ? path : "/dev/umc");
}

// Runs bytes through the frame parser without a port. Unlike in SerialPoll, a 0 byte does not stop
// it, and a frame may be split over several calls.
int umc_serial_feed(const uint8_t* bytes, int length) {
  UMC_OR_FAIL(u);
  if (!bytes || length < 0) return UMC_BAD_ARGUMENT;
  Feed(u, bytes, length);
  return UMC_OK;
}

int umc_usb_report(const uint8_t* report, int length) {
  UMC_OR_FAIL(u);
  if (!report) return UMC_BAD_ARGUMENT;
  return HandleReport(u, report, length);
}
