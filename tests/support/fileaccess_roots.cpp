/*
 * Points the process-wide file access state at a temporary folder and answers its language and
 * locale questions from file-level strings, so only one DataRoots can be meaningful at a time.
 */
#include "tests/support/fileaccess_roots.h"

#include <sys/stat.h>

#include "core/fileaccess.h"
#include "core/filelookup.h"

namespace testenv {

static std::string gLanguage;
static std::string gLocale;
static bool gHasLanguage;
static bool gHasLocale;

// The flag keeps "none loaded" (null) apart from an empty name. The pointer is into gLanguage, so
// it holds only until the next SetLanguage.
static const char* FakeLanguage() { return gHasLanguage ? gLanguage.c_str() : nullptr; }
static const char* FakeLocale() { return gHasLocale ? gLocale.c_str() : nullptr; }

DataRoots::DataRoots() {
  mkdir((dir_.path() + "/data").c_str(), 0755);
  mkdir((dir_.path() + "/zquser").c_str(), 0755);
  gHasLanguage = gHasLocale = false;
  // Old state is dropped first, and the root is set before the categories that are built from it.
  FileAccess_Reset();
  FileAccess_SetInstallRoot(dir_.path().c_str());
  FileAccess_InitCategories();
  // The fake locale lists no languages: files of a language are not tested.
  *FileAccess_GetServices() = FileAccessServices{FakeLanguage, FakeLocale, nullptr};
}

DataRoots::~DataRoots() {
  *FileAccess_GetServices() = FileAccessServices{};
  FileAccess_Reset();
  FileAccess_SetInstallRoot(InstallRoot().c_str());
  FileAccess_InitCategories();
}

void DataRoots::SetLanguage(const char* name) {
  gHasLanguage = name != nullptr;
  gLanguage = name ? name : "";
}

void DataRoots::SetLocale(const char* code) {
  gHasLocale = code != nullptr;
  gLocale = code ? code : "";
}

}  // namespace testenv
