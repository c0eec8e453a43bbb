// A temporary install folder for one benchmark program: made by the first call, the file layer
// pointed at it, and removed when the program ends, right after the program's own clean-up step
// (stores to reset, writers to stop) given with that first call.
// Depends on: core/fileaccess, core/fileutil.
#pragma once
#include <dirent.h>
#include <stdlib.h>

#include <string>

#include "core/fileaccess.h"
#include "core/fileutil.h"

namespace bench {

inline const std::string& InstallRoot(void (*cleanup)() = nullptr) {
  struct Root {
    std::string path;
    void (*cleanup)();
    explicit Root(void (*fn)()) : cleanup(fn) {
      char tmpl[] = "/tmp/zqbench.XXXXXX";
      if (!mkdtemp(tmpl)) abort();
      path = tmpl;
      FileAccess_SetInstallRoot(path.c_str());
      FileAccess_InitCategories();
    }
    ~Root() {
      if (cleanup) cleanup();
      DirRemove(path.c_str());
    }
  };
  static Root root(cleanup);
  return root.path;
}

// Copies the data set's shader files into the install folder's "SHADERS" category (the
// benchmark target names the data set's folder in ZQ_DATA_SET_DIR): true when all were copied.
inline bool StageShaders() {
  const std::string dir = InstallRoot() + "/data/prod/shaders";
  const std::string from = std::string(ZQ_DATA_SET_DIR) + "/prod/shaders";
  if (DirCreate(dir.c_str(), 1) != 0) return false;
  DIR* d = opendir(from.c_str());
  if (!d) return false;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    ok = ok && FileCopy((from + "/" + e->d_name).c_str(), (dir + "/" + e->d_name).c_str()) >= 0;
  }
  closedir(d);
  return ok;
}

}  // namespace bench
