// The lights' share of a frame, into a GL table that only counts its calls:
//   LightGroupCull         the frame's light-group step (cull and sort of every light group
//                          against the main camera) over 2,000 point and spot lights spread over
//                          the 257 light-group folders; LightGroupCull_Peer the same sphere and
//                          cone tests and depth keys over a flat array, std::sort per group.
//   ApplyLightGroupHit     binding two packed light groups in turn for a lit program;
//                          ApplyLightGroupHit_Peer the same with the variant name made by
//                          snprintf.
//   PostPass               one pass of the main view with the game's pipeline features (the sun's
//                          two shadow maps, the composite with its blur chains), 20 display
//                          objects in it; the GL calls of a pass as a counter.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <random>
#include <vector>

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
#include "render/frustum.h"
#include "render/meshdraw.h"
#include "render/postprocess.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/rstatelights.h"
#include "render/shader.h"
#include "render/uniforms.h"
#include "render/video.h"

namespace {

const int kLights = 2000;
// The lights and their folders' groups (-1: "light_groupG", in no list).
std::vector<std::pair<ObjLightRes*, int>> gLights;

// A program resource of a built-in row's name, made in memory with the row's operations and
// light pattern (glProgram 1), and recorded as the row's loaded program.
ResNode* Program(const char* name) {
  ResNode* res = nullptr;
  if (ShaderProgramCreate(&res, name, "", 1) != 0 || !res) return nullptr;
  ShaderProgramOf(res)->attribMask = 0x13;
  if (BuiltinProgram* row = ShaderFindBuiltin(name)) row->program = res;
  return res;
}

void RegisterLightBlock() {
  static const char* const kSlot[4] = {"diffuse_color", "specular_color", "pos", "dir"};
  std::vector<uint8_t> bytes(sizeof(ShaderBlockLayout) + 34 * sizeof(ShaderBlockMember));
  ShaderBlockLayout* layout = reinterpret_cast<ShaderBlockLayout*>(bytes.data());
  ShaderBlockMember* m = reinterpret_cast<ShaderBlockMember*>(layout + 1);
  layout->dataSize = 544;
  layout->memberCount = 34;
  layout->members = m;
  for (int i = 0; i < 34; i++) {
    m[i] = ShaderBlockMember{};
    if (i < 32) {
      snprintf(m[i].name, sizeof m[i].name, "uLights[%d].%s", i / 4, kSlot[i % 4]);
    } else {
      snprintf(m[i].name, sizeof m[i].name, "%s", i == 32 ? "uActiveLights" : "uAmbient");
    }
    m[i].uniformIndex = i;
    m[i].offset = i * 16;
    m[i].type = UNIFORM_VEC4;
    m[i].arraySize = 1;
  }
  UniformBlockRegister("uLightData", layout, 1);
}

bool SetUpWorld() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  bench::InstallRoot();
  MMS_InitDefault();
  GLApiInstall(bench::CountingGLTable());
  VidSetMode(0, 1280, 720, 16.0f / 9.0f, 0, 0);
  AppSetDefaults();
  AppConfig.extraPasses = 0;  // the forward path (a development build defaults to deferred)
  AppConfigureRenderer(&AppConfig);
  AppBindServices();
  if (RStateInit() != 0 || ResInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0) return false;
  CamInit();
  if (ResLoadCompiled() != 0 || ObjCreateRoots() != 0) return false;
  RenderSetupTargets();
  if (RenderTargetsCreate() != 0) return false;
  RegisterLightBlock();
  bench::MainCamera();
  // The lists' items carry "shader0", as in the game, where the programs load first.
  if (!Program("shader0")) return false;
  // 2,000 lights, point and spot in turn, spread over the folders "light_groupG" and 0 to 255
  // and over a box around the camera.
  std::mt19937 rng(48);
  std::uniform_real_distribution<float> place(-400.0f, 400.0f);
  for (int i = 0; i < kLights; i++) {
    const int group = i % 257 - 1;
    Obj* obj = nullptr;
    ObjLightCreate(&obj, nullptr, nullptr, "bench", group < 0 ? 0 : group);
    if (!obj) return false;
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(obj);
    if (group < 0) {
      IListUnlink(&obj->lnk);
      IListAppend(ObjGetLightGroup(-1), &obj->lnk);
    }
    l->kind = i % 2 ? LIGHT_SPOT : LIGHT_POINT;
    l->color[0] = l->color[1] = l->color[2] = 1.0f;
    l->specularColor[0] = l->specularColor[1] = l->specularColor[2] = 1.0f;
    l->intensity = l->specularIntensity = 1.0f;
    l->pointRadius = l->spotRadius = 60.0f;
    l->pointFalloff = l->spotFalloff = 1.0f;
    l->spotAngle = 50.0f;
    l->spotExponent = 1.0f;
    l->ownTransform = 1;
    l->position = Vec3{place(rng), place(rng), place(rng) - 400.0f};
    l->rotation = Vec3{place(rng) * 0.01f, place(rng) * 0.01f, 0.0f};
    l->applied = 1;
    if (group >= 0) ObjLightMoveGroup(l);
    ObjLightUpdate(l);
    gLights.emplace_back(l, group);
  }
  state = 1;
  return true;
}

void LightGroupCull(benchmark::State& state) {
  if (!SetUpWorld()) return state.SkipWithError("world set-up failed");
  int groups = 0;
  for (auto _ : state) groups = RenderLightGroupsCull();
  state.counters["groups"] = groups;
  state.counters["lights"] = kLights;
}
BENCHMARK(LightGroupCull)->Unit(benchmark::kMicrosecond);

// The same tests and keys over flat per-group arrays, sorted with std::sort.
void LightGroupCull_Peer(benchmark::State& state) {
  if (!SetUpWorld()) return state.SkipWithError("world set-up failed");
  struct Item {
    const ObjLightRes* light;
    float depth;
    int culled;
  };
  std::vector<std::vector<Item>> groups(256);
  for (const auto& light : gLights) {
    if (light.second >= 0) groups[light.second].push_back(Item{light.first, 0.0f, 0});
  }
  const Camera* cam = &RenderViewGet(0)->lists[RL_MAIN_LIST].camera;
  for (auto _ : state) {
    for (std::vector<Item>& items : groups) {
      for (Item& it : items) {
        const ObjLightRes* l = it.light;
        Vec3 view;
        if (l->kind == LIGHT_POINT) {
          it.culled = CamSphereOutsideWorld(cam, &l->position, l->pointBound, &view) ? 1 : 0;
        } else {
          float rect[4];
          it.culled = SpotConeCulled(cam, l, &view, rect);
        }
        it.depth = view.z;
      }
      std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.culled != b.culled) return a.culled < b.culled;
        return a.depth > b.depth;
      });
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(LightGroupCull_Peer)->Unit(benchmark::kMicrosecond);

// Two groups packed for a lit program, then bound in turn.
ResNode* LitProgram() {
  static ResNode* program = nullptr;
  if (!program) program = Program("shader3");
  RStateUseProgram(program, 0);
  RStateApplyLightGroup(4);
  RStateApplyLightGroup(5);
  return program;
}

void ApplyLightGroupHit(benchmark::State& state) {
  if (!SetUpWorld() || !LitProgram()) return state.SkipWithError("world set-up failed");
  int g = 4;
  for (auto _ : state) {
    RStateApplyLightGroup(g);
    g ^= 1;
  }
}
BENCHMARK(ApplyLightGroupHit);

// The hit path with the variant name made by snprintf: the same comparison, bind, uniform and
// shadow intensity.
void ApplyLightGroupHit_Peer(benchmark::State& state) {
  if (!SetUpWorld() || !LitProgram()) return state.SkipWithError("world set-up failed");
  int g = 4;
  for (auto _ : state) {
    const int8_t* p = gRState.lightSlots;
    if (gRState.lightGroupUploaded[g] && memcmp(gRState.lightGroupPattern[g], p, 8) == 0 &&
        g != gRState.lastLightGroup) {
      char variant[48];
      snprintf(variant, sizeof variant, "lg_%d_%d%d%d%d%d%d%d%d", g, p[0], p[1], p[2], p[3], p[4],
               p[5], p[6], p[7]);
      ShaderSetUniformInt("uCel_steps", 0);
      RStateBindUniformBlockVariant(7, "uLightData", variant);
      gRState.lastLightGroup = g;
      const float group = gRState.lightGroupShadow[g];
      RStateApplyShadowIntensity(group > 0.0f ? group : gRState.defaultShadowIntensity);
    }
    g ^= 1;
  }
}
BENCHMARK(ApplyLightGroupHit_Peer);

void PostPass(benchmark::State& state) {
  if (!SetUpWorld()) return state.SkipWithError("world set-up failed");
  static bool made = false;
  if (!made) {
    made = true;
    for (const char* name : {"shaderC", "shader103b", "shader105", "shaderS"}) {
      if (!Program(name)) return state.SkipWithError("program set-up failed");
    }
    ResNode* quad = bench::FrameQuad(0);
    for (int i = 0; i < 20; i++) {
      ObjSetInsertPointByName("cam0_last");
      Obj* obj = nullptr;
      ObjDispResCreate(&obj, quad, ShaderFindBuiltin("shader0")->program, "quad",
                       OBJ_PLACE_BEFORE_INSERT);
      if (!obj) return state.SkipWithError("objects");
    }
    // The sun: the shadow light, so the pass renders its two shadow maps.
    Obj* sun = nullptr;
    ObjLightCreate(&sun, nullptr, "sun", "bench", 31);
    if (!sun) return state.SkipWithError("sun");
    ObjLightRes* l = reinterpret_cast<ObjLightRes*>(sun);
    l->kind = LIGHT_DIRECTIONAL;
    l->flags = LIGHT_FLAG_GLOBAL | LIGHT_FLAG_SHADOW_PASS;
    l->color[0] = l->color[1] = l->color[2] = 1.0f;
    l->intensity = 1.0f;
    l->shadowRange = 300.0f;
    l->ownTransform = 1;
    l->rotation = Vec3{-1.0f, 0.3f, 0.0f};
    l->applied = 1;
    ObjLightMoveGroup(l);
    ObjUpdateAll(0);
    bench::MainCamera();
  }
  RenderView* v = RenderViewGet(0);
  uint64_t calls = 0, passes = 0;
  for (auto _ : state) {
    bench::gGLCalls = 0;
    RenderViewDraw(v, PASS_MONO);
    calls += bench::gGLCalls;
    ++passes;
  }
  state.counters["gl_calls_per_pass"] = passes ? static_cast<double>(calls) / passes : 0;
  state.counters["main_items"] = v->lists[RL_MAIN_LIST].count;
}
BENCHMARK(PostPass)->Unit(benchmark::kMillisecond);

}  // namespace
