// Small helpers shared by the container modules (list, flaglist, tree, hashtable, flaghash,
// hashtable2d). Private to those modules: other code uses the containers' own headers.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "core/alloc.h"
#include "core/fileutil.h"
#include "core/strutil.h"

namespace containers {

inline void* AllocWith(AllocFn alloc, size_t size) { return alloc ? alloc(size) : malloc(size); }
inline void FreeWith(FreeFn freefn, void* ptr) {
  if (!ptr) return;
  if (freefn)
    freefn(ptr);
  else
    free(ptr);
}
inline void* AllocFrom(const Allocator& a, size_t size) { return AllocWith(a.alloc, size); }

// An owned copy of size bytes of data, zero-filled when data is null; null without memory.
inline void* CopyPayload(const Allocator& a, const void* data, size_t size) {
  void* copy = AllocFrom(a, size);
  if (!copy) return nullptr;
  if (data)
    memcpy(copy, data, size);
  else
    memset(copy, 0, size);
  return copy;
}

// A new zero-filled node {data, size, freefn} that owns a copy of its payload (size > 0) or
// borrows the pointer (size 0); null without memory.
template <class N>
inline N* NewPayloadNode(const Allocator& a, const void* data, int32_t size) {
  N* node = (N*)AllocFrom(a, sizeof(N));
  if (!node) return nullptr;
  memset(node, 0, sizeof(N));
  node->freefn = a.free;
  if (size == 0) {
    node->data = const_cast<void*>(data);
    return node;
  }
  node->data = CopyPayload(a, data, (size_t)size);
  if (!node->data) {
    FreeWith(node->freefn, node);
    return nullptr;
  }
  node->size = size;
  return node;
}

// White space of the text formats: TAB, LF, CR and space.
template <class C>
inline bool IsSpace(C c) {
  return c == 9 || c == 10 || c == 13 || c == 32;
}

// Line reading and CR/LF stripping for byte and wide text (the string routines).
inline int ReadToken(const char* text, int start, int end, char* buffer, int size, char delim) {
  return StrReadToken(text, start, end, buffer, size, delim);
}
inline int ReadToken(const wchar_t* text, int start, int end, wchar_t* buffer, int size,
                     wchar_t delim) {
  return WStrReadToken(text, start, end, buffer, size, delim);
}
inline void StripCrLf(char* text) { StrStripCrLf(text); }
inline void StripCrLf(wchar_t* text) { WStrStripCrLf(text); }

template <class C>
inline void TrimTrailingSpace(C* text) {
  size_t n = 0;
  while (text[n]) n++;
  while (n > 0 && IsSpace(text[n - 1])) text[--n] = 0;
}

// Reads a whole file with two zero bytes behind its contents; size excludes them.
// The FileLoad codes: 0, -1 bad argument, -2 missing or empty, -3 no memory, -5 short read.
inline int LoadFile(const char* path, AllocFn alloc, FreeFn freefn, char** out, size_t* size) {
  if (!path || !out) return -1;
  void* buffer = nullptr;
  int length = 0;
  int rc = FileLoad(path, &buffer, &length, alloc, freefn, 1);
  *out = rc == 0 ? (char*)buffer : nullptr;
  if (size) *size = rc == 0 && length >= 2 ? (size_t)length - 2 : 0;
  return rc;
}

}  // namespace containers
