// Record members, value texts and walks: addressing a member of a typed record by path
// ("pos.x", "pts[2].x", "v[3]"), the text form of every base type (narrow and wide), the
// depth-first walk over a record's values, and one-line value lists.
// Depends on: core/strcopy, datatypes/rtdt.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "datatypes/rtdt.h"

enum { RTDT_WALK_DEPTH_MAX = 64 };  // deeper nesting ends a walk with -1

// A walk callback: (type, member or none, index, value address or none, user, depth). A negative
// result ends the walk with that result.
typedef int (*RTDT_WalkFn)(const RTDataType* type, const RTDataMember* member, int index,
                           void* address, void* user, int depth);

// The address of the value a path addresses inside record, or none when the type is not
// registered, a segment names no member or an index is not below the member's count. *outType
// gets the addressed value's type, *outMember the innermost member passed (none for the record
// itself). *outElements (when given) gets the number of elements from the address to the end
// of the addressed member (1 for the record itself), which bounds what a store may write.
void* RTDT_FindMember(const RTDTParser* registry, const char* typeName, const char* path,
                      void* record, const RTDataType** outType, const RTDataMember** outMember,
                      int* outElements = nullptr);

int RTDT_SetMemberFromText(const RTDTParser* registry, const char* typeName, const char* path,
                           void* record, const char* text);
int RTDT_SetMemberFromWideText(const RTDTParser* registry, const char* typeName, const char* path,
                               void* record, const wchar_t* text);
int RTDT_GetMemberAsText(const RTDTParser* registry, const char* typeName, const char* path,
                         void* record, char* buffer, int length);
int RTDT_SetMemberBytes(const RTDTParser* registry, const char* typeName, const char* path,
                        void* record, const void* source);

// One value. A string member ("char" with a count above 1, "wchar_t") takes the member's count
// as its capacity; without a member a string counts as count 1.
int RTDT_ValueFromText(const RTDataType* type, const RTDataMember* member, void* address,
                       const char* text);
int RTDT_ValueFromWideText(const RTDataType* type, const RTDataMember* member, void* address,
                           const wchar_t* text);
// The same with the capacity given in elements (from RTDT_FindMember's outElements).
int RTDT_ValueFromTextN(const RTDataType* type, const RTDataMember* member, void* address,
                        const char* text, int elements);
int RTDT_ValueFromWideTextN(const RTDataType* type, const RTDataMember* member, void* address,
                            const wchar_t* text, int elements);
// 1, or 0 when an argument is missing or the length is not above 0. The buffer is cleared and
// always ends with a zero.
int RTDT_ValueToText(const RTDataType* type, const RTDataMember* member, const void* address,
                     char* buffer, int length);
int RTDT_ValueToWideText(const char* typeName, const RTDataMember* member, const void* address,
                         wchar_t* buffer, int length);
// The text of RTDT_ValueToText without clearing the rest of the buffer: the characters written
// (cut to length - 1, then a zero), 0 when an argument is missing.
int RTDT_RenderValue(const RTDataType* type, const RTDataMember* member, const void* address,
                     char* buffer, int length);
// A value that is not a string, rendered into a buffer of at least RTDT_SCALAR_TEXT bytes as
// RTDT_RenderValue renders it: the characters written; -1 (nothing written) for a string value,
// whose size RTDT_ValueTextLength gives; 0 when an argument is missing.
enum { RTDT_SCALAR_TEXT = 512 };
int RTDT_RenderScalarValue(const RTDataType* type, const RTDataMember* member, const void* address,
                           char* buffer);
// The characters a string value needs when rendered (without the terminator), 0 for other
// values: lets writers size their buffers so that strings are written whole.
size_t RTDT_ValueTextLength(const RTDataType* type, const RTDataMember* member,
                            const void* address);

// True for a "char" or "wchar_t" member, which walks treat as one value at index 0.
bool RTDT_IsStringMember(const RTDataMember* member);

// Depth-first over the record's values, calling back for each leaf (and, unless leavesOnly
// has bit 0 set, for each element of a compound member before its own members). With
// RTDT_WALK_STRINGS_ONCE in leavesOnly a string member is visited at index 0 only.
enum { RTDT_WALK_STRINGS_ONCE = 2 };
int RTDT_WalkMembers(const RTDTParser* registry, const RTDataType* type, const RTDataMember* member,
                     int index, void* address, RTDT_WalkFn callback, void* user, int leavesOnly,
                     int depth);
int RTDT_CountLeaves(const RTDTParser* registry, const RTDataType* type, int* count);
int RTDT_CountLeavesByName(const RTDTParser* registry, const char* typeName);

int RTDT_FormatValues(const RTDTParser* registry, const char* typeName, const void* record,
                      char* buffer, int length, const char* separator, const char* wrap);
int RTDT_ParseValues(const RTDTParser* registry, const char* typeName, void* record,
                     const char* text, const char* separator, const char* wrap);
int RTDT_PrintMember(const RTDataType* type, const RTDataMember* member, int index, void* address,
                     void* user, int depth);
int RTDT_CompareRecords(const RTDTParser* registry, const char* typeName, const void* a,
                        const void* b);
