// Private to the 3D physics modules (objects/physics3d*.cpp): the module state, the conversions
// between the engine's matrices and Bullet's transforms, and the helpers the worlds, joints,
// vehicles and imports share.
#pragma once
#include <btBulletDynamicsCommon.h>

#include "core/hashtable.h"
#include "objects/physics3d.h"

namespace bParse {
class btBulletFile;
}

struct Phys3DState {
  uint32_t flags;
  uint32_t fixedStep;  // ms
  Vec3 gravityPending;
  Physics3DWorld** worlds;  // creation order
  int32_t worldCount, worldCapacity;
  HashTable materials;
  HashTable vehicles;
  uint32_t numStatic, numDynamic;
  uint32_t carry;
  int32_t steppedTime;
  uint32_t generation;  // the last world generation given out
  bool initialised;
};
extern Phys3DState gPhys3D;

inline bool Phys3DEnabled() { return (gPhys3D.flags & PHYS3D_ENABLED) != 0; }
// Routes Bullet's allocation to the memory pools (once; nothing of Bullet's is made before).
void Phys3DInstallAllocator();

// The physics object of obj, or null (null, another subtype).
ObjPhys3D* Phys3DBody(Obj* obj);
// The world the object's body lives in: its world while that is still the one it went into.
Physics3DWorld* Phys3DWorldOf(const ObjPhys3D* p);

// Mat34 -> transform: basis row i = (column 0 [i], column 1 [i], column 2 [i]); and back.
btTransform Phys3DToBt(const Mat34& m);
Mat34 Phys3DFromBt(const btTransform& t);
// A shape's local transform: basis row i = column i (the transpose of the above).
btTransform Phys3DShapeLocal(const Mat34* m);
inline btVector3 Phys3DVec(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 Phys3DVec3(const btVector3& v) { return Vec3{v.x(), v.y(), v.z()}; }

// Reads a material or vehicle file into a zero-filled record: the file must declare its type
// ("RTDT Data Type <type>" in its first line, as the writers put it). 0, -5 a file of no or
// another type, or the load's and the reader's codes.
int Phys3DLoadTypedFile(const char* category, const char* path, const char* typeName, void* record,
                        uint32_t size);

// Adds a shape to the object's list (owned: deleted with the object).
int Phys3DAddShapeEntry(ObjPhys3D* p, btCollisionShape* shape, float mass, const btTransform& t,
                        bool owned);
// Takes the constraints of the joints that involve the object out of their worlds and deletes
// them, dying joints too (a joint freed after its body would reach a deleted body).
void Phys3DReleaseJointsOf(uint32_t id);
// Drops an import's reference (the last one deletes what it converted).
void Phys3DImportRelease(Phys3DImport* import);
// Imports a parsed ".bullet" file under parent: one body of all its rigid bodies, or, for a
// file with constraints under a parent with a skeleton child, one body per rigid body under the
// skeleton joined by point-to-point joints. *out gets the (last) object made. 1 after an
// import, 0 without a parent.
int Physics3D_ImportBullet(Phys3DImport* import, Obj** out, bParse::btBulletFile* file, Obj* parent,
                           int kind, const char* world);
// Physics3D_CreateP2PJoint, where an object without a body is joined through Bullet's fixed
// body (one of the two must have a body); the same codes.
int Phys3DCreateP2PJointOrFixed(const char* name, Obj* a, Obj* b, const Vec3* pivotA,
                                const Vec3* pivotB);
