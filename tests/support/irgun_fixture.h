// The light-gun library's test fixture: the simulated FTDI bus, the program's fake clock
// (tests/support/fake_clock.h), which only the test moves (the library's sleeps return after a
// short real pause and leave the clock alone), the library's
// messages kept in memory, and the gun table in a temporary folder. Advance moves the clock in
// frame steps, ticking every simulated gun, and waits until the readers have taken what the
// guns sent, so that every packet is stamped with the time it was sent.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/irgun_sim.h"

namespace irtest {

// The fake clock (its monotonic reading in ms) and the message capture, usable without the
// fixture class.
void InstallFakeTime(int32_t start);
void RemoveFakeTime();
int32_t Now();
void SetNow(int32_t ms);
std::vector<std::string> Messages();
bool HasMessage(const std::string& text);
bool WaitForMessage(const std::string& text);
void ClearMessages();

// A uint32 counter read through fn has moved past its value now and on by `more` (bounded
// wait for another thread's passes).
bool WaitPasses(uint32_t (*read)(void*), void* user, uint32_t more);
// The link manager has finished two more passes (a whole pass after the call has run).
bool WaitManagerPasses();
// The reader of the gun with that player slot has taken two more passes.
bool WaitReaderPasses(int slot);

class LinkTest {
 public:
  LinkTest();
  ~LinkTest();  // stops the library and the link, removes the guns, restores the hooks
  LinkTest(const LinkTest&) = delete;
  LinkTest& operator=(const LinkTest&) = delete;

  IrGunSim* AddGun(const IrGunSim::Config& config);
  IrGunSim* AddGun(const std::string& serial);
  // Moves the clock on by ms in steps of at most step ms (default: the guns' smallest frame),
  // ticking the guns and waiting until the readers have taken what was sent.
  void Advance(int32_t ms, int32_t step = 0);
  // Waits until every byte the guns sent has been read.
  bool WaitConsumed();
  // Waits until the gun with that player slot is connected and its reader runs (not one that
  // is ending) / until it is gone.
  bool WaitConnected(int slot);
  bool WaitDisconnected(int slot);
  std::string guninfoPath() const { return guninfoPath_; }

  std::vector<std::unique_ptr<IrGunSim>> guns;

 private:
  std::string folder_;
  std::string guninfoPath_;
};

}  // namespace irtest
