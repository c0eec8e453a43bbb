// The program's type registry gRTDTParser, built at start-up from the record-type headers of
// the data categories "RTDT_HEADER_FILES" and "RTDT_HEADER_DIRS".
// Depends on: core/alloc, core/filelookup, core/gamelog, core/proc, core/strcopy, datatypes/rtdt.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "datatypes/rtdt.h"

extern RTDTParser gRTDTParser;

// 0; -1 the registry or its name table could not be set up; -2 a built-in addition failed.
// Header files that fail to load or parse are logged and skipped.
int CoreRTDT_Init();
// Releases gRTDTParser (tests, and a second start-up in one process).
void CoreRTDT_Shutdown();
// The byte size of a record type of gRTDTParser by name (0 for an unknown type): the size of a
// process's parameter block (the top layer binds it into ProcServices).
uint32_t CoreRTDT_TypeSize(const char* typeName);
// One member of a C struct that mirrors a record type: its name as declared and its offset.
struct RTDTMirrorMember {
  const char* name;
  uint32_t offset;
};
#define RTDT_MIRROR_MEMBER(T, m) \
  { #m, static_cast < uint32_t>(offsetof(T, m)) }
// Checks a C struct against the record type of that name in gRTDTParser: the type's size and
// the offset of every member listed (members may be null; the list ends with an entry whose
// name is null). 0; -1 after logging the first difference and then "LOCKUP: <lockupCode>".
int CoreRTDT_CheckMirror(const char* typeName, uint32_t size, const RTDTMirrorMember* members,
                         int lockupCode);
// A C struct and its record type, for checking several at once.
struct RTDTMirrorType {
  const char* typeName;
  uint32_t size;
  const RTDTMirrorMember* members;
};
// CoreRTDT_CheckMirror for each of count types in turn: 0, or -1 at the first that differs.
int CoreRTDT_CheckMirrors(const RTDTMirrorType* types, int count, int lockupCode);
// Layout checks that run at the end of every CoreRTDT_Init, once the headers are read (each
// logs its own lockup; CoreRTDT_Init's result does not change). A check added twice runs once;
// at most 16. 0, -1 when the table is full or fn is null.
typedef int (*RTDTStartupCheck)();
int CoreRTDT_AddStartupCheck(RTDTStartupCheck fn);
// Releases a block that gRTDTParser's allocator gave out (text and records it wrote); null is
// ignored.
void CoreRTDT_FreeBlock(void* block);
