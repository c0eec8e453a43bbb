// Queries: owner cameras, first children, data objects, kills and counts by name, joint names.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "datatypes/rtdtcore.h"
#include "objects/dispres.h"
#include "objects/objdata.h"
#include "objects/objquery.h"
#include "objects/respack_layout.h"
#include "objects/objvel.h"
#include "tests/support/objects_fixture.h"

namespace {

using objfix::ObjectsTest;

// A kill only sets this flag. The object stays in the tree, and its pointer stays readable, until
// ObjFreeKilled() runs.
bool Dead(const Obj* o) { return (o->lnk.flags & OBJ_FLAG_DEAD) != 0; }

TEST_F(ObjectsTest, OwnerCamerasAndMovingBetweenSlots) {
  ASSERT_EQ(0, ObjCreateRoots());
  RecordRender();
  ObjSetInsertPointCam(3, 0);
  Obj* model = Folder("model", 3);
  Obj* part = Folder("part", 0, model);
  Obj* light = Make(OBJSUB_LIGHTRES, model);
  Obj* underLight = Folder("lit", 0, light);
  // The part has no camera of its own; the answer comes from climbing to the model in slot 3. A
  // light on the way changes the result: "lit" answers camera 0 although its light hangs below
  // that same model. A camera is its own owner.
  EXPECT_EQ(ObjGetCam(3), ObjFindOwnerCam(part));
  EXPECT_EQ(3, ObjFindOwnerCamIndex(part));
  EXPECT_EQ(ObjGetCam(0), ObjFindOwnerCam(underLight));
  EXPECT_EQ(ObjGetCam(6), ObjFindOwnerCam(ObjGetCam(6)));
  Obj* loose = Folder("loose", 0x20);
  EXPECT_EQ(-1, ObjFindOwnerCamIndex(loose));
  EXPECT_EQ(model, ObjGetParent(part));
  // Standing directly in a camera's slot does not make the camera a parent, so a top-level object
  // answers null just as an unattached one does.
  EXPECT_EQ(nullptr, ObjGetParent(model));
  EXPECT_EQ(nullptr, ObjGetParent(loose));

  EXPECT_EQ(0, ObjMoveToCam(model, 5, nullptr, 0));
  EXPECT_EQ(ObjGetCamMarker(5, 1), ObjFromNode(model->lnk.next));  // before the first marker
  EXPECT_EQ(5, ObjFindOwnerCamIndex(model));
  // The render side hears one add and one remove, both for the moved model; its children cause no
  // entries of their own.
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{5, model->oid}}), objfix::gRenderLog.added);
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{3, model->oid}}), objfix::gRenderLog.removed);
  // A move needs a camera to leave as well as a valid slot to enter: "loose" stands under none,
  // and -1 is no slot.
  EXPECT_EQ(-1, ObjMoveToCam(loose, 1, nullptr, 0));
  EXPECT_EQ(-1, ObjMoveToCam(model, -1, nullptr, 0));
  IListAppend(ObjGetDetachedRoot(), &loose->lnk);  // freed with the tree
}

TEST_F(ObjectsTest, FirstChildren) {
  Obj* owner = Folder("owner");
  Obj* vel = Make(OBJSUB_VEL, owner, sizeof(ObjVel));
  ObjVel* uv = reinterpret_cast<ObjVel*>(Make(OBJSUB_VEL, owner, sizeof(ObjVel)));
  // The motion key is all that sets this object apart from the plain velocity object made before
  // it.
  uv->motion.key = OBJ_MOTION_TEXTURE;
  Obj* deadLight = Make(OBJSUB_LIGHTRES, owner);
  strcpy(reinterpret_cast<ObjGroup*>(deadLight)->name, "sun");
  // The dead light comes before the live one under the same name, so getting the second back shows
  // that lookups skip killed objects.
  ObjKill(deadLight);
  Obj* light = Make(OBJSUB_LIGHTRES, owner);
  strcpy(reinterpret_cast<ObjGroup*>(light)->name, "sun");
  Obj* action = Make(OBJSUB_ANIACTION, owner);
  *static_cast<uint32_t*>(ObjBody(action)) = 77;
  EXPECT_EQ(vel, ObjFindChildVel(owner));
  EXPECT_EQ(&uv->obj, ObjFindChildUvVel(owner));
  EXPECT_EQ(light, ObjFindChildLight(owner, "sun"));
  // Light names are compared with case, unlike the type and name of data objects. A null name
  // accepts the first live light.
  EXPECT_EQ(nullptr, ObjFindChildLight(owner, "SUN"));
  EXPECT_EQ(light, ObjFindChildLight(owner, nullptr));
  EXPECT_EQ(77u, ObjGetChildAniActionValue(owner));
  EXPECT_EQ(0u, ObjGetChildAniActionValue(vel));
  EXPECT_EQ(nullptr, ObjFindChildKan(owner));
  EXPECT_EQ(nullptr, ObjFindChildVel(nullptr));
}

TEST_F(ObjectsTest, DataObjects) {
  ASSERT_EQ(0, CoreRTDT_Init());  // the built-in types
  Obj* owner = Folder("owner");
  Obj* other = Folder("other", 0, owner);
  Obj* data = nullptr;
  EXPECT_EQ(-1, ObjCreateRtdtData(&data, "x", "NoSuchType", 2, nullptr));
  EXPECT_EQ(-1, ObjCreateRtdtData(&data, "x", "int", 0, nullptr));
  EXPECT_EQ(-1, ObjCreateRtdtData(&data, "x", nullptr, 1, nullptr));
  EXPECT_EQ(nullptr, data);
  // An unknown pointer type counts 4 bytes; a data object without a name is found by type.
  ASSERT_EQ(0, ObjCreateRtdtData(&data, nullptr, "Thing*", 3, ObjChildList(owner)));
  // Passing the list head puts the new object at the front, ahead of "other", which was there
  // first.
  EXPECT_EQ(data, ObjFirstChild(owner));
  EXPECT_EQ(data, ObjFindChildData(owner, "THING*", nullptr));
  Obj* named = nullptr;
  // The node given here is a member of owner's list, so the new object becomes a sibling of
  // "other" and is found as a child of owner.
  ASSERT_EQ(0, ObjCreateRtdtData(&named, "gui_data", "int", 4, &other->lnk));
  int32_t* values = static_cast<int32_t*>(ObjGetChildDataValue(owner, "int", "GUI_DATA"));
  ASSERT_NE(nullptr, values);
  values[3] = 9;  // the records lie inside the object
  EXPECT_EQ(4, reinterpret_cast<ObjRtdtData*>(named)->count);
  // "other" is a folder's name; without a data object of that name there is no match.
  EXPECT_EQ(nullptr, ObjFindChildData(owner, "int", "other"));
  CoreRTDT_Shutdown();
}

TEST_F(ObjectsTest, KillBySubtype) {
  Obj* a = Folder("a");
  Obj* va = Make(OBJSUB_VEL, a, sizeof(ObjVel));
  Obj* v1 = Make(OBJSUB_VEL, nullptr, sizeof(ObjVel));
  Obj* b = Folder("b");
  Obj* vb = Make(OBJSUB_VEL, b, sizeof(ObjVel));
  Obj* v2 = Make(OBJSUB_VEL, nullptr, sizeof(ObjVel));
  // With a last argument of 0 only the top level is walked, so the velocity objects inside the
  // folders survive; 1 descends into children. A null start means the whole list.
  ObjKillBySubtype(nullptr, OBJSUB_VEL, 0);
  EXPECT_TRUE(Dead(v1) && Dead(v2));
  EXPECT_FALSE(Dead(va) || Dead(vb));
  ObjKillBySubtype(&b->lnk, OBJSUB_VEL, 1);  // from b on: b's children, not a's
  EXPECT_TRUE(Dead(vb));
  EXPECT_FALSE(Dead(va));
  ObjKillBySubtype(nullptr, OBJSUB_GROUP, 1);
  EXPECT_TRUE(Dead(a));
}

TEST_F(ObjectsTest, PatternsKillAndCount) {
  Obj* model = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  strcpy(reinterpret_cast<ObjDispRes*>(model)->name, "ship_1");
  Obj* inner = Make(OBJSUB_DISPRES, model, sizeof(ObjDispRes));
  strcpy(reinterpret_cast<ObjDispRes*>(inner)->name, "ship_hull");
  Obj* other = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  strcpy(reinterpret_cast<ObjDispRes*>(other)->name, "rock");
  Obj* folder = Folder("ship_folder");

  // Patterns ignore case and these counts include nested objects: ship_1 and ship_hull make 2, and
  // subtype 0 accepts every subtype, which adds the folder for 3.
  EXPECT_EQ(2, ObjCountBySubAndName("SHIP_*", OBJSUB_DISPRES));
  EXPECT_EQ(3, ObjCountBySubAndName("ship_*", 0));
  EXPECT_EQ(model, ObjFindTopDispByName("ship*"));
  EXPECT_EQ(folder, ObjFindTopBySubAndName("ship*", OBJSUB_GROUP));
  EXPECT_EQ(inner, ObjFindLiveBySubAndName(OBJSUB_DISPRES, "ship_h*"));
  // Only top-level display objects are killed by name, and counted.
  EXPECT_EQ(1, ObjKillDispResByName("ship*"));
  // The kill counted one object, yet the nested ship_hull is no longer found live either: it goes
  // with its parent.
  EXPECT_EQ(nullptr, ObjFindLiveBySubAndName(OBJSUB_DISPRES, "ship*"));
  EXPECT_FALSE(Dead(other));
  // The result is 0 although "rock" is killed, so unlike ObjKillDispResByName() this is no count
  // of kills.
  EXPECT_EQ(0, ObjKillBySubAndName("ro?k", OBJSUB_DISPRES));
  EXPECT_TRUE(Dead(other));
  EXPECT_EQ(0, ObjCountBySubAndResName("*", 0));  // no resource names yet

  // Zero means a match, as with strcmp(), and case matters; a null name gives -1.
  EXPECT_EQ(0, ObjIsGroupNamed("ship_folder", folder));
  EXPECT_NE(0, ObjIsGroupNamed("SHIP_FOLDER", folder));
  EXPECT_EQ(-1, ObjIsGroupNamed(nullptr, folder));
  uint32_t ref = folder->oid;
  // The reference is zeroed along with the kill, so its holder cannot reach the object by a stale
  // id.
  ObjKillRef(&ref);
  EXPECT_EQ(0u, ref);
  EXPECT_TRUE(Dead(folder));
  EXPECT_EQ(0, ObjKillById(999999));
  ObjFreeKilled();
  Obj* keep = Folder("keep");
  Obj* piece = Folder("piece", 0, keep);
  ObjKillOwnerOrSelf(piece);  // the owner is no display object: the object itself goes
  EXPECT_TRUE(Dead(piece));
  EXPECT_FALSE(Dead(keep));
}

TEST(JointNames, CacheKeepsTwentyNamesAndForgetsTheOldest) {
  ObjSkelJointCacheClear();
  std::vector<uint8_t> records(25 * packfmt::kSkelJointSize, 0);
  for (int j = 0; j < 25; ++j) {
    snprintf(
        reinterpret_cast<char*>(&records[j * packfmt::kSkelJointSize + packfmt::kSkelJointName]),
        64, "Joint%d", j);
  }
  // The table points into records and copies nothing, so a later rename is seen by the next real
  // search.
  SkelJointTable skeleton = {25, records.data()};
  EXPECT_EQ(7, ObjSkelJointIndex(&skeleton, "joint7"));
  // Renaming the joint shows whether an answer came from the cache.
  auto rename = [&](int j, const char* name) {
    snprintf(
        reinterpret_cast<char*>(&records[j * packfmt::kSkelJointSize + packfmt::kSkelJointName]),
        64, "%s", name);
  };
  // From here no record is called "joint7", so an answer of 7 can only be a cached one.
  rename(7, "moved");
  EXPECT_EQ(7, ObjSkelJointIndex(&skeleton, "JOINT7"));
  // joint7 is already cached, so 24 takes its place in the run. That gives 19 new names, and 1 +
  // 19 = 20 entries.
  for (int j = 1; j <= 19; ++j) {  // nineteen more names fill the cache
    ObjSkelJointIndex(&skeleton, ("joint" + std::to_string(j == 7 ? 24 : j)).c_str());
  }
  // This hit does not renew the entry: joint7 is still the one evicted next, so age counts from
  // insertion, not from last use.
  EXPECT_EQ(7, ObjSkelJointIndex(&skeleton, "joint7"));
  ObjSkelJointIndex(&skeleton, "joint20");  // the twenty-first evicts the oldest
  // The search runs again and finds nothing. Note that 0 is also the index of the first joint, so
  // callers cannot tell the two apart.
  EXPECT_EQ(0, ObjSkelJointIndex(&skeleton, "joint7"));
  // Absent names answer 0 and are never cached.
  EXPECT_EQ(0, ObjSkelJointIndex(&skeleton, "nose"));
  // Had the failed lookup been stored, the next call would still answer 0 instead of 3.
  rename(3, "nose");
  EXPECT_EQ(3, ObjSkelJointIndex(&skeleton, "nose"));
  EXPECT_EQ(0, ObjSkelJointIndex(nullptr, "nose"));
  EXPECT_EQ(0, ObjSkelJointIndex(&skeleton, ""));
  // The cache is shared state that outlives this test's records, so it is emptied at both ends.
  ObjSkelJointCacheClear();
}

}  // namespace
