/*
 * Compares a device's new connection state with the stored one and, on a change, updates the
 * matching counter and time stamp.
 */
#include "stores/iohealth.h"

#include <time.h>

#include "core/clock.h"

int IoConnTrack(AudConnBlock* block, int connected) {
  if (!block) return 0;
  // Any nonzero value becomes 1, so 5 after 1 is no change.
  connected = connected ? 1 : 0;
  if (block->connected == connected) return 0;
  const int32_t now = static_cast<int32_t>(TimeNowSec());
  block->connected = connected;
  if (connected) {
    block->reconnects++;
    block->lastReconnect = now;
  } else {
    block->disconnects++;
    block->lastDisconnect = now;
  }
  return 1;
}
