// Triangle depth sort: per display object of a sorted list, faces (or sub-meshes and their faces)
// ordered by view depth and the private index array rebuilt from them.
#include "render/trisort.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "objects/dispres.h"
#include "objects/obj.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/frustum.h"
#include "render/renderlist.h"

namespace {

// Rebuilds the private index arrays of display objects so that their triangles draw in view-depth
// order. RenderListCullSort runs the cull and the list sort first; RenderListSortTriangles then
// walks the visible items, passes over those whose last order still holds, and gathers the arrays
// of the others into a TriSortMesh. TriSortMeshRun writes view-space centres into the face and
// sub-mesh records, sorts these records in place and appends the indices of the visible faces in
// the new order. A larger view z counts as nearer throughout.
inline void Transform(const Mat34* m, const Vec3* p, Vec3* out) {
  const float* r = m->rot.m;
  Vec3 v = {r[0] * p->x + r[3] * p->y + r[6] * p->z + m->pos.x,
            r[1] * p->x + r[4] * p->y + r[7] * p->z + m->pos.y,
            r[2] * p->x + r[5] * p->y + r[8] * p->z + m->pos.z};
  *out = v;
}

static_assert(TRISORT_SUBMESH_SIZE == packfmt::kSubSize, "sub-mesh record of the payload");
// TriSortFace is laid directly over the payload's face records, so each field must stay at its
// packed offset. Sub-meshes are read by offset and need only their size to agree.
static_assert(sizeof(TriSortFace) == packfmt::kFaceSize &&
                  offsetof(TriSortFace, hidden) == packfmt::kFaceHidden &&
                  offsetof(TriSortFace, firstIndex) == packfmt::kFaceFirstIndex &&
                  offsetof(TriSortFace, centre) == packfmt::kFaceCentre &&
                  offsetof(TriSortFace, radius) == packfmt::kFaceRadius &&
                  offsetof(TriSortFace, viewCentre) == packfmt::kFaceViewCentre,
              "face record of the payload");

// The fields of a sub-mesh record that the sort reads and writes.
struct Group {
  bool hidden;
  int32_t faceCount;
  uint32_t firstFace;
  Vec3 centre;
};
Group ReadGroup(const TriSortSubMesh& g) {
  using namespace packfmt;
  const uint8_t* p = g.bytes;
  // The record stores its first face as a byte offset into the face table: with 36-byte faces, 720
  // means face 20.
  return Group{
      GetU32(p + kSubHidden) != 0, static_cast<int32_t>(GetU32(p + kSubFaceCount)),
      GetU32(p + kSubFaces) / kFaceSize,
      Vec3{GetF32(p + kSubCentre), GetF32(p + kSubCentre + 4), GetF32(p + kSubCentre + 8)}};
}
float ViewZ(const TriSortSubMesh& g) {
  return packfmt::GetF32(g.bytes + packfmt::kSubViewCentre + 8);
}
void PutViewCentre(TriSortSubMesh* g, const Vec3& v) {
  packfmt::PutF32(g->bytes + packfmt::kSubViewCentre, v.x);
  packfmt::PutF32(g->bytes + packfmt::kSubViewCentre + 4, v.y);
  packfmt::PutF32(g->bytes + packfmt::kSubViewCentre + 8, v.z);
}

// NaN depths count as the farthest.
inline float DepthKey(float z) { return z != z ? -INFINITY : z; }
// Depths -2 and -5 give -1, so -2 goes first. Replacing NaN by minus infinity keeps the order
// consistent, which std::sort requires; a raw NaN would compare equal to every depth.
inline int NearFirstZ(float a, float b) {
  a = DepthKey(a), b = DepthKey(b);
  return a > b ? -1 : (a < b ? 1 : 0);
}

void AppendFace(const TriSortMesh* m, const TriSortFace* f, uint32_t* count) {
  if (f->hidden) return;
  // Compares by subtraction because firstIndex + 3 could wrap around in 32 bits. With 12 source
  // indices, a face starting at 9 is taken and one starting at 10 is left out.
  if (f->firstIndex > m->sourceIndexCount || m->sourceIndexCount - f->firstIndex < 3) return;
  if (*count > m->indexCapacity || m->indexCapacity - *count < 3) return;
  size_t size = m->indexSize == 2 ? 2 : 4;
  // Source and private array use the same index size, so the three indices are copied as raw
  // bytes.
  memcpy(static_cast<uint8_t*>(m->indices) + *count * size,
         static_cast<const uint8_t*>(m->sourceIndices) + f->firstIndex * size, 3 * size);
  *count += 3;
}

// Moves the whole face records, so the next sort starts from this order. Faces of equal depth may
// come out in either order, as std::sort is not stable.
void SortFaces(TriSortFace* first, TriSortFace* last, bool farFirst) {
  if (farFirst) {
    std::sort(first, last, [](const TriSortFace& a, const TriSortFace& b) {
      return TriSortFarFirst(&a, &b) < 0;
    });
  } else {
    std::sort(first, last, [](const TriSortFace& a, const TriSortFace& b) {
      return TriSortNearFirst(&a, &b) < 0;
    });
  }
}

}  // namespace

int TriSortNearFirst(const TriSortFace* a, const TriSortFace* b) {
  return NearFirstZ(a->viewCentre.z, b->viewCentre.z);
}
int TriSortFarFirst(const TriSortFace* a, const TriSortFace* b) {
  // Negating keeps ties at 0 and puts NaN depths first, as the farthest.
  return -NearFirstZ(a->viewCentre.z, b->viewCentre.z);
}
int TriGroupSortNearFirst(const TriSortSubMesh* a, const TriSortSubMesh* b) {
  return NearFirstZ(ViewZ(*a), ViewZ(*b));
}
int TriGroupSortFarFirst(const TriSortSubMesh* a, const TriSortSubMesh* b) {
  return -NearFirstZ(ViewZ(*a), ViewZ(*b));
}

// Works in one of two ways. With sub-meshes, these are ordered by their centres and the faces of
// each stay together, with their hidden flags used as they stand. Without them, all faces form one
// run and their hidden flags are set anew from the camera test. Either way indexCount is written
// once, at the end.
int TriSortMeshRun(TriSortMesh* m, const Camera* cam, const Mat34* world, int blended) {
  if (!m || !cam || !world || !m->sourceIndices || !m->faces || !m->indices || !m->indexCount) {
    return -1;
  }
  bool farFirst = blended != 0;
  uint32_t count = 0;
  if (m->groups && m->groupCount > 0) {
    for (int g = 0; g < m->groupCount; g++) {
      const Group grp = ReadGroup(m->groups[g]);
      Vec3 w, view;
      Transform(world, &grp.centre, &w);
      Transform(&cam->view, &w, &view);
      PutViewCentre(&m->groups[g], view);
      if (!m->sortInGroups) continue;
      // A group whose face range leaves the table keeps its faces unsorted; the append pass below
      // still takes the part that lies inside. The count is tested for being positive before it is
      // cast to unsigned.
      if (grp.faceCount <= 0 || grp.firstFace >= static_cast<uint32_t>(m->faceCount) ||
          static_cast<uint32_t>(m->faceCount) - grp.firstFace <
              static_cast<uint32_t>(grp.faceCount)) {
        continue;
      }
      TriSortFace* faces = m->faces + grp.firstFace;
      for (int i = 0; i < grp.faceCount; i++) {
        Transform(world, &faces[i].centre, &w);
        Transform(&cam->view, &w, &faces[i].viewCentre);
      }
      // Faces change places only inside their own group's range, so firstFace and faceCount stay
      // right for every group whose range overlaps no other.
      SortFaces(faces, faces + grp.faceCount, farFirst);
    }
    if (farFirst) {
      std::sort(m->groups, m->groups + m->groupCount,
                [](const TriSortSubMesh& a, const TriSortSubMesh& b) {
                  return TriGroupSortFarFirst(&a, &b) < 0;
                });
    } else {
      std::sort(m->groups, m->groups + m->groupCount,
                [](const TriSortSubMesh& a, const TriSortSubMesh& b) {
                  return TriGroupSortNearFirst(&a, &b) < 0;
                });
    }
    for (int g = 0; g < m->groupCount; g++) {
      // The sort has moved the records, so each group is read again in its new place.
      const Group grp = ReadGroup(m->groups[g]);
      if (grp.hidden || grp.faceCount <= 0) continue;
      if (grp.firstFace >= static_cast<uint32_t>(m->faceCount)) continue;
      // Clips the range to the table: with 100 faces, a group of 20 starting at face 90 appends
      // 10.
      uint32_t n = std::min(static_cast<uint32_t>(grp.faceCount),
                            static_cast<uint32_t>(m->faceCount) - grp.firstFace);
      for (uint32_t i = 0; i < n; i++) AppendFace(m, &m->faces[grp.firstFace + i], &count);
    }
  } else {
    for (int i = 0; i < m->faceCount; i++) {
      TriSortFace* f = &m->faces[i];
      Vec3 w;
      Transform(world, &f->centre, &w);
      // The sphere test also fills viewCentre, which the sort below compares. Faces outside the
      // view stay in the array and are only passed over when indices are appended.
      f->hidden = CamSphereOutsideWorld(cam, &w, f->radius, &f->viewCentre);
    }
    SortFaces(m->faces, m->faces + m->faceCount, farFirst);
    for (int i = 0; i < m->faceCount; i++) AppendFace(m, &m->faces[i], &count);
  }
  *m->indexCount = count;
  return 0;
}

// Whether the item's object must sort again: never sorted since the push, the camera turned past
// the object's threshold, or the camera or the object moved.
static bool NeedsSort(const RenderListItem* item, const Camera* cam, const ObjDispRes* d) {
  if (!item->triSorted) return true;
  float dot = item->sortDir.x * cam->forward.x + item->sortDir.y * cam->forward.y +
              item->sortDir.z * cam->forward.z;
  // faceSortCos is the cosine of the allowed turn: for unit directions, 0.9 sorts again past about
  // 26 degrees. Written as a negation so that a NaN on either side also asks for a sort.
  if (!(dot > d->draw.faceSortCos)) return true;
  // Positions and transforms are compared byte for byte, so the smallest movement counts.
  if (memcmp(&item->sortCamPos, &cam->world.pos, sizeof(Vec3)) != 0) return true;
  return memcmp(&item->sortWorld, &d->draw.world, sizeof(Mat34)) != 0;
}

int RenderListSortTriangles(RenderList* list) {
  if (!list) return -1;
  const Camera* cam = &list->camera;
  // Stops at the first culled item, so the visible ones must stand at the front of the list.
  for (int i = 0; i < list->count && list->items[i].cullState == 0; i++) {
    RenderListItem* item = &list->items[i];
    Obj* obj = item->object;
    // The item's keys (of the push or the cull) tell which objects sort their faces: the others'
    // records are not read again.
    if (!obj || item->subtype != OBJSUB_DISPRES || !item->faceSorted) continue;
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    if (!(d->draw.faceSort || d->draw.meshSort) || !d->draw.privateIndices ||
        !d->draw.privateFaces) {
      continue;
    }
    if (!NeedsSort(item, cam, d)) continue;
    DispPayloadView view;
    // An object whose payload cannot be read keeps its old indices, and as nothing is recorded for
    // it yet, the next pass tries again.
    if (DispPayloadRead(d->res, &view) != 0) continue;
    TriSortMesh mesh;
    mesh.indexSize = d->indexSize == 2 ? 2 : 4;
    mesh.sourceIndices = view.indices;
    mesh.sourceIndexCount = view.indexBytes / mesh.indexSize;
    mesh.faces = static_cast<TriSortFace*>(d->draw.privateFaces);
    mesh.faceCount = static_cast<int32_t>(view.faceCount);
    // Without mesh sorting the groups stay null, which sends TriSortMeshRun down its path over all
    // faces.
    mesh.groups =
        d->draw.meshSort ? static_cast<TriSortSubMesh*>(d->draw.privateSubMeshes) : nullptr;
    mesh.groupCount = mesh.groups ? static_cast<int32_t>(view.subCount) : 0;
    mesh.sortInGroups = d->draw.faceSort != 0;
    mesh.indices = d->draw.privateIndices;
    mesh.indexCapacity = d->draw.privateIndexBytes / mesh.indexSize;
    mesh.indexCount = &d->draw.indexCount;
    // Remembers the view and transform this order is made for; NeedsSort compares them on the next
    // pass.
    item->sortDir = cam->forward;
    item->sortCamPos = cam->world.pos;
    item->sortWorld = d->draw.world;
    item->triSorted = 1;
    TriSortMeshRun(&mesh, cam, &d->draw.world, d->draw.blend != 0);
  }
  return 0;
}

// The order of the steps matters: the triangle pass relies on the cull states and on the item
// order that the two calls before it leave.
int RenderListCullSort(RenderList* list, int sortTriangles) {
  if (!list) return -1;
  RenderListCull(list);
  RenderListSort(list);
  if (sortTriangles) RenderListSortTriangles(list);
  return 0;
}
