/*
 * Fetches and copies the wide texts of the operator's pages and takes apart the keys that name an
 * audit field. The copying functions end the output with a terminator whenever the buffer has room
 * for one character. PageValueAudit builds on PageValueKey and adds the lookup of the audit's
 * definition.
 */
#include "operator/pagetext.h"

#include <stdio.h>
#include <string.h>

#include "core/strutil.h"
#include "stores/audit.h"
#include "ui/translation.h"

void PageText(const char* key, wchar_t* out, int size) {
  if (!out || size < 1) return;
  out[0] = L'\0';
  if (!key) return;
  TextParams text;
  // An empty translation counts as none, so the key appears in its place.
  if (localizationGetText(key, &text) == 0 && text.text[0]) {
    PageCopy(out, size, text.text);
  } else {
    StrToWide(out, key, static_cast<size_t>(size));
  }
}

void PageCopy(wchar_t* out, int size, const wchar_t* text) {
  if (!out || size < 1) return;
  wcsncpy(out, text ? text : L"", static_cast<size_t>(size));
  // wcsncpy leaves a text that fills the buffer without a terminator.
  out[size - 1] = L'\0';
}

// "DiagMenuAud_history_1_games_VALUE" gives audit "history" and field "1_games", since the first
// underscore splits. Names that do not fit are refused, not cut, and the outputs are written only
// on success.
bool PageValueKey(const char* key, char* audit, int auditSize, char* field, int fieldSize) {
  static const char kPrefix[] = "DiagMenuAud_";
  static const char kSuffix[] = "_VALUE";
  if (!key || !audit || !field || auditSize < 1 || fieldSize < 1) return false;
  const size_t length = strlen(key);
  const size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  if (length < prefix + suffix || strncmp(key, kPrefix, prefix) != 0 ||
      strcmp(key + length - suffix, kSuffix) != 0) {
    return false;
  }
  const char* rest = key + prefix;
  const size_t restLength = length - prefix - suffix;
  const char* split = static_cast<const char*>(memchr(rest, '_', restLength));
  if (!split) return false;
  const size_t auditLength = static_cast<size_t>(split - rest);
  const size_t fieldLength = restLength - auditLength - 1;
  if (auditLength >= static_cast<size_t>(auditSize) ||
      fieldLength >= static_cast<size_t>(fieldSize)) {
    return false;
  }
  memcpy(audit, rest, auditLength);
  audit[auditLength] = '\0';
  memcpy(field, split + 1, fieldLength);
  field[fieldLength] = '\0';
  return true;
}

bool PageValueAudit(const char* key, const char* type, char* audit, int auditSize, char* field,
                    int fieldSize) {
  if (!PageValueKey(key, audit, auditSize, field, fieldSize)) return false;
  const AudDef* def = Aud_GetDef(audit);
  return def && (!type || strcmp(def->typeName, type) == 0);
}
