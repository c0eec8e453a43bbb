/*
 * Turns typed records into XML text and back, and formats a record as one line of CSV. The XML
 * writers, to memory or to a file and narrow or wide, look up the type, pack it with the record
 * into a small document struct and hand that to a line writer, which calls back to emit head,
 * values and tail. The readers share one template that scans the text line by line and uses each
 * element name as a member path to store the unescaped value. CSV instead walks the record's
 * leaves, with a callback that appends one quoted field at a time to the caller's buffer.
 */
#include "datatypes/rtdtxml.h"

#include <csv.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/gamelog.h"
#include "core/list.h"
#include "datatypes/rtdttext.h"
#include "datatypes/rtdtvalue.h"

// ---------------------------------------------------------------------------------------------
// Writing

static void XmlHead(RTDTLineSink* sink, const char* typeName, const char* encoding) {
  const char* declaration[] = {"<?xml version=\"1.0\" encoding=\"", encoding, "\"?>\r\n"};
  RTDT_SinkPieces(sink, declaration, 3);
  const char* comment[] = {"<!-- RTDT Data Type ", typeName, "-->\r\n"};
  RTDT_SinkPieces(sink, comment, 3);
  const char* open[] = {"<", typeName, ">\r\n"};
  RTDT_SinkPieces(sink, open, 3);
}

static void XmlTail(RTDTLineSink* sink, const char* typeName) {
  const char* close[] = {"</", typeName, ">\r\n"};
  RTDT_SinkPieces(sink, close, 3);
}

namespace {
struct XmlDocument {
  const RTDTParser* registry;
  const RTDataType* type;
  const void* record;
  const char* encoding;
};
}  // namespace

// The callback behind both the memory and the file writer. It only reads the document, which lives
// on the caller's stack and is therefore valid only until that caller returns.
static void EmitXml(RTDTLineSink* sink, void* user) {
  const XmlDocument* d = (const XmlDocument*)user;
  XmlHead(sink, d->type->name, d->encoding);
  RTDT_EmitValueLines(d->registry, d->type, d->record, sink, RTDT_FORM_XML, nullptr, nullptr, 1);
  XmlTail(sink, d->type->name);
}

static int WriteXmlToMemory(const RTDTParser* registry, const char* typeName, const void* record,
                            void** buffer, int* length, int wide) {
  // A null *buffer is accepted without a length, but a buffer brought by the caller must come with
  // one.
  if (!registry || !typeName || !record || !buffer || (*buffer && !length)) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  XmlDocument d = {registry, type, record, "UTF-8"};
  return RTDT_WriteLinesToMemory(registry, wide, buffer, length, EmitXml, &d);
}

int RTDT_WriteXML(const RTDTParser* registry, const char* typeName, const void* record,
                  char** buffer, int* length) {
  return WriteXmlToMemory(registry, typeName, record, (void**)buffer, length, 0);
}

int RTDT_WriteWideXML(const RTDTParser* registry, const char* typeName, const void* record,
                      wchar_t** buffer, int* length) {
  return WriteXmlToMemory(registry, typeName, record, (void**)buffer, length, 1);
}

static int WriteXmlFile(const RTDTParser* registry, const char* typeName, const void* record,
                        const char* path, int wide) {
  if (!registry || !typeName || !record || !path) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  // The wide flag picks both the output width and the encoding named in the declaration, so the
  // two must change together.
  XmlDocument d = {registry, type, record, wide ? "UTF-16" : "UTF-8"};
  return RTDT_WriteLinesToFile(path, wide, EmitXml, &d);
}

int RTDT_WriteXMLFile(const RTDTParser* registry, const char* typeName, const void* record,
                      const char* path) {
  return WriteXmlFile(registry, typeName, record, path, 0);
}

int RTDT_WriteWideXMLFile(const RTDTParser* registry, const char* typeName, const void* record,
                          const char* path) {
  return WriteXmlFile(registry, typeName, record, path, 1);
}

// ---------------------------------------------------------------------------------------------
// Reading

template <class C>
static bool Matches(const C* p, const C* end, const char* word) {
  for (; *word; word++, p++) {
    // The end is tested before the character is read, so a word cut off by the end of the range
    // does not match.
    if (p >= end || *p != (C)(unsigned char)*word) return false;
  }
  return true;
}

// The value between ">" and "<" with the entities the writer makes (and the other standard
// ones) turned back into their characters.
template <class C>
static void Unescape(const C* p, const C* end, std::basic_string<C>& out) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  // The caller reuses one string for all its lines, so the previous value has to go first.
  out.clear();
  while (p < end) {
    bool done = false;
    if (*p == (C)'&') {
      for (const auto& e : kEntities) {
        if (Matches(p, end, e.entity)) {
          out.push_back((C)e.c);
          // Skipping the whole entity keeps this a single pass: "&amp;lt;" becomes "&lt;" and is
          // not decoded again to "<". An "&" that starts none of the listed entities is copied as
          // it stands.
          p += strlen(e.entity);
          done = true;
          break;
        }
      }
    }
    if (!done) out.push_back(*p++);
  }
}

// The overload is chosen by the character type of the value, which lets the reader template serve
// both widths. The result is dropped, so a name that addresses no member, such as the type name in
// the opening root tag, does not stop the read.
static void Store(const RTDTParser* registry, const char* typeName, void* record, const char* name,
                  const char* value) {
  RTDT_SetMemberFromText(registry, typeName, name, record, value);
}
static void Store(const RTDTParser* registry, const char* typeName, void* record, const char* name,
                  const wchar_t* value) {
  RTDT_SetMemberFromWideText(registry, typeName, name, record, value);
}

template <class C>
static int ReadXmlImpl(const RTDTParser* registry, const char* typeName, void* record,
                       const C* text, bool clear = true) {
  if (!registry || !typeName || !record || !text) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  // Members the text does not mention end up zero. The Over variants pass false here, so those
  // members keep their old values.
  if (clear) memset(record, 0, type->size);
  const C* end = text;
  while (*end) end++;
  std::basic_string<C> value;
  for (const C* line = text; line < end;) {
    const C second = line + 1 < end ? line[1] : (C)0;
    // Declarations, comments and closing tags are told by the second character of the line, so
    // this works for tags that start in the first column.
    if (second != (C)'?' && second != (C)'!' && second != (C)'/') {
      const C* lt = line;
      while (lt < end && *lt != (C)'<') lt++;
      // What earlier lines have stored stays in the record when the read ends here.
      if (lt >= end) return RTDT_ERR_PARSE;
      const C* gt = lt + 1;
      while (gt < end && *gt != (C)'>' && *gt != (C)'\n') gt++;
      if (gt < end && *gt == (C)'>') {
        // For "<pos.x>1.5</pos.x>" lt is at 0 and gt at 6, so the name has 5 characters; the value
        // runs from 7 up to the "<" at 10.
        const size_t nameLength = (size_t)(gt - lt - 1);
        const C* valueEnd = gt + 1;
        while (valueEnd < end && *valueEnd != (C)'<') valueEnd++;
        // The name needs room for its zero. A longer one is dropped whole, since a shortened path
        // could address a different member, and reading goes on with the next line.
        if (nameLength >= RTDT_XML_NAME_MAX) {
          GameLog("RTDT_ReadXML(): element name of %zu characters in '%s' ignored (at most %d)\n",
                  nameLength, typeName, RTDT_XML_NAME_MAX - 1);
        } else if (valueEnd < end && nameLength > 0) {
          char name[RTDT_XML_NAME_MAX];
          // Member paths are narrow in both widths, so a wide character keeps only its low byte.
          for (size_t i = 0; i < nameLength; i++) name[i] = (char)(lt[1 + i] & 0xFF);
          name[nameLength] = 0;
          Unescape(gt + 1, valueEnd, value);
          Store(registry, typeName, record, name, value.c_str());
        }
      }
    }
    const C* nl = line;
    while (nl < end && *nl != (C)'\n') nl++;
    if (nl >= end) break;
    line = nl + 1;
  }
  return 0;
}

int RTDT_ReadXML(const RTDTParser* registry, const char* typeName, void* record, const char* text) {
  return ReadXmlImpl<char>(registry, typeName, record, text);
}

int RTDT_ReadWideXML(const RTDTParser* registry, const char* typeName, void* record,
                     const wchar_t* text) {
  return ReadXmlImpl<wchar_t>(registry, typeName, record, text);
}

int RTDT_ReadXMLOver(const RTDTParser* registry, const char* typeName, void* record,
                     const char* text) {
  return ReadXmlImpl<char>(registry, typeName, record, text, false);
}

int RTDT_ReadWideXMLOver(const RTDTParser* registry, const char* typeName, void* record,
                         const wchar_t* text) {
  return ReadXmlImpl<wchar_t>(registry, typeName, record, text, false);
}

int RTDT_ReadXMLFile(const RTDTParser* registry, const char* typeName, void* record,
                     const char* path) {
  if (!registry || !path) return RTDT_ERR_ARG;
  void* data;
  int length;
  if (RTDT_LoadTextFile(registry, path, &data, &length) != 0) return RTDT_ERR_LOAD;
  // The text is passed without its length, so the reader depends on the terminating zero. The
  // result is held until the text has gone back to the registry's allocator, on success and
  // failure alike.
  const int rc = RTDT_ReadXML(registry, typeName, record, (const char*)data);
  AllocatorFree(&registry->allocator, data);
  return rc;
}

int RTDT_ReadWideXMLFile(const RTDTParser* registry, const char* typeName, void* record,
                         const char* path) {
  if (!registry || !path) return RTDT_ERR_ARG;
  wchar_t* wide;
  if (RTDT_LoadWideTextFile(registry, path, &wide) != 0) return RTDT_ERR_LOAD;
  const int rc = RTDT_ReadWideXML(registry, typeName, record, wide);
  AllocatorFree(&registry->allocator, wide);
  return rc;
}

// ---------------------------------------------------------------------------------------------
// CSV

namespace {
// State carried from field to field. pos is where the next character goes and stays at or below
// length - 1, so a terminator always fits.
struct CsvLine {
  const RTDTParser* registry;
  char* buffer;
  int length;
  int pos;
  char delimiter;
  char quote;
  bool full;
};
}  // namespace

static int CsvField(const RTDataType* type, const RTDataMember* member, int index, void* address,
                    void* user, int) {
  CsvLine* c = (CsvLine*)user;
  if (RTDT_IsStringMember(member) && index > 0) return 0;
  if (c->full || c->length - c->pos <= 1) return 0;
  // The text length is 0 for values that are not strings, so those get 512 bytes, as many as
  // RTDT_SCALAR_TEXT; a string of 20 characters gets 532.
  const size_t size = RTDT_ValueTextLength(type, member, address) + 512;
  char* value = (char*)AllocatorAlloc(&c->registry->allocator, size);
  if (!value) return 0;  // the leaf is skipped
  RTDT_ValueToText(type, member, address, value, (int)size);
  const size_t room = (size_t)(c->length - c->pos - 1);  // the terminator stays
  // csv_write2 returns the size the whole quoted field needs, even when it wrote less. With '"' as
  // quote, the value a"b needs 6 characters, because the inner quote is doubled and two enclose
  // the field.
  const size_t need =
      csv_write2(c->buffer + c->pos, room, value, strlen(value), (unsigned char)c->quote);
  AllocatorFree(&c->registry->allocator, value);
  if (need > room) {
    // The field does not fit: the line ends before it.
    memset(c->buffer + c->pos, 0, room);
    // Without this flag a later, shorter field could still fit and would land in the wrong column.
    c->full = true;
    return 0;
  }
  c->pos += (int)need;
  c->buffer[c->pos] = 0;
  if (c->length - c->pos <= 1) return 0;
  // The delimiter follows the field rather than preceding the next, so a line with room to spare
  // ends in one: 1 and 2 give "1","2", with the last comma included.
  c->buffer[c->pos++] = c->delimiter;
  c->buffer[c->pos] = 0;
  return 0;
}

int RTDT_FormatCSV(const RTDTParser* registry, const char* typeName, const void* record,
                   char* buffer, int length, char delimiter, char quote) {
  // A zero delimiter or quote is refused because it would end the text early.
  if (!registry || !typeName || !record || !buffer || length <= 0 || !delimiter || !quote) {
    return RTDT_ERR_ARG;
  }
  // Clearing comes before the type lookup, so an unknown type leaves an empty string in the
  // buffer.
  memset(buffer, 0, (size_t)length);
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  CsvLine line = {registry, buffer, length, 0, delimiter, quote, false};
  // CsvField returns 0 on all its paths, so a negative result comes from the walk itself, for
  // example from nesting beyond RTDT_WALK_DEPTH_MAX. The cast is there for the walk's signature;
  // the callback only reads the values.
  if (RTDT_WalkMembers(registry, type, nullptr, 0, const_cast<void*>(record), CsvField, &line,
                       1 | RTDT_WALK_STRINGS_ONCE, 0) < 0) {
    return RTDT_ERR_PARSE;
  }
  // A line cut short for lack of room also returns 0.
  return 0;
}
