// Text routines of the utility library: white space, tokenising by index, paths, case, search
// and replace, integer lists, thousands separators, and conversions between byte strings,
// 32-bit wide strings and UTF-16 (16-bit little-endian units).
//
// Output buffers are zero-filled before they are written and always keep their last byte (or
// wide character) as a terminator: a longer result is cut to size - 1 characters.
// Depends on: core/alloc, core/list, core/strformat.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include "core/alloc.h"

struct List;

// White space is exactly TAB, LF, CR and space.
int StrIsSpace(int c);
int WCharIsSpace(wchar_t c);
int StrSkipSpace(const char* text);
int WStrSkipSpace(const wchar_t* text);
int StrSkipNonSpace(const char* text);
int WStrSkipNonSpace(const wchar_t* text);
void StrStripCrLf(char* text);
void WStrStripCrLf(wchar_t* text);
// Removes leading and trailing white space in place; returns the new terminator (null for null).
char* StrTrim(char* text);

// Tokenising by index: start is where reading begins, end the length of the text.
int StrReadToken(const char* text, int start, int end, char* buffer, int size, int delimiter);
int WStrReadToken(const wchar_t* text, int start, int end, wchar_t* buffer, int size,
                  wchar_t delimiter);
int StrReadTokenQuoted(const char* text, int start, int end, char* buffer, int size, int delimiter,
                       int doubleQuotes, int singleQuotes);
int StrReadWord(const char* text, int start, int end, char* buffer, int size);
int StrWordEnd(const char* text, int start, int* last);
int StrFindCharFrom(const char* text, int start, int end, int c);
int StrFindLineValue(const char* buffer, int length, int start, char* out, int outSize,
                     const char* prefix, int skipBlanks);
int StrSplitKeyValue(const char* text, const char* separator, char* key, int keySize, char* value,
                     int valueSize);
int WStrSplitKeyValue(const wchar_t* text, const wchar_t* separator, wchar_t* key, int keySize,
                      wchar_t* value, int valueSize);
// Appends every piece between separators to the list as an owned string; -1 when none.
int StrSplitToList(const char* text, int separator, List* list);

// Paths ('/' or '\' separate folders).
void StrPathFileName(const char* path, char* buffer, int size, int* length);
void StrPathDirName(const char* path, char* buffer, int size, int* length);

// Case, search and replace, numbers.
int StrToCase(const char* src, char* dst, int upper);
int WStrToCase(const wchar_t* src, wchar_t* dst, int upper);
int StrReplaceAll(const char* src, char* dst, int size, const char* pattern,
                  const char* replacement);
int WStrReplaceAll(const wchar_t* src, wchar_t* dst, int sizeBytes, const wchar_t* pattern,
                   const wchar_t* replacement);
int StrRepeatFill(char* dst, const char* src, int n, int period);
int StrInsertEvery(char* text, int size, int c, int n, int fromRight);
int HexDigitValue(int c);
uint32_t StrHexToInt(const char* text);
int StrParseIntList(const char* text, int* values, int maximum);
int StrFormatIntList(char* buffer, const int* values, int count, int size);
// The value grouped by thousands with one leading sign ("-1,234,567"); 0 (-1 bad arguments).
int StrFormatThousands(int64_t value, char* buffer, int size);
int WStrFormatThousands(int64_t value, wchar_t* buffer, int size);
// Decimal digits of n: DigitThousands n / 1000 (not reduced modulo 10), DigitHundreds and
// DigitTens one digit each, DigitUnits n % 10 (with the sign of n).
int DigitThousands(int n);
int DigitHundreds(int n);
int DigitTens(int n);
int DigitUnits(int n);
// One group of three digits of n, for printing a number group by group: with p = 10^shift and
// q = 1000 p, nothing is written and 0 returned when n < p; otherwise the three digits of
// (n % q) / p, leading zeros blanked while n < q / 10 (first) and n < q / 100 (second); 1.
int StrFormatDigitGroup(char* buffer, int size, int n, int shift);
// The word at start: it ends at a line feed, a space, a terminator or end. The output is cleared
// (size bytes) and keeps at most size - 1 characters. Returns the index after the delimiter;
// start + 1 with an empty word when start >= end or text[start] is a delimiter; -1 for a null
// text or output, end <= 0 or size < 1.
int StrNextWord(const char* text, int start, int end, char* out, int size);

// Encodings. Results: 0, -1 bad input, -2 buffer without size, -3 buffer too small,
// -4 no memory, -5 malformed input (odd UTF-16 byte count, unpaired surrogate, a wide character
// that UTF-16 cannot carry).
enum { STR_UTF_MALFORMED = -5 };
int StrUtf16ToWide(const void* data, int bytes, wchar_t** out, int* outSize, AllocFn alloc,
                   FreeFn free);
int StrWideToUtf16(const wchar_t* text, int bytes, uint16_t** out, int* outSize, AllocFn alloc);
size_t StrToWide(wchar_t* dst, const char* src, size_t maximum);
size_t StrFromWide(char* dst, const wchar_t* src, size_t maximum);

// The characters of a zero-terminated text of bytes or wide characters.
template <typename Ch>
inline size_t StrLengthOf(const Ch* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

// The index of needle in the first textLen characters of text, or -1; 0 for an empty needle.
template <typename Ch>
inline long StrFindIn(const Ch* text, size_t textLen, const Ch* needle, size_t needleLen) {
  if (needleLen == 0 || needleLen > textLen) return needleLen == 0 ? 0 : -1;
  for (size_t i = 0; i + needleLen <= textLen; i++) {
    if (memcmp(text + i, needle, needleLen * sizeof(Ch)) == 0) return static_cast<long>(i);
  }
  return -1;
}

// Prints to standard output and flushes at once.
int ConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
