// Ten pools of fixed-size blocks. Each pool record (a parent, or one of up to 63 sub-pools of at
// most 8192 blocks) holds the record, a block map, a bitmap of free blocks, a live byte per
// block (pools 0 to 8: 1 while the block is handed out), one descriptor per block and the
// blocks. The map tags runs of consecutive blocks in their first and last word with the run
// length (top bit set for a used run); used and free runs alternate. The bitmap (with one
// summary bit per word) finds the lowest free block and the run around a block with
// find-first-set, so that no operation walks the map except the reports and the run allocations
// of pool 9.
//
// All records live in one reserved stretch of address space; no page is touched before a block
// on it is used (a debug setting fills new pools with '#'). Each pool has a lock of its own.
// In front of the small pools every thread keeps blocks of its own (a thread cache, a bitmap
// over the pool's blocks): a release puts the block there, an allocation takes the cache's
// lowest block, and an empty cache is refilled from the pool's lowest free blocks. So a table
// built after another was cleared gets its entries in address order, as from a fresh pool.
// The last few blocks a thread released wait apart and come back first, latest first: MMS_Alloc
// and MMS_Free serve those cases on a short path that touches the thread's cache and the
// block's live byte alone.
// Cached blocks count as used in the map; every report, and a pool that looks full, first
// returns the caches' blocks to the maps, so that reports and the full-pool decision see every
// free block.
#include "core/mempool.h"

#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <linux/membarrier.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "core/clock.h"
#include "core/gamelog.h"
#include "core/thread.h"

const unsigned gMMSDefaultCounts[MMS_POOL_COUNT] = {29605, 95130, 6340, 8692, 15475,
                                                    1631,  524,   442,  21,   512};
const unsigned gMMSDefaultSizes[MMS_POOL_COUNT] = {32,   64,   128,   256,    512,
                                                   2048, 8192, 32768, 131072, 524288};

constexpr uint32_t kPoolGuard = 0x67452301u;
constexpr uint32_t kEndGuard = 0xefcdab89u;
constexpr uint32_t kSystemGuard = 0x5a17e3c5u;  // a block the system allocator served (no pools)
constexpr uint32_t kFreedGuard = 0xdeadf7eeu;
constexpr uint32_t kUsed = 0x80000000u;
constexpr uint32_t kFill = 0x23232323u;
constexpr uint32_t kHeaderSize = MMS_HEADER_SIZE;
constexpr int kLastPool = MMS_POOL_COUNT - 1;
constexpr uint32_t kRecordBlocks = MMS_SUBPOOL_BLOCKS;  // the most blocks of one record
constexpr uint32_t kBitWords = kRecordBlocks / 64;
constexpr uint32_t kSummaryWords = kBitWords / 64;
constexpr size_t kGranuleShift = 20;  // the address space is looked up in 1 MiB steps; every
                                      // record takes a power of two of them
constexpr size_t kPageSize = 4096;

// Thread caches: pools 0 to 8, which hold single blocks only (pool 9 holds runs).
constexpr int kCachedPools = 9;
// An empty cache takes a batch of consecutive blocks (about 8 KiB, 4 to 64 blocks), so that each
// thread works on memory of its own rather than on blocks between other threads' blocks. A cache
// holds up to about 1 MiB of a pool (at least two batches); a full one gives its highest batch
// back. A pool of fewer than 16 batches has few blocks: there a cache takes a sixteenth of them
// at once (at least one) and holds at most an eighth (at least two batches), so that a few
// threads cannot hold the whole pool.
constexpr uint32_t kBatchBytes = 8192;
constexpr uint32_t kMaxBatch = 64;
constexpr uint32_t kCacheBytes = 1u << 20;
// The recently released blocks a cache keeps apart (fewer in a pool of few blocks).
constexpr uint32_t kRecent = 16;

// The descriptor of a block of pool 9. The thread-cached pools (0 to 8) keep what they need in
// the block header instead, so that an allocation there touches the block alone.
struct MMSBlock {
  uint32_t runLength;  // blocks of the allocation that starts here
  uint32_t live;       // 1 while this block starts an allocation
  size_t requested;    // the byte count the caller asked for
};

// The 16 bytes in front of every caller pointer. The guard is kPoolGuard while the block is
// handed out and kFreedGuard once it is released. In pool 9 a release checks the guard, the
// back pointer and the descriptor's live flag (a block inside a run carries the caller's bytes
// where a header would be). In pools 0 to 8 a release checks the record's live byte of the block
// instead and reads nothing of the block itself: the block of a release is seldom in the
// processor's cache, and waiting for its header would cost the release most of its time, while
// the live bytes of a record lie together. There the second word holds the
// requested length (elsewhere it keeps its fill).
struct BlockHeader {
  uint32_t guard;
  uint32_t fill;
  MMSBlock* back;
};
static_assert(sizeof(BlockHeader) == MMS_HEADER_SIZE, "block header must be 16 bytes");

// The fields every allocation reads come first and stay as they are after start-up; the counts
// and maps that change live on cache lines of their own, so that one thread taking blocks does
// not slow down the lookups of the others.
struct MMSPool {
  uint32_t guard;
  uint32_t blockSize;
  uint32_t payloadLimit;
  uint32_t shift;
  uint32_t total;
  int32_t index;  // the pool, 0 to 9
  uint8_t* blocks;
  MMSBlock* desc;
  uint32_t* map;
  uint64_t* freeBits;  // bit i set while block i is free
  uint8_t* live;       // cached pools: byte i << liveShift is 1 while block i is handed out
  uint32_t liveShift;  // large blocks keep their live bytes a cache line apart
  uint32_t recentCap;  // cached pools: the most recently released blocks a thread cache keeps
  uint32_t record;     // place in the pool's records: 0 the parent, s + 1 sub-pool s
  uint32_t* endGuard;
  int32_t* mirror;  // a sub-pool's count in its parent's subFree; null in a parent
  MMSPool* parent;  // null in a parent
  uint32_t subIndex;
  uint32_t subCount;
  alignas(64) uint32_t freeCount;
  uint32_t reported;
  uint64_t subsWithFree;            // parent: bit s set while sub-pool s has a free block
  uint64_t summary[kSummaryWords];  // bit w set while freeBits[w] is not zero
  MMSPool* sub[MMS_MAX_SUBPOOLS];
  int32_t subFree[MMS_MAX_SUBPOOLS];
};

// Per pool: its lock and free-block total, then (on lines of their own, unchanged after
// start-up) its place in the address space and the sizes of its thread caches.
struct alignas(64) PoolShared {
  pthread_mutex_t lock;
  uint32_t freeBlocks;  // all records together; under the lock
  uint32_t fewestFree;  // the fewest free blocks since MMS_Init; under the lock
  alignas(64) uint32_t records;
  uint32_t batch;                         // blocks a thread cache takes at once
  uint32_t cacheCap;                      // the most blocks a thread cache holds
  MMSPool* record[MMS_MAX_SUBPOOLS + 1];  // in address order: the parent, then the sub-pools
};

static MMSPool* gPools[MMS_POOL_COUNT];
static PoolShared gShared[MMS_POOL_COUNT];
static uint8_t* gBase;  // the reserved address space
static size_t gRegionSize;
static MMSPool** gGranule;  // per MiB of the region: the record it belongs to
// The pool of a request of up to kTableLimit bytes, by (length + 15) / 16: every request that a
// thread cache can serve finds its pool without a search.
constexpr size_t kTableLimit = 32768;
static uint8_t gPoolOf[kTableLimit / 16 + 1];
// Written now and then: on lines of their own, away from what every allocation reads.
alignas(64) static std::atomic<int> gStatus;
alignas(64) static std::atomic<bool> gFallbackReported;
#ifndef ZQ_MMS_FILL
#define ZQ_MMS_FILL 0
#endif
// Requests that found no room, by the pool their size asks for first, and the monotonic time of
// the latest such failure (under pool 9's lock): a failure less than kBurstGapUs after the one
// before belongs to the same burst, whose first failure alone writes a report.
static std::atomic<uint64_t> gFailed[MMS_POOL_COUNT];
static int64_t gLastFailureUs[MMS_POOL_COUNT];
constexpr int64_t kNoFailure = INT64_MIN;
constexpr int64_t kBurstGapUs = 1000000;
static int gFillNewPools = ZQ_MMS_FILL;
static bool gLocksReady;
static uint32_t gGeneration;  // counts the pools made (MMS_Init); thread caches follow it

int MMS_Status() { return gStatus.load(std::memory_order_relaxed); }
bool MMS_Ready() { return gPools[0] != nullptr; }
void MMS_SetFillNewPools(int on) { gFillNewPools = on ? 1 : 0; }

static void SetStatus(int status) { gStatus.store(status, std::memory_order_relaxed); }

static uint32_t RunLen(uint32_t word) { return word & ~kUsed; }
static bool RunUsed(uint32_t word) { return (word & kUsed) != 0; }

static void PoolLock(int pool) { pthread_mutex_lock(&gShared[pool].lock); }
static void PoolUnlock(int pool) { pthread_mutex_unlock(&gShared[pool].lock); }

// ---------------------------------------------------------------------------------------------
// The free-block bitmap

static void MarkBits(MMSPool* p, uint32_t first, uint32_t count, bool free) {
  uint32_t i = first, end = first + count;
  while (i < end) {
    uint32_t w = i >> 6, bit = i & 63;
    uint32_t n = 64 - bit < end - i ? 64 - bit : end - i;
    uint64_t mask = (n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << bit;
    if (free) {
      p->freeBits[w] |= mask;
    } else {
      p->freeBits[w] &= ~mask;
    }
    uint64_t s = uint64_t(1) << (w & 63);
    if (p->freeBits[w]) {
      p->summary[w >> 6] |= s;
    } else {
      p->summary[w >> 6] &= ~s;
    }
    i += n;
  }
}

static bool BlockFree(const MMSPool* p, uint32_t i) {
  return (p->freeBits[i >> 6] >> (i & 63)) & 1;
}

// The lowest free block of a record that has one.
static uint32_t LowestFree(const MMSPool* p) {
  uint32_t s = 0;
  while (!p->summary[s]) s++;
  uint32_t w = (s << 6) + static_cast<uint32_t>(__builtin_ctzll(p->summary[s]));
  return (w << 6) + static_cast<uint32_t>(__builtin_ctzll(p->freeBits[w]));
}

// The highest free block below idx, plus one (0 when there is none): where the used run that
// holds block idx starts.
static uint32_t UsedRunStart(const MMSPool* p, uint32_t idx) {
  uint32_t w = idx >> 6;
  uint64_t bits = p->freeBits[w] & ((uint64_t(1) << (idx & 63)) - 1);
  if (!bits) {
    int32_t s = static_cast<int32_t>(w >> 6);
    uint64_t words = p->summary[s] & ((uint64_t(1) << (w & 63)) - 1);
    while (!words && --s >= 0) words = p->summary[s];
    if (!words) return 0;
    w = (static_cast<uint32_t>(s) << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(words));
    bits = p->freeBits[w];
  }
  return (w << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(bits)) + 1;
}

// ---------------------------------------------------------------------------------------------
// Run bookkeeping

static void TagRun(MMSPool* p, uint32_t first, uint32_t last, bool used) {
  uint32_t word = (last - first + 1) | (used ? kUsed : 0);
  p->map[first] = word;
  p->map[last] = word;
}

static void SetFree(MMSPool* p, uint32_t freeCount) {
  PoolShared& shared = gShared[p->index];
  shared.freeBlocks = shared.freeBlocks + freeCount - p->freeCount;
  if (shared.freeBlocks < shared.fewestFree) shared.fewestFree = shared.freeBlocks;
  p->freeCount = freeCount;
  if (p->mirror) {
    *p->mirror = static_cast<int32_t>(freeCount);
    uint64_t bit = uint64_t(1) << p->subIndex;
    if (freeCount) {
      p->parent->subsWithFree |= bit;
    } else {
      p->parent->subsWithFree &= ~bit;
    }
  }
}

// Marks count blocks at `at` used; they lie in the free run that starts at f0. Neighbouring
// used runs are merged, the rest of the free run stays free.
static void TakeBlocks(MMSPool* p, uint32_t f0, uint32_t at, uint32_t count) {
  uint32_t f1 = f0 + RunLen(p->map[f0]) - 1;
  uint32_t last = at + count - 1;
  uint32_t start = at;
  uint32_t end = last;
  if (at == f0 && f0 > 0) start = f0 - RunLen(p->map[f0 - 1]);
  if (last == f1 && f1 + 1 < p->total) end = f1 + RunLen(p->map[f1 + 1]);
  if (at > f0) TagRun(p, f0, at - 1, false);
  if (last < f1) TagRun(p, last + 1, f1, false);
  TagRun(p, start, end, true);
  MarkBits(p, at, count, false);
  SetFree(p, p->freeCount - count);
}

// The mirror image of TakeBlocks: count blocks at `at`, inside the used run that starts at u0,
// become free and merge with neighbouring free runs.
static void ReleaseBlocks(MMSPool* p, uint32_t u0, uint32_t at, uint32_t count) {
  uint32_t u1 = u0 + RunLen(p->map[u0]) - 1;
  uint32_t last = at + count - 1;
  uint32_t start = at;
  uint32_t end = last;
  if (at == u0 && u0 > 0) start = u0 - RunLen(p->map[u0 - 1]);
  if (last == u1 && u1 + 1 < p->total) end = u1 + RunLen(p->map[u1 + 1]);
  if (at > u0) TagRun(p, u0, at - 1, true);
  if (last < u1) TagRun(p, last + 1, u1, true);
  TagRun(p, start, end, false);
  MarkBits(p, at, count, true);
  SetFree(p, p->freeCount + count);
}

// Frees count blocks at `at` when they all lie inside one used run; -1 (nothing changed) when
// they do not. Under the pool's lock.
static int ReleaseRange(MMSPool* p, uint32_t at, uint32_t count) {
  if (BlockFree(p, at)) return -1;
  uint32_t u0 = UsedRunStart(p, at);
  if (!RunUsed(p->map[u0]) || at + count > u0 + RunLen(p->map[u0])) return -1;
  ReleaseBlocks(p, u0, at, count);
  return 0;
}

// The first block of the run that holds block idx, found by walking the map (rare paths only).
[[maybe_unused]] static uint32_t RunStartByWalk(const MMSPool* p, uint32_t idx) {
  uint32_t i = 0;
  while (i + RunLen(p->map[i]) <= idx) i += RunLen(p->map[i]);
  return i;
}

static uint8_t* BlockStart(const MMSPool* p, uint32_t idx) {
  return p->blocks + (size_t(idx) << p->shift);
}

static uint8_t* LiveByte(const MMSPool* p, size_t idx) { return p->live + (idx << p->liveShift); }

static void* StartAllocation(MMSPool* p, uint32_t idx, uint32_t runLength, size_t length) {
  MMSBlock* d = &p->desc[idx];
  BlockHeader* h = reinterpret_cast<BlockHeader*>(BlockStart(p, idx));
  if (p->index < kCachedPools) {
    h->fill = static_cast<uint32_t>(length);  // at most a payload limit (32 bits)
    *LiveByte(p, idx) = 1;
  } else {
    d->runLength = runLength;
    d->requested = length;
    d->live = 1;
  }
  h->guard = kPoolGuard;
  h->back = d;
  return h + 1;
}

[[maybe_unused]] static size_t RequestedLength(const MMSPool* p, uint32_t idx) {
  if (p->index < kCachedPools)
    return reinterpret_cast<const BlockHeader*>(BlockStart(p, idx))->fill;
  return p->desc[idx].requested;
}

[[maybe_unused]] static uint32_t RunLength(const MMSPool* p, uint32_t idx) {
  return p->index < kCachedPools ? 1 : p->desc[idx].runLength;
}

// ---------------------------------------------------------------------------------------------
// Pool records

static size_t AlignUp(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }

struct RecordLayout {
  size_t map, bits, live, desc, blocks, guard, bytes;
};

// Blocks of 2 KiB and more are taken a few at a time, so blocks of different threads lie side by
// side: their live bytes a cache line apart keep one thread's release from stalling another's.
static uint32_t LiveShiftFor(uint32_t blockSize) { return blockSize >= 2048 ? 6 : 0; }

static RecordLayout LayoutFor(uint32_t blockSize, uint32_t count) {
  RecordLayout l;
  l.map = AlignUp(sizeof(MMSPool), 16);
  l.bits = AlignUp(l.map + sizeof(uint32_t) * count, 64);
  l.live = AlignUp(l.bits + sizeof(uint64_t) * kBitWords, 64);
  l.desc = AlignUp(l.live + (size_t(count) << LiveShiftFor(blockSize)), 64);
  l.blocks = AlignUp(l.desc + sizeof(MMSBlock) * count, kPageSize);
  l.guard = l.blocks + size_t(blockSize) * count;
  l.bytes = l.guard + sizeof(uint32_t);
  return l;
}

// Lays out a record at `at` (fresh zero pages): only the record, the map's two tags, the bitmap
// and the end guard are written.
static MMSPool* PoolCreateAt(uint8_t* at, int index, uint32_t blockSize, uint32_t count,
                             uint32_t shift) {
  RecordLayout l = LayoutFor(blockSize, count);
  MMSPool* p = reinterpret_cast<MMSPool*>(at);
  p->guard = kPoolGuard;
  p->blockSize = blockSize;
  p->payloadLimit = blockSize - kHeaderSize;
  p->shift = shift;
  p->total = count;
  p->freeCount = count;
  p->index = index;
  p->map = reinterpret_cast<uint32_t*>(at + l.map);
  p->freeBits = reinterpret_cast<uint64_t*>(at + l.bits);
  p->live = at + l.live;
  p->liveShift = LiveShiftFor(blockSize);
  p->desc = reinterpret_cast<MMSBlock*>(at + l.desc);
  p->blocks = at + l.blocks;
  p->endGuard = reinterpret_cast<uint32_t*>(at + l.guard);
  *p->endGuard = kEndGuard;
  p->map[0] = count;
  p->map[count - 1] = count;
  MarkBits(p, 0, count, true);
  if (gFillNewPools) {
    memset(p->blocks, '#', size_t(blockSize) * count);
    for (uint32_t i = 0; i < count; i++) {
      BlockHeader* h = reinterpret_cast<BlockHeader*>(BlockStart(p, i));
      h->guard = kPoolGuard;
      h->back = &p->desc[i];
    }
  }
  gShared[index].freeBlocks += count;
  gShared[index].fewestFree = gShared[index].freeBlocks;
  return p;
}

static void FreeAllPools() {
  if (gBase) munmap(gBase, gRegionSize);
  free(gGranule);
  gBase = nullptr;
  gGranule = nullptr;
  gRegionSize = 0;
  memset(gPools, 0, sizeof gPools);
  for (PoolShared& s : gShared) {
    s.records = 0;
    s.freeBlocks = 0;
    s.fewestFree = 0;
  }
}

static int Fail(int status) {
  SetStatus(status);
  GameLogLockup(0);
  return status;
}

static void ThreadCachesForget();

int MMS_Init(const unsigned counts[MMS_POOL_COUNT], unsigned sizes[MMS_POOL_COUNT]) {
  ThreadCachesForget();
  FreeAllPools();
  __atomic_store_n(&gGeneration, gGeneration + 1, __ATOMIC_RELAXED);
  SetStatus(MMS_OK);
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    gFailed[i].store(0, std::memory_order_relaxed);
    gLastFailureUs[i] = kNoFailure;
  }
  for (PoolShared& s : gShared) {
    if (gLocksReady) break;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    int rc = pthread_mutex_init(&s.lock, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return Fail(MMS_ERR_MUTEX);
  }
  gLocksReady = true;
  uint32_t shifts[MMS_POOL_COUNT];
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    uint32_t shift = 0;
    while (shift < 31 && (2u << shift) <= sizes[i]) shift++;
    shifts[i] = shift;
    sizes[i] = 1u << shift;
    if (i >= 2 && sizes[i] <= sizes[i - 1]) return Fail(MMS_ERR_BLOCK_SIZE);
  }
  // Check the whole table, in the order the records are made, before anything is reserved.
  uint32_t subs[MMS_POOL_COUNT];
  size_t strideShift[MMS_POOL_COUNT];
  size_t region = 0;
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    uint32_t count = counts[i];
    subs[i] = count ? (count - 1) / kRecordBlocks : 0;
    if (subs[i] > MMS_MAX_SUBPOOLS) return Fail(MMS_ERR_TOO_MANY_SUBPOOLS);
    uint32_t parentCount = subs[i] ? kRecordBlocks : count;
    if (parentCount < 16) return Fail(MMS_ERR_TOO_FEW_BLOCKS);
    if (sizes[i] <= kHeaderSize) return Fail(MMS_ERR_BLOCK_SIZE);
    uint32_t remaining = count - parentCount;
    for (uint32_t s = 0; s < subs[i]; s++) {
      uint32_t n = remaining < kRecordBlocks ? remaining : kRecordBlocks;
      if (n < 16) return Fail(MMS_ERR_TOO_FEW_BLOCKS);
      remaining -= n;
    }
    size_t bytes = LayoutFor(sizes[i], parentCount).bytes;
    size_t shift = kGranuleShift;
    while ((size_t(1) << shift) < bytes) shift++;
    strideShift[i] = shift;
    region += (size_t(subs[i]) + 1) << shift;
  }
  void* base = mmap(nullptr, region, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return Fail(MMS_ERR_HEAP);
  gGranule = static_cast<MMSPool**>(malloc(sizeof(MMSPool*) * (region >> kGranuleShift)));
  if (!gGranule) {
    munmap(base, region);
    return Fail(MMS_ERR_HEAP);
  }
  gBase = static_cast<uint8_t*>(base);
  gRegionSize = region;
  uint8_t* at = gBase;
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    PoolShared& shared = gShared[i];
    shared.records = subs[i] + 1;
    size_t stride = size_t(1) << strideShift[i];
    uint32_t count = counts[i];
    uint32_t parentCount = subs[i] ? kRecordBlocks : count;
    MMSPool* parent = PoolCreateAt(at, i, sizes[i], parentCount, shifts[i]);
    shared.record[0] = parent;
    uint32_t remaining = count - parentCount;
    for (uint32_t s = 0; s < subs[i]; s++) {
      uint32_t n = remaining < kRecordBlocks ? remaining : kRecordBlocks;
      MMSPool* sub =
          PoolCreateAt(at + (size_t(s + 1) << strideShift[i]), i, sizes[i], n, shifts[i]);
      shared.record[s + 1] = sub;
      parent->sub[s] = sub;
      parent->subCount = s + 1;
      parent->subFree[s] = static_cast<int32_t>(n);
      parent->subsWithFree |= uint64_t(1) << s;
      sub->mirror = &parent->subFree[s];
      sub->parent = parent;
      sub->subIndex = s;
      sub->record = s + 1;
      remaining -= n;
    }
    for (uint32_t r = 0; r < shared.records; r++) {
      size_t first = size_t(at - gBase + r * stride) >> kGranuleShift;
      for (size_t g = 0; g < (stride >> kGranuleShift); g++) gGranule[first + g] = shared.record[r];
    }
    at += stride * shared.records;
    gPools[i] = parent;
  }
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    PoolShared& shared = gShared[i];
    uint32_t n = kBatchBytes / sizes[i], total = counts[i];
    uint32_t batch = n < 4 ? 4 : n > kMaxBatch ? kMaxBatch : n;
    uint32_t cap = kCacheBytes / sizes[i];
    if (total < 16 * batch) {  // few blocks
      batch = total / 16 ? total / 16 : 1;
      if (cap > total / 8) cap = total / 8;
    }
    if (cap < 2 * batch) cap = 2 * batch;
    shared.batch = batch;
    shared.cacheCap = cap;
    for (uint32_t r = 0; r < shared.records; r++)
      shared.record[r]->recentCap = cap < kRecent ? cap : kRecent;
  }
  for (uint32_t k = 0; k < sizeof gPoolOf; k++) {
    int i = 0;
    while (i < kLastPool && gPools[i]->payloadLimit < k * 16) i++;
    gPoolOf[k] = static_cast<uint8_t>(i);
  }
  SetStatus(MMS_OK);
  return 0;
}

int MMS_InitDefault() {
  unsigned sizes[MMS_POOL_COUNT];
  memcpy(sizes, gMMSDefaultSizes, sizeof sizes);
  return MMS_Init(gMMSDefaultCounts, sizes);
}

int MMS_Shutdown() {
  if (MMS_Ready()) {
    char text[400];
    MMS_DescribeFailures(text, sizeof text);
    GameLog("MMS_Shutdown(): %s\n", text);
  }
  ThreadCachesForget();
  FreeAllPools();
  // Without pools again: the next block taken from the system allocator says so once more.
  gFallbackReported.store(false);
  return 0;
}

int MMS_Describe(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  if (!MMS_Ready()) {
    snprintf(buffer, size, "memory pools not set up");
    return -1;
  }
  size_t used = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (used >= size) return;
    int n = snprintf(buffer + used, size - used, fmt, args...);
    if (n > 0)
      used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  size_t total = 0;
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    const PoolShared& s = gShared[i];
    unsigned blocks = 0;
    for (uint32_t r = 0; r < s.records; r++) blocks += s.record[r]->total;
    total += size_t(blocks) * gPools[i]->blockSize;
    put("%s%u x %u B", i ? ", " : "", blocks, gPools[i]->blockSize);
  }
  put(" (%zu bytes of blocks, taken from the system as they are used)", total);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pointers handed out

enum LookupResult { kInPool, kSystem, kForeign };

struct Place {
  MMSPool* pool;
  uint32_t index;
};

// The record and block of an address inside the pools' address space; false when it is no
// block's caller pointer.
static bool Locate(const void* ptr, Place* out) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(gBase);
  if (offset >= gRegionSize) return false;
  MMSPool* p = gGranule[offset >> kGranuleShift];
  const uint8_t* c = static_cast<const uint8_t*>(ptr);
  if (c < p->blocks) return false;
  size_t inBlocks = static_cast<size_t>(c - p->blocks);
  if ((inBlocks & (p->blockSize - 1)) != kHeaderSize) return false;
  size_t idx = inBlocks >> p->shift;
  if (idx >= p->total) return false;
  out->pool = p;
  out->index = static_cast<uint32_t>(idx);
  return true;
}

static bool IsLive(const MMSPool* p, uint32_t idx) {
  if (p->index < kCachedPools) return *LiveByte(p, idx) != 0;
  const MMSBlock* d = &p->desc[idx];
  const BlockHeader* h = reinterpret_cast<const BlockHeader*>(BlockStart(p, idx));
  return h->guard == kPoolGuard && h->back == d && d->live;
}

// The block is released (its header says so).
[[maybe_unused]] static void EndAllocation(MMSPool* p, uint32_t idx) {
  reinterpret_cast<BlockHeader*>(BlockStart(p, idx))->guard = kFreedGuard;
  if (p->index < kCachedPools) {
    *LiveByte(p, idx) = 0;
  } else {
    p->desc[idx].live = 0;
  }
}

// Finds the record and block of a pointer handed out by the pools, checking the block header
// and that the block still starts a live allocation.
[[maybe_unused]] static LookupResult Lookup(void* ptr, Place* out) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(gBase);
  if (offset < gRegionSize) {
    if (!Locate(ptr, out)) return kForeign;
    return IsLive(out->pool, out->index) ? kInPool : kForeign;
  }
  const BlockHeader* h = static_cast<const BlockHeader*>(ptr) - 1;
  return h->guard == kSystemGuard ? kSystem : kForeign;
}

[[maybe_unused]] static void ReportBadPointer(const char* who, void* ptr) {
  GameLog("%s(): %p was not handed out by the memory pools or was released already\n", who, ptr);
  GameLogLockup(0);
}

// ---------------------------------------------------------------------------------------------
// Taking blocks from a pool (under its lock)

// The record single blocks come from: the first sub-pool with a free block, else the parent.
static MMSPool* RecordWithFree(MMSPool* parent) {
  if (parent->subsWithFree) return parent->sub[__builtin_ctzll(parent->subsWithFree)];
  return parent->freeCount ? parent : nullptr;
}

// Takes up to `want` single blocks, each time the lowest free block of the record whose turn
// it is, and stores their record and index. The number taken.
static uint32_t TakeSingles(MMSPool* parent, Place* out, uint32_t want) {
  uint32_t n = 0;
  while (n < want) {
    MMSPool* p = RecordWithFree(parent);
    if (!p) break;
    uint32_t at = LowestFree(p);
    uint32_t run = RunLen(p->map[at]);
    uint32_t take = run < want - n ? run : want - n;
    TakeBlocks(p, at, at, take);
    for (uint32_t k = 0; k < take; k++) out[n++] = {p, at + k};
  }
  return n;
}

// Best fit: a free run of exactly the size at once, else the smallest larger one (first wins).
static int64_t BestFit(const MMSPool* p, uint32_t blocks) {
  int64_t best = -1;
  uint32_t bestLen = 0;
  for (uint32_t i = 0; i < p->total; i += RunLen(p->map[i])) {
    uint32_t n = RunLen(p->map[i]);
    if (RunUsed(p->map[i]) || n < blocks) continue;
    if (n == blocks) return i;
    if (best < 0 || n < bestLen) {
      best = i;
      bestLen = n;
    }
  }
  return best;
}

static void* TakeRun(MMSPool* parent, size_t length, uint32_t* blocksOut) {
  uint64_t blocks = (uint64_t(length) + kHeaderSize + parent->blockSize - 1) >> parent->shift;
  *blocksOut = blocks > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(blocks);
  if (blocks > 0xffffffffu) return nullptr;
  uint32_t n = static_cast<uint32_t>(blocks);
  for (uint32_t s = 0; s <= parent->subCount; s++) {
    MMSPool* p = s < parent->subCount ? parent->sub[s] : parent;
    if (p->freeCount < n) continue;
    int64_t at = BestFit(p, n);
    if (at < 0) continue;
    TakeBlocks(p, static_cast<uint32_t>(at), static_cast<uint32_t>(at), n);
    return StartAllocation(p, static_cast<uint32_t>(at), n, length);
  }
  return nullptr;
}

// The pool a request goes to first.
static int PoolFor(size_t length) {
  if (length <= kTableLimit) return gPoolOf[(length + 15) >> 4];
  for (int i = 0; i < kLastPool; i++) {
    if (gPools[i]->payloadLimit >= length) return i;
  }
  return kLastPool;
}

// ---------------------------------------------------------------------------------------------
// Thread caches

// A thread's blocks of one pool. A block is named by its bit, (record << 13) + i for block i of
// record (0 the parent, s + 1 sub-pool s), which orders blocks by address. The most recently
// released blocks wait in a short stack (a block just released is still in the processor's
// cache, so a request soon after gets it back); older ones move on to a bitmap over the pool's
// blocks, where two summary levels find the lowest (or highest) one with find-first-set. The
// bitmap is laid out at the owner's first use after the pools were made.
constexpr uint32_t kRecordShift = 13;
static_assert((1u << kRecordShift) == kRecordBlocks, "a record index takes 13 bits");
constexpr uint32_t kMaxCacheWords = (MMS_MAX_SUBPOOLS + 1) * kBitWords;
constexpr uint32_t kTopWords = (kMaxCacheWords / 64 + 63) / 64;

// A recently released block, with what handing it out again writes, so that a request served
// from the recent blocks looks nothing up.
struct RecentBlock {
  BlockHeader* header;
  uint8_t* live;
  uint32_t bit;
};

struct PoolCache {
  uint32_t count;   // blocks in the cache: the recent ones and those of the bitmap
  uint32_t recent;  // blocks in recentBlocks, the latest last
  RecentBlock recentBlocks[kRecent];
  uint32_t generation;      // the pools the bitmap was laid out for
  uint64_t* bits;           // one bit per block of the pool
  uint64_t* summary;        // bit w set while bits[w] is not zero
  uint64_t top[kTopWords];  // bit s set while summary[s] is not zero
};

static void CacheMark(PoolCache& pc, uint32_t bit) {
  uint32_t w = bit >> 6, s = w >> 6;
  pc.bits[w] |= uint64_t(1) << (bit & 63);
  pc.summary[s] |= uint64_t(1) << (w & 63);
  pc.top[s >> 6] |= uint64_t(1) << (s & 63);
}

static void CacheUnmark(PoolCache& pc, uint32_t bit) {
  uint32_t w = bit >> 6, s = w >> 6;
  if ((pc.bits[w] &= ~(uint64_t(1) << (bit & 63)))) return;
  if ((pc.summary[s] &= ~(uint64_t(1) << (w & 63)))) return;
  pc.top[s >> 6] &= ~(uint64_t(1) << (s & 63));
}

// The lowest or the highest cached block; the cache is not empty.
static uint32_t CacheLowest(const PoolCache& pc) {
  uint32_t t = 0;
  while (!pc.top[t]) t++;
  uint32_t s = (t << 6) + static_cast<uint32_t>(__builtin_ctzll(pc.top[t]));
  uint32_t w = (s << 6) + static_cast<uint32_t>(__builtin_ctzll(pc.summary[s]));
  return (w << 6) + static_cast<uint32_t>(__builtin_ctzll(pc.bits[w]));
}

static uint32_t CacheHighest(const PoolCache& pc) {
  uint32_t t = kTopWords - 1;
  while (!pc.top[t]) t--;
  uint32_t s = (t << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(pc.top[t]));
  uint32_t w = (s << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(pc.summary[s]));
  return (w << 6) + 63 - static_cast<uint32_t>(__builtin_clzll(pc.bits[w]));
}

// A thread's cache is used by its owner alone, except when another thread empties it (a drain).
// The owner marks itself busy with a plain store and then looks whether a drain wants the
// cache; a drain asks first, then makes every thread of the process pass a full memory barrier
// (membarrier), then waits until the owner is not busy. So the owner's path has no locked
// instruction. Where membarrier is not available both sides use sequentially consistent
// accesses instead.
struct alignas(64) ThreadCache {
  std::atomic<uint32_t> busy;         // the owner is using the cache
  std::atomic<uint32_t> drainWanted;  // a drain is waiting for the cache
  ThreadCache* next;
  ThreadCache* prev;
  PoolCache pool[kCachedPools];
};

// A drain looks at a count before it asks for the cache.
static void SetCount(PoolCache* pc, uint32_t n) {
  __atomic_store_n(&pc->count, n, __ATOMIC_RELAXED);
}

static __thread ThreadCache* tCache;
static pthread_mutex_t gCachesLock = PTHREAD_MUTEX_INITIALIZER;  // the list; one drain at a time
alignas(64) static ThreadCache* gCaches;
static pthread_key_t gCacheKey;
static pthread_once_t gCacheOnce = PTHREAD_ONCE_INIT;
static bool gMembarrier;

static long Membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

static uint32_t Generation() { return __atomic_load_n(&gGeneration, __ATOMIC_RELAXED); }

// Lays out the owner's bitmap of a pool for the pools of now; false when there is no memory.
// (The recent blocks are always of the present pools: making pools empties every cache.)
static bool CacheReady(PoolCache& pc, int pool) {
  if (pc.bits && pc.generation == Generation()) return true;
  free(pc.bits);
  uint32_t words = gShared[pool].records * kBitWords;
  uint32_t summaryWords = (words + 63) / 64;
  pc.bits = static_cast<uint64_t*>(calloc(words + summaryWords, sizeof(uint64_t)));
  pc.summary = pc.bits ? pc.bits + words : nullptr;
  memset(pc.top, 0, sizeof pc.top);
  SetCount(&pc, pc.recent);  // the bitmap of earlier pools held nothing of these
  pc.generation = Generation();
  return pc.bits != nullptr;
}

static MMSPool* CacheRecord(int pool, uint32_t bit) {
  return gShared[pool].record[bit >> kRecordShift];
}
static uint32_t CacheIndex(uint32_t bit) { return bit & (kRecordBlocks - 1); }

// Gives up to n of a cache's bitmap blocks back to the pool's maps, the highest first, and with
// `all` the recent ones too; the caller holds no pool lock. A cache laid out for earlier pools
// holds nothing of the present ones.
static void CacheGiveBack(PoolCache& pc, int pool, uint32_t n, bool all) {
  if (pc.count == 0) return;
  if (!MMS_Ready()) {
    pc.recent = 0;
    SetCount(&pc, 0);
    return;
  }
  uint32_t marked = pc.bits && pc.generation == Generation() ? pc.count - pc.recent : 0;
  if (n > marked) n = marked;
  uint32_t recent = all ? pc.recent : 0;
  PoolLock(pool);
  for (uint32_t k = 0; k < n; k++) {
    uint32_t bit = CacheHighest(pc);
    CacheUnmark(pc, bit);
    ReleaseRange(CacheRecord(pool, bit), CacheIndex(bit), 1);
  }
  for (uint32_t k = 0; k < recent; k++) {
    uint32_t bit = pc.recentBlocks[k].bit;
    ReleaseRange(CacheRecord(pool, bit), CacheIndex(bit), 1);
  }
  PoolUnlock(pool);
  pc.recent -= recent;
  SetCount(&pc, pc.count - n - recent);
}

static void ThreadCacheExit(void* arg);

static void CacheSetUp() {
  pthread_key_create(&gCacheKey, ThreadCacheExit);
  long commands = Membarrier(MEMBARRIER_CMD_QUERY);
  gMembarrier = commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
                Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

// The owner's side: true when the cache is the owner's until OwnerDone.
static bool OwnerBegin(ThreadCache* c) {
  if (gMembarrier) {
    c->busy.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    c->busy.store(1, std::memory_order_seq_cst);
  }
  if (!c->drainWanted.load(std::memory_order_acquire)) return true;
  c->busy.store(0, std::memory_order_release);
  return false;
}

static void OwnerDone(ThreadCache* c) { c->busy.store(0, std::memory_order_release); }

static bool Wants(const ThreadCache* c, int pool) {
  for (int i = 0; i < kCachedPools; i++) {
    if ((pool < 0 || i == pool) && __atomic_load_n(&c->pool[i].count, __ATOMIC_RELAXED))
      return true;
  }
  return false;
}

// Empties the caches of every thread (of one pool, or of all with pool -1) into the maps.
static void DrainCaches(int pool) {
  if (!MMS_Ready()) return;
  pthread_mutex_lock(&gCachesLock);
  bool any = false;
  for (ThreadCache* c = gCaches; c; c = c->next) {
    if (!Wants(c, pool)) continue;
    c->drainWanted.store(1, gMembarrier ? std::memory_order_relaxed : std::memory_order_seq_cst);
    any = true;
  }
  if (any && gMembarrier) Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
  for (ThreadCache* c = gCaches; any && c; c = c->next) {
    if (!c->drainWanted.load(std::memory_order_relaxed)) continue;
    for (int spins = 0; c->busy.load(std::memory_order_acquire); spins++) {
      if (spins < 64) {
        __builtin_ia32_pause();
      } else {
        sched_yield();
      }
    }
    for (int i = 0; i < kCachedPools; i++) {
      if (pool < 0 || i == pool) CacheGiveBack(c->pool[i], i, UINT32_MAX, true);
    }
    c->drainWanted.store(0, std::memory_order_release);
  }
  pthread_mutex_unlock(&gCachesLock);
}

// This thread's own cache into the maps (no other thread touches it meanwhile).
[[maybe_unused]] static void DrainOwnCache() {
  ThreadCache* c = tCache;
  if (!c || !OwnerBegin(c)) return;
  for (int i = 0; i < kCachedPools; i++) CacheGiveBack(c->pool[i], i, UINT32_MAX, true);
  OwnerDone(c);
}

// At the end of a thread: its cache goes back to the pools.
static void ThreadCacheExit(void* arg) {
  ThreadCache* c = static_cast<ThreadCache*>(arg);
  pthread_mutex_lock(&gCachesLock);
  if (c->prev) {
    c->prev->next = c->next;
  } else {
    gCaches = c->next;
  }
  if (c->next) c->next->prev = c->prev;
  for (int i = 0; i < kCachedPools; i++) {
    CacheGiveBack(c->pool[i], i, UINT32_MAX, true);
    free(c->pool[i].bits);
  }
  pthread_mutex_unlock(&gCachesLock);
  if (tCache == c) tCache = nullptr;
  free(c);
}

static ThreadCache* ThreadCacheGet() {
  if (tCache) return tCache;
  pthread_once(&gCacheOnce, CacheSetUp);
  ThreadCache* c =
      static_cast<ThreadCache*>(aligned_alloc(alignof(ThreadCache), sizeof(ThreadCache)));
  if (!c) return nullptr;
  memset(static_cast<void*>(c), 0, sizeof *c);
  if (pthread_setspecific(gCacheKey, c) != 0) {
    free(c);
    return nullptr;
  }
  pthread_mutex_lock(&gCachesLock);
  c->next = gCaches;
  if (gCaches) gCaches->prev = c;
  gCaches = c;
  pthread_mutex_unlock(&gCachesLock);
  tCache = c;
  return c;
}

// The pools are going away (nothing else runs): every cache forgets its blocks; each bitmap is
// laid out again at its owner's next use.
static void ThreadCachesForget() {
  pthread_mutex_lock(&gCachesLock);
  for (ThreadCache* c = gCaches; c; c = c->next) {
    for (PoolCache& pc : c->pool) {
      pc.recent = 0;
      SetCount(&pc, 0);
    }
  }
  pthread_mutex_unlock(&gCachesLock);
}

// One block of pool `pool` straight from its map.
static void* MapTakeOne(int pool, size_t length) {
  Place at;
  PoolLock(pool);
  uint32_t n = TakeSingles(gPools[pool], &at, 1);
  void* p = n ? StartAllocation(at.pool, at.index, 1, length) : nullptr;
  PoolUnlock(pool);
  return p;
}

// Hands out the latest of the recent blocks (there is one) and ends the owner's use of the
// cache. The block was handed out before, so its header's back pointer stands.
static inline void* TakeRecent(ThreadCache* c, PoolCache& pc, size_t length) {
  const RecentBlock& r = pc.recentBlocks[--pc.recent];
  BlockHeader* h = r.header;
  uint8_t* live = r.live;
  SetCount(&pc, pc.count - 1);
  OwnerDone(c);
  h->fill = static_cast<uint32_t>(length);  // at most a payload limit (32 bits)
  h->guard = kPoolGuard;
  *live = 1;
  return h + 1;
}

// Fetching ahead. Cached blocks are handed out lowest first, and records made together are
// mostly released together and in the same order: the block a few places on is most likely one
// of the next handed out, or released. Fetching its lines now (on an allocation those that a
// request of this length writes, at most four; on a release the first two, which hold what its
// owner reads last) hides the wait for memory once the blocks in use outgrow the processor's
// caches. A wrong guess costs a transfer, nothing else.
constexpr uint32_t kFetchAheadBlocks = 8;
constexpr size_t kFetchAheadBytes = 256;

static inline void FetchAhead(const MMSPool* p, uint32_t idx, size_t bytes) {
  if (idx + kFetchAheadBlocks >= p->total) return;
  const uint8_t* at = BlockStart(p, idx + kFetchAheadBlocks);
  if (bytes > kFetchAheadBytes) bytes = kFetchAheadBytes;
  for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(at + b, 1, 3);
}

// Files a released block of this thread's cache among the recent ones (there is room).
static inline void PutRecent(PoolCache& pc, MMSPool* p, uint32_t idx) {
  FetchAhead(p, idx, p->blockSize < 128 ? p->blockSize : 128);
  BlockHeader* h = reinterpret_cast<BlockHeader*>(BlockStart(p, idx));
  h->guard = kFreedGuard;
  uint8_t* live = LiveByte(p, idx);
  *live = 0;
  pc.recentBlocks[pc.recent++] = {h, live, (p->record << kRecordShift) + idx};
  SetCount(&pc, pc.count + 1);
}

// A block for a request of pool `pool`: this thread's lowest cached block, the cache refilled
// from the pool's lowest free blocks when empty, or straight from the pool while another thread
// empties the cache; null when the pool has no free block.
static void* CacheTake(int pool, size_t length) {
  ThreadCache* c = ThreadCacheGet();
  if (!c) return MapTakeOne(pool, length);
  if (!OwnerBegin(c)) return MapTakeOne(pool, length);  // a drain has the cache
  PoolCache& pc = c->pool[pool];
  if (pc.recent) return TakeRecent(c, pc, length);
  uint32_t bit;
  if (!CacheReady(pc, pool)) {
    OwnerDone(c);
    return MapTakeOne(pool, length);
  }
  if (pc.count == 0 && __atomic_load_n(&gShared[pool].freeBlocks, __ATOMIC_RELAXED) != 0) {
    Place taken[kMaxBatch];
    PoolLock(pool);
    uint32_t n = TakeSingles(gPools[pool], taken, gShared[pool].batch);
    PoolUnlock(pool);
    for (uint32_t k = 0; k < n; k++)
      CacheMark(pc, (taken[k].pool->record << kRecordShift) + taken[k].index);
    SetCount(&pc, n);
  }
  if (pc.count == 0) {
    OwnerDone(c);
    return nullptr;
  }
  bit = CacheLowest(pc);
  CacheUnmark(pc, bit);
  SetCount(&pc, pc.count - 1);
  OwnerDone(c);
  MMSPool* p = CacheRecord(pool, bit);
  const uint32_t idx = CacheIndex(bit);
  FetchAhead(p, idx, kHeaderSize + length);
  return StartAllocation(p, idx, 1, length);
}

// Puts a released block of a cached pool into this thread's cache; false when it cannot.
[[maybe_unused]] static bool CachePut(const Place& at) {
  ThreadCache* c = ThreadCacheGet();
  if (!c || !OwnerBegin(c)) return false;
  int pool = at.pool->index;
  PoolCache& pc = c->pool[pool];
  uint32_t cap = at.pool->recentCap;
  if (pc.recent >= cap) {
    if (!CacheReady(pc, pool)) {
      OwnerDone(c);
      return false;
    }
    // The older half of the recent blocks moves on to the bitmap; a full cache gives its
    // highest blocks back.
    uint32_t older = pc.recent - cap / 2;
    for (uint32_t k = 0; k < older; k++) CacheMark(pc, pc.recentBlocks[k].bit);
    memmove(pc.recentBlocks, pc.recentBlocks + older, sizeof(RecentBlock) * (pc.recent - older));
    pc.recent -= older;
    if (pc.count >= gShared[pool].cacheCap) CacheGiveBack(pc, pool, gShared[pool].batch, false);
  }
  PutRecent(pc, at.pool, at.index);
  OwnerDone(c);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Placement

// A single block of pool i: from the thread cache for a small pool, else from the map.
static void* TakeSingle(int i, size_t length) {
  return i < kCachedPools ? CacheTake(i, length) : MapTakeOne(i, length);
}

static void ReportFullOnce(int i, const char* who) {
  if (__atomic_load_n(&gPools[i]->reported, __ATOMIC_RELAXED)) return;
  PoolLock(i);
  bool first = !gPools[i]->reported;
  gPools[i]->reported = 1;
  PoolUnlock(i);
  if (first) GameLog("%s: %i\n", who, gPools[i]->blockSize);
}

// The text of a report, grown in a buffer of its own (none of the pools' blocks).
struct ReportText {
  char* text;
  size_t size, used;
  void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!text || used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text + used, size - used, format, args);
    va_end(args);
    if (n > 0)
      used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  }
};

static int PoolRunsLocked(const MMSPool* p, char* out, size_t size);
static size_t TotalFreeUnlocked();

// A report holds at most this much (one game-log entry), and each record's runs this much.
constexpr size_t kReportBytes = 30000;
constexpr size_t kReportRunBytes = 320;

// Pool 9 found no room for a request of pool `from` (under pool 9's lock). The request is
// counted; the first failure of a burst also makes the report, which the caller writes to the game
// log in one entry once the lock is released (and then frees): the request, the free blocks of
// the sub-pools and the parent, their runs, the total free, the call stack and the lockup line.
// full: an allocation (a reallocation reports the counts alone). Null when nothing is to be
// written.
[[maybe_unused]] static char* NoRoom(const char* who, int from, uint32_t blocks, bool full) {
  gFailed[from].fetch_add(1, std::memory_order_relaxed);
  int64_t now = ClockMonoUs();
  int64_t last = gLastFailureUs[from];
  gLastFailureUs[from] = now;
  if (last != kNoFailure && now - last >= 0 && now - last < kBurstGapUs) return nullptr;
  ReportText r = {static_cast<char*>(malloc(kReportBytes)), kReportBytes, 0};
  if (!r.text) return nullptr;
  r.text[0] = '\0';
  MMSPool* p = gPools[kLastPool];
  r.Put("%s: could not find requested %u blocks in pool %u\n", who, blocks, p->blockSize);
  r.Put("Subpool free blocks, total blocks:\n");
  for (uint32_t s = 0; s < p->subCount; s++) r.Put("%i, %u\n", p->subFree[s], p->sub[s]->total);
  if (!full) r.Put("\n");
  r.Put("Parent free blocks: %u\n", p->freeCount);
  if (full) {
    char runs[kReportRunBytes];
    r.Put("pool %u\n", p->blockSize);
    for (uint32_t s = 0; s <= p->subCount; s++) {
      const MMSPool* rec = s < p->subCount ? p->sub[s] : p;
      if (s < p->subCount)
        r.Put("sub pool %u\n", s);
      else
        r.Put("parent pool\n");
      PoolRunsLocked(rec, runs, sizeof runs);
      r.Put("total blocks, free blocks: %u, %u\n%s\n", rec->total, rec->freeCount, runs);
    }
    r.Put("Total Free: %i\n", static_cast<int>(TotalFreeUnlocked()));
    void* frames[20];
    int n = backtrace(frames, 20);
    char** names = backtrace_symbols(frames, n);
    r.Put("Callstack:\n");
    for (int i = 0; i < n; i++) r.Put("%s\n", names ? names[i] : "?");
    r.Put("------------------\n");
    free(names);
  }
  r.Put("LOCKUP: %d\n", 0);
  r.Put("%s: requests of pool %d that fail within a second of the last are counted, not reported\n",
        who, from);
  return r.text;
}

[[maybe_unused]] static void WriteReport(char* text) {
  if (!text) return;
  GameLog("%s", text);
  free(text);
}

// Chooses and takes a place for length bytes: the first pool that fits, overflowing into the
// larger ones; past pool 8 a run of pool 9. A pool is full only when neither its maps nor any
// thread's cache has a free block: before a request moves on, the caches give that pool's blocks
// back (a drain asks only the threads that hold some). Logs a full pool once ("<who>: <block
// size>"). tried: the first pool's cache was looked at already.
[[maybe_unused]] static void* PlaceNew(size_t length, const char* who, bool tried) {
  const int first = PoolFor(length);
  for (int i = first; i < kLastPool; i++) {
    void* p = tried ? nullptr : TakeSingle(i, length);
    tried = false;
    if (p) return p;
    if (i < kCachedPools) {
      DrainCaches(i);
      p = TakeSingle(i, length);
      if (p) return p;
    }
    ReportFullOnce(i, who);
  }
  uint32_t blocks = 0;
  PoolLock(kLastPool);
  void* p = TakeRun(gPools[kLastPool], length, &blocks);
  PoolUnlock(kLastPool);
  if (p) return p;
  // Blocks released into the caches meanwhile: every cache gives its blocks back (so that the
  // report counts every free block), and the request starts again from its own pool.
  DrainCaches(-1);
  for (int i = first; i < kLastPool; i++) {
    p = TakeSingle(i, length);
    if (p) return p;
  }
  PoolLock(kLastPool);
  p = TakeRun(gPools[kLastPool], length, &blocks);
  char* report = nullptr;
  if (!p) {
    SetStatus(MMS_ERR_NO_ROOM);
    report = NoRoom(who, first, blocks, true);
  }
  PoolUnlock(kLastPool);
  WriteReport(report);
  return p;
}

// The same under every pool's lock (a reallocation), from the maps alone. A cached pool whose
// maps are empty while `drained` (a bit per pool) does not name it yet ends the search: null with
// *drainOut set to the pool, whose caches the caller empties (with the locks released) before it
// tries again. *drainOut is -1 otherwise.
[[maybe_unused]] static void* PlaceLocked(size_t length, const char* who, uint32_t* blocksOut,
                                          uint32_t drained, int* drainOut) {
  *drainOut = -1;
  for (int i = PoolFor(length); i < kLastPool; i++) {
    Place at;
    if (TakeSingles(gPools[i], &at, 1)) return StartAllocation(at.pool, at.index, 1, length);
    if (i < kCachedPools && !(drained & (1u << i))) {
      *drainOut = i;
      return nullptr;
    }
    if (!gPools[i]->reported) {
      gPools[i]->reported = 1;
      GameLog("%s: %i\n", who, gPools[i]->blockSize);
    }
  }
  return TakeRun(gPools[kLastPool], length, blocksOut);
}

// ---------------------------------------------------------------------------------------------
// Without pools (MMS_Init failed or not run yet) blocks come from the system allocator, with a
// header of their own so that MMS_Free can tell them apart.

[[maybe_unused]] static void* SystemAlloc(size_t length) {
  if (!gFallbackReported.exchange(true)) {
    GameLog("MMS_Alloc(): memory pools not set up, using the system allocator\n");
  }
  if (length > SIZE_MAX - kHeaderSize) return nullptr;
  BlockHeader* h = static_cast<BlockHeader*>(malloc(length + kHeaderSize));
  if (!h) return nullptr;
  h->guard = kSystemGuard;
  h->fill = kFill;
  h->back = nullptr;
  return h + 1;
}

[[maybe_unused]] static void* SystemRealloc(void* ptr, size_t length) {
  if (length > SIZE_MAX - kHeaderSize) return nullptr;
  BlockHeader* h = static_cast<BlockHeader*>(ptr) - 1;
  BlockHeader* n = static_cast<BlockHeader*>(realloc(h, length + kHeaderSize));
  return n ? n + 1 : nullptr;
}

[[maybe_unused]] static void SystemFree(void* ptr) {
  BlockHeader* h = static_cast<BlockHeader*>(ptr) - 1;
  h->guard = kFreedGuard;
  free(h);
}

#if defined(ZQ_POOLS_MALLOC)
// Sanitizer builds: every block comes straight from malloc, so the sanitizers see each one.
void* MMS_Alloc(size_t length) { return malloc(length ? length : 1); }
int MMS_Free(void* ptr) {
  free(ptr);
  return 0;
}
void* MMS_Realloc(void* ptr, size_t length) {
  if (length == 0) {
    free(ptr);
    return nullptr;
  }
  return realloc(ptr, length);
}
#else
static __attribute__((noinline)) void* AllocSlow(size_t length) {
  if (!MMS_Ready()) return SystemAlloc(length);
  if (length <= kTableLimit) {
    int pool = gPoolOf[(length + 15) >> 4];
    if (pool < kCachedPools) {
      void* p = CacheTake(pool, length);
      return p ? p : PlaceNew(length, "MMS_Alloc", true);
    }
  }
  return PlaceNew(length, "MMS_Alloc", false);
}

static __attribute__((noinline)) int FreeSlow(void* ptr) {
  if (!ptr) return 0;
  if (!MMS_Ready()) {
    if (static_cast<BlockHeader*>(ptr)[-1].guard == kSystemGuard) {
      SystemFree(ptr);
    } else {
      ReportBadPointer("MMS_Free", ptr);
    }
    return 0;
  }
  Place at;
  switch (Lookup(ptr, &at)) {
    case kInPool: break;
    case kSystem: SystemFree(ptr); return 0;
    case kForeign: ReportBadPointer("MMS_Free", ptr); return 0;
  }
  int pool = at.pool->index;
  if (pool < kCachedPools && CachePut(at)) return 0;
  PoolLock(pool);
  int rc = IsLive(at.pool, at.index) ? ReleaseRange(at.pool, at.index, RunLength(at.pool, at.index))
                                     : -1;
  if (rc == 0) EndAllocation(at.pool, at.index);
  PoolUnlock(pool);
  if (rc != 0) ReportBadPointer("MMS_Free", ptr);
  return 0;
}

// The common cases first, with nothing but the thread's own cache touched: a request of a cached
// pool served from the recently released blocks of that pool, and the release of a live block of a
// cached pool while there is room among them. Everything else takes the paths above.
void* MMS_Alloc(size_t length) {
  ThreadCache* c = tCache;
  if (c && length <= kTableLimit) {
    int pool = gPoolOf[(length + 15) >> 4];  // no recent blocks while there are no pools
    if (pool < kCachedPools && OwnerBegin(c)) {
      PoolCache& pc = c->pool[pool];
      if (pc.recent) return TakeRecent(c, pc, length);
      OwnerDone(c);
    }
  }
  return AllocSlow(length);
}

int MMS_Free(void* ptr) {
  uintptr_t offset = reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(gBase);
  ThreadCache* c = tCache;
  if (offset < gRegionSize && c) {
    MMSPool* p = gGranule[offset >> kGranuleShift];
    // Below the record's blocks the difference wraps round to a huge value.
    size_t inBlocks =
        reinterpret_cast<uintptr_t>(ptr) - kHeaderSize - reinterpret_cast<uintptr_t>(p->blocks);
    size_t idx = inBlocks >> p->shift;
    int pool = p->index;
    if (pool < kCachedPools && (inBlocks & (p->blockSize - 1)) == 0 && idx < p->total &&
        *LiveByte(p, idx) && OwnerBegin(c)) {
      PoolCache& pc = c->pool[pool];
      if (pc.recent < p->recentCap) {
        PutRecent(pc, p, static_cast<uint32_t>(idx));
        OwnerDone(c);
        return 0;
      }
      OwnerDone(c);
    }
  }
  return FreeSlow(ptr);
}

static void LockAllPools() {
  for (int i = 0; i < MMS_POOL_COUNT; i++) PoolLock(i);
}

static void UnlockAllPools() {
  for (int i = MMS_POOL_COUNT - 1; i >= 0; i--) PoolUnlock(i);
}

void* MMS_Realloc(void* ptr, size_t length) {
  if (!ptr) return length ? MMS_Alloc(length) : nullptr;
  if (length == 0) {
    MMS_Free(ptr);
    return nullptr;
  }
  if (!MMS_Ready()) {
    if (static_cast<BlockHeader*>(ptr)[-1].guard == kSystemGuard) return SystemRealloc(ptr, length);
    ReportBadPointer("MMS_Realloc", ptr);
    return nullptr;
  }
  Place old;
  LookupResult kind = Lookup(ptr, &old);
  if (kind == kSystem) return SystemRealloc(ptr, length);
  if (kind == kForeign) {
    ReportBadPointer("MMS_Realloc", ptr);
    return nullptr;
  }
  // The new place is chosen from every free block, the old ones included: this thread's cache
  // gives its blocks back, and every pool stays locked until the move is done. When a pool's
  // maps have run empty, the other threads' caches give that pool's blocks back (with the locks
  // released and the old allocation the caller's meanwhile) and the choice starts again.
  uint32_t drained = 0;
  uint8_t* p = nullptr;
  char* report = nullptr;
  for (;;) {
    DrainOwnCache();
    LockAllPools();
    uint32_t oldRun = RunLength(old.pool, old.index);
    size_t oldLength = RequestedLength(old.pool, old.index);
    uint8_t* oldCaller = static_cast<uint8_t*>(ptr);
    // The old blocks are released first so that the new place may reuse them; their bytes stay
    // where they are until moved.
    if (!IsLive(old.pool, old.index) || ReleaseRange(old.pool, old.index, oldRun) != 0) {
      UnlockAllPools();
      ReportBadPointer("MMS_Realloc", ptr);
      return nullptr;
    }
    EndAllocation(old.pool, old.index);
    uint32_t blocks = 0;
    int drain = -1;
    p = static_cast<uint8_t*>(PlaceLocked(length, "MMS_Realloc", &blocks, drained, &drain));
    if (p) {
      if (p != oldCaller) memmove(p, oldCaller, oldLength < length ? oldLength : length);
      break;
    }
    // No place yet: the caller keeps the old allocation, untouched.
    TakeBlocks(old.pool, RunStartByWalk(old.pool, old.index), old.index, oldRun);
    StartAllocation(old.pool, old.index, oldRun, oldLength);
    if (drain < 0) {
      SetStatus(MMS_ERR_NO_ROOM);
      report = NoRoom("MMS_Realloc", PoolFor(length), blocks, false);
      break;
    }
    UnlockAllPools();
    drained |= 1u << drain;
    DrainCaches(drain);
  }
  UnlockAllPools();
  WriteReport(report);
  return p;
}
#endif

void* MMS_AllocZero(size_t length) {
  void* p = MMS_Alloc(length);
  if (p) memset(p, 0, length);
  return p;
}

void* MMS_Calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return MMS_AllocZero(count * size);
}

// ---------------------------------------------------------------------------------------------
// Reports: the caches give their blocks back first, so that every free block is counted.

static int AppendText(char* out, size_t size, size_t* used, const char* text) {
  size_t len = strlen(text);
  if (*used + len + 1 > size) return -1;
  memcpy(out + *used, text, len + 1);
  *used += len;
  return 0;
}

static int PoolRunsLocked(const MMSPool* p, char* out, size_t size) {
  size_t used = 0;
  out[0] = '\0';
  for (uint32_t i = 0; i < p->total; i += RunLen(p->map[i])) {
    char item[32];
    snprintf(item, sizeof item, "%c%u, ", RunUsed(p->map[i]) ? 'u' : 'f', RunLen(p->map[i]));
    if (AppendText(out, size, &used, item) != 0) {
      AppendText(out, size, &used, "...");
      return -1;
    }
  }
  return 0;
}

int MMS_PoolRuns(const MMSPool* p, char* out, size_t size) {
  if (!p || !out || size == 0) return -1;
  DrainCaches(-1);
  PoolLock(p->index);
  int rc = PoolRunsLocked(p, out, size);
  PoolUnlock(p->index);
  return rc;
}

unsigned MMS_PoolFreeBlocks(const MMSPool* p) {
  if (!p) return 0;
  DrainCaches(-1);
  PoolLock(p->index);
  unsigned n = p->freeCount;
  PoolUnlock(p->index);
  return n;
}

static int PoolDumpLocked(const MMSPool* p) {
  char runs[5000];
  PoolRunsLocked(p, runs, sizeof runs);
  GameLog("total blocks, free blocks: %i, %i\n", p->total, p->freeCount);
  GameLog("%s\n", runs);
  return 0;
}

// The sub-pools' runs, then the parent's (under the pool's lock).
static void PoolDumpAllLocked(const MMSPool* parent) {
  GameLog("pool %i\n", parent->blockSize);
  for (uint32_t s = 0; s < parent->subCount; s++) {
    GameLog("sub pool %i\n", s);
    PoolDumpLocked(parent->sub[s]);
  }
  GameLog("parent pool\n");
  PoolDumpLocked(parent);
}

int MMS_PoolDump(const MMSPool* p) {
  if (!p) return -1;
  DrainCaches(-1);
  PoolLock(p->index);
  PoolDumpLocked(p);
  PoolUnlock(p->index);
  return 0;
}

int MMS_PoolDumpAll(int index) {
  if (index < 0 || index >= MMS_POOL_COUNT || !gPools[index]) return -1;
  DrainCaches(-1);
  PoolLock(index);
  PoolDumpAllLocked(gPools[index]);
  PoolUnlock(index);
  return 0;
}

MMSPool* MMS_GetPool(int index) {
  return index >= 0 && index < MMS_POOL_COUNT ? gPools[index] : nullptr;
}

MMSPool* MMS_GetSubPool(int index, int sub) {
  MMSPool* p = MMS_GetPool(index);
  if (!p || sub < 0 || static_cast<uint32_t>(sub) >= p->subCount) return nullptr;
  return p->sub[sub];
}

// Free bytes of every pool, each read under its own lock (none may be held by the caller but
// pool 9's, which LogNoRoom holds: its counts are read as they stand).
static size_t TotalFreeUnlocked() {
  size_t total = 0;
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    if (!gPools[i]) continue;
    total +=
        size_t(__atomic_load_n(&gShared[i].freeBlocks, __ATOMIC_RELAXED)) * gPools[i]->blockSize;
  }
  return total;
}

size_t MMS_TotalFree() {
  DrainCaches(-1);
  size_t total = 0;
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    if (!gPools[i]) continue;
    PoolLock(i);
    total += size_t(gShared[i].freeBlocks) * gPools[i]->blockSize;
    PoolUnlock(i);
  }
  return total;
}

static size_t LargestFreeLocked(const MMSPool* p) {
  uint32_t best = 0;
  for (uint32_t i = 0; i < p->total; i += RunLen(p->map[i])) {
    if (!RunUsed(p->map[i]) && RunLen(p->map[i]) > best) best = RunLen(p->map[i]);
  }
  return size_t(best) * p->blockSize;
}

size_t MMS_PoolLargestFree(const MMSPool* p) {
  if (!p) return 0;
  DrainCaches(-1);
  PoolLock(p->index);
  size_t v = LargestFreeLocked(p);
  PoolUnlock(p->index);
  return v;
}

size_t MMS_LargestFree() {
  DrainCaches(-1);
  size_t best = 0;
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    MMSPool* p = gPools[i];
    if (!p) continue;
    PoolLock(i);
    for (uint32_t r = 0; r < gShared[i].records; r++) {
      size_t v = LargestFreeLocked(gShared[i].record[r]);
      if (v > best) best = v;
    }
    PoolUnlock(i);
  }
  return best;
}

int MMS_Report(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  DrainCaches(-1);
  memset(buffer, 0, size);
  size_t used = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (used >= size) return;
    int n = snprintf(buffer + used, size - used, fmt, args...);
    if (n > 0)
      used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  put("%s", "NOTE: Recompile with MMS_DEBUG >= MMS_DEBUG_1 to see high water marks per pool.\n\n");
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    MMSPool* p = gPools[i];
    if (!p) continue;
    PoolLock(i);
    uint32_t total = p->total, freeBlocks = p->freeCount;
    for (uint32_t s = 0; s < p->subCount; s++) {
      total += p->sub[s]->total;
      freeBlocks += p->sub[s]->freeCount;
    }
    PoolUnlock(i);
    double pct = total ? double(total - freeBlocks) / total * 100.0 : 0.0;
    put("%d B/block \\ %d blocks \\ %d bytes free \\ %f%% used\n", int(p->payloadLimit), int(total),
        int(freeBlocks * p->payloadLimit), pct);
    int marks = (int(pct) + 1) / 2;
    put("%s", "|");
    for (int k = 0; k < 50; k++) put("%c", k < marks ? '@' : '-');
    put("%s", "|\n\n");
  }
  char failures[400];
  MMS_DescribeFailures(failures, sizeof failures);
  put("%s\n", failures);
  return 0;
}

unsigned MMS_PoolMostUsed(int index) {
  if (index < 0 || index >= MMS_POOL_COUNT || !gPools[index]) return 0;
  PoolLock(index);
  unsigned total = 0;
  for (uint32_t r = 0; r < gShared[index].records; r++) total += gShared[index].record[r]->total;
  unsigned most = total - gShared[index].fewestFree;
  PoolUnlock(index);
  return most;
}

uint64_t MMS_FailedRequests(int index) {
  if (index >= MMS_POOL_COUNT) return 0;
  if (index >= 0) return gFailed[index].load(std::memory_order_relaxed);
  uint64_t total = 0;
  for (const auto& n : gFailed) total += n.load(std::memory_order_relaxed);
  return total;
}

int MMS_DescribeFailures(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  ReportText r = {buffer, size, 0};
  buffer[0] = '\0';
  uint64_t total = MMS_FailedRequests(-1);
  r.Put("%llu requests found no room", static_cast<unsigned long long>(total));
  const char* sep = " (";
  for (int i = 0; i < MMS_POOL_COUNT && total; i++) {
    uint64_t n = MMS_FailedRequests(i);
    if (!n || !gPools[i]) continue;
    r.Put("%s%u B: %llu", sep, gPools[i]->blockSize, static_cast<unsigned long long>(n));
    sep = ", ";
  }
  if (total) r.Put(")");
  return 0;
}

int MMS_CallerReport(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  snprintf(buffer, size, "Recompile with MMS_RECORD_CALLER defined to see caller descriptions.\n");
  return 0;
}
