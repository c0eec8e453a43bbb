// Services of the light-gun library's units that are not built yet: the gun firmware update
// and the aim solver of the 12-marker cabinets. Each is a placeholder in
// pending.cpp that logs once that it is not available and answers the failure its caller
// expects; the units that land replace their part of this header and that file.
// Depends on: core/gamelog.
#pragma once

// Aim solver of the 12-marker cabinets (types 3 and 4): 0 with the aim and range band, -1 for
// a missed frame.
int IRQuad_Init();
int IRQuad_Frame(int gun, float* x, float* y, float* range);

// Gun firmware update.
int ir_UpdateGunToLatestFirmware(const char* serial, int threaded);
int ir_UpdateGunFirmware(const char* serial, int threaded, int version);
// The newest firmware number in the firmware folder, 0 when none.
int ir_GetLatestFirmware();
int ir_SetGunVariant(int version, int variant);
// The chosen image version, 0 when none is chosen.
int ir_GetFirmwareImage();
