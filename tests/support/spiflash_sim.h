// An emulated SPI flash (the PROM behind a gun's FTDI chip) driven through bit-banged pin
// states: each byte the host writes in bit-bang mode is one state of the pins 0x02 clock, 0x08
// data in, 0x40 select (1 released); the flash samples data in on each falling clock edge while
// selected and shifts its answer out on the data-out pin (0x20, read with Pins()).
// Commands: write enable 0x06, write disable 0x04, bulk erase 0xC7, page program 0x02 and read
// 0x03 with a 24-bit address. Erase and program need write enable and clear it.
// Knobs: a stuck byte that keeps one value whatever is erased or programmed.
#pragma once
#include <stdint.h>

#include <vector>

namespace irtest {

class SpiFlashSim {
 public:
  static constexpr int kSize = 0x40000;

  SpiFlashSim();
  // One pin state after another.
  void Feed(const uint8_t* states, int length);
  uint8_t Pins() const;
  void SetStuckByte(int address, uint8_t value);
  uint8_t At(int address) const;
  // The 16-bit sum of the little-endian words of the first bytes.
  uint16_t Checksum(int bytes) const;
  int PagesProgrammed() const { return pagesProgrammed_; }
  int Erases() const { return erases_; }
  // The addresses of the read commands, in order.
  const std::vector<int>& Reads() const { return reads_; }

 private:
  void Falling(bool dataIn);
  void Released();
  uint8_t Read(int address) const;

  std::vector<uint8_t> memory_;
  int stuckAddress_ = -1;
  uint8_t stuckValue_ = 0;
  uint8_t previous_ = 0x4A;
  bool writeEnabled_ = false;
  int bits_ = 0;          // falling edges since select
  uint32_t command_ = 0;  // opcode and address as they come in
  std::vector<uint8_t> page_;
  uint8_t shift_ = 0;
  int pagesProgrammed_ = 0;
  int erases_ = 0;
  std::vector<int> reads_;
};

}  // namespace irtest
