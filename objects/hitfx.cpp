// Hit effects: the key table of the damage templates, its lookups, spawning an effect at a hit
// and the projectiles' hit callback.
#include "objects/hitfx.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/hashtable2d.h"
#include "core/list.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/boneeffects.h"
#include "objects/conftext_lib.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objattach.h"
#include "objects/objcolact.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"

static const char kTemplateCategory[] = "HITFX_DAMAGE_TEMPLATES";
// Made on first use; a zero buckets field means it does not exist yet. Values handed out by the
// lookups come from this table, so they should not be kept across HitFX_FreeKeys or HitFX_Reload.
static FlagHashTable gHitFXKeys;

// The bucket count matters only to the call that creates the table: 1024 when a template load
// comes first, 256 when a lookup does. Later calls get the same table whatever they pass.
static FlagHashTable* Keys(int buckets) {
  if (!gHitFXKeys.buckets) FlagHashTableCreate(&gHitFXKeys, buckets, MemAllocHitFxKeys, MemFree);
  return &gHitFXKeys;
}

FlagHashTable* HitFX_Keys() { return Keys(256); }

// ---- Templates --------------------------------------------------------------------------------

static bool Blank(char c) { return c == ' ' || c == '\t'; }

// One template line: "key = value". Keys end at their first blank, values at theirs.
static void TemplateLine(const ConfLine& line, ConfFaults* faults) {
  if (line.text[0] == '#') return;
  const char* eq = static_cast<const char*>(memchr(line.text, '=', line.length));
  if (!eq) {
    faults->Note(CONF_FAULT_NO_EQUALS, "lines without '=' skipped");
    return;
  }
  // Stops at the first blank or at the '=', so "door.HITFX.default = spark big" gives the key
  // "door.HITFX.default" and, further down, the value "spark".
  size_t keyLength = 0;
  while (line.text + keyLength < eq && !Blank(line.text[keyLength])) keyLength++;
  // Refused rather than cut short, since a shortened key could collide with a different entry. The
  // limit also guarantees that the key fits the buffer below with its terminator.
  if (keyLength > HITFX_KEY_MAX) {
    faults->Note(CONF_FAULT_LONG_KEY, "keys over 255 characters skipped");
    return;
  }
  char key[HITFX_KEY_MAX + 1];
  ConfCopy(key, sizeof key, line.text, keyLength);
  const char* end = line.text + line.length;
  const char* v = eq + 1;
  while (v < end && (Blank(*v) || *v == '\r')) v++;
  const char* ve = v;
  while (ve < end && *ve && !Blank(*ve) && *ve != '\r' && *ve != '\n') ve++;
  const size_t valueLength = static_cast<size_t>(ve - v);
  char* value = static_cast<char*>(MemAllocHitFx(valueLength + 1));
  if (!value) return;
  memcpy(value, v, valueLength);
  value[valueLength] = 0;
  // The stored size counts the terminator, 6 for "spark", so the lookups can hand the value out as
  // a C string.
  FlagHashTableInsert(Keys(1024), key, value, static_cast<int32_t>(valueLength + 1), 1);
  MemFree(value);
}

// Adds one file's keys to the shared table. A read failure is logged and its code returned, with
// the table untouched.
int HitFX_LoadTemplateFile(const char* path) {
  if (!path) return -1;
  void* buffer = nullptr;
  int length = 0;
  const int rc =
      FileAccess_LoadPath(kTemplateCategory, path, &buffer, &length, nullptr, nullptr, 1);
  if (rc != 0) {
    GameLog("HitFX_LoadTemplateFile(): %s: cannot be read (%d), skipped\n", path, rc);
    return rc;
  }
  Keys(1024);
  ConfFaults faults = {"HitFX_LoadTemplateFile", path, 0};
  // The last two bytes of the loaded length are not parsed. Lengths below 2 are taken as 0,
  // because a negative difference would become an enormous size_t.
  const size_t n = length >= 2 ? static_cast<size_t>(length - 2) : 0;
  ConfForEachLine(static_cast<const char*>(buffer), n, [&](const ConfLine& line) {
    TemplateLine(line, &faults);
    return true;
  });
  MemFree(buffer);
  return 0;
}

// Only a failed listing is reported. A file that cannot be read has already been logged, and the
// remaining ones are still loaded.
int HitFX_LoadTemplates() {
  List paths;
  ListInit(&paths);
  const int count =
      FileAccess_ListFiles(kTemplateCategory, nullptr, FILEACCESS_RESULT_PATH, &paths);
  if (count < 0) {
    ListClear(&paths);
    return count;
  }
  for (ListNode* n = paths.head; n; n = n->next) {
    const char* path = static_cast<const char*>(n->data);
    if (path && strstr(path, ".txt")) HitFX_LoadTemplateFile(path);
  }
  ListClear(&paths);
  return 0;
}

// Bone effects come first, and a negative result there means no templates are loaded.
int HitFX_Init() {
  const int rc = BoneEffectsLoad();
  if (rc < 0) return rc;
  return HitFX_LoadTemplates();
}

void HitFX_FreeKeys() {
  // The guard covers a call made before any table exists.
  if (gHitFXKeys.buckets) FlagHashTableRemoveFlagged(&gHitFXKeys, 0xFF, 0);
}

// Both stores are emptied before loading, so entries deleted from the files do not survive. If
// loading then fails, the old entries are already gone.
int HitFX_Reload() {
  HitFX_FreeKeys();
  HitFX_FreeBoneEffects();
  return HitFX_Init();
}

// ---- Lookups ----------------------------------------------------------------------------------

namespace {
// A key built part by part; one that outgrows the longest stored key cannot match.
struct Key {
  // Holds a terminated string only after the first Add, so a key must be given a part before its
  // text is read.
  char text[HITFX_KEY_MAX + 1];
  size_t length = 0;
  bool over = false;
  void Add(const char* s) {
    const size_t n = strlen(s);
    // Once set, over also blocks later parts: at length 250 a part of 10 is dropped, and a
    // following part of 2 is dropped too. Otherwise the key would silently lack a middle part and
    // might match a wrong entry.
    if (over || length + n > HITFX_KEY_MAX) {
      over = true;
      return;
    }
    memcpy(text + length, s, n + 1);
    length += n;
  }
  void Add(const char* a, const char* b) {
    Add(a);
    Add(b);
  }
  // Shortens the key to an earlier length so that another ending can be tried. It clears over, so
  // a caller whose base had already overflowed must set it again.
  void Cut(size_t n) {
    length = n;
    text[n] = 0;
    over = false;
  }
};
}  // namespace

static const char* Lookup(const Key& key) {
  if (key.over) return nullptr;
  return static_cast<const char*>(FlagHashTableGet(HitFX_Keys(), key.text, nullptr));
}

const char* HitFX_GunPart(uint16_t gun, char out[HITFX_GUN_PART_SIZE]) {
  snprintf(out, HITFX_GUN_PART_SIZE, "gun%u", static_cast<unsigned>(gun));
  return out;
}

// Tries the most specific key first. For prefix "door", category "HITFX", projectile "arrow", gun
// 3 and part "lid", with all flags set, the order is door.HITFX.arrow.gun3, door.HITFX.arrow.lid,
// door.HITFX.arrow. It does not fall back from a named projectile to "default"; the hit callback
// does that with a second call. Null means no entry.
const char* HitFX_GetValue(const char* prefix, const char* category, int flags,
                           const ObjProjectileHit* hit) {
  if (!prefix || !category) return nullptr;
  Key key;
  key.Add(prefix, ".");
  key.Add(category, ".");
  if (!hit) {
    key.Add("default");
    return Lookup(key);
  }
  key.Add((flags & HITFX_KEY_PROJECTILE) && hit->projectile ? hit->projectile : "default");
  const size_t base = key.length;
  const bool baseOver = key.over;
  if (flags & HITFX_KEY_GUN) {
    char gun[HITFX_GUN_PART_SIZE];
    key.Add(".", HitFX_GunPart(hit->gun, gun));
    if (const char* v = Lookup(key)) return v;
    key.Cut(base);
    // Without this, a base that was already too long would look complete after Cut and could match
    // the entry of a shorter key.
    key.over = baseOver;
  }
  if ((flags & HITFX_KEY_PART) && hit->part) {
    key.Add(".", hit->part);
    if (const char* v = Lookup(key)) return v;
    key.Cut(base);
    key.over = baseOver;
  }
  return Lookup(key);
}

// "prefix.category.third.suffix" (or "prefix.category.suffix" without third), then
// "prefix.category.default.suffix".
static const char* Property(const char* prefix, const char* category, const char* third,
                            const char* suffix) {
  // For "door", "HITFX", "arrow" and "rot" this is door.HITFX.arrow.rot, then
  // door.HITFX.default.rot. Each property falls back on its own, so one may come from the
  // projectile's entry and another from the default.
  Key key;
  key.Add(prefix, ".");
  key.Add(category, ".");
  if (third) key.Add(third, ".");
  key.Add(suffix);
  if (const char* v = Lookup(key)) return v;
  Key fallback;
  fallback.Add(prefix, ".");
  fallback.Add(category, ".default.");
  fallback.Add(suffix);
  return Lookup(fallback);
}

int HitFX_GetRotSpace(const char* prefix, const char* category, const char* third) {
  if (!prefix || !category) return HITFX_ROT_BONE;
  const char* v = Property(prefix, category, third, "rot");
  if (!v) return HITFX_ROT_BONE;
  // The words are searched for anywhere in the value and the first test that matches wins, so a
  // value holding both "cam" and "root" means the camera. A missing or unknown value means the
  // bone.
  if (strstr(v, "cam")) return HITFX_ROT_CAM;
  if (strstr(v, "bone")) return HITFX_ROT_BONE;
  if (strstr(v, "obj")) return HITFX_ROT_OBJ;
  if (strstr(v, "root")) return HITFX_ROT_ROOT;
  return HITFX_ROT_BONE;
}

// Gives 1 only when the value contains "on"; a missing key or "off" gives 0.
static int Switch(const char* prefix, const char* category, const char* third, const char* suffix) {
  if (!prefix || !category) return 0;
  const char* v = Property(prefix, category, third, suffix);
  return v && strstr(v, "on") ? 1 : 0;
}

int HitFX_GetAttach(const char* prefix, const char* category, const char* third) {
  return Switch(prefix, category, third, "attach");
}

int HitFX_GetPenetrate(const char* prefix, const char* category, const char* third) {
  return Switch(prefix, category, third, "penetrate");
}

// ---- Spawning ---------------------------------------------------------------------------------

static Vec3 Apply(const Mat34& m, const Vec3& p) {
  const float* r = m.rot.m;
  return Vec3{r[0] * p.x + r[3] * p.y + r[6] * p.z + m.pos.x,
              r[1] * p.x + r[4] * p.y + r[7] * p.z + m.pos.y,
              r[2] * p.x + r[5] * p.y + r[8] * p.z + m.pos.z};
}

// World angles of the object's owner camera, or zero angles when it has none.
static Vec3 CamEuler(Obj* obj) {
  Vec3 e = {0, 0, 0};
  Mat34 m;
  if (Obj* cam = ObjFindOwnerCam(obj)) {
    ObjGetWorldTransform(OBJ_MOTION_WORLD, cam, &m, nullptr, nullptr, nullptr);
    Mat3ToEuler(&m.rot, &e);
  }
  return e;
}

static Vec3 WorldEuler(Obj* obj) {
  Vec3 e = {0, 0, 0};
  ObjGetWorldTransform(OBJ_MOTION_WORLD, obj, nullptr, nullptr, &e, nullptr);
  return e;
}

static void HitFxNormalTurn(const Vec3& n, Vec3* euler) {
  // The turn about n x (0, 0, 1) by acos(-n.z). Where that axis vanishes (n along z) the turn
  // is about x, so that a normal of (0, 0, 1) gives a half turn, not a point reflection.
  Vec3 axis = {n.y, -n.x, 0};
  if (VecNormalize(&axis) == 0.0f || !(axis.x == axis.x)) axis = Vec3{1, 0, 0};
  // Rounding can leave a unit normal's z slightly beyond 1, and acosf would then return NaN. For a
  // normal of (0, 1, 0) the axis is x and c is 0, a quarter turn.
  float c = -n.z;
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  Mat3 r;
  Mat3FromAxisAngle(&r, &axis, acosf(c));
  Mat3ToEulerFast(&r, euler);
}

// Position and rotation of an effect are set through this child channel; null when the object is
// null or has no such child.
static ObjVel* VelOf(Obj* obj) {
  Obj* v = obj ? ObjFindChildVel(obj) : nullptr;
  return v ? reinterpret_cast<ObjVel*>(v) : nullptr;
}

// Makes the effect group follow the target's joint through attachments placed among the group's
// children. The hit point goes into the velocity channel of the joint attachment as an offset in
// the joint's own space, so it keeps its place on the joint as the joint moves.
static int AttachAtJoint(Obj* group, Obj* target, const ObjProjectileHit* hit, int rotSpace) {
  Obj* last = nullptr;
  int secondUse = 0, secondSet = 0;
  switch (rotSpace) {
    case HITFX_ROT_BONE: break;
    case HITFX_ROT_ROOT: secondUse = 1, secondSet = 2; break;
    case HITFX_ROT_OBJ: secondUse = 1; break;
    // The camera case splits the work between two attachments: this one gives no position, and the
    // joint attachment made below gives no rotation. Without an owner camera only the joint
    // attachment is made, still without rotation.
    case HITFX_ROT_CAM: {
      Obj* cam = ObjFindOwnerCam(target);
      Obj* first = nullptr;
      if (cam) {
        ObjCreateAttachment(&first, nullptr, cam->oid, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0,
                            ObjChildList(group));
      }
      if (first) reinterpret_cast<ObjAttachment*>(first)->flags |= OBJATTACH_NO_POSITION;
      break;
    }
    default: return -1;
  }
  ObjCreateAttachment(&last, nullptr, target->oid, 2, hit->joint, nullptr, secondUse, secondSet, 0,
                      nullptr, 1, 0, ObjChildList(group));
  if (!last) return -1;
  if (rotSpace == HITFX_ROT_CAM) {
    reinterpret_cast<ObjAttachment*>(last)->flags |= OBJATTACH_NO_ROTATION;
  }
  ObjVel* v = VelOf(last);
  if (!v) return -1;
  v->position = hit->jointPoint;
  if (rotSpace == HITFX_ROT_BONE) VecToEuler(&hit->direction, &v->rotation);
  return 0;
}

// The counterpart of AttachAtJoint for effects that do not follow: the joint's present pose is
// turned into a world position and rotation once and written to the group's own channel.
static int PlaceAtJoint(Obj* group, Obj* target, const ObjProjectileHit* hit, int rotSpace) {
  Obj* skel = ObjFindChildSkelRes(target);
  ObjVel* v = VelOf(group);
  if (!skel || !v) return -1;
  ObjSkelRes* s = reinterpret_cast<ObjSkelRes*>(skel);
  // A joint index outside the skeleton is a bad hit record: nothing is placed.
  if (!s->joints || hit->joint < 0 || static_cast<uint32_t>(hit->joint) >= s->jointCount) return -1;
  Mat34 m;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, target, &m, nullptr, nullptr, nullptr);
  const Mat34& j = s->joints[hit->joint];
  // Joint space to object space first, then to world. With nothing rotated, joint point (0, 0, 1),
  // joint at (0, 2, 0) and target at (10, 0, 0) give (10, 2, 1).
  v->position = Apply(m, Apply(j, hit->jointPoint));
  switch (rotSpace) {
    case HITFX_ROT_ROOT: {
      Mat3 r;
      // Joint 0 is known to exist here, because the range check above fails for an empty skeleton.
      Mat3Mul(&r, &m.rot, &s->joints[0].rot);
      Mat3ToEuler(&r, &v->rotation);
      break;
    }
    case HITFX_ROT_BONE: VecToEuler(&hit->direction, &v->rotation); break;
    case HITFX_ROT_OBJ: v->rotation = WorldEuler(target); break;
    case HITFX_ROT_CAM: v->rotation = CamEuler(target); break;
    default: break;
  }
  return 0;
}

// Chooses between three ways of placing a new group: free in the world at the surface, attached to
// a joint, or set once at a joint. The group is created under target when there is one. Failures
// after creation return -1 and leave the group as it is.
int HitFX_Spawn(const char* effect, Obj* target, const ObjProjectileHit* hit, Obj* other,
                int rotSpace, int attach) {
  if (!effect || (!target && !other)) return -1;
  Obj* group = nullptr;
  const int rc = ObjCreateFxGroup(effect, target ? &target->lnk : nullptr, &group, 0,
                                  OBJFX_CREATE_VEL, nullptr, 1);
  const bool jointHit = hit && hit->jointHit;
  // A plain surface hit. Here a group that could not be created still returns 0, while the joint
  // path below returns -2.
  if (other && !jointHit && !attach) {
    if (rc != 0 || !group) return 0;
    ObjVel* v = VelOf(group);
    if (!v) return -1;
    if (hit) v->position = hit->position;
    if (rotSpace == HITFX_ROT_OBJ) {
      v->rotation = WorldEuler(other);
    } else if (rotSpace == HITFX_ROT_CAM) {
      v->rotation = CamEuler(other);
    } else {
      // Bone and root have no meaning without a joint, so both take the turn from the surface
      // normal.
      HitFxNormalTurn(hit ? hit->normal : Vec3{0, 0, 0}, &v->rotation);
    }
    return 0;
  }
  if (rc != 0 || !group) return -2;
  // Reached when attaching was asked for, or other is null, but no joint was hit: the group stays
  // as created under target.
  if (!jointHit) return 0;
  if (!target) return -1;
  return attach ? AttachAtJoint(group, target, hit, rotSpace)
                : PlaceAtJoint(group, target, hit, rotSpace);
}

// ---- The projectiles' hit callback ------------------------------------------------------------

static const char* HitFxParam(Obj* col) {
  if (!col || col->lnk.sub != OBJSUB_COLRES) return "";
  ResNode* res = reinterpret_cast<ObjColRes*>(col)->res;
  if (!res || !res->params.buckets) return "";
  return HashTableGetStringOr(&res->params, "hitfx", "");
}

static bool IsMotionSub(int sub) {
  return sub == OBJSUB_VEL || sub == OBJSUB_ATTACHMENT || sub == OBJSUB_TRANSFORM ||
         sub == OBJSUB_UVANIM || sub == OBJSUB_KAN || sub == OBJSUB_WIND;
}

// Goes through the whole subtree, not only the direct children. The walk reads a child's links
// after killing it, so it depends on ObjKill leaving the object readable and linked for the
// moment.
static void KillAttachments(Obj* obj) {
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_ATTACHMENT) ObjKill(c);
    KillAttachments(c);
  }
}

// A sticking projectile's display objects stay where it hit, turned along the hit normal.
static void Stick(Obj* actor, const ObjProjectileHit* hit) {
  enum { kMaxAttached = 8 };
  uint32_t ids[kMaxAttached];
  int count = 0;
  if (HashTable* inner = HashTable2DGetInnerById(ObjGetAttachPairs(), actor->oid)) {
    uint32_t* all = nullptr;
    const int n = HashTableGetIds(inner, &all, 0);
    // At most 8 ids are copied out, and each is looked up again below, so an object that has gone
    // is simply skipped.
    for (int i = 0; i < n && count < kMaxAttached; i++) ids[count++] = all[i];
    MemFree(all);
  }
  for (int i = 0; i < count; i++) {
    Obj* d = ObjGetById(ids[i]);
    if (!d || d->lnk.sub != OBJSUB_DISPRES) continue;
    ObjVel* v = VelOf(d);
    // A display object without a channel of its own takes over the projectile's motion children.
    // Attachments are among those moved, and KillAttachments then ends them with the object's own,
    // so that nothing ties it to the projectile.
    if (!v) {
      IListNode* head = ObjChildList(actor);
      for (IListNode* node = head->next; node != head;) {
        // Read before the unlink, because moving the node into the other list changes its links.
        IListNode* next = node->next;
        if (ObjIsObject(node) && IsMotionSub(node->sub)) {
          IListUnlink(node);
          ObjAppendChild(d, ObjFromNode(node));
        }
        node = next;
      }
      KillAttachments(d);
      v = VelOf(d);
      if (!v) continue;
    }
    VecToEuler(&hit->normal, &v->rotation);
    v->position = hit->position;
    // Cleared so that the motion taken over from the flight does not carry the object on from the
    // hit point.
    v->velocity = Vec3{0, 0, 0};
    v->acceleration = Vec3{0, 0, 0};
    ObjDispResUpdateTransform(d);
    break;
  }
}

// Ends the projectile's owner object together with the projectile. The owner is found by id, so
// one that has already gone does no harm.
static void KillShot(ObjColAct* p) {
  if (Obj* owner = ObjGetById(p->ownerId)) ObjKill(owner);
  ObjKill(&p->obj);
}

// Handles event 2 only. Returns 1 when the projectile goes on through the target, 0 when it has
// been killed, -1 for another event or a wrong actor. The steps are: describe the hit, pick the
// template prefix and the objects, spawn the effect, send the events, then kill the shot.
int HitFX_ProjectileHit(int event, Obj* actor, void* a, void* b) {
  (void)a, (void)b;
  if (event != 2) {
    GameLogLockup(-1);
    return -1;
  }
  if (!actor || actor->lnk.sub != OBJSUB_COLACT) return -1;
  ObjColAct* p = reinterpret_cast<ObjColAct*>(actor);
  const ObjHit& h = p->current;
  Obj* hitObj = h.object;
  // Anything other than a display or collision object stops the projectile without effect or
  // events.
  if (!hitObj || (hitObj->lnk.sub != OBJSUB_DISPRES && hitObj->lnk.sub != OBJSUB_COLRES)) {
    KillShot(p);
    return 0;
  }
  char projectile[OBJ_NAME_SIZE];
  char part[OBJ_NAME_SIZE];
  StrCopyN(projectile, p->projectileName, sizeof projectile);
  part[0] = 0;
  // A hit box or mesh group record begins with its name.
  if (h.hitBox) ConfCopy(part, sizeof part, static_cast<const char*>(h.hitBox), OBJ_NAME_SIZE);
  // Its projectile and part fields point at the local buffers above, so event handlers must not
  // keep the record after the call.
  ObjProjectileHit hit;
  hit.object = hitObj;
  hit.position = h.point;
  hit.direction = p->direction;
  hit.gun = p->gun;
  // Only bit 0 of the kind counts: 3 is a joint hit, 2 is not.
  hit.jointHit = static_cast<uint32_t>(h.kind) & 1u;
  hit.normal = h.normal;
  hit.joint = h.joint;
  hit.jointPoint = h.jointPoint;
  hit.projectile = projectile;
  hit.part = h.hitBox ? part : nullptr;

  const char* prefix = nullptr;
  Obj* target = nullptr;
  Obj* other = nullptr;
  // For a bare collision object the prefix is its "hitfx" parameter, and the effect is created
  // under the projectile's owner.
  if (hitObj->lnk.sub == OBJSUB_COLRES) {
    target = ObjGetById(p->ownerId);
    other = hitObj;
    prefix = HitFxParam(hitObj);
  } else if (reinterpret_cast<ObjDispRes*>(hitObj)->flags & DISPRES_GROUP_MEMBER) {
    // Members of a display group use the name of the group's owner. Without an owner the prefix
    // stays null, so no effect is found, but the hit object still receives the event.
    target = ObjFindDispGroupOwner(hitObj);
    if (target) {
      prefix = ObjGetDispResName(target);
    } else {
      target = hitObj;
    }
  } else {
    Obj* col = ObjFindChildColRes(hitObj);
    const char* name = HitFxParam(col);
    // A "hitfx" parameter on the collision child overrides the display object's own name.
    prefix = name[0] ? name : ObjGetDispResName(hitObj);
    target = hitObj;
    other = col;
  }

  const char* effect = HitFX_GetValue(prefix, "HITFX", 7, &hit);
  int rot = 0, attach = 0, penetrate = 0;
  if (prefix) {
    rot = HitFX_GetRotSpace(prefix, "HITFX", projectile);
    attach = HitFX_GetAttach(prefix, "HITFX", projectile);
    penetrate = HitFX_GetPenetrate(prefix, "HITFX", projectile);
  }
  // With flags 0 only "prefix.HITFX.default" is tried. The three properties are read again without
  // the projectile, so that they belong to the same entry as the effect; they take hold even if no
  // effect is found here either.
  if (!effect) {
    effect = HitFX_GetValue(prefix, "HITFX", 0, &hit);
    if (prefix) {
      rot = HitFX_GetRotSpace(prefix, "HITFX", nullptr);
      attach = HitFX_GetAttach(prefix, "HITFX", nullptr);
      penetrate = HitFX_GetPenetrate(prefix, "HITFX", nullptr);
    }
  }
  // The result is ignored on purpose of flow: a missing effect must not hold back the events or
  // the end of the shot.
  HitFX_Spawn(effect, target, &hit, other, rot, attach);

  if (p->flags & 0x8000) Stick(actor, &hit);

  char eventName[OBJ_NAME_SIZE];
  // Projectile "arrow" gives "hitfx_arrow". The precision limits the text to 6 + 57 characters, 64
  // bytes with the terminator.
  snprintf(eventName, sizeof eventName, "hitfx_%.57s", projectile);
  if (Obj* to = target ? target : other) ObjDoEventActions(to, eventName, &hit, 0);
  if (p->hitEventName[0]) {
    char name[OBJ_NAME_SIZE];
    StrCopyN(name, p->hitEventName, sizeof name);
    // Looked up afresh, since the actions of the first event may have removed the owner.
    if (Obj* owner = ObjGetById(p->ownerId)) ObjDoEventActions(owner, name, &hit, 0);
  }
  // Comes after the events, so their handlers run while the projectile and its owner have not yet
  // been killed here.
  if (penetrate) return 1;
  KillShot(p);
  return 0;
}
