// Simulated USB magnetic-stripe card readers on the simulated USB bus:
//   XicoReaderSim  the "Xico 7104USB" (0C04:01C0): keeps every command text the host sends by
//                  control transfer and answers each with a status line; a swipe arrives as
//                  track lines ('!' track 1, '&' track 2, the data after "T<n> ") cut into
//                  8-byte packets (byte 1 the data count, at most 6 data bytes from byte 2).
//   Msr100ReaderSim the "MSR-100" (0801:0001, or C216:0180): a keyboard that types the tracks
//                  as 8-byte reports (modifier, 0, usage code), each key followed by a release.
// Reads wait for data at most their time-out (100 ms at most), so reader threads never spin.
// Either reader can be unplugged (the host's reads answer "gone").
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "io/usbdev.h"

namespace iotest {

class SimCardReader {
 public:
  SimCardReader(int vid, int pid);
  virtual ~SimCardReader();  // leaves the bus
  SimCardReader(const SimCardReader&) = delete;
  SimCardReader& operator=(const SimCardReader&) = delete;

  int slot() const { return slot_; }
  void Unplug();
  // Control transfers the host made (setup and data), in order.
  std::vector<usbdev_setup> Controls();
  // Packets handed out and still waiting.
  size_t Waiting();
  // While held, the host's reads wait without their time-out and take nothing (the reader in the
  // middle of sending); Release lets them go on.
  void Hold();
  void Release();
  // A read of the host is waiting while held.
  bool ReadHeld();

 protected:
  void Queue(const std::vector<uint8_t>& packet);
  // Packets the reader sends back to back (a whole line): no packet queued by another thread
  // (the status line answering a command) comes between them.
  void QueuePackets(const std::vector<std::vector<uint8_t>>& packets);
  virtual void OnControl(const usbdev_setup&) {}

 private:
  static int Read(void* user, int endpoint, int interrupt, uint8_t* data, int length,
                  int* transferred, unsigned timeout);
  static int Control(void* user, const usbdev_setup* setup, uint8_t* data);

  int slot_ = -1;
  std::mutex lock_;
  std::condition_variable queued_;
  std::deque<std::vector<uint8_t>> in_;
  bool held_ = false;
  int heldReads_ = 0;
  std::vector<usbdev_setup> controls_;
};

class XicoReaderSim : public SimCardReader {
 public:
  XicoReaderSim();
  // The command texts received ("L0\r", ...), in order.
  std::vector<std::string> Commands();
  // A whole line as the reader sends it (CR LF added), cut into packets.
  void SendLine(const std::string& line);
  // A swipe: a track-1 line with data t1 and a track-2 line with data t2 (an empty text sends
  // no line for that track).
  void Swipe(const std::string& t1, const std::string& t2);

 protected:
  void OnControl(const usbdev_setup& setup) override;
};

class Msr100ReaderSim : public SimCardReader {
 public:
  explicit Msr100ReaderSim(bool alternateIds = false);
  // Types text and a line feed (only characters the reader's keyboard has).
  void TypeLine(const std::string& text);
};

}  // namespace iotest
