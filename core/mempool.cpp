// Ten pools of fixed-size blocks. Each pool record (a parent, or one of up to 63 sub-pools of at
// most 8192 blocks) is one heap allocation holding the record, a block map, one descriptor per
// block and the blocks. The map tags runs of consecutive blocks in their first and last word
// with the run length (top bit set for a used run); used and free runs alternate. Sixteen
// section hints let a release find its run without walking the map from the start.
#include "core/mempool.h"

#include <execinfo.h>
#include <stdint.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/gamelog.h"
#include "core/thread.h"

const unsigned gMMSDefaultCounts[MMS_POOL_COUNT] = {29605, 95130, 6340, 8692, 15475,
                                                    1631,  524,   442,  21,   512};
const unsigned gMMSDefaultSizes[MMS_POOL_COUNT] = {32,   64,    128,   256,    512,
                                                   2048, 8192, 32768, 131072, 524288};

constexpr uint32_t kPoolGuard = 0x67452301u;
constexpr uint32_t kEndGuard = 0xefcdab89u;
constexpr uint32_t kSystemGuard = 0x5a17e3c5u;  // a block the system allocator served (no pools)
constexpr uint32_t kFreedGuard = 0xdeadf7eeu;
constexpr uint32_t kUsed = 0x80000000u;
constexpr uint32_t kFill = 0x23232323u;
constexpr uint32_t kHeaderSize = MMS_HEADER_SIZE;

struct MMSBlock {
  MMSPool* pool;
  uint32_t runLength;
  uint32_t live;  // 1 while this block starts an allocation
  uint32_t* mapWord;
  uint8_t* blockStart;
  uint8_t* caller;
  size_t requested;
};

// The 16 bytes in front of every caller pointer.
struct BlockHeader {
  uint32_t guard;
  uint32_t fill;
  MMSBlock* back;
};
static_assert(sizeof(BlockHeader) == MMS_HEADER_SIZE, "block header must be 16 bytes");

struct MMSPool {
  uint32_t guard;
  uint32_t blockSize;
  uint32_t payloadLimit;
  uint32_t shift;
  uint32_t total;
  uint32_t freeCount;
  uint32_t reported;
  uint32_t subCount;
  MMSPool* sub[MMS_MAX_SUBPOOLS];
  int32_t subFree[MMS_MAX_SUBPOOLS];
  int32_t* mirror;
  uint32_t sectionStart[MMS_SECTIONS];  // map indices
  uint32_t hint[MMS_SECTIONS];          // map indices; total means one past the end
  MMSBlock* desc;
  uint32_t* map;
  uint8_t* blocks;
  uint32_t* endGuard;
};

static MMSPool* gPools[MMS_POOL_COUNT];
static int gStatus;
static Mutex gMutex;
static std::atomic<bool> gFallbackReported;

int MMS_Status() { return gStatus; }
bool MMS_Ready() { return gPools[0] != nullptr; }

static uint32_t RunLen(uint32_t word) { return word & ~kUsed; }
static bool RunUsed(uint32_t word) { return (word & kUsed) != 0; }

// ---------------------------------------------------------------------------------------------
// Run bookkeeping

static void UpdateHints(MMSPool* p, uint32_t first, uint32_t last) {
  for (int k = 1; k < MMS_SECTIONS; k++) {
    uint32_t s = p->sectionStart[k];
    if (s == first) {
      p->hint[k] = first;
    } else if (s > last) {
      break;
    } else if (s > first) {
      p->hint[k] = last + 1;
    }
  }
}

static void TagRun(MMSPool* p, uint32_t first, uint32_t last, bool used) {
  uint32_t word = (last - first + 1) | (used ? kUsed : 0);
  p->map[first] = word;
  p->map[last] = word;
  UpdateHints(p, first, last);
}

static void SetFree(MMSPool* p, uint32_t freeCount) {
  p->freeCount = freeCount;
  if (p->mirror) *p->mirror = static_cast<int32_t>(freeCount);
}

// The first map index of the run that holds block idx.
static uint32_t FindRun(const MMSPool* p, uint32_t idx) {
  int k = MMS_SECTIONS - 1;
  while (k > 0 && p->hint[k] > idx) k--;
  uint32_t i = p->hint[k];
  for (;;) {
    uint32_t n = RunLen(p->map[i]);
    if (idx < i + n) return i;
    i += n;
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
  SetFree(p, p->freeCount + count);
}

static void* StartAllocation(MMSPool* p, uint32_t idx, uint32_t runLength, size_t length) {
  MMSBlock* d = &p->desc[idx];
  d->runLength = runLength;
  d->requested = length;
  d->live = 1;
  BlockHeader* h = reinterpret_cast<BlockHeader*>(d->blockStart);
  h->guard = kPoolGuard;
  h->back = d;
  return d->caller;
}

// ---------------------------------------------------------------------------------------------
// Pool records

static int PoolCreate(MMSPool** out, uint32_t blockSize, uint32_t count, uint32_t shift) {
  *out = nullptr;
  if (count < 16) {
    gStatus = MMS_ERR_TOO_FEW_BLOCKS;
    return gStatus;
  }
  if (blockSize <= kHeaderSize) {
    gStatus = MMS_ERR_BLOCK_SIZE;
    return gStatus;
  }
  size_t mapOffset = sizeof(MMSPool);
  size_t descOffset = (mapOffset + sizeof(uint32_t) * count + 15) & ~size_t(15);
  size_t blockOffset = (descOffset + sizeof(MMSBlock) * count + 15) & ~size_t(15);
  size_t guardOffset = blockOffset + size_t(blockSize) * count;
  uint8_t* base = static_cast<uint8_t*>(calloc(1, guardOffset + sizeof(uint32_t)));
  if (!base) {
    gStatus = MMS_ERR_HEAP;
    return gStatus;
  }
  MMSPool* p = reinterpret_cast<MMSPool*>(base);
  p->guard = kPoolGuard;
  p->blockSize = blockSize;
  p->payloadLimit = blockSize - kHeaderSize;
  p->shift = shift;
  p->total = count;
  p->freeCount = count;
  p->map = reinterpret_cast<uint32_t*>(base + mapOffset);
  p->desc = reinterpret_cast<MMSBlock*>(base + descOffset);
  p->blocks = base + blockOffset;
  p->endGuard = reinterpret_cast<uint32_t*>(base + guardOffset);
  *p->endGuard = kEndGuard;
  memset(p->blocks, '#', size_t(blockSize) * count);
  for (int k = 0; k < MMS_SECTIONS; k++) {
    p->sectionStart[k] = k * (count / MMS_SECTIONS);
    p->hint[k] = (k == 0 || p->sectionStart[k] == 0) ? 0 : count;
  }
  p->map[0] = count;
  p->map[count - 1] = count;
  for (uint32_t i = 0; i < count; i++) {
    MMSBlock* d = &p->desc[i];
    d->pool = p;
    d->runLength = 1;
    d->mapWord = &p->map[i];
    d->blockStart = p->blocks + size_t(i) * blockSize;
    d->caller = d->blockStart + kHeaderSize;
    BlockHeader* h = reinterpret_cast<BlockHeader*>(d->blockStart);
    h->guard = kPoolGuard;
    h->back = d;
  }
  *out = p;
  return MMS_OK;
}

static void FreeAllPools() {
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    MMSPool* p = gPools[i];
    if (!p) continue;
    for (uint32_t s = 0; s < p->subCount; s++) free(p->sub[s]);
    free(p);
    gPools[i] = nullptr;
  }
}

int MMS_Init(const unsigned counts[MMS_POOL_COUNT], unsigned sizes[MMS_POOL_COUNT]) {
  memset(gPools, 0, sizeof gPools);
  gStatus = MMS_OK;
  if (MutexInit(&gMutex) != MUTEX_OK) {
    gStatus = MMS_ERR_MUTEX;
    GameLogLockup(0);
    return gStatus;
  }
  uint32_t shifts[MMS_POOL_COUNT];
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    uint32_t shift = 0;
    while (shift < 31 && (2u << shift) <= sizes[i]) shift++;
    shifts[i] = shift;
    sizes[i] = 1u << shift;
    if (i >= 2 && sizes[i] <= sizes[i - 1]) {
      gStatus = MMS_ERR_BLOCK_SIZE;
      GameLogLockup(0);
      return gStatus;
    }
  }
  for (int i = 0; i < MMS_POOL_COUNT; i++) {
    uint32_t count = counts[i];
    const uint32_t subpoolBlocks = MMS_SUBPOOL_BLOCKS;
    uint32_t subs = count ? (count - 1) / subpoolBlocks : 0;
    int status = MMS_OK;
    if (subs > MMS_MAX_SUBPOOLS) {
      status = gStatus = MMS_ERR_TOO_MANY_SUBPOOLS;
    } else {
      status = PoolCreate(&gPools[i], sizes[i], subs ? subpoolBlocks : count, shifts[i]);
    }
    uint32_t remaining = count - (subs ? subpoolBlocks : count);
    for (uint32_t s = 0; status == MMS_OK && s < subs; s++) {
      MMSPool* parent = gPools[i];
      uint32_t n = remaining < subpoolBlocks ? remaining : subpoolBlocks;
      status = PoolCreate(&parent->sub[s], sizes[i], n, shifts[i]);
      if (status != MMS_OK) break;
      parent->subCount = s + 1;
      parent->subFree[s] = static_cast<int32_t>(n);
      parent->sub[s]->mirror = &parent->subFree[s];
      remaining -= n;
    }
    if (status != MMS_OK) {
      GameLogLockup(0);
      FreeAllPools();
      return gStatus;
    }
  }
  gStatus = MMS_OK;
  return 0;
}

int MMS_InitDefault() {
  unsigned sizes[MMS_POOL_COUNT];
  memcpy(sizes, gMMSDefaultSizes, sizeof sizes);
  return MMS_Init(gMMSDefaultCounts, sizes);
}

int MMS_Shutdown() {
  FreeAllPools();
  MutexDestroy(&gMutex);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reports

static int AppendText(char* out, size_t size, size_t* used, const char* text) {
  size_t len = strlen(text);
  if (*used + len + 1 > size) return -1;
  memcpy(out + *used, text, len + 1);
  *used += len;
  return 0;
}

int MMS_PoolRuns(const MMSPool* p, char* out, size_t size) {
  if (!p || !out || size == 0) return -1;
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

unsigned MMS_PoolFreeBlocks(const MMSPool* p) { return p ? p->freeCount : 0; }

int MMS_PoolDump(const MMSPool* p) {
  if (!p) return -1;
  char runs[5000];
  MMS_PoolRuns(p, runs, sizeof runs);
  GameLog("total blocks, free blocks: %i, %i\n", p->total, p->freeCount);
  GameLog("%s\n", runs);
  return 0;
}

int MMS_PoolDumpAll(int index) {
  if (index < 0 || index >= MMS_POOL_COUNT || !gPools[index]) return -1;
  MMSPool* p = gPools[index];
  GameLog("pool %i\n", p->blockSize);
  for (uint32_t s = 0; s < p->subCount; s++) {
    GameLog("sub pool %i\n", s);
    MMS_PoolDump(p->sub[s]);
  }
  GameLog("parent pool\n");
  MMS_PoolDump(p);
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

size_t MMS_TotalFree() {
  size_t total = 0;
  for (MMSPool* p : gPools) {
    if (!p) continue;
    size_t blocks = p->freeCount;
    for (uint32_t s = 0; s < p->subCount; s++) blocks += p->sub[s]->freeCount;
    total += blocks * p->blockSize;
  }
  return total;
}

size_t MMS_PoolLargestFree(const MMSPool* p) {
  if (!p) return 0;
  uint32_t best = 0;
  for (uint32_t i = 0; i < p->total; i += RunLen(p->map[i])) {
    if (!RunUsed(p->map[i]) && RunLen(p->map[i]) > best) best = RunLen(p->map[i]);
  }
  return size_t(best) * p->blockSize;
}

size_t MMS_LargestFree() {
  size_t best = 0;
  for (MMSPool* p : gPools) {
    if (!p) continue;
    size_t v = MMS_PoolLargestFree(p);
    if (v > best) best = v;
    for (uint32_t s = 0; s < p->subCount; s++) {
      v = MMS_PoolLargestFree(p->sub[s]);
      if (v > best) best = v;
    }
  }
  return best;
}

int MMS_Report(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  memset(buffer, 0, size);
  size_t used = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (used >= size) return;
    int n = snprintf(buffer + used, size - used, fmt, args...);
    if (n > 0) used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  put("%s", "NOTE: Recompile with MMS_DEBUG >= MMS_DEBUG_1 to see high water marks per pool.\n\n");
  for (MMSPool* p : gPools) {
    if (!p) continue;
    uint32_t total = p->total, freeBlocks = p->freeCount;
    for (uint32_t s = 0; s < p->subCount; s++) {
      total += p->sub[s]->total;
      freeBlocks += p->sub[s]->freeCount;
    }
    double pct = total ? double(total - freeBlocks) / total * 100.0 : 0.0;
    put("%d B/block \\ %d blocks \\ %d bytes free \\ %f%% used\n", int(p->payloadLimit), int(total),
        int(freeBlocks * p->payloadLimit), pct);
    int marks = (int(pct) + 1) / 2;
    put("%s", "|");
    for (int i = 0; i < 50; i++) put("%c", i < marks ? '@' : '-');
    put("%s", "|\n\n");
  }
  return 0;
}

int MMS_CallerReport(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  snprintf(buffer, size, "Recompile with MMS_RECORD_CALLER defined to see caller descriptions.\n");
  return 0;
}

[[maybe_unused]] static void LogCallStack() {
  void* frames[20];
  int n = backtrace(frames, 20);
  char** names = backtrace_symbols(frames, n);
  GameLog("Callstack:\n");
  for (int i = 0; i < n; i++) GameLog("%s\n", names ? names[i] : "?");
  GameLog("------------------\n");
  free(names);
}

[[maybe_unused]] static void LogNoRoom(const char* who, uint32_t blocks, bool full) {
  MMSPool* p = gPools[MMS_POOL_COUNT - 1];
  GameLog("%s: could not find requested %i blocks in pool %i\n", who, blocks, p->blockSize);
  GameLog("Subpool free blocks, total blocks:\n");
  for (uint32_t s = 0; s < p->subCount; s++) GameLog("%i, %i\n", p->subFree[s], p->sub[s]->total);
  if (!full) GameLog("\n");
  GameLog("Parent free blocks: %i\n", p->freeCount);
  if (full) {
    MMS_PoolDumpAll(MMS_POOL_COUNT - 1);
    GameLog("Total Free: %i\n", static_cast<int>(MMS_TotalFree()));
    LogCallStack();
  }
  GameLogLockup(0);
}

// ---------------------------------------------------------------------------------------------
// Placement

[[maybe_unused]] static int PoolFor(size_t length) {
  for (int i = 0; i < MMS_POOL_COUNT - 1; i++) {
    if (gPools[i]->payloadLimit >= length) return i;
  }
  return MMS_POOL_COUNT - 1;
}

[[maybe_unused]] static void* TakeSingle(MMSPool* parent, size_t length) {
  MMSPool* p = nullptr;
  for (uint32_t s = 0; s < parent->subCount && !p; s++) {
    if (parent->subFree[s] != 0) p = parent->sub[s];
  }
  if (!p && parent->freeCount != 0) p = parent;
  if (!p) return nullptr;
  uint32_t i = 0;
  while (RunUsed(p->map[i])) i += RunLen(p->map[i]);
  TakeBlocks(p, i, i, 1);
  return StartAllocation(p, i, 1, length);
}

// Best fit: a free run of exactly the size at once, else the smallest larger one (first wins).
[[maybe_unused]] static int64_t BestFit(const MMSPool* p, uint32_t blocks) {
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

[[maybe_unused]] static void* TakeRun(MMSPool* parent, size_t length, uint32_t* blocksOut) {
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

// Chooses and takes a place for length bytes; logs a full pool once ("<who>: <block size>").
[[maybe_unused]] static void* Place(size_t length, const char* who, uint32_t* blocksOut) {
  for (int i = PoolFor(length); i < MMS_POOL_COUNT - 1; i++) {
    void* p = TakeSingle(gPools[i], length);
    if (p) return p;
    if (!gPools[i]->reported) {
      gPools[i]->reported = 1;
      GameLog("%s: %i\n", who, gPools[i]->blockSize);
    }
  }
  return TakeRun(gPools[MMS_POOL_COUNT - 1], length, blocksOut);
}

// ---------------------------------------------------------------------------------------------
// Pointers handed out

enum LookupResult { kInPool, kSystem, kForeign };

// Finds the descriptor of a pointer handed out by the pools, checking the block header and that
// the block still starts a live allocation.
[[maybe_unused]] static LookupResult Lookup(void* ptr, MMSBlock** out) {
  uint8_t* c = static_cast<uint8_t*>(ptr);
  for (MMSPool* parent : gPools) {
    if (!parent) continue;
    for (uint32_t s = 0; s <= parent->subCount; s++) {
      MMSPool* p = s < parent->subCount ? parent->sub[s] : parent;
      uint8_t* end = p->blocks + size_t(p->total) * p->blockSize;
      if (c < p->blocks || c >= end) continue;
      size_t offset = static_cast<size_t>(c - p->blocks);
      if ((offset & (p->blockSize - 1)) != kHeaderSize) return kForeign;
      MMSBlock* d = &p->desc[offset >> p->shift];
      const BlockHeader* h = reinterpret_cast<const BlockHeader*>(d->blockStart);
      if (h->guard != kPoolGuard || h->back != d || !d->live) return kForeign;
      *out = d;
      return kInPool;
    }
  }
  const BlockHeader* h = reinterpret_cast<const BlockHeader*>(c - kHeaderSize);
  return h->guard == kSystemGuard ? kSystem : kForeign;
}

[[maybe_unused]] static int Release(MMSBlock* d) {
  MMSPool* p = d->pool;
  uint32_t at = static_cast<uint32_t>(d - p->desc);
  uint32_t u0 = FindRun(p, at);
  if (!RunUsed(p->map[u0]) || at + d->runLength > u0 + RunLen(p->map[u0])) return -1;
  ReleaseBlocks(p, u0, at, d->runLength);
  d->live = 0;
  return 0;
}

[[maybe_unused]] static void ReportBadPointer(const char* who, void* ptr) {
  GameLog("%s(): %p was not handed out by the memory pools or was released already\n", who, ptr);
  GameLogLockup(0);
}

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

#if defined(ZQ_SANITIZE)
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
void* MMS_Alloc(size_t length) {
  if (!MMS_Ready()) return SystemAlloc(length);
  MutexLockWait(&gMutex);
  uint32_t blocks = 0;
  void* p = Place(length, "MMS_Alloc", &blocks);
  if (!p) {
    gStatus = MMS_ERR_NO_ROOM;
    LogNoRoom("MMS_Alloc", blocks, true);
  }
  MutexUnlock(&gMutex);
  return p;
}

int MMS_Free(void* ptr) {
  if (!ptr) return 0;
  if (!MMS_Ready()) {
    if (static_cast<BlockHeader*>(ptr)[-1].guard == kSystemGuard) {
      SystemFree(ptr);
    } else {
      ReportBadPointer("MMS_Free", ptr);
    }
    return 0;
  }
  MutexLockWait(&gMutex);
  MMSBlock* d = nullptr;
  switch (Lookup(ptr, &d)) {
    case kInPool:
      if (Release(d) != 0) ReportBadPointer("MMS_Free", ptr);
      break;
    case kSystem:
      SystemFree(ptr);
      break;
    case kForeign:
      ReportBadPointer("MMS_Free", ptr);
      break;
  }
  return MutexUnlock(&gMutex);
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
  MutexLockWait(&gMutex);
  MMSBlock* old = nullptr;
  LookupResult kind = Lookup(ptr, &old);
  if (kind != kInPool) {
    void* result = nullptr;
    if (kind == kSystem) {
      result = SystemRealloc(ptr, length);
    } else {
      ReportBadPointer("MMS_Realloc", ptr);
    }
    MutexUnlock(&gMutex);
    return result;
  }
  // The old blocks are released first so that the new place may reuse them; their bytes stay
  // where they are until moved.
  MMSPool* oldPool = old->pool;
  uint32_t oldAt = static_cast<uint32_t>(old - oldPool->desc);
  uint32_t oldRun = old->runLength;
  size_t oldLength = old->requested;
  uint8_t* oldCaller = old->caller;
  if (Release(old) != 0) {
    ReportBadPointer("MMS_Realloc", ptr);
    MutexUnlock(&gMutex);
    return nullptr;
  }
  uint32_t blocks = 0;
  uint8_t* p = static_cast<uint8_t*>(Place(length, "MMS_Realloc", &blocks));
  if (p) {
    if (p != oldCaller) memmove(p, oldCaller, oldLength < length ? oldLength : length);
  } else {
    // No room: the caller keeps the old allocation, untouched.
    TakeBlocks(oldPool, FindRun(oldPool, oldAt), oldAt, oldRun);
    StartAllocation(oldPool, oldAt, oldRun, oldLength);
    gStatus = MMS_ERR_NO_ROOM;
    LogNoRoom("MMS_Realloc", blocks, false);
  }
  MutexUnlock(&gMutex);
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
