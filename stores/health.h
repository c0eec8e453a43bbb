// The audit records about the cabinet's own health: "system" (board watchdog events, signals,
// run time, reboots, disk space), the device connection histories "io_connections" and
// "io_umc_conn", the light-gun statistics "io_irtrack" and the switch record "io_switch_telem".
// Each is the value record of its audit (stores/audit.h): writers change the live record from
// Aud_GetRecord and then call Aud_Save. Every field is a 32-bit word. The records are declared
// beside their bookkeeping: "system" in stores/sys.h, the device records in stores/iohealth.h.
//
// The layout checks compare the C structs that mirror record types (these, and the audit and
// adjustment stores' own records) with the registry's types: sizes, and the offsets of the
// members the stores read and write. A store whose records do not match refuses to start. The
// records that the layers above keep in audits (money, tickets, game audits, the card reader)
// are checked by their owners at their own start (Aud_CheckOwnerLayouts).
// Depends on: datatypes/rtdtcore, stores/adjust, stores/audit, stores/iohealth, stores/sys.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "stores/audit.h"
#include "stores/iohealth.h"
#include "stores/sys.h"

// The audits store's records (AudDef, AudFormatBuf) and the health records: 0, or -1 after a
// logged lockup line naming the first mismatch.
int Health_CheckAuditLayouts();
// The adjustments store's records (AdjDef, AdjValStore): 0 or -1, as above.
int Health_CheckAdjustLayouts();
// Both: 0 or -1.
int Health_CheckLayouts();
