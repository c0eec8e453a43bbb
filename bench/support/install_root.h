// A temporary install folder for one benchmark program: made by the first call, the file layer
// pointed at it, and removed when the program ends, right after the program's own clean-up step
// (stores to reset, writers to stop) given with that first call.
// Depends on: core/fileaccess, core/fileutil.
#pragma once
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

}  // namespace bench
