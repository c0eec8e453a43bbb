// The main of every test program: a temporary install folder and small memory pools for the
// whole process, so no test touches the real install folder.
#include <gtest/gtest.h>

namespace testenv {
void SetUpProcess();
void TearDownProcess();
}  // namespace testenv

#if defined(ZQ_SANITIZE)
// The X library keeps copies of an input context's values that it never frees; SDL makes a new
// context at every video mode set. Leaks of our own code are all reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }
// Undefined behaviour fails the test like a memory fault does.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::SetUpProcess();
  int result = RUN_ALL_TESTS();
  testenv::TearDownProcess();
  return result;
}
