// The spinner's device row. Each page is one 4-byte packet: byte 1 (signed) is the motion, or
// byte 2 when byte 1 is 0. When packets stop, the axis falls back to 0 once.
#include "io/io_spinner.h"

#include <string.h>

#include "io/iodevices_lib.h"
#include "io/usbdev.h"
#include "io/usbpad_lib.h"

enum { kSpinnerAxis = 421, kPages = 2 };

// Order is priority: io_spinner_init takes the first model that is attached.
static const io_usb_desc kModels[2] = {
    {0x1241, 0x1111, 0x81, 0x02, 0, 1, 4, 0},
    {0x1241, 0x1122, 0x81, 0x02, 0, 1, 4, 0},
};

struct SpinnerModule {
  io_cmgr_connection* conn;
  const io_usb_desc* model;
  int zeroed;  // the axis was set to 0 since the last page
  // Init leaves both callbacks alone, so they may be set before it.
  io_hook_fn onConnect;
  io_hook_fn onDisconnect;
};

static SpinnerModule gSpinner;

static InputAxis* Axis() { return &io_state_get()->spinner; }

static void Parse(const uint8_t* page, int used, void*) {
  // Bytes 1 and 2 are read below; in a shorter packet they could be left over from an earlier one.
  if (used < 3) return;
  // The cast makes the motion signed: 0xFE is -2. Bytes 0 and 5 give 5, taken from byte 2.
  int raw = (int8_t)page[1] != 0 ? (int8_t)page[1] : (int8_t)page[2];
  io_axis_update(Axis(), (float)raw);
  gSpinner.zeroed = 0;
}

int io_spinner_init() {
  // This also wipes the axis range, so io_spinner_scale_set has to be called after init.
  memset(Axis(), 0, sizeof(InputAxis));
  gSpinner.zeroed = 1;
  gSpinner.model = nullptr;
  for (const auto& m : kModels) {
    // Once a model is found, the later ones are not even looked up.
    if (!gSpinner.model && usbdev_is_attached(m.vid, m.pid)) gSpinner.model = &m;
  }
  gSpinner.conn = gSpinner.model ? usbpad_connection(gSpinner.model, kPages) : nullptr;
  if (!gSpinner.conn) {
    gSpinner.model = nullptr;
    io_log("io_spinner_init(): Error - could not open device!");
    return -1;
  }
  io_device_cmgr_get(IO_DEV_SPINNER)->connection = gSpinner.conn;
  return 0;
}

int io_spinner_shutdown() {
  // The row lets go of the connection before it is destroyed, so it is not left pointing at a dead
  // one.
  io_device_cmgr_get(IO_DEV_SPINNER)->connection = nullptr;
  if (gSpinner.conn) io_cmgr_connection_destroy(&gSpinner.conn);
  gSpinner.model = nullptr;
  return 0;
}

int io_spinner_loop(uint32_t) {
  // Built anew each frame, so a callback set between frames is used from the next loop on.
  const usbpad_messages m = {"io_spinner_loop(): Spinner connected.",
                             "io_spinner_loop(): Spinner disconnected.", gSpinner.onConnect,
                             gSpinner.onDisconnect};
  if (!gSpinner.conn) return 0;
  // Example: a packet with motion 5 sets the axis to 5 and clears zeroed. The first frame without
  // news sets the axis to 0 and returns 1; further quiet frames return 0 and leave it alone.
  if (usbpad_update(gSpinner.conn, &m, Parse, nullptr, nullptr)) return 1;
  if (gSpinner.zeroed) return 0;
  io_axis_update(Axis(), 0.0f);
  gSpinner.zeroed = 1;
  return 1;
}

int io_spinner_state_populate(InputAxis* destination) {
  if (!destination) {
    io_log("io_spinner_state_populate(): Error - null parameter!");
    return -1;
  }
  *destination = *Axis();
  return 0;
}

int io_spinner_scale_set(float min, float max, float outMin, float outMax) {
  io_axis_set_range(kSpinnerAxis, min, max);
  io_axis_set_output(kSpinnerAxis, outMin, outMax);
  return 0;
}

int io_spinner_is_connected() { return gSpinner.conn && io_cmgr_connection_active(gSpinner.conn); }
int io_spinner_vendor_id() { return gSpinner.conn && gSpinner.model ? gSpinner.model->vid : 0; }
int io_spinner_product_id() { return gSpinner.conn && gSpinner.model ? gSpinner.model->pid : 0; }
int io_spinner_state() { return gSpinner.conn ? io_cmgr_connection_active(gSpinner.conn) : -1; }
void io_spinner_connect_cb_set(io_hook_fn callback) { gSpinner.onConnect = callback; }
void io_spinner_disconnect_cb_set(io_hook_fn callback) { gSpinner.onDisconnect = callback; }

// The interval is stored in the connection itself: without one the call has no effect, so it
// belongs after a successful init.
void io_spinner_reconnect_interval_set(int ms) {
  if (gSpinner.conn) gSpinner.conn->reconnectInterval = ms;
}
