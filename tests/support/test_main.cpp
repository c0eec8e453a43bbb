// The main of every test program: a temporary install folder and small memory pools for the
// whole process, so no test touches the real install folder.
#include <gtest/gtest.h>

#include "core/sanitizer.h"

namespace testenv {
void SetUpProcess();
void TearDownProcess();
}  // namespace testenv

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::SetUpProcess();
  int result = RUN_ALL_TESTS();
  testenv::TearDownProcess();
  return result;
}
