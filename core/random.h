// Random numbers: helpers over the platform generator, a day-seeded global linear congruential
// generator, the small Lcg record that owners keep for their own sequences, and Walker's alias
// table for weighted choice.
// Depends on: core/alloc, core/datetime.
#pragma once
#include <stdint.h>

#include "core/alloc.h"

// Platform generator (rand).
void RandSeed(unsigned seed);
unsigned RandInt(unsigned n);
float RandUnit();
float RandRange(float a, float b);
// a + RandInt(trunc((b - a) * 1000)) / 1000: [a, b) in steps of 0.001 (a below 0.001).
float RandFloatRange(float a, float b);

// Global day-seeded generator (214013 / 2531011).
uint32_t RandDaySeed();
int RandLcgNext();
int RandLcgInt(int n);
int RandLcgRange(int a, int b);
int RandLcgSigned(int a);
float RandLcgFloat(float x);
float RandLcgFloatSigned(float x);
float RandLcgFloatRange(float a, float b);
int RandIntSel(int n, int useGenerator);
float RandFloatSel(float x, int useGenerator);
// The global generator's state (tests and saved sequences).
uint32_t RandLcgGetState();
void RandLcgSetState(uint32_t state);

struct Lcg {
  uint32_t seed;
  uint32_t multiplier;
  uint32_t increment;
  uint32_t modulus;  // states lie in [0, modulus); 0 counts as 1
};

int LcgInit(Lcg* g);
int LcgSeed(Lcg* g, uint32_t seed);
void LcgSetParams(Lcg* g, uint32_t multiplier, uint32_t increment, uint32_t modulus);
uint32_t LcgNext(Lcg* g);
uint32_t LcgInt(Lcg* g, uint32_t n);
float LcgFloat(Lcg* g, float a, float b);
uint32_t LcgGetSeed(const Lcg* g);
uint32_t LcgGetMultiplier(const Lcg* g);
uint32_t LcgGetIncrement(const Lcg* g);
uint32_t LcgGetModulus(const Lcg* g);
void LcgPutSeed(Lcg* g, uint32_t value);
void LcgSetMultiplier(Lcg* g, uint32_t value);

struct AliasTable {
  uint32_t count;
  float* probabilities;
  float* thresholds;  // chance of keeping the column's own index
  int32_t* aliases;   // index drawn when the column is not kept
  AllocFn allocate;
  FreeFn free;
};

enum {
  ALIAS_ERR_ARGUMENT = -1,
  ALIAS_ERR_WEIGHTS = -2,  // the weights do not add up to a positive total
  ALIAS_ERR_MEMORY = -3,
};

// 0, or one of the codes above; on failure the record is left empty. Null allocate/free mean
// malloc/free.
int AliasTableBuild(AliasTable* table, const float* weights, uint32_t count, AllocFn allocate,
                    FreeFn free);
uint32_t AliasTableSample(const AliasTable* table);
void AliasTableFree(AliasTable* table);

int StdDevInt(const int32_t* values, int count);
