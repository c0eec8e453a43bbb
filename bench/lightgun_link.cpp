// The light-gun library's hot paths, each against the budget it must meet:
// - LinkDecode: a recorded 1.5 Mbaud stream of 'G', 'X' and 'Y' packets (12 to 30 spots per
//   'X') through the reader's byte path (framing, checks, decoding into the connection). The
//   counter x_link is the rate as a multiple of the link's 150,000 bytes/s (at least 100).
// - FramePrepare/20 and FramePrepare/255: points, linking with closure and clusters of one
//   frame (20 spots as ten marker pairs; 255 spots in one group). The counter of_frame is the
//   time as a fraction of the camera's frame interval, 1/300 s (at most 0.05 and 1.0); the
//   library prints it with a time unit, so "700us" reads 0.0007.
// None of these has a standard peer.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lightgun/frameprep.h"
#include "lightgun/gunlink_lib.h"
#include "lightgun/gunpacket.h"
#include "lightgun/tracking.h"

namespace {

constexpr double kLinkBytesPerSecond = 150000.0;
constexpr double kFrameSeconds = 1.0 / 300.0;

std::string WithChecksum(std::string body) {
  body += 'z';
  char digits[3];
  snprintf(
      digits, sizeof digits, "%02x",
      cmgr_checksum(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int>(body.size())));
  return body + digits;
}

// Frames as a gun at 1.5 Mbaud sends them: buttons, a spot list, status.
std::string RecordedStream(int frames) {
  std::mt19937 random(300);
  std::string stream;
  char field[32];
  for (int f = 0; f < frames; ++f) {
    snprintf(field, sizeof field, "G%X%X%X", f % 16, (f / 16) % 16, 3);
    stream += WithChecksum(field);
    int spots = 12 + static_cast<int>(random() % 19);
    snprintf(field, sizeof field, "X%02X", spots);
    std::string x = field;
    for (int i = 0; i < spots; ++i) {
      int count = 6 + static_cast<int>(random() % 40);
      int px = 20 + static_cast<int>(random() % 600), py = 20 + static_cast<int>(random() % 440);
      snprintf(field, sizeof field, "%05X%05X%02X0000", px * count, py * count, count);
      x += field;
    }
    stream += WithChecksum(x);
    stream += WithChecksum("Y012C00000000000000340001");
  }
  return stream;
}

void LinkDecode(benchmark::State& state) {
  const std::string stream = RecordedStream(300);
  auto c = std::make_unique<cmgr_connection>();
  cmgr_connection_clear(c.get());
  c->playerSlot = 0;
  cmgr_spot_buffers_alloc(c.get());
  int32_t now = 0;
  for (auto _ : state) {
    for (unsigned char b : stream) cmgr_feed_byte(c.get(), b, now);
    benchmark::DoNotOptimize(c->sampleNumber.load());
    ++now;
  }
  if (c->checksumErrors != 0) state.SkipWithError("the recorded stream did not decode");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["x_link"] =
      benchmark::Counter(static_cast<double>(stream.size()) / kLinkBytesPerSecond,
                         benchmark::Counter::kIsIterationInvariantRate);
  cmgr_spot_buffers_free(c.get());
}
BENCHMARK(LinkDecode);

void FramePrepare(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<cmgr_spot> spots;
  if (n == 255) {
    for (int i = 0; i < n; ++i) spots.push_back({100.0f + 12 * (i % 16), 50.0f + 12 * (i / 16), 8});
  } else {
    for (int i = 0; i < n; ++i)
      spots.push_back({80.0f + 60 * (i / 2), 100.0f + 10 * (i % 2) + 40 * (i / 2 % 3), 8});
  }
  irt_systemSetCabinetType(6);
  irt_framesReset(0);
  for (auto _ : state) {
    irt_pointsFree(0);
    irt_clustersRetire(0);
    benchmark::DoNotOptimize(irt_framePrepareSpots(0, spots.data(), n, nullptr, 0));
  }
  state.counters["clusters"] = irt_clusterCount(0);
  state.counters["of_frame"] = benchmark::Counter(
      kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  irt_framesRelease(0);
}
BENCHMARK(FramePrepare)->Arg(20)->Arg(255)->Unit(benchmark::kMicrosecond);

}  // namespace
