// Animation collections on a temporary data root: lists, travel and death collections, hit
// tables and action texts, their picks, and the loaders against missing, empty and damaged
// files; animation actions firing frame events and UV animations stepping a sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/rtdtcore.h"
#include "objects/aniaction.h"
#include "objects/animcoll.h"
#include "objects/objfx.h"
#include "objects/objmodel.h"
#include "objects/trackanim.h"
#include "tests/support/mutation.h"
#include "tests/support/res_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Fixture for the collection tests. On top of the temporary data root it brings in the type
// headers and starts the record type data, and it gives the tests two helpers: one writes a file
// below the root, the other builds the text of a travel record.
class AnimCollTest : public resfix::ResTest {
 protected:
  // The base SetUp comes first because the copies are written through roots_. The headers must be
  // in place before CoreRTDT_Init runs. A failed ASSERT here makes gtest skip the test body,
  // though TearDown still runs.
  void SetUp() override {
    resfix::ResTest::SetUp();
    const std::string source = testenv::SourceDataDir();
    for (const char* rel :
         {"prod/headers/core_rtdt_datatypes.h", "prod/headers/core_statemachines_datatypes.h",
          "prod/headers/game_rtdt_datatypes.h", "prod/headers/game_statemachine_datatypes.h",
          "prod/headers/rdm_rtdt_datatypes.h"}) {
      testenv::WriteFile(roots_.data(rel), testenv::ReadFile(source + "/" + rel));
    }
    ASSERT_EQ(0, CoreRTDT_Init());
  }
  // Undoes SetUp in reverse: the type data is shut down while the temporary root still stands.
  void TearDown() override {
    CoreRTDT_Shutdown();
    resfix::ResTest::TearDown();
  }
  void Put(const std::string& rel, const std::string& text) {
    testenv::WriteFile(roots_.data(rel), text);
  }
  // A travel record: each entry's fields ("name = x") in turn; a "name" field starts an entry.
  static std::string TravelFile(const std::vector<std::string>& fields) {
    // The counter starts at -1 and the first "name" raises it to 0, so the first field passed in
    // must be a name; otherwise the text would say entries[-1]. For example {"name = a", "distance
    // = 1", "name = b"} becomes entries[0].name = a, entries[0].distance = 1, entries[1].name = b.
    std::string t = "# RTDT Data Type TravelAnimCollection\n";
    int entry = -1;
    for (const std::string& f : fields) {
      // rfind with position 0 can match only at the start of the string, so this is a prefix test.
      if (f.rfind("name", 0) == 0) entry++;
      t += "entries[" + std::to_string(entry) + "]." + f + "\n";
    }
    return t;
  }
};

TEST_F(AnimCollTest, TheMirrorsMatchTheDataSetsTypes) { EXPECT_EQ(0, AnimCheckMirrors()); }

TEST_F(AnimCollTest, ListsDrawWithoutRepeatingPerObject) {
  // The comment, the surrounding spaces and the blank line must all drop out, which leaves one
  // name. With a single name there is nothing else to draw, so the list has to repeat it instead
  // of answering null.
  Put("prod/animlists/one.txt", "# a comment\n  idle  \n\n");
  Put("prod/animlists/two.txt", "walk\nrun\n");
  Put("prod/conf/animals/walker/animlists/walker_idle.lst.txt", "idle\n");
  ASSERT_EQ(0, AnimInit());
  for (int i = 0; i < 3; i++) EXPECT_STREQ("idle", AnimListDraw(5, "one"));
  EXPECT_STREQ("idle", AnimListDraw(5, "walker_idle"));  // the name ends at the first '.'
  // With two names, not repeating means strict alternation. The test compares only neighbouring
  // draws, so it holds whichever name an object starts with.
  for (uint32_t id : {7u, 8u}) {
    // Kept as std::string so that EXPECT_NE below compares the text and not two pointers.
    std::string last = AnimListDraw(id, "two");
    for (int i = 0; i < 4; i++) {
      const std::string next = AnimListDraw(id, "two");
      EXPECT_NE(last, next) << id;
      last = next;
    }
  }
  EXPECT_EQ(nullptr, AnimListDraw(7, "nolist"));
  // The pick finds the drawn name's resource group, or the name's own.
  ResNode* idle = MakeRes(RESSUB_GROUP, "idle");
  ResNode* other = MakeRes(RESSUB_GROUP, "other");
  EXPECT_EQ(idle, AnimListPick(3, "one"));
  EXPECT_EQ(other, AnimListPick(3, "other"));
  EXPECT_EQ(nullptr, AnimListPick(3, ""));
  // After a reset the lists are still loaded, as the next draw shows.
  EXPECT_EQ(0, AnimListReset());
  EXPECT_STREQ("idle", AnimListDraw(5, "one"));
}

TEST_F(AnimCollTest, TravelCollectionsLoadSortAndBracket) {
  // Speed is distance / (frames * 16). fast has 48 / (30 * 16) = 0.1, because its 0 frames read as
  // 30, and slow has 24 / 480 = 0.05. The file lists fast first, so finding slow at index 0 proves
  // the sort.
  Put("prod/conf/travel_anims/run.txt",
      TravelFile({"name = fast", "distance = 48", "frames = 0", "angle = 90", "name = slow",
                  "distance = 24", "frames = 30", "angle = 90"}));
  // A model whose travel folder holds the collection and an alias list of it.
  Put("prod/conf/animals/walker/travel_anims/walker_travelanims.txt",
      TravelFile({"name = left", "distance = 48", "angle = -90", "name = ahead", "distance = 48",
                  "angle = 0", "name = ahead2", "distance = 48", "angle = 0", "radius = 4",
                  "name = right", "distance = 48", "angle = 90"}));
  // The part of the file name before "_travelanims_list" is the name that queries use, not the
  // folder's: "pack" is answered although no pack folder exists.
  Put("prod/conf/animals/walker/travel_anims/pack_travelanims_list.txt", "walker\n");
  // A model whose folder holds only an alias list does not fall back to its own file.
  Put("prod/conf/animals/other/travel_anims/other_travelanims_list.txt", "run\n");
  Put("prod/conf/animals/other/other_travelanims.txt", TravelFile({"name = x", "distance = 1"}));
  // A model without a folder does.
  Put("prod/conf/animals/third/third_travelanims.txt", TravelFile({"name = y", "distance = 2"}));
  ASSERT_EQ(0, AnimInit());

  TravelAnimCollection* run = AnimTravelCollectionGet("run");
  ASSERT_NE(nullptr, run);
  EXPECT_STREQ("run", run->name);
  EXPECT_EQ(2, run->count);
  EXPECT_STREQ("slow", run->entries[0].name);   // sorted by speed
  EXPECT_FLOAT_EQ(30, run->entries[1].frames);  // 0 reads as 30
  EXPECT_FLOAT_EQ(48.0f / 480.0f, run->entries[1].speed);
  EXPECT_NEAR(M_PI / 2, run->entries[0].angle, 1e-6);  // radians
  EXPECT_EQ(run, AnimTravelCollectionGet("other"));    // through the alias list
  EXPECT_NE(nullptr, AnimTravelCollectionGet("pack"));
  EXPECT_EQ(nullptr, AnimTravelCollectionGet("missing"));
  EXPECT_NE(nullptr, AnimTravelCollectionGet("third"));

  // All four entries move at 0.1, so here the angle sets the order: left, ahead, ahead2, right.
  TravelAnimCollection* w = AnimTravelCollectionGet("walker");
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(4, w->count);
  // ahead2 has radius 4 and curvature is 1 / radius, so 0.25. ahead gives no radius, counts as
  // curvature 0 and sorts before it at the same angle.
  EXPECT_FLOAT_EQ(0.25f, w->entries[2].curvature);
  // names lists the eight corners in the order the pick writes them. The first four belong to the
  // lower angle and the last four to the higher one; within these, neighbours differ by lower and
  // higher curvature, as the third row shows. The speed pairs cannot be told apart here since all
  // entries share one speed.
  struct Case {
    float angle, speed, curvature;
    const char* names[8];
  } cases[] = {
      // Below every angle: the lowest run on both sides.
      {-3, 0.1f, 0, {"left", "left", "left", "left", "left", "left", "left", "left"}},
      // Above every angle: the highest.
      {3, 0.1f, 0, {"right", "right", "right", "right", "right", "right", "right", "right"}},
      // Between left and ahead; ahead's run brackets curvature 0.1 between its two entries.
      {-0.5f, 0.1f, 0.1f, {"left", "left", "left", "left", "ahead", "ahead2", "ahead", "ahead2"}},
  };
  // The angles are radians, so left and right stand at about -1.57 and 1.57. -3 and 3 lie outside
  // that range and -0.5 lies between left and ahead, where ahead's curvatures 0 and 0.25 enclose
  // 0.1.
  for (const Case& c : cases) {
    TravelAnimEntry* out[8];
    ASSERT_EQ(0, AnimTravelPick(w, c.angle, c.speed, c.curvature, out));
    for (int i = 0; i < 8; i++) {
      ASSERT_NE(nullptr, out[i]);
      EXPECT_STREQ(c.names[i], out[i]->name) << c.angle << " " << i;
    }
  }
  // A query that is no number brackets nothing: every corner is the first entry of its run,
  // never one before the array.
  const float nan = std::nanf("");
  // Every ordering comparison with NaN is false, so a search cannot rely on one of its bounds
  // stopping it. Angle, speed and curvature are tried alone and then together.
  const float queries[][3] = {{nan, 0.1f, 0}, {0, nan, 0}, {0, 0.1f, nan}, {nan, nan, nan}};
  for (const auto& q : queries) {
    TravelAnimEntry* out[8];
    ASSERT_EQ(0, AnimTravelPick(w, q[0], q[1], q[2], out));
    for (TravelAnimEntry* o : out) {
      // Both bounds are checked: a search that steps back from the first entry would give index
      // -1, and one that runs on would give count.
      ASSERT_GE(o, w->entries);
      ASSERT_LT(o, w->entries + w->count);
    }
  }
  // So do entries whose angles are no numbers (made here: the loader leaves them out).
  TravelAnimCollection odd = *w;
  // With no comparable angle in the whole copy, all eight corners must fall back to the first
  // entry.
  for (int i = 0; i < odd.count; i++) odd.entries[i].angle = nan;
  TravelAnimEntry* corners[8];
  ASSERT_EQ(0, AnimTravelPick(&odd, 0, 0.1f, 0, corners));
  for (TravelAnimEntry* o : corners) EXPECT_EQ(&odd.entries[0], o);

  // A collection without used entries gives eight nulls.
  TravelAnimCollection empty = {};
  TravelAnimEntry* out[8];
  // The corners are filled with a valid pointer first, so the nulls found afterwards must have
  // been written by the pick itself, even though it returns -1.
  for (auto& o : out) o = w->entries;
  EXPECT_EQ(-1, AnimTravelPick(&empty, 0, 0, 0, out));
  for (auto* o : out) EXPECT_EQ(nullptr, o);
}

TEST_F(AnimCollTest, DeathPicksByZoneKindAndLimitsHitTablesAndActionTexts) {
  // Sorted by limit the head entries stand as die_head_far (10), then die_head (1). die_any has
  // the zone "*" and serves zones without entries of their own.
  Put("prod/conf/animals/walker/dieanims/walker.txt",
      "# RTDT Data Type DieAnimCollection\nnumber = 3\ntext = fall\nfactor = 2.5\n"
      "entries[0].zone = head_col\nentries[0].anim = die_head_far\nentries[0].limit = 10\n"
      "entries[0].distance = 480\n"
      "entries[1].zone = head_col\nentries[1].anim = die_head\nentries[1].limit = 1\n"
      "entries[2].zone = *\nentries[2].anim = die_any\n"
      "entries[3].zone = body_col\n");  // no animation: not used
  Put("prod/conf/animals/walker/walker_hitanims.txt", "head_col = flinch_head\n* = flinch\n");
  Put("prod/conf/ani_actions/walker.txt", "walker.walk.5 = SOUND(step:80)\n");
  ASSERT_EQ(0, AnimInit());
  ASSERT_NE(nullptr, AnimDieGet("walker"));
  // Four entries are written and the one without an animation is dropped, which leaves 3. The
  // header's number = 3 is a separate field, checked further down.
  EXPECT_EQ(3, AnimDieGet("walker")->count);
  DieAnimEntry* e = nullptr;
  // The zone head_col_hd_left has no entry under its full name and is served by head_col, the
  // start of it. Of the limits 10 and 1 only 1 is within 5, so die_head is taken. It gives no
  // distance, hence the speed 0 below.
  EXPECT_STREQ("die_head", AnimDiePick("walker", "head_col_hd_left", 0, 100, 5, &e));
  ASSERT_NE(nullptr, e);
  EXPECT_FLOAT_EQ(0, e->speed);
  // Limit 20 takes the first matching entry within it (sorted by limit, largest first).
  EXPECT_STREQ("die_head_far", AnimDiePick("walker", "head_col", 0, 100, 20, nullptr));
  // Within no limit: the last matching entry; no match: the "*" entries.
  EXPECT_STREQ("die_head", AnimDiePick("walker", "head_col", 0, 0.5f, 0, nullptr));
  EXPECT_STREQ("die_any", AnimDiePick("walker", "leg_col", 0, 100, 100, nullptr));
  // Kind 3 has no entries, and here the "*" entry does not step in either, since it is of kind 0.
  // e still points at the entry from the first pick, so the null below shows that a failed pick
  // clears it.
  EXPECT_EQ(nullptr, AnimDiePick("walker", "head_col", 3, 100, 100, &e));
  EXPECT_EQ(nullptr, e);
  EXPECT_EQ(3, AnimDieGetNumber("walker"));
  EXPECT_STREQ("fall", AnimDieGetText("walker"));
  EXPECT_FLOAT_EQ(2.5f, AnimDieGetFactor("walker"));
  // Starts at 0 so that the 1 below can only come from the call: a model without a collection
  // returns -1 but still gets the neutral factor. The outputs that are not wanted may be null.
  float factor = 0;
  EXPECT_EQ(-1, AnimDieGetHeader("none", nullptr, &factor, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FLOAT_EQ(1.0f, factor);

  EXPECT_STREQ("flinch_head", AnimHitGet("walker", "head_col"));
  // leg_col has no line of its own and takes the "*" line.
  EXPECT_STREQ("flinch", AnimHitGet("walker", "leg_col"));
  EXPECT_EQ(nullptr, AnimHitGet("nobody", "head_col"));
  EXPECT_STREQ("SOUND(step:80)", AnimActionText("walker.walk.5"));
  // The frame number is part of the key and must match exactly; there is no nearest frame.
  EXPECT_EQ(nullptr, AnimActionText("walker.walk.6"));
}

TEST_F(AnimCollTest, MalformedFilesAreSkippedAndNothingElseIsLost) {
  struct Case {
    const char* what;
    const char* rel;
    std::string text;
  } cases[] = {
      {"an empty list", "prod/animlists/empty.txt", ""},
      {"a blank list", "prod/animlists/blank.txt", "\n   \n# only a comment\n"},
      {"an empty travel file", "prod/conf/travel_anims/empty.txt", ""},
      {"a cut record", "prod/conf/travel_anims/cut.txt",
       "# RTDT Data Type TravelAnimCollection\nentries[0].name = a\nentries[0].dista"},
      {"a record of another type", "prod/conf/travel_anims/wrong.txt",
       "# RTDT Data Type DieAnimCollection\ncount = 5\n"},
      {"an entry past the end", "prod/conf/travel_anims/far.txt",
       "# RTDT Data Type TravelAnimCollection\nentries[400].name = a\n"},
      {"an alias list alone", "prod/conf/animals/lone/travel_anims/lone_travelanims_list.txt",
       "nothing\n"},
      {"a hit table without pairs", "prod/conf/hit_anims/odd.txt", "no equals sign here\n"},
      {"a death record cut short", "prod/conf/animals/walker/dieanims/walker.txt",
       "# RTDT Data Type DieAnimCollection\nentries[0].zone = head_col\nentries[0].an"},
  };
  // The sound collection beside the damaged ones. It must load with its one entry and still have
  // it after the mutation run.
  Put("prod/conf/travel_anims/good.txt",
      "# RTDT Data Type TravelAnimCollection\nentries[0].name = ok\nentries[0].distance = 16\n");
  // Entries whose angle, speed or turn is no number are left out, the others kept.
  Put("prod/conf/travel_anims/odd.txt",
      TravelFile({"name = fine", "distance = 16", "name = noangle", "angle = nan", "name = nospeed",
                  "distance = inf", "name = tiny", "distance = 16", "frames = 1e-45",
                  "name = noturn", "radius = 1e-45"}));
  // All the damaged files are in place before the one AnimInit below, so a single start has to get
  // past every one of them.
  for (const Case& c : cases) Put(c.rel, c.text);
  // Emptied here so that the message searched for below must come from this start.
  testenv::TruncateGameLog();
  ASSERT_EQ(0, AnimInit());
  ASSERT_NE(nullptr, AnimTravelCollectionGet("good"));
  EXPECT_EQ(1, AnimTravelCollectionGet("good")->count);
  EXPECT_EQ(nullptr, AnimListDraw(1, "empty"));
  EXPECT_EQ(nullptr, AnimListDraw(1, "blank"));
  EXPECT_EQ(nullptr, AnimTravelCollectionGet("lone"));  // its list names nothing loaded
  // Both outcomes are accepted: the collection may be absent, or present without entries. What
  // must not happen is that index 400 counts as an entry.
  if (TravelAnimCollection* far = AnimTravelCollectionGet("far")) {
    EXPECT_EQ(0, far->count);
  }
  ASSERT_NE(nullptr, AnimTravelCollectionGet("odd"));
  EXPECT_EQ(1, AnimTravelCollectionGet("odd")->count);
  EXPECT_STREQ("fine", AnimTravelCollectionGet("odd")->entries[0].name);
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("the entry \"noangle\" is left out"));

  // A seeded mutation run over a travel record and a list: every load ends without a crash and
  // the collection read before stays.
  const std::string good = testenv::ReadFile(roots_.data("prod/conf/travel_anims/good.txt"));
  // The fixed seed gives the same mutations on each run, so a failure can be repeated.
  testenv::Mutator mutate(52);
  for (int i = 0; i < 200; i++) {
    testenv::WriteFile(roots_.data("prod/conf/travel_anims/m.txt"), mutate(good));
    AnimTravelLoad("m", roots_.data("prod/conf/travel_anims/m.txt").c_str());
    // Some mutated texts may not load, and until one has there is no "m" at all, hence the null
    // test in place of an assertion.
    if (TravelAnimCollection* m = AnimTravelCollectionGet("m")) {
      EXPECT_LE(m->count, TRAVEL_ANIM_ENTRIES);
      TravelAnimEntry* out[8];
      // A mutation can leave the collection without used entries. The pick then reports failure
      // and gives nulls, so the range checks apply only when it succeeds.
      if (AnimTravelPick(m, 0, 0, 0, out) == 0) {
        for (TravelAnimEntry* o : out) {
          ASSERT_GE(o, m->entries);
          ASSERT_LT(o, m->entries + m->count);
        }
      }
    }
    testenv::WriteFile(roots_.data("prod/animlists/m.txt"), mutate("walk\nrun\nidle\n"));
    AnimListLoadFile(roots_.data("prod/animlists/m.txt").c_str());
    // The result is ignored because a mutated list may hold any names or none; the draw only has
    // to return.
    AnimListDraw(1, "m");
  }
  EXPECT_EQ(1, AnimTravelCollectionGet("good")->count);
}

// The data set's collections of the walker read as they are meant.
TEST_F(AnimCollTest, TheDataSetsWalkerCollectionsLoad) {
  // The real files are copied into the temporary root, so the loaders see these walker files and
  // none of the others in the data set.
  const std::string source = testenv::SourceDataDir();
  for (const char* rel : {"prod/animlists/walker_idle.txt", "prod/conf/ani_actions/walker.txt",
                          "prod/conf/animals/walker/travel_anims/walker_travelanims.txt",
                          "prod/conf/animals/walker/dieanims/walker.txt",
                          "prod/conf/animals/walker/walker_hitanims.txt"}) {
    Put(rel, testenv::ReadFile(source + "/" + rel));
  }
  ASSERT_EQ(0, AnimInit());
  EXPECT_STREQ("idle", AnimListDraw(1, "walker_idle"));
  TravelAnimCollection* travel = AnimTravelCollectionGet("walker");
  ASSERT_NE(nullptr, travel);
  EXPECT_EQ(2, travel->count);
  EXPECT_STREQ("idle", travel->entries[0].name);  // the slower first
  // The same formula as above, with 62 frames for a distance of 0.8: 0.8 / 992, about 0.0008.
  EXPECT_FLOAT_EQ(0.8f / (62 * 16), travel->entries[1].speed);
  EXPECT_STREQ("idle", AnimDiePick("walker", "head_col_hd_left", 0, 1, 1, nullptr));
  EXPECT_STREQ("idle", AnimDiePick("walker", "body_col", 0, 1, 1, nullptr));
  EXPECT_STREQ("walker", AnimDieGetText("walker"));
  EXPECT_STREQ("idle", AnimHitGet("walker", "body_col"));
  // Asserted first because strstr on a null pointer is undefined.
  ASSERT_NE(nullptr, AnimActionText("walker.walk.0"));
  EXPECT_NE(nullptr, strstr(AnimActionText("walker.walk.0"), "SOUND("));
}

// Nothing is put under the root besides the headers from SetUp. Missing folders count as empty
// collections and not as a failed start, and the queries answer null.
TEST_F(AnimCollTest, AStartWithoutAnyFolderSucceedsAndQueriesAnswerEmpty) {
  EXPECT_EQ(0, AnimInit());
  EXPECT_EQ(nullptr, AnimTravelCollectionGet("walker"));
  EXPECT_EQ(nullptr, AnimDiePick("walker", "head_col", 0, 1, 1, nullptr));
  EXPECT_EQ(nullptr, AnimHitGet("walker", "*"));
  EXPECT_EQ(nullptr, AnimActionText("walker.walk.0"));
  EXPECT_EQ(0, AnimListReset());
}

// ---- Animation actions and UV animations ---------------------------------------------------

struct Played {
  std::string name;
  float volume;
  uint32_t object;
};
// The recorders below are lambdas without captures and cannot reach the fixture's members, so they
// write to these globals.
std::vector<Played> gPlayed;
std::vector<std::string> gSpawned;

// Replaces the sound and effect services with recorders, so that the tests can check what an event
// text starts without playing anything.
class AniActionTest : public AnimCollTest {
 protected:
  void SetUp() override {
    AnimCollTest::SetUp();
    // The globals outlive a test, so what an earlier one recorded has to go.
    gPlayed.clear();
    gSpawned.clear();
    *AnimEventGetServices() = AnimEventServices{
        [](const char* name, int32_t, float volume, int, int, int) {
          gPlayed.push_back({name, volume, 0});
          return 1;
        },
        [](const char* name, int32_t, float volume, int, int, uint32_t object, int) {
          gPlayed.push_back({name, volume, object});
          return 2;
        },
        nullptr};
    ObjFxGetServices()->spawnAtBone = [](const char* effect, const char* joint, const Vec3* at,
                                         uint32_t owner) {
      char text[160];
      // Gives texts such as "dust@foot(0.5,0,-1)#7". %g drops trailing zeros, which is why the
      // expected strings can use short numbers.
      snprintf(text, sizeof text, "%s@%s(%g,%g,%g)#%u", effect, joint, at->x, at->y, at->z, owner);
      gSpawned.push_back(text);
      return 0;
    };
  }
  // The services are shared by the whole process, so the recorders are taken out again before the
  // base fixture is torn down.
  void TearDown() override {
    *AnimEventGetServices() = AnimEventServices{};
    ObjFxGetServices()->spawnAtBone = nullptr;
    AnimCollTest::TearDown();
  }
};

TEST_F(AniActionTest, EventTextsPlaySoundsAndStartEffectGroups) {
  Obj* owner = Folder("owner");
  // Only the owner and the mute bits are filled in; running a text needs no watched animation.
  ObjAniAction aa = {};
  aa.ownerId = owner->oid;
  // The rows cover a plain sound (object 0), the D field that plays it on the owner, an unknown
  // event that is skipped without losing the one after it, both mute bits together, and an empty
  // text.
  struct Case {
    const char* text;
    uint8_t mute;
    std::vector<std::string> played;  // "name volume object"
    std::vector<std::string> spawned;
  } cases[] = {
      {"SOUND(step:80)", 0, {"step 80 0"}, {}},
      {"SOUND(step:80:D),FXGROUP(dust:foot:0.5,0,-1)",
       0,
       {"step 80 " + std::to_string(owner->oid)},
       {"dust@foot(0.5,0,-1)#" + std::to_string(owner->oid)}},
      {"SOUND(a:10),BOGUS(x),SOUND(b:20)", 0, {"a 10 0", "b 20 0"}, {}},
      {"SOUND(a:10),FXGROUP(dust:foot:0,0,0)", ANIACTION_MUTE_SOUND | ANIACTION_MUTE_FX, {}, {}},
      {"", 0, {}, {}},
  };
  for (const Case& c : cases) {
    gPlayed.clear();
    gSpawned.clear();
    aa.mute = c.mute;
    AnimEventRun(c.text, &aa);
    std::vector<std::string> played;
    for (const Played& p : gPlayed)
      played.push_back(p.name + " " + std::to_string(static_cast<int>(p.volume)) + " " +
                       std::to_string(p.object));
    EXPECT_EQ(c.played, played) << c.text;
    EXPECT_EQ(c.spawned, gSpawned) << c.text;
  }
  // A null text must be accepted as well; there is nothing to compare, the call only has to
  // return.
  AnimEventRun(nullptr, &aa);
}

TEST_F(AniActionTest, FramesPassedByChannelZeroFireOnceEachAndWrapsRunFromZero) {
  // A key is the parent group's name, the animation's name and the frame. Frames 4 to 29 have no
  // text, which the jump to frame 30 below relies on.
  Put("prod/conf/ani_actions/walker.txt",
      "pack.walk.0 = SOUND(f0:1)\npack.walk.1 = SOUND(f1:1)\npack.walk.2 = SOUND(f2:1)\n"
      "pack.walk.3 = SOUND(f3:1)\npack.walk.30 = SOUND(f30:1)\n");
  ASSERT_EQ(0, AnimInit());
  ResNode* pack = MakeRes(RESSUB_GROUP, "pack");
  ResNode* walk = nullptr;
  // Created outside the usual lists so that it can be linked under pack by hand. That parent
  // supplies the "pack." half of the key.
  ResCreate(&walk, RESSUB_GROUP, sizeof(ResNode), RES_CREATE_UNLISTED | RES_CREATE_UNREGISTERED,
            "walk", 1);
  ASSERT_NE(nullptr, walk);
  IListAppend(ResChildList(pack), &walk->lnk);
  // A track animation's entry on channel 0, moved by hand.
  Obj* model = Folder("model");
  Obj* tracks = nullptr;
  // One block holds the header and its single entry. entries is then pointed at the memory right
  // behind the header, t + 1, so the size here and count below must agree.
  ObjCreateUnlinked(&tracks, OBJSUB_TRACKANIM, sizeof(ObjTrackAnim) + sizeof(ObjTrackEntry));
  ASSERT_NE(nullptr, tracks);
  ObjAppendChild(model, tracks);
  ObjTrackAnim* t = reinterpret_cast<ObjTrackAnim*>(tracks);
  t->count = 1;
  t->entries = reinterpret_cast<ObjTrackEntry*>(t + 1);
  t->entries[0].active = 1;
  t->entries[0].anim.resource = walk;
  Obj* watcher = nullptr;
  // The watcher goes into the model's child list and not under tracks, so it is still there after
  // tracks has been killed and freed.
  ASSERT_EQ(0, ObjAniActionCreate(&watcher, tracks, ObjChildList(model)));
  ASSERT_NE(nullptr, watcher);
  // The steps depend on their order, since each fires the whole frames after the one reached
  // before. From 1.5 to 3.2 the whole frame goes from 1 to 3, so 2 and 3 fire. A lower frame than
  // before counts as a wrap and starts again at 0.
  struct Step {
    float pathFrame;
    std::vector<std::string> fired;
  } steps[] = {
      {0, {}},                     // nothing passed yet
      {1.5f, {"f0", "f1"}},        // from 0 up to frame 1
      {1.5f, {}},                  // the same frame again: nothing
      {3.2f, {"f2", "f3"}},        // from 2
      {30.0f, {"f30"}},            // frames without text fire nothing
      {2.0f, {"f0", "f1", "f2"}},  // wrapped: frames 0, 1, 2
      {0.0f, {}},                  // wrapped to 0 exactly: nothing
  };
  for (const Step& s : steps) {
    gPlayed.clear();
    t->entries[0].anim.pathFrame = s.pathFrame;
    ObjAniActionUpdate(watcher);
    std::vector<std::string> fired;
    for (const Played& p : gPlayed) fired.push_back(p.name);
    EXPECT_EQ(s.fired, fired) << s.pathFrame;
  }
  EXPECT_STREQ("pack.walk", reinterpret_cast<ObjAniAction*>(watcher)->animKey);
  // The watched track animation gone: the watcher ends itself.
  ObjKill(tracks);
  // Frees tracks for real, so the next update has to notice that its target no longer exists.
  ObjFreeKilled();
  ObjAniActionUpdate(watcher);
  // The watcher is marked dead but not yet freed, as ObjFreeKilled has not run again, so its flags
  // can still be read.
  EXPECT_NE(0u, watcher->lnk.flags & OBJ_FLAG_DEAD);
}

TEST_F(AniActionTest, UvAnimationsStepTheSheetsCells) {
  Obj* display = Folder("display");
  // rate is in frames per millisecond. 600 ms at 0.01 is frame 6; with 4 columns that is column 2
  // of row 1, so u = 2/4, v = 1/2 and the scales are 1/4 and 1/2. In the second row 150 ms gives
  // running frame 1, and list[1] names cell 1: column 1, row 0. In the third 1500 ms would be
  // frame 15, past the one loop of 8, so frame 7 is held.
  struct Case {
    uint32_t rows, columns;
    float rate;
    std::vector<uint32_t> list;
    int32_t loopLimit;
    std::vector<int> steps;  // elapsed ms of each update
    float u, v, us, vs;
    uint32_t frame;
  } cases[] = {
      // 4 x 2 at frame 6.
      {2, 4, 0.01f, {}, 0, {600}, 0.5f, 0.5f, 0.25f, 0.5f, 6},
      // The frame list maps the running frame to a cell.
      {2, 4, 0.01f, {7, 1, 3}, 0, {150}, 0.25f, 0.0f, 0.25f, 0.5f, 1},
      // One loop, then the last frame held.
      {2, 4, 0.01f, {}, 1, {500, 500, 500}, 0.75f, 0.5f, 0.25f, 0.5f, 7},
      // A single row without columns: one cell.
      {1, 0, 0.01f, {}, 0, {300}, 0.0f, 0.0f, 1.0f, 1.0f, 0},
  };
  for (const Case& c : cases) {
    Obj* uv = nullptr;
    ASSERT_EQ(0, ObjUvAnimCreate(&uv, display, c.rows, c.columns, c.rate,
                                 c.list.empty() ? nullptr : c.list.data(),
                                 static_cast<uint32_t>(c.list.size()), c.loopLimit));
    ASSERT_NE(nullptr, uv);
    for (int ms : c.steps) ObjUvAnimUpdate(uv, ms);
    const ObjUvAnim* a = reinterpret_cast<const ObjUvAnim*>(uv);
    EXPECT_FLOAT_EQ(c.u, a->motion.matrix.pos.x) << c.rows << "x" << c.columns;
    EXPECT_FLOAT_EQ(c.v, a->motion.matrix.pos.y);
    // Elements 0 and 4 are the first two on the diagonal of the 3 x 3 part: the width and height
    // of one cell as shares of the sheet.
    EXPECT_FLOAT_EQ(c.us, a->motion.matrix.rot.m[0]);
    EXPECT_FLOAT_EQ(c.vs, a->motion.matrix.rot.m[4]);
    EXPECT_EQ(c.frame, a->frame);
    float rate = 0;
    int32_t frames = 0;
    EXPECT_EQ(0, ObjUvAnimGetCounts(uv, &rate, &frames));
    // With a frame list the count is the list's length, otherwise the number of cells, where 0
    // columns count as 1.
    EXPECT_EQ(c.list.empty() ? static_cast<int32_t>(c.rows * (c.columns ? c.columns : 1))
                             : static_cast<int32_t>(c.list.size()),
              frames);
  }
  // A new one replaces the old.
  int count = 0;
  // The loop above made four animations on the same display. Replaced ones may still be linked
  // until killed objects are freed, so the dead are skipped and one live child must remain.
  for (Obj* ch = ObjFirstChild(display); ch; ch = ObjNextSibling(ch))
    if (!(ch->lnk.flags & OBJ_FLAG_DEAD)) count++;
  EXPECT_EQ(1, count);
  // Without a display there is nothing to attach to, so the call fails; the null output pointer
  // must not be written.
  EXPECT_EQ(-1, ObjUvAnimCreate(nullptr, nullptr, 1, 1, 1, nullptr, 0, 0));
}

}  // namespace
