// Gun packets: framing, checking and decoding on the reader's thread, and the host's commands.
#include "lightgun/gunpacket.h"

#include <stdio.h>
#include <string.h>

#include "lightgun/frameprep.h"
#include "lightgun/gunlink_lib.h"
#include "lightgun/tracking.h"

namespace {

// None of these letters is a hex digit, so one arriving inside a body or checksum can only mean
// the framing was lost.
bool IsStartLetter(uint8_t b) {
  return b == 'G' || b == 'Q' || b == 'S' || b == 'X' || b == 'Y' || b == 'Z';
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The field of count hex digits at position pos of the body (counted after the start letter).
inline int Field(const uint8_t* frame, int pos, int count) {
  // The 1 skips the start letter. Nothing here checks bounds, so the packet must already have
  // passed cmgr_packet_length_ok.
  return cmgr_hex_value(reinterpret_cast<const char*>(frame) + 1 + pos, count);
}

// The error-table entries of a player slot: read errors 2 / 3, write errors 4 / 5.
int ReadErrorEntry(int slot) { return slot == 0 ? IRT_ERR_P1_READ : IRT_ERR_P2_READ; }

// One digit carries both values: the low bit is the state and the upper three bits are the count.
// Digit 7 gives count 3, state 1, raw 7.
void SetButton(cmgr_connection* c, int b, int digit) {
  c->buttonCount[b] = digit / 2;
  c->buttonRaw[b] = digit;
  c->buttonState[b] = digit & 1;
}

// Three button digits at frame + 1: at baud type 0 a 'G' packet gives the five buttons d0, d1,
// d1 + 1, d2, d2 + 1; at baud type 1 it sets buttons 0, 1 and 3, and the digits that end an
// 'X' packet set buttons 0, 1 and 2.
enum ButtonLayout { BUTTONS_FIVE, BUTTONS_013, BUTTONS_012 };

void DecodeButtons(const uint8_t* frame, cmgr_connection* c, int32_t now, ButtonLayout layout) {
  int d0 = Field(frame, 0, 1), d1 = Field(frame, 1, 1), d2 = Field(frame, 2, 1);
  std::lock_guard<std::mutex> lock(c->stateMutex);
  SetButton(c, 0, d0);
  SetButton(c, 1, d1);
  switch (layout) {
    case BUTTONS_FIVE:
      // The neighbour button is derived from the same digit, and the modulo keeps it one hex
      // digit: d1 = 15 gives 0. Adding one flips the low bit, so buttons 1 and 2 always show
      // opposite states.
      SetButton(c, 2, (d1 + 1) % 16);
      SetButton(c, 3, d2);
      SetButton(c, 4, (d2 + 1) % 16);
      break;
    case BUTTONS_013: SetButton(c, 3, d2); break;
    case BUTTONS_012: SetButton(c, 2, d2); break;
  }
  c->lastG = now;
}

// Holds the spot mutex for the whole packet, so a reader taking it sees one complete list.
// DecodeButtons takes the state mutex inside it, which is the required order.
void DecodeSpots(const uint8_t* frame, cmgr_connection* c, int32_t now) {
  std::lock_guard<std::mutex> lock(c->spotMutex);
  int n = Field(frame, 0, 2);
  c->lastX = now;
  // Tests the count the gun sent, before any spot is filtered out below.
  if (n > 8) c->lastX8 = now;
  if (!c->spots || !c->rawSpots) return;
  int stored = 0;
  if (c->baudType.load(std::memory_order_relaxed) == 0) {
    bool lens = irt_systemGetTrackingMode() == 1;
    for (int i = 0; i < n && stored < CMGR_MAX_SPOTS; ++i) {
      // Each spot takes 16 digits, of which the first 12 are read: x sum, y sum, pixel count. Spot
      // 0 starts at 2, spot 1 at 18.
      int pos = 2 + 16 * i;
      int xs = Field(frame, pos, 5), ys = Field(frame, pos + 5, 5),
          count = Field(frame, pos + 10, 2);
      // Dropping small counts also keeps zero out of the divisions below. An x sum of 6400 with
      // count 20 gives x = 320.
      if (count <= 5 || count > 254) continue;
      float x = static_cast<float>(xs) / static_cast<float>(count);
      float y = static_cast<float>(ys) / static_cast<float>(count);
      if (!(y > 5.0f && y < 474.0f)) continue;
      // Stored before the correction, which changes x and y in place.
      c->rawSpots[stored] = {x, y, static_cast<float>(count)};
      if (lens) irt_lensCorrect(&x, &y, kIrtLensK1, kIrtLensK2);
      c->spots[stored] = {x, y, static_cast<float>(count)};
      ++stored;
    }
  } else {
    // Here y comes before x, both are whole numbers, and no size is sent, so each spot gets a
    // fixed 30.
    for (int i = 0; i < n && stored < CMGR_MAX_SPOTS; ++i) {
      int pos = 2 + 6 * i;
      float y = static_cast<float>(Field(frame, pos, 3));
      float x = static_cast<float>(Field(frame, pos + 3, 3));
      c->spots[stored++] = {x, y, 30.0f};
    }
    // Field adds the start letter's offset itself. With n = 2 the pointer is frame + 14 and the
    // button digits are read from frame[15] to frame[17].
    DecodeButtons(frame + 2 + 6 * n, c, now, BUTTONS_012);
  }
  c->spotCount = stored;
  // Getters copy the whole buffer, so the tail is zeroed to keep spots of an earlier, longer list
  // from showing.
  for (int i = stored; i < CMGR_MAX_SPOTS; ++i) c->spots[i] = {0.0f, 0.0f, 0.0f};
  c->sampleNumber.fetch_add(1, std::memory_order_release);
}

void DecodeStatus(const uint8_t* frame, cmgr_connection* c, int32_t now) {
  uint8_t version;
  {
    // Read by the game and the tracking worker (cmgr_status_words_get, cmgr_gun_code_get).
    std::lock_guard<std::mutex> lock(c->stateMutex);
    for (int i = 0; i < 4; ++i) c->status[i] = Field(frame, 4 * i, 4);
    c->status[3] &= 0xFFFF;
    c->cameraBits = static_cast<uint8_t>(Field(frame, 16, 2));
    c->version = version = static_cast<uint8_t>(Field(frame, 18, 2));
    c->gunCode = Field(frame, 20, 2);
  }
  // Uses the local copy, so the call is made after the state mutex is released.
  irt_gunSetFirmwareVersion(version, c->playerSlot.load(std::memory_order_relaxed));
  c->lastY = now;
}

// The digits alternate between the two blocks, two bytes at a time: digits 0 to 3 fill a[0] and
// a[1], digits 4 to 7 fill b[0] and b[1], and so on for 32 bytes each.
void DecodeBlocks(const uint8_t* frame, cmgr_connection* c) {
  uint8_t a[32], b[32];
  for (int i = 0; i < 16; ++i) {
    a[2 * i] = static_cast<uint8_t>(Field(frame, 8 * i, 2));
    a[2 * i + 1] = static_cast<uint8_t>(Field(frame, 8 * i + 2, 2));
    b[2 * i] = static_cast<uint8_t>(Field(frame, 8 * i + 4, 2));
    b[2 * i + 1] = static_cast<uint8_t>(Field(frame, 8 * i + 6, 2));
  }
  irt_gunSetBlockMatch(a, b, c->playerSlot.load(std::memory_order_relaxed));
}

}  // namespace

void cmgr_framer_reset(cmgr_framer* f) {
  f->state = 0;
  f->length = 0;
}

// A byte that breaks the framing is consumed with the error; hunting resumes with the byte after
// it.
int cmgr_frame_byte(cmgr_framer* f, uint8_t b) {
  switch (f->state) {
    case 0:
      if (IsStartLetter(b)) {
        f->buffer[0] = b;
        f->length = 1;
        f->state = 1;
      }
      return GUNPKT_MORE;
    case 1:
      if (IsStartLetter(b)) break;
      // Dropping an overlong body answers GUNPKT_MORE, so it is not counted as a checksum error.
      if (f->length >= GUNPKT_FRAME_SIZE - 1) {
        // No end letter within the frame buffer: start hunting again.
        cmgr_framer_reset(f);
        return GUNPKT_MORE;
      }
      f->buffer[f->length++] = b;
      if (b == 'z') f->state = 2;
      return GUNPKT_MORE;
    case 2:
      if (IsStartLetter(b) || b == 'z' || HexDigit(b) < 0) break;
      f->digits[0] = b;
      f->state = 3;
      return GUNPKT_MORE;
    case 3: {
      if (IsStartLetter(b) || b == 'z' || HexDigit(b) < 0) break;
      f->digits[1] = b;
      int received = HexDigit(f->digits[0]) * 16 + HexDigit(b);
      int sum = cmgr_checksum(f->buffer, f->length);
      // Only the state is reset: the caller still needs the buffer and length, which stay valid
      // until the next start letter.
      f->state = 0;
      return received == sum || received == 0 ? GUNPKT_GOOD : GUNPKT_ERROR;
    }
    default: break;
  }
  cmgr_framer_reset(f);
  return GUNPKT_ERROR;
}

// For "G123z" the bytes add up to 343, which leaves 87, sent as "57".
int cmgr_checksum(const uint8_t* bytes, int length) {
  unsigned sum = 0;
  for (int i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<int>(sum & 0xFF);
}

int cmgr_hex_value(const char* chars, int count) {
  if (!chars) return 0;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    int d = HexDigit(static_cast<uint8_t>(chars[i]));
    if (d < 0) break;
    value = value * 16 + d;
  }
  return value;
}

// These are minimums; a longer body passes. An 'X' packet with n = 2 needs 34 digits at baud type
// 0 and 17 at baud type 1.
int cmgr_packet_length_ok(const uint8_t* frame, int length, int baudType) {
  int body = length - 2;  // between the start letter and 'z'
  if (body < 0) return 0;
  switch (frame[0]) {
    case 'G': return body >= 3;
    case 'S': return body >= 4;
    case 'Y': return body >= 22;
    case 'Z': return body >= 128;
    case 'X': {
      if (body < 2) return 0;
      int n = Field(frame, 0, 2);
      return body >= (baudType == 0 ? 2 + 16 * n : 2 + 6 * n + 3);
    }
    default: return 1;
  }
}

int cmgr_packet_decode(const uint8_t* frame, int length, cmgr_connection* c, int32_t now) {
  (void)length;
  switch (frame[0]) {
    case 'G':
      DecodeButtons(frame, c, now,
                    c->baudType.load(std::memory_order_relaxed) == 0 ? BUTTONS_FIVE : BUTTONS_013);
      break;
    case 'Q': c->lastQ = now; break;
    case 'S': c->sValue = static_cast<uint16_t>(Field(frame, 0, 4)); break;
    case 'X': DecodeSpots(frame, c, now); break;
    case 'Y': DecodeStatus(frame, c, now); break;
    case 'Z': DecodeBlocks(frame, c); break;
    default: break;
  }
  return frame[0];
}

int cmgr_feed_byte(cmgr_connection* c, uint8_t byte, int32_t now) {
  int r = cmgr_frame_byte(&c->framer, byte);
  if (r == GUNPKT_MORE) return 0;
  int slot = c->playerSlot.load(std::memory_order_relaxed);
  const uint8_t* frame = c->framer.buffer;
  int length = c->framer.length;
  if (r == GUNPKT_GOOD &&
      cmgr_packet_length_ok(frame, length, c->baudType.load(std::memory_order_relaxed))) {
    c->goodPackets++;
    c->lastGood = now;
    {
      // This lock must end before the decode, because the decoders take the same non-recursive
      // mutex.
      std::lock_guard<std::mutex> lock(c->stateMutex);
      c->fpgaAlive = 1;
      c->fpgaResets = 0;
    }
    int letter = cmgr_packet_decode(frame, length, c, now);
    irt_errorClear(ReadErrorEntry(slot));
    return letter;
  }
  // A broken frame, a wrong checksum or a body too short for its type.
  {
    std::lock_guard<std::mutex> lock(c->stateMutex);
    c->checksumErrors++;
  }
  irt_errorMark(ReadErrorEntry(slot));
  return -1;
}

// Type 0 gives "W1z02": the bytes add up to 258, which leaves 2. The output has no terminating
// null.
int cmgr_command_build(uint8_t* out, int size, int type, const char* payload) {
  // Payload lengths indexed by command type, so the order must match the GUNCMD values.
  static const int kPayload[] = {0, 4, 0, 0, 6, 1, 0};
  if (!out || type < 0 || type > 6) return 0;
  int need = kPayload[type];
  // strnlen never looks past the needed characters, so the payload may be unterminated; extra
  // characters are ignored.
  if (need > 0 &&
      (!payload || strnlen(payload, static_cast<size_t>(need)) < static_cast<size_t>(need)))
    return 0;
  // The five fixed bytes are 'W', the command digit, 'z' and two checksum digits.
  if (size < need + 5) return 0;
  int n = 0;
  out[n++] = 'W';
  out[n++] = static_cast<uint8_t>('1' + type);
  for (int i = 0; i < need; ++i) out[n++] = static_cast<uint8_t>(payload[i]);
  out[n++] = 'z';
  char sum[3];
  snprintf(sum, sizeof sum, "%02x", cmgr_checksum(out, n));
  out[n++] = static_cast<uint8_t>(sum[0]);
  out[n++] = static_cast<uint8_t>(sum[1]);
  return n;
}
