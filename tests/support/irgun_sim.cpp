/*
 * Plays the gun's side of the serial link. Tick turns clock time into frames, which
 * SendFrameLocked builds from the current spots, buttons and knobs and sends to the bus in one
 * piece. In the other direction the bus calls OnWrite, OnBitmode and OnPins, which either assemble
 * text commands and answer them or drive the flash, depending on the chip's mode. The test and the
 * bus callbacks share the state under lock_, which is not recursive, so the methods ending in
 * Locked expect it held and must not call the locking ones.
 */
#include "tests/support/irgun_sim.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "lightgun/ftdibus.h"

namespace irtest {

namespace {

// The width is a minimum: a value too large for it, such as 256 in two digits, comes out as "100"
// and shifts the fields behind it.
std::string Hex(int value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

int Sum(const std::string& bytes) {
  // Going through unsigned char keeps bytes above 0x7F from being added as negative numbers.
  unsigned sum = 0;
  for (unsigned char c : bytes) sum += c;
  return static_cast<int>(sum & 0xFF);
}

const ftdisim_device_ops kOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

IrGunSim::IrGunSim() : IrGunSim(Config()) {}

// Attaches the gun to the bus with itself as the callbacks' user pointer, which is why it cannot
// be copied. The strings come from config_, the gun's own copy, not from the caller's argument.
// The callback table is static and shared, as each gun fills in the same functions. baudType
// indexes the baud table, so it must be a valid index.
IrGunSim::IrGunSim(const Config& config) : config_(config) {
  static ftdisim_device_ops ops = kOps;
  ops.write = OnWrite;
  ops.bitmode = OnBitmode;
  ops.pins = OnPins;
  ftdisim_device_desc desc = {};
  desc.vid = CMGR_VID;
  desc.pid = CMGR_PID;
  desc.manufacturer = config_.manufacturer.c_str();
  desc.description = config_.description.c_str();
  desc.serial = config_.serial.c_str();
  desc.baud = cmgr_baud_table[config_.baudType];
  desc.ops = &ops;
  desc.user = this;
  slot_ = ftdisim_attach(&desc);
}

IrGunSim::~IrGunSim() {
  if (slot_ >= 0) ftdisim_remove(slot_);
}

// The checksum is the low byte of the sum over the body and the 'z', in two lower-case hex digits.
// "G000" adds up to 71 + 144 + 122 = 337, or 0x151, so the packet is "G000z51", and "G000z52" with
// a bad checksum.
std::string IrGunSim::Packet(const std::string& body, bool goodChecksum) {
  std::string p = body + "z";
  int sum = Sum(p);
  if (!goodChecksum) sum = (sum + 1) & 0xFF;
  if (!goodChecksum && sum == 0) sum = 1;  // "00" would pass any sum
  char digits[3];
  snprintf(digits, sizeof digits, "%02x", sum);
  return p + digits;
}

std::string IrGunSim::ButtonsPacket(int d0, int d1, int d2) {
  return Packet("G" + Hex(d0, 1) + Hex(d1, 1) + Hex(d2, 1));
}

// Layout 0 takes 16 characters a spot: x and y each multiplied by the pixel count, the count, and
// four zeros. A spot at x 100.5 with 10 pixels sends 1005 as "003ED". Layout 1 takes 6 characters,
// y before x, cut to whole pixels and without a size; its button digits travel at the end of the
// same packet.
std::string IrGunSim::SpotsPacket(const std::vector<cmgr_spot>& spots, int baudType, int d0, int d1,
                                  int d2) {
  std::string body = "X" + Hex(static_cast<int>(spots.size()), 2);
  for (const cmgr_spot& s : spots) {
    if (baudType == 0) {
      int count = static_cast<int>(s.size);
      body += Hex(static_cast<int>(lroundf(s.x * count)), 5) +
              Hex(static_cast<int>(lroundf(s.y * count)), 5) + Hex(count, 2) + "0000";
    } else {
      body += Hex(static_cast<int>(s.y), 3) + Hex(static_cast<int>(s.x), 3);
    }
  }
  if (baudType == 1) body += Hex(d0, 1) + Hex(d1, 1) + Hex(d2, 1);
  return Packet(body);
}

std::string IrGunSim::StatusPacket(const int words[4], uint8_t cameraBits, uint8_t version,
                                   int gunCode) {
  std::string body = "Y";
  for (int i = 0; i < 4; ++i) body += Hex(words[i], 4);
  body += Hex(cameraBits, 2) + Hex(version, 2) + Hex(gunCode, 2);
  return Packet(body);
}

void IrGunSim::SetSpots(const std::vector<cmgr_spot>& spots) {
  std::lock_guard<std::mutex> lock(lock_);
  spots_ = spots;
}

void IrGunSim::SetButtons(int d0, int d1, int d2) {
  std::lock_guard<std::mutex> lock(lock_);
  buttons_[0] = d0;
  buttons_[1] = d1;
  buttons_[2] = d2;
}

// The first call only starts the schedule at now, so a gun added late has no backlog to send.
// Later calls catch up frame by frame: with 10 ms frames and a start at 1000, Tick(1025) sends the
// frames of 1010 and 1020 and leaves 1030 due. frameMs must be above zero for the loop to end.
void IrGunSim::Tick(int32_t now) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!started_) {
    started_ = true;
    nextFrame_ = now;
    nextX_ = now;
  }
  while (nextFrame_ - now <= 0) {
    // Each frame sees its own due time, so the 'X' gap is measured from there and not from the end
    // of the tick.
    now_ = nextFrame_;
    SendFrameLocked();
    nextFrame_ += config_.frameMs;
  }
  now_ = now;
}

void IrGunSim::SendFrame() {
  std::lock_guard<std::mutex> lock(lock_);
  SendFrameLocked();
}

void IrGunSim::SendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(lock_);
  SendLocked(bytes);
}

void IrGunSim::SendFrameLocked() {
  std::string bytes;
  bool good = !badChecksums_;
  if (!silentG_) {
    bytes += Packet("G" + Hex(buttons_[0], 1) + Hex(buttons_[1], 1) + Hex(buttons_[2], 1), good);
  }
  // With a gap of 30 ms and 10 ms frames, every third frame carries an 'X' packet.
  bool xDue = xEveryMs_ <= 0 || now_ - nextX_ >= 0;
  if (!silentX_ && xDue) {
    std::vector<cmgr_spot> spots = spots_;
    std::string p = SpotsPacket(spots, config_.baudType, buttons_[0], buttons_[1], buttons_[2]);
    if (shortPackets_ && !spots.empty()) {
      // The count stays, one spot group goes.
      int group = config_.baudType == 0 ? 16 : 6;
      // Cuts off the 'z' and its two digits. The erase then starts at 3, behind the 'X' and the
      // two count digits, and Packet sums the shortened body afresh, so only the count is wrong.
      std::string body = p.substr(0, p.size() - 3);
      body.erase(3, static_cast<size_t>(group));
      p = Packet(body.substr(0, body.size()), good);
    } else if (!good) {
      p = Packet(p.substr(0, p.size() - 3), false);
    }
    bytes += p;
    if (xEveryMs_ > 0) nextX_ = now_ + xEveryMs_;
  }
  if (!silentY_) {
    int words[4] = {config_.statusWord0, 0, 0, 0};
    std::string p = StatusPacket(words, config_.cameraBits, config_.version, config_.gunCode);
    if (!good) p = Packet(p.substr(0, p.size() - 3), false);
    bytes += p;
  }
  SendLocked(bytes);
}

void IrGunSim::SendLocked(const std::string& bytes) {
  if (bytes.empty()) return;
  ftdisim_send(slot_, reinterpret_cast<const uint8_t*>(bytes.data()),
               static_cast<int>(bytes.size()));
}

// A command may arrive split over several writes, so its bytes gather in command_ until two digits
// follow the first 'z'. In bit-bang mode the bytes are pin states for the flash and never reach
// the command parser.
void IrGunSim::OnWrite(void* user, const uint8_t* data, int length) {
  IrGunSim* gun = static_cast<IrGunSim*>(user);
  std::lock_guard<std::mutex> lock(gun->lock_);
  if (gun->bitbang_) {
    for (int i = 0; i < length; ++i) gun->zeros_ += data[i] == 0;
    gun->flash_.Feed(data, length);
    return;
  }
  for (int i = 0; i < length; ++i) {
    char c = static_cast<char>(data[i]);
    // A new 'W' drops whatever was gathered before it, without recording a fault.
    if (c == 'W') gun->command_.clear();
    gun->command_ += c;
    size_t z = gun->command_.find('z');
    if (z != std::string::npos && gun->command_.size() == z + 3) {
      gun->HandleCommandLocked(gun->command_);
      gun->command_.clear();
    }
  }
}

void IrGunSim::OnBitmode(void* user, uint8_t, uint8_t mode) {
  IrGunSim* gun = static_cast<IrGunSim*>(user);
  std::lock_guard<std::mutex> lock(gun->lock_);
  if (mode == FTDIBUS_BITMODE_BITBANG) {
    gun->bitbang_ = true;
    gun->zeros_ = 0;
  } else {
    // The zero bytes are counted over the whole session, in a row or not, and judged only when the
    // mode changes away from bit-bang.
    if (gun->bitbang_ && gun->zeros_ >= 256) gun->fpgaResets_++;
    gun->bitbang_ = false;
  }
}

uint8_t IrGunSim::OnPins(void* user) {
  IrGunSim* gun = static_cast<IrGunSim*>(user);
  std::lock_guard<std::mutex> lock(gun->lock_);
  return gun->flash_.Pins();
}

void IrGunSim::SetChecksumBytes(int bytes) {
  std::lock_guard<std::mutex> lock(lock_);
  checksumBytes_ = bytes;
}

void IrGunSim::SetChecksumSilent(bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  checksumSilent_ = on;
}

void IrGunSim::SetChecksumWrong(bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  checksumWrong_ = on;
}

// Checks the host's packet by the same sum that Packet uses: "W1z" adds up to 258, or 0x102, so
// "W1z02" is accepted. A packet that fails is kept in faults_ and gets no answer.
void IrGunSim::HandleCommandLocked(const std::string& packet) {
  size_t z = packet.find('z');
  int received = static_cast<int>(strtol(packet.substr(z + 1, 2).c_str(), nullptr, 16));
  if (packet.size() < 2 || packet[0] != 'W' || Sum(packet.substr(0, z + 1)) != received) {
    faults_.push_back(packet);
    return;
  }
  std::string payload = packet.substr(2, z - 2);
  switch (packet[1]) {
    case '1': cameraResets_++; break;
    case '4': {
      // While no length is set, the fixed answer goes out whatever the silent and wrong knobs say.
      if (checksumBytes_ == 0) {
        SendLocked(Packet("S1234"));
      } else if (!checksumSilent_) {
        unsigned sum = (flash_.Checksum(checksumBytes_) + (checksumWrong_ ? 1u : 0u)) & 0xFFFF;
        char digits[5];
        snprintf(digits, sizeof digits, "%04X", sum);
        SendLocked(Packet(std::string("S") + digits));
      }
      break;
    }
    case '5': outputs_.push_back(payload); break;
    case '7': {
      versionRequests_++;
      int words[4] = {config_.statusWord0, 0, 0, 0};
      SendLocked(StatusPacket(words, config_.cameraBits, config_.version, config_.gunCode));
      break;
    }
    default: faults_.push_back(packet); break;
  }
}

void IrGunSim::SetBadChecksums(bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  badChecksums_ = on;
}
void IrGunSim::SetShortPackets(bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  shortPackets_ = on;
}
void IrGunSim::SetSilent(char kind, bool on) {
  std::lock_guard<std::mutex> lock(lock_);
  if (kind == 'G') silentG_ = on;
  if (kind == 'X') silentX_ = on;
  if (kind == 'Y') silentY_ = on;
}
void IrGunSim::SetXEveryMs(int ms) {
  std::lock_guard<std::mutex> lock(lock_);
  xEveryMs_ = ms;
  // Makes the next frame carry an 'X' packet, from which the new gap then counts.
  nextX_ = now_;
}
void IrGunSim::SetCameraBits(uint8_t bits) {
  std::lock_guard<std::mutex> lock(lock_);
  config_.cameraBits = bits;
}
void IrGunSim::SetStatusWord0(int value) {
  std::lock_guard<std::mutex> lock(lock_);
  config_.statusWord0 = value;
}
void IrGunSim::SetVersion(uint8_t version) {
  std::lock_guard<std::mutex> lock(lock_);
  config_.version = version;
}
void IrGunSim::Unplug() { ftdisim_detach(slot_); }
void IrGunSim::Plug() { ftdisim_reattach(slot_); }

int IrGunSim::CameraResets() {
  std::lock_guard<std::mutex> lock(lock_);
  return cameraResets_;
}
int IrGunSim::VersionRequests() {
  std::lock_guard<std::mutex> lock(lock_);
  return versionRequests_;
}
int IrGunSim::FpgaResets() {
  std::lock_guard<std::mutex> lock(lock_);
  return fpgaResets_;
}
std::vector<std::string> IrGunSim::Outputs() {
  std::lock_guard<std::mutex> lock(lock_);
  return outputs_;
}
std::vector<std::string> IrGunSim::Faults() {
  std::lock_guard<std::mutex> lock(lock_);
  return faults_;
}
ftdisim_stats IrGunSim::Stats() {
  ftdisim_stats s = {};
  ftdisim_stats_get(slot_, &s);
  return s;
}

}  // namespace irtest
