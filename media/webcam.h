// Webcam capture: a Video4Linux2 camera (the first video device of the device folder) captured
// in YUYV through 16 memory-mapped buffers at 640 x 480 or the size the driver gives, converted
// to RGB on the CPU and uploaded into a live stream texture (by the cooperative process
// "WebcamUpdateProc" while streaming is on) and a snapshot texture. Device access goes through
// a table of functions (the system calls by default, a simulated camera in tests); the device
// folder and the udev program are settings. Messages go to standard output.
// Depends on: core (processes, pools, the udev program run as a child), io (USB devices), render
// (GL table, texture binding).
// Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

enum { WEBCAM_BUFFERS = 16, WEBCAM_CONTROLS = 10 };

struct WebcamDeviceOps {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
  int (*munmap)(void* addr, size_t length);
  int (*close)(int fd);
};
// The table in use (the system calls until replaced).
WebcamDeviceOps* WebcamGetDeviceOps();
void WebcamResetDeviceOps();
// Where the video devices are looked for ("/dev") and the udev program run for their USB ids
// ("udevadm", found through PATH).
void WebcamSetDeviceFolder(const char* folder);
void WebcamSetUdevProgram(const char* program);

// Opens and sets up the device: 0, or -1 with everything freed.
int WebcamOpen();
// Adds elapsedMs to the retry timer; from 60 s on (with allowed) tries WebcamOpen. 1 while the
// webcam is open or once 10 opens have failed (stop calling), else 0.
int WebcamRetryOpen(int elapsedMs, int allowed);
int WebcamIsOpen();
// Whether the camera's USB device (its ids as read at the last open) can be opened on the bus:
// 1, or 0 (also while no id is known). WebcamIsAvailable (-1): 1 when an open was tried and the
// webcam is not open; any other argument answers as WebcamIsPresent.
int WebcamIsPresent();
int WebcamIsAvailable(int what);
// On: starts capture and the process (once); off: stops both. Nothing while closed. 0, -1.
int WebcamSetStream(int on);
int WebcamTakeSnapshot();
uint32_t WebcamGetStreamTexture();
void WebcamStopStreamTexture();
void WebcamSetStreamTextureId(uint32_t texture);
uint32_t WebcamGetSnapshotTexture();
// Stops capture and closes the device: 1, or 0 when it was not open.
int WebcamClose();
// The last frame as RGB bytes (or its luminance), with its size; null while closed.
const uint8_t* WebcamGetFrame(int* width, int* height, int* size, int luminance);
// Queues the 16 buffers and switches streaming on: 0, or -1 (also while closed).
int WebcamStartCapture();
// One frame into the raw buffer, capture started first when it is off: 0 (also when no new
// frame came: the last one stays), -1 on a failed capture or a format other than YUYV or BGR.
int WebcamCaptureFrame();
// One capture converted to RGB; a failed capture closes the webcam (null).
const uint8_t* WebcamGrabRgb();
// The process's step: captures a frame, uploads it into the stream texture (or keeps its
// luminance).
void WebcamUpdateStep();
// Converts width x height pixels of YUYV into RGB bytes.
void WebcamYuyvToRgb(const uint8_t* yuyv, uint8_t* rgb, int width, int height);

// The USB ids of the device through the udev program (0 when it cannot run).
void WebcamReadUsbIds(const char* path, uint16_t* vendor, uint16_t* model);
// The first video device of the device folder into buffer ("<folder>/video0" when none).
void WebcamFindDevice(char* buffer, size_t size);
// 0 for 058f:3823, 1 for 090c:037c, else 2.
int WebcamModel();
uint16_t WebcamVendorId();
uint16_t WebcamModelId();

void WebcamGetControlRange(int index, int* minimum, int* maximum);
void WebcamSetControl(int index, int value);
int WebcamResetControl(int index, int* value);
