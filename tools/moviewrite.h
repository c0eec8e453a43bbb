// The movie writers shared by the movie tool, the test fixtures and the benchmarks: GLCGZ movies
// from frames already in a block-compressed format (key and delta frames, zlib or not), and
// Ogg Theora clips through libtheora's encoder.
#pragma once
#include <stdint.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace moviewrite {

struct GlcgzOptions {
  uint32_t version = 5;
  uint32_t width = 0, height = 0;
  uint32_t fps = 30;
  uint32_t glFormat = 0x83F0;  // DXT1 (RGB); 0x83F3 DXT5
  bool delta = true;
  int32_t largestStep = 8;
  bool zlib = false;
};

// One record: a key frame holds the whole frame, a delta frame the 16-byte units that differ
// from prev (a mask byte per group of eight, then the units whose bits are set).
std::vector<uint8_t> GlcgzKeyData(const std::vector<uint8_t>& frame, bool zlib);
std::vector<uint8_t> GlcgzDeltaData(const std::vector<uint8_t>& prev,
                                    const std::vector<uint8_t>& frame, bool zlib);
// A whole movie; key[i] says whether frame i is stored whole (frame 0 always is).
std::vector<uint8_t> GlcgzMovie(const GlcgzOptions& o,
                                const std::vector<std::vector<uint8_t>>& frames,
                                const std::vector<bool>& key);
// Bytes of one frame of the options' size and format (0 for an unknown format).
uint32_t GlcgzFrameBytes(const GlcgzOptions& o);
// count frames of random blocks where each frame changes about `changed` (0..1) of the units
// of the one before.
std::vector<std::vector<uint8_t>> GlcgzRandomFrames(const GlcgzOptions& o, int count,
                                                    double changed, std::mt19937* rng);

struct TheoraOptions {
  int width = 64, height = 48;  // multiples of 16
  int fps = 25;
  int keyEvery = 16;  // the largest distance between key frames
  int quality = 48;
  std::vector<std::pair<std::string, std::string>> comments;  // e.g. {"alpha_color", "yes"}
  // A mono Vorbis stream (a quiet tone as long as the clip) beside the video: its first page
  // comes before the Theora stream's, its data pages between the video's.
  bool vorbis = false;
};
// Fills frame `index`: planes Y (width x height), U and V (width/2 x height/2).
using TheoraFill = std::function<void(int index, uint8_t* y, uint8_t* u, uint8_t* v)>;
// An Ogg Theora clip of count frames; empty when the encoder refuses the options.
std::vector<uint8_t> TheoraClip(const TheoraOptions& o, int count, const TheoraFill& fill);
// Frames of one flat Y, U, V colour each.
std::vector<uint8_t> TheoraFlatClip(const TheoraOptions& o,
                                    const std::vector<std::vector<uint8_t>>& yuv);

// The movie tool's generated picture (bands of colour drifting down behind a white square that
// crosses the frame once over the movie) as a movie of kind "glcgz" or "theora", shaped by the
// tool's options (tools/moviegen.cpp lists them). 0 with *out, else -1 with *error.
int GeneratedMovie(const std::string& kind, const std::vector<std::string>& options,
                   std::vector<uint8_t>* out, std::string* error);

}  // namespace moviewrite
