// The frame of bench/render_frame.cpp on a real driver: the object update and the render frame
// with 1,000 display objects sharing one small mesh and the data set's "shader0", half in the
// main view and half in the view of camera slot 1, drawn by Mesa's software renderer (llvmpipe)
// into a 320 x 180 window on the X server in DISPLAY. Each frame ends with glFinish instead of
// the swap, so the driver's work counts in the frame. Skipped without a display.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <SDL/SDL.h>

#include <string>

#include "app/services.h"
#include "core/fileutil.h"
#include "core/mempool.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "objects/respack.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/meshdraw.h"
#include "render/present.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"
#include "render/window.h"
#include "tools/packwrite.h"
#include "bench/support/frame_quads.h"
#include "bench/support/gl_window.h"
#include "bench/support/install_root.h"

namespace {

constexpr int kW = 320, kH = 180;

// The window, the renderer's start as the frame step makes it, and the 1,000 objects.
bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!getenv("DISPLAY")) return false;
  MMS_InitDefault();
  if (!bench::StageShaders() || !bench::OpenGLWindow(kW, kH, 16.0f / 9.0f)) return false;
  RenderSetDefaultMinFrameTime(0);
  if (RStateInit() != 0 || ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0) return false;
  ResGetServices()->freeData = ShaderFreeResource;
  if (CamInit() != 0) return false;
  AppBindObjectRendering();
  if (ResLoadCompiled() != 0) return false;
  MeshDrawInstallBuiltins();
  if (ShaderSysInit() != 0 || ObjCreateRoots() != 0) return false;
  RenderSetupTargets();
  if (RenderTargetsCreate() != 0 || RStateResetFramebuffer() != 0) return false;
  ResNode* program = ResFind(nullptr, "shader0", RESSUB_SHADERPROGRAM, nullptr);
  if (!bench::FrameQuads(bench::FrameQuad(RenderDefaultTexture(0)), program)) return false;
  gVidFlags |= VID_FLAG_HOLD_PICTURE;  // glFinish instead of the swap
  state = 1;
  return true;
}

void Frame1000Llvmpipe(benchmark::State& state) {
  if (!SetUpWorld()) return state.SkipWithError("no X display, data set or GL start");
  ObjUpdateAll(0);
  RenderFrame(0);
  for (auto _ : state) {
    ObjUpdateAll(0);
    RenderFrame(0);
  }
  state.counters["main_items"] = RenderViewGet(0)->lists[0].count;
  state.counters["cam1_items"] = RenderViewGet(1)->lists[0].count;
}
BENCHMARK(Frame1000Llvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
