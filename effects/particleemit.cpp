// Particle emission and ageing: the emitter's update (start delay, image look-ups, emission by
// time or by distance, ageing) and the spawn of one particle.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "core/gamelog.h"
#include "core/lookup.h"
#include "core/strcopy.h"
#include "core/thread.h"
#include "core/vecmath.h"
#include "effects/particle.h"
#include "objects/fxemitter.h"
#include "objects/ground.h"
#include "objects/objfx.h"
#include "objects/objxform.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "render/camera.h"

namespace {

void RotVec(const Mat3* m, const float* v, float* out) {
  const float x = v[0], y = v[1], z = v[2];
  for (int r = 0; r < 3; r++) out[r] = m->m[r] * x + m->m[3 + r] * y + m->m[6 + r] * z;
}
void XformPoint(const Mat34* m, const float* v, float* out) {
  RotVec(&m->rot, v, out);
  out[0] += m->pos.x, out[1] += m->pos.y, out[2] += m->pos.z;
}

// The particle's place on its path at its age (units per 16 ms step).
void PathAt(const Particle* p, float ageMs, float* out) {
  const float t = ageMs / 16.0f;
  for (int k = 0; k < 3; k++) {
    out[k] = p->startPos[k] + p->velocity[k] * t + p->accel[k] * t * t * 0.5f;
  }
}

// The image look-ups an emitter repeats until they succeed.
void LookUpImages(ParticleEmitter* e) {
  if (e->type == PARTICLE_TYPE_MESH && !e->particleRes)
    ParticleFindMesh(e->res_name, &e->particleRes);
  if (e->type == PARTICLE_TYPE_STREAK || e->type == PARTICLE_TYPE_MESH) return;
  if (e->texId == 0 && e->res_name[0]) ResImgFindByName(e->res_name, &e->particleRes, &e->texId);
  if ((e->shaderFX == 4 || e->shaderFX == 8) && e->normalsTexId == 0 && e->normals_res_name[0]) {
    ResImgFindByName(e->normals_res_name, &e->normalsRes, &e->normalsTexId);
  }
  if (e->shaderFX == 8 && e->specTexId == 0) ParticleFindSpecularImage(e);
}

// ---- Emit mesh -----------------------------------------------------------------------------

// Tries of the object system's free pass, 1 ms apart, before the spawns of an update give up the
// emit mesh. The pass is held only by a free of killed objects, which takes far less; a longer
// hold is a main thread that waits for this very job (a barrier, or the job run inline on it)
// and would wait for ever on a lock that is retried for as long as it is busy.
constexpr int kFreePassTries = 4;
// Mesh points drawn under one hold of the pass.
constexpr int kMeshChunk = 32;

// The mesh points of one emitter update: drawn a chunk at a time, handed to its spawns in turn.
struct EmitMeshSupply {
  int64_t wanted;  // spawns still to come in this update (a hint: one point is drawn at least)
  int count, next;
  bool none;  // no point this update (no emit mesh, or the pass stayed busy)
  Vec3 P[kMeshChunk], N[kMeshChunk];
};

// 1 held, 0 not held with nothing to guard against (no object system), -1 busy throughout.
int TakeFreePass() {
  for (int i = 0;; i++) {
    const int rc = ObjFreePassTryLock();
    if (rc == MUTEX_OK) return 1;
    if (rc != MUTEX_BUSY) return 0;
    if (i + 1 >= kFreePassTries) break;
    SleepMs(1);
  }
  static std::atomic<int> told{0};
  if (told.exchange(1) == 0) {
    GameLog("WARNING: Particles start off their emit mesh: the object free pass stayed busy.\n");
  }
  return -1;
}

// Up to n points P with normals N (world space) of the emit mesh of the emitter's FX group; the
// number drawn, 0 without a mesh or a point. Objects found by id are read under the free pass,
// which is held for the draws only.
int DrawMeshPoints(const ParticleEmitter* e, Vec3* P, Vec3* N, int n) {
  if (!e->fxGroupObjId || n <= 0) return 0;
  const int held = TakeFreePass();
  if (held < 0) return 0;
  int got = 0;
  Obj* g = ObjGetById(e->fxGroupObjId);
  Obj* s = nullptr;
  if (g && g->lnk.sub == OBJSUB_FXGROUP) {
    const uint32_t id = reinterpret_cast<ObjFxGroup*>(g)->emitMeshId;
    s = id ? ObjGetById(id) : nullptr;
  }
  Obj* skeleton = nullptr;
  Mat34 world;
  const Mat34* transform = nullptr;
  if (s && s->lnk.sub == OBJSUB_DISPRES) {
    skeleton = ObjFindChildSkelRes(s);
    ObjGetWorldTransform(OBJ_MOTION_WORLD, s, &world, nullptr, nullptr, nullptr);
    transform = &world;
    s = ObjFindChildColRes(s);
  }
  if (s && s->lnk.sub == OBJSUB_GROUNDCOL) {
    while (got < n && ObjGroundRandomPoint(s, &P[got], &N[got]) == 0) got++;
  } else if (s && s->lnk.sub == OBJSUB_COLRES) {
    while (got < n && ObjColResRandomPoint(s, skeleton, transform, &P[got], &N[got], nullptr,
                                           nullptr, -1.0f) == 0) {
      got++;
    }
  }
  if (held) ObjFreePassUnlock();
  return got;
}

// The next mesh point of the update into P and N: false when there is none.
bool NextMeshPoint(const ParticleEmitter* e, EmitMeshSupply* supply, Vec3* P, Vec3* N) {
  if (!e->fxGroupObjId) return false;
  if (!supply) return DrawMeshPoints(e, P, N, 1) == 1;  // a spawn outside an update
  if (supply->none) return false;
  if (supply->next == supply->count) {
    const int64_t want = supply->wanted < 1 ? 1 : supply->wanted;
    supply->count = DrawMeshPoints(e, supply->P, supply->N,
                                   want < kMeshChunk ? static_cast<int>(want) : kMeshChunk);
    supply->next = 0;
    if (supply->count == 0) {
      supply->none = true;
      return false;
    }
  }
  *P = supply->P[supply->next];
  *N = supply->N[supply->next];
  supply->next++;
  supply->wanted--;
  return true;
}

int Spawn(ParticleEmitter* e, Particle** out, EmitMeshSupply* supply);

// The fade of a particle at its age, with the emitter's fade-in and fade-out fractions.
inline float FadeOf(float alphaIn, float alphaOut, const Particle* p) {
  if (p->lifeMs <= 0) return 1.0f;
  const float a = alphaIn * p->lifeMs, b = alphaOut * p->lifeMs;
  if (p->ageMs < a) return p->ageMs / a;
  if (p->ageMs > b) return 1.0f - (p->ageMs - b) / (p->lifeMs - b);
  return 1.0f;
}

constexpr int kAhead = 8;  // particles read ahead by the ageing walk

// The emitter's choices for a walk over its particles, made once before it (a walk writes only
// particles, so none of them changes on the way).
struct AgeChoices {
  bool endsWithAnim, moves, blends, eased, turns, objects;
  float frameMs, turnSteps, alphaIn, alphaOut, sizeVel, sizeVelEnd;
  int numFrames;
  float color[4], colorb[4];
};

// One walk over the pool's array in storage order (each particle ages on its own, so the order
// does not matter); 1 when the emitter finished. kFull: every slot is live, so the nodes are not
// looked at (a release only frees the slot just visited). kPlain: a moving, turning particle with
// no animation end, colour blend, eased size or object (the common case), the choices then known
// here rather than tested per particle.
template <bool kFull, bool kPlain>
int AgeWalk(ParticleEmitter* e, float dt, const AgeChoices& c) {
  ParticlePool* pool = &e->pool;
  const bool endsWithAnim = !kPlain && c.endsWithAnim;
  const bool moves = kPlain || c.moves;
  const bool blends = !kPlain && c.blends;
  const bool eased = !kPlain && c.eased;
  const bool turns = kPlain || c.turns;
  const bool objects = !kPlain && c.objects;
  const float turnSteps = c.turnSteps, alphaIn = c.alphaIn, alphaOut = c.alphaOut;
  Particle* const particles = pool->particles;
  const FlagListNode* const nodes = pool->nodes;
  const int capacity = pool->capacity;
  int left = pool->liveCount;
  // The walk asks for its records a few ahead: an emitter's array is too short for the
  // hardware's own read-ahead to settle in before it ends.
  const char* ahead = reinterpret_cast<const char*>(particles);
  for (int k = 0; k < kAhead * static_cast<int>(sizeof(Particle)); k += 64) {
    __builtin_prefetch(ahead + k, 1);
  }
  for (int i = 0; i < capacity && left > 0; i++) {
    if (!kFull && !(nodes[i].flags & PARTICLE_NODE_LIVE)) continue;
    left--;
    Particle* p = &particles[i];
    __builtin_prefetch(p + kAhead, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(p + kAhead) + 64, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(p + kAhead) + 128, 1);
    if (p->lifeMs > 0) {
      p->ageMs += dt;
      if (p->ageMs > p->lifeMs) {
        if (ParticleRelease(e, p)) return 1;
        continue;
      }
    }
    // The frame count reached (compared as a float: an age far past any int ends it as well).
    if (endsWithAnim && p->ageMs / c.frameMs >= static_cast<float>(c.numFrames)) {
      if (ParticleRelease(e, p)) return 1;
      continue;
    }
    if (moves) PathAt(p, p->ageMs, p->curPos);
    // A life of 0 or less never blends: the particle keeps its first colour.
    if (blends) {
      const float f = p->lifeMs > 0 ? p->ageMs / p->lifeMs : 0.0f;
      for (int k = 0; k < 4; k++) p->rgba[k] = c.color[k] * (1 - f) + c.colorb[k] * f;
    }
    p->fade = FadeOf(alphaIn, alphaOut, p);
    if (eased && p->lifeMs > 0) {
      const float K = p->lifeMs * c.sizeVelEnd;
      const float x = (K - fminf(p->ageMs, K)) / K;
      p->curSize = p->size0 + (1 - x * x) * c.sizeVel * K / 16.0f;
    } else {
      p->curSize = p->size0 + p->ageMs * p->sizeRate / 16.0f;
    }
    if (turns) p->theta += p->thetaRate * turnSteps;
    if (objects) ParticleFollowObject(e, p);
  }
  return 0;
}

// Ages the particles; 1 when the emitter finished.
int Age(ParticleEmitter* e, float dt) {
  if (e->pool.capacity < e->maxParticles) ParticlePoolResize(&e->pool, e->maxParticles);
  AgeChoices c;
  c.endsWithAnim = e->imagemode == 1 && e->anim_endType == 1 && e->frameTimeMS != 0 &&
                   e->numFrames != 0 && e->type != PARTICLE_TYPE_STREAK;
  c.frameMs = static_cast<float>(e->frameTimeMS);
  c.numFrames = e->numFrames;
  c.moves = e->type != PARTICLE_TYPE_STREAK;
  c.blends = e->blendColor == 1;
  c.eased = e->sizeVelEnd > 0 && e->sizeVelEnd < 1;
  c.turns = e->type != PARTICLE_TYPE_STANDING;
  c.objects = e->type == PARTICLE_TYPE_MESH || e->type == PARTICLE_TYPE_ACTOR;
  c.turnSteps = dt / 16.0f;
  c.alphaIn = e->alphaIn;
  c.alphaOut = e->alphaOut;
  c.sizeVel = e->sizeVel;
  c.sizeVelEnd = e->sizeVelEnd;
  for (int k = 0; k < 4; k++) c.color[k] = e->color[k], c.colorb[k] = e->colorb[k];
  const bool plain = !c.endsWithAnim && c.moves && !c.blends && !c.eased && c.turns && !c.objects;
  if (e->pool.liveCount == e->pool.capacity) {
    return plain ? AgeWalk<true, true>(e, dt, c) : AgeWalk<true, false>(e, dt, c);
  }
  return plain ? AgeWalk<false, true>(e, dt, c) : AgeWalk<false, false>(e, dt, c);
}

// Counts of due particles are held below this (far beyond any pool).
constexpr int64_t kMostDue = int64_t{1} << 62;

// The emission clock (lastEmitMs) after `steps` more steps of emission by time, the last of them
// step i: with a rate, each step adds the rate and truncates (the steps are taken as the first
// of them goes); without, the clock stands at the share of the frame where step i falls (the
// frame's end when there is no room for particles).
uint32_t EmitClockAfter(const ParticleEmitter* e, float dt, int64_t i, int64_t steps) {
  const float last = static_cast<float>(e->lastEmitMs);
  if (e->ejectionRate != 0) {
    const int64_t first = TruncClamped(last + e->ejectionRate, 0, UINT32_MAX);
    const double after = static_cast<double>(e->lastEmitMs) +
                         static_cast<double>(first - e->lastEmitMs) * static_cast<double>(steps);
    return static_cast<uint32_t>(TruncClamped(after, 0, UINT32_MAX));
  }
  const float share = e->maxParticles != 0 ? static_cast<float>(e->maxParticles - 1 - i) * dt /
                                                 static_cast<float>(e->maxParticles)
                                           : 0.0f;
  return static_cast<uint32_t>(
      TruncClamped(static_cast<float>(e->elapsedMs) - share, 0, UINT32_MAX));
}

void EmitByTime(ParticleEmitter* e, float dt, EmitMeshSupply* supply) {
  float drift[3] = {0, 0, 0};
  if (e->lastEmitMs != 0) {
    drift[0] = e->prevWorld.pos.x - e->world.pos.x;
    drift[1] = e->prevWorld.pos.y - e->world.pos.y;
    drift[2] = e->prevWorld.pos.z - e->world.pos.z;
    if (dt != 0) {
      for (float& d : drift) d /= dt;
    }
  }
  int64_t n = 0, skip = 0;
  const int64_t total = e->totalParticles, emitted = e->emittedCount;
  if (e->ejectionRate == 0) {
    if (!e->looping) {
      n = emitted < total ? total - emitted : 0;
    } else {
      n = e->maxParticles;
    }
  } else {
    // A rate far below a millisecond (or no number) makes more due than any count holds.
    n = TruncClamped(
        (static_cast<float>(e->elapsedMs) - static_cast<float>(e->lastEmitMs)) / e->ejectionRate, 0,
        kMostDue);
    if (!e->looping) {
      const int64_t left = total - emitted;
      if (total != 0 && n > left) n = left > 0 ? left : 0;
    } else if (n > e->maxParticles) {
      skip = n - e->maxParticles;
    }
  }
  // Without room for particles no spawn makes one: every step is a skipped one. With room, the
  // particles of one update beyond the pool's capacity would recycle each other: only the last
  // of them are made (a burst of two billion ends at once).
  if (e->maxParticles == 0) skip = n;
  if (e->pool.capacity > 0 && n - skip > e->pool.capacity) skip = n - e->pool.capacity;
  supply->wanted = n - skip;
  // The skipped steps only count and move the emission clock, so they are taken at once (a
  // looping emitter with a rate of 1e-9 ms has billions of them in a frame).
  if (skip > 0) {
    e->emittedCount += static_cast<uint32_t>(skip);  // wraps as step by step
    e->lastEmitMs = EmitClockAfter(e, dt, skip - 1, skip);
  }
  for (int64_t i = skip; i < n; i++) {
    Particle* p = nullptr;
    if (Spawn(e, &p, supply) == 0 && p) {
      const float t =
          (static_cast<float>(e->elapsedMs) - static_cast<float>(e->lastEmitMs)) - e->ejectionRate;
      for (int k = 0; k < 3; k++) p->startPos[k] += drift[k] * t;
      p->ageMs = t - dt;
    }
    e->emittedCount++;
    e->lastEmitMs = EmitClockAfter(e, dt, i, 1);
  }
}

void EmitByDistance(ParticleEmitter* e, float dt, EmitMeshSupply* supply) {
  Vec3 u = {0, 0, 0};
  float d = 0;
  if (dt > 0) {
    u = {e->prevWorld.pos.x - e->world.pos.x, e->prevWorld.pos.y - e->world.pos.y,
         e->prevWorld.pos.z - e->world.pos.z};
    d = VecLength(&u);
    VecNormalize(&u);
  }
  float g = e->ejectionRate;
  if (g <= 0) g = e->maxParticles ? d / static_cast<float>(e->maxParticles) : 0.0f;
  float r = d + e->carryDistance;
  const float D = r;
  if (2 * g < FloatUlp(r)) g = 0.6f * FloatUlp(r);
  if (g > 0) {
    const float due = r / g + 1;
    supply->wanted = due < static_cast<float>(kMeshChunk) ? static_cast<int64_t>(due) : kMeshChunk;
    for (int i = 0; r >= g; i++) {
      const bool more =
          e->looping ? r > 0 : e->emittedCount < static_cast<uint32_t>(e->totalParticles);
      const bool room = e->ejectionRate > 0 ? e->maxParticles != 0 : i < e->maxParticles;
      if (more && room) {
        Particle* p = nullptr;
        if (Spawn(e, &p, supply) == 0 && p) {
          p->startPos[0] += u.x * r, p->startPos[1] += u.y * r, p->startPos[2] += u.z * r;
          p->ageMs = (D > 0 ? r / D : 0) * dt - dt;
          e->emittedCount++;
          e->carryDistance = 0;
          e->lastEmitMs = e->elapsedMs;
        }
      }
      r -= g;
    }
  }
  if (r > 0) e->carryDistance = r;
}

}  // namespace

int ParticleEmitterUpdate(ParticleEmitter* e, float dt) {
  if (!e) return -1;
  if (e->totalParticles != 0 && e->emittedCount >= static_cast<uint32_t>(e->totalParticles) &&
      e->looping == 0 && e->pool.liveCount == 0) {
    ParticleEmitterFinished(e);
    return 0;
  }
  if (e->startDelayMs != 0) {
    const int d = static_cast<int>(
        TruncClamped(static_cast<float>(e->startDelayMs) - dt, INT32_MIN, INT32_MAX));
    if (d < 0) {
      e->startDelayMs = 0;
      // Every velocity child waits for the delay, the "fxg_vel" one included.
      if (e->selfObj) {
        for (Obj* c = ObjFirstChild(e->selfObj); c; c = ObjNextSibling(c)) {
          if (c->lnk.sub == OBJSUB_VEL)
            reinterpret_cast<ObjVel*>(c)->flags &= ~uint32_t(OBJVEL_FROZEN);
        }
      }
    } else {
      e->startDelayMs = d;
    }
    return 0;
  }
  if (gParticleMode != 1) return 0;
  // A start time below 0 simulates nothing ahead; a step below 0 moves no clock.
  if (e->elapsedMs == 0 && e->simStartTime > 0) dt += static_cast<float>(e->simStartTime);
  LookUpImages(e);
  e->elapsedMs += static_cast<uint32_t>(TruncClamped(dt, 0, UINT32_MAX));
  // The spawns of this update share the mesh points drawn under one hold of the free pass.
  EmitMeshSupply supply;
  supply.wanted = 0;
  supply.count = supply.next = 0;
  supply.none = false;
  if (e->ejectionMode == 0) {
    EmitByTime(e, dt, &supply);
  } else if (e->ejectionMode == 1) {
    EmitByDistance(e, dt, &supply);
  }
  if (e->maxParticles != 0) Age(e, dt);
  return 0;
}

int ParticleSpawn(ParticleEmitter* e, Particle** out) { return Spawn(e, out, nullptr); }

namespace {

int Spawn(ParticleEmitter* e, Particle** out, EmitMeshSupply* supply) {
  if (out) *out = nullptr;
  if (!e) return -1;
  if (e->maxParticles == 0) return -2;
  Vec3 meshPoint = {0, 0, 0}, meshNormal = {0, 1, 0};
  const bool onMesh = NextMeshPoint(e, supply, &meshPoint, &meshNormal);
  const bool turnToMesh = onMesh && e->rotToEmitMeshNrms;
  Vec3 meshEuler = {0, 0, 0};
  Mat3 meshRot;
  if (turnToMesh) {
    VecToEuler(&meshNormal, &meshEuler);
    Mat3FromEulerZYX(&meshRot, meshEuler.x, meshEuler.y, meshEuler.z);
  }
  Particle* p = ParticleAlloc(&e->pool);
  if (!p) return -4;
  p->size0 = e->size + ParticleRandRange(-e->size * e->sizeVar, e->size * e->sizeVar);
  p->sizeRate =
      e->sizeVel + ParticleRandRange(-e->sizeVel * e->sizeVelVar, e->sizeVel * e->sizeVelVar);
  float L = e->lifetime;
  if (e->lifetimeVel != 0 && e->emittedCount != 0) {
    if (e->lifetimeVelType == 0) {
      L *= static_cast<float>(e->emittedCount) * e->lifetimeVel + 1;
    } else {
      L *= powf(e->lifetimeVel + 1, static_cast<float>(e->emittedCount));
    }
  }
  p->ageMs = 0;
  p->lifeMs = L + ParticleRandRange(-L * e->lifetimeVar, L * e->lifetimeVar);
  p->theta =
      (e->type == PARTICLE_TYPE_STANDING || e->randtheta == 0) ? e->rot : ParticleRandRange(0, 360);
  p->thetaRate =
      e->thetaVel + ParticleRandRange(-e->thetaVel * e->thetaVelVar, e->thetaVel * e->thetaVelVar);
  if (e->type == PARTICLE_TYPE_BILLBOARD && e->randthetavelsign && (ParticleRand() & 1)) {
    p->thetaRate = -p->thetaRate;
  }
  if (onMesh) {
    p->startPos[0] = meshPoint.x, p->startPos[1] = meshPoint.y, p->startPos[2] = meshPoint.z;
  } else if (e->dispersionMode == 0) {
    for (int k = 0; k < 3; k++)
      p->startPos[k] = e->pos[k] + ParticleRandRange(-e->posVar[k], e->posVar[k]);
  } else if (e->dispersionMode == 1) {
    const float a = ParticleRandRange(0, 6.2831855f), c = acosf(ParticleRandRange(-1, 1));
    p->startPos[0] = e->pos[0] + cosf(a) * e->posVar[0];
    p->startPos[1] = e->pos[1] + sinf(a) * cosf(c) * e->posVar[1];
    p->startPos[2] = e->pos[2] + sinf(a) * sinf(c) * e->posVar[2];
  }
  if (e->groundCol && !onMesh) {
    float w[3];
    XformPoint(&e->world, p->startPos, w);
    const Vec3 at = {w[0], w[1], w[2]};
    Vec3 hit, normal;
    if (!ObjGroundProbe(&at, &hit, &normal, nullptr, 2)) {
      ParticlePoolRemove(&e->pool, p);
      return -3;
    }
    Mat34 inv;
    Mat34Invert(&inv, &e->world);
    float h[3] = {hit.x, hit.y, hit.z}, local[3];
    XformPoint(&inv, h, local);
    p->startPos[1] = local[1];
  }
  for (int k = 0; k < 3; k++) {
    p->velocity[k] = e->vel[k] + ParticleRandRange(-e->velVar[k], e->velVar[k]);
    p->accel[k] = e->acc[k] + ParticleRandRange(-e->accVar[k], e->accVar[k]);
  }
  if (turnToMesh) {
    p->euler[0] = meshEuler.x, p->euler[1] = meshEuler.y, p->euler[2] = meshEuler.z;
  } else if (!((e->type == PARTICLE_TYPE_MESH || e->type == PARTICLE_TYPE_ACTOR) &&
               e->vm_mode != 0)) {
    Vec3 eu;
    Mat3ToEuler(&e->world.rot, &eu);
    p->euler[0] = eu.x, p->euler[1] = eu.y, p->euler[2] = eu.z;
  }
  switch (e->forceveldir) {
    case 1:
    case 2:
      for (int k = 0; k < 3; k++) {
        const bool below = p->startPos[k]<e->pos[k], above = p->startPos[k]> e->pos[k];
        const float v = p->velocity[k];
        const bool flip = e->forceveldir == 1 ? ((below && v > 0) || (above && v < 0))
                                              : ((above && v > 0) || (below && v < 0));
        if (flip) p->velocity[k] = -v;
      }
      break;
    case 3:
    case 4: {
      Vec3 w = {p->startPos[0] - e->pos[0], p->startPos[1] - e->pos[1], p->startPos[2] - e->pos[2]};
      const float dist = VecLength(&w);
      VecNormalize(&w);
      const float k = fabsf(e->velVar[0]) + fabsf(e->velVar[1]) + fabsf(e->velVar[2]);
      const float speed =
          fabsf(e->vel[0]) + fabsf(e->vel[1]) + fabsf(e->vel[2]) + ParticleRandRange(-k, k);
      const float sign = e->forceveldir == 3 ? 1.0f : -1.0f;
      p->velocity[0] = sign * w.x * speed, p->velocity[1] = sign * w.y * speed;
      p->velocity[2] = sign * w.z * speed;
      if (e->forceveldir == 4 && speed != 0) p->lifeMs = fminf(dist / (speed / 16.0f), L);
      break;
    }
    default: break;
  }
  if (e->useCameraIVM) {
    if (Obj* cam = ObjGetCam(0)) {
      const Camera* c = reinterpret_cast<const Camera*>(cam);
      RotVec(&c->world.rot, p->startPos, p->startPos);
      RotVec(&c->world.rot, p->velocity, p->velocity);
    }
  }
  if (e->orientation == 3) {
    e->vm_mode = 1;
    e->sortType = 1;
  }
  if (e->vm_mode == 0) {
    // A mesh point is a world point already; the mesh's normal turns the velocity when asked.
    if (!onMesh) {
      XformPoint(&e->world, p->startPos, p->startPos);
      RotVec(&e->world.rot, p->velocity, p->velocity);
    } else if (turnToMesh) {
      RotVec(&meshRot, p->velocity, p->velocity);
    }
  }
  if (e->imagemode == 0) {
    int frame = 0;
    if (e->numFrames > 0) frame = e->frames[ParticleRand() % e->numFrames];
    int col = 0, row = 0;
    if (e->frameDim[0] != 0) {
      col = frame % e->frameDim[0];
      row = frame / e->frameDim[0];
    } else if (e->frameDim[1] != 0) {
      row = frame;
    }
    p->uv0[0] = static_cast<float>(col) * e->frameUScale;
    p->uv0[1] = static_cast<float>(row) * e->frameVScale;
    p->uvStep[0] = e->frameUScale;
    p->uvStep[1] = e->frameVScale;
    if ((e->uv_randflipx && (ParticleRand() & 1)) || e->uv_flipx) {
      p->uv0[0] += e->frameUScale;
      p->uvStep[0] = -e->frameUScale;
    }
    if ((e->uv_randflipy && (ParticleRand() & 1)) || e->uv_flipy) {
      p->uv0[1] += e->frameVScale;
      p->uvStep[1] = -e->frameVScale;
    }
  }
  p->animOffsetMs = e->anim_endType != 0 ? 0.0f : ParticleRandRange(0, p->lifeMs);
  if (e->type == PARTICLE_TYPE_MESH || e->type == PARTICLE_TYPE_ACTOR) ParticleCreateObject(e, p);
  memcpy(p->curPos, p->startPos, sizeof p->curPos);
  p->curSize = p->size0;
  p->fade = 1.0f;
  if (e->blendColor == 2) {
    const float f = e->totalParticles ? static_cast<float>(e->emittedCount) /
                                            static_cast<float>(e->totalParticles)
                                      : 0.0f;
    for (int k = 0; k < 4; k++) p->rgba[k] = e->color[k] * (1 - f) + e->colorb[k] * f;
  } else {
    memcpy(p->rgba, e->color, sizeof p->rgba);
  }
  if (out) *out = p;
  return 0;
}

}  // namespace
