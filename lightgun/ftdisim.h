// The simulated FTDI bus: a backend of the FTDI bus (ftdibus_backend_select("simulated")) into
// which tests and development runs plug simulated chips. A chip is plugged in with its ids and
// strings and a table of functions that play the far side of its serial line: they hear what
// the host writes and the settings it makes, and the far side sends bytes with ftdisim_send.
//
// Bytes sent reach the host only while it has the chip open in serial mode at the chip's rate
// (a far side that talks at another rate is not understood, so nothing arrives); they wait in
// the chip's receive buffer until read or purged. A chip can be unplugged and plugged in again
// at any time: contexts opened before stay dead (reads and writes answer
// FTDIBUS_ERR_NO_DEVICE) until reopened. A reset of the chip's USB node does the same to every
// context open on it but the one that asked; a reset of the chip leaves every context open.
// Depends on: lightgun/ftdibus.h.
#pragma once
#include <stdint.h>

#include "lightgun/ftdibus.h"

// What the far side hears. Every member may be null. They run without the bus lock held, so
// they may send bytes back at once.
struct ftdisim_device_ops {
  void (*write)(void* user, const uint8_t* data, int length);
  void (*baud)(void* user, int baud);
  void (*bitmode)(void* user, uint8_t mask, uint8_t mode);
  void (*event)(void* user, int event);  // FTDISIM_EVENT_*
  uint8_t (*pins)(void* user);
};

enum {
  FTDISIM_EVENT_PURGE = 1,
  FTDISIM_EVENT_CHIP_RESET = 2,
  FTDISIM_EVENT_NODE_RESET = 3,
};

struct ftdisim_device_desc {
  int vid;
  int pid;
  const char* manufacturer;
  const char* description;
  const char* serial;
  int baud;  // the far side's rate (0: understood at any rate)
  const ftdisim_device_ops* ops;
  void* user;
};

// Steps a chip can be made to refuse (ftdisim_fail).
enum {
  FTDISIM_FAIL_LIST = 0x1,         // the listing fails (for every chip)
  FTDISIM_FAIL_STRINGS = 0x2,      // its strings cannot be read
  FTDISIM_FAIL_OPEN = 0x4,         // an open answers -4
  FTDISIM_FAIL_NOT_CLAIMED = 0x8,  // an open answers -5 (the chip still works)
  FTDISIM_FAIL_BAUD = 0x10,        // setting the rate answers -1
  FTDISIM_FAIL_PURGE = 0x20,       // a purge answers -1
  FTDISIM_FAIL_WRITE = 0x40,       // a write answers -1
  FTDISIM_FAIL_READ = 0x80,        // a read answers -1 (a broken transfer)
  FTDISIM_FAIL_NODE_RESET = 0x100,
};

struct ftdisim_stats {
  int opens;
  int closes;
  int purges;
  int chipResets;
  int nodeResets;
  int baud;     // the rate the host set last
  int bitmode;  // the bit mode the host set last
  int latency;
  long bytesRead;
  long bytesWritten;
};

enum { FTDISIM_MAX_DEVICES = 32, FTDISIM_EEPROM_SIZE = 128 };

const ftdibus_backend* ftdisim_backend();

// Plugs a chip in: its slot, -1 without room or with a null description.
int ftdisim_attach(const ftdisim_device_desc* desc);
// Unplugs / plugs in again: 0, -1 for an empty slot.
int ftdisim_detach(int slot);
int ftdisim_reattach(int slot);
// Unplugs for good and frees the slot; returns once no call into the far side is under way.
int ftdisim_remove(int slot);
void ftdisim_clear();

// The far side sends bytes: the number that reached the chip's receive buffer.
int ftdisim_send(int slot, const uint8_t* data, int length);
// Bytes in the receive buffer that the host has not read.
int ftdisim_pending(int slot);
// 1 while some host context has the chip open (0 also for an empty slot).
int ftdisim_is_open(int slot);
int ftdisim_fail(int slot, uint32_t bits);
// The libusb speed code the chip reports (default 2, full speed).
int ftdisim_set_speed(int slot, int speed);
int ftdisim_stats_get(int slot, ftdisim_stats* out);
// Copies the chip's EEPROM (FTDISIM_EEPROM_SIZE bytes): the count, -1 for an empty slot.
int ftdisim_eeprom_get(int slot, uint8_t* buf, int size);
// Loads the chip's EEPROM with size bytes (0xFF after them; a new chip's EEPROM is blank, all
// 0xFF, and has no size): the count, -1 for an empty slot or a size above FTDISIM_EEPROM_SIZE.
int ftdisim_eeprom_set(int slot, const uint8_t* buf, int size);
