/*
 * Launches FX groups and makes emitters from small XML definition texts, then checks the objects,
 * particle pools and sounds that come out. Both fixtures parse a text into their own table and
 * make it current, because launches and look-ups by name take no table argument. A group object
 * gets a name and a launch flag, and its step then makes the emitter children or starts the sound.
 * The current table, the random source and the sound defaults outlive a test object, so the
 * tear-downs put them back.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "effects/emitterstep.h"
#include "effects/particle.h"
#include "media/sound.h"
#include "media/soundchannel.h"
#include "objects/objattach.h"
#include "objects/objfx.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "tests/support/objects_fixture.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Stands in for the random source, so that picks and spreads come out the same in each run and the
// tests can compare exact values.
int Fixed() { return 0; }

struct LaunchTest : objfix::ObjectsTest {
  ParticleDefTable table;
  void SetUp() override {
    objfix::ObjectsTest::SetUp();
    ObjParticleEmitterRegister();  // the emitters the groups launch give back their particles
    ParticleSetRand(Fixed);
    ParticleDefTableInit(&table);
    // One emitter serves the groups "scaled" and "moving", so their differences come from the
    // member fields alone. The group "quiet" names an emitter that the table does not define,
    // which leaves it nothing to launch.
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
    // The objects went first, while their definitions still existed. The current-table pointer is
    // cleared before the table is freed, so it never points at freed records.
    ParticleDefTableSetCurrent(nullptr);
    ParticleDefTableFree(&table);
    ParticleSetRand(nullptr);
  }
  // Makes a group that is ready to launch but not launched: the name goes straight into picked,
  // and the flag makes the next ObjFxGroupStep do the work. Tests can therefore choose the view,
  // or call FXGroupLaunch themselves.
  Obj* Group(const char* name) {
    Obj* o = Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup));
    ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(o);
    strcpy(fx->picked, name);
    fx->flags = OBJFX_LAUNCH;
    return o;
  }
  // Gives the emitter block inside the first emitter child, or null when the launch made none, so
  // callers assert on it before reading fields.
  static ParticleEmitter* FirstEmitter(Obj* g) {
    Obj* c = ObjFindChildBySub(g, OBJSUB_PARTEMITTER);
    return c ? &reinterpret_cast<ObjParticleEmitter*>(c)->emitter : nullptr;
  }
};

TEST_F(LaunchTest, MemberScaleAndMotion) {
  Obj* g = Group("scaled");
  ObjFxGroupStep(g, nullptr, 2);
  // The request is used up by the step: of the two low flag bits only OBJFX_LAUNCHED is left, so a
  // later step does not find the request again.
  EXPECT_EQ(reinterpret_cast<ObjFxGroup*>(g)->flags & 3u, unsigned(OBJFX_LAUNCHED));
  ParticleEmitter* e = FirstEmitter(g);
  ASSERT_NE(e, nullptr);
  // The member's scale of 2 doubles lengths and their rates: size 1.5 becomes 3, sizeVel 0.25
  // becomes 0.5 and the z position 3 becomes 6.
  EXPECT_EQ(e->size, 3.0f);
  EXPECT_EQ(e->sizeVel, 0.5f);
  EXPECT_EQ(e->sizeVar, 0.5f) << "the spread is a fraction: not scaled";
  EXPECT_EQ(e->pos[2], 6.0f);
  EXPECT_EQ(e->basePos[2], 3.0f) << "the base keeps the unscaled position";
  // The view is the last argument of the step above, handed on to the emitter.
  EXPECT_EQ(e->viewIndex, 2);
  EXPECT_EQ(e->fxGroupObjId, g->oid);
  // The emitter block directly follows the Obj header in ObjParticleEmitter, so going back
  // sizeof(Obj) bytes from it gives the owning object.
  EXPECT_EQ(e->selfObj, reinterpret_cast<Obj*>(reinterpret_cast<char*>(e) - sizeof(Obj)));

  Obj* m = Group("moving");
  ObjFxGroupStep(m, nullptr, 0);
  Obj* emitter = ObjFindChildBySub(m, OBJSUB_PARTEMITTER);
  ASSERT_NE(emitter, nullptr);
  // The order of the children matters here: the velocity object for rvel comes first and the one
  // for vel is its next sibling.
  ObjVel* spin = reinterpret_cast<ObjVel*>(ObjFirstChild(emitter));
  ASSERT_NE(spin, nullptr);
  ObjVel* move = reinterpret_cast<ObjVel*>(ObjNextSibling(&spin->obj));
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(spin->angularVelocity.y, 1.0f);
  EXPECT_STREQ(move->name, "fxg_vel");
  // With forceveldir 3 the member's vel (1, 2, 3) gives only a speed, 1 + 2 + 3 = 6. The direction
  // comes from the member's position (0, 4, 0), so the result is (0, 6, 0).
  EXPECT_FLOAT_EQ(VecLength(&move->velocity), 6.0f) << "outward at |1| + |2| + |3|";
  EXPECT_FLOAT_EQ(move->velocity.y, 6.0f);
  // The member has a delay of 100, and both motions stay frozen while the emitter waits for its
  // start.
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

// Builds the group by hand instead of launching it, since the look-ups and the kill work on live
// objects: the attachment child ties the group to its target, and the two emitters differ in name
// and orientation.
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
  // A miss also clears the result, so the object found by the call before is not left in it.
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(ParticleSpawnByName("zero", nullptr, &found), 0) << "it has not emitted yet";

  // The mask has one bit for each orientation: 0x4 is 1 << 2, which takes the emitter of
  // orientation 2 and spares the one of orientation 0, whose bit would be 0x1.
  EXPECT_EQ(ParticleKillAttachedFx(target->oid, 0x4), 0);
  EXPECT_TRUE(two->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_FALSE(zero->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_FALSE(g->lnk.flags & OBJ_FLAG_DEAD) << "another emitter lives";
  // A mask of 0 does not filter by orientation: the whole group goes, although the emitter spared
  // above was still in it.
  ParticleKillAttachedFx(target->oid, 0);
  EXPECT_TRUE(g->lnk.flags & OBJ_FLAG_DEAD);
}

}  // namespace

namespace {

// A launched group's sound on the dummy audio driver, and the image look-ups of an emitter.
struct LaunchMediaTest : resfix::ResTest {
  ParticleDefTable table;
  void SetUp() override {
    resfix::ResTest::SetUp();
    // Made first: the tear-down frees it even when a step below fails.
    ParticleDefTableInit(&table);
    // The tone has to be on disk before the bank "test" is loaded, because the groups below name
    // it as "chime".
    ASSERT_TRUE(testenv::WriteToneWav(roots_.data("snd/test/sounds/chime.wav"), 10000, 44100, 2));
    SoundSetConfig(2, 32, 44100, 1024, 0x8010);
    ASSERT_EQ(1, SoundInit());
    ASSERT_EQ(1, SoundLoadBank("test", 1));
    ParticleDefsParseText(&table,
                          "<fxgroup>\n<name>plain</name>\n<effectList>\n<effect>\n"
                          "<soundname>chime</soundname>\n</effect>\n</effectList>\n</fxgroup>\n"
                          "<fxgroup>\n<name>own</name>\n<effectList>\n<effect>\n"
                          "<soundname>chime</soundname>\n<soundvolume>30</soundvolume>\n"
                          "<soundpri>7</soundpri>\n<soundchanmask>8</soundchanmask>\n</effect>\n</"
                          "effectList>\n</fxgroup>\n");
    ParticleDefTableSetCurrent(&table);
  }
  void TearDown() override {
    ParticleDefTableSetCurrent(nullptr);
    ParticleDefTableFree(&table);
    // Undoes the defaults a test has set, which would otherwise carry over into later launches in
    // the same process.
    ParticleSetSoundDefaults(100.0f, -1, 128, 0.0f);
    SoundShutdown();
    resfix::ResTest::TearDown();
  }
  // The channel that plays the launched group's sound.
  const SoundChannel* Launch(const char* name) {
    Obj* o = Make(OBJSUB_FXGROUP, nullptr, sizeof(ObjFxGroup));
    ObjFxGroup* fx = reinterpret_cast<ObjFxGroup*>(o);
    strcpy(fx->picked, name);
    fx->flags = OBJFX_LAUNCH;
    ObjFxGroupStep(o, nullptr, 0);
    const int id = SoundFindByObject(o->oid, 0);
    // A launch that started no sound gives null here, which the tests catch before they read the
    // channel.
    return id >= 0 ? SoundGetChannel(SoundChannelOfId(id)) : nullptr;
  }
};

// The defaults and the fields of "own" differ in volume, priority and mask, so each value shows
// where it came from. Each mask has a single bit, which leaves one possible channel: 0x4 for
// "plain" and 0x8 for "own".
TEST_F(LaunchMediaTest, AMemberWithoutSoundFieldsPlaysWithTheStartUpDefaults) {
  ParticleSetSoundDefaults(40.0f, 0x4, 200, 0.0f);
  const SoundChannel* plain = Launch("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_FLOAT_EQ(plain->volume, 40.0f);
  EXPECT_EQ(plain->priority, 200);
  EXPECT_EQ(plain->bit, 0x4u) << "the default channel mask chose the channel";
  const SoundChannel* own = Launch("own");
  ASSERT_NE(own, nullptr);
  EXPECT_FLOAT_EQ(own->volume, 30.0f);
  EXPECT_EQ(own->priority, 7);
  EXPECT_EQ(own->bit, 0x8u);
}

// The name is cut at "dif" and the companion's ending put there: "rock_dif01" and "rock_dif" both
// lead to "rock_spc_clrexp". "rock01" has no such part and finds nothing. No image called
// "rock_dif" is made, so the look-up depends on the name alone.
TEST_F(LaunchMediaTest, TheSpecularCompanionReplacesDifAndWhatFollows) {
  ResNode* spc = MakeRes(RESSUB_IMG1, "rock_spc_clrexp");
  MakeRes(RESSUB_IMG1, "rock_dif01");
  static const struct {
    const char* image;
    bool found;
  } kCases[] = {{"rock_dif01", true}, {"rock_dif", true}, {"rock01", false}, {"", false}};
  for (const auto& c : kCases) {
    ParticleEmitter e;
    memset(&e, 0, sizeof e);
    strcpy(e.res_name, c.image);
    ParticleFindSpecularImage(&e);
    EXPECT_EQ(e.specRes, c.found ? spc : nullptr) << c.image;
  }
}

}  // namespace

namespace {

TEST_F(LaunchTest, EmittersByNameAttachedDefaultAndNewParameters) {
  Obj* loose = nullptr;
  const Vec3 at = {10, 0, 0};
  ASSERT_EQ(ParticleEmitterCreateByName("spark", &at, &loose), 0);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(ObjGetParent(loose), nullptr) << "made unlinked";
  ParticleEmitter* e = ParticleEmitterGetDef(loose);
  // The given place is added to the definition's position, 10 + 1 = 11, while basePos keeps the
  // definition's own 1. The pool takes its capacity from maxParticles, 4.
  EXPECT_EQ(e->pos[0], 11.0f);
  EXPECT_EQ(e->basePos[0], 1.0f);
  EXPECT_EQ(e->pool.capacity, 4);
  // The failing call below sets loose to null, so the pointer is kept here for the discard at the
  // end.
  Obj* const unlinked = loose;
  EXPECT_EQ(ParticleEmitterCreateByName("missing", nullptr, &loose), -2);
  EXPECT_EQ(loose, nullptr);

  Obj* target = Make(OBJSUB_GROUP);
  Obj* attached = ParticleEmitterCreateAttached("spark", target);
  ASSERT_NE(attached, nullptr);
  Obj* link = ObjFindChildBySub(attached, OBJSUB_ATTACHMENT);
  ASSERT_NE(link, nullptr);
  // The emitter follows its target through an attachment child that holds the target's id. Without
  // a target or a known name nothing is returned.
  EXPECT_EQ(ObjAttachmentTargetId(link), target->oid);
  EXPECT_EQ(ParticleEmitterGetDef(attached)->basePos[2], 3.0f);
  EXPECT_EQ(ParticleEmitterCreateAttached("spark", nullptr), nullptr);
  EXPECT_EQ(ParticleEmitterCreateAttached("missing", target), nullptr);

  Obj* plain = nullptr;
  ASSERT_EQ(ParticleEmitterCreateDefault(&plain, 0), 0);
  ParticleEmitter* d = ParticleEmitterGetDef(plain);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->maxParticles, 50);
  EXPECT_EQ(d->pool.capacity, 50);
  EXPECT_EQ(d->lifetime, 7500.0f);
  EXPECT_EQ(d->ejectionRate, 250.0f);
  EXPECT_EQ(d->posVar[2], 1.0f);
  EXPECT_FLOAT_EQ(d->vel[1], 0.2f);
  EXPECT_EQ(d->color[3], 0.5f);
  EXPECT_EQ(d->selfObj, plain);

  // New parameters: a new pool of the new size, the old particles' objects gone, the clock reset.
  Obj* carried = Make(OBJSUB_GROUP);
  Particle* p = ParticleAlloc(&d->pool);
  ASSERT_NE(p, nullptr);
  // The particle refers to its object by id, and replacing the pool must kill that object too, or
  // it would live on with no particle to carry it.
  p->objId = carried->oid;
  d->elapsedMs = 900;
  const Vec3 vel = {0, 1, 0};
  // The 8 before the last argument becomes the new pool's capacity, and vel is the one vector
  // given; the null ones are stored as zeros.
  ASSERT_EQ(ParticleEmitterSetParams(d, nullptr, nullptr, &vel, nullptr, nullptr, nullptr, 2, 0, 0,
                                     0, 0, 0, 100, 0, 0.1f, 0.9f, 10, 8, nullptr),
            0);
  EXPECT_TRUE(carried->lnk.flags & OBJ_FLAG_DEAD);
  EXPECT_EQ(d->pool.capacity, 8);
  EXPECT_EQ(d->pool.liveCount, 0);
  EXPECT_EQ(d->elapsedMs, 0u);
  EXPECT_EQ(d->vel[1], 1.0f);
  EXPECT_EQ(d->posVar[0], 0.0f) << "a null vector is zero";
  EXPECT_EQ(ParticleEmitterSetParams(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr),
            -1);
  ObjDiscardUnlinked(unlinked);  // the test's own: no list holds it
}

}  // namespace
