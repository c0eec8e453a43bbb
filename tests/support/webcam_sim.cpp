/*
 * Routes the webcam's device calls to one Camera object, which keeps the buffers and controls in
 * memory. Buffers pass from VIDIOC_REQBUFS through VIDIOC_QUERYBUF to mmap, then circulate between
 * VIDIOC_QBUF and VIDIOC_DQBUF. The frame source paints a buffer as it is dequeued, and the webcam
 * sees the pixels through its mapping of the same memory.
 */
#include "tests/support/webcam_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace webcamsim {
namespace {

// The device calls capture nothing and find their camera here, so one Camera may live at a time.
Camera* gCam = nullptr;

}  // namespace

Camera::Camera() {
  gCam = this;
  Flat(16, 128, 128);
  controls[0x980900] = {0, 255, 128, 128, 0, V4L2_CTRL_TYPE_INTEGER};
  controls[0x980901] = {0, 100, 50, 50, 0, V4L2_CTRL_TYPE_INTEGER};
  WebcamDeviceOps* ops = WebcamGetDeviceOps();
  ops->open = [](const char* path, int) {
    gCam->devicePath = path;
    gCam->opens++;
    return open("/dev/null", O_RDWR);  // a real descriptor for the descriptor calls
  };
  ops->close = [](int fd) {
    gCam->closes++;
    return close(fd);
  };
  ops->ioctl = [](int, unsigned long request, void* arg) { return gCam->Ioctl(request, arg); };
  ops->mmap = [](void*, size_t length, int, int, int, off_t offset) -> void* {
    // Undoes the offset VIDIOC_QUERYBUF gave out: buffer 3 has 0x300000, which divides back to 3.
    const size_t i = static_cast<size_t>(offset) / 0x100000;
    if (i >= gCam->buffers_.size() || length != gCam->buffers_[i].size()) return MAP_FAILED;
    gCam->maps++;
    return gCam->buffers_[i].data();
  };
  ops->munmap = [](void*, size_t) {
    gCam->unmaps++;
    return 0;
  };
}

Camera::~Camera() {
  // The webcam lets go of this camera's buffers through this camera: after the system calls are
  // back, its unmapping would take them as mapped pages of the process.
  WebcamClose();
  WebcamResetDeviceOps();
  gCam = nullptr;
}

void Camera::Flat(uint8_t y, uint8_t u, uint8_t v) {
  frameSource = [y, u, v](uint8_t* p, int w, int h) {
    // Two pixels share four bytes, Y U Y V, so a 640 x 480 frame takes 153600 rounds.
    for (int i = 0; i < w * h / 2; i++) {
      p[4 * i] = p[4 * i + 2] = y;
      p[4 * i + 1] = u;
      p[4 * i + 3] = v;
    }
  };
}

int Camera::Ioctl(unsigned long request, void* arg) {
  // Recorded before the failure lookup, so requests made to fail are listed too. An entry in
  // failWith keeps failing until the test removes it.
  requests.push_back(request);
  auto f = failWith.find(request);
  if (f != failWith.end()) {
    errno = f->second;
    return -1;
  }
  switch (request) {
    case VIDIOC_QUERYCAP: {
      v4l2_capability* c = static_cast<v4l2_capability*>(arg);
      memset(c, 0, sizeof *c);
      c->capabilities =
          (capture ? V4L2_CAP_VIDEO_CAPTURE : 0) | (streamingIo ? V4L2_CAP_STREAMING : 0);
      return 0;
    }
    case VIDIOC_S_FMT: {
      v4l2_format* f2 = static_cast<v4l2_format*>(arg);
      f2->fmt.pix.width = static_cast<uint32_t>(width);
      f2->fmt.pix.height = static_cast<uint32_t>(height);
      f2->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      v4l2_requestbuffers* r = static_cast<v4l2_requestbuffers*>(arg);
      // Sizes are fixed here, 614400 bytes at 640 x 480; width and height must not grow
      // afterwards, since the frame source writes by their current values. Mapped pointers hold
      // only until the next such request.
      buffers_.assign(r->count, std::vector<uint8_t>(size_t(width) * height * 2));
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      v4l2_buffer* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= buffers_.size()) break;
      b->length = static_cast<uint32_t>(buffers_[b->index].size());
      b->m.offset = b->index * 0x100000u;
      return 0;
    }
    case VIDIOC_QBUF: {
      v4l2_buffer* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= buffers_.size()) break;
      queued_.push_back(static_cast<int>(b->index));
      return 0;
    }
    case VIDIOC_DQBUF: {
      v4l2_buffer* b = static_cast<v4l2_buffer*>(arg);
      // An empty queue also gives EAGAIN, and the waiting frame stays counted.
      if (pending <= 0 || queued_.empty()) {
        errno = EAGAIN;
        return -1;
      }
      pending--;
      const int i = queued_.front();
      queued_.erase(queued_.begin());
      frameSource(buffers_[i].data(), width, height);
      // Only the answered index is false: buffer i has still been filled and taken off the queue.
      // Both knobs then reset, so they spoil one successful dequeue.
      b->index = static_cast<uint32_t>(badIndex >= 0 ? badIndex : i);
      b->bytesused = static_cast<uint32_t>(buffers_[i].size()) + extraBytes;
      badIndex = -1;
      extraBytes = 0;
      return 0;
    }
    case VIDIOC_STREAMON: streamOns++; return 0;
    // Buffers must be queued again before another dequeue can succeed; pending is kept.
    case VIDIOC_STREAMOFF: queued_.clear(); return 0;
    case VIDIOC_QUERYCTRL: {
      v4l2_queryctrl* q = static_cast<v4l2_queryctrl*>(arg);
      auto c = controls.find(q->id);
      if (c == controls.end()) break;
      q->minimum = c->second.minimum;
      q->maximum = c->second.maximum;
      q->default_value = c->second.defaultValue;
      q->flags = c->second.flags;
      q->type = c->second.type;
      snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "control %x", q->id);
      return 0;
    }
    case VIDIOC_S_CTRL:
    case VIDIOC_G_CTRL: {
      v4l2_control* c = static_cast<v4l2_control*>(arg);
      auto it = controls.find(c->id);
      if (it == controls.end()) break;
      if (request == VIDIOC_S_CTRL) {
        // Stored as given, without clamping to the control's minimum and maximum.
        it->second.value = c->value;
      } else {
        c->value = it->second.value;
      }
      return 0;
    }
    default: break;
  }
  // Cases that break out, for an unknown index or control, end here like unknown requests.
  errno = EINVAL;
  return -1;
}

}  // namespace webcamsim
