// The VIO2 board's pins, configuration, watchdog, peripherals and commands.
//
// A board's configuration is a 1024-byte block: 78 pin configurations of 8 bytes {kind, flag,
// two parameter bytes (an output's level), two reserved bytes, the assignment word: bits 0..5
// the peripheral kind using the pin, 6..11 its slot, 12..15 the pin's role}, then 39 peripheral
// entries of 10 bytes {kind, slot, 8 parameter bytes}, 6 spare bytes and the CRC-32 of the first
// 1020 bytes. The library keeps three: edited (changed by the operations here), applied (last
// sent to the board) and read back (what the board last sent in full).
#include <string.h>

#include "io/hexfield.h"
#include "io/iolib.h"
#include "io/vio2_lib.h"

// The watchdog disable command's guard value: the board firmware ignores a disable without it.
static const uint16_t kWatchdogGuard = 0x5AA5;
// Pause of 50 ms after a successful vio2_data_write; the calling thread sleeps through it.
static const int kDataWritePauseUs = 50000;

// These are the values of which in vio2_pin_cfg_get; its range check needs them to stay
// consecutive, with edited first and read back last.
enum { kBlockEdited = 0, kBlockApplied = 1, kBlockReadBack = 2 };

// ---------------------------------------------------------------------------------------------
// Pins and blocks

static int ValidPin(int pin) { return pin >= 0 && pin < VIO2_PINS; }
// Pins 0..31 are class 0 and the rest class 1. Besides the pin checks, the class decides which
// output level the kind 1 and kind 5 configurations treat as idle.
static int PinClass(int pin) { return pin < 32 ? 0 : 1; }

// The kinds a pin allows, one bit per kind.
static unsigned AllowedKinds(int pin) {
  // The tests run in order and later ones count on the earlier ones. Pins 4, 5 and 11..20 reach
  // the second line, 26..31 the third. The pin's validity is not tested here, so callers run
  // ValidPin first.
  if (pin <= 3 || (pin >= 6 && pin <= 10) || (pin >= 21 && pin <= 25)) return 0x0E;  // 1, 2, 3
  if (pin <= 20) return 0x0F;                                                        // 0..3
  if (pin <= 31) return 0x1E;                                                        // 1..4
  if (pin <= 41) return 0x08;                                                        // 3
  return 0x10;                                                                       // 4
}

// No range check: a pin outside 0..77 would point into the entries or out of the block, so the pin
// must be checked before the call.
static uint8_t* PinCfg(uint8_t* block, int pin) { return block + pin * VIO2_PIN_CFG_SIZE; }
static uint8_t* Entry(uint8_t* block, int index) {
  return block + VIO2_ENTRY_OFFSET + index * VIO2_ENTRY_SIZE;
}

// The word is stored low byte first. Its low six bits hold the kind, so a pin is free when they
// are zero.
static uint16_t Assignment(const uint8_t* cfg) { return (uint16_t)(cfg[6] | cfg[7] << 8); }

// Kind 5, slot 3, role 1 gives 0x0005 | 0x00C0 | 0x1000 = 0x10C5, stored as C5 10.
static void Assign(uint8_t* block, int pin, int kind, int slot, int role) {
  uint16_t w = (uint16_t)((kind & 0x3F) | (slot & 0x3F) << 6 | (role & 0xF) << 12);
  uint8_t* c = PinCfg(block, pin);
  c[6] = (uint8_t)w;
  c[7] = (uint8_t)(w >> 8);
}

// Gives a pin one of eight fixed starting configurations; the row holds the kind and the two
// parameter bytes. preset must be 0..7.
static void Preset(uint8_t* block, int pin, int preset) {
  static const uint8_t kPresets[8][3] = {
      {1, 0, 0},       {2, 0x20, 0x10}, {2, 0x04, 0x04}, {1, 0x08, 0x20},
      {2, 0x08, 0x20}, {0, 0, 0},       {3, 0, 0},       {4, 0, 0},
  };
  uint8_t* c = PinCfg(block, pin);
  // This clears the assignment word too, so an assignment has to be written after the preset, as
  // SetPins does.
  memset(c, 0, VIO2_PIN_CFG_SIZE);
  c[0] = kPresets[preset][0];
  c[2] = kPresets[preset][1];
  c[3] = kPresets[preset][2];
}

// An output pin's configured level: 1 bit for kind 3, 12 bits (little-endian) for kind 4; 0, or
// 7 for another kind.
static int SetLevel(uint8_t* block, int pin, int value) {
  uint8_t* c = PinCfg(block, pin);
  if (c[0] == VIO2_KIND_OUTPUT) {
    c[2] = value != 0;
    c[3] = 0;
  } else if (c[0] == VIO2_KIND_PWM) {
    // Clamped, not masked: 5000 becomes 4095 and is stored as FF 0F, and a negative value becomes
    // 0.
    int v = value < 0 ? 0 : (value > 4095 ? 4095 : value);
    c[2] = (uint8_t)v;
    c[3] = (uint8_t)(v >> 8);
  } else {
    return VIO2_BAD_ARGUMENT;
  }
  c[1] = 0;
  return VIO2_OK;
}

// Changes the flag and parameter bytes only, so the pin's kind and assignment survive. The pin
// must already have kind 1 or 2, which is why the peripherals run a preset first.
static int CfgInput(uint8_t* block, int pin, int on, int p1, int p2) {
  uint8_t* c = PinCfg(block, pin);
  if (c[0] != VIO2_KIND_DIGITAL1 && c[0] != VIO2_KIND_DIGITAL2) return VIO2_BAD_ARGUMENT;
  // Only bit 0 counts: 2 switches the flag off.
  c[1] = on & 1;
  c[2] = (uint8_t)p1;
  c[3] = (uint8_t)p2;
  return VIO2_OK;
}

// Fills a caller's buffer of VIO2_CFG_SIZE bytes. The zeroing leaves every pin unassigned, every
// peripheral entry free and the checksum 0; vio2_cfg_apply computes the real one. Each preset
// chosen below has a kind that AllowedKinds permits for its pin.
void vio2_cfg_default(uint8_t* block) {
  memset(block, 0, VIO2_CFG_SIZE);
  for (int pin = 0; pin < VIO2_PINS; pin++) {
    int preset;
    if (pin <= 3)
      preset = 4;
    else if (pin <= 5)
      preset = 1;
    else if (pin <= 7)
      preset = 2;
    else if (pin <= 16)
      preset = 4;
    else if (pin <= 20)
      preset = 5;
    else if (pin <= 31)
      preset = 4;
    else if (pin <= 41)
      preset = 6;
    else
      preset = 7;
    Preset(block, pin, preset);
  }
}

// Reads the checksum stored in the block and does not compute it, so the result is current only
// after vio2_cfg_apply has written it.
uint32_t Vio2CfgCrc(const uint8_t* block) {
  const uint8_t* p = block + VIO2_CRC_OFFSET;
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Sends the applied block as its 16 pages, stopping at the first failed send.
static int SendPages(Vio2Board* b) {
  // Pages sent before a failure are not taken back, and a later call starts again at page 0.
  for (int page = 0; page < VIO2_PAGES; page++) {
    int rc = Vio2Send(b, VIO2_CMD_CONFIG_PAGE, page, nullptr);
    if (rc != VIO2_OK) return rc;
  }
  return VIO2_OK;
}

// Compares the applied block's stored checksum with the one in the board's status and sends the
// pages again when they differ. A stored checksum of 0 sends nothing.
void Vio2ConfigCheck(Vio2Board* b) {
  uint32_t applied = Vio2CfgCrc(b->applied);
  // The send's result is dropped; while the checksums still differ, the next call tries again.
  if (applied != 0 && applied != b->status.boardCrc) SendPages(b);
}

// ---------------------------------------------------------------------------------------------
// Pin and configuration operations

#define BOARD_OR_FAIL(b, board)  \
  Vio2Board* b = Vio2Get(board); \
  if (!b) return VIO2_BAD_BOARD

int vio2_pin_get(int board, int pin, int32_t* out) {
  BOARD_OR_FAIL(b, board);
  if (!ValidPin(pin) || !out) return VIO2_BAD_ARGUMENT;
  *out = b->pins[pin].input;
  return VIO2_OK;
}

// Only records the level and raises a request; vio2_flush sends it. Several pins set before one
// flush therefore share a single outputs command.
int vio2_pin_set(int board, int pin, int32_t value) {
  BOARD_OR_FAIL(b, board);
  if (!ValidPin(pin)) return VIO2_BAD_ARGUMENT;
  // The kind comes from the block the board sent back, not from the edited one, so a new pin mode
  // counts here only once it has been applied and read back.
  int kind = PinCfg(b->readBack, pin)[0];
  if (kind == VIO2_KIND_OUTPUT)
    value &= 1;
  else if (kind == VIO2_KIND_PWM)
    value &= 0xFFF;
  else
    return VIO2_WRONG_KIND;
  // The value was masked, not clamped as in SetLevel: on a PWM pin 4096 ends up as 0, and on a
  // plain output 2 ends up as 0.
  b->pins[pin].output = value;
  b->requests[VIO2_CMD_OUTPUTS] = 1;
  return VIO2_OK;
}

int vio2_pin_set_mode(int board, int pin, int mode) {
  BOARD_OR_FAIL(b, board);
  if (!ValidPin(pin)) return VIO2_BAD_ARGUMENT;
  // Maps modes 0..4 to the presets whose kinds are 0..4 in the same order: mode 1 takes preset 3,
  // which has kind 1, and mode 3 takes preset 6, which has kind 3.
  static const int kModePresets[5] = {5, 3, 4, 6, 7};
  if (mode >= 0 && mode <= 4) Preset(b->edited, pin, kModePresets[mode]);
  return VIO2_OK;
}

int vio2_pin_cfg_input(int board, int pin, int on, int p1, int p2) {
  BOARD_OR_FAIL(b, board);
  if (!ValidPin(pin)) return VIO2_BAD_ARGUMENT;
  return CfgInput(b->edited, pin, on, p1, p2);
}

// Changes the configured level in the edited block, which reaches the board through
// vio2_cfg_apply; vio2_pin_set changes the running level instead.
int vio2_pin_cfg_output(int board, int pin, int value) {
  BOARD_OR_FAIL(b, board);
  if (!ValidPin(pin)) return VIO2_BAD_ARGUMENT;
  return SetLevel(b->edited, pin, value);
}

// config may be null when only the kind is wanted; otherwise it must have room for the pin's 8
// bytes. A bad pin gives VIO2_BAD_PIN here, where the other pin operations give VIO2_BAD_ARGUMENT.
int vio2_pin_cfg_get(int board, int pin, int which, int* kind, uint8_t* config) {
  BOARD_OR_FAIL(b, board);
  if (!ValidPin(pin)) return VIO2_BAD_PIN;
  if (!kind || which < kBlockEdited || which > kBlockReadBack) return VIO2_BAD_ARGUMENT;
  uint8_t* block = which == kBlockEdited    ? b->edited
                   : which == kBlockApplied ? b->applied
                                            : b->readBack;
  *kind = PinCfg(block, pin)[0];
  if (config) memcpy(config, PinCfg(block, pin), VIO2_PIN_CFG_SIZE);
  return VIO2_OK;
}

// The answer depends on the pin number alone; the board is looked up only to report a bad board
// number. Pin 35 has the mask 0x08, so kind 3 passes and kind 4 gives VIO2_IN_USE.
int vio2_pin_check_kind(int board, int pin, int kind) {
  BOARD_OR_FAIL(b, board);
  (void)b;
  if (!ValidPin(pin)) return VIO2_BAD_ARGUMENT;
  // Must come before the shift below, which is undefined for a negative count.
  if (kind < 0 || kind > 4) return VIO2_IN_USE;
  return (AllowedKinds(pin) >> kind) & 1u ? VIO2_OK : VIO2_IN_USE;
}

// Touches only the edited block; the applied one and the board keep their configuration until
// vio2_cfg_apply.
int vio2_cfg_reset(int board) {
  BOARD_OR_FAIL(b, board);
  vio2_cfg_default(b->edited);
  return VIO2_OK;
}

// Seals the edited block with its checksum, makes it the applied one and sends it. The copy comes
// before the send because the pages are taken from the applied block. If the send fails, the
// applied block is already the new one, so Vio2ConfigCheck can send it later.
int vio2_cfg_apply(int board) {
  BOARD_OR_FAIL(b, board);
  uint32_t crc = vio2_crc32(b->edited, VIO2_CRC_OFFSET);
  // Low byte first, the order in which Vio2CfgCrc reads it.
  for (int i = 0; i < 4; i++) b->edited[VIO2_CRC_OFFSET + i] = (uint8_t)(crc >> (8 * i));
  memcpy(b->applied, b->edited, VIO2_CFG_SIZE);
  return SendPages(b);
}

// Sends one command for each raised request; the index in requests is the command number. A
// failure does not stop the loop: the remaining requests are still tried, and the first error is
// returned.
int vio2_flush(int board) {
  BOARD_OR_FAIL(b, board);
  int result = VIO2_OK;
  for (int type = 0; type < VIO2_REQUESTS; type++) {
    if (!b->requests[type]) continue;
    // A request stays raised until its command went out, so a failed send is repeated by the
    // next flush instead of leaving the board's outputs behind.
    int rc = Vio2Send(b, type, 0, nullptr);
    if (rc == VIO2_OK)
      b->requests[type] = 0;
    else if (result == VIO2_OK)
      result = rc;
  }
  return result;
}

int vio2_get_status(int board, vio2_status* out) {
  BOARD_OR_FAIL(b, board);
  if (!out) return VIO2_BAD_ARGUMENT;
  *out = b->status;
  return VIO2_OK;
}

// ---------------------------------------------------------------------------------------------
// Watchdog (command 9)

static int Watchdog(int board, int sub, uint16_t value) {
  BOARD_OR_FAIL(b, board);
  // High byte first, unlike the numbers in the configuration block: the guard goes out as 5A A5.
  const uint8_t data[2] = {(uint8_t)(value >> 8), (uint8_t)value};
  return Vio2Send(b, VIO2_CMD_WATCHDOG, sub, data);
}

// Only the low 16 bits of the timeout are sent, so 65536 would go out as 0.
int vio2_watchdog_set(int board, int timeout) { return Watchdog(board, 0, (uint16_t)timeout); }
int vio2_watchdog_disable(int board) { return Watchdog(board, 1, kWatchdogGuard); }
int vio2_watchdog_clear(int board) { return Watchdog(board, 2, 0); }

// ---------------------------------------------------------------------------------------------
// Peripherals

// The edited block's entry of a peripheral, or null.
static uint8_t* FindEntry(Vio2Board* b, int kind, int slot) {
  for (int i = 0; i < VIO2_PERIPHERALS; i++) {
    uint8_t* e = Entry(b->edited, i);
    if (e[0] == kind && e[1] == slot) return e;
  }
  return nullptr;
}

// A free entry has kind 0 and slot 0, as the zeroed default block leaves it, so looking for that
// pair finds the first free one.
static uint8_t* FreeEntry(Vio2Board* b) { return FindEntry(b, 0, 0); }

// What a peripheral asks of one of its pins.
struct PinNeed {
  int pin;
  int needClass0;  // the pin must be of class 0
  int needKind;    // the pin must allow this kind (-1: any)
};

// Checks a new peripheral's pins (each valid, free, not listed twice, of the class and kind
// asked) and that an entry is free: 0, 8 a pin outside the board or (for kinds 1 and 2) of the
// wrong class, 11 a pin taken or not allowed, or no free entry.
static int CheckPins(Vio2Board* b, int kind, const PinNeed* needs, int count) {
  for (int i = 0; i < count; i++) {
    int pin = needs[i].pin;
    if (!ValidPin(pin)) return VIO2_BAD_PIN;
    if (Assignment(PinCfg(b->edited, pin)) & 0x3F) return VIO2_IN_USE;
    // The assignment test above can't see a pin listed twice, because none of the new pins is
    // assigned yet. With pins 4, 4, 5 the second 4 is caught here.
    for (int j = 0; j < i; j++) {
      if (needs[j].pin == pin) return VIO2_IN_USE;
    }
    if (needs[i].needClass0 && PinClass(pin) != 0) {
      return kind <= 2 ? VIO2_BAD_PIN : VIO2_IN_USE;
    }
    if (needs[i].needKind >= 0 && !((AllowedKinds(pin) >> needs[i].needKind) & 1u)) {
      return VIO2_IN_USE;
    }
  }
  return FreeEntry(b) ? VIO2_OK : VIO2_IN_USE;
}

// Sets each pin's preset, then its assignment (kind, slot, role).
static void SetPins(Vio2Board* b, int kind, int slot, const int* pins, int count, int preset,
                    int firstRole, int roleWrap) {
  for (int i = 0; i < count; i++) {
    // Preset before Assign: the other way round, the preset would wipe the new assignment.
    Preset(b->edited, pins[i], preset);
    int role = firstRole + i;
    // A roleWrap of 0 means no wrapping. With firstRole 8 and roleWrap 16, ten pins get roles
    // 8..15, then 0 and 1.
    if (roleWrap) role %= roleWrap;
    Assign(b->edited, pins[i], kind, slot, role);
  }
}

// The first free entry, filled with kind and slot (CheckPins made sure there is one); the
// parameter bytes from byte 2 on are the given ones.
static void NewEntry(Vio2Board* b, int kind, int slot, uint8_t p0 = 0, uint8_t p1 = 0) {
  // Call it once per peripheral and with a kind other than 0, since kind 0 with slot 0 would leave
  // the entry marked free.
  uint8_t* e = FreeEntry(b);
  if (!e) return;
  memset(e, 0, VIO2_ENTRY_SIZE);
  e[2] = p0;
  e[3] = p1;
  e[0] = (uint8_t)kind;
  e[1] = (uint8_t)slot;
}

// Command 5 with the given bytes.
static int SendPeripheral(Vio2Board* b, const uint8_t* bytes, int count) {
  // Here Vio2Send's third argument is the number of bytes; for configuration pages it is the page
  // number and for the watchdog the sub-command.
  return Vio2Send(b, VIO2_CMD_PERIPHERAL, count, bytes);
}

// Shared by kinds 1, 2 and 5. It checks the slot's range but not whether a peripheral was added
// there. The count must fit the command's last byte, hence the limit of 255.
static int SendPulses(int board, int kind, int slot, int slots, int n) {
  BOARD_OR_FAIL(b, board);
  if (slot < 0 || slot >= slots || n < 0 || n > 255) return VIO2_BAD_ARGUMENT;
  // The third byte picks the action: 1 sends pulses, and vio2_k5_stop puts 2 there.
  const uint8_t bytes[4] = {(uint8_t)kind, (uint8_t)slot, 1, (uint8_t)n};
  return SendPeripheral(b, bytes, 4);
}

// Kind 1: an output pin that sends pulses (coin meters).

static Vio2K1* K1(Vio2Board* b, int slot) {
  return slot >= 0 && slot < 16 && b->k1[slot].used ? &b->k1[slot] : nullptr;
}

// Keeps three places in step: the board's table, the peripheral's entry and the pin's configured
// level. The last two are in the edited block, so the board sees them only after vio2_cfg_apply.
int vio2_k1_config(int board, int slot, const vio2_k1_settings* config) {
  BOARD_OR_FAIL(b, board);
  Vio2K1* k = K1(b, slot);
  if (!k || !config) return VIO2_BAD_ARGUMENT;
  k->polarity = config->polarity & 1;
  k->time1 = config->time1;
  k->time2 = config->time2;
  uint8_t* e = FindEntry(b, 1, slot);
  if (e) {
    e[2] = (uint8_t)k->polarity;
    // The times are stored as 16 bits, low byte first: 100 becomes 64 00.
    e[3] = (uint8_t)k->time1;
    e[4] = (uint8_t)(k->time1 >> 8);
    e[5] = (uint8_t)k->time2;
    e[6] = (uint8_t)(k->time2 >> 8);
  }
  // With polarity 0 a class 0 pin idles at 1 and a class 1 pin at 0; polarity 1 swaps them. So pin
  // 10 gets level 1 and pin 35 level 0 by default.
  int idle = PinClass(k->pin) == 0 ? 1 : 0;
  SetLevel(b->edited, k->pin, k->polarity ? !idle : idle);
  return VIO2_OK;
}

int vio2_k1_add(int board, int slot, int pin) {
  BOARD_OR_FAIL(b, board);
  if (slot < 0 || slot >= 16) return VIO2_BAD_ARGUMENT;
  if (b->k1[slot].used) return VIO2_IN_USE;
  const PinNeed need = {pin, 0, -1};
  int rc = CheckPins(b, 1, &need, 1);
  if (rc != VIO2_OK) return rc;
  Vio2K1* k = &b->k1[slot];
  *k = Vio2K1{1, 0, 100, 100, 0, pin};
  // Preset 6 makes the pin kind 3, which SetLevel needs when vio2_k1_config sets the idle level.
  SetPins(b, 1, slot, &pin, 1, 6, 0, 0);
  NewEntry(b, 1, slot);
  const vio2_k1_settings c = {k->polarity, k->time1, k->time2};
  // Has to come last: it looks up the used slot and fills the entry made just above.
  return vio2_k1_config(board, slot, &c);
}

int vio2_k1_get_config(int board, int slot, vio2_k1_settings* out) {
  BOARD_OR_FAIL(b, board);
  Vio2K1* k = K1(b, slot);
  if (!k || !out) return VIO2_BAD_ARGUMENT;
  *out = {k->polarity, k->time1, k->time2};
  return VIO2_OK;
}

// Returns the count from the last report that Vio2PeripheralReport stored; nothing is asked of the
// board.
int vio2_k1_get_count(int board, int slot, uint32_t* out) {
  BOARD_OR_FAIL(b, board);
  Vio2K1* k = K1(b, slot);
  if (!k || !out) return VIO2_BAD_ARGUMENT;
  *out = k->count;
  return VIO2_OK;
}

int vio2_k1_send(int board, int slot, int n) { return SendPulses(board, 1, slot, 16, n); }

// Kind 2: three class-0 inputs.

static Vio2K2* K2(Vio2Board* b, int slot) {
  return slot >= 0 && slot < 4 && b->k2[slot].used ? &b->k2[slot] : nullptr;
}

int vio2_k2_config(int board, int slot, const vio2_k2_settings* config) {
  BOARD_OR_FAIL(b, board);
  Vio2K2* k = K2(b, slot);
  if (!k || !config) return VIO2_BAD_ARGUMENT;
  // Only exactly 1 switches a flag on; any other value counts as 0.
  k->flag1 = config->flag1 == 1;
  k->flag2 = config->flag2 == 1;
  uint8_t* e = FindEntry(b, 2, slot);
  // flag1 goes to bit 0 and flag2 to bit 7, so both together give 0x81.
  if (e) e[2] = (uint8_t)(k->flag1 | k->flag2 << 7);
  CfgInput(b->edited, k->pins[0], 1, 0, 0);
  CfgInput(b->edited, k->pins[1], 1, 0, 0);
  // The third input is on only while flag1 is set; the first two are always on.
  CfgInput(b->edited, k->pins[2], k->flag1, 0, 0);
  return VIO2_OK;
}

// pins must point to three pin numbers. Their order matters: they get roles 0, 1 and 2, and the
// third is the one flag1 switches.
int vio2_k2_add(int board, int slot, const int* pins) {
  BOARD_OR_FAIL(b, board);
  if (slot < 0 || slot >= 4 || !pins) return VIO2_BAD_ARGUMENT;
  if (b->k2[slot].used) return VIO2_IN_USE;
  const PinNeed needs[3] = {{pins[0], 1, -1}, {pins[1], 1, -1}, {pins[2], 1, -1}};
  int rc = CheckPins(b, 2, needs, 3);
  if (rc != VIO2_OK) return rc;
  Vio2K2* k = &b->k2[slot];
  *k = Vio2K2{};
  k->used = 1;
  memcpy(k->pins, pins, sizeof k->pins);
  // Preset 3 gives kind 1, so the CfgInput calls in vio2_k2_config are accepted.
  SetPins(b, 2, slot, pins, 3, 3, 0, 0);
  NewEntry(b, 2, slot);
  const vio2_k2_settings c = {0, 0};
  return vio2_k2_config(board, slot, &c);
}

int vio2_k2_get_config(int board, int slot, vio2_k2_settings* out) {
  BOARD_OR_FAIL(b, board);
  Vio2K2* k = K2(b, slot);
  if (!k || !out) return VIO2_BAD_ARGUMENT;
  *out = {k->flag1, k->flag2};
  return VIO2_OK;
}

int vio2_k2_get_values(int board, int slot, uint32_t* out) {
  BOARD_OR_FAIL(b, board);
  Vio2K2* k = K2(b, slot);
  if (!k || !out) return VIO2_BAD_ARGUMENT;
  // out must have room for the whole array; the reports fill indexes 0..4 of it.
  memcpy(out, k->values, sizeof k->values);
  return VIO2_OK;
}

int vio2_k2_get_count(int board, int slot, uint32_t* out) {
  BOARD_OR_FAIL(b, board);
  Vio2K2* k = K2(b, slot);
  if (!k || !out) return VIO2_BAD_ARGUMENT;
  *out = k->values[0];
  return VIO2_OK;
}

int vio2_k2_send(int board, int slot, int n) { return SendPulses(board, 2, slot, 4, n); }

// Kind 3: three outputs and 4 x n class-0 inputs; one per board.

static void PinNeeds(PinNeed* out, const int* pins, int count, int needClass0, int needKind) {
  for (int i = 0; i < count; i++) out[i] = {pins[i], needClass0, needKind};
}

int vio2_k3_add(int board, int n, const int* outputs, const int* inputs) {
  BOARD_OR_FAIL(b, board);
  if (n < 1 || n > 4 || !outputs || !inputs) return VIO2_BAD_ARGUMENT;
  if (b->k3.used) return VIO2_IN_USE;
  PinNeed needs[3 + 16];
  PinNeeds(needs, outputs, 3, 0, -1);
  // The inputs follow the outputs in one list, so CheckPins also finds a pin used as both. The
  // array's 19 places cover the largest case, n = 4.
  PinNeeds(needs + 3, inputs, 4 * n, 1, -1);
  int rc = CheckPins(b, 3, needs, 3 + 4 * n);
  if (rc != VIO2_OK) return rc;
  // Clears the groups left from earlier before new reports fill them.
  b->k3 = Vio2K3{};
  b->k3.used = 1;
  b->k3.n = n;
  memcpy(b->k3.outputs, outputs, 3 * sizeof(int));
  memcpy(b->k3.inputs, inputs, (size_t)(4 * n) * sizeof(int));
  // Outputs take roles 0..2, and the inputs are numbered on from 3.
  SetPins(b, 3, 0, outputs, 3, 6, 0, 0);
  SetPins(b, 3, 0, inputs, 4 * n, 4, 3, 0);
  NewEntry(b, 3, 0, (uint8_t)n);
  return VIO2_OK;
}

// Four groups of 12 bytes can be read whatever n is; a group that no report has filled since
// vio2_k3_add reads as zeros.
int vio2_k3_get(int board, int group, int index, uint8_t* out) {
  BOARD_OR_FAIL(b, board);
  if (!b->k3.used || group < 0 || group > 3 || index < 0 || index > 11 || !out) {
    return VIO2_BAD_ARGUMENT;
  }
  *out = b->k3.groups[group][index];
  return VIO2_OK;
}

// Kind 4: c outputs and r class-0 inputs; one per board.

int vio2_k4_add(int board, int columns, int rows, const int* outputs, const int* inputs) {
  BOARD_OR_FAIL(b, board);
  if (columns < 1 || columns > 8 || rows < 1 || rows > 16 || !outputs || !inputs) {
    return VIO2_BAD_ARGUMENT;
  }
  if (b->k4.used) return VIO2_IN_USE;
  // Room for the largest size allowed above, 8 columns and 16 rows.
  PinNeed needs[8 + 16];
  PinNeeds(needs, outputs, columns, 0, -1);
  PinNeeds(needs + columns, inputs, rows, 1, -1);
  int rc = CheckPins(b, 4, needs, columns + rows);
  if (rc != VIO2_OK) return rc;
  b->k4 = Vio2K4{};
  b->k4.used = 1;
  b->k4.columns = columns;
  b->k4.rows = rows;
  memcpy(b->k4.outputs, outputs, (size_t)columns * sizeof(int));
  memcpy(b->k4.inputs, inputs, (size_t)rows * sizeof(int));
  SetPins(b, 4, 0, outputs, columns, 6, 0, 0);
  SetPins(b, 4, 0, inputs, rows, 4, 8, 16);
  NewEntry(b, 4, 0, (uint8_t)columns, (uint8_t)rows);
  return VIO2_OK;
}

// row is the index that a report gives in its field byte, which is checked against the columns
// passed to vio2_k4_add; column is the position inside that report. That is why row stops at 7 and
// column at 15.
int vio2_k4_get(int board, int row, int column, uint32_t* out) {
  BOARD_OR_FAIL(b, board);
  if (!b->k4.used || row < 0 || row > 7 || column < 0 || column > 15 || !out) {
    return VIO2_BAD_ARGUMENT;
  }
  *out = b->k4.values[row][column];
  return VIO2_OK;
}

// out needs two bytes: columns first, then rows.
int vio2_k4_get_size(int board, uint8_t* out) {
  BOARD_OR_FAIL(b, board);
  if (!b->k4.used || !out) return VIO2_BAD_ARGUMENT;
  out[0] = (uint8_t)b->k4.columns;
  out[1] = (uint8_t)b->k4.rows;
  return VIO2_OK;
}

// Kind 5: an input that allows kind 2 and an output.

static Vio2K5* K5(Vio2Board* b, int slot) {
  return slot >= 0 && slot < 16 && b->k5[slot].used ? &b->k5[slot] : nullptr;
}

// Takes no settings: it writes the flags held in the board's table to the entry and the two pins.
int vio2_k5_config(int board, int slot) {
  BOARD_OR_FAIL(b, board);
  Vio2K5* k = K5(b, slot);
  if (!k) return VIO2_BAD_ARGUMENT;
  uint8_t* e = FindEntry(b, 5, slot);
  // flag1 goes to bit 1 and flag2 to bit 0: flag1 alone gives 2, both give 3.
  if (e) e[2] = (uint8_t)((k->flag1 & 1) << 1 | (k->flag2 & 1));
  CfgInput(b->edited, k->input, k->flag1, 8, 8);
  // low is the level used when flag2 is 1: 0 on a class 0 pin and 1 on a class 1 pin. Any other
  // flag2 gives the opposite level.
  int low = PinClass(k->output) == 0 ? 0 : 1;
  SetLevel(b->edited, k->output, k->flag2 == 1 ? low : !low);
  return VIO2_OK;
}

int vio2_k5_add(int board, int slot, int input, int output) {
  BOARD_OR_FAIL(b, board);
  if (slot < 0 || slot >= 16) return VIO2_BAD_ARGUMENT;
  if (b->k5[slot].used) return VIO2_IN_USE;
  // Asking for kind 2 confines the input to pins 0..31, as no pin above them allows that kind.
  const PinNeed needs[2] = {{input, 0, VIO2_KIND_DIGITAL2}, {output, 0, -1}};
  int rc = CheckPins(b, 5, needs, 2);
  if (rc != VIO2_OK) return rc;
  b->k5[slot] = Vio2K5{1, 0, 1, 0, 0, input, output};
  // Two calls because the pins need different presets: the input gets kind 2 and role 0, the
  // output kind 3 and role 1.
  SetPins(b, 5, slot, &input, 1, 4, 0, 0);
  SetPins(b, 5, slot, &output, 1, 6, 1, 0);
  NewEntry(b, 5, slot);
  return vio2_k5_config(board, slot);
}

int vio2_k5_get_config(int board, int slot, vio2_k5_settings* out) {
  BOARD_OR_FAIL(b, board);
  Vio2K5* k = K5(b, slot);
  if (!k || !out) return VIO2_BAD_ARGUMENT;
  *out = {k->flag1, k->flag2};
  return VIO2_OK;
}

int vio2_k5_get_values(int board, int slot, uint32_t* count, uint8_t* status) {
  BOARD_OR_FAIL(b, board);
  Vio2K5* k = K5(b, slot);
  if (!k || !count || !status) return VIO2_BAD_ARGUMENT;
  *count = k->count;
  *status = k->status;
  return VIO2_OK;
}

int vio2_k5_send(int board, int slot, int n) { return SendPulses(board, 5, slot, 16, n); }

// The last parameter is ignored. As with the pulses, only the slot's range is checked.
int vio2_k5_stop(int board, int slot, int) {
  BOARD_OR_FAIL(b, board);
  if (slot < 0 || slot >= 16) return VIO2_BAD_ARGUMENT;
  const uint8_t bytes[3] = {5, (uint8_t)slot, 2};
  return SendPeripheral(b, bytes, 3);
}

// ---------------------------------------------------------------------------------------------
// Peripheral reports (message 0x87)

int Vio2PeripheralReport(Vio2Board* b, const char* t, int n) {
  if (n < 6) return VIO2_FAILED;
  int kind = (int)hexfield_get(t + 2, 2);
  int field = (int)hexfield_get(t + 4, 2);
  const char* d = t + 6;
  int digits = n - 6;
  switch (kind) {
    case 1: {
      Vio2K1* k = K1(b, field);
      if (!k) return VIO2_NOT_AVAILABLE;
      if (digits < 8) return VIO2_FAILED;
      k->count = hexfield_get(d, 8);
      return VIO2_OK;
    }
    case 2: {
      // Bit 7 of the field tells the two report forms apart and the rest is the slot: 0x82 is the
      // long form for slot 2.
      Vio2K2* k = K2(b, field & 0x7F);
      if (!k) return VIO2_NOT_AVAILABLE;
      if (!(field & 0x80)) {
        if (digits < 8) return VIO2_FAILED;
        k->values[0] = hexfield_get(d, 8);
        return VIO2_OK;
      }
      if (digits < 2) return VIO2_FAILED;
      // The long form carries values only when its first byte is 1; otherwise it is accepted and
      // nothing changes.
      if (hexfield_get(d, 2) != 1) return VIO2_OK;
      if (digits < 2 + 32) return VIO2_FAILED;
      // The four values arrive in another order than they are kept: the first goes to index 2,
      // then 4, 3 and 1. Index 0 belongs to the short form.
      static const int kOrder[4] = {2, 4, 3, 1};
      for (int i = 0; i < 4; i++) k->values[kOrder[i]] = hexfield_get(d + 2 + 8 * i, 8);
      return VIO2_OK;
    }
    case 3: {
      // The limit on field keeps it inside the four groups.
      if (!b->k3.used || field > 3) return VIO2_NOT_AVAILABLE;
      if (digits < 24) return VIO2_FAILED;
      for (int i = 0; i < 12; i++) b->k3.groups[field][i] = (uint8_t)hexfield_get(d + 2 * i, 2);
      return VIO2_OK;
    }
    case 4: {
      if (!b->k4.used || field >= b->k4.columns) return VIO2_NOT_AVAILABLE;
      if (digits < 2) return VIO2_FAILED;
      int m = (int)hexfield_get(d, 2);
      // Capping m at the configured rows, at most 16, keeps the loop inside the table. Ten values
      // need 2 + 80 digits. Values past m keep what an earlier report stored.
      if (m > b->k4.rows || digits < 2 + 8 * m) return VIO2_FAILED;
      for (int i = 0; i < m; i++) b->k4.values[field][i] = hexfield_get(d + 2 + 8 * i, 8);
      return VIO2_OK;
    }
    case 5: {
      Vio2K5* k = K5(b, field);
      if (!k) return VIO2_NOT_AVAILABLE;
      if (digits < 10) return VIO2_FAILED;
      k->count = hexfield_get(d, 8);
      k->status = (uint8_t)hexfield_get(d + 8, 2);
      return VIO2_OK;
    }
    // Reports of other kinds are ignored without an error.
    default: return VIO2_OK;
  }
}

// ---------------------------------------------------------------------------------------------
// Other commands

int vio2_send_value(int board, uint32_t value, vio2_handler_fn reply) {
  BOARD_OR_FAIL(b, board);
  // Set before the send, so the handler is in place when the reply comes. It stays set if the send
  // fails, and a null reply keeps the earlier handler.
  if (reply) b->replyHandler = reply;
  const uint8_t data[4] = {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8),
                           (uint8_t)value};
  return Vio2Send(b, VIO2_CMD_VALUE, 0, data);
}

// Limits a level to -79..15. The caller stores it as a two's complement byte, so -79 becomes 0xB1.
static int8_t Level(int32_t v) { return (int8_t)(v < -79 ? -79 : (v > 15 ? 15 : v)); }

// Builds the settings in the board's own setup bytes and passes no data to Vio2Send. They are kept
// even if the send fails, and vio2_setup_get returns them.
int vio2_setup_set(int board, const vio2_setup* setup) {
  BOARD_OR_FAIL(b, board);
  if (!setup) return VIO2_BAD_ARGUMENT;
  uint8_t* s = b->setup;
  // The mode is stored low byte first, unlike the numbers in the extended commands.
  for (int i = 0; i < 4; i++) s[i] = (uint8_t)((uint32_t)setup->mode >> (8 * i));
  for (int i = 0; i < 3; i++) s[4 + i] = (uint8_t)Level(setup->levels[i]);
  s[7] = s[8] = s[9] = 0xF1;
  s[10] = setup->flag1 != 0;
  s[11] = setup->flag2 != 0;
  return Vio2Send(b, VIO2_CMD_SETUP, setup->enable != 0, nullptr);
}

int vio2_setup_get(int board, uint8_t* out) {
  BOARD_OR_FAIL(b, board);
  if (!out) return VIO2_BAD_ARGUMENT;
  // out must have room for the whole setup array.
  memcpy(out, b->setup, sizeof b->setup);
  return VIO2_OK;
}

// Command 7: the sub-command and its bytes. The event handler, when given, becomes the board's
// handler of message 0x88.
static int Extended(Vio2Board* b, const uint8_t* bytes, int count, vio2_handler_fn event) {
  // A null event leaves the earlier handler in place.
  if (event) b->eventHandler = event;
  return Vio2Send(b, VIO2_CMD_EXTENDED, count, bytes);
}

int vio2_data_write(int board, int channel, int address, int length, const uint8_t* bytes,
                    vio2_handler_fn event) {
  BOARD_OR_FAIL(b, board);
  if ((length != 4 && length != 32) || !bytes) return VIO2_BAD_ARGUMENT;
  // Sub-command 1, the channel cut to two bits (5 becomes 1), the address as 16 bits with the high
  // byte first, and the length. A 4-byte write thus sends 9 bytes, a 32-byte one 37.
  uint8_t data[5 + 32] = {1, (uint8_t)(channel & 3), (uint8_t)(address >> 8), (uint8_t)address,
                          (uint8_t)length};
  memcpy(data + 5, bytes, (size_t)length);
  int rc = Extended(b, data, 5 + length, event);
  if (rc == VIO2_OK) io_sleep_us(kDataWritePauseUs);  // the board writes its memory
  return rc;
}

// Sends the request only: VIO2_OK does not mean that data has arrived, and no bytes are returned
// here.
int vio2_data_read(int board, int channel, int address, int length, vio2_handler_fn event) {
  BOARD_OR_FAIL(b, board);
  if (length != 4 && length != 32) return VIO2_BAD_ARGUMENT;
  const uint8_t data[5] = {2, (uint8_t)(channel & 3), (uint8_t)(address >> 8), (uint8_t)address,
                           (uint8_t)length};
  return Extended(b, data, 5, event);
}

// For sub-commands with a 16-bit value, sent high byte first: sub-command 3 with 0x1234 goes out
// as 03 12 34.
static int ExtendedValue(int board, int sub, uint16_t value, vio2_handler_fn event) {
  BOARD_OR_FAIL(b, board);
  const uint8_t data[3] = {(uint8_t)sub, (uint8_t)(value >> 8), (uint8_t)value};
  return Extended(b, data, 3, event);
}

static int ExtendedAlone(int board, int sub, vio2_handler_fn event) {
  BOARD_OR_FAIL(b, board);
  const uint8_t data[1] = {(uint8_t)sub};
  return Extended(b, data, 1, event);
}

int vio2_ext_set3(int board, uint16_t value, vio2_handler_fn event) {
  return ExtendedValue(board, 3, value, event);
}
int vio2_ext_set4(int board, uint16_t value, vio2_handler_fn event) {
  return ExtendedValue(board, 4, value, event);
}
int vio2_ext_cmd5(int board, vio2_handler_fn event) { return ExtendedAlone(board, 5, event); }
int vio2_ext_cmd6(int board, vio2_handler_fn event) { return ExtendedAlone(board, 6, event); }
int vio2_ext_cmd9(int board, vio2_handler_fn event) { return ExtendedAlone(board, 9, event); }
int vio2_ext_cmd11(int board, vio2_handler_fn event) { return ExtendedAlone(board, 11, event); }

int vio2_ext_data8(int board, const uint8_t* bytes, vio2_handler_fn event) {
  BOARD_OR_FAIL(b, board);
  if (!bytes) return VIO2_BAD_ARGUMENT;
  uint8_t data[33] = {8};
  // Always reads 32 bytes, so the caller's buffer must be at least that long. Sub-command 8 stands
  // in front of them, making 33 in all.
  memcpy(data + 1, bytes, 32);
  return Extended(b, data, 33, event);
}
