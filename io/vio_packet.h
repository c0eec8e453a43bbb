// The VIO board's 64-byte packets, byte for byte: decoding the board's input packets, encoding
// the host's output packets (each ending in an 8-bit sum), and the switch debounce rule. Pure
// functions without state, shared by the board library and the simulated board of the tests.
// Depends on: no other module.
#pragma once
#include <stdint.h>

enum {
  VIO_PACKET_SIZE = 64,
  VIO_SUM_BYTE = 63,
};

// Packet types, board to host.
enum {
  VIO_IN_STATUS = 1,
  VIO_IN_SWITCH = 2,
  VIO_IN_TYPE3 = 3,
};

// Packet types, host to board.
enum {
  VIO_OUT_STATUS = 1,
  VIO_OUT_OUTPUTS = 2,
  VIO_OUT_ECHO_BOTH = 4,
  VIO_OUT_WRITE_VALUE1 = 5,
  VIO_OUT_ECHO_VALUE1 = 6,
  VIO_OUT_PROGRAM = 7,
  VIO_OUT_LEDS = 9,
  VIO_OUT_TEXT = 10,
};

enum {
  VIO_SWITCHES = 19,
  VIO_ANALOGS = 4,
  VIO_PWMS = 16,
  VIO_OUTPUTS = 8,
  VIO_TICKETS_MAX = 1023,
  VIO_TEXT_MAX = 31,
  VIO_DEBOUNCE_MS = 20,  // at most one accepted transition per this many ms
};

// The ten characters the board wants with a write of board value 1.
extern const char kVioValue1Guard[11];

// Sum (mod 256) of bytes 0..62.
uint8_t vio_packet_sum(const uint8_t* packet);
// Writes the sum into byte 63.
void vio_packet_seal(uint8_t* packet);

// ---------------------------------------------------------------------------------------------
// Board to host

// Type 2: the switch counters (4 bits each), analog values (12 bits) and selectors (4 bits).
struct vio_switch_packet {
  uint8_t counters[VIO_SWITCHES];
  int32_t analog[VIO_ANALOGS];
  int32_t selector[2];
};

// Type 1: the board's status.
struct vio_status_packet {
  int32_t version;          // 16-bit word plus the extra byte in bits 16..23
  int32_t ticketCount[2];   // dispensers A, B: tickets still to pay, 10 bits
  uint8_t ticketStatus[2];  // bit 0 error or empty, bit 1 the second status bit
  uint8_t watchdog;         // bit 0 fired, bit 1 echo request, bit 2 third bit
  int32_t value1;
  int32_t value2;  // 24 bits
  int32_t value3;
  uint8_t statusFlags;
  uint8_t aux;  // bit 0 line 60, bit 1 line 61
};

void vio_switch_packet_decode(const uint8_t* packet, vio_switch_packet* out);
void vio_switch_packet_encode(const vio_switch_packet* in, uint8_t* packet);
void vio_status_packet_decode(const uint8_t* packet, vio_status_packet* out);
void vio_status_packet_encode(const vio_status_packet* in, uint8_t* packet);

// ---------------------------------------------------------------------------------------------
// Host to board

// Type 1: the status command.
struct vio_status_command {
  uint8_t control1;
  uint8_t control2;
  uint8_t mode;
  uint8_t watchdog;          // time-out (bits 5..0) plus 0x80 to acknowledge a fired watchdog
  uint8_t ticketCommand[2];  // A, B: 1 when the dispenser gets a command
  int32_t ticketCount[2];    // 0..1023
  uint8_t ticketOption;
  uint8_t meterPulses[2];  // meters 1 and 2, 0..15
  uint8_t analogOptions;   // a bit set when the flag is off: bit 2i first flag, 2i+1 second
  uint8_t hasValue3;
  int32_t value3;
  uint8_t aux;
};

// Type 2: the digital outputs and PWM values.
struct vio_output_command {
  uint8_t outputs;  // bit n = output n
  uint16_t pwm[VIO_PWMS];
};

// Type 9: the LED groups.
struct vio_led_command {
  uint8_t changed[2];
  uint8_t entries[2][4][3];
  uint8_t mode[2];
};

void vio_status_command_encode(const vio_status_command* in, uint8_t* packet);
void vio_status_command_decode(const uint8_t* packet, vio_status_command* out);
void vio_output_command_encode(const vio_output_command* in, uint8_t* packet);
void vio_output_command_decode(const uint8_t* packet, vio_output_command* out);
void vio_led_command_encode(const vio_led_command* in, uint8_t* packet);
// Type 5: board value 1 with the guard marker.
void vio_write_value1_encode(int32_t value, uint8_t* packet);
// Type 6: board value 1, least significant byte first.
void vio_echo_value1_encode(int32_t value1, uint8_t* packet);
// Type 4: board values 1 and 2, most significant byte first.
void vio_echo_both_encode(int32_t value1, int32_t value2, uint8_t* packet);
// Type 7: "PROG" and the command byte.
void vio_program_encode(uint8_t command, uint8_t* packet);
// Type 10: one slot of a text display (display 1 or 2).
void vio_text_encode(int display, int slot, int length, const char* text, uint8_t* packet);

// ---------------------------------------------------------------------------------------------
// Switch debounce

// What the library keeps per switch.
struct vio_switch_record {
  uint8_t nibble;       // last accepted counter
  int32_t count;        // transitions since start; its parity is the switch level (odd closed)
  uint32_t changedMs;   // board time (io/vio_boardclock.h) of the last accepted change
  uint32_t previousMs;  // board time of the change before it
  uint8_t seen;         // the counter of the last packet read
  uint8_t stepsLost;    // steps since the last accepted change came in no packet of their own
};

enum {
  VIO_DEBOUNCE_SAME = 0,
  VIO_DEBOUNCE_ACCEPTED = 1,
  VIO_DEBOUNCE_SPAM = 2,
};

// Weighs a new counter nibble the board sent at nowMs (its time, on the library clock): SAME
// (nothing changed), SPAM (too soon after the last accepted change; the record is kept and
// *intervalMs says how soon), or ACCEPTED (the transitions are added, at most one per 20 ms since
// the last accepted change, plus one when needed to match the level of the new nibble).
int vio_debounce(vio_switch_record* record, uint8_t nibble, uint32_t nowMs, uint32_t* intervalMs);
// Weighs a switch packet's counter (vio_debounce) that the board sent at boardMs and the host read
// at readMs. The board sends every change of a counter in a packet of its own, so steps read in
// packets of their own are weighed on the board's time. A counter more than one step on from the
// packet read before it tells of packets the host never read (lost on the bus, dropped from the
// board's queue, sent while the link was down): the board's time of this packet says nothing of
// when those steps came, and they are weighed, until accepted, on the time from the board's
// sending of the last accepted change to the host's reading of this packet (at least the host's
// reading interval, the filter's own rule, and the board's).
int vio_debounce_packet(vio_switch_record* record, uint8_t nibble, uint32_t boardMs,
                        uint32_t readMs, uint32_t* intervalMs);
