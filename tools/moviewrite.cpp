#include "tools/moviewrite.h"

#include <string.h>
#include <zlib.h>

namespace moviewrite {
namespace {

const size_t kUnit = 16;

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  uLongf len = compressBound(in.size());
  std::vector<uint8_t> out(len);
  compress2(out.data(), &len, in.data(), in.size(), Z_BEST_SPEED);
  out.resize(len);
  return out;
}

// The frame padded to whole units.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> p(frame);
  p.resize((frame.size() + kUnit - 1) / kUnit * kUnit, 0);
  return p;
}

}  // namespace

uint32_t GlcgzFrameBytes(const GlcgzOptions& o) {
  uint32_t block = 0;
  if (o.glFormat == 0x83F0 || o.glFormat == 0x83F1) block = 8;
  if (o.glFormat == 0x83F2 || o.glFormat == 0x83F3) block = 16;
  return (o.width + 3) / 4 * ((o.height + 3) / 4) * block;
}

std::vector<uint8_t> GlcgzKeyData(const std::vector<uint8_t>& frame, bool zlib) {
  return zlib ? Deflate(frame) : frame;
}

std::vector<uint8_t> GlcgzDeltaData(const std::vector<uint8_t>& prev,
                                    const std::vector<uint8_t>& frame, bool zlib) {
  const std::vector<uint8_t> a = Padded(prev), b = Padded(frame);
  const size_t units = b.size() / kUnit;
  std::vector<uint8_t> out;
  for (size_t g = 0; g < units; g += 8) {
    uint8_t mask = 0;
    for (size_t i = 0; i < 8 && g + i < units; i++) {
      if (memcmp(&a[(g + i) * kUnit], &b[(g + i) * kUnit], kUnit) != 0) mask |= uint8_t(1u << i);
    }
    out.push_back(mask);
    for (size_t i = 0; i < 8; i++) {
      if (mask & (1u << i)) out.insert(out.end(), &b[(g + i) * kUnit], &b[(g + i) * kUnit] + kUnit);
    }
  }
  return zlib ? Deflate(out) : out;
}

std::vector<uint8_t> GlcgzMovie(const GlcgzOptions& o,
                                const std::vector<std::vector<uint8_t>>& frames,
                                const std::vector<bool>& key) {
  std::vector<uint8_t> out = {'G', 'L', 'C', 'G', 'Z'};
  const uint32_t n = static_cast<uint32_t>(frames.size());
  Put32(&out, o.version);
  Put32(&out, o.width);
  Put32(&out, o.height);
  Put32(&out, 0);
  Put32(&out, n);
  Put32(&out, o.fps);
  Put32(&out, o.glFormat);
  Put32(&out, o.delta ? 1 : 0);
  Put32(&out, static_cast<uint32_t>(o.largestStep));
  Put32(&out, o.zlib ? 1 : 0);
  Put32(&out, GlcgzFrameBytes(o));
  out.resize(out.size() + 64, 0);
  const size_t table = out.size();
  out.resize(out.size() + 4 * size_t(n), 0);
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t at = static_cast<uint32_t>(out.size());
    for (int b = 0; b < 4; b++) out[table + 4 * i + b] = static_cast<uint8_t>(at >> (8 * b));
    const bool isKey = i == 0 || !o.delta || (i < key.size() && key[i]);
    const std::vector<uint8_t> data =
        isKey ? GlcgzKeyData(frames[i], o.zlib) : GlcgzDeltaData(frames[i - 1], frames[i], o.zlib);
    Put32(&out, static_cast<uint32_t>(data.size()));
    out.push_back(isKey ? 1 : 0);
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

std::vector<std::vector<uint8_t>> GlcgzRandomFrames(const GlcgzOptions& o, int count,
                                                    double changed, std::mt19937* rng) {
  const uint32_t bytes = GlcgzFrameBytes(o);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> f(bytes);
  for (auto& b : f) b = static_cast<uint8_t>((*rng)());
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  for (int i = 0; i < count; i++) {
    if (i > 0) {
      for (size_t u = 0; u * kUnit < bytes; u++) {
        if (pick(*rng) >= changed) continue;
        for (size_t k = u * kUnit; k < bytes && k < (u + 1) * kUnit; k++) {
          f[k] = static_cast<uint8_t>((*rng)());
        }
      }
    }
    frames.push_back(f);
  }
  return frames;
}

}  // namespace moviewrite
