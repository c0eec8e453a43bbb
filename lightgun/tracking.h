// The light-gun tracking library's public interface (names beginning irt_) and its run-time
// core: start-up and shutdown for a cabinet type, the two per-gun worker threads that turn every
// new spot frame of the gun link into an aim point, the per-gun results that the game's input
// glue reads every frame, calibration, the guns' output channels and the output-sequence
// player, the firmware-update wrappers, the host's reset callbacks and the library's error
// table. Player slots 0 and 1 are the guns the interface serves ("gun g" is the link connection
// whose player slot is g).
//
// Results are 0 for success and -1 for failure unless stated; messages go to the library's
// print hook (lightgun/gunlink.h), each beginning with its function's name. Every thread the
// library starts (workers, sequence player, link manager, readers) is joined by irt_systemQuit.
// Depends on: lightgun/gunlink.h (the link), lightgun/frameprep.h (frames and calibration),
// lightgun/gunrecorder.h (replay), core/clock (the error table's times); the aim solvers and
// smoothing through IrtAimServices.
#pragma once
#include <stdint.h>

enum { IRT_GUNS = 2, IRT_CABINET_TYPES = 9, IRT_OUTPUT_CHANNELS = 3, IRT_MARKERS = 12 };

// The error table's rows.
enum {
  IRT_ERR_P1_NOT_CONNECTED = 0,
  IRT_ERR_P2_NOT_CONNECTED = 1,
  IRT_ERR_P1_READ = 2,
  IRT_ERR_P2_READ = 3,
  IRT_ERR_P1_WRITE = 4,
  IRT_ERR_P2_WRITE = 5,
  IRT_ERR_GUN_TABLE = 6,
  IRT_ERR_PORT = 7,
  IRT_ERR_P1_NO_LEDS = 8,
  IRT_ERR_P2_NO_LEDS = 9,
  IRT_ERR_P1_CORRUPT = 10,
  IRT_ERR_P2_CORRUPT = 11,
  IRT_ERR_P1_TOO_MANY = 12,
  IRT_ERR_P2_TOO_MANY = 13,
  IRT_ERROR_ROWS = 14,
};

// Start-up flags: 1, 2 and 4 go to the link (gun table, always scan, single gun).
enum { IRT_FLAG_PER_GUN_LOCKING = 8 };

struct irt_errorRow {
  char text[64];
  int32_t ok;
  int32_t faults;
  int32_t lastFault;  // seconds of the system clock
  int32_t lastClear;
};

struct irt_gunStatus {
  int32_t words[4];
  uint8_t cameraBits;
  uint8_t version;
};

// One step of an output sequence; a sequence ends with an entry whose level is -1.
struct irt_outputStep {
  int32_t level;
  int32_t parameter;
  int32_t delayMs;
};

typedef int (*irt_hostCallback)(void);

// A test hook: the aim side of a frame, which tests fill with fakes. A null member uses the
// library's own: the solver of the cabinet type and the aim smoothing.
//   solveFrame  after the frame preparation: 0 with the aim (x, y, cabinet units) and the range
//               band, -1 for a missed frame
//   smooth      the smoothed aim of (x, y), stored with irt_gunSetAim; its result is the frame's
struct IrtAimServices {
  int (*solveFrame)(int gun, float* x, float* y, float* range);
  int (*smooth)(int gun, float x, float y);
};
IrtAimServices* irt_aimServices();

// ---- Start, stop, configuration -------------------------------------------------------------

int irt_systemInit(int cabinetType, int workers);
// Start-up: -1 for a bad cabinet type (nothing else started), -1 while started, else 0.
int irt_systemInitEx(int cabinetType, int workers, int flags);
int irt_systemQuit();
int irt_systemIsStarted();
const char* irt_systemGetVersion();
int irt_systemSetCabinetType(int type);
int irt_systemGetCabinetType();
int irt_systemSetTrackingMode(int mode);
int irt_systemGetTrackingMode();
int irt_systemSetCalibPoint(float x, float y);
int irt_systemGetCalibPoint(float* x, float* y);
int irt_systemSetScan(int always, int budget);
int irt_systemRescan();
int irt_systemSwapGuns();
int irt_systemIsSwapping();
int irt_systemWorkersOn();
int irt_gunSetFlipped(int gun, int flag);
int irt_gunGetFlipped(int gun);
int irt_gunSetMonitor(int gun, int on);

// ---- Per-gun queries --------------------------------------------------------------------------

int irt_gunIsConnected(int gun);
// The serial into buffer (at most size characters, terminated): buffer, or null.
char* irt_gunGetSerial(int gun, char* buffer, int size);
void irt_gunGetRawAim(int gun, float* x, float* y);
void irt_gunGetAim(int gun, float* x, float* y);
void irt_gunGetScreenAimRaw(int gun, float* x, float* y);
void irt_gunGetScreenAim(int gun, float* x, float* y);
int irt_gunGetCalibration(int gun, float* x, float* y);
int irt_gunGetRange(int gun, float* out);
int irt_gunGetAimStep(int gun, float* out);
int irt_gunGetSpread(int gun, float* out);
int irt_gunGetMarkers(int gun, int32_t* out);
int irt_gunGetBlockMatch(int gun);
int irt_gunGetCode(int gun);
int irt_gunGetStatus(int gun, irt_gunStatus* out);
int irt_gunGetLinkHealth(int gun, int32_t* alive, uint32_t* fpgaResets, uint32_t* crcErrors,
                         int32_t* version);
float irt_gunGetUsbSpeed(int gun);
int irt_gunGetButtonRaw(int gun, int button);
int irt_gunGetButtonCount(int gun, int button);
int irt_gunGetButton0Count(int gun);
int irt_gunGetButton1Count(int gun);
int irt_gunGetButton2Count(int gun);
int irt_gunGetButton0State(int gun);
int irt_gunClearStatus(int gun);
int irt_gunGetFrameCount(int gun);
int irt_gunGetMissCount(int gun);

// ---- Calibration ------------------------------------------------------------------------------

int irt_gunCalibrate(int gun);
int irt_gunSetCalibration(int gun, float x, float y);
int irt_gunCalibPointsReset(int gun);
int irt_gunCalibPointTarget(int gun, float* x, float* y);
int irt_gunCalibPointCapture(int gun, float screenX, float screenY);
const float* irt_gunGetCalibPoints(int gun);
int irt_gunSetCalibPoints(int gun, const float* table);
int irt_systemInTargetBox(float x, float y, float scale);

// ---- Outputs ------------------------------------------------------------------------------------

int irt_gunSendOutput(int gun, int channel);
int irt_gunSetOutputMode(int gun, int mode, int channel);
int irt_gunSetOutputLevel(int gun, int level, int channel);
int irt_gunSetOutputParam(int gun, int parameter, int channel);
int irt_gunSetOutput(int gun, int channel, int mode, int level, int parameter);
int irt_gunPlaySequence(int gun, int sequence);
// The six payload characters of an output setting (terminated; 7 bytes): 1, or 0 when the mode
// sends nothing.
int irt_outputPayload(char* out, int channel, int mode, int level, int parameter);

// ---- Firmware -----------------------------------------------------------------------------------

int irt_gunGetFirmwareVersion(int gun);
int irt_systemGetLatestFirmware();
int irt_systemSetFirmwareImage(int version, const char* variant);
int irt_systemGetFirmwareImage();
int irt_gunFirmwareIsOld(int gun);
int irt_gunFirmwareIsChosen(int gun);
int irt_gunUpdateFirmware(int gun);
int irt_gunUpdateFirmwareToChosen(int gun);
int irt_gunIsUpdatingFirmware(int gun);
int irt_systemSetVersionEntry2(const int* value);

// ---- Host callbacks and resets ------------------------------------------------------------------

void irt_systemSetBulkResetCallback(irt_hostCallback callback);
void irt_systemSetBusyCallback(irt_hostCallback callback);
void irt_systemSetSystemResetCallback(irt_hostCallback callback);
int irt_systemBulkReset();
int irt_systemBusResetBusy();
int irt_systemSystemReset();
// 1 when the link has set its USB-bulk-reset or system-reset request flag.
int irt_systemResetRequested();
int irt_systemHandleResetRequest(int type);
int irt_systemResetCameras();

// ---- Error table --------------------------------------------------------------------------------

int irt_errorTableInit();
int irt_errorReset(int index);
int irt_errorMark(int index);
int irt_errorClear(int index);
// The row (an all-zero row outside 0..13).
irt_errorRow irt_errorGet(int index);
const char* irt_errorText(int index);
int irt_systemGetError(int index, irt_errorRow* out);

// ---- Used inside the library --------------------------------------------------------------------

int irt_gunProcessFrame(int gun);
void irt_gunSetRawAim(int gun, float x, float y);
void irt_gunSetAim(int gun, float x, float y);
void irt_gunSetFirmwareVersion(int version, int gun);
void irt_gunSetBlockMatch(const uint8_t* blockA, const uint8_t* blockB, int gun);
void irt_gunSetCalibCandidate(int gun, float x, float y);
int irt_gunGetCalibCandidate(int gun, float* x, float* y);
void irt_gunSetSpread(int gun, float spread);
// The solver's marker-seen list (IRT_MARKERS entries) and its frame count.
void irt_gunSetMarkers(int gun, const int32_t* markers);
void irt_gunCountFrame(int gun);
int irt_gunLock(int gun);
int irt_gunUnlock(int gun);

int mo_mode_start();
int mo_mode_stop();
int mo_mode_set_sequence(int gun, const irt_outputStep* list);
// Advances the sequences by elapsed ms, sending every entry that falls due.
void mo_mode_step(int elapsedMs);
