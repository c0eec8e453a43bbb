#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer suite (AddressSanitizer and
# UndefinedBehaviorSanitizer, -DSANITIZE=ON: the memory pools forward to malloc and free) in a
# build folder of its own (build-san, or ZQ_BUILD_DIR), and runs every test there. A leak, a read
# or write out of bounds or undefined behaviour fails the test that meets it; the GL tests start
# the run's Xvfb as usual. Extra arguments go to cmake's configure step.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ZQ_BUILD_DIR:-$ROOT/build-san}
"$ROOT/tools/install-deps.sh"
ZQ_BUILD_DIR=$BUILD "$ROOT/tools/build.sh" -DSANITIZE=ON -DZQ_BUILD_BENCH=OFF "$@"
export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
cd "$BUILD"
# The sanitizers make the programs several times slower: the longest tests need more time.
ctest -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure --timeout 900
