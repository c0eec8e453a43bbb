// The pixel-swizzle lookup image (category "SWIZZLER"): an uncompressed 32-bit TGA, rows stored
// top first, whose every texel names the place of the picture the screen pixel at its place shows,
// in 16-bit fixed point: u = (red + green x 256) / 65535, v = (blue + alpha x 256) / 65535, with v
// counted from the image's top row (the row the image loader puts first, the texture's v = 0).
// IdentityTga makes the lookup that names every texel's own centre.
// Depends on: nothing of the program.
#pragma once
#include <stdint.h>

#include <vector>

namespace swizzle {

// The TGA file bytes of a lookup of w x h texels from a function of the texel (x, y) that returns
// the place (u, v) it names.
template <typename Place>
std::vector<uint8_t> Tga(int w, int h, Place place) {
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;  // uncompressed true colour
  f[12] = static_cast<uint8_t>(w), f[13] = static_cast<uint8_t>(w >> 8);
  f[14] = static_cast<uint8_t>(h), f[15] = static_cast<uint8_t>(h >> 8);
  f[16] = 32;
  f[17] = 0x28;  // eight alpha bits, rows top first
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      float u = 0, v = 0;
      place(x, y, &u, &v);
      const unsigned U = static_cast<unsigned>(u * 65535.0f + 0.5f);
      const unsigned V = static_cast<unsigned>(v * 65535.0f + 0.5f);
      // Stored blue, green, red, alpha.
      f.push_back(static_cast<uint8_t>(V));
      f.push_back(static_cast<uint8_t>(U >> 8));
      f.push_back(static_cast<uint8_t>(U));
      f.push_back(static_cast<uint8_t>(V >> 8));
    }
  }
  return f;
}

inline std::vector<uint8_t> IdentityTga(int w, int h) {
  return Tga(w, h, [w, h](int x, int y, float* u, float* v) {
    *u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
    *v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
  });
}

}  // namespace swizzle
