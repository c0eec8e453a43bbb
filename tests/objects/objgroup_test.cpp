// Object groups: hiding display objects into the detached root's folders and showing them again,
// the group flags and kills, and the walks they run over.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/strcopy.h"
#include "objects/dispres.h"
#include "objects/ground.h"
#include "objects/objfx.h"
#include "objects/objgroup.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"

using objfix::ObjectsTest;

namespace {

class ObjGroupTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
  }
  // Builds a display object with the two strings the tests need: `name` identifies it in the
  // expected lists, `groupName` is what the group calls match.
  Obj* Disp(Obj* parent, const char* name, const char* group) {
    Obj* obj = Make(OBJSUB_DISPRES, parent, sizeof(ObjDispRes));
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(obj);
    StrCopyN(d->name, name, OBJ_NAME_SIZE);
    StrCopyN(d->groupName, group, OBJ_NAME_SIZE);
    return obj;
  }
  Obj* Col(Obj* parent, const char* name) {
    Obj* obj = Make(OBJSUB_COLRES, parent, sizeof(ObjColRes));
    StrCopyN(reinterpret_cast<ObjColRes*>(obj)->name, name, OBJ_NAME_SIZE);
    return obj;
  }
  Obj* Fx(Obj* parent, const char* group, const char* picked) {
    Obj* obj = Make(OBJSUB_FXGROUP, parent, sizeof(ObjFxGroup));
    StrCopyN(reinterpret_cast<ObjFxGroup*>(obj)->groupName, group, OBJ_NAME_SIZE);
    StrCopyN(reinterpret_cast<ObjFxGroup*>(obj)->picked, picked, OBJ_NAME_SIZE);
    return obj;
  }
  // Reads the object as an ObjDispRes, so it may be used only on objects made by Disp; ColFlags is
  // the counterpart for Col.
  static uint32_t Flags(Obj* obj) { return reinterpret_cast<ObjDispRes*>(obj)->flags; }
  static uint16_t ColFlags(Obj* obj) { return reinterpret_cast<ObjColRes*>(obj)->flags; }
  // The detached root's folders: name -> names of their children.
  std::vector<std::string> Detached() {
    std::vector<std::string> out;
    IListNode* root = ObjGetDetachedRoot();
    // The list is circular with the root as its head, so the walk ends when it comes back to the
    // root; an empty root gives no lines.
    for (IListNode* n = root->next; n != root; n = n->next) {
      Obj* folder = ObjFromNode(n);
      std::string line = reinterpret_cast<ObjGroup*>(folder)->name + std::string(":");
      // Each child name is preceded by a space, so a folder with a and b reads "12: a b" and an
      // empty one "12:" without a trailing space.
      for (const std::string& c : Names(ObjChildList(folder))) line += " " + c;
      out.push_back(line);
    }
    return out;
  }
  // Folders in the detached root carry their former parent's oid as a decimal name, which this
  // builds for the expected lines.
  static std::string Id(Obj* obj) { return std::to_string(obj->oid); }
};

TEST_F(ObjGroupTest, HidingMovesIntoFoldersByParentAndShowingAppendsBack) {
  RecordRender();
  Obj* p = Folder("p");
  Obj* a = Disp(p, "a", "g");
  Disp(p, "c", "h");
  Obj* b = Disp(p, "b", "G");  // names compare without case
  Obj* q = Folder("q");
  Obj* d = Disp(q, "d", "g");
  // Puts a into a state where hiding must also take it out of the renderer: in view, with a cached
  // slot. camIndex counts from 1, so 3 is logged as a removal from slot 2. Objects b and d are not
  // in view and log nothing.
  a->state |= OBJ_STATE_IN_VIEW;
  a->camIndex = 3;  // slot 2, cached

  EXPECT_EQ(0, ObjDispResGroupHide("g"));
  // One folder is made per former parent, so a and b share p's folder and d gets its own. Object c
  // belongs to group h and stays under p.
  EXPECT_EQ(std::vector<std::string>({Id(p) + ": a b", Id(q) + ": d"}), Detached());
  EXPECT_EQ(std::vector<std::string>({"c"}), Names(ObjChildList(p)));
  for (Obj* o : {a, b, d}) EXPECT_TRUE(Flags(o) & DISPRES_HIDDEN);
  const std::vector<std::pair<int, uint32_t>> removed = {{2, a->oid}};
  EXPECT_EQ(removed, objfix::gRenderLog.removed);
  EXPECT_FALSE(a->state & OBJ_STATE_IN_VIEW);
  // Twice moves nothing; a group never hidden shows nothing.
  EXPECT_EQ(0, ObjDispResGroupHide("g"));
  EXPECT_EQ(std::vector<std::string>({Id(p) + ": a b", Id(q) + ": d"}), Detached());
  EXPECT_EQ(0, ObjDispResGroupShow("h"));
  EXPECT_EQ(std::vector<std::string>({"c"}), Names(ObjChildList(p)));

  EXPECT_EQ(0, ObjDispResGroupShow("g"));
  // Object a stood before c at first. Showing appends to the parent's child list, so the original
  // order is not restored: c, a, b.
  EXPECT_EQ(std::vector<std::string>({"c", "a", "b"}), Names(ObjChildList(p)));
  EXPECT_EQ(std::vector<std::string>({"d"}), Names(ObjChildList(q)));
  for (Obj* o : {a, b, d}) EXPECT_FALSE(Flags(o) & DISPRES_HIDDEN);
  // The folders stay, empty.
  EXPECT_EQ(std::vector<std::string>({Id(p) + ":", Id(q) + ":"}), Detached());
  EXPECT_EQ(-1, ObjDispResGroupHide(nullptr));
  EXPECT_EQ(-1, ObjDispResGroupShow(nullptr));
}

TEST_F(ObjGroupTest, ObjectWhoseParentWasFreedWhileHiddenStaysDetached) {
  Obj* p = Folder("p");
  Obj* a = Disp(p, "a", "g");
  ASSERT_EQ(0, ObjDispResGroupHide("g"));
  ObjKill(p);
  // The kill alone leaves p in memory. Freeing it makes the oid in the folder's name lead nowhere,
  // which is the case under test.
  ObjFreeKilled();
  EXPECT_EQ(0, ObjDispResGroupShow("g"));
  // The show call still succeeds and clears the hidden flag, but with no parent to go back to the
  // object stays in its folder.
  EXPECT_FALSE(Flags(a) & DISPRES_HIDDEN);
  Obj* folder = ObjGetParent(a);
  ASSERT_NE(nullptr, folder);
  EXPECT_EQ(OBJSUB_GROUP, folder->lnk.sub);
  EXPECT_EQ(nullptr, ObjGetParent(folder));  // a folder of the detached root
}

TEST_F(ObjGroupTest, KillGroupReachesHiddenDisplayObjectsOthersOnlyInTheMainTree) {
  Obj* p = Folder("p");
  Obj* hidden = Disp(p, "hidden", "g");
  Obj* shown = Disp(p, "shown", "g");
  ASSERT_EQ(0, ObjDispResGroupHide("g"));
  // Calling the per-object callback directly shows one member and leaves the other hidden, so the
  // group is split between the main tree and the detached root.
  ObjDispResGroupShowCb(shown, const_cast<char*>("g"));  // shown back alone
  Obj* folder = ObjGetParent(hidden);
  ASSERT_EQ(OBJSUB_GROUP, folder->lnk.sub);
  ASSERT_EQ(p, ObjGetParent(shown));
  // Collision objects and effect groups in the main tree and in the hidden folder.
  Obj* col = Col(p, "g");
  Obj* colHidden = Col(folder, "g");
  Obj* fx = Fx(p, "g", "spark");
  Obj* fxHidden = Fx(folder, "g", "spark");
  // The three kills differ in reach: the one for display objects finds both members, while those
  // for collision objects and effect groups leave the copies in the detached folder alive.
  EXPECT_EQ(0, ObjDispResGroupNameKill("g"));
  EXPECT_EQ(0, ObjKillColResByName("g"));
  EXPECT_EQ(0, ObjKillFxGroupByGroup("g"));
  for (Obj* o : {hidden, shown, col, fx}) EXPECT_TRUE(o->lnk.flags & OBJ_FLAG_DEAD) << o->oid;
  for (Obj* o : {colHidden, fxHidden}) EXPECT_FALSE(o->lnk.flags & OBJ_FLAG_DEAD) << o->oid;

  // Empties the log first, so that the lines found below can only come from these three null
  // calls.
  testenv::TruncateGameLog();
  EXPECT_EQ(-1, ObjDispResGroupNameKill(nullptr));
  EXPECT_EQ(-1, ObjDispResSetFlagsByGroup(nullptr, 1));
  EXPECT_EQ(-1, ObjDispResClearFlagsByGroup(nullptr, 1));
  const std::string log = testenv::ReadGameLog();
  for (const char* line : {"ERROR: ObjDispResGroupNameKill failed on list walk!",
                           "ERROR: ObjDispResSetFlagsByGroup failed on list walk!",
                           "ERROR: ObjDispResClearFlagsByGroup failed on list walk!"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  }
}

TEST_F(ObjGroupTest, FlagWalksOfTheMainTreeEnterInactivePassDeadAndStopAt24Levels) {
  // A chain of folders: the collision object on level n (1 = the top level's children).
  Obj* top = Folder("top");
  std::vector<Obj*> cols;
  Obj* parent = top;
  // Each round hangs a collision object and the next folder under the same parent, so cols[n - 1]
  // lies in the child list n levels below the top level.
  for (int level = 1; level <= 25; level++) {
    cols.push_back(Col(parent, "g"));
    parent = Folder("f", 1, parent);
  }
  Obj* inactive = Folder("inactive");
  // Inactive and dead folders are treated differently: the walk enters the inactive one but skips
  // everything below the dead one, even though that one has not been freed yet.
  inactive->lnk.flags |= OBJ_FLAG_INACTIVE;
  Obj* underInactive = Col(inactive, "g");
  Obj* dead = Folder("dead");
  Obj* underDead = Col(dead, "g");
  ObjKill(dead);
  Obj* other = Col(top, "h");

  // The upper-case name also checks that matching ignores case. The top level counts as one of the
  // 24 levels, so 23 levels of children remain: cols[22] gets the flag, cols[23] and cols[24] do
  // not.
  EXPECT_EQ(0, ObjColResSetFlagsByName("G", COLRES_HIDDEN_BY_GROUP));
  for (int level = 1; level <= 25; level++) {
    // Objects in child lists up to 23 below the top level's are reached.
    EXPECT_EQ(level <= 23 ? COLRES_HIDDEN_BY_GROUP : 0, ColFlags(cols[level - 1])) << level;
  }
  EXPECT_EQ(COLRES_HIDDEN_BY_GROUP, ColFlags(underInactive));
  EXPECT_EQ(0, ColFlags(underDead));
  EXPECT_EQ(0, ColFlags(other));
  EXPECT_EQ(0, ObjColResClearFlagsByName("g", COLRES_HIDDEN_BY_GROUP));
  EXPECT_EQ(0, ColFlags(cols[0]));

  // Ground objects match on groupName and keep 32-bit flags. Nothing else has set a flag here, so
  // the whole field can be compared, first with the one flag and then with 0.
  Obj* ground = Make(OBJSUB_GROUNDCOL, top, sizeof(ObjGround));
  StrCopyN(reinterpret_cast<ObjGround*>(ground)->groupName, "g", OBJ_NAME_SIZE);
  EXPECT_EQ(0, ObjGroundColSetFlagsByGroup("g", GROUND_FLAG_NO_PROBE));
  EXPECT_EQ(static_cast<uint32_t>(GROUND_FLAG_NO_PROBE),
            reinterpret_cast<ObjGround*>(ground)->flags);
  EXPECT_EQ(0, ObjGroundColClearFlagsByGroup("g", GROUND_FLAG_NO_PROBE));
  EXPECT_EQ(0u, reinterpret_cast<ObjGround*>(ground)->flags);
  EXPECT_EQ(-1, ObjColResSetFlagsByName(nullptr, 1));
}

TEST_F(ObjGroupTest, DisplayFlagsByGroupInEveryRootList) {
  Obj* p = Folder("p");
  Obj* a = Disp(p, "a", "g");
  Obj* b = Disp(p, "b", "g");
  // Hides both and shows b again, so that one member is in the detached root and the other in the
  // main tree when the flags are set.
  ASSERT_EQ(0, ObjDispResGroupHide("g"));
  ObjDispResGroupShowCb(b, const_cast<char*>("g"));
  EXPECT_EQ(0, ObjDispResSetFlagsByGroup("g", 0x4));
  EXPECT_TRUE(Flags(a) & 0x4);  // in the detached root
  EXPECT_TRUE(Flags(b) & 0x4);
  EXPECT_EQ(0, ObjDispResClearFlagsByGroup("g", 0x4));
  EXPECT_FALSE(Flags(a) & 0x4);
  EXPECT_EQ(-1, ObjDispResGroupHideCb(nullptr, const_cast<char*>("g")));
  EXPECT_EQ(-1, ObjDispResGroupShowCb(a, nullptr));
}

}  // namespace
