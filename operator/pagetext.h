// Texts of the operator's pages and of money: the translated text of a key, and translated
// formats filled only when their conversions take the arguments given (a format of the data is
// never trusted to match them). The text callbacks of the redemption and game audits write
// through these.
// Depends on: core (log, text), operator/audit.h, the translations (ui). Main thread only.
#pragma once
#include <wchar.h>

// The translated text of a key (the key itself while it has no translation), always terminated.
void PageText(const char* key, wchar_t* out, int size);
// The number of conversions of format when each takes the argument that kinds lists in order
// ('i' an int, 'f' a double, 'S' a wide string, 's' a narrow one); a format may use fewer
// arguments than listed. -1 when it needs more or others ('*' widths, %n, %p, positions, widths
// or precisions longer than three digits).
int PageFormatConversions(const wchar_t* format, const char* kinds);
// swprintf of the arguments when the format fits kinds; otherwise the format is logged once and
// copied as it stands. 0, or -1 when it did not fit.
int PageFormat(wchar_t* out, int size, const wchar_t* format, const char* kinds, ...);
// Copies text (the texts the pages write in place of a value, "Unavailable").
void PageCopy(wchar_t* out, int size, const wchar_t* text);

// A value key of the audit pages, "DiagMenuAud_" + audit + "_" + field + "_VALUE": the audit and
// the field (split at the first '_' after the prefix). false for another form.
bool PageValueKey(const char* key, char* audit, int auditSize, char* field, int fieldSize);
// As PageValueKey, and the audit has a definition whose record type is type (null: any type).
bool PageValueAudit(const char* key, const char* type, char* audit, int auditSize, char* field,
                    int fieldSize);
