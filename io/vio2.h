// The VIO2 board library: the serial I/O board that shows up as a device node "vio2.<name>" and
// speaks lines of ASCII hex guarded by a CRC-16. Up to 16 boards are open at once, each in a slot
// of the board table. The library finds the board's node, opens and reopens the port, reads and
// parses the board's lines (io/vio2_comm.cpp), and keeps the board's 78 pins, their
// configuration (a 1024-byte block sent in 16 pages, guarded by a CRC-32), the watchdog and the
// peripherals built from pins (io/vio2.cpp).
//
// The library has no threads and no locks: every operation, the poll included, runs on the
// caller's thread. Every operation returns one of the VIO2_* codes (0 success).
// Depends on: the serial-port module (io/serialport.h), the I/O library's sleep.
#pragma once
#include <stdint.h>

enum {
  VIO2_OK = 0,
  VIO2_FAILED = 1,         // line too long, short write, settings refused, no node found
  VIO2_NOT_AVAILABLE = 2,  // nothing to report yet, no such peripheral record
  VIO2_CLOSED = 3,         // port closed or device not found
  VIO2_BAD_BOARD = 6,
  VIO2_BAD_ARGUMENT = 7,  // null pointer, value out of range
  VIO2_BAD_PIN = 8,       // pin not allowed for the operation
  VIO2_WRONG_KIND = 9,
  VIO2_IN_USE = 11,  // pin already assigned, slot used, no free peripheral entry
};

enum {
  VIO2_MAX_BOARDS = 16,
  VIO2_PINS = 78,
  VIO2_CFG_SIZE = 1024,
  VIO2_PAGES = 16,
  VIO2_PAGE_SIZE = 64,
  VIO2_PERIPHERALS = 39,
  VIO2_NAME_MAX = 15,
  VIO2_LINE_SIZE = 10240,
  VIO2_COMMAND_SIZE = 512,
  VIO2_BAUD = 921600,
};

// Pin kinds (the first byte of a pin's configuration).
enum {
  VIO2_KIND_ANALOG = 0,
  VIO2_KIND_DIGITAL1 = 1,
  VIO2_KIND_DIGITAL2 = 2,
  VIO2_KIND_OUTPUT = 3,
  VIO2_KIND_PWM = 4,
};

// Message types the board sends.
enum {
  VIO2_MSG_STATUS = 0x80,
  VIO2_MSG_CONFIG_PAGE = 0x82,
  VIO2_MSG_INPUTS = 0x84,
  VIO2_MSG_VALUE = 0x85,
  VIO2_MSG_ACK = 0x86,
  VIO2_MSG_PERIPHERAL = 0x87,
  VIO2_MSG_EVENT = 0x88,
  VIO2_MSG_WATCHDOG = 0x89,
  VIO2_MSG_FLASH_LOADER = 0xFF,
};

// Command types the library sends.
enum {
  VIO2_CMD_CONFIG_PAGE = 2,
  VIO2_CMD_OUTPUTS = 3,
  VIO2_CMD_VALUE = 4,
  VIO2_CMD_PERIPHERAL = 5,
  VIO2_CMD_SETUP = 6,
  VIO2_CMD_EXTENDED = 7,
  VIO2_CMD_EXTENDED2 = 8,
  VIO2_CMD_WATCHDOG = 9,
  VIO2_REQUESTS = 10,
};

// The part of a board's state that vio2_get_status copies out.
struct vio2_status {
  uint16_t board;  // the board word of the status report
  char name[VIO2_NAME_MAX + 1];
  uint8_t status[32];   // the status report's bytes (the board's firmware text)
  uint32_t boardCrc;    // configuration CRC the board reports
  uint32_t appliedCrc;  // CRC of the configuration last applied
  uint32_t closes;      // port closes
  uint32_t reopens;     // reopenings after a close
  uint32_t acks;        // acknowledgements (message 0x86)
  uint32_t reserved;
  uint32_t watchdogFired;
  uint32_t watchdogState;  // 2: triggered
  uint32_t watchdogCount;
};

// The reply handler of command 4 gets (value, 0, 0, null); the event handler of message 0x88
// (the byte of sub-kind 1 or the byte count of sub-kind 2, the sub-kind, 0, the bytes).
typedef void (*vio2_handler_fn)(uint32_t value, int kind, int zero, const uint8_t* bytes);

struct vio2_k1_settings {
  int polarity;  // bit 0
  uint16_t time1, time2;
};
struct vio2_k2_settings {
  int flag1, flag2;
};
struct vio2_k5_settings {
  int flag1, flag2;
};
struct vio2_setup {
  int32_t mode;
  int32_t levels[3];  // limited to -79..15
  int32_t flag1, flag2;
  int32_t enable;
};

// ---------------------------------------------------------------------------------------------
// Board table, port, polling (io/vio2_comm.cpp)

int vio2_init();
int vio2_shutdown();
// Lists the device nodes of the scan folder: how many were found.
int vio2_scan();
// The listed device's name, or "NOT AVAILABLE".
const char* vio2_dev_name(int index);
int vio2_dev_init(int* board, const char* name);
int vio2_dev_close(int board);
int vio2_dev_valid(int board);
// 0 while the board's port is open, 3 when closed.
int vio2_dev_is_open(int board);
// One poll: reads and handles what the board sent, reopening its port when needed.
int vio2_update(int board);
int vio2_lib_version(uint8_t* out);
// The folder scanned for "vio2." nodes (default "/dev/").
void vio2_scan_folder_set(const char* folder);
// Opens the board's port by its name (an empty name takes the first node listed).
int vio2_port_open(int board);

// Sends one command line (the body comes from arg, data and the board's state): 0, 1 line too
// long or short write, 3 port closed or write failed, 6, 7 unknown type or data missing.
//   2 arg = page 0..15; 3 none; 4 data = 4 bytes; 5, 7, 8 arg = byte count, data = the bytes;
//   6 arg = enable; 9 arg = sub-command, data = 2 bytes.
int vio2_send_cmd(int board, int type, int arg, const uint8_t* data);
// Parses one line (line feed .. carriage return): 0, 1 refused; the message's handler runs.
int vio2_parse_line(int board, const char* line, int length);
uint16_t vio2_crc16(const uint8_t* data, int length, uint16_t crc = 0xFFFF);
// Ends a line of `length` bytes (line feed, type, body) with its check digits and carriage
// return, which need 5 bytes of room: the line's new length.
int vio2_line_seal(char* line, int length);
uint32_t vio2_crc32(const uint8_t* data, int length);

// ---------------------------------------------------------------------------------------------
// Pins, configuration, peripherals, commands (io/vio2.cpp)

int vio2_pin_get(int board, int pin, int32_t* out);
int vio2_pin_set(int board, int pin, int32_t value);
int vio2_pin_set_mode(int board, int pin, int mode);
int vio2_pin_cfg_input(int board, int pin, int on, int p1, int p2);
int vio2_pin_cfg_output(int board, int pin, int value);
// which: 0 edited, 1 applied, 2 read back.
int vio2_pin_cfg_get(int board, int pin, int which, int* kind, uint8_t* config);
int vio2_pin_check_kind(int board, int pin, int kind);
int vio2_cfg_reset(int board);
int vio2_cfg_apply(int board);
int vio2_flush(int board);
int vio2_get_status(int board, vio2_status* out);
// The default configuration block (CRC field 0).
void vio2_cfg_default(uint8_t* block);

int vio2_watchdog_set(int board, int timeout);
int vio2_watchdog_disable(int board);
int vio2_watchdog_clear(int board);

int vio2_k1_add(int board, int slot, int pin);
int vio2_k1_config(int board, int slot, const vio2_k1_settings* config);
int vio2_k1_get_config(int board, int slot, vio2_k1_settings* out);
int vio2_k1_get_count(int board, int slot, uint32_t* out);
int vio2_k1_send(int board, int slot, int n);

int vio2_k2_add(int board, int slot, const int* pins);  // three pins
int vio2_k2_config(int board, int slot, const vio2_k2_settings* config);
int vio2_k2_get_config(int board, int slot, vio2_k2_settings* out);
int vio2_k2_get_values(int board, int slot, uint32_t* out);  // five values
int vio2_k2_get_count(int board, int slot, uint32_t* out);
int vio2_k2_send(int board, int slot, int n);

int vio2_k3_add(int board, int n, const int* outputs, const int* inputs);  // 3 and 4 x n pins
int vio2_k3_get(int board, int group, int index, uint8_t* out);

int vio2_k4_add(int board, int columns, int rows, const int* outputs, const int* inputs);
int vio2_k4_get(int board, int row, int column, uint32_t* out);
int vio2_k4_get_size(int board, uint8_t* out);  // two bytes: c, r

int vio2_k5_add(int board, int slot, int input, int output);
int vio2_k5_config(int board, int slot);
int vio2_k5_get_config(int board, int slot, vio2_k5_settings* out);
int vio2_k5_get_values(int board, int slot, uint32_t* count, uint8_t* status);
int vio2_k5_send(int board, int slot, int n);
int vio2_k5_stop(int board, int slot, int n);

int vio2_send_value(int board, uint32_t value, vio2_handler_fn reply);
int vio2_setup_set(int board, const vio2_setup* setup);
int vio2_setup_get(int board, uint8_t* out);  // 12 bytes
int vio2_data_write(int board, int channel, int address, int length, const uint8_t* bytes,
                    vio2_handler_fn event);
int vio2_data_read(int board, int channel, int address, int length, vio2_handler_fn event);
int vio2_ext_set3(int board, uint16_t value, vio2_handler_fn event);
int vio2_ext_set4(int board, uint16_t value, vio2_handler_fn event);
int vio2_ext_cmd5(int board, vio2_handler_fn event);
int vio2_ext_cmd6(int board, vio2_handler_fn event);
int vio2_ext_cmd9(int board, vio2_handler_fn event);
int vio2_ext_cmd11(int board, vio2_handler_fn event);
int vio2_ext_data8(int board, const uint8_t* bytes, vio2_handler_fn event);  // 32 bytes
