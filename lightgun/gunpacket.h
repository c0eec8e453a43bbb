// The light guns' packet protocol. A gun packet is ASCII: a start letter ('G' buttons, 'Q',
// 'S' checksum report, 'X' spot list, 'Y' status, 'Z' block check), hex-digit fields, the end
// letter 'z' and two hex digits of checksum, the 8-bit sum of every byte from the start letter
// up to and including 'z' ("00" is accepted for any sum). A host packet is 'W', a command digit,
// its payload, 'z' and the same checksum in lower-case hex.
//
// The reader feeds every received byte to cmgr_feed_byte, which frames it, checks the packet
// and its body length, and decodes a good packet into the gun's connection; nothing is
// allocated per byte or packet.
// Depends on: lightgun/gunlink_lib.h (the connection record), the tracking interface's error
// table and per-gun stores (lightgun/tracking.h), the lens correction (lightgun/frameprep.h).
#pragma once
#include <stdint.h>

enum { GUNPKT_FRAME_SIZE = 10240 };

// Results of cmgr_frame_byte.
enum { GUNPKT_MORE = 0, GUNPKT_GOOD = 1, GUNPKT_ERROR = -1 };

// Host command types (cmgr_command_send).
enum {
  GUNCMD_CAMERA_RESET = 0,  // '1'
  GUNCMD_UNUSED_2 = 1,      // '2', 4 payload characters
  GUNCMD_UNUSED_3 = 2,      // '3'
  GUNCMD_CHECKSUM = 3,      // '4': the gun answers with an 'S' packet
  GUNCMD_OUTPUT = 4,        // '5', 6 payload characters
  GUNCMD_UNUSED_6 = 5,      // '6', 1 payload character
  GUNCMD_VERSION = 6,       // '7': the gun answers with a 'Y' packet
};

// The framing state machine of one reader.
struct cmgr_framer {
  int32_t state;   // 0 hunt, 1 body, 2 and 3 checksum digits
  int32_t length;  // bytes stored, start letter to 'z'
  uint8_t digits[2];
  uint8_t buffer[GUNPKT_FRAME_SIZE];
};

struct cmgr_connection;

void cmgr_framer_reset(cmgr_framer* f);
// Feeds one byte: GUNPKT_GOOD when a packet with a matching checksum stands in the buffer
// (start letter to 'z', length bytes), GUNPKT_ERROR when the byte broke the framing or the
// checksum, GUNPKT_MORE otherwise.
int cmgr_frame_byte(cmgr_framer* f, uint8_t byte);
int cmgr_checksum(const uint8_t* bytes, int length);
// The first count characters as a base-16 number (either case); reading stops at the first
// character that is not a hex digit.
int cmgr_hex_value(const char* chars, int count);
// 1 when the body of a framed packet (start letter to 'z') is long enough for its type at the
// baud type ('G' 3 digits; 'X' 2 + 16n, or 2 + 6n + 3 at baud type 1; 'Y' 22; 'S' 4; 'Z' 128).
int cmgr_packet_length_ok(const uint8_t* frame, int length, int baudType);
// Decodes a framed packet into the connection at time now: its start letter.
int cmgr_packet_decode(const uint8_t* frame, int length, cmgr_connection* c, int32_t now);
// The reader's byte path: frames the byte; a good packet of the right length is counted and
// decoded (its start letter is returned), a bad one counted as a checksum error (-1); 0 while
// a packet is incomplete.
int cmgr_feed_byte(cmgr_connection* c, uint8_t byte, int32_t now);
// Builds a host packet into out: its length, 0 for a type that sends nothing or a payload
// shorter than the type needs.
int cmgr_command_build(uint8_t* out, int size, int type, const char* payload);
