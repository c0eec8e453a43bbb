// Serial ports of the cabinet's devices (the VIO2 board and the UMC controller; the JAMMA board
// and the payment terminal later): a device node opened raw (8 data bits, no parity, one stop
// bit, no flow control, the given speed, non-blocking), reads that never wait, writes with a
// time-out, flushing, and a test whether the node at the port's path has been replaced since it
// was opened. It works alike on a real serial node and on a pseudo-terminal, so tests drive the
// devices' libraries over pty pairs.
//
// Ports are listed with their USB ids through libserialport (which cannot open a pty, so it is
// used only to list), behind a list function that tests replace.
// Depends on: POSIX termios, libserialport.
#pragma once
#include <stdint.h>
#include <sys/types.h>

struct serialport {
  int fd;        // -1 while closed
  dev_t device;  // of the node that was opened
  ino_t inode;
  char path[256];
};

// The closed state (every port starts here).
void serialport_init(serialport* port);
// Opens the node at path (a link is followed) at the speed in baud (0: the line keeps the speed
// it has, as for a USB serial device whose speed means nothing): 0; -1 the node cannot be
// opened; -2 the settings were refused (the port is closed again); -3 a speed without a setting.
// Both directions are flushed before and after the settings. An open port is closed first.
int serialport_open(serialport* port, const char* path, int baud);
int serialport_is_open(const serialport* port);
void serialport_close(serialport* port);
// Bytes read (1..size); 0 when nothing is waiting; -1 when the port failed (a read error, or the
// far side hung up). Never waits.
int serialport_read(serialport* port, uint8_t* buffer, int size);
// The same, waiting at most timeoutMs for a first byte: 0 when none came in that time.
int serialport_read_timed(serialport* port, uint8_t* buffer, int size, int timeoutMs);
// Writes the bytes, waiting at most timeoutMs each time the port has no room: the byte count
// written (less than length when the time ran out), or -1 on an error or a closed port.
int serialport_write(serialport* port, const void* data, int length, int timeoutMs);
// Discards what is waiting in both directions: 0, or -1.
int serialport_flush(serialport* port);
// 1 when the node at the port's path is gone or is another node than the one open, else 0
// (also 0 for a closed port).
int serialport_node_replaced(const serialport* port);

// A serial port found on the machine and, for a USB adapter, its ids (0 when none).
struct serialport_info {
  char path[256];
  int usbVid;
  int usbPid;
};
typedef int (*serialport_list_fn)(serialport_info* out, int max);
// Lists up to max ports: their count.
int serialport_list(serialport_info* out, int max);
// Replaces the list function (null: libserialport's list).
void serialport_list_hook_set(serialport_list_fn fn);
