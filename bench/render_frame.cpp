// One frame of the world and the renderer: the object update and the render frame with 1,000
// display objects sharing one small mesh and "shader0", half in the main view and half in the
// view of camera slot 1, drawn into a GL table that only counts its calls (no driver time).
// Frame1000 reports the GL calls per frame as a counter; Frame1000NoStateCache the same frame's
// calls with the render-state cache switched off.
#include <benchmark/benchmark.h>
#include <string.h>

#include "app/services.h"
#include "core/mempool.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/glapi.h"
#include "render/meshdraw.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "tools/packwrite.h"
#include "bench/support/frame_quads.h"
#include "bench/support/gl_counting.h"
#include "bench/support/install_root.h"

namespace {

// A program resource "shader0" with the built-in row's draw hook, made in memory.
ResNode* Shader0() {
  static ShaderProgram program;
  memset(static_cast<void*>(&program), 0, sizeof program);
  program.glProgram = 1;
  program.attribMask = 0x13;  // in_Position 0, in_Color 1, in_TexCoord0 4
  MeshDrawFn hook = nullptr;
  MeshDrawBuiltin("shader0", &hook, &program.drawOrder);
  program.draw = reinterpret_cast<ShaderObjectFn>(hook);
  ResNode* res = nullptr;
  ResCreate(&res, RESSUB_SHADERPROGRAM, sizeof(ResNode), RES_CREATE_UNREGISTERED, "shader0", 1);
  if (!res) return nullptr;
  res->data = &program;
  ResRegister(res, 0);
  return res;
}

bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  bench::InstallRoot();
  MMS_InitDefault();
  GLApiInstall(bench::CountingGLTable());
  VidSetMode(0, 1280, 720, 16.0f / 9.0f, 0, 0);
  VidSetScreenSize(1280, 720);
  if (RStateInit() != 0 || ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0) return false;
  CamInit();
  AppBindObjectRendering();
  if (ResLoadCompiled() != 0 || ObjCreateRoots() != 0) return false;
  RenderSetupTargets();
  if (RenderTargetsCreate() != 0) return false;
  if (!bench::FrameQuads(bench::FrameQuad(0), Shader0())) return false;
  state = 1;
  return true;
}

// Frames of the world into the counting table; the GL calls per frame as a counter. With
// noCache the render-state cache is switched off: every state setter issues its GL call.
void Frames(benchmark::State& state, int noCache) {
  if (!SetUpWorld()) return state.SkipWithError("world set-up failed");
  gRStateNoCache = noCache;
  ObjUpdateAll(0);
  RenderFrame(0);
  uint64_t calls = 0, frames = 0;
  for (auto _ : state) {
    bench::gGLCalls = 0;
    ObjUpdateAll(0);
    RenderFrame(0);
    calls += bench::gGLCalls;
    ++frames;
  }
  gRStateNoCache = 0;
  state.counters["gl_calls_per_frame"] = frames ? static_cast<double>(calls) / frames : 0;
}

void Frame1000(benchmark::State& state) {
  Frames(state, 0);
  state.counters["main_items"] = RenderViewGet(0)->lists[0].count;
  state.counters["cam1_items"] = RenderViewGet(1)->lists[0].count;
}
BENCHMARK(Frame1000)->Unit(benchmark::kMillisecond);

// The same frame without the render-state cache (compare the two counters).
void Frame1000NoStateCache(benchmark::State& state) { Frames(state, 1); }
BENCHMARK(Frame1000NoStateCache)->Unit(benchmark::kMillisecond);

}  // namespace
