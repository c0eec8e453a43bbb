// The program's type registry gRTDTParser, built at start-up from the record-type headers of
// the data categories "RTDT_HEADER_FILES" and "RTDT_HEADER_DIRS".
// Depends on: core/alloc, core/filelookup, core/gamelog, core/proc, core/strcopy, datatypes/rtdt.
#pragma once
#include "datatypes/rtdt.h"

extern RTDTParser gRTDTParser;

// 0; -1 the registry or its name table could not be set up; -2 a built-in addition failed.
// Header files that fail to load or parse are logged and skipped.
int CoreRTDT_Init();
// Releases gRTDTParser (tests, and a second start-up in one process).
void CoreRTDT_Shutdown();
// Releases a block that gRTDTParser's allocator gave out (text and records it wrote); null is
// ignored.
void CoreRTDT_FreeBlock(void* block);
