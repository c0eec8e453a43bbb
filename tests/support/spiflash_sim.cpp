/*
 * Turns a stream of pin states into flash transactions. Feed compares each state with the one
 * before, kept across calls, so a transaction may span several buffers. Falling gathers opcode,
 * address and page data bit by bit; Released carries out erases, programs and write-enable
 * changes, while Pins answers a read as it is clocked.
 */
#include "tests/support/spiflash_sim.h"

namespace irtest {

namespace {
constexpr uint8_t kClock = 0x02, kDataIn = 0x08, kDataOut = 0x20, kRelease = 0x40;
}

SpiFlashSim::SpiFlashSim() : memory_(kSize, 0xFF) {}

void SpiFlashSim::Feed(const uint8_t* states, int length) {
  for (int i = 0; i < length; ++i) {
    uint8_t s = states[i];
    bool wasSelected = !(previous_ & kRelease), selected = !(s & kRelease);
    // A select change takes precedence: a clock edge in the same state is not counted as a bit.
    if (selected && !wasSelected) {
      bits_ = 0;
      command_ = 0;
      page_.clear();
      shift_ = 0;
    } else if (!selected && wasSelected) {
      Released();
    } else if (selected && (previous_ & kClock) && !(s & kClock)) {
      Falling((s & kDataIn) != 0);
    }
    previous_ = s;
  }
}

void SpiFlashSim::Falling(bool dataIn) {
  if (bits_ < 32) {
    command_ = (command_ << 1) | (dataIn ? 1u : 0u);
    ++bits_;
    if (bits_ == 32 && (command_ >> 24) == 0x03)
      reads_.push_back(static_cast<int>(command_ & 0xFFFFFF));
    return;
  }
  ++bits_;
  if ((command_ >> 24) == 0x02) {
    shift_ = static_cast<uint8_t>((shift_ << 1) | (dataIn ? 1 : 0));
    if ((bits_ - 32) % 8 == 0) page_.push_back(shift_);
  }
}

void SpiFlashSim::Released() {
  // After 8 bits the opcode still sits in the low byte of command_; after 32 it has moved to the
  // top.
  uint8_t opcode = static_cast<uint8_t>(bits_ >= 32 ? command_ >> 24 : command_);
  if (bits_ == 8 && opcode == 0x06) writeEnabled_ = true;
  if (bits_ == 8 && opcode == 0x04) writeEnabled_ = false;
  if (bits_ == 8 && opcode == 0xC7 && writeEnabled_) {
    memory_.assign(kSize, 0xFF);
    writeEnabled_ = false;
    ++erases_;
  }
  if (bits_ >= 32 && opcode == 0x02 && writeEnabled_) {
    int address = static_cast<int>(command_ & 0xFFFFFF);
    int base = address & ~0xFF;
    for (size_t i = 0; i < page_.size() && i < 256; ++i) {
      // The address wraps within its 256-byte page: data from 0x1FE goes to 0x1FE, 0x1FF, then
      // 0x100. Programming only clears bits, so 0x3C over 0xF0 leaves 0x30.
      int at = base + ((address + static_cast<int>(i)) & 0xFF);
      if (at < kSize) memory_[static_cast<size_t>(at)] &= page_[i];
    }
    writeEnabled_ = false;
    ++pagesProgrammed_;
  }
  bits_ = 0;
}

uint8_t SpiFlashSim::Read(int address) const {
  if (address == stuckAddress_) return stuckValue_;
  return address >= 0 && address < kSize ? memory_[static_cast<size_t>(address)] : 0xFF;
}

uint8_t SpiFlashSim::Pins() const {
  if ((previous_ & kRelease) || bits_ < 32 || (command_ >> 24) != 0x03) return 0;
  // Top bit first: with bits_ at 41, out is 9, which is bit 6 of the second byte.
  int out = bits_ - 32;
  int address = static_cast<int>(command_ & 0xFFFFFF) + out / 8;
  return (Read(address) >> (7 - out % 8)) & 1 ? kDataOut : 0;
}

void SpiFlashSim::SetStuckByte(int address, uint8_t value) {
  stuckAddress_ = address;
  stuckValue_ = value;
}

uint8_t SpiFlashSim::At(int address) const { return Read(address); }

uint16_t SpiFlashSim::Checksum(int bytes) const {
  uint16_t sum = 0;
  for (int i = 0; i + 1 < bytes; i += 2)
    sum = static_cast<uint16_t>(sum + (Read(i) | (Read(i + 1) << 8)));
  return sum;
}

}  // namespace irtest
