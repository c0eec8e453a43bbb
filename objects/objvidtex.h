// Video textures: a movie played into one texture slot of a display object, as a child of that
// object. Two kinds: OBJSUB_GLCGZVIDTEX plays a GLCGZ movie (compressed texture frames) and
// OBJSUB_OGGPLAYERVIDTEX an Ogg Theora clip of the video player. This module owns their body
// record, their creation, play, stop, resume, rewind and seek, the per-frame advance and upload,
// and the release that closes the movie and gives the slot its own texture back. Also the three
// combinations that the video actions run on an object.
// Depends on: core (frame clocks, file look-up, the game log), objects/obj, objects/res (movie
// resources), objects/dispres (texture slots), objects/objquery (parents),
// objects/respack_layout (the movie payload); the movie readers and the video player through
// ObjVidTexServices, GL textures through ObjRenderServices.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "objects/obj.h"

// What a GLCGZ movie hands out for its current frame.
struct GlcgzMovieInfo {
  float fps;
  uint32_t format;  // compressed GL format of the frames
  int width, height;
  const void* frame;
  int frameBytes;
  int frameBufferBytes;  // what the movie holds for its frames (counted as texture memory)
};

// What the video player hands out for a clip's current picture.
struct OggPictureInfo {
  int width, height;
  uint32_t format;  // GL_RGB or GL_RGBA
  const void* pixels;
  int bytes;
};

// The movie readers and the video player, filled by the top layer (AppBindServices) once the
// movies are built (tests fill it too).
// Movie and clip handles are native pointers. A null open member means no movie can be opened
// (-3); the other null members do nothing and answer -1 (an update or an end test then leaves
// the texture as it is).
//   glcgzOpen / glcgzOpenMemory   a movie from a file path / from bytes in memory: 0 with *out,
//                                 or negative (-4 cannot open, -1 bad header, ...)
//   glcgzClose                    closes a movie
//   glcgzRewind                   to its first frame, or to its last with toEnd non-zero
//   glcgzSetTime                  sets (relative 0) or adds the movie time in ms: 2 past the
//                                 last frame (the end flag set), negative on error, else 0
//   glcgzUpdate                   decodes up to the target frame: 1 no new frame, negative on
//                                 error, else 0
//   glcgzInfo                     the current frame and the movie's sizes: 0, -1
//   oggOpen                       a clip held in memory (name, bytes, byte count): 0 with *out
//   oggClose, oggPause, oggPlay, oggRestart
//   oggGotoFrame                  seeks to a frame
//   oggUpdate                     advances the clip by seconds (added with relative): 2 at its
//                                 end, 1 while it is still buffering, 0, -4 for a bad handle
//   oggPicture                    the current picture: 0, -1
//   textureStats                  adds to the image layer's texture count and memory total
struct ObjVidTexServices {
  int (*glcgzOpen)(const char* path, void** out);
  int (*glcgzOpenMemory)(const void* data, uint32_t bytes, void** out);
  void (*glcgzClose)(void* movie);
  int (*glcgzRewind)(void* movie, int toEnd);
  int (*glcgzSetTime)(void* movie, double ms, int relative);
  int (*glcgzUpdate)(void* movie);
  int (*glcgzInfo)(void* movie, GlcgzMovieInfo* out);
  int (*oggOpen)(const char* name, const void* data, uint32_t bytes, void** out);
  void (*oggClose)(void* clip);
  int (*oggPause)(void* clip);
  int (*oggPlay)(void* clip);
  int (*oggRestart)(void* clip);
  int (*oggGotoFrame)(void* clip, int frame);
  int (*oggUpdate)(void* clip, float seconds, int relative);
  int (*oggPicture)(void* clip, OggPictureInfo* out);
  void (*textureStats)(int count, int64_t bytes);
};
ObjVidTexServices* ObjVidTexGetServices();

enum {
  VIDTEX_PLAYING = 0,
  VIDTEX_STOPPED = 1,
  VIDTEX_FINISHED = 2,
  VIDTEX_SLOTS = 8,  // slots 0..7; any other value writes no slot
};

// Failure codes of the constructors.
enum {
  VIDTEX_ERR_ARG = -1,
  VIDTEX_ERR_KIND = -2,       // the movie resource is of the other kind
  VIDTEX_ERR_NOT_FOUND = -3,  // no movie resource, payload or file (or no reader)
  VIDTEX_ERR_OPEN = -4,       // the Ogg clip did not open
};

struct ObjVidTex {
  Obj obj;
  uint32_t texture;  // made at creation, linear filters
  void* movie;       // the GLCGZ movie or the video player's clip
  uint32_t state;    // VIDTEX_PLAYING, VIDTEX_STOPPED or VIDTEX_FINISHED
  uint32_t loop;
  uint32_t clock;      // non-zero: the real-time step, else the game step
  uint32_t killAtEnd;  // kill the display object that shows it when the movie ends
  float speed;         // time multiplier (GLCGZ only); negative plays backwards
  uint32_t slot;
  int64_t countedBytes;  // what the creation added to the texture memory total
  uint32_t shownBy;      // id of the display object whose slot took the texture last
};

// A GLCGZ video texture of the movie resource of that name (kind 1), else of the file
// "<name>.glcgz2" of the category "GLCGZ2", as the first child of parentList. 0 with *out set,
// also when the movie does not open (the texture then has no movie, and its counted bytes are
// 0); VIDTEX_ERR_ARG for an empty name or no parent, VIDTEX_ERR_KIND, VIDTEX_ERR_NOT_FOUND.
int ObjGlcgzVidTexCreate(const char* name, IListNode* parentList, Obj** out);
// An Ogg video texture of the movie resource of that name (kind 0); as above, but a clip that
// does not open makes nothing and counts nothing: VIDTEX_ERR_OPEN.
int ObjOggVidTexCreate(const char* name, IListNode* parentList, Obj** out);
// Plays a movie into the display object's slot: the first video texture of the kind among its
// children is killed when it plays into the same slot; the new one gets loop, clock, kill at end,
// slot and speed. 0, -1 (not a display object, no name, or the texture could not be made).
int ObjGlcgzVidTexPlay(Obj* dispObj, const char* name, float speed, int loop, int clock,
                       int killAtEnd, int slot);
int ObjOggVidTexPlay(Obj* dispObj, const char* name, float speed, int loop, int clock,
                     int killAtEnd, int slot);

int ObjGlcgzVidTexStop(Obj* vt);
int ObjGlcgzVidTexResume(Obj* vt);
int ObjGlcgzVidTexRewind(Obj* vt);
int ObjOggVidTexStop(Obj* vt);
int ObjOggVidTexResume(Obj* vt);
int ObjOggVidTexRestart(Obj* vt);
// Seeks to a frame (added to the current time with relative), decodes it and uploads it; a
// finished texture plays again. 0, -1 for no object, or the movie's negative code.
int ObjGlcgzVidTexGotoFrame(Obj* vt, int frame, int relative);
int ObjOggVidTexGotoFrame(Obj* vt, int frame);
// Uploads the movie's current frame into the texture and the display object's slot; nothing
// without a display object above it.
int ObjGlcgzVidTexUpload(Obj* vt);

// The per-frame updates: 0, or -1 when the video texture has no parent.
int ObjGlcgzVidTexUpdate(Obj* vt);
int ObjOggVidTexUpdate(Obj* vt);
// Steps and release of the subtype table.
void ObjVidTexStep(Obj* obj, Obj* parent, int camSlot);
void ObjVidTexRelease(Obj* obj);

// The video actions on an object: play a GLCGZ movie at speed 1, else the Ogg clip of that
// name, killing the object when neither plays (0, -1); stop its first GLCGZ video texture, else
// its first Ogg one (0, -1 when it has none); seek the first GLCGZ one that has a movie, else the
// first Ogg one (0, the seek's code; -1 when it has none).
int ObjVideoPlay(Obj* obj, const char* name, int loop, int killAtEnd, int clock, int slot);
int ObjVideoStop(Obj* obj);
int ObjVideoGotoFrame(Obj* obj, int frame, int relative);
