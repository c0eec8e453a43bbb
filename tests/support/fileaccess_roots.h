// A temporary install folder with the game's data categories built from it, and a language and
// locale of the test's choosing, for the lifetime of one object. The test process's own
// categories come back when it goes.
#pragma once
#include <string>

#include "tests/support/testenv.h"

namespace testenv {

class DataRoots {
 public:
  DataRoots();
  ~DataRoots();
  DataRoots(const DataRoots&) = delete;
  DataRoots& operator=(const DataRoots&) = delete;

  const std::string& install() const { return dir_.path(); }
  // A path under the data root ("<install>/data/<rel>") or the user folder.
  std::string data(const std::string& rel) const { return dir_.path() + "/data/" + rel; }
  std::string user(const std::string& rel) const { return dir_.path() + "/zquser/" + rel; }
  // The current language and locale the lookups see (null: none loaded).
  void SetLanguage(const char* name);
  void SetLocale(const char* code);

 private:
  TempDir dir_;
};

}  // namespace testenv
