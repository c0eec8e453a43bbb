// Collision actors: expiry, hit dispatch and insertion modes.
#include <gtest/gtest.h>

#include <vector>

#include "core/frameclock.h"
#include "objects/objcolact.h"
#include "objects/objupdate.h"
#include "tests/support/objects_fixture.h"

namespace {

using objfix::ObjectsTest;

struct Dispatched {
  Obj* actor;
  float distance;
};
// Shared by the callback and the tests; SetUp clears the list because it outlives each test.
std::vector<Dispatched> gHits;
int gStopAfter;  // the callback answers 0 on this call (1-based)
int gExpired;

// Copies the distance out of the actor's `current` record at call time, so the list keeps the
// order of delivery. gStopAfter 0 never matches, since the size is at least 1 after the push.
int OnHit(int event, Obj* actor, void*, void*) {
  EXPECT_EQ(2, event);
  gHits.push_back({actor, reinterpret_cast<ObjColAct*>(actor)->current.distance});
  return static_cast<int>(gHits.size()) == gStopAfter ? 0 : 1;
}

class ColActTest : public ObjectsTest {
 protected:
  // Resets file-level state and the insertion mode, which InsertionModes leaves at 2. Without mode
  // 0 the actor order in the other tests would depend on which test ran before.
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(0, ObjCreateRoots());
    gHits.clear();
    gStopAfter = 0;
    gExpired = 0;
    ObjColActSetInsertMode(0);
  }
  ObjColAct* Actor(uint32_t flags, uint32_t lifeEnd = 0) {
    Obj* obj = nullptr;
    ObjColActCreate(&obj, 0, 0, flags, lifeEnd, OnHit, 1, 0, 0, 0);
    return reinterpret_cast<ObjColAct*>(obj);
  }
  // Hits as the hit tests leave them: records in use at these distances (0: unused).
  static void Hit(ObjColAct* a, std::vector<float> distances) {
    a->flags |= OBJCOLACT_HIT;
    for (size_t i = 0; i < distances.size(); ++i) {
      a->pending[i].distance = distances[i];
      a->pending[i].object = distances[i] > 0 ? &a->obj : nullptr;
      a->pending[i].id = static_cast<uint32_t>(i);
    }
  }
};

TEST_F(ColActTest, HitsGoNearestFirstUntilTheCallbackSaysStop) {
  ObjColAct* a = Actor(OBJCOLACT_DISPATCH);
  ObjColAct* b = Actor(OBJCOLACT_DISPATCH);
  ObjColAct* quiet = Actor(0);  // sorted, not dispatched
  ObjColAct* dead = Actor(OBJCOLACT_DISPATCH);
  ASSERT_NE(nullptr, a);
  Hit(a, {3.0f, 0.0f, 1.0f, 2.0f, 1.0f});
  Hit(b, {5.0f, 4.0f});
  Hit(quiet, {2.0f, 1.0f});
  Hit(dead, {1.0f});
  // Killed after its hit was recorded: the 1.0 hit must not turn up among the dispatched
  // distances.
  ObjKill(&dead->obj);
  // Actor a has four used records, so call 5 is b's nearest hit at 4.0. The callback then answers
  // 0 and b's 5.0 is never delivered.
  gStopAfter = 5;  // the first of b's hits
  ObjColActDispatchHits();
  std::vector<float> distances;
  for (const Dispatched& d : gHits) distances.push_back(d.distance);
  EXPECT_EQ((std::vector<float>{1.0f, 1.0f, 2.0f, 3.0f, 4.0f}), distances);
  // Equal distances keep their places; unused records go last.
  EXPECT_EQ(2u, a->pending[0].id);
  EXPECT_EQ(4u, a->pending[1].id);
  EXPECT_EQ(nullptr, a->pending[4].object);
  EXPECT_EQ(&b->obj, gHits[4].actor);
  EXPECT_EQ(1.0f, quiet->pending[0].distance);

  // The next frame clears the hits.
  ObjUpdateAll(0);
  EXPECT_EQ(nullptr, a->pending[0].object);
  EXPECT_FALSE(a->flags & OBJCOLACT_HIT);
  EXPECT_EQ(-1, ObjColActSelectHit(&a->obj, 10));
}

TEST_F(ColActTest, LifeTimeEnds) {
  FrameClock.gameTotalMs = 1000;
  ObjColAct* expiring = Actor(0, 1500);
  expiring->expiryCallback = [](Obj*) { ++gExpired; };
  ObjColAct* forever = Actor(0, 0);
  ObjUpdateAll(0);
  EXPECT_EQ(0u, expiring->firstFrame);
  EXPECT_EQ(0, gExpired);
  // One millisecond past the end time of 1500. The second update checks that an expired actor does
  // not run its callback again.
  FrameClock.gameTotalMs = 1501;
  ObjUpdateAll(0);
  ObjUpdateAll(0);
  EXPECT_EQ(1, gExpired);
  EXPECT_TRUE(expiring->obj.lnk.flags & OBJ_FLAG_DEAD);
  // Close to the top of the 32-bit clock: an end time of 0 means no expiry, not one that has long
  // passed.
  FrameClock.gameTotalMs = 0xFFFFFFF0u;
  ObjUpdateAll(0);
  EXPECT_FALSE(forever->obj.lnk.flags & OBJ_FLAG_DEAD);
}

TEST_F(ColActTest, InsertionModes) {
  IListNode* colas = ObjGetColas();
  ObjColAct* first = Actor(0);
  ObjColAct* second = Actor(0);
  EXPECT_EQ(&second->obj.lnk, colas->prev);  // mode 0 appends
  ObjColActSetInsertMode(1);
  ObjColAct* front = Actor(0);
  EXPECT_EQ(&front->obj.lnk, colas->next);
  // Mode 2 alternates sides once actors follow each other within one dispatch.
  ObjColActSetInsertMode(2);
  ObjColAct* m1 = Actor(0);
  // The side m1 lands on is read instead of assumed. m2 must then take the other side and m3 the
  // same side as m1 again.
  const bool m1Front = colas->next == &m1->obj.lnk;
  ObjColAct* m2 = Actor(0);
  ObjColAct* m3 = Actor(0);
  EXPECT_EQ(!m1Front, colas->next == &m2->obj.lnk);
  EXPECT_EQ(m1Front, colas->next == &m3->obj.lnk);
  (void)first;
}

}  // namespace
