// 3D physics with the layer switched on in a fixture (and one table with it off): worlds and
// stepping on a fake clock, launches, materials and vehicles read from temporary roots, joints,
// and imports of ".bullet" files written by Bullet's own serializer.
#include "objects/physics3d.h"

#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/gamelog.h"
#include "core/hashtable2d.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispsetup.h"
#include "objects/ground.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/physics3d_lib.h"
#include "objects/res.h"
#include "objects/resinst.h"
#include "tests/support/fake_clock.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

using packwrite::Bytes;

// All three parts are null, and the joint tests pass the result as the frame on both bodies, so
// both frames sit at their body's origin.
Mat34 Identity() {
  Mat34 m;
  Mat34Compose(&m, nullptr, nullptr, nullptr);
  return m;
}

// The ground payload of a square at height y (two triangles).
Bytes Floor(float half, float y) {
  // Corners are stored as eight floats each: the position, the normal (0, 1, 0) and two zeros. The
  // indices simply count 0 to 5, so the two corners on the shared diagonal are stored twice.
  packwrite::Mesh m;
  const float c[6][3] = {{-half, y, -half}, {-half, y, half}, {half, y, half},
                         {-half, y, -half}, {half, y, half},  {half, y, -half}};
  for (const auto& v : c) {
    // Must come before the insert: size / 8 is then the number of corners already stored. The
    // first corner gets 0 / 8 = 0, the last 40 / 8 = 5.
    m.indices.push_back(static_cast<uint16_t>(m.vertices.size() / 8));
    m.vertices.insert(m.vertices.end(), {v[0], v[1], v[2], 0, 1, 0, 0, 0});
  }
  return packwrite::GroundPayload(m, "floor");
}

// A ".bullet" file written by Bullet's serializer from a bare world that fill() populates.
struct BulletScene {
  // The order of these five members matters. The dispatcher takes the address of config, and the
  // world takes the addresses of the four before it; C++ builds members from top to bottom and
  // destroys them in reverse, so the world goes before the parts it points to.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<btCollisionShape*> shapes;
  std::vector<btRigidBody*> bodies;
  std::vector<btTypedConstraint*> constraints;
  // Pointers to serialized objects with the names they get in the file. The serializer keeps the
  // character pointers and not copies, so an entry has to stay unchanged until Bytes() has
  // finished.
  std::vector<std::pair<const void*, std::string>> names;

  // Takes over the shape and returns a body the scene keeps owning. Pass a shape just once, since
  // each entry in shapes is deleted; a shape used inside another one is added to shapes by hand
  // instead.
  btRigidBody* Body(btCollisionShape* shape, float mass, const btVector3& at) {
    shapes.push_back(shape);
    btVector3 inertia(0, 0, 0);
    // Mass 0 makes a static body in Bullet, which needs no inertia. The call also has to be
    // skipped because a BVH triangle mesh, which this method is given too, does not support
    // computing one.
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    btTransform t;
    t.setIdentity();
    t.setOrigin(at);
    btRigidBody* b = new btRigidBody(mass, nullptr, shape, inertia);
    // Placed before it is added, so that the broadphase gets the bounds of the final position.
    // With no motion state the constructor leaves the body at the identity.
    b->setWorldTransform(t);
    world.addRigidBody(b);
    bodies.push_back(b);
    return b;
  }
  // Both bodies of the constraint must belong to this scene's world. They have to outlive the
  // constraint, which the destructor sees to.
  void Join(btTypedConstraint* c) {
    constraints.push_back(c);
    world.addConstraint(c);
  }
  std::string Bytes() {
    btDefaultSerializer s;
    // Names are registered before the world is serialized, because the serializer looks them up
    // while it writes each object.
    for (auto& n : names) s.registerNameForPointer(n.first, n.second.c_str());
    world.serialize(&s);
    // The length is given explicitly: the file is binary and has zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(s.getBufferPointer()),
                       static_cast<size_t>(s.getCurrentBufferSize()));
  }
  // Runs while the members are still alive, so the world can be asked to let go of each item
  // first. Constraints go before the bodies they refer to, and bodies before the shapes they point
  // to; another order would leave Bullet touching freed memory.
  ~BulletScene() {
    for (auto* c : constraints) {
      world.removeConstraint(c);
      delete c;
    }
    for (auto* b : bodies) {
      world.removeRigidBody(b);
      delete b;
    }
    for (auto* s : shapes) delete s;
  }
};

// The RESSUB_PHYS payload: 64 bytes, the length at 64, the data offset at 68, the handle at 72,
// then the file.
Bytes PhysPayload(const std::string& file, uint32_t handle) {
  Bytes b(76, 0);
  // Writes the value lowest byte first, whatever the byte order of the machine. For example 0x0102
  // at 64 gives the bytes 02 01 00 00.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(64, static_cast<uint32_t>(file.size()));
  // Counted from its own field, 68 + 8 = 76 is the size of the fixed part, which is where the
  // file's first byte is inserted below.
  put(68, 8);
  put(72, handle);
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

// Gives each test a running physics layer with a default world, on temporary roots and a fake
// clock. Distances are plain units; the objects' rates are per millisecond, while Bullet's are per
// second.
class Physics3D : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    const std::string source = testenv::SourceDataDir();
    // The header goes into the temporary root before CoreRTDT_Init(), since the material and
    // vehicle records are read by the types it declares.
    testenv::WriteFile(roots_.data("prod/headers/core_rtdt_datatypes.h"),
                       testenv::ReadFile(source + "/prod/headers/core_rtdt_datatypes.h"));
    ASSERT_EQ(0, CoreRTDT_Init());
    ASSERT_EQ(0, ObjCreateRoots());
    // Has to come before Physics3D_Init(), which answers -1 while the layer is off.
    Physics3D_Enable();
    const Vec3 g = {0, -10, 0};
    // The step is 16 ms and gravity is 10 units per second squared downwards. The step counts and
    // resting times expected below are worked out from these two numbers, so changing either one
    // changes them.
    Physics3D_SetParams(16, &g, 0);
    ASSERT_EQ(0, Physics3D_Init());
  }
  void TearDown() override {
    FreeHandles();
    Physics3D_Shutdown();
    Physics3D_Disable();
    // A leak check for the whole fixture: a test that loads a Bullet file without freeing it or
    // putting its handle in handles_ fails here.
    EXPECT_EQ(0, Physics3D_BulletFileCount());
    CoreRTDT_Shutdown();
    ResTest::TearDown();
  }
  // A folder at a place (through a velocity channel), optionally with a rotation.
  Obj* Parent(const char* name, Vec3 at, Vec3 turn = {0, 0, 0}, ObjVel** velOut = nullptr) {
    Obj* parent = Folder(name);
    Obj* vel = nullptr;
    // The channel is what carries the position. Its fields are just inputs, and
    // ObjVelBuildMatrix() turns them into the matrix, so a test that moves the channel later has
    // to call it again.
    ObjCreateUnlinked(&vel, OBJSUB_VEL, sizeof(ObjVel));
    ObjAppendChild(parent, vel);
    ObjVel* v = reinterpret_cast<ObjVel*>(vel);
    v->position = at;
    v->rotation = turn;
    ObjVelBuildMatrix(v);
    if (velOut) *velOut = v;
    return parent;
  }
  // Creates, fills and launches a cube in the order the layer needs: a dynamic object without a
  // shape cannot be launched. The size is the full edge, so a cube of 1 rests with its centre 0.5
  // above the floor. A null world means the default one. Null is returned when no object was
  // created; a refused box or launch fails the test but still returns the object.
  Obj* Body(Obj* parent, int kind, float mass = 1, float size = 1, const char* world = nullptr) {
    Obj* phys = nullptr;
    EXPECT_EQ(0, Physics3D_CreateObj(&phys, parent ? ObjChildList(parent) : nullptr, kind, 0));
    if (!phys) return nullptr;
    EXPECT_EQ(0, Physics3D_AddBox(phys, mass, size, size, size, nullptr));
    EXPECT_EQ(0, Physics3D_Launch(phys, world));
    return phys;
  }
  // A ground 100 units wide at height 0. The parameters are what ask for a physics body, so they
  // are put on the resource before the ground is created from it and set up.
  Obj* GroundWithBody(const char* params) {
    ResNode* res = MakeRes(RESSUB_GROUNDCOL, "floor", Floor(50, 0));
    ResParseDcParams(params, &res->params);
    Obj* g = nullptr;
    ObjGroundCreate(&g, res, OBJ_PLACE_APPEND);
    ObjGroundColSetup(g);
    return g;
  }
  // The default of 16 ms equals the fixed step, so a frame normally makes one step. The first
  // frame after the start makes none in the default world, as its time is carried over.
  void Frames(int n, int ms = 16) {
    for (int i = 0; i < n; i++) Physics3D_Step(ms);
  }
  static btRigidBody* Rigid(Obj* phys) { return reinterpret_cast<ObjPhys3D*>(phys)->rigidBody; }
  void WriteMaterial(const std::string& file, const std::string& text) {
    testenv::WriteFile(roots_.data("prod/conf/phys_mat/" + file), text);
  }
  // Loads the file first, because the payload stores the handle of the parsed file next to the
  // bytes. The handle is kept in handles_, which frees it at TearDown() at the latest, so a test
  // must not free it on its own.
  ResNode* BulletRes(const char* name, const std::string& file) {
    const uint32_t h = Physics3D_LoadBulletFile(reinterpret_cast<const uint8_t*>(file.data()),
                                                static_cast<uint32_t>(file.size()));
    EXPECT_NE(0u, h) << testenv::ReadGameLog();
    handles_.push_back(h);
    return MakeRes(RESSUB_PHYS, name, PhysPayload(file, h));
  }
  // Clearing the list makes a second call do nothing. A test may therefore call this early to drop
  // the parsed files, and TearDown() and the destructor can call it again.
  void FreeHandles() {
    for (uint32_t h : handles_) Physics3D_FreeBulletFile(h);
    handles_.clear();
  }
  ~Physics3D() override { FreeHandles(); }

  testenv::FakeClock clock_;
  std::vector<uint32_t> handles_;
};

// ---- Disabled ---------------------------------------------------------------------------------

TEST(Physics3DOff, EveryOperationAnswersMinusOneAndNothingIsLogged) {
  testenv::TruncateGameLog();
  EXPECT_EQ(0, Physics3D_IsEnabled());
  EXPECT_EQ(-1, Physics3D_Init());
  // Starts as a value that is not null, so the check below proves that the refused call wrote null
  // to it and did not just leave it alone.
  Obj* out = reinterpret_cast<Obj*>(0x1);
  EXPECT_EQ(-1, Physics3D_CreateObj(&out, nullptr, PHYS3D_DYNAMIC, 0));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(-1, Physics3D_CreateWorld("default"));
  EXPECT_EQ(-1, Physics3D_Step(16));
  EXPECT_EQ(-1, Physics3D_ResetWorlds());
  const Vec3 g = {0, -1, 0};
  EXPECT_EQ(-1, Physics3D_SetWorldGravity(&g, nullptr));
  // The first twelve bytes have the form of a Bullet header, and the remaining four are zero. The
  // empty log checked at the end shows that the switch gave the answer, as the byte checks tested
  // further down log their refusals.
  const uint8_t bytes[16] = {'B', 'U', 'L', 'L', 'E', 'T', 'f', '-', 'v', '3', '2', '4'};
  EXPECT_EQ(0u, Physics3D_LoadBulletFile(bytes, sizeof bytes));
  EXPECT_EQ(-1, Physics3D_InitVehicle(&out, nullptr, "buggy", nullptr));
  EXPECT_EQ("", testenv::ReadGameLog());
}

// Has the roots and resources but never enables physics, unlike the Physics3D fixture.
struct Physics3DOffGround : resfix::ResTest {};

TEST_F(Physics3DOffGround, APhysColGroundMakesNoBodyAndLogsNothing) {
  ResNode* res = MakeRes(RESSUB_GROUNDCOL, "floor", Floor(5, 0));
  ResParseDcParams("floor.dc(physCol)", &res->params);
  Obj* g = nullptr;
  ObjGroundCreate(&g, res, OBJ_PLACE_APPEND);
  // Emptied after the ground is created, so the check below concerns just what the setup writes.
  // The setup still succeeds: a ground that asks for a body works as a plain ground when the layer
  // is off.
  testenv::TruncateGameLog();
  ASSERT_EQ(0, ObjGroundColSetup(g));
  EXPECT_EQ(nullptr, ObjFindChildBySub(g, OBJSUB_PHYS3D));
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("not available"));
}

// ---- Worlds, stepping, launches ---------------------------------------------------------------

TEST_F(Physics3D, ABoxLaunchedOverAGroundWithPhysColComesToRestOnIt) {
  Obj* ground = GroundWithBody("floor.dc(physCol)");
  Obj* floorBody = ObjFindChildBySub(ground, OBJSUB_PHYS3D);
  ASSERT_NE(nullptr, floorBody);
  EXPECT_NE(nullptr, Rigid(floorBody));
  EXPECT_TRUE(Rigid(floorBody)->isStaticObject());
  Obj* parent = Parent("crate", {2, 3, 1});
  Obj* box = Body(parent, PHYS3D_DYNAMIC, 1, 1);
  ASSERT_NE(nullptr, box);
  // 200 frames of 16 ms are about 3.2 seconds. Falling 2.5 units at 10 per second squared takes
  // about 0.7 seconds, which leaves the rest for the box to settle.
  Frames(200);
  Vec3 at{};
  ASSERT_EQ(0, Physics3D_GetPosition(box, &at));
  EXPECT_NEAR(at.y, 0.5f, 0.05f);
  EXPECT_NEAR(at.x, 2.0f, 0.05f);
  // The parent is checked as well as the body: a dynamic body drives its parent, so the crate
  // itself has to end up at the same height.
  Vec3 world{};
  ObjGetWorldTransform(0, parent, nullptr, &world, nullptr, nullptr);
  EXPECT_NEAR(world.y, 0.5f, 0.05f);
  EXPECT_EQ(1u, Physics3D_NumStatic());
  EXPECT_EQ(1u, Physics3D_NumDynamic());
}

TEST_F(Physics3D, ACollisionMeshOfKindThreeBecomesAStaticBody) {
  packwrite::ColGroup group;
  group.name = "slab";
  group.triangles = {-10, 0, -10, -10, 0, 10, 10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0, -10};
  const float placement[9] = {0, 0, 0, 0, 2, 0, 1, 1, 1};  // raised by 2
  ResNode* mesh = MakeRes(RESSUB_COL, "slab_col",
                          packwrite::CollisionPayload(3, {group}, "slab_col", placement));
  // The same triangles under kind 2. Only the kind differs from the mesh above, so the refusal
  // below comes from the kind and not from the geometry.
  ResNode* boxes = MakeRes(RESSUB_COL, "hits_col", packwrite::CollisionPayload(2, {group}, "hits"));
  Obj* col = nullptr;
  ObjColResCreate(&col, mesh);
  Obj* hits = nullptr;
  ObjColResCreate(&hits, boxes);
  ASSERT_TRUE(col && hits);
  Obj* fixed = nullptr;
  Physics3D_CreateObj(&fixed, ObjChildList(Folder("slab")), PHYS3D_STATIC, 0);
  // Both refusals leave the object usable, since the third call adds the mesh to the same object
  // and the launch succeeds.
  EXPECT_EQ(-1, Physics3D_AddColResMesh(fixed, hits));
  EXPECT_EQ(-1, Physics3D_AddColResMesh(fixed, nullptr));
  ASSERT_EQ(0, Physics3D_AddColResMesh(fixed, col));
  ASSERT_EQ(0, Physics3D_Launch(fixed, nullptr));
  Obj* box = Body(Parent("crate", {0, 4, 0}), PHYS3D_DYNAMIC);
  Frames(150);
  Vec3 at{};
  Physics3D_GetPosition(box, &at);
  // The slab's top is at 2 because of the placement, and half the cube's edge is 0.5. A placement
  // that was ignored would give 0.5 here.
  EXPECT_NEAR(2.5f, at.y, 0.05f);
  // Neither object was given a parent, so the test has to discard them itself.
  ObjDiscardUnlinked(col);
  ObjDiscardUnlinked(hits);
}

// The units change at the launch. A velocity per ms is multiplied by 1000, so 0.01 becomes 10 and
// the turn of 0.002 becomes 2; an acceleration per ms squared is multiplied by 1000 twice, so
// -0.00001 becomes -10.
TEST_F(Physics3D, ADynamicLaunchTakesItsParentsMotionAndLeavesTheChannelAtRest) {
  ObjVel* vel = nullptr;
  Obj* parent = Parent("thrown", {1, 2, 3}, {0, 0, 0}, &vel);
  vel->velocity = {0.01f, 0, 0};
  vel->angularVelocity = {0, 0.002f, 0};
  vel->acceleration = {0, -0.00001f, 0};
  Obj* phys = Body(parent, PHYS3D_DYNAMIC, 2);
  const btVector3 v = Rigid(phys)->getLinearVelocity();
  EXPECT_NEAR(v.x(), 10.0f, 1e-4f);
  EXPECT_NEAR(Rigid(phys)->getAngularVelocity().y(), 2.0f, 1e-4f);
  // Bullet takes an acceleration: the channel's in seconds, whatever the mass.
  EXPECT_NEAR(Rigid(phys)->getGravity().y(), -10.0f, 1e-3f);
  // The channel is zeroed because the body has taken over its motion. Anything left in it would be
  // added to the body's own part and move the parent twice.
  EXPECT_EQ(0, vel->velocity.x);
  EXPECT_EQ(0, vel->position.x);
  EXPECT_EQ(0, vel->acceleration.y);
  EXPECT_EQ(0, vel->angularVelocity.y);
  Vec3 at{};
  Physics3D_GetPosition(phys, &at);
  EXPECT_FLOAT_EQ(3.0f, at.z);
  // Handing the motion back gives the same rates per ms.
  ASSERT_EQ(0, Physics3D_ToVelocity(phys));
  EXPECT_NEAR(vel->velocity.x, 0.01f, 1e-6f);
  EXPECT_NEAR(vel->acceleration.y, -0.00001f, 1e-9f);
  EXPECT_FLOAT_EQ(3.0f, vel->position.z);
  // Handing the motion back ends the body's life: the object is marked dead, and the place and
  // rates live in the parent's channel again.
  EXPECT_TRUE(phys->lnk.flags & OBJ_FLAG_DEAD);
}

// Pins a special case: a parent at exactly (0, 0, 0) loses its rotation when the body is launched,
// while one moved by 0.5 keeps it. Callers that need a turned body at the origin must know this.
TEST_F(Physics3D, AParentExactlyAtTheOriginGivesTheIdentityRotation) {
  struct Case {
    Vec3 at;
    bool identity;
  } const cases[] = {{{0, 0, 0}, true}, {{0.5f, 0, 0}, false}};
  for (const Case& c : cases) {
    Obj* parent = Parent("turned", c.at, {0, 1.0f, 0});
    Obj* phys = Body(parent, PHYS3D_STATIC);
    Mat3 r{};
    ASSERT_EQ(0, Physics3D_GetRotation(phys, &r));
    // A turn of 1 radian about y puts cos(1), about 0.54, in the first element, which is far from
    // the 1 of the identity.
    EXPECT_EQ(c.identity, fabsf(r.m[0] - 1.0f) < 1e-6f) << c.at.x;
    // Each case gets a fresh parent, so the first one is removed before the second is made under
    // the same name.
    ObjKill(parent);
    ObjFreeKilled();
  }
}

TEST_F(Physics3D, ShapeChecksByKind) {
  Obj* fixed = nullptr;
  Obj* moving = nullptr;
  Physics3D_CreateObj(&fixed, ObjChildList(Folder("fixed")), PHYS3D_STATIC, 0);
  Physics3D_CreateObj(&moving, ObjChildList(Folder("moving")), PHYS3D_DYNAMIC, 0);
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The second argument is the mass and the third the radius. A radius of 0 is refused but a
  // negative one is accepted, whereas a negative mass or a negative box side is refused.
  EXPECT_EQ(-1, Physics3D_AddSphere(fixed, 1, 0, nullptr));
  EXPECT_EQ(0, Physics3D_AddSphere(fixed, 1, -2, nullptr));
  EXPECT_EQ(-1, Physics3D_AddSphere(fixed, -1, 1, nullptr));
  EXPECT_EQ(-1, Physics3D_AddBox(fixed, 1, -1, 1, 1, nullptr));
  // Three corners, 12 bytes apart, which is three floats each. Without indices the corners are
  // taken three at a time, so the count of 4 tried below is refused.
  EXPECT_EQ(0, Physics3D_AddStaticMesh(fixed, 3, 12, tri, 0, 0, nullptr, nullptr));
  EXPECT_EQ(-1, Physics3D_AddStaticMesh(moving, 3, 12, tri, 0, 0, nullptr, nullptr));
  EXPECT_EQ(-1, Physics3D_AddStaticMesh(fixed, 4, 12, tri, 0, 0, nullptr, nullptr));
  // Indices beyond the vertices are passed over; none left is a refusal.
  const uint32_t bad[3] = {0, 1, 7};
  EXPECT_EQ(-1, Physics3D_AddStaticMesh(fixed, 3, 12, tri, 3, 4, bad, nullptr));
  // The one shape tried on this object was refused, so it has none and the launch answers -2. An
  // unknown world on the next line answers -1 and leaves the object free to be launched
  // afterwards.
  EXPECT_EQ(-2, Physics3D_Launch(moving, nullptr));
  EXPECT_EQ(-1, Physics3D_Launch(fixed, "nowhere"));
  EXPECT_EQ(0, Physics3D_Launch(fixed, nullptr));
  EXPECT_EQ(-1, Physics3D_Launch(fixed, nullptr));  // already launched
  // The accepted sphere was given a mass of 1, but the body is static and reports 0.
  EXPECT_EQ(0.0f, Physics3D_Mass(fixed));
}

// The conversion to seconds is done in the caller's own vector, so the same vector must not be
// passed twice: 0.002 would go in as 2 the second time. A refused call leaves the vector alone.
TEST_F(Physics3D, SetVelocityLeavesTheCallersVectorMultipliedBy1000) {
  Obj* parent = Parent("p", {0, 5, 0});
  Obj* phys = Body(parent, PHYS3D_DYNAMIC);
  Vec3 copy = {0.002f, 0, -0.5f};
  ASSERT_EQ(0, Physics3D_SetVelocity(phys, &copy));
  EXPECT_FLOAT_EQ(2.0f, copy.x);
  EXPECT_FLOAT_EQ(-500.0f, copy.z);
  Vec3 refused = {1, 1, 1};
  EXPECT_EQ(-1, Physics3D_SetVelocity(nullptr, &refused));
  EXPECT_EQ(1.0f, refused.x);
  Vec3 back{};
  Physics3D_GetVelocity(phys, &back);
  EXPECT_NEAR(0.002f, back.x, 1e-7f);
  // The body's velocities per ms are its part of its parent's motion (beside the parent's
  // channel, at rest).
  const Vec3 turn = {0, 0.001f, 0};
  ASSERT_EQ(0, Physics3D_SetAngularVelocity(phys, &turn));
  Vec3 linear, angular;
  // Two parts contribute to the parent's motion here, the channel and the body. Since the channel
  // rests, the sums are the body's rates, converted back to per ms.
  EXPECT_EQ(2, ObjGetMotionVelocity(parent, &linear, &angular));
  EXPECT_NEAR(0.002f, linear.x, 1e-7f);
  EXPECT_NEAR(-0.5f, linear.z, 1e-6f);
  EXPECT_NEAR(0.001f, angular.y, 1e-7f);
}

TEST_F(Physics3D, KinematicBodiesFollowTheirParentAndDynamicOnesMoveTheirs) {
  ObjVel* vel = nullptr;
  Obj* carrier = Parent("carrier", {1, 1, 1}, {0, 0, 0}, &vel);
  Obj* kin = Body(carrier, PHYS3D_KINEMATIC);
  // The parent is moved by hand and its matrix rebuilt. The body picks up the new place during the
  // next steps, because a kinematic body reads its parent and Bullet does not move it.
  vel->position = {4, 1, 1};
  ObjVelBuildMatrix(vel);
  Frames(2);
  Vec3 at{};
  Physics3D_GetPosition(kin, &at);
  EXPECT_FLOAT_EQ(4.0f, at.x);
  // The kinematic object's own transform stays the identity.
  EXPECT_EQ(0.0f, reinterpret_cast<ObjPhys3D*>(kin)->motion.matrix.pos.x);
  Obj* faller = Parent("faller", {0, 10, 0});
  Obj* dyn = Body(faller, PHYS3D_DYNAMIC);
  Frames(10);
  const Mat34& m = reinterpret_cast<ObjPhys3D*>(dyn)->motion.matrix;
  Vec3 body{};
  Physics3D_GetPosition(dyn, &body);
  EXPECT_LT(m.pos.y, 10.0f);
  EXPECT_FLOAT_EQ(body.y, m.pos.y);
}

TEST_F(Physics3D, TwoWorldsEachStepOncePerFrame) {
  ASSERT_EQ(0, Physics3D_CreateWorld("second"));
  Physics3DWorld* a = Physics3D_GetWorld(nullptr);
  Physics3DWorld* b = Physics3D_GetWorld("second");
  ASSERT_TRUE(a && b);
  std::vector<int> steps;
  for (int frame = 0; frame < 4; frame++) {
    const uint32_t before[2] = {a->stepCount, b->stepCount};
    Physics3D_Step(16);
    steps.push_back(static_cast<int>(a->stepCount - before[0]));
    steps.push_back(static_cast<int>(b->stepCount - before[1]));
  }
  // The pairs are (default, second) for each frame: 0 and 1 in the first, then 1 and 1. Four
  // frames bring 64 ms and the default world uses three steps of 16, or 48 ms, so 16 ms are still
  // carried.
  EXPECT_EQ((std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1}), steps);
  EXPECT_EQ(16u, Physics3D_Carry());
}

TEST_F(Physics3D, CatchingUpStopsAfter32MillisecondsOfWallTime) {
  Physics3DWorld* w = Physics3D_GetWorld(nullptr);
  uint32_t before = w->stepCount;
  Physics3D_Step(160);
  // 160 ms hold ten steps of 16, but the last one is left in the carry and not run.
  EXPECT_EQ(9u, w->stepCount - before);  // nine whole steps, 16 ms carried
  EXPECT_EQ(16u, Physics3D_Carry());
  // Bullet asks the drawer for its mode once per step call: here each ask takes 20 ms.
  struct Slow : btIDebugDraw {
    testenv::FakeClock* clock = nullptr;
    int mode = 0;
    void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int,
                          const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int m) override { mode = m; }
    int getDebugMode() const override {
      clock->AdvanceMs(20);
      return mode;
    }
  } slow;
  slow.clock = &clock_;
  w->dynamicsWorld->setDebugDrawer(&slow);
  before = w->stepCount;
  Physics3D_Step(160);
  // The drawer is a local variable and the world keeps just its address, so it has to be taken off
  // before this function returns and TearDown() reaches the world.
  w->dynamicsWorld->setDebugDrawer(nullptr);
  // 16 ms carried and 160 new make eleven steps due. The clock stands at 20 ms after the first,
  // under the limit of 32, and at 40 after the second, so catching up stops there. The steps not
  // made are dropped: the carry is 0 afterwards and the simulation loses that time.
  EXPECT_EQ(2u, w->stepCount - before);
  EXPECT_EQ(0u, Physics3D_Carry());
}

// Creating a world that lives answers 0 and keeps its bodies, so the call can be repeated without
// harm; it just leaves a note in the log.
TEST_F(Physics3D, CreateWorldKeepsALiveWorldAndRebuildsADestroyedOne) {
  Physics3DWorld* w = Physics3D_GetWorld(nullptr);
  btDiscreteDynamicsWorld* live = w->dynamicsWorld;
  Obj* phys = Body(Parent("p", {0, 5, 0}), PHYS3D_DYNAMIC);
  testenv::TruncateGameLog();
  EXPECT_EQ(0, Physics3D_CreateWorld("default"));
  EXPECT_EQ(live, w->dynamicsWorld);
  EXPECT_EQ(1, w->dynamicsWorld->getNumCollisionObjects());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("exists already"));
  EXPECT_EQ(0, Physics3D_DestroyWorld(nullptr));
  // Destroying a world removes Bullet's world but keeps the record. A pointer from
  // Physics3D_GetWorld() stays the same through destroying and rebuilding, so code that holds one
  // has to check dynamicsWorld for null.
  EXPECT_EQ(nullptr, w->dynamicsWorld);
  EXPECT_EQ(-2, Physics3D_StepWorld(16, nullptr));
  EXPECT_EQ(0, Physics3D_CreateWorld("default"));
  EXPECT_EQ(w, Physics3D_GetWorld(nullptr));
  EXPECT_NE(nullptr, w->dynamicsWorld);
  // The body of the destroyed world never reaches into the new one.
  ObjKill(phys);
  ObjFreeKilled();
  EXPECT_EQ(0, w->dynamicsWorld->getNumCollisionObjects());
  EXPECT_EQ(-1, Physics3D_DestroyWorld("nowhere"));
}

TEST_F(Physics3D, ABodyThatSurvivesTheResetStaysOutOfTheRebuiltWorld) {
  Obj* a = Body(Parent("a", {0, 5, 0}), PHYS3D_DYNAMIC);
  Obj* b = Body(Parent("b", {3, 5, 0}), PHYS3D_DYNAMIC);
  const Vec3 o = {0, 0, 0};
  ASSERT_EQ(0, Physics3D_CreateP2PJoint("j", a, b, &o, &o));
  // The reset rebuilds the worlds empty but does not free the objects. The two bodies and the
  // joint between them now belong to a world that is gone.
  ASSERT_EQ(0, Physics3D_ResetWorlds());
  Physics3DWorld* w = Physics3D_GetWorld(nullptr);
  EXPECT_EQ(0, w->dynamicsWorld->getNumCollisionObjects());
  Obj* c = Body(Parent("c", {0, 5, 0}), PHYS3D_DYNAMIC);
  Frames(3);
  // Freeing the survivors (and their joint) leaves the new world's body alone.
  ObjKill(ObjGetParent(a));
  ObjKill(ObjGetParent(b));
  ObjFreeKilled();
  // One object means that the two freed bodies were not taken out of the new world by mistake; the
  // next line makes sure that the one left is the right body.
  EXPECT_EQ(1, w->dynamicsWorld->getNumCollisionObjects());
  EXPECT_EQ(Rigid(c), btRigidBody::upcast(w->dynamicsWorld->getCollisionObjectArray()[0]));
  Frames(3);
}

TEST_F(Physics3D, GhostsReportTheBodiesTheyOverlap) {
  Obj* probe = nullptr;
  Physics3D_CreateObj(&probe, ObjChildList(Parent("probe", {0, 0, 0.1f})), PHYS3D_KINEMATIC,
                      PHYS3D_FLAG_GHOST);
  // Mass 0 and radius 2. The sphere reaches to about x = 2, and the rock covers 0.5 to 1.5, so the
  // two overlap without touching responses being involved.
  Physics3D_AddSphere(probe, 0, 2, nullptr);
  ASSERT_EQ(0, Physics3D_Launch(probe, nullptr));
  Obj* rock = Body(Parent("rock", {1, 0, 0}), PHYS3D_STATIC);
  Frames(2);
  List ids;
  ListInit(&ids);
  const int n = Physics3D_GetGhostOverlaps(probe, &ids);
  std::vector<uint32_t> got;
  for (ListNode* node = ids.head; node; node = node->next) {
    // The list holds object ids, not object pointers, so they are copied out before ListClear()
    // drops the nodes.
    got.push_back(*static_cast<uint32_t*>(node->data));
  }
  ListClear(&ids);
  EXPECT_GE(n, 1);
  EXPECT_NE(got.end(), std::find(got.begin(), got.end(), rock->oid));
  EXPECT_EQ(-1, Physics3D_GetGhostOverlaps(rock, &ids));
}

TEST_F(Physics3D, ContactSwitchesAndImpulse) {
  GroundWithBody("floor.dc(physCol=1)");
  Obj* box = Body(Parent("box", {0, 0.6f, 0}), PHYS3D_DYNAMIC);
  // The box starts with its underside 0.1 above the floor and needs about 0.14 seconds, some nine
  // frames, to reach it. After 20 frames it is in contact and there is an impulse to read.
  Frames(20);
  // Set to a negative value first, so a result above 0 must have been written by the call.
  float impulse = -1;
  ASSERT_EQ(0, Physics3D_GetMaxContactImpulse(box, &impulse));
  EXPECT_GT(impulse, 0.0f);
  // Switching contacts off sets a flag on the body. The body stays in the world and still has its
  // shape, which is why switching them on again needs nothing rebuilt.
  ASSERT_EQ(0, Physics3D_DisableContacts(box));
  EXPECT_TRUE(Rigid(box)->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
  ASSERT_EQ(0, Physics3D_EnableContacts(box));
  EXPECT_FALSE(Rigid(box)->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

// ---- Materials -----------------------------------------------------------------------------------

TEST_F(Physics3D, TheDefaultMaterialGoesToEveryLaterBody) {
  WriteMaterial("default.txt",
                "# RTDT Data Type Physics3DMaterial\nsleepingThreshold = 0.3\nfriction = 0.9\n"
                "rollingFriction = 0.1\nrestitution = 0.25\n");
  WriteMaterial("ice.txt", "# RTDT Data Type Physics3DMaterial\nfriction = 0.02\n");
  // Returns the number of materials read. The body is made after this call, because the default is
  // applied when a body is created.
  ASSERT_EQ(2, Physics3D_ReloadMaterials());
  Obj* phys = Body(Parent("p", {0, 5, 0}), PHYS3D_DYNAMIC);
  btRigidBody* b = Rigid(phys);
  EXPECT_FLOAT_EQ(0.9f, b->getFriction());
  EXPECT_FLOAT_EQ(0.25f, b->getRestitution());
  EXPECT_FLOAT_EQ(0.1f, b->getRollingFriction());
  // The record has one sleeping threshold, and it is used for both the linear and the angular one.
  EXPECT_FLOAT_EQ(0.3f, b->getLinearSleepingThreshold());
  EXPECT_FLOAT_EQ(0.3f, b->getAngularSleepingThreshold());
  // Replaces the whole material and does not merge it with the default: the restitution of 0.25
  // from before is gone, since the ice file does not mention it.
  ASSERT_EQ(0, Physics3D_SetMaterial(phys, "ice"));
  EXPECT_FLOAT_EQ(0.02f, b->getFriction());
  EXPECT_FLOAT_EQ(0.0f, b->getRestitution());  // missing members are 0
  EXPECT_STREQ("ice", Physics3D_FindMaterial("ice")->name);
  EXPECT_EQ(-2, Physics3D_SetMaterial(phys, "lava"));
}

TEST_F(Physics3D, MalformedMaterialFilesAreLoggedAndSkipped) {
  struct Case {
    const char* file;
    std::string text;
    bool loaded;
  } const cases[] = {
      {"empty_members.txt", "# RTDT Data Type Physics3DMaterial\n", true},
      {".txt", "# RTDT Data Type Physics3DMaterial\nfriction = 1\n", false},
      {"plain.txt", "just some words\n", false},
      {"binary.txt", std::string("\x00\xff\xfe\x01", 4), false},
      {"wrong_type.txt", "# RTDT Data Type NoSuchType\nfriction = 1\n", false},
  };
  for (const Case& c : cases) WriteMaterial(c.file, c.text);
  // A record in UTF-16 with its mark reads as well.
  std::string wide = "\xff\xfe";
  for (char ch : std::string("# RTDT Data Type Physics3DMaterial\r\nfriction = 0.7\r\n")) {
    // Each character becomes itself followed by a zero byte, which is little-endian UTF-16 for
    // plain ASCII and matches the mark at the front.
    wide += ch;
    wide += '\0';
  }
  WriteMaterial("wide.txt", wide);
  testenv::TruncateGameLog();
  Physics3D_ReloadMaterials();
  for (const Case& c : cases) {
    std::string name = c.file;
    // A material is named after its file without the ending. For ".txt" this leaves an empty name,
    // and the size check below then keeps the lookup from being called with it.
    name = name.substr(0, name.find('.'));
    EXPECT_EQ(c.loaded, name.size() && Physics3D_FindMaterial(name.c_str()) != nullptr) << c.file;
  }
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("plain.txt could not be read"));
  ASSERT_NE(nullptr, Physics3D_FindMaterial("wide"));
  EXPECT_FLOAT_EQ(0.7f, Physics3D_FindMaterial("wide")->friction);
}

TEST_F(Physics3D, MutatedMaterialFilesNeverCrashTheLoader) {
  const std::string good =
      "# RTDT Data Type Physics3DMaterial\nsleepingThreshold = 0.3\nfriction = 0.9\n"
      "rollingFriction = 0.1\nrestitution = 0.25\n";
  // The fixed seed gives the same 200 damaged files on each run, so a failure can be repeated.
  testenv::Mutator mutate(55);
  for (int i = 0; i < 200; i++) {
    WriteMaterial("m.txt", mutate(good));
    Physics3D_ReloadMaterials();
    if (const Physics3DMaterial* m = Physics3D_FindMaterial("m")) {
      // Whatever happened to the text, the name must still be the file's. A damaged record may be
      // refused or read with odd values, and both count as correct here.
      EXPECT_STREQ("m", m->name);
    }
  }
}

// ---- Joints ------------------------------------------------------------------------------------

TEST_F(Physics3D, JoiningNeedsADynamicBodyInTheSameWorld) {
  ASSERT_EQ(0, Physics3D_CreateWorld("other"));
  Obj* s1 = Body(Parent("s1", {0, 1, 0}), PHYS3D_STATIC);
  Obj* k1 = Body(Parent("k1", {0, 2, 0}), PHYS3D_KINEMATIC);
  Obj* d1 = Body(Parent("d1", {0, 3, 0}), PHYS3D_DYNAMIC);
  Obj* d2 = Body(Parent("d2", {0, 4, 0}), PHYS3D_DYNAMIC);
  Obj* far = Body(Parent("far", {0, 5, 0}), PHYS3D_DYNAMIC, 1, 1, "other");
  const Vec3 o = {0, 0, 0};
  const Mat34 f = Identity();
  EXPECT_EQ(-2, Physics3D_CreateP2PJoint("sk", s1, k1, &o, &o));
  EXPECT_EQ(-1, Physics3D_CreateP2PJoint("null", d1, d2, nullptr, &o));
  EXPECT_EQ(-2, Physics3D_CreateP2PJoint("worlds", d1, far, &o, &o));
  EXPECT_EQ(0, Physics3D_CreateP2PJoint("p2p", d1, s1, &o, &o));
  const Vec3 axis = {0, 1, 0};
  EXPECT_EQ(0, Physics3D_CreateHingeJoint("hinge", d1, d2, &o, &o, &axis, &axis));
  EXPECT_EQ(0, Physics3D_CreateSliderJoint("slider", d1, d2, &f, &f));
  EXPECT_EQ(0, Physics3D_CreateConeTwistJoint("cone", d1, d2, &f, &f, 0.5f, 0.25f));
  const Vec3 lo = {-1, -1, -1}, hi = {1, 1, 1}, alo = {-7, 0, 0}, ahi = {7, 0, 0};
  EXPECT_EQ(0, Physics3D_CreateGeneric6DofJoint("6dof", d1, d2, &f, &f, &lo, &hi, &alo, &ahi));
  Physics3DWorld* w = Physics3D_GetWorld(nullptr);
  // Five joints were accepted, so the three refused calls above left no constraint behind.
  EXPECT_EQ(5, w->dynamicsWorld->getNumConstraints());
  const int kinds[] = {JOINT3D_POINT2POINT, JOINT3D_HINGE, JOINT3D_SLIDER, JOINT3D_CONETWIST,
                       JOINT3D_6DOF};
  const char* names[] = {"p2p", "hinge", "slider", "cone", "6dof"};
  for (int i = 0; i < 5; i++) {
    ObjPhys3DJoint* j =
        reinterpret_cast<ObjPhys3DJoint*>(Physics3D_JointLookup(names[i], d1->oid, 0));
    ASSERT_NE(nullptr, j) << names[i];
    EXPECT_EQ(kinds[i], j->kind);
    // The constraint carries the id of its joint object, which is the way back from a Bullet
    // constraint to the object that owns it.
    EXPECT_EQ(static_cast<int>(j->obj.oid), j->constraint->getUserConstraintId());
  }
  btGeneric6DofConstraint* six = static_cast<btGeneric6DofConstraint*>(
      reinterpret_cast<ObjPhys3DJoint*>(Physics3D_JointLookup("6dof", 0, 0))->constraint);
  btVector3 stored;
  six->getAngularUpperLimit(stored);
  // Bullet brings the limit into the range from -pi to pi: 7 - 2 * pi = 0.7168. A limit beyond
  // half a turn is therefore not kept as it was given.
  EXPECT_NEAR(0.7168f, stored.x(), 1e-3f);
  btConeTwistConstraint* cone = static_cast<btConeTwistConstraint*>(
      reinterpret_cast<ObjPhys3DJoint*>(Physics3D_JointLookup("cone", 0, 0))->constraint);
  EXPECT_FLOAT_EQ(0.5f, cone->getSwingSpan1());
  EXPECT_FLOAT_EQ(0.25f, cone->getTwistSpan());
  // Asked from either end, the lookup gives the body at the other end.
  EXPECT_EQ(d2, JointFind(d1, "hinge"));
  EXPECT_EQ(d1, JointFind(d2, "hinge"));
  Frames(3);
}

// A constraint points to both bodies, so it has to leave the world before either is freed. The
// surviving body must also lose its reference, and the final steps would otherwise run the solver
// on freed memory.
TEST_F(Physics3D, FreeingOneJointedObjectTakesTheConstraintOutFirst) {
  Obj* a = Body(Parent("a", {0, 3, 0}), PHYS3D_DYNAMIC);
  Obj* b = Body(Parent("b", {2, 3, 0}), PHYS3D_DYNAMIC);
  const Vec3 o = {0, 0, 0};
  ASSERT_EQ(0, Physics3D_CreateP2PJoint("j", a, b, &o, &o));
  Obj* joint = Physics3D_JointLookup("j", 0, 0);
  Physics3DWorld* w = Physics3D_GetWorld(nullptr);
  ObjKill(a);
  ObjFreeKilled();
  EXPECT_EQ(0, w->dynamicsWorld->getNumConstraints());
  EXPECT_EQ(0, Rigid(b)->getNumConstraintRefs());
  EXPECT_TRUE(joint == nullptr || (joint->lnk.flags & OBJ_FLAG_DEAD) || !ObjGetById(joint->oid));
  Frames(3);
}

TEST_F(Physics3D, AJointKilledByOtherMeansReleasesItsConstraint) {
  Obj* a = Body(Parent("a", {0, 3, 0}), PHYS3D_DYNAMIC);
  Obj* b = Body(Parent("b", {2, 3, 0}), PHYS3D_DYNAMIC);
  const Vec3 o = {0, 0, 0};
  ASSERT_EQ(0, Physics3D_CreateP2PJoint("j", a, b, &o, &o));
  Physics3DWorld* w = Physics3D_GetWorld(nullptr);
  // Here the joint dies and the bodies live on. Its constraint has to be released by the joint's
  // own clean-up, not by that of a body.
  ObjKill(Physics3D_JointLookup("j", 0, 0));
  ObjFreeKilled();
  EXPECT_EQ(0, w->dynamicsWorld->getNumConstraints());
  // Both killed in one frame, bodies listed first: still no constraint on a freed body.
  ASSERT_EQ(0, Physics3D_CreateP2PJoint("k", a, b, &o, &o));
  ObjKill(ObjGetParent(a));
  ObjKill(Physics3D_JointLookup("k", 0, 0));
  ObjFreeKilled();
  EXPECT_EQ(0, w->dynamicsWorld->getNumConstraints());
  Frames(2);
}

TEST_F(Physics3D, AnImportJointToAnObjectWithoutBodyHoldsToTheFixedBody) {
  Obj* body = Body(Parent("body", {0, 3, 0}), PHYS3D_DYNAMIC);
  Obj* bare[2] = {nullptr, nullptr};
  for (Obj*& b : bare) {  // registered by an import, never launched
    ASSERT_EQ(0,
              Physics3D_CreateObj(&b, ObjChildList(Parent("bare", {0, 5, 0})), PHYS3D_DYNAMIC, 0));
    ASSERT_EQ(0, Physics3D_AddBox(b, 1, 1, 1, 1, nullptr));
  }
  const Vec3 o = {0, 0, 0}, up = {0, 1, 0};
  // The plain call refuses an object that was never launched. The variant used for imports accepts
  // it on one side, but still refuses when neither side has a body.
  EXPECT_EQ(-1, Physics3D_CreateP2PJoint("plain", bare[0], body, &o, &o));
  EXPECT_EQ(-1, Phys3DCreateP2PJointOrFixed("none", bare[0], bare[1], &o, &o));
  ASSERT_EQ(0, Phys3DCreateP2PJointOrFixed("fixed", bare[0], body, &up, &o));
  ObjPhys3DJoint* j = reinterpret_cast<ObjPhys3DJoint*>(Physics3D_JointLookup("fixed", 0, 0));
  ASSERT_NE(nullptr, j);
  // Bullet's shared fixed body takes the place of the missing one, so the joint holds the other
  // body to a fixed point. It belongs to Bullet and must not be freed.
  EXPECT_EQ(&btTypedConstraint::getFixedBody(), &j->constraint->getRigidBodyA());
  EXPECT_EQ(Rigid(body), &j->constraint->getRigidBodyB());
  // The joint still records the id of the object without a body. That link is what makes the joint
  // go when this object is killed below, although no body of its own is freed.
  EXPECT_EQ(bare[0]->oid, j->objA);
  EXPECT_EQ(1, Physics3D_GetWorld(nullptr)->dynamicsWorld->getNumConstraints());
  Frames(3);
  ObjKill(ObjGetParent(bare[0]));
  ObjFreeKilled();
  EXPECT_EQ(0, Physics3D_GetWorld(nullptr)->dynamicsWorld->getNumConstraints());
}

// ---- Bullet files and imports ------------------------------------------------------------------

// A file of every kind of shape the importer converts, some named, on bodies joined by a
// point-to-point and a hinge constraint: the triangle meshes (32- and 16-bit indices) with their
// BVHs, one of them scaled, a GImpact mesh, a compound of two, a hull and spheres.
struct EveryShape {
  // The meshes and arrays are members because Bullet's shapes keep pointers to them. They outlive
  // the scene, which is local to Bytes().
  btTriangleMesh mesh32;
  btTriangleIndexVertexArray mesh16;
  btTriangleMesh meshG;
  std::vector<float> vertices16 = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
  std::vector<uint16_t> indices16 = {0, 1, 2, 1, 3, 2};
  // Valid just inside Bytes(): the scene there takes the shape over and deletes it on return.
  btBvhTriangleMeshShape* bvh = nullptr;

  // Meant to be called once per object, since each call adds its triangles to the mesh members
  // again.
  std::string Bytes() {
    BulletScene s;
    mesh32.addTriangle(btVector3(0, 0, 0), btVector3(2, 0, 0), btVector3(0, 0, 2));
    mesh32.addTriangle(btVector3(2, 0, 0), btVector3(2, 0, 2), btVector3(0, 0, 2));
    // Describes the arrays without copying them. The strides are in bytes: three 16-bit indices
    // make 6, three floats make 12. PHY_SHORT below tells Bullet that the indices are 16 bits
    // wide.
    btIndexedMesh part;
    part.m_numTriangles = 2;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices16.data());
    part.m_triangleIndexStride = 3 * sizeof(uint16_t);
    part.m_numVertices = 4;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices16.data());
    part.m_vertexStride = 3 * sizeof(float);
    mesh16.addIndexedMesh(part, PHY_SHORT);
    meshG.addTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0));
    // The second argument asks for a quantized tree. The BVH damage cases further down follow the
    // node array that this kind of tree is written with.
    bvh = new btBvhTriangleMeshShape(&mesh32, true);
    btGImpactMeshShape* gimpact = new btGImpactMeshShape(&meshG);
    // A GImpact shape needs its bounds computed before it is put into a world.
    gimpact->updateBound();
    btCompoundShape* compound = new btCompoundShape();
    btTransform t;
    t.setIdentity();
    btBoxShape* box = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
    btSphereShape* ball = new btSphereShape(0.25f);
    compound->addChildShape(t, box);
    t.setOrigin(btVector3(0, 1, 0));
    compound->addChildShape(t, ball);
    btConvexHullShape* hull = new btConvexHullShape();
    for (const btVector3& v :
         {btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1)}) {
      hull->addPoint(v);
    }
    const btVector3 centres[2] = {btVector3(0, 0, 0), btVector3(0, 1, 0)};
    const btScalar radii[2] = {0.5f, 0.25f};
    btRigidBody* a = s.Body(compound, 2, btVector3(0, 10, 0));
    btRigidBody* b = s.Body(hull, 1, btVector3(3, 10, 0));
    s.Body(new btMultiSphereShape(centres, radii, 2), 1, btVector3(6, 10, 0));
    s.Body(new btCapsuleShapeX(0.5f, 1), 1, btVector3(9, 10, 0));
    s.Body(new btConeShapeZ(0.5f, 1), 1, btVector3(12, 10, 0));
    s.Body(new btCylinderShape(btVector3(0.5f, 1, 0.5f)), 1, btVector3(15, 10, 0));
    s.Body(new btStaticPlaneShape(btVector3(0, 1, 0), -5), 0, btVector3(0, 0, 0));
    s.Body(bvh, 0, btVector3(0, -2, 0));
    s.Body(new btScaledBvhTriangleMeshShape(bvh, btVector3(2, 1, 2)), 0, btVector3(0, -3, 0));
    s.Body(new btBvhTriangleMeshShape(&mesh16, true), 0, btVector3(0, -4, 0));
    s.Body(gimpact, 0, btVector3(20, 0, 0));
    // The two children were never passed to Body(), and a compound does not delete its children,
    // so they are handed to the scene here.
    s.shapes.push_back(box);
    s.shapes.push_back(ball);
    s.Join(new btPoint2PointConstraint(*a, *b, btVector3(0, 1, 0), btVector3(0, -1, 0)));
    s.Join(new btHingeConstraint(*a, *b, btVector3(0, 1, 0), btVector3(0, -1, 0),
                                 btVector3(1, 0, 0), btVector3(1, 0, 0)));
    s.names.emplace_back(box, "crate");
    s.names.emplace_back(a, "body_a");
    s.names.emplace_back(hull, "hull");
    return s.Bytes();
  }
};

// The chunks of a 64-bit file as the tests patch them: code, address, structure, count and where
// the data starts.
struct FileChunk {
  std::string code;
  uint32_t len;
  uint64_t address;
  int32_t sdna, nr;
  size_t at;
};
std::vector<FileChunk> ChunksOf(const std::string& f) {
  std::vector<FileChunk> out;
  // Skips the 12 bytes of the file header. Each chunk has a header of 24 bytes (4 + 4 + 8 + 4 + 4)
  // followed by its data, and the walk ends at ENDB or when no full header is left.
  for (size_t at = 12; at + 24 <= f.size();) {
    FileChunk c;
    c.code = f.substr(at, 4);
    memcpy(&c.len, &f[at + 4], 4);
    memcpy(&c.address, &f[at + 8], 8);
    memcpy(&c.sdna, &f[at + 16], 4);
    memcpy(&c.nr, &f[at + 20], 4);
    // Marks the data, not the header. The stored address therefore lies 16 bytes before it, which
    // the damage cases use to change a chunk's address.
    c.at = at + 24;
    out.push_back(c);
    if (c.code == "ENDB") break;
    at += 24 + c.len;
  }
  return out;
}
// Copies the bytes because a position in the file need not be aligned for T. There is no bounds
// check: at plus the size of T must lie within the file.
template <typename T>
T Get(const std::string& f, size_t at) {
  T v;
  memcpy(&v, &f[at], sizeof v);
  return v;
}
template <typename T>
void Put(std::string* f, size_t at, T v) {
  memcpy(&(*f)[at], &v, sizeof v);
}
// The first shape chunk of a shape type.
const FileChunk* ShapeChunk(const std::vector<FileChunk>& chunks, const std::string& f, int type) {
  // Works for each kind of shape, because their records all begin with the common shape data. The
  // result points into the vector, which must stay alive and unchanged while it is used.
  for (const FileChunk& c : chunks) {
    if (c.code == "SHAP" &&
        Get<int32_t>(f, c.at + offsetof(btCollisionShapeData, m_shapeType)) == type)
      return &c;
  }
  return nullptr;
}
// Pointers in the file are the addresses the objects had when it was written. A pointer is
// followed by finding the chunk that was saved with the same address.
const FileChunk* ChunkAt(const std::vector<FileChunk>& chunks, uint64_t address) {
  for (const FileChunk& c : chunks) {
    if (c.address == address) return &c;
  }
  return nullptr;
}
// Where the file's DNA keeps the length of a type.
size_t TypeLengthAt(const std::string& f, const std::string& type) {
  const size_t types = f.find("TYPE");
  const int32_t n = Get<int32_t>(f, types + 4);
  size_t at = types + 8;
  int index = -1;
  for (int i = 0; i < n; i++) {
    // The names stand one after another, each ended by a zero byte, so their positions can be
    // found only by walking through them. The index of the name is also the index of the length.
    const std::string name(&f[at]);
    if (name == type) index = i;
    at += name.size() + 1;
  }
  // Searched for from the end of the names, because padding may stand in between. The lengths take
  // 2 bytes each after the 4 letters, so the third type, index 2, is found 4 + 4 = 8 bytes after
  // the start of TLEN. The type has to exist in the file.
  at = f.find("TLEN", at);
  return at + 4 + 2 * static_cast<size_t>(index);
}

TEST_F(Physics3D, SingleBodyImportSumsTheMassesAndFindsNamesWithoutTheEnding) {
  std::string file;
  {
    BulletScene s;
    s.Body(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 2, btVector3(-1, 0, 0));
    s.Body(new btSphereShape(0.5f), 3, btVector3(1, 0, 0));
    file = s.Bytes();
  }
  BulletRes("x", file);
  Obj* parent = Parent("owner", {0, 10, 0});
  Obj* out = nullptr;
  // The resource is called "x" and is asked for with the ending. Both bodies of the file become
  // shapes of a single body, whose mass is 2 + 3 = 5.
  ASSERT_EQ(0, Physics3D_InitFromRes(&out, parent, PHYS3D_DYNAMIC, "x.bullet", nullptr));
  ASSERT_NE(nullptr, out);
  EXPECT_NEAR(5.0f, Physics3D_Mass(out), 1e-4f);
  EXPECT_EQ(2, reinterpret_cast<ObjPhys3D*>(out)->shapeCount);
  Frames(3);
  testenv::TruncateGameLog();
  EXPECT_EQ(-2, Physics3D_InitFromRes(&out, parent, PHYS3D_DYNAMIC, "y.bullet", nullptr));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find(
                                   "Physics 3D: Could not find bullet res named \"y.bullet\""));
  // The shapes stay with the object after the parsed file is gone.
  FreeHandles();
  Frames(3);
}

TEST_F(Physics3D, ConstraintsMakeJointsOnlyUnderASkeleton) {
  std::string file;
  {
    BulletScene s;
    btRigidBody* a = s.Body(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1, btVector3(0, 0, 0));
    btRigidBody* b = s.Body(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1, btVector3(0, 2, 0));
    btRigidBody* c = s.Body(new btSphereShape(0.3f), 1, btVector3(0, 4, 0));
    s.Join(new btPoint2PointConstraint(*a, *b, btVector3(0, 1, 0), btVector3(0, -1, 0)));
    s.Join(new btHingeConstraint(*b, *c, btVector3(0, 1, 0), btVector3(0, -1, 0),
                                 btVector3(1, 0, 0), btVector3(1, 0, 0)));
    file = s.Bytes();
  }
  BulletRes("rig", file);
  Obj* plain = Parent("plain", {0, 0, 0});
  Obj* out = nullptr;
  // Without a skeleton the three bodies are merged into one object with three shapes. A constraint
  // between parts of one body has no meaning, so no joint is made.
  ASSERT_EQ(0, Physics3D_InitFromRes(&out, plain, PHYS3D_DYNAMIC, "rig", nullptr));
  EXPECT_EQ(nullptr, Physics3D_JointLookup(nullptr, 0, 0));
  EXPECT_EQ(3, reinterpret_cast<ObjPhys3D*>(out)->shapeCount);

  Obj* owner = Parent("owner", {0, 0, 0});
  // The skeleton under the owner is what switches the import to one object per body, placed as
  // children of the skeleton.
  Obj* skeleton = Make(OBJSUB_SKELRES, owner, sizeof(ObjSkelRes));
  testenv::TruncateGameLog();
  out = nullptr;
  ASSERT_EQ(0, Physics3D_InitFromRes(&out, owner, PHYS3D_DYNAMIC, "rig", nullptr));
  std::vector<Obj*> bodies;
  for (Obj* c = ObjFirstChild(skeleton); c; c = ObjNextSibling(c)) bodies.push_back(c);
  ASSERT_EQ(3u, bodies.size());
  EXPECT_EQ(out, bodies.front());  // the last made, inserted first
  for (Obj* b : bodies) EXPECT_EQ(PHYS3D_FLAG_MULTIBODY, reinterpret_cast<ObjPhys3D*>(b)->flags);
  Obj* joint = Physics3D_JointLookup(nullptr, 0, 0);
  ASSERT_NE(nullptr, joint);
  ObjPhys3DJoint* j = reinterpret_cast<ObjPhys3DJoint*>(joint);
  // Imported joints get their name from the ids of the two objects, with a dash between them.
  EXPECT_EQ(std::to_string(j->objA) + "-" + std::to_string(j->objB), j->name);
  EXPECT_EQ(bodies[2]->oid, j->objA);  // file order: the first body made is last in the list
  // The hinge is not a type the importer turns into a joint. It is logged and skipped, and the
  // import as a whole still succeeds.
  EXPECT_NE(std::string::npos,
            testenv::ReadGameLog().find("Physics3D res import: Unknown constraint type!"));
  Frames(3);
}

// A rigid body whose shape the importer does not convert (a GImpact mesh), last in the file:
// under a skeleton it makes no object, the others each make a body, and the import hands out the
// last body made.
TEST_F(Physics3D, AMultiBodyImportSkipsABodyWhoseShapeWasNotConverted) {
  btTriangleMesh mesh;
  mesh.addTriangle(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(0, 1, 0));
  std::string file;
  {
    BulletScene s;
    btRigidBody* a = s.Body(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1, btVector3(0, 0, 0));
    btRigidBody* b = s.Body(new btSphereShape(0.3f), 1, btVector3(0, 2, 0));
    btGImpactMeshShape* gimpact = new btGImpactMeshShape(&mesh);
    // The mesh is declared outside the block so that it outlives the shape that points to it.
    gimpact->updateBound();
    s.Body(gimpact, 0, btVector3(0, 4, 0));
    s.Join(new btPoint2PointConstraint(*a, *b, btVector3(0, 1, 0), btVector3(0, -1, 0)));
    file = s.Bytes();
  }
  BulletRes("rig", file);
  Obj* owner = Parent("owner", {0, 0, 0});
  Obj* skeleton = Make(OBJSUB_SKELRES, owner, sizeof(ObjSkelRes));
  Obj* out = nullptr;
  ASSERT_EQ(0, Physics3D_InitFromRes(&out, owner, PHYS3D_DYNAMIC, "rig", nullptr));
  std::vector<Obj*> bodies;
  for (Obj* c = ObjFirstChild(skeleton); c; c = ObjNextSibling(c)) bodies.push_back(c);
  ASSERT_EQ(2u, bodies.size());
  for (Obj* b : bodies) EXPECT_NE(nullptr, Rigid(b));
  // The GImpact body comes last in the file but makes no object, so the result is the sphere made
  // before it, with its mass of 1, and not null.
  EXPECT_EQ(out, bodies.front());
  EXPECT_NEAR(1.0f, Physics3D_Mass(out), 1e-4f);
  EXPECT_NE(nullptr, Physics3D_JointLookup(nullptr, 0, 0));
  Frames(2);
}

TEST_F(Physics3D, BulletBytesAreCheckedBeforeTheParser) {
  std::string good;
  {
    BulletScene s;
    s.Body(new btBoxShape(btVector3(1, 1, 1)), 1, btVector3(0, 0, 0));
    good = s.Bytes();
  }
  struct Case {
    const char* what;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, 9)},
      {"wrong header", "BULLETX" + good.substr(7)},
      {"big endian", good.substr(0, 8) + "V" + good.substr(9)},
      {"a chunk cut short", good.substr(0, good.size() - 4)},
      {"half the file", good.substr(0, good.size() / 2)},
  };
  testenv::TruncateGameLog();
  for (const Case& c : cases) {
    EXPECT_EQ(0u, Physics3D_LoadBulletFile(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                           static_cast<uint32_t>(c.bytes.size())))
        << c.what;
  }
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("Physics3D_LoadBulletFile(): "));
  EXPECT_EQ(0, Physics3D_BulletFileCount());
  // The undamaged file is loaded after the refused ones, which shows that the refusals left
  // nothing behind that blocks a later load.
  const uint32_t h = Physics3D_LoadBulletFile(reinterpret_cast<const uint8_t*>(good.data()),
                                              static_cast<uint32_t>(good.size()));
  EXPECT_NE(0u, h);
  EXPECT_EQ(1, Physics3D_BulletFileCount());
  Physics3D_FreeBulletFile(h);
  Physics3D_FreeBulletFile(h);  // a second free finds nothing
  EXPECT_EQ(0, Physics3D_BulletFileCount());
}

TEST_F(Physics3D, MutatedBulletFilesParseOrAreRefused) {
  std::string good;
  {
    BulletScene s;
    s.Body(new btBoxShape(btVector3(1, 1, 1)), 1, btVector3(0, 0, 0));
    s.Body(new btSphereShape(1), 2, btVector3(0, 3, 0));
    good = s.Bytes();
  }
  EveryShape every;
  const std::string seeds[] = {
      good, every.Bytes(),
      testenv::ReadFile(testenv::SourceDataDir() + "/src/packs/test_types/buggy_chassis.bullet")};
  testenv::Mutator mutate(4242);
  Obj* parent = Parent("owner", {0, 5, 0});
  for (int i = 0; i < 900; i++) {
    // The three seeds take turns, so each is damaged 300 times: a small file, one with all the
    // shapes, and a chassis from the source data.
    const std::string bytes = mutate(seeds[i % 3]);
    const uint32_t h = Physics3D_LoadBulletFile(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<uint32_t>(bytes.size()));
    if (h) {
      // What parses is imported and stepped.
      ResNode* res = MakeRes(RESSUB_PHYS, "m", PhysPayload(bytes, h));
      Obj* out = nullptr;
      Physics3D_InitFromRes(&out, parent, PHYS3D_DYNAMIC, "m", nullptr);
      Frames(1);
      if (out) ObjKill(out);
      // Each round clears up completely: the object, then the resource, then the parsed file. The
      // resource has to go because the next round uses the name "m" again.
      ObjFreeKilled();
      ResFreeNow(res);
    }
    // Also called with handle 0 after a refused file, which does nothing.
    Physics3D_FreeBulletFile(h);
  }
  EXPECT_EQ(0, Physics3D_BulletFileCount());
}

TEST_F(Physics3D, EveryShapeTheImporterConvertsLoadsAndImports) {
  EveryShape every;
  const std::string file = every.Bytes();
  testenv::TruncateGameLog();
  BulletRes("every", file);
  Obj* parent = Parent("owner", {0, 0, 0});
  Obj* out = nullptr;
  ASSERT_EQ(0, Physics3D_InitFromRes(&out, parent, PHYS3D_DYNAMIC, "every", nullptr));
  ASSERT_NE(nullptr, out);
  // Eleven bodies: Bullet's importer converts every shape but the GImpact mesh.
  EXPECT_EQ(10, reinterpret_cast<ObjPhys3D*>(out)->shapeCount);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("Physics3D_LoadBulletFile()"));
  Frames(2);
}

// Files that Bullet's parser or the importer would follow out of their records, round for ever
// or into memory they do not own: each is refused before the parser sees it.
TEST_F(Physics3D, BulletFilesTheImporterCannotReadSafelyAreRefused) {
  EveryShape every;
  const std::string good = every.Bytes();
  const std::vector<FileChunk> chunks = ChunksOf(good);
  const FileChunk* box = ShapeChunk(chunks, good, BOX_SHAPE_PROXYTYPE);
  const FileChunk* hull = ShapeChunk(chunks, good, CONVEX_HULL_SHAPE_PROXYTYPE);
  const FileChunk* compound = ShapeChunk(chunks, good, COMPOUND_SHAPE_PROXYTYPE);
  // The file has two unscaled BVH meshes. The 32-bit one has to be the first found, because its
  // 32-bit index array is followed below.
  const FileChunk* mesh = ShapeChunk(chunks, good, TRIANGLE_MESH_SHAPE_PROXYTYPE);
  ASSERT_TRUE(box && hull && compound && mesh);
  const uint64_t boxName = Get<uint64_t>(good, box->at + offsetof(btCollisionShapeData, m_name));
  const FileChunk* name = ChunkAt(chunks, boxName);
  ASSERT_NE(nullptr, name);
  const FileChunk* children = ChunkAt(
      chunks, Get<uint64_t>(good, compound->at + offsetof(btCompoundShapeData, m_childShapePtr)));
  ASSERT_NE(nullptr, children);
  // The first mesh part of the 32-bit mesh, and its indices.
  const FileChunk* parts = ChunkAt(
      chunks, Get<uint64_t>(good, mesh->at + offsetof(btTriangleMeshShapeData, m_meshInterface) +
                                      offsetof(btStridingMeshInterfaceData, m_meshPartsPtr)));
  ASSERT_NE(nullptr, parts);
  const FileChunk* indices =
      ChunkAt(chunks, Get<uint64_t>(good, parts->at + offsetof(btMeshPartData, m_indices32)));
  ASSERT_NE(nullptr, indices);
  const FileChunk* tree = ChunkAt(
      chunks,
      Get<uint64_t>(good, mesh->at + offsetof(btTriangleMeshShapeData, m_quantizedFloatBvh)));
  ASSERT_NE(nullptr, tree);
  const FileChunk* nodes =
      ChunkAt(chunks, Get<uint64_t>(good, tree->at + offsetof(btQuantizedBvhFloatData,
                                                              m_quantizedContiguousNodesPtr)));
  ASSERT_NE(nullptr, nodes);

  struct Case {
    const char* what;
    // Each damage works on a fresh copy of the good file and keeps its length. The positions
    // measured in the good file are therefore valid in the copy.
    std::function<void(std::string*)> damage;
    const char* why;
  } const cases[] = {
      {"a shape's name points to no chunk",
       [&](std::string* f) { Put<uint64_t>(f, name->at - 16, 0x7777); }, "a pointer to no chunk"},
      {"a name without its end",
       [&](std::string* f) { f->replace(name->at, name->len, name->len, 'x'); },
       "a name that does not end in its chunk"},
      {"float's length doubled",
       [&](std::string* f) { Put<int16_t>(f, TypeLengthAt(*f, "float"), 8); },
       "a DNA type's length is not the library's"},
      {"a structure's length changed",
       [&](std::string* f) { Put<int16_t>(f, TypeLengthAt(*f, "btVector3FloatData"), 32); },
       "a DNA type's length is not the library's"},
      {"a box read as a hull",
       [&](std::string* f) {
         Put<int32_t>(f, box->at + offsetof(btCollisionShapeData, m_shapeType),
                      CONVEX_HULL_SHAPE_PROXYTYPE);
       },
       "a shape the importer does not read as its record"},
      {"a hull with more points than its array",
       [&](std::string* f) {
         // The hull has four points, and its array holds just those.
         Put<int32_t>(f, hull->at + offsetof(btConvexHullShapeData, m_numUnscaledPoints), 1000);
       },
       "an array shorter than its count"},
      {"a compound that contains itself",
       [&](std::string* f) {
         Put<uint64_t>(f, children->at + offsetof(btCompoundShapeChildData, m_childShape),
                       compound->address);
       },
       "a compound shape that contains itself"},
      {"a mesh index past its vertices",
       [&](std::string* f) { Put<int32_t>(f, indices->at + 4, 1 << 30); },
       "a mesh index past its vertices"},
      {"a BVH walk past its nodes",
       [&](std::string* f) {
         Put<int32_t>(f, tree->at + offsetof(btQuantizedBvhFloatData, m_curNodeIndex), 1 << 20);
       },
       "a BVH walk past its nodes"},
      {"a BVH leaf of no triangle",
       [&](std::string* f) {
         // A value that is not negative marks a leaf and holds its triangle. The mesh has two
         // triangles, so 999 names none.
         Put<int32_t>(f, nodes->at + offsetof(btQuantizedBvhNodeData, m_escapeIndexOrTriangleIndex),
                      999);
       },
       "a BVH leaf of no triangle"},
      // The parser finds its DNA by searching the bytes: a name may not hold its marks.
      {"a name holding the DNA chunk's code",
       [&](std::string* f) { f->replace(name->at, 5, std::string("DNA1\0", 5)); },
       "a second DNA mark"},
      {"a name holding the DNA's start",
       [&](std::string* f) { f->replace(name->at, 8, "SDNANAME"); }, "a second DNA mark"},
      {"two chunks at one address",
       [&](std::string* f) { Put<uint64_t>(f, name->at - 16, box->address); },
       "two chunks at one address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.damage(&bad);
    testenv::TruncateGameLog();
    EXPECT_EQ(0u, Physics3D_LoadBulletFile(reinterpret_cast<const uint8_t*>(bad.data()),
                                           static_cast<uint32_t>(bad.size())));
    // The reason is checked along with the refusal, so a case fails if a different check happens
    // to catch the damage first.
    EXPECT_NE(std::string::npos,
              testenv::ReadGameLog().find(std::string("Physics3D_LoadBulletFile(): ") + c.why))
        << testenv::ReadGameLog();
  }
  EXPECT_EQ(0, Physics3D_BulletFileCount());
}

// ---- Vehicles ----------------------------------------------------------------------------------

TEST_F(Physics3D, AVehicleGetsAWheelPerFilledSlotNumberedInOrder) {
  std::string chassis;
  {
    BulletScene s;
    s.Body(new btBoxShape(btVector3(1, 0.5f, 2)), 800, btVector3(0, 0, 0));
    chassis = s.Bytes();
  }
  BulletRes("buggy_chassis", chassis);
  std::string text = "# RTDT Data Type Physics3DVehicleDesc\nchassis = buggy_chassis\n";
  // Slots 0 and 2 are filled and slot 1 is left unusable, so the wheels get the numbers 0 and 1
  // and wheel 1 is the one from slot 2. A wheel number is not a slot number.
  for (int slot : {0, 2}) {
    text += "wheels[" + std::to_string(slot) + "].front = " + (slot == 0 ? "1" : "2") + "\n";
    for (const char* line :
         {"direction[1] = -1", "axle[0] = -1", "radius = 0.5", "suspensionRestLength = 0.6",
          "suspensionStiffness = 20", "frictionSlip = 1000"}) {
      text += "wheels[" + std::to_string(slot) + "]." + line + "\n";
    }
  }
  text += "wheels[1].direction[1] = -1\n";  // axle left at zero: slot unused
  testenv::WriteFile(roots_.data("prod/conf/phys_vehicles/buggy.txt"), text);
  ASSERT_EQ(1, Physics3D_ReloadVehicles());
  Obj* out = nullptr;
  // An unknown vehicle answers -3 and an unknown world -2. Both come before the good call, which
  // then shows that a refusal leaves nothing in the way.
  EXPECT_EQ(-3, Physics3D_InitVehicle(&out, nullptr, "tank", nullptr));
  EXPECT_EQ(-2, Physics3D_InitVehicle(&out, nullptr, "buggy", "nowhere"));
  Obj* parent = Parent("car", {0, 2, 0});
  ASSERT_EQ(0, Physics3D_InitVehicle(&out, parent, "buggy", nullptr));
  ASSERT_EQ(2, Physics3D_VehicleWheelCount(out));
  btRaycastVehicle* v = reinterpret_cast<ObjPhys3D*>(out)->vehicle;
  EXPECT_TRUE(v->getWheelInfo(0).m_bIsFrontWheel);
  EXPECT_FALSE(v->getWheelInfo(1).m_bIsFrontWheel);  // front 2 is a rear wheel
  EXPECT_FLOAT_EQ(20.0f, v->getWheelInfo(1).m_suspensionStiffness);
  // A count beyond the vehicle's wheels drives only its wheels.
  const float engine[10] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
  const float zero[10] = {};
  // The arrays have ten entries for two wheels. The count is cut to the number of wheels, so the
  // other eight entries are ignored.
  EXPECT_EQ(0, Physics3D_VehicleDrive(out, engine, zero, zero, 10));
  EXPECT_FLOAT_EQ(100.0f, v->getWheelInfo(1).m_engineForce);
  GroundWithBody("floor.dc(physCol)");
  Frames(20);
  // Killing the parent frees the vehicle along with its body, while the world it was stepped in
  // lives on.
  ObjKill(parent);
  ObjFreeKilled();
  EXPECT_EQ(-1, Physics3D_VehicleDrive(nullptr, engine, zero, zero, 1));
}

TEST_F(Physics3D, MalformedVehicleFilesAreSkipped) {
  testenv::Mutator mutate(7);
  const std::string good =
      "# RTDT Data Type Physics3DVehicleDesc\nchassis = c\nwheels[0].front = 1\n"
      "wheels[0].direction[1] = -1\nwheels[0].axle[0] = 1\n";
  testenv::WriteFile(roots_.data("prod/conf/phys_vehicles/plain.txt"), "no record here\n");
  // The text is a good record, so the refusal is due to the file name, which leaves an empty
  // vehicle name.
  testenv::WriteFile(roots_.data("prod/conf/phys_vehicles/.txt"), good);
  EXPECT_EQ(0, Physics3D_ReloadVehicles());
  for (int i = 0; i < 100; i++) {
    testenv::WriteFile(roots_.data("prod/conf/phys_vehicles/v.txt"), mutate(good));
    Physics3D_ReloadVehicles();
    if (const Physics3DVehicleDesc* d = Physics3D_FindVehicle("v")) {
      EXPECT_STREQ("v", d->name);
    }
  }
}

}  // namespace

namespace {

TEST_F(Physics3D, TheDataSetsMaterialsAndBuggyRead) {
  const std::string source = testenv::SourceDataDir();
  // The data root is a temporary folder, so the real files are copied into it first. The counts
  // below are exact because nothing else lies there.
  for (const char* rel : {"prod/conf/phys_mat/default.txt", "prod/conf/phys_mat/ice.txt",
                          "prod/conf/phys_vehicles/buggy.txt"}) {
    testenv::WriteFile(roots_.data(rel), testenv::ReadFile(source + "/" + rel));
  }
  EXPECT_EQ(2, Physics3D_ReloadMaterials());
  EXPECT_LT(Physics3D_FindMaterial("ice")->friction, Physics3D_FindMaterial("default")->friction);
  ASSERT_EQ(1, Physics3D_ReloadVehicles());
  const Physics3DVehicleDesc* d = Physics3D_FindVehicle("buggy");
  ASSERT_NE(nullptr, d);
  EXPECT_STREQ("buggy_chassis", d->chassis);
  std::vector<int> filled;
  for (int i = 0; i < PHYS3D_WHEEL_SLOTS; i++) {
    // The same rule as for building a vehicle: a slot counts when both its axle and its direction
    // are set. Slot 4 is empty, so the wheel from slot 5 would be number 4.
    if (d->wheels[i].axle[0] != 0 && d->wheels[i].direction[1] != 0) filled.push_back(i);
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 5}), filled);
}

}  // namespace
