// The frames of the screens a cabinet shows while nobody plays: the attract pages, the coin page
// (a coin booked, the credit and the cost shown) and the operator menus' root page, each in the
// whole game program (AppInit on an install folder staged as the game's own, its frames as
// FrameStep runs them, the development board's keys as SDL key events) on the X server in
// DISPLAY, in a fresh process per run. The argument is the main view's path: 0 forward (a
// cabinet build), 1 deferred (a development run). The screen is reached, 30 frames let it
// settle, and 60 frames are measured with the frame limiter off: the time of a case is the
// process's CPU time per frame (user and system, every thread: Mesa's software renderer draws on
// threads of its own; a figure that a loaded machine disturbs less than elapsed time); counters:
// main_cpu_ms (the main thread's share), wall_ms (elapsed), blur_chains (the post-process blur
// chains run) and draw_calls (the renderer's counted draws), each per frame. Skipped without a
// display.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <SDL/SDL.h>

#include <string>

#include "app/app.h"
#include "app/frame.h"
#include "app/steps.h"
#include "core/fileaccess.h"
#include "core/proc.h"
#include "operator/cashbox.h"
#include "operator/diag.h"
#include "render/present.h"
#include "render/renderstats.h"
#include "bench/support/game_stage.h"

namespace {

enum Screen { SCREEN_ATTRACT, SCREEN_COIN, SCREEN_MENU };

struct Measured {
  int ok;
  double cpuMs, mainCpuMs, wallMs, blurChains, drawCalls;  // per frame
};

int gExtraPasses;

// The main view's path, set once the command line is read (as a "-df" would).
int Configure(const char* name, StepFn fn) {
  const int r = fn ? fn() : 0;
  if (strcmp(name, "AppParseCommandLine") == 0) AppConfig.extraPasses = gExtraPasses;
  return r;
}

void Key(SDLKey key, bool down) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

// Frames until done holds (checked before each); false after maxFrames.
template <typename Done>
bool Until(Done done, int maxFrames) {
  for (int i = 0; i < maxFrames; i++) {
    if (done()) return true;
    if (FrameStep(0) < 0) return false;
  }
  return done();
}

void Tap(SDLKey key) {
  Key(key, true);
  FrameStep(0);
  FrameStep(0);
  Key(key, false);
  FrameStep(0);
  FrameStep(0);
}

Measured RunScreen(const std::string& root, Screen screen) {
  static char name[] = "game";
  char* argv[] = {name, nullptr};
  FileAccess_SetInstallRoot(root.c_str());
  StepSetInterposer(Configure);
  Measured m = {};
  if (AppInit(1, argv) != 0) return m;
  VidSetMinFrameTime(0);
  if (!Until([] { return ProcIsRunning("AtProc") > 0; }, 600)) return m;
  if (screen == SCREEN_COIN) {
    Tap(SDLK_5);
    if (!Until([] { return CashBox_GetCredit() > 0.0f; }, 300)) return m;
  } else if (screen == SCREEN_MENU) {
    Tap(SDLK_F2);
    if (!Until([] { return DiagProcRunning() != 0; }, 300)) return m;
  }
  for (int i = 0; i < 30; i++) FrameStep(0);
  constexpr int kFrames = 60;
  const double cpu = bench::ClockMs(CLOCK_PROCESS_CPUTIME_ID),
               mainCpu = bench::ClockMs(CLOCK_THREAD_CPUTIME_ID);
  const double t0 = bench::ClockMs(CLOCK_MONOTONIC);
  double chains = 0, draws = 0;
  for (int i = 0; i < kFrames; i++) {
    FrameStep(0);
    chains += RenderStatsLastFrame()->blurChains;
    draws += RenderStatsLastFrame()->drawCalls;
  }
  m.cpuMs = (bench::ClockMs(CLOCK_PROCESS_CPUTIME_ID) - cpu) / kFrames;
  m.mainCpuMs = (bench::ClockMs(CLOCK_THREAD_CPUTIME_ID) - mainCpu) / kFrames;
  m.wallMs = (bench::ClockMs(CLOCK_MONOTONIC) - t0) / kFrames;
  m.blurChains = chains / kFrames;
  m.drawCalls = draws / kFrames;
  m.ok = 1;
  AppShutdown();
  return m;
}

void ScreenFrame(benchmark::State& state, Screen screen) {
  if (!getenv("DISPLAY")) return state.SkipWithError("no X display");
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::string root = bench::TheGameStage().root;
  gExtraPasses = static_cast<int>(state.range(0));
  Measured total = {};
  for (auto _ : state) {
    Measured m = {};
    if (!bench::RunInChild([&root, screen] { return RunScreen(root, screen); }, &m) || !m.ok) {
      state.SkipWithError("the game's process failed or did not reach the screen");
      break;
    }
    state.SetIterationTime(m.cpuMs / 1e3);
    total.mainCpuMs += m.mainCpuMs;
    total.wallMs += m.wallMs;
    total.blurChains += m.blurChains;
    total.drawCalls += m.drawCalls;
  }
  using benchmark::Counter;
  state.counters["main_cpu_ms"] = Counter(total.mainCpuMs, Counter::kAvgIterations);
  state.counters["wall_ms"] = Counter(total.wallMs, Counter::kAvgIterations);
  state.counters["blur_chains"] = Counter(total.blurChains, Counter::kAvgIterations);
  state.counters["draw_calls"] = Counter(total.drawCalls, Counter::kAvgIterations);
}

void AttractFrame(benchmark::State& state) { ScreenFrame(state, SCREEN_ATTRACT); }
void CoinPageFrame(benchmark::State& state) { ScreenFrame(state, SCREEN_COIN); }
void MenuFrame(benchmark::State& state) { ScreenFrame(state, SCREEN_MENU); }

// Each run starts the whole program (about ten seconds): one run a case (the smoke run of the
// benchmarks stays short); measure with --benchmark_repetitions for a spread.
BENCHMARK(AttractFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CoinPageFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MenuFrame)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
