// Typed records as text lines: a header line, then one "path = value" line per value, in
// narrow text or in wide text (4-byte characters in memory, UTF-16 with its byte-order mark in
// files). Lines end with CR LF. Strings are written whole and read back whole (up to their
// member's size).
// Depends on: core/fileutil, core/gamelog, core/list, core/strcopy, core/strutil, datatypes/rtdt,
// datatypes/rtdtvalue.
#pragma once
#include <stdio.h>
#include <wchar.h>

#include <string>

#include "core/list.h"
#include "datatypes/rtdt.h"

// Memory writers: the lines joined into *buffer (allocated from the registry's allocator when
// *buffer is null; otherwise *length is its capacity, which must exceed the result). *length
// gets the joined size in bytes, terminator included. Separator default " = ", comment prefix
// default "#".
int RTDT_WriteText(const RTDTParser* registry, const char* typeName, const void* record,
                   char** buffer, int* length, const char* separator, const char* comment);
int RTDT_WriteWideText(const RTDTParser* registry, const char* typeName, const void* record,
                       wchar_t** buffer, int* length, const wchar_t* separator,
                       const char* comment);
// File writers: put an empty line before each element of the record's own compound members.
int RTDT_WriteTextFile(const RTDTParser* registry, const char* typeName, const void* record,
                       const char* path, const char* separator, const char* comment);
int RTDT_WriteWideTextFile(const RTDTParser* registry, const char* typeName, const void* record,
                           const char* path, const wchar_t* separator, const wchar_t* comment);

// Readers: the record is zeroed first; keys that address nothing are ignored.
int RTDT_ReadText(const RTDTParser* registry, const char* typeName, void* record, const char* text,
                  const char* separator, const char* comment);
int RTDT_ReadWideText(const RTDTParser* registry, const char* typeName, void* record,
                      const wchar_t* text, const wchar_t* separator, const wchar_t* comment);
// The same with the default separator and comment prefix over the record as it is: the members
// the text gives no value keep theirs.
int RTDT_ReadTextOver(const RTDTParser* registry, const char* typeName, void* record,
                      const char* text);
int RTDT_ReadWideTextOver(const RTDTParser* registry, const char* typeName, void* record,
                          const wchar_t* text);
int RTDT_ReadTextFile(const RTDTParser* registry, const char* typeName, void* record,
                      const char* path, const char* separator, const char* comment);
int RTDT_ReadWideTextFile(const RTDTParser* registry, const char* typeName, void* record,
                          const char* path, const wchar_t* separator, const wchar_t* comment);
// Several records of one type: a record starts at every line whose key is the type's first
// member; each is appended to the list as a zero-filled copy it owns.
int RTDT_ReadTextList(const RTDTParser* registry, const char* typeName, List* list,
                      const char* text, const char* separator, const char* comment);
int RTDT_ReadTextListFile(const RTDTParser* registry, const char* typeName, List* list,
                          const char* path, const char* separator, const char* comment);

// ---- Line machinery shared with the XML form ------------------------------------------------

enum { RTDT_PATH_MAX = 512 };

enum { RTDT_FORM_TEXT = 0, RTDT_FORM_XML = 1 };

// Where the lines go: a file, or text in memory that the writer hands over at the end.
struct RTDTLineSink {
  FILE* file;  // file writers: narrow bytes, or UTF-16 little-endian when wide
  int wide;
  int failed;              // set when a line could not be stored or written
  std::string* text;       // memory writers, narrow
  std::wstring* wideText;  // memory writers, wide
};

// Stores one line given as narrow text (widened byte by byte in wide form).
void RTDT_SinkLine(RTDTLineSink* sink, const char* line);
// The same for a line made of pieces, put together without a format.
void RTDT_SinkPieces(RTDTLineSink* sink, const char* const* pieces, int count);
// Walks the record and writes one line per value in the given form. The narrow or wide
// separator of the text form; blankLines: an empty line before each element of the record's
// own compound members. Returns the walk's result.
int RTDT_EmitValueLines(const RTDTParser* registry, const RTDataType* type, const void* record,
                        RTDTLineSink* sink, int form, const char* separator,
                        const wchar_t* wideSeparator, int blankLines);

// Writes the lines of a document: emit(sink, user) puts them into the sink.
typedef void (*RTDT_EmitFn)(RTDTLineSink* sink, void* user);
// Into memory, handed over as RTDT_WriteText describes; 0 or -998 (no memory, or the caller's
// buffer too small: it is then left as it was).
int RTDT_WriteLinesToMemory(const RTDTParser* registry, int wide, void** buffer, int* length,
                            RTDT_EmitFn emit, void* user);
// Into a new file (wide: UTF-16 with its byte-order mark); 0 or -992 (not opened).
int RTDT_WriteLinesToFile(const char* path, int wide, RTDT_EmitFn emit, void* user);
// Loads a whole file with two zero bytes appended (registry allocator); 0 or -993.
int RTDT_LoadTextFile(const RTDTParser* registry, const char* path, void** data, int* length);
// Loads a UTF-16 file that starts with its byte-order mark as wide text; 0 or -993.
int RTDT_LoadWideTextFile(const RTDTParser* registry, const char* path, wchar_t** wide);
