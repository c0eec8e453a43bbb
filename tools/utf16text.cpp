// utf16text: writes UTF-8 text files as UTF-16 little-endian with a byte-order mark, the form
// the game reads its non-ASCII translations in (data/src/... to data/prod/...).
//
//   utf16text SOURCE TARGET [SOURCE TARGET ...]          write every target
//   utf16text --check SOURCE TARGET [SOURCE TARGET ...]  exit 1 when a target differs
//
// Bytes pass one to one into characters (line ends included); characters above U+FFFF become
// surrogate pairs. A source that is not valid UTF-8 (or starts with a byte-order mark of its
// own) is refused with its byte offset.
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

bool ReadFile(const char* path, std::string* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  out->clear();
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

void PutUnit(std::string* out, unsigned unit) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

// The UTF-16LE form of UTF-8 text; false (with the offset of the bad byte) when it is not UTF-8.
bool Convert(const std::string& in, std::string* out, size_t* bad) {
  out->clear();
  PutUnit(out, 0xFEFF);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const unsigned b = s[i];
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0 || i + extra >= n + (extra == 0)) {  // a bad lead byte, or cut short
      *bad = i;
      return false;
    }
    unsigned c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) {
      if ((s[i + k] & 0xC0) != 0x80) {
        *bad = i;
        return false;
      }
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    static const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ||
        (i == 0 && c == 0xFEFF)) {
      *bad = i;
      return false;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      PutUnit(out, 0xD800 | (c >> 10));
      PutUnit(out, 0xDC00 | (c & 0x3FF));
    } else {
      PutUnit(out, c);
    }
    i += 1 + extra;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool check = argc > 1 && strcmp(argv[1], "--check") == 0;
  if (check) first = 2;
  if (argc - first < 2 || (argc - first) % 2 != 0) {
    fprintf(stderr, "usage: utf16text [--check] SOURCE TARGET [SOURCE TARGET ...]\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i + 1 < argc; i += 2) {
    const char* source = argv[i];
    const char* target = argv[i + 1];
    std::string text, wide, present;
    size_t bad = 0;
    if (!ReadFile(source, &text)) {
      fprintf(stderr, "utf16text: cannot read %s\n", source);
      return 2;
    }
    if (!Convert(text, &wide, &bad)) {
      fprintf(stderr, "utf16text: %s is not UTF-8 text (byte %zu)\n", source, bad);
      return 2;
    }
    if (check) {
      if (!ReadFile(target, &present) || present != wide) {
        fprintf(stderr, "utf16text: %s is not the UTF-16 form of %s\n", target, source);
        status = 1;
      }
      continue;
    }
    FILE* f = fopen(target, "wb");
    if (!f || fwrite(wide.data(), 1, wide.size(), f) != wide.size() || fclose(f) != 0) {
      fprintf(stderr, "utf16text: cannot write %s\n", target);
      return 2;
    }
  }
  return status;
}
