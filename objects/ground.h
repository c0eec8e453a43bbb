// Ground objects (OBJSUB_GROUNDCOL): the walkable surface of a ground-collision resource, with a
// box tree over its triangles and an area table for random points; and the ground probe that
// finds the ground below a point over every registered ground object.
// Depends on: core (maths, random, lists), objects (the object tree and its ground list,
// resources, world transforms, objects/zqocl).
#pragma once
#include <stdint.h>

#include "core/random.h"
#include "core/vecmath.h"
#include "objects/obj.h"
#include "objects/zqocl.h"

struct ResNode;

enum {
  GROUND_FLAG_NO_PROBE = 0x1,  // flags: excluded from probes
  GROUND_FLAG2_EMIT = 0x2,     // flags2: an emission surface
};

struct ObjGround {
  Obj obj;
  char name[OBJ_NAME_SIZE];
  char groupName[OBJ_NAME_SIZE];  // the group that hides and shows it by name
  uint32_t flags;
  uint32_t flags2;
  uint32_t snap;      // ground-snap flag
  uint32_t kindMask;  // which probes see it (all bits at creation)
  ResNode* res;       // RESSUB_GROUNDCOL
  ZQOCLTree tree;
  float totalArea;
  float* areas;
  AliasTable alias;
};

// The ground payload as read here.
struct GroundPayloadView {
  Vec3 min, max;
  uint32_t triangleCount;
  const uint8_t* triangles;  // 108-byte records: corners (3 Vec3) at 0, unit normal at 36
};
enum { GROUND_TRI_SIZE = 108, GROUND_TRI_NORMAL = 36 };
// 0, -1 without a resource or payload, -2 when the triangles lie outside the known payload.
int GroundPayloadRead(const ResNode* res, GroundPayloadView* out);

// Creates an unlinked-or-placed ground object for the resource (creation flags of ObjCreate).
int ObjGroundCreate(Obj** out, ResNode* res, uint32_t createFlags);
// 1 when ground lies below the point, else 0; outputs written when given.
int ObjGroundProbe(const Vec3* point, Vec3* outHit, Vec3* outNormal, Obj** outObject,
                   uint32_t mask);
int ObjGroundBuildTree(Obj* ground);
int ObjGroundBuildAreas(Obj* ground);
int ObjGroundRandomPoint(Obj* ground, Vec3* outPoint, Vec3* outNormal);
int PointInTriangle2DLocal(const Vec3* p, const Vec3* a, const Vec3* b, const Vec3* c);
int FloatCompare(float a, float b);
// Non-zero when the ground object's resource exists and has data.
int ObjGroundColHasData(Obj* obj);
// Installs the ground object's release and name in the subtype table.
void ObjGroundRegister();
