/*
 * Samples functions into tables for quick reading and offers small number helpers: float bit
 * tricks, powers of two, packed colours and HSV conversion. VecInit fills the three global tables
 * and LookupTableInit a caller's own. LookupTableSample reads either kind, and calls the function
 * directly while a table has no samples. The other helpers keep no state.
 */
#include "core/lookup.h"

#include <math.h>
#include <string.h>

#include "core/alloc.h"
#include "core/gamelog.h"

LookupTable gSinTable;
LookupTable gCosTable;
LookupTable gTanTable;

// These constants depend on each other: the step is the end, a full turn in radians, divided by
// 8192, and the inverse step is 8192 divided by the end.
static const float kTableEnd = 6.2831855f;
static const float kTableInverseStep = 1303.7972f;
static const int kTableCount = 8192;
static const float kTableStep = 0.0007669904f;

float MathSinf(float x) { return sinf(x); }
float MathCosf(float x) { return cosf(x); }
float MathTanf(float x) { return tanf(x); }
float MathAcosf(float x) { return acosf(x); }
float MathAsinf(float x) { return asinf(x); }
float MathAtanf(float x) { return atanf(x); }

double MathSinCos(double angle, double* sine) {
  double s, c;
  sincos(angle, &s, &c);
  if (sine) *sine = s;
  return c;
}

float MathSinCosf(float angle, float* sine) {
  float s, c;
  sincosf(angle, &s, &c);
  if (sine) *sine = s;
  return c;
}

float MathSqrt(float x) { return sqrtf(x); }

// samples is set last: if the allocation fails it stays null, and LookupTableSample uses function,
// which is already in place.
static int BuildGlobalTable(LookupTable* table, LookupFn function, float first, const char* name) {
  table->function = function;
  table->start = 0.0f;
  table->end = kTableEnd;
  table->inverseStep = kTableInverseStep;
  table->count = kTableCount;
  float* samples = static_cast<float*>(MemAllocPresets(sizeof(float) * kTableCount));
  if (!samples) {
    GameLog("VecInit(): Failed to create %s table! (error code: %i)\n", name, -2);
    return -2;
  }
  samples[0] = first;
  for (int i = 1; i < kTableCount; i++) samples[i] = function(static_cast<float>(i) * kTableStep);
  table->samples = samples;
  return 0;
}

// Tables with samples are skipped, so a call after a failure goes on with the missing ones.
int VecInit() {
  if (!gSinTable.samples && BuildGlobalTable(&gSinTable, MathSinf, 0.0f, "Sin") != 0) return -2;
  if (!gCosTable.samples && BuildGlobalTable(&gCosTable, MathCosf, 1.0f, "Cos") != 0) return -2;
  if (!gTanTable.samples && BuildGlobalTable(&gTanTable, MathTanf, 0.0f, "Tan") != 0) return -2;
  return 0;
}

int LookupTableInit(LookupTable* table, LookupFn function, float start, float end, int count) {
  // The form !(end > start) also refuses a NaN bound.
  if (!table || !function || count <= 0 || !(end > start)) return -1;
  float* samples = static_cast<float*>(MemAllocPresets(sizeof(float) * static_cast<size_t>(count)));
  if (!samples) return -2;
  float step = (end - start) / static_cast<float>(count);
  table->function = function;
  table->start = start;
  table->end = end;
  table->inverseStep = 1.0f / step;
  table->count = count;
  for (int i = 0; i < count; i++) samples[i] = function(static_cast<float>(i) * step);
  table->samples = samples;
  return 0;
}

float LookupTableSample(const LookupTable* table, float x) {
  if (!table->samples) return table->function(x);
  // Truncates to a sample without interpolating; the remainder below wraps x past the end. For x =
  // 7 in gSinTable, 7 * 1303.7972 gives 9126, and 9126 % 8192 = 934.
  uint32_t index = static_cast<uint32_t>(x * table->inverseStep);
  return table->samples[index % static_cast<uint32_t>(table->count)];
}

static uint32_t FloatBits(float x) {
  uint32_t bits;
  memcpy(&bits, &x, sizeof bits);
  return bits;
}

// 150 is the exponent bias 127 plus 23 mantissa bits: 1.0 has the field 127 and gives 2^-23.
float FloatUlp(float x) {
  int e = static_cast<int>((FloatBits(x) >> 23) & 0xFF);
  return ldexpf(1.0f, e - 150);
}

int FloatExponent(uint32_t bits) { return static_cast<int>((bits >> 23) & 0xFF) - 127; }

int FloatFastFloor16(double x) {
  double y = x + 103079215104.0;  // 1.5 * 2^36: the low word then holds x in 16.16 fixed point
  uint64_t bits;
  memcpy(&bits, &y, sizeof bits);
  // The signed upper half is the floor: -1.25 is 0xFFFEC000 in 16.16, and 0xFFFE reads as -2.
  // Results wrap outside -32768 to 32767.
  return static_cast<int16_t>(static_cast<uint16_t>((bits >> 16) & 0xFFFF));
}

int FloatFastFloor16f(float x) { return FloatFastFloor16(static_cast<double>(x)); }

int FloatFastByte(float x) {
  // For x from 0 to below 256 the sum keeps one exponent, so bits 15 to 22 hold the whole part:
  // 37.5 gives 37.
  float y = x + 256.0f;  // one unit of the mantissa is then 2^-15
  return static_cast<int>((FloatBits(y) >> 15) & 0xFF);
}

int64_t TruncClamped(double x, int64_t lo, int64_t hi) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (x != x) x = 0;
  if (x <= static_cast<double>(lo)) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(x);
}

int IsPow2(int n) {
  uint32_t u = static_cast<uint32_t>(n);
  return (u != 0 && (u & (u - 1)) == 0) ? 1 : 0;
}

int NextPow2(int n) {
  if (n <= 0) return 1;
  // Subtracting 1 first keeps a power of two as it is: 8 becomes 7 and returns to 8, while 5
  // becomes 4, fills to 7 and gives 8.
  uint32_t u = static_cast<uint32_t>(n) - 1;
  u |= u >> 1;
  u |= u >> 2;
  u |= u >> 4;
  u |= u >> 8;
  u |= u >> 16;
  return static_cast<int>(u + 1);
}

// Truncates rather than rounds: 0.5 gives 127 / 255. Values above 1 wrap in the low byte.
float Quantize255(float x) {
  int16_t q = static_cast<int16_t>(static_cast<int>(x * 255.0f));
  return static_cast<float>(q & 0xFF) / 255.0f;
}

static uint32_t ChannelByte(float v) {
  return static_cast<uint32_t>(static_cast<int>(v * 255.0f)) & 0xFF;
}

// Opaque red {1, 0, 0, 1} packs to 0xFFFF0000 with argb set and to 0xFF0000FF without. ColorUnpack
// needs the same flag.
uint32_t ColorPack(const float rgba[4], int argb) {
  uint32_t r = ChannelByte(rgba[0]), g = ChannelByte(rgba[1]), b = ChannelByte(rgba[2]),
           a = ChannelByte(rgba[3]);
  if (argb) return (a << 24) | (r << 16) | (g << 8) | b;
  return (r << 24) | (g << 16) | (b << 8) | a;
}

void ColorUnpack(uint32_t word, float rgba[4], int argb) {
  uint32_t r, g, b, a;
  if (argb) {
    a = word >> 24;
    r = (word >> 16) & 0xFF;
    g = (word >> 8) & 0xFF;
    b = word & 0xFF;
  } else {
    r = word >> 24;
    g = (word >> 16) & 0xFF;
    b = (word >> 8) & 0xFF;
    a = word & 0xFF;
  }
  rgba[0] = static_cast<float>(r) / 255.0f;
  rgba[1] = static_cast<float>(g) / 255.0f;
  rgba[2] = static_cast<float>(b) / 255.0f;
  rgba[3] = static_cast<float>(a) / 255.0f;
}

void HsvToRgb(const float hsv[3], float rgb[3]) {
  if (!hsv || !rgb) return;
  float h = hsv[0], s = hsv[1], v = hsv[2];
  if (s == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = v;
    return;
  }
  if (v == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    return;
  }
  // Any hue turns the wheel: bring it into [0, 360) so one sector always applies.
  if (!isfinite(h)) h = 0.0f;
  h = fmodf(h, 360.0f);
  if (h < 0.0f) h += 360.0f;
  // A tiny negative hue plus 360 can round to exactly 360.
  if (h >= 360.0f) h = 0.0f;
  float hp = h / 60.0f;
  float k = s * v;
  // q is the channel that rises or falls within a sector. Hue 90 with s and v 1 gives hp 1.5, k 1
  // and q 0.5; sector 1 then yields (0.5, 1, 0).
  float q = k * (1.0f - fabsf(fmodf(hp, 2.0f) - 1.0f));
  float m = v - k;
  int sector = static_cast<int>(hp);
  if (sector > 5) sector = 5;
  float r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = k;
      g = q;
      break;
    case 1:
      r = q;
      g = k;
      break;
    case 2:
      g = k;
      b = q;
      break;
    case 3:
      g = q;
      b = k;
      break;
    case 4:
      r = q;
      b = k;
      break;
    default:
      r = k;
      b = q;
      break;
  }
  // Adding m lifts the largest channel from k to v.
  rgb[0] = r + m;
  rgb[1] = g + m;
  rgb[2] = b + m;
}
