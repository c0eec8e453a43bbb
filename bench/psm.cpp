// State-machine engine: instructions per second of a tight program (GOTO, DO, LOOP and a
// trivial action), and the per-frame cost of stepping 1,000 program instances.
#include <benchmark/benchmark.h>

#include <vector>

#include "datatypes/psm.h"
#include "datatypes/psmexec.h"

static int32_t Nop(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) { return PSM_NEXT; }

namespace {
struct Machine {
  PSM_StateMachine set;
  PSM_Program program;
  Machine(const char* text) {
    PSM_Init(nullptr, nullptr, nullptr);
    PSM_StateMachineInit(&set, "Bench", "NULL", nullptr, nullptr, nullptr);
    PSM_StateMachineAddCoreActions(&set);
    static const PSM_Action kNop[] = {{100, "NOP", "NULL", 0, 0, Nop, nullptr}};
    PSM_StateMachineAddActions(&set, kNop, 1);
    PSM_ProgramInit(&program, "bench", nullptr, nullptr, nullptr);
    PSM_ProgramParse(&program, &set, text);
  }
  ~Machine() {
    PSM_ProgramFree(&program);
    PSM_StateMachineFree(&set);
    PSM_Shutdown();
  }
};
}  // namespace

// Never waits: every step runs until the loop limit (100 again-now results) ends it.
static void BM_TightProgram(benchmark::State& state) {
  Machine m("LABEL top\nDO 10\nNOP\nNOP\nLOOP\nGOTO top\n");
  PSM_ExeContext ctx;
  PSM_ExeContextInit(&ctx, &m.set, nullptr, &m.program, nullptr, nullptr);
  ctx.loopLimit = 100;
  for (auto _ : state) {
    int32_t slice = 16;
    benchmark::DoNotOptimize(PSM_ExeContextStep(&ctx, &slice));
  }
  state.SetItemsProcessed(ctx.steps);  // handler calls (instructions run)
  PSM_ExeContextFree(&ctx);
}
BENCHMARK(BM_TightProgram);

// 1,000 instances of a program that waits most frames and does a little work between waits.
static void BM_ThousandInstancesPerFrame(benchmark::State& state) {
  Machine m("LABEL top\nMSLEEP 48\nNOP\nDO 2\nNOP\nLOOP\nSLOOP 1\nGOTO top\n");
  std::vector<PSM_ExeContext> contexts(1000);
  for (auto& c : contexts) {
    PSM_ExeContextInit(&c, &m.set, nullptr, &m.program, nullptr, nullptr);
    c.loopLimit = 100;
  }
  for (auto _ : state) {
    for (auto& c : contexts) {
      int32_t slice = 16;
      benchmark::DoNotOptimize(PSM_ExeContextStep(&c, &slice));
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)contexts.size());
  for (auto& c : contexts) PSM_ExeContextFree(&c);
}
BENCHMARK(BM_ThousandInstancesPerFrame)->Unit(benchmark::kMicrosecond);
