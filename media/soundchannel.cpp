/*
 * Changes and mixes the sound layer's channels. Calls that address channels build a Target, and
 * ForEach runs a small helper on each record that matches it. Volume changes are written to the
 * record and reach the mixer in the next SoundUpdate, while stops, fixed pans and new 3D
 * placements reach it at once. A 3D step takes the position of the attached object, if there is
 * one, moves it into the listener camera's space and derives volume and panning from the shared
 * range settings in gRange. Both text dumps write into the shared gDump.
 */
#include "media/soundchannel.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/frametimes.h"
#include "core/gamelog.h"
#include "media/sound.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objkan.h"
#include "objects/objxform.h"

namespace {

struct SoundRange {
  float nearDist = 1.0f;
  float farDist = 150.0f;
  float panOffset = 50.0f;
  float panRange = 50.0f;
  float power = 2.0f;
  float factor = 0.9f;  // kept; the pan depth is not damped
};

// One set of range settings serves all channels, so a change is heard on each 3D channel at its
// next 3D step.
SoundRange gRange;
// Both dump functions return this buffer, so a caller must use or copy the text before the next
// dump.
char gDump[SOUND_DUMP_SIZE];

// How an operation addresses channels.
enum Addr { BY_CHANNEL, BY_MASK, BY_ID, BY_NAME };

// The field that belongs to addr is the one Matches reads; the By... helpers fill the others with
// values that address nothing (-1, an empty mask, null).
struct Target {
  Addr addr;
  int channel;
  uint32_t mask;
  int32_t id;
  const char* name;
};

Target ByChannel(int i) { return Target{BY_CHANNEL, i, 0, -1, nullptr}; }
Target ByMask(int32_t m) { return Target{BY_MASK, -1, static_cast<uint32_t>(m), -1, nullptr}; }
Target ById(int32_t id) { return Target{BY_ID, -1, 0, id, nullptr}; }
Target ByName(const char* n) { return Target{BY_NAME, -1, 0, -1, n}; }

// A play id of -1 marks a free record, which is why -1 is refused wherever channels are looked up
// by id.
bool Busy(const SoundChannel* ch) { return ch->playId != -1; }

// Whether channel i is addressed by t; busyOnly asks for a busy channel as well.
bool Matches(const Target& t, int i, const SoundChannel* ch, bool busyOnly) {
  bool hit = false;
  switch (t.addr) {
    case BY_CHANNEL: hit = i == t.channel; break;
    case BY_MASK: hit = (ch->bit & t.mask) != 0; break;
    // Without the -1 test, a request for id -1 would hit every free channel, since their playId is
    // -1 too.
    case BY_ID: hit = t.id != -1 && ch->playId == t.id; break;
    case BY_NAME:
      // The name is read through ch->sound, so a null name, a free channel or a record without a
      // sound must be ruled out before strcmp.
      hit = t.name && Busy(ch) && ch->sound && strcmp(ch->sound->name, t.name) == 0;
      break;
  }
  return hit && (!busyOnly || Busy(ch));
}

// Calls fn(i, ch) for every addressed channel; the number of calls.
template <typename Fn>
int ForEach(const Target& t, bool busyOnly, Fn fn) {
  const int count = SoundGetChannelCount();
  int calls = 0;
  // An index goes straight to its record, and the null check covers an index outside the table.
  // The other kinds need the full walk, since several channels can share a mask bit or a sound
  // name.
  if (t.addr == BY_CHANNEL) {
    SoundChannel* ch = SoundGetChannel(t.channel);
    if (ch && Matches(t, t.channel, ch, busyOnly)) {
      fn(t.channel, ch);
      calls++;
    }
    return calls;
  }
  for (int i = 0; i < count; i++) {
    SoundChannel* ch = SoundGetChannel(i);
    if (!Matches(t, i, ch, busyOnly)) continue;
    // Matching is finished before fn runs, so fn may release the record it is given.
    fn(i, ch);
    calls++;
  }
  return calls;
}

// p -> M·p + position (column-major rotation).
Vec3 Apply(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// World to camera space of a camera slot (slot 0 when the slot has no camera; the identity
// when neither has one).
Mat34 ViewOf(int slot) {
  Obj* cam = ObjGetCam(slot);
  if (!cam) cam = ObjGetCam(0);
  // The identity is set first so that both early returns, no camera and no world transform, hand
  // back a usable view.
  Mat34 view{};
  view.rot.m[0] = view.rot.m[4] = view.rot.m[8] = 1.0f;
  if (!cam) return view;
  Mat34 world;
  if (ObjGetWorldTransform(0, cam, &world, nullptr, nullptr, nullptr) < 0) return view;
  // The camera's world transform leads from camera space to world space; its inverse is the view
  // that Apply needs.
  Mat34Invert(&view, &world);
  return view;
}

Vec3 WorldPosition(Obj* obj) {
  Vec3 pos{0.0f, 0.0f, 0.0f};
  ObjGetWorldTransform(0, obj, nullptr, &pos, nullptr, nullptr);
  return pos;
}

// Where an attached sound is: a model's display object gives the world-space centre it keeps
// (the middle of its mesh), any other object the position of its world transform.
Vec3 AttachedPosition(Obj* obj) {
  Vec3 centre;
  return ObjDispResModelCentre(obj, &centre) ? centre : WorldPosition(obj);
}

void SetVolume(SoundChannel* ch, float volume, int ms) {
  // A ramp target of -1 means that no ramp runs, so an immediate change also stops a ramp from
  // overwriting it later. A new ramp starts at the present volume, which keeps a fade continuous
  // when it replaces another halfway.
  if (ms == 0) {
    ch->volume = volume;
    ch->ramp.to = -1.0f;
  } else {
    RampInit(&ch->ramp, ch->volume, volume, static_cast<float>(ms));
  }
}

int SetPan(const Target& t, float pan) {
  int result = -1;
  bool done = false;
  ForEach(t, true, [&](int i, SoundChannel* ch) {
    // ForEach has no early exit, so this flag makes the callback ignore the matches after the
    // first.
    if (done) return;
    done = true;
    int left = 0, right = 0;
    SoundFixedPanLevels(pan, &left, &right);
    result = Mix_SetPanning(i, static_cast<Uint8>(left), static_cast<Uint8>(right)) ? 0 : -1;
    // MixPanning skips the mixer when the left level equals mixLeft. If the fixed pan were not
    // recorded here, a later 3D step that arrives at the old level would leave the fixed pan in
    // place.
    ch->mixLeft = left;
  });
  return result;
}

void Set3DOff(const Target& t) {
  ForEach(t, true, [](int, SoundChannel* ch) {
    ch->is3d = 0;
    // The next SoundUpdate fills effVolume from the plain volume. That branch does not touch
    // panning, so the mixer keeps the last levels it was given.
    ch->effVolume = 0.0f;
  });
}

void Set3DOn(const Target& t) {
  ForEach(t, true, [](int i, SoundChannel* ch) {
    ch->is3d = 1;
    // Running the 3D step now gives the mixer the new volume and pan without waiting for the next
    // frame. It can also stop and release the channel, when the attached object no longer exists.
    SoundChannelUpdate3D(i);
  });
}

void SetPosition(const Target& t, float x, float y, float z) {
  ForEach(t, true, [&](int i, SoundChannel* ch) {
    ch->position = Vec3{x, y, z};
    ch->is3d = 1;
    SoundChannelUpdate3D(i);
  });
}

void Attach(const Target& t, uint32_t objectId) {
  const bool busyOnly = t.addr == BY_ID || t.addr == BY_NAME;
  ForEach(t, busyOnly, [&](int i, SoundChannel* ch) {
    ch->objectId = objectId;
    ch->attached = 1;
    ch->is3d = 1;
    SoundChannelUpdate3D(i);
  });
}

void Stop(const Target& t) {
  const bool busyOnly = t.addr == BY_ID || t.addr == BY_NAME;
  ForEach(t, busyOnly, [](int i, SoundChannel* ch) {
    // Halting comes before the release so that the mixer has let go of the channel when its record
    // is cleared; the other places that end a sound keep this order.
    Mix_HaltChannel(i);
    SoundChannelRelease(ch);
  });
}

void SetListener(const Target& t, int slot) {
  // Just the slot is stored; the new camera takes effect at the channel's next 3D step.
  ForEach(t, false, [&](int, SoundChannel* ch) { ch->listener = slot; });
}

}  // namespace

// ---- Stop, count ---------------------------------------------------------------------------------

void SoundStop(int channel) { Stop(ByChannel(channel)); }
void SoundStopByMask(int32_t mask) { Stop(ByMask(mask)); }
void SoundStopById(int32_t playId) { Stop(ById(playId)); }
void SoundStopByName(const char* name) { Stop(ByName(name)); }

int SoundCountByMask(int32_t mask) {
  // The callback is empty because ForEach's own call count is the answer.
  return ForEach(ByMask(mask), true, [](int, SoundChannel*) {});
}
int SoundCountById(int32_t playId) {
  return ForEach(ById(playId), true, [](int, SoundChannel*) {});
}
int SoundCountByName(const char* name) {
  return ForEach(ByName(name), true, [](int, SoundChannel*) {});
}

int SoundMaskIsIdle(int32_t mask) {
  if (!SoundGetChannelCount()) return 0;
  return SoundCountByMask(mask) == 0 ? 1 : 0;
}

// ---- Volume, pan, listener -----------------------------------------------------------------------

void SoundSetVolume(int channel, float volume, int ms) {
  ForEach(ByChannel(channel), true, [&](int, SoundChannel* ch) { SetVolume(ch, volume, ms); });
}
void SoundSetVolumeByMask(int32_t mask, float volume, int ms) {
  ForEach(ByMask(mask), true, [&](int, SoundChannel* ch) { SetVolume(ch, volume, ms); });
}
void SoundSetVolumeById(int32_t playId, float volume, int ms) {
  ForEach(ById(playId), true, [&](int, SoundChannel* ch) { SetVolume(ch, volume, ms); });
}
void SoundSetVolumeByName(const char* name, float volume, int ms) {
  ForEach(ByName(name), true, [&](int, SoundChannel* ch) { SetVolume(ch, volume, ms); });
}

int SoundSetPan(int channel, float pan) { return SetPan(ByChannel(channel), pan); }
int SoundSetPanByMask(int32_t mask, float pan) { return SetPan(ByMask(mask), pan); }
int SoundSetPanById(int32_t playId, float pan) { return SetPan(ById(playId), pan); }
int SoundSetPanByName(const char* name, float pan) { return SetPan(ByName(name), pan); }

void SoundSetListenerByMask(int32_t mask, int slot) { SetListener(ByMask(mask), slot); }
void SoundSetListenerById(int32_t playId, int slot) { SetListener(ById(playId), slot); }
void SoundSetListenerByName(const char* name, int slot) { SetListener(ByName(name), slot); }

// ---- 3D ------------------------------------------------------------------------------------------

void SoundSet3DOff(int channel) { Set3DOff(ByChannel(channel)); }
void SoundSet3DOffByMask(int32_t mask) { Set3DOff(ByMask(mask)); }
void SoundSet3DOffById(int32_t playId) { Set3DOff(ById(playId)); }
void SoundSet3DOffByName(const char* name) { Set3DOff(ByName(name)); }

void SoundSet3D(int channel) { Set3DOn(ByChannel(channel)); }
void SoundSet3DByMask(int32_t mask) { Set3DOn(ByMask(mask)); }
void SoundSet3DById(int32_t playId) { Set3DOn(ById(playId)); }
void SoundSet3DByName(const char* name) { Set3DOn(ByName(name)); }

void SoundSetPosition(int channel, float x, float y, float z) {
  SetPosition(ByChannel(channel), x, y, z);
}
void SoundSetPositionByMask(int32_t mask, float x, float y, float z) {
  SetPosition(ByMask(mask), x, y, z);
}
void SoundSetPositionById(int32_t playId, float x, float y, float z) {
  SetPosition(ById(playId), x, y, z);
}
void SoundSetPositionByName(const char* name, float x, float y, float z) {
  SetPosition(ByName(name), x, y, z);
}

void SoundAttachObject(int channel, uint32_t objectId) { Attach(ByChannel(channel), objectId); }
void SoundAttachObjectByMask(int32_t mask, uint32_t objectId) { Attach(ByMask(mask), objectId); }
void SoundAttachObjectById(int32_t playId, uint32_t objectId) { Attach(ById(playId), objectId); }
void SoundAttachObjectByName(const char* name, uint32_t objectId) {
  Attach(ByName(name), objectId);
}

int SoundSetPathByName(const char* soundName, const char* pathName, int cameraSlot, float x,
                       float y, float z) {
  if (!soundName || !soundName[0] || !pathName || !pathName[0]) return 0;
  // The insertion point has to be set before ObjCreate, which places the new group after it.
  ObjSetInsertPointCam(cameraSlot, 0);
  // The followed object is a folder at the insertion point whose motion is the key animation.
  Obj* holder = nullptr;
  int rc = ObjCreate(&holder, OBJSUB_GROUP, sizeof(ObjGroup), OBJ_PLACE_AFTER_INSERT);
  if (rc != 0 || !holder) return rc != 0 ? rc : -1;
  Obj* kan = nullptr;
  rc = ObjCreateKan(&kan, OBJKAN_MODE_PATH, nullptr, ObjChildList(holder));
  if (rc != 0 || !kan) {
    // Without its animation the group has no use, so it is removed before the error is returned.
    ObjKill(holder);
    return rc != 0 ? rc : -1;
  }
  // A missing path is logged but is not an error: the channels are still attached to the group and
  // the result is 0.
  if (ObjKanSetResByName(kan, pathName, 0) < 0) {
    GameLog("SoundSetPathByName(): no path '%s' for sound '%s'\n", pathName, soundName);
  }
  // Channels keep the object's id, not its pointer, so Update3D can notice that the object has
  // gone.
  const uint32_t id = holder->oid;
  ForEach(ByName(soundName), true, [&](int i, SoundChannel* ch) {
    ch->position = Vec3{x, y, z};
    ch->is3d = 1;
    ch->attached = 1;
    ch->objectId = id;
    SoundChannelUpdate3D(i);
  });
  return 0;
}

int SoundFindByObject(uint32_t objectId, int n) {
  const int count = SoundGetChannelCount();
  for (int i = 0; i < count; i++) {
    const SoundChannel* ch = SoundGetChannel(i);
    // The && makes n count down on matching channels alone: with n = 1 the first match is passed
    // over and the second one's play id is returned.
    if (ch->objectId == objectId && n-- == 0) return ch->playId;
  }
  return -1;
}

int SoundChannelOfId(int32_t playId) {
  // Free channels carry -1, so without this test the search would report the first free channel.
  if (playId == -1) return -1;
  const int count = SoundGetChannelCount();
  for (int i = 0; i < count; i++) {
    if (SoundGetChannel(i)->playId == playId) return i;
  }
  return -1;
}

int SoundPlayAtObject(const char* name, int32_t mask, float volume, int loops, int priority,
                      uint32_t objectId, int cameraSlot) {
  if (!SoundGetChannelCount()) return -1;
  // The first try asks one priority below the requested one, which is written to the channel once
  // the sound plays. Distances are compared just when this try fails.
  int r = SoundPlay(name, mask, volume, loops, priority - 1, 0);
  if (r < 0) {
    Obj* obj = ObjGetById(objectId);
    Obj* cam = ObjGetCam(cameraSlot);
    if (!obj || !cam) return r;
    const Mat34 view = ViewOf(cameraSlot);
    const Vec3 v0 = Apply(view, WorldPosition(obj));
    // Starting from the new sound's own distance means a channel must be strictly farther away to
    // be replaced. With the object at 40 and candidates at 30, 55 and 70, farthest goes from 40 to
    // 55 to 70 and the third is taken; a candidate at exactly 40 stays.
    float farthest = VecLength(&v0);
    int found = -1;
    const int count = SoundGetChannelCount();
    for (int i = 0; i < count; i++) {
      const SoundChannel* ch = SoundGetChannel(i);
      // A candidate must share a bit with the mask and have exactly the requested priority; its
      // distance comes from the position last stored in its record.
      if (!(ch->bit & static_cast<uint32_t>(mask)) || ch->priority != priority) continue;
      const Vec3 v = Apply(view, ch->position);
      const float d = VecLength(&v);
      if (d > farthest) {
        farthest = d;
        found = i;
      }
    }
    if (found >= 0) {
      Mix_HaltChannel(found);
      SoundChannelRelease(SoundGetChannel(found));
      r = SoundPlay(name, mask, volume, loops, priority, 0);
    }
    if (r == -1) return -1;
  }
  const int first = SoundChannelOfId(r);
  if (first >= 0) SoundGetChannel(first)->priority = priority;
  ForEach(ById(r), true, [&](int i, SoundChannel* ch) {
    ch->attached = 1;
    ch->is3d = 1;
    ch->objectId = objectId;
    SoundChannelUpdate3D(i);
  });
  SetListener(ById(r), cameraSlot);
  return r;
}

// ---- Range, attenuation and pan ------------------------------------------------------------------

void SoundSetRange(float nearDist, float farDist, float panOffset, float panRange, float power,
                   float factor) {
  // Near and far are stored unchecked; SoundAttenuation handles a far distance that does not lie
  // beyond near.
  gRange.nearDist = nearDist;
  gRange.farDist = farDist;
  gRange.panOffset = panOffset;
  gRange.panRange = panRange;
  gRange.power = power < 0.0f ? 0.0f : power;
  gRange.factor = factor < 0.0f ? 0.0f : (factor > 1.0f ? 1.0f : factor);
}

void SoundResetRange() { gRange = SoundRange{}; }

float SoundAttenuation(float d) {
  if (d <= gRange.nearDist) return 1.0f;
  // A range without depth (far at or before near) is silent beyond near.
  if (gRange.farDist <= gRange.nearDist) return 0.0f;
  // Falls in a straight line from near to far. With the defaults, d = 75.5 gives t = 74.5 / 149 =
  // 0.5 and a result of 0.5, which the default power of 2 later turns into a gain of 0.25.
  const float t = (d - gRange.nearDist) / (gRange.farDist - gRange.nearDist);
  return t > 1.0f ? 0.0f : 1.0f - t;
}

void SoundPanLevels(float x, float a, int* left, int* right) {
  const float span = gRange.panOffset + gRange.panRange;
  // A span of zero would divide by zero, so it counts as the middle.
  const float g = span != 0.0f ? (x + gRange.panOffset) / span : 0.5f;
  const float c = g < 0.0f ? 1.0f : (g > 1.0f ? 0.0f : 1.0f - g);
  const float depth = a * 255.0f;
  // The attenuation sets how far the levels may swing from the centre. With the defaults, x = 50
  // gives c = 0: at a = 1 left is 0 and right 255, while at a = 0.5 the level is 63.75, so left is
  // 63 and right 192. A distant sound therefore drifts to the middle.
  const float level = (255.0f - depth) / 2.0f + c * depth;
  int l = level >= 255.0f ? 255 : static_cast<int>(level);
  if (l < 0) l = 0;
  *left = l;
  *right = 255 - l;
}

void SoundFixedPanLevels(float pan, int* left, int* right) {
  // Handled apart because the byte mask below would wrap a negative value: -10 would come out as
  // 231, far to the left.
  if (pan < 0.0f) {
    *left = 0;
    *right = 255;
    return;
  }
  // Adding 0.5 rounds to the nearest level: a pan of 50 gives 128 left and 127 right, and 100
  // gives 255 and 0.
  const int l = static_cast<int>(pan / 100.0f * 255.0f + 0.5f) & 0xFF;
  *left = l;
  *right = 255 - l;
}

// ---- The frame step ------------------------------------------------------------------------------

namespace {

// The mixer's volume and panning of channel i, handed over only when they differ from what it
// was last given (right is always 255 - left).
void MixVolume(int i, SoundChannel* ch, int volume) {
  // The comparison holds as long as any code that sets the mixer's volume directly also updates
  // mixVolume.
  if (ch->mixVolume == volume) return;
  Mix_Volume(i, volume);
  ch->mixVolume = volume;
}
void MixPanning(int i, SoundChannel* ch, int left) {
  if (ch->mixLeft == left) return;
  Mix_SetPanning(i, static_cast<Uint8>(left), static_cast<Uint8>(255 - left));
  ch->mixLeft = left;
}

// The 3D step of channel i with the listener's view transform.
void Update3D(int i, SoundChannel* ch, const Mat34& view) {
  // The object is looked up again at every step, so the sound follows it and ends when it is gone.
  // After this call the record may be released, and callers must not assume it is still busy.
  if (ch->attached) {
    Obj* obj = ObjGetById(ch->objectId);
    if (!obj) {
      Mix_HaltChannel(i);
      SoundChannelRelease(ch);
      return;
    }
    ch->position = AttachedPosition(obj);
  }
  const Vec3 v = Apply(view, ch->position);
  const float a = SoundAttenuation(sqrtf(v.x * v.x + v.y * v.y + v.z * v.z));
  // The default power of 2 (and 1) without the general power function.
  const float p = gRange.power;
  // A power of 0 gives a gain of 1 at any distance, even past far, because powf(0, 0) is 1.
  const float gain = p == 2.0f ? a * a : (p == 1.0f ? a : powf(a, p));
  ch->effVolume = gain * ch->volume;
  MixVolume(i, ch, SoundMixerVolume(ch->effVolume));
  int left = 0, right = 0;
  // Panning takes the plain attenuation, not the gain, so the power setting changes loudness
  // without changing the stereo width.
  SoundPanLevels(v.x, a, &left, &right);
  MixPanning(i, ch, left);
}

}  // namespace

void SoundChannelUpdate3D(int i) {
  SoundChannel* ch = SoundGetChannel(i);
  if (ch) Update3D(i, ch, ViewOf(ch->listener));
}

int SoundUpdate() {
  const int count = SoundGetChannelCount();
  const float step = static_cast<float>(FrameTimesGet().gameMs);
  // Each listener's view is looked up once a step.
  Mat34 views[OBJ_CAM_SLOTS];
  bool known[OBJ_CAM_SLOTS] = {false};
  // The records lie in one array, so the loop indexes from the first; with a count of 0 the
  // pointer is not used.
  SoundChannel* table = SoundGetChannel(0);
  for (int i = 0; i < count; i++) {
    SoundChannel* ch = &table[i];
    if (ch->restore) {
      ch->playing = ch->saved;
      ch->restore = 0;
    }
    // The flag can be set outside this thread, hence the atomic read; acquire order makes what was
    // written before a release store of the flag visible here. The released record is skipped for
    // the rest of the step.
    if (__atomic_load_n(&ch->finished, __ATOMIC_ACQUIRE)) {
      SoundChannelRelease(ch);
      continue;
    }
    if (!Busy(ch)) continue;
    ch->frames++;
    // The ramp moves before mixing so that the new volume is heard in this same step. A target of
    // 0 is a real fade-out, which is why the test is >= 0 and "no ramp" is -1.
    if (ch->ramp.to >= 0.0f) {
      RampAdvance(&ch->ramp, step, 1);
      ch->volume = RampValue(&ch->ramp);
      if (ch->volume == ch->ramp.to) ch->ramp.to = -1.0f;
    }
    if (ch->is3d == 1) {
      // The slot indexes the two local arrays, so a listener outside the camera slots falls back
      // to slot 0.
      const int slot = ch->listener >= 0 && ch->listener < OBJ_CAM_SLOTS ? ch->listener : 0;
      if (!known[slot]) {
        views[slot] = ViewOf(slot);
        known[slot] = true;
      }
      Update3D(i, ch, views[slot]);
    } else {
      ch->effVolume = ch->volume;
      MixVolume(i, ch, SoundMixerVolume(ch->volume));
    }
  }
  return 0;
}

// ---- Dumps ---------------------------------------------------------------------------------------

namespace {

struct Dump {
  int used = 0;
  // The attribute counts the hidden this as argument 1, so the format is argument 2 and the values
  // start at 3.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (used >= SOUND_DUMP_SIZE - 1) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(gDump + used, SOUND_DUMP_SIZE - used, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, which can exceed what fitted.
    // With 4096 bytes, used = 4090 and n = 80 give 4095, and further calls then return at once.
    if (n > 0) used = used + n < SOUND_DUMP_SIZE - 1 ? used + n : SOUND_DUMP_SIZE - 1;
  }
};

}  // namespace

const char* SoundDebugChannels() {
  memset(gDump, 0, sizeof gDump);
  Dump d;
  d.Add("SOUND CHANNEL DEBUG INFO | MASTER VOL: %03f\n\n", SoundGetMasterVolume());
  d.Add(
      "CH : VOL C_VOL LOOP PRIORITY WORLDPOS    OBJID   ID FILENAME\n"
      "-- : --- ----- ---- -------- ----------- ----- ---- --------\n");
  const int count = SoundGetChannelCount();
  for (int i = 0; i < count; i++) {
    const SoundChannel* ch = SoundGetChannel(i);
    // The line stays empty for a free channel, which still gets its numbered row.
    char line[256] = "";
    if (Busy(ch) && ch->sound) {
      snprintf(line, sizeof line, "%03i %03i   %03i  %03i      %3.0f,%3.0f,%3.0f %05lu %04li %s",
               static_cast<int>(ch->volume), static_cast<int>(ch->effVolume), ch->loops,
               ch->priority, ch->position.x, ch->position.y, ch->position.z,
               static_cast<unsigned long>(ch->objectId), static_cast<long>(ch->playId),
               ch->sound->name);
    }
    d.Add("%02i : %s\n", i, line);
  }
  return gDump;
}

// Runs once for each bank that SoundForEachBank visits. No write position is passed in, so the end
// is found again with strlen, which relies on gDump being terminated.
static void DumpBank(SoundBank* bank, int) {
  // The dump under construction continues where the text ends.
  const int used = static_cast<int>(strlen(gDump));
  if (used >= SOUND_DUMP_SIZE - 1) return;
  snprintf(gDump + used, SOUND_DUMP_SIZE - used, "%16s (%08lx) - %3d      %3d\n", bank->name,
           static_cast<unsigned long>(bank->owners), HashTableCount(&bank->sounds),
           HashTableCount(&bank->playlists));
}

const char* SoundDebugBanks() {
  memset(gDump, 0, sizeof gDump);
  // The heading must be in place before the banks are visited, since DumpBank appends to whatever
  // text is there.
  snprintf(gDump, sizeof gDump,
           "SOUND BANK DEBUG INFO\n\nbank                sounds   playlists\n");
  SoundForEachBank(DumpBank);
  return gDump;
}
