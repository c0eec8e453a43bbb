// HashTable against std::unordered_map (string and integer keys), List against std::list.
#include <benchmark/benchmark.h>

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hashtable.h"
#include "core/list.h"

static const int kKeys = 100000;

static const std::vector<std::string>& Names() {
  static std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kKeys; i++) v.push_back("resource_" + std::to_string(i * 7919));
    return v;
  }();
  return names;
}

static void BM_HashTableInsertString(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    HashTable table{};
    HashTableCreate(&table, 65536, nullptr, nullptr);
    for (const auto& n : names) HashTableInsert(&table, n.c_str(), &table, 0);
    benchmark::DoNotOptimize(table.buckets);
    HashTableClear(&table);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashTableInsertString);

static void BM_UnorderedMapInsertString(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    std::unordered_map<std::string, void*> map;
    map.reserve(65536);
    for (const auto& n : names) map[n] = &map;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapInsertString);

static void BM_HashTableGetString(benchmark::State& state) {
  const auto& names = Names();
  HashTable table{};
  HashTableCreate(&table, 65536, nullptr, nullptr);
  for (const auto& n : names) HashTableInsert(&table, n.c_str(), &table, 0);
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(HashTableGet(&table, n.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  HashTableClear(&table);
}
BENCHMARK(BM_HashTableGetString);

static void BM_UnorderedMapGetString(benchmark::State& state) {
  const auto& names = Names();
  std::unordered_map<std::string, void*> map;
  for (const auto& n : names) map[n] = &map;
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(map.find(n));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapGetString);

static void BM_HashTableInsertId(benchmark::State& state) {
  for (auto _ : state) {
    HashTable table{};
    HashTableCreate(&table, 65536, nullptr, nullptr);
    for (uint32_t i = 0; i < kKeys; i++) HashTableInsertById(&table, i * 2654435761u, &table, 0);
    benchmark::DoNotOptimize(table.buckets);
    HashTableClear(&table);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashTableInsertId);

static void BM_UnorderedMapInsertId(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<uint32_t, void*> map;
    map.reserve(65536);
    for (uint32_t i = 0; i < kKeys; i++) map[i * 2654435761u] = &map;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapInsertId);

static void BM_HashTableGetId(benchmark::State& state) {
  HashTable table{};
  HashTableCreate(&table, 65536, nullptr, nullptr);
  for (uint32_t i = 0; i < kKeys; i++) HashTableInsertById(&table, i * 2654435761u, &table, 0);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kKeys; i++)
      benchmark::DoNotOptimize(HashTableGetById(&table, i * 2654435761u, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  HashTableClear(&table);
}
BENCHMARK(BM_HashTableGetId);

static void BM_UnorderedMapGetId(benchmark::State& state) {
  std::unordered_map<uint32_t, void*> map;
  for (uint32_t i = 0; i < kKeys; i++) map[i * 2654435761u] = &map;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kKeys; i++) benchmark::DoNotOptimize(map.find(i * 2654435761u));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapGetId);

// Append every item, then remove every other one from the middle and the rest from the front.
static void BM_ListAppendRemove(benchmark::State& state) {
  for (auto _ : state) {
    List list;
    ListInit(&list);
    for (int i = 0; i < kKeys; i++) ListPushBack(&list, &list, 0);
    for (ListNode* n = list.head; n && n->next;) {
      ListNode* drop = n->next;
      n = drop->next;
      ListUnlink(&list, drop);
      ListNodeFree(drop);
    }
    while (ListNode* n = ListPopFront(&list)) ListNodeFree(n);
    benchmark::DoNotOptimize(list.count);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ListAppendRemove);

static void BM_StdListAppendRemove(benchmark::State& state) {
  for (auto _ : state) {
    std::list<void*> list;
    for (int i = 0; i < kKeys; i++) list.push_back(&list);
    for (auto it = list.begin(); it != list.end();) {
      auto drop = std::next(it);
      if (drop == list.end()) break;
      it = list.erase(drop);
    }
    while (!list.empty()) list.pop_front();
    benchmark::DoNotOptimize(list.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdListAppendRemove);
BENCHMARK_MAIN();
