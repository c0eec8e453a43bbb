// ".bullet" files and what is made of them: the parsed files behind RESSUB_PHYS resources (a
// handle table), their import as 3D physics objects (one combined body, or one body per rigid
// body joined by point-to-point joints under a skeleton), and the raycast vehicles whose chassis
// such a file holds.
#include <BulletFileLoader/btBulletFile.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <stdio.h>
#include <string.h>

#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/strcopy.h"
#include "datatypes/recordfile.h"
#include "objects/bulletcheck_lib.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/physics3d.h"
#include "objects/physics3d_lib.h"
#include "objects/res.h"
#include "objects/respack_layout.h"

// The importer, kept only to reach Bullet's protected conversion of shapes and BVHs. It lives
// as long as the objects that hold the shapes it converted (an import's shapes may be shared
// between its bodies and hold its BVHs and mesh arrays): the last of them deletes it with
// everything it made.
class Phys3D_WorldImporter : public btBulletWorldImporter {
 public:
  // No dynamics world is passed, since the importer is used to convert shapes and BVHs; bodies are
  // created by the code below.
  Phys3D_WorldImporter() : btBulletWorldImporter(nullptr) {}
  ~Phys3D_WorldImporter() override { deleteAllData(); }

  // Files each tree under the address of its record, which is how Bullet's conversion of a
  // triangle mesh finds the tree the mesh refers to. It therefore has to run before AddShapes.
  void AddBvhs(bParse::btBulletFile* file) {
    // The file's precision flag decides the layout of the records, so reading a double file
    // through the float struct would give garbage.
    const bool dbl = (file->getFlags() & bParse::FD_DOUBLE_PRECISION) != 0;
    for (int i = 0; i < file->m_bvhs.size(); i++) {
      btOptimizedBvh* bvh = createOptimizedBvh();
      if (dbl) {
        bvh->deSerializeDouble(*reinterpret_cast<btQuantizedBvhDoubleData*>(file->m_bvhs[i]));
      } else {
        bvh->deSerializeFloat(*reinterpret_cast<btQuantizedBvhFloatData*>(file->m_bvhs[i]));
      }
      m_bvhMap.insert(file->m_bvhs[i], bvh);
    }
  }
  void AddShapes(bParse::btBulletFile* file) {
    for (int i = 0; i < file->m_collisionShapes.size(); i++) {
      btCollisionShapeData* data =
          reinterpret_cast<btCollisionShapeData*>(file->m_collisionShapes[i]);
      btCollisionShape* shape = convertCollisionShape(data);
      if (!shape) continue;
      // The key is the record's address in the parsed file, the same pointer a rigid-body record
      // holds for its shape. ShapeOf depends on that match.
      m_shapeMap.insert(data, shape);
      if (data->m_name) {
        // The importer gets its own copy of the name, so the maps don't point into the parsed
        // file's memory.
        char* name = duplicateName(data->m_name);
        m_objectNameMap.insert(shape, name);
        m_nameShapeMap.insert(name, shape);
      }
    }
  }
  // Returns null for a record that AddShapes never saw or that Bullet could not convert; ReadBody
  // then rejects the body.
  btCollisionShape* ShapeOf(void* record) {
    btCollisionShape** s = m_shapeMap.find(record);
    return s ? *s : nullptr;
  }
};

// Counts the holders of one importer. Physics3D_InitFromRes starts at 1 for itself and Hold adds 1
// per object, so an import with three bodies reaches 4 and falls to 3 when the function ends.
struct Phys3DImport {
  Phys3D_WorldImporter* importer;
  int32_t references;
};

// Drops one reference and accepts null. The last release deletes the importer, and with it the
// shapes, so a body must have stopped using its shape before its object lets go.
void Phys3DImportRelease(Phys3DImport* import) {
  if (!import || --import->references > 0) return;
  delete import->importer;
  MMS_Free(import);
}

namespace {

// ---- The handle table of parsed files ---------------------------------------------------------

struct ParsedFile {
  // Null marks a free slot, which Physics3D_LoadBulletFile may fill again.
  bParse::btBulletFile* file;
  char* bytes;  // the file's own copy (the parser works on it in place)
};
// Handles are slot indexes plus 1, so they stay valid when the array is reallocated, while a
// ParsedFile pointer taken before a growth does not.
ParsedFile* gFiles;
int32_t gFileCount, gFileCapacity;

// Assembles the value byte by byte, so neither alignment nor the machine's byte order matters:
// bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Handle 0 means no file, and handle 3 names gFiles[2]. A handle whose file was freed gives null
// until its slot is taken again.
ParsedFile* FileOf(uint32_t handle) {
  if (handle == 0 || handle > static_cast<uint32_t>(gFileCount)) return nullptr;
  ParsedFile* f = &gFiles[handle - 1];
  return f->file ? f : nullptr;
}

// ---- Import -----------------------------------------------------------------------------------

const uint8_t* SkeletonJoints(Obj* skeleton, uint32_t* count) {
  *count = 0;
  // Each early return leaves the count at 0, so a caller that gets null also sees an empty table.
  if (!skeleton || skeleton->lnk.sub != OBJSUB_SKELRES) return nullptr;
  const ResNode* res = reinterpret_cast<ObjSkelRes*>(skeleton)->res;
  if (!res || res->lnk.sub != RESSUB_SKEL || !res->data) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(res->data);
  const uint32_t n = packfmt::GetU16(p + packfmt::kSkelCount);
  const uint32_t at = packfmt::GetU32(p + packfmt::kSkelJoints);
  if (n == 0 || at == 0) return nullptr;
  // A dataSize of 0 means the size is not known and skips the bounds test. The sum is done in 64
  // bits so that a large offset cannot wrap around and pass.
  if (res->dataSize &&
      packfmt::kSkelJoints + static_cast<uint64_t>(at) + uint64_t{n} * packfmt::kSkelJointSize >
          res->dataSize) {
    return nullptr;
  }
  *count = n;
  // The stored offset counts from its own field, not from the start of the payload.
  return p + packfmt::kSkelJoints + at;
}

// What one rigid-body record gives: its shape, mass, transform and name.
struct BodyValues {
  btCollisionShape* shape;
  float mass;
  btTransform transform;
  // Points into the parsed file, so it may be used while that file is loaded.
  const char* name;
};

// Fills out from record i in either precision and returns false when the record has no converted
// shape. AddShapes must have run on the same file first, or every lookup fails.
bool ReadBody(Phys3D_WorldImporter* im, bParse::btBulletFile* file, int i, BodyValues* out) {
  const bool dbl = (file->getFlags() & bParse::FD_DOUBLE_PRECISION) != 0;
  void* shapeRecord = nullptr;
  double inverseMass = 0;
  if (dbl) {
    btRigidBodyDoubleData* r = reinterpret_cast<btRigidBodyDoubleData*>(file->m_rigidBodies[i]);
    shapeRecord = r->m_collisionObjectData.m_collisionShape;
    inverseMass = r->m_inverseMass;
    out->transform.deSerializeDouble(r->m_collisionObjectData.m_worldTransform);
    out->name = r->m_collisionObjectData.m_name;
  } else {
    btRigidBodyFloatData* r = reinterpret_cast<btRigidBodyFloatData*>(file->m_rigidBodies[i]);
    shapeRecord = r->m_collisionObjectData.m_collisionShape;
    inverseMass = r->m_inverseMass;
    out->transform.deSerializeFloat(r->m_collisionObjectData.m_worldTransform);
    out->name = r->m_collisionObjectData.m_name;
  }
  out->shape = shapeRecord ? im->ShapeOf(shapeRecord) : nullptr;
  if (!out->shape) return false;
  const int type = out->shape->getShapeType();
  // Shape types 21 to 29 other than 25 get mass 0 whatever the record says, and Bullet treats mass
  // 0 as static. With an inverse mass of 0.5, type 21 ends with mass 0 and type 25 with mass 2.
  const bool concave = type >= 21 && type <= 29 && type != 25;
  // An inverse mass of 0 already means an immovable body, and testing for it first avoids a
  // division by zero.
  out->mass = concave || inverseMass == 0 ? 0.0f : static_cast<float>(1.0 / inverseMass);
  btVector3 origin = out->transform.getOrigin();
  // Deserialising copies the vector's fourth component from the file too; it is cleared so that no
  // stray value travels with the position.
  origin.setW(0);
  out->transform.setOrigin(origin);
  return true;
}

// The import's shapes pass to an object, which then holds one reference to the import.
void Hold(Obj* obj, Phys3DImport* import) {
  // An object holds at most one reference. Without the test on p->import a second call would raise
  // the count with no matching release, and the importer would never be deleted.
  ObjPhys3D* p = Phys3DBody(obj);
  if (!p || p->import) return;
  p->import = import;
  import->references++;
}

}  // namespace

// Returns 0 without a parent or when an allocation or the combined object fails, otherwise 1. In
// the jointed case out receives the last object created and stays untouched if no record gave one,
// while the result is still 1.
int Physics3D_ImportBullet(Phys3DImport* import, Obj** out, bParse::btBulletFile* file, Obj* parent,
                           int kind, const char* world) {
  Phys3D_WorldImporter* im = import->importer;
  Obj* skeleton = parent ? ObjFindChildBySub(parent, OBJSUB_SKELRES) : nullptr;
  // Constraints count only under a skeleton. A file that has them but whose parent has no skeleton
  // child is imported as one combined body and its joints are ignored.
  const bool multi = file->m_constraints.size() > 0 && skeleton;
  if (!parent) return 0;
  // BVHs come before shapes, and both before any ReadBody call, because each step looks up what
  // the one before it put into the importer's maps.
  im->AddBvhs(file);
  im->AddShapes(file);
  const int n = file->m_rigidBodies.size();
  if (multi) {
    uint32_t jointCount = 0;
    const uint8_t* joints = SkeletonJoints(skeleton, &jointCount);
    // When the skeleton has no usable joint table, joints is null and the count 0; the bodies are
    // still made and take bone index 0.
    SkelJointTable table = {static_cast<uint16_t>(jointCount), joints};
    // Rigid-body record -> object id, in file order.
    uint32_t* ids = static_cast<uint32_t*>(MMS_Alloc(sizeof(uint32_t) * (n ? n : 1)));
    if (!ids) return 0;
    for (int i = 0; i < n; i++) {
      ids[i] = 0;
      // A record whose shape was not converted makes no object.
      BodyValues v;
      if (!ReadBody(im, file, i, &v)) continue;
      Obj* obj = nullptr;
      Physics3D_CreateObj(&obj, ObjChildList(skeleton), kind, PHYS3D_FLAG_MULTIBODY);
      if (!obj) continue;
      *out = obj;
      // The reference is taken before the shape is entered, so the object already keeps the
      // importer alive when it starts to use the importer's shape.
      Hold(obj, import);
      Phys3DAddShapeEntry(Phys3DBody(obj), v.shape, v.mass, v.transform, false);
      Physics3D_Launch(obj, world);
      ids[i] = obj->oid;
      Phys3DBody(obj)->boneIndex = joints && v.name ? ObjSkelJointIndex(&table, v.name) : 0;
    }
    // Turns a constraint's body pointer into an object id by comparing record addresses. It gives
    // 0 for a null pointer, a foreign record or a record that made no object, and such a
    // constraint is skipped.
    auto idOf = [&](void* record) -> uint32_t {
      for (int i = 0; i < n; i++) {
        if (file->m_rigidBodies[i] == record) return ids[i];
      }
      return 0;
    };
    const bool dbl = (file->getFlags() & bParse::FD_DOUBLE_PRECISION) != 0;
    for (int c = 0; c < file->m_constraints.size(); c++) {
      // The float struct serves for both precisions here: the float and double heads both begin
      // with two body pointers, a name pointer and the type. The pivots differ in layout and are
      // read per precision below.
      btTypedConstraintFloatData* head =
          reinterpret_cast<btTypedConstraintFloatData*>(file->m_constraints[c]);
      const uint32_t a = idOf(head->m_rbA), b = idOf(head->m_rbB);
      if (!a || !b) continue;
      if (head->m_objectType != POINT2POINT_CONSTRAINT_TYPE) {
        GameLog("Physics3D res import: Unknown constraint type!\n");
        continue;
      }
      Vec3 pa, pb;
      if (dbl) {
        btPoint2PointConstraintDoubleData2* r =
            reinterpret_cast<btPoint2PointConstraintDoubleData2*>(head);
        btVector3 va, vb;
        va.deSerializeDouble(r->m_pivotInA);
        vb.deSerializeDouble(r->m_pivotInB);
        pa = Phys3DVec3(va);
        pb = Phys3DVec3(vb);
      } else {
        btPoint2PointConstraintFloatData* r =
            reinterpret_cast<btPoint2PointConstraintFloatData*>(head);
        btVector3 va, vb;
        va.deSerializeFloat(r->m_pivotInA);
        vb.deSerializeFloat(r->m_pivotInB);
        pa = Phys3DVec3(va);
        pb = Phys3DVec3(vb);
      }
      char name[PHYS3D_NAME_SIZE];
      // The joint is named after the two object ids, so bodies 12 and 15 give "12-15".
      snprintf(name, sizeof name, "%lu-%lu", static_cast<unsigned long>(a),
               static_cast<unsigned long>(b));
      Phys3DCreateP2PJointOrFixed(name, ObjGetById(a), ObjGetById(b), &pa, &pb);
    }
    MMS_Free(ids);
    return 1;
  }
  Obj* obj = nullptr;
  Physics3D_CreateObj(&obj, ObjChildList(parent), kind, 0);
  if (!obj) return 0;
  Hold(obj, import);
  // Every record's shape goes into the same object, each with its own mass and transform. The
  // launch follows the loop so that the body is built from the complete set.
  for (int i = 0; i < n; i++) {
    BodyValues v;
    if (ReadBody(im, file, i, &v)) {
      Phys3DAddShapeEntry(Phys3DBody(obj), v.shape, v.mass, v.transform, false);
    }
  }
  Physics3D_Launch(obj, world);
  *out = obj;
  return 1;
}

namespace {

// ---- Vehicles ----------------------------------------------------------------------------------

void EntryName(const char* path, char out[PHYS3D_NAME_SIZE]) {
  // Reduces a path to its table key: the directory goes, then everything from the first dot, so
  // "cars/truck.v2.txt" becomes "truck". The copy is cut to PHYS3D_NAME_SIZE before the dot is
  // sought.
  const char* slash = strrchr(path, '/');
  StrCopyN(out, slash ? slash + 1 : path, PHYS3D_NAME_SIZE);
  if (char* dot = strchr(out, '.')) *dot = 0;
}

// Called once per file of the PHYS_VEHICLES walk. It returns 0 when the description entered the
// table and a negative value otherwise.
int LoadVehicle(const char* path, void*) {
  char name[PHYS3D_NAME_SIZE];
  EntryName(path, name);
  if (!name[0]) return -1;
  Physics3DVehicleDesc* d = static_cast<Physics3DVehicleDesc*>(MMS_Alloc(sizeof *d));
  if (!d) return -1;
  // Whatever the read does not fill stays zero, and Physics3D_InitVehicle skips a wheel whose
  // direction or axle is zero.
  memset(d, 0, sizeof *d);
  const int rc = Phys3DLoadTypedFile("PHYS_VEHICLES", path, "Physics3DVehicleDesc", d, sizeof *d);
  if (rc != 0) {
    GameLog("Physics3D_LoadVehicles(): %s could not be read (%d)\n", path, rc);
    MMS_Free(d);
    // A positive error code is turned into -1, so a failed file cannot look like anything but a
    // failure.
    return rc < 0 ? rc : -1;
  }
  // The name from the path replaces any name read from the file, which keeps the field equal to
  // the key it is stored under.
  StrCopyN(d->name, name, sizeof d->name);
  // An older description under the same name is taken out first, so the file read last wins.
  HashTableRemove(&gPhys3D.vehicles, name);
  const int in = HashTableInsert(&gPhys3D.vehicles, name, d, sizeof *d);
  MMS_Free(d);
  return in == 0 ? 0 : -1;
}

bool Zero(const float v[3]) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

}  // namespace

// ---- Bullet files ----------------------------------------------------------------------------

uint32_t Physics3D_LoadBulletFile(const uint8_t* data, uint32_t length) {
  // Returns a handle for the parsed file, or 0 on failure. The caller's bytes are copied, so they
  // may be freed once this returns.
  if (!Phys3DEnabled() || !data) return 0;
  if (const char* why = CheckBulletBytes(data, length)) {
    GameLog("Physics3D_LoadBulletFile(): %s\n", why);
    return 0;
  }
  Phys3DInstallAllocator();
  int slot = -1;
  // The first freed slot is reused: with slots 0 to 2 in use and slot 1 freed, the next file gets
  // handle 2. A stale handle can therefore come to name a different file.
  for (int i = 0; i < gFileCount && slot < 0; i++) {
    if (!gFiles[i].file) slot = i;
  }
  if (slot < 0) {
    if (gFileCount == gFileCapacity) {
      // Capacity goes 8, 16, 32 and so on. The old pointer is replaced after the reallocation has
      // succeeded, so a failure leaves the existing files reachable.
      const int32_t cap = gFileCapacity ? gFileCapacity * 2 : 8;
      ParsedFile* grown = static_cast<ParsedFile*>(
          MMS_Realloc(gFiles, sizeof(ParsedFile) * static_cast<size_t>(cap)));
      if (!grown) return 0;
      gFiles = grown;
      gFileCapacity = cap;
    }
    slot = gFileCount++;
  }
  // Zeros after the file: the parser's search for its DNA compares a few bytes past a match.
  char* bytes = static_cast<char*>(MMS_Alloc(size_t{length} + 8));
  if (!bytes) return 0;
  memcpy(bytes, data, length);
  memset(bytes + length, 0, 8);
  bParse::btBulletFile* file = new bParse::btBulletFile(bytes, static_cast<int>(length));
  if (file->ok()) {
    // This importer just supplies the verbose setting for the parse and dies with the block. Each
    // later import builds its own.
    Phys3D_WorldImporter importer;
    file->parse(importer.getVerboseMode());
  }
  gFiles[slot] = ParsedFile{file, bytes};
  return static_cast<uint32_t>(slot + 1);
}

void Physics3D_FreeBulletFile(uint32_t handle) {
  ParsedFile* f = FileOf(handle);
  if (!f) return;
  // The parsed file works inside these bytes, so it is deleted before they are released.
  delete f->file;
  MMS_Free(f->bytes);
  f->file = nullptr;
  f->bytes = nullptr;
  // When the last file goes the table itself is freed, and numbering starts again at handle 1.
  if (Physics3D_BulletFileCount() == 0) {
    MMS_Free(gFiles);
    gFiles = nullptr;
    gFileCount = gFileCapacity = 0;
  }
}

int Physics3D_BulletFileCount() {
  int n = 0;
  for (int i = 0; i < gFileCount; i++) n += gFiles[i].file ? 1 : 0;
  return n;
}

// Returns -1 for bad arguments and -2 for an unknown resource. A result of 0 does not promise an
// object: physics may be off, the handle dead or the import empty, so callers have to look at
// *out.
int Physics3D_InitFromRes(Obj** out, Obj* parent, int kind, const char* res, const char* world) {
  if (!out || !res) return -1;
  ResNode* r = ResFind(nullptr, res, RESSUB_PHYS, nullptr);
  // The name is tried as given first, then cut at ".bullet", so "car.bullet" also finds a resource
  // registered as "car".
  if (!r && strstr(res, ".bullet")) {
    char cut[PHYS3D_NAME_SIZE];
    StrCopyN(cut, res, sizeof cut);
    if (char* at = strstr(cut, ".bullet")) *at = 0;
    r = ResFind(nullptr, cut, RESSUB_PHYS, nullptr);
  }
  if (!r) {
    GameLog("Physics 3D: Could not find bullet res named \"%s\"\n", res);
    return -2;
  }
  ParsedFile* f = nullptr;
  // The handle is a 32-bit value at byte 72, hence the minimum of 76 bytes. A dataSize of 0 means
  // unknown and is let through.
  if (r->data && (r->dataSize == 0 || r->dataSize >= 76)) {
    f = FileOf(Le32(static_cast<const uint8_t*>(r->data) + 72));
  }
  if (!f || !Phys3DEnabled()) return 0;
  Phys3DImport* import = static_cast<Phys3DImport*>(MMS_Alloc(sizeof(Phys3DImport)));
  if (!import) return 0;
  import->importer = new Phys3D_WorldImporter();
  import->references = 1;
  Physics3D_ImportBullet(import, out, f->file, parent, kind, world);
  // Gives up the reference held during the import. If no object took one, the importer and its
  // shapes are deleted right here.
  Phys3DImportRelease(import);
  return 0;
}

// ---- Vehicles ----------------------------------------------------------------------------------

int Physics3D_LoadVehicles() {
  if (!Phys3DEnabled() || !gPhys3D.vehicles.buckets) return 0;
  const int n =
      FileAccess_WalkFiles("PHYS_VEHICLES", nullptr, FILEACCESS_RESULT_PATH, LoadVehicle, nullptr);
  // A negative result from the walk is reported as no vehicles, so callers never see an error
  // code.
  return n < 0 ? 0 : n;
}

int Physics3D_ReloadVehicles() {
  if (!Phys3DEnabled()) return 0;
  // The old entries go before the table is created anew; description pointers handed out earlier
  // must not be used after this.
  if (gPhys3D.vehicles.buckets) HashTableClear(&gPhys3D.vehicles);
  HashTableCreate(
      &gPhys3D.vehicles, 1024, [](size_t n) { return MMS_Alloc(n); }, [](void* p) { MMS_Free(p); });
  return Physics3D_LoadVehicles();
}

// The result is the table's own entry. Look it up again after a reload instead of keeping it.
const Physics3DVehicleDesc* Physics3D_FindVehicle(const char* name) {
  if (!name || !gPhys3D.vehicles.buckets) return nullptr;
  return static_cast<const Physics3DVehicleDesc*>(HashTableGet(&gPhys3D.vehicles, name, nullptr));
}

// Returns -3 for an unknown description, -2 for a missing world and -1 for other failures.
// Description and world are checked before the import, so those two failures create no object.
int Physics3D_InitVehicle(Obj** out, Obj* parent, const char* desc, const char* world) {
  if (!Phys3DEnabled() || !out) return -1;
  btRaycastVehicle::btVehicleTuning tuning;
  const Physics3DVehicleDesc* d = Physics3D_FindVehicle(desc);
  if (!d) return -3;
  Physics3DWorld* w = Physics3D_GetWorld(world);
  if (!w || !w->dynamicsWorld) return -2;
  Physics3D_InitFromRes(out, parent, PHYS3D_VEHICLE, d->chassis, world);
  ObjPhys3D* p = Phys3DBody(*out);
  // The chassis must sit in the world fetched above, because the raycaster and the vehicle are
  // both tied to that world.
  if (!p || !p->rigidBody || Phys3DWorldOf(p) != w) return -1;
  p->vehicleRaycaster = new btDefaultVehicleRaycaster(w->dynamicsWorld);
  p->vehicle = new btRaycastVehicle(tuning, p->rigidBody, p->vehicleRaycaster);
  // Bullet puts a resting body to sleep, and a sleeping chassis would not respond to engine force.
  p->rigidBody->setActivationState(DISABLE_DEACTIVATION);
  w->dynamicsWorld->addVehicle(p->vehicle);
  // Axis indexes for right, up and forward: X is right, Y is up and Z is forward.
  p->vehicle->setCoordinateSystem(0, 1, 2);
  for (const Physics3DWheelDesc& s : d->wheels) {
    // Skipped entries take no wheel number. If entries 0, 1 and 3 are filled, entry 3 becomes
    // wheel 2, and that is the index Physics3D_VehicleDrive expects.
    if (Zero(s.direction) || Zero(s.axle)) continue;
    btWheelInfo& wheel =
        p->vehicle->addWheel(btVector3(s.connection[0], s.connection[1], s.connection[2]),
                             btVector3(s.direction[0], s.direction[1], s.direction[2]),
                             btVector3(s.axle[0], s.axle[1], s.axle[2]), s.suspensionRestLength,
                             s.radius, tuning, s.front == 1);
    // addWheel has filled the wheel from the default tuning, and these lines replace that with the
    // description's values. The reference points into the vehicle's wheel array, so it is good
    // until the next addWheel.
    wheel.m_suspensionStiffness = s.suspensionStiffness;
    wheel.m_wheelsDampingRelaxation = s.dampingRelaxation;
    wheel.m_wheelsDampingCompression = s.dampingCompression;
    wheel.m_maxSuspensionForce = s.maxSuspensionForce;
    wheel.m_frictionSlip = s.frictionSlip;
    wheel.m_rollInfluence = s.rollInfluence;
  }
  return 0;
}

// Sets engine force, brake and steering from arrays indexed by wheel. Extra values are ignored and
// missing ones leave a wheel as it was: on four wheels, a count of 6 sets four and a count of 2
// sets the first two.
int Physics3D_VehicleDrive(Obj* phys, const float* engine, const float* brake,
                           const float* steering, int count) {
  ObjPhys3D* p = Phys3DBody(phys);
  if (!Phys3DEnabled() || !p || !p->rigidBody || !p->vehicle) return -1;
  if (count > 0 && (!engine || !brake || !steering)) return -1;
  const int n = count < p->vehicle->getNumWheels() ? count : p->vehicle->getNumWheels();
  for (int i = 0; i < n; i++) {
    p->vehicle->applyEngineForce(engine[i], i);
    p->vehicle->setBrake(brake[i], i);
    p->vehicle->setSteeringValue(steering[i], i);
  }
  return 0;
}

// Returns -1 for an object that is not a vehicle, which keeps it apart from a vehicle with 0
// wheels.
int Physics3D_VehicleWheelCount(Obj* phys) {
  ObjPhys3D* p = Phys3DBody(phys);
  return p && p->vehicle ? p->vehicle->getNumWheels() : -1;
}
