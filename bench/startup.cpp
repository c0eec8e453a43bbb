// The game program's whole start-up on the project's data set: AppInit (the memory pools, the
// configuration, the key files, the engine's and the game's start-up steps), the first
// FrameStep and AppShutdown, as the program runs them, in a temporary install folder staged as
// the game's own (the data set with what the build made from it, key files of its own). Every run
// is a fresh process (a fork), so each one starts as the program does, with nothing set up by a run
// before it. The counters split a run into its parts, in milliseconds: init_ms (AppInit), frame_ms
// (the first frame), first_frame_ms (the two together: what a player waits for) and shutdown_ms;
// page_faults counts the minor page faults of the start-up (AppInit and the first frame): memory
// touched for the first time; main_cpu_ms the main thread's CPU time (user and system) over the
// same span, a figure that a loaded machine disturbs less than the elapsed time. The video start
// (VidInit: the window, the GL context and the driver's loading, outside the program's own work) is
// measured apart: vidinit_ms, vidinit_faults and vidinit_cpu_ms, and the start-up without it in
// rest_ms, rest_faults and rest_cpu_ms. With ZQ_STARTUP_STEPS set, each named step that takes over
// 3 ms or 100 page faults is printed to stderr with its figures (nested steps indented).
//
// The peer reads every file of the same data set, the version file and the key files with plain
// open/read/close, in a fresh process too: the least any start-up that loads them must spend.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "app/steps.h"
#include "core/fileaccess.h"
#include "bench/support/game_stage.h"

namespace {

long MinorFaults() {
  struct rusage usage;
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

double ThreadCpuMs() { return bench::ClockMs(CLOCK_THREAD_CPUTIME_ID); }

double NowMs() { return bench::ClockMs(CLOCK_MONOTONIC); }

// The parts of one run, as the child measured them.
struct Run {
  double init, frame, shutdown, faults, cpu;
  double vidMs, vidFaults, vidCpu;
};

// The video start's figures in the child, and the steps' print-out.
struct StepFigures {
  double ms, faults, cpu;
} gVid;
bool gPrintSteps;
int gDepth;

int MeasureStep(const char* name, StepFn fn) {
  const long faults = MinorFaults();
  const double cpu = ThreadCpuMs();
  const double t0 = NowMs();
  ++gDepth;
  const int r = fn ? fn() : 0;
  --gDepth;
  const StepFigures f = {NowMs() - t0, static_cast<double>(MinorFaults() - faults),
                         ThreadCpuMs() - cpu};
  if (strcmp(name, "VidInit") == 0) gVid = f;
  if (gPrintSteps && (f.ms > 3 || f.faults > 100)) {
    fprintf(stderr, "%*s%-28s %8.1f ms %8.1f ms CPU %7.0f faults\n", gDepth * 2, "", name, f.ms,
            f.cpu, f.faults);
  }
  return r;
}

void Report(benchmark::State& state, const Run& total) {
  using benchmark::Counter;
  state.counters["init_ms"] = Counter(total.init, Counter::kAvgIterations);
  state.counters["frame_ms"] = Counter(total.frame, Counter::kAvgIterations);
  state.counters["first_frame_ms"] = Counter(total.init + total.frame, Counter::kAvgIterations);
  state.counters["shutdown_ms"] = Counter(total.shutdown, Counter::kAvgIterations);
  state.counters["page_faults"] = Counter(total.faults, Counter::kAvgIterations);
  state.counters["main_cpu_ms"] = Counter(total.cpu, Counter::kAvgIterations);
  if (total.vidMs <= 0) return;
  state.counters["vidinit_ms"] = Counter(total.vidMs, Counter::kAvgIterations);
  state.counters["vidinit_faults"] = Counter(total.vidFaults, Counter::kAvgIterations);
  state.counters["vidinit_cpu_ms"] = Counter(total.vidCpu, Counter::kAvgIterations);
  state.counters["rest_ms"] =
      Counter(total.init + total.frame - total.vidMs, Counter::kAvgIterations);
  state.counters["rest_faults"] = Counter(total.faults - total.vidFaults, Counter::kAvgIterations);
  state.counters["rest_cpu_ms"] = Counter(total.cpu - total.vidCpu, Counter::kAvgIterations);
}

void StartupSequence(benchmark::State& state) {
  const std::string root = bench::TheGameStage().root;
  // A display is used when there is one, as the game would; without one SDL's dummy driver.
  if (!getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  Run total = {};
  for (auto _ : state) {
    Run run = {};
    const bool ok = bench::RunInChild(
        [&root] {
          static char name[] = "game";
          char* argv[] = {name, nullptr};
          FileAccess_SetInstallRoot(root.c_str());
          gPrintSteps = getenv("ZQ_STARTUP_STEPS") != nullptr;
          StepSetInterposer(MeasureStep);
          const long faults = MinorFaults();
          const double cpu = ThreadCpuMs();
          const double t0 = NowMs();
          AppInit(1, argv);
          const double t1 = NowMs();
          FrameStep(0);
          const double t2 = NowMs();
          const long startupFaults = MinorFaults() - faults;
          const double startupCpu = ThreadCpuMs() - cpu;
          AppShutdown();
          return Run{t1 - t0,    t2 - t1, NowMs() - t2, static_cast<double>(startupFaults),
                     startupCpu, gVid.ms, gVid.faults,  gVid.cpu};
        },
        &run);
    if (!ok) {
      state.SkipWithError("the start-up's process failed");
      break;
    }
    state.SetIterationTime((run.init + run.frame + run.shutdown) / 1e3);
    total.init += run.init;
    total.frame += run.frame;
    total.shutdown += run.shutdown;
    total.faults += run.faults;
    total.cpu += run.cpu;
    total.vidMs += run.vidMs;
    total.vidFaults += run.vidFaults;
    total.vidCpu += run.vidCpu;
  }
  Report(state, total);
}
BENCHMARK(StartupSequence)->UseManualTime()->Unit(benchmark::kMillisecond);

void ReadPath(const std::string& path, std::vector<char>* buffer, size_t* bytes) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ReadPath(path + "/" + e->d_name, buffer, bytes);
    }
    closedir(dir);
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  if (buffer->size() < static_cast<size_t>(st.st_size)) buffer->resize(st.st_size);
  ssize_t n;
  while ((n = read(fd, buffer->data(), buffer->size())) > 0) *bytes += n;
  close(fd);
}

void StartupSequence_Peer(benchmark::State& state) {
  const std::string root = bench::TheGameStage().root;
  Run total = {};
  for (auto _ : state) {
    Run run = {};
    const bool ok = bench::RunInChild(
        [&root] {
          const long faults = MinorFaults();
          const double cpu = ThreadCpuMs();
          const double t0 = NowMs();
          std::vector<char> buffer;
          size_t bytes = 0;
          for (const char* part :
               {"/data", "/version.txt", "/zquser/keytable.bin", "/zquser/filetestkeys.bin"}) {
            ReadPath(root + part, &buffer, &bytes);
          }
          benchmark::DoNotOptimize(bytes);
          const double ms = NowMs() - t0;
          return Run{ms, 0, 0, static_cast<double>(MinorFaults() - faults), ThreadCpuMs() - cpu,
                     0,  0, 0};
        },
        &run);
    if (!ok) {
      state.SkipWithError("the reading process failed");
      break;
    }
    state.SetIterationTime(run.init / 1e3);
    total.init += run.init;
    total.faults += run.faults;
    total.cpu += run.cpu;
  }
  Report(state, total);
}
BENCHMARK(StartupSequence_Peer)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
