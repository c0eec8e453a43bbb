// The allocator pair that containers and loaders carry, and the per-module allocation entry
// points that forward to the memory pools (each paired with MMS_Free).
// Depends on: core/mempool.
#pragma once
#include <stddef.h>

typedef void* (*AllocFn)(size_t size);
typedef void (*FreeFn)(void* ptr);

// A null member means malloc (respectively free); a zero-filled Allocator uses both.
struct Allocator {
  AllocFn alloc;
  FreeFn free;
};

int AllocatorSet(Allocator* a, AllocFn alloc, FreeFn free);
void* AllocatorAlloc(const Allocator* a, size_t size);
void AllocatorFree(const Allocator* a, void* ptr);

// X(name): plain (MMS_Alloc), Z(name): zero-filled, A(name): zero-filled array (count, size).
// clang-format off
#define ZQ_ALLOC_ENTRY_POINTS(X, Z, A) \
  X(MemAllocTrigger) Z(MemCallocTrigger) X(MemAllocFileAccess) X(MemAllocFileSave)          \
  Z(MemCallocFileSave) X(MemAllocFileList) X(MemAllocFileTest) X(MemAllocFile) X(MemAllocSys) \
  X(MemAllocWorkerBee) X(MemAllocPresets) X(MemAllocProgram) X(MemAllocScene)                \
  X(MemAllocSceneXml) X(MemAllocSceneFile) X(MemAllocSceneManager) X(MemAllocRes)             \
  X(MemAllocResParams) X(MemAllocObj) Z(MemCallocObj) X(MemAllocObjData) X(MemAllocColTree)    \
  X(MemAllocAnim) X(MemAllocAniAction) X(MemAllocHitFx) X(MemAllocHitFxKeys)                   \
  X(MemAllocHitFxObj) Z(MemCallocNBLoad) X(MemAllocPhys2D) A(MemCallocPhys2DLib)               \
  X(MemAllocRender) Z(MemCallocRender) Z(MemCallocRenderList) X(MemAllocShader)                \
  X(MemAllocShaderProg) X(MemAllocShaderText) X(MemAllocDraw) X(MemAllocFur)                   \
  X(MemAllocScreenshot) X(MemAllocPostFx) X(MemAllocToneMapping) X(MemAllocEnviron)            \
  X(MemAllocParticles) X(MemAllocImage) X(MemAllocGlcgz) X(MemAllocVideo) A(MemCallocVideo)    \
  X(MemAllocSound) X(MemAllocProfanity) X(MemAllocMenu) X(MemAllocCzqgui) X(MemAllocKeyboard)  \
  X(MemAllocJamma) X(MemAllocCard) X(MemAllocAdj) X(MemAllocAud) X(MemAllocSysInfo)           \
  X(MemAllocDiag)
// clang-format on

#define ZQ_DECLARE_PLAIN(name) void* name(size_t size);
#define ZQ_DECLARE_ARRAY(name) void* name(size_t count, size_t size);
ZQ_ALLOC_ENTRY_POINTS(ZQ_DECLARE_PLAIN, ZQ_DECLARE_PLAIN, ZQ_DECLARE_ARRAY)
#undef ZQ_DECLARE_PLAIN
#undef ZQ_DECLARE_ARRAY

// The pool-backed allocator pair of an entry point: {entry, MemFree}.
Allocator AllocatorPool(AllocFn entry);

// The free function paired with every entry point above: MMS_Free as a FreeFn (a null pointer
// is ignored).
void MemFree(void* ptr);
