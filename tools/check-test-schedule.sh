#!/usr/bin/env bash
# Checks CTest's schedule of a build folder as CTest itself reads it (ctest --show-only): every
# test whose command runs one of the named programs requires the Xvfb fixture (so it starts once
# XvfbStart has ended, and XvfbStop waits for it), and every test of test_cabinet runs alone.
# Prints each test that does not and fails.
#   check-test-schedule.sh BUILD PROGRAM...
set -euo pipefail
build=$1
shift
programs=$(printf '%s\n' "$@" | jq -R . | jq -s .)
cd "$build"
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
