// The on-screen keyboard's texts and checks: the providers of the "KB_..." text keys that show
// the entry (plain, masked, grouped, as a phone number, a birthday or a postal code), the text
// callbacks that layouts name, and the validators a parameter block can name.
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include "ui/keyboard.h"
#include "ui/keyboard_lib.h"
#include "ui/localization.h"
#include "ui/textformat.h"
#include "ui/translation.h"

namespace {

// Writes characters into out up to a limit (characters, terminator not counted).
struct Writer {
  wchar_t* out;
  int limit;
  int n;
  // The limit is the smaller of the caller's limit and the buffer's room without the terminator:
  // size 10 with lim 4 gives 4. Even a limit of 0 needs one element for the terminator, so Valid()
  // has to pass before a Writer is built.
  Writer(wchar_t* o, int size, int lim) : out(o), limit(size - 1 < lim ? size - 1 : lim), n(0) {
    if (limit < 0) limit = 0;
  }
  // Characters past the limit are dropped silently, and the provider still returns 0 for the
  // shortened text.
  void Put(wchar_t c) {
    if (n < limit) out[n++] = c;
  }
  void Put(const wchar_t* s) {
    while (s && *s) Put(*s++);
  }
  bool Room() const { return n < limit; }
  // The text is terminated only here, when the Writer leaves its scope, so nothing may read out as
  // a string before that. n stays at or below size - 1, which keeps this write inside the buffer.
  ~Writer() { out[n] = L'\0'; }
};

// The entry a provider reads: the running (or last) entry, or the previous run's text.
const wchar_t* Entry(bool previous) {
  const KeyboardState* s = previous ? KeyboardGetPrevious() : KeyboardGetState();
  if (previous) return s->text;
  return s->entry ? s->entry : s->text;
}
// The maximum counts the terminator, so 5 means four typed characters, and callers subtract
// accordingly. Zero or a negative value falls back to KB_TEXT_MAX.
int MaxLength(bool previous) {
  const KeyboardState* s = previous ? KeyboardGetPrevious() : KeyboardGetState();
  return s->maxLength > 0 ? s->maxLength : KB_TEXT_MAX;
}
int Length(const wchar_t* s) { return static_cast<int>(wcsnlen(s, KB_TEXT_MAX)); }

bool Valid(wchar_t* out, int size) { return out && size >= 1; }

// ---- Providers ---------------------------------------------------------------------------------

enum Form { kPlain, kPrompt, kStars, kStarsPrompt, kStarsButLast, kPin };

// The form decides which characters stay readable. With maxLength 5 and the entry 123, kStars
// gives ***, kStarsButLast gives **3, kPrompt gives 123| and kPin gives **3_.
int Show(wchar_t* out, int size, bool previous, Form form) {
  if (!Valid(out, size)) return -1;
  const wchar_t* e = Entry(previous);
  const int length = Length(e);
  Writer w(out, size, MaxLength(previous) - 1);
  if (form == kPin) {
    // The PIN form fills each position that can be typed, so its width stays the same while the
    // entry grows; an empty entry shows underscores only.
    for (int i = 0; i < MaxLength(previous) - 1; i++) {
      w.Put(i >= length ? L'_' : i == length - 1 ? e[i] : L'*');
    }
    return 0;
  }
  for (int i = 0; i < length; i++) {
    const bool shown =
        form == kPlain || form == kPrompt || (form == kStarsButLast && i == length - 1);
    w.Put(shown ? e[i] : L'*');
  }
  // The bar counts against the same limit as the text: with maxLength 5 and four characters typed
  // it is dropped.
  if (form == kPrompt || form == kStarsPrompt) w.Put(L'|');
  return 0;
}

// A text callback gets no argument for the form or for which entry to read, so each pairing needs
// a function of its own.
#define PROVIDER(name, previous, form)                            \
  int name(const wchar_t*, wchar_t* out, int size, TextParams*) { \
    return Show(out, size, previous, form);                       \
  }
PROVIDER(ShowData, false, kPlain)
PROVIDER(ShowPrevData, true, kPlain)
PROVIDER(ShowPrompt, false, kPrompt)
PROVIDER(ShowPrevPrompt, true, kPrompt)
PROVIDER(ShowPassword, false, kStars)
PROVIDER(ShowPrevPassword, true, kStars)
PROVIDER(ShowPasswordV2, false, kStarsButLast)
PROVIDER(ShowPin, false, kPin)
PROVIDER(ShowPrevPin, true, kPin)
PROVIDER(ShowPasswordPrompt, false, kStarsPrompt)
PROVIDER(ShowPrevPasswordPrompt, true, kStarsPrompt)
#undef PROVIDER

int ShowFourDigitChunks(const wchar_t*, wchar_t* out, int size, TextParams*) {
  if (!Valid(out, size)) return -1;
  const wchar_t* e = Entry(false);
  const int length = Length(e);
  // With maxLength 17 this gives 19 positions: sixteen characters and three dashes.
  const int positions = MaxLength(false) + 2;
  Writer w(out, size, positions);
  for (int p = 0, c = 0; p < positions; p++) {
    // The dashes fall on p = 4, 9 and 14, and c moves on only at the other positions, so no typed
    // character is lost. Entry 12345 with maxLength 17 gives 1234-5___-____-____.
    if (p % 5 == 4) {
      w.Put(L'-');
    } else {
      w.Put(c < length ? e[c] : L'_');
      c++;
    }
  }
  return 0;
}

int ShowPromoChunks(const wchar_t*, wchar_t* out, int size, TextParams*) {
  if (!Valid(out, size)) return -1;
  const wchar_t* e = Entry(false);
  const int length = Length(e);
  // Two dashes join the maxLength - 1 characters, hence the + 1: maxLength 12 gives 13 positions,
  // and the entry ABCDE shows as ABC-DE__-____.
  const int positions = MaxLength(false) + 1;
  Writer w(out, size, positions);
  for (int p = 0, c = 0; p < positions; p++) {
    if (p == 3 || p == 8) {
      w.Put(L'-');
    } else {
      w.Put(c < length ? e[c] : L'_');
      c++;
    }
  }
  return 0;
}

// "(" group 1 ")" group 2 "-" group 3 with the locale's group lengths; "_" for digits not yet
// typed, "*" for every typed one when masked.
int Phone(wchar_t* out, int size, bool previous, bool masked) {
  if (!Valid(out, size)) return -1;
  const wchar_t* e = Entry(previous);
  int length = Length(e);
  if (length > 32) length = 32;
  // 3-3-4 stands for each group the locale gives no digit for. An empty locale record holds zero
  // bytes, which are not digits, so it keeps all three; a '0' is a digit and makes its group
  // empty.
  int groups[3] = {3, 3, 4};
  if (const LocaleEntryFormats* f = localizationGetEntryFormats()) {
    for (int g = 0; g < 3; g++) {
      const char d = f->phoneGroups[g];
      if (d >= '0' && d <= '9') groups[g] = d - '0';
    }
  }
  Writer w(out, size, size);
  static const wchar_t kOpen[3] = {L'(', 0, 0};
  static const wchar_t kClose[3] = {L')', L'-', 0};
  int c = 0;
  for (int g = 0; g < 3; g++) {
    if (kOpen[g]) w.Put(kOpen[g]);
    // c runs on across the groups while i restarts, so 5551 with 3-3-4 becomes (555)1__-____.
    // Characters beyond the sum of the groups are not shown.
    for (int i = 0; i < groups[g]; i++, c++) w.Put(c < length ? (masked ? L'*' : e[c]) : L'_');
    if (kClose[g]) w.Put(kClose[g]);
  }
  return 0;
}
// The flags are template arguments because the callback signature has no place for them; each
// combination named in kProviders becomes its own function.
template <bool previous, bool masked>
int ShowPhone(const wchar_t*, wchar_t* out, int size, TextParams*) {
  return Phone(out, size, previous, masked);
}

int Birthday(wchar_t* out, int size, bool previous) {
  if (!Valid(out, size)) return -1;
  wchar_t shown[6] = L"__/__";
  // Four digits need a maximum of 5 with the terminator; a shorter field shows the bare mask.
  if (MaxLength(previous) > 4) {
    const wchar_t* e = Entry(previous);
    // The slots skip index 2, where the slash stands: entry 123 reads 12/3_.
    static const int kSlots[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4 && e[i]; i++) shown[kSlots[i]] = e[i];
  }
  Writer w(out, size, size);
  w.Put(shown);
  return 0;
}
template <bool previous>
int ShowBirthday(const wchar_t*, wchar_t* out, int size, TextParams*) {
  return Birthday(out, size, previous);
}

// The template of the locale slot overwritten from the start by up to 16 characters of the
// entry (slot 2 keeps its space).
int Postal(wchar_t* out, int size, bool previous) {
  if (!Valid(out, size)) return -1;
  const int slot = localizationGetLocaleIndex();
  // The previous entry has a postal text in these slots only and is empty elsewhere; the running
  // entry goes on to the one-space template instead.
  if (previous && slot != 0 && slot != 1 && slot != 2 && slot != 3 && slot != 254) {
    out[0] = L'\0';
    return 0;
  }
  // The longest result is 17 characters, sixteen from the entry and the kept space of slot 2,
  // which leaves room for the terminator.
  wchar_t shown[24];
  wcscpy(shown, slot == 0 || slot == 254 ? L"_____"
                : slot == 1              ? L"____"
                : slot == 2              ? L"___ ___"
                                         : L" ");
  int templateLength = static_cast<int>(wcslen(shown));
  const wchar_t* e = Entry(previous);
  int p = 0;
  for (int i = 0; i < 16 && e[i]; i++, p++) {
    // Index 3 is jumped when the fourth character arrives: K1A0 becomes K1A 0__.
    if (slot == 2 && p == 3) p++;
    shown[p] = e[i];
  }
  // A longer entry has overwritten the template's terminator, so the end moves to p; a shorter one
  // keeps the remaining underscores.
  if (p > templateLength) templateLength = p;
  shown[templateLength] = L'\0';
  Writer w(out, size, size);
  w.Put(shown);
  return 0;
}
template <bool previous>
int ShowPostal(const wchar_t*, wchar_t* out, int size, TextParams*) {
  return Postal(out, size, previous);
}

// ---- Callbacks named by texts ----------------------------------------------------------------

// The number after the marker in the key, or -1.
int IndexAfter(const char* key, const char* marker) {
  const char* at = strstr(key, marker);
  if (!at) return -1;
  at += strlen(marker);
  // A marker without a digit behind it counts as absent, so KB_data_game gives -1 while KB_data_12
  // gives 12.
  if (*at < '0' || *at > '9') return -1;
  int n = 0;
  // The bound is tested before each digit is added, so n cannot pass 999999 and cannot overflow.
  for (; *at >= '0' && *at <= '9' && n < 100000; at++) n = n * 10 + (*at - '0');
  return n;
}

int SingleCharCB(const wchar_t*, wchar_t* out, int size, TextParams* record) {
  if (!Valid(out, size)) return -1;
  wchar_t c = L'_';
  // The text's key carries both the entry to read and the position in it, so one callback serves
  // all such texts. A missing record reads as a key without a number.
  const char* key = record ? record->key : "";
  int n = IndexAfter(key, "KB_prev_data_");
  const bool previous = n >= 0;
  if (!previous) n = IndexAfter(key, "KB_data_");
  // Positions count from 0 and maxLength - 2 is the last one a field can hold: 0 to 3 for
  // maxLength 5. Anything beyond that, or not yet typed, stays an underscore.
  if (n >= 0 && n <= MaxLength(previous) - 2) {
    const wchar_t* e = Entry(previous);
    if (n < Length(e)) c = e[n];
  }
  Writer w(out, size, size);
  w.Put(c);
  return 0;
}

int DateCB(const wchar_t* format, wchar_t* out, int size, TextParams*) {
  if (!Valid(out, size)) return -1;
  // Null and any order but LittleEndian put the month first. KeyboardCheckBirthday uses the same
  // test, so the hint and the check have to change together.
  const char* order = localizationGetDateOrder();
  wchar_t date[64];
  localizationGetString(
      order && strcmp(order, "LittleEndian") == 0 ? "KB_dateformatDDMM" : "KB_dateformatMMDD", date,
      64);
  return localizationFormatChecked(out, size, format, "S", date);
}

int PhoneLenCB(const wchar_t* format, wchar_t* out, int size, TextParams*) {
  if (!Valid(out, size)) return -1;
  const LocaleEntryFormats* f = localizationGetEntryFormats();
  // This is the length KeyboardCheckPhoneLength enforces, so the text and the check agree.
  return localizationFormatChecked(out, size, format, "i", f ? f->phoneLength : 0);
}

// One null covers both a keyboard without a numpad configuration and a page number outside the
// pages array.
const KB_NumpadPage_t* CurrentPage() {
  const KeyboardState* s = KeyboardGetState();
  const KB_NumpadEntry_Config_t* c = s->numpadConfig;
  if (!c || s->numpadPage < 0 || s->numpadPage >= KB_NUMPAD_PAGES) return nullptr;
  return &c->pages[s->numpadPage];
}

// chars needs KB_NUMPAD_KEY_CHARS + 1 elements: the field is copied at full width and may have no
// terminator of its own. key is not checked here; the callers pass 0 to 9 or 11.
void KeyChars(int key, wchar_t* chars) {
  chars[0] = L'\0';
  const KB_NumpadPage_t* page = CurrentPage();
  if (!page) return;
  wmemcpy(chars, page->keys[key].chars, KB_NUMPAD_KEY_CHARS);
  chars[KB_NUMPAD_KEY_CHARS] = L'\0';
}

int CharListCB(const wchar_t*, wchar_t* out, int size, TextParams* record) {
  if (!Valid(out, size)) return -1;
  out[0] = L'\0';
  const char* key = record ? record->key : "";
  const size_t n = strlen(key);
  if (n == 0) return 0;
  // The last character of the text key names the numpad key, so a key ending in 7 lists the
  // characters of key 7.
  const char last = key[n - 1];
  wchar_t chars[KB_NUMPAD_KEY_CHARS + 1];
  if (last >= '0' && last <= '9') {
    KeyChars(last - '0', chars);
    // A space would show as nothing, so a list containing one is replaced as a whole by the
    // localized word.
    if (wcschr(chars, L' ')) {
      localizationGetString("KB_NumpadSpace", out, size);
      return 0;
    }
  } else if (last == '#') {
    const KB_NumpadEntry_Config_t* c = KeyboardGetState()->numpadConfig;
    // With several pages # is labelled for turning the page; with one it is an ordinary key,
    // stored at index 11.
    if (c && c->pageCount > 1) {
      localizationGetString("KB_NextPage", out, size);
      return 0;
    }
    KeyChars(11, chars);
  } else {
    return 0;
  }
  Writer w(out, size, size);
  w.Put(chars);
  return 0;
}

int CharPageCB(const wchar_t* format, wchar_t* out, int size, TextParams* record) {
  if (!Valid(out, size)) return -1;
  const KeyboardState* s = KeyboardGetState();
  const int count = s->numpadConfig ? s->numpadConfig->pageCount : 0;
  // A text key containing "name" shows the page type's localized name, any other the page number
  // and count. Pages are stored from 0 and shown from 1, so page 0 of 3 is formatted with 1 and 3.
  if (record && strstr(record->key, "name")) {
    const KB_NumpadPage_t* page = CurrentPage();
    char key[KB_NAME_SIZE + 16];
    snprintf(key, sizeof key, "KB_PageType_%s", page ? page->pageType : "");
    wchar_t name[KB_NAME_SIZE];
    localizationGetString(key, name, KB_NAME_SIZE);
    return localizationFormatChecked(out, size, format, "S", name);
  }
  return localizationFormatChecked(out, size, format, "ii", s->numpadPage + 1, count);
}

// ---- Validators --------------------------------------------------------------------------------

void SetError(const char* key) {
  // The state gets a text key, cut to the field's size, not the text itself. A validator that
  // fails without calling this leaves the earlier key in place.
  KeyboardState* s = KeyboardGetState();
  snprintf(s->errorKey, sizeof s->errorKey, "%s", key);
}

// Gives the checks a record to read in each case: the fallback has lengths of 0, and a minimum of
// 0 refuses no entry.
const LocaleEntryFormats& Formats() {
  static const LocaleEntryFormats kNone = {};
  const LocaleEntryFormats* f = localizationGetEntryFormats();
  return f ? *f : kNone;
}

// Only the ten ASCII digits pass, which the subtraction of L'0' in the birthday and address checks
// relies on.
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

int KeyboardCheckMinLength(const wchar_t* entry, int32_t argument) {
  return entry && Length(entry) >= argument;
}

int KeyboardCheckMinNonSpace(const wchar_t* entry, int32_t argument) {
  if (!entry) return 0;
  int n = 0;
  // iswspace follows the process locale set by localizationInit. Characters after the first 128
  // are not counted.
  for (int i = 0; i < 128 && entry[i]; i++) n += iswspace(entry[i]) ? 0 : 1;
  return n >= argument;
}

int KeyboardCheckPhoneLength(const wchar_t* entry, int32_t) {
  return entry && Length(entry) >= Formats().phoneLength;
}

int KeyboardCheckPhone(const wchar_t* entry, int32_t) {
  // This also settles null, so the lines below can index the entry.
  if (!KeyboardCheckPhoneLength(entry, 0)) return 0;
  const int slot = localizationGetLocaleIndex();
  if (slot == 0 || slot == 2 || slot == 254) {
    // Characters 0 and 3 begin the first two groups of a 3-3-4 number and must be 2 to 9:
    // 2125550100 passes, 2121550100 fails. The length is tested again because phoneLength may be
    // below 4.
    return Length(entry) >= 4 && entry[0] >= L'2' && entry[0] <= L'9' && entry[3] >= L'2' &&
           entry[3] <= L'9';
  }
  if (slot == 3) return entry[0] == L'0';
  return 1;
}

int KeyboardCheckBirthday(const wchar_t* entry, int32_t) {
  if (!entry || Length(entry) != 4) return 0;
  bool ok = IsDigit(entry[0]) && IsDigit(entry[1]) && IsDigit(entry[2]) && IsDigit(entry[3]);
  if (ok) {
    const int first = (entry[0] - L'0') * 10 + (entry[1] - L'0');
    const int second = (entry[2] - L'0') * 10 + (entry[3] - L'0');
    const char* order = localizationGetDateOrder();
    const bool dayFirst = order && strcmp(order, "LittleEndian") == 0;
    // 0412 is 4 December with the day first and 12 April with the month first.
    const int day = dayFirst ? first : second, month = dayFirst ? second : first;
    static const int kLong[] = {1, 3, 5, 7, 8, 10, 12};
    bool longMonth = false;
    for (int m : kLong) longMonth |= m == month;
    // No year is entered, so 29 February is accepted; day 31 passes only for the months in kLong,
    // which refuses 31 April.
    ok = month >= 1 && month <= 12 && day >= 1 && day <= 31 && !(month == 2 && day >= 30) &&
         !(day == 31 && !longMonth);
  }
  if (!ok) SetError("KB_errorBday");
  return ok;
}

int KeyboardCheckEmail(const wchar_t* entry, int32_t) {
  bool ok = entry && Length(entry) > 5;
  if (ok) {
    const wchar_t* at = wcschr(entry, L'@');
    ok = at && !wcschr(at + 1, L'@');
    bool dot = false;
    for (const wchar_t* p = ok ? at + 2 : nullptr; p && *p && !dot; p++) {
      dot = *p == L'.' && wcslen(p + 1) >= 2;
    }
    ok = ok && dot;
  }
  if (!ok) SetError("KB_errorEmail");
  return ok;
}

int KeyboardCheckPostalCode(const wchar_t* entry, int32_t) {
  if (!entry) return 0;
  const LocaleEntryFormats& f = Formats();
  const int length = Length(entry);
  // The free flag switches off the slot rules below and leaves a minimum length.
  if (f.postalCodeFree) return length >= f.postalCodeLength;
  const int slot = localizationGetLocaleIndex();
  if (slot == 2) {
    // The test against 6 keeps the loop inside the entry whatever length the record gives.
    if (length != f.postalCodeLength || length < 6) return 0;
    for (int i = 0; i < 6; i++) {
      // Letters stand at even positions and digits at odd ones: K1A0B1 passes, and a typed space
      // fails.
      if (i % 2 == 0 ? !IsLetter(entry[i]) : !IsDigit(entry[i])) return 0;
    }
    return 1;
  }
  if (slot == 0 || slot == 1 || slot == 3 || slot == 254) return length >= f.postalCodeLength;
  return 1;
}

int KeyboardCheckIpAddress(const wchar_t* entry, int32_t) {
  if (!entry) return 0;
  const int length = Length(entry);
  int dots = 0;
  for (int i = 0; i < length; i++) dots += entry[i] == L'.';
  if (length < 7 || length > 15 || dots != 3) {
    SetError("KB_errorIpAddress");
    return 0;
  }
  int group = 0, digits = 0;
  // The terminator is included, so the last group is closed and checked by the same branch as the
  // groups before a dot.
  for (int i = 0; i <= length; i++) {
    const wchar_t c = entry[i];
    if (c == L'.' || c == L'\0') {
      // No digits means two dots in a row or one at either end.
      if (digits == 0 || group > 255) return 0;
      group = digits = 0;
    } else if (IsDigit(c) && digits < 3) {
      group = group * 10 + (c - L'0');
      digits++;
    } else {
      return 0;
    }
  }
  return 1;
}

int KeyboardCheckRegion(const wchar_t* entry, int32_t) {
  if (!entry) return 0;
  static const char* const kUs[] = {
      "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DE", "FL", "GA", "HI",   "IA", "ID",
      "IL", "IN", "KS", "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO",   "MS", "MT",
      "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH", "OK", "OR",   "PA", "RI",
      "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY",   "AS", "DC",
      "FM", "GU", "MH", "MP", "PW", "PR", "VI", "AE", "AA", "AP", nullptr};
  static const char* const kAu[] = {"ACT", "NSW", "NT", "QLD", "SA",
                                    "TAS", "VIC", "WA", "NZ",  nullptr};
  static const char* const kCa[] = {"AB", "BC", "MB", "NB", "NL", "NT", "NS",
                                    "NU", "ON", "PE", "QC", "SK", "YT", nullptr};
  const int slot = localizationGetLocaleIndex();
  const LocaleEntryFormats& f = Formats();
  const char* const* list = slot == 0 || slot == 254 ? kUs
                            : slot == 1              ? kAu
                            : slot == 2              ? kCa
                                                     : nullptr;
  if (!list) return 1;
  // Only the first n characters are compared, so typed characters after them are not looked at,
  // and an n of 0 matches the first code at once.
  const int n = slot == 2 ? f.provinceCodeLength : f.regionCodeLength;
  for (; *list; list++) {
    bool same = true;
    for (int i = 0; i < n && same; i++) {
      const wchar_t c = static_cast<unsigned char>((*list)[i]);
      // The terminator is compared before the loop stops on it, so a code shorter than n needs the
      // entry to end there too: with n = 3, WA matches WA but not WAX. Case matters as well.
      same = entry[i] == c;
      if (c == 0) break;
    }
    if (same) return 1;
  }
  return 0;
}

namespace {

// Keys sharing a function change together, as KB_data and KB_datasm do with ShowData. A new key
// needs only a row here, since both the lookup and the binding walk the table.
const struct {
  const char* key;
  TextCallback fn;
} kProviders[] = {
    {"KB_data", ShowData},
    {"KB_datasm", ShowData},
    {"KB_data_mx", ShowData},
    {"KB_data_game", ShowData},
    {"KB_prev_data", ShowPrevData},
    {"KB_prev_datasm", ShowPrevData},
    {"KB_prev_data_game", ShowPrevData},
    {"KB_dataPrompt", ShowPrompt},
    {"KB_prev_dataPrompt", ShowPrevPrompt},
    {"KB_password", ShowPassword},
    {"KB_password_v2", ShowPasswordV2},
    {"KB_password_PIN", ShowPin},
    {"KB_prev_password", ShowPrevPassword},
    {"KB_prev_password_PIN", ShowPrevPin},
    {"KB_passwordPrompt", ShowPasswordPrompt},
    {"KB_prev_passwordPrompt", ShowPrevPasswordPrompt},
    {"KB_four_digit_chunks", ShowFourDigitChunks},
    {"KB_promocode_chunks", ShowPromoChunks},
    {"KB_phone", ShowPhone<false, false>},
    {"KB_prev_phone", ShowPhone<true, false>},
    {"KB_passwordPhone", ShowPhone<false, true>},
    {"KB_prev_passwordPhone", ShowPhone<true, true>},
    {"KB_birthday", ShowBirthday<false>},
    {"KB_prev_birthday", ShowBirthday<true>},
    {"KB_postalCode", ShowPostal<false>},
    {"KB_phoneNoDash", ShowPostal<false>},
    {"KB_prev_postalCode", ShowPostal<true>},
};

// These are installed under a name instead of being bound to a text key, and they go into a
// separate table.
const struct {
  const char* name;
  TextCallback fn;
} kCallbacks[] = {
    {"DisplayKB_data_single_char", SingleCharCB}, {"KeyboardDateCB", DateCB},
    {"KeyboardPhoneLenCB", PhoneLenCB},           {"Keyboard_Numpad_CharListCB", CharListCB},
    {"Keyboard_Numpad_CharPageCB", CharPageCB},
};

}  // namespace

TextCallback KeyboardFindTextCallback(const char* name) {
  // Providers are searched first, so a name present in both tables would give the provider. A null
  // name matches nothing.
  for (const auto& p : kProviders) {
    if (name && strcmp(p.key, name) == 0) return p.fn;
  }
  for (const auto& c : kCallbacks) {
    if (name && strcmp(c.name, name) == 0) return c.fn;
  }
  return nullptr;
}

int KeyboardBindTexts() {
  int rc = 0;
  for (const auto& p : kProviders) {
    // A refusal does not stop the loop: the remaining texts are still bound, and -1 tells only
    // that at least one failed.
    if (localizationSetCallback(p.key, p.fn) < 0) rc = -1;
  }
  for (const auto& c : kCallbacks) {
    if (localizationInstallCallback(c.name, c.fn) < 0) rc = -1;
  }
  return rc;
}
