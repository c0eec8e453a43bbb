/*
 * Checks the registry that maps a category key to a list of folders and a flag word. The first
 * test reads the table built for a temporary install folder; the second empties the registry and
 * builds a small category by hand, where each step depends on the roots, folders and flags left by
 * the steps before it. DataRoots has to exist before any lookup, since the expected paths are made
 * from its install folder.
 */
#include "core/fileaccess.h"

#include <gtest/gtest.h>

#include <string>

#include "core/filelookup.h"
#include "core/list.h"
#include "tests/support/fileaccess_roots.h"

using testenv::DataRoots;

namespace {

std::string Folder(const char* category) {
  char out[FILEACCESS_PATH_MAX];
  if (FileAccess_GetFolder(category, out, sizeof out) != 0) return "error";
  return out;
}

// Joining with "|" makes both the order and any duplicates visible. A key without a list gives
// "unknown", while an empty list gives an empty string.
std::string Folders(const char* category) {
  List* list = FileAccess_GetFolderList(category);
  if (!list) return "unknown";
  std::string all;
  for (ListNode* n = list->head; n; n = n->next) {
    all += (all.empty() ? "" : "|") + std::string(static_cast<char*>(n->data));
  }
  return all;
}

TEST(Categories, TableBuiltFromTheInstallFolder) {
  DataRoots roots;
  const std::string& in = roots.install();
  // Flags belong to the key, not the folder: the last two rows share a folder but have different
  // flag words.
  struct Row {
    const char* key;
    std::string folder;
    uint32_t flags;
  } rows[] = {
      {"T6", in + "/data/t6", 0x60},
      {"USER_DIR", in + "/zquser", 0x2},
      {"ADJ_SAVE", in + "/zquser/adj/save", 0x100002 | (1u << 16)},
      {"AUD_SAVE", in + "/zquser/aud/save", 0x100002 | (1u << 16)},
      {"GAMELOG_FILE", in + "/zquser/gamelog.txt", 0x3},
      {"SSL", in + "/data/ssl", 0},  // a folder but no flag word
      {"SCENE_SWATCH", in + "/data/swatches/scenes", 0x2},
      {"PROGRAM", in + "/data/programs", 0x40},
      {"TRANSLATIONS", in + "/data/prod/translation", 0x160 | (6u << 16)},
      {"RTDT_HEADER_FILES", in + "/data/prod/headers/game_rtdt_datatypes.h", 0x13 | (6u << 16)},
      {"ATTRACT_ORDER", in + "/data/prod/attract/atorder.txt", 0x3 | (6u << 16)},
      {"PROFANITY", in + "/data/prod/conf/profanity.txt", 0x1 | (6u << 16)},
      {"HITFX_DAMAGE_TEMPLATES", in + "/data/prod/conf/terrain", 0x10 | (6u << 16)},
      {"TERRAIN_CONFS", in + "/data/prod/conf/terrain", 6u << 16},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Folder(row.key), row.folder) << row.key;
    EXPECT_EQ(FileAccess_GetFlags(row.key), row.flags) << row.key;
  }
  // The list holds folders as they were registered, relative and without a root; GetFolder is what
  // joins a root to them.
  EXPECT_EQ(Folders("ADJ_DEF"), "prod/adj/core/defs|prod/adj/game/defs|prod/adj/redemption/defs");
  EXPECT_EQ(Folders("GLCGZ"), Folders("GLCGZ2"));
  EXPECT_EQ(FileAccess_GetStorageMode("AUD_SAVE"), FILEACCESS_STORE_DIGEST);
  EXPECT_EQ(FileAccess_GetStorageMode("SHADERS"), FILEACCESS_STORE_WHOLE);
  // Never registered: every operation on it answers "unknown category".
  EXPECT_EQ(Folder("RTDT_HEADER_DIRS"), "error");
  EXPECT_EQ(Folders("RTDT_HEADER_DIRS"), "unknown");
  List out;
  // The list is a valid one, so the unknown key alone accounts for the -1.
  ListInit(&out);
  EXPECT_EQ(FileAccess_ListFiles("RTDT_HEADER_DIRS", nullptr, 0, &out), -1);
}

TEST(Categories, RegistryOperations) {
  DataRoots roots;
  // Drops what DataRoots set up, so the test starts with no categories and no roots.
  FileAccess_Reset();
  // Before the table is built a key is unknown; a registry operation still creates the tables.
  EXPECT_EQ(Folder("PROGRAM"), "error");
  EXPECT_EQ(FileAccess_GetRootList(), nullptr);
  EXPECT_EQ(FileAccess_Init(), 0);
  ASSERT_NE(FileAccess_GetRootList(), nullptr);
  EXPECT_NE(FileAccess_GetManifestTable(), nullptr);

  EXPECT_EQ(FileAccess_AddFolder("MINE", "rel/one"), 0);
  EXPECT_EQ(Folder("MINE"), "rel/one");  // no root: the folder as it is
  // The first root added is the one used. Removing "/r1" also takes "/R1", hence the count of 2,
  // and "/r2" moves up to first place.
  EXPECT_EQ(FileAccess_AddRoot("/r1"), 0);
  EXPECT_EQ(FileAccess_AddRoot("/R1"), 0);
  EXPECT_EQ(FileAccess_AddRoot("/r2"), 0);
  EXPECT_EQ(Folder("MINE"), "/r1/rel/one");
  EXPECT_EQ(FileAccess_RemoveRoot("/r1"), 2);  // equal ignoring case
  EXPECT_EQ(Folder("MINE"), "/r2/rel/one");
  // Null clears all the roots, yet returns 0 rather than the number removed; the bare folder on
  // the next line shows that "/r2" is gone.
  EXPECT_EQ(FileAccess_RemoveRoot(nullptr), 0);
  EXPECT_EQ(Folder("MINE"), "rel/one");

  EXPECT_EQ(FileAccess_AddFolder("MINE", "rel/two"), 0);
  EXPECT_EQ(FileAccess_AddFolder("MINE", "REL/ONE"), 0);  // searched twice
  EXPECT_EQ(Folders("MINE"), "rel/one|rel/two|REL/ONE");
  // Folders are also matched ignoring case, so the first and third entries both go.
  EXPECT_EQ(FileAccess_RemoveFolder("MINE", "rel/one"), 2);
  EXPECT_EQ(Folders("MINE"), "rel/two");
  EXPECT_EQ(FileAccess_RemoveFolder("NOPE", "x"), 0);
  EXPECT_EQ(FileAccess_RemoveFolder(nullptr, "x"), -1);
  EXPECT_EQ(FileAccess_AddFolder(nullptr, "x"), -1);
  EXPECT_EQ(FileAccess_AddRoot(nullptr), -1);

  EXPECT_EQ(FileAccess_GetFlags("MINE"), 0u);
  // Setting adds bits and keeps the old ones: 0x12 with 0x100 is 0x112, and clearing 0x10 leaves
  // 0x102.
  EXPECT_EQ(FileAccess_SetFlags("MINE", 0x12), 0);
  EXPECT_EQ(FileAccess_SetFlags("MINE", 0x100), 0);
  EXPECT_EQ(FileAccess_ClearFlags("MINE", 0x10), 0);
  EXPECT_EQ(FileAccess_GetFlags("MINE"), 0x102u);
  EXPECT_EQ(FileAccess_SetFlags(nullptr, 1), -1);
  EXPECT_EQ(FileAccess_ClearFlags(nullptr, 1), -1);
  // Absolute now: the roots are not used.
  FileAccess_AddRoot("/r3");
  // Before the flags were set, a root was put in front; the same rule would give "/r3/rel/two"
  // here.
  EXPECT_EQ(Folder("MINE"), "rel/two");
}

TEST(Categories, GameLogFollowsTheInstallFolder) {
  DataRoots roots;
  // The log's path must come from the roots of this test, not from a folder fixed earlier in the
  // same process.
  EXPECT_EQ(testenv::GameLogPath(), roots.user("gamelog.txt"));
}

}  // namespace
