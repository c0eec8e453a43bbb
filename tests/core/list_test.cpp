/*
 * Drives a doubly linked list whose nodes either hold a copy of their payload or just point at the
 * caller's, and then a variant whose nodes carry flags. ListFixture sets up an empty list before
 * each of its tests and clears it afterwards, so a test frees only nodes it has taken out itself.
 * Strings reads the list forwards, while ExpectConsistent covers the back links, tail and count
 * that Strings would miss. The failing allocator takes its budget from one global, which each test
 * that sets it puts back to -1.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/flaglist.h"
#include "core/list.h"
#include "core/random.h"
#include "tests/support/counting_alloc.h"
#include "tests/support/testenv.h"

namespace {

// Expects narrow, zero-terminated payloads. A null payload is shown as "<null>", since a
// std::string cannot be built from a null pointer.
std::vector<std::string> Strings(List* list) {
  std::vector<std::string> out;
  for (ListNode* n = list->head; n; n = n->next)
    out.push_back(n->data ? (const char*)n->data : "<null>");
  return out;
}

// Checks links both ways and the count.
void ExpectConsistent(List* list) {
  int n = 0;
  ListNode* prev = nullptr;
  for (ListNode* node = list->head; node; node = node->next, n++) {
    EXPECT_EQ(node->prev, prev);
    prev = node;
  }
  // After the loop prev is the last node reached, or null for an empty list, and the tail has to
  // be the same.
  EXPECT_EQ(list->tail, prev);
  EXPECT_EQ(list->count, n);
}

struct ListFixture : ::testing::Test {
  List list;
  void SetUp() override { ListInit(&list); }
  void TearDown() override { ListClear(&list); }
  void Push(std::initializer_list<const char*> items) {
    // A failed ASSERT_EQ leaves only this helper; the calling test carries on with a shorter list.
    for (const char* s : items) ASSERT_EQ(ListPushString(&list, s), 0);
  }
};

// A counting allocator pair, to see that owned payloads and nodes go back through it.
using testenv::CountingAlloc;
using testenv::CountingAllocCounts;
using testenv::CountingFree;
int gFailAfter = -1;  // allocations left before failing; -1 never fails
// Counts down to failure: with gFailAfter at 1 the first call succeeds and lowers it to 0, and the
// second returns null. The memory comes from malloc, so lists using this are given free as its
// partner.
void* FailingAlloc(size_t n) {
  if (gFailAfter == 0) return nullptr;
  if (gFailAfter > 0) gFailAfter--;
  return malloc(n);
}

TEST_F(ListFixture, OwnedAndBorrowedPayloads) {
  // The counters are shared between tests, so they are reset before anything is counted.
  testenv::CountingAllocReset();
  ListSetAllocator(&list, CountingAlloc, CountingFree);
  char text[] = "abc";
  // Size 0 means borrow: the node stores the pointer itself and clearing the list leaves the text
  // alone. With size 4 the next line copies "abc" and its terminator, and null data with size 8
  // gives eight zero bytes.
  ListNode* borrowed = ListPushBack(&list, text, 0);
  ListNode* owned = ListPushFront(&list, text, 4);
  ListNode* zeroed = ListPushBack(&list, nullptr, 8);
  ASSERT_TRUE(borrowed && owned && zeroed);
  EXPECT_EQ(borrowed->data, text);
  EXPECT_NE(owned->data, text);
  EXPECT_STREQ((char*)owned->data, "abc");
  EXPECT_EQ(memcmp(zeroed->data, "\0\0\0\0\0\0\0\0", 8), 0);
  EXPECT_EQ(list.head, owned);
  EXPECT_EQ(list.tail, zeroed);
  ExpectConsistent(&list);
  ListClear(&list);
  EXPECT_EQ(CountingAllocCounts().allocs, 5);  // three nodes, two owned payloads
  EXPECT_EQ(CountingAllocCounts().frees, 5);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.allocator.alloc, CountingAlloc);  // the Allocator stays
}

TEST_F(ListFixture, NodeFreesWithTheFunctionItWasMadeWith) {
  testenv::CountingAllocReset();
  ListSetAllocator(&list, CountingAlloc, CountingFree);
  ListPushString(&list, "first");
  // The allocator changes while the first node is still linked. That node must go back through
  // CountingFree and the second through free, so the choice has to be kept per node and not read
  // from the list when clearing.
  ListSetAllocator(&list, malloc, free);
  ListPushString(&list, "second");
  ListClear(&list);
  EXPECT_EQ(CountingAllocCounts().frees, 2);  // only the first node and its copy
}

TEST_F(ListFixture, FailedPayloadAllocationLeavesListUnchanged) {
  ListSetAllocator(&list, FailingAlloc, free);
  gFailAfter = 1;  // the node succeeds, its payload fails
  EXPECT_EQ(ListPushBack(&list, "abc", 4), nullptr);
  // Set again because the push above used up the budget and left it at 0.
  gFailAfter = 1;
  // The string push reports a failed allocation as -2, apart from the -1 it gives for null
  // arguments.
  EXPECT_EQ(ListPushString(&list, "abc"), -2);
  gFailAfter = -1;
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.head, nullptr);
}

TEST_F(ListFixture, NullArguments) {
  EXPECT_EQ(ListPushBack(nullptr, "a", 2), nullptr);
  EXPECT_EQ(ListPushString(nullptr, "a"), -1);
  EXPECT_EQ(ListPushString(&list, nullptr), -1);
  EXPECT_EQ(ListForEach(&list, nullptr, nullptr), -1);
  EXPECT_EQ(ListSort(&list, ListCompareStrings), -1);  // empty
  EXPECT_EQ(ListSetAllocator(nullptr, malloc, free), -1);
  EXPECT_EQ(ListPopFront(&list), nullptr);
  // These two calls return nothing to check; the test passes if they come back without touching a
  // null pointer.
  ListUnlink(&list, nullptr);
  ListUnlink(nullptr, nullptr);
  EXPECT_EQ(ListStringAt(&list, -1), nullptr);
  EXPECT_EQ(ListRemoveString(nullptr, "a", 1), -1);
}

TEST_F(ListFixture, PopUnlinkAndData) {
  Push({"a", "b", "c", "d"});
  ListNode* b = ListNodeAt(&list, 1);
  // The node is looked up by its payload pointer and handed back unlinked but not freed, so it now
  // belongs to the test.
  ListNode* got = ListUnlinkData(&list, b->data);
  EXPECT_EQ(got, b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(b->prev, nullptr);
  ListNodeFree(got);
  ListNode* front = ListPopFront(&list);
  ListNode* back = ListPopBack(&list);
  EXPECT_STREQ((char*)front->data, "a");
  EXPECT_STREQ((char*)back->data, "d");
  ListNodeFree(front);
  ListNodeFree(back);
  EXPECT_EQ(Strings(&list), std::vector<std::string>{"c"});
  ExpectConsistent(&list);
  EXPECT_EQ(ListUnlinkData(&list, "nothing"), nullptr);
  // Linking nodes the caller already has.
  ListNode* x = ListPopBack(&list);
  // Popping "c" emptied the list, so this links a node into an empty list, where it must become
  // head and tail at once.
  ListLinkFront(&list, x);
  ListNode* y = ListPushBack(&list, "y", 2);
  // A node is taken out before it is linked elsewhere; linking it while still in place would
  // corrupt its neighbours' links.
  ListUnlink(&list, y);
  ListLinkFront(&list, y);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"y", "c"}));
  ExpectConsistent(&list);
  // Unlinking a node twice does not lose count of the others.
  ListUnlink(&list, y);
  ListUnlink(&list, y);
  EXPECT_EQ(list.count, 1);
  ExpectConsistent(&list);
  // The node is outside the list, so the fixture's cleanup will not reach it.
  ListNodeFree(y);
}

TEST_F(ListFixture, MoveBeforeAndAfter) {
  Push({"a", "b", "c", "d"});
  ListNode* a = ListNodeAt(&list, 0);
  ListNode* b = ListNodeAt(&list, 1);
  ListNode* d = ListNodeAt(&list, 3);
  // The second argument is the node that moves, the third is its anchor. These three calls ask for
  // the order that already exists and must change nothing, even when node and anchor are the same.
  ListMoveBefore(&list, a, b);  // already directly before
  ListMoveBefore(&list, b, b);  // itself
  ListMoveAfter(&list, b, a);   // already directly after
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"a", "b", "c", "d"}));
  ListMoveBefore(&list, d, a);  // tail to head
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"d", "a", "b", "c"}));
  ExpectConsistent(&list);
  // With the order d, a, b, c, index 3 is "c", so "d" goes from head back to tail.
  ListMoveAfter(&list, d, ListNodeAt(&list, 3));  // head to tail
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"a", "b", "c", "d"}));
  ExpectConsistent(&list);
  ListMoveAfter(&list, a, ListNodeAt(&list, 2));  // into the middle
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"b", "c", "a", "d"}));
  ExpectConsistent(&list);
  // A node that is not linked joins the list and counts.
  ListNode* e = ListPopBack(&list);
  EXPECT_EQ(list.count, 3);
  // Popping "d" lowered the count to 3, so moving it in must raise the count to 4, unlike a move
  // within the list.
  ListMoveBefore(&list, e, list.head);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"d", "b", "c", "a"}));
  ExpectConsistent(&list);
}

TEST_F(ListFixture, Truncate) {
  Push({"1", "2", "3", "4", "5"});
  // A limit of 0 leaves the list as it is; it does not empty it.
  ListTruncate(&list, 0);
  EXPECT_EQ(list.count, 5);
  ListTruncate(&list, 3);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"1", "2", "3"}));
  ExpectConsistent(&list);
}

TEST_F(ListFixture, ForEachMayFreeTheNodeItIsGiven) {
  Push({"keep", "drop", "keep", "drop"});
  auto dropper = [](ListNode* node, void* user) {
    List* l = (List*)user;
    if (strcmp((char*)node->data, "drop") == 0) {
      // Unlinked before it is freed, so that no neighbour keeps a pointer to released memory.
      // ListForEach must also have its next node before it makes this call.
      ListUnlink(l, node);
      ListNodeFree(node);
    }
    return 0;
  };
  // The result is the number of callbacks that did not ask to stop: all four, although two of the
  // nodes are gone.
  EXPECT_EQ(ListForEach(&list, dropper, &list), 4);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"keep", "keep"}));
  ExpectConsistent(&list);
  auto stopAtSecond = [](ListNode*, void* user) { return ++*(int*)user == 2 ? -1 : 0; };
  int calls = 0;
  EXPECT_EQ(ListForEach(&list, stopAtSecond, &calls), 1);  // the negative call is not counted
}

TEST_F(ListFixture, FindAndIndex) {
  Push({"apple", "Berry", "avocado", "berry"});
  // Here a nonzero answer means a match, the opposite of a comparison function.
  auto startsWithA = [](ListNode* n, void*) { return (int)(((char*)n->data)[0] == 'a'); };
  // Matches are numbered from 0: "apple" is match 0 and "avocado" is match 1, so asking for match
  // 2 finds nothing.
  EXPECT_STREQ((char*)ListFindNth(&list, startsWithA, nullptr, 1)->data, "avocado");
  EXPECT_EQ(ListFindNth(&list, startsWithA, nullptr, 2), nullptr);
  EXPECT_STREQ(ListStringAt(&list, 3), "berry");
  EXPECT_EQ(ListStringAt(&list, 4), nullptr);
  // The last argument selects case-sensitive comparison. With 1 the search passes "Berry" and
  // stops at index 3; with 0 it already stops at index 1.
  EXPECT_EQ(ListFindString(&list, "berry", 1), ListNodeAt(&list, 3));
  EXPECT_EQ(ListFindString(&list, "berry", 0), ListNodeAt(&list, 1));
}

TEST_F(ListFixture, RemoveStringWithAndWithoutCase) {
  Push({"Name", "other", "NAME", "name"});
  ListPushBack(&list, nullptr, 0);  // null data is passed over
  EXPECT_EQ(ListRemoveString(&list, "name", 1), 1);
  // The exact match went in the call above, so ignoring case now removes "Name" and "NAME".
  // "other" and the null payload stay, and they are the two nodes counted at the end.
  EXPECT_EQ(ListRemoveString(&list, "name", 0), 2);
  Push({"Name", "NAME", "name"});
  EXPECT_EQ(ListRemoveString(&list, "nAmE", 0), 3);
  EXPECT_EQ(list.count, 2);
  ExpectConsistent(&list);
}

TEST_F(ListFixture, AppendCopiesKeepsOwnership) {
  static char borrowed[] = "shared";
  ListPushString(&list, "own");
  ListPushBack(&list, borrowed, 0);
  List other;
  ListInit(&other);
  EXPECT_EQ(ListAppendCopies(&list, &other), 2);
  // An owned payload is duplicated, so either list can be cleared without harming the other. A
  // borrowed one keeps its pointer and its size of 0, so neither list frees it.
  EXPECT_NE(ListDataAt(&other, 0), ListDataAt(&list, 0));
  EXPECT_STREQ(ListStringAt(&other, 0), "own");
  EXPECT_EQ(ListDataAt(&other, 1), (void*)borrowed);
  EXPECT_EQ(ListNodeAt(&other, 1)->size, 0);
  // The fixture clears only its own list; this local one has to be cleared here.
  ListClear(&other);
}

TEST_F(ListFixture, ShuffleKeepsEveryNode) {
  Push({"only"});
  EXPECT_EQ(ListShuffle(&list), 0);
  EXPECT_EQ(Strings(&list), std::vector<std::string>{"only"});
  Push({"b", "c", "d", "e", "f"});
  srand(7);
  EXPECT_EQ(ListShuffle(&list), 0);
  auto s = Strings(&list);
  // The shuffled order is not fixed by this test, so both sides are compared sorted: only a lost
  // or repeated string would show.
  std::sort(s.begin(), s.end());
  EXPECT_EQ(s, (std::vector<std::string>{"b", "c", "d", "e", "f", "only"}));
  ExpectConsistent(&list);
  EXPECT_EQ(ListShuffle(nullptr), -1);
}

TEST_F(ListFixture, ShuffleWithAGeneratorRepeatsForTheSameSeed) {
  Push({"a", "b", "c", "d", "e", "f", "g"});
  Lcg g;
  LcgInit(&g);
  LcgSeed(&g, 99);
  ASSERT_EQ(ListShuffleLcg(&list, &g), 0);
  auto first = Strings(&list);
  ExpectConsistent(&list);
  ListClear(&list);
  Push({"a", "b", "c", "d", "e", "f", "g"});
  // The first shuffle moved the generator on. Setting it up and seeding it again returns it to the
  // same starting state, and the refilled list must have the same order too.
  LcgInit(&g);
  LcgSeed(&g, 99);
  ListShuffleLcg(&list, &g);
  // Must come before the sort below, which destroys the recorded order.
  EXPECT_EQ(Strings(&list), first);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(ListShuffleLcg(&list, nullptr), -1);
}

TEST_F(ListFixture, SortStringsWithNullRules) {
  Push({"pear", "Apple", "fig"});
  // A null payload sorts before every string, so this node stays at the front.
  ListPushFront(&list, nullptr, 0);
  EXPECT_EQ(ListSortStrings(&list), 0);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"<null>", "Apple", "fig", "pear"}));
  ExpectConsistent(&list);
}

TEST(ListCompare, NoCaseTreatsPrefixAsEqualAndStopsAtLineFeed) {
  // Each pair is compared only as far as the shorter text or the first line feed. So "abc" equals
  // "ABCD", and "" equals "x", while "abd" is greater than "ABC" because d follows c.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"abc", "ABCD", 0}, {"ABCD", "abc", 0}, {"abc\nzzz", "ABC\naaa", 0},
      {"abd", "ABC", 1},  {"Abc", "abd", -1}, {"", "x", 0},
  };
  for (const Case& c : cases) {
    ListNode na{}, nb{};
    na.data = (void*)c.a;
    nb.data = (void*)c.b;
    // The comparison functions take pointers to node pointers, as qsort passes the elements of an
    // array of nodes.
    ListNode* pa = &na;
    ListNode* pb = &nb;
    EXPECT_EQ(ListCompareStringsNoCase(&pa, &pb), c.expected) << c.a << " vs " << c.b;
  }
  ListNode* none = nullptr;
  ListNode empty{};
  ListNode* pe = &empty;
  EXPECT_EQ(ListCompareStringsNoCase(&none, &none), 0);
  // A missing node sorts before a node whose data is null, so the two kinds of null are told
  // apart.
  EXPECT_EQ(ListCompareStringsNoCase(&none, &pe), -1);
  EXPECT_EQ(ListCompareStrings(&pe, &none), 1);
}

// The case-insensitive order is not a strict weak ordering; sorting with it must still keep
// every node, keep equal runs in their order and never read out of bounds.
TEST_F(ListFixture, SortNoCaseToleratesPrefixEquality) {
  // Equality does not carry over between these words: "" equals both "a" and "b", yet "a" sorts
  // before "b". No single sorted order follows from that, so the test checks the contents and the
  // links but not the order.
  const char* words[] = {"b", "ab", "a", "B", "abc", "", "A", "ba", "abcd", "c", "Ab"};
  for (int round = 0; round < 40; round++)
    for (const char* w : words) ListPushString(&list, w);
  ASSERT_EQ(ListSortStringsNoCase(&list), 0);
  // 40 rounds of 11 words.
  EXPECT_EQ(list.count, 440);
  ExpectConsistent(&list);
  auto sorted = Strings(&list);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> expected;
  for (int round = 0; round < 40; round++)
    for (const char* w : words) expected.push_back(w);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);  // every node kept, none duplicated
}

TEST_F(ListFixture, SortIsStable) {
  Push({"b", "A", "B", "a", "c", "b"});
  ListNode* order[6];
  // Remembers the nodes themselves, because the two "b" entries at 0 and 5 have the same text and
  // could not be told apart by it.
  for (int i = 0; i < 6; i++) order[i] = ListNodeAt(&list, i);
  ASSERT_EQ(ListSortStringsNoCase(&list), 0);
  std::vector<ListNode*> got;
  for (ListNode* n = list.head; n; n = n->next) got.push_back(n);
  // Ignoring case, the a group is nodes 1 and 3, the b group 0, 2 and 5, and the c group 4; within
  // each group the old order holds.
  EXPECT_EQ(got,
            (std::vector<ListNode*>{order[1], order[3], order[0], order[2], order[5], order[4]}));
}

TEST_F(ListFixture, SortReportsNoMemory) {
  Push({"b", "a"});
  // Swapped only after the pushes, so the first allocation to fail is the one the sort makes for
  // itself.
  ListSetAllocator(&list, FailingAlloc, free);
  gFailAfter = 0;
  EXPECT_EQ(ListSort(&list, ListCompareStrings), -2);
  gFailAfter = -1;
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"b", "a"}));
}

TEST_F(ListFixture, PushFormatCutsAt1023) {
  EXPECT_EQ(ListPushFormat(&list, "%s-%d", "x", 5), 0);
  EXPECT_STREQ(ListStringAt(&list, 0), "x-5");
  std::string big(2000, 'q');
  EXPECT_EQ(ListPushFormat(&list, "%s", big.c_str()), 0);
  EXPECT_EQ(strlen(ListStringAt(&list, 1)), 1023u);
  // The stored size includes the terminator: 1023 characters plus one.
  EXPECT_EQ(ListNodeAt(&list, 1)->size, 1024);
}

TEST_F(ListFixture, JoinOwnedStrings) {
  static char borrowed[] = "skip";
  Push({"ab", "cde"});
  ListPushBack(&list, borrowed, 0);
  Push({"f"});
  // A null output pointer asks ListJoin to allocate the result, which the caller then frees.
  char* out = nullptr;
  int length = 0;
  ASSERT_EQ(ListJoin(&list, &out, &length), 0);
  EXPECT_STREQ(out, "abcdef");
  // Length counts the terminator: 2 + 3 + 1 characters and one zero. The borrowed "skip" adds
  // nothing, because only owned payloads are joined.
  EXPECT_EQ(length, 7);
  free(out);
  char small[8];
  // A buffer that is not null is filled in place, and length then gives its capacity on entry. The
  // capacity has to be larger than the joined size of 7, so 8 is the smallest that works.
  char* buffer = small;
  length = 7;  // exactly the joined size: too small
  EXPECT_EQ(ListJoin(&list, &buffer, &length), -3);
  length = 8;
  EXPECT_EQ(ListJoin(&list, &buffer, &length), 0);
  EXPECT_STREQ(small, "abcdef");
  EXPECT_EQ(ListJoin(&list, &buffer, nullptr), -2);
  EXPECT_EQ(ListJoin(&list, nullptr, &length), -1);
}

TEST_F(ListFixture, JoinOfBorrowedOnlyIsEmpty) {
  static char borrowed[] = "skip";
  ListPushBack(&list, borrowed, 0);
  char* out = nullptr;
  int length = 0;
  ASSERT_EQ(ListJoin(&list, &out, &length), 0);
  EXPECT_STREQ(out, "");
  // With nothing to join, the result is still an allocated string, holding just its terminator.
  EXPECT_EQ(length, 1);
  free(out);
}

TEST_F(ListFixture, JoinWide) {
  ListPushWString(&list, L"ab");
  ListPushWString(&list, L"c");
  wchar_t* out = nullptr;
  int length = 0;
  ASSERT_EQ(ListJoinW(&list, &out, &length), 0);
  EXPECT_STREQ(out, L"abc");
  // The length is in bytes: three characters and a terminator, at four bytes for each wchar_t.
  EXPECT_EQ(length, 16);
  free(out);
}

TEST_F(ListFixture, LoadLines) {
  // A comment is recognised only at the very start of a line, so the second line loses its leading
  // blank but stays. Trailing blanks are kept, blank lines are dropped, and a carriage return ends
  // the text, which hides "hidden". The 600 characters are cut to 511.
  std::string longLine(600, 'x');
  std::string text = "# comment\n #not a comment\nfirst word  \r\n\t \nend\rhidden\n" + longLine +
                     "\nafter\n  lead";
  EXPECT_EQ(ListLoadLines(&list, text.c_str(), "#", 0), 6);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"#not a comment", "first word  ", "end",
                                                      std::string(511, 'x'), "after", "lead"}));
  ListClear(&list);
  // A last argument of 1 keeps just the first word of each line, ended by a blank or a tab. A null
  // comment prefix means that no line is skipped.
  EXPECT_EQ(ListLoadLines(&list, "  alpha beta\ngamma\tdelta\n", nullptr, 1), 2);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(ListLoadLines(&list, nullptr, nullptr, 0), -1);
}

TEST_F(ListFixture, LoadFileAndWideFile) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "lines.txt", "one\r\n;skip\r\ntwo\r\n");
  EXPECT_EQ(ListLoadFile(&list, (dir / "lines.txt").c_str(), ";", 0), 2);
  EXPECT_EQ(Strings(&list), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(ListLoadFile(&list, (dir / "missing.txt").c_str(), ";", 0), -2);
  EXPECT_EQ(ListLoadFile(&list, nullptr, ";", 0), -1);

  ListClear(&list);
  // The byte order mark of little-endian UTF-16. The loop then writes each character as its low
  // byte followed by a zero byte, which makes \xE9 the letter U+00E9.
  std::string utf16("\xFF\xFE", 2);
  for (char c : std::string("hi there\r\n//x\r\n\xE9t\xE9\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  testenv::WriteFile(dir / "wide.txt", utf16);
  EXPECT_EQ(ListLoadFileW(&list, (dir / "wide.txt").c_str(), L"//", 1), 2);
  EXPECT_STREQ(ListWStringAt(&list, 0), L"hi");
  EXPECT_STREQ(ListWStringAt(&list, 1), L"\u00e9t\u00e9");
  // The length is given because the text contains zero bytes, at which a plain literal would be
  // cut off. Without a byte order mark the wide loader refuses the file with -3.
  testenv::WriteFile(dir / "nobom.txt", std::string("h\0i\0", 4));
  EXPECT_EQ(ListLoadFileW(&list, (dir / "nobom.txt").c_str(), nullptr, 0), -3);
  EXPECT_EQ(ListLoadLinesW(&list, L"\uFEFFa\nb", nullptr, 0), 2);
  // The failed load added nothing, so "a" follows the two earlier lines at index 2, with its
  // leading U+FEFF removed.
  EXPECT_STREQ(ListWStringAt(&list, 2), L"a");
}

TEST(FlagList, RemoveFlaggedMasks) {
  // A node goes if it has a bit of remove, or if keep is not zero and it has no bit of keep. With
  // 0x04 and 0x02, nodes 4, 6 and 5 go by the first rule and 0 and 1 by the second, leaving "23".
  // Bits above the low eight are ignored: 0x101 acts as 0x01, and a keep of 0x100 acts as none.
  struct Case {
    unsigned remove, keep;
    const char* expected;  // the flags of the nodes left, as digits
  } cases[] = {
      {0, 0, "0124653"},  {0x01, 0, "0246"},  {0, 0x06, "24653"},
      {0x101, 0, "0246"}, {0x04, 0x02, "23"}, {0, 0x100, "0124653"},
  };
  for (const Case& c : cases) {
    FlagList list;
    FlagListInit(&list);
    // The payload is a copy of the flags, so the loop below can tell whether each node kept its
    // own data and flags together.
    for (uint8_t f : {0, 1, 2, 4, 6, 5, 3}) FlagListPushBack(&list, &f, 1, f);
    FlagListRemoveFlagged(&list, c.remove, c.keep);
    std::string left;
    int n = 0;
    FlagListNode* prev = nullptr;
    for (FlagListNode* node = list.head; node; node = node->next, n++) {
      EXPECT_EQ(node->prev, prev);
      EXPECT_EQ(*(uint8_t*)node->data, node->flags);
      prev = node;
      left += char('0' + node->flags);
    }
    EXPECT_EQ(list.tail, prev);
    EXPECT_EQ(list.count, n);
    EXPECT_EQ(left, c.expected) << c.remove << "/" << c.keep;
    FlagListClear(&list);
  }
}

TEST(FlagList, SharesTheListBehaviour) {
  FlagList list;
  FlagListInit(&list);
  FlagListPushBack(&list, "b", 2, 1);
  FlagListPushFront(&list, "a", 2, 2);
  FlagListPushBack(&list, "c", 2, 4);
  EXPECT_EQ(list.head->flags, 2);
  // The order a, b, c becomes b, c, a.
  FlagListMoveAfter(&list, list.head, list.tail);
  EXPECT_STREQ((char*)FlagListDataAt(&list, 2), "a");
  auto desc = [](const void* x, const void* y) {
    // Negating strcmp reverses the order, so the sort gives c, b, a and the truncation leaves only
    // c.
    return -strcmp((char*)(*(FlagListNode* const*)x)->data,
                   (char*)(*(FlagListNode* const*)y)->data);
  };
  EXPECT_EQ(FlagListSort(&list, desc), 0);
  EXPECT_STREQ((char*)list.head->data, "c");
  EXPECT_STREQ((char*)list.tail->data, "a");
  FlagListTruncate(&list, 1);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.head, list.tail);
  FlagListClear(&list);
}

}  // namespace
