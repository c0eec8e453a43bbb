// The system tick and reboot requests, over the audits store of the data set, with recording
// fakes of the operator menu, the board and the telemetry, on a fake clock.
#include "stores/sys.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "stores/audit.h"
#include "tests/support/fake_clock.h"
#include "tests/support/operator_data.h"
#include "tests/support/testenv.h"

namespace {

// Switches that a test sets for the fakes, and the calls they record. It is a fixture member, so
// each test starts from these defaults.
struct Fakes {
  bool diagRunning = false;
  bool watchdog = false;
  std::vector<int> kicks;
  int telemetryRuns = 0;
  int outputs = 0;
  int statvfsCalls = 0;
  int vetoAnswer = 0;
  int vetoCalls = 0;
};
// The service fakes capture nothing, so they reach the running test's Fakes through this pointer.
Fakes* gFakes;

class Sys : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakes = &fakes;
    SysServices* s = SysGetServices();
    s->procIsRunning = [](const char* name) {
      return gFakes->diagRunning && strcmp(name, "DiagProc") == 0 ? 1 : 0;
    };
    // Answers only to exactly 0x100; a combined mask gets 0.
    s->deviceMaskTest = [](uint32_t bits) { return gFakes->watchdog && bits == 0x100 ? 1 : 0; };
    s->watchdogKick = [](int timeout, int) {
      gFakes->kicks.push_back(timeout);
      return 0;
    };
    s->telemetryUpdateAll = [](int) { return ++gFakes->telemetryRuns; };
    s->outputUpdate = []() {
      gFakes->outputs++;
      return 0;
    };
    // Failing each time keeps the disk check in its retry path, so the count shows how often it is
    // tried.
    s->statvfs = [](const char*, struct statvfs*) {
      gFakes->statvfsCalls++;
      return -1;
    };
    s->signalLayerInit = []() { return 0; };
    SysInit();
    testenv::TruncateGameLog();
  }
  // The lambdas use gFakes, which points into this fixture, so services and veto are put back
  // before the fixture is destroyed.
  void TearDown() override {
    SysServicesDefault();
    SysSetRebootVeto(nullptr);
  }
  // The live "system" record of the audits store.
  SystemAudit& Audit() { return *static_cast<SystemAudit*>(Aud_GetRecord("system")); }
  // Whole seconds of the fake wall clock, the unit lastUnforcedReboot is compared in.
  time_t Now() const { return static_cast<time_t>(clock.WallUs() / 1000000); }
  // Ticks until one returns non-zero or n ticks have run; that result.
  int Tick(int n = 1) {
    int r = 0;
    for (int i = 0; i < n && r == 0; ++i) r = SysTick();
    return r;
  }
  // Counts matches over the whole log since SetUp emptied it, so counts add up through a test. The
  // text may be any part of a line.
  int Count(const std::string& text) {
    std::string log = testenv::ReadGameLog();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  opdata::AuditsOnDisk audits;
  testenv::FakeClock clock;
  Fakes fakes;
};

TEST_F(Sys, UnforcedRequestsKeepTheirDistance) {
  // One second short of the 14400 needed, so the request is refused when made and nothing is left
  // pending for a tick.
  Audit().lastUnforcedReboot = static_cast<int32_t>(Now() - 14399);
  SysRebootRequest(223, 0, "Operator");
  EXPECT_EQ(SysGetRebootState()->pendingCode, 0);
  EXPECT_EQ(Count("System received reboot request! Code=223, Force=0, Descr='Operator'"), 1);
  EXPECT_EQ(Count("System ignoring reboot request! (not enough time since last unforced reboot)"),
            1);
  EXPECT_EQ(Tick(), 0);

  Audit().lastUnforcedReboot = static_cast<int32_t>(Now() - 14400);
  // Exactly 14400 seconds is enough. Force 1 still stamps lastUnforcedReboot, unlike force 2 in
  // the next test.
  SysRebootRequest(223, 1, nullptr);
  EXPECT_EQ(Count("Descr='NULL'"), 1);
  EXPECT_EQ(Tick(), 223);
  EXPECT_EQ(Audit().lastUnforcedReboot, static_cast<int32_t>(Now()));
  EXPECT_EQ(Audit().maint_reboots, 1u);
}

TEST_F(Sys, ForcedRequestGoesAheadAnyTimeButWaitsForTheOperatorMenu) {
  // With no time passed, an unforced request would be refused here; force 2 skips that check.
  Audit().lastUnforcedReboot = static_cast<int32_t>(Now());
  fakes.diagRunning = true;
  SysRebootRequest(223, 2, "DiagHwResets");
  EXPECT_EQ(SysGetRebootState()->pendingCode, 223);
  // The request stays pending while DiagProc runs, and the first tick after it ends returns the
  // code.
  EXPECT_EQ(Tick(100), 0);
  fakes.diagRunning = false;
  EXPECT_EQ(Tick(), 223);
  EXPECT_EQ(Count("System Will Reboot! Code=223, Force=2"), 1);
  EXPECT_EQ(Audit().lastUnforcedReboot, static_cast<int32_t>(Now()));  // forced: untouched
  // One run each after 101 ticks: this work belongs to the tick that goes ahead, not to those that
  // wait.
  EXPECT_EQ(fakes.telemetryRuns, 1);
  EXPECT_EQ(fakes.outputs, 1);
}

TEST_F(Sys, WithoutAVetoTheRequestGoesAheadAndNothingClaimsOtherwise) {
  SysRebootRequest(222, 0, "x");
  EXPECT_EQ(Tick(), 222);
  EXPECT_EQ(Count("System ignoring reboot!"), 0);
  EXPECT_EQ(Count("System Will Reboot! Code=222, Force=0"), 1);
}

TEST_F(Sys, VetoHoldsAnUnforcedRequestBackAndLogsItOnce) {
  SysSetRebootVeto([](int) {
    gFakes->vetoCalls++;
    return gFakes->vetoAnswer;
  });
  SysRebootRequest(223, 0, "x");
  // An answer of 0 holds the request on all five ticks but logs one line. The later -1 holds it
  // too and adds no line; 1 lets it go.
  EXPECT_EQ(Tick(5), 0);
  EXPECT_EQ(Count("System ignoring reboot! (Game is currently running)"), 1);
  fakes.vetoAnswer = -1;
  EXPECT_EQ(Tick(), 0);
  fakes.vetoAnswer = 1;
  EXPECT_EQ(Tick(), 223);
  EXPECT_EQ(Count("System ignoring reboot!"), 1);

  // A forced request goes ahead against the veto.
  SysInit();
  SysSetRebootVeto([](int) { return 0; });
  SysRebootRequest(226, 2, "x");
  EXPECT_EQ(Tick(), 226);
}

TEST_F(Sys, GoingAheadCountsAndArmsTheWatchdog) {
  // Codes 223 and 224 count as reboots, 226 as a watchdog, 222 as neither. The kick is 10 for 226
  // and 60 for the others. In the last row the mask test answers 0, so there is no kick, yet the
  // count still rises.
  struct Case {
    int code;
    bool watchdog;
    uint32_t reboots;
    uint32_t watchdogs;
    std::vector<int> kicks;
  } const cases[] = {
      {223, true, 1, 0, {60}}, {224, true, 1, 0, {60}}, {226, true, 0, 1, {10}},
      {222, true, 0, 0, {60}}, {226, false, 0, 1, {}},
  };
  for (const Case& c : cases) {
    SysInit();
    // Clears the live record so that the expected counts are absolute for each case, not sums over
    // the table.
    memset(&Audit(), 0, sizeof(SystemAudit));
    fakes.kicks.clear();
    fakes.watchdog = c.watchdog;
    SysRebootRequest(c.code, 2, "x");
    EXPECT_EQ(Tick(), c.code);
    EXPECT_EQ(Audit().maint_reboots, c.reboots) << c.code;
    EXPECT_EQ(Audit().maint_watchdogs, c.watchdogs) << c.code;
    EXPECT_EQ(fakes.kicks, c.kicks) << c.code;
  }
}

TEST_F(Sys, CancelDropsOnlyTheMatchingRequest) {
  SysRebootRequest(223, 0, "x");
  // Code and force must both match: force 2 leaves the force 0 request pending, and the next
  // cancel drops it.
  SysRebootCancel(223, 2, "y");
  EXPECT_EQ(SysGetRebootState()->pendingCode, 223);
  SysRebootCancel(223, 0, nullptr);
  EXPECT_EQ(SysGetRebootState()->pendingCode, 0);
  EXPECT_EQ(Count("System received reboot cancel! Code=223, Force=0, Descr='NULL'"), 1);
  EXPECT_EQ(Tick(), 0);
}

TEST_F(Sys, NoAuditRecordNeverRefusesForTime) {
  // From here Audit() would dereference null, so this test asks Aud_GetRecord directly.
  Aud_Reset();  // no audit definitions: no "system" record
  SysRebootRequest(223, 0, "x");
  EXPECT_EQ(Tick(), 223);
  EXPECT_EQ(nullptr, Aud_GetRecord("system"));
}

TEST_F(Sys, PeriodicRebootIsCheckedEvery1800Ticks) {
  SysSetPeriodicReboot(1209600);
  EXPECT_EQ(Count("System set up periodic reboot after 1209600 sec"), 1);
  // Only the wall clock jumps, so the check at tick 1800 finds the period not yet over. The ll
  // suffix keeps the product out of 32-bit range.
  clock.SetWallUs(clock.WallUs() + 1209601ll * 1000000);  // the date set forward
  EXPECT_EQ(Tick(1800), 0);                               // not due yet
  clock.AdvanceUs(1209601ll * 1000000);
  // These are ticks 1801 to 3599. The period is over, but nothing is requested until the check at
  // tick 3600.
  EXPECT_EQ(Tick(1799), 0);
  EXPECT_EQ(SysGetRebootState()->pendingCode, 0);
  EXPECT_EQ(Tick(), 223);
  EXPECT_EQ(Count("Code=223, Force=0, Descr='RebootPeriod'"), 1);
}

TEST_F(Sys, PeriodicRebootAtAnHourWithItsCode) {
  SysSetPeriodicRebootAt(60, 222, 25);  // an hour that never comes
  clock.AdvanceUs(120ll * 1000000);
  // Takes in the checks at ticks 1800 and 3600. The 60 seconds are long past, so only the hour
  // holds the reboot back.
  EXPECT_EQ(Tick(3600), 0);
  SysSetPeriodicRebootCode(60, 224);
  EXPECT_EQ(Count("with code 224"), 1);
  // Lifts the hour condition, so the check at tick 5400 goes ahead, with the replaced code 224
  // instead of 222.
  const_cast<SysRebootState*>(SysGetRebootState())->periodicHour = -1;
  EXPECT_EQ(Tick(1800), 224);
}

TEST_F(Sys, UptimeAndDiskSpaceBookkeeping) {
  clock.AdvanceUs(1000000);
  SysTick();  // tick 1: uptime base, first disk attempt (fails)
  EXPECT_EQ(fakes.statvfsCalls, 1);
  clock.SetWallUs(clock.WallUs() - 86400ll * 1000000);  // the date set back: uptime runs on
  clock.AdvanceUs(59ll * 1000000);
  // Runs ticks 2 to 599, one short of the tick that writes uptime to the record.
  Tick(598);
  EXPECT_EQ(Audit().uptime, 0u);
  SysTick();  // tick 600
  // Counted from tick 1, which ran one second after SysInit: 60 - 1 = 59.
  EXPECT_EQ(Audit().uptime, 59u);
  EXPECT_EQ(SysUptimeSeconds(), 60);  // since SysInit, on the monotonic clock
  EXPECT_EQ(fakes.statvfsCalls, 10);  // ticks 1, 61, ..., 541: retried while it fails
  fakes.diagRunning = true;
  clock.AdvanceUs(5ll * 1000000);
  Tick(60);  // tick 660: every 60 ticks while the operator menu is open
  // The 5 seconds added since tick 600 give 59 + 5 = 64.
  EXPECT_EQ(Audit().uptime, 64u);
  // Tick 601 made attempt 11. The next would fall on tick 661, within the 120 ticks below, so an
  // unchanged count shows that attempts have stopped.
  SysDisableDiskAudit();
  Tick(120);
  EXPECT_EQ(fakes.statvfsCalls, 11);
}

TEST_F(Sys, ExceptionsAndTrapsAreCounted) {
  SysCountException();
  SysCountTrap();
  SysCountTrap();
  EXPECT_EQ(Audit().exceptions, 1u);
  EXPECT_EQ(Audit().traps, 2u);
  // Each count is saved.
  ASSERT_EQ(0, Aud_Flush("system"));
  // Wiping memory makes the checks below depend on what Aud_Load reads back; otherwise the live
  // values would pass by themselves.
  memset(&Audit(), 0, sizeof(SystemAudit));
  ASSERT_EQ(0, Aud_Load("system"));
  EXPECT_EQ(Audit().exceptions, 1u);
  EXPECT_EQ(Audit().traps, 2u);
}

// Setting a tag returns the one before it, 0 at first. The tag sits in bits 4 and 5 of
// newObjectFlags: 2 gives 0x20, and 1 then gives 0x10, not 0x30, so the old tag is replaced rather
// than merged.
TEST_F(Sys, NewObjectTag) {
  EXPECT_EQ(ObjSetNewTag(2), 0);
  EXPECT_EQ(ObjGetNewTag(), 2);
  EXPECT_EQ(SysGetState()->newObjectFlags & 0x30, 0x20);
  EXPECT_EQ(ObjSetNewTag(1), 2);
  EXPECT_EQ(SysGetState()->newObjectFlags & 0x30, 0x10);
}

}  // namespace
