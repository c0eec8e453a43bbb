// Seeded damage to the bytes of a file, for the mutation runs of the file readers: each call
// makes one to four changes (a byte flipped, set to 0, 0xFF or a random value, the tail cut, a
// run dropped, repeated or inserted at random), the same for the same seed.
#pragma once
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>

namespace testenv {

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}
  std::string operator()(const std::string& bytes);

 private:
  size_t Below(size_t n) { return n ? static_cast<size_t>(rng_() % n) : 0; }
  std::mt19937 rng_;
};

// A float of random bits, for the seeded runs over numbers read from data: infinities, values
// that are no number, denormals and the extremes all come up.
inline float AnyFloat(std::mt19937& rng) {
  const uint32_t bits = rng();
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace testenv
