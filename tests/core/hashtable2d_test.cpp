/*
 * Tests a two-level hash table: each outer entry holds an inner table as its value, so a value is
 * reached by an outer and an inner key. The tests fill a table through the setters or the text
 * reader, check lookups, counts and return codes, and then clear it. Contents flattens the named
 * entries into an ordered map, so that tables can be compared whatever order their buckets give.
 * The last tests repeat the main checks for entries that carry flags, and where the pools are
 * compiled in, one test checks that all memory returns to them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <tuple>

#include "core/alloc.h"
#include "core/hashtable2d.h"
#include "core/mempool.h"
#include "tests/support/testenv.h"

namespace {

typedef std::map<std::pair<std::string, std::string>, std::string> Values;

// Inner names and values go straight into std::string, so below a named group every inner entry
// needs a name and a terminated string as its value.
Values Contents(HashTable* table) {
  Values out;
  // A table that was cleared or not yet created has null buckets and gives an empty map.
  for (int b = 0; table->buckets && b < table->bucketCount; b++)
    for (HashEntry* o = table->buckets[b]; o; o = o->next) {
      if (!o->name) continue;  // groups added by id have no text form
      HashTable* inner = (HashTable*)o->value;
      for (int c = 0; c < inner->bucketCount; c++)
        for (HashEntry* i = inner->buckets[c]; i; i = i->next)
          out[{o->name, i->name}] = (const char*)i->value;
    }
  return out;
}

// Each test starts with an empty outer table; inner tables appear with the first value put under a
// new outer key. The test ends with HashTable2DClear because it releases the inner tables along
// with the outer one.
struct Table2D : ::testing::Test {
  HashTable table{};
  void SetUp() override { ASSERT_EQ(HashTableCreate(&table, 0, nullptr, nullptr), 0); }
  void TearDown() override { HashTable2DClear(&table); }
};

TEST(TypedAccessors, ReadAndWriteNumbers) {
  HashTable table{};
  HashTableCreate(&table, 0, nullptr, nullptr);
  HashTableSetString(&table, "mixed", "12abc");
  HashTableSetString(&table, "half", "2.5");
  // The number is read from the start of the text up to the first character that doesn't fit, so
  // "12abc" gives 12 and not the default -1.
  EXPECT_EQ(HashTableGetInt(&table, "mixed", -1), 12);
  EXPECT_EQ(HashTableGetInt(&table, "absent", -1), -1);
  // A null table is treated like a missing name and gives the default.
  EXPECT_EQ(HashTableGetInt(nullptr, "mixed", 7), 7);
  EXPECT_FLOAT_EQ(HashTableGetFloat(&table, "half", 0.0f), 2.5f);
  EXPECT_FLOAT_EQ(HashTableGetFloat(&table, "absent", 1.25f), 1.25f);
  EXPECT_STREQ(HashTableGetStringOr(&table, "absent", "dflt"), "dflt");
  // With a null default the answer is an empty string, so the caller still gets a pointer it can
  // read.
  EXPECT_STREQ(HashTableGetStringOr(&table, "absent", nullptr), "");
  EXPECT_STREQ(HashTableGetStringOr(&table, "mixed", "dflt"), "12abc");
  EXPECT_EQ(HashTableSetFloat(&table, "f", 0.5f), 0);
  // Numbers are stored as text, floats with six decimals, so 0.5 comes back as "0.500000".
  EXPECT_STREQ(HashTableGetString(&table, "f"), "0.500000");
  EXPECT_EQ(HashTableSetInt(&table, "i", -42), 0);
  EXPECT_STREQ(HashTableGetString(&table, "i"), "-42");
  EXPECT_EQ(HashTableSetInt(nullptr, "i", 1), 0);
  HashTableClear(&table);
}

TEST_F(Table2D, RemovingTheLastInnerKeyRemovesTheGroup) {
  EXPECT_EQ(HashTable2DSetString(&table, "a", "x", "1"), 0);
  EXPECT_EQ(HashTable2DSetString(&table, "a", "y", "2"), 0);
  EXPECT_EQ(HashTable2DSetString(&table, "b", "x", "3"), 0);
  // HashTable2DCount adds up the inner entries a/x, a/y and b/x, while HashTableCount sees only
  // the two outer entries.
  EXPECT_EQ(HashTable2DCount(&table), 3);
  EXPECT_EQ(HashTableCount(&table), 2);
  // Group "a" holds x and y, so it outlives the removal of x and goes with y, its last key.
  EXPECT_EQ(HashTable2DRemove(&table, "a", "x"), 0);
  EXPECT_NE(HashTable2DGetInner(&table, "a"), nullptr);
  // A missing inner key in an existing group is answered with 0, so 0 doesn't prove that something
  // was removed. A result of -2 means that the group itself is missing, and -1 that the outer name
  // is null.
  EXPECT_EQ(HashTable2DRemove(&table, "a", "absent"), 0);
  EXPECT_EQ(HashTable2DRemove(&table, "a", "y"), 0);
  EXPECT_EQ(HashTable2DGetInner(&table, "a"), nullptr);
  EXPECT_EQ(HashTable2DRemove(&table, "a", "y"), -2);
  EXPECT_EQ(HashTable2DRemove(&table, nullptr, "y"), -1);
  EXPECT_EQ(HashTable2DRemoveOuter(&table, "b"), 0);
  EXPECT_EQ(HashTable2DRemoveOuter(&table, "b"), -2);
  EXPECT_EQ(HashTable2DCount(&table), 0);
}

TEST_F(Table2D, InsertGetAndIds) {
  static int borrowed = 5;
  // Size 0 stores the caller's pointer itself, which is why the same address comes back with a
  // size of 0.
  EXPECT_EQ(HashTable2DInsert(&table, "g", "ptr", &borrowed, 0), 0);
  int32_t size = -1;
  EXPECT_EQ(HashTable2DGet(&table, "g", "ptr", &size), &borrowed);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(HashTable2DGet(&table, "none", "ptr", &size), nullptr);
  // Both names are needed: a null inner name is refused although group "g" exists.
  EXPECT_EQ(HashTable2DInsert(&table, "g", nullptr, "v", 2), -1);
  EXPECT_EQ(HashTable2DFindEntry(&table, "g", "ptr")->value, &borrowed);
  // A new inner table takes over the bucket count of the outer one.
  EXPECT_EQ(HashTable2DGetInner(&table, "g")->bucketCount, table.bucketCount);

  // The 3 bytes are "id" and its terminator. Since 20 is the only value in group 10, removing it
  // removes the group too.
  EXPECT_EQ(HashTable2DInsertById(&table, 10, 20, "id", 3), 0);
  EXPECT_STREQ((char*)HashTable2DGetById(&table, 10, 20, &size), "id");
  EXPECT_EQ(size, 3);
  EXPECT_NE(HashTable2DFindEntryById(&table, 10, 20), nullptr);
  EXPECT_EQ(HashTable2DRemoveById(&table, 10, 20), 0);
  EXPECT_EQ(HashTable2DGetInnerById(&table, 10), nullptr);
  // A null value of size 0 still makes an entry, and with it group 11, or the next call would have
  // no group to remove.
  EXPECT_EQ(HashTable2DInsertById(&table, 11, 1, nullptr, 0), 0);
  EXPECT_EQ(HashTable2DRemoveOuterById(&table, 11), 0);

  HashTable never{};
  EXPECT_EQ(HashTable2DInsert(&never, "g", "k", "v", 2), -1);  // outer table never created
}

TEST_F(Table2D, TypedValues) {
  EXPECT_EQ(HashTable2DSetInt(&table, "sound", "gameVolume", 80), 0);  // creates the group
  EXPECT_EQ(HashTable2DSetInt(&table, "sound", "other", 3), 0);        // into the existing one
  EXPECT_EQ(HashTable2DSetFloat(&table, "render", "gamma", 1.5f), 0);
  EXPECT_EQ(HashTable2DGetInt(&table, "sound", "gameVolume", 0), 80);
  EXPECT_EQ(HashTable2DGetInt(&table, "nothing", "gameVolume", 9), 9);
  EXPECT_FLOAT_EQ(HashTable2DGetFloat(&table, "render", "gamma", 0), 1.5f);
  // The float was stored as text, so the string getter reads the same entry that the float getter
  // converts back.
  EXPECT_STREQ(HashTable2DGetString(&table, "render", "gamma"), "1.500000");
  EXPECT_STREQ(HashTable2DGetStringOr(&table, "render", "none", "x"), "x");
  EXPECT_STREQ(HashTable2DGetStringOr(&table, "none", "none", nullptr), "");
  EXPECT_EQ(HashTable2DSetInt(&table, nullptr, "k", 1), -1);
}

// The text form: one "outer,inner,value" line per value.
TEST(Table2DText, WhiteSpaceAndSeparators) {
  // The cases show which blanks survive: the outer name is trimmed on both sides, the inner name
  // only in front and the value only at the end, so "sound, gameVolume , 80" gives "gameVolume "
  // and " 80". Only the first two separators split a line, which keeps the comma in "Hello,
  // world". With a single separator the rest of the line is the value, stored under an empty inner
  // key.
  struct Case {
    const char* line;
    const char* outer;
    const char* inner;
    const char* value;
  } cases[] = {
      {"sound,gameVolume,80", "sound", "gameVolume", "80"},
      {"sound, gameVolume , 80", "sound", "gameVolume ", " 80"},
      {"  sound  ,gameVolume,80  ", "sound", "gameVolume", "80"},
      {"menu,title,Hello, world", "menu", "title", "Hello, world"},
      {"menu,lonely", "menu", "", "lonely"},
      {"menu,,empty key", "menu", "", "empty key"},
      {"crlf,key,value\r", "crlf", "key", "value"},
  };
  for (const Case& c : cases) {
    // The table is only zeroed here. The parser has to create it, because inserts into an
    // uncreated table fail.
    HashTable table{};
    ASSERT_EQ(HashTable2DParseText(&table, c.line, nullptr, nullptr, "#", nullptr, nullptr), 0);
    // Comparing whole maps also catches an extra entry that a line might have produced.
    Values expected{{{c.outer, c.inner}, c.value}};
    EXPECT_EQ(Contents(&table), expected) << c.line;
    HashTable2DClear(&table);
  }
}

TEST(Table2DText, FileWithCommentsRepeatsAndOtherSeparators) {
  testenv::TempDir dir;
  // Seven lines give four values: the comment in the first column and the empty line are skipped,
  // and coin0Value occurs twice.
  testenv::WriteFile(dir / "adj.txt",
                     "# adjustments\r\n"
                     "coin,coin0Value,1\r\n"
                     "coin,coin1Value,2\r\n"
                     " #tag,k,v\r\n"
                     "\r\n"
                     "coin,coin0Value,4\r\n"
                     "sound,gameVolume,80\r\n");
  HashTable table{};
  ASSERT_EQ(HashTable2DLoadFile(&table, (dir / "adj.txt").c_str(), nullptr, nullptr, "#", nullptr,
                                nullptr),
            0);
  Values expected{{{"coin", "coin0Value"}, "4"},  // a repeated pair keeps the last value
                  {{"coin", "coin1Value"}, "2"},
                  {{"#tag", "k"}, "v"},  // indented: not a comment
                  {{"sound", "gameVolume"}, "80"}};
  EXPECT_EQ(Contents(&table), expected);
  HashTable2DClear(&table);

  // The cleared table is used again. Here "|" ends the outer name and "=" the inner one, in place
  // of the comma that null stands for in both positions.
  ASSERT_EQ(HashTable2DParseText(&table, "a|b=c\n", "|", "=", nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(HashTable2DGetString(&table, "a", "b"), "c");
  HashTable2DClear(&table);
  EXPECT_EQ(HashTable2DLoadFile(&table, (dir / "none.txt").c_str(), nullptr, nullptr, "#", nullptr,
                                nullptr),
            -1);
  EXPECT_EQ(HashTable2DParseText(nullptr, "a,b,c", nullptr, nullptr, nullptr, nullptr, nullptr),
            -1);
}

TEST(Table2DText, SaveThenReadBack) {
  testenv::TempDir dir;
  HashTable table{};
  HashTableCreate(&table, 0, nullptr, nullptr);
  HashTable2DSetString(&table, "sound", "gameVolume", "80");
  HashTable2DSetString(&table, "sound", "music", "on");
  HashTable2DSetString(&table, "coin", "coin0Value", "1");
  // This value has ids and no names, so the text form can't hold it: the save reports 3 lines for
  // 4 values. Contents leaves it out as well, so the two maps can still match.
  HashTable2DInsertById(&table, 3, 4, "by id", 0);
  EXPECT_EQ(HashTable2DSaveFile(&table, (dir / "out.txt").c_str(), nullptr, nullptr), 3);
  std::string saved = testenv::ReadFile(dir / "out.txt");
  EXPECT_NE(saved.find("sound,gameVolume,80\r\n"), std::string::npos);
  EXPECT_NE(saved.find("coin,coin0Value,1\r\n"), std::string::npos);
  HashTable back{};
  HashTableCreate(&back, 0, nullptr, nullptr);
  ASSERT_EQ(HashTable2DLoadFile(&back, (dir / "out.txt").c_str(), nullptr, nullptr, "#", nullptr,
                                nullptr),
            0);
  Values original = Contents(&table);
  Values restored = Contents(&back);
  EXPECT_EQ(restored, original);
  HashTable2DClear(&back);
  HashTable2DClear(&table);
}

#if !defined(ZQ_POOLS_MALLOC)
// Inner tables, their entries, owned values and header copies all come from, and go back to,
// the pools the table was created with.
TEST(Table2DPools, EverythingGoesBackThroughTheAllocator) {
  Allocator pool = AllocatorPool(MemAllocAdj);
  // Taken before the table exists, so the final comparison covers the bucket array as well as the
  // inner tables.
  size_t before = MMS_TotalFree();
  HashTable table{};
  ASSERT_EQ(HashTableCreate(&table, 0, pool.alloc, pool.free), 0);
  ASSERT_EQ(HashTable2DParseText(&table, "a,b,1\na,c,2\nd,e,3\n", nullptr, nullptr, "#", pool.alloc,
                                 pool.free),
            0);
  EXPECT_EQ(HashTable2DCount(&table), 3);
  // Shows that memory really came from the pools; without this check the last one would also pass
  // if nothing had been taken from them.
  EXPECT_LT(MMS_TotalFree(), before);
  HashTable2DClear(&table);
  EXPECT_EQ(MMS_TotalFree(), before);
}
#endif

TEST(FlagTable2D, FlagsOnInnerAndNewOuterEntries) {
  FlagHashTable table{};
  FlagHashTableCreate(&table, 2, nullptr, nullptr);
  FlagHashTable2DSetString(&table, "g", "a", "1", 0x01);
  FlagHashTable2DSetString(&table, "g", "b", "2", 0x02);  // the outer entry keeps 0x01
  EXPECT_EQ(FlagHashTableFindEntry(&table, "g")->flags, 0x01);
  EXPECT_EQ(FlagHashTable2DFindEntry(&table, "g", "b")->flags, 0x02);
  // The flag given to the parser goes to the new outer entry and to the inner entry alike.
  EXPECT_EQ(
      FlagHashTable2DParseText(&table, "h,x,9\n", nullptr, nullptr, "#", nullptr, nullptr, 0x08),
      0);
  EXPECT_EQ(FlagHashTableFindEntry(&table, "h")->flags, 0x08);
  EXPECT_EQ(FlagHashTable2DFindEntry(&table, "h", "x")->flags, 0x08);
  EXPECT_EQ(FlagHashTable2DCount(&table), 3);
  EXPECT_EQ(FlagHashTable2DRemove(&table, "h", "x"), 0);
  EXPECT_EQ(FlagHashTable2DGetInner(&table, "h"), nullptr);
  FlagHashTable2DClear(&table);
}

TEST(FlagTable2D, RemoveFlaggedKeepsChainsIntact) {
  FlagHashTable table{};
  FlagHashTableCreate(&table, 1, nullptr, nullptr);  // one bucket: every outer key neighbours
  FlagHashTable2DSetString(&table, "keep1", "k", "v", 0x00);
  // These two groups were created with 0x04 and go as a whole. They follow each other in the one
  // chain, so two entries in a row must be unlinked without losing keep1 or keep2.
  FlagHashTable2DSetString(&table, "drop1", "k", "v", 0x04);
  FlagHashTable2DSetString(&table, "drop2", "k", "v", 0x04);
  FlagHashTable2DSetString(&table, "keep2", "k", "v", 0x00);
  // The outer entry keep2 was created with 0x00 and keeps that flag, so only this inner value
  // goes. Had "gone" been the first value of the group, the outer entry would carry 0x04 and the
  // whole group would be dropped.
  FlagHashTable2DSetString(&table, "keep2", "gone", "v", 0x04);  // inner entry selected
  EXPECT_EQ(FlagHashTable2DRemoveFlagged(&table, 0x04, 0), 0);
  EXPECT_EQ(FlagHashTable2DGetInner(&table, "drop1"), nullptr);
  EXPECT_EQ(FlagHashTable2DGetInner(&table, "drop2"), nullptr);
  EXPECT_STREQ(FlagHashTable2DGetString(&table, "keep1", "k"), "v");
  EXPECT_STREQ(FlagHashTable2DGetString(&table, "keep2", "k"), "v");
  EXPECT_EQ(FlagHashTable2DGetString(&table, "keep2", "gone"), nullptr);
  EXPECT_EQ(FlagHashTable2DCount(&table), 2);
  EXPECT_EQ(FlagHashTable2DRemoveFlagged(nullptr, 1, 0), -1);
  FlagHashTable2DClear(&table);
}

TEST(FlagTable2D, SaveAndLoad) {
  testenv::TempDir dir;
  FlagHashTable table{};
  FlagHashTableCreate(&table, 0, nullptr, nullptr);
  FlagHashTable2DSetString(&table, "g", "k", "v", 1);
  EXPECT_EQ(FlagHashTable2DSaveFile(&table, (dir / "f.txt").c_str(), ";", "="), 1);
  EXPECT_EQ(testenv::ReadFile(dir / "f.txt"), "g;k=v\r\n");
  FlagHashTable back{};
  // The file holds no flags, so the entries read back take the 0x10 given here and not the 1 they
  // were saved with.
  EXPECT_EQ(FlagHashTable2DLoadFile(&back, (dir / "f.txt").c_str(), ";", "=", "#", nullptr, nullptr,
                                    0x10),
            0);
  EXPECT_EQ(FlagHashTable2DFindEntry(&back, "g", "k")->flags, 0x10);
  FlagHashTable2DClear(&back);
  FlagHashTable2DClear(&table);
}

}  // namespace
