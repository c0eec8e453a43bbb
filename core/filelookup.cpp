#include "core/filelookup.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "core/alloc.h"
#include "core/asyncfile.h"
#include "core/digest.h"
#include "core/fileutil.h"
#include "core/gamelog.h"
#include "core/hashtable.h"
#include "core/list.h"
#include "core/strformat.h"
#include "core/strutil.h"

enum { kPath = FILEACCESS_PATH_MAX };

static FileAccessServices gServices;
static FileAccessTestFn gFileTest;

FileAccessServices* FileAccess_GetServices() { return &gServices; }

const char* FileAccess_CurrentLanguage() {
  return gServices.languageName ? gServices.languageName() : nullptr;
}

const char* FileAccess_CurrentLocale() {
  return gServices.localeCode ? gServices.localeCode() : nullptr;
}

int FileAccess_LocaleHasLanguage(const char* language) {
  if (!language || !language[0] || !gServices.localeLanguage) return 0;
  for (int i = 0; i < FILEACCESS_LOCALE_LANGUAGES; i++) {
    const char* name = gServices.localeLanguage(i);
    if (name && strcmp(name, language) == 0) return 1;
  }
  return 0;
}

void FileAccess_SetFileTest(FileAccessTestFn test) { gFileTest = test; }

static const char* Language(uint32_t flags) {
  if (!(flags & FILEACCESS_LANGUAGE_DIR)) return nullptr;
  return FileAccess_CurrentLanguage();
}

static const char* Locale(uint32_t flags) {
  if (!(flags & FILEACCESS_LOCALE_DIR)) return nullptr;
  return FileAccess_CurrentLocale();
}

// Paths longer than 255 characters are cut, as every path of the file layer is.
static void Join(char* out, const char* a, const char* b) { StrFormat(out, kPath, "%s/%s", a, b); }

static void Join3(char* out, const char* a, const char* b, const char* c) {
  StrFormat(out, kPath, "%s/%s/%s", a, b, c);
}

static const char* NodeText(const ListNode* node) { return static_cast<const char*>(node->data); }

// Calls visit(base) for every base of the category in search order: roots first, then the
// category's folders, each with the sub-folder appended; absolute categories skip the roots.
// withSub 0 leaves the sub-folder out. Stops early when visit answers true.
template <class Visit>
static void ForEachBase(List* folders, uint32_t flags, const char* subFolder, bool withSub,
                        Visit visit) {
  char base[kPath];
  const bool useSub = withSub && subFolder && *subFolder;
  if (flags & FILEACCESS_ABSOLUTE) {
    for (ListNode* f = folders->head; f; f = f->next) {
      if (useSub) {
        Join(base, NodeText(f), subFolder);
      } else {
        snprintf(base, kPath, "%s", NodeText(f));
      }
      if (visit(base)) return;
    }
    return;
  }
  List* roots = FileAccess_GetRootList();
  if (!roots) return;
  for (ListNode* r = roots->head; r; r = r->next) {
    for (ListNode* f = folders->head; f; f = f->next) {
      if (useSub) {
        Join3(base, NodeText(r), NodeText(f), subFolder);
      } else {
        Join(base, NodeText(r), NodeText(f));
      }
      if (visit(base)) return;
    }
  }
}

// ---- Resolution ------------------------------------------------------------------------------

int FileAccess_FindFile(const char* category, const char* subFolder, const char* file, char* out,
                        int size) {
  if (!category || !file || !out || size <= 0) return -1;
  List* folders = FileAccess_GetFolderList(category);
  if (!folders) return -1;
  const uint32_t flags = FileAccess_GetFlags(category);
  const char* lang = Language(flags);
  const char* loc = Locale(flags);
  memset(out, 0, static_cast<size_t>(size));
  bool found = false;
  char path[kPath];
  auto found_at = [&](const char* candidate) {
    if (!FileExists(candidate)) return false;
    snprintf(out, static_cast<size_t>(size), "%s", candidate);
    found = true;
    return true;
  };
  ForEachBase(folders, flags, subFolder, true, [&](const char* base) {
    char dir[kPath];
    if (lang && loc) {
      Join3(dir, base, lang, loc);
      Join(path, dir, file);
      if (found_at(path)) return true;
    }
    if (lang) {
      Join3(path, base, lang, file);
      if (found_at(path)) return true;
      if (flags & FILEACCESS_LANGUAGE_ONLY) return false;
    }
    if (loc) {
      Join3(path, base, loc, file);
      if (found_at(path)) return true;
      if (flags & FILEACCESS_LOCALE_ONLY) return false;
    }
    Join(path, base, file);
    return found_at(path);
  });
  return found ? 0 : -2;
}

// out = folder/subFolder/file, or folder/file without a sub-folder; cut to size.
static void JoinInto(char* out, int size, const char* folder, const char* subFolder,
                     const char* file) {
  if (subFolder && *subFolder) {
    snprintf(out, static_cast<size_t>(size), "%s/%s/%s", folder, subFolder, file);
  } else {
    snprintf(out, static_cast<size_t>(size), "%s/%s", folder, file);
  }
}

int FileAccess_GetPath(const char* category, const char* subFolder, const char* file, char* out,
                       int size) {
  if (!category || !file || !out || size <= 0) return -1;
  if (FileAccess_FindFile(category, subFolder, file, out, size) == 0) return 0;
  char folder[kPath];
  // Without a folder the path would land at the top of the file system.
  if (FileAccess_GetFolder(category, folder, sizeof folder) != 0) {
    memset(out, 0, static_cast<size_t>(size));
    return -1;
  }
  JoinInto(out, size, folder, subFolder, file);
  return 0;
}

int FileAccess_GetLocalizedFolder(const char* category, char* out, int size) {
  if (FileAccess_GetFolder(category, out, size) != 0) return -1;
  const uint32_t flags = FileAccess_GetFlags(category);
  const char* lang = Language(flags);
  const char* loc = Locale(flags);
  char folder[kPath];
  snprintf(folder, sizeof folder, "%s", out);
  char candidate[kPath];
  if (flags & FILEACCESS_LANGUAGE_DIR) {
    if (lang && loc) {
      Join3(candidate, folder, lang, loc);
      if (DirExists(candidate)) return snprintf(out, static_cast<size_t>(size), "%s", candidate), 0;
    }
    if (lang) {
      Join(candidate, folder, lang);
      if (DirExists(candidate)) return snprintf(out, static_cast<size_t>(size), "%s", candidate), 0;
    }
  } else if (loc) {
    Join(candidate, folder, loc);
    if (DirExists(candidate)) return snprintf(out, static_cast<size_t>(size), "%s", candidate), 0;
  }
  return 0;
}

int FileAccess_GetLocalizedPath(const char* category, const char* subFolder, const char* file,
                                char* out, int size) {
  if (!category || !file || !out || size <= 0) return -1;
  if (FileAccess_FindFile(category, subFolder, file, out, size) == 0) return 0;
  char folder[kPath];
  if (FileAccess_GetLocalizedFolder(category, folder, sizeof folder) != 0) {
    memset(out, 0, static_cast<size_t>(size));
    return -1;
  }
  JoinInto(out, size, folder, subFolder, file);
  return 0;
}

// ---- Loading and saving ----------------------------------------------------------------------

int FileAccess_LoadPath(const char* category, const char* path, void** buffer, int* length,
                        AllocFn alloc, FreeFn freeFn, int twoZeros) {
  if (!category || !path || !buffer || !length) return -1;
  if (!alloc) alloc = MemAllocFile;
  if (!freeFn) freeFn = MemFree;
  const uint32_t flags = FileAccess_GetFlags(category);
  const int mode = FileAccess_GetStorageMode(category);
  int rc;
  switch (mode) {
    case FILEACCESS_STORE_PLAIN:
    case FILEACCESS_STORE_WHOLE:
      // A whole-file read is a plain read; the caller's allocator is kept so that the caller's
      // free function always matches the buffer.
      rc = FileLoad(path, buffer, length, alloc, freeFn, twoZeros);
      break;
    case FILEACCESS_STORE_DIGEST:
      rc = CryptoLoadDigestFile(DIGEST_SHA1, path, buffer, length, alloc, freeFn, twoZeros);
      break;
    default: return -2;
  }
  if (rc != 0) return rc;
  if (gFileTest && !(flags & FILEACCESS_NO_FILE_TEST)) {
    if (mode == FILEACCESS_STORE_PLAIN) {
      gFileTest(path, *buffer, *length - (twoZeros ? 2 : 0));
    } else {
      gFileTest(path, nullptr, 0);
    }
  }
  return 0;
}

int FileAccess_LoadFile(const char* category, const char* subFolder, const char* file,
                        void** buffer, int* length, AllocFn alloc, FreeFn freeFn, int twoZeros) {
  char path[kPath];
  int rc = FileAccess_FindFile(category, subFolder, file, path, sizeof path);
  if (rc != 0) return rc;
  return FileAccess_LoadPath(category, path, buffer, length, alloc, freeFn, twoZeros);
}

int FileAccess_SaveFile(const char* category, const char* path, const void* data, int length) {
  if (!category || !path || !data) return -1;
  switch (FileAccess_GetStorageMode(category)) {
    case FILEACCESS_STORE_PLAIN: return FileSave(path, data, length);
    case FILEACCESS_STORE_DIGEST: return CryptoSaveDigestFile(DIGEST_SHA1, path, data, length);
    default: return -2;
  }
}

int FileAccess_SaveFileAsync(const char* category, const char* path, const void* data, int length,
                             AsyncFileCallback callback) {
  if (!category || !path || !data) return -1;
  int form;
  switch (FileAccess_GetStorageMode(category)) {
    case FILEACCESS_STORE_PLAIN: form = ASYNCFILE_WRITE_PLAIN; break;
    case FILEACCESS_STORE_DIGEST: form = ASYNCFILE_WRITE_DIGEST; break;
    default: return -1;
  }
  // The job releases itself through its free function once it has run; a job that did not start
  // is released here. No allocation function: a write needs none, and without one a write of
  // nothing is refused before its thread starts.
  AsyncFile* job = static_cast<AsyncFile*>(MemCallocFileSave(sizeof(AsyncFile)));
  if (job) job->writeForm = form;
  const int rc =
      AsyncFileStart(job, path, "wb", const_cast<void*>(data), length, nullptr, MemFree, callback);
  if (rc != 0) MemFree(job);
  return rc;
}

// ---- Listings --------------------------------------------------------------------------------

// The entries gathered by one listing, with the lower-cased names already taken.
struct Gathered {
  List entries;
  HashTable names;
  bool keepDuplicates;
  bool failed;
};

static void GatheredInit(Gathered* g, bool keepDuplicates) {
  ListInit(&g->entries);
  ListSetAllocator(&g->entries, MemAllocFileList, MemFree);
  g->failed = HashTableCreate(&g->names, 0, MemAllocFileList, MemFree) != 0;
  g->keepDuplicates = keepDuplicates;
}

static void GatheredFree(Gathered* g) {
  ListClear(&g->entries);
  HashTableClear(&g->names);
}

static void LowerName(const char* name, char* out) {
  int i = 0;
  for (; name[i] && i < kPath - 1; i++) {
    char c = name[i];
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[i] = 0;
}

static void FillEntry(FileAccessEntry* entry, const char* path) {
  memset(entry, 0, sizeof *entry);
  snprintf(entry->path, sizeof entry->path, "%s", path);
  StrPathFileName(entry->path, entry->name, sizeof entry->name, nullptr);
}

// 1 added, 0 a duplicate, -2 no memory.
static int GatheredAdd(Gathered* g, const char* path) {
  FileAccessEntry entry;
  FillEntry(&entry, path);
  char lower[kPath];
  LowerName(entry.name, lower);
  if (!g->keepDuplicates && HashTableFindEntry(&g->names, lower)) return 0;
  if (!ListPushBack(&g->entries, &entry, sizeof entry)) return -2;
  if (!g->keepDuplicates) HashTableInsert(&g->names, lower, nullptr, 0);
  return 1;
}

static int CompareText(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// Reads one folder: its files (wantFolders 0) or its sub-folders not beginning with "."
// (wantFolders 1), in byte order of the whole path.
static void ReadFolder(Gathered* g, const char* folder, bool wantFolders) {
  DIR* dir = opendir(folder);
  if (!dir) return;
  char** paths = nullptr;
  size_t count = 0;
  size_t capacity = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != nullptr) {
    const char* name = entry->d_name;
    if (wantFolders && name[0] == '.') continue;
    // What an unfinished save left (or one still writing) is never data.
    if (!wantFolders && FileIsTempName(name)) continue;
    char path[kPath];
    Join(path, folder, name);
    struct stat st;
    bool isFolder = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    if (isFolder != wantFolders) continue;
    if (count == capacity) {
      size_t grown = capacity ? capacity * 2 : 32;
      char** more = static_cast<char**>(realloc(paths, grown * sizeof *paths));
      if (!more) break;
      paths = more;
      capacity = grown;
    }
    paths[count] = strdup(path);
    if (paths[count]) count++;
  }
  closedir(dir);
  if (count > 1) qsort(paths, count, sizeof *paths, CompareText);
  for (size_t i = 0; i < count; i++) {
    if (GatheredAdd(g, paths[i]) < 0) g->failed = true;
    free(paths[i]);
  }
  free(paths);
}

static void NonEmpty(const char*& text) {
  if (text && !*text) text = nullptr;
}

// Gathers the files of a category in search order; -1 for an unknown category.
static int GatherFiles(Gathered* g, const char* category, const char* subFolder) {
  List* folders = FileAccess_GetFolderList(category);
  if (!folders) return -1;
  const uint32_t flags = FileAccess_GetFlags(category);
  const char* lang = Language(flags);
  const char* loc = Locale(flags);
  NonEmpty(lang);
  NonEmpty(loc);
  GatheredInit(g, (flags & FILEACCESS_KEEP_DUPLICATES) != 0);
  const bool oneFile = (flags & FILEACCESS_ONE_FILE) != 0;
  ForEachBase(folders, flags, subFolder, !oneFile, [&](const char* base) {
    if (oneFile) {
      if (GatheredAdd(g, base) < 0) g->failed = true;
      return false;
    }
    char dir[kPath];
    if (lang) {
      if (loc) {
        Join3(dir, base, lang, loc);
        ReadFolder(g, dir, false);
      }
      Join(dir, base, lang);
      ReadFolder(g, dir, false);
      if (flags & FILEACCESS_LANGUAGE_ONLY) return false;
    } else if (loc) {
      Join(dir, base, loc);
      ReadFolder(g, dir, false);
      if (flags & FILEACCESS_LOCALE_ONLY) return false;
    }
    ReadFolder(g, base, false);
    return false;
  });
  return 0;
}

static int GatherFolders(Gathered* g, const char* category, const char* subFolder) {
  List* folders = FileAccess_GetFolderList(category);
  if (!folders) return -1;
  const uint32_t flags = FileAccess_GetFlags(category);
  const char* lang = Language(flags);
  const char* loc = Locale(flags);
  GatheredInit(g, (flags & FILEACCESS_KEEP_DUPLICATES) != 0);
  ForEachBase(folders, flags, subFolder, true, [&](const char* base) {
    char dir[kPath];
    if (loc) {
      Join(dir, base, loc);
      ReadFolder(g, dir, true);
      if (flags & FILEACCESS_LOCALE_ONLY) return false;
    }
    if (lang) {
      Join(dir, base, lang);
      ReadFolder(g, dir, true);
      if (flags & FILEACCESS_LANGUAGE_ONLY) return false;
    }
    ReadFolder(g, base, true);
    return false;
  });
  return 0;
}

// Appends the gathered entries to out by result type; the number of entries.
static int Deliver(Gathered* g, int resultType, List* out) {
  int count = 0;
  for (ListNode* n = g->entries.head; n; n = n->next, count++) {
    const FileAccessEntry* e = static_cast<const FileAccessEntry*>(n->data);
    switch (resultType) {
      case FILEACCESS_RESULT_NAME: ListPushString(out, e->name); break;
      case FILEACCESS_RESULT_PATH: ListPushString(out, e->path); break;
      case FILEACCESS_RESULT_ENTRY: ListPushBack(out, e, sizeof *e); break;
      default: break;
    }
  }
  return count;
}

int FileAccess_ListFiles(const char* category, const char* subFolder, int resultType, List* out) {
  if (!category || !out) return -1;
  Gathered g;
  if (GatherFiles(&g, category, subFolder) != 0) return -1;
  int count = Deliver(&g, resultType, out);
  GatheredFree(&g);
  return count;
}

int FileAccess_ListFolders(const char* category, const char* subFolder, int resultType, List* out) {
  if (!category || !out) return -1;
  Gathered g;
  if (GatherFolders(&g, category, subFolder) != 0) return -1;
  int count = Deliver(&g, resultType, out);
  GatheredFree(&g);
  return count;
}

int FileAccess_WalkFiles(const char* category, const char* subFolder, int resultType,
                         FileAccessWalkFn callback, void* user) {
  if (!category || !callback) return -1;
  Gathered g;
  if (GatherFiles(&g, category, subFolder) != 0) return -1;
  int calls = 0;
  for (ListNode* n = g.entries.head; n; n = n->next) {
    const FileAccessEntry* e = static_cast<const FileAccessEntry*>(n->data);
    const char* item = resultType == FILEACCESS_RESULT_PATH ? e->path : e->name;
    if (callback(item, user) >= 0) calls++;
  }
  GatheredFree(&g);
  return calls;
}

int FileAccess_RemoveStaleTemps(const char* folder, int recursive, const char* who) {
  if (!folder || !*folder) return -1;
  const int removed = FileRemoveStaleTemps(folder, recursive);
  if (removed > 0) {
    GameLog("%s: removed %d temporary files of unfinished saves from '%s'\n", who ? who : "",
            removed, folder);
  }
  return removed;
}

int FileAccess_RemoveAllStaleTemps(const char* who) {
  int removed = 0;
  List* roots = FileAccess_GetRootList();
  for (ListNode* n = roots ? roots->head : nullptr; n; n = n->next) {
    const int r = FileAccess_RemoveStaleTemps(static_cast<const char*>(n->data), 1, who);
    if (r > 0) removed += r;
  }
  char user[kPath];
  if (FileAccess_GetFolder("USER_DIR", user, sizeof user) == 0) {
    const int r = FileAccess_RemoveStaleTemps(user, 1, who);
    if (r > 0) removed += r;
  }
  return removed;
}

int FileAccess_ListAddPath(List* entries, const char* path, int keepDuplicates) {
  if (!entries || !path) return -1;
  FileAccessEntry entry;
  FillEntry(&entry, path);
  if (!keepDuplicates) {
    for (ListNode* n = entries->head; n; n = n->next) {
      const FileAccessEntry* e = static_cast<const FileAccessEntry*>(n->data);
      if (e && strcasecmp(e->name, entry.name) == 0) return 0;
    }
  }
  return ListPushBack(entries, &entry, sizeof entry) ? 1 : -2;
}

int FileAccess_CompareEntries(const void* a, const void* b) {
  const ListNode* na = a ? *static_cast<ListNode* const*>(a) : nullptr;
  const ListNode* nb = b ? *static_cast<ListNode* const*>(b) : nullptr;
  const FileAccessEntry* ea = na ? static_cast<const FileAccessEntry*>(na->data) : nullptr;
  const FileAccessEntry* eb = nb ? static_cast<const FileAccessEntry*>(nb->data) : nullptr;
  if (!ea || !eb) return ea == eb ? 0 : (ea ? 1 : -1);
  return strcmp(ea->path, eb->path);
}
