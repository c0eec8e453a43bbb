// Render lists: push, removal, growth, the cull pass with screen extents, the comparators and the
// draw dispatch.
#include "render/renderlist.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "core/alloc.h"
#include "core/gamelog.h"
#include "core/mempool.h"
#include "core/prefetch.h"
#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/objlight.h"
#include "objects/objquery.h"
#include "objects/objiter.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "render/dbgtext.h"
#include "render/debugdraw.h"
#include "render/frustum.h"
#include "render/gldebug.h"
#include "render/glapi.h"
#include "render/renderview.h"
#include "render/rstate.h"
#include "render/shader.h"
#include "render/video.h"

namespace {

// Display flags read here beyond the named ones of the display-object module.
enum {
  // When a display object carries both this bit and the next one, the first wins, because the rank
  // is chosen by testing RL_SORT_FIRST before RL_SORT_LAST.
  DISP_FORCE_FIRST = 0x1000,
  DISP_FORCE_LAST = 0x2000,
  // Display objects without this bit skip the sphere test in CullItem, even while the list has
  // culling enabled.
  DISP_VIEW_CULL = 0x100000,
};

// Starts out zeroed as a static object, and the hooks called here are tested for null first, so a
// list can be drawn before they are installed.
RenderListServices gServices;

// A position in the table, not a lookup by name: reordering the table means changing this number
// too.
const int kShaderCRow = 3;  // "shaderC" in the built-in program table

// The walks of a frame visit the items in draw order and the objects wherever they were made:
// once the display objects outgrow the caches, each item would wait for memory line by line. A
// walk fetches what it reads of the object a few items ahead instead, all at once while it works
// on the nearer ones: the front of a display object, where the fields of every frame are kept
// (up to the first vertex streams for the draw). An item's subtype key tells a display object
// without reading it; of another object only the header is fetched. The cull does little work
// per item, so it asks further ahead than the draw for its lines to arrive in time.
constexpr int kCullAheadItems = 16;
constexpr int kDrawAheadItems = 8;
// Ends where textures[1] begins, so the span still includes textures[0], which RenderListItemKeys
// copies during the cull.
constexpr size_t kCullBytes = offsetof(ObjDispRes, draw.textures[1]);
constexpr size_t kDrawBytes = offsetof(ObjDispRes, draw.streams[3]);
static_assert(kCullBytes <= 128, "what the cull reads of a display object fits two lines");
static_assert(offsetof(ObjDispRes, res) < kDrawBytes && offsetof(ObjDispRes, colour) < kDrawBytes &&
                  offsetof(ObjDispRes, draw.model) < kDrawBytes,
              "what every draw reads of a display object lies in its fetched front");

// The subtype must already have been stored in the item by RenderListItemKeys. Reading it from the
// object would cause the very memory wait this avoids.
__attribute__((always_inline)) inline void FetchAhead(const RenderList* list, int i, int items,
                                                      size_t bytes) {
  // Near the end there is nothing that far ahead: with 20 items and a distance of 16, the walk
  // fetches for items 0 to 3 and then stops asking.
  if (i + items >= list->count) return;
  const RenderListItem* ahead = &list->items[i + items];
  if (!ahead->object) return;
  if (ahead->subtype != OBJSUB_DISPRES) bytes = sizeof(Obj);
  PrefetchSpan(reinterpret_cast<uintptr_t>(ahead->object), bytes);
}

// Zero until set. Passed on to a list's init, a size of zero or less makes CapacityOf choose
// RL_DEFAULT_CAPACITY.
int32_t gListSizes[RL_VIEWS][RL_LISTS_PER_VIEW];
int32_t gLightGroupSizes[RL_LIGHT_GROUPS];

// World to view space, with the rotation stored by columns. The result is built in a local first,
// so p and out may be the same vector. The camera looks along negative z, so a point 10 units
// ahead comes out with z = -10.
inline void ViewPoint(const Camera* cam, const Vec3* p, Vec3* out) {
  const float* r = cam->view.rot.m;
  Vec3 v = {r[0] * p->x + r[3] * p->y + r[6] * p->z + cam->view.pos.x,
            r[1] * p->x + r[4] * p->y + r[7] * p->z + cam->view.pos.y,
            r[2] * p->x + r[5] * p->y + r[8] * p->z + cam->view.pos.z};
  *out = v;
}

// The cull treats the two states differently: a killed object's item is removed from the list,
// while a dying object's item stays and is marked hidden.
inline bool ObjKilled(const Obj* obj) { return (obj->lnk.flags & OBJ_FLAG_DEAD) != 0; }
inline bool ObjDying(const Obj* obj) { return (obj->lnk.flags & OBJ_FLAG_INACTIVE) != 0; }

// Asks the built-in table first and falls back to a search by name in the resources when the row
// is absent or has no program yet.
ResNode* DefaultProgram() {
  BuiltinProgram* row = ShaderFindBuiltin("shader0");
  if (row && row->program) return row->program;
  return ResFind(nullptr, "shader0", RESSUB_SHADERPROGRAM, nullptr);
}

// The calloc-style allocation matters: slots beyond the count start as zeros, the same state
// RemoveAt and RenderListClear leave behind.
RenderListItem* AllocItems(int32_t capacity) {
  return static_cast<RenderListItem*>(
      MemCallocRenderList(static_cast<size_t>(capacity) * sizeof(RenderListItem)));
}

}  // namespace

RenderListServices* RenderListGetServices() { return &gServices; }

// ---- Items and their keys ----------------------------------------------------------------------

void RenderListItemKeys(RenderListItem* item) {
  // Copies what the comparators need out of the object, so that sorting touches only the item
  // array. Called at push and again for each live item in the cull, since the object may have
  // changed in between.
  Obj* obj = item->object;
  if (!obj) return;
  item->objId = obj->oid;
  item->subtype = obj->lnk.sub;
  ShaderProgram* prog = item->program ? ShaderProgramOf(item->program) : nullptr;
  // Without a program the item gets 128, so it ranks after programs with a lower draw order and
  // before those with a higher one.
  item->priority = prog ? prog->drawOrder : 128;
  if (obj->lnk.sub == OBJSUB_DISPRES) {
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
    item->dispFlags = d->flags;
    item->lightGroup = d->lightGroup;
    item->texture0 = d->draw.textures[0];
    item->faceSorted = (d->draw.faceSort || d->draw.meshSort) ? 1 : 0;
  } else if (obj->lnk.sub == OBJSUB_PARTEMITTER) {
    const ParticleEmitter* e = &reinterpret_cast<const ObjParticleEmitter*>(obj)->emitter;
    // The three keys below are compared only for emitters of sort type 1, which are grouped by
    // them before depth. That puts emitters that can share a batch next to each other.
    item->emitterSorted = e->sortType == 1;
    item->emitterKey[0] = static_cast<uint32_t>(e->shaderFX);
    item->emitterKey[1] = static_cast<uint32_t>(e->blendmode);
    item->emitterKey[2] = e->texId;
  }
}

// ---- Buffers -----------------------------------------------------------------------------------

static int32_t CapacityOf(int defaultSize) {
  // Rounds down to an even number, with 2 as the least: 7 gives 6, and 1 gives 0, which becomes 2.
  // RenderListPush relies on a capacity above zero, since it grows by doubling.
  int32_t capacity = defaultSize <= 0 ? RL_DEFAULT_CAPACITY : (defaultSize & ~1);
  return capacity < 2 ? 2 : capacity;
}

// Records the capacity without allocating, so a list that is never used costs no buffer;
// RenderListPush allocates when it finds no items but a positive capacity. A list that already has
// a buffer is rebuilt at once instead.
int RenderListInitOnFirstPush(RenderList* list, int defaultSize) {
  if (!list) return -1;
  if (list->items) return RenderListInit(list, defaultSize);
  list->count = 0;
  list->capacity = CapacityOf(defaultSize);
  list->compare = RenderListCompareDefault;
  return list->capacity;
}

// Returns the capacity, or a failure code. The new buffer is obtained before the old one is
// touched, so a failed allocation leaves the list as it was. The comparator goes back to the
// default, so a custom one has to be set again afterwards.
int RenderListInit(RenderList* list, int defaultSize) {
  if (!list) return -1;
  int32_t capacity = CapacityOf(defaultSize);
  // A rebuilt list keeps its items: never fewer slots than it holds.
  if (list->items && list->count > capacity) capacity = list->count + (list->count & 1);
  RenderListItem* items = AllocItems(capacity);
  if (!items) return RL_NO_MEMORY;
  if (list->items) {
    memcpy(items, list->items, static_cast<size_t>(list->count) * sizeof(RenderListItem));
    MMS_Free(list->items);
  } else {
    list->count = 0;
  }
  list->items = items;
  list->capacity = capacity;
  list->compare = RenderListCompareDefault;
  return capacity;
}

// Wipes the whole structure, including capacity and comparator. A push after this fails with
// RL_NO_MEMORY, as doubling a capacity of zero gives no room, until the list is initialised again.
void RenderListFree(RenderList* list) {
  if (!list) return;
  if (list->items) MMS_Free(list->items);
  memset(static_cast<void*>(list), 0, sizeof(*list));
}

// Call this before pushing and culling: the push takes the sort direction from this camera and the
// cull computes view positions with it. The camera set before is kept in prevCamera.
int RenderListSetCamera(RenderList* list, const Camera* camera) {
  if (!list || !camera) return -1;
  list->prevCamera = list->camera;
  list->camera = *camera;
  // The list holds a copy of the camera, which is not a linked object itself. Keeping the
  // original's links, flags and id would make it look like a second member of the same chain.
  list->camera.obj.lnk.next = nullptr;
  list->camera.obj.lnk.prev = nullptr;
  list->camera.obj.lnk.flags = 0;
  list->camera.obj.oid = 0;
  return 0;
}

// Does not look for duplicates: pushing an object twice makes two items. The item stores the
// object's pointer, so the object has to outlive it or be taken out with RenderListRemove first.
// Growth moves the array, so pointers to items do not survive a push.
int RenderListPush(RenderList* list, Obj* object, ResNode* program) {
  if (!list || !object) return -1;
  // First push after RenderListInitOnFirstPush: the capacity is already decided and only the
  // buffer is still to be made.
  if (!list->items && list->capacity > 0) {
    list->items = AllocItems(list->capacity);
    if (!list->items) return RL_NO_MEMORY;
  } else if (list->count >= list->capacity) {
    // Computed in 64 bits so that doubling a large capacity can be checked before it is narrowed
    // again.
    int64_t doubled = static_cast<int64_t>(list->capacity) * 2;
    if (doubled > INT32_MAX || doubled <= 0) {
      return doubled <= 0 ? RL_NO_MEMORY : static_cast<int32_t>(static_cast<uint32_t>(doubled));
    }
    RenderListItem* items = AllocItems(static_cast<int32_t>(doubled));
    if (!items) return RL_NO_MEMORY;
    // The list takes over the new buffer only after the copy, so running out of memory leaves the
    // existing items in place.
    if (list->items) {
      memcpy(items, list->items, static_cast<size_t>(list->count) * sizeof(RenderListItem));
      MMS_Free(list->items);
    }
    list->items = items;
    list->capacity = static_cast<int32_t>(doubled);
  }
  // A display object brings its own program, other objects get the default one. The result can
  // still be null; the cull then marks the item hidden.
  if (!program) {
    program = object->lnk.sub == OBJSUB_DISPRES ? reinterpret_cast<ObjDispRes*>(object)->program
                                                : DefaultProgram();
  }
  RenderListItem* item = &list->items[list->count++];
  // Slots are reused, so values from an earlier item must go: viewPos, for one, is not written for
  // a directional light.
  memset(static_cast<void*>(item), 0, sizeof(*item));
  item->object = object;
  item->program = program;
  item->order = list->nextOrder++;
  item->cullState = 0;
  // Points from the scene back toward the viewer, fixed at push time from the camera the list has
  // then.
  item->sortDir = {-list->camera.forward.x, -list->camera.forward.y, -list->camera.forward.z};
  item->triSorted = 0;
  RenderListItemKeys(item);
  return 0;
}

// Fills the gap with the last item, which takes constant time but breaks any sorted order. A
// caller walking the list must look at index i again, as another item now sits there.
static void RemoveAt(RenderList* list, int i) {
  int last = list->count - 1;
  if (i != last) list->items[i] = list->items[last];
  memset(static_cast<void*>(&list->items[last]), 0, sizeof(RenderListItem));
  list->count = last;
}

// Takes out the first item that holds the object; a second one from a repeated push stays. An
// object that is not in the list also returns 0.
int RenderListRemove(RenderList* list, Obj* object) {
  if (!list || !object) return -1;
  for (int i = 0; i < list->count; i++) {
    if (list->items[i].object == object) {
      RemoveAt(list, i);
      return 0;
    }
  }
  return 0;
}

// Wipes the full capacity, not just the used part, and keeps the buffer, capacity, camera and
// comparator for the next fill.
int RenderListClear(RenderList* list) {
  if (!list) return -1;
  if (list->items) {
    memset(static_cast<void*>(list->items), 0,
           static_cast<size_t>(list->capacity) * sizeof(RenderListItem));
  }
  list->count = 0;
  return 0;
}

// Without the all flag this counts the visible items at the front, so the list must be culled and
// sorted first. With states 0, 0, 1, 0 the answer is 2, because the count stops at the first
// hidden item.
int RenderListCountVisible(const RenderList* list, int all) {
  if (!list) return -1;
  if (all) return list->count;
  int n = 0;
  while (n < list->count && list->items[n].cullState == 0) n++;
  return n;
}

// ---- Default capacities ------------------------------------------------------------------------

static int CheckIndex(int index, int limit, const char* message) {
  // An index out of range is logged and replaced by 0, so the caller goes on with the first entry
  // of the table.
  if (index >= 0 && index < limit) return index;
  GameLog("%s", message);
  return 0;
}

int RenderListGetDefaultSize(int view, int list) {
  view = CheckIndex(view, RL_VIEWS, "RenderListGetDefaultSize: layer out of range!\n");
  list = CheckIndex(list, RL_LISTS_PER_VIEW, "RenderListGetDefaultSize: list out of range!\n");
  return gListSizes[view][list];
}

int RenderListSetInitSize(int view, int list, int size) {
  view = CheckIndex(view, RL_VIEWS, "RenderListSetInitSize: layer out of range!\n");
  list = CheckIndex(list, RL_LISTS_PER_VIEW, "RenderListSetInitSize: list out of range!\n");
  gListSizes[view][list] = size;
  return 0;
}

int LightGroupGetDefaultSize(int group) {
  group = CheckIndex(group, RL_LIGHT_GROUPS, "RenderListGetDefaultSize: list out of range!\n");
  return gLightGroupSizes[group];
}

int LightGroupSetInitSize(int group, int size) {
  group = CheckIndex(group, RL_LIGHT_GROUPS, "RenderListSetInitSize: list out of range!\n");
  gLightGroupSizes[group] = size;
  // Returns the group actually written, which is 0 after an index out of range, whereas
  // RenderListSetInitSize returns 0 for success.
  return group;
}

// ---- Cull pass ---------------------------------------------------------------------------------

// Window depth of the view-space point (0, 0, z) under the projection (column-major).
static float WindowDepth(const Mat4* p, float z) {
  // With x and y zero, only the third and fourth columns count. For m[10] = -1, m[14] = -2, m[11]
  // = -1 and m[15] = 0, z = -2 gives pz = 0 and pw = 2, hence a depth of 0.5. The last step maps
  // -1..1 to 0..1.
  float pz = p->m[10] * z + p->m[14];
  float pw = p->m[11] * z + p->m[15];
  return (pz / pw) * 0.5f + 0.5f;
}

// Takes a sphere in view space and gives its rectangle in 0..1 screen units as min x, min y, max
// x, max y, plus its window depth range. The rectangle encloses the silhouette rather than fitting
// it tightly, since it comes from a square drawn around the visible outline.
void RenderListScreenExtents(const RenderList* list, const Vec3* c, float r, float rect[4],
                             float depth[2]) {
  const Camera* cam = &list->camera;
  const Mat4* p = &cam->projection;
  float n = cam->nearZ;
  // Points at or behind the camera would divide by w <= 0: both ends stay in front of the near
  // plane.
  float z1 = fminf(c->z - r, -n);
  float z2 = fminf(c->z + r, -n);
  float d1 = WindowDepth(p, z1), d2 = WindowDepth(p, z2);
  // Sorted by value rather than by which end is nearer, so the pair stays in order even under a
  // projection that reverses depth.
  depth[0] = fminf(d1, d2);
  depth[1] = fmaxf(d1, d2);
  float d = sqrtf(c->x * c->x + c->y * c->y + c->z * c->z);
  // From inside the sphere there is no outline to project, and r / d above 1 would make acosf
  // return NaN, so the whole screen is taken.
  if (d < r) {
    rect[0] = 0, rect[1] = 0, rect[2] = 1, rect[3] = 1;
    return;
  }
  float a = acosf(r / d);
  // The outline circle lies nearer than the centre. With d = 5 and r = 3, cos a = 0.6 and sin a =
  // 0.8, so it sits 1.8 in front of the centre and has a radius of 2.4, less than the sphere's
  // own.
  float back = r * cosf(a), side = r * sinf(a);
  // Axes of the circle where the camera's rays touch the sphere: z from the centre toward the
  // camera, x level, y completing the frame.
  Vec3 z = {-c->x / d, -c->y / d, -c->z / d};
  Vec3 x = {z.z, 0.0f, -z.x};  // (0, 1, 0) x z
  float xl = sqrtf(x.x * x.x + x.z * x.z);
  // A sphere straight above or below the camera makes the cross product vanish. Any level axis
  // will do then, and dividing by the tiny length is avoided.
  if (xl < 1e-6f) {
    x = {1.0f, 0.0f, 0.0f};
  } else {
    x.x /= xl, x.z /= xl;
  }
  Vec3 y = {z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
  Vec3 cc = {c->x + back * z.x, c->y + back * z.y, c->z + back * z.z};
  // Starts inverted so that the corners narrow it down. As a result the minimum cannot exceed 1
  // nor the maximum fall below -1, even for a sphere beyond that side of the screen.
  rect[0] = 1, rect[1] = 1, rect[2] = -1, rect[3] = -1;
  static const float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& s : kSigns) {
    float px = cc.x + side * (s[0] * x.x + s[1] * y.x);
    float py = cc.y + side * (s[0] * x.y + s[1] * y.y);
    // A large sphere close by can have corners behind the camera; pulling them to the near plane
    // keeps them from projecting mirrored.
    float pz = fminf(cc.z + side * (s[0] * x.z + s[1] * y.z), -n);
    const float* m = p->m;
    float cx = m[0] * px + m[4] * py + m[8] * pz + m[12];
    float cy = m[1] * px + m[5] * py + m[9] * pz + m[13];
    float cw = m[3] * px + m[7] * py + m[11] * pz + m[15];
    float sx = cx / cw, sy = cy / cw;
    rect[0] = fminf(rect[0], sx), rect[1] = fminf(rect[1], sy);
    rect[2] = fmaxf(rect[2], sx), rect[3] = fmaxf(rect[3], sy);
  }
  for (int i = 0; i < 4; i++) rect[i] = rect[i] * 0.5f + 0.5f;
  if (rect[0] > rect[2]) std::swap(rect[0], rect[2]);
  if (rect[1] > rect[3]) std::swap(rect[1], rect[3]);
}

// Black in diffuse, specular and ambient alike: one nonzero component is enough to keep the light.
static bool LightIsBlack(const ObjLightRes* l) {
  for (int i = 0; i < 3; i++) {
    if (l->diffuse[i] != 0.0f || l->specular[i] != 0.0f || l->ambient[i] != 0.0f) return false;
  }
  return true;
}

// The cull step of one item: writes cullState, viewPos, sortFlags; returns the bounds radius.
static float CullItem(RenderList* list, RenderListItem* item) {
  Obj* obj = item->object;
  const Camera* cam = &list->camera;
  switch (obj->lnk.sub) {
    case OBJSUB_LIGHTRES: {
      const ObjLightRes* l = reinterpret_cast<const ObjLightRes*>(obj);
      if ((l->flags & LIGHT_FLAG_OFF) || LightIsBlack(l)) {
        // A directional light flagged for a shadow pass stays visible even when it is off or
        // black, so its item is still there for that pass.
        bool shadowPass = l->kind == LIGHT_DIRECTIONAL && (l->flags & LIGHT_FLAG_SHADOW_PASS);
        item->cullState = shadowPass ? 0 : 1;
        return 0.0f;
      }
      if (l->kind == LIGHT_POINT) {
        ViewPoint(cam, &l->position, &item->viewPos);
        if (list->cullEnabled)
          item->cullState = CamSphereOutside(cam, &item->viewPos, l->pointBound);
        return l->pointBound;
      }
      if (l->kind == LIGHT_SPOT) {
        ViewPoint(cam, &l->position, &item->viewPos);
        // The cone test runs whether or not cullEnabled is set, unlike the sphere tests for point
        // lights and display objects.
        item->cullState = SpotConeCulled(cam, l, nullptr, item->screenRect) ? 1 : 0;
        return l->spotRadius;
      }
      item->cullState = 0;
      return 0.0f;
    }
    case OBJSUB_PARTEMITTER: {
      const ParticleEmitter* e = &reinterpret_cast<const ObjParticleEmitter*>(obj)->emitter;
      item->cullState = 0;
      ViewPoint(cam, &e->world.pos, &item->viewPos);
      // Emitters are treated as blended whatever their blend mode, which places them after the
      // opaque items in the default order. Their radius of 0 means they add just their origin to
      // the list's bounds.
      item->sortFlags |= RL_SORT_BLENDED;
      return 0.0f;
    }
    case OBJSUB_DISPRES: {
      const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
      if (d->flags & DISPRES_HIDDEN) {
        item->cullState = -1;
        return 0.0f;
      }
      // Rebuilt from zero on each cull, so a flag the object has dropped since the last frame does
      // not linger in the item.
      uint32_t f = 0;
      if (d->flags & DISP_FORCE_FIRST) f |= RL_SORT_FIRST;
      if (d->flags & DISP_FORCE_LAST) f |= RL_SORT_LAST;
      if (d->draw.blend != 0) f |= RL_SORT_BLENDED;
      item->sortFlags = f;
      item->forcedOrder = d->forcedSort;
      ViewPoint(cam, &d->draw.boundCentre, &item->viewPos);
      if ((d->flags & DISP_VIEW_CULL) && list->cullEnabled) {
        item->cullState = CamSphereOutside(cam, &item->viewPos, d->draw.boundRadius);
      }
      return d->draw.boundRadius;
    }
    default: item->cullState = 0; return 0.0f;
  }
}

// Run this before RenderListSort, which depends on the visibility, view positions and flags
// written here. Killed objects are dropped during the walk, and the list is left unsorted by that.
int RenderListCull(RenderList* list) {
  if (!list) return -1;
  // Without the reset, a pass that finds nothing visible leaves the bounds of the previous pass
  // standing.
  if (list->boundsReset) {
    list->boundsMin = {0, 0, 0};
    list->boundsMax = {0, 0, 0};
  }
  bool first = true;
  int i = 0;
  while (i < list->count) {
    FetchAhead(list, i, kCullAheadItems, kCullBytes);
    RenderListItem* item = &list->items[i];
    Obj* obj = item->object;
    if (!obj) {
      item->cullState = -1;
      i++;
      continue;
    }
    if (ObjKilled(obj)) {
      RemoveAt(list, i);  // the last item moved here is visited next
      continue;
    }
    if (ObjDying(obj) || !item->program) {
      item->cullState = -1;
      i++;
      continue;
    }
    // Must precede CullItem and the sort: it picks up changes to program, texture or light group
    // made since the push.
    RenderListItemKeys(item);
    float r = CullItem(list, item);
    if (item->cullState == 0) {
      Vec3 lo = {item->viewPos.x - r, item->viewPos.y - r, item->viewPos.z - r};
      Vec3 hi = {item->viewPos.x + r, item->viewPos.y + r, item->viewPos.z + r};
      // The first visible item replaces the bounds instead of widening them; otherwise the view
      // origin from the reset would be counted in although nothing is there.
      if (first) {
        list->boundsMin = lo, list->boundsMax = hi;
        first = false;
      } else {
        list->boundsMin = {fminf(list->boundsMin.x, lo.x), fminf(list->boundsMin.y, lo.y),
                           fminf(list->boundsMin.z, lo.z)};
        list->boundsMax = {fmaxf(list->boundsMax.x, hi.x), fmaxf(list->boundsMax.y, hi.y),
                           fmaxf(list->boundsMax.z, hi.z)};
      }
      if (list->screenExtents) {
        RenderListScreenExtents(list, &item->viewPos, r, item->screenRect, item->depthRange);
      }
    }
    i++;
  }
  return 0;
}

// ---- Comparators -------------------------------------------------------------------------------

namespace {

// Compares instead of subtracting, as an unsigned difference would wrap: 1 - 2 is a huge positive
// number.
inline int Cmp(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The depth key: NaN counts as the farthest.
inline float DepthKey(float z) { return z != z ? -INFINITY : z; }
inline int NearFirst(const RenderListItem* a, const RenderListItem* b) {
  // Nearer means a greater z here: -2 comes before -10. Without the NaN mapping a NaN would
  // compare equal to everything, which breaks the consistent ordering that std::sort requires.
  float za = DepthKey(a->viewPos.z), zb = DepthKey(b->viewPos.z);
  return za > zb ? -1 : (za < zb ? 1 : 0);
}
inline int FarFirst(const RenderListItem* a, const RenderListItem* b) { return -NearFirst(a, b); }

// Visible items first; two hidden ones are equal (2 stands for "equal, stop").
inline int VisibleFirst(const RenderListItem* a, const RenderListItem* b) {
  bool ha = a->cullState != 0, hb = b->cullState != 0;
  if (ha != hb) return ha ? 1 : -1;
  return ha ? 2 : 0;
}

// Forced first, then neither, then forced last; inside a forced rank by forcedOrder.
inline int GroupRule(const RenderListItem* a, const RenderListItem* b) {
  auto rank = [](uint32_t f) { return (f & RL_SORT_FIRST) ? 0 : ((f & RL_SORT_LAST) ? 2 : 1); };
  int ra = rank(a->sortFlags), rb = rank(b->sortFlags);
  if (ra != rb) return ra < rb ? -1 : 1;
  // Items in the middle rank ignore forcedOrder, leaving them to the finer keys of the calling
  // comparator.
  if (ra == 1) return 0;
  return Cmp(a->forcedOrder, b->forcedOrder);
}

inline int ById(const RenderListItem* a, const RenderListItem* b) {
  return Cmp(a->objId, b->objId);
}

// Keys run from costly to cheap state changes, then near to far so that closer surfaces can hide
// later ones through the depth test. The id makes the order repeatable when the rest ties.
inline __attribute__((always_inline)) int OpaqueOrder(const RenderListItem* a,
                                                      const RenderListItem* b) {
  bool da = a->subtype == OBJSUB_DISPRES, db = b->subtype == OBJSUB_DISPRES;
  if (da != db) return da ? -1 : 1;
  if (!da) {
    int c = Cmp(a->subtype, b->subtype);
    return c ? c : ById(a, b);
  }
  if ((a->program == nullptr) != (b->program == nullptr)) return a->program ? -1 : 1;
  int c = Cmp(a->priority, b->priority);
  if (c) return c;
  // Comparing addresses serves to bring items of one program together; which program comes first
  // has no meaning and can differ between runs.
  if (a->program != b->program) return a->program < b->program ? -1 : 1;
  if ((c = Cmp(a->lightGroup, b->lightGroup))) return c;
  if ((c = Cmp(a->texture0, b->texture0))) return c;
  if ((c = NearFirst(a, b))) return c;
  return ById(a, b);
}

}  // namespace

// The default order's leading keys packed into one word, most significant first: hidden; then
// for visible items blended, forced rank, and for opaque items "not a display object", "no
// program" and the program's priority (other subtypes: the subtype), for blended ones "not a
// sort-type-1 emitter". Equal words leave the finer keys below.
static inline uint64_t DefaultKey(const RenderListItem* it) {
  // The top bit exceeds any visible key, and hidden items carry nothing else, so they are equal to
  // one another and gather at the end.
  if (it->cullState != 0) return 1ull << 63;
  uint32_t f = it->sortFlags;
  uint64_t rank = (f & RL_SORT_FIRST) ? 0 : ((f & RL_SORT_LAST) ? 2 : 1);
  uint64_t k = rank << 60;
  bool disp = it->subtype == OBJSUB_DISPRES;
  if (f & RL_SORT_BLENDED) {
    // Lies above the rank bits, so forcing works within the opaque or the blended part: a blended
    // item forced first has key bit 62 set and still follows an opaque one forced last, whose rank
    // sets bit 61.
    k |= 1ull << 62;
    if (!(it->subtype == OBJSUB_PARTEMITTER && it->emitterSorted)) k |= 1ull << 59;
  } else if (disp) {
    k |= static_cast<uint64_t>(it->program == nullptr) << 58;
    // The priority has to stay below 256, or it would spill into the program bit at 58. An
    // unforced opaque item with a program and priority 128 gets bits 60 and 57.
    k |= static_cast<uint64_t>(it->priority) << 50;
  } else {
    k |= 1ull << 59;
    // Subtypes need to stay below 512 to keep clear of bit 59, which marks the item as something
    // other than a display object.
    k |= static_cast<uint64_t>(it->subtype) << 50;
  }
  return k;
}

// The default order after equal leading keys.
static inline __attribute__((always_inline)) int DefaultTail(const RenderListItem* a,
                                                             const RenderListItem* b, uint64_t k) {
  if (k >> 63) return 0;
  int c;
  // The rank is read back from bits 60 and 61; 1 is the unforced middle, where forcedOrder does
  // not apply. Any change to the layout in DefaultKey must be repeated in these tests.
  if (((k >> 60) & 3) != 1 && (c = Cmp(a->forcedOrder, b->forcedOrder))) return c;
  if (!(k & (1ull << 62))) {
    // Bit 59 has two meanings: among opaque items it says "not a display object", and the subtype
    // is then already equal through the key, so the id is all that remains.
    if (k & (1ull << 59)) return ById(a, b);
    if (a->program != b->program) return a->program < b->program ? -1 : 1;
    if ((c = Cmp(a->lightGroup, b->lightGroup))) return c;
    if ((c = Cmp(a->texture0, b->texture0))) return c;
    if ((c = NearFirst(a, b))) return c;
    return ById(a, b);
  }
  // For blended items a clear bit 59 means an emitter of sort type 1. Grouping by shader, blend
  // mode and texture ahead of depth lets BatchEmitter merge more of them, at the price of strict
  // depth order between groups.
  if (!(k & (1ull << 59))) {
    for (int i = 0; i < 3; i++) {
      if ((c = Cmp(a->emitterKey[i], b->emitterKey[i]))) return c;
    }
  }
  // Blending mixes with what is already on the screen, so farther items have to be drawn first.
  if ((c = FarFirst(a, b))) return c;
  if ((c = Cmp(a->subtype, b->subtype))) return c;
  return ById(a, b);
}

// Builds both keys afresh, so it does not depend on sortKey and can be called outside a sort. It
// gives the same order as the cached path in RenderListSort.
static inline int OrderDefault(const RenderListItem* a, const RenderListItem* b) {
  uint64_t ka = DefaultKey(a), kb = DefaultKey(b);
  if (ka != kb) return ka < kb ? -1 : 1;
  return DefaultTail(a, b, ka);
}

static inline __attribute__((always_inline)) int OrderOpaque(const RenderListItem* a,
                                                             const RenderListItem* b) {
  int c = VisibleFirst(a, b);
  // VisibleFirst reports two hidden items as 2, which must become 0 before it leaves a comparator,
  // or a pair would be ordered both ways.
  if (c) return c == 2 ? 0 : c;
  if ((c = GroupRule(a, b))) return c;
  return OpaqueOrder(a, b);
}

// Among display objects the forced-last ones go to the end and are left equal; ahead of them
// unskinned come before skinned, then opaque before blended, then near before far. Program, light
// group and texture play no part.
static inline __attribute__((always_inline)) int OrderShadow(const RenderListItem* a,
                                                             const RenderListItem* b) {
  int c = VisibleFirst(a, b);
  if (c) return c == 2 ? 0 : c;
  bool da = a->subtype == OBJSUB_DISPRES, db = b->subtype == OBJSUB_DISPRES;
  if (da != db) return da ? -1 : 1;
  if (!da) {
    if ((c = Cmp(a->subtype, b->subtype))) return c;
    return ById(a, b);
  }
  bool la = (a->dispFlags & DISP_FORCE_LAST) != 0, lb = (b->dispFlags & DISP_FORCE_LAST) != 0;
  if (la != lb) return la ? 1 : -1;
  if (la) return 0;
  bool sa = (a->dispFlags & DISPRES_SKINNED) != 0, sb = (b->dispFlags & DISPRES_SKINNED) != 0;
  if (sa != sb) return sa ? 1 : -1;
  bool ba = (a->sortFlags & RL_SORT_BLENDED) != 0, bb = (b->sortFlags & RL_SORT_BLENDED) != 0;
  if (ba != bb) return ba ? 1 : -1;
  if ((c = NearFirst(a, b))) return c;
  return ById(a, b);
}

// Ignores the difference between opaque and blended: apart from the forced ranks, distance alone
// decides until two items are equally far.
static inline __attribute__((always_inline)) int OrderFarFirst(const RenderListItem* a,
                                                               const RenderListItem* b) {
  int c = VisibleFirst(a, b);
  if (c) return c == 2 ? 0 : c;
  if ((c = GroupRule(a, b))) return c;
  if ((c = FarFirst(a, b))) return c;
  if ((c = Cmp(a->subtype, b->subtype))) return c;
  return ById(a, b);
}

int RenderListCompareDefault(const RenderListItem* a, const RenderListItem* b) {
  return OrderDefault(a, b);
}

int RenderListCompareOpaque(const RenderListItem* a, const RenderListItem* b) {
  return OrderOpaque(a, b);
}

int RenderListCompareShadow(const RenderListItem* a, const RenderListItem* b) {
  return OrderShadow(a, b);
}

int RenderListCompareFarFirst(const RenderListItem* a, const RenderListItem* b) {
  return OrderFarFirst(a, b);
}

namespace {
// The known comparators are handed to the sort as types, so that they inline.
template <int (*Cmp)(const RenderListItem*, const RenderListItem*)>
void SortWith(RenderListItem* first, RenderListItem* last) {
  // The comparator must give a strict, consistent order. std::sort is not stable, so items that
  // compare equal, such as two with the same id and keys, may end up either way round.
  std::sort(first, last,
            [](const RenderListItem& a, const RenderListItem& b) { return Cmp(&a, &b) < 0; });
}
}  // namespace

int RenderListSort(RenderList* list) {
  if (!list) return -1;
  if (list->count < 2 || !list->items) return 0;
  RenderListItem* first = list->items;
  RenderListItem* last = list->items + list->count;
  // The function pointer only selects the path; the known ones are matched by address and replaced
  // by their inlined twins, so a change to one of the orders belongs in the Order function behind
  // it.
  RenderListCompareFn cmp = list->compare ? list->compare : RenderListCompareDefault;
  if (cmp == RenderListCompareDefault) {
    // The leading keys once per item, then one comparison of words decides most pairs.
    for (RenderListItem* it = first; it != last; ++it) it->sortKey = DefaultKey(it);
    std::sort(first, last, [](const RenderListItem& a, const RenderListItem& b) {
      if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
      return DefaultTail(&a, &b, a.sortKey) < 0;
    });
  } else if (cmp == RenderListCompareOpaque) {
    SortWith<OrderOpaque>(first, last);
  } else if (cmp == RenderListCompareShadow) {
    SortWith<OrderShadow>(first, last);
  } else if (cmp == RenderListCompareFarFirst) {
    SortWith<OrderFarFirst>(first, last);
  } else {
    std::sort(first, last,
              [cmp](const RenderListItem& a, const RenderListItem& b) { return cmp(&a, &b) < 0; });
  }
  return 0;
}

// ---- Draw dispatch -----------------------------------------------------------------------------

namespace {

// Quads in one batch are drawn with a single set of state, so each field that affects the state
// has to match. The sort groups by three of these fields, so neighbours can still differ here.
bool SameKey(const ParticleBatch* b, const ParticleEmitter* e, uint8_t flip) {
  return b->texId == e->texId && b->normalsTexId == e->normalsTexId &&
         b->specTexId == e->specTexId && b->blendmode == e->blendmode &&
         b->shaderFX == e->shaderFX && b->noFaceCull == e->noFaceCull &&
         b->blendThreshold == e->blendThreshold && b->flip == flip;
}

void FlushBatch(ParticleBatch* batch, int passFlags) {
  if (!batch || batch->count <= 0) return;
  if (gServices.draw) gServices.draw(batch, passFlags);
  // The count is reset even when no draw hook is installed, so quads do not pile up. The key
  // fields stay, which lets the next matching emitter go on without setting them.
  batch->count = 0;
}

void BatchEmitter(RenderList* list, Obj* obj, ParticleBatch* batch, int passFlags) {
  ParticleEmitter* e = &reinterpret_cast<ObjParticleEmitter*>(obj)->emitter;
  // Mesh and actor emitters have no quads to batch and return before being marked as drawn. A
  // missing batch ends here as well.
  if (e->type == PARTICLE_TYPE_MESH || e->type == PARTICLE_TYPE_ACTOR || !batch) return;
  e->lazyAgeing = 0;
  // Flipping both axes cancels out, so this is 1 when exactly one is set. Orientations 3 and 4
  // invert it: uv_flipx alone gives 1, and 0 with orientation 3.
  uint8_t flip = (e->uv_flipx != 0) != (e->uv_flipy != 0);
  if (e->orientation == 3 || e->orientation == 4) flip = !flip;
  if (!SameKey(batch, e, flip)) {
    // The flush must come before the key is overwritten, since the waiting quads belong to the old
    // state.
    FlushBatch(batch, passFlags);
    batch->texId = e->texId;
    batch->normalsTexId = e->normalsTexId;
    batch->specTexId = e->specTexId;
    batch->blendmode = e->blendmode;
    batch->shaderFX = e->shaderFX;
    batch->noFaceCull = e->noFaceCull;
    batch->blendThreshold = e->blendThreshold;
    batch->flip = flip;
    batch->count = 0;
  }
  // Quads beyond the free room are left out. With a capacity of 1000, 900 used and 300 offered,
  // the first 100 are taken.
  int room = batch->capacity - batch->count;
  if (room < 0) room = 0;
  int written = 0;
  if (e->renderData) {
    written = e->renderCount < room ? e->renderCount : room;
    if (written > 0) {
      memcpy(batch->buffer + batch->count, e->renderData,
             static_cast<size_t>(written) * sizeof(ParticleQuad));
    } else {
      written = 0;
    }
  } else if (gServices.buildRenderData) {
    // Used when the emitter holds no prepared quads: the hook writes straight into the batch from
    // the current fill position, and a negative result counts as nothing written.
    written = gServices.buildRenderData(e, batch->buffer + batch->count, room, &list->camera);
    if (written < 0) written = 0;
  }
  batch->count += written;
  obj->state |= OBJ_STATE_DRAWN;
}

void CallFunction(Obj* obj, int passFlags) {
  ObjFunc* f = reinterpret_cast<ObjFunc*>(obj);
  if (!f->function) return;
  int w = 0, h = 0;
  VidGetScreenSize(&w, &h);
  if (gGL->Viewport) gGL->Viewport(0, 0, w, h);
  // A pass with neither bit sets the viewport but does not call the function, which keeps the
  // function from running once for each eye.
  if (passFlags & (PASS_MONO | PASS_RIGHT_EYE)) ObjFuncCall(f);
}

}  // namespace

// Expects a culled and sorted list, as it draws in array order. Emitters gather in the shared
// batch, and other items flush it before drawing themselves.
int RenderListDraw(RenderList* list, int passFlags) {
  if (!list) return -1;
  ParticleBatch* batch = gServices.batch ? gServices.batch() : nullptr;
  for (int i = 0; i < list->count; i++) {
    RenderListItem* item = &list->items[i];
    if (item->cullState < 0) break;
    FetchAhead(list, i, kDrawAheadItems, kDrawBytes);
    Obj* obj = item->object;
    if (!obj) continue;
    int sub = obj->lnk.sub;
    if (sub == OBJSUB_PARTEMITTER) {
      BatchEmitter(list, obj, batch, passFlags);
      continue;
    }
    // Waiting particles come earlier in the order, so they must reach the screen before this item
    // changes the blend state or program.
    FlushBatch(batch, passFlags);
    if (sub != OBJSUB_DISPRES) {
      // An earlier blended draw may have left blending on or depth writes off, and text and
      // function objects should not inherit that.
      RStateSetBlend(BLEND_OFF);
      RStateSetDepthMask(1);
    }
    // Skips binding the program that is already current; gRStateNoCache forces the bind
    // regardless.
    if (item->program != gRState.programRes || gRStateNoCache) {
      RStateUseProgram(item->program, static_cast<uint32_t>(passFlags));
    }
    switch (sub) {
      case OBJSUB_TEXT: {
        const ObjText* t = reinterpret_cast<const ObjText*>(obj);
        const DbgTextBox box = {t->text, t->x, t->y, t->width, t->height};
        DbgTextDrawObject(&box);
        break;
      }
      case OBJSUB_FUNC: CallFunction(obj, passFlags); break;
      case OBJSUB_DISPRES: {
        uint8_t kind = reinterpret_cast<ObjDispRes*>(obj)->kind;
        if (kind == DISPRES_KIND_MESH) {
          RenderDrawItem(obj, passFlags);
        } else if (kind == DISPRES_KIND_GROUP) {
          RenderDrawGroupItem(obj, passFlags);
        }
        break;
      }
      default: break;
    }
    obj->state |= OBJ_STATE_DRAWN;
  }
  // When the list ends with emitters, no later item triggers the flush, so their quads would
  // otherwise be lost for this pass.
  FlushBatch(batch, passFlags);
  return 0;
}

// ---- Debug drawing -----------------------------------------------------------------------------

int RenderListDebugDraw(RenderList* list) {
  if (!list) return -1;
  if (!list->debugDraw) return 0;
  const RenderDebugSettings* debug = RenderGetDebugSettings();
  // Done ahead of the settings check, so the list's camera is in place even when no shapes are
  // switched on.
  RStateSetCamera(&list->camera, 0);
  RStateUploadMatrices();
  if (!debug->spheres && !debug->objectFlags && !debug->skeletons) return 0;
  RStateUseBuiltinProgram(kShaderCRow, 0);
  RStateSetBlend(BLEND_OFF);
  const Vec3 turn = {0, 0, 0}, one = {1, 1, 1};
  for (int i = 0; i < list->count; i++) {
    const RenderListItem* item = &list->items[i];
    Obj* obj = item->object;
    if (!obj) continue;
    if (obj->lnk.sub == OBJSUB_LIGHTRES) {
      RenderDebugLightHook(obj);
      continue;
    }
    if (obj->lnk.sub != OBJSUB_DISPRES || !debug->spheres) continue;
    // An exact name match is required; an empty filter lets each display object through. It limits
    // the spheres, not the collision shapes and skeletons in the second loop.
    if (debug->nameFilter[0]) {
      const char* name = ObjGetName(&obj->lnk);
      if (!name || strcmp(name, debug->nameFilter) != 0) continue;
    }
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(obj);
    if (item->cullState != 0) {
      RStateSetColor(0.75f, 0, 0, 1);
    } else {
      // Four shades of green by index keep neighbouring spheres apart: item 5 has remainder 1 and
      // gets 0.2 + 0.125 = 0.325. The index is the position after sorting, so colours can change
      // between frames.
      RStateSetColor(0, 0.2f + static_cast<float>(i % 4) * 0.125f, 1, 1);
    }
    // The bound centre is already in world space, so no turn or scale is applied and the radius
    // goes straight to the sphere.
    RStateSetModelPosRotScale(&d->draw.boundCentre, &turn, &one);
    RStateUploadMatrices();
    DebugDrawSphereWire(d->draw.boundRadius, 8, 8);
  }
  // The collision shapes, collision meshes and skeletons of the list's items.
  for (int i = 0; i < list->count && (debug->objectFlags || debug->skeletons); i++) {
    Obj* obj = list->items[i].object;
    if (!obj) continue;
    if (debug->objectFlags) {
      if (obj->lnk.sub == OBJSUB_DISPRES)
        DebugDrawObjCollisionAny(obj);
      else if (obj->lnk.sub == OBJSUB_COLRES)
        DebugDrawColRes(obj, nullptr);
      else if (obj->lnk.sub == OBJSUB_GROUNDCOL)
        DebugDrawGroundMesh(obj);
    }
    if (debug->skeletons && obj->lnk.sub == OBJSUB_DISPRES) {
      if (Obj* skeleton = ObjFindChildSkelRes(obj)) {
        DebugDrawSkeleton(skeleton, &reinterpret_cast<ObjDispRes*>(obj)->draw.world);
      }
    }
  }
  // The spheres left their own placement in the model matrix; it is cleared before the collision
  // actors are drawn.
  RStateSetModelMatrix(nullptr);
  RStateUploadMatrices();
  // Runs once per list instead of per item, so debugDrawNoShapes lets a list opt out of drawing
  // them.
  if (debug->objectFlags && !list->debugDrawNoShapes) DebugDrawColActs();
  return 0;
}
