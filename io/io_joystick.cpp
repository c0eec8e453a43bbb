// The joystick's row: a row without a device. Its init clears the joystick's part of io_state;
// init, update and shutdown fail, so an enabled joystick row is switched off by its first
// update.
#include <string.h>

#include "io/iodevices_lib.h"

int io_joystick_init() {
  io_state* s = io_state_get();
  memset(s->joyAxes, 0, sizeof s->joyAxes);
  memset(s->joyButtons, 0, sizeof s->joyButtons);
  return -1;
}

int io_joystick_shutdown() { return -1; }
int io_joystick_update(uint32_t) { return -1; }
