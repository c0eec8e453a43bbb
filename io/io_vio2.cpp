// The VIO2 board's row of the I/O library (see io/io_vio2.h).
#include "io/io_vio2.h"

#include <stdio.h>
#include <string.h>

#include "io/iodevices_lib.h"
#include "io/vio2.h"

namespace {

// kPins covers the input ids 379..410, and kMeters bounds a meter number before it indexes the
// pending array.
enum { kMeters = 16, kPins = 32 };

// What the row remembers between frames. io_vio2_init replaces it whole and carries over just the
// three callbacks.
struct Module {
  int board = -1;
  int boards = 0;
  // Starts at 1, so a board that opens at once raises no connect callback, while one that stays
  // closed is reported as gone once.
  int connected = 1;
  uint32_t lastCheck = 0;
  int interval = 2000;
  int ready = 0;
  // Set when the counter is cleared and dropped once a status shows a count of 0, so reports still
  // carrying the old count do not call onWatchdog.
  int watchdogLatch = 0;
  int triggeredLogged = 0;
  vio2_status status{};
  // One byte longer than the report's text: the copy never touches the last zero byte, which ends
  // the string even when the text fills its field.
  char firmware[sizeof(vio2_status::status) + 1] = {};
  int pending[kMeters] = {};
  io_hook_fn onConnect = nullptr, onDisconnect = nullptr, onWatchdog = nullptr;
};

Module gMod;

io_vio2_pin* Pins() { return io_state_get()->vio2; }

// The value counts level changes, so an odd value means held down. Changes alternate, and the
// parity of the previous value tells which came first: from 5 to 8 is a release, a press and a
// release, so pressed is 1 and released is 2.
void CountPin(io_vio2_pin* pin, uint32_t elapsedMs, uint32_t value, int* changed) {
  InputButton* b = &pin->button;
  uint32_t previous = b->raw;
  uint32_t d = value - previous;
  // Until the board is ready a reading only sets the starting point; a first value of 40 must not
  // become 20 presses.
  if (!gMod.ready) d = 0;
  // A value that went down is taken as a counter restarted from zero, so the value itself is the
  // number of changes.
  if (value < previous) d = value;
  b->pressed = 0;
  b->released = 0;
  if (previous & 1) {
    b->pressed = d / 2;
    b->released = (d + 1) / 2;
  } else {
    b->pressed = (d + 1) / 2;
    b->released = d / 2;
  }
  if (value & 1)
    b->heldMs = b->pressed ? elapsedMs + 1 : b->heldMs + elapsedMs;
  else
    b->heldMs = 0;
  b->raw = value;
  b->pressCount += b->pressed;
  b->releaseCount += b->released;
  b->transitions += d;
  if (d != 0) *changed = 1;
}

// The most pulses one meter command carries.
constexpr int kMeterPiece = 255;

// Sends what is owed to a meter, in pieces the board takes: 0 once nothing is owed, -1 while
// the board does not take it (what is left stays owed).
int SendMeter(int meter) {
  while (gMod.pending[meter] > 0) {
    int n = gMod.pending[meter] < kMeterPiece ? gMod.pending[meter] : kMeterPiece;
    if (vio2_k1_send(gMod.board, meter, n) != VIO2_OK) return -1;
    // Taken off only after the board accepted the piece. 600 pulses go as 255, 255 and 90; if the
    // second is refused, 345 stay owed.
    gMod.pending[meter] -= n;
  }
  return 0;
}

}  // namespace

int io_vio2_init() {
  int rc = vio2_init();
  if (rc != VIO2_OK) {
    printf("vio2_init() : failed %d, exiting...\n", rc);
    return -1;
  }
  // The owner's callbacks (io_init hands over the watchdog's before the row starts) stay.
  Module fresh;
  fresh.onConnect = gMod.onConnect;
  fresh.onDisconnect = gMod.onDisconnect;
  fresh.onWatchdog = gMod.onWatchdog;
  gMod = fresh;
  gMod.boards = vio2_scan();
  rc = vio2_dev_init(&gMod.board, vio2_dev_name(0));
  if (rc != VIO2_OK) {
    printf("vio2_dev_init() : failed %d, exiting...\n", rc);
    gMod.board = -1;
    return -1;
  }
  gMod.lastCheck = io_clock_ms();
  // Leaves the pins at mode 0, for which io_button_get returns null, until io_vio2_config_update
  // reads their kinds.
  memset(Pins(), 0, sizeof(io_vio2_pin) * kPins);
  return 0;
}

int io_vio2_shutdown() {
  int rc = vio2_shutdown();
  gMod.board = -1;
  if (rc != VIO2_OK) {
    printf("vio2_shutdown() : failed %d\n", rc);
    return -1;
  }
  return 0;
}

// Returns 1 when a digital pin changed, else 0; analog movement does not count. It never returns a
// negative value, so io_update keeps the row running while the board is away.
int io_vio2_loop(uint32_t elapsedMs) {
  int rc = vio2_update(gMod.board);
  if (rc != VIO2_OK) printf("vio2_update() : failed (ec = %d)\n", rc);
  bool open = gMod.board >= 0 && vio2_dev_is_open(gMod.board) == VIO2_OK;
  if (!open) {
    uint32_t now = io_clock_ms();
    if (now - gMod.lastCheck >= static_cast<uint32_t>(gMod.interval)) {
      if (gMod.connected) {
        io_log("io_vio2_loop(): VIO2 board disconnected.\n");
        if (gMod.onDisconnect) gMod.onDisconnect();
        gMod.connected = 0;
      }
      gMod.lastCheck = now;
    }
  } else if (!gMod.connected) {
    io_log("io_vio2_loop(): VIO2 board connected.\n");
    if (gMod.onConnect) gMod.onConnect();
    gMod.connected = 1;
  }
  if (vio2_get_status(gMod.board, &gMod.status) == VIO2_OK) {
    memcpy(gMod.firmware, gMod.status.status, sizeof gMod.status.status);
    if (gMod.watchdogLatch && gMod.status.watchdogFired == 0) gMod.watchdogLatch = 0;
    // Runs again with each report that shows a count, until io_vio2_watchdog_counter_clear sets
    // the latch.
    if (!gMod.watchdogLatch && gMod.status.watchdogFired != 0 && gMod.onWatchdog) gMod.onWatchdog();
    if (gMod.status.watchdogState == 2 && !gMod.triggeredLogged) {
      io_log("Watchdog Triggered!\n");
      gMod.triggeredLogged = 1;
    }
  }
  int changed = 0;
  for (int i = 0; i < kPins; ++i) {
    int32_t value;
    if (vio2_pin_get(gMod.board, i, &value) != VIO2_OK) continue;
    io_vio2_pin* pin = &Pins()[i];
    if (pin->mode == VIO2_KIND_ANALOG) {
      io_axis_update(&pin->axis, static_cast<float>(value));
    } else if (pin->mode == VIO2_KIND_DIGITAL1 || pin->mode == VIO2_KIND_DIGITAL2) {
      CountPin(pin, elapsedMs, static_cast<uint32_t>(value), &changed);
    }
  }
  // Set after the pin loop, so the frame that first sees the CRC still takes the counters as
  // starting points.
  if (!gMod.ready && gMod.status.boardCrc != 0) gMod.ready = 1;
  io_vio2_flush();
  return changed;
}

int io_vio2_is_connected() {
  return gMod.board >= 0 && vio2_dev_is_open(gMod.board) == VIO2_OK ? 1 : 0;
}
int io_vio2_ready() { return gMod.ready; }
const char* io_vio2_firmware_text() { return gMod.firmware; }
int io_vio2_board_count() { return gMod.boards; }
int io_vio2_handle() { return gMod.board; }

int io_vio2_flush() {
  // A refused meter does not hold up the others; its pulses wait for the next flush.
  for (int meter = 0; meter < kMeters; ++meter) SendMeter(meter);
  return vio2_flush(gMod.board) == VIO2_OK ? 0 : -1;
}

int io_vio2_config_update() {
  if (vio2_update(gMod.board) != VIO2_OK) printf("io_vio2_config_update() : failed to update\n");
  for (int i = 0; i < kPins; ++i) {
    int kind = 0;
    if (vio2_pin_cfg_get(gMod.board, i, 1, &kind, nullptr) == VIO2_OK)
      Pins()[i].mode = static_cast<uint32_t>(kind);
  }
  // io_update kicks the watchdog only while this bit is set, so without it nothing there would
  // keep the watchdog from firing.
  if (!(io_device_mask_get() & IO_DEV_WATCHDOG)) io_vio2_watchdog_disable();
  return 0;
}

// Id 379 is pin 0, and a level of 0.5 is sent as 2047, the fraction being cut off.
int io_vio2_pin_write(int id, float level) {
  return vio2_pin_set(gMod.board, id - 379, static_cast<int32_t>(level * 4095.0f)) == VIO2_OK ? 0
                                                                                              : -1;
}

int io_vio2_watchdog_set(int timeout) {
  int16_t t = static_cast<int16_t>(timeout);
  return vio2_watchdog_set(gMod.board, t <= 0 ? 120 : timeout) == VIO2_OK ? 0 : -1;
}

int io_vio2_watchdog_disable() {
  if (vio2_watchdog_disable(gMod.board) != VIO2_OK) {
    printf("io_vio2_watchdog_disable(): Failed to disable watchdog\n");
    return -1;
  }
  return 0;
}

void io_vio2_watchdog_counter_clear() {
  if (vio2_watchdog_clear(gMod.board) != VIO2_OK)
    io_log("VIO2: Failed to clear watchdog counter!\n");
  gMod.watchdogLatch = 1;
}

int io_vio2_coin_meter_add(int meter, int pulses) {
  if (meter < 0 || meter >= kMeters || pulses <= 0) return -1;
  // Recorded before sending: -1 for a valid call means pulses are still owed, so adding them again
  // would count them twice.
  gMod.pending[meter] += pulses;
  return SendMeter(meter);
}

int io_vio2_coin_meter_pending(int meter) {
  return meter >= 0 && meter < kMeters ? gMod.pending[meter] : 0;
}

int io_vio2_k5_send(int a, int b) { return vio2_k5_send(gMod.board, a, b) == VIO2_OK ? 0 : -1; }

void io_vio2_watchdog_cb_set(io_hook_fn callback) { gMod.onWatchdog = callback; }
void io_vio2_connect_cb_set(io_hook_fn callback) { gMod.onConnect = callback; }
void io_vio2_disconnect_cb_set(io_hook_fn callback) { gMod.onDisconnect = callback; }
// io_vio2_init puts the interval back to 2000, so a different value has to be set after it.
void io_vio2_reconnect_interval_set(int ms) { gMod.interval = ms; }
