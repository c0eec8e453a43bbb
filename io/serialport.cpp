/*
 * Opens a device node as a raw, non-blocking serial line and moves bytes over it, with the whole
 * state of a port kept in the caller's struct. A port starts in serialport_init, becomes usable
 * once serialport_open stores a descriptor, and counts as closed while fd is -1, which the other
 * calls test before they touch the descriptor. Reads and writes go straight to the descriptor and
 * wait in poll only as long as a time-out allows. Listing works without an open port and shares
 * just the hook pointer.
 */
#include "io/serialport.h"

#include <errno.h>
#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static serialport_list_fn gListHook;

// Must run before the first serialport_open, which closes a descriptor of 0 or more: a struct that
// was merely zeroed would have it close descriptor 0.
void serialport_init(serialport* port) {
  if (!port) return;
  port->fd = -1;
  port->device = 0;
  port->inode = 0;
  port->path[0] = '\0';
}

static speed_t SpeedCode(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
  }
}

int serialport_open(serialport* port, const char* path, int baud) {
  if (!port || !path) return -1;
  serialport_close(port);
  speed_t speed = baud == 0 ? 0 : SpeedCode(baud);
  // SpeedCode answers 0 for a rate it lacks, and 0 also stands for "keep the speed", so the
  // request is tested along with the code: 9600 goes on, 12345 ends in -3. The port's earlier
  // connection is closed by then.
  if (baud != 0 && !speed) return -3;
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios t;
  struct stat st;
  if (tcgetattr(fd, &t) != 0 || fstat(fd, &st) != 0) {
    close(fd);
    return -2;
  }
  cfmakeraw(&t);  // no input or output processing, no canonical mode, echo or signals, 8 bits
  t.c_cflag &= ~(tcflag_t)(PARENB | CSTOPB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY);
  // One byte satisfies a read, so that a read of nothing on this non-blocking port answers
  // EAGAIN and a read of 0 bytes means the far side hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (speed) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  tcflush(fd, TCIOFLUSH);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    return -2;
  }
  // Bytes that arrived between the first flush and the new settings were received under the old
  // ones, so they are dropped too.
  tcflush(fd, TCIOFLUSH);
  port->fd = fd;
  port->device = st.st_dev;
  port->inode = st.st_ino;
  snprintf(port->path, sizeof port->path, "%s", path);
  return 0;
}

int serialport_is_open(const serialport* port) { return port && port->fd >= 0; }

void serialport_close(serialport* port) {
  if (!port || port->fd < 0) return;
  close(port->fd);
  port->fd = -1;
}

int serialport_read(serialport* port, uint8_t* buffer, int size) {
  if (!serialport_is_open(port) || !buffer || size <= 0) return -1;
  for (;;) {
    ssize_t n = read(port->fd, buffer, (size_t)size);
    if (n > 0) return (int)n;
    if (n == 0) return -1;  // hung up
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

int serialport_read_timed(serialport* port, uint8_t* buffer, int size, int timeoutMs) {
  int n = serialport_read(port, buffer, size);
  if (n != 0 || timeoutMs <= 0) return n;
  struct pollfd r = {port->fd, POLLIN, 0};
  int ready = poll(&r, 1, timeoutMs);
  // A signal that interrupts the wait counts as no data, so the call may answer 0 before the
  // time-out.
  if (ready < 0 && errno != EINTR) return -1;
  // A hang-up also wakes poll, and the second read then turns it into -1.
  return ready > 0 ? serialport_read(port, buffer, size) : 0;
}

int serialport_write(serialport* port, const void* data, int length, int timeoutMs) {
  if (!serialport_is_open(port) || (!data && length > 0) || length < 0) return -1;
  const uint8_t* p = (const uint8_t*)data;
  int done = 0;
  while (done < length) {
    ssize_t n = write(port->fd, p + done, (size_t)(length - done));
    if (n > 0) {
      done += (int)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    struct pollfd w = {port->fd, POLLOUT, 0};
    int ready = poll(&w, 1, timeoutMs > 0 ? timeoutMs : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (w.revents & (POLLERR | POLLNVAL))) return -1;
    if (ready == 0) break;  // no room within the time-out
  }
  return done;
}

int serialport_flush(serialport* port) {
  if (!serialport_is_open(port)) return -1;
  return tcflush(port->fd, TCIOFLUSH) == 0 ? 0 : -1;
}

int serialport_node_replaced(const serialport* port) {
  if (!serialport_is_open(port)) return 0;
  struct stat st;
  // stat follows a link as open did, so a link that now leads elsewhere counts as replaced. Inode
  // numbers repeat between file systems, hence the device number is compared as well.
  if (stat(port->path, &st) != 0) return 1;
  return st.st_ino != port->inode || st.st_dev != port->device;
}

// ---------------------------------------------------------------------------------------------
// Listing

static int LibserialportList(serialport_info* out, int max) {
  struct sp_port** ports = nullptr;
  if (sp_list_ports(&ports) != SP_OK || !ports) return 0;
  int n = 0;
  for (int i = 0; ports[i] && n < max; i++) {
    const char* name = sp_get_port_name(ports[i]);
    if (!name) continue;
    serialport_info* info = &out[n++];
    snprintf(info->path, sizeof info->path, "%s", name);
    info->usbVid = 0;
    info->usbPid = 0;
    if (sp_get_port_transport(ports[i]) == SP_TRANSPORT_USB) {
      int vid = 0, pid = 0;
      if (sp_get_port_usb_vid_pid(ports[i], &vid, &pid) == SP_OK) {
        info->usbVid = vid;
        info->usbPid = pid;
      }
    }
  }
  sp_free_port_list(ports);
  return n;
}

int serialport_list(serialport_info* out, int max) {
  if (!out || max <= 0) return 0;
  int n = (gListHook ? gListHook : LibserialportList)(out, max);
  // The count is held to 0..max whatever the list function answers: -1 becomes 0, and 20 with a
  // max of 16 becomes 16.
  return n < 0 ? 0 : (n > max ? max : n);
}

void serialport_list_hook_set(serialport_list_fn fn) { gListHook = fn; }
