/*
 * Edits the velocity, key-animation and display children that hang under an object, and builds
 * some resources and models from code. The slaving functions first resolve slave and master
 * through KanOf or EntryKan, then Slave writes the master's id and channel into the slave's
 * record. The damage-tree movers share MoveSetUp, which checks the name list before a part is
 * relinked. ObjModelDetachParts drives them against a freshly made group model and copies motion,
 * tracks and pose over only once a part has moved.
 */
#include "objects/objmotion.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/objattach.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "objects/respack_layout.h"
#include "objects/skelpose.h"
#include "objects/trackanim.h"

namespace {

// Null for a null object or one of another kind, so a child lookup's result can go straight in and
// be tested once.
ObjVel* AsVel(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_VEL ? reinterpret_cast<ObjVel*>(obj) : nullptr;
}

// The key animation of a slaving call: obj itself, its child of that name, or its first.
Obj* KanOf(Obj* obj, const char* name) {
  // A key animation passed directly wins even when a name is given; the name is then ignored.
  if (obj->lnk.sub == OBJSUB_KAN) return obj;
  if (name && name[0]) {
    // The search by name starts from the first child's link, so an object without children has to
    // be caught here.
    Obj* first = ObjFirstChild(obj);
    return first ? ObjFindByName(&first->lnk, OBJSUB_KAN, name, 0) : nullptr;
  }
  return ObjFindChildKan(obj);
}

// The master is stored by id, not by pointer. The caller's flags are joined with the slaved bit,
// so callers need not pass it themselves. Channel and entry stay 0 when the master is a plain key
// animation.
void Slave(Obj* slave, uint32_t masterId, uint32_t channel, uint32_t entry, uint32_t flags) {
  ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(slave);
  k->masterId = masterId;
  k->masterChannel = channel;
  k->masterEntryId = entry;
  ObjKanAddFlags(slave, flags | OBJKAN_SLAVED);
}

// A copy of the body (everything after the object header) under dst.
Obj* CopyBody(Obj* src, Obj* dst, size_t size) {
  // The size must be the full size of the record that belongs to src's kind: it sizes the new
  // object and bounds the copy.
  Obj* obj = nullptr;
  ObjCreateUnlinked(&obj, src->lnk.sub, size);
  if (!obj) return nullptr;
  // The header is left as ObjCreateUnlinked made it, so the copy keeps its own id and links.
  // Copying it too would tie the new object into src's list.
  memcpy(reinterpret_cast<uint8_t*>(obj) + sizeof(Obj),
         reinterpret_cast<const uint8_t*>(src) + sizeof(Obj), size - sizeof(Obj));
  ObjAppendChild(dst, obj);
  return obj;
}

}  // namespace

void ObjVelReset(Obj* obj) {
  ObjVel* v = AsVel(obj);
  if (!v) return;
  v->rotation = v->position = v->angularVelocity = v->velocity = Vec3{0, 0, 0};
  v->angularAcceleration = v->acceleration = Vec3{0, 0, 0};
  // Scale is a factor, so its neutral value is 1. The flags are not touched: a pivot or scale flag
  // set earlier stays set after a reset.
  v->scale = Vec3{1, 1, 1};
}

void ObjVelMoveLocal(Obj* obj, const Vec3* offset) {
  ObjVel* v = AsVel(obj);
  if (!v || !offset) return;
  // Set even for a zero offset, which ObjVelApplyPayloadOffset relies on when it has no vector to
  // give.
  v->flags |= OBJVEL_PIVOT;
  Mat34 turn;
  // Only the rotation goes in, so the offset is turned but neither scaled nor shifted.
  Mat34Compose(&turn, &v->rotation, nullptr, nullptr);
  const float* r = turn.rot.m;
  // The matrix is stored by columns: r[0], r[1], r[2] are where the x axis ends up, so an offset
  // of (2, 0, 0) adds twice those three to the position. The sum builds on the present position;
  // two calls move it twice.
  v->position.x += r[0] * offset->x + r[3] * offset->y + r[6] * offset->z;
  v->position.y += r[1] * offset->x + r[4] * offset->y + r[7] * offset->z;
  v->position.z += r[2] * offset->x + r[5] * offset->y + r[8] * offset->z;
}

int ObjVelApplyPayloadOffset(Obj* obj) {
  Obj* vel = obj ? ObjFindChildVel(obj) : nullptr;
  if (!vel) return -1;
  // Stays zero when the object has no usable payload. The call below still runs then, sets the
  // pivot flag, and the result is still 0.
  Vec3 offset{0, 0, 0};
  if (obj->lnk.sub == OBJSUB_DISPRES) {
    const ResNode* res = reinterpret_cast<ObjDispRes*>(obj)->res;
    // A pack payload only (a code-written mesh has no such vector), read field by field.
    if (res && res->lnk.sub == RESSUB_DISP5 && res->data && !(res->rflags & RES_RFLAG_MESH) &&
        (res->dataSize == 0 || res->dataSize >= packfmt::kDispPivot + 12u)) {
      const uint8_t* p = static_cast<const uint8_t*>(res->data) + packfmt::kDispPivot;
      offset = Vec3{packfmt::GetF32(p), packfmt::GetF32(p + 4), packfmt::GetF32(p + 8)};
    }
  }
  ObjVelMoveLocal(vel, &offset);
  return 0;
}

int ObjVelFaceTowards(Obj* obj, Vec3* from, Vec3* to) {
  if (!obj || !from || !to) return 1;
  // The caller's vectors are changed in place, and this has already happened when a missing
  // velocity child makes the function return 1.
  VecNormalize(from);
  VecNormalize(to);
  ObjVel* v = AsVel(ObjFindChildVel(obj));
  if (!v) return 1;
  VecRotationEuler(&v->rotation, from, to);
  // The angles are tried on a copy of from. A negative dot product with to means the result lies
  // more than 90 degrees off, and a half turn about z is then added.
  Vec3 turned = *from;
  VecRotateEuler(&turned, &v->rotation);
  if (turned.x * to->x + turned.y * to->y + turned.z * to->z < 0.0f) {
    const float pi = 3.14159265358979f;
    v->rotation.z += pi;
    // Brings the angle back after the half turn: a z of 4 becomes about 7.14, which is over 6.28,
    // and ends as about 0.86.
    if (v->rotation.z > 2.0f * pi) v->rotation.z -= 2.0f * pi;
  }
  return 0;
}

Obj* ObjVelCreateBaseUnder(Obj* obj) {
  if (!obj) return nullptr;
  Obj* vel = nullptr;
  ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
  if (!vel) return nullptr;
  StrCopyN(reinterpret_cast<ObjVel*>(vel)->name, "base", OBJ_NAME_SIZE);
  ObjAppendChild(obj, vel);
  return vel;
}

Obj* ObjVelCreateBase(const char* pattern) {
  // A pattern that matches nothing gives null, which ObjVelCreateBaseUnder turns into a null
  // result.
  return ObjVelCreateBaseUnder(ObjFindTopDispByName(pattern));
}

void ObjKanHold(Obj* obj) {
  if (Obj* kan = obj ? ObjFindChildKan(obj) : nullptr) ObjKanAddFlags(kan, OBJKAN_HOLD);
}

void ObjKanRun(Obj* obj) {
  if (Obj* kan = obj ? ObjFindChildKan(obj) : nullptr) ObjKanClearFlags(kan, OBJKAN_HOLD);
}

int ObjKanChildSetResByName(Obj* obj, const char* name) {
  if (!obj) return -1;
  // The id passed is that of the owning object, not of the key animation.
  return ObjKanSetResByName(ObjFindChildKan(obj), name, obj->oid);
}

int ObjKanSyncToKan(Obj* obj, const char* name, Obj* master, const char* masterName,
                    uint32_t flags) {
  if (!obj || !master) return -1;
  Obj* slave = KanOf(obj, name);
  Obj* lead = KanOf(master, masterName);
  if (!slave || !lead) return -2;
  // Two different arguments can still resolve to one animation, for example an object and its own
  // first key-animation child. Such an animation would be its own master.
  if (slave == lead) return -3;
  Slave(slave, lead->oid, 0, 0, flags);
  return 0;
}

int ObjKanSyncToTrackAnim(Obj* obj, const char* name, Obj* master, int32_t entryId, int channel,
                          uint32_t flags) {
  if (!obj || !master) return -1;
  Obj* slave = KanOf(obj, name);
  Obj* tracks = master->lnk.sub == OBJSUB_TRACKANIM ? master : ObjFindChildTrackAnim(master);
  if (!slave || !tracks) return -2;
  // No test for slave equal to master is needed: one is a key animation, the other a track
  // animation. Channel and entry id are stored as given, without looking up whether the master has
  // such an entry now.
  Slave(slave, tracks->oid, static_cast<uint32_t>(channel), static_cast<uint32_t>(entryId), flags);
  return 0;
}

namespace {
// The key animation of a track entry: the entry with that id, or with id 0 the newest entry on
// the channel (the track animation itself or the object's first one).
Obj* EntryKan(Obj* ta, int32_t entryId, int channel) {
  // From here on ta is the track animation, whether it was passed directly or found under the
  // object.
  if (ta->lnk.sub != OBJSUB_TRACKANIM) ta = ObjFindChildTrackAnim(ta);
  if (!ta) return nullptr;
  // A nonzero id decides alone; the channel counts only with id 0.
  if (entryId) return ObjTrackAnimFindById(ta, static_cast<uint32_t>(entryId));
  return ObjTrackAnimFindByChannel(ta, channel);
}
}  // namespace

int ObjTrackAnimSyncToKan(Obj* ta, int32_t entryId, int channel, Obj* master,
                          const char* masterName, uint32_t flags) {
  if (!ta || !master) return -1;
  Obj* slave = EntryKan(ta, entryId, channel);
  Obj* lead = KanOf(master, masterName);
  if (!slave || !lead) return -2;
  Slave(slave, lead->oid, 0, 0, flags);
  return 0;
}

int ObjTrackAnimSyncToTrackAnim(Obj* ta, int32_t entryId, int channel, Obj* master,
                                int32_t masterEntryId, int masterChannel, uint32_t flags) {
  if (!ta || !master) return -1;
  Obj* slave = EntryKan(ta, entryId, channel);
  Obj* tracks = master->lnk.sub == OBJSUB_TRACKANIM ? master : ObjFindChildTrackAnim(master);
  if (!slave || !tracks) return -2;
  // Only the slave's entry is looked up now. The master's channel and entry id are written down as
  // numbers and are not checked against its present entries.
  Slave(slave, tracks->oid, static_cast<uint32_t>(masterChannel),
        static_cast<uint32_t>(masterEntryId), flags);
  return 0;
}

int ObjCopyMotionChildren(Obj* src, Obj* dst, int replace) {
  if (!src || !dst) return -1;
  if (replace) {
    // The walk steps on from c after ObjKill, so a killed object must keep its sibling link until
    // the loop has passed it. Key animations of any mode are killed here, while the copy below
    // takes only those in path mode.
    for (Obj* c = ObjFirstChild(dst); c; c = ObjNextSibling(c)) {
      const int sub = c->lnk.sub;
      if (sub == OBJSUB_VEL || sub == OBJSUB_ATTACHMENT || sub == OBJSUB_KAN) ObjKill(c);
    }
  }
  int copied = 0;
  // src and dst must be different objects: copies are appended to dst's child list while src's is
  // being walked.
  for (Obj* c = ObjFirstChild(src); c; c = ObjNextSibling(c)) {
    if (c->lnk.flags & OBJ_FLAG_DEAD) continue;
    if (c->lnk.sub == OBJSUB_ATTACHMENT) {
      // The comparison adds 1 for a copy made and 0 for a failed creation, so a failure lowers the
      // count but does not stop the loop.
      copied += CopyBody(c, dst, sizeof(ObjAttachment)) != nullptr;
    } else if (c->lnk.sub == OBJSUB_VEL) {
      copied += CopyBody(c, dst, sizeof(ObjVel)) != nullptr;
    } else if (c->lnk.sub == OBJSUB_KAN &&
               reinterpret_cast<ObjKeyAnim*>(c)->mode == OBJKAN_MODE_PATH) {
      Obj* kan = nullptr;
      // Made by ObjCreateKan under dst, not by CopyBody, because the body holds a pointer that has
      // to be set again after the copy.
      ObjCreateKan(&kan, OBJKAN_MODE_PATH, nullptr, ObjChildList(dst));
      if (!kan) continue;
      // The state of a single-path animation lives in its body; only its channel pointer
      // points into the record itself.
      ObjKeyAnim* k = reinterpret_cast<ObjKeyAnim*>(kan);
      memcpy(reinterpret_cast<uint8_t*>(k) + sizeof(Obj),
             reinterpret_cast<const uint8_t*>(c) + sizeof(Obj), sizeof(ObjKeyAnim) - sizeof(Obj));
      // After the copy this pointer still leads into the source's record. Left so, the new
      // animation would work on the source's channel and dangle once the source is freed.
      k->channels = &k->channel0;
      copied++;
    }
  }
  return copied;
}

namespace {

// The name list of a damage tree, checked against the resource's size.
struct DamageList {
  // Points into the resource's payload, so it is good only while that resource stays loaded. Null
  // when the list offset is 0.
  const uint8_t* names;
  uint32_t count;
};

bool ReadDamageList(const ResNode* tree, DamageList* out) {
  const char* why = nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(tree->data);
  const size_t size = tree->dataSize;
  // Unlike the pivot lookup above, a recorded size of 0 is refused here, since nothing could then
  // be checked.
  if (!p || size < static_cast<size_t>(packfmt::kDamageSize)) {
    why = "payload cut short";
  } else {
    out->count = packfmt::GetU32(p + packfmt::kDamageNameCount);
    const uint32_t offset = packfmt::GetU32(p + packfmt::kDamageNames);
    // The offset counts from its own field, not from the payload's start: a value of 40 puts the
    // list at kDamageNames + 40. The sums are done in 64 bits so that a huge count or offset
    // cannot wrap round and pass the test.
    const uint64_t where = static_cast<uint64_t>(packfmt::kDamageNames) + offset;
    const uint64_t bytes = static_cast<uint64_t>(out->count) * packfmt::kDamageNameSize;
    out->names = offset ? p + where : nullptr;
    // where is compared first, so size - where cannot go below zero. With size 100 and where 60,
    // the names may take 40 bytes at most. A count of 0 is valid with or without an offset and
    // gives an empty list.
    if (out->count && (!offset || where > size || bytes > size - where))
      why = "name list past the record";
  }
  if (why) {
    GameLog("Damage tree '%s' is malformed: %s; no parts moved\n", tree->name, why);
    return false;
  }
  return true;
}

// Entry i of the list, terminated.
void DamageName(const DamageList& list, uint32_t i, char out[packfmt::kDamageNameSize + 1]) {
  // An entry may fill its whole width without a closing zero, hence the buffer one byte longer and
  // the zero added after the copy.
  memcpy(out, list.names + static_cast<size_t>(i) * packfmt::kDamageNameSize,
         packfmt::kDamageNameSize);
  out[packfmt::kDamageNameSize] = 0;
}

// The first live display object of the group whose display resource bears the name.
Obj* PartNamed(Obj* group, const char* name) {
  for (Obj* c = ObjFirstChild(group); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_DISPRES || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
    const ResNode* res = reinterpret_cast<ObjDispRes*>(c)->res;
    // Compares the resource's name, not the object's own, exactly and with case. A display object
    // without a resource cannot match.
    if (res && strcmp(res->name, name) == 0) return c;
  }
  return nullptr;
}

int MovePart(Obj* part, Obj* to) {
  // A failed lookup counts as 0 moved, so callers can pass PartNamed's result directly.
  if (!part) return 0;
  // The part must leave its old list before it is appended, as its one link can sit in only one
  // list.
  IListUnlink(&part->lnk);
  ObjAppendChild(to, part);
  return 1;
}

int MoveAll(Obj* from, Obj* to) {
  int moved = 0;
  for (Obj* c = ObjFirstChild(from); c;) {
    // Read before the move: afterwards c belongs to the other group, and its sibling would come
    // from there.
    Obj* next = ObjNextSibling(c);
    if (c->lnk.sub == OBJSUB_DISPRES && !(c->lnk.flags & OBJ_FLAG_DEAD)) moved += MovePart(c, to);
    c = next;
  }
  return moved;
}

// The tree and both groups of a move; false when any is missing or the tree is damaged.
bool MoveSetUp(Obj* owner, const char* name, ResNode* resGroup, Obj* newModel, Obj** from, Obj** to,
               DamageList* list) {
  if (!owner || !name || !newModel) return false;
  ResNode* tree = ResGroupMember(resGroup, name, RESSUB_DAMAGETREE);
  *from = ObjFindChildGroup(owner);
  *to = ObjFindChildGroup(newModel);
  // The list is read last, so a malformed tree is logged only when both groups exist.
  return tree && *from && *to && ReadDamageList(tree, list);
}

}  // namespace

int ObjMovePartsByDamageTree(Obj* owner, const char* name, ResNode* resGroup, Obj* newModel,
                             int movePartsNamed) {
  Obj *from = nullptr, *to = nullptr;
  DamageList list{};
  if (!MoveSetUp(owner, name, resGroup, newModel, &from, &to, &list)) return 0;
  // Reached only after the set-up succeeded, so even "*" needs ResGroupMember to find a tree for
  // that name, and that tree to pass its size check.
  if (strcmp(name, "*") == 0) return MoveAll(from, to);
  int moved = movePartsNamed ? MovePart(PartNamed(from, name), to) : 0;
  char entry[packfmt::kDamageNameSize + 1];
  for (uint32_t i = 0; i < list.count; i++) {
    DamageName(list, i, entry);
    // A moved part has left the group, so a name listed twice finds the next part bearing it, or
    // nothing.
    moved += MovePart(PartNamed(from, entry), to);
  }
  return moved;
}

int ObjMovePartsByDamageRange(Obj* owner, const char* rangeEnd, const char* name, ResNode* resGroup,
                              Obj* newModel) {
  Obj *from = nullptr, *to = nullptr;
  DamageList list{};
  if (!rangeEnd || !MoveSetUp(owner, name, resGroup, newModel, &from, &to, &list)) return 0;
  if (strcmp(rangeEnd, "*") == 0) return MoveAll(from, to);
  // The starting part is moved whether or not the list mentions it.
  int moved = MovePart(PartNamed(from, name), to);
  if (strcmp(rangeEnd, name) == 0) return moved;
  char entry[packfmt::kDamageNameSize + 1];
  for (uint32_t i = 0; i < list.count; i++) {
    DamageName(list, i, entry);
    moved += MovePart(PartNamed(from, entry), to);
    // Tested after the move, so rangeEnd itself is included, even when no part bears it. With the
    // list a, b, c and rangeEnd b, the parts name, a and b go. A rangeEnd that is not listed lets
    // the loop run through the whole list.
    if (strcmp(entry, rangeEnd) == 0) break;
  }
  return moved;
}

Obj* ObjModelDetachParts(Obj* dispOwner, const char* newName, int byRange, const char* rangeEnd,
                         int movePartsNamed) {
  if (!dispOwner || !newName || dispOwner->lnk.sub != OBJSUB_DISPRES) return nullptr;
  ObjDispRes* owner = reinterpret_cast<ObjDispRes*>(dispOwner);
  if (owner->kind != MODEL_KIND_GROUP) return nullptr;
  Obj* parts = ObjFindChildGroup(dispOwner);
  Obj* first = parts ? ObjFindChildBySub(parts, OBJSUB_DISPRES) : nullptr;
  // The first part's resource decides which resource group both the new model and the damage tree
  // come from.
  ResNode* res = first ? reinterpret_cast<ObjDispRes*>(first)->res : nullptr;
  ResNode* resGroup = ResParentGroup(res);
  if (!resGroup) return nullptr;
  Obj* model = nullptr;
  ObjModelCreate(MODEL_KIND_GROUP, newName, resGroup->name, nullptr, 0,
                 MODEL_SKINNED | MODEL_SPLINE | MODEL_COLLISION, nullptr,
                 owner->program ? owner->program->name : nullptr, owner->lightGroup, nullptr,
                 nullptr, &model);
  if (!model) return nullptr;
  int moved = 0;
  // Without a group there is nowhere to put parts; moved stays 0 and the model is dropped below.
  if (ObjFindChildGroup(model)) {
    moved = byRange ? ObjMovePartsByDamageRange(dispOwner, rangeEnd, newName, resGroup, model)
                    : ObjMovePartsByDamageTree(dispOwner, newName, resGroup, model, movePartsNamed);
  }
  if (moved == 0) {
    ObjKill(model);
    return nullptr;
  }
  // With replace 0, motion children the new model already has are kept and the copies are added
  // behind them.
  ObjCopyMotionChildren(dispOwner, model, 0);
  ObjTrackAnimCopyFrom(dispOwner, model);
  ObjSkelCopyPose(dispOwner, model);
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model);
  // Done last, when the copied motion children are in place. A negative result is stored as 0
  // contributors, because the field is unsigned.
  const int contributors =
      ObjGetWorldTransform(0, model, &d->draw.world, nullptr, nullptr, nullptr);
  d->draw.worldContributors = static_cast<uint32_t>(contributors < 0 ? 0 : contributors);
  return model;
}

int ResCreateLight(const char* name, int kind, const Vec3* colour, const Vec3* direction,
                   const Vec3* position, float spotAttenuation, float pointLinear,
                   float pointQuadratic, float spotAngle, float spotExponent) {
  ResNode* res = nullptr;
  // Header and payload share one block, which is why the size is the sum of both and the payload
  // begins at res + 1.
  const int rc = ResCreate(&res, RESSUB_LIGHT, sizeof(ResNode) + LIGHT_RES_SIZE, 0, name, 1);
  if (!res) return rc;
  uint8_t* p = reinterpret_cast<uint8_t*>(res + 1);
  // Clearing first means that a null vector, or a parameter its kind does not use, reads as zero.
  memset(p, 0, LIGHT_RES_SIZE);
  res->data = p;
  res->dataSize = LIGHT_RES_SIZE;
  auto putVec = [p](int at, const Vec3* v) {
    if (!v) return;
    packfmt::PutF32(p + at, v->x);
    packfmt::PutF32(p + at + 4, v->y);
    packfmt::PutF32(p + at + 8, v->z);
  };
  p[LIGHT_RES_KIND] = static_cast<uint8_t>(kind);
  putVec(LIGHT_RES_POSITION, position);
  putVec(LIGHT_RES_DIRECTION, direction);
  putVec(LIGHT_RES_COLOUR, colour);
  packfmt::PutF32(p + LIGHT_RES_INTENSITY, 1.0f);
  // Both kinds use the same parameter slots with different meanings, so a reader must look at the
  // kind byte first. Other kinds leave the slots at zero.
  if (kind == 4) {
    packfmt::PutF32(p + LIGHT_RES_PARAMS, pointLinear);
    packfmt::PutF32(p + LIGHT_RES_PARAMS + 4, pointQuadratic);
  } else if (kind == 8) {
    packfmt::PutF32(p + LIGHT_RES_PARAMS, spotAngle);
    packfmt::PutF32(p + LIGHT_RES_PARAMS + 4, spotExponent);
    packfmt::PutF32(p + LIGHT_RES_PARAMS + 8, spotAttenuation);
  }
  return rc;
}

int ObjSpawnRing(const ObjRingSpec* g) {
  if (!g || !g->name || g->count <= 0) return 0;
  // The angle range is cut into count equal slots. For 0 to 6.28 and count 4, step is 1.57 and
  // half 0.785, so slot centres lie at 0.785, 2.355 and so on; the draw of up to half either way
  // keeps a model inside its own slot.
  const float step = (g->angle[1] - g->angle[0]) / static_cast<float>(g->count);
  const float half = step * 0.5f;
  const int start =
      g->numbering > 0 ? static_cast<int>(RandInt(static_cast<unsigned>(g->numbering))) : 0;
  // Equal bounds return without touching the random generator, so the number of draws taken
  // depends on the spec.
  auto draw = [](float lo, float hi) { return lo == hi ? lo : RandRange(lo, hi); };
  int placed = 0;
  for (int i = 0; i < g->count; ++i) {
    const float angle = g->angle[0] + half + static_cast<float>(i) * step + draw(-half, half);
    const float radius = draw(g->radius[0], g->radius[1]);
    const float speed = draw(g->speed[0], g->speed[1]);
    const float scale = draw(g->scale[0], g->scale[1]);
    const float spin = draw(g->spin[0], g->spin[1]);
    const float rise = draw(g->rise[0], g->rise[1]);
    char name[OBJ_NAME_SIZE];
    if (g->numbering > 0) {
      // The suffix wraps within 1 to numbering. With numbering 3 and start 2, the models get 3, 1,
      // 2, then 3 again. snprintf cuts a name that does not fit, and the suffix goes first.
      snprintf(name, sizeof name, "%s%d", g->name, (i + start) % g->numbering + 1);
    } else {
      snprintf(name, sizeof name, "%s", g->name);
    }
    Obj* model = nullptr;
    ObjModelCreate(MODEL_KIND_PART, nullptr, name, g->group, 0, MODEL_VELOCITY, nullptr, nullptr, 0,
                   nullptr, nullptr, &model);
    ObjVel* v = model ? AsVel(ObjFindChildVel(model)) : nullptr;
    // Only models with a velocity channel are filled in and counted.
    if (!v) continue;
    placed++;
    // The two axes other than the ring's own get one hundredth of the spin.
    const float c = cosf(angle), s = sinf(angle), q = spin * 0.01f;
    const Vec3& o = g->centre;
    const Vec3& r = g->rotation;
    const float fx = g->speedFactor[0], fy = g->speedFactor[1];
    // The three branches differ only in which axes carry cosine, sine and rise. speedFactor[0] and
    // accelB go with the cosine axis, speedFactor[1] and accelA with the sine axis. In plane 1,
    // angle 0, speed 10, factors 1 and rise 2 give the velocity (10, 2, 0).
    if (g->plane == 1) {
      v->position = Vec3{c * radius + o.x, o.y, s * radius + o.z};
      v->velocity = Vec3{c * speed * fx, rise, s * speed * fy};
      v->acceleration.x = g->accelB;
      v->acceleration.z = g->accelA;
      // Adding the angle about the ring's axis turns a model along with its place on the ring.
      v->rotation = Vec3{r.x, r.y + angle, r.z};
      v->angularVelocity = Vec3{q, spin, q};
    } else if (g->plane == 2) {
      v->position = Vec3{o.x, s * radius + o.y, c * radius + o.z};
      v->velocity = Vec3{rise, s * speed * fy, c * speed * fx};
      v->acceleration.z = g->accelB;
      v->acceleration.y = g->accelA;
      v->rotation = Vec3{r.x + angle, r.y, r.z};
      v->angularVelocity = Vec3{spin, q, q};
    } else {
      v->position = Vec3{c * radius + o.x, s * radius + o.y, o.z};
      v->velocity = Vec3{c * speed * fx, s * speed * fy, rise};
      v->acceleration.x = g->accelB;
      v->acceleration.y = g->accelA;
      v->rotation = Vec3{r.x, r.y, r.z + angle};
      v->angularVelocity = Vec3{q, q, spin};
    }
    // A scale of exactly 1 leaves both the flag and the field as the model was created.
    if (scale != 1.0f) {
      v->flags |= OBJVEL_SCALE;
      v->scale = Vec3{scale, scale, scale};
    }
  }
  return placed;
}
