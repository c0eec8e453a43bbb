// Gun firmware update against the simulated gun's emulated SPI flash, the ".mcs" reader and
// the FTDI EEPROM image.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>

#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lightgun/ftdibus.h"
#include "lightgun/ftdisim.h"
#include "lightgun/gunfirmware.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/irgun_sim.h"
#include "tests/support/mutation.h"
#include "tests/support/testenv.h"

namespace {

constexpr int kW2Size = 72668, kW2Pages = 284;

// An Intel HEX text of bytes at base, 16 per record, with extended linear address records.
std::string Mcs(const std::vector<uint8_t>& bytes, uint32_t base = 0) {
  std::string out;
  uint32_t upper = 0xFFFFFFFF;
  auto record = [&](int type, uint32_t address, const uint8_t* data, int n) {
    char text[64];
    unsigned sum = static_cast<unsigned>(n) + ((address >> 8) & 0xFF) + (address & 0xFF) +
                   static_cast<unsigned>(type);
    snprintf(text, sizeof text, ":%02X%04X%02X", n, address & 0xFFFF, type);
    out += text;
    for (int i = 0; i < n; ++i) {
      snprintf(text, sizeof text, "%02X", data[i]);
      out += text;
      sum += data[i];
    }
    snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += text;
  };
  for (size_t i = 0; i < bytes.size(); i += 16) {
    uint32_t address = base + static_cast<uint32_t>(i);
    if ((address >> 16) != upper) {
      upper = address >> 16;
      const uint8_t ext[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      record(4, 0, ext, 2);
    }
    int n = static_cast<int>(std::min<size_t>(16, bytes.size() - i));
    record(0, address & 0xFFFF, bytes.data() + i, n);
  }
  record(1, 0, nullptr, 0);
  return out;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    irtest::InstallFakeTime(0);
    ftdibus_backend_select("simulated");
    ir_FirmwareThreadStarterSet(
        [](std::function<void()> run) { JobThreads().emplace_back(std::move(run)); });
    ir_FirmwareFolderSet(dir_.path().c_str());
    ir_SetGunVariant(0x12, 0);
    image_ = RandomBytes(kW2Size, 12);
    WriteFile(dir_ / "prom_12.mcs", Mcs(image_));
    gun_ = std::make_unique<irtest::IrGunSim>();
    gun_->SetChecksumBytes(kW2Pages * 256);
  }
  void TearDown() override {
    // The threaded jobs' threads are gone before the gun they spoke to, and before a later test
    // counts the process's threads.
    for (std::thread& t : JobThreads()) t.join();
    JobThreads().clear();
    ir_FirmwareThreadStarterSet(nullptr);
    gun_.reset();
    ir_FirmwareFolderSet(nullptr);
    ir_SetGunVariant(0, -1);
    irtest::RemoveFakeTime();
  }
  // A threaded job's thread, kept to be joined (the game's own starter detaches it).
  static std::vector<std::thread>& JobThreads() {
    static std::vector<std::thread> threads;
    return threads;
  }
  // A job for the W2 image of the folder with the EEPROM rewrite, for the gun "IRG00001".
  void EepromJob(irt_firmwareJob* job) {
    snprintf(job->serial, sizeof job->serial, "IRG00001");
    snprintf(job->path, sizeof job->path, "%s", (dir_ / "prom_12.mcs").c_str());
    job->index = -1;
    job->baud = 1500000;
    job->dataSize = kW2Size;
    job->lastPage = kW2Pages - 1;
    job->eeprom = 1;
  }
  testenv::TempDir dir_;
  std::vector<uint8_t> image_;
  std::unique_ptr<irtest::IrGunSim> gun_;
};

TEST_F(FirmwareTest, W2ImageIsProgrammedCheckedAndConfirmedByTheGun) {
  for (int threaded : {0, 1}) {
    irtest::ClearMessages();
    ASSERT_EQ(0, ir_UpdateGunFirmware("IRG00001", threaded, 0x12)) << threaded;
    // Threaded or not, the progress line ends on the finished state and its line feed.
    const std::vector<std::string> messages = irtest::Messages();
    ASSERT_GE(messages.size(), 3u) << threaded;
    const size_t last = messages.size() - 1;
    EXPECT_EQ("Firmware update successful!\n", messages[last]) << threaded;
    EXPECT_EQ("\n", messages[last - 1]) << threaded;
    EXPECT_EQ("\rSTATE: 11/11  | COMPLETE 100.0%     ", messages[last - 2]) << threaded;
    int state, result, error;
    ir_FirmwareLastJob(&state, &result, &error);
    EXPECT_EQ(IRFW_STATE_DONE, state);
    EXPECT_EQ(-1, result);
  }
  irtest::SpiFlashSim& flash = gun_->Flash();
  EXPECT_EQ(2 * kW2Pages, flash.PagesProgrammed());
  for (int i = 0; i < kW2Pages * 256; ++i) {
    uint8_t want = i < kW2Size ? image_[static_cast<size_t>(i)] : 0xFF;
    ASSERT_EQ(want, flash.At(i)) << i;
  }
  // Blank check and verify read only the first and the last page.
  std::set<int> pages;
  for (int address : flash.Reads()) pages.insert(address / 256);
  EXPECT_EQ((std::set<int>{0, kW2Pages - 1}), pages);
}

// The gun link keeps its own connection to the gun open while an update runs on a context of
// its own: the update's resets of the chip leave that connection working.
TEST_F(FirmwareTest, TheLinksOwnConnectionToTheGunSurvivesAnUpdate) {
  std::unique_ptr<ftdibus_ctx, void (*)(ftdibus_ctx*)> link(ftdibus_new(), ftdibus_free);
  ASSERT_NE(nullptr, link);
  ASSERT_EQ(0, ftdibus_open_desc(link.get(), 0x0403, 0x6001, "IRTrack - Rev. 2", "IRG00001"));
  ASSERT_EQ(0, ir_UpdateGunFirmware("IRG00001", 0, 0x12));
  gun_->SendFrame();
  uint8_t bytes[256];
  EXPECT_GT(ftdibus_read(link.get(), bytes, sizeof bytes), 0);
  EXPECT_EQ(1, ftdisim_is_open(gun_->slot()));
}

TEST_F(FirmwareTest, FailuresEndTheJobInTheirStateAndTheUpdateReportsThem) {
  struct Case {
    const char* what;
    int version;
    void (*knob)(irtest::IrGunSim*);
    int state, error;
    const char* message;
  } cases[] = {
      {"missing image", 0x13, [](irtest::IrGunSim*) {}, IRFW_STATE_PARSE, IRFW_ERR_NO_FILE,
       "PROM file not found"},
      {"stuck byte", 0x12, [](irtest::IrGunSim* g) { g->Flash().SetStuckByte(5, 0xFE); },
       IRFW_STATE_BLANK, IRFW_ERR_NOT_BLANK, nullptr},
      {"failing write", 0x12,
       [](irtest::IrGunSim* g) { ftdisim_fail(g->slot(), FTDISIM_FAIL_WRITE); }, IRFW_STATE_ERASE,
       IRFW_ERR_SPI, nullptr},
      {"silent gun", 0x12, [](irtest::IrGunSim* g) { g->SetChecksumSilent(true); },
       IRFW_STATE_RESTART, IRFW_ERR_NO_ANSWER, "FPGA appears to be dead. Bad flash? Bad baudrate?"},
      {"wrong checksum", 0x12, [](irtest::IrGunSim* g) { g->SetChecksumWrong(true); },
       IRFW_STATE_CHECKSUM, IRFW_ERR_MISMATCH, nullptr},
  };
  for (const Case& c : cases) {
    gun_ = std::make_unique<irtest::IrGunSim>();
    gun_->SetChecksumBytes(kW2Pages * 256);
    c.knob(gun_.get());
    irtest::ClearMessages();
    EXPECT_EQ(-1, ir_UpdateGunFirmware("IRG00001", 0, c.version)) << c.what;
    EXPECT_TRUE(irtest::HasMessage("Firmware update FAILED!")) << c.what;
    if (c.message) {
      EXPECT_TRUE(irtest::HasMessage(c.message)) << c.what;
    }
    int state, result, error;
    ir_FirmwareLastJob(&state, &result, &error);
    EXPECT_EQ(IRFW_STATE_DONE, state) << c.what;
    EXPECT_EQ(c.state, result) << c.what;
    EXPECT_EQ(c.error, error) << c.what;
  }
  // No gun with the serial; no variant chosen (nothing starts).
  EXPECT_EQ(-1, ir_UpdateGunFirmware("NOSUCH01", 0, 0x12));
  int state, result, error;
  ir_FirmwareLastJob(&state, &result, &error);
  EXPECT_EQ(IRFW_STATE_OPEN, result);
  EXPECT_EQ(IRFW_ERR_NOT_FOUND, error);
  ir_SetGunVariant(0x12, 7);
  irtest::ClearMessages();
  EXPECT_EQ(-1, ir_UpdateGunFirmware("IRG00001", 0, 0x12));
  EXPECT_TRUE(irtest::HasMessage("Firmware update failed. Invalid data/page size."));
}

// No thread to be had for a threaded job: the job fails in its start, nothing touches the gun,
// and the caller goes on with its own signal mask.
TEST_F(FirmwareTest, AThreadedJobWhoseThreadCannotStartFailsInItsStart) {
  ir_FirmwareThreadStarterSet([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  irtest::ClearMessages();
  sigset_t before, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  EXPECT_EQ(-1, ir_UpdateGunFirmware("IRG00001", 1, 0x12));
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_TRUE(irtest::HasMessage("cannot start the update thread"));
  EXPECT_TRUE(irtest::HasMessage("Firmware update FAILED!"));
  EXPECT_FALSE(irtest::HasMessage("STATE:"));
  int state, result, error;
  ir_FirmwareLastJob(&state, &result, &error);
  EXPECT_EQ(IRFW_STATE_DONE, state);
  EXPECT_EQ(IRFW_STATE_STARTED, result);
  EXPECT_EQ(IRFW_ERR_THREAD, error);
  EXPECT_EQ(0, gun_->Flash().PagesProgrammed());
  EXPECT_EQ(sigismember(&before, SIGTERM), sigismember(&after, SIGTERM));
}

// An FTDI chip's EEPROM as it comes from the factory: the strings one after the other from
// byte 0x18, so the serial's characters do not sit where the gun's image keeps them.
std::vector<uint8_t> FactoryEeprom(const std::string& serial) {
  std::vector<uint8_t> e(IRFW_EEPROM_SIZE, 0);
  const uint8_t header[14] = {0x00, 0x40, 0x03, 0x04, 0x01, 0x60, 0x00,
                              0x06, 0xA0, 0x2D, 0x08, 0x00, 0x00, 0x02};
  std::copy(header, header + 14, e.begin());
  int at = 0x18;
  const std::string strings[3] = {"FTDI", "FT232R USB UART", serial};
  for (int k = 0; k < 3; ++k) {
    int length = 2 + 2 * static_cast<int>(strings[k].size());
    e[static_cast<size_t>(14 + 2 * k)] = static_cast<uint8_t>(0x80 | at);
    e[static_cast<size_t>(15 + 2 * k)] = static_cast<uint8_t>(length);
    e[static_cast<size_t>(at)] = static_cast<uint8_t>(length);
    e[static_cast<size_t>(at + 1)] = 0x03;
    for (size_t j = 0; j < strings[k].size(); ++j)
      e[static_cast<size_t>(at + 2) + 2 * j] = static_cast<uint8_t>(strings[k][j]);
    at += length;
  }
  uint16_t sum = ir_EepromChecksum(e.data());
  e[126] = static_cast<uint8_t>(sum & 0xFF);
  e[127] = static_cast<uint8_t>(sum >> 8);
  return e;
}

std::vector<uint8_t> ChipEeprom(int slot) {
  std::vector<uint8_t> e(IRFW_EEPROM_SIZE);
  ftdisim_eeprom_get(slot, e.data(), IRFW_EEPROM_SIZE);
  return e;
}

// A chip with its factory EEPROM gets the gun's EEPROM with the serial it had, by the stand-alone
// rewrite and by a job's EEPROM step; both print the chip's whole contents first.
TEST_F(FirmwareTest, EepromRewriteKeepsTheChipsSerialWhateverItsLayout) {
  std::vector<uint8_t> gunImage(IRFW_EEPROM_SIZE);
  ir_EepromImage("IRG00001", gunImage.data());
  ASSERT_EQ(IRFW_EEPROM_SIZE,
            ftdisim_eeprom_set(gun_->slot(), FactoryEeprom("IRG00001").data(), IRFW_EEPROM_SIZE));
  irtest::ClearMessages();
  ASSERT_EQ(0, ir_RewriteFtdiEeprom());
  EXPECT_EQ(gunImage, ChipEeprom(gun_->slot()));
  for (const char* line :
       {"EEPROM Contents:\n------------------", "vid:pid - 0403:6001", "self_powered: false",
        "remote_wakeup: true", "chip_type: R", "max_power: 90", "use_serial: 1",
        "change_usb_version: false", "usb_version: 512", "manufacturer: FTDI",
        "product: FT232R USB UART", "serial: IRG00001", "write FTDI eeprom..."})
    EXPECT_TRUE(irtest::HasMessage(line)) << line;

  ftdisim_eeprom_set(gun_->slot(), FactoryEeprom("IRG00001").data(), IRFW_EEPROM_SIZE);
  irt_firmwareJob job{};
  EepromJob(&job);
  irtest::ClearMessages();
  EXPECT_EQ(-1, ir_FirmwareJobRun(&job));
  EXPECT_EQ(gunImage, ChipEeprom(gun_->slot()));
  EXPECT_TRUE(irtest::HasMessage("setup new eeprom data (serial# IRG00001)"));
  EXPECT_TRUE(irtest::HasMessage("product: FT232R USB UART"));
}

// The stand-alone rewrite refuses, changing nothing, without exactly one chip and with an
// EEPROM that is blank or damaged; a job's EEPROM step fails on a damaged one.
TEST_F(FirmwareTest, EepromRewriteRefusesMissingChipsAndBadEeproms) {
  std::vector<uint8_t> damaged = FactoryEeprom("IRG00001");
  damaged[0x30] ^= 0x01;
  struct Case {
    const char* what;
    std::vector<uint8_t> eeprom;  // empty: blank
    int guns;
    const char* message;
  } cases[] = {
      {"no chip", {}, 0, "Did not find exactly one FTDI chip (found: 0)"},
      {"two chips", FactoryEeprom("IRG00001"), 2, "Did not find exactly one FTDI chip (found: 2)"},
      {"blank EEPROM", {}, 1, "No EEPROM found or EEPROM empty"},
      {"checksum off", damaged, 1, "ERR: ftdi_eeprom_decode() failed"},
  };
  for (const Case& c : cases) {
    gun_.reset();
    std::vector<std::unique_ptr<irtest::IrGunSim>> guns;
    for (int g = 0; g < c.guns; ++g) {
      irtest::IrGunSim::Config config;
      config.serial = "IRG0000" + std::to_string(g + 1);
      guns.push_back(std::make_unique<irtest::IrGunSim>(config));
      if (!c.eeprom.empty())
        ftdisim_eeprom_set(guns.back()->slot(), c.eeprom.data(), IRFW_EEPROM_SIZE);
    }
    std::vector<std::vector<uint8_t>> before;
    for (auto& g : guns) before.push_back(ChipEeprom(g->slot()));
    irtest::ClearMessages();
    EXPECT_EQ(-1, ir_RewriteFtdiEeprom()) << c.what;
    EXPECT_TRUE(irtest::HasMessage(c.message)) << c.what;
    for (size_t g = 0; g < guns.size(); ++g)
      EXPECT_EQ(before[g], ChipEeprom(guns[g]->slot())) << c.what;
  }
  gun_ = std::make_unique<irtest::IrGunSim>();
  ftdisim_eeprom_set(gun_->slot(), damaged.data(), IRFW_EEPROM_SIZE);
  irt_firmwareJob job{};
  EepromJob(&job);
  EXPECT_EQ(IRFW_STATE_EEPROM, ir_FirmwareJobRun(&job));
  EXPECT_EQ(damaged, ChipEeprom(gun_->slot()));
}

TEST_F(FirmwareTest, NewestImageOfTheFolder) {
  EXPECT_EQ(0x12, ir_GetLatestFirmware());
  for (const char* name : {"prom_05.mcs", "prom_1a.mcs", "prom_ff.txt", "prom_7.mcs", "readme"})
    WriteFile(dir_ / name, "");
  EXPECT_EQ(0x1a, ir_GetLatestFirmware());
  ir_FirmwareFolderSet((dir_ / "none").c_str());
  EXPECT_EQ(0, ir_GetLatestFirmware());
}

TEST(FirmwareImage, RecordsArePlacedByTheirAddresses) {
  testenv::TempDir dir;
  std::vector<uint8_t> bytes = RandomBytes(70000, 3);
  std::vector<uint8_t> buffer(2 * bytes.size());
  // A contiguous image comes out byte-identical.
  WriteFile(dir / "a.mcs", Mcs(bytes));
  ASSERT_EQ(70000,
            ir_ParseMcs((dir / "a.mcs").c_str(), buffer.data(), static_cast<int>(buffer.size())));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
  EXPECT_EQ(0xFF, buffer[70000]);
  // Records in reverse order, beyond the first 64 KiB: each lands at its address, gaps stay 0xFF.
  std::string text = Mcs(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), 0x10010);
  std::string low = Mcs(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 48), 0x20);
  WriteFile(dir / "b.mcs", text.substr(0, text.rfind(":00000001")) + low);
  ASSERT_EQ(0x10030,
            ir_ParseMcs((dir / "b.mcs").c_str(), buffer.data(), static_cast<int>(buffer.size())));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 32, buffer.begin() + 0x10010));
  EXPECT_TRUE(std::equal(bytes.begin() + 32, bytes.begin() + 48, buffer.begin() + 0x20));
  EXPECT_EQ(0xFF, buffer[0x1F]);
  EXPECT_EQ(0xFF, buffer[0x1000F]);
}

TEST(FirmwareImage, DamagedFilesAreRefusedWithoutHarm) {
  testenv::TempDir dir;
  std::string path = dir / "x.mcs";
  uint8_t buffer[4096];
  struct Case {
    const char* what;
    std::string text;
    int result;
  } cases[] = {
      {"no data record", ":00000001FF\n", 0},
      {"record over 1,023 characters", ":FF000000" + std::string(1100, 'A') + "\n",
       IRFW_ERR_NO_DATA},
      {"odd digits", ":0100000041B\n", IRFW_ERR_NO_DATA},
      {"count beyond the record", ":10000000414243\n", IRFW_ERR_NO_DATA},
      {"not hex", ":02000000ZZ41C0\n", IRFW_ERR_NO_DATA},
      {"no colon", "0100000041BE\n", IRFW_ERR_NO_DATA},
      {"empty file", "", 0},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    irtest::InstallFakeTime(0);
    EXPECT_EQ(c.result, ir_ParseMcs(path.c_str(), buffer, sizeof buffer)) << c.what;
    if (c.result < 0) {
      EXPECT_TRUE(irtest::HasMessage("damaged record")) << c.what;
    }
    irtest::RemoveFakeTime();
  }
  EXPECT_EQ(IRFW_ERR_NO_FILE, ir_ParseMcs((dir / "none.mcs").c_str(), buffer, sizeof buffer));
  // Seeded damage: every outcome is a size within the buffer or a refusal.
  std::string good = Mcs(RandomBytes(600, 9), 0x100);
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    WriteFile(path, testenv::Mutator(seed)(good));
    int rc = ir_ParseMcs(path.c_str(), buffer, 1024);
    EXPECT_TRUE(rc == IRFW_ERR_NO_DATA || (rc >= 0 && rc <= 1024)) << seed << " " << rc;
  }
}

TEST(FirmwareEeprom, ChecksumAndImage) {
  uint8_t zeros[IRFW_EEPROM_SIZE] = {};
  EXPECT_EQ(0x5555, ir_EepromChecksum(zeros));
  uint8_t image[IRFW_EEPROM_SIZE];
  ir_EepromImage("IRG00042", image);
  const uint8_t header[14] = {0x04, 0x40, 0x03, 0x04, 0x01, 0x60, 0x00,
                              0x06, 0xA0, 0xFA, 0x08, 0x00, 0x00, 0x02};
  EXPECT_EQ(0, memcmp(header, image, sizeof header));
  std::string serial;
  for (int i = 0; i < 8; ++i) serial += static_cast<char>(image[96 + 2 * i]);
  EXPECT_EQ("IRG00042", serial);
  uint16_t sum = ir_EepromChecksum(image);
  EXPECT_EQ(sum & 0xFF, image[126]);
  EXPECT_EQ(sum >> 8, image[127]);
}

}  // namespace
