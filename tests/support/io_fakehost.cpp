/*
 * Stands in for the host side of the I/O library by hooking its log and sleep calls. The hooks
 * record lines and sleep counts, possibly from the library's threads, and wake any test thread
 * blocked in WaitForLog or WaitForSleeps. One mutex guards both records and one condition variable
 * announces changes to either, so waiters check their own condition again after each wake-up.
 */
#include "tests/support/io_fakehost.h"

#include <stdarg.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "io/iolib.h"

namespace iotest {

static std::mutex gLock;
static std::condition_variable gLogged;
static std::vector<std::string> gLines;
static std::map<unsigned long, int> gSleeps;
static std::atomic<bool> gRealSleeps;

static int FakeLog(const char* format, ...) {
  // A longer message is cut to 4095 characters.
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line(text);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  {
    std::lock_guard<std::mutex> hold(gLock);
    gLines.push_back(line);
  }
  gLogged.notify_all();
  return 0;
}

static void FakeSleep(unsigned long us) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    // Whole milliseconds, rounded down: 1500 us counts under 1, and 999 us under 0.
    gSleeps[us / 1000]++;
  }
  gLogged.notify_all();
  if (gRealSleeps) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  } else {
    // Gives other threads a turn, so a loop that polls with short sleeps does not starve them.
    std::this_thread::yield();
  }
}

void SetRealSleeps(bool on) { gRealSleeps = on; }

void InstallFakeHost() {
  ClearLog();
  gRealSleeps = false;
  ClearSleeps();
  io_clock_hook_set(nullptr, nullptr);
  io_log_hook_set(FakeLog);
  io_sleep_hook_set(FakeSleep);
}

// The recorded lines and counts stay readable after the hooks are gone.
void RemoveFakeHost() {
  io_clock_hook_set(nullptr, nullptr);
  io_log_hook_set(nullptr);
  io_sleep_hook_set(nullptr);
}

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> hold(gLock);
  return gLines;
}

void ClearLog() {
  std::lock_guard<std::mutex> hold(gLock);
  gLines.clear();
}

std::vector<std::string> LogMatching(const std::string& text) {
  std::vector<std::string> out;
  // LogLines returns a copy, so the search runs without the lock and logging can go on.
  for (const auto& line : LogLines()) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

bool WaitForLog(const std::string& text) {
  std::unique_lock<std::mutex> hold(gLock);
  // Lines already logged count too: call ClearLog first to wait for a new one.
  return gLogged.wait_for(hold, std::chrono::seconds(20), [&] {
    for (const auto& line : gLines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

int SleepCount(unsigned ms) {
  std::lock_guard<std::mutex> hold(gLock);
  auto it = gSleeps.find(ms);
  return it == gSleeps.end() ? 0 : it->second;
}

bool WaitForSleeps(unsigned ms, int count) {
  std::unique_lock<std::mutex> hold(gLock);
  return gLogged.wait_for(hold, std::chrono::seconds(20), [&] {
    auto it = gSleeps.find(ms);
    // Satisfied by count or more sleeps since the last clearing. A length never slept has no
    // entry, so even a count of 0 waits for the first one.
    return it != gSleeps.end() && it->second >= count;
  });
}

void ClearSleeps() {
  std::lock_guard<std::mutex> hold(gLock);
  gSleeps.clear();
}

}  // namespace iotest
