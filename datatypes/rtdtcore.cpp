/*
 * Builds the program-wide type registry at start-up and compares C structs with it. CoreRTDT_Init
 * drops any earlier registry, registers the opaque engine types, reads the header files through
 * LoadHeader, builds the name table and last runs the startup checks, which can count on the
 * finished registry. gRTDTParser is the state these functions share; the list of startup checks is
 * separate, so it outlives CoreRTDT_Shutdown and the checks run again at the next start-up.
 */
#include "datatypes/rtdtcore.h"

#include <string.h>

#include "core/alloc.h"
#include "core/filelookup.h"
#include "core/gamelog.h"
#include "core/strcopy.h"

RTDTParser gRTDTParser;

// Opaque types of the engine that header structs embed or point to.
static const struct {
  const char* name;
  uint32_t size;
} kAdditions[] = {
    {"N2", 12},         {"Obj", 24},          {"Obj*", 4}, {"ObjVel*", 4}, {"ObjExeContext*", 4},
    {"ObjKeyAnim*", 4}, {"ObjTrackAnim*", 4},
};

namespace {
struct WalkContext {
  const char* category;
};
}  // namespace

static int LoadHeader(const char* path, void* user) {
  const WalkContext* w = (const WalkContext*)user;
  void* text = nullptr;
  int length = 0;
  if (FileAccess_LoadPath(w->category, path, &text, &length, MemAllocFile, MemFree, 1) != 0 ||
      !text) {
    GameLog("Error Loading RTDT Defs File '%s'\n", path);
    return 0;
  }
  if (RTDT_ParseHeaderFrom(&gRTDTParser, (const char*)text, path) != 0) {
    GameLog("Error Parsing RTDT Defs File '%s'\n", path);
  }
  MemFree(text);
  return 0;
}

void CoreRTDT_Shutdown() {
  // The null test makes this callable before the first start-up, and the memset below leaves types
  // null, so a second call does not free the registry twice.
  if (gRTDTParser.types) RTDT_Free(&gRTDTParser);
  memset(&gRTDTParser, 0, sizeof gRTDTParser);
}

uint32_t CoreRTDT_TypeSize(const char* typeName) {
  return RTDT_GetTypeSize(&gRTDTParser, typeName);
}

void CoreRTDT_FreeBlock(void* block) {
  if (block) AllocatorFree(&gRTDTParser.allocator, block);
}

int CoreRTDT_CheckMirror(const char* typeName, uint32_t size, const RTDTMirrorMember* members,
                         int lockupCode) {
  if (!typeName) return -1;
  const RTDataType* type = RTDT_FindType(&gRTDTParser, typeName);
  // An unregistered type counts as 0 bytes. As a sizeof value is at least 1, the size test then
  // fails, and the member loop is reached only with a real type.
  const uint32_t registered = type ? type->size : 0;
  if (registered != size) {
    GameLog("Layout check: record type %s has %u bytes, the program expects %u\n", typeName,
            registered, size);
    GameLogLockup(lockupCode);
    return -1;
  }
  for (const RTDTMirrorMember* m = members; m && m->name; m++) {
    uint32_t offset = 0;
    if (!RTDT_FindMemberByName(type, m->name, &offset) || offset != m->offset) {
      GameLog("Layout check: member %s of record type %s is not at byte %u\n", m->name, typeName,
              m->offset);
      GameLogLockup(lockupCode);
      return -1;
    }
  }
  return 0;
}

int CoreRTDT_CheckMirrors(const RTDTMirrorType* types, int count, int lockupCode) {
  for (int i = 0; types && i < count; i++) {
    if (CoreRTDT_CheckMirror(types[i].typeName, types[i].size, types[i].members, lockupCode) != 0) {
      return -1;
    }
  }
  return 0;
}

enum { kStartupCheckMax = 16 };
static RTDTStartupCheck gStartupChecks[kStartupCheckMax];
static int gStartupCheckCount;

int CoreRTDT_AddStartupCheck(RTDTStartupCheck fn) {
  if (!fn) return -1;
  // The search comes before the test for a full table, so adding a known check again succeeds even
  // when all 16 places are taken.
  for (int i = 0; i < gStartupCheckCount; i++) {
    if (gStartupChecks[i] == fn) return 0;
  }
  if (gStartupCheckCount >= kStartupCheckMax) return -1;
  gStartupChecks[gStartupCheckCount++] = fn;
  return 0;
}

int CoreRTDT_Init() {
  CoreRTDT_Shutdown();
  int rc = RTDT_Init(&gRTDTParser, 4, MemAllocProgram, MemFree);
  if (rc != 0) {
    GameLog("CoreRTDT_Init(): Failed to set malloc/free funcs (error code: %i)\n", rc);
    return -1;
  }
  // These go in before the headers are read, because a header struct that embeds one needs its
  // size for its own layout. The memset leaves memberCount 0, so they count as base types; the
  // pointer entries take 4 bytes, the ptrSize given to RTDT_Init.
  for (const auto& a : kAdditions) {
    RTDataType t;
    memset(&t, 0, sizeof t);
    StrCopyN(t.name, a.name, sizeof t.name);
    t.size = a.size;
    rc = RTDT_AddType(&gRTDTParser, &t);
    if (rc != 0) {
      GameLog("CoreRTDT_Init(): Failed to add new RTDataType (error code: %i)\n", rc);
      return -2;
    }
  }
  static const char* const kCategories[] = {"RTDT_HEADER_FILES", "RTDT_HEADER_DIRS"};
  for (const char* category : kCategories) {
    WalkContext w = {category};
    FileAccess_WalkFiles(category, nullptr, FILEACCESS_RESULT_PATH, LoadHeader, &w);
  }
  rc = RTDT_CreateHashTable(&gRTDTParser, 1024, MemAllocSys, MemFree);
  if (rc != 0) {
    GameLog("CoreRTDT_Init(): Failed to create gRTDTParser hash table (error code: %i)\n", rc);
    return -1;
  }
  for (int i = 0; i < gStartupCheckCount; i++) gStartupChecks[i]();
  return 0;
}
