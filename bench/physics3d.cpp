// 3D physics: one frame's step of 200 dynamic boxes over a static mesh of 1,000 triangles with 20
// kinematic bodies following their parents, against the same bare Bullet world stepped
// directly; and creating, launching and freeing 100 three-shape bodies against making and
// deleting the same Bullet objects by hand. Both sides allocate through the pools (Bullet's
// allocator is routed there once the layer starts).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "core/mempool.h"
#include "core/strcopy.h"
#include "objects/obj.h"
#include "objects/objvel.h"
#include "objects/physics3d.h"

namespace {

// The pools are set up once per process, while the layer on top of them is rebuilt for each run.
std::once_flag gInit;

// The game's pools, a fresh object tree and the physics layer with "default" only.
void FreshLayer() {
  std::call_once(gInit, [] { MMS_InitDefault(); });
  // Whatever an earlier run left is shut down first, physics before the objects it hangs on, so
  // each run starts from an empty tree.
  Physics3D_Shutdown();
  ObjShutdown();
  ObjInit();
  ObjReset(0);
  ObjCreateRoots();
  Physics3D_Enable();
  const Vec3 g = {0, -10, 0};
  Physics3D_SetParams(16, &g, 0);
  Physics3D_Init();
}

void Teardown() {
  Physics3D_Shutdown();
  ObjShutdown();
}

// A floor of 1,000 triangles (25 x 20 quads of 2 x 2 units) as vertex triples.
std::vector<float> FloorTriangles() {
  // 500 quads of two triangles give 3,000 vertices, or 9,000 floats, with x from -25 to 25 and z
  // from -20 to 20.
  std::vector<float> v;
  for (int i = 0; i < 25; i++) {
    for (int k = 0; k < 20; k++) {
      const float x0 = -25.0f + 2 * i, z0 = -20.0f + 2 * k, x1 = x0 + 2, z1 = z0 + 2;
      // Both triangles wind the same way, so their normals point up (+y), towards the boxes.
      const float q[6][3] = {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1},
                             {x0, 0, z0}, {x1, 0, z1}, {x1, 0, z0}};
      for (const auto& c : q) v.insert(v.end(), c, c + 3);
    }
  }
  return v;
}

// Columns are 2.5 apart, rows 7.5, and each 64 boxes start a new layer 1.5 higher; the integer
// divisions matter. Box 70 is column 6, row 0, layer 1: (-5, 2.5, -15). Unit boxes therefore start
// clear of each other and of the floor.
btVector3 BoxAt(int i) {
  return btVector3(-20.0f + 2.5f * static_cast<float>(i % 16), 1.0f + 1.5f * (i / 64),
                   -15.0f + 2.5f * static_cast<float>((i / 16) % 4) * 3);
}
// A row at z = 18, away from the boxes, whose last row is centred on z = 7.5.
btVector3 KinematicAt(int i) { return btVector3(-20.0f + 2.0f * i, 3.0f, 18.0f); }

// A folder placed through a velocity channel.
Obj* Parent(const btVector3& at) {
  Obj* parent = nullptr;
  ObjCreate(&parent, OBJSUB_GROUP, sizeof(ObjGroup), 1);
  Obj* vel = nullptr;
  // Made at the full ObjVel size, which is what allows the cast below.
  ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
  ObjAppendChild(parent, vel);
  ObjVel* v = reinterpret_cast<ObjVel*>(vel);
  v->position = Vec3{at.x(), at.y(), at.z()};
  // The matrix is built from the position, so this has to follow the assignment above.
  ObjVelBuildMatrix(v);
  return parent;
}

void Step200(benchmark::State& state) {
  FreshLayer();
  const std::vector<float> floor = FloorTriangles();
  Obj* ground = nullptr;
  Physics3D_CreateObj(&ground, nullptr, PHYS3D_STATIC, 0);
  // The count is in vertices: 9,000 floats over 3 is 3,000, each taking 12 bytes.
  Physics3D_AddStaticMesh(ground, static_cast<int>(floor.size() / 3), 12, floor.data(), 0, 0,
                          nullptr, nullptr);
  Physics3D_Launch(ground, nullptr);
  for (int i = 0; i < 200; i++) {
    Obj* phys = nullptr;
    // The body goes into its parent's child list, and the parent carries the position; the peer
    // gives the same point to the motion state instead.
    Physics3D_CreateObj(&phys, ObjChildList(Parent(BoxAt(i))), PHYS3D_DYNAMIC, 0);
    Physics3D_AddBox(phys, 1, 1, 1, 1, nullptr);
    Physics3D_Launch(phys, nullptr);
  }
  for (int i = 0; i < 20; i++) {
    Obj* phys = nullptr;
    Physics3D_CreateObj(&phys, ObjChildList(Parent(KinematicAt(i))), PHYS3D_KINEMATIC, 0);
    Physics3D_AddBox(phys, 0, 1, 1, 1, nullptr);
    Physics3D_Launch(phys, nullptr);
  }
  Physics3D_Step(16);  // from here on one 16 ms step a call
  for (auto _ : state) benchmark::DoNotOptimize(Physics3D_Step(16));
  Teardown();
}
BENCHMARK(Step200);

void Step200_Peer(benchmark::State& state) {
  FreshLayer();  // the same pools and allocator
  // Locals are destroyed in reverse order, so the world goes before the solver, broadphase,
  // dispatcher and configuration it points to.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -10, 0));
  const std::vector<float> floor = FloorTriangles();
  btTriangleMesh mesh(true, false);
  for (size_t t = 0; t < floor.size(); t += 9) {
    // The last argument merges equal vertices: the quads share corners, so the 3,000 vertices
    // shrink to the grid's 26 x 21 = 546.
    mesh.addTriangle(btVector3(floor[t], floor[t + 1], floor[t + 2]),
                     btVector3(floor[t + 3], floor[t + 4], floor[t + 5]),
                     btVector3(floor[t + 6], floor[t + 7], floor[t + 8]), true);
  }
  std::vector<btCollisionShape*> shapes;
  std::vector<btRigidBody*> bodies;
  auto add = [&](btCollisionShape* child, float mass, const btVector3& at, int flags) {
    btCompoundShape* compound = new btCompoundShape(true);
    btTransform local;
    local.setIdentity();
    compound->addChildShape(local, child);
    shapes.push_back(child);
    // A compound does not own its children, so both pointers are kept for deletion at the end.
    shapes.push_back(compound);
    btVector3 inertia(0, 0, 0);
    // With mass 0 the inertia stays zero, which Bullet takes as a body that forces do not move.
    if (mass > 0) compound->calculateLocalInertia(mass, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(at);
    btRigidBody* b = new btRigidBody(mass, new btDefaultMotionState(start), compound, inertia);
    // Flags must be set before addRigidBody, which picks the collision group and mask from them.
    // The dynamic boxes pass 0 and may fall asleep.
    if (flags) {
      b->setActivationState(DISABLE_DEACTIVATION);
      b->setCollisionFlags(b->getCollisionFlags() | flags);
    }
    world.addRigidBody(b);
    bodies.push_back(b);
  };
  // The shape keeps a pointer to the mesh, so the mesh must outlive it.
  add(new btBvhTriangleMeshShape(&mesh, true, true), 0, btVector3(0, 0, 0),
      btCollisionObject::CF_STATIC_OBJECT);
  for (int i = 0; i < 200; i++) add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1, BoxAt(i), 0);
  for (int i = 0; i < 20; i++) {
    add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 0, KinematicAt(i),
        btCollisionObject::CF_KINEMATIC_OBJECT);
  }
  // 0.016 s is shorter than the fixed 1/60 s, so Bullet carries time over: this first call banks
  // 0.016 s without a substep, and the next reaches 0.032 s and runs one.
  world.stepSimulation(0.016f, 1, 1.0f / 60.0f);
  for (auto _ : state) benchmark::DoNotOptimize(world.stepSimulation(0.016f, 1, 1.0f / 60.0f));
  for (btRigidBody* b : bodies) {
    world.removeRigidBody(b);
    delete b->getMotionState();
    delete b;
  }
  // Shapes are deleted only once no body uses them.
  for (btCollisionShape* s : shapes) delete s;
  Teardown();
}
BENCHMARK(Step200_Peer);

void Launch100(benchmark::State& state) {
  FreshLayer();
  std::vector<Obj*> parents;
  // The parents are made once and reused, so their cost stays out of the timing.
  for (int i = 0; i < 100; i++) parents.push_back(Parent(btVector3(0, 5, 0)));
  const Mat34* none = nullptr;
  for (auto _ : state) {
    for (int i = 0; i < 100; i++) {
      Obj* phys = nullptr;
      Physics3D_CreateObj(&phys, ObjChildList(parents[i]), PHYS3D_STATIC, 0);
      Physics3D_AddSphere(phys, 1, 0.5f, none);
      Physics3D_AddBox(phys, 1, 1, 1, 1, none);
      Physics3D_AddBox(phys, 1, 2, 0.5f, 1, none);
      Physics3D_Launch(phys, nullptr);
      ObjKill(phys);
    }
    // Runs once per pass, after all 100 launches, much as the peer fills its list before deleting.
    ObjFreeKilled();
  }
  Teardown();
}
BENCHMARK(Launch100);

void Launch100_Peer(benchmark::State& state) {
  FreshLayer();
  Physics3DWorld* w = Physics3D_GetWorld(nullptr);
  btTransform start;
  start.setIdentity();
  start.setOrigin(btVector3(0, 5, 0));
  btTransform local;
  local.setIdentity();
  std::vector<btRigidBody*> made;
  // Reserved up front so that push_back does not allocate in the timed loop; clear() keeps the
  // capacity.
  made.reserve(100);
  for (auto _ : state) {
    for (int i = 0; i < 100; i++) {
      btCollisionShape* a = new btSphereShape(0.5f);
      btCollisionShape* b = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
      // Bullet takes half extents, so the layer's 2 x 0.5 x 1 box becomes 1, 0.25, 0.5.
      btCollisionShape* c = new btBoxShape(btVector3(1.0f, 0.25f, 0.5f));
      btCompoundShape* compound = new btCompoundShape(true);
      compound->addChildShape(local, a);
      compound->addChildShape(local, b);
      compound->addChildShape(local, c);
      btRigidBody* body =
          new btRigidBody(0, new btDefaultMotionState(start), compound, btVector3(0, 0, 0));
      body->setActivationState(DISABLE_DEACTIVATION);
      body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
      w->dynamicsWorld->addRigidBody(body);
      made.push_back(body);
    }
    for (btRigidBody* body : made) {
      // Read before the body is deleted, as the body is the only way back to its compound; the
      // children are likewise reached through the compound and go before it.
      btCompoundShape* compound = static_cast<btCompoundShape*>(body->getCollisionShape());
      delete body->getMotionState();
      w->dynamicsWorld->removeRigidBody(body);
      delete body;
      for (int k = 0; k < compound->getNumChildShapes(); k++) delete compound->getChildShape(k);
      delete compound;
    }
    made.clear();
  }
  Teardown();
}
BENCHMARK(Launch100_Peer);

}  // namespace
