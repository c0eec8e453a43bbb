// The cabinet's runs have no clock of their own but their CTest time-out: a run on a slow or
// loaded machine goes on as long as it moves; only a run that stops moving (a hang) is ended, and
// says so.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cabinet.h"

namespace {

using namespace std::chrono_literals;

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// A run of 60 s of real time in steps of 20 s, each far within the 30 s a hang takes.
TEST(CabinetClock, ASlowRunThatMovesIsNeverCutShort) {
  cabinet::Options options;
  options.renderEvery = 0;
  options.capture = false;
  options.stallSeconds = 30;
  const auto failures = cabinet::RunCabinet(
      [](cabinet::Run& run) {
        for (int i = 0; i < 3; i++) {
          run.Frames(10);
          std::this_thread::sleep_for(20s);
        }
        run.Frames(10);
      },
      options);
  EXPECT_TRUE(failures.empty()) << Lines(failures);
}

}  // namespace
