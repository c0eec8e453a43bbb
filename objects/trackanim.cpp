// Track animations: creation, entries, weights, sorting and the per-frame update.
#include "objects/trackanim.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/strcopy.h"
#include "objects/animcoll.h"
#include "objects/objmodel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

namespace {

// Plays several key animations on one skeleton, each in an entry with a weight, a channel and an
// id. ObjTrackAnimPlay fills a free entry; ObjTrackAnimUpdate then moves the weights, frees
// entries that have faded out or been covered, and advances the key animations of the rest. The
// entries stay in one array, sorted by channel and age because blending and lookups depend on the
// order, and TRACKANIM_RESORT marks it for the next sort. Sorting moves entries in memory, so
// callers should hold ids and not pointers across an update.
ObjTrackAnim* Ta(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_TRACKANIM ? reinterpret_cast<ObjTrackAnim*>(obj) : nullptr;
}

// Active entries come first, then lower channels, then lower ids: (channel 2, id 5), (1, 9), (1,
// 3) become (1, 3), (1, 9), (2, 5). Two inactive entries compare as equal, so they are not
// swapped.
bool Before(const ObjTrackEntry& a, const ObjTrackEntry& b) {
  const bool aa = a.active != 0, ba = b.active != 0;
  if (aa != ba) return aa;
  if (!aa) return false;
  if (a.channel != b.channel) return a.channel < b.channel;
  return a.id < b.id;
}

// An insertion sort by the entry order; a track animation holds a handful of entries, and the
// swap keeps each entry's channel array where it is (the arrays follow the entries).
void SortEntries(ObjTrackAnim* t) {
  for (int i = 1; i < t->count; i++) {
    for (int j = i; j > 0 && Before(t->entries[j], t->entries[j - 1]); j--) {
      ObjTrackEntry tmp;
      memcpy(static_cast<void*>(&tmp), &t->entries[j], sizeof tmp);
      memcpy(static_cast<void*>(&t->entries[j]), &t->entries[j - 1], sizeof tmp);
      memcpy(static_cast<void*>(&t->entries[j - 1]), &tmp, sizeof tmp);
    }
  }
}

ObjTrackEntry* ById(ObjTrackAnim* t, uint32_t id) {
  if (!t) return nullptr;
  for (int i = 0; i < t->count; i++) {
    if (t->entries[i].active && t->entries[i].id == id) return &t->entries[i];
  }
  return nullptr;
}

// Searches from the back, because in sorted order the last entry of a channel is the one with the
// highest id, normally the newest.
ObjTrackEntry* ByChannel(ObjTrackAnim* t, int channel) {
  if (!t) return nullptr;
  for (int i = t->count - 1; i >= 0; i--) {
    if (t->entries[i].active && t->entries[i].channel == channel) return &t->entries[i];
  }
  return nullptr;
}

// Ids start at 1 and skip 0 when they wrap, since 0 stands for no entry in the lookups.
uint32_t TakeId(ObjTrackAnim* t) {
  const uint32_t id = t->nextId;
  t->nextId = id == 0xFFFFFFFFu ? 1 : id + 1;
  return id;
}

// Null when every entry is active; nothing playing is pushed out to make room.
ObjTrackEntry* FirstFree(ObjTrackAnim* t) {
  for (int i = 0; i < t->count; i++) {
    if (!t->entries[i].active) return &t->entries[i];
  }
  return nullptr;
}

// The key animation's flags and what follows them: ground distances, the length.
void PlayFlags(ObjTrackEntry* e, uint32_t flags) { ObjKanSetFlags(&e->anim.obj, flags); }

void SetWeight(ObjTrackEntry* e, float target, float timeMs) {
  e->weightTarget = target;
  if (timeMs != 0.0f) {
    e->weightRate = fabsf((target - e->weight) / timeMs);
  } else {
    e->weight = target;
  }
}

// Binding by name: an animation list or a resource group (skeleton channels), else a key path.
ResNode* AnimByName(ObjTrackAnim* t, ObjTrackEntry* e, const char* name) {
  if (e->anim.mode == OBJKAN_MODE_SKELETON) return AnimListPick(t->obj.oid, name);
  return name && name[0] ? ResFind(nullptr, name, RESSUB_KAN, nullptr) : nullptr;
}

}  // namespace

// Accepts either the track animation itself or an object that has one as a child. Most functions
// below take only the track animation.
ObjTrackAnim* ObjTrackAnimOf(Obj* obj) {
  if (!obj) return nullptr;
  if (ObjTrackAnim* t = Ta(obj)) return t;
  return Ta(ObjFindChildBySub(obj, OBJSUB_TRACKANIM));
}

// Returns -1 for bad arguments or a damaged skeleton resource and -4 when the object cannot be
// made. A count of 0 is accepted, but nothing can then play.
int ObjCreateTrackAnim(Obj** out, Obj* skeleton, int count, IListNode* parentList) {
  if (!out || !skeleton || skeleton->lnk.sub != OBJSUB_SKELRES || count < 0) return -1;
  ResNode* skel = reinterpret_cast<ObjSkelRes*>(skeleton)->res;
  if (!skel || !skel->data || skel->dataSize < 8) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(skel->data);
  const uint32_t joints = packfmt::GetU16(p + packfmt::kSkelCount);
  const uint64_t at = packfmt::kSkelJoints + uint64_t{packfmt::GetU32(p + packfmt::kSkelJoints)};
  // The joint names are copied out of these records below, so they must lie within the payload.
  if (at + uint64_t{joints} * packfmt::kSkelJointSize > skel->dataSize) return -1;
  // One allocation holds the object, its entries and then one channel per joint for each entry: 8
  // entries on 40 joints need 320 channels, and entry 2 starts at channel 80.
  const size_t bytes = sizeof(ObjTrackAnim) + sizeof(ObjTrackEntry) * static_cast<size_t>(count) +
                       sizeof(ObjKanChannel) * static_cast<size_t>(count) * joints;
  Obj* obj = nullptr;
  if (ObjCreateUnlinked(&obj, OBJSUB_TRACKANIM, bytes) != 0 || !obj) return -4;
  if (parentList) IListAppend(parentList, &obj->lnk);
  ObjTrackAnim* t = reinterpret_cast<ObjTrackAnim*>(obj);
  t->count = count;
  t->nextId = 1;
  t->skeleton = skel;
  t->entries = reinterpret_cast<ObjTrackEntry*>(t + 1);
  ObjKanChannel* channels = reinterpret_cast<ObjKanChannel*>(t->entries + count);
  for (int i = 0; i < count; i++) {
    ObjTrackEntry* e = &t->entries[i];
    ObjKeyAnim* k = &e->anim;
    // The key animation is embedded and not created as an object of its own, so its type and
    // subtype are set by hand; ObjKanCopyState, for one, tests the subtype.
    k->obj.lnk.type = OBJ_NODE_OBJECT;
    k->obj.lnk.sub = OBJSUB_KAN;
    k->mode = OBJKAN_MODE_SKELETON;
    k->channelCount = joints;
    k->channels = channels + static_cast<size_t>(i) * joints;
    for (uint32_t j = 0; j < joints; j++) {
      // Channel j belongs to joint j, the index the skeleton pose uses, and carries the joint's
      // name for binding to an animation.
      k->channels[j].index = j;
      StrCopyN(k->channels[j].name,
               reinterpret_cast<const char*>(p + at + uint64_t{j} * packfmt::kSkelJointSize +
                                             packfmt::kSkelJointName),
               OBJ_NAME_SIZE);
    }
    RampInit(&k->speedRamp, 1.0f, 1.0f, 0.0f);
    ObjTrackEntryReset(e);
  }
  *out = obj;
  return 0;
}

ObjTrackEntry* ObjTrackEntryReset(ObjTrackEntry* e) {
  if (!e) return nullptr;
  e->active = 0;
  e->id = 0;
  e->channel = 0;
  e->name[0] = 0;
  e->blendMode = 0;
  e->weight = e->weightTarget = e->weightRate = 0.0f;
  ObjKanReset(&e->anim.obj);
  return e;
}

// Starts an animation in a free entry, or returns -1 if there is none. The weight begins at 0
// after the reset, so a target of 1 with a blendTime of 250 fades in at 0.004 per ms. An animation
// name that finds nothing does not make the call fail.
int ObjTrackAnimPlay(Obj* obj, const char* entryName, uint32_t* outId, const char* animName,
                     int channel, uint32_t playFlags, float speed, float weightTarget,
                     float blendTime, int blendMode) {
  ObjTrackAnim* t = Ta(obj);
  if (!t || t->count <= 0) return -1;
  ObjTrackEntry* e = FirstFree(t);
  if (!e) return -1;
  ObjTrackEntryReset(e);
  e->active = 1;
  e->id = TakeId(t);
  if (entryName) StrCopyN(e->name, entryName, OBJ_NAME_SIZE);
  if (outId) *outId = e->id;
  // The animation is set before the flags, because the flags also settle values that depend on it,
  // such as the length.
  ObjKanSetRes(&e->anim.obj, AnimByName(t, e, animName));
  e->channel = channel;
  e->blendMode = blendMode;
  ObjKanSetSpeed(&e->anim.obj, speed, 0.0f);
  PlayFlags(e, playFlags);
  SetWeight(e, weightTarget, blendTime);
  t->flags |= TRACKANIM_RESORT;
  return 0;
}

// Takes an entry without an animation or weight. Both weight and target are 0, so the next update
// frees it again unless the caller first sets a weight or TRACKENTRY_KEEP.
int ObjTrackAnimAddEntry(Obj* obj, const char* entryName, uint32_t* outId) {
  if (outId) *outId = 0;
  ObjTrackAnim* t = Ta(obj);
  if (!t) return -1;
  ObjTrackEntry* e = FirstFree(t);
  if (!e) return -1;
  ObjTrackEntryReset(e);
  e->active = 1;
  e->id = TakeId(t);
  if (entryName) StrCopyN(e->name, entryName, OBJ_NAME_SIZE);
  if (outId) *outId = e->id;
  return 0;
}

int ObjTrackAnimSort(Obj* obj) {
  ObjTrackAnim* t = Ta(obj);
  if (!t) return -1;
  if (t->flags & TRACKANIM_RESORT) {
    SortEntries(t);
    t->flags &= ~static_cast<uint32_t>(TRACKANIM_RESORT);
  }
  return 0;
}

// Runs from the last entry to the first, so a newer entry is handled before the older ones of its
// channel, and those it covers are dropped without being advanced.
int ObjTrackAnimUpdate(Obj* obj, int elapsedMs) {
  ObjTrackAnim* t = Ta(obj);
  if (!t) return -1;
  ObjTrackAnimSort(obj);
  const float elapsed = static_cast<float>(elapsedMs);
  for (int n = t->count - 1; n >= 0; n--) {
    ObjTrackEntry* e = &t->entries[n];
    if (!e->active) continue;
    const float step = elapsed * e->weightRate;
    const float gap = e->weightTarget - e->weight;
    // Lands exactly on the target instead of passing it: at 0.9 with target 1.0, rate 0.004 and 33
    // ms, the step of 0.132 exceeds the gap of 0.1.
    if (step > fabsf(gap)) {
      e->weight = e->weightTarget;
    } else if (gap < 0) {
      e->weight -= step;
    } else if (gap > 0) {
      e->weight += step;
    }
    // A finished fade-out frees the entry. The target is tested too, so an entry just starting its
    // fade-in from 0 is not taken for a finished one.
    if (e->weight == e->weightTarget && e->weightTarget == 0.0f &&
        !(e->entryFlags & TRACKENTRY_KEEP)) {
      e->active = 0;
      t->flags |= TRACKANIM_RESORT;
      continue;
    }
    // A full weight ends the earlier entries of the same channel. If id 3 plays at 1 and id 4
    // fades in over it, id 3 is freed in the update where id 4 reaches 1.
    if (e->weight >= 1.0f && n > 0) {
      for (int i = 0; i < n; i++) {
        ObjTrackEntry* o = &t->entries[i];
        if (o->active && o->channel == e->channel && !(o->entryFlags & TRACKENTRY_KEEP)) {
          o->active = 0;
          // Only marked here: sorting inside the loop would move entries under n and i.
          t->flags |= TRACKANIM_RESORT;
        }
      }
    }
    ObjKanUpdate(&e->anim.obj, elapsedMs);
  }
  // Closes the gaps left by freed entries and gives the pose its blending order.
  ObjTrackAnimSort(obj);
  return 0;
}

// Names need not be unique; the first active entry in array order wins, and 0 means none.
uint32_t ObjTrackAnimFindIdByName(Obj* obj, const char* name) {
  ObjTrackAnim* t = Ta(obj);
  if (!t || !name) return 0;
  for (int i = 0; i < t->count; i++) {
    if (t->entries[i].active && strcmp(t->entries[i].name, name) == 0) return t->entries[i].id;
  }
  return 0;
}

ObjTrackEntry* ObjTrackAnimFindEntry(Obj* obj, uint32_t id) { return ById(Ta(obj), id); }

Obj* ObjTrackAnimFindById(Obj* obj, uint32_t id) {
  ObjTrackEntry* e = ById(Ta(obj), id);
  return e ? &e->anim.obj : nullptr;
}

ObjTrackEntry* ObjTrackAnimFindEntryByChannel(Obj* obj, int channel) {
  return ByChannel(Ta(obj), channel);
}

Obj* ObjTrackAnimFindByChannel(Obj* obj, int channel) {
  ObjTrackEntry* e = ByChannel(Ta(obj), channel);
  return e ? &e->anim.obj : nullptr;
}

uint32_t ObjTrackAnimChannelId(Obj* obj, int channel) {
  ObjTrackEntry* e = ByChannel(Ta(obj), channel);
  return e ? e->id : 0;
}

namespace {
// Runs fn on the active entry with this id and returns 0, or -1 without calling it when there is
// none.
template <typename Fn>
int WithEntry(Obj* obj, uint32_t id, Fn fn) {
  ObjTrackEntry* e = ById(Ta(obj), id);
  if (!e) return -1;
  fn(e);
  return 0;
}
// The same for a channel, where only the entry that ByChannel picks is changed.
template <typename Fn>
int WithChannel(Obj* obj, int channel, Fn fn) {
  ObjTrackEntry* e = ByChannel(Ta(obj), channel);
  if (!e) return -1;
  fn(e);
  return 0;
}
}  // namespace

int ObjTrackAnimSetFlags(Obj* obj, uint32_t id, uint32_t bits) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { e->entryFlags = bits; });
}
int ObjTrackAnimOrFlags(Obj* obj, uint32_t id, uint32_t bits) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { e->entryFlags |= bits; });
}
int ObjTrackAnimClearFlags(Obj* obj, uint32_t id, uint32_t bits) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { e->entryFlags &= ~bits; });
}
int ObjTrackAnimSetPlayFlags(Obj* obj, uint32_t id, uint32_t bits) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { PlayFlags(e, bits); });
}
// The new flags go through PlayFlags rather than straight into the field, so the values that
// depend on them follow.
int ObjTrackAnimAddPlayFlags(Obj* obj, uint32_t id, uint32_t bits) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { PlayFlags(e, e->anim.flags | bits); });
}
int ObjTrackAnimRemovePlayFlags(Obj* obj, uint32_t id, uint32_t bits) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { PlayFlags(e, e->anim.flags & ~bits); });
}
int ObjTrackAnimSetRes(Obj* obj, uint32_t id, ResNode* res) {
  ObjTrackEntry* e = ById(Ta(obj), id);
  return ObjKanSetRes(e ? &e->anim.obj : nullptr, res);
}
// t needs no test of its own, because ById finds no entry in a null track animation.
int ObjTrackAnimSetResByName(Obj* obj, uint32_t id, const char* animName) {
  ObjTrackAnim* t = Ta(obj);
  ObjTrackEntry* e = ById(t, id);
  if (!e) return -1;
  return ObjKanSetRes(&e->anim.obj, AnimByName(t, e, animName));
}
int ObjTrackAnimRampSpeed(Obj* obj, uint32_t id, float speed, float timeMs) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { ObjKanSetSpeed(&e->anim.obj, speed, timeMs); });
}
int ObjTrackAnimAdvance(Obj* obj, uint32_t id, double time, int mode) {
  ObjTrackEntry* e = ById(Ta(obj), id);
  return ObjKanAdvance(e ? &e->anim.obj : nullptr, time, mode);
}
// A target of 0 is the way to fade out: the update frees the entry once it arrives, and its id
// then finds nothing.
int ObjTrackAnimSetWeight(Obj* obj, uint32_t id, float target, float timeMs) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { SetWeight(e, target, timeMs); });
}
int ObjTrackAnimSetBlendMode(Obj* obj, uint32_t id, int mode) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { e->blendMode = mode; });
}
int ObjTrackAnimSetChannel(Obj* obj, uint32_t id, int channel) {
  ObjTrackAnim* t = Ta(obj);
  return WithEntry(obj, id, [&](ObjTrackEntry* e) {
    e->channel = channel;
    // The channel is part of the sort order, so the array has to be sorted again.
    t->flags |= TRACKANIM_RESORT;
  });
}
// Frees the entry at once, without a fade. The gap it leaves does no harm before the next sort, as
// the lookups and the pose skip inactive entries.
int ObjTrackAnimStop(Obj* obj, uint32_t id) {
  return WithEntry(obj, id, [&](ObjTrackEntry* e) { ObjTrackEntryReset(e); });
}
// nextId runs on, so ids handed out earlier do not soon match new entries.
int ObjTrackAnimResetAll(Obj* obj) {
  ObjTrackAnim* t = Ta(obj);
  if (!t) return -1;
  for (int i = 0; i < t->count; i++) ObjTrackEntryReset(&t->entries[i]);
  return 0;
}
// Resets every entry of the channel, not just the newest, and ignores TRACKENTRY_KEEP.
int ObjTrackAnimResetChannel(Obj* obj, int channel) {
  ObjTrackAnim* t = Ta(obj);
  if (!t) return -1;
  for (int i = 0; i < t->count; i++) {
    if (t->entries[i].channel == channel) ObjTrackEntryReset(&t->entries[i]);
  }
  return 0;
}
int ObjTrackAnimChannelRampSpeed(Obj* obj, int channel, float speed, float timeMs) {
  return WithChannel(obj, channel,
                     [&](ObjTrackEntry* e) { ObjKanSetSpeed(&e->anim.obj, speed, timeMs); });
}
int ObjTrackAnimChannelSetWeight(Obj* obj, int channel, float target, float timeMs) {
  const uint32_t id = ObjTrackAnimChannelId(obj, channel);
  if (!id) return -1;
  return ObjTrackAnimSetWeight(obj, id, target, timeMs);
}
int ObjTrackAnimChannelSetBlendMode(Obj* obj, int channel, int mode) {
  return WithChannel(obj, channel, [&](ObjTrackEntry* e) { e->blendMode = mode; });
}

namespace {
// The channel contents are copied into d's own array and its pointer stays. Callers must make sure
// that both have the same channelCount.
void CopyKan(const ObjKeyAnim* s, ObjKeyAnim* d) {
  d->mode = s->mode;
  d->flags = s->flags;
  d->length = s->length;
  d->position = s->position;
  d->frame = s->frame;
  d->pathPosition = s->pathPosition;
  d->pathFrame = s->pathFrame;
  d->motion.matrix = s->motion.matrix;
  d->resource = s->resource;
  memcpy(d->name, s->name, sizeof d->name);
  memcpy(d->channels, s->channels, sizeof(ObjKanChannel) * s->channelCount);
}
}  // namespace

// Returns 0 even if the channel counts differ; the key animation is then left as it was while the
// weights and ids are still copied.
int ObjTrackEntryCopy(const ObjTrackEntry* s, ObjTrackEntry* d) {
  if (!s || !d) return -1;
  memcpy(d->name, s->name, sizeof d->name);
  d->active = s->active;
  d->id = s->id;
  d->channel = s->channel;
  d->blendMode = s->blendMode;
  d->weight = s->weight;
  d->weightTarget = s->weightTarget;
  d->weightRate = s->weightRate;
  if (s->anim.channels && d->anim.channels && s->anim.channelCount == d->anim.channelCount) {
    CopyKan(&s->anim, &d->anim);
  }
  return 0;
}

// Needs the same skeleton resource and entry count, so that entries pair up by index. Ids and
// nextId are copied too, so an id taken from src also finds its entry in dst.
int ObjTrackAnimCopyState(Obj* src, Obj* dst) {
  ObjTrackAnim* s = Ta(src);
  ObjTrackAnim* d = Ta(dst);
  if (!s || !d || s->skeleton != d->skeleton || s->count != d->count) return -1;
  d->flags = s->flags;
  d->nextId = s->nextId;
  memcpy(d->name, s->name, sizeof d->name);
  for (int i = 0; i < s->count; i++) ObjTrackEntryCopy(&s->entries[i], &d->entries[i]);
  return 0;
}

int ObjKanCopyState(Obj* srcKan, Obj* dstKan) {
  if (!srcKan || !dstKan || srcKan->lnk.sub != OBJSUB_KAN || dstKan->lnk.sub != OBJSUB_KAN) {
    return -1;
  }
  const ObjKeyAnim* s = reinterpret_cast<const ObjKeyAnim*>(srcKan);
  ObjKeyAnim* d = reinterpret_cast<ObjKeyAnim*>(dstKan);
  if (s->channelCount != d->channelCount || !s->channels || !d->channels) return -1;
  CopyKan(s, d);
  return 0;
}

// A non-zero id takes precedence over the channel. A null object, or one of another kind, gives
// time 0 and success; only a null out or a track animation without a matching entry gives -1.
int ObjAnimGetTime(Obj* obj, int channel, uint32_t id, double* out) {
  if (!out) return -1;
  *out = 0;
  if (!obj) return 0;
  if (obj->lnk.sub == OBJSUB_KAN) {
    *out = reinterpret_cast<ObjKeyAnim*>(obj)->position;
    return 0;
  }
  if (obj->lnk.sub != OBJSUB_TRACKANIM) return 0;
  ObjTrackEntry* e = id ? ById(Ta(obj), id) : ByChannel(Ta(obj), channel);
  if (!e) return -1;
  *out = e->anim.position;
  return 0;
}

// A missing track animation on either side reaches the copy as null and gives -1.
int ObjTrackAnimCopyFrom(Obj* src, Obj* dst) {
  if (!src || !dst) return -1;
  return ObjTrackAnimCopyState(ObjFindChildBySub(src, OBJSUB_TRACKANIM),
                               ObjFindChildBySub(dst, OBJSUB_TRACKANIM));
}

// Freezes the owner's current mix on another object's track animation. Entries the ghost already
// has are kept, and a failure part way leaves those started so far playing.
int ObjTrackAnimHoldPose(Obj* ghostTracks, Obj* ownerTracks) {
  ObjTrackAnim* g = Ta(ghostTracks);
  ObjTrackAnim* o = Ta(ownerTracks);
  if (!g || !o || g == o) return -1;
  // Each animation the owner plays starts on the ghost, which may be another model: its joints
  // bind to the animation by their names. It then takes the entry's weight and place and stops.
  for (int i = 0; i < o->count; i++) {
    const ObjTrackEntry& from = o->entries[i];
    if (!from.active || !from.anim.resource) continue;
    uint32_t id = 0;
    // Started in the owner's array order, so the rising ids keep the same order within a channel
    // and the ghost blends in the same sequence.
    if (ObjTrackAnimPlay(ghostTracks, "sm track", &id, from.anim.resource->name, from.channel,
                         from.anim.flags, from.anim.speed, 1.0f, 0.0f, from.blendMode) != 0) {
      return -1;  // every entry of the ghost plays
    }
    ObjTrackEntry* to = ById(g, id);
    if (!to) continue;
    // The entry was started with target 1 and no blend time, so its rate is 0. A weight of 0.4 set
    // here therefore stays at 0.4 in later updates, and the target of 1 keeps it from being freed
    // as faded out.
    to->weight = from.weight;
    to->anim.length = from.anim.length;
    ObjKanAdvance(&to->anim.obj, from.anim.position, 0);
    ObjKanSetSpeed(&to->anim.obj, 0.0f, 0.0f);
  }
  return 0;
}

// TRACKANIM_REAL_TIME makes both the fades and the key animations follow the real clock instead of
// the game clock.
void ObjTrackAnimStep(Obj* obj, Obj*, int) {
  ObjTrackAnim* t = Ta(obj);
  if (!t) return;
  ObjTrackAnimUpdate(obj, (t->flags & TRACKANIM_REAL_TIME) ? FrameClock.realMs : FrameClock.gameMs);
}
