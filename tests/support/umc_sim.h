// Simulated UMC controllers, one of each variant.
//
// UmcUsbSim is 0C70:0783 on the simulated USB bus (a SimPacketDevice): the host's read thread
// takes the reports the test queues (Report builds one with its sum); every report the host
// writes must be 64 bytes with a correct sum and a sequence counter one above the last, or it is
// a fault.
//
// UmcSerialSim is the USB-serial adapter 0C70:0784 on the simulated bus (which counts the
// adapter resets; the kernel's serial driver holds it) plus a pseudo-terminal behind a link that
// stands in for "/dev/umc". Pump() takes the host's frames; each must be 'W', a character,
// upper-case hex fields, the right CRC-8 and 'z', or it is kept as a fault.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/io_simdevice.h"
#include "tests/support/sim_serial.h"

namespace iotest {

class UmcUsbSim {
 public:
  UmcUsbSim();
  int slot() const { return device_.slot(); }
  // The device on the bus: queued reports, reads held for a test, what the host wrote.
  SimPacketDevice& device() { return device_; }
  // A report to the host: type, payload from byte 3 (at most 60 bytes), sum in byte 63.
  static std::vector<uint8_t> Report(int type, const std::vector<uint8_t>& payload);
  void Queue(const std::vector<uint8_t>& report) { device_.Queue(report); }
  std::vector<std::vector<uint8_t>> Written() { return device_.Written(); }
  // What is wrong with the host's reports: another length, a wrong sum, a sequence counter
  // that is not one above the one before.
  std::vector<std::string> Faults();
  void Unplug();
  void Plug();

 private:
  SimPacketDevice device_;
};

class UmcSerialSim {
 public:
  explicit UmcSerialSim(const std::string& nodePath);
  ~UmcSerialSim();
  UmcSerialSim(const UmcSerialSim&) = delete;
  UmcSerialSim& operator=(const UmcSerialSim&) = delete;

  int adapterSlot() const { return slot_; }
  int AdapterResets();
  const std::string& node() const { return line_->link(); }

  // A frame: 'W', the character, the fields, the CRC-8 digits, 'z'.
  static std::string Frame(char message, const std::string& fields);
  void Send(const std::string& bytes);
  // Takes what the host wrote.
  void Pump();
  // The host's frames (whole), in order; those of one command character.
  const std::vector<std::string>& Frames() const { return frames_; }
  std::vector<std::string> FramesOf(char command) const;
  void ClearFrames() { frames_.clear(); }
  const std::vector<std::string>& Faults() const { return faults_; }
  void Unplug() { line_->Unplug(); }
  void Replace() { line_->Replace(); }

 private:
  int slot_ = -1;
  std::unique_ptr<SimSerialLine> line_;
  std::string pending_;
  std::vector<std::string> frames_;
  std::vector<std::string> faults_;
};

}  // namespace iotest
