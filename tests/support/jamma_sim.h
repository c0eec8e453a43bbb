// A simulated JAMMA board on a pseudo-terminal (SimSerialLine at "<folder>/ttyS0"), with its
// optional USB side controller (0C70:0774) on the simulated USB bus.
//
// A thread of the board reads the host's frames (LF, letter, hex bytes, CR ...) and keeps them;
// it answers the queries at once: 's' with a status report (upper-case digits, as the probe reads
// them), 'v' with the version, 'c' with the configuration and 'S' with the switch report. The test
// sends the board's other lines ('t' tickets, gun reports, "*R", "*W") with SendLine.
#pragma once
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/io_simdevice.h"
#include "tests/support/sim_serial.h"

namespace iotest {

struct JammaFrame {
  char letter;
  std::vector<uint8_t> bytes;
};

class JammaBoardSim {
 public:
  explicit JammaBoardSim(const std::string& folder);
  ~JammaBoardSim();

  std::string path() const { return line_->link(); }

  // The host's frames so far; those of one letter; forgets them.
  std::vector<JammaFrame> Frames();
  std::vector<JammaFrame> FramesOf(char letter);
  void ClearFrames();
  bool WaitForFrames(char letter, size_t count);
  // Raw bytes the host wrote since the last ClearFrames.
  std::string Written();

  // The board's answers.
  void SetVersion(uint8_t hi, uint8_t lo);
  void SetDip(uint8_t dip);
  void SetSwitches(const std::vector<uint8_t>& eight);  // the 'S' report's bytes 1..8
  void SetAnswering(bool on) { answering_ = on; }

  // A line to the host: LF, text, CR.
  void SendLine(const std::string& text);
  // A line whose bytes after the letter are written as hexadecimal digits.
  void SendHex(char letter, const std::vector<uint8_t>& bytes);
  void SendRaw(const std::string& bytes);

  // Plugs the side controller into the simulated USB bus.
  void AddSideController();
  // The side controller (null without one) and one of its 4-byte packets.
  SimPacketDevice* side() { return side_.get(); }
  static std::vector<uint8_t> SidePacket(int command, int value);

 private:
  void Run();
  void Handle(const std::string& frame);
  static std::string Hex(const std::vector<uint8_t>& bytes, bool upper);

  std::unique_ptr<SimSerialLine> line_;
  std::unique_ptr<SimPacketDevice> side_;
  std::mutex lock_;
  std::vector<JammaFrame> frames_;
  std::string written_;
  std::string pending_;
  uint8_t version_[2] = {0x12, 0x59};
  uint8_t dip_ = 0x5A;
  std::vector<uint8_t> switches_ = {0x80, 0, 0, 0, 0, 0, 0, 0};
  std::atomic<bool> answering_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace iotest
