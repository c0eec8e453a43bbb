/*
 * Keeps two kinds of tree whose nodes carry a payload. The binary tree is linked by the caller
 * with BTreeAttach and searched with a test; a subtree whose top node fails it is not entered. The
 * other tree grows at a cursor: NTreeAdd hangs nodes below current, which NTreeUp and NTreeDown
 * move. Both release children before parents, through the free function stored in each node.
 */
#include "core/tree.h"

#include <stdlib.h>
#include <string.h>

#include "core/container_impl.h"

using namespace containers;

int BTreeInit(BTree* tree, AllocFn alloc, FreeFn freefn) {
  if (!tree) return -1;
  tree->root = nullptr;
  if (alloc) tree->allocator.alloc = alloc;
  if (freefn) tree->allocator.free = freefn;
  return 0;
}

BTreeNode* BTreeNodeCreate(BTree* tree, const void* data, int32_t size) {
  if (!tree || size < 0) return nullptr;
  return NewPayloadNode<BTreeNode>(tree->allocator, data, size);
}

// Depth is taken from the parent at this moment and not passed on below child, so link from the
// root down.
int BTreeAttach(BTreeNode* parent, BTreeNode* child, int side) {
  if (!parent || !child) return -1;
  child->parent = parent;
  child->depth = parent->depth + 1;
  if (side == -1)
    parent->left = child;
  else if (side == 1)
    parent->right = child;
  return 0;
}

static bool Passes(BTreeNode* node, BTreeTest test, void* key) {
  return node && test(node, node->data, key) > 0;
}

static bool IsLeaf(const BTreeNode* node) { return !node->left && !node->right; }

// Prefers the left child and never backtracks: if the left branch passes but then ends without a
// match, the result is null even when the right one leads to a passing leaf.
BTreeNode* BTreeDescend(BTree* tree, BTreeTest test, void* key) {
  if (!tree || !tree->root || !test || !key) return nullptr;
  BTreeNode* node = tree->root;
  if (!Passes(node, test, key)) return nullptr;
  while (!IsLeaf(node)) {
    if (Passes(node->left, test, key))
      node = node->left;
    else if (Passes(node->right, test, key))
      node = node->right;
    else
      return nullptr;
  }
  return node;
}

// Collects the leaves reached through passing nodes; result receives the tree's own nodes, not
// copies. The return value counts nodes looked at, not hits: one for each queued node and two for
// each step down, a missing child included. A passing root with two passing leaves returns 3 and
// lists the right leaf first.
int BTreeQuery(BTree* tree, List* result, BTreeTest test, void* user) {
  if (!tree || !tree->root || !test || !result) return 0;
  List work;
  ListInit(&work);
  ListSetAllocator(&work, tree->allocator.alloc, tree->allocator.free);
  ListPushBack(&work, tree->root, 0);
  int count = 0;
  while (ListNode* item = ListPopFront(&work)) {
    BTreeNode* node = (BTreeNode*)item->data;
    ListNodeFree(item);
    count++;
    if (!Passes(node, test, user)) continue;
    while (node) {
      if (IsLeaf(node)) {
        ListPushBack(result, node, 0);
        break;
      }
      bool left = Passes(node->left, test, user);
      bool right = Passes(node->right, test, user);
      count += 2;
      // The loop follows only one branch, the left. The right node has already passed, so its
      // children are queued in its place, which spares a second test.
      if (left && right) {
        BTreeNode* r = node->right;
        if (IsLeaf(r)) {
          ListPushBack(result, r, 0);
        } else {
          if (r->left) ListPushBack(&work, r->left, 0);
          if (r->right) ListPushBack(&work, r->right, 0);
        }
        node = node->left;
      } else if (left) {
        node = node->left;
      } else if (right) {
        node = node->right;
      } else {
        node = nullptr;
      }
    }
  }
  ListClear(&work);
  return count;
}

// Visits a node before its children, right before left. A negative answer skips only what lies
// below that node; the rest of the walk goes on.
static void WalkFrom(BTreeNode* node, BTreeVisitor visitor, void* user) {
  if (!node || visitor(node, node->data, user) < 0) return;
  WalkFrom(node->right, visitor, user);
  WalkFrom(node->left, visitor, user);
}

int BTreeWalk(BTree* tree, BTreeVisitor visitor, void* user) {
  if (tree && visitor) WalkFrom(tree->root, visitor, user);
  return 0;
}

static void FreeSubtree(BTreeNode* node) {
  if (!node) return;
  FreeSubtree(node->left);
  FreeSubtree(node->right);
  if (node->parent) {
    if (node->parent->left == node) node->parent->left = nullptr;
    if (node->parent->right == node) node->parent->right = nullptr;
  }
  if (node->size != 0) FreeWith(node->freefn, node->data);
  FreeWith(node->freefn, node);
}

int BTreeFree(BTree* tree) {
  if (tree) FreeSubtree(tree->root);
  return 0;
}

// Smallest power of two not below 2n: 5 gives 16, 4 gives 8. Zero or negative n comes back
// doubled.
int Pow2CeilDouble(int n) {
  if (n <= 0) return 2 * n;
  long long target = 2LL * n, p = 1;
  while (p < target) p <<= 1;
  return (int)p;
}

int NTreeInit(NTree* tree) {
  if (!tree) return -1;
  tree->root = nullptr;
  tree->current = nullptr;
  tree->count = 0;
  return NTreeSetAllocator(tree, malloc, free);
}

int NTreeSetAllocator(NTree* tree, AllocFn alloc, FreeFn freefn) {
  if (!tree) return -1;
  if (alloc) tree->allocator.alloc = alloc;
  if (freefn) tree->allocator.free = freefn;
  return 0;
}

// The first node becomes root and cursor whatever descend says. Adding A, then B with descend 1,
// then C with 0 puts B under A and C under B, and leaves the cursor on B.
NTreeNode* NTreeAdd(NTree* tree, const void* data, int32_t size, int descend) {
  if (!tree || size < 0 || (size > 0 && !data)) return nullptr;
  if (tree->root && !tree->current) return nullptr;  // the cursor went above the root
  NTreeNode* node = NewPayloadNode<NTreeNode>(tree->allocator, data, size);
  if (!node) return nullptr;
  ListInit(&node->children);
  if (!tree->root) {
    tree->root = node;
    tree->current = node;
  } else {
    // Parent, depth and count are set only after the list has taken the node, so a failure here
    // leaves the tree's links and count unchanged.
    if (!ListPushBack(&tree->current->children, node, 0)) {
      if (node->size != 0) FreeWith(node->freefn, node->data);
      FreeWith(node->freefn, node);
      return nullptr;
    }
    node->parent = tree->current;
    node->depth = tree->current->depth + 1;
    if (descend == 1) tree->current = node;
  }
  tree->count++;
  return node;
}

NTreeNode* NTreeUp(NTree* tree) {
  if (!tree) return nullptr;
  tree->current = tree->current ? tree->current->parent : nullptr;
  return tree->current;
}

// Goes to the child added first; without children it returns null and the cursor stays.
NTreeNode* NTreeDown(NTree* tree) {
  if (!tree || !tree->current || !tree->current->children.head) return nullptr;
  tree->current = (NTreeNode*)tree->current->children.head->data;
  return tree->current;
}

static void FreeNTreeNode(NTreeNode* node) {
  while (ListNode* item = ListPopFront(&node->children)) {
    FreeNTreeNode((NTreeNode*)item->data);
    ListNodeFree(item);
  }
  if (node->size != 0) FreeWith(node->freefn, node->data);
  FreeWith(node->freefn, node);
}

void NTreeFree(NTree* tree) {
  if (tree && tree->root) FreeNTreeNode(tree->root);
}
