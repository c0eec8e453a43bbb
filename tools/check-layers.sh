#!/usr/bin/env bash
# Checks that the layers depend only downward, in the libraries and in the sources.
#   check-layers.sh [--sources=DIR] name=archive ... [program:name=archive:layer,layer ...]
# The name=archive pairs come lowest layer first (an empty archive, "name=", leaves that layer's
# library out of the symbol check). A "program:" argument names a program's own library (and
# folder) and the layers it may use (kvinit: the foundation and the I/O library).
#
# Libraries: every library refers only to symbols of its own layer or of the layers below it.
# Sources (with --sources, the checkout's root):
#   - a file of a layer's folder includes only headers of its own layer or of the layers below
#     it, and a private header (*_impl.h, *_lib.h) only of its own folder; a program's files
#     include only its own headers and those of the layers it may use;
#   - tests may include the private headers of the layer they test (tests/<layer>/); the shared
#     fixtures (tests/support/) and the benchmarks (bench/) serve every layer and may include
#     any layer's;
#   - each public header's "Depends on" line (the header's opening comment, from "Depends on" to
#     its end) names every other folder that the module (the header and the .cpp of the same
#     name) includes, by the folder's name ("core", "render/camera"), or says "every layer".
# Prints every wrong-way reference (library, object file, symbol, the layer defining it; or the
# file, line, the header and both layers) and exits 1 when there is one.
set -euo pipefail
NM=${NM:-nm}
layers=()
declare -A archive
programs=()
sources=""
for arg in "$@"; do
  case "$arg" in
    --sources=*) sources=${arg#--sources=} ;;
    program:*) programs+=("${arg#program:}") ;;
    *=*) layers+=("${arg%%=*}"); archive[${arg%%=*}]=${arg#*=} ;;
    *) echo "check-layers: bad argument '$arg'" >&2; exit 2 ;;
  esac
done

# A library that is not built yet would make nm fail without a word: name it instead.
for f in "${archive[@]+"${archive[@]}"}" "${programs[@]+"${programs[@]}"}"; do
  f=${f#*=}
  f=${f%%:*}
  if [ -n "$f" ] && [ ! -f "$f" ]; then
    echo "check-layers: $f is not built; build every library first" >&2
    exit 2
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Defined symbols: "layer-index symbol" for each layer; the lowest definition counts.
i=0
touch "$tmp/defs"
for name in "${layers[@]}"; do
  [ -n "${archive[$name]}" ] || { i=$((i + 1)); continue; }
  "$NM" --defined-only -g "${archive[$name]}" 2>/dev/null |
    awk -v n="$i" 'NF >= 3 && $2 !~ /^[Uw]$/ { print n, $3 }' >>"$tmp/defs"
  i=$((i + 1))
done
sort -k2,2 -k1,1n "$tmp/defs" | awk '!seen[$2]++ { print $2, $1 }' >"$tmp/lowest"

fail=0
# check <label> <archive> <allowed-indices, comma-separated or "upto:N">
check() {
  local label=$1 file=$2 allowed=$3
  "$NM" -u "$file" 2>/dev/null | awk -v label="$label" -v allowed="$allowed" \
      -v names="$(IFS=,; echo "${layers[*]}")" '
    BEGIN {
      split(names, layer, ",")
      if (allowed ~ /^upto:/) { max = substr(allowed, 6) + 0; mode = "upto" }
      else { mode = "set"; n = split(allowed, a, ","); for (k = 1; k <= n; k++) ok[a[k]] = 1 }
    }
    FNR == NR { lowest[$1] = $2; next }
    /:$/ { object = substr($0, 1, length($0) - 1); next }
    NF == 2 && $1 == "U" {
      if (!($2 in lowest)) next
      l = lowest[$2]
      bad = (mode == "upto") ? (l > max) : !(l in ok)
      if (bad) { printf "%s: %s refers to %s, defined in %s\n", label, object, $2, layer[l + 1]; found = 1 }
    }
    END { exit found }' "$tmp/lowest" - | c++filt || fail=1
}

i=0
for name in "${layers[@]}"; do
  if [ -n "${archive[$name]}" ]; then check "$name" "${archive[$name]}" "upto:$i"; fi
  i=$((i + 1))
done
for p in "${programs[@]+"${programs[@]}"}"; do
  pname=${p%%=*}
  rest=${p#*=}
  pfile=${rest%:*}
  pallowed=${rest##*:}
  idx=""
  IFS=, read -ra want <<<"$pallowed"
  for w in "${want[@]}"; do
    j=0
    for name in "${layers[@]}"; do
      [ "$name" = "$w" ] && idx="$idx${idx:+,}$j"
      j=$((j + 1))
    done
  done
  if [ -n "$pfile" ]; then check "$pname" "$pfile" "$idx"; fi
done
if [ "$fail" -ne 0 ]; then
  echo "check-layers: a library refers to a layer above it" >&2
fi

# ---- Includes and "Depends on" lines ---------------------------------------------------------
if [ -n "$sources" ]; then
  src=$(cd "$sources" && pwd)
  folders=("${layers[@]}" tests bench)
  progspec=""
  for p in "${programs[@]+"${programs[@]}"}"; do
    folders+=("${p%%=*}")
    progspec="$progspec${progspec:+;}${p%%=*}:${p##*:}"
  done
  for f in "${folders[@]}"; do
    if [ -d "$src/$f" ]; then
      find "$src/$f" -type f \( -name '*.h' -o -name '*.cpp' \) -print
    fi
  done | LC_ALL=C sort >"$tmp/files"
  if ! awk -v src="$src" -v layerlist="$(IFS=,; echo "${layers[*]}")" -v progspec="$progspec" \
      -v listfile="$tmp/files" -f "$(dirname "$0")/check-layers-includes.awk"; then
    echo "check-layers: a source file includes a header it may not" >&2
    fail=1
  fi
fi

if [ "$fail" -ne 0 ]; then
  exit 1
fi
echo "check-layers: ${#layers[@]} layers, every reference goes downward"
