// Particle ageing on the worker (1,000 emitters of 100 live particles, one frame through the
// worker queue in the emitter step's batches and its barrier) against the same ageing of 100,000
// records of one array in a plain loop; the render-data build of 100 emitters of 100 billboards
// against the same vertex records (corners from a centre and two axes, colour, texture corners)
// written by a plain loop into a preallocated array; and one whole particle frame (update, batch
// copy, ParticleDraw into a counting GL table) of 100 x 100 particles.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "bench/support/gl_counting.h"
#include "core/mempool.h"
#include "core/workerbee.h"
#include "effects/emitterstep.h"
#include "effects/particle.h"
#include "render/camera.h"
#include "render/rstate.h"

namespace {

std::once_flag gInit;
// The default pools four times over: a thousand emitters hold more arrays and list nodes than
// one game frame does.
void InitPools() {
  std::call_once(gInit, [] {
    unsigned counts[MMS_POOL_COUNT], sizes[MMS_POOL_COUNT];
    for (int i = 0; i < MMS_POOL_COUNT; i++) {
      counts[i] = gMMSDefaultCounts[i] * 4;
      sizes[i] = gMMSDefaultSizes[i];
    }
    MMS_Init(counts, sizes);
  });
}

const Mat3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// Emitters with live particles that neither expire nor emit.
struct Emitters {
  std::vector<ParticleEmitter> list;
  Emitters(int emitters, int particles) : list(static_cast<size_t>(emitters)) {
    InitPools();
    for (ParticleEmitter& e : list) {
      memset(&e, 0, sizeof e);
      e.maxParticles = particles;
      e.ejectionMode = 2;  // emits nothing: only ageing is measured
      e.xsize = e.ysize = 1;
      e.alphaIn = 0.1f;
      e.alphaOut = 0.9f;
      e.world.rot = e.prevWorld.rot = kIdentity;
      e.elapsedMs = 1;
      e.color[0] = e.color[3] = 1;
      ParticlePoolInit(&e.pool, particles);
      for (int i = 0; i < particles; i++) {
        Particle* p = ParticleAlloc(&e.pool);
        p->lifeMs = 1e12f;
        p->velocity[0] = 0.01f * static_cast<float>(i);
        p->accel[1] = -0.001f;
        p->size0 = 1;
        p->sizeRate = 0.01f;
        p->thetaRate = 1;
        p->uvStep[0] = p->uvStep[1] = 1;
      }
    }
  }
  ~Emitters() {
    for (ParticleEmitter& e : list) ParticleEmitterFree(&e);
  }
};

// The emitters go to the worker as the frame's emitter step hands them over (in batches), and
// the frame's barrier runs the batches still queued when it is reached, as the game's does.
void Age100k(benchmark::State& state) {
  Emitters emitters(1000, 100);
  WorkerBee_Init();
  for (auto _ : state) {
    for (ParticleEmitter& e : emitters.list) ParticleEmitterSubmitUpdate(&e, 16, 0);
    WorkerBeeUpdate(1);
  }
  WorkerBee_Shutdown();
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(Age100k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void Age100k_Peer(benchmark::State& state) {
  InitPools();
  std::vector<Particle> all(100000);
  for (size_t i = 0; i < all.size(); i++) {
    memset(&all[i], 0, sizeof all[i]);
    all[i].lifeMs = 1e12f;
    all[i].velocity[0] = 0.01f * static_cast<float>(i % 100);
    all[i].accel[1] = -0.001f;
    all[i].size0 = 1;
    all[i].sizeRate = 0.01f;
    all[i].thetaRate = 1;
  }
  const float dt = 16, alphaIn = 0.1f, alphaOut = 0.9f;
  for (auto _ : state) {
    for (Particle& p : all) {
      // Every record is looked at for its end, as the ageing does.
      if (p.lifeMs > 0) {
        p.ageMs += dt;
        if (p.ageMs > p.lifeMs) continue;
      }
      const float t = p.ageMs / 16.0f;
      for (int k = 0; k < 3; k++) {
        p.curPos[k] = p.startPos[k] + p.velocity[k] * t + p.accel[k] * t * t * 0.5f;
      }
      const float a = alphaIn * p.lifeMs, b = alphaOut * p.lifeMs;
      p.fade = p.ageMs < a ? p.ageMs / a : (p.ageMs > b ? 1 - (p.ageMs - b) / (p.lifeMs - b) : 1);
      p.curSize = p.size0 + p.ageMs * p.sizeRate / 16.0f;
      p.theta += p.thetaRate * dt / 16.0f;
    }
    benchmark::DoNotOptimize(all.data());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(Age100k_Peer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

Camera FacingCamera() {
  Camera cam;
  memset(&cam, 0, sizeof cam);
  cam.world.rot = cam.view.rot = kIdentity;
  return cam;
}

void Build10k(benchmark::State& state) {
  Emitters emitters(100, 100);
  const Camera cam = FacingCamera();
  for (auto _ : state) {
    for (ParticleEmitter& e : emitters.list) {
      e.renderCount = particle_build_renderdata(&e, nullptr, 0, &cam);
    }
    benchmark::DoNotOptimize(emitters.list.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(Build10k)->Unit(benchmark::kMicrosecond);

// The whole vertex record the draw reads, as a plain loop writes it: four corners from the
// centre, the size and the two axes, the colour faded, the texture rectangle's corners.
void Build10k_Peer(benchmark::State& state) {
  std::vector<Particle> parts(10000);
  for (size_t i = 0; i < parts.size(); i++) {
    memset(&parts[i], 0, sizeof parts[i]);
    parts[i].curPos[0] = static_cast<float>(i);
    parts[i].curSize = 1;
    parts[i].rgba[0] = parts[i].rgba[3] = 1;
    parts[i].fade = 1;
    parts[i].uvStep[0] = parts[i].uvStep[1] = 1;
  }
  std::vector<ParticleQuad> out(10000);
  const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  for (auto _ : state) {
    for (size_t i = 0; i < parts.size(); i++) {
      const Particle& p = parts[i];
      const float h = p.curSize / 2;
      const float sx[4] = {-h, h, h, -h}, sy[4] = {-h, -h, h, h};
      const float u0 = p.uv0[0], v0 = p.uv0[1], u1 = u0 + p.uvStep[0], v1 = v0 + p.uvStep[1];
      const float su[4] = {u0, u1, u1, u0}, sv[4] = {v1, v1, v0, v0};
      for (int v = 0; v < 4; v++) {
        ParticleVertex& o = out[i].v[v];
        for (int k = 0; k < 3; k++) o.pos[k] = p.curPos[k] + sx[v] * a[k] + sy[v] * b[k];
        for (int k = 0; k < 3; k++) o.color[k] = p.rgba[k];
        o.color[3] = p.rgba[3] * p.fade;
        o.uv[0] = su[v];
        o.uv[1] = sv[v];
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(Build10k_Peer)->Unit(benchmark::kMicrosecond);

// One frame of 100 emitters of 100 particles: update and build, the batch copy, the draw.
void ParticleFrame(benchmark::State& state) {
  Emitters emitters(100, 100);
  const Camera cam = FacingCamera();
  GLApi* saved = gGL;
  gGL = bench::CountingGLTable();
  RStateInit();
  std::vector<ParticleQuad> buffer(PARTICLE_BATCH_CAPACITY);
  ParticleBatch batch;
  memset(&batch, 0, sizeof batch);
  batch.buffer = buffer.data();
  batch.capacity = PARTICLE_BATCH_CAPACITY;
  for (auto _ : state) {
    batch.count = 0;
    for (ParticleEmitter& e : emitters.list) {
      ParticleEmitterUpdate(&e, 16.0f);
      e.renderCount = particle_build_renderdata(&e, nullptr, 0, &cam);
      memcpy(batch.buffer + batch.count, e.renderData,
             static_cast<size_t>(e.renderCount) * sizeof(ParticleQuad));
      batch.count += e.renderCount;
    }
    ParticleDraw(&batch, 0);
  }
  gGL = saved;
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(ParticleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
