#include "io/usbsim.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct SimDevice {
  int used;
  int attached;
  uint32_t generation;  // changes on every plug-in, so old handles and lists go stale
  int address;
  usbsim_device_desc desc;
  int refuse;
  uint32_t fail;
  int kernelDriver;
  usbsim_stats stats;
  int busy;  // calls into the device's side under way (its transfers and resets)
};

struct SimRef {  // one entry of a device list, and one open handle
  int slot;
  uint32_t generation;
  int claimed;
};

}  // namespace

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gSideDone = PTHREAD_COND_INITIALIZER;  // a device's busy count went down
static SimDevice gDevices[USBSIM_MAX_DEVICES];
// The slot whose side this thread runs (-1: none): a device that removes itself from inside
// its own transfer does not wait for that transfer.
static thread_local int tSideSlot = -1;
static int gNextAddress = 1;

static const int kSimBus = 1;

// Locks the bus and gives the device behind a reference while it is still the same plug-in.
static SimDevice* LockLive(const SimRef* ref) {
  pthread_mutex_lock(&gLock);
  if (!ref || ref->slot < 0 || ref->slot >= USBSIM_MAX_DEVICES) return nullptr;
  SimDevice* d = &gDevices[ref->slot];
  if (!d->used || !d->attached || d->generation != ref->generation) return nullptr;
  return d;
}

static int NewAddress() {
  for (int tries = 0; tries < 127; tries++) {
    int a = gNextAddress;
    gNextAddress = gNextAddress % 127 + 1;
    int taken = 0;
    for (auto& d : gDevices) taken |= d.used && d.attached && d.address == a;
    if (!taken) return a;
  }
  return 0;
}

static int SimStart() { return 0; }
static void SimStop() {}

static int SimListGet(void*** list) {
  pthread_mutex_lock(&gLock);
  int n = 0;
  SimRef** refs = (SimRef**)calloc(USBSIM_MAX_DEVICES + 1, sizeof(SimRef*));
  if (!refs) {
    pthread_mutex_unlock(&gLock);
    return -1;
  }
  for (int i = 0; i < USBSIM_MAX_DEVICES; i++) {
    if (!gDevices[i].used || !gDevices[i].attached) continue;
    SimRef* r = (SimRef*)calloc(1, sizeof(SimRef));
    if (!r) break;
    r->slot = i;
    r->generation = gDevices[i].generation;
    refs[n++] = r;
  }
  pthread_mutex_unlock(&gLock);
  *list = (void**)refs;
  return n;
}

static void SimListFree(void** list) {
  if (!list) return;
  for (int i = 0; list[i]; i++) free(list[i]);
  free(list);
}

static int SimDescriptor(void* dev, int* vid, int* pid) {
  SimDevice* d = LockLive((SimRef*)dev);
  int rc = -1;
  if (d && !(d->fail & USBSIM_FAIL_DESCRIPTOR)) {
    *vid = d->desc.vid;
    *pid = d->desc.pid;
    rc = 0;
  }
  pthread_mutex_unlock(&gLock);
  return rc;
}

static int SimOpen(void* dev, void** handle) {
  *handle = nullptr;
  SimDevice* d = LockLive((SimRef*)dev);
  int rc = USBDEV_ERR_GONE;
  if (d && (d->fail & USBSIM_FAIL_OPEN))
    rc = USBDEV_ERR_OTHER;
  else if (d) {
    SimRef* h = (SimRef*)calloc(1, sizeof(SimRef));
    if (h) {
      *h = *(SimRef*)dev;
      d->stats.opens++;
      *handle = h;
      rc = 0;
    } else {
      rc = USBDEV_ERR_OTHER;
    }
  }
  pthread_mutex_unlock(&gLock);
  return rc;
}

static void SimClose(void* handle) {
  SimRef* h = (SimRef*)handle;
  if (!h) return;
  SimDevice* d = LockLive(h);
  if (d) {
    d->stats.closes++;
    if (h->claimed) d->stats.claimed = 0;
  }
  pthread_mutex_unlock(&gLock);
  free(h);
}

static int SimKernelActive(void* handle, int) {
  SimDevice* d = LockLive((SimRef*)handle);
  int rc = d ? d->kernelDriver : USBDEV_ERR_GONE;
  pthread_mutex_unlock(&gLock);
  return rc;
}

static int SimKernelDetach(void* handle, int) {
  SimDevice* d = LockLive((SimRef*)handle);
  int rc = USBDEV_ERR_GONE;
  if (d) {
    d->kernelDriver = 0;
    d->stats.kernelDetaches++;
    rc = 0;
  }
  pthread_mutex_unlock(&gLock);
  return rc;
}

// A configuring step: 0, the refusal when `bit` is set, or gone.
static int SimStep(void* handle, uint32_t bit, void (*apply)(SimDevice*, SimRef*, int), int arg) {
  SimRef* h = (SimRef*)handle;
  SimDevice* d = LockLive(h);
  int rc = USBDEV_ERR_GONE;
  if (d && (d->fail & bit))
    rc = USBDEV_ERR_OTHER;
  else if (d) {
    if (apply) apply(d, h, arg);
    rc = 0;
  }
  pthread_mutex_unlock(&gLock);
  return rc;
}

static int SimSetConfig(void* handle, int configuration) {
  return SimStep(
      handle, USBSIM_FAIL_CONFIG, [](SimDevice* d, SimRef*, int c) { d->stats.configuration = c; },
      configuration);
}

static int SimClaim(void* handle, int interface) {
  return SimStep(
      handle, USBSIM_FAIL_CLAIM,
      [](SimDevice* d, SimRef* h, int) {
        d->stats.claimed = 1;
        h->claimed = 1;
      },
      interface);
}

static int SimRelease(void* handle, int interface) {
  return SimStep(
      handle, USBSIM_FAIL_RELEASE,
      [](SimDevice* d, SimRef* h, int) {
        d->stats.claimed = 0;
        h->claimed = 0;
      },
      interface);
}

static int SimClearHalt(void* handle, int endpoint) {
  return SimStep(
      handle, 0, [](SimDevice* d, SimRef*, int) { d->stats.clearHalts++; }, endpoint);
}

// The device's side of a transfer or reset runs without the bus lock. The slot's busy count
// holds usbsim_remove back until the side has returned (the device's owner frees it after the
// remove); EnterSide counts the call under the lock, LeaveSide ends it and says whether the
// device is still the same plug-in.
static void EnterSide(SimDevice* d) { d->busy++; }

static bool LeaveSide(const SimRef* h) {
  pthread_mutex_lock(&gLock);
  SimDevice* d = &gDevices[h->slot];
  if (--d->busy == 0) pthread_cond_broadcast(&gSideDone);
  const bool live = d->used && d->attached && d->generation == h->generation;
  pthread_mutex_unlock(&gLock);
  return live;
}

// Calls the side on this thread, marked as inside the slot's side.
template <typename Fn>
static int RunSide(const SimRef* h, Fn side) {
  const int outer = tSideSlot;
  tSideSlot = h->slot;
  const int rc = side();
  tSideSlot = outer;
  return rc;
}

static int SimReset(void* handle) {
  SimDevice* d = LockLive((SimRef*)handle);
  int rc = USBDEV_ERR_GONE;
  int (*reset)(void*) = nullptr;
  void* user = nullptr;
  if (d && (d->fail & USBSIM_FAIL_RESET))
    rc = USBDEV_ERR_OTHER;
  else if (d) {
    d->stats.resets++;
    reset = d->desc.ops ? d->desc.ops->reset : nullptr;
    user = d->desc.user;
    if (reset) EnterSide(d);
    rc = 0;
  }
  pthread_mutex_unlock(&gLock);
  if (rc == 0 && reset) {
    const SimRef* h = (const SimRef*)handle;
    rc = RunSide(h, [&] { return reset(user); });
    LeaveSide(h);
  }
  return rc;
}

static int SimMaxPacket(void* handle, int) {
  SimDevice* d = LockLive((SimRef*)handle);
  int rc = d ? (d->desc.maxPacket > 0 ? d->desc.maxPacket : 64) : USBDEV_ERR_GONE;
  pthread_mutex_unlock(&gLock);
  return rc;
}

static int SimBus(void* handle) {
  SimDevice* d = LockLive((SimRef*)handle);
  pthread_mutex_unlock(&gLock);
  return d ? kSimBus : -1;
}

static int SimAddress(void* handle) {
  SimDevice* d = LockLive((SimRef*)handle);
  int a = d ? d->address : -1;
  pthread_mutex_unlock(&gLock);
  return a;
}

// Counts a transfer and hands out the device's side of it, without keeping the bus lock;
// 0 (the side then runs until LeaveSide), gone, or the refusal the test set. A device unplugged
// while its side ran answers gone, whatever its side did.
static int BeginTransfer(SimRef* h, const usbsim_device_ops** ops, void** user) {
  SimDevice* d = LockLive(h);
  if (!d) {
    pthread_mutex_unlock(&gLock);
    return USBDEV_ERR_GONE;
  }
  d->stats.transfers++;
  int refuse = d->refuse;
  *ops = d->desc.ops;
  *user = d->desc.user;
  if (refuse == 0) EnterSide(d);
  pthread_mutex_unlock(&gLock);
  return refuse;
}

static int SimTransfer(void* handle, int endpoint, int interrupt, int in, uint8_t* data, int length,
                       int* transferred, unsigned timeout) {
  SimRef* h = (SimRef*)handle;
  *transferred = 0;
  const usbsim_device_ops* ops = nullptr;
  void* user = nullptr;
  int begun = BeginTransfer(h, &ops, &user);
  if (begun != 0) return begun;

  const int rc = RunSide(h, [&]() -> int {
    if (in) {
      return ops && ops->read
                 ? ops->read(user, endpoint, interrupt, data, length, transferred, timeout)
                 : USBDEV_ERR_TIMEOUT;
    }
    if (ops && ops->write) {
      return ops->write(user, endpoint, interrupt, data, length, transferred, timeout);
    }
    *transferred = length;
    return USBDEV_OK;
  });
  if (!LeaveSide(h)) {
    *transferred = 0;
    return USBDEV_ERR_GONE;
  }
  if (*transferred < 0) *transferred = 0;
  if (*transferred > length) *transferred = length;
  return rc;
}

static int SimBulk(void* handle, int endpoint, uint8_t* data, int length, int* transferred,
                   unsigned timeout) {
  return SimTransfer(handle, endpoint, 0, (endpoint & 0x80) != 0, data, length, transferred,
                     timeout);
}

static int SimInterrupt(void* handle, int endpoint, uint8_t* data, int length, int* transferred,
                        unsigned timeout) {
  return SimTransfer(handle, endpoint, 1, (endpoint & 0x80) != 0, data, length, transferred,
                     timeout);
}

static int SimControl(void* handle, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t* data, uint16_t length, unsigned) {
  SimRef* h = (SimRef*)handle;
  const usbsim_device_ops* ops = nullptr;
  void* user = nullptr;
  int begun = BeginTransfer(h, &ops, &user);
  if (begun != 0) return begun;
  if (!ops || !ops->control) {
    LeaveSide(h);
    return 0;
  }
  usbdev_setup setup;
  memset(&setup, 0, sizeof setup);
  setup.requestType = type;
  setup.request = request;
  setup.value = value;
  setup.index = index;
  setup.length = length;
  if (data && length)
    memcpy(setup.data, data, length > sizeof setup.data ? sizeof setup.data : length);
  const int rc = RunSide(h, [&] { return ops->control(user, &setup, data); });
  return LeaveSide(h) ? rc : USBDEV_ERR_GONE;
}

static int SimPlace(void* dev, int* bus, int* address) {
  *bus = SimBus(dev);
  *address = SimAddress(dev);
  return *address >= 0 ? 0 : USBDEV_ERR_GONE;
}

// The reset through a device node: the device at that place takes a reset, as through a handle,
// without being opened or its kernel driver detached.
static int SimResetNode(int bus, int address) {
  SimRef ref = {-1, 0, 0};
  pthread_mutex_lock(&gLock);
  for (int i = 0; i < USBSIM_MAX_DEVICES && bus == kSimBus; i++) {
    const SimDevice& d = gDevices[i];
    if (!d.used || !d.attached || d.address != address) continue;
    ref.slot = i;
    ref.generation = d.generation;
    break;
  }
  pthread_mutex_unlock(&gLock);
  return ref.slot < 0 ? USBDEV_ERR_GONE : SimReset(&ref);
}

static const usbdev_backend gSimBackend = {
    "simulated", SimStart,     SimStop,         SimListGet,      SimListFree,  SimDescriptor,
    SimOpen,     SimClose,     SimKernelActive, SimKernelDetach, SimSetConfig, SimClaim,
    SimRelease,  SimReset,     SimClearHalt,    SimMaxPacket,    SimBus,       SimAddress,
    SimBulk,     SimInterrupt, SimControl,      SimPlace,        SimResetNode,
};

const usbdev_backend* usbsim_backend() { return &gSimBackend; }

// Locks the bus and gives the slot's device (attached or not), or null.
static SimDevice* LockSlot(int slot) {
  pthread_mutex_lock(&gLock);
  if (slot < 0 || slot >= USBSIM_MAX_DEVICES || !gDevices[slot].used) return nullptr;
  return &gDevices[slot];
}

int usbsim_attach(const usbsim_device_desc* desc) {
  if (!desc) return -1;
  pthread_mutex_lock(&gLock);
  int slot = -1;
  for (int i = 0; i < USBSIM_MAX_DEVICES; i++) {
    if (!gDevices[i].used && gDevices[i].busy == 0) {
      slot = i;
      break;
    }
  }
  if (slot >= 0) {
    SimDevice* d = &gDevices[slot];
    uint32_t generation = d->generation;
    memset(d, 0, sizeof *d);
    d->used = 1;
    d->attached = 1;
    d->generation = generation + 1;
    d->desc = *desc;
    d->address = NewAddress();
  }
  pthread_mutex_unlock(&gLock);
  return slot;
}

int usbsim_detach(int slot) {
  SimDevice* d = LockSlot(slot);
  int rc = -1;
  if (d) {
    d->attached = 0;
    d->stats.claimed = 0;
    d->generation++;
    rc = 0;
  }
  pthread_mutex_unlock(&gLock);
  return rc;
}

int usbsim_reattach(int slot) {
  SimDevice* d = LockSlot(slot);
  int rc = -1;
  if (d) {
    if (d->attached) d->generation++;
    d->attached = 0;
    d->address = NewAddress();
    d->attached = 1;
    d->stats.claimed = 0;
    d->generation++;
    rc = 0;
  }
  pthread_mutex_unlock(&gLock);
  return rc;
}

int usbsim_find(int vid, int pid) {
  pthread_mutex_lock(&gLock);
  int slot = -1;
  for (int i = 0; i < USBSIM_MAX_DEVICES && slot < 0; i++) {
    const SimDevice& d = gDevices[i];
    if (d.used && d.attached && d.desc.vid == vid && d.desc.pid == pid) slot = i;
  }
  pthread_mutex_unlock(&gLock);
  return slot;
}

int usbsim_is_attached(int slot) {
  SimDevice* d = LockSlot(slot);
  int a = d ? d->attached : 0;
  pthread_mutex_unlock(&gLock);
  return a;
}

int usbsim_refuse(int slot, int code) {
  SimDevice* d = LockSlot(slot);
  if (d) d->refuse = code;
  pthread_mutex_unlock(&gLock);
  return d ? 0 : -1;
}

int usbsim_fail(int slot, uint32_t bits) {
  SimDevice* d = LockSlot(slot);
  if (d) d->fail = bits;
  pthread_mutex_unlock(&gLock);
  return d ? 0 : -1;
}

int usbsim_kernel_driver(int slot, int active) {
  SimDevice* d = LockSlot(slot);
  if (d) d->kernelDriver = active ? 1 : 0;
  pthread_mutex_unlock(&gLock);
  return d ? 0 : -1;
}

int usbsim_stats_get(int slot, usbsim_stats* out) {
  SimDevice* d = LockSlot(slot);
  if (d && out) *out = d->stats;
  pthread_mutex_unlock(&gLock);
  return d && out ? 0 : -1;
}

int usbsim_address(int slot) {
  SimDevice* d = LockSlot(slot);
  int a = d && d->attached ? d->address : -1;
  pthread_mutex_unlock(&gLock);
  return a;
}

int usbsim_remove(int slot) {
  SimDevice* d = LockSlot(slot);
  if (d) {
    d->attached = 0;
    d->generation++;  // no transfer begins any more
    // The device's owner frees it once this returns: its side must have left every call, but
    // the one this thread makes when the device removes itself from inside its side.
    const int own = tSideSlot == slot ? 1 : 0;
    while (d->busy > own) pthread_cond_wait(&gSideDone, &gLock);
    d->used = 0;
  }
  pthread_mutex_unlock(&gLock);
  return d ? 0 : -1;
}

void usbsim_clear() {
  pthread_mutex_lock(&gLock);
  for (auto& d : gDevices) {
    d.used = 0;
    d.attached = 0;
    d.generation++;
  }
  pthread_mutex_unlock(&gLock);
}
