// The gun link: finds the light guns on the FTDI bus (each gun is an FTDI 0403:6001 chip with
// the strings "Kolvane, Inc." / "IRTrack - Rev. 2"), opens each one, runs one reader thread per
// gun that frames and decodes its packets (lightgun/gunpacket.h) into per-gun state, watches
// every gun's health and resets camera, FPGA, FTDI chip or USB node when it misbehaves, assigns
// the guns to player slots 0 and 1 (remembered across restarts in the gun table file) and
// counts faults per gun serial for the operator statistics.
//
// One manager thread scans, reaps and keeps the gun table; each open gun has a reader. All of
// them are joined by cmgr_quit. Times are milliseconds of the link's clock: the program's
// monotonic clock (core/clock.h), or a hook, so tests run the long watchdog windows on a fake
// one; 0 means never. Messages go
// to the library's print hook (standard output), each beginning with its function's name.
// Depends on: core/clock.h, core/thread.h, lightgun/ftdibus.h; the tracking interface
// (lightgun/tracking.h) for the cabinet type, the tracking mode, the error table and the host's
// reset callbacks.
#pragma once
#include <stdint.h>

#include "lightgun/ftdibus.h"

enum {
  CMGR_VID = 0x0403,
  CMGR_PID = 0x6001,
  CMGR_MAX_CONNECTIONS = 32,
  CMGR_MAX_SPOTS = 255,
  CMGR_BUTTONS = 5,
  CMGR_STRING = 128,
  CMGR_STAT_COUNTERS = 15,
  CMGR_STAT_GLOBALS = 2,
  CMGR_STAT_ENTRIES = 16,
  CMGR_SERIAL = 32,
  CMGR_GUNINFO_ROWS = 32,
  CMGR_DISCONNECT_QUEUE = 8,
};

// cmgr_init flags.
enum { CMGR_USE_GUN_TABLE = 1, CMGR_ALWAYS_SCAN = 2, CMGR_SINGLE_GUN = 4 };

extern const char kCmgrManufacturer[];  // "Kolvane, Inc."
extern const char kCmgrDescription[];   // "IRTrack - Rev. 2"
// The rates of the two baud types: 1,500,000 and 230,400.
extern const int cmgr_baud_table[2];

struct cmgr_spot {
  float x, y, size;
};

struct cmgr_device_desc {
  int32_t vendor;
  int32_t product;
  char manufacturer[CMGR_STRING];
  char description[CMGR_STRING];
  char serial[CMGR_STRING];
};

struct cmgr_connection;

// ---- Clock, sleeps, messages, settings --------------------------------------------------------

typedef void (*cmgr_sleep_fn)(unsigned ms);
typedef void (*cmgr_print_fn)(const char* text);
// The library's clock: the program's monotonic clock (core/clock.h) in milliseconds, low 32 bits
// (tests fake it with the one fake of that clock, tests/support/fake_clock.h).
int32_t cmgr_clock_ms();
// Installs the library's sleep (tests: one that returns at once); null restores the real sleep.
void cmgr_sleep_hook_set(cmgr_sleep_fn sleep);
void cmgr_sleep_ms(unsigned ms);
// Where the library's messages go (standard output when null).
void cmgr_print_hook_set(cmgr_print_fn print);
void cmgr_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The gun table file (default "/t3/irgun/guninfo.txt").
void cmgr_guninfo_path_set(const char* path);
const char* cmgr_guninfo_path();

// ---- Manager ---------------------------------------------------------------------------------

// Starts the manager (flags CMGR_*): 0, -1 when it runs already or its thread cannot start.
int cmgr_init(int flags);
// Stops the manager and every reader, joining them all. 0.
int cmgr_quit();
int cmgr_scan_budget_add(int n);
int cmgr_scan_budget_set(int n);
int cmgr_scan_always_set(int on);
// 1: USB bulk reset requested; 2: system reset requested; 0: 1 if either; other types -1.
int cmgr_reset_request_get(int type);
int cmgr_players_swap();
// Every gun on the bus into up to 32 records: the number found.
int cmgr_devices_list(cmgr_device_desc* out);
// The last scan's table (32 records): its count.
int cmgr_scan_table_get(cmgr_device_desc* out);
// fn(context, 0) for each FTDI 0403:6001 chip that opens: the number found.
int cmgr_devices_apply(int (*fn)(ftdibus_ctx* ctx, cmgr_connection* connection));
// The oldest recent disconnect (each output may be null): 0, or -1 when there is none.
int cmgr_disconnect_pop(int32_t* time, char* serial, int32_t* slot);
// Passes the manager has finished since start (tests wait on it).
uint32_t cmgr_manager_passes();

// ---- Per gun, by player slot -------------------------------------------------------------------

int cmgr_connected_get(int slot);
cmgr_connection* cmgr_connection_find(int slot);
int cmgr_sample_number_get(int slot);
// Copy the whole corrected / raw spot buffer (255 spots): the spot count; 0 for a null dst, no
// connection or no buffer.
int cmgr_spots_get(int slot, cmgr_spot* dst);
int cmgr_spots_raw_get(int slot, cmgr_spot* dst);
int cmgr_button_count_get(int slot, int button);
int cmgr_button_raw_get(int slot, int button);
int cmgr_button_state_get(int slot, int button);
int cmgr_gun_code_get(int slot, int32_t* out);
int cmgr_link_health_get(int slot, int32_t* alive, uint32_t* fpgaResets, uint32_t* crcErrors,
                         int32_t* version);
int cmgr_status_words_get(int slot, int32_t* w0, int32_t* w1, int32_t* w2, int32_t* w3,
                          uint8_t* cameraBits, uint8_t* version);
// The connection's serial into out (size bytes): 0, or -1 without a connection.
int cmgr_serial_get(int slot, char* out, int size);
int cmgr_status_clear(int slot);
int cmgr_monitor_set(int slot, int on);
int cmgr_firmware_update_set(int slot, int on);
int cmgr_firmware_update_get(int slot);
// Asks the connection's reader to stop (the manager reopens the gun): 0, or -1.
int cmgr_connection_stop(int slot);
// fn(context, connection) under the connection's device mutex: fn's result, or -1 without a
// connection, context or fn.
int cmgr_connection_call(int slot, int (*fn)(ftdibus_ctx* ctx, cmgr_connection* connection));
// Stores the chip's USB speed in the connection (1.5, 12, 480, 5000 Mbit/s; 0 other): 0, or the
// bus's error code.
int cmgr_usb_speed_cb(ftdibus_ctx* ctx, cmgr_connection* connection);
float cmgr_usb_speed(const cmgr_connection* connection);
// Sends a host command (lightgun/gunpacket.h) to the gun with that player slot. 0.
int cmgr_command_send(int slot, int type, const char* payload);

// Resets on a gun (each counts its statistic): 0, or a negative code.
int cmgr_usb_node_reset(cmgr_connection* connection);
int cmgr_ftdi_reset(cmgr_connection* connection);
int cmgr_fpga_reset(cmgr_connection* connection);
// Counts "USB bulk reset request" for the serial and calls the host's bulk-reset callback (once
// more on every third request): 0, or -1 when the callback answered non-zero.
int cmgr_usb_bulk_reset_request(const char* serial);
int cmgr_system_reset_request(const char* serial);

// ---- Fault statistics ---------------------------------------------------------------------------

struct cmgr_gun_stats_entry {
  char serial[CMGR_SERIAL];
  int32_t counters[CMGR_STAT_COUNTERS];
};

int cmgr_stats_init();
int cmgr_stats_count(const char* serial, int index);
int cmgr_stats_value_get(const char* serial, int index);
int cmgr_stats_get(const char* serial, int32_t* dst);
int cmgr_stats_get_all(int32_t* count, int32_t* globals, cmgr_gun_stats_entry* table);
// out: the serial (32 characters) followed by the 15 counters.
int cmgr_stats_get_by_player(int slot, void* out);
int cmgr_stats_global_count(int index);
int cmgr_stats_global_get(int index);
const char* cmgr_stats_name(int index, int global);

// ---- Gun table ----------------------------------------------------------------------------------

struct cmgr_guninfo_row {
  char serial[CMGR_SERIAL];
  int32_t slot;
  int32_t connected;
};

int guninfo_load();
int guninfo_update(int connected, const char* serial, int slot);
int guninfo_commit();
int guninfo_slot_get(const char* serial);
int guninfo_prune();
void guninfo_print();
// A copy of row i (tests, the operator pages): 0, or -1 outside 0..31.
int guninfo_row_get(int i, cmgr_guninfo_row* out);
void guninfo_clear();
