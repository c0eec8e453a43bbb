// MMS_Alloc/MMS_Free on the game's pools (X) against glibc malloc/free with its default
// settings (X_Peer). Every iteration frees one block picked at random from the live set and
// allocates a new one in its place, and writes every byte of it, as a real user would.
//   Small: 16 to 112 bytes (the payloads of pools 0 to 2), 64, 4,096 and 20,000 blocks live.
//   Mixed: 16 bytes to 64 KiB, log-uniform (small blocks dominate), 64 and 256 blocks live.
// With four threads the live blocks are shared out among them (each thread keeps a quarter),
// so that the pools hold the same number of blocks as with one thread.
// The pools are the game's, but for the 128-byte and 128 KiB pools: their 6,340 and 21 blocks
// suit the game, while 20,000 live blocks of 16 to 112 bytes need about 13,200 of the first
// (payloads of 49 to 112 bytes), and 256 live blocks of the mixed sizes about 21 of the second
// (32 to 64 KiB) and as many again waiting in the four threads' caches. Without room there,
// blocks would go on to the larger pools, a different case than malloc's heap growing to hold
// the same blocks. The pool choice is the same either way.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <random>
#include <vector>

#include "core/mempool.h"

namespace {

std::once_flag gInit;

void MakePools() {
  unsigned counts[MMS_POOL_COUNT], sizes[MMS_POOL_COUNT];
  memcpy(counts, gMMSDefaultCounts, sizeof counts);
  memcpy(sizes, gMMSDefaultSizes, sizeof sizes);
  counts[2] = 3 * MMS_SUBPOOL_BLOCKS;  // 128-byte blocks
  counts[8] = 64;                      // 128 KiB blocks
  MMS_Init(counts, sizes);
}

void InitPools() { std::call_once(gInit, MakePools); }

enum { kSteps = 1 << 16 };

// The request sizes and the slots they replace, drawn up front so that both sides pay the
// same for them.
struct Script {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> slots;
};

Script SmallScript(unsigned seed, size_t live) {
  std::mt19937 rng(seed);
  Script s;
  for (int i = 0; i < kSteps; i++) {
    s.sizes.push_back(16 + rng() % 97);
    s.slots.push_back(static_cast<uint32_t>(rng() % live));
  }
  return s;
}

Script MixedScript(unsigned seed, size_t live) {
  std::mt19937 rng(seed);
  Script s;
  for (int i = 0; i < kSteps; i++) {
    uint32_t base = 16u << (rng() % 12);     // 16 B .. 32 KiB
    s.sizes.push_back(base + rng() % base);  // .. 64 KiB - 1
    s.slots.push_back(static_cast<uint32_t>(rng() % live));
  }
  return s;
}

template <void* (*Alloc)(size_t), void (*Free)(void*), Script (*Make)(unsigned, size_t)>
void Churn(benchmark::State& state) {
  InitPools();
  size_t live = static_cast<size_t>(state.range(0)) / static_cast<size_t>(state.threads());
  Script script = Make(static_cast<unsigned>(state.thread_index() + 1), live);
  std::vector<void*> blocks(live);
  for (size_t i = 0; i < live; i++) {
    blocks[i] = Alloc(script.sizes[i]);
    memset(blocks[i], 1, script.sizes[i]);
  }
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & (kSteps - 1);
    void*& slot = blocks[script.slots[k]];
    Free(slot);
    slot = Alloc(script.sizes[k]);
    memset(slot, static_cast<int>(k), script.sizes[k]);
    benchmark::ClobberMemory();
  }
  for (void* p : blocks) Free(p);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void* PoolAlloc(size_t n) { return MMS_Alloc(n); }
void PoolFree(void* p) { MMS_Free(p); }
void* SysAlloc(size_t n) { return malloc(n); }
void SysFree(void* p) { free(p); }

BENCHMARK_TEMPLATE(Churn, PoolAlloc, PoolFree, SmallScript)
    ->Name("PoolSmall")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(8000)
    ->Arg(20000)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_TEMPLATE(Churn, SysAlloc, SysFree, SmallScript)
    ->Name("PoolSmall_Peer")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(8000)
    ->Arg(20000)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_TEMPLATE(Churn, PoolAlloc, PoolFree, MixedScript)
    ->Name("PoolMixed")
    ->Arg(64)
    ->Arg(256)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_TEMPLATE(Churn, SysAlloc, SysFree, MixedScript)
    ->Name("PoolMixed_Peer")
    ->Arg(64)
    ->Arg(256)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

}  // namespace
