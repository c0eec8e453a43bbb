/*
 * Fills a grid of bytes from a seed and reads it back as noise in layers. A cell read wraps its
 * coordinates and scales the byte to 0..1, a smoothed read weighs a cell with its neighbours, an
 * interpolating read blends the cells around a fractional position, and an octave sum repeats that
 * at doubling frequencies. The upper layers take the one below as a function pointer, so raw and
 * smoothed variants share one body. NoiseCreate comes first; without cells the reads give 0.
 * Smoothing can also be baked into a second grid, which then costs one cell read per value.
 */
#include "core/noise.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/hashtable.h"

// Bob Jenkins' one-at-a-time hash of the four little-endian bytes of a word.
static uint32_t HashWord(uint32_t value) {
  // Shifts, unlike a copy of the word's memory, give the same bytes on a machine of either byte
  // order, so a seed yields the same lattice on both.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return HashOneAtATime(bytes, sizeof bytes);
}

// The record must be zeroed before its first use: a non-null cells pointer counts as a live
// lattice and is refused. A call that fails for lack of memory leaves the record zeroed, with
// nothing to release.
int NoiseCreate(ValueNoise* noise, uint32_t dimensions, uint32_t side, uint32_t seed) {
  if (!noise || noise->cells) return -1;
  if (dimensions == 0 || side == 0 || dimensions > 3) return -2;
  uint64_t total = 1;
  for (uint32_t i = 0; i < dimensions; i++) total *= side;
  // The product is held in 64 bits so that one too large for the 32-bit total shows: side 65536 in
  // two dimensions gives 4294967296, one too many, and returns -3.
  if (total > 0xFFFFFFFFull) return -3;
  memset(noise, 0, sizeof *noise);
  uint8_t* cells = static_cast<uint8_t*>(malloc(static_cast<size_t>(total)));
  if (!cells) return -3;
  noise->dimensions = dimensions;
  noise->side = side;
  noise->total = static_cast<uint32_t>(total);
  noise->cells = cells;
  return NoiseFill(noise, seed);
}

// Refills an existing lattice in place, so a new seed needs no new allocation. The same seed and
// total give the same bytes again.
int NoiseFill(ValueNoise* noise, uint32_t seed) {
  if (!noise || !noise->cells) return -1;
  for (uint32_t i = 0; i < noise->total; i++) {
    // The seed is a running state: each cell's value depends on the cells before it as well as on
    // its index, so the loop cannot be reordered or split. The sum wraps at 32 bits, and just its
    // low byte is stored.
    seed = HashWord(seed) + HashWord(i);
    noise->cells[i] = static_cast<uint8_t>(seed & 0xFF);
  }
  return 0;
}

// Clearing the whole record makes a second call return -1 instead of freeing twice, and lets
// NoiseCreate take the record again.
int NoiseFree(ValueNoise* noise) {
  if (!noise || !noise->cells) return -1;
  free(noise->cells);
  memset(noise, 0, sizeof *noise);
  return 0;
}

// Wraps over the total, not the side, so on a lattice of more dimensions it walks the cells in
// storage order. The unsigned cast keeps a negative index in range: with 256 cells, -1 becomes
// 4294967295, and the remainder 255 is the last cell.
int NoiseAt1(const ValueNoise* noise, int i) {
  if (!noise || !noise->cells) return 0;
  return noise->cells[static_cast<uint32_t>(i) % noise->total];
}

// Cells are stored with x running fastest. A one-dimensional lattice ignores y, which keeps the
// index inside its single row; a three-dimensional one is read in its z = 0 plane.
int NoiseAt2(const ValueNoise* noise, int x, int y) {
  if (!noise || !noise->cells) return 0;
  uint32_t s = noise->side;
  uint32_t cx = static_cast<uint32_t>(x) % s;
  uint32_t cy = noise->dimensions < 2 ? 0 : static_cast<uint32_t>(y) % s;
  return noise->cells[cx + cy * s];
}

// With side 16, cell (1, 2, 3) is at 1 + (2 + 3 * 16) * 16 = 801. Axes the lattice lacks count as
// 0, so the index stays below total.
int NoiseAt3(const ValueNoise* noise, int x, int y, int z) {
  if (!noise || !noise->cells) return 0;
  uint32_t s = noise->side;
  uint32_t cx = static_cast<uint32_t>(x) % s;
  uint32_t cy = noise->dimensions < 2 ? 0 : static_cast<uint32_t>(y) % s;
  uint32_t cz = noise->dimensions < 3 ? 0 : static_cast<uint32_t>(z) % s;
  return noise->cells[cx + (cy + cz * s) * s];
}

// The offset o moves the sampling point, which lets octaves read different parts of one lattice.
// The byte is divided by 255, so 255 gives exactly 1.
float Noise1(const ValueNoise* noise, int o, int x) { return NoiseAt1(noise, o + x) / 255.0f; }

float Noise2(const ValueNoise* noise, int o, int x, int y) {
  return NoiseAt2(noise, x + o, y - o) / 255.0f;
}

// The offset moves the axes by different amounts: o = 33 shifts x by 33, y by -33 and z by 16, the
// half being cut to an integer.
float Noise3(const ValueNoise* noise, int o, int x, int y, int z) {
  return NoiseAt3(noise, x + o, y - o, z + o / 2) / 255.0f;
}

// The weights 1/2, 1/4 and 1/4 add up to 1, so a flat area keeps its value.
float NoiseSmooth1(const ValueNoise* noise, int o, int x) {
  return Noise1(noise, o, x) / 2 + Noise1(noise, o, x - 1) / 4 + Noise1(noise, o, x + 1) / 4;
}

// One centre at 1/4, four sides at 1/8 and four corners at 1/16 add up to 1, which keeps the
// result in the range of the cells.
float NoiseSmooth2(const ValueNoise* noise, int o, int x, int y) {
  float centre = Noise2(noise, o, x, y);
  float sides = Noise2(noise, o, x - 1, y) + Noise2(noise, o, x + 1, y) +
                Noise2(noise, o, x, y - 1) + Noise2(noise, o, x, y + 1);
  float corners = Noise2(noise, o, x - 1, y - 1) + Noise2(noise, o, x + 1, y - 1) +
                  Noise2(noise, o, x - 1, y + 1) + Noise2(noise, o, x + 1, y + 1);
  return centre / 4 + sides / 8 + corners / 16;
}

// The 27 cells split into the centre, 6 faces and 20 edges and corners, whose averages weigh 1/4,
// 1/2 and 1/4. BakeSmooth3 repeats this sum in the same order to get the same bytes, so a change
// to the weights or the loop order has to be made there too.
float NoiseSmooth3(const ValueNoise* noise, int o, int x, int y, int z) {
  float centre = 0, faces = 0, rest = 0;
  for (int dz = -1; dz <= 1; dz++) {
    for (int dy = -1; dy <= 1; dy++) {
      for (int dx = -1; dx <= 1; dx++) {
        float v = Noise3(noise, o, x + dx, y + dy, z + dz);
        int off = abs(dx) + abs(dy) + abs(dz);
        if (off == 0)
          centre = v;
        else if (off == 1)
          faces += v;
        else
          rest += v;
      }
    }
  }
  return centre / 4 + (faces / 6) / 2 + (rest / 20) / 4;
}

// The blend factor follows half a cosine wave, flat at both ends, so neighbouring cells join
// without a kink. t = 0 gives a, 0.5 the middle, and 0.25 takes about 0.146 of b where
// InterpLinear takes 0.25.
float InterpCosine(float a, float b, float t) {
  float f = (1.0f - cosf(t * 3.1415927f)) * 0.5f;
  return (1.0f - f) * a + f * b;
}

float InterpLinear(float a, float b, float t) { return (1.0f - t) * a + t * b; }

// Integer part (toward zero) and blend factor of a coordinate.
static int Split(float c, float* frac) {
  // 2.75 gives cell 2 and factor 0.75. The coordinate has to fit an int, since the conversion is
  // undefined beyond that; Octaves doubles it per octave, which lowers the limit for its callers.
  int i = static_cast<int>(c);
  *frac = c - static_cast<float>(i);
  return i;
}

// Signatures shared by the raw and smoothed cell reads of a dimension, so one interpolator serves
// both.
typedef float (*Cell1Fn)(const ValueNoise*, int, int);
typedef float (*Cell2Fn)(const ValueNoise*, int, int, int);
typedef float (*Cell3Fn)(const ValueNoise*, int, int, int, int);
typedef float (*BlendFn)(float, float, float);

static float Interp1With(Cell1Fn cell, const ValueNoise* noise, int o, float x) {
  float fx;
  int ix = Split(x, &fx);
  return InterpCosine(cell(noise, o, ix), cell(noise, o, ix + 1), fx);
}

// Blends along x on the two rows around the point, then blends those results along y: four cell
// reads, or 36 lattice reads when the cell function is NoiseSmooth2.
static float Interp2With(Cell2Fn cell, const ValueNoise* noise, int o, float x, float y) {
  float fx, fy;
  int ix = Split(x, &fx), iy = Split(y, &fy);
  float a = InterpCosine(cell(noise, o, ix, iy), cell(noise, o, ix + 1, iy), fx);
  float b = InterpCosine(cell(noise, o, ix, iy + 1), cell(noise, o, ix + 1, iy + 1), fx);
  return InterpCosine(a, b, fy);
}

// Blends the four corners of the planes iz and iz + 1, then joins the two planes with lastAxis.
// Just the z axis can be made linear; x and y keep the cosine. With NoiseSmooth3 as the cell
// function one call reads 8 * 27 = 216 lattice cells, the cost that baking avoids.
static float Interp3With(Cell3Fn cell, BlendFn lastAxis, const ValueNoise* noise, int o, float x,
                         float y, float z) {
  float fx, fy, fz;
  int ix = Split(x, &fx), iy = Split(y, &fy), iz = Split(z, &fz);
  float plane[2];
  for (int k = 0; k < 2; k++) {
    float a = InterpCosine(cell(noise, o, ix, iy, iz + k), cell(noise, o, ix + 1, iy, iz + k), fx);
    float b = InterpCosine(cell(noise, o, ix, iy + 1, iz + k),
                           cell(noise, o, ix + 1, iy + 1, iz + k), fx);
    plane[k] = InterpCosine(a, b, fy);
  }
  return lastAxis(plane[0], plane[1], fz);
}

float NoiseInterp1(const ValueNoise* noise, int o, float x) {
  return Interp1With(Noise1, noise, o, x);
}
float NoiseSmoothInterp1(const ValueNoise* noise, int o, float x) {
  return Interp1With(NoiseSmooth1, noise, o, x);
}
float NoiseInterp2(const ValueNoise* noise, int o, float x, float y) {
  return Interp2With(Noise2, noise, o, x, y);
}
float NoiseSmoothInterp2(const ValueNoise* noise, int o, float x, float y) {
  return Interp2With(NoiseSmooth2, noise, o, x, y);
}
float NoiseInterp3(const ValueNoise* noise, int o, float x, float y, float z) {
  return Interp3With(Noise3, InterpCosine, noise, o, x, y, z);
}
float NoiseSmoothInterp3(const ValueNoise* noise, int o, float x, float y, float z) {
  return Interp3With(NoiseSmooth3, InterpCosine, noise, o, x, y, z);
}
float NoiseInterp3Lin(const ValueNoise* noise, int o, float x, float y, float z) {
  return Interp3With(Noise3, InterpLinear, noise, o, x, y, z);
}
float NoiseSmoothInterp3Lin(const ValueNoise* noise, int o, float x, float y, float z) {
  return Interp3With(NoiseSmooth3, InterpLinear, noise, o, x, y, z);
}

typedef float (*Interp3Fn)(const ValueNoise*, int, float, float, float);

// Octave sums over up to three coordinates; the unused ones are passed as 0 to a wrapper.
static float Octaves(Interp3Fn interp, const ValueNoise* noise, int n, float p, float x, float y,
                     float z) {
  // Without octaves the weight would stay 0 and the division below would be 0 / 0.
  if (n <= 0) return 0.0f;
  double sum = 0.0, weight = 0.0;
  float frequency = 1.0f, amplitude = 1.0f;
  for (int i = 0; i < n; i++) {
    // The offset 33 * i keeps the octaves apart: at the origin the scaled coordinates are 0 in
    // every octave, and without it they would all read the same cells.
    sum += interp(noise, 33 * i, x * frequency, y * frequency, z * frequency) * amplitude;
    weight += amplitude;
    frequency *= 2.0f;
    amplitude *= p;
  }
  // Dividing by the summed amplitudes brings the result back to the range of one octave: three
  // octaves with p = 0.5 weigh 1, 0.5 and 0.25, so the sum is divided by 1.75.
  return static_cast<float>(sum / weight);
}

// Adapters that drop the unused coordinates, so that Octaves needs a single function type.
static float Interp1As3(const ValueNoise* n, int o, float x, float, float) {
  return NoiseInterp1(n, o, x);
}
static float Smooth1As3(const ValueNoise* n, int o, float x, float, float) {
  return NoiseSmoothInterp1(n, o, x);
}
static float Interp2As3(const ValueNoise* n, int o, float x, float y, float) {
  return NoiseInterp2(n, o, x, y);
}
static float Smooth2As3(const ValueNoise* n, int o, float x, float y, float) {
  return NoiseSmoothInterp2(n, o, x, y);
}

float NoiseOctaves1(const ValueNoise* noise, int n, float p, float x) {
  return Octaves(Interp1As3, noise, n, p, x, 0, 0);
}
float NoiseSmoothOctaves1(const ValueNoise* noise, int n, float p, float x) {
  return Octaves(Smooth1As3, noise, n, p, x, 0, 0);
}
float NoiseOctaves2(const ValueNoise* noise, int n, float p, float x, float y) {
  return Octaves(Interp2As3, noise, n, p, x, y, 0);
}
float NoiseSmoothOctaves2(const ValueNoise* noise, int n, float p, float x, float y) {
  return Octaves(Smooth2As3, noise, n, p, x, y, 0);
}
float NoiseOctaves3(const ValueNoise* noise, int n, float p, float x, float y, float z) {
  return Octaves(NoiseInterp3, noise, n, p, x, y, z);
}
float NoiseSmoothOctaves3(const ValueNoise* noise, int n, float p, float x, float y, float z) {
  return Octaves(NoiseSmoothInterp3, noise, n, p, x, y, z);
}
float NoiseOctaves3Lin(const ValueNoise* noise, int n, float p, float x, float y, float z) {
  return Octaves(NoiseInterp3Lin, noise, n, p, x, y, z);
}
float NoiseSmoothOctaves3Lin(const ValueNoise* noise, int n, float p, float x, float y, float z) {
  return Octaves(NoiseSmoothInterp3Lin, noise, n, p, x, y, z);
}

int NoiseBakeSmoothInto(uint8_t* out, uint32_t dimensions, uint32_t side, uint32_t seed) {
  if (!out) return -1;
  // Zeroed because NoiseCreate refuses a record whose cells pointer is set.
  ValueNoise lattice{};
  const int rc = NoiseCreate(&lattice, dimensions, side, seed);
  if (rc < 0) {
    NoiseFree(&lattice);
    // -1 is kept for a null out, so that code from NoiseCreate is passed on as -2.
    return rc == -1 ? -2 : rc;
  }
  // Borrows the caller's buffer as its cells, so this record must not go to NoiseFree.
  ValueNoise baked{lattice.dimensions, lattice.side, lattice.total, out};
  const int baking = NoiseBakeSmooth(&baked, &lattice);
  NoiseFree(&lattice);
  // Both records have cells and equal totals here, so the failure left to report is missing memory
  // for the work rows.
  return baking < 0 ? -3 : 0;
}

namespace {

// The 27 neighbours of NoiseSmooth3 in the order it adds them (z, then y, then x offsets): the
// row of (dz, dy) as 3 (dz + 1) + dy + 1, the column dx + 1, and the sum it goes to (0 the cell
// itself, 1 the faces, 2 the edges and corners).
struct Tap {
  uint8_t row, column, sum;
};
// n = 14 has offsets (dz, dy, dx) = (0, 0, 1) and gives row 4, column 2, sum 1, a face; n = 13 is
// the cell itself, row 4, column 1, sum 0.
constexpr Tap MakeTap(int n) {
  const int dz = n / 9 - 1, dy = n / 3 % 3 - 1, dx = n % 3 - 1;
  const int off = (dz < 0 ? -dz : dz) + (dy < 0 ? -dy : dy) + (dx < 0 ? -dx : dx);
  return Tap{static_cast<uint8_t>(n / 3), static_cast<uint8_t>(dx + 1),
             static_cast<uint8_t>(off < 2 ? off : 2)};
}
constexpr Tap kTaps[27] = {
    MakeTap(0),  MakeTap(1),  MakeTap(2),  MakeTap(3),  MakeTap(4),  MakeTap(5),  MakeTap(6),
    MakeTap(7),  MakeTap(8),  MakeTap(9),  MakeTap(10), MakeTap(11), MakeTap(12), MakeTap(13),
    MakeTap(14), MakeTap(15), MakeTap(16), MakeTap(17), MakeTap(18), MakeTap(19), MakeTap(20),
    MakeTap(21), MakeTap(22), MakeTap(23), MakeTap(24), MakeTap(25), MakeTap(26)};

// One smoothed byte from the three sums, as NoiseSmooth3's result times 255 is cut.
inline uint8_t Smoothed(float centre, float faces, float rest) {
  return static_cast<uint8_t>((centre / 4 + (faces / 6) / 2 + (rest / 20) / 4) * 255.0f);
}

// The smoothed 3D lattice of a power-of-two side, cell by cell as NoiseSmooth3 (octave 0) gives
// it: the same values (byte / 255) added in the same order, so every byte is the one
// NoiseSmooth3 gives. Per output row the nine neighbouring rows are taken once as floats, padded
// with their wrapped ends; four cells are worked at a time where SSE2 is there (each lane doing
// the scalar form's operations).
// False without memory for the rows.
bool BakeSmooth3(uint8_t* out, const ValueNoise* source) {
  // For a power-of-two side, & m wraps like a remainder: with s = 8, 0 - 1 becomes 7. The pitch
  // adds one float at each end of a row for the wrapped neighbours.
  const uint32_t s = source->side, m = s - 1, pitch = s + 2;
  float* rows = static_cast<float*>(malloc(sizeof(float) * 9 * pitch));
  if (!rows) return false;
  float value[256];
  for (int b = 0; b < 256; b++) value[b] = b / 255.0f;
  const uint8_t* cells = source->cells;
  for (uint32_t z = 0; z < s; z++) {
    for (uint32_t y = 0; y < s; y++) {
      // k numbers the rows as Tap::row does, k / 3 for z and k % 3 for y; the two have to stay in
      // step.
      for (int k = 0; k < 9; k++) {
        const uint32_t ry = (y + static_cast<uint32_t>(k % 3 - 1)) & m;
        const uint32_t rz = (z + static_cast<uint32_t>(k / 3 - 1)) & m;
        const uint8_t* in = cells + static_cast<size_t>(ry + rz * s) * s;
        float* f = rows + k * pitch;
        // Cell x sits at f[x + 1], so x + column addresses its left neighbour, itself or its right
        // one without a wrap test in the inner loops.
        f[0] = value[in[m]];
        for (uint32_t x = 0; x < s; x++) f[x + 1] = value[in[x]];
        f[s + 1] = value[in[0]];
      }
      uint8_t* o = out + static_cast<size_t>(y + z * s) * s;
      uint32_t x = 0;
#if defined(__SSE2__)
      for (; x + 4 <= s; x += 4) {
        __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (const Tap& t : kTaps) {
          // Unaligned load, since the column shifts the address by single floats. The furthest
          // float read is x + 5, at most s + 1, the padded end.
          const __m128 v = _mm_loadu_ps(rows + t.row * pitch + x + t.column);
          sums[t.sum] = t.sum == 0 ? v : _mm_add_ps(sums[t.sum], v);
        }
        const __m128 r = _mm_mul_ps(
            _mm_add_ps(
                _mm_add_ps(_mm_div_ps(sums[0], _mm_set1_ps(4.0f)),
                           _mm_div_ps(_mm_div_ps(sums[1], _mm_set1_ps(6.0f)), _mm_set1_ps(2.0f))),
                _mm_div_ps(_mm_div_ps(sums[2], _mm_set1_ps(20.0f)), _mm_set1_ps(4.0f))),
            _mm_set1_ps(255.0f));
        // Truncates like the scalar cast. The two packs then narrow the lanes to bytes in order;
        // their saturation changes nothing for values in 0..255.
        const __m128i i32 = _mm_cvttps_epi32(r);
        const __m128i i16 = _mm_packs_epi32(i32, i32);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(i16, i16));
        memcpy(o + x, &bytes, 4);
      }
#endif
      // Takes the cells left over. With SSE2 a power-of-two side of 4 or more leaves none, so just
      // sides 1 and 2 come here.
      for (; x < s; x++) {
        float sums[3] = {0, 0, 0};
        for (const Tap& t : kTaps) {
          const float v = rows[t.row * pitch + x + t.column];
          sums[t.sum] = t.sum == 0 ? v : sums[t.sum] + v;
        }
        o[x] = Smoothed(sums[0], sums[1], sums[2]);
      }
    }
  }
  free(rows);
  return true;
}

}  // namespace

// The cells are laid out with the source's side and the destination's own fields stay as they are,
// so its dimensions and side should match. The two must not share cells: neighbours are still read
// after earlier results have been written.
int NoiseBakeSmooth(ValueNoise* destination, const ValueNoise* source) {
  if (!destination || !source || !destination->cells || !source->cells) return -1;
  if (destination->total < source->total) return -1;
  uint32_t s = source->side;
  switch (source->dimensions) {
    // Baking at offset 0 keeps the cells aligned with the source. A raw read of the baked lattice
    // at any offset then gives the smoothed read of the source at that offset, cut to steps of
    // 1/255.
    case 1:
      for (uint32_t x = 0; x < s; x++)
        destination->cells[x] =
            static_cast<uint8_t>(NoiseSmooth1(source, 0, static_cast<int>(x)) * 255.0f);
      break;
    case 2:
      for (uint32_t y = 0; y < s; y++)
        for (uint32_t x = 0; x < s; x++)
          destination->cells[x + y * s] = static_cast<uint8_t>(
              NoiseSmooth2(source, 0, static_cast<int>(x), static_cast<int>(y)) * 255.0f);
      break;
    case 3:
      // True for powers of two: 64 & 63 is 0, 48 & 47 is 32. Other sides cannot wrap by mask and
      // take the cell-by-cell loop below.
      if ((s & (s - 1)) == 0) {
        if (!BakeSmooth3(destination->cells, source)) return -1;
        break;
      }
      for (uint32_t z = 0; z < s; z++)
        for (uint32_t y = 0; y < s; y++)
          for (uint32_t x = 0; x < s; x++)
            destination->cells[x + (y + z * s) * s] =
                static_cast<uint8_t>(NoiseSmooth3(source, 0, static_cast<int>(x),
                                                  static_cast<int>(y), static_cast<int>(z)) *
                                     255.0f);
      break;
    default: break;
  }
  return 0;
}
