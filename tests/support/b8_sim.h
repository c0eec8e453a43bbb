// A simulated card payment terminal on a pseudo-terminal (SimSerialLine), at a node the test
// hands the driver through the replaceable serial port list (with USB ids of the test's choice).
//
// The terminal is driven by the test: Pump() takes every frame the host wrote since the last
// call, checks its head and LRC (a bad frame is kept as a fault) and keeps its XML; the Send*
// calls hand the host a reply frame. Knobs: a bad LRC on the next reply, a raw length (4,092 is
// one above the limit), and a stall that leaves no room for the host's writes.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/sim_serial.h"

namespace iotest {

class B8TerminalSim {
 public:
  B8TerminalSim(const std::string& folder, int usbVid = 0x1D5C, int usbPid = 0x0B08);
  ~B8TerminalSim();  // the port list goes back to the system's

  const std::string& link() const { return line_->link(); }
  int vid() const { return vid_; }
  int pid() const { return pid_; }

  // Reads the host's frames; their XML texts in order (Requests()), faults in Faults().
  void Pump();
  // Waits (bounded) until the host has sent `count` requests in all.
  bool WaitForRequests(size_t count);
  const std::vector<std::string>& Requests() const { return requests_; }
  const std::vector<std::string>& Faults() const { return faults_; }

  // Replies: the element texts go inside <Resp>...</Resp> after the command element.
  void SendXml(const std::string& xml);  // one frame of any XML text
  void SendCommandReply(const std::string& cmdId, const std::string& records = "",
                        const std::string& status = "0");
  void SendTxnStart(const std::string& cardNumber, const std::string& reference, int authAmount);
  void SendCardData(const std::string& track1, const std::string& track2);  // NonTxn, "<" as "&lt;"
  void SendTxnStartEmpty();
  void SendCancelReply();
  void SendResult();
  void SendInfo(const std::string& sysVer, const std::string& appVer, const std::string& serial);
  void SendSystemReply(const std::string& id, const std::string& status);
  void SendEvent(int code);

  // Knobs.
  void NextLrcBad() { badLrc_ = true; }
  void SendRawLength(int length);          // a frame head and a length of that value, then filler
  void SendRaw(const std::string& bytes);  // any bytes, as they are
  void Stall(bool stalled) { line_->Stall(stalled); }
  void Unplug() { line_->Unplug(); }

  // The frame of an XML text (head, length, XML, LRC).
  static std::string Frame(const std::string& xml, bool badLrc = false);

 private:
  std::unique_ptr<SimSerialLine> line_;
  int vid_, pid_;
  std::string pending_;
  std::vector<std::string> requests_;
  std::vector<std::string> faults_;
  bool badLrc_ = false;
};

// "&lt;", "&gt;" and "&amp;" for the characters a reply's text cannot carry.
std::string XmlText(const std::string& text);

}  // namespace iotest
