#!/usr/bin/env bash
# Checks that every library refers only to symbols of its own layer or of the layers below it.
#   check-layers.sh name=archive ... [program:name=archive:layer,layer ...]
# The name=archive pairs come lowest layer first. A "program:" argument names a program's own
# library and the layers it may use (kvinit: the foundation and the I/O library).
# Prints every wrong-way reference (library, object file, symbol, the layer defining it) and
# exits 1 when there is one.
set -euo pipefail
NM=${NM:-nm}
layers=()
declare -A archive
programs=()
for arg in "$@"; do
  case "$arg" in
    program:*) programs+=("${arg#program:}") ;;
    *=*) layers+=("${arg%%=*}"); archive[${arg%%=*}]=${arg#*=} ;;
    *) echo "check-layers: bad argument '$arg'" >&2; exit 2 ;;
  esac
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Defined symbols: "layer-index symbol" for each layer; the lowest definition counts.
i=0
for name in "${layers[@]}"; do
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
  check "$name" "${archive[$name]}" "upto:$i"
  i=$((i + 1))
done
for p in "${programs[@]}"; do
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
  check "$pname" "$pfile" "$idx"
done

if [ "$fail" -ne 0 ]; then
  echo "check-layers: a library refers to a layer above it" >&2
  exit 1
fi
echo "check-layers: ${#layers[@]} layers, every reference goes downward"
