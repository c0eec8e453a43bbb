// Signal handling and system information. Faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGSYS, and the other fatal signals) write a report (signal, fault details, registers, stack
// trace) to the game log and end the process with status 255; a thread that faults while another
// writes the report waits for that report instead of cutting it. Termination requests (SIGTERM,
// SIGINT, SIGHUP) are noted and logged: the frame loop then ends through the orderly shutdown
// (queued saves written, threads joined) and the program exits with 255; a second request while
// stopping is noted and ignored, a third ends the process once the queued saves are written.
// Job-control and trap signals are reported and the program goes on. The handlers use
// async-signal-safe calls only; the "exceptions" and "traps" counts they record are added to the
// "system" audit at the next start (SignalApplyPendingCounts). Depends on: core/datetime,
// core/fileaccess, core/fileutil, core/gamelog, core/savequeue, core/strcopy, core/strformat,
// stores/health.
#pragma once
#include <signal.h>

enum { SIGNAL_FATAL_EXIT = 255 };

int xSysInit();
// Installs only the termination-request handlers (the program's very first step, so that a
// request during the start-up is noted rather than ending the process before its log exists).
int SignalInstallStopHandlers();
int xSysEarlyInit();
int xSysReset();
int xSysShutdown();

// Writes the signal's name ("SIGSEGV", or "<unknown SIG #n>"); -1 for a null buffer, else 0.
int SignalName(int sig, char* buffer, int size);
void SignalDump(int sig, siginfo_t* info, void* context);
void SignalFatalHandler(int sig, siginfo_t* info, void* context);
void SignalTrapHandler(int sig, siginfo_t* info, void* context);
void SignalTermHandler(int sig, siginfo_t* info, void* context);

// The termination request noted so far (its signal number), or 0.
int SignalStopRequested();
// Forgets a noted request (tests).
void SignalClearStopRequest();
// Writes the program's last line for a stop on request: "Program stopped by SIGTERM (15), exit
// status 255" (async-signal-safe, without the memory pools).
void SignalLogStopped(int sig, int status);
// The name of a signal's si_code ("SEGV_MAPERR", "SI_USER", ...; null when unknown).
const char* SignalCodeName(int sig, int code);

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
