/*
 * Plays a card reader's side of USB transfers from an in-memory packet queue. Test calls and
 * command answers put packets in at the back, and the host's reads take them one at a time from
 * the front. The two readers differ in how they cut text into packets; the waiting, holding and
 * recording are shared. One mutex guards the queue, the hold state and the recorded transfers,
 * because the test and the host's reader may run on different threads.
 */
#include "tests/support/card_sim.h"

#include <string.h>

#include <chrono>

#include "io/usbsim.h"

namespace iotest {

SimCardReader::SimCardReader(int vid, int pid) {
  // Static, since the device description carries a pointer to this table; the object itself
  // travels as the user pointer, which Read and Control cast back.
  static const usbsim_device_ops ops = {Read, nullptr, Control, nullptr};
  usbsim_device_desc desc = {vid, pid, 8, &ops, this};
  slot_ = usbsim_attach(&desc);
}

SimCardReader::~SimCardReader() { usbsim_remove(slot_); }

void SimCardReader::Unplug() { usbsim_detach(slot_); }

std::vector<usbdev_setup> SimCardReader::Controls() {
  std::lock_guard<std::mutex> hold(lock_);
  return controls_;
}

size_t SimCardReader::Waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return in_.size();
}

void SimCardReader::Hold() {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = true;
}

// Lets a test wait until a host read is really blocked before it queues more or calls Release.
bool SimCardReader::ReadHeld() {
  std::lock_guard<std::mutex> hold(lock_);
  return heldReads_ > 0;
}

void SimCardReader::Release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = false;
  }
  queued_.notify_all();
}

void SimCardReader::Queue(const std::vector<uint8_t>& packet) { QueuePackets({packet}); }

void SimCardReader::QueuePackets(const std::vector<std::vector<uint8_t>>& packets) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    in_.insert(in_.end(), packets.begin(), packets.end());
  }
  queued_.notify_all();
}

// The deadline is fixed once, so wake-ups without data don't lengthen the wait. A time-out of 0 or
// 250 becomes 100 ms, while 20 stays 20.
int SimCardReader::Read(void* user, int, int, uint8_t* data, int length, int* transferred,
                        unsigned timeout) {
  SimCardReader* self = static_cast<SimCardReader*>(user);
  std::unique_lock<std::mutex> hold(self->lock_);
  const unsigned ms = timeout == 0 || timeout > 100 ? 100 : timeout;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (self->held_ || self->in_.empty()) {
    if (self->held_) {
      self->heldReads_++;
      // Packets queued during a hold wake this wait too, but the loop sees held_ and waits again.
      // The count drops and rises under one lock, so ReadHeld doesn't see a gap.
      self->queued_.wait(hold);
      self->heldReads_--;
    } else if (self->queued_.wait_until(hold, deadline) == std::cv_status::timeout &&
               !self->held_ && self->in_.empty()) {
      return USBDEV_ERR_TIMEOUT;
    }
  }
  std::vector<uint8_t> packet = self->in_.front();
  self->in_.pop_front();
  // A packet longer than the host's buffer is cut, and its rest is lost because the packet has
  // already left the queue.
  const int n = (int)packet.size() < length ? (int)packet.size() : length;
  memcpy(data, packet.data(), (size_t)n);
  *transferred = n;
  return 0;
}

int SimCardReader::Control(void* user, const usbdev_setup* setup, uint8_t*) {
  SimCardReader* self = static_cast<SimCardReader*>(user);
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    self->controls_.push_back(*setup);
  }
  // Called with the lock released: an override may queue an answer, which takes the same
  // non-recursive mutex and would deadlock.
  self->OnControl(*setup);
  return setup->length;
}

// ---- Xico 7104USB --------------------------------------------------------------------------

XicoReaderSim::XicoReaderSim() : SimCardReader(0x0C04, 0x01C0) {}

std::vector<std::string> XicoReaderSim::Commands() {
  std::vector<std::string> out;
  for (const usbdev_setup& s : Controls()) {
    // Keeps HID SET_REPORT requests for feature report 0 whose data starts with 0x02; byte 1 is
    // the text's length and the text follows from byte 2.
    if (s.requestType == 0x21 && s.request == 9 && s.value == 0x0300 && s.data[0] == 0x02) {
      out.emplace_back((const char*)s.data + 2, s.data[1]);
    }
  }
  return out;
}

void XicoReaderSim::OnControl(const usbdev_setup& setup) {
  // Every command is answered by a status line, which the host reads and passes over.
  std::string text((const char*)setup.data + 2, setup.data[1]);
  while (!text.empty() && text.back() == '\r') text.pop_back();
  // The command "L0\r" is answered with "^L0", and SendLine adds the line end.
  SendLine("^" + text);
}

void XicoReaderSim::SendLine(const std::string& line) {
  const std::string bytes = line + "\r\n";
  std::vector<std::vector<uint8_t>> packets;
  // "!T1 ABC" is 9 bytes with its CR LF, so it goes out as packets of 6 and 3 data bytes, the
  // unused tail left zero.
  for (size_t i = 0; i < bytes.size(); i += 6) {
    std::vector<uint8_t> packet(8, 0);
    const size_t n = bytes.size() - i < 6 ? bytes.size() - i : 6;
    packet[1] = (uint8_t)n;
    memcpy(packet.data() + 2, bytes.data() + i, n);
    packets.push_back(packet);
  }
  QueuePackets(packets);
}

// Each track is queued separately, so a status line may fall between the tracks but not inside
// one.
void XicoReaderSim::Swipe(const std::string& t1, const std::string& t2) {
  if (!t1.empty()) SendLine("!T1 " + t1);
  if (!t2.empty()) SendLine("&T2 " + t2);
}

// ---- MSR-100 -------------------------------------------------------------------------------

Msr100ReaderSim::Msr100ReaderSim(bool alternateIds)
    : SimCardReader(alternateIds ? 0xC216 : 0x0801, alternateIds ? 0x0180 : 0x0001) {}

// The key (usage code, shift) that types c on the reader's keyboard; usage 0 for none.
static void KeyOf(char c, uint8_t* usage, bool* shift) {
  static const struct {
    char c;
    uint8_t usage;
    bool shift;
  } kKeys[] = {{'\n', 0x28, false}, {' ', 0x2C, false}, {'-', 0x2D, false}, {'=', 0x2E, false},
               {'[', 0x2F, false},  {']', 0x30, false}, {';', 0x33, false}, {'\'', 0x34, false},
               {',', 0x36, false},  {'.', 0x37, false}, {'/', 0x38, false}, {'>', 0x32, false},
               {'!', 0x1E, true},   {'#', 0x20, true},  {'$', 0x21, true},  {'%', 0x22, true},
               {'^', 0x23, true},   {'&', 0x24, true},  {'*', 0x25, true},  {'(', 0x26, true},
               {')', 0x27, true},   {'+', 0x2E, true},  {':', 0x33, true},  {'"', 0x34, true},
               {'<', 0x36, true},   {'?', 0x38, true}};
  *usage = 0;
  *shift = false;
  // Letters and digits follow the HID usage order: 'C' gives 0x06 and '9' gives 0x26, with '0'
  // after '9' at 0x27. Lower-case letters match nothing and keep usage 0.
  if (c >= 'A' && c <= 'Z') {
    *usage = (uint8_t)(0x04 + c - 'A');
  } else if (c >= '1' && c <= '9') {
    *usage = (uint8_t)(0x1E + c - '1');
  } else if (c == '0') {
    *usage = 0x27;
  } else {
    for (const auto& k : kKeys) {
      if (k.c == c) {
        *usage = k.usage;
        *shift = k.shift;
      }
    }
  }
}

void Msr100ReaderSim::TypeLine(const std::string& text) {
  for (char c : text + "\n") {
    uint8_t usage = 0;
    bool shift = false;
    KeyOf(c, &usage, &shift);
    if (!usage) continue;
    Queue({(uint8_t)(shift ? 0x02 : 0x00), 0, usage, 0, 0, 0, 0, 0});
    // The release makes a repeated character count as a new press: "AA" is press, release, press,
    // release.
    Queue({0, 0, 0, 0, 0, 0, 0, 0});
  }
}

}  // namespace iotest
