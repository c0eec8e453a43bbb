// A worker job's round trip (submit, the worker thread runs it, barrier) against the same round
// trip through a plain mutex and condition-variable queue served by one thread. The real time
// is the latency; the CPU time is the whole process's (both threads), so that a side that polls
// instead of sleeping pays for it.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/mempool.h"
#include "core/workerbee.h"

namespace {

std::once_flag gInit;

void InitPools() { std::call_once(gInit, MMS_InitDefault); }

void Work(void* object) { ++*static_cast<long*>(object); }

// The barrier does not help, so the worker thread runs every job.
void WorkerBeeRoundTrip(benchmark::State& state) {
  InitPools();
  WorkerBee_Init();
  long done = 0;
  for (auto _ : state) {
    WorkerBeeSubmit(Work, &done, 0);
    WorkerBeeUpdate(0);
  }
  WorkerBee_Shutdown();
  benchmark::DoNotOptimize(done);
}
BENCHMARK(WorkerBeeRoundTrip)->MeasureProcessCPUTime()->UseRealTime();

void WorkerBeeRoundTrip_Peer(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable wake, finished;
  std::deque<long*> jobs;
  long completed = 0, done = 0;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [&] { return stop || !jobs.empty(); });
      if (stop) return;
      long* job = jobs.front();
      jobs.pop_front();
      ++*job;
      completed++;
      finished.notify_one();
    }
  });
  long submitted = 0;
  for (auto _ : state) {
    std::unique_lock<std::mutex> hold(lock);
    jobs.push_back(&done);
    submitted++;
    wake.notify_one();
    finished.wait(hold, [&] { return completed == submitted; });
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    stop = true;
  }
  wake.notify_one();
  worker.join();
  benchmark::DoNotOptimize(done);
}
BENCHMARK(WorkerBeeRoundTrip_Peer)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
