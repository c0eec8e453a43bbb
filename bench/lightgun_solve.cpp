// The light-gun aim's per-frame cost against the camera's frame interval (1/300 s): the counter
// of_frame is the time as a fraction of it (printed with a unit: "0.027s" reads 0.027). Workers
// run at top real-time priority, so a slow frame starves the game.
// - SolveTypical/0: frame preparation, marker identification and the solve for cabinet type 0,
//   every marker in view plus 6 stray spots (at most 0.3).
// - SolveTypical/3: the same for cabinet type 3 (the 12-marker solver) (at most 0.3).
// - Decide255: the identification of a frame of 255 spots (at most 0.5).
// - QuadDense: the 12-marker solver on the densest cluster field the frame preparation makes of
//   255 spots: 127 two-LED clusters (partners 10 pixels apart) with 25 pixels from any other
//   point (a point links only within 22 pixels when its partner is that close) and one single
//   spot (at most 3.0).
// None of these has a standard peer.
#include <benchmark/benchmark.h>
#include <math.h>

#include <random>
#include <vector>

#include "lightgun/aimquad.h"
#include "lightgun/aimsolver.h"
#include "lightgun/frameprep.h"
#include "lightgun/markerid.h"
#include "lightgun/tracking.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 300.0;

void Quiet(const char*) {}

// Type 0's markers seen face on by a gun held a quarter turn over, or type 3's by a gun held
// the other quarter turn over (camera pixels), with stray spots.
std::vector<cmgr_spot> TypicalFrame(int type, int strays) {
  static const int kLeds10[10] = {1, 1, 1, 2, 2, 3, 3, 1, 3, 3};
  static const int kLeds12[12] = {1, 1, 1, 2, 2, 2, 1, 2, 1, 2, 2, 1};
  bool twelve = type == 3;
  const int* leds = twelve ? kLeds12 : kLeds10;
  IRMarkerLayout layout{};
  irt_markerLayoutGet(&layout);
  std::vector<cmgr_spot> spots;
  for (int id = 0; id < layout.count; ++id) {
    for (int k = 0; k < leds[id]; ++k) {
      double x = layout.pos[id][0] + (k - (leds[id] - 1) / 2.0) * 20.0, y = layout.pos[id][1];
      double u = twelve ? 400.0 - 0.65 * (y - 973.0) : 400.0 + 0.55 * (y + 275.0);
      double v = twelve ? 300.0 + 0.65 * (x - 407.0) : 300.0 - 0.55 * (x - 393.0);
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
  bool twelve = state.range(0) == 3;
  if (twelve) IRQuad_Init();
  std::vector<cmgr_spot> spots = TypicalFrame(static_cast<int>(state.range(0)), 6);
  float x = -1, y = -1, range = 0;
  for (auto _ : state) {
    irt_pointsFree(0);
    irt_clustersRetire(0);
    irt_framePrepareSpots(0, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
    if (twelve)
      IRQuad_Frame(0, &x, &y, &range);
    else
      IRSolve_Frame(0, &x, &y, &range);
    benchmark::DoNotOptimize(x);
  }
  if (x < 0) state.SkipWithError("the typical frame did not solve");
  state.counters["of_frame"] = benchmark::Counter(
      kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  irt_framesRelease(0);
}
BENCHMARK(SolveTypical)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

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

void QuadDense(benchmark::State& state) {
  Setup(3);
  IRQuad_Init();
  std::mt19937 rng(127);
  std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
  std::vector<cmgr_spot> spots;
  for (int i = 0; i < 127; ++i) {
    float u = 40.0f + 35.0f * static_cast<float>(i % 20) + jitter(rng);
    float v = 60.0f + 25.0f * static_cast<float>(i / 20) + jitter(rng);
    spots.push_back({u / 1.25f, v / 1.25f, 10.0f});
    spots.push_back({(u + 10.0f) / 1.25f, v / 1.25f, 10.0f});
  }
  spots.push_back({700.0f / 1.25f, 500.0f / 1.25f, 10.0f});
  float x = -1, y = -1, range = 0;
  int clusters = 0;
  for (auto _ : state) {
    irt_pointsFree(0);
    irt_clustersRetire(0);
    irt_framePrepareSpots(0, spots.data(), static_cast<int>(spots.size()), nullptr, 0);
    clusters = irt_clusterCount(0);
    IRQuad_Frame(0, &x, &y, &range);
    benchmark::DoNotOptimize(x);
  }
  state.counters["clusters"] = clusters;
  state.counters["of_frame"] = benchmark::Counter(
      kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  irt_framesRelease(0);
}
BENCHMARK(QuadDense)->Unit(benchmark::kMicrosecond);

}  // namespace
