#!/usr/bin/env bash
# Starts the game COUNT times in a row on the display of the CTest run's Xvfb (xvfb-fixture.sh),
# each start until its first frame, then ends it with one termination request (status 255). It
# fails when a start ends before its first frame (an "SDL_Init( ... ) FAILED!" line, say), takes
# longer than ZQ_START_SECONDS (default 120) or ends otherwise. The game runs on the data set
# staged first into the build's install folder BUILD/stage (tools/stage-data.sh), the folder the
# build was configured with. Each start's standard output and error go to BUILD/game-starts.txt;
# a start that fails, or whose output holds a sanitizer's report (a sanitizer build), shows it.
#   game-starts.sh GAME XVFB_DIR BUILD COUNT
set -euo pipefail
game=$1
dir=$2
build=$3
count=${4:-20}
root=$build/stage
"$(dirname "$0")/stage-data.sh" "$build"
limit=${ZQ_START_SECONDS:-120}
DISPLAY=$(head -n1 "$dir/display")
export DISPLAY
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
log=$root/zquser/gamelog.txt
out=$build/game-starts.txt
lines() { if [ -f "$log" ]; then wc -l < "$log"; else echo 0; fi; }
# The lines of this start that hold the text (grep reads them all: no early end of the pipe).
seen() { tail -n +"$((start + 1))" "$log" 2>/dev/null | grep -c "$1" || true; }
for i in $(seq 1 "$count"); do
  start=$(lines)
  "$game" > "$out" 2>&1 &
  pid=$!
  result="no first frame within $limit s"
  for _ in $(seq 1 $((limit * 10))); do
    [ "$(lines)" -lt "$start" ] && start=0  # the log was started afresh
    if [ "$(seen "First frame")" -gt 0 ]; then
      result=started
      break
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      result="ended before its first frame"
      break
    fi
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  reported=$(grep -c -E "Sanitizer|runtime error:" "$out" || true)
  if [ "$result" != started ] || [ "$status" -ne 255 ] || [ "$reported" -gt 0 ]; then
    [ "$reported" -gt 0 ] && result="$result, a sanitizer's report"
    echo "game-starts: start $i of $count: $result, status $status; its log lines:"
    tail -n +"$((start + 1))" "$log" 2>/dev/null | grep -E "SDL|display|FAILED|Wnd|stopped" | head -20
    echo "its output ends:"
    tail -n 60 "$out"
    exit 1
  fi
done
echo "game-starts: $count starts on $DISPLAY, each to its first frame"
