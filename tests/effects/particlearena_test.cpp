#include <gtest/gtest.h>
#include <stdint.h>

#include <map>
#include <random>

#include "effects/particlearena.h"

namespace {

constexpr size_t kReserve = 64 * 1024;

// On the process's pools (made once for the whole test program): made again here, they would
// take away the blocks that other modules' state still holds.
struct ArenaTest : ::testing::Test {
  void SetUp() override {
#if defined(ZQ_POOLS_MALLOC)
    GTEST_SKIP() << "sanitizer builds take every array from the allocator";
#endif
  }
  static uint8_t* At(void* p) { return static_cast<uint8_t*>(p); }
};

TEST_F(ArenaTest, CarvesInOrderReusesTheLowestRoomAndMergesFreedNeighbours) {
  ParticleArena arena(kReserve);
  uint8_t* a = At(arena.Take(100));
  uint8_t* b = At(arena.Take(100));
  uint8_t* c = At(arena.Take(1000));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % ParticleArena::kAlign, 0u);
  EXPECT_EQ(b, a + 128) << "side by side in creation order, each on a cache line";
  EXPECT_EQ(c, b + 128);

  // b's room takes two smaller arrays before anything goes past c.
  arena.Give(b, 100);
  EXPECT_EQ(At(arena.Take(64)), b);
  EXPECT_EQ(At(arena.Take(1)), b + 64);
  EXPECT_EQ(At(arena.Take(64)), c + 1024);

  // Giving back a and both halves of b leaves one room of 256 bytes.
  arena.Give(b + 64, 1);
  arena.Give(a, 100);
  arena.Give(b, 64);
  EXPECT_EQ(At(arena.Take(256)), a);

  // An array freed at the end moves the end back.
  arena.Give(c + 1024, 64);
  arena.Give(c, 1000);
  EXPECT_EQ(At(arena.Take(4096)), c);
}

TEST_F(ArenaTest, AFullArenaHandsOutPoolBlocks) {
  ParticleArena arena(kReserve);
  uint8_t* all = At(arena.Take(kReserve));
  ASSERT_NE(all, nullptr);
  uint8_t* more = At(arena.Take(1000));
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(more < all || more >= all + kReserve);
  more[999] = 1;
  arena.Give(more, 1000);  // back to the pools, not into the arena
  arena.Give(all, kReserve);
  EXPECT_EQ(At(arena.Take(kReserve)), all);
}

// Random sizes taken and given back in random order never overlap, and once all is given back
// the whole reserve is one room again (every freed range merged).
TEST_F(ArenaTest, ASeededMixNeverOverlapsAndMergesBackToOneRoom) {
  ParticleArena arena(kReserve);
  std::mt19937 rng(5702);
  std::map<uint8_t*, size_t> live;  // start -> rounded bytes
  uint8_t* base = nullptr;
  for (int step = 0; step < 4000; step++) {
    if (live.empty() || rng() % 3 != 0) {
      const size_t bytes = 1 + rng() % 2000;
      uint8_t* p = At(arena.Take(bytes));
      ASSERT_NE(p, nullptr);
      if (!base) base = p;
      if (p < base || p >= base + kReserve) {
        arena.Give(p, bytes);  // a pool block: the arena is full for this size
        continue;
      }
      const size_t rounded = (bytes + ParticleArena::kAlign - 1) & ~(ParticleArena::kAlign - 1);
      auto next = live.lower_bound(p);
      ASSERT_TRUE(next == live.end() || p + rounded <= next->first) << "step " << step;
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second, p) << "step " << step;
      }
      live.emplace(p, rounded);
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      arena.Give(it->first, it->second);
      live.erase(it);
    }
  }
  for (auto& [p, bytes] : live) arena.Give(p, bytes);
  EXPECT_EQ(At(arena.Take(kReserve)), base);
}

}  // namespace
