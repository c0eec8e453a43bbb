// The connection manager: one thread per enabled device row that watches its device and walks
// the recovery ladder when it is lost (retry the device, reset the USB bus, ask the host for a
// power cycle); the managed connections through which small USB devices are read (a reader
// thread per device filling a table of packet pages that the device module drains once per
// frame); the USB connections under them; and the list of device addresses in use.
// Depends on: io/iolib, io/usbdev, lightgun/tracking.
#pragma once
#include <stdint.h>

#include "io/iolib.h"
#include "io/usbdev.h"

// The static description of a USB device.
struct io_usb_desc {
  int32_t vid;
  int32_t pid;
  int32_t inEndpoint;
  int32_t outEndpoint;
  int32_t interface;
  int32_t configuration;
  int32_t packetLength;
  int32_t transferKind;  // 0 bulk, 1 interrupt
};

// One open USB connection.
struct io_usbdev_connection {
  io_usb_desc desc;
  usbdev* dev;
  int bus;
  int address;
};

// Page flag bits.
enum {
  DPTABLE_WRITING = 0x1,
  DPTABLE_CONSUMED = 0x2,
  DPTABLE_HOLDS_DATA = 0x4,
  DPTABLE_READING = 0x8,  // the device module is parsing it: the reader leaves it alone
};

struct dptable_page {
  int length;
  uint8_t* buffer;
  uint8_t flags;   // DPTABLE_*; read and written by the reader and the device module
  uint32_t stamp;  // library clock ms of the read that filled it, later than every other page's
  int used;        // bytes that read moved (a short packet leaves the rest stale)
};

struct dptable {
  dptable_page* pages;
  int count;
  uint8_t* incoming;   // the reader reads here first: a page gives way only to a packet that came
  uint32_t lastStamp;  // the newest page's stamp
};

enum { IO_CMGR_KIND_USB = 1 };

// A managed connection.
struct io_cmgr_connection {
  int kind;
  int active;             // the USB side is open; cleared when a read fails
  int connectedReported;  // kept by the device module for its messages
  io_usb_desc desc;
  int descSize;
  io_usbdev_connection* usb;
  void* cbData;
  int readerSlot;
  int readerRunning;
  int stop;
  int running2;  // a second running/stop pair, honoured by destroy; no thread uses it yet
  int stop2;
  dptable table;
  uint32_t status;        // bit 0: the last search for a free page found none
  int reconnectInterval;  // ms
  int reserved;
};

// Managed connections.
int io_cmgr_connection_create(io_cmgr_connection** out, int kind, const io_usb_desc* desc,
                              int pageCount);
int io_cmgr_connection_create_usb(io_cmgr_connection* conn, const io_usb_desc* desc);
int io_cmgr_connection_destroy(io_cmgr_connection** conn);
int io_cmgr_connection_read_data(io_cmgr_connection* conn, uint8_t* buffer, int length);
int io_cmgr_connection_cb_data_set(io_cmgr_connection* conn, void* value);
int io_cmgr_connection_active(const io_cmgr_connection* conn);
// The oldest unread page, claimed for reading until io_cmgr_page_consumed (-1: none).
int io_cmgr_page_to_read(io_cmgr_connection* conn);
void io_cmgr_page_consumed(io_cmgr_connection* conn, int index);

// Page table.
int dptable_create(io_cmgr_connection* conn, int count, int length);
int dptable_destroy(io_cmgr_connection* conn);
int dptable_find_page_to_write(io_cmgr_connection* conn);
int dptable_find_page_to_read(io_cmgr_connection* conn);
// What the reader does with a packet that came: into a free page, else in place of the oldest
// unread page that is not being read, stamped later than every other page; the page, or -1 for
// bad parameters.
int dptable_store_packet(io_cmgr_connection* conn, const uint8_t* data, int length, uint32_t stamp);

// USB connections.
int io_usbdev_connection_create(io_usbdev_connection** out, const io_usb_desc* desc);
int io_usbdev_connection_reopen(io_usbdev_connection** conn, const io_usb_desc* desc);
int io_usbdev_connection_destroy(io_usbdev_connection** conn);
int io_usbdev_connection_read(io_usbdev_connection* conn, uint8_t* buffer, int length);
int io_usbdev_connection_reset(io_usbdev_connection* conn);

// Device addresses in use (bus and address): a USB connection holds its device's address from
// its creation to its destruction, and a new connection passes over devices whose address is
// held, so two devices of one kind (the hit pads) each get their own connection.
void io_usb_addr_clear();
int io_usb_addr_add(int bus, int address);
int io_usb_addr_remove(int bus, int address);
int io_usb_addr_contains(int bus, int address);

// Starts the USB layer: empties the address list and starts the USB device helper.
int io_usb_start();

// The threads: a row's manager (argument its io_cmgr_block) and a connection's reader.
void conn_thread(void* block);
void read_thread(void* conn);

// How often the reset step looks whether the host's bus reset is still pending.
enum { IO_CMGR_PENDING_POLL_MS = 10 };
