// Sampled sine, cosine and tangent tables, and the small numeric helpers beside them: float
// tricks, powers of two and colour packing.
// Depends on: core/alloc, core/gamelog.
#pragma once
#include <stdint.h>

typedef float (*LookupFn)(float x);

struct LookupTable {
  LookupFn function;
  float start;
  float end;
  float inverseStep;  // count / (end - start)
  int32_t count;
  float* samples;  // absent until built
};

extern LookupTable gSinTable;
extern LookupTable gCosTable;
extern LookupTable gTanTable;

// Builds the three global tables; 0, or -2 when a sample array cannot be allocated.
int VecInit();
// -1 bad argument, -2 no memory, 0 done.
int LookupTableInit(LookupTable* table, LookupFn function, float start, float end, int count);
// samples[trunc(x * inverse step) mod count] for x >= 0; the function itself before the build.
float LookupTableSample(const LookupTable* table, float x);

float MathSinf(float x);
float MathCosf(float x);
float MathTanf(float x);
float MathAcosf(float x);
float MathAsinf(float x);
float MathAtanf(float x);
double MathSinCos(double angle, double* sine);
float MathSinCosf(float angle, float* sine);
float MathSqrt(float x);

float FloatUlp(float x);
int FloatExponent(uint32_t bits);
int FloatFastFloor16(double x);
int FloatFastFloor16f(float x);
int FloatFastByte(float x);
// x truncated toward zero and held within [lo, hi]; a value that is no number counts as 0 (held
// likewise). For values read from data, where a plain conversion could be out of range.
int64_t TruncClamped(double x, int64_t lo, int64_t hi);
int IsPow2(int n);
int NextPow2(int n);
float Quantize255(float x);
uint32_t ColorPack(const float rgba[4], int argb);
void ColorUnpack(uint32_t word, float rgba[4], int argb);
// Hue in degrees (any value; wrapped into [0, 360)), saturation and value in [0, 1].
void HsvToRgb(const float hsv[3], float rgb[3]);
