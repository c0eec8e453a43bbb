/*
 * Checks two trees: a binary one that is built by hand, descended, queried and walked, and an
 * n-ary one that grows at a cursor. The binary tests largely share a fixture of seven nodes whose
 * payloads are their own numbers, and steer the searches with a predicate that passes the numbers
 * in a given set. Query results are read back as numbers, so order is compared as well as content.
 * The last test installs a counting free function to show which payloads the n-ary tree owns.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/tree.h"
#include "tests/support/counting_alloc.h"

namespace {

// Nodes carry an int id; the test passes when the id is in the user's set.
struct Ids {
  std::vector<int> pass;
};
int IdOf(BTreeNode* node) { return *(int*)node->data; }
// Reads the payload, not the node, and uses the key without a null check, so a search given no key
// must end before it calls this.
int InSet(BTreeNode*, void* data, void* key) {
  const Ids* ids = (const Ids*)key;
  for (int id : ids->pass)
    if (id == *(int*)data) return 1;
  return 0;
}

// A full tree of depth 2:      1
//                           2     3
//                          4 5   6 7
struct BTreeFixture : ::testing::Test {
  BTree tree{};
  BTreeNode* n[8] = {};
  void SetUp() override {
    BTreeInit(&tree, nullptr, nullptr);
    // A non-zero size makes the node keep its own copy, so each keeps its number although i moves
    // on; n[0] stays null to let index and number agree.
    for (int i = 1; i <= 7; i++) n[i] = BTreeNodeCreate(&tree, &i, sizeof i);
    tree.root = n[1];
    BTreeAttach(n[1], n[2], -1);
    BTreeAttach(n[1], n[3], 1);
    BTreeAttach(n[2], n[4], -1);
    BTreeAttach(n[2], n[5], 1);
    BTreeAttach(n[3], n[6], -1);
    BTreeAttach(n[3], n[7], 1);
  }
  void TearDown() override { BTreeFree(&tree); }
  // Gives the numbers in the order of the result list. The list holds pointers to tree nodes, so
  // clearing it must leave the tree intact. work receives the return value of BTreeQuery, which
  // counts nodes tested, not leaves found.
  std::vector<int> Query(std::vector<int> pass, int* work = nullptr) {
    Ids ids{pass};
    List result;
    ListInit(&result);
    int count = BTreeQuery(&tree, &result, InSet, &ids);
    if (work) *work = count;
    std::vector<int> out;
    for (ListNode* l = result.head; l; l = l->next) out.push_back(IdOf((BTreeNode*)l->data));
    ListClear(&result);
    return out;
  }
};

TEST_F(BTreeFixture, NodesAndDepths) {
  EXPECT_EQ(n[7]->depth, 2);
  EXPECT_EQ(n[7]->parent, n[3]);
  EXPECT_EQ(IdOf(n[5]), 5);
  EXPECT_NE(n[5]->size, 0);
  int loose = 9;
  BTreeNode* side0 = BTreeNodeCreate(&tree, &loose, 0);
  EXPECT_EQ(side0->data, &loose);  // borrowed
  EXPECT_EQ(BTreeAttach(n[7], side0, 0), 0);
  EXPECT_EQ(side0->parent, n[7]);
  EXPECT_EQ(side0->depth, 3);
  EXPECT_EQ(n[7]->left, nullptr);
  EXPECT_EQ(n[7]->right, nullptr);
  // Side 0 sets parent and depth but no child link, so freeing the tree from its root does not
  // reach this node; its payload is a local variable and must not be freed.
  free(side0);
  EXPECT_EQ(BTreeAttach(nullptr, n[1], 1), -1);
}

TEST_F(BTreeFixture, Descend) {
  Ids toFive{{1, 2, 5}};
  EXPECT_EQ(BTreeDescend(&tree, InSet, &toFive), n[5]);
  Ids leftFirst{{1, 2, 3, 4, 7}};
  EXPECT_EQ(BTreeDescend(&tree, InSet, &leftFirst), n[4]);
  Ids deadEnd{{1, 2, 3}};
  EXPECT_EQ(BTreeDescend(&tree, InSet, &deadEnd), nullptr);
  Ids noRoot{{2, 4}};
  EXPECT_EQ(BTreeDescend(&tree, InSet, &noRoot), nullptr);
  EXPECT_EQ(BTreeDescend(&tree, InSet, nullptr), nullptr);
}

TEST_F(BTreeFixture, QueryCollectsPassingLeaves) {
  int work = 0;
  EXPECT_EQ(Query({2, 3, 4, 5, 6, 7}, &work), std::vector<int>{});  // root fails
  EXPECT_EQ(work, 1);
  // Both sides pass at the root: 3's children wait on the work list while the descent goes
  // left; at 2 both pass again and the leaf 5 goes straight in before 4.
  EXPECT_EQ(Query({1, 2, 3, 4, 5, 6, 7}, &work), (std::vector<int>{5, 4, 6, 7}));
  EXPECT_EQ(work, 7);
  EXPECT_EQ(Query({1, 2, 4, 5}), (std::vector<int>{5, 4}));
  EXPECT_EQ(Query({1, 3, 7}), std::vector<int>{7});
  // Node 2 passes yet neither of its leaves does; the query still reaches 6 through node 3.
  EXPECT_EQ(Query({1, 2, 3, 6}), std::vector<int>{6});
}

TEST(BTree, QuerySingleNode) {
  BTree tree{};
  BTreeInit(&tree, nullptr, nullptr);
  int id = 1;
  tree.root = BTreeNodeCreate(&tree, &id, 0);
  Ids pass{{1}};
  List result;
  ListInit(&result);
  EXPECT_EQ(BTreeQuery(&tree, &result, InSet, &pass), 1);
  ASSERT_EQ(result.count, 1);
  EXPECT_EQ(result.head->data, tree.root);
  ListClear(&result);
  BTreeFree(&tree);
}

TEST_F(BTreeFixture, WalkVisitsRightBeforeLeftAndSkips) {
  std::vector<int> seen;
  auto visit = [](BTreeNode*, void* data, void* user) {
    ((std::vector<int>*)user)->push_back(*(int*)data);
    // A negative result skips only the subtree: 6 and 7 are left out, and the walk goes on with 2.
    return *(int*)data == 3 ? -1 : 0;
  };
  BTreeWalk(&tree, visit, &seen);
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 2, 5, 4}));
  seen.clear();
  auto stopAtRoot = [](BTreeNode*, void* data, void* user) {
    ((std::vector<int>*)user)->push_back(*(int*)data);
    return -1;
  };
  BTreeWalk(&tree, stopAtRoot, &seen);
  EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(BTree, Pow2CeilDouble) {
  // Rounded up to a power of two, then doubled: 5 gives 8, then 16. Zero and negative values are
  // only doubled.
  const int cases[][2] = {{1, 2}, {3, 8}, {4, 8}, {5, 16}, {0, 0}, {-3, -6}, {1024, 2048}};
  for (auto& c : cases) EXPECT_EQ(Pow2CeilDouble(c[0]), c[1]) << c[0];
}

using testenv::CountingFree;

TEST(NTree, AddWithCursorAndFree) {
  NTree tree;
  NTreeInit(&tree);
  NTreeSetAllocator(&tree, nullptr, CountingFree);
  NTreeNode* root = NTreeAdd(&tree, "root", 5, 1);
  NTreeNode* a = NTreeAdd(&tree, "a", 2, 1);    // cursor moves to a
  NTreeNode* a1 = NTreeAdd(&tree, "a1", 3, 0);  // cursor stays at a
  NTreeNode* a2 = NTreeAdd(&tree, "a2", 0, 0);  // borrowed
  EXPECT_EQ(tree.current, a);
  EXPECT_EQ(NTreeUp(&tree), root);
  NTreeNode* b = NTreeAdd(&tree, "b", 2, 0);
  EXPECT_EQ(tree.count, 5);
  EXPECT_EQ(root->depth, 0);
  EXPECT_EQ(a1->depth, 2);
  EXPECT_EQ(a1->parent, a);
  EXPECT_EQ(a->children.count, 2);
  EXPECT_EQ(ListDataAt(&a->children, 1), a2);
  EXPECT_EQ(ListDataAt(&root->children, 1), b);
  EXPECT_STREQ((char*)a2->data, "a2");
  EXPECT_EQ(a2->size, 0);

  EXPECT_EQ(NTreeDown(&tree), a);
  EXPECT_EQ(NTreeDown(&tree), a1);
  EXPECT_EQ(NTreeDown(&tree), nullptr);  // a leaf: the cursor stays
  EXPECT_EQ(tree.current, a1);
  NTreeUp(&tree);
  NTreeUp(&tree);
  EXPECT_EQ(NTreeUp(&tree), nullptr);  // above the root
  EXPECT_EQ(tree.current, nullptr);
  EXPECT_EQ(NTreeAdd(&tree, "lost", 5, 0), nullptr);

  // Zeroed here so that only NTreeFree is counted; the borrowed a2 is why four payloads are freed
  // and not five.
  testenv::CountingAllocReset();
  NTreeFree(&tree);
  EXPECT_EQ(testenv::CountingAllocCounts().frees, 9);  // five nodes, four owned payloads
}

}  // namespace
