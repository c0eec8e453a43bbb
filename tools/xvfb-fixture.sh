#!/usr/bin/env bash
# One X server for a whole CTest run (the GL tests render through Mesa's software renderer).
#   xvfb-fixture.sh start DIR   writes the display to DIR/display: the one in DISPLAY when there
#                               is one, else that of an Xvfb started here (24-bit screen)
#   xvfb-fixture.sh start DIR PID   the same for one test program run by hand (process PID):
#                               the Xvfb stops once that process has ended
#   xvfb-fixture.sh stop DIR    stops the Xvfb that start began, if any
set -euo pipefail
action=$1
dir=$2
owner=${3:-}
case $action in
  start)
    mkdir -p "$dir"
    rm -f "$dir/display" "$dir/pid" "$dir/number"
    if [ -n "${DISPLAY:-}" ]; then
      echo "$DISPLAY" > "$dir/display"
      exit 0
    fi
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$dir/number" </dev/null >/dev/null 2>&1 &
    echo $! > "$dir/pid"
    if [ -n "$owner" ]; then
      xvfb=$!
      (while kill -0 "$owner" 2>/dev/null && kill -0 "$xvfb" 2>/dev/null; do sleep 1; done
       kill "$xvfb" 2>/dev/null || true) </dev/null >/dev/null 2>&1 &
    fi
    for _ in $(seq 1 200); do
      if [ -s "$dir/number" ]; then
        echo ":$(head -n1 "$dir/number")" > "$dir/display"
        exit 0
      fi
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.05
    done
    echo "xvfb-fixture: Xvfb did not start" >&2
    exit 1
    ;;
  stop)
    if [ -s "$dir/pid" ]; then
      kill "$(cat "$dir/pid")" 2>/dev/null || true
    fi
    rm -f "$dir/display" "$dir/pid" "$dir/number"
    ;;
  *)
    echo "usage: $0 start DIR [PID] | stop DIR" >&2
    exit 2
    ;;
esac
