#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (and a short smoke run of the benchmarks).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${ZQ_BUILD_DIR:-$ROOT/build}
"$ROOT/tools/install-deps.sh"
# The benchmarks only have to start and finish here: they are compiled lean (measure them in a
# Release folder of their own).
"$ROOT/tools/build.sh" -DZQ_BENCH_LEAN=ON "$@"

# One X server for the whole run: GL tests render through Mesa's software renderer.
export SDL_AUDIODRIVER=dummy
export LIBGL_ALWAYS_SOFTWARE=1
XVFB_PID=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do
    if [ ! -e /tmp/.X$n-lock ]; then
      Xvfb :$n -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=:$n
      break
    fi
  done
fi
trap '[ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null || true' EXIT

cd "$BUILD"
ctest -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure --timeout 300

# Benchmarks are measured by hand; here they only have to start and finish, with their table
# shown in CSV (every case in the same columns) and written to a file in JSON.
JSON=$(mktemp)
trap '[ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null; rm -f "$JSON"' EXIT
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  # The scale cases at 100x need about 2 GB and most of a minute: measured by hand only.
  filter=()
  [ "$(basename "$b")" = bench_scale ] && filter=(--benchmark_filter=-/100$)
  "$b" --benchmark_min_time=0.001 "${filter[@]}" --benchmark_format=csv \
    --benchmark_out="$JSON" --benchmark_out_format=json >/dev/null &&
    grep -q '"benchmarks"' "$JSON" ||
    { echo "benchmark smoke run failed: $b"; exit 1; }
done
echo "benchmarks: smoke run done"
