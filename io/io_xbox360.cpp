// The game pad's device row. A page is the controller's input report when byte 0 is 0 and
// byte 1 is 20: buttons in bytes 2 and 3, triggers in 4 and 5, the four sticks as signed 16-bit
// little-endian values from byte 6. The direction pad, start and back are not kept.
#include "io/io_xbox360.h"

#include <string.h>

#include "io/iodevices_lib.h"
#include "io/usbpad_lib.h"

enum { kPages = 16, kReportBytes = 14 };

static const io_usb_desc kPad = {0x0738, 0x4716, 0x81, 0x82, 0, 1, 32, 0};

static io_cmgr_connection* gPadConn;

static io_xbox360_state* State() { return &io_state_get()->gamepad; }

static int16_t S16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }

static void Parse(const uint8_t* page, int used, void*) {
  if (used < kReportBytes || page[0] != 0 || page[1] != 20) return;
  io_xbox360_state* s = State();
  uint8_t b = page[3];
  s->leftTrigger = page[4];
  s->rightTrigger = page[5];
  s->lb = b & 1;
  s->rb = (b >> 1) & 1;
  s->guide = (b >> 2) & 1;
  s->a = (b >> 4) & 1;
  s->b = (b >> 5) & 1;
  s->x = (b >> 6) & 1;
  s->y = (b >> 7) & 1;
  s->leftX = S16(page + 6);
  s->leftY = S16(page + 8);
  s->rightX = S16(page + 10);
  s->rightY = S16(page + 12);
  s->leftStickPress = (page[2] >> 6) & 1;
  s->rightStickPress = (page[2] >> 7) & 1;
}

int io_xbox360_init() {
  memset(State(), 0, sizeof(io_xbox360_state));
  gPadConn = usbpad_connection(&kPad, kPages);
  if (!gPadConn) {
    io_log("io_xbox360_init(): Error - could not open device!");
    return -1;
  }
  io_device_cmgr_get(IO_DEV_XBOX360)->connection = gPadConn;
  return 0;
}

int io_xbox360_shutdown() {
  io_device_cmgr_get(IO_DEV_XBOX360)->connection = nullptr;
  if (gPadConn) io_cmgr_connection_destroy(&gPadConn);
  return 0;
}

int io_xbox360_loop(uint32_t) {
  const usbpad_messages m = {"io_xbox360_loop(): Controller connected.",
                             "io_xbox360_loop(): Controller disconnected.", nullptr, nullptr};
  return usbpad_update(gPadConn, &m, Parse, nullptr, nullptr);
}

int io_xbox360_state_populate(io_xbox360_state* destination) {
  if (!destination) {
    io_log("io_xbox360_state_populate(): Error - null parameter!");
    return -1;
  }
  *destination = *State();
  return 0;
}

void io_xbox360_reconnect_interval_set(int ms) {
  if (gPadConn) gPadConn->reconnectInterval = ms;
}
