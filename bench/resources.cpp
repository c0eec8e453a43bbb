// Resources: the name lookup (10,000 names asked in mixed case) against a hash map of the
// lower-case names, the blocking load of a 64 MiB pack (16 plain chunks of key-path records,
// which have no bind step) against read() of the same file, and one frame's update of 1,000
// single-path key animations on 64-key paths.
#include <benchmark/benchmark.h>
#include <ctype.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/frameclock.h"
#include "core/mempool.h"
#include "objects/nbload.h"
#include "objects/obj.h"
#include "objects/objkan.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "tools/packwrite.h"
#include "bench/support/install_root.h"

namespace {

std::once_flag gInit;
std::string gRoot;

// Several benchmarks call this, and the library may run each of them more than once, so the pools
// and the install folder are set up a single time per process.
void Setup() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    gRoot = bench::InstallRoot();
    DirCreate((gRoot + "/data/t6").c_str(), 1);
  });
}

// Gives a benchmark an empty resource module. Callers end with ResShutdown, so that nodes from one
// run don't reach the next.
void FreshRes() {
  Setup();
  ResInit();
  ResReset(0);
  NBLoadInit();
  NBLoadGetBoard()->deviceMaskTest = nullptr;
}

// 100003 is prime, so the 10,000 indices give 10,000 different numbers in scattered order: i = 13
// gives 102947 % 100003 = 2944.
std::string Name(int i) { return "Res_Name_" + std::to_string(i * 7919 % 100003); }

// Raises every second character, starting at a position that depends on i: "Res_Name_0" becomes
// "REs_NAmE_0" for i = 0. The cast to unsigned char is needed because toupper is undefined for
// negative values other than EOF.
std::string MixedCase(std::string s, int i) {
  for (size_t k = 0; k < s.size(); k++) {
    if ((k + i) % 2) s[k] = static_cast<char>(toupper(static_cast<unsigned char>(s[k])));
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

void FindByName(benchmark::State& state) {
  FreshRes();
  std::vector<std::string> asked;
  for (int i = 0; i < 10000; i++) {
    ResNode* res = nullptr;
    ResCreate(&res, RESSUB_DISP5, sizeof(ResNode), 0, Name(i).c_str(), 1);
    asked.push_back(MixedCase(Name(i), i));
  }
  size_t i = 0;
  for (auto _ : state) {
    ResNode* out = nullptr;
    benchmark::DoNotOptimize(ResGetByName(asked[i].c_str(), RESSUB_DISP5, &out));
    benchmark::DoNotOptimize(out);
    if (++i == asked.size()) i = 0;
  }
  ResShutdown();
}
BENCHMARK(FindByName);

void FindByName_Peer(benchmark::State& state) {
  std::unordered_map<std::string, void*> table;
  std::vector<std::string> asked;
  for (int i = 0; i < 10000; i++) {
    // The mapped value is just a non-null pointer; nothing reads through it.
    table.emplace(Lower(Name(i)), &table);
    asked.push_back(MixedCase(Name(i), i));
  }
  size_t i = 0;
  for (auto _ : state) {
    // Lower-casing the query is part of the timed work, since a plain hash map needs it to match
    // names without regard to case.
    auto it = table.find(Lower(asked[i]));
    benchmark::DoNotOptimize(it);
    if (++i == asked.size()) i = 0;
  }
}
BENCHMARK(FindByName_Peer);

// The 64 MiB pack: 16 plain chunks of 4 MiB, each full of 64-key path records.
const std::string& BigPack() {
  // A non-empty path marks the pack as written, so both pack benchmarks share one file.
  static std::string path;
  if (!path.empty()) return path;
  Setup();
  path = gRoot + "/data/t6/big.t6";
  std::vector<packwrite::PathKey> keys(64);
  for (int k = 0; k < 64; k++) keys[k] = packwrite::PathKey{16, {float(k), 0, 0}, {0, 0, 0}};
  const packwrite::Bytes payload = packwrite::KeyPathPayload(keys, true, 1024);
  const size_t perRecord = 108 + payload.size();
  // The division rounds down and one more record is taken off, which leaves slack below 4 MiB: a
  // perRecord of 4,096 would give 1,023 records.
  const size_t records = (4u << 20) / perRecord - 1;
  std::vector<packwrite::Chunk> chunks;
  int n = 0;
  for (int c = 0; c < 16; c++) {
    packwrite::Stream s;
    // n carries on from chunk to chunk, so record names are unique across the whole pack.
    for (size_t r = 0; r < records; r++) s.Add(RESSUB_KAN, "p" + std::to_string(n++), payload);
    chunks.push_back(packwrite::Chunk{"plain", s.Build(), 0});
  }
  packwrite::WriteFile(path, packwrite::PackBytes(chunks));
  return path;
}

void PackLoad64M(benchmark::State& state) {
  // Writes the pack before the loop, so that creating it isn't timed.
  BigPack();
  for (auto _ : state) {
    state.PauseTiming();
    FreshRes();
    state.ResumeTiming();
    ResNode* group = nullptr;
    if (ResLoad(&group, "big", 1) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(group);
    state.PauseTiming();
    // Dropping the loaded pack is untimed, and it makes the next iteration load everything again.
    ResShutdown();
    state.ResumeTiming();
  }
}
BENCHMARK(PackLoad64M)->Unit(benchmark::kMillisecond);

void PackLoad64M_Peer(benchmark::State& state) {
  const std::string& path = BigPack();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    // The file's size comes from seeking to its end, hence the seek back before reading. The
    // buffer's allocation and zero fill are timed too.
    std::vector<char> buffer(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    lseek(fd, 0, SEEK_SET);
    size_t got = 0;
    // read may return fewer bytes than asked for, so it is repeated until the buffer is full; end
    // of file or an error stops it early.
    while (got < buffer.size()) {
      const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(PackLoad64M_Peer)->Unit(benchmark::kMillisecond);

void ObjKanUpdate(benchmark::State& state) {
  FreshRes();
  ObjShutdown();
  ObjInit();
  ObjReset(0);
  std::vector<packwrite::PathKey> keys(64);
  for (int k = 0; k < 64; k++)
    keys[k] = packwrite::PathKey{16, {float(k), 0, float(k % 3)}, {0, 0.1f * k, 0}};
  const packwrite::Bytes payload = packwrite::KeyPathPayload(keys, true, 1024);
  ResNode* path = nullptr;
  // One allocation holds the node and, directly behind it, the payload, so data points at path + 1
  // and no pack has to be loaded.
  ResCreate(&path, RESSUB_KAN, sizeof(ResNode) + payload.size(), 0, "path64", 1);
  memcpy(path + 1, payload.data(), payload.size());
  path->data = path + 1;
  std::vector<Obj*> anims;
  for (int i = 0; i < 1000; i++) {
    Obj* obj = nullptr;
    ObjCreateSplineKan(&obj, ObjGetMainRoot());
    ObjKanSetRes(obj, path);
    // Starts the animations at offsets from 0 to 6993, so they don't all work on the same part of
    // the path.
    ObjKanAdvance(obj, i * 7.0, 0);
    anims.push_back(obj);
  }
  for (auto _ : state) {
    for (Obj* obj : anims) ObjKanUpdate(obj, 16);
  }
  // The animations refer to the path resource, so they go before it does.
  ObjShutdown();
  ResShutdown();
}
BENCHMARK(ObjKanUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
