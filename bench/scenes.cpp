// Ground probes, the box tree and playing a scene (reading a scene file: bench/sceneread.cpp):
//   GroundProbe       ObjGroundProbe over a ground of 10,000 triangles against testing every
//                     triangle of the same ground;
//   ZQOCLTreeBuild    the box tree over 100,000 boxes;
//   SceneManagerPlay  playing the data set's "demo" scene (its file, pack, programs and start,
//                     each reported), unloaded again after each play.
// No memory pools are set up: both sides of each pair allocate with malloc.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench/support/install_root.h"
#include "core/clock.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "core/random.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispsetup.h"
#include "objects/ground.h"
#include "objects/nbload.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "objects/scene.h"
#include "objects/scenemgr.h"
#include "objects/zqocl.h"
#include "tools/packwrite.h"

namespace {

// The ground cases and the tree build work purely in memory; SceneManagerPlay is the case that
// needs the install folder. It calls Setup before it reads gRoot, which is empty until then.
std::once_flag gInit;
std::string gRoot;

// The library may enter a benchmark function several times while it settles the iteration count,
// so the folder is asked for once and its path kept.
void Setup() {
  std::call_once(gInit, [] { gRoot = bench::InstallRoot(); });
}

// A 100 x 50 grid of squares (10,000 triangles) with gentle hills, and probe points across it.
struct GroundFixture {
  ResNode* res = nullptr;
  Obj* obj = nullptr;
  std::vector<Vec3> points;
  packwrite::Bytes payload;
  // Brings up the object and resource systems, writes the ground as a payload in the pack's
  // layout, hangs it on a resource and makes a ground object from that. The probe then goes
  // through the object system, while the peer reads the same payload directly.
  GroundFixture() {
    ObjInit();
    ObjReset(0);
    ObjCreateRoots();
    ResInit();
    ResReset(0);
    packwrite::Mesh m;
    const int nx = 100, nz = 50;
    // Heights run from 0 to 0.8 in steps of 0.2: x=1, z=0 gives 7 % 5 = 2, so 0.4. Neighbouring
    // squares ask for the same corner and get the same height, so the surface has no cracks.
    auto height = [](int x, int z) { return static_cast<float>((x * 7 + z * 13) % 5) * 0.2f; };
    for (int z = 0; z < nz; z++) {
      for (int x = 0; x < nx; x++) {
        const float c[4][3] = {{float(x), height(x, z), float(z)},
                               {float(x), height(x, z + 1), float(z + 1)},
                               {float(x + 1), height(x + 1, z + 1), float(z + 1)},
                               {float(x + 1), height(x + 1, z), float(z)}};
        // Two triangles per square sharing the diagonal from corner 0 to corner 2. Each corner is
        // written out in full as eight floats, position first, which is the stride Payload relies
        // on.
        for (int k : {0, 1, 2, 0, 2, 3}) {
          m.vertices.insert(m.vertices.end(), {c[k][0], c[k][1], c[k][2], 0, 1, 0, 0, 0});
        }
      }
    }
    // 30,000 corners do not fit the pack tool's u16 index list: the payload is written here.
    payload = Payload(m);
    // Header and payload share one block: the extra bytes asked for here are what res + 1 points
    // at, so the size must include the whole payload.
    ResCreate(&res, RESSUB_GROUNDCOL, sizeof(ResNode) + payload.size(), 0, "bench_ground", 1);
    memcpy(res + 1, payload.data(), payload.size());
    res->data = res + 1;
    res->dataSize = payload.size();
    ObjGroundCreate(&obj, res, OBJ_PLACE_APPEND);
    ObjGroundColSetup(obj);
    // A fixed seed gives the same points on every run. They start at height 50, well above the
    // highest hill, and both ground cases walk the same list.
    RandSeed(11);
    for (int i = 0; i < 1024; i++) points.push_back({RandUnit() * nx, 50.0f, RandUnit() * nz});
  }
  // Builds a zeroed header followed by one record per triangle: three corners, then the normal,
  // twelve floats in all. The normal therefore starts at byte 36, where the peer reads it. The
  // bounds are gathered in the same pass and written into the header afterwards.
  static packwrite::Bytes Payload(const packwrite::Mesh& m) {
    // One triangle for each three consecutive corners.
    const size_t tris = m.vertices.size() / 24;
    // Fields not set below stay zero.
    packwrite::Bytes p(packfmt::kGroundSize, 0);
    // The bounds start inside out, so the first corner replaces both ends.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    packwrite::Bytes t(tris * packfmt::kGroundTriangleSize, 0);
    for (size_t i = 0; i < tris; i++) {
      const float* c = &m.vertices[i * 24];
      Vec3 a = {c[0], c[1], c[2]}, b = {c[8], c[9], c[10]}, d = {c[16], c[17], c[18]};
      Vec3 n;
      TriangleNormal(&n, &a, &b, &d);
      uint8_t* r = &t[i * packfmt::kGroundTriangleSize];
      const float f[12] = {a.x, a.y, a.z, b.x, b.y, b.z, d.x, d.y, d.z, n.x, n.y, n.z};
      for (int k = 0; k < 12; k++) packfmt::PutF32(r + 4 * k, f[k]);
      for (const Vec3& v : {a, b, d}) {
        lo[0] = std::min(lo[0], v.x), lo[1] = std::min(lo[1], v.y), lo[2] = std::min(lo[2], v.z);
        hi[0] = std::max(hi[0], v.x), hi[1] = std::max(hi[1], v.y), hi[2] = std::max(hi[2], v.z);
      }
    }
    for (int a = 0; a < 3; a++) {
      packfmt::PutF32(&p[packfmt::kGroundMin + 4 * a], lo[a]);
      packfmt::PutF32(&p[packfmt::kGroundMax + 4 * a], hi[a]);
    }
    packfmt::PutU32(&p[packfmt::kGroundTriangles], static_cast<uint32_t>(tris));
    // The offset counts from the field itself, not from the start of the payload: the records
    // begin at kGroundSize, so the distance is that less the field's own position.
    packfmt::PutU32(&p[packfmt::kGroundData], packfmt::kGroundSize - packfmt::kGroundData);
    p.insert(p.end(), t.begin(), t.end());
    return p;
  }
};

// Built on the first call, which both cases make before their timed loops, and shared from then
// on.
GroundFixture& Ground() {
  static GroundFixture g;
  return g;
}

void GroundProbe(benchmark::State& state) {
  GroundFixture& g = Ground();
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    Vec3 hit;
    // The hits are summed so that a run in which every probe missed is reported as an error
    // instead of as a fast time.
    hits += ObjGroundProbe(&g.points[i], &hit, nullptr, nullptr, 0);
    benchmark::DoNotOptimize(hit);
    if (++i == g.points.size()) i = 0;
  }
  if (hits == 0) state.SkipWithError("no probe hit the ground");
}

// The same question answered by testing every triangle of the payload.
void GroundProbe_Peer(benchmark::State& state) {
  GroundFixture& g = Ground();
  GroundPayloadView v;
  // The view is read once, outside the timing; the loop below measures the triangle tests alone.
  GroundPayloadRead(g.res, &v);
  size_t i = 0;
  for (auto _ : state) {
    const Vec3& p = g.points[i];
    float best = -1e30f;
    for (uint32_t t = 0; t < v.triangleCount; t++) {
      const uint8_t* r = v.triangles + static_cast<size_t>(t) * GROUND_TRI_SIZE;
      Vec3 a = {packfmt::GetF32(r), packfmt::GetF32(r + 4), packfmt::GetF32(r + 8)};
      Vec3 b = {packfmt::GetF32(r + 12), packfmt::GetF32(r + 16), packfmt::GetF32(r + 20)};
      Vec3 c = {packfmt::GetF32(r + 24), packfmt::GetF32(r + 28), packfmt::GetF32(r + 32)};
      // Seen from above: x and z become the two axes of the flat test, and height is left out.
      Vec3 q = {p.x, p.z, 0}, a2 = {a.x, a.z, 0}, b2 = {b.x, b.z, 0}, c2 = {c.x, c.z, 0};
      if (!PointInTriangle2D(&q, &a2, &b2, &c2)) continue;
      const float ny = packfmt::GetF32(r + 40);
      float h = a.y;
      if (ny != 0) {
        // Solves the triangle's plane for the height at p. With a at the origin, normal (-0.6,
        // 0.8, 0) and p one unit along x, this gives 0.6 / 0.8 = 0.75. A vertical triangle has ny
        // = 0 and keeps the height of a, which avoids the division.
        h += (-packfmt::GetF32(r + 36) * (p.x - a.x) - packfmt::GetF32(r + 44) * (p.z - a.z)) / ny;
      }
      // The highest triangle wins, with no check against p.y; that suffices because the points all
      // lie above the ground.
      if (h > best) best = h;
    }
    benchmark::DoNotOptimize(best);
    if (++i == g.points.size()) i = 0;
  }
}

void ZQOCLTreeBuild(benchmark::State& state) {
  std::vector<ZQOCLBox> boxes(100000);
  RandSeed(5);
  for (ZQOCLBox& b : boxes) {
    const float x = RandUnit() * 1000, y = RandUnit() * 10, z = RandUnit() * 1000;
    // Two opposite corners, making a box one unit long on each side.
    const float pts[6] = {x, y, z, x + 1, y + 1, z + 1};
    ZQOCLBoxFromPoints(&b, pts, 2, 3, 1);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The build gets a writable pointer, so each pass has a fresh copy and starts from the same
    // order. The copy, the tree's setup and its freeing stay outside the timing.
    std::vector<ZQOCLBox> run = boxes;
    ZQOCLTree tree;
    ZQOCLTreeInit(&tree, MemAllocColTree, MemFree);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ZQOCLTreeBuild(&tree, run.data(), static_cast<int>(run.size())));
    state.PauseTiming();
    ZQOCLTreeFree(&tree);
    state.ResumeTiming();
  }
  // The count must match the size of boxes above.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}

// The demo scene from the data set: its file, programs and pack (built by the pack tool's
// writer from its manifest). Images have no bind step here (no GL): their payloads stay as read.
void SceneManagerPlay(benchmark::State& state) {
  Setup();
  namespace fs = std::filesystem;
  const std::string data = ZQ_DATA_SET_DIR;
  for (const char* rel :
       {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h"}) {
    fs::create_directories(fs::path(gRoot + "/data/" + rel).parent_path());
    // Overwriting keeps a copy left in the folder from standing in for the data set's current
    // file.
    fs::copy_file(data + "/" + rel, gRoot + "/data/" + rel, fs::copy_options::overwrite_existing);
  }
  for (const char* folder : {"scenes/demo", "programs/demo"}) {
    if (!fs::exists(data + "/" + folder)) continue;  // a scene without programs of its own
    fs::create_directories(gRoot + "/data/" + folder);
    fs::copy(data + "/" + folder, gRoot + "/data/" + folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  std::string error;
  fs::create_directories(gRoot + "/data/t6");
  // The pack is built before the systems come up and outside the timing, so pack_us covers loading
  // it, not making it.
  if (packwrite::BuildFromManifest(data + "/src/packs/demo.txt", gRoot + "/data/t6/demo.t6",
                                   &error) != 0) {
    return state.SkipWithError(error.c_str());
  }
  ObjInit();
  ObjReset(0);
  ObjCreateRoots();
  ResInit();
  ResReset(0);
  NBLoadInit();
  NBLoadGetBoard()->deviceMaskTest = nullptr;
  CoreRTDT_Init();
  CoreStateMachinesInit();
  TriggersInit();
  SceneManagerInit();
  double file = 0, pack = 0, programs = 0, start = 0;
  for (auto _ : state) {
    // Five clock readings cut one play into four adjoining phases, so no time between them is
    // lost.
    uint64_t t0 = ClockMonoUs();
    SceneManagerLoad("demo");
    Scene* scene = SceneManagerFind("demo");
    uint64_t t1 = ClockMonoUs();
    SceneLoadBegin(scene);
    // Finishing the outstanding loads here charges them to the pack phase, before the scene's next
    // step is timed.
    NBLoadFinishAll(0);
    uint64_t t2 = ClockMonoUs();
    SceneLoadStep(scene, 0);
    uint64_t t3 = ClockMonoUs();
    SceneManagerStart("demo", 1);
    uint64_t t4 = ClockMonoUs();
    file += static_cast<double>(t1 - t0);
    pack += static_cast<double>(t2 - t1);
    programs += static_cast<double>(t3 - t2);
    start += static_cast<double>(t4 - t3);
    state.PauseTiming();
    if (!SceneManagerIsRunning("demo")) state.SkipWithError("demo did not start");
    SceneManagerEnd("demo", 0);  // kills and frees what the scene made
    SceneManagerUnload("demo");
    // Resources are first marked, then freed, and the programs go too, so that the next play loads
    // everything again instead of finding it in memory.
    ResMarkForDeleteByMask(nullptr, 0, 0);
    ResFreeDeferred();
    ProgramsFreeAll();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  // Averages per play in microseconds, whatever unit the benchmark's own time is shown in: 1500
  // here is 1.5 ms of that time.
  state.counters["file_us"] = file / n;
  state.counters["pack_us"] = pack / n;
  state.counters["programs_us"] = programs / n;
  state.counters["start_us"] = start / n;
  SceneManagerShutdown();
  ObjShutdown();
  ResShutdown();
}

// Cases run in the order registered. SceneManagerPlay ends by shutting down the object and
// resource systems in which the ground fixture was built, and that fixture is built only once, so
// the ground cases come before it.
BENCHMARK(GroundProbe);
BENCHMARK(GroundProbe_Peer);
BENCHMARK(ZQOCLTreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(SceneManagerPlay)->Unit(benchmark::kMillisecond);

}  // namespace
