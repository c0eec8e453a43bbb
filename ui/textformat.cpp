/*
 * Turns values into text for display: translated formats, times, dates, ordinals, phone numbers
 * and player names. Translated formats go through localizationFormatChecked, which compares their
 * conversions with the kinds of the arguments before vswprintf reads any; one that does not fit is
 * shown unformatted and logged, and its hash is kept in gWarnedFormats so that it is not logged
 * again. Player names take two steps: the compare functions set flags for how much of a name tells
 * players apart, then localizationJoinName picks a form from those flags and the buffer size.
 */
#include "ui/textformat.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include "core/datetime.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/strutil.h"
#include "ui/localization.h"
#include "ui/localization_lib.h"
#include "ui/translation.h"

// ---- Translated formats ------------------------------------------------------------------

static HashTable gWarnedFormats;  // hashes of the formats already reported

// Clearing first lets a repeated call start over; formats reported before can then be logged
// again.
int TextFormatCreateTable() {
  HashTableClear(&gWarnedFormats);
  return HashTableCreate(&gWarnedFormats, 128, malloc, free) == 0 ? 0 : -1;
}

void TextFormatFreeTable() { HashTableClear(&gWarnedFormats); }

static bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Walks the format as printf would and takes one letter of kinds per argument read: 'i' int, 'f'
// double, 's' narrow text, 'S' wide text. "%*d" takes "ii" and "%.2f" takes "f". Kinds left over
// at the end are accepted, so "%d:%d" fits "iii".
int localizationFormatFits(const wchar_t* format, const char* kinds) {
  if (!format || !kinds) return 0;
  const size_t listed = strlen(kinds);
  size_t used = 0;
  // The next argument must be of this kind.
  auto take = [&](char kind) { return used < listed && kinds[used++] == kind; };
  for (const wchar_t* f = format; *f; f++) {
    if (*f != L'%') continue;
    f++;
    if (*f == L'%') continue;
    while (*f && wcschr(L"-+ #0'", *f)) f++;
    if (*f == L'*') {
      if (!take('i')) return 0;
      f++;
    } else {
      while (IsDigit(*f)) f++;
      // "%1$d" picks its argument by position, which this in-order check cannot follow, so it is
      // refused.
      if (*f == L'$') return 0;
    }
    if (*f == L'.') {
      f++;
      if (*f == L'*') {
        if (!take('i')) return 0;
        f++;
      } else {
        while (IsDigit(*f)) f++;
      }
    }
    bool shortLength = false;
    bool longLength = false;
    if (*f == L'h') {
      shortLength = true;
      if (*++f == L'h') f++;
    } else if (*f == L'l') {
      longLength = true;
      f++;
    }
    char kind;
    switch (*f) {
      case L'd':
      case L'i':
      case L'u':
      case L'o':
      case L'x':
      case L'X':
        // Kind 'i' is an int and a long can be wider, so "%ld" is refused; in "%lld" the second l
        // falls to the default case.
        if (longLength) return 0;
        kind = 'i';
        break;
      case L'c':
        if (shortLength) return 0;
        kind = 'i';
        break;
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        if (shortLength) return 0;
        kind = 'f';
        break;
      case L's':
        if (shortLength) return 0;
        kind = longLength ? 'S' : 's';
        break;
      default:  // %n, %p, %m, other lengths, a '%' at the end
        return 0;
    }
    if (!take(kind)) return 0;
  }
  return 1;
}

// The format's characters as 8-bit text for the log (others as '?').
static void Narrow(const wchar_t* text, char* out, int size) {
  int i = 0;
  for (; i < size - 1 && text[i]; i++) {
    out[i] = (text[i] >= 32 && text[i] < 127) ? static_cast<char>(text[i]) : '?';
  }
  out[i] = 0;
}

static void CopyCut(wchar_t* out, int size, const wchar_t* text) {
  int i = 0;
  for (; i < size - 1 && text[i]; i++) out[i] = text[i];
  out[i] = 0;
}

// vswprintf, always terminated inside the buffer (glibc leaves a cut output unterminated).
static int FormatV(wchar_t* out, int size, const wchar_t* format, va_list args) {
  out[0] = 0;
  const int n = vswprintf(out, static_cast<size_t>(size), format, args);
  if (n >= 0) return 0;
  out[size - 1] = 0;
  return -1;
}

static int Format(wchar_t* out, int size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = FormatV(out, size, format, args);
  va_end(args);
  return rc;
}

// The check is against kinds, not the arguments themselves, so kinds must describe exactly what is
// passed after it. When the format does not fit, the result is -1 but out still holds the format's
// own text.
int localizationFormatChecked(wchar_t* out, int size, const wchar_t* format, const char* kinds,
                              ...) {
  if (!out || size < 1) return -1;
  out[0] = 0;
  if (!format) return -1;
  if (!localizationFormatFits(format, kinds)) {
    // Hashes the characters, not the pointer, so the same text at another address is not reported
    // again.
    const uint32_t hash = HashBytes(format, wcslen(format) * sizeof(wchar_t));
    if (!HashTableFindEntryById(&gWarnedFormats, hash)) {
      char text[128];
      Narrow(format, text, sizeof text);
      GameLog("The text '%s' does not fit the values it is given; it is shown as it stands\n",
              text);
      HashTableInsertById(&gWarnedFormats, hash, nullptr, 0);
    }
    CopyCut(out, size, format);
    return -1;
  }
  va_list args;
  va_start(args, kinds);
  const int rc = FormatV(out, size, format, args);
  va_end(args);
  return rc;
}

// ---- Callbacks and formats ----------------------------------------------------------------

int TimeOfDayTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams*) {
  struct tm now;
  memset(&now, 0, sizeof now);
  DateNow(&now, 0);
  return localizationFormatChecked(out, size, format, "iii", now.tm_hour, now.tm_min, now.tm_sec);
}

static int Ordinal(int value, wchar_t* out, int size, bool upper) {
  if (!out || size < 1) return -1;
  static const wchar_t* const kLower[] = {L"th", L"st", L"nd", L"rd"};
  static const wchar_t* const kUpper[] = {L"TH", L"ST", L"ND", L"RD"};
  const int lastTwo = value % 100;
  const int last = value % 10;
  // 11 to 19 take "th" whatever their last digit: 112 gives lastTwo 12 and "112th", while 22 gives
  // last 2 and "22nd". Zero and negative values have last below 1 and also take "th".
  const int suffix = (lastTwo >= 11 && lastTwo <= 19) || last < 1 || last > 3 ? 0 : last;
  Format(out, size, L"%d%ls", value, upper ? kUpper[suffix] : kLower[suffix]);
  return 0;
}

int localizationFormatOrdinal(int value, wchar_t* out, int size) {
  return Ordinal(value, out, size, false);
}

int localizationFormatOrdinalUpper(int value, wchar_t* out, int size) {
  return Ordinal(value, out, size, true);
}

int localizationFormatNumber(int value, wchar_t* out, int size) {
  if (!out || size < 1) return -1;
  WStrFormatThousands(value, out, size);
  return 0;
}

// A null, zero or negative time counts as never: out gets the "DiagNever" text and the result is
// -1, so -1 can still come with text to show.
static int FormatWhen(wchar_t* out, int size, const time_t* when, bool withTime) {
  if (!out || size < 1) return -1;
  if (when && *when > 0) {
    char text[DATE_TEXT_SIZE];
    if (withTime) {
      DateFormatTimeInOrder(*when, localizationGetDateOrder(), text, sizeof text);
    } else {
      DateFormatDateInOrder(*when, localizationGetDateOrder(), text, sizeof text);
    }
    int i = 0;
    for (; i < size - 1 && text[i]; i++) out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
    return 0;
  }
  TextParams never;
  localizationGetText("DiagNever", &never);
  // With empty kinds a conversion in the translation is refused instead of reading an argument
  // that was not passed.
  localizationFormatChecked(out, size, never.text, "");
  return -1;
}

int localizationFormatDateTime(wchar_t* out, int size, const time_t* when) {
  return FormatWhen(out, size, when, true);
}

int localizationFormatDate(wchar_t* out, int size, const time_t* when) {
  return FormatWhen(out, size, when, false);
}

// With the groups "334" the digits "5551234567" become "(555)123-4567". When the digits run out
// early the later groups stay short, but the punctuation is still written. The result is built in
// a local buffer, so out may be the same buffer as digits.
int localizationFormatPhone(wchar_t* out, int size, const wchar_t* digits, int digitsSize) {
  if (!out || !digits || size < 1) return -1;
  const char* groups = localizationGetEntryFormats()->phoneGroups;
  const int readable = digitsSize < 32 ? digitsSize : 32;
  wchar_t text[3 + 3 * 9 + 1];
  int n = 0;
  int d = 0;
  static const wchar_t kBefore[] = {L'(', L')', L'-'};
  for (int g = 0; g < 3; g++) {
    text[n++] = kBefore[g];
    const int length = groups[g] >= '0' && groups[g] <= '9' ? groups[g] - '0' : 0;
    for (int k = 0; k < length && d < readable && digits[d]; k++) text[n++] = digits[d++];
  }
  // The punctuated text must fit both limits: the 13 characters above need a size of 14 and a
  // digitsSize of 13. Otherwise out is left untouched.
  if (n + 1 > size || n > digitsSize) return -1;
  text[n] = 0;
  CopyCut(out, size, text);
  return 0;
}

// ---- Player names ---------------------------------------------------------------------------

namespace {

// A part of a name form: a whole name or its initial.
struct Part {
  const wchar_t* text;
  int length;
};

Part Whole(const wchar_t* name) { return {name, static_cast<int>(wcslen(name))}; }
Part Initial(const wchar_t* name) { return {name, name[0] ? 1 : 0}; }

// Writes "<a> <b>" (or "<a>" alone) when it fits with its terminator, or cut when cut is set.
bool Put(wchar_t* out, int size, Part a, const Part* b, bool cut) {
  const int length = a.length + (b ? 1 + b->length : 0);
  // Refuses before writing anything, so the caller can go on to try a shorter form.
  if (length + 1 > size && !cut) return false;
  int n = 0;
  for (int i = 0; i < a.length && n < size - 1; i++) out[n++] = a.text[i];
  if (b) {
    if (n < size - 1) out[n++] = L' ';
    for (int i = 0; i < b->length && n < size - 1; i++) out[n++] = b->text[i];
  }
  out[n] = 0;
  return true;
}

}  // namespace

// Tries forms from the fullest down until one fits. For "Robert" and "Smith" with the last name
// needed and whole, size 13 gives "Robert Smith", 9 gives "Robert S", 8 gives "R Smith", 7 gives
// "Robert" and 6 gives "R S". With NAME_FIRST_INITIAL_AMBIGUOUS set, the "R" forms are not used:
// size 8 gives "Robert" and size 6 the cut "Rober".
int localizationJoinName(const wchar_t* first, const wchar_t* last, NameDisplayFlags flags,
                         int fullName, wchar_t* out, int size) {
  if (!first || !out || size < 1) return -1;
  if (!last) last = L"";
  if (last[0] && (fullName || (flags & NAME_LAST_NAME_NEEDED))) {
    const Part lastWhole = Whole(last);
    const Part lastInitial = Initial(last);
    if ((fullName || (flags & NAME_LAST_NAME_WHOLE) || wcslen(first) <= 1) &&
        Put(out, size, Whole(first), &lastWhole, false)) {
      return 0;
    }
    if (Put(out, size, Whole(first), &lastInitial, false)) return 0;
    if (!(flags & NAME_FIRST_INITIAL_AMBIGUOUS) &&
        Put(out, size, Initial(first), &lastWhole, false)) {
      return 0;
    }
  }
  if (Put(out, size, Whole(first), nullptr, (flags & NAME_FIRST_INITIAL_AMBIGUOUS) != 0)) {
    return 0;
  }
  const Part lastInitial = Initial(last);
  Put(out, size, Initial(first), &lastInitial, true);
  return 0;
}

// Only adds bits, the same ones to both players, so the caller clears the flags first. "Ann Lee"
// and "Amy Long" get all three bits; "Ann Lee" and "Ann Ray" get only NAME_LAST_NAME_NEEDED, as
// the first names are equal and the last initials differ. The comparison is case-sensitive.
void localizationCompareNames(const wchar_t* first1, const wchar_t* last1, NameDisplayFlags* flags1,
                              const wchar_t* first2, const wchar_t* last2,
                              NameDisplayFlags* flags2) {
  if (!flags1 || !flags2) return;
  const wchar_t* f1 = first1 ? first1 : L"";
  const wchar_t* f2 = first2 ? first2 : L"";
  const wchar_t* l1 = last1 ? last1 : L"";
  const wchar_t* l2 = last2 ? last2 : L"";
  const bool firstSame = wcscmp(f1, f2) == 0;
  const bool firstInitialSame = f1[0] == f2[0];
  const bool lastSame = wcscmp(l1, l2) == 0;
  const bool lastInitialSame = l1[0] == l2[0];
  int bits = 0;
  if (!firstSame && firstInitialSame) bits |= NAME_FIRST_INITIAL_AMBIGUOUS;
  if (firstInitialSame && !lastSame) bits |= NAME_LAST_NAME_NEEDED;
  if (!lastSame && lastInitialSame) bits |= NAME_LAST_NAME_WHOLE;
  *flags1 |= bits;
  *flags2 |= bits;
}

namespace {

// An upper-cased copy of at most 31 characters.
struct Upper {
  wchar_t text[32];
  // A null name becomes an empty text. Names that differ only after their first 31 characters
  // compare as equal.
  explicit Upper(const wchar_t* name) {
    int i = 0;
    for (; name && i < 31 && name[i]; i++) text[i] = static_cast<wchar_t>(towupper(name[i]));
    text[i] = 0;
  }
};

}  // namespace

void localizationCompareNames4(const wchar_t* first1, const wchar_t* last1,
                               NameDisplayFlags* flags1, const wchar_t* first2,
                               const wchar_t* last2, NameDisplayFlags* flags2,
                               const wchar_t* first3, const wchar_t* last3,
                               NameDisplayFlags* flags3, const wchar_t* first4,
                               const wchar_t* last4, NameDisplayFlags* flags4) {
  const Upper first[4] = {Upper(first1), Upper(first2), Upper(first3), Upper(first4)};
  const Upper last[4] = {Upper(last1), Upper(last2), Upper(last3), Upper(last4)};
  NameDisplayFlags* flags[4] = {flags1, flags2, flags3, flags4};
  // Cleared once before the six pairs are compared, so each player's flags gather the bits from
  // all three others. A player with null flags is left out, and adds no bits to the rest.
  for (NameDisplayFlags* f : flags) {
    if (f) *f = 0;
  }
  for (int a = 0; a < 4; a++) {
    for (int b = a + 1; b < 4; b++) {
      localizationCompareNames(first[a].text, last[a].text, flags[a], first[b].text, last[b].text,
                               flags[b]);
    }
  }
}
