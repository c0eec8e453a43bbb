// The VIO board's USB bootloader (15A2:0035) on the simulated bus, with a 64 KiB flash. It
// answers the five vendor requests (erase 0x82, compare 0x87, write 0x81, the finishing
// requests 0x85 and 0x84) and the status read (0xC0, 0x8F), whose one byte is 1 when the last
// request succeeded. Writing programs as flash does: bits only go from 1 to 0, so a block
// written without an erase reads back wrong.
//
// Knobs: a range can make a request fail (status 0, or a stalled transfer) a number of times or
// for ever; a request can be held at an address until the test lets it go. Requests that break
// the protocol (another length, an unknown request, a block that is not 8 bytes) are faults.
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "io/usbdev.h"

namespace iotest {

class VioBootloaderSim {
 public:
  VioBootloaderSim();  // not on the bus until Plug
  ~VioBootloaderSim();
  VioBootloaderSim(const VioBootloaderSim&) = delete;
  VioBootloaderSim& operator=(const VioBootloaderSim&) = delete;

  void Plug();
  void Unplug();
  int slot() const { return slot_; }

  // Requests of this kind whose block lies in first..last fail `times` times (-1: always);
  // with stall the transfer itself fails instead of the status.
  void FailRange(int request, int first, int last, int times, bool stall = false);
  // The next request of this kind at this first address waits until Release.
  void HoldAt(int request, int first);
  bool WaitHeld();
  void Release();

  std::vector<uint8_t> Flash();
  // Requests of a kind seen (all addresses, or those with this first address).
  int Requests(int request);
  int RequestsAt(int request, int first);
  std::vector<std::string> Faults();

 private:
  struct Failure {
    int request, first, last, times;
    bool stall;
  };
  static int Control(void* user, const usbdev_setup* setup, uint8_t* data);
  int Handle(const usbdev_setup* setup, uint8_t* data);

  int slot_ = -1;
  std::mutex lock_;
  std::condition_variable changed_;
  uint8_t flash_[0x10000];
  uint8_t status_ = 0;
  std::vector<Failure> failures_;
  std::map<std::pair<int, int>, int> requests_;
  std::vector<std::string> faults_;
  int holdRequest_ = -1, holdFirst_ = -1;
  bool held_ = false;
};

}  // namespace iotest
