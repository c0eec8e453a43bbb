// Destruction on a crate of three damage models: hits counted per level swap the model and its
// collision, the last level kills it unless it is kept, INIT keeps the parts it found, a hit on
// no part is ignored, and hit counts from the hit-effect table that would never move a level are
// refused.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "actions/actdestruct.h"
#include "actions/actfxparams.h"
#include "datatypes/psmexec.h"
#include "objects/dispres.h"
#include "objects/objcolact.h"
#include "objects/objfx.h"
#include "objects/objhit.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "objects/objprogram.h"
#include "objects/hitfx.h"
#include "objects/res.h"
#include "tests/actions/act_fixture.h"
#include "tests/support/testenv.h"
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
    Program("crate", smparams + body + "LABEL w\nMSLEEP 1000\nGOTO w\n", "Destructable");
    ASSERT_NO_FATAL_FAILURE(Model("crate_s1"));
  }
  // A model of the display resource under a folder with the program ("crate") running on it.
  void Model(const char* resource, const std::string& program = "crate") {
    ResNode* res = ResFind(nullptr, resource, RESSUB_DISP5, nullptr);
    ASSERT_NE(nullptr, res);
    ASSERT_EQ(0, ObjDispResCreate(&model_, res, nullptr, "crate", 0));
    ObjAppendChild(Owner("crates"), model_);
    instance_ = Run(program, model_);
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
  // SETDAM of a part to a level, run at once as an event action of the program.
  void SetDam(const char* part, int level) {
    SM_Destruct_SetDam_Params params;
    memset(&params, 0, sizeof params);
    strcpy(params.part, part);
    params.level = level;
    PSM_EventAction ea;
    memset(&ea, 0, sizeof ea);
    strcpy(ea.event, "setdam");
    strcpy(ea.instruction.actionName, "SETDAM");
    ea.instruction.params = &params;
    ea.instruction.paramsSize = sizeof params;
    PSM_ExeContext* context = &reinterpret_cast<ObjExeContext*>(instance_)->context;
    PSM_ExeContextRemoveEventAction(context, "setdam");
    ASSERT_EQ(0, PSM_ExeContextAddEventActions(context, &ea, 1));
    PSM_ExeContextDoEventAction(context, "setdam", nullptr);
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

// A swap to the next damage model swaps the collision object too: the old one goes, the new
// one of the model's name ("<model>_col") comes first among the children with the old one's flag
// word, and the model's hit-test flags follow the new payload's kind, so hits go on.
TEST_F(DestructTest, ASwapReplacesTheCollisionAndItsHitTests) {
  const auto payload = [](int kind) {
    packwrite::ColGroup box;
    box.name = "box";
    box.radius = 1;
    box.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return packwrite::CollisionPayload(kind, {box}, "col");
  };
  const int kNone = 0;
  const struct {
    int before, after;  // payload kinds, kNone without collision
    uint32_t flags;     // the model's hit-test flags after the swap
  } cases[] = {
      {kNone, COL_PAYLOAD_MESH, DISPRES_HIT_COLRES},
      {COL_PAYLOAD_MESH, COL_PAYLOAD_HITBOXES, DISPRES_HIT_SKELETON},
      {COL_PAYLOAD_HITBOXES, COL_PAYLOAD_MESH, DISPRES_HIT_COLRES},
      {COL_PAYLOAD_MESH, kNone, 0},
  };
  Program("crate", "SMPARAM hitsPerLevel[0] 1\nINIT\nLABEL w\nMSLEEP 1000\nGOTO w\n",
          "Destructable");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " to " << c.after);
    // Each case a model of its own: "m<n>_s1", then "m<n>_s2" with "m<n>_s2_col".
    const std::string base = "m" + std::to_string(n++);
    BoxResource((base + "_s1").c_str());
    BoxResource((base + "_s2").c_str());
    if (c.after != kNone) MakeRes(RESSUB_COL, (base + "_s2_col").c_str(), payload(c.after));
    ASSERT_NO_FATAL_FAILURE(Model((base + "_s1").c_str()));
    ObjDispRes* d = reinterpret_cast<ObjDispRes*>(model_);
    uint32_t oldId = 0;
    if (c.before != kNone) {
      Obj* old = nullptr;
      ObjColResCreate(&old, MakeRes(RESSUB_COL, (base + "_old").c_str(), payload(c.before)));
      ASSERT_NE(nullptr, old);
      reinterpret_cast<ObjColRes*>(old)->flags = COLRES_DESTRUCT | 0x100;
      ObjAppendChild(model_, old);
      ObjColResBuildTris(old);
      d->flags |= c.before == COL_PAYLOAD_MESH ? DISPRES_HIT_COLRES : DISPRES_HIT_SKELETON;
      oldId = old->oid;
    }
    Shoot(model_);
    ASSERT_EQ(base + "_s2", ModelName());
    EXPECT_EQ(c.flags, d->flags & (DISPRES_HIT_SKELETON | DISPRES_HIT_COLRES));
    if (oldId) {
      EXPECT_TRUE(Dead(ObjGetById(oldId)));
    }
    Obj* first = ObjFirstChild(model_);
    if (c.after != kNone) {
      ASSERT_NE(nullptr, first);
      ASSERT_EQ(OBJSUB_COLRES, first->lnk.sub);
      const ObjColRes* col = reinterpret_cast<ObjColRes*>(first);
      EXPECT_EQ(base + "_s2_col", col->res->name);
      EXPECT_EQ(c.before != kNone ? COLRES_DESTRUCT | 0x100 : COLRES_DESTRUCT, col->flags);
    }
    if (c.after == COL_PAYLOAD_MESH) {
      Obj* probe = nullptr;
      ObjColActCreate(&probe, 0, 0, 0, 0, nullptr, 0, 0, 0, 0);
      ObjColAct* a = reinterpret_cast<ObjColAct*>(probe);
      a->prevPosition = Vec3{0.25f, 0.25f, -2};
      a->position = Vec3{0.25f, 0.25f, 2};
      ObjColActUpdateSweep(probe);
      EXPECT_EQ(0, ObjDispResCollide(model_, nullptr, nullptr));
      EXPECT_EQ(model_, a->pending[0].object);
      ObjKill(probe);
    }
  }
}

// A damage model whose collision is the one the model has already keeps that object.
TEST_F(DestructTest, ASwapToTheSameCollisionKeepsIt) {
  CrateCollision();
  ResParseDcParams(".dc(colname=crate_col)",
                   &ResFind(nullptr, "crate_s2", RESSUB_DISP5, nullptr)->params);
  ASSERT_NO_FATAL_FAILURE(Crate("SMPARAM hitsPerLevel[0] 1\n"));
  Obj* col = nullptr;
  ObjColResCreate(&col, ResFind(nullptr, "crate_col", RESSUB_COL, nullptr));
  ObjAppendChild(model_, col);
  ObjColResBuildTris(col);
  reinterpret_cast<ObjDispRes*>(model_)->flags |= DISPRES_HIT_COLRES;
  Shoot(model_);
  ASSERT_STREQ("crate_s2", ModelName());
  EXPECT_FALSE(Dead(col));
  EXPECT_EQ(col, ObjFindChildBySub(model_, OBJSUB_COLRES));
  EXPECT_TRUE(reinterpret_cast<ObjDispRes*>(model_)->flags & DISPRES_HIT_COLRES);
}

// A part with no further damage model: a hit tints it when the model asks for random tints and
// else destroys it; a level set by SETDAM destroys it either way, and the model dies once every
// part is destroyed. (The model is a barrel given a second part, "lid", so that one destroyed
// part leaves it standing.)
TEST_F(DestructTest, WithoutAFurtherModelSetDamDestroysThePartWhereAHitMayTintIt) {
  BoxResource("barrel_s1");
  const struct {
    bool setDam;
    int randomTint;
    bool destroyed;
  } cases[] = {{false, 0, true}, {false, 1, false}, {true, 0, true}, {true, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.setDam ? "SETDAM" : "PROJ_HIT") << ", randomTint " << c.randomTint);
    const std::string program =
        std::string("barrel") + (c.setDam ? "_set" : "_hit") + std::to_string(c.randomTint);
    Program(program,
            "SMPARAM hitsPerLevel[0] 1\nSMPARAM hitsPerLevel[1] 1\nSMPARAM randomTint " +
                std::to_string(c.randomTint) + "\nINIT\nLABEL w\nMSLEEP 1000\nGOTO w\n",
            "Destructable");
    ASSERT_NO_FATAL_FAILURE(Model("barrel_s1", program));
    ASSERT_EQ(1, Block()->partCount);
    Block()->partCount = 2;
    strcpy(Block()->partNames[1].name, "lid");
    const ObjDispRes* d = reinterpret_cast<const ObjDispRes*>(model_);
    ASSERT_EQ(1.0f, d->colour[0]);
    if (c.setDam) {
      SetDam("barrel_s1", 2);
    } else {
      Shoot(model_);
    }
    EXPECT_EQ(1, Block()->partLevel[0]);
    EXPECT_EQ(c.destroyed ? 1 : 0, Block()->destroyedParts);
    EXPECT_EQ(!c.destroyed, d->colour[0] != 1.0f) << "tinted";
    EXPECT_FALSE(Dead(model_));
    if (c.setDam) {
      SetDam("lid", 2);
      EXPECT_EQ(2, Block()->destroyedParts);
      EXPECT_TRUE(Dead(model_));
    }
    ObjKill(model_);
    Frame();
  }
}

int FindAnyEffect(const char*, void**) { return 0; }

// The damage effect's turn and attach switch are looked up for the shooter's gun first: a key
// given for gun 1 only places gun 1's effect and leaves gun 0's as without it. (The key is the
// swapped-in model's name; with a collision object and without attach the effect goes to the hit
// point, turned by the hit normal, or as the collision object is with the turn "obj"; attached
// it stays where it was made.)
TEST_F(DestructTest, TheDamageEffectIsTurnedAndAttachedForTheShootersGun) {
  const ObjFxServices savedFx = *ObjFxGetServices();
  *ObjFxGetServices() = ObjFxServices{};
  ObjFxGetServices()->find = FindAnyEffect;
  packwrite::ColGroup box;
  box.name = "box";
  box.triangles = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  MakeRes(RESSUB_COL, "crate_s2_col",
          packwrite::CollisionPayload(COL_PAYLOAD_MESH, {box}, "crate_s2_col"));
  Program("crate", "SMPARAM hitsPerLevel[0] 1\nINIT\nLABEL w\nMSLEEP 1000\nGOTO w\n",
          "Destructable");
  const Vec3 at = {1, 2, 4};  // the hit point moved a quarter of the direction on
  const struct {
    const char* key;
    uint16_t gun;
    bool atHit, turned;
  } cases[] = {
      {"crate_s2.DMGFX.gun1.rot = obj", 1, true, false},
      {"crate_s2.DMGFX.gun1.rot = obj", 0, true, true},
      {"crate_s2.DMGFX.gun1.attach = on", 1, false, false},
      {"crate_s2.DMGFX.gun1.attach = on", 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << ", gun " << c.gun);
    HitFX_FreeKeys();
    const std::string keys = roots_.data("keys.txt");
    testenv::WriteFile(keys, std::string("crate_s2.DMGFX.default = sparks\n") + c.key + "\n");
    ASSERT_EQ(0, HitFX_LoadTemplateFile(keys.c_str()));
    ASSERT_NO_FATAL_FAILURE(Model("crate_s1"));
    ObjProjectileHit hit{};
    hit.object = model_;
    hit.position = Vec3{1, 2, 3};
    hit.direction = Vec3{0, 0, 4};
    hit.gun = c.gun;
    PSM_ExeContextDoEventAction(&reinterpret_cast<ObjExeContext*>(instance_)->context, "shot",
                                &hit);
    ASSERT_STREQ("crate_s2", ModelName());
    Obj* fx = ObjNextSibling(model_);
    ASSERT_NE(nullptr, fx);
    ASSERT_EQ(OBJSUB_FXGROUP, fx->lnk.sub);
    EXPECT_STREQ("sparks", reinterpret_cast<ObjFxGroup*>(fx)->requested);
    const ObjVel* v = reinterpret_cast<const ObjVel*>(ObjFindChildVel(fx));
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(c.atHit, v->position.x == at.x && v->position.y == at.y && v->position.z == at.z);
    EXPECT_EQ(c.turned, v->rotation.x != 0 || v->rotation.y != 0 || v->rotation.z != 0);
    ObjKill(fx);
    ObjKill(model_);
    Frame();
  }
  HitFX_FreeKeys();
  *ObjFxGetServices() = savedFx;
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
