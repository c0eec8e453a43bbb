// Services of the light-gun tracking library that other folders call before it is built. Each
// is a placeholder in pending.cpp; the library replaces this header and that file with its own
// modules.
#pragma once

// The tracking link's request for a USB or system reset: 1 when requested.
int irt_systemResetRequested();
