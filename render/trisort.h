// Triangle depth sort of meshes: after a render list is culled and sorted, display objects with
// face or mesh sorting get their index array rebuilt in view-depth order (far first for blended
// objects, near first for opaque ones), from their private face and sub-mesh copies. An object
// sorts again only when the camera turned past its threshold, the camera moved, the object moved,
// or it was just pushed.
// Depends on: render/renderlist, render/camera (the sphere test), objects display objects (the
// sort fields and private copies), core/vecmath.
#pragma once
#include <stdint.h>

#include "core/vecmath.h"

struct RenderList;
struct Camera;

// A triangle of a display object's private face copy (36-byte records of the display resource's
// face table, copied by the material set-up).
struct TriSortFace {
  int32_t hidden;
  uint32_t firstIndex;  // its three vertex indices start here in the resource's index data
  Vec3 centre;          // local
  float radius;
  Vec3 viewCentre;
};
static_assert(sizeof(TriSortFace) == 36, "face record");

// A sub-mesh (triangle group): one record of the private copy of a display resource's sub-mesh
// table, as its bytes lie in the payload (objects/respack_layout.h, kSub*). The sort reads its
// hidden switch, face count, first face and centre and writes its view-space centre.
enum { TRISORT_SUBMESH_SIZE = 276 };
struct TriSortSubMesh {
  uint8_t bytes[TRISORT_SUBMESH_SIZE];
};
static_assert(sizeof(TriSortSubMesh) == TRISORT_SUBMESH_SIZE, "sub-mesh record");

// What one object's sort works on (gathered from the display object by the list pass).
struct TriSortMesh {
  const void* sourceIndices;  // the resource's index data
  uint32_t sourceIndexCount;
  uint32_t indexSize;  // bytes per index: 2 or 4
  TriSortFace* faces;  // private face copy
  int32_t faceCount;
  TriSortSubMesh* groups;  // private sub-mesh copy, or null
  int32_t groupCount;
  int32_t sortInGroups;  // also sort the faces inside each group
  void* indices;         // the private index array the draw reads (indexSize bytes each)
  uint32_t indexCapacity;
  uint32_t* indexCount;
};

// Sorts one mesh for the camera and world transform (far first when blended) and rebuilds its
// index array from the faces left visible; allocates nothing. A face whose indices lie outside
// the source or that would not fit the array is left out. 0, or -1 for missing arrays.
int TriSortMeshRun(TriSortMesh* mesh, const Camera* camera, const Mat34* world, int blended);

// Sorts the triangles of the visible display objects of a sorted list whose keys (of the push or
// the last cull) say they sort faces or sub-meshes; 0 (-1 for a null list).
int RenderListSortTriangles(RenderList* list);
// A list made ready for its draw in the frame's order: the cull, the sort and, where asked (the
// lists whose meshes draw in depth order: main, decals and blended, and in deferred views also
// forward and extra), the triangle sort; 0 (-1 for a null list).
int RenderListCullSort(RenderList* list, int sortTriangles);

// Comparators by view-space z: near first puts the larger z first.
int TriSortNearFirst(const TriSortFace* a, const TriSortFace* b);
int TriSortFarFirst(const TriSortFace* a, const TriSortFace* b);
int TriGroupSortNearFirst(const TriSortSubMesh* a, const TriSortSubMesh* b);
int TriGroupSortFarFirst(const TriSortSubMesh* a, const TriSortSubMesh* b);
