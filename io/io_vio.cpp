// The VIO board's device row: keeps the link up, turns the board library's events into the
// InputButton and InputAxis records of the VIO area, sends the outputs once per frame and
// watches the board's watchdog. Everything here runs on the main thread inside io_update.
#include "io/io_vio.h"

#include <stdio.h>
#include <string.h>

#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/vio.h"

enum {
  kSelectorButtons = 12,
  kWatchdogDefault = 24,
  kWatchdogMax = 63,
};

struct VioModule {
  int connected;  // 1 at start, so that a board missing at start-up is reported once
  uint32_t lastAttemptMs;
  int reconnectMs;
  uint32_t elapsedMs;
  int changed;
  int watchdogLatch;
  io_hook_fn onConnect;
  io_hook_fn onDisconnect;
  io_hook_fn onWatchdog;
};

static VioModule gMod = {1, 0, 2000, 0, 0, 0, nullptr, nullptr, nullptr};

// Per switch channel: its record's raw count has been set to where the board library's count
// started (a switch closed at the first packet starts at 1).
static uint8_t gSwitchBased[VIO_CH_SWITCH_LAST + 1];

static io_vio_area* Area() { return &io_state_get()->vio; }

// Board switch channels 0, 1, 2 are buttons 332..334, channel 18 is 335, channels 3..17 are
// 336..350.
static InputButton* SwitchButton(int channel) {
  io_vio_area* a = Area();
  if (channel <= 2) return &a->switches[channel];
  if (channel == 18) return &a->switches[3];
  return &a->switches[channel + 1];
}

// ---------------------------------------------------------------------------------------------
// Callbacks of the board library

static int OnSwitch(int channel, int kind, int value, int32_t timeMs) {
  if (kind != VIO_EVENT_INPUT || channel < VIO_CH_SWITCH_FIRST || channel > VIO_CH_SWITCH_LAST) {
    return -1;
  }
  InputButton* b = SwitchButton(channel);
  if (!gSwitchBased[channel]) {
    const int start = VIO_GetSwitchStartCount(channel);
    b->raw = start > 0 ? (uint32_t)start : 0;
    gSwitchBased[channel] = 1;
  }
  uint32_t count = (uint32_t)value;
  uint32_t previous = b->raw;
  uint32_t d = count > previous ? count - previous : count;  // the count restarted
  b->raw = count;
  uint32_t presses, releases;
  if (previous & 1) {
    presses = d / 2;
    releases = (d + 1) / 2;
  } else {
    presses = (d + 1) / 2;
    releases = d / 2;
  }
  b->pressed += presses;
  b->released += releases;
  if (count & 1) {
    if (b->pressed) b->heldMs = gMod.elapsedMs + 1;
  } else {
    b->heldMs = 0;
  }
  // The totals grow by this event's own steps, so two events in one frame count once each.
  b->pressCount += presses;
  b->releaseCount += releases;
  b->transitions += d;
  b->changedMs = (uint32_t)timeMs;
  gMod.changed = 1;
  return 0;
}

static int OnAnalog(int channel, int kind, int value, int32_t) {
  if (kind != VIO_EVENT_INPUT || channel < VIO_CH_ANALOG_FIRST || channel > VIO_CH_ANALOG_LAST) {
    return -1;
  }
  io_axis_update(&Area()->analog[channel - VIO_CH_ANALOG_FIRST], (float)value);
  return 0;
}

static int OnSelector(int channel, int, int position, int32_t) {
  InputButton* buttons;
  if (channel == VIO_CH_SELECTOR1)
    buttons = Area()->selector1;
  else if (channel == VIO_CH_SELECTOR2)
    buttons = Area()->selector2;
  else
    return -1;
  for (int i = 0; i < kSelectorButtons; i++) {
    InputButton* b = &buttons[i];
    if (i == position) {
      if (b->heldMs == 0) {
        b->pressed += 1;
        b->heldMs = gMod.elapsedMs + 1;
      }
    } else if (b->heldMs != 0) {
      b->heldMs = 0;
      b->released += 1;
    }
  }
  return 0;
}

static void RegisterChannels() {
  for (int ch = VIO_CH_SWITCH_FIRST; ch <= VIO_CH_SWITCH_LAST; ch++)
    VIO_RegisterInput(ch, OnSwitch);
  for (int ch = VIO_CH_ANALOG_FIRST; ch <= VIO_CH_ANALOG_LAST; ch++)
    VIO_RegisterInput(ch, OnAnalog);
  for (int ch = VIO_CH_OUTPUT_FIRST; ch <= VIO_CH_PWM_LAST; ch++) VIO_RegisterInput(ch, nullptr);
  if (io_device_mask_test(IO_DEV_WATCHDOG)) VIO_RegisterInput(VIO_CH_WATCHDOG, nullptr);
  VIO_RegisterInput(VIO_CH_COIN_METER1, nullptr);
  VIO_RegisterInput(VIO_CH_COIN_METER2, nullptr);
  VIO_RegisterInput(VIO_CH_SELECTOR1, OnSelector);
  VIO_RegisterInput(VIO_CH_SELECTOR2, OnSelector);
  static const int kPlain[] = {VIO_CH_VERSION, VIO_CH_STATUS_FLAGS, VIO_CH_LED1,
                               VIO_CH_LED2,    VIO_CH_TEXT1,        VIO_CH_TEXT2};
  for (int ch : kPlain) VIO_RegisterInput(ch, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Row functions

int io_vio_init() {
  memset(Area(), 0, sizeof(io_vio_area));
  memset(gSwitchBased, 0, sizeof gSwitchBased);
  gMod.connected = 1;
  gMod.watchdogLatch = 0;
  gMod.changed = 0;
  gMod.lastAttemptMs = io_clock_ms();
  if (VIO_Init() != VIO_OK) return -1;
  // The channels are registered whether or not the board answers, so that a board that
  // connects later delivers its inputs (registrations survive reconnections), and before the
  // read thread starts, so that it never sees a half-filled channel table.
  RegisterChannels();
  int rc = VIO_Connect();
  for (int ch = VIO_CH_ANALOG_FIRST; ch <= VIO_CH_ANALOG_LAST; ch++) VIO_SetAnalogOptions(ch, 1, 1);
  return rc == VIO_OK ? 0 : -1;
}

int io_vio_shutdown() {
  VIO_Disconnect();
  VIO_Exit();
  return 0;
}

static void StartFrame(InputButton* buttons, int count, uint32_t elapsed) {
  for (int i = 0; i < count; i++) {
    InputButton* b = &buttons[i];
    if (b->pressed) gMod.changed = 1;
    b->pressed = 0;
    b->released = 0;
    if (b->heldMs) b->heldMs += elapsed;
  }
}

int io_vio_loop(uint32_t elapsedMs) {
  gMod.changed = 0;
  gMod.elapsedMs = elapsedMs;
  // A new frame starts in the records whether or not the link is up: the edges of the last frame
  // were booked by it, and a lost link must not hand them to the next frames again.
  io_vio_area* a = Area();
  StartFrame(a->switches, 19, elapsedMs);
  StartFrame(a->selector1, kSelectorButtons, elapsedMs);
  StartFrame(a->selector2, kSelectorButtons, elapsedMs);
  if (VIO_CheckConnected() != VIO_OK) {
    uint32_t now = io_clock_ms();
    // The cleared edges are a change: the input loop takes the new frame into the game's state.
    if (gMod.reconnectMs <= 0 || now - gMod.lastAttemptMs < (uint32_t)gMod.reconnectMs) {
      return gMod.changed;
    }
    if (gMod.connected) {
      io_log("io_vio_loop(): VIO board disconnected.");
      if (gMod.onDisconnect) gMod.onDisconnect();
      gMod.connected = 0;
    }
    gMod.lastAttemptMs = now;
    io_vio_connect();
    return gMod.changed;
  }
  if (!gMod.connected) {
    io_log("io_vio_loop(): VIO board connected.");
    if (gMod.onConnect) gMod.onConnect();
    gMod.connected = 1;
  }
  int silent = VIO_MsSinceLastRead();
  if (silent > 0) {
    io_log("io_vio thread: %d ms since last read!", silent);
    VIO_ResetReadWatch();
  }
  VIO_SampleInput();
  VIO_DispatchEvents();
  VIO_UpdateOutput();
  if (io_device_mask_test(IO_DEV_WATCHDOG) && gMod.onWatchdog) {
    int status = VIO_GetWatchdogStatus();
    if (status >= 0 && (status & 1)) {
      if (!gMod.watchdogLatch) {
        gMod.onWatchdog();
        VIO_AckWatchdog();
        io_vio_watchdog_set(kWatchdogMax);
        VIO_UpdateOutput();
        gMod.watchdogLatch = 1;
      }
    } else {
      gMod.watchdogLatch = 0;
    }
  }
  return gMod.changed;
}

// ---------------------------------------------------------------------------------------------
// Other operations

int io_vio_is_connected() { return VIO_CheckConnected() == VIO_OK ? 1 : 0; }

int io_vio_connect() { return VIO_Connect() == VIO_OK ? 0 : -1; }

int io_vio_output_flush() {
  VIO_UpdateOutput();
  return 0;
}

int io_vio_watchdog_set(int timeout) {
  if (timeout <= 0) timeout = kWatchdogDefault;
  if (timeout > kWatchdogMax) timeout = kWatchdogMax;
  VIO_SetWatchdogTimeout(timeout);
  return 0;
}

int io_vio_watchdog_off() {
  VIO_AnswerBoardRequest();
  return 0;
}

int io_vio_output_set(int index, int on) { return VIO_SetOutput(VIO_CH_OUTPUT_FIRST + index, on); }

int io_vio_pwm_set(int index, float level) {
  return VIO_SetPwm(VIO_CH_PWM_FIRST + index, (int)(level * 4095.0f));
}

int io_vio_coin_meter_add(int meter, int pulses) {
  if (meter != 0 && meter != 1) return -1;
  VIO_AddCoinMeter(meter == 0 ? VIO_CH_COIN_METER1 : VIO_CH_COIN_METER2, pulses);
  return 0;
}

void io_vio_lib_version_get(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  snprintf(buffer, size, "%s", VIO_GetVersion());
}

void io_vio_board_version_get(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  VIO_SampleInput();
  int version = VIO_GetBoardValue(VIO_CH_VERSION);
  snprintf(buffer, size, "%0X", version & 0xFFFF);
}

int io_vio_status_bit3_clear() {
  VIO_SetControlBytes(255, 255);
  VIO_UpdateOutput();
  return (VIO_GetBoardValue(VIO_CH_STATUS_FLAGS) & 8) ? 0 : 1;
}

void io_vio_reconnect_interval_set(int ms) { gMod.reconnectMs = ms; }
void io_vio_connect_cb_set(io_hook_fn callback) { gMod.onConnect = callback; }
void io_vio_disconnect_cb_set(io_hook_fn callback) { gMod.onDisconnect = callback; }
void io_vio_watchdog_cb_set(io_hook_fn callback) { gMod.onWatchdog = callback; }
