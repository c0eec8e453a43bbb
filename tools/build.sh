#!/usr/bin/env bash
# Configures and builds everything into build/ (game, kvinit, tests, benchmarks).
# The install folder of this build is build/stage, so running the game here touches nothing
# outside the checkout (the payment terminal's record types are read from build/stage/include
# too), and it talks to a simulated USB bus instead of cabinet hardware. Its frames take at least
# 16 ms (a swap under Xvfb waits for no vertical blank).
# Extra arguments go to cmake's configure step (e.g. -DSANITIZE=ON). ZQ_BUILD_TARGETS names the
# targets to build (e.g. "game"); without it everything is built. CMAKE_BUILD_PARALLEL_LEVEL sets
# the number of compile jobs (default: one per processor).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ZQ_BUILD_DIR:-$ROOT/build}
export CCACHE_BASEDIR=$ROOT
export CCACHE_NOHASHDIR=1
# The test programs precompile the GoogleTest headers; ccache caches such builds only with these.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
CONFIGURE=(-DZQ_ROOT="$BUILD/stage" -DZQ_USB_BACKEND=simulated
  -DZQ_BEZEL8_HEADER="$BUILD/stage/include/bezel8_datatypes.h" -DZQ_MIN_FRAME_MS=16 "$@")
# The configure step runs only when the build folder is new or its settings changed (the build
# step itself configures again when a CMake list changed).
# A new build folder uses Ninja when it is installed (Debian's ninja-build): it finds an
# unchanged tree up to date in about a second, where make's walk of every target takes 16 s. A
# folder keeps the generator it was made with.
GENERATOR=()
if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null; then GENERATOR=(-G Ninja); fi
SETTINGS="$BUILD/.configure-settings"
if [ ! -f "$BUILD/CMakeCache.txt" ] || [ "$(cat "$SETTINGS" 2>/dev/null)" != "${CONFIGURE[*]}" ]; then
  cmake -S "$ROOT" -B "$BUILD" "${GENERATOR[@]}" "${CONFIGURE[@]}" >/dev/null
  printf '%s' "${CONFIGURE[*]}" > "$SETTINGS"
fi
TARGETS=()
if [ -n "${ZQ_BUILD_TARGETS:-}" ]; then
  read -r -a names <<< "$ZQ_BUILD_TARGETS"
  TARGETS=(--target "${names[@]}")
fi
cmake --build "$BUILD" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${TARGETS[@]}"
