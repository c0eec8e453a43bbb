#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "effects/particle.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objvel.h"
#include "tests/support/objects_fixture.h"

namespace {

int Fixed() { return 0; }

struct LaunchTest : objfix::ObjectsTest {
  ParticleDefTable table;
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    ParticleSetRand(Fixed);
    ParticleDefTableInit(&table);
    ParticleDefsParseText(
        &table,
        "<partemitter>\n<name>spark</name>\n<size>1.5</size>\n<sizeVar>0.5</sizeVar>\n"
        "<sizeVel>0.25</sizeVel>\n<pos>1 2 3</pos>\n<maxParticles>4</maxParticles>\n"
        "</partemitter>\n"
        "<fxgroup>\n<name>scaled</name>\n<effectList>\n<effect>\n<emitter>spark</emitter>\n"
        "<scale>2</scale>\n</effect>\n</effectList>\n</fxgroup>\n"
        "<fxgroup>\n<name>moving</name>\n<effectList>\n<effect>\n<emitter>spark</emitter>\n"
        "<rvel>0 1 0</rvel>\n<pos>0 4 0</pos>\n<vel>1 2 3</vel>\n<forceveldir>3</forceveldir>\n"
        "<delay>100</delay>\n</effect>\n</effectList>\n</fxgroup>\n"
        "<fxgroup>\n<name>quiet</name>\n<effectList>\n<effect>\n<emitter>missing</emitter>\n"
        "</effect>\n</effectList>\n</fxgroup>\n");
    ParticleDefTableSetCurrent(&table);
  }
  void TearDown() override {
    objfix::ObjectsTest::TearDown();
    ParticleDefTableSetCurrent(nullptr);
    ParticleDefTableFree(&table);
    ParticleSetRand(nullptr);
  }
  Obj* Group(const char* name) {
    Obj* o = Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup));
    ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(o);
    strcpy(fx->picked, name);
    fx->flags = OBJFX_LAUNCH;
    return o;
  }
  static ParticleEmitter* FirstEmitter(Obj* g) {
    Obj* c = ObjFindChildBySub(g, OBJSUB_PARTEMITTER);
    return c ? &reinterpret_cast<ObjParticleEmitter*>(c)->emitter : nullptr;
  }
};

TEST_F(LaunchTest, MemberScaleAndMotion) {
  Obj* g = Group("scaled");
  ObjFxGroupStep(g, nullptr, 2);
  EXPECT_EQ(reinterpret_cast<ObjFxGroup*>(g)->flags & 3u, unsigned(OBJFX_LAUNCHED));
  ParticleEmitter* e = FirstEmitter(g);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size, 3.0f);
  EXPECT_EQ(e->sizeVel, 0.5f);
  EXPECT_EQ(e->sizeVar, 0.5f) << "the spread is a fraction: not scaled";
  EXPECT_EQ(e->pos[2], 6.0f);
  EXPECT_EQ(e->basePos[2], 3.0f) << "the base keeps the unscaled position";
  EXPECT_EQ(e->viewIndex, 2);
  EXPECT_EQ(e->fxGroupObjId, g->oid);
  EXPECT_EQ(e->selfObj, reinterpret_cast<Obj*>(reinterpret_cast<char*>(e) - sizeof(Obj)));

  Obj* m = Group("moving");
  ObjFxGroupStep(m, nullptr, 0);
  Obj* emitter = ObjFindChildBySub(m, OBJSUB_PARTEMITTER);
  ASSERT_NE(emitter, nullptr);
  ObjVel* spin = reinterpret_cast<ObjVel*>(ObjFirstChild(emitter));
  ASSERT_NE(spin, nullptr);
  ObjVel* move = reinterpret_cast<ObjVel*>(ObjNextSibling(&spin->obj));
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(spin->angularVelocity.y, 1.0f);
  EXPECT_STREQ(move->name, "fxg_vel");
  EXPECT_FLOAT_EQ(VecLength(&move->velocity), 6.0f) << "outward at |1| + |2| + |3|";
  EXPECT_FLOAT_EQ(move->velocity.y, 6.0f);
  EXPECT_TRUE(spin->flags & OBJVEL_FROZEN);
  EXPECT_TRUE(move->flags & OBJVEL_FROZEN);
}

TEST_F(LaunchTest, AGroupWithNothingLeftEnds) {
  Obj* g = Group("quiet");
  ObjFxGroupStep(g, nullptr, 0);
  EXPECT_TRUE(g->lnk.flags & OBJ_FLAG_DEAD) << "no emitter child and no sound";
  Obj* alive = Group("scaled");
  ObjFxGroupStep(alive, nullptr, 0);
  EXPECT_FALSE(alive->lnk.flags & OBJ_FLAG_DEAD);
  Obj* unknown = Group("nothing");
  EXPECT_EQ(FXGroupLaunch(unknown), -1);
  EXPECT_EQ(FXGroupLaunch(Make(OBJSUB_GROUP)), -1) << "not an FX-group object";
}

}  // namespace

namespace {

TEST_F(LaunchTest, AttachedGroupsAndEmittersByName) {
  Obj* target = Make(OBJSUB_GROUP);
  Obj* g = Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup));
  Obj* a = Make(OBJSUB_ATTACHMENT, g, sizeof(ObjAttachment));
  reinterpret_cast<ObjAttachment*>(a)->target = target->oid;
  auto emitter = [&](int orientation, const char* name) {
    auto* e = reinterpret_cast<ObjParticleEmitter*>(
        Make(OBJSUB_PARTEMITTER, g, sizeof(ObjParticleEmitter)));
    e->emitter.orientation = orientation;
    strcpy(e->emitter.name, name);
    return &e->obj;
  };
  Obj* two = emitter(2, "two");
  Obj* zero = emitter(0, "zero");
  Obj* found = nullptr;
  EXPECT_EQ(ParticleEmitterFindByName("zero", &found), 1);
  EXPECT_EQ(found, zero);
  EXPECT_EQ(ParticleEmitterFindByName("none", &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ParticleSpawnByName("zero", nullptr, &found), 0) << "it has not emitted yet";

  EXPECT_EQ(ParticleKillAttachedFx(target->oid, 0x4), 0);
  EXPECT_TRUE(two->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_FALSE(zero->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_FALSE(g->lnk.flags & OBJ_FLAG_DEAD) << "another emitter lives";
  ParticleKillAttachedFx(target->oid, 0);
  EXPECT_TRUE(g->lnk.flags & OBJ_FLAG_DEAD);
}

}  // namespace
