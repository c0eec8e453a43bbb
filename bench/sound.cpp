// The sound layer against SDL_mixer used directly, on SDL's dummy audio driver (44.1 kHz stereo,
// 1024-frame buffers, 32 channels):
// - Mix32x3D: the audio thread's CPU time per mixed buffer, read from the thread CPU clock in a
//   post-mix hook over a fixed 40 buffers, with 32 busy 3D channels started by SoundPlayAt at
//   different places and stepped by SoundUpdate every 16 ms; the peer starts the same 32 chunks
//   with Mix_PlayChannel and pans each once with Mix_SetPanning.
// - SoundUpdate32: one SoundUpdate over 32 busy 3D channels against 32 Mix_Volume and
//   Mix_SetPanning calls.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "bench/support/install_root.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "tools/wavsynth.h"

namespace {

constexpr int kChannels = 32;
constexpr int kBuffers = 40;
std::once_flag gInit;
bool gReady = false;

void Cleanup() { SoundShutdown(); }

// 32 sounds of 3 s in the bank "bench" of a temporary install folder; the mixer opened.
void Init() {
  std::call_once(gInit, [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    MMS_InitDefault();
    const std::string root = bench::InstallRoot(Cleanup);
    const std::string folder = root + "/data/snd/bench/sounds";
    DirCreate(folder.c_str(), 1);
    for (int i = 0; i < kChannels; i++) {
      wavsynth::Desc d;
      d.lengthMs = 3000;
      d.startHz = 200.0 + 20.0 * i;
      d.endHz = d.startHz * 1.5;
      wavsynth::WriteFile(folder + "/s" + std::to_string(i) + ".wav",
                          wavsynth::WavBytes(wavsynth::Render(d), d.rate, d.channels));
    }
    SoundSetConfig(2, kChannels, 44100, 1024, 0x8010);
    gReady = SoundInit() == 1 && SoundLoadBank("bench", 1) == 1;
  });
}

// The audio thread's CPU time of each mixed buffer: the time between two post-mix calls.
std::atomic<int> gMixed{0};
std::atomic<int64_t> gMixNs{0};
int64_t gLastNs = -1;

int64_t ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void PostMix(void*, Uint8*, int) {
  const int64_t now = ThreadCpuNs();
  if (gLastNs >= 0 && gMixed.load() < kBuffers) {
    gMixNs += now - gLastNs;
    gMixed++;
  }
  gLastNs = now;
}

// Measures kBuffers buffers while step runs on this thread every 16 ms; the mean per buffer.
template <typename Step>
double MeasureMix(Step step) {
  gMixed = 0;
  gMixNs = 0;
  SDL_LockAudio();
  gLastNs = -1;
  SDL_UnlockAudio();
  Mix_SetPostMix(PostMix, nullptr);
  while (gMixed.load() < kBuffers) {
    step();
    usleep(16000);
  }
  Mix_SetPostMix(nullptr, nullptr);
  return static_cast<double>(gMixNs.load()) / kBuffers / 1e9;
}

Mix_Chunk* ChunkOf(int i) {
  // The bank's chunks, as the layer would play them.
  const std::string name = "s" + std::to_string(i);
  const int id = SoundPlayOnChannel(name.c_str(), 0, 100, 0, 1, 0);
  Mix_Chunk* chunk = SoundGetChannel(0)->sound ? SoundGetChannel(0)->sound->chunk : nullptr;
  SoundStopById(id);
  return chunk;
}

void Start3D() {
  SoundStopByMask(-1);
  for (int i = 0; i < kChannels; i++) {
    const std::string name = "s" + std::to_string(i);
    SoundPlayAt(name.c_str(), -1, 100, -1, 128, static_cast<float>(i * 4 - 64), 0,
                static_cast<float>(i * 2));
  }
}

void Mix32x3D(benchmark::State& state) {
  Init();
  if (!gReady) return state.SkipWithError("no mixer");
  Start3D();
  for (auto _ : state) state.SetIterationTime(MeasureMix([] { SoundUpdate(); }));
  SoundStopByMask(-1);
}

void Mix32x3D_Peer(benchmark::State& state) {
  Init();
  if (!gReady) return state.SkipWithError("no mixer");
  SoundStopByMask(-1);
  Mix_Chunk* chunks[kChannels];
  for (int i = 0; i < kChannels; i++) chunks[i] = ChunkOf(i);
  for (int i = 0; i < kChannels; i++) {
    Mix_PlayChannel(i, chunks[i], -1);
    Mix_SetPanning(i, static_cast<Uint8>(i * 8), static_cast<Uint8>(255 - i * 8));
  }
  for (auto _ : state) state.SetIterationTime(MeasureMix([] {}));
  Mix_HaltChannel(-1);
  SoundStopByMask(-1);
}

void SoundUpdate32(benchmark::State& state) {
  Init();
  if (!gReady) return state.SkipWithError("no mixer");
  Start3D();
  for (auto _ : state) benchmark::DoNotOptimize(SoundUpdate());
  SoundStopByMask(-1);
}

void SoundUpdate32_Peer(benchmark::State& state) {
  Init();
  if (!gReady) return state.SkipWithError("no mixer");
  Start3D();
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kChannels; i++) {
      Mix_Volume(i, 32 + ((i + n) & 63));
      Mix_SetPanning(i, static_cast<Uint8>(i * 8 + n), static_cast<Uint8>(255 - i * 8 - n));
    }
    n = (n + 1) & 3;
  }
  SoundStopByMask(-1);
}

BENCHMARK(Mix32x3D)->UseManualTime()->Iterations(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Mix32x3D_Peer)->UseManualTime()->Iterations(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SoundUpdate32);
BENCHMARK(SoundUpdate32_Peer);

}  // namespace
