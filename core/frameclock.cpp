/*
 * Turns raw monotonic readings into the per-frame steps and running totals held in FrameClock.
 * FrameClockAdvance drives it once a frame: SysClockUs filters the reading, ClockScalerAdvance
 * turns the delta into milliseconds for each clock, and the mode bits then adjust the steps before
 * they are added to the totals. The scales, the scalers and the re-read flag persist between
 * frames, and callers change them through the functions here.
 */
#include "core/frameclock.h"

#include <math.h>

#include "core/clock.h"
#include "core/frametimes.h"
#include "core/proc.h"

FrameClockRecord FrameClock;

static FrameScales gScales = {1.0f, 1.0f, 1.0f};
// Set whenever the totals are set or restarted, so that the next advance takes a new base rather
// than counting the time in between.
static int gRereadTimeBase = 1;
// 0 real, 1 alternate, 2 game, 3 physics.
static ClockScaler gScalers[4] = {{1.0f, 0, 0, 0, {0, 0, 0}},
                                  {1.0f, 0, 0, 0, {0, 0, 0}},
                                  {1.0f, 0, 0, 0, {0, 0, 0}},
                                  {1.0f, 0, 0, 0, {0, 0, 0}}};
static float gSmoothingPeriod;

FrameScales* FrameGetScales() { return &gScales; }
ClockScaler* FrameGetScaler(int index) {
  return index >= 0 && index < 4 ? &gScalers[index] : nullptr;
}

// ---- Filters and scalers ---------------------------------------------------------------------

SmoothFilter* SmoothFilterInit(SmoothFilter* filter, float value, float period) {
  if (!filter) return nullptr;
  filter->value = value;
  filter->period = period;
  filter->invPeriod = period != 0.0f ? 1.0f / period : 0.0f;
  return filter;
}

void SmoothFilterSetPeriod(SmoothFilter* filter, float period) {
  if (!filter) return;
  filter->period = period;
  filter->invPeriod = period != 0.0f ? 1.0f / period : 0.0f;
}

float SmoothFilterUpdate(SmoothFilter* filter, float dt, float sample) {
  if (!filter) return nanf("");
  // Also catches a period of 0, which would otherwise be a divisor. For a shorter dt the result
  // lies between the old average and the sample.
  if (dt >= filter->period) {
    filter->value = sample;
  } else {
    float k = dt / filter->period;
    filter->value = (1.0f - k) * filter->value + k * sample;
  }
  return filter->value;
}

uint32_t ClockScalerAdvance(uint64_t now, uint64_t last, float scale, ClockScaler* scaler) {
  if (!scaler || now < last || scale < 0.0f) return 0;
  // A float holds whole microseconds exactly up to 16,777,216, about 16.8 s; longer deltas are
  // rounded.
  float elapsed = static_cast<float>(now - last);
  uint64_t scaled = static_cast<uint64_t>(elapsed * scale);
  uint32_t ms = static_cast<uint32_t>(scaled / 1000);
  scaler->fraction += static_cast<float>(scaled % 1000) / 1000.0f;
  // Each remainder is below one millisecond, so a single carry per call is enough.
  if (scaler->fraction > 1.0f) {
    ms += 1;
    scaler->fraction -= 1.0f;
  }
  scaler->scaledUs = scaled;
  scaler->ms = ms;
  if (scaler->filter.period > 0.0f) {
    // The average is saved before the update because the spike test compares against it. With 16
    // saved, steps of 9 to 23 ms pass unchanged, while 24 ms returns 16.
    float before = scaler->filter.value;
    SmoothFilterUpdate(&scaler->filter, 1.0f, static_cast<float>(ms));
    if (fabsf(static_cast<float>(ms) - before) > 7.0f) return static_cast<uint32_t>(before);
  }
  return ms;
}

void ClockScalerFilterSetup(void* owner, float value, float period) {
  if (!owner) return;
  ClockScaler* scaler = *static_cast<ClockScaler**>(owner);
  if (scaler) SmoothFilterInit(&scaler->filter, value, period);
}

// ---- Jump-filtered clocks ----------------------------------------------------------------------

struct JumpFilteredClock {
  uint64_t last;
  uint64_t total;
  int started;
};

static uint64_t Advance(JumpFilteredClock* clock, uint64_t reading) {
  // Unsigned subtraction is sound only because the order test before it rules out a reading behind
  // last. A step of exactly 60,000,000 still counts.
  if (clock->started && reading >= clock->last && reading - clock->last <= 60000000ull) {
    clock->total += reading - clock->last;
  }
  clock->started = 1;
  clock->last = reading;
  return clock->total;
}

// Set when the last SysClockUs reading was a step that the clock dropped (backwards, or over
// 60 s): the frame then takes the fixed step instead of a delta of 0.
static int gClockStepDropped;

uint64_t SysClockUs() {
  static JumpFilteredClock clock;
  uint64_t reading = static_cast<uint64_t>(ClockMonoUs());
  // Compares with clock.last while it still holds the previous reading; Advance replaces it on the
  // next line.
  gClockStepDropped = clock.started && (reading < clock.last || reading - clock.last > 60000000ull);
  return Advance(&clock, reading);
}

uint64_t SysClockMs() {
  // Separate from the microsecond clock, so calls to one do not consume time from the other, and
  // the two totals need not agree.
  static JumpFilteredClock clock;
  return Advance(&clock, ClockMonoMs());
}

uint64_t JammaHostClockMs() { return SysClockMs(); }

void FrameSetSmoothing(float period) { gSmoothingPeriod = period; }
void FrameSetFixedStep(int32_t ms) { FrameClock.fixedStepMs = ms; }

int FrameSetTotals(uint32_t total) {
  FrameClock.realTotalMs = total;
  FrameClock.gameTotalMs = total;
  FrameClock.altTotalMs = total;
  gRereadTimeBase = 1;
  if (total == 0) ProcWakeFrameSleepers();
  return 0;
}

// Unlike FrameSetTotals(0), this does not wake the frame sleepers.
void FrameClockRestart() {
  FrameClock.realTotalMs = 0;
  FrameClock.gameTotalMs = 0;
  FrameClock.altTotalMs = 0;
  gRereadTimeBase = 1;
}

// The scheduler and the triggers read the frame's clocks through this source.
void FrameClockReadTimes(FrameTimes* out) {
  out->gameMs = FrameClock.gameMs;
  out->realMs = FrameClock.realMs;
  out->gameTotalMs = FrameClock.gameTotalMs;
}

// A fixed step of a scaled clock. A stopped clock (negative scale) stays stopped.
static int32_t FixedStep(int32_t stepMs, float scale) {
  // Other scales truncate towards zero: 16 ms at 0.3 is 4.8 and gives 4.
  if (scale < 0.0f) return 0;
  return static_cast<int32_t>(static_cast<float>(stepMs) * scale);
}

void FrameClockAdvance() {
  FrameClockRecord& c = FrameClock;
  if (gRereadTimeBase) {
    c.nowUs = c.lastUs = SysClockUs();
    c.realTotalMs = c.gameTotalMs = c.altTotalMs = 0;
    for (auto& s : gScalers) SmoothFilterInit(&s.filter, 16.0f, 0.0f);
    gRereadTimeBase = 0;
  } else {
    // The first scaler stands for all four in this test. A new period keeps each running average,
    // so changing it does not restart the smoothing.
    if (gSmoothingPeriod != gScalers[0].filter.period) {
      for (auto& s : gScalers) SmoothFilterSetPeriod(&s.filter, gSmoothingPeriod);
    }
    c.nowUs = SysClockUs();
    c.prevGameMs = c.gameMs;
    bool fixed = c.nowUs < c.lastUs || gClockStepDropped;
    if (!fixed) {
      c.realMs = static_cast<int32_t>(ClockScalerAdvance(c.nowUs, c.lastUs, 1.0f, &gScalers[0]));
      c.altMs = gScales.alt < 0.0f ? 0
                                   : static_cast<int32_t>(ClockScalerAdvance(
                                         c.nowUs, c.lastUs, gScales.alt, &gScalers[1]));
      // A stopped clock skips its scaler, so its carried fraction is kept until the scale is no
      // longer negative.
      c.gameMs = gScales.game < 0.0f ? 0
                                     : static_cast<int32_t>(ClockScalerAdvance(
                                           c.nowUs, c.lastUs, gScales.game, &gScalers[2]));
      c.physMs = gScales.phys < 0.0f ? 0
                                     : static_cast<int32_t>(ClockScalerAdvance(
                                           c.nowUs, c.lastUs, gScales.phys, &gScalers[3]));
      if (c.realMs > FRAME_LONG_FRAME_MS ||
          (c.mode & (FRAME_MODE_FIXED_A | FRAME_MODE_FIXED_B)) != 0) {
        fixed = true;
      }
    }
    if (fixed) {
      c.realMs = FRAME_FIXED_STEP_MS;
      c.altMs = FixedStep(FRAME_FIXED_STEP_MS, gScales.alt);
      c.gameMs = FixedStep(FRAME_FIXED_STEP_MS, gScales.game);
      c.physMs = FixedStep(FRAME_FIXED_STEP_MS, gScales.phys);
    }
    // Done on fixed frames too, so the real time they replaced is not counted again on the next
    // frame.
    c.lastUs = c.nowUs;
  }

  // The real clock is left running; the three scaled ones take no step. The single-step bits are
  // tested afterwards, so they still work while frozen.
  if (c.mode & FRAME_MODE_FROZEN) {
    c.gameMs = c.altMs = c.physMs = 0;
  }
  if (c.mode & FRAME_MODE_STEP_FORWARD) {
    c.mode &= ~FRAME_MODE_STEP_FORWARD;
    c.gameMs = FixedStep(c.fixedStepMs, gScales.game);
    c.altMs = FixedStep(c.fixedStepMs, gScales.alt);
    c.physMs = FixedStep(c.fixedStepMs, gScales.phys);
  }
  // The bit is cleared so that the step back lasts one frame. If both step bits are set, the two
  // steps cancel out.
  if (c.mode & FRAME_MODE_STEP_BACK) {
    c.mode &= ~FRAME_MODE_STEP_BACK;
    c.gameMs -= FixedStep(c.fixedStepMs, gScales.game);
    c.altMs -= FixedStep(c.fixedStepMs, gScales.alt);
    c.physMs -= FixedStep(c.fixedStepMs, gScales.phys);
  }
  c.realTotalMs += static_cast<uint32_t>(c.realMs);
  c.altTotalMs += static_cast<uint32_t>(c.altMs);
  // The cast lets a negative step reduce the unsigned total through modular arithmetic.
  c.gameTotalMs += static_cast<uint32_t>(c.gameMs);
}
