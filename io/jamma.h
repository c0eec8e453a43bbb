// The JAMMA interface board: an I/O board on a serial line (115,200 baud, lines of ASCII hex)
// with an optional USB side controller. The link (io/jamma_link.cpp) opens and probes the port,
// keeps the send and receive rings and builds the board's command frames; the services
// (io/jamma_services.cpp) turn the board's replies into switch counters, inputs, DIP switches,
// ticket progress and light-gun positions once per frame (JammaUpdate) and offer the whole
// driver through one dispatcher (JammaControl). Events go to one callback.
//
// Everything runs on the caller's thread; the serial port never blocks. The device table and
// the millisecond clock are settings.
// Depends on: io/serialport, the USB device helper (io/usbdev.h), core/gamelog, core/alloc.
#pragma once
#include <stdint.h>

// Result codes.
enum {
  JAMMA_ERR_COMMAND = -9088,    // unknown dispatcher command
  JAMMA_ERR_NO_CHANGE = -9089,  // command 18: no counter moved
  JAMMA_ERR_NOT_READY = -9090,  // command 18 with 0x200: no valid switch report yet
  JAMMA_ERR_NO_MEMORY = -9091,
  JAMMA_ERR_NO_BOARD = -9097,  // no device answered the probe
  JAMMA_ERR_CLOSED = -9098,
};

// Flags (JammaBoard.flags).
enum {
  JF_RAWLINES = 0x1,
  JF_CAPTURE = 0x2,
  JF_RAWBYTES = 0x4,
  JF_MANUAL_WD = 0x8,
  JF_GUN1 = 0x10,
  JF_GUN2 = 0x20,
  JF_CFG_40 = 0x100,
  JF_CFG_80 = 0x200,
  JF_OUT_A = 0x400,
  JF_OUT_B = 0x800,
  JF_COUNTERS_CHANGED = 0x1000,
  JF_REPORTED_40 = 0x2000,
  JF_REPORTED_80 = 0x4000,
  JF_CFG_KNOWN = 0x8000,
  JF_CFG_NO01 = 0x10000,
  JF_H_AFTER_C = 0x20000,
  JF_BOARD_READY = 0x40000,
  JF_CFG_01 = 0x80000,
  JF_CFG2_40 = 0x100000,
  JF_OUT_C = 0x200000,
  JF_OUT_D = 0x400000,
  JF_TICKET1_ACTIVE = 0x800000,
  JF_TICKET_METER = 1 << 25,
  JF_USB_KNOWN = 1 << 26,
  JF_STATUS_EVENTS = 1 << 27,
  JF_USB_CAP = 1 << 29,
  JF_TICKET2_ACTIVE = 1 << 30,
};

// Error bits (JammaBoard.errors).
enum {
  JE_WRITE = 0x40,
  JE_RX_OVERFLOW = 0x1000,
  JE_USB_WRITE = 0x8000,
  JE_FIRMWARE_OLD = 0x10000,
};

// Event kinds; the callback gets the kind and up to six arguments (unused ones 0).
enum {
  JAMMA_EV_GUN1 = 1,      // x, y, pairs, quality, list A, list B
  JAMMA_EV_RAWLINE = 2,   // line, length
  JAMMA_EV_CAPTURE = 3,   // capture buffer, length
  JAMMA_EV_RAWBYTES = 4,  // bytes, length
  JAMMA_EV_CONFIG = 5,    // configuration bytes, length
  JAMMA_EV_TEXT = 6,      // text line, its length less one
  JAMMA_EV_READY = 7,     // 1 board ready, 0 board reset
  JAMMA_EV_TICKET = 8,    // state (0 idle, 1 dispensing, 2 busy), tickets dispensed
  JAMMA_EV_GUN1_OFF = 9,  // as JAMMA_EV_GUN1, the shot off screen
  JAMMA_EV_STATUS = 10,   // input word, DIP word
  JAMMA_EV_WATCHDOG = 11,
  JAMMA_EV_GUN2 = 0x101,
  JAMMA_EV_GUN2_OFF = 0x109,
};
typedef void (*JammaEventFn)(int kind, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                             intptr_t f);

enum { JAMMA_MAX_PAIRS = 64 };
struct JammaPair {
  int32_t x, y;
};
// A gun report's samples.
struct JammaSampleList {
  int32_t count;
  JammaPair pairs[JAMMA_MAX_PAIRS];
};

// Start-up (the USB side channel when usbSideChannel is non-zero): 0, -9091 or -9097.
int JammaInit(int usbSideChannel);
void JammaExit();
// The frame step: -9098 closed; -2 the receive ring is nearly full without a complete line;
// -3 an error bit is set; else the number of complete lines waiting at entry.
int JammaUpdate();
// The dispatcher: the low byte of command selects the operation (see jamma_services.cpp).
int32_t JammaControl(int command, ...);
// Milliseconds since JammaInit.
uint32_t JammaNowMs();

// Settings: the serial devices tried in order (null: "/dev/ttyS0", "/dev/ttyF0"; at most 4),
// and the millisecond clock (null: the host's clock, JammaHostClockMs).
void JammaSetDevices(const char* const* paths, int count);
void JammaSetClock(uint64_t (*clockMs)());
