#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "effects/particle.h"
#include "objects/physics3d.h"
#include "objects/objvel.h"
#include "render/camera.h"
#include "tests/support/mutation.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/res_fixture.h"

namespace {

int Fixed() { return 0; }

// An emitter block on the heap with a pool, freed with the test; selfObj is a real object when
// the test asks for one.
struct SimTest : objfix::ObjectsTest {
  std::vector<ParticleEmitter*> made;
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    ParticleSetRand(Fixed);
    gParticleMode = 1;
  }
  void TearDown() override {
    for (ParticleEmitter* e : made) {
      ParticleEmitterFree(e);
      delete e;
    }
    ParticleSetRand(nullptr);
    objfix::ObjectsTest::TearDown();
  }
  ParticleEmitter* NewEmitter(int capacity) {
    ParticleEmitter* e = new ParticleEmitter();
    memset(e, 0, sizeof *e);
    e->xsize = e->ysize = 1;
    e->streakLen = 8;
    e->maxParticles = capacity;
    e->lifetime = 5000;
    e->world.rot = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    e->prevWorld = e->world;
    e->frameUScale = e->frameVScale = 1;
    ParticlePoolInit(&e->pool, capacity);
    made.push_back(e);
    return e;
  }
  std::vector<Particle*> Live(ParticleEmitter* e) {
    std::vector<Particle*> out;
    for (FlagListNode* n = e->pool.live.head; n; n = n->next)
      out.push_back(static_cast<Particle*>(n->data));
    return out;
  }
  static bool Dead(Obj* o) { return (o->lnk.flags & OBJ_FLAG_DEAD) != 0; }
};

void ExpectInvariant(const ParticlePool& p) {
  EXPECT_EQ(p.live.count + p.free.count, p.capacity);
  EXPECT_EQ(p.liveCount, p.live.count);
}

TEST_F(SimTest, PoolRecyclesTheOldestAndResizeKeepsTheOldest) {
  ParticleEmitter* e = NewEmitter(3);
  Obj* objs[5];
  for (int i = 0; i < 5; i++) objs[i] = Make(OBJSUB_GROUP);
  for (int i = 0; i < 3; i++) {
    Particle* p = ParticleAlloc(&e->pool);
    p->ageMs = static_cast<float>(i);
    p->objId = objs[i]->oid;
  }
  Particle* fourth = ParticleAlloc(&e->pool);
  fourth->ageMs = 3;
  EXPECT_TRUE(Dead(objs[0])) << "the recycled particle's object is killed";
  EXPECT_FALSE(Dead(objs[1]));
  EXPECT_EQ(Live(e).back(), fourth);
  ExpectInvariant(e->pool);

  // Five live, resized to 3: the three oldest stay at the array's start; the dropped ones' objects
  // go with them.
  ASSERT_EQ(ParticlePoolResize(&e->pool, 5), 0);
  for (int i = 4; i < 6; i++) {
    Particle* p = ParticleAlloc(&e->pool);
    p->ageMs = static_cast<float>(i);
    p->objId = objs[i - 2]->oid;
  }
  ASSERT_EQ(e->pool.liveCount, 5);
  ASSERT_EQ(ParticlePoolResize(&e->pool, 3), 0);
  ExpectInvariant(e->pool);
  EXPECT_EQ(e->pool.free.count, 0);
  std::vector<Particle*> live = Live(e);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(live[i], &e->pool.particles[i]);
    EXPECT_EQ(live[i]->ageMs, static_cast<float>(i + 1));
  }
  EXPECT_TRUE(Dead(objs[2]) && Dead(objs[3])) << "objects of dropped particles are killed";
  ASSERT_EQ(ParticlePoolResize(&e->pool, 8), 0);
  EXPECT_EQ(e->pool.free.count, 5);
  EXPECT_EQ(e->pool.liveCount, 3);
  ExpectInvariant(e->pool);
}

TEST_F(SimTest, PoolInvariantHoldsThroughASeededMix) {
  ParticleEmitter* e = NewEmitter(4);
  std::mt19937 rng(5701);
  for (int step = 0; step < 2000; step++) {
    const int op = static_cast<int>(rng() % 3);
    if (op == 0) {
      ASSERT_NE(ParticleAlloc(&e->pool), nullptr);
    } else if (op == 1 && e->pool.liveCount > 0) {
      std::vector<Particle*> live = Live(e);
      ParticlePoolRemove(&e->pool, live[rng() % live.size()]);
    } else if (op == 2) {
      ASSERT_EQ(ParticlePoolResize(&e->pool, 1 + static_cast<int>(rng() % 9)), 0);
    }
    ExpectInvariant(e->pool);
    if (HasFailure()) break;
  }
}

TEST_F(SimTest, ReleasingTheLastParticleFinishesTheEmitter) {
  const struct { int total, looping, finished; } cases[] = {{10, 0, 1}, {0, 0, 0}, {10, 1, 0}};
  for (const auto& c : cases) {
    ParticleEmitter* e = NewEmitter(2);
    Obj* self = Make(OBJSUB_GROUP);
    e->selfObj = self;
    e->totalParticles = c.total;
    e->emittedCount = 10;
    e->looping = c.looping;
    Particle* p = ParticleAlloc(&e->pool);
    EXPECT_EQ(ParticleRelease(e, p), c.finished) << c.total << " " << c.looping;
    EXPECT_EQ(Dead(self), c.finished == 1);
  }
}

// The emission rules, each on a fresh emitter and one update.
TEST_F(SimTest, EmissionByTimeAndDistance) {
  // Rate 50, looping, 100 ms: two particles aged 50 and 0.
  ParticleEmitter* e = NewEmitter(10);
  e->ejectionRate = 50;
  e->looping = 1;
  ParticleEmitterUpdate(e, 100);
  ASSERT_EQ(e->pool.liveCount, 2);
  EXPECT_EQ(Live(e)[0]->ageMs, 50.0f);
  EXPECT_EQ(Live(e)[1]->ageMs, 0.0f);
  EXPECT_EQ(e->lastEmitMs, 100u);

  // 1000 ms at once: 20 due, the first 10 skipped but counted.
  e = NewEmitter(10);
  e->ejectionRate = 50;
  e->looping = 1;
  ParticleEmitterUpdate(e, 1000);
  EXPECT_EQ(e->emittedCount, 20u);
  EXPECT_EQ(e->pool.liveCount, 10);
  EXPECT_EQ(e->lastEmitMs, 1000u);

  // Distance mode, spacing 2, moved 5 units: particles 5 and 3 units back, 1 carried.
  e = NewEmitter(10);
  e->ejectionMode = 1;
  e->ejectionRate = 2;
  e->looping = 1;
  e->prevWorld.pos = {5, 0, 0};
  ParticleEmitterUpdate(e, 16);
  ASSERT_EQ(e->pool.liveCount, 2);
  EXPECT_FLOAT_EQ(Live(e)[0]->curPos[0], 5.0f);
  EXPECT_FLOAT_EQ(Live(e)[1]->curPos[0], 3.0f);
  EXPECT_FLOAT_EQ(e->carryDistance, 1.0f);
  ParticleEmitter* still = NewEmitter(10);
  still->ejectionMode = 1;
  still->ejectionRate = 2;
  still->looping = 1;
  ParticleEmitterUpdate(still, 16);
  EXPECT_EQ(still->pool.liveCount, 0) << "an emitter that does not move emits nothing";

  // simStartTime 500, rate 100, first frame 16 ms.
  e = NewEmitter(10);
  e->simStartTime = 500;
  e->ejectionRate = 100;
  e->looping = 1;
  ParticleEmitterUpdate(e, 16);
  std::vector<float> ages;
  for (Particle* p : Live(e)) ages.push_back(p->ageMs);
  EXPECT_EQ(ages, (std::vector<float>{416, 316, 216, 116, 16}));

  // Rate 0, 30 in all, not looping: everything at once, nothing later.
  e = NewEmitter(40);
  e->totalParticles = 30;
  ParticleEmitterUpdate(e, 16);
  ParticleEmitterUpdate(e, 16);
  EXPECT_EQ(e->emittedCount, 30u);

  // Particle mode off: nothing is emitted or aged.
  gParticleMode = 0;
  e = NewEmitter(10);
  e->ejectionRate = 50;
  e->looping = 1;
  ParticleEmitterUpdate(e, 100);
  EXPECT_EQ(e->pool.liveCount, 0);
  gParticleMode = 1;
}

// Values read from a particle file that once converted out of range, froze the frame or divided
// by zero: each update ends with its clocks in range.
TEST_F(SimTest, OddStartTimesRatesAndBurstsStayInRange) {
  struct Case {
    const char* what;
    int32_t simStartTime;
    float rate, dt;
    int looping, maxParticles, total;
    int live;
    uint32_t elapsed, lastEmit;
  } cases[] = {
      // A start time below 0 simulates nothing ahead.
      {"negative start", -500, 100, 16, 1, 10, 0, 0, 16, 0},
      // Far more due than any count: the last ten are made.
      {"rate 1e-30", 0, 1e-30f, 16, 1, 10, 0, 10, 16, 0},
      {"rate 1e-9, looping", 0, 1e-9f, 1000, 1, 10, 0, 10, 1000, 0},
      // A burst without room: every particle counted, the clock at the frame's end.
      {"burst, maxParticles 0", 0, 0, 16, 0, 0, 30, 0, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParticleEmitter* e = NewEmitter(c.maxParticles);
    e->simStartTime = c.simStartTime;
    e->ejectionRate = c.rate;
    e->looping = c.looping;
    e->totalParticles = c.total;
    ASSERT_EQ(0, ParticleEmitterUpdate(e, c.dt));
    EXPECT_EQ(c.live, e->pool.liveCount);
    EXPECT_EQ(c.elapsed, e->elapsedMs);
    EXPECT_EQ(c.lastEmit, e->lastEmitMs);
    if (c.total) {
      EXPECT_EQ(static_cast<uint32_t>(c.total), e->emittedCount);
    }
  }
}

// A seeded run over emitters whose rates, times and counts are any values (rates and steps from
// random bit patterns): updates end, the pool stays whole and no particle outlives the pool.
TEST_F(SimTest, SeededOddEmittersUpdate) {
  std::mt19937 rng(7501);
  const auto any = [&rng] { return testenv::AnyFloat(rng); };
  const float steps[] = {16, 0, -40, 1e6f, 1e30f};
  for (int i = 0; i < 400; i++) {
    const int capacity = static_cast<int>(rng() % 6);
    ParticleEmitter* e = NewEmitter(capacity);
    e->ejectionMode = static_cast<int>(rng() % 3);
    e->ejectionRate = rng() % 2 ? any() : static_cast<float>(rng() % 100) * 0.25f;
    e->simStartTime = static_cast<int32_t>(rng());
    e->totalParticles = static_cast<int32_t>(rng() % 3 ? rng() % 50 : rng());
    e->looping = static_cast<int>(rng() % 2);
    e->startDelayMs = rng() % 4 ? 0 : static_cast<int32_t>(rng());
    e->lifetime = rng() % 2 ? any() : 500;
    e->imagemode = 1;
    e->anim_endType = 1;
    e->frameTimeMS = static_cast<int>(rng() % 3);
    e->numFrames = static_cast<int>(rng() % 4);
    for (int k = 0; k < 3; k++) {
      ParticleEmitterUpdate(e, rng() % 3 ? steps[rng() % 5] : any());
      ExpectInvariant(e->pool);
      ASSERT_LE(e->pool.liveCount, capacity);
    }
  }
}

TEST_F(SimTest, StartDelayUnpausesEveryVelocityChild) {
  ParticleEmitter* e = NewEmitter(10);
  Obj* self = Make(OBJSUB_PARTEMITTER, nullptr, sizeof(ObjParticleEmitter));
  e->selfObj = self;
  ObjVel* rot = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, self, sizeof(ObjVel)));
  ObjVel* move = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, self, sizeof(ObjVel)));
  rot->flags = move->flags = OBJVEL_FROZEN;
  e->startDelayMs = 300;
  e->ejectionRate = 16;
  e->looping = 1;
  for (int i = 0; i < 18; i++) ParticleEmitterUpdate(e, 16);
  EXPECT_EQ(e->startDelayMs, 12);
  EXPECT_TRUE(rot->flags & OBJVEL_FROZEN);
  ParticleEmitterUpdate(e, 16);
  EXPECT_EQ(e->startDelayMs, 0);
  EXPECT_FALSE(rot->flags & OBJVEL_FROZEN);
  EXPECT_FALSE(move->flags & OBJVEL_FROZEN) << "the second velocity child starts too";
  EXPECT_EQ(e->pool.liveCount, 0);
  ParticleEmitterUpdate(e, 16);
  EXPECT_GT(e->pool.liveCount, 0);
}

TEST_F(SimTest, SpawnRulesAndAgeing) {
  // Inward radial velocity from 8 units away at speed 1 per step: dies within 128 ms.
  ParticleEmitter* e = NewEmitter(4);
  e->dispersionMode = 1;
  e->posVar[0] = e->posVar[1] = e->posVar[2] = 8;
  e->vel[0] = 1;
  e->forceveldir = 4;
  e->lifetime = 1000;
  Particle* p = nullptr;
  ASSERT_EQ(ParticleSpawn(e, &p), 0);
  EXPECT_LE(p->lifeMs, 128.001f);

  // Eased growth: 33.25 at age 500 and no more after.
  e = NewEmitter(4);
  e->ejectionMode = 2;
  e->size = 2;
  e->sizeVel = 1;
  e->sizeVelEnd = 0.5f;
  e->lifetime = 1000;
  ASSERT_EQ(ParticleSpawn(e, &p), 0);
  ParticleEmitterUpdate(e, 500);
  EXPECT_FLOAT_EQ(p->curSize, 33.25f);
  ParticleEmitterUpdate(e, 200);
  EXPECT_FLOAT_EQ(p->curSize, 33.25f);

  // A life of 0 neither ages nor blends nor divides by it.
  e = NewEmitter(4);
  e->ejectionMode = 2;
  e->lifetime = 0;
  e->blendColor = 1;
  e->sizeVel = 1;
  e->sizeVelEnd = 0.5f;
  e->color[0] = 0.5f;
  e->colorb[0] = 1.0f;
  ASSERT_EQ(ParticleSpawn(e, &p), 0);
  ParticleEmitterUpdate(e, 100);
  EXPECT_EQ(p->ageMs, 0.0f);
  EXPECT_EQ(p->rgba[0], 0.5f);
  EXPECT_TRUE(std::isfinite(p->curSize));
  EXPECT_EQ(p->fade, 1.0f);

  // Errors: no capacity, no ground under the spawn point.
  e = NewEmitter(0);
  EXPECT_EQ(ParticleSpawn(e, &p), -2);
  e = NewEmitter(4);
  e->groundCol = 1;
  EXPECT_EQ(ParticleSpawn(e, &p), -3);
  EXPECT_EQ(e->pool.liveCount, 0);
  EXPECT_EQ(ParticleSpawn(nullptr, &p), -1);
}

// The pool sort orders the live list with the pool's comparator; the depth comparator puts the
// smaller z first. Without a comparator the order stays.
TEST_F(SimTest, PoolSortsItsLiveListByTheComparator) {
  ParticleEmitter* e = NewEmitter(4);
  for (float z : {5.0f, -1.0f, 2.0f, -1.0f}) ParticleAlloc(&e->pool)->curPos[2] = z;
  auto depths = [&] {
    std::vector<float> out;
    for (Particle* p : Live(e)) out.push_back(p->curPos[2]);
    return out;
  };
  EXPECT_EQ(0, ParticlePoolSort(&e->pool));
  EXPECT_EQ(depths(), (std::vector<float>{5, -1, 2, -1}));
  e->pool.compare = ParticleCompareDepth;
  EXPECT_EQ(0, ParticlePoolSort(&e->pool));
  EXPECT_EQ(depths(), (std::vector<float>{-1, -1, 2, 5}));
  ExpectInvariant(e->pool);
  EXPECT_EQ(e->pool.live.head->prev, nullptr);
  EXPECT_EQ(static_cast<Particle*>(e->pool.live.tail->data)->curPos[2], 5.0f);
  EXPECT_EQ(-1, ParticlePoolSort(nullptr));
  Particle a{}, b{};
  a.curPos[2] = 1;
  b.curPos[2] = 2;
  EXPECT_EQ(-1, ParticleCompareDepth(&a, &b));
  EXPECT_EQ(1, ParticleCompareDepth(&b, &a));
  EXPECT_EQ(0, ParticleCompareDepth(&a, &a));
}

TEST_F(SimTest, OneShotAnimationEndsTheParticle) {
  ParticleEmitter* e = NewEmitter(4);
  e->ejectionMode = 2;
  e->imagemode = 1;
  e->anim_endType = 1;
  e->numFrames = 4;
  e->frameTimeMS = 100;
  e->lifetime = 5000;
  Particle* p = nullptr;
  ASSERT_EQ(ParticleSpawn(e, &p), 0);
  ParticleEmitterUpdate(e, 399);
  EXPECT_EQ(e->pool.liveCount, 1);
  ParticleEmitterUpdate(e, 1);
  EXPECT_EQ(e->pool.liveCount, 0);
}

TEST_F(SimTest, ObjectParticlesFollowTheirParticle) {
  ParticleEmitter* e = NewEmitter(2);
  e->type = PARTICLE_TYPE_MESH;
  e->vm_mode = 2;
  e->world.pos = {1, 2, 3};
  Particle* p = nullptr;
  ASSERT_EQ(ParticleSpawn(e, &p), 0);
  EXPECT_EQ(p->objId, 0u) << "no mesh: no object, the particle lives on";
  Obj* o = Make(OBJSUB_GROUP);
  ObjVel* v = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, o, sizeof(ObjVel)));
  v->rotation = {0.5f, 0, 0};
  p->objId = o->oid;
  p->size0 = 2;
  p->curPos[0] = 1;
  ParticleFollowObject(e, p);
  EXPECT_EQ(v->position.x, 2.0f);
  EXPECT_EQ(v->position.z, 3.0f);
  EXPECT_EQ(v->rotation.x, 0.5f) << "translation only";
  EXPECT_EQ(v->scale.y, 2.0f);
  ParticleEmitterFree(e);
  EXPECT_TRUE(Dead(o)) << "freeing the emitter kills the objects of its particles";
}

// A mesh particle with physics: its body takes the velocity of the emitter's parent (its own
// velocity channels), not that of the parent's other children's channels, times physicsVelMul.
struct ObjectParticleTest : resfix::ResTest {
  void SetUp() override {
    ResTest::SetUp();
    ParticleSetRand(Fixed);
    gParticleMode = 1;
    ASSERT_EQ(0, ObjCreateRoots());
    Physics3D_Enable();
    ASSERT_EQ(0, Physics3D_Init());
  }
  void TearDown() override {
    Physics3D_Shutdown();
    Physics3D_Disable();
    ParticleSetRand(nullptr);
    ResTest::TearDown();
  }
  static ObjVel* Vel(Obj* parent, Vec3 velocity) {
    Obj* v = nullptr;
    ObjCreateUnlinked(&v, OBJSUB_VEL, sizeof(ObjVel));
    ObjAppendChild(parent, v);
    reinterpret_cast<ObjVel*>(v)->velocity = velocity;
    return reinterpret_cast<ObjVel*>(v);
  }
};

TEST_F(ObjectParticleTest, PhysicsTakesTheVelocityOfTheEmittersParent) {
  ResNode* mesh = MakeRes(RESSUB_DISP5, "pebble",
                          packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "pebble"));
  // The emitter's parent moves at 2 units per ms in x; a child of it (a sibling of the emitter)
  // moves on its own at 100.
  Obj* parent = Folder("ship");
  Vel(parent, Vec3{2, 0, 0});
  Obj* emitterObj = Make(OBJSUB_GROUP, parent);
  Vel(Make(OBJSUB_GROUP, parent), Vec3{100, 0, 0});
  Obj* home = Folder("debris");

  ParticleEmitter e;
  memset(&e, 0, sizeof e);
  e.type = PARTICLE_TYPE_MESH;
  snprintf(e.res_name, sizeof e.res_name, "pebble");
  e.particleRes = mesh;
  e.particleParentId = home->oid;
  e.selfObj = emitterObj;
  e.xsize = e.ysize = 1;
  e.physicsSim = 1;
  e.physicsRadius = 0.5f;
  e.physicsMass = 3;
  e.physicsVelMul = 0.5f;
  ASSERT_EQ(0, ParticlePoolInit(&e.pool, 1));
  Particle* p = ParticleAlloc(&e.pool);
  p->size0 = 1;
  ParticleCreateObject(&e, p);
  Obj* o = p->objId ? ObjGetById(p->objId) : nullptr;
  ASSERT_NE(nullptr, o);
  Obj* body = ObjFindChildBySub(o, OBJSUB_PHYS3D);
  ASSERT_NE(nullptr, body);
  EXPECT_FLOAT_EQ(1.0f, Physics3D_Mass(body));
  Vec3 v{};
  ASSERT_EQ(0, Physics3D_GetVelocity(body, &v));
  EXPECT_NEAR(1.0f, v.x, 1e-4f);  // (0 at the launch + 2) x 0.5
  EXPECT_NEAR(0.0f, v.y, 1e-4f);
  ParticleEmitterFree(&e);
}

// ---- Render data ----------------------------------------------------------------------------------

struct BuildTest : SimTest {
  Camera cam;
  void SetUp() override {
    SimTest::SetUp();
    memset(&cam, 0, sizeof cam);
    cam.world.rot = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    cam.view.rot = cam.world.rot;
  }
  Particle* Add(ParticleEmitter* e, float age, float life = 1000) {
    Particle* p = ParticleAlloc(&e->pool);
    p->ageMs = age;
    p->lifeMs = life;
    p->curSize = 1;
    p->rgba[3] = 1;
    p->fade = 1;
    p->uvStep[0] = p->uvStep[1] = 1;
    return p;
  }
};

TEST_F(BuildTest, StreaksCountSegmentsByAge) {
  ParticleEmitter* e = NewEmitter(4);
  e->type = PARTICLE_TYPE_STREAK;
  e->size = 1;
  Particle* p = Add(e, 50);
  p->velocity[0] = 1;
  ParticleQuad out[32];
  EXPECT_EQ(particle_build_renderdata(e, out, 32, &cam), 3);
  p->ageMs = 200;
  EXPECT_EQ(particle_build_renderdata(e, out, 32, &cam), 7);
  p->ageMs = 0;
  EXPECT_EQ(particle_build_renderdata(e, out, 32, &cam), 0);
  // A negative length still needs one record per particle: the room check sees it.
  e->streakLen = -3;
  p->ageMs = 50;
  Add(e, 40)->velocity[0] = 1;
  EXPECT_EQ(particle_build_renderdata(e, out, 1, &cam), -1);
  EXPECT_EQ(particle_build_renderdata(e, out, 2, &cam), 2);
}

// The builders of the frame's render data, called on their own, write what the frame's build
// writes: streaks (all, or one particle's), quads turned with a transform, quads along the
// velocity; the side direction is the one the velocity-aligned quads are widened along.
TEST_F(BuildTest, TheBuildStepsOnTheirOwnWriteWhatTheFrameBuildWrites) {
  auto same = [](const ParticleQuad* a, const ParticleQuad* b, int n) {
    return memcmp(a, b, sizeof(ParticleQuad) * static_cast<size_t>(n)) == 0;
  };
  ParticleQuad frame[16], own[16];
  memset(frame, 0, sizeof frame);
  memset(own, 0, sizeof own);
  ParticleEmitter* streak = NewEmitter(4);
  streak->type = PARTICLE_TYPE_STREAK;
  streak->size = 1;
  Add(streak, 50)->velocity[0] = 1;
  Add(streak, 30)->velocity[1] = 1;
  const int n = particle_build_renderdata(streak, frame, 16, &cam);
  ASSERT_EQ(4, n);  // 3 segments at 50 ms, 1 at 30
  EXPECT_EQ(n, ParticleBuildStreaks(streak, own, nullptr));
  EXPECT_TRUE(same(frame, own, n));
  EXPECT_EQ(3, ParticleBuildStreak(streak, Live(streak)[0], own, nullptr));
  EXPECT_TRUE(same(frame, own, 3));

  ParticleEmitter* turned = NewEmitter(4);
  turned->orientation = 3;
  turned->world.pos = {4, 0, 0};
  Add(turned, 10)->theta = 30;
  ASSERT_EQ(1, particle_build_renderdata(turned, frame, 16, &cam));
  EXPECT_EQ(1, ParticleBuildRotated(turned, own, &turned->world));
  EXPECT_TRUE(same(frame, own, 1));
  Mat34 moved = turned->world;
  moved.pos.y = 10;
  ParticleBuildRotated(turned, own, &moved);
  EXPECT_FLOAT_EQ(frame[0].v[0].pos[1] + 10, own[0].v[0].pos[1]);

  ParticleEmitter* along = NewEmitter(4);
  along->orientation = 4;
  along->ysize = 2;
  Particle* p = Add(along, 10);
  p->velocity[0] = 1;
  p->curPos[0] = 3;
  ASSERT_EQ(1, particle_build_renderdata(along, frame, 16, &cam));
  EXPECT_EQ(1, ParticleBuildVelAligned(along, own));
  EXPECT_TRUE(same(frame, own, 1));
  const Vec3 head{3, 0, 0}, tail{2, 0, 0};
  Vec3 side{};
  ParticleScreenSide(&head, &tail, &side);
  EXPECT_FLOAT_EQ(head.x + 2 * side.x, frame[0].v[0].pos[0]);
  EXPECT_FLOAT_EQ(head.y + 2 * side.y, frame[0].v[0].pos[1]);
  EXPECT_EQ(0, ParticleBuildVelAligned(nullptr, own));
  ParticleScreenSide(nullptr, &tail, &side);
}

TEST_F(BuildTest, CornersOfTheOrientationsAndKinds) {
  // Velocity-aligned at rest: the tail lies at +z curSize * xsize.
  ParticleEmitter* e = NewEmitter(4);
  e->orientation = 4;
  e->xsize = 2;
  Particle* p = Add(e, 10);
  p->curSize = 1.5f;
  p->curPos[0] = 1;
  ParticleQuad q[4];
  ASSERT_EQ(particle_build_renderdata(e, q, 4, &cam), 1);
  EXPECT_FLOAT_EQ((q[0].v[1].pos[2] + q[0].v[2].pos[2]) / 2, 3.0f);
  EXPECT_FLOAT_EQ((q[0].v[0].pos[0] + q[0].v[3].pos[0]) / 2, 1.0f);

  // A standing particle is half its height at 125 of 1000 with attack 0.25, its base through it.
  e = NewEmitter(4);
  e->type = PARTICLE_TYPE_STANDING;
  e->scale = 2;
  e->scaleAttack = 0.25f;
  e->scaleDecay = 0.75f;
  p = Add(e, 125);
  p->curPos[1] = 3;
  ASSERT_EQ(particle_build_renderdata(e, q, 4, &cam), 1);
  EXPECT_FLOAT_EQ(q[0].v[0].pos[1], 3.0f);
  EXPECT_FLOAT_EQ(q[0].v[3].pos[1], 3.0f + 1.0f);
  // With a life of 0 it stands at full height.
  p->lifeMs = 0;
  ASSERT_EQ(particle_build_renderdata(e, q, 4, &cam), 1);
  EXPECT_FLOAT_EQ(q[0].v[3].pos[1], 3.0f + 2.0f);

  // A camera-facing billboard: corners around the centre, texture top-left at the top-left.
  e = NewEmitter(12);
  p = Add(e, 10);
  p->curSize = 2;
  ASSERT_EQ(particle_build_renderdata(e, q, 4, &cam), 1);
  EXPECT_FLOAT_EQ(q[0].v[0].pos[0], -1.0f);
  EXPECT_FLOAT_EQ(q[0].v[0].pos[1], -1.0f);
  EXPECT_FLOAT_EQ(q[0].v[2].pos[0], 1.0f);
  EXPECT_FLOAT_EQ(q[0].v[2].pos[1], 1.0f);
  EXPECT_FLOAT_EQ(q[0].v[3].uv[0], 0.0f);
  EXPECT_FLOAT_EQ(q[0].v[3].uv[1], 0.0f);
  EXPECT_FLOAT_EQ(q[0].v[0].uv[1], 1.0f);

  // Room for 8 of 10: nothing is written.
  for (int i = 0; i < 9; i++) Add(e, 5);
  ParticleQuad room[8];
  EXPECT_EQ(particle_build_renderdata(e, room, 8, &cam), -1);
  // Without a camera above it the emitter builds no quads.
  e->viewIndex = -1;
  EXPECT_EQ(particle_build_renderdata(e, nullptr, 0, nullptr), 0);
}

// Every field of a billboard's record: corners around the placed centre (emitter transform by
// vm_mode), the faded colour at each corner, the texture rectangle with v1 at the bottom; a
// second particle of another turn gets its own axes, a standing one rises from its centre and an
// animated one shows its frame's cell.
TEST_F(BuildTest, BillboardRecordsCarryEveryField) {
  struct Case {
    const char* name;
    int type, vmMode, animated;
    float centre[3];  // the first particle's centre after the emitter transform
    float bottom, top;
    float uv[4];  // u0 v0 u1 v1
  };
  const Case cases[] = {
      {"plain", PARTICLE_TYPE_BILLBOARD, 0, 0, {10, 20, 30}, -1, 1, {0.25f, 0.5f, 0.375f, 0.75f}},
      {"translated",
       PARTICLE_TYPE_BILLBOARD,
       2,
       0,
       {11, 22, 33},
       -1,
       1,
       {0.25f, 0.5f, 0.375f, 0.75f}},
      {"turned", PARTICLE_TYPE_BILLBOARD, 1, 0, {-19, 12, 33}, -1, 1, {0.25f, 0.5f, 0.375f, 0.75f}},
      {"standing", PARTICLE_TYPE_STANDING, 0, 0, {10, 20, 30}, 0, 2, {0.25f, 0.5f, 0.375f, 0.75f}},
      {"animated", PARTICLE_TYPE_BILLBOARD, 0, 1, {10, 20, 30}, -1, 1, {0.5f, 0.5f, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleEmitter* e = NewEmitter(4);
    e->type = c.type;
    e->vm_mode = c.vmMode;
    e->xsize = 2;
    e->scale = 1;
    // A quarter turn about z (columns x -> y, y -> -x) and an offset.
    e->world.rot = Mat3{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    e->world.pos = {1, 2, 3};
    if (c.vmMode == 2) e->world.rot = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    if (c.animated) {
      e->imagemode = 1;
      e->numFrames = 4;
      e->frameTimeMS = 100;
      e->frameDim[0] = e->frameDim[1] = 2;
    }
    for (int i = 0; i < 2; i++) {
      Particle* p = Add(e, 330, 0);
      p->animOffsetMs = 50;
      p->curSize = 2;
      const float at[3] = {10, 20, 30};
      memcpy(p->curPos, at, sizeof at);
      const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.8f};
      memcpy(p->rgba, rgba, sizeof rgba);
      p->fade = 0.5f;
      p->uv0[0] = 0.25f;
      p->uv0[1] = 0.5f;
      p->uvStep[0] = 0.125f;
      p->uvStep[1] = 0.25f;
      p->theta = i == 0 ? 0.0f : 90.0f;
    }
    ParticleQuad q[2];
    ASSERT_EQ(particle_build_renderdata(e, q, 2, &cam), 2);
    // x half-width 2 (xsize 2, size 2) along the camera's x; the second particle's axes are turned
    // a quarter: x along +y, y along -x.
    const float sx[4] = {-2, 2, 2, -2};
    const float sy[4] = {c.bottom, c.bottom, c.top, c.top};
    const float u[4] = {c.uv[0], c.uv[2], c.uv[2], c.uv[0]};
    const float v[4] = {c.uv[3], c.uv[3], c.uv[1], c.uv[1]};
    for (int k = 0; k < 4; k++) {
      SCOPED_TRACE(k);
      const ParticleVertex& a = q[0].v[k];
      EXPECT_FLOAT_EQ(a.pos[0], c.centre[0] + sx[k]);
      EXPECT_FLOAT_EQ(a.pos[1], c.centre[1] + sy[k]);
      EXPECT_FLOAT_EQ(a.pos[2], c.centre[2]);
      const ParticleVertex& b = q[1].v[k];
      EXPECT_NEAR(b.pos[0], c.centre[0] - sy[k], 1e-5f);
      EXPECT_NEAR(b.pos[1], c.centre[1] + sx[k], 1e-5f);
      EXPECT_FLOAT_EQ(b.pos[2], c.centre[2]);
      for (const ParticleVertex* x : {&a, &b}) {
        EXPECT_FLOAT_EQ(x->color[0], 0.1f);
        EXPECT_FLOAT_EQ(x->color[1], 0.2f);
        EXPECT_FLOAT_EQ(x->color[2], 0.3f);
        EXPECT_FLOAT_EQ(x->color[3], 0.4f);
        EXPECT_FLOAT_EQ(x->uv[0], u[k]);
        EXPECT_FLOAT_EQ(x->uv[1], v[k]);
      }
    }
  }
}

TEST_F(BuildTest, AnimatedFramesPickTheirCell) {
  ParticleEmitter* e = NewEmitter(4);
  e->imagemode = 1;
  e->numFrames = 4;
  e->frameTimeMS = 100;
  e->frameDim[0] = e->frameDim[1] = 2;
  Particle* p = Add(e, 330);
  p->animOffsetMs = 50;
  ParticleQuad q;
  ParticleQuadFillUV(e, p, &q);
  // Frame 3: column 1, row 1; C3 holds the top-left corner.
  EXPECT_FLOAT_EQ(q.v[3].uv[0], 0.5f);
  EXPECT_FLOAT_EQ(q.v[3].uv[1], 0.5f);
  p->ageMs = 400;
  ParticleQuadFillUV(e, p, &q);
  EXPECT_FLOAT_EQ(q.v[3].uv[0], 0.0f);
  EXPECT_FLOAT_EQ(q.v[3].uv[1], 0.0f);
  // A grid of 0 counts as one cell: finite coordinates.
  e->frameDim[0] = e->frameDim[1] = 0;
  ParticleQuadFillUV(e, p, &q);
  for (const ParticleVertex& v : q.v) {
    EXPECT_TRUE(std::isfinite(v.uv[0]) && std::isfinite(v.uv[1]));
  }
}

}  // namespace
