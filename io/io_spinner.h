// The spinner's row of the I/O library: a USB spinner (1241:1111, or the second model
// 1241:1122) read through a managed connection; its motion is axis 421 of io_state. The row
// functions (io_spinner_init, io_spinner_loop, ...) are the I/O library's own, declared in
// io/iodevices_lib.h.
// Depends on: io/io_cmgr, io/iolib, io/usbdev.
#pragma once
#include "io/iolib.h"

// Copies the spinner axis: 0, or -1 for a null destination.
int io_spinner_state_populate(InputAxis* destination);
int io_spinner_scale_set(float min, float max, float outMin, float outMax);
// 1 while the connection exists and is open.
int io_spinner_is_connected();
// The ids of the model found (0 without a connection).
int io_spinner_vendor_id();
int io_spinner_product_id();
// The connection's open flag, -1 without a connection.
int io_spinner_state();
// Called without arguments when the spinner comes and goes (the input layer's bookkeeping).
void io_spinner_connect_cb_set(io_hook_fn callback);
void io_spinner_disconnect_cb_set(io_hook_fn callback);
