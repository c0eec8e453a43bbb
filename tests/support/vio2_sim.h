// A simulated VIO2 board on a pseudo-terminal (SimSerialLine): its node is "vio2.<name>" in a
// folder that the test hands the board library as its scan folder.
//
// The board is driven by the test: Pump() takes every line the host wrote since the last call
// and answers it; the Send* calls hand the host a message, which the host's next poll reads.
// Every host line must carry a correct CRC-16/MODBUS and framing; anything else is kept as a
// fault (the fixture fails the test on faults).
//
// What it answers: an acknowledgement (0x86) for every command; a value reply (0x85) with the
// value of command 4; a watchdog status (0x89) after a watchdog command; a kind-1 count report
// (0x87) after coin-meter pulses (command 5 for kind 1). Configuration pages (command 2) are kept;
// after page 15 the board takes the block when its CRC-32 is right and reports that CRC from
// then on.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/sim_serial.h"

namespace iotest {

class Vio2BoardSim {
 public:
  Vio2BoardSim(const std::string& folder, const std::string& name = "A");

  const std::string& link() const { return line_->link(); }

  // Reads and answers what the host wrote.
  void Pump();

  // Messages to the host.
  void SendStatus();       // board word, configuration CRC, 32 status bytes
  void SendInputs();       // the 32 input pins, by the kinds of the board's configuration
  void SendConfigPages();  // the board's configuration as 16 pages
  void SendWatchdogStatus();
  void SendK1Count(int slot);
  void SendRaw(const std::string& bytes);
  // A whole line (line feed, type, body, CRC, carriage return); the CRC digits in lower case
  // when asked.
  static std::string Line(int type, const std::string& body, bool lowerCaseCrc = false);

  // The board's state.
  void ForgetConfig();                   // configuration CRC 0, configuration back to the default
  void SetPin(int pin, uint32_t value);  // an input pin's value (0..31)
  void FireWatchdog();                   // fired flag, state 2, count + 1
  void SetFirmwareText(const std::string& text);  // the status report's 32 bytes
  void Replace();                                 // another node behind the same name
  void Unplug();

  uint32_t ConfigCrc() const { return configCrc_; }
  const uint8_t* Config() const { return config_; }
  int PagesReceived() const { return pages_; }
  uint32_t Output(int pin) const { return outputs_[pin]; }
  int WatchdogTimeout() const { return watchdogTimeout_; }
  int WatchdogDisabled() const { return watchdogDisabled_; }
  uint32_t K1Pulses(int slot) const { return k1Pulses_[slot & 15]; }

  // Every host line (complete, with framing), in order; those of one command type.
  const std::vector<std::string>& Lines() const { return lines_; }
  std::vector<std::string> LinesOfType(int type) const;
  void ClearLines() { lines_.clear(); }
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  void Handle(const std::string& line);
  void Fault(const std::string& what, const std::string& line);

  std::unique_ptr<SimSerialLine> line_;
  std::string pending_;
  std::vector<std::string> lines_;
  std::vector<std::string> faults_;
  uint8_t config_[1024];
  uint8_t receive_[1024];
  uint32_t configCrc_ = 0;
  int pages_ = 0;
  uint32_t pins_[32] = {};
  uint32_t outputs_[78] = {};
  uint8_t firmware_[32] = {};
  int watchdogTimeout_ = 0;
  int watchdogDisabled_ = 0;
  uint32_t watchdogFired_ = 0, watchdogState_ = 0, watchdogCount_ = 0;
  uint32_t k1Pulses_[16] = {};
  uint32_t lastCounter7_ = 0;
};

}  // namespace iotest
