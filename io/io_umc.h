// The UMC controller's row of the I/O library (io/io_umc.cpp): its row functions (io_umc_init,
// io_umc_update, ...) are the I/O library's own, declared in io/iodevices_lib.h.
// Depends on: io/iolib, io/umc.
#pragma once
#include "io/iolib.h"

// The input layer's bookkeeping for the controller coming and going; stored only.
void io_umc_connect_cb_set(io_hook_fn callback);
void io_umc_disconnect_cb_set(io_hook_fn callback);
