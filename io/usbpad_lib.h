// The update step shared by the device rows that read a small USB device through managed
// connections (spinner, game pad, hit pads): the "connected" and "disconnected" messages (each
// once per change) with the module's callbacks, and one page of packets handed to the module's
// parser per update. Private to the pad rows of the I/O library (io/usbpad.cpp defines it).
// Depends on: the connection manager (io/io_cmgr.h).
#pragma once
#include <stdint.h>

#include "io/io_cmgr.h"

struct usbpad_messages {
  const char* connected;
  const char* disconnected;
  io_hook_fn onConnect;  // may be null
  io_hook_fn onDisconnect;
};

// Parses one page (`used` bytes arrived).
typedef void (*usbpad_parse_fn)(const uint8_t* page, int used, void* user);

// One update of one connection: 1 when it consumed a page, else 0. `lost` (optional) is set to
// 1 when the connection went away in this update. A null connection does nothing.
int usbpad_update(io_cmgr_connection* conn, const usbpad_messages* m, usbpad_parse_fn parse,
                  void* user, int* lost);

// Creates a row's managed connection (kind USB) with `pages` pages: the connection, or null.
io_cmgr_connection* usbpad_connection(const io_usb_desc* desc, int pages);
