// Run-time data types: a registry of record types declared in C header text, with their
// members' names, types, counts and byte layout, so that records can be created, read, written
// and addressed by type name alone.
//
// Layout rule (unit P = ptrSize, 4 here): a member whose total size (type size x count) is a
// multiple of P starts at a multiple of P (the gap is added to the member before it); every
// other member follows the one before it directly; the record size is rounded up to a multiple
// of P. A pointer member counts P bytes: records hold no native pointers.
// Depends on: core/alloc, core/fileutil, core/gamelog, core/hashtable, core/strcopy.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/hashtable.h"

enum {
  RTDT_OK = 0,
  RTDT_ERR_ARG = -999,        // missing argument
  RTDT_ERR_NOMEM = -998,      // no memory
  RTDT_ERR_PARSE = -997,      // parse or walk failure
  RTDT_ERR_TYPE = -995,       // type not registered
  RTDT_ERR_DUPLICATE = -996,  // a type or alias of that name exists already
  RTDT_ERR_PATH = -994,       // member path addresses nothing
  RTDT_ERR_LOAD = -993,       // file not loaded
  RTDT_ERR_OPEN = -992,       // file not opened
};

enum {
  RTDT_NAME_MAX = 64,           // type and member names: 63 characters
  RTDT_SLOT_STEP = 32,          // the type slot array grows by this many slots
  RTDT_BUILTIN_COUNT = 26,      // types registered by RTDT_Init
  RTDT_MAX_NUM_DEFINES = 64,    // defines per header text
  RTDT_MAX_NUM_ALIASES = 32,    // aliases for the whole run
  RTDT_DEFINE_VALUE_MAX = 128,  // a define's value text: 127 characters
  RTDT_ALIAS_COUNT_MAX = 32,    // an alias's count text: 31 characters
  RTDT_HEAD_MAX = 128,          // a struct head ("typedef struct tag"): 127 characters
  RTDT_DECL_MAX = 256,          // one member declaration: 255 characters
  RTDT_EXPR_TOKENS_MAX = 32,    // tokens of one integer expression
};

struct RTDataMember {
  char typeName[RTDT_NAME_MAX];
  uint32_t typeHash;
  char name[RTDT_NAME_MAX];
  uint32_t nameHash;
  int32_t count;  // array length; 1 for a plain member
  int32_t bytes;  // type size x count, plus the gap that follows the member
};

struct RTDataType {
  char name[RTDT_NAME_MAX];
  uint32_t nameHash;
  uint32_t size;          // one record in bytes, gaps included
  int32_t memberCount;    // 0 for a base type
  RTDataMember* members;  // declaration order; not owned by the registry
};

struct RTDTParser {
  RTDataType** types;  // registration order; at least one empty slot after the last type
  int32_t count;
  int32_t capacity;
  uint32_t ptrSize;
  Allocator allocator;
  HashTable names;  // type name -> type (borrowed); exists after RTDT_CreateHashTable
};

int RTDT_Init(RTDTParser* registry, uint32_t ptrSize, AllocFn alloc, FreeFn free);
// Registers a copy of the type; RTDT_ERR_DUPLICATE (nothing registered) when a type of that name
// exists already, whatever declared it: a name means one layout for the whole run.
int RTDT_AddType(RTDTParser* registry, const RTDataType* type);
const RTDataType* RTDT_FindType(const RTDTParser* registry, const char* name);
uint32_t RTDT_GetTypeSize(const RTDTParser* registry, const char* name);
int RTDT_CreateHashTable(RTDTParser* registry, int buckets, AllocFn alloc, FreeFn free);
int RTDT_FreeHashTable(RTDTParser* registry);
int RTDT_Free(RTDTParser* registry);

// Byte offset of the member at index within its type (the sum of the earlier members' bytes).
uint32_t RTDT_MemberOffset(const RTDataType* type, int index);
// The member of that name, or none; the offset goes to *offset when given.
const RTDataMember* RTDT_FindMemberByName(const RTDataType* type, const char* name,
                                          uint32_t* offset);

// Header text: defines, aliases and "typedef struct" record types. A second declaration of a
// name that is already a type or an alias (other than the same alias again) is refused and
// logged with the source's name and line; the rest of the text is read, and the result is then
// RTDT_ERR_DUPLICATE. source names the text in log lines (a file's path; null: "header text").
int RTDT_ParseHeader(RTDTParser* registry, const char* text);
int RTDT_ParseHeaderFrom(RTDTParser* registry, const char* text, const char* source);
int RTDT_LoadHeaderFile(RTDTParser* registry, const char* path);
int RTDT_ParseStructText(RTDTParser* registry, const char* text);

// Integer expression up to the end character: the number of characters consumed (value in
// *result), -1 when it cannot be put in postfix form, -2 when it cannot be evaluated.
int RTDT_EvalExpr(const char* text, int end, int32_t* result);

// The parser's define table (emptied at the start of every header text).
int RTDT_DefineCount();
// The alias table lives for the whole run; tests start from an empty one.
void RTDT_ResetAliases();
