// The bounded formatter and number conversions.
//
// StrFormat understands its own small printf-like language:
//   "<-cat>" or "<-scr>" at the very start appends to the text already in the buffer;
//   %%  %c  %s  %S (start and end pointers)  %d %i  %u  %x  %f %g;
//   '0' right after '%' fills with zeros, digits give the width, ".digits" the precision
//   (default 2; fractions are cut, not rounded, and "%f" of a whole number prints no fraction);
//   "l" and "ll" before d, i, u or x take a long / long long argument.
// Any other character after '%' ends the conversion unprinted and takes no argument.
// The output never exceeds capacity - 1 characters and is always terminated.
// Depends on: core/gamelog.
#pragma once
#include <stdarg.h>
#include <stdint.h>

int StrFormat(char* out, int capacity, const char* format, ...);
int StrFormatV(char* out, int capacity, const char* format, va_list args);

// Digits of a 32-bit value, no terminator; radix 10 writes a '-' for negatives, other radixes
// take the value as unsigned; 0 produces no digits. Capacity 0 means no limit.
int IntToText(char* out, int capacity, int32_t value, int radix);
// IntToText, except that 0 and 1 write "0" and "1".
int IntToTextN(char* out, int capacity, int32_t value, int radix);
// Upper-case hex digits of the magnitude, terminated. kind 'c': signed byte at source; kind 'i':
// signed 16-bit value at source; otherwise value itself.
int IntToHex(int32_t value, char* out, int capacity, int kind, const void* source);
// Right-aligns the first length characters of buffer in a field of min(capacity, width).
int StrPadLeft(char* buffer, int capacity, int length, int width, int fill);

// Parses a number at text (see the types below) into *out and returns where parsing stopped.
// Types: 'c' int8_t, 'i' and 'p' int32_t, 'u' uint32_t (sign ignored), 'd' double, 'f' float.
const char* StrParseNumber(const char* text, const char* end, int type, int radix, void* out);
inline char* StrParseNumber(char* text, const char* end, int type, int radix, void* out) {
  return const_cast<char*>(StrParseNumber(static_cast<const char*>(text), end, type, radix, out));
}

// Inserts separator every group digits; -1 bad arguments, -2 when it might not fit.
int StrInsertGrouping(char* text, int capacity, int separator, int group, int fromRight);
