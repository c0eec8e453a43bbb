// Two small trees: BTree, a binary tree with a guided descent and a leaf query (the skeleton of
// the bounding-box tree), and NTree, an n-ary tree built with a cursor (the XML element tree).
// Depends on: core/alloc, core/fileutil, core/list, core/strutil.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/list.h"

struct BTreeNode {
  int32_t depth;  // 0 for the root, parent's depth + 1 for a linked child
  int32_t size;   // bytes of the owned payload; 0 when borrowed
  void* data;
  BTreeNode* parent;
  BTreeNode* left;   // side -1
  BTreeNode* right;  // side +1
  FreeFn freefn;
};

struct BTree {
  BTreeNode* root;  // set by the user
  Allocator allocator;
};

// A positive result passes the test.
typedef int (*BTreeTest)(BTreeNode* node, void* data, void* key);
// A negative result skips the node's subtree.
typedef int (*BTreeVisitor)(BTreeNode* node, void* data, void* user);

int BTreeInit(BTree* tree, AllocFn alloc, FreeFn freefn);
BTreeNode* BTreeNodeCreate(BTree* tree, const void* data, int32_t size);
int BTreeAttach(BTreeNode* parent, BTreeNode* child, int side);
BTreeNode* BTreeDescend(BTree* tree, BTreeTest test, void* key);
// Appends (borrowed) every leaf that passes the test with all its ancestors; the work count.
int BTreeQuery(BTree* tree, List* result, BTreeTest test, void* user);
int BTreeWalk(BTree* tree, BTreeVisitor visitor, void* user);
int BTreeFree(BTree* tree);
int Pow2CeilDouble(int n);

struct NTreeNode {
  int32_t depth;
  int32_t size;  // bytes of the owned payload; 0 when borrowed
  void* data;
  List children;  // borrowed pointers to the child NTreeNodes, in the order added
  NTreeNode* parent;
  FreeFn freefn;
};

struct NTree {
  NTreeNode* root;
  NTreeNode* current;  // the node under which the next node is added
  int32_t count;
  Allocator allocator;
};

int NTreeInit(NTree* tree);
int NTreeSetAllocator(NTree* tree, AllocFn alloc, FreeFn freefn);
NTreeNode* NTreeAdd(NTree* tree, const void* data, int32_t size, int descend);
NTreeNode* NTreeUp(NTree* tree);
NTreeNode* NTreeDown(NTree* tree);
void NTreeFree(NTree* tree);
