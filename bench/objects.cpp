// The object tree: lookup by id (with the object mutex) against a hash map, the case-blind name
// search against a scan of the same names, creating and freeing objects against new and a hash
// map, and one frame's update of 10,000 objects of which 1,000 are waiting programs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fileaccess.h"
#include "core/fileutil.h"
#include "core/frameclock.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "datatypes/programs.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdt.h"
#include "datatypes/rtdtcore.h"
#include "objects/obj.h"
#include "objects/objprogram.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "bench/support/install_root.h"

namespace {

// Cases that use the tree start with FreshTree, fill the tree before the timed loop and call
// ObjShutdown after it, so no object passes from one case to the next. The two id cases share
// Scattered and the two name cases share FolderNames and Queries, so each pair answers the same
// questions in the same order. The benchmark library may call a case function several times while
// it settles the iteration count, so set-up has to be repeatable: pools and program data are made
// once per process, the tree on each call. UpdateAll10k calls ProgramsReady after FreshTree,
// because loading programs needs the pools.
std::once_flag gInit;
std::string gRoot;

// A fresh object system with the game's pools.
void FreshTree() {
  std::call_once(gInit, [] { MMS_InitDefault(); });
  // On the first call this runs before any ObjInit, so it must stay harmless on a system that was
  // not started.
  ObjShutdown();
  ObjInit();
  ObjReset(0);
}

Obj* Folder(const char* name, Obj* parent = nullptr) {
  Obj* obj = nullptr;
  if (parent) {
    // With a parent, the folder is made outside the tree and then linked once, in its place.
    ObjCreateUnlinked(&obj, OBJSUB_GROUP, sizeof(ObjGroup));
    ObjAppendChild(parent, obj);
  } else {
    ObjCreate(&obj, OBJSUB_GROUP, sizeof(ObjGroup), 1);
  }
  // The cast relies on the Obj header standing at the start of ObjGroup. The copy is bounded by
  // OBJ_NAME_SIZE.
  StrCopyN(reinterpret_cast<ObjGroup*>(obj)->name, name, OBJ_NAME_SIZE);
  return obj;
}

// Ids visited in a scattered order.
std::vector<uint32_t> Scattered(const std::vector<uint32_t>& ids) {
  std::vector<uint32_t> order;
  // 7919 is prime, so the stride reaches each id exactly once unless the count is a multiple of
  // it. With 10,000 ids the indexes run 0, 7919, 5838 (15838 % 10000) and so on. An empty list
  // skips the loop and so the division by zero.
  for (size_t i = 0; i < ids.size(); ++i) order.push_back(ids[(i * 7919) % ids.size()]);
  return order;
}

void GetById(benchmark::State& state) {
  FreshTree();
  std::vector<uint32_t> ids;
  for (int i = 0; i < 10000; ++i) ids.push_back(Folder("o")->oid);
  const std::vector<uint32_t> order = Scattered(ids);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ObjGetById(order[i]));
    // Wrapping with a compare keeps a division out of the timed loop.
    if (++i == order.size()) i = 0;
  }
  ObjShutdown();
}
BENCHMARK(GetById);

void GetById_Peer(benchmark::State& state) {
  FreshTree();
  std::unordered_map<uint32_t, Obj*> map;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 10000; ++i) {
    Obj* obj = Folder("o");
    // Keyed by the ids the tree handed out, so both cases look up the same kind of key; the timed
    // loop then touches only the map.
    map[obj->oid] = obj;
    ids.push_back(obj->oid);
  }
  const std::vector<uint32_t> order = Scattered(ids);
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(order[i]);
    benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    if (++i == order.size()) i = 0;
  }
  ObjShutdown();
}
BENCHMARK(GetById_Peer);

// 1,000 folders "Folder0" to "Folder999"; the searches ask for names spread over them, in
// another case.
std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("Folder" + std::to_string(i));
  return names;
}
std::vector<std::string> Queries() {
  std::vector<std::string> queries;
  // Gives FOLDER0, FOLDER61 up to FOLDER915, all of which exist apart from case, so no search
  // times a miss.
  for (int i = 0; i < 16; ++i) queries.push_back("FOLDER" + std::to_string(i * 61 % 1000));
  return queries;
}

void FindNamed(benchmark::State& state) {
  FreshTree();
  for (const std::string& name : FolderNames()) Folder(name.c_str());
  const std::vector<std::string> queries = Queries();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ObjFindNamed(queries[i].c_str(), OBJSUB_GROUP, nullptr));
    if (++i == queries.size()) i = 0;
  }
  ObjShutdown();
}
BENCHMARK(FindNamed);

void FindNamed_Peer(benchmark::State& state) {
  const std::vector<std::string> names = FolderNames();
  const std::vector<std::string> queries = Queries();
  size_t i = 0;
  for (auto _ : state) {
    const std::string* found = nullptr;
    for (const std::string& name : names) {
      // A hit on name n costs n + 1 comparisons, which over the 16 queries averages 458.5.
      if (strcasecmp(name.c_str(), queries[i].c_str()) == 0) {
        found = &name;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
    if (++i == queries.size()) i = 0;
  }
}
BENCHMARK(FindNamed_Peer);

void CreateFree10k(benchmark::State& state) {
  FreshTree();
  std::vector<Obj*> objs(10000);
  for (auto _ : state) {
    for (Obj*& obj : objs) {
      // From the second pass on, the slot still points to an object freed in the pass before.
      obj = nullptr;
      ObjCreate(&obj, OBJSUB_GROUP, sizeof(ObjGroup), 1);
    }
    for (Obj* obj : objs) ObjKill(obj);
    // Part of the timed work, so that freeing is counted and killed objects do not pile up from
    // pass to pass.
    ObjFreeKilled();
  }
  ObjShutdown();
}
BENCHMARK(CreateFree10k);

void CreateFree10k_Peer(benchmark::State& state) {
  std::unordered_map<uint32_t, ObjGroup*> map;
  std::vector<ObjGroup*> objs(10000);
  // Runs on across passes, so the map gets new keys each time, as long as the 32-bit count does
  // not wrap (after about 429,000 passes).
  uint32_t next = 0;
  for (auto _ : state) {
    for (ObjGroup*& obj : objs) {
      obj = new ObjGroup();
      obj->obj.oid = ++next;
      map[obj->obj.oid] = obj;
    }
    for (ObjGroup* obj : objs) {
      // The id is read from the object, so the erase must come before the delete.
      map.erase(obj->obj.oid);
      delete obj;
    }
  }
}
BENCHMARK(CreateFree10k_Peer);

// The set "GeneralPurpose" over a params type with the head, and a program that waits.
void ProgramsReady() {
  static bool ready;
  if (ready) return;
  ready = true;
  gRoot = bench::InstallRoot();
  DirCreate((gRoot + "/data/programs").c_str(), 1);
  // The jump back to w leads into the sleep again, so the program does not run to its end however
  // long the case lasts.
  FileWriteString((gRoot + "/data/programs/wait.txt").c_str(),
                  "STATEMACHINE GeneralPurpose\nLABEL w\nMSLEEP 60000\nGOTO w\n", 0);
  static const char kTypes[] =
      "typedef struct SM_GP_Params { char head[4528]; int state; } SM_GP_Params;\n";
  // The chain stops at the first failure, and its order matters: the parser, the types, the table
  // over them, the state machines, then the program that names one of them.
  if (RTDT_Init(&gRTDTParser, 4, MemAllocProgram, MemFree) != 0 ||
      RTDT_ParseHeader(&gRTDTParser, kTypes) != 0 ||
      RTDT_CreateHashTable(&gRTDTParser, 64, MemAllocSys, MemFree) != 0 ||
      CoreStateMachinesInit() != 0 || ProgramLoad(nullptr, "wait", nullptr, nullptr, 1, nullptr)) {
    abort();
  }
}

// 1,000 owners, each with a waiting program and eight velocity channels.
void UpdateAll10k(benchmark::State& state) {
  FreshTree();
  ProgramsReady();
  for (int i = 0; i < 1000; ++i) {
    Obj* owner = Folder("owner");
    if (ObjRunProgram(nullptr, owner, "wait", nullptr) != 0) abort();
    for (int v = 0; v < 8; ++v) {
      Obj* vel = nullptr;
      ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
      reinterpret_cast<ObjVel*>(vel)->velocity = Vec3{0.001f, 0.0f, 0.0f};
      ObjAppendChild(owner, vel);
    }
  }
  // 1,000 x (1 owner + 1 program + 8 channels) = 10,000. Any other count means that the measured
  // tree is not the intended one.
  if (ObjCountAll() != 10000) abort();
  // No frame loop runs here, so the clock is set by hand and each update sees the same 16 ms step.
  FrameClock.gameMs = 16;
  FrameClock.realMs = 16;
  ObjUpdateAll(0);  // the first frame finds every object's camera slot
  for (auto _ : state) ObjUpdateAll(0);
  ObjShutdown();
}
BENCHMARK(UpdateAll10k)->Unit(benchmark::kMillisecond);

}  // namespace
