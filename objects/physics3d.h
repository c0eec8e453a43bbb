// 3D physics on Bullet: named dynamics worlds ("default" always), surface materials read from
// "PHYS_MAT", and 3D physics objects (OBJSUB_PHYS3D) that gather collision shapes and are launched
// into a world as one rigid body, static, kinematic (following the parent) or dynamic (moving
// the parent); raycast vehicles described in "PHYS_VEHICLES"; joints between two bodies
// (OBJSUB_PHYS3DJOINT, children of the folder "phys3dJoints"); ".bullet" files parsed once per
// resource and imported as bodies. The layer stays off until Physics3D_Enable: every operation
// then answers -1 and makes nothing.
// Bullet works in seconds, the engine in milliseconds: velocities x 1000 into Bullet, / 1000 out;
// accelerations x 1000000.
// Depends on: core (pools, hash tables, the game log, the monotonic clock, the performance
// counters), datatypes/recordfile (materials and vehicles), objects (the tree, velocity
// channels, key animations, world transforms, display objects, collision and ground
// resources, resources); Bullet. The debug drawer comes from the layer above through
// Physics3DServices.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/ilist.h"
#include "core/list.h"
#include "core/vecmath.h"
#include "objects/obj.h"

class btCollisionShape;
class btTransform;
class btIDebugDraw;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btDbvtBroadphase;
class btSequentialImpulseConstraintSolver;
class btGhostPairCallback;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btGhostObject;
class btCompoundShape;
class btTriangleMesh;
class btDefaultVehicleRaycaster;
class btRaycastVehicle;
class btTypedConstraint;
struct Phys3DImport;

// Body kinds.
enum { PHYS3D_DYNAMIC = 0, PHYS3D_STATIC = 1, PHYS3D_KINEMATIC = 2, PHYS3D_VEHICLE = 3 };
// Object flags.
enum { PHYS3D_FLAG_MULTIBODY = 0x1, PHYS3D_FLAG_GHOST = 0x2 };
// Module flags.
enum { PHYS3D_ENABLED = 0x1, PHYS3D_COLLISION_DEFAULT = 0x2 };
// Debug mode of the worlds' drawer while the debug switch is on: wireframe, contact points,
// constraints.
enum { PHYS3D_DEBUG_MODE = 2057 };
enum { PHYS3D_NAME_SIZE = 64, PHYS3D_WHEEL_SLOTS = 10 };

// The typed record "Physics3DMaterial" (files of "PHYS_MAT").
struct Physics3DMaterial {
  char name[PHYS3D_NAME_SIZE];
  float sleepingThreshold;  // linear and angular
  float friction;
  float rollingFriction;
  float restitution;
};
static_assert(sizeof(Physics3DMaterial) == 80, "Physics3DMaterial");

// One wheel slot of "Physics3DVehicleDesc"; a zero direction or axle leaves the slot unused.
struct Physics3DWheelDesc {
  int32_t front;  // 1: a front wheel
  float connection[3];
  float direction[3];
  float axle[3];
  float radius;
  float suspensionRestLength;
  float suspensionStiffness;
  float dampingRelaxation;
  float dampingCompression;
  float maxSuspensionForce;
  float frictionSlip;
  float rollInfluence;
};
static_assert(sizeof(Physics3DWheelDesc) == 72, "Physics3DWheelDesc");
// The typed record "Physics3DVehicleDesc" (files of "PHYS_VEHICLES").
struct Physics3DVehicleDesc {
  char name[PHYS3D_NAME_SIZE];
  Physics3DWheelDesc wheels[PHYS3D_WHEEL_SLOTS];
  char chassis[PHYS3D_NAME_SIZE];  // the ".bullet" resource (RESSUB_PHYS) of the chassis
};
static_assert(offsetof(Physics3DVehicleDesc, chassis) == 784, "Physics3DVehicleDesc");

// A world of the table. A destroyed world keeps its entry with null pointers; each make of a
// world gets a new generation, which the bodies launched into it keep.
struct Physics3DWorld {
  btDefaultCollisionConfiguration* collisionConfig;
  btCollisionDispatcher* dispatcher;
  btDbvtBroadphase* broadphase;
  btSequentialImpulseConstraintSolver* solver;
  btGhostPairCallback* ghostPairCallback;
  btDiscreteDynamicsWorld* dynamicsWorld;
  char debugView[PHYS3D_NAME_SIZE];
  char name[PHYS3D_NAME_SIZE];
  uint32_t generation;
  uint32_t stepCount;  // calls of the dynamics world's step
};

// One shape of a physics object with its local transform (Bullet's btTransform, 64 bytes).
struct Phys3DShapeEntry {
  btCollisionShape* shape;
  float local[16];  // the btTransform's bytes
  uint8_t owned;    // 1: deleted with the object; 0: an import's shape (the import owns it)
};

// The body of an OBJSUB_PHYS3D object.
struct ObjPhys3D {
  Obj obj;
  ObjMotionHead motion;  // body pose relative to the parent's frame
  uint32_t flags;        // PHYS3D_FLAG_*
  int32_t kind;          // PHYS3D_DYNAMIC ...
  int32_t boneIndex;     // skeleton joint driven in a multi-body import
  char worldName[PHYS3D_NAME_SIZE];
  btRigidBody* rigidBody;
  btGhostObject* ghost;
  btCompoundShape* compound;
  Phys3DShapeEntry* shapes;
  int32_t shapeCount, shapeCapacity;
  float mass;
  btTriangleMesh** meshes;
  int32_t meshCount, meshCapacity;
  btDefaultVehicleRaycaster* vehicleRaycaster;
  btRaycastVehicle* vehicle;
  uint32_t generation;   // of the world the body went into
  Phys3DImport* import;  // the import whose shapes it holds (shared, counted)
};

// Joint kinds.
enum {
  JOINT3D_POINT2POINT = 0,
  JOINT3D_HINGE = 1,
  JOINT3D_SLIDER = 2,
  JOINT3D_CONETWIST = 3,
  JOINT3D_6DOF = 4,
};
// The body of an OBJSUB_PHYS3DJOINT object; it owns its constraint.
struct ObjPhys3DJoint {
  Obj obj;
  char name[PHYS3D_NAME_SIZE];
  btTypedConstraint* constraint;
  int32_t kind;
  uint32_t objA;
  uint32_t objB;
  char worldName[PHYS3D_NAME_SIZE];  // the world of its bodies
  uint32_t generation;
};

// What the layer needs from above, filled by the top layer (tests fill it too):
//   debugDrawer   the drawer every world gets (null: none)
//   debugSwitch   non-zero while the renderer's 3D physics debug view is on (null: off)
struct Physics3DServices {
  btIDebugDraw* debugDrawer;
  int (*debugSwitch)();
};
Physics3DServices* Physics3D_GetServices();

// ---- Set-up, worlds and materials --------------------------------------------------------------

void Physics3D_Enable();
// Switches the layer off again (tests; after Physics3D_Shutdown).
void Physics3D_Disable();
int Physics3D_IsEnabled();
// Fixed step (ms; 0 variable stepping), gravity (to "default" when it exists, else for new
// worlds; null: unchanged), collision default (1 sets it). 0.
int Physics3D_SetParams(int fixedStep, const Vec3* gravity, int collisionDefault);
// The default of the "physCol" parameter: 2 or 0.
int Physics3D_CollisionDefault();
// Start-up step: -1 disabled, -2 no "default" world, else 0.
int Physics3D_Init();
// -1 disabled, -3 null name, -2 no entry; 0. A live world of that name is kept.
int Physics3D_CreateWorld(const char* name);
// Null or empty: "default". -1 no such world; 0.
int Physics3D_DestroyWorld(const char* name);
// Every world emptied, destroyed and made again (its bodies stay out of the new one).
int Physics3D_ResetWorlds();
// Kills and frees every physics object, destroys every world and clears the tables; 0, -1.
int Physics3D_Shutdown();
Physics3DWorld* Physics3D_GetWorld(const char* name);
// The number of entries of the world table and one by index (creation order), or null.
int Physics3D_WorldCount();
Physics3DWorld* Physics3D_WorldAt(int index);
int Physics3D_SetWorldGravity(const Vec3* gravity, const char* world);
int Physics3D_SetWorldDebugView(const char* world, int view);
int Physics3D_LoadMaterials();
int Physics3D_ReloadMaterials();
// The material of that name, or null.
const Physics3DMaterial* Physics3D_FindMaterial(const char* name);
// Steps every world; the first negative world-step result, else 0.
int Physics3D_Step(int ms);
// One world's step: -1 disabled, -2 no world, else 0.
int Physics3D_StepWorld(int ms, const char* world);
// Physics time not simulated yet, and the time simulated by the last world step (ms).
uint32_t Physics3D_Carry();
int Physics3D_SteppedTime();
// Live objects of the static (1, 2) and dynamic (0, 3) kinds.
uint32_t Physics3D_NumStatic();
uint32_t Physics3D_NumDynamic();

// ---- Objects and bodies ------------------------------------------------------------------------

// A new OBJSUB_PHYS3D object, first child of the list (null: unlinked). -1 null out or disabled
// (out null); 0 with *out set.
int Physics3D_CreateObj(Obj** out, IListNode* parentList, int kind, int flags);
int Physics3D_AddSphere(Obj* phys, float mass, float radius, const Mat34* local);
int Physics3D_AddBox(Obj* phys, float mass, float x, float y, float z, const Mat34* local);
// A ready-made shape, which the object then owns.
int Physics3D_AddShape(Obj* phys, btCollisionShape* shape, float mass, const btTransform& local);
// Static objects only: 32-bit indices (count, stride in bytes) or, without, vertex triples.
int Physics3D_AddStaticMesh(Obj* phys, int vertexCount, int vertexStride, const void* vertices,
                            int indexCount, int indexStride, const void* indices,
                            const Mat34* local);
int Physics3D_AddColResMesh(Obj* phys, Obj* colres);
int Physics3D_AddDispMesh(Obj* phys, Obj* ground, const Mat34* local);
// -1 no world, object or a body already made; -2 no shapes; 0.
int Physics3D_Launch(Obj* phys, const char* world);
int Physics3D_FreeObj(Obj* phys);
int Physics3D_SetMaterial(Obj* phys, const char* material);
int Physics3D_DisableContacts(Obj* obj);
int Physics3D_EnableContacts(Obj* obj);
// Hands the body's motion to the parent's velocity channel and kills the physics object.
// -1, -2 a ground or collision parent, -3 no velocity channel; 0.
int Physics3D_ToVelocity(Obj* phys);
int Physics3D_GetPosition(Obj* phys, Vec3* out);
int Physics3D_SetPosition(Obj* phys, const Vec3* position);
int Physics3D_GetRotation(Obj* phys, Mat3* out);
int Physics3D_SetRotation(Obj* phys, const Mat3* rotation);
int Physics3D_GetVelocity(Obj* phys, Vec3* out);
// velocity in units per ms: the caller's vector is multiplied by 1000 in place and stored.
int Physics3D_SetVelocity(Obj* phys, Vec3* velocity);
int Physics3D_GetAngularVelocity(Obj* phys, Vec3* out);
int Physics3D_SetAngularVelocity(Obj* phys, const Vec3* rate);
int Physics3D_SetBodyGravity(Obj* phys, const Vec3* acceleration);
int Physics3D_ApplyForce(Obj* phys, const Vec3* force, const Vec3* point);
int Physics3D_SetFriction(Obj* phys, float value);
int Physics3D_SetRestitution(Obj* phys, float value);
int Physics3D_GetMaxContactImpulse(Obj* phys, float* out);
// Appends the ids (uint32_t values) of the objects whose bodies overlap the ghost; the count.
int Physics3D_GetGhostOverlaps(Obj* phys, List* out);
// The object's body mass (the object's sum) and whether its body sits in a current world.
float Physics3D_Mass(Obj* phys);

// ---- Vehicles ----------------------------------------------------------------------------------

int Physics3D_LoadVehicles();
int Physics3D_ReloadVehicles();
const Physics3DVehicleDesc* Physics3D_FindVehicle(const char* name);
// -3 unknown description, -2 unknown world, -1 no chassis; 0.
int Physics3D_InitVehicle(Obj** out, Obj* parent, const char* desc, const char* world);
// Per wheel below the count (at most the vehicle's wheels): engine force, brake, steering.
int Physics3D_VehicleDrive(Obj* phys, const float* engine, const float* brake,
                           const float* steering, int count);
// The vehicle's number of wheels, -1 without one.
int Physics3D_VehicleWheelCount(Obj* phys);

// ---- Joints ------------------------------------------------------------------------------------

int Physics3D_CreateP2PJoint(const char* name, Obj* a, Obj* b, const Vec3* pivotA,
                             const Vec3* pivotB);
int Physics3D_CreateHingeJoint(const char* name, Obj* a, Obj* b, const Vec3* pivotA,
                               const Vec3* pivotB, const Vec3* axisA, const Vec3* axisB);
int Physics3D_CreateSliderJoint(const char* name, Obj* a, Obj* b, const Mat34* frameA,
                                const Mat34* frameB);
int Physics3D_CreateConeTwistJoint(const char* name, Obj* a, Obj* b, const Mat34* frameA,
                                   const Mat34* frameB, float swingSpan, float twistSpan);
int Physics3D_CreateGeneric6DofJoint(const char* name, Obj* a, Obj* b, const Mat34* frameA,
                                     const Mat34* frameB, const Vec3* linearLower,
                                     const Vec3* linearUpper, const Vec3* angularLower,
                                     const Vec3* angularUpper);
Obj* Physics3D_JointLookup(const char* name, uint32_t a, uint32_t b);
int Physics3D_JointMatches(Obj* joint, const char* name, uint32_t a, uint32_t b);
Obj* JointFind(Obj* obj, const char* name);
int Physics3D_RemoveJoint(Obj* joint);
int Physics3D_RemoveJoints(Obj* obj);
// The release of OBJSUB_PHYS3DJOINT in ObjDestroy: the constraint leaves its world.
void Physics3D_FreeJoint(Obj* joint);

// ---- Bullet files ------------------------------------------------------------------------------

// Parses a ".bullet" file (the bytes are copied): a handle, 0 when the bytes are no valid file.
uint32_t Physics3D_LoadBulletFile(const uint8_t* data, uint32_t length);
void Physics3D_FreeBulletFile(uint32_t handle);
// The number of live parsed files.
int Physics3D_BulletFileCount();
// -1 null out or name, -2 no resource; 0.
int Physics3D_InitFromRes(Obj** out, Obj* parent, int kind, const char* res, const char* world);

// Installs the release rows of the two subtypes (the object tree's subtype table).
void Physics3D_RegisterOps();
