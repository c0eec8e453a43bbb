/*
 * Opens USB devices and moves data through a table of backend functions, libusb's by default.
 * Opening goes through one bus search, which starts the helper on first use, matches the ids and
 * opens the device; the interface is then claimed and the handle wrapped in a usbdev record kept
 * in a shared list. Transfers run on that record and leave their byte counts in it. Closing undoes
 * the claim and drops the record, and stopping the helper does the same for whatever is still
 * listed. The backend has to be chosen before the first search or open, since it cannot be changed
 * while the helper is started.
 */
#include "io/usbdev.h"

#include <fcntl.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>

#include "core/thread.h"
#include "io/usbsim.h"

// ---------------------------------------------------------------------------------------------
// libusb backend

static libusb_context* gLibusb;

static int LuStart() {
  if (libusb_init(&gLibusb) != 0) {
    // Null marks the context as absent, so LuStop skips libusb_exit.
    gLibusb = nullptr;
    return -1;
  }
  libusb_set_option(gLibusb, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
  return 0;
}

static void LuStop() {
  if (gLibusb) libusb_exit(gLibusb);
  gLibusb = nullptr;
}

// On failure the negative libusb code is returned and *list is left untouched, so there is nothing
// to free.
static int LuListGet(void*** list) {
  libusb_device** devs = nullptr;
  ssize_t n = libusb_get_device_list(gLibusb, &devs);
  if (n < 0) return (int)n;
  *list = (void**)devs;
  return (int)n;
}

// The 1 also drops the list's reference on each device. A device opened from the list stays valid,
// because its libusb handle holds a reference of its own.
static void LuListFree(void** list) { libusb_free_device_list((libusb_device**)list, 1); }

static int LuDescriptor(void* dev, int* vid, int* pid) {
  libusb_device_descriptor d;
  int rc = libusb_get_device_descriptor((libusb_device*)dev, &d);
  if (rc != 0) return rc;
  *vid = d.idVendor;
  *pid = d.idProduct;
  return 0;
}

static int LuOpen(void* dev, void** handle) {
  // libusb fills h only on success, so the caller receives null when the open fails.
  libusb_device_handle* h = nullptr;
  int rc = libusb_open((libusb_device*)dev, &h);
  *handle = h;
  return rc;
}

static void LuClose(void* h) { libusb_close((libusb_device_handle*)h); }
static int LuKernelActive(void* h, int i) {
  return libusb_kernel_driver_active((libusb_device_handle*)h, i);
}
static int LuKernelDetach(void* h, int i) {
  return libusb_detach_kernel_driver((libusb_device_handle*)h, i);
}
static int LuSetConfig(void* h, int c) {
  return libusb_set_configuration((libusb_device_handle*)h, c);
}
static int LuClaim(void* h, int i) { return libusb_claim_interface((libusb_device_handle*)h, i); }
static int LuRelease(void* h, int i) {
  return libusb_release_interface((libusb_device_handle*)h, i);
}
static int LuReset(void* h) { return libusb_reset_device((libusb_device_handle*)h); }
static int LuClearHalt(void* h, int ep) {
  return libusb_clear_halt((libusb_device_handle*)h, (unsigned char)ep);
}
static int LuMaxPacket(void* h, int ep) {
  return libusb_get_max_packet_size(libusb_get_device((libusb_device_handle*)h), (unsigned char)ep);
}
static int LuBus(void* h) {
  return libusb_get_bus_number(libusb_get_device((libusb_device_handle*)h));
}
static int LuAddress(void* h) {
  return libusb_get_device_address(libusb_get_device((libusb_device_handle*)h));
}

// Works on a listed device without a handle, which lets FindDevice ask skip before it opens
// anything.
static int LuPlace(void* dev, int* bus, int* address) {
  *bus = libusb_get_bus_number((libusb_device*)dev);
  *address = libusb_get_device_address((libusb_device*)dev);
  return 0;
}

static int LuResetNode(int bus, int address) {
  char node[64];
  // Both numbers are padded to three digits: bus 1, address 12 gives /dev/bus/usb/001/012.
  snprintf(node, sizeof node, "/dev/bus/usb/%03i/%03i", bus, address);
  int fd = open(node, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ioctl(fd, USBDEVFS_RESET, 0);
  close(fd);
  return rc == 0 ? 0 : -1;
}

static int LuBulk(void* h, int ep, uint8_t* data, int length, int* transferred, unsigned timeout) {
  int rc = libusb_bulk_transfer((libusb_device_handle*)h, (unsigned char)ep, data, length,
                                transferred, timeout);
  return usbdev_result_from_libusb(rc);
}

static int LuInterrupt(void* h, int ep, uint8_t* data, int length, int* transferred,
                       unsigned timeout) {
  int rc = libusb_interrupt_transfer((libusb_device_handle*)h, (unsigned char)ep, data, length,
                                     transferred, timeout);
  return usbdev_result_from_libusb(rc);
}

static int LuControl(void* h, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                     uint8_t* data, uint16_t length, unsigned timeout) {
  int rc = libusb_control_transfer((libusb_device_handle*)h, type, request, value, index, data,
                                   length, timeout);
  // A result of 0 or more is a byte count and must bypass the mapping, which would turn 18 bytes
  // into USBDEV_ERR_OTHER.
  return rc >= 0 ? rc : usbdev_result_from_libusb(rc);
}

// The entries are positional and must follow the field order of usbdev_backend. Neighbours such as
// LuClaim and LuRelease have the same signature, so swapping them would still compile.
static const usbdev_backend gLibusbBackend = {
    "libusb",  LuStart,     LuStop,         LuListGet,      LuListFree,  LuDescriptor,
    LuOpen,    LuClose,     LuKernelActive, LuKernelDetach, LuSetConfig, LuClaim,
    LuRelease, LuReset,     LuClearHalt,    LuMaxPacket,    LuBus,       LuAddress,
    LuBulk,    LuInterrupt, LuControl,      LuPlace,        LuResetNode,
};

// The two code sets overlap in value, so a raw libusb code must not be passed on: libusb's timeout
// is -7, which here is USBDEV_ERR_PIPE.
int usbdev_result_from_libusb(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return USBDEV_OK;
    case LIBUSB_ERROR_PIPE: return USBDEV_ERR_PIPE;
    case LIBUSB_ERROR_OVERFLOW: return USBDEV_ERR_OVERFLOW;
    case LIBUSB_ERROR_TIMEOUT: return USBDEV_ERR_TIMEOUT;
    case LIBUSB_ERROR_NO_DEVICE: return USBDEV_ERR_GONE;
    default: return USBDEV_ERR_OTHER;
  }
}

// ---------------------------------------------------------------------------------------------
// Helper state

static const usbdev_backend* gBackend = &gLibusbBackend;
// Set once the bus is started; the first open starts it, from whichever thread opens first.
static int gStarted;
// A std::mutex needs no set-up call, so it can be held while usbdev_init initialises the two locks
// below.
static std::mutex gStartLock;  // serialises start and stop
// The acquire load pairs with the release stores in usbdev_init and usbdev_exit: a thread that
// reads 1 also sees the initialised locks and the emptied list.
static int Started() { return __atomic_load_n(&gStarted, __ATOMIC_ACQUIRE); }
static Mutex gEnumLock;  // serialises bus enumeration
static Mutex gListLock;  // guards the open-device list (open and close run on several threads)
// Heap array of gOpenCapacity slots, the first gOpenCount in use, in the order the devices were
// opened.
static usbdev** gOpen;
static int gOpenCount;
static int gOpenCapacity;

int usbdev_backend_select(const char* name) {
  if (!name) return -1;
  const usbdev_backend* b = nullptr;
  if (strcmp(name, "libusb") == 0)
    b = &gLibusbBackend;
  else if (strcmp(name, "simulated") == 0)
    b = usbsim_backend();
  if (!b) return -1;
  // Once started, naming the backend already in use still answers 0; only a real change is
  // refused.
  if (Started()) return b == gBackend ? 0 : -2;
  gBackend = b;
  return 0;
}

const char* usbdev_backend_name() { return gBackend->name; }

int usbdev_started() { return Started(); }

int usbdev_init() {
  if (Started()) return 0;
  std::lock_guard<std::mutex> hold(gStartLock);
  // Checked again under the lock, because another thread may have finished the start while this
  // one waited.
  if (Started()) return 0;
  if (gBackend->start() != 0) return -1;
  if (MutexInit(&gEnumLock) != 0 || MutexInit(&gListLock) != 0) {
    gBackend->stop();
    return -1;
  }
  free(gOpen);
  gOpen = nullptr;
  gOpenCount = gOpenCapacity = 0;
  // Published last: other threads skip the lock as soon as they read 1, so everything above must
  // be ready by then.
  __atomic_store_n(&gStarted, 1, __ATOMIC_RELEASE);
  return 0;
}

static void ListAdd(usbdev* dev) {
  MutexLockWait(&gListLock);
  if (gOpenCount == gOpenCapacity) {
    // Capacity goes 8, 16, 32: the ninth open device doubles it from 8 to 16.
    int cap = gOpenCapacity ? gOpenCapacity * 2 : 8;
    // The result goes into a separate pointer because a failed realloc leaves the old array valid
    // and still needed.
    usbdev** grown = (usbdev**)realloc(gOpen, sizeof(usbdev*) * cap);
    if (grown) {
      gOpen = grown;
      gOpenCapacity = cap;
    }
  }
  if (gOpenCount < gOpenCapacity) gOpen[gOpenCount++] = dev;
  MutexUnlock(&gListLock);
}

static void ListRemove(usbdev* dev) {
  MutexLockWait(&gListLock);
  for (int i = 0; i < gOpenCount; i++) {
    if (gOpen[i] == dev) {
      // Closes the gap and keeps the order: removing index 1 of 4 moves the last 2 pointers down.
      // A device that is not listed changes nothing.
      memmove(gOpen + i, gOpen + i + 1, sizeof(usbdev*) * (gOpenCount - i - 1));
      gOpenCount--;
      break;
    }
  }
  MutexUnlock(&gListLock);
}

int usbdev_open_count() {
  // The list lock is initialised only while the helper is started, so it must not be taken before
  // this check.
  if (!Started()) return 0;
  MutexLockWait(&gListLock);
  int n = gOpenCount;
  MutexUnlock(&gListLock);
  return n;
}

// Releases the device's claim and handle: halts cleared, interface released, device reset.
static void CloseHandle(usbdev* dev) {
  // A null handle means already closed, so a repeated call does nothing.
  if (!dev->handle) return;
  gBackend->clear_halt(dev->handle, dev->outEndpoint);
  gBackend->clear_halt(dev->handle, dev->inEndpoint);
  if (gBackend->release_interface(dev->handle, dev->interface) == 0) {
    gBackend->reset_device(dev->handle);
  }
  // A device that went away refuses the release; its handle is closed all the same.
  gBackend->close(dev->handle);
  dev->handle = nullptr;
}

int usbdev_exit() {
  std::lock_guard<std::mutex> hold(gStartLock);
  if (!Started()) return 0;
  // The list is detached under its lock and the devices are closed afterwards, so the lock is not
  // held during slow USB calls.
  MutexLockWait(&gListLock);
  usbdev** open = gOpen;
  int count = gOpenCount;
  gOpen = nullptr;
  gOpenCount = gOpenCapacity = 0;
  MutexUnlock(&gListLock);
  for (int i = 0; i < count; i++) {
    CloseHandle(open[i]);
    // The records are freed here, so a pointer a caller still keeps to one of them is dangling and
    // must not be given to usbdev_close later.
    free(open[i]);
  }
  free(open);
  // Lets a list_get running on another thread finish before the backend stops.
  MutexLockWait(&gEnumLock);
  gBackend->stop();
  __atomic_store_n(&gStarted, 0, __ATOMIC_RELEASE);
  MutexUnlock(&gEnumLock);
  MutexDestroy(&gListLock);
  return MutexDestroy(&gEnumLock);
}

// Opens the first device on the bus with these ids (16-bit compare) that skip (when given) does
// not pass over; 0 when none matches or the open fails. With handle null it only looks; with
// place given it also takes where the device sits (bus number, address; -1 each when unknown).
static int FindDevice(int vid, int pid, void** handle, int (*skip)(int, int) = nullptr,
                      int* place = nullptr) {
  if (!Started() && usbdev_init() != 0) return 0;
  void** list = nullptr;
  MutexLockWait(&gEnumLock);
  int n = gBackend->list_get(&list);
  MutexUnlock(&gEnumLock);
  if (n < 0) return 0;
  int found = 0;
  for (int i = 0; i < n; i++) {
    int v = 0, p = 0;
    // A device whose descriptor cannot be read is passed over and the search goes on.
    if (gBackend->descriptor(list[i], &v, &p) != 0) continue;
    if ((uint16_t)v != (uint16_t)vid || (uint16_t)p != (uint16_t)pid) continue;
    int bus = -1, address = -1;
    // When skip is given, a device whose place cannot be read is passed over too, since skip could
    // not be asked about it.
    if (skip && (gBackend->place(list[i], &bus, &address) != 0 || skip(bus, address))) continue;
    found = 1;
    if (place && gBackend->place(list[i], &place[0], &place[1]) != 0) place[0] = place[1] = -1;
    // A failed open ends the search: a later device with the same ids is not tried.
    if (handle && gBackend->open(list[i], handle) != 0) {
      *handle = nullptr;
      found = 0;
    }
    break;
  }
  gBackend->list_free(list);
  return found;
}

usbdev* usbdev_open(int vid, int pid, int configuration, int interface, int inEndpoint,
                    int outEndpoint, int inTimeout, int outTimeout) {
  return usbdev_open_unless(vid, pid, nullptr, configuration, interface, inEndpoint, outEndpoint,
                            inTimeout, outTimeout);
}

usbdev* usbdev_open_unless(int vid, int pid, int (*skip)(int bus, int address), int configuration,
                           int interface, int inEndpoint, int outEndpoint, int inTimeout,
                           int outTimeout) {
  void* h = nullptr;
  if (!FindDevice(vid, pid, &h, skip) || !h) return nullptr;
  // Compared with 1 because a negative backend code would also count as true.
  if (gBackend->kernel_driver_active(h, interface) == 1) {
    gBackend->detach_kernel_driver(h, interface);
  }
  // The configuration comes first, since it determines which interfaces exist to be claimed; a
  // failure there skips the claim.
  if (gBackend->set_configuration(h, configuration) != 0 ||
      gBackend->claim_interface(h, interface) != 0) {
    gBackend->release_interface(h, interface);
    gBackend->reset_device(h);
    gBackend->close(h);
    return nullptr;
  }
  // Zeroed memory, so lastWritten starts at 0 without being set below.
  usbdev* dev = (usbdev*)calloc(1, sizeof(usbdev));
  if (!dev) {
    gBackend->release_interface(h, interface);
    gBackend->close(h);
    return nullptr;
  }
  dev->handle = h;
  dev->vid = vid;
  dev->pid = pid;
  dev->configuration = configuration;
  dev->interface = interface;
  dev->inEndpoint = inEndpoint;
  dev->inMaxPacket = gBackend->max_packet_size(h, inEndpoint);
  dev->outEndpoint = outEndpoint;
  dev->outMaxPacket = gBackend->max_packet_size(h, outEndpoint);
  dev->inTimeout = inTimeout;
  dev->outTimeout = outTimeout;
  dev->lastTransfer = 0;
  ListAdd(dev);
  return dev;
}

int usbdev_close(usbdev* dev) {
  if (!dev) return 0;
  CloseHandle(dev);
  // The record leaves the list before it is freed, so the list does not keep a pointer to freed
  // memory.
  ListRemove(dev);
  free(dev);
  return 0;
}

// The device stays open and listed. Past the first check the result is the backend's own code, not
// a helper code.
int usbdev_reset(usbdev* dev) {
  if (!dev || !dev->handle) return USBDEV_ERR_GONE;
  gBackend->clear_halt(dev->handle, dev->outEndpoint);
  gBackend->clear_halt(dev->handle, dev->inEndpoint);
  return gBackend->reset_device(dev->handle);
}

// Shared by the four read and write functions; write selects the endpoint, the timeout and the
// counter together.
static int Transfer(usbdev* dev, int interrupt, int write, uint8_t* buffer, int length) {
  if (!dev) return USBDEV_ERR_NO_DEVICE;
  if (!dev->handle) return USBDEV_ERR_GONE;
  const int endpoint = write ? dev->outEndpoint : dev->inEndpoint;
  const int timeout = write ? dev->outTimeout : dev->inTimeout;
  // Starts at 0 and is stored whatever the result, so after a timeout the counter shows the bytes
  // that did get through, not those of an earlier transfer.
  int moved = 0;
  int rc = interrupt ? gBackend->interrupt(dev->handle, endpoint, buffer, length, &moved, timeout)
                     : gBackend->bulk(dev->handle, endpoint, buffer, length, &moved, timeout);
  *(write ? &dev->lastWritten : &dev->lastTransfer) = moved;
  return rc;
}

int usbdev_bulk_read(usbdev* dev, uint8_t* buffer, int length) {
  return Transfer(dev, 0, 0, buffer, length);
}

int usbdev_bulk_write(usbdev* dev, const uint8_t* buffer, int length) {
  // The cast only fits the backend's single signature for both directions; an OUT transfer reads
  // the buffer and does not write to it.
  return Transfer(dev, 0, 1, (uint8_t*)buffer, length);
}

int usbdev_interrupt_read(usbdev* dev, uint8_t* buffer, int length) {
  return Transfer(dev, 1, 0, buffer, length);
}

int usbdev_interrupt_write(usbdev* dev, const uint8_t* buffer, int length) {
  return Transfer(dev, 1, 1, (uint8_t*)buffer, length);
}

int usbdev_control(usbdev* dev, usbdev_setup* setup) {
  if (!dev || !setup) return USBDEV_ERR_NO_DEVICE;
  if (!dev->handle) return USBDEV_ERR_GONE;
  // A control transfer can go either way, so the longer timeout applies: 100 in and 250 out gives
  // 250 ms.
  int timeout = dev->inTimeout > dev->outTimeout ? dev->inTimeout : dev->outTimeout;
  // Limits the transfer to the data array: a length of 200 becomes 64. The setup's own length
  // field is not changed.
  uint16_t length = setup->length > sizeof setup->data ? sizeof setup->data : setup->length;
  int rc = gBackend->control(dev->handle, setup->requestType, setup->request, setup->value,
                             setup->index, setup->data, length, timeout);
  // A failure leaves lastTransfer at its previous value. On success the byte count is found there,
  // as the function itself returns 0.
  if (rc < 0) return rc;
  dev->lastTransfer = rc;
  return 0;
}

int usbdev_reset_node(int vid, int pid) {
  int place[2] = {-1, -1};
  // Null for the handle means the device is only located, and a place that stayed -1 is refused
  // here.
  if (!FindDevice(vid, pid, nullptr, nullptr, place) || place[0] <= 0 || place[1] <= 0) return -1;
  return gBackend->reset_node(place[0], place[1]);
}

int usbdev_find(int vid, int pid) { return FindDevice(vid, pid, nullptr); }

int usbdev_is_attached(int vid, int pid) { return usbdev_find(vid, pid) ? 1 : 0; }

// More than a look: the device is really opened and reset, though no interface is claimed and no
// record is listed.
int usbdev_can_open(int vid, int pid) {
  void* h = nullptr;
  if (!FindDevice(vid, pid, &h) || !h) return 0;
  int ok = gBackend->reset_device(h) == 0;
  gBackend->close(h);
  return ok ? 1 : 0;
}

int usbdev_bus_number(const usbdev* dev) {
  return dev && dev->handle ? gBackend->bus_number(dev->handle) : -1;
}

int usbdev_device_address(const usbdev* dev) {
  return dev && dev->handle ? gBackend->device_address(dev->handle) : -1;
}
