/*
 * A background thread polls the pseudo-terminal, cuts the incoming bytes into frames, stores them
 * and writes the canned replies, while the test's thread reads the stored frames, changes the
 * replies and sends lines of its own. One mutex guards the frame list, the raw byte log, the reply
 * values and the writes to the line; the stop and answering flags are atomics and need no lock.
 * The thread lives from the constructor to the destructor, so a reply can go out at any moment
 * between the two.
 */
#include "tests/support/jamma_sim.h"

#include <stdlib.h>

#include <chrono>

namespace iotest {

JammaBoardSim::JammaBoardSim(const std::string& folder)
    : line_(new SimSerialLine(folder + "/ttyS0")) {
  // Started in the body, when the members that Run uses are already constructed.
  thread_ = std::thread([this] { Run(); });
}

JammaBoardSim::~JammaBoardSim() {
  // The flag has to be set before the join, which would otherwise wait forever; Run checks it once
  // per pass.
  stop_ = true;
  thread_.join();
}

std::string JammaBoardSim::Hex(const std::vector<uint8_t>& bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 0xF];
  }
  return s;
}

void JammaBoardSim::AddSideController() { side_.reset(new SimPacketDevice(0x0C70, 0x0774, 4)); }

std::vector<uint8_t> JammaBoardSim::SidePacket(int command, int value) {
  // The high digit of each byte gives its place (1 to 4) and the low digit carries four bits of
  // data: command 0x2A with value 0x05 becomes 12 2A 30 45. Bits above the low eight are dropped.
  return {(uint8_t)(0x10 | ((command >> 4) & 0xF)), (uint8_t)(0x20 | (command & 0xF)),
          (uint8_t)(0x30 | ((value >> 4) & 0xF)), (uint8_t)(0x40 | (value & 0xF))};
}

void JammaBoardSim::Run() {
  while (!stop_) {
    {
      // Held for the whole pass, so a line from SendRaw can't land between a frame and its reply.
      std::lock_guard<std::mutex> hold(lock_);
      const std::string in = line_->Read();
      written_ += in;
      pending_ += in;
      // A frame runs from its LF to the next LF (or to the end once its CR came).
      for (;;) {
        const size_t lf = pending_.find('\n');
        if (lf == std::string::npos) {
          // With no LF there is no start of a frame, so stray bytes are thrown away.
          pending_.clear();
          break;
        }
        const size_t next = pending_.find('\n', lf + 1);
        const size_t cr = pending_.find('\r', lf + 1);
        // A new LF ahead of the CR means the earlier frame was cut short. It is dropped and the
        // scan goes on from the new LF: "\nab\ns\r" yields only the frame "s".
        if (cr == std::string::npos || (next != std::string::npos && next < cr)) {
          if (next == std::string::npos) {
            // The frame is still arriving: it stays from its LF on and is completed by a later
            // pass.
            pending_.erase(0, lf);
            break;
          }
          pending_.erase(0, next);
          continue;
        }
        Handle(pending_.substr(lf + 1, cr - lf - 1));
        pending_.erase(0, cr + 1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// One frame's text (letter and hex digits); the caller holds the lock.
void JammaBoardSim::Handle(const std::string& text) {
  if (text.empty()) return;
  JammaFrame f{text[0], {}};
  // Digits are taken in pairs and an odd last one is ignored: "v123" gives the single byte 0x12.
  for (size_t i = 1; i + 1 < text.size(); i += 2) {
    f.bytes.push_back((uint8_t)strtoul(text.substr(i, 2).c_str(), nullptr, 16));
  }
  // Stored before the answering check, so a silent board still records what the host sent.
  frames_.push_back(f);
  if (!answering_) return;
  switch (f.letter) {
    case 's': line_->Write("\ns" + Hex({0x00, 0xFF, 0xFF, 0xFF, dip_}, true) + "\r"); break;
    case 'v': line_->Write("\nv" + Hex({version_[0], version_[1]}, true) + "\r"); break;
    case 'c': line_->Write("\nc" + Hex({0x00, 0x81}, false) + "\r"); break;
    case 'S': line_->Write("\nS" + Hex(switches_, false) + "\r"); break;
    default: break;
  }
}

std::vector<JammaFrame> JammaBoardSim::Frames() {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_;
}

std::vector<JammaFrame> JammaBoardSim::FramesOf(char letter) {
  std::vector<JammaFrame> out;
  // Frames takes the lock and returns a copy. Locking here as well would deadlock, as std::mutex
  // is not recursive.
  for (const JammaFrame& f : Frames()) {
    if (f.letter == letter) out.push_back(f);
  }
  return out;
}

void JammaBoardSim::ClearFrames() {
  std::lock_guard<std::mutex> hold(lock_);
  // The pending bytes stay, so a frame that is half received is still completed and recorded
  // afterwards.
  frames_.clear();
  written_.clear();
}

bool JammaBoardSim::WaitForFrames(char letter, size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Counts the frames kept since the last ClearFrames, not those that arrive after this call; a
  // count of 0 succeeds at once.
  while (FramesOf(letter).size() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string JammaBoardSim::Written() {
  std::lock_guard<std::mutex> hold(lock_);
  return written_;
}

void JammaBoardSim::SetVersion(uint8_t hi, uint8_t lo) {
  std::lock_guard<std::mutex> hold(lock_);
  version_[0] = hi;
  version_[1] = lo;
}

void JammaBoardSim::SetDip(uint8_t dip) {
  std::lock_guard<std::mutex> hold(lock_);
  dip_ = dip;
}

void JammaBoardSim::SetSwitches(const std::vector<uint8_t>& eight) {
  std::lock_guard<std::mutex> hold(lock_);
  switches_ = eight;
}

void JammaBoardSim::SendLine(const std::string& text) { SendRaw("\n" + text + "\r"); }

void JammaBoardSim::SendHex(char letter, const std::vector<uint8_t>& bytes) {
  SendLine(std::string(1, letter) + Hex(bytes, false));
}

void JammaBoardSim::SendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  line_->Write(bytes);
}

}  // namespace iotest
