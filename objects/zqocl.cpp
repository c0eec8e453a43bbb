/*
 * Builds a static tree over axis-aligned boxes and finds the leaves that hold a point. Init zeroes
 * the tree and sets its allocator; a build then takes one block, fills it recursively with nodes
 * and hands it to the tree; a query walks down from the root and skips a subtree as soon as its
 * box misses the point. The build reorders the caller's array but copies the boxes, so the array
 * is not needed afterwards, while the boxes a query returns live only until the tree is freed.
 * Freeing keeps the allocator, so the tree can be built again.
 */
#include "objects/zqocl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

static float Axis(const Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
static void SetAxis(Vec3* v, int a, float f) { (a == 0 ? v->x : a == 1 ? v->y : v->z) = f; }

// The build splits by centre, so it has to be recomputed whenever min or max changes.
static void SetCentre(ZQOCLBox* b) {
  b->centre.x = b->min.x + (b->max.x - b->min.x) / 2;
  b->centre.y = b->min.y + (b->max.y - b->min.y) / 2;
  b->centre.z = b->min.z + (b->max.z - b->min.z) / 2;
}

// Points are packed: coordinate a of point i is points[i * dim + a], so with dim 2 the y of the
// third point is points[5].
int ZQOCLBoxFromPoints(ZQOCLBox* out, const float* points, int count, int dim, uintptr_t user) {
  if (!out || !points || count <= 0 || dim < 1 || dim > 3) return -1;
  memset(out, 0, sizeof(*out));
  for (int a = 0; a < dim; a++) {
    float lo = points[a], hi = points[a];
    for (int i = 1; i < count; i++) {
      lo = std::min(lo, points[i * dim + a]);
      hi = std::max(hi, points[i * dim + a]);
    }
    SetAxis(&out->min, a, lo);
    SetAxis(&out->max, a, hi);
  }
  SetCentre(out);
  out->user = user;
  return 0;
}

int ZQOCLBoxMerge(ZQOCLBox* out, const ZQOCLBox* boxes, int count, uintptr_t user) {
  if (!out || !boxes || count <= 0) return -1;
  // The merge works in a local copy, so out may be one of the input boxes.
  ZQOCLBox b = boxes[0];
  for (int i = 1; i < count; i++) {
    for (int a = 0; a < 3; a++) {
      SetAxis(&b.min, a, std::min(Axis(b.min, a), Axis(boxes[i].min, a)));
      SetAxis(&b.max, a, std::max(Axis(b.max, a), Axis(boxes[i].max, a)));
    }
  }
  SetCentre(&b);
  b.user = user;
  *out = b;
  return 0;
}

int ZQOCLTreeInit(ZQOCLTree* tree, AllocFn alloc, FreeFn freefn) {
  if (!tree) return -1;
  memset(tree, 0, sizeof(*tree));
  BTreeInit(&tree->tree, alloc, freefn);
  return 0;
}

// A built tree lives in one block: 2n - 1 nodes, each followed by its box, taken in pre-order.
struct Slot {
  BTreeNode node;
  ZQOCLBox box;
};

struct Builder {
  Slot* slots;
  int used;
};

static void Build(Builder* b, BTreeNode* parent, int side, ZQOCLBox* run, int count) {
  Slot* slot = &b->slots[b->used++];
  if (count == 1)
    slot->box = run[0];
  else
    ZQOCLBoxMerge(&slot->box, run, count, 0);
  BTreeNode* node = &slot->node;
  // A query knows a leaf by its two null children, so the node must be cleared, and before the
  // attach, which sets links.
  memset(node, 0, sizeof(*node));
  node->data = &slot->box;  // borrowed: the block owns it
  if (parent) BTreeAttach(parent, node, side);
  if (count == 1) return;
  const ZQOCLBox& box = slot->box;
  int axis = 0;
  float extent = box.max.x - box.min.x;
  for (int a = 1; a < 3; a++) {
    const float e = Axis(box.max, a) - Axis(box.min, a);
    if (e > extent) {
      extent = e;
      axis = a;
    }
  }
  // The lower half by centre goes left; only the split point needs its sorted place, the halves
  // are ordered further down.
  const int half = count / 2;
  std::nth_element(run, run + half, run + count, [axis](const ZQOCLBox& l, const ZQOCLBox& r) {
    return Axis(l.centre, axis) < Axis(r.centre, axis);
  });
  // count is at least 2 here, so neither half is empty and the recursion ends even when all
  // centres are equal. Five boxes split into 2 and 3, which take 3 and 5 slots; with this node
  // that makes the 9 reserved.
  Build(b, node, -1, run, half);
  Build(b, node, 1, run + half, count - half);
}

int ZQOCLTreeBuild(ZQOCLTree* tree, ZQOCLBox* boxes, int count) {
  if (!tree || !boxes || count <= 0 || tree->tree.root) return -1;
  // n leaves need n - 1 inner nodes. The sum is done in size_t so that doubling count cannot
  // overflow an int.
  const size_t slots = 2 * static_cast<size_t>(count) - 1;
  AllocFn alloc = tree->tree.allocator.alloc ? tree->tree.allocator.alloc : malloc;
  Builder b = {static_cast<Slot*>(alloc(slots * sizeof(Slot))), 0};
  if (!b.slots) return -1;
  Build(&b, nullptr, 0, boxes, count);
  tree->block = b.slots;
  tree->tree.root = &b.slots[0].node;
  return 0;
}

static bool Holds(const ZQOCLBox* b, const Vec3* p, uint32_t mask) {
  for (int a = 0; a < 3; a++) {
    if (!(mask & (1u << a))) continue;
    const float v = Axis(*p, a);
    if (v < Axis(b->min, a) || v > Axis(b->max, a)) return false;
  }
  return true;
}

// A mask of 5 tests x and z and accepts any y. The returned count includes nodes whose box missed
// the point, and out may be null when only the count is wanted.
int ZQOCLTreeQueryPoint(ZQOCLTree* tree, List* out, const Vec3* point, uint32_t axisMask) {
  if (!tree || !point || !axisMask) return -1;
  if (!tree->tree.root) return 0;
  // Depth-first with a stack: a median split tree of 2^31 boxes is 32 levels deep, and each
  // level leaves at most one pending sibling.
  BTreeNode* stack[128];
  int top = 0, visited = 0;
  stack[top++] = tree->tree.root;
  while (top > 0) {
    BTreeNode* node = stack[--top];
    visited++;
    const ZQOCLBox* box = static_cast<const ZQOCLBox*>(node->data);
    if (!Holds(box, point, axisMask)) continue;
    if (!node->left && !node->right) {
      if (out) ListPushBack(out, box, 0);
      continue;
    }
    // The right child is pushed first so that the left one is popped, and its leaves appended,
    // first.
    if (node->right && top < 128) stack[top++] = node->right;
    if (node->left && top < 128) stack[top++] = node->left;
  }
  return visited;
}

int ZQOCLTreeFree(ZQOCLTree* tree) {
  if (!tree) return -1;
  if (tree->block) {
    // The same fallback rule as in the build, so a block from malloc goes back to free.
    FreeFn freefn = tree->tree.allocator.free ? tree->tree.allocator.free : free;
    freefn(tree->block);
    tree->block = nullptr;
  }
  tree->tree.root = nullptr;
  return 0;
}

static void PrintNode(FILE* f, const BTreeNode* node) {
  if (!node) return;
  const ZQOCLBox* b = static_cast<const ZQOCLBox*>(node->data);
  const char* label = !node->parent ? "T " : node->parent->left == node ? "L " : "R ";
  fprintf(f, "%*s%s%-3d. (%f, %f, %f) to (%f, %f, %f)\n", node->depth, "", label, node->depth,
          b->min.x, b->min.y, b->min.z, b->max.x, b->max.y, b->max.z);
  PrintNode(f, node->right);
  PrintNode(f, node->left);
}

int ZQOCLTreePrint(ZQOCLTree* tree, const char* path) {
  if (!tree) return -1;
  FILE* f = stdout;
  if (path) {
    f = fopen(path, "w");
    if (!f) return -1;
    fputs("ZQOCL Tree\n", f);
  }
  PrintNode(f, tree->tree.root);
  if (path) fclose(f);
  return 0;
}
