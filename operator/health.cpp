/*
 * Compares the size the type parser reports for each listed audit and adjustment record with the
 * size compiled into the program. The first difference is logged, passed to GameLogLockup and
 * returned as -1.
 */
#include "operator/health.h"

#include "core/gamelog.h"
#include "operator/adjust.h"
#include "datatypes/rtdtcore.h"

int Health_CheckLayouts() {
  static const struct {
    const char* type;
    uint32_t size;
  } kTypes[] = {
      {"AdjDef", sizeof(AdjDef)},
      {"AdjValStore", sizeof(AdjValStore)},
      {"AudDef", sizeof(AudDef)},
      {"AudFormatBuf", sizeof(AudFormatBuf)},
      {"SystemAudit", sizeof(SystemAudit)},
      {"AudConnBlock", sizeof(AudConnBlock)},
      {"IoConnectionsAudit", sizeof(IoConnectionsAudit)},
      {"IoUmcConnAudit", sizeof(IoUmcConnAudit)},
      {"IrGunStats", sizeof(IrGunStats)},
      {"IoIrtrackAudit", sizeof(IoIrtrackAudit)},
      {"IoSwitchTelemAudit", sizeof(IoSwitchTelemAudit)},
  };
  for (const auto& t : kTypes) {
    const uint32_t size = RTDT_GetTypeSize(&gRTDTParser, t.type);
    // Only total sizes are compared, so two swapped fields of equal size would not be noticed.
    if (size != t.size) {
      GameLog("Health_CheckLayouts(): record type %s has %u bytes, the program expects %u\n",
              t.type, size, t.size);
      GameLogLockup(1);
      return -1;
    }
  }
  return 0;
}
