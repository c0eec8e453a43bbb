#!/usr/bin/env bash
# Checks CTest's schedule of a build folder as CTest itself reads it (ctest --show-only), leaving
# the folder's test log alone: every test whose command runs one of the named programs requires
# the Xvfb fixture (so it starts once XvfbStart has ended, and XvfbStop waits for it), and every
# test of test_cabinet runs alone. Prints each test that does not and fails.
#   check-test-schedule.sh BUILD PROGRAM...
set -euo pipefail
build=$(cd "$1" && pwd)
shift
programs=$(printf '%s\n' "$@" | jq -R . | jq -s .)
# CTest writes a log of whatever it does, a --show-only too, into Testing/Temporary/ of the folder
# it reads: asked in the build folder, it would replace the log of the run this check is part of.
# It reads a copy of the build folder's test files instead (they name the discovered tests' files
# by their absolute paths in the build folder).
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$build" && find . -path ./Testing -prune -o -name CTestTestfile.cmake -print |
  while read -r f; do mkdir -p "$copy/$(dirname "$f")" && cp "$f" "$copy/$f"; done)
cd "$copy"
bad=$(ctest --show-only=json-v1 | jq -r --argjson programs "$programs" '
  .tests[]
  | .name as $name
  | (.command[0] // "" | split("/") | last) as $program
  | ([.properties[]? | {(.name): .value}] | add // {}) as $p
  | select($programs | index($program))
  | [ (if (($p.FIXTURES_REQUIRED // []) | index("Xvfb")) then empty
       else "does not wait for the X server (FIXTURES_REQUIRED Xvfb)" end),
      (if $program == "test_cabinet" and ($p.RUN_SERIAL // false) != true
       then "runs beside other tests (RUN_SERIAL)" else empty end) ]
  | .[] | "\($name): \(.)"' | sort -u)
if [ -n "$bad" ]; then
  echo "$bad"
  echo "check-test-schedule: $(echo "$bad" | wc -l) tests scheduled wrongly"
  exit 1
fi
echo "check-test-schedule: every drawing test waits for the X server; the cabinet's run alone"
