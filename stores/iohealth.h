// The audit records of the cabinet's devices, kept by the input layer and the device libraries:
// the connection histories "io_connections" and "io_umc_conn", the light-gun statistics
// "io_irtrack" and the switch record "io_switch_telem". Each mirrors the record type of the same
// name in the core header; every field is a 32-bit word (stores/health.cpp checks the sizes
// against the registry when the audits store starts). Writers take the live records from the
// audits store (stores/audit.h).
// Depends on: core/clock (the time stamps).
#pragma once
#include <stddef.h>
#include <stdint.h>

// RTDT record type "AudConnBlock": one device's connection history. Times are wall-clock seconds
// (TimeNowSec, core/clock.h).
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

// The one change test of a connection block, shared by the input layer's device-loss hooks and
// the telemetry poll: when connected differs from the block's flag, the flag follows and a
// disconnect or reconnect is counted and stamped with the wall clock. 1 when it changed, else 0
// (also for a null block). A loss noticed by both therefore counts once.
int IoConnTrack(AudConnBlock* block, int connected);

// RTDT record type "IoConnectionsAudit", the record of "io_connections" (41 words).
struct IoConnectionsAudit {
  int32_t startTime;   // counting start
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
  int32_t startChange[2];  // last-change second of start 0 and 1
  int32_t fireChange[2];
  int32_t reloadChange[2];
  int32_t grenadeChange[2];
  int32_t startDisparity1;
  int32_t startDisparity0;
  int32_t gamesNoReload[2];
  int32_t gamesNoGrenade[2];
};
static_assert(sizeof(IoSwitchTelemAudit) == 14 * 4, "IoSwitchTelemAudit layout");
