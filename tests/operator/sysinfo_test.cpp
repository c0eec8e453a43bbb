// System information filled from stand-in firmware, process and video files.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

#include "io/jamma.h"
#include "operator/sysinfo.h"
#include "tests/support/testenv.h"

namespace {

// Points the system information at files in a temporary folder and checks the texts it makes of
// them. SetUp stops after SystemInfoCreate, so each test can write its sources and preset values
// before it calls SystemInfoInit itself, then reads the results with SystemInfoGet.
class SystemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = dir_.path();
    paths_ = SystemInfoPaths{nullptr, nullptr, nullptr};
    dmi_ = d + "/dmi";
    proc_ = d + "/proc";
    video_ = d + "/vga_res.txt";
    // These pointers reach into the member strings, so the strings must stay unchanged until
    // TearDown withdraws the paths.
    paths_.dmiFolder = dmi_.c_str();
    paths_.procFolder = proc_.c_str();
    paths_.videoResFile = video_.c_str();
    SystemInfoSetPaths(&paths_);
    ASSERT_EQ(0, SystemInfoCreate());
  }
  void TearDown() override {
    SystemInfoSetPaths(nullptr);
    SystemInfoShutdown();
  }
  testenv::TempDir dir_;
  std::string dmi_, proc_, video_;
  SystemInfoPaths paths_;
};

TEST_F(SystemInfoTest, StandInSourcesFillOnlyWhatIsStillUnavailable) {
  testenv::WriteFile(dmi_ + "/bios_vendor", "Acme Corp\n");
  testenv::WriteFile(dmi_ + "/bios_date", "01/02/2020\n");
  // Two model names: the first must win.
  testenv::WriteFile(proc_ + "/cpuinfo",
                     "processor\t: 0\nmodel name\t: Test CPU @ 1GHz\nmodel name\t: Second\n");
  // MemTotal is on the second line, so the search must go past the first; the blanks before 2048
  // are dropped.
  testenv::WriteFile(proc_ + "/meminfo", "MemFree: 1 kB\nMemTotal:    2048 kB\n");
  testenv::WriteFile(video_, "card: x\nres:   1280x720\n");
  // Set before SystemInfoInit, which must leave both values as they are.
  ASSERT_EQ(0, SystemInfoSet("SysInfoGameVer", "1.16"));
  ASSERT_EQ(0, SystemInfoSet("SysInfoEngineVer", "kept"));
  ASSERT_EQ(0, SystemInfoInit());
  struct utsname u;
  ASSERT_EQ(0, uname(&u));
  // No version file was written, so that part alone reads N/A.
  EXPECT_STREQ("Vendor: Acme Corp Version: N/A Date: 01/02/2020", SystemInfoGet("SysInfoBIOS"));
  EXPECT_STREQ(u.release, SystemInfoGet("SysInfoKernel"));
  // The line's own newline becomes a blank, as every newline of a read text does.
  EXPECT_STREQ("Test CPU @ 1GHz ", SystemInfoGet("SysInfoProcessor"));
  EXPECT_STREQ("2048 kB ", SystemInfoGet("SysInfoMemory"));
  EXPECT_STREQ("1280x720 ", SystemInfoGet("SysInfoVideoRes"));
  EXPECT_STREQ("Unavailable", SystemInfoGet("SysInfoVideoCard"));
  EXPECT_STREQ("1.16", SystemInfoGet("SysInfoGameVer"));
  EXPECT_STREQ("kept", SystemInfoGet("SysInfoEngineVer"));
  EXPECT_STREQ("1.2.15", SystemInfoGet("SysInfoSDLVer"));
  EXPECT_STREQ("Unavailable", SystemInfoGet("SysInfoGameCabinetType"));
  // The dispatcher's own version text, never "Unavailable".
  char jamma[256];
  JammaControl(JAMMA_CMD_VERSION_TEXT, jamma, static_cast<int>(sizeof jamma));
  // Without this check, two empty texts would compare equal below.
  ASSERT_NE('\0', jamma[0]);
  EXPECT_STREQ(jamma, SystemInfoGet("SysInfoJAMMAVer"));
  EXPECT_STRNE("Unavailable", SystemInfoGet("SysInfoJAMMAVer"));
  // A key that was never set gives null, unlike a known item without a source, which gives
  // "Unavailable".
  EXPECT_EQ(nullptr, SystemInfoGet("SysInfoNeverSet"));
  EXPECT_EQ(nullptr, SystemInfoGet(nullptr));
  EXPECT_EQ(-1, SystemInfoSet(nullptr, "x"));
}

TEST_F(SystemInfoTest, MissingOrOversizedSourcesAreCutOrUnavailable) {
  testenv::WriteFile(dmi_ + "/bios_vendor", std::string(100, 'v') + "\n");
  testenv::WriteFile(proc_ + "/cpuinfo", "model name\t: " + std::string(100, 'c') + "\n");
  testenv::WriteFile(proc_ + "/meminfo", "MemFree: 1 kB\n");
  ASSERT_EQ(0, SystemInfoInit());
  EXPECT_EQ("Vendor: " + std::string(64, 'v') + " Version: N/A Date: N/A",
            SystemInfoGet("SysInfoBIOS"));
  // The 100 characters are cut to 64, which also drops the newline, so no blank ends the text.
  EXPECT_EQ(std::string(64, 'c'), SystemInfoGet("SysInfoProcessor"));
  // The file exists but has no MemTotal line; the video file below was not written at all. Both
  // give the same text.
  EXPECT_STREQ("Unavailable", SystemInfoGet("SysInfoMemory"));
  EXPECT_STREQ("Unavailable", SystemInfoGet("SysInfoVideoRes"));
}

}  // namespace
