// Display objects (OBJSUB_DISPRES): objects that draw a mesh of a display resource, or a group
// of such meshes under one skeleton. This module owns the body record, the material set-up that
// turns the display resource and its name parameters into draw state, the per-frame world
// matrix, bounds, texture matrix and joint-matrix upload, display groups, and the display
// object's step of the object update (joining and leaving its render view).
// Depends on: core (maths, pools, frame clocks, the game log), objects (the object tree, world
// transforms, resources and their name parameters, the display payload layout); the renderer's
// uniform blocks and blend names through DispResServices.
#pragma once
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/dispmesh.h"
#include "objects/obj.h"

struct ResNode;
struct DispMesh;

// Display flags (ObjDispRes::flags).
enum {
  DISPRES_HIT_SKELETON = 0x1,
  DISPRES_HIT_COLRES = 0x2,
  DISPRES_HIT_MESH = 0x4,
  DISPRES_ROOT_ANIM = 0x8,
  DISPRES_CASTS_SHADOW = 0x20,
  DISPRES_RECEIVES_SHADOW = 0x40,
  DISPRES_REFLECTED = 0x80,
  DISPRES_PRELIGHT = 0x100,
  DISPRES_FUR = 0x200,
  DISPRES_HIDDEN = 0x400,
  DISPRES_GROUP_MEMBER = 0x800,
  DISPRES_SKINNED = 0x8000,
  DISPRES_TEXMATRIX = 0x10000,
  DISPRES_SHADOW_ONLY = 0x20000,
  DISPRES_OUTLINE = 0x40000,
  DISPRES_OUTLINE2 = 0x80000,
  DISPRES_FORWARD = 0x200000,
  DISPRES_TEXT = 0x10000000,
  DISPRES_IMAGE = 0x20000000,
  DISPRES_PROJ_SHADOW = 0x40000000,
};

// The display flags a display resource's name parameters switch on, with their defaults:
// resource instantiation ORs them into the new object's flags (ResParamFlags). Pack objects thus
// cast, receive and reflect shadows and reflections as models do unless a key turns it off.
//   "shadow_cast"     0x20        1
//   "shadow_receive"  0x40        1
//   "reflect"         0x80        1
//   "prelight"        0x100       0
//   "shadow_only"     0x20000     0
//   "outline"         0x40000     0
//   "forward"         0x200000    0
//   "proj_shadow"     0x40000000  0
extern const char* const kDispFlagKeys[];  // null-ended
extern const int kDispFlagDefaults[];
extern const uint32_t kDispFlagBits[];
// The display flags of a display (or display-instance) resource's parameters.
uint32_t ObjDispResParamFlags(ResNode* res);

// Render flags (ObjDrawState::renderFlags).
enum {
  DRAW_FOG = 0x1,
  DRAW_DEPTH_WRITE = 0x2,
  DRAW_BILLBOARD_Y = 0x4,
  DRAW_DOUBLE_SIDED = 0x8,
  DRAW_VERTEX_COLOURS = 0x10,
  DRAW_DECAL = 0x20,
  DRAW_SHADOW_ALPHA = 0x40,
};

enum { DISP_STREAMS = 22, DISP_TEXTURE_SLOTS = 8 };

// One vertex stream: components, stride and address (a buffer offset when the mesh has a vertex
// buffer object, else a pointer into the vertex data or its private copy).
struct DispStream {
  uint32_t components;
  uint32_t stride;
  uintptr_t address;
};

struct DispSkinUniform {
  char name[64];
  uint32_t type;
  uint32_t count;
  const void* data;
};

// The draw state rebuilt by the material set-up.
struct ObjDrawState {
  // What every frame's cull, sorts and draw read comes first, right after the display object's
  // own hot fields (the frame walks thousands of objects in draw order, not in memory order, and
  // fetches each one's front): the cull and the sort keys read up to the first texture, the draw
  // up to the first vertex streams. The state that only the set-up and the rarer paths read
  // follows the streams.
  int32_t blend;
  uint32_t renderFlags;
  uint32_t faceSort, meshSort;
  Vec3 boundCentre;
  float boundRadius;
  uint32_t textures[DISP_TEXTURE_SLOTS];
  uint32_t primitive;  // 4 triangles, 3 line strip
  uint32_t indexCount;
  uint32_t vertexCount;
  uint32_t indexed;
  uint32_t vertexBufferPresent, indexBufferPresent;
  uint32_t vertexBuffer, indexBuffer;
  uint32_t attribMask;
  float specularExponent;
  const void* indexData;
  float bloomThreshold, bloomRamp, bloomScale, glowThreshold, glowRamp, glowScale;
  Mat4 model;
  DispStream streams[DISP_STREAMS];
  DispSkinUniform skin;
  float* colourPtr;
  void* privateIndices;
  uint32_t privateIndexBytes;
  void* privateVertices;
  uint32_t privateVertexBytes;
  void* privateSubMeshes;
  void* privateFaces;
  Mat34 world;
  uint32_t worldContributors;
  uint32_t one;
  float scale;
  float lineWidth;
  uint32_t texContributors;
  Mat4 textureMatrix;
  char texVariant[32];
  char furParams[32];
  char waterFx[32];
  float fresnel, envMapMult, ssrMapMult;
  float glowParams[2];
  float swipe[10];
  uint32_t clipWorld;
  Vec3 clipOrigin, clipSize, clipBorder;
  char skinVariant[32];
  float faceSortCos;
  float depthBlendThreshold;
};

enum { DISPRES_KIND_MESH = 0, DISPRES_KIND_GROUP = 1, DISPRES_TERRAIN_SLOTS = 16 };

struct ObjDispRes {
  Obj obj;
  // What every frame's cull and draw read, with the head of the draw state (see there); the
  // name, which no frame reads, comes after them.
  uint32_t flags;
  uint32_t forcedSort;  // FORCE_SORT_ORDER
  uint32_t indexSize;   // bytes per index of the index data: 2, or 4 (also for 0)
  uint8_t kind;
  uint8_t lightGroup;
  uint8_t prepared;
  uint8_t modelCentre;  // made by ObjModelCreate: the bound centre stands for where it is
  float colour[4];
  ResNode* program;  // RESSUB_SHADERPROGRAM
  ResNode* res;      // RESSUB_DISP5 (every draw asks whether it is a code-written mesh)
  ObjDrawState draw;
  char name[OBJ_NAME_SIZE];
  char groupName[OBJ_NAME_SIZE];  // the group that hides, shows and kills it by name
  ResNode* placement;             // RESSUB_DISPINSTANCE or null
  uint32_t displayLists[2];
  uint32_t externalMatrix;
  uint32_t transformStamp;
  float maxTextSize[2];
  float groupRadius;  // a display-group owner's radius at scale 1, from its set-up
  // Read by the render lists and the draw paths.
  float outlineWidth;
  float outlineColour[4], fillColour[4];
  DispStream terrain[4];  // attributes 6 to 9 of a terrain mesh (address 0: absent)
  // The projected shadow of the shadow-projection list: the plane height and the colour.
  float projShadowY;
  Vec3 projShadowColour;
  // A terrain definition's sixteen texture slots (the first seven also in the draw state).
  uint32_t terrainTextures[DISPRES_TERRAIN_SLOTS];
};

// The display payload as the set-up reads it (little-endian bytes of the resource).
struct DispPayloadView {
  uint32_t vertexCount, vertexStride, vertexBytes, indexCount, indexBytes;
  Vec3 centre;
  float radius;
  uint32_t vertexBuffer, indexBuffer;
  const uint8_t* vertices;
  const uint8_t* indices;
  Vec3 rotation, position, scale;
  uint32_t faceCount;
  const uint8_t* faces;
  uint32_t subCount;
  uint8_t* subs;
  uint32_t streamComponents[DISP_STREAMS];
  uint32_t streamOffsets[DISP_STREAMS];
  uint32_t textures[DISP_TEXTURE_SLOTS];
};
// Reads the fields of a display payload: the pack layout, or the DispMesh record of a resource
// marked RES_RFLAG_MESH (text and GUI image quads: no buffers, faces or placement, scale 1,
// position and texture coordinates as streams 0 and 2, the mesh's texture in slot 0 and its
// material textures in the others). 0, -1 for a null resource or payload.
int DispPayloadRead(const ResNode* res, DispPayloadView* out);

// The smallest and largest coordinates over a code-written mesh's vertices (the first vertex's
// when it has none; zero without a vertex array).
void DispMeshExtent(const DispMesh* m, float lo[3], float hi[3]);
// Sets a code-written mesh's bounds: the centre of its vertices' box and half its diagonal
// (zero without vertices).
void DispMeshBounds(DispMesh* m);
// The same from a box its builder already knows (the smallest and largest coordinates). Inline,
// so that a builder's box stays in registers. Builders set the bounds after writing the arrays:
// both also mark the mesh changed (DispMeshChanged).
inline void DispMeshSetBounds(DispMesh* m, const float lo[3], const float hi[3]) {
  DispMeshChanged(m);
  float d2 = 0;
  for (int k = 0; k < 3; k++) {
    m->centre[k] = (lo[k] + hi[k]) * 0.5f;
    d2 += (hi[k] - lo[k]) * (hi[k] - lo[k]);
  }
  m->radius = sqrtf(d2) * 0.5f;
}

// What display objects need of the renderer, filled by the top layer (tests fill it too). Null
// members: no variant is made or uploaded (0), blend names read as 0, shader0 comes by ResFind.
//   blockUpdate     UniformBlockUpdate (block, variant, data or null, bytes)
//   blockSetMember  UniformBlockSetMember (block, variant, member, type, count, data, upload)
//   blendFromName   the blend kind of a blend name
//   faceSortAngle   the renderer's face-sort angle in degrees (null: 25)
//   atiDriver       non-zero when the joint matrices go up as a whole block
//   windLean        the wind lean of a mesh drawn last frame (display object, its first
//                   OBJSUB_WIND child, game step in ms); null: the object does not lean
//   releaseMesh     deletes the GL objects of a code-written mesh going away (its buffers, and
//                   the texture it owns); null: none were made (nothing draws)
struct DispResServices {
  int (*blockUpdate)(const char* block, const char* variant, const void* data, int bytes);
  int (*blockSetMember)(const char* block, const char* variant, const char* member, int type,
                        int count, const void* data, int upload);
  int (*blendFromName)(const char* name);
  float (*faceSortAngle)();
  int (*atiDriver)();
  void (*windLean)(Obj* disp, Obj* wind, int ms);
  void (*releaseMesh)(DispMesh* mesh);
};
DispResServices* DispResGetServices();

// Allocations of the set-up go through this hook (tests make single ones fail); null: MemAlloc.
typedef void* (*DispResAllocFn)(size_t bytes, const char* what);
void DispResSetAllocHook(DispResAllocFn fn);

// Creates an unprepared mesh display object with a display resource and a program (null:
// "shader0") under the insertion point rules of ObjCreate; 0 with *out set, or -1.
int ObjDispResCreate(Obj** out, ResNode* res, ResNode* program, const char* name,
                     uint32_t createFlags);
void ObjDispResSetupMaterial(Obj* obj);
void ObjDispResSetupGroup(Obj* obj);
void ObjDispResRefresh(Obj* obj);
void ObjDispResApplyMaterial(Obj* obj, int force);
uint32_t ObjDispResUpdateWorld(Obj* obj);
uint32_t ObjDispResUpdateWorldIfPrepared(Obj* obj);
void ObjDispResUpdateTransform(Obj* obj);
Obj* ObjFindDispGroupOwner(Obj* obj);
// The name of the display resource of a display object, or null.
const char* ObjGetDispResName(const Obj* obj);
// The world-space centre that a model's display object keeps (the centre of its bounding
// sphere, current after each object update): 1 with *out set for an object that ObjModelCreate
// made, 0 for any other object and for the parts of a model group, which draw through their
// group and keep no centre of their own.
int ObjDispResModelCentre(const Obj* obj, Vec3* out);
// Releases the private copies and the variants (the subtype's release step).
void ObjDispResRelease(Obj* obj);
// The update step: set-up while unprepared, transform, joining or leaving the render view.
void ObjDispResStep(Obj* obj, Obj* parent, int camSlot);
// The display object's own part of its world transform (the subtype table's own hook): with
// the external-matrix field set and key 0, m = m x its stored world matrix. 0.
int ObjDispResOwnMatrix(Obj* obj, int key, Mat34* m);
// Installs the display object's step, release, name and own transform in the subtype table.
void ObjDispResRegister();
