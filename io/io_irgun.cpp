// The IR guns' row of the I/O library (see io/io_irgun.h).
#include "io/io_irgun.h"

#include <string.h>

#include "io/iodevices_lib.h"
#include "lightgun/tracking.h"

namespace {

// Set on both axes together while the gun is disconnected or its aim is unusable; the next usable
// aim clears it.
constexpr uint32_t kAimInvalid = 0x10000;
// The library's buttons behind each gun's three buttons.
constexpr int kLibraryButtons[3] = {0, 1, 3};

io_irgun_area* Guns() { return io_state_get()->guns; }

// The raw value serves as a 4-bit running count of button changes, so presses between two frames
// are not lost. Flag bit 0 is the polarity: with 0, an odd count means down. Example: raw going
// from 2 (up) to 5 (down) gives d = 3, hence (3 + 1) / 2 = 2 presses and 3 / 2 = 1 release.
void UpdateButton(uint32_t elapsedMs, int gun, int libraryButton, InputButton* b) {
  if (b->heldMs != 0) b->heldMs += elapsedMs;
  uint32_t previous = b->raw;
  uint32_t raw = static_cast<uint32_t>(irt_gunGetButtonRaw(gun, libraryButton)) & 0xF;
  uint32_t d = io_counter_delta(previous, raw, 4);
  uint32_t polarity = b->flags & 1;
  if (((polarity ^ previous) & 1) == 0) {
    b->pressed = (d + 1) / 2;
    b->released = d / 2;
  } else {
    b->pressed = d / 2;
    b->released = (d + 1) / 2;
  }
  if ((polarity ^ raw) & 1) {
    // The extra 1 keeps heldMs above zero even when elapsedMs is 0, since zero stands for up. A
    // button that merely stays down was already advanced at the top.
    if (b->pressed != 0) b->heldMs = elapsedMs + 1;
  } else {
    b->heldMs = 0;
  }
  b->raw = raw;
  b->pressCount += b->pressed;
  b->releaseCount += b->released;
  b->transitions += d;
}

}  // namespace

int io_irgun_init() {
  // Clearing comes first: the ranges set below live in these areas, and io_irgun_update checks
  // each aim against them.
  memset(Guns(), 0, sizeof(io_irgun_area) * 2);
  io_axis_set_range(417, 0.0f, io_display_width());
  io_axis_set_range(419, 0.0f, io_display_width());
  io_axis_set_range(418, 0.0f, io_display_height());
  io_axis_set_range(420, 0.0f, io_display_height());
  irt_systemInit(6, 1);
  return 0;
}

int io_irgun_shutdown() {
  irt_systemQuit();
  return 0;
}

int io_irgun_update(uint32_t elapsedMs) {
  io_irgun_area before[2];
  memcpy(before, Guns(), sizeof before);
  for (int gun = 0; gun < 2; ++gun) {
    io_irgun_area* a = &Guns()[gun];
    bool connected = irt_gunIsConnected(gun) != 0;
    if (connected) {
      // The pair -1, -1 counts as no aim, so it is also the starting value.
      float x = -1.0f, y = -1.0f;
      irt_gunGetScreenAim(gun, &x, &y);
      bool invalid = (x == -1.0f && y == -1.0f) || x < a->x.min || x > a->x.max || y < a->y.min ||
                     y > a->y.max;
      if (invalid) {
        a->x.flags |= kAimInvalid;
        a->y.flags |= kAimInvalid;
      } else {
        a->x.flags &= ~kAimInvalid;
        a->y.flags &= ~kAimInvalid;
      }
      io_axis_update(&a->x, x);
      io_axis_update(&a->y, y);
      for (int i = 0; i < 3; ++i) UpdateButton(elapsedMs, gun, kLibraryButtons[i], &a->buttons[i]);
    } else {
      a->x.flags |= kAimInvalid;
      a->y.flags |= kAimInvalid;
      io_axis_update(&a->x, -1.0f);
      io_axis_update(&a->y, -1.0f);
      a->buttons[0].pressed = 0;
      a->buttons[0].released = 0;
      a->buttons[0].heldMs = 0;
    }
  }
  // Whole areas are compared, so a held button with growing heldMs also counts as a change.
  return memcmp(before, Guns(), sizeof before) != 0 ? 1 : 0;
}

// The destination needs room for two areas, one per gun.
int io_irtrack_state_populate(io_irgun_area* destination) {
  if (!destination) {
    io_log("io_irtrack_state_populate(): Error - null parameter!\n");
    return -1;
  }
  memcpy(destination, Guns(), sizeof(io_irgun_area) * 2);
  return 0;
}

int io_irt_calibrate(int gun) {
  irt_gunCalibrate(gun);
  return 0;
}

int io_irt_set_cabinet_type(int type) {
  irt_systemSetCabinetType(type);
  return 0;
}

int io_irt_set_tracking_mode(int mode) {
  irt_systemSetTrackingMode(mode);
  return 0;
}

const char* io_irt_version() { return irt_systemGetVersion(); }
