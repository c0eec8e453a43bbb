// The VIO board's firmware update: S-record files, the switch into the bootloader and the flash
// thread against the simulated board and bootloader.
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/usbdev.h"
#include "io/vio.h"
#include "io/vio_lib.h"
#include "io/vio_packet.h"
#include "tests/support/eventually.h"
#include "tests/support/io_fakehost.h"
#include "tests/support/testenv.h"
#include "tests/support/vio_boot_sim.h"
#include "tests/support/vio_sim_fixture.h"

namespace {

using iotest::Eventually;

// One S1 record of the bytes at address, with a correct checksum unless told otherwise.
std::string S1(int address, const std::vector<uint8_t>& data, int countDelta = 0) {
  int count = (int)data.size() + 3 + countDelta;
  unsigned sum = (unsigned)count + (unsigned)(address >> 8) + (unsigned)(address & 0xFF);
  char text[16];
  snprintf(text, sizeof text, "S1%02X%04X", count & 0xFF, address & 0xFFFF);
  std::string r = text;
  for (uint8_t b : data) {
    snprintf(text, sizeof text, "%02X", b);
    r += text;
    sum += b;
  }
  snprintf(text, sizeof text, "%02X", (~sum) & 0xFF);
  return r + text;
}

std::vector<uint8_t> Bytes(int n, int seed) {
  std::vector<uint8_t> v((size_t)n);
  for (int i = 0; i < n; i++) v[(size_t)i] = (uint8_t)(seed * 31 + i * 7 + 3);
  return v;
}

class VioFlashTest : public iotest::VioSimTest {
 protected:
  void SetUp() override {
    VioSimTest::SetUp();
    iotest::InstallFakeHost();  // the flash thread's waits return at once
    VIO_Init();
    VIO_RegisterInput(VIO_CH_FIRMWARE, nullptr);
  }
  void TearDown() override {
    VIO_Exit();
    for (const auto& f : boot.Faults()) ADD_FAILURE() << "bootloader saw: " << f;
    iotest::RemoveFakeHost();
    VioSimTest::TearDown();
  }
  int Load(const std::string& text) {
    testenv::WriteFile(dir / "fw.s19", text);
    return VIO_LoadFirmwareFile((dir / "fw.s19").c_str());
  }
  // An image for the code area 0x8000..0xF9FF in records of 32 bytes.
  std::string CodeImage() {
    std::string file = "S00600004844521B\n";
    for (int a = 0x8000; a < 0xFA00; a += 32) file += S1(a, Bytes(32, a)) + "\n";
    return file + "S9030000FC\n";
  }
  struct Status {
    int bootloader = -9, stage = -9, error = -9;
    double progress = -9, first = -9, last = -9;
  };
  Status Read() {
    Status s;
    VIO_SampleInput();
    VIO_GetFlashStatus(&s.bootloader, &s.stage, &s.progress, &s.error);
    VIO_GetFlashFailRange(&s.first, &s.last);
    return s;
  }
  // Connects the running board, switches it to its bootloader and starts the flash.
  void StartFlash() {
    board->OnRestartToBootloader([this] { boot.Plug(); });
    ASSERT_EQ(VIO_Connect(), VIO_OK);
    ASSERT_EQ(VIO_StartFlash(), -1);
    std::vector<uint8_t> commands;
    for (const auto& p : board->WrittenOfType(VIO_OUT_PROGRAM)) commands.push_back(p[7]);
    ASSERT_EQ(commands, (std::vector<uint8_t>{'M', 'E'}));
    ASSERT_TRUE(Eventually([] { return VIO_CheckConnected() != VIO_OK; }));
    ASSERT_EQ(VIO_StartFlash(), -1);  // the bootloader is opened
    EXPECT_EQ(Read().bootloader, 1);
    ASSERT_EQ(VIO_StartFlash(), 0);
  }
  Status WaitDone() {
    Status s;
    Eventually([&] {
      s = Read();
      return s.stage == 0;
    });
    return s;
  }
  testenv::TempDir dir;
  iotest::VioBootloaderSim boot;
};

struct RecordCase {
  const char* what;
  std::string file;
  int result;
};

TEST_F(VioFlashTest, SRecordFiles) {
  std::vector<uint8_t> sixteen = Bytes(16, 1);
  std::string good = S1(0, sixteen);
  ASSERT_EQ(good.substr(0, 4), "S113");
  std::string digitChanged = good;
  digitChanged[12] = digitChanged[12] == '0' ? '1' : '0';
  const std::vector<RecordCase> cases = {
      {"16 bytes at 0", good, 0},
      {"S0, S9 and text skipped", "S00600004844521B\nsome text S5 S2 S3\n" + good + "\nS9030000FC",
       0},
      {"record ending at 0xFFFF", S1(0xFFF0, sixteen), 0},
      {"no data bytes", S1(0x1234, {}), 0},
      {"one data digit changed", digitChanged, -1},
      {"data past 0xFFFF", S1(0xFFF8, sixteen), -1},
      {"odd number of digits", good + "0", -1},
      {"count below 3", "S1020000FD", -1},
      {"count beyond the token", S1(0, sixteen, 1), -1},
      {"count short of the token", S1(0, sixteen, -1), -1},
      {"not hex", "S1130000" + std::string(32, 'G') + "00", -1},
      {"count only", "S1", -1},
      {"far too long", "S1" + std::string(3000, 'F'), -1},
  };
  for (const auto& c : cases) {
    iotest::ClearLog();
    EXPECT_EQ(Load(c.file), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_NE(VioFirmwareImage(), nullptr) << c.what;
      EXPECT_TRUE(iotest::LogLines().empty()) << c.what;
    } else {
      EXPECT_EQ(VioFirmwareImage(), nullptr) << c.what;
      EXPECT_EQ(iotest::LogMatching("VIO_LoadFirmwareFile()").size(), 1u) << c.what;
    }
  }
  ASSERT_EQ(Load(good + " " + S1(0xFFF0, sixteen)), 0);
  const uint8_t* image = VioFirmwareImage();
  EXPECT_EQ(std::vector<uint8_t>(image, image + 16), sixteen);
  EXPECT_EQ(image[16], 0xFF);
  EXPECT_EQ(image[0xFFFF], sixteen[15]);
  EXPECT_EQ(VIO_LoadFirmwareFile((dir / "missing.s19").c_str()), -1);
  EXPECT_EQ(iotest::LogMatching("cannot open").size(), 1u);
}

TEST_F(VioFlashTest, SeededMutationsOfAnSRecordFile) {
  std::string file = "S00600004844521B\n";
  for (int a = 0; a < 0x400; a += 32) file += S1(a, Bytes(32, a)) + "\n";
  file += "S9030000FC\n";
  std::mt19937 rng(113);
  int failed = 0;
  for (int round = 0; round < 300; round++) {
    std::string m = file;
    for (int e = 0; e < 1 + (int)(rng() % 3); e++) {
      size_t at = rng() % m.size();
      switch (rng() % 3) {
        case 0: m[at] = "0123456789ABCDEFS \n\0xz"[rng() % 22]; break;
        case 1: m.erase(at, 1 + rng() % 6); break;
        default: m.insert(at, 1, "0F9S1\n"[rng() % 6]); break;
      }
    }
    iotest::ClearLog();
    int rc = Load(m);
    ASSERT_TRUE(rc == 0 || rc == -1);
    if (rc == -1) {
      failed++;
      EXPECT_EQ(VioFirmwareImage(), nullptr);
      EXPECT_EQ(iotest::LogMatching("VIO_LoadFirmwareFile()").size(), 1u);
    }
  }
  EXPECT_GT(failed, 200);
}

TEST_F(VioFlashTest, FlashesTheImageThroughTheBootloader) {
  EXPECT_EQ(VIO_StartFlash(), -1);  // no image yet
  ASSERT_EQ(Load(CodeImage()), 0);
  StartFlash();
  Status s = WaitDone();
  EXPECT_EQ(s.error, -1);
  EXPECT_EQ(s.bootloader, 1);
  EXPECT_DOUBLE_EQ(s.progress, 1.0);
  // Every stage ran: the erase ranges, the blank check and the verify of each block, its
  // write, and both finishing requests.
  EXPECT_EQ(boot.Requests(0x82), 1 + 117);
  EXPECT_EQ(boot.Requests(0x87), 2 * 3904);
  EXPECT_EQ(boot.Requests(0x81), 3904);
  EXPECT_EQ(boot.Requests(0x85), 1);
  EXPECT_EQ(boot.Requests(0x84), 1);
  std::vector<uint8_t> flash = boot.Flash();
  const uint8_t* image = VioFirmwareImage();
  ASSERT_NE(image, nullptr);  // the image stays loaded
  EXPECT_TRUE(std::equal(image + 0x8000, image + 0xFA00, flash.begin() + 0x8000));
  EXPECT_EQ(flash[0x10B0], 0xFF);
  EXPECT_EQ(flash[0x10AF], 0x5A);  // below the erased area
  EXPECT_EQ(flash[0xFBFF], 0xFF);
}

TEST_F(VioFlashTest, FailedTriesAreRepeatedAndABlockFailingForGoodEndsTheUpdate) {
  ASSERT_EQ(Load(CodeImage()), 0);
  boot.FailRange(0x87, 0x8008, 0x800F, 3, true);  // stalled transfers count as failed tries
  boot.FailRange(0x81, 0x8800, 0x8807, 25);       // succeeds in its third run
  boot.FailRange(0x81, 0x9000, 0x9007, -1);
  StartFlash();
  Status s = WaitDone();
  EXPECT_EQ(s.error, 5);
  EXPECT_EQ(s.first, 0x9000);
  EXPECT_EQ(s.last, 0x9007);
  EXPECT_EQ(boot.RequestsAt(0x81, 0x9000), 10 + 10 * 10);
  EXPECT_EQ(boot.RequestsAt(0x87, 0x8008), 4);
  EXPECT_EQ(boot.Requests(0x85), 0);
  EXPECT_EQ(boot.RequestsAt(0x81, 0x8800), 26);
  EXPECT_EQ(boot.Flash()[0x8800], VioFirmwareImage()[0x8800]);
  EXPECT_EQ(boot.Flash()[0x9008], 0xFF);  // nothing after the failed block was written
}

TEST_F(VioFlashTest, FirstEraseRangeHasOneTry) {
  ASSERT_EQ(Load(CodeImage()), 0);
  boot.FailRange(0x82, 0x10B0, 0x11FF, 1);
  StartFlash();
  Status s = WaitDone();
  EXPECT_EQ(s.error, 2);
  EXPECT_EQ(s.first, 0x10B0);
  EXPECT_EQ(s.last, 0x11FF);
  EXPECT_EQ(boot.Requests(0x82), 1);
}

TEST_F(VioFlashTest, AbortEndsTheUpdateBetweenTriesAndSecondStartIsRefused) {
  EXPECT_EQ(VIO_AbortFlash(), VIO_ERROR);  // nothing runs
  ASSERT_EQ(Load(CodeImage()), 0);
  boot.HoldAt(0x81, 0x9000);
  StartFlash();
  ASSERT_TRUE(boot.WaitHeld());
  EXPECT_EQ(VIO_StartFlash(), -1);   // one flash at a time
  EXPECT_EQ(Load(CodeImage()), -1);  // and its image stays
  EXPECT_EQ(VIO_AbortFlash(), VIO_OK);
  boot.Release();
  Status s = WaitDone();
  EXPECT_EQ(s.error, 5);
  EXPECT_EQ(boot.RequestsAt(0x81, 0x9000), 1);
  EXPECT_EQ(boot.Requests(0x81), (0x9000 - 0x8000) / 8 + 1);
  EXPECT_TRUE(iotest::WaitForLog("VIO_FlashThread(): update aborted in stage 5"));
}

TEST_F(VioFlashTest, ExitStopsARunningFlashAndClosesTheBootloader) {
  ASSERT_EQ(Load(CodeImage()), 0);
  boot.HoldAt(0x87, 0xC000);
  StartFlash();
  ASSERT_TRUE(boot.WaitHeld());
  std::thread exiting([] { VIO_Exit(); });
  boot.Release();
  exiting.join();
  EXPECT_EQ(usbdev_open_count(), 0);
  EXPECT_EQ(VioFirmwareImage(), nullptr);
}

// The board streams (its clock moved by a thread of its own) while the owner asks for an update
// without an image, looking at the newest sample's update status each time: the read thread
// keeps filling sample buffers meanwhile, never the one the owner reads.
class VioFlashStreamingTest : public VioFlashTest {
 protected:
  VioBoardSim::Config BoardConfig() override {
    VioBoardSim::Config c;
    c.streamMs = 1;
    return c;
  }
};

TEST_F(VioFlashStreamingTest, TheOwnersLookAtTheNewestSampleWhileTheBoardStreams) {
  ASSERT_EQ(VIO_Connect(), VIO_OK);
  std::atomic<bool> streaming{true};
  std::thread stream([&] {
    for (int ms = 0; ms < 200; ms++) board->Advance(1);
    streaming = false;
  });
  int asked = 0, refused = 0;
  do {
    asked++;
    refused += VIO_StartFlash() == VIO_ERROR;
  } while (streaming.load(std::memory_order_relaxed));
  stream.join();
  EXPECT_EQ(asked, refused);
  EXPECT_GE(gVioLib.readCount.load(), 400);  // a status and a switch packet every ms
}

TEST_F(VioFlashTest, WithoutChannel35NothingStarts) {
  VIO_Init();
  ASSERT_EQ(Load(CodeImage()), 0);
  EXPECT_EQ(VIO_StartFlash(), VIO_NOT_USED);
  int stage = -1;
  EXPECT_EQ(VIO_GetFlashStatus(nullptr, &stage, nullptr, nullptr), VIO_NOT_USED);
}

}  // namespace
