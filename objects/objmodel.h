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
  MODEL_BLEND = 0x020,   // blend kind 1
  MODEL_NO_FOG = 0x040,  // render flag 0x1 (fog) cleared
  MODEL_AFTER = 0x080,   // after the parent node or the insertion point, not appended or before
  MODEL_COLLISION = 0x100,
};

enum { MODEL_KIND_PART = 0, MODEL_KIND_GROUP = 1 };

// Collision objects.
enum { COLRES_HIDDEN_BY_GROUP = 0x1, COLRES_DESTRUCT = 0x2 };
// The hit tests noted once that the payload's walk ran past its end.
enum { COLRES_CUT_NOTED = 0x8000 };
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

// The skeleton object of a skinned model; posing is the skeleton's own module
// (objects/skelpose.h). The arrays hold jointCount entries each.
enum { OBJSKEL_FROZEN = 0x1 };
struct SkelLocalPose {
  Vec3 rotation, position, scale;  // relative to the parent joint
};
struct ObjSkelRes {
  Obj obj;
  ResNode* res;  // RESSUB_SKEL
  uint32_t jointCount;
  Mat34* joints;  // model-space joint matrices (the bind pose until the first pose)
  Mat34* skin;    // joint matrix x inverse bind
  uint16_t flags;
  SkelLocalPose* local;
  Mat4* upload;   // the skinning matrices as column-major 4x4: "uSkelMats"
  void* buffers;  // the owned block the arrays lie in (released with the object), or null
};

// The collision payload as this program reads it (layout: objects/respack_layout.h).
struct ColPayloadView {
  uint8_t flags, kind;  // kind 2 hit boxes, 3 triangle mesh
  uint16_t count;
  const char* text;          // the full name text, or null
  const uint8_t* groups;     // 92-byte group records
  const uint8_t* triangles;  // the area the groups' triangle offsets count from
  const uint8_t* end;        // the end of the payload (null: its size is unknown)
  Mat34 placement;           // rotation, position and scale when placed, else the identity
};
// 0; -1 without a resource or payload, -2 a payload cut short or an offset past its end, -3 a
// kind other than 2 and 3. *why (when given) gets a short reason on failure.
int ColPayloadRead(const ResNode* res, ColPayloadView* out, const char** why);
struct ColGroupView {
  const uint8_t* record;
  uint16_t joint, id;
  Vec3 centre;
  float radius;
  const uint8_t* triangles;  // the group's first triangle
};
// Group record `index`: 1 with *out, 0 at the end of the list, -1 when the record or its
// triangles lie outside the payload.
int ColPayloadGroup(const ColPayloadView* v, uint32_t index, ColGroupView* out);
// The triangle at `at` of a group's list: 1 with its corners and the next triangle in *next, 0
// at the end mark, -1 when the triangle lies outside the payload.
int ColTriangleAt(const ColPayloadView* v, const uint8_t* at, Vec3 corners[3],
                  const uint8_t** next);

// Builds a model (kind 0 a part, 1 a group of parts): 0 with *out set, -1 missing resource, -2
// missing skeleton or collision data, -3 wrong collision payload, or the program's failure.
int ObjModelCreate(int kind, const char* displayName, const char* modelName, const char* group,
                   uint32_t extraFlags, uint32_t createFlags, IListNode* parent,
                   const char* shaderName, int renderLayer, const char* programName,
                   const char* collisionName, Obj** out);
int ObjDamagePartSet(Obj* model, int mode, const char* partName, const char* partDisplayName);
int ObjColResBuildTris(Obj* colres);
// The value of "type(...)" in a collision object's name text (the key in any case): the text
// after the '(' with *outEnd (when given) at the next ')'; without one, *outEnd is that same
// start and "LOCKUP: 1052" is logged. Null without a collision object, payload, text, key or
// '('. The text is read no further than the payload.
const char* ObjColResGetType(Obj* colObj, const char** outEnd);
// Creates an unlinked collision object for the resource (triangles not built yet).
int ObjColResCreate(Obj** out, ResNode* res);
int SkelResInvertBindPose(void* payload);
// Installs the collision and skeleton objects' release in the subtype table.
void ObjModelRegister();
// Destruction set-up: starts the program "destruct" on the display object (kept after its end)
// with the text as its destruct key and, when the resource's "destruct_remain" is non-zero, the
// model kept; then the collision object named by "colname" (or "<name>_col") under it. 0, -1 a
// missing argument, program, parameter record or collision payload.
int ObjAddDestructCol(Obj* obj, const char* text);
