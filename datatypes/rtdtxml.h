// Typed records as flat XML (one element per value, named by its member path, inside one
// element named after the type) and as one CSV line of quoted fields. Values holding "&", "<"
// or ">" are escaped when written and unescaped when read.
// Depends on: core/gamelog, core/list, datatypes/rtdt, datatypes/rtdttext, datatypes/rtdtvalue;
// libcsv.
#pragma once
#include <wchar.h>

#include "datatypes/rtdt.h"

int RTDT_WriteXML(const RTDTParser* registry, const char* typeName, const void* record,
                  char** buffer, int* length);
int RTDT_WriteWideXML(const RTDTParser* registry, const char* typeName, const void* record,
                      wchar_t** buffer, int* length);
int RTDT_WriteXMLFile(const RTDTParser* registry, const char* typeName, const void* record,
                      const char* path);
int RTDT_WriteWideXMLFile(const RTDTParser* registry, const char* typeName, const void* record,
                          const char* path);

// 0 at the end of the text; -997 a line with no "<" anywhere after it (values before it are
// stored). The record is zeroed first.
int RTDT_ReadXML(const RTDTParser* registry, const char* typeName, void* record, const char* text);
int RTDT_ReadWideXML(const RTDTParser* registry, const char* typeName, void* record,
                     const wchar_t* text);
// The same over the record as it is: the members the text gives no value keep theirs.
int RTDT_ReadXMLOver(const RTDTParser* registry, const char* typeName, void* record,
                     const char* text);
int RTDT_ReadWideXMLOver(const RTDTParser* registry, const char* typeName, void* record,
                         const wchar_t* text);
int RTDT_ReadXMLFile(const RTDTParser* registry, const char* typeName, void* record,
                     const char* path);
int RTDT_ReadWideXMLFile(const RTDTParser* registry, const char* typeName, void* record,
                         const char* path);

// One line of quoted fields, each followed by the delimiter. A field that does not fit ends
// the line before it.
int RTDT_FormatCSV(const RTDTParser* registry, const char* typeName, const void* record,
                   char* buffer, int length, char delimiter, char quote);

enum { RTDT_XML_NAME_MAX = 128 };  // element names: 127 characters
