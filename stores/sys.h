// The system module: the cabinet's bookkeeping of its own running time, and the reboot requests
// that end the frame loop with an exit code for the program that started the game.
// Depends on: core/clock, core/gamelog, core/proc, stores/audit ("system"), stores/adjust (the
// date adjustments); the board outputs, telemetry and signal layer of the layers above only
// through SysServices.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/statvfs.h>
#include <time.h>

// RTDT record type "SystemAudit", the record of the audit "system".
struct SystemAudit {
  uint32_t watchdogs;        // board watchdog events (the input loop)
  uint32_t exceptions;       // fatal signals
  uint32_t traps;            // non-fatal signals
  uint32_t maint_watchdogs;  // exits for a power-cycle request
  uint32_t maint_reboots;    // exits for a reboot request
  uint32_t vioEventDrops;    // board events lost to a full event ring (the input loop)
  uint32_t uptime;           // seconds the program has run
  int32_t lastUnforcedReboot;
  uint32_t ZQ_SpaceAvail;  // KiB
  uint32_t Root_SpaceAvail;
  uint32_t ZQ_SpaceTotal;
  uint32_t Root_SpaceTotal;
};
static_assert(offsetof(SystemAudit, exceptions) == 4, "SystemAudit layout");
static_assert(offsetof(SystemAudit, uptime) == 24, "SystemAudit layout");
static_assert(sizeof(SystemAudit) == 48, "SystemAudit layout");

// Exit codes of the program.
enum {
  SYS_EXIT_RESTART = 222,        // restart the game program
  SYS_EXIT_REBOOT = 223,         // reboot the computer (operator menu, periodic reboot)
  SYS_EXIT_REBOOT_OTHER = 224,   // reboot the computer
  SYS_EXIT_FACTORY_RESET = 225,  // ended at once by the operator menu
  SYS_EXIT_POWER_CYCLE = 226,    // power cycle (operator menu, device that stays lost)
  SYS_EXIT_FATAL_SIGNAL = 255,
};
// Force values of a request: forced requests are always granted (outside the operator menu).
enum { SYS_FORCE_FORCED = 2 };
// The least time between two unforced reboots, in seconds (a request within it is dropped).
enum { SYS_UNFORCED_REBOOT_GAP = 14399 };

// The game's reboot veto: answers above 0 let an unforced request go ahead.
typedef int (*SysRebootVeto)(int force);

// System state: the flag word stamped into new objects (bits 4 and 5 hold the tag), the current
// new-object tag and the system start time (a date, on the wall clock).
struct SysState {
  uint16_t newObjectFlags;
  int32_t newObjectTag;
  time_t startTime;
};

// Reboot state.
struct SysRebootState {
  int32_t pendingCode;  // 0 none
  int32_t pendingForce;
  SysRebootVeto veto;
  int32_t periodicSeconds;  // 0 off
  int32_t periodicHour;     // -1 any hour
  int32_t periodicCode;     // 0 means 223
  int32_t refusalLogged;
};

// The device bit of the board watchdog in the I/O library's device mask.
enum { SYS_DEVICE_WATCHDOG = 0x100 };

// What the system module uses of the layers above it. The top layer fills the table at start-up
// (AppBindServices); tests replace members with recording fakes and SysServicesDefault puts the
// defaults back. A null member is not installed and acts as its default:
//   watchdogKick, telemetryUpdateAll, outputUpdate  nothing
//   deviceMaskTest  no device is enabled
//   signalLayerInit, signalLayerReset, signalLayerShutdown  nothing, 0
// Two members are test hooks with the real function as their default: procIsRunning
// (ProcIsRunning) and statvfs (statvfs(2)).
struct SysServices {
  int (*procIsRunning)(const char* name);
  int (*deviceMaskTest)(uint32_t bits);
  int (*watchdogKick)(int timeout, int force);
  int (*telemetryUpdateAll)(int now);
  int (*outputUpdate)();
  int (*statvfs)(const char* path, struct statvfs* out);
  int (*signalLayerInit)();  // installs the signal handlers
  int (*signalLayerReset)();
  int (*signalLayerShutdown)();
};
SysServices* SysGetServices();
void SysServicesDefault();

// Clears the system and reboot state, notes the start time, then runs the signal layer's
// start-up; its result.
int SysInit();
// The system module's reset (0) and shutdown steps.
int SysReset(int flag);
int SysShutdown();
// Once per frame: 0, or the pending code when the request is granted.
int SysTick();

void SysRebootRequest(int code, int force, const char* description);
void SysRebootCancel(int code, int force, const char* description);
void SysSetPeriodicReboot(int seconds);
void SysSetPeriodicRebootCode(int seconds, int code);
void SysSetPeriodicRebootAt(int seconds, int code, int hour);
void SysSetRebootVeto(SysRebootVeto hook);
void SysDisableDiskAudit();
void SysCountException();
void SysCountTrap();

const SysState* SysGetState();
// Seconds of the monotonic clock since SysInit (0 before it): the program's uptime, which
// setting the date does not move.
int64_t SysUptimeSeconds();
const SysRebootState* SysGetRebootState();
// The tick counter (one per frame).
uint32_t SysGetTickCount();

// The tag carried by objects created from now on (0 to 3); returns the previous tag.
int ObjSetNewTag(int tag);
int ObjGetNewTag();
