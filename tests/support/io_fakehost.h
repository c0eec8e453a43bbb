// A fake host for the I/O library: sleeps that return at once (counted by length) and a log that
// keeps every line. The library's clock is the monotonic clock, which the test's FakeClock
// (tests/support/fake_clock.h) moves.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace iotest {

// Installs the log and sleep hooks (log and sleep counts empty) and takes away any clock hook,
// so that the library reads the monotonic clock.
void InstallFakeHost();
// Takes the hooks away again (a clock hook InputInit installed too).
void RemoveFakeHost();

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
// On: the sleeps also take their time (still counted), for a pass count that stands for a time
// the test's peer thread needs; off again by InstallFakeHost.
void SetRealSleeps(bool on);

}  // namespace iotest
