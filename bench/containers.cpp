// The engine's containers on the memory pools, as the engine uses them (X), against the same
// containers doing the same work on malloc/free (X_Peer): a hash table of 5,000 names and of
// 5,000 integer keys (insert into a fresh table, then look up), and a list of 20,000 items.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/hashtable.h"
#include "core/list.h"
#include "core/mempool.h"

namespace {

const int kKeys = 5000;
const int kBuckets = 4096;
const int kItems = 20000;

std::once_flag gInit;

struct Pair {
  AllocFn alloc;
  FreeFn free;
};

// The pools, or malloc and free.
Pair Allocators(bool pools) {
  if (!pools) return {malloc, free};
  std::call_once(gInit, MMS_InitDefault);
  return {MemAllocSys, MemFree};
}

const std::vector<std::string>& Names() {
  static std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kKeys; i++) v.push_back("resource_" + std::to_string(i * 7919));
    return v;
  }();
  return names;
}

template <bool kPools>
void HashTableInsertName(benchmark::State& state) {
  Pair a = Allocators(kPools);
  const auto& names = Names();
  for (auto _ : state) {
    HashTable table{};
    HashTableCreate(&table, kBuckets, a.alloc, a.free);
    for (const auto& n : names) HashTableInsert(&table, n.c_str(), &table, 0);
    benchmark::DoNotOptimize(table.buckets);
    HashTableClear(&table);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK_TEMPLATE(HashTableInsertName, true)->Name("HashTableInsertName");
BENCHMARK_TEMPLATE(HashTableInsertName, false)->Name("HashTableInsertName_Peer");

// Insert and owned copies of 16-byte values, then remove every entry again.
template <bool kPools>
void HashTableInsertCopyRemove(benchmark::State& state) {
  Pair a = Allocators(kPools);
  const auto& names = Names();
  char value[16] = "value";
  HashTable table{};
  HashTableCreate(&table, kBuckets, a.alloc, a.free);
  for (auto _ : state) {
    for (const auto& n : names) HashTableInsert(&table, n.c_str(), value, sizeof value);
    for (const auto& n : names) HashTableRemove(&table, n.c_str());
  }
  HashTableClear(&table);
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK_TEMPLATE(HashTableInsertCopyRemove, true)->Name("HashTableInsertCopyRemove");
BENCHMARK_TEMPLATE(HashTableInsertCopyRemove, false)->Name("HashTableInsertCopyRemove_Peer");

template <bool kPools>
void HashTableGetName(benchmark::State& state) {
  Pair a = Allocators(kPools);
  const auto& names = Names();
  HashTable table{};
  HashTableCreate(&table, kBuckets, a.alloc, a.free);
  for (const auto& n : names) HashTableInsert(&table, n.c_str(), &table, 0);
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(HashTableGet(&table, n.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  HashTableClear(&table);
}
BENCHMARK_TEMPLATE(HashTableGetName, true)->Name("HashTableGetName");
BENCHMARK_TEMPLATE(HashTableGetName, false)->Name("HashTableGetName_Peer");

template <bool kPools>
void HashTableInsertId(benchmark::State& state) {
  Pair a = Allocators(kPools);
  for (auto _ : state) {
    HashTable table{};
    HashTableCreate(&table, kBuckets, a.alloc, a.free);
    for (uint32_t i = 0; i < kKeys; i++) HashTableInsertById(&table, i * 2654435761u, &table, 0);
    benchmark::DoNotOptimize(table.buckets);
    HashTableClear(&table);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK_TEMPLATE(HashTableInsertId, true)->Name("HashTableInsertId");
BENCHMARK_TEMPLATE(HashTableInsertId, false)->Name("HashTableInsertId_Peer");

// Append every item, then remove every other one from the middle and the rest from the front.
template <bool kPools>
void ListAppendRemove(benchmark::State& state) {
  Pair a = Allocators(kPools);
  for (auto _ : state) {
    List list;
    ListInit(&list);
    ListSetAllocator(&list, a.alloc, a.free);
    for (int i = 0; i < kItems; i++) ListPushBack(&list, &list, 0);
    for (ListNode* n = list.head; n && n->next;) {
      ListNode* drop = n->next;
      n = drop->next;
      ListUnlink(&list, drop);
      ListNodeFree(drop);
    }
    while (ListNode* n = ListPopFront(&list)) ListNodeFree(n);
    benchmark::DoNotOptimize(list.count);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK_TEMPLATE(ListAppendRemove, true)->Name("ListAppendRemove");
BENCHMARK_TEMPLATE(ListAppendRemove, false)->Name("ListAppendRemove_Peer");

}  // namespace
