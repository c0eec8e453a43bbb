// Placeholders for the light-gun units not built yet. Each logs once that it is not available
// and answers the failure its caller expects.
#include "lightgun/pending.h"

#include "core/gamelog.h"

int IRQuad_Init() {
  GAMELOG_PENDING("IRQuad_Init");
  return -1;
}

int IRQuad_Frame(int, float*, float*, float*) {
  GAMELOG_PENDING("IRQuad_Frame");
  return -1;
}

int ir_UpdateGunToLatestFirmware(const char*, int) {
  GAMELOG_PENDING("ir_UpdateGunToLatestFirmware");
  return -1;
}

int ir_UpdateGunFirmware(const char*, int, int) {
  GAMELOG_PENDING("ir_UpdateGunFirmware");
  return -1;
}

int ir_GetLatestFirmware() {
  GAMELOG_PENDING("ir_GetLatestFirmware");
  return 0;
}

int ir_SetGunVariant(int, int) {
  GAMELOG_PENDING("ir_SetGunVariant");
  return -1;
}

int ir_GetFirmwareImage() {
  GAMELOG_PENDING("ir_GetFirmwareImage");
  return 0;
}
