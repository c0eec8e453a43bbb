/*
 * Covers the table that remembers which player slot each gun serial holds, and the text file that
 * keeps it. Loading reads lines of serial, slot and connected flag; updates change rows in memory
 * and write the file again when something changed. The table and its path are shared by the whole
 * process, so the fixture points the path into a temporary folder and clears the rows before each
 * test.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "lightgun/gunlink.h"
#include "tests/support/irgun_fixture.h"
#include "tests/support/testenv.h"

namespace {

class GunTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    irtest::InstallFakeTime(1000);
    cmgr_guninfo_path_set(path.c_str());
    guninfo_clear();
  }
  void TearDown() override {
    cmgr_guninfo_path_set(nullptr);
    irtest::RemoveFakeTime();
  }
  // Used rows as "serial slot connected".
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (int i = 0; i < CMGR_GUNINFO_ROWS; ++i) {
      cmgr_guninfo_row r;
      guninfo_row_get(i, &r);
      if (r.serial[0])
        out.push_back(std::string(r.serial) + " " + std::to_string(r.slot) + " " +
                      std::to_string(r.connected));
    }
    return out;
  }
  // Must stay above path, whose initial value is built from it.
  testenv::TempDir dir;
  std::string path = dir / "guninfo.txt";
};

using RowList = std::vector<std::string>;

// A line needs exactly three fields with numbers in the last two. A serial may have 31 characters
// but not 32, and a CR line end, a negative slot and a missing final newline are accepted. The
// connected flag is read but becomes 0, since a gun has yet to be found again.
TEST_F(GunTableTest, LoadingTakesWellFormedLinesAndForgetsWhoWasConnected) {
  testenv::WriteFile(path,
                     "A 0 1\n"
                     "\n"
                     "B\n"
                     "C 1\n"
                     "D x 1\n"
                     "E 1 1 extra\n" +
                         std::string(32, 'F') + " 1 1\n" + std::string(31, 'G') + " 2 1\n" +
                         "H 1 0\r\n" + std::string(600, 'I') + " 0 0\n" + "J -3 1");
  ASSERT_EQ(0, guninfo_load());
  EXPECT_EQ((RowList{"A 0 0", std::string(31, 'G') + " 2 0", "H 1 0", "J -3 0"}), Rows());
  EXPECT_TRUE(irtest::HasMessage("guninfo_load: line 3 of"));
  EXPECT_EQ(1, guninfo_slot_get("H"));
  EXPECT_EQ(-1, guninfo_slot_get("B"));
}

TEST_F(GunTableTest, AtMostThirtyTwoRowsAreLoaded) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "S" + std::to_string(i) + " " + std::to_string(i) + " 0\n";
  testenv::WriteFile(path, text);
  guninfo_load();
  EXPECT_EQ(32u, Rows().size());
  // S32 is the thirty-third line, the first one beyond the table.
  EXPECT_EQ(-1, guninfo_slot_get("S32"));
}

TEST_F(GunTableTest, AMissingTableLeavesItEmpty) {
  EXPECT_EQ(-1, guninfo_load());
  EXPECT_TRUE(Rows().empty());
}

TEST_F(GunTableTest, UpdatesMoveOtherRowsOffATakenSlotAndCommitChanges) {
  guninfo_update(1, "A", 0);
  guninfo_update(1, "B", 1);
  EXPECT_EQ("A 0 1\nB 1 1\n", testenv::ReadFile(path));
  // B gives up slot 1 as it takes slot 0, so A can go there.
  guninfo_update(1, "B", 0);  // A moves to the lowest slot nobody holds
  EXPECT_EQ((RowList{"A 1 1", "B 0 1"}), Rows());
  guninfo_update(1, "C", 1);  // A would need slot 2: its row goes
  EXPECT_EQ((RowList{"B 0 1", "C 1 1"}), Rows());
  // Replacing the file shows whether an update writes: the text survives an update that changes
  // nothing, and the next real change writes the whole table over it.
  testenv::WriteFile(path, "tampered");
  guninfo_update(1, "C", 1);  // no change: nothing written
  EXPECT_EQ("tampered", testenv::ReadFile(path));
  guninfo_update(0, "C", 1);
  EXPECT_EQ("B 0 1\nC 1 0\n", testenv::ReadFile(path));
  EXPECT_EQ(-1, guninfo_update(1, nullptr, 0));
}

// The result 1 says that rows were removed, not how many: two go here. Pruning also writes the
// file.
TEST_F(GunTableTest, PruningKeepsTheConnectedOnceThreeRowsAreUsed) {
  guninfo_update(1, "A", 0);
  guninfo_update(0, "B", 1);
  EXPECT_EQ(0, guninfo_prune());  // two rows: kept
  guninfo_update(0, "C", 5);
  EXPECT_EQ(1, guninfo_prune());
  EXPECT_EQ((RowList{"A 0 1"}), Rows());
  EXPECT_EQ("A 0 1\n", testenv::ReadFile(path));
}

TEST_F(GunTableTest, AFullTableAndAnUnwritableFileAreReported) {
  for (int i = 0; i < CMGR_GUNINFO_ROWS; ++i) {
    // Slots from 40 up differ from one another, so no row is moved or dropped while the table
    // fills.
    guninfo_update(0, ("S" + std::to_string(i)).c_str(), 40 + i);
  }
  EXPECT_EQ(-1, guninfo_update(1, "NEW", 0));
  EXPECT_TRUE(irtest::HasMessage("guninfo_update: could not find slot to use"));
  cmgr_guninfo_path_set((dir / "no/such/folder/guninfo.txt").c_str());
  EXPECT_EQ(-1, guninfo_commit());
  EXPECT_TRUE(irtest::HasMessage("guninfo_commit: could not open file"));
  guninfo_print();
  EXPECT_TRUE(irtest::HasMessage("00 : S0, 40, 0"));
}

TEST_F(GunTableTest, MutatedTablesLoadWithoutHarm) {
  const std::string good = "GUN-A 0 1\nGUN-B 1 0\nGUN-C 4 1\n";
  std::mt19937 random(77);
  for (int round = 0; round < 300; ++round) {
    std::string s = good;
    // The limit is drawn anew at each pass, giving between one and five edits. None removes text,
    // so the size never reaches zero.
    for (int e = 0; e < 1 + static_cast<int>(random() % 5); ++e) {
      size_t at = random() % s.size();
      if (random() % 2) {
        s[at] = static_cast<char>(random() % 256);
      } else {
        s.insert(at, std::string(random() % 80, static_cast<char>('0' + random() % 40)));
      }
    }
    testenv::WriteFile(path, s);
    guninfo_load();
    for (int i = 0; i < CMGR_GUNINFO_ROWS; ++i) {
      cmgr_guninfo_row r;
      guninfo_row_get(i, &r);
      // The serial must end inside its array, even where an insertion of up to 79 characters made
      // it too long.
      ASSERT_LT(strnlen(r.serial, sizeof r.serial), sizeof r.serial);
      ASSERT_EQ(0, r.connected);
    }
  }
}

}  // namespace
