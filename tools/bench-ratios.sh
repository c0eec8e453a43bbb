#!/usr/bin/env bash
# Runs the benchmarks of the hot paths (pools, containers, XML tree, worker, processes, typed
# records, file loads, the sound layer, physics, the operator tests, the wind lean, the blur
# kernels, movies: every program LIMITS below names) once each and prints, for every case X
# beside its peer X_Peer, the ratio of their real times per iteration and the most that ratio
# may be; the pools' programs run once more with malloc's thresholds raised ("<program>+tuned",
# see TUNABLES below). The blur cases need an X display (run under xvfb-run or with DISPLAY set);
# without one they report an error and are left out.
# Exits 1 when a ratio is above its limit, 2 when a benchmark program is missing or fails.
# Usage: tools/bench-ratios.sh [build folder] [benchmark arguments...]
#   e.g. tools/bench-ratios.sh build --benchmark_repetitions=5   (ratios of the medians)
# Build the folder as Release first; run it on a quiet machine. ZQ_BENCH_CLOCK=cpu compares the
# CPU times instead (steadier on a busy machine, but blind to waits such as the worker's wake-up);
# a case that sets its own times (manual time: the audio mix on the audio thread's CPU clock) is
# compared on that clock in both modes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
[ $# -gt 0 ] && shift

# program  case prefix  limit ("-": shown, not judged)
LIMITS=(
  "mempool     Pool                 1.0"
  "containers  ''                   1.5"
  "xmltree     ''                   1.5"
  "workerbee   ''                   2.0"
  "proc        ''                   4.0"
  "rtdt        Write                1.5"
  "fileload    DigestLoad           1.2"
  "fileload    PlainLoad            -"
  "sound       Mix32x3D             1.2"
  "sound       SoundUpdate32        2.0"
  "physics3d   Step200              1.2"
  "physics3d   Launch100            2.0"
  "operator_tests LogViewerOpen     1.5"
  "operator_tests FileTestOne       1.2"
  "wind        LeanJob64            1.5"
  "effects     BlurKernels8x8       1.5"
  "movies      Theora720p           1.5"
)

limit_for() {  # program case
  local line prog prefix limit
  for line in "${LIMITS[@]}"; do
    read -r prog prefix limit <<< "$line"
    [ "$prefix" = "''" ] && prefix=""
    if [ "$prog" = "$1" ] && [[ "$2" == "$prefix"* ]]; then
      echo "$limit"
      return
    fi
  done
  echo "-"
}

case ${ZQ_BENCH_CLOCK:-real} in
  cpu) CLOCK=cpu_time ;;
  *) CLOCK=real_time ;;
esac
# The pools' cases against malloc run a second time with glibc's trim and mmap thresholds raised,
# so that the peer keeps its memory instead of handing it back to the system and faulting it in
# again on the next pass: that ratio shows the pools against malloc's own work.
TUNED_PROGRAMS="mempool xmltree"
TUNABLES=${ZQ_BENCH_TUNABLES:-glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432}

# The load average at the start and the end: ratios taken on a busy machine vary with it.
load() { echo "# load average ($1): $(cut -d' ' -f1-3 /proc/loadavg)"; }

OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
over=0
load start
printf '%-12s %-48s %12s %12s %7s %6s\n' program case "X ns" "X_Peer ns" ratio limit
# Every program LIMITS names, in its order, once.
runs=()
for line in "${LIMITS[@]}"; do
  read -r prog _ <<< "$line"
  [[ " ${runs[*]} " == *" $prog "* ]] || runs+=("$prog")
done
for prog in $TUNED_PROGRAMS; do runs+=("$prog+tuned"); done
for run in "${runs[@]}"; do
  prog=${run%+tuned}
  exe="$BUILD/bench/bench_$prog"
  if [ ! -x "$exe" ]; then
    echo "bench-ratios: $exe not built" >&2
    exit 2
  fi
  # The results go to a file of their own: what the program prints (a module's progress lines)
  # stays out of the JSON.
  ok=1
  if [ "$run" != "$prog" ]; then
    [ "$prog" = "${TUNED_PROGRAMS%% *}" ] && echo "# with GLIBC_TUNABLES=$TUNABLES"
    GLIBC_TUNABLES=$TUNABLES "$exe" --benchmark_out="$OUT" --benchmark_out_format=json "$@" \
      >/dev/null 2>&1 || ok=0
  else
    "$exe" --benchmark_out="$OUT" --benchmark_out_format=json "$@" >/dev/null 2>&1 || ok=0
  fi
  if [ $ok = 0 ]; then
    echo "bench-ratios: $exe failed" >&2
    exit 2
  fi
  json=$(cat "$OUT")
  # name -> time in ns; with repetitions the medians stand for the runs.
  pairs=$(jq -r --arg clock "$CLOCK" '
    # A case that times itself (manual time, e.g. on the audio thread) is read on its own clock.
    def ns: (if (.name | test("/manual_time")) then .real_time else .[$clock] end)
            * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit]);
    # A case that reported an error (e.g. the blur cases without an X display) has no times.
    [.benchmarks[] | select(.error_occurred != true)] as $all
    | ($all | map(select(.run_type == "aggregate")) | length > 0) as $agg
    | [$all[]
       | if $agg then select(.aggregate_name == "median") | .name |= sub("_median$"; "")
         else select(.run_type != "aggregate") end
       | {name, t: ns}]
    | INDEX(.name) as $by
    | .[] | select((.name | split("/")[0]) | endswith("_Peer") | not)
    | (.name | split("/")) as $parts
    | ($parts[0] + "_Peer" + (if ($parts | length) > 1 then "/" + ($parts[1:] | join("/")) else "" end)) as $peer
    | select($by[$peer])
    | "\(.name) \(.t) \($by[$peer].t)"' <<< "$json")
  while read -r name x peer; do
    [ -z "$name" ] && continue
    limit=$(limit_for "$prog" "$name")
    ratio=$(awk -v x="$x" -v p="$peer" 'BEGIN { printf "%.2f", x / p }')
    mark=""
    if [ "$limit" != "-" ] && awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r > l) }'; then
      mark="  over"
      over=1
    fi
    printf '%-12s %-48s %12.1f %12.1f %7s %6s%s\n' "$run" "$name" "$x" "$peer" "$ratio" "$limit" "$mark"
  done <<< "$pairs"
done
load end
exit $over
