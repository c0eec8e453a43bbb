// The simulated FTDI bus. One lock guards the bus; a chip's far side is called under the chip's
// own call lock only, so that it may send at once and so that removing a chip waits for a call
// under way.
#include "lightgun/ftdisim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace {

// An idle read waits this long for a byte.
constexpr auto kReadWait = std::chrono::milliseconds(1);

// One slot of the bus. Its fields are guarded by gLock, apart from the call mutex. Slots are
// static and reused: ftdisim_attach resets the other fields but keeps generation counting, so a
// context of an earlier chip in the slot cannot match the new one.
struct Device {
  bool used = false;
  // A detached chip has used set and plugged clear: it keeps its slot, EEPROM and stats, and waits
  // for ftdisim_reattach.
  bool plugged = false;
  int generation = 0;  // changes on every unplug and node reset: contexts opened before are dead
  int vid = 0, pid = 0;
  std::string manufacturer, description, serial;
  int farBaud = 0;
  const ftdisim_device_ops* ops = nullptr;
  void* user = nullptr;
  uint32_t fail = 0;
  int speed = 2;
  // Counts the open contexts of the current generation; contexts of an older one no longer take
  // part.
  int openCount = 0;
  int bitmode = FTDIBUS_BITMODE_RESET;
  std::deque<uint8_t> rx;
  ftdisim_stats stats = {};
  uint8_t eeprom[FTDISIM_EEPROM_SIZE] = {};
  std::mutex call;  // held while the far side is called
};

// Where both locks are needed, a chip's call mutex is taken before gLock. Taking them the other
// way round could deadlock against CallFarSide.
std::mutex gLock;
// Signalled when bytes arrive and when a chip or context changes state, so that a waiting Read
// looks again.
std::condition_variable gChanged;
Device gDevices[FTDISIM_MAX_DEVICES];

// One host handle. It names its chip by slot and generation instead of by pointer, which is how it
// notices that the chip was unplugged or replaced. The EEPROM image is a private copy, and error
// points at string literals, so it needs no freeing.
struct Context {
  int slot = -1;
  int generation = 0;
  bool open = false;
  const char* error = "";
  uint8_t eeprom[FTDISIM_EEPROM_SIZE] = {};
  bool eepromRead = false;
  bool eepromDecoded = false;
  std::string strings[3];  // manufacturer, product, serial of the decoded EEPROM
};

// A snapshot of slot numbers, kept plain so that calloc and free can manage it.
struct List {
  int count;
  int slots[FTDISIM_MAX_DEVICES];
};

Context* Ctx(void* ctx) { return static_cast<Context*>(ctx); }

// Call under gLock. Null for a slot out of range or empty; an unplugged chip is still returned, so
// callers that need it on the bus test plugged as well.
Device* SlotDevice(int slot) {
  if (slot < 0 || slot >= FTDISIM_MAX_DEVICES || !gDevices[slot].used) return nullptr;
  return &gDevices[slot];
}

// The context's chip while it is open and still the same plugged-in chip; the code to answer
// otherwise in *code. Under gLock.
Device* OpenDevice(Context* c, int* code) {
  if (!c->open) {
    c->error = "USB device unavailable";
    *code = FTDIBUS_ERR_UNAVAILABLE;
    return nullptr;
  }
  Device* d = SlotDevice(c->slot);
  // A chip attached at generation 1 and opened there goes to 2 on a detach. Reattaching leaves it
  // at 2, so the context holding 1 stays dead although the chip is plugged in again.
  if (!d || !d->plugged || d->generation != c->generation) {
    c->error = "device has left the bus";
    *code = FTDIBUS_ERR_NO_DEVICE;
    return nullptr;
  }
  return d;
}

// Calls the far side of slot's chip (when it is the same chip as at the call's start).
template <typename F>
void CallFarSide(int slot, int generation, F call) {
  // The call mutex is held across the whole call, while gLock is held just long enough to copy the
  // pointers; the far side can therefore use ftdisim_send. The mutex is not recursive: a far-side
  // function must not make a backend call that comes back here for the same chip, nor remove that
  // chip.
  Device& d = gDevices[slot];
  std::lock_guard<std::mutex> calling(d.call);
  const ftdisim_device_ops* ops;
  void* user;
  {
    std::lock_guard<std::mutex> lock(gLock);
    // The chip may have been unplugged or replaced since the caller let go of gLock; the changed
    // generation then drops the call silently.
    if (!d.used || d.generation != generation || !d.ops) return;
    ops = d.ops;
    user = d.user;
  }
  call(ops, user);
}

// Answers null when memory runs out, instead of throwing through the backend table.
void* CtxNew() { return new (std::nothrow) Context(); }

int Close(void* ctx);
void CloseLocked(Context* c);

// Closing first gives back the context's share of the chip's openCount, without which the chip
// would go on looking open.
void CtxFree(void* ctx) {
  if (Ctx(ctx)->open) Close(ctx);
  delete Ctx(ctx);
}

const char* ErrorString(void* ctx) { return Ctx(ctx)->error; }

// Answers the number of matches, which may be 0 with a list that still has to be freed. On failure
// *list is not written.
int FindAll(void* ctx, int vid, int pid, void** list) {
  std::lock_guard<std::mutex> lock(gLock);
  List* l = static_cast<List*>(calloc(1, sizeof(List)));
  if (!l) return -3;
  for (int i = 0; i < FTDISIM_MAX_DEVICES; ++i) {
    Device& d = gDevices[i];
    if (!d.used || !d.plugged) continue;
    // Tested before the ids are compared, so a failing chip spoils the listing even for a caller
    // looking for other ids.
    if (d.fail & FTDISIM_FAIL_LIST) {
      free(l);
      Ctx(ctx)->error = "libusb_get_device_list() failed";
      return -5;
    }
    if (d.vid == vid && d.pid == pid) l->slots[l->count++] = i;
  }
  *list = l;
  return l->count;
}

void ListFree(void* list) { free(list); }

// Skips a null or zero-sized buffer, and cuts a long text so that the terminator fits: with size
// 4, "light" becomes "lig".
void CopyString(char* out, int size, const std::string& text) {
  if (out && size > 0) snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

int GetStrings(void* ctx, void* list, int index, char* m, int mlen, char* desc, int dlen, char* s,
               int slen) {
  std::lock_guard<std::mutex> lock(gLock);
  // The list holds slot numbers, so the strings come from the chip that is in the slot now. The
  // index itself is not checked against the count.
  Device* d = SlotDevice(static_cast<List*>(list)->slots[index]);
  if (!d || !d->plugged) {
    Ctx(ctx)->error = "libusb_open() failed";
    return -4;
  }
  if (d->fail & FTDISIM_FAIL_STRINGS) {
    Ctx(ctx)->error = "libusb_get_string_descriptor_ascii() failed";
    return -7;
  }
  CopyString(m, mlen, d->manufacturer);
  CopyString(desc, dlen, d->description);
  CopyString(s, slen, d->serial);
  return 0;
}

// Opens the chip in slot for the context. Under gLock.
int OpenSlot(Context* c, int slot) {
  Device& d = gDevices[slot];
  // Tested before the context's present chip is closed, so a refused open leaves the earlier
  // connection as it was.
  if (d.fail & FTDISIM_FAIL_OPEN) {
    c->error = "usb_open() failed";
    return -4;
  }
  // Must come before slot and generation are overwritten, since CloseLocked uses them to find the
  // chip whose openCount it lowers.
  CloseLocked(c);
  c->slot = slot;
  c->generation = d.generation;
  c->open = true;
  c->eepromRead = false;
  d.openCount++;
  d.stats.opens++;
  // The error is answered after the open has been recorded, so the context is open and has to be
  // closed like any other.
  if (d.fail & FTDISIM_FAIL_NOT_CLAIMED) {
    c->error = "unable to claim usb device. Make sure the default FTDI driver is not in use";
    return FTDIBUS_ERR_NOT_CLAIMED;
  }
  return 0;
}

// The index-th plugged chip with the ids (and strings, where given). Under gLock.
int FindSlot(int vid, int pid, const char* description, const char* serial, int index) {
  for (int i = 0; i < FTDISIM_MAX_DEVICES; ++i) {
    Device& d = gDevices[i];
    if (!d.used || !d.plugged || d.vid != vid || d.pid != pid) continue;
    if (description && d.description != description) continue;
    if (serial && d.serial != serial) continue;
    // Counts down over the matches: with index 1 the first match sees 1 and leaves 0, and the
    // second sees 0 and is answered.
    if (index-- == 0) return i;
  }
  return -1;
}

int OpenDesc(void* ctx, int vid, int pid, const char* description, const char* serial) {
  std::lock_guard<std::mutex> lock(gLock);
  int slot = FindSlot(vid, pid, description, serial, 0);
  if (slot < 0) {
    Ctx(ctx)->error = "device not found";
    return -3;
  }
  return OpenSlot(Ctx(ctx), slot);
}

int OpenIndex(void* ctx, int vid, int pid, int index) {
  std::lock_guard<std::mutex> lock(gLock);
  int slot = index < 0 ? -1 : FindSlot(vid, pid, nullptr, nullptr, index);
  if (slot < 0) {
    Ctx(ctx)->error = "device not found";
    return -3;
  }
  return OpenSlot(Ctx(ctx), slot);
}

int OpenDev(void* ctx, void* list, int index) {
  std::lock_guard<std::mutex> lock(gLock);
  int slot = static_cast<List*>(list)->slots[index];
  Device* d = SlotDevice(slot);
  if (!d || !d->plugged) {
    Ctx(ctx)->error = "device not found";
    return -3;
  }
  return OpenSlot(Ctx(ctx), slot);
}

// Under gLock.
void CloseLocked(Context* c) {
  if (!c->open) return;
  c->open = false;
  Device* d = SlotDevice(c->slot);
  // A context from before an unplug or node reset must not lower the count, which by now belongs
  // to newer opens.
  if (d && d->generation == c->generation) {
    d->openCount--;
    d->stats.closes++;
    // Bytes left unread when the last context closes are dropped, so the next open starts with an
    // empty buffer.
    if (d->openCount == 0) d->rx.clear();
  }
  // Wakes a Read waiting on this context in another thread, which then finds it closed.
  gChanged.notify_all();
}

int Close(void* ctx) {
  std::lock_guard<std::mutex> lock(gLock);
  CloseLocked(Ctx(ctx));
  return 0;
}

// Answers the bytes moved, at most size; 0 means that nothing came within the short wait.
int Read(void* ctx, uint8_t* data, int size) {
  Context* c = Ctx(ctx);
  std::unique_lock<std::mutex> lock(gLock);
  int code;
  Device* d = OpenDevice(c, &code);
  if (!d) return code;
  if (d->fail & FTDISIM_FAIL_READ) {
    c->error = "usb bulk read failed";
    return -1;
  }
  if (d->rx.empty()) {
    // The wait lets go of gLock, so the chip may be gone afterwards and has to be looked up again.
    // It is not repeated: a wake for another chip, or a spurious one, just makes this read answer
    // 0.
    gChanged.wait_for(lock, kReadWait);
    d = OpenDevice(c, &code);
    if (!d) return code;
  }
  int n = 0;
  while (n < size && !d->rx.empty()) {
    data[n++] = d->rx.front();
    d->rx.pop_front();
  }
  d->stats.bytesRead += n;
  if (n > 0 && d->rx.empty()) gChanged.notify_all();
  return n;
}

// Runs locked(chip) under the bus lock on the context's open chip, then, when it answered 0,
// far(ops, user) on the chip's far side outside the lock. The code: locked's, or the context's
// when its chip is not open.
template <typename Locked, typename Far>
int WithChip(Context* c, Locked locked, Far far) {
  int slot, generation;
  {
    std::lock_guard<std::mutex> lock(gLock);
    int code;
    Device* d = OpenDevice(c, &code);
    if (!d) return code;
    int rc = locked(d);
    if (rc != 0) return rc;
    // Taken after locked has run, because NodeReset moves the context to a new generation there;
    // the older number would make CallFarSide drop the event.
    slot = c->slot;
    generation = c->generation;
  }
  CallFarSide(slot, generation, far);
  return 0;
}

// For steps the far side does not hear of. A successful step still passes through CallFarSide, so
// it also waits for a far-side call under way on the chip.
template <typename Locked>
int WithChip(Context* c, Locked locked) {
  return WithChip(c, locked, [](const ftdisim_device_ops*, void*) {});
}

// A step the chip may be made to refuse.
int Refused(Context* c, const Device* d, uint32_t failBit, const char* error) {
  if (!(d->fail & failBit)) return 0;
  c->error = error;
  return -1;
}

// Bytes are counted under the bus lock, then handed to the far side in the caller's thread before
// this returns. It is all or nothing: size on success, otherwise the code.
int Write(void* ctx, const uint8_t* data, int size) {
  Context* c = Ctx(ctx);
  int rc = WithChip(
      c,
      [&](Device* d) {
        if (Refused(c, d, FTDISIM_FAIL_WRITE, "usb bulk write failed")) return -1;
        d->stats.bytesWritten += size;
        return 0;
      },
      [&](const ftdisim_device_ops* ops, void* user) {
        if (ops->write) ops->write(user, data, size);
      });
  return rc == 0 ? size : rc;
}

int SetBaudrate(void* ctx, int baud) {
  Context* c = Ctx(ctx);
  return WithChip(
      c,
      [&](Device* d) {
        if (baud <= 0) return -1;
        if (Refused(c, d, FTDISIM_FAIL_BAUD, "Setting new baudrate failed")) return -1;
        // Set before the far side hears of the change, so that an answer sent from its baud
        // function already passes the rate test in ftdisim_send.
        d->stats.baud = baud;
        d->rx.clear();  // what was on the line at the old rate is lost
        return 0;
      },
      [&](const ftdisim_device_ops* ops, void* user) {
        if (ops->baud) ops->baud(user, baud);
      });
}

// The simulation keeps no line settings; the call just checks that the chip is open and still
// present. SetFlowctrl and SetRts share it.
int SetLineProperty(void* ctx, int, int, int) {
  return WithChip(Ctx(ctx), [](Device*) { return 0; });
}

int SetFlowctrl(void* ctx, int) { return SetLineProperty(ctx, 0, 0, 0); }
int SetRts(void* ctx, int) { return SetLineProperty(ctx, 0, 0, 0); }

// Purge and the chip reset: the receive buffer empties and the far side hears of it.
int Event(void* ctx, int event, uint32_t failBit, int ftdisim_stats::*counter) {
  Context* c = Ctx(ctx);
  return WithChip(
      c,
      [&](Device* d) {
        if (Refused(c, d, failBit, "request failed")) return -1;
        d->stats.*counter += 1;
        d->rx.clear();
        return 0;
      },
      [&](const ftdisim_device_ops* ops, void* user) {
        if (ops->event) ops->event(user, event);
      });
}

int Purge(void* ctx) {
  return Event(ctx, FTDISIM_EVENT_PURGE, FTDISIM_FAIL_PURGE, &ftdisim_stats::purges);
}
int ChipReset(void* ctx) {
  // No fail bit exists for this step, hence the 0.
  return Event(ctx, FTDISIM_EVENT_CHIP_RESET, 0, &ftdisim_stats::chipResets);
}
// A reset of the USB node resets the whole device as the system resets a USB device: every other
// host context loses its hold on the chip (it answers FTDIBUS_ERR_NO_DEVICE until it opens the
// chip again); the context that asked keeps its own.
int NodeReset(void* ctx) {
  Context* c = Ctx(ctx);
  if (!c->open) return -1;
  return WithChip(
      c,
      [&](Device* d) {
        if (Refused(c, d, FTDISIM_FAIL_NODE_RESET, "request failed")) return -1;
        d->stats.nodeResets++;
        d->rx.clear();
        // With three contexts open, openCount goes from 3 to 1. The other two still hold the old
        // generation, so their later closes leave the count alone, while the asking context takes
        // the new number and stays open.
        d->generation++;
        c->generation = d->generation;
        d->openCount = 1;
        // Readers of the other contexts wake up and find that they have lost the chip.
        gChanged.notify_all();
        return 0;
      },
      [](const ftdisim_device_ops* ops, void* user) {
        if (ops->event) ops->event(user, FTDISIM_EVENT_NODE_RESET);
      });
}

int SetBitmode(void* ctx, uint8_t mask, uint8_t mode) {
  return WithChip(
      Ctx(ctx),
      [&](Device* d) {
        // The chip's own mode decides whether ftdisim_send delivers; the copy in stats records
        // what the host set last and outlives a reattach, which resets the chip's mode.
        d->bitmode = mode;
        d->stats.bitmode = mode;
        d->rx.clear();
        return 0;
      },
      [&](const ftdisim_device_ops* ops, void* user) {
        if (ops->bitmode) ops->bitmode(user, mask, mode);
      });
}

int ReadPins(void* ctx, uint8_t* pins) {
  *pins = 0;
  // The caller's byte was zeroed beforehand, so it reads 0 when the chip is not open or its far
  // side has no pins function.
  return WithChip(
      Ctx(ctx), [](Device*) { return 0; },
      [&](const ftdisim_device_ops* ops, void* user) {
        if (ops->pins) *pins = ops->pins(user);
      });
}

int SetLatency(void* ctx, uint8_t ms) {
  // The comma expression stores the value and yields 0, the success code WithChip expects.
  return WithChip(Ctx(ctx), [&](Device* d) { return d->stats.latency = ms, 0; });
}

int UsbSpeed(void* ctx) {
  int speed = 0;
  int rc = WithChip(Ctx(ctx), [&](Device* d) { return speed = d->speed, 0; });
  return rc == 0 ? speed : rc;
}

// Copies the chip's EEPROM into the context. Decoding works on this copy, so later changes to the
// chip stay unseen until the next read.
int EepromRead(void* ctx) {
  Context* c = Ctx(ctx);
  return WithChip(c, [&](Device* d) {
    memcpy(c->eeprom, d->eeprom, sizeof d->eeprom);
    c->eepromRead = true;
    return 0;
  });
}

// Decodes the EEPROM read as the chip lays it out: the checksum over the first 63 words in the
// last two bytes; the string descriptors of the manufacturer, the product and the serial found
// through the pointer (0x80 | offset) and length byte pairs at bytes 14..19, each character in
// the low byte of a 16-bit unit. A descriptor reaching past the EEPROM is cut at its end.
int EepromDecode(void* ctx, int) {
  Context* c = Ctx(ctx);
  c->eepromDecoded = false;
  if (!c->eepromRead) {
    c->error = "no EEPROM read";
    return -1;
  }
  const uint8_t* e = c->eeprom;
  // With 128 bytes this is word 63, so the sum covers bytes 0 to 125 and is compared with bytes
  // 126 and 127, low byte first.
  const int last = FTDISIM_EEPROM_SIZE / 2 - 1;
  uint16_t sum = ftdibus_eeprom_checksum(e, last);
  if ((e[2 * last] | e[2 * last + 1] << 8) != sum) {
    c->error = "EEPROM checksum error";
    return -1;
  }
  for (int k = 0; k < 3; ++k) {
    // The mask strips the 0x80 flag: a pointer byte of 0x98 gives offset 24.
    int at = e[14 + 2 * k] & (FTDISIM_EEPROM_SIZE - 1);
    // The length byte includes the two-byte descriptor header: 10 gives 4 characters, read at
    // offsets 26, 28, 30 and 32 in the example above. A length of 0 gives -1, and the string stays
    // empty.
    int chars = e[15 + 2 * k] / 2 - 1;
    c->strings[k].clear();
    for (int j = 0; j < chars && at + 2 + 2 * j < FTDISIM_EEPROM_SIZE; ++j)
      c->strings[k] += static_cast<char>(e[at + 2 + 2 * j]);
  }
  c->eepromDecoded = true;
  return 0;
}

// Needs an open chip even though most values come from the context's image. Before a successful
// decode the ids come from the chip's description and the other decoded fields read 0. An unknown
// name also gives 0 with success.
int EepromValue(void* ctx, int name, int* value) {
  Context* c = Ctx(ctx);
  return WithChip(c, [&](Device* d) {
    const uint8_t* e = c->eeprom;
    bool blank = true;
    // One byte other than 0xFF anywhere in the image is enough to make it not blank.
    for (uint8_t b : c->eeprom) blank = blank && b == 0xFF;
    bool decoded = c->eepromDecoded;
    switch (name) {
      case FTDIBUS_EEPROM_VENDOR_ID: *value = decoded ? e[2] | e[3] << 8 : d->vid; break;
      case FTDIBUS_EEPROM_PRODUCT_ID: *value = decoded ? e[4] | e[5] << 8 : d->pid; break;
      // Bits 6 and 5 of byte 8 are the power flags: 0xA0 means not self-powered, but with remote
      // wakeup.
      case FTDIBUS_EEPROM_SELF_POWERED: *value = decoded ? (e[8] >> 6) & 1 : 0; break;
      case FTDIBUS_EEPROM_REMOTE_WAKEUP: *value = decoded ? (e[8] >> 5) & 1 : 0; break;
      // Stored in units of 2 mA, so a byte of 45 gives 90.
      case FTDIBUS_EEPROM_MAX_POWER: *value = decoded ? 2 * e[9] : 0; break;
      case FTDIBUS_EEPROM_USE_SERIAL: *value = decoded ? (e[10] >> 3) & 1 : 0; break;
      case FTDIBUS_EEPROM_USE_USB_VERSION: *value = decoded ? (e[10] >> 4) & 1 : 0; break;
      case FTDIBUS_EEPROM_USB_VERSION: *value = decoded ? e[12] | e[13] << 8 : 0; break;
      // A blank (erased) EEPROM has no size.
      case FTDIBUS_EEPROM_CHIP_SIZE:
        *value = c->eepromRead && blank ? -1 : FTDISIM_EEPROM_SIZE;
        break;
      case FTDIBUS_EEPROM_CHIP_TYPE: *value = 6; break;  // an R-type chip
      default: *value = 0; break;
    }
    return 0;
  });
}

// Works from the strings EepromDecode stored and does not need the chip to be open. A null buffer
// skips that string.
int EepromGetStrings(void* ctx, char* m, int mlen, char* p, int plen, char* s, int slen) {
  Context* c = Ctx(ctx);
  if (!c->eepromDecoded) {
    c->error = "EEPROM not decoded";
    return -1;
  }
  CopyString(m, mlen, c->strings[0]);
  CopyString(p, plen, c->strings[1]);
  CopyString(s, slen, c->strings[2]);
  return 0;
}

// Ignores the given strings and zeroes the context's image; the chip is untouched until
// EepromWrite. The old decode is dropped because it no longer describes the image.
int EepromInitdefaults(void* ctx, const char*, const char*, const char*) {
  memset(Ctx(ctx)->eeprom, 0, sizeof Ctx(ctx)->eeprom);
  Ctx(ctx)->eepromDecoded = false;
  return 0;
}

// Erases the chip's copy at once. The context's image stays as it was, so a blank chip is seen
// after another EepromRead.
int EepromErase(void* ctx) {
  return WithChip(Ctx(ctx), [](Device* d) { return memset(d->eeprom, 0xFF, sizeof d->eeprom), 0; });
}

// Copies at most the EEPROM's size, so a request for 200 bytes fills 128. It answers 0 and not the
// count, unlike ftdisim_eeprom_get.
int EepromGetBuf(void* ctx, uint8_t* buf, int size) {
  if (!buf || size < 0) return -1;
  int n = size < FTDISIM_EEPROM_SIZE ? size : FTDISIM_EEPROM_SIZE;
  memcpy(buf, Ctx(ctx)->eeprom, static_cast<size_t>(n));
  return 0;
}

// A shorter buffer replaces the leading bytes and leaves the rest of the image; a longer one is
// refused whole.
int EepromSetBuf(void* ctx, const uint8_t* buf, int size) {
  if (!buf || size < 0 || size > FTDISIM_EEPROM_SIZE) return -1;
  memcpy(Ctx(ctx)->eeprom, buf, static_cast<size_t>(size));
  return 0;
}

// The image is stored as it stands, with no checksum worked out, so it must already carry a
// correct one for a later EepromDecode to accept it.
int EepromWrite(void* ctx) {
  Context* c = Ctx(ctx);
  return WithChip(c, [&](Device* d) { return memcpy(d->eeprom, c->eeprom, sizeof d->eeprom), 0; });
}

// Positional, in the member order of ftdibus_backend.
const ftdibus_backend kSimulated = {
    "simulated",     CtxNew,       CtxFree,         ErrorString,
    FindAll,         ListFree,     GetStrings,      OpenDesc,
    OpenIndex,       OpenDev,      Close,           Read,
    Write,           SetBaudrate,  SetLineProperty, SetFlowctrl,
    SetRts,          Purge,        SetBitmode,      ReadPins,
    SetLatency,      ChipReset,    NodeReset,       UsbSpeed,
    EepromRead,      EepromDecode, EepromValue,     EepromInitdefaults,
    EepromErase,     EepromGetBuf, EepromSetBuf,    EepromWrite,
    EepromGetStrings};

}  // namespace

const ftdibus_backend* ftdisim_backend() { return &kSimulated; }

// Takes the lowest free slot. The strings are copied, but ops and user are kept as pointers and
// must stay valid until ftdisim_remove returns.
int ftdisim_attach(const ftdisim_device_desc* desc) {
  if (!desc) return -1;
  std::lock_guard<std::mutex> lock(gLock);
  for (int i = 0; i < FTDISIM_MAX_DEVICES; ++i) {
    Device& d = gDevices[i];
    if (d.used) continue;
    d.used = true;
    d.plugged = true;
    // Counted on, not reset, so contexts left over from the slot's previous chip stay dead.
    d.generation++;
    d.vid = desc->vid;
    d.pid = desc->pid;
    d.manufacturer = desc->manufacturer ? desc->manufacturer : "";
    d.description = desc->description ? desc->description : "";
    d.serial = desc->serial ? desc->serial : "";
    d.farBaud = desc->baud;
    d.ops = desc->ops;
    d.user = desc->user;
    d.fail = 0;
    d.speed = 2;
    d.openCount = 0;
    d.bitmode = FTDIBUS_BITMODE_RESET;
    d.rx.clear();
    d.stats = ftdisim_stats{};
    memset(d.eeprom, 0xFF, sizeof d.eeprom);
    return i;
  }
  return -1;
}

// The slot stays taken and keeps the chip's identity, EEPROM, stats and fail bits. Unlike
// ftdisim_remove, this does not wait for a far-side call under way.
int ftdisim_detach(int slot) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d) return -1;
  d->plugged = false;
  d->generation++;
  d->openCount = 0;
  d->rx.clear();
  gChanged.notify_all();
  return 0;
}

// The generation was already raised by the detach, so it is not raised here. A chip that is still
// plugged in is left alone.
int ftdisim_reattach(int slot) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d) return -1;
  if (!d->plugged) {
    d->plugged = true;
    d->bitmode = FTDIBUS_BITMODE_RESET;
  }
  return 0;
}

// Once this returns, the caller may free what user points to: new calls are stopped by the cleared
// slot and an old one has been waited for.
int ftdisim_remove(int slot) {
  {
    // This lock ends with the block, before the call mutex is taken; holding both here would
    // deadlock with a CallFarSide that has the call mutex and is waiting for gLock.
    std::lock_guard<std::mutex> lock(gLock);
    Device* d = SlotDevice(slot);
    if (!d) return -1;
    d->used = false;
    d->plugged = false;
    d->generation++;
    d->openCount = 0;
    d->ops = nullptr;
    d->user = nullptr;
    d->rx.clear();
    gChanged.notify_all();
  }
  // A call into the far side that started before waits here until it is done.
  std::lock_guard<std::mutex> drain(gDevices[slot].call);
  return 0;
}

// Empty slots answer -1, which is ignored.
void ftdisim_clear() {
  for (int i = 0; i < FTDISIM_MAX_DEVICES; ++i) ftdisim_remove(i);
}

// Takes the bus lock alone, so a far-side function may call it. The bytes are queued all together
// or not at all.
int ftdisim_send(int slot, const uint8_t* data, int length) {
  if (!data || length <= 0) return 0;
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d || !d->plugged || d->openCount == 0 || d->bitmode != FTDIBUS_BITMODE_RESET) return 0;
  // A chip with a rate of 9600 delivers nothing until the host has set exactly 9600; after an
  // attach the host's rate is 0. A far rate of 0 skips the test.
  if (d->farBaud != 0 && d->stats.baud != d->farBaud) return 0;
  d->rx.insert(d->rx.end(), data, data + length);
  gChanged.notify_all();
  return length;
}

int ftdisim_pending(int slot) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  return d ? static_cast<int>(d->rx.size()) : 0;
}

int ftdisim_is_open(int slot) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  return d && d->plugged && d->openCount > 0 ? 1 : 0;
}

// Replaces the whole set of fail bits, so 0 makes the chip work normally again.
int ftdisim_fail(int slot, uint32_t bits) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d) return -1;
  d->fail = bits;
  return 0;
}

int ftdisim_set_speed(int slot, int speed) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d) return -1;
  d->speed = speed;
  return 0;
}

int ftdisim_stats_get(int slot, ftdisim_stats* out) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d || !out) return -1;
  *out = d->stats;
  return 0;
}

// Open contexts keep the image they hold and see the new contents after their next EepromRead.
int ftdisim_eeprom_set(int slot, const uint8_t* buf, int size) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d || !buf || size < 0 || size > FTDISIM_EEPROM_SIZE) return -1;
  memset(d->eeprom, 0xFF, sizeof d->eeprom);
  memcpy(d->eeprom, buf, static_cast<size_t>(size));
  return size;
}

// A size above the EEPROM's is cut, so asking for 200 bytes copies and answers 128.
int ftdisim_eeprom_get(int slot, uint8_t* buf, int size) {
  std::lock_guard<std::mutex> lock(gLock);
  Device* d = SlotDevice(slot);
  if (!d || !buf || size < 0) return -1;
  int n = size < FTDISIM_EEPROM_SIZE ? size : FTDISIM_EEPROM_SIZE;
  memcpy(buf, d->eeprom, static_cast<size_t>(n));
  return n;
}
