// The development run's board. A build without cabinet hardware (USB bus setting "simulated")
// plugs the simulated VIO board (io/viosim.h) into the simulated bus at start-up, before the
// input layer starts, and lets it run in real time; keys of the keyboard work its switches, so
// that a person at a laptop can insert coins, start and play. What the board's dispensers pay and
// what its meters count goes to the game log.
//
// Keys (SDL key symbols) and the board switches they work:
//   "5", "6", "7"          coin switches 0, 1, 2: one coin per press (a held key inserts one;
//                          presses faster than the board's coin gap wait their turn)
//   "9"                    service (4)
//   F2                     test (3)
//   "1", left arrow        switch 7 (start, run left)
//   "2", right arrow       switch 8 (run right, select)
//   up arrow, down arrow   switches 5 and 6
// Every switch but a coin follows its keys: pressed while one of them is down.
// Depends on: io/viosim, io/io_sdl, core/gamelog, core/clock; SDL 1.2.
#pragma once
#include <stdint.h>

union SDL_Event;
class VioBoardSim;

// Plugs the board in and starts its clock; from then on the SDL device hands every event it
// reads to DevBoardUpdate. 0, or -1 (logged) when the bus has no room. A second call does nothing.
int DevBoardStart();
// Takes one SDL event: a key of the map above works its switch (key repeats are ignored); the
// once-per-update event (SDL_USEREVENT, code 0) moves the coins on (a press and the pause after
// it each last the board's coin gap) and logs what the dispensers paid and the meters counted
// since the last update.
// Without a board it does nothing.
void DevBoardUpdate(SDL_Event* event);
// For a test that drives the whole program on a fake clock: the next DevBoardStart makes a board
// that moves that clock (VioBoardSim::Config::moveClock) and starts no real-time thread, so time
// passes only through DevBoard()->Advance. Null: the real-time board again.
void DevBoardSetTestClock(void (*moveClock)(uint32_t ms));
// For a test: the next DevBoardStart's board reports what its dispensers paid 1 to `most`
// tickets at a time, the counts drawn from `seed` (VioBoardSim::Config::ticketsPerReportMax);
// most 1: after every ticket, as a real board does.
void DevBoardSetTicketReports(int most, uint32_t seed);
// Unplugs the board and stops its clock (nothing without a board).
int DevBoardStop();
// The board of the run, or null.
VioBoardSim* DevBoard();
// The switch a key works, or -1.
int DevBoardSwitchOfKey(int key);
