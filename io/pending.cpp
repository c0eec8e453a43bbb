// Placeholders for the device modules that are not built yet. Each logs once that it is not
// available and answers the failure its caller expects. A module that lands removes its
// functions from here.
#include "core/gamelog.h"
#include "io/iodevices_lib.h"

GAMELOG_PENDING_INT(io_irgun_init, -1)
GAMELOG_PENDING_INT(io_irgun_shutdown, -1)
GAMELOG_PENDING_INT(io_irgun_update, -1, uint32_t)

GAMELOG_PENDING_INT(io_vio2_init, -1)
GAMELOG_PENDING_INT(io_vio2_shutdown, -1)
GAMELOG_PENDING_INT(io_vio2_loop, -1, uint32_t)
GAMELOG_PENDING_INT(io_vio2_pin_write, -1, int, float)
GAMELOG_PENDING_INT(io_vio2_coin_meter_add, -1, int, int)
GAMELOG_PENDING_INT(io_vio2_flush, -1)
GAMELOG_PENDING_INT(io_vio2_watchdog_set, -1, int)
GAMELOG_PENDING_INT(io_vio2_watchdog_disable, -1)
GAMELOG_PENDING_VOID(io_vio2_watchdog_cb_set, io_hook_fn)


