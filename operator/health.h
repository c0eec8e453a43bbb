// The audit records about the cabinet's own health: "system" (board watchdog events, signals,
// run time, reboots, disk space), the device connection histories "io_connections" and
// "io_umc_conn", the light-gun statistics "io_irtrack" and the switch record "io_switch_telem".
// Each is the value record of its audit (operator/audit.h): writers change the live record
// from Aud_GetRecord and then call Aud_Save. Every field is a 32-bit word. The records live with
// their writers: "system" in core/sys.h, the device records in io/iohealth.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/sys.h"
#include "io/iohealth.h"
#include "operator/audit.h"

// Checks the structs of the operator records (these, the audit and adjustment records) against
// the record types of the registry: 0, or -1 after a logged lockup line naming the first
// mismatch. Run by Aud_Init.
int Health_CheckLayouts();
