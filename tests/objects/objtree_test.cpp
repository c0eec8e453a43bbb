// The object tree: ids, the root layout, kill and free, searches and walks.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/hashtable2d.h"
#include "stores/sys.h"
#include "datatypes/programlist.h"
#include "objects/ground.h"
#include "objects/obj.h"
#include "objects/res.h"
#include "objects/obj_lib.h"
#include "objects/objcolact.h"
#include "objects/objiter.h"
#include "objects/objprogram.h"
#include "objects/objvel.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"

namespace {

using objfix::ObjectsTest;
using Strs = std::vector<std::string>;

TEST_F(ObjectsTest, IdsKillsAndTheFreePass) {
  Obj* a = Folder("a");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1u, a->oid);
  EXPECT_EQ(OBJ_FLAG_HAS_CHILDREN, a->lnk.flags);
  EXPECT_EQ(0, ObjKill(nullptr));

  Obj* child = Folder("child", 0, a);
  Obj* grandchild = Folder("grandchild", 0, child);
  Obj* sibling = Folder("sibling", 0, a);
  // A descendant that was dead already keeps its subtree as it was.
  ASSERT_EQ(0, ObjKill(child));
  grandchild->lnk.flags &= ~(OBJ_FLAG_INACTIVE | OBJ_FLAG_DEAD);
  EXPECT_EQ(0, ObjKill(a));
  EXPECT_TRUE(sibling->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_FALSE(grandchild->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_EQ(OBJ_KILL_DEAD, ObjKill(a));

  // A killed object is found until the free pass.
  EXPECT_EQ(a, ObjGetById(a->oid));
  EXPECT_EQ(0, ObjFreeKilled());
  EXPECT_EQ(nullptr, ObjGetById(1));
  EXPECT_EQ(nullptr, ObjGetById(4));
  EXPECT_TRUE(ObjGetMainRoot()->next == ObjGetMainRoot());

  // Ids are not reused; after 0xFFFFFFFF comes 2000.
  EXPECT_EQ(5u, Folder("b")->oid);
  gObj.idCounter = 0xFFFFFFFEu;
  EXPECT_EQ(0xFFFFFFFFu, Folder("c")->oid);
  EXPECT_EQ(2000u, Folder("d")->oid);

  // Dead objects that no kill announced are a lockup, and freed all the same.
  ObjGetRoot()->lnk.flags |= OBJ_FLAG_DEAD;
  ObjFreeKilled();
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("LOCKUP: 1050"));
  EXPECT_EQ(nullptr, ObjGetById(5));

  // Not an object.
  IListNode head;
  IListInit(&head);
  EXPECT_EQ(-1, ObjKill(reinterpret_cast<Obj*>(&head)));
}

// The free pass frees an object without children or release step where its walk finds it, the
// others from the killed list; either way the objects are freed in the order of the walk (the
// main root with its child lists, then the detached root), children before their parent, each
// top-level one from the killed list, and a release step finds the dead objects after its own
// out of the tree already.
struct FreeLog {
  std::vector<uint32_t> freed;
  std::vector<bool> fromKilled;
  Obj* later = nullptr;
  bool laterInMainRoot = true;
};
FreeLog gFreeLog;

bool InList(const IListNode* head, const Obj* obj) {
  for (const IListNode* n = head->next; n != head; n = n->next) {
    if (n == &obj->lnk) return true;
  }
  return false;
}

TEST_F(ObjectsTest, TheFreePassFreesInTheOrderOfTheWalk) {
  gFreeLog = FreeLog{};
  ObjGetRenderServices()->removeEverywhere = [](Obj* obj) {
    gFreeLog.freed.push_back(obj->oid);
    gFreeLog.fromKilled.push_back(InList(&gObj.killed, obj));
  };
  ObjGetSubtypeOps(OBJSUB_MARKER)->release = [](Obj*) {
    gFreeLog.laterInMainRoot = InList(ObjGetMainRoot(), gFreeLog.later);
  };
  Obj* a = Folder("a");
  Obj* marker = Make(OBJSUB_MARKER, nullptr, sizeof(ObjGroup));
  Obj* c = Folder("c");
  Obj* live = Folder("live");
  Obj* deadChild = Folder("deadChild", 0, live);
  Obj* parent = Folder("parent");
  Obj* child = Folder("child", 0, parent);
  Obj* detached = Folder("detached", 0);
  IListAppend(ObjGetDetachedRoot(), &detached->lnk);
  gFreeLog.later = c;
  for (Obj* obj : {a, marker, c, deadChild, parent, detached}) ASSERT_EQ(0, ObjKill(obj));
  const std::vector<uint32_t> order = {a->oid,     marker->oid, c->oid,       deadChild->oid,
                                       child->oid, parent->oid, detached->oid};
  const uint32_t liveId = live->oid;

  EXPECT_EQ(0, ObjFreeKilled());
  EXPECT_EQ(order, gFreeLog.freed);
  EXPECT_EQ((std::vector<bool>{true, true, true, true, false, true, true}), gFreeLog.fromKilled);
  EXPECT_FALSE(gFreeLog.laterInMainRoot);
  for (uint32_t id : order) EXPECT_EQ(nullptr, ObjGetById(id));
  EXPECT_EQ((Strs{"live"}), Names(ObjGetMainRoot()));
  EXPECT_EQ(nullptr, ObjFirstChild(ObjGetById(liveId)));
  EXPECT_TRUE(ObjGetDetachedRoot()->next == ObjGetDetachedRoot());
  EXPECT_TRUE(gObj.killed.next == &gObj.killed);
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("LOCKUP"));
}

// The id lookup against a plain record of what lives: objects made in runs and freed in any
// order while a long-lived block of ids stays, across the growth of the lookup and the ids past
// the top of a 32-bit half; every live id finds its object, every freed one nothing.
TEST_F(ObjectsTest, IdLookupAcrossCreationAndFreeingInAnyOrder) {
  std::mt19937 rng(74);
  std::map<uint32_t, Obj*> live;
  std::vector<uint32_t> freed;
  auto make = [&](int n) {
    for (int i = 0; i < n; i++) {
      Obj* obj = nullptr;
      ASSERT_EQ(0, ObjCreateUnlinked(&obj, OBJSUB_GROUP, sizeof(ObjGroup)));
      ASSERT_NE(nullptr, obj);
      live[obj->oid] = obj;
    }
  };
  auto drop = [&](uint32_t id) {
    ObjDiscardUnlinked(live[id]);
    live.erase(id);
    freed.push_back(id);
  };
  auto check = [&](const char* when) {
    for (const auto& [id, obj] : live) ASSERT_EQ(obj, ObjGetById(id)) << when << ": id " << id;
    for (uint32_t id : freed) ASSERT_EQ(nullptr, ObjGetById(id)) << when << ": freed id " << id;
  };
  make(1500);  // stays to the end
  size_t most = 0;
  const uint32_t lastKept = live.rbegin()->first;
  for (int round = 0; round < 12; round++) {
    if (round == 6) gObj.idCounter = 0x7FFFFF00u;
    make(1000 + static_cast<int>(rng() % 1500));
    most = std::max(most, live.size());
    std::vector<uint32_t> churn;
    for (const auto& entry : live)
      if (entry.first > lastKept) churn.push_back(entry.first);
    std::shuffle(churn.begin(), churn.end(), rng);
    // Freed in random order, in id order, and from the top down.
    const size_t n = churn.size() * 3 / 4;
    churn.resize(n);
    if (round % 3 == 1) std::sort(churn.begin(), churn.end());
    if (round % 3 == 2) std::sort(churn.rbegin(), churn.rend());
    for (uint32_t id : churn) drop(id);
    check("after a round");
  }
  EXPECT_GT(most, 4096u);  // the lookup grew past its first size
  while (live.size() > 1500) drop(live.rbegin()->first);
  check("back to the long-lived block");
  for (uint32_t id = 1; id <= lastKept; id++) {
    if (live.count(id)) drop(id);
  }
  check("all freed");
}

TEST_F(ObjectsTest, CreationPlacesByTheLowFourBits) {
  EXPECT_EQ(-1, ObjCreate(nullptr, OBJSUB_GROUP, sizeof(ObjGroup), 1));
  Obj* obj = nullptr;
  EXPECT_EQ(-1, ObjCreate(&obj, OBJSUB_COUNT, sizeof(ObjGroup), 1));
  EXPECT_EQ(-1, ObjCreate(&obj, OBJSUB_GROUP, sizeof(Obj) - 1, 1));

  Obj* a = Folder("a", 2);  // no insertion point: appended
  Obj* b = Folder("b", 3);
  Obj* loose = Folder("loose", 0x20);
  EXPECT_EQ(loose->lnk.next, &loose->lnk);
  IListAppend(ObjGetDetachedRoot(), &loose->lnk);  // placed by the caller (and freed with it)
  ObjSetInsertPoint(a);
  Folder("after a", 2);
  Folder("before a", 3);
  EXPECT_EQ((Strs{"before a", "a", "after a", "b"}), Names(ObjGetMainRoot()));
  (void)b;

  // Children first; the new-object tag; creation flag 0x80 leaves the body as it was.
  ObjSetNewTag(2);
  Obj* first = Folder("first", 0x41);
  EXPECT_EQ(OBJ_FLAG_HAS_CHILDREN | OBJ_FLAG_CHILDREN_FIRST | 0x20, first->lnk.flags);
  ObjSetNewTag(0);
  ObjKill(first);
  ObjFreeKilled();
  Obj* reused = Folder("fresh", 0x81);
  EXPECT_EQ(OBJ_FLAG_HAS_CHILDREN, reused->lnk.flags);

  // Motion channels start at the identity, velocity channels with unit scale.
  ObjVel* vel = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, a, sizeof(ObjVel)));
  EXPECT_EQ(1.0f, vel->motion.matrix.rot.m[0]);
  EXPECT_EQ(1.0f, vel->motion.matrix.rot.m[8]);
  EXPECT_EQ(1.0f, vel->scale.y);
}

TEST_F(ObjectsTest, RootLayoutCamerasAndTheInsertionPoint) {
  ASSERT_EQ(0, ObjCreateRoots());
  Strs expected = {"dispatchers", "colas", "phys2dJoints", "phys3dJoints"};
  for (int slot = 0; slot < 8; ++slot) {
    expected.push_back(slot < 7 ? "cam" + std::to_string(slot) : "concam");
    expected.push_back("cam" + std::to_string(slot) + "_first");
    expected.push_back("cam" + std::to_string(slot) + "_last");
  }
  expected.push_back("lights");
  expected.push_back("lastMrk");
  EXPECT_EQ(expected, Names(ObjGetMainRoot()));

  Obj* lights = ObjFindNamed("LIGHTS", OBJSUB_GROUP, nullptr);
  ASSERT_NE(nullptr, lights);
  Strs groups = Names(ObjChildList(lights));
  ASSERT_EQ(257u, groups.size());
  EXPECT_EQ("light_groupG", groups[0]);
  EXPECT_EQ("light_group255", groups[256]);
  EXPECT_EQ(ObjChildList(ObjFindNamed("light_group7", OBJSUB_GROUP, nullptr)), ObjGetLightGroup(7));

  EXPECT_EQ(0x20u, reinterpret_cast<ObjCamera*>(ObjGetCam(0))->flags);
  EXPECT_EQ(0x4u, reinterpret_cast<ObjCamera*>(ObjGetCam(1))->flags);
  EXPECT_EQ(0x16u, reinterpret_cast<ObjCamera*>(ObjGetCam(7))->flags);
  EXPECT_EQ(ObjFindNamed("cam0_last", 0, nullptr), ObjGetInsertPoint());

  // Placement 3 lands in camera slot 0's range, in creation order.
  Folder("x", 3);
  Folder("y", 3);
  Strs top = Names(ObjGetMainRoot());
  auto at = std::find(top.begin(), top.end(), "cam0_first");
  ASSERT_NE(top.end(), at);
  EXPECT_EQ((Strs{"cam0_first", "x", "y", "cam0_last"}), Strs(at, at + 4));

  // A slot whose camera is gone answers the index-th camera of the main root list.
  ObjKill(ObjGetCam(2));
  ObjFreeKilled();
  EXPECT_EQ(ObjFindNamed("cam3", OBJSUB_CAM, nullptr), ObjGetCam(2));
  EXPECT_EQ(nullptr, ObjGetCam(7 + 1));
  EXPECT_EQ(-1, ObjSetInsertPointCam(8, 1));
  EXPECT_EQ(0, ObjSetInsertPointByName("cam5_f*"));
  EXPECT_EQ(ObjFindNamed("cam5_first", 0, nullptr), ObjGetInsertPoint());
  EXPECT_EQ(-1, ObjSetInsertPointByName("nothing*"));
}

// The camera a slot looks through, by name, to set it up from again later: "cam2d", the lens
// every slot starts with, when it has none (a world reset leaves none) or there is no camera.
TEST_F(ObjectsTest, CameraResourceNameOfASlot) {
  ASSERT_EQ(0, ObjCreateRoots());
  ResNode page{};
  strcpy(page.name, "demo_cam");
  reinterpret_cast<ObjCamera*>(ObjGetCam(0))->resource = &page;
  EXPECT_STREQ("demo_cam", ObjCamResName(0));
  EXPECT_STREQ("cam2d", ObjCamResName(1));
  EXPECT_STREQ("cam2d", ObjCamResName(8));
  reinterpret_cast<ObjCamera*>(ObjGetCam(0))->resource = nullptr;
}

// Handles into freed objects go with them: the insertion point, the root folders.
TEST_F(ObjectsTest, FreedHandlesAreForgotten) {
  Obj* anchor = Folder("anchor");
  ObjSetInsertPoint(anchor);
  ObjKill(anchor);
  ObjFreeKilled();
  EXPECT_EQ(nullptr, ObjGetInsertPoint());
  Folder("after", 3);
  ASSERT_EQ(0, ObjCreateRoots());
  ASSERT_EQ(0, ObjReset(0));
  EXPECT_EQ(nullptr, ObjGetInsertPoint());
  EXPECT_EQ(nullptr, ObjGetDispatchers());
  EXPECT_EQ(nullptr, ObjGetCam(0));
  EXPECT_EQ(ObjGetMainRoot()->next, ObjGetMainRoot());
  Folder("fresh", 3);
  EXPECT_EQ((Strs{"fresh"}), Names(ObjGetMainRoot()));
}

TEST_F(ObjectsTest, KillByTag) {
  ASSERT_EQ(0, ObjCreateRoots());
  ObjSetNewTag(1);
  Obj* tagged = Folder("tagged", 3);
  Obj* keptTagged = Folder("kept", 3);
  keptTagged->lnk.flags |= OBJ_FLAG_KEPT;
  Obj* program = Make(OBJSUB_EXECONTEXT, nullptr, sizeof(ObjExeContext), 0);
  IListAppend(ObjGetDispatchers(), &program->lnk);
  Obj* keptProgram = Make(OBJSUB_EXECONTEXT, nullptr, sizeof(ObjExeContext), 0);
  IListAppend(ObjGetDispatchers(), &keptProgram->lnk);
  keptProgram->lnk.flags |= OBJ_FLAG_KEPT;
  ObjSetNewTag(0);
  Obj* light = Make(OBJSUB_LIGHTRES, nullptr, sizeof(ObjGroup), 0);
  IListAppend(ObjGetLightGroup(3), &light->lnk);
  Obj* untagged = Folder("untagged", 3);
  const uint32_t lightId = light->oid;
  auto dead = [](Obj* o) { return (o->lnk.flags & OBJ_FLAG_DEAD) != 0; };

  ObjKillByTag(-2);
  ObjKillByTag(2);
  EXPECT_FALSE(dead(tagged));
  ObjKillByTag(5);  // the two low bits: tag 1
  EXPECT_TRUE(dead(tagged));
  EXPECT_FALSE(dead(keptTagged));
  EXPECT_FALSE(dead(program));  // not at the top level

  ObjKillByTag(-1);
  EXPECT_TRUE(dead(program));
  EXPECT_FALSE(dead(keptProgram));
  EXPECT_FALSE(dead(keptTagged));
  EXPECT_TRUE(dead(light));
  EXPECT_FALSE(dead(untagged));
  EXPECT_FALSE(dead(ObjFindNamed("dispatchers", 0, nullptr)));
  ObjFreeKilled();
  EXPECT_EQ(nullptr, ObjGetById(lightId));
}

TEST_F(ObjectsTest, FreedRootFoldersLeaveNoHandleForKillByTag) {
  // A world reset after root folders were freed (a second start of the object system frees
  // and remakes them): the kill must not walk the freed lists.
  ASSERT_EQ(0, ObjCreateRoots());
  Obj* lights = ObjFindNamed("lights", 0, nullptr);
  Obj* dispatchers = ObjFindNamed("dispatchers", 0, nullptr);
  ASSERT_TRUE(lights && dispatchers);
  ObjKill(lights);
  ObjKill(dispatchers);
  ObjFreeKilled();
  EXPECT_EQ(nullptr, ObjGetLightGroup(0));
  EXPECT_EQ(nullptr, ObjGetLightGroup(-1));
  EXPECT_EQ(nullptr, ObjGetLightGroup(OBJ_LIGHT_GROUPS - 1));
  EXPECT_EQ(nullptr, ObjGetDispatchers());
  EXPECT_EQ(0, ObjKillByTag(-1));
  ObjFreeKilled();
}

TEST_F(ObjectsTest, NamesBySubtype) {
  ASSERT_EQ(0, ObjCreateRoots());
  ObjVel* vel = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, nullptr, sizeof(ObjVel)));
  strcpy(vel->name, "base");
  const struct {
    Obj* obj;
    const char* name;
  } cases[] = {
      {ObjGetCam(4), "cam4"},
      {ObjFindNamed("lastMrk", OBJSUB_MARKER, nullptr), "lastMrk"},
      {&vel->obj, "base"},
      {Make(OBJSUB_COLACT, nullptr, sizeof(ObjColAct)), nullptr},
      {Make(OBJSUB_EXECONTEXT, nullptr, sizeof(ObjExeContext)), nullptr},
  };
  for (const auto& c : cases) {
    const char* name = ObjGetName(&c.obj->lnk);
    EXPECT_STREQ(c.name, name) << ObjSubtypeName(c.obj->lnk.sub);
  }
  EXPECT_EQ(std::string::npos, testenv::ReadGameLog().find("LOCKUP"));
  // No creator makes OBJSUB_DATA: asking for its name is a lockup.
  EXPECT_EQ(nullptr, ObjGetName(&Make(OBJSUB_DATA)->lnk));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("LOCKUP: 1125\n"));
  EXPECT_STREQ("OBJSUB_PHYS3DJOINT", ObjSubtypeName(40));
  EXPECT_STREQ("?", ObjSubtypeName(41));
}

TEST_F(ObjectsTest, FindByName) {
  Obj* a = Folder("Alpha");
  Folder("beta");
  Make(OBJSUB_EXECONTEXT, nullptr, sizeof(ObjExeContext));  // nameless
  Obj* inner = Folder("alpha", 0, a);
  Obj* detached = nullptr;
  ObjCreateUnlinked(&detached, OBJSUB_GROUP, sizeof(ObjGroup));
  strcpy(reinterpret_cast<ObjGroup*>(detached)->name, "hidden");
  IListAppend(ObjGetDetachedRoot(), &detached->lnk);

  EXPECT_EQ(inner, ObjFindByName(nullptr, 0, "ALPHA", 1));  // pre-order: the child second
  EXPECT_EQ(OBJSUB_EXECONTEXT, ObjFindByName(&ObjGetRoot()->lnk, 0, nullptr, 2)->lnk.sub);
  EXPECT_EQ(OBJSUB_EXECONTEXT, ObjFindByName(nullptr, 0, "", 0)->lnk.sub);
  EXPECT_EQ(a, ObjFindByName(nullptr, OBJSUB_GROUP, "alpha", 0));
  EXPECT_EQ(detached, ObjFindByName(nullptr, 0, "HIDDEN", 0));
  EXPECT_EQ(nullptr, ObjFindByName(nullptr, OBJSUB_VEL, "alpha", 0));
  EXPECT_EQ(inner, ObjFindNamed("ALPHA", 0, ObjChildList(a)));
  EXPECT_EQ(detached, ObjFindNamed("hidden", OBJSUB_GROUP, nullptr));
  EXPECT_EQ(nullptr, ObjFindNamed(nullptr, 0, nullptr));
  EXPECT_EQ(inner, ObjFindChildById(a, inner->oid));
  EXPECT_EQ(nullptr, ObjFindChildById(a, a->oid));
}

TEST_F(ObjectsTest, CheckLinks) {
  Obj* a = Folder("a");
  Folder("b");
  EXPECT_EQ(0, ObjCheckLinks(a, OBJSUB_GROUP));
  EXPECT_EQ(-2, ObjCheckLinks(a, OBJSUB_VEL));
  IListNode stranger = {nullptr, nullptr, 7, 0, 0};
  IListNode* next = a->lnk.next;
  a->lnk.next = &stranger;
  EXPECT_EQ(-3, ObjCheckLinks(a, 0));
  stranger.prev = &a->lnk;
  EXPECT_EQ(-4, ObjCheckLinks(a, 0));
  a->lnk.next = next;
  IListNode* prev = a->lnk.prev;
  a->lnk.prev = nullptr;
  EXPECT_EQ(-5, ObjCheckLinks(a, 0));
  stranger.next = &a->lnk;
  a->lnk.prev = &stranger;
  EXPECT_EQ(-6, ObjCheckLinks(a, 0));
  a->lnk.prev = prev;
  EXPECT_EQ(-1, ObjCheckLinks(nullptr, 0));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("LOCKUP: -6"));
}

// Records the names of the objects a walk visits; a name in stopAt answers -1.
struct WalkLog {
  Strs seen;
  std::string stopAt;
};
static int Visit(Obj* obj, void* user) {
  WalkLog* log = static_cast<WalkLog*>(user);
  log->seen.push_back(reinterpret_cast<ObjGroup*>(obj)->name);
  return log->seen.back() == log->stopAt ? -1 : 0;
}

TEST_F(ObjectsTest, Walks) {
  Obj* a = Folder("a");
  Folder("a1", 0, a);
  Obj* a2 = Folder("a2", 0, a);
  Folder("a21", 0, a2);
  Obj* b = Folder("b", 0x41);  // children first
  Folder("b1", 0, b);
  Folder("b2", 0, b);
  Obj* c = Folder("c");
  c->lnk.flags |= OBJ_FLAG_INACTIVE;
  Folder("c1", 0, c);
  Obj* hidden = nullptr;
  ObjCreateUnlinked(&hidden, OBJSUB_GROUP, sizeof(ObjGroup));
  strcpy(reinterpret_cast<ObjGroup*>(hidden)->name, "hidden");
  IListAppend(ObjGetDetachedRoot(), &hidden->lnk);

  WalkLog list;
  EXPECT_EQ(0, ObjWalkList(Visit, &list, ObjGetMainRoot()));
  EXPECT_EQ((Strs{"a", "a1", "a2", "a21", "b1", "b2", "b"}), list.seen);

  // The main walk visits inactive objects and reaches the detached root list too.
  WalkLog all;
  ObjWalkMain(Visit, &all, 0, 0);
  EXPECT_EQ((Strs{"a", "a1", "a2", "a21", "b1", "b2", "b", "c", "c1", "hidden"}), all.seen);

  // A negative result ends the list that holds the object (the owner of a children-first list
  // is still visited); at the top level it ends the walk.
  WalkLog stopped{{}, "b1"};
  ObjWalkMain(Visit, &stopped, 0, 0);
  EXPECT_EQ((Strs{"a", "a1", "a2", "a21", "b1", "b", "c", "c1", "hidden"}), stopped.seen);
  WalkLog top{{}, "b"};
  ObjWalkMain(Visit, &top, 0, 0);
  EXPECT_EQ((Strs{"a", "a1", "a2", "a21", "b1", "b2", "b"}), top.seen);
  WalkLog listStop{{}, "a1"};
  EXPECT_EQ(-1, ObjWalkList(Visit, &listStop, ObjChildList(a)));

  // Depth limit 2 does not enter level 2; dead objects are passed over on request.
  ObjKill(a2);
  WalkLog limited;
  ObjWalkMain(Visit, &limited, 2, OBJ_WALK_SKIP_DEAD);
  EXPECT_EQ((Strs{"a", "a1", "b1", "b2", "b", "c", "c1", "hidden"}), limited.seen);
}

TEST_F(ObjectsTest, IteratorFiltersAndEnds) {
  Obj* a = Folder("a");
  Obj* v1 = Make(OBJSUB_VEL, a, sizeof(ObjVel));
  Obj* a1 = Folder("a1", 0, a);
  Obj* v2 = Make(OBJSUB_VEL, a1, sizeof(ObjVel));
  Obj* v3 = Make(OBJSUB_VEL, nullptr, sizeof(ObjVel));
  Folder("b");

  ObjIter it = {};
  std::vector<Obj*> found;
  const uint32_t bySub = OBJITER_SUBTYPE | OBJSUB_VEL;
  for (IListNode* n = ObjIterNext(&it, bySub | OBJITER_START, ObjGetMainRoot()->next); n;
       n = ObjIterNext(&it, bySub, n)) {
    found.push_back(ObjFromNode(n));
  }
  EXPECT_EQ((std::vector<Obj*>{v1, v2, v3}), found);

  // Started on a1 with the end at the start: round the ring once, back to a1.
  it = ObjIter{};
  Strs ring;
  const uint32_t byName = OBJITER_NAME | OBJITER_NO_DESCENT;
  it.pattern = "*";
  for (IListNode* n = ObjIterNext(&it, byName | OBJITER_START | OBJITER_END_AT_START, &a1->lnk); n;
       n = ObjIterNext(&it, byName, n)) {
    ring.push_back(ObjGetName(n));
  }
  EXPECT_EQ((Strs{"a1", ""}), ring);  // the velocity channel v1 has an empty name

  EXPECT_EQ(&a1->lnk, ObjIterNext(&it, OBJITER_PARENT, &v2->lnk));
  EXPECT_EQ(&a->lnk, ObjIterNext(&it, OBJITER_PARENT, &a1->lnk));
  EXPECT_EQ(nullptr, ObjIterNext(&it, OBJITER_PARENT, &a->lnk));
  EXPECT_EQ(nullptr, ObjIterNext(&it, OBJITER_START | OBJITER_FIRST_CHILD, &v3->lnk));
}

TEST_F(ObjectsTest, FreedObjectsLeaveTheAttachmentPairsAndGroundList) {
  Obj* target = Folder("target");
  const uint32_t targetId = target->oid;
  Obj* other = Folder("other");
  Obj* ground = Make(OBJSUB_GROUNDCOL, nullptr, sizeof(ObjGround));  // without a ground resource
  HashTable2DInsertById(ObjGetAttachPairs(), target->oid, 77, nullptr, 4);
  HashTable2DInsertById(ObjGetAttachPairs(), other->oid, 78, nullptr, 4);
  ObjGroundColListAdd(target->oid);
  ObjGroundColListAdd(ground->oid);
  ObjGroundColListAdd(4242);
  ObjKill(target);
  ObjFreeKilled();
  EXPECT_EQ(nullptr, HashTable2DGetInnerById(ObjGetAttachPairs(), targetId));
  EXPECT_NE(nullptr, HashTable2DGetInnerById(ObjGetAttachPairs(), other->oid));
  ObjGroundColListPrune();  // gone, not a ground object, or no ground data
  EXPECT_EQ(0, ObjGroundColListCount());
  EXPECT_EQ(0, ObjAttachPairsReset());
  EXPECT_EQ(0, HashTable2DCount(ObjGetAttachPairs()));
  EXPECT_EQ(OBJ_ATTACH_PAIR_BUCKETS, ObjGetAttachPairs()->bucketCount);
}

// A 14-day run creates objects without end: the program lists must forget the freed ones.
TEST_F(ObjectsTest, FreeingAnObjectDropsItsProgramListPositions) {
  testenv::DataRoots roots;
  testenv::WriteFile(roots.data("prod/programlists/walk.lst"), "walk_a\nwalk_b\n");
  ASSERT_EQ(0, ProgramsInit());
  Obj* a = Folder("a");
  Obj* b = Folder("b");
  ProgramListNextInGroup("perm", a->oid, "walk", 1);
  ProgramListNextInGroup("perm", b->oid, "walk", 1);
  EXPECT_EQ(2, ProgramListPositionCount("perm", "walk"));
  ObjKill(a);
  ObjFreeKilled();
  EXPECT_EQ(1, ProgramListPositionCount("perm", "walk"));
  ProgramsShutdown();
}

}  // namespace
