/*
 * Converts single record values to and from narrow and wide text, and finds and walks the members
 * of a record by means of the registered type descriptions. Every conversion first reduces a type
 * to a Kind; RenderScalar and StoreScalar then handle numbers, while strings take their own
 * branches, bounded by the member's count. RTDT_FindMember turns a path into an address, a type
 * and the number of elements left, and the Set and Get functions pass these on to the converters.
 * RTDT_WalkMembers visits the values in declaration order and drives counting, formatting and
 * parsing through callbacks whose state travels in the user pointer. Formatting and parsing use
 * the same walk flags, so values are read in the order they were written.
 */
#include "datatypes/rtdtvalue.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "core/strcopy.h"

// ---------------------------------------------------------------------------------------------
// Base-type kinds, by type name.

namespace {
// Several type names share one kind, so the converters switch on storage and text form rather than
// on the name. kOther covers records and unknown names: they render as empty text and store
// nothing.
enum Kind {
  kOther,
  kChar,
  kUChar,  // "unsigned char", "uns8": written with a trailing c
  kInt8,
  kShort,
  kUShort,
  kInt,
  kUInt,
  kInt64,
  kUns64,
  kFloat,
  kDouble,
  kWchar,
};
struct KindRow {
  const char* name;
  Kind kind;
};
const KindRow kKinds[] = {
    {"char", kChar},
    {"unsigned char", kUChar},
    {"uns8", kUChar},
    {"int8", kInt8},
    {"short", kShort},
    {"int16", kShort},
    {"unsigned short", kUShort},
    {"uns16", kUShort},
    {"int", kInt},
    {"int32", kInt},
    {"time_t", kInt},
    {"unsigned int", kUInt},
    {"uns32", kUInt},
    {"size_t", kUInt},
    {"int64", kInt64},
    {"uns64", kUns64},
    {"float", kFloat},
    {"double", kDouble},
    {"wchar_t", kWchar},
};
}  // namespace

// Plain search by name, for callers that have no type record. A null or unlisted name gives
// kOther.
static Kind KindOfName(const char* name) {
  if (!name) return kOther;
  for (const auto& row : kKinds) {
    if (strcmp(row.name, name) == 0) return row.kind;
  }
  return kOther;
}

// A registered type carries the hash of its name: a small table finds the row by hash.
static Kind KindOf(const RTDataType* type) {
  // A type with members is a record whatever its name, so it can't be taken for a base type.
  if (!type || type->memberCount > 0) return kOther;
  // Must stay larger than the number of rows in kKinds: both probing loops stop only at an empty
  // slot, so a full table would make them run forever.
  enum { kSlots = 64 };
  static const struct Slots {
    uint32_t hash[kSlots];
    // Holds an index into kKinds, so int8_t limits that table to 128 rows.
    int8_t row[kSlots];  // -1: empty
    Slots() {
      for (int i = 0; i < kSlots; i++) row[i] = -1;
      for (size_t k = 0; k < sizeof kKinds / sizeof kKinds[0]; k++) {
        uint32_t h = StrHash(kKinds[k].name);
        uint32_t i = h % kSlots;
        while (row[i] >= 0) i = (i + 1) % kSlots;
        hash[i] = h;
        row[i] = (int8_t)k;
      }
    }
  } slots;
  // Linear probing from the hash's home slot, as in the constructor. An equal hash alone does not
  // decide: the name is compared too, so a colliding type name doesn't get a wrong kind.
  for (uint32_t i = type->nameHash % kSlots; slots.row[i] >= 0; i = (i + 1) % kSlots) {
    const KindRow& r = kKinds[slots.row[i]];
    if (slots.hash[i] == type->nameHash && strcmp(r.name, type->name) == 0) return r.kind;
  }
  // A type record made by hand may lack its hash.
  return KindOfName(type->name);
}

// Looks only at the type name, not the count, so a single char also answers true; IsCharString is
// the test that needs a count above 1. The first-letter check spares most other types the strcmp.
bool RTDT_IsStringMember(const RTDataMember* member) {
  if (!member) return false;
  const char* t = member->typeName;
  return (t[0] == 'c' && strcmp(t, "char") == 0) || (t[0] == 'w' && strcmp(t, "wchar_t") == 0);
}

// A "char" value is a string when its member's count is above 1.
static bool IsCharString(const RTDataMember* member) { return member && member->count > 1; }

// Number of elements a string may occupy from the given address. Zero, negative or too large
// "elements" means the whole member: with count 10, 4 gives 4, while 0 and 12 give 10. A null
// member counts as one element.
static int Capacity(const RTDataMember* member, int elements) {
  const int count = member ? member->count : 1;
  if (elements <= 0 || elements > count) return count;
  return elements;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 for wide strings in narrow text (ASCII passes unchanged both ways).

static int EncodeUtf8(uint32_t c, char* out) {
  // Each branch puts the high bits in the lead byte and six bits in each byte after it. For 0x20AC
  // the three-byte branch gives E2 82 AC. The caller must provide room for four bytes.
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | (c >> 6));
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | (c >> 12));
    out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  if (c > 0x10FFFF) c = 0xFFFD;
  out[0] = (char)(0xF0 | (c >> 18));
  out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

// Decodes one character at s; a byte that starts no valid sequence stands for itself.
static uint32_t DecodeUtf8(const unsigned char*& s) {
  const unsigned char b = *s;
  // The lead byte tells how many continuation bytes follow: E2 asks for two, and its low four bits
  // start the value. E2 82 AC builds up as 0x02, 0x82, 0x20AC.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  uint32_t c = extra == 3 ? (b & 0x07u) : extra == 2 ? (b & 0x0Fu) : extra == 1 ? (b & 0x1Fu) : b;
  for (int i = 1; i <= extra; i++) {
    // The terminator fails this test as well, so a sequence cut short by the end of the text is
    // never read past its zero. Only one byte is consumed then, and decoding resumes at the next.
    if ((s[i] & 0xC0) != 0x80) {
      s++;
      return b;
    }
    c = (c << 6) | (s[i] & 0x3Fu);
  }
  s += 1 + extra;
  return c;
}

// ---------------------------------------------------------------------------------------------
// Rendering

// Numbers are rendered with to_chars and read back with from_chars: the same characters as
// printf's "%d", "%u", "%f", "%.*g" and "%.20f" give, at a fraction of the cost.
template <class T>
static int PutInt(T v, char* out, size_t size) {
  // One character is held back because to_chars writes no terminator. A number that doesn't fit
  // leaves an empty string and a length of 0.
  std::to_chars_result r = std::to_chars(out, out + size - 1, v);
  if (r.ec != std::errc()) {
    out[0] = 0;
    return 0;
  }
  *r.ptr = 0;
  return (int)(r.ptr - out);
}

// "%f" (fixed, precision p) or "%.*g" (general, precision p) of v; false when it does not fit.
template <class T>
static bool PutFloat(T v, std::chars_format format, int precision, char* out, size_t size) {
  std::to_chars_result r = std::to_chars(out, out + size - 1, v, format, precision);
  if (r.ec != std::errc()) return false;
  *r.ptr = 0;
  return true;
}

// Tells whether the rendered text gives exactly the same value again, which is how the float and
// double renderers decide that they have enough digits.
template <class T>
static bool ReadsBack(const char* text, T v) {
  T back;
  std::from_chars_result r = std::from_chars(text, text + strlen(text), back);
  return r.ec == std::errc() && back == v;
}

// Tries the readable six-decimal form first and keeps it if it reads back exactly. For 1.0f/3
// "0.333333" does not, so the loop adds digits until "0.33333334" at precision 8 does. Nine
// significant digits are enough for any finite float, so the loop needs no further fallback.
static void RenderFloat(float f, char* out, size_t size) {
  // Infinities and NaN go straight to printf's spelling. NaN compares unequal even to itself, so
  // ReadsBack could never accept it.
  if (!isfinite(f)) {
    snprintf(out, size, "%f", (double)f);
    return;
  }
  if (!PutFloat(f, std::chars_format::fixed, 6, out, size)) snprintf(out, size, "%f", (double)f);
  if (ReadsBack(out, f)) return;
  // Six decimals lose small and precise values: use as many digits as reading back needs.
  for (int precision = 6; precision <= 9; precision++) {
    // When to_chars reports that the text doesn't fit, snprintf writes it cut to the buffer, so
    // there is always a terminated string for ReadsBack.
    if (!PutFloat(f, std::chars_format::general, precision, out, size)) {
      snprintf(out, size, "%.*g", precision, (double)f);
    }
    if (ReadsBack(out, f)) return;
  }
}

// Twenty decimals are kept only if they fit the buffer and read back exactly. A value such as
// 1e-30 would come out as zero, so it falls through to 17 significant digits, which are enough to
// restore any finite double.
static void RenderDouble(double d, char* out, size_t size) {
  if (!isfinite(d)) {
    snprintf(out, size, "%.20f", d);
    return;
  }
  if (PutFloat(d, std::chars_format::fixed, 20, out, size) && ReadsBack(out, d)) return;
  if (!PutFloat(d, std::chars_format::general, 17, out, size)) snprintf(out, size, "%.17g", d);
}

// Renders a number or single character; returns false for strings and other types.
static bool RenderScalar(Kind kind, const RTDataMember* member, const void* address, char* out,
                         size_t size) {
  switch (kind) {
    case kChar:
      if (IsCharString(member)) return false;
      snprintf(out, size, "%c", *(const char*)address);
      return true;
    case kUChar: {
      // Passing size - 1 keeps room for the trailing c besides the terminator. 200 becomes "200c";
      // reading it back works because strtoll stops at the c.
      int n = PutInt((unsigned)*(const uint8_t*)address, out, size - 1);
      out[n] = 'c';
      out[n + 1] = 0;
      return true;
    }
    case kInt8: PutInt((int)*(const int8_t*)address, out, size); return true;
    case kShort: {
      int16_t v;
      // The numbers wider than a byte are fetched with memcpy, so a value may lie at any address
      // in the record without regard to alignment.
      memcpy(&v, address, 2);
      PutInt((int)v, out, size);
      return true;
    }
    case kUShort: {
      uint16_t v;
      memcpy(&v, address, 2);
      PutInt((unsigned)v, out, size);
      return true;
    }
    case kInt: {
      int32_t v;
      memcpy(&v, address, 4);
      PutInt(v, out, size);
      return true;
    }
    case kUInt: {
      uint32_t v;
      memcpy(&v, address, 4);
      PutInt(v, out, size);
      return true;
    }
    case kInt64: {
      int64_t v;
      memcpy(&v, address, 8);
      PutInt((long long)v, out, size);
      return true;
    }
    case kUns64: {
      uint64_t v;
      memcpy(&v, address, 8);
      PutInt((unsigned long long)v, out, size);
      return true;
    }
    case kFloat: {
      float v;
      memcpy(&v, address, 4);
      RenderFloat(v, out, size);
      return true;
    }
    case kDouble: {
      double v;
      memcpy(&v, address, 8);
      RenderDouble(v, out, size);
      return true;
    }
    default: return false;
  }
}

enum { kScalarText = RTDT_SCALAR_TEXT };

// Writes the value as terminated text and returns its length without the terminator, cutting it to
// length - 1 characters. Null arguments or a length of 0 give 0 and leave the buffer alone; a type
// of kind kOther gives an empty string.
int RTDT_RenderValue(const RTDataType* type, const RTDataMember* member, const void* address,
                     char* buffer, int length) {
  if (!type || !address || !buffer || length <= 0) return 0;
  const Kind kind = KindOf(type);
  if (kind != kChar || !IsCharString(member)) {
    if (kind != kWchar) {
      if ((size_t)length >= kScalarText) {
        // Room for any number: straight into the caller's buffer.
        if (!RenderScalar(kind, member, address, buffer, (size_t)length)) buffer[0] = 0;
        return (int)strlen(buffer);
      }
      // A short caller's buffer might not hold the number, so it is rendered in full here and then
      // cut: 12345 with length 4 becomes "123".
      char scalar[kScalarText];
      if (!RenderScalar(kind, member, address, scalar, sizeof scalar)) scalar[0] = 0;
      const size_t n = strnlen(scalar, (size_t)length - 1);
      memcpy(buffer, scalar, n);
      buffer[n] = 0;
      return (int)n;
    }
  }
  int k = 0;
  if (kind == kChar) {
    // A string may fill its member with no terminator, so the scan is limited to the member's
    // count.
    const size_t n = strnlen((const char*)address, (size_t)Capacity(member, 0));
    k = (int)(n < (size_t)length - 1 ? n : (size_t)length - 1);
    memcpy(buffer, address, (size_t)k);
  } else {
    const int count = Capacity(member, 0);
    for (int i = 0; i < count; i++) {
      int32_t c;
      memcpy(&c, (const char*)address + 4 * i, 4);
      if (c == 0) break;
      char bytes[4];
      const int n = EncodeUtf8((uint32_t)c, bytes);
      // Stops before a character whose bytes don't all fit, so the text never ends in the middle
      // of a UTF-8 sequence.
      if (k + n > length - 1) break;
      memcpy(buffer + k, bytes, (size_t)n);
      k += n;
    }
  }
  buffer[k] = 0;
  return k;
}

// Variant for callers that handle strings themselves: -1 means the value is a string and the
// buffer is untouched. No length is passed, so the buffer must hold at least RTDT_SCALAR_TEXT
// characters.
int RTDT_RenderScalarValue(const RTDataType* type, const RTDataMember* member, const void* address,
                           char* buffer) {
  if (!type || !address || !buffer) return 0;
  const Kind kind = KindOf(type);
  if ((kind == kChar && IsCharString(member)) || kind == kWchar) return -1;
  if (!RenderScalar(kind, member, address, buffer, RTDT_SCALAR_TEXT)) buffer[0] = 0;
  return (int)strlen(buffer);
}

// Clears the whole buffer first, so the bytes after the text are zero as well. A result of 1 means
// only that the arguments were usable; a type with no text form also gives 1, with an empty
// string.
int RTDT_ValueToText(const RTDataType* type, const RTDataMember* member, const void* address,
                     char* buffer, int length) {
  if (!type || !address || !buffer || length <= 0) return 0;
  memset(buffer, 0, (size_t)length);
  RTDT_RenderValue(type, member, address, buffer, length);
  return 1;
}

// Takes a type name instead of a type record, so the kind comes from KindOfName and no registry is
// needed. The buffer length is counted in wide characters, not bytes.
int RTDT_ValueToWideText(const char* typeName, const RTDataMember* member, const void* address,
                         wchar_t* buffer, int length) {
  if (!typeName || !address || !buffer || length <= 0) return 0;
  memset(buffer, 0, sizeof(wchar_t) * (size_t)length);
  const Kind kind = KindOfName(typeName);
  if (kind == kChar) {
    // Each byte becomes one wide character; bytes above 127 become negative values.
    const int count = IsCharString(member) ? Capacity(member, 0) : 1;
    // The limit of length - 1 keeps the last wide character, zeroed by the memset, as terminator;
    // longer strings are cut there.
    for (int i = 0; i < count && i < length - 1; i++) {
      const signed char c = ((const signed char*)address)[i];
      if (c == 0 && count > 1) break;
      buffer[i] = (wchar_t)c;
    }
  } else if (kind == kWchar) {
    const int count = Capacity(member, 0);
    for (int i = 0; i < count && i < length - 1; i++) {
      int32_t c;
      memcpy(&c, (const char*)address + 4 * i, 4);
      if (c == 0) break;
      buffer[i] = (wchar_t)c;
    }
  } else {
    char scalar[kScalarText];
    if (RenderScalar(kind, member, address, scalar, sizeof scalar)) {
      for (int i = 0; scalar[i] && i < length - 1; i++) buffer[i] = (wchar_t)scalar[i];
    }
  }
  buffer[length - 1] = 0;
  return 1;
}

// Lets a caller size a buffer before rendering a string. It leaves out the terminator, is exact
// for char strings and an upper limit for wide ones: a wchar_t member of count 10 gives 40. Zero
// is also the answer for numbers and single characters, whose room is RTDT_SCALAR_TEXT.
size_t RTDT_ValueTextLength(const RTDataType* type, const RTDataMember* member,
                            const void* address) {
  if (!type || !address) return 0;
  const Kind kind = KindOf(type);
  if (kind == kChar && IsCharString(member)) {
    return strnlen((const char*)address, (size_t)Capacity(member, 0));
  }
  if (kind == kWchar) return 4 * (size_t)Capacity(member, 0);  // UTF-8: at most 4 bytes each
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

static void StoreScalar(Kind kind, void* address, const char* text) {
  switch (kind) {
    case kUChar:
    // Signed and unsigned types of one size share a branch, because narrowing keeps the low bits:
    // "-1" and "255" both store the byte 0xFF, and "300" stores 44. The digits end at the first
    // other character, and text without a number stores 0.
    case kInt8: {
      const uint8_t v = (uint8_t)strtoll(text, nullptr, 10);
      memcpy(address, &v, 1);
      break;
    }
    case kShort:
    case kUShort: {
      const uint16_t v = (uint16_t)strtoll(text, nullptr, 10);
      memcpy(address, &v, 2);
      break;
    }
    case kInt: {
      const int32_t v = (int32_t)strtol(text, nullptr, 10);
      memcpy(address, &v, 4);
      break;
    }
    case kUInt: {
      const uint32_t v = (uint32_t)strtoul(text, nullptr, 10);
      memcpy(address, &v, 4);
      break;
    }
    case kInt64: {
      const int64_t v = (int64_t)strtoll(text, nullptr, 10);
      memcpy(address, &v, 8);
      break;
    }
    case kUns64: {
      const uint64_t v = (uint64_t)strtoull(text, nullptr, 10);
      memcpy(address, &v, 8);
      break;
    }
    case kFloat: {
      const float v = strtof(text, nullptr);
      memcpy(address, &v, 4);
      break;
    }
    case kDouble: {
      const double v = strtod(text, nullptr);
      memcpy(address, &v, 8);
      break;
    }
    // Kinds without a scalar form leave the memory at address unchanged.
    default: break;
  }
}

// The elements argument is the number of elements from address to the end of the member, as
// RTDT_FindMember reports it, so writing from the middle of a string stays inside the member; 0
// means the whole member. The result is 0 in every case, so it can't be used to detect a failure.
int RTDT_ValueFromTextN(const RTDataType* type, const RTDataMember* member, void* address,
                        const char* text, int elements) {
  if (!type || !address || !text) return 0;
  const Kind kind = KindOf(type);
  const int capacity = Capacity(member, elements);
  if (capacity <= 0) return 0;  // a member of count 0 holds nothing
  if (kind == kChar) {
    if (IsCharString(member)) {
      StrCopyN((char*)address, text, capacity);
    } else {
      *(char*)address = text[0];
    }
  } else if (kind == kWchar) {
    const unsigned char* s = (const unsigned char*)text;
    int i = 0;
    // One element is kept free for the terminator, so longer text is cut to capacity - 1
    // characters. Elements beyond the terminator keep their old contents.
    for (; i < capacity - 1 && *s; i++) {
      const int32_t c = (int32_t)DecodeUtf8(s);
      memcpy((char*)address + 4 * i, &c, 4);
    }
    const int32_t zero = 0;
    if (capacity > 0) memcpy((char*)address + 4 * i, &zero, 4);
  } else {
    StoreScalar(kind, address, text);
  }
  return 0;
}

int RTDT_ValueFromText(const RTDataType* type, const RTDataMember* member, void* address,
                       const char* text) {
  return RTDT_ValueFromTextN(type, member, address, text, 0);
}

// Wide counterpart of RTDT_ValueFromTextN with the same meaning of elements. Wide members take the
// characters as they are, with no UTF-8 step.
int RTDT_ValueFromWideTextN(const RTDataType* type, const RTDataMember* member, void* address,
                            const wchar_t* text, int elements) {
  if (!type || !address || !text) return 0;
  const Kind kind = KindOf(type);
  const int capacity = Capacity(member, elements);
  if (capacity <= 0) return 0;
  if (kind == kWchar) {
    int i = 0;
    for (; i < capacity - 1 && text[i]; i++) {
      const int32_t c = (int32_t)text[i];
      memcpy((char*)address + 4 * i, &c, 4);
    }
    const int32_t zero = 0;
    if (capacity > 0) memcpy((char*)address + 4 * i, &zero, 4);
    return 0;
  }
  if (kind == kChar) {
    // The low byte of each wide character: the inverse of how strings are written.
    if (IsCharString(member)) {
      int i = 0;
      // Masking undoes the sign extension of RTDT_ValueToWideText: the byte 0xE9 was written as
      // -23, and the low byte of -23 is 0xE9 again.
      for (; i < capacity - 1 && text[i]; i++) ((char*)address)[i] = (char)(text[i] & 0xFF);
      if (capacity > 0) ((char*)address)[i] = 0;
    } else {
      *(char*)address = (char)(text[0] & 0xFF);
    }
    return 0;
  }
  // Numbers: the leading characters as narrow text.
  char narrow[kScalarText];
  int i = 0;
  for (; i < (int)sizeof narrow - 1 && text[i]; i++) {
    // A character outside ASCII becomes '?', which ends the number there; without this, narrowing
    // could turn it into a digit by chance.
    narrow[i] = (text[i] > 0 && text[i] < 128) ? (char)text[i] : '?';
  }
  narrow[i] = 0;
  StoreScalar(kind, address, narrow);
  return 0;
}

int RTDT_ValueFromWideText(const RTDataType* type, const RTDataMember* member, void* address,
                           const wchar_t* text) {
  return RTDT_ValueFromWideTextN(type, member, address, text, 0);
}

// ---------------------------------------------------------------------------------------------
// Member paths

static int ParseIndex(const char* bracket) {
  // The number after "[": decimal, -1 for a negative or absurd index.
  const char* s = bracket + 1;
  while (*s == ' ') s++;
  // Callers treat -1 as a failed lookup, so a sign is refused here instead of being read as index
  // 0.
  if (*s == '-') return -1;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    v = v * 10 + (*s - '0');
    // Checked after each digit, so v can't overflow however many digits follow: "2147483648"
    // already gives -1. A bracket with no digits gives 0.
    if (v > 0x7fffffff) return -1;
  }
  return (int)v;
}

// Follows a path such as "a[2].b" one segment at a time, replacing type, member and address at
// each step. The three outputs are cleared first and filled only if the whole path resolves. An
// empty or null path addresses the record itself, with a null member.
void* RTDT_FindMember(const RTDTParser* registry, const char* typeName, const char* path,
                      void* record, const RTDataType** outType, const RTDataMember** outMember,
                      int* outElements) {
  if (outType) *outType = nullptr;
  if (outMember) *outMember = nullptr;
  if (outElements) *outElements = 0;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return nullptr;
  char* address = (char*)record;
  const RTDataMember* member = nullptr;
  // After an index this shrinks to what is left of the member: count 5 with index 2 leaves 3.
  // String writers use it as their limit.
  int elements = 1;  // elements from address to the end of what is addressed
  const char* p = path;
  for (;;) {
    // A base type has no members to descend into, so the walk ends here; what remains of the path
    // can only contribute an index.
    if (type->memberCount == 0 || !p || !*p) {
      const char* bracket = p ? strchr(p, '[') : nullptr;
      if (bracket) {
        const int n = ParseIndex(bracket);
        // Checked against the elements left rather than the member's count, since address may
        // already point inside the member.
        if (n < 0 || n >= elements) return nullptr;
        if (address) address += (size_t)n * type->size;
        elements -= n;
      }
      break;
    }
    const char* dot = strchr(p, '.');
    const char* segEnd = dot ? dot : p + strlen(p);
    const char* bracket = (const char*)memchr(p, '[', (size_t)(segEnd - p));
    const char* nameEnd = bracket ? bracket : segEnd;
    const size_t nameLen = (size_t)(nameEnd - p);
    int index = 0;
    if (bracket) {
      index = ParseIndex(bracket);
      if (index < 0) return nullptr;
    }
    // The hash covers just the segment's name. strncmp compares only nameLen characters and would
    // also accept a longer member name with the same beginning, so both tests are needed.
    const uint32_t hash = StrHashN(p, nameLen);
    const RTDataMember* found = nullptr;
    uint32_t offset = 0;
    for (int i = 0; i < type->memberCount; i++) {
      const RTDataMember* m = &type->members[i];
      if (m->nameHash == hash && strncmp(m->name, p, nameLen) == 0) {
        found = m;
        break;
      }
      // A member's offset is the sum of the bytes of those before it, so the declared order of the
      // members must match the layout of the record.
      offset += (uint32_t)m->bytes;
    }
    if (!found) return nullptr;
    // Index 0 passes even for a member of count 0; the text readers then find a capacity of 0 and
    // store nothing.
    if (index > 0 && index >= found->count) return nullptr;
    const RTDataType* memberType = RTDT_FindType(registry, found->typeName);
    if (!memberType) return nullptr;
    if (address) address += offset + (size_t)index * memberType->size;
    elements = found->count - index;
    member = found;
    type = memberType;
    p = dot ? dot + 1 : segEnd;
  }
  // The outputs are set even when record is null: the function returns null, but the type, member
  // and element count of the path are known.
  if (outType) *outType = type;
  if (outMember) *outMember = member;
  if (outElements) *outElements = elements;
  return address ? address : nullptr;
}

// A path that ends at a compound member succeeds without storing anything, since only base types
// have a text form. A path that doesn't resolve, or a null record, gives RTDT_ERR_PATH.
int RTDT_SetMemberFromText(const RTDTParser* registry, const char* typeName, const char* path,
                           void* record, const char* text) {
  const RTDataType* type;
  const RTDataMember* member;
  int elements;
  void* at = RTDT_FindMember(registry, typeName, path, record, &type, &member, &elements);
  if (!at) return RTDT_ERR_PATH;
  if (type->memberCount == 0) RTDT_ValueFromTextN(type, member, at, text, elements);
  return 0;
}

int RTDT_SetMemberFromWideText(const RTDTParser* registry, const char* typeName, const char* path,
                               void* record, const wchar_t* text) {
  const RTDataType* type;
  const RTDataMember* member;
  int elements;
  void* at = RTDT_FindMember(registry, typeName, path, record, &type, &member, &elements);
  if (!at) return RTDT_ERR_PATH;
  if (type->memberCount == 0) RTDT_ValueFromWideTextN(type, member, at, text, elements);
  return 0;
}

// The buffer is cleared before the lookup, so a failed path leaves an empty string and not old
// text.
int RTDT_GetMemberAsText(const RTDTParser* registry, const char* typeName, const char* path,
                         void* record, char* buffer, int length) {
  if (buffer && length > 0) memset(buffer, 0, (size_t)length);
  const RTDataType* type;
  const RTDataMember* member;
  int elements;
  void* at = RTDT_FindMember(registry, typeName, path, record, &type, &member, &elements);
  if (!at) return RTDT_ERR_PATH;
  // RTDT_ValueToText would scan the member's full count from this address and run past its end.
  // For count 16 and index 10 only the 6 remaining elements may be read.
  if (member && elements < member->count && KindOf(type) == kChar && IsCharString(member)) {
    // An indexed string renders from that element to the end of the member.
    const size_t n = strnlen((const char*)at, (size_t)elements);
    if (buffer && length > 0) StrCopyRangeN(buffer, (const char*)at, (const char*)at + n, length);
    return 0;
  }
  RTDT_ValueToText(type, member, at, buffer, length);
  return 0;
}

// Copies the raw bytes of one element of the addressed type, even if the member is an array; with
// an empty path that is the whole record. The source must hold at least type->size bytes.
int RTDT_SetMemberBytes(const RTDTParser* registry, const char* typeName, const char* path,
                        void* record, const void* source) {
  const RTDataType* type;
  void* at = RTDT_FindMember(registry, typeName, path, record, &type, nullptr, nullptr);
  if (!at || !source) return RTDT_ERR_PATH;
  memcpy(at, source, type->size);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Walks

// The registered type of a member. A registered member carries the hash of its type's name, so
// the name table is searched by that hash; a member without it (or a name the table does not
// hold under it) takes the plain lookup by name, which gives the same type.
static const RTDataType* MemberType(const RTDTParser* registry, const RTDataMember* m) {
  if (registry && registry->names.buckets) {
    const HashEntry* e =
        HashTableFindEntryById(const_cast<HashTable*>(&registry->names), m->typeHash);
    // The entry is accepted only if its name also matches, so two names with one hash can't swap
    // types.
    if (e && e->value && e->name && strcmp(e->name, m->typeName) == 0) {
      return (const RTDataType*)e->value;
    }
  }
  return RTDT_FindType(registry, m->typeName);
}

// Calls the callback for each value in declaration order, going down into compound members. Bit 0
// of leavesOnly leaves out the extra call made for a compound element before its own members;
// RTDT_WALK_STRINGS_ONCE gives a string one call instead of one per character. A negative result
// from the callback stops the walk and is returned. A null address is allowed: the callbacks then
// get null as well, which is enough for counting.
int RTDT_WalkMembers(const RTDTParser* registry, const RTDataType* type, const RTDataMember* member,
                     int index, void* address, RTDT_WalkFn callback, void* user, int leavesOnly,
                     int depth) {
  if (!type || !callback) return -1;
  // Records nest only as deep as their declarations; a type redefined under its own name can
  // make a member refer back to its record, which must not recurse without end.
  if (depth >= RTDT_WALK_DEPTH_MAX) return -1;
  depth++;
  if (type->memberCount == 0) {
    const int r = callback(type, member, index, address, user, depth);
    // Results above zero are not passed on, so a finished walk returns 0.
    return r < 0 ? r : 0;
  }
  char* at = (char*)address;
  const bool stringsOnce = (leavesOnly & RTDT_WALK_STRINGS_ONCE) != 0;
  for (int i = 0; i < type->memberCount; i++) {
    const RTDataMember* m = &type->members[i];
    const RTDataType* mt = MemberType(registry, m);
    if (!mt) return -1;
    const int count = stringsOnce && m->count > 1 && RTDT_IsStringMember(m) ? 1 : m->count;
    for (int j = 0; j < count; j++) {
      if (!(leavesOnly & 1) && mt->memberCount > 0) {
        const int r = callback(mt, m, j, at, user, depth);
        if (r < 0) return r;
      }
      const int r = RTDT_WalkMembers(registry, mt, m, j, at, callback, user, leavesOnly, depth);
      if (r < 0) return r;
      if (at) at += mt->size;
    }
    // A string visited once has moved the address by one element only; the rest is skipped here.
    // For char[32] that is 1 byte in the loop and 31 here.
    if (at && count < m->count) at += (int64_t)mt->size * (m->count - count);
    // A member may take up more bytes than its elements need. Three 2-byte elements in 8 bytes
    // leave a gap of 2, which must be skipped to reach the same offsets as RTDT_FindMember.
    const int64_t gap = (int64_t)m->bytes - (int64_t)mt->size * m->count;
    if (at && gap > 0) at += gap;
  }
  return 0;
}

static int CountLeaf(const RTDataType*, const RTDataMember* member, int index, void*, void* user,
                     int) {
  // Counts a string as one value even in a walk that visits each of its characters.
  if (RTDT_IsStringMember(member) && index > 0) return 0;
  (*(int*)user)++;
  return 0;
}

// Walks with a null address, so no record is needed. The count is stored even if the walk fails
// and then covers only the values reached before that.
int RTDT_CountLeaves(const RTDTParser* registry, const RTDataType* type, int* count) {
  int n = 0;
  const int r = RTDT_WalkMembers(registry, type, nullptr, 0, nullptr, CountLeaf, &n,
                                 1 | RTDT_WALK_STRINGS_ONCE, 0);
  if (count) *count = n;
  return r;
}

int RTDT_CountLeavesByName(const RTDTParser* registry, const char* typeName) {
  if (!registry || !typeName) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  int n = 0;
  if (RTDT_CountLeaves(registry, type, &n) < 0) return RTDT_ERR_PARSE;
  return n;
}

namespace {
// Shared by the callbacks of one RTDT_FormatValues walk. out points at the terminator of the text
// so far, and out and room move together, so the terminator always has its place.
struct FormatState {
  char* out;
  int room;  // characters left, terminator excluded
  const char* separator;
  const char* wrap;
};
}  // namespace

// Copies as much as fits and drops the rest, so a separator or wrap may be cut at the end of the
// buffer.
static void Append(FormatState* s, const char* text) {
  const int n = (int)strlen(text);
  const int copy = n < s->room ? n : s->room;
  memcpy(s->out, text, (size_t)copy);
  s->out += copy;
  s->room -= copy;
  *s->out = 0;
}

static int FormatLeaf(const RTDataType* type, const RTDataMember* member, int index, void* address,
                      void* user, int) {
  FormatState* s = (FormatState*)user;
  if (RTDT_IsStringMember(member) && index > 0) return 0;
  // With a full buffer the remaining values are skipped, but the walk goes on and succeeds; text
  // that was cut short is not reported as an error.
  if (s->room <= 0) return 0;
  if (s->wrap) Append(s, s->wrap);
  if (s->room > 0) {
    // room leaves out the terminator, while RTDT_ValueToText expects the full size, hence the
    // added 1.
    RTDT_ValueToText(type, member, address, s->out, s->room + 1);
    const int n = (int)strlen(s->out);
    s->out += n;
    s->room -= n;
  }
  if (s->wrap) Append(s, s->wrap);
  Append(s, s->separator);
  return 0;
}

// Writes the values in walk order with the separator after each one, the last included: three ints
// with "," give "1,2,3,". An empty wrap counts as none.
int RTDT_FormatValues(const RTDTParser* registry, const char* typeName, const void* record,
                      char* buffer, int length, const char* separator, const char* wrap) {
  if (!registry || !typeName || !record || !buffer || !separator || length <= 0) {
    return RTDT_ERR_ARG;
  }
  memset(buffer, 0, (size_t)length);
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  FormatState s{buffer, length - 1, separator, wrap && *wrap ? wrap : nullptr};
  if (RTDT_WalkMembers(registry, type, nullptr, 0, (void*)record, FormatLeaf, &s,
                       1 | RTDT_WALK_STRINGS_ONCE, 0) < 0) {
    return RTDT_ERR_PARSE;
  }
  return 0;
}

namespace {
// cursor is the start of the next value and becomes null once the text has run out. stored counts
// the values taken, which lets RTDT_ParseValues tell a complete record from one that ended early.
struct ParseState {
  const char* cursor;
  const char* separator;
  const char* wrap;
  int stored;
};
}  // namespace

enum { kParseValueMax = 4096 };

static int ParseLeaf(const RTDataType* type, const RTDataMember* member, int index, void* address,
                     void* user, int) {
  ParseState* s = (ParseState*)user;
  if (RTDT_IsStringMember(member) && index > 0) return 0;
  // Reached when the record has more values than the text; -1 ends the walk.
  if (!s->cursor) return -1;
  const char* p = s->cursor;
  if (s->wrap) {
    const size_t skip = strlen(s->wrap);
    // Steps over the opening wrap by its length alone, without comparing it; strnlen keeps the
    // step from passing the end of the text.
    p += strnlen(p, skip);
  }
  const char* end = strstr(p, s->wrap ? s->wrap : s->separator);
  // Without a closing mark the value runs to the end of the text, as the last one does when no
  // separator follows it.
  if (!end) end = p + strlen(p);
  char value[kParseValueMax];
  StrCopyRangeN(value, p, end, sizeof value);
  RTDT_ValueFromText(type, member, address, value);
  s->stored++;
  if (s->wrap) {
    const char* close = strstr(p, s->wrap);
    if (!close) {
      s->cursor = nullptr;
      return -1;
    }
    p = close + strlen(s->wrap);
  }
  // With a wrap, the search starts after the closing one, so a separator inside a wrapped value
  // doesn't split it.
  const char* next = strstr(p, s->separator);
  if (!next) {
    s->cursor = nullptr;
    return -1;
  }
  s->cursor = next + strlen(s->separator);
  return 0;
}

// Reads back what RTDT_FormatValues writes, given the same separator and wrap. The record is
// zeroed first, so after an error it holds the values read so far and zeros elsewhere. The
// separator can't be empty: strstr would find it at once, and the cursor would never advance.
int RTDT_ParseValues(const RTDTParser* registry, const char* typeName, void* record,
                     const char* text, const char* separator, const char* wrap) {
  if (!registry || !typeName || !record || !text || !separator || !*separator) {
    return RTDT_ERR_ARG;
  }
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  memset(record, 0, type->size);
  int leaves = 0;
  // Counted with the same walk flags as the parsing below, so the number can be compared with
  // stored.
  RTDT_CountLeaves(registry, type, &leaves);
  ParseState s{text, separator, wrap && *wrap ? wrap : nullptr, 0};
  const int r = RTDT_WalkMembers(registry, type, nullptr, 0, record, ParseLeaf, &s,
                                 1 | RTDT_WALK_STRINGS_ONCE, 0);
  if (r == 0) return 0;
  // The last value may lack its separator. For three ints, "1,2,3" ends with -1 but with 3 stored,
  // which is a success; "1,2" stops with 2 stored and is an error.
  if (r == -1 && s.stored == leaves) return 0;
  return RTDT_ERR_PARSE;
}

// Can be passed to RTDT_WalkMembers to list what it visits. It always returns 0, so it never stops
// the walk.
int RTDT_PrintMember(const RTDataType* type, const RTDataMember* member, int index, void*, void*,
                     int) {
  printf("Member: %s, Type: %s, Index %d\n", member ? member->name : "NULL",
         type ? type->name : "NULL", index);
  return 0;
}

// Compares the records by their formatted text, so bytes with no text form, such as gaps between
// members or what follows a string's terminator, play no part. The sign follows the order of the
// text and not of the numbers: 10 sorts before 9.
int RTDT_CompareRecords(const RTDTParser* registry, const char* typeName, const void* a,
                        const void* b) {
  if (!registry || !typeName || !a || !b) return RTDT_ERR_ARG;
  if (!RTDT_FindType(registry, typeName)) return RTDT_ERR_TYPE;
  enum { kLine = 8192 };
  char* la = (char*)AllocatorAlloc(&registry->allocator, kLine);
  char* lb = (char*)AllocatorAlloc(&registry->allocator, kLine);
  int result = RTDT_ERR_PARSE;
  if (la && lb && RTDT_FormatValues(registry, typeName, a, la, kLine, ",", nullptr) == 0 &&
      RTDT_FormatValues(registry, typeName, b, lb, kLine, ",", nullptr) == 0) {
    result = strcmp(la, lb);
  }
  // Reached on success and failure alike, so a buffer is released even if the other one could not
  // be allocated.
  if (la) AllocatorFree(&registry->allocator, la);
  if (lb) AllocatorFree(&registry->allocator, lb);
  return result;
}
