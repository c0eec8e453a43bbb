// The simulated USB bus: a backend of the USB device helper (usbdev_backend_select("simulated"))
// into which tests and development runs plug simulated devices. A device is plugged in by vendor
// and product id with a table of functions that play its side of the transfers; it can be
// unplugged and plugged in again at any time, also while a transfer is under way, and can be
// made to refuse transfers or the steps of an open.
//
// A device that is unplugged and plugged in again gets a new address, as on a real bus: handles
// opened before stay dead (every transfer on them answers USBDEV_ERR_GONE) until reopened.
// Depends on: io/usbdev.
#pragma once
#include <stdint.h>

#include "io/usbdev.h"

// The device's side. Every member may be null: reads then time out, writes take everything,
// control transfers move nothing and resets succeed. Transfers answer helper result codes and
// run without the bus lock held, so a device may block in them (for example until a test
// unplugs it) or unplug itself.
struct usbsim_device_ops {
  int (*read)(void* user, int endpoint, int interrupt, uint8_t* data, int length, int* transferred,
              unsigned timeout);
  int (*write)(void* user, int endpoint, int interrupt, const uint8_t* data, int length,
               int* transferred, unsigned timeout);
  // Byte count (0 or more) or a helper code.
  int (*control)(void* user, const usbdev_setup* setup, uint8_t* data);
  int (*reset)(void* user);
};

struct usbsim_device_desc {
  int vid;
  int pid;
  int maxPacket;  // every endpoint's maximum packet size (0: 64)
  const usbsim_device_ops* ops;
  void* user;
};

// Steps of an open or close a device can be made to refuse (usbsim_fail).
enum {
  USBSIM_FAIL_DESCRIPTOR = 0x1,
  USBSIM_FAIL_OPEN = 0x2,
  USBSIM_FAIL_CONFIG = 0x4,
  USBSIM_FAIL_CLAIM = 0x8,
  USBSIM_FAIL_RELEASE = 0x10,
  USBSIM_FAIL_RESET = 0x20,
};

// What happened to a device, for tests.
struct usbsim_stats {
  int opens;
  int closes;
  int resets;
  int clearHalts;
  int kernelDetaches;
  int configuration;  // last configuration set
  int claimed;        // 1 while an interface is claimed
  int transfers;
};

enum { USBSIM_MAX_DEVICES = 32 };

const usbdev_backend* usbsim_backend();

// Plugs a device in: its slot (0 or more), -1 without room or with a null description.
int usbsim_attach(const usbsim_device_desc* desc);
// Unplugs / plugs in again a slot's device: 0, -1 for a slot that holds none.
int usbsim_detach(int slot);
int usbsim_reattach(int slot);
// The first attached slot with these ids, or -1.
int usbsim_find(int vid, int pid);
int usbsim_is_attached(int slot);
// Makes every transfer of the slot's device answer `code` (0 delivers again).
int usbsim_refuse(int slot, int code);
// Makes the steps in `bits` (USBSIM_FAIL_*) fail for the slot's device (0 clears).
int usbsim_fail(int slot, uint32_t bits);
// Marks a kernel driver as holding the device's interface (the helper detaches it on open).
int usbsim_kernel_driver(int slot, int active);
int usbsim_stats_get(int slot, usbsim_stats* out);
int usbsim_address(int slot);
// Unplugs the slot's device for good and frees the slot: 0, -1 for a slot that holds none. It
// returns once the device's side runs on no other thread (a side blocked in a transfer must be
// let go first), so its owner may free it then.
int usbsim_remove(int slot);
// Removes every device (the bus is empty afterwards).
void usbsim_clear();
