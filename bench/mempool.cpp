// MMS_Alloc/MMS_Free against glibc malloc/free: mixed sizes from 16 bytes to 64 KiB, holding a
// window of live blocks, on one and on four threads.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <mutex>
#include <random>
#include <vector>

#include "core/mempool.h"

namespace {

std::once_flag gInit;

void InitPools() {
  std::call_once(gInit, MMS_InitDefault);
}

std::vector<size_t> MixedSizes(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> sizes(4096);
  // Log-uniform from 16 B to 64 KiB: small blocks dominate, as in the engine.
  for (size_t& s : sizes) s = size_t(16) << (rng() % 13);
  for (size_t& s : sizes) s += rng() % s;
  return sizes;
}

template <void* (*Alloc)(size_t), void (*Free)(void*)>
void Churn(benchmark::State& state) {
  InitPools();
  std::vector<size_t> sizes = MixedSizes(static_cast<unsigned>(state.thread_index() + 1));
  std::vector<void*> window(64, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    void*& slot = window[i % window.size()];
    Free(slot);
    slot = Alloc(sizes[i % sizes.size()]);
    benchmark::DoNotOptimize(slot);
    i++;
  }
  for (void* p : window) Free(p);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void* PoolAlloc(size_t n) { return MMS_Alloc(n); }
void PoolFree(void* p) { MMS_Free(p); }
void* SysAlloc(size_t n) { return malloc(n); }
void SysFree(void* p) { free(p); }

BENCHMARK_TEMPLATE(Churn, PoolAlloc, PoolFree)->Name("MMS_Alloc_Free")->Threads(1)->Threads(4);
BENCHMARK_TEMPLATE(Churn, SysAlloc, SysFree)->Name("malloc_free")->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
