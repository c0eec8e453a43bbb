/*
 * Joins the video texture objects to two movie libraries, glcgz2 and oggplayer. The wrappers in
 * the unnamed namespace hide each library's handle behind a void pointer, and
 * MediaBindVideoTextures hands them out as a table of callbacks, their only way out of this unit.
 * In the other direction, the VideoTex functions either forward to the object code of the matching
 * kind or check the object's kind and touch its fields directly. MediaStart gives both libraries
 * their memory functions, so it belongs before the first open: a block must be freed by the set
 * that allocated it.
 */
#include "media/videotex.h"

#include "core/alloc.h"
#include "core/mempool.h"
#include "media/glcgz2.h"
#include "media/imgres.h"
#include "media/oggplayer.h"
#include "objects/obj.h"
#include "objects/objvidtex.h"

namespace {

// The cast relies on the Obj being the first member of ObjVidTex. A null object or another sub
// type gives null, so callers need just one test.
ObjVidTex* AsKind(Obj* obj, int sub) {
  return obj && obj->lnk.sub == sub ? reinterpret_cast<ObjVidTex*>(obj) : nullptr;
}

ObjVidTex* AsAny(Obj* obj) {
  ObjVidTex* v = AsKind(obj, OBJSUB_GLCGZVIDTEX);
  return v ? v : AsKind(obj, OBJSUB_OGGPLAYERVIDTEX);
}

// Nothing checks the cast: the pointer must come from one of the Glcgz open functions, never from
// OggOpen.
glcgz2_handle* Movie(void* m) { return static_cast<glcgz2_handle*>(m); }

int GlcgzOpen(const char* path, void** out) {
  // Starts null so that out receives null, not garbage, if the open fails without setting a
  // handle.
  glcgz2_handle* h = nullptr;
  const int rc = glcgz2_open(path, &h);
  *out = h;
  return rc;
}

int GlcgzOpenMemory(const void* data, uint32_t bytes, void** out) {
  glcgz2_handle* h = nullptr;
  const int rc = glcgz2_open_to_memory(data, bytes, &h);
  *out = h;
  return rc;
}

// The library gets the address of a local copy, so the caller's own pointer is unchanged and must
// be dropped after this call.
void GlcgzClose(void* movie) {
  glcgz2_handle* h = Movie(movie);
  glcgz2_close(&h);
}

int GlcgzRewind(void* movie, int toEnd) { return glcgz2_rewind(Movie(movie), toEnd); }

int GlcgzSetTime(void* movie, double ms, int relative) {
  // A float holds every whole number only up to 16777216; 16777217 ms, about 4.7 hours in, would
  // arrive as 16777216.
  return glcgz2_set_time(Movie(movie), static_cast<float>(ms), relative);
}

int GlcgzUpdate(void* movie) { return glcgz2_update(Movie(movie)); }

int GlcgzInfo(void* movie, GlcgzMovieInfo* out) {
  glcgz2_handle* h = Movie(movie);
  // On -1 the output is left untouched, so its fields may be read only after a 0.
  if (!h || !out || !h->open) return -1;
  out->fps = static_cast<float>(h->header.fps);
  out->format = h->header.glFormat;
  out->width = static_cast<int>(h->header.width);
  out->height = static_cast<int>(h->header.height);
  out->frame = h->frame;
  out->frameBytes = static_cast<int>(h->header.frameSize);
  out->frameBufferBytes = static_cast<int>(h->header.frameSize);
  return 0;
}

oggplayer_handle* Clip(void* c) { return static_cast<oggplayer_handle*>(c); }

// A handle whose frame buffer could not be made is closed here: the caller keeps no handle.
int OggOpen(const char* name, const void* data, uint32_t bytes, void** out) {
  oggplayer_handle* h = nullptr;
  // The size must fit an int, at most 2147483647.
  const int rc = oggplayer_open(name, data, static_cast<int>(bytes), &h);
  if (rc < 0) oggplayer_close(&h);
  *out = h;
  return rc;
}

void OggClose(void* clip) {
  oggplayer_handle* h = Clip(clip);
  oggplayer_close(&h);
}

int OggPause(void* clip) { return oggplayer_pause(Clip(clip)); }
int OggPlay(void* clip) { return oggplayer_play(Clip(clip)); }
int OggRestart(void* clip) { return oggplayer_restart(Clip(clip)); }
int OggGotoFrame(void* clip, int frame) { return oggplayer_goto_frame(Clip(clip), frame); }
int OggUpdate(void* clip, float seconds, int relative) {
  return oggplayer_update(Clip(clip), seconds, relative);
}

int OggPicture(void* clip, OggPictureInfo* out) {
  oggplayer_handle* h = Clip(clip);
  if (!h || !out || !h->frame) return -1;
  out->width = h->width;
  out->height = h->height;
  out->format = h->glFormat;
  // Lends the handle's own buffer without copying: the caller must not free it, nor use it after
  // OggClose.
  out->pixels = h->frame;
  out->bytes = h->frameSize;
  return 0;
}

}  // namespace

void MediaStart() {
  glcgz2_set_allocator(MemAllocGlcgz, MemFree);
  oggplayer_init(MemAllocVideo, MemCallocVideo, MMS_Realloc, MemFree, 40);
}

void MediaBindVideoTextures(ObjVidTexServices* svc) {
  svc->glcgzOpen = GlcgzOpen;
  svc->glcgzOpenMemory = GlcgzOpenMemory;
  svc->glcgzClose = GlcgzClose;
  svc->glcgzRewind = GlcgzRewind;
  svc->glcgzSetTime = GlcgzSetTime;
  svc->glcgzUpdate = GlcgzUpdate;
  svc->glcgzInfo = GlcgzInfo;
  svc->oggOpen = OggOpen;
  svc->oggClose = OggClose;
  svc->oggPause = OggPause;
  svc->oggPlay = OggPlay;
  svc->oggRestart = OggRestart;
  svc->oggGotoFrame = OggGotoFrame;
  svc->oggUpdate = OggUpdate;
  svc->oggPicture = OggPicture;
  svc->textureStats = ImgTextureStats;
}

int VideoTexPlayGlcgz(Obj* obj, const char* name, float speed, int loop, int clock, int killAtEnd,
                      int texSlot) {
  return ObjGlcgzVidTexPlay(obj, name, speed, loop, clock, killAtEnd, texSlot);
}

int VideoTexPlayOgg(Obj* obj, const char* name, float speed, int loop, int clock, int killAtEnd,
                    int texSlot) {
  return ObjOggVidTexPlay(obj, name, speed, loop, clock, killAtEnd, texSlot);
}

int VideoTexStopGlcgz(Obj* videoTexture) { return ObjGlcgzVidTexStop(videoTexture); }
int VideoTexStopOgg(Obj* videoTexture) { return ObjOggVidTexStop(videoTexture); }

// An object without a movie still succeeds, with open and frame 0 beside its stored state, loop
// and speed; -1 means a null output or neither kind of video texture.
int VideoTexGetInfo(Obj* videoTexture, VideoTexInfo* out) {
  ObjVidTex* v = AsAny(videoTexture);
  if (!v || !out) return -1;
  out->open = v->movie != nullptr;
  out->state = static_cast<int32_t>(v->state);
  out->loop = static_cast<int32_t>(v->loop);
  out->speed = v->speed;
  out->frame = 0;
  // The movie pointer carries no type, so the sub type decides the cast. AsAny admitted only two
  // kinds, which leaves Ogg for the other branch.
  if (v->movie && v->obj.lnk.sub == OBJSUB_GLCGZVIDTEX) {
    out->frame = static_cast<int32_t>(Movie(v->movie)->current);
  } else if (v->movie) {
    out->frame = Clip(v->movie)->frameNumber;
  }
  return 0;
}

int VideoTexSetLoop(Obj* videoTexture, int loop) {
  ObjVidTex* v = AsAny(videoTexture);
  if (!v) return -1;
  // Stores 0 or 1 whatever the caller passes: 5 becomes 1.
  v->loop = loop != 0;
  return 0;
}

int VideoTexSetSpeed(Obj* videoTexture, float speed) {
  ObjVidTex* v = AsAny(videoTexture);
  if (!v) return -1;
  // Stored as given, with no clamping, so zero and negative speeds reach the object too.
  v->speed = speed;
  return 0;
}

int VideoTexGotoFrameGlcgz(Obj* videoTexture, int frame, int relative) {
  return ObjGlcgzVidTexGotoFrame(videoTexture, frame, relative);
}

int VideoTexGotoFrameOgg(Obj* videoTexture, int frame) {
  return ObjOggVidTexGotoFrame(videoTexture, frame);
}
