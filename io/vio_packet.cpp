// Byte layouts of the VIO board's packets and the switch debounce rule.
#include "io/vio_packet.h"

#include <string.h>

// The array has an eleventh byte for the string's terminating zero, which vio_write_value1_encode
// does not copy.
const char kVioValue1Guard[11] = "KVB1GUARD!";

// The sum byte itself is left out, so the same call serves to seal a packet and to test a received
// one, as VioBoardSim::HandleWriteLocked does.
uint8_t vio_packet_sum(const uint8_t* packet) {
  unsigned sum = 0;
  for (int i = 0; i < VIO_SUM_BYTE; i++) sum += packet[i];
  return (uint8_t)sum;
}

// Must be the last step of an encoder: a byte changed after it leaves the sum stale.
void vio_packet_seal(uint8_t* packet) { packet[VIO_SUM_BYTE] = vio_packet_sum(packet); }

// Stores the lowest `bytes` bytes of the value and drops what is above them: 0x01020304 in 3 bytes
// becomes 02 03 04.
static void PutBigEndian(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) at[i] = (uint8_t)(value >> (8 * (bytes - 1 - i)));
}

// Does not extend a sign: three bytes FF FF FF read as 16777215, while four of them, cast to
// int32_t by the callers, give -1.
static uint32_t GetBigEndian(const uint8_t* at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = (v << 8) | at[i];
  return v;
}

// ---------------------------------------------------------------------------------------------
// Switch packet

// Where each switch's counter sits: byte, and 1 for the high nibble.
struct NibbleAt {
  uint8_t byte;
  uint8_t high;
};

// Indexed by switch channel and used by both the decoder and the encoder, which keeps them
// inverse. The order is irregular: channel 18 fills the low half of byte 4. No half byte may
// appear twice, or one channel would overwrite another.
static const NibbleAt kSwitchAt[VIO_SWITCHES] = {
    {3, 1}, {3, 0},  {4, 1},  {5, 1},  {5, 0},  {6, 1},  {6, 0},  {8, 1},  {8, 0}, {9, 1},
    {9, 0}, {10, 1}, {10, 0}, {12, 1}, {12, 0}, {13, 1}, {13, 0}, {11, 1}, {4, 0},
};

static uint8_t GetNibble(const uint8_t* packet, NibbleAt at) {
  uint8_t b = packet[at.byte];
  return at.high ? (uint8_t)(b >> 4) : (uint8_t)(b & 0x0F);
}

// Two channels can share a byte, so the other half is kept: writing 3 to the high half of 0x5A
// gives 0x3A. A counter of 16 is cut to 0.
static void PutNibble(uint8_t* packet, NibbleAt at, uint8_t value) {
  value &= 0x0F;
  if (at.high) {
    packet[at.byte] = (uint8_t)((packet[at.byte] & 0x0F) | (value << 4));
  } else {
    packet[at.byte] = (uint8_t)((packet[at.byte] & 0xF0) | value);
  }
}

void vio_switch_packet_decode(const uint8_t* packet, vio_switch_packet* out) {
  for (int i = 0; i < VIO_SWITCHES; i++) out->counters[i] = GetNibble(packet, kSwitchAt[i]);
  // The top four bits of the analog values are paired in bytes 14 and 15. With 0xA3 in byte 14,
  // 0x10 in byte 16 and 0x20 in byte 17, the first two values are 0xA10 and 0x320.
  out->analog[0] = ((packet[14] >> 4) << 8) | packet[16];
  out->analog[1] = ((packet[14] & 0x0F) << 8) | packet[17];
  out->analog[2] = ((packet[15] >> 4) << 8) | packet[18];
  out->analog[3] = ((packet[15] & 0x0F) << 8) | packet[19];
  out->selector[0] = packet[20] >> 4;
  out->selector[1] = packet[20] & 0x0F;
}

void vio_switch_packet_encode(const vio_switch_packet* in, uint8_t* packet) {
  // Zeroing comes first because PutNibble keeps the other half of a byte, which would otherwise be
  // whatever the buffer held.
  memset(packet, 0, VIO_PACKET_SIZE);
  packet[0] = VIO_IN_SWITCH;
  for (int i = 0; i < VIO_SWITCHES; i++) PutNibble(packet, kSwitchAt[i], in->counters[i]);
  packet[14] = (uint8_t)((((in->analog[0] >> 8) & 0x0F) << 4) | ((in->analog[1] >> 8) & 0x0F));
  packet[15] = (uint8_t)((((in->analog[2] >> 8) & 0x0F) << 4) | ((in->analog[3] >> 8) & 0x0F));
  for (int i = 0; i < VIO_ANALOGS; i++) packet[16 + i] = (uint8_t)in->analog[i];
  packet[20] = (uint8_t)(((in->selector[0] & 0x0F) << 4) | (in->selector[1] & 0x0F));
}

// ---------------------------------------------------------------------------------------------
// Status packet

void vio_status_packet_decode(const uint8_t* packet, vio_status_packet* out) {
  // Low byte first, unlike the big-endian values further down: 34 12 01 reads as 0x011234.
  out->version = packet[4] | (packet[5] << 8) | (packet[6] << 16);
  uint8_t d = packet[7];
  // Byte 7 interleaves the dispensers: bits 7 and 5 are A's status, 6 and 4 are B's. A byte of
  // 0xA6 gives status 3 and 0, and adds 256 to A's count and 512 to B's.
  out->ticketStatus[0] = (uint8_t)(((d >> 7) & 1) | (((d >> 5) & 1) << 1));
  out->ticketStatus[1] = (uint8_t)(((d >> 6) & 1) | (((d >> 4) & 1) << 1));
  out->ticketCount[0] = (((d >> 2) & 3) << 8) | packet[8];
  out->ticketCount[1] = ((d & 3) << 8) | packet[9];
  uint8_t w = packet[10];
  out->watchdog = (uint8_t)(((w >> 7) & 1) | (((w >> 6) & 1) << 1) | (((w >> 3) & 1) << 2));
  out->value1 = (int32_t)GetBigEndian(packet + 11, 4);
  out->value2 = (int32_t)GetBigEndian(packet + 15, 3);
  out->statusFlags = packet[18];
  out->value3 = (int32_t)GetBigEndian(packet + 19, 4);
  out->aux = packet[23] & 3;
}

void vio_status_packet_encode(const vio_status_packet* in, uint8_t* packet) {
  memset(packet, 0, VIO_PACKET_SIZE);
  packet[0] = VIO_IN_STATUS;
  packet[4] = (uint8_t)in->version;
  packet[5] = (uint8_t)(in->version >> 8);
  packet[6] = (uint8_t)(in->version >> 16);
  packet[7] =
      (uint8_t)(((in->ticketStatus[0] & 1) << 7) | ((in->ticketStatus[1] & 1) << 6) |
                (((in->ticketStatus[0] >> 1) & 1) << 5) | (((in->ticketStatus[1] >> 1) & 1) << 4) |
                (((in->ticketCount[0] >> 8) & 3) << 2) | ((in->ticketCount[1] >> 8) & 3));
  packet[8] = (uint8_t)in->ticketCount[0];
  packet[9] = (uint8_t)in->ticketCount[1];
  packet[10] = (uint8_t)(((in->watchdog & 1) << 7) | (((in->watchdog >> 1) & 1) << 6) |
                         (((in->watchdog >> 2) & 1) << 3));
  PutBigEndian(packet + 11, (uint32_t)in->value1, 4);
  PutBigEndian(packet + 15, (uint32_t)in->value2, 3);
  packet[18] = in->statusFlags;
  PutBigEndian(packet + 19, (uint32_t)in->value3, 4);
  packet[23] = in->aux & 3;
}

// ---------------------------------------------------------------------------------------------
// Host to board

static void Start(uint8_t* packet, uint8_t type, uint8_t fill) {
  // The fill comes first, so that bytes 1 and 2 end up zero even in the packets filled with 0xFF.
  memset(packet, fill, VIO_PACKET_SIZE);
  packet[0] = type;
  packet[1] = 0;
  packet[2] = 0;
}

void vio_status_command_encode(const vio_status_command* in, uint8_t* packet) {
  Start(packet, VIO_OUT_STATUS, 0);
  packet[3] = in->control1;
  packet[4] = in->control2;
  packet[5] = in->mode;
  packet[8] = in->watchdog;
  // Without a command the count goes out as 0, whatever the struct holds. For A alone with a count
  // of 700 (0x2BC) and no option, byte 9 is 0x88 and byte 10 is 0xBC.
  int a = in->ticketCommand[0] ? in->ticketCount[0] & 0x3FF : 0;
  int b = in->ticketCommand[1] ? in->ticketCount[1] & 0x3FF : 0;
  packet[9] = (uint8_t)((in->ticketCommand[0] ? 0x80 : 0) | (in->ticketCommand[1] ? 0x40 : 0) |
                        (in->ticketOption ? 0x10 : 0) | ((a >> 8) << 2) | (b >> 8));
  packet[10] = (uint8_t)a;
  packet[11] = (uint8_t)b;
  packet[12] = (uint8_t)(((in->meterPulses[0] & 0x0F) << 4) | (in->meterPulses[1] & 0x0F));
  packet[14] = in->analogOptions;
  packet[15] = (uint8_t)(3 | (in->hasValue3 ? 0x80 : 0));
  if (in->hasValue3) PutBigEndian(packet + 16, (uint32_t)in->value3, 4);
  packet[20] = in->aux & 3;
  vio_packet_seal(packet);
}

void vio_status_command_decode(const uint8_t* packet, vio_status_command* out) {
  memset(out, 0, sizeof *out);
  out->control1 = packet[3];
  out->control2 = packet[4];
  out->mode = packet[5];
  out->watchdog = packet[8];
  uint8_t d = packet[9];
  out->ticketCommand[0] = (d >> 7) & 1;
  out->ticketCommand[1] = (d >> 6) & 1;
  out->ticketOption = (d >> 4) & 1;
  out->ticketCount[0] = (((d >> 2) & 3) << 8) | packet[10];
  out->ticketCount[1] = ((d & 3) << 8) | packet[11];
  out->meterPulses[0] = packet[12] >> 4;
  out->meterPulses[1] = packet[12] & 0x0F;
  out->analogOptions = packet[14];
  out->hasValue3 = (packet[15] >> 7) & 1;
  out->value3 = (int32_t)GetBigEndian(packet + 16, 4);
  out->aux = packet[20] & 3;
}

void vio_output_command_encode(const vio_output_command* in, uint8_t* packet) {
  Start(packet, VIO_OUT_OUTPUTS, 0);
  packet[3] = in->outputs;
  // Channels go from high to low, two in three bytes: 15 and 14 in bytes 15..17, down to 1 and 0
  // in bytes 36..38. A pair 0xABC, 0x123 becomes AB C1 23.
  for (int k = 0; k < 8; k++) {
    unsigned h = in->pwm[15 - 2 * k] & 0xFFF;
    unsigned l = in->pwm[14 - 2 * k] & 0xFFF;
    packet[15 + 3 * k] = (uint8_t)(h >> 4);
    packet[16 + 3 * k] = (uint8_t)(((h & 0x0F) << 4) | (l >> 8));
    packet[17 + 3 * k] = (uint8_t)l;
  }
  vio_packet_seal(packet);
}

void vio_output_command_decode(const uint8_t* packet, vio_output_command* out) {
  out->outputs = packet[3];
  for (int k = 0; k < 8; k++) {
    const uint8_t* p = packet + 15 + 3 * k;
    out->pwm[15 - 2 * k] = (uint16_t)((p[0] << 4) | (p[1] >> 4));
    out->pwm[14 - 2 * k] = (uint16_t)(((p[1] & 0x0F) << 8) | p[2]);
  }
}

void vio_led_command_encode(const vio_led_command* in, uint8_t* packet) {
  Start(packet, VIO_OUT_LEDS, 0xFF);
  for (int g = 0; g < 2; g++) {
    // A group left out keeps the 0xFF that Start filled in for its twelve bytes.
    if (!in->changed[g]) continue;
    memcpy(packet + 3 + 12 * g, in->entries[g], 12);
  }
  packet[27] = in->mode[0];
  packet[28] = in->mode[1];
  vio_packet_seal(packet);
}

void vio_write_value1_encode(int32_t value, uint8_t* packet) {
  Start(packet, VIO_OUT_WRITE_VALUE1, 0);
  PutBigEndian(packet + 3, (uint32_t)value, 4);
  memcpy(packet + 7, kVioValue1Guard, 10);
  vio_packet_seal(packet);
}

void vio_echo_value1_encode(int32_t value1, uint8_t* packet) {
  Start(packet, VIO_OUT_ECHO_VALUE1, 0);
  for (int i = 0; i < 4; i++) packet[3 + i] = (uint8_t)((uint32_t)value1 >> (8 * i));
  vio_packet_seal(packet);
}

void vio_echo_both_encode(int32_t value1, int32_t value2, uint8_t* packet) {
  Start(packet, VIO_OUT_ECHO_BOTH, 0);
  PutBigEndian(packet + 3, (uint32_t)value1, 4);
  PutBigEndian(packet + 7, (uint32_t)value2, 3);
  vio_packet_seal(packet);
}

void vio_program_encode(uint8_t command, uint8_t* packet) {
  Start(packet, VIO_OUT_PROGRAM, 0);
  memcpy(packet + 3, "PROG", 4);
  packet[7] = command;
  vio_packet_seal(packet);
}

void vio_text_encode(int display, int slot, int length, const char* text, uint8_t* packet) {
  Start(packet, VIO_OUT_TEXT, 0xFF);
  // The clamp keeps the text within bytes 6..36, clear of the sum. Bytes after the text stay 0xFF,
  // and a null text still sends its length. The copy does not stop at a zero, so `length` bytes
  // must be readable.
  if (length < 0) length = 0;
  if (length > VIO_TEXT_MAX) length = VIO_TEXT_MAX;
  packet[3] = (uint8_t)display;
  packet[4] = (uint8_t)slot;
  packet[5] = (uint8_t)length;
  if (text && length > 0) memcpy(packet + 6, text, (size_t)length);
  vio_packet_seal(packet);
}

// ---------------------------------------------------------------------------------------------
// Debounce

int vio_debounce(vio_switch_record* record, uint8_t nibble, uint32_t nowMs, uint32_t* intervalMs) {
  nibble &= 0x0F;
  if (nibble == record->nibble) return VIO_DEBOUNCE_SAME;
  // Unsigned subtraction survives the wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
  uint32_t d = nowMs - record->changedMs;
  if (intervalMs) *intervalMs = d;
  // The record is left alone, so the same counter in a later packet is weighed again and accepted
  // once 20 ms have passed.
  if (d < VIO_DEBOUNCE_MS) return VIO_DEBOUNCE_SPAM;
  // The counter wraps at 16: from 14 to 1 is 1 + 16 - 14 = 3 steps. After 45 ms only 2 are
  // allowed, so a count of 14 goes to 16, and the parity rule below makes it 17 to match the odd
  // nibble.
  uint32_t steps = nibble > record->nibble ? (uint32_t)(nibble - record->nibble)
                                           : (uint32_t)(nibble + 16 - record->nibble);
  uint32_t allowed = d / VIO_DEBOUNCE_MS;
  if (steps > allowed) steps = allowed;
  record->count += (int32_t)steps;
  if ((record->count & 1) != (nibble & 1)) record->count += 1;
  record->nibble = nibble;
  record->previousMs = record->changedMs;
  record->changedMs = nowMs;
  return VIO_DEBOUNCE_ACCEPTED;
}

int vio_debounce_packet(vio_switch_record* record, uint8_t nibble, uint32_t boardMs,
                        uint32_t readMs, uint32_t* intervalMs) {
  nibble &= 0x0F;
  // The mask makes 15 to 0 a single step, while 3 to 6 is three. The flag stays set while the
  // change is still SPAM, so a later packet is weighed the same way.
  if (((nibble - record->seen) & 0x0F) > 1) record->stepsLost = 1;
  record->seen = nibble;
  if (nibble == record->nibble) record->stepsLost = 0;
  // Lost steps came after the board sent the last accepted change and before the host read this
  // packet: the whole of that time is theirs. The board's time of the packet may fall short of it
  // (reports lost too leave no gap in the board's time the host can tell), and so may the time
  // between the host's readings (both read late in one burst).
  const uint32_t at = record->stepsLost && (int32_t)(readMs - boardMs) > 0 ? readMs : boardMs;
  // Say the last change was accepted at 1000 and this packet, three steps on, was sent at 1010 and
  // read at 1100: 100 ms allow five steps and all three count, where 10 ms would be SPAM.
  const int rc = vio_debounce(record, nibble, at, intervalMs);
  if (rc == VIO_DEBOUNCE_ACCEPTED) {
    // Later steps are weighed on the board's time again, from this packet's.
    record->changedMs = boardMs;
    record->stepsLost = 0;
  }
  return rc;
}
