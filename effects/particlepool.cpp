// Particle pools and the operations on whole emitters: allocation, release and resize of
// particles, stop, scale, free, the module's sound defaults and light group, and the random source.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <iterator>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/workerbee.h"
#include "effects/particle.h"
#include "effects/particlearena.h"
#include "objects/obj.h"
#include "objects/objiter.h"

namespace {
// Stores the particles of each emitter and carries out operations on whole emitters. A pool is two
// parallel arrays, particle i belonging to node i, with the nodes moving between a live and a free
// list; allocation takes from the free list and, when the pool is full, recycles the head of the
// live list. Particle arrays come from one reserved address range with a fallback to the particle
// allocator. Objects attached to particles are killed through their ids, which must happen before
// a particle is wiped. When the last particle of a finished emitter is released, the emitter's
// object is killed, or only marked for it inside a worker job.
ParticleRandFn gRand = rand;
ParticleSoundDefaults gSound = {100.0f, -1, 128, 0.0f};
int gLightGroup = 0;

// Kept per thread, so a job running on one thread does not change how emitters end on another.
thread_local bool tInWorkerJob;

// The id in the particle is not cleared here, so the slot has to be wiped or dropped afterwards.
void KillObjectOf(Particle* p) {
  if (p->objId) {
    if (Obj* o = ObjGetById(p->objId)) ObjKill(o);
  }
}
}  // namespace

void ParticleSetInWorkerJob(int on) { tInWorkerJob = on != 0; }

// Inside a worker job the object is not killed on the spot; killRequested records the wish
// instead. An emitter without an object of its own needs neither.
void ParticleEmitterFinished(ParticleEmitter* e) {
  if (!e->selfObj) return;
  if (tInWorkerJob) {
    e->killRequested = 1;
  } else {
    ObjKill(e->selfObj);
  }
}

void ParticleResumeMode() {
  if (gParticleMode == 2) gParticleMode = 1;
}

void ParticleSetRand(ParticleRandFn fn) { gRand = fn ? fn : rand; }
int ParticleRand() { return gRand(); }
// Both ends can occur, and a may be greater than b. With a = -2, b = 6 and a draw of half RAND_MAX
// the result is 2. A source set through ParticleSetRand must stay within 0 to RAND_MAX, or results
// leave the range.
float ParticleRandRange(float a, float b) {
  return a + (b - a) * (static_cast<float>(gRand()) / static_cast<float>(RAND_MAX));
}

int ParticleSetSoundDefaults(float volume, int channelMask, int priority, float volumeSwing) {
  gSound = {volume, channelMask, priority, volumeSwing};
  return 0;
}
// Points at the shared record itself, so a holder sees later changes.
const ParticleSoundDefaults* ParticleGetSoundDefaults() { return &gSound; }

// Groups run from 0 to 255; anything else returns -1 and keeps the current group.
int ParticleSetLightGroup(int group) {
  if (group < 0 || group > 255) return -1;
  gLightGroup = group;
  return 0;
}
int ParticleGetLightGroup() { return gLightGroup; }

namespace {
void ListReset(FlagList* list) {
  list->head = list->tail = nullptr;
  list->count = 0;
}

// Rounds up to a multiple of kAlign, which must be a power of two for the mask to work. If it were
// 64, 100 bytes would become 128.
size_t ArenaRound(size_t bytes) {
  return (bytes + ParticleArena::kAlign - 1) & ~size_t(ParticleArena::kAlign - 1);
}
}  // namespace

ParticleArena::~ParticleArena() {
  if (base_) munmap(base_, reserve_);
}

ParticleArena& ParticleArena::Pools() {
  // Address space only: pages become memory as arrays first touch them. Never destroyed, so a
  // pool freed late in the exit finds it.
  static ParticleArena* arena = new ParticleArena(size_t(256) << 20);
  return *arena;
}

// Takes the first hole that is large enough, then the untouched space above top_, and finally the
// particle allocator. The block carries no header, so the caller must remember its size for Give.
void* ParticleArena::Take(size_t bytes) {
#if !defined(ZQ_POOLS_MALLOC)
  // A request for zero bytes still takes one aligned unit; Give rounds the same way, so both agree
  // on the block's extent.
  bytes = ArenaRound(bytes ? bytes : 1);
  std::lock_guard<std::mutex> hold(lock_);
  // A failed reservation is remembered, so it is tried and logged only once.
  if (!base_ && !reserveFailed_) {
    void* at = mmap(nullptr, reserve_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) {
      reserveFailed_ = true;
      GameLog("WARNING: No particle arena (%zu bytes); particle arrays come from the pools.\n",
              reserve_);
    } else {
      base_ = static_cast<uint8_t*>(at);
    }
  }
  if (base_) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < bytes) continue;
      // The block is cut from the front of the hole: 64 bytes from a hole of 256 at offset 0 leave
      // a hole of 192 at offset 64. Both values are read before the erase invalidates the
      // iterator.
      const size_t at = it->first, left = it->second - bytes;
      free_.erase(it);
      if (left) free_.emplace(at + bytes, left);
      return base_ + at;
    }
    // Comparing with the space left avoids the overflow that top_ + bytes could have with a huge
    // request.
    if (reserve_ - top_ >= bytes) {
      top_ += bytes;
      return base_ + top_ - bytes;
    }
  }
#endif
  return MemAllocParticles(bytes);
}

// The size must be the one passed to Take. The address tells where a block came from: anything
// outside the reserved range goes back to the allocator.
void ParticleArena::Give(void* ptr, size_t bytes) {
  if (!ptr) return;
  uint8_t* p = static_cast<uint8_t*>(ptr);
  std::lock_guard<std::mutex> hold(lock_);
  if (!base_ || p < base_ || p >= base_ + reserve_) {
    MemFree(ptr);
    return;
  }
  size_t at = static_cast<size_t>(p - base_);
  bytes = ArenaRound(bytes ? bytes : 1);
  auto next = free_.lower_bound(at);
  // Neighbouring holes are joined at once, so no two holes touch. With holes at 0 and 128, each 64
  // long, giving back 64 bytes at 64 leaves one hole of 192 at 0.
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == at) {
      at = prev->first;
      bytes += prev->second;
      free_.erase(prev);
    }
  }
  if (next != free_.end() && at + bytes == next->first) {
    bytes += next->second;
    free_.erase(next);
  }
  // A block that reaches top_ lowers it instead of becoming a hole. As the hole below was joined
  // first, no hole ever ends at top_.
  if (at + bytes == top_) {
    top_ = at;
  } else {
    free_.emplace(at, bytes);
  }
}

namespace {

// Taking and giving back both size the array through this function, so the same n must be used for
// both.
size_t ArrayBytes(int n) { return sizeof(Particle) * static_cast<size_t>(n > 0 ? n : 1); }

// Particle i and node i of n slots (the particles from the arena, the nodes from the particle
// allocator), every node on the free list.
bool PoolArrays(int n, Particle** particles, FlagListNode** nodes, FlagList* free) {
  // A pool of zero particles still gets one slot, so a null pointer always means failure; that
  // slot never enters the free list.
  const size_t slots = static_cast<size_t>(n > 0 ? n : 1);
  *nodes = static_cast<FlagListNode*>(MemAllocParticles(sizeof(FlagListNode) * slots));
  *particles =
      *nodes ? static_cast<Particle*>(ParticleArena::Pools().Take(ArrayBytes(n))) : nullptr;
  if (!*particles) {
    MemFree(*nodes);
    *nodes = nullptr;
    return false;
  }
  memset(*nodes, 0, sizeof(FlagListNode) * slots);
  // Memory reused from the arena still holds old particles, so it must be cleared.
  memset(*particles, 0, ArrayBytes(n));
  ListReset(free);
  for (int i = 0; i < n; i++) {
    (*nodes)[i].data = &(*particles)[i];
    FlagListLinkBack(free, &(*nodes)[i]);
  }
  return true;
}

// n is the capacity the arrays were made with, not a new one.
void PoolArraysFree(Particle* particles, FlagListNode* nodes, int n) {
  if (particles) ParticleArena::Pools().Give(particles, ArrayBytes(n));
  MemFree(nodes);
}

// The live node of a particle of the pool, or null.
FlagListNode* LiveNodeOf(ParticlePool* pool, const Particle* p) {
  if (!pool->particles || p < pool->particles || p >= pool->particles + pool->capacity) {
    return nullptr;
  }
  // Particle and node share an index, so the pointer difference finds the node without a search.
  FlagListNode* n = &pool->nodes[p - pool->particles];
  return (n->flags & PARTICLE_NODE_LIVE) ? n : nullptr;
}
}  // namespace

int ParticlePoolInit(ParticlePool* pool, int n) {
  if (!pool || n < 0) return -1;
  // Old contents are overwritten without being freed, so the pool must not own arrays at this
  // point. The comparator is cleared too and has to be set after this call.
  memset(pool, 0, sizeof *pool);
  FlagListInit(&pool->live);
  FlagListInit(&pool->free);
  if (!PoolArrays(n, &pool->particles, &pool->nodes, &pool->free)) return -1;
  pool->bytes = static_cast<int32_t>(sizeof(Particle) * static_cast<size_t>(n));
  pool->capacity = n;
  return 0;
}

// Returns a zeroed particle that is already on the live list. In a full pool the head of the live
// list gives way: with capacity 4 and 4 live, its object is killed, its slot goes to the empty
// free list and is handed out again at once.
Particle* ParticleAlloc(ParticlePool* pool) {
  if (!pool) return nullptr;
  while (pool->liveCount >= pool->capacity && pool->live.head) {
    FlagListNode* oldest = pool->live.head;
    Particle* p = static_cast<Particle*>(oldest->data);
    KillObjectOf(p);
    memset(p, 0, sizeof *p);
    FlagListUnlink(&pool->live, oldest);
    oldest->flags = 0;
    FlagListLinkBack(&pool->free, oldest);
    pool->liveCount--;
  }
  FlagListNode* node = pool->free.head;
  // Reached with a capacity of zero, or when the lists and the count no longer agree. Callers must
  // be ready for null.
  if (!node || pool->capacity < 1) {
    GameLogLockup(-1);
    return nullptr;
  }
  FlagListUnlink(&pool->free, node);
  node->flags = PARTICLE_NODE_LIVE;
  FlagListLinkBack(&pool->live, node);
  pool->liveCount++;
  Particle* p = static_cast<Particle*>(node->data);
  memset(p, 0, sizeof *p);
  return p;
}

// Does not kill the particle's object; ParticleRelease does that first, while the id is still
// there. A particle that is foreign or no longer live changes nothing. The result is the number
// still live.
int ParticlePoolRemove(ParticlePool* pool, Particle* p) {
  if (!pool || !p) return -1;
  if (FlagListNode* n = LiveNodeOf(pool, p)) {
    FlagListUnlink(&pool->live, n);
    n->flags = 0;
    memset(p, 0, sizeof *p);
    FlagListLinkBack(&pool->free, n);
    pool->liveCount--;
  }
  return pool->live.count;
}

int ParticleRelease(ParticleEmitter* e, Particle* p) {
  if (!e || !p) return 0;
  KillObjectOf(p);
  ParticlePoolRemove(&e->pool, p);
  // The emitter is finished when it has a total, has emitted it, does not loop and has nothing
  // live. With a total of 10, the release that empties the pool after the tenth emission returns
  // 1, and the caller should then leave the emitter alone. A total of 0 means no end.
  if (e->totalParticles != 0 && e->emittedCount >= static_cast<uint32_t>(e->totalParticles) &&
      e->looping == 0 && e->pool.liveCount <= 0) {
    ParticleEmitterFinished(e);
    return 1;
  }
  return 0;
}

// The new arrays are made first, so a failed allocation leaves the old pool intact. Shrinking from
// 8 to 4 with 6 live drops the two at the tail and moves four to slots 0 to 3. Particle pointers
// taken before a successful call are stale after it.
int ParticlePoolResize(ParticlePool* pool, int n) {
  if (!pool || n < 0) return -1;
  Particle* array;
  FlagListNode* nodes;
  FlagList free;
  FlagListInit(&free);
  if (!PoolArrays(n, &array, &nodes, &free)) return -1;
  // The newest particles beyond the new capacity go; their objects go with them, as when the
  // pool recycles a particle.
  while (pool->live.count > n) {
    FlagListNode* newest = pool->live.tail;
    KillObjectOf(static_cast<Particle*>(newest->data));
    FlagListUnlink(&pool->live, newest);
  }
  // The survivors move, oldest first, to the front of the new array.
  FlagList live;
  FlagListInit(&live);
  int i = 0;
  for (FlagListNode* node = pool->live.head; node; node = node->next, i++) {
    array[i] = *static_cast<Particle*>(node->data);
    // PoolArrays put the new nodes on the free list, so each one used must leave it before joining
    // the live list.
    FlagListUnlink(&free, &nodes[i]);
    nodes[i].flags = PARTICLE_NODE_LIVE;
    FlagListLinkBack(&live, &nodes[i]);
  }
  // Uses the old capacity, so it must come before the fields are replaced.
  PoolArraysFree(pool->particles, pool->nodes, pool->capacity);
  pool->particles = array;
  pool->nodes = nodes;
  pool->live = live;
  pool->free = free;
  pool->bytes = static_cast<int32_t>(sizeof(Particle) * static_cast<size_t>(n));
  pool->capacity = n;
  pool->liveCount = pool->live.count;
  // Each node must be on exactly one list, so the two counts have to add up to the capacity.
  if (pool->live.count + pool->free.count != n) {
    GameLogLockup(-1);
    return -1;
  }
  return 0;
}

// Frees only the memory. Objects of live particles must be killed beforehand, as
// ParticleEmitterFree does, because their ids vanish with the arrays.
int ParticlePoolFree(ParticlePool* pool) {
  if (!pool) return -1;
  PoolArraysFree(pool->particles, pool->nodes, pool->capacity);
  memset(pool, 0, sizeof *pool);
  return 0;
}

namespace {
// The pool comparator of the sort in progress (the list sort hands the comparison two pointers
// to nodes).
thread_local ParticleCompareFn tCompare;
int CompareNodes(const void* a, const void* b) {
  const FlagListNode* x = *static_cast<const FlagListNode* const*>(a);
  const FlagListNode* y = *static_cast<const FlagListNode* const*>(b);
  return tCompare(x->data, y->data);
}
}  // namespace

// Only the order of the live list changes; particles stay in their slots, so pointers and the
// index pairing remain valid. No comparator or fewer than two particles counts as success.
int ParticlePoolSort(ParticlePool* pool) {
  if (!pool) return -1;
  if (!pool->compare || pool->live.count < 2) return 0;
  // The list sort passes no context to its comparison, so the comparator travels through a
  // variable of this thread, and sorts on different threads do not mix.
  tCompare = pool->compare;
  FlagListSort(&pool->live, CompareNodes);
  tCompare = nullptr;
  return 0;
}

// Orders by rising z: 5 comes before 9.
int ParticleCompareDepth(const void* a, const void* b) {
  const float za = static_cast<const Particle*>(a)->curPos[2];
  const float zb = static_cast<const Particle*>(b)->curPos[2];
  if (zb > za) return -1;
  if (zb < za) return 1;
  return 0;
}

int ParticleEmitterFree(ParticleEmitter* e) {
  if (!e) return -1;
  for (FlagListNode* n = e->pool.live.head; n; n = n->next) {
    KillObjectOf(static_cast<Particle*>(n->data));
  }
  ParticlePoolFree(&e->pool);
  MemFree(e->renderData);
  e->renderData = nullptr;
  e->renderCapacity = 0;
  e->renderCount = 0;
  return 0;
}

// Both limits drop to the number already emitted, and live particles are left to age. With 37
// emitted the total becomes 37, so the release of the last live one meets the finish test in
// ParticleRelease. With none emitted no release would ever come, so the object is killed here.
int ParticleEmitterStop(ParticleEmitter* e) {
  if (!e) return -1;
  e->maxParticles = static_cast<int32_t>(e->emittedCount);
  e->totalParticles = static_cast<int32_t>(e->emittedCount);
  e->looping = 0;
  if (e->emittedCount == 0 && e->selfObj) ObjKill(e->selfObj);
  return 0;
}

// Looks at direct children only and returns how many emitters were stopped.
int ParticleEmittersStop(Obj* obj) {
  if (!obj) return 0;
  int n = 0;
  for (Obj* c = ObjFirstChild(obj); c; c = ObjNextSibling(c)) {
    if (c->lnk.sub != OBJSUB_PARTEMITTER) continue;
    // A queued job of the emitter finishes before its block changes.
    WorkerBeeUpdate(1);
    if (ParticleEmitterStop(&reinterpret_cast<ObjParticleEmitter*>(c)->emitter) == 0) n++;
  }
  return n;
}

// Changes the emitter's settings and not the particles already live. Repeated calls multiply: a
// factor of 2 applied twice gives 4.
int ParticleEmitterScale(ParticleEmitter* e, float f) {
  if (!e) return -1;
  float* v[6] = {e->pos, e->posVar, e->vel, e->velVar, e->acc, e->accVar};
  for (float* x : v) {
    for (int k = 0; k < 3; k++) x[k] *= f;
  }
  e->size *= f;
  e->sizeVel *= f;
  return 0;
}

// The emitter lies inside its object, so the pointer is good only as long as the object. The
// subtype test must come before the cast.
ParticleEmitter* ParticleEmitterGetDef(Obj* obj) {
  if (!obj || obj->lnk.sub != OBJSUB_PARTEMITTER) return nullptr;
  return &reinterpret_cast<ObjParticleEmitter*>(obj)->emitter;
}

// ---- Emitter operations by object and by name -------------------------------------------------

int ParticleEmittersScale(Obj* obj, float f) {
  int n = 0;
  for (Obj* c = obj ? ObjFirstChild(obj) : nullptr; c; c = ObjNextSibling(c)) {
    // The comparison binds tighter than the addition, so each emitter that was scaled adds 1.
    if (ParticleEmitter* e = ParticleEmitterGetDef(c)) n += ParticleEmitterScale(e, f) == 0;
  }
  return n;
}

int ParticleEmitterAddVel(ParticleEmitter* e, const Vec3* v) {
  if (!e || !v) return -1;
  e->vel[0] += v->x, e->vel[1] += v->y, e->vel[2] += v->z;
  return 0;
}

int ParticleEmittersAddVel(Obj* obj, const Vec3* v) {
  int n = 0;
  for (Obj* c = obj ? ObjFirstChild(obj) : nullptr; c; c = ObjNextSibling(c)) {
    if (ParticleEmitter* e = ParticleEmitterGetDef(c)) n += ParticleEmitterAddVel(e, v) == 0;
  }
  return n;
}

int ParticleEmitterSetColor(ParticleEmitter* e, float r, float g, float b, float a) {
  if (!e) return -1;
  e->color[0] = r, e->color[1] = g, e->color[2] = b, e->color[3] = a;
  return 0;
}

// Returns 1 with the first emitter whose name matches exactly, case included. The output is
// cleared at the start, so it is null after a miss.
int ParticleEmitterFindByName(const char* name, Obj** out) {
  if (out) *out = nullptr;
  IListNode* root = ObjGetMainRoot();
  if (!name || !root) return 0;
  ObjIter it;
  memset(&it, 0, sizeof it);
  // The filter and the wanted subtype share one word; the cast in the loop relies on the iterator
  // returning emitters only.
  const uint32_t flags = OBJITER_SUBTYPE | OBJSUB_PARTEMITTER;
  for (IListNode* n = ObjIterNext(&it, flags, root); n; n = ObjIterNext(&it, flags, n)) {
    Obj* o = ObjFromNode(n);
    if (strcmp(reinterpret_cast<ObjParticleEmitter*>(o)->emitter.name, name) == 0) {
      if (out) *out = o;
      return 1;
    }
  }
  return 0;
}

int ParticleSpawnByName(const char* name, const Vec3* offset, Obj** out) {
  Obj* o = nullptr;
  if (out) *out = nullptr;
  if (!ParticleEmitterFindByName(name, &o) || !o) return 0;
  ParticleEmitter* e = &reinterpret_cast<ObjParticleEmitter*>(o)->emitter;
  // Refuses an emitter that has not emitted anything yet or has imagemode 1.
  if (e->imagemode == 1 || e->emittedCount == 0) return 0;
  // The limit rises together with emittedCount below, so the extra particle does not use up the
  // emitter's own allowance: 20 and 5 become 21 and 6, with 15 left either way.
  e->maxParticles++;
  // Starting from basePos keeps offsets of successive calls from adding up; a null offset means
  // basePos itself. The new position stays in the emitter afterwards.
  for (int k = 0; k < 3; k++) e->pos[k] = e->basePos[k] + (offset ? (&offset->x)[k] : 0.0f);
  ParticleSpawn(e, nullptr);
  e->emittedCount++;
  if (out) *out = o;
  return 1;
}
