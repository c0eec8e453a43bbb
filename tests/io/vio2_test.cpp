// The VIO2 board library against a simulated board on a pseudo-terminal.
#include "io/vio2.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/vio2_lib.h"
#include "tests/support/testenv.h"
#include "tests/support/vio2_sim.h"

namespace {

using iotest::Vio2BoardSim;

// Exercises the VIO2 host library end to end against a simulated board whose node lives in a
// temporary folder. A library call writes a command line to the port, sim->Pump() lets the
// simulator read it and answer, and vio2_update() parses what came back into the status block, the
// pin values and the callbacks. A test that expects an answer therefore needs that order, while
// SendRaw() and the other Send calls put board lines on the port without a command. The library
// keeps its state globally, so the fixture sets it up and shuts it down around each test.
class Vio2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scan folder and the simulator's node must be in place before vio2_dev_init(): a slot
    // opened while no node matches stays closed, and the check below that the board is open would
    // fail.
    vio2_scan_folder_set(dir.path().c_str());
    vio2_init();
    sim = std::make_unique<Vio2BoardSim>(dir.path());
    ASSERT_EQ(vio2_dev_init(&board, ""), VIO2_OK);
    ASSERT_EQ(vio2_dev_is_open(board), VIO2_OK);
  }
  void TearDown() override {
    // The library lets go of the port before the simulator goes. The simulator's recorded faults
    // are read while it still exists, so a protocol error fails a test whose own checks all
    // passed.
    vio2_shutdown();
    for (const auto& f : sim->Faults()) ADD_FAILURE() << "board saw: " << f;
    sim.reset();
    // The folder setting outlives the fixture, so it is reset here and no later test scans a
    // temporary folder that has been removed.
    vio2_scan_folder_set(nullptr);
  }
  // Returns a snapshot by value. A pointer into it, such as the status text, lasts only until the
  // end of the expression that called Status(); counters compared before and after an action need
  // two calls.
  vio2_status Status() {
    vio2_status s;
    vio2_get_status(board, &s);
    return s;
  }
  // The host polls, the board answers, the host reads the answers.
  void Exchange() {
    // This poll reads lines already waiting and does whatever the library has due. The answers to
    // commands queued before the exchange appear after Pump(), so they need the second poll.
    vio2_update(board);
    sim->Pump();
    vio2_update(board);
  }
  testenv::TempDir dir;
  std::unique_ptr<Vio2BoardSim> sim;
  int board = -1;
};

TEST(Vio2Crc, CheckValuesOfBothSettings) {
  // The usual check input for CRC algorithms. The length 9 leaves out the string's terminating
  // zero, which would change both results.
  const uint8_t kCheck[] = "123456789";
  EXPECT_EQ(vio2_crc16(kCheck, 9), 0x4B37);       // CRC-16/MODBUS
  EXPECT_EQ(vio2_crc32(kCheck, 9), 0xCBF43926u);  // CRC-32 of zlib and Ethernet
}

TEST_F(Vio2Test, ScanListsTheNodeByNameAndAnEmptyNameOpensTheFirst) {
  EXPECT_EQ(vio2_scan(), 1);
  EXPECT_STREQ(vio2_dev_name(0), "A");
  EXPECT_STREQ(vio2_dev_name(1), "NOT AVAILABLE");
  EXPECT_STREQ(Status().name, "A");
  uint8_t version[3];
  ASSERT_EQ(vio2_lib_version(version), VIO2_OK);
  // Three separate numbers folded into one for comparison: 1, 4, 0 gives 100 + 40 + 0 = 140.
  EXPECT_EQ(version[0] * 100 + version[1] * 10 + version[2], 140);

  int other = -1;
  ASSERT_EQ(vio2_dev_init(&other, "B"), VIO2_OK);  // no such node: the slot waits closed
  // A slot without a node is still a valid index: it answers VIO2_CLOSED until vio2_dev_close()
  // gives it up, and the same index answers VIO2_BAD_BOARD after that.
  EXPECT_EQ(vio2_dev_is_open(other), VIO2_CLOSED);
  EXPECT_EQ(vio2_update(other), VIO2_CLOSED);
  EXPECT_EQ(vio2_dev_close(other), VIO2_OK);
  EXPECT_EQ(vio2_dev_is_open(other), VIO2_BAD_BOARD);
  EXPECT_EQ(vio2_dev_init(nullptr, ""), VIO2_BAD_ARGUMENT);

  testenv::TempDir empty;
  vio2_scan_folder_set(empty.path().c_str());
  EXPECT_EQ(vio2_scan(), 0);
}

TEST_F(Vio2Test, WatchdogCommandLineForTimeOut120) {
  ASSERT_EQ(vio2_watchdog_set(board, 120), VIO2_OK);
  sim->Pump();
  ASSERT_EQ(sim->Lines().size(), 1u);
  const std::string& line = sim->Lines()[0];
  // Line feed, 2 type digits, 6 data digits, 4 check digits and a carriage return make 14 bytes.
  // The time-out is hexadecimal in the last data digits: 120 is 0x78.
  EXPECT_EQ(line.size(), 14u);
  EXPECT_EQ(line.substr(0, 9), "\n09000078");
  EXPECT_EQ(sim->WatchdogTimeout(), 120);
  vio2_update(board);
  EXPECT_EQ(Status().acks, 1u);
  ASSERT_EQ(vio2_watchdog_disable(board), VIO2_OK);
  sim->Pump();
  EXPECT_EQ(sim->WatchdogDisabled(), 1);
}

// Lines the board might send, fed through the port; what each leaves in the status block.
struct LineCase {
  const char* what;
  std::string bytes;
  uint32_t acks;  // acknowledgements counted
};

TEST_F(Vio2Test, MalformedLinesAreDroppedAndNeverReadPastTheirEnd) {
  std::string ack = Vio2BoardSim::Line(VIO2_MSG_ACK, "");
  // The shortest whole line: line feed, 2 type digits, no data, 4 check digits, carriage return.
  // The cut-down cases below fall one byte short of it.
  ASSERT_EQ(ack.size(), 8u);
  std::string wrong = ack;
  wrong[2] = '7';  // type 0x87: the check no longer fits
  // The good cases matter as much as the bad ones: noise, lower-case check digits or an overlong
  // line must not cost the acknowledgement that is valid. The seven-byte case drops a type digit
  // but keeps both line ends, so it tests the length rather than the framing.
  const std::vector<LineCase> cases = {
      {"whole line", ack, 1},
      {"lower-case check digits", Vio2BoardSim::Line(VIO2_MSG_ACK, "", true), 1},
      {"noise before the line feed", "xyz\r" + ack, 1},
      {"wrong check", wrong, 0},
      {"seven bytes", ack.substr(0, 1) + ack.substr(2), 0},
      {"no carriage return", ack.substr(0, 7), 0},
      {"carriage return only", "\r", 0},
      {"overlong line, then a good one", "\n" + std::string(10300, '5') + "\r" + ack, 1},
  };
  for (const auto& c : cases) {
    // The fixture's board is shared by all the cases and its counter keeps rising, so each case is
    // judged by the difference.
    uint32_t before = Status().acks;
    sim->SendRaw(c.bytes);
    EXPECT_EQ(vio2_update(board), VIO2_OK) << c.what;
    // Without this, the case lacking a carriage return would leave its bytes pending and the next
    // case's line would be joined to them.
    sim->SendRaw("\n");  // ends an unfinished line
    vio2_update(board);
    EXPECT_EQ(Status().acks - before, c.acks) << c.what;
  }
}

TEST_F(Vio2Test, ShortMessagesWithAValidCheckTakeNothingOfEarlierLines) {
  // A full status report, then reports too short for the fields their handlers read.
  sim->SetFirmwareText("FIRMWARE ONE");
  sim->SendStatus();
  vio2_update(board);
  EXPECT_EQ(Status().board, 0x0104);
  EXPECT_STREQ((const char*)Status().status, "FIRMWARE ONE");
  // These four lines carry a correct check, so only their length can rule them out. A handler that
  // read on regardless would pick up digits left in the buffer by the full report before them.
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_STATUS, "0222"));        // board word only
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_INPUTS, "2000000070"));  // one pin of 32
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_WATCHDOG, "0001"));
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_EVENT, "0203"));
  vio2_update(board);
  EXPECT_EQ(Status().board, 0x0104);
  EXPECT_EQ(Status().watchdogFired, 0u);
  // Starts at -1 so that the 0 expected below has to come from the getter; it also shows that the
  // one-pin report did not set pin 0.
  int32_t v = -1;
  vio2_pin_get(board, 0, &v);
  EXPECT_EQ(v, 0);

  // Status bytes come with 78 characters between the line feed and the check, not with 77.
  std::string body(76, '4');  // board word, CRC and 31.5 bytes of "44"
  // With 75 digits the board word is taken but the status text is not: it still starts with the F
  // of FIRMWARE ONE while the board word becomes 0x4444.
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_STATUS, body.substr(0, 75)));
  vio2_update(board);
  EXPECT_EQ(Status().status[0], 'F');
  EXPECT_EQ(Status().board, 0x4444);
  // All 76 digits are 4 for the board word, 8 for the CRC and 64 for 32 status bytes, so index 31
  // is filled as well.
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_STATUS, body));
  vio2_update(board);
  EXPECT_EQ(Status().status[0], 0x44);
  EXPECT_EQ(Status().status[31], 0x44);
}

// Valid lines of every message kind, as seeds of the mutation run.
std::vector<std::string> SeedLines() {
  std::vector<std::string> seeds = {
      Vio2BoardSim::Line(VIO2_MSG_STATUS, std::string(76, '1')),
      Vio2BoardSim::Line(VIO2_MSG_CONFIG_PAGE, "F" + std::string(128, '0')),
      Vio2BoardSim::Line(VIO2_MSG_VALUE, "12345678"),
      Vio2BoardSim::Line(VIO2_MSG_ACK, ""),
      Vio2BoardSim::Line(VIO2_MSG_PERIPHERAL,
                         "0100"
                         "00000005"),
      Vio2BoardSim::Line(VIO2_MSG_PERIPHERAL,
                         "0480"
                         "03" +
                             std::string(24, '9')),
      Vio2BoardSim::Line(VIO2_MSG_EVENT,
                         "02"
                         "0102"
                         "04"
                         "A1A2A3A4"),
      Vio2BoardSim::Line(VIO2_MSG_WATCHDOG,
                         "00"
                         "01"
                         "02"
                         "0003"),
      Vio2BoardSim::Line(VIO2_MSG_FLASH_LOADER, "01" + std::string(24, '7')),
      Vio2BoardSim::Line(VIO2_MSG_FLASH_LOADER,
                         "02"
                         "FF" +
                             std::string(8, 'E')),
  };
  std::string inputs;
  // Builds a report of all 32 pins from entries of two lengths: 2 characters for pins 0, 5, 10 and
  // so on, 9 for the others. Mutations can thus shift where later entries begin.
  for (int pin = 0; pin < 32; pin++)
    inputs += pin % 5 == 0 ? "3"
                             "1"
                           : "2"
                             "00000001";
  seeds.push_back(Vio2BoardSim::Line(VIO2_MSG_INPUTS, inputs));
  return seeds;
}

void Event(uint32_t, int, int, const uint8_t*) {}

TEST_F(Vio2Test, SeededMutationsOfEveryMessageKind) {
  // Peripherals and callbacks are set up first so that mutated peripheral, value and event lines
  // have something to act on. The lines this setup sends are then cleared, because the check at
  // the end looks at everything the board received.
  const int k1Pins[1] = {32};
  ASSERT_EQ(vio2_k1_add(board, 0, k1Pins[0]), VIO2_OK);
  const int outs[2] = {33, 34}, ins[3] = {0, 1, 2};
  ASSERT_EQ(vio2_k4_add(board, 2, 3, outs, ins), VIO2_OK);
  vio2_send_value(board, 1, Event);
  vio2_ext_cmd5(board, Event);
  sim->Pump();
  sim->ClearLines();
  // A fixed seed, with plain remainders instead of library distributions, gives the same edits on
  // each run, so a failing round can be repeated.
  std::mt19937 rng(31);
  std::vector<std::string> seeds = SeedLines();
  for (int round = 0; round < 20000; round++) {
    std::string line = seeds[rng() % seeds.size()];
    int edits = 1 + (int)(rng() % 4);
    // Truncating at position 0 can empty the line. The loop then has to stop, since the next
    // position is a remainder by the line's size.
    for (int e = 0; e < edits && !line.empty(); e++) {
      size_t at = rng() % line.size();
      switch (rng() % 4) {
        case 0: line[at] = (char)(rng() & 0xFF); break;
        // The count may run past the end; erase() then removes just what is there.
        case 1: line.erase(at, 1 + rng() % 8); break;
        case 2: line.insert(at, 1, "0123456789ABCDEF\n\r"[rng() % 18]); break;
        default: line.resize(at); break;
      }
    }
    // Straight to the parser (its length is all it may read) and, for some, over the line.
    std::vector<char> exact(line.begin(), line.end());
    vio2_parse_line(board, exact.data(), (int)exact.size());
    // The port is much slower than a direct call, so 400 of the 20000 rounds take that way as well
    // and cover the framing.
    if (round % 50 == 0) {
      sim->SendRaw(line);
      vio2_update(board);
    }
  }
  // Mutations that broke the check or the framing changed nothing the host keeps in step:
  // the board only ever got page lines back (from status reports with other CRCs).
  for (const auto& l : sim->Lines()) EXPECT_EQ(l.substr(1, 2), "02");
}

TEST_F(Vio2Test, PartialLinesWaitForTheirEndAcrossPolls) {
  std::string ack = Vio2BoardSim::Line(VIO2_MSG_ACK, "");
  sim->SendRaw(ack.substr(0, 5));
  vio2_update(board);
  EXPECT_EQ(Status().acks, 0u);
  // Completes the first acknowledgement with its last three bytes, then puts a 0 byte and a second
  // whole acknowledgement behind it. The poll counts one, and the second must survive to be
  // counted by the next poll.
  sim->SendRaw(ack.substr(5) + std::string(1, '\0') + ack);
  vio2_update(board);  // a 0 byte ends the poll
  EXPECT_EQ(Status().acks, 1u);
  vio2_update(board);
  EXPECT_EQ(Status().acks, 2u);
}

TEST_F(Vio2Test, ReplacedNodeIsClosedAndReopenedByTheNextPoll) {
  sim->Replace();
  // Closing the old node and opening the new one happen within this single poll, which is why it
  // reports VIO2_OK although the port was lost.
  EXPECT_EQ(vio2_update(board), VIO2_OK);
  EXPECT_EQ(Status().closes, 1u);
  EXPECT_EQ(Status().reopens, 1u);
  EXPECT_EQ(vio2_dev_is_open(board), VIO2_OK);
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_ACK, ""));  // on the new node
  vio2_update(board);
  EXPECT_EQ(Status().acks, 1u);

  sim->Unplug();
  EXPECT_EQ(vio2_update(board), VIO2_CLOSED);  // the read fails: closed
  EXPECT_EQ(Status().closes, 2u);
  EXPECT_EQ(vio2_dev_is_open(board), VIO2_CLOSED);
  sim->Replace();
  EXPECT_EQ(vio2_update(board), VIO2_OK);
  EXPECT_EQ(Status().reopens, 2u);
}

TEST_F(Vio2Test, CommandLinesOf512BytesOrMoreAreRefused) {
  // Larger than the longest length asked for, so the refusals come from the line limit and not
  // from a lack of data.
  std::vector<uint8_t> data(260, 0xAB);
  // Line feed, type, 2 digits a byte, check and end: 8 + 2n bytes.
  EXPECT_EQ(vio2_send_cmd(board, VIO2_CMD_PERIPHERAL, 252, data.data()), VIO2_FAILED);
  // The plain formula gives 8 + 2 * 248 = 504, so the refusal shows that an extended line carries
  // further digits that count towards the limit.
  EXPECT_EQ(vio2_send_cmd(board, VIO2_CMD_EXTENDED, 248, data.data()), VIO2_FAILED);
  EXPECT_EQ(vio2_send_cmd(board, VIO2_CMD_PERIPHERAL, 251, data.data()), VIO2_OK);
  sim->Pump();
  // Just the 251-byte command arrived, at 8 + 502 = 510 bytes. The refused ones put nothing on the
  // port, not even a part.
  ASSERT_EQ(sim->Lines().size(), 1u);
  EXPECT_EQ(sim->Lines()[0].size(), 510u);
  EXPECT_EQ(vio2_send_cmd(board, 1, 0, nullptr), VIO2_BAD_ARGUMENT);
  EXPECT_EQ(vio2_send_cmd(board, VIO2_CMD_WATCHDOG, 0, nullptr), VIO2_BAD_ARGUMENT);
  EXPECT_EQ(vio2_send_cmd(board, VIO2_CMD_CONFIG_PAGE, 16, nullptr), VIO2_BAD_ARGUMENT);
  EXPECT_EQ(vio2_send_cmd(7, VIO2_CMD_OUTPUTS, 0, nullptr), VIO2_BAD_BOARD);
}

// ---------------------------------------------------------------------------------------------
// Pins, configuration and peripherals

TEST_F(Vio2Test, PinKindsAndPeripheralPins) {
  EXPECT_EQ(vio2_pin_check_kind(board, 40, VIO2_KIND_PWM), VIO2_IN_USE);
  EXPECT_EQ(vio2_pin_check_kind(board, 42, VIO2_KIND_PWM), VIO2_OK);
  EXPECT_EQ(vio2_pin_check_kind(board, 4, VIO2_KIND_ANALOG), VIO2_OK);
  EXPECT_EQ(vio2_pin_check_kind(board, 0, VIO2_KIND_ANALOG), VIO2_IN_USE);
  EXPECT_EQ(vio2_pin_check_kind(board, 78, VIO2_KIND_OUTPUT), VIO2_BAD_ARGUMENT);

  vio2_cfg_reset(board);
  const int classOne[3] = {40, 1, 2};
  EXPECT_EQ(vio2_k2_add(board, 0, classOne), VIO2_BAD_PIN);  // kind 2 wants class-0 pins
  // The pins are as wrong as in the call above, yet the answer differs: the slot number is checked
  // before the pins.
  EXPECT_EQ(vio2_k2_add(board, 4, classOne), VIO2_BAD_ARGUMENT);
  ASSERT_EQ(vio2_k1_add(board, 0, 40), VIO2_OK);      // kind 1 takes either class
  EXPECT_EQ(vio2_k1_add(board, 0, 41), VIO2_IN_USE);  // slot used
  EXPECT_EQ(vio2_k1_add(board, 1, 40), VIO2_IN_USE);  // pin taken
  EXPECT_EQ(vio2_k1_add(board, 1, 78), VIO2_BAD_PIN);
  int kind = -1;
  uint8_t cfg[8];
  ASSERT_EQ(vio2_pin_cfg_get(board, 40, 0, &kind, cfg), VIO2_OK);
  EXPECT_EQ(kind, VIO2_KIND_OUTPUT);
  // The last two configuration bytes form a little-endian word: kind in bits 0 to 5, slot in bits
  // 6 to 11, role in bits 12 to 15. Four role bits are why roles wrap after 15.
  EXPECT_EQ(cfg[6] | cfg[7] << 8, 1 | 0 << 6 | 0 << 12);  // kind 1, slot 0, role 0
  EXPECT_EQ(cfg[2], 0);  // idle level of a class-1 pin with polarity 0
  vio2_k1_settings k1;
  ASSERT_EQ(vio2_k1_get_config(board, 0, &k1), VIO2_OK);
  EXPECT_EQ(k1.time1, 100);
  EXPECT_EQ(k1.time2, 100);

  const int outs[3] = {50, 51, 52}, ins[4] = {8, 9, 10, 11};
  ASSERT_EQ(vio2_k3_add(board, 1, outs, ins), VIO2_OK);
  EXPECT_EQ(vio2_k3_add(board, 1, outs, ins), VIO2_IN_USE);
  const int kOuts[1] = {60},
            kIns[16] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  const int kOutsClass1[1] = {61}, kInsClass1[1] = {70};
  EXPECT_EQ(vio2_k4_add(board, 1, 1, kOutsClass1, kInsClass1), VIO2_IN_USE);  // class-1 input
  // One output and 16 inputs. That it succeeds also shows that the refused call before it reserved
  // nothing.
  ASSERT_EQ(vio2_k4_add(board, 1, 16, kOuts, kIns), VIO2_OK);
  EXPECT_EQ(vio2_k4_add(board, 1, 16, kOuts, kIns), VIO2_IN_USE);
  // The inputs' roles start at 8 and wrap: the ninth input has role 0.
  ASSERT_EQ(vio2_pin_cfg_get(board, kIns[8], 0, &kind, cfg), VIO2_OK);
  EXPECT_EQ((cfg[6] | cfg[7] << 8) >> 12, 0);
  ASSERT_EQ(vio2_pin_cfg_get(board, kIns[7], 0, &kind, cfg), VIO2_OK);
  // Input 7 has role 8 + 7 = 15, the last that fits; the next would be 16, which is stored as 0.
  EXPECT_EQ((cfg[6] | cfg[7] << 8) >> 12, 15);
  uint8_t size[2];
  ASSERT_EQ(vio2_k4_get_size(board, size), VIO2_OK);
  EXPECT_EQ(size[0], 1);
  EXPECT_EQ(size[1], 16);

  EXPECT_EQ(vio2_k5_add(board, 0, 40, 45), VIO2_IN_USE);  // the input must allow kind 2
  ASSERT_EQ(vio2_k5_add(board, 0, 3, 44), VIO2_OK);
  vio2_k5_settings k5;
  ASSERT_EQ(vio2_k5_get_config(board, 0, &k5), VIO2_OK);
  EXPECT_EQ(k5.flag1, 0);
  EXPECT_EQ(k5.flag2, 1);

  // A configuration whose 39 peripheral entries are all taken has no room for another.
  Vio2Board* b = Vio2Get(board);
  // Fills the free entries directly in the edited block, where a first byte of 0 marks a free one.
  // Slot 2 and pin 33 were not used above, so the refusal that follows can only come from the full
  // table.
  for (int i = 0; i < VIO2_PERIPHERALS; i++) {
    uint8_t* e = b->edited + VIO2_ENTRY_OFFSET + i * VIO2_ENTRY_SIZE;
    if (e[0] == 0) e[0] = 1, e[1] = 15;
  }
  EXPECT_EQ(vio2_k1_add(board, 2, 33), VIO2_IN_USE);
}

TEST_F(Vio2Test, SetupLevelsAreLimited) {
  vio2_setup setup = {0x13, {-100, 20, -5}, 1, 7, 1};
  ASSERT_EQ(vio2_setup_set(board, &setup), VIO2_OK);
  uint8_t stored[12];
  ASSERT_EQ(vio2_setup_get(board, stored), VIO2_OK);
  // Levels are signed bytes limited to -79 to 15, so -100 becomes -79 and 20 becomes 15, while -5
  // passes unchanged. On the wire they are B1, 0F and FB.
  EXPECT_EQ((int8_t)stored[4], -79);
  EXPECT_EQ((int8_t)stored[5], 15);
  EXPECT_EQ((int8_t)stored[6], -5);
  EXPECT_EQ(stored[7], 0xF1);
  EXPECT_EQ(stored[10], 1);
  EXPECT_EQ(stored[11], 1);
  sim->Pump();
  ASSERT_EQ(sim->LinesOfType(VIO2_CMD_SETUP).size(), 1u);
  EXPECT_EQ(sim->LinesOfType(VIO2_CMD_SETUP)[0].substr(3, 16), "13B10FFBF1F1F111");
}

TEST_F(Vio2Test, BoardThatLostItsConfigurationGetsTheAppliedOneAgain) {
  vio2_cfg_reset(board);
  vio2_pin_set_mode(board, 17, 3);  // an analog pin becomes an output
  ASSERT_EQ(vio2_cfg_apply(board), VIO2_OK);
  sim->Pump();
  ASSERT_EQ(sim->LinesOfType(VIO2_CMD_CONFIG_PAGE).size(), 16u);
  // Line feed, 2 type digits, 1 page digit, 128 data digits, 4 check digits and a carriage return:
  // 137 bytes. Sixteen pages of 64 bytes carry the whole 1024-byte configuration.
  for (const auto& l : sim->LinesOfType(VIO2_CMD_CONFIG_PAGE)) EXPECT_EQ(l.size(), 137u);
  vio2_update(board);
  uint32_t applied = Status().appliedCrc;
  EXPECT_NE(applied, 0u);
  EXPECT_EQ(sim->ConfigCrc(), applied);

  sim->ClearLines();
  sim->SendStatus();  // the board reports the applied CRC: nothing to send
  vio2_update(board);
  sim->Pump();
  EXPECT_TRUE(sim->LinesOfType(VIO2_CMD_CONFIG_PAGE).empty());
  EXPECT_EQ(Status().boardCrc, applied);

  // From here the reported CRC differs from the applied one. That alone makes the next poll send
  // all the pages again, with no new vio2_cfg_apply().
  sim->ForgetConfig();
  sim->SendStatus();
  vio2_update(board);
  sim->Pump();
  EXPECT_EQ(sim->LinesOfType(VIO2_CMD_CONFIG_PAGE).size(), 16u);
  EXPECT_EQ(sim->ConfigCrc(), applied);

  // The board sends its configuration back: the read-back block takes it whole.
  int kind = -1;
  // Block 2 holds what the board sent back, not what the host applied, so pin 17 still shows its
  // former kind until the board's own pages arrive.
  vio2_pin_cfg_get(board, 17, 2, &kind, nullptr);
  EXPECT_EQ(kind, VIO2_KIND_ANALOG);
  sim->SendConfigPages();
  vio2_update(board);
  vio2_pin_cfg_get(board, 17, 2, &kind, nullptr);
  EXPECT_EQ(kind, VIO2_KIND_OUTPUT);
}

TEST_F(Vio2Test, OutputsGoOutWithTheFlushAndAFailedFlushIsRepeated) {
  EXPECT_EQ(vio2_pin_set(board, 0, 1), VIO2_WRONG_KIND);  // an input in the read-back block
  // The refused set left no change behind, so the flush succeeds without sending a line.
  EXPECT_EQ(vio2_flush(board), VIO2_OK);
  sim->Pump();
  EXPECT_TRUE(sim->Lines().empty());
  ASSERT_EQ(vio2_pin_set(board, 32, 3), VIO2_OK);
  ASSERT_EQ(vio2_pin_set(board, 42, 5000), VIO2_OK);
  ASSERT_EQ(vio2_flush(board), VIO2_OK);
  sim->Pump();
  ASSERT_EQ(sim->LinesOfType(VIO2_CMD_OUTPUTS).size(), 1u);
  EXPECT_EQ(sim->LinesOfType(VIO2_CMD_OUTPUTS)[0].size(), 216u + 6u);
  EXPECT_EQ(sim->Output(32), 1u);
  // Values are cut to 12 bits: 5000 - 4096 = 904 reaches the board. The value 3 on pin 32 arrives
  // as 1.
  EXPECT_EQ(sim->Output(42), 5000u & 0xFFF);

  // The port is gone when the outputs change: the request stays until a send succeeds.
  sim->Unplug();
  vio2_update(board);
  // Setting a pin works with the port closed because it only records the change. The second flush
  // sends it without another vio2_pin_set(), so a failed flush must not drop the request.
  ASSERT_EQ(vio2_pin_set(board, 32, 0), VIO2_OK);
  EXPECT_EQ(vio2_flush(board), VIO2_CLOSED);
  sim->Replace();
  vio2_update(board);
  EXPECT_EQ(vio2_flush(board), VIO2_OK);
  sim->Pump();
  EXPECT_EQ(sim->Output(32), 0u);
  EXPECT_EQ(sim->Output(42), 5000u & 0xFFF);
}

TEST_F(Vio2Test, PeripheralAndExtendedCommandsReportTheSendersResult) {
  ASSERT_EQ(vio2_k1_add(board, 3, 33), VIO2_OK);
  ASSERT_EQ(vio2_k1_send(board, 3, 5), VIO2_OK);
  EXPECT_EQ(vio2_k1_send(board, 3, 256), VIO2_BAD_ARGUMENT);
  // Carries the pulse command to the board and its answer back; the count read below comes from
  // that answer.
  Exchange();
  EXPECT_EQ(sim->K1Pulses(3), 5u);
  uint32_t count = 0;
  ASSERT_EQ(vio2_k1_get_count(board, 3, &count), VIO2_OK);
  EXPECT_EQ(count, 5u);
  uint8_t bytes[32] = {};
  EXPECT_EQ(vio2_data_write(board, 1, 0x20, 4, bytes, nullptr), VIO2_OK);
  EXPECT_EQ(vio2_data_write(board, 1, 0x20, 5, bytes, nullptr), VIO2_BAD_ARGUMENT);
  EXPECT_EQ(vio2_ext_set3(board, 0x1234, nullptr), VIO2_OK);
  sim->Pump();
  // The two accepted calls each made one line; the 5-byte write was refused before anything was
  // sent.
  ASSERT_EQ(sim->LinesOfType(VIO2_CMD_EXTENDED).size(), 2u);
  EXPECT_EQ(sim->LinesOfType(VIO2_CMD_EXTENDED)[1].substr(3, 14), "00000002031234");

  // With the port closed a lost pulse is a failure, not a success.
  sim->Unplug();
  vio2_update(board);
  // Peripherals of kind 2 and kind 5 were not added in this test, and still the closed port is
  // what gets reported.
  EXPECT_EQ(vio2_k1_send(board, 3, 1), VIO2_CLOSED);
  EXPECT_EQ(vio2_k2_send(board, 0, 1), VIO2_CLOSED);
  EXPECT_EQ(vio2_k5_send(board, 0, 1), VIO2_CLOSED);
  EXPECT_EQ(vio2_k5_stop(board, 0, 0), VIO2_CLOSED);
  EXPECT_EQ(vio2_data_write(board, 0, 0, 32, bytes, nullptr), VIO2_CLOSED);
  EXPECT_EQ(vio2_data_read(board, 0, 0, 4, nullptr), VIO2_CLOSED);
  EXPECT_EQ(vio2_ext_set4(board, 1, nullptr), VIO2_CLOSED);
  EXPECT_EQ(vio2_ext_cmd5(board, nullptr), VIO2_CLOSED);
  EXPECT_EQ(vio2_ext_cmd6(board, nullptr), VIO2_CLOSED);
  EXPECT_EQ(vio2_ext_cmd9(board, nullptr), VIO2_CLOSED);
  EXPECT_EQ(vio2_ext_cmd11(board, nullptr), VIO2_CLOSED);
  EXPECT_EQ(vio2_ext_data8(board, bytes, nullptr), VIO2_CLOSED);
}

// The callback type has no context argument, so results travel through globals. A test clears them
// first, or a value left from earlier could pass for a fresh one.
uint32_t gReplyValue;
int gEventKind;
uint8_t gEventBytes[4];
void Reply(uint32_t value, int, int, const uint8_t*) { gReplyValue = value; }
void OnEvent(uint32_t value, int kind, int, const uint8_t* bytes) {
  gEventKind = kind;
  // For an event the value is the number of bytes, and the copy is capped at the size of the
  // buffer.
  memcpy(gEventBytes, bytes, value < 4 ? value : 4);
}

TEST_F(Vio2Test, InputsWatchdogRepliesAndEventsReachTheHost) {
  sim->SetPin(0, 7);
  sim->SetPin(17, 0x123);  // an analog pin: three digits
  sim->SendInputs();
  vio2_update(board);
  int32_t v = 0;
  vio2_pin_get(board, 0, &v);
  EXPECT_EQ(v, 7);
  vio2_pin_get(board, 17, &v);
  EXPECT_EQ(v, 0x123);
  EXPECT_EQ(vio2_pin_get(board, 78, &v), VIO2_BAD_ARGUMENT);

  sim->FireWatchdog();
  vio2_update(board);
  EXPECT_EQ(Status().watchdogFired, 1u);
  EXPECT_EQ(Status().watchdogState, 2u);
  EXPECT_EQ(Status().watchdogCount, 1u);
  ASSERT_EQ(vio2_watchdog_clear(board), VIO2_OK);
  // The clear is a request to the board: the fired flag falls only once the board's answer has
  // been read.
  Exchange();
  EXPECT_EQ(Status().watchdogFired, 0u);

  gReplyValue = 0;
  ASSERT_EQ(vio2_send_value(board, 0xCAFE0123u, Reply), VIO2_OK);
  Exchange();
  EXPECT_EQ(gReplyValue, 0xCAFE0123u);

  gEventKind = 0;
  vio2_ext_cmd9(board, OnEvent);
  // Kind 02, then a word, a byte count of 3 and three bytes. It goes to the callback given to
  // vio2_ext_cmd9() above, which copies exactly those three.
  sim->SendRaw(Vio2BoardSim::Line(VIO2_MSG_EVENT,
                                  "02"
                                  "0102"
                                  "03"
                                  "A1A2A3"));
  Exchange();
  EXPECT_EQ(gEventKind, 2);
  EXPECT_EQ(gEventBytes[2], 0xA3);
}

}  // namespace
