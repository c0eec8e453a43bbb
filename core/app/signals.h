// Signal handling and system information. Fatal signals write a report (signal, fault details,
// registers, stack trace) to the game log and end the process with status 255; job-control and
// trap signals are reported and the program goes on. The handlers use async-signal-safe calls
// only; the "exceptions" and "traps" counts they record are added to the "system" audit at the
// next start (SignalApplyPendingCounts).
#pragma once
#include <signal.h>

enum { SIGNAL_FATAL_EXIT = 255 };

int xSysInit();
int xSysEarlyInit();
int xSysReset();
int xSysShutdown();

// Writes the signal's name ("SIGSEGV", or "<unknown SIG #n>"); -1 for a null buffer, else 0.
int SignalName(int sig, char* buffer, int size);
void SignalDump(int sig, siginfo_t* info, void* context);
void SignalFatalHandler(int sig, siginfo_t* info, void* context);
void SignalTrapHandler(int sig, siginfo_t* info, void* context);

// Adds the counts that handlers recorded since the last call (in this run or the one before) to
// the "system" audit; returns the number of events added, 0 when none was pending, -1 when the
// audit is not available (the counts are kept for the next attempt).
int SignalApplyPendingCounts();

// Processor clock in MHz from the processor information file; 0 when it cannot be read or
// holds no "MHz" line.
float xSysGetCpuMHz();
int xSysGetPlatformId();
int SysGetPlatformInfo(int kind, char* text, int size, int* numeric);
// Setting: the processor information file (null: "/proc/cpuinfo").
void SysSetCpuInfoPath(const char* path);
