#include "core/mempool.h"

#include <gtest/gtest.h>
#include <string.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "tests/support/fake_clock.h"
#include "tests/support/testenv.h"

namespace {

// Runs each test on pools of its own and gives the process its test pools back afterwards.
class Pools : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(ZQ_POOLS_MALLOC)
    GTEST_SKIP() << "sanitizer builds forward the pools to malloc";
#endif
  }
  void TearDown() override {
    MMS_Shutdown();
    testenv::InitTestPools();
  }

  int Init(std::vector<unsigned> counts, std::vector<unsigned> sizes = {}) {
    MMS_Shutdown();
    testenv::TruncateGameLog();
    if (sizes.empty()) sizes.assign(gMMSDefaultSizes, gMMSDefaultSizes + MMS_POOL_COUNT);
    memcpy(sizes_, sizes.data(), sizeof sizes_);
    return MMS_Init(counts.data(), sizes_);
  }

  // Free blocks of a pool, its sub-pools included.
  static unsigned FreeBlocks(int pool) {
    unsigned n = MMS_PoolFreeBlocks(MMS_GetPool(pool));
    for (int s = 0; MMS_GetSubPool(pool, s); s++) n += MMS_PoolFreeBlocks(MMS_GetSubPool(pool, s));
    return n;
  }

  static std::string Runs(const MMSPool* p) {
    char text[5000];
    MMS_PoolRuns(p, text, sizeof text);
    return text;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  unsigned sizes_[MMS_POOL_COUNT];
  const std::vector<unsigned> small_ = {64, 64, 64, 64, 64, 64, 64, 64, 16, 32};
};

TEST_F(Pools, RequestGoesToTheSmallestPoolThatHoldsItWithItsHeader) {
  ASSERT_EQ(Init(small_), 0);
  struct Case {
    size_t length;
    int pool;
    unsigned blocks;
  } cases[] = {{0, 0, 1},      {16, 0, 1},     {17, 1, 1},     {48, 1, 1},     {49, 2, 1},
               {112, 2, 1},    {113, 3, 1},    {2032, 5, 1},   {2033, 6, 1},   {8176, 6, 1},
               {8177, 7, 1},   {32752, 7, 1},  {32753, 8, 1},  {32768, 8, 1},  {32769, 8, 1},
               {131056, 8, 1}, {131057, 9, 1}, {524272, 9, 1}, {524273, 9, 2}, {3000000, 9, 6}};
  for (const Case& c : cases) {
    unsigned before = FreeBlocks(c.pool);
    void* p = MMS_Alloc(c.length);
    ASSERT_NE(p, nullptr) << c.length;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.length;
    EXPECT_EQ(before - FreeBlocks(c.pool), c.blocks) << c.length;
    memset(p, 0xab, c.length);
    EXPECT_EQ(MMS_Free(p), 0);
    EXPECT_EQ(FreeBlocks(c.pool), before) << c.length;
  }
}

TEST_F(Pools, InitChecksTheTableAndRoundsSizesDown) {
  std::vector<unsigned> sizes(gMMSDefaultSizes, gMMSDefaultSizes + MMS_POOL_COUNT);
  sizes[3] = 300;
  ASSERT_EQ(Init(small_, sizes), 0);
  EXPECT_EQ(sizes_[3], 256u);

  sizes[3] = 100;  // not larger than pool 2
  EXPECT_EQ(Init(small_, sizes), MMS_ERR_BLOCK_SIZE);
  EXPECT_EQ(MMS_GetPool(0), nullptr);

  std::vector<unsigned> few = small_;
  few[4] = 15;
  EXPECT_EQ(Init(few), MMS_ERR_TOO_FEW_BLOCKS);
  std::vector<unsigned> huge = small_;
  huge[0] = 64 * 8192 + 1;
  EXPECT_EQ(Init(huge), MMS_ERR_TOO_MANY_SUBPOOLS);
  std::vector<unsigned> remainder = small_;
  remainder[1] = 8192 + 8;  // a sub-pool of 8 blocks
  EXPECT_EQ(Init(remainder), MMS_ERR_TOO_FEW_BLOCKS);
  EXPECT_NE(testenv::ReadGameLog().find("LOCKUP: 0"), std::string::npos);
}

TEST_F(Pools, SubPoolsServeBeforeTheParentAndReuseTheLowestBlock) {
  std::vector<unsigned> counts = small_;
  counts[0] = 8192 + 100;
  ASSERT_EQ(Init(counts), 0);
  const MMSPool* sub = MMS_GetSubPool(0, 0);
  ASSERT_NE(sub, nullptr);
  char* a = static_cast<char*>(MMS_Alloc(8));
  char* b = static_cast<char*>(MMS_Alloc(8));
  EXPECT_EQ(MMS_PoolFreeBlocks(sub), 98u);
  EXPECT_EQ(b - a, 32);
  MMS_Free(a);
  EXPECT_EQ(MMS_Alloc(8), a);
}

TEST_F(Pools, RunMapAfterReleases) {
  ASSERT_EQ(Init(small_), 0);
  void* p[3];
  for (void*& x : p) x = MMS_Alloc(100);
  const MMSPool* pool = MMS_GetPool(2);
  EXPECT_EQ(Runs(pool), "u3, f61, ");
  MMS_Free(p[1]);
  EXPECT_EQ(Runs(pool), "u1, f1, u1, f61, ");
  MMS_Free(p[0]);
  EXPECT_EQ(Runs(pool), "f2, u1, f61, ");
  MMS_Free(p[2]);
  EXPECT_EQ(Runs(pool), "f64, ");
}

TEST_F(Pools, FullPoolOverflowsAndIsReportedOnce) {
  ASSERT_EQ(Init(small_), 0);
  std::vector<void*> held;
  for (int i = 0; i < 64; i++) held.push_back(MMS_Alloc(100));
  unsigned pool3 = FreeBlocks(3);
  for (int i = 0; i < 3; i++) held.push_back(MMS_Alloc(100));
  EXPECT_EQ(pool3 - FreeBlocks(3), 3u);
  std::string log = testenv::ReadGameLog();
  EXPECT_EQ(Count(log, "MMS_Alloc: 128\n"), 1u);
  for (void* p : held) MMS_Free(p);
}

TEST_F(Pools, ExhaustedLastPoolReportsAndReturnsNull) {
  ASSERT_EQ(Init(small_), 0);
  void* all = MMS_Alloc(size_t(31) * 524288);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(MMS_Alloc(2 * 524288), nullptr);
  EXPECT_EQ(MMS_Status(), MMS_ERR_NO_ROOM);
  std::string log = testenv::ReadGameLog();
  EXPECT_NE(log.find("MMS_Alloc: could not find requested 3 blocks in pool 524288\n"),
            std::string::npos);
  EXPECT_NE(log.find("Callstack:\n"), std::string::npos);
  EXPECT_NE(log.find("LOCKUP: 0\n"), std::string::npos);
  MMS_Free(all);
}

// A burst of failing requests writes one report and counts every request; a failure after a
// quiet second starts a new burst. The counts show in the statistics and the shutdown line.
TEST_F(Pools, FailingBurstReportsOnceAndCountsEveryRequest) {
  testenv::FakeClock clock;
  ASSERT_EQ(Init(small_), 0);
  void* all = MMS_Alloc(size_t(31) * 524288);
  ASSERT_NE(all, nullptr);
  std::vector<void*> held;  // pools 2 to 9 full: the last request found no room
  for (void* p; (p = MMS_Alloc(100)) != nullptr;) held.push_back(p);
  for (int i = 0; i < 99; i++) {
    EXPECT_EQ(MMS_Alloc(100), nullptr);
    clock.AdvanceMs(5);
  }
  std::string log = testenv::ReadGameLog();
  EXPECT_EQ(Count(log, "could not find requested"), 1u);
  EXPECT_EQ(Count(log, "Callstack:\n"), 1u);
  EXPECT_EQ(Count(log, "LOCKUP: 0\n"), 1u);
  EXPECT_EQ(MMS_FailedRequests(2), 100u);  // the loop's last request and the 99
  EXPECT_EQ(MMS_FailedRequests(-1), 100u);

  clock.AdvanceMs(1500);
  EXPECT_EQ(MMS_Alloc(100), nullptr);
  EXPECT_EQ(Count(testenv::ReadGameLog(), "could not find requested"), 2u);
  char text[4096];
  MMS_Report(text, sizeof text);
  EXPECT_NE(std::string(text).find("101 requests found no room (128 B: 101)"), std::string::npos)
      << text;
  for (void* p : held) MMS_Free(p);
  MMS_Free(all);
  MMS_Shutdown();
  EXPECT_NE(
      testenv::ReadGameLog().find("MMS_Shutdown(): 101 requests found no room (128 B: 101)\n"),
      std::string::npos);
}

TEST_F(Pools, MostUsedKeepsThePeakAfterTheBlocksAreFreed) {
  ASSERT_EQ(Init(small_), 0);
  std::vector<void*> held;
  for (int i = 0; i < 40; i++) held.push_back(MMS_Alloc(200));
  void* run = MMS_Alloc(size_t(3) * 524288);
  for (void* p : held) MMS_Free(p);
  MMS_Free(run);
  EXPECT_GE(MMS_PoolMostUsed(3), 40u);  // thread caches may have taken a few more
  EXPECT_LE(MMS_PoolMostUsed(3), 64u);
  EXPECT_EQ(MMS_PoolMostUsed(9), 4u);  // the run's three blocks and a header's
  EXPECT_EQ(MMS_PoolMostUsed(0), 0u);
  ASSERT_EQ(Init(small_), 0);
  EXPECT_EQ(MMS_PoolMostUsed(3), 0u);
}

TEST_F(Pools, ReallocMovesContentsAndKeepsTheOldBlockWhenThereIsNoRoom) {
  ASSERT_EQ(Init(small_), 0);
  char* p = static_cast<char*>(MMS_Alloc(10));
  strcpy(p, "keep me");
  char* q = static_cast<char*>(MMS_Realloc(p, 200));
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "keep me");
  EXPECT_EQ(FreeBlocks(0), 64u);

  // Same length: may move to the first free block, contents with it.
  char* filler = static_cast<char*>(MMS_Alloc(10));
  char* r = static_cast<char*>(MMS_Realloc(q, 200));
  EXPECT_STREQ(r, "keep me");
  MMS_Free(filler);

  // No room for the new length: null, and the old block is still the caller's.
  void* big = MMS_Alloc(size_t(30) * 524288);
  ASSERT_NE(big, nullptr);
  unsigned free9 = FreeBlocks(9);
  EXPECT_EQ(MMS_Realloc(r, size_t(5) * 524288), nullptr);
  EXPECT_STREQ(r, "keep me");
  EXPECT_EQ(FreeBlocks(9), free9);
  EXPECT_NE(testenv::ReadGameLog().find("MMS_Realloc: could not find requested 6 blocks"),
            std::string::npos);
  EXPECT_EQ(MMS_Free(r), 0);
  MMS_Free(big);

  EXPECT_EQ(MMS_Realloc(nullptr, 0), nullptr);
  void* s = MMS_Realloc(nullptr, 20);
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(MMS_Realloc(s, 0), nullptr);
  EXPECT_EQ(FreeBlocks(1), 64u);
}

TEST_F(Pools, ReallocOfARunCanGrowIntoItsOwnPlace) {
  ASSERT_EQ(Init(small_), 0);
  unsigned char* p = static_cast<unsigned char*>(MMS_Alloc(600000));
  for (size_t i = 0; i < 600000; i++) p[i] = static_cast<unsigned char>(i * 7);
  unsigned char* q = static_cast<unsigned char*>(MMS_Realloc(p, 2000000));
  ASSERT_NE(q, nullptr);
  for (size_t i = 0; i < 600000; i++) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7)) << i;
  MMS_Free(q);
  EXPECT_EQ(FreeBlocks(9), 32u);
}

TEST_F(Pools, CallocRefusesOverflowAndZeroFills) {
  ASSERT_EQ(Init(small_), 0);
  EXPECT_EQ(MMS_Calloc(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(MemCallocPhys2DLib(size_t(1) << 33, size_t(1) << 33), nullptr);
  unsigned char* p = static_cast<unsigned char*>(MMS_Alloc(40));
  memset(p, 0x5a, 40);
  MMS_Free(p);
  unsigned char* z = static_cast<unsigned char*>(MMS_Calloc(10, 4));
  ASSERT_EQ(z, p);
  for (int i = 0; i < 40; i++) EXPECT_EQ(z[i], 0);
  MMS_Free(z);
}

TEST_F(Pools, ForeignAndTwiceFreedPointersAreRefused) {
  ASSERT_EQ(Init(small_), 0);
  char* a = static_cast<char*>(MMS_Alloc(8));
  char* b = static_cast<char*>(MMS_Alloc(8));
  std::string before = Runs(MMS_GetPool(0));
  int local = 0;
  MMS_Free(&local);
  MMS_Free(a + 4);
  EXPECT_EQ(Runs(MMS_GetPool(0)), before);
  MMS_Free(a);
  std::string after = Runs(MMS_GetPool(0));
  MMS_Free(a);  // twice
  EXPECT_EQ(Runs(MMS_GetPool(0)), after);
  EXPECT_EQ(FreeBlocks(0), 63u);
  EXPECT_EQ(Count(testenv::ReadGameLog(), "LOCKUP: 0\n"), 3u);
  MMS_Free(b);
  EXPECT_EQ(MMS_Free(nullptr), 0);
}

// Addresses inside the pools' own space that start no handed-out block: the record in front of
// the blocks, a block that was never handed out, and a live block's second half.
TEST_F(Pools, AddressesInsideThePoolsThatStartNoLiveBlockAreRefused) {
  ASSERT_EQ(Init(small_), 0);
  char* a = static_cast<char*>(MMS_Alloc(8));
  std::string before = Runs(MMS_GetPool(0));
  char* record = reinterpret_cast<char*>(MMS_GetPool(0));
  void* bad[] = {record + 16, a + 32, a + 16};
  for (void* p : bad) MMS_Free(p);
  EXPECT_EQ(Runs(MMS_GetPool(0)), before);
  EXPECT_EQ(FreeBlocks(0), 63u);
  EXPECT_EQ(Count(testenv::ReadGameLog(), "LOCKUP: 0\n"), 3u);
  EXPECT_EQ(MMS_Alloc(8), a + 32);
  MMS_Free(a + 32);
  MMS_Free(a);
  EXPECT_EQ(FreeBlocks(0), 64u);
}

TEST_F(Pools, WithoutPoolsTheSystemAllocatorServes) {
  MMS_Shutdown();
  testenv::TruncateGameLog();
  char* p = static_cast<char*>(MMS_Alloc(100));
  ASSERT_NE(p, nullptr);
  strcpy(p, "abc");
  p = static_cast<char*>(MMS_Realloc(p, 5000));
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(MMS_Free(p), 0);
  EXPECT_NE(testenv::ReadGameLog().find("using the system allocator"), std::string::npos);
}

TEST_F(Pools, FourThreadsKeepTheirBlocksApart) {
  ASSERT_EQ(Init({2048, 2048, 1024, 1024, 512, 256, 128, 64, 16, 64}), 0);
  auto work = [](int seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<unsigned char*, size_t>> held;
    for (int i = 0; i < 4000; i++) {
      if (held.size() < 40 && rng() % 3 != 0) {
        size_t len = 1 + rng() % 3000;
        unsigned char* p = static_cast<unsigned char*>(MMS_Alloc(len));
        if (!p) continue;
        memset(p, seed, len);
        held.push_back({p, len});
      } else if (!held.empty()) {
        auto [p, len] = held.back();
        held.pop_back();
        for (size_t k = 0; k < len; k++) ASSERT_EQ(p[k], static_cast<unsigned char>(seed));
        MMS_Free(p);
      }
    }
    for (auto& h : held) MMS_Free(h.first);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t <= 4; t++) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    EXPECT_EQ(Runs(MMS_GetPool(i)).find('u'), std::string::npos) << "pool " << i;
  }
}

// Four threads want more 128 KiB blocks than their pool has, so its free blocks are gathered
// from the threads' caches again and again, while the small pools keep plenty of room: the small
// requests all succeed, no small pool is reported full (a request whose cache is being emptied
// takes its block from the pool), and every block is back in its pool at the end.
TEST_F(Pools, AFewBlockPoolAtItsLimitLeavesTheOthersAlone) {
  const std::vector<unsigned> counts = {4096, 4096, 4096, 4096, 4096, 512, 256, 128, 16, 64};
  ASSERT_EQ(Init(counts), 0);
  std::atomic<int> smallFailed{0};
  auto work = [&](int seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<void*, bool>> held;  // the block, and whether it is a large one
    for (int i = 0; i < 60000; i++) {
      if (held.size() < 12 && rng() % 2 == 0) {
        bool large = rng() % 2 == 0;
        size_t len = large ? 40000 + rng() % 60000 : 16 + rng() % 400;
        void* p = MMS_Alloc(len);
        if (!p && !large) smallFailed++;
        if (p) held.push_back({p, large});
      } else if (!held.empty()) {
        size_t k = rng() % held.size();
        MMS_Free(held[k].first);
        held[k] = held.back();
        held.pop_back();
      }
    }
    for (auto& h : held) MMS_Free(h.first);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t <= 4; t++) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(smallFailed.load(), 0);
  std::string log = testenv::ReadGameLog();
  for (int i = 0; i < 8; i++) {
    std::string full = "MMS_Alloc: " + std::to_string(gMMSDefaultSizes[i]) + "\n";
    EXPECT_EQ(Count(log, full), 0u) << "pool " << i << " reported full:\n" << log;
  }
  for (int i = 0; i < MMS_POOL_COUNT; i++) EXPECT_EQ(FreeBlocks(i), counts[i]) << "pool " << i;
}

TEST_F(Pools, ReportsDescribeEveryPool) {
  ASSERT_EQ(Init(small_), 0);
  void* p = MMS_Alloc(100);
  char text[4096];
  MMS_Report(text, sizeof text);
  EXPECT_NE(std::string(text).find("112 B/block \\ 64 blocks \\ 7056 bytes free \\ 1.562500% used\n"
                                   "|@-------------------------------------------------|\n"),
            std::string::npos);
  EXPECT_EQ(MMS_LargestFree(), size_t(32) * 524288);
  MMS_Free(p);
}

// The map's runs as MMS_PoolRuns writes them for a record of `total` blocks whose used blocks
// are exactly `used`.
static std::string ModelRuns(const std::set<long>& used, long total) {
  std::string out;
  for (long i = 0; i < total;) {
    bool u = used.count(i) != 0;
    long n = 0;
    while (i < total && (used.count(i) != 0) == u) {
      i++;
      n++;
    }
    out += (u ? "u" : "f") + std::to_string(n) + ", ";
  }
  return out;
}

// Random allocations and releases in pools 0 to 2 and runs in pool 9: the map always shows
// exactly the live blocks as used, and the pools are whole again at the end.
TEST_F(Pools, MapFollowsEveryBlockUnderChurn) {
  const std::vector<unsigned> counts = {256, 256, 256, 64, 64, 64, 64, 64, 16, 64};
  ASSERT_EQ(Init(counts), 0);
  struct Kind {
    size_t length;
    int pool;
    long blocks;
  } kinds[] = {{1, 0, 1},   {16, 0, 1},  {17, 1, 1},     {48, 1, 1},
               {100, 2, 1}, {112, 2, 1}, {200000, 9, 1}, {600000, 9, 2}};
  // A fresh pool hands out its first block first.
  std::map<int, char*> first;
  for (int pool : {0, 1, 2, 9}) {
    first[pool] = static_cast<char*>(MMS_Alloc(pool == 9 ? 200000 : kinds[2 * pool].length));
    MMS_Free(first[pool]);
  }
  std::mt19937 rng(7);
  std::vector<std::pair<char*, const Kind*>> live;
  for (int step = 0; step < 4000; step++) {
    if (live.size() < 300 && (live.empty() || rng() % 5 < 3)) {
      const Kind* k = &kinds[rng() % 6];
      if (rng() % 16 == 0) k = &kinds[6 + rng() % 2];
      char* p = static_cast<char*>(MMS_Alloc(k->length));
      ASSERT_NE(p, nullptr);
      memset(p, 0x5a, k->length);
      live.push_back({p, k});
    } else {
      size_t victim = rng() % live.size();
      ASSERT_EQ(MMS_Free(live[victim].first), 0);
      live.erase(live.begin() + static_cast<long>(victim));
    }
    if (step % 97 != 0) continue;
    for (int pool : {0, 1, 2, 9}) {
      std::set<long> used;
      for (auto& [p, k] : live) {
        if (k->pool != pool) continue;
        long at = (p - first[pool]) / long(sizes_[pool]);
        for (long b = 0; b < k->blocks; b++) used.insert(at + b);
      }
      ASSERT_EQ(Runs(MMS_GetPool(pool)), ModelRuns(used, counts[pool])) << "pool " << pool;
      ASSERT_EQ(MMS_PoolFreeBlocks(MMS_GetPool(pool)), counts[pool] - used.size());
    }
  }
  for (auto& h : live) MMS_Free(h.first);
  for (int pool = 0; pool < MMS_POOL_COUNT; pool++) {
    EXPECT_EQ(Runs(MMS_GetPool(pool)).find('u'), std::string::npos) << "pool " << pool;
  }
  EXPECT_EQ(Count(testenv::ReadGameLog(), "LOCKUP"), 0u);
}

// Pages the process has in memory.
static long ResidentPages() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident;
}

// The game's whole table (about 300 MB) costs next to nothing until blocks are used; the debug
// fill makes every block '#' at once.
TEST_F(Pools, NewPoolsTouchNoMemoryUnlessTheFillIsAskedFor) {
  MMS_Shutdown();
  long before = ResidentPages();
  ASSERT_EQ(MMS_InitDefault(), 0);
  long pageSize = sysconf(_SC_PAGESIZE);
  EXPECT_LT((ResidentPages() - before) * pageSize, 8L << 20);
  char text[512];
  ASSERT_EQ(MMS_Describe(text, sizeof text), 0);
  EXPECT_NE(std::string(text).find("29605 x 32 B, 95130 x 64 B"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("512 x 524288 B"), std::string::npos) << text;

  MMS_Shutdown();
  MMS_SetFillNewPools(1);
  ASSERT_EQ(Init(small_), 0);
  MMS_SetFillNewPools(0);
  unsigned char* p = static_cast<unsigned char*>(MMS_Alloc(40));
  for (int i = 0; i < 40; i++) EXPECT_EQ(p[i], '#');
  MMS_Free(p);
}

// Blocks another thread released are free for everyone: the reports count them, and a request
// that finds its pool's map empty takes them before it moves on to a larger pool.
TEST_F(Pools, BlocksReleasedOnAnotherThreadServeEveryone) {
  ASSERT_EQ(Init(small_), 0);
  std::vector<void*> all;
  for (int i = 0; i < 64; i++) all.push_back(MMS_Alloc(100));
  std::mutex lock;
  std::condition_variable changed;
  bool released = false, done = false;
  std::thread other([&] {
    for (void* p : all) MMS_Free(p);  // into the thread's own cache, mostly
    std::unique_lock<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
    changed.wait(hold, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return released; });
  }
  EXPECT_EQ(FreeBlocks(2), 64u);
  unsigned pool3 = FreeBlocks(3);
  std::vector<void*> again;
  for (int i = 0; i < 64; i++) again.push_back(MMS_Alloc(100));
  EXPECT_EQ(FreeBlocks(2), 0u);
  EXPECT_EQ(FreeBlocks(3), pool3);
  EXPECT_EQ(Count(testenv::ReadGameLog(), "MMS_Alloc: 128"), 0u);
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  changed.notify_all();
  other.join();
  for (void* p : again) MMS_Free(p);
}

// A pool whose blocks wait in another thread's cache is not full, also once it has run short:
// an allocation or a reallocation of its size takes one of those blocks instead of moving on
// to a larger pool, or of coming back empty while every larger pool is full. Pools of 16 blocks;
// the other thread keeps its released blocks of the 128-byte pool cached until the end.
TEST_F(Pools, BlocksCachedByAnotherThreadServeTheirPoolAfterItRanShort) {
  struct Case {
    const char* what;
    bool realloc;
    bool largerFull;  // every larger pool, the runs' pool included, full as well
  } cases[] = {{"allocation, larger pools with room", false, false},
               {"allocation, larger pools full", false, true},
               {"reallocation, larger pools with room", true, false},
               {"reallocation, larger pools full", true, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(Init(std::vector<unsigned>(MMS_POOL_COUNT, 16)), 0) << c.what;
    char* moved = static_cast<char*>(MMS_Alloc(10));
    strcpy(moved, "keep me");
    std::mutex lock;
    std::condition_variable changed;
    int step = 0;  // 1 the other thread holds its blocks, 2 release them, 3 released, 4 done
    auto waitFor = [&](int s) {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return step >= s; });
    };
    auto goTo = [&](int s) {
      std::lock_guard<std::mutex> hold(lock);
      step = s;
      changed.notify_all();
    };
    std::set<void*> theirs;
    std::thread other([&] {
      for (int i = 0; i < 2; i++) theirs.insert(MMS_Alloc(100));
      goTo(1);
      waitFor(2);
      for (void* p : theirs) MMS_Free(p);  // kept in this thread's cache
      goTo(3);
      waitFor(4);
    });
    waitFor(1);
    std::vector<void*> held;
    while (FreeBlocks(2) > 0) held.push_back(MMS_Alloc(100));
    held.push_back(MMS_Alloc(100));  // the 128-byte pool has run short: a larger pool serves
    ASSERT_NE(held.back(), nullptr) << c.what;
    if (c.largerFull) {
      for (int i = 3; i < MMS_POOL_COUNT - 1; i++) {
        while (FreeBlocks(i) > 0) held.push_back(MMS_Alloc(gMMSDefaultSizes[i] - 16));
      }
      held.push_back(MMS_Alloc(size_t(16) * 524288 - 16));
      ASSERT_NE(held.back(), nullptr) << c.what;
    }
    goTo(2);
    waitFor(3);
    void* got = c.realloc ? MMS_Realloc(moved, 100) : MMS_Alloc(100);
    EXPECT_EQ(theirs.count(got), 1u) << c.what;
    if (c.realloc && got) {
      EXPECT_STREQ(static_cast<char*>(got), "keep me") << c.what;
      moved = static_cast<char*>(got);
    } else if (got) {
      held.push_back(got);
    }
    goTo(4);
    other.join();
    MMS_Free(moved);
    for (void* p : held) MMS_Free(p);
  }
}

// A table rebuilt after another was cleared gets its blocks in address order again, as from a
// fresh pool, whatever order the old entries were released in; only the last few released (still
// in the processor's cache) come back first, latest first. The reports still see every block.
TEST_F(Pools, BlocksReleasedInAnyOrderComeBackLowestFirst) {
  const size_t kRecentlyReleased = 16;
  std::vector<unsigned> counts = small_;
  counts[2] = 8192 + 2000;  // a sub-pool as well as the parent
  ASSERT_EQ(Init(counts), 0);
  std::vector<char*> blocks;
  for (int i = 0; i < 6000; i++) blocks.push_back(static_cast<char*>(MMS_Alloc(100)));
  std::vector<char*> released = blocks;
  std::shuffle(released.begin(), released.end(), std::mt19937(7));
  for (char* p : released) MMS_Free(p);

  std::vector<char*> again;
  for (size_t i = 0; i < blocks.size(); i++) again.push_back(static_cast<char*>(MMS_Alloc(100)));
  for (size_t i = 0; i < kRecentlyReleased; i++) {
    EXPECT_EQ(again[i], released[released.size() - 1 - i]) << i;
  }
  EXPECT_TRUE(std::is_sorted(again.begin() + kRecentlyReleased, again.end()));
  for (char* p : again) MMS_Free(p);
  EXPECT_EQ(FreeBlocks(2), 8192u + 2000u);
}

}  // namespace
