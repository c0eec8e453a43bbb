// Key animations: creation, binding, advance, per-frame update and end handling.
#include "objects/objkan.h"

#include <math.h>
#include <string.h>

#include "core/frameclock.h"
#include "core/lookup.h"
#include "objects/ground.h"
#include "objects/objmodel.h"
#include "objects/respack_layout.h"
#include "objects/res.h"
#include "objects/restype.h"
#include "objects/trackanim.h"
#include "objects/animcoll.h"

namespace {
ObjKeyAnim* Kan(Obj* obj) {
  // Gives null for any other subtype, which is how the public functions below come to return -1
  // for a wrong object.
  return obj && obj->lnk.sub == OBJSUB_KAN ? reinterpret_cast<ObjKeyAnim*>(obj) : nullptr;
}

void Identity(Mat34* m) { Mat34Compose(m, nullptr, nullptr, nullptr); }

// The length of the first channel with a resource (0 when none).
float FirstLength(const ObjKeyAnim* k) {
  // Channels are tried in order and the first bound one sets the length for all, even if later
  // channels run longer.
  for (uint32_t i = 0; i < k->channelCount; i++) {
    if (k->channels[i].resource) return ResKanLength(k->channels[i].resource->data);
  }
  return 0.0f;
}

void GroundDefaults(ObjKeyAnim* k) {
  // With both distances zero the two ground probes would fall on the same point and give no slope,
  // so the rear one is moved back by 3.
  if ((k->flags & OBJKAN_GROUND) && k->groundFront == 0.0f && k->groundBack == 0.0f) {
    k->groundFront = 0.0f;
    k->groundBack = 3.0f;
  }
}

// Ground follow of channel 0 (mode 0): height and pitch from two probes, blended in or out.
void GroundCorrect(ObjKeyAnim* k, int frameMs) {
  ObjKanChannel* c = &k->channels[0];
  Vec3 position = c->position, rotation = c->rotation;
  // If either probe misses, the sampled pose stays and the blend does not move on, so a fade waits
  // until there is ground again.
  if (ObjKanGroundPitch(&position, &rotation, k->groundFront, k->groundBack) != 1) return;
  float blend = 1.0f;
  if (k->groundBlendTime > 0) {
    // With a blend time of 500 and direction 1, a 50 ms frame adds 0.1, so the fade takes ten such
    // frames.
    k->groundBlend +=
        static_cast<float>(k->groundBlendDir) * frameMs / static_cast<float>(k->groundBlendTime);
    if (k->groundBlend < 0) k->groundBlend = 0;
    if (k->groundBlend > 1) k->groundBlend = 1;
    // A finished blend sets its time to 0, after which full correction applies without this block;
    // a finished fade-out also ends ground following.
    if (k->groundBlend >= 1 && k->groundBlendDir == 1) k->groundBlendTime = 0;
    if (k->groundBlend <= 0 && k->groundBlendDir == -1) {
      k->groundBlendTime = 0;
      k->flags &= ~OBJKAN_GROUND;
    }
    blend = k->groundBlend;
  }
  // The height eases from the path height just sampled, but the pitch eases from the ground pitch
  // kept from earlier frames, which replaces the path's own pitch.
  c->position.y += (position.y - c->position.y) * blend;
  c->groundPitch += (rotation.x - c->groundPitch) * blend;
  c->rotation.x = c->groundPitch;
  c->rotation.z = 0.0f;
}

void KillOnEnd(ObjKeyAnim* k) {
  // A key animation inside a track entry is no object of the tree: it ends with its entry.
  if (!k->obj.oid) return;
  if (k->flags & OBJKAN_KILL_PARENT) {
    IListNode* parent = ObjTreeParent(&k->obj.lnk);
    // A parent node that is not an object is left alone.
    if (parent && parent->type == OBJ_NODE_OBJECT) ObjKill(ObjFromNode(parent));
  }
  if (k->flags & OBJKAN_KILL_SELF) ObjKill(&k->obj);
}

// Moves the position by value (relative) or sets it to value, then derives the path position,
// samples the channels and rebuilds the matrix. All playback goes through here, including a step
// of 0, which refreshes the pose without moving.
int AdvanceBy(ObjKeyAnim* k, double value, int relative, int frameMs) {
  if (relative) {
    const Ramp& r = k->speedRamp;
    double remaining = r.duration - r.time;
    if (remaining < 0) remaining = 0;
    const double t = value < remaining ? value : remaining;
    // Distance under steady acceleration: at speed 1 with a rate of 0.001 and a 100 ms step inside
    // the ramp, 100 * 1 + 0.5 * 100 * 100 * 0.001 gives 105.
    const double distance = t * t * r.rate * 0.5 + static_cast<double>(k->speed) * value;
    // A step that would cross the mark lands on it and the rest of the step is dropped: from 90
    // with distance 20 and mark 100 the position becomes 100. The flag is cleared, so the next
    // step runs on from there.
    if ((k->flags & OBJKAN_STOP_AT_MARK) && k->position < k->mark &&
        k->position + distance >= k->mark) {
      k->position = k->mark;
      k->flags &= ~OBJKAN_STOP_AT_MARK;
    } else {
      k->position += distance;
    }
  } else {
    k->position = value;
  }
  // The ramp moves on only after the distance is taken, because the distance formula needs the
  // speed at the start of the step.
  RampAdvance(&k->speedRamp, static_cast<float>(value), relative ? 1 : 0);
  k->speed = RampValue(&k->speedRamp);
  // A frame is 16 units of position, so position 160 is frame 10.
  k->frame = static_cast<float>(k->position * 0.0625);

  double path = 0;
  if (k->length > 0) {
    // With length 1000, position 2500 gives n = 2: a looping path is at 500, any other rests at
    // 1000. The raw position keeps growing either way, and slaved animations read that raw value.
    const double n = trunc(k->position / k->length);
    if (n < 1) {
      path = k->position;
    } else if (k->flags & OBJKAN_LOOP) {
      path = k->position - n * k->length;
    } else {
      path = k->length;
    }
  }
  k->pathPosition = static_cast<float>(path);
  k->pathFrame = k->pathPosition * 0.0625f;
  // An unbound animation (length 0) is not at an end.
  if (k->length > 0 && k->pathPosition == k->length) KillOnEnd(k);

  // The order matters: ground correction changes the sampled channel 0, and the matrix must be
  // composed after it to include the change.
  for (uint32_t i = 0; i < k->channelCount; i++) ObjKanSampleChannel(k, &k->channels[i]);
  if (k->mode == OBJKAN_MODE_PATH && (k->flags & OBJKAN_GROUND) && k->channelCount) {
    GroundCorrect(k, frameMs);
  }
  const ObjKanChannel& c = k->channels[0];
  Mat34Compose(&k->motion.matrix, &c.rotation, &c.position, &c.scale);
  return 0;
}

// Binding by name: mode 1 through the owner's animation list (a list member or a resource group
// of that name), mode 0 a key path.
ResNode* PathByName(ObjKeyAnim* k, const char* name, uint32_t owner) {
  // The null for a missing or empty name makes ObjKanSetRes unbind the animation.
  if (!name || !name[0]) return nullptr;
  if (k->mode == OBJKAN_MODE_SKELETON) return AnimListPick(owner ? owner : k->obj.oid, name);
  return ResFind(nullptr, name, RESSUB_KAN, nullptr);
}
}  // namespace

// Only the pose is reset; name, index, ground pitch and resource stay, so code that unbinds a
// channel clears the resource itself. Scale rests at 1 because 0 would collapse the matrix.
void ObjKanChannelReset(ObjKanChannel* c) {
  c->position = Vec3{0, 0, 0};
  c->rotation = Vec3{0, 0, 0};
  c->scale = Vec3{1, 1, 1};
}

namespace {
// The joint records of a skeleton object's resource and their count; null when it has none.
const uint8_t* SkeletonJoints(Obj* skeleton, uint32_t* count) {
  *count = 0;
  if (!skeleton || skeleton->lnk.sub != OBJSUB_SKELRES) return nullptr;
  const ResNode* res = reinterpret_cast<ObjSkelRes*>(skeleton)->res;
  if (!res || res->lnk.sub != RESSUB_SKEL || !res->data) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  const uint32_t n = packfmt::GetU16(p + packfmt::kSkelCount);
  // The offset counts from its own field in the header, not from the start of the data; 0 means no
  // joints.
  const uint32_t at = packfmt::GetU32(p + packfmt::kSkelJoints);
  if (n == 0 || at == 0) return nullptr;
  // The sum is done in 64 bits so that a large offset cannot wrap round and pass. A data size of 0
  // means the size is unknown here, and the check is skipped.
  if (res->dataSize &&
      packfmt::kSkelJoints + static_cast<uint64_t>(at) + uint64_t{n} * packfmt::kSkelJointSize >
          res->dataSize) {
    return nullptr;
  }
  *count = n;
  return p + packfmt::kSkelJoints + at;
}
}  // namespace

// Path mode has one channel held inside the record; skeleton mode has one per joint, fixed at
// creation. Returns -1 for another mode or a skeleton without joint records, and without a parent
// list the new object stays unlinked.
int ObjCreateKan(Obj** out, int mode, Obj* skeleton, IListNode* parentList) {
  uint32_t channels = 1;
  const uint8_t* joints = nullptr;
  if (mode == OBJKAN_MODE_SKELETON) {
    joints = SkeletonJoints(skeleton, &channels);
    if (!joints) return -1;
  } else if (mode != OBJKAN_MODE_PATH) {
    return -1;
  }
  // Skeleton channels follow the record.
  const size_t size = sizeof(ObjKeyAnim) + (joints ? channels * sizeof(ObjKanChannel) : 0);
  Obj* obj = nullptr;
  int rc = ObjCreateUnlinked(&obj, OBJSUB_KAN, size);
  if (rc != 0 || !obj) return rc;
  ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(obj);
  if (parentList) IListAppend(parentList, &obj->lnk);
  k->mode = static_cast<uint32_t>(mode);
  k->channelCount = channels;
  // Both choices point into this same allocation, so a byte copy of the record would still use the
  // channels of the original.
  k->channels = joints ? reinterpret_cast<ObjKanChannel*>(k + 1) : &k->channel0;
  Identity(&k->motion.matrix);
  k->speed = 1.0f;
  RampInit(&k->speedRamp, 1.0f, 1.0f, 0.0f);
  for (uint32_t i = 0; i < channels; i++) {
    ObjKanChannel* c = &k->channels[i];
    memset(c, 0, sizeof *c);
    ObjKanChannelReset(c);
    c->index = i;
    if (joints) {
      const char* name = reinterpret_cast<const char*>(
          joints + static_cast<size_t>(i) * packfmt::kSkelJointSize + packfmt::kSkelJointName);
      // This name ties the channel to its joint: ObjKanSetRes looks for an animation of the same
      // name in the group. The last byte is forced to 0 because the copied field may be full.
      memcpy(c->name, name, OBJ_NAME_SIZE);
      c->name[OBJ_NAME_SIZE - 1] = 0;
    }
  }
  if (!joints) strcpy(k->name, "spline");
  if (out) *out = obj;
  return 0;
}

int ObjCreateSplineKan(Obj** out, IListNode* childList) {
  return ObjCreateKan(out, OBJKAN_MODE_PATH, nullptr, childList);
}

// Binds a path or a group, or unbinds with null. In path mode the result is 1 both for a bound
// path and for a resource of another subtype; in skeleton mode 1 means refused and 0 bound, also
// when already bound. Binding does not touch the position, so a caller that wants the start must
// set it.
int ObjKanSetRes(Obj* obj, ResNode* res) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  if (!res) {
    for (uint32_t i = 0; i < k->channelCount; i++) {
      ObjKanChannelReset(&k->channels[i]);
      k->channels[i].resource = nullptr;
    }
    k->resource = nullptr;
    k->length = 0;
    k->position = 0;
    k->frame = k->pathPosition = k->pathFrame = 0;
    k->speed = 1.0f;
    Identity(&k->motion.matrix);
    return 0;
  }
  if (k->mode == OBJKAN_MODE_PATH) {
    if (res->lnk.sub != RESSUB_KAN) return 1;
    k->channels[0].resource = res;
    memcpy(k->channels[0].name, res->name, OBJ_NAME_SIZE);
    k->resource = res;
    // A looping path replaces every flag, not just the loop bit, so other flags have to be set
    // after binding, as ObjKanUpdate does.
    if (ResKanLoops(res->data)) k->flags = OBJKAN_LOOP;
    k->length = ResKanLength(res->data);
    return 1;
  }
  if (res->lnk.sub != RESSUB_GROUP) return 1;
  // Binding the same group again changes nothing, so the channels keep their pose and playback
  // runs on.
  if (res == k->resource) return 0;
  k->resource = res;
  k->length = 0;
  bool haveLength = false;
  for (uint32_t i = 0; i < k->channelCount; i++) {
    ObjKanChannel* c = &k->channels[i];
    ObjKanChannelReset(c);
    c->resource = nullptr;
    // A group without children leaves all channels unbound and the length 0.
    if (!(res->lnk.flags & RES_FLAG_CHILDREN)) continue;
    IListNode* head = ResChildList(res);
    for (IListNode* n = head->next; n != head && n->type != 0; n = n->next) {
      // The first animation with the joint's name wins. A joint without one keeps a null resource
      // and rests at its reset pose.
      if (n->sub == RESSUB_KAN && strcmp(ResFromNode(n)->name, c->name) == 0) {
        c->resource = ResFromNode(n);
        break;
      }
    }
    // The first matched channel sets the length for the whole skeleton, in joint order.
    if (c->resource && !haveLength) {
      k->length = ResKanLength(c->resource->data);
      haveLength = true;
    }
  }
  return 0;
}

int ObjKanSetResByName(Obj* obj, const char* name, uint32_t owner) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  return ObjKanSetRes(obj, PathByName(k, name, owner));
}

// A relative value is time to run, subject to speed; otherwise it is the new position itself, and
// the 0 ms passed on keeps the ground blend still.
int ObjKanAdvance(Obj* obj, double value, int relative) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  // A skip of more than an int's milliseconds (SPLINE_SKIP of 2^27 frames) counts as the most.
  return AdvanceBy(k, value, relative,
                   relative ? static_cast<int>(TruncClamped(value, INT32_MIN, INT32_MAX)) : 0);
}

static int ChangeFlags(Obj* obj, uint32_t set, uint32_t clear, bool replace) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  // Without replace, bits are set before others are cleared: flags 0x3 with set 0x4 and clear 0x1
  // become 0x6.
  k->flags = replace ? set : ((k->flags | set) & ~clear);
  // Runs after the change so that ground following just switched on gets usable probe distances.
  GroundDefaults(k);
  k->length = FirstLength(k);
  return 0;
}

int ObjKanSetFlags(Obj* obj, uint32_t flags) { return ChangeFlags(obj, flags, 0, true); }
int ObjKanClearFlags(Obj* obj, uint32_t flags) { return ChangeFlags(obj, 0, flags, false); }
int ObjKanAddFlags(Obj* obj, uint32_t flags) { return ChangeFlags(obj, flags, 0, false); }

int ObjKanSetSpeed(Obj* obj, float target, float timeMs) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  // The ramp starts at the present speed, so there is no jump. The speed must go through the ramp,
  // since AdvanceBy overwrites it with the ramp's value at every step.
  RampInit(&k->speedRamp, k->speed, target, timeMs);
  k->speed = RampValue(&k->speedRamp);
  return 0;
}

int ObjKanResetLength(Obj* obj) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  k->length = FirstLength(k);
  return 0;
}

// Both outputs are -1 on failure. The next key stops at the last one, so with five keys and the
// position in key 4 both are 4; ObjKanSampleChannel wraps to key 0 instead.
int ObjKanFindKeys(Obj* obj, int channel, int* outCurrent, int* outNext) {
  if (outCurrent) *outCurrent = -1;
  if (outNext) *outNext = -1;
  ObjKeyAnim* k = Kan(obj);
  if (!k || channel < 0 || static_cast<uint32_t>(channel) >= k->channelCount) return -1;
  ResNode* res = k->channels[channel].resource;
  if (!res || !res->data) return -1;
  const int count = ResKanKeyCount(res->data);
  if (count == 0) return -1;
  int key = ResKanLocate(res->data, k->pathPosition, nullptr);
  if (key < 0) key = count - 1;
  if (outCurrent) *outCurrent = key;
  if (outNext) *outNext = key + 1 < count ? key + 1 : count - 1;
  return 0;
}

// Gives the rate of change per millisecond across the current key, zero when nothing moves. A key
// of duration 500 at speed 2 lasts 250 ms, so positions 10 apart give 0.04.
int ObjKanGetVelocity(Obj* obj, Vec3* outVelocity, Vec3* outAngular) {
  if (outVelocity) *outVelocity = Vec3{0, 0, 0};
  if (outAngular) *outAngular = Vec3{0, 0, 0};
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  int cur = -1, next = -1;
  if (k->speed == 0.0f || ObjKanFindKeys(obj, 0, &cur, &next) != 0) return 0;
  // ObjKanFindKeys succeeded, so channel 0 has a resource with data.
  const void* data = k->channels[0].resource->data;
  ResKanKey a, b;
  ResKanReadKey(data, cur, &a);
  ResKanReadKey(data, next, &b);
  const float dt = a.duration / k->speed;
  // A key of no duration has no rate (not an infinite one).
  if (!(a.duration > 0.0f) || !isfinite(dt) || dt == 0.0f) return 0;
  if (outVelocity) {
    *outVelocity = Vec3{(b.position.x - a.position.x) / dt, (b.position.y - a.position.y) / dt,
                        (b.position.z - a.position.z) / dt};
  }
  if (outAngular) {
    *outAngular = Vec3{(b.rotation.x - a.rotation.x) / dt, (b.rotation.y - a.rotation.y) / dt,
                       (b.rotation.z - a.rotation.z) / dt};
  }
  return 0;
}

namespace {
Vec3 KeyVec(const uint8_t* p) {
  return Vec3{packfmt::GetF32(p), packfmt::GetF32(p + 4), packfmt::GetF32(p + 8)};
}
// AngleLerp, with its common case (no wrap) inline: every joint channel of every playing track
// entry is sampled each frame.
float Turn(float from, float to, float w) {
  const float d = to - from;
  // A difference of up to about half a turn is blended directly: 0.5 to 1.5 at w 0.25 gives 0.75.
  // From 3 to -3 the difference is -6, which goes to AngleLerp.
  return fabsf(d) <= 3.14159f ? from + d * w : AngleLerp(from, to, w);
}
}  // namespace

// The key record: duration, a value, rotation (3 x f32) at 8, position at 20, scale at 32.
int ObjKanSampleChannel(ObjKeyAnim* k, ObjKanChannel* c) {
  ResNode* res = c->resource;
  const uint8_t* p = res ? static_cast<const uint8_t*>(res->data) : nullptr;
  const int count = p ? packfmt::GetU16(p + packfmt::kKanCount) : 0;
  if (count == 0) {
    // No path, or a path without keys: the channel rests at the origin.
    ObjKanChannelReset(c);
    return 0;
  }
  // The key whose span holds the path position (as ResKanLocate), else the first.
  const double d = k->pathPosition;
  const uint8_t* keys = p + packfmt::kKanKeys;
  double start = 0;
  int key = -1;
  // With durations 100, 200 and 300, position 150 falls in key 1, which starts at 100. A position
  // on a border belongs to the earlier key, at its end, so 100 is still key 0.
  for (int i = 0; i < count; i++) {
    const double end = start + packfmt::GetF32(keys + i * packfmt::kKanKeySize);
    if (end >= d) {
      key = i;
      break;
    }
    start = end;
  }
  if (key < 0) {
    key = 0;  // beyond every key: the first key held
    // Moving the start to the position leaves no time elapsed in the key.
    start = d;
  }
  // The last key blends towards the first, which closes a loop. With durations 100 and 0, position
  // 100 is the end of key 0, so the path ends on key 1 without turning back to the first.
  const int next = key + 1 < count ? key + 1 : 0;
  const uint8_t* a = keys + key * packfmt::kKanKeySize;
  const uint8_t* b = keys + next * packfmt::kKanKeySize;
  const float duration = packfmt::GetF32(a);
  // Held to the key's span, as ObjKanSampleResAt does: a position before the path, or a key too
  // short for its position's precision, would otherwise throw the pose far past its keys.
  float w = ResKanWeight(d, start, duration);
  // Written so that a weight that is not a number also becomes 0, because it fails w > 0.
  w = w > 0 ? (w < 1 ? w : 1) : 0;
  const Vec3 ra = KeyVec(a + 8), rb = KeyVec(b + 8);
  const Vec3 pa = KeyVec(a + 20), pb = KeyVec(b + 20);
  const Vec3 sa = KeyVec(a + 32), sb = KeyVec(b + 32);
  c->rotation = Vec3{Turn(ra.x, rb.x, w), Turn(ra.y, rb.y, w), Turn(ra.z, rb.z, w)};
  c->position = Vec3{pa.x + (pb.x - pa.x) * w, pa.y + (pb.y - pa.y) * w, pa.z + (pb.z - pa.z) * w};
  c->scale = Vec3{sa.x + (sb.x - sa.x) * w, sa.y + (sb.y - sa.y) * w, sa.z + (sb.z - sa.z) * w};
  return 0;
}

int ObjKanUpdate(Obj* obj, int frameMs) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  // The switch waits until an earlier advance has reached the end. A looping path wraps before
  // that, so it holds the queued one back.
  if ((k->flags & OBJKAN_QUEUED) && k->length > 0 && k->pathPosition == k->length) {
    ObjKanSetRes(obj, PathByName(k, k->queuedPath, 0));
    RampInit(&k->speedRamp, k->speed, k->queuedSpeed, 0.0f);
    k->speed = RampValue(&k->speedRamp);
    // Must follow ObjKanSetRes, which may overwrite the flags with the loop bit.
    k->flags = k->queuedFlags;
    GroundDefaults(k);
    k->length = FirstLength(k);
    // Binding leaves the position at the old path's end, so it is set to 0 here; the frame's own
    // time is then added below.
    AdvanceBy(k, 0, 0, 0);
    k->queuedPath[0] = 0;
    // The queued flags may carry this bit themselves; clearing it last keeps the switch from
    // repeating.
    k->flags &= ~OBJKAN_QUEUED;
  }
  if (!(k->flags & OBJKAN_SLAVED)) {
    // A held animation still takes a step of 0, so its pose, matrix and ground blend stay up to
    // date.
    return AdvanceBy(k, (k->flags & OBJKAN_HOLD) ? 0 : frameMs, 1, frameMs);
  }
  // Slaved: a key-animation master gives its raw position, a track-animation master that of its
  // entry (by id, or the newest on the master channel); any other master, or none, gives 0.
  double position = 0;
  Obj* master = ObjGetById(k->masterId);
  if (master && master->lnk.sub == OBJSUB_KAN) {
    // The raw position is wrapped by this animation's own length: a master at 2500 puts a looping
    // slave of length 1000 at 500.
    position = reinterpret_cast<ObjKeyAnim*>(master)->position;
  } else if (master && master->lnk.sub == OBJSUB_TRACKANIM) {
    ObjTrackEntry* e = k->masterEntryId ? ObjTrackAnimFindEntry(master, k->masterEntryId)
                                        : ObjTrackAnimFindEntryByChannel(
                                              master, static_cast<int>(k->masterChannel));
    if (!e) {
      // The master entry is lost: hold or run on, or end this key animation; slaving ends.
      const uint32_t lost = k->flags;
      k->flags &= ~static_cast<uint32_t>(OBJKAN_SLAVED | OBJKAN_SLAVE_HOLD | OBJKAN_SLAVE_KILL);
      if (lost & OBJKAN_SLAVE_HOLD) k->flags |= OBJKAN_HOLD;
      // As in KillOnEnd, an animation without an id belongs to a track entry and is not killed as
      // an object.
      if ((lost & OBJKAN_SLAVE_KILL) && obj->oid) ObjKill(obj);
      return AdvanceBy(k, (k->flags & OBJKAN_HOLD) ? 0 : frameMs, 1, frameMs);
    }
    position = e->anim.position;
  }
  // The position is set outright, so this animation's speed, hold and stop mark have no effect on
  // it; the frame time serves the ground blend.
  return AdvanceBy(k, position, 0, frameMs);
}

// Unlike unbinding through ObjKanSetRes, this also clears the flags, which ends looping, slaving,
// ground following and a pending queued path.
int ObjKanReset(Obj* obj) {
  ObjKeyAnim* k = Kan(obj);
  if (!k) return -1;
  Identity(&k->motion.matrix);
  k->flags = 0;
  k->length = 0;
  k->position = 0;
  k->frame = k->pathPosition = k->pathFrame = 0;
  k->speed = 1.0f;
  k->resource = nullptr;
  for (uint32_t i = 0; i < k->channelCount; i++) {
    ObjKanChannelReset(&k->channels[i]);
    k->channels[i].resource = nullptr;
  }
  return 0;
}

// Samples a path at any time without a key animation and changes no playback state. Only position,
// rotation and scale of the sample are written. Returns -1 without data or keys.
int ObjKanSampleResAt(ResNode* path, double time, int* outKey, float* outStart,
                      ObjKanChannel* outSample) {
  if (!path || !path->data) return -1;
  const int count = ResKanKeyCount(path->data);
  const float length = ResKanLength(path->data);
  if (count == 0) return -1;
  // Time is cut to whole units, held at 0 from below and wrapped whether or not the path loops:
  // with length 1000, 2500.7 gives 500, and 1000 gives 0.
  double t = trunc(time);
  if (t < 0) t = 0;
  if (length > 0) t = fmod(t, length);
  double start = 0;
  int key = ResKanLocate(path->data, t, &start);
  if (key < 0) {
    key = 0;
    start = 0;
  }
  if (outKey) *outKey = key;
  if (outStart) *outStart = static_cast<float>(start);
  if (outSample) {
    ResKanKey cur, nxt;
    ResKanReadKey(path->data, key, &cur);
    ResKanReadKey(path->data, key + 1 < count ? key + 1 : 0, &nxt);
    float w = ResKanWeight(t, start, cur.duration);
    w = w < 0 ? 0 : (w > 1 ? 1 : w);
    ResKanBlend(&cur, &nxt, w, &outSample->position, &outSample->rotation, &outSample->scale);
  }
  return 0;
}

// Puts the position at the mean height of the ground ahead and behind and pitches it along the
// slope. Returns 1 when both probes hit, 0 when one misses and -1 for a null argument.
int ObjKanGroundPitch(Vec3* position, Vec3* rotation, float front, float back) {
  if (!position || !rotation) return -1;
  Vec3 forward = {0, 0, 1};
  VecRotateEuler(&forward, rotation);
  // Both probes start 10 above the line through the position.
  const Vec3 ahead = {position->x + front * forward.x, position->y + front * forward.y + 10.0f,
                      position->z + front * forward.z};
  const Vec3 behind = {position->x - back * forward.x, position->y - back * forward.y + 10.0f,
                       position->z - back * forward.z};
  Vec3 hitAhead, hitBehind;
  // Nothing is written until both probes have hit, so a miss leaves the caller's values as they
  // were.
  if (ObjGroundProbe(&ahead, &hitAhead, nullptr, nullptr, 1) != 1) return 0;
  if (ObjGroundProbe(&behind, &hitBehind, nullptr, nullptr, 1) != 1) return 0;
  position->y = (hitAhead.y + hitBehind.y) * 0.5f;
  Vec3 v = {hitBehind.x - hitAhead.x, hitBehind.y - hitAhead.y, hitBehind.z - hitAhead.z};
  VecNormalize(&v);
  // Rise times run along the heading, close to the slope angle on gentle ground: at yaw 0, ground
  // 0.3 higher behind over a run of 3 gives about 0.099. Ground falling away ahead gives a
  // positive pitch.
  rotation->x = -v.y * (v.x * sinf(rotation->y) + v.z * cosf(rotation->y));
  return 1;
}

void ObjKanStep(Obj* obj, Obj*, int) { ObjKanUpdate(obj, FrameClock.gameMs); }

// Applies the motion matrix to m and returns 1 if the key matches, else leaves m alone. The cast
// is unchecked, so child must be a key animation. Skeleton mode is passed over, as its matrix
// holds only channel 0.
int ObjKanMotion(Obj* child, int key, Mat34* m) {
  ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(child);
  if (k->mode != OBJKAN_MODE_PATH || k->motion.key != key) return 0;
  Mat34Mul(m, m, &k->motion.matrix);
  return 1;
}
