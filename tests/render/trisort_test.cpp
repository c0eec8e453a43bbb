#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "objects/dispres.h"
#include "objects/objdispgui.h"
#include "objects/objvel.h"
#include "objects/res.h"
#include "objects/respack_layout.h"
#include "render/camera.h"
#include "render/renderlist.h"
#include "render/rendertarget.h"
#include "render/renderview.h"
#include "render/trisort.h"
#include "tests/support/res_fixture.h"

namespace {
using namespace packfmt;

Camera LookDownZ() {
  Camera cam;
  memset(static_cast<void*>(&cam), 0, sizeof cam);
  cam.nearZ = 1.0f;
  cam.farZ = 100.0f;
  cam.slopeH = cam.slopeV = 1.0f;
  cam.aspect = 1.0f;
  cam.fovV = cam.fovH = 1.5707964f;
  for (int i = 0; i < 3; i++) cam.view.rot.m[4 * i] = cam.world.rot.m[4 * i] = 1.0f;
  cam.forward = {0, 0, -1};
  return cam;
}

Mat34 Identity() {
  Mat34 m;
  memset(&m, 0, sizeof m);
  m.rot.m[0] = m.rot.m[4] = m.rot.m[8] = 1.0f;
  return m;
}

TriSortFace Face(uint32_t first, float x, float z) {
  TriSortFace f;
  memset(&f, 0, sizeof f);
  f.firstIndex = first;
  f.centre = {x, 0, z};
  f.radius = 0.5f;
  return f;
}

// Faces 0..3 at depths -5, -20, -10 and one far outside the view to the side.
struct FlatMesh {
  std::vector<uint32_t> source = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::vector<TriSortFace> faces = {Face(0, 0, -5), Face(3, 0, -20), Face(6, 0, -10),
                                    Face(9, 500, -10)};
  std::vector<uint32_t> out = std::vector<uint32_t>(12, 99);
  uint32_t count = 0;
  TriSortMesh mesh;
  FlatMesh() {
    memset(&mesh, 0, sizeof mesh);
    mesh.sourceIndices = source.data();
    mesh.sourceIndexCount = static_cast<uint32_t>(source.size());
    mesh.indexSize = 4;
    mesh.faces = faces.data();
    mesh.faceCount = static_cast<int32_t>(faces.size());
    mesh.indices = out.data();
    mesh.indexCapacity = static_cast<uint32_t>(out.size());
    mesh.indexCount = &count;
  }
};

TEST(TriSort, FlatFacesFarFirstWhenBlendedNearFirstOtherwiseCulledLeftOut) {
  Camera cam = LookDownZ();
  Mat34 world = Identity();
  const struct {
    int blended;
    std::vector<uint32_t> expect;
  } cases[] = {{1, {3, 4, 5, 6, 7, 8, 0, 1, 2}}, {0, {0, 1, 2, 6, 7, 8, 3, 4, 5}}};
  for (const auto& c : cases) {
    FlatMesh m;
    ASSERT_EQ(TriSortMeshRun(&m.mesh, &cam, &world, c.blended), 0);
    ASSERT_EQ(m.count, 9u);
    EXPECT_EQ(std::vector<uint32_t>(m.out.begin(), m.out.begin() + 9), c.expect);
  }
}

TEST(TriSort, FacesOutsideTheSourceOrTheArrayAreLeftOut) {
  Camera cam = LookDownZ();
  Mat34 world = Identity();
  FlatMesh m;
  m.faces[0].firstIndex = 10;  // would read past the 12 source indices
  m.mesh.indexCapacity = 5;    // room for one triangle only
  ASSERT_EQ(TriSortMeshRun(&m.mesh, &cam, &world, 0), 0);
  EXPECT_EQ(m.count, 3u);
  EXPECT_EQ(m.out[3], 99u);
  m.mesh.faces = nullptr;
  EXPECT_EQ(TriSortMeshRun(&m.mesh, &cam, &world, 0), -1);
}

TEST(TriSort, HiddenGroupsGiveNoIndicesAndGroupsSortByCentre) {
  Camera cam = LookDownZ();
  Mat34 world = Identity();
  FlatMesh m;
  std::vector<TriSortSubMesh> groups(3);
  memset(static_cast<void*>(groups.data()), 0, groups.size() * sizeof(TriSortSubMesh));
  // {hidden, face count, first face, centre z}, in the payload's sub-mesh record.
  const struct {
    uint32_t hidden, faceCount, firstFace;
    float z;
  } rows[] = {{0, 1, 0, -5}, {0, 2, 1, -15}, {1, 1, 3, -30}};
  for (int i = 0; i < 3; i++) {
    uint8_t* g = groups[i].bytes;
    PutU32(g + kSubHidden, rows[i].hidden);
    PutU32(g + kSubFaceCount, rows[i].faceCount);
    PutU32(g + kSubFaces, rows[i].firstFace * kFaceSize);
    PutF32(g + kSubCentre + 8, rows[i].z);
  }
  m.mesh.groups = groups.data();
  m.mesh.groupCount = 3;
  m.mesh.sortInGroups = 1;
  ASSERT_EQ(TriSortMeshRun(&m.mesh, &cam, &world, 1), 0);
  // Far first: group 1 (faces at -20 then -10), then group 0; the hidden group adds nothing.
  EXPECT_EQ(m.count, 9u);
  EXPECT_EQ(std::vector<uint32_t>(m.out.begin(), m.out.begin() + 9),
            (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 0, 1, 2}));
}

// A display object with a face-sorted mesh of 16-bit indices in a hand-made display payload.
struct SortedObject {
  std::vector<uint8_t> payload;
  ResNode res;
  ObjDispRes disp;
  std::vector<uint16_t> privateIndices = std::vector<uint16_t>(9, 0);
  std::vector<TriSortFace> faces = {Face(0, 0, -5), Face(3, 0, -20), Face(6, 0, -10)};

  SortedObject(float thresholdDegrees) {
    const uint16_t indices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    payload.assign(kDispSize + sizeof indices, 0);
    auto put = [&](int at, uint32_t v) { memcpy(&payload[at], &v, 4); };
    put(kDispIndexCount, 9);
    put(kDispIndexBytes, sizeof indices);
    put(kDispIndices, kDispSize - kDispIndices);
    put(kDispFaceCount, 3);
    memcpy(&payload[kDispSize], indices, sizeof indices);
    memset(static_cast<void*>(&res), 0, sizeof res);
    res.data = payload.data();
    memset(static_cast<void*>(&disp), 0, sizeof disp);
    disp.obj.lnk.type = OBJ_NODE_OBJECT;
    disp.obj.lnk.sub = OBJSUB_DISPRES;
    disp.obj.oid = 7;
    disp.res = &res;
    disp.program = &res;  // any non-null program
    disp.indexSize = 2;
    disp.draw.faceSort = 1;
    disp.draw.blend = 1;
    disp.draw.privateIndices = privateIndices.data();
    disp.draw.privateIndexBytes = static_cast<uint32_t>(privateIndices.size() * 2);
    disp.draw.privateFaces = faces.data();
    disp.draw.world = Identity();
    disp.draw.faceSortCos = cosf(thresholdDegrees * 0.017453292f);
  }
  void SetDepth(uint32_t firstIndex, float z) {
    for (TriSortFace& f : faces)
      if (f.firstIndex == firstIndex) f.centre.z = z;
  }
  std::vector<uint16_t> Drawn() const {
    return std::vector<uint16_t>(privateIndices.begin(),
                                 privateIndices.begin() + disp.draw.indexCount);
  }
};

struct SortListTest : ::testing::Test {
  RenderList list;
  void SetUp() override {
    memset(static_cast<void*>(&list), 0, sizeof list);
    RenderListInit(&list, 0);
  }
  void TearDown() override { RenderListFree(&list); }
};

// Pushed under a camera that was never set (forward 0) with a threshold above 90 degrees: the
// first sort must still run, or the empty index array would draw nothing.
TEST_F(SortListTest, FirstSortAfterThePushAlwaysRuns) {
  SortedObject o(100.0f);
  RenderListPush(&list, &o.disp.obj, nullptr);
  Camera cam = LookDownZ();
  RenderListSetCamera(&list, &cam);
  RenderListSortTriangles(&list);
  EXPECT_EQ(o.Drawn(), (std::vector<uint16_t>{3, 4, 5, 6, 7, 8, 0, 1, 2}));
}

TEST_F(SortListTest, SmallTurnsKeepTheOrderMovesSortAgain) {
  SortedObject o(25.0f);
  Camera cam = LookDownZ();
  RenderListSetCamera(&list, &cam);
  RenderListPush(&list, &o.disp.obj, nullptr);
  RenderListSortTriangles(&list);
  ASSERT_EQ(o.disp.draw.indexCount, 9u);
  o.SetDepth(0, -40);  // now the farthest, but nothing tells the sort yet
  cam.forward = {0.0f, sinf(0.1f), -cosf(0.1f)};  // a turn below the threshold
  RenderListSetCamera(&list, &cam);
  RenderListSortTriangles(&list);
  EXPECT_EQ(o.Drawn(), (std::vector<uint16_t>{3, 4, 5, 6, 7, 8, 0, 1, 2}));
  o.disp.draw.world.pos.x = 0.5f;  // the object moved
  RenderListSortTriangles(&list);
  EXPECT_EQ(o.Drawn(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  o.SetDepth(6, -60);
  cam.world.pos.x = 0.25f;  // the camera moved without turning
  RenderListSetCamera(&list, &cam);
  RenderListSortTriangles(&list);
  EXPECT_EQ(o.Drawn(), (std::vector<uint16_t>{6, 7, 8, 0, 1, 2, 3, 4, 5}));
}

// A display object in the render lists of view 0 whose display resource a program swaps under a
// still camera: the lists' items are of the old resource (sorted, or not sorting at all), and the
// new resource's triangles must still be sorted, and drawn, at the next sort.
struct SwappedInTheLists : resfix::ResTest {
  void SetUp() override {
    ResTest::SetUp();
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    ASSERT_EQ(0, RenderViewInitLists(RenderViewGet(0)));
    ObjRenderServices* r = ObjGetRenderServices();
    r->viewAdd = RenderViewAddObject;
    r->viewRemove = RenderViewRemoveObject;
  }
  void TearDown() override {
    for (RenderList& list : RenderViewGet(0)->lists) RenderListFree(&list);
    RenderTargetsDefaults();
    RenderViewDefsDefault();
    ResTest::TearDown();
  }
  // A mesh resource, its triangles sorted by depth (the pack tool's "facesort") or not.
  ResNode* Mesh(const char* name, const packwrite::Mesh& mesh, bool sorted) {
    const std::string params = sorted ? ".dc(facesort=1)" : "";
    packwrite::Bytes payload = packwrite::DisplayPayload(mesh, name + params);
    if (sorted) packwrite::AddFaceTable(&payload, mesh);
    ResNode* res = MakeRes(RESSUB_DISP5, name, payload);
    if (res && sorted) ResParseDcParams(params.c_str(), &res->params);
    return res;
  }
  // Sorts the triangles of every list of view 0 that holds the object, as the view's drawing does,
  // through a camera 10 units in front of it looking at it.
  static void Sort(Obj* obj) {
    Camera cam = LookDownZ();
    cam.world.pos.z = 10.0f;
    cam.view.pos.z = -10.0f;
    for (RenderList& list : RenderViewGet(0)->lists) {
      bool holds = false;
      for (int i = 0; i < list.count; i++) holds = holds || list.items[i].object == obj;
      if (!holds) continue;
      RenderListSetCamera(&list, &cam);
      RenderListSortTriangles(&list);
    }
  }
};

TEST_F(SwappedInTheLists, TheNewTrianglesAreSortedAtTheNextSort) {
  const packwrite::Mesh box = packwrite::BoxMesh(2, 2, 2), pane = packwrite::PlaneMesh(2, 2);
  Mesh("sorted_box", box, true);
  Mesh("sorted_pane", pane, true);
  ResNode* plain = Mesh("plain_pane", pane, false);
  const struct {
    const char* from;
    const char* to;
    uint32_t drawn;  // indices of the new resource drawn after the sort
  } kCases[] = {
      {"sorted_box", "sorted_pane", 6},
      {"plain_pane", "sorted_box", 36},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    Obj* obj = nullptr;
    ASSERT_EQ(0, ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), 1));
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    d->res = ResFind(nullptr, c.from, RESSUB_DISP5, nullptr);
    ObjDispResApplyMaterial(obj, 1);
    ObjDispResUpdateWorld(obj);
    obj->camIndex = 1;  // camera slot 0: view 0
    ASSERT_EQ(0, ObjRenderAdd(obj, 1));
    Sort(obj);
    EXPECT_EQ(d->res == plain ? 6u : 36u, d->draw.indexCount);
    ASSERT_EQ(0, ObjDispResSwapRes(c.to, obj));
    ASSERT_STREQ(c.to, d->res->name);
    Sort(obj);  // the camera and the object where they were
    EXPECT_EQ(c.drawn, d->draw.indexCount);
    ObjRenderRemove(obj, 1);
    ObjKill(obj);
  }
}

}  // namespace
