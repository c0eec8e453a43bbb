// Telemetry: named health values of the cabinet (uptime, connection state and history of each
// device, disk space, switch plausibility, light-gun event counts) polled on fixed intervals by
// the frame step and shown on operator pages under the information page. A static table of 40
// items defines them; the game enables the ones it wants by name.
// Depends on: core (clocks, hash tables, lists, game log), io (input state, device links,
// connection records), ui (menus, texts), stores/adjust, stores/audit, operator/diag,
// lightgun/tracking, objects/obj, objects/objiter.
#pragma once
#include <stdint.h>
#include <wchar.h>

struct AudConnBlock;
struct TextParams;

enum {
  TELEM_STATUS = 0,
  TELEM_DURATION = 1,
  TELEM_TIME = 2,
  TELEM_NUMBER = 3,
  TELEM_ITEMS = 40,
};

struct TelemetryItem;
typedef int (*TelemetryFn)(TelemetryItem* item);

struct TelemetryItem {
  char name[64];
  int32_t kind;
  int32_t interval;  // seconds; 0 never polled by the frame step
  int32_t id;
  TelemetryFn callback;
  int32_t result;
  int32_t countdown;  // ms until the next poll
};

// A test hook: device link tests and the light-gun statistics, which tests replace to unplug
// devices and to feed counters. Null link members (vioConnected, gunConnected,
// cardReaderConnected, spinnerConnected, umcConnected) use the device modules' own link tests
// (umcConnected: not connected); a null gunStats reads no statistics.
struct TelemetryServices {
  int (*vioConnected)();
  int (*gunConnected)(int slot);
  int (*cardReaderConnected)();
  int (*spinnerConnected)();
  int (*umcConnected)();
  // The gun library's counters: 2 globals, per gun a serial, firmware text and 15 counters.
  int (*gunStats)(int32_t globals[2], char serials[2][32], char firmware[2][32],
                  int32_t counters[2][15]);
};
TelemetryServices* TelemetryGetServices();

int Telemetry_Init();
// 0, -1 (null name, or the row has no callback or name), -2 (no such row).
int Telemetry_EnableItem(const char* name);
int Telemetry_AddItem(const TelemetryItem* item);
int Telemetry_Update();
int Telemetry_UpdateAll(int force);
int Telemetry_UpdateItem(TelemetryItem* item, int force);
TelemetryItem* Telemetry_FindItem(const char* name);
TelemetryItem* Telemetry_ItemAt(int index);
int Telemetry_GetResult(const char* name);
int Telemetry_Clear();
// The one change test of a device's connection block: on a change of its connected flag,
// counts the disconnect or reconnect and stamps its time. 1 when the state changed.
int Telemetry_TrackConnection(AudConnBlock* block, int connected);

int Telemetry_TextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);
int Telemetry_TextCallbackGunAdv(const wchar_t* format, wchar_t* out, int size, TextParams* record);
int DiagSwTelemText(const wchar_t* format, wchar_t* out, int size, TextParams* record);
