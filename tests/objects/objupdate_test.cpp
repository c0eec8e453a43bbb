// The object update: order, passes, steps of function and text objects, render views.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/strcopy.h"
#include "objects/obj.h"
#include "objects/objiter.h"
#include "objects/objupdate.h"
#include "tests/support/objects_fixture.h"

namespace {

using objfix::ObjectsTest;
using Strs = std::vector<std::string>;

// The update of a folder records its name; a folder named "spawn..." or "chain..." creates one
// more object when it is updated (see Spawn below).
Strs gUpdated;
int gChainLeft;
int gChainMade;
// What the folder named "mover" does to the tree when it is updated.
void (*gMoverAction)(Obj* mover);

Obj* NamedFolder(const char* name, Obj* parent, uint32_t extraFlags = 0) {
  Obj* obj = nullptr;
  ObjCreateUnlinked(&obj, OBJSUB_GROUP, sizeof(ObjGroup));
  StrCopyN(reinterpret_cast<ObjGroup*>(obj)->name, name, OBJ_NAME_SIZE);
  obj->lnk.flags |= extraFlags;
  if (parent) {
    ObjAppendChild(parent, obj);
  } else {
    IListAppend(ObjGetMainRoot(), &obj->lnk);
  }
  return obj;
}

void RecordingStep(Obj* obj, Obj*, int) {
  const std::string name = reinterpret_cast<ObjGroup*>(obj)->name;
  gUpdated.push_back(name);
  if (name == "spawn") NamedFolder("child", obj);
  if (name == "spawn first") NamedFolder("late child", obj);
  // At its first update each link of the chain makes the next one, a child updated before it:
  // so only in the next pass.
  if (name.rfind("chain", 0) == 0 && !(obj->lnk.flags & OBJ_FLAG_UPDATED) && gChainLeft-- > 0) {
    NamedFolder(("chain" + std::to_string(++gChainMade)).c_str(), obj, OBJ_FLAG_CHILDREN_FIRST);
    obj->lnk.flags |= OBJ_FLAG_CHILDREN_FIRST;
  }
  if (name == "mover" && gMoverAction) gMoverAction(obj);
}

class UpdateTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    ObjGetSubtypeOps(OBJSUB_GROUP)->step = RecordingStep;
    gUpdated.clear();
    gChainLeft = 0;
    gChainMade = 0;
    gMoverAction = nullptr;
  }
  Strs Frame() {
    gUpdated.clear();
    ObjUpdateAll(0);
    return gUpdated;
  }
};

TEST_F(UpdateTest, OrderPassesAndNewObjects) {
  Obj* a = NamedFolder("a", nullptr);
  NamedFolder("a1", a);
  Obj* b = NamedFolder("b", nullptr, OBJ_FLAG_CHILDREN_FIRST);
  NamedFolder("b1", b);
  Obj* off = NamedFolder("off", nullptr, OBJ_FLAG_INACTIVE);
  NamedFolder("off1", off);
  NamedFolder("spawn", nullptr);
  NamedFolder("spawn first", nullptr, OBJ_FLAG_CHILDREN_FIRST);
  Obj* hidden = nullptr;
  ObjCreateUnlinked(&hidden, OBJSUB_GROUP, sizeof(ObjGroup));
  IListAppend(ObjGetDetachedRoot(), &hidden->lnk);

  // A child made by a parent whose children come after it is updated in the same pass; one
  // made by a parent whose children come first waits for the next pass. Inactive objects and
  // the detached root list are passed over.
  EXPECT_EQ((Strs{"a", "a1", "b1", "b", "spawn", "child", "spawn first", "late child"}), Frame());
  EXPECT_TRUE(a->lnk.flags & OBJ_FLAG_UPDATED);
  EXPECT_FALSE(hidden->lnk.flags & OBJ_FLAG_UPDATED);
  // Every object once per frame.
  EXPECT_EQ((Strs{"a", "a1", "b1", "b", "spawn", "child", "child", "late child", "spawn first",
                  "late child"}),
            Frame());
}

TEST_F(UpdateTest, ACreationChainStopsAfterTheFifthPass) {
  NamedFolder("chain0", nullptr);
  gChainLeft = 6;
  // Pass 1 updates chain0 (making chain1), each later pass the next link: five passes; the next
  // frame goes on from chain5.
  EXPECT_EQ((Strs{"chain0", "chain1", "chain2", "chain3", "chain4"}), Frame());
  EXPECT_EQ((Strs{"chain5", "chain4", "chain3", "chain2", "chain1", "chain0", "chain6"}), Frame());
}

// The walk fetches ahead where the last frame's walk went: after objects were freed, made and
// moved between frames, and after the object system was made anew, a frame still updates
// every object once, in tree order.
TEST_F(UpdateTest, AFrameAfterTheTreeChangedUpdatesEachObjectOnce) {
  std::vector<Obj*> made;
  for (int i = 0; i < 40; ++i)
    made.push_back(
        NamedFolder(("f" + std::to_string(i)).c_str(), i % 4 ? made[i - i % 4] : nullptr));
  EXPECT_EQ(40u, Frame().size());
  for (int i = 0; i < 40; i += 8) ObjKill(made[i]);  // f0, f8, ... with their three children
  ObjFreeKilled();
  Obj* moved = made[5];
  IListUnlink(&moved->lnk);
  IListAppend(ObjGetMainRoot(), &moved->lnk);
  NamedFolder("new", made[4]);
  Strs expected;
  for (int i = 4; i < 40; i += 8) {
    for (int k = i; k < i + 4; ++k) {
      if (k != 5) expected.push_back("f" + std::to_string(k));
    }
    if (i == 4) expected.push_back("new");
  }
  expected.push_back("f5");
  EXPECT_EQ(expected, Frame());

  ObjReset(0);
  NamedFolder("again", nullptr);
  EXPECT_EQ((Strs{"again"}), Frame());
}

// A pass ends the frame's update only when nothing it did can have left an object out: an object
// made, moved or re-parented behind the walk, or children put first after their turn, are
// updated by the next pass, once.
TEST_F(UpdateTest, WhatAStepPutsBehindTheWalkIsUpdatedByTheNextPass) {
  static Obj *a, *a1, *d;
  const struct {
    const char* what;
    void (*action)(Obj* mover);
    Strs expected;
  } cases[] = {
      {"made under an owner already visited",
       [](Obj*) { NamedFolder("new", a); },
       {"a", "a1", "mover", "m1", "d", "new"}},
      {"moved to the front of the list",
       [](Obj*) {
         IListUnlink(&d->lnk);
         IListInsertAfter(ObjGetMainRoot(), &d->lnk);
       },
       {"a", "a1", "mover", "m1", "d"}},
      {"re-parented under an object already visited",
       [](Obj*) {
         IListUnlink(&d->lnk);
         ObjAppendChild(a1, d);
       },
       {"a", "a1", "mover", "m1", "d"}},
      {"children put first after their turn",
       [](Obj* mover) { mover->lnk.flags |= OBJ_FLAG_CHILDREN_FIRST; },
       {"a", "a1", "mover", "d", "m1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObjReset(0);
    a = NamedFolder("a", nullptr);
    a1 = NamedFolder("a1", a);
    NamedFolder("m1", NamedFolder("mover", nullptr));
    d = NamedFolder("d", nullptr);
    gMoverAction = c.action;
    EXPECT_EQ(c.expected, Frame());
  }
}

TEST_F(ObjectsTest, FunctionAndTextObjectsAndTheirRenderViews) {
  ASSERT_EQ(0, ObjCreateRoots());
  RecordRender();
  static int calls;
  static Obj* seen;
  calls = 0;
  seen = nullptr;
  const struct {
    uint8_t kind;
    void* fn;
  } kinds[] = {
      {1, reinterpret_cast<void*>(+[]() { ++calls; })},
      {2, reinterpret_cast<void*>(+[](Obj* o) { seen = o, ++calls; })},
      {3, reinterpret_cast<void*>(+[](Obj* o, void* z) { seen = z ? nullptr : o, ++calls; })},
      {7, reinterpret_cast<void*>(+[]() { ++calls; })},
  };
  std::vector<Obj*> funcs;
  for (const auto& k : kinds) {
    Obj* obj = nullptr;
    ObjCreate(&obj, OBJSUB_FUNC, sizeof(ObjFunc), 3);  // in camera slot 0's range
    ObjFunc* f = reinterpret_cast<ObjFunc*>(obj);
    f->callKind = k.kind;
    f->function = k.fn;
    funcs.push_back(obj);
  }
  Obj* drawable = nullptr;
  ObjCreate(&drawable, OBJSUB_FUNC, sizeof(ObjFunc), 3);
  reinterpret_cast<ObjFunc*>(drawable)->flags = OBJFUNC_DRAWABLE;
  ObjSetInsertPointCam(4, 1);
  Obj* text = nullptr;
  ObjCreate(&text, OBJSUB_TEXT, sizeof(ObjFunc), 2);  // after cam4_first
  Obj* nowhere = nullptr;
  ObjCreate(&nowhere, OBJSUB_TEXT, sizeof(ObjFunc), 0);
  IListAppend(ObjGetDetachedRoot(), &nowhere->lnk);

  ObjUpdateAll(0);
  ObjUpdateAll(0);
  EXPECT_EQ(6, calls);  // kinds 1 to 3, twice; kind 7 calls nothing
  EXPECT_EQ(funcs[2], seen);
  // Joined once, each in the view of its camera slot.
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{0, drawable->oid}, {4, text->oid}}),
            objfix::gRenderLog.added);
  EXPECT_TRUE(text->state & OBJ_STATE_IN_VIEW);
  ObjMakeHidden(text, 4);
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{4, text->oid}}), objfix::gRenderLog.removed);
  EXPECT_FALSE(text->state & OBJ_STATE_IN_VIEW);
  // An object in no camera range joins no view.
  ObjMakeDrawable(nowhere, -1);
  EXPECT_FALSE(nowhere->state & OBJ_STATE_IN_VIEW);
}

}  // namespace
