// Object particles: the model (kind 3) or scene actor (kind 4) each particle carries, its velocity
// object, 3D-physics sphere and projectile, and the object following its particle; the hit
// callback of collision particles.
#include <string.h>

#include "core/gamelog.h"
#include "core/ilist.h"
#include "core/vecmath.h"
#include "effects/particle.h"
#include "objects/dispres.h"
#include "objects/hitfx.h"
#include "objects/objcolact.h"
#include "objects/objkan.h"
#include "objects/objlight.h"
#include "objects/objmodel.h"
#include "objects/objprogram.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/physics3d.h"
#include "objects/scene.h"
#include "objects/scenemgr.h"

namespace {
// Gives a particle a scene object and keeps the two together. ParticleCreateObject builds a scene
// actor or a model according to the emitter's type, copies the particle's start state into the
// object's velocity child, then hangs an optional physics body and projectile on the object. The
// link between the two is the object id stored in the particle: ParticleFollowObject looks it up
// again and writes the size, and in two modes the placement, into that same velocity child. The
// hit callback is shared by all emitters and is handed over when a projectile is created.
ObjColActHitFn gHit = HitFX_ProjectileHit;

// Velocity and acceleration are divided by 16, the rotation rate by 32. The rate is disp2rvel
// spread by its relative variance: with disp2rvel 64 and disp2rvelvar 0.5 the random part lies
// between -32 and 32, the sum between 32 and 96, and the stored rate between 1 and 3.
void SetUpVel(const ParticleEmitter* e, Particle* p, Obj* o, ObjVel* v) {
  v->position = {p->startPos[0], p->startPos[1], p->startPos[2]};
  v->velocity = {p->velocity[0] / 16, p->velocity[1] / 16, p->velocity[2] / 16};
  v->acceleration = {p->accel[0] / 16, p->accel[1] / 16, p->accel[2] / 16};
  v->rotation = {p->euler[0], p->euler[1], p->euler[2]};
  float r[3];
  for (int k = 0; k < 3; k++) {
    const float d = e->disp2rvel[k];
    r[k] = (d + ParticleRandRange(-d * e->disp2rvelvar[k], d * e->disp2rvelvar[k])) / 32;
  }
  v->angularVelocity = {r[0], r[1], r[2]};
  v->scale = {e->xsize * p->size0, e->ysize * p->size0, p->size0};
  v->flags |= OBJVEL_SCALE;
  ObjVelBuildMatrix(v);
  // The particle keeps an id and not a pointer, so later code has to look the object up and can
  // notice that it has gone.
  p->objId = o->oid;
}

// The failed flag runs through the steps, so the first error skips the rest. A body that was
// already created is then killed, and the particle's object lives on without physics.
void AddPhysics(const ParticleEmitter* e, Obj* o) {
  if (!e->physicsSim || e->physicsRadius <= 0 || e->physicsMass <= 0) return;
  Obj* body = nullptr;
  bool failed = Physics3D_CreateObj(&body, ObjChildList(o), 0, 0) < 0 || !body;
  if (!failed) failed = Physics3D_AddSphere(body, 1.0f, e->physicsRadius, nullptr) < 0;
  if (!failed) failed = Physics3D_Launch(body, nullptr) < 0;
  if (!failed && e->physicsMaterial[0])
    failed = Physics3D_SetMaterial(body, e->physicsMaterial) < 0;
  // The parent's motion is added to the velocity the body already has, and the sum is scaled: own
  // 2 plus parent 3 with physicsVelMul 0.5 gives 2.5. A multiplier of zero or less leaves the
  // launch velocity alone.
  if (!failed && e->physicsVelMul > 0) {
    Vec3 u = {0, 0, 0};
    failed = Physics3D_GetVelocity(body, &u) < 0;
    // The motion of the emitter's parent: its own velocity and key-animation children.
    Obj* parent = e->selfObj ? ObjGetParent(e->selfObj) : nullptr;
    for (Obj* c = parent ? ObjFirstChild(parent) : nullptr; c && !failed; c = ObjNextSibling(c)) {
      if (c->lnk.sub == OBJSUB_VEL) {
        const Vec3& v = reinterpret_cast<ObjVel*>(c)->velocity;
        u.x += v.x, u.y += v.y, u.z += v.z;
      } else if (c->lnk.sub == OBJSUB_KAN) {
        Vec3 v = {0, 0, 0};
        ObjKanGetVelocity(c, &v, nullptr);
        u.x += v.x, u.y += v.y, u.z += v.z;
      }
    }
    u.x *= e->physicsVelMul, u.y *= e->physicsVelMul, u.z *= e->physicsVelMul;
    if (!failed) failed = Physics3D_SetVelocity(body, &u) < 0;
  }
  if (failed) {
    if (body) ObjKill(body);
    GameLog("PHYS3D: Error adding particle (radius: %f, mass: %f)\n",
            static_cast<double>(e->physicsRadius), static_cast<double>(e->physicsMass));
  }
}

// The projectile gets the particle's life in milliseconds and the callback held in gHit at this
// moment, so a callback set later applies to particles created after it.
void AddCollision(const ParticleEmitter* e, const Particle* p, Obj* o) {
  if (e->collision_flags == 0) return;
  Obj* projectile = nullptr;
  ObjProjectileCreate(&projectile, o, e->collision_noKill == 0 ? 1u : 0u,
                      e->collision_orientToNormal ? 0x8000u : 0u, e->collision_flags,
                      static_cast<uint32_t>(p->lifeMs), 0, 0, 0, 0, gHit);
  // The collision kind's name chooses the hit effects.
  if (projectile) ObjColActSetProjectileName(projectile, e->collision_type);
}
}  // namespace

// Null restores the default, so gHit is never null.
void ParticleSetHitCallback(ParticleHitFn fn) { gHit = fn ? fn : HitFX_ProjectileHit; }

// Makes the particle's object (kinds 3 and 4); the particle keeps none when anything is missing.
void ParticleCreateObject(ParticleEmitter* e, Particle* p) {
  Obj* parent = e->particleParentId ? ObjGetById(e->particleParentId) : nullptr;
  if (e->type == PARTICLE_TYPE_ACTOR) {
    if (!e->res_name[0]) return;
    // The scene is looked up once and kept in the emitter for its later particles. For actors
    // normals_res_name holds the scene's name; if that finds nothing, the scene is searched for by
    // the actor's name.
    if (!e->actorScene) {
      e->actorScene = SceneManagerFind(e->normals_res_name);
      if (!e->actorScene) e->actorScene = SceneManagerFindByActor(e->res_name);
    }
    Obj* o = nullptr;
    if (!e->actorScene || SceneActorCreate(e->actorScene, e->res_name, &o) != 0 || !o) return;
    if (o->lnk.sub == OBJSUB_LIGHTRES) reinterpret_cast<ObjLightRes*>(o)->flags |= 0x200;
    if (parent) {
      IListUnlink(&o->lnk);
      IListInsertAfter(&parent->lnk, &o->lnk);
    }
    // An actor without a velocity child could be neither placed nor followed, so it is killed
    // before the particle learns its id.
    Obj* v = ObjFindChildVel(o);
    if (!v) {
      ObjKill(o);
      return;
    }
    SetUpVel(e, p, o, reinterpret_cast<ObjVel*>(v));
    AddPhysics(e, o);
    AddCollision(e, p, o);
    return;
  }
  if (e->type != PARTICLE_TYPE_MESH || !e->particleRes) return;
  const char* shader = e->shader[0] ? e->shader : "shader1";
  // A parent adds 128 to the flags and shaderFX 1 takes 64 away: 72 or 200 normally, 8 or 136 with
  // shaderFX 1.
  uint32_t flags = parent ? 200u : 72u;
  if (e->shaderFX == 1) flags = parent ? 136u : 8u;
  if (!parent) ObjSetInsertPointCam(0, 0);
  Obj* o = nullptr;
  ObjModelCreate(0, e->res_name, e->res_name, "bits", 0, flags,
                 parent ? ObjChildList(parent) : nullptr, shader, e->lightgroup, nullptr, nullptr,
                 &o);
  if (!o) return;
  if (Obj* v = ObjFindChildVel(o)) {
    if (o->lnk.sub == OBJSUB_DISPRES) {
      ObjDispRes* d = reinterpret_cast<ObjDispRes*>(o);
      // The emitter's switches only take shadow bits away; a model created without one does not
      // gain it here.
      if (!e->shadcast) d->flags &= ~uint32_t(DISPRES_CASTS_SHADOW);
      if (!e->shadreceive) d->flags &= ~uint32_t(DISPRES_RECEIVES_SHADOW);
    }
    SetUpVel(e, p, o, reinterpret_cast<ObjVel*>(v));
    if (e->program_res[0]) {
      Obj* prog = nullptr;
      ObjRunProgram(&prog, o, e->program_res, nullptr);
    }
  }
  AddPhysics(e, o);
  AddCollision(e, p, o);
}

// The particle's object follows it (kinds 3 and 4, after ageing).
void ParticleFollowObject(const ParticleEmitter* e, const Particle* p) {
  Obj* o = p->objId ? ObjGetById(p->objId) : nullptr;
  Obj* c = o ? ObjFindChildVel(o) : nullptr;
  if (!c) return;
  ObjVel* v = reinterpret_cast<ObjVel*>(c);
  v->scale = {p->size0, p->size0, p->size0};
  // Mode 1 applies the emitter's full transform, mode 2 only its translation. In other modes the
  // position in the velocity object is left as it is and only the scale changes.
  if (e->vm_mode == 1) {
    const float* q = p->curPos;
    const Mat3& r = e->world.rot;
    // The matrix holds the image of each axis in three consecutive elements: curPos (1, 0, 0)
    // lands at m[0], m[1], m[2] plus world.pos.
    v->position = {r.m[0] * q[0] + r.m[3] * q[1] + r.m[6] * q[2] + e->world.pos.x,
                   r.m[1] * q[0] + r.m[4] * q[1] + r.m[7] * q[2] + e->world.pos.y,
                   r.m[2] * q[0] + r.m[5] * q[1] + r.m[8] * q[2] + e->world.pos.z};
    Mat3 local, turned;
    const Vec3 eu = {p->euler[0], p->euler[1], p->euler[2]};
    Mat3FromEulerXYZv(&local, &eu);
    // The emitter's rotation goes on the left, so the particle's own turn happens first, inside
    // the emitter's frame.
    Mat3Mul(&turned, &e->world.rot, &local);
    Mat3ToEuler(&turned, &v->rotation);
  } else if (e->vm_mode == 2) {
    v->position = {p->curPos[0] + e->world.pos.x, p->curPos[1] + e->world.pos.y,
                   p->curPos[2] + e->world.pos.z};
  }
}
