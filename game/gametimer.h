// The game countdown timer (ticked by the frame loop after every frame step) and the three
// rack-up counters (tickets, coins, floors) that count up the result after a game, with their
// state-machine actions and the timer's text callback.
// Depends on: core/frameclock (the game clock's frame time), core/trigger, objects (the timer
// object's colour and velocity channel), game/gamerules, game/runner, datatypes/psm,
// ui/translation.
// Main thread only.
#pragma once
#include <stdint.h>
#include <wchar.h>

struct TextParams;
struct PSM_ExeContext;

struct GameTimer {
  int32_t maxSeconds;
  int32_t tenths;  // time left in tenths of a second
  float ms;        // time left in ms
  int32_t paused;
};

struct RackupCounter {
  int32_t target;
  int32_t shown;
  int32_t start;
  int32_t delta;
};

enum { RACKUP_TICKETS = 0, RACKUP_COINS = 1, RACKUP_FLOORS = 2 };

GameTimer* GameTimerGet();
RackupCounter* GameRackupGet(int which);
void GameRackupReset();

// Counts the timer down by the game clock's frame time (frameMs) unless paused or run out.
void GameTimerStep(float frameMs);
// The frame loop's call: GameTimerStep with the game clock's frame time.
void GameTimerTick();

// Rack-up step of a counter: on the first call starts it (target), then shows start + p x delta;
// 1 when the counter reached its target.
int GameRackupStep(int which, int32_t calls, float progress);

int timerTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);

int32_t SM_TimerSetMaxTime(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_TimerAddTime(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_TimerWatch(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_TimerPause(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_TimerUnpause(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RackupRollupTix(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RackupRollupCoins(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
int32_t SM_RackupRollupFloors(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*);
