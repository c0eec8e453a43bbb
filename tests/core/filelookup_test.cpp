#include "core/filelookup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/digest.h"
#include "core/fileutil.h"
#include "core/list.h"
#include "core/mempool.h"
#include "tests/support/fileaccess_roots.h"

using testenv::DataRoots;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

std::string Find(const char* category, const char* sub, const char* file) {
  char out[FILEACCESS_PATH_MAX];
  int rc = FileAccess_FindFile(category, sub, file, out, sizeof out);
  return rc == 0 ? std::string(out) : "rc " + std::to_string(rc);
}

// Lookups try the candidates in this order: each file found in turn shadows the next, and the
// paths listed as never tried are never found.
struct LookupCase {
  const char* category;
  const char* language;
  const char* locale;
  const char* sub;
  const char* file;
  std::vector<std::string> order;
  std::vector<std::string> neverTried;
};

TEST(FileLookup, TriesLanguageAndLocaleFoldersInOrder) {
  const LookupCase cases[] = {
      {"PROGRAM",
       "english",
       "en_US",
       nullptr,
       "x.txt",
       {"programs/english/x.txt", "programs/x.txt"},
       {"programs/en_US/x.txt", "programs/english/en_US/x.txt"}},
      {"TRANSLATIONS",
       "english",
       "en_US",
       nullptr,
       "t.xml",
       {"prod/translation/english/en_US/t.xml", "prod/translation/english/t.xml"},
       {"prod/translation/en_US/t.xml", "prod/translation/t.xml"}},
      {"CZQG_LAYOUTS",
       "english",
       "en_US",
       nullptr,
       "l.xml",
       {"prod/czqgui/layouts/english/en_US/l.xml", "prod/czqgui/layouts/english/l.xml",
        "prod/czqgui/layouts/en_US/l.xml", "prod/czqgui/layouts/l.xml"},
       {}},
      {"CZQG_LAYOUTS",
       "english",
       nullptr,
       nullptr,
       "l.xml",
       {"prod/czqgui/layouts/english/l.xml", "prod/czqgui/layouts/l.xml"},
       {"prod/czqgui/layouts/en_US/l.xml"}},
      {"ADJ_DEF",
       "english",
       "en_US",
       nullptr,
       "a.txt",
       {"prod/adj/core/defs/en_US/a.txt", "prod/adj/core/defs/a.txt",
        "prod/adj/game/defs/en_US/a.txt", "prod/adj/game/defs/a.txt",
        "prod/adj/redemption/defs/en_US/a.txt", "prod/adj/redemption/defs/a.txt"},
       {"prod/adj/core/defs/english/a.txt"}},
      {"SCENE", nullptr, nullptr, "level1", "s.xml", {"scenes/level1/s.xml"}, {"scenes/s.xml"}},
  };
  for (const LookupCase& c : cases) {
    DataRoots roots;
    roots.SetLanguage(c.language);
    roots.SetLocale(c.locale);
    for (const std::string& rel : c.order) WriteFile(roots.data(rel), rel);
    for (const std::string& rel : c.neverTried) WriteFile(roots.data(rel), rel);
    for (const std::string& rel : c.order) {
      EXPECT_EQ(Find(c.category, c.sub, c.file), roots.data(rel)) << c.category;
      unlink(roots.data(rel).c_str());
    }
    EXPECT_EQ(Find(c.category, c.sub, c.file), "rc -2") << c.category;
  }
}

TEST(FileLookup, EdgesOfTheLookup) {
  DataRoots roots;
  WriteFile(roots.data("programs/x.txt"), "x");
  // An empty language name gives "<base>//x.txt", the plain folder again.
  roots.SetLanguage("");
  EXPECT_EQ(Find("PROGRAM", nullptr, "x.txt"), roots.data("programs//x.txt"));
  // A folder of the file's name is not a file.
  mkdir(roots.data("programs/dir.txt").c_str(), 0755);
  EXPECT_EQ(Find("PROGRAM", nullptr, "dir.txt"), "rc -2");
  EXPECT_EQ(Find("NO_SUCH", nullptr, "x.txt"), "rc -1");
  EXPECT_EQ(Find(nullptr, nullptr, "x.txt"), "rc -1");
  EXPECT_EQ(Find("PROGRAM", nullptr, nullptr), "rc -1");
  char small[8];
  EXPECT_EQ(FileAccess_FindFile("PROGRAM", nullptr, "x.txt", small, 0), -1);
  // The found path is cut to the caller's buffer.
  EXPECT_EQ(FileAccess_FindFile("PROGRAM", nullptr, "x.txt", small, sizeof small), 0);
  EXPECT_EQ(std::string(small), roots.data("programs//x.txt").substr(0, 7));
  // An absolute category whose folders were all removed finds nothing.
  FileAccess_RemoveFolder("USER_DIR", (roots.install() + "/zquser").c_str());
  EXPECT_EQ(Find("USER_DIR", nullptr, "gamelog.txt"), "rc -2");
}

TEST(FileLookup, PathsForNewFiles) {
  DataRoots roots;
  char out[FILEACCESS_PATH_MAX];
  EXPECT_EQ(FileAccess_GetPath("ADJ_SAVE", nullptr, "coin.0.txt", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), roots.user("adj/save/coin.0.txt"));
  EXPECT_EQ(FileAccess_GetPath("SCENE", "level1", "s.xml", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), roots.data("scenes/level1/s.xml"));
  roots.SetLanguage("english");
  WriteFile(roots.data("programs/english/p.txt"), "p");
  EXPECT_EQ(FileAccess_GetPath("PROGRAM", nullptr, "p.txt", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), roots.data("programs/english/p.txt"));
  // No folder to put it in: refused, never a path at the top of the file system.
  EXPECT_EQ(FileAccess_GetPath("NO_SUCH", nullptr, "p.txt", out, sizeof out), -1);
  EXPECT_STREQ(out, "");

  EXPECT_EQ(FileAccess_GetLocalizedFolder("CZQG_LAYOUTS", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), roots.data("prod/czqgui/layouts"));
  DirCreate(roots.data("prod/czqgui/layouts/english").c_str(), 1);
  EXPECT_EQ(FileAccess_GetLocalizedFolder("CZQG_LAYOUTS", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), roots.data("prod/czqgui/layouts/english"));
  roots.SetLocale("en_US");
  mkdir(roots.data("prod/czqgui/layouts/english/en_US").c_str(), 0755);
  EXPECT_EQ(FileAccess_GetLocalizedFolder("CZQG_LAYOUTS", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), roots.data("prod/czqgui/layouts/english/en_US"));
  EXPECT_EQ(FileAccess_GetLocalizedPath("CZQG_LAYOUTS", nullptr, "n.xml", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), roots.data("prod/czqgui/layouts/english/en_US/n.xml"));
}

std::vector<std::string> Strings(List* list) {
  std::vector<std::string> all;
  for (ListNode* n = list->head; n; n = n->next) all.push_back(static_cast<char*>(n->data));
  return all;
}

std::vector<std::string> ListNames(const char* category, const char* sub = nullptr) {
  List list;
  ListInit(&list);
  int count = FileAccess_ListFiles(category, sub, FILEACCESS_RESULT_NAME, &list);
  std::vector<std::string> names = Strings(&list);
  EXPECT_EQ(count, static_cast<int>(names.size()));
  ListClear(&list);
  return names;
}

std::vector<std::string> ListPaths(const char* category) {
  List list;
  ListInit(&list);
  FileAccess_ListFiles(category, nullptr, FILEACCESS_RESULT_PATH, &list);
  std::vector<std::string> paths = Strings(&list);
  ListClear(&list);
  return paths;
}

using Names = std::vector<std::string>;

TEST(FileListing, LocalisedFilesShadowPlainOnes) {
  DataRoots roots;
  roots.SetLanguage("english");
  roots.SetLocale("en_US");
  const std::string layouts = "prod/czqgui/layouts/";
  for (const char* rel :
       {"english/en_US/a.xml", "english/b.xml", "en_US/c.xml", "a.xml", "d.xml", ".hidden"}) {
    WriteFile(roots.data(layouts + rel), rel);
  }
  // Language-and-locale, then language, then the plain folder; the locale alone is not read
  // when a language is given, and folders are not files.
  EXPECT_EQ(ListNames("CZQG_LAYOUTS"), Names({"a.xml", "b.xml", ".hidden", "d.xml"}));
  EXPECT_EQ(ListPaths("CZQG_LAYOUTS")[0], roots.data(layouts + "english/en_US/a.xml"));

  // The first folder wins over later ones.
  for (const char* rel : {"core/defs/en_US/a", "core/defs/z", "game/defs/a", "game/defs/b",
                          "redemption/defs/en_US/B"}) {
    WriteFile(roots.data(std::string("prod/adj/") + rel), rel);
  }
  EXPECT_EQ(ListNames("ADJ_DEF"), Names({"a", "z", "b"}));
  EXPECT_EQ(ListPaths("ADJ_DEF")[0], roots.data("prod/adj/core/defs/en_US/a"));

  // No language loaded: the locale sub-folder is read before the plain folder.
  roots.SetLanguage(nullptr);
  EXPECT_EQ(ListNames("CZQG_LAYOUTS"), Names({"c.xml", ".hidden", "a.xml", "d.xml"}));
  // An empty language name is skipped in listings.
  roots.SetLanguage("");
  EXPECT_EQ(ListNames("CZQG_LAYOUTS"), Names({"c.xml", ".hidden", "a.xml", "d.xml"}));
}

TEST(FileListing, CaseTwinsAndOneFileCategories) {
  DataRoots roots;
  for (const char* folder : {"prod/conf/fog/", "prod/conf/ani_actions/"}) {
    WriteFile(roots.data(std::string(folder) + "a.txt"), "lower");
    WriteFile(roots.data(std::string(folder) + "A.txt"), "upper");
  }
  EXPECT_EQ(ListNames("FOG"), Names({"A.txt"}));  // byte order: the upper-case one first
  EXPECT_EQ(ListNames("ANIACTION"), Names({"A.txt", "a.txt"}));

  // One-file categories report the file itself, whether or not it exists.
  EXPECT_EQ(ListPaths("GAMELOG_FILE"), Names({roots.user("gamelog.txt")}));
  EXPECT_EQ(ListPaths("PROFANITY"), Names({roots.data("prod/conf/profanity.txt")}));
  EXPECT_EQ(ListNames("ATTRACT_ORDER", "ignored"), Names({"atorder.txt"}));
  EXPECT_EQ(ListNames("RTDT_HEADER_FILES").size(), 5u);

  List list;
  ListInit(&list);
  EXPECT_EQ(FileAccess_ListFiles("NO_SUCH", nullptr, 0, &list), -1);
  EXPECT_EQ(FileAccess_ListFiles("FOG", nullptr, 0, nullptr), -1);
  EXPECT_EQ(FileAccess_ListFiles("FOG", nullptr, 7, &list), 1);  // counted, nothing appended
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(FileAccess_ListFiles("FOG", nullptr, FILEACCESS_RESULT_ENTRY, &list), 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.head->size, static_cast<int32_t>(sizeof(FileAccessEntry)));
  const FileAccessEntry* entry = static_cast<const FileAccessEntry*>(list.head->data);
  EXPECT_STREQ(entry->name, "A.txt");
  EXPECT_EQ(std::string(entry->path), roots.data("prod/conf/fog/A.txt"));
  EXPECT_EQ(FileAccess_ListAddPath(&list, "/x/a.TXT", 0), 0);
  EXPECT_EQ(FileAccess_ListAddPath(&list, "/x/a.TXT", 1), 1);
  EXPECT_GT(FileAccess_CompareEntries(&list.head->next, &list.head), 0);  // by full path
  EXPECT_LT(FileAccess_CompareEntries(nullptr, &list.head), 0);
  ListClear(&list);
}

// What a crash-safe save writes first ("<file>.tmp<pid>.<n>") is never listed as data, whether
// its save was cut short or is still writing; names that only look alike are.
TEST(FileListing, TemporaryFilesOfSavesAreNeverData) {
  DataRoots roots;
  for (const char* name : {"look.xml", "look.xml.tmp4242.0", "look.xml.tmp1.17", "notes.tmp.txt",
                           "a.tmp12", "b.tmp0.3", "c.tmpx.1", "d.tmp5.x"}) {
    WriteFile(roots.data(std::string("postfx/") + name), name);
  }
  EXPECT_EQ(ListNames("POSTFX"),
            Names({"a.tmp12", "b.tmp0.3", "c.tmpx.1", "d.tmp5.x", "look.xml", "notes.tmp.txt"}));
}

// What saves of ended processes left goes from every folder the program saves into (the data
// folders and the user folder, at any depth), each folder named in the log; the file of a live
// process's save and other files stay.
TEST(FileListing, StaleTemporaryFilesGoFromEveryFolderSavedInto) {
  DataRoots roots;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);  // a process id that is surely gone
  const std::string gone = std::to_string(child), self = std::to_string(getpid());
  const std::vector<std::string> stale = {
      roots.data("postfx/look.xml.tmp" + gone + ".3"),
      roots.data("prod/conf/fog/haze.txt.tmp" + gone + ".0"),
      roots.user("initftest.tmp" + gone + ".1"),
      roots.user("adj/save/coin/coin0Value.0.txt.tmp" + gone + ".2")};
  const std::vector<std::string> kept = {roots.data("postfx/look.xml.tmp" + self + ".4"),
                                         roots.data("postfx/look.xml"),
                                         roots.user("notes.tmp.txt")};
  for (const auto* files : {&stale, &kept}) {
    for (const std::string& f : *files) WriteFile(f, "x");
  }
  testenv::TruncateGameLog();
  EXPECT_EQ(4, FileAccess_RemoveAllStaleTemps("Test()"));
  for (const std::string& f : stale) EXPECT_FALSE(FileExists(f.c_str())) << f;
  for (const std::string& f : kept) EXPECT_TRUE(FileExists(f.c_str())) << f;
  const std::string log = ReadFile(roots.user("gamelog.txt"));
  EXPECT_NE(log.find("Test(): removed 2 temporary files of unfinished saves from '" +
                     roots.install() + "/data'"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Test(): removed 2 temporary files of unfinished saves from '" +
                     roots.install() + "/zquser'"),
            std::string::npos)
      << log;
  EXPECT_EQ(0, FileAccess_RemoveAllStaleTemps("Test()"));
}

struct WalkLog {
  std::vector<std::string> items;
};

int Collect(const char* item, void* user) {
  static_cast<WalkLog*>(user)->items.push_back(item);
  return std::string(item).find("skip") != std::string::npos ? -1 : 0;
}

TEST(FileListing, WalksAndFolders) {
  DataRoots roots;
  WriteFile(roots.data("prod/conf/fog/b.txt"), "b");
  WriteFile(roots.data("prod/conf/fog/skip.txt"), "s");
  WalkLog log;
  EXPECT_EQ(FileAccess_WalkFiles("FOG", nullptr, FILEACCESS_RESULT_NAME, Collect, &log), 1);
  EXPECT_EQ(log.items, Names({"b.txt", "skip.txt"}));
  log.items.clear();
  EXPECT_EQ(FileAccess_WalkFiles("FOG", nullptr, FILEACCESS_RESULT_PATH, Collect, &log), 1);
  EXPECT_EQ(log.items[0], roots.data("prod/conf/fog/b.txt"));
  EXPECT_EQ(FileAccess_WalkFiles("FOG", nullptr, 0, nullptr, &log), -1);
  EXPECT_EQ(FileAccess_WalkFiles("NO_SUCH", nullptr, 0, Collect, &log), -1);

  roots.SetLanguage("english");
  roots.SetLocale("en_US");
  const std::string base = "prod/czqgui/layouts/";
  for (const char* rel : {"en_US/f1/x", "english/f2/x", "f3/x", ".git/x", "english/en_US/f4/x"}) {
    WriteFile(roots.data(base + rel), "x");
  }
  List list;
  ListInit(&list);
  // Locale before language; the language-and-locale combination is not read here.
  EXPECT_EQ(FileAccess_ListFolders("CZQG_LAYOUTS", nullptr, FILEACCESS_RESULT_NAME, &list), 5);
  EXPECT_EQ(Strings(&list), Names({"f1", "en_US", "f2", "english", "f3"}));
  ListClear(&list);
  EXPECT_EQ(FileAccess_ListFolders("NO_SUCH", nullptr, 0, &list), -1);
}

// What the file test saw.
std::vector<std::string> gTested;
int RecordTest(const char* path, const void* data, int length) {
  gTested.push_back(std::string(path) +
                    (data ? ":" + std::string(static_cast<const char*>(data), length) : ":-"));
  return -1;  // a failed test never fails the load
}

TEST(FileLoading, LoadsInTheCategoryStorageMode) {
  DataRoots roots;
  gTested.clear();
  FileAccess_SetFileTest(RecordTest);
  WriteFile(roots.data("programs/ten.txt"), "0123456789");
  void* buffer = nullptr;
  int length = 0;
  ASSERT_EQ(
      FileAccess_LoadFile("PROGRAM", nullptr, "ten.txt", &buffer, &length, nullptr, nullptr, 1), 0);
  EXPECT_EQ(length, 12);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), 12), std::string("0123456789\0\0", 12));
  MMS_Free(buffer);
  EXPECT_EQ(gTested, Names({roots.data("programs/ten.txt") + ":0123456789"}));

  buffer = nullptr;
  EXPECT_EQ(FileAccess_LoadFile("PROGRAM", nullptr, "none.txt", &buffer, &length, malloc, free, 0),
            -2);
  EXPECT_EQ(FileAccess_LoadFile("NO_SUCH", nullptr, "ten.txt", &buffer, &length, malloc, free, 0),
            -1);
  EXPECT_EQ(buffer, nullptr);

  // Digest-prefixed saves: the layout on disk, a checked read, no file test.
  char path[FILEACCESS_PATH_MAX];
  ASSERT_EQ(FileAccess_GetPath("ADJ_SAVE", nullptr, "coin.0.txt", path, sizeof path), 0);
  ASSERT_EQ(DirCreate(roots.user("adj/save").c_str(), 1), 0);
  ASSERT_EQ(FileAccess_SaveFile("ADJ_SAVE", path, "coin0Value = 1", 14), 0);
  EXPECT_EQ(ReadFile(path).size(), 4u + 20 + 4 + 14);
  gTested.clear();
  ASSERT_EQ(
      FileAccess_LoadFile("ADJ_SAVE", nullptr, "coin.0.txt", &buffer, &length, malloc, free, 0), 0);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "coin0Value = 1");
  free(buffer);
  EXPECT_TRUE(gTested.empty());
  std::string damaged = ReadFile(path);
  damaged.back() ^= 0x20;
  WriteFile(path, damaged);
  buffer = nullptr;
  EXPECT_EQ(FileAccess_LoadPath("ADJ_SAVE", path, &buffer, &length, malloc, free, 0), -10);
  EXPECT_EQ(buffer, nullptr);

  // Whole-file reads: the test reads the file itself; nothing can be saved there.
  WriteFile(roots.data("prod/conf/gameconf.txt"), "a = 1");
  ASSERT_EQ(
      FileAccess_LoadFile("CONFIG", nullptr, "gameconf.txt", &buffer, &length, malloc, free, 0), 0);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "a = 1");
  free(buffer);
  EXPECT_EQ(gTested, Names({roots.data("prod/conf/gameconf.txt") + ":-"}));
  EXPECT_EQ(FileAccess_SaveFile("CONFIG", roots.data("prod/conf/x").c_str(), "x", 1), -2);

  // A storage mode the layer does not know.
  FileAccess_SetFlags("FOG", 3u << FILEACCESS_STORE_SHIFT);
  WriteFile(roots.data("prod/conf/fog/f.txt"), "f");
  buffer = nullptr;
  EXPECT_EQ(FileAccess_LoadFile("FOG", nullptr, "f.txt", &buffer, &length, malloc, free, 0), -2);
  EXPECT_EQ(FileAccess_SaveFile("FOG", roots.data("prod/conf/fog/g").c_str(), "x", 1), -2);
  EXPECT_EQ(FileAccess_SaveFile("FOG", nullptr, "x", 1), -1);

  // An unknown category loads and saves plain.
  const std::string loose = roots.install() + "/loose.txt";
  EXPECT_EQ(FileAccess_SaveFile("NO_SUCH", loose.c_str(), "plain", 5), 0);
  EXPECT_EQ(ReadFile(loose), "plain");
  FileAccess_SetFileTest(nullptr);
}

// What a background save's callback saw, taken before the job releases itself.
struct SavedJob {
  int state = -1, error = -1, writeForm = 0;
  std::string path;
};
SavedJob gSavedJob;
std::atomic<bool> gSaveDone;

void RecordSave(AsyncFile* job) {
  gSavedJob = {AsyncFileState(job), AsyncFileError(job), job->writeForm, job->path};
  gSaveDone.store(true);
}

// Starts the save and waits for its callback.
SavedJob SaveInTheBackground(const char* category, const std::string& path,
                             const std::string& text) {
  gSaveDone.store(false);
  gSavedJob = SavedJob();
  const int rc =
      FileAccess_SaveFileAsync(category, path.c_str(), text.data(), int(text.size()), RecordSave);
  EXPECT_EQ(rc, 0);
  while (rc == 0 && !gSaveDone.load()) std::this_thread::yield();
  return gSavedJob;
}

// A whole file saved on a thread of its own, plain or digest-prefixed as its category stores its
// files (the job's own result in the callback); what cannot be saved so is refused before any
// thread starts, and nothing is written.
TEST(FileSaving, InTheBackgroundInTheCategoryStorageMode) {
  DataRoots roots;
  const std::string plain = roots.data("programs/saved.txt");
  ASSERT_EQ(DirCreate(roots.data("programs").c_str(), 1), 0);
  SavedJob job = SaveInTheBackground("PROGRAM", plain, "a = 1\n");
  EXPECT_EQ(job.state, ASYNCFILE_DONE);
  EXPECT_EQ(job.error, ASYNCFILE_OK);
  EXPECT_EQ(job.writeForm, ASYNCFILE_WRITE_PLAIN);
  EXPECT_EQ(job.path, plain);
  EXPECT_EQ(ReadFile(plain), "a = 1\n");

  char digest[FILEACCESS_PATH_MAX];
  ASSERT_EQ(FileAccess_GetPath("ADJ_SAVE", nullptr, "coin.0.txt", digest, sizeof digest), 0);
  ASSERT_EQ(DirCreate(roots.user("adj/save").c_str(), 1), 0);
  job = SaveInTheBackground("ADJ_SAVE", digest, "coin0Value = 1");
  EXPECT_EQ(job.state, ASYNCFILE_DONE);
  EXPECT_EQ(job.writeForm, ASYNCFILE_WRITE_DIGEST);
  void* buffer = nullptr;
  int length = 0;
  ASSERT_EQ(FileAccess_LoadPath("ADJ_SAVE", digest, &buffer, &length, malloc, free, 0), 0);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "coin0Value = 1");
  free(buffer);
  EXPECT_EQ(ReadFile(digest).size(), 4u + 20 + 4 + 14);

  // A file that cannot be made: the job says so.
  job = SaveInTheBackground("PROGRAM", roots.data("none/x.txt"), "x");
  EXPECT_EQ(job.state, ASYNCFILE_FAILED);
  EXPECT_EQ(job.error, ASYNCFILE_MISSING);

  // Refused: null arguments and storage modes other than plain and digest-prefixed (-1), and
  // lengths the job takes for no write (1).
  const std::string refused = roots.data("programs/refused.txt");
  FileAccess_SetFlags("FOG", 3u << FILEACCESS_STORE_SHIFT);
  EXPECT_EQ(FileAccess_SaveFileAsync(nullptr, refused.c_str(), "x", 1, RecordSave), -1);
  EXPECT_EQ(FileAccess_SaveFileAsync("PROGRAM", nullptr, "x", 1, RecordSave), -1);
  EXPECT_EQ(FileAccess_SaveFileAsync("PROGRAM", refused.c_str(), nullptr, 1, RecordSave), -1);
  EXPECT_EQ(FileAccess_SaveFileAsync("CONFIG", refused.c_str(), "x", 1, RecordSave), -1);
  EXPECT_EQ(FileAccess_SaveFileAsync("FOG", refused.c_str(), "x", 1, RecordSave), -1);
  EXPECT_EQ(FileAccess_SaveFileAsync("PROGRAM", refused.c_str(), "x", 0, RecordSave), 1);
  EXPECT_EQ(FileAccess_SaveFileAsync("PROGRAM", refused.c_str(), "x", -1, RecordSave), 1);
  EXPECT_FALSE(FileExists(refused.c_str()));
}

}  // namespace
