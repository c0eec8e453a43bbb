/*
 * Simulates a bootloader that is driven through USB control requests alone. The bus calls Control,
 * which hands each request to Handle; there it is checked, counted, perhaps held, perhaps failed
 * on purpose, and only then applied to the flash image. The outcome stays in a status byte that
 * the host fetches with a separate read. One mutex guards the state shared by the bus side and the
 * test, and a condition variable lets a test stop a request midway and look around before it goes
 * on.
 */
#include "tests/support/vio_boot_sim.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

#include "io/usbsim.h"
#include "io/vio.h"

namespace iotest {

// The fill is deliberately not the erased value 0xFF, so programming without an erase shows up as
// a mismatch.
VioBootloaderSim::VioBootloaderSim() { memset(flash_, 0x5A, sizeof flash_); }

VioBootloaderSim::~VioBootloaderSim() {
  // A request still held would otherwise go on waiting on members that are about to be destroyed.
  Release();
  if (slot_ >= 0) usbsim_remove(slot_);
}

void VioBootloaderSim::Plug() {
  if (slot_ >= 0) {
    usbsim_reattach(slot_);
    return;
  }
  static const usbsim_device_ops ops = {nullptr, nullptr, Control, nullptr};
  usbsim_device_desc desc = {VIO_BOOT_VENDOR_ID, VIO_BOOT_PRODUCT_ID, 64, &ops, this};
  slot_ = usbsim_attach(&desc);
}

void VioBootloaderSim::Unplug() {
  if (slot_ >= 0) usbsim_detach(slot_);
}

void VioBootloaderSim::FailRange(int request, int first, int last, int times, bool stall) {
  std::lock_guard<std::mutex> hold(lock_);
  failures_.push_back({request, first, last, times, stall});
}

void VioBootloaderSim::HoldAt(int request, int first) {
  std::lock_guard<std::mutex> hold(lock_);
  holdRequest_ = request;
  holdFirst_ = first;
}

bool VioBootloaderSim::WaitHeld() {
  std::unique_lock<std::mutex> l(lock_);
  // The wait gives up after 20 seconds and returns false, so a request that never comes cannot
  // hang the test.
  return changed_.wait_for(l, std::chrono::seconds(20), [&] { return held_; });
}

void VioBootloaderSim::Release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    holdRequest_ = -1;
  }
  changed_.notify_all();
}

std::vector<uint8_t> VioBootloaderSim::Flash() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::vector<uint8_t>(flash_, flash_ + sizeof flash_);
}

int VioBootloaderSim::Requests(int request) {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const auto& r : requests_) {
    if (r.first.first == request) n += r.second;
  }
  return n;
}

int VioBootloaderSim::RequestsAt(int request, int first) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = requests_.find({request, first});
  return it == requests_.end() ? 0 : it->second;
}

std::vector<std::string> VioBootloaderSim::Faults() {
  std::lock_guard<std::mutex> hold(lock_);
  return faults_;
}

int VioBootloaderSim::Control(void* user, const usbdev_setup* setup, uint8_t* data) {
  return static_cast<VioBootloaderSim*>(user)->Handle(setup, data);
}

int VioBootloaderSim::Handle(const usbdev_setup* setup, uint8_t* data) {
  std::unique_lock<std::mutex> l(lock_);
  char text[128];
  if (setup->requestType == 0xC0 && setup->request == 0x8F) {
    if (setup->length != 1 || setup->value || setup->index) faults_.push_back("bad status read");
    if (setup->length < 1) return 0;
    data[0] = status_;
    return 1;
  }
  int request = setup->request;
  bool known =
      request == 0x82 || request == 0x87 || request == 0x81 || request == 0x85 || request == 0x84;
  if (setup->requestType != 0x40 || !known || setup->length != 8) {
    snprintf(text, sizeof text, "bad request type 0x%02X request 0x%02X length %d",
             setup->requestType, request, setup->length);
    faults_.push_back(text);
    return USBDEV_ERR_PIPE;
  }
  // Erase carries its start in index and its end in value; the other requests have them the other
  // way round and must span exactly eight bytes.
  int first = request == 0x82 ? setup->index : setup->value;
  int last = request == 0x82 ? setup->value : setup->index;
  if (last < first || (request != 0x82 && last - first != 7)) {
    snprintf(text, sizeof text, "request 0x%02X with range 0x%04X..0x%04X", request, first, last);
    faults_.push_back(text);
    return USBDEV_ERR_PIPE;
  }
  requests_[{request, first}]++;
  if (request == holdRequest_ && first == holdFirst_) {
    held_ = true;
    changed_.notify_all();
    // Waiting gives up the lock, so the test can read the flash or add failures meanwhile.
    // Failures are looked up afterwards, so one added during the hold still hits this request.
    changed_.wait(l, [&] { return holdRequest_ < 0; });
    held_ = false;
  }
  for (auto& f : failures_) {
    // A failure applies only when the request lies wholly inside its range. A count of 0 is used
    // up, and a negative one never runs out.
    if (f.request != request || first < f.first || last > f.last || f.times == 0) continue;
    if (f.times > 0) f.times--;
    status_ = 0;
    // Without a stall the transfer seems to succeed, and only the status of 0 tells the host that
    // nothing was done.
    return f.stall ? USBDEV_ERR_PIPE : 8;
  }
  switch (request) {
    case 0x82:
      for (int i = 0; i < 8; i++) {
        if (data[i] != 0xFF) faults_.push_back("erase without 0xFF data");
      }
      memset(flash_ + first, 0xFF, (size_t)(last - first + 1));
      status_ = 1;
      break;
    case 0x87: status_ = memcmp(flash_ + first, data, 8) == 0; break;
    case 0x81:
      // Programming can only clear bits, as in real flash. Writing 0x3C over an erased 0xFF gives
      // 0x3C and status 1; over 0x5A it gives 0x18 and status 0.
      for (int i = 0; i < 8; i++) flash_[first + i] &= data[i];
      status_ = memcmp(flash_ + first, data, 8) == 0;
      break;
    default: break;  // the finishing requests leave the status alone
  }
  return 8;
}

}  // namespace iotest
