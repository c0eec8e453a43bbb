/*
 * Tests how GUI objects and clip regions are created in the object tree, and how GUI objects are
 * stepped. Creation flags decide the place in the child list and whether an OBJSUB_VEL child is
 * added. A step calls the object's function and adds the frame time to a running total. A clip
 * region becomes a child or the next sibling of its target, depending on the low byte of its last
 * argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/frameclock.h"
#include "objects/objgui.h"
#include "objects/objupdate.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/testenv.h"

using objfix::ObjectsTest;

namespace {

int gCalls;
int CountCall(Obj*) { return ++gCalls; }

TEST_F(ObjectsTest, GuiObjectsArePlacedNamedAndStepped) {
  Obj* parent = Folder("parent");
  Obj* last = nullptr;
  Obj* first = nullptr;
  ASSERT_EQ(0, ObjCreateGuiRes("last", 1, CountCall, OBJGUI_CREATE_VEL, ObjChildList(parent),
                               nullptr, &last));
  // Created second, yet OBJGUI_CREATE_FIRST puts it at the head of the list.
  ASSERT_EQ(0, ObjCreateGuiRes("first", 0, nullptr, OBJGUI_CREATE_FIRST, ObjChildList(parent),
                               nullptr, &first));
  EXPECT_EQ(std::vector<std::string>({"first", "last"}), Names(ObjChildList(parent)));
  EXPECT_NE(nullptr, ObjFindChildBySub(last, OBJSUB_VEL));
  EXPECT_EQ(nullptr, ObjFindChildBySub(first, OBJSUB_VEL));

  // A program that is not loaded: logged, the object killed and not handed back (callers test
  // the pointer).
  Obj* failed = last;
  EXPECT_LT(ObjCreateGuiRes("p", 0, nullptr, 0, ObjChildList(parent), "NoSuchProgram", &failed), 0);
  EXPECT_EQ(nullptr, failed);
  // The killed object is still linked at the tail until killed objects are freed, so it can be
  // inspected here.
  Obj* killed = ObjFromNode(ObjChildList(parent)->prev);
  EXPECT_EQ(OBJSUB_CZQGUIRES, killed->lnk.sub);
  EXPECT_TRUE(killed->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("COULD NOT FIND PROGRAM NoSuchProgram"));

  gCalls = 0;
  // Two steps of 16 ms make the running time of 32.
  FrameClock.gameMs = 16;
  ObjUpdateOne(last, parent);
  ObjUpdateOne(last, parent);
  ObjCzqguiRes* gui = reinterpret_cast<ObjCzqguiRes*>(last);
  EXPECT_EQ(2, gCalls);
  EXPECT_EQ(2u, gui->callCount);
  EXPECT_EQ(32u, gui->runningTime);
}

TEST_F(ObjectsTest, ClipRegionsAsChildOrSibling) {
  Obj* target = Folder("target");
  Obj* after = Folder("after");
  EXPECT_EQ(-1, ObjCreateClipRegion(nullptr, 0, 0, 1, 1, 1));
  ASSERT_EQ(0, ObjCreateClipRegion(target, 1, 2, 3, 4, 0x100));  // low byte 0: a sibling
  Obj* sibling = ObjNextSibling(target);
  ASSERT_NE(nullptr, sibling);
  EXPECT_EQ(OBJSUB_CLIP_REGION, sibling->lnk.sub);
  EXPECT_EQ(after, ObjNextSibling(sibling));
  EXPECT_FALSE(sibling->state & OBJ_STATE_RELATIVE);
  ASSERT_EQ(0, ObjCreateClipRegion(target, 1, 2, 3, 4, 1));
  Obj* child = ObjFindChildBySub(target, OBJSUB_CLIP_REGION);
  ASSERT_NE(nullptr, child);
  EXPECT_TRUE(child->state & OBJ_STATE_RELATIVE);
  ObjClipRegion* clip = reinterpret_cast<ObjClipRegion*>(child);
  EXPECT_EQ(target->oid, clip->target);
  EXPECT_FLOAT_EQ(3, clip->cornerB.x);
  EXPECT_FLOAT_EQ(4, clip->cornerB.y);
}

}  // namespace
