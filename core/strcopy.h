// Text copying, scanning and matching over 8-bit, terminator-ended text.
//
// Capacities count the terminator. Where a routine takes an end pointer, a null end means "up
// to the terminator"; otherwise characters at or beyond end count as the end of the text.
// Letters are compared without regard to case by folding 'A'..'Z' onto 'a'..'z' only.
// Depends on: no other module.
#pragma once

// The blank set (space, tab, carriage return, line feed) read by the blank-related routines.
extern const char* gStrBlanks;

// Copying. Every copy that writes anything writes a terminator and never writes past capacity.
int StrCopyN(char* dst, const char* src, int capacity);
int StrCopyRange(char* dst, const char* src, const char* end, int capacity);
int StrCopyRangeN(char* dst, const char* src, const char* end, int capacity);
int StrAppend2(char* dst, const char* a, const char* b, int capacity);
int StrAppendRanges(char* dst, const char* a, const char* aEnd, const char* b, const char* bEnd,
                    int capacity);

// Measuring and searching. The search functions come in const and non-const forms.
int StrLength(const char* text);
const char* StrEnd(const char* text);
const char* StrFindCharIn(const char* text, const char* end, int c);
const char* StrFindLastCharIn(const char* text, const char* end, int c);
const char* StrFindAnyOf(const char* text, const char* set);
const char* StrSpanSet(const char* text, const char* set);
const char* StrSkipBlanks(const char* text);
const char* StrFindBlank(const char* text);
const char* StrNextField(const char* text, const char* delimiters);
const char* StrCaseFind(const char* needle, const char* haystack);

// Comparing and matching: 0 means equal or matching, 1 means not.
int StrCaseCompare(const char* a, const char* b);
int StrCaseCompareRange(const char* a, const char* aEnd, const char* b, const char* bEnd, int n);
int StrMatchPattern(const char* pattern, const char* text);
int StrMatchWildcard(const char* pattern, const char* patternEnd, const char* text,
                     const char* textEnd);
int StrTableIndex(const char* const* table, const char* text, const char* end);

// Scanning over backslash escapes and double-quoted parts.
const char* StrSkipToQuote(const char* text);
const char* StrSkipToken(const char* text, int stop);
const char* StrSkipName(const char* text, int stop, const char* set);

// Non-const forms for callers that scan their own writable buffers.
inline char* StrEnd(char* t) { return const_cast<char*>(StrEnd(static_cast<const char*>(t))); }
inline char* StrFindCharIn(char* t, const char* end, int c) {
  return const_cast<char*>(StrFindCharIn(static_cast<const char*>(t), end, c));
}
inline char* StrFindLastCharIn(char* t, const char* end, int c) {
  return const_cast<char*>(StrFindLastCharIn(static_cast<const char*>(t), end, c));
}
inline char* StrFindAnyOf(char* t, const char* set) {
  return const_cast<char*>(StrFindAnyOf(static_cast<const char*>(t), set));
}
inline char* StrSpanSet(char* t, const char* set) {
  return const_cast<char*>(StrSpanSet(static_cast<const char*>(t), set));
}
inline char* StrSkipBlanks(char* t) {
  return const_cast<char*>(StrSkipBlanks(static_cast<const char*>(t)));
}
inline char* StrFindBlank(char* t) {
  return const_cast<char*>(StrFindBlank(static_cast<const char*>(t)));
}
inline char* StrNextField(char* t, const char* delimiters) {
  return const_cast<char*>(StrNextField(static_cast<const char*>(t), delimiters));
}
inline char* StrCaseFind(const char* needle, char* haystack) {
  return const_cast<char*>(StrCaseFind(needle, static_cast<const char*>(haystack)));
}
inline char* StrSkipToQuote(char* t) {
  return const_cast<char*>(StrSkipToQuote(static_cast<const char*>(t)));
}
inline char* StrSkipToken(char* t, int stop) {
  return const_cast<char*>(StrSkipToken(static_cast<const char*>(t), stop));
}
inline char* StrSkipName(char* t, int stop, const char* set) {
  return const_cast<char*>(StrSkipName(static_cast<const char*>(t), stop, set));
}
