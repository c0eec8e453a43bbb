/*
 * Keeps the running time, disk space and fault counters of the "system" audit and decides when a
 * reboot request may end the frame loop. Requests and periodic settings are stored in gReboot;
 * SysTick, called once a frame, does the periodic work by tick count and then either holds the
 * pending request or returns its code. Counters are changed in the live audit record and followed
 * by Aud_Save. Calls to the upper layers go through gServices, which SysInit uses but does not
 * reset, so the table has to be filled before SysInit for the signal layer to start.
 */
#include "stores/sys.h"

#include <string.h>

#include "core/clock.h"
#include "core/gamelog.h"
#include "core/proc.h"
#include "stores/adjust.h"
#include "stores/audit.h"

static SysState gState;
// The -1 is periodicHour, any hour; a plain zero there would mean midnight.
static SysRebootState gReboot = {0, 0, nullptr, 0, -1, 0, 0};

// Tick state. Uptime and the periodic reboot count monotonic seconds, which setting the date
// leaves alone.
static uint32_t gTickCount;
static int64_t gStartSeconds;
// The monotonic second up to which running time has already been added to the audit.
static int64_t gUptimeBase;
static int gUptimeStarted;
static int gDiskAuditDone;
static int gDiskAuditDisabled;

static int RealStatvfs(const char* path, struct statvfs* out) { return statvfs(path, out); }

// The entries are positional and must keep the member order of SysServices.
static const SysServices kDefaultServices = {
    ProcIsRunning, nullptr, nullptr, nullptr, nullptr, RealStatvfs, nullptr, nullptr, nullptr,
};
static SysServices gServices = kDefaultServices;

SysServices* SysGetServices() { return &gServices; }
void SysServicesDefault() { gServices = kDefaultServices; }

// The services with their defaults for members that are not installed.
static int ProcRunning(const char* name) {
  // Reads the table on every call, so a member replaced or set to null later takes effect at once.
  return (gServices.procIsRunning ? gServices.procIsRunning : ProcIsRunning)(name);
}
static int Statvfs(const char* path, struct statvfs* out) {
  return (gServices.statvfs ? gServices.statvfs : RealStatvfs)(path, out);
}

// Seconds of the wall clock: dates and stored time stamps.
static time_t Now() { return TimeNowSec(); }
// Seconds of the monotonic clock: intervals.
static int64_t MonoSeconds() { return ClockMonoUs() / 1000000; }

// A start time above 0 serves as the sign that SysInit has run.
int64_t SysUptimeSeconds() { return gState.startTime > 0 ? MonoSeconds() - gStartSeconds : 0; }

static SystemAudit* SystemRecord() { return static_cast<SystemAudit*>(Aud_GetRecord("system")); }

int SysInit() {
  memset(&gState, 0, sizeof gState);
  // This also drops the veto hook and the periodic settings, so they have to be set after SysInit.
  // The hour is put back to -1 below, since 0 would restrict periodic reboots to midnight.
  memset(&gReboot, 0, sizeof gReboot);
  gState.startTime = Now();
  gStartSeconds = MonoSeconds();
  gReboot.periodicHour = -1;
  gTickCount = 0;
  gUptimeBase = 0;
  gUptimeStarted = 0;
  gDiskAuditDone = 0;
  gDiskAuditDisabled = 0;
  return gServices.signalLayerInit ? gServices.signalLayerInit() : 0;
}

int SysReset(int) {
  if (gServices.signalLayerReset) gServices.signalLayerReset();
  return 0;
}

int SysShutdown() { return gServices.signalLayerShutdown ? gServices.signalLayerShutdown() : 0; }

const SysState* SysGetState() { return &gState; }
const SysRebootState* SysGetRebootState() { return &gReboot; }
uint32_t SysGetTickCount() { return gTickCount; }

void SysRebootRequest(int code, int force, const char* description) {
  if (description) {
    GameLog("System received reboot request! Code=%d, Force=%d, Descr='%s'\n", code, force,
            description);
  } else {
    GameLog("System received reboot request! Code=%d, Force=%d, Descr='NULL'\n", code, force);
  }
  // An unforced request is dropped while the gap since the last granted one lasts, the end
  // included: with a stamp of 10000 it is refused up to second 24399 and accepted from 24400. The
  // stamp is widened to time_t before the addition, so the sum is not made in 32 bits. Without a
  // record there is no stamp to compare and the request is accepted.
  if (force != SYS_FORCE_FORCED) {
    SystemAudit* record = SystemRecord();
    if (record &&
        static_cast<time_t>(record->lastUnforcedReboot) + SYS_UNFORCED_REBOOT_GAP >= Now()) {
      GameLog("System ignoring reboot request! (not enough time since last unforced reboot)\n");
      return;
    }
  }
  // There is one slot: a newer accepted request replaces the waiting one and may log its own
  // refusal again.
  gReboot.pendingCode = code;
  gReboot.pendingForce = force;
  gReboot.refusalLogged = 0;
}

void SysRebootCancel(int code, int force, const char* description) {
  if (description) {
    GameLog("System received reboot cancel! Code=%d, Force=%d, Descr='%s'\n", code, force,
            description);
  } else {
    GameLog("System received reboot cancel! Code=%d, Force=%d, Descr='NULL'\n", code, force);
  }
  // Code and force must both match, so a caller cannot withdraw a different request that has since
  // taken the slot.
  if (code == gReboot.pendingCode && force == gReboot.pendingForce) {
    gReboot.pendingCode = 0;
    gReboot.pendingForce = 0;
    gReboot.refusalLogged = 0;
  }
}

void SysSetPeriodicReboot(int seconds) {
  // Leaves the code and hour of an earlier call in force.
  gReboot.periodicSeconds = seconds;
  GameLog("System set up periodic reboot after %d sec\n", seconds);
}

void SysSetPeriodicRebootCode(int seconds, int code) {
  gReboot.periodicSeconds = seconds;
  gReboot.periodicCode = code;
  GameLog("System set up periodic reboot after %d sec with code %d\n", seconds, code);
}

void SysSetPeriodicRebootAt(int seconds, int code, int hour) {
  gReboot.periodicSeconds = seconds;
  gReboot.periodicCode = code;
  gReboot.periodicHour = hour;
  GameLog("System set up periodic reboot after %d sec with code %d at %d:00 hour\n", seconds, code,
          hour);
}

void SysSetRebootVeto(SysRebootVeto hook) { gReboot.veto = hook; }
void SysDisableDiskAudit() { gDiskAuditDisabled = 1; }

// The offset must be that of a uint32_t field of SystemAudit, as it is turned straight into a
// counter pointer.
static void CountInSystemAudit(size_t offset) {
  SystemAudit* record = SystemRecord();
  if (!record) return;
  uint32_t* counter = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(record) + offset);
  ++*counter;
  Aud_Save("system");
}

void SysCountException() { CountInSystemAudit(offsetof(SystemAudit, exceptions)); }
void SysCountTrap() { CountInSystemAudit(offsetof(SystemAudit, traps)); }

// Keeps the operator's date adjustments in step with the clock.
static void UpdateDateAdjustments(time_t now) {
  struct tm local;
  localtime_r(&now, &local);
  struct {
    const char* name;
    int value;
  } const values[] = {
      {"month", local.tm_mon + 1},
      {"day", local.tm_mday},
      {"year", local.tm_year + 1900},
      {"time", local.tm_hour * 60 + local.tm_min},
  };
  // Writes and saves just the values that differ, so an unchanged date costs no save. The time is
  // in minutes of the day: 13:05 is 785.
  for (const auto& v : values) {
    if (Adj_GetInt("dateTime", v.name) != v.value) {
      Adj_SetInt("dateTime", v.name, v.value);
      Adj_Save("dateTime", v.name);
    }
  }
}

static void RecordDiskSpace(SystemAudit* record) {
  struct statvfs fs;
  if (Statvfs("/zq/game", &fs) != 0) return;
  // Block counts become KiB through the block size: with 4096-byte blocks k is 4, and 1000 free
  // blocks give 4000.
  uint32_t k = static_cast<uint32_t>(fs.f_bsize / 1024);
  record->ZQ_SpaceAvail = static_cast<uint32_t>(fs.f_bavail * k);
  record->ZQ_SpaceTotal = static_cast<uint32_t>(fs.f_blocks * k);
  Aud_Save("system");
  // Set once the first query has succeeded; a failure there returns earlier and leaves the audit
  // to be tried again.
  gDiskAuditDone = 1;
  if (Statvfs("/boot/initrd-zqsplash.img", &fs) == 0) {
    k = static_cast<uint32_t>(fs.f_bsize / 1024);
    record->Root_SpaceAvail = static_cast<uint32_t>(fs.f_bavail * k);
    record->Root_SpaceTotal = static_cast<uint32_t>(fs.f_blocks * k);
    Aud_Save("system");
  }
}

int SysTick() {
  time_t now = Now();
  const int64_t seconds = MonoSeconds();
  // Counting begins at the first tick, so the time spent between SysInit and the frame loop is not
  // added.
  if (!gUptimeStarted) {
    gUptimeBase = seconds;
    gUptimeStarted = 1;
  }
  ++gTickCount;
  const int diagRunning = ProcRunning("DiagProc") > 0;
  SystemAudit* record = SystemRecord();

  // Adds the seconds since the last addition and moves the base, so no second is counted twice:
  // base 100 and now 110 add 10. Without a record the base stays, and the time is added once there
  // is one.
  if (((diagRunning && gTickCount % 60 == 0) || gTickCount % 600 == 0) && record) {
    record->uptime += static_cast<uint32_t>(seconds - gUptimeBase);
    gUptimeBase = seconds;
    Aud_Save("system");
  }
  if (diagRunning && gTickCount % 60 == 0) UpdateDateAdjustments(now);
  // Remainder 1 makes the first try on tick 1, then on 61, 121 and so on until one succeeds.
  if (!gDiskAuditDisabled && !gDiskAuditDone && gTickCount % 60 == 1 && record) {
    RecordDiskSpace(record);
  }
  // Looked at every 1800 ticks, and the reboot is asked for as an unforced request, so the minimum
  // gap and the veto apply to it too. With a start at second 50 and a period of 86400, it is due
  // from second 86451.
  if (gTickCount % 1800 == 0 && gReboot.periodicSeconds != 0) {
    struct tm local;
    localtime_r(&now, &local);
    if ((gReboot.periodicHour == -1 || gReboot.periodicHour == local.tm_hour) &&
        gStartSeconds + gReboot.periodicSeconds < seconds) {
      SysRebootRequest(gReboot.periodicCode ? gReboot.periodicCode : SYS_EXIT_REBOOT, 0,
                       "RebootPeriod");
      record = SystemRecord();
    }
  }

  if (gReboot.pendingCode == 0) return 0;
  // While DiagProc runs even a forced request waits; it stays pending and is considered again on
  // later ticks.
  if (diagRunning) return 0;

  const int code = gReboot.pendingCode;
  const int force = gReboot.pendingForce;
  // Only the game's veto holds an unforced request back; without a hook it goes ahead.
  if (gReboot.veto && force != SYS_FORCE_FORCED && gReboot.veto(force) <= 0) {
    // The veto is asked again each tick while the request waits, so the flag keeps the log to one
    // line per request.
    if (!gReboot.refusalLogged) {
      gReboot.refusalLogged = 1;
      GameLog("System ignoring reboot! (Game is currently running)\n");
    }
    return 0;
  }

  GameLog("System Will Reboot! Code=%d, Force=%d\n", code, force);
  if (record) {
    // This stamp is what SysRebootRequest measures the gap from; forced reboots leave it alone and
    // so do not delay a later unforced one.
    if (force != SYS_FORCE_FORCED) {
      record->lastUnforcedReboot = static_cast<int32_t>(now);
      Aud_Save("system");
    }
    if (code == SYS_EXIT_REBOOT || code == SYS_EXIT_REBOOT_OTHER) {
      record->maint_reboots++;
      Aud_Save("system");
    } else if (code == SYS_EXIT_POWER_CYCLE) {
      record->maint_watchdogs++;
      Aud_Save("system");
    }
  }
  if (gServices.deviceMaskTest && gServices.deviceMaskTest(SYS_DEVICE_WATCHDOG) &&
      gServices.watchdogKick) {
    // A power cycle gets the shorter timeout, 10 instead of 60.
    gServices.watchdogKick(code == SYS_EXIT_POWER_CYCLE ? 10 : 60, 1);
  }
  if (gServices.telemetryUpdateAll) gServices.telemetryUpdateAll(1);
  if (gServices.outputUpdate) gServices.outputUpdate();
  return code;
}

int ObjSetNewTag(int tag) {
  int previous = gState.newObjectTag;
  // Replaces bits 4 and 5 and keeps the other flags: tag 2 gives 0x20, tag 0 clears both bits.
  gState.newObjectFlags = static_cast<uint16_t>((gState.newObjectFlags & ~0x30) | ((tag & 3) << 4));
  gState.newObjectTag = tag;
  return previous;
}

int ObjGetNewTag() { return gState.newObjectTag; }
