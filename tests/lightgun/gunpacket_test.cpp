/*
 * Checks the decoder that takes a gun's bytes one at a time, and the builder of the commands sent
 * to it. A packet is a start letter, a body that may be empty, 'z' and two hex digits holding the
 * low byte of the sum of what comes before them. Bytes go through cmgr_feed_byte into one
 * connection, whose buttons, spots, status and counters the tests then read directly. The tracking
 * mode and the error table lie outside the connection, so the fixture sets them again for each
 * test. A rejected packet adds one to checksumErrors and leaves the decoded fields as they were.
 */
#include "lightgun/gunpacket.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lightgun/frameprep.h"
#include "lightgun/gunlink_lib.h"
#include "lightgun/tracking.h"
#include "tests/support/irgun_sim.h"

namespace {

using irtest::IrGunSim;

// A connection of its own, as a reader holds it, at player slot 0.
class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    irt_errorTableInit();
    irt_systemSetTrackingMode(2);
    c = std::make_unique<cmgr_connection>();
    cmgr_connection_clear(c.get());
    c->playerSlot = 0;
    ASSERT_EQ(0, cmgr_spot_buffers_alloc(c.get()));
  }
  void TearDown() override {
    cmgr_spot_buffers_free(c.get());
    irt_systemSetTrackingMode(2);
  }
  // Feeds the bytes; the start letters of the packets decoded, in order.
  std::string Feed(const std::string& bytes, int32_t now = 1000) {
    std::string letters;
    for (unsigned char b : bytes) {
      // A positive result is the start letter of a packet just completed; other results add
      // nothing, so a rejected packet leaves no trace in the returned string.
      int r = cmgr_feed_byte(c.get(), b, now);
      if (r > 0) letters += static_cast<char>(r);
    }
    return letters;
  }
  std::vector<cmgr_spot> Spots() {
    std::lock_guard<std::mutex> lock(c->spotMutex);
    return std::vector<cmgr_spot>(c->spots, c->spots + c->spotCount);
  }
  std::unique_ptr<cmgr_connection> c;
};

// Each row gives a byte string, the letters decoded from it and the errors counted. In most error
// rows a good packet follows the bad bytes, which shows that the decoder finds its way back to the
// next start letter. The sum of "Qz" is 0x51 + 0x7A = 0xCB, hence "QzCB".
TEST_F(PacketTest, FramingCases) {
  const std::string good = IrGunSim::Packet("G123");
  const struct {
    const char* name;
    std::string bytes;
    std::string decoded;
    uint32_t errors;
  } cases[] = {
      {"a good packet", good, "G", 0},
      {"checksum digits 00 pass any sum", "G123z00", "G", 0},
      {"upper-case checksum digits", "QzCB", "Q", 0},
      {"a wrong checksum", IrGunSim::Packet("G123", false), "", 1},
      {"a start letter inside a packet is an error and is dropped",
       "G12" + IrGunSim::Packet("Q") + good, "G", 1},
      {"'z' where the checksum belongs", "G123zz0" + good, "G", 1},
      {"a checksum digit that is not hex", "G123z0g" + good, "G", 1},
      {"bytes before a start letter are dropped", "\r\n00zz" + good, "G", 0},
      {"10,239 bytes up to 'z' fit", "Q" + std::string(10237, '0') + "z00" + good, "QG", 0},
      {"10,240 bytes without 'z' restart the hunt", "Q" + std::string(10239, '0') + "z00" + good,
       "G", 0},
  };
  for (const auto& k : cases) {
    // A fresh connection per row: error counts and a half-read packet would otherwise carry over
    // into the next one.
    TearDown();
    SetUp();
    EXPECT_EQ(k.decoded, Feed(k.bytes)) << k.name;
    EXPECT_EQ(k.errors, c->checksumErrors) << k.name;
  }
}

// The slot is looked up when a packet ends, not when the connection is made: after playerSlot
// changes to 1, the next bad packet marks the entry of player 2. The time given to Feed, 1000,
// becomes lastGood.
TEST_F(PacketTest, ErrorsMarkAndGoodPacketsClearTheReadErrorEntryOfTheSlot) {
  Feed(IrGunSim::Packet("G123", false));
  EXPECT_EQ(0, irt_errorGet(IRT_ERR_P1_READ).ok);
  EXPECT_EQ(1, irt_errorGet(IRT_ERR_P1_READ).faults);
  EXPECT_EQ(1, irt_errorGet(IRT_ERR_P2_READ).ok);
  Feed(IrGunSim::Packet("G123"));
  EXPECT_EQ(1, irt_errorGet(IRT_ERR_P1_READ).ok);
  EXPECT_EQ(1u, c->goodPackets);
  EXPECT_EQ(1, c->fpgaAlive);
  EXPECT_EQ(1000, c->lastGood);
  c->playerSlot = 1;
  Feed(IrGunSim::Packet("G123", false));
  EXPECT_EQ(0, irt_errorGet(IRT_ERR_P2_READ).ok);
}

TEST_F(PacketTest, SpotsAtFullRateAreFilteredByPixelCountAndY) {
  // count, X sum, Y sum: x = X / count, y = Y / count.
  auto group = [](int xs, int ys, int count) {
    // Sixteen characters and the terminator: five hex digits for each sum, two for the pixel count
    // and four zeros.
    char text[17];
    snprintf(text, sizeof text, "%05X%05X%02X0000", xs, ys, count);
    return std::string(text);
  };
  std::string body = "X08" + group(100, 500, 5)        // count 5: dropped
                     + group(600, 600, 6)              // count 6: kept (100, 100)
                     + group(254 * 10, 254 * 50, 254)  // count 254: kept
                     + group(255 * 10, 255 * 50, 255)  // count 255: dropped
                     + group(0, 50, 10)                // y 5.0: dropped
                     + group(0, 4740, 10)              // y 474.0: dropped
                     + group(0, 51, 10)                // y 5.1: kept, x 0 is fine
                     + group(0, 4739, 10);             // y 473.9: kept
  EXPECT_EQ("X", Feed(IrGunSim::Packet(body)));
  std::vector<cmgr_spot> spots = Spots();
  ASSERT_EQ(4u, spots.size());
  EXPECT_FLOAT_EQ(100.0f, spots[0].x);
  EXPECT_FLOAT_EQ(6.0f, spots[0].size);
  EXPECT_FLOAT_EQ(254.0f, spots[1].size);
  EXPECT_FLOAT_EQ(5.1f, spots[2].y);
  EXPECT_FLOAT_EQ(473.9f, spots[3].y);
  EXPECT_EQ(1, c->sampleNumber.load());
  EXPECT_EQ(1000, c->lastX);
  EXPECT_EQ(0, c->lastX8);  // eight spots are not more than eight
  // The corrected buffer is zeroed beyond the count; raw spots keep the camera's values.
  EXPECT_FLOAT_EQ(0.0f, c->spots[4].size);
  EXPECT_FLOAT_EQ(100.0f, c->rawSpots[0].y);
}

// Mode 1 moves x from 420 to about 421.77 in the corrected buffer only. The fixture's mode 2
// leaves coordinates alone, which is why the other tests can compare spots with the values sent.
TEST_F(PacketTest, TrackingModeOneCorrectsTheLensOfLiveSpots) {
  irt_systemSetTrackingMode(1);
  Feed(IrGunSim::SpotsPacket({{420.0f, 240.0f, 10.0f}}, 0));
  EXPECT_NEAR(421.77f, Spots()[0].x, 1e-3);
  EXPECT_FLOAT_EQ(420.0f, c->rawSpots[0].x);
}

TEST_F(PacketTest, ButtonLayoutsOfBothRates) {
  auto button = [&](int b) {
    return std::vector<int>{c->buttonCount[b], c->buttonRaw[b], c->buttonState[b]};
  };
  Feed(IrGunSim::ButtonsPacket(0x1, 0xF, 0x3));
  // A button digit holds the state in its lowest bit and a press count in the three bits above: 15
  // gives count 7 and state 1, 4 gives count 2 and state 0. Buttons 2 and 4 are sent as the digit
  // of buttons 1 and 3 plus one, so 3 arrives as 4.
  EXPECT_EQ((std::vector<int>{0, 1, 1}), button(0));
  EXPECT_EQ((std::vector<int>{7, 15, 1}), button(1));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), button(2));  // digit 15 + 1 wraps to 0
  EXPECT_EQ((std::vector<int>{1, 3, 1}), button(3));
  EXPECT_EQ((std::vector<int>{2, 4, 0}), button(4));

  cmgr_connection_clear(c.get());
  c->playerSlot = 0;
  cmgr_spot_buffers_alloc(c.get());
  // With baudType 1 the three digits of a G packet go to buttons 0, 1 and 3. Buttons 0, 1 and 2
  // also come at the end of an X packet, which therefore updates lastG and leaves button 3 at its
  // earlier 3.
  c->baudType = 1;
  Feed(IrGunSim::ButtonsPacket(1, 2, 3));
  EXPECT_EQ(1, c->buttonRaw[0]);
  EXPECT_EQ(2, c->buttonRaw[1]);
  EXPECT_EQ(0, c->buttonRaw[2]);
  EXPECT_EQ(3, c->buttonRaw[3]);
  Feed(IrGunSim::SpotsPacket({{0x123, 0x0AB, 30.0f}}, 1, 4, 5, 6), 2000);
  EXPECT_EQ(4, c->buttonRaw[0]);
  EXPECT_EQ(5, c->buttonRaw[1]);
  EXPECT_EQ(6, c->buttonRaw[2]);
  EXPECT_EQ(3, c->buttonRaw[3]);
  EXPECT_EQ(2000, c->lastG);
  std::vector<cmgr_spot> spots = Spots();
  ASSERT_EQ(1u, spots.size());
  // Coordinates come as whole hex numbers in this layout, with no division by a count: 0x123 is
  // 291 and 0x0AB is 171.
  EXPECT_FLOAT_EQ(291.0f, spots[0].x);
  EXPECT_FLOAT_EQ(171.0f, spots[0].y);
  EXPECT_FLOAT_EQ(30.0f, spots[0].size);
}

TEST_F(PacketTest, StatusChecksumAndBlockPackets) {
  const int words[4] = {300, 0x1234, 0xBEEF, 0xFFFF};
  EXPECT_EQ("Y", Feed(IrGunSim::StatusPacket(words, 0x1F, 0x34, 2)));
  EXPECT_EQ(300, c->status[0]);
  EXPECT_EQ(0xBEEF, c->status[2]);
  EXPECT_EQ(0xFFFF, c->status[3]);
  EXPECT_EQ(0x1F, c->cameraBits);
  EXPECT_EQ(0x34, c->version);
  EXPECT_EQ(2, c->gunCode);
  EXPECT_EQ(0x34, irt_gunGetFirmwareVersion(0));
  EXPECT_EQ("S", Feed(IrGunSim::Packet("SAB12")));
  EXPECT_EQ(0xAB12, c->sValue);

  // The Z body is 128 digits, 64 bytes, with two 32-byte blocks interleaved two bytes at a time.
  // Equal blocks give a match, and a difference in the last byte alone still does.
  std::string same = "Z", differ = "Z";
  for (int i = 0; i < 16; ++i) {
    char group[9];
    snprintf(group, sizeof group, "%02X%02X%02X%02X", i, i + 1, i, i + 1);
    same += group;
    snprintf(group, sizeof group, "%02X%02X%02X%02X", i, i + 1, i, i == 15 ? 0xEE : i + 1);
    differ += group;  // only byte 31 differs: the first 30 bytes match
  }
  Feed(IrGunSim::Packet(same));
  EXPECT_EQ(1, irt_gunGetBlockMatch(0));
  Feed(IrGunSim::Packet(differ));
  EXPECT_EQ(1, irt_gunGetBlockMatch(0));
  // Index 0 is 'Z' and the first group fills 1 to 8, so index 9 is the high digit of the second
  // group: 01 becomes F1 while the other block keeps 01.
  differ[9] = 'F';  // byte 2 of block A
  Feed(IrGunSim::Packet(differ));
  EXPECT_EQ(0, irt_gunGetBlockMatch(0));
}

// A packet too short for its type is a checksum error: it must not take fields of an earlier
// packet that are still in the frame buffer.
TEST_F(PacketTest, ShortBodiesAreErrorsAndDecodeNothing) {
  // Good packets come first so that the frame buffer and the decoded fields hold known values; a
  // short packet that was decoded anyway would change them or pick up leftover digits.
  Feed(IrGunSim::SpotsPacket({{100, 100, 10}, {200, 200, 10}, {300, 300, 10}}, 0));
  const int words[4] = {300, 1, 2, 3};
  Feed(IrGunSim::StatusPacket(words, 0, 0x34, 1));
  Feed(IrGunSim::ButtonsPacket(1, 2, 3));
  const struct {
    int baudType;
    std::string body;
  } cases[] = {
      {0, "G12"},
      {0, "X"},
      {0, "X0"},
      {0, "X03" + std::string(16 * 2, '1')},        // three announced, two sent
      {1, "X02" + std::string(6 * 2, '1') + "12"},  // buttons cut short
      {0, "Y" + std::string(21, '0')},
      {0, "S123"},
      {0, "Z" + std::string(127, '0')},
  };
  uint32_t errors = c->checksumErrors;
  for (const auto& k : cases) {
    c->baudType = k.baudType;
    EXPECT_EQ("", Feed(IrGunSim::Packet(k.body))) << k.body;
    // The expected count rises by exactly one per row, so a body that is rejected twice or passed
    // over silently fails here.
    EXPECT_EQ(++errors, c->checksumErrors) << k.body;
  }
  // The three spots, the single sample and the status are still those of the good packets sent
  // first.
  EXPECT_EQ(3u, Spots().size());
  EXPECT_EQ(1, c->sampleNumber.load());
  EXPECT_EQ(300, c->status[0]);
  EXPECT_EQ(0x34, c->version);
  EXPECT_EQ(1, c->buttonRaw[0]);
  // Longer bodies are taken: the fields needed are there.
  c->baudType = 0;
  EXPECT_EQ("G", Feed(IrGunSim::Packet("G456789")));
  EXPECT_EQ(4, c->buttonRaw[0]);
}

// Random damage to a stream of every packet kind: nothing crashes and what is decoded stays
// within the protocol's bounds.
TEST_F(PacketTest, MutatedStreamsAreSurvived) {
  std::vector<cmgr_spot> spots;
  for (int i = 0; i < 30; ++i) spots.push_back({10.0f + 20 * i, 10.0f + 15 * i, 6.0f + i});
  const int words[4] = {300, 1, 2, 3};
  std::string stream;
  for (int i = 0; i < 20; ++i) {
    stream += IrGunSim::ButtonsPacket(i % 16, 3, 15) + IrGunSim::SpotsPacket(spots, 0) +
              IrGunSim::StatusPacket(words, 0, 0x34, 1) + IrGunSim::Packet("S1234") +
              IrGunSim::Packet("Z" + std::string(128, 'A')) + IrGunSim::Packet("Q");
  }
  // A fixed seed makes a failing round repeat exactly.
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    std::string s = stream;
    int edits = 1 + static_cast<int>(random() % 40);
    // Cutting the stream at position 0 empties it, and a remainder by a size of zero is undefined,
    // so editing stops there.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t at = random() % s.size();
      switch (random() % 4) {
        case 0: s[at] = static_cast<char>(random() % 256); break;
        case 1: s.erase(at, 1 + random() % 20); break;
        case 2: s.insert(at, 1, "GQSXYZz0F"[random() % 9]); break;
        case 3: s.resize(at); break;
      }
    }
    TearDown();
    SetUp();
    // Odd rounds read the full-rate stream with the other layout, so even undamaged packets have
    // lengths and fields the decoder does not expect.
    c->baudType = static_cast<int>(round % 2);
    Feed(s);
    ASSERT_GE(c->spotCount, 0);
    ASSERT_LE(c->spotCount, CMGR_MAX_SPOTS);
    // The limits on pixel count and y are checked for baudType 0 only, the layout in which the
    // decoder filters by them.
    for (int i = 0; i < c->spotCount && c->baudType == 0; ++i) {
      ASSERT_GT(c->spots[i].size, 5.0f);
      ASSERT_LE(c->spots[i].size, 254.0f);
      ASSERT_GT(c->spots[i].y, 5.0f);
      ASSERT_LT(c->spots[i].y, 474.0f);
    }
    for (int b = 0; b < CMGR_BUTTONS; ++b) {
      ASSERT_GE(c->buttonRaw[b], 0);
      ASSERT_LE(c->buttonRaw[b], 15);
    }
  }
}

TEST(GunCommand, PacketsOfEachType) {
  uint8_t out[16];
  auto build = [&](int type, const char* payload) {
    // The builder returns the number of bytes written and 0 when it refuses, so a refused command
    // becomes an empty string here.
    int n = cmgr_command_build(out, sizeof out, type, payload);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  };
  EXPECT_EQ("W1z02", build(GUNCMD_CAMERA_RESET, nullptr));
  EXPECT_EQ("W4z05", build(GUNCMD_CHECKSUM, nullptr));
  EXPECT_EQ("W7z08", build(GUNCMD_VERSION, nullptr));
  std::string output = build(GUNCMD_OUTPUT, "010C32");
  EXPECT_EQ("W5010C32z", output.substr(0, 9));
  // The checksum covers the nine bytes up to and including 'z'. They add up to 0x23F, of which the
  // two digits keep 3F; out still holds the command just built.
  EXPECT_EQ(cmgr_checksum(out, 9), cmgr_hex_value(output.c_str() + 9, 2));
  EXPECT_EQ("", build(GUNCMD_OUTPUT, "010C3"));  // a payload short of six characters
  EXPECT_EQ("", build(7, nullptr));
  EXPECT_EQ("", build(-1, nullptr));
}

// Reading ends at the first character that is not a hex digit and keeps the value so far: "1Fz"
// gives 0x1F although three characters were allowed. No text at all gives 0.
TEST(GunCommand, HexValuesReadEitherCaseAndStopAtOtherCharacters) {
  EXPECT_EQ(0xABC, cmgr_hex_value("aBc", 3));
  EXPECT_EQ(0x1F, cmgr_hex_value("1Fz", 3));
  EXPECT_EQ(0, cmgr_hex_value("", 0));
  EXPECT_EQ(0, cmgr_hex_value(nullptr, 2));
}

}  // namespace
