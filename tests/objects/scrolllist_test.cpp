// Scrolling lists: eased steps of the container's channel, pauses, end actions, wrapping, the
// clip box they keep on the container's display objects; and the "PxCo" function object.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "core/frameclock.h"
#include "objects/dispres.h"
#include "objects/objquery.h"
#include "objects/objupdate.h"
#include "objects/objvel.h"
#include "objects/scrolllist.h"
#include "tests/support/objects_fixture.h"

using objfix::ObjectsTest;

namespace {

std::vector<int> gStarts;  // stepStart at each completed step
void Completed(ObjScrollList* l) { gStarts.push_back(l->stepStart); }

class ScrollTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    gStarts.clear();
    FrameClock.gameMs = 10;
    target_ = Folder("container");
    channel_ = Vel(target_);
    const uint32_t params[4] = {0, 0, 0, target_->oid};
    const float origin[3] = {0, 0, 0}, size[3] = {10, 5, 1}, border[3] = {1, 1, 1};
    const float velocity[3] = {0, 0.5f, 0};  // 5 units a frame of 10 ms
    Obj* list = nullptr;
    ASSERT_EQ(0, ObjScrollListCreate(params, origin, size, border, velocity, &target_->lnk, &list));
    list_ = reinterpret_cast<ObjScrollList*>(list);
    list_->axis = 4;  // y, modulo 3
    list_->spacing = 10;
    list_->callback = Completed;
  }
  ObjVel* Vel(Obj* parent) {
    return reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, parent, sizeof(ObjVel)));
  }
  // One frame: the list's update, then the container's channel moves.
  void Frames(int n) {
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(0, ObjScrollListUpdate(&list_->obj));
      ObjVelUpdate(channel_);
    }
  }
  Obj* target_ = nullptr;
  ObjVel* channel_ = nullptr;
  ObjScrollList* list_ = nullptr;
};

TEST_F(ScrollTest, CreationCopiesTheGroupsAndPlacesTheList) {
  EXPECT_EQ(&list_->obj.lnk, target_->lnk.next);
  EXPECT_EQ(target_->oid, list_->target);
  EXPECT_FLOAT_EQ(5, list_->clipSize.y);
  EXPECT_FLOAT_EQ(0.5f, list_->baseVelocity.y);
  EXPECT_EQ(0, list_->easeA);
  Obj* out = &list_->obj;
  EXPECT_EQ(-1, ObjScrollListCreate(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &out));
  EXPECT_EQ(nullptr, out);
  const uint32_t params[4] = {0, 0, 0, 99};
  ASSERT_EQ(0, ObjScrollListCreate(params, nullptr, nullptr, nullptr, nullptr, nullptr, &out));
  EXPECT_EQ(nullptr, ObjGetParent(out));
  EXPECT_EQ(-2, ObjScrollListUpdate(out));  // no object has the id
  EXPECT_EQ(-1, ObjScrollListUpdate(nullptr));
  ObjDiscardUnlinked(out);
}

TEST_F(ScrollTest, StepLimitRunsTheEndActions) {
  const struct {
    int endAction;
    std::vector<int> starts;
  } cases[] = {
      {SCROLL_END_REVERSE, {10, 20, 30, 20, 10, 0, 10}},  // three steps one way, three back
      {SCROLL_END_RESET, {10, 20, 0, 10, 20, 0, 10}},     // back to 0 after three
      {SCROLL_END_STOP, {10, 20, 30}},
  };
  for (const auto& c : cases) {
    gStarts.clear();
    channel_->position = Vec3{0, 0, 0};
    list_->baseVelocity = Vec3{0, 0.5f, 0};
    list_->stepStart = list_->stepCount = 0;
    list_->stepLimit = 3;
    list_->endAction = c.endAction;
    Frames(3 * 7);
    EXPECT_EQ(c.starts, gStarts) << c.endAction;
    EXPECT_FLOAT_EQ(static_cast<float>(gStarts.back()), channel_->position.y) << c.endAction;
  }
}

TEST_F(ScrollTest, WrapMovesTheFarthestItemAroundAndALoneItemStopsTheList) {
  // Three items at 0, 10 and 20 on the axis, each with its own channel.
  std::vector<ObjVel*> items;
  for (int i = 0; i < 3; i++) {
    items.push_back(Vel(Folder("item", 1, target_)));
    items.back()->position.y = 10.0f * i;
  }
  list_->endAction = SCROLL_END_WRAP;
  Frames(3);
  ASSERT_EQ(std::vector<int>({10}), gStarts);
  EXPECT_FLOAT_EQ(-10, items[2]->position.y);  // the largest, moved by spacing x count
  EXPECT_FLOAT_EQ(0, items[0]->position.y);
  // Moving down, the smallest goes to the top.
  list_->baseVelocity.y = -0.5f;
  Frames(3);
  EXPECT_EQ(std::vector<int>({10, 0}), gStarts);
  EXPECT_FLOAT_EQ(20, items[2]->position.y);

  // With one item the list stops at its first completed step.
  ObjKill(ObjGetParent(&items[1]->obj));
  ObjKill(ObjGetParent(&items[2]->obj));
  ObjFreeKilled();
  gStarts.clear();
  list_->baseVelocity.y = 0.5f;
  Frames(12);
  EXPECT_EQ(std::vector<int>({10}), gStarts);
  EXPECT_FLOAT_EQ(0, list_->baseVelocity.y);
  EXPECT_FLOAT_EQ(10, channel_->position.y);
}

TEST_F(ScrollTest, PausesHoldTheListAndKeepMovingCarriesTheOvershoot) {
  list_->pauseTime = 25;
  Frames(3);  // the first step completes
  ASSERT_EQ(std::vector<int>({10}), gStarts);
  Frames(2);  // 20 of the 25 ms of rest: held at 10
  EXPECT_FLOAT_EQ(10, channel_->position.y);
  Frames(1);  // the rest runs out: on it goes
  EXPECT_FLOAT_EQ(15, channel_->position.y);

  // keepMoving: no snap at the end of a step, the next one eased from the new start.
  gStarts.clear();
  channel_->position.y = 0;
  list_->stepStart = 0;
  list_->pauseTime = list_->pauseLeft = 0;
  list_->keepMoving = 1;
  list_->baseVelocity.y = 0.7f;  // 7 a frame
  Frames(3);
  ASSERT_EQ(std::vector<int>({10}), gStarts);
  EXPECT_FLOAT_EQ(14, channel_->position.y);  // not snapped back to 10
  Frames(3);
  EXPECT_EQ(std::vector<int>({10, 20}), gStarts);
  EXPECT_FLOAT_EQ(28, channel_->position.y);
}

TEST_F(ScrollTest, StoppedListStillCarriesItsClipBoxToTheContainersDisplayObjects) {
  Obj* item = Make(OBJSUB_DISPRES, target_, sizeof(ObjDispRes));
  Obj* nested = Make(OBJSUB_DISPRES, Folder("holder", 1, target_), sizeof(ObjDispRes));
  ObjVel* place = Vel(&list_->obj);
  place->position = Vec3{100, 0, 0};
  place->scale = Vec3{2, 2, 2};
  place->flags |= OBJVEL_SCALE;
  ObjVelBuildMatrix(place);
  list_->speedMode = SCROLL_SPEED_STOPPED;
  Frames(5);
  EXPECT_TRUE(gStarts.empty());
  EXPECT_FLOAT_EQ(0, channel_->position.y);
  for (Obj* o : {item, nested}) {
    const ObjDrawState& d = reinterpret_cast<ObjDispRes*>(o)->draw;
    EXPECT_EQ(1u, d.clipWorld);
    EXPECT_FLOAT_EQ(100, d.clipOrigin.x);
    EXPECT_FLOAT_EQ(20, d.clipSize.x);
    EXPECT_FLOAT_EQ(10, d.clipSize.y);
    EXPECT_FLOAT_EQ(2, d.clipBorder.z);
  }
  // A display object made after a frame gets it at the next update.
  Obj* late = Make(OBJSUB_DISPRES, target_, sizeof(ObjDispRes));
  Frames(1);
  EXPECT_FLOAT_EQ(100, reinterpret_cast<ObjDispRes*>(late)->draw.clipOrigin.x);
  // The clip box alone: into the object, and below it with subtree.
  const Vec3 o{1, 2, 3}, s{4, 5, 6}, b{7, 8, 9};
  ObjDispResSetClipBox(item, &o, &s, &b, 0, 0);
  EXPECT_EQ(0u, reinterpret_cast<ObjDispRes*>(item)->draw.clipWorld);
  EXPECT_FLOAT_EQ(5, reinterpret_cast<ObjDispRes*>(item)->draw.clipSize.y);
  ObjDispResSetClipBox(item, &o, nullptr, &b, 1, 1);  // nothing for a null argument
  EXPECT_EQ(0u, reinterpret_cast<ObjDispRes*>(item)->draw.clipWorld);
}

TEST_F(ScrollTest, PxCoFunctionObjectIsNeverCalled) {
  Obj* parent = Folder("p");
  Folder("first", 1, parent);
  static int value;
  EXPECT_EQ(0, ObjCreatePxCoFunc(parent, &value));
  Obj* f = ObjFromNode(ObjChildList(parent)->prev);
  ASSERT_EQ(OBJSUB_FUNC, f->lnk.sub);
  ObjFunc* func = reinterpret_cast<ObjFunc*>(f);
  EXPECT_EQ(0, strncmp(func->name, "PxCo", 4));
  EXPECT_EQ(8, func->callKind);
  EXPECT_EQ(&value, func->function);
  ObjUpdateOne(f, parent);  // call kind 8: nothing runs
  EXPECT_EQ(-1, ObjCreatePxCoFunc(nullptr, &value));
}

}  // namespace
