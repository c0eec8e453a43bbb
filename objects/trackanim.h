// Track animations (OBJSUB_TRACKANIM): the animation mixer of one skeleton. A fixed number of
// entries each play a skeletal animation through an embedded key animation (one channel per
// joint) on a channel, with a blend weight fading towards a target and a blend mode that the
// skeleton pose reads; the per-frame update fades, drops and advances them.
// Depends on: core (ramps, the frame clock, the game log), objects/obj, objects/objkan (the
// embedded key animations), objects/animcoll (animation lists), objects/res.
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "objects/objkan.h"

struct ResNode;

enum {
  TRACKANIM_RESORT = 0x1,     // flags: sort the entries before the next use
  TRACKANIM_REAL_TIME = 0x2,  // flags: advance by the real-time clock
  TRACKENTRY_KEEP = 0x1,      // entryFlags: never dropped at weight 0 nor cut by a newer entry
};

struct ObjTrackEntry {
  int32_t active;
  uint32_t entryFlags;
  char name[OBJ_NAME_SIZE];
  uint32_t id;
  int32_t channel;
  int32_t blendMode;  // 0 to 3 (the skeleton pose)
  float weight;
  float weightTarget;
  float weightRate;  // per ms, never negative
  ObjKeyAnim anim;   // mode 1, one channel per joint
};

struct ObjTrackAnim {
  Obj obj;
  char name[OBJ_NAME_SIZE];
  uint32_t flags;
  uint32_t nextId;    // never 0
  ResNode* skeleton;  // RESSUB_SKEL
  int32_t count;
  ObjTrackEntry* entries;  // count entries, then count x joints channel records
};

// The track animation of an object (itself when it is one), or null.
ObjTrackAnim* ObjTrackAnimOf(Obj* obj);

// An unlinked track animation of count entries for the skeleton object, appended to parentList
// when given. 0 with *out set; -1 no skeleton (resource, payload); -4 not created.
int ObjCreateTrackAnim(Obj** out, Obj* skeleton, int count, IListNode* parentList);

// Starts animName on the first free entry: 0 (and the id in *outId), -1 when every entry plays.
int ObjTrackAnimPlay(Obj* trackAnim, const char* entryName, uint32_t* outId, const char* animName,
                     int channel, uint32_t playFlags, float speed, float weightTarget,
                     float blendTime, int blendMode);
// A free entry made active with an id and a name, nothing bound: 0; -1 and *outId 0 when none.
int ObjTrackAnimAddEntry(Obj* trackAnim, const char* entryName, uint32_t* outId);
int ObjTrackAnimSort(Obj* trackAnim);
int ObjTrackAnimUpdate(Obj* trackAnim, int elapsedMs);

uint32_t ObjTrackAnimFindIdByName(Obj* trackAnim, const char* name);
ObjTrackEntry* ObjTrackAnimFindEntry(Obj* trackAnim, uint32_t id);
Obj* ObjTrackAnimFindById(Obj* trackAnim, uint32_t id);
ObjTrackEntry* ObjTrackAnimFindEntryByChannel(Obj* trackAnim, int channel);
// The key animation of the newest active entry on the channel, or null.
Obj* ObjTrackAnimFindByChannel(Obj* trackAnim, int channel);
uint32_t ObjTrackAnimChannelId(Obj* trackAnim, int channel);

// By entry id: 0, or -1 (no object, no entry).
int ObjTrackAnimSetFlags(Obj* trackAnim, uint32_t id, uint32_t bits);
int ObjTrackAnimOrFlags(Obj* trackAnim, uint32_t id, uint32_t bits);
int ObjTrackAnimClearFlags(Obj* trackAnim, uint32_t id, uint32_t bits);
int ObjTrackAnimSetPlayFlags(Obj* trackAnim, uint32_t id, uint32_t bits);
int ObjTrackAnimAddPlayFlags(Obj* trackAnim, uint32_t id, uint32_t bits);
int ObjTrackAnimRemovePlayFlags(Obj* trackAnim, uint32_t id, uint32_t bits);
int ObjTrackAnimSetRes(Obj* trackAnim, uint32_t id, ResNode* res);
int ObjTrackAnimSetResByName(Obj* trackAnim, uint32_t id, const char* animName);
int ObjTrackAnimRampSpeed(Obj* trackAnim, uint32_t id, float speed, float timeMs);
int ObjTrackAnimAdvance(Obj* trackAnim, uint32_t id, double time, int mode);
int ObjTrackAnimSetWeight(Obj* trackAnim, uint32_t id, float target, float timeMs);
int ObjTrackAnimSetBlendMode(Obj* trackAnim, uint32_t id, int mode);
int ObjTrackAnimSetChannel(Obj* trackAnim, uint32_t id, int channel);
int ObjTrackAnimStop(Obj* trackAnim, uint32_t id);
int ObjTrackAnimResetAll(Obj* trackAnim);
int ObjTrackAnimResetChannel(Obj* trackAnim, int channel);
// By channel (its newest active entry): 0, or -1.
int ObjTrackAnimChannelRampSpeed(Obj* trackAnim, int channel, float speed, float timeMs);
int ObjTrackAnimChannelSetWeight(Obj* trackAnim, int channel, float target, float timeMs);
int ObjTrackAnimChannelSetBlendMode(Obj* trackAnim, int channel, int mode);

ObjTrackEntry* ObjTrackEntryReset(ObjTrackEntry* entry);
int ObjTrackEntryCopy(const ObjTrackEntry* src, ObjTrackEntry* dst);
// Same skeleton and count, else -1 and nothing copied.
int ObjTrackAnimCopyState(Obj* src, Obj* dst);
// Same channel count and both channel arrays, else -1.
int ObjKanCopyState(Obj* srcKan, Obj* dstKan);
// The key animation's position (OBJSUB_KAN), or that of the entry (id, else the channel's
// newest) of a track animation; 0, -1 (no out, or no such entry).
int ObjAnimGetTime(Obj* obj, int channel, uint32_t id, double* out);

// src's first track-animation child's state into dst's: ObjTrackAnimCopyState's result, -1.
int ObjTrackAnimCopyFrom(Obj* src, Obj* dst);
// A ghost's track animation (of the same skeleton or another) plays each animation of the
// owner's active entries with the entry's channel, mode, blend mode and weight, at the entry's
// place and held there (speed 0): 0; -1 for a null argument, the same object twice, or when the
// ghost runs out of entries.
int ObjTrackAnimHoldPose(Obj* ghostTracks, Obj* ownerTracks);

// Subtype table entry (objects/objsubtype.cpp).
void ObjTrackAnimStep(Obj* obj, Obj* parent, int camSlot);
