// The object kinds built as blocks by other subsystems: effect groups, attachments by id,
// resource holders, clip regions, projectiles' attachments, and the outline and render-option
// switches of display objects.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/frameclock.h"
#include "objects/dispappear.h"
#include "objects/dispres.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objgroup.h"
#include "objects/objgui.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objxform.h"
#include "objects/res.h"
#include "objects/resholder.h"
#include "objects/respack_layout.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"

using objfix::ObjectsTest;

namespace {

// The registry seen through ObjFxServices: groups "spark", "smoke", "b"; the list "sparks"
// always picks "b".
void FakeEffects() {
  ObjFxServices* s = ObjFxGetServices();
  s->listPick = [](const char* name) { return strcmp(name, "sparks") == 0 ? "b" : name; };
  s->find = [](const char* name, void**) {
    for (const char* n : {"spark", "smoke", "b"}) {
      if (strcmp(name, n) == 0) return 0;
    }
    return -1;
  };
}

class ObjKindsTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    FakeEffects();
  }
  void TearDown() override {
    *ObjFxGetServices() = ObjFxServices{};
    ObjectsTest::TearDown();
  }
  static ObjFxGroup* Fx(Obj* obj) { return reinterpret_cast<ObjFxGroup*>(obj); }
  static ObjDispRes* Disp(Obj* obj) { return reinterpret_cast<ObjDispRes*>(obj); }
  Obj* Display(Obj* parent) { return Make(OBJSUB_DISPRES, parent, sizeof(ObjDispRes)); }
  static Obj* LastChild(Obj* obj) {
    IListNode* head = ObjChildList(obj);
    return head->prev == head ? nullptr : ObjFromNode(head->prev);
  }
};

TEST_F(ObjKindsTest, EffectGroupWithoutANodeLeavesTheInsertionPointAtCamZeroLast) {
  Obj* cam1First = ObjGetCamMarker(1, 1);
  ObjSetInsertPoint(cam1First);
  Obj* fx = nullptr;
  ASSERT_EQ(0, ObjCreateFxGroup("spark", nullptr, &fx, 0x10, 0, nullptr, 1));
  ASSERT_NE(nullptr, fx);
  Obj* last = ObjGetCamMarker(0, 0);
  EXPECT_EQ(last, ObjGetInsertPoint());
  EXPECT_EQ(&fx->lnk, last->lnk.prev);  // before it (0x63)
  EXPECT_EQ(0x10u | OBJFX_LAUNCH, Fx(fx)->flags);
  // What is placed relative to the insertion point later follows it.
  Obj* later = nullptr;
  ASSERT_EQ(0, ObjCreate(&later, OBJSUB_GROUP, sizeof(ObjGroup), OBJ_PLACE_AFTER_INSERT));
  EXPECT_EQ(&later->lnk, last->lnk.next);
  Obj* after = nullptr;
  ASSERT_EQ(0, ObjCreateFxGroup("smoke", nullptr, &after, 0, OBJFX_CREATE_FIRST, nullptr, 0));
  EXPECT_EQ(&after->lnk, last->lnk.next);  // after it (0x62)
  EXPECT_EQ(0u, Fx(after)->flags);
}

TEST_F(ObjKindsTest, EffectGroupsResolveListsAndFailWithoutAGroup) {
  Obj* node = Folder("node");
  Obj* next = Folder("next");
  Obj* fx = nullptr;
  ASSERT_EQ(0, ObjCreateFxGroup("sparks", &node->lnk, &fx, 0, 12, nullptr, 1));
  EXPECT_EQ(&fx->lnk, node->lnk.next);
  EXPECT_EQ(&next->lnk, fx->lnk.next);
  EXPECT_STREQ("sparks", Fx(fx)->requested);
  EXPECT_STREQ("b", Fx(fx)->picked);
  EXPECT_NE(nullptr, ObjFindChildKan(fx));
  Obj* base = ObjFindChildVel(fx);
  ASSERT_NE(nullptr, base);
  EXPECT_STREQ("base", reinterpret_cast<ObjVel*>(base)->name);
  // Kill_FXGROUP matches the picked name, not the requested one.
  EXPECT_EQ(0, ObjKillFxGroupByName("sparks"));
  EXPECT_FALSE(fx->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_EQ(0, ObjKillFxGroupByName("B"));
  EXPECT_TRUE(fx->lnk.flags & OBJ_FLAG_DEAD);

  // A child-list head as the node: the first child.
  Obj* first = nullptr;
  ASSERT_EQ(0, ObjCreateFxGroupBase("smoke", ObjChildList(node), &first));
  EXPECT_EQ(&first->lnk, ObjChildList(node)->next);
  EXPECT_EQ(static_cast<uint32_t>(OBJFX_LAUNCH), Fx(first)->flags);
  EXPECT_NE(nullptr, ObjFindChildVel(first));

  Obj* none = node;
  EXPECT_EQ(-1, ObjCreateFxGroup("fog", &node->lnk, &none, 0, 0, nullptr, 1));
  EXPECT_EQ(nullptr, none);
  *ObjFxGetServices() = ObjFxServices{};  // no registry: no effect group
  EXPECT_EQ(-1, ObjCreateFxGroup("spark", &node->lnk, &none, 0, 0, nullptr, 1));

  // A program that is not there: logged, the object killed, nothing handed back.
  FakeEffects();
  ASSERT_EQ(0, ObjCreateFxGroup("spark", &next->lnk, &none, 0, 0, "NoSuchProgram", 1));
  EXPECT_EQ(nullptr, none);
  ASSERT_EQ(OBJSUB_FXGROUP, next->lnk.next->sub);
  EXPECT_TRUE(next->lnk.next->flags & OBJ_FLAG_DEAD);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("COULD NOT FIND PROGRAM NoSuchProgram"));
}

TEST_F(ObjKindsTest, ClipRegionAsChildMovesWithItsTargetAsSiblingStays) {
  Obj* target = Folder("target");
  Obj* vel = Make(OBJSUB_VEL, target, sizeof(ObjVel));
  ObjVel* v = reinterpret_cast<ObjVel*>(vel);
  v->position = Vec3{5, 0, 0};
  ObjVelBuildMatrix(v);
  ASSERT_EQ(0, ObjCreateClipRegion(target, 0, 0, 1, 1, 1));
  ASSERT_EQ(0, ObjCreateClipRegion(target, 0, 0, 1, 1, 0));
  Obj* child = ObjFindChildBySub(target, OBJSUB_CLIP_REGION);
  Obj* sibling = ObjNextSibling(target);
  ASSERT_NE(nullptr, child);
  ASSERT_NE(nullptr, sibling);
  Vec3 at;
  ObjGetWorldTransform(OBJ_MOTION_WORLD, child, nullptr, &at, nullptr, nullptr);
  EXPECT_FLOAT_EQ(5, at.x);
  ObjGetWorldTransform(OBJ_MOTION_WORLD, sibling, nullptr, &at, nullptr, nullptr);
  EXPECT_FLOAT_EQ(0, at.x);
}

TEST_F(ObjKindsTest, AttachmentsByIdTakeTheirTargetsNameAndPlace) {
  Obj* target = Folder("tgt");
  Obj* follower = Folder("follower");
  Obj* att = nullptr;
  ASSERT_EQ(0,
            ObjCreateAttachmentById(&att, nullptr, target->oid, 1, 7, 1, ObjChildList(follower)));
  ObjAttachment* a = reinterpret_cast<ObjAttachment*>(att);
  EXPECT_STREQ("tgt", a->name);
  EXPECT_EQ(target->oid, a->target);
  EXPECT_EQ(1, a->jointSet);
  EXPECT_EQ(7, a->jointIndex);
  EXPECT_FLOAT_EQ(1.0f, a->upright);
  EXPECT_EQ(att, ObjFirstChild(follower));
  Obj* offset = ObjFindChildVel(att);
  ASSERT_NE(nullptr, offset);
  EXPECT_STREQ("offset", reinterpret_cast<ObjVel*>(offset)->name);
  // A given name; no node leaves it unlinked; a target that is gone gives an empty name.
  Obj* named = nullptr;
  ASSERT_EQ(0, ObjCreateAttachmentById(&named, "mine", 123456, 0, 0, 0, nullptr));
  EXPECT_STREQ("mine", reinterpret_cast<ObjAttachment*>(named)->name);
  EXPECT_EQ(nullptr, ObjGetParent(named));
  EXPECT_EQ(nullptr, ObjFindChildVel(named));
  Obj* orphan = nullptr;
  ASSERT_EQ(0, ObjCreateAttachmentById(&orphan, nullptr, 123456, 0, 0, 0, &target->lnk));
  EXPECT_STREQ("", reinterpret_cast<ObjAttachment*>(orphan)->name);
  EXPECT_EQ(&orphan->lnk, target->lnk.next);
  ObjDiscardUnlinked(named);
}

TEST_F(ObjKindsTest, ProjectileLeavesAnAttachmentToItsActorAsTheObjectsLastChild) {
  for (uint32_t attachFlags : {0x1u, 0x100u}) {
    Obj* obj = Display(nullptr);
    Obj* vel = Make(OBJSUB_VEL, obj, sizeof(ObjVel));
    Obj* other = Folder("other", 1, obj);
    Obj* actor = nullptr;
    ASSERT_EQ(0, ObjProjectileCreate(&actor, obj, attachFlags, 0, 0, 1000, 0, 0, 0, 0, nullptr));
    ASSERT_NE(nullptr, actor);
    Obj* last = LastChild(obj);
    ASSERT_NE(nullptr, last);
    ASSERT_EQ(OBJSUB_ATTACHMENT, last->lnk.sub);
    ObjAttachment* a = reinterpret_cast<ObjAttachment*>(last);
    EXPECT_EQ(actor->oid, a->target);
    EXPECT_EQ((attachFlags & 0xFF) ? static_cast<uint32_t>(OBJATTACH_LOST_KILL_FOLLOWER) : 0u,
              a->flags);
    // The motion children went to the actor; the others and the attachment stayed.
    EXPECT_EQ(actor, ObjGetParent(vel));
    EXPECT_EQ(obj, ObjGetParent(other));
  }
}

TEST_F(ObjKindsTest, ResourceHoldersEmbedTheirResourceAndAreFoundByItsType) {
  Obj* owner = Folder("owner");
  Obj* holder = nullptr;
  ASSERT_EQ(0, ObjCreateResHolder(&holder, RESSUB_KAN, 40, ObjChildList(owner)));
  ResNode* res = ObjResHolderGetRes(holder);
  ASSERT_NE(nullptr, res);
  EXPECT_EQ(RESSUB_KAN, res->lnk.sub);
  EXPECT_EQ(2, res->lnk.type);
  EXPECT_EQ(40u, res->dataSize);
  const uint8_t* payload = static_cast<const uint8_t*>(res->data);
  EXPECT_GE(payload, reinterpret_cast<const uint8_t*>(holder) + sizeof(ObjResHolder));
  for (int i = 0; i < 40; i++) EXPECT_EQ(0, payload[i]);
  Obj* group = nullptr;
  ASSERT_EQ(0, ObjCreateKanGroupHolder(&group, 3, 2, ObjChildList(owner)));
  EXPECT_EQ(holder, ObjFindChildResOfType(owner, RESSUB_KAN));
  EXPECT_EQ(group, ObjFindChildResOfType(owner, RESSUB_GROUP));
  EXPECT_EQ(nullptr, ObjFindChildResOfType(owner, RESSUB_IMG1));
  ResNode* g = ObjResHolderGetRes(group);
  int members = 0;
  for (IListNode* n = ResChildList(g)->next; n != ResChildList(g); n = n->next) {
    ResNode* kan = ResFromNode(n);
    EXPECT_EQ(RESSUB_KAN, kan->lnk.sub);
    EXPECT_EQ(static_cast<size_t>(packfmt::kKanKeys + 3 * packfmt::kKanKeySize), kan->dataSize);
    EXPECT_EQ(3, packfmt::GetU16(static_cast<const uint8_t*>(kan->data) + packfmt::kKanCount));
    members++;
  }
  EXPECT_EQ(2, members);
  // Without a list: after the insertion point.
  ObjSetInsertPoint(owner);
  Obj* loose = nullptr;
  ASSERT_EQ(0, ObjCreateResHolder(&loose, RESSUB_CAM, 8, nullptr));
  EXPECT_EQ(&loose->lnk, owner->lnk.next);
  // Freed with their objects, members and all.
  const uint32_t groupId = group->oid;
  ObjKill(owner);
  ObjKill(loose);
  EXPECT_EQ(0, ObjFreeKilled());
  EXPECT_EQ(nullptr, ObjGetById(groupId));
}

TEST_F(ObjKindsTest, RenderOptionsReachDisplayObjectsBelowFoldersButNotBelowDisplayObjects) {
  Obj* folder = Folder("folder");
  Obj* d1 = Display(folder);
  Obj* nested = Display(d1);
  Obj* sub = Folder("sub", 1, folder);
  Obj* d3 = Display(sub);
  Disp(d1)->flags = 0x1000 | DISPRES_CASTS_SHADOW;
  Disp(nested)->flags = 0x1000;
  EXPECT_EQ(2, ObjDispResSetRenderOptions(folder, 0x2000, 1, 0, 1));
  for (Obj* d : {d1, d3}) {
    EXPECT_EQ(0x2000u | 0x100000u | DISPRES_RECEIVES_SHADOW, Disp(d)->flags) << d->oid;
  }
  EXPECT_EQ(0x1000u, Disp(nested)->flags);
  EXPECT_EQ(1, ObjDispResSetRenderOptions(nested, 0, 0, 1, 0));
  EXPECT_EQ(static_cast<uint32_t>(DISPRES_CASTS_SHADOW), Disp(nested)->flags);
}

TEST_F(ObjKindsTest, OutlineTakesTheObjectOutOfItsViewAndBack) {
  RecordRender();
  ASSERT_EQ(0, ObjSetInsertPointCam(2, 0));
  Obj* obj = nullptr;
  ASSERT_EQ(0, ObjCreate(&obj, OBJSUB_DISPRES, sizeof(ObjDispRes), OBJ_PLACE_BEFORE_INSERT));
  ASSERT_EQ(0, ObjRenderAdd(obj, 3));
  const float values[7] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
  EXPECT_EQ(0, ObjDispResSetOutline(obj, 1, values, 2.0f));
  ObjDispRes* d = Disp(obj);
  EXPECT_TRUE(d->flags & DISPRES_OUTLINE);
  EXPECT_FLOAT_EQ(2.0f, d->outlineWidth);
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f}, fill[4] = {0.5f, 0.6f, 0.7f, 0.0f};
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(colour[i], d->outlineColour[i]);
    EXPECT_FLOAT_EQ(fill[i], d->fillColour[i]);
  }
  const std::vector<std::pair<int, uint32_t>> removed = {{2, obj->oid}};
  EXPECT_EQ(removed, objfix::gRenderLog.removed);
  EXPECT_EQ(2u, objfix::gRenderLog.added.size());
  EXPECT_TRUE(obj->state & OBJ_STATE_IN_VIEW);
  EXPECT_EQ(0, ObjDispResSetOutline(obj, 0, nullptr, 0));
  EXPECT_FALSE(d->flags & DISPRES_OUTLINE);
  EXPECT_EQ(-1, ObjDispResSetOutline(nullptr, 1, values, 1));
}

}  // namespace
