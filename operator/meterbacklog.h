// Coin meter pulses handed to the board that the board may not have been sent yet, and whose
// books they are in (the cash box's, the ticket dispensers', nobody's for the meter test). The
// board takes at most 15 pulses a meter every sixth update, so each module's books save its own
// of these, and a restart sends them again and no more. One backlog per meter holds every pulse
// handed to it, in the order handed, whichever modules share the meter: the board library sends a
// meter's pulses in that order, so those still pending are the newest it was handed, and each
// module's share of them is exactly its own.
// Depends on: io (coin meters, the board library's pending pulses). Main thread only.
#pragma once
#include <stdint.h>

// Whose books pulses are in.
enum MeterOwner {
  METER_OWNER_NONE,  // nobody's (the meter test)
  METER_OWNER_CASHBOX,
  METER_OWNER_TICKETS,
};

// Adds pulses to coin meter 0 or 1 (io_coin_meter_add) for owner; the pulses the board library
// took count as handed. Returns io_coin_meter_add's result.
int MeterBacklogAdd(int owner, int meter, int pulses);
// Of the pulses owner handed to the meter, those the board library has still to send.
int32_t MeterBacklogUnsent(int owner, int meter);
// The owner's memory goes (its module is reset): its pulses stay in the meter's order as nobody's,
// so that the others' shares stay right while the library still holds them.
void MeterBacklogForget(int owner);
