// The VIO2 board's link: the board table, the device scan, the port, the poll that reads and
// parses the board's lines, the command sender and the library's CRCs.
//
// A line is a line feed, two hex digits of type, a body of hex digits, four hex digits of
// CRC-16/MODBUS over every other byte of the line, and a carriage return. Every message handler
// checks that its fields lie inside the line before it reads them: a short line never takes
// bytes of an earlier one.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "io/hexfield.h"
#include "io/vio2_lib.h"

// Control enters mostly through vio2_update: Poll reopens the port when needed, draws bytes
// through NextByte, gathers them in the board's line buffer and hands each ended line to Parse,
// which picks a handler by type. The handlers store what they read in the Vio2Board or call its
// stored callbacks during the poll. Commands go the other way through Vio2Send, which builds a
// line on the stack, seals it and writes it before returning. A board needs its slot from
// vio2_dev_init first. The device list is shared by all boards and rebuilt at each port open, so
// an index into it does not last.
enum { kWriteTimeoutMs = 100, kDeviceMax = 16, kMinLine = 8 };

struct Vio2Device {
  char name[VIO2_NAME_MAX + 1];
  char path[256];
};

// Each filled slot owns a heap block released by FreeBoard; null marks a free slot.
static Vio2Board* gBoards[VIO2_MAX_BOARDS];
static Vio2Device gDevices[kDeviceMax];
static int gDeviceCount;
static char gScanFolder[240] = "/dev/";

// ---------------------------------------------------------------------------------------------
// CRCs: one bit-serial engine for the reflected CRCs, with the settings of CRC-16/MODBUS (lines)
// and of the CRC-32 of zlib and Ethernet (configuration blocks).

static uint32_t CrcRun(uint32_t reg, uint32_t poly, const uint8_t* p, int n) {
  for (int i = 0; i < n; i++) {
    reg ^= p[i];
    // The lowest bit leaves first, so the polynomials are passed in bit-reversed form. With
    // 0xA001, a register of 1 becomes 0xA001 and a register of 2 becomes 1.
    for (int bit = 0; bit < 8; bit++) reg = (reg & 1u) ? (reg >> 1) ^ poly : reg >> 1;
  }
  return reg;
}

// No final inversion is applied, so a result can be passed back as crc to continue over more
// bytes; LineCrc relies on this to step over the check digits.
uint16_t vio2_crc16(const uint8_t* data, int length, uint16_t crc) {
  if (!data || length <= 0) return crc;
  return (uint16_t)CrcRun(crc, 0xA001u, data, length);
}

uint32_t vio2_crc32(const uint8_t* data, int length) {
  if (!data || length <= 0) return 0;
  return CrcRun(0xFFFFFFFFu, 0xEDB88320u, data, length) ^ 0xFFFFFFFFu;
}

// The CRC of a line: every byte before the check digits, then the carriage return.
static uint16_t LineCrc(const char* line, int bodyEnd) {
  uint16_t crc = vio2_crc16((const uint8_t*)line, bodyEnd);
  const uint8_t cr = '\r';
  return vio2_crc16(&cr, 1, crc);
}

int vio2_line_seal(char* line, int length) {
  // The CRC has to be taken before the digits are stored, and it already counts the carriage
  // return written after them. A line with no body grows from 3 bytes to 8.
  hexfield_put(line + length, LineCrc(line, length), 4);
  line[length + 4] = '\r';
  return length + 5;
}

// ---------------------------------------------------------------------------------------------
// Board table and device scan

Vio2Board* Vio2Get(int board) {
  if (board < 0 || board >= VIO2_MAX_BOARDS) return nullptr;
  return gBoards[board];
}

int vio2_dev_valid(int board) { return Vio2Get(board) != nullptr; }

static void FreeBoard(int board) {
  Vio2Board* b = gBoards[board];
  if (!b) return;
  serialport_close(&b->port);
  free(b);
  gBoards[board] = nullptr;
}

int vio2_init() {
  for (int i = 0; i < VIO2_MAX_BOARDS; i++) FreeBoard(i);
  return VIO2_OK;
}

int vio2_shutdown() {
  for (int i = 0; i < VIO2_MAX_BOARDS; i++) FreeBoard(i);
  return VIO2_OK;
}

void vio2_scan_folder_set(const char* folder) {
  // An empty string must be replaced here, because the slash test below reads folder[n - 1].
  if (!folder || !folder[0]) folder = "/dev/";
  size_t n = strlen(folder);
  snprintf(gScanFolder, sizeof gScanFolder, "%s%s", folder, folder[n - 1] == '/' ? "" : "/");
}

// Lists the "vio2." nodes of the scan folder: 0, or 1 when none was listed.
static int ScanDevices() {
  gDeviceCount = 0;
  DIR* dir = opendir(gScanFolder);
  if (!dir) return VIO2_FAILED;
  struct dirent* e;
  // The count is tested first, so no entry is read from the folder once the table is full.
  while (gDeviceCount < kDeviceMax && (e = readdir(dir)) != nullptr) {
    if (!strstr(e->d_name, "vio2.")) continue;
    // The two lengths may add up to 255 at most, which leaves the terminator its byte in path and
    // keeps the strcat below in bounds.
    if (strlen(gScanFolder) + strlen(e->d_name) >= sizeof gDevices[0].path) continue;
    Vio2Device* d = &gDevices[gDeviceCount++];
    memcpy(d->path, gScanFolder, strlen(gScanFolder) + 1);
    strcat(d->path, e->d_name);
    snprintf(d->name, sizeof d->name, "%s", strlen(e->d_name) > 5 ? e->d_name + 5 : "");
  }
  closedir(dir);
  return gDeviceCount > 0 ? VIO2_OK : VIO2_FAILED;
}

int vio2_scan() {
  ScanDevices();
  return gDeviceCount;
}

// The pointer leads into the shared table, so the next scan or port open can change the text under
// it; copy the name to keep it.
const char* vio2_dev_name(int index) {
  if (index < 0 || index >= gDeviceCount || index >= kDeviceMax) return "NOT AVAILABLE";
  return gDevices[index].name;
}

int vio2_lib_version(uint8_t* out) {
  if (!out) return VIO2_BAD_ARGUMENT;
  out[0] = 1;
  out[1] = 4;
  out[2] = 0;
  return VIO2_OK;
}

// ---------------------------------------------------------------------------------------------
// Port

// A close the library makes because the port failed or its node was replaced.
static void ClosePort(Vio2Board* b) {
  // Unread bytes are dropped with the port, but a half-gathered line stays in b->line until a line
  // feed restarts it. The closedBefore mark lets Poll count the next successful open as a
  // reopening.
  serialport_close(&b->port);
  b->status.closes++;
  b->closedBefore = 1;
  b->rxPos = b->rxLength = 0;
}

static int PortOpen(Vio2Board* b) {
  // This close is not counted in status.closes; only ClosePort counts.
  serialport_close(&b->port);
  b->port.path[0] = '\0';
  int rc = ScanDevices();
  if (rc != VIO2_OK) return rc;
  int pick = -1;
  if (!b->status.name[0]) {
    // With no name set, the first node in the folder's own listing order is taken. Its name is
    // stored after a successful open, so later reopenings look for that same node.
    pick = 0;
  } else {
    for (int i = 0; i < gDeviceCount && pick < 0; i++) {
      if (strncmp(gDevices[i].name, b->status.name, VIO2_NAME_MAX + 1) == 0) pick = i;
    }
  }
  if (pick < 0) return VIO2_CLOSED;
  rc = serialport_open(&b->port, gDevices[pick].path, VIO2_BAUD);
  if (rc == -1) return VIO2_CLOSED;
  if (rc != 0) return VIO2_FAILED;
  snprintf(b->status.name, sizeof b->status.name, "%s", gDevices[pick].name);
  b->rxPos = b->rxLength = 0;
  return VIO2_OK;
}

int vio2_port_open(int board) {
  Vio2Board* b = Vio2Get(board);
  return b ? PortOpen(b) : VIO2_BAD_BOARD;
}

int vio2_dev_init(int* board, const char* name) {
  if (!board) return VIO2_BAD_ARGUMENT;
  *board = -1;
  int slot = -1;
  for (int i = 0; i < VIO2_MAX_BOARDS && slot < 0; i++) {
    if (!gBoards[i]) slot = i;
  }
  if (slot < 0) return VIO2_FAILED;
  // The zeroed block gives null handlers, zero counters and an empty receive buffer, which the
  // poll below depends on.
  Vio2Board* b = (Vio2Board*)calloc(1, sizeof(Vio2Board));
  if (!b) return VIO2_FAILED;
  serialport_init(&b->port);
  if (name) snprintf(b->status.name, sizeof b->status.name, "%s", name);
  vio2_cfg_default(b->applied);
  vio2_cfg_default(b->readBack);
  // The slot must be filled before vio2_update, which finds the board by its number.
  gBoards[slot] = b;
  *board = slot;
  // The result is ignored on purpose of the flow: a board whose device is absent still gets its
  // slot, and each later poll tries the port again.
  vio2_update(slot);
  return VIO2_OK;
}

int vio2_dev_close(int board) {
  if (!Vio2Get(board)) return VIO2_BAD_BOARD;
  FreeBoard(board);
  return VIO2_OK;
}

int vio2_dev_is_open(int board) {
  Vio2Board* b = Vio2Get(board);
  if (!b) return VIO2_BAD_BOARD;
  return serialport_is_open(&b->port) ? VIO2_OK : VIO2_CLOSED;
}

// ---------------------------------------------------------------------------------------------
// Message handlers. `t` is the line from its first type digit, `n` the characters from there to
// the check digits; offsets count from the first type digit.

static void OnStatus(Vio2Board* b, const char* t, int n) {
  // Type 2, board word 4 and CRC 8 digits make 14. The 32 status bytes take 64 more, hence the
  // test for 78 characters below; a shorter report still updates the word and the CRC.
  if (n < 14) return;
  b->status.board = (uint16_t)hexfield_get(t + 2, 4);
  b->status.boardCrc = hexfield_get(t + 6, 8);
  if (n > 77) {
    for (int i = 0; i < 32; i++) b->status.status[i] = (uint8_t)hexfield_get(t + 14 + 2 * i, 2);
  }
  Vio2ConfigCheck(b);
}

static void OnConfigPage(Vio2Board* b, const char* t, int n) {
  if (n < 3 + 2 * VIO2_PAGE_SIZE) return;
  // A single hex digit gives a page of 0..15, so the last page ends exactly at byte 1024 of the
  // receive block.
  int page = (int)hexfield_get(t + 2, 1);
  uint8_t* dst = b->receive + page * VIO2_PAGE_SIZE;
  for (int i = 0; i < VIO2_PAGE_SIZE; i++) dst[i] = (uint8_t)hexfield_get(t + 3 + 2 * i, 2);
  // Pages gather in receive, and readBack changes only when page 15 arrives and the whole block's
  // CRC fits. A lost page leaves older bytes in receive, which this check is there to catch.
  if (page == VIO2_PAGES - 1 && vio2_crc32(b->receive, VIO2_CRC_OFFSET) == Vio2CfgCrc(b->receive)) {
    memcpy(b->readBack, b->receive, VIO2_CFG_SIZE);
  }
}

static int InputWidth(int kind, int previous) {
  switch (kind) {
    case 1:
    case 2: return 8;
    case 3: return 1;
    case 0:
    case 4: return 3;
    // An unknown kind takes the width of the pin before it, or 0 for the first pin.
    default: return previous;
  }
}

static void OnInputs(Vio2Board* b, const char* t, int n) {
  // The whole message must be there before any pin takes a value.
  int pos = 2, width = 0;
  // This pass only measures. Each pin is one kind digit plus its value, so 32 pins of kind 0 need
  // 2 + 32 * 4 = 130 characters and 32 of kind 1 need 290.
  for (int i = 0; i < 32; i++) {
    if (pos + 1 > n) return;
    width = InputWidth((int)hexfield_get(t + pos, 1), width);
    pos += 1 + width;
    if (pos > n) return;
  }
  pos = 2;
  // The width must restart at 0 as in the first pass, or an unknown kind on the first pin would be
  // read with a width that was never measured.
  width = 0;
  for (int i = 0; i < 32; i++) {
    width = InputWidth((int)hexfield_get(t + pos, 1), width);
    b->pins[i].input = (int32_t)hexfield_get(t + pos + 1, width);
    pos += 1 + width;
  }
}

static void OnValue(Vio2Board* b, const char* t, int n) {
  if (n < 10) return;
  if (b->replyHandler) b->replyHandler(hexfield_get(t + 2, 8), 0, 0, nullptr);
}

static void OnEvent(Vio2Board* b, const char* t, int n) {
  if (n < 4) return;
  int sub = (int)hexfield_get(t + 2, 2);
  // Two digits of count give at most 255, so the bytes fit. The buffer lives on the stack: a
  // handler has to copy what it wants to keep.
  uint8_t bytes[256];
  if (sub == 1) {
    if (n < 6) return;
    bytes[0] = (uint8_t)hexfield_get(t + 4, 2);
    if (b->eventHandler) b->eventHandler(bytes[0], 1, 0, bytes);
  } else if (sub == 2) {
    if (n < 10) return;
    int count = (int)hexfield_get(t + 8, 2);
    if (n < 10 + 2 * count) return;
    for (int i = 0; i < count; i++) bytes[i] = (uint8_t)hexfield_get(t + 10 + 2 * i, 2);
    if (b->eventHandler) b->eventHandler((uint32_t)count, 2, 0, bytes);
  }
}

static void OnWatchdog(Vio2Board* b, const char* t, int n) {
  if (n < 4 || hexfield_get(t + 2, 2) != 0 || n < 12) return;
  b->status.watchdogFired = hexfield_get(t + 4, 2);
  b->status.watchdogState = hexfield_get(t + 6, 2);
  b->status.watchdogCount = hexfield_get(t + 8, 4);
}

static void OnFlashLoader(Vio2Board* b, const char* t, int n) {
  if (n < 4) return;
  int sub = (int)hexfield_get(t + 2, 2);
  Vio2FlashLoader* f = &b->flash;
  if (sub == 1) {
    if (n < 28) return;
    f->value16 = (uint16_t)hexfield_get(t + 4, 4);
    f->flag = (uint8_t)hexfield_get(t + 8, 2);
    // A zero flag does not clear active; Parse does that when a line of another type arrives.
    if (f->flag) f->active = 1;
    f->value32a = hexfield_get(t + 10, 8);
    f->byte = (uint8_t)hexfield_get(t + 18, 2);
    f->value32b = hexfield_get(t + 20, 8);
    f->statusReceived = 1;
  } else if (sub == 2) {
    if (n < 6) return;
    int length = (int)hexfield_get(t + 4, 2);
    if (n < 6 + 2 * length) return;
    for (int i = 0; i < length; i++) f->block[i] = (uint8_t)hexfield_get(t + 6 + 2 * i, 2);
    f->blockLength = length;
    f->blockReceived = 1;
  }
}

static int Parse(Vio2Board* b, const char* line, int length) {
  // Line feed, two type digits, four check digits and carriage return make the minimum of 8.
  if (!line || length < kMinLine || line[0] != '\n' || line[length - 1] != '\r') return 1;
  // The CRC is checked before anything is stored, so a refused line leaves the board's state
  // alone.
  if (LineCrc(line, length - 5) != hexfield_get(line + length - 5, 4)) return VIO2_FAILED;
  const char* t = line + 1;
  // Takes off the line feed, four check digits and the carriage return: an 8-byte line leaves n =
  // 2, the type alone.
  int n = length - 6;
  int type = (int)hexfield_get(t, 2);
  if (type != VIO2_MSG_FLASH_LOADER) b->flash.active = 0;
  switch (type) {
    case VIO2_MSG_STATUS: OnStatus(b, t, n); break;
    case VIO2_MSG_CONFIG_PAGE: OnConfigPage(b, t, n); break;
    case VIO2_MSG_INPUTS: OnInputs(b, t, n); break;
    case VIO2_MSG_VALUE: OnValue(b, t, n); break;
    case VIO2_MSG_ACK: b->status.acks++; break;
    case VIO2_MSG_PERIPHERAL: Vio2PeripheralReport(b, t, n); break;
    case VIO2_MSG_EVENT: OnEvent(b, t, n); break;
    case VIO2_MSG_WATCHDOG: OnWatchdog(b, t, n); break;
    case VIO2_MSG_FLASH_LOADER: OnFlashLoader(b, t, n); break;
    // An unknown type with a good CRC still counts as success, as does a known one whose handler
    // found it too short.
    default: break;
  }
  return VIO2_OK;
}

int vio2_parse_line(int board, const char* line, int length) {
  Vio2Board* b = Vio2Get(board);
  return b ? Parse(b, line, length) : VIO2_BAD_BOARD;
}

// ---------------------------------------------------------------------------------------------
// Poll

// The next byte from the port: 0..255, -1 when none is waiting, -2 when the port failed (and
// was closed).
static int NextByte(Vio2Board* b) {
  // The port is read only when the buffer is used up, so bytes left by an earlier poll come first.
  if (b->rxPos >= b->rxLength) {
    if (!serialport_is_open(&b->port)) return -2;
    int n = serialport_read(&b->port, b->rx, (int)sizeof b->rx);
    if (n == 0) return -1;
    if (n < 0) {
      ClosePort(b);
      return -2;
    }
    b->rxPos = 0;
    b->rxLength = n;
  }
  return b->rx[b->rxPos++];
}

static int Poll(Vio2Board* b) {
  // The replaced node is closed before the open test, so the same poll goes on to open the new
  // one.
  if (serialport_is_open(&b->port) && serialport_node_replaced(&b->port)) ClosePort(b);
  if (!serialport_is_open(&b->port)) {
    if (PortOpen(b) != VIO2_OK) return VIO2_CLOSED;
    // A board's first open is not counted, since closedBefore is set only by ClosePort.
    if (b->closedBefore) b->status.reopens++;
    b->closedBefore = 0;
  }
  for (;;) {
    int c = NextByte(b);
    // A zero byte ends the poll like an empty port; bytes behind it wait in rx for the next poll.
    if (c == -1 || c == 0) return VIO2_OK;
    if (c == -2) return VIO2_CLOSED;
    // A full buffer is dropped, which guarantees room for the byte below. The rest of that line no
    // longer starts with a line feed, so Parse refuses it.
    if (b->lineLength > VIO2_LINE_SIZE - 1) b->lineLength = 0;
    if (c == '\n') {
      b->line[0] = '\n';
      b->lineLength = 1;
    } else if (c == '\r') {
      b->line[b->lineLength++] = '\r';
      Parse(b, b->line, b->lineLength);
      b->lineLength = 0;
    } else {
      b->line[b->lineLength++] = (char)c;
    }
  }
}

int vio2_update(int board) {
  Vio2Board* b = Vio2Get(board);
  if (!b) return VIO2_BAD_BOARD;
  int rc = Poll(b);
  // Refreshed even when the poll failed, so the status follows the applied block while the port is
  // closed.
  b->status.appliedCrc = Vio2CfgCrc(b->applied);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Command sender

namespace {
// Builds a line in a fixed buffer, remembering when it ran out of room.
struct LineWriter {
  char* out;
  int length;
  int room;
  bool overflow;
  void Hex(uint32_t value, int digits) {
    // A field that does not fit is left out whole and the flag stays set, so the caller must test
    // overflow before using the line.
    if (length + digits > room) {
      overflow = true;
      return;
    }
    hexfield_put(out + length, value, digits);
    length += digits;
  }
  void Bytes(const uint8_t* p, int n) {
    for (int i = 0; i < n && !overflow; i++) Hex(p[i], 2);
  }
};
}  // namespace

static void OutputsBody(const Vio2Board* b, LineWriter* w) {
  for (int pin = 0; pin < VIO2_PINS; pin++) {
    uint32_t v = (uint32_t)b->pins[pin].output;
    // Pins 32 to 41 send one digit and the other 68 send three, 214 digits in all. Only the low
    // bits go out: an output of 0x1001 is sent as 001.
    if (pin >= 32 && pin <= 41)
      w->Hex(v & 1u, 1);
    else
      w->Hex(v & 0xFFFu, 3);
  }
}

int Vio2Send(Vio2Board* b, int type, int arg, const uint8_t* data) {
  char line[VIO2_COMMAND_SIZE];
  // Room for the line feed, the type and the body; the check and the end take five more.
  LineWriter w = {line, 1, VIO2_COMMAND_SIZE - 1 - 5, false};
  line[0] = '\n';
  w.Hex((uint32_t)type, 2);
  uint32_t* counter = nullptr;
  switch (type) {
    case VIO2_CMD_CONFIG_PAGE:
      if (arg < 0 || arg >= VIO2_PAGES) return VIO2_BAD_ARGUMENT;
      w.Hex((uint32_t)arg, 1);
      w.Bytes(b->applied + arg * VIO2_PAGE_SIZE, VIO2_PAGE_SIZE);
      break;
    case VIO2_CMD_OUTPUTS: OutputsBody(b, &w); break;
    case VIO2_CMD_VALUE:
      if (!data) return VIO2_BAD_ARGUMENT;
      w.Bytes(data, 4);
      break;
    case VIO2_CMD_EXTENDED:
    case VIO2_CMD_EXTENDED2:
      counter = type == VIO2_CMD_EXTENDED ? &b->counter7 : &b->counter8;
      if (!data || arg <= 0) return VIO2_BAD_ARGUMENT;
      // The line carries the next number, but the counter moves only once the line is known to
      // fit. With its 8 digits, the data can be 247 bytes at most.
      w.Hex(*counter + 1, 8);
      w.Bytes(data, arg);
      break;
    case VIO2_CMD_PERIPHERAL:
      if (!data || arg <= 0) return VIO2_BAD_ARGUMENT;
      w.Bytes(data, arg);
      break;
    case VIO2_CMD_SETUP:
      w.Hex(arg != 0, 1);
      w.Hex(b->setup[0] & 0xFu, 1);
      w.Bytes(b->setup + 4, 6);
      w.Hex(b->setup[10], 1);
      w.Hex(b->setup[11], 1);
      break;
    case VIO2_CMD_WATCHDOG:
      if (!data) return VIO2_BAD_ARGUMENT;
      w.Hex((uint32_t)arg, 2);
      // The first data byte is the high one: 0x12, 0x34 goes out as 1234.
      w.Hex((uint32_t)data[0] << 8 | data[1], 4);
      break;
    default: return VIO2_BAD_ARGUMENT;
  }
  if (w.overflow) return VIO2_FAILED;
  if (counter) (*counter)++;
  int length = vio2_line_seal(line, w.length);
  // Tested after the line is built, so a bad argument is reported even with the port closed, and a
  // numbered command uses up its number either way.
  if (!serialport_is_open(&b->port)) return VIO2_CLOSED;
  int written = serialport_write(&b->port, line, length, kWriteTimeoutMs);
  if (written < 0) {
    ClosePort(b);
    return VIO2_CLOSED;
  }
  // A short write leaves the port open; only a failed one closes it, and the next poll then
  // reopens it.
  return written < length ? VIO2_FAILED : VIO2_OK;
}

int vio2_send_cmd(int board, int type, int arg, const uint8_t* data) {
  Vio2Board* b = Vio2Get(board);
  return b ? Vio2Send(b, type, arg, data) : VIO2_BAD_BOARD;
}
