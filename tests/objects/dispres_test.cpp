/*
 * Checks how a display object is set up from its resource's payload and parameters, and how that
 * state holds through resource swaps, repeated frame steps and transform updates. The fixture
 * builds small mesh resources in memory and wraps them in display objects; the tests adjust these,
 * run a set-up, refresh, swap or step call, and read the outcome mainly from the object's draw
 * record. The display services and the allocation hook are shared by the whole process, so the
 * fixture resets the services before a test and both of them after it.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "core/alloc.h"
#include "objects/dispres.h"
#include "objects/objdispgui.h"
#include "objects/objmodel.h"
#include "objects/objxform.h"
#include "objects/respack_layout.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

using packfmt::PutF32;

struct DispResTest : resfix::ResTest {
  void SetUp() override {
    resfix::ResTest::SetUp();
    *DispResGetServices() = DispResServices{};
    // Stands in for the blend name lookup: the 5 that MaterialKeys expects for "blend=add" comes
    // from here, and other names give 0.
    DispResGetServices()->blendFromName = [](const char* name) {
      return strcmp(name, "add") == 0 ? 5 : 0;
    };
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT, so a failing allocation hook cannot leak into the
    // next test.
    DispResSetAllocHook(nullptr);
    *DispResGetServices() = DispResServices{};
    resfix::ResTest::TearDown();
  }
  // A display resource with name parameters (".dc(key=value)" groups) and a radius.
  ResNode* Mesh(const std::string& name, const std::string& params = "", float radius = 1.0f,
                bool subMesh = false) {
    packwrite::Bytes payload = packwrite::DisplayPayload(packwrite::PlaneMesh(2, 2), name);
    PutF32(&payload[packfmt::kDispRadius], radius);
    if (subMesh) {  // one zero sub-mesh record at the end
      packfmt::PutU32(&payload[packfmt::kDispSubCount], 1);
      // The field holds an offset counted from its own position. The size is read before the
      // resize below, so the offset lands on the first byte of the appended record.
      packfmt::PutU32(&payload[packfmt::kDispSubs],
                      static_cast<uint32_t>(payload.size() - packfmt::kDispSubs));
      payload.resize(payload.size() + packfmt::kSubSize, 0);
    }
    ResNode* res = MakeRes(RESSUB_DISP5, name.c_str(), payload);
    if (res && !params.empty()) ResParseDcParams(params.c_str(), &res->params);
    return res;
  }
  // Links a new object to the resource without running any set-up, so a test can still change
  // kind, flags, colour or children first. A null resource is allowed, as for group owners. With a
  // parent the object is created unlinked and then appended to it.
  ObjDispRes* Disp(ResNode* res, Obj* parent = nullptr) {
    Obj* obj = nullptr;
    if (parent) {
      ObjCreateUnlinked(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes));
      ObjAppendChild(parent, obj);
    } else {
      ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), 1);
    }
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    d->res = res;
    return d;
  }
};

TEST_F(DispResTest, MaterialKeys) {
  // The first row gives the defaults. The exponent is clamped to 0..128, so -5 becomes 0 and 500
  // becomes 128. A non-zero blend turns depth writes off unless depthmask=1 asks for them. The
  // number in "blend=3" must be read directly, since the fixture's name lookup would answer 0 for
  // it.
  const struct {
    const char* params;
    float spex;
    int blend;
    bool depthWrite;
  } kCases[] = {
      {"", 32.0f, 0, true},
      {"m.dc(spex=-5)", 0.0f, 0, true},
      {"m.dc(spex=500)", 128.0f, 0, true},
      {"m.dc(blend=add)", 32.0f, 5, false},
      {"m.dc(blend=add).dc(depthmask=1)", 32.0f, 5, true},
      {"m.dc(blend=3)", 32.0f, 3, false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    ObjDispRes* d = Disp(Mesh("m" + std::to_string(n++), c.params));
    ObjDispResSetupMaterial(&d->obj);
    ASSERT_EQ(d->prepared, 1) << c.params;
    EXPECT_EQ(d->draw.specularExponent, c.spex) << c.params;
    EXPECT_EQ(d->draw.blend, c.blend) << c.params;
    EXPECT_EQ((d->draw.renderFlags & DRAW_DEPTH_WRITE) != 0, c.depthWrite) << c.params;
    EXPECT_TRUE(d->draw.renderFlags & DRAW_FOG);
    EXPECT_EQ(d->draw.streams[0].components, 3u);
    EXPECT_EQ(d->draw.streams[0].stride, 32u);
  }
}

// A preset name too long for its field is not cut into another preset's name: the default
// stands and the log says why.
TEST_F(DispResTest, PresetNamesTooLongToKeepFallBackToTheDefault) {
  const std::string longName(40, 'w');
  // The valid waterfx key after the overlong one shows that rejecting one name does not stop the
  // keys behind it from being read.
  ObjDispRes* d = Disp(Mesh("m", "m.dc(furparams=" + longName + ").dc(waterfx=calm)"));
  ObjDispResSetupMaterial(&d->obj);
  ASSERT_EQ(d->prepared, 1);
  EXPECT_STREQ(d->draw.furParams, "default");
  EXPECT_STREQ(d->draw.waterFx, "calm");
  EXPECT_NE(testenv::ReadGameLog().find("furparams \"" + longName + "\" is too long"),
            std::string::npos);
}

TEST_F(DispResTest, SwappingTheResourceSetsTheObjectUpAgain) {
  ResNode* a = Mesh("a", "", 1.0f);
  ResNode* b = Mesh("b", "", 4.0f);
  MakeRes(RESSUB_FONT, "c");
  ObjDispRes* d = Disp(a);
  ObjDispResApplyMaterial(&d->obj, 1);
  ASSERT_EQ(1, d->prepared);
  // Names that find no display resource change nothing.
  for (const char* name : {"missing", "c"}) {
    // The swap returns 0 for a name it cannot use as well as for a success, so only the resource
    // pointer tells the two apart. "c" exists, but as a font: a match by name alone is not enough.
    EXPECT_EQ(0, ObjDispResSwapRes(name, &d->obj)) << name;
    EXPECT_EQ(a, d->res) << name;
  }
  ASSERT_EQ(0, ObjDispResSwapRes("b", &d->obj));
  EXPECT_EQ(b, d->res);
  // Nothing but the swap ran since the pointer changed, so it must do the new set-up itself; the
  // radius of 4 is b's, where a's was 1.
  EXPECT_EQ(1, d->prepared);
  EXPECT_FLOAT_EQ(4.0f, d->draw.boundRadius);
  // An external world matrix outlives the new set-up.
  d->externalMatrix = 1;
  d->draw.world.pos = Vec3{5, 6, 7};
  ASSERT_EQ(0, ObjDispResSwapRes("a", &d->obj));
  EXPECT_EQ(a, d->res);
  EXPECT_FLOAT_EQ(6.0f, d->draw.world.pos.y);
  // Without a display resource there is nothing to swap.
  ObjDispRes* bare = Disp(nullptr);
  EXPECT_EQ(0, ObjDispResSwapRes("a", &bare->obj));
  EXPECT_EQ(nullptr, bare->res);
}

TEST_F(DispResTest, ColourOfZerosBecomesWhite) {
  ObjDispRes* a = Disp(Mesh("a"));
  ObjDispRes* b = Disp(Mesh("b"));
  // One non-zero component is enough to keep the colour as given: b stays at 0, 0, 0, 0.5, while
  // a, with nothing set, turns white.
  b->colour[3] = 0.5f;
  ObjDispResSetupMaterial(&a->obj);
  ObjDispResSetupMaterial(&b->obj);
  for (float v : a->colour) EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(b->colour[0], 0.0f);
  EXPECT_EQ(b->colour[3], 0.5f);
  // The draw record points at the object's own array, so later writes to the colour reach it
  // without a copy.
  EXPECT_EQ(a->draw.colourPtr, a->colour);
}

TEST_F(DispResTest, PlacementScaleOfZeroReadsAsOneAndIsKept) {
  ResNode* res = Mesh("placed");
  uint8_t* p = static_cast<uint8_t*>(res->data);
  PutF32(p + packfmt::kDispScale, 2);
  PutF32(p + packfmt::kDispScale + 4, 0);
  PutF32(p + packfmt::kDispScale + 8, 2);
  PutF32(p + packfmt::kDispPosition, 7);
  ObjDispRes* d = Disp(res);
  ObjDispResSetupMaterial(&d->obj);
  // Set-up writes the 1 back into the resource's payload, so the change is visible to whatever
  // reads that resource afterwards.
  EXPECT_EQ(packfmt::GetF32(p + packfmt::kDispScale + 4), 1.0f);
  EXPECT_FLOAT_EQ(d->draw.world.rot.m[0], 2.0f);
  EXPECT_FLOAT_EQ(d->draw.world.rot.m[4], 1.0f);
  EXPECT_FLOAT_EQ(d->draw.world.rot.m[8], 2.0f);
  EXPECT_FLOAT_EQ(d->draw.model.m[12], 7.0f);
  EXPECT_FLOAT_EQ(d->draw.scale, 2.0f);
  // The resource's radius of 1 times the placement scale of 2.
  EXPECT_FLOAT_EQ(d->draw.boundRadius, 2.0f);
}

TEST_F(DispResTest, GroupOwnerRadiusFollowsItsScaleWithoutGrowing) {
  ObjDispRes* owner = Disp(nullptr);
  owner->kind = DISPRES_KIND_GROUP;
  Obj* group = Make(OBJSUB_GROUP, &owner->obj);
  for (float r : {1.0f, 2.0f, 3.0f}) Disp(Mesh("member" + std::to_string(int(r)), "", r), group);
  // The refresh runs before the transform child exists, so the radius of 5 is recorded unscaled
  // and serves as the base for the steps below.
  ObjDispResRefresh(&owner->obj);
  ASSERT_EQ(owner->prepared, 1);
  EXPECT_FLOAT_EQ(owner->draw.boundRadius, 5.0f);
  // A scaled owner (a fixed transform with scale 2): the radius is the set-up radius x 2 on
  // every step, however many steps run.
  ObjTransform* t =
      reinterpret_cast<ObjTransform*>(Make(OBJSUB_TRANSFORM, &owner->obj, sizeof(ObjTransform)));
  Mat34 m;
  const Vec3 two = {2, 2, 2};
  Mat34Compose(&m, nullptr, nullptr, &two);
  ObjTransformSet(&t->obj, &m);
  // Scaling the previous result instead of the recorded radius would give 5 x 2 x 2 x 2 = 40 after
  // three steps, not 10.
  for (int i = 0; i < 3; i++) ObjDispResUpdateTransform(&owner->obj);
  EXPECT_FLOAT_EQ(owner->draw.boundRadius, 10.0f);
}

TEST_F(DispResTest, EveryPrivateCopyIsCheckedAndRetried) {
  // Static, so that the hook's lambda can read it without a capture.
  static std::string gFail;
  // Fails just the request whose label equals gFail and passes the others on, with a request for 0
  // bytes raised to 1.
  DispResSetAllocHook([](size_t bytes, const char* what) -> void* {
    return gFail == what ? nullptr : MemAllocObjData(bytes ? bytes : 1);
  });
  for (const char* what : {"index copy", "face copy", "sub-mesh copy", "vertex copy"}) {
    // Sorting, wind and the extra sub-mesh record together make set-up ask for all four private
    // copies, so each label in the list is reached.
    ResNode* res = Mesh(std::string("sorted_") + what, "m.dc(meshsort=1).dc(wind=1)", 1.0f, true);
    ObjDispRes* d = Disp(res);
    gFail = what;
    ObjDispResStep(&d->obj, nullptr, -1);
    EXPECT_EQ(d->prepared, 0) << what;
    gFail.clear();
    ObjDispResStep(&d->obj, nullptr, -1);  // the next frame tries again
    EXPECT_EQ(d->prepared, 1) << what;
    EXPECT_NE(d->draw.privateIndices, nullptr);
    EXPECT_EQ(d->draw.indexCount, 0u);
    EXPECT_NE(d->draw.privateSubMeshes, nullptr);
    EXPECT_NE(d->draw.privateVertices, nullptr);
  }
}

TEST_F(DispResTest, VisibilityFollowsTheHiddenFlag) {
  RecordRender();
  ObjDispRes* d = Disp(Mesh("seen"));
  ObjDispResStep(&d->obj, nullptr, 1);
  d->flags |= DISPRES_HIDDEN;
  ObjDispResStep(&d->obj, nullptr, 1);
  // Still one entry after two steps: the hidden step adds nothing and takes the object out
  // instead.
  ASSERT_EQ(objfix::gRenderLog.added.size(), 1u);
  EXPECT_EQ(objfix::gRenderLog.added[0].first, 1);
  ASSERT_EQ(objfix::gRenderLog.removed.size(), 1u);
  EXPECT_STREQ(ObjGetDispResName(&d->obj), "seen");
}

// A skinned model's sphere sits where its root joint's skinning puts the mesh: the world matrix
// composed with joint 0's skinning matrix moves the centre (a part's resource centre, a group
// owner's origin). Without the skinned flag or without a skeleton child the world matrix alone
// places it.
TEST_F(DispResTest, ASkinnedModelsBoundCentreFollowsItsRootJoint) {
  Mat34 root;  // a quarter turn about z, then up 3
  const Vec3 turn = {0, 0, static_cast<float>(M_PI / 2)}, up3 = {0, 3, 0};
  Mat34Compose(&root, &turn, &up3, nullptr);
  Mat34 at;
  const Vec3 x5 = {5, 0, 0};
  Mat34Compose(&at, nullptr, &x5, nullptr);
  // First row: the centre (1, 0, 0) turns to (0, 1, 0), rises to (0, 4, 0), and the world moves it
  // to (5, 4, 0). Without skinning it is just 1 + 5 = 6 along x. A group owner starts from the
  // origin, which gives (5, 3, 0) with the joint and (5, 0, 0) without.
  const struct {
    int kind;
    uint32_t flags;
    bool skeleton;
    Vec3 centre;
  } cases[] = {
      {DISPRES_KIND_MESH, DISPRES_SKINNED, true, {5, 4, 0}},
      {DISPRES_KIND_MESH, DISPRES_SKINNED, false, {6, 0, 0}},
      {DISPRES_KIND_MESH, 0, true, {6, 0, 0}},
      {DISPRES_KIND_GROUP, DISPRES_SKINNED, true, {5, 3, 0}},
      {DISPRES_KIND_GROUP, DISPRES_SKINNED, false, {5, 0, 0}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    ResNode* res = Mesh("skinned" + std::to_string(n++));
    PutF32(static_cast<uint8_t*>(res->data) + packfmt::kDispCentre, 1.0f);  // centre (1, 0, 0)
    ObjDispRes* d = Disp(c.kind == DISPRES_KIND_MESH ? res : nullptr);
    d->kind = c.kind;
    d->flags = c.flags;
    ObjTransform* t =
        reinterpret_cast<ObjTransform*>(Make(OBJSUB_TRANSFORM, &d->obj, sizeof(ObjTransform)));
    ObjTransformSet(&t->obj, &at);
    if (c.skeleton) {
      ObjSkelRes* k =
          reinterpret_cast<ObjSkelRes*>(Make(OBJSUB_SKELRES, &d->obj, sizeof(ObjSkelRes)));
      k->jointCount = 1;
      // The skeleton borrows this local matrix, which has to stay alive through the transform
      // update below.
      k->skin = &root;
    }
    ObjDispResRefresh(&d->obj);
    ASSERT_EQ(1, d->prepared);
    ObjDispResUpdateTransform(&d->obj);
    EXPECT_NEAR(c.centre.x, d->draw.boundCentre.x, 1e-5f);
    EXPECT_NEAR(c.centre.y, d->draw.boundCentre.y, 1e-5f);
    EXPECT_NEAR(c.centre.z, d->draw.boundCentre.z, 1e-5f);
  }
}

TEST_F(DispResTest, ExternalMatrixComesBeforeTheMotionChildrenForTheWorldKeyOnly) {
  ObjDispRes* d = Disp(nullptr);
  ObjTransform* t =
      reinterpret_cast<ObjTransform*>(Make(OBJSUB_TRANSFORM, &d->obj, sizeof(ObjTransform)));
  Mat34 child, outside;
  const Vec3 up5 = {0, 0, 5}, at = {1, 2, 3};
  Mat34Compose(&child, nullptr, &up5, nullptr);
  Mat34Compose(&outside, nullptr, &at, nullptr);
  ObjTransformSet(&t->obj, &child);
  d->draw.world = outside;
  // With the flag off, the stored matrix is ignored and the child alone gives (0, 0, 5). With it
  // on, (1, 2, 3) and the child's (0, 0, 5) add up to (1, 2, 8).
  const struct {
    uint32_t external;
    int key;
    Vec3 pos;
  } cases[] = {{0, OBJ_MOTION_WORLD, {0, 0, 5}}, {1, OBJ_MOTION_WORLD, {1, 2, 8}}};
  for (const auto& c : cases) {
    d->externalMatrix = c.external;
    Vec3 pos;
    ObjGetWorldTransform(c.key, &d->obj, nullptr, &pos, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, c.pos.x) << c.external;
    EXPECT_FLOAT_EQ(pos.y, c.pos.y) << c.external;
    EXPECT_FLOAT_EQ(pos.z, c.pos.z) << c.external;
  }
  // The frame step leaves an external world matrix alone.
  ObjDispResUpdateTransform(&d->obj);
  // The flag is still 1 from the last case. Had the step rebuilt the matrix from the transform
  // child, x would be 0.
  EXPECT_FLOAT_EQ(d->draw.world.pos.x, 1.0f);
  Mat34 m;
  Mat34Compose(&m, nullptr, nullptr, nullptr);
  // The flag is on here too, so it is the texture key alone that keeps the identity matrix
  // unchanged.
  ObjDispResOwnMatrix(&d->obj, OBJ_MOTION_TEXTURE, &m);
  EXPECT_EQ(m.pos.x, 0.0f) << "texture transforms ignore the external matrix";
}

}  // namespace
