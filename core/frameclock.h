// The frame clocks: four clocks (real, game, alternate, physics) stepped once a frame from the
// jump-filtered microsecond clock, with their scales, carried fractions and smoothing. The frame
// step (app/frame.h) advances them; every subsystem reads FrameClock.
// Depends on: core/clock (the monotonic clock), core/proc (waking the frame sleepers).
#pragma once
#include <stdint.h>
// Mode bits of FrameClock.
enum {
  FRAME_MODE_FROZEN = 0x1,        // the scaled clocks stand still
  FRAME_MODE_STEP_FORWARD = 0x2,  // advance the scaled clocks by one fixed step this frame
  FRAME_MODE_STEP_BACK = 0x4,     // take them back by one fixed step this frame
  FRAME_MODE_FIXED_A = 0x10,      // always use the fixed step
  FRAME_MODE_FIXED_B = 0x20,
};
enum {
  FRAME_FIXED_STEP_MS = 16,
  FRAME_LONG_FRAME_MS = 1000,  // a longer real-time frame takes the fixed step
};

// The frame clocks every subsystem reads.
struct FrameClockRecord {
  int32_t mode;
  int32_t fixedStepMs;
  uint32_t realTotalMs;
  uint32_t gameTotalMs;
  uint32_t altTotalMs;
  int32_t physMs;
  uint64_t nowUs;
  int32_t altMs;
  int32_t realMs;
  int32_t prevGameMs;
  int32_t gameMs;
  uint64_t lastUs;
};
extern FrameClockRecord FrameClock;

// The scales of the game, alternate and physics clocks (1.0 each at start; a negative scale
// stops its clock). The game's actions set them.
struct FrameScales {
  float game;
  float alt;
  float phys;
};
FrameScales* FrameGetScales();

struct SmoothFilter {
  float value;   // running average
  float period;  // 0 or less: off
  float invPeriod;
};

// One clock's stepping state.
struct ClockScaler {
  float scale;
  float fraction;  // carried part of a millisecond
  uint64_t scaledUs;
  uint32_t ms;
  SmoothFilter filter;
};

SmoothFilter* SmoothFilterInit(SmoothFilter* filter, float value, float period);
void SmoothFilterSetPeriod(SmoothFilter* filter, float period);
// The new average (a quiet NaN for a null filter).
float SmoothFilterUpdate(SmoothFilter* filter, float dt, float sample);

// One clock's step in milliseconds from now and last (microseconds) and the scale; 0 for a null
// scaler, now before last, or a negative scale.
uint32_t ClockScalerAdvance(uint64_t now, uint64_t last, float scale, ClockScaler* scaler);
// SmoothFilterInit on the filter of the ClockScaler that owner's first field points to.
void ClockScalerFilterSetup(void* owner, float value, float period);
// The four clocks' scalers: 0 real, 1 alternate, 2 game, 3 physics.
ClockScaler* FrameGetScaler(int index);

// Jump-filtered clocks: the running total of the monotonic clock's steps (a step backwards, or
// over 60,000,000 units, adds nothing). Setting the date does not move them.
uint64_t SysClockUs();
uint64_t SysClockMs();
uint64_t JammaHostClockMs();

// Steps the four clocks for one frame: the time since the previous frame in whole milliseconds
// with the remainder carried; a step back, a dropped jump, a frame over 1000 ms or a fixed mode
// takes the fixed step; a negative scale stops its clock; then the frozen and single-step modes.
void FrameClockAdvance();
// The next FrameClockAdvance reads the time base afresh and starts the totals at 0.
void FrameClockRestart();
int FrameSetTotals(uint32_t total);
void FrameSetSmoothing(float period);
// The step a frame takes when the fixed-step mode is on or a frame runs long (ms).
void FrameSetFixedStep(int32_t ms);
// The frame's readings as core/frametimes hands them to the scheduler and the triggers.
struct FrameTimes;
void FrameClockReadTimes(FrameTimes* out);
