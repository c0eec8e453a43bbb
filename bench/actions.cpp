// Program actions: instructions per second (one core) of the engine's tight program of core
// actions (CoreLoop, as bench/psm.cpp's), and of a program that runs once round each action of
// the program-control, trigger, object and clock, scene and render-state families that neither
// waits nor needs GL, on a display object in an object world (ControlScene). ControlScene is to
// reach at least 0.2 x CoreLoop.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>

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
#include "objects/objprogram.h"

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

std::once_flag gWorld;
Obj* gModel;

void World() {
  std::call_once(gWorld, [] {
    const std::string root = bench::InstallRoot();
    namespace fs = std::filesystem;
    fs::create_directories(root + "/data/prod/headers");
    fs::copy(ZQ_DATA_SET_DIR "/prod/headers", root + "/data/prod/headers",
             fs::copy_options::recursive);
    fs::create_directories(root + "/data/programs");
    FILE* f = fopen((root + "/data/programs/control_scene.txt").c_str(), "w");
    if (!f) abort();
    fputs(kControlScene, f);
    fclose(f);
    if (ActionsRegister() != 0 || CoreRTDT_Init() != 0 || CoreStateMachinesInit() != 0 ||
        TriggersInit() != 0 || ObjInit() != 0 || ObjReset(0) != 0 || ObjCreateRoots() != 0) {
      abort();
    }
    if (ProgramLoad(nullptr, "control_scene", nullptr, nullptr, 1, nullptr) != 0) abort();
    ObjCreate(&gModel, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    if (!gModel) abort();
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

}  // namespace

BENCHMARK_MAIN();
