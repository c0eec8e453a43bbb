// The profanity filter: the word list and the two tests of a typed name.
#include "ui/profanity.h"

#include <string.h>
#include <wctype.h>

#include "core/alloc.h"
#include "core/fileaccess.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/strutil.h"

namespace {

// Bits that combine: a leading star lets other text stand before the word, a trailing star lets
// text follow it, and ProfanityMatch switches on the four combinations.
enum { kLeadStar = 0x1, kTrailStar = 0x2 };

// An entry as it is compared: the word upper-cased without its stars.
struct Entry {
  int32_t stars;
  // Characters in word without the terminator; at least 1, because Append turns away entries made
  // of stars alone.
  int32_t length;
  wchar_t word[PROFANITY_ENTRY_MAX + 1];
};

// Owned block from MemAllocProfanity, with gCount entries used out of gCapacity. Append can
// replace it, so a pointer into it may not outlive the next Append.
Entry* gEntries;
int gCount;
int gCapacity;

// Stores one entry, upper-cased. The text is not terminated at length, since the rest of the list
// follows it, so length alone marks the end. False means the list could not grow; it then stays as
// it was.
bool Append(const wchar_t* text, int length) {
  if (length > PROFANITY_ENTRY_MAX) length = PROFANITY_ENTRY_MAX;
  // Without this check "*" or "**" would leave an empty word, and wcsstr finds an empty word in
  // every text.
  if (wcsspn(text, L"*") >= size_t(length)) return true;  // stars alone: no word to look for
  int stars = 0;
  if (length > 0 && text[0] == L'*') {
    stars |= kLeadStar;
    text++;
    length--;
  }
  if (length > 0 && text[length - 1] == L'*') {
    stars |= kTrailStar;
    length--;
  }
  // Grows by doubling: 64, 128, 256 and so on. The old block is freed only after its entries are
  // copied, so a failed allocation loses nothing.
  if (gCount == gCapacity) {
    const int capacity = gCapacity ? gCapacity * 2 : 64;
    Entry* grown = static_cast<Entry*>(MemAllocProfanity(sizeof(Entry) * capacity));
    if (!grown) return false;
    if (gCount) memcpy(grown, gEntries, sizeof(Entry) * gCount);
    MemFree(gEntries);
    gEntries = grown;
    gCapacity = capacity;
  }
  Entry* e = &gEntries[gCount++];
  e->stars = stars;
  e->length = length;
  for (int i = 0; i < length; i++) e->word[i] = static_cast<wchar_t>(towupper(text[i]));
  e->word[length] = L'\0';
  return true;
}

// Splits the text at line feeds into entries.
void ParseLines(const wchar_t* text) {
  while (*text) {
    const wchar_t* end = text;
    while (*end && *end != L'\n') end++;
    // Stopping at a carriage return keeps it out of the word when lines end in CR LF.
    int length = 0;
    while (text + length < end && text[length] != L'\r' && length < PROFANITY_LINE_MAX) length++;
    const wchar_t* line = text;
    // Moves on before the checks below, so a skipped line is not read again; at the terminator
    // text stays put and ends the loop.
    text = *end ? end + 1 : end;
    if (length == 0 || line[0] == L'#') continue;
    while (length > 0 && (*line == L' ' || *line == L'\t')) line++, length--;
    if (length == 0) continue;
    if (!Append(line, length)) {
      GameLog("ERROR: no memory for the profanity list!\n");
      return;
    }
  }
}

// The text reduced for a test; at most PROFANITY_LINE_MAX characters are read.
enum { kLetters, kLookalike };
// out needs room for PROFANITY_LINE_MAX + 1 characters. For "b4 n1ce-5" kLetters gives "BNCE" and
// kLookalike gives "B4NICE-S", since characters without a mapping stay in that form.
void Reduce(const wchar_t* text, int form, wchar_t* out) {
  int n = 0;
  for (int i = 0; text[i] && i < PROFANITY_LINE_MAX; i++) {
    wchar_t c = text[i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (form == kLetters) {
      if (c < L'A' || c > L'Z') continue;
    } else {
      if (c == L' ') continue;
      switch (c) {
        case L'0': c = L'O'; break;
        case L'1': c = L'I'; break;
        case L'3': c = L'E'; break;
        case L'5': c = L'S'; break;
        case L'7': c = L'T'; break;
        case L'9': c = L'G'; break;
        default: break;
      }
    }
    out[n++] = c;
  }
  out[n] = L'\0';
}

}  // namespace

void ProfanityClear() {
  MemFree(gEntries);
  gEntries = nullptr;
  gCount = gCapacity = 0;
}

int ProfanityCount() { return gCount; }

int ProfanityLoadText(const void* data, int bytes) {
  ProfanityClear();
  const unsigned char* b = static_cast<const unsigned char*>(data);
  if (!b || bytes < 0) bytes = 0;
  bool swap = false;
  if (bytes >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    b += 2, bytes -= 2;
  } else if (bytes >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    b += 2, bytes -= 2, swap = true;
  }
  if (bytes % 2) {
    GameLog("Profanity list: an odd byte count, the last byte is ignored.\n");
    bytes--;
  }
  // The units in little-endian order and a terminating unit, which the conversion drops.
  const int units = bytes / 2;
  unsigned char* le = static_cast<unsigned char*>(MemAllocProfanity(size_t(units + 1) * 2));
  if (!le) {
    GameLog("ERROR: Couldn't convert profanity file!\n");
    return -2;
  }
  for (int i = 0; i < units; i++) {
    // Puts the low byte first whichever order the input has: big-endian 00 41 becomes 41 00.
    le[2 * i] = b[2 * i + (swap ? 1 : 0)];
    le[2 * i + 1] = b[2 * i + (swap ? 0 : 1)];
  }
  le[2 * units] = le[2 * units + 1] = 0;
  wchar_t* wide = nullptr;
  const int rc = StrUtf16ToWide(le, (units + 1) * 2, &wide, nullptr, MemAllocProfanity, MemFree);
  MemFree(le);
  if (rc != 0) {
    GameLog("ERROR: Couldn't convert profanity file!\n");
    return -2;
  }
  ParseLines(wide);
  MemFree(wide);
  return gCount;
}

int ProfanityLoad() {
  ProfanityClear();
  char path[FILEACCESS_PATH_MAX];
  void* data = nullptr;
  int length = 0;
  if (FileAccess_GetFolder("PROFANITY", path, sizeof path) < 0 ||
      FileAccess_LoadPath("PROFANITY", path, &data, &length, MemAllocProfanity, MemFree, 0) != 0) {
    GameLog("ERROR: Couldn't open profanity file!\n");
    return -1;
  }
  const int rc = ProfanityLoadText(data, length);
  MemFree(data);
  return rc;
}

int Profanity_Init() {
  ProfanityLoad();
  return 0;
}

// Only the case without stars folds the text here; the star cases compare it as it stands, which
// is why it must arrive upper-cased, as Reduce leaves the letters a to z.
int ProfanityMatch(const wchar_t* text) {
  if (!text) return 0;
  const int length = static_cast<int>(wcslen(text));
  for (int i = 0; i < gCount; i++) {
    const Entry& e = gEntries[i];
    bool hit;
    switch (e.stars) {
      case kLeadStar | kTrailStar: hit = wcsstr(text, e.word) != nullptr; break;
      case kTrailStar: hit = length >= e.length && wmemcmp(text, e.word, e.length) == 0; break;
      case kLeadStar:
        // The length test comes first so that the offset cannot go negative: for the entry "*ABC"
        // and the text "XYABC" it is 5 - 3 = 2, and the last three characters are compared.
        hit = length >= e.length && wmemcmp(text + length - e.length, e.word, e.length) == 0;
        break;
      default:
        hit = length == e.length;
        for (int k = 0; hit && k < length; k++) hit = towupper(text[k]) == wint_t(e.word[k]);
        break;
    }
    if (hit) return 1;
  }
  return 0;
}

int ProfanityMatchLetters(const wchar_t* text) {
  if (!text) return 0;
  wchar_t reduced[PROFANITY_LINE_MAX + 1];
  Reduce(text, kLetters, reduced);
  return ProfanityMatch(reduced);
}

int ProfanityMatchLookalike(const wchar_t* text) {
  if (!text) return 0;
  wchar_t reduced[PROFANITY_LINE_MAX + 1];
  Reduce(text, kLookalike, reduced);
  return ProfanityMatch(reduced);
}

int ProfanityCheck(const wchar_t* text) {
  if (!text || gCount == 0) return 0;
  wchar_t letters[PROFANITY_LINE_MAX + 1], lookalike[PROFANITY_LINE_MAX + 1];
  Reduce(text, kLetters, letters);
  if (ProfanityMatch(letters)) return 1;
  Reduce(text, kLookalike, lookalike);
  // A name of letters alone reduces to the same text twice: one pass is enough.
  return wcscmp(letters, lookalike) != 0 && ProfanityMatch(lookalike) ? 1 : 0;
}
