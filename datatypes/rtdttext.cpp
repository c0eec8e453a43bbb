#include "datatypes/rtdttext.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/strcopy.h"
#include "core/strutil.h"
#include "datatypes/rtdtvalue.h"

static const char* const kDefaultSeparator = " = ";
static const wchar_t* const kDefaultWideSeparator = L" = ";
static const char* const kDefaultComment = "#";

// ---------------------------------------------------------------------------------------------
// Sinks

static void WriteUtf16(FILE* file, const wchar_t* text, size_t n, int* failed) {
  for (size_t i = 0; i < n; i++) {
    const uint32_t c = (uint32_t)text[i];
    const unsigned char bytes[2] = {(unsigned char)(c & 0xFF), (unsigned char)((c >> 8) & 0xFF)};
    if (fwrite(bytes, 1, 2, file) != 2) *failed = 1;
  }
}

static void SinkNarrow(RTDTLineSink* sink, const std::string& line) {
  if (sink->list && ListPushString(sink->list, line.c_str()) != 0) sink->failed = 1;
  if (sink->file && fwrite(line.data(), 1, line.size(), sink->file) != line.size()) {
    sink->failed = 1;
  }
}

static void SinkWide(RTDTLineSink* sink, const std::wstring& line) {
  if (sink->list && ListPushWString(sink->list, line.c_str()) != 0) sink->failed = 1;
  if (sink->file) WriteUtf16(sink->file, line.data(), line.size(), &sink->failed);
}

static std::wstring Widen(const char* text) {
  std::wstring w;
  for (const char* p = text; *p; p++) w.push_back((wchar_t)(unsigned char)*p);
  return w;
}

void RTDT_SinkLine(RTDTLineSink* sink, const char* line) {
  if (!sink || !line) return;
  if (sink->wide) {
    SinkWide(sink, Widen(line));
  } else {
    SinkNarrow(sink, line);
  }
}

int RTDT_JoinLines(List* list, int wide, void** buffer, int* length) {
  const int rc = wide ? ListJoinW(list, (wchar_t**)buffer, length)
                      : ListJoin(list, (char**)buffer, length);
  return rc == 0 ? 0 : RTDT_ERR_NOMEM;
}

// ---------------------------------------------------------------------------------------------
// Writing: a walk that keeps the path of the enclosing compound members.

namespace {
struct LineWriter {
  const RTDTParser* registry;
  RTDTLineSink* sink;
  int form;
  const char* separator;
  const wchar_t* wideSeparator;
  int blankLines;
  char path[RTDT_PATH_MAX];
};
}  // namespace

// Removes trailing components (each ending in ".") while more than k remain.
static void CutPath(char* path, int k) {
  int components = 0;
  for (const char* p = path; *p; p++) components += *p == '.';
  while (components > (k < 0 ? 0 : k)) {
    size_t n = strlen(path);
    if (n == 0) break;
    n--;  // the "." that ends the last component
    while (n > 0 && path[n - 1] != '.') n--;
    path[n] = 0;
    components--;
  }
}

static void AppendEscaped(std::string& out, const char* text) {
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(*p);
    }
  }
}

static void AppendEscaped(std::wstring& out, const wchar_t* text) {
  for (const wchar_t* p = text; *p; p++) {
    switch (*p) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      default: out.push_back(*p);
    }
  }
}

static int WriteLineCallback(const RTDataType* type, const RTDataMember* member, int index,
                             void* address, void* user, int depth) {
  LineWriter* w = (LineWriter*)user;
  if (type->memberCount > 0) {
    CutPath(w->path, depth - 1);
    if (depth == 1 && w->blankLines) RTDT_SinkLine(w->sink, "\r\n");
    char component[RTDT_NAME_MAX + 16];
    if (member && member->count >= 2) {
      snprintf(component, sizeof component, "%s[%d].", member->name, index);
    } else {
      snprintf(component, sizeof component, "%s.", member ? member->name : "");
    }
    const size_t used = strlen(w->path);
    if (used + strlen(component) >= sizeof w->path) {
      GameLog("RTDT_Write(): member path of '%s' longer than %d characters\n", type->name,
              RTDT_PATH_MAX - 1);
      return -1;
    }
    memcpy(w->path + used, component, strlen(component) + 1);
    return 0;
  }
  if (RTDT_IsStringMember(member) && index > 0) return 0;
  CutPath(w->path, depth - 2);

  // The key: enclosing path, member name, index of an array that is not a string.
  std::string key = w->path;
  if (member) {
    key += member->name;
    if (member->count >= 2 && !RTDT_IsStringMember(member)) {
      key += "[" + std::to_string(index) + "]";
    }
  }
  // Strings are rendered whole: size the buffer to the value.
  const size_t need = RTDT_ValueTextLength(type, member, address) + 512;
  const bool xml = w->form == RTDT_FORM_XML;
  if (!w->sink->wide) {
    std::string value(need, '\0');
    RTDT_ValueToText(type, member, address, &value[0], (int)need);
    value.resize(strlen(value.c_str()));
    std::string line;
    if (xml) {
      line.assign((size_t)(depth > 0 ? depth : 0), '\t');
      line += "<" + key + ">";
      AppendEscaped(line, value.c_str());
      line += "</" + key + ">\r\n";
    } else {
      line = member ? key + w->separator + value + "\r\n" : value + "\r\n";
    }
    SinkNarrow(w->sink, line);
  } else {
    std::wstring value(need, L'\0');
    RTDT_ValueToWideText(type->name, member, address, &value[0], (int)need);
    value.resize(wcslen(value.c_str()));
    const std::wstring wkey = Widen(key.c_str());
    std::wstring line;
    if (xml) {
      line.assign((size_t)(depth > 1 ? depth - 1 : 0), L'\t');
      line += L"<" + wkey + L">";
      AppendEscaped(line, value.c_str());
      line += L"</" + wkey + L">\r\n";
    } else {
      line = member ? wkey + w->wideSeparator + value + L"\r\n" : value + L"\r\n";
    }
    SinkWide(w->sink, line);
  }
  return 0;
}

int RTDT_EmitValueLines(const RTDTParser* registry, const RTDataType* type, const void* record,
                        RTDTLineSink* sink, int form, const char* separator,
                        const wchar_t* wideSeparator, int blankLines) {
  LineWriter w;
  w.registry = registry;
  w.sink = sink;
  w.form = form;
  w.separator = separator ? separator : kDefaultSeparator;
  w.wideSeparator = wideSeparator ? wideSeparator : kDefaultWideSeparator;
  w.blankLines = blankLines;
  w.path[0] = 0;
  return RTDT_WalkMembers(registry, type, nullptr, 0, const_cast<void*>(record),
                          WriteLineCallback, &w, 0, 0);
}

static std::string TextHeader(const char* comment, const char* typeName) {
  return std::string(comment ? comment : kDefaultComment) + " RTDT Data Type " + typeName + "\r\n";
}

static int WriteToMemory(const RTDTParser* registry, const char* typeName, const void* record,
                         void** buffer, int* length, const char* separator,
                         const wchar_t* wideSeparator, const char* comment, int wide) {
  if (!registry || !typeName || !record || !buffer || (*buffer && !length)) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  List lines;
  ListInit(&lines);
  ListSetAllocator(&lines, registry->allocator.alloc, registry->allocator.free);
  RTDTLineSink sink = {&lines, nullptr, wide, 0};
  RTDT_SinkLine(&sink, TextHeader(comment, typeName).c_str());
  RTDT_EmitValueLines(registry, type, record, &sink, RTDT_FORM_TEXT, separator, wideSeparator, 0);
  int rc = sink.failed ? RTDT_ERR_NOMEM : RTDT_JoinLines(&lines, wide, buffer, length);
  ListClear(&lines);
  return rc;
}

int RTDT_WriteText(const RTDTParser* registry, const char* typeName, const void* record,
                   char** buffer, int* length, const char* separator, const char* comment) {
  return WriteToMemory(registry, typeName, record, (void**)buffer, length, separator, nullptr,
                       comment, 0);
}

int RTDT_WriteWideText(const RTDTParser* registry, const char* typeName, const void* record,
                       wchar_t** buffer, int* length, const wchar_t* separator,
                       const char* comment) {
  return WriteToMemory(registry, typeName, record, (void**)buffer, length, nullptr, separator,
                       comment, 1);
}

int RTDT_WriteTextFile(const RTDTParser* registry, const char* typeName, const void* record,
                       const char* path, const char* separator, const char* comment) {
  if (!registry || !typeName || !record || !path) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  FILE* file = fopen(path, "wb");
  if (!file) return RTDT_ERR_OPEN;
  RTDTLineSink sink = {nullptr, file, 0, 0};
  RTDT_SinkLine(&sink, TextHeader(comment, typeName).c_str());
  RTDT_EmitValueLines(registry, type, record, &sink, RTDT_FORM_TEXT, separator, nullptr, 1);
  fclose(file);
  return 0;
}

int RTDT_WriteWideTextFile(const RTDTParser* registry, const char* typeName, const void* record,
                           const char* path, const wchar_t* separator, const wchar_t* comment) {
  if (!registry || !typeName || !record || !path) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  FILE* file = fopen(path, "wb");
  if (!file) return RTDT_ERR_OPEN;
  static const unsigned char kBom[2] = {0xFF, 0xFE};
  fwrite(kBom, 1, 2, file);
  RTDTLineSink sink = {nullptr, file, 1, 0};
  std::wstring header = std::wstring(comment ? comment : L"#") + L" RTDT Data Type " +
                        Widen(typeName) + L"\r\n";
  SinkWide(&sink, header);
  RTDT_EmitValueLines(registry, type, record, &sink, RTDT_FORM_TEXT, nullptr, separator, 1);
  fclose(file);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Reading

template <class C>
static size_t Len(const C* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

template <class C>
static const C* Find(const C* begin, const C* end, const C* needle) {
  const size_t n = Len(needle);
  if (n == 0) return nullptr;
  for (const C* p = begin; p + n <= end; p++) {
    if (memcmp(p, needle, n * sizeof(C)) == 0) return p;
  }
  return nullptr;
}

static bool IsBlankChar(wchar_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static void StoreValue(const RTDTParser* registry, const char* typeName, void* record,
                       const RTDataType* type, const char* key, const char* value) {
  if (key[0]) {
    RTDT_SetMemberFromText(registry, typeName, key, record, value);
  } else {
    RTDT_ValueFromText(type, nullptr, record, value);
  }
}

static void StoreValue(const RTDTParser* registry, const char* typeName, void* record,
                       const RTDataType* type, const char* key, const wchar_t* value) {
  if (key[0]) {
    RTDT_SetMemberFromWideText(registry, typeName, key, record, value);
  } else {
    RTDT_ValueFromWideText(type, nullptr, record, value);
  }
}

// Receives each line's key (narrow, possibly empty) and value.
template <class C>
using LineFn = void (*)(void* user, const char* key, const C* value);

// Splits text into lines by the reading rules and hands each non-comment line to the handler.
template <class C>
static void ReadLines(const C* text, const C* separator, const C* comment, LineFn<C> handler,
                      void* user) {
  const size_t sepLen = Len(separator);
  const size_t commentLen = comment ? Len(comment) : 0;
  const C* p = text;
  std::basic_string<C> value;
  while (*p) {
    const C* end = p;
    while (*end && *end != (C)'\n') end++;
    const C* next = *end ? end + 1 : end;
    // Carriage returns and line feeds are removed.
    const C* stop = end;
    while (stop > p && (stop[-1] == (C)'\r' || stop[-1] == (C)'\n')) stop--;
    const bool isComment =
        commentLen > 0 && (size_t)(stop - p) >= commentLen &&
        memcmp(p, comment, commentLen * sizeof(C)) == 0;
    if (!isComment && stop > p) {
      const C* sep = Find(p, stop, separator);
      char key[RTDT_PATH_MAX];
      key[0] = 0;
      const C* valueStart = p;
      if (sep) {
        // The key is cut at its first white space; a key too long to be a path is dropped.
        size_t k = 0;
        bool tooLong = false;
        for (const C* q = p; q < sep && !IsBlankChar((wchar_t)*q); q++) {
          if (k >= sizeof key - 1) {
            tooLong = true;
            break;
          }
          key[k++] = (char)(*q & 0xFF);
        }
        key[k] = 0;
        if (tooLong) {
          p = next;
          continue;
        }
        valueStart = sep + sepLen;
      }
      value.assign(valueStart, stop);
      handler(user, key, value.c_str());
    }
    p = next;
  }
}

namespace {
struct RecordReader {
  const RTDTParser* registry;
  const char* typeName;
  const RTDataType* type;
  void* record;
};
}  // namespace

template <class C>
static void ReadRecordLine(void* user, const char* key, const C* value) {
  RecordReader* r = (RecordReader*)user;
  StoreValue(r->registry, r->typeName, r->record, r->type, key, value);
}

template <class C>
static int ReadTextImpl(const RTDTParser* registry, const char* typeName, void* record,
                        const C* text, const C* separator, const C* comment) {
  if (!registry || !typeName || !record || !text) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  memset(record, 0, type->size);
  RecordReader reader = {registry, typeName, type, record};
  ReadLines<C>(text, separator, comment, ReadRecordLine<C>, &reader);
  return 0;
}

int RTDT_ReadText(const RTDTParser* registry, const char* typeName, void* record,
                  const char* text, const char* separator, const char* comment) {
  return ReadTextImpl<char>(registry, typeName, record, text,
                            separator ? separator : kDefaultSeparator,
                            comment ? comment : kDefaultComment);
}

int RTDT_ReadWideText(const RTDTParser* registry, const char* typeName, void* record,
                      const wchar_t* text, const wchar_t* separator, const wchar_t* comment) {
  return ReadTextImpl<wchar_t>(registry, typeName, record, text,
                               separator ? separator : kDefaultWideSeparator,
                               comment ? comment : L"#");
}

int RTDT_LoadTextFile(const RTDTParser* registry, const char* path, void** data, int* length) {
  *data = nullptr;
  *length = 0;
  if (FileLoad(path, data, length, registry->allocator.alloc, registry->allocator.free, 1) != 0) {
    return RTDT_ERR_LOAD;
  }
  return 0;
}

int RTDT_ReadTextFile(const RTDTParser* registry, const char* typeName, void* record,
                      const char* path, const char* separator, const char* comment) {
  if (!registry || !path) return RTDT_ERR_ARG;
  void* data;
  int length;
  if (RTDT_LoadTextFile(registry, path, &data, &length) != 0) return RTDT_ERR_LOAD;
  const int rc = RTDT_ReadText(registry, typeName, record, (const char*)data, separator, comment);
  AllocatorFree(&registry->allocator, data);
  return rc;
}

// Loads a UTF-16 file (with its byte-order mark) as wide text; the caller frees *wide.
int RTDT_LoadWideTextFile(const RTDTParser* registry, const char* path, wchar_t** wide) {
  *wide = nullptr;
  void* data;
  int length;
  if (RTDT_LoadTextFile(registry, path, &data, &length) != 0) return RTDT_ERR_LOAD;
  const unsigned char* b = (const unsigned char*)data;
  int rc = RTDT_ERR_LOAD;
  if (length - 2 >= 2 && IsUtf16Bom((uint16_t)(b[0] | (b[1] << 8)))) {
    int size = 0;
    if (StrUtf16ToWide(b + 2, length - 2, wide, &size, registry->allocator.alloc,
                       registry->allocator.free) == 0) {
      rc = 0;
    }
  }
  AllocatorFree(&registry->allocator, data);
  return rc;
}

int RTDT_ReadWideTextFile(const RTDTParser* registry, const char* typeName, void* record,
                          const char* path, const wchar_t* separator, const wchar_t* comment) {
  if (!registry || !path) return RTDT_ERR_ARG;
  wchar_t* wide;
  if (RTDT_LoadWideTextFile(registry, path, &wide) != 0) return RTDT_ERR_LOAD;
  const int rc = RTDT_ReadWideText(registry, typeName, record, wide, separator, comment);
  AllocatorFree(&registry->allocator, wide);
  return rc;
}

namespace {
struct ListReader {
  const RTDTParser* registry;
  const char* typeName;
  const RTDataType* type;
  List* list;
  void* current;
  int failed;
};
}  // namespace

static void ReadListLine(void* user, const char* key, const char* value) {
  ListReader* r = (ListReader*)user;
  if (!key[0]) return;
  if (r->type->memberCount > 0 && strcmp(key, r->type->members[0].name) == 0) {
    ListNode* node = ListPushBack(r->list, nullptr, (int32_t)r->type->size);
    if (!node) {
      r->failed = 1;
      r->current = nullptr;
      return;
    }
    r->current = node->data;
  }
  if (r->current) RTDT_SetMemberFromText(r->registry, r->typeName, key, r->current, value);
}

int RTDT_ReadTextList(const RTDTParser* registry, const char* typeName, List* list,
                      const char* text, const char* separator, const char* comment) {
  if (!registry || !typeName || !list || !text) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  ListReader reader = {registry, typeName, type, list, nullptr, 0};
  ReadLines<char>(text, separator ? separator : kDefaultSeparator,
                  comment ? comment : kDefaultComment, ReadListLine, &reader);
  return reader.failed ? RTDT_ERR_NOMEM : 0;
}

int RTDT_ReadTextListFile(const RTDTParser* registry, const char* typeName, List* list,
                          const char* path, const char* separator, const char* comment) {
  if (!registry || !path) return RTDT_ERR_ARG;
  void* data;
  int length;
  if (RTDT_LoadTextFile(registry, path, &data, &length) != 0) return RTDT_ERR_LOAD;
  const int rc =
      RTDT_ReadTextList(registry, typeName, list, (const char*)data, separator, comment);
  AllocatorFree(&registry->allocator, data);
  return rc;
}
