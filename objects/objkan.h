// Key animations (OBJSUB_KAN): move the parent object along a key path sampled at a path
// position that advances with time, speed and acceleration; as a motion child the animation's
// transform joins the parent's world transform (single-path mode). Mode 1 keeps one channel per
// joint of a skeleton, bound from a resource group.
// Depends on: core (ramps, maths, the frame clock), objects/obj (creation, kill, lookup by id),
// objects/res (path resources), objects/restype (key reading),
// objects/ground (the ground probe of ground follow).
#pragma once
#include <stdint.h>

#include "core/ramp.h"
#include "core/vecmath.h"
#include "objects/obj.h"

struct ResNode;

enum {
  OBJKAN_LOOP = 0x1,
  OBJKAN_HOLD = 0x2,
  OBJKAN_KILL_PARENT = 0x4,
  OBJKAN_GROUND = 0x8,
  OBJKAN_KILL_SELF = 0x20,
  OBJKAN_STOP_AT_MARK = 0x40,
  OBJKAN_SLAVED = 0x80,
  OBJKAN_SLAVE_HOLD = 0x100,
  OBJKAN_SLAVE_KILL = 0x200,
  OBJKAN_QUEUED = 0x400,
};

enum { OBJKAN_MODE_PATH = 0, OBJKAN_MODE_SKELETON = 1 };

struct ObjKanChannel {
  uint32_t index;
  char name[OBJ_NAME_SIZE];
  ResNode* resource;
  Vec3 position;
  Vec3 rotation;
  Vec3 scale;
  float groundPitch;
};

struct ObjKeyAnim {
  Obj obj;
  ObjMotionHead motion;  // key 0: the parent's world transform
  char name[OBJ_NAME_SIZE];
  uint32_t mode;
  uint32_t flags;
  uint32_t masterId;
  uint32_t masterChannel;
  uint32_t masterEntryId;
  Ramp speedRamp;
  float speed;
  float length;        // ms
  double position;     // raw path position in ms; double so that a long run keeps advancing
  float frame;         // position / 16
  float pathPosition;  // wrapped or clamped to the length
  float pathFrame;
  float groundFront;
  float groundBack;
  ResNode* resource;  // RESSUB_KAN (mode 0) or RESSUB_GROUP (mode 1)
  float mark;
  uint32_t channelCount;
  ObjKanChannel* channels;
  float groundBlend;
  int32_t groundBlendTime;
  int32_t groundBlendDir;
  char queuedPath[OBJ_NAME_SIZE];
  uint32_t queuedFlags;
  float queuedSpeed;
  ObjKanChannel channel0;  // mode 0; mode 1 channels follow the record
};
static_assert(offsetof(ObjKeyAnim, name) == offsetof(ObjMotion, motion) + sizeof(ObjMotionHead),
              "the name follows the motion head");

// Mode 1 needs a skeleton object; 0 with *out set (or left on an allocation failure), -1.
int ObjCreateKan(Obj** out, int mode, Obj* skeleton, IListNode* parentList);
// A one-channel key animation "spline" appended to the child list.
int ObjCreateSplineKan(Obj** out, IListNode* childList);
int ObjKanSetRes(Obj* kan, ResNode* res);
int ObjKanSetResByName(Obj* kan, const char* name, uint32_t owner);
int ObjKanAdvance(Obj* kan, double value, int relative);
int ObjKanSetFlags(Obj* kan, uint32_t flags);
int ObjKanClearFlags(Obj* kan, uint32_t flags);
int ObjKanAddFlags(Obj* kan, uint32_t flags);
int ObjKanSetSpeed(Obj* kan, float target, float timeMs);
int ObjKanResetLength(Obj* kan);
int ObjKanFindKeys(Obj* kan, int channel, int* outCurrent, int* outNext);
// The rates of the current segment of channel 0 (per ms at the animation's speed): both outputs
// (optional) start at zero; with a non-zero speed and both keys, (next - current) of position and
// rotation over the current key's duration / speed. A key of duration 0 gives rates of 0.
// 0, or -1 for a null object.
int ObjKanGetVelocity(Obj* kan, Vec3* outVelocity, Vec3* outAngularVelocity);
int ObjKanSampleChannel(ObjKeyAnim* kan, ObjKanChannel* channel);
int ObjKanUpdate(Obj* kan, int frameMs);
int ObjKanReset(Obj* kan);
void ObjKanChannelReset(ObjKanChannel* channel);
// The ground under a path sample, probed (first ground found) front ahead of and back behind it
// along its heading: when both probes hit, position->y becomes their mean height and
// rotation->x the pitch between them, and 1 is returned; otherwise both stay and 0 is returned
// (-1 for a null argument).
int ObjKanGroundPitch(Vec3* position, Vec3* rotation, float front, float back);
int ObjKanSampleResAt(ResNode* path, double time, int* outKey, float* outStart,
                      ObjKanChannel* outSample);

// Subtype table entries (objects/objsubtype.cpp).
void ObjKanStep(Obj* obj, Obj* parent, int camSlot);
int ObjKanMotion(Obj* child, int key, Mat34* m);
