/*
 * Decodes the text of card tracks into one shared record and decides whether each track is
 * accepted. Track 1 must be decoded first, because that clears the record and track 2 is then
 * judged against what track 1 left in it. Cards of this system are known by a marker and a class
 * character and tested by check digit and verification text; payment cards are tested by number,
 * network prefix and expiry. The remaining helpers write the log and mask card data in logged
 * text.
 */
#include "io/cardrecord.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/alloc.h"
#include "core/cipher.h"
#include "core/clock.h"
#include "core/digest.h"
#include "core/gamelog.h"

// Each swipe overwrites this one record, so a pointer from CardRecordGet shows the latest card,
// not the one present when it was fetched.
static CardRecord gRecord;

static const char kDefaultMarker[] = "7314";
static char gMarker[5] = "7314";

// The texts the verification key and IV are mixed from the key table with.
static const char kVerifyKeyText[] = "card verification key";
// Differs from the key text so that key and IV come out different from the same table. A change to
// either text makes the verification text of existing cards stop matching.
static const char kVerifyIvText[] = "card verification iv";

CardRecord* CardRecordGet() { return &gRecord; }

void CardRecordClear(CardRecord* record) {
  if (record) memset(record, 0, sizeof *record);
}

// The length must fit exactly, so a field cut short by the end of the track fails here.
static int AllDigits(const char* s, size_t width) {
  if (strlen(s) != width) return 0;
  for (size_t i = 0; i < width; i++) {
    if (!isdigit((unsigned char)s[i])) return 0;
  }
  return 1;
}

void CardSetOwnMarker(const char* marker) {
  // The marker is part of the check digit's input, where a non-digit refuses every card, so
  // anything but four digits falls back to the default.
  snprintf(gMarker, sizeof gMarker, "%s", marker && AllDigits(marker, 4) ? marker : kDefaultMarker);
}

const char* CardGetOwnMarker() { return gMarker; }

// ---- Own-card fields --------------------------------------------------------------------------

char TrackEntityChar(const char* text, int* width) {
  // Track text may carry the class character as an XML entity. The width reported here moves all
  // later fields, by 4 positions instead of 1.
  if (strncmp(text, "&lt;", 4) == 0) {
    *width = 4;
    return '<';
  }
  if (strncmp(text, "&gt;", 4) == 0) {
    *width = 4;
    return '>';
  }
  *width = 1;
  return *text;
}

// Copies at most width characters from position pos, stopping at the end of the text.
static void Field(char* out, int width, const char* text, int length, int pos) {
  // The output needs width + 1 bytes. A position past the end gives an empty text, so the parsers
  // need no length tests of their own.
  int n = 0;
  while (n < width && pos + n < length) {
    out[n] = text[pos + n];
    n++;
  }
  out[n] = '\0';
}

// Stops at the size of a track buffer even if the text has no terminator before that.
static int TrackLength(const char* text) {
  int n = 0;
  while (n < CARD_TRACK_SIZE - 1 && text[n]) n++;
  return n;
}

// The class character at pos (its width into *width; 1 past the end).
static void ClassField(char* out, const char* text, int length, int pos, int* width) {
  *width = 1;
  out[0] = out[1] = '\0';
  if (pos >= length) return;
  char tail[5];
  // The copy ends where the track ends, so the entity test cannot look past it.
  Field(tail, 4, text, length, pos);
  out[0] = TrackEntityChar(tail, width);
}

// Position 0 is skipped; the format code is at 1, the marker at 2 to 5 and the class at 6. Missing
// parts come out empty and are refused later by the width tests.
void ParseTrack1Fields(const char* text, Track1Fields* f) {
  memset(f, 0, sizeof *f);
  if (!text) return;
  const int n = TrackLength(text);
  int c = 1;
  Field(f->formatCode, 1, text, n, 1);
  Field(f->marker, 4, text, n, 2);
  ClassField(f->classChar, text, n, 6, &c);
  // With a plain '<' the verification text begins at 7, with "&lt;" at 10.
  int pos = 6 + c;
  Field(f->verify, CARD_OWN_VERIFY_LENGTH, text, n, pos);
  pos += CARD_OWN_VERIFY_LENGTH + 1;  // and the separator
  Field(f->serial, 9, text, n, pos);
  Field(f->code1, 3, text, n, pos + 9);
  Field(f->code2, 3, text, n, pos + 12);
  Field(f->code3, 3, text, n, pos + 15);
  Field(f->check, 1, text, n, pos + 18);
}

// The same fields as on track 1 without format code and verification text. With a plain class
// character the serial is at 6, the codes at 15, 18 and 21 and the check digit at 24; an entity
// moves them all by 3.
void ParseTrack2Fields(const char* text, Track2Fields* f) {
  memset(f, 0, sizeof *f);
  if (!text) return;
  const int n = TrackLength(text);
  int c = 1;
  Field(f->marker, 4, text, n, 1);
  ClassField(f->classChar, text, n, 5, &c);
  const int pos = 5 + c;
  Field(f->serial, 9, text, n, pos);
  Field(f->code1, 3, text, n, pos + 9);
  Field(f->code2, 3, text, n, pos + 12);
  Field(f->code3, 3, text, n, pos + 15);
  Field(f->check, 1, text, n, pos + 18);
}

// A negative answer means the track is not an own card, which lets CardDecodeTrack2 go on to the
// payment test.
static int OwnClass(char c) {
  switch (c) {
    case '<': return CARD_TYPE_PLAYER;
    case ':': return CARD_TYPE_OPERATOR;
    case '>': return CARD_TYPE_PROMO;
    default: return -1;
  }
}

// Luhn sum over 22 digits: marker, serial and three codes, doubling from the digit next to the
// check digit. Marker 7314 with serial 1 and codes 0 gives 7 + 6 + 1 + 8 + 1 = 23, so the check
// digit must be 7.
int OwnCardCheckDigit(const char* marker, uint32_t serial, uint32_t code1, uint32_t code2,
                      uint32_t code3, int checkDigit) {
  char digits[32];
  // Zero padding and the remainders keep every number at its fixed width, so each digit keeps its
  // weight and the buffer cannot overflow.
  snprintf(digits, sizeof digits, "%.4s%09u%03u%03u%03u", marker ? marker : "",
           serial % 1000000000u, code1 % 1000u, code2 % 1000u, code3 % 1000u);
  const int n = (int)strlen(digits);
  int sum = 0;
  for (int i = n - 1, doubled = 1; i >= 0; i--, doubled = !doubled) {
    if (!isdigit((unsigned char)digits[i])) return 0;
    int d = digits[i] - '0';
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return checkDigit >= 0 && checkDigit <= 9 && (sum + checkDigit) % 10 == 0;
}

// The numbers of the fields (their values into the record): 1 when every field is whole and
// the check digit fits.
static int OwnNumbers(const char* serial, const char* c1, const char* c2, const char* c3,
                      const char* check, CardRecord* record) {
  const int whole = AllDigits(serial, 9) && AllDigits(c1, 3) && AllDigits(c2, 3) &&
                    AllDigits(c3, 3) && AllDigits(check, 1);
  // Stored even when a field is malformed, so acceptance must be read from the valid flags and not
  // from the numbers. Nine digits always fit 32 bits.
  record->serial = (uint32_t)strtoul(serial, nullptr, 10);
  record->code1 = (uint32_t)strtoul(c1, nullptr, 10);
  record->code2 = (uint32_t)strtoul(c2, nullptr, 10);
  record->code3 = (uint32_t)strtoul(c3, nullptr, 10);
  // The check digit is looked at only when all fields are whole, so check[0] is certain to be a
  // digit.
  return whole && OwnCardCheckDigit(gMarker, record->serial, record->code1, record->code2,
                                    record->code3, check[0] - '0');
}

// Computes the verification text a genuine card must carry: SHA-1 over the 19 digits, the 20 bytes
// encrypted with a key and IV mixed from the key table, then the leading hex characters. On
// failure the output is empty and the answer -1.
int OwnCardDigest(const Track1Fields* f, char out[CARD_OWN_VERIFY_LENGTH + 1]) {
  out[0] = '\0';
  const uint8_t* table = nullptr;
  int tableLength = 0;
  if (CryptoKeyTableGet(&table, &tableLength) != 0 || !table || tableLength <= 0) return -1;
  char joined[32];
  const int n = snprintf(joined, sizeof joined, "%s%s%s%s%s", f->serial, f->code1, f->code2,
                         f->code3, f->check);
  uint8_t digest[DIGEST_MAX_SIZE];
  int digestLength = (int)sizeof digest;
  uint8_t key[32], iv[16];
  int rc = -1;
  if (CryptoDigest(DIGEST_SHA1, joined, n, digest, &digestLength) == 0 && digestLength == 20 &&
      CryptoMixKey(table, tableLength, kVerifyKeyText, (int)sizeof kVerifyKeyText - 1, key,
                   (int)sizeof key) == 0 &&
      CryptoMixKey(table, tableLength, kVerifyIvText, (int)sizeof kVerifyIvText - 1, iv,
                   (int)sizeof iv) == 0 &&
      CryptoEncryptAesOfb(key, iv, digest, 20) == 0) {
    char hex[41];
    // Each call writes two digits and a terminator; the last one ends exactly at the 41st byte.
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    memcpy(out, hex, CARD_OWN_VERIFY_LENGTH);
    out[CARD_OWN_VERIFY_LENGTH] = '\0';
    rc = 0;
  }
  // Overwrites the key material on the stack, after a failed step too.
  CryptoRandomBytes(key, (int)sizeof key);
  CryptoRandomBytes(iv, (int)sizeof iv);
  return rc;
}

// Answers -1 when the track is not an own card and 0 when it is, accepted or not; track1Valid
// holds the verdict.
int OwnCardTrack1(const Track1Fields* f, CardRecord* record) {
  const int cls = OwnClass(f->classChar[0]);
  if (f->formatCode[0] != 'P' || strcmp(f->marker, gMarker) != 0 || cls < 0) return -1;
  record->cardType = cls;
  snprintf(record->verifyText, sizeof record->verifyText, "%s", f->verify);
  // A '^' inside means the verification text was too short and the field ran on into the
  // separator.
  const int textWhole = strlen(f->verify) == CARD_OWN_VERIFY_LENGTH && !strchr(f->verify, '^');
  const int numbers = OwnNumbers(f->serial, f->code1, f->code2, f->code3, f->check, record);
  // Cleared before the first return so that a refused card cannot keep an older verdict.
  record->verified = 0;
  record->track1Valid = 0;
  if (!textWhole || !numbers) {
    CardLibLog("own card on track 1 refused: %s\n",
               textWhole ? "numbers or check digit do not fit" : "verification text malformed");
    return 0;
  }
  char expected[CARD_OWN_VERIFY_LENGTH + 1];
  if (OwnCardDigest(f, expected) != 0) {
    // Without the key table nothing can be verified: player cards still pass on their numbers,
    // operator and promo cards do not.
    CardLibLog("own card on track 1: no verification key (key table missing)\n");
  } else if (strcasecmp(expected, record->verifyText) == 0) {
    // The comparison ignores case, so a card written with upper-case hex digits matches the
    // lower-case text computed here.
    record->verified = 1;
  }
  // Operator and promo cards open the operator menus and give credit: only with a matching
  // verification text. Player cards are accepted on their numbers.
  record->track1Valid = record->verified || cls == CARD_TYPE_PLAYER;
  if (!record->track1Valid) {
    CardLibLog("own card on track 1 refused: verification text does not match (class %d)\n", cls);
  }
  return 0;
}

int OwnCardTrack2(const Track2Fields* f, CardRecord* record) {
  const int cls = OwnClass(f->classChar[0]);
  if (strcmp(f->marker, gMarker) != 0 || cls < 0) return -1;
  // Decoded aside so that a refused track 2 leaves the data of track 1 in the record.
  CardRecord local;
  CardRecordClear(&local);
  local.cardType = cls;
  if (!OwnNumbers(f->serial, f->code1, f->code2, f->code3, f->check, &local)) {
    CardLibLog("own card on track 2 refused: numbers or check digit do not fit\n");
    record->track2Valid = 0;
    return 0;
  }
  // Track 2 carries no verification text: an operator or promo card is taken on it only as the
  // same card whose track 1 was verified in this swipe.
  if (cls != CARD_TYPE_PLAYER &&
      !(record->track1Valid && record->verified && record->cardType == cls &&
        record->serial == local.serial && record->code1 == local.code1 &&
        record->code2 == local.code2 && record->code3 == local.code3)) {
    CardLibLog("own card on track 2 refused: class %d needs a verified track 1\n", cls);
    record->track2Valid = 0;
    return 0;
  }
  // Track 1 gave nothing usable, so track 2 supplies the whole record; its raw text is carried
  // over because the copy would erase it.
  if (!record->track1Valid) {
    memcpy(local.track2Raw, record->track2Raw, sizeof local.track2Raw);
    *record = local;
  }
  record->track2Valid = 1;
  return 0;
}

// ---- Payment cards ----------------------------------------------------------------------------

static int Prefix(const char* number, int digits) {
  int v = 0;
  for (int i = 0; i < digits; i++) {
    // Also stops at the terminator, so a short text gives -1 rather than a read past its end.
    if (!isdigit((unsigned char)number[i])) return -1;
    v = v * 10 + (number[i] - '0');
  }
  return v;
}

// Answers 0 for a good number, -2 for a bad length and -1 for an unknown network, a non-digit or a
// wrong check digit. The network is reported even when the check digit fails.
int PaymentCardCheck(const char* number, int32_t* network) {
  int32_t net = CARD_NET_NONE;
  if (network) *network = net;
  const size_t n = number ? strlen(number) : 0;
  if (n < 12 || n > CARD_NUMBER_MAX) return -2;
  const char a = number[0], b = number[1];
  if (a == '4') {
    net = CARD_NET_VISA;
  } else if (a == '3' && (b == '4' || b == '7')) {
    net = CARD_NET_AMEX;
  } else if (a == '3' && b == '5') {
    net = CARD_NET_JCB;
  } else if (a == '6' && (b == '4' || b == '5')) {
    net = CARD_NET_DISCOVER;
  } else {
    const int two = Prefix(number, 2), four = Prefix(number, 4);
    if (two >= 51 && two <= 55) {
      net = CARD_NET_MASTER;
    } else if (four >= 2221 && four <= 2720) {
      net = CARD_NET_MASTER;
    } else if (four == 6011) {
      net = CARD_NET_DISCOVER;
    }
  }
  if (network) *network = net;
  if (net == CARD_NET_NONE) return -1;
  int sum = 0;
  // Luhn (ISO/IEC 7812): weights 2, 1, 2, ... from the digit left of the check digit.
  for (size_t k = 1; k < n; k++) {
    const char ch = number[n - 1 - k];
    if (!isdigit((unsigned char)ch)) return -1;
    int d = ch - '0';
    // For 4111111111111111 the doubled places give 8 + 14 and the others 7, together 29; the check
    // digit 1 makes it 30, which passes.
    if (k % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  if (!isdigit((unsigned char)number[n - 1])) return -1;
  return (sum + (number[n - 1] - '0')) % 10 == 0 ? 0 : -1;
}

int CardExpiryCheckAt(const char* yymm, time_t now) {
  if (!yymm || strlen(yymm) < 4) return -1;
  for (int i = 0; i < 4; i++) {
    if (!isdigit((unsigned char)yymm[i])) return -1;
  }
  // Two-digit years are taken as 2000 to 2099.
  const int year = 2000 + (yymm[0] - '0') * 10 + (yymm[1] - '0');
  const int month = (yymm[2] - '0') * 10 + (yymm[3] - '0');
  if (month < 1 || month > 12) return -2;
  // Good through the last day of its month: it expires at 00:00 of the next month's first day.
  struct tm t;
  memset(&t, 0, sizeof t);
  // tm_mon counts from 0, so the card's month used unchanged already names the next month: 2506
  // gives 1 July 2025. December has to move to January of the next year: 2512 gives 1 January
  // 2026.
  t.tm_year = (month == 12 ? year + 1 : year) - 1900;
  t.tm_mon = month == 12 ? 0 : month;
  t.tm_mday = 1;
  // Lets the library work out daylight saving for that date, as the limit is local time.
  t.tm_isdst = -1;
  const time_t expires = mktime(&t);
  // A date mktime cannot represent comes back as -1 and therefore counts as expired.
  return expires <= now ? -3 : 0;
}

int CardExpiryCheck(const char* yymm) {
  return CardExpiryCheckAt(yymm, (time_t)(TimeNowUs() / 1000000));
}

static void Trim(char* s) {
  size_t n = strlen(s);
  while (n > 0 && isspace((unsigned char)s[n - 1])) s[--n] = '\0';
  size_t start = 0;
  while (s[start] && isspace((unsigned char)s[start])) start++;
  // The extra byte moves the terminator along with the text.
  if (start) memmove(s, s + start, n - start + 1);
}

static void CopySpan(char* out, size_t size, const char* from, size_t length) {
  // Cuts to the buffer and leaves room for the terminator; the source needs none, so spans inside
  // a track can be copied directly.
  if (length >= size) length = size - 1;
  memcpy(out, from, length);
  out[length] = '\0';
}

// Splits "name.title" at its '.' into the name and the title.
static void SplitTitle(char* name, char* title, size_t titleSize) {
  char* dot = strchr(name, '.');
  if (!dot) return;
  snprintf(title, titleSize, "%s", dot + 1);
  *dot = '\0';
}

// Splits "surname/first middle.title" and answers the index where the next field begins. "DOE/JOHN
// Q.MR^" gives surname DOE, first name JOHN, middle name Q and title MR, and answers 14.
int ParseCardholderName(CardRecord* r, const char* text) {
  // The name's texts come from its first 27 characters; the fields after it begin after its
  // closing '^', however long the name (or at the end of the track when it has none).
  size_t end = 0;
  while (end < 27 && text[end] && text[end] != '^') end++;
  size_t close = end;
  while (text[close] && text[close] != '^') close++;
  const size_t next = close + (text[close] == '^' ? 1 : 0);
  size_t slash = 0;
  while (slash < end && slash < 26 && text[slash] != '/') slash++;
  // An empty name takes this branch as well and yields empty texts.
  if ((slash < end && text[slash] == '/') || end == 0) {
    CopySpan(r->surname, sizeof r->surname, text, slash);
    const char* rest = text + (slash < end ? slash + 1 : end);
    // Without a slash end equals slash, and a plain subtraction of unsigned values would wrap to a
    // huge length.
    const size_t restLength = end > slash ? end - slash - 1 : 0;
    size_t space = 0;
    while (space < restLength && space < 26 && rest[space] != ' ') space++;
    CopySpan(r->firstName, sizeof r->firstName, rest, space);
    if ((space < restLength && rest[space] == ' ') || restLength == 0) {
      if (space < restLength) {
        CopySpan(r->middleName, sizeof r->middleName, rest + space + 1, restLength - space - 1);
      }
      SplitTitle(r->middleName, r->title, sizeof r->title);
    } else {
      // With no space there is no middle name, so the title hangs on the first name.
      SplitTitle(r->firstName, r->title, sizeof r->title);
    }
  } else {
    CopySpan(r->surname, sizeof r->surname, text, end);
  }
  // Trimmed after the splitting, so padding around the slash and the dot goes as well.
  Trim(r->surname);
  Trim(r->firstName);
  Trim(r->middleName);
  Trim(r->title);
  return (int)next;
}

// Expiry, service code and discretionary data from position p of the text.
static void PaymentTail(CardRecord* r, const char* t, int n, int p) {
  Field(r->expiry, 4, t, n, p);
  Field(r->serviceCode, 3, t, n, p + 4);
  // Past the four expiry digits and the three of the service code; the discretionary data runs to
  // the '?' or its maximum.
  p += 7;
  int k = 0;
  while (p + k < n && t[p + k] != '?' && k < CARD_DISCRETIONARY_MAX) k++;
  if (p < n) CopySpan(r->discretionary, sizeof r->discretionary, t + p, (size_t)k);
}

// The number from position start up to the separator (at most 19 characters): the index after
// the separator, or -1 when it does not follow.
static int PaymentNumber(char* out, size_t size, const char* t, int n, int start, char separator) {
  int k = 0;
  while (start + k < n && t[start + k] != separator && k < CARD_NUMBER_MAX) k++;
  // The separator must follow within the maximum length: a number of 20 characters is refused, not
  // cut.
  if (start + k >= n || t[start + k] != separator) return -1;
  CopySpan(out, size, t + start, (size_t)k);
  int p = start + k + 1;
  // This skip can put the index past the end of the text, so the callers limit it to the length.
  if (strncmp(out, "59", 2) == 0) p += 3;  // the country code
  return p;
}

static void CopyTrack(char* out, const char* text) {
  snprintf(out, CARD_TRACK_SIZE, "%s", text ? text : "");
}

void CardDecodeTrack1(const char* text) {
  CardRecord* r = &gRecord;
  // Starts a new swipe: without this, results of the previous card, including its track 2, would
  // remain.
  CardRecordClear(r);
  char t[CARD_TRACK_SIZE];
  CopyTrack(t, text);
  const int n = (int)strlen(t);
  Track1Fields f;
  ParseTrack1Fields(t, &f);
  // Format code B marks a payment card; anything else is tested as an own card and never as a
  // payment card.
  if (f.formatCode[0] != 'B') {
    // Kept even when the card is refused, unlike a payment card's text, which is stored after
    // acceptance.
    CopyTrack(r->track1Raw, t);
    if (OwnCardTrack1(&f, r) < 0) CardLibLog("track 1 is not a card of this system\n");
    return;
  }
  int p = PaymentNumber(r->accountNumber, sizeof r->accountNumber, t, n, 2, '^');
  if (p < 0) {
    CardLibLog("payment card on track 1 refused: no separator after the number\n");
    r->accountNumber[0] = '\0';
    return;
  }
  // Spaces inside the number are dropped.
  char* w = r->accountNumber;
  // Compacts in place: the write position never passes the read position.
  for (const char* s = r->accountNumber; *s; s++) {
    if (*s != ' ') *w++ = *s;
  }
  *w = '\0';
  // At the limit t + p is the terminator, so the name parser sees an empty text instead of reading
  // beyond the track.
  if (p > n) p = n;
  p += ParseCardholderName(r, t + p);
  if (p > n) p = n;
  PaymentTail(r, t, n, p);
  // Both tests run in any case so that the log line can give both results.
  const int number = PaymentCardCheck(r->accountNumber, &r->network);
  const int expiry = CardExpiryCheck(r->expiry);
  if (number == 0 && expiry == 0) {
    r->cardType = CARD_TYPE_CREDIT;
    CopyTrack(r->track1Raw, t);
    r->track1Valid = 1;
  } else {
    CardLibLog("payment card on track 1 refused (number %d, expiry %d)\n", number, expiry);
  }
}

void CardDecodeTrack2(const char* text) {
  CardRecord* r = &gRecord;
  char t[CARD_TRACK_SIZE];
  CopyTrack(t, text);
  const int n = (int)strlen(t);
  Track2Fields f;
  ParseTrack2Fields(t, &f);
  // Stored before the own-card test, which carries it over when it replaces the record.
  CopyTrack(r->track2Raw, t);
  // A refused own card also answers 0 and stops here, so it is never tried as a payment card.
  if (OwnCardTrack2(&f, r) == 0) return;
  CardRecord local;
  CardRecordClear(&local);
  const int p = PaymentNumber(local.accountNumber, sizeof local.accountNumber, t, n, 1, '=');
  if (p < 0) {
    CardLibLog("track 2 refused: neither a card of this system nor a payment card\n");
    r->track2Valid = 0;
    return;
  }
  PaymentTail(&local, t, n, p > n ? n : p);
  CopyTrack(local.track2Raw, t);
  const int number = PaymentCardCheck(local.accountNumber, &local.network);
  const int expiry = CardExpiryCheck(local.expiry);
  if (number == 0 && expiry == 0) {
    local.cardType = CARD_TYPE_CREDIT;
    // A valid track 1 keeps its record, since it also holds the cardholder's name, which track 2
    // lacks.
    if (!r->track1Valid) *r = local;
    r->track2Valid = 1;
  } else {
    CardLibLog("payment card on track 2 refused (number %d, expiry %d)\n", number, expiry);
    r->track2Valid = 0;
  }
}

// ---- Logs and memory --------------------------------------------------------------------------

void CardMaskForLog(const char* text, char* out, size_t size) {
  if (!out || size == 0) return;
  size_t o = 0;
  auto put = [&](char c) {
    // Drops what does not fit and keeps one byte for the terminator.
    if (o + 1 < size) out[o++] = c;
  };
  int maskElement = 0;
  for (const char* p = text ? text : ""; *p;) {
    if (*p == '<') {
      // A tag: copied; the text of an opening "...Track..." element is masked.
      const char* gt = strchr(p, '>');
      const size_t length = gt ? (size_t)(gt - p) + 1 : strlen(p);
      int track = 0;
      if (p[1] != '/') {
        for (size_t i = 1; i + 5 <= length; i++) {
          if (strncasecmp(p + i, "track", 5) == 0) track = 1;
        }
      }
      for (size_t i = 0; i < length; i++) put(p[i]);
      // Set afresh by every tag, so masking ends at the next tag that is not an opening track tag,
      // normally the closing one.
      maskElement = track;
      p += length;
      continue;
    }
    if (maskElement) {
      put('*');
      p++;
      continue;
    }
    if (isdigit((unsigned char)*p)) {
      size_t run = 0;
      while (isdigit((unsigned char)p[run])) run++;
      // Runs of 12 or more digits keep the first six and last four: 4111111111111111 becomes
      // 411111******1111. Shorter runs, such as amounts, stay readable.
      for (size_t i = 0; i < run; i++) put(run >= 12 && i >= 6 && i + 4 < run ? '*' : p[i]);
      p += run;
      continue;
    }
    put(*p++);
  }
  out[o] = '\0';
}

void CardLibLog(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 2047 characters; a null format logs an empty line.
  vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  const size_t n = strlen(text);
  // The finished text is passed as an argument, so percent signs in it are not read as format
  // codes. A line feed is added when the message, perhaps because it was cut, has none.
  GameLog("CARD LIB: %s%s", text, n && text[n - 1] == '\n' ? "" : "\n");
}

void* CardMemAlloc(size_t size) { return MemAllocCard(size); }
void CardMemFree(void* block) { MemFree(block); }
