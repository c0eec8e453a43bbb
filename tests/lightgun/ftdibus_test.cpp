/*
 * Drives the FTDI bus layer against simulated chips, and at the end briefly against the libftdi
 * backend. A test attaches a chip to get its slot, opens it through a context, and then works from
 * both ends: ftdibus calls act as the host, ftdisim calls with the slot act as the device or
 * inject faults. The backend and the simulated chips are shared by the whole process, so each test
 * starts by selecting the simulated backend and clearing the chips. The answer codes matter as
 * much as the data, because they tell a lost chip from one that was not opened.
 */
#include "lightgun/ftdibus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lightgun/ftdisim.h"

namespace {

// Bytes the simulated device received. It is a global because the callbacks are plain function
// pointers and cannot capture the fixture.
std::string gHeard;

// Owns the callback table that attached chips point to; TearDown clears the chips while the table
// still exists.
class FtdiBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ftdibus_backend_select("simulated"));
    ftdisim_clear();
    gHeard.clear();
    ops.write = [](void*, const uint8_t* data, int length) {
      gHeard.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    };
    ops.pins = [](void*) { return static_cast<uint8_t>(0x20); };
  }
  void TearDown() override { ftdisim_clear(); }
  // Returns the slot that the ftdisim calls use to address the chip. The baud argument is the rate
  // at which the device itself talks.
  int Attach(const char* serial, const char* description = "IRTrack - Rev. 2", int baud = 0) {
    ftdisim_device_desc d = {0x0403, 0x6001, "Kolvane, Inc.", description, serial,
                             baud,   &ops,   nullptr};
    return ftdisim_attach(&d);
  }
  ftdisim_device_ops ops = {};
};

TEST_F(FtdiBusTest, ChipsAreListedWithTheirStringsAndOpenedByDescriptionSerialOrIndex) {
  Attach("S1");
  Attach("S2", "Other");
  // A chip with other vendor and product ids, which the search below must leave out: it finds two
  // of the three attached.
  ftdisim_device_desc elsewhere = {0x1234, 0x5678, "x", "y", "z", 0, nullptr, nullptr};
  ftdisim_attach(&elsewhere);
  ftdibus_ctx* ctx = ftdibus_new();
  ASSERT_NE(nullptr, ctx);
  EXPECT_STREQ("simulated", ftdibus_backend_name());
  ftdibus_list* list = nullptr;
  ASSERT_EQ(2, ftdibus_find_all(ctx, 0x0403, 0x6001, &list));
  EXPECT_EQ(2, ftdibus_list_count(list));
  char m[FTDIBUS_STRING], d[FTDIBUS_STRING], s[FTDIBUS_STRING];
  ASSERT_EQ(0, ftdibus_get_strings(ctx, list, 1, m, sizeof m, d, sizeof d, s, sizeof s));
  EXPECT_STREQ("Kolvane, Inc.", m);
  EXPECT_STREQ("Other", d);
  EXPECT_STREQ("S2", s);
  // Index 2 is one past the end and is refused.
  EXPECT_EQ(-1, ftdibus_get_strings(ctx, list, 2, m, sizeof m, d, sizeof d, s, sizeof s));
  ASSERT_EQ(0, ftdibus_open_dev(ctx, list, 0));
  ftdibus_list_free(list);
  // The chip stays open after its list is freed, so the context does not depend on the list.
  EXPECT_EQ(1, ftdisim_is_open(0));

  ftdibus_ctx* second = ftdibus_new();
  // Description and serial must both match: each exists, but on different chips, which counts as
  // not found.
  EXPECT_EQ(-3, ftdibus_open_desc(second, 0x0403, 0x6001, "IRTrack - Rev. 2", "S2"));
  EXPECT_EQ(0, ftdibus_open_desc(second, 0x0403, 0x6001, "Other", "S2"));
  EXPECT_EQ(0, ftdibus_open_index(second, 0x0403, 0x6001, 1));  // reopens on the other chip
  // The index counts matching chips only. The third attached chip has other ids, so index 2 finds
  // nothing.
  EXPECT_EQ(-3, ftdibus_open_index(second, 0x0403, 0x6001, 2));
  ftdibus_free(second);
  ftdibus_free(ctx);
  // Freeing a context closes its chip, so no separate close is needed.
  EXPECT_EQ(0, ftdisim_is_open(0));
  EXPECT_EQ(0, ftdisim_is_open(1));
}

TEST_F(FtdiBusTest, BytesFlowBothWaysAndAnIdleReadWaitsBriefly) {
  int slot = Attach("S1", "IRTrack - Rev. 2", 1500000);
  ftdibus_ctx* ctx = ftdibus_new();
  ASSERT_EQ(0, ftdibus_open_desc(ctx, 0x0403, 0x6001, nullptr, "S1"));
  uint8_t buf[8];
  // The device's bytes arrive only when the host's rate equals its own 1500000; otherwise none are
  // accepted.
  EXPECT_EQ(0, ftdisim_send(slot, reinterpret_cast<const uint8_t*>("ab"), 2));  // no rate set
  ASSERT_EQ(0, ftdibus_set_baudrate(ctx, 230400));
  EXPECT_EQ(0, ftdisim_send(slot, reinterpret_cast<const uint8_t*>("ab"), 2));  // another rate
  ASSERT_EQ(0, ftdibus_set_baudrate(ctx, 1500000));
  EXPECT_EQ(3, ftdisim_send(slot, reinterpret_cast<const uint8_t*>("abc"), 3));
  // A read takes no more than asked and leaves the rest waiting; the next one asks for 8 and
  // returns at once with the single byte left.
  EXPECT_EQ(2, ftdibus_read(ctx, buf, 2));
  EXPECT_EQ(1, ftdisim_pending(slot));
  EXPECT_EQ(1, ftdibus_read(ctx, buf, 8));
  EXPECT_EQ('c', buf[0]);
  auto start = std::chrono::steady_clock::now();
  // With nothing waiting, the read returns 0, which is no error, after at least half a
  // millisecond. That pause keeps a polling loop from spinning.
  EXPECT_EQ(0, ftdibus_read(ctx, buf, 1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(500));

  EXPECT_EQ(5, ftdibus_write(ctx, reinterpret_cast<const uint8_t*>("W1z02"), 5));
  EXPECT_EQ("W1z02", gHeard);
  uint8_t pins = 0;
  EXPECT_EQ(0, ftdibus_read_pins(ctx, &pins));
  EXPECT_EQ(0x20, pins);
  ftdisim_send(slot, reinterpret_cast<const uint8_t*>("xyz"), 3);
  // Purging throws away the three bytes sent but not yet read.
  EXPECT_EQ(0, ftdibus_purge(ctx));
  EXPECT_EQ(0, ftdisim_pending(slot));
  // In bit-bang mode the pins no longer carry serial data, so the device's byte is refused even
  // though the rate still matches.
  ftdibus_set_bitmode(ctx, 0xFF, FTDIBUS_BITMODE_BITBANG);
  EXPECT_EQ(0, ftdisim_send(slot, reinterpret_cast<const uint8_t*>("x"), 1));  // not serial
  EXPECT_EQ(
      0, ftdibus_set_line_property(ctx, FTDIBUS_BITS_8, FTDIBUS_STOP_BIT_1, FTDIBUS_PARITY_NONE));
  EXPECT_EQ(0, ftdibus_set_latency(ctx, 16));
  EXPECT_EQ(2, ftdibus_usb_speed(ctx));
  ftdisim_stats st;
  ftdisim_stats_get(slot, &st);
  EXPECT_EQ(1500000, st.baud);
  EXPECT_EQ(16, st.latency);
  EXPECT_EQ(FTDIBUS_BITMODE_BITBANG, st.bitmode);
  ftdibus_free(ctx);
}

TEST_F(FtdiBusTest, AnUnpluggedChipAnswersNoDeviceUntilReopened) {
  int slot = Attach("S1");
  ftdibus_ctx* ctx = ftdibus_new();
  ASSERT_EQ(0, ftdibus_open_desc(ctx, 0x0403, 0x6001, nullptr, "S1"));
  ftdisim_detach(slot);
  uint8_t b;
  EXPECT_EQ(FTDIBUS_ERR_NO_DEVICE, ftdibus_read(ctx, &b, 1));
  EXPECT_EQ(FTDIBUS_ERR_NO_DEVICE, ftdibus_write(ctx, &b, 1));
  ftdibus_list* list = nullptr;
  EXPECT_EQ(0, ftdibus_find_all(ctx, 0x0403, 0x6001, &list));
  ftdibus_list_free(list);
  // Plugging the chip back in does not revive the old handle: reads keep failing until the context
  // is opened again.
  ftdisim_reattach(slot);
  EXPECT_EQ(FTDIBUS_ERR_NO_DEVICE, ftdibus_read(ctx, &b, 1));
  ASSERT_EQ(0, ftdibus_open_desc(ctx, 0x0403, 0x6001, nullptr, "S1"));
  // The answer 0 means open and idle, so the reopened context works.
  EXPECT_EQ(0, ftdibus_read(ctx, &b, 1));
  ftdibus_close(ctx);
  // A context that was closed answers a different code from one whose chip has gone, so callers
  // can tell the two apart. A null context answers like a closed one.
  EXPECT_EQ(FTDIBUS_ERR_UNAVAILABLE, ftdibus_read(ctx, &b, 1));
  EXPECT_EQ(-1, ftdibus_node_reset(ctx));
  ftdibus_free(ctx);
  EXPECT_EQ(FTDIBUS_ERR_UNAVAILABLE, ftdibus_read(nullptr, &b, 1));
}

TEST_F(FtdiBusTest, RefusedStepsAnswerTheirCodes) {
  int slot = Attach("S1");
  ftdibus_ctx* ctx = ftdibus_new();
  // Each row arms one fault, runs the one step it affects and names the code expected from it.
  const struct {
    uint32_t fail;
    int (*step)(ftdibus_ctx*);
    int code;
  } cases[] = {
      {FTDISIM_FAIL_OPEN,
       [](ftdibus_ctx* c) { return ftdibus_open_desc(c, 0x0403, 0x6001, nullptr, "S1"); }, -4},
      {FTDISIM_FAIL_NOT_CLAIMED,
       [](ftdibus_ctx* c) { return ftdibus_open_desc(c, 0x0403, 0x6001, nullptr, "S1"); }, -5},
      {FTDISIM_FAIL_BAUD, [](ftdibus_ctx* c) { return ftdibus_set_baudrate(c, 1500000); }, -1},
      {FTDISIM_FAIL_PURGE, [](ftdibus_ctx* c) { return ftdibus_purge(c); }, -1},
      {FTDISIM_FAIL_WRITE,
       [](ftdibus_ctx* c) { return ftdibus_write(c, reinterpret_cast<const uint8_t*>("x"), 1); },
       -1},
      {FTDISIM_FAIL_READ,
       [](ftdibus_ctx* c) {
         uint8_t b;
         return ftdibus_read(c, &b, 1);
       },
       -1},
      {FTDISIM_FAIL_NODE_RESET, [](ftdibus_ctx* c) { return ftdibus_node_reset(c); }, -1},
      {FTDISIM_FAIL_LIST,
       [](ftdibus_ctx* c) {
         ftdibus_list* l = nullptr;
         return ftdibus_find_all(c, 0x0403, 0x6001, &l);
       },
       -5},
  };
  for (const auto& k : cases) {
    // Faults are cleared before the open and armed after it, so the open succeeds and only the
    // step under test meets the fault. The first two rows therefore open a context that is already
    // open.
    ftdisim_fail(slot, 0);
    ASSERT_EQ(0, ftdibus_open_desc(ctx, 0x0403, 0x6001, nullptr, "S1"));
    ftdisim_fail(slot, k.fail);
    EXPECT_EQ(k.code, k.step(ctx)) << k.fail;
    // A failed step must also leave a text behind, not just a code.
    EXPECT_STRNE("", ftdibus_error_string(ctx)) << k.fail;
  }
  ftdibus_free(ctx);
  EXPECT_EQ(-1, ftdibus_backend_select("serial"));
}

// A new chip's EEPROM is blank: it has no size and does not decode. One written with a right
// checksum reads back, decodes and names its strings.
TEST_F(FtdiBusTest, TheEepromIsReadDecodedAndWritten) {
  int slot = Attach("S1");
  ftdibus_ctx* ctx = ftdibus_new();
  ASSERT_EQ(0, ftdibus_open_desc(ctx, 0x0403, 0x6001, nullptr, "S1"));
  // Reading a blank EEPROM succeeds; only the size, the decoding and the strings show that nothing
  // is there.
  ASSERT_EQ(0, ftdibus_eeprom_read(ctx));
  int size = 0, type = 0;
  ftdibus_eeprom_value(ctx, FTDIBUS_EEPROM_CHIP_SIZE, &size);
  EXPECT_EQ(-1, size);
  EXPECT_EQ(-1, ftdibus_eeprom_decode(ctx, 0));
  char serial[16] = "";
  EXPECT_EQ(-1, ftdibus_eeprom_get_strings(ctx, nullptr, 0, nullptr, 0, serial, sizeof serial));

  uint8_t image[128] = {};
  // Two-byte values are stored low byte first, so 0x0403 becomes 03 04.
  image[2] = 0x03;  // vendor 0x0403
  image[3] = 0x04;
  image[18] = 0x80 | 0x40;  // the serial's descriptor: at 0x40, 6 bytes
  image[19] = 6;
  // A USB string descriptor: its length, the type 3, then two bytes per character. For "S1" that
  // is 2 + 2 * 2 = 6 bytes.
  const uint8_t descriptor[6] = {6, 0x03, 'S', 0, '1', 0};
  memcpy(image + 0x40, descriptor, sizeof descriptor);
  // The sum covers 63 words, bytes 0 to 125, and is stored in the last word, 126 and 127. It must
  // be computed after all other bytes are set.
  uint16_t sum = ftdibus_eeprom_checksum(image, 63);
  image[126] = static_cast<uint8_t>(sum & 0xFF);
  image[127] = static_cast<uint8_t>(sum >> 8);
  EXPECT_EQ(0, ftdibus_eeprom_initdefaults(ctx, "Kolvane, Inc.", "IRTrack - Rev. 2", "S1"));
  EXPECT_EQ(0, ftdibus_eeprom_erase(ctx));
  // Replaces the defaults set up above with the hand-made image, so the write stores exactly these
  // 128 bytes, as the comparison below confirms.
  EXPECT_EQ(0, ftdibus_eeprom_set_buf(ctx, image, sizeof image));
  EXPECT_EQ(0, ftdibus_eeprom_write(ctx));
  uint8_t stored[128] = {};
  ASSERT_EQ(128, ftdisim_eeprom_get(slot, stored, sizeof stored));
  EXPECT_EQ(0, memcmp(image, stored, sizeof image));
  uint8_t back[128] = {};
  EXPECT_EQ(0, ftdibus_eeprom_get_buf(ctx, back, sizeof back));
  EXPECT_EQ(0, memcmp(image, back, sizeof image));

  // Reads from the chip again, so the decoding works on what was stored there.
  ASSERT_EQ(0, ftdibus_eeprom_read(ctx));
  EXPECT_EQ(0, ftdibus_eeprom_decode(ctx, 0));
  int vendor = 0;
  ftdibus_eeprom_value(ctx, FTDIBUS_EEPROM_CHIP_SIZE, &size);
  ftdibus_eeprom_value(ctx, FTDIBUS_EEPROM_CHIP_TYPE, &type);
  ftdibus_eeprom_value(ctx, FTDIBUS_EEPROM_VENDOR_ID, &vendor);
  EXPECT_EQ(128, size);
  EXPECT_EQ(6, type);
  EXPECT_EQ(0x0403, vendor);
  // Starts as "x" to show that a string missing from the image is returned as empty and not left
  // untouched. The null product buffer means that string is not wanted.
  char manufacturer[16] = "x";
  EXPECT_EQ(0, ftdibus_eeprom_get_strings(ctx, manufacturer, sizeof manufacturer, nullptr, 0,
                                          serial, sizeof serial));
  EXPECT_STREQ("", manufacturer);
  EXPECT_STREQ("S1", serial);
  ftdibus_free(ctx);
}

// On a machine without guns the libftdi backend lists nothing and opens nothing.
TEST_F(FtdiBusTest, TheLibftdiBackendFindsNoGunHere) {
  ASSERT_EQ(0, ftdibus_backend_select("libftdi"));
  ftdibus_ctx* ctx = ftdibus_new();
  // The library may be unable to give a context on this machine; the checks are then skipped and
  // the test still passes.
  if (ctx) {
    ftdibus_list* list = nullptr;
    // Zero means no such chip and a negative value that the USB search failed; both are fine here.
    EXPECT_LE(ftdibus_find_all(ctx, 0xFFFF, 0xFFFE, &list), 0);
    ftdibus_list_free(list);
    EXPECT_LT(ftdibus_open_desc(ctx, 0xFFFF, 0xFFFE, nullptr, nullptr), 0);
    uint8_t b;
    EXPECT_EQ(FTDIBUS_ERR_UNAVAILABLE, ftdibus_read(ctx, &b, 1));
    ftdibus_free(ctx);
  }
  ASSERT_EQ(0, ftdibus_backend_select("simulated"));
}

}  // namespace
