// Coin meter pulses one module (the cash box, the ticket dispensers) handed to the board that the
// board may not have been sent yet. The board takes at most 15 pulses a meter every sixth update,
// so a module's books save these, and a restart sends them again and no more.
// Depends on: io (coin meters, the board library's pending pulses). Main thread only.
#pragma once
#include <stdint.h>

// Per coin meter 0 and 1: pulses the module handed over and the board may still be owed.
struct MeterBacklog {
  int32_t handed[2];
};

// Adds pulses to coin meter 0 or 1 (io_coin_meter_add); the pulses the board library took count
// as handed. Returns io_coin_meter_add's result.
int MeterBacklogAdd(MeterBacklog* backlog, int meter, int pulses);
// Of the pulses handed to the meter, those the board library has still to send: the board takes a
// meter's pulses in the order they came, so the module's are never more than the library's
// pending count (which may hold others' too).
int32_t MeterBacklogUnsent(MeterBacklog* backlog, int meter);
