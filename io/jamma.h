// The JAMMA interface board: an I/O board on a serial line (115,200 baud, lines of ASCII hex)
// with an optional USB side controller. The link (io/jamma_link.cpp) opens and probes the port,
// keeps the send and receive rings and builds the board's command frames; the services
// (io/jamma_services.cpp) turn the board's replies into switch counters, inputs, DIP switches,
// ticket progress and light-gun positions once per frame (JammaUpdate) and offer the whole
// driver through one dispatcher (JammaControl). Events go to one callback.
//
// Everything runs on the caller's thread; the serial port never blocks. The device table is a
// setting; the millisecond clock is the host's (core/frameclock.h).
// Depends on: io/serialport, the USB device helper (io/usbdev.h), core/gamelog, core/alloc,
// core/frameclock.
#pragma once
#include <stdint.h>

// Result codes.
enum {
  JAMMA_ERR_COMMAND = -9088,    // unknown dispatcher command
  JAMMA_ERR_NO_CHANGE = -9089,  // JAMMA_CMD_COUNTERS: no counter moved
  JAMMA_ERR_NOT_READY = -9090,  // the same, JAMMA_COUNTERS_WHEN_READY: no switch report yet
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
// The dispatcher's commands (the low byte of its command word) and their arguments. Unless
// noted a command answers 0, and JAMMA_ERR_CLOSED while the board is closed.
enum {
  JAMMA_CMD_CAPABILITIES = 1,           // () the DIP word with the capability bits
  JAMMA_CMD_DIP_WORD = 2,               // (uint32_t** out) the same bits kept in the stored word
  JAMMA_CMD_REOPEN = 3,                 // () reopen when closed, flush mode 0, send 'C'
  JAMMA_CMD_RAW_LINES = 4,              // (0 clear, 1 set, other toggle) JF_RAWLINES
  JAMMA_CMD_CAPTURE = 5,                // (mode, char* buffer, size) JF_CAPTURE
  JAMMA_CMD_CALLBACK = 6,               // (JammaEventFn) the event callback
  JAMMA_CMD_REOPEN_FLUSHED = 7,         // () as JAMMA_CMD_REOPEN with flush mode 3
  JAMMA_CMD_SEND_BYTES = 8,             // (const uint8_t* bytes, length) queue raw bytes
  JAMMA_CMD_VERSION_TEXT = 9,           // (char* buffer, size) the version text; works closed
  JAMMA_CMD_NOW_MS = 10,                // (uint32_t* out) JammaNowMs; works closed
  JAMMA_CMD_CORNERS = 11,               // (x0, y0, x1, y1) calibration set 0 from two corners
  JAMMA_CMD_CALIBRATION_MODE = 12,      // (mode) both guns
  JAMMA_CMD_SCREEN_SIZE = 13,           // (width, height)
  JAMMA_CMD_RAW_BYTES = 14,             // (0 clear, other set) JF_RAWBYTES
  JAMMA_CMD_SEND_WATCHDOG = 15,         // () send 'W'
  JAMMA_CMD_CONFIG_OUTPUT = 16,         // (output 0/1, on) JF_CFG_40 / JF_CFG_80, send 'C'
  JAMMA_CMD_OUTPUT_AB = 17,             // (output 0/1, on) JF_OUT_A / JF_OUT_B
  JAMMA_CMD_COUNTERS = 18,              // (uint32_t* changes, int32_t** counters); options below
  JAMMA_CMD_QUERY_STATUS = 19,          // () send 's'
  JAMMA_CMD_MANUAL_WATCHDOG = 20,       // (0 clear, other set) JF_MANUAL_WD
  JAMMA_CMD_BLINK = 21,                 // (lamp 0-2, count)
  JAMMA_CMD_TWO_POINT = 22,             // (gun, 4 raw values, 4 screen values) two-point set
  JAMMA_CMD_NOTHING = 23,               // () 0
  JAMMA_CMD_GUN_CORNERS = 24,           // (gun, x0, y0, x1, y1) one gun's set from two corners
  JAMMA_CMD_GUN_CALIBRATION_MODE = 25,  // (gun, mode)
  JAMMA_CMD_QUERY_SWITCHES = 26,        // () send 'S'
  JAMMA_CMD_QUERY_CONFIG = 27,          // () send 'c' (and ask the side channel)
  JAMMA_CMD_QUERY_VERSION = 28,         // () send 'v' (and ask the side channel)
  JAMMA_CMD_H_AFTER_C = 29,             // (0 clear, other set) JF_H_AFTER_C
  JAMMA_CMD_F_PARAMS = 30,              // (a, b, c, d) send 'F'
  JAMMA_CMD_WATCHDOG_VALUE = 31,        // (value)
  JAMMA_CMD_WATCHDOG_INTERVAL = 32,     // (ms)
  JAMMA_CMD_OUTPUTS = 33,               // (uint32_t* out) bit 0 JF_OUT_A, bit 1 JF_OUT_B
  JAMMA_CMD_BOARD_MODE = 34,            // (mode 0 or 1)
  JAMMA_CMD_TICKETS_ADD = 35,           // (channel, n) pending += n; -2 for a bad channel
  JAMMA_CMD_OUTPUT_CD = 36,             // (output 0/1, on) JF_OUT_C / JF_OUT_D
  JAMMA_CMD_VERSION_BYTE1 = 38,         // () 0 when closed
  JAMMA_CMD_VERSION_BYTE2 = 39,         // () 0 when closed
  JAMMA_CMD_TICKET_METER = 40,          // (0 clear, other set) JF_TICKET_METER
  JAMMA_CMD_TICKETS_RESET = 41,         // (channel) send the 'T' reset; -2 for a bad channel
  JAMMA_CMD_CONFIG_01 = 42,             // (0 clear, other set) JF_CFG_01, send 'C'
  JAMMA_CMD_GUN_OUTPUT = 43,            // (gun 0/1, on) JF_GUN1 / JF_GUN2, send 'C'
  JAMMA_CMD_STATUS_EVENTS = 44,         // (0 clear, other set) JF_STATUS_EVENTS
  JAMMA_CMD_TICKETS_SET = 45,           // (channel, n) pending = n; -2 for a bad channel
  JAMMA_CMD_ERRORS = 46,                // () the error bits (0 when closed)
  JAMMA_CMD_TICKET_BUSY = 47,           // () the ticket busy bits (0 when closed)
  JAMMA_CMD_TICKET_BUSY_CLEAR = 48,     // ()
  JAMMA_CMD_USB_VERSION = 49,           // () the side channel's version (0 when closed)
  JAMMA_CMD_USB_OPEN = 50,              // () 1 when the side channel device is open
  JAMMA_CMD_FIRMWARE_CURRENT = 51,      // () 1 when the firmware-old error bit is clear
  JAMMA_CMD_P_ENTRY = 52,               // (index 0-15, value) send 'P'
  JAMMA_CMD_LAST = 52,                  // 0, 37 and anything above answer JAMMA_ERR_COMMAND
};
// Options of JAMMA_CMD_COUNTERS: clear the change bits after reading them; answer only once
// the board is ready (instead of only when a counter moved).
enum { JAMMA_COUNTERS_CLEAR = 0x100, JAMMA_COUNTERS_WHEN_READY = 0x200 };
// The dispatcher: the low byte of command selects the operation.
int32_t JammaControl(int command, ...);
// Milliseconds since JammaInit, on the host's clock (JammaHostClockMs, core/frameclock.h).
uint32_t JammaNowMs();

// Setting: the serial devices tried in order (null: "/dev/ttyS0", "/dev/ttyF0"; at most 4).
void JammaSetDevices(const char* const* paths, int count);
