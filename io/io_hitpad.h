// The hit pads' row of the I/O library: two hit pads (0C70:0781), each read through its own
// managed connection. A pad reports hits (time, strength, an extra byte) for a player; the row
// keeps each player's last hit until the game takes it. The row functions (io_hitpad_init,
// io_hitpad_loop, ...) are the I/O library's own, declared in io/iodevices_lib.h.
// Depends on: io/io_cmgr, io/iolib.
#pragma once
#include <stdint.h>

#include "io/iolib.h"

// The player's (0 or 1) last hit when the game has not taken it yet (it is taken now): 1 and
// its value and extra byte; else 0.
int io_hitpad_get_hit(int player, int* value, int* extra);
// 1 while a connection reports for the player.
int io_hitpad_player_connected(int player);
// Strengths become zone values (51, 153, 255, 350, 445) while the zone mode is on; the
// alternate table reverses the zones.
void io_hitpad_zone_mode_set(int on);
void io_hitpad_zone_table_set(int alternate);
// The zone value of a strength (255 outside 0..512).
int io_hitpad_zone(int strength, int alternate);
