// Data roots and data categories: every place the program keeps files is named by a key
// ("PROGRAM", "ADJ_SAVE", "GAMELOG_FILE", ...) that resolves to folders or files.
// Depends on: core/hashtable, core/list.
#pragma once
#include <stdint.h>

struct List;
struct HashTable;

enum {
  FILEACCESS_ONE_FILE = 0x1,
  FILEACCESS_ABSOLUTE = 0x2,
  FILEACCESS_KEEP_DUPLICATES = 0x10,
  FILEACCESS_LOCALE_DIR = 0x20,
  FILEACCESS_LANGUAGE_DIR = 0x40,
  FILEACCESS_LOCALE_ONLY = 0x80,
  FILEACCESS_LANGUAGE_ONLY = 0x100,
  FILEACCESS_STORE_MASK = 0xF0000,
  FILEACCESS_STORE_SHIFT = 16,
  FILEACCESS_NO_FILE_TEST = 0x100000,
};

enum {
  FILEACCESS_STORE_PLAIN = 0,
  FILEACCESS_STORE_DIGEST = 1,
  FILEACCESS_STORE_WHOLE = 6,
};

enum { FILEACCESS_PATH_MAX = 256 };

// The install folder that absolute category paths are built from (default: the build setting
// ZQ_ROOT). Tests point it at a temporary folder before FileAccess_InitCategories.
int FileAccess_SetInstallRoot(const char* root);
const char* FileAccess_GetInstallRoot();

int FileAccess_InitCategories();
int FileAccess_Init();
int FileAccess_AddRoot(const char* path);
int FileAccess_RemoveRoot(const char* path);
int FileAccess_AddFolder(const char* key, const char* folder);
int FileAccess_RemoveFolder(const char* key, const char* folder);
int FileAccess_SetFlags(const char* key, uint32_t bits);
int FileAccess_ClearFlags(const char* key, uint32_t bits);
uint32_t FileAccess_GetFlags(const char* key);
// Forgets every root, folder and flag (tests, and a second configuration in one process).
void FileAccess_Reset();

// The category's first folder (for a one-file category, the file); 0 or -1.
int FileAccess_GetFolder(const char* category, char* out, int size);

// Read access for the lookups and the file test. Null until the registry holds them: the
// category's folder list (null for an unknown category), the data roots, the manifest table.
List* FileAccess_GetFolderList(const char* key);
List* FileAccess_GetRootList();
HashTable* FileAccess_GetManifestTable();
// The category's storage mode (bits 16 to 19 of its flag word).
int FileAccess_GetStorageMode(const char* key);
