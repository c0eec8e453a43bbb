// Model objects: a display object and its subtree (skeleton, collision objects, animation set,
// velocity channel, program) built from a group.model name or from a whole resource group with
// its parts; collision objects (OBJSUB_COLRES) with their triangle arrays; damage parts.
// Depends on: core (pools, random alias tables, maths), objects (object tree, resources,
// display objects and their set-up, key animations, velocity channels, programs, resource
// instantiation's shader choice).
#pragma once
#include <stdint.h>

#include "core/ilist.h"
#include "core/random.h"
#include "objects/obj.h"

struct ResNode;

// Creation flags of ObjModelCreate.
enum {
  MODEL_SKINNED = 0x001,
  MODEL_TRACKS = 0x002,
  MODEL_SPLINE = 0x004,
  MODEL_VELOCITY = 0x008,
  MODEL_PARTS_PROGRAM = 0x010,
  MODEL_NO_TEXT = 0x040,
  MODEL_COLLISION = 0x100,
};

enum { MODEL_KIND_PART = 0, MODEL_KIND_GROUP = 1 };

// Collision objects.
enum { COLRES_HIDDEN_BY_GROUP = 0x1, COLRES_DESTRUCT = 0x2 };
enum { COL_PAYLOAD_HITBOXES = 2, COL_PAYLOAD_MESH = 3 };
struct ObjColRes {
  Obj obj;
  char name[OBJ_NAME_SIZE];
  uint16_t flags;
  ResNode* res;  // RESSUB_COL
  uint32_t groupCount;
  uint32_t triCount;
  const uint8_t** tris;      // hit-box triangles (36 bytes: three Vec3)
  const uint8_t** meshTris;  // mesh records
  uint32_t* triGroup;
  uint32_t* groupTris;
  uint8_t* groupBytes;
  float* areas;
  float totalArea;
  AliasTable alias;
};

// The skeleton object of a skinned model; posing is the skeleton's own module.
struct ObjSkelRes {
  Obj obj;
  ResNode* res;  // RESSUB_SKEL
  uint32_t jointCount;
  Mat34* joints;  // jointCount matrices laid out after the record
};

// Builds a model (kind 0 a part, 1 a group of parts): 0 with *out set, -1 missing resource, -2
// missing skeleton or collision data, -3 wrong collision payload, or the program's failure.
int ObjModelCreate(int kind, const char* displayName, const char* modelName, const char* group,
                   uint32_t extraFlags, uint32_t createFlags, IListNode* parent,
                   const char* shaderName, int renderLayer, const char* programName,
                   const char* collisionName, Obj** out);
int ObjDamagePartSet(Obj* model, int mode, const char* partName, const char* partDisplayName);
int ObjColResBuildTris(Obj* colres);
// Creates an unlinked collision object for the resource (triangles not built yet).
int ObjColResCreate(Obj** out, ResNode* res);
int SkelResInvertBindPose(void* payload);
// Installs the collision and skeleton objects' release in the subtype table.
void ObjModelRegister();
// Destruction set-up: the collision object named by "colname" (or "<name>_col") under the
// display object; 0, -1 missing argument or collision payload.
int ObjAddDestructCol(Obj* obj, const char* text);
