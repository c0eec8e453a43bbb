// Synthesised sounds for the data set and the tests: a short text describes one sound (waveform,
// pitch sweep, length, envelope, loudness, format) and is rendered to 16-bit PCM WAV bytes. The
// sound tool (tools/soundtool.cpp) stages the data set's banks with it; test fixtures write
// their WAV files with it.
// Depends on: nothing of the program.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace wavsynth {

struct Desc {
  std::string wave = "sine";  // sine, square, triangle, saw, noise
  double startHz = 440.0;     // pitch at the start, swept linearly to endHz
  double endHz = 440.0;
  int lengthMs = 200;
  int attackMs = 5;      // rise to full level
  int decayMs = 0;       // fall from full to the sustain level
  double sustain = 1.0;  // level held until the release (0..1)
  int releaseMs = 20;    // fall to silence at the end
  double volume = 0.5;   // peak amplitude (0..1)
  int rate = 44100;
  int channels = 2;
};

// Reads "key value" lines ('#' starts a comment); keys: wave, start_hz, end_hz, length_ms,
// attack_ms, decay_ms, sustain, release_ms, volume, rate, channels. Empty on success, else the
// first error ("line 3: unknown key 'x'").
std::string Parse(const std::string& text, Desc* out);
// Interleaved 16-bit samples of the sound.
std::vector<int16_t> Render(const Desc& d);
// A whole RIFF/WAVE file (PCM, 16 bits) of interleaved samples.
std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int rate, int channels);
// Writes bytes to a file; false on failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace wavsynth
