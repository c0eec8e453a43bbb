#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer suite (AddressSanitizer and
# UndefinedBehaviorSanitizer, -DSANITIZE=ON: the memory pools forward to malloc and free) in a
# build folder of its own (build-san, or ZQ_BUILD_DIR), and runs every test there. A leak, a read
# or write out of bounds or undefined behaviour fails the test that meets it; the GL tests start
# the run's Xvfb as usual. Extra arguments go to cmake's configure step.
#
# "thread" as the first argument runs the thread mode instead: ThreadSanitizer
# (-DSANITIZE=thread) in build-tsan (or ZQ_BUILD_DIR), over the test programs whose code starts
# threads or takes what a thread hands over (test_core, test_stores, test_io, test_lightgun,
# test_effects, test_media, and test_operator: the money road books the board reports that the
# read thread queued). Any report of the race detector fails the test that meets it; tools/tsan-suppressions.txt names only
# third-party libraries (Mesa's software renderer), never our code.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
MODE=address
if [ "${1:-}" = thread ]; then
  MODE=thread
  shift
fi
"$ROOT/tools/install-deps.sh"
export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
if [ "$MODE" = thread ]; then
  BUILD=${ZQ_BUILD_DIR:-$ROOT/build-tsan}
  ZQ_BUILD_DIR=$BUILD \
    ZQ_BUILD_TARGETS="test_core test_stores test_io test_lightgun test_effects test_media test_operator" \
    "$ROOT/tools/build.sh" -DSANITIZE=thread -DZQ_BUILD_BENCH=OFF "$@"
  # A report ends the program with exit code 66. The crash-safety tests fork a child that starts
  # the save writer's thread: allowed (die_after_fork=0).
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66 die_after_fork=0 second_deadlock_stack=1 suppressions=$ROOT/tools/tsan-suppressions.txt"
else
  BUILD=${ZQ_BUILD_DIR:-$ROOT/build-san}
  ZQ_BUILD_DIR=$BUILD "$ROOT/tools/build.sh" -DSANITIZE=ON -DZQ_BUILD_BENCH=OFF "$@"
fi
cd "$BUILD"
# The sanitizers make the programs several times slower: the longest tests need more time.
ctest -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure --timeout 900
