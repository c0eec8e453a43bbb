// The main of every test program: a temporary install folder and small memory pools for the
// whole process, so no test touches the real install folder. Sound goes to SDL's dummy driver
// unless the caller names another, as under CTest, so a program started by hand plays too.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/sanitizer.h"

namespace testenv {
void SetUpProcess();
void TearDownProcess();
}  // namespace testenv

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testenv::SetUpProcess();
  int result = RUN_ALL_TESTS();
  testenv::TearDownProcess();
  return result;
}
