// Resources: named, typed pieces of loaded data (images, meshes, cameras, key paths, programs
// ...) that objects show or use. This module owns the resource record, the per-type name tables,
// the all-resources list and the deferred free: resources are created or bound from packs
// (objects/respack.h), found by name, held by the scenes in their scene mask, marked when no
// holder keeps them and freed as the last step of a frame.
// Depends on: core (pools, intrusive lists, hash tables, the game log), objects/obj (users of a
// resource when killing them), stores/sys (the new-object tag). What the media and the renderer
// do for a resource type (bind steps, type-specific release, GL buffers, images, shaders) only
// through ResServices, which the top layer fills.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/hashtable.h"
#include "core/ilist.h"

struct Obj;

enum ResSubtype {
  RESSUB_NONE = 0,
  RESSUB_GROUP = 1,
  RESSUB_IMG1 = 2,
  RESSUB_CAM = 3,
  RESSUB_KAN = 4,
  RESSUB_SKEL = 5,
  RESSUB_LIGHT = 6,
  RESSUB_COL = 7,
  RESSUB_FONT = 8,
  RESSUB_VID = 9,
  RESSUB_SHADER = 10,
  RESSUB_SHADERPROGRAM = 11,
  RESSUB_RENDERTEXTURE = 12,
  RESSUB_STATEMACHINE = 13,
  RESSUB_STATEMACHINE_PROGRAM = 14,
  RESSUB_DAMAGETREE = 15,
  RESSUB_DISPINSTANCE = 16,
  RESSUB_SHADERUNIFORMBLOCKBUFFERCOLLECTION = 17,
  RESSUB_MIPMAPIMG = 18,
  RESSUB_LOOKUP_HASH = 19,
  RESSUB_DISP5 = 20,
  RESSUB_GROUNDCOL = 21,
  RESSUB_CUBEMAP = 22,
  RESSUB_PHYS = 23,
  RESSUB_SHADERUNIFORMDATA = 24,
  RESSUB_SHADERVERTATTRIB = 25,
  RESSUB_COUNT = 26,
};

// Node flags (the list node's flag word).
enum {
  RES_FLAG_CHILDREN = 0x1,  // a child-list head lies in front of the record
  RES_FLAG_MARKED = 0x8,    // marked for deletion, freed at the end of the frame
  RES_FLAG_TAG_MASK = 0x30,
  RES_FLAG_KEPT = 0x80,  // passed over by ResMarkForDeleteByTag
};

// Record flags.
enum {
  RES_RFLAG_POINTER = 0x2,    // data already holds a pointer
  RES_RFLAG_IN_BLOCK = 0x4,   // the record lives in a larger block and is never freed by itself
  RES_RFLAG_OWNS_DATA = 0x8,  // data is a block of its own, freed with the resource
  RES_RFLAG_MESH = 0x10,      // a display resource whose data is a DispMesh written by code
};

// ResCreate options.
enum {
  RES_CREATE_CHILDREN = 0x1,
  RES_CREATE_UNLISTED = 0x2,
  RES_CREATE_ZERO_HEADER = 0x4,
  RES_CREATE_UNREGISTERED = 0x8,
};

enum {
  RES_NAME_SIZE = 64,
  RES_TABLE_BUCKETS = 1024,
  RES_PARAM_BUCKETS = 64,
  RES_MARKED_ALREADY = 9000,
  RES_LOCKUP_NO_MEMORY = 1064,
  RES_FIND_MAX_DEPTH = 4,
};

// The resource record in memory. In packs and the built-in stream a record is 108 bytes
// (objects/respack_layout.h); the binder reads those bytes field by field into this record.
struct ResNode {
  IListNode lnk;  // next, prev, kind (2 resource, 0 list head), ResSubtype, node flags
  uint16_t rflags;
  uint16_t reserved;
  uint32_t sceneMask;  // bit 0 the permanent set, bits 16..31 the loaded scenes
  char name[RES_NAME_SIZE];
  void* data;        // the type's payload
  HashTable params;  // name parameters, created on first use
  void* block;       // pack groups: the block holding their member records, freed with them
  size_t dataSize;   // bytes readable from data on (to the end of its chunk); 0: not known
};

// A record with its child-list head in front (how pack streams keep their records).
struct ResSlot {
  IListNode head;
  ResNode node;
};

inline IListNode* ResChildList(ResNode* res) { return &res->lnk - 1; }
inline ResNode* ResFromNode(IListNode* node) { return reinterpret_cast<ResNode*>(node); }

// What the other subsystems do for resources, filled by the top layer (tests fill it too).
// Null members:
//   bind[sub]          a type's bind step (record, descriptor destination or null) -> descriptor
//                      size or negative; null: the payload is used as it lies
//   freeData           releases a resource's type-specific state; null: only its parameters
//   checkGLErrors      the GL error check with a label; null: nothing
//   genBuffers         makes the vertex and index buffers of a mesh from its bytes: 0, -5 no
//                      buffer, -6 out of memory; null: no GL, -5
//   deleteBuffer       deletes one GL buffer; null: nothing
//   makeImage          an image resource of its own pixels (1 byte a pixel here), uploaded, with
//                      the wrap mode in both directions; null: -1
//   shaderSysInit      the shader system's start; null: 0
//   loadShaderProgram  the shader-file loader; null: -1
struct ResServices {
  int (*bind[RESSUB_COUNT])(ResNode* rec, void* descriptorOut);
  void (*freeData)(ResNode* res);
  void (*checkGLErrors)(const char* label);
  int (*genBuffers)(const void* vertices, uint32_t vertexBytes, const void* indices,
                    uint32_t indexBytes, uint32_t* outVertexBuffer, uint32_t* outIndexBuffer);
  void (*deleteBuffer)(uint32_t name);
  int (*makeImage)(const char* name, uint32_t sceneMask, int width, int height,
                   const uint8_t* pixels, int wrapMode);
  int (*shaderSysInit)();
  int (*loadShaderProgram)(ResNode** out, const char* name, int options);
};
ResServices* ResGetServices();

// ---- Creation and registration -----------------------------------------------------------------

int ResInit();
int ResTableInit();
int ResReset(int flag);
void ResShutdown();
void ResFreeAll();
int ResTablesReset();

// A resource of size bytes (the record and the payload that follows it); 0, also when the
// allocation fails (lockup 1064 logged, *out unchanged).
int ResCreate(ResNode** out, int sub, size_t size, uint32_t options, const char* name,
              uint32_t sceneMask);
// 0 registered, -2 name (or image content) taken, -1 null, else the table's failure.
int ResRegister(ResNode* res, int recursive);
int ResUnregister(ResNode* res);
int ResLoadShaderProgram(ResNode** out, const char* name, int options);

// ---- Lookup ------------------------------------------------------------------------------------

ResNode* ResFind(ResNode* start, const char* name, int sub, int* counter);
int ResGetByName(const char* name, int sub, ResNode** out);
ResNode* ResFindAny(ResNode* start, const char* pattern, int* counter, int maxDepth);
// 0 match, 1 no match: case-blind, a '*' in either ends the comparison as a match.
int ResNameMatch(const char* pattern, const char* name);
int ResNameMatchSpan(const char* pattern, const char* end, const char* name);
ResNode* ResGetList();
int ResCount();
int ResValidate(ResNode* res, int sub);
const char* ResTypeName(int sub);
// The name of a resource node (kind 2), or null.
const char* ResNodeName(const ResNode* res);
// Images: content key and GL texture name from the payload.
int ResImgFindByName(const char* name, ResNode** outRes, uint32_t* outTexture);
int ResImgFindByHash(uint32_t key, ResNode** outRes, uint32_t* outTexture);
// The same found by walking every entry of the image-key table and comparing each payload's key.
int ResImgFindByHashScan(uint32_t key, ResNode** outRes);
int ResImgGetTexture(ResNode* res, uint32_t* outKey, uint32_t* outTexture);
// The size in texels of an image (a mip-mapped image's first level, a cube map's face): 0, or -1
// for no image or a record too short to hold its size (both outputs 0 then).
int ResImgGetSize(const ResNode* res, int* outWidth, int* outHeight);

// ---- Marking and freeing -----------------------------------------------------------------------

int ResMarkForDelete(ResNode* res);
int ResMarkForDeleteByMask(const char* name, uint32_t mask, uint32_t killUsers);
int ResMarkForDeleteByType(ResNode* start, int sub, int recursive);
int ResMarkForDeleteByTag(int tag);
int ResClearSceneBit(const char* name, uint32_t bits);
int ResFreeDeferred();
// Frees a resource (and what it holds) at once: one that no list walk can meet yet, such as a
// pack group still being bound.
void ResFreeNow(ResNode* res);
// Appends a resource to the all-resources list.
void ResAddToList(ResNode* res);

// ---- Name parameters ---------------------------------------------------------------------------

// The ".dc(key=value)" groups of a text into the table: the number of groups.
int ResParseDcParams(const char* text, HashTable* table);
int ResParamInt(ResNode* res, const char* key, int fallback);
// ORs bits[i] into the result for every key keys[i] (a null-ended list) whose integer value in
// the resource's parameters (default defaults[i]) is not 0.
uint32_t ResParamFlags(ResNode* res, const char* const* keys, const int* defaults,
                       const uint32_t* bits);
// ORs bits[i] for every whitespace-separated word inside the ".dc(" groups of a name that is
// word i of the null-ended list words (compared without case).
uint32_t ResNameWordFlags(const char* name, const char* const* words, const uint32_t* bits);
// The light group a resource's "lgroup" parameter names, clamped to 0..255 as the light-group
// folders are (0 without it, or for a resource without a payload).
int ResParamLightGroup(ResNode* res);
// The light group of a RESSUB_LIGHT resource: 31 for a global light (payload flag bit 0), else
// the number after "lgroup=" in its name text clamped to 0..255, else 0.
int ResLightGroupOfLight(ResNode* res);
int ResNameParamValue(const char* text, const char* key, char* dst, int len);
