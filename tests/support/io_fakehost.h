// A fake host for the I/O library: a clock the test sets, sleeps that return at once (counted
// by length), and a log that keeps every line.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace iotest {

// Installs the clock, log and sleep hooks (clock at 0, log and sleep counts empty).
void InstallFakeHost();
// Takes the hooks away again.
void RemoveFakeHost();

void SetClock(uint64_t ms);
void AdvanceClock(uint64_t ms);

std::vector<std::string> LogLines();
void ClearLog();
// Waits until a line containing `text` was logged; false when none came within a generous
// bound (a hung thread, not a timing check).
bool WaitForLog(const std::string& text);
// Lines containing `text`, in order.
std::vector<std::string> LogMatching(const std::string& text);

// How many sleeps of exactly `ms` milliseconds the library has made.
int SleepCount(unsigned ms);
// Waits until the library has made `count` sleeps of `ms` milliseconds (bounded like WaitForLog).
bool WaitForSleeps(unsigned ms, int count);
void ClearSleeps();

}  // namespace iotest
