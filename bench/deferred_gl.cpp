// The deferred point-light passes on a real driver: Mesa's software renderer (llvmpipe) into a
// 320 x 180 window on the X server in DISPLAY, with the data set's programs. The G-buffer holds
// a white wall facing the camera 50 units away (the clears: depth, normal +z, albedo white); n
// small point lights (radius 4) sit on a grid spread over the view just in front of it. Each
// iteration draws the light accumulation once and ends with glFinish, so the driver's work
// counts. Skipped without a display.
//   PointTiled/n       DeferredPointLights: 16 lights a batch over their screen rectangles in
//                      4 x 4 tiles
//   PointTiled_Peer/n  the same program drawing one full-view additive quad per light
//   PointProxy/n       DeferredPointLightsGeo: a proxy sphere per light
// The counter "per_light" is the time of one pass divided by the lights drawn.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "app/services.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "render/camera.h"
#include "render/deferred.h"
#include "render/glapi.h"
#include "render/meshdraw.h"
#include "render/present.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "bench/support/gl_window.h"
#include "bench/support/install_root.h"
#include "bench/support/main_camera.h"

namespace {

constexpr int kW = 320, kH = 180, kMaxLights = 64;
constexpr float kWall = 50.0f, kRadius = 4.0f;

ObjLightRes* gLights[kMaxLights];

// The window, the renderer with the deferred path on group 1 (tiled or proxy lights as the pass
// asks, the same targets), the programs, and the 64 lights on an 8 x 8 grid over the view.
bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!getenv("DISPLAY")) return false;
  MMS_InitDefault();
  if (!bench::StageShaders() || !bench::OpenGLWindow(kW, kH, 16.0f / 9.0f)) return false;
  RenderSetDefaultMinFrameTime(0);
  RenderEnableDeferred(0, 1, 1);
  if (RStateInit() != 0 || ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0) return false;
  ResGetServices()->freeData = ShaderFreeResource;
  if (CamInit() != 0) return false;
  AppBindObjectRendering();
  if (ResLoadCompiled() != 0) return false;
  MeshDrawInstallBuiltins();
  if (ShaderSysInit() != 0 || ObjCreateRoots() != 0) return false;
  RenderSetupTargets();
  if (RenderTargetsCreate() != 0 || RStateResetFramebuffer() != 0) return false;
  bench::MainCamera();
  const Camera& cam = RenderViewGet(0)->camera;
  // Grid points at 10% to 90% of the view's width and height, on the wall's depth less a unit.
  const float z = -(kWall - 1.0f);
  for (int i = 0; i < kMaxLights; i++) {
    Obj* obj = nullptr;
    ObjLightCreate(&obj, nullptr, nullptr, "bench", 1);
    if (!obj) return false;
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(obj);
    const float nx = -0.8f + 1.6f * static_cast<float>(i % 8) / 7.0f;
    const float ny = -0.8f + 1.6f * static_cast<float>(i / 8) / 7.0f;
    l->kind = LIGHT_POINT;
    l->color[0] = l->color[1] = l->color[2] = 0.5f;
    l->intensity = l->specularIntensity = 1.0f;
    for (int k = 0; k < 3; k++) l->diffuse[k] = l->specular[k] = 0.5f;
    l->pointRadius = l->pointBound = kRadius;
    l->pointFalloff = 1.0f;
    l->ownTransform = 1;
    l->position = Vec3{nx * -z / cam.projection.m[0], ny * -z / cam.projection.m[5], z};
    l->applied = 1;
    ObjLightMoveGroup(l);
    gLights[i] = l;
  }
  gVidFlags |= VID_FLAG_HOLD_PICTURE;
  state = 1;
  return true;
}

// The first n lights on, the others off; the group culled with the view's camera (screen
// rectangles and depth ranges).
int UseLights(int n) {
  for (int i = 0; i < kMaxLights; i++) {
    if (i < n) {
      gLights[i]->flags &= ~static_cast<uint32_t>(LIGHT_FLAG_OFF);
    } else {
      gLights[i]->flags |= LIGHT_FLAG_OFF;
    }
  }
  RenderList* group = LightGroupGet(1);
  group->screenExtents = 1;
  group->camera = RenderViewGet(0)->camera;
  RenderListCull(group);
  RenderListSort(group);
  int drawn = 0;
  for (int i = 0; i < group->count; i++) drawn += DeferredItemLight(group, i) != nullptr;
  return drawn;
}

// The G-buffer of the wall: depth at 50 units, normal +z, albedo white, no light yet.
void Wall() {
  RenderTarget* main = RenderTargetGet(RT_MAIN);
  RStateBindRenderTarget(main);
  const Mat4& P = RenderViewGet(0)->camera.projection;
  const float z = -kWall, ndc = (P.m[10] * z + P.m[14]) / -z;
  const DeferredAttachments a = DeferredGetAttachments();
  const int outs[3] = {a.albedo, a.normal, a.light};
  const float colours[3][4] = {{1, 1, 1, 1}, {0.5f, 0.5f, 1, 1}, {0, 0, 0, 0}};
  for (int i = 0; i < 3; i++) {
    RStateDrawToOutputs(1, &outs[i]);
    RStateSetClearColor(colours[i]);
    RenderClear(RENDER_CLEAR_COLOUR);
  }
  RStateSetDepthMask(1);
  gGL->ClearDepth(ndc * 0.5 + 0.5);
  gGL->Clear(GL_DEPTH_BUFFER_BIT);
}

enum Path { TILED, PEER, PROXY };

void Points(benchmark::State& state, Path path) {
  if (!SetUpWorld()) return state.SkipWithError("no X display, data set or GL start");
  const int n = static_cast<int>(state.range(0));
  const int drawn = UseLights(n);
  RenderView* v = RenderViewGet(0);
  RenderGetConfig()->deferredValue = path == PROXY ? 1 : 0;
  Wall();
  const RenderList* group = LightGroupGet(1);
  auto pass = [&] {
    switch (path) {
      case TILED: DeferredPointLights(v, 0); break;
      case PROXY: DeferredPointLightsGeo(v, 0); break;
      case PEER: {
        int first = 1;
        for (int i = 0; i < group->count; i++) {
          DeferredBatch b = {};
          b.lights[0] = DeferredItemLight(group, i);
          if (!b.lights[0]) continue;
          b.count = 1;
          b.items[0] = i;
          b.clip[2] = b.clip[3] = b.rect[2] = b.rect[3] = 1.0f;
          b.depth[0] = 0.0f;
          b.depth[1] = 1.0f;
          DeferredPointBatch(first, 0, v, &b);
          first = 0;
        }
        break;
      }
    }
  };
  pass();
  gGL->Finish();
  for (auto _ : state) {
    pass();
    gGL->Finish();
  }
  state.counters["lights"] = drawn;
  // The time of a pass per light drawn (seconds, shown with their prefix).
  state.counters["per_light"] = benchmark::Counter(
      drawn, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void PointTiled(benchmark::State& state) { Points(state, TILED); }
void PointTiled_Peer(benchmark::State& state) { Points(state, PEER); }
void PointProxy(benchmark::State& state) { Points(state, PROXY); }
BENCHMARK(PointTiled)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PointTiled_Peer)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PointProxy)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
