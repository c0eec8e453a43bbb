// Operations that move things: velocity channels reset, moved in their own frame, turned toward
// a direction and created as a "base" channel; key animations held, run, bound by name and
// slaved to another key animation or a track-animation channel; motion children copied from
// one object to another; parts split off a display-group model by its damage trees.
// Depends on: core (maths), objects/obj, objects/objvel, objects/objkan, objects/objattach,
// objects/objquery, objects/dispres (the display payload's pivot vector), objects/trackanim
// (track entries slaved), objects/objmodel, objects/resinst, objects/skelpose, objects/objxform
// (a split-off model's set-up).
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"

struct ResNode;

// Rotation, position, velocities and accelerations zeroed, scale 1 (scale velocity and
// acceleration kept); nothing for null.
void ObjVelReset(Obj* vel);
// Sets the pivot flag and moves the position by the offset turned by the channel's rotation.
void ObjVelMoveLocal(Obj* vel, const Vec3* offset);
// ObjVelMoveLocal of the object's velocity child by the display payload's vector at byte 180
// (a zero vector for other objects); -1 without a velocity child.
int ObjVelApplyPayloadOffset(Obj* obj);
// Normalises both vectors and turns the object's velocity child so that `from` points along
// `to`; 0, 1 without a velocity child.
int ObjVelFaceTowards(Obj* obj, Vec3* from, Vec3* to);
// A new velocity channel "base" as the last child of the first top-level display object
// matching the pattern, or of the given object; null when none could be made.
Obj* ObjVelCreateBase(const char* pattern);
Obj* ObjVelCreateBaseUnder(Obj* obj);

// Holds / runs the object's first key-animation child.
void ObjKanHold(Obj* obj);
void ObjKanRun(Obj* obj);
// ObjKanSetResByName on the first key-animation child, the object's id for animation lists; -1
// for null.
int ObjKanChildSetResByName(Obj* obj, const char* name);

// Slaving (0; -1 a null slave or master, -2 a missing animation, -3 slave and master the same):
// the slave is obj when it is a key animation, else its key-animation child named so (or the
// first without a name); the master key animation likewise, or the track animation (master or
// its first track-animation child) with its channel and entry.
int ObjKanSyncToKan(Obj* obj, const char* name, Obj* master, const char* masterName,
                    uint32_t flags);
int ObjKanSyncToTrackAnim(Obj* obj, const char* name, Obj* master, int32_t entryId, int channel,
                          uint32_t flags);
// A track entry (by id, or with id 0 the newest on the channel) slaved to a key animation or to
// another track animation's channel and entry; the same results.
int ObjTrackAnimSyncToKan(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                          const char* masterName, uint32_t flags);
int ObjTrackAnimSyncToTrackAnim(Obj* trackAnim, int32_t entryId, int channel, Obj* master,
                                int32_t masterEntryId, int masterChannel, uint32_t flags);

// Copies src's attachments, velocity channels (their bodies) and single-path key animations (a
// new one with the same state) under dst, after killing dst's own with replace. The number
// copied, -1 for a null argument.
int ObjCopyMotionChildren(Obj* src, Obj* dst, int replace);

// Moves display objects from owner's group into newModel's group as the RESSUB_DAMAGETREE
// resource `name` of resGroup lists them: with movePartsNamed first the one whose display
// resource is `name`, then the first bearing each listed name. Name "*" moves them all. The
// number moved; 0 without the tree, either group, or with a damaged tree (logged).
int ObjMovePartsByDamageTree(Obj* owner, const char* name, ResNode* resGroup, Obj* newModel,
                             int movePartsNamed);
// The same from the display object named `name` on, then the listed names in order up to and
// including rangeEnd (only the first when rangeEnd is `name`; all with rangeEnd "*").
int ObjMovePartsByDamageRange(Obj* owner, const char* rangeEnd, const char* name, ResNode* resGroup,
                              Obj* newModel);
// Splits parts off a display-group owner into a new group model newName of the same resource
// group (by range up to rangeEnd, or by the tree newName names): the new model with copies of
// the owner's motion children, track state, skeleton pose and world transform; null when
// nothing moved (the new model killed) or the owner is not a group with parts.
Obj* ObjModelDetachParts(Obj* dispOwner, const char* newName, int byRange, const char* rangeEnd,
                         int movePartsNamed);

// A RESSUB_LIGHT resource of that name made in code (payload in the same block): kind,
// position, direction and colour, intensity 1.0, and for kind 4 (point) the two attenuations,
// for kind 8 (spot) cone angle, exponent and linear attenuation. ResCreate's result.
int ResCreateLight(const char* name, int kind, const Vec3* colour, const Vec3* direction,
                   const Vec3* position, float spotAttenuation, float pointLinear,
                   float pointQuadratic, float spotAngle, float spotExponent);

// What ObjSpawnRing places: count models (`name`, or with numbering n > 0 "name1".."namen"
// taken in turn from a random start) around centre in plane 0 (about z), 1 (about y) or 2
// (about x), each with a velocity channel thrown outward. Ranges are {lo, hi} (lo = hi: that
// value, else a random draw).
struct ObjRingSpec {
  int count;
  const char* name;
  const char* group;
  Vec3 centre;
  int plane;
  float radius[2], speed[2], angle[2];
  float accelA, accelB;
  float scale[2];
  float speedFactor[2];
  float rise[2], spin[2];
  Vec3 rotation;
  int numbering;
};
// The number of models placed (made with a velocity channel).
int ObjSpawnRing(const ObjRingSpec* ring);
