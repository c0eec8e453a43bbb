/*
 * Acts as the board's end of the serial line and holds the state that a host can change or ask
 * for. Bytes go from Pump, which cuts them at carriage returns, to Handle, which checks framing,
 * hex digits and CRC before it looks at the command. A line that passes changes the state and is
 * acknowledged; a line that fails in any check is only noted as a fault and gets no answer, so the
 * host sees silence. Messages to the host are built by Line, which seals them with the CRC.
 * Nothing runs by itself: the host gets no answer until the test calls Pump.
 */
#include "tests/support/vio2_sim.h"

#include <ctype.h>
#include <string.h>

#include "io/hexfield.h"
#include "io/vio2.h"

namespace iotest {

namespace {

std::string Hex(uint32_t value, int digits) {
  std::string s((size_t)digits, '0');
  hexfield_put(&s[0], value, digits);
  return s;
}

std::string HexBytes(const uint8_t* p, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += Hex(p[i], 2);
  return s;
}

bool UpperHex(const std::string& s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

uint32_t Field(const std::string& s, size_t at, int digits) {
  return hexfield_get(s.data() + at, digits);
}

// The last four bytes of the 1024-byte block hold its CRC-32, low byte first; the CRC is taken
// over the 1020 bytes before them.
uint32_t BlockCrc(const uint8_t* block) {
  return (uint32_t)block[1020] | (uint32_t)block[1021] << 8 | (uint32_t)block[1022] << 16 |
         (uint32_t)block[1023] << 24;
}

}  // namespace

Vio2BoardSim::Vio2BoardSim(const std::string& folder, const std::string& name)
    : line_(new SimSerialLine(folder + "/vio2." + name)) {
  vio2_cfg_default(config_);
  memset(receive_, 0, sizeof receive_);
  SetFirmwareText("VIO2 SIM 1.04");
}

std::string Vio2BoardSim::Line(int type, const std::string& body, bool lowerCaseCrc) {
  // Five spaces hold the place of the four CRC digits and the carriage return. With an empty body
  // the line is 8 characters long, with the CRC at 3 to 6, which is the range the lower-case loop
  // changes.
  std::string line = "\n" + Hex((uint32_t)type, 2) + body + std::string(5, ' ');
  int length = vio2_line_seal(&line[0], (int)line.size() - 5);
  if (lowerCaseCrc) {
    for (int i = length - 5; i < length - 1; i++) line[(size_t)i] = (char)tolower(line[(size_t)i]);
  }
  return line;
}

void Vio2BoardSim::SendRaw(const std::string& bytes) { line_->Write(bytes); }

void Vio2BoardSim::SendStatus() {
  SendRaw(Line(VIO2_MSG_STATUS, Hex(0x0104, 4) + Hex(configCrc_, 8) + HexBytes(firmware_, 32)));
}

void Vio2BoardSim::SendInputs() {
  std::string body;
  for (int pin = 0; pin < 32; pin++) {
    int kind = config_[pin * 8];
    // The first byte of each pin's 8-byte record is its kind, which decides how many digits the
    // value takes. The host can split the body only if it holds the same configuration, as there
    // are no separators.
    int width = (kind == 1 || kind == 2) ? 8 : (kind == 3 ? 1 : 3);
    body += Hex((uint32_t)kind, 1) + Hex(pins_[pin], width);
  }
  SendRaw(Line(VIO2_MSG_INPUTS, body));
}

void Vio2BoardSim::SendConfigPages() {
  for (int page = 0; page < 16; page++) {
    SendRaw(Line(VIO2_MSG_CONFIG_PAGE, Hex((uint32_t)page, 1) + HexBytes(config_ + 64 * page, 64)));
  }
}

void Vio2BoardSim::SendWatchdogStatus() {
  SendRaw(Line(VIO2_MSG_WATCHDOG,
               "00" + Hex(watchdogFired_, 2) + Hex(watchdogState_, 2) + Hex(watchdogCount_, 4)));
}

void Vio2BoardSim::SendK1Count(int slot) {
  SendRaw(Line(VIO2_MSG_PERIPHERAL, "01" + Hex((uint32_t)slot, 2) + Hex(k1Pulses_[slot & 15], 8)));
}

void Vio2BoardSim::ForgetConfig() {
  vio2_cfg_default(config_);
  configCrc_ = 0;
}

void Vio2BoardSim::SetPin(int pin, uint32_t value) {
  if (pin >= 0 && pin < 32) pins_[pin] = value;
}

void Vio2BoardSim::FireWatchdog() {
  watchdogFired_ = 1;
  watchdogState_ = 2;
  watchdogCount_++;
  SendWatchdogStatus();
}

void Vio2BoardSim::SetFirmwareText(const std::string& text) {
  // A shorter text is padded with zeros and a longer one is cut at 32 bytes. No terminator is
  // needed because the status message sends all 32.
  memset(firmware_, 0, sizeof firmware_);
  memcpy(firmware_, text.data(), text.size() < 32 ? text.size() : 32);
}

void Vio2BoardSim::Replace() {
  // Half a line from the old node must not be joined to the first bytes from the new one.
  pending_.clear();
  line_->Replace();
}

void Vio2BoardSim::Unplug() { line_->Unplug(); }

std::vector<std::string> Vio2BoardSim::LinesOfType(int type) const {
  std::vector<std::string> out;
  for (const auto& l : lines_) {
    if (l.size() >= 3 && (int)Field(l, 1, 2) == type) out.push_back(l);
  }
  return out;
}

void Vio2BoardSim::Fault(const std::string& what, const std::string& line) {
  std::string shown;
  for (char c : line) shown += (c == '\n') ? "\\n" : (c == '\r') ? "\\r" : std::string(1, c);
  faults_.push_back(what + ": " + shown);
}

void Vio2BoardSim::Pump() {
  pending_ += line_->Read();
  for (;;) {
    size_t end = pending_.find('\r');
    if (end == std::string::npos) return;
    std::string line = pending_.substr(0, end + 1);
    pending_.erase(0, end + 1);
    Handle(line);
  }
}

void Vio2BoardSim::Handle(const std::string& line) {
  // Eight characters are the minimum: line feed, two type digits, four CRC digits and carriage
  // return. The offsets below rely on it.
  if (line.size() < 8 || line[0] != '\n') return Fault("bad framing", line);
  std::string digits = line.substr(1, line.size() - 2);
  if (!UpperHex(digits)) return Fault("not upper-case hex", line);
  size_t crcAt = line.size() - 5;
  // The CRC covers the line feed, type, body and the closing carriage return, but not its own
  // digits, so the input is put together without them.
  std::string crcInput = line.substr(0, crcAt) + "\r";
  if (vio2_crc16((const uint8_t*)crcInput.data(), (int)crcInput.size()) != Field(line, crcAt, 4)) {
    return Fault("wrong CRC", line);
  }
  // The line is kept before its body is checked, so a line with a wrong body length is found both
  // here and among the faults.
  lines_.push_back(line);
  int type = (int)Field(line, 1, 2);
  std::string body = line.substr(3, crcAt - 3);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < body.size(); i += 2) bytes.push_back((uint8_t)Field(body, i, 2));
  std::string reply;
  switch (type) {
    case VIO2_CMD_CONFIG_PAGE: {
      // One page digit and 64 bytes of two digits each make 129.
      if (body.size() != 129) return Fault("page line of another length", line);
      int page = (int)Field(body, 0, 1);
      for (int i = 0; i < 64; i++) receive_[64 * page + i] = (uint8_t)Field(body, 1 + 2 * i, 2);
      pages_++;
      if (page == 15) {
        // Pages gather in a buffer of their own, and the configuration in force is replaced only
        // when the whole block passes. After a bad block the board goes on reporting the old CRC.
        if (vio2_crc32(receive_, 1020) != BlockCrc(receive_)) return Fault("block CRC", line);
        memcpy(config_, receive_, sizeof config_);
        configCrc_ = BlockCrc(config_);
      }
      break;
    }
    case VIO2_CMD_OUTPUTS: {
      // Pins 32 to 41 take one digit and the other 68 take three: 10 + 204 = 214.
      if (body.size() != 214) return Fault("outputs line of another length", line);
      size_t at = 0;
      for (int pin = 0; pin < 78; pin++) {
        int width = (pin >= 32 && pin <= 41) ? 1 : 3;
        outputs_[pin] = Field(body, at, width);
        at += (size_t)width;
      }
      break;
    }
    case VIO2_CMD_VALUE:
      if (body.size() != 8) return Fault("value line of another length", line);
      reply = Line(VIO2_MSG_VALUE, body);
      break;
    case VIO2_CMD_PERIPHERAL:
      if (bytes.size() < 3) return Fault("short peripheral command", line);
      // Pulses add up per slot: the body 01020105 adds 5 to slot 2, and the reply carries the new
      // total, not the 5.
      if (bytes[0] == 1 && bytes[2] == 1 && bytes.size() == 4) {
        k1Pulses_[bytes[1] & 15] += bytes[3];
        reply = Line(VIO2_MSG_PERIPHERAL,
                     Hex(1, 2) + Hex(bytes[1], 2) + Hex(k1Pulses_[bytes[1] & 15], 8));
      }
      break;
    case VIO2_CMD_SETUP:
      if (body.size() != 16) return Fault("setup line of another length", line);
      break;
    case VIO2_CMD_EXTENDED: {
      if (body.size() < 10) return Fault("short extended command", line);
      uint32_t counter = Field(body, 0, 8);
      // The first command must carry 1. After a fault the expected number stays the same, so later
      // commands fail too until that number comes.
      if (counter != lastCounter7_ + 1) return Fault("extended counter out of step", line);
      lastCounter7_ = counter;
      break;
    }
    case VIO2_CMD_WATCHDOG: {
      if (body.size() != 6) return Fault("watchdog line of another length", line);
      int sub = (int)Field(body, 0, 2);
      uint32_t value = Field(body, 2, 4);
      if (sub == 0) {
        watchdogTimeout_ = (int)value;
        watchdogDisabled_ = 0;
      } else if (sub == 1) {
        watchdogDisabled_ = 1;
      } else if (sub == 2) {
        watchdogFired_ = 0;
        watchdogState_ = 0;
        watchdogCount_ = 0;
      }
      reply = Line(VIO2_MSG_WATCHDOG,
                   "00" + Hex(watchdogFired_, 2) + Hex(watchdogState_, 2) + Hex(watchdogCount_, 4));
      break;
    }
    default: return Fault("unknown command", line);
  }
  // The acknowledgement goes out ahead of any reply that carries data.
  SendRaw(Line(VIO2_MSG_ACK, ""));
  if (!reply.empty()) SendRaw(reply);
}

}  // namespace iotest
