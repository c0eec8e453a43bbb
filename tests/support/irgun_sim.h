// A simulated light gun on the simulated FTDI bus (lightgun/ftdisim.h): an FTDI chip with the
// strings "Kolvane, Inc." / "IRTrack - Rev. 2" and a serial, whose far side streams 'G', 'X'
// and 'Y' packets from a spot list in either baud layout, one frame every frameMs of the gun's
// clock, and answers and records the host's camera-reset, output and version requests.
//
// Time moves only through Tick (the link fixture ticks every gun with the link's fake clock).
// Knobs: bad checksums, short packets, silence of one packet kind, 'X' gaps, stuck camera bits,
// unplug and plug, and any number of guns (one object each).
//
// In bit-bang mode the chip's pins drive the gun's emulated SPI flash (tests/support/
// spiflash_sim.h). With a checksum length set, the gun answers checksum requests ('W4') with an
// 'S' packet of its flash's checksum over that many bytes; knobs make it silent or wrong.
#pragma once
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "lightgun/ftdisim.h"
#include "lightgun/gunlink.h"
#include "tests/support/spiflash_sim.h"

namespace irtest {

class IrGunSim {
 public:
  struct Config {
    std::string serial = "IRG00001";
    std::string manufacturer = "Kolvane, Inc.";
    std::string description = "IRTrack - Rev. 2";
    int baudType = 0;       // 0: 1,500,000 baud layout, 1: 230,400
    int frameMs = 10;       // a frame every frameMs
    int statusWord0 = 300;  // the camera's frame rate as the 'Y' packet reports it
    uint8_t cameraBits = 0;
    uint8_t version = 0x34;
    int gunCode = 1;
  };

  IrGunSim();
  explicit IrGunSim(const Config& config);
  ~IrGunSim();  // leaves the bus
  IrGunSim(const IrGunSim&) = delete;
  IrGunSim& operator=(const IrGunSim&) = delete;

  int slot() const { return slot_; }
  const Config& config() const { return config_; }

  // What every frame carries: spots in camera pixels (size = pixel count) and the three button
  // digits.
  void SetSpots(const std::vector<cmgr_spot>& spots);
  void SetButtons(int d0, int d1, int d2);
  // Moves the gun's clock to now (ms), sending every frame that falls due.
  void Tick(int32_t now);
  // Sends one frame / the given bytes at once.
  void SendFrame();
  void SendRaw(const std::string& bytes);

  // Knobs.
  void SetBadChecksums(bool on);
  void SetShortPackets(bool on);       // 'X' packets one spot group short of their count
  void SetSilent(char kind, bool on);  // 'G', 'X' or 'Y'
  void SetXEveryMs(int ms);            // 'X' packets only every ms (0: every frame)
  void SetCameraBits(uint8_t bits);
  void SetStatusWord0(int value);
  void SetVersion(uint8_t version);
  void Unplug();
  void Plug();
  // Flash checksum answers: bytes summed (0: the fixed answer "S1234"), silence, a wrong sum.
  void SetChecksumBytes(int bytes);
  void SetChecksumSilent(bool on);
  void SetChecksumWrong(bool on);
  // The emulated flash (use it while the host is not writing).
  SpiFlashSim& Flash() { return flash_; }

  // What the host did.
  int CameraResets();
  int VersionRequests();
  int FpgaResets();                    // bit-bang sessions of 256 zero bytes
  std::vector<std::string> Outputs();  // payloads of output commands, in order
  std::vector<std::string> Faults();   // host packets with a bad checksum or shape
  ftdisim_stats Stats();

  // Packet builders: a body (start letter and fields) with 'z' and its checksum.
  static std::string Packet(const std::string& body, bool goodChecksum = true);
  static std::string ButtonsPacket(int d0, int d1, int d2);
  static std::string SpotsPacket(const std::vector<cmgr_spot>& spots, int baudType, int d0 = 0,
                                 int d1 = 0, int d2 = 0);
  static std::string StatusPacket(const int words[4], uint8_t cameraBits, uint8_t version,
                                  int gunCode);

 private:
  static void OnWrite(void* user, const uint8_t* data, int length);
  static void OnBitmode(void* user, uint8_t mask, uint8_t mode);
  static uint8_t OnPins(void* user);
  void SendFrameLocked();
  void SendLocked(const std::string& bytes);
  void HandleCommandLocked(const std::string& packet);

  Config config_;
  int slot_ = -1;
  std::mutex lock_;
  std::vector<cmgr_spot> spots_;
  int buttons_[3] = {0, 0, 0};
  int32_t now_ = 0;
  int32_t nextFrame_ = 0;
  int32_t nextX_ = 0;
  bool started_ = false;
  bool badChecksums_ = false;
  bool shortPackets_ = false;
  bool silentG_ = false, silentX_ = false, silentY_ = false;
  int xEveryMs_ = 0;
  std::string command_;
  bool bitbang_ = false;
  int zeros_ = 0;
  int cameraResets_ = 0;
  int versionRequests_ = 0;
  int fpgaResets_ = 0;
  std::vector<std::string> outputs_;
  std::vector<std::string> faults_;
  SpiFlashSim flash_;
  int checksumBytes_ = 0;
  bool checksumSilent_ = false, checksumWrong_ = false;
};

}  // namespace irtest
