/*
 * Runs 3D rigid-body physics for game objects on Bullet. Worlds are kept by name in gPhys3D, each
 * entry owning its Bullet parts and a generation number that tells bodies whether the world they
 * joined still exists. An object is created empty, gathers shapes, and gets its rigid body at
 * launch, when a dynamic one also takes over the motion of its parent. A step pushes parent
 * transforms into kinematic bodies, advances Bullet, then copies dynamic results back to the
 * objects. The layer must be enabled and initialised before worlds, materials and bodies can be
 * used, and shutdown releases joints and bodies before the worlds.
 */
#include "objects/physics3d.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <math.h>
#include <string.h>

#include "core/filelookup.h"
#include "core/frameclock.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/perfcounter.h"
#include "core/strcopy.h"
#include "datatypes/recordfile.h"
#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objdata.h"
#include "objects/objkan.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/objattach.h"
#include "objects/physics3d_lib.h"

// Shared state of the layer: worlds, material and vehicle tables, step carry and counters.
// Shutdown resets most of it but leaves the generation counter running, so a stamp from before a
// shutdown cannot match a world made after it.
Phys3DState gPhys3D;

namespace {

Physics3DServices gServices;

const char* const kDefault = "default";
const char* const kFirstView = "RL_MAIN";

// Null and the empty string both mean the default world, so callers can pass a world name through
// without checking it.
const char* WorldKey(const char* name) { return name && name[0] ? name : kDefault; }

void* PoolAlloc(size_t n) { return MMS_Alloc(n); }
void PoolFree(void* p) { MMS_Free(p); }

// Makes room for one more element but leaves the count to the caller. Capacity goes 0, 4, 8, 16;
// when the reallocation fails, the old array and capacity stay as they were.
template <class T>
bool Grow(T** data, int32_t* count, int32_t* capacity) {
  if (*count < *capacity) return true;
  const int32_t cap = *capacity ? *capacity * 2 : 4;
  T* grown = static_cast<T*>(MMS_Realloc(*data, sizeof(T) * static_cast<size_t>(cap)));
  if (!grown) return false;
  *data = grown;
  *capacity = cap;
  return true;
}

// Linear search by name. An entry outlives its Bullet parts after Physics3D_DestroyWorld, so a
// found entry may have a null dynamicsWorld, and callers that need Bullet must test for that too.
Physics3DWorld* FindEntry(const char* name) {
  const char* key = WorldKey(name);
  for (int i = 0; i < gPhys3D.worldCount; i++) {
    if (strcmp(gPhys3D.worlds[i]->name, key) == 0) return gPhys3D.worlds[i];
  }
  return nullptr;
}

// The name text of a file path: after its last '/', cut at its first '.'.
void FileEntryName(const char* path, char out[PHYS3D_NAME_SIZE]) {
  const char* slash = strrchr(path, '/');
  StrCopyN(out, slash ? slash + 1 : path, PHYS3D_NAME_SIZE);
  if (char* dot = strchr(out, '.')) *dot = 0;
}

// Reads one material file and stores it under its file name. A file that cannot be read returns
// before the table is touched, so an entry loaded earlier under that name survives.
int LoadMaterial(const char* path, void*) {
  char name[PHYS3D_NAME_SIZE];
  FileEntryName(path, name);
  if (!name[0]) return -1;
  Physics3DMaterial m;
  memset(&m, 0, sizeof m);
  const int rc = Phys3DLoadTypedFile("PHYS_MAT", path, "Physics3DMaterial", &m, sizeof m);
  if (rc != 0) {
    GameLog("Physics3D_LoadMaterials(): %s could not be read (%d)\n", path, rc);
    return rc < 0 ? rc : -1;
  }
  // The file name replaces whatever name the record carried, so the record and its table key
  // agree.
  StrCopyN(m.name, name, sizeof m.name);
  // The old entry goes first, so that a second file of the same name replaces it instead of
  // standing beside it.
  HashTableRemove(&gPhys3D.materials, name);
  return HashTableInsert(&gPhys3D.materials, name, &m, sizeof m) == 0 ? 0 : -1;
}

// The first line of a file as 8-bit text (UTF-16 with its mark narrowed by dropping high bytes).
void FirstLine(const uint8_t* d, int length, char* out, size_t size) {
  size_t n = 0;
  const bool wide =
      length >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF));
  const int step = wide ? 2 : 1;
  const int lowAt = wide && d[0] == 0xFE ? 1 : 0;  // big-endian units keep it second
  // With a mark the scan starts at byte 2 and takes one byte of each pair: FE FF 00 52 reads the
  // byte at 2 + 1, which is 'R', while FF FE 52 00 reads the one at 2 + 0. The extra 1 in the
  // bound drops half a pair at the end of the data.
  for (int i = wide ? 2 : 0; i + (wide ? 1 : 0) < length && n + 1 < size; i += step) {
    const uint8_t c = d[i + lowAt];
    if (c == '\n' || c == '\r') break;
    out[n++] = static_cast<char>(c);
  }
  out[n] = 0;
}

void ApplyMaterial(btRigidBody* body, const Physics3DMaterial* m) {
  body->setFriction(m->friction);
  body->setRestitution(m->restitution);
  body->setRollingFriction(m->rollingFriction);
  // One threshold serves for both the linear and the angular speed below which Bullet may put the
  // body to sleep.
  body->setSleepingThresholds(m->sleepingThreshold, m->sleepingThreshold);
}

// Deletes in the reverse order of use: the dynamics world refers to the solver, broadphase and
// dispatcher, and the dispatcher to the configuration. The null pointers left behind mark the
// entry as having no world, and make a second call harmless because deleting null does nothing.
void DeleteWorldParts(Physics3DWorld* w) {
  delete w->dynamicsWorld;
  delete w->solver;
  delete w->broadphase;
  delete w->dispatcher;
  delete w->collisionConfig;
  delete w->ghostPairCallback;
  w->dynamicsWorld = nullptr;
  w->solver = nullptr;
  w->broadphase = nullptr;
  w->dispatcher = nullptr;
  w->collisionConfig = nullptr;
  w->ghostPairCallback = nullptr;
}

// Makes the Bullet parts of an entry (which holds none).
int BuildWorld(Physics3DWorld* w) {
  // Must come before the first Bullet allocation, since memory taken from one allocator cannot be
  // given back to another.
  Phys3DInstallAllocator();
  w->collisionConfig = new btDefaultCollisionConfiguration();
  w->dispatcher = new btCollisionDispatcher(w->collisionConfig);
  w->broadphase = new btDbvtBroadphase();
  w->solver = new btSequentialImpulseConstraintSolver();
  w->dynamicsWorld =
      new btDiscreteDynamicsWorld(w->dispatcher, w->broadphase, w->solver, w->collisionConfig);
  w->ghostPairCallback = new btGhostPairCallback();
  // Without this callback Bullet does not record overlaps in ghost objects, and
  // Physics3D_GetGhostOverlaps would find none.
  w->broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(w->ghostPairCallback);
  if (gServices.debugDrawer) w->dynamicsWorld->setDebugDrawer(gServices.debugDrawer);
  StrCopyN(w->debugView, kFirstView, sizeof w->debugView);
  // Gravity set before the default world existed waits in gravityPending; each world built here
  // starts with that value.
  w->dynamicsWorld->setGravity(Phys3DVec(gPhys3D.gravityPending));
  // A fresh number for each build. A body launched when the world had generation 3 no longer
  // matches once the rebuilt world has 4, so Phys3DWorldOf stops treating it as a member.
  w->generation = ++gPhys3D.generation;
  return 0;
}

// Takes every constraint, action (vehicles) and collision object out of a world, so that the
// objects that still hold them never reach into a rebuilt world.
void EmptyWorld(Physics3DWorld* w) {
  btDiscreteDynamicsWorld* dw = w->dynamicsWorld;
  if (!dw) return;
  while (dw->getNumConstraints() > 0) dw->removeConstraint(dw->getConstraint(0));
  // A reference to the world's live array, so its size shrinks as objects are removed below.
  btCollisionObjectArray& objects = dw->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); i++) {
    btRigidBody* body = btRigidBody::upcast(objects[i]);
    if (!body) continue;
    ObjPhys3D* p = Phys3DBody(
        ObjGetById(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(body->getUserPointer()))));
    // The back pointer is compared so that only an object that still owns this very body has its
    // vehicle removed.
    if (p && p->rigidBody == body && p->vehicle) dw->removeVehicle(p->vehicle);
  }
  // Taking the last object each time avoids skipping elements as the array shrinks.
  while (objects.size() > 0) {
    btCollisionObject* o = objects[objects.size() - 1];
    // Ghost objects are no rigid bodies, so the upcast gives null and they leave by the general
    // call.
    if (btRigidBody* body = btRigidBody::upcast(o)) {
      dw->removeRigidBody(body);
    } else {
      dw->removeCollisionObject(o);
    }
  }
}

// Static and kinematic bodies share one counter, dynamic bodies and vehicles the other.
void Count(int kind, int delta) {
  uint32_t& n =
      (kind == PHYS3D_STATIC || kind == PHYS3D_KINEMATIC) ? gPhys3D.numStatic : gPhys3D.numDynamic;
  // Physics3D_Init sets the counters to zero whatever objects exist, so a later release can find 0
  // here. The count then stays at 0 instead of wrapping to 4294967295.
  if (delta < 0 && n == 0) return;
  n = static_cast<uint32_t>(static_cast<int>(n) + delta);
}

bool BodyUsable(ObjPhys3D* p) { return p && p->rigidBody; }

// Runs before the simulation: a kinematic body follows its parent object, so the parent's world
// transform goes into the motion state, from which Bullet reads kinematic bodies while stepping.
// Without a parent the body stays where it is.
void KinematicSync(btRigidBody* body) {
  // The user pointer holds an object id, not an address. Looking it up gives the current object,
  // and comparing the body guards against an id that no longer belongs to it.
  ObjPhys3D* p = Phys3DBody(
      ObjGetById(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(body->getUserPointer()))));
  if (!p || p->rigidBody != body || p->kind != PHYS3D_KINEMATIC) return;
  Mat34Compose(&p->motion.matrix, nullptr, nullptr, nullptr);
  Obj* parent = ObjGetParent(&p->obj);
  if (!parent) return;
  Mat34 world;
  ObjGetWorldTransform(0, parent, &world, nullptr, nullptr, nullptr);
  const btTransform t = Phys3DToBt(world);
  if (btMotionState* ms = body->getMotionState()) ms->setWorldTransform(t);
  // Bullet does not tie the ghost to the body, so it has to be moved by hand here and in
  // DynamicSync.
  if (p->ghost) p->ghost->setWorldTransform(t);
}

// The way back after the simulation: copies the body's transform into the object's motion matrix,
// which places whatever hangs below it. Static and kinematic bodies are skipped because their
// place comes from outside the simulation.
void DynamicSync(btRigidBody* body) {
  ObjPhys3D* p = Phys3DBody(
      ObjGetById(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(body->getUserPointer()))));
  if (!p || p->rigidBody != body) return;
  if (p->kind != PHYS3D_DYNAMIC && p->kind != PHYS3D_VEHICLE) return;
  btTransform t;
  // The motion state is preferred because Bullet writes interpolated transforms to it, while the
  // body's own transform stays at the last internal substep.
  if (btMotionState* ms = body->getMotionState()) {
    ms->getWorldTransform(t);
  } else {
    t = body->getWorldTransform();
  }
  p->motion.matrix = Phys3DFromBt(t);
  if (p->ghost) p->ghost->setWorldTransform(t);
  Obj* parent = ObjGetParent(&p->obj);
  if (parent && parent->lnk.sub == OBJSUB_DISPRES) ObjDispResUpdateTransform(parent);
}

// Copies of the world's rigid bodies (the syncs may change the array).
int RigidBodies(btDiscreteDynamicsWorld* dw, btRigidBody*** out) {
  const btCollisionObjectArray& objects = dw->getCollisionObjectArray();
  const int n = objects.size();
  *out = nullptr;
  if (n == 0) return 0;
  // Sized for the whole object array, an upper bound, since ghosts are filtered out while copying.
  btRigidBody** list = static_cast<btRigidBody**>(MMS_Alloc(sizeof(btRigidBody*) * n));
  if (!list) return 0;
  int count = 0;
  for (int i = 0; i < n; i++) {
    if (btRigidBody* b = btRigidBody::upcast(objects[i])) list[count++] = b;
  }
  *out = list;
  return count;
}

void SetProfileTotal(const char* name, uint32_t value) {
  const int row = PerfCounterFind(name);
  if (PerfCounter* c = PerfCounterGet(row)) c->total = value;
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------------------

int Phys3DLoadTypedFile(const char* category, const char* path, const char* typeName, void* record,
                        uint32_t size) {
  void* data = nullptr;
  int length = 0;
  int rc = FileAccess_LoadPath(category, path, &data, &length, PoolAlloc, PoolFree, 0);
  if (rc != 0) return rc;
  char line[256];
  FirstLine(static_cast<const uint8_t*>(data), length, line, sizeof line);
  const char* declared = strstr(line, "RTDT Data Type ");
  if (!declared) {
    rc = -5;
  } else {
    declared += strlen("RTDT Data Type ");
    const size_t n = strlen(typeName);
    // The character after the name must end it, so a declared "Physics3DMaterialSet" does not pass
    // for "Physics3DMaterial".
    const char after = declared[n];
    rc = strncmp(declared, typeName, n) == 0 && (after == 0 || after == ' ' || after == '-') ? 0
                                                                                             : -5;
  }
  if (rc == 0) {
    rc = FileAccess_ReadRecord(typeName, record, size, data, length,
                               strstr(path, ".xml") != nullptr);
  }
  // Reached on success and on failure alike once the load worked, so the file buffer is released
  // on both paths.
  MMS_Free(data);
  return rc;
}

// Runs once per process. Both world building and Physics3D_Init call it, so the order in which
// they first run does not matter.
void Phys3DInstallAllocator() {
  static bool installed = false;
  if (installed) return;
  btAlignedAllocSetCustom(PoolAlloc, PoolFree);
  installed = true;
}

// Gives null both for a null object and for one of another subtype, so one null test at the caller
// covers both. The cast relies on ObjPhys3D beginning with its Obj.
ObjPhys3D* Phys3DBody(Obj* obj) {
  return obj && obj->lnk.sub == OBJSUB_PHYS3D ? reinterpret_cast<ObjPhys3D*>(obj) : nullptr;
}

// The world a body is really in: null before launch, after the world was destroyed, and after it
// was rebuilt under the same name. Physics3D_FreeObj uses this to decide whether anything has to
// be taken out of a world.
Physics3DWorld* Phys3DWorldOf(const ObjPhys3D* p) {
  if (!p || !p->worldName[0]) return nullptr;
  Physics3DWorld* w = FindEntry(p->worldName);
  if (!w || !w->dynamicsWorld || w->generation != p->generation) return nullptr;
  return w;
}

btTransform Phys3DToBt(const Mat34& m) {
  const float* r = m.rot.m;
  btTransform t;
  // Mat34 keeps its rotation column by column and btMatrix3x3 takes rows, hence the steps of
  // three: r[1] lands in row 1, column 0. Phys3DFromBt does the reverse with index 3 * col + row.
  t.setBasis(btMatrix3x3(r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]));
  t.setOrigin(btVector3(m.pos.x, m.pos.y, m.pos.z));
  return t;
}

Mat34 Phys3DFromBt(const btTransform& t) {
  Mat34 m;
  const btMatrix3x3& b = t.getBasis();
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) m.rot.m[3 * col + row] = b[row][col];
  }
  m.pos = Phys3DVec3(t.getOrigin());
  return m;
}

// The placement of a shape inside its body; null gives the identity. The nine floats are passed in
// storage order here, so the same Mat34 yields the transpose of the basis that Phys3DToBt makes.
btTransform Phys3DShapeLocal(const Mat34* m) {
  btTransform t;
  t.setIdentity();
  if (!m) return t;
  const float* r = m->rot.m;
  t.setBasis(btMatrix3x3(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]));
  t.setOrigin(btVector3(m->pos.x, m->pos.y, m->pos.z));
  return t;
}

// Appends a shape and adds its mass to the body's total. On -1 nothing was recorded and the shape
// still belongs to the caller. With owned set, Physics3D_FreeObj deletes it.
int Phys3DAddShapeEntry(ObjPhys3D* p, btCollisionShape* shape, float mass, const btTransform& t,
                        bool owned) {
  if (!Grow(&p->shapes, &p->shapeCount, &p->shapeCapacity)) return -1;
  Phys3DShapeEntry& e = p->shapes[p->shapeCount++];
  e.shape = shape;
  static_assert(sizeof e.local == sizeof(btTransform), "a transform's bytes");
  // Stored as plain bytes because the array is moved by reallocation, which runs no constructors.
  // Physics3D_Launch copies the bytes back into a real btTransform.
  memcpy(e.local, static_cast<const void*>(&t), sizeof e.local);
  e.owned = owned ? 1 : 0;
  p->mass += mass;
  return 0;
}

// ---- Set-up, worlds and materials ------------------------------------------------------------

Physics3DServices* Physics3D_GetServices() { return &gServices; }

void Physics3D_Enable() { gPhys3D.flags |= PHYS3D_ENABLED; }
void Physics3D_Disable() { gPhys3D.flags &= ~static_cast<uint32_t>(PHYS3D_ENABLED); }
int Physics3D_IsEnabled() { return Phys3DEnabled() ? 1 : 0; }

// Can be called before Physics3D_Init. A step of zero or less is stored as 0, which Init turns
// into 16; set after Init, 0 selects one variable step per call.
int Physics3D_SetParams(int fixedStep, const Vec3* gravity, int collisionDefault) {
  gPhys3D.fixedStep = fixedStep > 0 ? static_cast<uint32_t>(fixedStep) : 0;
  if (gravity) {
    Physics3DWorld* w = FindEntry(kDefault);
    if (w && w->dynamicsWorld) {
      w->dynamicsWorld->setGravity(Phys3DVec(*gravity));
    } else {
      // No default world yet: the value is kept for BuildWorld to apply.
      gPhys3D.gravityPending = *gravity;
    }
  }
  // Only the value 1 has an effect; any other leaves the flag as it is.
  if (collisionDefault == 1) gPhys3D.flags |= PHYS3D_COLLISION_DEFAULT;
  return 0;
}

int Physics3D_CollisionDefault() { return gPhys3D.flags & PHYS3D_COLLISION_DEFAULT; }

// The C mirrors of the two record types against the registry (once the headers are read).
static void CheckMirrors() {
#define M(T, m) RTDT_MIRROR_MEMBER(T, m)
  static const RTDTMirrorMember kMaterial[] = {
      M(Physics3DMaterial, name),        M(Physics3DMaterial, sleepingThreshold),
      M(Physics3DMaterial, friction),    M(Physics3DMaterial, rollingFriction),
      M(Physics3DMaterial, restitution), {nullptr, 0}};
  static const RTDTMirrorMember kWheel[] = {M(Physics3DWheelDesc, front),
                                            M(Physics3DWheelDesc, connection),
                                            M(Physics3DWheelDesc, direction),
                                            M(Physics3DWheelDesc, axle),
                                            M(Physics3DWheelDesc, radius),
                                            M(Physics3DWheelDesc, suspensionRestLength),
                                            M(Physics3DWheelDesc, suspensionStiffness),
                                            M(Physics3DWheelDesc, dampingRelaxation),
                                            M(Physics3DWheelDesc, dampingCompression),
                                            M(Physics3DWheelDesc, maxSuspensionForce),
                                            M(Physics3DWheelDesc, frictionSlip),
                                            M(Physics3DWheelDesc, rollInfluence),
                                            {nullptr, 0}};
  static const RTDTMirrorMember kVehicle[] = {M(Physics3DVehicleDesc, name),
                                              M(Physics3DVehicleDesc, wheels),
                                              M(Physics3DVehicleDesc, chassis),
                                              {nullptr, 0}};
#undef M
  static const RTDTMirrorType kTypes[] = {
      {"Physics3DMaterial", sizeof(Physics3DMaterial), kMaterial},
      {"Physics3DWheelDesc", sizeof(Physics3DWheelDesc), kWheel},
      {"Physics3DVehicleDesc", sizeof(Physics3DVehicleDesc), kVehicle}};
  // A size of 0 means the registry does not know the types yet, so there is nothing to compare
  // with.
  if (CoreRTDT_TypeSize("Physics3DMaterial") == 0) return;
  CoreRTDT_CheckMirrors(kTypes, 3, 1);
}

// Needs Physics3D_Enable first, otherwise -1; -2 when the default world cannot be made. Calling it
// again keeps an existing default world and existing tables, but reads the materials anew and
// zeroes the counters.
int Physics3D_Init() {
  if (!Phys3DEnabled()) return -1;
  Phys3DInstallAllocator();
  CheckMirrors();
  gPhys3D.initialised = true;
  if (Physics3D_CreateWorld(kDefault) != 0) return -2;
  // The table must exist before the load, as Physics3D_LoadMaterials does nothing without buckets.
  if (!gPhys3D.materials.buckets) HashTableCreate(&gPhys3D.materials, 1024, PoolAlloc, PoolFree);
  Physics3D_LoadMaterials();
  if (!gPhys3D.vehicles.buckets) HashTableCreate(&gPhys3D.vehicles, 1024, PoolAlloc, PoolFree);
  gPhys3D.numStatic = gPhys3D.numDynamic = 0;
  // Milliseconds, used only when Physics3D_SetParams gave no step.
  if (gPhys3D.fixedStep == 0) gPhys3D.fixedStep = 16;
  return 0;
}

// Returns 0 also when the world exists already. A null name is refused with -3, but an empty one
// means the default world; -2 is lack of memory. An entry left by Physics3D_DestroyWorld is
// reused, so pointers to it stay valid.
int Physics3D_CreateWorld(const char* name) {
  if (!Phys3DEnabled()) return -1;
  if (!name) return -3;
  Physics3DWorld* w = FindEntry(name);
  if (w && w->dynamicsWorld) {
    GameLog("Physics3D_CreateWorld(): the world \"%s\" exists already\n", w->name);
    return 0;
  }
  if (!w) {
    // Room in the list comes first, so that storing the new entry cannot fail. The list holds
    // pointers, and growing it therefore does not move the entries themselves.
    if (!Grow(&gPhys3D.worlds, &gPhys3D.worldCount, &gPhys3D.worldCapacity)) return -2;
    w = static_cast<Physics3DWorld*>(MMS_Alloc(sizeof(Physics3DWorld)));
    if (!w) return -2;
    memset(w, 0, sizeof *w);
    StrCopyN(w->name, WorldKey(name), sizeof w->name);
    gPhys3D.worlds[gPhys3D.worldCount++] = w;
  }
  return BuildWorld(w);
}

// A null name destroys the default world. The named entry remains with null parts, and bodies that
// were in it keep their memory until their objects are freed.
int Physics3D_DestroyWorld(const char* name) {
  Physics3DWorld* w = FindEntry(name);
  if (!w) return -1;
  EmptyWorld(w);
  DeleteWorldParts(w);
  return 0;
}

// Rebuilds each entry, including those destroyed earlier. Bodies launched before are taken out and
// not put back: their generation is stale, and Physics3D_Launch refuses an object that already has
// a body.
int Physics3D_ResetWorlds() {
  if (!Phys3DEnabled()) return -1;
  for (int i = 0; i < gPhys3D.worldCount; i++) {
    Physics3DWorld* w = gPhys3D.worlds[i];
    EmptyWorld(w);
    DeleteWorldParts(w);
    BuildWorld(w);
  }
  return 0;
}

int Physics3D_Shutdown() {
  if (!Phys3DEnabled()) return -1;
  // Joints go before the bodies they connect, and ObjFreeKilled runs while the worlds still exist,
  // so that the release steps can take their parts out of a live world.
  ObjKillBySubtype(nullptr, OBJSUB_PHYS3DJOINT, 1);
  ObjKillBySubtype(nullptr, OBJSUB_PHYS3D, 1);
  ObjFreeKilled();
  for (int i = 0; i < gPhys3D.worldCount; i++) {
    EmptyWorld(gPhys3D.worlds[i]);
    DeleteWorldParts(gPhys3D.worlds[i]);
    MMS_Free(gPhys3D.worlds[i]);
  }
  MMS_Free(gPhys3D.worlds);
  gPhys3D.worlds = nullptr;
  gPhys3D.worldCount = gPhys3D.worldCapacity = 0;
  if (gPhys3D.materials.buckets) HashTableClear(&gPhys3D.materials);
  if (gPhys3D.vehicles.buckets) HashTableClear(&gPhys3D.vehicles);
  memset(&gPhys3D.materials, 0, sizeof gPhys3D.materials);
  memset(&gPhys3D.vehicles, 0, sizeof gPhys3D.vehicles);
  gPhys3D.initialised = false;
  // Keeps the enabled bit and clears the others, so Physics3D_Init can follow without another
  // enable.
  gPhys3D.flags &= PHYS3D_ENABLED;
  gPhys3D.fixedStep = 0;
  gPhys3D.carry = 0;
  gPhys3D.steppedTime = 0;
  gPhys3D.gravityPending = Vec3{0, 0, 0};
  gPhys3D.numStatic = gPhys3D.numDynamic = 0;
  return 0;
}

Physics3DWorld* Physics3D_GetWorld(const char* name) { return FindEntry(name); }
int Physics3D_WorldCount() { return gPhys3D.worldCount; }
Physics3DWorld* Physics3D_WorldAt(int index) {
  return index >= 0 && index < gPhys3D.worldCount ? gPhys3D.worlds[index] : nullptr;
}

// Changes the named world at once, and returns -2 if it is absent or destroyed. Bullet hands the
// new gravity on to the bodies that follow world gravity.
int Physics3D_SetWorldGravity(const Vec3* gravity, const char* world) {
  if (!Phys3DEnabled() || !gravity) return -1;
  Physics3DWorld* w = FindEntry(world);
  if (!w || !w->dynamicsWorld) return -2;
  w->dynamicsWorld->setGravity(Phys3DVec(*gravity));
  return 0;
}

int Physics3D_SetWorldDebugView(const char* world, int view) {
  static const char* const kViews[8] = {"RL_MAIN", "RL_CAM1", "RL_CAM2", "RL_CAM3",
                                        "RL_CAM4", "RL_CAM5", "RL_CAM6", "RL_CAM7"};
  Physics3DWorld* w = FindEntry(world);
  if (!w || view < 0 || view > 7) return -1;
  StrCopyN(w->debugView, kViews[view], sizeof w->debugView);
  return 0;
}

// Returns what the walk over the material files reports, with a failed walk counted as 0.
int Physics3D_LoadMaterials() {
  if (!Phys3DEnabled() || !gPhys3D.materials.buckets) return 0;
  const int n =
      FileAccess_WalkFiles("PHYS_MAT", nullptr, FILEACCESS_RESULT_PATH, LoadMaterial, nullptr);
  return n < 0 ? 0 : n;
}

// Empties the table before reading, so materials whose files are gone disappear. Bodies keep the
// values ApplyMaterial copied into them until a material is set again.
int Physics3D_ReloadMaterials() {
  if (!Phys3DEnabled() || !gPhys3D.materials.buckets) return 0;
  HashTableClear(&gPhys3D.materials);
  HashTableCreate(&gPhys3D.materials, 1024, PoolAlloc, PoolFree);
  return Physics3D_LoadMaterials();
}

const Physics3DMaterial* Physics3D_FindMaterial(const char* name) {
  if (!name || !gPhys3D.materials.buckets) return nullptr;
  return static_cast<const Physics3DMaterial*>(HashTableGet(&gPhys3D.materials, name, nullptr));
}

// Advances one world by ms milliseconds; a negative time counts as 0. Returns -1 when disabled and
// -2 when the world is absent or destroyed.
int Physics3D_StepWorld(int ms, const char* world) {
  if (!Phys3DEnabled()) return -1;
  Physics3DWorld* w = FindEntry(world);
  if (!w || !w->dynamicsWorld) return -2;
  btDiscreteDynamicsWorld* dw = w->dynamicsWorld;
  if (btIDebugDraw* d = dw->getDebugDrawer()) {
    // The switch is asked before each step, so debug drawing can be turned on and off while the
    // game runs.
    d->setDebugMode(gServices.debugSwitch && gServices.debugSwitch() ? PHYS3D_DEBUG_MODE : 0);
  }
  btRigidBody** bodies = nullptr;
  int n = RigidBodies(dw, &bodies);
  // Kinematic bodies must have their new place before the simulation, so that contacts see this
  // frame's transforms.
  for (int i = 0; i < n; i++) KinematicSync(bodies[i]);
  MMS_Free(bodies);

  gPhys3D.steppedTime = 0;
  const uint64_t start = SysClockUs();
  const uint32_t elapsed = ms > 0 ? static_cast<uint32_t>(ms) : 0;
  if (gPhys3D.fixedStep > 0) {
    uint32_t toSimulate = elapsed + gPhys3D.carry;
    // The comparison is strict. With a step of 16 and no carry, 33 ms runs two steps (33, 17, 1),
    // giving steppedTime 32 and carry 1, while exactly 16 ms runs none and is carried whole.
    while (gPhys3D.fixedStep < toSimulate) {
      // Bullet gets seconds. It advances in substeps of 1/60 s, at most one per call, and
      // interpolates the motion states in between.
      dw->stepSimulation(gPhys3D.fixedStep / 1000.0f, 1, 1.0f / 60.0f);
      w->stepCount++;
      gPhys3D.steppedTime += static_cast<int32_t>(gPhys3D.fixedStep);
      toSimulate -= gPhys3D.fixedStep;
      // After more than 32 ms of real time the remaining simulated time is dropped, not carried.
      // Otherwise a slow frame would leave more work for the next one and the delay would feed
      // itself. At least one step has run by then.
      if (SysClockUs() - start > 32000) {
        toSimulate = 0;
        break;
      }
    }
    gPhys3D.carry = toSimulate;
  } else {
    dw->stepSimulation(elapsed / 1000.0f, 1, 1.0f / 60.0f);
    w->stepCount++;
    gPhys3D.steppedTime += static_cast<int32_t>(elapsed);
  }
  SetProfileTotal("PhysNumStatic", gPhys3D.numStatic);
  SetProfileTotal("PhysNumDynam", gPhys3D.numDynamic);

  // The list is fetched again because the simulation may have changed the set of bodies since the
  // first copy.
  n = RigidBodies(dw, &bodies);
  for (int i = 0; i < n; i++) DynamicSync(bodies[i]);
  MMS_Free(bodies);
  return 0;
}

// Destroyed entries are passed over, since Physics3D_StepWorld would answer -2 for them and end
// the loop early.
int Physics3D_Step(int ms) {
  if (!Phys3DEnabled()) return -1;
  for (int i = 0; i < gPhys3D.worldCount; i++) {
    if (!gPhys3D.worlds[i]->dynamicsWorld) continue;
    const int rc = Physics3D_StepWorld(ms, gPhys3D.worlds[i]->name);
    if (rc < 0) return rc;
  }
  return 0;
}

uint32_t Physics3D_Carry() { return gPhys3D.carry; }
// Simulated milliseconds of the latest Physics3D_StepWorld call, which starts from 0 each time;
// after Physics3D_Step that is the last world stepped.
int Physics3D_SteppedTime() { return gPhys3D.steppedTime; }
uint32_t Physics3D_NumStatic() { return gPhys3D.numStatic; }
uint32_t Physics3D_NumDynamic() { return gPhys3D.numDynamic; }

// ---- Objects and shapes ------------------------------------------------------------------------

int Physics3D_CreateObj(Obj** out, IListNode* parentList, int kind, int flags) {
  if (!out) return -1;
  *out = nullptr;
  if (!Phys3DEnabled() || kind < PHYS3D_DYNAMIC || kind > PHYS3D_VEHICLE) return -1;
  Obj* obj = nullptr;
  const int rc = ObjCreate(&obj, OBJSUB_PHYS3D, sizeof(ObjPhys3D), 0x20);
  if (rc != 0 || !obj) return rc;
  ObjPhys3D* p = reinterpret_cast<ObjPhys3D*>(obj);
  if (parentList) IListInsertAfter(parentList, &obj->lnk);
  Mat34Compose(&p->motion.matrix, nullptr, nullptr, nullptr);
  p->flags = static_cast<uint32_t>(flags);
  p->kind = kind;
  // Balanced by the Count(-1) in Physics3D_FreeObj, so an object counts from its creation,
  // launched or not.
  Count(kind, +1);
  *out = obj;
  return 0;
}

// Refuses a zero radius and a negative mass. The masses of several shapes add up to the mass of
// the body.
int Physics3D_AddSphere(Obj* phys, float mass, float radius, const Mat34* local) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !p || radius == 0 || mass < 0) return -1;
  btCollisionShape* s = new btSphereShape(radius);
  if (Phys3DAddShapeEntry(p, s, mass, Phys3DShapeLocal(local), true) != 0) {
    delete s;
    return -1;
  }
  return 0;
}

int Physics3D_AddBox(Obj* phys, float mass, float x, float y, float z, const Mat34* local) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !p || mass < 0 || x < 0 || y < 0 || z < 0) return -1;
  // The arguments are full edge lengths and Bullet wants half extents: x = 2 becomes 1, reaching
  // from -1 to 1.
  btCollisionShape* s = new btBoxShape(btVector3(x / 2, y / 2, z / 2));
  if (Phys3DAddShapeEntry(p, s, mass, Phys3DShapeLocal(local), true) != 0) {
    delete s;
    return -1;
  }
  return 0;
}

// Takes over a shape made by the caller: on 0 the object deletes it on release, on -1 it remains
// the caller's.
int Physics3D_AddShape(Obj* phys, btCollisionShape* shape, float mass, const btTransform& local) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !p || !shape || mass < 0) return -1;
  return Phys3DAddShapeEntry(p, shape, mass, local, true);
}

// Builds a triangle mesh for static objects. With indices the corners are looked up; without them
// the vertices are read three by three, so their count must be a multiple of 3. The vertices are
// copied, and the caller may free its buffers afterwards.
int Physics3D_AddStaticMesh(Obj* phys, int vertexCount, int vertexStride, const void* vertices,
                            int indexCount, int indexStride, const void* indices,
                            const Mat34* local) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !p || p->kind != PHYS3D_STATIC || vertexCount < 0 || !vertices) return -1;
  const uint8_t* v = static_cast<const uint8_t*>(vertices);
  const bool indexed = indexCount > 0 && indices && indexStride > 0;
  if (!indexed && (vertexCount <= 0 || vertexCount % 3 != 0)) return -1;
  // Reserved before anything is built, so that recording the mesh at the end cannot fail after the
  // shape entry already refers to it.
  if (!Grow(&p->meshes, &p->meshCount, &p->meshCapacity)) return -1;
  // 32-bit indices and three-component vertices; the last argument of addTriangle below merges
  // equal corners.
  btTriangleMesh* mesh = new btTriangleMesh(true, false);
  auto corner = [&](uint32_t i) {
    // Copied byte by byte because the vertex buffer may have any stride and alignment.
    float c[3];
    memcpy(c, v + static_cast<size_t>(i) * static_cast<size_t>(vertexStride), sizeof c);
    return btVector3(c[0], c[1], c[2]);
  };
  if (indexed) {
    const uint8_t* ix = static_cast<const uint8_t*>(indices);
    for (int t = 0; t + 2 < indexCount; t += 3) {
      uint32_t k[3];
      // The stride is counted in bytes per index, but the three indices of a triangle are read as
      // adjacent 32-bit values. With stride 4 the second triangle (t = 3) starts at byte 12.
      const uint8_t* group = ix + static_cast<size_t>(t) * static_cast<size_t>(indexStride);
      memcpy(k, group, sizeof k);
      bool inside = true;
      for (uint32_t i : k) inside = inside && i < static_cast<uint32_t>(vertexCount);
      // A triangle with an index outside the vertices is left out; the rest of the mesh is still
      // used.
      if (!inside) continue;
      mesh->addTriangle(corner(k[0]), corner(k[1]), corner(k[2]), true);
    }
  } else {
    for (int t = 0; t < vertexCount; t += 3) {
      mesh->addTriangle(corner(t), corner(t + 1), corner(t + 2), true);
    }
  }
  // Reached when there were no complete triangles or each had a bad index; an empty mesh gives no
  // usable shape.
  if (mesh->getNumTriangles() == 0) {
    delete mesh;
    return -1;
  }
  btCollisionShape* shape = new btBvhTriangleMeshShape(mesh, true, true);
  if (Phys3DAddShapeEntry(p, shape, 0, Phys3DShapeLocal(local), true) != 0) {
    delete shape;
    delete mesh;
    return -1;
  }
  // The shape only refers to the mesh, so the object keeps the mesh separately and frees it after
  // the shape.
  p->meshes[p->meshCount++] = mesh;
  p->mass = 0;
  return 0;
}

// Turns a collision resource into a static mesh. The triangles are flattened into nine floats
// each, because Physics3D_AddStaticMesh then needs no indices: 10 triangles become 30 vertices of
// 12 bytes.
int Physics3D_AddColResMesh(Obj* phys, Obj* colres) {
  if (!Phys3DEnabled() || !Phys3DBody(phys) || !colres || colres->lnk.sub != OBJSUB_COLRES)
    return -1;
  ObjColRes* c = reinterpret_cast<ObjColRes*>(colres);
  ColPayloadView v;
  if (ColPayloadRead(c->res, &v, nullptr) != 0 || v.kind != 3) return -1;
  // Two passes: count the triangles, then copy their corners.
  size_t triangles = 0;
  float* corners = nullptr;
  // Both passes walk the groups and triangles in the same way, so the second fills exactly the
  // room the first one measured.
  for (int pass = 0; pass < 2; pass++) {
    size_t at = 0;
    ColGroupView g;
    for (uint32_t i = 0; ColPayloadGroup(&v, i, &g) == 1; i++) {
      const uint8_t* t = g.triangles;
      Vec3 tri[3];
      const uint8_t* next = nullptr;
      while (ColTriangleAt(&v, t, tri, &next) == 1) {
        if (pass == 1) memcpy(corners + 9 * at, tri, sizeof tri);
        at++;
        t = next;
      }
    }
    if (pass == 0) {
      triangles = at;
      if (triangles == 0) return -1;
      corners = static_cast<float*>(MMS_Alloc(triangles * 9 * sizeof(float)));
      if (!corners) return -1;
    }
  }
  // The resource's own placement becomes the local transform of the shape. The object must be
  // static, or this call fails.
  const int rc = Physics3D_AddStaticMesh(phys, static_cast<int>(triangles * 3), 12, corners, 0, 0,
                                         nullptr, &v.placement);
  MMS_Free(corners);
  return rc;
}

int Physics3D_AddDispMesh(Obj* phys, Obj* ground, const Mat34* local) {
  if (!Phys3DEnabled() || !Phys3DBody(phys) || !ground || ground->lnk.sub != OBJSUB_GROUNDCOL)
    return -1;
  GroundPayloadView v;
  if (GroundPayloadRead(reinterpret_cast<ObjGround*>(ground)->res, &v) != 0 || v.triangleCount == 0)
    return -1;
  float* corners = static_cast<float*>(MMS_Alloc(v.triangleCount * 9 * sizeof(float)));
  if (!corners) return -1;
  for (uint32_t i = 0; i < v.triangleCount; i++) {
    // The corners are the first 36 bytes of each ground triangle record; the step to the next
    // record is GROUND_TRI_SIZE.
    memcpy(corners + 9 * i, v.triangles + static_cast<size_t>(i) * GROUND_TRI_SIZE,
           9 * sizeof(float));
  }
  const int rc = Physics3D_AddStaticMesh(phys, static_cast<int>(v.triangleCount * 3), 12, corners,
                                         0, 0, nullptr, local);
  MMS_Free(corners);
  return rc;
}

// ---- Launch --------------------------------------------------------------------------------------

namespace {

// Sum of the motion found on a parent, in the engine's units per millisecond; Physics3D_Launch
// converts it for Bullet.
struct Inherited {
  Vec3 linear{0, 0, 0};
  Vec3 angular{0, 0, 0};
  Vec3 acceleration{0, 0, 0};
};

void Add(Vec3* sum, const Vec3& v) {
  sum->x += v.x;
  sum->y += v.y;
  sum->z += v.z;
}

// Adds up the velocities of the parent's direct motion children, so several of them act together.
// Acceleration comes from OBJSUB_VEL children alone. It also updates those children, which is why
// it runs before the parent's world transform is read.
void GatherMotion(Obj* parent, Inherited* in) {
  for (Obj* c = ObjFirstChild(parent); c; c = ObjNextSibling(c)) {
    switch (c->lnk.sub) {
      case OBJSUB_ATTACHMENT: ObjAttachmentUpdate(c); break;
      case OBJSUB_KAN: {
        ObjKanAdvance(c, 0.0, 1);
        Vec3 v{0, 0, 0}, w{0, 0, 0};
        ObjKanGetVelocity(c, &v, &w);
        Add(&in->linear, v);
        Add(&in->angular, w);
        break;
      }
      case OBJSUB_VEL: {
        ObjVel* vel = reinterpret_cast<ObjVel*>(c);
        ObjVelBuildMatrix(vel);
        Add(&in->linear, vel->velocity);
        Add(&in->angular, vel->angularVelocity);
        Add(&in->acceleration, vel->acceleration);
        break;
      }
      default: break;
    }
  }
}

// The parent's motion now lives in the body: its motion children are killed or put at rest.
void TakeMotion(Obj* parent, btTransform* start) {
  for (Obj* c = ObjFirstChild(parent); c; c = ObjNextSibling(c)) {
    switch (c->lnk.sub) {
      case OBJSUB_ATTACHMENT:
      case OBJSUB_TRANSFORM:
      case OBJSUB_KAN:
      case OBJSUB_PHYS2D: ObjKill(c); break;
      case OBJSUB_VEL: {
        ObjVel* vel = reinterpret_cast<ObjVel*>(c);
        const Vec3 s = vel->scale;
        // Bullet bodies carry no scale, so it is divided out of the start basis: a scale of (2, 1,
        // 1) halves the first column. A zero component would divide by zero, and such a scale is
        // left alone.
        if ((vel->flags & OBJVEL_SCALE) && (s.x != 1 || s.y != 1 || s.z != 1) && s.x != 0 &&
            s.y != 0 && s.z != 0) {
          start->setBasis(start->getBasis() *
                          btMatrix3x3(1 / s.x, 0, 0, 0, 1 / s.y, 0, 0, 0, 1 / s.z));
        }
        const Vec3 zero{0, 0, 0};
        // The channel stays but is put at rest, with its scale untouched. Were it left moving, it
        // would add to the motion that the body now supplies.
        vel->rotation = vel->position = zero;
        vel->angularVelocity = vel->velocity = zero;
        vel->angularAcceleration = vel->acceleration = zero;
        ObjVelBuildMatrix(vel);
        break;
      }
      default: break;
    }
  }
}

}  // namespace

// Creates the Bullet body from the gathered shapes and adds it to the world. Returns -1 when
// disabled, without a usable world, for a wrong object or one already launched, and -2 when no
// shape was added.
int Physics3D_Launch(Obj* phys, const char* world) {
  if (!Phys3DEnabled()) return -1;
  ObjPhys3D* p = Phys3DBody(phys);
  Physics3DWorld* w = FindEntry(world);
  if (!w || !w->dynamicsWorld || !p || p->rigidBody) return -1;
  if (p->shapeCount == 0) return -2;
  StrCopyN(p->worldName, WorldKey(world), sizeof p->worldName);
  // Ties the body to this build of the world; see Phys3DWorldOf.
  p->generation = w->generation;
  const bool dynamic = p->kind == PHYS3D_DYNAMIC || p->kind == PHYS3D_VEHICLE;

  btCollisionShape* shape = p->shapes[0].shape;
  static const uint8_t kZero[16] = {0};
  // The compare covers the first 16 bytes of the local transform, the first row of its basis. The
  // identity row begins with 1, so a single shape with no placement goes through a compound as
  // well.
  if (p->shapeCount != 1 || memcmp(p->shapes[0].local, kZero, sizeof kZero) != 0) {
    // The compound refers to the child shapes without owning them; Physics3D_FreeObj deletes both.
    p->compound = new btCompoundShape(true);
    for (int i = 0; i < p->shapeCount; i++) {
      btTransform t;
      memcpy(static_cast<void*>(&t), p->shapes[i].local, sizeof t);
      p->compound->addChildShape(t, p->shapes[i].shape);
    }
    shape = p->compound;
  }
  btVector3 inertia(0, 0, 0);
  // Needed for bodies that can turn. For the other kinds the inertia stays zero, and their mass is
  // set to zero below, which Bullet takes as immovable.
  if (dynamic) shape->calculateLocalInertia(p->mass, inertia);

  btTransform start;
  start.setIdentity();
  Inherited in;
  if (Obj* parent = ObjGetParent(phys)) {
    GatherMotion(parent, &in);
    Mat34 m;
    ObjGetWorldTransform(0, parent, &m, nullptr, nullptr, nullptr);
    if (m.pos.x == 0 && m.pos.y == 0 && m.pos.z == 0) {
      Mat34Compose(&m, nullptr, nullptr, nullptr);
    }
    start = Phys3DToBt(m);
    // Only dynamic bodies take over the parent's motion. A kinematic body follows its parent,
    // whose motion children must therefore keep running.
    if (dynamic) TakeMotion(parent, &start);
  }
  btDefaultMotionState* state = new btDefaultMotionState(start);
  if (!dynamic) p->mass = 0;
  btRigidBody::btRigidBodyConstructionInfo info(p->mass, state, shape, inertia);
  p->rigidBody = new btRigidBody(info);
  if (p->kind == PHYS3D_STATIC) {
    // Keeps the body from being put to sleep.
    p->rigidBody->setActivationState(DISABLE_DEACTIVATION);
    p->rigidBody->setCollisionFlags(p->rigidBody->getCollisionFlags() |
                                    btCollisionObject::CF_STATIC_OBJECT);
  } else if (p->kind == PHYS3D_KINEMATIC) {
    p->rigidBody->setActivationState(DISABLE_DEACTIVATION);
    p->rigidBody->setCollisionFlags(p->rigidBody->getCollisionFlags() |
                                    btCollisionObject::CF_KINEMATIC_OBJECT);
  }
  // The collision flags are set before this call because Bullet picks the filter group from them
  // when a body is added.
  w->dynamicsWorld->addRigidBody(p->rigidBody);
  // The id is stored instead of the address, so that the syncs can find out whether the object
  // still exists.
  p->rigidBody->setUserPointer(reinterpret_cast<void*>(static_cast<uintptr_t>(phys->oid)));
  if (dynamic) {
    // Per millisecond to per second: 0.005 becomes 5 units per second.
    p->rigidBody->setLinearVelocity(Phys3DVec(in.linear) * 1000.0f);
    // Two factors of 1000, as time is squared: 0.00001 per square millisecond becomes 10 per
    // square second. It must follow addRigidBody, which gives the body the world's gravity and
    // would overwrite it.
    p->rigidBody->setAngularVelocity(Phys3DVec(in.angular) * 1000.0f);
    // Bullet takes an acceleration: the channel's, in seconds.
    const btVector3 g = Phys3DVec(in.acceleration) * 1000000.0f;
    if (!g.isZero()) p->rigidBody->setGravity(g);
  }
  // The default material applies if one was loaded; Physics3D_SetMaterial can change it after the
  // launch.
  if (const Physics3DMaterial* m = Physics3D_FindMaterial(kDefault)) {
    ApplyMaterial(p->rigidBody, m);
  }
  // The ghost shares the body's shape and serves to report overlaps. Its mask of -1 has all bits
  // set, so it rules out no group.
  if (p->flags & PHYS3D_FLAG_GHOST) {
    p->ghost = new btGhostObject();
    p->ghost->setCollisionShape(shape);
    w->dynamicsWorld->addCollisionObject(p->ghost, 1, -1);
    p->ghost->setUserPointer(reinterpret_cast<void*>(static_cast<uintptr_t>(phys->oid)));
    p->ghost->setWorldTransform(start);
  }
  return 0;
}

// Releases whatever the object holds, launched or not. The world is null when it was destroyed or
// rebuilt since the launch; EmptyWorld has then already taken the parts out, and they are just
// deleted.
int Physics3D_FreeObj(Obj* phys) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!p) return -1;
  Physics3DWorld* w = Phys3DWorldOf(p);
  btDiscreteDynamicsWorld* dw = w ? w->dynamicsWorld : nullptr;
  // Constraints refer to the bodies, so the joints must be gone before the body is deleted.
  Physics3D_RemoveJoints(phys);
  Phys3DReleaseJointsOf(phys->oid);
  Count(p->kind, -1);
  // The vehicle refers to the chassis body and the raycaster, and so goes before both.
  if (p->vehicle) {
    if (dw) dw->removeVehicle(p->vehicle);
    delete p->vehicle;
    p->vehicle = nullptr;
  }
  delete p->vehicleRaycaster;
  p->vehicleRaycaster = nullptr;
  if (p->rigidBody) {
    delete p->rigidBody->getMotionState();
    if (dw) dw->removeRigidBody(p->rigidBody);
    delete p->rigidBody;
    p->rigidBody = nullptr;
  }
  if (p->ghost) {
    if (dw) dw->removeCollisionObject(p->ghost);
    delete p->ghost;
    p->ghost = nullptr;
  }
  for (int i = 0; i < p->shapeCount; i++) {
    // Shapes that are not owned are left to whoever supplied them.
    if (p->shapes[i].owned) delete p->shapes[i].shape;
  }
  delete p->compound;
  p->compound = nullptr;
  // After the shapes, because a mesh shape still refers to its triangle mesh.
  for (int i = 0; i < p->meshCount; i++) delete p->meshes[i];
  MMS_Free(p->shapes);
  MMS_Free(p->meshes);
  p->shapes = nullptr;
  p->meshes = nullptr;
  p->shapeCount = p->shapeCapacity = p->meshCount = p->meshCapacity = 0;
  if (p->import) {
    Phys3DImportRelease(p->import);
    p->import = nullptr;
  }
  return 0;
}

// ---- Body accessors ------------------------------------------------------------------------------

int Physics3D_SetMaterial(Obj* phys, const char* material) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !material) return -1;
  const Physics3DMaterial* m = Physics3D_FindMaterial(material);
  if (!m) return -2;
  ApplyMaterial(p->rigidBody, m);
  return 0;
}

// The body still detects and reports contacts but is no longer pushed by them, nor does it push
// others.
int Physics3D_DisableContacts(Obj* obj) {
  ObjPhys3D* p = Phys3DBody(obj);
  if (!Phys3DEnabled() || !BodyUsable(p)) return -1;
  p->rigidBody->setCollisionFlags(p->rigidBody->getCollisionFlags() |
                                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
  return 0;
}

int Physics3D_EnableContacts(Obj* obj) {
  ObjPhys3D* p = Phys3DBody(obj);
  if (!Phys3DEnabled() || !BodyUsable(p)) return -1;
  p->rigidBody->setCollisionFlags(p->rigidBody->getCollisionFlags() &
                                  ~(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                    btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT));
  return 0;
}

// The opposite of a launch: hands place and motion of the body to an OBJSUB_VEL child of the
// parent, made if there is none, and kills the physics object. Ground and collision resource
// parents are refused with -2.
int Physics3D_ToVelocity(Obj* phys) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p)) return -1;
  Obj* parent = ObjGetParent(phys);
  if (!parent) return -1;
  if (parent->lnk.sub == OBJSUB_GROUNDCOL || parent->lnk.sub == OBJSUB_COLRES) return -2;
  Obj* velObj = ObjFindChildBySub(parent, OBJSUB_VEL);
  if (!velObj) {
    ObjCreate(&velObj, OBJSUB_VEL, sizeof(ObjVel), 0x20);
    if (!velObj) return -3;
    IListInsertAfter(ObjChildList(parent), &velObj->lnk);
  }
  ObjVel* vel = reinterpret_cast<ObjVel*>(velObj);
  btTransform t;
  p->rigidBody->getMotionState()->getWorldTransform(t);
  const Mat34 m = Phys3DFromBt(t);
  vel->position = m.pos;
  Mat3ToEulerFast(&m.rot, &vel->rotation);
  // Back to units per millisecond, the inverse of the factors in Physics3D_Launch: 5 per second
  // becomes 0.005, and gravity is divided by 1000 twice.
  vel->velocity = Phys3DVec3(p->rigidBody->getLinearVelocity() / 1000.0f);
  vel->angularVelocity = Phys3DVec3(p->rigidBody->getAngularVelocity() / 1000.0f);
  vel->acceleration = Phys3DVec3(p->rigidBody->getGravity() / 1000000.0f);
  ObjVelBuildMatrix(vel);
  ObjKill(phys);
  return 0;
}

namespace {
// A usable body's motion state and world transform: 0; -1 with the layer off, an unusable body
// or no argument; -2 without a motion state.
int BodyTransform(Obj* phys, const void* arg, btMotionState** ms, btTransform* t) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !arg) return -1;
  *ms = p->rigidBody->getMotionState();
  if (!*ms) return -2;
  (*ms)->getWorldTransform(*t);
  return 0;
}
}  // namespace

int Physics3D_GetPosition(Obj* phys, Vec3* out) {
  btMotionState* ms = nullptr;
  btTransform t;
  if (int rc = BodyTransform(phys, out, &ms, &t)) return rc;
  *out = Phys3DVec3(t.getOrigin());
  return 0;
}

// Replaces the origin and keeps the rotation. The motion state is written, the same place
// Physics3D_GetPosition reads.
int Physics3D_SetPosition(Obj* phys, const Vec3* position) {
  btMotionState* ms = nullptr;
  btTransform t;
  if (int rc = BodyTransform(phys, position, &ms, &t)) return rc;
  t.setOrigin(Phys3DVec(*position));
  ms->setWorldTransform(t);
  return 0;
}

int Physics3D_GetRotation(Obj* phys, Mat3* out) {
  btMotionState* ms = nullptr;
  btTransform t;
  if (int rc = BodyTransform(phys, out, &ms, &t)) return rc;
  *out = Phys3DFromBt(t).rot;
  return 0;
}

// Goes through a Mat34 so that Phys3DToBt does the change from columns to rows; the position is
// kept.
int Physics3D_SetRotation(Obj* phys, const Mat3* rotation) {
  btMotionState* ms = nullptr;
  btTransform t;
  if (int rc = BodyTransform(phys, rotation, &ms, &t)) return rc;
  Mat34 m;
  m.pos = Phys3DVec3(t.getOrigin());
  m.rot = *rotation;
  ms->setWorldTransform(Phys3DToBt(m));
  return 0;
}

int Physics3D_GetVelocity(Obj* phys, Vec3* out) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !out) return -1;
  *out = Phys3DVec3(p->rigidBody->getLinearVelocity() / 1000.0f);
  return 0;
}

// Takes units per millisecond and scales the caller's vector in place. Passing the same vector for
// a second body would scale it again: 0.002 becomes 2, then 2000.
int Physics3D_SetVelocity(Obj* phys, Vec3* velocity) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !velocity) return -1;
  // Callers get the vector back as stored, in units per second.
  velocity->x *= 1000.0f;
  velocity->y *= 1000.0f;
  velocity->z *= 1000.0f;
  p->rigidBody->setLinearVelocity(Phys3DVec(*velocity));
  return 0;
}

int Physics3D_GetAngularVelocity(Obj* phys, Vec3* out) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !out) return -1;
  *out = Phys3DVec3(p->rigidBody->getAngularVelocity() / 1000.0f);
  return 0;
}

int Physics3D_SetAngularVelocity(Obj* phys, const Vec3* rate) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !rate) return -1;
  p->rigidBody->setAngularVelocity(Phys3DVec(*rate) * 1000.0f);
  return 0;
}

// The value goes to Bullet unscaled, so it is per square second, unlike the velocity setters,
// which convert from milliseconds.
int Physics3D_SetBodyGravity(Obj* phys, const Vec3* acceleration) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !acceleration) return -1;
  p->rigidBody->setGravity(Phys3DVec(*acceleration));
  return 0;
}

// The point is an offset from the centre of mass along world axes, and a force applied there also
// turns the body. Without a point the force causes no rotation.
int Physics3D_ApplyForce(Obj* phys, const Vec3* force, const Vec3* point) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !force) return -1;
  if (point) {
    p->rigidBody->applyForce(Phys3DVec(*force), Phys3DVec(*point));
  } else {
    p->rigidBody->applyCentralForce(Phys3DVec(*force));
  }
  return 0;
}

int Physics3D_SetFriction(Obj* phys, float value) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p)) return -1;
  p->rigidBody->setFriction(value);
  return 0;
}

int Physics3D_SetRestitution(Obj* phys, float value) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p)) return -1;
  p->rigidBody->setRestitution(value);
  return 0;
}

// The largest impulse among the body's current contact points. Only the default world is examined;
// a body in another world, or without contacts, gives 0 with a successful return.
int Physics3D_GetMaxContactImpulse(Obj* phys, float* out) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !BodyUsable(p) || !out) return -1;
  *out = 0;
  Physics3DWorld* w = FindEntry(kDefault);
  if (!w || !w->dispatcher || Phys3DWorldOf(p) != w) return 0;
  const int n = w->dispatcher->getNumManifolds();
  for (int i = 0; i < n; i++) {
    btPersistentManifold* m = w->dispatcher->getManifoldByIndexInternal(i);
    if (m->getBody0() != p->rigidBody && m->getBody1() != p->rigidBody) continue;
    for (int k = 0; k < m->getNumContacts(); k++) {
      const float impulse = m->getContactPoint(k).getAppliedImpulse();
      if (impulse > *out) *out = impulse;
    }
  }
  return 0;
}

// Appends the ids of objects that overlap the ghost, leaving out those that no longer exist. The
// list is not cleared first, so the returned count includes entries it already had.
int Physics3D_GetGhostOverlaps(Obj* phys, List* out) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !p || !p->ghost || !out) return -1;
  for (int i = 0; i < p->ghost->getNumOverlappingObjects(); i++) {
    const uint32_t id = static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(p->ghost->getOverlappingObject(i)->getUserPointer()));
    if (id && ObjGetById(id)) ListPushBack(out, &id, sizeof id);
  }
  return out->count;
}

// Before the launch the sum of the shape masses, afterwards the mass Bullet uses. An inverse mass
// of 0 marks an immovable body, reported as 0.
float Physics3D_Mass(Obj* phys) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!p) return 0;
  if (p->rigidBody) {
    const float inv = p->rigidBody->getInvMass();
    return inv != 0 ? 1.0f / inv : 0.0f;
  }
  return p->mass;
}

// Hooks the release steps into the object system, so that killing a body or joint frees its Bullet
// parts. The name offset tells the object system where a joint keeps its name.
void Physics3D_RegisterOps() {
  ObjSubtypeOps* body = ObjGetSubtypeOps(OBJSUB_PHYS3D);
  body->release = [](Obj* obj) { Physics3D_FreeObj(obj); };
  ObjSubtypeOps* joint = ObjGetSubtypeOps(OBJSUB_PHYS3DJOINT);
  joint->release = Physics3D_FreeJoint;
  joint->nameOffset = static_cast<int32_t>(offsetof(ObjPhys3DJoint, name));
}
