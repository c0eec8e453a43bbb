#include "io/usbreset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testenv.h"

namespace {

std::vector<unsigned> gSleeps;
void RecordSleep(unsigned ms) { gSleeps.push_back(ms); }

class UsbResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSleeps.clear();
    UsbResetSetSleep(RecordSleep);
    testenv::TruncateGameLog();
    while (UsbResetPending()) UsbResetServe();
  }
  void TearDown() override {
    UsbResetSetScript(nullptr);
    UsbResetSetSleep(nullptr);
  }
  // A script that records its argument count and exits with `status`.
  std::string Script(int status) {
    std::string path = dir / "reset_usb_bus.sh";
    testenv::WriteFile(
        path, "#!/bin/sh\necho $# >> " + (dir / "ran") + "\nexit " + std::to_string(status) + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  testenv::TempDir dir;
};

TEST_F(UsbResetTest, RequestRunsTheScriptOnceAndCounts) {
  UsbResetSetScript(Script(0).c_str());
  int before = UsbResetCount();
  EXPECT_EQ(UsbResetServe(), 0);  // nothing requested
  UsbResetRequest("CMGR; rm -rf /");
  UsbResetRequest(nullptr);  // while pending: only logged
  EXPECT_EQ(UsbResetPending(), 1);
  EXPECT_EQ(UsbResetServe(), 1);
  EXPECT_EQ(UsbResetPending(), 0);
  EXPECT_EQ(UsbResetCount(), before + 1);
  EXPECT_EQ(testenv::ReadFile(dir / "ran"), "0\n");  // run once, with no arguments
  EXPECT_EQ(gSleeps, (std::vector<unsigned>{20000}));
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("USB Reset: Reset Requested - CMGR; rm -rf /"), std::string::npos);
  EXPECT_NE(log.find("USB Reset: Reset Requested - (no descr)"), std::string::npos);
  EXPECT_NE(log.find("USB Reset: Reset Requested - Resetting USB Bus"), std::string::npos);
  EXPECT_NE(log.find("USB Reset: Reset Completed"), std::string::npos);
  EXPECT_NE(log.find("USB Reset: Reset Count " + std::to_string(before + 1)), std::string::npos);
}

TEST_F(UsbResetTest, FailedOrMissingScriptIsLoggedAndNotCounted) {
  int before = UsbResetCount();
  UsbResetSetScript(Script(3).c_str());
  UsbResetRequest("test");
  EXPECT_EQ(UsbResetServe(), -1);
  EXPECT_EQ(UsbResetPending(), 0);
  UsbResetSetScript((dir / "missing.sh").c_str());
  UsbResetRequest("test");
  EXPECT_EQ(UsbResetServe(), -1);
  EXPECT_EQ(UsbResetCount(), before);
  EXPECT_TRUE(gSleeps.empty());
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("USB Reset: Reset Failed - " + (dir / "reset_usb_bus.sh") + " exited with 3"),
            std::string::npos);
  EXPECT_NE(log.find("USB Reset: Reset Failed - cannot run " + (dir / "missing.sh")),
            std::string::npos);
  EXPECT_EQ(log.find("Reset Completed"), std::string::npos);
}

std::atomic<int> gThreadSleeps;
void YieldSleep(unsigned) {
  gThreadSleeps++;
  std::this_thread::yield();
}

// The thread blocks the termination requests, as every thread the engine starts does; the script
// it runs blocks none of them, so that a request stops the script and whatever it starts (bash
// hands the mask it was started with to its commands: here grep reads its own).
TEST_F(UsbResetTest, ThreadServesRequestsUntilShutdown) {
  const std::string script = dir / "reset_usb_bus.sh";
  testenv::WriteFile(
      script, "#!/bin/bash\nexec grep ^SigBlk /proc/self/status > '" + (dir / "mask") + "'\n");
  chmod(script.c_str(), 0755);
  UsbResetSetScript(script.c_str());
  UsbResetSetSleep(YieldSleep);
  ASSERT_EQ(SysUsbReset_Init(), 0);
  EXPECT_EQ(UsbResetCount(), 0);
  UsbResetRequest("test");
  bool served = false;
  for (int i = 0; i < 2000000 && !served; i++) {
    served = UsbResetCount() == 1;
    std::this_thread::yield();
  }
  EXPECT_TRUE(served);
  EXPECT_EQ(SysUsbReset_Shutdown(), 0);
  EXPECT_EQ(UsbResetPending(), 0);
  EXPECT_GT(gThreadSleeps.load(), 0);
  EXPECT_EQ(testenv::ReadFile(dir / "mask"), "SigBlk:\t0000000000000000\n");
}

}  // namespace
