// The sanitizer build's run-time defaults (-DSANITIZE=ON), the same for the game and every test
// program: include this header in the one file that holds a program's main. Leaks of our own
// code are all reported; the X library keeps copies of an input context's values that it never
// frees (SDL makes a new context at every video mode set), and Mesa's software driver now and
// then keeps a few blocks of its own at the end (allocated inside the driver, no frame of ours
// above them). Undefined behaviour ends the program like a memory fault does.
// Depends on: no other module.
#pragma once

#if defined(ZQ_SANITIZE)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11.so\nleak:swrast_dri.so\n";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
#endif
