// FX groups: the FX-group lists and their random pick, the launch of an FX-group object (emitter
// children, motion, sounds), the emitter objects made from definitions, and the FX-group object's
// frame step.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/flaghash.h"
#include "core/list.h"
#include "core/random.h"
#include "core/strcopy.h"
#include "core/vecmath.h"
#include "effects/particle.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objiter.h"
#include "objects/objpick.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"

namespace {

// Launches groups of emitters and sounds as one object and kills that object when they are done.
// The object's name goes through FXGroupListPick, which may swap a list name for one of the list's
// lines, then FXGroupFind yields the group and LaunchMember builds each member's emitter, velocity
// children and sound. ObjFxGroupStep starts a pending launch and later watches for the end. The
// lists live in one table, made on first use and filled from files. ObjFxGroupRegister must run
// before the object code can reach any of this through its hooks.
FlagHashTable gLists;
bool gListsMade = false;

// Clears the nodes of the list held in the entry; the entry itself stays in the table.
void FreeListEntry(FlagHashEntry* entry) {
  if (entry && entry->value) ListClear(static_cast<List*>(entry->value));
}

int ClearLists() {
  if (!gListsMade) return 0;
  // The lists go first: once the table is cleared, nothing leads to their nodes any more. The
  // comma expression is there because FreeListEntry returns nothing while the callback must return
  // an int.
  FlagHashTableForEach(
      &gLists, [](FlagHashEntry* e, void*) { return FreeListEntry(e), 0; }, nullptr);
  FlagHashTableClear(&gLists);
  gListsMade = false;
  return 0;
}

// Does nothing when the table exists, so the walk and the loading of a single file can both call
// it first.
void MakeLists() {
  if (gListsMade) return;
  memset(&gLists, 0, sizeof gLists);
  FlagHashTableCreate(&gLists, 128, MemAllocParticles, MemFree);
  gListsMade = true;
}

int ListWalk(const char* path, void*) { return FXGroupListLoadFile(path); }

int WalkLists() {
  MakeLists();
  const int rc = FileAccess_WalkFiles("PARTICLES_FXGROUP_LIST", nullptr, FILEACCESS_RESULT_PATH,
                                      ListWalk, nullptr);
  if (rc < 0) return rc;
  // Warns from the 128th list on, the same number the table is created with. It is only a message:
  // the lists stay and the result is still 0.
  if (FlagHashTableCount(&gLists) >= 128) {
    printf("WARNING: Number of FXGroup lists have exceeded the limit.\n");
    fflush(stdout);
  }
  return 0;
}

float RandSpan(float v) { return ParticleRandRange(-v, v); }

bool AnyNonZero(const float* v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; }

// A velocity child of the emitter; null when it cannot be made.
ObjVel* AddVel(Obj* emitter, const char* name, bool paused) {
  Obj* o = nullptr;
  if (ObjCreateUnlinked(&o, OBJSUB_VEL, sizeof(ObjVel)) != 0 || !o) return nullptr;
  ObjVel* v = reinterpret_cast<ObjVel*>(o);
  // Unit scale, so the child moves or turns the emitter without resizing it.
  v->scale = {1, 1, 1};
  if (name) StrCopyN(v->name, name, sizeof v->name);
  // The child of a delayed emitter holds still until the wait ends; otherwise the emitter would
  // drift away from its start before emitting anything.
  if (paused) v->flags |= OBJVEL_FROZEN;
  ObjAppendChild(emitter, o);
  return v;
}

// A zero in a member means "use the default", field by field. The swing is tested against zero,
// not for being positive, so a negative one overrides the default and then turns the variation
// off.
void PlaySound(const FXGroupMember& m, uint32_t groupId) {
  const ParticleSoundDefaults* d = ParticleGetSoundDefaults();
  const int32_t mask = m.soundchanmask ? m.soundchanmask : d->channelMask;
  const int pri = m.soundpri > 0 ? m.soundpri : d->priority;
  float volume = m.soundvolume > 0 ? static_cast<float>(m.soundvolume) : d->volume;
  const float swing = m.soundvolswing != 0 ? m.soundvolswing : d->volumeSwing;
  // The swing is the full width as a share of the volume: volume 80 with swing 0.5 gives 80 plus
  // or minus 20, so 60 to 100.
  if (swing > 0) volume += volume * ParticleRandRange(-swing / 2, swing / 2);
  if (m.soundNonPositional) {
    SoundPlay(m.soundname, mask, volume, m.soundloop, pri, 0);
  } else {
    // Started under the group's id, by which ObjFxGroupStep finds the sound and keeps the group
    // alive while it plays. The non-positional sound above is started without that id.
    const int id = SoundPlayAtObject(m.soundname, mask, volume, m.soundloop, pri, groupId, 0);
    if (id >= 0) SoundSetListenerById(id, 0);
  }
}

// Builds one member under the group object. An empty or unknown emitter name skips the emitter
// part only; the member's sound is still played.
void LaunchMember(Obj* group, const ObjFxGroup* fx, const FXGroupMember& m) {
  ParticleEmitterDef* def = m.emitter[0] ? ParticleDefFind(m.emitter) : nullptr;
  Obj* o = nullptr;
  if (def && ParticleEmitterCreateFromDef(&o, &def->block, 1) == 0 && o) {
    ParticleEmitter* e = &reinterpret_cast<ObjParticleEmitter*>(o)->emitter;
    memcpy(e->basePos, e->pos, sizeof e->basePos);
    // The flag can only switch the real clock on; without it the definition's own choice stands.
    if (fx->flags & OBJFX_REAL_TIME) e->realtime = 1;
    e->startDelayMs = m.delay;
    e->particleParentId = group->oid;
    e->fxGroupObjId = group->oid;
    e->viewIndex = fx->camSlot;
    // Linked before the world transform is taken, since the emitter's place depends on its
    // parents. Without that transform the first frame step would take the identity matrix set at
    // creation as the previous one, and the emitter would seem to jump from the origin.
    ObjAppendChild(group, o);
    o->state |= 0x2;
    ObjGetWorldTransform(OBJ_MOTION_WORLD, o, &e->world, nullptr, nullptr, nullptr);
    e->prevWorld = e->world;
    if (m.scale != 0) ParticleEmitterScale(e, m.scale);
    const bool paused = e->startDelayMs != 0;
    // Spin gets a velocity child of its own, apart from the "fxg_vel" child that carries the
    // position and the straight motion.
    if (AnyNonZero(m.rvel)) {
      if (ObjVel* v = AddVel(o, nullptr, paused)) {
        v->angularVelocity = {m.rvel[0], m.rvel[1], m.rvel[2]};
      }
    }
    // The random spans count as well: a member with only pvar set still needs the child to hold
    // its scattered position.
    if (AnyNonZero(m.pos) || AnyNonZero(m.pvar) || AnyNonZero(m.vel) || AnyNonZero(m.vvar) ||
        AnyNonZero(m.acc)) {
      if (ObjVel* v = AddVel(o, "fxg_vel", paused)) {
        float pos[3], vel[3] = {0, 0, 0};
        // With pos 1 and pvar 0.5 the coordinate lands between 0.5 and 1.5.
        for (int k = 0; k < 3; k++) pos[k] = m.pos[k] + RandSpan(m.pvar[k]);
        if (m.forceveldir == 0) {
          for (int k = 0; k < 3; k++) vel[k] = m.vel[k] + RandSpan(m.vvar[k]);
        } else if (m.forceveldir == 3 || m.forceveldir == 4) {
          Vec3 dir = {pos[0], pos[1], pos[2]};
          VecNormalize(&dir);
          const float w = fabsf(m.vvar[0]) + fabsf(m.vvar[1]) + fabsf(m.vvar[2]);
          float speed = fabsf(m.vel[0]) + fabsf(m.vel[1]) + fabsf(m.vel[2]) + RandSpan(w);
          if (m.forceveldir == 4) speed = -speed;
          vel[0] = dir.x * speed, vel[1] = dir.y * speed, vel[2] = dir.z * speed;
        }
        v->position = {pos[0], pos[1], pos[2]};
        v->acceleration = {m.acc[0], m.acc[1], m.acc[2]};
        v->velocity = {vel[0], vel[1], vel[2]};
        // Comes after the fields are set, because the matrix is made from them.
        ObjVelBuildMatrix(v);
      }
    }
  }
  if (m.soundname[0]) PlaySound(m, group->oid);
}

// Fits FXGroupFind to the untyped hook of the object code; the output is written even when the
// search fails.
int FindForObjects(const char* name, void** out) {
  FXGroup* g = nullptr;
  const int rc = FXGroupFind(name, &g);
  if (out) *out = g;
  return rc;
}

}  // namespace

// ---- Lists --------------------------------------------------------------------------------------

int FXGroupListLoadFile(const char* path) {
  // Reads one file into a list named after the file, without its directory and cut at the first
  // dot: "fx/sparks.v2.txt" becomes "sparks".
  if (!path) return -1;
  MakeLists();
  void* text = nullptr;
  int length = 0;
  const int rc = FileAccess_LoadPath("PARTICLES_FXGROUP_LIST", path, &text, &length,
                                     MemAllocParticles, MemFree, 1);
  if (rc < 0 || !text) return rc < 0 ? rc : -1;
  char name[PARTICLE_NAME_SIZE];
  const char* base = strrchr(path, '/');
  StrCopyN(name, base ? base + 1 : path, sizeof name);
  if (char* dot = strchr(name, '.')) *dot = 0;
  List list;
  ListInit(&list);
  // Set before the lines are loaded, so that the nodes are allocated and released by a matching
  // pair.
  ListSetAllocator(&list, MemAllocParticles, MemFree);
  ListLoadLines(&list, static_cast<const char*>(text), "#", 0);
  MemFree(text);
  // The old list of this name gives up its nodes before a new List goes in under the same name.
  if (FlagHashEntry* old = FlagHashTableFindEntry(&gLists, name)) FreeListEntry(old);
  const int ins = FlagHashTableInsert(&gLists, name, &list, sizeof list, 0);
  // After a successful insert the nodes belong to the table's entry, so the local list is not
  // cleared; after a failed one they are still ours to release.
  if (ins < 0) {
    ListClear(&list);
    return ins;
  }
  return 0;
}

// With recreate 0 the files are read into the existing table, and a list whose file has gone
// stays. Non-zero starts from an empty table, as FXGroupListsReload does.
int FXGroupListsLoad(int recreate) {
  if (recreate) ClearLists();
  return WalkLists();
}

int FXGroupListsReload() {
  ClearLists();
  return WalkLists();
}

void FXGroupListsFree() { ClearLists(); }

int FXGroupListsCount() { return gListsMade ? FlagHashTableCount(&gLists) : 0; }

// Returns the name unchanged when it is null, unknown or names an empty list, so callers can pass
// a group name and a list name alike. A picked line belongs to the list and must not be kept
// across a reload.
const char* FXGroupListPick(const char* name) {
  if (!name || !gListsMade) return name;
  List* list = static_cast<List*>(FlagHashTableGet(&gLists, name, nullptr));
  if (!list || list->count < 1 || !list->head) return name;
  if (list->count == 1) return static_cast<const char*>(list->head->data);
  // The pick is the number of steps from the head: 2 in a list of 3 ends on the third node. A list
  // with one line draws no random number.
  const int pick = ParticleRand() % list->count;
  ListNode* n = list->head;
  for (int i = 0; i < pick && n->next; i++) n = n->next;
  return static_cast<const char*>(n->data);
}

// ---- Emitter objects ----------------------------------------------------------------------------

int ParticleEmitterCreateFromDef(Obj** out, const ParticleEmitter* block, int unlinked) {
  if (out) *out = nullptr;
  if (!block) return -1;
  Obj* o = nullptr;
  if (unlinked) {
    ObjCreate(&o, OBJSUB_PARTEMITTER, sizeof(ObjParticleEmitter), 0x20);
  } else {
    ObjSetInsertPointCam(0, 0);
    ObjCreate(&o, OBJSUB_PARTEMITTER, sizeof(ObjParticleEmitter), 0x63);
  }
  if (!o) return -1;
  ParticleEmitter* e = &reinterpret_cast<ObjParticleEmitter*>(o)->emitter;
  memcpy(e, block, sizeof *e);
  // The copied block still holds the definition's pool and render data. They are wiped before the
  // new pool is made, so the emitter shares no storage with its definition.
  memset(&e->pool, 0, sizeof e->pool);
  e->renderData = nullptr;
  e->renderCapacity = e->renderCount = 0;
  ParticlePoolInit(&e->pool, e->maxParticles);
  e->world = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  e->selfObj = o;
  // Meshes look up a mesh and streaks look up nothing; the remaining types look up images, where
  // an empty name skips the search.
  if (e->type == PARTICLE_TYPE_MESH) {
    ParticleFindMesh(e->res_name, &e->particleRes);
  } else if (e->type != PARTICLE_TYPE_STREAK) {
    if (e->res_name[0]) ResImgFindByName(e->res_name, &e->particleRes, &e->texId);
    if (e->normals_res_name[0])
      ResImgFindByName(e->normals_res_name, &e->normalsRes, &e->normalsTexId);
    ParticleFindSpecularImage(e);
  }
  if (out) *out = o;
  return 0;
}

// Returns -1 when there is no definition table or no object could be made, and -2 for an unknown
// name. The output is null unless the call succeeds.
int ParticleEmitterCreateAtEx(const char* name, const Vec3* position, Obj** out, int unlinked) {
  if (out) *out = nullptr;
  if (!ParticleDefTableGetCurrent()) return -1;
  ParticleEmitterDef* def = ParticleDefFind(name);
  if (!def) return -2;
  Obj* o = nullptr;
  if (ParticleEmitterCreateFromDef(&o, &def->block, unlinked) != 0 || !o) return -1;
  ParticleEmitter* e = &reinterpret_cast<ObjParticleEmitter*>(o)->emitter;
  // Saved before the position is added: a definition at y = 1 placed at y = 5 keeps basePos 1 and
  // gets pos 6.
  memcpy(e->basePos, e->pos, sizeof e->basePos);
  if (position) e->pos[0] += position->x, e->pos[1] += position->y, e->pos[2] += position->z;
  if (out) *out = o;
  return 0;
}

int ParticleEmitterCreateAt(const char* name, const Vec3* position, Obj** out) {
  return ParticleEmitterCreateAtEx(name, position, out, 0);
}

int ParticleEmitterCreateByName(const char* name, const Vec3* position, Obj** out) {
  return ParticleEmitterCreateAtEx(name, position, out, 1);
}

// Ties the emitter to the target through an attachment in the emitter's own child list; the
// emitter does not become a child of the target.
Obj* ParticleEmitterCreateAttached(const char* name, Obj* target) {
  if (!target) return nullptr;
  Obj* o = nullptr;
  if (ParticleEmitterCreateAtEx(name, nullptr, &o, 0) != 0 || !o) return nullptr;
  Obj* attachment = nullptr;
  ObjCreateAttachment(&attachment, nullptr, target->oid, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0,
                      ObjChildList(o));
  if (!attachment) {
    // An emitter without its attachment would stay behind unconnected, so it is removed.
    ObjKill(o);
    return nullptr;
  }
  return o;
}

int ParticleEmitterCreateDefault(Obj** out, int camera) {
  if (out) *out = nullptr;
  ObjSetInsertPointCam(camera, 0);
  Obj* o = nullptr;
  ObjCreate(&o, OBJSUB_PARTEMITTER, sizeof(ObjParticleEmitter), 0x63);
  if (!o) return -1;
  ParticleEmitter* e = &reinterpret_cast<ObjParticleEmitter*>(o)->emitter;
  // Must precede ParticleEmitterSetParams, which frees the block's old pool and would otherwise
  // read whatever the memory held.
  memset(e, 0, sizeof *e);
  const Vec3 zero = {0, 0, 0}, posVar = {1, 0, 1}, vel = {0, 0.2f, 0}, velVar = {0.01f, 0, 0.01f};
  // By position: size 0 growing by sizeVel 0.1, lifetime 7500, ejection rate 250 and at most 50
  // particles, with no image. The colour is set afterwards, as this call does not touch it.
  ParticleEmitterSetParams(e, &zero, &posVar, &vel, &velVar, &zero, &zero, 0, 0, 0.1f, 0.1f, 0.5f,
                           1.0f, 7500, 0.2f, 0.25f, 0.75f, 250, 50, nullptr);
  e->color[0] = e->color[1] = e->color[2] = 1;
  e->color[3] = 0.5f;
  e->world = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  e->selfObj = o;
  if (out) *out = o;
  return 0;
}

int ParticleEmitterSetParams(ParticleEmitter* e, const Vec3* pos, const Vec3* posVar,
                             const Vec3* vel, const Vec3* velVar, const Vec3* acc,
                             const Vec3* accVar, float size, float sizeVar, float sizeVel,
                             float sizeVelVar, float thetaVel, float thetaVelVar, float lifetime,
                             float lifetimeVar, float alphaIn, float alphaOut, float ejectionRate,
                             int maxParticles, ResNode* image) {
  // Replaces the motion, size and life settings and restarts the emitter with an empty pool, so
  // its live particles are lost. A null vector counts as zero. The block's pool must be zeroed or
  // valid beforehand.
  if (!e) return -1;
  const Vec3* from[6] = {pos, posVar, vel, velVar, acc, accVar};
  float* to[6] = {e->pos, e->posVar, e->vel, e->velVar, e->acc, e->accVar};
  for (int i = 0; i < 6; i++) {
    const Vec3 v = from[i] ? *from[i] : Vec3{0, 0, 0};
    to[i][0] = v.x, to[i][1] = v.y, to[i][2] = v.z;
  }
  e->size = size, e->sizeVar = sizeVar, e->sizeVel = sizeVel, e->sizeVelVar = sizeVelVar;
  e->thetaVel = thetaVel, e->thetaVelVar = thetaVelVar;
  e->lifetime = lifetime, e->lifetimeVar = lifetimeVar;
  e->alphaIn = alphaIn, e->alphaOut = alphaOut;
  e->ejectionRate = ejectionRate;
  // Clamped before the pool is made from it: a negative count gives capacity 0.
  e->maxParticles = maxParticles > 0 ? maxParticles : 0;
  e->particleRes = image;
  e->elapsedMs = 0;
  e->lastEmitMs = 0;
  // A new pool of the new capacity; the old particles' objects go with them.
  ParticleEmitterFree(e);
  ParticlePoolInit(&e->pool, e->maxParticles);
  return 0;
}

// Derives the specular image's name from the diffuse one by cutting at the first "dif":
// "rock_dif_a" becomes "rock_spc_clrexp". A name without "dif" leaves the specular fields as they
// were.
void ParticleFindSpecularImage(ParticleEmitter* e) {
  char base[PARTICLE_NAME_SIZE];
  StrCopyN(base, e->res_name, sizeof base);
  char* dif = strstr(base, "dif");
  if (!dif) return;
  *dif = 0;
  char specular[PARTICLE_NAME_SIZE] = "";  // StrAppend2 appends to what the buffer holds
  StrAppend2(specular, base, "spc_clrexp", sizeof specular);
  ResImgFindByName(specular, &e->specRes, &e->specTexId);
}

ResNode* ParticleFindMesh(const char* name, ResNode** out) {
  ResNode* found = nullptr;
  if (name) {
    char group[PARTICLE_NAME_SIZE];
    StrCopyN(group, name, sizeof group);
    // Splits at the first dot: "pack.wheel" looks for "wheel" inside the group "pack". When the
    // group is missing the result is null; there is no second search for the bare name.
    if (const char* dot = strchr(name, '.')) {
      if (char* cut = strchr(group, '.')) *cut = 0;
      ResNode* g = ResFind(nullptr, group, RESSUB_GROUP, nullptr);
      if (g) found = ResFind(g, dot + 1, RESSUB_DISP5, nullptr);
    } else {
      found = ResFind(nullptr, name, RESSUB_DISP5, nullptr);
    }
  }
  if (out) *out = found;
  return found;
}

// ---- Launch -------------------------------------------------------------------------------------

int FXGroupLaunch(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_FXGROUP || !ParticleDefTableGetCurrent()) return -1;
  ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(obj);
  FXGroup* g = nullptr;
  if (FXGroupFind(FXGroupListPick(fx->picked), &g) != 0 || !g) return -1;
  for (FlagListNode* n = g->members.head; n; n = n->next) {
    LaunchMember(obj, fx, *static_cast<const FXGroupMember*>(n->data));
  }
  fx->flags = (fx->flags & ~uint32_t(OBJFX_LAUNCH)) | OBJFX_LAUNCHED;
  return 0;
}

int FXGroupSetEmitterName(Obj* obj, const char* name) {
  if (!obj || !name) return -1;
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_PARTEMITTER) {
      StrCopyN(reinterpret_cast<ObjParticleEmitter*>(c)->emitter.name, name, PARTICLE_NAME_SIZE);
    }
  }
  return 0;
}

void ParticleEmittersRestart(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_FXGROUP) return;
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    // The walk goes on from the child just killed, so it relies on ObjKill leaving the sibling
    // link in place. Sounds already playing are not stopped here.
    if (c->lnk.sub == OBJSUB_PARTEMITTER) ObjKill(c);
  }
  FXGroupLaunch(obj);
}

// Chains the object's world matrix, the joint and the offset, then places a new group at the
// resulting position. Without a skeleton the object's own place is used, and an object of another
// subtype than OBJSUB_DISPRES starts from the identity. Only an unknown id gives -1.
int FXSpawnAtBone(const char* group, const char* joint, const Vec3* offset, uint32_t id) {
  Obj* o = ObjGetById(id);
  if (!o) return -1;
  Mat34 M = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  if (o->lnk.sub == OBJSUB_DISPRES)
    ObjGetWorldTransform(OBJ_MOTION_WORLD, o, &M, nullptr, nullptr, nullptr);
  if (Obj* skel = ObjFindChildBySub(o, OBJSUB_SKELRES)) {
    Mat34 j, r;
    ObjSkelJointTransform(skel, ObjSkelJointIndexOfSkel(skel, joint), 0, &j, nullptr, nullptr,
                          nullptr);
    Mat34Mul(&r, &M, &j);
    M = r;
  }
  if (offset) {
    Mat34 t = {*offset, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}}, r;
    Mat34Mul(&r, &M, &t);
    M = r;
  }
  Obj* fx = nullptr;
  ObjCreateFxGroup(group, nullptr, &fx, 0, 8, nullptr, 1);
  if (fx) {
    // Only the position is used, not the rotation, and it is set once: nothing here makes the
    // effect follow the joint afterwards.
    if (Obj* v = ObjFindChildVel(fx)) reinterpret_cast<ObjVel*>(v)->position = M.pos;
  }
  return 0;
}

// ---- The FX-group object's step ----------------------------------------------------------------

void ObjFxGroupStep(Obj* obj, Obj*, int camSlot) {
  if (!obj) return;
  ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(obj);
  // Stored before the launch, because LaunchMember copies it into each new emitter as its view
  // index.
  fx->camSlot = camSlot;
  if ((fx->flags & 3u) == OBJFX_LAUNCH) FXGroupLaunch(obj);
  if (!(fx->flags & OBJFX_LAUNCHED)) return;
  // A launched group lives while it has an emitter child not marked dead or a sound playing under
  // its id; with neither it is killed.
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub == OBJSUB_PARTEMITTER && !(c->lnk.flags & OBJ_FLAG_DEAD)) return;
  }
  if (SoundFindByObject(obj->oid, 0) >= 0) return;
  ObjKill(obj);
}

void ObjFxGroupRegister() {
  ObjGetSubtypeOps(OBJSUB_FXGROUP)->step = ObjFxGroupStep;
  ObjFxServices* s = ObjFxGetServices();
  s->listPick = FXGroupListPick;
  s->find = FindForObjects;
  s->emittersRestart = ParticleEmittersRestart;
  s->spawnAtBone = FXSpawnAtBone;
}

int ParticleKillAttachedFx(uint32_t id, uint32_t mask) {
  IListNode* root = ObjGetMainRoot();
  if (!root) return 0;
  // Ids are gathered first and the killing is done afterwards, so the tree does not change under
  // the iterator. Each id is looked up again later, and a group that has gone by then is skipped.
  std::vector<uint32_t> groups;
  ObjIter it;
  memset(&it, 0, sizeof it);
  const uint32_t flags = OBJITER_SUBTYPE | OBJSUB_FXGROUP;
  for (IListNode* n = ObjIterNext(&it, flags, root); n; n = ObjIterNext(&it, flags, n)) {
    Obj* g = ObjFromNode(n);
    for (Obj* c = ObjFirstChild(g); c; c = ObjNextSibling(c)) {
      if (c->lnk.sub == OBJSUB_ATTACHMENT && reinterpret_cast<ObjAttachment*>(c)->target == id) {
        groups.push_back(g->oid);
        // One match is enough; going on would enter a group twice if it had two attachments to the
        // same target.
        break;
      }
    }
  }
  for (uint32_t gid : groups) {
    Obj* g = ObjGetById(gid);
    if (!g) continue;
    // Mask 0 takes the whole group; any other mask selects single emitters by their orientation.
    if (mask == 0) {
      ObjKill(g);
      continue;
    }
    int alive = 0;
    for (Obj* c = ObjFirstChild(g); c; c = ObjNextSibling(c)) {
      if (c->lnk.sub != OBJSUB_PARTEMITTER || (c->lnk.flags & OBJ_FLAG_DEAD)) continue;
      const int32_t n = reinterpret_cast<ObjParticleEmitter*>(c)->emitter.orientation;
      // The orientation modulo 32 names the bit: mask 8 kills orientations 3 and 35. The unsigned
      // cast keeps the shift in range for negative values too, -1 giving bit 31.
      if (mask & (1u << (static_cast<uint32_t>(n) % 32))) {
        ObjKill(c);
      } else {
        alive++;
      }
    }
    // Also reached when the group had no live emitter to begin with; it is then killed whatever
    // the mask selects.
    if (alive == 0) ObjKill(g);
  }
  return 0;
}
