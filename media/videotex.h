// The media subsystem's side of video textures: the start-up step of the render-target set-up
// (the movie reader's allocator, the video player), the movie functions handed to the video
// texture objects, and the operations the video actions run on those objects.
// Depends on: media/glcgz2, media/oggplayer, media/imgres (texture statistics),
// objects/objvidtex, core/mempool.
#pragma once
#include <stdint.h>

struct Obj;
struct ObjVidTexServices;

// Called at the end of the render-target set-up: the GLCGZ reader allocates from the memory
// pools, and the video player starts with a precache of 40 frames a clip.
void MediaStart();
// Fills the video texture table with the GLCGZ reader's and the Ogg player's functions.
void MediaBindVideoTextures(ObjVidTexServices* svc);

// Video textures on display objects. Play makes a video texture of the movie in the slot
// (loop, clock: real-time step when non-zero, killAtEnd: kill the display object at the end):
// 0, negative on failure. Stop: 0, -1.
int VideoTexPlayGlcgz(Obj* obj, const char* name, float speed, int loop, int clock, int killAtEnd,
                      int texSlot);
int VideoTexPlayOgg(Obj* obj, const char* name, float speed, int loop, int clock, int killAtEnd,
                    int texSlot);
int VideoTexStopGlcgz(Obj* videoTexture);
int VideoTexStopOgg(Obj* videoTexture);
// What the actions read of a video texture (OBJSUB_GLCGZVIDTEX or OBJSUB_OGGPLAYERVIDTEX).
enum { VIDEOTEX_ENDED = 2 };
struct VideoTexInfo {
  int32_t open;  // the reader (player) is open
  int32_t state;
  int32_t loop;
  float speed;
  int32_t frame;  // the current frame of the reader or player
};
// 0 with *out filled, -1 when the object has no readable video.
int VideoTexGetInfo(Obj* videoTexture, VideoTexInfo* out);
int VideoTexSetLoop(Obj* videoTexture, int loop);
int VideoTexSetSpeed(Obj* videoTexture, float speed);
// Seeks (an ended GLCGZ video plays again): 0, negative on failure.
int VideoTexGotoFrameGlcgz(Obj* videoTexture, int frame, int relative);
int VideoTexGotoFrameOgg(Obj* videoTexture, int frame);
