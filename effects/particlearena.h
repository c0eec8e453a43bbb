// Where the particle pools' arrays live: one reserved stretch of address space from which the
// arrays are carved in creation order, so that a frame's ageing walks its emitters' particles as
// one dense run of memory instead of blocks scattered over the memory pools. Freed ranges are kept
// by offset and merged with their neighbours; an allocation takes the lowest free range that fits,
// else the end, and a range freed at the end moves the end back. Pools are made and resized on
// either thread, so the arena has its own lock. When the stretch is used up, cannot be reserved,
// or in a sanitizer build (so that the sanitizers see every array) arrays come from
// MemAllocParticles, and Give hands those back to MemFree.
// Depends on: core/alloc, core/gamelog.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <mutex>

class ParticleArena {
 public:
  enum : size_t { kAlign = 64 };  // every range starts on a cache line
  // Reserves the address space (no memory) at the first Take.
  explicit ParticleArena(size_t reserve) : reserve_(reserve) {}
  ~ParticleArena();
  ParticleArena(const ParticleArena&) = delete;
  ParticleArena& operator=(const ParticleArena&) = delete;
  // bytes of memory (not zeroed), or null when neither the arena nor the allocator has room.
  void* Take(size_t bytes);
  // Gives back what Take returned for the same byte count; null is ignored.
  void Give(void* ptr, size_t bytes);
  // The process's arena of the particle pools.
  static ParticleArena& Pools();

 private:
  const size_t reserve_;
  std::mutex lock_;
  uint8_t* base_ = nullptr;
  bool reserveFailed_ = false;
  size_t top_ = 0;                 // the end of what has been carved
  std::map<size_t, size_t> free_;  // offset -> bytes, below top_, never adjacent to each other
};
