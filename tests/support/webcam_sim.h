// A simulated Video4Linux2 camera behind the webcam's device table: it answers the
// capabilities, the format (offering another size when told), 16 buffers, queueing, dequeueing
// (EAGAIN when no frame waits) and the controls, with YUYV frames from a frame source. Any
// request can be made to fail, and a dequeue can hand back a bad index or byte count.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/webcam.h"

namespace webcamsim {

struct Control {
  int minimum, maximum, defaultValue, value;
  uint32_t flags;  // V4L2_CTRL_FLAG_*
  uint32_t type;   // V4L2_CTRL_TYPE_*
};

class Camera {
 public:
  // Installs itself into the webcam's device table; the destructor closes the webcam (while its
  // calls still come here) and puts the system calls back.
  Camera();
  ~Camera();
  int width = 640, height = 480;  // what S_FMT answers
  bool capture = true, streamingIo = true;
  // Fills one YUYV frame (width x height x 2 bytes); by default a flat (Y, U, V).
  std::function<void(uint8_t* yuyv, int width, int height)> frameSource;
  void Flat(uint8_t y, uint8_t u, uint8_t v);
  // Frames waiting to be dequeued; each DQBUF takes one (none: EAGAIN).
  int pending = 0;
  std::map<unsigned long, int> failWith;  // request -> errno of its failure
  int badIndex = -1;                      // >= 0: the next dequeue answers this index
  uint32_t extraBytes = 0;                // added to the next dequeue's byte count
  std::map<uint32_t, Control> controls;
  std::string devicePath;  // the path opened ("" before)
  int opens = 0, closes = 0, maps = 0, unmaps = 0, streamOns = 0;
  std::vector<unsigned long> requests;

  int Ioctl(unsigned long request, void* arg);

 private:
  std::vector<std::vector<uint8_t>> buffers_;
  std::vector<int> queued_;
};

}  // namespace webcamsim
