/*
 * Plays Ogg Theora movies held in memory through one shared vplay manager. Opening a movie ties a
 * memory source, a clip and a handle together; each update then takes the clip's next frame,
 * points the handle's picture at it and moves the clip's time on. The picture lives either in the
 * clip's buffer, while a frame is held, or in the handle's own buffer. Initialisation must come
 * before opening. Shutdown takes the clips away but leaves the handles, which the caller still has
 * to close.
 */
#include "media/oggplayer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/videoplayer.h"
#include "render/video.h"

namespace {

// A movie block in memory that the caller owns.
class MemoryDataSource : public vplay::DataSource {
 public:
  // The bytes are not copied, so the block must outlive the clip that reads it.
  MemoryDataSource(const char* name, const uint8_t* data, uint64_t size)
      : name_(name ? name : ""), size_(size), data_(data) {}
  int read(void* dst, int n) override {
    // A seek may land past the end; testing that first keeps the subtraction below from wrapping.
    // With size 100 and position 90, a request for 64 bytes gives 10, the next one 0.
    if (n <= 0 || position_ >= size_) return 0;
    const uint64_t left = size_ - position_;
    const uint64_t count = uint64_t(n) < left ? uint64_t(n) : left;
    memcpy(dst, data_ + position_, count);
    position_ += count;
    return static_cast<int>(count);
  }
  std::string describe() override { return "T5:" + name_; }
  void seek(uint64_t position) override { position_ = position; }
  uint64_t size() override { return size_; }
  uint64_t tell() override { return position_; }

 private:
  std::string name_;
  uint64_t size_;
  uint64_t position_ = 0;
  const uint8_t* data_;
};

struct Wrapper {
  AllocFn alloc = nullptr;
  CallocFn zeroAlloc = nullptr;
  ReallocFn realloc = nullptr;
  FreeFn free = nullptr;
  Allocator allocator{};
  vplay::Manager* manager = nullptr;
  std::vector<oggplayer_handle*> open;  // handles whose clips the shutdown releases
} gW;

bool Yes(const vplay::Comments& comments, const char* key) {
  for (const auto& c : comments) {
    if (c.first == key && c.second == "yes") return true;
  }
  return false;
}

// With keepPicture, the frame shown is copied into the handle's own buffer first.
void DropClip(oggplayer_handle* h, bool keepPicture) {
  // A held frame belongs to the clip, so the picture must leave it before the clip is destroyed.
  if (h->held) {
    if (keepPicture && h->ownFrame) memcpy(h->ownFrame, h->frame, size_t(h->frameSize));
    h->frame = h->ownFrame;
    h->held = nullptr;
  }
  // The clip goes before the source it was created on.
  if (h->clip && gW.manager) gW.manager->destroyClip(h->clip);
  h->clip = nullptr;
  delete h->source;
  h->source = nullptr;
}

}  // namespace

int oggplayer_init(AllocFn alloc, CallocFn zeroAlloc, ReallocFn realloc, FreeFn free,
                   int precache) {
  gW.alloc = alloc;
  gW.zeroAlloc = zeroAlloc;
  gW.realloc = realloc;
  gW.free = free;
  AllocatorSet(&gW.allocator, alloc, free);
  vplay::SetAllocator(alloc, free);
  // A repeated call keeps the existing manager and changes only the allocators and the precache
  // count.
  if (!gW.manager) gW.manager = new vplay::Manager(4);
  gW.manager->setDefaultPrecache(precache > 0 ? precache : 60);
  return 0;
}

int oggplayer_shutdown() {
  // Needs the manager, so it runs before the delete. Handles keep their last picture and have no
  // clip from here on: updates return 2, and the other controls do nothing.
  for (oggplayer_handle* h : gW.open) DropClip(h, true);
  gW.open.clear();
  delete gW.manager;
  gW.manager = nullptr;
  return 0;
}

int oggplayer_workers() { return gW.manager ? gW.manager->workerCount() : 0; }

int oggplayer_open(const char* name, const void* data, int size, oggplayer_handle** handle) {
  if (!handle) {
    printf("oggplayer_open() error: null pointer\n");
    return -4;
  }
  *handle = nullptr;
  if (!gW.manager || !data || size <= 0) return -3;
  MemoryDataSource* source =
      new MemoryDataSource(name, static_cast<const uint8_t*>(data), static_cast<uint64_t>(size));
  oggplayer_handle* h =
      static_cast<oggplayer_handle*>(AllocatorAlloc(&gW.allocator, sizeof(oggplayer_handle)));
  if (!h) {
    printf("oggplayer_open() error: could not malloc\n");
    delete source;
    return -3;
  }
  memset(h, 0, sizeof *h);
  h->data = static_cast<const uint8_t*>(data);
  h->dataSize = size;
  // Set once the stream's comments were reached, so the message below is printed only for data
  // that never got that far.
  bool readable = false;
  auto modeOf = [&](const vplay::Comments& comments) {
    readable = true;
    h->headerCount = 3;
    // Stacked wins when a stream carries both comments; only colour alpha asks the decoder for a
    // fourth channel.
    h->alphaMode = Yes(comments, "alpha_stacked") ? OGG_ALPHA_STACKED
                   : Yes(comments, "alpha_color") ? OGG_ALPHA_COLOR
                                                  : OGG_ALPHA_NONE;
    return h->alphaMode == OGG_ALPHA_COLOR ? int(vplay::OUTPUT_YUVA) : int(vplay::OUTPUT_YUV);
  };
  // The picture is shown as one texture: a larger one is refused before the decoder and the
  // frames are made for it.
  gW.manager->setLargestPicture(VidMaxTextureSize());
  h->clip = gW.manager->createClip(source, modeOf, 0, 0);
  if (!h->clip) {
    if (!readable)
      printf("oggplayer_open() error: no readable Theora stream in %s\n", name ? name : "");
    // After a failed creation the source is still owned here.
    delete source;
    AllocatorFree(&gW.allocator, h);
    return -3;
  }
  const int mode = h->clip->outputMode();
  h->source = source;
  gW.open.push_back(h);
  *handle = h;
  h->width = h->clip->width();
  h->height = h->clip->height();
  h->bytesPerPixel = h->alphaMode == OGG_ALPHA_COLOR ? 4 : 3;
  // GL_RGBA or GL_RGB.
  h->glFormat = h->bytesPerPixel == 4 ? 0x1908 : 0x1907;
  // Fits an int: the library refuses a clip whose frame would not.
  h->frameSize = h->width * h->height * h->bytesPerPixel;
  h->ownFrame = static_cast<uint8_t*>(AllocatorAlloc(&gW.allocator, size_t(h->frameSize)));
  h->frame = h->ownFrame;
  // The handle is already handed out and listed here, so the caller must close it despite the
  // error.
  if (!h->frame) return -3;
  if (mode == vplay::OUTPUT_YUV) {
    // Black in video-range YUV: luma 16, both chroma values 128.
    for (int i = 0; i + 2 < h->frameSize; i += 3) {
      h->frame[i] = 16;
      h->frame[i + 1] = h->frame[i + 2] = 128;
    }
  } else {
    memset(h->frame, 0, size_t(h->frameSize));
  }
  if (h->alphaMode == OGG_ALPHA_STACKED) {
    // The second half of a stacked picture holds its alpha, opaque until a frame arrives. A
    // 640x480 picture has 921600 bytes, so the fill starts at byte 460800.
    memset(h->frame + h->frameSize - h->frameSize / 2, 255, size_t(h->frameSize / 2));
  }
  return 0;
}

int oggplayer_close(oggplayer_handle** handle) {
  if (!handle || !*handle) return -1;
  oggplayer_handle* h = *handle;
  DropClip(h, false);
  // Unlisted before it is freed, so that a later shutdown does not touch it.
  gW.open.erase(std::remove(gW.open.begin(), gW.open.end(), h), gW.open.end());
  if (h->ownFrame) AllocatorFree(&gW.allocator, h->ownFrame);
  AllocatorFree(&gW.allocator, h);
  *handle = nullptr;
  return 0;
}

int oggplayer_pause(oggplayer_handle* h) {
  if (!h) return -4;
  if (h->clip) h->clip->pause();
  return 0;
}

int oggplayer_play(oggplayer_handle* h) {
  if (!h) return -4;
  if (h->clip && h->clip->isPaused()) h->clip->play();
  return 0;
}

int oggplayer_restart(oggplayer_handle* h) {
  if (!h) return -4;
  if (h->clip) {
    h->clip->restart();
    // Ends in play, so a paused movie runs again too. The handle's started mark stays set, and
    // update does not wait for precaching again.
    h->clip->pause();
    h->clip->play();
  }
  return 0;
}

int oggplayer_seek(oggplayer_handle* h, float seconds) {
  if (!h) return -4;
  if (h->clip) h->clip->seek(seconds);
  return 0;
}

int oggplayer_goto_frame(oggplayer_handle* h, int frame) {
  if (!h) return -4;
  if (!h->clip || h->clip->frameCount() <= 0) return 0;
  // A 10 second clip of 300 frames puts frame 150 at 5 seconds.
  const float perFrame = h->clip->duration() / static_cast<float>(h->clip->frameCount());
  h->clip->seek(static_cast<float>(frame) * perFrame);
  return 0;
}

// Returns 1 while frames are still being precached, 0 while playing, 2 when done or without a
// clip. With step set, time is the seconds passed; otherwise it is an absolute clock, and the
// difference from the last call counts.
int oggplayer_update(oggplayer_handle* h, float time, int step) {
  if (!h) return -4;
  if (!h->clip || !gW.manager) return 2;
  vplay::Clip* c = h->clip;
  if (!h->started) {
    // A movie shorter than the precache count could never fill it: with 60 wanted and 40 frames in
    // all, 40 are enough.
    const int want = std::min(c->precachedFrames(), c->frameCount());
    if (c->readyFrames() < want) return 1;
    h->started = 1;
  }
  float e;
  if (step) {
    h->clock += time;
    e = time;
  } else {
    e = time - h->clock;
    h->clock = time;
  }
  vplay::Frame* f = c->nextFrame();
  if (f) {
    // The frame is shown from the clip's buffer, held until the next one replaces it.
    c->holdFrame();
    h->frameNumber = f->number;
    if (f->pixels && h->ownFrame) {
      c->releaseFrame(h->held);
      h->held = f;
      h->frame = f->pixels;
    } else {
      // A frame without pixels goes straight back, and the picture shown stays.
      c->releaseFrame(f);
    }
  }
  // The clock stands still during precaching, so the first absolute time can bring a large jump.
  // Until a frame after number 0 is shown, a step of 12 seconds counts as 0.05, which keeps the
  // opening from being skipped.
  if (e > 0.25f && h->frameNumber <= 0) e = 0.05f;
  gW.manager->update(e, c);  // each movie keeps its own time
  return c->isDone() ? 2 : 0;
}
