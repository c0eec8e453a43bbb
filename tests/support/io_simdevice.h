// A device for the simulated USB bus: hands out queued packets on reads (a read with nothing
// queued times out), keeps what is written to it, and can hold reads until the test lets them
// go, so a test can unplug it in the middle of a read.
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace iotest {

class SimPacketDevice {
 public:
  SimPacketDevice(int vid, int pid, int maxPacket = 64);
  ~SimPacketDevice();  // leaves the bus
  SimPacketDevice(const SimPacketDevice&) = delete;
  SimPacketDevice& operator=(const SimPacketDevice&) = delete;

  int slot() const { return slot_; }
  void Queue(const std::vector<uint8_t>& packet);
  std::vector<std::vector<uint8_t>> Written();
  int Reads();

  // While held, a read waits until ReleaseReads; WaitForHeldRead waits until one is waiting.
  void HoldReads();
  bool WaitForHeldRead();
  void ReleaseReads();
  // Held reads that came back after the host had closed the device under them.
  int ReadsAfterClose();

 private:
  static int Read(void* user, int endpoint, int interrupt, uint8_t* data, int length,
                  int* transferred, unsigned timeout);
  static int Write(void* user, int endpoint, int interrupt, const uint8_t* data, int length,
                   int* transferred, unsigned timeout);

  int slot_ = -1;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> in_;
  std::vector<std::vector<uint8_t>> out_;
  int reads_ = 0;
  bool hold_ = false;
  bool waiting_ = false;
  int readsAfterClose_ = 0;
};

}  // namespace iotest
