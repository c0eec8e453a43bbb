/*
 * Runs the gun link and its tracking library against simulated guns in fake time. The clock and
 * the captured messages are process-wide state behind install and remove calls, which the
 * fixture's constructor and destructor wrap around a simulated bus emptied at both ends. Advance
 * sets the clock one step on, ticks the guns at that time and lets the readers drain the bus
 * before the next step. The waits poll with a bound, because the manager and the readers make
 * their passes on other threads.
 */
#include "tests/support/irgun_fixture.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "lightgun/ftdibus.h"
#include "lightgun/gunlink_lib.h"
#include "lightgun/tracking.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_clock.h"
#include "tests/support/testenv.h"

namespace irtest {

namespace {

// The one fake of the program's clocks; the link reads its monotonic reading.
std::unique_ptr<testenv::FakeClock> gClock;
std::mutex gMessagesLock;
std::vector<std::string> gMessages;

// A sleep leaves the fake clock alone and pauses briefly for real, so no loop spins.
void FakeSleep(unsigned ms) {
  if (ms == 0) return;
  struct timespec pause = {0, 200000};
  nanosleep(&pause, nullptr);
}

void Capture(const char* text) {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  gMessages.emplace_back(text);
}

}  // namespace

void InstallFakeTime(int32_t start) {
  // Destroys the old clock first; a single reset would build the new one while the old one was
  // still alive.
  gClock.reset();
  gClock.reset(new testenv::FakeClock(testenv::FakeClock::kWallStartUs, int64_t{start} * 1000));
  cmgr_sleep_hook_set(FakeSleep);
  cmgr_print_hook_set(Capture);
  ClearMessages();
}

void RemoveFakeTime() {
  cmgr_sleep_hook_set(nullptr);
  cmgr_print_hook_set(nullptr);
  gClock.reset();
}

int32_t Now() { return cmgr_clock_ms(); }
void SetNow(int32_t ms) {
  if (gClock) gClock->SetMonoUs(int64_t{ms} * 1000);
}

std::vector<std::string> Messages() {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  return gMessages;
}

bool HasMessage(const std::string& text) {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  return std::any_of(gMessages.begin(), gMessages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

bool WaitForMessage(const std::string& text) {
  return iotest::Eventually([&] { return HasMessage(text); });
}

void ClearMessages() {
  std::lock_guard<std::mutex> lock(gMessagesLock);
  gMessages.clear();
}

bool WaitPasses(uint32_t (*read)(void*), void* user, uint32_t more) {
  uint32_t from = read(user);
  // Unsigned subtraction keeps the count right across a wrap: from 0xFFFFFFFF, a reading of 1 is
  // two passes on.
  return iotest::Eventually([&] { return read(user) - from >= more; });
}

bool WaitManagerPasses() {
  // The first pass to finish may have begun before this call; the second lies wholly after it.
  return WaitPasses([](void*) { return cmgr_manager_passes(); }, nullptr, 2);
}

bool WaitReaderPasses(int slot) {
  cmgr_connection* c = cmgr_connection_find(slot);
  if (!c) return false;
  return WaitPasses([](void* u) { return static_cast<cmgr_connection*>(u)->passes.load(); }, c, 2);
}

LinkTest::LinkTest() {
  ftdibus_backend_select("simulated");
  ftdisim_clear();
  InstallFakeTime(1000000);
  static std::atomic<int> folders{0};
  folder_ = testenv::InstallRoot() + "/irgun" + std::to_string(folders.fetch_add(1));
  testenv::WriteFile(folder_ + "/.keep", "");
  guninfoPath_ = folder_ + "/guninfo.txt";
  cmgr_guninfo_path_set(guninfoPath_.c_str());
  irt_systemSetCabinetType(6);
  irt_errorTableInit();
  cmgr_stats_init();
}

LinkTest::~LinkTest() {
  // The library and the link stop while the guns still exist, because the bus calls back into each
  // gun through a raw pointer. The hooks and the fake clock go only after the code that uses them
  // has stopped.
  irt_systemQuit();
  cmgr_quit();
  guns.clear();
  ftdisim_clear();
  *irt_aimServices() = IrtAimServices{};
  irt_systemSetBulkResetCallback(nullptr);
  irt_systemSetBusyCallback(nullptr);
  irt_systemSetSystemResetCallback(nullptr);
  cmgr_guninfo_path_set(nullptr);
  RemoveFakeTime();
  testenv::RemoveTree(folder_);
}

IrGunSim* LinkTest::AddGun(const IrGunSim::Config& config) {
  guns.push_back(std::make_unique<IrGunSim>(config));
  return guns.back().get();
}

IrGunSim* LinkTest::AddGun(const std::string& serial) {
  IrGunSim::Config config;
  config.serial = serial;
  return AddGun(config);
}

bool LinkTest::WaitConsumed() {
  return iotest::Eventually([&] {
    for (auto& g : guns) {
      if (ftdisim_pending(g->slot()) > 0) return false;
    }
    return true;
  });
}

void LinkTest::Advance(int32_t ms, int32_t step) {
  if (step <= 0) {
    // With no step given, the smallest frame wins: guns at 10 and 8 ms make 50 ms pass in steps of
    // 8, the last one 2.
    step = ms;
    for (auto& g : guns) step = std::min(step, g->config().frameMs);
  }
  // A step of zero would leave the clock where it is, and the loop would never end.
  if (step <= 0) step = 1;
  int32_t end = Now() + ms;
  while (Now() - end < 0) {
    int32_t next = std::min(end, Now() + step);
    SetNow(next);
    for (auto& g : guns) g->Tick(next);
    WaitConsumed();
  }
}

bool LinkTest::WaitConnected(int slot) {
  return iotest::Eventually([&] {
    // A reader that has been asked to stop still holds its slot until the manager reaps it.
    cmgr_connection* c = cmgr_connection_find(slot);
    // A finished pass shows that the reader is running, not just that its slot is taken.
    return c && !c->stopRequest.load() && !c->readerEnded.load() && c->passes.load() > 0;
  });
}

bool LinkTest::WaitDisconnected(int slot) {
  return iotest::Eventually([&] { return cmgr_connected_get(slot) == 0; });
}

}  // namespace irtest
