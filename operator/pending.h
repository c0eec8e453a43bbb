// Services of the operator subsystem that other folders call before that subsystem is built.
// Each is a placeholder in pending.cpp; the subsystem replaces this header and that file with
// its own modules.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The audit record "system" (all fields 32-bit, in the record's order).
struct SystemAudit {
  uint32_t watchdogs;
  uint32_t exceptions;
  uint32_t traps;
  uint32_t maint_watchdogs;
  uint32_t maint_reboots;
  uint32_t reserved;
  uint32_t uptime;
  int32_t lastUnforcedReboot;
  uint32_t ZQ_SpaceAvail;
  uint32_t Root_SpaceAvail;
  uint32_t ZQ_SpaceTotal;
  uint32_t Root_SpaceTotal;
};
static_assert(offsetof(SystemAudit, exceptions) == 4, "SystemAudit layout");
static_assert(offsetof(SystemAudit, traps) == 8, "SystemAudit layout");
static_assert(sizeof(SystemAudit) == 48, "SystemAudit layout");

// The audit's value record, created zero-filled on first use; null when the audit is unknown.
void* Aud_GetRecord(const char* name);
// Saves a plain audit; 0 or a negative code.
int Aud_Save(const char* name);
