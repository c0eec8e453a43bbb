// Particles that start on the emit mesh of their FX group: the points and normals of the mesh, a
// mesh object freed while its group runs, and the object system's free pass held by the main
// thread while it waits for the worker.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/random.h"
#include "core/thread.h"
#include "core/vecmath.h"
#include "core/workerbee.h"
#include "effects/emitterstep.h"
#include "effects/particle.h"
#include "objects/fxemitter.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "objects/objvel.h"
#include "objects/objquery.h"
#include "tests/support/res_fixture.h"

namespace {

int Fixed() { return 0; }

// Ends the test program when the guarded steps hang: a deadlock fails here and now rather than
// at ctest's time limit.
class HangGuard {
 public:
  explicit HangGuard(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(m_);
          if (!cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            fprintf(stderr, "HangGuard: the guarded steps did not end within %d s\n", seconds);
            abort();
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members above are made
};

// Meshes of one triangle in a group object's emit mesh; emitters of the group.
struct EmitMeshTest : resfix::ResTest {
  std::vector<ParticleEmitter*> made;
  void SetUp() override {
    resfix::ResTest::SetUp();
    ParticleSetRand(Fixed);
    RandSeed(99);
    gParticleMode = 1;
  }
  void TearDown() override {
    for (ParticleEmitter* e : made) {
      ParticleEmitterFree(e);
      delete e;
    }
    ParticleSetRand(nullptr);
    resfix::ResTest::TearDown();
  }
  Obj* Group(Obj* mesh) {
    Obj* g = Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup));
    EXPECT_EQ(ObjFxGroupSetEmitMesh(g, mesh ? mesh->oid : 0), 0);
    return g;
  }
  // An emitter of the group at world (10, 20, 30), rate 10 ms, looping.
  ParticleEmitter* Emitter(Obj* group, int capacity = 8) {
    ParticleEmitter* e = new ParticleEmitter();
    memset(e, 0, sizeof *e);
    e->xsize = e->ysize = 1;
    e->maxParticles = capacity;
    e->lifetime = 5000;
    e->ejectionRate = 10;
    e->looping = 1;
    e->world = Mat34{{10, 20, 30}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
    e->prevWorld = e->world;
    e->frameUScale = e->frameVScale = 1;
    e->fxGroupObjId = group ? group->oid : 0;
    ParticlePoolInit(&e->pool, e->maxParticles);
    made.push_back(e);
    return e;
  }
  static std::vector<Particle*> Live(ParticleEmitter* e) {
    std::vector<Particle*> out;
    for (FlagListNode* n = e->pool.live.head; n; n = n->next)
      out.push_back(static_cast<Particle*>(n->data));
    return out;
  }
  // Started on the first triangle (a world point: the emitter's own place does not count).
  static bool OnTopTriangle(const Particle* p) {
    return fabsf(p->startPos[1] - 5.0f) < 1e-4f && p->startPos[0] >= -1e-4f &&
           p->startPos[2] >= -1e-4f && p->startPos[0] + p->startPos[2] <= 1.0001f;
  }
  // Started at the emitter's place (its pos is the origin).
  static bool AtEmitter(const Particle* p) {
    return p->startPos[0] == 10.0f && p->startPos[1] == 20.0f && p->startPos[2] == 30.0f;
  }
};

// A triangle in the plane y = 5 within x, z in [0, 1], facing down; one in the plane x = -7
// within y, z in [0, 1], facing +x.
const std::vector<float> kTop = {0, 5, 0, 1, 5, 0, 0, 5, 1};
const std::vector<float> kSide = {-7, 0, 0, -7, 1, 0, -7, 0, 1};

// Every particle starts on a point of the mesh; with rotToEmitMeshNrms its velocity and angles
// are turned by the normal (the turn carries -z onto the normal), without it they keep the
// emitter's. Particles go on spawning through a single update of many particles (more than
// one hold of the free pass) and through ParticleSpawn outside an update.
TEST_F(EmitMeshTest, ParticlesStartOnTheMeshAndTurnToItsNormalWhenAsked) {
  for (const std::vector<float>* tris : {&kTop, &kSide}) {
    Obj* mesh = MeshObject(*tris);
    ASSERT_NE(mesh, nullptr);
    Obj* group = Group(mesh);
    Vec3 normal = tris == &kTop ? Vec3{0, -1, 0} : Vec3{1, 0, 0};
    for (int turn : {0, 1}) {
      SCOPED_TRACE(testing::Message() << (tris == &kTop ? "top" : "side") << " turn " << turn);
      ParticleEmitter* e = Emitter(group, 100);
      e->rotToEmitMeshNrms = static_cast<uint8_t>(turn);
      e->vel[2] = -2;
      ASSERT_EQ(ParticleEmitterUpdate(e, 1000), 0);
      std::vector<Particle*> live = Live(e);
      ASSERT_EQ(live.size(), 100u);
      for (const Particle* p : live) {
        if (tris == &kTop) {
          ASSERT_TRUE(OnTopTriangle(p)) << p->startPos[0] << " " << p->startPos[1];
        } else {
          ASSERT_NEAR(p->startPos[0], -7.0f, 1e-4f);
          ASSERT_LE(p->startPos[1] + p->startPos[2], 1.0001f);
        }
        const float* v = p->velocity;
        if (turn) {
          EXPECT_NEAR(v[0], 2 * normal.x, 1e-4f);
          EXPECT_NEAR(v[1], 2 * normal.y, 1e-4f);
          EXPECT_NEAR(v[2], 2 * normal.z, 1e-4f);
          Vec3 expected;
          VecToEuler(&normal, &expected);
          EXPECT_NEAR(p->euler[0], expected.x, 1e-4f);
          EXPECT_NEAR(p->euler[1], expected.y, 1e-4f);
          EXPECT_NEAR(p->euler[2], expected.z, 1e-4f);
        } else {
          EXPECT_EQ(v[0], 0.0f);
          EXPECT_EQ(v[1], 0.0f);
          EXPECT_EQ(v[2], -2.0f);
          EXPECT_EQ(p->euler[0] + p->euler[1] + p->euler[2], 0.0f);
        }
      }
    }
    Particle* one = nullptr;
    ParticleEmitter* e = Emitter(group);
    ASSERT_EQ(ParticleSpawn(e, &one), 0);
    if (tris == &kTop) {
      EXPECT_TRUE(OnTopTriangle(one));
    } else {
      EXPECT_NEAR(one->startPos[0], -7.0f, 1e-4f);
    }
  }
}

// The group's mesh, or the group itself, freed while its emitters run: the next particles start
// at the emitter's place as any others do. An id that names another kind of object gives no
// point either.
TEST_F(EmitMeshTest, AMeshOrGroupFreedWhileTheGroupRunsLeavesParticlesAtTheEmitter) {
  Obj* mesh = MeshObject(kTop);
  Obj* group = Group(mesh);
  ParticleEmitter* e = Emitter(group);
  ASSERT_EQ(ParticleEmitterUpdate(e, 20), 0);
  ASSERT_EQ(Live(e).size(), 2u);
  for (const Particle* p : Live(e)) EXPECT_TRUE(OnTopTriangle(p));

  ObjKill(mesh);
  ObjFreeKilled();
  ASSERT_EQ(ObjGetById(reinterpret_cast<ObjFxGroup*>(group)->emitMeshId), nullptr);
  ASSERT_EQ(ParticleEmitterUpdate(e, 20), 0);
  std::vector<Particle*> live = Live(e);
  ASSERT_EQ(live.size(), 4u);
  EXPECT_TRUE(AtEmitter(live[2]) && AtEmitter(live[3]));

  Obj* other = Make(OBJSUB_VEL, nullptr, sizeof(ObjVel));
  ObjFxGroupSetEmitMesh(group, other->oid);
  ASSERT_EQ(ParticleEmitterUpdate(e, 10), 0);
  EXPECT_TRUE(AtEmitter(Live(e).back()));

  ObjKill(group);
  ObjFreeKilled();
  ASSERT_EQ(ParticleEmitterUpdate(e, 10), 0);
  live = Live(e);
  ASSERT_EQ(live.size(), 6u);
  EXPECT_TRUE(AtEmitter(live.back()));
}

// The main thread holds the free pass while it waits at the barrier for the emitter's job, on
// the worker thread and run on the main thread itself: the job gives the mesh up for that update
// (its particles start at the emitter) and the barrier returns. Once the pass is free again the
// particles start on the mesh.
TEST_F(EmitMeshTest, NoDeadlockWhenTheMainThreadHoldsTheFreePassAtTheBarrier) {
  Obj* group = Group(MeshObject(kTop));
  ASSERT_EQ(WorkerBee_Init(), 0);
  for (int help : {0, 1}) {
    SCOPED_TRACE(help ? "the job on the main thread" : "the job on the worker");
    ParticleEmitter* e = Emitter(group);
    if (help) {
      // The worker is kept busy, so that the main thread takes the emitter's job itself.
      const int busy = WorkerBeeSubmit([](void*) { usleep(100000); }, nullptr, 0);
      for (int i = 0; i < 1000 && WorkerBeeJobState(busy) == WORKERBEE_QUEUED; i++) usleep(1000);
      ASSERT_EQ(WorkerBeeJobState(busy), WORKERBEE_RUNNING);
    }
    {
      HangGuard guard(20);
      ASSERT_EQ(ObjFreePassTryLock(), MUTEX_OK);
      ASSERT_EQ(ParticleEmitterSubmitUpdate(e, 30, 0), 0);
      WorkerBeeUpdate(help);
      ObjFreePassUnlock();
    }
    std::vector<Particle*> live = Live(e);
    ASSERT_EQ(live.size(), 3u);
    for (const Particle* p : live) EXPECT_TRUE(AtEmitter(p));
    ASSERT_EQ(ParticleEmitterSubmitUpdate(e, 20, 0), 0);
    WorkerBeeUpdate(help);
    live = Live(e);
    ASSERT_EQ(live.size(), 5u);
    EXPECT_TRUE(OnTopTriangle(live[3]) && OnTopTriangle(live[4]));
  }
  WorkerBee_Shutdown();
}

}  // namespace
