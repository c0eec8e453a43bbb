// The video player library: Ogg Theora clips decoded ahead on a manager's worker threads into a
// ring of frames per clip, read from a data source (memory, file, ...). The manager advances the
// clips' clocks; a clip hands out the frame due at its clock. Frames come in output mode 11
// (Y, U, V per pixel, chroma spread over the pixels it covers, rows packed, top row first) or
// 12 (the same with a fourth byte, 255). Audio and other streams are skipped. Seeking bisects
// the stream's pages by granule position and decodes on from the key frame before the target.
// A clip whose frame would not fit an int's bytes, whose picture is wider or taller than the
// manager's largest side, or whose coded frame is (beyond that side in whole macroblocks, or
// beyond the bytes one decoded frame may take) is refused with a line in the game log before
// anything is allocated for it.
// Depends on: core/gamelog, core/thread, libtheora's decoder, libogg, the standard threads.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vplay {

enum { OUTPUT_YUV = 11, OUTPUT_YUVA = 12 };

// The allocation functions of frame and work buffers (malloc and free until set; null keeps).
void SetAllocator(void* (*alloc)(size_t), void (*free)(void*));

class DataSource {
 public:
  virtual ~DataSource() {}
  // Up to n bytes from the position on; 0 at (or past) the end.
  virtual int read(void* dst, int n) = 0;
  virtual std::string describe() = 0;
  virtual void seek(uint64_t position) = 0;
  virtual uint64_t size() = 0;
  virtual uint64_t tell() = 0;
};

struct Frame {
  uint8_t* pixels;
  int number;  // 0-based frame index in the clip
};

// One plane of a decoded picture.
struct Plane {
  const uint8_t* data;
  int stride;
};
// Packs the width x height picture at (picX, picY) of Y, U and V planes (chroma halved across
// for xShift 1, down for yShift 1) into bpp (3 or 4, the fourth byte 255) bytes a pixel.
void PackYuv(const Plane planes[3], int xShift, int yShift, int picX, int picY, int width,
             int height, int bpp, uint8_t* out);

// The comments of a Theora stream, as (key, value) pairs split at the first '='.
using Comments = std::vector<std::pair<std::string, std::string>>;

// The comments of the clip's Theora stream: false when the source holds no Theora stream or
// its headers are damaged or cut short.
bool ReadComments(DataSource* source, Comments* out);

class Manager;

class Clip {
 public:
  int width() const;
  int height() const;
  int frameCount() const;
  float duration() const;  // seconds
  int outputMode() const;
  int readyFrames();
  int precachedFrames() const;  // the ring's size
  // The frame due at the clip's clock (later due frames pass over earlier ones), or null.
  Frame* nextFrame();
  void popFrame();
  // Takes the frame nextFrame returned out of the ring without handing it back to the workers:
  // its pixels stay as they are until releaseFrame gives it back (a seek leaves it held).
  void holdFrame();
  void releaseFrame(Frame* frame);
  bool isDone();
  void pause();
  void play();
  bool isPaused() const;
  void restart();
  void seek(float seconds);
  float time() const;

  struct Impl;
  Impl* d;
};

class Manager {
 public:
  explicit Manager(int workers);
  ~Manager();  // stops and joins the workers, destroys the clips left
  void setDefaultPrecache(int frames);
  // The largest picture side a clip may have (in pixels; 0, the start: no limit but the int
  // one and the bytes of a decoded frame): createClip refuses a wider or taller picture, or a
  // coded frame wider or taller than this side rounded up to whole macroblocks, before it
  // allocates anything for it.
  void setLargestPicture(int side);
  // A clip of the source (the manager owns neither); null when the source holds no readable
  // Theora stream. precache 0 takes the default.
  Clip* createClip(DataSource* source, int outputMode, int precache, int flags);
  // The same with the output mode chosen from the stream's comments, which are read once with
  // the rest of the headers (modeOf is called only for a readable stream).
  Clip* createClip(DataSource* source, const std::function<int(const Comments&)>& modeOf,
                   int precache, int flags);
  // Waits for a worker decoding it, then frees it.
  void destroyClip(Clip* clip);
  // Advances the clock of every playing clip (of only that clip when one is named). The workers
  // sleep until a clip has room for a frame: the frames it hands back (nextFrame passing over
  // due frames, popFrame, releaseFrame), a seek and a new clip wake them.
  void update(float seconds, Clip* only = nullptr);
  int workerCount() const;

  struct Impl;
  Impl* d;
};

}  // namespace vplay
