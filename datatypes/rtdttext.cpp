/*
 * Converts records to and from lines such as "key = value", narrow or wide, in memory or in files.
 * For writing, a walk over the type's members calls WriteLineCallback, which tracks the path of
 * the enclosing compounds and sends lines to a sink; the sink decides whether text is gathered in
 * a string or written to a file. The same callback produces the XML form. For reading, ReadLines
 * splits the text and hands key and value to a handler, which fills one record or a list of
 * records.
 */
#include "datatypes/rtdttext.h"

#include <stdlib.h>
#include <string.h>

#include <charconv>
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
  // Each character goes out as one 16-bit unit, low byte first, to match the FF FE mark that
  // RTDT_WriteLinesToFile puts at the start: L'A' (0x41) becomes the bytes 41 00.
  for (size_t i = 0; i < n; i++) {
    const uint32_t c = (uint32_t)text[i];
    const unsigned char bytes[2] = {(unsigned char)(c & 0xFF), (unsigned char)((c >> 8) & 0xFF)};
    if (fwrite(bytes, 1, 2, file) != 2) *failed = 1;
  }
}

static void SinkNarrow(RTDTLineSink* sink, const char* line, size_t n) {
  if (sink->text) sink->text->append(line, n);
  // failed is only ever set here, not cleared, so a later write that succeeds cannot hide an
  // earlier one that fell short.
  if (sink->file && fwrite(line, 1, n, sink->file) != n) sink->failed = 1;
}

static void SinkWide(RTDTLineSink* sink, const std::wstring& line) {
  if (sink->wideText) sink->wideText->append(line);
  if (sink->file) WriteUtf16(sink->file, line.data(), line.size(), &sink->failed);
}

static std::wstring Widen(const char* text) {
  std::wstring w;
  // The step through unsigned char matters where char is signed: byte 0xE9 must become 0x00E9, not
  // a sign-extended value such as 0xFFE9.
  for (const char* p = text; *p; p++) w.push_back((wchar_t)(unsigned char)*p);
  return w;
}

void RTDT_SinkLine(RTDTLineSink* sink, const char* line) {
  if (!sink || !line) return;
  if (sink->wide) {
    SinkWide(sink, Widen(line));
  } else {
    SinkNarrow(sink, line, strlen(line));
  }
}

void RTDT_SinkPieces(RTDTLineSink* sink, const char* const* pieces, int count) {
  if (!sink || !pieces) return;
  // A sink that only gathers narrow text takes the pieces directly. For other sinks they are
  // joined first, so that a narrow file gets the line in one fwrite and a wide sink widens it
  // once.
  if (sink->text && !sink->wide && !sink->file) {
    for (int i = 0; i < count; i++) sink->text->append(pieces[i]);
    return;
  }
  std::string line;
  for (int i = 0; i < count; i++) line += pieces[i];
  RTDT_SinkLine(sink, line.c_str());
}

// Hands the text over: into the caller's buffer when it has room for the text and its
// terminator (the rest of the buffer is left alone), else into a new block of the registry's
// allocator. *length gets the size in bytes, terminator included.
static int HandOver(const RTDTParser* registry, const void* text, size_t bytes, size_t unit,
                    void** buffer, int* length) {
  const size_t total = bytes + unit;
  // The total is reported through an int, so a larger text is refused here, before anything is
  // allocated or copied.
  if (total > INT32_MAX) return RTDT_ERR_NOMEM;
  char* out = (char*)*buffer;
  if (out) {
    if ((size_t)*length <= total) return RTDT_ERR_NOMEM;
  } else {
    out = (char*)AllocatorAlloc(&registry->allocator, total);
    if (!out) return RTDT_ERR_NOMEM;
  }
  memcpy(out, text, bytes);
  memset(out + bytes, 0, unit);
  *buffer = out;
  // length may be null only when the block was allocated above. With a caller's buffer it has
  // already been read as the capacity, and it now changes from capacity to bytes used.
  if (length) *length = (int)total;
  return 0;
}

int RTDT_WriteLinesToMemory(const RTDTParser* registry, int wide, void** buffer, int* length,
                            RTDT_EmitFn emit, void* user) {
  std::wstring wideText;
  if (wide) {
    // The wide text is gathered as wchar_t, so its size in bytes and its terminator are multiples
    // of sizeof(wchar_t). That differs from the wide file writer, which stores two bytes a
    // character.
    RTDTLineSink sink = {nullptr, wide, 0, nullptr, &wideText};
    emit(&sink, user);
    if (sink.failed) return RTDT_ERR_NOMEM;
    return HandOver(registry, wideText.data(), wideText.size() * sizeof(wchar_t), sizeof(wchar_t),
                    buffer, length);
  }
  // Narrow text is gathered in this thread's buffer, which keeps its room from one record to
  // the next (a writer called from inside another's walk gets one of its own).
  thread_local std::string reused;
  thread_local bool reusedTaken = false;
  std::string own;
  const bool mine = !reusedTaken;
  std::string& text = mine ? reused : own;
  // Set before emit runs: a nested writer that found the flag clear would take the same string,
  // and its clear() would wipe out what the outer writer had gathered so far.
  reusedTaken = true;
  text.clear();
  text.reserve(2048);
  RTDTLineSink sink = {nullptr, wide, 0, &text, nullptr};
  emit(&sink, user);
  int rc = sink.failed ? RTDT_ERR_NOMEM
                       : HandOver(registry, text.data(), text.size(), 1, buffer, length);
  if (mine) {
    reusedTaken = false;
    // clear() keeps the capacity, so room above 65536 bytes is given back by swapping with an
    // empty string. This comes after HandOver, which has copied the text by then.
    if (text.capacity() > (1u << 16)) std::string().swap(text);  // a rare large record
  }
  return rc;
}

int RTDT_WriteLinesToFile(const char* path, int wide, RTDT_EmitFn emit, void* user) {
  // Binary mode matters: the lines already end in "\r\n", and text mode on Windows would turn the
  // "\n" into a second "\r\n". An existing file is emptied here.
  FILE* file = fopen(path, "wb");
  if (!file) return RTDT_ERR_OPEN;
  // RTDT_LoadWideTextFile tests for this mark and refuses a file whose first two bytes are not
  // one, so a wide file must start with it to be readable again.
  if (wide) {
    static const unsigned char kBom[2] = {0xFF, 0xFE};
    fwrite(kBom, 1, 2, file);
  }
  RTDTLineSink sink = {file, wide, 0, nullptr, nullptr};
  emit(&sink, user);
  fclose(file);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Writing: a walk that keeps the path of the enclosing compound members.

namespace {
struct LineWriter {
  const RTDTParser* registry;
  RTDTLineSink* sink;
  int form;
  const char* separator;
  size_t separatorLength;
  const wchar_t* wideSeparator;
  int blankLines;
  char path[RTDT_PATH_MAX];
  size_t pathLength;
  int components;                      // "name." pieces in path
  // A named piece takes at least two characters, its name and the dot, so half of RTDT_PATH_MAX
  // bounds the number of pieces that fit into path. ends[k - 1] is the path length with k pieces
  // kept.
  size_t ends[RTDT_PATH_MAX / 2 + 1];  // path length after each piece
  std::string line;                    // a file writer's narrow line is built here
};
}  // namespace

// Removes trailing components while more than k remain.
static void CutPath(LineWriter* w, int k) {
  if (k < 0) k = 0;
  if (w->components <= k) return;
  w->components = k;
  w->pathLength = k ? w->ends[k - 1] : 0;
  w->path[w->pathLength] = 0;
}

static void AppendEscaped(std::string& out, const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(text[i]);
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

// Lets the XML writer keep a value where it was rendered unless it holds one of the three
// characters that AppendEscaped replaces; only then is the value copied and rewritten.
static bool NeedsEscape(const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (text[i] == '&' || text[i] == '<' || text[i] == '>') return true;
  }
  return false;
}

// Appends the value's text; strings are rendered whole.
static void AppendValue(std::string& out, const RTDataType* type, const RTDataMember* member,
                        const void* address) {
  // A number or a single character: rendered on the stack, then appended.
  char scalar[RTDT_SCALAR_TEXT];
  // A negative result means that the value is not a scalar and needs the slower way below, with
  // room measured first.
  const int n = RTDT_RenderScalarValue(type, member, address, scalar);
  if (n >= 0) {
    out.append(scalar, (size_t)n);
    return;
  }
  // The value is rendered in place: the string is grown by the measured length plus 512 spare
  // characters, RTDT_RenderValue writes into that part, and the last resize cuts the string back
  // to what was written.
  const size_t need = RTDT_ValueTextLength(type, member, address) + 512;
  const size_t at = out.size();
  out.resize(at + need);
  const int written = RTDT_RenderValue(type, member, address, &out[at], (int)need);
  out.resize(at + (size_t)written);
}

// The key of a value into out (room for RTDT_PATH_MAX + RTDT_NAME_MAX + 16 bytes): enclosing
// path, member name, index of an array that is not a string. Its length.
enum { kKeyRoom = RTDT_PATH_MAX + RTDT_NAME_MAX + 16 };
// Writes no terminator; callers use the returned length. With path "a.", member "v" of count 3 and
// index 2, the result is "a.v[2]"; a string member "s" gives just "a.s". Without a member the key
// is the path alone.
static size_t KeyInto(char* out, const LineWriter* w, const RTDataMember* member, int index) {
  size_t n = w->pathLength;
  memcpy(out, w->path, n);
  if (!member) return n;
  size_t name = strnlen(member->name, RTDT_NAME_MAX - 1);
  memcpy(out + n, member->name, name);
  n += name;
  if (member->count >= 2 && !RTDT_IsStringMember(member)) {
    out[n++] = '[';
    n = (size_t)(std::to_chars(out + n, out + kKeyRoom - 1, index).ptr - out);
    out[n++] = ']';
  }
  return n;
}

static void AppendKey(std::string& out, const LineWriter* w, const RTDataMember* member,
                      int index) {
  char key[kKeyRoom];
  out.append(key, KeyInto(key, w, member, index));
}

// Called by the member walk. A type with members writes no value line: it only extends the path
// that later keys start with. A base type produces one line, in the form and character width the
// writer was set up for. The path is trimmed on arrival, because the walk does not report when a
// compound has ended.
static int WriteLineCallback(const RTDataType* type, const RTDataMember* member, int index,
                             void* address, void* user, int depth) {
  LineWriter* w = (LineWriter*)user;
  // Index 0 of a string member has already rendered the whole string, so its other characters must
  // not produce lines of their own.
  if (index > 0 && RTDT_IsStringMember(member)) return 0;
  if (type->memberCount > 0) {
    // A compound first drops the pieces left by an earlier one at its own depth or deeper, then
    // adds its own: at depth 2 one piece is kept and the new one becomes the second.
    CutPath(w, depth - 1);
    if (depth == 1 && w->blankLines) RTDT_SinkLine(w->sink, "\r\n");
    char component[RTDT_NAME_MAX + 16];
    size_t n = 0;
    if (member) {
      n = strnlen(member->name, RTDT_NAME_MAX - 1);
      memcpy(component, member->name, n);
      if (member->count >= 2) {
        component[n++] = '[';
        // The end given to to_chars leaves two characters free, for the closing bracket and the
        // dot that follow the index.
        n = (size_t)(std::to_chars(component + n, component + sizeof component - 2, index).ptr -
                     component);
        component[n++] = ']';
      }
    }
    component[n++] = '.';
    // With >= one byte stays free for the terminator, so the longest path is RTDT_PATH_MAX - 1
    // characters. The test comes before the copy, so a refused piece leaves path and ends as they
    // were.
    if (w->pathLength + n >= sizeof w->path) {
      GameLog("RTDT_Write(): member path of '%s' longer than %d characters\n", type->name,
              RTDT_PATH_MAX - 1);
      return -1;
    }
    memcpy(w->path + w->pathLength, component, n);
    w->pathLength += n;
    w->path[w->pathLength] = 0;
    w->ends[w->components++] = w->pathLength;
    return 0;
  }
  // Base members keep at most depth - 2 pieces, one fewer than a compound at the same depth keeps:
  // at depth 3 a single piece stays in front of the name.
  CutPath(w, depth - 2);

  const bool xml = w->form == RTDT_FORM_XML;
  if (!w->sink->wide) {
    // Straight into the memory writer's text; a file writer's line is built first.
    std::string& line = w->sink->text ? *w->sink->text : w->line;
    if (!w->sink->text) line.clear();
    if (xml) {
      // "<key>" and "</key>\r\n" are put together on the stack: one append each.
      char tag[kKeyRoom + 8];
      size_t tabs = (size_t)(depth > 0 ? depth : 0);
      // tag has a fixed size that allows for 8 tabs at most, so deeper indentation goes straight
      // to the line and the remaining 8 are put into tag.
      if (tabs > 8) {
        line.append(tabs - 8, '\t');
        tabs = 8;
      }
      memset(tag, '\t', tabs);
      tag[tabs] = '<';
      const size_t keyLength = KeyInto(tag + tabs + 1, w, member, index);
      tag[tabs + 1 + keyLength] = '>';
      // The length is the tabs, the key and the two angle brackets: 2 tabs and key "hp" make 6
      // characters.
      line.append(tag, tabs + keyLength + 2);
      const size_t at = line.size();
      AppendValue(line, type, member, address);
      // Only the value is escaped. at marks where it starts, so the opening tag before it is left
      // as it is.
      if (NeedsEscape(line.data() + at, line.size() - at)) {
        std::string value = line.substr(at);
        line.resize(at);
        AppendEscaped(line, value.data(), value.size());
      }
      // The opening tag is turned into the closing one without building the key again. The key
      // moves from offset tabs + 1 to offset 2, and the two ranges can overlap, so memcpy would
      // not do. The length 5 added below counts "</" and ">\r\n".
      memmove(tag + 2, tag + tabs + 1, keyLength);
      tag[0] = '<';
      tag[1] = '/';
      memcpy(tag + 2 + keyLength, ">\r\n", 3);
      line.append(tag, keyLength + 5);
    } else {
      // Without a member the record is itself a base value, and its line holds the value alone.
      // StoreValue takes such a line, read with an empty key, as the value of the whole record.
      if (member) {
        AppendKey(line, w, member, index);
        line.append(w->separator, w->separatorLength);
      }
      AppendValue(line, type, member, address);
      line += "\r\n";
    }
    if (!w->sink->text) SinkNarrow(w->sink, line.data(), line.size());
  } else {
    std::string key;
    AppendKey(key, w, member, index);
    const size_t need = RTDT_ValueTextLength(type, member, address) + 512;
    std::wstring value(need, L'\0');
    RTDT_ValueToWideText(type->name, member, address, &value[0], (int)need);
    // The buffer was made larger than the text, so it is cut at the first terminator; otherwise
    // the unused zero characters would end up in the line.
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
  w.separatorLength = strlen(w.separator);
  w.wideSeparator = wideSeparator ? wideSeparator : kDefaultWideSeparator;
  w.blankLines = blankLines;
  w.path[0] = 0;
  // The const is cast away only because the walk passes a plain pointer on to its callback;
  // WriteLineCallback reads through the address and writes nothing there.
  w.pathLength = 0;
  w.components = 0;
  return RTDT_WalkMembers(registry, type, nullptr, 0, const_cast<void*>(record), WriteLineCallback,
                          &w, RTDT_WALK_STRINGS_ONCE, 0);
}

namespace {
struct TextDocument {
  const RTDTParser* registry;
  const RTDataType* type;
  const void* record;
  const char* separator;
  const wchar_t* wideSeparator;
  const char* comment;         // the header's comment prefix (memory writers)
  const wchar_t* wideComment;  // (the wide file writer)
  int blankLines;
};
}  // namespace

static void EmitText(RTDTLineSink* sink, void* user) {
  const TextDocument* d = (const TextDocument*)user;
  // The first line looks like "# RTDT Data Type Name". As it starts with the comment prefix, a
  // reader given the same prefix skips it. wideComment is set only by the wide file writer; the
  // wide memory writer has a narrow prefix, which RTDT_SinkLine widens.
  if (d->wideComment) {
    SinkWide(sink,
             std::wstring(d->wideComment) + L" RTDT Data Type " + Widen(d->type->name) + L"\r\n");
  } else if (sink->text && !sink->wide) {
    *sink->text += d->comment ? d->comment : kDefaultComment;
    *sink->text += " RTDT Data Type ";
    *sink->text += d->type->name;
    *sink->text += "\r\n";
  } else {
    RTDT_SinkLine(sink, (std::string(d->comment ? d->comment : kDefaultComment) +
                         " RTDT Data Type " + d->type->name + "\r\n")
                            .c_str());
  }
  RTDT_EmitValueLines(d->registry, d->type, d->record, sink, RTDT_FORM_TEXT, d->separator,
                      d->wideSeparator, d->blankLines);
}

static int WriteToMemory(const RTDTParser* registry, const char* typeName, const void* record,
                         void** buffer, int* length, const char* separator,
                         const wchar_t* wideSeparator, const char* comment, int wide) {
  // A caller's buffer without a length is refused, because its capacity would be unknown. A null
  // *buffer asks for a new block, and length is then optional.
  if (!registry || !typeName || !record || !buffer || (*buffer && !length)) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  // The last 0 turns off the empty lines that the file writers put before compounds at depth 1.
  // ReadLines skips empty lines, so both layouts read back alike.
  TextDocument d = {registry, type, record, separator, wideSeparator, comment, nullptr, 0};
  return RTDT_WriteLinesToMemory(registry, wide, buffer, length, EmitText, &d);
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

static int WriteToFile(const RTDTParser* registry, const char* typeName, const void* record,
                       const char* path, TextDocument d, int wide) {
  if (!registry || !typeName || !record || !path) return RTDT_ERR_ARG;
  // The type is looked up before the file is opened, so an unknown name does not empty a file that
  // already exists at that path.
  d.type = RTDT_FindType(registry, typeName);
  if (!d.type) return RTDT_ERR_TYPE;
  return RTDT_WriteLinesToFile(path, wide, EmitText, &d);
}

int RTDT_WriteTextFile(const RTDTParser* registry, const char* typeName, const void* record,
                       const char* path, const char* separator, const char* comment) {
  TextDocument d = {registry, nullptr, record, separator, nullptr, comment, nullptr, 1};
  return WriteToFile(registry, typeName, record, path, d, 0);
}

int RTDT_WriteWideTextFile(const RTDTParser* registry, const char* typeName, const void* record,
                           const char* path, const wchar_t* separator, const wchar_t* comment) {
  // The default prefix has to be filled in here, as EmitText takes a non-null wideComment as the
  // sign to write the wide header line.
  TextDocument d = {
      registry, nullptr, record, nullptr, separator, nullptr, comment ? comment : L"#", 1};
  return WriteToFile(registry, typeName, record, path, d, 1);
}

// ---------------------------------------------------------------------------------------------
// Reading

static bool IsBlankChar(wchar_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An empty key stands for the record as a whole, which suits a base type; other keys are member
// paths. The overload for wide values lets ReadRecordLine serve both character types with the same
// call.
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
  // An empty separator gives every line an empty key, with the whole line as its value. A null or
  // empty comment prefix turns comment lines off.
  const size_t sepLen = StrLengthOf(separator);
  const size_t commentLen = comment ? StrLengthOf(comment) : 0;
  const C* p = text;
  std::basic_string<C> value;
  while (*p) {
    const C* end = p;
    while (*end && *end != (C)'\n') end++;
    // After a last line without a line feed, next is the terminator itself, so the loop ends
    // instead of stepping past the text.
    const C* next = *end ? end + 1 : end;
    // Carriage returns and line feeds are removed.
    const C* stop = end;
    while (stop > p && (stop[-1] == (C)'\r' || stop[-1] == (C)'\n')) stop--;
    // The prefix counts only at the very start of a line, so an indented one does not make a
    // comment. The length test keeps memcmp inside the line when it is shorter than the prefix.
    const bool isComment = commentLen > 0 && (size_t)(stop - p) >= commentLen &&
                           memcmp(p, comment, commentLen * sizeof(C)) == 0;
    if (!isComment && stop > p) {
      // The search is limited to this line, so a line without a separator cannot pick up one from
      // the next. "hp = 12" with separator " = " gives key "hp" and value "12".
      const long found = sepLen ? StrFindIn(p, (size_t)(stop - p), separator, sepLen) : -1;
      const C* sep = found < 0 ? nullptr : p + found;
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
          // Wide keys are narrowed to their low byte, which undoes what Widen did to the name when
          // the line was written.
          key[k++] = (char)(*q & 0xFF);
        }
        key[k] = 0;
        if (tooLong) {
          p = next;
          continue;
        }
        valueStart = sep + sepLen;
      }
      // The line is not terminated within the text, so the value is copied. The copy is reused for
      // the next line: a handler must not keep the pointer.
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
                        const C* text, const C* separator, const C* comment, bool clear = true) {
  // The checks and the type lookup come before the memset, so a refused call leaves the record
  // untouched. StoreValue returns nothing, so a result of 0 means that the text was read, not that
  // each key found its member.
  if (!registry || !typeName || !record || !text) return RTDT_ERR_ARG;
  const RTDataType* type = RTDT_FindType(registry, typeName);
  if (!type) return RTDT_ERR_TYPE;
  // Members the text does not mention end up zero.
  if (clear) memset(record, 0, type->size);
  RecordReader reader = {registry, typeName, type, record};
  ReadLines<C>(text, separator, comment, ReadRecordLine<C>, &reader);
  return 0;
}

int RTDT_ReadText(const RTDTParser* registry, const char* typeName, void* record, const char* text,
                  const char* separator, const char* comment) {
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

int RTDT_ReadTextOver(const RTDTParser* registry, const char* typeName, void* record,
                      const char* text) {
  // Without the clearing, unmentioned members keep their values: a record with hp 5 and mp 7 read
  // over with "hp = 9" ends with hp 9 and mp 7.
  return ReadTextImpl<char>(registry, typeName, record, text, kDefaultSeparator, kDefaultComment,
                            false);
}

int RTDT_ReadWideTextOver(const RTDTParser* registry, const char* typeName, void* record,
                          const wchar_t* text) {
  return ReadTextImpl<wchar_t>(registry, typeName, record, text, kDefaultWideSeparator, L"#",
                               false);
}

int RTDT_LoadTextFile(const RTDTParser* registry, const char* path, void** data, int* length) {
  *data = nullptr;
  *length = 0;
  // The block comes from the registry's allocator, so the caller has to release it through the
  // same registry.
  if (FileLoad(path, data, length, registry->allocator.alloc, registry->allocator.free, 1) != 0) {
    return RTDT_ERR_LOAD;
  }
  return 0;
}

int RTDT_ReadTextFile(const RTDTParser* registry, const char* typeName, void* record,
                      const char* path, const char* separator, const char* comment) {
  // Only what loading needs is checked here; RTDT_ReadText checks the rest. A file that cannot be
  // loaded is therefore reported before an unknown type, and the data is freed whatever the
  // reading returns.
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
  // The file must hold the mark and at least one more 16-bit unit, so one with just the mark fails
  // to load. The length test also guards the reads of b[0] and b[1]; the bytes FF FE combine to
  // 0xFEFF.
  if (length - 2 >= 2 && IsUtf16Bom((uint16_t)(b[0] | (b[1] << 8)))) {
    int size = 0;
    if (StrUtf16ToWide(b + 2, length - 2, wide, &size, registry->allocator.alloc,
                       registry->allocator.free) == 0) {
      rc = 0;
    }
  }
  // The converted text is a separate block, so the raw bytes are released on success and failure
  // alike.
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

// A line whose key equals the first member's name starts a new record, and the following lines
// fill it: with first member "id", the lines "id = 1", "hp = 5", "id = 2" give two records. Lines
// before the first such key are dropped, and a type without members starts no records.
static void ReadListLine(void* user, const char* key, const char* value) {
  ListReader* r = (ListReader*)user;
  if (!key[0]) return;
  if (r->type->memberCount > 0 && strcmp(key, r->type->members[0].name) == 0) {
    ListNode* node = ListPushBack(r->list, nullptr, (int32_t)r->type->size);
    if (!node) {
      r->failed = 1;
      // With current null, the remaining lines of the record that could not be added are skipped
      // instead of overwriting the one before it. A later first-member line tries again, but
      // failed stays set.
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
  // Records are appended to what the list already holds, and those added before a failure stay in
  // it, so after RTDT_ERR_NOMEM the caller still has a partly filled list.
  return reader.failed ? RTDT_ERR_NOMEM : 0;
}

int RTDT_ReadTextListFile(const RTDTParser* registry, const char* typeName, List* list,
                          const char* path, const char* separator, const char* comment) {
  if (!registry || !path) return RTDT_ERR_ARG;
  void* data;
  int length;
  if (RTDT_LoadTextFile(registry, path, &data, &length) != 0) return RTDT_ERR_LOAD;
  const int rc = RTDT_ReadTextList(registry, typeName, list, (const char*)data, separator, comment);
  AllocatorFree(&registry->allocator, data);
  return rc;
}
