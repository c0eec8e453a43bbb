// Program entry of the game.
#include <string.h>

#include "core/fileaccess.h"
#include "core/gamelog.h"
#include "core/mempool.h"

// Sets up the memory pools, logs the start and shuts down, returning 0 even when MMS_Init fails.
int main(int, char**) {
  unsigned sizes[MMS_POOL_COUNT];
  // MMS_Init rounds the sizes in place, so it needs a writable copy.
  memcpy(sizes, gMMSDefaultSizes, sizeof sizes);
  int status = MMS_Init(gMMSDefaultCounts, sizes);
  FileAccess_InitCategories();
  if (status != 0) GameLog("MMS_Init() failed! Return code: %i\n", status);
  GameLog("Engine %s started\n", EngineVersionGet());
  MMS_Shutdown();
  return 0;
}
