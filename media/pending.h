// Services of the media subsystem (video, webcam, image resources) that other folders call
// before those parts are built. Each is a placeholder in pending.cpp; the subsystem replaces
// this header and that file with its own modules.
// Depends on: core/gamelog.
#pragma once
#include <stdint.h>

struct Obj;

// Stops capture and closes the webcam; 0 or 1.
int WebcamClose();
// Whether a webcam is open (1) or not (0); capture on or off; the current frame into the
// snapshot texture (0, -1); the live and snapshot textures (0 when there is none).
int WebcamIsOpen();
int WebcamSetStream(int on);
int WebcamTakeSnapshot();
uint32_t WebcamGetStreamTexture();
uint32_t WebcamGetSnapshotTexture();

// Video textures on display objects. Play opens "<name>.glcgz2" (an Ogg Theora video) as the
// object's video texture in the slot: 0, negative on failure. Stop: 0, -1.
int VideoTexPlayGlcgz(Obj* obj, const char* name, float speed, int loop, int value, int flag,
                      int texSlot);
int VideoTexPlayOgg(Obj* obj, const char* name, float speed, int loop, int value, int flag,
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
// Seeks (an ended GLCGZ video plays again): 0, negative on failure. The Ogg kind seeks its
// player (oggplayer_goto_frame).
int VideoTexGotoFrameGlcgz(Obj* videoTexture, int frame, int value);
int VideoTexGotoFrameOgg(Obj* videoTexture, int frame);
