// Ogg Theora movies played into textures: the thin layer between the video texture objects and
// the video player library (media/videoplayer.h). One manager with four decoding threads is
// made at start-up (oggplayer_init) and stopped at shutdown (oggplayer_shutdown); each open
// movie is a handle whose frame buffer holds the picture to upload (Y, U, V bytes per pixel, a
// fourth byte with "alpha_color"; "alpha_stacked" movies carry their alpha in the picture's
// lower half). Everything here runs on the main thread.
// Depends on: media/videoplayer, core/alloc, render/video (the largest texture side).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/alloc.h"

namespace vplay {
class Clip;
class DataSource;
struct Frame;
}  // namespace vplay

enum { OGG_ALPHA_NONE = 0, OGG_ALPHA_COLOR = 1, OGG_ALPHA_STACKED = 2 };

struct oggplayer_handle {
  int32_t headerCount;  // Theora header packets found while opening (0..3)
  int32_t width, height;
  int32_t alphaMode;    // OGG_ALPHA_*
  int32_t frameNumber;  // the last frame copied into the frame buffer (0 before any)
  float clock;          // seconds
  uint8_t* frame;       // width x height x bytesPerPixel: the picture shown
  int32_t frameSize;
  int32_t bytesPerPixel;  // 3, or 4 with "alpha_color"
  uint32_t glFormat;      // 0x1907 (RGB) or 0x1908 (RGBA)
  int32_t started;        // the clip's precache had filled
  const uint8_t* data;    // the caller's movie (not owned)
  int32_t readPosition;
  int32_t dataSize;
  vplay::Clip* clip;
  vplay::DataSource* source;  // owned
  uint8_t* ownFrame;   // the picture before the first frame (frame points into `held` after it)
  vplay::Frame* held;  // the clip's frame shown, kept from the workers until the next one
};

typedef void* (*CallocFn)(size_t count, size_t size);
typedef void* (*ReallocFn)(void* ptr, size_t size);

// Makes the manager (4 workers; precache <= 0 means 60 frames a clip). 0, -1 without a manager.
// A second call keeps the manager it has.
int oggplayer_init(AllocFn alloc, CallocFn zeroAlloc, ReallocFn realloc, FreeFn free, int precache);
// Stops and joins the manager's workers and releases the clips of handles still open (their
// close then only frees the handle). 0.
int oggplayer_shutdown();
// Whether the manager runs (its worker count, 0 without).
int oggplayer_workers();
// 0; -4 null handle pointer; -3 no memory, no manager, no readable Theora stream, or a picture
// wider or taller than the largest texture (VidMaxTextureSize; logged) or coded in a frame too
// large (logged, see vplay::Manager::createClip) (nothing left allocated, *handle null), or no
// memory for the frame buffer (the handle exists and the caller closes it).
int oggplayer_open(const char* name, const void* data, int size, oggplayer_handle** handle);
// -1 for a null pointer or handle; *handle becomes null.
int oggplayer_close(oggplayer_handle** handle);
// -4 for a null handle, else 0.
int oggplayer_pause(oggplayer_handle* h);
int oggplayer_play(oggplayer_handle* h);
int oggplayer_restart(oggplayer_handle* h);
int oggplayer_seek(oggplayer_handle* h, float seconds);
int oggplayer_goto_frame(oggplayer_handle* h, int frame);
// Advances by time seconds (step non-zero) or to movie time `time`: 1 until the precache has
// filled, 2 at the clip's end, else 0; the frame buffer shows the frame due (the clip's own
// buffer, valid until the next update, close or shutdown).
int oggplayer_update(oggplayer_handle* h, float time, int step);
