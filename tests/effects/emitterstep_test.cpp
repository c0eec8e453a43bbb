#include "effects/emitterstep.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "core/frameclock.h"
#include "core/workerbee.h"
#include "objects/ground.h"
#include "objects/objgroup.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/resinst.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/res_fixture.h"

namespace {

struct EmitterStepTest : objfix::ObjectsTest {
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    ObjParticleEmitterRegister();
    RecordRender();
    ASSERT_EQ(WorkerBee_Init(), 0);
  }
  void TearDown() override {
    WorkerBee_Shutdown();
    objfix::ObjectsTest::TearDown();
  }
  // An emitter of the kind placed at (x, 0, 0) by a transform child.
  ObjParticleEmitter* Emitter(int type, float x) {
    ObjParticleEmitter* e = reinterpret_cast<ObjParticleEmitter*>(
        Make(OBJSUB_PARTEMITTER, nullptr, sizeof(ObjParticleEmitter)));
    e->emitter.type = type;
    Obj* t = Make(OBJSUB_TRANSFORM, &e->obj, sizeof(ObjTransform));
    Mat34 m;
    const Vec3 at = {x, 0, 0};
    Mat34Compose(&m, nullptr, &at, nullptr);
    ObjTransformSet(t, &m);
    return e;
  }
};

TEST_F(EmitterStepTest, KeepsThePreviousWorldAndJoinsItsViewUnlessItsParticlesAreObjects) {
  ObjParticleEmitter* quads = Emitter(0, 3);
  ObjParticleEmitter* meshes = Emitter(PARTICLE_TYPE_MESH, 5);
  quads->emitter.world.pos = {-1, 0, 0};
  for (ObjParticleEmitter* e : {quads, meshes}) {
    ObjGetSubtypeOps(OBJSUB_PARTEMITTER)->step(&e->obj, nullptr, 1);
  }
  WorkerBeeUpdate(1);
  EXPECT_EQ(quads->emitter.prevWorld.pos.x, -1.0f);
  EXPECT_EQ(quads->emitter.world.pos.x, 3.0f);
  EXPECT_EQ(meshes->emitter.world.pos.x, 5.0f);
  EXPECT_EQ(quads->emitter.viewIndex, 1);
  ASSERT_EQ(objfix::gRenderLog.added.size(), 1u);
  EXPECT_EQ(objfix::gRenderLog.added[0], std::make_pair(1, quads->obj.oid));
  // The worker job ran: it rebuilt the render data (none: the emitter has no particles); object
  // particles never reach the job.
  EXPECT_EQ(quads->emitter.renderCount, 0);
  EXPECT_EQ(meshes->emitter.renderCount, 0);

  // A second frame moves the current matrix into the previous one.
  ObjParticleEmitterStep(&quads->obj, nullptr, 1);
  WorkerBeeUpdate(1);
  EXPECT_EQ(quads->emitter.prevWorld.pos.x, 3.0f);
  EXPECT_EQ(objfix::gRenderLog.added.size(), 1u) << "already in its view";
}

// Every kind of emitter advances by the clock its realtime byte names: 0 game, 1 real, 2 the
// alternate clock in the worker job; object particles (main thread) take the real clock for any
// byte but 0.
TEST_F(EmitterStepTest, EmittersAdvanceByTheClockTheyName) {
  FrameClock.gameMs = 16;
  FrameClock.realMs = 20;
  FrameClock.altMs = 40;
  const struct {
    int type;
    uint32_t expect[3];  // by clock byte 0, 1, 2
  } kinds[] = {
      {0, {16, 20, 40}}, {PARTICLE_TYPE_MESH, {16, 20, 20}}, {PARTICLE_TYPE_ACTOR, {16, 20, 20}}};
  for (const auto& k : kinds) {
    for (uint8_t clock = 0; clock < 3; clock++) {
      ObjParticleEmitter* e = Emitter(k.type, 0);
      e->emitter.realtime = clock;
      e->emitter.ejectionMode = 2;  // emits nothing; only its clock moves
      ObjParticleEmitterStep(&e->obj, nullptr, 1);
      WorkerBeeUpdate(1);
      EXPECT_EQ(k.expect[clock], e->emitter.elapsedMs) << "type " << k.type << ", clock " << +clock;
    }
  }
  FrameClock.gameMs = FrameClock.realMs = FrameClock.altMs = 0;
}

// More emitters than one batch holds all advance by the frame's barrier, and a batch that a
// worker shutdown dropped before its job ran does not swallow the next frame's emitters.
TEST_F(EmitterStepTest, EveryEmitterOfAFrameAdvancesWhateverTheBatches) {
  const int n = PARTICLE_UPDATE_BATCH * 2 + 5;
  std::vector<ParticleEmitter> list(static_cast<size_t>(n));
  for (ParticleEmitter& e : list) {
    memset(&e, 0, sizeof e);
    e.ejectionMode = 2;  // emits nothing; only its clock moves
  }
  for (ParticleEmitter& e : list) ASSERT_EQ(ParticleEmitterSubmitUpdate(&e, 16, 0), 0);
  WorkerBeeUpdate(1);
  for (int i = 0; i < n; i++) ASSERT_EQ(list[i].elapsedMs, 16u) << i;

  // Stop the worker with a batch still queued behind a slow job: its emitters are lost with it,
  // the next frame's are not.
  WorkerBeeSubmit([](void*) { usleep(50000); }, nullptr, 0);
  ParticleEmitterSubmitUpdate(&list[0], 16, 0);
  WorkerBee_Shutdown();
  ASSERT_EQ(list[0].elapsedMs, 16u) << "the queued batch never ran";
  ASSERT_EQ(WorkerBee_Init(), 0);
  for (ParticleEmitter& e : list) e.elapsedMs = 100;
  for (ParticleEmitter& e : list) ParticleEmitterSubmitUpdate(&e, 16, 0);
  WorkerBeeUpdate(1);
  for (int i = 0; i < n; i++) ASSERT_EQ(list[i].elapsedMs, 116u) << i;
}

// The object tree is the main thread's. An emitter that its worker update finishes asks for its
// kill: the object lives on after the job and dies at its next step. An emitter waiting for its
// start counts down on the main thread, so that the end of the wait unfreezes its velocity
// children there even while the worker is busy.
TEST_F(EmitterStepTest, TheWorkerNeverTouchesTheObjectTree) {
  ObjParticleEmitter* done = Emitter(0, 0);
  done->emitter.selfObj = &done->obj;
  done->emitter.totalParticles = 3;
  done->emitter.emittedCount = 3;  // all emitted, none left alive
  ObjParticleEmitterStep(&done->obj, nullptr, 1);
  WorkerBeeUpdate(1);
  EXPECT_FALSE(done->obj.lnk.flags & OBJ_FLAG_DEAD) << "killed from the worker job";
  EXPECT_EQ(done->emitter.killRequested, 1);
  ObjParticleEmitterStep(&done->obj, nullptr, 1);
  EXPECT_TRUE(done->obj.lnk.flags & OBJ_FLAG_DEAD);
  WorkerBeeUpdate(1);

  // The same emitter advanced on the main thread (an action ages it) dies at once.
  ObjParticleEmitter* aged = Emitter(0, 0);
  aged->emitter.selfObj = &aged->obj;
  aged->emitter.totalParticles = 1;
  aged->emitter.emittedCount = 1;
  ParticleEmitterUpdate(&aged->emitter, 16);
  EXPECT_TRUE(aged->obj.lnk.flags & OBJ_FLAG_DEAD);

  ObjParticleEmitter* delayed = Emitter(0, 0);
  delayed->emitter.selfObj = &delayed->obj;
  delayed->emitter.startDelayMs = 10;
  delayed->emitter.ejectionMode = 2;
  ObjVel* vel = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, &delayed->obj, sizeof(ObjVel)));
  vel->flags = OBJVEL_FROZEN;
  std::atomic<bool> release{false};
  WorkerBeeSubmit(
      [](void* flag) {
        while (!static_cast<std::atomic<bool>*>(flag)->load()) usleep(1000);
      },
      &release, 0);
  FrameClock.gameMs = 16;
  ObjParticleEmitterStep(&delayed->obj, nullptr, 1);
  const uint32_t flagsAfterStep = vel->flags;
  release = true;
  WorkerBeeUpdate(1);
  FrameClock.gameMs = 0;
  EXPECT_EQ(flagsAfterStep & OBJVEL_FROZEN, 0u) << "the wait ended on the worker";
  EXPECT_EQ(delayed->emitter.startDelayMs, 0);
}

// Particles placed on the ground are placed in the worker's jobs, while the main thread goes on
// with its frame: it instantiates packs with a ground mesh, shows and hides grounds by their
// group and probes the ground itself. A ground killed before the frame leaves the list in
// whichever probe meets it first.
struct GroundEmitterTest : resfix::ResTest {
  void SetUp() override {
    resfix::ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    ParticleSetRand([] { return 0; });
    gParticleMode = 1;
    ASSERT_EQ(WorkerBee_Init(), 0);
  }
  void TearDown() override {
    WorkerBee_Shutdown();
    ParticleSetRand(nullptr);
    resfix::ResTest::TearDown();
  }
};

TEST_F(GroundEmitterTest, ParticlesFindTheGroundWhileTheFrameInstantiatesGrounds) {
  // The pack "yard": two grounds of 2,048 triangles at height 0 around the origin, the second
  // of the group "gates" (hidden from probes until shown).
  ResNode* yard = MakeRes(RESSUB_GROUP, "yard");
  for (const char* name : {"floor", "gate"}) {
    ResNode* ground = MakeRes(RESSUB_GROUNDCOL, name,
                              packwrite::GroundPayload(packwrite::GridMesh(32, 64), name));
    IListUnlink(&ground->lnk);
    IListAppend(ResChildList(yard), &ground->lnk);
    if (name[0] == 'g') ResParseDcParams(".dc(sgroup=gates)", &ground->params);
  }
  ASSERT_EQ(0, ResInstantiate("yard", nullptr, 0, nullptr));
  Obj* gone = nullptr;
  ASSERT_EQ(0, ResInstantiate("yard", nullptr, 0, &gone));
  ObjKill(gone);
  ObjFreeKilled();

  // Emitters 10 above the ground, each placing all its 256 particles at every update.
  std::vector<ParticleEmitter> emitters(4);
  for (ParticleEmitter& e : emitters) {
    memset(&e, 0, sizeof e);
    e.xsize = e.ysize = 1;
    e.maxParticles = 256;
    e.looping = 1;
    e.lifetime = 5000;
    e.groundCol = 1;
    e.world.rot = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    e.world.pos = {0.3f, 10, 0.7f};  // inside a triangle of the grid
    e.prevWorld = e.world;
    ParticlePoolInit(&e.pool, e.maxParticles);
  }
  const int frames = 3, packsAFrame = 4;
  for (int frame = 0; frame < frames; frame++) {
    for (ParticleEmitter& e : emitters) ASSERT_EQ(0, ParticleEmitterSubmitUpdate(&e, 16, 0));
    for (int i = 0; i < 20; i++) {
      ObjGroundColClearFlagsByGroup("gates", GROUND_FLAG_NO_PROBE);
      ObjGroundColSetFlagsByGroup("gates", GROUND_FLAG_NO_PROBE);
    }
    for (int i = 0; i < packsAFrame; i++) ASSERT_EQ(0, ResInstantiate("yard", nullptr, 0, nullptr));
    const Vec3 at = {0.3f, 50, 0.7f};
    Vec3 hit;
    Obj* owner = nullptr;
    EXPECT_EQ(1, ObjGroundProbe(&at, &hit, nullptr, &owner, 0));
    EXPECT_NE(nullptr, owner);
    WorkerBeeUpdate(1);
  }
  EXPECT_EQ(2 * (1 + frames * packsAFrame), ObjGroundColListCount());
  // Every particle found the ground: it starts on it (world space), not at the emitter's height.
  for (ParticleEmitter& e : emitters) {
    EXPECT_EQ(256, e.pool.liveCount);
    for (FlagListNode* n = e.pool.live.head; n; n = n->next) {
      ASSERT_FLOAT_EQ(0, static_cast<Particle*>(n->data)->startPos[1]);
    }
    ParticleEmitterFree(&e);
  }
}

}  // namespace
