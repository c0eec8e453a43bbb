// The light-gun aim's per-frame cost against the camera's frame interval (1/300 s): the counter
// of_frame is the time as a fraction of it (printed with a unit: "0.027s" reads 0.027). Workers
// run at top real-time priority, so a slow frame starves the game.
// - SolveTypical/0: frame preparation, marker identification and the solve for cabinet type 0,
//   every marker in view plus 6 stray spots (at most 0.3).
// - Decide255: the identification of a frame of 255 spots (at most 1.0).
// None of these has a standard peer.
#include <benchmark/benchmark.h>
#include <math.h>

#include <random>
#include <vector>

#include "lightgun/aimsolver.h"
#include "lightgun/frameprep.h"
#include "lightgun/markerid.h"
#include "lightgun/tracking.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 300.0;

void Quiet(const char*) {}

// Type 0's markers seen face on by a gun held a quarter turn over (camera pixels).
std::vector<cmgr_spot> TypicalFrame(int strays) {
  static const int kLeds[10] = {1, 1, 1, 2, 2, 3, 3, 1, 3, 3};
  IRMarkerLayout layout{};
  irt_markerLayoutGet(&layout);
  std::vector<cmgr_spot> spots;
  for (int id = 0; id < 10; ++id) {
    for (int k = 0; k < kLeds[id]; ++k) {
      double x = layout.pos[id][0] + (k - (kLeds[id] - 1) / 2.0) * 20.0, y = layout.pos[id][1];
      double u = 400.0 + 0.55 * (y + 275.0), v = 300.0 - 0.55 * (x - 393.0);
      spots.push_back({static_cast<float>(u / 1.25), static_cast<float>(v / 1.25), 20.0f});
    }
  }
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> at(0.0f, 479.0f);
  for (int i = 0; i < strays; ++i) spots.push_back({at(rng) * 4.0f / 3.0f, at(rng), 12.0f});
  return spots;
}

void Setup(int type) {
  cmgr_print_hook_set(Quiet);
  irt_systemSetCabinetType(type);
  irt_systemSetTrackingMode(2);
  IRDecide_Init();
  IRDecide_Set_Options(0x7F);
}

void SolveTypical(benchmark::State& state) {
  Setup(static_cast<int>(state.range(0)));
  std::vector<cmgr_spot> spots = TypicalFrame(6);
  float x = -1, y = -1, range = 0;
  for (auto _ : state) {
    irt_pointsFree(0);
    irt_clustersRetire(0);
    irt_framePrepareSpots(0, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
    IRSolve_Frame(0, &x, &y, &range);
    benchmark::DoNotOptimize(x);
  }
  if (x < 0) state.SkipWithError("the typical frame did not solve");
  state.counters["of_frame"] = benchmark::Counter(
      kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  irt_framesRelease(0);
}
BENCHMARK(SolveTypical)->Arg(0)->Unit(benchmark::kMicrosecond);

void Decide255(benchmark::State& state) {
  Setup(0);
  std::mt19937 rng(255);
  std::uniform_real_distribution<float> ux(0.0f, 639.0f), uy(0.0f, 479.0f);
  std::vector<cmgr_spot> spots;
  for (int i = 0; i < 255; ++i) spots.push_back({ux(rng), uy(rng), 10.0f});
  irt_framePrepareSpots(0, spots.data(), 255, nullptr, 0);
  for (auto _ : state) {
    IRDecide_Frame(0);
    benchmark::ClobberMemory();
  }
  state.counters["of_frame"] = benchmark::Counter(
      kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  irt_framesRelease(0);
}
BENCHMARK(Decide255)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
