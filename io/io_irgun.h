// The IR guns' row of the I/O library: once per frame the light-gun tracking library's screen
// aim and buttons of the two guns become axes 417/418 and 419/420 and buttons 411..413 and
// 414..416.
// Depends on: io/iolib (state, axes), lightgun/tracking (the tracking library).
#pragma once
#include "io/iolib.h"

// Copies both guns' areas into destination: 0, or -1 for a null destination.
int io_irtrack_state_populate(io_irgun_area* destination);
int io_irt_calibrate(int gun);
int io_irt_set_cabinet_type(int type);
int io_irt_set_tracking_mode(int mode);
// The tracking library's version text.
const char* io_irt_version();
