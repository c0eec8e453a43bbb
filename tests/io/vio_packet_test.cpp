#include "io/vio_packet.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

struct Packet {
  uint8_t b[VIO_PACKET_SIZE];
  Packet() { memset(b, 0, sizeof b); }
};

TEST(VioPacket, SwitchPacketNibblePositions) {
  // Each switch's counter sits in its own nibble; fill each with its own marker.
  static const struct {
    int sw, byte, high;
  } kAt[] = {{0, 3, 1},   {1, 3, 0},   {2, 4, 1},   {18, 4, 0},  {3, 5, 1},
             {4, 5, 0},   {5, 6, 1},   {6, 6, 0},   {7, 8, 1},   {8, 8, 0},
             {9, 9, 1},   {10, 9, 0},  {11, 10, 1}, {12, 10, 0}, {17, 11, 1},
             {13, 12, 1}, {14, 12, 0}, {15, 13, 1}, {16, 13, 0}};
  for (const auto& at : kAt) {
    Packet p;
    p.b[0] = VIO_IN_SWITCH;
    p.b[at.byte] = at.high ? 0x90 : 0x09;
    vio_switch_packet s;
    vio_switch_packet_decode(p.b, &s);
    for (int i = 0; i < VIO_SWITCHES; i++) {
      EXPECT_EQ(s.counters[i], i == at.sw ? 9 : 0) << "switch " << at.sw << " probe " << i;
    }
  }
  // The low nibble of byte 11 belongs to nobody.
  Packet p;
  p.b[11] = 0x0F;
  vio_switch_packet s;
  vio_switch_packet_decode(p.b, &s);
  for (int i = 0; i < VIO_SWITCHES; i++) EXPECT_EQ(s.counters[i], 0);
}

TEST(VioPacket, SwitchPacketAnalogAndSelectors) {
  Packet p;
  p.b[14] = 0xAB;
  p.b[15] = 0xCD;
  p.b[16] = 0x01;
  p.b[17] = 0x02;
  p.b[18] = 0x03;
  p.b[19] = 0x04;
  p.b[20] = 0x7C;
  vio_switch_packet s;
  vio_switch_packet_decode(p.b, &s);
  EXPECT_EQ(s.analog[0], 0xA01);
  EXPECT_EQ(s.analog[1], 0xB02);
  EXPECT_EQ(s.analog[2], 0xC03);
  EXPECT_EQ(s.analog[3], 0xD04);
  EXPECT_EQ(s.selector[0], 7);
  EXPECT_EQ(s.selector[1], 12);
  uint8_t again[VIO_PACKET_SIZE];
  vio_switch_packet_encode(&s, again);
  EXPECT_EQ(0, memcmp(again + 14, p.b + 14, 7));
}

TEST(VioPacket, StatusPacketFields) {
  Packet p;
  p.b[0] = VIO_IN_STATUS;
  p.b[4] = 0x34;
  p.b[5] = 0x12;
  p.b[6] = 0x56;
  p.b[7] = 0x80 | 0x10 | 0x0C | 0x01;  // A error, B second bit, A count 0x3xx, B 0x1xx
  p.b[8] = 0xFF;
  p.b[9] = 0x22;
  p.b[10] = 0x80 | 0x08;  // fired, third bit
  p.b[11] = 0x01, p.b[12] = 0x02, p.b[13] = 0x03, p.b[14] = 0x04;
  p.b[15] = 0x0A, p.b[16] = 0x0B, p.b[17] = 0x0C;
  p.b[18] = 0x5A;
  p.b[19] = 0xF0, p.b[20] = 0x00, p.b[21] = 0x00, p.b[22] = 0x01;
  p.b[23] = 0x02;
  vio_status_packet s;
  vio_status_packet_decode(p.b, &s);
  EXPECT_EQ(s.version, 0x561234);
  EXPECT_EQ(s.ticketCount[0], 0x3FF);
  EXPECT_EQ(s.ticketCount[1], 0x122);
  EXPECT_EQ(s.ticketStatus[0], 1);
  EXPECT_EQ(s.ticketStatus[1], 2);
  EXPECT_EQ(s.watchdog, 1 | 4);
  EXPECT_EQ(s.value1, 0x01020304);
  EXPECT_EQ(s.value2, 0x0A0B0C);
  EXPECT_EQ(s.statusFlags, 0x5A);
  EXPECT_EQ((uint32_t)s.value3, 0xF0000001u);
  EXPECT_EQ(s.aux, 2);
  uint8_t again[VIO_PACKET_SIZE];
  vio_status_packet_encode(&s, again);
  EXPECT_EQ(0, memcmp(again, p.b, 24));
}

TEST(VioPacket, StatusCommandLayoutAndSum) {
  vio_status_command c;
  memset(&c, 0, sizeof c);
  uint8_t p[VIO_PACKET_SIZE];
  vio_status_command_encode(&c, p);
  // Only the type and byte 15 (always 3) are set: the sum is 4.
  for (int i = 0; i < 63; i++) EXPECT_EQ(p[i], i == 0 ? 1 : i == 15 ? 3 : 0) << i;
  EXPECT_EQ(p[63], 4);

  c.control1 = 5;
  c.control2 = 0xFF;
  c.mode = 1;
  c.watchdog = 63 | 0x80;
  c.ticketCommand[0] = 1;
  c.ticketCount[0] = 0x3FF;
  c.ticketCommand[1] = 1;
  c.ticketCount[1] = 0x3FF;
  c.ticketOption = 1;
  c.meterPulses[0] = 15;
  c.meterPulses[1] = 5;
  c.analogOptions = 0xA5;
  c.hasValue3 = 1;
  c.value3 = 0x11223344;
  c.aux = 3;
  vio_status_command_encode(&c, p);
  const uint8_t want[21] = {1,    0,    0, 5,    0xFF, 1,    0,    0,    0xBF, 0xDF, 0xFF,
                            0xFF, 0xF5, 0, 0xA5, 0x83, 0x11, 0x22, 0x33, 0x44, 3};
  EXPECT_EQ(0, memcmp(p, want, sizeof want));
  EXPECT_EQ(p[63], vio_packet_sum(p));
  vio_status_command back;
  vio_status_command_decode(p, &back);
  EXPECT_EQ(back.ticketCount[0], 0x3FF);
  EXPECT_EQ(back.meterPulses[1], 5);
  EXPECT_EQ(back.value3, 0x11223344);
}

TEST(VioPacket, OutputPacketPwmPairs) {
  vio_output_command c;
  memset(&c, 0, sizeof c);
  c.pwm[0] = 0xABC;  // channel 44: the low half of the last pair
  uint8_t p[VIO_PACKET_SIZE];
  vio_output_command_encode(&c, p);
  EXPECT_EQ(p[36], 0x00);
  EXPECT_EQ(p[37], 0x0A);
  EXPECT_EQ(p[38], 0xBC);
  EXPECT_EQ(p[63], (uint8_t)(2 + 0x0A + 0xBC));

  memset(&c, 0, sizeof c);
  c.outputs = 0x81;
  c.pwm[15] = 0x123;  // channel 59: the high half of the first pair
  c.pwm[14] = 0x456;
  vio_output_command_encode(&c, p);
  EXPECT_EQ(p[3], 0x81);
  EXPECT_EQ(p[15], 0x12);
  EXPECT_EQ(p[16], 0x34);
  EXPECT_EQ(p[17], 0x56);
  vio_output_command back;
  vio_output_command_decode(p, &back);
  EXPECT_EQ(back.pwm[15], 0x123);
  EXPECT_EQ(back.pwm[14], 0x456);
}

TEST(VioPacket, OtherOutputPackets) {
  uint8_t p[VIO_PACKET_SIZE];
  vio_write_value1_encode(0x01020304, p);
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[3], 1);
  EXPECT_EQ(p[6], 4);
  EXPECT_EQ(0, memcmp(p + 7, kVioValue1Guard, 10));
  EXPECT_EQ(p[17], 0);
  EXPECT_EQ(p[63], vio_packet_sum(p));

  vio_echo_value1_encode(0x01020304, p);
  EXPECT_EQ(p[0], 6);
  EXPECT_EQ(p[3], 4);  // least significant first
  EXPECT_EQ(p[6], 1);

  vio_echo_both_encode(0x01020304, 0x0A0B0C, p);
  EXPECT_EQ(p[0], 4);
  EXPECT_EQ(p[3], 1);
  EXPECT_EQ(p[7], 0x0A);
  EXPECT_EQ(p[9], 0x0C);

  vio_program_encode('M', p);
  EXPECT_EQ(0, memcmp(p + 3, "PROGM", 5));

  vio_text_encode(2, 3, 2, "Hi", p);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[3], 2);
  EXPECT_EQ(p[4], 3);
  EXPECT_EQ(p[5], 2);
  EXPECT_EQ(p[6], 'H');
  EXPECT_EQ(p[8], 0xFF);  // unlisted bytes of a text packet
  EXPECT_EQ(p[63], vio_packet_sum(p));

  vio_led_command led;
  memset(&led, 0, sizeof led);
  led.changed[1] = 1;
  led.entries[1][0][0] = 2;
  led.mode[0] = 1;
  led.mode[1] = 2;
  vio_led_command_encode(&led, p);
  EXPECT_EQ(p[3], 0xFF);  // group 1 unchanged
  EXPECT_EQ(p[15], 2);
  EXPECT_EQ(p[27], 1);
  EXPECT_EQ(p[28], 2);
}

// Debounce: (stored nibble, count, ms since last accepted change, new nibble) -> result.
TEST(VioPacket, DebounceTable) {
  static const struct {
    uint8_t nibble;
    int32_t count;
    uint32_t since;
    uint8_t next;
    int result;
    int32_t countAfter;
  } kCases[] = {
      {3, 3, 500, 3, VIO_DEBOUNCE_SAME, 3},       {0, 0, 10, 1, VIO_DEBOUNCE_SPAM, 0},  // too soon
      {0, 0, 19, 1, VIO_DEBOUNCE_SPAM, 0},        {0, 0, 20, 1, VIO_DEBOUNCE_ACCEPTED, 1},
      {0, 0, 30, 2, VIO_DEBOUNCE_ACCEPTED, 2},     // one allowed, one more for the level
      {14, 14, 60, 1, VIO_DEBOUNCE_ACCEPTED, 17},  // wraps at 16: 3 steps
      {14, 14, 25, 2, VIO_DEBOUNCE_ACCEPTED, 16}, {4, 4, 1000, 7, VIO_DEBOUNCE_ACCEPTED, 7},
  };
  for (const auto& c : kCases) {
    vio_switch_record r = {c.nibble, c.count, 1000, 900, c.nibble, 0};
    uint32_t interval = 0;
    int rc = vio_debounce(&r, c.next, 1000 + c.since, &interval);
    EXPECT_EQ(rc, c.result) << (int)c.nibble << "->" << (int)c.next << " after " << c.since;
    EXPECT_EQ(r.count, c.countAfter) << (int)c.nibble << "->" << (int)c.next;
    if (rc == VIO_DEBOUNCE_SPAM) {
      EXPECT_EQ(interval, c.since);
      EXPECT_EQ(r.nibble, c.nibble);
      EXPECT_EQ(r.changedMs, 1000u);
    }
    if (rc == VIO_DEBOUNCE_ACCEPTED) {
      EXPECT_EQ(r.nibble, c.next);
      EXPECT_EQ(r.changedMs, 1000 + c.since);
      EXPECT_EQ(r.previousMs, 1000u);
    }
  }
}

}  // namespace

// A switch packet's counter weighed on the board's time, or on the host's when steps came in no
// packet of their own: (packets read, each a counter and its board and read times) -> the count.
TEST(VioPacket, DebouncePacketWeighsLostStepsOnTheReadTime) {
  struct Read {
    uint8_t nibble;
    uint32_t boardMs;
    uint32_t readMs;
  };
  static const struct {
    const char* name;
    std::vector<Read> reads;
    int32_t count;
  } kCases[] = {
      // Each step in a packet of its own: the board's time, however late the host read it.
      {"bounce read late", {{1, 1005, 1300}, {2, 1010, 1300}}, 0},
      {"coin read late", {{1, 1100, 1400}, {2, 1150, 1400}}, 2},
      // Steps whose packets were lost: the longer interval, the host's...
      {"lost, host's interval", {{4, 1030, 1100}}, 4},
      // ...or the board's, when the host read the change before late.
      {"lost, board's interval", {{4, 1100, 1030}}, 4},
      // Too soon on both: held back, and weighed on the host's time until accepted.
      {"lost, held back", {{4, 1010, 1010}, {4, 1015, 1100}}, 4},
      // A change read late in a burst, then steps lost, read in the same burst: the time from the
      // board's sending of the change to the host's reading of the lost steps.
      {"lost, read late in a burst", {{1, 1100, 1400}, {5, 1110, 1400}}, 5},
      // A bounce and a chatter lost on the bus: weighed on the host's reading time.
      {"lost chatter", {{6, 1005, 1030}}, 2},
  };
  for (const auto& c : kCases) {
    vio_switch_record r = {0, 0, 1000, 900, 0, 0};
    for (const Read& p : c.reads) vio_debounce_packet(&r, p.nibble, p.boardMs, p.readMs, nullptr);
    EXPECT_EQ(c.count, r.count) << c.name;
  }
}
