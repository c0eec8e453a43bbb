// The MMS memory manager: ten pools of fixed-size blocks, laid out once at start-up in address
// space of their own (the system backs a page when a block on it is first used).
// Depends on: core/clock, core/gamelog, core/thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
  MMS_POOL_COUNT = 10,
  MMS_HEADER_SIZE = 16,  // every block starts with a 16-byte header, so blocks are 16-byte aligned
  MMS_MAX_SUBPOOLS = 63,
  MMS_SUBPOOL_BLOCKS = 8192,
  MMS_SECTIONS = 16,
};

// Status codes (MMS_Status).
enum {
  MMS_OK = 0,
  MMS_ERR_MUTEX = 1,
  MMS_ERR_TOO_MANY_SUBPOOLS = 3,
  MMS_ERR_TOO_FEW_BLOCKS = 4,
  MMS_ERR_HEAP = 5,
  MMS_ERR_BLOCK_SIZE = 6,
  MMS_ERR_NO_ROOM = 14,
};

struct MMSPool;

// The block counts and sizes of the game's ten pools.
extern const unsigned gMMSDefaultCounts[MMS_POOL_COUNT];
extern const unsigned gMMSDefaultSizes[MMS_POOL_COUNT];

int MMS_Init(const unsigned counts[MMS_POOL_COUNT], unsigned sizes[MMS_POOL_COUNT]);
// MMS_Init with the game's default counts and sizes.
int MMS_InitDefault();
int MMS_Shutdown();
// Debugging: pools made from now on have every block filled with '#' at once (the build option
// ZQ_MMS_FILL sets the default; off, a new pool costs almost nothing until it is used).
void MMS_SetFillNewPools(int on);
// One line for the game log: the blocks and block size of each pool and the bytes they hold.
int MMS_Describe(char* buffer, size_t size);
int MMS_Status();
bool MMS_Ready();

void* MMS_Alloc(size_t length);
void* MMS_AllocZero(size_t length);
void* MMS_Calloc(size_t count, size_t size);
void* MMS_Realloc(void* ptr, size_t length);
int MMS_Free(void* ptr);

// Diagnostics.
MMSPool* MMS_GetPool(int index);
MMSPool* MMS_GetSubPool(int index, int sub);
int MMS_PoolDump(const MMSPool* pool);
int MMS_PoolDumpAll(int index);
size_t MMS_TotalFree();
size_t MMS_PoolLargestFree(const MMSPool* pool);
size_t MMS_LargestFree();
int MMS_Report(char* buffer, size_t size);
// The most blocks of pool `index` in use at once since MMS_Init (blocks held in the threads'
// caches count as in use): what a pool sized for the same work needs.
unsigned MMS_PoolMostUsed(int index);
// Requests that found no room since MMS_Init, by the pool their size asks for first; -1: all
// pools. Such a request gets null; the first of a burst (failures of one pool less than a second
// apart) writes one report to the game log, the others are only counted.
uint64_t MMS_FailedRequests(int index);
// One line of those counts: "<n> requests found no room (<block size> B: <n>, ...)". MMS_Report
// ends with it, and MMS_Shutdown writes it to the game log.
int MMS_DescribeFailures(char* buffer, size_t size);
int MMS_CallerReport(char* buffer, size_t size);
// The run list of a pool record as MMS_PoolDump writes it ("u1, f2, ..."), for tests and reports.
int MMS_PoolRuns(const MMSPool* pool, char* out, size_t size);
unsigned MMS_PoolFreeBlocks(const MMSPool* pool);
