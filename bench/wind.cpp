// Wind: the lean of 1,000 instances over 4 frames with staggered sampling every fourth frame
// (LeanStaggered) against sampling every frame (LeanStaggered_Peer), to be at most 0.4x; the
// wind-lean deformation of a 64-part model of 64 vertices a part (LeanJob64) against the same
// part matrices and vertex transforms in a plain loop (LeanJob64_Peer), at most 1.5x; what the
// start pays for the 16 MiB noise, its mapping (NoiseLoad; each page is read when a sample first
// touches it, a few pages a lean object), against read() of the file (NoiseLoad_Peer), at most
// 1.2x; and the whole lattice brought in through the mapping, one byte of every page touched
// (NoiseLoadTouched), against the same read (NoiseLoadTouched_Peer), shown, not judged.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "bench/support/install_root.h"
#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "effects/wind.h"
#include "effects/windlean.h"

namespace {

const std::vector<uint8_t>& Noise() {
  static std::vector<uint8_t> n = [] {
    std::vector<uint8_t> v(WIND_NOISE_BYTES);
    std::mt19937 rng(1);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return n;
}

// The current wind samples every `interval` frames.
void UseWind(uint32_t interval) {
  WindNoiseUse(Noise().data());
  WindParams* s = WindSlot(0);
  memset(s, 0, sizeof *s);
  snprintf(s->name, sizeof s->name, "bench");
  s->angle = 1.0f;
  s->amplitude = 0.4f;
  s->noiseScale = 0.02f;
  s->speed = 0.05f;
  s->updateInterval = interval;
  s->smoothStep = 1;
  WindSetPreset("bench");
  WindUpdate(16);
  WindUpdate(16);
}

WindObj MakeWind(int count) {
  WindObj w;
  memset(&w, 0, sizeof w);
  std::vector<Vec3> pos(count);
  for (int i = 0; i < count; i++) pos[i] = Vec3{i * 1.7f, 0.0f, i * 0.3f};
  WindObjAddInstances(&w, pos.data(), nullptr, count, 0, nullptr, "");
  return w;
}

void Lean(benchmark::State& state, uint32_t interval) {
  UseWind(interval);
  WindObj w = MakeWind(1000);
  for (auto _ : state) {
    for (int f = 0; f < 4; f++) {
      WindUpdate(16);
      WindObjUpdateLean(&w, 16);
    }
    benchmark::DoNotOptimize(w.instances[999].leanMatrix);
  }
  WindObjFree(&w);
  state.SetItemsProcessed(state.iterations() * 4000);
}
void LeanStaggered(benchmark::State& state) { Lean(state, 4); }
void LeanStaggered_Peer(benchmark::State& state) { Lean(state, 1); }

// A 64-part model, 64 vertices a part (x y z, nx ny nz, u v), each part a child of the one
// before in eights.
struct Model {
  std::vector<float> rest;
  std::vector<float> deformed;
  std::vector<WindLeanPart> parts;
  WindLeanModel model;
  Model() : rest(64 * 64 * 8), deformed(64 * 64 * 8), parts(64) {
    for (size_t i = 0; i < rest.size(); i++) rest[i] = static_cast<float>(i % 97) * 0.01f;
    for (int p = 0; p < 64; p++) {
      WindLeanPart& part = parts[p];
      part.parent = (p % 8) ? p - 1 : -1;
      part.vertexCount = 64;
      part.rest = reinterpret_cast<const uint8_t*>(&rest[p * 64 * 8]);
      part.restPos = Vec3{0.0f, 0.5f, 0.0f};
      Mat3FromEulerXYZ(&part.restRot, 0.01f * p, 0.0f, 0.0f);
    }
    model = WindLeanModel{64, parts.data(), 8 * sizeof(float)};
  }
};

void LeanJob64(benchmark::State& state) {
  UseWind(4);
  Model m;
  WindObj w = MakeWind(64);
  // The lean once, as the peer has it: the pair measures the deformation.
  WindObjUpdateLean(&w, 16);
  for (auto _ : state) {
    WindLeanDeform(&m.model, &w, reinterpret_cast<uint8_t*>(m.deformed.data()));
    benchmark::DoNotOptimize(m.deformed.data());
  }
  WindObjFree(&w);
}

void LeanJob64_Peer(benchmark::State& state) {
  UseWind(4);
  Model m;
  WindObj w = MakeWind(64);
  WindObjUpdateLean(&w, 16);
  std::vector<Mat34> mats(64);
  for (auto _ : state) {
    float* out = m.deformed.data();
    for (int p = 0; p < 64; p++) {
      const WindLeanPart& part = m.parts[p];
      mats[p].pos = part.restPos;
      Mat3Mul(&mats[p].rot, &w.instances[p].leanMatrix, &part.restRot);
      if (part.parent >= 0) Mat34Mul(&mats[p], &mats[part.parent], &mats[p]);
      const float* r = mats[p].rot.m;
      const float* in = reinterpret_cast<const float*>(part.rest);
      for (int v = 0; v < 64; v++, in += 8, out += 8) {
        out[0] = r[0] * in[0] + r[3] * in[1] + r[6] * in[2] + mats[p].pos.x;
        out[1] = r[1] * in[0] + r[4] * in[1] + r[7] * in[2] + mats[p].pos.y;
        out[2] = r[2] * in[0] + r[5] * in[1] + r[8] * in[2] + mats[p].pos.z;
      }
    }
    benchmark::DoNotOptimize(m.deformed.data());
  }
  WindObjFree(&w);
}

std::string NoiseFile() {
  bench::InstallRoot();
  char path[FILEACCESS_PATH_MAX];
  FileAccess_GetFolder("WIND_NOISE", path, sizeof path);
  static bool written = false;
  if (!written) {
    std::string dir = path;
    dir = dir.substr(0, dir.rfind('/'));
    DirCreate(dir.c_str(), 1);
    FileSave(path, Noise().data(), WIND_NOISE_BYTES);
    written = true;
  }
  return path;
}

void Load(benchmark::State& state, bool touch) {
  NoiseFile();
  WindNoiseUse(nullptr);
  for (auto _ : state) {
    WindNoiseLoad();
    const uint8_t* noise = WindNoise();
    unsigned sum = 0;
    for (size_t at = 0; touch && at < static_cast<size_t>(WIND_NOISE_BYTES); at += 4096)
      sum += noise[at];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WIND_NOISE_BYTES));
}
void NoiseLoad(benchmark::State& state) { Load(state, false); }
void NoiseLoadTouched(benchmark::State& state) { Load(state, true); }

void NoiseLoad_Peer(benchmark::State& state) {
  const std::string path = NoiseFile();
  uint8_t* buffer = static_cast<uint8_t*>(MemAllocEnviron(WIND_NOISE_BYTES));
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    size_t done = 0;
    while (done < static_cast<size_t>(WIND_NOISE_BYTES)) {
      ssize_t n = read(fd, buffer + done, WIND_NOISE_BYTES - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(buffer);
  }
  MemFree(buffer);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WIND_NOISE_BYTES));
}

}  // namespace

BENCHMARK(LeanStaggered);
BENCHMARK(LeanStaggered_Peer);
BENCHMARK(LeanJob64);
BENCHMARK(LeanJob64_Peer);
BENCHMARK(NoiseLoad);
BENCHMARK(NoiseLoad_Peer);
BENCHMARK(NoiseLoadTouched);
BENCHMARK(NoiseLoad_Peer)->Name("NoiseLoadTouched_Peer");
