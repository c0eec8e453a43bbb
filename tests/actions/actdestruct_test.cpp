// Destruction on a crate of three damage models: hits counted per level swap the model, the last
// level kills it unless it is kept, INIT keeps the parts it found, a hit on no part is ignored,
// and hit counts from the hit-effect table that would never move a level are refused.
#include <gtest/gtest.h>
#include <string.h>

#include "actions/actdestruct.h"
#include "actions/actfxparams.h"
#include "datatypes/psmexec.h"
#include "objects/dispres.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objprogram.h"
#include "objects/hitfx.h"
#include "objects/res.h"
#include "tests/actions/act_fixture.h"
#include "tools/packwrite.h"

namespace {

class DestructTest : public actfix::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    for (const char* name : {"crate_s1", "crate_s2", "crate_s3"}) BoxResource(name);
  }
  // The crate model (crate_s1) under a folder with the program "crate" (body after the
  // parameters) running on it.
  void Crate(const std::string& smparams, const std::string& body = "INIT\n") {
    ResNode* res = ResFind(nullptr, "crate_s1", RESSUB_DISP5, nullptr);
    ASSERT_NE(nullptr, res);
    ASSERT_EQ(0, ObjDispResCreate(&model_, res, nullptr, "crate", 0));
    ObjAppendChild(Owner("crates"), model_);
    Program("crate", smparams + body + "LABEL w\nMSLEEP 1000\nGOTO w\n", "Destructable");
    instance_ = Run("crate", model_);
    ASSERT_NE(nullptr, instance_);
    Frame();
  }
  void CrateCollision() {
    packwrite::ColGroup box;
    box.name = "box";
    box.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    MakeRes(RESSUB_COL, "crate_col",
            packwrite::CollisionPayload(COL_PAYLOAD_MESH, {box}, "crate_col"));
  }
  SM_DestructSM_Params* Block() {
    return reinterpret_cast<SM_DestructSM_Params*>(
        reinterpret_cast<ObjExeContext*>(instance_)->context.paramsBlock);
  }
  void Shoot(Obj* at, int times = 1) {
    ObjProjectileHit hit{};
    hit.object = at;
    for (int i = 0; i < times; i++) {
      PSM_ExeContextDoEventAction(&reinterpret_cast<ObjExeContext*>(instance_)->context, "shot",
                                  &hit);
    }
  }
  const char* ModelName() {
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(model_);
    return d->res ? d->res->name : "";
  }
  Obj* model_ = nullptr;
  Obj* instance_ = nullptr;
};

TEST_F(DestructTest, EveryThirdHitSwapsInTheNextModelAndTheNinthKillsIt) {
  ASSERT_NO_FATAL_FAILURE(Crate("SMPARAM hitsPerLevel[0] 3\n"));
  EXPECT_EQ(1, Block()->partCount);
  EXPECT_STREQ("crate", Block()->baseName);
  const struct {
    int hits;
    const char* model;
  } steps[] = {{2, "crate_s1"}, {1, "crate_s2"}, {3, "crate_s3"}};
  for (const auto& s : steps) {
    Shoot(model_, s.hits);
    EXPECT_STREQ(s.model, ModelName());
    EXPECT_FALSE(Dead(model_));
  }
  Shoot(model_, 3);  // no crate_s4
  EXPECT_TRUE(Dead(model_));
  EXPECT_EQ(1, Block()->destroyedParts);
  EXPECT_FLOAT_EQ(9.0f, Block()->totalHits);
}

TEST_F(DestructTest, AKeptModelOutlivesItsLastLevel) {
  ASSERT_NO_FATAL_FAILURE(Crate("SMPARAM hitsPerLevel[0] 3\nSMPARAM keepModel 1\n"));
  Shoot(model_, 12);
  EXPECT_FALSE(Dead(model_));
  EXPECT_STREQ("crate_s3", ModelName());
}

TEST_F(DestructTest, ASecondInitKeepsThePartsAndAHitOnNoPartIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(Crate("SMPARAM hitsPerLevel[0] 3\n", "INIT\nINIT\n"));
  EXPECT_EQ(1, Block()->partCount);
  EXPECT_STREQ("crate_s1", Block()->partNames[0].name);
  // As a two-part model neither of whose parts is the crate's mesh.
  Block()->partCount = 2;
  strcpy(Block()->partNames[0].name, "lid");
  strcpy(Block()->partNames[1].name, "side");
  Shoot(model_, 3);
  EXPECT_FLOAT_EQ(0.0f, Block()->totalHits);
  EXPECT_FLOAT_EQ(0.0f, Block()->partHits[0]);
  EXPECT_STREQ("crate_s1", ModelName());
}

// A model set up for destruction by its resource runs the program "destruct" with the key and
// the keep switch in its record, and gets its collision part.
TEST_F(DestructTest, DestructSetUpStartsTheProgramWithItsKey) {
  Program("destruct", "INIT\nLABEL w\nMSLEEP 1000\nGOTO w\n", "Destructable");
  ResNode* res = ResFind(nullptr, "crate_s1", RESSUB_DISP5, nullptr);
  ASSERT_NE(nullptr, res);
  ResParseDcParams(".dc(destruct_remain=1)", &res->params);
  CrateCollision();
  ASSERT_EQ(0, ObjDispResCreate(&model_, res, nullptr, "crate", 0));
  ObjAppendChild(Owner("crates"), model_);
  ASSERT_EQ(0, ObjAddDestructCol(model_, "wood"));
  instance_ = ObjFindChildBySub(model_, OBJSUB_EXECONTEXT);
  ASSERT_NE(nullptr, instance_);
  EXPECT_NE(0u, reinterpret_cast<ObjExeContext*>(instance_)->programFlags & 1);
  EXPECT_STREQ("wood", Block()->destructKey);
  EXPECT_EQ(1, Block()->keepModel);
  EXPECT_NE(nullptr, ObjFindChildBySub(model_, OBJSUB_COLRES));
  Frame();
  Block()->hitsPerLevel[0] = 3;
  Shoot(model_, 3);
  EXPECT_STREQ("crate_s2", ModelName());
}

TEST_F(DestructTest, WithoutTheProgramOnlyTheCollisionPartIsSetUp) {
  CrateCollision();
  ASSERT_EQ(0, ObjDispResCreate(&model_, ResFind(nullptr, "crate_s1", RESSUB_DISP5, nullptr),
                                nullptr, "crate", 0));
  ObjAppendChild(Owner("crates"), model_);
  EXPECT_EQ(-1, ObjAddDestructCol(model_, "wood"));
  EXPECT_EQ(nullptr, ObjFindChildBySub(model_, OBJSUB_EXECONTEXT));
  EXPECT_NE(nullptr, ObjFindChildBySub(model_, OBJSUB_COLRES));
}

TEST_F(DestructTest, HitCountsThatNeverMoveALevelChangeNothing) {
  SM_DestructSM_Params p;
  memset(&p, 0, sizeof p);
  p.hitsPerLevel[0] = 3.0f;
  for (const char* text : {"0", "-3", "x", static_cast<const char*>(nullptr)}) {
    ActDestructTakeHits(&p, text);
    EXPECT_FLOAT_EQ(3.0f, p.hitsPerLevel[0]) << (text ? text : "null");
  }
  ActDestructTakeHits(&p, "5");
  EXPECT_FLOAT_EQ(5.0f, p.hitsPerLevel[31]);
}

}  // namespace
