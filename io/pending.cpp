// Placeholders for the device modules that are not built yet. Each logs once that it is not
// available and answers the failure its caller expects. A module that lands removes its
// functions from here.
#include "io/iodevices.h"

#define PENDING_NOTE(name)                          \
  do {                                              \
    static int noted;                               \
    if (!noted) {                                   \
      noted = 1;                                    \
      io_log("%s() not available", name);           \
    }                                               \
  } while (0)

#define PENDING_INT(name, result, ...) \
  int name(__VA_ARGS__) {              \
    PENDING_NOTE(#name);               \
    return result;                     \
  }

#define PENDING_VOID(name, ...) \
  void name(__VA_ARGS__) { PENDING_NOTE(#name); }

PENDING_INT(io_irgun_init, -1)
PENDING_INT(io_irgun_shutdown, -1)
PENDING_INT(io_irgun_update, -1, uint32_t)

PENDING_INT(io_vio2_init, -1)
PENDING_INT(io_vio2_shutdown, -1)
PENDING_INT(io_vio2_loop, -1, uint32_t)
PENDING_INT(io_vio2_pin_write, -1, int, float)
PENDING_INT(io_vio2_coin_meter_add, -1, int, int)
PENDING_INT(io_vio2_flush, -1)
PENDING_INT(io_vio2_watchdog_set, -1, int)
PENDING_INT(io_vio2_watchdog_disable, -1)
PENDING_VOID(io_vio2_watchdog_cb_set, io_hook_fn)

PENDING_INT(io_umc_init, -1)
PENDING_INT(io_umc_shutdown, -1)
PENDING_INT(io_umc_update, -1, uint32_t)
PENDING_INT(io_umc_level_set, -1, int, float)
PENDING_INT(io_umc_is_connected, 0)
PENDING_INT(io_umc_reconnect, 0)
