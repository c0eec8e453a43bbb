/*
 * Applies one to four random edits in turn to a copy of the input, each to the result of the one
 * before. A single generator supplies the choices, so adding or reordering a draw changes the
 * damage that a seed gives.
 */
#include "tests/support/mutation.h"

namespace testenv {

std::string Mutator::operator()(const std::string& bytes) {
  std::string out = bytes;
  const int changes = 1 + static_cast<int>(Below(4));
  for (int i = 0; i < changes; i++) {
    // May be one past the end, where an insertion appends and the other edits change nothing; this
    // also covers an empty string.
    const size_t at = Below(out.size() + 1);
    const size_t run = 1 + Below(16);
    switch (Below(7)) {
      case 0:
        if (at < out.size()) out[at] = static_cast<char>(out[at] ^ (1 << Below(8)));
        break;
      case 1:
        if (at < out.size()) out[at] = 0;
        break;
      case 2:
        if (at < out.size()) out[at] = static_cast<char>(0xFF);
        break;
      case 3:
        if (at < out.size()) out[at] = static_cast<char>(rng_());
        break;
      case 4: out.resize(at); break;
      case 5:
        if (at < out.size()) out.erase(at, run);
        break;
      default: {
        std::string piece;
        if (Below(2) && at < out.size()) {
          piece = out.substr(at, run);
        } else {
          // Random bytes also stand in when there is nothing at the position to repeat.
          for (size_t k = 0; k < run; k++) piece.push_back(static_cast<char>(rng_()));
        }
        out.insert(at, piece);
        break;
      }
    }
  }
  return out;
}

}  // namespace testenv
