/*
 * Plays a card terminal at the far end of a simulated serial line, so that a test can script its
 * answers. Pump cuts the incoming bytes into frames, keeping their XML in requests_ and protocol
 * errors in faults_. It runs only when called, directly or through WaitForRequests. Replies are
 * built as XML and framed by SendXml, while SendRaw and SendRawLength write bytes past the
 * framing. While the simulator exists, the port listing hook reports its line as a USB device.
 */
#include "tests/support/b8_sim.h"

#include <stdio.h>

#include <chrono>
#include <thread>

#include "io/serialport.h"

namespace iotest {

namespace {

// The simulator being listed, not owned. There is one slot, so the latest one constructed takes
// it.
B8TerminalSim* gListed;

// Returns the number of entries written: 0 without a simulator or without room.
int ListTerminal(serialport_info* out, int max) {
  if (!gListed || max < 1) return 0;
  snprintf(out[0].path, sizeof out[0].path, "%s", gListed->link().c_str());
  out[0].usbVid = gListed->vid();
  out[0].usbPid = gListed->pid();
  return 1;
}

}  // namespace

// Works through the input one character at a time, so the ampersand of an entity just written is
// not escaped again. Quotes pass unchanged, so the result suits element text, not attribute
// values.
std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

B8TerminalSim::B8TerminalSim(const std::string& folder, int usbVid, int usbPid)
    : line_(new SimSerialLine(folder + "/ttyACM0")), vid_(usbVid), pid_(usbPid) {
  gListed = this;
  serialport_list_hook_set(ListTerminal);
}

B8TerminalSim::~B8TerminalSim() {
  serialport_list_hook_set(nullptr);
  gListed = nullptr;
}

// Layout: 0xC2, XML length in two bytes with the high one first, XML, then an XOR of all but the
// head. For "A" that is C2 00 01 41 and LRC 40. A bad LRC is XORed with 0x5A, so it always
// differs.
std::string B8TerminalSim::Frame(const std::string& xml, bool badLrc) {
  std::string f;
  f += (char)0xC2;
  f += (char)(xml.size() >> 8);
  f += (char)(xml.size() & 0xFF);
  f += xml;
  uint8_t lrc = 0;
  for (size_t i = 1; i < f.size(); i++) lrc ^= (uint8_t)f[i];
  f += (char)(badLrc ? lrc ^ 0x5A : lrc);
  return f;
}

void B8TerminalSim::Pump() {
  // An incomplete frame stays in pending_ until later calls bring the rest.
  pending_ += line_->Read();
  for (;;) {
    size_t head = pending_.find((char)0xC2);
    if (head == std::string::npos) {
      if (!pending_.empty()) faults_.push_back("bytes before a frame head");
      pending_.clear();
      return;
    }
    if (head > 0) {
      faults_.push_back("bytes before a frame head");
      pending_.erase(0, head);
    }
    if (pending_.size() < 3) return;
    const size_t n = ((uint8_t)pending_[1] << 8) | (uint8_t)pending_[2];
    // Checked before the wait for the body, so an excessive length is noted even if the body never
    // comes.
    if (n > 4091) faults_.push_back("length above 4091");
    // The 4 is head, two length bytes and LRC.
    if (pending_.size() < n + 4) return;
    uint8_t lrc = 0;
    for (size_t i = 1; i < n + 3; i++) lrc ^= (uint8_t)pending_[i];
    if (lrc != (uint8_t)pending_[n + 3]) faults_.push_back("LRC mismatch");
    // A request with a wrong LRC is kept as well; only faults_ tells.
    requests_.push_back(pending_.substr(3, n));
    pending_.erase(0, n + 4);
  }
}

// The count is the total in requests_, not new arrivals. Gives up after 20 seconds.
bool B8TerminalSim::WaitForRequests(size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    Pump();
    if (requests_.size() >= count) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void B8TerminalSim::SendXml(const std::string& xml) {
  line_->Write(Frame(xml, badLrc_));
  // A bad LRC spoils one frame only.
  badLrc_ = false;
}

// Arguments go in unescaped, so records must already be XML.
void B8TerminalSim::SendCommandReply(const std::string& cmdId, const std::string& records,
                                     const std::string& status) {
  SendXml("<Resp><Cmd><CmdId>" + cmdId + "</CmdId><CmdStatus>" + status + "</CmdStatus></Cmd>" +
          records + "</Resp>");
}

void B8TerminalSim::SendTxnStart(const std::string& cardNumber, const std::string& reference,
                                 int authAmount) {
  SendCommandReply("TxnStartResp", "<Txn><TxnType>Sale</TxnType><AuthAmt>" +
                                       std::to_string(authAmount) + "</AuthAmt><CardNum>" +
                                       cardNumber + "</CardNum><RefNum>" + reference +
                                       "</RefNum></Txn>");
}

// Same command id as SendTxnStart, but with a NonTxn record. Track data is raw text, hence the
// escaping.
void B8TerminalSim::SendCardData(const std::string& track1, const std::string& track2) {
  SendCommandReply("TxnStartResp", "<NonTxn><Track1Data>" + XmlText(track1) +
                                       "</Track1Data><Track2Data>" + XmlText(track2) +
                                       "</Track2Data></NonTxn>");
}

void B8TerminalSim::SendTxnStartEmpty() { SendCommandReply("TxnStartResp"); }
void B8TerminalSim::SendCancelReply() { SendCommandReply("TxnCancelResp"); }

void B8TerminalSim::SendResult() {
  SendCommandReply("TxnGetResultResp", "<Txn><TxnResult>1</TxnResult></Txn>");
}

void B8TerminalSim::SendInfo(const std::string& sysVer, const std::string& appVer,
                             const std::string& serial) {
  SendCommandReply("InfoMgmtResp", "<Info><Id>GetSystemVer</Id><SysVer>" + sysVer +
                                       "</SysVer><AppVer>" + appVer + "</AppVer><SerialNum>" +
                                       serial + "</SerialNum></Info>");
}

void B8TerminalSim::SendSystemReply(const std::string& id, const std::string& status) {
  SendCommandReply("SystemMgmtResp", "<Sys><Id>" + id + "</Id></Sys>", status);
}

void B8TerminalSim::SendEvent(int code) {
  SendXml("<Resp><Event><EventCode>" + std::to_string(code) + "</EventCode></Event></Resp>");
}

void B8TerminalSim::SendRaw(const std::string& bytes) { line_->Write(bytes); }

// Announces any length but sends 64 bytes and no LRC. Only the low 16 bits fit: 70000 goes out as
// 4464.
void B8TerminalSim::SendRawLength(int length) {
  std::string f;
  f += (char)0xC2;
  f += (char)((length >> 8) & 0xFF);
  f += (char)(length & 0xFF);
  f += std::string(64, 'x');
  line_->Write(f);
}

}  // namespace iotest
