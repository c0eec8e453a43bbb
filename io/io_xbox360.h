// The game pad's row of the I/O library: an Xbox 360 controller (0738:4716) read through a
// managed connection into the game-pad record of io_state. The row functions (io_xbox360_init,
// io_xbox360_loop, ...) are the I/O library's own, declared in io/iodevices_lib.h.
// Depends on: io/io_cmgr, io/iolib.
#pragma once
#include "io/iolib.h"

// Copies the game-pad record: 0, or -1 for a null destination.
int io_xbox360_state_populate(io_xbox360_state* destination);
