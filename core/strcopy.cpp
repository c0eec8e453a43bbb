/*
 * Copies, searches, compares and tokenizes C strings, many of them given as a start and an
 * optional end pointer. A range stops at its end or at the terminator, whichever comes first, and
 * a null end leaves only the terminator. Copies return the length written, and the comparers and
 * matchers return 0 for a match. Searches give null when nothing is found, while the skipping
 * scanners stop on the terminator instead. The blank-skipping helpers share one replaceable set of
 * blank characters.
 */
#include "core/strcopy.h"

#include <string.h>
#include <strings.h>

static const char kBlanks[] = " \t\r\n";
// Read at each blank test, so pointing it elsewhere changes the blank and field helpers at once;
// null means that no character is blank.
const char* gStrBlanks = kBlanks;

static inline int FoldChar(int c) {
  // The mask turns a negative char into 128 to 255. Only ASCII letters are folded, whatever the
  // locale.
  c &= 0xFF;
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

static inline bool IsBlank(char c) {
  // strchr also finds a set's terminator, so without the first test '\0' would count as blank and
  // StrSkipBlanks would run off the text.
  return c != '\0' && gStrBlanks != nullptr && strchr(gStrBlanks, c) != nullptr;
}

// True when position p no longer belongs to the text (terminator, or at or beyond end).
static inline bool AtEnd(const char* p, const char* end) {
  // The end is tested first so that the byte at end is not read.
  return (end != nullptr && p >= end) || *p == '\0';
}

// Length of the text at s up to its terminator or end, whichever comes first.
static size_t RangeLength(const char* s, const char* end) {
  if (end == nullptr) return strlen(s);
  if (s >= end) return 0;
  // strnlen lets a range be a slice of a buffer that has no terminator.
  return strnlen(s, static_cast<size_t>(end - s));
}

// Capacity counts the terminator: "abcdef" with capacity 4 becomes "abc" and returns 3. Capacity 0
// means no limit, so dst must then hold the whole source. memmove allows the two to overlap.
int StrCopyN(char* dst, const char* src, int capacity) {
  if (dst == nullptr || src == nullptr) return 0;
  if (capacity == 0) {
    size_t n = strlen(src);
    memmove(dst, src, n + 1);
    return static_cast<int>(n);
  }
  // Negative capacities land here too and still write one byte to dst.
  if (capacity <= 1) {
    dst[0] = '\0';
    return 0;
  }
  size_t n = strnlen(src, static_cast<size_t>(capacity - 1));
  memmove(dst, src, n);
  dst[n] = '\0';
  return static_cast<int>(n);
}

// Shared body of the range copies; limit < 0 means no limit.
static int CopyRange(char* dst, const char* src, const char* end, long limit) {
  if (*src == '\0' || (end != nullptr && src >= end)) {
    dst[0] = '\0';
    return 0;
  }
  size_t n = RangeLength(src, end);
  // The limit leaves out the terminator, so dst needs limit + 1 bytes.
  if (limit >= 0 && n > static_cast<size_t>(limit)) n = static_cast<size_t>(limit);
  memmove(dst, src, n);
  dst[n] = '\0';
  return static_cast<int>(n);
}

// Capacity 0 writes nothing here, whereas StrCopyRangeN takes it as no limit.
int StrCopyRange(char* dst, const char* src, const char* end, int capacity) {
  if (dst == nullptr || capacity <= 0) return 0;
  if (src == nullptr) {
    dst[0] = '\0';
    return 0;
  }
  return CopyRange(dst, src, end, capacity - 1);
}

int StrCopyRangeN(char* dst, const char* src, const char* end, int capacity) {
  if (dst == nullptr || capacity < 0) return 0;
  if (src == nullptr) {
    dst[0] = '\0';
    return 0;
  }
  return CopyRange(dst, src, end, capacity == 0 ? -1 : capacity - 1);
}

// Cuts whatever does not fit and returns the whole new length: "ab" plus "cd" and "ef" with
// capacity 6 gives "abcde" and 5. A null piece is skipped.
int StrAppendRanges(char* dst, const char* a, const char* aEnd, const char* b, const char* bEnd,
                    int capacity) {
  if (dst == nullptr || capacity <= 0) return 0;
  size_t room = static_cast<size_t>(capacity);
  size_t len = strnlen(dst, room);
  if (len >= room) {
    // No terminator inside the buffer: keep what fits and terminate it.
    len = room - 1;
    dst[len] = '\0';
    return static_cast<int>(len);
  }
  const char* pieces[2][2] = {{a, aEnd}, {b, bEnd}};
  for (auto& piece : pieces) {
    if (piece[0] == nullptr) continue;
    size_t n = RangeLength(piece[0], piece[1]);
    // len stays at or below room - 1, so this unsigned subtraction cannot wrap and a byte is kept
    // for the terminator.
    if (n > room - 1 - len) n = room - 1 - len;
    memmove(dst + len, piece[0], n);
    len += n;
  }
  dst[len] = '\0';
  return static_cast<int>(len);
}

int StrAppend2(char* dst, const char* a, const char* b, int capacity) {
  return StrAppendRanges(dst, a, nullptr, b, nullptr, capacity);
}

int StrLength(const char* text) { return text ? static_cast<int>(strlen(text)) : 0; }

const char* StrEnd(const char* text) { return text ? text + strlen(text) : nullptr; }

const char* StrFindCharIn(const char* text, const char* end, int c) {
  if (text == nullptr) return nullptr;
  char ch = static_cast<char>(c);
  // The terminator cannot be searched for; tested after narrowing, so a c such as 256 is refused
  // as well.
  if (ch == '\0') return nullptr;
  for (const char* p = text; !AtEnd(p, end); p++) {
    if (*p == ch) return p;
  }
  return nullptr;
}

const char* StrFindLastCharIn(const char* text, const char* end, int c) {
  if (text == nullptr) return nullptr;
  char ch = static_cast<char>(c);
  if (ch == '\0') return nullptr;
  // The search never reads past the terminator, even when end lies beyond it.
  size_t n = RangeLength(text, end);
  // i is one past the index looked at, which lets an unsigned counter stop at 0.
  for (size_t i = n; i > 0; i--) {
    if (text[i - 1] == ch) return text + i - 1;
  }
  return nullptr;
}

const char* StrFindAnyOf(const char* text, const char* set) {
  if (text == nullptr || set == nullptr || *text == '\0') return nullptr;
  const char* p = text + strcspn(text, set);
  // strcspn stops on the terminator when nothing matches, and that becomes null.
  return *p ? p : nullptr;
}

const char* StrSpanSet(const char* text, const char* set) {
  if (text == nullptr) return nullptr;
  if (set == nullptr) return text;
  return text + strspn(text, set);
}

const char* StrSkipBlanks(const char* text) {
  if (text == nullptr) return nullptr;
  while (IsBlank(*text)) text++;
  return text;
}

const char* StrFindBlank(const char* text) {
  if (text == nullptr) return nullptr;
  for (const char* p = text; *p; p++) {
    if (IsBlank(*p)) return p;
  }
  return nullptr;
}

// Finds the value after a delimiter: for "name := 12" with ":=" it stops at ':', steps over '='
// and the blank, and returns "12". Without a delimiter it gives null; with nothing after one it
// gives the terminator.
const char* StrNextField(const char* text, const char* delimiters) {
  if (text == nullptr || delimiters == nullptr) return nullptr;
  const char* p = StrSkipBlanks(text);
  if (*p == '\0') return nullptr;
  p = StrFindAnyOf(p, delimiters);
  if (p == nullptr) return nullptr;
  p++;
  // Step over the rest of a delimiter sequence such as ":=" as far as it matches.
  const char* d = delimiters;
  // The delimiters are walked once in their own order, so each can take at most one further
  // character.
  while (*p && *d) {
    if (*p == *d) p++;
    d++;
  }
  return StrSkipBlanks(p);
}

// The needle comes first, the reverse of strstr. An empty haystack gives null even for an empty
// needle.
const char* StrCaseFind(const char* needle, const char* haystack) {
  if (haystack == nullptr || *haystack == '\0' || needle == nullptr) return nullptr;
  if (*needle == '\0') return haystack;
  for (const char* h = haystack; *h; h++) {
    const char* a = h;
    const char* b = needle;
    while (*a && *b && FoldChar(*a) == FoldChar(*b)) {
      a++;
      b++;
    }
    if (*b == '\0') return h;
    // The text ran out in the middle of a match, so later starts are too short as well.
    if (*a == '\0') return nullptr;
  }
  return nullptr;
}

// Null is unequal to everything, another null included.
int StrCaseCompare(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 1;
  return strcasecmp(a, b);
}

int StrCaseCompareRange(const char* a, const char* aEnd, const char* b, const char* bEnd, int n) {
  if (a == nullptr || b == nullptr) return 1;
  if (aEnd != nullptr && bEnd != nullptr) {
    long la = aEnd > a ? aEnd - a : 0;
    long lb = bEnd > b ? bEnd - b : 0;
    // With both ends given, different lengths fail whatever n is. Otherwise only the first n
    // characters count: "ab" and "abc" match for n = 2 but not for n = 3.
    if (la != lb) return 1;
    if (n > la) n = static_cast<int>(la);
  }
  for (int i = 0; i < n; i++) {
    int ca = AtEnd(a + i, aEnd) ? 0 : FoldChar(a[i]);
    int cb = AtEnd(b + i, bEnd) ? 0 : FoldChar(b[i]);
    if (ca != cb) return 1;
    if (ca == 0) return 0;  // both ended together
  }
  return 0;
}

// The pattern need only cover the start of the text: "ab?" matches "ABcd". A '?' needs a character
// to stand for.
int StrMatchPattern(const char* pattern, const char* text) {
  if (pattern == nullptr || text == nullptr) return 1;
  for (; *pattern; pattern++, text++) {
    if (*text == '\0') return 1;
    if (*pattern != '?' && FoldChar(*pattern) != FoldChar(*text)) return 1;
  }
  return 0;
}

static inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// '?' takes one character, '#' a run of one or more digits and '*' all that remains, so "lamp#x"
// matches "LAMP12X". Anything after a '*' is ignored.
int StrMatchWildcard(const char* pattern, const char* patternEnd, const char* text,
                     const char* textEnd) {
  if (pattern == nullptr || text == nullptr) return 1;
  const char* p = pattern;
  const char* t = text;
  bool digitRun = false;  // p stays on a '#' while it takes a run of digits
  for (;;) {
    bool textEnded = AtEnd(t, textEnd);
    int tc = textEnded ? 0 : FoldChar(*t);
    if (digitRun) {
      // The run takes every digit it can and gives none back: "#5" does not match "15".
      if (IsDigit(tc)) {
        t++;
        continue;
      }
      digitRun = false;
      p++;
    }
    if (patternEnd != nullptr && p >= patternEnd) {
      // When a bounded pattern is used up, unbounded text may go on, but bounded text must have
      // ended too: "ab" matches "abc" only if textEnd is null.
      return (textEnd == nullptr || textEnded) ? 0 : 1;
    }
    int pc = FoldChar(*p);
    // Tested before the end of the text, so "ab*" also matches "ab".
    if (pc == '*') return 0;
    if (tc == 0 && pc == 0) return 0;
    if (tc == 0 || pc == 0) return 1;
    if (pc == tc || pc == '?') {
      p++;
      t++;
    } else if (pc == '#' && IsDigit(tc)) {
      digitRun = true;
      t++;
    } else {
      return 1;
    }
  }
}

// Returns 0 for the first entry and also for unknown text or null arguments, so entry 0 doubles as
// the default. The table must end with a null pointer.
int StrTableIndex(const char* const* table, const char* text, const char* end) {
  if (table == nullptr || text == nullptr) return 0;
  size_t len = RangeLength(text, end);
  for (int i = 0; table[i] != nullptr; i++) {
    const char* entry = table[i];
    // Equal lengths rule out prefix matches and keep the loop below inside the range.
    if (strlen(entry) != len) continue;
    size_t k = 0;
    while (k < len && FoldChar(entry[k]) == FoldChar(text[k])) k++;
    if (k == len) return i;
  }
  return 0;
}

// Steps over a backslash escape at p; never past the terminator.
static inline const char* SkipEscape(const char* p) { return p[1] ? p + 2 : p + 1; }

// Steps over the quoted part that starts at p (a '"'): returns the position after the closing
// quote, or the terminator when the quote is never closed.
static const char* SkipQuoted(const char* p) {
  p++;
  while (*p) {
    if (*p == '\\') {
      p = SkipEscape(p);
    } else if (*p == '"') {
      return p + 1;
    } else {
      p++;
    }
  }
  return p;
}

const char* StrSkipToQuote(const char* text) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  while (*p && *p != '"') {
    // An escaped quote is passed over as a pair and does not stop the scan.
    p = (*p == '\\') ? SkipEscape(p) : p + 1;
  }
  return p;
}

// Scan to the first unescaped stop character.
static const char* SkipToStop(const char* p, char stop) {
  while (*p && *p != stop) {
    p = (*p == '\\') ? SkipEscape(p) : p + 1;
  }
  return p;
}

const char* StrSkipToken(const char* text, int stop) {
  if (text == nullptr) return nullptr;
  // With a stop character given, quotes have no effect and a stop inside them counts. Without one,
  // quoted parts are passed whole: a"b c";d ends at the semicolon.
  if (stop != 0) return SkipToStop(text, static_cast<char>(stop));
  const char* p = text;
  while (*p) {
    char c = *p;
    if (c == '\\') {
      p = SkipEscape(p);
    } else if (c == '"') {
      p = SkipQuoted(p);
    } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') {
      break;
    } else {
      p++;
    }
  }
  return p;
}

static bool IsDefaultNameChar(int c) {
  // 63 to 90 is '?', '@' and the capital letters in ASCII.
  return c == '$' || c == '*' || c == '-' || c == '.' || IsDigit(c) || (c >= 63 && c <= 90) ||
         c == '_' || (c >= 'a' && c <= 'z');
}

// A set that starts with '+' lists the characters a name may hold; any other non-empty set lists
// those that end it. On "cab", "+ab" stops at once and "ab" stops at the 'a'. Escapes and quoted
// parts are handled before the set, so they are passed even if it would end the name there.
const char* StrSkipName(const char* text, int stop, const char* set) {
  if (text == nullptr) return nullptr;
  if (stop != 0) return SkipToStop(text, static_cast<char>(stop));
  bool hasSet = set != nullptr && *set != '\0';
  bool allowList = hasSet && set[0] == '+';
  const char* p = text;
  while (*p) {
    char c = *p;
    if (c == '\\') {
      p = SkipEscape(p);
      continue;
    }
    if (c == '"') {
      p = SkipQuoted(p);
      continue;
    }
    bool ends;
    if (allowList) {
      ends = strchr(set + 1, c) == nullptr;
    } else if (hasSet) {
      ends = strchr(set, c) != nullptr;
    } else {
      // The cast keeps bytes above 127 positive; they are outside the default characters and end
      // the name.
      ends = !IsDefaultNameChar(static_cast<unsigned char>(c));
    }
    if (ends) break;
    p++;
  }
  return p;
}
