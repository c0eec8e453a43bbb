/*
 * Plays the controller's side of both links and judges what the host sends. The USB half keeps no
 * verdict of its own: each call to Faults goes through all the reports written so far and checks
 * them again. The serial half works step by step: Pump moves bytes from the line into a pending
 * buffer, cuts out the frames and sorts them into good frames and faults. Its frame and fault
 * lists therefore show only what arrived up to the last Pump.
 */
#include "tests/support/umc_sim.h"

#include <stdio.h>
#include <string.h>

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

UmcUsbSim::UmcUsbSim() : device_(UMC_VENDOR_ID, UMC_USB_PRODUCT_ID, 64) {}

std::vector<uint8_t> UmcUsbSim::Report(int type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> r(64, 0);
  r[0] = (uint8_t)type;
  // Bytes 1 and 2 stay zero. The limit of 60 ends the payload at byte 62, so it cannot run into
  // the sum in byte 63; the rest is dropped.
  for (size_t i = 0; i < payload.size() && i < 60; i++) r[3 + i] = payload[i];
  r[63] = Sum(r.data());
  return r;
}

std::vector<std::string> UmcUsbSim::Faults() {
  std::vector<std::string> faults;
  char text[96];
  int last = -1;
  for (const auto& r : device_.Written()) {
    if (r.size() != 64) {
      snprintf(text, sizeof text, "host wrote %d bytes", (int)r.size());
    } else if (Sum(r.data()) != r[63]) {
      snprintf(text, sizeof text, "report type %d with a wrong sum", r[0]);
    } else {
      // The counter is 16 bits, low byte first, and wraps: 65535 is followed by 0. The first sound
      // report may carry any number. A gap is reported once, since counting goes on from the new
      // number, but a report with a bad length or sum does not move the counter, so the sound one
      // after it is reported too.
      int sequence = r[1] | r[2] << 8;
      bool inStep = last < 0 || sequence == ((last + 1) & 0xFFFF);
      snprintf(text, sizeof text, "sequence %d after %d", sequence, last);
      last = sequence;
      if (inStep) continue;
    }
    faults.push_back(text);
  }
  return faults;
}

void UmcUsbSim::Unplug() { usbsim_detach(device_.slot()); }
void UmcUsbSim::Plug() { usbsim_reattach(device_.slot()); }

// ---------------------------------------------------------------------------------------------
// Serial variant

UmcSerialSim::UmcSerialSim(const std::string& nodePath) : line_(new SimSerialLine(nodePath)) {
  usbsim_device_desc desc = {UMC_VENDOR_ID, UMC_SERIAL_PRODUCT_ID, 64, nullptr, nullptr};
  slot_ = usbsim_attach(&desc);
  usbsim_kernel_driver(slot_, 1);  // the kernel's serial driver holds the adapter
}

UmcSerialSim::~UmcSerialSim() { usbsim_remove(slot_); }

int UmcSerialSim::AdapterResets() {
  usbsim_stats st;
  return usbsim_stats_get(slot_, &st) == 0 ? st.resets : -1;
}

std::string UmcSerialSim::Frame(char message, const std::string& fields) {
  // The three spaces hold the place of the two CRC digits and the closing 'z', which sealing fills
  // in; the length passed leaves them out.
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
    // An unfinished frame waits in the buffer for the next call, so a frame split over two reads
    // is still taken whole.
    if (end == std::string::npos) {
      pending_.erase(0, start);
      return;
    }
    std::string f = pending_.substr(start, end + 1 - start);
    pending_.erase(0, end + 1);
    // The shortest frame has five characters: 'W', the character, two CRC digits and 'z'. The hex
    // check starts after the character and covers the CRC digits too.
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
