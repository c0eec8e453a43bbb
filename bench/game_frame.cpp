// The game's own work in one frame of a game: the runner's step, the laser, 20 guards and
// bulldogs walking, the spawn flush over 300 queued items and the timer tick; and the load of a
// whole floor map with its slab pieces. Both are measured against the frame they must fit in:
// the frame work beside a 16.7 ms frame budget it may take at most 1.2 % of, the map load beside
// a quarter frame. Each case X has X_Peer: the same work's budget spent busy-waiting, so that
// the ratio X / X_Peer reads off one run (below 1 means within budget).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "game/floormap.h"
#include "game/gamerules.h"
#include "game/gametimer.h"
#include "game/runner.h"

namespace {

void NoEffect(const char*, int) {}
int NotFired(const char*) { return 0; }
void NoSound(const char*, float) {}
void NoWin() {}
void NoSlab(int, float, float) {}

// A 101-floor building: gaps in every floor, grey pairs, items.
std::vector<uint8_t> Building() {
  const int rows = 202, bpp = 3;
  std::vector<uint8_t> out(18 + rows * 32 * bpp, 0);
  out[2] = 2;
  out[12] = 32;
  out[14] = rows & 0xff;
  out[15] = rows >> 8;
  out[16] = 24;
  for (int k = 0; k < rows; k++) {
    for (int i = 0; i < 32; i++) {
      uint8_t* p = &out[18 + (k * 32 + i) * bpp];
      uint8_t r = 0, g = 0, b = 0;
      if (i >= 16) {
        b = 255;
      } else if (k % 2 == 0) {
        if (i == (k * 7) % 14 || i == (k * 7) % 14 + 1)
          r = g = b = 255;
        else if (i == 5 || i == 6)
          r = g = b = 128;
      } else {
        b = 255;
        if (i == 3) r = 255, g = 255, b = 0;
        if (i == 9 && k % 6 == 1) r = 255, g = 0, b = 0;
      }
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  return out;
}

struct GameScene {
  RunnerMotion runner{};
  RunnerMotion laser{};
  RunnerMotion enemies[20];
  RunnerInput input{0, 0};
};

void SetUpGame(GameScene* g) {
  *RunnerGetEffects() = RunnerEffects{NoEffect, NotFired, NoSound, NoWin};
  auto map = Building();
  FloorMapEnv env = {};
  env.targetEndFloor = 20;
  env.kittyBand = 2;
  env.slab = NoSlab;
  FloorMapApply(map.data(), map.size(), &env, "bench");
  RunnerInit(RUNNER_TARVO);
  RunnerGet(RUNNER_TARVO)->state = RUNNER_ONFLOOR;
  g->runner.y = 50.0f * 60 + 20;
  g->runner.vx = 0.15f;
  g->laser.y = g->runner.y + 120.0f;
  for (int i = 0; i < 20; i++) {
    g->enemies[i] = RunnerMotion{};
    g->enemies[i].x = -70.0f + 7.0f * i;
    g->enemies[i].y = 50.0f * (40 + i) + 14;
    g->enemies[i].scaleX = (i & 1) ? 1.0f : -1.0f;
  }
  int32_t seconds = 60;
  SM_TimerSetMaxTime(nullptr, nullptr, &seconds, 0, 0, nullptr);
}

void Refill() {
  FloorQueuesClear();
  for (int i = 0; i < 300; i++) {
    // Most wait further down the building; a few are within reach each frame.
    const float y = 50.0f * (i % 100);
    if (i % 3 == 0)
      FloorQueueCoin(0.0f, y);
    else if (i % 3 == 1)
      FloorQueueEnemy(0.0f, y, i & 1);
    else
      FloorQueueItem(0.0f, y, i & 1);
  }
}

void GameFrameWork(benchmark::State& state) {
  GameScene g;
  SetUpGame(&g);
  Refill();
  int frame = 0;
  for (auto _ : state) {
    RunnerStep(RUNNER_TARVO, &g.runner, &g.input);
    float volume = 0.0f;
    RunnerLaserStep(RUNNER_TARVO, &g.laser, 2, 0, 5, 20, &volume);
    for (RunnerMotion& e : g.enemies) RunnerEnemyWalk(&e, 0.5f, 0);
    FloorSpawnFlushAt(3000.0f);
    GameTimerStep(16.0f);
    benchmark::DoNotOptimize(volume);
    if (++frame % 64 == 0) {
      state.PauseTiming();
      Refill();
      g.runner.y = 50.0f * 60 + 20;
      g.laser.y = g.runner.y + 120.0f;
      RunnerGet(RUNNER_TARVO)->state = RUNNER_ONFLOOR;
      state.ResumeTiming();
    }
  }
  RunnerEffectsDefault();
  FloorQueuesClear();
}
BENCHMARK(GameFrameWork);

// 1.2 % of a 16.7 ms frame: 0.2 ms.
void Spin(std::chrono::nanoseconds budget) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (std::chrono::steady_clock::now() < end) {
  }
}

void GameFrameWork_Peer(benchmark::State& state) {
  for (auto _ : state) Spin(std::chrono::microseconds(200));
}
BENCHMARK(GameFrameWork_Peer);

void FloorMapLoadWhole(benchmark::State& state) {
  const auto map = Building();
  FloorMapEnv env = {};
  env.targetEndFloor = 20;
  env.kittyBand = 2;
  env.slab = NoSlab;
  for (auto _ : state) {
    auto bytes = map;
    benchmark::DoNotOptimize(FloorMapApply(bytes.data(), bytes.size(), &env, "bench"));
    state.PauseTiming();
    FloorQueuesClear();
    state.ResumeTiming();
  }
}
BENCHMARK(FloorMapLoadWhole);

// A quarter frame: 4 ms.
void FloorMapLoadWhole_Peer(benchmark::State& state) {
  for (auto _ : state) Spin(std::chrono::milliseconds(4));
}
BENCHMARK(FloorMapLoadWhole_Peer);

}  // namespace
