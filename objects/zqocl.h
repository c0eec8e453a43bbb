// The bounding-box tree of ground objects: a binary tree of axis-aligned boxes built once by
// median splits along the longest axis, answering which leaf boxes hold a point on chosen axes.
// Depends on: core/alloc, core/list, core/tree.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/list.h"
#include "core/tree.h"
#include "core/vecmath.h"

struct ZQOCLBox {
  Vec3 min;
  Vec3 max;
  Vec3 centre;
  uintptr_t user;  // the caller's item (a ground triangle record); 0 for inner nodes
};

struct ZQOCLTree {
  BTree tree;   // each node holds a copy of its ZQOCLBox
  void* block;  // the nodes and their boxes, allocated in one piece by the build
};

enum { ZQOCL_AXIS_X = 0x1, ZQOCL_AXIS_Y = 0x2, ZQOCL_AXIS_Z = 0x4 };

// The box of count points of dim floats each (axes beyond dim stay 0); 0, -1 bad argument.
int ZQOCLBoxFromPoints(ZQOCLBox* out, const float* points, int count, int dim, uintptr_t user);
// The box around count boxes; 0, -1 bad argument.
int ZQOCLBoxMerge(ZQOCLBox* out, const ZQOCLBox* boxes, int count, uintptr_t user);
int ZQOCLTreeInit(ZQOCLTree* tree, AllocFn alloc, FreeFn freefn);
// Builds the tree over the boxes (reordered in place); 0, -1 empty run or a tree already built.
int ZQOCLTreeBuild(ZQOCLTree* tree, ZQOCLBox* boxes, int count);
// Appends (borrowed) the box of every leaf that holds the point on the masked axes (bounds
// inclusive); the number of nodes visited, -1 for a null tree, point or mask.
int ZQOCLTreeQueryPoint(ZQOCLTree* tree, List* out, const Vec3* point, uint32_t axisMask);
int ZQOCLTreeFree(ZQOCLTree* tree);
// Debug dump, pre-order with the right subtree first; into the file (truncated) or stdout.
int ZQOCLTreePrint(ZQOCLTree* tree, const char* path);
