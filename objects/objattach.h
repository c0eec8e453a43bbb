// Attachments (OBJSUB_ATTACHMENT): a motion child that makes its parent, the follower, follow
// another object found by id, optionally through a joint of its skeleton and a local offset.
// This module owns the body record and the constructor by target id.
// Depends on: core/ilist, objects/obj, objects/objiter (the target's name), objects/objvel
// ("offset" channel).
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/vecmath.h"
#include "objects/obj.h"

// Flags: what happens when the target is lost, and how its transform is taken.
enum {
  OBJATTACH_LOST_KILL_SELF = 0x1,
  OBJATTACH_LOST_KILL_FOLLOWER = 0x2,
  OBJATTACH_NO_POSITION = 0x4,
  OBJATTACH_NO_ROTATION = 0x8,
  OBJATTACH_SCREEN = 0x10,
  OBJATTACH_LOST_RESTART = 0x20,
  OBJATTACH_LOST_FOLD = 0x40,
  OBJATTACH_UPRIGHT = 0x80,
};

struct ObjAttachment {
  Obj obj;
  ObjMotionHead motion;  // key 0: part of the follower's world transform
  uint32_t flags;
  char name[OBJ_NAME_SIZE];
  uint32_t target;
  int32_t jointSet;  // 0 none, 1 joint world matrices, 2 skinning matrices
  int32_t jointIndex;
  float screenDepth;
  int32_t secondUse, secondSet, secondIndex;
  float upright;  // 1.0 at creation
  // The follower whose pair with the target the update recorded: a killed attachment is freed
  // away from its follower, and its release drops that pair.
  uint32_t follower;
};

// An attachment that follows the object of targetId with joint set a and joint index b; named
// name, or without one after the target (empty when it is gone). With offset a velocity channel
// "offset" is appended to it (when that fails the attachment is killed, *out stays null and the
// creation's result is returned). It goes right after `after` (the first child when that is a
// child-list head), or stays unlinked without one. 0 with *out set (null when no object could
// be made).
int ObjCreateAttachmentById(Obj** out, const char* name, uint32_t targetId, int32_t a, int32_t b,
                            int withOffset, IListNode* after);

// The id of the object an attachment follows; 0 for a null object or one that is no attachment.
uint32_t ObjAttachmentTargetId(Obj* attachment);

// A new attachment first among the follower's children (followerList; unlinked without one)
// following the target, through the joint of a set (1 joint matrices, 2 skinning matrices) by
// index or, when given with a set, by name; a second joint lends its rotation (second use 1) or
// position (2). offsetKan and offsetVel add "offset" key-animation and velocity children. 0 with
// *out set (null when no object could be made); a negative code when an offset child cannot be
// made (the attachment is gone then).
int ObjCreateAttachment(Obj** out, const char* name, uint32_t targetId, int jointSet,
                        int jointIndex, const char* jointName, int secondUse, int secondSet,
                        int secondIndex, const char* secondName, int offsetVel, int offsetKan,
                        IListNode* followerList);
// The per-frame update: the follower's transform part from the target's. -1 when the follower
// is the target or a screen-mode camera is missing, else 0 (also while the target is lost).
int ObjAttachmentUpdate(Obj* attachment);
void ObjAttachmentStep(Obj* obj, Obj* parent, int camSlot);
// The release when the attachment is freed: the pair of its target and its follower goes.
void ObjAttachmentRelease(Obj* obj);
// ORs the flag bits in and sets the screen depth; 0, -1.
int ObjAttachmentSetOptions(Obj* attachment, uint32_t bits, float param);
// An effect group launched after the object and attached to it (joint set, name or index, an
// offset position when given; the attachment's flags get flags). -1 for a null object or name,
// else 0 (also when either could not be made).
int ObjAttachFxGroup(Obj* owner, const char* effect, int jointSet, const char* jointName,
                     int jointIndex, const Vec3* offset, uint32_t flags);
