// Bone and terrain effects: the two readers on a temporary root (good, malformed and mutated
// files), bone-action objects, and which terrain effects fire for a touch state and speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "objects/boneeffects.h"
#include "objects/dispres.h"
#include "objects/dispsetup.h"
#include "objects/ground.h"
#include "objects/hitfx.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Installed as the find service: it answers 0 for whatever name it is asked and writes nothing
// through the out pointer, so tests can use made-up effect group names.
int FindAny(const char*, void**) { return 0; }

// Fixture for the bone and terrain effect tables. The loaded tables and the effect services are
// global, so both are reset before and after each test; otherwise templates from one test would be
// counted in the next. The helpers agree on fixed keys: model "walker", type "step", and a terrain
// name that is "grass" by default.
class BoneFx : public resfix::ResTest {
 protected:
  // The base set-up runs first because the helpers need its temporary root. The services are put
  // back to defaults before the one needed hook is set.
  void SetUp() override {
    resfix::ResTest::SetUp();
    *ObjFxGetServices() = ObjFxServices{};
    ObjFxGetServices()->find = FindAny;
    HitFX_FreeBoneEffects();
  }
  // Reverse order of the set-up: effects and services go while the base fixture is still up.
  void TearDown() override {
    HitFX_FreeBoneEffects();
    *ObjFxGetServices() = ObjFxServices{};
    resfix::ResTest::TearDown();
  }
  // The file name is fixed, so a second call for the same model targets the same path, which lets
  // a test feed the reader one text after another.
  std::string BoneFile(const std::string& text, const std::string& model = "walker") {
    const std::string path = roots_.data("prod/conf/animals/" + model + "/boneeffects/feet.txt");
    testenv::WriteFile(path, text);
    return path;
  }
  // The folders carry the keys: terrain, then model, then type. Entries() asks for the same
  // "walker" and "step", so changing the path here means changing the lookup there.
  std::string TerrainFile(const std::string& text, const std::string& terrain = "grass",
                          const std::string& name = "dust.txt") {
    const std::string path =
        roots_.data("prod/conf/terrain/boneeffects/" + terrain + "/walker/step/" + name);
    testenv::WriteFile(path, text);
    return path;
  }
  // Copies the node pointers in list order. The templates still belong to the effect tables, so
  // the result must not be used after HitFX_FreeBoneEffects. A model without a list gives an empty
  // vector.
  static std::vector<const ObjBoneAction*> Templates(const char* model) {
    std::vector<const ObjBoneAction*> out;
    if (List* l = BoneEffectTemplates(model)) {
      for (ListNode* n = l->head; n; n = n->next) {
        out.push_back(static_cast<const ObjBoneAction*>(n->data));
      }
    }
    return out;
  }
  // The last argument 0 makes this a pure lookup: a missing set comes back null and is not
  // created. Tests that build sets by hand pass 1 instead. The pointers are borrowed, as in
  // Templates().
  static std::vector<const TerrainEffect*> Entries(const char* terrain) {
    std::vector<const TerrainEffect*> out;
    if (TerrainEffectSet* s = TerrainEffectGet("walker", "step", terrain, 0)) {
      for (ListNode* n = s->entries.head; n; n = n->next) {
        out.push_back(static_cast<const TerrainEffect*>(n->data));
      }
    }
    return out;
  }
  // Keeps list order and empty names, so "a,,b" shows up as three groups.
  static std::vector<std::string> Groups(const TerrainEffect* e) {
    std::vector<std::string> out;
    for (ListNode* n = e->groups.head; n; n = n->next) out.push_back(static_cast<char*>(n->data));
    return out;
  }
};

TEST_F(BoneFx, LoadReadsTemplatesAndTerrainSets) {
  // The first block gives every key and the second only two, so the second shows the defaults. The
  // joint name line ends in "\r\n" to check that the carriage return does not end up in the name.
  BoneFile(
      "# the two front feet\n"
      "BEGIN\n"
      "offsetType = JOINTSPACE\n"
      "collisionMode = LOCALSPACE\n"
      "jointName = foot_l\r\n"
      "offset[0] = 1.5\noffset[1] = -2\noffset[2] = 0.25\n"
      "threshold = 3\n"
      "type = step\n"
      "END\n"
      "BEGIN\njointName = foot_r\ntype = step\nEND\n");
  // The speed limits come from pairs of keys. 32 units with a cycle length of 2 must be stored as
  // 1.0, so the stored speed is not the plain quotient 16. The minimum has cycle length 0 and must
  // give speed 0 instead of a division by zero.
  TerrainFile(
      "BEGIN\ntrigger = ONSTARTTOUCH\nfxGroup = a,,b\r\nemitterOrientationMode = GROUND\n"
      "emitLocation = AT_TESTPOINT\nattachMode = BONE\n"
      "maxUnitsTraveledPerCycle = 32\nmaxCycleLength = 2\n"
      "minUnitsTraveledPerCycle = 4\nminCycleLength = 0\nEND\n"
      "BEGIN\ntrigger = WHILETOUCHING\nfxGroup = puff\nEND\n");
  TerrainFile("trigger = ONENDTOUCH\nfxGroup = splash\n", "mud");
  // Folders starting with '.' are skipped.
  TerrainFile("fxGroup = hidden\n", ".svn");
  ASSERT_EQ(0, BoneEffectsLoad());

  // Templates are expected in the order of their blocks in the file.
  const auto t = Templates("walker");
  ASSERT_EQ(2u, t.size());
  EXPECT_EQ(OBJSUB_BONEACTION, t[0]->obj.lnk.sub);
  EXPECT_EQ(BONE_OFFSET_JOINTSPACE, t[0]->offsetType);
  EXPECT_EQ(BONE_COLLISION_LOCALSPACE, t[0]->collisionMode);
  EXPECT_STREQ("foot_l", t[0]->jointName);
  EXPECT_FLOAT_EQ(1.5f, t[0]->offset.x);
  EXPECT_FLOAT_EQ(-2, t[0]->offset.y);
  EXPECT_FLOAT_EQ(0.25f, t[0]->offset.z);
  EXPECT_FLOAT_EQ(3, t[0]->threshold);
  EXPECT_STREQ("step", t[0]->type);
  EXPECT_STREQ("foot_r", t[1]->jointName);
  // The second block names no offset type, so this is the default.
  EXPECT_EQ(BONE_OFFSET_BINDSPACE, t[1]->offsetType);

  const auto grass = Entries("grass");
  ASSERT_EQ(2u, grass.size());
  EXPECT_EQ(TERRAIN_ONSTARTTOUCH, grass[0]->trigger);
  // The gap between the two commas is kept as an empty name, and the "\r" after b is dropped.
  EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), Groups(grass[0]));
  EXPECT_EQ(TERRAIN_ORIENT_GROUND, grass[0]->orientation);
  EXPECT_EQ(TERRAIN_AT_TESTPOINT, grass[0]->emitLocation);
  EXPECT_EQ(TERRAIN_ATTACH_BONE, grass[0]->attachMode);
  EXPECT_FLOAT_EQ(1.0f, grass[0]->maxSpeed);
  EXPECT_FLOAT_EQ(0.0f, grass[0]->minSpeed);
  EXPECT_EQ(TERRAIN_WHILETOUCHING, grass[1]->trigger);
  // An entry without BEGIN and END: one entry, speeds 0.
  const auto mud = Entries("mud");
  ASSERT_EQ(1u, mud.size());
  EXPECT_EQ(TERRAIN_ONENDTOUCH, mud[0]->trigger);
  EXPECT_EQ((std::vector<std::string>{"splash"}), Groups(mud[0]));
  // With the create argument 0, null means that the load made no set at all for the skipped
  // folder.
  EXPECT_EQ(nullptr, TerrainEffectGet("walker", "step", ".svn", 0));

  // A second load after freeing gives the same, nothing twice.
  HitFX_FreeBoneEffects();
  EXPECT_TRUE(Templates("walker").empty());
  ASSERT_EQ(0, BoneEffectsLoad());
  EXPECT_EQ(2u, Templates("walker").size());
  EXPECT_EQ(2u, Entries("grass").size());
}

// Damaged lines of both kinds of file: what is kept, and one log line per kind of fault.
TEST_F(BoneFx, MalformedLinesAreHandledAndLoggedOnce) {
  // Both are longer than the reader keeps: values are cut at 63 characters, while a line with a
  // 300-character key is passed over and the next line still counts.
  const std::string longJoint(100, 'j'), longKey(300, 'k');
  // One damaged text per case. A readable file yields one entry even if no line in it was usable,
  // which is why the blank files expect a count of 1 with an empty name. A key with a blank before
  // it is not recognised, and that is not logged. In the "key after END" case the stray jointName
  // stops the reading, so the BEGIN block behind it adds nothing.
  struct Case {
    const char* what;
    bool terrain;
    std::string text;
    size_t count;       // templates or entries kept
    std::string check;  // jointName of the first template, or its first effect group
    const char* log;    // null: nothing logged
  } cases[] = {
      {"no '='", false, "jointName foot\njointName foot\n", 1, "", "without '=' skipped"},
      {"leading blank", false, " jointName = foot\n", 1, "", nullptr},
      {"300-character key", false, longKey + " = 1\njointName = foot\n", 1, "foot", nullptr},
      {"100-character joint name", false, "jointName = " + longJoint + "\n", 1,
       longJoint.substr(0, 63), "cut at 63"},
      {"unknown enum word", false, "offsetType = SIDEWAYS\njointName = foot\n", 1, "foot",
       "unknown words"},
      {"END without BEGIN", false, "jointName = a\nEND\nEND\n", 1, "a", "END without"},
      {"key after END", false, "jointName = a\nEND\njointName = b\nBEGIN\nEND\n", 1, "a",
       "ended the file"},
      {"no lines", false, "\n\n", 1, "", nullptr},
      {"no '=' (terrain)", true, "fxGroup splash\nfxGroup = dust\n", 1, "dust", "without '='"},
      {"100-character group list", true, "fxGroup = " + longJoint + "\n", 1,
       longJoint.substr(0, 63), "cut at 63"},
      {"unknown trigger", true, "trigger = SOMETIMES\nfxGroup = a\n", 1, "a", "unknown words"},
      {"END without BEGIN (terrain)", true, "fxGroup = a\nEND\nEND\n", 1, "a", "END without"},
      {"no lines (terrain)", true, "\n", 1, "", nullptr},
  };
  for (const Case& c : cases) {
    // Tables and log are emptied for each case, so the count and the log text belong to this case
    // alone.
    HitFX_FreeBoneEffects();
    testenv::TruncateGameLog();
    std::string first;
    size_t count = 0;
    if (c.terrain) {
      const std::string path = TerrainFile(c.text);
      // The loaders are called directly, with the keys as arguments, so a single file is read
      // without walking the folders.
      ASSERT_EQ(0, TerrainEffectFileLoad(path.c_str(), "walker", "step", "grass")) << c.what;
      const auto e = Entries("grass");
      count = e.size();
      if (!e.empty() && e[0]->groups.head) first = static_cast<char*>(e[0]->groups.head->data);
    } else {
      const std::string path = BoneFile(c.text);
      ASSERT_EQ(0, BoneEffectTemplateLoad(path.c_str(), "walker")) << c.what;
      const auto t = Templates("walker");
      count = t.size();
      if (!t.empty()) first = t[0]->jointName;
    }
    EXPECT_EQ(c.count, count) << c.what;
    EXPECT_EQ(c.check, first) << c.what;
    const std::string log = testenv::ReadGameLog();
    if (c.log) {
      const size_t at = log.find(c.log);
      ASSERT_NE(std::string::npos, at) << c.what;
      // Searching on from just behind the first hit proves that the message appears once, even
      // where the text repeats the bad line, as in the first case.
      EXPECT_EQ(std::string::npos, log.find(c.log, at + 1)) << c.what << ": logged twice";
      EXPECT_NE(std::string::npos, log.find(c.terrain ? "dust.txt" : "feet.txt")) << c.what;
    } else {
      EXPECT_EQ("", log) << c.what;
    }
  }
  // An empty file cannot be read: nothing is kept, and the log says so.
  HitFX_FreeBoneEffects();
  testenv::TruncateGameLog();
  // The loaders report an unreadable file as a negative number. A file of zero bytes falls under
  // this, unlike the files of blank lines above, which load with 0.
  EXPECT_GT(0, BoneEffectTemplateLoad(BoneFile("").c_str(), "walker"));
  EXPECT_GT(0, TerrainEffectFileLoad(TerrainFile("").c_str(), "walker", "step", "grass"));
  EXPECT_TRUE(Templates("walker").empty());
  EXPECT_TRUE(Entries("grass").empty());
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("feet.txt: cannot be read"));
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("dust.txt: cannot be read"));
  // A null path or a null key is refused with -1.
  EXPECT_EQ(-1, BoneEffectTemplateLoad(nullptr, "walker"));
  EXPECT_EQ(-1, TerrainEffectFileLoad("x", nullptr, "step", "grass"));
  // A file that cannot be read leaves no entry behind.
  HitFX_FreeBoneEffects();
  EXPECT_GT(0, TerrainEffectFileLoad(roots_.data("nothing.txt").c_str(), "walker", "step", "mud"));
  EXPECT_TRUE(Entries("mud").empty());
}

// Feeds 300 damaged variants of one valid file of each kind to the readers. The seed drives the
// damage and is printed on failure, so a failing variant can be produced again.
TEST_F(BoneFx, MutatedFilesDoNoHarm) {
  const std::string bone =
      "BEGIN\noffsetType = JOINTSPACE\ncollisionMode = GROUNDCOL\njointName = foot\n"
      "offset[1] = 2\nthreshold = 1\ntype = step\nEND\n";
  const std::string terrain =
      "BEGIN\ntrigger = ONSTARTTOUCH\nfxGroup = a,b\nemitterOrientationMode = BONE\n"
      "maxUnitsTraveledPerCycle = 32\nmaxCycleLength = 2\nEND\n";
  for (uint32_t seed = 1; seed <= 300; seed++) {
    testenv::Mutator mutate(seed);
    HitFX_FreeBoneEffects();
    // Both texts come from one mutator, bone first. Swapping the calls would change what each seed
    // produces.
    const std::string mb = mutate(bone), mt = mutate(terrain);
    const std::string b = BoneFile(mb);
    const std::string t = TerrainFile(mt);
    const int rb = BoneEffectTemplateLoad(b.c_str(), "walker");
    const int rt = TerrainEffectFileLoad(t.c_str(), "walker", "step", "grass");
    // Damage inside the text must not make a load fail; the one accepted reason for failure is a
    // mutation that left the file empty.
    EXPECT_TRUE(rb == 0 || mb.empty()) << seed;
    EXPECT_TRUE(rt == 0 || mt.empty()) << seed;
    for (const ObjBoneAction* a : Templates("walker")) {
      // 63 characters plus the terminator is the most a stored name may take, however long the
      // mutated value was.
      EXPECT_LT(strlen(a->jointName), 64u);
      EXPECT_LT(strlen(a->type), 64u);
    }
    for (const TerrainEffect* e : Entries("grass")) {
      for (const std::string& g : Groups(e)) EXPECT_LT(g.size(), 64u);
    }
  }
}

// Which entries fire: trigger, touch state, first-frame mark and the speed window.
TEST_F(BoneFx, FireChoosesEntriesByTouchAndSpeed) {
  Obj* owner = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  // The argument 1 creates the set when it is missing, so the entries can be added without any
  // file.
  TerrainEffectSet* set = TerrainEffectGet("walker", "step", "grass", 1);
  ASSERT_NE(nullptr, set);
  // A maximum of 0 means no upper limit: "gallop" with 2 and 0 fires at speed 9, and the entries
  // with 0 and 0 fire at every speed tried here.
  struct Entry {
    int trigger;
    float min, max;
    const char* group;
  } entries[] = {
      {TERRAIN_ONSTARTTOUCH, 0, 0, "start"},  {TERRAIN_ONENDTOUCH, 0, 0, "end"},
      {TERRAIN_WHILETOUCHING, 0, 0, "while"}, {TERRAIN_ONSTARTTOUCH, 0.5f, 1.0f, "trot"},
      {TERRAIN_ONSTARTTOUCH, 2, 0, "gallop"},
  };
  for (const Entry& e : entries) {
    TerrainEffect* t = TerrainEffectEntryAdd(set);
    t->trigger = e.trigger;
    t->minSpeed = e.min;
    t->maxSpeed = e.max;
    ListPushString(&t->groups, e.group);
  }
  // At 0.75 "trot" joins in because 0.5 <= 0.75 <= 1.0. The fresh mark holds back the start
  // effects but not the while-touching ones. A foot that was already down fires nothing, since
  // while-touching effects are started once, on the change to touching.
  struct Case {
    bool wasTouching, touching, fresh;
    float speed;
    std::vector<std::string> fired;
  } cases[] = {
      {false, true, false, 0.0f, {"start", "while"}},
      {false, true, false, 0.75f, {"start", "while", "trot"}},
      {false, true, false, 9.0f, {"start", "while", "gallop"}},
      {false, true, true, 0.75f, {"while"}},
      {true, true, false, 0.75f, {}},
      {true, false, false, 0.0f, {"end"}},
      {false, false, false, 0.0f, {}},
  };
  Mat34 w = {{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  const Vec3 point = {1, 2, 3};
  for (const Case& c : cases) {
    // The action lives on the stack outside the object tree, so its list has to be initialised by
    // hand and emptied at the end of each case.
    ObjBoneAction ba = {};
    ListInit(&ba.effects);
    // This field holds the state of the previous frame; the call compares it with the new state
    // passed as an argument.
    ba.touching = c.wasTouching;
    ObjBoneActionFire(&ba, "walker", "step", "grass", 0, c.speed, c.touching, &point, &point, &w,
                      nullptr, owner, nullptr, c.fresh);
    std::vector<std::string> fired;
    // Fired effects appear as children of the owner. ObjKill only marks them and they stay linked
    // until ObjFreeKilled, so the walk can go on from a killed object and the next case starts
    // with none.
    for (Obj* o = ObjFirstChild(owner); o; o = ObjNextSibling(o)) {
      if (o->lnk.sub == OBJSUB_FXGROUP && !(o->lnk.flags & OBJ_FLAG_DEAD)) {
        fired.insert(fired.begin(), reinterpret_cast<ObjFxGroup*>(o)->requested);
        ObjKill(o);
      }
    }
    // Both sides are sorted because the order in which the groups are created is not part of the
    // check.
    std::sort(fired.begin(), fired.end());
    std::vector<std::string> want = c.fired;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, fired) << "speed " << c.speed << " touching " << c.touching;
    // While-touching effects are kept running.
    EXPECT_EQ(c.touching && !c.wasTouching ? 1 : 0, ba.effects.count);
    ListClear(&ba.effects);
    ObjFreeKilled();
  }
}

// Creation needs two things, a skeleton under the display object and templates for the model. Each
// is left out in turn and gives -1 before the complete case succeeds.
TEST_F(BoneFx, BoneActionsNeedTemplatesAndASkeleton) {
  BoneFile("jointName = foot\ntype = step\n");
  ASSERT_EQ(0, BoneEffectsLoad());
  Obj* display = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  EXPECT_EQ(-1, ObjBoneEffectsCreate("walker", display));  // no skeleton
  Make(OBJSUB_SKELRES, display, sizeof(ObjSkelRes));
  EXPECT_EQ(-1, ObjBoneEffectsCreate("nobody", display));
  ASSERT_EQ(0, ObjBoneEffectsCreate("walker", display));
  // The new action hangs below the display object and carries the names from its template.
  Obj* ba = ObjFindChildBySub(display, OBJSUB_BONEACTION);
  ASSERT_NE(nullptr, ba);
  EXPECT_STREQ("foot", reinterpret_cast<ObjBoneAction*>(ba)->jointName);
  EXPECT_STREQ("step", reinterpret_cast<ObjBoneAction*>(ba)->type);
  // Its update skips a frame without ground under it.
  EXPECT_EQ(0, ObjBoneActionUpdate(ba));
  EXPECT_NE(nullptr, ObjGetSubtypeOps(OBJSUB_BONEACTION)->step);
}

// Counts calls of the restart service. It stands at namespace scope because the lambda that counts
// has no captures.
int gRestarts = 0;

// A foot over grass: the start and while-touching effects on the first touching frame, nothing
// new while it stays down, the end effect and the running effects restarted when it lifts.
TEST_F(BoneFx, ABoneActionFollowsTheTouchOfItsFoot) {
  ObjFxGetServices()->emittersRestart = [](Obj*) { gRestarts++; };
  gRestarts = 0;
  packwrite::Mesh m;
  // Two triangles that form a 20 by 20 square at height 0, centred on the origin.
  const float sq[2][9] = {{-10, 0, -10, -10, 0, 10, 10, 0, 10},
                          {-10, 0, -10, 10, 0, 10, 10, 0, -10}};
  for (const auto& t : sq) {
    for (int k = 0; k < 3; k++) {
      // Each vertex takes 8 floats, so the size divided by 8, taken before the vertex is appended,
      // is its index: 0 for the first, 40 / 8 = 5 for the last.
      m.indices.push_back(static_cast<uint16_t>(m.vertices.size() / 8));
      m.vertices.insert(m.vertices.end(), {t[3 * k], t[3 * k + 1], t[3 * k + 2], 0, 1, 0, 0, 0});
    }
  }
  ResNode* groundRes = MakeRes(RESSUB_GROUNDCOL, "field", packwrite::GroundPayload(m, "field"));
  // The string can only be stored in a table with buckets, so one is made if the resource came
  // without.
  if (!groundRes->params.buckets) HashTableCreate(&groundRes->params, 16, nullptr, nullptr);
  // This string ties the ground to the effect set: the action finds the "grass" entries through
  // the ground it touches.
  HashTableSetString(&groundRes->params, "terrainType", "grass");
  Obj* ground = nullptr;
  ObjGroundCreate(&ground, groundRes, OBJ_PLACE_APPEND);
  ASSERT_NE(nullptr, ground);
  ObjGroundColSetup(ground);

  // The set is filled before BoneEffectsLoad runs further down; loading must add to the tables and
  // not clear them, or nothing would fire.
  TerrainEffectSet* set = TerrainEffectGet("walker", "step", "grass", 1);
  const struct {
    int trigger;
    const char* group;
  } entries[] = {{TERRAIN_ONSTARTTOUCH, "dust"},
                 {TERRAIN_WHILETOUCHING, "trail"},
                 {TERRAIN_ONENDTOUCH, "drops"}};
  for (const auto& e : entries) {
    TerrainEffect* t = TerrainEffectEntryAdd(set);
    t->trigger = e.trigger;
    t->attachMode = TERRAIN_ATTACH_BONE;
    t->emitLocation = TERRAIN_AT_TESTPOINT;
    ListPushString(&t->groups, e.group);
  }
  Obj* owner = Make(OBJSUB_DISPRES, nullptr, sizeof(ObjDispRes));
  ObjDispRes* d = reinterpret_cast<ObjDispRes*>(owner);
  d->res = MakeRes(RESSUB_DISP5, "walker");
  // The position is over the square, 0.5 above it, which is within the threshold of 1 given in the
  // bone file.
  d->draw.world = Mat34{{2, 0.5f, -3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  Make(OBJSUB_SKELRES, owner, sizeof(ObjSkelRes));
  // No joint is named and the offset type is NONE, so the tested point moves with the display
  // object itself.
  BoneFile("offsetType = NONE\ncollisionMode = GROUNDCOL\nthreshold = 1\ntype = step\n");
  ASSERT_EQ(0, BoneEffectsLoad());
  ASSERT_EQ(0, ObjBoneEffectsCreate("walker", owner));
  Obj* foot = ObjFindChildBySub(owner, OBJSUB_BONEACTION);
  ObjBoneAction* ba = reinterpret_cast<ObjBoneAction*>(foot);
  // Unlike the previous test this neither kills nor filters the effects, so names pile up over the
  // frames and a repeated effect would show as a duplicate.
  auto fired = [&] {
    std::vector<std::string> names;
    for (Obj* o = ObjFirstChild(owner); o; o = ObjNextSibling(o)) {
      if (o->lnk.sub == OBJSUB_FXGROUP)
        names.push_back(reinterpret_cast<ObjFxGroup*>(o)->requested);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_EQ(0, ObjBoneActionUpdate(foot));
  EXPECT_EQ((std::vector<std::string>{"dust", "trail"}), fired());
  EXPECT_EQ(1u, ba->touching);
  EXPECT_EQ(ground->oid, ba->lastGroundId);
  // Only "trail" is tracked as running; "dust" was fired once and let go.
  ASSERT_EQ(1, ba->effects.count);
  ASSERT_EQ(0, ObjBoneActionUpdate(foot));
  EXPECT_EQ((std::vector<std::string>{"dust", "trail"}), fired());
  // 50 is far beyond the threshold of 1, so the next update sees the foot lifted.
  d->draw.world.pos.y = 50;
  ASSERT_EQ(0, ObjBoneActionUpdate(foot));
  EXPECT_EQ((std::vector<std::string>{"drops", "dust", "trail"}), fired());
  EXPECT_EQ(0u, ba->touching);
  EXPECT_EQ(0, ba->effects.count);
  // One running effect was in the list, so lifting restarts emitters exactly once.
  EXPECT_EQ(1, gRestarts);
}

}  // namespace
