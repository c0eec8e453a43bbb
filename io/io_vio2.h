// The VIO2 board's row of the I/O library: once per frame the board library's poll, the
// board's connection state, its watchdog and its 32 input pins (ids 379..410: analog pins as
// axes, digital pins' transition counters as buttons); outputs, coin meters and the watchdog go
// to the board. Coin-meter pulses go out in commands of at most 255; pulses the board did not
// take are kept and sent with the next flush.
// Depends on: io/iolib (state, axes, log, clock), io/vio2 (the board library).
#pragma once
#include "io/iolib.h"

int io_vio2_is_connected();
// 1 once the board has reported a configuration CRC.
int io_vio2_ready();
// The board's firmware text from its status report ("" before one came).
const char* io_vio2_firmware_text();
int io_vio2_board_count();
int io_vio2_handle();
// Polls the board and takes each pin's kind from the board's applied configuration.
int io_vio2_config_update();
void io_vio2_watchdog_counter_clear();
int io_vio2_k5_send(int a, int b);
// Coin-meter pulses not yet taken by the board.
int io_vio2_coin_meter_pending(int meter);
void io_vio2_connect_cb_set(io_hook_fn callback);
void io_vio2_disconnect_cb_set(io_hook_fn callback);
void io_vio2_reconnect_interval_set(int ms);
