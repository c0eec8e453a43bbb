// The box tree and ground objects: median splits, point queries, the ground probe over several
// ground objects, area-weighted random points and the pruning of the ground list.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "core/mempool.h"
#include "core/random.h"
#include "objects/dispsetup.h"
#include "objects/ground.h"
#include "objects/respack_layout.h"
#include "objects/zqocl.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

ZQOCLBox Box(float x0, float y0, float z0, float x1, float y1, float z1, uintptr_t user = 0) {
  const float pts[6] = {x0, y0, z0, x1, y1, z1};
  ZQOCLBox b;
  ZQOCLBoxFromPoints(&b, pts, 2, 3, user);
  return b;
}

struct Tree {
  ZQOCLTree t;
  Tree() { ZQOCLTreeInit(&t, MemAllocColTree, MemFree); }
  ~Tree() { ZQOCLTreeFree(&t); }
  std::vector<uintptr_t> Query(Vec3 p, uint32_t mask) {
    List out;
    ListInit(&out);
    ListSetAllocator(&out, MemAllocColTree, MemFree);
    ZQOCLTreeQueryPoint(&t, &out, &p, mask);
    std::vector<uintptr_t> users;
    for (ListNode* n = out.head; n; n = n->next)
      users.push_back(static_cast<ZQOCLBox*>(n->data)->user);
    ListClear(&out);
    return users;
  }
};

TEST(ZQOCL, SplitsAtTheMedianOfTheLongestAxis) {
  {
    Tree tree;
    ZQOCLBox boxes[3] = {Box(4, 0, 0, 5, 1, 1, 3), Box(0, 0, 0, 1, 1, 1, 1),
                         Box(2, 0, 0, 3, 1, 1, 2)};
    ASSERT_EQ(0, ZQOCLTreeBuild(&tree.t, boxes, 3));
    BTreeNode* root = tree.t.tree.root;
    ASSERT_TRUE(root->left && root->right);
    // One on the left (the lowest x), two on the right.
    EXPECT_EQ(1u, static_cast<ZQOCLBox*>(root->left->data)->user);
    EXPECT_FALSE(root->left->left || root->left->right);
    EXPECT_TRUE(root->right->left && root->right->right);
    EXPECT_EQ(-1, ZQOCLTreeBuild(&tree.t, boxes, 3));  // built already
  }
  {
    // Equal x and y extents: the split goes along x.
    Tree tree;
    ZQOCLBox boxes[2] = {Box(0, 3, 0, 1, 4, 0, 2), Box(3, 0, 0, 4, 1, 0, 1)};
    ASSERT_EQ(0, ZQOCLTreeBuild(&tree.t, boxes, 2));
    EXPECT_EQ(2u, static_cast<ZQOCLBox*>(tree.t.tree.root->left->data)->user);
  }
  {
    Tree tree;
    ZQOCLBox one = Box(0, 0, 0, 1, 1, 1, 7);
    ASSERT_EQ(0, ZQOCLTreeBuild(&tree.t, &one, 1));
    EXPECT_FALSE(tree.t.tree.root->left || tree.t.tree.root->right);
    Tree empty;
    EXPECT_EQ(-1, ZQOCLTreeBuild(&empty.t, &one, 0));
  }
}

TEST(ZQOCL, QueriesFindTheLeavesHoldingAPoint) {
  Tree tree;
  std::vector<ZQOCLBox> boxes;
  for (int i = 0; i < 16; i++) boxes.push_back(Box(i, 0, 0, i + 1, 1, 1, i + 1));
  ASSERT_EQ(0, ZQOCLTreeBuild(&tree.t, boxes.data(), 16));
  struct Case {
    Vec3 p;
    uint32_t mask;
    std::vector<uintptr_t> users;
  } cases[] = {
      {{3.5f, 0.5f, 0.5f}, 7, {4}},
      {{3.0f, 0.5f, 0.5f}, 7, {3, 4}},   // on the shared face: inside both
      {{3.5f, 0.5f, 9.0f}, 7, {}},       // outside in z
      {{3.5f, 0.5f, 9.0f}, 1 | 2, {4}},  // z ignored
      {{99, 0.5f, 0.5f}, 7, {}},
  };
  for (const Case& c : cases) {
    std::vector<uintptr_t> got = tree.Query(c.p, c.mask);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(c.users, got) << c.p.x << " " << c.p.z << " mask " << c.mask;
  }
  Vec3 p = {0, 0, 0};
  EXPECT_EQ(-1, ZQOCLTreeQueryPoint(&tree.t, nullptr, &p, 0));
  EXPECT_EQ(-1, ZQOCLTreeQueryPoint(nullptr, nullptr, &p, 7));
  const std::string dump = testenv::TempDir().path() + "_zqocl.txt";
  EXPECT_EQ(0, ZQOCLTreePrint(&tree.t, dump.c_str()));
  const std::string text = testenv::ReadFile(dump);
  EXPECT_EQ(0u, text.find("ZQOCL Tree\nT 0  . ("));
  EXPECT_NE(std::string::npos, text.find(" R 1  . ("));
  remove(dump.c_str());
}

// Ground meshes: triangles from corner triplets (x, y, z each).
packwrite::Bytes GroundOf(const std::vector<std::vector<float>>& tris) {
  packwrite::Mesh m;
  for (const auto& t : tris) {
    for (int k = 0; k < 3; k++) {
      m.indices.push_back(static_cast<uint16_t>(m.vertices.size() / 8));
      m.vertices.insert(m.vertices.end(), {t[3 * k], t[3 * k + 1], t[3 * k + 2], 0, 1, 0, 0, 0});
    }
  }
  return packwrite::GroundPayload(m, "ground");
}

// A square from (x0, z0) to (x1, z1) at height y, as two triangles.
std::vector<std::vector<float>> Square(float x0, float z0, float x1, float z1, float y) {
  return {{x0, y, z0, x0, y, z1, x1, y, z1}, {x0, y, z0, x1, y, z1, x1, y, z0}};
}

struct Ground : resfix::ResTest {
  Obj* Make(const char* name, const std::vector<std::vector<float>>& tris) {
    ResNode* res = MakeRes(RESSUB_GROUNDCOL, name, GroundOf(tris));
    Obj* g = nullptr;
    ObjGroundCreate(&g, res, OBJ_PLACE_APPEND);
    if (g) ObjGroundColSetup(g);
    return g;
  }
};

TEST_F(Ground, ProbeFindsTheSurfaceBelowAPoint) {
  Obj* low = Make("low", Square(0, 0, 10, 10, 1));
  Obj* high = Make("high", Square(0, 0, 10, 10, 5));
  Obj* wall = Make("wall", {{20, 0, 0, 20, 10, 0, 30, 0, 0}});  // vertical: normal y 0
  ASSERT_TRUE(low && high && wall);
  struct Case {
    Vec3 p;
    uint32_t mask;
    int hit;
    float y;
    Obj* object;
  } cases[] = {
      {{3, 100, 7}, 0, 1, 5, high},       // the higher surface wins
      {{3, 100, 7}, 0x1, 1, 1, low},      // the first in the list
      {{5, 100, 5}, 0, 0, 0, nullptr},    // on the diagonal shared by both triangles
      {{50, 0, 50}, 0, 0, 0, nullptr},    // outside every box
      {{22, 0, 0.0f}, 0, 0, 0, nullptr},  // the wall has no horizontal extent in z
  };
  for (const Case& c : cases) {
    Vec3 hit = {9, 9, 9}, normal = {9, 9, 9};
    Obj* object = reinterpret_cast<Obj*>(1);
    EXPECT_EQ(c.hit, ObjGroundProbe(&c.p, &hit, &normal, &object, c.mask)) << c.p.x;
    EXPECT_FLOAT_EQ(c.y, hit.y);
    EXPECT_EQ(c.object, object);
    if (c.hit) {
      EXPECT_FLOAT_EQ(1.0f, normal.y);
    }
  }
  EXPECT_EQ(0, ObjGroundProbe(nullptr, nullptr, nullptr, nullptr, 0));
  const Vec3 inf = {INFINITY, 0, 0};
  EXPECT_EQ(0, ObjGroundProbe(&inf, nullptr, nullptr, nullptr, 0));
  // A probe mask sharing no bit with the object's kind mask passes it over.
  reinterpret_cast<ObjGround*>(high)->kindMask = 0x4;
  Vec3 hit;
  const Vec3 p = {3, 100, 7};
  EXPECT_EQ(1, ObjGroundProbe(&p, &hit, nullptr, nullptr, 0x2));
  EXPECT_FLOAT_EQ(1, hit.y);
  // Excluded objects are never probed; dead ones leave the list.
  reinterpret_cast<ObjGround*>(low)->flags |= GROUND_FLAG_NO_PROBE;
  EXPECT_EQ(0, ObjGroundProbe(&p, &hit, nullptr, nullptr, 0x2));
  ObjKill(high);
  ObjFreeKilled();
  EXPECT_EQ(3, ObjGroundColListCount());
  ObjGroundProbe(&p, &hit, nullptr, nullptr, 0);
  EXPECT_EQ(2, ObjGroundColListCount());
}

TEST_F(Ground, AVerticalTriangleGivesCornerZerosHeight) {
  // A triangle standing in the x-y plane but leaning a little in z, so that it has a horizontal
  // extent, with its stored normal's y forced to 0.
  packwrite::Bytes payload = GroundOf({{0, 7, 0, 10, 7, 10, 10, 0, 0}});
  packfmt::PutF32(&payload[packfmt::kGroundSize + GROUND_TRI_NORMAL + 4], 0.0f);
  ResNode* res = MakeRes(RESSUB_GROUNDCOL, "leaning", payload);
  Obj* g = nullptr;
  ObjGroundCreate(&g, res, OBJ_PLACE_APPEND);
  ObjGroundColSetup(g);
  const Vec3 p = {8, 50, 2};
  Vec3 hit;
  ASSERT_EQ(1, ObjGroundProbe(&p, &hit, nullptr, nullptr, 0));
  EXPECT_FLOAT_EQ(7, hit.y);
}

TEST_F(Ground, RandomPointsFollowTriangleAreas) {
  // Two triangles, the second twice as large.
  Obj* g = Make("areas", {{0, 0, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 0, 12, 0, 0, 10, 0, 2}});
  ASSERT_NE(nullptr, g);
  EXPECT_FLOAT_EQ(2.5f, reinterpret_cast<ObjGround*>(g)->totalArea);
  RandSeed(7);
  int large = 0;
  const int n = 3000;
  for (int i = 0; i < n; i++) {
    Vec3 p, normal;
    ASSERT_EQ(0, ObjGroundRandomPoint(g, &p, &normal));
    if (p.x >= 10) large++;
  }
  EXPECT_NEAR(static_cast<double>(large) / n, 0.8, 0.04);  // areas 0.5 and 2
  EXPECT_EQ(-1, ObjGroundRandomPoint(nullptr, nullptr, nullptr));
}

TEST_F(Ground, ThePruneKeepsGroundObjectsWithData) {
  Obj* kept = Make("kept", Square(0, 0, 1, 1, 0));
  ResNode* empty = MakeRes(RESSUB_GROUNDCOL, "empty");
  Obj* dataless = nullptr;
  ObjGroundCreate(&dataless, empty, OBJ_PLACE_APPEND);
  ObjGroundColSetup(dataless);
  ASSERT_EQ(2, ObjGroundColListCount());
  ObjGroundColListPrune();
  EXPECT_EQ(1, ObjGroundColListCount());
  EXPECT_EQ(1, ObjGroundColHasData(kept));
}

}  // namespace
