#include "operator/pagetext.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wctype.h>

#include "core/gamelog.h"
#include "core/strutil.h"
#include "operator/audit.h"

void PageText(const char* key, wchar_t* out, int size) {
  if (!out || size < 1) return;
  out[0] = L'\0';
  if (key) StrToWide(out, key, static_cast<size_t>(size));
}

static bool Digits(const wchar_t** p) {
  int n = 0;
  while (iswdigit(**p)) {
    if (++n > 3) return false;
    (*p)++;
  }
  return true;
}

int PageFormatConversions(const wchar_t* format, const char* kinds) {
  if (!format || !kinds) return -1;
  const size_t listed = strlen(kinds);
  size_t used = 0;
  for (const wchar_t* p = format; *p; p++) {
    if (*p != L'%') continue;
    p++;
    if (*p == L'%') continue;
    while (*p && wcschr(L"-+ #0", *p)) p++;
    if (!Digits(&p)) return -1;
    if (*p == L'.') {
      p++;
      if (!Digits(&p)) return -1;
    }
    int longs = 0, shorts = 0;
    for (; *p == L'l' || *p == L'h'; p++) (*p == L'l' ? longs : shorts)++;
    if (!*p) return -1;
    char kind;
    if (wcschr(L"diuoxXc", *p) && longs == 0) {
      kind = 'i';
    } else if (wcschr(L"fFeEgGaA", *p) && shorts == 0 && longs <= 1) {
      kind = 'f';
    } else if (*p == L's' && shorts == 0 && longs <= 1) {
      kind = longs ? 'S' : 's';
    } else if (*p == L'S' && shorts == 0 && longs == 0) {
      kind = 'S';
    } else {
      return -1;
    }
    if (used >= listed || kinds[used] != kind) return -1;
    used++;
  }
  return static_cast<int>(used);
}

int PageFormat(wchar_t* out, int size, const wchar_t* format, const char* kinds, ...) {
  if (!out || size < 1) return -1;
  if (!format || PageFormatConversions(format, kinds) < 0) {
    char narrow[256] = "";
    if (format) StrFromWide(narrow, format, sizeof narrow);
    static char lastLogged[256];
    if (strcmp(lastLogged, narrow) != 0) {
      snprintf(lastLogged, sizeof lastLogged, "%s", narrow);
      GameLog("PageFormat(): the text '%s' does not take the arguments %s; it is shown as it "
              "stands\n",
              narrow, kinds ? kinds : "");
    }
    PageCopy(out, size, format ? format : L"");
    return -1;
  }
  va_list args;
  va_start(args, kinds);
  const int rc = vswprintf(out, static_cast<size_t>(size), format, args);
  va_end(args);
  if (rc < 0) out[size - 1] = L'\0';
  return 0;
}

void PageCopy(wchar_t* out, int size, const wchar_t* text) {
  if (!out || size < 1) return;
  wcsncpy(out, text ? text : L"", static_cast<size_t>(size));
  out[size - 1] = L'\0';
}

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
