// Program actions: instructions per second (one core) of the engine's tight program of core
// actions (CoreLoop, as bench/psm.cpp's), and of a program that runs once round each action of
// the program-control, trigger, object and clock, scene and render-state families that neither
// waits nor needs GL, on a display object in an object world (ControlScene); of one that runs
// once round each action of the motion, path and channel, and camera families that neither
// waits nor needs a subsystem not built yet, on a display object with velocity and key-animation
// children (MotionCamera); of programs that run each non-waiting light, screen-effect and
// destruction action whose subsystem is in, on a model and on a point light (EffectsDestruct);
// and of one instruction of each family on instances of the scene, effect-group and destruct
// sets (AllFamilies). Each is to reach at least 0.2 x CoreLoop.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "actions/actions.h"
#include "bench/support/install_root.h"
#include "core/trigger.h"
#include "datatypes/programs.h"
#include "datatypes/psm.h"
#include "datatypes/psmexec.h"
#include "datatypes/psmsets.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objprogram.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

namespace {

int32_t Nop(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) { return PSM_NEXT; }

// The tight program of bench/psm.cpp: GOTO, DO, LOOP and a trivial action on a private set.
void CoreLoop(benchmark::State& state) {
  PSM_Init(nullptr, nullptr, nullptr);
  PSM_StateMachine set;
  PSM_StateMachineInit(&set, "Bench", "NULL", nullptr, nullptr, nullptr);
  PSM_StateMachineAddCoreActions(&set);
  static const PSM_Action kNop[] = {{100, "NOP", "NULL", 0, 0, Nop, nullptr}};
  PSM_StateMachineAddActions(&set, kNop, 1);
  PSM_Program program;
  PSM_ProgramInit(&program, "bench", nullptr, nullptr, nullptr);
  PSM_ProgramParse(&program, &set, "LABEL top\nDO 10\nNOP\nNOP\nLOOP\nGOTO top\n");
  PSM_ExeContext ctx;
  PSM_ExeContextInit(&ctx, &set, nullptr, &program, nullptr, nullptr);
  ctx.loopLimit = 100;
  for (auto _ : state) {
    int32_t slice = 16;
    benchmark::DoNotOptimize(PSM_ExeContextStep(&ctx, &slice));
  }
  state.SetItemsProcessed(ctx.steps);
  PSM_ExeContextFree(&ctx);
  PSM_ProgramFree(&program);
  PSM_StateMachineFree(&set);
  PSM_Shutdown();
}
BENCHMARK(CoreLoop);

// Each action once a round; the branches branch to the next line, the random ones between two
// labels that lead on alike.
const char kControlScene[] =
    "STATEMACHINE CoreSceneDispatch\n"
    "EVENTACTION ping SETTRIGGER PINGED\n"
    "LABEL top\n"
    // Program control.
    "SET_RECOVERY_POINT\n"
    "PROGRAM_FLAGS 0\n"
    "SET_EVENT_ACTION 1,0,ping\n"
    "GOSUB_RND r1,r2\n"
    "GOTO_RND g1,g1\n"
    "LABEL g1\n"
    // Triggers and branches.
    "SETTRIGGER B1\n"
    "SETTRIG_IF_TRIG B1,B2\n"
    "SETTRIG_IF_NOT_TRIG B1,B3\n"
    "CLRTRIGGER B2\n"
    "BR_ON_TRIGGER B1,t1\n"
    "LABEL t1\n"
    "BR_ON_NOT_TRIGGER B3,t2\n"
    "LABEL t2\n"
    "BR_ONFLAG recoveryCount,0,t3\n"
    "LABEL t3\n"
    "WAITFOR_TRIGGER B1\n"
    // Objects and clocks.
    "HIDE\n"
    "SHOW\n"
    "SET_NAME bench_model\n"
    "GAME_SPEED 1\n"
    "GUN_SPEED 1\n"
    "GAME_PHYS2D_SPEED 1\n"
    "PAUSE 1,0\n"
    "PAUSE 0,1\n"
    "GAME_SPEED_BLEND 1,0,0,1,0\n"
    // Scene dispatch.
    "INIT\n"
    "ZEROTIMER\n"
    "CLEAR_COLOR 0.2,0.4,0.6\n"
    "SHADSPLIT 0.5\n"
    "SCENELIGHTS_OFF\n"
    "SCENELIGHTS_ON\n"
    "GLOBAL_AMBIENT 1,0.3,0.3,0.3,1\n"
    "SWAP_LIGHTGROUPS 3,4\n"
    "CREATE\n"
    "MOVE_CAMERA\n"
    // Render state.
    "ZBUFFER 1,0\n"
    "SET_BLEND_DEPTH_THRES 0.5\n"
    "USE_BILLBOARD_Y 0\n"
    "USE_VERT_COLORS 0\n"
    "FORCE_SORT_ORDER 0,1,0,3\n"
    "SET_RENDERFLAGS 0\n"
    "SET_MINFRAMETIME 0\n"
    "GOTO top\n"
    "LABEL r1\n"
    "RETURN\n"
    "LABEL r2\n"
    "RETURN\n";

// Each action once a round: the setters with and without their space flags, the bounds, the
// random setters, the branches (to the next line), the moves that end on their first call, the
// path, channel and camera actions.
const char kMotionCamera[] =
    "STATEMACHINE GeneralPurpose\n"
    "LABEL top\n"
    // Setters, bounds, random setters.
    "TRANS 1,1,1,2,1,3\n"
    "TRANS 1,0.1,1,0,0,0,1,0,1\n"
    "TRANS 1,0.1,0,0,1,0.1,1,0,0,1\n"
    "TRANS 1,0.1,0,0,0,0,1,0,0,0,1\n"
    "TRANS_VEL 1,0.001\n"
    "TRANS_ACC 0,0\n"
    "ROT 0,0,1,0.1,0,0,0,0,1\n"
    "ROT_VEL 0,0,1,0.001\n"
    "ROT_ACC 0,0\n"
    "SCALE 1,1,1,1,1,1\n"
    "SCALE_VEL 0,0\n"
    "SCALE_ACC 0,0\n"
    "TRANS_BOUNDS 0,1,100,100,100\n"
    "TRANS_VEL_BOUNDS 1,0,-1,-1,-1\n"
    "ROT_BOUNDS 0,0,0,0,0\n"
    "ROT_VEL_BOUNDS 0,1,1,1,1\n"
    "SCALE_BOUNDS 0,1,2,2,2\n"
    "SCALE_VEL_BOUNDS 0,1,1,1,1\n"
    "CLEAR_BOUNDS 0,0,0,0,0,0,1\n"
    "TRANS_RAND 1,0,-1,1,1,1,-1,1,0,0,0,0\n"
    "ROT_RAND 0,0,0,0,0,0,0,0,1,0,0,1,1\n"
    "SCALE_RAND 1,0,1,1,1,0,1,1,1,0,1,1\n"
    "TRANS_VEL_RAND 1,0,0,0.001\n"
    "ROT_VEL_RAND 0,0,0,0\n"
    // Branches and moves that end at once.
    "TRANS_BR 1,1,0,0,-1000,0,0,0,0,0,0,0,0,0,0,b1\n"
    "LABEL b1\n"
    "TRANS_VEL_BR 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,b2\n"
    "LABEL b2\n"
    "ROT_BR 0\n"
    "ROT_VEL_BR 0\n"
    "SCALE_BR 0\n"
    "CAMREL_TRANS_BR 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,b3\n"
    "LABEL b3\n"
    "MOVE_TO_2 1,0,0,0,0,0,0,1,0,0,0,0,0,0,1,1,1,1,0\n"
    "MOVE_TO_REL 1,0,0,0,0\n"
    "MOVE_TO 1,0,0,0,0\n"
    "MOVE_TO_EASE 0,0,0,0\n"
    "MOVE 0,0,0,1,0\n"
    "VEL_SET_REALTIME 0,1\n"
    // Paths and channels.
    "SPLINE bench_path,1,1\n"
    "SPLINE_SPEED 1,0\n"
    "SPLINE_GCOL_PARAMS 0,0\n"
    "SPLINE_SKIP 1\n"
    "SPLINE_SKIPTO 2\n"
    "SPLINE_STEP\n"
    "SPLINE_HOLD\n"
    "SPLINE_RUN\n"
    "BR_ON_SPLINEFRAME 0,p1\n"
    "LABEL p1\n"
    "ANIM_CHANNEL 0\n"
    "VEL_CHANNEL_ADD base,1\n"
    "VEL_CHANNEL_SELECT base\n"
    "SPLINE_CHANNEL_ADD spline,1\n"
    "SPLINE_CHANNEL_SELECT spline\n"
    // Cameras.
    "CAMERA_SELECT 0,0,0,0,0\n"
    "CAMERA_SPLINEHOLD\n"
    "CAMERA_SPLINERUN\n"
    "CAMERA_SPLINESPEED 1,0\n"
    "CAMERA_SPLINESKIPTO 0\n"
    "CAMERA_FOCAL_LEN 35,0\n"
    "CAM_TEX_SET 1,0,0,0\n"
    "CAM_TEX_DISABLE\n"
    "SPLIT_SCREEN_ENABLE 0,0,0,1\n"
    "CAMERA_CONTROL 0\n"
    "GOTO top\n";

// The model's part: 0-frame swipes, glow and the projected shadow at once, its light group,
// discretisation, and a damage level set again and again (the destruct set holds the general
// rows too).
const char kEffectsModel[] =
    "STATEMACHINE Destructable\n"
    "SMPARAM partCount 1\n"
    "SMPARAM partNames[0].name bench_part\n"
    "SMPARAM hitsPerLevel[0] 1\n"
    "SMPARAM keepModel 1\n"
    "LABEL top\n"
    "FX_SWIPE 0,1,0,0,0\n"
    "FX_SWIPE 0,1,1,1,0\n"
    "FX_SWIPE2 0,1,0,0.5,0,0\n"
    "FX_SWIPE3 0,1,0,0.5,0,0\n"
    "GLOWMAP_PLAY 1,2,1,0.5,0\n"
    "SET_PROJSHAD 1,0.5,0.5,0.5,1\n"
    "SET_LIGHTGROUP 3\n"
    "LIGHTS_DISCRETIZE 0,0\n"
    "SETDAM bench_part,2\n"
    "GOTO top\n";
// The light's part: set-up, a colour set and blends of no time, and a blend of another kind.
const char kEffectsLight[] =
    "STATEMACHINE GeneralPurpose\n"
    "LABEL top\n"
    "LIGHT_CREATE_POINT 0,0,0,255,200,100,1\n"
    "LIGHT_COLOR_SET 1,0.5,0,0,0,0,1,1\n"
    "LIGHT_BLEND_POINT 0,0,0,0,0,1,255,255,255\n"
    "LIGHT_BLEND_AMBIENT 1,255,0,0\n"
    "SET_LIGHTGROUP 2\n"
    "GOTO top\n";
// One instruction of each family: program control, triggers, objects, clocks, render state,
// media, lights, screen effects, physics, motion, paths and cameras on the destruct instance
// with its own row; the
// scene and effect-group rows on instances of their sets.
const char kFamiliesDestruct[] =
    "STATEMACHINE Destructable\n"
    "LABEL top\n"
    "SET_RECOVERY_POINT\n"
    "SETTRIGGER B1\n"
    "HIDE\n"
    "GAME_SPEED 1\n"
    "ZBUFFER 1,0\n"
    "SOUND_CHANNEL_SELECT 5\n"
    "SET_LIGHTGROUP 3\n"
    "FX_SWIPE 0,1,0,0,0\n"
    "PHYS2D_SET_GRAVITY 0,-10\n"
    "TRANS_VEL 1,0.001\n"
    "SPLINE_SPEED 1,0\n"
    "CAMERA_FOCAL_LEN 35,0\n"
    "SETDAM nothing,2\n"
    "GOTO top\n";
const char kFamiliesScene[] =
    "STATEMACHINE CoreSceneDispatch\n"
    "LABEL top\n"
    "ZEROTIMER\n"
    "GOTO top\n";
const char kFamiliesFx[] =
    "STATEMACHINE FXGroups\n"
    "LABEL top\n"
    "PARTICLES_TIME 0,0\n"
    "GOTO top\n";

std::once_flag gWorld;
Obj* gModel;
Obj* gMover;
Obj* gLight;

void WriteProgram(const std::string& root, const char* name, const char* text) {
  FILE* f = fopen((root + "/data/programs/" + name + ".txt").c_str(), "w");
  if (!f) abort();
  fputs(text, f);
  fclose(f);
}

// A straight key path of two keys, 1000 ms apart.
void BenchPath() {
  const size_t bytes = packfmt::kKanKeys + 2 * packfmt::kKanKeySize;
  ResNode* res = nullptr;
  ResCreate(&res, RESSUB_KAN, sizeof(ResNode) + bytes,
            RES_CREATE_CHILDREN | RES_CREATE_UNREGISTERED, "bench_path", 1);
  if (!res) abort();
  uint8_t* d = reinterpret_cast<uint8_t*>(res + 1);
  memset(d, 0, bytes);
  packfmt::PutU16(d + packfmt::kKanCount, 2);
  packfmt::PutF32(d + packfmt::kKanLength, 1000);
  for (int k = 0; k < 2; k++) {
    uint8_t* key = d + packfmt::kKanKeys + k * packfmt::kKanKeySize;
    packfmt::PutF32(key, 1000);
    packfmt::PutF32(key + 20, static_cast<float>(k));  // position x
    for (int i = 0; i < 3; i++) packfmt::PutF32(key + 32 + 4 * i, 1);
  }
  res->data = d;
  res->dataSize = bytes;
  if (ResRegister(res, 0) != 0) abort();
}

void World() {
  std::call_once(gWorld, [] {
    const std::string root = bench::InstallRoot();
    namespace fs = std::filesystem;
    fs::create_directories(root + "/data/prod/headers");
    fs::copy(ZQ_DATA_SET_DIR "/prod/headers", root + "/data/prod/headers",
             fs::copy_options::recursive);
    fs::create_directories(root + "/data/programs");
    WriteProgram(root, "control_scene", kControlScene);
    WriteProgram(root, "motion_camera", kMotionCamera);
    WriteProgram(root, "effects_model", kEffectsModel);
    WriteProgram(root, "effects_light", kEffectsLight);
    WriteProgram(root, "families_destruct", kFamiliesDestruct);
    WriteProgram(root, "families_scene", kFamiliesScene);
    WriteProgram(root, "families_fx", kFamiliesFx);
    if (ActionsRegister() != 0 || CoreRTDT_Init() != 0 || CoreStateMachinesInit() != 0 ||
        TriggersInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0 || ObjCreateRoots() != 0) {
      abort();
    }
    if (ResInit() != 0 || ResReset(0) != 0) abort();
    BenchPath();
    for (const char* name : {"control_scene", "motion_camera", "effects_model", "effects_light",
                             "families_destruct", "families_scene", "families_fx"}) {
      if (ProgramLoad(nullptr, name, nullptr, nullptr, 1, nullptr) != 0) abort();
    }
    ObjCreate(&gModel, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    if (!gModel) abort();
    Obj* lightVel = nullptr;
    if (ObjLightCreate(&gLight, nullptr, "bench_lamp", nullptr, 0) != 0 || !gLight) abort();
    ObjCreateUnlinked(&lightVel, OBJSUB_VEL, sizeof(ObjVel));
    if (!lightVel) abort();
    ObjAppendChild(gLight, lightVel);
    // The mover: a display object with a velocity child "base" and a key-animation child
    // "spline".
    ObjCreate(&gMover, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    if (!gMover) abort();
    Obj* vel = nullptr;
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    Obj* kan = nullptr;
    ObjCreateKan(&kan, OBJKAN_MODE_PATH, nullptr, ObjChildList(gMover));
    if (!vel || !kan) abort();
    snprintf(reinterpret_cast<ObjVel*>(vel)->name, OBJ_NAME_SIZE, "base");
    reinterpret_cast<ObjVel*>(vel)->scale = Vec3{1, 1, 1};
    ObjAppendChild(gMover, vel);
    snprintf(reinterpret_cast<ObjKeyAnim*>(kan)->name, OBJ_NAME_SIZE, "spline");
  });
}

void ControlScene(benchmark::State& state) {
  World();
  Obj* instance = nullptr;
  if (ObjRunProgram(&instance, gModel, "control_scene", nullptr) != 0 || !instance) abort();
  PSM_ExeContext* ctx = &reinterpret_cast<ObjExeContext*>(instance)->context;
  const int32_t before = ctx->steps;
  for (auto _ : state) {
    int32_t slice = 16;
    benchmark::DoNotOptimize(PSM_ExeContextStep(ctx, &slice));
  }
  state.SetItemsProcessed(ctx->steps - before);
  ObjKill(instance);
  ObjFreeKilled();
}
BENCHMARK(ControlScene);

void MotionCamera(benchmark::State& state) {
  World();
  Obj* instance = nullptr;
  if (ObjRunProgram(&instance, gMover, "motion_camera", nullptr) != 0 || !instance) abort();
  ObjExeContextBind(instance);
  PSM_ExeContext* ctx = &reinterpret_cast<ObjExeContext*>(instance)->context;
  const int32_t before = ctx->steps;
  for (auto _ : state) {
    int32_t slice = 16;
    benchmark::DoNotOptimize(PSM_ExeContextStep(ctx, &slice));
  }
  state.SetItemsProcessed(ctx->steps - before);
  ObjKill(instance);
  ObjFreeKilled();
}
BENCHMARK(MotionCamera);

// Steps the instances of the named programs on their owners in turn; items: their steps.
void StepPrograms(benchmark::State& state, const std::vector<std::pair<const char*, Obj*>>& runs) {
  World();
  std::vector<Obj*> instances;
  for (const auto& r : runs) {
    Obj* instance = nullptr;
    if (ObjRunProgram(&instance, r.second, r.first, nullptr) != 0 || !instance) abort();
    instances.push_back(instance);
  }
  int64_t before = 0;
  for (Obj* i : instances) before += reinterpret_cast<ObjExeContext*>(i)->context.steps;
  for (auto _ : state) {
    for (Obj* i : instances) {
      int32_t slice = 16;
      benchmark::DoNotOptimize(
          PSM_ExeContextStep(&reinterpret_cast<ObjExeContext*>(i)->context, &slice));
    }
  }
  int64_t after = 0;
  for (Obj* i : instances) after += reinterpret_cast<ObjExeContext*>(i)->context.steps;
  state.SetItemsProcessed(after - before);
  for (Obj* i : instances) ObjKill(i);
  ObjFreeKilled();
}

void EffectsDestruct(benchmark::State& state) {
  World();
  StepPrograms(state, {{"effects_model", gModel}, {"effects_light", gLight}});
}
BENCHMARK(EffectsDestruct);

void AllFamilies(benchmark::State& state) {
  World();
  StepPrograms(
      state, {{"families_destruct", gMover}, {"families_scene", gModel}, {"families_fx", gModel}});
}
BENCHMARK(AllFamilies);

}  // namespace
