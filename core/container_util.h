// Small helpers shared by the container modules (list, flaglist, tree, hashtable, flaghash,
// hashtable2d). Private to those modules: other code uses the containers' own headers.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "core/alloc.h"

namespace containers {

inline void* AllocWith(AllocFn alloc, size_t size) { return alloc ? alloc(size) : malloc(size); }
inline void FreeWith(FreeFn freefn, void* ptr) {
  if (!ptr) return;
  if (freefn) freefn(ptr);
  else free(ptr);
}
inline void* AllocFrom(const Allocator& a, size_t size) { return AllocWith(a.alloc, size); }

// White space of the text formats: TAB, LF, CR and space.
template <class C>
inline bool IsSpace(C c) {
  return c == 9 || c == 10 || c == 13 || c == 32;
}

// Copies text[start..] up to the delimiter, the end index or a zero into the zero-filled buffer
// (at most size - 1 characters) and returns where the next read starts (past the delimiter).
template <class C>
inline int ReadToken(const C* text, int start, int end, C* buffer, int size, C delimiter) {
  if (!text || !buffer || end <= 0 || size < 1) return 0;
  memset(buffer, 0, sizeof(C) * (size_t)size);
  int i = start;
  int n = 0;
  while (i < end && text[i] != 0 && text[i] != delimiter) {
    if (n < size - 1) buffer[n++] = text[i];
    i++;
  }
  if (i < end && text[i] == delimiter) i++;
  return i;
}

// Ends the text at its first CR or LF.
template <class C>
inline void StripCrLf(C* text) {
  for (; *text; text++) {
    if (*text == 13 || *text == 10) {
      *text = 0;
      return;
    }
  }
}

template <class C>
inline void TrimTrailingSpace(C* text) {
  size_t n = 0;
  while (text[n]) n++;
  while (n > 0 && IsSpace(text[n - 1])) text[--n] = 0;
}

// Reads a whole file into one buffer with `extra` zero bytes behind its contents.
// 0, -1 bad argument, -2 missing or empty, -3 no memory, -5 short read.
inline int LoadFile(const char* path, AllocFn alloc, FreeFn freefn, size_t extra, char** out,
                    size_t* size) {
  if (!path || !out) return -1;
  *out = nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return -2;
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length <= 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return -2;
  }
  char* buffer = (char*)AllocWith(alloc, (size_t)length + extra);
  if (!buffer) {
    fclose(f);
    return -3;
  }
  size_t got = fread(buffer, 1, (size_t)length, f);
  fclose(f);
  if (got != (size_t)length) {
    FreeWith(freefn, buffer);
    return -5;
  }
  memset(buffer + length, 0, extra);
  *out = buffer;
  if (size) *size = (size_t)length;
  return 0;
}

// UTF-16 units (little-endian, or big-endian with the flag) widened one to one into a new wide
// string; the last unit inside the byte count is taken for the terminator.
// 0, -1 bad argument, -4 no memory.
inline int Utf16ToWide(const unsigned char* data, size_t bytes, bool bigEndian, AllocFn alloc,
                       wchar_t** out) {
  if (!data || bytes < 2 || !out) return -1;
  size_t units = bytes / 2;
  wchar_t* wide = (wchar_t*)AllocWith(alloc, units * sizeof(wchar_t));
  if (!wide) return -4;
  for (size_t i = 0; i + 1 < units; i++) {
    unsigned lo = data[2 * i], hi = data[2 * i + 1];
    wide[i] = (wchar_t)(bigEndian ? (lo << 8 | hi) : (hi << 8 | lo));
  }
  wide[units - 1] = 0;
  *out = wide;
  return 0;
}

}  // namespace containers
