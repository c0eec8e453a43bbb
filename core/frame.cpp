/*
 * Runs the program's main frame: it steps four clocks from one jump-filtered time source, then
 * calls a fixed table of subsystem steps and merges their results into one code. Control enters at
 * FrameStep, which advances the clocks first so that the steps read this frame's times from
 * FrameClock. FrameInit runs the start-up steps once, while FrameResetWorld tears down the running
 * world and FrameRestartClocks zeroes the totals and asks for a fresh time base. Scales, scalers,
 * hooks and the re-read flag are file-level state shared by these calls, with no locking here.
 */
#include "core/frame.h"

#include <math.h>
#include <stdlib.h>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/frametimes.h"
#include "core/gcon.h"
#include "core/ilist.h"
#include "core/proc.h"
#include "core/steps.h"
#include "core/sys.h"
#include "core/trigger.h"
#include "core/workerbee.h"
#include "effects/pending.h"
#include "io/pending.h"
#include "media/pending.h"
#include "objects/pending.h"
#include "operator/pending.h"
#include "render/dbgtext.h"
#include "render/pending.h"
#include "render/video.h"

FrameClockRecord FrameClock;

static FrameScales gScales = {1.0f, 1.0f, 1.0f};
// Starts at 1 so that the first frame only takes a time base instead of measuring a delta from a
// zero lastUs.
static int gRereadTimeBase = 1;
// 0 real, 1 alternate, 2 game, 3 physics.
static ClockScaler gScalers[4] = {{1.0f, 0, 0, 0, {0, 0, 0}},
                                  {1.0f, 0, 0, 0, {0, 0, 0}},
                                  {1.0f, 0, 0, 0, {0, 0, 0}},
                                  {1.0f, 0, 0, 0, {0, 0, 0}}};
static float gSmoothingPeriod;
static FrameHook gFrameHook;
static FrameResetHook gPreResetHook;
static FrameResetHook gPostResetHook;

FrameScales* FrameGetScales() { return &gScales; }
ClockScaler* FrameGetScaler(int index) {
  return index >= 0 && index < 4 ? &gScalers[index] : nullptr;
}

// ---- Filters and scalers ---------------------------------------------------------------------

SmoothFilter* SmoothFilterInit(SmoothFilter* filter, float value, float period) {
  if (!filter) return nullptr;
  filter->value = value;
  filter->period = period;
  // A zero period stores an inverse of 0 instead of dividing by zero.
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
  // A dt that covers the whole period takes the sample outright, which also keeps a zero period
  // out of the division below for any dt of 0 or more. Otherwise the average moves by dt / period:
  // with period 4, dt 1, value 16 and sample 20, it becomes 0.75 * 16 + 0.25 * 20 = 17.
  if (dt >= filter->period) {
    filter->value = sample;
  } else {
    float k = dt / filter->period;
    filter->value = (1.0f - k) * filter->value + k * sample;
  }
  return filter->value;
}

// The scale used is the argument, not scaler->scale. An early return of 0 leaves the scaler's
// state, including its carried fraction, as it was.
uint32_t ClockScalerAdvance(uint64_t now, uint64_t last, float scale, ClockScaler* scaler) {
  if (!scaler || now < last || scale < 0.0f) return 0;
  float elapsed = static_cast<float>(now - last);
  uint64_t scaled = static_cast<uint64_t>(elapsed * scale);
  uint32_t ms = static_cast<uint32_t>(scaled / 1000);
  // The microseconds that whole milliseconds cut off are carried, so the clock does not lose time
  // frame by frame. At scale 1, steps of 16,667 us give 16 ms with about 0.667 carried, then 17 ms
  // with about 0.334 carried. The test below is strict, so a carry of exactly 1.0 waits for the
  // next call.
  scaler->fraction += static_cast<float>(scaled % 1000) / 1000.0f;
  if (scaler->fraction > 1.0f) {
    ms += 1;
    scaler->fraction -= 1.0f;
  }
  scaler->scaledUs = scaled;
  scaler->ms = ms;
  if (scaler->filter.period > 0.0f) {
    float before = scaler->filter.value;
    SmoothFilterUpdate(&scaler->filter, 1.0f, static_cast<float>(ms));
    // With smoothing on, the average serves to reject spikes: an ordinary step is returned
    // unsmoothed, and one more than 7 ms away from the old average is replaced by that average.
    // With an average of 16, a 40 ms step returns 16, yet the average still moves towards 40, so a
    // lasting change is accepted after some frames.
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
  // The previous raw reading, which is not comparable with total once a step has been dropped.
  uint64_t last;
  uint64_t total;
  int started;
};

static uint64_t Advance(JumpFilteredClock* clock, uint64_t reading) {
  // The first reading and a dropped step add nothing, but last still moves to the reading, so
  // counting resumes from there. With last 100, a reading of 40 leaves the total alone, and a
  // following 55 adds 15.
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
  uint64_t reading = static_cast<uint64_t>(TimeNowUs());
  // Must be worked out before Advance, which overwrites clock.last. Each call rewrites the flag,
  // so it describes only the latest reading.
  gClockStepDropped = clock.started &&
                      (reading < clock.last || reading - clock.last > 60000000ull);
  return Advance(&clock, reading);
}

uint64_t SysClockMs() {
  // This clock has its own state apart from SysClockUs, and it counts milliseconds, so the same
  // limit of 60,000,000 units is 1000 minutes here rather than 60 s.
  static JumpFilteredClock clock;
  return Advance(&clock, static_cast<uint64_t>(TimeNowUs()) / 1000);
}

uint64_t JammaHostClockMs() { return SysClockMs(); }

// ---- Hooks and settings ------------------------------------------------------------------------

void FrameSetHook(FrameHook fn) {
  // A null is ignored, so an installed hook can be replaced but not removed; the reset hooks below
  // do accept null.
  if (fn) gFrameHook = fn;
}

int FrameSetResetHooks(FrameResetHook pre, FrameResetHook post) {
  gPreResetHook = pre;
  gPostResetHook = post;
  return 0;
}

void FrameSetSmoothing(float period) { gSmoothingPeriod = period; }

int FrameSetTotals(uint32_t total) {
  FrameClock.realTotalMs = total;
  FrameClock.gameTotalMs = total;
  FrameClock.altTotalMs = total;
  gRereadTimeBase = 1;
  if (total == 0) ProcWakeFrameSleepers();
  return 0;
}

// Ends a reset: it drops the picture hold that FrameResetWorld may have set, and calls the
// post-reset hook last, when the totals are already zero and the sleepers have been woken.
int FrameRestartClocks() {
  FrameClock.realTotalMs = 0;
  FrameClock.gameTotalMs = 0;
  FrameClock.altTotalMs = 0;
  gVidFlags &= ~static_cast<uint32_t>(VID_FLAG_HOLD_PICTURE);
  gRereadTimeBase = 1;
  ProcWakeFrameSleepers();
  if (gPostResetHook) gPostResetHook();
  return 0;
}

// The scheduler and the triggers read the frame's clocks through this source.
static void ReadFrameTimes(FrameTimes* out) {
  out->gameMs = FrameClock.gameMs;
  out->realMs = FrameClock.realMs;
  out->gameTotalMs = FrameClock.gameTotalMs;
}

// ---- Start-up and world reset ------------------------------------------------------------------

int FrameInit() {
  FrameTimesSetSource(ReadFrameTimes);
  gVidFlags = 0;
  static const struct {
    const char* name;
    StepFn fn;
  } kSteps[] = {
      {"RStateInit", RStateInit},
      {"ResLoadCompiled", ResLoadCompiled},
      {"ObjCreateRoots", ObjCreateRoots},
      {"RenderTargetsCreate", RenderTargetsCreate},
      {"RStateResetFramebuffer", RStateResetFramebuffer},
      {"ParticleSysInit", ParticleSysInit},
  };
  // The steps run in table order and the first negative result ends start-up, leaving later steps
  // and the settings below undone. Positive results count as success.
  for (const auto& step : kSteps) {
    int r = StepCall(step.name, step.fn);
    if (r < 0) return r;
  }
  srand(static_cast<unsigned>(DateNowSeconds()));
  // This field feeds the single-step modes; the fixed-step fallback in AdvanceClocks uses the
  // constant directly.
  FrameClock.fixedStepMs = FRAME_FIXED_STEP_MS;
  int r = StepCall("GConReset", GConReset);
  return r <= 0 ? r : 0;
}

// Clears the world in a fixed order: pending loads are finished before triggers, scenes, processes
// and objects go, and the per-subsystem resets follow. The clocks are not touched here;
// FrameRestartClocks does that and runs the post-reset hook.
int FrameResetWorld(int holdDisplay) {
  if (holdDisplay) gVidFlags |= VID_FLAG_HOLD_PICTURE;
  Aud_Save("io_switch_telem");
  NBLoadFinishAll(1);
  TriggerClearAll();
  SceneManagerReset();
  ProcKillAll();
  for (int slot = 0; slot < 8; ++slot) {
    Obj* camera = ObjGetCam(slot);
    if (!camera) continue;
    CamSetup(camera, nullptr, 0, 0.0f, 0);
    // Every object starts with its list node, whose flag word is the object's.
    reinterpret_cast<IListNode*>(camera)->flags &= static_cast<uint16_t>(~0x40);
  }
  // Objects are killed and then freed at once, so the resource calls that follow run after the
  // objects have gone.
  ObjKillByTag(-1);
  ObjFreeKilled();
  ResMarkForDeleteByMask(nullptr, 0, 0);
  ResFreeDeferred();
  ObjSkelJointCacheClear();
  ResClearStaleTextures(nullptr);
  SoundReset();
  // Despite its name, this hook runs in the middle of the reset, when processes and objects have
  // already been killed.
  if (gPreResetHook) gPreResetHook();
  DbgTextReset(1);
  VidReset(1);
  CamDriftReset();
  AnimListReset();
  WindReset();
  ObjGroundColListPrune();
  PostFxReset();
  LightGroupsReset();
  InputReset(0);
  // The game and alternate scales return to normal speed; the physics scale keeps its value.
  gScales.game = 1.0f;
  gScales.alt = 1.0f;
  Physics3D_ResetWorlds();
  if (gParticleMode == 2) gParticleMode = 1;
  return 0;
}

// ---- The frame ---------------------------------------------------------------------------------

static int CardReaderEnabled() { return CardReaderIsEnabled(); }
// Steps in the table take no arguments, so these small wrappers supply them, often from
// FrameClock, and return 0 where the wrapped call's result is not used.
static int FrameHookStep() { return gFrameHook ? gFrameHook() : 0; }
static int FrameHookInstalled() { return gFrameHook != nullptr; }
static int WindStep() { return WindUpdate(FrameClock.gameMs); }
static int ObjUpdateStep() { return ObjUpdateAll(0); }
static int ColActStep() {
  ObjColActDispatchHits();
  return 0;
}
static int ToneMappingStep() {
  ToneMappingUpdate();
  return 0;
}
static int Physics2DStep() {
  Physics2D_Step(FrameClock.physMs);
  return 0;
}
static int Physics3DStep() {
  Physics3D_Step(FrameClock.physMs);
  return 0;
}
static int WorkerBeeStep() { return WorkerBeeUpdate(1); }
static int PostFxStep() {
  PostFxUpdate(static_cast<float>(FrameClock.gameMs));
  return 0;
}
static int Stereo3dStep() {
  Stereo3dUpdate(static_cast<float>(FrameClock.gameMs));
  return 0;
}
static int RenderStep() { return RenderFrame(0); }
static int NBLoadStepOnce() { return NBLoadStep(); }
// Runs the loader until nothing is pending, 102 calls, or 1000 ms.
static int NBLoadLoop() {
  uint64_t deadline = SysClockMs() + 1000;
  // At least one call is made, and only a result of 0 counts as nothing pending. The limits are
  // tested between calls, so a long call can overrun the deadline.
  for (int calls = 1;; ++calls) {
    if (StepCall("NBLoadStep", NBLoadStepOnce) == 0) break;
    if (calls >= 102 || SysClockMs() >= deadline) break;
  }
  return 0;
}
static int SceneManagerStep() { return SceneManagerUpdate(1000, 100); }

// The order here is the order of execution. The third field says whether the step's result is
// merged into the frame's result, and the last is an optional test that must pass for the step to
// run. The freeing steps stand at the end, after rendering and ProcRunAll.
static const FrameStepEntry kFrameSteps[] = {
    {"WndUpdate", WndUpdate, 1, nullptr},
    {"InputLoop", InputLoop, 1, nullptr},
    {"CashBox_CollectMoneyIn", CashBox_CollectMoneyIn, 1, nullptr},
    {"CardReaderPoll", CardReaderPoll, 1, CardReaderEnabled},
    {"CamDriftUpdate", CamDriftUpdate, 1, nullptr},
    {"TriggerDispatch", TriggerDispatch, 1, nullptr},
    {"FrameHook", FrameHookStep, 1, FrameHookInstalled},
    {"WindUpdate", WindStep, 1, nullptr},
    {"ObjUpdateAll", ObjUpdateStep, 1, nullptr},
    {"ObjColActDispatchHits", ColActStep, 0, nullptr},
    {"ToneMappingUpdate", ToneMappingStep, 0, nullptr},
    {"SoundUpdate", SoundUpdate, 1, nullptr},
    {"Physics2D_Step", Physics2DStep, 0, nullptr},
    {"Physics3D_Step", Physics3DStep, 0, nullptr},
    {"WorkerBeeUpdate", WorkerBeeStep, 0, nullptr},
    {"PostFxUpdate", PostFxStep, 0, nullptr},
    {"Stereo3dUpdate", Stereo3dStep, 0, nullptr},
    {"RenderFrame", RenderStep, 1, nullptr},
    {"ProcRunAll", ProcRunAll, 1, nullptr},
    {"GConUpdate", GConUpdate, 1, nullptr},
    {"Telemetry_Update", Telemetry_Update, 1, nullptr},
    {"NBLoadLoop", NBLoadLoop, 0, nullptr},
    {"SceneManagerUpdate", SceneManagerStep, 0, nullptr},
    {"ObjFreeKilled", ObjFreeKilled, 0, nullptr},
    {"ResFreeDeferred", ResFreeDeferred, 0, nullptr},
};

const FrameStepEntry* FrameGetSteps(int* count) {
  if (count) *count = static_cast<int>(sizeof kFrameSteps / sizeof kFrameSteps[0]);
  return kFrameSteps;
}

// A fixed step of a scaled clock. A stopped clock (negative scale) stays stopped.
static int32_t FixedStep(int32_t stepMs, float scale) {
  if (scale < 0.0f) return 0;
  return static_cast<int32_t>(static_cast<float>(stepMs) * scale);
}

static void AdvanceClocks() {
  FrameClockRecord& c = FrameClock;
  if (gRereadTimeBase) {
    c.nowUs = c.lastUs = SysClockUs();
    c.realTotalMs = c.gameTotalMs = c.altTotalMs = 0;
    // The filters restart at 16 ms with smoothing off; the comparison in the branch below puts the
    // chosen period back on the next frame.
    for (auto& s : gScalers) SmoothFilterInit(&s.filter, 16.0f, 0.0f);
    gRereadTimeBase = 0;
  } else {
    if (gSmoothingPeriod != gScalers[0].filter.period) {
      for (auto& s : gScalers) SmoothFilterSetPeriod(&s.filter, gSmoothingPeriod);
    }
    c.nowUs = SysClockUs();
    c.prevGameMs = c.gameMs;
    // The dropped flag is read right after this function's own SysClockUs call, so it belongs to
    // this frame's reading.
    bool fixed = c.nowUs < c.lastUs || gClockStepDropped;
    if (!fixed) {
      c.realMs = static_cast<int32_t>(ClockScalerAdvance(c.nowUs, c.lastUs, 1.0f, &gScalers[0]));
      c.altMs = gScales.alt < 0.0f ? 0 : static_cast<int32_t>(ClockScalerAdvance(
                                            c.nowUs, c.lastUs, gScales.alt, &gScalers[1]));
      c.gameMs = gScales.game < 0.0f ? 0 : static_cast<int32_t>(ClockScalerAdvance(
                                              c.nowUs, c.lastUs, gScales.game, &gScalers[2]));
      c.physMs = gScales.phys < 0.0f ? 0 : static_cast<int32_t>(ClockScalerAdvance(
                                              c.nowUs, c.lastUs, gScales.phys, &gScalers[3]));
      // The scalers have already advanced by now, carried fractions included; only their results
      // are replaced. A fixed frame with a game scale of 0.5 gets realMs 16 and gameMs 8.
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
    c.lastUs = c.nowUs;
  }

  if (c.mode & FRAME_MODE_FROZEN) {
    c.gameMs = c.altMs = c.physMs = 0;
  }
  // Coming after the frozen test, this lets a frozen game move by exactly one step, and clearing
  // the bit limits it to one frame.
  if (c.mode & FRAME_MODE_STEP_FORWARD) {
    c.mode &= ~FRAME_MODE_STEP_FORWARD;
    c.gameMs = FixedStep(c.fixedStepMs, gScales.game);
    c.altMs = FixedStep(c.fixedStepMs, gScales.alt);
    c.physMs = FixedStep(c.fixedStepMs, gScales.phys);
  }
  if (c.mode & FRAME_MODE_STEP_BACK) {
    c.mode &= ~FRAME_MODE_STEP_BACK;
    // Subtracting gives a negative step while frozen, such as -16, but cancels an ordinary 16 ms
    // step to 0.
    c.gameMs -= FixedStep(c.fixedStepMs, gScales.game);
    c.altMs -= FixedStep(c.fixedStepMs, gScales.alt);
    c.physMs -= FixedStep(c.fixedStepMs, gScales.phys);
  }
  c.realTotalMs += static_cast<uint32_t>(c.realMs);
  c.altTotalMs += static_cast<uint32_t>(c.altMs);
  // Unsigned wraparound makes a negative step work: adding -16 to a total of 100 gives 84.
  c.gameTotalMs += static_cast<uint32_t>(c.gameMs);
}

int FrameStep(int loop) {
  static bool sourceInstalled;
  if (!sourceInstalled) {
    sourceInstalled = true;
    FrameTimesSetSource(ReadFrameTimes);
  }
  for (;;) {
    AdvanceClocks();
    int tick = StepCall("SysTick", SysTick);
    // A result in the exit range leaves before any table step runs. Other values seed the frame's
    // result.
    if (tick >= SYS_EXIT_RESTART && tick <= SYS_EXIT_POWER_CYCLE) return tick;
    int result = tick;
    for (const FrameStepEntry& step : kFrameSteps) {
      if (step.enabled && !step.enabled()) continue;
      int r = StepCall(step.name, step.fn);
      // OR keeps the sign bit, so one negative result makes the whole frame negative, though the
      // exact code may be lost: -2 | 1 is -1. The remaining steps still run.
      if (step.ored) result |= r;
    }
    // A looping call ends only on a negative result or a SysTick exit; a positive result goes on
    // to the next frame.
    if (result < 0 || loop == 0) return result;
  }
}
