/*
 * Scans, splits, edits and converts text held in caller-supplied buffers, in 8-bit and wide forms
 * that often share one template. Positions are mostly plain indexes: a reader takes a start, fills
 * a zeroed buffer and returns where the next call should begin, so callers loop by feeding the
 * result back in. StrFindLineValue is built that way on StrReadToken. Most routines cut text that
 * is too long for the buffer and still terminate it, without reporting the cut. The integer-list
 * and digit-group writers use StrFormat, while ConsoleLog uses the standard printf language.
 */
#include "core/strutil.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include "core/list.h"
#include "core/strformat.h"

int StrIsSpace(int c) {
  // The mask brings a negative char into 0..255 before the comparison. Vertical tab and form feed
  // do not count as blanks here, unlike in isspace.
  c &= 0xFF;
  return (c == '\t' || c == '\n' || c == '\r' || c == ' ') ? 1 : 0;
}

int WCharIsSpace(wchar_t c) {
  return (c == L'\t' || c == L'\n' || c == L'\r' || c == L' ') ? 1 : 0;
}

// Gives a count to add to the pointer, not a pointer; null counts as 0.
int StrSkipSpace(const char* text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] && StrIsSpace(text[n])) n++;
  return n;
}

int WStrSkipSpace(const wchar_t* text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] && WCharIsSpace(text[n])) n++;
  return n;
}

int StrSkipNonSpace(const char* text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] && !StrIsSpace(text[n])) n++;
  return n;
}

int WStrSkipNonSpace(const wchar_t* text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] && !WCharIsSpace(text[n])) n++;
  return n;
}

template <typename Ch>
static void StripCrLf(Ch* text) {
  if (text == nullptr) return;
  // The length is measured first because the loop writes terminators as it goes. For a reader the
  // text ends at the first CR or LF: "ab\r\ncd" becomes "ab", with "cd" still lying behind it.
  size_t len = 0;
  while (text[len]) len++;
  for (size_t i = 0; i < len; i++) {
    if (text[i] == '\r' || text[i] == '\n') text[i] = 0;
  }
}

void StrStripCrLf(char* text) { StripCrLf(text); }
void WStrStripCrLf(wchar_t* text) { StripCrLf(text); }

// Trims in place and returns the new terminator, not the start: " hi " becomes "hi" and the result
// is text + 2. All-blank text becomes empty and returns text itself.
char* StrTrim(char* text) {
  if (text == nullptr) return nullptr;
  size_t len = strlen(text);
  size_t first = 0;
  while (first < len && StrIsSpace(text[first])) first++;
  size_t last = len;
  while (last > first && StrIsSpace(text[last - 1])) last--;
  size_t n = last - first;
  // The kept part overlaps its new place, so memmove is needed.
  memmove(text, text + first, n);
  text[n] = '\0';
  return text + n;
}

// Shared body of the token readers over 8-bit and wide text.
template <typename Ch>
static int ReadToken(const Ch* text, int start, int end, Ch* buffer, int size, Ch delimiter) {
  if (text == nullptr || buffer == nullptr || end <= 0 || size < 1 || start < 0) return 0;
  // Clearing the whole buffer supplies the terminator, since at most size - 1 characters are
  // stored after it.
  memset(buffer, 0, static_cast<size_t>(size) * sizeof(Ch));
  int i = start;
  int stored = 0;
  // The scan runs on to the delimiter even when the buffer is full, so a long token is cut but the
  // next call still starts at the next token.
  while (i < end && text[i] != 0 && text[i] != delimiter) {
    if (stored < size - 1) buffer[stored++] = text[i];
    i++;
  }
  // The delimiter is consumed, the terminator is not. On "a,b" with end 3, the first call returns
  // 2 and the second returns 3; calling again at 3 returns 3, which shows that nothing is left.
  if (i < end && text[i] != 0 && text[i] == delimiter) i++;
  return i;
}

int StrReadToken(const char* text, int start, int end, char* buffer, int size, int delimiter) {
  return ReadToken(text, start, end, buffer, size, static_cast<char>(delimiter));
}

int WStrReadToken(const wchar_t* text, int start, int end, wchar_t* buffer, int size,
                  wchar_t delimiter) {
  return ReadToken(text, start, end, buffer, size, delimiter);
}

// An odd count of quotes means the scan is inside a quoted part, where the delimiter is ordinary
// text. Quotes stay in the output and backslashes have no special meaning. With doubleQuotes set,
// "a,b",c split at ',' stores "a,b" with its quotes and returns 6.
int StrReadTokenQuoted(const char* text, int start, int end, char* buffer, int size, int delimiter,
                       int doubleQuotes, int singleQuotes) {
  if (text == nullptr || buffer == nullptr || end <= 0 || size < 1 || start < 0) return 0;
  memset(buffer, 0, static_cast<size_t>(size));
  char delim = static_cast<char>(delimiter);
  int doubles = 0;
  int singles = 0;
  int stored = 0;
  int i = start;
  while (i < end && text[i] != '\0') {
    char c = text[i];
    if (c == delim) {
      bool inside = (doubleQuotes && (doubles & 1)) || (singleQuotes && (singles & 1));
      if (!inside) return i + 1;
    }
    if (c == '"') doubles++;
    if (c == '\'') singles++;
    if (stored < size - 1) buffer[stored++] = c;
    i++;
  }
  return i;
}

// The blanks after the word are skipped too, so the result is the start of the next word. Starting
// on a blank gives an empty word. Bad arguments give -1 here, not 0 as in the token readers.
int StrReadWord(const char* text, int start, int end, char* buffer, int size) {
  if (text == nullptr || buffer == nullptr || size < 1 || start < 0 || end < 0) return -1;
  memset(buffer, 0, static_cast<size_t>(size));
  int i = start;
  int stored = 0;
  while (i < end && text[i] != '\0' && !StrIsSpace(text[i])) {
    if (stored < size - 1) buffer[stored++] = text[i];
    i++;
  }
  while (i < end && text[i] != '\0' && StrIsSpace(text[i])) i++;
  return i;
}

// For a word ended by a space or line feed, *last is the index of its final character; for one
// ended by the terminator, it is the terminator's index. In "ab cd", start 0 gives 1 and start 3
// gives 5. A tab does not end a word.
int StrWordEnd(const char* text, int start, int* last) {
  if (text == nullptr || last == nullptr || start < 0) return -1;
  size_t len = strlen(text);
  if (static_cast<size_t>(start) >= len) return -1;
  int i = start;
  while (text[i] != '\0' && text[i] != ' ' && text[i] != '\n') i++;
  *last = text[i] == '\0' ? i : i - 1;
  return 0;
}

// The terminator does not stop this search, so end must lie within the buffer; in return, c may be
// 0.
int StrFindCharFrom(const char* text, int start, int end, int c) {
  if (text == nullptr || end == 0 || end < start || start < 0) return -1;
  char ch = static_cast<char>(c);
  for (int i = start; i < end; i++) {
    if (text[i] == ch) return i;
  }
  return -1;
}

// Returns the index just after the matching line, so a caller can go on from there; -3 means no
// line matched, and out is then empty. With prefix "Port:" and skipBlanks 1, the line "Port: 80"
// stores "80". The match is on the first characters only and respects case.
int StrFindLineValue(const char* buffer, int length, int start, char* out, int outSize,
                     const char* prefix, int skipBlanks) {
  if (buffer == nullptr || out == nullptr || prefix == nullptr || length <= 0 || outSize < 1 ||
      start < 0) {
    return -1;
  }
  memset(out, 0, static_cast<size_t>(outSize));
  size_t prefixLen = strlen(prefix);
  // Lines longer than 255 characters are cut here, but StrReadToken still moves past all of them.
  char line[256];
  int pos = start;
  while (pos < length - 1 && buffer[pos] != '\0') {
    int next = StrReadToken(buffer, pos, length, line, sizeof line, '\n');
    // Guards against looping forever if the reader makes no progress.
    if (next <= pos) break;
    pos = next;
    // Removes the CR that a CR LF line end leaves behind, so it does not end up in the value.
    StrStripCrLf(line);
    if (strncmp(line, prefix, prefixLen) != 0) continue;
    const char* rest = line + prefixLen;
    if (skipBlanks == 1) {
      while (*rest == ' ' || *rest == '\t') rest++;
    }
    memcpy(out, rest, strnlen(rest, static_cast<size_t>(outSize - 1)));
    return pos;
  }
  return -3;
}

template <typename Ch>
static int SplitKeyValue(const Ch* text, const Ch* separator, Ch* key, int keySize, Ch* value,
                         int valueSize) {
  // Both outputs are optional. "a=1" split at "=" gives key "a", value "1" and result 1; without
  // the separator the value takes the whole text and the result is 0.
  if (text == nullptr || separator == nullptr) return -1;
  if (key != nullptr && keySize > 0) memset(key, 0, static_cast<size_t>(keySize) * sizeof(Ch));
  if (value != nullptr && valueSize > 0) {
    memset(value, 0, static_cast<size_t>(valueSize) * sizeof(Ch));
  }
  size_t len = StrLengthOf(text);
  size_t sepLen = StrLengthOf(separator);
  long at = sepLen ? StrFindIn(text, len, separator, sepLen) : -1;
  const Ch* valueStart = text;
  // The value starts after the separator only when key is given. With a null key, value receives
  // the whole text although the result is still 1.
  if (at >= 0 && key != nullptr) {
    size_t n = static_cast<size_t>(at);
    if (keySize > 0) {
      if (n > static_cast<size_t>(keySize - 1)) n = static_cast<size_t>(keySize - 1);
      memcpy(key, text, n * sizeof(Ch));
    }
    valueStart = text + at + sepLen;
  }
  if (value != nullptr && valueSize > 0) {
    size_t n = StrLengthOf(valueStart);
    if (n > static_cast<size_t>(valueSize - 1)) n = static_cast<size_t>(valueSize - 1);
    memcpy(value, valueStart, n * sizeof(Ch));
  }
  return at >= 0 ? 1 : 0;
}

int StrSplitKeyValue(const char* text, const char* separator, char* key, int keySize, char* value,
                     int valueSize) {
  return SplitKeyValue(text, separator, key, keySize, value, valueSize);
}

int WStrSplitKeyValue(const wchar_t* text, const wchar_t* separator, wchar_t* key, int keySize,
                      wchar_t* value, int valueSize) {
  return SplitKeyValue(text, separator, key, keySize, value, valueSize);
}

// Takes whichever of the two separators comes last, so mixed paths work; null means the path has
// neither.
static const char* LastSeparator(const char* path) {
  const char* a = strrchr(path, '/');
  const char* b = strrchr(path, '\\');
  return a > b ? a : b;
}

void StrPathFileName(const char* path, char* buffer, int size, int* length) {
  if (path == nullptr || buffer == nullptr || size <= 0) return;
  const char* sep = LastSeparator(path);
  const char* name = sep ? sep + 1 : path;
  size_t n = strlen(name);
  // This is the full name length, taken before the cut, so a value of size or more tells the
  // caller that the name was shortened.
  if (length) *length = static_cast<int>(n);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memset(buffer, 0, static_cast<size_t>(size));
  memcpy(buffer, name, n);
}

void StrPathDirName(const char* path, char* buffer, int size, int* length) {
  if (path == nullptr || buffer == nullptr || size <= 0) return;
  memset(buffer, 0, static_cast<size_t>(size));
  const char* sep = LastSeparator(path);
  size_t n = 0;
  if (sep != nullptr) {
    n = static_cast<size_t>(sep - path);
    if (n == 0) n = 1;  // a path in the top folder keeps its one separator
  }
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(buffer, path, n);
  // Unlike in StrPathFileName, this is the stored length plus the terminator: "a/b.txt" gives "a"
  // and 2, "/x" gives "/" and 2, and a path without a separator gives "" and 1.
  if (length) *length = static_cast<int>(n) + 1;
}

// dst must hold all of src and its terminator, as no size is passed. Converting in place works
// because each character is read before it is written.
int StrToCase(const char* src, char* dst, int upper) {
  if (src == nullptr || dst == nullptr) return -1;
  size_t i = 0;
  for (; src[i]; i++) {
    // toupper and tolower are undefined for negative values other than EOF, so the character goes
    // through unsigned char.
    unsigned char c = static_cast<unsigned char>(src[i]);
    dst[i] = static_cast<char>(upper ? toupper(c) : tolower(c));
  }
  dst[i] = '\0';
  return 0;
}

int WStrToCase(const wchar_t* src, wchar_t* dst, int upper) {
  if (src == nullptr || dst == nullptr) return -1;
  size_t i = 0;
  for (; src[i]; i++) {
    dst[i] = static_cast<wchar_t>(upper ? towupper(static_cast<wint_t>(src[i]))
                                        : towlower(static_cast<wint_t>(src[i])));
  }
  dst[i] = L'\0';
  return 0;
}

// Replaces every pattern in src while copying into dst (capacity chars including terminator).
// src and dst do not overlap here.
template <typename Ch>
static int ReplaceInto(const Ch* src, Ch* dst, size_t capacity, const Ch* pattern,
                       const Ch* replacement) {
  memset(dst, 0, capacity * sizeof(Ch));
  size_t patLen = StrLengthOf(pattern);
  size_t repLen = replacement ? StrLengthOf(replacement) : 0;
  // Capacity must be at least 1, or this would wrap around; ReplaceAll checks it.
  size_t room = capacity - 1;
  size_t out = 0;
  int count = 0;
  const Ch* p = src;
  while (*p && out < room) {
    bool match = true;
    // The comparison cannot run past the text, because the terminator differs from each character
    // of the pattern.
    for (size_t k = 0; k < patLen; k++) {
      if (p[k] != pattern[k]) {
        match = false;
        break;
      }
    }
    if (match) {
      // A replacement that does not fit is cut and still counted. Inserted text is not scanned
      // again: replacing "aa" with "b" in "aaa" gives "ba" and count 1.
      size_t n = repLen < room - out ? repLen : room - out;
      if (n) memcpy(dst + out, replacement, n * sizeof(Ch));
      out += n;
      p += patLen;
      count++;
    } else {
      dst[out++] = *p++;
    }
  }
  return count;
}

template <typename Ch>
static int ReplaceAll(const Ch* src, Ch* dst, size_t capacity, const Ch* pattern,
                      const Ch* replacement) {
  // An empty pattern would match everywhere without moving forward, so it is refused.
  if (src == nullptr || dst == nullptr || pattern == nullptr || pattern[0] == 0 || capacity < 1) {
    return -1;
  }
  // Only identical pointers take the copying path below; buffers that overlap in another way must
  // not be passed.
  if (src != dst) return ReplaceInto(src, dst, capacity, pattern, replacement);
  // Same buffer: work from a temporary copy of it.
  Ch* copy = static_cast<Ch*>(malloc(capacity * sizeof(Ch)));
  if (copy == nullptr) return -1;
  size_t n = 0;
  while (n < capacity - 1 && src[n]) n++;
  memcpy(copy, src, n * sizeof(Ch));
  copy[n] = 0;
  int count = ReplaceInto(copy, dst, capacity, pattern, replacement);
  free(copy);
  return count;
}

int StrReplaceAll(const char* src, char* dst, int size, const char* pattern,
                  const char* replacement) {
  if (size < 1) return -1;
  return ReplaceAll(src, dst, static_cast<size_t>(size), pattern, replacement);
}

int WStrReplaceAll(const wchar_t* src, wchar_t* dst, int sizeBytes, const wchar_t* pattern,
                   const wchar_t* replacement) {
  // The size is in bytes here, unlike in the 8-bit form, and is divided down to characters below.
  if (sizeBytes < static_cast<int>(sizeof(wchar_t))) return -1;
  return ReplaceAll(src, dst, static_cast<size_t>(sizeBytes) / sizeof(wchar_t), pattern,
                    replacement);
}

// Repeats the first period characters of src: "ab" with period 2 and n 5 gives "ababa". No
// terminator is written.
int StrRepeatFill(char* dst, const char* src, int n, int period) {
  if (dst == nullptr || src == nullptr || n < 0 || period <= 0) return -1;
  for (int i = 0; i < n; i++) dst[i] = src[i % period];
  return n;
}

int StrInsertEvery(char* text, int size, int c, int n, int fromRight) {
  return StrInsertGrouping(text, size, c, n, fromRight);
}

// A character that is no hex digit also gives 0, so callers cannot tell it from '0'.
int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

uint32_t StrHexToInt(const char* text) {
  if (text == nullptr) return 0;
  size_t len = strlen(text);
  // Only the full ten-character form has its "0x" removed. A shorter "0x1F" is read as four digits
  // in which 'x' counts as 0, which still gives 31.
  if (len == 10) {
    if (text[0] != '0' || text[1] != 'x') return 0;
    text += 2;
    len = 8;
  }
  // Eight digits fill 32 bits exactly, so the shifts below lose nothing.
  if (len < 1 || len > 8) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < len; i++) v = (v << 4) | static_cast<uint32_t>(HexDigitValue(text[i]));
  return v;
}

static bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Reads numbers and ranges in the order given, without sorting: "1-3,5" gives 1, 2, 3, 5 and "3-1"
// gives 3, 2, 1. Output stops at maximum, even in the middle of a range.
int StrParseIntList(const char* text, int* values, int maximum) {
  if (text == nullptr || values == nullptr || maximum <= 0) return 0;
  int n = 0;
  const char* p = text;
  while (n < maximum && *p) {
    p += StrSkipSpace(p);
    if (*p == '\0') break;
    const char* digits = p;
    if (*digits == '-' || *digits == '+') digits++;
    if (!IsDigitChar(*digits)) {
      p++;  // a character that starts no number is passed over
      continue;
    }
    int first = atoi(p);
    values[n++] = first;
    p = digits;
    while (IsDigitChar(*p)) p++;
    // A '-' directly after a number marks a range; one after a blank is read as the sign of the
    // next number.
    if (*p == '-') {
      const char* after = p + 1;
      after += StrSkipSpace(after);
      if (IsDigitChar(*after)) {
        int last = atoi(after);
        int step = last > first ? 1 : -1;
        // Stores only the values between the two ends. Because the end is then read as an item of
        // its own, chains work: "1-3-5" gives 1 to 5.
        for (long v = static_cast<long>(first) + step; v != last && n < maximum; v += step) {
          values[n++] = static_cast<int>(v);
        }
        p = after;  // the range's end is read as the next item
      } else {
        p++;
      }
    }
    while (*p == ',') p++;
  }
  return n;
}

// Runs must already be in rising order in values: 1, 2, 3, 5, 6 becomes "1-3,5,6", with a dash
// only from three members up. The result is 0 even when some pieces did not fit.
int StrFormatIntList(char* buffer, const int* values, int count, int size) {
  if (buffer == nullptr || size < 1) return -1;
  memset(buffer, 0, static_cast<size_t>(size));
  if (values == nullptr) return 0;
  int used = 0;
  for (int i = 0; i < count;) {
    int j = i;
    while (j + 1 < count && values[j + 1] == values[j] + 1) j++;
    char piece[48];
    int members = j - i + 1;
    if (members >= 3) {
      StrFormat(piece, sizeof piece, "%d-%d,", values[i], values[j]);
    } else if (members == 2) {
      StrFormat(piece, sizeof piece, "%d,%d,", values[i], values[j]);
    } else {
      StrFormat(piece, sizeof piece, "%d,", values[i]);
    }
    int len = static_cast<int>(strlen(piece));
    // The trailing comma counts too, so a single "1" needs a size of 3.
    if (used + len > size - 1) break;  // only whole pieces are written
    memcpy(buffer + used, piece, static_cast<size_t>(len));
    used += len;
    i = j + 1;
  }
  if (used > 0 && buffer[used - 1] == ',') buffer[used - 1] = '\0';
  return 0;
}

// The value as text with a separator between groups of three digits and one leading sign.
static int ThousandsText(int64_t value, char* text) {
  // Negating as unsigned also handles the smallest int64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[32];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int len = 0;
  if (value < 0) text[len++] = '-';
  for (int i = n - 1; i >= 0; i--) {
    text[len++] = digits[i];
    // i digits are still to come, so a comma goes in when that number is a multiple of three: in
    // 1234567 it follows the 1 (i = 6) and the 4 (i = 3).
    if (i > 0 && i % 3 == 0) text[len++] = ',';
  }
  text[len] = '\0';
  return len;
}

int StrFormatThousands(int64_t value, char* buffer, int size) {
  if (buffer == nullptr || size < 1) return -1;
  memset(buffer, 0, static_cast<size_t>(size));
  char text[40];
  int len = ThousandsText(value, text);
  // A short buffer keeps the leading part: 1234567 with size 6 gives "1,234", and the result is
  // still 0.
  if (len > size - 1) len = size - 1;
  memcpy(buffer, text, static_cast<size_t>(len));
  return 0;
}

int WStrFormatThousands(int64_t value, wchar_t* buffer, int size) {
  if (buffer == nullptr || size < 1) return -1;
  memset(buffer, 0, static_cast<size_t>(size) * sizeof(wchar_t));
  char text[40];
  int len = ThousandsText(value, text);
  if (len > size - 1) len = size - 1;
  for (int i = 0; i < len; i++) buffer[i] = static_cast<wchar_t>(text[i]);
  return 0;
}

// This one is not limited to a single digit: 12345 gives 12, while the three below give 3, 4 and
// 5.
int DigitThousands(int n) { return n / 1000; }
int DigitHundreds(int n) { return n / 100 - (n / 1000) * 10; }
int DigitTens(int n) { return n / 10 - (n / 100) * 10; }
int DigitUnits(int n) { return n % 10; }

// Picks three decimal digits, shift places from the right: 1234567 with shift 3 gives (1234567 %
// 1000000) / 1000 = 234. When n has no digits that high, the result is 0 and buffer is left
// untouched.
int StrFormatDigitGroup(char* buffer, int size, int n, int shift) {
  int64_t p = 1;
  for (int i = 0; i < shift; i++) p *= 10;
  const int64_t q = p * 1000;
  if (n < p) return 0;
  const int group = static_cast<int>((n % q) / p);
  StrFormat(buffer, size, "%d%d%d", group / 100, group / 10 % 10, group % 10);
  // Only leading zeros of the whole number turn into blanks: 1234567 with shift 6 gives "  1", but
  // 1005 with shift 0 keeps "005".
  if (size > 1 && n < q / 10) buffer[0] = ' ';
  if (size > 2 && n < q / 100) buffer[1] = ' ';
  return 1;
}

int StrNextWord(const char* text, int start, int end, char* out, int size) {
  if (text == nullptr || end <= 0 || out == nullptr || size < 1) return -1;
  memset(out, 0, static_cast<size_t>(size));
  auto delimiter = [](char c) { return c == '\n' || c == ' ' || c == '\0'; };
  // The range test comes first so that text is not read at or beyond end. A delimiter at start
  // gives an empty word and moves on by one.
  if (start >= end || delimiter(text[start])) return start + 1;
  int i = start;
  while (i < end && !delimiter(text[i])) i++;
  int n = i - start;
  if (n > size) n = size;
  memcpy(out, text + start, static_cast<size_t>(n));
  out[size - 1] = '\0';
  // The result may be end + 1 after the last word, so loops should test for start < end rather
  // than for equality.
  return i + 1;
}

static inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
static inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Sizes are in bytes. The last unit is taken as the terminator whatever its value. A null *out
// gets a new block that the caller then owns; otherwise *outSize must state the size of the
// caller's buffer.
int StrUtf16ToWide(const void* data, int bytes, wchar_t** out, int* outSize, AllocFn alloc,
                   FreeFn freeFn) {
  if (data == nullptr || bytes < 2 || out == nullptr) return -1;
  if (*out != nullptr && outSize == nullptr) return -2;
  if (bytes % 2 != 0) return STR_UTF_MALFORMED;
  const unsigned char* b = static_cast<const unsigned char*>(data);
  int units = bytes / 2;
  auto unitAt = [b](int i) -> uint32_t {
    // Assembling each unit from bytes reads little-endian data on any machine and does not need
    // data to be aligned.
    return static_cast<uint32_t>(b[2 * i]) | (static_cast<uint32_t>(b[2 * i + 1]) << 8);
  };
  // Every unit but the last becomes a character; a surrogate pair becomes one character.
  for (int i = 0; i < units - 1; i++) {
    uint32_t u = unitAt(i);
    if (IsHighSurrogate(u)) {
      // The low half may not be the last unit, since that slot belongs to the terminator. Checking
      // everything before allocating means that malformed input leaves *out unchanged.
      if (i + 1 >= units - 1 || !IsLowSurrogate(unitAt(i + 1))) return STR_UTF_MALFORMED;
      i++;
    } else if (IsLowSurrogate(u)) {
      return STR_UTF_MALFORMED;
    }
  }
  // Allows one wchar_t per unit; each surrogate pair leaves a spare slot, which is filled with
  // zeros at the end.
  int needed = units * static_cast<int>(sizeof(wchar_t));
  wchar_t* dst = *out;
  if (dst != nullptr) {
    if (*outSize < needed) return -3;
  } else {
    dst = static_cast<wchar_t*>(alloc ? alloc(static_cast<size_t>(needed))
                                      : malloc(static_cast<size_t>(needed)));
    if (dst == nullptr) return -4;
  }
  (void)freeFn;  // nothing is allocated that could need releasing after this point
  int n = 0;
  for (int i = 0; i < units - 1; i++) {
    uint32_t u = unitAt(i);
    if (IsHighSurrogate(u)) {
      uint32_t low = unitAt(++i);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    dst[n++] = static_cast<wchar_t>(u);
  }
  while (n < units) dst[n++] = L'\0';
  *out = dst;
  if (outSize) *outSize = needed;
  return 0;
}

// Converts each character counted by bytes, zeros included, and adds no terminator, so bytes must
// cover the one in text if the output is to have it.
int StrWideToUtf16(const wchar_t* text, int bytes, uint16_t** out, int* outSize, AllocFn alloc) {
  if (text == nullptr || bytes < 4 || out == nullptr) return -1;
  if (*out != nullptr && outSize == nullptr) return -2;
  int chars = bytes / 4;
  int units = 0;
  for (int i = 0; i < chars; i++) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return STR_UTF_MALFORMED;
    // Characters above 0xFFFF need two units. This count sizes the output exactly, and the second
    // pass must split in the same way.
    units += c > 0xFFFF ? 2 : 1;
  }
  int needed = units * 2;
  uint16_t* dst = *out;
  if (dst != nullptr) {
    if (*outSize < needed) return -3;
  } else {
    dst = static_cast<uint16_t*>(alloc ? alloc(static_cast<size_t>(needed))
                                       : malloc(static_cast<size_t>(needed)));
    if (dst == nullptr) return -4;
  }
  // Units are stored little-endian whatever the machine's byte order.
  unsigned char* bytesOut = reinterpret_cast<unsigned char*>(dst);
  int k = 0;
  auto put = [&](uint32_t u) {
    bytesOut[2 * k] = static_cast<unsigned char>(u & 0xFF);
    bytesOut[2 * k + 1] = static_cast<unsigned char>(u >> 8);
    k++;
  };
  for (int i = 0; i < chars; i++) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c > 0xFFFF) {
      // The reverse of the pairing above: 0x1F600 leaves 0xF600, whose upper bits give D83D and
      // lower ten bits DE00.
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  *out = dst;
  if (outSize) *outSize = needed;
  return 0;
}

// With a null dst, returns the length needed without the terminator. Conversion follows the
// current C locale, and an invalid sequence returns (size_t)-1.
size_t StrToWide(wchar_t* dst, const char* src, size_t maximum) {
  if (src == nullptr) return static_cast<size_t>(-1);
  if (dst == nullptr) return mbstowcs(nullptr, src, 0);
  if (maximum == 0) return 0;
  memset(dst, 0, maximum * sizeof(wchar_t));
  // Holding back one slot of the cleared buffer guarantees a terminator, which mbstowcs leaves out
  // when it fills its limit.
  return mbstowcs(dst, src, maximum - 1);
}

// The mirror of StrToWide; maximum counts bytes here, so one wide character may use up several.
size_t StrFromWide(char* dst, const wchar_t* src, size_t maximum) {
  if (src == nullptr) return static_cast<size_t>(-1);
  if (dst == nullptr) return wcstombs(nullptr, src, 0);
  if (maximum == 0) return 0;
  memset(dst, 0, maximum);
  return wcstombs(dst, src, maximum - 1);
}

int ConsoleLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  // Flushing makes the text appear at once. The result is that of fflush, not the number of
  // characters printed.
  return fflush(stdout);
}

enum { SPLIT_PIECE_MAX = 512 };  // a piece keeps at most 511 characters

// Empty pieces between separators are kept, but a trailing separator adds none: "a,,b" gives three
// pieces and "a," one. The result counts successful pushes, and -1 also covers empty text.
int StrSplitToList(const char* text, int separator, List* list) {
  if (text == nullptr || list == nullptr) return -1;
  char sep = static_cast<char>(separator);
  char piece[SPLIT_PIECE_MAX];
  int pieces = 0;
  const char* p = text;
  while (*p) {
    int n = 0;
    // The separator test precedes the CR and LF filter, so splitting at a line feed works and
    // removes the CR of each line.
    for (; *p && *p != sep; p++) {
      if (*p == '\r' || *p == '\n') continue;
      if (n < SPLIT_PIECE_MAX - 1) piece[n++] = *p;
    }
    piece[n] = '\0';
    if (ListPushString(list, piece) == 0) pieces++;
    if (*p == sep) p++;
  }
  return pieces > 0 ? pieces : -1;
}
