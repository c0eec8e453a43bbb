// The formatting operations that text callbacks and pages share: translated texts used as
// printf formats (checked against their arguments first), the time of day, ordinals, numbers,
// dates in the locale's order, phone numbers, and the joining and disambiguation of player
// names. Every output is wide text, always terminated, never longer than the size given in wide
// characters.
//
// Depends on: core (dates, text), ui/localization (the locale's phone groups), ui/translation
// (the text "DiagNever"). Main thread only.
#pragma once
#include <time.h>
#include <wchar.h>

struct TextParams;

// ---- Translated formats ------------------------------------------------------------------

// Whether format's conversions take the arguments that kinds lists, one letter per argument:
// 'i' an int (d i u o x X c, also with h or hh), 'f' a double (f F e E g G a A), 's' a narrow
// string (%s), 'S' a wide string (%ls). A format may use fewer arguments than listed, never more
// or others; '*' widths take an 'i'; %n, %p, positional arguments and other length modifiers
// are refused. 1 when the format fits, 0 when it does not (or either is null).
int localizationFormatFits(const wchar_t* format, const char* kinds);
// Formats with the check: a format that does not fit its arguments is logged once (per text)
// and copied as it stands. 0, or -1 when the format did not fit or the output was cut.
int localizationFormatChecked(wchar_t* out, int size, const wchar_t* format, const char* kinds,
                              ...);

// ---- Callbacks and formats ----------------------------------------------------------------

// The text callback of "TIME_OF_DAY": format with the local hour, minute and second.
int TimeOfDayTextCallback(const wchar_t* format, wchar_t* out, int size, TextParams* record);
// "1st", "2nd", "3rd", "4th", "11th", "112th", ...; the upper-case form "1ST". 0.
int localizationFormatOrdinal(int value, wchar_t* out, int size);
int localizationFormatOrdinalUpper(int value, wchar_t* out, int size);
// The value with comma thousands groups. 0.
int localizationFormatNumber(int value, wchar_t* out, int size);
// A time above 0: the local date and time (date only) in the locale's order, 0. Otherwise the
// text of "DiagNever" (empty when missing), -1.
int localizationFormatDateTime(wchar_t* out, int size, const time_t* when);
int localizationFormatDate(wchar_t* out, int size, const time_t* when);
// "(", the first group of digits, ")", the second group, "-", the third, the group lengths
// being the current locale's phone groups; at most 32 digits are read. 0; -1 for a null
// argument, when the output does not fit size, or when it is longer than digitsSize.
int localizationFormatPhone(wchar_t* out, int size, const wchar_t* digits, int digitsSize);

// ---- Player names ---------------------------------------------------------------------------

// Bits of a player's name display flags, set by the comparisons below.
enum {
  NAME_FIRST_INITIAL_AMBIGUOUS = 1,  // another first name starts with the same letter
  NAME_LAST_NAME_WHOLE = 2,          // another last name starts with the same letter
  NAME_LAST_NAME_NEEDED = 4,         // another player's first name starts the same way
};
typedef int NameDisplayFlags;

// The longest allowed form of the name that fits size (terminator included): "Ann Lee",
// "Ann L", "A Lee", "Ann", "A L". Nothing is written for a null first name or buffer or a size
// below 1. 0, or -1 when nothing was written.
int localizationJoinName(const wchar_t* first, const wchar_t* last, NameDisplayFlags flags,
                         int fullName, wchar_t* out, int size);
// Sets the display flags that two players' names need in both flag words (nothing when either
// is null).
void localizationCompareNames(const wchar_t* first1, const wchar_t* last1, NameDisplayFlags* flags1,
                              const wchar_t* first2, const wchar_t* last2,
                              NameDisplayFlags* flags2);
// Clears the given flag words and compares every pair of the four players, ignoring case (of
// the first 31 characters).
void localizationCompareNames4(const wchar_t* first1, const wchar_t* last1,
                               NameDisplayFlags* flags1, const wchar_t* first2,
                               const wchar_t* last2, NameDisplayFlags* flags2,
                               const wchar_t* first3, const wchar_t* last3,
                               NameDisplayFlags* flags3, const wchar_t* first4,
                               const wchar_t* last4, NameDisplayFlags* flags4);
