/*
 * Converts numbers to text and back, and runs a small printf-like language with bounded output.
 * The integer writers and the formatter share Digits64, which yields nothing for 0, so each caller
 * settles what zero looks like. StrFormatV walks the format, gathers fill, width and precision in
 * a Conversion, takes the matching argument and sends the characters through one FmtOut cursor.
 * That cursor terminates the text itself once it is full, and the helpers stop as soon as Put
 * returns false. StrParseNumber also reads the width and precision digits inside format strings.
 */
#include "core/strformat.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include "core/gamelog.h"

enum { LOCKUP_NUMBER_TYPE = 1122 };

// A symbol's index is its digit value; the 36 symbols are why IntToText refuses a radix above 36.
static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes the digits of v in radix (most significant first) into buf; 0 gives no digits.
// buf must hold 64 characters. Returns the digit count.
static int Digits64(uint64_t v, int radix, char* buf) {
  // Radix 2 needs at most 64 digits. Remainders come out lowest digit first, hence the reversal
  // below.
  char rev[64];
  int n = 0;
  while (v != 0 && n < 64) {
    rev[n++] = kDigits[v % static_cast<unsigned>(radix)];
    v /= static_cast<unsigned>(radix);
  }
  for (int i = 0; i < n; i++) buf[i] = rev[n - 1 - i];
  return n;
}

// A negative value in a radix other than 10 shows its 32-bit pattern: -255 in radix 16 gives
// FFFFFF01. When capacity runs out, the leading digits stay and the rest are dropped. The returned
// count is the only mark of where the text ends.
int IntToText(char* out, int capacity, int32_t value, int radix) {
  if (out == nullptr || capacity < 0 || radix < 2 || radix > 36) return 0;
  long limit = capacity == 0 ? LONG_MAX : capacity;
  int n = 0;
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0 && radix == 10) {
    out[n++] = '-';
    if (n >= limit) return n;
    // Unsigned negation also covers the smallest int32_t, whose magnitude 2147483648 has no
    // positive int32_t form.
    magnitude = 0u - magnitude;
  }
  char digits[64];
  int count = Digits64(magnitude, radix, digits);
  for (int i = 0; i < count && n < limit; i++) out[n++] = digits[i];
  return n;
}

int IntToTextN(char* out, int capacity, int32_t value, int radix) {
  // Zero needs this path because IntToText would write no digit for it. The radix is not checked
  // here, and capacity 0 still gets its one character.
  if (value == 0 || value == 1) {
    if (out == nullptr || capacity < 0) return 0;
    out[0] = static_cast<char>('0' + value);
    return 1;
  }
  return IntToText(out, capacity, value, radix);
}

int IntToHex(int32_t value, char* out, int capacity, int kind, const void* source) {
  if (out == nullptr || capacity < 1) return 0;
  out[0] = '\0';
  if (capacity < 2) return 0;
  int32_t v = value;
  // Copying the bytes out puts no alignment demand on source. The signed type matters: a byte FF
  // becomes -1 and is written as "1", without a sign.
  if (kind == 'c' && source != nullptr) {
    int8_t b;
    memcpy(&b, source, 1);
    v = b;
  } else if (kind == 'i' && source != nullptr) {
    int16_t s;
    memcpy(&s, source, 2);
    v = s;
  }
  uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char digits[64];
  int count = Digits64(magnitude, 16, digits);
  if (count == 0) digits[count++] = '0';
  // A short buffer keeps the high digits: 0x1234 with capacity 3 becomes "12".
  if (count > capacity - 1) count = capacity - 1;
  memcpy(out, digits, static_cast<size_t>(count));
  out[count] = '\0';
  return count;
}

// Returns the new length and writes no terminator. "42" with length 2 and width 5 moves right by 3
// and returns 5; text that already fills the field is left as it is.
int StrPadLeft(char* buffer, int capacity, int length, int width, int fill) {
  if (buffer == nullptr || length < 0) return 0;
  int field = capacity < width ? capacity : width;
  if (length >= field) return length;
  int shift = field - length;
  // The text must move before the fill is written, or the fill would overwrite it; the two ranges
  // may overlap, so memmove is required.
  memmove(buffer + shift, buffer, static_cast<size_t>(length));
  memset(buffer, fill, static_cast<size_t>(shift));
  return field;
}

// The end test comes first so that a range without a terminator is never read at end.
static inline bool AtEnd(const char* p, const char* end) {
  return (end != nullptr && p >= end) || *p == '\0';
}

// 99 is above any radix up to 36, so a character that is no digit stops the parse loop.
static int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// With no digit at text, *out still receives 0. Integers wrap and keep their low bits; there is no
// overflow report. Exponents are not understood: in radix 10, "1e5" stops at the 'e' with 1.
const char* StrParseNumber(const char* text, const char* end, int type, int radix, void* out) {
  if (text == nullptr || out == nullptr) return text;
  switch (type) {
    case 'c':
    case 'i':
    case 'p':
    case 'u':
    case 'd':
    case 'f': break;
    default:
      GameLogLockup(LOCKUP_NUMBER_TYPE);
      type = 'i';
      break;
  }
  bool isReal = type == 'd' || type == 'f';
  if (radix == 0) radix = 10;
  const char* p = text;
  // The prefix overrides the radix passed in and is looked for before the sign, not after it.
  if (!AtEnd(p, end) && p[0] == '0' && !AtEnd(p + 1, end) && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    radix = 16;
  }
  bool negative = false;
  if (!AtEnd(p, end) && *p == '-') {
    negative = true;
    p++;
  }
  uint64_t whole = 0;
  double mantissa = 0.0;
  double divisor = 0.0;  // 0 until a '.' is met
  while (!AtEnd(p, end)) {
    // Dividing once at the end avoids adding up rounded fractions: "12.5" gives mantissa 125 and
    // divisor 10. A second '.' fails this test, counts as 99 in DigitValue and ends the number.
    if (isReal && *p == '.' && divisor == 0.0) {
      divisor = 1.0;
      p++;
      continue;
    }
    int digit = DigitValue(*p);
    if (digit >= radix) break;
    whole = whole * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    mantissa = mantissa * radix + digit;
    if (divisor != 0.0) divisor *= radix;
    p++;
  }
  double real = divisor != 0.0 ? mantissa / divisor : mantissa;
  if (negative && type != 'u') {
    whole = 0 - whole;
    real = -real;
  }
  switch (type) {
    case 'c': {
      int8_t v = static_cast<int8_t>(static_cast<uint8_t>(whole));
      memcpy(out, &v, sizeof v);
      break;
    }
    case 'u': {
      uint32_t v = static_cast<uint32_t>(whole);
      memcpy(out, &v, sizeof v);
      break;
    }
    case 'd': memcpy(out, &real, sizeof real); break;
    case 'f': {
      float v = static_cast<float>(real);
      memcpy(out, &v, sizeof v);
      break;
    }
    default: {
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(whole));
      memcpy(out, &v, sizeof v);
      break;
    }
  }
  return p;
}

// Works in place. "1234567" with group 3 becomes "1,234,567" from the right and "123,456,7" from
// the left; the result is the number of separators inserted.
int StrInsertGrouping(char* text, int capacity, int separator, int group, int fromRight) {
  if (text == nullptr || capacity <= 0 || group <= 0) return -1;
  long length = static_cast<long>(strnlen(text, static_cast<size_t>(capacity)));
  // The bound may count one separator too many, so a text that would just fit can be refused. Text
  // with no terminator within capacity is refused here as well.
  if (length + length / group >= capacity) return -2;
  int inserted = 0;
  long current = length;
  auto insertAt = [&](long pos) {
    // The extra 1 moves the terminator along with the tail.
    memmove(text + pos + 1, text + pos, static_cast<size_t>(current - pos + 1));
    text[pos] = static_cast<char>(separator);
    current++;
    inserted++;
  };
  if (fromRight) {
    // Going leftwards, earlier insertions lie to the right of pos, so the remaining positions stay
    // valid.
    for (long pos = length - group; pos > 0; pos -= group) insertAt(pos);
  } else {
    // The step is one more than group to pass over the separator just inserted.
    for (long pos = group; pos < current; pos += group + 1) insertAt(pos);
  }
  return inserted;
}

// ---------------------------------------------------------------------------------------------
// StrFormatV

namespace {

// The output cursor: writes characters until capacity - 1 of them are in, then terminates.
struct FmtOut {
  char* buf;
  int capacity;
  int count;
  bool full;

  // False once the output is full (the caller then returns).
  bool Put(char c) {
    // Needs a capacity of at least 2, which StrFormatV ensures before it builds the cursor. The
    // character that fills the buffer is stored even though the result is false.
    if (full) return false;
    buf[count++] = c;
    if (count >= capacity - 1) {
      buf[count] = '\0';
      full = true;
      return false;
    }
    return true;
  }
  int Room() const { return full ? 0 : capacity - 1 - count; }
  int Finish() {
    if (!full) buf[count] = '\0';
    return count;
  }
};

struct Conversion {
  char fill = ' ';
  int width = 0;
  int precision = 2;
  bool precisionGiven = false;
  int longs = 0;  // number of 'l' modifiers, at most 2
};

}  // namespace

// Writes a sign and digits right-aligned to the width (limited to the room left). Zero fill
// goes between the sign and the digits.
static void PutNumber(FmtOut& o, const Conversion& conv, bool negative, const char* digits, int n) {
  int len = n + (negative ? 1 : 0);
  // Limiting the field to the room left keeps padding from pushing the digits out: width 10 with
  // room for 4 writes "  42". With zero fill and width 6, -42 gives "-00042".
  int field = conv.width < o.Room() ? conv.width : o.Room();
  int pad = field > len ? field - len : 0;
  if (conv.fill != '0') {
    for (int i = 0; i < pad; i++)
      if (!o.Put(conv.fill)) return;
  }
  if (negative && !o.Put('-')) return;
  if (conv.fill == '0') {
    for (int i = 0; i < pad; i++)
      if (!o.Put('0')) return;
  }
  for (int i = 0; i < n; i++)
    if (!o.Put(digits[i])) return;
}

static void PutUnsigned(FmtOut& o, const Conversion& conv, bool negative, uint64_t magnitude,
                        int radix) {
  char digits[64];
  int n = Digits64(magnitude, radix, digits);
  if (n == 0) digits[n++] = '0';
  PutNumber(o, conv, negative, digits, n);
}

// The width covers only the sign and integer part: "%5f" of 1.5 writes four blanks, then "1.50".
static void PutReal(FmtOut& o, const Conversion& conv, double value) {
  if (isnan(value) || isinf(value)) {
    const char* word = isnan(value) ? "nan" : "inf";
    PutNumber(o, conv, !isnan(value) && value < 0, word, 3);
    return;
  }
  double whole = trunc(value);
  // The clamp keeps the cast to int64_t within range for huge values.
  const double kLimit = 9.0e18;
  if (whole > kLimit) whole = kLimit;
  if (whole < -kLimit) whole = -kLimit;
  int64_t integer = static_cast<int64_t>(whole);

  // The fraction is cut, not rounded; the scale is computed in single precision as always.
  int scalePower = conv.precision < 1 ? 1 : (conv.precision > 18 ? 18 : conv.precision);
  float scale = 1.0f;
  for (int i = 0; i < scalePower; i++) scale *= 10.0f;
  double scaled = fabs((value - static_cast<double>(integer)) * static_cast<double>(scale));
  // The test keeps the cast to uint64_t in range; a scaled remainder too large for it counts as no
  // fraction.
  uint64_t fraction = scaled < 1.8e19 ? static_cast<uint64_t>(scaled) : 0;
  // At the default precision, 3.001 has fraction 0 and prints as "3"; with "%.2f" it prints as
  // "3.00".
  bool showFraction = fraction != 0 || conv.precisionGiven;

  // A value between -1 and 0 keeps its sign whenever a fraction follows.
  bool negative = integer < 0 || (value < 0 && showFraction);
  uint64_t magnitude =
      integer < 0 ? 0 - static_cast<uint64_t>(integer) : static_cast<uint64_t>(integer);
  PutUnsigned(o, conv, negative, magnitude, 10);
  if (!showFraction || o.full) return;
  if (!o.Put('.')) return;
  char digits[64];
  int n = Digits64(fraction, 10, digits);
  // Digits64 drops leading zeros, so they are put back: 1.05 has fraction 5, one digit, and needs
  // one '0' to become ".05".
  for (int i = n; i < conv.precision; i++) {
    if (!o.Put('0')) return;
  }
  for (int i = 0; i < n; i++) {
    if (!o.Put(digits[i])) return;
  }
}

// The list is passed by pointer so that the caller's position advances. Types narrower than int
// arrive promoted to int.
static int64_t SignedArg(const Conversion& conv, va_list* args) {
  if (conv.longs >= 2) return va_arg(*args, long long);
  if (conv.longs == 1) return va_arg(*args, long);
  return va_arg(*args, int);
}

static uint64_t UnsignedArg(const Conversion& conv, va_list* args) {
  if (conv.longs >= 2) return va_arg(*args, unsigned long long);
  if (conv.longs == 1) return va_arg(*args, unsigned long);
  return va_arg(*args, unsigned int);
}

// Returns the characters written by this call, not counting text kept by an append prefix.
int StrFormatV(char* out, int capacity, const char* format, va_list argsIn) {
  if (out == nullptr || capacity < 1) return 0;
  if (format == nullptr) {
    out[0] = '\0';
    return 0;
  }
  const char* f = format;
  if (f[0] == '<' && f[1] == '-') {
    if (strncmp(f + 2, "cat", 3) == 0 || strncmp(f + 2, "scr", 3) == 0) {
      // Appending moves out to the old terminator and shrinks capacity to match, so the rest of
      // the function needs no special case.
      size_t used = strnlen(out, static_cast<size_t>(capacity));
      if (used >= static_cast<size_t>(capacity)) {
        // The buffer holds no terminator: there is no room to append anything.
        out[capacity - 1] = '\0';
        return 0;
      }
      out += used;
      capacity -= static_cast<int>(used);
    }
    const char* close = strchr(f, '>');
    // Any "<-" opening is dropped up to its '>'. Without a '>' the whole format is skipped and
    // nothing is printed.
    f = close ? close + 1 : f + strlen(f);
  }
  if (capacity == 1) {
    out[0] = '\0';
    return 0;
  }

  va_list args;
  // The copy leaves the caller's list unmoved, and its address is a true va_list* even on
  // platforms where a va_list parameter decays to a pointer.
  va_copy(args, argsIn);
  FmtOut o{out, capacity, 0, false};
  while (*f && !o.full) {
    if (*f != '%') {
      o.Put(*f++);
      continue;
    }
    f++;
    Conversion conv;
    if (*f == '0') {
      conv.fill = '0';
      f++;
    }
    bool done = false;
    // Reads modifiers until a letter ends the conversion: "%08.3f" sets fill '0', width 8 and
    // precision 3, then prints at 'f'. A '.' without digits changes nothing.
    while (!done) {
      char c = *f;
      if (c == '\0') break;
      if (c == '.') {
        f++;
        if (*f >= '0' && *f <= '9') {
          int32_t v = 0;
          f = StrParseNumber(f, nullptr, 'i', 10, &v);
          conv.precision = v;
          conv.precisionGiven = true;
        }
        continue;
      }
      if (c >= '0' && c <= '9') {
        int32_t v = 0;
        f = StrParseNumber(f, nullptr, 'i', 10, &v);
        conv.width = v;
        continue;
      }
      f++;
      done = true;
      switch (c) {
        case 'l':
          // A third 'l' ends the conversion without taking an argument.
          if (conv.longs < 2) {
            conv.longs++;
            done = false;
          }
          break;
        case '%': o.Put('%'); break;
        case 'c': o.Put(static_cast<char>(va_arg(args, int))); break;
        case 's': {
          const char* s = va_arg(args, const char*);
          if (s != nullptr) {
            while (*s && o.Put(*s)) s++;
          }
          break;
        }
        case 'S': {
          const char* start = va_arg(args, const char*);
          // Both pointers are taken before either is tested, so a null one does not shift the
          // arguments that follow.
          const char* end = va_arg(args, const char*);
          if (start != nullptr && end != nullptr) {
            for (const char* s = start; s < end && *s; s++) {
              if (!o.Put(*s)) break;
            }
          }
          break;
        }
        case 'd':
        case 'i': {
          int64_t v = SignedArg(conv, &args);
          uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          PutUnsigned(o, conv, v < 0, magnitude, 10);
          break;
        }
        case 'u': PutUnsigned(o, conv, false, UnsignedArg(conv, &args), 10); break;
        case 'x': PutUnsigned(o, conv, false, UnsignedArg(conv, &args), 16); break;
        case 'f':
        case 'g': PutReal(o, conv, va_arg(args, double)); break;
        default: break;  // ends the conversion unprinted
      }
    }
  }
  va_end(args);
  return o.Finish();
}

int StrFormat(char* out, int capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = StrFormatV(out, capacity, format, args);
  va_end(args);
  return n;
}
