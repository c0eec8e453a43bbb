// The deferred path's CPU work, into a GL table that only counts its calls:
//   DeferredCPU     RenderViewDrawDeferred of the main view with the game's pipeline features
//                   and the deferred switch on: 20 display objects, 256 point lights of the
//                   deferred light group spread in front of the camera (proxy-geometry lights);
//                   the GL calls of a pass as a counter.
//   TileBatches     the 4 x 4 tiling of 256 point lights into batches of 16 (no GL).
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>

#include "app/app.h"
#include "app/services.h"
#include "bench/support/frame_quads.h"
#include "bench/support/gl_counting.h"
#include "bench/support/install_root.h"
#include "bench/support/main_camera.h"
#include "core/mempool.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"

namespace {

const int kLights = 256;

// Creates a shader program resource and hangs it on the built-in row of that name. Null means the
// creation failed; a name without a row still returns its resource, so a non-null result doesn't
// prove that a row was filled.
ResNode* Program(const char* name) {
  ResNode* res = nullptr;
  if (ShaderProgramCreate(&res, name, "", 1) != 0 || !res) return nullptr;
  ShaderProgramOf(res)->attribMask = 0x13;
  if (BuiltinProgram* row = ShaderFindBuiltin(name)) row->program = res;
  return res;
}

// Builds the world once per process, as the benchmark library may enter a benchmark function
// several times. The static is -1 before the first try, 0 once begun and 1 when complete; since 0
// is stored before the work, an early return is remembered and later calls give false without
// repeating the set-up.
bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  bench::InstallRoot();
  MMS_InitDefault();
  // Installed ahead of the mode, target and shader set-up, so that GL calls made there also land
  // in the counting table.
  GLApiInstall(bench::CountingGLTable());
  VidSetMode(0, 320, 180, 16.0f / 9.0f, 0, 0);
  AppSetDefaults();
  AppConfig.extraPasses = 1;
  AppConfigureRenderer(&AppConfig);
  AppBindServices();
  if (RStateInit() != 0 || ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0) return false;
  CamInit();
  if (ResLoadCompiled() != 0 || ObjCreateRoots() != 0) return false;
  RenderSetupTargets();
  if (RenderTargetsCreate() != 0) return false;
  bench::MainCamera();
  // Must come before the display objects, which take their program from the row of shader0.
  for (const char* name :
       {"shader0", "shaderD4", "shaderC", "shader103b", "shader105", "shaderS", "shaderDDir",
        "shaderDPointGeo", "shaderDSpotGeo", "shaderDShadow", "shaderDMerge", "shaderD_SSAO"}) {
    if (!Program(name)) return false;
  }
  ResNode* quad = bench::FrameQuad(0);
  for (int i = 0; i < 20; i++) {
    ObjSetInsertPointByName("cam0_last");
    Obj* obj = nullptr;
    ObjDispResCreate(&obj, quad, ShaderFindBuiltin("shader0")->program, "quad",
                     OBJ_PLACE_BEFORE_INSERT);
    if (!obj) return false;
  }
  // The fixed seed gives the same light layout in each run, which keeps timings and counters
  // comparable.
  std::mt19937 rng(59);
  std::uniform_real_distribution<float> across(-60.0f, 60.0f), depth(-200.0f, -20.0f);
  const int group = RenderGetConfig()->deferredLightGroup;
  for (int i = 0; i < kLights; i++) {
    Obj* obj = nullptr;
    ObjLightCreate(&obj, nullptr, nullptr, "bench", group);
    if (!obj) return false;
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(obj);
    l->kind = LIGHT_POINT;
    l->color[0] = l->color[1] = l->color[2] = 0.5f;
    l->intensity = 1.0f;
    l->pointRadius = 8.0f;
    l->pointFalloff = 1.0f;
    l->ownTransform = 1;
    // Braces evaluate left to right, so the draws go to x, y and z in a fixed order; y is halved
    // to span -30 to 30.
    l->position = Vec3{across(rng), across(rng) * 0.5f, depth(rng)};
    l->applied = 1;
    ObjLightMoveGroup(l);
  }
  ObjUpdateAll(0);
  bench::MainCamera();
  state = 1;
  return true;
}

void DeferredCPU(benchmark::State& state) {
  if (!SetUpWorld()) return state.SkipWithError("world set-up failed");
  RenderView* v = RenderViewGet(0);
  uint64_t calls = 0, passes = 0;
  for (auto _ : state) {
    // Zeroed before each pass, so set-up calls stay out of the sum and the counter below is a mean
    // per pass.
    bench::gGLCalls = 0;
    RenderViewDrawDeferred(v, PASS_MONO);
    calls += bench::gGLCalls;
    ++passes;
  }
  state.counters["gl_calls_per_pass"] = passes ? static_cast<double>(calls) / passes : 0;
  const RenderList* group = LightGroupGet(RenderGetConfig()->deferredLightGroup);
  int visible = 0;
  // Counts the group's entries for which DeferredItemLight yields a light, after the timed loop
  // has ended.
  for (int i = 0; i < group->count; i++) visible += DeferredItemLight(group, i) != nullptr;
  state.counters["lights"] = group->count;
  state.counters["lights_drawn"] = visible;
}
BENCHMARK(DeferredCPU)->Unit(benchmark::kMillisecond);

// Needs no world: the render list is built by hand and borrows the storage of both vectors, so
// neither may be resized while the list is in use.
void TileBatches(benchmark::State& state) {
  std::vector<ObjLightRes> lights(kLights);
  std::vector<RenderListItem> items(kLights);
  memset(lights.data(), 0, sizeof(ObjLightRes) * kLights);
  memset(items.data(), 0, sizeof(RenderListItem) * kLights);
  std::mt19937 rng(59);
  std::uniform_real_distribution<float> at(0.0f, 0.95f);
  for (int i = 0; i < kLights; i++) {
    lights[i].obj.lnk.sub = OBJSUB_LIGHTRES;
    lights[i].kind = LIGHT_POINT;
    lights[i].intensity = 1.0f;
    items[i].object = &lights[i].obj;
    const float x = at(rng), y = at(rng);
    // Left, low, right and high edges; a corner drawn at 0.95 ends at 1.0, so the rectangles stay
    // within 0 to 1.
    const float rect[4] = {x, y, x + 0.05f, y + 0.05f};
    memcpy(items[i].screenRect, rect, sizeof rect);
    // The near end stays 0 from the memset, giving each light the range 0 to 1.
    items[i].depthRange[1] = 1.0f;
  }
  RenderList list = {};
  list.items = items.data();
  list.count = list.capacity = kLights;
  int batches = 0;
  for (auto _ : state) {
    batches = DeferredTileBatches(&list, LIGHT_POINT, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(batches);
  }
  state.counters["batches"] = batches;
}
BENCHMARK(TileBatches)->Unit(benchmark::kMicrosecond);

}  // namespace
