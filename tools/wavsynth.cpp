/*
 * Turns a text description of one sound into 16-bit PCM WAV bytes and writes them to disk. Data
 * passes in one direction: Parse fills and range-checks a Desc, Render synthesises interleaved
 * samples from it, WavBytes wraps those in a 44-byte header, and WriteFile stores the result.
 * Render repeats none of Parse's range checks, so a Desc built by hand must keep the same limits.
 * No state is held between calls.
 */
#include "tools/wavsynth.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>

namespace wavsynth {

// Returns an empty string on success, otherwise a message. Values gather in a local Desc, so *out
// stays untouched on failure; keys left out keep the Desc defaults, and a repeated key takes its
// last value.
std::string Parse(const std::string& text, Desc* out) {
  Desc d;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key, value, extra;
    if (!(words >> key)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!(words >> value) || (words >> extra)) return where + "'" + key + "' needs one value";
    char* end = nullptr;
    const double v = strtod(value.c_str(), &end);
    // The whole word must be consumed: "12x" stops at the x and is not numeric.
    const bool numeric = end && *end == 0;
    if (key == "wave") {
      if (value != "sine" && value != "square" && value != "triangle" && value != "saw" &&
          value != "noise") {
        return where + "unknown wave '" + value + "'";
      }
      d.wave = value;
      continue;
    }
    if (!numeric || v < 0) return where + "'" + key + "' needs a number of 0 or more";
    if (key == "start_hz")
      d.startHz = v;
    else if (key == "end_hz")
      d.endHz = v;
    else if (key == "length_ms")
      d.lengthMs = static_cast<int>(v);
    else if (key == "attack_ms")
      d.attackMs = static_cast<int>(v);
    else if (key == "decay_ms")
      d.decayMs = static_cast<int>(v);
    else if (key == "sustain")
      d.sustain = v;
    else if (key == "release_ms")
      d.releaseMs = static_cast<int>(v);
    else if (key == "volume")
      d.volume = v;
    else if (key == "rate")
      d.rate = static_cast<int>(v);
    else if (key == "channels")
      d.channels = static_cast<int>(v);
    else
      return where + "unknown key '" + key + "'";
  }
  // Checked after the loop, so the order of the keys does not matter.
  if (d.rate < 1000 || d.rate > 192000) return "rate out of 1000..192000";
  if (d.channels != 1 && d.channels != 2) return "channels must be 1 or 2";
  if (d.lengthMs < 1 || d.lengthMs > 60000) return "length_ms out of 1..60000";
  if (d.volume > 1.0 || d.sustain > 1.0) return "volume and sustain lie in 0..1";
  *out = d;
  return "";
}

static double Envelope(const Desc& d, double ms) {
  double level = 1.0;
  if (d.attackMs > 0 && ms < d.attackMs) {
    level = ms / d.attackMs;
  } else if (d.decayMs > 0 && ms < d.attackMs + d.decayMs) {
    // With attack 10, decay 20 and sustain 0.5, at 20 ms this gives 1 - 0.5 x 10 / 20 = 0.75.
    level = 1.0 - (1.0 - d.sustain) * (ms - d.attackMs) / d.decayMs;
  } else {
    // Without a decay the sustain level is ignored and the sound holds at full level.
    level = d.decayMs > 0 ? d.sustain : 1.0;
  }
  const double untilEnd = d.lengthMs - ms;
  // Release counts back from the end of the sound and multiplies the level, so it may overlap
  // attack or decay.
  if (d.releaseMs > 0 && untilEnd < d.releaseMs) level *= untilEnd / d.releaseMs;
  return level < 0 ? 0 : level;
}

std::vector<int16_t> Render(const Desc& d) {
  const long frames = static_cast<long>(d.rate) * d.lengthMs / 1000;
  std::vector<int16_t> out(static_cast<size_t>(frames) * d.channels);
  double phase = 0.0;
  uint32_t noise = 0x12345678u;
  for (long i = 0; i < frames; i++) {
    const double t = static_cast<double>(i) / frames;
    const double hz = d.startHz + (d.endHz - d.startHz) * t;
    // Adding up per-frame steps keeps the wave continuous while the frequency glides; the wrap
    // below holds phase in 0..1, which the shapes rely on.
    phase += hz / d.rate;
    phase -= floor(phase);
    double s = 0.0;
    if (d.wave == "sine")
      s = sin(2.0 * M_PI * phase);
    else if (d.wave == "square")
      s = phase < 0.5 ? 1.0 : -1.0;
    else if (d.wave == "triangle")
      s = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    else if (d.wave == "saw")
      s = 2.0 * phase - 1.0;
    else {
      // Unsigned wrap-around is part of the generator; the fixed seed makes every render of a
      // description identical.
      noise = noise * 1664525u + 1013904223u;
      s = static_cast<double>(noise >> 8) / (1u << 23) - 1.0;
    }
    const double ms = 1000.0 * i / d.rate;
    const int16_t v = static_cast<int16_t>(lrint(s * d.volume * Envelope(d, ms) * 32767.0));
    for (int c = 0; c < d.channels; c++) out[static_cast<size_t>(i) * d.channels + c] = v;
  }
  return out;
}

// Appends the low bytes of v, least significant first: 0x1234 in 2 bytes becomes 34 12.
static void Put(std::vector<uint8_t>* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int rate, int channels) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> b;
  b.reserve(44 + data);
  for (char c : std::string("RIFF")) b.push_back(static_cast<uint8_t>(c));
  Put(&b, 36 + data, 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  Put(&b, 16, 4);
  Put(&b, 1, 2);  // PCM
  Put(&b, static_cast<uint32_t>(channels), 2);
  Put(&b, static_cast<uint32_t>(rate), 4);
  Put(&b, static_cast<uint32_t>(rate * channels * 2), 4);
  Put(&b, static_cast<uint32_t>(channels * 2), 2);
  Put(&b, 16, 2);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  Put(&b, data, 4);
  for (int16_t s : samples) Put(&b, static_cast<uint16_t>(s), 2);
  return b;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first so the file is closed even after a short write, and a failed final flush
  // counts as failure.
  return fclose(f) == 0 && ok;
}

}  // namespace wavsynth
