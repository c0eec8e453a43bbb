// The profanity filter: the list of forbidden words of the data category "PROFANITY" (one
// UTF-16 text file) and the tests a typed name goes through before it is accepted. An entry is
// a word with optional "*" wildcards: "*W*" matches a text containing W, "*W" one ending with W,
// "W*" one beginning with W, and "W" alone only the whole text; all compare without case.
// A text is tested twice: reduced to its letters, and with spaces dropped and look-alike digits
// (0 O, 1 I, 3 E, 5 S, 7 T, 9 G) turned into letters.
// Depends on: core (file access, lists, text conversion, the game log). Main thread only.
#pragma once
#include <wchar.h>

enum {
  PROFANITY_LINE_MAX = 511,  // characters of a line that are read; the rest is dropped
  PROFANITY_ENTRY_MAX = 66,  // characters of an entry, stars included; longer entries are cut
};

// Start-up step: loads the list; always 0 (a missing file leaves an empty list, logged).
int Profanity_Init();
// Empties the list and reads the file again: the number of entries, or a negative code after
// its log line (-1 the file cannot be read, -2 it cannot be converted); the list is then empty.
int ProfanityLoad();
// Empties the list and reads the entries of a UTF-16 text of bytes bytes (little-endian; a
// leading FF FE mark is skipped, a leading FE FF mark means big-endian units). The number of
// entries, or -2 when the text cannot be converted.
int ProfanityLoadText(const void* data, int bytes);
// Forgets every entry.
void ProfanityClear();
int ProfanityCount();

// 1 when either test finds a listed word, else 0 (a null text: 0).
int ProfanityCheck(const wchar_t* text);
// The letters A to Z of the text, upper-cased, against the list.
int ProfanityMatchLetters(const wchar_t* text);
// The text without spaces, look-alike digits turned into letters, upper-cased, against the list.
int ProfanityMatchLookalike(const wchar_t* text);
// An upper-case text against every entry in list order: 1 at the first match, else 0.
int ProfanityMatch(const wchar_t* text);
