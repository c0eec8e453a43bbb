// The USB device helper: the one layer through which every USB device of the cabinet is opened
// and read. It keeps one bus context for the process, the list of the devices it has open, and
// small transfer functions that answer with the helper's own result codes.
//
// The bus underneath is a backend chosen at start-up, before the helper starts: "libusb" (the
// default, a cabinet) or "simulated" (tests and development runs, see io/usbsim.h).
// Depends on: core/thread, io/usbsim; libusb.
#pragma once
#include <stdint.h>

// Result codes of the transfer functions.
enum {
  USBDEV_OK = 0,
  USBDEV_ERR_GONE = -2,  // the device is no longer on the bus
  USBDEV_ERR_TIMEOUT = -3,
  USBDEV_ERR_OVERFLOW = -4,
  USBDEV_ERR_NO_DEVICE = -5,  // no usbdev given
  USBDEV_ERR_PIPE = -7,       // endpoint stalled
  USBDEV_ERR_OTHER = -8,
};

// One open device.
struct usbdev {
  void* handle;  // the backend's device handle
  int32_t vid;
  int32_t pid;
  int32_t configuration;
  int32_t interface;
  int32_t inEndpoint;
  int32_t inMaxPacket;
  int32_t outEndpoint;
  int32_t outMaxPacket;
  int32_t inTimeout;     // ms
  int32_t outTimeout;    // ms
  int32_t lastTransfer;  // bytes moved by the last read or control transfer
  // Bytes moved by the last write: kept apart, so that a device read on one thread and written
  // on another has each side's count to itself.
  int32_t lastWritten;
};

// A control transfer.
struct usbdev_setup {
  uint8_t requestType;
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint8_t data[64];
  uint16_t length;
};

// What a bus backend provides. Device references and handles are the backend's own. Calls that
// configure the device answer 0 or a negative backend code; transfers answer helper codes.
struct usbdev_backend {
  const char* name;
  int (*start)(void);
  void (*stop)(void);
  // The devices on the bus, in bus order: count (list set) or negative.
  int (*list_get)(void*** list);
  void (*list_free)(void** list);
  int (*descriptor)(void* dev, int* vid, int* pid);
  int (*open)(void* dev, void** handle);
  void (*close)(void* handle);
  int (*kernel_driver_active)(void* handle, int interface);  // 1 when a kernel driver holds it
  int (*detach_kernel_driver)(void* handle, int interface);
  int (*set_configuration)(void* handle, int configuration);
  int (*claim_interface)(void* handle, int interface);
  int (*release_interface)(void* handle, int interface);
  int (*reset_device)(void* handle);
  int (*clear_halt)(void* handle, int endpoint);
  int (*max_packet_size)(void* handle, int endpoint);
  int (*bus_number)(void* handle);
  int (*device_address)(void* handle);
  int (*bulk)(void* handle, int endpoint, uint8_t* data, int length, int* transferred,
              unsigned timeout);
  int (*interrupt)(void* handle, int endpoint, uint8_t* data, int length, int* transferred,
                   unsigned timeout);
  // Byte count (0 or more) or a helper code.
  int (*control)(void* handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                 uint8_t* data, uint16_t length, unsigned timeout);
  // Where a listed device (not opened) sits: 0 and its bus number and address, or negative.
  int (*place)(void* dev, int* bus, int* address);
  // Resets the device at that place through its device node, with the reset request alone (no
  // claim, no driver detached): 0, or negative.
  int (*reset_node)(int bus, int address);
};

// Chooses the bus backend by name ("libusb", "simulated"): 0, -1 for an unknown name, -2 while
// the helper is started.
int usbdev_backend_select(const char* name);
const char* usbdev_backend_name();

// libusb's result code as a helper code.
int usbdev_result_from_libusb(int code);

int usbdev_init();
int usbdev_exit();
int usbdev_started();

usbdev* usbdev_open(int vid, int pid, int configuration, int interface, int inEndpoint,
                    int outEndpoint, int inTimeout, int outTimeout);
// The same for the first device with these ids that skip does not pass over: skip(bus, address)
// is asked before a device is opened, so a device that another part of the program holds is
// never opened (nor reset) a second time. Several devices of one kind each get their own.
usbdev* usbdev_open_unless(int vid, int pid, int (*skip)(int bus, int address), int configuration,
                           int interface, int inEndpoint, int outEndpoint, int inTimeout,
                           int outTimeout);
int usbdev_close(usbdev* dev);
int usbdev_reset(usbdev* dev);
// Resets the first device with these ids through its device node ("/dev/bus/usb/BBB/DDD") with
// the reset request alone: the device is not opened and its kernel driver keeps it (a USB-serial
// adapter's serial node comes back). 0 once the device took the reset; -1 when no such device is
// on the bus (or its bus number or address is 0), else the backend's negative code.
int usbdev_reset_node(int vid, int pid);

int usbdev_bulk_read(usbdev* dev, uint8_t* buffer, int length);
int usbdev_bulk_write(usbdev* dev, const uint8_t* buffer, int length);
int usbdev_interrupt_read(usbdev* dev, uint8_t* buffer, int length);
int usbdev_interrupt_write(usbdev* dev, const uint8_t* buffer, int length);
int usbdev_control(usbdev* dev, usbdev_setup* setup);

int usbdev_find(int vid, int pid);
int usbdev_is_attached(int vid, int pid);
int usbdev_can_open(int vid, int pid);

// Where the open device sits on the bus: bus number and device address, -1 for null.
int usbdev_bus_number(const usbdev* dev);
int usbdev_device_address(const usbdev* dev);
// Number of devices the helper has open.
int usbdev_open_count();
