#include "tests/support/sim_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace iotest {

SimSerialLine::SimSerialLine(const std::string& linkPath) : link_(linkPath) { Open(); }

SimSerialLine::~SimSerialLine() {
  Close();
  unlink(link_.c_str());
}

// Points the link at target in one step, as a replugged device's node changes under its name.
void SimSerialLine::Point(const std::string& target) {
  std::string fresh = link_ + ".new";
  unlink(fresh.c_str());
  if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link_.c_str()) != 0) {
    unlink(fresh.c_str());
  }
}

// Opens a new pair while the old one (if any) is still open, so the new slave is another node
// (a pty's node number follows its index, which a closed pair gives back), points the link at
// it, then drops the old: the link never names a number given back, which another process's new
// pair may take at once (the lowest free one is handed out).
void SimSerialLine::Open() {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    if (master >= 0) close(master);
    return;
  }
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0) {
    // Raw from the start: nothing the device sends is taken as a line edit or echoed.
    struct termios t;
    if (tcgetattr(slave, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(slave, TCSANOW, &t);
    }
  }
  Point(name);
  Close();
  master_ = master;
  slave_ = slave;
}

void SimSerialLine::Close() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
}

std::string SimSerialLine::Read() {
  std::string out;
  if (master_ < 0) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, (size_t)n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out;
  }
}

bool SimSerialLine::Write(const std::string& bytes) {
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    struct pollfd p = {master_, POLLOUT, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
  }
  return master_ >= 0;
}

// The link first names a node that never exists (as an unplugged device's node is gone for
// good), then the pair closes.
void SimSerialLine::Unplug() {
  Point(link_ + ".unplugged");
  Close();
}

void SimSerialLine::Replace() { Open(); }

void SimSerialLine::Stall(bool stalled) {
  if (slave_ >= 0) tcflow(slave_, stalled ? TCOOFF : TCOON);
}

}  // namespace iotest
