// Lattice value noise in one, two or three dimensions: a grid of pseudo-random bytes filled from
// a seed, read raw or smoothed, interpolated between cells and summed over octaves.
// Depends on: core/hashtable.
#pragma once
#include <stdint.h>

struct ValueNoise {
  uint32_t dimensions;  // 1, 2 or 3
  uint32_t side;        // cells along each axis
  uint32_t total;       // side^dimensions
  uint8_t* cells;       // owned; absent before creation and after release
};

// -1 null record or cells already present, -2 bad dimensions or side, -3 no memory (or a grid
// larger than 2^32 cells); else the result of NoiseFill.
int NoiseCreate(ValueNoise* noise, uint32_t dimensions, uint32_t side, uint32_t seed);
int NoiseFill(ValueNoise* noise, uint32_t seed);
int NoiseFree(ValueNoise* noise);
// Writes the smoothed noise of source into destination's cells; -1 when either has no cells,
// destination is smaller than source, or there is no memory for the work.
int NoiseBakeSmooth(ValueNoise* destination, const ValueNoise* source);
// The smoothed noise of a fresh lattice (dimensions, side, seed) written into out, which holds
// side^dimensions bytes. 0; -1 null out, -2 bad dimensions or side, -3 no memory.
int NoiseBakeSmoothInto(uint8_t* out, uint32_t dimensions, uint32_t side, uint32_t seed);

int NoiseAt1(const ValueNoise* noise, int i);
int NoiseAt2(const ValueNoise* noise, int x, int y);
int NoiseAt3(const ValueNoise* noise, int x, int y, int z);

float Noise1(const ValueNoise* noise, int o, int x);
float Noise2(const ValueNoise* noise, int o, int x, int y);
float Noise3(const ValueNoise* noise, int o, int x, int y, int z);
float NoiseSmooth1(const ValueNoise* noise, int o, int x);
float NoiseSmooth2(const ValueNoise* noise, int o, int x, int y);
float NoiseSmooth3(const ValueNoise* noise, int o, int x, int y, int z);

float NoiseInterp1(const ValueNoise* noise, int o, float x);
float NoiseSmoothInterp1(const ValueNoise* noise, int o, float x);
float NoiseInterp2(const ValueNoise* noise, int o, float x, float y);
float NoiseSmoothInterp2(const ValueNoise* noise, int o, float x, float y);
float NoiseInterp3(const ValueNoise* noise, int o, float x, float y, float z);
float NoiseSmoothInterp3(const ValueNoise* noise, int o, float x, float y, float z);
float NoiseInterp3Lin(const ValueNoise* noise, int o, float x, float y, float z);
float NoiseSmoothInterp3Lin(const ValueNoise* noise, int o, float x, float y, float z);

// n octaves (0 gives 0), persistence p.
float NoiseOctaves1(const ValueNoise* noise, int n, float p, float x);
float NoiseSmoothOctaves1(const ValueNoise* noise, int n, float p, float x);
float NoiseOctaves2(const ValueNoise* noise, int n, float p, float x, float y);
float NoiseSmoothOctaves2(const ValueNoise* noise, int n, float p, float x, float y);
float NoiseOctaves3(const ValueNoise* noise, int n, float p, float x, float y, float z);
float NoiseSmoothOctaves3(const ValueNoise* noise, int n, float p, float x, float y, float z);
float NoiseOctaves3Lin(const ValueNoise* noise, int n, float p, float x, float y, float z);
float NoiseSmoothOctaves3Lin(const ValueNoise* noise, int n, float p, float x, float y, float z);

float InterpCosine(float a, float b, float t);
float InterpLinear(float a, float b, float t);
