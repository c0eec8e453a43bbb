// A pseudo-terminal pair standing in for a serial device: the library under test opens the
// slave through a symbolic link (the device node's stand-in, in a temporary folder), the
// simulated device reads and writes the master. The line can be unplugged (the master closes,
// so the host's reads fail) and replaced (a new pair, the link re-pointed at its slave, so the
// host sees another node at the same path). The link never names a pty number the line gave back:
// another process may take it at once, and the host would open that process's pair.
#pragma once
#include <stdint.h>

#include <string>

namespace iotest {

class SimSerialLine {
 public:
  explicit SimSerialLine(const std::string& linkPath);
  ~SimSerialLine();  // closes the pair and removes the link
  SimSerialLine(const SimSerialLine&) = delete;
  SimSerialLine& operator=(const SimSerialLine&) = delete;

  const std::string& link() const { return link_; }
  bool plugged() const { return master_ >= 0; }
  // What the host wrote since the last call (never waits; empty when nothing came).
  std::string Read();
  // Hands bytes to the host: false when unplugged or the line stays full.
  bool Write(const std::string& bytes);
  // Closes the master: the host's reads fail until it is replaced.
  void Unplug();
  // A new pair behind the same link.
  void Replace();
  // Stops (true) or lets go on (false) the host's output: while stopped its writes find no room.
  void Stall(bool stalled);

 private:
  void Open();
  void Close();
  void Point(const std::string& target);
  std::string link_;
  int master_ = -1;
  int slave_ = -1;  // held open so the line keeps its settings while the host reopens
};

}  // namespace iotest
