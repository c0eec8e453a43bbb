/*
 * Tests a hash table keyed by names or ids, from its hash function up to its text files, and a
 * variant whose entries carry a flag byte. Exact hash values and bucket numbers are fixed first;
 * later tests use the same functions to force names into one bucket or to predict statistics.
 * Ownership is checked by counting frees, and error handling by letting allocations fail. The text
 * tests pass lines through the parser, the file loader and the writer. Inserts need a created
 * table, while the parser and the loader also accept a zeroed one.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/flaghash.h"
#include "core/hashtable.h"
#include "tests/support/counting_alloc.h"
#include "tests/support/testenv.h"

namespace {

// Bucket count 0 asks for the default size, and null functions ask for the default allocator.
struct HashFixture : ::testing::Test {
  HashTable table{};
  void SetUp() override { ASSERT_EQ(HashTableCreate(&table, 0, nullptr, nullptr), 0); }
  void TearDown() override { HashTableClear(&table); }
  std::map<std::string, std::string> Contents() {
    std::map<std::string, std::string> out;
    HashTableForEach(
        &table,
        [](HashEntry* e, void* user) {
          (*(std::map<std::string, std::string>*)user)[e->name] = (const char*)e->value;
          return 0;
        },
        &out);
    return out;
  }
};

// Two names that land in the same bucket of a table with `buckets` buckets.
std::pair<std::string, std::string> SameBucketNames(uint32_t buckets) {
  std::map<uint32_t, std::string> seen;
  for (int i = 0;; i++) {
    std::string name = "n" + std::to_string(i);
    uint32_t b = HashBucketIndex(StrHash(name.c_str()), buckets);
    auto it = seen.find(b);
    if (it != seen.end()) return {it->second, name};
    seen[b] = name;
  }
}

TEST(Hash, ExactValuesAndBuckets) {
  // The bucket isn't simply the hash modulo 256: 0xA335276A ends in 0x6A, which is 106, but the
  // name lands in 229 because the hash is hashed once more.
  EXPECT_EQ(StrHash("abc"), 0xA335276Au);
  EXPECT_EQ(HashBucketIndex(StrHash("abc"), 256), 229u);
  // Values worked out independently from the algorithm (empty, each tail step, one and two 16-byte
  // strides); StrHashN over the same bytes gives the same hash.
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {"", 0x219C1A0Fu},
      {"a", 0xF2C79453u},
      {"ab", 0x72E0FA74u},
      {"abcdefg", 0x6D26C4E2u},
      {"0123456789abcdef", 0x83CBFDFCu},
      {"SysInfoGameFullName", 0xD3F1F220u},
      {"0123456789abcdef0123456789ABCDEF!", 0xE2E8EAF6u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrHash(c.text), c.hash) << c.text;
    EXPECT_EQ(StrHashN(c.text, strlen(c.text)), c.hash) << c.text;
  }
  // The last odd byte is sign-extended.
  EXPECT_EQ(HashBytes("\x80", 1), 0xB2F99BBCu);
  // 0x7f is the largest byte whose sign bit is clear, so it checks the other side of the sign
  // extension.
  EXPECT_EQ(HashBytes("\x7f", 1), 0x7431623Bu);
  // Bucket of a name: its hash hashed again as four little-endian bytes, modulo the count.
  struct Placement {
    const char* name;
    uint32_t hash, bucket256;
  } names[] = {{"SysInfoGameVer", 0xFE3EDAE0u, 69},
               {"gameVolume", 0x745E7BC9u, 168},
               {"x", 0x073AD507u, 155},
               {"AtProc", 0x01D3D856u, 50}};
  for (const Placement& p : names) {
    EXPECT_EQ(StrHash(p.name), p.hash) << p.name;
    EXPECT_EQ(HashBucketIndex(StrHash(p.name), 256), p.bucket256) << p.name;
  }
  // Each row holds an id, its bucket among 64 and its bucket among 256. Both come from one hash,
  // so the columns agree modulo 64: 183 - 2 * 64 = 55 for id 0.
  const uint32_t ids[][3] = {{0, 55, 183}, {1, 32, 96}, {12345, 26, 154}, {0xFFFFFFFFu, 63, 127}};
  for (const auto& id : ids) {
    EXPECT_EQ(HashBucketIndex(id[0], 64), id[1]) << id[0];
    EXPECT_EQ(HashBucketIndex(id[0], 256), id[2]) << id[0];
  }
  // Every bucket count, a power of two or not, takes the hash of the four bytes modulo the count.
  uint32_t key = 0x9E3779B9u;
  // The keys come from a fixed start value and unsigned arithmetic that wraps at 32 bits, so a
  // failure can be repeated with the same key.
  for (int i = 0; i < 2000; i++) {
    key = key * 1664525u + 1013904223u;
    // Shifts pick the bytes lowest first, so the expected value is the same on a machine of either
    // byte order.
    const uint8_t bytes[4] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16),
                              uint8_t(key >> 24)};
    // The two largest counts don't fit a signed 32-bit integer, so they fail if the remainder is
    // taken with signed numbers.
    for (uint32_t count :
         {1u, 2u, 3u, 4u, 7u, 64u, 100u, 256u, 257u, 4096u, 0x80000000u, 0xFFFFFFFFu}) {
      ASSERT_EQ(HashBucketIndex(key, count), HashBytes(bytes, 4) % count) << key << " " << count;
    }
  }
  // And a table puts the entry into exactly that bucket.
  HashTable table{};
  HashTableCreate(&table, 256, nullptr, nullptr);
  HashTableSetString(&table, "abc", "v");
  HashTableInsertById(&table, 12345, nullptr, 0);
  // 229 and 154 are the buckets worked out above for "abc" and for id 12345 in a table of 256.
  ASSERT_NE(table.buckets[229], nullptr);
  EXPECT_STREQ(table.buckets[229]->name, "abc");
  ASSERT_NE(table.buckets[154], nullptr);
  EXPECT_EQ(table.buckets[154]->key, 12345u);
  HashTableClear(&table);
  EXPECT_EQ(HashOneAtATime("a", 1), 0xCA2E9442u);
  EXPECT_EQ(HashOneAtATime("", 0), 0u);
}

TEST_F(HashFixture, InsertGetReplaceAndOwnership) {
  // Static, because the table goes on holding this pointer after the test body returns, until
  // TearDown clears it.
  static char borrowed[] = "borrowed";
  EXPECT_EQ(HashTableSetString(&table, "owned", "copy"), 0);
  EXPECT_EQ(HashTableInsert(&table, "ptr", borrowed, 0), 0);
  int32_t size = -1;
  EXPECT_EQ(HashTableGet(&table, "ptr", &size), borrowed);
  EXPECT_EQ(size, 0);
  EXPECT_STREQ((char*)HashTableGet(&table, "owned", &size), "copy");
  // The size of a string counts its terminator: four letters and one zero byte.
  EXPECT_EQ(size, 5);
  // Replacing an owned value with a borrowed one; then a zero-filled owned block.
  EXPECT_EQ(HashTableInsert(&table, "owned", borrowed, 0), 0);
  // Compares addresses and not text, which proves that the table kept the caller's pointer and
  // made no copy.
  EXPECT_EQ(HashTableGetString(&table, "owned"), borrowed);
  EXPECT_EQ(HashTableInsert(&table, "owned", nullptr, 3), 0);
  EXPECT_EQ(memcmp(HashTableGet(&table, "owned", &size), "\0\0\0", 3), 0);
  EXPECT_EQ(size, 3);
  // Replacing "owned" twice has reused its entry, so there are still only two.
  EXPECT_EQ(HashTableCount(&table), 2);
  EXPECT_EQ(HashTableGet(&table, "absent", &size), nullptr);
  // A failed lookup also sets the size to 0, so the 3 from the call before doesn't linger.
  EXPECT_EQ(size, 0);
}

TEST_F(HashFixture, NamesSharingABucket) {
  // The pair is made for 256 buckets, the number the fixture's table is taken to have, so both
  // names share one chain.
  auto names = SameBucketNames(256);
  HashTableSetString(&table, names.first.c_str(), "1");
  HashTableSetString(&table, names.second.c_str(), "2");
  EXPECT_STREQ(HashTableGetString(&table, names.first.c_str()), "1");
  EXPECT_STREQ(HashTableGetString(&table, names.second.c_str()), "2");
  // The result is the number of entries removed, so a second try gives 0. The other name must stay
  // reachable after its neighbour is unlinked.
  EXPECT_EQ(HashTableRemove(&table, names.first.c_str()), 1);
  EXPECT_EQ(HashTableRemove(&table, names.first.c_str()), 0);
  EXPECT_STREQ(HashTableGetString(&table, names.second.c_str()), "2");
  EXPECT_EQ(HashTableCount(&table), 1);
}

// With this flag a second insert under the same name adds an entry and replaces nothing. Lookup
// and removal both take the older entry first, so "second" shows only once "first" is gone.
TEST_F(HashFixture, RepeatedNamesWithFlagBit0) {
  HashTableSetFlags(&table, HASHTABLE_REPEAT_NAMES);
  HashTableSetString(&table, "k", "first");
  HashTableSetString(&table, "k", "second");
  EXPECT_EQ(HashTableCount(&table), 2);
  EXPECT_STREQ(HashTableGetString(&table, "k"), "first");
  EXPECT_EQ(HashTableRemove(&table, "k"), 1);
  EXPECT_STREQ(HashTableGetString(&table, "k"), "second");
}

TEST_F(HashFixture, IdKeysAndNameLists) {
  int v = 42;
  EXPECT_EQ(HashTableInsertById(&table, 7, &v, sizeof v), 0);
  // The owned copy gives way to the borrowed pointer in the same entry, so the count further down
  // is 2 and not 3.
  EXPECT_EQ(HashTableInsertById(&table, 7, &v, 0), 0);  // reused
  EXPECT_EQ(HashTableGetById(&table, 7, nullptr), &v);
  HashTableSetString(&table, "named", "x");
  EXPECT_EQ(HashTableCount(&table), 2);
  EXPECT_EQ(HashTableFindEntryById(&table, 7)->name, nullptr);

  List names;
  ListInit(&names);
  // The result counts the entries visited, not the names listed: two entries are passed, but only
  // "named" reaches the list.
  EXPECT_EQ(HashTableListNames(&table, &names, 1), 2);  // the id entry counts, unnamed
  ASSERT_EQ(names.count, 1);
  EXPECT_STREQ(ListStringAt(&names, 0), "named");
  EXPECT_NE(ListNodeAt(&names, 0)->size, 0);
  ListClear(&names);
  EXPECT_EQ(HashTableListEntries(&table, &names, 0), 2);
  EXPECT_EQ(names.count, 2);
  ListClear(&names);
  EXPECT_EQ(HashTableListEntries(&table, &names, 1), 2);
  EXPECT_EQ(ListNodeAt(&names, 0)->size, 4);
  ListClear(&names);

  EXPECT_EQ(HashTableRemoveById(&table, 7), 1);
  EXPECT_EQ(HashTableRemoveById(&table, 7), 0);
}

TEST_F(HashFixture, GetNamesUsesPointerSizedSlots) {
  const char* keys[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  for (const char* k : keys) HashTableSetString(&table, k, k);
  const char** names = nullptr;
  // A null array with limit 0 makes the function allocate one slot per entry, and the caller has
  // to free the array. The names in it still belong to the table.
  ASSERT_EQ(HashTableGetNames(&table, &names, 0), 5);
  std::vector<std::string> got;
  for (int i = 0; i < 5; i++) got.push_back(names[i]);  // every slot holds a whole pointer
  // Sorted because the names come in bucket order, which depends on their hashes.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "gamma"}));
  free(names);
  const char* two[2] = {};
  const char** caller = two;
  // Here the caller brings the array and its size, so only two of the five names are written and
  // nothing needs freeing.
  EXPECT_EQ(HashTableGetNames(&table, &caller, 2), 2);
  EXPECT_NE(two[1], nullptr);
  uint32_t* ids = nullptr;
  ASSERT_EQ(HashTableGetIds(&table, &ids, 0), 5);
  // Entries added by name carry a key as well, so they can be found by that id.
  EXPECT_EQ(HashTableFindEntryById(&table, ids[0])->key, ids[0]);
  free(ids);
  EXPECT_EQ(HashTableGetNames(&table, nullptr, 0), -1);
  HashTable empty{};
  HashTableCreate(&empty, 4, nullptr, nullptr);
  names = nullptr;
  // An empty table gives 0 and leaves the pointer null, so there is no array to free.
  EXPECT_EQ(HashTableGetNames(&empty, &names, 0), 0);
  EXPECT_EQ(names, nullptr);
  HashTableClear(&empty);
}

// Inserting into a table that was never created, or was cleared, must not divide by zero.
TEST(HashTable, UncreatedTableRefusesInsert) {
  HashTable table{};
  EXPECT_EQ(HashTableInsert(&table, "k", "v", 2), -1);
  EXPECT_EQ(HashTableInsertById(&table, 3, nullptr, 0), -1);
  EXPECT_EQ(HashTableSetString(&table, "k", "v"), -1);
  // Reading, removing and counting work on an uncreated table and simply find nothing; only the
  // inserts report an error.
  EXPECT_EQ(HashTableGet(&table, "k", nullptr), nullptr);
  EXPECT_EQ(HashTableRemove(&table, "k"), 0);
  EXPECT_EQ(HashTableCount(&table), 0);
  ASSERT_EQ(HashTableCreate(&table, 8, nullptr, nullptr), 0);
  EXPECT_EQ(HashTableSetString(&table, "k", "v"), 0);
  EXPECT_EQ(HashTableClear(&table), 0);
  // Clearing resets the bucket count, which puts the table back into the uncreated state until
  // HashTableCreate is called again.
  EXPECT_EQ(table.bucketCount, 0);
  EXPECT_EQ(HashTableSetString(&table, "k", "v"), -1);
  EXPECT_EQ(HashTableCreate(&table, -1, nullptr, nullptr), -1);
  EXPECT_EQ(HashTableCreate(nullptr, 0, nullptr, nullptr), -1);
}

// Number of allocations that still succeed: with 2, two calls work and each later one returns
// null. At 0 each call fails at once, and a negative value switches the failures off.
int gFailAfter = -1;
void* FailingAlloc(size_t n) {
  if (gFailAfter == 0) return nullptr;
  if (gFailAfter > 0) gFailAfter--;
  return malloc(n);
}

TEST(HashTable, FailedAllocationLeavesTheTableAsItWas) {
  HashTable table{};
  ASSERT_EQ(HashTableCreate(&table, 0, FailingAlloc, free), 0);
  HashTableSetString(&table, "k", "old");
  gFailAfter = 0;
  // The new copy must be made before the old value is released, or a failure here would lose
  // "old".
  EXPECT_EQ(HashTableSetString(&table, "k", "new"), -3);
  EXPECT_STREQ(HashTableGetString(&table, "k"), "old");
  EXPECT_EQ(HashTableSetString(&table, "fresh", "v"), -3);
  // Size 0 needs no copy of the value, so the allocation that fails is the one for the entry,
  // reported as -2. A failed copy gives -3.
  EXPECT_EQ(HashTableInsert(&table, "fresh", "v", 0), -2);
  gFailAfter = -1;
  // The failed inserts of "fresh" have left no half-built entry behind.
  EXPECT_EQ(HashTableCount(&table), 1);
  HashTableClear(&table);
}

using testenv::CountingFree;
// Frees counted since the last CountingAllocReset, so each check resets the counters just before
// the call it measures.
int Frees() { return testenv::CountingAllocCounts().frees; }

TEST(HashTable, ClearFreesThroughTheAllocator) {
  HashTable table{};
  HashTableCreate(&table, 16, nullptr, CountingFree);
  HashTableSetFlags(&table, 4);
  static int borrowed;
  HashTableSetString(&table, "a", "1");
  // Adds one free to the total, for its entry; the borrowed value isn't freed.
  HashTableInsert(&table, "b", &borrowed, 0);
  testenv::CountingAllocReset();
  HashTableClear(&table);
  EXPECT_EQ(Frees(), 4);  // two entries, one owned value, the bucket array
  EXPECT_EQ(table.buckets, nullptr);
  EXPECT_EQ(table.allocator.free, nullptr);
  // The flags set before outlive the clear, although the buckets and the allocator are forgotten.
  EXPECT_EQ(table.flags, 4);
}

// A table over the caller's bucket array with the caller's entry records: clearing or removing
// frees only what the table copied itself, and the caller's storage can be used again.
TEST(HashTable, HeldBucketsAndEntriesAreNeverFreed) {
  // Left uninitialised on purpose of the test's scope: creating the table has to empty the buckets
  // itself. In the second round they still hold pointers from the first, which must not be
  // followed.
  HashEntry* buckets[4];
  HashEntry records[3];
  HashTable table{};
  static int borrowed;
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(HashTableCreateIn(&table, buckets, 4, nullptr, CountingFree), 0);
    EXPECT_EQ(HashTableInsertHeld(&table, &records[0], "blend", "1"), 0);
    EXPECT_EQ(HashTableInsertHeld(&table, &records[1], "doublesided", &borrowed), 0);
    // A name held already keeps its entry: the record offered stays unused.
    records[2].key = 0xDEADu;
    EXPECT_EQ(HashTableInsertHeld(&table, &records[2], "blend", "2"), 0);
    EXPECT_EQ(records[2].key, 0xDEADu);
    EXPECT_STREQ(HashTableGetString(&table, "blend"), "2");
    // An owned copy in a held record, and an entry of the table's own beside them.
    EXPECT_EQ(HashTableSetString(&table, "blend", "3"), 0);
    EXPECT_EQ(HashTableSetString(&table, "colname", "box"), 0);
    EXPECT_EQ(HashTableCount(&table), 3);
    EXPECT_EQ(HashTableGet(&table, "doublesided", nullptr), &borrowed);
    testenv::CountingAllocReset();
    EXPECT_EQ(HashTableRemove(&table, "doublesided"), 1);
    // Both the record and its value belong to the caller, so the removal only unlinks the entry.
    EXPECT_EQ(Frees(), 0);
    EXPECT_EQ(HashTableGet(&table, "doublesided", nullptr), nullptr);
    HashTableClear(&table);
    EXPECT_EQ(Frees(), 3);  // the copy "3", the table's entry and its copy "box"
    EXPECT_EQ(table.buckets, nullptr);
    EXPECT_EQ(table.bucketsHeld, 0);
  }
  EXPECT_EQ(HashTableCreateIn(&table, nullptr, 4, nullptr, nullptr), -1);
  EXPECT_EQ(HashTableCreateIn(&table, buckets, 0, nullptr, nullptr), -1);
  EXPECT_EQ(HashTableInsertHeld(&table, &records[0], "x", "1"), -1);  // not created
}

TEST_F(HashFixture, ForEachStopsAtNegative) {
  for (const char* k : {"a", "b", "c"}) HashTableSetString(&table, k, k);
  int calls = 0;
  // The second call returns -1 and ends the walk. The result counts only entries passed before
  // that one, so it is 1 while the callback has run twice.
  EXPECT_EQ(HashTableForEach(
                &table, [](HashEntry*, void* u) { return ++*(int*)u == 2 ? -1 : 0; }, &calls),
            1);
  EXPECT_EQ(calls, 2);
}

TEST(HashTable, PrintStats) {
  testenv::TempDir dir;
  HashTable table{};
  HashTableCreate(&table, 4, nullptr, nullptr);
  // Fill so that some bucket holds several entries.
  for (int i = 0; i < 9; i++) HashTableInsertById(&table, (uint32_t)i, nullptr, 0);
  unsigned per[4] = {};
  // Predicts the layout with the same function the table uses, so the test needs no fixed bucket
  // numbers.
  for (uint32_t i = 0; i < 9; i++) per[HashBucketIndex(i, 4)]++;
  ASSERT_EQ(HashTablePrintStats(&table, (dir / "stats.txt").c_str()), 0);
  std::string text = testenv::ReadFile(dir / "stats.txt");
  unsigned collisions = 0;
  // The first entry in a bucket is no collision, each further one is: a bucket of 3 adds 2, and
  // empty buckets add nothing.
  for (unsigned n : per) collisions += n > 1 ? n - 1 : 0;
  std::string expected = "\n4 buckets in table.\n9 nodes found.\n" + std::to_string(collisions) +
                         " collisions found.\n10 most-hit buckets:\nIndex -- # of entries\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // The lines after the heading are the fullest buckets, most first, then 0 -- 0.
  unsigned maxBucket = 0;
  // The strict comparison keeps the lowest index when several buckets are equally full, so the
  // report has to list that one first.
  for (unsigned b = 1; b < 4; b++)
    if (per[b] > per[maxBucket]) maxBucket = b;
  std::string first = std::to_string(maxBucket) + " -- " + std::to_string(per[maxBucket]) + "\n";
  EXPECT_EQ(text.substr(expected.size(), first.size()), first);
  // Only four buckets can fill the ten lines, so at least six are left as "0 -- 0".
  EXPECT_NE(text.find("0 -- 0\n0 -- 0\n"), std::string::npos);
  HashTableClear(&table);
}

// Key/value text: the line, then the key and value it gives ("" when it gives nothing).
TEST(KeyValueText, LinesReadAsTheFormatSays) {
  // The rules behind the cases: the first separator splits the line, both parts are trimmed, and a
  // line without a key or without a value gives no entry. "#" starts a comment only in the first
  // column, so the one in "deep red  #note" is part of the value.
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"  colour = deep red  #note", "colour", "deep red  #note"},
      {"plain=value", "plain", "value"},
      {"key =", "", ""},  // nothing after the separator
      {"key =   \t", "", ""},
      {"= value", "", ""},  // separator at the key start
      {"   = value", "", ""},
      {"no separator here", "", ""},
      {"#hidden = x", "", ""},          // comment in the first column
      {" #shown = x", "#shown", "x"},   // indented: an entry
      {"url = a=b=c", "url", "a=b=c"},  // further separators stay in the value
      {"q = \"quoted\"", "q", "\"quoted\""},
      {"crlf = end\r", "crlf", "end"},
      {"cr = a\rb", "cr", "a"},  // a CR ends the line
      {"\t tabbed\t=\tv\t", "tabbed", "v"},
  };
  for (const Case& c : cases) {
    HashTable table{};
    int n = HashTableParseText(&table, c.line, nullptr, "#", nullptr, nullptr);
    // The parser returns the number of entries read, and an empty key in the table above marks a
    // line that must give none.
    EXPECT_EQ(n, *c.key ? 1 : 0) << c.line;
    if (*c.key) {
      EXPECT_STREQ(HashTableGetString(&table, c.key), c.value) << c.line;
    }
    HashTableClear(&table);
  }
}

// A white-space separator is looked for after the indent, not inside it.
TEST(KeyValueText, TabSeparatorAfterIndent) {
  HashTable table{};
  EXPECT_EQ(
      HashTableParseText(&table, "\tkey\tvalue\n  other\tv2\n", "\t", nullptr, nullptr, nullptr),
      2);
  EXPECT_STREQ(HashTableGetString(&table, "key"), "value");
  EXPECT_STREQ(HashTableGetString(&table, "other"), "v2");
  HashTableClear(&table);
}

TEST(KeyValueText, FileWithCommentsCrLfAndLongLine) {
  testenv::TempDir dir;
  std::string longLine = "long = " + std::string(2000, 'v');
  std::string text = "# settings\r\nname = Velmora\r\ncolour = deep red  # not a comment\r\n" +
                     longLine + "\r\nafter = yes\r\nname = again\r\n";
  testenv::WriteFile(dir / "kv.txt", text);
  HashTable table{};
  // Five entries are read, but "name" occurs twice and the later value replaces the first, so the
  // table holds four.
  EXPECT_EQ(HashTableLoadFile(&table, (dir / "kv.txt").c_str(), nullptr, "#", nullptr, nullptr), 5);
  EXPECT_EQ(HashTableCount(&table), 4);
  EXPECT_STREQ(HashTableGetString(&table, "name"), "again");
  EXPECT_STREQ(HashTableGetString(&table, "colour"), "deep red  # not a comment");
  EXPECT_EQ(strlen(HashTableGetString(&table, "long")), 511u);  // the value's limit
  // The rest of the overlong line must be skipped, so that reading goes on cleanly with the line
  // after it.
  EXPECT_STREQ(HashTableGetString(&table, "after"), "yes");
  EXPECT_EQ(HashTableLoadFile(&table, (dir / "none.txt").c_str(), nullptr, "#", nullptr, nullptr),
            -1);
  HashTableClear(&table);

  // The line buffer keeps 1023 characters: a key that long loses its separator.
  std::string longKey = std::string(1100, 'k') + " = v\nnext = ok\n";
  // The 1100 letters fill the buffer before " = v" is reached, so no separator is seen. The
  // remaining 77 letters and " = v" must not be read as a line of their own, or the result would
  // be 2.
  EXPECT_EQ(HashTableParseText(&table, longKey.c_str(), nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_STREQ(HashTableGetString(&table, "next"), "ok");
  HashTableClear(&table);
  EXPECT_EQ(HashTableParseText(nullptr, "a=b", nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(KeyValueText, SaveAndReadBack) {
  testenv::TempDir dir;
  HashTable table{};
  HashTableCreate(&table, 0, nullptr, nullptr);
  HashTableSetString(&table, "alpha", "1");
  HashTableSetString(&table, "beta", "two words");
  HashTableInsertById(&table, 5, "id entry", 0);
  HashTableInsert(&table, "nothing", nullptr, 0);
  // Of four entries two are written: the id entry has no name and "nothing" has no value.
  EXPECT_EQ(HashTableSaveFile(&table, (dir / "out.txt").c_str(), nullptr), 2);
  std::string saved = testenv::ReadFile(dir / "out.txt");
  EXPECT_NE(saved.find("alpha = 1\r\n"), std::string::npos);
  EXPECT_NE(saved.find("beta = two words\r\n"), std::string::npos);
  // The size matches the two lines exactly, 11 and 18 bytes, so nothing else was written. The
  // order of the lines is left open.
  EXPECT_EQ(saved.size(), strlen("alpha = 1\r\nbeta = two words\r\n"));

  HashTable back{};
  EXPECT_EQ(HashTableLoadFile(&back, (dir / "out.txt").c_str(), nullptr, nullptr, nullptr, nullptr),
            2);
  EXPECT_STREQ(HashTableGetString(&back, "beta"), "two words");
  HashTableClear(&back);

  char* buffer = nullptr;
  int length = 0;
  // The function allocates the buffer and the caller frees it. A separator that is given is
  // written as it stands, without the blanks that surround "=" by default.
  ASSERT_EQ(HashTableToText(&table, &buffer, &length, ":"), 0);
  // Both writers must use the same order, so the saved file tells which line comes first.
  EXPECT_EQ(std::string(buffer), saved.find("alpha") == 0 ? "alpha:1\r\nbeta:two words\r\n"
                                                          : "beta:two words\r\nalpha:1\r\n");
  // The length counts the terminator: 9 + 16 characters of text make 26.
  EXPECT_EQ(length, (int)strlen(buffer) + 1);
  free(buffer);
  HashTableClear(&table);
  EXPECT_EQ(HashTableSaveFile(&table, nullptr, nullptr), -1);
}

// Writes the byte order mark and then two bytes per character, one of them zero. "n", 0x6E,
// becomes 6E 00 in little-endian and 00 6E in big-endian order. This covers characters up to 0xFF,
// enough for the accented letter used below.
std::string Utf16(const std::string& text, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  for (unsigned char c : text) {
    out += bigEndian ? '\0' : (char)c;
    out += bigEndian ? (char)c : '\0';
  }
  return out;
}

TEST(KeyValueText, WideFiles) {
  testenv::TempDir dir;
  // Only the "name" line gives an entry; the others are a comment, an empty line, a line without a
  // key and one without a value.
  const std::string text = "# c\r\n\r\nname = Caf\xE9  \r\n = skipped\r\nempty =\r\n";
  // This mark begins with the same two bytes as the little-endian UTF-16 one, so a reader must
  // look at all four to tell them apart. The explicit length keeps the zero bytes.
  std::string utf32("\xFF\xFE\0\0", 4);
  for (unsigned char c : text) utf32 += std::string({(char)c, 0, 0, 0});
  const std::pair<const char*, std::string> files[] = {
      {"le.txt", Utf16(text, false)}, {"be.txt", Utf16(text, true)}, {"u32.txt", utf32}};
  for (const auto& f : files) {
    testenv::WriteFile(dir / f.first, f.second);
    HashTable table{};
    EXPECT_EQ(HashTableLoadFile(&table, (dir / f.first).c_str(), nullptr, "#", nullptr, nullptr), 1)
        << f.first;
    int32_t size = 0;
    // Values from a wide file are stored as wchar_t text, while the key is still looked up as a
    // plain string.
    const wchar_t* value = (const wchar_t*)HashTableGet(&table, "name", &size);
    ASSERT_NE(value, nullptr) << f.first;
    EXPECT_STREQ(value, L"Caf\u00e9") << f.first;
    // The size is in bytes and counts the terminator: four letters and a zero, with the trailing
    // blanks trimmed.
    EXPECT_EQ(size, 5 * (int)sizeof(wchar_t));
    HashTableClear(&table);
  }
}

TEST(FlagHashTable, InsertStoresTheFlagEveryTime) {
  FlagHashTable table{};
  FlagHashTableCreate(&table, 0, nullptr, nullptr);
  FlagHashTableSetString(&table, "n", "a", 0x01);
  FlagHashTableSetString(&table, "n", "b", 0x04);
  EXPECT_EQ(FlagHashTableCount(&table), 1);
  // The new flag replaces the old one; merging them would give 0x05.
  EXPECT_EQ(FlagHashTableFindEntry(&table, "n")->flags, 0x04);
  EXPECT_STREQ(FlagHashTableGetString(&table, "n"), "b");
  FlagHashTableInsertById(&table, 9, nullptr, 4, 0x02);
  EXPECT_EQ(FlagHashTableFindEntryById(&table, 9)->flags, 0x02);
  FlagHashTableClear(&table);
  EXPECT_EQ(FlagHashTableInsert(&table, "n", "x", 0, 1), -1);
}

std::string FlagsLeft(FlagHashTable* table) {
  std::string left;
  // Looks the names up in a fixed order, so the result doesn't depend on the buckets. Adding 1 to
  // the pointer skips the "f" and appends just the digit.
  for (const char* name : {"f0", "f1", "f2", "f3", "f4", "f6"})
    if (FlagHashTableFindEntry(table, name)) left += name + 1;
  return left;
}

TEST(FlagHashTable, RemoveFlagged) {
  // Each entry is named after its flag value. An entry is removed if it shares a bit with select,
  // or if keep isn't 0 and it shares no bit with keep. With select 0x04 and keep 0x01, 4 and 6 go
  // by the first rule and 0 and 2 by the second, which leaves "13". Bit 8 in 0x101 matches
  // nothing, as flags have eight bits.
  struct Case {
    unsigned select, keep;
    const char* left;
  } cases[] = {
      {0x01, 0, "0246"}, {0, 0x02, "236"}, {0, 0, "012346"}, {0x101, 0, "0246"}, {0x04, 0x01, "13"},
  };
  for (const Case& c : cases) {
    FlagHashTable table{};
    FlagHashTableCreate(&table, 2, nullptr, nullptr);  // few buckets: long chains
    for (int f : {0, 1, 2, 3, 4, 6}) {
      std::string name = "f" + std::to_string(f);
      FlagHashTableSetString(&table, name.c_str(), "v", (uint8_t)f);
    }
    EXPECT_EQ(FlagHashTableRemoveFlagged(&table, c.select, c.keep), 0);
    EXPECT_EQ(FlagsLeft(&table), c.left) << c.select << "/" << c.keep;
    EXPECT_EQ(FlagHashTableCount(&table), (int)strlen(c.left));
    FlagHashTableClear(&table);
  }
  EXPECT_EQ(FlagHashTableRemoveFlagged(nullptr, 1, 0), -1);
}

TEST(FlagHashTable, ForEachFlaggedCountsEveryEntryPassed) {
  FlagHashTable table{};
  FlagHashTableCreate(&table, 0, nullptr, nullptr);
  FlagHashTableSetString(&table, "a", "v", 0x01);
  FlagHashTableSetString(&table, "b", "v", 0x02);
  FlagHashTableSetString(&table, "c", "v", 0x04);
  int calls = 0;
  auto count = [](FlagHashEntry*, void* u) { return ++*(int*)u, 0; };
  // All three entries are passed and counted, but only "b" has bit 0x02, so the callback runs
  // once.
  EXPECT_EQ(FlagHashTableForEachFlagged(&table, count, &calls, 0x02, 0), 3);
  EXPECT_EQ(calls, 1);
  // A negative answer stops the walk: later entries are neither called nor counted.
  calls = 0;
  auto stop = [](FlagHashEntry*, void* u) { return ++*(int*)u, -1; };
  // The mask 0x07 matches all three entries, so the walk stops at the first one whichever bucket
  // it is in, and none counts as passed.
  int passed = FlagHashTableForEachFlagged(&table, stop, &calls, 0x07, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(passed, 0);
  EXPECT_EQ(FlagHashTableForEachFlagged(&table, nullptr, nullptr, 1, 0), -1);
  FlagHashTableClear(&table);
}

TEST(FlagHashTable, EntriesReadFromAFileCanBeDroppedByTheirFlag) {
  FlagHashTable table{};
  FlagHashTableCreate(&table, 0, nullptr, nullptr);
  FlagHashTableSetString(&table, "code", "1", 0x01);
  EXPECT_EQ(FlagHashTableParseText(&table, "a = 1\nb = 2\n", nullptr, "#", nullptr, nullptr, 0x08),
            2);
  EXPECT_EQ(FlagHashTableFindEntry(&table, "a")->flags, 0x08);
  // Only "a" and "b" carry the parser's 0x08, so the entry set from code stays.
  FlagHashTableRemoveFlagged(&table, 0x08, 0);
  EXPECT_EQ(FlagHashTableCount(&table), 1);
  EXPECT_STREQ(FlagHashTableGetString(&table, "code"), "1");
  FlagHashTableClear(&table);
}

}  // namespace
