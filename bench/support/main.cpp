// The entry of every benchmark program: Google Benchmark's own, except for tables in CSV
// (--benchmark_format=csv on the screen, --benchmark_out_format=csv in the --benchmark_out
// file). The library's CSV reporter takes its columns from the first case it reports and stops
// the program at a counter that case did not set, so cases with counters of their own (or a
// case that fails before setting them) could not be listed beside others. Here the runs are
// gathered and printed once every case has run, with a column for each counter any case set;
// a run without that counter leaves its cell empty.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class CsvOfAllCounters : public benchmark::CSVReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    runs_.insert(runs_.end(), runs.begin(), runs.end());
  }
  // The library's reporter takes its columns from the first run it is given: a run that holds
  // every counter is reported first into a string, and only the header line of that is kept.
  void Finalize() override {
    if (runs_.empty()) return;
    Run all = runs_.front();
    for (const Run& r : runs_) all.counters.insert(r.counters.begin(), r.counters.end());
    std::ostream& out = GetOutputStream();
    std::ostringstream header;
    SetOutputStream(&header);
    benchmark::CSVReporter::ReportRuns({all});
    SetOutputStream(&out);
    const std::string text = header.str();
    out << text.substr(0, text.find('\n') + 1);
    benchmark::CSVReporter::ReportRuns(runs_);
    runs_.clear();
  }

 private:
  std::vector<Run> runs_;
};
#pragma GCC diagnostic pop

// The value the library takes for a flag: the last --name=value on the command line, else the
// environment's NAME, else fallback.
std::string FlagValue(int argc, char** argv, const char* name, const char* env,
                      const char* fallback) {
  const std::string prefix = std::string("--") + name + "=";
  std::string value;
  bool found = false;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      value = argv[i] + prefix.size();
      found = true;
    }
  }
  if (found) return value;
  const char* e = getenv(env);
  return e ? e : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  char arg0[] = "benchmark";
  char* args0 = arg0;
  if (!argv) {
    argc = 1;
    argv = &args0;
  }
  // Read before Initialize, which takes the library's flags out of argv.
  const bool csvShown =
      FlagValue(argc, argv, "benchmark_format", "BENCHMARK_FORMAT", "console") == "csv";
  const bool csvFile =
      !FlagValue(argc, argv, "benchmark_out", "BENCHMARK_OUT", "").empty() &&
      FlagValue(argc, argv, "benchmark_out_format", "BENCHMARK_OUT_FORMAT", "json") == "csv";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::unique_ptr<CsvOfAllCounters> shown, file;
  if (csvShown) shown.reset(new CsvOfAllCounters);
  if (csvFile) file.reset(new CsvOfAllCounters);
  benchmark::RunSpecifiedBenchmarks(shown.get(), file.get());
  benchmark::Shutdown();
  return 0;
}
