// One process resume and yield (a scheduler pass over one process that sleeps for no frames)
// against the bare switch underneath: a pair of register switches to a context and back
// (Boost.Context's jump_fcontext, which saves the callee-saved registers and nothing else).
#include <benchmark/benchmark.h>
#include <string.h>

#include <boost/context/detail/fcontext.hpp>
#include <vector>

#include "core/proc.h"

namespace {

namespace ctx = boost::context::detail;

void Spinner(void*) {
  for (;;) ProcSleepFrames(0);
}

void ProcResumeYield(benchmark::State& state) {
  ProcInit();
  ProcDef def;
  memset(&def, 0, sizeof def);
  strcpy(def.name, "Spinner");
  def.run = Spinner;
  def.priority = 1;
  ProcAddDef(&def);
  ProcStart("Spinner", nullptr);
  ProcRunAll();  // first slice
  for (auto _ : state) ProcRunAll();
  ProcInit();
}
BENCHMARK(ProcResumeYield);

void SwitchBack(ctx::transfer_t from) {
  for (;;) from = ctx::jump_fcontext(from.fctx, nullptr);
}

void ProcResumeYield_Peer(benchmark::State& state) {
  std::vector<char> stack(256 * 1024);
  ctx::fcontext_t fiber = ctx::make_fcontext(stack.data() + stack.size(), stack.size(), SwitchBack);
  for (auto _ : state) fiber = ctx::jump_fcontext(fiber, nullptr).fctx;
}
BENCHMARK(ProcResumeYield_Peer);

}  // namespace
