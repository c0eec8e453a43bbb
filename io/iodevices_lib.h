// The functions the I/O library calls in its device modules: the row functions of the device
// table, the board output routing and the connection manager's lost tests and reconnects.
// Each device module defines its own. Private to the I/O library (and its tests): the host and
// other folders use io/iolib.h.
#pragma once
#include <stdint.h>

#include "io/io_vio.h"
#include "io/iolib.h"

// Joystick.
int io_joystick_init();
int io_joystick_shutdown();
int io_joystick_update(uint32_t elapsedMs);

// Game pad.
int io_xbox360_init();
int io_xbox360_shutdown();
int io_xbox360_loop(uint32_t elapsedMs);
void io_xbox360_reconnect_interval_set(int ms);

// Spinner.
int io_spinner_init();
int io_spinner_shutdown();
int io_spinner_loop(uint32_t elapsedMs);
void io_spinner_reconnect_interval_set(int ms);

// IR guns.
int io_irgun_init();
int io_irgun_shutdown();
int io_irgun_update(uint32_t elapsedMs);

// SDL (io/io_sdl.cpp).
int io_sdl_init();
int io_sdl_shutdown();
int io_sdl_update(uint32_t elapsedMs);

// VIO board.
int io_vio_init();
int io_vio_shutdown();
int io_vio_loop(uint32_t elapsedMs);
int io_vio_coin_meter_add(int meter, int pulses);
int io_vio_output_flush();
int io_vio_watchdog_set(int timeout);
int io_vio_watchdog_off();
void io_vio_watchdog_cb_set(io_hook_fn callback);
void io_vio_reconnect_interval_set(int ms);

// VIO2 board.
int io_vio2_init();
int io_vio2_shutdown();
int io_vio2_loop(uint32_t elapsedMs);
int io_vio2_pin_write(int id, float level);
int io_vio2_coin_meter_add(int meter, int pulses);
int io_vio2_flush();
int io_vio2_watchdog_set(int timeout);
int io_vio2_watchdog_disable();
void io_vio2_watchdog_cb_set(io_hook_fn callback);

// Hit pads.
int io_hitpad_init();
int io_hitpad_shutdown();
int io_hitpad_loop(uint32_t elapsedMs);
void io_hitpad_reconnect_interval_set(int ms);

// UMC controller.
int io_umc_init();
int io_umc_shutdown();
int io_umc_update(uint32_t elapsedMs);
int io_umc_level_set(int index, float level);
int io_umc_is_connected();
int io_umc_reconnect();
