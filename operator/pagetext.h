// Texts of the operator's pages and of money: the translated text of a key and the value keys of
// the audit pages. Translated formats are filled with localizationFormatChecked (ui/textformat.h),
// which never trusts a format of the data to match its arguments. The text callbacks of the
// redemption and game audits write through these.
// Depends on: stores/audit.h, the translations (ui), core/strutil. Main thread only.
#pragma once
#include <wchar.h>

// The translated text of a key (the key itself while it has no translation), always terminated.
void PageText(const char* key, wchar_t* out, int size);
// Copies text (the texts the pages write in place of a value, "Unavailable").
void PageCopy(wchar_t* out, int size, const wchar_t* text);

// A value key of the audit pages, "DiagMenuAud_" + audit + "_" + field + "_VALUE": the audit and
// the field (split at the first '_' after the prefix). false for another form.
bool PageValueKey(const char* key, char* audit, int auditSize, char* field, int fieldSize);
// As PageValueKey, and the audit has a definition whose record type is type (null: any type).
bool PageValueAudit(const char* key, const char* type, char* audit, int auditSize, char* field,
                    int fieldSize);
