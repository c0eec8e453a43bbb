// The audit records about the cabinet's own health: "system" (board watchdog events, signals,
// run time, reboots, disk space), the device connection histories "io_connections" and
// "io_umc_conn", the light-gun statistics "io_irtrack" and the switch record "io_switch_telem".
// Each is the value record of its audit (operator/audit.h): writers change the live record
// from Aud_GetRecord and then call Aud_Save. Every field is a 32-bit word.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "operator/audit.h"

// RTDT record type "SystemAudit", the record of the audit "system".
struct SystemAudit {
  uint32_t watchdogs;        // board watchdog events (the input loop)
  uint32_t exceptions;       // fatal signals
  uint32_t traps;            // non-fatal signals
  uint32_t maint_watchdogs;  // exits for a power-cycle request
  uint32_t maint_reboots;    // exits for a reboot request
  uint32_t reserved;
  uint32_t uptime;           // seconds the program has run
  int32_t lastUnforcedReboot;
  uint32_t ZQ_SpaceAvail;    // KiB
  uint32_t Root_SpaceAvail;
  uint32_t ZQ_SpaceTotal;
  uint32_t Root_SpaceTotal;
};
static_assert(offsetof(SystemAudit, exceptions) == 4, "SystemAudit layout");
static_assert(offsetof(SystemAudit, uptime) == 24, "SystemAudit layout");
static_assert(sizeof(SystemAudit) == 48, "SystemAudit layout");

// RTDT record type "AudConnBlock": one device's connection history. Times are time(NULL).
struct AudConnBlock {
  int32_t connected;  // 1 connected, 0 not
  int32_t disconnects;
  int32_t reconnectAttempts;
  int32_t reconnects;  // successful
  int32_t reconnectFails;
  int32_t lastReconnectFail;
  int32_t lastReconnect;
  int32_t lastDisconnect;
};
static_assert(sizeof(AudConnBlock) == 32, "AudConnBlock layout");

// RTDT record type "IoConnectionsAudit", the record of "io_connections" (41 words).
struct IoConnectionsAudit {
  int32_t startTime;  // counting start
  AudConnBlock board;  // VIO or VIO2
  AudConnBlock gun1;
  AudConnBlock gun2;
  AudConnBlock cardReader;
  AudConnBlock spinner;
};
static_assert(offsetof(IoConnectionsAudit, board) == 4, "IoConnectionsAudit layout");
static_assert(offsetof(IoConnectionsAudit, spinner) == 4 + 4 * 32, "IoConnectionsAudit layout");
static_assert(sizeof(IoConnectionsAudit) == 41 * 4, "IoConnectionsAudit layout");

// RTDT record type "IoUmcConnAudit", the record of "io_umc_conn" (41 words, 8 used).
struct IoUmcConnAudit {
  AudConnBlock umc;
  int32_t unused[33];
};
static_assert(sizeof(IoUmcConnAudit) == 41 * 4, "IoUmcConnAudit layout");

// RTDT record type "IrGunStats": one light gun's block of "io_irtrack" (31 words).
struct IrGunStats {
  char serial[32];
  char firmware[32];  // "0x%02X"
  int32_t events[15];
};
static_assert(sizeof(IrGunStats) == 31 * 4, "IrGunStats layout");

// RTDT record type "IoIrtrackAudit", the record of "io_irtrack" (64 words).
struct IoIrtrackAudit {
  int32_t events[2];
  IrGunStats guns[2];
};
static_assert(offsetof(IoIrtrackAudit, guns) == 8, "IoIrtrackAudit layout");
static_assert(sizeof(IoIrtrackAudit) == 64 * 4, "IoIrtrackAudit layout");

// RTDT record type "IoSwitchTelemAudit", the record of "io_switch_telem".
struct IoSwitchTelemAudit {
  int32_t startChange[2];    // last-change second of start 0 and 1
  int32_t fireChange[2];
  int32_t reloadChange[2];
  int32_t grenadeChange[2];
  int32_t startDisparity1;
  int32_t startDisparity0;
  int32_t gamesNoReload[2];
  int32_t gamesNoGrenade[2];
};
static_assert(sizeof(IoSwitchTelemAudit) == 14 * 4, "IoSwitchTelemAudit layout");

// Checks the structs of the operator records (these, the audit and adjustment records) against
// the record types of the registry: 0, or -1 after a logged lockup line naming the first
// mismatch. Run by Aud_Init.
int Health_CheckLayouts();
