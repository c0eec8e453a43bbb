/*
 * Simulates a USB packet device whose input a test queues and whose output it inspects. The
 * simulator calls the static Read and Write with the object as their user pointer, while the test
 * calls the other methods, so lock_ guards the shared state. HoldReads, WaitForHeldRead and
 * ReleaseReads let a test park a read, act while it is pending, and then let it finish.
 */
#include "tests/support/io_simdevice.h"

#include <string.h>

#include <chrono>

#include "io/usbsim.h"

namespace iotest {

SimPacketDevice::SimPacketDevice(int vid, int pid, int maxPacket) {
  // Static, so the table outlives the constructor; it is the same for each device, and the object
  // travels in the user field.
  static const usbsim_device_ops ops = {Read, Write, nullptr, nullptr};
  usbsim_device_desc desc = {vid, pid, maxPacket, &ops, this};
  slot_ = usbsim_attach(&desc);
}

SimPacketDevice::~SimPacketDevice() {
  // A read still parked in Read must wake before the object goes, or it would wait on a destroyed
  // condition variable.
  ReleaseReads();
  usbsim_remove(slot_);
}

void SimPacketDevice::Queue(const std::vector<uint8_t>& packet) {
  std::lock_guard<std::mutex> hold(lock_);
  in_.push_back(packet);
}

std::vector<std::vector<uint8_t>> SimPacketDevice::Written() {
  std::lock_guard<std::mutex> hold(lock_);
  return out_;
}

int SimPacketDevice::Reads() {
  std::lock_guard<std::mutex> hold(lock_);
  return reads_;
}

void SimPacketDevice::HoldReads() {
  std::lock_guard<std::mutex> hold(lock_);
  hold_ = true;
}

bool SimPacketDevice::WaitForHeldRead() {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return waiting_; });
}

void SimPacketDevice::ReleaseReads() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    hold_ = false;
  }
  changed_.notify_all();
}

int SimPacketDevice::ReadsAfterClose() {
  std::lock_guard<std::mutex> hold(lock_);
  return readsAfterClose_;
}

int SimPacketDevice::Read(void* user, int, int, uint8_t* data, int length, int* transferred,
                          unsigned) {
  SimPacketDevice* self = static_cast<SimPacketDevice*>(user);
  std::unique_lock<std::mutex> hold(self->lock_);
  // Counted on entry, so held reads and those that time out are included.
  self->reads_++;
  if (self->hold_) {
    self->waiting_ = true;
    self->changed_.notify_all();
    self->changed_.wait(hold, [&] { return !self->hold_; });
    self->waiting_ = false;
    // The lock is released around the call into the simulator, so this thread does not hold it
    // while in there.
    hold.unlock();
    usbsim_stats st;
    // Closed means that each open has its close: 1 and 1 is closed, 2 opens and 1 close is not.
    bool closed = usbsim_stats_get(self->slot_, &st) == 0 && st.closes >= st.opens;
    hold.lock();
    if (closed) self->readsAfterClose_++;
  }
  // Checked after the hold, so a packet queued while the read was parked is delivered on release.
  if (self->in_.empty()) return -3;  // time-out: nothing to send
  std::vector<uint8_t> packet = self->in_.front();
  self->in_.pop_front();
  // One packet for each read: a 64-byte packet read into 32 bytes gives the first 32, and the rest
  // is lost because the packet is already off the queue.
  int n = (int)packet.size() < length ? (int)packet.size() : length;
  memcpy(data, packet.data(), (size_t)n);
  *transferred = n;
  return 0;
}

int SimPacketDevice::Write(void* user, int, int, const uint8_t* data, int length, int* transferred,
                           unsigned) {
  SimPacketDevice* self = static_cast<SimPacketDevice*>(user);
  std::lock_guard<std::mutex> hold(self->lock_);
  // Each transfer becomes one entry, taken whole; holding reads does not delay writes.
  self->out_.emplace_back(data, data + length);
  *transferred = length;
  return 0;
}

}  // namespace iotest
