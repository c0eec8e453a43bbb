#include "tests/support/umc_sim.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

#include "io/hexfield.h"
#include "io/umc.h"
#include "io/usbsim.h"

namespace iotest {

namespace {
uint8_t Sum(const uint8_t* r) {
  unsigned s = 0;
  for (int i = 0; i < 63; i++) s += r[i];
  return (uint8_t)s;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// USB variant

UmcUsbSim::UmcUsbSim() {
  static const usbsim_device_ops ops = {Read, Write, nullptr, nullptr};
  usbsim_device_desc desc = {UMC_VENDOR_ID, UMC_USB_PRODUCT_ID, 64, &ops, this};
  slot_ = usbsim_attach(&desc);
}

UmcUsbSim::~UmcUsbSim() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    plugged_ = false;
  }
  changed_.notify_all();
  usbsim_remove(slot_);
}

std::vector<uint8_t> UmcUsbSim::Report(int type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r(64, 0);
  r[0] = (uint8_t)type;
  for (size_t i = 0; i < payload.size() && i < 60; i++) r[3 + i] = payload[i];
  r[63] = Sum(r.data());
  return r;
}

void UmcUsbSim::Queue(const std::vector<uint8_t>& report) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    in_.push_back(report);
  }
  changed_.notify_all();
}

bool UmcUsbSim::WaitDrained() {
  std::unique_lock<std::mutex> l(lock_);
  return changed_.wait_for(l, std::chrono::seconds(20), [&] { return in_.empty(); });
}

std::vector<std::vector<uint8_t>> UmcUsbSim::Written() {
  std::lock_guard<std::mutex> hold(lock_);
  return out_;
}

std::vector<std::string> UmcUsbSim::Faults() {
  std::lock_guard<std::mutex> hold(lock_);
  return faults_;
}

void UmcUsbSim::Unplug() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    plugged_ = false;
  }
  usbsim_detach(slot_);
  changed_.notify_all();
}

void UmcUsbSim::Plug() {
  usbsim_reattach(slot_);
  std::lock_guard<std::mutex> hold(lock_);
  plugged_ = true;
}

void UmcUsbSim::HoldReads() {
  std::lock_guard<std::mutex> hold(lock_);
  hold_ = true;
}

bool UmcUsbSim::WaitForHeldRead() {
  std::unique_lock<std::mutex> l(lock_);
  return changed_.wait_for(l, std::chrono::seconds(20), [&] { return held_; });
}

void UmcUsbSim::ReleaseReads() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    hold_ = false;
  }
  changed_.notify_all();
}

int UmcUsbSim::ReadsAfterClose() {
  std::lock_guard<std::mutex> hold(lock_);
  return readsAfterClose_;
}

int UmcUsbSim::Read(void* user, int, int, uint8_t* data, int length, int* transferred,
                    unsigned timeout) {
  UmcUsbSim* self = static_cast<UmcUsbSim*>(user);
  std::unique_lock<std::mutex> l(self->lock_);
  if (self->hold_) {
    self->held_ = true;
    self->changed_.notify_all();
    self->changed_.wait(l, [&] { return !self->hold_; });
    self->held_ = false;
    l.unlock();
    usbsim_stats st;
    bool closed = usbsim_stats_get(self->slot_, &st) == 0 && st.closes >= st.opens;
    l.lock();
    if (closed) self->readsAfterClose_++;
    return -3;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  while (self->in_.empty()) {
    if (!self->plugged_) return -2;
    if (self->changed_.wait_until(l, until) == std::cv_status::timeout && self->in_.empty()) {
      return -3;
    }
  }
  std::vector<uint8_t> r = self->in_.front();
  self->in_.pop_front();
  int n = (int)r.size() < length ? (int)r.size() : length;
  memcpy(data, r.data(), (size_t)n);
  *transferred = n;
  self->changed_.notify_all();
  return 0;
}

int UmcUsbSim::Write(void* user, int, int, const uint8_t* data, int length, int* transferred,
                     unsigned) {
  UmcUsbSim* self = static_cast<UmcUsbSim*>(user);
  std::lock_guard<std::mutex> hold(self->lock_);
  char text[96];
  if (length != 64) {
    snprintf(text, sizeof text, "host wrote %d bytes", length);
    self->faults_.push_back(text);
  } else if (Sum(data) != data[63]) {
    snprintf(text, sizeof text, "report type %d with a wrong sum", data[0]);
    self->faults_.push_back(text);
  } else {
    int sequence = data[1] | data[2] << 8;
    if (self->lastSequence_ >= 0 && sequence != ((self->lastSequence_ + 1) & 0xFFFF)) {
      snprintf(text, sizeof text, "sequence %d after %d", sequence, self->lastSequence_);
      self->faults_.push_back(text);
    }
    self->lastSequence_ = sequence;
    self->out_.emplace_back(data, data + length);
  }
  *transferred = length;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Serial variant

UmcSerialSim::UmcSerialSim(const std::string& nodePath) : line_(new SimSerialLine(nodePath)) {
  usbsim_device_desc desc = {UMC_VENDOR_ID, UMC_SERIAL_PRODUCT_ID, 64, nullptr, nullptr};
  slot_ = usbsim_attach(&desc);
}

UmcSerialSim::~UmcSerialSim() { usbsim_remove(slot_); }

int UmcSerialSim::AdapterResets() {
  usbsim_stats st;
  return usbsim_stats_get(slot_, &st) == 0 ? st.resets : -1;
}

std::string UmcSerialSim::Frame(char message, const std::string& fields) {
  std::string f = std::string("W") + message + fields + "   ";
  umc_frame_seal(&f[0], (int)f.size() - 3);
  return f;
}

void UmcSerialSim::Send(const std::string& bytes) { line_->Write(bytes); }

void UmcSerialSim::Pump() {
  pending_ += line_->Read();
  for (;;) {
    size_t start = pending_.find('W');
    if (start == std::string::npos) {
      if (!pending_.empty()) faults_.push_back("bytes outside a frame: " + pending_);
      pending_.clear();
      return;
    }
    if (start > 0) faults_.push_back("bytes outside a frame: " + pending_.substr(0, start));
    size_t end = pending_.find('z', start);
    if (end == std::string::npos) {
      pending_.erase(0, start);
      return;
    }
    std::string f = pending_.substr(start, end + 1 - start);
    pending_.erase(0, end + 1);
    bool upper = f.size() >= 5;
    for (size_t i = 2; i + 1 < f.size(); i++) {
      char c = f[i];
      upper = upper && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    }
    if (!upper) {
      faults_.push_back("malformed frame: " + f);
      continue;
    }
    uint32_t crc = hexfield_get(f.data() + f.size() - 3, 2);
    if (umc_crc8((const uint8_t*)f.data(), (int)f.size() - 3) != crc) {
      faults_.push_back("wrong CRC: " + f);
      continue;
    }
    frames_.push_back(f);
  }
}

std::vector<std::string> UmcSerialSim::FramesOf(char command) const {
  std::vector<std::string> out;
  for (const auto& f : frames_) {
    if (f.size() > 1 && f[1] == command) out.push_back(f);
  }
  return out;
}

}  // namespace iotest
