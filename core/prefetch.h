// Fetching a record into the caches ahead of its use: the walks over records that outgrow the
// caches (object updates, render lists) ask for a record a few steps before they reach it, so
// that its lines arrive together while the walk works on the nearer ones.
// Depends on: no other module.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Asks for the lines of bytes [at, at + bytes) (bytes > 0). Only a hint: it never faults, so the
// address may name memory that has been freed since it was taken. Inlined into the walks, so that
// the compiler cannot take the fetches for dead code.
__attribute__((always_inline)) inline void PrefetchSpan(uintptr_t at, size_t bytes) {
  const char* p = reinterpret_cast<const char*>(at);
  for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(p + offset);
  __builtin_prefetch(p + bytes - 1);  // the span need not start on a line
}
