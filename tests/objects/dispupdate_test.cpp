// The display objects' step of the object update, run through ObjUpdateAll: a display group's
// parts hit-tested by the owner, a mesh bound at its first update, and a text object whose
// per-frame refresh keeps what was set on it from outside.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "objects/dispmesh.h"
#include "objects/dispres.h"
#include "objects/objcolact.h"
#include "objects/objdispgui.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/res.h"
#include "objects/scrolllist.h"
#include "tests/support/res_fixture.h"

namespace {

struct SeenHit {
  Obj* object;
  float distance;
};
std::vector<SeenHit> gSeenHits;

int RecordHit(int event, Obj* actor, void*, void*) {
  if (event == 2) {
    const ObjHit& h = reinterpret_cast<ObjColAct*>(actor)->current;
    gSeenHits.push_back({h.object, h.distance});
  }
  return 1;
}

class DispUpdateTest : public resfix::ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    for (const char* name : {"shader0", "shader0_sk", "shaderS", "shaderS_sk"}) {
      MakeRes(RESSUB_SHADERPROGRAM, name);
    }
    gSeenHits.clear();
  }
  void TearDown() override {
    ObjShutdown();
    ResTest::TearDown();
  }
  ResNode* Under(ResNode* group, ResNode* res) {
    IListUnlink(&res->lnk);
    IListAppend(ResChildList(group), &res->lnk);
    return res;
  }
  static packwrite::Bytes OneJoint() {
    std::vector<packwrite::SkelJoint> joints(1);
    joints[0].name = "root";
    return packwrite::SkeletonPayload(joints);
  }
  // The resource group "duo" as a pack holds a scene actor of two meshes: the meshes "a" and
  // "b", a skeleton for the model and one for each mesh, and hit boxes for "a" only (one
  // triangle facing z around the origin, on joint 0).
  void Duo() {
    ResNode* group = MakeRes(RESSUB_GROUP, "duo");
    Under(group, MakeRes(RESSUB_SKEL, "duo", OneJoint()));
    for (const char* name : {"a", "b"}) {
      Under(group, MakeRes(RESSUB_DISP5, name,
                           packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), name)));
      Under(group, MakeRes(RESSUB_SKEL, name, OneJoint()));
    }
    packwrite::ColGroup box;
    box.name = "chest";
    box.radius = 2;
    box.triangles = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    Under(group,
          MakeRes(RESSUB_COL, "a", packwrite::CollisionPayload(COL_PAYLOAD_HITBOXES, {box}, "a")));
  }
};

TEST_F(DispUpdateTest, APartOfATwoMeshModelIsHitThroughTheUpdate) {
  Duo();
  // What a scene actor of two meshes asks for: skinned, with tracks, parts, collision.
  Obj* model = nullptr;
  ASSERT_EQ(
      0, ObjModelCreate(MODEL_KIND_GROUP, "duo", "duo", "crowd", 0, 0x0C | MODEL_COLLISION | 0x13,
                        nullptr, nullptr, 0, nullptr, "duo_col", &model));
  ASSERT_NE(nullptr, model);
  Obj* a = ObjFindNamed("a", OBJSUB_DISPRES, ObjChildList(ObjFindChildGroup(model)));
  ASSERT_NE(nullptr, a);
  ASSERT_TRUE(reinterpret_cast<ObjDispRes*>(a)->flags & DISPRES_HIT_SKELETON);
  ASSERT_TRUE(a->lnk.flags & OBJ_FLAG_INACTIVE);  // the walk passes the parts over

  // A projectile through the model's centre, from z = 5 down to z = -5.
  Obj* obj = nullptr;
  ObjColActCreate(&obj, 0, 0, OBJCOLACT_DISPATCH, 0, RecordHit, 0, 0, 0, 0);
  ASSERT_NE(nullptr, obj);
  ObjColAct* actor = reinterpret_cast<ObjColAct*>(obj);
  actor->prevPosition = Vec3{0, 0, 5};
  actor->position = Vec3{0, 0, -5};
  ObjUpdateAll(0);
  ObjColActDispatchHits();
  ASSERT_EQ(1u, gSeenHits.size());
  EXPECT_EQ(a, gSeenHits[0].object);
  EXPECT_EQ(model, ObjFindDispGroupOwner(gSeenHits[0].object));
  EXPECT_NEAR(5.0f, gSeenHits[0].distance, 1e-4f);
}

TEST_F(DispUpdateTest, AMeshIsBoundAtItsFirstUpdateWithTheFlagsOfItsProgram) {
  // The four singled-out programs put the object in the pre-light and fur lists.
  const struct {
    const char* program;
    uint32_t flags;
  } cases[] = {
      {"shader7", DISPRES_PRELIGHT | DISPRES_FUR},
      {"shader7_sk", DISPRES_PRELIGHT | DISPRES_FUR},
      {"shader37", DISPRES_PRELIGHT | DISPRES_FUR},
      {"shader37_sk", DISPRES_PRELIGHT | DISPRES_FUR},
      {"shader1", 0},
      {"shaderfur", 0},
  };
  ResNode* mesh =
      MakeRes(RESSUB_DISP5, "mesh", packwrite::DisplayPayload(packwrite::BoxMesh(1, 1, 1), "mesh"));
  for (const auto& c : cases) {
    Obj* obj = nullptr;
    ASSERT_EQ(0, ObjDispResCreate(&obj, mesh, MakeRes(RESSUB_SHADERPROGRAM, c.program), "m",
                                  OBJ_PLACE_APPEND));
    EXPECT_FALSE(obj->lnk.flags & OBJ_FLAG_BOUND);
    ObjUpdateAll(0);
    EXPECT_TRUE(obj->lnk.flags & OBJ_FLAG_BOUND) << c.program;
    EXPECT_EQ(c.flags, reinterpret_cast<ObjDispRes*>(obj)->flags & (DISPRES_PRELIGHT | DISPRES_FUR))
        << c.program;
  }
}

TEST_F(DispUpdateTest, ATextKeepsItsClipBoxSwipeAndDepthWriteThroughTheUpdate) {
  // A scrolling list ahead of its text in the tree: it sets the clip box before the text's
  // refresh of the same frame.
  Obj* text = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("t", "key", 0, 0, nullptr, nullptr, nullptr, &text, 0));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(text);
  uint32_t params[8] = {0};
  params[3] = text->oid;
  const float origin[3] = {1, 2, 3}, size[3] = {4, 5, 6}, border[3] = {0.5f, 0.25f, 0};
  Obj* list = nullptr;
  ASSERT_EQ(0, ObjScrollListCreate(params, origin, size, border, nullptr, ObjGetMainRoot(), &list));
  d->draw.swipe[4] = 0.75f;
  static_cast<DispMesh*>(ObjDispResGetTextRes(text)->data)->texture = 77;
  const uint32_t depthWrite = d->draw.renderFlags & DRAW_DEPTH_WRITE;
  // A text whose display flags ask for a root animation (as GUI image quads' do) looks for none:
  // its own resource lies in no group.
  Obj* animated = nullptr;
  ASSERT_EQ(0, ObjDispResCreateText("a", "key", DISPRES_ROOT_ANIM, 0, nullptr, nullptr, nullptr,
                                    &animated, 0));
  ObjUpdateAll(0);  // the first update binds them
  EXPECT_TRUE(animated->lnk.flags & OBJ_FLAG_BOUND);
  EXPECT_TRUE(text->lnk.flags & OBJ_FLAG_BOUND);
  EXPECT_EQ(77u, d->draw.textures[0]);  // its own texture: the binding adds none
  for (uint32_t flip : {0u, 1u}) {
    d->draw.renderFlags ^= flip * DRAW_DEPTH_WRITE;
    for (int frame = 0; frame < 2; frame++) ObjUpdateAll(0);
    EXPECT_EQ(1u, d->draw.clipWorld);
    EXPECT_EQ(3.0f, d->draw.clipOrigin.z);
    EXPECT_EQ(5.0f, d->draw.clipSize.y);
    EXPECT_EQ(0.25f, d->draw.clipBorder.y);
    EXPECT_EQ(0.75f, d->draw.swipe[4]);
    EXPECT_EQ(depthWrite ^ flip * DRAW_DEPTH_WRITE, d->draw.renderFlags & DRAW_DEPTH_WRITE);
    EXPECT_EQ(1, d->prepared);
  }
}

}  // namespace
