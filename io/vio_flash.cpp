// The VIO board's firmware update: the S-record loader, the switch of the board into its USB
// bootloader (15A2:0035) and the flash thread that erases, blank-checks, writes and verifies
// the board's flash with vendor control requests, reporting through channel 35 of the samples.
//
// A step succeeds when its request moved its 8 bytes and the status read (request 0x8F) that
// follows returned one byte equal to 1; anything else is a failed try. The thread checks an
// abort flag between tries, and VIO_Exit aborts and joins it.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "io/hexfield.h"
#include "io/iolib.h"
#include "io/vio_lib.h"

namespace {

enum {
  kRequestErase = 0x82,
  kRequestCompare = 0x87,
  kRequestWrite = 0x81,
  kRequestFinish1 = 0x85,
  kRequestFinish2 = 0x84,
  kRequestStatus = 0x8F,
  kTypeOut = 0x40,
  kTypeIn = 0xC0,
  kBlock = 8,
  kTries = 10,
  kFurtherRuns = 10,
  kCodeFirst = 0x8000,
  kCodeLast = 0xF9FF,
  kEraseFirst = 0x1200,
  kEraseLast = 0xFBFF,
  kEraseStep = 0x200,
  kFinishBlock = 0xFA00,
  kWaits = 100,
  kWaitUs = 100000,
  kTimeoutMs = 1000,
  kTokenMax = 2 + 2 + 2 * 255 + 1,  // "S1", count, the count's bytes, one more to see overflow
};

uint8_t* gImage;
ThreadHandle gThread;
int gThreadStarted;
std::atomic<int> gRunning;
std::atomic<int> gAbort;

// ---------------------------------------------------------------------------------------------
// Status record

void Report(int bootloader, int stage, double progress, int error, int first, int last) {
  uint8_t index;
  VioSample* s = VioSampleBegin(&index);
  VioFirmwareStatus& f = s->firmware;
  if (bootloader >= 0) f.connected = bootloader;
  f.stage = stage;
  f.progress = progress;
  f.error = error;
  if (first >= 0) {
    f.failFirst = first;
    f.failLast = last;
  }
  VioSamplePublish(index);
}

VioFirmwareStatus Newest() {
  VioSample s;
  VioNewestCopy(&s);
  return s.firmware;
}

// The thread's view of the update: each report keeps the bootloader flag and the failing range.
struct Progress {
  int stage = 1;
  double progress = 0.0;
  int error = -1;
  void Set(int s, double p) {
    stage = s;
    progress = p > 1.0 ? 1.0 : p;
    Report(-1, stage, progress, error, -1, -1);
  }
  void Fail(int first, int last) {
    error = stage;
    Report(-1, stage, progress, error, first, last);
  }
};

// ---------------------------------------------------------------------------------------------
// Bootloader requests

bool Aborted() { return gAbort.load(std::memory_order_acquire) != 0; }

// One request with its 8 data bytes: true when all 8 moved.
bool Request(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data) {
  usbdev_setup setup;
  memset(&setup, 0, sizeof setup);
  setup.requestType = kTypeOut;
  setup.request = request;
  setup.value = value;
  setup.index = index;
  setup.length = kBlock;
  memcpy(setup.data, data, kBlock);
  return usbdev_control(gVioLib.bootDevice, &setup) == USBDEV_OK &&
         gVioLib.bootDevice->lastTransfer == kBlock;
}

// The status read after a request: true when it returned one byte equal to 1.
bool StatusOk() {
  usbdev_setup setup;
  memset(&setup, 0, sizeof setup);
  setup.requestType = kTypeIn;
  setup.request = kRequestStatus;
  setup.length = 1;
  return usbdev_control(gVioLib.bootDevice, &setup) == USBDEV_OK &&
         gVioLib.bootDevice->lastTransfer == 1 && setup.data[0] == 1;
}

// A step tried up to `tries` times: true on the first success; false when every try failed or
// the update was aborted.
bool Step(uint8_t request, int first, int last, const uint8_t* data, int tries) {
  // Erase names the range as (last, first), the others as (first, last).
  uint16_t value = (uint16_t)(request == kRequestErase ? last : first);
  uint16_t index = (uint16_t)(request == kRequestErase ? first : last);
  for (int i = 0; i < tries; i++) {
    if (Aborted()) return false;
    if (Request(request, value, index, data) && StatusOk()) return true;
  }
  return false;
}

const uint8_t kBlank[kBlock] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool Erase(Progress* p) {
  p->Set(2, 0.0);
  int first = 0x10B0, last = 0x11FF, tries = 1;
  for (;;) {
    if (!Step(kRequestErase, first, last, kBlank, tries)) {
      p->Fail(first, last);
      return false;
    }
    // The high byte of the next range's last address, over 251.
    p->Set(2, (double)(((last + kEraseStep) >> 8) & 0xFF) / 251.0);
    first = (last + 1 == kEraseFirst) ? kEraseFirst : first + kEraseStep;
    last = first + kEraseStep - 1;
    tries = kTries;
    if (last > kEraseLast) return true;
  }
}

double BlockProgress(int first) { return (double)(first - kCodeFirst) / 31231.0; }

// Blank check (stage 3) and verify (stage 6): compare every block with blank bytes or the image.
bool Compare(Progress* p, int stage, bool blank) {
  p->Set(stage, 0.0);
  for (int first = kCodeFirst; first < kCodeLast; first += kBlock) {
    const uint8_t* data = blank ? kBlank : gImage + first;
    if (!Step(kRequestCompare, first, first + kBlock - 1, data, kTries)) {
      p->Fail(first, first + kBlock - 1);
      return false;
    }
    p->Set(stage, BlockProgress(first));
  }
  return true;
}

bool Wait(Progress* p) {
  p->Set(4, 0.0);
  for (int i = 0; i < kWaits; i++) {
    if (Aborted()) {
      p->Fail(0, 0);
      return false;
    }
    io_sleep_us(kWaitUs);
    p->Set(4, (double)(i + 1) / kWaits);
  }
  return true;
}

// A block that fails its ten tries gets up to ten further runs of ten.
bool Write(Progress* p) {
  p->Set(5, 0.0);
  for (int first = kCodeFirst; first < kCodeLast; first += kBlock) {
    bool ok = false;
    for (int run = 0; run <= kFurtherRuns && !ok && !Aborted(); run++) {
      ok = Step(kRequestWrite, first, first + kBlock - 1, gImage + first, kTries);
    }
    if (!ok) {
      p->Fail(first, first + kBlock - 1);
      return false;
    }
    p->Set(5, BlockProgress(first));
  }
  return true;
}

// The two finishing requests carry the last block's data and have no status read; one that
// does not move its bytes fails the update (stage 7).
bool Finish(Progress* p) {
  const uint8_t* data = gImage + kCodeLast + 1 - kBlock;
  const int first = kFinishBlock, last = kFinishBlock + kBlock - 1;
  p->Set(7, 0.0);
  if (Aborted() || !Request(kRequestFinish1, first, last, data)) {
    p->Fail(first, last);
    return false;
  }
  p->Set(7, 0.5);
  if (Aborted() || !Request(kRequestFinish2, first, last, data)) {
    p->Fail(first, last);
    return false;
  }
  p->Set(7, 1.0);
  return true;
}

void FlashThread(void*) {
  Progress p;
  p.Set(1, 0.0);
  if (gVioLib.bootDevice) {
    bool ok = Erase(&p) && Compare(&p, 3, true) && Wait(&p) && Write(&p) && Compare(&p, 6, false) &&
              Finish(&p);
    if (!ok && Aborted()) io_log("VIO_FlashThread(): update aborted in stage %d", p.stage);
  }
  Report(-1, 0, p.progress, p.error, -1, -1);
  gRunning.store(0, std::memory_order_release);
}

void JoinThread() {
  if (!gThreadStarted) return;
  ThreadJoinTimed(gThread, 0);
  gThreadStarted = 0;
}

void CloseBootloader() {
  if (gVioLib.bootDevice) usbdev_close(gVioLib.bootDevice);
  gVioLib.bootDevice = nullptr;
}

// ---------------------------------------------------------------------------------------------
// S-records

// One S1 token: 0, or the reason it is bad.
const char* LoadRecord(const char* token, int length, uint8_t* image) {
  const char* digits = token + 2;
  int n = length - 2;
  if (n % 2) return "odd number of digits";
  for (int i = 0; i < n; i++) {
    if (!isxdigit((unsigned char)digits[i])) return "not a hex digit";
  }
  if (n < 2) return "no byte count";
  int count = (int)hexfield_get(digits, 2);
  if (count < 3) return "byte count below 3";
  if (n != 2 + 2 * count) return "byte count does not match the record";
  int address = (int)hexfield_get(digits + 2, 4);
  int dataBytes = count - 3;
  if (address + dataBytes - 1 > 0xFFFF) return "data past 0xFFFF";
  unsigned sum = (unsigned)count + (unsigned)(address >> 8) + (unsigned)(address & 0xFF);
  for (int i = 0; i < dataBytes; i++) sum += hexfield_get(digits + 6 + 2 * i, 2);
  sum += hexfield_get(digits + 6 + 2 * dataBytes, 2);
  if ((sum & 0xFF) != 0xFF) return "checksum";
  for (int i = 0; i < dataBytes; i++) {
    image[address + i] = (uint8_t)hexfield_get(digits + 6 + 2 * i, 2);
  }
  return nullptr;
}

}  // namespace

int VIO_LoadFirmwareFile(const char* path) {
  if (gRunning.load(std::memory_order_acquire)) {
    io_log("VIO_LoadFirmwareFile(): a flash is running; %s not loaded", path ? path : "(null)");
    return VIO_ERROR;
  }
  Report(0, 0, 0.0, -1, -1, -1);
  free(gImage);
  gImage = nullptr;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) {
    io_log("VIO_LoadFirmwareFile(): cannot open %s", path ? path : "(null)");
    return VIO_ERROR;
  }
  uint8_t* image = (uint8_t*)malloc(VIO_FIRMWARE_SIZE);
  if (!image) {
    fclose(f);
    io_log("VIO_LoadFirmwareFile(): no memory for the image");
    return VIO_ERROR;
  }
  memset(image, 0xFF, VIO_FIRMWARE_SIZE);
  // Whitespace-separated tokens; only those beginning "S1" are records of the image.
  char token[kTokenMax + 1];
  int length = 0, records = 0, c;
  const char* bad = nullptr;
  bool overflow = false;
  do {
    c = fgetc(f);
    if (c != EOF && !isspace(c)) {
      if (length < kTokenMax)
        token[length++] = (char)c;
      else
        overflow = true;
      continue;
    }
    if (length >= 2 && token[0] == 'S' && token[1] == '1') {
      records++;
      bad = overflow ? "record too long" : LoadRecord(token, length, image);
    }
    length = 0;
    overflow = false;
  } while (c != EOF && !bad);
  fclose(f);
  if (bad) {
    io_log("VIO_LoadFirmwareFile(): %s: S1 record %d: %s", path, records, bad);
    free(image);
    return VIO_ERROR;
  }
  gImage = image;
  return VIO_OK;
}

int VIO_EnterBootloader() {
  if (gVioLib.connected.load(std::memory_order_acquire)) {
    VIO_SendProgramCommand('M');
    VIO_UpdateOutput();
    VIO_SendProgramCommand('E');
    VIO_UpdateOutput();
    return VIO_ERROR;
  }
  CloseBootloader();
  gVioLib.bootDevice = usbdev_open(VIO_BOOT_VENDOR_ID, VIO_BOOT_PRODUCT_ID, 1, 0, 0x81, 0x02,
                                   kTimeoutMs, kTimeoutMs);
  const VioFirmwareStatus f = Newest();
  if (!gVioLib.bootDevice) {
    Report(0, f.stage, f.progress, f.error, -1, -1);
    return VioFail(VIO_ERROR);
  }
  Report(1, f.stage, 0.0, -1, -1, -1);
  return VIO_OK;
}

int VIO_StartFlash() {
  if (!gVioLib.channels[VIO_CH_FIRMWARE].used) return VioFail(VIO_NOT_USED);
  if (gRunning.load(std::memory_order_acquire)) return VIO_ERROR;
  const VioFirmwareStatus f = Newest();
  if (f.stage != 0 || !gImage) return VIO_ERROR;
  if (!f.connected || !gVioLib.bootDevice) {
    VIO_EnterBootloader();
    return VIO_ERROR;
  }
  JoinThread();  // a finished earlier update
  gAbort.store(0, std::memory_order_release);
  gRunning.store(1, std::memory_order_release);
  Report(-1, 1, 0.0, -1, -1, -1);
  ThreadDesc desc = {FlashThread, 0, nullptr, THREAD_JOINABLE, "vio-flash"};
  if (ThreadStart(&gThread, &desc) != 0) {
    gRunning.store(0, std::memory_order_release);
    Report(-1, 0, 0.0, -1, -1, -1);
    return VIO_ERROR;
  }
  gThreadStarted = 1;
  return VIO_OK;
}

int VIO_GetFlashStatus(int* bootloader, int* stage, double* progress, int* error) {
  if (!gVioLib.channels[VIO_CH_FIRMWARE].used) return VioFail(VIO_NOT_USED);
  const VioFirmwareStatus& f = VioLatched()->firmware;
  if (bootloader) *bootloader = f.connected;
  if (stage) *stage = f.stage;
  if (progress) *progress = f.progress;
  if (error) *error = f.error;
  return VIO_OK;
}

int VIO_GetFlashFailRange(double* first, double* last) {
  if (!gVioLib.channels[VIO_CH_FIRMWARE].used) return VioFail(VIO_NOT_USED);
  const VioFirmwareStatus& f = VioLatched()->firmware;
  if (first) *first = f.failFirst;
  if (last) *last = f.failLast;
  return VIO_OK;
}

int VIO_AbortFlash() {
  if (!gRunning.load(std::memory_order_acquire)) return VIO_ERROR;
  gAbort.store(1, std::memory_order_release);
  return VIO_OK;
}

void VioFlashRelease() {
  gAbort.store(1, std::memory_order_release);
  JoinThread();
  gAbort.store(0, std::memory_order_release);
  CloseBootloader();
  free(gImage);
  gImage = nullptr;
}

const uint8_t* VioFirmwareImage() { return gImage; }
