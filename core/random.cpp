/*
 * Draws numbers from three separate sources: the C library's rand(), one global 32-bit state, and
 * state held in a caller's record. A draw advances only its own source, so mixing helpers of one
 * family shifts the later results of that family alone. Weighted choice has two phases: a build
 * step turns weights into equal columns once, then each sample costs two rand() calls. The global
 * state and rand() are used here without a lock.
 */
#include "core/random.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/datetime.h"

// ---- Platform generator ----

void RandSeed(unsigned seed) { srand(seed); }

unsigned RandInt(unsigned n) {
  // No draw is made for 0, so the rand() sequence does not advance.
  if (n == 0) return 0;
  return static_cast<unsigned>(rand()) % n;
}

// Scales by 2^-31. Where RAND_MAX is 2^31 - 1, the largest draws round up to 2^31 as floats, so
// 1.0 itself can come out.
float RandUnit() { return static_cast<float>(rand()) * (1.0f / 2147483648.0f); }

float RandRange(float a, float b) { return a + RandUnit() * (b - a); }

float RandFloatRange(float a, float b) {
  const float steps = (b - a) * 1000.0f;
  // For a = 1 and b = 1.5, n is 500 and the result runs from 1.000 to 1.499. Spans under one step,
  // negative ones included, take n = 0 and give a; converting a negative float to unsigned would
  // be undefined.
  const unsigned n = steps >= 1.0f ? static_cast<unsigned>(steps) : 0;
  return a + static_cast<float>(RandInt(n)) / 1000.0f;
}

// ---- Global day-seeded generator ----

static uint32_t gRandLcgState;

// The state becomes a day number, so calling this again on the same day restarts the same
// sequence. Year field 124 and day 10 give 124 * 365 + 10 = 45270; a failed clock read gives 0.
uint32_t RandDaySeed() {
  struct tm now;
  if (DateNow(&now, 1) == -1) memset(&now, 0, sizeof now);
  gRandLcgState = static_cast<uint32_t>(now.tm_year * 365 + now.tm_yday);
  return gRandLcgState;
}

uint32_t RandLcgGetState() { return gRandLcgState; }
void RandLcgSetState(uint32_t state) { gRandLcgState = state; }

int RandLcgNext() {
  // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus. The result is bits 16
  // to 30, so 0 to 32767: from state 0 the new state is 2531011 and the draw is 38.
  gRandLcgState = gRandLcgState * 214013u + 2531011u;
  return static_cast<int>((gRandLcgState >> 16) & 0x7FFF);
}

// A zero divisor gives 0 (and still draws, so sequences stay in step).
int RandLcgInt(int n) {
  unsigned r = static_cast<unsigned>(RandLcgNext());
  return n == 0 ? 0 : static_cast<int>(r % static_cast<unsigned>(n));
}

int RandLcgRange(int a, int b) {
  unsigned r = static_cast<unsigned>(RandLcgNext());
  // b is exclusive. The subtraction is unsigned so that a wide range cannot overflow an int: for
  // -3 and 4 the span is 7, and a draw of 38 gives -3 + 3 = 0.
  unsigned span = static_cast<unsigned>(b) - static_cast<unsigned>(a);
  return span == 0 ? a : static_cast<int>(static_cast<unsigned>(a) + r % span);
}

int RandLcgSigned(int a) {
  unsigned r = static_cast<unsigned>(RandLcgNext());
  // The result runs from -a + 1 to a, not symmetrically: for a = 10 a draw of 38 gives 10 - 18 =
  // -8.
  unsigned span = 2u * static_cast<unsigned>(a);
  return span == 0 ? a : static_cast<int>(static_cast<unsigned>(a) - r % span);
}

float RandLcgFloat(float x) {
  int r = RandLcgNext();
  // The draw is cut to 10000 steps of x / 10000: a draw of 38 with x = 5 gives 0.019.
  return static_cast<float>((r % 10000) * (x * 0.0001));
}

float RandLcgFloatSigned(float x) {
  int r = RandLcgNext();
  // Step 0 gives -x and step 5000 gives 0; x itself is just beyond the last step.
  return static_cast<float>((r % 10000) * (2.0 * x * 0.0001)) - x;
}

float RandLcgFloatRange(float a, float b) {
  int r = RandLcgNext();
  return a + static_cast<float>((r % 10000) * ((b - a) * 0.0001));
}

// The flag also decides what n = 0 costs: the global generator still draws, rand() does not.
int RandIntSel(int n, int useGenerator) {
  if (useGenerator) return RandLcgInt(n);
  return static_cast<int>(RandInt(static_cast<unsigned>(n)));
}

float RandFloatSel(float x, int useGenerator) {
  if (useGenerator) return RandLcgFloat(x);
  return x * RandUnit();
}

// ---- Lcg ----

int LcgInit(Lcg* g) {
  if (!g) return -1;
  memset(g, 0, sizeof *g);
  g->multiplier = 4936;
  g->increment = 19774;
  g->modulus = 1000;
  return 0;
}

// The seed may exceed the modulus; the next LcgNext brings it into range.
int LcgSeed(Lcg* g, uint32_t seed) {
  if (!g) return -1;
  g->seed = seed;
  return 0;
}

void LcgSetParams(Lcg* g, uint32_t multiplier, uint32_t increment, uint32_t modulus) {
  if (!g) return;
  g->multiplier = multiplier;
  g->increment = increment;
  g->modulus = modulus == 0 ? 1 : modulus;
}

uint32_t LcgNext(Lcg* g) {
  if (!g) return 0;
  if (g->modulus == 0) g->modulus = 1;
  // The product wraps at 32 bits before the modulo. With LcgInit's parameters, seed 0 leads to 774
  // and then 238.
  g->seed = (g->seed * g->multiplier + g->increment) % g->modulus;
  return g->seed;
}

// A zero n gives 0 without drawing.
uint32_t LcgInt(Lcg* g, uint32_t n) {
  if (!g || n == 0) return 0;
  uint32_t modulus = g->modulus == 0 ? 1 : g->modulus;
  // k is the width of a bucket of states. For modulus 1000 and n = 6 it is 166, so state 774 gives
  // 4; states 996 to 999 fall in a seventh bucket, which the final % n folds back to 0.
  uint32_t k = modulus / n;
  if (k < 1) k = 1;
  return (LcgNext(g) / k) % n;
}

float LcgFloat(Lcg* g, float a, float b) {
  if (!g) return a;
  // Draw before reading the modulus: LcgNext replaces a zero modulus with 1, which keeps the
  // division below defined.
  uint32_t r = LcgNext(g);
  return static_cast<float>(a + (b - a) * (static_cast<double>(r) / g->modulus));
}

uint32_t LcgGetSeed(const Lcg* g) { return g ? g->seed : 0; }
uint32_t LcgGetMultiplier(const Lcg* g) { return g ? g->multiplier : 0; }
uint32_t LcgGetIncrement(const Lcg* g) { return g ? g->increment : 0; }
uint32_t LcgGetModulus(const Lcg* g) { return g ? g->modulus : 0; }

void LcgPutSeed(Lcg* g, uint32_t value) {
  if (g) g->seed = value;
}

void LcgSetMultiplier(Lcg* g, uint32_t value) {
  if (g) g->multiplier = value;
}

// ---- Alias table ----

static void* TableAlloc(AllocFn allocate, size_t size) {
  return allocate ? allocate(size) : malloc(size);
}

static void TableRelease(FreeFn release, void* block) {
  // A caller's release function is thus not handed a null block.
  if (!block) return;
  if (release)
    release(block);
  else
    free(block);
}

// A first-in first-out list of indices; every index is appended at most count + 1 times in all.
struct IndexFifo {
  uint32_t* items;
  // Both only grow and slots are not reused, so items must have room for every push, not just for
  // the entries waiting at once.
  uint32_t head, tail;
};

static bool FifoEmpty(const IndexFifo* f) { return f->head == f->tail; }
static void FifoPush(IndexFifo* f, uint32_t i) { f->items[f->tail++] = i; }
static uint32_t FifoTake(IndexFifo* f) { return f->items[f->head++]; }

// Scales the weights to an average of 1, then fills each column below 1 from one at or above 1.
// Weights 1 and 3 give thresholds 0.5 and 1.5; column 0 takes alias 1 and column 1 drops to 1.0.
// Index 0 is then drawn with chance 0.5 * 0.5 = 0.25, as its weight asks.
int AliasTableBuild(AliasTable* table, const float* weights, uint32_t count, AllocFn allocate,
                    FreeFn release) {
  if (!table || !weights || count == 0) return ALIAS_ERR_ARGUMENT;
  // Old pointers are overwritten, not released, so a table already built must go through
  // AliasTableFree first.
  memset(table, 0, sizeof *table);

  float sum = 0.0f;
  for (uint32_t i = 0; i < count; i++) sum += weights[i];
  // Written as a negation so that a NaN total is refused too.
  if (!(sum > 0.0f) || !isfinite(sum)) return ALIAS_ERR_WEIGHTS;

  // Stored before allocating, because the failure path's AliasTableFree releases through it.
  table->allocate = allocate;
  table->free = release;
  size_t bytes = sizeof(float) * count;
  table->probabilities = static_cast<float*>(TableAlloc(allocate, bytes));
  table->thresholds = static_cast<float*>(TableAlloc(allocate, bytes));
  table->aliases = static_cast<int32_t*>(TableAlloc(allocate, sizeof(int32_t) * count));
  // Each list holds its initial members plus at most one append per pairing step.
  uint32_t* work = static_cast<uint32_t*>(TableAlloc(allocate, sizeof(uint32_t) * 4 * count));
  if (!table->probabilities || !table->thresholds || !table->aliases || !work) {
    TableRelease(release, work);
    AliasTableFree(table);
    return ALIAS_ERR_MEMORY;
  }
  table->count = count;
  memset(table->probabilities, 0, bytes);
  memset(table->thresholds, 0, bytes);
  memset(table->aliases, 0, sizeof(int32_t) * count);

  IndexFifo small = {work, 0, 0};
  IndexFifo large = {work + 2 * count, 0, 0};
  for (uint32_t i = 0; i < count; i++) {
    table->probabilities[i] = weights[i] / sum;
    table->thresholds[i] = table->probabilities[i] * static_cast<float>(count);
    FifoPush(table->thresholds[i] < 1.0f ? &small : &large, i);
  }
  while (!FifoEmpty(&small) && !FifoEmpty(&large)) {
    uint32_t s = FifoTake(&small);
    uint32_t l = FifoTake(&large);
    table->aliases[s] = static_cast<int32_t>(l);
    // Column l gives away the 1 - thresholds[s] that column s lacks, and is then filed again by
    // what it has left.
    table->thresholds[l] = table->thresholds[l] + table->thresholds[s] - 1.0f;
    FifoPush(table->thresholds[l] < 1.0f ? &small : &large, l);
  }
  while (!FifoEmpty(&large)) table->thresholds[FifoTake(&large)] = 1.0f;
  while (!FifoEmpty(&small)) table->thresholds[FifoTake(&small)] = 1.0f;
  TableRelease(release, work);
  return 0;
}

// One draw picks a column evenly, the second chooses between its own index and its alias. An empty
// table gives 0, the same value as a draw of index 0.
uint32_t AliasTableSample(const AliasTable* table) {
  if (!table || table->count == 0 || !table->thresholds) return 0;
  uint32_t i = static_cast<uint32_t>(rand()) % table->count;
  float b = static_cast<float>(static_cast<double>(rand()) / 2147483648.0);
  return table->thresholds[i] > b ? i : static_cast<uint32_t>(table->aliases[i]);
}

void AliasTableFree(AliasTable* table) {
  if (!table) return;
  TableRelease(table->free, table->probabilities);
  TableRelease(table->free, table->thresholds);
  TableRelease(table->free, table->aliases);
  // Clearing the record makes a second call harmless and makes later samples return 0.
  memset(table, 0, sizeof *table);
}

// Population deviation in whole numbers, truncated at the mean, the variance and the root: 1, 2,
// 3, 4 give mean 2, variance 6 / 4 = 1 and result 1. The sums are 64-bit because 32-bit ones could
// overflow.
int StdDevInt(const int32_t* values, int count) {
  if (!values || count <= 0) return 0;
  int64_t sum = 0;
  for (int i = 0; i < count; i++) sum += values[i];
  int64_t mean = sum / count;
  int64_t var = 0;
  for (int i = 0; i < count; i++) var += (values[i] - mean) * (values[i] - mean);
  var /= count;
  return static_cast<int>(sqrtf(static_cast<float>(var)));
}
