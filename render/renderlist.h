// Render lists: the arrays of draw items (objects with the program they are drawn with) that each
// render view and each light group keeps. Every frame a list is culled against its camera copy,
// sorted by its comparator so that the visible items form a prefix, and drawn item by item:
// display objects through their program's draw hooks, function objects, and particle emitters
// gathered into the shared particle batch.
// Depends on: render/camera (Camera, the sphere and spot-cone tests), render/rstate (program,
// blend and depth state), render/shader (program records and sort priority), render/renderview
// (RenderDrawItem, RenderDrawGroupItem), objects/obj, objects/dispres, objects/objlight and
// objects/objupdate (object header, function objects), core/alloc, core/gamelog, the particle
// records (render/particlerec); the particle system above fills them and is reached only through
// RenderListServices.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"
#include "objects/obj.h"
#include "render/camera.h"
#include "render/particlerec.h"

struct Obj;
struct ResNode;

// Sort flags of an item.
enum {
  RL_SORT_FIRST = 0x1,    // forced first (display flag 0x1000)
  RL_SORT_LAST = 0x2,     // forced last (display flag 0x2000)
  RL_SORT_BLENDED = 0x4,  // drawn with the transparent items
};

enum {
  RL_VIEWS = 8,
  RL_LISTS_PER_VIEW = 16,
  RL_LIGHT_GROUPS = 256,
  RL_DEFAULT_CAPACITY = 128,
  RL_NO_MEMORY = -9398,
};

struct RenderListItem {
  Obj* object;
  ResNode* program;  // the ShaderProgram resource
  int32_t order;
  uint32_t sortFlags;
  int32_t cullState;  // 0 visible, 1 a culled light, -1 not drawn
  Vec3 viewPos;
  Vec3 sortDir;
  float screenRect[4];  // min x, min y, max x, max y in 0..1
  float depthRange[2];  // lower first
  uint32_t forcedOrder;
  // Sort keys copied from the object and its program by the push and the cull pass, so that
  // comparing two items reads only the items.
  uint32_t objId;
  uint32_t dispFlags;
  uint32_t texture0;
  uint32_t emitterKey[3];  // shaderFX, blendmode, texId of an emitter
  uint8_t subtype;
  uint8_t priority;  // the program's draw order (128 without a program record)
  uint8_t lightGroup;
  uint8_t emitterSorted;  // an emitter of sort type 1
  uint8_t faceSorted;     // a display object that sorts its faces or sub-meshes
  uint64_t sortKey;       // leading keys of the default order (written by the sort)
  // Triangle sort: 0 until the first sort after the push; the camera position and the object's
  // world transform at the last sort.
  uint32_t triSorted;
  Vec3 sortCamPos;
  Mat34 sortWorld;
};

// Copies the sort keys of the item's object and program into the item.
void RenderListItemKeys(RenderListItem* item);

typedef int (*RenderListCompareFn)(const RenderListItem* a, const RenderListItem* b);

struct RenderList {
  int32_t capacity;
  int32_t count;
  Camera camera;
  Camera prevCamera;
  int32_t cullEnabled;
  int32_t boundsReset;
  Vec3 boundsMin, boundsMax;
  int32_t screenExtents;
  RenderListItem* items;
  RenderListCompareFn compare;
  int32_t debugDraw;
  int32_t debugDrawNoShapes;
  int32_t nextOrder;
};

// What the lists need of the particle system above them, filled at start-up (tests fill it with
// recorders). Null members: emitters are neither batched nor drawn (batch null), nothing is
// drawn (draw null), an emitter without prebuilt render data adds nothing (build null).
//   batch              the shared particle batch
//   draw               draws the batch with the pass flags; 0 or -1
//   buildRenderData    builds the emitter's quads into out (room records) for the camera;
//                      the number written, -1 when they do not fit
struct RenderListServices {
  ParticleBatch* (*batch)();
  int (*draw)(ParticleBatch* batch, int passFlags);
  int (*buildRenderData)(ParticleEmitter* emitter, ParticleQuad* out, int room,
                         const Camera* camera);
};
RenderListServices* RenderListGetServices();

// All operations: 0 (or the value named), -1 for a null list or object, RL_NO_MEMORY when an
// item buffer cannot be had.

// Sets up the item buffer: size 0 or less gives 128 slots, a positive size that size rounded
// down to an even number and at least 2 (never fewer slots than the items already held, which
// are kept); compare becomes RenderListCompareDefault. The new capacity.
int RenderListInit(RenderList* list, int defaultSize);
// As RenderListInit, but a list that has no item buffer yet gets none: its first push makes it
// with that capacity (lists that may stay empty cost no memory). The capacity.
int RenderListInitOnFirstPush(RenderList* list, int defaultSize);
// Frees the item buffer and zeroes the list.
void RenderListFree(RenderList* list);
// prevCamera takes camera; camera takes a copy of the record with its tree links, flags and id
// cleared.
int RenderListSetCamera(RenderList* list, const Camera* camera);
// Appends an item; a null program means the display object's own, else "shader0". Growth
// doubles the buffer (an overflowing doubled capacity is returned, negative, and nothing pushed).
int RenderListPush(RenderList* list, Obj* object, ResNode* program);
// Removes the first item that holds the object (the last item moves into its slot); 0 also when
// the object is not held.
int RenderListRemove(RenderList* list, Obj* object);
int RenderListClear(RenderList* list);
int RenderListCull(RenderList* list);
int RenderListSort(RenderList* list);
int RenderListDraw(RenderList* list, int passFlags);
int RenderListCountVisible(const RenderList* list, int all);
// Debugging aid for a list with debugDraw set (the debug settings of render/debugdraw switch its
// parts): the bounding sphere of every display item as an 8 x 8 wire sphere, red when culled,
// else blue shading by index; the collision actors unless debugDrawNoShapes. 0, -1 null list.
int RenderListDebugDraw(RenderList* list);

// Screen extents of a view-space sphere under the list's camera (the cull pass's own step).
void RenderListScreenExtents(const RenderList* list, const Vec3* centre, float radius,
                             float rect[4], float depth[2]);

// Comparators: -1 first item first, 1 second first, 0 equal. A strict weak order for any items.
int RenderListCompareDefault(const RenderListItem* a, const RenderListItem* b);
int RenderListCompareOpaque(const RenderListItem* a, const RenderListItem* b);
int RenderListCompareShadow(const RenderListItem* a, const RenderListItem* b);
int RenderListCompareFarFirst(const RenderListItem* a, const RenderListItem* b);

// Default capacities (0 = 128 slots). Indexes out of range (either side) log and use 0.
int RenderListGetDefaultSize(int view, int list);
int RenderListSetInitSize(int view, int list, int size);
int LightGroupGetDefaultSize(int group);
// The index used.
int LightGroupSetInitSize(int group, int size);
