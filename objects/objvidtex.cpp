// Video textures.
#include "objects/objvidtex.h"

#include <ctype.h>
#include <stdio.h>

#include "core/filelookup.h"
#include "core/frameclock.h"
#include "objects/dispres.h"
#include "objects/objquery.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

// The one service table of the module. Its members are null until they are filled in, so calls
// through it are preceded by a null test.
static ObjVidTexServices gVid;

ObjVidTexServices* ObjVidTexGetServices() { return &gVid; }

namespace {

enum { kPathSize = 512 };

// Checks the kind before casting, so a play control given null or the other kind gets null back
// and leaves the object alone.
ObjVidTex* AsVidTex(Obj* obj, int sub) {
  return obj && obj->lnk.sub == sub ? reinterpret_cast<ObjVidTex*>(obj) : nullptr;
}

ObjVidTex* AsAnyVidTex(Obj* obj) {
  if (!obj) return nullptr;
  if (obj->lnk.sub != OBJSUB_GLCGZVIDTEX && obj->lnk.sub != OBJSUB_OGGPLAYERVIDTEX) return nullptr;
  return reinterpret_cast<ObjVidTex*>(obj);
}

// The display object that shows a video texture: its parent, or the first display object of a
// group parent. *hasParent tells whether there is a parent at all.
ObjDispRes* ShownBy(Obj* vt, bool* hasParent) {
  Obj* parent = ObjGetParent(vt);
  if (hasParent) *hasParent = parent != nullptr;
  if (!parent) return nullptr;
  if (parent->lnk.sub == OBJSUB_DISPRES) return reinterpret_cast<ObjDispRes*>(parent);
  // Only a display object or a group can show the texture; under any other parent the result is
  // null although *hasParent is true.
  if (parent->lnk.sub != OBJSUB_GROUP) return nullptr;
  Obj* first = ObjFindChildBySub(parent, OBJSUB_DISPRES);
  return first ? reinterpret_cast<ObjDispRes*>(first) : nullptr;
}

void PutInSlot(ObjVidTex* v, ObjDispRes* d) {
  // slot is unsigned, so a negative slot passed to Play becomes a huge number and is rejected here
  // too.
  if (!d || v->slot >= VIDTEX_SLOTS) return;
  d->draw.textures[v->slot] = v->texture;
  // Remembered for the release, which can no longer reach the display object through the parent.
  v->shownBy = d->obj.oid;
}

// The movie resource of that name: its bytes and kind; false without one or its payload. A
// payload without movie bytes (no offset, a length of 0, or bytes past its end) gives null data.
bool MovieResource(const char* name, const uint8_t** data, uint32_t* bytes, uint32_t* kind) {
  ResNode* res = nullptr;
  if (ResGetByName(name, RESSUB_VID, &res) != 0 || !res || !res->data) return false;
  // A dataSize of 0 means the size is not known; this check and the range check below are then
  // skipped.
  if (res->dataSize && res->dataSize < static_cast<size_t>(packfmt::kVidSize)) return false;
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  const uint32_t at = packfmt::GetU32(p + packfmt::kVidData);
  *kind = packfmt::GetU32(p + packfmt::kVidKind);
  *bytes = packfmt::GetU32(p + packfmt::kVidLength);
  // The offset counts from the kVidData field. The sum is made in 64 bits because an offset of
  // 0xFFFFFFF0 plus a length of 0x20 would wrap to 0x10 in 32 bits and seem to fit.
  const bool inside = !res->dataSize || static_cast<uint64_t>(packfmt::kVidData) + at + *bytes <=
                                            static_cast<uint64_t>(res->dataSize);
  *data = at && *bytes && inside ? p + packfmt::kVidData + at : nullptr;
  if (!*data) *bytes = 0;
  return true;
}

// Gives 0 without a renderer; the upload code takes 0 as no texture and skips the upload.
uint32_t NewTexture() {
  ObjRenderServices* r = ObjGetRenderServices();
  return r->textureCreate ? r->textureCreate() : 0;
}

// The amount is kept in the object so that the release can take off the same number of bytes.
void Count(ObjVidTex* v, int64_t bytes) {
  v->countedBytes = bytes;
  if (gVid.textureStats) gVid.textureStats(1, bytes);
}

// Makes the object for an opened movie as the first child of the parent list; null when no
// object could be made.
ObjVidTex* MakeObject(int sub, IListNode* parentList, void* movie) {
  // On a null result the caller still owns the movie and has to close it. Speed 1 and slot 0 are
  // defaults that Play overwrites.
  Obj* obj = nullptr;
  ObjCreateUnlinked(&obj, sub, sizeof(ObjVidTex));
  if (!obj) return nullptr;
  IListInsertAfter(parentList, &obj->lnk);
  ObjVidTex* v = reinterpret_cast<ObjVidTex*>(obj);
  v->movie = movie;
  v->speed = 1.0f;
  v->slot = 0;
  return v;
}

ObjVidTex* FirstChildOf(Obj* obj, int sub) { return AsVidTex(ObjFindChildBySub(obj, sub), sub); }

int Play(int sub, Obj* dispObj, const char* name, float speed, int loop, int clock, int killAtEnd,
         int slot) {
  if (!dispObj || dispObj->lnk.sub != OBJSUB_DISPRES || !name) return -1;
  ObjVidTex* first = FirstChildOf(dispObj, sub);
  // The old texture is killed before the new one is made, so it is gone even if the creation below
  // fails.
  if (first && first->slot == static_cast<uint32_t>(slot)) ObjKill(&first->obj);
  Obj* made = nullptr;
  const int rc = sub == OBJSUB_GLCGZVIDTEX
                     ? ObjGlcgzVidTexCreate(name, ObjChildList(dispObj), &made)
                     : ObjOggVidTexCreate(name, ObjChildList(dispObj), &made);
  // Creation can return 0 without an object when none could be allocated, so the pointer is tested
  // as well as the code.
  if (rc < 0 || !made) return -1;
  ObjVidTex* v = reinterpret_cast<ObjVidTex*>(made);
  v->loop = static_cast<uint32_t>(loop);
  v->killAtEnd = static_cast<uint32_t>(killAtEnd);
  v->slot = static_cast<uint32_t>(slot);
  v->speed = speed;
  v->clock = static_cast<uint32_t>(clock);
  return 0;
}

int StepMs(const ObjVidTex* v) { return v->clock ? FrameClock.realMs : FrameClock.gameMs; }

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

int ObjGlcgzVidTexCreate(const char* name, IListNode* parentList, Obj** out) {
  // Cleared first, so every failure leaves the caller with null.
  if (out) *out = nullptr;
  if (!name || !name[0] || !parentList) return VIDTEX_ERR_ARG;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, kind = 0;
  void* movie = nullptr;
  int rc;
  if (MovieResource(name, &data, &bytes, &kind)) {
    // A resource of the other kind is an error and does not fall back to a file; ObjVideoPlay then
    // goes on to try the Ogg player.
    if (kind != packfmt::kVidKindGlcgz) return VIDTEX_ERR_KIND;
    if (!gVid.glcgzOpenMemory) return VIDTEX_ERR_NOT_FOUND;
    // A payload without movie bytes is a movie that did not open: nothing is handed to the
    // reader, and the object is made with no movie as below.
    rc = data ? gVid.glcgzOpenMemory(data, bytes, &movie) : -1;
  } else {
    char file[kPathSize], path[kPathSize];
    // The file name is looked up in lower case: "Intro" becomes "intro.glcgz2". A name too long
    // for the buffer is cut short.
    snprintf(file, sizeof file, "%s.glcgz2", name);
    for (char* c = file; *c; c++) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    if (FileAccess_FindFile("GLCGZ2", nullptr, file, path, sizeof path) != 0 || !gVid.glcgzOpen) {
      return VIDTEX_ERR_NOT_FOUND;
    }
    rc = gVid.glcgzOpen(path, &movie);
  }
  // A movie that did not open still makes its texture, with no movie: the update and the play
  // controls pass it by, and the display object that shows it stays.
  if (rc < 0 && movie) {
    // A reader may report failure and still hand out a handle; it is closed here so that the
    // object never holds a half-opened movie.
    if (gVid.glcgzClose) gVid.glcgzClose(movie);
    movie = nullptr;
  }
  ObjVidTex* v = MakeObject(OBJSUB_GLCGZVIDTEX, parentList, movie);
  if (!v) {
    if (movie && gVid.glcgzClose) gVid.glcgzClose(movie);
    return 0;
  }
  v->texture = NewTexture();
  GlcgzMovieInfo info{};
  // Without a movie, or when its info cannot be read, 0 bytes are counted.
  Count(v,
        movie && gVid.glcgzInfo && gVid.glcgzInfo(movie, &info) == 0 ? info.frameBufferBytes : 0);
  if (out) *out = &v->obj;
  return 0;
}

int ObjOggVidTexCreate(const char* name, IListNode* parentList, Obj** out) {
  if (out) *out = nullptr;
  if (!name || !name[0] || !parentList) return VIDTEX_ERR_ARG;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, kind = 0;
  // Unlike the GLCGZ constructor, a payload without movie bytes fails here, and there is no file
  // to fall back to.
  if (!MovieResource(name, &data, &bytes, &kind) || !data) return VIDTEX_ERR_NOT_FOUND;
  if (kind != packfmt::kVidKindOgg) return VIDTEX_ERR_KIND;
  if (!gVid.oggOpen) return VIDTEX_ERR_NOT_FOUND;
  // The object comes first so that the player can write the clip handle straight into it; if
  // opening fails the object is killed again.
  ObjVidTex* v = MakeObject(OBJSUB_OGGPLAYERVIDTEX, parentList, nullptr);
  if (!v) return 0;
  const int rc = gVid.oggOpen(name, data, bytes, &v->movie);
  if (rc < 0 || !v->movie) {
    v->movie = nullptr;
    ObjKill(&v->obj);
    return VIDTEX_ERR_OPEN;
  }
  v->texture = NewTexture();
  OggPictureInfo pic{};
  // The first picture goes up at creation, so the texture has content before the first update. If
  // there is none, pic stays zero and 0 bytes are counted.
  if (gVid.oggPicture && gVid.oggPicture(v->movie, &pic) == 0) {
    ObjRenderServices* r = ObjGetRenderServices();
    if (r->texturePixels && v->texture) {
      r->texturePixels(v->texture, pic.format, pic.width, pic.height, pic.pixels, 0);
    }
  }
  Count(v, pic.bytes);
  if (out) *out = &v->obj;
  return 0;
}

int ObjGlcgzVidTexPlay(Obj* dispObj, const char* name, float speed, int loop, int clock,
                       int killAtEnd, int slot) {
  return Play(OBJSUB_GLCGZVIDTEX, dispObj, name, speed, loop, clock, killAtEnd, slot);
}

int ObjOggVidTexPlay(Obj* dispObj, const char* name, float speed, int loop, int clock,
                     int killAtEnd, int slot) {
  return Play(OBJSUB_OGGPLAYERVIDTEX, dispObj, name, speed, loop, clock, killAtEnd, slot);
}

// ---- Play control ------------------------------------------------------------------------------

int ObjGlcgzVidTexStop(Obj* vt) {
  // Only the state changes: the update returns early while stopped, so the movie's time stands
  // still.
  if (ObjVidTex* v = AsVidTex(vt, OBJSUB_GLCGZVIDTEX)) v->state = VIDTEX_STOPPED;
  return 0;
}

int ObjGlcgzVidTexResume(Obj* vt) {
  if (ObjVidTex* v = AsVidTex(vt, OBJSUB_GLCGZVIDTEX)) v->state = VIDTEX_PLAYING;
  return 0;
}

int ObjGlcgzVidTexRewind(Obj* vt) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_GLCGZVIDTEX);
  if (!v || !v->movie) return 0;
  // A movie that plays backwards starts from its last frame. It is left stopped, so
  // ObjGlcgzVidTexResume has to be called to play it.
  if (gVid.glcgzRewind) gVid.glcgzRewind(v->movie, v->speed < 0.0f);
  v->state = VIDTEX_STOPPED;
  return 0;
}

int ObjOggVidTexStop(Obj* vt) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_OGGPLAYERVIDTEX);
  if (!v || !v->movie) return 0;
  // The player's clip is paused as well, because the state alone only holds back the updates made
  // here.
  if (gVid.oggPause) gVid.oggPause(v->movie);
  v->state = VIDTEX_STOPPED;
  return 0;
}

int ObjOggVidTexResume(Obj* vt) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_OGGPLAYERVIDTEX);
  if (!v || !v->movie) return 0;
  if (gVid.oggPlay) gVid.oggPlay(v->movie);
  v->state = VIDTEX_PLAYING;
  return 0;
}

int ObjOggVidTexRestart(Obj* vt) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_OGGPLAYERVIDTEX);
  if (!v || !v->movie) return 0;
  // Leaves the texture stopped; ObjOggVidTexResume sets the clip going again.
  if (gVid.oggRestart) gVid.oggRestart(v->movie);
  v->state = VIDTEX_STOPPED;
  return 0;
}

int ObjGlcgzVidTexGotoFrame(Obj* vt, int frame, int relative) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_GLCGZVIDTEX);
  if (!v) return -1;
  if (!v->movie) return -1;
  // Only a finished texture is set playing; a stopped one shows the frame it was sent to and stays
  // stopped.
  if (v->state == VIDTEX_FINISHED) v->state = VIDTEX_PLAYING;
  GlcgzMovieInfo info{};
  // Written as a negated comparison so that a NaN frame rate is refused along with 0, before the
  // division below.
  if (!gVid.glcgzInfo || gVid.glcgzInfo(v->movie, &info) != 0 || !(info.fps > 0.0f)) return -1;
  if (!gVid.glcgzSetTime || !gVid.glcgzUpdate) return -1;
  // Frames become milliseconds: frame 45 at 30 frames per second is 1500 ms. With relative set,
  // that amount is added to the current time.
  int rc = gVid.glcgzSetTime(v->movie, frame * (1000.0 / info.fps), relative);
  if (rc < 0) return rc;
  // An answer of 1, no new frame, is not an error, so the current frame is uploaded all the same.
  rc = gVid.glcgzUpdate(v->movie);
  if (rc < 0) return rc;
  ObjGlcgzVidTexUpload(vt);
  return 0;
}

int ObjOggVidTexGotoFrame(Obj* vt, int frame) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_OGGPLAYERVIDTEX);
  if (!v) return -1;
  if (!v->movie || !gVid.oggGotoFrame) return -1;
  // Neither uploads nor changes the state; the picture reaches the texture through
  // ObjOggVidTexUpdate, which passes over stopped and finished textures.
  return gVid.oggGotoFrame(v->movie, frame);
}

// Needs a movie, which its callers have checked. It returns quietly when the texture, the renderer
// call or the frame is missing.
static void UploadFrame(ObjVidTex* v) {
  GlcgzMovieInfo info{};
  ObjRenderServices* r = ObjGetRenderServices();
  if (!v->texture || !r->textureCompressed || !gVid.glcgzInfo ||
      gVid.glcgzInfo(v->movie, &info) != 0 || !info.frame) {
    return;
  }
  r->textureCompressed(v->texture, info.format, info.width, info.height, info.frameBytes,
                       info.frame);
}

int ObjGlcgzVidTexUpload(Obj* vt) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_GLCGZVIDTEX);
  if (!v || !v->movie) return -1;
  ObjDispRes* d = ShownBy(vt, nullptr);
  if (!d) return 0;
  // The frame is uploaded before the slot is pointed at the texture.
  UploadFrame(v);
  PutInSlot(v, d);
  return 0;
}

// ---- Per-frame updates -------------------------------------------------------------------------

int ObjGlcgzVidTexUpdate(Obj* vt) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_GLCGZVIDTEX);
  if (!v || v->state == VIDTEX_STOPPED || v->state == VIDTEX_FINISHED) return 0;
  bool hasParent = false;
  ObjDispRes* d = ShownBy(vt, &hasParent);
  if (!hasParent) return -1;
  // With a parent but no display object under it, the movie's time does not advance.
  if (!d || !v->movie || !gVid.glcgzSetTime || !gVid.glcgzUpdate) return 0;
  // The speed scales the step and its sign gives the direction: 16 ms at speed -2 moves the movie
  // back by 32 ms.
  const double step = static_cast<double>(StepMs(v)) * v->speed;
  if (gVid.glcgzSetTime(v->movie, step, 1) == 2) {
    v->state = VIDTEX_FINISHED;
    // Killing at the end takes precedence over looping. It kills the display object, not just this
    // texture, so nothing more is uploaded.
    if (v->killAtEnd) {
      ObjKill(&d->obj);
      return 0;
    }
    // Without loop the state stays finished, but the code below still runs once more for the last
    // frame; later updates return at the top.
    if (v->loop) {
      if (gVid.glcgzRewind) gVid.glcgzRewind(v->movie, v->speed < 0.0f);
      v->state = VIDTEX_PLAYING;
    }
  }
  // Leaving here also skips the slot, which keeps whatever it was last given.
  if (gVid.glcgzUpdate(v->movie) != 0) return 0;  // no new frame (or none to show)
  UploadFrame(v);
  PutInSlot(v, d);
  return 0;
}

int ObjOggVidTexUpdate(Obj* vt) {
  ObjVidTex* v = AsVidTex(vt, OBJSUB_OGGPLAYERVIDTEX);
  if (!v || v->state == VIDTEX_STOPPED || v->state == VIDTEX_FINISHED) return 0;
  bool hasParent = false;
  ObjDispRes* d = ShownBy(vt, &hasParent);
  if (!hasParent) return -1;
  if (!d || !v->movie || !gVid.oggUpdate) return 0;
  // The player counts in seconds, so 16 ms is passed as 0.016. The speed field is not used for Ogg
  // clips.
  if (gVid.oggUpdate(v->movie, static_cast<float>(StepMs(v) / 1000.0), 1) == 2) {
    v->state = VIDTEX_FINISHED;
    if (v->killAtEnd) {
      ObjKill(&d->obj);
      return 0;
    }
    if (v->loop) {
      if (gVid.oggRestart) gVid.oggRestart(v->movie);
      v->state = VIDTEX_STOPPED;
      if (gVid.oggPlay) gVid.oggPlay(v->movie);
      v->state = VIDTEX_PLAYING;
    }
  }
  // Runs even while the clip is still buffering; without pixels the texture keeps its old picture.
  OggPictureInfo pic{};
  ObjRenderServices* r = ObjGetRenderServices();
  if (v->texture && r->texturePixels && gVid.oggPicture && gVid.oggPicture(v->movie, &pic) == 0 &&
      pic.pixels) {
    r->texturePixels(v->texture, pic.format, pic.width, pic.height, pic.pixels, 1);
  }
  // Unlike the GLCGZ update, this claims the slot on every update that gets here, with or without
  // a new picture.
  PutInSlot(v, d);
  return 0;
}

void ObjVidTexStep(Obj* obj, Obj*, int) {
  // Any other subtype goes to the Ogg update, which checks the kind itself and does nothing if it
  // does not match.
  if (obj->lnk.sub == OBJSUB_GLCGZVIDTEX) {
    ObjGlcgzVidTexUpdate(obj);
  } else {
    ObjOggVidTexUpdate(obj);
  }
}

// The movie is closed; a slot of the display object that still shows the texture gets its own
// texture back, and the name is forgotten by the render-state cache before it is deleted (GL
// hands it out again); the counts go down by what the creation added.
void ObjVidTexRelease(Obj* obj) {
  ObjVidTex* v = AsAnyVidTex(obj);
  if (!v) return;
  if (v->movie) {
    if (obj->lnk.sub == OBJSUB_GLCGZVIDTEX) {
      if (gVid.glcgzClose) gVid.glcgzClose(v->movie);
    } else if (gVid.oggClose) {
      gVid.oggClose(v->movie);
    }
    v->movie = nullptr;
  }
  if (v->texture) {
    // The object is off its parent's list by now: the display object is found by the id kept
    // when its slot took the texture. One that goes in the same pass needs its slot no more.
    Obj* shown = v->shownBy ? ObjGetById(v->shownBy) : nullptr;
    ObjDispRes* d =
        shown && shown->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(shown) : nullptr;
    if (d && !(d->obj.lnk.flags & OBJ_FLAG_DEAD)) {
      DispPayloadView view;
      // The display object's own textures come from its resource payload; if that cannot be read,
      // the slot is set to 0.
      const bool own = d->res && d->res->data && DispPayloadRead(d->res, &view) == 0;
      for (int i = 0; i < VIDTEX_SLOTS; i++) {
        // Only slots that still hold this texture are changed. If a new movie has already taken
        // slot 2, releasing the old one leaves slot 2 alone.
        if (d->draw.textures[i] == v->texture) d->draw.textures[i] = own ? view.textures[i] : 0;
      }
    }
    ObjRenderServices* r = ObjGetRenderServices();
    if (r->textureForget) r->textureForget(v->texture);
    if (r->textureDelete) r->textureDelete(v->texture);
    v->texture = 0;
  }
  if (gVid.textureStats) gVid.textureStats(-1, -v->countedBytes);
  v->countedBytes = 0;
}

// ---- The video actions -------------------------------------------------------------------------

int ObjVideoPlay(Obj* obj, const char* name, int loop, int killAtEnd, int clock, int slot) {
  // A GLCGZ movie that is found but does not open still returns 0 here, so the Ogg clip is tried
  // only when no texture was made, for example because the resource is of the Ogg kind.
  if (ObjGlcgzVidTexPlay(obj, name, 1.0f, loop, clock, killAtEnd, slot) == 0) return 0;
  if (ObjOggVidTexPlay(obj, name, 1.0f, loop, clock, killAtEnd, slot) == 0) return 0;
  ObjKill(obj);
  return -1;
}

int ObjVideoStop(Obj* obj) {
  // The GLCGZ texture is looked for first, so an Ogg one beside it keeps playing.
  if (Obj* vt = ObjFindChildBySub(obj, OBJSUB_GLCGZVIDTEX)) return ObjGlcgzVidTexStop(vt);
  if (Obj* vt = ObjFindChildBySub(obj, OBJSUB_OGGPLAYERVIDTEX)) return ObjOggVidTexStop(vt);
  return -1;
}

int ObjVideoGotoFrame(Obj* obj, int frame, int relative) {
  // Walks the children instead of taking the first match, since a GLCGZ texture whose movie did
  // not open must not hide a later one that can seek.
  for (Obj* c = obj ? ObjFirstChild(obj) : nullptr; c; c = ObjNextSibling(c)) {
    ObjVidTex* v = AsVidTex(c, OBJSUB_GLCGZVIDTEX);
    if (v && v->movie) return ObjGlcgzVidTexGotoFrame(c, frame, relative);
  }
  if (Obj* vt = ObjFindChildBySub(obj, OBJSUB_OGGPLAYERVIDTEX)) {
    // relative is not passed on: for an Ogg clip the frame number goes to the player as it is.
    return ObjOggVidTexGotoFrame(vt, frame);
  }
  return -1;
}
