// Finding, listing, loading and saving files by data category: paths are resolved over the
// data roots, the category's folders and the current language and locale sub-folders, and
// files are loaded and saved in the category's storage mode.
// Depends on: core/alloc, core/asyncfile, core/digest, core/fileaccess, core/fileutil,
// core/gamelog, core/hashtable, core/list, core/strformat, core/strutil; the language and locale
// of the localisation only through FileAccessServices.
#pragma once
#include <stdint.h>

#include "core/alloc.h"
#include "core/asyncfile.h"
#include "core/fileaccess.h"

struct List;

// A listing entry: the file (or folder) name, then its full path.
struct FileAccessEntry {
  char name[FILEACCESS_PATH_MAX];
  char path[FILEACCESS_PATH_MAX];
};

// What a listing hands back.
enum {
  FILEACCESS_RESULT_NAME = 0,
  FILEACCESS_RESULT_PATH = 1,
  FILEACCESS_RESULT_ENTRY = 2,
};

// 0 found (path in out); -1 bad argument or unknown category; -2 not found.
int FileAccess_FindFile(const char* category, const char* subFolder, const char* file, char* out,
                        int size);
// The found path, else the path the file would have in the category's first folder; 0, or -1
// (out left empty) for an unknown category or a bad argument.
int FileAccess_GetPath(const char* category, const char* subFolder, const char* file, char* out,
                       int size);
int FileAccess_GetLocalizedFolder(const char* category, char* out, int size);
int FileAccess_GetLocalizedPath(const char* category, const char* subFolder, const char* file,
                                char* out, int size);

// Loads a file of the category in its storage mode (alloc/free default to the file layer's pool
// entry point and MMS_Free). 0, or the lookup's or the load's negative code.
int FileAccess_LoadFile(const char* category, const char* subFolder, const char* file,
                        void** buffer, int* length, AllocFn alloc, FreeFn free, int twoZeros);
int FileAccess_LoadPath(const char* category, const char* path, void** buffer, int* length,
                        AllocFn alloc, FreeFn free, int twoZeros);
// -1 bad argument; otherwise the result of FileSave or CryptoSaveDigestFile; -2 for a storage
// mode that cannot be written.
int FileAccess_SaveFile(const char* category, const char* path, const void* data, int length);
// The same save on a whole-file job's thread of its own (core/asyncfile), plain or
// digest-prefixed as the category says: the data stays the caller's and must stay as it is until
// the callback (if any), which runs on the job's thread with the job, before the job releases
// itself. AsyncFileStart's result (0 started; 2 no memory for the job; 1 a length not above 0;
// 3 no thread), or -1 for a null category, path or data or a storage mode that cannot be
// written.
int FileAccess_SaveFileAsync(const char* category, const char* path, const void* data, int length,
                             AsyncFileCallback callback);

// Appends one copy per file (name, path or whole entry) to out; the number of files or -1.
int FileAccess_ListFiles(const char* category, const char* subFolder, int resultType, List* out);
typedef int (*FileAccessWalkFn)(const char* item, void* user);
// Calls the callback for every file once all folders were read; the number of calls that
// returned 0 or more, or -1.
int FileAccess_WalkFiles(const char* category, const char* subFolder, int resultType,
                         FileAccessWalkFn callback, void* user);
int FileAccess_ListFolders(const char* category, const char* subFolder, int resultType, List* out);
// (Listings leave out the temporary files of crash-safe saves: FileIsTempName.)

// Removes what unfinished saves of ended processes left in a folder the program saves into (and
// in its sub-folders with recursive; FileRemoveStaleTemps). When there was any, a game-log line
// names who asked, the number and the folder. The number removed, or -1.
int FileAccess_RemoveStaleTemps(const char* folder, int recursive, const char* who);
// The same in every folder the program saves into: each data root and the user folder
// ("USER_DIR"), with their sub-folders. The number removed.
int FileAccess_RemoveAllStaleTemps(const char* who);
// Adds one path as an entry unless an entry of the same name (any case) is there and
// keepDuplicates is 0; 1 added, 0 skipped, -1 bad argument, -2 no memory.
int FileAccess_ListAddPath(List* entries, const char* path, int keepDuplicates);
// Orders two entry nodes (qsort form) by full path; a missing entry sorts first.
int FileAccess_CompareEntries(const void* a, const void* b);

// What the file layer asks of the layers above it: the current language and locale, which pick
// the language and locale folders of lookups, and the languages the current locale lists, whose
// files the file test checks. The top layer fills the table at start-up with the localisation
// module's; tests install their own. A null member (or a null answer) means no language or
// locale is chosen yet: such folders are left out, and files of a language are not tested.
enum { FILEACCESS_LOCALE_LANGUAGES = 8 };
typedef const char* (*FileAccessNameFn)();
typedef const char* (*FileAccessIndexedNameFn)(int index);
struct FileAccessServices {
  FileAccessNameFn languageName;           // "english", ...
  FileAccessNameFn localeCode;             // "en_US", ...
  FileAccessIndexedNameFn localeLanguage;  // language 0 to 7 of the current locale, or null
};
FileAccessServices* FileAccess_GetServices();
// The current language and locale through the services (null when there is none).
const char* FileAccess_CurrentLanguage();
const char* FileAccess_CurrentLocale();
// 1 when the current locale lists the language (one of its eight names, compared exactly),
// else 0 (also without a locale or a name).
int FileAccess_LocaleHasLanguage(const char* language);

// The file test that loads run on what they loaded (null: none). Its outcome never reaches
// the caller of a load.
typedef int (*FileAccessTestFn)(const char* path, const void* data, int length);
void FileAccess_SetFileTest(FileAccessTestFn test);
