// The VIO board's row of the I/O library: its switches, analog inputs and selectors become the
// VIO area of io_state (ids 332..378); its outputs, meters and watchdog are driven from here.
// The row functions themselves (io_vio_init, io_vio_loop, ...) are the I/O library's own, declared
// in io/iodevices_lib.h.
// Depends on: io/iolib, io/vio.
#pragma once
#include <stddef.h>

#include "io/iolib.h"

// 1 while the board's link is open.
int io_vio_is_connected();
// 0, or -1 when the board cannot be connected.
int io_vio_connect();
// The board library's version text and the board's firmware version ("%0X").
void io_vio_lib_version_get(char* buffer, size_t size);
void io_vio_board_version_get(char* buffer, size_t size);
// 1 when bit 3 of the board's status flags is clear.
int io_vio_status_bit3_clear();
// Called without arguments when the board comes back / goes away.
void io_vio_connect_cb_set(io_hook_fn callback);
void io_vio_disconnect_cb_set(io_hook_fn callback);
// The board's lamps: digital output index (0 lights a lamp wired inverted) and PWM index at a
// level of 0.0 to 1.0; the board library's result (0 or its negative code).
int io_vio_output_set(int index, int on);
int io_vio_pwm_set(int index, float level);
