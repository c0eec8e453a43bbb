// The UMC controller's row of the I/O library: the controller's digital words 0..7 become
// buttons 463..470 (down while bit 0 is set) and its analog words 8..15 axes 471..478, once per
// frame; outputs go to its levels (see io/io_umc.h).
#include "io/io_umc.h"

#include <string.h>

#include "io/iodevices_lib.h"
#include "io/iolib.h"
#include "io/umc.h"

namespace {

io_hook_fn gConnect = nullptr;
io_hook_fn gDisconnect = nullptr;

io_umc_area* Area() { return &io_state_get()->umc; }

}  // namespace

int io_umc_init() {
  memset(Area(), 0, sizeof(io_umc_area));
  umc_init();
  umc_update();
  return io_umc_is_connected();
}

int io_umc_shutdown() {
  umc_exit();
  return 0;
}

int io_umc_update(uint32_t elapsedMs) {
  umc_inputs in;
  if (umc_poll() != 0 || umc_get_inputs(&in) != UMC_OK) return 0;
  io_umc_area* a = Area();
  for (int i = 0; i < 8; ++i) io_axis_update(&a->axes[i], static_cast<float>(in.words[8 + i]));
  for (int i = 0; i < 8; ++i)
    io_button_update(&a->buttons[i], elapsedMs, static_cast<uint32_t>(in.words[i]), 256, 1);
  return 1;
}

int io_umc_level_set(int index, float level) {
  return umc_set_level(index, static_cast<int>(level * 65535.0f)) == UMC_OK ? 0 : -1;
}

int io_umc_is_connected() { return umc_is_connected() == UMC_OK ? 1 : 0; }

int io_umc_reconnect() {
  if (!io_umc_is_connected()) umc_update();
  return io_umc_is_connected();
}

void io_umc_connect_cb_set(io_hook_fn callback) { gConnect = callback; }
void io_umc_disconnect_cb_set(io_hook_fn callback) { gDisconnect = callback; }
