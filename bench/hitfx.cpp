// Hit-effect lookups: HitFX_GetValue with flags 7 (gun key, hit-part key, then the three-part
// key, which is the one found) over a key table of 5,000 template keys (HitFxLookup), against
// the three FlagHashTableGet calls of the same keys built beforehand (HitFxLookup_Peer).
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/flaghash.h"
#include "core/mempool.h"
#include "objects/hitfx.h"
#include "bench/support/install_root.h"

namespace {

const int kKeys = 5000;

struct Shot {
  std::string model, projectile, part;
  std::string gunKey, partKey, key;  // the three keys, built beforehand for the peer
};

std::once_flag gInit;
std::vector<Shot> gShots;

// A template file of 5,000 keys "model<i>.HITFX.proj<j>", loaded as the game loads it.
void Load() {
  std::call_once(gInit, [] {
    MMS_InitDefault();
    const std::string root = bench::InstallRoot(HitFX_FreeKeys);
    const std::string folder = root + "/data/prod/conf/terrain";
    DirCreate(folder.c_str(), 1);
    std::string text;
    for (int i = 0; i < kKeys; i++) {
      Shot s;
      s.model = "model" + std::to_string(i / 10);
      s.projectile = "proj" + std::to_string(i % 10);
      s.part = "part" + std::to_string(i % 7);
      s.key = s.model + ".HITFX." + s.projectile;
      s.gunKey = s.key + ".gun3";
      s.partKey = s.key + "." + s.part;
      text += s.key + " = fx_" + std::to_string(i) + "\n";
      gShots.push_back(s);
    }
    FileWriteString((folder + "/bench.txt").c_str(), text.c_str(), 0);
    if (HitFX_LoadTemplates() != 0) abort();
  });
}

void HitFxLookup(benchmark::State& state) {
  Load();
  ObjProjectileHit hit;
  hit.object = nullptr;
  hit.position = hit.direction = Vec3{0, 0, 0};
  hit.gun = 3;
  for (auto _ : state) {
    for (const Shot& s : gShots) {
      hit.projectile = s.projectile.c_str();
      hit.part = s.part.c_str();
      benchmark::DoNotOptimize(HitFX_GetValue(s.model.c_str(), "HITFX", 7, &hit));
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(HitFxLookup);

void HitFxLookup_Peer(benchmark::State& state) {
  Load();
  FlagHashTable* keys = HitFX_Keys();
  for (auto _ : state) {
    for (const Shot& s : gShots) {
      const void* v = FlagHashTableGet(keys, s.gunKey.c_str(), nullptr);
      if (!v) v = FlagHashTableGet(keys, s.partKey.c_str(), nullptr);
      if (!v) v = FlagHashTableGet(keys, s.key.c_str(), nullptr);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(HitFxLookup_Peer);

}  // namespace
