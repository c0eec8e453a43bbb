#!/usr/bin/env bash
# Checks that the C++ sources follow the tree's .clang-format: prints each file that differs
# and exits 1. With "--fix" it rewrites them instead.
#   check-format.sh [--fix] [source-root]
set -euo pipefail
fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "check-format: $CLANG_FORMAT is not installed (tools/install-deps.sh installs it)" >&2
  exit 1
fi
cd "$ROOT"
# The code folders; data/ holds record-type headers that are data, not code.
mapfile -t files < <(find app core datatypes stores io lightgun objects render media effects ui \
  operator game actions books kvinit tools tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
if [ "$fix" -eq 1 ]; then
  "$CLANG_FORMAT" -i "${files[@]}"
  exit 0
fi
# One run over every file; its warnings name each file that differs.
# Each warning starts "file:line:column: warning:".
out=$("$CLANG_FORMAT" --dry-run "${files[@]}" 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: warning' |
  sed -E 's/:[0-9]+:[0-9]+: warning$//' | sort -u || true)
if [ -n "$out" ]; then
  while read -r f; do echo "check-format: $f is not formatted (tools/check-format.sh --fix)"; done <<<"$out"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
