// Private to objects/: the line walk shared by the hit-effect and bone-effect text readers. A
// file's bytes are split at "\n"; empty lines vanish. A fault found in a file is logged once per
// kind and file, however often it occurs.
#pragma once
#include <stddef.h>
#include <string.h>

#include "core/gamelog.h"

// One line of a text buffer (not terminated).
struct ConfLine {
  const char* text;
  size_t length;
};

// Calls fn(line) for every non-empty line of [text, text + length); stops when fn returns false.
template <typename Fn>
inline void ConfForEachLine(const char* text, size_t length, Fn fn) {
  size_t at = 0;
  while (at < length) {
    const char* start = text + at;
    const void* nl = memchr(start, '\n', length - at);
    const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : length - at;
    at += n + 1;
    if (n == 0) continue;
    if (!fn(ConfLine{start, n})) break;
  }
}

// The faults a reader logs once per file.
enum {
  CONF_FAULT_NO_EQUALS = 0x1,
  CONF_FAULT_LONG_KEY = 0x2,
  CONF_FAULT_LONG_VALUE = 0x4,
  CONF_FAULT_UNKNOWN_WORD = 0x8,
  CONF_FAULT_STRAY_END = 0x10,
  CONF_FAULT_NOT_OPEN = 0x20,
};
struct ConfFaults {
  const char* who;   // the reading function's name
  const char* path;  // the file
  unsigned seen;
  void Note(unsigned fault, const char* what) {
    if (seen & fault) return;
    seen |= fault;
    GameLog("%s(): %s: %s\n", who, path, what);
  }
};

// Copies at most capacity - 1 bytes of [s, s + n) (stopping at a NUL byte) and terminates; true
// when it all fitted.
inline bool ConfCopy(char* out, size_t capacity, const char* s, size_t n) {
  size_t k = 0;
  while (k < n && s[k] && k + 1 < capacity) {
    out[k] = s[k];
    k++;
  }
  out[k] = 0;
  return k == n || !s[k];
}
