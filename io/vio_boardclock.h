// The board's own time, as the host can tell it from the order of the board's packets. The board
// sends a status report on its own every period (besides the reports of its dispensers and
// watchdog). Read in time, a packet's board time is the host's time of reading it. A host that
// read late (a slow host, a link made again onto the reports the board kept) reads a burst of
// packets in a few ms: then each periodic report is one period after the one before, and any
// other packet lies between the reports around it. The switch filter weighs the board's time, so
// that a burst of reports is not taken for a switch's bounce.
// Pure state and functions; the board library keeps one clock, on its read thread.
// Depends on: no other module.
#pragma once
#include <stdint.h>

enum {
  VIO_BOARD_CLOCK_WINDOW = 15,      // intervals of periodic reports the period is learned from
  VIO_BOARD_CLOCK_LEARNED = 3,      // intervals that agree on the period before it is used
  VIO_BOARD_CLOCK_MAX_LAG = 60000,  // the furthest the host's reading is taken to be behind, ms
};

struct vio_board_clock {
  uint8_t started;        // a periodic report has been read
  uint8_t timed;          // a packet has been given a board time
  uint32_t reportReadMs;  // when the host read the last periodic report
  uint32_t reportMs;      // that report's board time
  uint32_t lastMs;        // the board time of the last packet read (they never go back)
  uint32_t lagMs;         // how far the host's reading is behind the board
  uint32_t periodMs;      // the board's report period as learned; 0 while not known
  uint32_t intervals[VIO_BOARD_CLOCK_WINDOW];  // host intervals the period is learned from
  uint8_t intervalCount;
  uint8_t intervalNext;
};

// How a periodic report was read: the host found it queued (its read returned at once: a burst,
// or the first report after a stall between reads), or it is the first of a link made again (the
// interval since the report before spans the time the link was away).
enum { VIO_REPORT_QUEUED = 1, VIO_REPORT_LINK_AGAIN = 2 };

// A periodic report read at host time nowMs, how: VIO_REPORT_* flags. Returns its board time.
// Until the period is first known the board time is the host time; while it is not known the lag
// last reckoned stays.
uint32_t vio_board_clock_report(vio_board_clock* clock, uint32_t nowMs, int how);
// Any other packet read at host time nowMs: returns its board time.
uint32_t vio_board_clock_packet(vio_board_clock* clock, uint32_t nowMs);
