// Hit effects: the damage-template reader (good, malformed and mutated files), the lookups with
// their fallbacks, and the projectiles' hit callback over hand-built hit records.
#include <gtest/gtest.h>
#include <math.h>

#include <filesystem>

#include <string>
#include <vector>

#include "core/hashtable2d.h"
#include "objects/dispres.h"
#include "objects/hitfx.h"
#include "objects/boneeffects.h"
#include "objects/objcolact.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "objects/objquery.h"
#include "objects/objvel.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Answers 0 for whatever name is asked and leaves the out pointer unwritten, so that effects such
// as fxM can be spawned although the tests make no resource for them.
int FindAny(const char*, void**) { return 0; }

class HitFx : public resfix::ResTest {
 protected:
  // The key table, the bone effects and the effect services are process-wide, so they are reset on
  // the way in as well as out; otherwise a key left by one test could answer a lookup in the next.
  // The base fixture is set up first and torn down last, so it is there while the tables are
  // freed.
  void SetUp() override {
    resfix::ResTest::SetUp();
    *ObjFxGetServices() = ObjFxServices{};
    ObjFxGetServices()->find = FindAny;
    HitFX_FreeKeys();
    HitFX_FreeBoneEffects();
  }
  void TearDown() override {
    HitFX_FreeKeys();
    HitFX_FreeBoneEffects();
    *ObjFxGetServices() = ObjFxServices{};
    resfix::ResTest::TearDown();
  }
  // Writes into the terrain folder under the test's data root, where HitFX_Init and
  // HitFX_LoadTemplates look for templates.
  void Template(const std::string& name, const std::string& text) {
    testenv::WriteFile(roots_.data("prod/conf/terrain/" + name), text);
  }
  // A missing key reads as "(none)", which keeps it apart from a key that is present with an empty
  // value; the "empty value" case below depends on that difference.
  static std::string Value(const char* key) {
    const char* v = static_cast<const char*>(FlagHashTableGet(HitFX_Keys(), key, nullptr));
    return v ? v : "(none)";
  }
  // A display object of the display resource `name`, in the main root list.
  Obj* Display(const char* name) {
    Obj* d = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
    // The resource name is the first part of the template key: a display named "m" is looked up
    // under m.HITFX.
    reinterpret_cast<ObjDispRes*>(d)->res = MakeRes(RESSUB_DISP5, name);
    return d;
  }
  // A projectile of `owner` whose current hit is on `object` at (1, 2, 3) with `normal`.
  Obj* Shot(Obj* owner, Obj* object, const Vec3& normal, const char* name = "bolt") {
    // Fills in the current hit by hand, so no collision pass has to run before the callback is
    // called. The owner is recorded by object id, not by pointer, and the default name "bolt"
    // selects the keys that have bolt as their third part.
    Obj* a = nullptr;
    ObjColActCreate(&a, 0, 0, OBJCOLACT_DISPATCH, 0, HitFX_ProjectileHit, 2, 0, 0, 0);
    ObjColAct* p = reinterpret_cast<ObjColAct*>(a);
    p->ownerId = owner->oid;
    ObjColActSetProjectileName(a, name);
    p->current.kind = 2;
    p->current.object = object;
    p->current.point = Vec3{1, 2, 3};
    p->current.normal = normal;
    p->direction = Vec3{0, 0, -1};
    return a;
  }
  // The effect groups in the tree that are alive, by requested name.
  static std::vector<std::string> Effects() {
    std::vector<std::string> names;
    ObjWalkMain(
        [](Obj* o, void* user) {
          // A killed object stays in the tree until ObjFreeKilled runs, so the dead flag has to be
          // tested here.
          if (o->lnk.sub == OBJSUB_FXGROUP && !(o->lnk.flags & OBJ_FLAG_DEAD)) {
            static_cast<std::vector<std::string>*>(user)->push_back(
                reinterpret_cast<ObjFxGroup*>(o)->requested);
          }
          return 0;
        },
        &names, 0, 0);
    return names;
  }
  static bool Dead(Obj* o) { return (o->lnk.flags & OBJ_FLAG_DEAD) != 0; }
};

TEST_F(HitFx, TemplatesFillTheKeyTableAndLaterLinesWin) {
  // The default line stands in both text files, and the one read later replaces the other. The
  // line "a b = x y" ends up as key "a" with value "x", so just the first word on each side
  // counts. The bolt line has a tab before its value and a carriage return after it, and neither
  // may reach the value.
  Template("a.txt",
           "# comment = ignored\n"
           "m.HITFX.default = fxA\n"
           "a b = x y\n"
           "m.HITFX.bolt =\tfxBolt\r\n"
           "m.HITFX.bolt.gun2 = fxGun\n"
           "m.HITFX.bolt.head = fxHead\n"
           "m.HITFX.rot = cam\n"
           "m.HITFX.bolt.penetrate = on\n"
           "m.HITFX.default.attach = on\n");
  Template("b.txt", "m.HITFX.default = fxB\n");
  // Does not end in .txt and must be passed over; the expected default is fxB, not fxC.
  Template("notes.md", "m.HITFX.default = fxC\n");
  ASSERT_EQ(0, HitFX_Init());
  EXPECT_EQ("x", Value("a"));
  EXPECT_EQ("fxB", Value("m.HITFX.default"));
  EXPECT_EQ("fxBolt", Value("m.HITFX.bolt"));

  ObjProjectileHit hit;
  hit.object = nullptr;
  hit.position = hit.direction = Vec3{0, 0, 0};
  hit.gun = 2;
  hit.projectile = "bolt";
  hit.part = "head";
  // The keys are tried from the most specific down: gun, part, projectile, default. With flags 7,
  // gun 2 gives fxGun; gun 1 has no key of its own, so "head" gives fxHead; "leg" has none either,
  // which leaves fxBolt. Flags 3 leave out the gun step, so gun 2 still ends at fxHead. Flags 5
  // lack the projectile bit, and without it the search goes straight to the default.
  struct Case {
    int flags;
    uint16_t gun;
    const char* part;
    const char* want;
  } cases[] = {
      {7, 2, "head", "fxGun"},  {7, 1, "head", "fxHead"},  {7, 1, "leg", "fxBolt"},
      {3, 2, "head", "fxHead"}, {2, 2, nullptr, "fxBolt"}, {5, 2, "head", "fxB"},
      {0, 2, "head", "fxB"},
  };
  for (const Case& c : cases) {
    hit.gun = c.gun;
    hit.part = c.part;
    const char* v = HitFX_GetValue("m", "HITFX", c.flags, &hit);
    EXPECT_STREQ(c.want, v ? v : "(none)") << "flags " << c.flags << " gun " << c.gun;
  }
  // Without a hit record there is no projectile to build a key from, so the default answers.
  EXPECT_STREQ("fxB", HitFX_GetValue("m", "HITFX", 7, nullptr));
  EXPECT_EQ(nullptr, HitFX_GetValue(nullptr, "HITFX", 7, &hit));
  // No key begins with "z", not even a default, so the result is null rather than some other
  // model's effect.
  EXPECT_EQ(nullptr, HitFX_GetValue("z", "HITFX", 7, &hit));
  // Properties: the projectile's key, the two-part key, then the "default" key.
  EXPECT_EQ(HITFX_ROT_BONE, HitFX_GetRotSpace("m", "HITFX", "bolt"));
  EXPECT_EQ(HITFX_ROT_CAM, HitFX_GetRotSpace("m", "HITFX", nullptr));
  // The penetrate key is written for bolt alone, so asking without a projectile finds nothing and
  // yields 0.
  EXPECT_EQ(1, HitFX_GetPenetrate("m", "HITFX", "bolt"));
  EXPECT_EQ(0, HitFX_GetPenetrate("m", "HITFX", nullptr));
  // There is no key for "arrow", so m.HITFX.default.attach supplies the answer.
  EXPECT_EQ(1, HitFX_GetAttach("m", "HITFX", "arrow"));
  EXPECT_EQ(0, HitFX_GetAttach(nullptr, "HITFX", "arrow"));
}

// Damaged template lines: each kind of fault is logged once with the file and harms no other
// line.
TEST_F(HitFx, MalformedTemplateLinesAreSkippedAndLoggedOnce) {
  // The two lengths lie on either side of the limit: 255 characters is still stored, 300 is
  // skipped. The case table borrows longestKey's buffer through c_str(), so the string has to
  // outlive the loop.
  const std::string longKey(300, 'k'), longestKey(255, 'q');
  // The first and third cases hold two bad lines each, which is what puts "logged once" to the
  // test. A line that starts with a blank is stored under the empty key. The text with a NUL is
  // built with an explicit length of 8, since a plain literal would end at the NUL.
  struct Case {
    const char* what;
    std::string text;
    const char* key;   // looked up afterwards
    const char* want;  // its value
    const char* log;   // expected in the log (null: nothing logged)
  } cases[] = {
      {"no '='", "lonely line\nother line\ngood = 1\n", "good", "1", "without '=' skipped"},
      {"leading blank", " k = v\n", "", "v", nullptr},
      {"300-character key", longKey + " = v\n" + longKey + "x = w\ngood = 2\n", "good", "2",
       "keys over 255 characters skipped"},
      {"255-character key", longestKey + " = v\n", longestKey.c_str(), "v", nullptr},
      {"empty value", "e =\n", "e", "", nullptr},
      {"NUL bytes", std::string("n = a\0b\n", 8) + "good = 3\n", "good", "3", nullptr},
  };
  for (const Case& c : cases) {
    // Several cases use the key "good", so the table is emptied to keep a value from an earlier
    // case out of this one.
    HitFX_FreeKeys();
    testenv::TruncateGameLog();
    const std::string path = roots_.data("prod/conf/terrain/bad.txt");
    testenv::WriteFile(path, c.text);
    // Bad lines do not fail the load: the result is still 0 and the good lines are in the table.
    ASSERT_EQ(0, HitFX_LoadTemplateFile(path.c_str())) << c.what;
    EXPECT_EQ(c.want, Value(c.key)) << c.what;
    const std::string log = testenv::ReadGameLog();
    if (c.log) {
      // Searching again from one past the first match shows that the message is not repeated.
      const size_t at = log.find(c.log);
      ASSERT_NE(std::string::npos, at) << c.what;
      EXPECT_EQ(std::string::npos, log.find(c.log, at + 1)) << c.what << ": logged twice";
      EXPECT_NE(std::string::npos, log.find("bad.txt")) << c.what;
    } else {
      EXPECT_EQ("", log) << c.what;
    }
  }
  // An empty file cannot be read: skipped with a line in the log.
  testenv::TruncateGameLog();
  const std::string empty = roots_.data("prod/conf/terrain/empty.txt");
  testenv::WriteFile(empty, "");
  // Any negative result will do here; the test does not fix the exact code.
  EXPECT_GT(0, HitFX_LoadTemplateFile(empty.c_str()));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("empty.txt: cannot be read"));
  EXPECT_EQ(-1, HitFX_LoadTemplateFile(nullptr));
  EXPECT_GT(0, HitFX_LoadTemplateFile(roots_.data("prod/conf/terrain/missing.txt").c_str()));
}

TEST_F(HitFx, MutatedTemplatesDoNoHarm) {
  const std::string good =
      "m.HITFX.default = fxA\nm.HITFX.bolt.gun2 = fxGun\n# c\nm.HITFX.rot = cam\n"
      "stone.HITFX.default.penetrate = on\n";
  const std::string path = roots_.data("prod/conf/terrain/m.txt");
  ObjProjectileHit hit;
  hit.object = nullptr;
  hit.position = hit.direction = Vec3{0, 0, 0};
  hit.gun = 2;
  hit.projectile = "bolt";
  // The seed alone is meant to decide the damage, so the number printed on failure is enough to
  // run that case again.
  for (uint32_t seed = 1; seed <= 300; seed++) {
    testenv::Mutator mutate(seed);
    const std::string bytes = mutate(good);
    testenv::WriteFile(path, bytes);
    HitFX_FreeKeys();
    const int rc = HitFX_LoadTemplateFile(path.c_str());
    // A load may fail just when the mutation left no bytes at all, because an empty file counts as
    // unreadable.
    EXPECT_TRUE(rc == 0 || bytes.empty()) << seed;
    // The results are ignored on purpose: after damage any answer is acceptable, as long as the
    // lookups return.
    HitFX_GetValue("m", "HITFX", 7, &hit);
    HitFX_GetRotSpace("m", "HITFX", "bolt");
    // The good text has four key lines and one comment, so 5 leaves room for one extra key made by
    // a mutation.
    EXPECT_LE(FlagHashTableCount(HitFX_Keys()), 5) << seed;
  }
}

// The hit callback over hand-built hit records: what it spawns, whom it kills, what it returns.
TEST_F(HitFx, ProjectileHitsSpawnAndConsume) {
  // Each model covers one branch: "m" has just a default, "p" also penetrates, and "stone" has a
  // key for bolt, the name Shot gives its projectile, but no default.
  Template("t.txt",
           "m.HITFX.default = fxM\n"
           "p.HITFX.default = fxP\np.HITFX.penetrate = on\n"
           "stone.HITFX.bolt = fxStone\n");
  ASSERT_EQ(0, HitFX_LoadTemplates());
  ResNode* wallRes = MakeRes(RESSUB_COL, "wall");
  ASSERT_NE(nullptr, wallRes);
  // The resource may come without a parameter table, and the string set next needs one.
  if (!wallRes->params.buckets) HashTableCreate(&wallRes->params, 16, nullptr, nullptr);
  // The resource is called "wall", which has no template, so fxStone can appear only if the
  // callback goes by this parameter.
  HashTableSetString(&wallRes->params, "hitfx", "stone");
  ASSERT_STREQ("stone", HashTableGetStringOr(&wallRes->params, "hitfx", ""));

  struct Case {
    const char* what;
    int hitKind;  // 0 a folder, 1 display "m", 2 display "p", 3 the collision object "wall"
    Vec3 normal;
    // The callback returns 1 when the projectile flies on and 0 when it is used up. A hit on a
    // plain folder spawns nothing but still uses it up.
    int result;
    bool consumed;
    const char* effect;  // spawned (null: none)
  } cases[] = {
      {"neither display nor collision", 0, {0, 0, 1}, 0, true, nullptr},
      {"display with only m.HITFX.default", 1, {0, 0, 1}, 0, true, "fxM"},
      {"penetrating", 2, {0, 0, 1}, 1, false, "fxP"},
      {"collision object by its hitfx name", 3, {0, 0, 1}, 0, true, "fxStone"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because a consuming hit kills the shooter together with the shot.
    Obj* shooter = Folder("shooter");
    Obj* target = nullptr;
    switch (c.hitKind) {
      case 0: target = Folder("crate"); break;
      case 1: target = Display("m"); break;
      case 2: target = Display("p"); break;
      // Linked by hand so that the wall, like a display target, stands in the main root list.
      default: ObjColResCreate(&target, wallRes); IListAppend(ObjGetMainRoot(), &target->lnk);
    }
    Obj* shot = Shot(shooter, target, c.normal);
    EXPECT_EQ(c.result, HitFX_ProjectileHit(2, shot, nullptr, nullptr)) << c.what;
    EXPECT_EQ(c.consumed, Dead(shot)) << c.what;
    EXPECT_EQ(c.consumed, Dead(shooter)) << c.what;
    const std::vector<std::string> fx = Effects();
    if (c.effect) {
      // An assertion that stops the test, because fx[0] is read next.
      ASSERT_EQ(1u, fx.size()) << c.what;
      EXPECT_EQ(c.effect, fx[0]) << c.what;
    } else {
      EXPECT_TRUE(fx.empty()) << c.what;
    }
    // Spawned groups are killed too, or the next case would count them among its own effects.
    ObjWalkMain(
        [](Obj* o, void*) {
          if (o->lnk.sub == OBJSUB_FXGROUP) ObjKill(o);
          return 0;
        },
        nullptr, 0, 0);
    for (Obj* o : {shooter, target, shot}) ObjKill(o);
    // Freeing has to wait until here: Dead() above reads the flags of objects that are already
    // killed.
    ObjFreeKilled();
  }
  EXPECT_EQ(-1, HitFX_ProjectileHit(3, nullptr, nullptr, nullptr));
}

// A freely placed effect stands at the hit, turned so that its z axis meets the normal; a normal
// along +z gives a half turn about x (not a point reflection).
TEST_F(HitFx, FreePlacementTurnsByTheNormal) {
  struct Case {
    Vec3 normal;
    Mat3 want;
  } cases[] = {
      {{0, 0, 1}, {{1, 0, 0, 0, -1, 0, 0, 0, -1}}},
      {{0, 0, -1}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}},
  };
  Obj* owner = Folder("owner");
  Obj* other = Folder("other");
  for (const Case& c : cases) {
    ObjProjectileHit hit;
    hit.object = other;
    hit.position = Vec3{4, 5, 6};
    hit.direction = Vec3{0, 0, -1};
    hit.gun = 0;
    hit.normal = c.normal;
    ASSERT_EQ(0, HitFX_Spawn("fx", owner, &hit, other, HITFX_ROT_BONE, 0));
    // The effect is inserted directly after the owner in its list, which is how the test finds it
    // without a returned pointer.
    Obj* group = ObjNextSibling(owner);
    ASSERT_TRUE(group && group->lnk.sub == OBJSUB_FXGROUP);
    ObjVel* v = reinterpret_cast<ObjVel*>(ObjFindChildVel(group));
    ASSERT_NE(nullptr, v);
    EXPECT_FLOAT_EQ(5, v->position.y);
    // The rotation is read from the matrix, which has to be built from the channel's own fields
    // first.
    ObjVelBuildMatrix(v);
    Vec3 z = {v->motion.matrix.rot.m[6], v->motion.matrix.rot.m[7], v->motion.matrix.rot.m[8]};
    for (int i = 0; i < 9; i++) {
      EXPECT_NEAR(c.want.m[i], v->motion.matrix.rot.m[i], 1e-5)
          << "normal " << c.normal.x << "," << c.normal.z << " m" << i;
    }
    // The turned z axis is the reversed normal.
    EXPECT_NEAR(-c.normal.z, z.z, 1e-5);
    // Removed so that the owner's next sibling in the following case is that case's own effect.
    ObjKill(group);
    ObjFreeKilled();
  }
  EXPECT_EQ(-1, HitFX_Spawn(nullptr, owner, nullptr, other, 0, 0));
  EXPECT_EQ(-1, HitFX_Spawn("fx", nullptr, nullptr, nullptr, 0, 0));
  // A joint hit on a target without a skeleton places nothing.
  ObjProjectileHit joint;
  joint.object = owner;
  joint.position = joint.direction = Vec3{0, 0, 0};
  joint.gun = 0;
  joint.jointHit = 1;
  EXPECT_EQ(-1, HitFX_Spawn("fx", owner, &joint, nullptr, HITFX_ROT_BONE, 0));
}

// The project's data set: its templates, bone actions and terrain sets load whole.
TEST_F(HitFx, DataSetLoads) {
  namespace fs = std::filesystem;
  // The folders are copied under the test's data root, where the loaders look, and anything
  // already there by the same name is overwritten.
  for (const char* folder : {"prod/conf/terrain", "prod/conf/animals"}) {
    fs::create_directories(roots_.data(folder));
    fs::copy(testenv::SourceDataDir() + "/" + folder, roots_.data(folder),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // Cleared after the copying, so a line found in the log below comes from the load itself.
  testenv::TruncateGameLog();
  ASSERT_EQ(0, HitFX_Init());
  EXPECT_EQ("", testenv::ReadGameLog());
  EXPECT_EQ("fx_hit_wood", Value("demo_model.HITFX.default"));
  EXPECT_EQ(HITFX_ROT_OBJ, HitFX_GetRotSpace("demo_model", "HITFX", nullptr));
  EXPECT_EQ(1, HitFX_GetPenetrate("demo_model", "HITFX", "laser"));
  EXPECT_EQ(1, HitFX_GetAttach("walker", "HITFX", "dart"));
  EXPECT_EQ(HITFX_ROT_ROOT, HitFX_GetRotSpace("walker", "HITFX", "dart"));
  EXPECT_EQ(0, HitFX_GetPenetrate("walker", "HITFX", "dart"));
  List* feet = BoneEffectTemplates("walker");
  ASSERT_NE(nullptr, feet);
  EXPECT_EQ(1, feet->count);  // the walker's one leg
  for (const char* terrain : {"grass", "mud"}) {
    TerrainEffectSet* set = TerrainEffectGet("walker", "step", terrain, 0);
    ASSERT_NE(nullptr, set) << terrain;
    EXPECT_EQ(2, set->entries.count) << terrain;
  }
}

}  // namespace
