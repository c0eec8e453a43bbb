// Program lists: loading, choosing in order and at random, per-model groups, forgetting objects.
#include "datatypes/programlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/fileaccess.h"
#include "tests/support/fileaccess_roots.h"
#include "tests/support/testenv.h"

namespace {

// Writes list files into a temporary data root, either for all objects or for one model. A test
// writes its files before ProgramsInit, or calls ProgramListsReload afterwards, since the names
// are read at those points. TearDown shuts the lists down even when an assertion ended the test
// early.
class ProgramListTest : public ::testing::Test {
 protected:
  void TearDown() override { ProgramsShutdown(); }
  void WritePerm(const std::string& file, const std::string& text) {
    testenv::WriteFile(roots.data("prod/programlists/" + file), text);
  }
  void WriteModel(const std::string& model, const std::string& file, const std::string& text) {
    testenv::WriteFile(roots.data("prod/conf/animals/" + model + "/programlists/" + file), text);
  }
  // Asks n times in a row for the same object and list, so the result shows how that object's
  // position moves. Each name is copied into a string before the next call.
  std::vector<std::string> Picks(const char* group, uint32_t id, const char* name, int inOrder,
                                 int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back(ProgramListNextInGroup(group, id, name, inOrder));
    return v;
  }
  testenv::DataRoots roots;
};

using S = std::vector<std::string>;

TEST_F(ProgramListTest, LoadsNamesInFileOrder) {
  WritePerm("walk.lst", "# walking programs\nwalk_a\n\n  walk_b\n#walk_c\n");
  WritePerm("abc.v2.txt", "a\nb\nc\n");
  WritePerm("empty.lst", "# nothing\n\n");
  ASSERT_EQ(0, ProgramsInit());
  // Comment lines, empty lines and leading blanks leave two names, so the third pick wraps round
  // to the first.
  EXPECT_EQ((S{"walk_a", "walk_b", "walk_a"}), Picks("perm", 1, "walk", 1, 3));
  // In order: every object starts at the first name.
  EXPECT_EQ((S{"a", "b", "c", "a", "b"}), Picks("perm", 7, "abc", 1, 5));
  // Object 7 has already moved on in this list; object 8 is not affected by that.
  EXPECT_EQ((S{"a"}), Picks("perm", 8, "abc", 1, 1));
  // No list, or an empty one: the name itself.
  EXPECT_EQ((S{"walk_x"}), Picks("perm", 1, "walk_x", 1, 1));
  // The file exists but holds no names, and is treated like a list that is not there.
  EXPECT_EQ((S{"empty"}), Picks("perm", 1, "empty", 1, 1));
}

TEST_F(ProgramListTest, RandomChoicesNeverRepeatThePrevious) {
  WritePerm("two", "x\ny\n");
  WritePerm("five", "p1\np2\np3\np4\np5\n");
  ASSERT_EQ(0, ProgramsInit());
  // Both generators are seeded so that the picks are the same from run to run.
  ProgramListsSeed(1234);
  srand(99);
  S two = Picks("perm", 3, "two", 0, 6);
  // With two names and no repeats the picks have to alternate.
  for (size_t i = 1; i < two.size(); i++) EXPECT_NE(two[i - 1], two[i]);
  S five = Picks("perm", 3, "five", 0, 200);
  std::vector<int> seen(5, 0);
  for (size_t i = 0; i < five.size(); i++) {
    if (i > 0) {
      EXPECT_NE(five[i - 1], five[i]);
    }
    // The digit after the "p" selects the counter: "p1" goes to 0 and "p5" to 4.
    seen[five[i][1] - '1']++;
  }
  // An even spread would give about 40 of the 200 picks to each name; more than 10 shows that none
  // is starved without demanding an exact share.
  for (int n : seen) EXPECT_GT(n, 10);
  // Random and in-order use the same position: in order goes on after the last random pick.
  const std::string last = five.back();
  const std::string next = ProgramListNextInGroup("perm", 3, "five", 1);
  // The expected name follows the last random one: "p2" leads to "p3", and "p5" wraps to "p1".
  EXPECT_EQ(last == "p5" ? "p1" : std::string("p") + char(last[1] + 1), next);
}

TEST_F(ProgramListTest, ModelListsComeFirstForTheirModel) {
  WritePerm("idle.lst", "perm_idle\n");
  WriteModel("bear", "idle.lst", "bear_idle_1\nbear_idle_2\n");
  WriteModel("bear", "roar.lst", "bear_roar\n");
  WriteModel(".hidden", "idle.lst", "hidden_idle\n");
  ASSERT_EQ(0, ProgramsInit());
  // Both groups have a list called "idle"; the group given in the call decides which one is used.
  EXPECT_EQ((S{"bear_idle_1", "bear_idle_2"}), Picks("bear", 5, "idle", 1, 2));
  EXPECT_EQ((S{"perm_idle"}), Picks("perm", 5, "idle", 1, 1));
  // A list only under a model is not found for other objects.
  EXPECT_EQ((S{"roar"}), Picks("perm", 5, "roar", 1, 1));
  // A model folder whose name starts with a dot is not loaded. -1 means there is no such list,
  // unlike 0, which means a list without positions.
  EXPECT_EQ(-1, ProgramListPositionCount(".hidden", "idle"));
}

TEST_F(ProgramListTest, ObjectLookupFallsBackToPermUntilObjectsExist) {
  WritePerm("idle.lst", "perm_idle\n");
  ASSERT_EQ(0, ProgramsInit());
  // No object 42 has been made, so its model cannot be found and the global list answers.
  EXPECT_STREQ("perm_idle", ProgramListNext(42, "idle", 1));
  EXPECT_STREQ("other", ProgramListNext(42, "other", 1));
}

TEST_F(ProgramListTest, FreedObjectsLeaveNoPositionsBehind) {
  WritePerm("abc", "a\nb\nc\n");
  WriteModel("bear", "abc", "x\ny\n");
  ASSERT_EQ(0, ProgramsInit());
  // A long run creates object after object; each one freed drops its positions.
  for (uint32_t id = 1; id <= 1000; id++) {
    ProgramListNextInGroup("perm", id, "abc", 1);
    ProgramListNextInGroup("bear", id, "abc", 0);
    // The first ten objects are skipped because the unsigned id - 10 would reach 0 or wrap round.
    if (id > 10) ProgramListsForgetObject(id - 10);
  }
  // The last one forgotten is 990, which leaves the positions of objects 991 to 1000.
  EXPECT_EQ(10, ProgramListPositionCount("perm", "abc"));
  EXPECT_EQ(10, ProgramListPositionCount("bear", "abc"));
  // Moves object 1000 on to "b". If its position survived being forgotten, the next pick would be
  // "c".
  ProgramListNextInGroup("perm", 1000, "abc", 1);
  ProgramListsForgetObject(1000);
  // A forgotten object starts afresh.
  EXPECT_EQ("a", std::string(ProgramListNextInGroup("perm", 1000, "abc", 1)));
}

TEST_F(ProgramListTest, ResetAndReload) {
  WritePerm("abc", "a\nb\nc\n");
  ASSERT_EQ(0, ProgramsInit());
  EXPECT_EQ((S{"a", "b"}), Picks("perm", 1, "abc", 1, 2));
  // With 1 the positions go but the lists stay, so picking starts again at "a".
  ProgramListsReset(1);
  EXPECT_EQ(0, ProgramListPositionCount("perm", "abc"));
  EXPECT_EQ((S{"a"}), Picks("perm", 1, "abc", 1, 1));
  WritePerm("abc", "c\nb\n");
  ProgramListsReload();
  // Reloading reads the changed file and drops the old position: the pick starts at the new first
  // name, "c".
  EXPECT_EQ((S{"c", "b"}), Picks("perm", 1, "abc", 1, 2));
  // With 0 the lists go too, and the name asked for comes back unchanged.
  ProgramListsReset(0);
  EXPECT_EQ((S{"abc"}), Picks("perm", 1, "abc", 1, 1));
}

TEST_F(ProgramListTest, MissingModelCategoryFailsAfterPermLists) {
  WritePerm("idle.lst", "perm_idle\n");
  // Categories with only the data root and the global lists.
  FileAccess_Reset();
  ASSERT_EQ(0, FileAccess_AddRoot((roots.install() + "/data").c_str()));
  ASSERT_EQ(0, FileAccess_AddFolder("PROGRAM_LIST", "prod/programlists"));
  const int rc = ProgramsInit();
  EXPECT_LT(rc, 0);
  // A failing start still leaves the global lists usable, because they were loaded before the
  // model lists failed.
  EXPECT_EQ((S{"perm_idle"}), Picks("perm", 1, "idle", 1, 1));
}

}  // namespace
