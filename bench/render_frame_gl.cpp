// The frame of bench/render_frame.cpp on a real driver: the object update and the render frame
// with 1,000 display objects sharing one small mesh and the data set's "shader0", half in the
// main view and half in the view of camera slot 1, drawn by Mesa's software renderer (llvmpipe)
// into a 320 x 180 window on the X server in DISPLAY. Each frame ends with glFinish instead of
// the swap, so the driver's work counts in the frame. Skipped without a display.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <SDL/SDL.h>

#include <string>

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
#include "bench/support/install_root.h"

namespace {

constexpr int kW = 320, kH = 180;

// The data set's shader files in the install folder's "SHADERS" category.
bool StageShaders() {
  const std::string dir = bench::InstallRoot() + "/data/prod/shaders";
  const std::string from = std::string(ZQ_DATA_SET_DIR) + "/prod/shaders";
  if (DirCreate(dir.c_str(), 1) != 0) return false;
  DIR* d = opendir(from.c_str());
  if (!d) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    ok = ok && FileCopy((from + "/" + e->d_name).c_str(), (dir + "/" + e->d_name).c_str()) >= 0;
  }
  closedir(d);
  return ok;
}

ResNode* Quad() {
  // An 8-pixel quad facing the slot cameras, on screen, white through the default texture.
  packwrite::Mesh mesh;
  const float c[6][2] = {{100, 100}, {108, 100}, {108, 108}, {100, 100}, {108, 108}, {100, 108}};
  for (const auto& v : c) mesh.vertices.insert(mesh.vertices.end(), {v[0], v[1], 0, 0, 0, 1, 0, 0});
  packwrite::Bytes payload = packwrite::DisplayPayload(mesh, "quad");
  packfmt::PutU32(&payload[packfmt::kDispIndices], 0);  // drawn without an index list
  packfmt::PutU32(&payload[packfmt::kDispIndexCount], 0);
  packfmt::PutU32(&payload[packfmt::kDispTextures], RenderDefaultTexture(0));
  ResNode* res = nullptr;
  ResCreate(&res, RESSUB_DISP5, sizeof(ResNode) + payload.size(), RES_CREATE_UNREGISTERED, "quad", 1);
  if (!res) return nullptr;
  memcpy(res + 1, payload.data(), payload.size());
  res->data = res + 1;
  res->dataSize = payload.size();
  ResRegister(res, 0);
  return res;
}

// The window, the renderer's start as the frame step makes it, and the 1,000 objects.
bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!getenv("DISPLAY")) return false;
  setenv("SDL_VIDEODRIVER", "x11", 1);
  MMS_InitDefault();
  if (!StageShaders()) return false;
  VidSetMode(0, kW, kH, 16.0f / 9.0f, -1, -1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0 || WndInit() != 0 || VidInit() != 0) {
    return false;
  }
  RenderSetDefaultMinFrameTime(0);
  if (RStateInit() != 0 || ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0) return false;
  ResGetServices()->freeData = ShaderFreeResource;
  if (CamInit() != 0 || ResLoadCompiled() != 0) return false;
  MeshDrawInstallBuiltins();
  if (ShaderSysInit() != 0 || ObjCreateRoots() != 0) return false;
  RenderSetupTargets();
  if (RenderTargetsCreate() != 0 || RStateResetFramebuffer() != 0) return false;
  ResNode* program = ResFind(nullptr, "shader0", RESSUB_SHADERPROGRAM, nullptr);
  ResNode* quad = Quad();
  if (!program || !quad) return false;
  for (int i = 0; i < 1000; i++) {
    ObjSetInsertPointByName(i % 2 ? "cam1_last" : "cam0_last");
    Obj* obj = nullptr;
    ObjDispResCreate(&obj, quad, program, "quad", OBJ_PLACE_BEFORE_INSERT);
    if (!obj) return false;
  }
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

BENCHMARK_MAIN();
